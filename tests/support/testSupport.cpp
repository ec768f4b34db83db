#include "testSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include <cstdio>
#include <vector>

namespace testsupport {

std::string Env(const char* name) {
  char buf[4096];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
  return n && n < sizeof(buf) ? std::string(buf, n) : std::string();
}

uint32_t TestSeed() {
  const std::string given = Env("ZEL_TEST_SEED");
  const uint32_t seed = given.empty() ? std::random_device{}() : static_cast<uint32_t>(std::stoul(given));
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test) std::fprintf(stderr, "%s.%s: ", test->test_suite_name(), test->name());
  std::fprintf(stderr, "seed %u (replay: ZEL_TEST_SEED=%u)\n", seed, seed);
  std::fflush(stderr);
  return seed;
}

void ForEachCutAndBentCopy(const std::string& bytes, int bent, const std::function<void(const std::string&)>& use) {
  for (size_t n = 0; n < bytes.size(); ++n) use(bytes.substr(0, n));
  if (bytes.empty()) return;
  uint32_t seed = TestSeed();
  for (int k = 0; k < bent; ++k) {
    std::string m = bytes;
    for (int e = 0; e < 3; ++e) {
      seed = seed * 1103515245u + 12345u;
      m[(seed >> 8) % m.size()] = static_cast<char>(seed >> 24);
    }
    use(m);
  }
}

bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs, Messages messages, DWORD pollMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    const DWORD waited = GetTickCount() - start;
    if (waited >= limitMs) return false;
    const DWORD step = limitMs - waited < pollMs ? limitMs - waited : pollMs;
    if (messages == Messages::Leave) {
      Sleep(step);
      continue;
    }
    // Wakes early when a message arrives, so that windows answer without delay.
    MsgWaitForMultipleObjectsEx(0, nullptr, step, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

void PumpFor(DWORD ms) {
  WaitUntil([] { return false; }, ms);
}

namespace {

// The mark WaitSettled posts, and the last one a watched thread took out of its queue.
constexpr WPARAM kSettleMark = 0x5E771E;
std::atomic<LPARAM> g_markTaken{0};

LRESULT CALLBACK SeeMark(int code, WPARAM how, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && how == PM_REMOVE && m && m->message == WM_NULL && m->wParam == kSettleMark)
    g_markTaken = m->lParam;
  return CallNextHookEx(nullptr, code, how, lp);
}

// The key WaitInputTaken sends behind the input (no control of ours uses it), and how many
// times a watched thread took its release out of its queue.
constexpr WORD kInputMark = VK_F24;
std::atomic<int> g_inputMarks{0};

LRESULT CALLBACK SeeInputMark(int code, WPARAM how, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && how == PM_REMOVE && m && m->message == WM_KEYUP && m->wParam == kInputMark)
    ++g_inputMarks;
  return CallNextHookEx(nullptr, code, how, lp);
}

bool WaitsForPaint(HWND window) {
  if (IsWindowVisible(window) && GetUpdateRect(window, nullptr, FALSE)) return true;
  bool waits = false;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM lp) WINAPI -> BOOL {
        if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(lp) = true;
        return FALSE;
      },
      LPARAM(&waits));
  return waits;
}

}  // namespace

bool WaitSettled(HWND window, DWORD limitMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!thread) return false;
  static std::atomic<LPARAM> marks{0};
  const LPARAM mark = ++marks;
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, SeeMark, nullptr, thread);
  if (!hook) return false;
  const bool settled =
      PostMessageA(window, WM_NULL, kSettleMark, mark) &&
      WaitUntil([&] { return !IsWindow(window) || (g_markTaken == mark && !WaitsForPaint(window)); }, limitMs) &&
      IsWindow(window);
  UnhookWindowsHookEx(hook);
  return settled;
}

bool WaitInputTaken(HWND window, DWORD limitMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!thread) return true;
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, SeeInputMark, nullptr, thread);
  if (!hook) return false;
  const int before = g_inputMarks;
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = kInputMark;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  const bool taken = SendInput(2, in, sizeof(INPUT)) == 2 &&
                     WaitUntil([&] { return !IsWindow(window) || g_inputMarks != before; }, limitMs);
  UnhookWindowsHookEx(hook);
  return taken && (!IsWindow(window) || WaitSettled(window, limitMs) || !IsWindow(window));
}

bool WaitInFront(HWND window, DWORD limitMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  const bool front = thread && WaitUntil(
                                   [&] {
                                     if (GetForegroundWindow() != window) SetForegroundWindow(window);
                                     GUITHREADINFO gi{};
                                     gi.cbSize = sizeof gi;
                                     return GetForegroundWindow() == window && GetGUIThreadInfo(thread, &gi) &&
                                            gi.hwndFocus && (gi.hwndFocus == window || IsChild(window, gi.hwndFocus));
                                   },
                                   limitMs);
  return front && WaitSettled(window, limitMs);
}

std::string ProgramFolder() {
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string p(buf, n);
  return p.substr(0, p.find_last_of('\\') + 1);
}

static void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      if (n == "." || n == "..") continue;
      std::string full = dir + n;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full + "\\");
      } else {
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

TempFolder::TempFolder() {
  char tmp[MAX_PATH + 1];
  GetTempPathA(MAX_PATH, tmp);
  static LONG counter = 0;
  for (;;) {
    path_ = std::string(tmp) + "zeltest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(InterlockedIncrement(&counter)) + "\\";
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string ReadFileBytes(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

int RunProcess(const std::string& commandLine, std::string* output, DWORD timeoutMs) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (output && !CreatePipe(&rd, &wr, &sa, 0)) return -1;
  if (rd) SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  if (output) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = wr;
    si.hStdError = wr;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION pi = {};
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  BOOL ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                           nullptr, &si, &pi);
  if (wr) CloseHandle(wr);
  if (!ok) {
    if (rd) CloseHandle(rd);
    return -1;
  }
  if (output) {
    char buf[4096];
    DWORD n;
    while (ReadFile(rd, buf, sizeof(buf), &n, nullptr) && n) output->append(buf, n);
    CloseHandle(rd);
  }
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return int(code);
}

namespace {

struct ThreadJob {
  std::function<void()> f;
  bool ok = false;
};

DWORD WINAPI RunJob(void* p) {
  auto* job = static_cast<ThreadJob*>(p);
  try {
    job->f();
    job->ok = true;
  } catch (...) {
  }
  return 0;
}

}  // namespace

bool RunOnThread(const std::function<void()>& f, SIZE_T stackBytes, DWORD timeoutMs) {
  // The job lives on the heap: a thread that overruns the wait still finds it.
  auto* job = new ThreadJob{f};
  HANDLE h = CreateThread(nullptr, stackBytes, RunJob, job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) {
    delete job;
    return false;
  }
  bool ended = WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(h);
  if (!ended) return false;  // the job is left to the thread still running
  bool ok = job->ok;
  delete job;
  return ok;
}

}  // namespace testsupport

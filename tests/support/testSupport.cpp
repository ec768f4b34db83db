/*
 * Helpers that tests share: waiting on conditions, sending input and learning when it was handled,
 * and setting up and undoing files, settings, processes and threads. WaitUntil is the core; the
 * window waits poll through it, and it can dispatch the caller's messages meanwhile. The input
 * helpers put WH_GETMESSAGE hooks on threads of this process, send keys or numbered marks, and
 * wait until the hooks report them taken out of the queue. Those hooks run on the watched threads,
 * so what they record is atomic or kept under the lock of Watches. A hook has to be in place
 * before the mark or input it watches for is sent.
 */
#include "testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include <cstdio>
#include <vector>

namespace testsupport {

std::string Env(const char* name) {
  char buf[4096];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
  // For a value that does not fit, the call returns the size it needs, which is not below 4096.
  // Such a value reads as empty, just like a variable that is not set.
  return n && n < sizeof(buf) ? std::string(buf, n) : std::string();
}

uint32_t TestSeed() {
  const std::string given = Env("ZEL_TEST_SEED");
  // A given seed makes the run repeatable; text that is not a number makes stoul throw.
  const uint32_t seed = given.empty() ? std::random_device{}() : static_cast<uint32_t>(std::stoul(given));
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test) std::fprintf(stderr, "%s.%s: ", test->test_suite_name(), test->name());
  std::fprintf(stderr, "seed %u (replay: ZEL_TEST_SEED=%u)\n", seed, seed);
  std::fflush(stderr);
  return seed;
}

// Cuts come first, from the empty string up to one byte short of the whole: "abc" gives "", "a"
// and "ab". The bent copies keep the full length and have up to three bytes changed, since two
// changes may hit one place or write the value already there. Empty input leads to no call, which
// also keeps the modulo below from dividing by zero.
void ForEachCutAndBentCopy(const std::string& bytes, int bent, const std::function<void(const std::string&)>& use) {
  for (size_t n = 0; n < bytes.size(); ++n) use(bytes.substr(0, n));
  if (bytes.empty()) return;
  uint32_t seed = TestSeed();
  for (int k = 0; k < bent; ++k) {
    std::string m = bytes;
    for (int e = 0; e < 3; ++e) {
      // A linear congruential step that wraps at 32 bits. Its low bits repeat quickly, so the
      // position is taken from bit 8 upward and the new byte from the top eight bits.
      seed = seed * 1103515245u + 12345u;
      m[(seed >> 8) % m.size()] = static_cast<char>(seed >> 24);
    }
    use(m);
  }
}

// The condition is tested before the time, so a limit of 0 still tests it once, and it gets a last
// test after the final sleep. With messages dispatched, window procedures and timers of the
// calling thread run inside this wait.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs, Messages messages, DWORD pollMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // present count of 0x10 give 0x20, 32 ms.
    const DWORD waited = GetTickCount() - start;
    if (waited >= limitMs) return false;
    // The last step is cut to the time left: limit 100, waited 95 and poll 10 give a step of 5.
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
  // A condition that never holds makes the wait last its full time.
  WaitUntil([] { return false; }, ms);
}

namespace {

// The mark WaitSettled posts, and the last one a watched thread took out of its queue.
constexpr WPARAM kSettleMark = 0x5E771E;
std::atomic<LPARAM> g_markTaken{0};

LRESULT CALLBACK SeeMark(int code, WPARAM how, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  // A look with PM_NOREMOVE leaves the message in the queue, so just a removal counts as taken.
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
  // The release is the second half of the key pair, so once it is taken the press before it has
  // been taken too.
  if (code == HC_ACTION && how == PM_REMOVE && m && m->message == WM_KEYUP && m->wParam == kInputMark)
    ++g_inputMarks;
  return CallNextHookEx(nullptr, code, how, lp);
}

bool WaitsForPaint(HWND window) {
  // Passing FALSE asks about the update region without erasing the background, so the check does
  // not disturb the painting it waits for.
  if (IsWindowVisible(window) && GetUpdateRect(window, nullptr, FALSE)) return true;
  bool waits = false;
  // The enumeration covers children of children as well, so no recursion is needed here.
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

// What the threads watched by SendInputTaken took out of their queues: the releases of keys
// and buttons, the wheel turns, the place of the last pointer message, and per thread whether
// it took any input and the last settle mark. A key or click may open a modal loop in which
// the test sends more input: the watches nest, and every one active sees what is taken.
constexpr size_t kInputThreads = 4;
// Differs from kSettleMark so that a WaitSettled running at the same time and this watch do not
// take each other's marks.
constexpr WPARAM kThreadSettleMark = kSettleMark + 1;
// Lives on the stack of its SendInputTaken call while hooks on other threads write to it, so
// access while it is active goes through WatchLock.
struct InputWatch {
  DWORD threads[kInputThreads] = {};
  size_t threadCount = 0;
  bool tookInput[kInputThreads] = {};
  LPARAM marks[kInputThreads] = {};
  int keyUps = 0, buttonUps = 0, wheels = 0, pointers = 0;
  POINT lastPointer{};
};

// The active watches and the hooks they put on threads (kept until the outermost ends), under
// one lock: the hooks run on the watched threads.
struct InputWatches {
  CRITICAL_SECTION lock;
  std::vector<InputWatch*> active;
  // One hook per thread, shared by nested watches. A second hook on the same thread would count
  // each release twice.
  std::vector<std::pair<DWORD, HHOOK>> hooks;
  InputWatches() { InitializeCriticalSection(&lock); }
};
InputWatches& Watches() {
  static InputWatches* w = new InputWatches;  // hooks may still run while the program ends
  return *w;
}
struct WatchLock {
  WatchLock() { EnterCriticalSection(&Watches().lock); }
  ~WatchLock() { LeaveCriticalSection(&Watches().lock); }
};

bool IsPointerMessage(UINT m) {
  // The first range also holds button and wheel messages, so a WM_LBUTTONUP counts both as a
  // button release and as a pointer message.
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

LRESULT CALLBACK SeeInputTaken(int code, WPARAM how, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && how == PM_REMOVE && m) {
    const UINT msg = m->message;
    const bool keyUp = msg == WM_KEYUP || msg == WM_SYSKEYUP;
    const bool buttonUp = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP ||
                          msg == WM_NCLBUTTONUP || msg == WM_NCRBUTTONUP || msg == WM_NCMBUTTONUP;
    const bool wheel = msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL;
    const bool pointer = IsPointerMessage(msg);
    // A mark sent with PostThreadMessage has no window, which tells it from a WM_NULL posted to
    // one.
    const bool mark = msg == WM_NULL && !m->hwnd && m->wParam == kThreadSettleMark;
    const bool input = pointer || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST);
    if (keyUp || buttonUp || wheel || pointer || mark || input) {
      const DWORD self = GetCurrentThreadId();
      WatchLock locked;
      // The counts go to each active watch whichever thread took the message; the marks and
      // tookInput go to the slot of the thread running this hook.
      for (InputWatch* w : Watches().active) {
        w->keyUps += keyUp;
        w->buttonUps += buttonUp;
        w->wheels += wheel;
        if (pointer) {
          ++w->pointers;
          w->lastPointer = m->pt;
        }
        for (size_t i = 0; i < w->threadCount; ++i) {
          if (w->threads[i] != self) continue;
          if (mark) w->marks[i] = m->lParam;
          if (input) w->tookInput[i] = true;
        }
      }
    }
  }
  return CallNextHookEx(nullptr, code, how, lp);
}

// True when no visible top-level window of the thread, nor any of their children, waits for
// a paint.
bool ThreadPainted(DWORD thread) {
  bool waits = false;
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM lp) WINAPI -> BOOL {
        if (!IsWindowVisible(w) || !WaitsForPaint(w)) return TRUE;
        *reinterpret_cast<bool*>(lp) = true;
        return FALSE;
      },
      LPARAM(&waits));
  return !waits;
}

}  // namespace

// Posts a numbered WM_NULL, which comes out of the queue behind messages posted earlier. Paint
// messages are made when the queue has nothing else to give, so the mark alone does not prove
// painting is done and the update regions are checked too. A window destroyed meanwhile ends the
// wait early with false.
bool WaitSettled(HWND window, DWORD limitMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!thread) return false;
  static std::atomic<LPARAM> marks{0};
  // A fresh number for each call keeps a late mark from an earlier, timed-out call from passing
  // for this one.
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

// Sends a marker key behind the input already sent and waits for its release. The key goes where
// the keyboard focus is, so the focus has to be on this window's thread or the wait runs out. A
// window that is gone, before or during the wait, counts as success.
bool WaitInputTaken(HWND window, DWORD limitMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!thread) return true;
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, SeeInputMark, nullptr, thread);
  if (!hook) return false;
  // Read before sending, since the watched thread may take the key at once.
  const int before = g_inputMarks;
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = kInputMark;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  const bool taken = SendInput(2, in, sizeof(INPUT)) == 2 &&
                     WaitUntil([&] { return !IsWindow(window) || g_inputMarks != before; }, limitMs);
  UnhookWindowsHookEx(hook);
  // WaitSettled reports false for a window that closes while it waits, hence the second look at
  // whether the window still exists.
  return taken && (!IsWindow(window) || WaitSettled(window, limitMs) || !IsWindow(window));
}

// Works in two waits, each with its own limitMs: first until the watched threads took the
// releases, wheel turns and pointer move, then until marks posted behind them came out and
// painting is done. Both waits can therefore last up to twice the limit together.
bool SendInputTaken(const INPUT* input, UINT count, DWORD limitMs, const POINT* cursorFirst) {
  int keyUps = 0, buttonUps = 0, wheels = 0;
  bool moves = cursorFirst != nullptr;
  for (UINT i = 0; i < count; ++i) {
    if (input[i].type == INPUT_KEYBOARD && (input[i].ki.dwFlags & KEYEVENTF_KEYUP)) ++keyUps;
    if (input[i].type != INPUT_MOUSE) continue;
    const DWORD f = input[i].mi.dwFlags;
    // The double negation turns a flag bit into 1, so one mouse event that carries two release
    // flags adds 2.
    buttonUps += !!(f & MOUSEEVENTF_LEFTUP) + !!(f & MOUSEEVENTF_RIGHTUP) + !!(f & MOUSEEVENTF_MIDDLEUP);
    wheels += !!(f & MOUSEEVENTF_WHEEL) + !!(f & MOUSEEVENTF_HWHEEL);
    moves = moves || (f & MOUSEEVENTF_MOVE);
  }
  POINT before{};
  GetCursorPos(&before);
  // The threads the input may go to: this one, and those of this process that own the
  // foreground window, its focus, capture or menu, or the window under the pointer.
  InputWatch watch;
  auto add = [&](HWND w) {
    DWORD process = 0;
    const DWORD t = w ? GetWindowThreadProcessId(w, &process) : 0;
    // A hook without a module handle works just on threads of this process, so windows of other
    // processes are passed over, as are threads already listed or beyond the array's room.
    if (t && process == GetCurrentProcessId() && watch.threadCount < kInputThreads &&
        std::find(watch.threads, watch.threads + watch.threadCount, t) == watch.threads + watch.threadCount)
      watch.threads[watch.threadCount++] = t;
  };
  // The calling thread takes slot 0; the settling step below relies on that.
  watch.threads[watch.threadCount++] = GetCurrentThreadId();
  add(GetForegroundWindow());
  GUITHREADINFO gi{};
  gi.cbSize = sizeof gi;
  if (GetGUIThreadInfo(0, &gi)) {
    add(gi.hwndFocus);
    add(gi.hwndCapture);
    add(gi.hwndMenuOwner);
  }
  add(WindowFromPoint(cursorFirst ? *cursorFirst : before));
  bool hooked = true;
  bool outermost = false;
  {
    WatchLock locked;
    InputWatches& all = Watches();
    outermost = all.active.empty();
    for (size_t i = 0; i < watch.threadCount; ++i) {
      const DWORD t = watch.threads[i];
      // A thread hooked by an outer call keeps that hook, which reports to this watch too.
      if (std::any_of(all.hooks.begin(), all.hooks.end(), [t](const std::pair<DWORD, HHOOK>& h) { return h.first == t; }))
        continue;
      HHOOK h = SetWindowsHookExA(WH_GETMESSAGE, SeeInputTaken, nullptr, t);
      if (h) all.hooks.emplace_back(t, h);
      else hooked = false;
    }
    // Has to be active before the cursor moves or input is sent, or messages taken quickly would
    // be missed.
    all.active.push_back(&watch);
  }
  if (cursorFirst) SetCursorPos(cursorFirst->x, cursorFirst->y);
  const bool sent = hooked && SendInput(count, const_cast<INPUT*>(input), sizeof(INPUT)) == count;
  // A pointer that stays where it is brings no message; one that moved is taken when the
  // thread takes a pointer message from where it ended.
  POINT after{};
  GetCursorPos(&after);
  const bool pointer = moves && (after.x != before.x || after.y != before.y);
  const bool taken = sent && WaitUntil(
                                 [&] {
                                   // The lock is held for the test alone. Held across the wait, it
                                   // would block the hooks of the threads whose progress is
                                   // awaited.
                                   WatchLock locked;
                                   // Uses at least rather than equal, because input sent by a
                                   // nested call or by the user is counted here as well.
                                   return watch.keyUps >= keyUps && watch.buttonUps >= buttonUps &&
                                          watch.wheels >= wheels &&
                                          (!pointer || (watch.pointers && watch.lastPointer.x == after.x &&
                                                        watch.lastPointer.y == after.y));
                                 },
                                 limitMs);
  // Then what the input caused (characters, posted commands, paints) is handled: a mark posted
  // to each thread that took input comes out of its queue behind them.
  bool settled = taken;
  if (taken) {
    static std::atomic<LPARAM> marks{0};
    const LPARAM mark = ++marks;
    std::vector<size_t> settling;
    for (size_t i = 0; i < watch.threadCount; ++i) {
      bool took;
      {
        WatchLock locked;
        // The calling thread is settled even if it took no input.
        took = i == 0 || watch.tookInput[i];
      }
      if (took && PostThreadMessageA(watch.threads[i], WM_NULL, kThreadSettleMark, mark)) settling.push_back(i);
    }
    settled = WaitUntil(
        [&] {
          for (size_t i : settling) {
            LPARAM seen;
            {
              WatchLock locked;
              seen = watch.marks[i];
            }
            if (seen != mark || !ThreadPainted(watch.threads[i])) return false;
          }
          return true;
        },
        limitMs);
  }
  {
    WatchLock locked;
    InputWatches& all = Watches();
    // The hooks hold a pointer to this local, so it must leave the list before the function
    // returns.
    all.active.erase(std::find(all.active.begin(), all.active.end(), &watch));
    // Hooks added by a nested call stay in the list too, and go when the outermost call ends.
    if (outermost) {
      for (const auto& h : all.hooks) UnhookWindowsHookEx(h.second);
      all.hooks.clear();
    }
  }
  if (!settled)
    std::fprintf(stderr, "SendInputTaken: the input was %s within %lu ms\n", taken ? "taken but not settled" : "not taken",
                 static_cast<unsigned long>(limitMs));
  return settled;
}

bool WaitInFront(HWND window, DWORD limitMs) {
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  const bool front = thread && WaitUntil(
                                   [&] {
                                     // The system may refuse a request for the foreground, so it
                                     // is made again at each poll.
                                     if (GetForegroundWindow() != window) SetForegroundWindow(window);
                                     GUITHREADINFO gi{};
                                     gi.cbSize = sizeof gi;
                                     // Being in front is not enough for keys to arrive: the focus
                                     // must be on the window or on something inside it.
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
  // Keeps the trailing backslash: "C:\t\a.exe" gives "C:\t\".
  return p.substr(0, p.find_last_of('\\') + 1);
}

// The folder name must end in a backslash, as the pattern and the entry names are appended
// directly.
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
        // DeleteFile refuses read-only files, so the attribute is cleared first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    // Closed before the folder is removed, since an open search handle keeps the folder in use.
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

namespace {
constexpr const char* kInternationalKey = "Control Panel\\International";
}  // namespace

UserFirstDayOfWeekScope::UserFirstDayOfWeekScope(int day) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternationalKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    char value[8] = {};
    // One byte is held back so that the text ends in a zero even if the stored value has none.
    DWORD size = sizeof value - 1, type = 0;
    if (RegQueryValueExA(key, "iFirstDayOfWeek", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS && type == REG_SZ)
      saved_ = value;
    RegCloseKey(key);
  }
  // The setting is a single digit, so the day has to lie in 0 to 9; 3 becomes "3".
  const char digit[2] = {char('0' + day), 0};
  ok_ = SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, digit) != 0;
}

UserFirstDayOfWeekScope::~UserFirstDayOfWeekScope() {
  if (!saved_.empty()) {
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, saved_.c_str());
    return;
  }
  // The locale's own default stood: the user's setting goes again.
  char fallback[8] = {};
  // The returned length includes the closing zero, so more than 1 means there is a digit to
  // restore.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK | LOCALE_NOUSEROVERRIDE, fallback, sizeof fallback) > 1)
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, fallback);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternationalKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    // Setting the locale value writes this registry entry, so it is deleted last; none was read at
    // the start.
    RegDeleteValueA(key, "iFirstDayOfWeek");
    RegCloseKey(key);
  }
}

TempFolder::TempFolder() {
  char tmp[MAX_PATH + 1];
  GetTempPathA(MAX_PATH, tmp);
  static LONG counter = 0;
  for (;;) {
    // The process id keeps programs running side by side apart, and the counter keeps folders
    // within one program apart.
    path_ = std::string(tmp) + "zeltest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(InterlockedIncrement(&counter)) + "\\";
    // Creation fails for a name that exists, such as a folder left by an earlier process with the
    // same id; the next number is then tried.
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string ReadFileBytes(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file.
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
  // fclose comes first so that the file is closed even after a short write; it also reports a
  // failure to write out buffered bytes.
  return fclose(f) == 0 && ok;
}

// Returns the child's exit code, or -1 when the pipe or process could not be made or the child was
// ended after the wait. A child that itself exits with -1 looks the same.
int RunProcess(const std::string& commandLine, std::string* output, DWORD timeoutMs) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (output && !CreatePipe(&rd, &wr, &sa, 0)) return -1;
  // The child inherits just the write end; the read end stays with this process.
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
  // The parent's copy of the write end must go before reading, or ReadFile would never see the
  // pipe close and the loop below would not end.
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
  // An exception leaving a thread function would end the whole program; caught here, it leaves ok
  // false.
  try {
    job->f();
    job->ok = true;
  } catch (...) {
  }
  return 0;
}

}  // namespace

// True just when f ran to its end without throwing and in time. The function object is copied into
// the job, but whatever it captures by reference must outlive the thread, which may run on after a
// timeout. The caller dispatches no messages while it waits.
bool RunOnThread(const std::function<void()>& f, SIZE_T stackBytes, DWORD timeoutMs) {
  // The job lives on the heap: a thread that overruns the wait still finds it.
  auto* job = new ThreadJob{f};
  // With this flag stackBytes is the address space reserved for the stack; without it the number
  // would be the memory committed at the start.
  HANDLE h = CreateThread(nullptr, stackBytes, RunJob, job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) {
    delete job;
    return false;
  }
  bool ended = WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(h);
  if (!ended) return false;  // the job is left to the thread still running
  // Read after the wait showed the thread has ended, so nothing else touches the job any more.
  bool ok = job->ok;
  delete job;
  return ok;
}

}  // namespace testsupport

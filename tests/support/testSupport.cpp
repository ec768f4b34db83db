#include "testSupport.h"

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
  std::printf("seed %u (replay: ZEL_TEST_SEED=%u)\n", seed, seed);
  std::fflush(stdout);
  return seed;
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

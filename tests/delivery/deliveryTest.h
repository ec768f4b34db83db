// Helpers of the delivery tests: the loopback servers' ports and record folder, and URL
// handlers registered for the length of a test.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "testSupport.h"

namespace deliverytest {

inline std::map<std::string, int> Ports() {
  std::map<std::string, int> out;
  std::string text = testsupport::Env("ZEL_DELIVERY_PORTS");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    size_t eq = item.find('=');
    if (eq != std::string::npos) out[item.substr(0, eq)] = atoi(item.c_str() + eq + 1);
    start = end + 1;
  }
  return out;
}

// The record folder, with trailing "\".
inline std::string Records() { return testsupport::Env("ZEL_DELIVERY_RECORDS"); }

// Waits up to 5 s for a file to appear; returns its bytes.
inline std::string WaitFile(const std::string& path, DWORD ms = 5000) {
  testsupport::WaitUntil([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, ms);
  return testsupport::ReadFileBytes(path);
}

// The lines that the stand-in browser or mail program (url_recorder) wrote to path, once
// a whole line is there: the file exists from its opening on, before its line is written.
inline std::string WaitLine(const std::string& path, DWORD ms = 5000) {
  std::string text;
  testsupport::WaitUntil([&] {
    text = testsupport::ReadFileBytes(path);
    return !text.empty() && text.back() == '\n';
  }, ms);
  return text;
}

inline std::string RecorderPath() { return testsupport::ProgramFolder() + "url_recorder.exe"; }

// Sets the default value of a key under the classes root for the object's lifetime and
// puts the old value back after.
class ClassCommand {
 public:
  ClassCommand(const std::string& subKey, const std::string& command) : subKey_(subKey) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      char buf[1024];
      DWORD size = sizeof(buf), type = 0;
      if (RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
              ERROR_SUCCESS && size > 0) {
        had_ = true;
        oldType_ = type;
        old_.assign(buf, size);
      }
      RegCloseKey(k);
    }
    Set(command, REG_SZ);
  }
  ~ClassCommand() {
    if (had_) {
      Set(old_, oldType_, true);
    } else {
      RegDeleteKeyA(HKEY_CLASSES_ROOT, subKey_.c_str());
    }
  }

 private:
  void Set(const std::string& value, DWORD type, bool raw = false) {
    HKEY k;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
      return;
    DWORD size = static_cast<DWORD>(value.size() + (raw ? 0 : 1));
    RegSetValueExA(k, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), size);
    RegCloseKey(k);
  }
  std::string subKey_;
  bool had_ = false;
  DWORD oldType_ = REG_SZ;
  std::string old_;
};

// The stand-in mapi32 must come before Wine's own, and Wine reads its per-program overrides
// when a process starts: the program sets its override and runs itself again, ending with
// the child's exit code. A test program that uses the stand-in declares one object of this.
struct RunWithStandIn {
  RunWithStandIn() {
    char flag[4];
    if (GetEnvironmentVariableA("ZEL_MAPI_CHILD", flag, sizeof(flag))) return;
    SetEnvironmentVariableA("ZEL_MAPI_CHILD", "1");
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const char* name = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + name + "\\DllOverrides";
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(k, "mapi32", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
      RegCloseKey(k);
    }
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::string line = GetCommandLineA();
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
      ExitProcess(3);
    DWORD code = 4;
    if (WaitForSingleObject(pi.hProcess, 240000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 5);
    ExitProcess(code);
  }
};

}  // namespace deliverytest

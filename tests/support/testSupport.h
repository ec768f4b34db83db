// Small helpers shared by the test programs.
#pragma once
#include <windows.h>

#include <string>

namespace testsupport {

// Environment variables set by ctest (empty when unset).
std::string Env(const char* name);
// The folder of the running test program (with trailing "\").
std::string ProgramFolder();
// A new empty folder under the temp directory, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }  // with trailing "\"
 private:
  std::string path_;
};
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Runs a command line, waits up to timeoutMs; returns the exit code or -1.
int RunProcess(const std::string& commandLine, std::string* output = nullptr, DWORD timeoutMs = 60000);

}  // namespace testsupport

// Stands in for the user's browser and mail program: appends its command line and a line
// end to the file "opened.txt" in the folder named by ZEL_DELIVERY_RECORDS.
#include <windows.h>

#include <string>

int main() {
  char folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("ZEL_DELIVERY_RECORDS", folder, sizeof(folder))) return 1;
  std::string path = std::string(folder) + "opened.txt";
  HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  std::string line = std::string(GetCommandLineA()) + "\r\n";
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}

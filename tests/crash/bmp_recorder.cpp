// Stands in for the system's image editor ("edit" verb of .bmp files in the test prefix):
// notes each start beside the picture, paints its first 16 pixels red, dates the file ten
// seconds on, and stays up until the test releases it (at most 20 seconds).
#include <windows.h>

#include <string>

#include "zelByteOrder.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string file = argv[1];
  HANDLE log = CreateFileA((file + ".starts").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(log, "x", 1, &written, nullptr);
    CloseHandle(log);
  }
  HANDLE f = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  unsigned char header[54] = {};
  DWORD got = 0;
  if (!ReadFile(f, header, sizeof header, &got, nullptr) || got != sizeof header) return 4;
  const DWORD bits = zel::GetLE32(header + 10);
  SetFilePointer(f, LONG(bits), nullptr, FILE_BEGIN);
  unsigned char red[16 * 4];
  for (int i = 0; i < 16; ++i) {
    red[i * 4] = 0;
    red[i * 4 + 1] = 0;
    red[i * 4 + 2] = 255;
    red[i * 4 + 3] = 0;
  }
  DWORD written = 0;
  WriteFile(f, red, sizeof red, &written, nullptr);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart += 10ull * 10000000ull;
  now.dwLowDateTime = t.LowPart;
  now.dwHighDateTime = t.HighPart;
  SetFileTime(f, nullptr, nullptr, &now);
  CloseHandle(f);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "zelTestRecorderRelease");
  if (release) {
    WaitForSingleObject(release, 20000);
    CloseHandle(release);
  }
  return 0;
}

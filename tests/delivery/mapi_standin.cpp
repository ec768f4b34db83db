// Stands in for the system's Simple MAPI: MAPISendMail writes what it was given to
// "mapi.txt" in the folder named by ZEL_DELIVERY_RECORDS and returns the number in
// ZEL_MAPI_RESULT (0 when unset).
#include <windows.h>
#include <mapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR uiParam,
                                                           lpMapiMessage message, FLAGS flags,
                                                           ULONG reserved) {
  char folder[MAX_PATH] = {};
  GetEnvironmentVariableA("ZEL_DELIVERY_RECORDS", folder, sizeof(folder));
  char result[32] = {};
  GetEnvironmentVariableA("ZEL_MAPI_RESULT", result, sizeof(result));
  std::string text = "session=" + std::to_string(session) + "\nparent=" +
                     std::to_string(uiParam != 0) + "\nflags=" + std::to_string(flags) +
                     "\nreserved=" + std::to_string(reserved) + "\n";
  auto s = [](const char* p) { return std::string(p ? p : "(null)"); };
  text += "subject=" + s(message->lpszSubject) + "\nnote=" + s(message->lpszNoteText) + "\n";
  for (ULONG i = 0; i < message->nRecipCount; ++i)
    text += "recip " + std::to_string(message->lpRecips[i].ulRecipClass) + " [" +
            s(message->lpRecips[i].lpszName) + "] [" + s(message->lpRecips[i].lpszAddress) + "]\n";
  for (ULONG i = 0; i < message->nFileCount; ++i)
    text += "file " + std::to_string(static_cast<long>(message->lpFiles[i].nPosition)) + " [" +
            s(message->lpFiles[i].lpszPathName) + "] [" + s(message->lpFiles[i].lpszFileName) + "]\n";
  std::string path = std::string(folder) + "mapi.txt";
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
  }
  return static_cast<ULONG>(atoi(result));
}

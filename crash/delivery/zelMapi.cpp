// Simple MAPI and mailto: delivery.
#include "zelMapi.h"

#include <mapi.h>

#include <algorithm>

#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSmtp.h"

namespace zel {

// Hands a report to the user's own mail program, either through MAPISendMail, which can carry
// files, or by running the registered mailto: command, which carries text only. SendMapiMail
// builds its records over local strings, lets the freeze watch know around the call and turns the
// result into 0, 1 or 2. SendMailtoMail reads the command from the registry, has MailtoCommandLine
// merge the link into it and starts the process without waiting, so its true says nothing about a
// mail being sent. The link returned here is one static shared by every caller, and its empty
// members mean that no watch takes part.
FreezeWatchLink& MapiFreezeWatchLink() {
  static FreezeWatchLink link;
  return link;
}

// Text after '>' is dropped, and a missing '>' is tolerated: "Ann <a@b" still gives "a@b". An
// entry "<a@b>" gives an empty name.
void SplitMapiRecipient(const std::string& entry, std::string& name, std::string& address) {
  size_t lt = entry.find('<');
  if (lt == std::string::npos) {
    name = address = entry;
    return;
  }
  name = entry.substr(0, lt);
  address = entry.substr(lt + 1);
  size_t gt = address.find('>');
  if (gt != std::string::npos) address.resize(gt);
}

uint8_t SendMapiMail(const std::string& recipients, const std::string& subject,
                     const std::string& body, bool automatic, HWND owner,
                     const std::vector<std::string>& sendAs,
                     const std::vector<std::string>& paths) {
  // Loading a library needs the loader lock, so a lock reported as held means giving up with 0
  // instead of hanging in LoadLibraryA.
  if (IsLoaderLockHeld(250)) return 0;
  HMODULE lib = LoadLibraryA("mapi32.dll");
  if (!lib) return 0;
  auto send = reinterpret_cast<LPMAPISENDMAIL>(
      reinterpret_cast<void*>(GetProcAddress(lib, "MAPISendMail")));
  if (!send) {
    FreeLibrary(lib);
    return 0;
  }
  std::vector<std::string> entries = SplitAddressList(recipients);
  // The vectors get their full size here because the records below point into these strings;
  // growing a vector later would leave those pointers dangling.
  std::vector<std::string> names(entries.size()), addresses(entries.size());
  std::vector<MapiRecipDesc> recips(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string address;
    SplitMapiRecipient(entries[i], names[i], address);
    addresses[i] = "SMTP:" + address;
    recips[i] = MapiRecipDesc{};
    recips[i].ulRecipClass = MAPI_TO;
    recips[i].lpszName = &names[i][0];
    recips[i].lpszAddress = &addresses[i][0];
  }
  // Paths and names are used in pairs, so three paths with two names attach two files.
  size_t fileCount = std::min(paths.size(), sendAs.size());
  std::vector<std::string> filePaths(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(fileCount));
  std::vector<std::string> fileNames(sendAs.begin(), sendAs.begin() + static_cast<std::ptrdiff_t>(fileCount));
  std::vector<MapiFileDesc> files(fileCount);
  for (size_t i = 0; i < fileCount; ++i) {
    files[i] = MapiFileDesc{};
    // Position -1 tells MAPI that the attachment has no place of its own within the note text.
    files[i].nPosition = static_cast<ULONG>(-1);
    files[i].lpszPathName = &filePaths[i][0];
    files[i].lpszFileName = &fileNames[i][0];
  }
  std::string subj = subject, note = body;
  MapiMessage message{};
  message.lpszSubject = &subj[0];
  message.lpszNoteText = &note[0];
  message.nRecipCount = static_cast<ULONG>(recips.size());
  message.lpRecips = recips.empty() ? nullptr : recips.data();
  message.nFileCount = static_cast<ULONG>(files.size());
  message.lpFiles = files.empty() ? nullptr : files.data();
  // The mail goes without a dialog only when it is automatic and has a recipient; otherwise the
  // user has to complete it.
  ULONG flags = (automatic && !entries.empty()) ? 0 : (MAPI_LOGON_UI | MAPI_DIALOG);

  // A topmost owner would cover the mail program's windows, so it loses that state until the call
  // returns.
  bool topmost = owner && IsWindow(owner) && (GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOPMOST);
  if (topmost) SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  FreezeWatchLink& watch = MapiFreezeWatchLink();
  HANDLE pause = watch.pauseEvent ? watch.pauseEvent() : nullptr;
  // The zero wait only tests the event. Only when it is found unsignalled is it set here, reset
  // afterwards and the answer posted.
  bool released = pause && WaitForSingleObject(pause, 0) == WAIT_TIMEOUT;
  if (released) SetEvent(pause);
  ULONG result = send(0, reinterpret_cast<ULONG_PTR>(owner), &message, flags, 0);
  if (released) {
    ResetEvent(pause);
    if (watch.postAnswer) watch.postAnswer();
  }
  if (topmost) SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  FreeLibrary(lib);
  if (result == SUCCESS_SUCCESS) return 1;
  if (result == MAPI_USER_ABORT) return 2;
  return 0;
}

// Only the listed characters are escaped, bytes above 127 pass unchanged: "a b&c" becomes
// "a%20b%26c".
std::string MailtoEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '#' || c == '%' || c == '&' ||
        c == '+' || c == '<' || c == '>' || c == '?') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string MailtoCommandLine(const std::string& command, const std::string& recipients,
                              const std::string& subject, const std::string& body) {
  // Addresses come without line breaks; SplitAddressList drops them and tidies the list.
  std::string link = "mailto:" + TidyAddressList(recipients) + "?subject=" +
                     MailtoEncode(subject) + "&body=" + MailtoEncode(body);
  std::string line;
  if (command.find("%1") != std::string::npos) {
    size_t start = 0;
    for (;;) {
      size_t at = command.find("%1", start);
      if (at == std::string::npos) {
        line += command.substr(start);
        break;
      }
      line += command.substr(start, at - start) + link;
      // The search goes on in the command, behind the placeholder, so a "%1" inside the inserted
      // link is never replaced.
      start = at + 2;
    }
  } else {
    line = command;
    if (line.empty() || line.back() != ' ') line += ' ';
    line += link;
  }
  const size_t kMax = 32766;
  if (line.size() > kMax) {
    // The last kept character is at kMax - 1. A '%' there is dropped alone; a '%' one place
    // earlier goes together with its single digit; an escape that starts before that is complete.
    if (line[kMax - 1] == '%')
      line.resize(kMax - 1);
    else if (line[kMax - 2] == '%')
      line.resize(kMax - 2);
    else
      line.resize(kMax);
  }
  return line;
}

bool SendMailtoMail(const std::string& recipients, const std::string& subject,
                    const std::string& body) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  // The query may fill 260 bytes and the registry need not terminate the text, so the last byte
  // stays zero. A longer value makes the query fail.
  char value[261] = {};
  DWORD size = 260, type = 0;
  LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  value[260] = 0;
  char expanded[261] = {};
  DWORD n = ExpandEnvironmentStringsA(value, expanded, 260);
  if (n == 0 || n > 260 || expanded[0] == 0) return false;
  std::string line = MailtoCommandLine(expanded, recipients, subject, body);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  // Started and let go: the mail program runs on its own.
  const ZHandle thread(pi.hThread), process(pi.hProcess);
  return true;
}

}  // namespace zel

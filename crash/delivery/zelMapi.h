// The delivery channels through the user's own mail program: Simple MAPI and a mailto:
// link.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

// The freeze watch's part around the MAPI call: its pause event (null: no watch) and the
// posting of its answer message to its message window (parameters 1 and 0). The freeze
// watcher fills these in; without it both are empty and MAPI runs alone.
struct FreezeWatchLink {
  HANDLE (*pauseEvent)() = nullptr;
  void (*postAnswer)() = nullptr;
};
FreezeWatchLink& MapiFreezeWatchLink();

// "Ann <a@b>" -> name "Ann ", address "a@b"; "a@b" -> both "a@b".
void SplitMapiRecipient(const std::string& entry, std::string& name, std::string& address);

// 0 failed, 1 sent, 2 the user cancelled.
uint8_t SendMapiMail(const std::string& recipients, const std::string& subject,
                     const std::string& body, bool automatic, HWND owner,
                     const std::vector<std::string>& sendAs,
                     const std::vector<std::string>& paths);

// Percent-encoding of a mailto: link's subject and body.
std::string MailtoEncode(const std::string& text);
// The command line that opens the link with the registered command (cut for the NT
// family's command-line limit, never inside an escape).
std::string MailtoCommandLine(const std::string& command, const std::string& recipients,
                              const std::string& subject, const std::string& body);
// True when the registered mail program was started.
bool SendMailtoMail(const std::string& recipients, const std::string& subject,
                    const std::string& body);

}  // namespace zel

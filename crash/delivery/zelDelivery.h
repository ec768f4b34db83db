// Report delivery: hands one bug report to the channels that the settings switch on
// (own SMTP client, HTTP upload, Simple MAPI, mailto:), in that order, first success
// wins; on the caller's thread or on a thread of its own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelDeliveryProgress.h"
#include "zelExcept.h"

namespace zel {

// Routines that other units of the reporter provide. Unset, the defaults below apply.
struct DeliveryRoutines {
  // Writes the report into the file (appending to what is there). Default: appends the
  // report and an empty line.
  bool (*writeBugReportFile)(IZEException* report, const std::string& reportText,
                             const std::string& path) = nullptr;
  // Saves the screenshot as PNG with the depth mode (0 as it is, 1 four bits, 2 to 5 size
  // limits). Default: the bitmap's own PNG, at full depth.
  bool (*savePng)(INVBitmap* bitmap, const std::string& path, int depthMode) = nullptr;
  // The failure box. Default: MessageBoxA with the error icon and the system's caption.
  void (*failureBox)(HWND owner, const std::string& text) = nullptr;
  // A send in the background that did not send the report (failed, cancelled, or cut short
  // at the module's end): the report is kept as the automatic save says. Default: nothing.
  void (*backgroundSendFailed)(IZEException* report) = nullptr;
};
void SetDeliveryRoutines(const DeliveryRoutines& routines);
const DeliveryRoutines& GetDeliveryRoutines();

// Prepared attachments: three arrays of equal length.
struct PreparedAttachments {
  std::vector<std::string> paths, sendAs, fields;
};

// Result byte of a send.
enum : uint8_t { kSendFailed = 0, kSendSent = 1, kSendCancelled = 2 };

// The sender: `MailFrom`, else "Vortaxa " and the first recipient in angle brackets.
std::string DeliverySender(const std::string& mailFrom, const std::string& mailAddr);
// The exception message of a report text (the "exception message" line's value).
std::string ReportExceptionMessage(const std::string& reportText);

// Builds the progress window (shown over the owner unless automatic without `AutoSendBox`)
// and the arrays; zips the entries that share a zip name.
void PrepareSendAttachments(IZEException* report, const std::vector<AttachmentEntry>& list,
                            HWND owner, bool automatic, ZRef<IProgressAlert>* window,
                            PreparedAttachments* prepared);

bool SendViaNetwork(const std::string& httpServer, const std::string& sender,
                    const std::string& recipients, const std::string& subject,
                    const std::string& body, const PreparedAttachments& prepared,
                    const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::string& smtpServer, const std::string& account,
                    const std::string& password, int port, IProgressAlert* window,
                    IZEException* report);

// threadOut, when given, receives the background thread's handle (else it is closed).
// The screenshot goes only with a report whose attach flag is on (the user kept it).
uint8_t SendBugReport(const std::string& reportText, const ZRef<INVBitmap>& screenshot,
                      HWND owner, HANDLE* threadOut, bool inBackgroundThread,
                      IZEException* report, bool background, bool automatic);

// The background thread's routine; it owns and frees its record.
DWORD WINAPI BackgroundSendThread(void* record);

// Whether a send of this report is still running in the background.
bool BackgroundSendRunning(IZEException* report);
// The module's end: waits up to limitMs in all for the sends in the background. A send
// still running then is given up: its report goes to `backgroundSendFailed` first.
void StopBackgroundSends(DWORD limitMs);

}  // namespace zel

// Report delivery and its background thread.
#include "zelDelivery.h"

#include <winsock.h>

#include <algorithm>
#include <new>

#include "zelBugFile.h"
#include "zelExceptObj.h"
#include "zelFields.h"
#include "zelHttp.h"
#include "zelMapi.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSmtp.h"
#include "zelOwnThreads.h"
#include "zelThreads.h"
#include "zelZip.h"

namespace zel {

namespace {

// Hooks that replace parts of the delivery. A null writeBugReportFile, savePng or failureBox falls
// back to the Default routine below, and a null backgroundSendFailed is skipped. Background
// threads read this without a lock, so set it before the first send starts.
DeliveryRoutines g_routines;

// Appends rather than overwrites: OPEN_ALWAYS keeps an existing file and the seek goes to its end,
// so a copied bug report file keeps its older reports in front of the new one. A short write
// counts as failure.
bool DefaultWriteBugReportFile(IZEException*, const std::string& text, const std::string& path) {
  const ZHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  std::string bytes = text + "\r\n\r\n";
  DWORD written = 0;
  return SetFilePointer(f.get(), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
         WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// An empty encoding fails before the file is touched, so an existing file at path is then kept.
// Once the file has been created, a failed or short write removes it again.
bool DefaultSavePng(INVBitmap* bitmap, const std::string& path, int depthMode) {
  std::string png = bitmap->AsPngFile(uint8_t(depthMode));
  if (png.empty()) return false;
  ZHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  DWORD written = 0;
  bool ok = WriteFile(f.get(), png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
            written == png.size();
  // The file was opened without sharing, so it must be closed before DeleteFileA can remove it.
  f.reset();
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

void DefaultFailureBox(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

// Text of blanks alone returns here as empty; without this check substr would be called with npos
// and throw.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Only the topmost state changes; the flags keep position, size and activation as they are. A null
// or already destroyed owner is skipped.
void MakeNotTopmost(HWND owner) {
  if (owner && IsWindow(owner))
    SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The progress window as the channels see it: the current area advances with each step.
class WindowProgress : public IDeliveryProgress {
 public:
  // The window may be null: the counters then still advance, so the channels need no check of
  // their own.
  explicit WindowProgress(IProgressAlert* window) : window_(window) {}
  void ClearAreas() override {
    if (window_) window_->ClearAreas();
    count_ = current_ = 0;
  }
  void AddArea(const std::string& title, int weight) override {
    if (window_) window_->AddArea(title, weight);
    ++count_;
  }
  // The window is told only about areas that were added, while current_ may run past count_;
  // SetPosition is then ignored.
  void AreaDone() override {
    if (window_ && current_ < count_) window_->FinishArea(current_);
    ++current_;
  }
  // Moving forward finishes each area passed on the way: from area 1 of 11, SetArea(6) finishes 1
  // to 5 and makes 6 current. Moving back finishes nothing and only resets the index.
  void SetArea(int area) override {
    while (current_ < area && current_ < count_) AreaDone();
    current_ = area;
  }
  void SetPosition(int position) override {
    if (window_ && current_ < count_) window_->SetAreaPosition(current_, position);
  }
  void Close() override {
    if (window_) window_->Close();
  }

 private:
  // Not reference-counted here; the caller must keep the window alive as long as this object.
  IProgressAlert* window_;
  int count_ = 0, current_ = 0;
};

DeliveryTexts TextsOf(IZEException* report) {
  DeliveryTexts t;
  if (!report) return t;
  t.prepAttMsg = report->GetSettingText("PrepAttMsg");
  t.mxLookMsg = report->GetSettingText("MxLookMsg");
  t.connMsg = report->GetSettingText("ConnMsg");
  t.authMsg = report->GetSettingText("AuthMsg");
  t.sendMailMsg = report->GetSettingText("SendMailMsg");
  t.fieldMsg = report->GetSettingText("FieldMsg");
  t.sendAttMsg = report->GetSettingText("SendAttMsg");
  t.sendFinalMsg = report->GetSettingText("SendFinalMsg");
  return t;
}

// The background hand-over record (zero-initialised local memory).
struct BackgroundRecord {
  // The record owns this string and one reference each on the screenshot and the report;
  // FreeBackgroundRecord gives all three back.
  std::string* reportText;
  INVBitmap* screenshot;
  uint8_t automatic;
  IZEException* report;
};

// A send running in the background. Its thread is one of the reporter's own, released from
// the start: once its routine is done it leaves the module's code for good and ends by
// itself. The entry keeps its own reference on the report, so that a send cut short at
// the module's end still has the report to save.
struct BackgroundSend {
  OwnThread thread;
  IZEException* report = nullptr;
};

// Guards g_sends and g_untaken. Both hold plain pointers, and whoever removes an entry under the
// lock is its owner from then on.
ZLock g_sendsLock{ZLockLife::Process};
std::vector<BackgroundSend*> g_sends;
// The records that started threads have not taken yet, by thread id. Apart from the sends:
// the module's end takes the sends over at once, while a thread may still be on its way to
// its record, and the send must still run (and be cut short with its report saved).
std::vector<std::pair<DWORD, BackgroundRecord*>> g_untaken;

// Polls without waiting. The test is on the event for having left the module's code, not on the
// thread handle, because the thread may still be ending by itself afterwards.
bool SendFinished(const BackgroundSend* send) {
  return WaitForSingleObject(send->thread.left, 0) == WAIT_OBJECT_0;
}

void FreeBackgroundRecord(BackgroundRecord* record) {
  delete record->reportText;
  if (record->screenshot) record->screenshot->Release();
  if (record->report) record->report->Release();
  LocalFree(record);
}

// Forgets the sends whose thread has left the module's code.
void ForgetFinishedSends() {
  // Finished entries are collected under the lock and freed after it, so that releasing a report,
  // which may destroy it, does not run while g_sendsLock is held.
  std::vector<BackgroundSend*> finished;
  {
    ZLockGuard lock(g_sendsLock);
    for (size_t i = 0; i < g_sends.size();) {
      if (SendFinished(g_sends[i])) {
        finished.push_back(g_sends[i]);
        // The erase moves the next entry to index i, so i advances only in the other branch.
        g_sends.erase(g_sends.begin() + long(i));
      } else {
        ++i;
      }
    }
  }
  for (BackgroundSend* send : finished) {
    CloseOwnThread(&send->thread);
    send->report->Release();
    delete send;
  }
}

// Takes the record left for the calling thread (null: none, or given back at the end).
BackgroundRecord* TakeRecord(DWORD thread) {
  // Finding and erasing happen under one lock, so a record goes either to its thread or to
  // StopBackgroundSends, never to both.
  ZLockGuard lock(g_sendsLock);
  for (size_t i = 0; i < g_untaken.size(); ++i) {
    if (g_untaken[i].first != thread) continue;
    BackgroundRecord* record = g_untaken[i].second;
    g_untaken.erase(g_untaken.begin() + long(i));
    return record;
  }
  return nullptr;
}

BackgroundRecord* OwnRecord() { return TakeRecord(GetCurrentThreadId()); }

DWORD WINAPI BackgroundSendRoutine(void*) {
  // Without a record there is nothing to send, and the thread ends at once.
  BackgroundRecord* record = OwnRecord();
  return record ? BackgroundSendThread(record) : 0;
}

// Starts the thread on the record; false when it could not be started (the record is then
// still the caller's).
bool StartBackgroundSend(BackgroundRecord* record, HANDLE* threadOut) {
  // Finished sends are cleared away only here, when the next one starts; until then their entries
  // keep a reference on the report.
  ForgetFinishedSends();
  auto* send = new (std::nothrow) BackgroundSend;
  if (!send) return false;
  if (!CreateOwnThread(&send->thread, BackgroundSendRoutine)) {
    delete send;
    return false;
  }
  // This reference is separate from the record's, which the thread gives up as soon as its send is
  // over.
  send->report = record->report;
  send->report->AddRef();
  SetEvent(send->thread.release);
  // The caller gets a handle of its own, which it must close; it stays null when duplicating
  // fails. It is made before the entry enters g_sends, because from then on another thread may
  // close the original.
  HANDLE handed = nullptr;
  if (threadOut)
    DuplicateHandle(GetCurrentProcess(), send->thread.handle, GetCurrentProcess(), &handed, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  {
    // Both entries must be in place before the thread is resumed: it looks up its record by thread
    // id first thing and would end without sending if none were there. After the resume the record
    // belongs to the thread, which may already have freed it.
    ZLockGuard lock(g_sendsLock);
    g_sends.push_back(send);
    g_untaken.emplace_back(send->thread.id, record);
  }
  ResumeOwnThread(&send->thread);
  if (threadOut) *threadOut = handed;
  return true;
}

}  // namespace

// Comparing pointers is enough, because each entry holds a reference and so the address cannot be
// reused by another report. The answer is a snapshot, and sends already taken over by
// StopBackgroundSends no longer count.
bool BackgroundSendRunning(IZEException* report) {
  bool running = false;
  ZLockGuard lock(g_sendsLock);
  for (BackgroundSend* send : g_sends)
    if (send->report == report && !SendFinished(send)) running = true;
  return running;
}

// limitMs is the budget for all sends together, not for each. With 5000 and a first send that
// takes 3000, the second gets 2000; once the budget is used up, the rest are only polled.
void StopBackgroundSends(DWORD limitMs) {
  std::vector<BackgroundSend*> sends;
  {
    ZLockGuard lock(g_sendsLock);
    // Taking the whole list over leaves g_sends empty and lets the waits below run without the
    // lock, which a starting thread needs to fetch its record.
    sends.swap(g_sends);
  }
  const DWORD start = GetTickCount();
  for (BackgroundSend* send : sends) {
    // The unsigned subtraction stays right when the tick counter wraps around.
    const DWORD waited = GetTickCount() - start;
    const DWORD left = waited < limitMs ? limitMs - waited : 0;
    if (WaitForSingleObject(send->thread.left, left) == WAIT_OBJECT_0) {
      // Done, and out of the module's code: it ends by itself.
      CloseOwnThread(&send->thread);
      send->report->Release();
      delete send;
      continue;
    }
    // Still sending at the limit: the report is kept as an unsent one before the thread,
    // which may be inside the module's code, is ended.
    if (g_routines.backgroundSendFailed) g_routines.backgroundSendFailed(send->report);
    TerminateThread(send->thread.handle, 0);
    // TerminateThread only requests the end. The wait comes before the look for an untaken record,
    // so that the thread is not still fetching it; it is bounded so that the module's end cannot
    // hang here.
    WaitForSingleObject(send->thread.handle, kThreadEndLimitMs);
    // A record the thread never took is whole and freed; what a thread ended in its send
    // held (its record, the report) may be half-way through a change: it is left as it is.
    if (BackgroundRecord* untaken = TakeRecord(send->thread.id)) FreeBackgroundRecord(untaken);
    CloseOwnThread(&send->thread);
    delete send;
  }
}

void SetDeliveryRoutines(const DeliveryRoutines& routines) { g_routines = routines; }
const DeliveryRoutines& GetDeliveryRoutines() { return g_routines; }

// A configured sender is used unchanged. Otherwise the first recipient serves, split at a
// semicolon or comma, with its own display name replaced by the fixed one: both "ann;bob" and "Ann
// <ann>, bob" end in "<ann>".
std::string DeliverySender(const std::string& mailFrom, const std::string& mailAddr) {
  if (!mailFrom.empty()) return mailFrom;
  if (mailAddr.empty()) return "";
  std::string list = mailAddr;
  std::replace(list.begin(), list.end(), ';', ',');
  std::string first = list.substr(0, list.find(','));
  first = Trim(first);
  size_t lt = first.find('<');
  std::string angle = lt != std::string::npos ? first.substr(lt) : "<" + first + ">";
  return "Vortaxa " + angle;
}

// Returns the rest of the message line behind its first colon, so "exception message : Error: disk
// full" gives "Error: disk full". The leading line break in the search means that the line is not
// found at the very start of the text. No match or no colon gives an empty string.
std::string ReportExceptionMessage(const std::string& text) {
  size_t at = text.find("\r\nexception message ");
  if (at == std::string::npos) return "";
  // The search starts behind the line break that at itself points to; from at it would find that
  // one and the line would be empty.
  size_t end = text.find("\r\n", at + 10);
  std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  size_t colon = line.find(':');
  if (colon == std::string::npos) return "";
  return Trim(line.substr(colon + 1));
}

// Fills three parallel arrays in which one index stands for one attachment. Files that do not
// exist and archives that cannot be written are left out without failing the send.
void PrepareSendAttachments(IZEException* report, const std::vector<AttachmentEntry>& list,
                            HWND owner, bool automatic, ZRef<IProgressAlert>* window,
                            PreparedAttachments* prepared) {
  bool smtpServer = report->GetSettingBool("MailAsSmtpServer");
  bool smtpClient = report->GetSettingBool("MailAsSmtpClient");
  bool http = report->GetSettingBool("UploadViaHttp");
  const ReportRoutines& rr = GetReportRoutines();
  ZRef<IProgressAlert> w;
  if (rr.newProgressAlert) w = rr.newProgressAlert(report->GetSettingText("SendBoxTitle"), nullptr, report->Module());
  // These areas cover the preparing; SendViaNetwork clears them and adds its own. The window can
  // be null when no factory is set or it returns none.
  if (w) {
    w->AddArea(report->GetSettingText("PrepAttMsg"), 100);
    if (smtpServer || smtpClient || http) {
      bool smtp = smtpServer || smtpClient;
      if (smtpServer) w->AddArea(report->GetSettingText("MxLookMsg"), 100);
      w->AddArea(report->GetSettingText("ConnMsg"), 100);
      if (smtp) {
        w->AddArea(report->GetSettingText("AuthMsg"), 200);
        w->AddArea(report->GetSettingText("SendMailMsg"), 100);
      } else {
        w->AddArea(report->GetSettingText("FieldMsg"), 100);
      }
      if (!list.empty()) w->AddArea(report->GetSettingText("SendAttMsg"), 100);
      w->AddArea(report->GetSettingText("SendFinalMsg"), 100);
    }
    // An automatic send shows the window only when AutoSendBox is set; a hidden window still takes
    // areas and progress.
    if (!automatic || report->GetSettingBool("AutoSendBox")) w->Show(owner, true);
  }
  if (window) *window = w;
  std::string folder = TempReportFolder();
  std::vector<std::string> zipsDone;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string path = ExpandPathFromExe(list[i].file);
    if (!FileExists(path)) continue;
    if (list[i].zip.empty()) {
      prepared->paths.push_back(path);
      prepared->sendAs.push_back(list[i].sendAs);
      prepared->fields.push_back(list[i].field);
      continue;
    }
    // An archive is built once, at its first entry whose file exists, and gathers all later
    // entries of that zip name, ignoring case. With a in "X", b unzipped and c in "x", the first
    // pass packs a and c, and c is skipped when its turn comes.
    bool done = false;
    for (const std::string& z : zipsDone)
      if (_stricmp(z.c_str(), list[i].zip.c_str()) == 0) done = true;
    if (done) continue;
    // Noted before the archive is written, so a failed archive is not tried again for its other
    // entries.
    zipsDone.push_back(list[i].zip);
    std::vector<std::string> files, names;
    // Starting at i loses nothing: an earlier entry with the same zip name can only have been one
    // whose file was missing.
    for (size_t j = i; j < list.size(); ++j) {
      if (_stricmp(list[j].zip.c_str(), list[i].zip.c_str()) != 0) continue;
      std::string p = ExpandPathFromExe(list[j].file);
      if (!FileExists(p)) continue;
      files.push_back(p);
      names.push_back(list[j].sendAs);
    }
    std::string archive = folder + list[i].zip;
    if (!folder.empty() && WriteZipArchive(archive, files, names)) {
      prepared->paths.push_back(archive);
      prepared->sendAs.push_back(list[i].zip);
      // The archive's own name serves as its field name; the field names of the packed entries are
      // not used.
      prepared->fields.push_back(list[i].zip);
    }
  }
}

// The server arguments choose the road: a non-empty httpServer uploads, otherwise a non-empty
// smtpServer gets one mail for all recipients, and with both empty each recipient is served by a
// separate call.
bool SendViaNetwork(const std::string& httpServer, const std::string& sender,
                    const std::string& recipients, const std::string& subject,
                    const std::string& body, const PreparedAttachments& prepared,
                    const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::string& smtpServer, const std::string& account,
                    const std::string& password, int port, IProgressAlert* window,
                    IZEException* report) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return false;
  WindowProgress progress(window);
  progress.ClearAreas();
  // Area 0 stands for the attachments, which are ready by now, and is finished at once. The areas
  // of the channels therefore start at index 1, which the SetArea sums below rely on.
  progress.AddArea("Prepare attachments...", 1000);
  progress.AreaDone();
  DeliveryTexts texts = TextsOf(report);
  bool sent = false;
  if (!httpServer.empty()) {
    HttpUpload up;
    up.server = httpServer;
    up.port = port;
    up.account = account;
    up.password = password;
    up.sender = sender;
    up.fields = fields;
    up.paths = prepared.paths;
    up.sendAs = prepared.sendAs;
    up.fieldNames = prepared.fields;
    // Points to a local object, so the channel may use it only during the call.
    up.progress = &progress;
    up.texts = texts;
    sent = HttpUploadReport(up);
  } else {
    SmtpMail mail;
    mail.server = smtpServer;
    mail.port = port;
    mail.account = account;
    mail.password = password;
    mail.sender = sender;
    mail.subject = subject;
    mail.body = body;
    mail.paths = prepared.paths;
    mail.sendAs = prepared.sendAs;
    mail.progress = &progress;
    if (smtpServer.empty()) {
      std::vector<std::string> list = SplitAddressList(recipients);
      int per = 0;
      // The areas of all recipients are added before the first mail, so the window knows the full
      // amount of work from the start.
      for (size_t i = 0; i < list.size(); ++i) per = AddSmtpAreas(progress, texts, true, prepared.paths);
      for (size_t i = 0; i < list.size(); ++i) {
        // One recipient reached is enough for the whole send to count as sent; the others are
        // tried regardless.
        if (SendSmtpMail(list[i], mail)) sent = true;
        // Jumps to the next recipient's first area even when this mail stopped early. With 5 areas
        // each, the first recipient ends at area 6 and the second at 11.
        progress.SetArea(1 + per * static_cast<int>(i + 1));
      }
    } else {
      int per = AddSmtpAreas(progress, texts, false, prepared.paths);
      sent = SendSmtpMail(recipients, mail);
      progress.SetArea(1 + per);
    }
  }
  WSACleanup();
  progress.Close();
  return sent;
}

// Tries the roads in turn until one succeeds: a background thread, one network channel, MAPI,
// mailto. When the thread is started, kSendSent means only that the report was handed over; a
// later failure is told through backgroundSendFailed.
uint8_t SendBugReport(const std::string& reportText, const ZRef<INVBitmap>& givenScreenshot,
                      HWND owner, HANDLE* threadOut, bool inBackgroundThread,
                      IZEException* report, bool background, bool automatic) {
  if (threadOut) *threadOut = nullptr;
  if (!report) return kSendFailed;
  // The one place that asks the report's attach flag: a screenshot that the user declined
  // goes by no road (mail, upload, MAPI, a zip), whoever hands it over.
  const ZRef<INVBitmap> screenshot = report->AppendScreenShot() ? givenScreenshot : ZRef<INVBitmap>();
  // 1. A thread of its own, unless a loader or environment lock is held.
  if (background && !inBackgroundThread && !IsLoaderLockHeld(250)) {
    MakeNotTopmost(owner);
    auto* record = static_cast<BackgroundRecord*>(LocalAlloc(LPTR, sizeof(BackgroundRecord)));
    if (record) {
      record->reportText = new (std::nothrow) std::string(reportText);
      record->screenshot = screenshot.get();
      if (record->screenshot) record->screenshot->AddRef();
      record->automatic = automatic ? 1 : 0;
      record->report = report;
      report->AddRef();
      // On success the record is the thread's and must not be touched here. If the start fails,
      // the record is freed and the send goes on in the calling thread.
      if (record->reportText && StartBackgroundSend(record, threadOut)) return kSendSent;
      FreeBackgroundRecord(record);
    }
  }
  const DeliveryRoutines& dr = g_routines;
  // 2. Texts.
  std::string subject = report->GetSettingText("MailSubj");
  std::string body = report->GetSettingText("MailBody");
  std::string recipients = report->GetSettingText("MailAddr");
  // Placeholders are expanded below in the subject and body only, so sender and recipients are
  // used as configured.
  std::string sender = DeliverySender(report->GetSettingText("MailFrom"), recipients);
  // 3. Placeholders with the exception message and the report.
  std::string message = ReportExceptionMessage(reportText);
  ExpandPlaceholders(report->Module(), subject, &message, &reportText);
  ExpandPlaceholders(report->Module(), body, &message, &reportText);
  bool smtpServer = report->GetSettingBool("MailAsSmtpServer");
  bool smtpClient = report->GetSettingBool("MailAsSmtpClient");
  bool http = report->GetSettingBool("UploadViaHttp");
  bool mapi = report->GetSettingBool("MailViaMapi");
  bool mailto = report->GetSettingBool("MailViaMailto");
  // 4. A fresh attachment list.
  std::vector<AttachmentEntry> list;
  // The order matters: a missing field name is derived from sendAs, which must have its own
  // default by then.
  auto add = [&list](const std::string& file, const std::string& sendAs, const std::string& zip,
                     const std::string& field) {
    AttachmentEntry e{file, sendAs, zip, field};
    if (e.sendAs.empty()) e.sendAs = ExtractFileName(e.file);
    if (e.field.empty()) e.field = ChangeFileExtEmpty(e.sendAs);
    list.push_back(e);
  };
  std::string folder = TempReportFolder();
  std::string bugRepFile;
  // Becomes true only after the bug report file was copied, and is withdrawn when the copy is gone
  // or the report leaves by mailto, so the source is never deleted unless a copy was attached.
  bool deleteSource = false;
  std::string shotPath;
  // mailto is not counted, because it carries only the report text and needs neither attachments
  // nor a progress window.
  bool prepare = smtpServer || smtpClient || http || mapi;
  ZRef<IProgressAlert> window;
  PreparedAttachments prepared;
  if (prepare) {
    // 5. The bug report.
    if (report->GetSettingBool("AttachBugRep") && !folder.empty()) {
      // The file the save writes: the same name, made absolute against the program's folder.
      bugRepFile = ExpandPathFromExe(BugReportFileName(report));
      std::string copy = folder + ExtractFileName(bugRepFile);
      auto write = dr.writeBugReportFile ? dr.writeBugReportFile : DefaultWriteBugReportFile;
      bool copied = report->GetSettingBool("AttachBugRepFile") && !bugRepFile.empty() &&
                    CopyFileA(bugRepFile.c_str(), copy.c_str(), FALSE);
      bool written = true;
      if (copied) {
        // CopyFileA also copies the read-only attribute, which would keep the copy from being
        // appended to or deleted.
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        deleteSource = report->GetSettingBool("DelBugRepFile");
        // The copied file holds the earlier reports; the current one is added only while
        // ExtraByte(1) is zero.
        if (!report->ExtraByte(1)) written = write(report, reportText, copy);
      } else {
        // The default writer appends, so a copy left from an earlier send must go first.
        DeleteFileA(copy.c_str());
        written = write(report, reportText, copy);
      }
      if (!written) DeleteFileA(copy.c_str());
      if (FileExists(copy)) {
        add(copy, report->GetSettingText("BugRepSendAs"), report->GetSettingText("BugRepZip"), "BugReport");
        // This file is expected beside the program; when it is missing, PrepareSendAttachments
        // drops the entry.
        add(ExtractFilePath(ExeFileName()) + "logAcessoBD.TXT", "LogAcessoBD.TXT", "", "logAcessoBD.TXT");
      } else {
        deleteSource = false;
      }
    }
    // 6. The screenshot.
    if (screenshot && !folder.empty()) {
      shotPath = folder + "screenShot.png";
      // Removes the picture of an earlier send, so that it cannot remain under this name if saving
      // fails.
      DeleteFileA(shotPath.c_str());
      int depth = report->GetSettingInt("ScrShotDepth");
      // Turns the setting into the mode number for the PNG writer, for example 51200 into 2; a
      // value not listed gives 0.
      int mode = depth == 4 ? 1 : depth == 51200 ? 2 : depth == 102400 ? 3 : depth == 204800 ? 4
                 : depth == 307200 ? 5 : 0;
      bool saved = dr.savePng ? dr.savePng(screenshot.get(), shotPath, mode)
                              : DefaultSavePng(screenshot.get(), shotPath, mode);
      if (saved)
        add(shotPath, report->GetSettingText("ScrShotSendAs"), report->GetSettingText("ScrShotZip"), "ScreenShot");
      else
        shotPath.clear();
    }
    // 7. The user's attachments.
    ZRef<IZEAttachments> user = report->Attachments();
    if (user) {
      // The lock spans the whole loop, so the count and the indexes stay in step while other
      // threads may change the list.
      user->Lock();
      for (int i = 0; i < user->Count(); ++i) {
        AttachmentEntry e;
        if (user->Get(i, &e)) add(e.file, e.sendAs, e.zip, e.field);
      }
      user->Unlock();
    }
    // 8. Progress window and the prepared arrays.
    PrepareSendAttachments(report, list, owner, automatic, &window, &prepared);
  }
  // 9. Fields: a copy of the configured list, the mail texts set into it as the list sets a
  // value (a name already there takes the value in its place; values trimmed).
  ZRef<IZEFields> fieldList;
  // Works on a copy, so the mail texts of this send do not end up in the report's configured
  // fields.
  if (ZRef<IZEFields> configured = report->Fields()) fieldList = configured->Copy();
  if (!fieldList) {
    ZRef<TIZEFields> own(new TIZEFields(nullptr, nullptr));
    own->Enable(true);
    fieldList = own;
  }
  // Empty texts are not set, so a configured field of the same name keeps its value.
  if (!sender.empty()) fieldList->SetValue("MailFrom", sender);
  if (!subject.empty()) fieldList->SetValue("MailSubject", subject);
  if (!body.empty()) fieldList->SetValue("MailBody", body);
  if (!recipients.empty()) fieldList->SetValue("MailAddr", recipients);
  std::vector<std::pair<std::string, std::string>> fields;
  fieldList->Lock();
  for (int i = 0; i < fieldList->Count(); ++i) fields.emplace_back(fieldList->Name(i), fieldList->ValueAt(i));
  fieldList->Unlock();
  // 10. One network channel.
  uint8_t result = kSendFailed;
  bool networkTried = false;
  // Only the first enabled channel is considered, even when its recipients or server are missing;
  // the next ones are not tried in its place. What follows a failure is MAPI and then mailto.
  if (smtpServer) {
    if (!recipients.empty()) {
      networkTried = true;
      // Direct delivery uses the standard SMTP port and no account; the empty server makes
      // SendViaNetwork serve each recipient separately.
      result = SendViaNetwork("", sender, recipients, subject, body, prepared, fields, "", "", "", 25,
                              window.get(), report) ? kSendSent : kSendFailed;
    }
  } else if (smtpClient) {
    std::string server = report->GetSettingText("SmtpServer");
    if (!recipients.empty() && !server.empty()) {
      networkTried = true;
      result = SendViaNetwork("", sender, recipients, subject, body, prepared, fields, server,
                              report->GetSettingText("SmtpAccount"),
                              report->GetSettingText("SmtpPassword"),
                              report->GetSettingInt("SmtpPort"), window.get(), report)
                   ? kSendSent : kSendFailed;
    }
  } else if (http) {
    std::string server = report->GetSettingText("HttpServer");
    if (!server.empty()) {
      networkTried = true;
      result = SendViaNetwork(server, sender, "", "", "", prepared, fields, "",
                              report->GetSettingText("HttpAccount"),
                              report->GetSettingText("HttpPassword"),
                              report->GetSettingInt("HttpPort"), window.get(), report)
                   ? kSendSent : kSendFailed;
    }
  }
  (void)networkTried;
  // SendViaNetwork closes the window as well; this call covers the sends in which no channel ran.
  if (window) window->Close();
  // The picture stays on disk when MAPI comes next, because prepared.paths still refers to it.
  if (!shotPath.empty() && !(result == kSendFailed && mapi)) DeleteFileA(shotPath.c_str());
  // 11. MAPI.
  if (result == kSendFailed && mapi)
    result = SendMapiMail(recipients, subject, body, automatic, owner, prepared.sendAs, prepared.paths);
  // 12. mailto:, with the report as the body.
  if (result == kSendFailed && mailto && !automatic) {
    // This road does not carry the bug report file, so the source must stay even though the send
    // may succeed.
    deleteSource = false;
    MakeNotTopmost(owner);
    if (SendMailtoMail(recipients, subject, reportText)) result = kSendSent;
  }
  // 13. The failure box.
  if (result == kSendFailed && !automatic) {
    std::string text = report->GetSettingText("SendFailMsg");
    if (dr.failureBox)
      dr.failureBox(owner, text);
    else
      DefaultFailureBox(owner, text);
  }
  // 14. Sent.
  if (result == kSendSent) {
    // Marks the report itself as sent.
    report->SetExtraByte(0, 1);
    if (deleteSource && !bugRepFile.empty() && report->GetSettingBool("DelBugRepFile")) {
      // DeleteFileA fails on a read-only file, so the attribute is cleared first.
      SetFileAttributesA(bugRepFile.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(bugRepFile.c_str());
    }
  }
  return result;
}

// Owns the record and frees it on every path. It passes inBackgroundThread as true, which keeps
// SendBugReport from starting yet another thread, and no owner window.
DWORD WINAPI BackgroundSendThread(void* param) {
  auto* record = static_cast<BackgroundRecord*>(param);
  uint8_t result = kSendFailed;
  try {
    result = SendBugReport(*record->reportText, ZRef<INVBitmap>(record->screenshot), nullptr, nullptr, true,
                           record->report, true, record->automatic != 0);
  } catch (...) {
    // Nothing unwinds out of the thread: a send that raised counts as failed.
  }
  try {
    // Has its own try block, so that a hook that raises cannot keep the record from being freed.
    if (result != kSendSent && g_routines.backgroundSendFailed) g_routines.backgroundSendFailed(record->report);
  } catch (...) {
  }
  // Must come last, since both the send and the hook use the report that the record holds.
  FreeBackgroundRecord(record);
  return 0;
}

}  // namespace zel

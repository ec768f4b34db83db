// Report delivery end to end: channel order, attachments, zips, the failure box and the
// background thread, against the loopback recorders, the stand-in mapi32 and the
// recorder registered as the mail program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "deliveryTest.h"
#include "testSupport.h"
#include "zelBugFile.h"
#include "zelDelivery.h"
#include "zelExceptInfo.h"
#include "zelExceptObj.h"
#include "zelNVBitmap.h"
#include "zelSettings.h"
#include "zelThreads.h"

using namespace zel;
using namespace deliverytest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

RunWithStandIn runWithStandIn;

int g_boxes = 0;
int g_windows = 0;
void CountBox(HWND, const std::string&) { ++g_boxes; }

// A send window with areas and nothing on screen.
class CountingWindow : public TInterfacedObject, public IProgressAlert {
 public:
  std::string GetTitle() override { return std::string(); }
  void SetTitle(const std::string&) override {}
  int GetPosition() override { return 0; }
  void SetPosition(int) override {}
  int AddArea(const std::string&, int64_t) override { return areas_++; }
  void ClearAreas() override { areas_ = current_ = 0; }
  void AreaDone() override { SetArea(current_ + 1); }
  int GetArea() override { return current_; }
  void SetArea(int index) override {
    if (index >= 0 && index <= areas_) current_ = index < areas_ ? index : areas_ - 1;
  }
  void ProcessMessages() override {}
  bool Show(HWND, bool) override { return true; }
  void Close() override {}

 private:
  int areas_ = 0, current_ = 0;
};
// A send window that keeps what it was shown: its areas (an empty text takes the previous
// area's, as on the screen), the text of each area as it is done, and its owner.
class RecordingWindow : public TInterfacedObject, public IProgressAlert {
 public:
  std::string GetTitle() override { return std::string(); }
  void SetTitle(const std::string&) override {}
  int GetPosition() override { return 0; }
  void SetPosition(int) override {}
  int AddArea(const std::string& text, int64_t) override {
    areas.push_back(text.empty() && !areas.empty() ? areas.back() : text);
    return int(areas.size()) - 1;
  }
  void ClearAreas() override {
    areas.clear();
    current = 0;
  }
  void AreaDone() override {
    const std::string text = current >= 0 && current < int(areas.size()) ? areas[size_t(current)] : "(none)";
    if (done.empty() || done.back() != text) done.push_back(text);
    SetArea(current + 1);
  }
  int GetArea() override { return current; }
  void SetArea(int index) override {
    const int count = int(areas.size());
    if (index >= 0 && index <= count) current = index < count ? index : count - 1;
  }
  void ProcessMessages() override {}
  bool Show(HWND shownOwner, bool) override {
    owner = shownOwner;
    shown = true;
    return true;
  }
  void Close() override {}

  std::vector<std::string> areas, done;
  int current = 0;
  HWND owner = nullptr;
  bool shown = false;
};
ZRef<RecordingWindow> g_recording;
ZRef<IProgressAlert> NewRecordingWindow(const std::string&, const char*, HMODULE) {
  g_recording = new RecordingWindow;
  return ZRef<IProgressAlert>(g_recording.get());
}

// Counts the send windows (the report's own calculation window has another title).
ZRef<IProgressAlert> NewCountingWindow(const std::string& title, const char*, HMODULE) {
  if (title == "Sending bug report...") ++g_windows;
  return ZRef<IProgressAlert>(new CountingWindow);
}

const char kReport[] =
    "date/time         : 2026-12-12\r\n"
    "exception message : disk full.\r\n"
    "main thread ($1):\r\n"
    "00401000 +000 demo.exe\r\n";

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Records().empty()) << "run under servers.py";
    ports_ = Ports();
    g_boxes = g_windows = 0;
    DeliveryRoutines dr;
    dr.failureBox = CountBox;
    SetDeliveryRoutines(dr);
    ReportRoutines rr;
    rr.newProgressAlert = NewCountingWindow;
    SetReportRoutines(rr);
    bugRepFile_ = folder_.path() + "bugreport.txt";
    report_ = NewReport();
    ASSERT_TRUE(report_);
    SetEnvironmentVariableA("ZEL_MAPI_RESULT", "0");
    DeleteFileA((Records() + "mapi.txt").c_str());
    DeleteFileA((Records() + "opened.txt").c_str());
  }
  void TearDown() override {
    SetDeliveryRoutines(DeliveryRoutines());
    SetReportRoutines(ReportRoutines());
  }
  // A report of the program's own settings, sent to dev@x.test by MAPI, in the foreground.
  ZRef<IZEException> NewReport() {
    ZRef<IZEException> report = NewException(0, ZelExceptionInfo("disk full."), 0, true, 0, 0, 0, nullptr,
                                             GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
    if (!report) return report;
    report->SetSettingText("BugRepFile", bugRepFile_);
    report->SetSettingText("MailAddr", "dev@x.test");
    report->SetSettingBool("MailViaMailto", false);
    report->SetSettingBool("SendInBackgr", false);
    return report;
  }
  uint8_t Send(bool automatic = false) {
    return SendBugReport(kReport, nullptr, nullptr, nullptr, false, report_.get(), false, automatic);
  }
  std::map<std::string, int> ports_;
  testsupport::TempFolder folder_;
  ZRef<IZEException> report_;
  std::string bugRepFile_;
};

TEST(DeliveryTexts, SenderAndExceptionMessage) {
  EXPECT_EQ("Vortaxa <a@x>", DeliverySender("", "a@x;b@y"));
  EXPECT_EQ("Vortaxa <a@x>", DeliverySender("", "Ann <a@x>, b@y"));
  EXPECT_EQ("me@z", DeliverySender("me@z", "a@x"));
  EXPECT_EQ("", DeliverySender("", ""));
  EXPECT_EQ("disk full.", ReportExceptionMessage(kReport));
  EXPECT_EQ("", ReportExceptionMessage("no such line\r\n"));
}

TEST_F(Delivery, EmptyAddressSkipsSmtpForMapiAndASuccessDeletesTheBugReportFile) {
  WriteFileBytes(bugRepFile_, "older report\r\n\r\n");
  report_->SetSettingText("MailAddr", "");
  report_->SetSettingBool("MailAsSmtpServer", true);
  EXPECT_EQ(kSendSent, Send());
  std::string mapi = ReadFileBytes(Records() + "mapi.txt");
  EXPECT_NE(std::string::npos, mapi.find("] [bugreport.txt]\n")) << mapi;
  // The copy that went out holds the older report and this one.
  std::string copy = ReadFileBytes(TempReportFolder() + "bugreport.txt");
  EXPECT_EQ(std::string("older report\r\n\r\n") + kReport + "\r\n\r\n", copy);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(bugRepFile_.c_str()));
  EXPECT_EQ(1, report_->ExtraByte(0));
  EXPECT_EQ(1, g_windows);
  EXPECT_EQ(0, g_boxes);
}

// The send attaches the bug report file that the save wrote under the same setting, with
// the reports saved before this one, and deletes that file once the report went out.
TEST_F(Delivery, TheSendTakesTheBugReportFileTheSaveWrote) {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string app = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
  app = app.substr(0, app.rfind('.'));
  const struct {
    const char* setting;  // BugRepFile, in the test's folder
    std::string name;     // the file that the save writes
  } cases[] = {
      {"%appname%-bugs.txt", app + "-bugs.txt"},
      {"%MODNAME%.log", app + ".log"},  // the settings' module is the program itself
      {"%AppName% %date%.txt", app + " %date%.txt"},  // no other placeholder is replaced
  };
  const std::string older = "date/time         : 2026-12-11\r\nexception message : older.\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const std::string setting = folder_.path() + c.setting;
    const std::string saved = folder_.path() + c.name;
    // An earlier report, saved as the automatic save does.
    ZRef<IZEException> earlier = NewReport();
    ASSERT_TRUE(earlier);
    earlier->SetSettingText("BugRepFile", setting);
    ASSERT_TRUE(SaveBugReportFile("", older, nullptr, earlier.get(), true));
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(saved.c_str()));
    const std::string copy = TempReportFolder() + c.name;
    DeleteFileA(copy.c_str());
    report_->SetSettingText("BugRepFile", setting);
    EXPECT_EQ(kSendSent, Send());
    EXPECT_EQ(older + "\r\n\r\n" + kReport + "\r\n\r\n", ReadFileBytes(copy));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(saved.c_str()));
    DeleteFileA(saved.c_str());
  }
}

TEST_F(Delivery, MailtoAlonePreparesNothing) {
  ClassCommand handler("mailto\\shell\\open\\command", "\"" + RecorderPath() + "\" %1");
  WriteFileBytes(bugRepFile_, "older report\r\n");
  DeleteFileA((TempReportFolder() + "bugreport.txt").c_str());
  report_->SetSettingBool("MailViaMapi", false);
  report_->SetSettingBool("MailViaMailto", true);
  EXPECT_EQ(kSendSent, Send());
  EXPECT_EQ(0, g_windows);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((TempReportFolder() + "bugreport.txt").c_str()));
  std::string line = WaitLine(Records() + "opened.txt");
  EXPECT_NE(std::string::npos,
            line.find("mailto:dev@x.test?subject=bug%20report&body=date/time%20%20%20%20%20%20%20%20%20:"))
      << line;
  // mailto: does not say the mail went out: the bug report file stays.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(bugRepFile_.c_str()));
}

TEST_F(Delivery, FailuresCancelAndTheBox) {
  ClassCommand handler("mailto\\shell\\open\\command", "\"" + RecorderPath() + "\" %1");
  report_->SetSettingBool("MailViaMailto", true);
  struct Case {
    const char* mapi;
    bool automatic;
    uint8_t result;
    int boxes;
    bool mailto;
  } cases[] = {
      {"3", true, kSendFailed, 0, false},    // automatic: no box, no mailto:
      {"1", false, kSendCancelled, 0, false},  // cancelled: nothing more
      {"1", true, kSendCancelled, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mapi) + (c.automatic ? " automatic" : ""));
    g_boxes = 0;
    SetEnvironmentVariableA("ZEL_MAPI_RESULT", c.mapi);
    DeleteFileA((Records() + "opened.txt").c_str());
    EXPECT_EQ(c.result, Send(c.automatic));
    EXPECT_EQ(c.boxes, g_boxes);
    EXPECT_EQ(0, report_->ExtraByte(0));
    // A mail program started notes itself within moments; one that must not start is given
    // the time it would take.
    const auto opened = [] { return GetFileAttributesA((Records() + "opened.txt").c_str()) != INVALID_FILE_ATTRIBUTES; };
    testsupport::WaitUntil(opened, c.mailto ? 5000 : 300);
    EXPECT_EQ(c.mailto, opened());
  }
  // Everything fails for the user: one box.
  {
    ClassCommand none("mailto\\shell\\open\\command", "");
    SetEnvironmentVariableA("ZEL_MAPI_RESULT", "3");
    g_boxes = 0;
    EXPECT_EQ(kSendFailed, Send(false));
    EXPECT_EQ(1, g_boxes);
  }
}

TEST_F(Delivery, UploadZipsEntriesThatShareAName) {
  std::string dir = folder_.path();
  WriteFileBytes(dir + "data.log", std::string(5000, 'd'));
  ZRef<IZEAttachments> user = report_->Attachments();
  user->Add(dir + "data.log", "data.log", "logs.zip", "");
  user->Add(dir + "gone.log", "gone.log", "LOGS.zip", "");
  report_->SetSettingBool("AttachBugRep", false);
  report_->SetSettingBool("MailViaMapi", false);
  report_->SetSettingBool("UploadViaHttp", true);
  report_->SetSettingText("HttpServer", "127.0.0.1/upload");
  report_->SetSettingInt("HttpPort", ports_["http200"]);
  DeleteFileA((Records() + "http200.check").c_str());
  EXPECT_EQ(kSendSent, Send());
  std::string check = WaitFile(Records() + "http200.check");
  EXPECT_NE(std::string::npos, check.find("file logs.zip logs.zip ")) << check;
  EXPECT_NE(std::string::npos, check.find("field MailFrom=Vortaxa <dev@x.test>\n")) << check;
  EXPECT_NE(std::string::npos, check.find("field MailAddr=dev@x.test\n")) << check;
  std::string zip = ReadFileBytes(Records() + "upload-logs.zip");
  // servers.py tests every uploaded zip with unzip -t when the program ends.
  EXPECT_NE(std::string::npos, zip.find("data.log"));
  EXPECT_EQ(std::string::npos, zip.find("gone.log"));
}

// The upload's form fields are the configured ones, with the sender, subject, body and
// recipients set into them as the list sets a value: a name already there, in any case,
// takes the value and the spelling in its place, never a second part of that name; the
// values are trimmed. The configured list itself stays as it was.
TEST_F(Delivery, UploadFieldsSetTheMailTextsIntoTheConfiguredOnes) {
  const std::string from = "MailFrom=Vortaxa <dev@x.test>", addr = "MailAddr=dev@x.test",
                    subject = "MailSubject=bug report", body = "MailBody=please find the bug report attached";
  const struct {
    const char* addFields;
    const char* subj;  // MailSubj, nullptr: as configured
    const char* body;  // MailBody, nullptr: as configured
    std::vector<std::string> fields;
  } cases[] = {
      {"", nullptr, nullptr, {from, subject, body, addr}},
      {"user=ann|MailFrom=x|dept=sales", nullptr, nullptr, {"user=ann", from, "dept=sales", subject, body, addr}},
      {"mailaddr=old@x.test|MAILSUBJECT=old", nullptr, nullptr, {addr, subject, from, body}},
      {"MailBody=old", "\t bug report  ", "  see the attachments \r\n", {"MailBody=see the attachments", from, subject, addr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addFields);
    ZRef<IZEException> report = NewReport();
    ASSERT_TRUE(report);
    report->SetSettingText("AddFields", c.addFields);
    if (c.subj) report->SetSettingText("MailSubj", c.subj);
    if (c.body) report->SetSettingText("MailBody", c.body);
    report->SetSettingBool("AttachBugRep", false);
    report->SetSettingBool("MailViaMapi", false);
    report->SetSettingBool("UploadViaHttp", true);
    report->SetSettingText("HttpServer", "127.0.0.1/upload");
    report->SetSettingInt("HttpPort", ports_["http200"]);
    ASSERT_TRUE(report->Fields());
    DeleteFileA((Records() + "http200.check").c_str());
    EXPECT_EQ(kSendSent, SendBugReport(kReport, nullptr, nullptr, nullptr, false, report.get(), false, true));
    const std::string check = WaitFile(Records() + "http200.check");
    std::vector<std::string> fields;
    for (size_t at = 0; at < check.size();) {
      size_t end = check.find('\n', at);
      if (end == std::string::npos) end = check.size();
      if (check.compare(at, 6, "field ") == 0) fields.push_back(check.substr(at + 6, end - at - 6));
      at = end + 1;
    }
    EXPECT_EQ(c.fields, fields) << check;
    EXPECT_EQ(c.addFields, report->GetSettingRawText("AddFields"));
  }
}

// A module whose settings hold the passwords only in their stored form: the loopback
// servers, which take nothing but the right account and password, get the plain ones.
TEST_F(Delivery, StoredPasswordsReachTheServersPlain) {
  HMODULE m = LoadLibraryA((testsupport::ProgramFolder() + "zelfix_mail.dll").c_str());
  ASSERT_NE(nullptr, m);
  struct Road {
    const char* channel;  // the channel switched on
    const char* portKey;
    const char* server;
    const char* shown;  // the credentials in the server's record
  } roads[] = {
      // "reporter@x.test" and "c0rrect horse!" in Base64.
      {"MailAsSmtpClient", "SmtpPort", "authrelay", "AUTH LOGIN\r\ncmVwb3J0ZXJAeC50ZXN0\r\nYzBycmVjdCBob3JzZSE=\r\n"},
      // "uploader:up & away, 2026".
      {"UploadViaHttp", "HttpPort", "httpauth", "\r\nAuthorization: Basic dXBsb2FkZXI6dXAgJiBhd2F5LCAyMDI2\r\n"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.server);
    ZRef<IZEException> report = NewException(0, ZelExceptionInfo("disk full."), 0, true, 0, 0, 0, nullptr,
                                             GetModuleSettings(m), 0, 0, 0, nullptr, false);
    ASSERT_TRUE(report);
    report->SetSettingText("BugRepFile", bugRepFile_);
    report->SetSettingBool("SendInBackgr", false);
    for (const char* channel : {"MailAsSmtpClient", "UploadViaHttp", "MailViaMapi", "MailViaMailto"})
      report->SetSettingBool(channel, strcmp(channel, road.channel) == 0);
    report->SetSettingInt(road.portKey, ports_[road.server]);
    const std::string record = Records() + road.server + ".txt";
    DeleteFileA(record.c_str());
    g_boxes = 0;
    EXPECT_EQ(kSendSent, SendBugReport(kReport, nullptr, nullptr, nullptr, false, report.get(), false, false));
    EXPECT_EQ(0, g_boxes);
    const std::string text = WaitFile(record);
    EXPECT_NE(std::string::npos, text.find(road.shown)) << text;
  }
  FreeLibrary(m);
}

TEST_F(Delivery, BackgroundSendHandsBackItsThread) {
  HANDLE thread = nullptr;
  uint8_t r = SendBugReport(kReport, nullptr, nullptr, &thread, false, report_.get(), true, true);
  EXPECT_EQ(kSendSent, r);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
  DWORD code = 99;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(1, report_->ExtraByte(0));
  std::string mapi = ReadFileBytes(Records() + "mapi.txt");
  EXPECT_NE(std::string::npos, mapi.find("flags=0\n")) << mapi;  // automatic, with recipients
}

// The network send starts the window's areas afresh: the steps shown are the send's own, in
// their order, not those the preparation had added; the window is shown over the box that
// asked for the send.
TEST_F(Delivery, TheSendWindowShowsTheSendsOwnStepsOverItsOwner) {
  ReportRoutines rr;
  rr.newProgressAlert = NewRecordingWindow;
  SetReportRoutines(rr);
  report_->SetSettingBool("MailAsSmtpClient", true);
  report_->SetSettingBool("MailViaMapi", false);
  report_->SetSettingText("SmtpServer", "127.0.0.1");
  report_->SetSettingInt("SmtpPort", ports_["relay"]);
  DeleteFileA((Records() + "relay.txt").c_str());
  const HWND box = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10ab0));
  EXPECT_EQ(kSendSent, SendBugReport(kReport, nullptr, box, nullptr, false, report_.get(), false, false));
  ASSERT_TRUE(g_recording);
  EXPECT_TRUE(g_recording->shown);
  EXPECT_EQ(box, g_recording->owner);
  const std::vector<std::string> steps = {"Prepare attachments...", "Connecting to server...", "Authentication...",
                                          "Sending mail...", "Sending attachments...", "Finalizing..."};
  EXPECT_EQ(steps, g_recording->done);
  EXPECT_EQ("Prepare attachments...", g_recording->areas.front());
  g_recording = ZRef<RecordingWindow>();
}

// The screenshot goes out in the depth that `ScrShotDepth` chooses: 4 a 4-bit grey picture,
// the size limits the palette picture with its grey fall-back, anything else the palette
// picture (8 bits).
TEST_F(Delivery, TheScreenshotsDepthFollowsTheSetting) {
  ZRef<INVBitmap> shot(TINVBitmap::Create(40, 30));
  ASSERT_TRUE(shot);
  report_->SetSettingBool("AttachBugRep", false);
  report_->SetSettingBool("UploadViaHttp", true);
  report_->SetSettingBool("MailViaMapi", false);
  report_->SetSettingText("HttpServer", "127.0.0.1/upload");
  report_->SetSettingInt("HttpPort", ports_["http200"]);
  report_->SetAppendScreenShot(true);
  const struct {
    int setting;
    int bits;          // the IHDR's bit depth
    size_t palette;    // the PLTE's length
  } cases[] = {{4, 4, 48}, {24, 8, 768}, {1, 8, 768}, {51200, 8, 768}, {0x7fffffff, 8, 768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    report_->SetSettingInt("ScrShotDepth", c.setting);
    const std::string record = Records() + "http200.txt";
    DeleteFileA(record.c_str());
    DeleteFileA((Records() + "http200.check").c_str());
    EXPECT_EQ(kSendSent, SendBugReport(kReport, shot, nullptr, nullptr, false, report_.get(), false, true));
    WaitFile(Records() + "http200.check");
    const std::string bytes = WaitFile(record);
    const size_t png = bytes.find("\x89PNG\r\n\x1a\n");
    ASSERT_NE(std::string::npos, png) << bytes.substr(0, 2000);
    ASSERT_GT(bytes.size(), png + 41);
    EXPECT_EQ(c.bits, static_cast<uint8_t>(bytes[png + 24]));
    const size_t plte = bytes.find("PLTE", png);
    ASSERT_NE(std::string::npos, plte);
    const auto byteAt = [&](size_t i) { return size_t(static_cast<uint8_t>(bytes[i])); };
    EXPECT_EQ(c.palette, byteAt(plte - 4) << 24 | byteAt(plte - 3) << 16 | byteAt(plte - 2) << 8 | byteAt(plte - 1));
  }
}

// A screenshot the user declined (the report's attach flag off) leaves by no road: mail,
// upload, MAPI, nor inside a zip; with the flag on each road carries it.
TEST_F(Delivery, ADeclinedScreenshotLeavesByNoRoad) {
  ZRef<INVBitmap> shot(TINVBitmap::Create(40, 30));
  report_->SetSettingBool("AttachBugRep", false);
  struct Road {
    const char* name;
    const char* setting;  // the channel switched on
    const char* zip;      // ScrShotZip
    const char* record;   // what the recorder keeps of the delivery
    const char* carried;  // how the screenshot shows there
  } roads[] = {
      {"mail", "MailAsSmtpClient", "", "relay.txt", "screenshot.png"},
      {"upload", "UploadViaHttp", "", "http200.txt", "screenshot.png"},
      {"upload zipped", "UploadViaHttp", "shot.zip", "upload-shot.zip", "screenshot.png"},
      {"MAPI", "MailViaMapi", "", "mapi.txt", "screenshot.png"},
  };
  for (const Road& road : roads) {
    for (bool attach : {true, false}) {
      SCOPED_TRACE(std::string(road.name) + (attach ? ", attached" : ", declined"));
      for (const char* channel : {"MailAsSmtpClient", "UploadViaHttp", "MailViaMapi"})
        report_->SetSettingBool(channel, strcmp(channel, road.setting) == 0);
      report_->SetSettingText("SmtpServer", "127.0.0.1");
      report_->SetSettingInt("SmtpPort", ports_["relay"]);
      report_->SetSettingText("HttpServer", "127.0.0.1/upload");
      report_->SetSettingInt("HttpPort", ports_["http200"]);
      report_->SetSettingText("ScrShotZip", road.zip);
      report_->SetAppendScreenShot(attach);
      SetEnvironmentVariableA("ZEL_MAPI_RESULT", "0");
      const std::string record = Records() + road.record;
      DeleteFileA(record.c_str());
      DeleteFileA((Records() + "http200.check").c_str());
      EXPECT_EQ(kSendSent, SendBugReport(kReport, shot, nullptr, nullptr, false, report_.get(), false, true));
      // The upload's record is whole once its check is written.
      if (strcmp(road.setting, "UploadViaHttp") == 0) WaitFile(Records() + "http200.check");
      const std::string bytes = WaitFile(record);
      ASSERT_FALSE(bytes.empty() && attach) << record;
      EXPECT_EQ(attach, bytes.find(road.carried) != std::string::npos) << bytes.substr(0, 2000);
    }
  }
}

}  // namespace

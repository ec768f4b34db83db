// The exception box's send under a real display, with a form of the host on a thread of
// its own: the send's progress window closes over the box and the box keeps the keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../crash/exceptBoxRun.h"
#include "deliveryTest.h"
#include "testSupport.h"
#include "zelConnect.h"
#include "zelDelivery.h"
#include "zelExceptBox.h"
#include "zelExceptInfo.h"
#include "zelExceptObj.h"
#include "zelSettings.h"
#include "zelThreads.h"

using namespace zel;
using namespace deliverytest;

namespace {

using boxtest::BoxRun;

const char kFormClass[] = "zelBoxSendHostForm";

// The host's form: a top-level window on a thread of its own, which counts the Escape keys
// that reach it.
class HostForm {
 public:
  HostForm() {
    thread_ = std::thread([this] {
      threadId_ = GetCurrentThreadId();
      WNDCLASSA wc{};
      wc.lpfnWndProc = Proc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      wc.lpszClassName = kFormClass;
      RegisterClassA(&wc);
      HWND w = CreateWindowExA(0, kFormClass, "Faturamento", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 360, 200,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      window_ = w;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (IsWindow(w)) DestroyWindow(w);
      ended_ = true;
    });
    testsupport::WaitUntil([this] { return window_.load() != nullptr; }, 20000);
  }
  ~HostForm() {
    // The form's loop ends at its quit message, however far its thread has come.
    testsupport::WaitUntil([this] {
      if (threadId_) PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
      return ended_.load();
    }, 20000, testsupport::Messages::Pump, 50);
    thread_.join();
    UnregisterClassA(kFormClass, GetModuleHandleA(nullptr));
  }
  HWND Window() const { return window_; }
  int Escapes() const { return escapes_; }

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<HostForm*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE && self) ++self->escapes_;
    return DefWindowProcA(w, msg, wp, lp);
  }
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> ended_{false};
  std::atomic<HWND> window_{nullptr};
  std::atomic<int> escapes_{0};
};

// A real click in the middle of the window; the box's thread then sends (it has taken the
// click when its send has begun).
void ClickCentre(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  testsupport::SendInputTaken(in, 2, 20000, &at);
}

class BoxSend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Records().empty()) << "run under servers.py";
    SetMainThreadId(GetCurrentThreadId());
    ConnectReporterParts();
  }
  void TearDown() override {
    SetExceptionBoxRoutines(ExceptionBoxRoutines());
    SetDeliveryRoutines(DeliveryRoutines());
    SetReportRoutines(ReportRoutines());
  }
  // An exception whose box sends by the own mail client to the loopback relay, in the
  // foreground (the progress window shows over the box), saving and copying nothing.
  ZRef<IZEException> NewReport() {
    ZRef<IZEException> e = NewException(0, ZelExceptionInfo("Nota fiscal 1234 sem cliente."), 0, true,
                                        GetCurrentThreadId(), 0, 0, nullptr,
                                        GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
    if (!e) return e;
    e->SetBugReport("date/time : 2026-12-12\r\nexception message : Nota fiscal 1234 sem cliente.\r\n\r\n"
                    "main thread:\r\n.");
    e->SetPlWaitBox(false);
    e->SetAutoDelay(0);
    e->SetSettingBool("AutoSave", false);
    e->SetSettingBool("AutoClip", false);
    e->SetSettingBool("SendInBackgr", false);
    e->SetSettingBool("MailViaMapi", false);
    e->SetSettingBool("MailViaMailto", false);
    e->SetSettingBool("MailAsSmtpServer", false);
    e->SetSettingBool("MailAsSmtpClient", true);
    e->SetSettingText("MailAddr", "dev@x.test");
    e->SetSettingText("SmtpServer", "127.0.0.1");
    e->SetSettingInt("SmtpPort", Ports()["relay"]);
    return e;
  }
};

// A send from the box shows the progress window over it; when the mail is gone the window
// closes and the box, still open, is in front again: a real Escape closes it as continue,
// and the host's form behind it (another thread's) gets no key.
TEST_F(BoxSend, TheBoxKeepsTheKeysAfterTheProgressWindowCloses) {
  HostForm form;
  ASSERT_NE(form.Window(), nullptr);
  ASSERT_TRUE(testsupport::WaitInFront(form.Window()));
  ZRef<IZEException> e = NewReport();
  ASSERT_TRUE(e);
  DeleteFileA((Records() + "relay.txt").c_str());
  BoxRun box(e.get(), 0, false);
  HWND w = box.Window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(testsupport::WaitInFront(w));
  HWND send = GetDlgItem(w, 1000);
  ASSERT_NE(send, nullptr);
  ClickCentre(send);
  ASSERT_FALSE(WaitFile(Records() + "relay.txt", 20000).empty()) << "the mail did not arrive";
  // The progress window that the send showed over the box is gone once the send is done.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return box.Progress(0) == nullptr; }, 20000));
  ASSERT_TRUE(IsWindow(w)) << "the send closed the box";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return GetForegroundWindow() == w; }))
      << "the box lost the foreground to another window";
  testsupport::PressKeys({VK_ESCAPE});
  EXPECT_TRUE(box.Wait(5000)) << "Escape did not close the box";
  EXPECT_EQ(kActContinue, box.Choice());
  EXPECT_EQ(0, form.Escapes()) << "Escape went to the host's form";
}

}  // namespace

// Runs the exception box on a thread of its own, as the reporter's worker does, and finds its
// windows: the box, the one that replaces it, the progress window of a send.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

#include "testSupport.h"
#include "zelExceptBox.h"
#include "zelExceptObj.h"

namespace boxtest {

class BoxRun {
 public:
  BoxRun(zel::IZEException* e, int kind, bool beep = true) : e_(e) {
    thread_ = std::thread([this, kind, beep] {
      threadId_ = GetCurrentThreadId();
      choice_ = zel::ShowExceptionBox(e_, kind, beep);
      done_ = true;
    });
  }
  ~BoxRun() {
    if (!done_) {
      HWND w = Window(0);
      if (w) PostMessageA(w, WM_NULL, 777, 777);
    }
    thread_.join();
  }
  // The box window of the thread (waits up to ms for it to appear).
  HWND Window(DWORD ms = 5000) const { return testsupport::FindThreadWindow(threadId_, "zelExceptWndClass", ms); }
  // The progress window of a send from the box (waits up to ms for it).
  HWND Progress(DWORD ms) const { return testsupport::FindThreadWindow(threadId_, "prgrAlertWndClass", ms); }
  // The box window once it is in front, where keys sent go (nullptr when it does not come).
  HWND InFront() {
    HWND w = Window();
    return w && testsupport::WaitInFront(w) ? w : nullptr;
  }
  // The box window that replaces `was` (the full box a small one's Details reopens).
  HWND After(HWND was) {
    HWND next = nullptr;
    testsupport::WaitUntil([&] {
      next = IsWindow(was) ? nullptr : Window(0);
      return next && next != was;
    });
    return next;
  }
  bool Wait(DWORD ms) {
    return testsupport::WaitUntil([this] { return done_.load(); }, ms);
  }
  int Choice() const { return choice_; }
  bool Done() const { return done_; }
  DWORD ThreadId() const { return threadId_; }

 private:
  zel::IZEException* e_;
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> done_{false};
  std::atomic<int> choice_{-2};
};

}  // namespace boxtest

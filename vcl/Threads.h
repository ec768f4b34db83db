// The library's thread class: Execute runs on a thread of its own; an exception that ends
// the body is caught at the thread's boundary and kept as the thread's fatal exception.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "SysUtils.h"
#include "zelScoped.h"

namespace vcl {

// Raised (and handed to the application's handler) when a thread object is freed while its
// body still runs past the wait.
VCL_EXCEPTION(EThread, Exception)

class TThread : public TObject {
  VCL_CLASS(TThread, TObject)
 public:
  explicit TThread(bool createSuspended = false);
  ~TThread() override;

  void Start();
  // Waits for the body to end (at most the given time); true when it has.
  bool WaitFor(DWORD milliseconds = 30000);
  DWORD ThreadID() const { return threadId_; }
  HANDLE Handle() const { return handle_.get(); }
  bool Finished() const { return finished_ != 0; }
  // The message of the exception that ended the body ("" when none did).
  const std::string& FatalMessage() const { return fatalMessage_; }
  // How long freeing the object waits for the body to end (30 s unless set).
  void SetEndWait(DWORD milliseconds) { endWait_ = milliseconds; }

  // Free waits for the body before any destructor runs. A body that does not end within the
  // wait is never freed under: the object is kept whole, for good (a deliberate leak, told
  // to the application's exception handler as EThread), and the thread runs on in it.
  void BeforeDestruction() override;
  bool HeldAfterFree() const override { return held_; }
  // A thread object deleted (not freed) while its body runs has lost its descendants' parts
  // already; its memory at least is kept, so the body never writes to a block the heap has
  // given to someone else.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 protected:
  virtual void Execute() = 0;

 private:
  static DWORD WINAPI ThreadProc(void* self);
  // Waits for the body; false (and reported) when it still runs.
  bool EndedInTime();
  // The thread's claim to write its results; false once its owner has let go of it.
  bool ClaimEnd();

  enum : LONG { kRunning, kEnding, kLeft };
  zel::ZHandle handle_;
  DWORD threadId_ = 0;
  volatile LONG finished_ = 0;
  volatile LONG state_ = kRunning;
  bool started_ = false;
  bool held_ = false;
  std::string fatalMessage_;
  DWORD endWait_ = 30000;
};

// Called inside the catch block that ends a thread body by an exception. The crash
// reporter may redirect its entry to report the exception.
void ThreadBodyException(TThread* thread);

}  // namespace vcl

// The library's thread class: Execute runs on a thread of its own; an exception that ends
// the body is caught at the thread's boundary and kept as the thread's fatal exception.
#pragma once
#include <windows.h>

#include <string>

#include "SysUtils.h"

namespace vcl {

class TThread : public TObject {
  VCL_CLASS(TThread, TObject)
 public:
  explicit TThread(bool createSuspended = false);
  ~TThread() override;

  void Start();
  // Waits for the body to end (at most the given time); true when it has.
  bool WaitFor(DWORD milliseconds = 30000);
  DWORD ThreadID() const { return threadId_; }
  HANDLE Handle() const { return handle_; }
  bool Finished() const { return finished_ != 0; }
  // The message of the exception that ended the body ("" when none did).
  const std::string& FatalMessage() const { return fatalMessage_; }

 protected:
  virtual void Execute() = 0;

 private:
  static DWORD WINAPI ThreadProc(void* self);
  HANDLE handle_ = nullptr;
  DWORD threadId_ = 0;
  volatile LONG finished_ = 0;
  bool started_ = false;
  std::string fatalMessage_;
};

// Called inside the catch block that ends a thread body by an exception. The crash
// reporter may redirect its entry to report the exception.
void ThreadBodyException(TThread* thread);

}  // namespace vcl

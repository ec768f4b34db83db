#include "Threads.h"

namespace vcl {

TThread::TThread(bool createSuspended) {
  handle_ = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &threadId_);
  if (!handle_) throw EOSError("N\xE3o foi poss\xEDvel criar a thread");
  if (!createSuspended) Start();
}

TThread::~TThread() {
  if (handle_) {
    if (!started_) {
      // Never run: let it pass its body at once.
      finished_ = 1;
      ResumeThread(handle_);
    }
    WaitForSingleObject(handle_, 30000);
    CloseHandle(handle_);
  }
}

void TThread::Start() {
  if (started_ || !handle_) return;
  started_ = true;
  ResumeThread(handle_);
}

bool TThread::WaitFor(DWORD milliseconds) {
  return handle_ && WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

__attribute__((noipa)) void ThreadBodyException(TThread* thread) {
  (void)thread;
  const Exception* e = ExceptObject();
  std::string text = e ? e->ClassName() + ": " + e->Message() : std::string("exception in thread");
  OutputDebugStringA(text.c_str());
}

DWORD WINAPI TThread::ThreadProc(void* self) {
  auto* thread = static_cast<TThread*>(self);
  if (!thread->finished_) {
    try {
      thread->Execute();
    } catch (const std::exception& e) {
      thread->fatalMessage_ = e.what();
      try {
        ThreadBodyException(thread);
      } catch (...) {
      }
    } catch (...) {
      thread->fatalMessage_ = "exception";
      try {
        ThreadBodyException(thread);
      } catch (...) {
      }
    }
  }
  InterlockedExchange(&thread->finished_, 1);
  return 0;
}

}  // namespace vcl

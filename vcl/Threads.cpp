#include "Threads.h"

namespace vcl {

namespace {

// Thread objects deleted while their bodies ran: each is noted by its destructor and taken
// out by the operator delete that follows on the same thread, which then keeps the block.
// No allocation: this runs in destructors.
constexpr int kLeftSlots = 64;
void* volatile g_left[kLeftSlots];

bool NoteLeft(void* object) {
  for (void* volatile& slot : g_left)
    if (InterlockedCompareExchangePointer(const_cast<void**>(&slot), object, nullptr) == nullptr) return true;
  return false;
}

bool TakeLeft(void* block, std::size_t size) {
  auto* begin = static_cast<char*>(block);
  for (void* volatile& slot : g_left) {
    auto* at = static_cast<char*>(slot);
    if (at >= begin && at < begin + size &&
        InterlockedCompareExchangePointer(const_cast<void**>(&slot), nullptr, at) == at)
      return true;
  }
  return false;
}

void ReportStillRunning(TThread* thread, DWORD threadId, DWORD waited) {
  try {
    throw EThread("A thread " + IntToStr(threadId) + " n\xE3o terminou em " + IntToStr(waited) +
                  " ms; o objeto fica na mem\xF3ria");
  } catch (...) {
    try {
      HandleApplicationException(thread);
    } catch (...) {
    }
  }
}

}  // namespace

TThread::TThread(bool createSuspended) {
  handle_.reset(CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &threadId_));
  if (!handle_) throw EOSError("N\xE3o foi poss\xEDvel criar a thread");
  if (!createSuspended) Start();
}

bool TThread::EndedInTime() {
  if (!handle_) return true;
  if (!started_) {
    // Never run: let it pass its body at once.
    finished_ = 1;
    started_ = true;
    ResumeThread(handle_.get());
  }
  if (WaitForSingleObject(handle_.get(), endWait_) == WAIT_OBJECT_0) return true;
  ReportStillRunning(this, threadId_, endWait_);
  return false;
}

void TThread::BeforeDestruction() {
  TObject::BeforeDestruction();
  if (!EndedInTime()) held_ = true;
}

TThread::~TThread() {
  if (held_ || EndedInTime()) return;
  // Deleted while the body runs: from now on the thread writes nothing of its own here, and
  // the memory stays (see operator delete).
  if (InterlockedCompareExchange(&state_, kLeft, kRunning) == kRunning) {
    // Every slot is taken only while 64 other deletions stand at this very step: wait for
    // one to free, or for the body to end (the block is then freed as any).
    while (!NoteLeft(this))
      if (WaitForSingleObject(handle_.get(), 1) == WAIT_OBJECT_0) return;
    return;
  }
  // The body has ended and its thread is telling how (the crash reporter may show it): that
  // ends, and it writes to this object, so it is waited for.
  while (WaitForSingleObject(handle_.get(), endWait_) == WAIT_TIMEOUT) {
  }
}

void* TThread::operator new(std::size_t size) {
  return ::operator new(size);
}

void TThread::operator delete(void* p, std::size_t size) noexcept {
  if (!p || TakeLeft(p, size)) return;
  ::operator delete(p);
}

void TThread::Start() {
  if (started_ || !handle_) return;
  started_ = true;
  ResumeThread(handle_.get());
}

bool TThread::WaitFor(DWORD milliseconds) {
  return handle_ && WaitForSingleObject(handle_.get(), milliseconds) == WAIT_OBJECT_0;
}

bool TThread::ClaimEnd() {
  return InterlockedCompareExchange(&state_, kEnding, kRunning) != kLeft;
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
      if (thread->ClaimEnd()) {
        thread->fatalMessage_ = e.what();
        try {
          ThreadBodyException(thread);
        } catch (...) {
        }
      }
    } catch (...) {
      if (thread->ClaimEnd()) {
        thread->fatalMessage_ = "exception";
        try {
          ThreadBodyException(thread);
        } catch (...) {
        }
      }
    }
  }
  // An object its owner let go of is no longer ours to write (beyond this flag, in memory
  // that is kept).
  if (thread->ClaimEnd()) InterlockedExchange(&thread->finished_, 1);
  return 0;
}

}  // namespace vcl

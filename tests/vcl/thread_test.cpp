// The thread class's end: freeing a thread object waits for its body to end, and one whose
// body runs past the wait is not freed under it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "Threads.h"

using namespace vcl;

namespace {

std::atomic<void*> g_watched{nullptr};
std::atomic<bool> g_watchedFreed{false};

}  // namespace

// The compiler sees malloc's blocks go to operator delete and takes it for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The program's blocks come from the C heap here, so that every block given back passes
// the operator delete below, which notes the thread object's.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p && p == g_watched.load()) g_watchedFreed = true;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

constexpr uint32_t kAlive = 0xA11FE5;
constexpr DWORD kLimit = 10000;  // for what must happen: a body ending, a thread starting

HANDLE g_started, g_release, g_ended;
std::atomic<bool> g_destroyed{false};
std::atomic<bool> g_sawDead{false};

// Writes its members until released; notes when it finds them destroyed.
class Runner : public TThread {
  VCL_CLASS(Runner, TThread)
 public:
  Runner() : TThread(true) {}
  ~Runner() override {
    g_destroyed = true;
    alive_ = 0;
  }

 protected:
  void Execute() override {
    SetEvent(g_started);
    do {
      if (alive_ != kAlive) g_sawDead = true;
      beats_ = beats_ + 1;
    } while (WaitForSingleObject(g_release, 1) == WAIT_TIMEOUT);
    if (alive_ != kAlive) g_sawDead = true;
    SetEvent(g_ended);
  }

 private:
  volatile uint32_t alive_ = kAlive;
  volatile long beats_ = 0;
};

struct EndCase {
  const char* name;
  bool viaFree;        // Free(), else delete
  bool endsInTime;     // the body is released before the object is freed
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ThreadEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    g_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_watched = nullptr;
    g_watchedFreed = false;
    g_destroyed = false;
    g_sawDead = false;
    SetApplicationExceptionHandler([this](TObject*) {
      const Exception* e = ExceptObject();
      reported_ = e ? e->ClassName() + ": " + e->Message() : "?";
    });
  }
  void TearDown() override {
    SetEvent(g_release);
    WaitForSingleObject(g_ended, kLimit);
    SetApplicationExceptionHandler(nullptr);
    CloseHandle(g_started);
    CloseHandle(g_release);
    CloseHandle(g_ended);
  }
  std::string reported_;
};

TEST_P(ThreadEnd, ObjectLivesWhileItsBodyRuns) {
  const EndCase& c = GetParam();
  Runner* t = Create<Runner>();
  g_watched = dynamic_cast<void*>(t);
  t->SetEndWait(50);
  t->Start();
  ASSERT_EQ(WaitForSingleObject(g_started, kLimit), WAIT_OBJECT_0);
  if (c.endsInTime) SetEvent(g_release);
  if (c.viaFree) t->Free();
  else delete t;

  if (c.endsInTime) {
    // Ended within the wait: freed as any object, nothing reported.
    EXPECT_TRUE(g_watchedFreed);
    EXPECT_TRUE(g_destroyed);
    EXPECT_EQ(reported_, "");
    return;
  }
  // Still running: its memory stays where the body writes, and the owner hears of it.
  EXPECT_FALSE(g_watchedFreed);
  EXPECT_NE(reported_.find("EThread"), std::string::npos) << reported_;
  SetEvent(g_release);
  ASSERT_EQ(WaitForSingleObject(g_ended, kLimit), WAIT_OBJECT_0);
  EXPECT_FALSE(g_watchedFreed);
  if (c.viaFree) {
    // Free keeps the whole object: the body never meets a destroyed member.
    EXPECT_FALSE(g_destroyed);
    EXPECT_FALSE(g_sawDead);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, ThreadEnd,
                         ::testing::Values(EndCase{"FreeInTime", true, true},
                                           EndCase{"FreeStillRunning", true, false},
                                           EndCase{"DeleteInTime", false, true},
                                           EndCase{"DeleteStillRunning", false, false}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

}  // namespace

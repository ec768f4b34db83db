// ZEL_TEST_NEEDS_MAP: the build writes a linker map text beside this program, so that
// its own functions are named in stack lines.
//
// Thread sections of a whole-process report: titles with their marks, the traces that
// replace "will be calculated soon", and the register probe of a thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "zelStackTrace.h"
#include "zelThreadSections.h"
#include "zelTrace.h"

using namespace zel;

namespace {

HANDLE g_release = nullptr;
HANDLE g_parked = nullptr;  // released by the thread as it starts to wait

extern "C" __attribute__((noinline)) DWORD SectionParked(int d) {
  // Tells the test and waits in one step: once told, the thread is parked in its wait.
  DWORD r = SignalObjectAndWait(g_parked, g_release, 60000, FALSE);
  asm volatile("" ::: "memory");
  return r + DWORD(d);
}
DWORD WINAPI SectionThread(LPVOID) { return SectionParked(1) + 1; }

class ThreadSections : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StackTraceStartup();
    InstallStackTextRoutines();
  }
  static void TearDownTestSuite() { StackTraceShutdown(); }
  void SetUp() override {
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_parked = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    thread_ = CreateThread(nullptr, 0, SectionThread, nullptr, 0, &id_);
    ASSERT_EQ(WaitForSingleObject(g_parked, 10000), WAIT_OBJECT_0) << "the thread did not park";
  }
  void TearDown() override {
    SetEvent(g_release);
    WaitForSingleObject(thread_, 60000);
    CloseHandle(thread_);
    CloseHandle(g_release);
    CloseHandle(g_parked);
  }
  std::string Section(const std::string& report, const std::string& title) {
    size_t p = report.find("\r\n\r\n" + title);
    if (p == std::string::npos) return std::string();
    size_t e = report.find("\r\n\r\n", p + 4);
    return report.substr(p + 4, e == std::string::npos ? std::string::npos : e - p - 4);
  }
  HANDLE thread_ = nullptr;
  DWORD id_ = 0;
};

TEST_F(ThreadSections, TitlesCarrySuspensionAndPriority) {
  ASSERT_NE(SuspendThread(thread_), DWORD(-1));
  ASSERT_TRUE(SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL));
  const std::string report = TraceProcessReport();
  ResumeThread(thread_);
  char title[64];
  snprintf(title, sizeof title, "thread $%lx: <suspended> <priority:1>\r\n", id_);
  const std::string section = Section(report, title);  // the section name carries its own ":"
  ASSERT_FALSE(section.empty()) << report;
  EXPECT_NE(section.find("SectionParked"), std::string::npos) << section;
  EXPECT_EQ(report.find("will be calculated soon"), std::string::npos) << report;
}

TEST_F(ThreadSections, NormalPriorityShowsNoMarks) {
  const std::string report = TraceProcessReport();
  char title[64];
  snprintf(title, sizeof title, "thread $%lx:\r\n", id_);
  EXPECT_NE(report.find(title), std::string::npos) << report;
  // The main thread is the first section, and its stack is the calling one.
  snprintf(title, sizeof title, "\r\n\r\nthread $%lx:", GetCurrentThreadId());
  EXPECT_EQ(report.find(title), report.find("\r\n\r\n")) << report;
  EXPECT_NE(Section(report, title + 4).find("NormalPriorityShowsNoMarks"), std::string::npos) << report;
}

// The traces made while a map of the readable pages is shared read the parked stack as
// those that make their own map: nested holders, and another thread meanwhile.
TEST_F(ThreadSections, TracesSharingAMapReadAsAlone) {
  StackRange range;
  ASSERT_TRUE(ThreadStackRange(id_, &range));
  TTraceRequest r;
  r.startValid = true;
  r.noStartItem = true;
  r.stackBottom = range.stackPointer;
  r.stackTop = range.stackEnd;
  r.framePointer = range.framePointer;
  const std::string alone = TraceThreadStack(r);
  ASSERT_NE(alone.find("SectionParked"), std::string::npos) << alone;
  {
    const ThreadTracesMapShare outer;
    EXPECT_EQ(TraceThreadStack(r), alone);
    {
      const ThreadTracesMapShare inner;
      EXPECT_EQ(TraceThreadStack(r), alone);
    }
    EXPECT_EQ(TraceThreadStack(r), alone) << "after the inner holder";
    std::string other;
    std::thread t([&] {
      const ThreadTracesMapShare its;
      other = TraceThreadStack(r);
    });
    t.join();
    EXPECT_EQ(other, alone) << "another thread";
  }
  EXPECT_EQ(TraceThreadStack(r), alone) << "after the share";
}

TEST_F(ThreadSections, RegisterProbe) {
  StackRange own, other;
  ASSERT_TRUE(ThreadStackRange(GetCurrentThreadId(), &own));
  EXPECT_FALSE(own.suspended);
  EXPECT_LT(own.stackPointer, own.stackEnd);
  EXPECT_GE(reinterpret_cast<uintptr_t>(&own), own.stackPointer);
  ASSERT_TRUE(ThreadStackRange(id_, &other));
  EXPECT_FALSE(other.suspended);
  EXPECT_EQ(other.priority, 0);
  SuspendThread(thread_);
  EXPECT_TRUE(IsThreadSuspended(id_, thread_));
  ResumeThread(thread_);
  EXPECT_FALSE(IsThreadSuspended(GetCurrentThreadId(), GetCurrentThread()));
  EXPECT_FALSE(ThreadStackRange(0xFFFFFFF0u, &other)) << "no such thread";
}

}  // namespace

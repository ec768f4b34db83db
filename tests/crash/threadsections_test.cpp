// ZEL_TEST_NEEDS_MAP: the build writes a linker map text beside this program, so that
// its own functions are named in stack lines.
//
// Thread sections of a whole-process report: titles with their marks, the traces that
// replace "will be calculated soon", the header lines that name the full debug maps of the
// modules the traces went through, and the register probe of a thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "packedMapWriter.h"
#include "testSupport.h"
#include "zelExceptObj.h"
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

// The header lines of a report as (name, value) pairs, each name without its padding; every
// line must have its ": " at the same column.
std::vector<std::pair<std::string, std::string>> HeaderLines(const std::string& report) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string header = report.substr(0, report.find("\r\n\r\n"));
  size_t column = std::string::npos;
  for (size_t p = 0; p <= header.size();) {
    size_t e = header.find("\r\n", p);
    if (e == std::string::npos) e = header.size();
    const std::string line = header.substr(p, e - p);
    const size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    if (colon == std::string::npos) break;
    if (column == std::string::npos) column = colon;
    EXPECT_EQ(colon, column) << "laid out unlike the others: " << line;
    const size_t nameEnd = line.find_last_not_of(' ', colon - 1);
    lines.emplace_back(line.substr(0, nameEnd + 1), line.substr(colon + 2));
    p = e + 2;
  }
  return lines;
}

// A module that ships a reduced debug map (the full one stays with its maker) names, in the
// header of a report whose stack goes through it, the full map that decodes the report:
// one line named after the module with ".zel", the full map's identity as value. Modules
// whose debug information is complete give no such line.
TEST_F(ThreadSections, HeaderNamesTheFullMapOfAModuleWithAReducedOne) {
  struct Case {
    const char* module;  // a copy of a test module; none: this program (linker map beside it)
    uint32_t flags;      // of the embedded map: 1 reduced
    bool fullBeside;     // the full map file lies beside the module
    bool line;           // the header names the full map
  } cases[] = {
      {"reducedalone", 1, false, true},
      {"reducedwithfull", 1, true, false},
      {"fullembedded", 0, false, false},
      {nullptr, 0, false, false},
  };
  testsupport::TempFolder dir;
  std::vector<HMODULE> loaded;
  PlainMap plain;
  plain.segments = {{0, 0x10000, "calib.cpp", 1}};
  plain.publics = {{"CalibFixture", 0}};
  const std::string full = PackedMapData(PlainBody(plain), 3, 0, 0x600DF00D, 0x00000017);
  const std::string identity = FullMapIdentity(full, 0x600DF00D, 0x00000017);
  PlainMap reduced = plain;
  reduced.reduced = true;
  for (const Case& c : cases) {
    uintptr_t address = reinterpret_cast<uintptr_t>(&SectionParked);
    std::string name = "none";
    if (c.module) {
      name = std::string(c.module) + ".dll";
      const std::string path = dir.path() + name;
      ASSERT_TRUE(CopyFileA((testsupport::ProgramFolder() + "zelcalib.bpl").c_str(), path.c_str(), FALSE));
      ASSERT_TRUE(EmbedDebugMap(path, PackedMapData(PlainBody(c.flags ? reduced : plain), 3, c.flags), identity));
      if (c.fullBeside) {
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.path() + c.module + ".zel", full));
      }
      HMODULE h = LoadLibraryA(path.c_str());
      ASSERT_NE(h, nullptr) << name;
      loaded.push_back(h);
      address = reinterpret_cast<uintptr_t>(GetProcAddress(h, "CalibFixture"));
      ASSERT_NE(address, 0u) << name;
    }
    // This thread failed at the address: its stack goes through the module there.
    ZRef<IZEException> e = NewException(0, ZelExceptionInfo("failed"), address, true, 0, 0, 0, nullptr,
                                        GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
    e->SetListThreads(false);
    const std::string report = e->GetBugReport(true);
    ASSERT_TRUE(e->ReportComplete()) << name;
    std::vector<std::pair<std::string, std::string>> fullMaps;
    bool crc = false;
    for (const auto& l : HeaderLines(report)) {
      crc = crc || l.first == "callstack crc";
      if (l.first.size() > 4 && l.first.compare(l.first.size() - 4, 4, ".zel") == 0) fullMaps.push_back(l);
    }
    EXPECT_TRUE(crc) << report;
    if (c.line) {
      ASSERT_EQ(fullMaps.size(), 1u) << report;
      EXPECT_EQ(fullMaps[0].first, name + ".zel");
      EXPECT_EQ(fullMaps[0].second, identity);
      EXPECT_EQ(report.find(fullMaps[0].first), report.rfind(fullMaps[0].first)) << "named once: " << report;
    } else {
      EXPECT_TRUE(fullMaps.empty()) << name << ": " << report;
    }
    // The stack line at the address is the module's, with the names of its map.
    EXPECT_NE(report.find(c.module ? name : std::string("SectionParked")), std::string::npos) << report;
  }
  for (HMODULE h : loaded) FreeLibrary(h);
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

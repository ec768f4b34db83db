// The reporter's unit start-up, which runs inside the module's entry point: it clears the
// previous run's report folder, and its internal-error boxes wait until the loading thread
// has left the entry point.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zelSettings.h"
#include "zelThreads.h"
#include "zelTrace.h"
#include "testSupport.h"
#include "zelUnits.h"

using namespace zel;

namespace {

std::vector<std::string> g_boxes;
void RecordBox(const std::string& text) {
  g_boxes.push_back(text);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The loader lock, held by the calling thread as a module's entry point holds it.
class LoaderLock {
 public:
  LoaderLock() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    lock_ = reinterpret_cast<LockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    unlock_ = reinterpret_cast<UnlockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    if (lock_ && unlock_) held_ = lock_(0, nullptr, &cookie_) >= 0;
  }
  ~LoaderLock() { Release(); }
  bool held() const { return held_; }
  void Release() {
    if (held_) unlock_(0, cookie_);
    held_ = false;
  }

 private:
  typedef LONG(NTAPI* LockFn)(ULONG, ULONG*, ULONG_PTR*);
  typedef LONG(NTAPI* UnlockFn)(ULONG, ULONG_PTR);
  LockFn lock_ = nullptr;
  UnlockFn unlock_ = nullptr;
  ULONG_PTR cookie_ = 0;
  bool held_ = false;
};

TEST(ReporterStartup, ClearsThePreviousReportFolderAndShowsItsBoxesOnceTheEntryPointHasReturned) {
  SetInternalErrorBox(RecordBox);
  const std::string dir = TempReportFolder();
  ASSERT_FALSE(dir.empty());
  const std::string left = dir + "left.txt";
  FILE* fp = fopen(left.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);

  {
    LoaderLock entryPoint;
    ASSERT_TRUE(entryPoint.held());
    StartupUnits();
    ShowInternalError("noted at start-up");  // as start-up's own checks report
    // The previous run's folder went with start-up; under the loader lock the box waits.
    EXPECT_FALSE(Exists(left));
    EXPECT_FALSE(Exists(dir.substr(0, dir.size() - 1)));
    EXPECT_TRUE(g_boxes.empty());
  }
  // Out of the entry point: the thread's next messages show it, without any report.
  EXPECT_TRUE(testsupport::WaitUntil([] { return !g_boxes.empty(); }, 10000));
  EXPECT_EQ(g_boxes, std::vector<std::string>{"noted at start-up"});

  // What this run puts into the folder stays through its reports.
  ASSERT_EQ(TempReportFolder(), dir);  // made anew
  fp = fopen(left.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  const std::string report = TraceProcessReport();
  EXPECT_FALSE(report.empty());
  EXPECT_TRUE(Exists(left));
  // Once only: a report does not show the box again.
  EXPECT_EQ(g_boxes.size(), 1u);
  // After start-up an internal error shows at once.
  ShowInternalError("after start-up");
  EXPECT_EQ(g_boxes, (std::vector<std::string>{"noted at start-up", "after start-up"}));
  DeleteFileA(left.c_str());
  RemoveDirectoryA(dir.c_str());

  ShutdownUnits();
  SetInternalErrorBox(nullptr);
  g_boxes.clear();
}

}  // namespace

// Thread-name block, thread and module lists, path and registry routines.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "testSupport.h"
#include "zelScoped.h"
#include "zelThreads.h"
#include "zelTrace.h"

using namespace zel;

namespace {

std::string Hex(DWORD id) {
  char buf[16];
  snprintf(buf, sizeof buf, "$%lx", id);
  return buf;
}

// A thread that waits for an event; ends when the fixture sets it.
struct ParkedThread {
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, [](LPVOID e) WINAPI -> DWORD { return WaitForSingleObject(e, INFINITE); },
                               stop, 0, &id);
  void End() {
    SetEvent(stop);
    WaitForSingleObject(handle, INFINITE);
  }
  ~ParkedThread() {
    End();
    CloseHandle(handle);
    CloseHandle(stop);
  }
};

class ThreadNames : public ::testing::Test {
 protected:
  void SetUp() override { OpenOrCreateThreadNameBlock(); }
  void TearDown() override { CloseThreadNameBlock(); }
  static int RecordCount() {
    int n = 0;
    for (ThreadInfoRecord* r = ThreadNameBlock()->head; r; r = r->next) ++n;
    return n;
  }
};

TEST(ThreadNamesDormant, WithoutTheBlockNamingDoesNothing) {
  ASSERT_EQ(ThreadNameBlock(), nullptr);
  NameThread(GetCurrentThreadId(), "worker");
  EXPECT_EQ(GetThreadName(GetCurrentThreadId(), false), "thread " + Hex(GetCurrentThreadId()));
}

TEST_F(ThreadNames, BlockHasItsExactNameAndIsShared) {
  std::string name = "zelExceptThreadNameBuf$" + Hex(GetCurrentProcessId()).substr(1);
  EXPECT_EQ(ThreadNameBlockName(), name);
  HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  ASSERT_NE(map, nullptr);
  CloseHandle(map);
  // A second module of the process opens the same block: the use count goes up.
  EXPECT_EQ(ThreadNameBlock()->useCount, 1);
}

TEST_F(ThreadNames, NameAndUnnameLeaveNoRecord) {
  ParkedThread t;
  NameThread(t.id, "worker");
  EXPECT_EQ(GetThreadName(t.id, false), "worker (" + Hex(t.id) + ")");
  EXPECT_EQ(RecordCount(), 1);
  NameThread(t.id, "");
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(GetThreadName(t.id, false), "thread " + Hex(t.id));
}

TEST_F(ThreadNames, InternalNamesAreLeftOutUnlessShown) {
  ParkedThread t;
  const struct { const char* name; std::string hidden, shown; } cases[] = {
      {"-", "", "thread " + Hex(t.id)},
      {"AntiFreezeThread", "", "AntiFreezeThread (" + Hex(t.id) + ")"},
      {"HandleExceptionThread", "", "HandleExceptionThread (" + Hex(t.id) + ")"},
      {"main thread", "main thread (" + Hex(t.id) + ")", "main thread (" + Hex(t.id) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NameThread(t.id, c.name);
    EXPECT_EQ(GetThreadName(t.id, false), c.hidden);
    EXPECT_EQ(GetThreadName(t.id, true), c.shown);
  }
  NameThread(t.id, "");
}

TEST_F(ThreadNames, DescriptionCreationDataAndCreatorAreKept) {
  ParkedThread t;
  SetThreadInfo(t.id, t.handle, "", "pool worker", 0x1234, 77);
  uintptr_t data = 0;
  DWORD creator = 0;
  EXPECT_EQ(GetThreadName(t.id, false, &data, &creator), "thread " + Hex(t.id) + " (pool worker)");
  EXPECT_EQ(data, 0x1234u);
  EXPECT_EQ(creator, 77u);
  // Naming later keeps what the first call gave.
  NameThread(t.id, "named");
  EXPECT_EQ(GetThreadName(t.id, false, &data, &creator), "named (" + Hex(t.id) + ")");
  EXPECT_EQ(data, 0x1234u);
  EXPECT_EQ(creator, 77u);
  NameThread(t.id, "");
  EXPECT_EQ(RecordCount(), 0);
}

// A creation stack block belongs to its record: naming the thread later carries it on, a
// new one replaces it, removing the record frees it; values that are no block are kept
// as they are and never freed.
TEST_F(ThreadNames, ACreationStackGoesWithItsRecord) {
  ParkedThread t;
  const uint8_t first[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const uint8_t second[] = {42};
  const uintptr_t a = MakeCreationStack(first, sizeof first);
  ASSERT_NE(a, 0u);
  SetThreadInfo(t.id, t.handle, "", "", a, 77);
  EXPECT_EQ(ThreadCreationStack(t.id), std::vector<uint8_t>(first, first + sizeof first));
  NameThread(t.id, "named");
  EXPECT_EQ(ThreadCreationStack(t.id), std::vector<uint8_t>(first, first + sizeof first)) << "carried on";
  const uintptr_t b = MakeCreationStack(second, sizeof second);
  SetThreadInfo(t.id, t.handle, "", "", b, 77);
  EXPECT_EQ(ThreadCreationStack(t.id), std::vector<uint8_t>(second, second + sizeof second)) << "replaced";
  NameThread(t.id, "");
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_TRUE(ThreadCreationStack(t.id).empty());
  // A plain value (an older module's) is no block: read as none, left alone.
  SetThreadInfo(t.id, t.handle, "", "", 0x1234, 77);
  EXPECT_TRUE(ThreadCreationStack(t.id).empty());
  NameThread(t.id, "");
  EXPECT_EQ(MakeCreationStack(first, 0), 0u);
}

TEST_F(ThreadNames, ShortRecordOfAnOlderModuleIsReadForItsNameOnly) {
  ParkedThread t;
  // 12-byte record (id, name, next) as an older module writes it.
  auto* r = static_cast<ThreadInfoRecord*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, kThreadRecordShort));
  char* name = static_cast<char*>(LocalAlloc(LMEM_FIXED, 4));
  strcpy(name, "old");
  r->threadId = t.id;
  r->name = name;
  r->next = ThreadNameBlock()->head;
  ThreadNameBlock()->head = r;
  uintptr_t data = 99;
  DWORD creator = 99;
  EXPECT_EQ(GetThreadName(t.id, false, &data, &creator), "old (" + Hex(t.id) + ")");
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(creator, 0u);
  NameThread(t.id, "");
  EXPECT_EQ(RecordCount(), 0);
}

TEST_F(ThreadNames, EachUpdateRemovesOneRecordOfAnEndedThread) {
  ParkedThread a, b, live;
  NameThread(a.id, "a");
  NameThread(b.id, "b");
  a.End();
  b.End();
  EXPECT_EQ(RecordCount(), 2);
  NameThread(live.id, "live");  // adds one, removes one ended
  EXPECT_EQ(RecordCount(), 2);
  NameThread(live.id, "live2");  // replaces, removes the other ended
  EXPECT_EQ(RecordCount(), 1);
  NameThread(live.id, "");
  EXPECT_EQ(RecordCount(), 0);
}

// The ended thread is found wherever it stands in a long list: behind more live threads
// than one wait can ask about at a time, and the first of two ended ones in list order goes
// first.
TEST_F(ThreadNames, AnEndedThreadBehindManyLiveOnesIsRemoved) {
  ParkedThread first, second;
  NameThread(first.id, "first");  // records go in at the head: these two stay at the end
  NameThread(second.id, "second");
  std::vector<std::unique_ptr<ParkedThread>> live;
  for (int i = 0; i < 70; ++i) {
    live.emplace_back(new ParkedThread);
    NameThread(live.back()->id, "live");
  }
  first.End();
  second.End();
  EXPECT_EQ(RecordCount(), 72);
  NameThread(live[0]->id, "renamed");
  EXPECT_EQ(RecordCount(), 71);
  EXPECT_EQ(GetThreadName(first.id, true), "first (" + Hex(first.id) + ")") << "listed after the other";
  EXPECT_EQ(GetThreadName(second.id, true), "thread " + Hex(second.id));
  NameThread(live[1]->id, "renamed");
  EXPECT_EQ(RecordCount(), 70);
  for (auto& t : live) NameThread(t->id, "");
  EXPECT_EQ(RecordCount(), 0);
}

TEST(ThreadLists, SystemInformationAndToolhelpAgree) {
  ParkedThread t1, t2;
  std::vector<DWORD> nt = ThreadIdsFromSystemInformation();
  std::vector<DWORD> th = ThreadIdsFromToolhelp();
  ASSERT_FALSE(nt.empty());
  std::vector<DWORD> a = nt, b = th;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  EXPECT_NE(std::find(nt.begin(), nt.end(), t1.id), nt.end());
  EXPECT_NE(std::find(nt.begin(), nt.end(), GetCurrentThreadId()), nt.end());
  EXPECT_EQ(GetProcessThreadIds(), nt);
}

TEST(ThreadLists, OpenThreadById) {
  ParkedThread t;
  HANDLE h = OpenThreadById(t.id, THREAD_QUERY_INFORMATION);
  ASSERT_NE(h, nullptr);
  CloseHandle(h);
  EXPECT_EQ(OpenThreadById(0xFFFFFFF0u, THREAD_QUERY_INFORMATION), nullptr);
}

TEST(ModuleList, HoldsTheExecutableAndSystemModulesOnce) {
  std::vector<LoadedModule> mods = LoadedModules();
  auto has = [&](const char* n) {
    return std::count_if(mods.begin(), mods.end(),
                         [&](const LoadedModule& m) { return _stricmp(m.fileName.c_str(), n) == 0; });
  };
  EXPECT_EQ(has("kernel32.dll"), 1);
  EXPECT_EQ(has("ntdll.dll"), 1);
  EXPECT_EQ(has(ExtractFileName(ExeFileName()).c_str()), 1);
  for (const auto& m : mods) EXPECT_EQ(m.fileName.find('\\'), std::string::npos);
}

TEST(Paths, Routines) {
  const struct { const char* path; const char* name; const char* dir; const char* drive; const char* noExt; } cases[] = {
      {"C:\\dir\\app.exe", "app.exe", "C:\\dir\\", "C:\\", "C:\\dir\\app"},
      {"C:app.exe", "app.exe", "C:\\", "C:\\", "C:app"},
      {"\\\\server\\share\\d\\f.txt", "f.txt", "\\\\server\\share\\d\\", "\\\\server\\share\\", "\\\\server\\share\\d\\f"},
      {"\\\\server\\share", "share", "\\\\server\\", "\\\\server\\share\\", "\\\\server\\share"},
      {"plain", "plain", "", "", "plain"},
      {"dir.x\\noext", "noext", "dir.x\\", "", "dir.x\\noext"},
      {"a.b.c", "a.b.c", "", "", "a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFilePath(c.path), c.dir);
    EXPECT_EQ(ExtractFileDrive(c.path), c.drive);
    EXPECT_EQ(ChangeFileExtEmpty(c.path), c.noExt);
  }
  std::string exeDir = ExtractFilePath(ExeFileName());
  EXPECT_EQ(ExpandPathFromExe("x.txt"), exeDir + "x.txt");
  EXPECT_EQ(ExpandPathFromExe("D:\\abs.txt"), "D:\\abs.txt");
}

TEST(Paths, FileExistsAndWholeFileReads) {
  testsupport::TempFolder tmp;
  const std::string file = tmp.path() + "data.bin", empty = tmp.path() + "empty.bin", missing = tmp.path() + "none.bin";
  // More than one read's block, every byte value.
  std::string bytes((3u << 20) + 5, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  ASSERT_TRUE(testsupport::WriteFileBytes(file, bytes));
  ASSERT_TRUE(testsupport::WriteFileBytes(empty, ""));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(tmp.path())) << "a folder is no file";
  EXPECT_FALSE(FileExists(missing));
  {
    // Held by a writer that may delete it and lets others read (a mail program, a linker).
    const ZHandle writer(CreateFileA(file.c_str(), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    std::string got = "before";
    EXPECT_TRUE(ReadWholeFile(file, &got));
    EXPECT_TRUE(got == bytes);
  }
  std::string got = "before";
  EXPECT_TRUE(ReadWholeFile(empty, &got));
  EXPECT_EQ(got, "");
  got = "before";
  EXPECT_FALSE(ReadWholeFile(missing, &got));
  EXPECT_EQ(got, "") << "nothing is left of what the string held";
  got = "before";
  EXPECT_FALSE(ReadWholeFile(tmp.path(), &got));
  EXPECT_EQ(got, "");
}

TEST(TempFolder, NamedAfterTheExecutableAndCleared) {
  std::string dir = TempReportFolder();
  ASSERT_FALSE(dir.empty());
  std::string expect = ChangeFileExtEmpty(ExtractFileName(ExeFileName())) + ".zelExcept\\";
  EXPECT_EQ(dir.substr(dir.size() - expect.size()), expect);
  std::string f = dir + "report.txt";
  FILE* fp = fopen(f.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  ClearTempReportFolder();
  EXPECT_EQ(GetFileAttributesA(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Registry, WriteReadDelete) {
  const char key[] = "Software\\zeltest";
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, "Name", "value 1"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, "Name"), "value 1");
  EXPECT_TRUE(RegDeleteValueText(HKEY_CURRENT_USER, key, "Name"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, "Name"), "");
  EXPECT_FALSE(RegDeleteValueText(HKEY_CURRENT_USER, key, "Name"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\zeltest-missing", "x"), "");
  RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

TEST(Clock, UtcSecondsSince1601) {
  // 2020-01-01 is 13,222,310,400 s after 1601-01-01.
  EXPECT_GT(UtcSeconds(), 13222310400LL);
  EXPECT_LT(UtcSeconds(), 13222310400LL + 100LL * 365 * 86400);
  EXPECT_FALSE(ComputerName().empty());
}

}  // namespace

// Runs f on a thread of its own; false when it has not ended within the limit.
template <class F>
bool OnOtherThread(F f, DWORD limitMs = 10000) {
  HANDLE h = CreateThread(nullptr, 0, [](LPVOID p) WINAPI -> DWORD {
    (*static_cast<F*>(p))();
    return 0;
  }, &f, 0, nullptr);
  const bool ended = WaitForSingleObject(h, limitMs) == WAIT_OBJECT_0;
  if (!ended) TerminateThread(h, 1);
  CloseHandle(h);
  return ended;
}

// A thread that ends while it holds the record list's mutex, after leaving the list as
// `leave` says: the next owner gets it abandoned, keeps the records that read back whole
// and releases it, so that naming and tracing go on everywhere.
TEST_F(ThreadNames, AbandonedListMutexIsOwnedCheckedAndReleased) {
  enum Leave { kIntact, kBadHead, kBadName, kLoop, kBadSecond };
  const struct {
    Leave leave;
    int kept;  // records of the list after the repair
  } kCases[] = {{kIntact, 1}, {kBadHead, 0}, {kBadName, 0}, {kLoop, 1}, {kBadSecond, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.leave);
    ParkedThread named, late;
    NameThread(named.id, "named");
    ThreadNameBuffer* block = ThreadNameBlock();
    ThreadInfoRecord* first = block->head;
    static char notARecord[64];
    void* guard = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_TRUE(OnOtherThread([&] {
      ASSERT_EQ(WaitForSingleObject(block->mutexB, 1000), WAIT_OBJECT_0);
      switch (c.leave) {
        case kIntact:
          break;
        case kBadHead:  // a new head that was never filled in
          block->head = static_cast<ThreadInfoRecord*>(guard);
          break;
        case kBadName:
          first->name = static_cast<char*>(guard);
          break;
        case kLoop:
          first->next = first;
          break;
        case kBadSecond:  // the first record fine, its link to static data, not a heap block
          first->next = reinterpret_cast<ThreadInfoRecord*>(notARecord);
          break;
      }
    }));  // ends holding the mutex
    // On this thread, which lives on: a mutex it kept would block every other thread.
    const std::string name = GetThreadName(named.id, false);
    EXPECT_EQ(RecordCount(), c.kept);
    EXPECT_EQ(name, c.kept ? "named (" + Hex(named.id) + ")" : "thread " + Hex(named.id));
    // Released: another thread names, and a trace shows the name.
    ASSERT_TRUE(OnOtherThread([&] { NameThread(late.id, "late"); }));
    EXPECT_EQ(GetThreadName(late.id, false), "late (" + Hex(late.id) + ")");
    std::string report;
    ASSERT_TRUE(OnOtherThread([&] { report = TraceProcessReport(); }, 60000));
    EXPECT_NE(report.find("late (" + Hex(late.id) + ")"), std::string::npos) << report;
    NameThread(late.id, "");
    if (c.kept) NameThread(named.id, "");
    EXPECT_EQ(RecordCount(), 0);
    VirtualFree(guard, 0, MEM_RELEASE);
  }
}

// The exported whole-process trace, called through the module as a host calls it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Calls the exported trace and checks what it leaves in a mapping made by the caller, how the size
// argument cuts the text, which mapping name is tried first and when the clipboard is used
// instead. The fixture loads the module once and shares it among the tests through static members.
// Mappings are filled with 0xCC before a call, so that bytes the trace wrote can be told from
// untouched ones. Blocks and parked threads end with their scope, so the scope decides what a
// trace can find.
typedef int(__stdcall* TraceFn)(int);

class TraceExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA("vtxmod.dll");
    ASSERT_NE(module_, nullptr) << "vtxmod.dll not found beside the test program";
    trace_ = reinterpret_cast<TraceFn>(reinterpret_cast<void*>(GetProcAddress(module_, "zelTraceProcess")));
    ASSERT_NE(trace_, nullptr);
  }
  static void TearDownTestSuite() {
    // The handle is still null when loading failed.
    if (module_) FreeLibrary(module_);
  }

  // A caller-created block of `size` bytes, filled with 0xCC.
  struct Block {
    HANDLE map = nullptr;
    unsigned char* view = nullptr;
    size_t size = 0;
    Block(const char* name, size_t bytes) : size(bytes) {
      map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes), name);
      if (map) view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
      // Only the requested bytes are filled, although the view covers whole pages.
      if (view) memset(view, 0xCC, bytes);
    }
    // With the view and the handle gone the name disappears too, so the next Block of that name
    // starts with a new mapping.
    ~Block() {
      if (view) UnmapViewOfFile(view);
      if (map) CloseHandle(map);
    }
    // Reads up to the first zero byte, so a trace must have written one before this is called.
    std::string Text() const { return std::string(reinterpret_cast<const char*>(view)); }
  };

  // The memory belongs to the clipboard, so the text is copied while it is locked. Empty when the
  // clipboard cannot be opened or holds no text.
  static std::string ClipboardText() {
    std::string s;
    if (!OpenClipboard(nullptr)) return s;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
      if (const char* p = static_cast<const char*>(GlobalLock(h))) {
        s = p;
        GlobalUnlock(h);
      }
    }
    CloseClipboard();
    return s;
  }
  // Replaces whatever the clipboard held, so that a report found there later must have come after
  // this call.
  static void SetClipboardMarker(const char* marker) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, strlen(marker) + 1);
    memcpy(GlobalLock(m), marker, strlen(marker) + 1);
    GlobalUnlock(m);
    // The clipboard owns the block once this succeeds, so it is not freed here.
    SetClipboardData(CF_TEXT, m);
    CloseClipboard();
  }

  static HMODULE module_;
  static TraceFn trace_;
};

HMODULE TraceExport::module_ = nullptr;
TraceFn TraceExport::trace_ = nullptr;

const char kLocal[] = "zelTraceProcessMap";

TEST_F(TraceExport, WritesTheWholeReportWithItsZeroByte) {
  // Only the local name exists: the second open finds it.
  Block b(kLocal, 1 << 20);
  ASSERT_NE(b.view, nullptr);
  EXPECT_EQ(trace_(int(b.size)), 0);
  std::string text = b.Text();
  ASSERT_FALSE(text.empty());
  EXPECT_LT(text.size(), b.size);
  EXPECT_EQ(b.view[text.size()], 0);
  EXPECT_EQ(b.view[text.size() + 1], 0xCC) << "only the text and one zero byte are written";
  EXPECT_NE(text.find("The application seems to be frozen."), std::string::npos);
  // A frozen application has no exception object, so the report has no class line.
  EXPECT_EQ(text.find("exception class"), std::string::npos);
}

TEST_F(TraceExport, SizeRuleCutsTheTextAndKeepsTheRestOfTheBlock) {
  Block full(kLocal, 1 << 20);
  struct Case { int size; size_t expectLen; };
  const Case cases[] = {
      {64, 63},  // cut to size - 1, zero at 63, byte 64 untouched
      {1, 0},    // a size of 1 writes one zero byte
      {2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Bytes from the case before would spoil the checks: after size 64, byte 1 holds text, but
    // size 1 expects it to be 0xCC.
    memset(full.view, 0xCC, full.size);
    ASSERT_EQ(trace_(c.size), 0);
    EXPECT_EQ(full.view[c.expectLen], 0);
    EXPECT_EQ(full.view[c.expectLen + 1], 0xCC);
    for (size_t i = 0; i < c.expectLen; ++i) EXPECT_NE(full.view[i], 0xCC);
  }
  // The cut text is the start of the report: its first header line.
  memset(full.view, 0xCC, full.size);
  ASSERT_EQ(trace_(64), 0);
  EXPECT_EQ(full.Text().substr(0, 9), "date/time");
}

// Threads that wait until the object ends; each adds a section to the report.
struct ParkedThreads {
  // A manual-reset event, so that a single SetEvent releases all the threads.
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> handles;
  std::vector<DWORD> ids;
  explicit ParkedThreads(int count) {
    for (int i = 0; i < count; ++i) {
      DWORD id = 0;
      handles.push_back(CreateThread(
          nullptr, 0, [](LPVOID e) WINAPI -> DWORD { return WaitForSingleObject(e, INFINITE); }, stop, 0, &id));
      ids.push_back(id);
    }
  }
  ~ParkedThreads() {
    SetEvent(stop);
    // The wait takes at most 64 handles, which limits the count a test may ask for. The event is
    // closed only after every thread has stopped waiting on it.
    WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, INFINITE);
    for (HANDLE h : handles) CloseHandle(h);
    CloseHandle(stop);
  }
};

TEST_F(TraceExport, ClaimedSizeBeyondTheMappingNeverWritesPastTheView) {
  ParkedThreads parked(16);  // a report longer than one page
  Block small(kLocal, 256);
  ASSERT_NE(small.view, nullptr);
  MEMORY_BASIC_INFORMATION mbi;
  // A mapping of 256 bytes still occupies a whole page. RegionSize gives the real extent of the
  // view, 4096 bytes with pages of that size, and the fill below covers all of it.
  ASSERT_EQ(VirtualQuery(small.view, &mbi, sizeof mbi), sizeof mbi);
  memset(small.view, 0xCC, mbi.RegionSize);
  EXPECT_EQ(trace_(64 << 20), 0);  // no fault
  // The report is longer than the view: it is cut to the view's size less its zero byte.
  const char* view = reinterpret_cast<const char*>(small.view);
  std::string text(view, strnlen(view, mbi.RegionSize));
  // With a region of 4096 bytes the text has 4095 characters and the zero is at index 4095.
  EXPECT_EQ(text.size(), mbi.RegionSize - 1);
  EXPECT_EQ(small.view[mbi.RegionSize - 1], 0);
  EXPECT_EQ(text.substr(0, 9), "date/time");
}

TEST_F(TraceExport, SizeBelowOnePutsTheReportOnTheClipboardAndLeavesTheBlockAlone) {
  for (int size : {0, -1, -1000}) {
    SCOPED_TRACE(size);
    Block b(kLocal, 4096);
    // Set again in each round, so that the report of the round before cannot satisfy the check.
    SetClipboardMarker("marker");
    ASSERT_EQ(trace_(size), 0);
    EXPECT_EQ(b.view[0], 0xCC);
    std::string clip = ClipboardText();
    EXPECT_NE(clip.find("The application seems to be frozen."), std::string::npos) << clip;
  }
}

TEST_F(TraceExport, NoBlockOfEitherNameWritesNothingAndReturnsZero) {
  // Blocks of the earlier tests ended with their scopes. A zero result does not show that anything
  // was written, so the other tests look at the memory or the clipboard.
  EXPECT_EQ(trace_(4096), 0);
}

TEST_F(TraceExport, GlobalNameIsOpenedFirst) {
  Block global("Global\\zelTraceProcessMap", 4096);
  // Creating a mapping in the global namespace can need a privilege that the account lacks.
  if (!global.view) GTEST_SKIP() << "no global namespace here";
  Block local(kLocal, 4096);
  ASSERT_EQ(trace_(4096), 0);
  EXPECT_NE(global.view[0], 0xCC);
  EXPECT_EQ(local.view[0], 0xCC);
}

TEST_F(TraceExport, DormantModuleListsEveryThreadMainThreadFirst) {
  std::string text;
  std::vector<DWORD> ids;
  {
    ParkedThreads parked(3);
    // Copied because the threads and their object are gone when the titles are counted.
    ids = parked.ids;
    Block b(kLocal, 1 << 20);
    ASSERT_EQ(trace_(int(b.size)), 0);
    text = b.Text();
  }

  char mainTitle[64];
  snprintf(mainTitle, sizeof mainTitle, "\r\n\r\nthread $%lx:", GetCurrentThreadId());
  size_t firstSection = text.find("\r\n\r\n");
  ASSERT_NE(firstSection, std::string::npos);
  // The title is searched together with the empty line before it, so equal positions mean that the
  // first section is the main thread's.
  EXPECT_EQ(text.find(mainTitle), firstSection) << text;
  // One section per thread: each title once.
  auto count = [&](const std::string& title) {
    int n = 0;
    for (size_t at = text.find(title); at != std::string::npos; at = text.find(title, at + 1)) ++n;
    return n;
  };
  // Skips the four characters of the two line ends and counts the bare title.
  EXPECT_EQ(count(mainTitle + 4), 1);
  for (DWORD id : ids) {
    char title[32];
    snprintf(title, sizeof title, "thread $%lx:", id);
    // The colon ends the id, so "$1a:" is not found inside "$1a2c:".
    EXPECT_EQ(count(title), 1) << title;
  }
}

}  // namespace

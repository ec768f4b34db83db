// The bug report file on real files: duplicate counting by the call-stack crcs, the size
// limit, damaged files and a file that another handle holds open for a moment.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <string>

#include "testSupport.h"
#include "zelBugFile.h"
#include "zelSettings.h"

namespace {

using zel::SettingValue;

// Settings with a few values set by the test over the built-in defaults.
class TestSettings : public zel::TIZESettings {
 public:
  TestSettings() : zel::TIZESettings(GetModuleHandleA(nullptr), false) {}
  void Set(const std::string& name, int number) {
    SettingValue v;
    const zel::SettingItem* def = zel::FindDefaultSetting(name);
    v.kind = def ? def->kind : uint8_t(zel::kSettingInt);
    v.flag = number != 0;
    v.number = number;
    values_[name] = v;
  }
  bool FindSettingValue(const std::string& name, bool useDefaults, SettingValue* value) override {
    auto it = values_.find(name);
    if (it != values_.end()) {
      *value = it->second;
      return true;
    }
    return zel::TIZESettings::FindSettingValue(name, useDefaults, value);
  }

 private:
  std::map<std::string, SettingValue> values_;
};

std::string Report(const std::string& crc, const std::string& exceptionClass = "EConvertError",
                   const std::string& version = "1.0.0.0", const std::string& body = "line") {
  std::string r = "date/time         : 2026-12-12, 10:00:00, 000ms\r\n"
                  "executable        : host.exe\r\n"
                  "current module    : vtxmod.dll\r\n"
                  "version           : " + version + "\r\n"
                  "callstack crc     : " + crc + "\r\n";
  if (!exceptionClass.empty()) r += "exception class   : " + exceptionClass + "\r\n";
  return r + "\r\nmain thread ($1):\r\n" + body;
}

int Reports(const std::string& file) {
  int n = file.compare(0, 9, "date/time") == 0 ? 1 : 0;
  for (size_t at = file.find("\r\ndate/time"); at != std::string::npos; at = file.find("\r\ndate/time", at + 1)) ++n;
  return n;
}

const char kCrcA[] = "$11111111, $22222222, $33333333";
const char kCrcA2[] = "$11111111, $22222222, $44444444";
const char kCrcB[] = "$99999999, $22222222, $33333333";

class BugFileTest : public ::testing::Test {
 protected:
  bool Save(const std::string& report) { return zel::SaveBugReportFile(file_, report, nullptr, settings_.get(), true); }
  std::string File() { return testsupport::ReadFileBytes(file_); }
  testsupport::TempFolder temp_;
  std::string file_ = temp_.path() + "sub\\bugreport.txt";
  zel::ZRef<TestSettings> settings_ = new TestSettings();
};

TEST_F(BugFileTest, RepeatsAreCountedByTheirCrcsAndTheSettingsOfTheirKind) {
  struct Case {
    const char* name;
    std::string first, second;
    int reports;
    const char* count;  // "count" of the newest report ("" for none)
  };
  const Case cases[] = {
      {"same crash", Report(kCrcA), Report(kCrcA), 1, "2"},
      {"first crc decides exceptions", Report(kCrcA), Report(kCrcA2), 1, "2"},
      {"other first crc", Report(kCrcA), Report(kCrcB), 2, ""},
      {"other version", Report(kCrcA), Report(kCrcA, "EConvertError", "2.0.0.0"), 2, ""},
      {"freezes compare all three crcs", Report(kCrcA, ""), Report(kCrcA2, ""), 2, ""},
      {"same freeze", Report(kCrcA, ""), Report(kCrcA, ""), 1, "2"},
      {"not calculated yet", Report("will be calculated soon"), Report("will be calculated soon"), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(file_.c_str());
    ASSERT_TRUE(Save(c.first));
    ASSERT_TRUE(Save(c.second));
    const std::string file = File();
    EXPECT_EQ(c.reports, Reports(file)) << file;
    EXPECT_EQ(c.count, zel::HeaderValue(file.substr(file.rfind("date/time")), "count"));
  }
  // A third time counts on.
  DeleteFileA(file_.c_str());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Save(Report(kCrcA)));
  EXPECT_EQ("3", zel::HeaderValue(File(), "count"));
  EXPECT_EQ(1, Reports(File()));
}

TEST_F(BugFileTest, TheLimitKeepsAboutThreeQuartersAndSizeZeroNeverTrims) {
  settings_->Set("NoDupExcepts", 0);
  settings_->Set("BugRepFileSize", 4000);
  const std::string body(400, 'x');
  const size_t one = Report(kCrcA, "EConvertError", "1.0.0.0", body).size() + 4;
  size_t last = 0;
  int trims = 0;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(Save(Report(kCrcA, "EConvertError", "1.0.0.0", body)));
    const size_t size = File().size();
    EXPECT_LE(size, 4000u + one);
    if (size < last) {
      // Trimmed: less than three quarters of the limit stayed before the new report.
      ++trims;
      EXPECT_LT(size, 3000u + one);
      EXPECT_GT(size, 3000u - one);
      EXPECT_EQ(0u, File().find("date/time")) << "the file starts with a whole report";
    }
    last = size;
  }
  EXPECT_GE(trims, 3);
  // A report above three quarters of the limit leaves no older one behind.
  ASSERT_TRUE(Save(Report(kCrcB, "EConvertError", "1.0.0.0", std::string(3500, 'y'))));
  EXPECT_EQ(1, Reports(File()));

  settings_->Set("BugRepFileSize", 0);
  DeleteFileA(file_.c_str());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Save(Report(kCrcA, "EConvertError", "1.0.0.0", body)));
  EXPECT_EQ(30, Reports(File()));
}

TEST_F(BugFileTest, DamagedFilesAndBadCountsKeepTheirEarlierReports) {
  ASSERT_TRUE(zel::ForceFolders(temp_.path() + "sub\\"));
  // Text that is no report, then a report cut short.
  const std::string damaged = "some notes\r\n" + Report(kCrcB).substr(0, 60);
  ASSERT_TRUE(testsupport::WriteFileBytes(file_, damaged));
  ASSERT_TRUE(Save(Report(kCrcA)));
  std::string file = File();
  EXPECT_EQ(0u, file.find(damaged));
  EXPECT_EQ(kCrcA, zel::HeaderValue(file.substr(file.rfind("date/time")), "callstack crc"));
  // An older report whose count is no number counts as one.
  std::string bad = zel::InsertHeaderLine(Report(kCrcA), "count", "callstack crc", "many");
  ASSERT_TRUE(testsupport::WriteFileBytes(file_, bad + "\r\n\r\n"));
  ASSERT_TRUE(Save(Report(kCrcA)));
  file = File();
  EXPECT_EQ(1, Reports(file));
  EXPECT_EQ("2", zel::HeaderValue(file, "count"));
}

// Another handle on the bug file: opened with no sharing, told to the test once it holds the
// file, kept open until a while after the test starts its save, and let go.
struct FileHolder {
  std::string name;
  std::atomic<int> opened{0};  // 1 holds the file, -1 could not open it
  std::atomic<bool> saving{false};
  std::atomic<bool> released{false};
};

DWORD WINAPI HoldFile(void* p) {
  auto* holder = static_cast<FileHolder*>(p);
  HANDLE h = CreateFileA(holder->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  holder->opened = h != INVALID_HANDLE_VALUE ? 1 : -1;
  if (h == INVALID_HANDLE_VALUE) return 0;
  testsupport::WaitUntil([&] { return holder->saving.load(); }, 10000);
  // The time the file stays open after the save began, which the save must wait out.
  Sleep(400);
  holder->released = true;
  CloseHandle(h);
  return 0;
}

TEST_F(BugFileTest, ASaveWaitsForAFileThatIsOpenElsewhere) {
  ASSERT_TRUE(zel::ForceFolders(temp_.path() + "sub\\"));
  FileHolder holder;
  holder.name = file_;
  HANDLE thread = CreateThread(nullptr, 0, HoldFile, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // However the test ends, the holder lets go and ends before its record does.
  struct Join {
    FileHolder& holder;
    HANDLE thread;
    ~Join() {
      holder.saving = true;
      WaitForSingleObject(thread, 5000);
      CloseHandle(thread);
    }
  } join{holder, thread};
  ASSERT_TRUE(testsupport::WaitUntil([&] { return holder.opened != 0; }));
  ASSERT_EQ(holder.opened, 1) << "the other handle could not open the file";
  // The file is really held: no one else may open it now.
  HANDLE probe = CreateFileA(file_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD error = GetLastError();
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  ASSERT_EQ(probe, INVALID_HANDLE_VALUE);
  ASSERT_EQ(error, DWORD(ERROR_SHARING_VIOLATION));
  holder.saving = true;
  ASSERT_TRUE(Save(Report(kCrcA)));
  EXPECT_TRUE(holder.released) << "the save did not wait for the other handle";
  EXPECT_EQ(1, Reports(File()));
}

TEST(BugFileText, HeaderLinesAreReadAndInsertedInTheHeaderBlockOnly) {
  const std::string r = Report(kCrcA);
  EXPECT_EQ("host.exe", zel::HeaderValue(r, "executable"));
  EXPECT_EQ("", zel::HeaderValue(r, "main thread ($1)"));
  EXPECT_EQ("", zel::HeaderValue(r, "exec"));
  const std::string with = zel::InsertHeaderLine(r, "count", "callstack crc", "2");
  EXPECT_NE(std::string::npos, with.find("callstack crc     : " + std::string(kCrcA) + "\r\ncount             : 2\r\n"));
}

}  // namespace

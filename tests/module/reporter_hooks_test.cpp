// The reporter fed by the class library: the current exception of the thread, its class
// with the parent chain from the library's class metadata, and the exception filters and
// report lines that follow from them.
#include <windows.h>

#include <gtest/gtest.h>

#include "SysUtils.h"
#include "reporterHooks.h"
#include "testSupport.h"
#include "zelExceptObj.h"
#include "zelReportText.h"
#include "zelThreads.h"

using namespace zel;

namespace {

class ReporterHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThreadId(GetCurrentThreadId());
    module::InstallReporterHooks();
  }
  void TearDown() override { module::RemoveReporterHooks(); }
};

// The value of a header line of a laid-out report ("?" when the line is missing).
std::string HeaderValue(const std::string& report, const std::string& name) {
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find("\r\n", at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    if (line.empty()) break;  // the header ends at the first empty line
    const size_t colon = line.find(": ");
    if (line.compare(0, name.size(), name) == 0 && colon != std::string::npos &&
        line.find_first_not_of(' ', name.size()) == colon)
      return line.substr(colon + 2);
    at = end + 2;
  }
  return "?";
}

// A report object made inside the handler of a library exception, as the worker makes it:
// no object given, so the thread's current exception is taken.
template <class E>
ZRef<IZEException> CaughtAndReported(E raised, const ZRef<IZESettings>& settings) {
  try {
    vcl::Raise(raised);
  } catch (const vcl::Exception&) {
    return NewException(0, nullptr, 0, true, 0, 0, 0, nullptr, settings, 0, 0, 0, nullptr, false);
  }
  return ZRef<IZEException>();
}

TEST_F(ReporterHooks, FiltersAndLinesFollowTheLibraryClasses) {
  HMODULE m = LoadLibraryA((testsupport::ProgramFolder() + "zelfix_passive.dll").c_str());
  ASSERT_NE(m, nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    ASSERT_TRUE(s->SetF1Classes("EAbort"));
    ASSERT_TRUE(s->SetF2Classes("EExternal"));
    s->SetF1ShowCfg(4);
    s->SetF2ShowCfg(2);
    s->SetGnShowCfg(1);
    struct Case {
      const char* name;
      ZRef<IZEException> e;
      const char* className;
      const char* message;
      int show;
      bool external;
    } cases[] = {
        {"abort", CaughtAndReported(vcl::EAbort("cancelled"), s), "EAbort", "cancelled", 4, false},
        {"access violation", CaughtAndReported(vcl::EAccessViolation("bad read"), s), "EAccessViolation", "bad read",
         2, true},
        {"zero divide", CaughtAndReported(vcl::EZeroDivide("  by zero  "), s), "EZeroDivide", "by zero", 1, false},
        {"blank message", CaughtAndReported(vcl::EConvertError(" \t "), s), "EConvertError", "Unknown", 1, false},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(c.e) << c.name;
      EXPECT_EQ(c.e->ExceptClass(), c.className) << c.name;
      EXPECT_EQ(c.e->ExceptMessage(), c.message) << c.name;
      EXPECT_EQ(c.e->ShowSetting(), c.show) << c.name;
      EXPECT_NE(c.e->ExceptAddr(), 0u) << c.name;
      EXPECT_EQ(IsClassByName(c.e->ExceptObject().get(), "EExternal"), c.external) << c.name;
      // The header names the class and the message; the object outlives the handler.
      const std::string text = c.e->GetBugReport(true);
      EXPECT_EQ(HeaderValue(text, "exception class"), c.className) << c.name;
      EXPECT_EQ(HeaderValue(text, "exception message"), c.message) << c.name;
    }
    s->Reload();
  }
  FreeLibrary(m);
}

TEST_F(ReporterHooks, NoCurrentExceptionOutsideAHandler) {
  ZRef<IZEException> e =
      NewException(0, nullptr, 0, true, 0, 0, 0, nullptr, GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0,
                   nullptr, false);
  EXPECT_EQ(e->ExceptObject(), nullptr);
  EXPECT_EQ(e->ExceptClass(), "Unknown");
  EXPECT_EQ(e->ExceptMessage(), "Unknown");
  // Its message equals its class: no message line.
  const std::string text = e->GetBugReport(true);
  EXPECT_EQ(HeaderValue(text, "exception class"), "Unknown");
  EXPECT_EQ(HeaderValue(text, "exception message"), "?");
}

}  // namespace

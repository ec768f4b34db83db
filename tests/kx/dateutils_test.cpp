// Date, time and number texts on pinned day-first and month-first settings and a pinned
// clock; day numbers against oleaut32.
#include <gtest/gtest.h>
#include <windows.h>

#include "kxDateUtils.h"
#include "testSupport.h"

using namespace kx;
using vcl::TFormatSettings;

namespace {

// Both separators and both designators are set here although English() supplies values too,
// because the case tables spell them out and must not depend on what English() holds.
TFormatSettings DayFirst() {
  TFormatSettings fs = TFormatSettings::English();
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  return fs;
}

TFormatSettings MonthFirst() {
  TFormatSettings fs = DayFirst();
  fs.ShortDateFormat = "m/d/yy";
  return fs;
}

class KxDates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noon on 14 July 2026. A text without a year takes 2026 from here, and the half day would
    // show up as a fraction if the time of day got into a parsed date.
    vcl::SetClock([] { return vcl::EncodeDate(2026, 7, 14) + 0.5; });
  }
  // Takes the pinned clock out again, so that it does not reach the tests of other fixtures in the
  // same run.
  void TearDown() override { vcl::SetClock(nullptr); }
  static TDateTime D(int y, int m, int d) { return vcl::EncodeDate(y, m, d); }
};

// y, m and d are read only when ok is true; the zeros in the failing rows are filler.
struct DateCase {
  const char* text;
  bool ok;
  int y, m, d;
};

TEST_F(KxDates, DatesUnderDayFirstAndMonthFirstSettings) {
  // Two-digit years fall into 1950 to 2049: 49 gives 2049 and 50 gives 1950, while a three-digit
  // year such as 999 is taken as it stands. "25/decem/2000" ends after "dec", so its year is never
  // read and 2026 comes from the clock.
  const DateCase dayFirst[] = {
      {"25/12/99", true, 1999, 12, 25},   {"25/12/49", true, 2049, 12, 25},
      {"25/12/50", true, 1950, 12, 25},   {"1/1/0", true, 2000, 1, 1},
      {"25/12", true, 2026, 12, 25},      {"31/02/2000", false, 0, 0, 0},
      {"29/02/2000", true, 2000, 2, 29},  {"29/02/1900", false, 0, 0, 0},
      {"25/dec/2000", true, 2000, 12, 25}, {"25/DEC/2000", true, 2000, 12, 25},
      {"12345/1/1", false, 0, 0, 0},      {"  7 / 3 / 2024  ", true, 2024, 3, 7},
      {"1/1/999", true, 999, 1, 1},       {"1/1/10000", true, 1000, 1, 1},  // a fifth digit is left over
      {"0/1/2000", false, 0, 0, 0},       {"", false, 0, 0, 0},
      {"/", false, 0, 0, 0},              {"25/decem/2000", true, 2026, 12, 25},  // the month name ends the date
  };
  vcl::FormatSettingsScope pin(DayFirst());
  for (const auto& c : dayFirst) {
    // No row expects -1, so a call that answers true without writing the date is caught.
    TDateTime d = -1;
    EXPECT_EQ(kxIsDateText(c.text, d), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(d, D(c.y, c.m, c.d)) << c.text; }
  }
  TDateTime d;
  // The last argument is the first year of the hundred-year window. With 1920, 30 gives 1930, but
  // 10 would give 1910, which lies before the window, and so becomes 2010.
  ASSERT_TRUE(kxIsDateTextEpoch("1/1/30", d, 1920));
  EXPECT_EQ(d, D(1930, 1, 1));
  ASSERT_TRUE(kxIsDateTextEpoch("1/1/10", d, 1920));
  EXPECT_EQ(d, D(2010, 1, 1));

  vcl::FormatSettingsScope pin2(MonthFirst());
  // The order of the format is binding: "25/12/99" fails because 25 is no month, and it is not
  // tried again as day first.
  const DateCase monthFirst[] = {
      {"12/25/99", true, 1999, 12, 25}, {"2/3", true, 2026, 2, 3},
      {"25/12/99", false, 0, 0, 0},     {"dec/25/2000", true, 2000, 12, 25},
  };
  for (const auto& c : monthFirst) {
    TDateTime v = -1;
    EXPECT_EQ(kxIsDateText(c.text, v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, D(c.y, c.m, c.d)) << c.text; }
  }
  TFormatSettings ymd = DayFirst();
  ymd.ShortDateFormat = "yyyy-mm-dd";
  ymd.DateSeparator = '-';
  vcl::FormatSettingsScope pin3(ymd);
  ASSERT_TRUE(kxIsDateText("2024-03-07", d));
  EXPECT_EQ(d, D(2024, 3, 7));
  // With two numbers under a year-first format, the missing part is still the year: 3-7 is 7
  // March, not a year and a month.
  ASSERT_TRUE(kxIsDateText("3-7", d));
  EXPECT_EQ(d, D(2026, 3, 7));
}

TEST_F(KxDates, ScanMovesPastTheDateAndItsBlanks) {
  vcl::FormatSettingsScope pin(DayFirst());
  int pos = 1;
  TDateTime d;
  ASSERT_TRUE(kxScanDate1950("25/12/99  10:30", pos, d));
  // Positions count from 1. The date fills 1 to 8 and the two blanks 9 and 10, so 11 is the first
  // digit of the time.
  EXPECT_EQ(pos, 11);
  EXPECT_TRUE(kxIsWholeDateText("25/12/99 "));
  EXPECT_FALSE(kxIsWholeDateText("25/12/99 x"));
  // kxIsDateText accepts this text as the year 1000; the whole-text check refuses it for the digit
  // left over.
  EXPECT_FALSE(kxIsWholeDateText("1/1/10000"));
  EXPECT_EQ(kxTextToDate("25/12/99 anything"), D(1999, 12, 25));
  EXPECT_EQ(kxTextToDate("nothing"), 0);
  EXPECT_DOUBLE_EQ(kxTextToDateTime("25/12/99 12:30 PM"), D(1999, 12, 25) + 0.5 + 30.0 / 1440);
  // Both parts are required and nothing may follow them. Failure is answered with 0, not with an
  // exception or with the date alone.
  EXPECT_EQ(kxTextToDateTime("25/12/99"), 0);
  EXPECT_EQ(kxTextToDateTime("25/12/99 10:30 x"), 0);
}

TEST_F(KxDates, TimesWithAndWithoutDesignators) {
  // With a designator the hour must be 1 to 12, so 13:00 PM and 0:15 AM fail; without one it runs
  // from 0 to 23. Minutes are required, and a colon must have digits after it.
  const struct {
    const char* text;
    bool ok;
    int h, m, s;
  } cases[] = {
      {"12:30 PM", true, 12, 30, 0}, {"12:30 AM", true, 0, 30, 0}, {"13:00 PM", false, 0, 0, 0},
      {"0:15 AM", false, 0, 0, 0},   {"23:59:59", true, 23, 59, 59}, {"24:00", false, 0, 0, 0},
      {"1:05 pm", true, 13, 5, 0},   {"10:30:", false, 0, 0, 0},     {"10", false, 0, 0, 0},
      {"7:08 a.m.", true, 7, 8, 0},  // an unknown word is no designator: the time ends there
  };
  vcl::FormatSettingsScope pin(DayFirst());
  for (const auto& c : cases) {
    int pos = 1;
    TDateTime t = -1;
    EXPECT_EQ(kxParseTimeText(c.text, pos, t), c.ok) << c.text;
    if (c.ok) { EXPECT_DOUBLE_EQ(t, vcl::EncodeTime(c.h, c.m, c.s, 0)) << c.text; }
  }
  EXPECT_EQ(kxTextToTime("7:08 a.m."), 0);  // not all of the text
  EXPECT_DOUBLE_EQ(kxTextToTime("06:00"), 0.25);
  TFormatSettings pt = DayFirst();
  // The bytes \xe3 and \xc3 are the small and capital form of one letter in Windows-1252, so the
  // last check below needs case folding beyond ASCII. The English PM is still understood beside
  // the local words.
  pt.TimeAMString = "manh\xe3";
  pt.TimePMString = "tarde";
  vcl::FormatSettingsScope pin2(pt);
  EXPECT_DOUBLE_EQ(kxTextToTime("3:00 TARDE"), 15.0 / 24);
  EXPECT_DOUBLE_EQ(kxTextToTime("3:00 PM"), 15.0 / 24);
  EXPECT_DOUBLE_EQ(kxTextToTime("3:00 MANH\xc3"), 3.0 / 24);
}

TEST_F(KxDates, FloatTextsOrderOfFormatAndEncoders) {
  vcl::FormatSettingsScope pin(vcl::TFormatSettings::Brazilian());
  for (const char* ok : {"", "1,5", " -2,25E3", "12"}) EXPECT_TRUE(kxIsFloatText(ok)) << ok;
  for (const char* bad : {"1.5.", "abc", "1,5x"}) EXPECT_FALSE(kxIsFloatText(bad)) << bad;
  // The 1 and 62 zeros are exactly 63 characters, so the junk lies wholly behind the cut. After a
  // shorter number it would fail, as "1,5x" does.
  EXPECT_TRUE(kxIsFloatText("1" + std::string(62, '0') + "junk"));  // cut to 63 characters

  EXPECT_EQ(kxDateOrderOfFormat("dd/mm/yyyy"), 1);
  EXPECT_EQ(kxDateOrderOfFormat("M/d/yy"), 0);
  EXPECT_EQ(kxDateOrderOfFormat("yyyy-MM-dd"), 2);
  // A format without any date letter falls back to 0, the month-first answer.
  EXPECT_EQ(kxDateOrderOfFormat("hh:nn"), 0);
  TDateTime t;
  EXPECT_TRUE(kxTryEncodeTime(23, 59, 59, 999, t));
  // The failing values here and below lie just outside their ranges: minute 60, millisecond 1000,
  // year 0 and month 13.
  EXPECT_FALSE(kxTryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(kxTryEncodeTime(0, 0, 0, 1000, t));
  TDateTime d;
  EXPECT_FALSE(kxTryEncodeDate(0, 1, 1, d));
  EXPECT_FALSE(kxTryEncodeDate(2000, 13, 1, d));
}

TEST_F(KxDates, RandomTextsAnswerWithoutRaising) {
  vcl::FormatSettingsScope pin(DayFirst());
  // Digits, separators, signs and letters of designators and month names, so that many texts get
  // some way into the parsers instead of failing at the first character.
  static const char chars[] = "0123456789/: APMapmjanDEC-,.e+\t";
  uint32_t seed = testsupport::TestSeed();
  for (int k = 0; k < 20000; ++k) {
    std::string s;
    seed = seed * 1103515245u + 12345u;
    size_t n = (seed >> 16) % 24;
    for (size_t i = 0; i < n; ++i) {
      // The low bits of this kind of generator repeat quickly, so the draws use bits 16 and up.
      // Unsigned arithmetic makes the overflow well defined.
      seed = seed * 1103515245u + 12345u;
      s += chars[(seed >> 16) % (sizeof chars - 1)];
    }
    TDateTime d;
    // Starts from -1 to 3, which includes places before the first character and behind the end of
    // a short text. The carets below run from -2 to 27 over texts of at most 23 characters.
    int pos = static_cast<int>(seed % 5) - 1;
    EXPECT_NO_THROW({
      kxIsDateText(s, d);
      kxIsWholeDateText(s);
      kxTextToDateTime(s);
      kxTextToTime(s);
      kxIsFloatText(s);
      kxScanDate(s, pos, d, 1950);
      kxParseTimeText(s, pos, d);
      kxCheckDateEditText(static_cast<int>(seed % 30) - 2, s, (seed & 1) != 0);
      kxTimePartAtCaret(static_cast<int>(seed % 30) - 2, s);
    }) << s;
  }
}

// Every day that oleaut32 takes from year 100 to 9999 has its day number.
TEST_F(KxDates, DayNumbersAgreeWithOleAutomation) {
  HMODULE ole = LoadLibraryA("oleaut32.dll");
  ASSERT_NE(ole, nullptr);
  using ToVariant = INT(WINAPI*)(SYSTEMTIME*, double*);
  auto toVariant = reinterpret_cast<ToVariant>(reinterpret_cast<void*>(GetProcAddress(ole, "SystemTimeToVariantTime")));
  ASSERT_NE(toVariant, nullptr);
  int checked = 0, wrong = 0;
  for (int y = 100; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      int days = vcl::DaysInAMonth(y, m);
      // Goes one day past the end of the month, so that 29 February 1900, for example, is also
      // tried and must be refused.
      for (int d = 1; d <= days + 1; ++d) {
        SYSTEMTIME st = {};
        st.wYear = static_cast<WORD>(y);
        st.wMonth = static_cast<WORD>(m);
        st.wDay = static_cast<WORD>(d);
        double oleDate = 0;
        bool oleOk = toVariant(&st, &oleDate) != 0;
        TDateTime ours = 0;
        bool ourOk = kxTryEncodeDate(y, m, d, ours);
        if (d > days) {
          EXPECT_FALSE(ourOk) << y << "-" << m << "-" << d;
          continue;
        }
        ASSERT_TRUE(ourOk) << y << "-" << m << "-" << d;
        if (!oleOk) continue;
        ++checked;
        // Each mismatch is counted but only the first four are reported, so a systematic error
        // does not flood the output.
        if (ours != oleDate && ++wrong < 5) ADD_FAILURE() << y << "-" << m << "-" << d << ": " << ours << " vs " << oleDate;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  FreeLibrary(ole);
  // Days that oleaut32 refuses are skipped above, so this keeps the test from passing on too few
  // comparisons. The range holds about 3.6 million days.
  EXPECT_GT(checked, 3000000);
}

TEST_F(KxDates, CaretPartsOfDateAndTimeTexts) {
  vcl::FormatSettingsScope pin(DayFirst());
  // The caret counts from 0 and stands between characters. In "1:2:3", caret 3 is behind the 2 and
  // still belongs to the minute, while caret 4 is before the 3 and belongs to the second. A caret
  // right behind a part belongs to that part, not to the separator.
  const struct {
    const char* text;
    int caret;
    bool timeOnly;
    int part;
  } cases[] = {
      {"25/12/1999", 0, false, kxPartDay},       {"25/12/1999", 2, false, kxPartDay},
      {"25/12/1999", 3, false, kxPartMonth},     {"25/12/1999", 6, false, kxPartYear},
      {"25/12/1999", 10, false, kxPartYear},     {"25/12", 4, false, kxPartMonth},
      {"25/12/99 10:30", 8, false, kxPartYear},  {"25/12/99 10:30", 9, false, kxPartHour},
      {"25/12/99 10:30", 12, false, kxPartMinute}, {"10:30:45 PM", 0, true, kxPartHour},
      {"10:30:45 PM", 4, true, kxPartMinute},    {"10:30:45 PM", 7, true, kxPartSecond},
      {"10:30:45 PM", 8, true, kxPartSecond},    {"10:30:45 PM", 9, true, kxPartAmPm},
      {"1:2:3", 4, true, kxPartSecond},          {"1:2:3", 5, true, kxPartSecond},
      {"1:2:3", 3, true, kxPartMinute},          {"10:30 AM", 5, true, kxPartMinute},
      {"10:30 AM", 6, true, kxPartAmPm},         {"10:30 AM", 8, true, kxPartAmPm},
      {"10:30", 5, true, kxPartMinute},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kxCheckDateEditText(c.caret, c.text, c.timeOnly), c.part) << c.text << " @" << c.caret;
  EXPECT_EQ(kxTimePartAtCaret(0, "10:30"), kxPartHour);
  // A negative caret counts as the start of the text.
  EXPECT_EQ(kxTimePartAtCaret(-3, "10:30"), kxPartHour);
  EXPECT_EQ(kxTimePartAtCaret(4, "1:2:3"), kxPartSecond);
  EXPECT_EQ(kxTimePartAtCaret(7, "10:30 PM"), kxPartAmPm);

  vcl::FormatSettingsScope pin2(MonthFirst());
  // The parts follow the order of the short date format, so the same caret 0 that meant the day
  // above now means the month.
  EXPECT_EQ(kxCheckDateEditText(0, "12/25/99", false), kxPartMonth);
  EXPECT_EQ(kxCheckDateEditText(4, "12/25/99", false), kxPartDay);
  EXPECT_EQ(kxCheckDateEditText(7, "12/25/99", false), kxPartYear);
}

}  // namespace

// Variant conversions and their errors; format settings, dates and number texts.
#include <gtest/gtest.h>

#include "DateTime.h"
#include "Variants.h"

using namespace vcl;

namespace {

// The fixture of all the tests here: Brazilian format settings and a clock that stands still, so
// texts such as "2,5" or "29/02/2024" don't depend on the machine or the day. The settings scope
// is a member, so it is in force before SetUp and until after TearDown.
struct Pinned : ::testing::Test {
  FormatSettingsScope pin{TFormatSettings::Brazilian()};
  void SetUp() override { SetClock([] { return EncodeDateTime(2024, 3, 15, 10, 20, 30, 0); }); }
  // Runs even when a test stops at a failed assertion, so the fixed time doesn't leak into later
  // tests.
  void TearDown() override { SetClock(nullptr); }
};

TEST_F(Pinned, ConversionsTable) {
  struct Case {
    Variant v;
    const char* asString;
    double asDouble;
    bool asBool;
  };
  // True counts as -1 in a number, not 1. An empty variant converts quietly to "", 0 and False,
  // whereas Null throws in the next test.
  const Case cases[] = {
      {Variant(42), "42", 42, true},
      {Variant(int64_t(5000000000LL)), "5000000000", 5e9, true},
      {Variant(2.5), "2,5", 2.5, true},
      {Variant(0.1), "0,1", 0.1, true},
      {Variant(1e20), "1E20", 1e20, true},
      {Variant(1.5e-7), "1,5E-7", 1.5e-7, true},
      {Variant(true), "True", -1, true},
      {Variant(false), "False", 0, false},
      {Variant("3,25"), "3,25", 3.25, true},
      {Variant::FromCurrency(12.3456), "12,3456", 12.3456, true},
      {Variant(), "", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.AsString(), c.asString) << VarTypeAsText(c.v.VarType());
    EXPECT_DOUBLE_EQ(c.v.AsDouble(), c.asDouble) << c.asString;
    EXPECT_EQ(c.v.AsBoolean(), c.asBool) << c.asString;
  }
  EXPECT_EQ(Variant::FromDate(EncodeDate(2024, 2, 29)).AsString(), "29/02/2024");
  // The time is in the text only when it isn't midnight: the date alone, just above, gives no
  // "00:00:00".
  EXPECT_EQ(Variant::FromDate(EncodeDateTime(2024, 2, 29, 8, 5, 1, 0)).AsString(), "29/02/2024 08:05:01");
  EXPECT_EQ(Variant("17").AsInteger(), 17);
  // The two ties belong together: truncation would give 2 and 3, half up 3 and 4; half to even
  // gives 2 and 4.
  EXPECT_EQ(Variant("2,5").AsInteger(), 2) << "rounding half to even";
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant("01/02/2024").AsDateTime(), EncodeDate(2024, 2, 1));
}

TEST_F(Pinned, ConversionErrorsNameTheTypesInPortuguese) {
  struct Case {
    // Held as a function so that the conversion runs inside the loop's try, not while the table is
    // built.
    std::function<void()> f;
    const char* message;
  };
  const Case cases[] = {
      {[] { Variant::Null().AsInteger(); },
       "N\xE3o foi poss\xEDvel converter variante do tipo (Null) para o tipo (Integer)"},
      {[] { Variant::Null().AsString(); },
       "N\xE3o foi poss\xEDvel converter variante do tipo (Null) para o tipo (String)"},
      {[] { Variant("abc").AsDouble(); },
       "N\xE3o foi poss\xEDvel converter variante do tipo (String) para o tipo (Double)"},
      {[] { Variant("abc").AsInteger(); },
       "N\xE3o foi poss\xEDvel converter variante do tipo (String) para o tipo (Integer)"},
      {[] { Variant("talvez").AsBoolean(); },
       "N\xE3o foi poss\xEDvel converter variante do tipo (String) para o tipo (Boolean)"},
      {[] { Variant("32/13/2024").AsDateTime(); },
       "N\xE3o foi poss\xEDvel converter variante do tipo (String) para o tipo (Date)"},
  };
  for (const Case& c : cases) {
    try {
      c.f();
      // Not FAIL, which would leave the test at the first conversion that doesn't throw and skip
      // the other cases.
      ADD_FAILURE() << c.message;
    } catch (const EVariantTypeCastError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_NE(e.Message().find("variante"), std::string::npos);
      EXPECT_TRUE(e.InheritsFrom("EVariantError"));
    }
  }
  try {
    // The cast comes before the shift, as shifting a 32-bit int by 40 is undefined. The value is a
    // valid number that is too large, hence the overflow class and not the type cast one.
    Variant(int64_t(1) << 40).AsInteger();
    FAIL();
  } catch (const EVariantOverflowError& e) {
    EXPECT_EQ(e.Message(), "Estouro ao converter variante do tipo (Int64) para o tipo (Integer)");
  }
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStrDef(Variant::Null(), "-"), "-");
}

TEST_F(Pinned, ComparisonAndArrays) {
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant(0));
  EXPECT_TRUE(Variant(2) == Variant(2.0));
  EXPECT_TRUE(Variant("2,5") == Variant(2.5));
  EXPECT_FALSE(Variant("a") == Variant("A"));
  EXPECT_TRUE(Variant() == Variant(""));
  // Null sorts below even a negative number.
  EXPECT_LT(Variant::Null().Compare(Variant(-5)), 0);
  // Two elements have the bounds 0 and 1, so a[2] below is the first index outside.
  Variant a = VarArrayOf({Variant(1), Variant("x")});
  EXPECT_EQ(a.ArrayHighBound(), 1);
  Variant b = a;
  b[0] = Variant(9);
  EXPECT_EQ(a[0].AsInteger(), 1) << "arrays copy on write";
  EXPECT_THROW(a[2], EVariantError);
  EXPECT_EQ(VarAsType(Variant("12"), varInteger).VarType(), varInteger);
}

TEST_F(Pinned, DatesFollowThePinnedSettings) {
  TDateTime d = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  struct Case {
    const char* format;
    const char* text;
  };
  // "mm" means minutes only straight after an hour and a colon: "h:mm" gives 2:07, but "hh.mm" and
  // "hhmm" give the month, 14.03 and 1403. The literal "ter\xE7" "a-feira" is split because the
  // "a" would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"dd/mm/yyyy hh:nn:ss", "05/03/2024 14:07:09"},
      {"d/m/yy", "5/3/24"},
      {"dddd, d 'de' mmmm", "ter\xE7" "a-feira, 5 de mar\xE7o"},
      {"ddd mmm", "ter mar"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"h:mm am/pm", "2:07 pm"},
      {"c", "05/03/2024 14:07:09"},
      {"yyyymmdd", "20240305"},
      {"hh.mm", "14.03"},
      {"hhmm", "1403"},
      {"h:m d/m/yy", "14:7 5/3/24"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, d), c.text) << c.format;
  EXPECT_EQ(DateToStr(d), "05/03/2024");
  EXPECT_EQ(TimeToStr(d), "14:07:09");
  EXPECT_EQ(StrToDate("5/3/2024"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate("5/3/24"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate("5/3/80"), EncodeDate(1980, 3, 5)) << "two-digit years by the century window of the clock";
  EXPECT_EQ(StrToDate("5/3"), EncodeDate(2024, 3, 5)) << "the year of the pinned clock";
  // The text carries no milliseconds, so the expected value has 0 and not the 45 of d.
  EXPECT_DOUBLE_EQ(StrToDateTime("05/03/2024 14:07:09"), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
  try {
    StrToDate("31/02/2024");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31/02/2024' n\xE3o \xE9 uma data v\xE1lida");
  }
  {
    // Month first now: "3/5/2024" is 5 March, where the outer settings would read 3 May. The 2,5
    // after the block shows that leaving the scope restores them.
    FormatSettingsScope us(TFormatSettings::English());
    EXPECT_EQ(DateToStr(d), "3/5/2024");
    EXPECT_EQ(StrToDate("3/5/2024"), EncodeDate(2024, 3, 5));
    EXPECT_EQ(FloatToStr(2.5), "2.5");
  }
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  // Sunday is 1, so this Tuesday is 3.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);
  // 31 January plus a month is cut to the last day of February, the 29th in a leap year.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", IncMonth(EncodeDate(2024, 1, 31), 1)), "29/02/2024");
  EXPECT_DOUBLE_EQ(Now(), EncodeDateTime(2024, 3, 15, 10, 20, 30, 0));
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  int y, m, dd;
  DecodeDate(-1, y, m, dd);
  // Packs the date into one number, 1899 * 10000 + 12 * 100 + 29: day -1 is the one before day
  // zero, 30/12/1899.
  EXPECT_EQ(y * 10000 + m * 100 + dd, 18991229);
}

TEST_F(Pinned, NumberTexts) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  // Sections after a semicolon serve negatives, then zero: -12.5 shows as (12,50), its sign left
  // to the parentheses. The tie 2.5 under "0" goes to the even 2.
  const Case cases[] = {
      {"0.00", 3.14159, "3,14"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"0", 2.5, "2"},
      {"0.###", 1.5, "1,5"},
      {"000", 7, "007"},
      {"#,##0.00;(#,##0.00)", -12.5, "(12,50)"},
      {"0.00;-0.00;zero", 0, "zero"},
      {"R$ #,##0.00", 10, "R$ 10,00"},
      {"0.00E+00", 12345, "1,23E+04"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format;
  EXPECT_EQ(StrToFloat(" 1,5 "), 1.5);
  EXPECT_EQ(StrToFloat("-2E3"), -2000);
  try {
    // The point groups thousands under these settings, and is refused here rather than skipped or
    // read as a decimal sign.
    StrToFloat("1.5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.5' n\xE3o \xE9 um valor de ponto flutuante v\xE1lido");
  }
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12a' n\xE3o \xE9 um valor inteiro v\xE1lido");
  }
  EXPECT_EQ(StrToInt("$FF"), 255);
  EXPECT_EQ(StrToInt(" -7 "), -7);
  EXPECT_EQ(StrToIntDef("x", 3), 3);
  int big = 0;
  // Beyond the 32-bit maximum of 2147483647, the Try form reports false instead of throwing.
  EXPECT_FALSE(TryStrToInt("99999999999", big));
}

}  // namespace

// The date-time picker edited one segment at a time, by keys sent with SendInput under Xvfb:
// stepping with Up and Down (hours wrapping, minutes by an interval with rounding), typed
// digits refused with a beep when they make no date, two-digit years placed by the epoch,
// the time filled in when the short date-time form moves past its date, the keys a parent
// grid takes back, every hour typed under 24-hour and AM/PM formats, the clipboard, the
// mouse, and a step outside the limits reaching the application's handler. The stepping
// keys on random values are compared with Python's datetime by tests/host/pickersteps_check.sh
// through PickerStepsHost (skipped unless that check hands it its cases).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Grids.h"
#include "TypInfo.h"
#include "kxdbdatetimepicker.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using kx::TkxDBDateTimePicker;

namespace {

// Built on the first call and kept for the tests that follow, so a control put on it stays there
// until its test frees it.
TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(60, 60, 460, 260);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// Keys through SendInput, each pressed and let go, with a modifier (VK_SHIFT, VK_CONTROL)
// held when given; returns when the form's thread has taken them.
void Send(const std::vector<WORD>& keys, WORD modifier = 0) {
  // The keys go out as one batch, modifier down first and up last, so the modifier covers every
  // key and is not still held at the next call. A failed wait returns from this function only; the
  // calling test goes on.
  std::vector<INPUT> in;
  if (modifier) in.push_back(ui::Key(modifier, false));
  for (WORD k : keys) {
    in.push_back(ui::Key(k, false));
    in.push_back(ui::Key(k, true));
  }
  if (modifier) in.push_back(ui::Key(modifier, true));
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
  ASSERT_TRUE(testsupport::WaitInputTaken(SharedForm()->Handle()));
}

// Digits and letters of a text as keys.
void SendText(const std::string& text) {
  // Letters have their upper-case character codes as virtual keys, and digits have their own. A
  // lower-case 'p' sent as it stands (0x70) would be F1. Each character is a separate Send, so the
  // form has taken one before the next is sent.
  for (char c : text) Send({WORD(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)});
}

// Values are compared as text to the second, so a tiny difference in the fraction of a day does
// not fail a check. Minutes are nn, because mm is the month.
std::string Stamp(TDateTime v) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", v); }

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return EncodeDateTime(y, m, d, h, n, s, 0); }

// Counts the beeps while it lives.
struct BeepCounter {
  // Declared before the scope, so it is zero before the callback can run. The callback holds this
  // object's address, so a counter must stay where it was made.
  int count = 0;
  ResponderScope scope{TResponder{nullptr, nullptr, [this](unsigned) { ++count; }}};
};

// A test calls Start, or Make and Focus when it needs a picker without a value, then ToSegment,
// then sends its keys. Start may be called again for each case in a table, as Make frees the
// picker before it.
class PickerSegments : public ::testing::Test {
 protected:
  // A fixed clock makes whatever the picker fills in from the current time predictable: 14
  // December 2026, 10:20:30.
  void SetUp() override { SetClock([] { return At(2026, 12, 14, 10, 20, 30); }); }
  void TearDown() override {
    if (picker) picker->Free();
    SetClock(nullptr);
  }
  // A new picker on the parent (the form when null), with the format and the minute interval.
  void Make(const std::string& format, TWinControl* parent = nullptr) {
    if (picker) picker->Free();
    picker = Create<TkxDBDateTimePicker>(SharedForm());
    picker->SetParent(parent ? parent : SharedForm());
    picker->SetBounds(parent ? 2 : 10, parent ? 2 : 10, 240, 24);
    picker->SetDisplayFormat(format);
  }
  // The focus into the picker: segment 1 is current.
  void Focus() {
    // Focus may not arrive at the first request, so it is asked for again until the picker's
    // window has it. Keys from SendInput go to the focused window, so nothing may be sent before
    // this.
    ASSERT_TRUE(ui::ShowInFront(SharedForm()));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      if (GetFocus() != picker->Handle()) picker->SetFocus();
      return GetFocus() == picker->Handle();
    }));
    ASSERT_EQ(picker->CurrentSegment(), 1);
  }
  // A new picker that shows the value in the format and has the focus.
  void Start(const std::string& format, TDateTime value, TWinControl* parent = nullptr, int interval = 1,
             bool round = false) {
    // Interval and value are set before the focus comes in: Escape goes back to the value held at
    // that moment, so a later assignment would change what it restores.
    Make(format, parent);
    picker->Interval()->SetMinutesInterval(interval);
    picker->Interval()->SetRoundMinutes(round);
    picker->SetDate(value);
    picker->SetTime(value);
    Focus();
  }
  // Moves to segment n with Right.
  void ToSegment(int n) {
    // Counts from segment 1, so it must follow Focus directly or a key that leaves segment 1
    // current. Segment 4 takes three Rights.
    for (int i = 1; i < n; ++i) Send({VK_RIGHT});
    ASSERT_EQ(picker->CurrentSegment(), n);
  }
  // Lives as long as the fixture object, so it covers SetUp and TearDown too. Tests that need
  // English names put a second scope inside it.
  FormatSettingsScope settings_{TFormatSettings::Brazilian()};
  // Null means there is nothing to free. A test that frees the picker itself must set this back to
  // null, or TearDown would free it twice.
  TkxDBDateTimePicker* picker = nullptr;
};

// The segments of this format are 1 day, 2 month, 3 year, 4 hour and 5 minute. A step changes its
// own part without carrying: 09:00 down by 15 gives 09:45, not 08:45. The day gives way only when
// the new month or year lacks it, as 31 January up a month gives 29 February 2024. Rounding goes
// to the next multiple: 07 up by 15 gives 15, and without rounding 22.
TEST_F(PickerSegments, StepKeysRollOnePartOfTheValue) {
  struct Case {
    const char* what;
    TDateTime start;
    int segment;
    int interval;
    bool round;
    WORD key;
    TDateTime expected;
  };
  const Case cases[] = {
      {"H Up at 23 wraps to 0 on the same day", At(2024, 3, 5, 23, 10), 4, 1, false, VK_UP, At(2024, 3, 5, 0, 10)},
      {"H Down at 0 wraps to 23 on the same day", At(2024, 3, 5, 0, 10), 4, 1, false, VK_DOWN, At(2024, 3, 5, 23, 10)},
      {"N Up at 07 by 15, rounded", At(2024, 3, 5, 9, 7), 5, 15, true, VK_UP, At(2024, 3, 5, 9, 15)},
      {"N Down at 07 by 15, rounded", At(2024, 3, 5, 9, 7), 5, 15, true, VK_DOWN, At(2024, 3, 5, 9, 0)},
      {"N Down at 00 by 15", At(2024, 3, 5, 9, 0), 5, 15, true, VK_DOWN, At(2024, 3, 5, 9, 45)},
      {"N Up at 07 by 15, not rounded", At(2024, 3, 5, 9, 7), 5, 15, false, VK_UP, At(2024, 3, 5, 9, 22)},
      {"D Up at the month's last day wraps to 1", At(2024, 2, 29, 8), 1, 1, false, VK_UP, At(2024, 2, 1, 8)},
      {"M Up clamps the day", At(2024, 1, 31, 8), 2, 1, false, VK_UP, At(2024, 2, 29, 8)},
      {"M Up at 12 keeps the year", At(2024, 12, 3, 8), 2, 1, false, VK_UP, At(2024, 1, 3, 8)},
      {"Y Up from 29 February", At(2024, 2, 29, 8), 3, 1, false, VK_UP, At(2025, 2, 28, 8)},
      {"+ on the keypad is Up", At(2024, 3, 5, 9), 4, 1, false, VK_ADD, At(2024, 3, 5, 10)},
      {"- on the keypad is Down", At(2024, 3, 5, 9), 4, 1, false, VK_SUBTRACT, At(2024, 3, 5, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start("dd/mm/yyyy hh:nn", c.start, nullptr, c.interval, c.round);
    ToSegment(c.segment);
    Send({c.key});
    EXPECT_EQ(Stamp(picker->Date()), Stamp(c.expected));
    EXPECT_EQ(picker->CurrentSegment(), c.segment);
  }
}

// A digit waits while a second could still follow it: 3 may begin 30 or 31, but no day begins with
// 4, so 4 completes at once. A completed part moves to the next segment, except in the last one.
// In February "31" fails at its second digit: one beep, the day stays 10 and segment 1 stays
// current.
TEST_F(PickerSegments, TypedDigitsThatMakeNoDateBeepAndAreDropped) {
  struct Case {
    const char* what;
    const char* format;
    TDateTime start;
    int segment;
    const char* digits;
    TDateTime expected;
    int beeps;
    int segmentAfter;
  };
  const Case cases[] = {
      {"3 then 1 into a February day", "dd/mm/yyyy", At(2021, 2, 10), 1, "31", At(2021, 2, 10), 1, 1},
      {"month 04 after day 31", "dd/mm/yyyy", At(2021, 1, 31), 2, "04", At(2021, 1, 31), 1, 2},
      {"month 2 after day 30", "dd/mm/yyyy", At(2021, 1, 30), 2, "2", At(2021, 1, 30), 1, 2},
      {"month 13", "dd/mm/yyyy", At(2021, 1, 10), 2, "13", At(2021, 1, 10), 1, 2},
      {"29 February of a year that has none", "dd/mm/yyyy", At(2021, 2, 10), 1, "29", At(2021, 2, 10), 1, 1},
      {"month 03 after day 31 is taken", "dd/mm/yyyy", At(2021, 1, 31), 2, "03", At(2021, 3, 31), 0, 3},
      {"a day digit of 4 completes at once", "dd/mm/yyyy", At(2021, 1, 10), 1, "4", At(2021, 1, 4), 0, 2},
      {"yy 49 with epoch 1950", "dd/mm/yy", At(2021, 1, 10), 3, "49", At(2049, 1, 10), 0, 3},
      {"yy 50 with epoch 1950", "dd/mm/yy", At(2021, 1, 10), 3, "50", At(1950, 1, 10), 0, 3},
      {"yyyy takes four digits", "dd/mm/yyyy", At(2021, 1, 10), 3, "1987", At(1987, 1, 10), 0, 3},
      {"hour 24", "hh:nn", At(2021, 1, 10, 5), 1, "24", At(2021, 1, 10, 5), 1, 1},
      {"minute 7 completes at once", "hh:nn", At(2021, 1, 10, 5), 2, "7", At(2021, 1, 10, 5, 7), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.format, c.start);
    ToSegment(c.segment);
    // Both are made after the moves to the segment, so they hear only what the typed digits cause.
    // A refusal must show as a beep and not as an exception.
    BeepCounter beeps;
    ui::ExceptionCatcher caught;
    SendText(c.digits);
    EXPECT_EQ(Stamp(picker->Date()), Stamp(c.expected));
    EXPECT_EQ(beeps.count, c.beeps);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(caught.messages.empty()) << caught.messages.front();
    EXPECT_EQ(picker->CurrentSegment(), c.segmentAfter);
  }
}

// A midnight value in the "c" format shows the date alone, with three segments. Right past the
// third has nowhere to go until the time is added, which comes from the clock set in SetUp.
TEST_F(PickerSegments, RightAtMidnightInTheShortFormFillsTheCurrentTime) {
  Start("c", At(2020, 3, 5));
  EXPECT_EQ(picker->Text(), "05/03/2020");
  ToSegment(3);
  Send({VK_RIGHT});
  EXPECT_EQ(Stamp(picker->Date()), "2020-03-05 10:20:30");
  EXPECT_EQ(picker->Text(), "05/03/2020 10:20:30");
  EXPECT_EQ(picker->CurrentSegment(), 4);
}

TEST_F(PickerSegments, EveryHourTypedReadsBackToItself) {
  FormatSettingsScope english(TFormatSettings::English());
  for (const char* format : {"dd/mm/yyyy hh:nn", "dd/mm/yyyy hh:nn am/pm"}) {
    const bool ampm = std::string(format).find("am/pm") != std::string::npos;
    for (int hour = 0; hour < 24; ++hour) {
      SCOPED_TRACE(std::string(format) + " hour " + std::to_string(hour));
      // The AM/PM cases start at midnight, so the hour is typed in the morning half and the letter
      // afterwards has to move it for hours from 12 on.
      Start(format, At(2022, 6, 15, ampm ? 0 : 7, 30));
      ToSegment(4);
      // On the 12-hour clock both 0 and 12 show as 12, and 13 shows as 1. Hour 0 is therefore
      // typed as "12" then "a", and hour 13 as "01" then "p".
      const int shown = ampm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
      char digits[3];
      snprintf(digits, sizeof digits, "%02d", shown);
      SendText(digits);
      if (ampm) {
        // Two digits complete the hour and move to the minutes, so a single Right reaches the half
        // of the day.
        Send({VK_RIGHT});
        SendText(hour >= 12 ? "p" : "a");
      }
      EXPECT_EQ(Stamp(picker->Time()), Stamp(At(2022, 6, 15, hour, 30)));
      std::string text = picker->Text();
      // The date and its space take places 0 to 10, so the hour is at 11 and 12; with ":30 " after
      // it, the half of the day begins at 17.
      EXPECT_EQ(text.substr(11, 2), digits);
      if (ampm) {
        EXPECT_EQ(text.substr(17), hour >= 12 ? "pm" : "am");
      }
    }
  }
}

// Escape undoes every step since the focus came in but not the move: the day goes 10 to 12, the
// month 2 to 1, then both return while segment 2 stays current. From February the first J reaches
// June and the second July. Deleting the time removes its segments, so the current one falls back
// to 3.
TEST_F(PickerSegments, EditingKeys) {
  struct Case {
    const char* what;
    bool english;
    const char* format;
    TDateTime start;
    int segment;
    std::vector<WORD> keys;
    bool ctrl;
    TDateTime expected;
    const char* text;
    int segmentAfter;
  };
  const Case cases[] = {
      {"Delete on the time of the short form drops the time", false, "c", At(2020, 3, 5, 10, 20, 30), 4,
       {VK_DELETE}, false, At(2020, 3, 5), "05/03/2020", 3},
      {"Delete on the date clears the value", false, "dd/mm/yyyy", At(2020, 3, 5), 2, {VK_DELETE}, false, 0, "", 1},
      {"Ctrl+X clears the value", false, "dd/mm/yyyy", At(2020, 3, 5), 2, {'X'}, true, 0, "", 1},
      {"Escape puts back the value the focus came in with", false, "dd/mm/yyyy", At(2021, 2, 10), 1,
       {VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_ESCAPE}, false, At(2021, 2, 10), "10/02/2021", 2},
      {"Backspace acts as Left", false, "dd/mm/yyyy", At(2021, 2, 10), 3, {VK_BACK}, false, At(2021, 2, 10),
       "10/02/2021", 2},
      {"a letter goes on to the next month of that name", true, "dd mmm yyyy", At(2021, 2, 10), 2, {'J', 'J'}, false,
       At(2021, 7, 10), "10 Jul 2021", 2},
      {"Up on the half of the day", true, "hh:nn am/pm", At(2021, 2, 10, 9, 15), 3, {VK_UP}, false,
       At(2021, 2, 10, 21, 15), "09:15 pm", 3},
      {"P takes a morning hour to the afternoon", true, "hh:nn am/pm", At(2021, 2, 10, 9, 15), 3, {'P'}, false,
       At(2021, 2, 10, 21, 15), "09:15 pm", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made before Start so that the picker formats its first text with it, and ended with each
    // pass so that the next case chooses afresh.
    FormatSettingsScope settings(c.english ? TFormatSettings::English() : TFormatSettings::Brazilian());
    Start(c.format, c.start);
    ToSegment(c.segment);
    Send(c.keys, c.ctrl ? VK_CONTROL : 0);
    EXPECT_EQ(Stamp(picker->Value()), Stamp(c.expected));
    EXPECT_EQ(picker->Text(), c.text);
    EXPECT_EQ(picker->CurrentSegment(), c.segmentAfter);
  }
}

TEST_F(PickerSegments, AStepFromNoValueOutsideTheLimitsReachesTheApplication) {
  ui::ExceptionCatcher caught;
  // Make and Focus are used instead of Start because Start would give the picker a value. The
  // clock's day, 14 December 2026, lies beyond the maximum set here.
  Make("dd/mm/yyyy");
  picker->SetMaxDate(At(2026, 1, 31));
  Focus();
  Send({VK_UP});
  ASSERT_EQ(caught.messages.size(), 1u);
  EXPECT_EQ(caught.messages[0], "Date exceeds maximum of 31/01/2026");
  EXPECT_EQ(picker->Value(), 0);
  EXPECT_EQ(picker->Text(), "");
  // The step inside the limits beeps instead and leaves the value.
  caught.messages.clear();
  // From a value the day wraps from 31 to 1 January, within the limit and silent. The month step
  // would then give 1 February, past the maximum, so it is the one beep counted.
  picker->SetDate(At(2026, 1, 31));
  BeepCounter beeps;
  Send({VK_UP});
  EXPECT_EQ(Stamp(picker->Date()), Stamp(At(2026, 1, 1)));
  Send({VK_RIGHT, VK_UP});
  EXPECT_EQ(beeps.count, 1);
  EXPECT_EQ(Stamp(picker->Date()), Stamp(At(2026, 1, 1)));
  EXPECT_TRUE(caught.messages.empty());
}

// The cases run in order on one picker. The second shows that a date alone sets the time to
// midnight, and the third expects the second's value, so they cannot be reordered freely.
TEST_F(PickerSegments, PastedTextIsParsedAndWhatDoesNotParseLeavesTheValue) {
  Start("dd/mm/yyyy hh:nn:ss", At(2021, 4, 2, 8, 9, 10));
  struct Case {
    const char* text;
    TDateTime expected;
  };
  const Case cases[] = {
      {"15/08/2021 10:11:12", At(2021, 8, 15, 10, 11, 12)},
      {"16/09/2022", At(2022, 9, 16)},
      {"not a date", At(2022, 9, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(ui::SetClipboardText(picker->Handle(), c.text));
    Send({'V'}, VK_CONTROL);
    EXPECT_EQ(Stamp(picker->Date()), Stamp(c.expected));
    EXPECT_EQ(picker->Text(), FormatDateTime("dd/mm/yyyy hh:nn:ss", c.expected));
  }
}

TEST_F(PickerSegments, AClickSelectsTheSegmentUnderIt) {
  Start("dd/mm/yyyy hh:nn", At(2021, 4, 2, 8, 9));
  const std::string text = picker->Text();
  HWND h = picker->Handle();
  // Each segment differs from the one current before it, so a click that did nothing would fail
  // the check.
  for (int segment : {3, 1, 5, 2}) {
    SCOPED_TRACE(segment);
    // The middle of the segment's first character.
    const int at[] = {0, 0, 3, 6, 11, 14};
    // The answer packs x in the low word and y in the high word. They are read as signed, since a
    // scrolled character can have a negative position.
    LRESULT p0 = SendMessageA(h, EM_POSFROMCHAR, WPARAM(at[segment]), 0);
    LRESULT p1 = SendMessageA(h, EM_POSFROMCHAR, WPARAM(at[segment] + 1), 0);
    const int x = (short(LOWORD(p0)) + short(LOWORD(p1))) / 2, y = short(HIWORD(p0)) + 4;
    POINT p{x, y};
    ClientToScreen(h, &p);
    INPUT m[3] = {};
    m[0].type = m[1].type = m[2].type = INPUT_MOUSE;
    // Absolute mouse positions run from 0 to 65535 across the screen whatever its size. On a
    // screen 1024 wide, x = 100 becomes 100 * 65535 / 1023 = 6406.
    m[0].mi.dx = LONG(p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    m[0].mi.dy = LONG(p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    m[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    m[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    m[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, m, sizeof(INPUT));
    ASSERT_TRUE(testsupport::WaitInputTaken(SharedForm()->Handle()));
    EXPECT_EQ(picker->CurrentSegment(), segment);
    // Indexed by segment number like the start positions, with place 0 as filler. One click has to
    // select the whole segment, not only place the caret.
    const int lengths[] = {0, 2, 2, 4, 2, 2};
    EXPECT_EQ(picker->SelStart(), at[segment]);
    EXPECT_EQ(picker->SelLength(), lengths[segment]);
  }
}

// A grid known to the picker by its class name, with the data-aware grid's Options published
// by name.
class TkxDBGrid : public TCustomGrid {
  VCL_CLASS_PROPS(TkxDBGrid, TCustomGrid)
 public:
  // Registers Options with the class's type information, where it can be found by name as a set
  // held in an integer. Code that knows only TCustomGrid can read it that way.
  static void DeclareProperties(TClassInfo& info) {
    PublishProperty<TkxDBGrid>(
        info, "Options", TTypeKind::tkSet, "TkxDBGridOptions", [](const TkxDBGrid& g) { return int(g.dbOptions); },
        [](TkxDBGrid& g, const Variant& v) { g.dbOptions = unsigned(v.AsInteger()); });
  }
  using TCustomGrid::TCustomGrid;
  unsigned dbOptions = 0;

 protected:
  void DrawCell(int, int, const RECT&, TGridDrawState) override {}
};

// Left leaves the cell only with the option set and segment 1 current: column 3 becomes 2 and the
// grid takes the focus. From segment 2 it just moves to segment 1, and without the option it stays
// in the picker.
TEST_F(PickerSegments, InAGridThatAlwaysShowsItsEditorLeftAtTheStartMovesToThePreviousCell) {
  constexpr unsigned alwaysShowEditor = 1u << 1;
  struct Case {
    const char* what;
    unsigned options;
    int segment;
    int colAfter;
    int segmentAfter;
    bool gridFocused;
  };
  const Case cases[] = {
      {"at the start", alwaysShowEditor, 1, 2, 1, true},
      {"not at the start", alwaysShowEditor, 2, 3, 1, false},
      {"without the option", 0, 1, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* grid = Create<TkxDBGrid>(SharedForm());
    grid->SetParent(SharedForm());
    grid->SetBounds(10, 60, 400, 150);
    grid->dbOptions = c.options;
    // A column away from the left edge, so there is a previous cell to move to.
    grid->SetCol(3);
    Start("dd/mm/yyyy", At(2021, 4, 2), grid);
    // The focus came in with the whole text selected: F2 selects the first segment.
    Send({VK_F2});
    ToSegment(c.segment);
    Send({VK_LEFT});
    EXPECT_EQ(grid->Col(), c.colAfter);
    EXPECT_EQ(GetFocus() == grid->Handle(), c.gridFocused);
    EXPECT_EQ(picker->CurrentSegment(), c.segmentAfter);
    // The picker goes before the grid that is its parent, and the null keeps the next Make or
    // TearDown from freeing it again.
    picker->Free();
    picker = nullptr;
    grid->Free();
  }
}

// The cases of tests/host/pickersteps_check.sh, one a line:
// format|start yyyymmddhhnnss|interval|rounding|min yyyymmdd or 0|max|keys|expected.
TEST(PickerStepsHost, AgreeWithPython) {
  const std::string path = testsupport::Env("ZEL_PICKER_STEPS");
  if (path.empty()) GTEST_SKIP() << "run by tests/host/pickersteps_check.sh";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  FormatSettingsScope settings(TFormatSettings::Brazilian());
  auto* picker = Create<TkxDBDateTimePicker>(SharedForm());
  picker->SetParent(SharedForm());
  picker->SetBounds(10, 10, 240, 24);
  auto date = [](const std::string& s) -> TDateTime {
    if (s == "0") return 0;
    return EncodeDate(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)));
  };
  // Key messages go straight to the picker, so this test needs neither the focus nor the input
  // queue, which suits a long list of cases.
  auto key = [&](WORD k) { picker->Perform(WM_KEYDOWN, k, 0); };
  int lines = 0, wrong = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++lines;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
    // Splitting drops an empty last field, so a line that ends in '|' with no expected value gives
    // seven parts and stops here.
    ASSERT_EQ(f.size(), 8u) << line;
    const std::string& s = f[1];
    auto part = [&](size_t at, size_t n) { return std::stoi(s.substr(at, n)); };
    TDateTime start = EncodeDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2), 0);
    // The limits of the line before are lifted first, since the new start may lie outside them.
    // This line's own limits come after the value is in.
    picker->SetMinDate(0);
    picker->SetMaxDate(0);
    picker->SetDisplayFormat(f[0]);
    picker->Interval()->SetMinutesInterval(std::stoi(f[2]));
    picker->Interval()->SetRoundMinutes(f[3] == "1");
    picker->SetValue(start);
    picker->SetMinDate(date(f[4]));
    picker->SetMaxDate(date(f[5]));
    std::stringstream keys(f[6]);
    for (std::string k; keys >> k;) {
      // A key is a segment number and a letter, such as "3U": stoi stops at the letter, which is
      // read from the end. U is Up, D is Down, H is Home and anything else End.
      const int segment = std::stoi(k);
      // Eight moves at most, so a segment the picker cannot reach ends the loop instead of hanging
      // the test.
      for (int guard = 0; picker->CurrentSegment() != segment && guard < 8; ++guard)
        key(picker->CurrentSegment() > segment ? VK_LEFT : VK_RIGHT);
      const char what = k.back();
      key(what == 'U' ? VK_UP : what == 'D' ? VK_DOWN : what == 'H' ? VK_HOME : VK_END);
    }
    const std::string got = Stamp(picker->Date());
    // Every difference is counted but only the first twenty are printed; the total is checked at
    // the end.
    if (got != f[7] && ++wrong <= 20) ADD_FAILURE() << line << " gave " << got;
  }
  picker->Free();
  // A file without cases fails instead of passing with nothing compared.
  EXPECT_GT(lines, 0);
  EXPECT_EQ(wrong, 0) << wrong << " of " << lines << " sequences differ";
}

}  // namespace

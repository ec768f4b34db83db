// The date-time picker: formats, segments, hours, the value's limits, the data link, the
// drop-down calendar and its freeing, and the picker's looks, on real windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Buttons.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Grids.h"
#include "JnMemDS.h"
#include "Kxdbcomb.h"
#include "MouseHook.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "kxdbdatetimepicker.h"
#include "kxdbedit.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace kx;
using namespace vcl;
using testsupport::Picture;
using testsupport::WaitUntil;

namespace {

// The library's Brazilian settings with English time designators.
TFormatSettings PinnedSettings() {
  TFormatSettings fs = TFormatSettings::Brazilian();
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  return fs;
}

struct FormScope {
  FormatSettingsScope settings{PinnedSettings()};
  // Weeks start on Sunday, as the Brazilian settings' do.
  testsupport::UserFirstDayOfWeekScope sunday{6};
  TForm* form = Create<TForm>();
  TEdit* other = nullptr;
  TkxDBDateTimePicker* picker = nullptr;
  FormScope(int x = 60, int y = 60) {
    form->SetBounds(x, y, 320, 200);
    picker = Create<TkxDBDateTimePicker>(form);
    picker->SetParent(form);
    picker->SetBounds(10, 10, 160, 21);
    other = Create<TEdit>(form);
    other->SetParent(form);
    other->SetBounds(10, 120, 100, 21);
  }
  ~FormScope() { form->Free(); }
  bool Show() {
    form->Show();
    return testsupport::WaitInFront(form->Handle());
  }
  bool FocusPicker() {
    picker->SetFocus();
    return WaitUntil([&] { return picker->Focused(); });
  }
};

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDateTime(y, mo, d, h, mi, s, 0); }

std::string Pad2(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

RECT WindowRect(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

// A left click at a point of the screen, sent with SendInput; true once the form's thread
// has taken it.
// Each click waits out the double-click time after the last press, so that it is a press of
// its own, not the second of a double click.
bool LeftClick(HWND form, POINT screen) {
  ui::WaitPastDoubleClickTime();
  SetCursorPos(screen.x, screen.y);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
  ui::LastPressTick() = GetTickCount();
  return testsupport::WaitInputTaken(form);
}

// The picker's drop-down button on the screen.
POINT ButtonPoint(TkxDBCustomDateTimePicker* picker) {
  RECT p = WindowRect(picker->Handle());
  return POINT{p.right - 6, (p.top + p.bottom) / 2};
}

// A point of the calendar window (client) that hits what is wanted (on that day, when given);
// x -1 when none does.
POINT CalendarPoint(HWND cal, UINT wanted, const SYSTEMTIME* day) {
  RECT r;
  GetClientRect(cal, &r);
  for (int y = 2; y < r.bottom; y += 3)
    for (int x = 2; x < r.right; x += 3) {
      MCHITTESTINFO hit{};
      hit.cbSize = MCHITTESTINFO_V1_SIZE;
      hit.pt = {x, y};
      SendMessageA(cal, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.uHit == wanted && (!day || (hit.st.wDay == day->wDay && hit.st.wMonth == day->wMonth))) return hit.pt;
    }
  return POINT{-1, -1};
}

// Counts the WM_PAINT messages that reach the windows it watches (a subclass of each).
class PaintCounter {
 public:
  explicit PaintCounter(std::vector<HWND> windows) : windows_(std::move(windows)), counts_(windows_.size(), 0) {
    for (HWND w : windows_) SetWindowSubclass(w, &Proc, kId, reinterpret_cast<DWORD_PTR>(this));
  }
  ~PaintCounter() {
    for (HWND w : windows_)
      if (IsWindow(w)) RemoveWindowSubclass(w, &Proc, kId);
  }
  int Of(size_t i) const { return counts_[i]; }
  void Reset() { std::fill(counts_.begin(), counts_.end(), 0); }

 private:
  static constexpr UINT_PTR kId = 0x9A17;
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    auto* me = reinterpret_cast<PaintCounter*>(self);
    if (m == WM_PAINT)
      for (size_t i = 0; i < me->windows_.size(); ++i) me->counts_[i] += me->windows_[i] == w ? 1 : 0;
    return DefSubclassProc(w, m, wp, lp);
  }
  std::vector<HWND> windows_;
  std::vector<int> counts_;
};

// A memory dataset of one date-time field WHEN holding value (null when 0), in browse and
// bound to the picker.
base::TJnMemoryData* BindWhen(FormScope& fs, TDateTime value) {
  auto* ds = Create<base::TJnMemoryData>(fs.form);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->Open();
  ds->AppendRecord({value != 0 ? Variant(value) : Variant()});
  auto* src = Create<TDataSource>(fs.form);
  src->SetDataSet(ds);
  fs.picker->SetDataSource(src);
  fs.picker->SetDataField("WHEN");
  return ds;
}

// Keys pressed one after the other (each let go), a key held down Repeat times first when
// given; returns once the form's thread has taken them.
bool Keys(HWND form, const std::vector<WORD>& keys, WORD held = 0, int repeat = 0) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    in.push_back(ui::Key(k, false));
    in.push_back(ui::Key(k, true));
  }
  for (int i = 0; i < repeat; ++i) in.push_back(ui::Key(held, false));
  if (repeat > 0) in.push_back(ui::Key(held, true));
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
  return testsupport::WaitInputTaken(form);
}

// ---------------------------------------------------------------------------------------
// Formats and segments

TEST(PickerFormat, SegmentsFollowTheDataType) {
  FormatSettingsScope pin(PinnedSettings());
  TkxDBDateTimePicker picker;
  picker.SetDisplayFormat("dd/mm/yyyy hh:nn");
  struct Row {
    TkxDTEditDataType type;
    int segments;
  } rows[] = {{kxDTEdtDateTime, 5}, {kxDTEdtDate, 3}, {kxDTEdtTime, 2}};
  for (const Row& r : rows) {
    picker.SetUnboundDataType(r.type);
    EXPECT_EQ(r.segments, picker.SegmentCount()) << r.type;
  }
}

TEST(PickerFormat, ShortDateTimeIsCExpanded) {
  FormatSettingsScope pin(PinnedSettings());
  TkxDBDateTimePicker picker;
  EXPECT_EQ("c", picker.GetDisplayFormat());
  EXPECT_EQ("dd/mm/yyyy hh:nn:ss", picker.ExpandedFormat());
  struct Row {
    const char* format;
    const char* expanded;
  } rows[] = {
      {"C", "dd/mm/yyyy hh:nn:ss"}, {"ddddd", "dd/mm/yyyy"}, {"t", "hh:nn"}, {"tt", "hh:nn:ss"}, {"ddddd t", "dd/mm/yyyy hh:nn"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.expanded, kxExpandDateFormat(r.format)) << r.format;
  picker.SetDateFormat(dfLong);
  EXPECT_EQ(FormatSettings().LongDateFormat + " " + FormatSettings().LongTimeFormat, picker.GetDisplayFormat());
}

// Quoted text is a literal: the long Brazilian date has four segments, not six.
TEST(PickerFormat, QuotedTextIsLiteral) {
  FormatSettingsScope pin(PinnedSettings());
  TkxDBDateTimePicker picker;
  picker.SetUnboundDataType(kxDTEdtDate);
  picker.SetDateFormat(dfLong);
  picker.SetDate(EncodeDate(2018, 11, 5));
  EXPECT_EQ(FormatDateTime(FormatSettings().LongDateFormat, EncodeDate(2018, 11, 5)), picker.Text());
  EXPECT_EQ(4, picker.SegmentCount());
  int start = 0, length = 0;
  std::string token;
  ASSERT_TRUE(picker.SegmentInfo(3, start, length, token));
  EXPECT_EQ("mmmm", token);
  EXPECT_EQ(FormatSettings().LongMonthNames[10], picker.Text().substr(size_t(start), size_t(length)));
}

TEST(PickerFormat, MinutesAfterAnHourAndItsSeparator) {
  FormatSettingsScope pin(PinnedSettings());
  size_t pos = 3;
  EXPECT_EQ("nn", kxReadFormatToken("hh:mm", pos));
  EXPECT_EQ(4u, pos);
  pos = 0;
  EXPECT_EQ("mm", kxReadFormatToken("mm/yy", pos));
  std::string token;
  int start = 0, length = 0;
  EXPECT_EQ("07:45", kxFormatSegments("hh:mm", At(2020, 3, 9, 7, 45), kxDTEdtTime, 2, &start, &length, &token));
  EXPECT_EQ(3, start);
  EXPECT_EQ(2, length);
  EXPECT_EQ('N', kxDTTokenKind(token));
}

// The picker's text and segments read every m as FormatDateTime does (the grid's text): the
// minutes right behind an hour and the time separator, the month anywhere else.
TEST(PickerFormat, TextAndSegmentsReadMAsFormatDateTime) {
  const struct {
    const char* format;
    char timeSeparator;
    const char* text;
    const char* kinds;  // the segments of a date-time picker, in order
  } cases[] = {
      {"hh.mm", ':', "07.03", "HM"},
      {"hh.mm", '.', "07.45", "HN"},
      {"hh:mm", '.', "07.45", "HN"},
      {"hhmm", ':', "0703", "HM"},
      {"h:m d/m/yy", ':', "7:45 9/3/20", "HNDMY"},
      {"dd/mm/yyyy hh:mm", ':', "09/03/2020 07:45", "DMYHN"},
      {"mm/dd hh:nn mm", ':', "03/09 07:45 03", "MDHNM"},
  };
  const TDateTime v = At(2020, 3, 9, 7, 45);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " with " + c.timeSeparator);
    TFormatSettings fs = PinnedSettings();
    fs.TimeSeparator = c.timeSeparator;
    FormatSettingsScope pin(fs);
    EXPECT_EQ(c.text, FormatDateTime(c.format, v));
    EXPECT_EQ(c.text, kxFormatSegments(c.format, v, kxDTEdtDateTime, 0));
    std::string kinds;
    for (int n = 1; n <= kxCountFormatSegments(c.format, kxDTEdtDateTime); ++n) {
      std::string token;
      kxFormatSegments(c.format, v, kxDTEdtDateTime, n, nullptr, nullptr, &token);
      kinds += kxDTTokenKind(token);
    }
    EXPECT_EQ(c.kinds, kinds);
  }
}

// Every hour of the day, under a 24-hour format and under each AM/PM token: midnight is 0 in
// 24-hour formats and 12 AM with a token, noon is 12 PM, and 13..23 are 1..11 PM.
TEST(PickerFormat, EveryHourRendersUnderEachClock) {
  FormatSettingsScope pin(PinnedSettings());
  for (int h = 0; h < 24; ++h) {
    TDateTime v = At(2021, 6, 15, h, 5);
    int shown = h == 0 ? 12 : h > 12 ? h - 12 : h;
    bool pm = h >= 12;
    SCOPED_TRACE(h);
    EXPECT_EQ(Pad2(h) + ":05", kxFormatSegments("hh:nn", v, kxDTEdtTime, 0));
    EXPECT_EQ(std::to_string(h) + ":05", kxFormatSegments("h:nn", v, kxDTEdtTime, 0));
    EXPECT_EQ(Pad2(shown) + ":05 " + (pm ? "PM" : "AM"), kxFormatSegments("hh:nn ampm", v, kxDTEdtTime, 0));
    EXPECT_EQ(std::to_string(shown) + ":05 " + (pm ? "pm" : "am"), kxFormatSegments("h:nn am/pm", v, kxDTEdtTime, 0));
    EXPECT_EQ(std::to_string(shown) + ":05 " + (pm ? "P" : "A"), kxFormatSegments("h:nn A/P", v, kxDTEdtTime, 0));
  }
}

// ---------------------------------------------------------------------------------------
// The value and its limits

TEST(PickerValue, LimitsRaiseWithExactTexts) {
  FormatSettingsScope pin(PinnedSettings());
  TkxDBDateTimePicker picker;
  picker.SetUnboundDataType(kxDTEdtDate);
  picker.SetMinDate(EncodeDate(2020, 2, 1));
  picker.SetMaxDate(EncodeDate(2020, 3, 31));
  picker.SetDate(EncodeDate(2020, 3, 1));
  struct Row {
    const char* what;
    std::function<void()> act;
    const char* text;
  } rows[] = {
      {"max below min", [&] { picker.SetMaxDate(EncodeDate(2020, 1, 31)); }, "Date is less than minimum of 01/02/2020"},
      {"min above max", [&] { picker.SetMinDate(EncodeDate(2020, 4, 1)); }, "Date exceeds maximum of 31/03/2020"},
      {"date above max", [&] { picker.SetDate(EncodeDate(2020, 4, 1)); }, "Date exceeds maximum of 31/03/2020"},
      {"date below min", [&] { picker.SetDate(EncodeDate(2020, 1, 1)); }, "Date is less than minimum of 01/02/2020"},
  };
  for (const Row& r : rows) {
    try {
      r.act();
      ADD_FAILURE() << r.what << ": nothing raised";
    } catch (const EDateTimeError& e) {
      EXPECT_EQ(r.text, e.Message()) << r.what;
    }
    EXPECT_EQ(EncodeDate(2020, 2, 1), picker.MinDate()) << r.what;
    EXPECT_EQ(EncodeDate(2020, 3, 31), picker.MaxDate()) << r.what;
    EXPECT_EQ(EncodeDate(2020, 3, 1), picker.Date()) << r.what;
  }
}

TEST(PickerValue, DateKeepsTheTimeAndTimeKeepsTheDate) {
  FormatSettingsScope pin(PinnedSettings());
  TkxDBDateTimePicker picker;
  picker.SetDate(At(2022, 5, 4, 0, 0));
  picker.SetTime(EncodeTime(13, 30, 0, 0));
  EXPECT_DOUBLE_EQ(At(2022, 5, 4, 13, 30), picker.Date());
  picker.SetDate(EncodeDate(2022, 6, 1) + EncodeTime(9, 0, 0, 0));
  EXPECT_DOUBLE_EQ(At(2022, 6, 1, 13, 30), picker.Date());
  EXPECT_EQ("01/06/2022 13:30:00", picker.Text());
  picker.SetTime(0);  // midnight keeps the day
  EXPECT_DOUBLE_EQ(At(2022, 6, 1), picker.Date());
}

// Days before 30 December 1899 are negative numbers whose fraction still counts forward
// from midnight: the day and the time stay apart across the sign.
TEST(PickerValue, DaysBeforeTheEpochKeepTheirTime) {
  FormatSettingsScope pin(PinnedSettings());
  TkxDBDateTimePicker picker;
  picker.SetDate(EncodeDate(1, 5, 1));
  picker.SetTime(EncodeTime(17, 37, 52, 0));
  EXPECT_EQ("01/05/0001 17:37:52", picker.Text());
  picker.SetDate(EncodeDate(1, 6, 2));
  EXPECT_EQ("02/06/0001 17:37:52", picker.Text());
  picker.SetDate(EncodeDate(2022, 6, 1));
  EXPECT_EQ("01/06/2022 17:37:52", picker.Text());
  picker.SetDate(EncodeDate(1899, 12, 29));
  EXPECT_EQ("29/12/1899 17:37:52", picker.Text());
  picker.SetTime(EncodeTime(6, 0, 0, 0));
  EXPECT_EQ("29/12/1899 06:00:00", picker.Text());
}

// A date-only picker on a date-time field writes the day and leaves the field's time.
TEST(PickerData, DateOnlyPickerKeepsTheFieldsTime) {
  FormScope fs;
  auto* ds = Create<base::TJnMemoryData>(fs.form);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->Open();
  ds->AppendRecord({Variant(At(2019, 8, 20, 17, 45, 10))});
  auto* src = Create<TDataSource>(fs.form);
  src->SetDataSet(ds);
  fs.picker->SetDisplayFormat("dd/mm/yyyy");
  fs.picker->SetDataSource(src);
  fs.picker->SetDataField("WHEN");
  ASSERT_TRUE(fs.Show());
  EXPECT_TRUE(fs.picker->IsDateOnly());
  EXPECT_EQ("20/08/2019", fs.picker->Text());
  ASSERT_TRUE(fs.FocusPicker());
  ds->Edit();
  fs.picker->SetDate(EncodeDate(2019, 9, 2));
  fs.picker->SetModified(true);
  fs.other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
  ds->Post();
  EXPECT_DOUBLE_EQ(At(2019, 9, 2, 17, 45, 10), ds->FieldByName("WHEN")->AsDateTime());
}

// Bound to a source or a field name without a field, or to a null field: no text, and the
// calendar stays shut while nothing can be edited.
TEST(PickerData, NoFieldOrNullFieldShowsNothing) {
  FormScope fs;
  auto* ds = Create<base::TJnMemoryData>(fs.form);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->Open();
  ds->AppendRecord({Variant()});
  auto* src = Create<TDataSource>(fs.form);
  src->SetDataSet(ds);
  fs.picker->SetDate(EncodeDate(2020, 1, 2));
  fs.picker->SetDataSource(src);  // a source, no field name yet
  ASSERT_TRUE(fs.Show());
  EXPECT_TRUE(fs.picker->BoundWithoutField());
  EXPECT_EQ("", fs.picker->Text());
  ASSERT_TRUE(fs.FocusPicker());
  fs.picker->DropDown();
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  fs.picker->SetDataField("WHEN");
  EXPECT_TRUE(ds->FieldByName("WHEN")->IsNull());
  EXPECT_EQ("", fs.picker->Text());
  EXPECT_EQ(0, fs.picker->Value());
}

// The published face: its own properties by name, with their defaults.
TEST(PickerData, PublishedDefaultsByName) {
  TkxDBDateTimePicker picker;
  struct Row {
    const char* name;
    Variant value;
  } rows[] = {{"ButtonStyle", Variant(int(cbsDownArrow))}, {"DateFormat", Variant(int(dfShort))},
              {"UnboundDataType", Variant(int(kxDTEdtDateTime))}, {"Epoch", Variant(1950)},
              {"ShowButton", Variant(true)}, {"ButtonWidth", Variant(0)}, {"DisplayFormat", Variant(std::string())},
              {"ReadOnly", Variant(false)}};
  for (const Row& r : rows) EXPECT_EQ(r.value.AsString(), GetPropValue(&picker, r.name).AsString()) << r.name;
  EXPECT_DOUBLE_EQ(0, GetPropValue(&picker, "MaxDate").AsDouble());
  TObject* attrs = GetObjectProp(&picker, "CalendarAttributes");
  ASSERT_NE(nullptr, attrs);
  EXPECT_EQ(int(kxdtaLeft), GetOrdProp(attrs, "Alignment"));
  EXPECT_EQ(int(kxMonthOption(mdoDayState)), GetOrdProp(attrs, "Options"));
  EXPECT_EQ(int(kxdowLocaleDefault), GetOrdProp(attrs, "FirstDayOfWeek"));
  TObject* interval = GetObjectProp(&picker, "Interval");
  ASSERT_NE(nullptr, interval);
  EXPECT_EQ(1, GetOrdProp(interval, "MinutesInterval"));
  EXPECT_FALSE(GetPropValue(interval, "RoundMinutes").AsBoolean());
  SetPropValue(&picker, "DisplayFormat", Variant(std::string("hh:nn")));
  EXPECT_EQ("hh:nn", picker.DisplayFormat());
}

// Keys change a bound picker in browse with AutoEdit on as the calendar does: the record
// goes into edit, and what the keys made is in the field once the focus has left.
TEST(PickerData, KeyboardChangesReachTheField) {
  struct Case {
    const char* what;
    std::vector<WORD> keys;
    int upsHeld;
    const char* shown;
  } cases[] = {
      {"a step", {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_UP}, 0, "20/08/2019 09:30"},
      {"typed digits", {VK_RIGHT, VK_RIGHT, VK_RIGHT, '1', '7'}, 0, "20/08/2019 17:30"},
      {"a digit folded by Right", {VK_RIGHT, VK_RIGHT, VK_RIGHT, '1', VK_RIGHT}, 0, "20/08/2019 01:30"},
      {"Up held on the minutes", {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT}, 500, "20/08/2019 08:50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormScope fs;
    fs.picker->SetDisplayFormat("dd/mm/yyyy hh:nn");
    auto* ds = BindWhen(fs, At(2019, 8, 20, 8, 30));
    ASSERT_TRUE(fs.Show());
    ASSERT_TRUE(fs.FocusPicker());
    ASSERT_EQ(dsBrowse, ds->State());
    ASSERT_TRUE(Keys(fs.form->Handle(), c.keys, VK_UP, c.upsHeld));
    EXPECT_EQ(c.shown, fs.picker->Text());
    EXPECT_EQ(dsEdit, ds->State());
    fs.other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
    EXPECT_EQ(c.shown, fs.picker->Text());
    ds->Post();
    EXPECT_EQ(c.shown, FormatDateTime("dd/mm/yyyy hh:nn", ds->FieldByName("WHEN")->AsDateTime()));
  }
}

// A null field: Space makes a value that shows at once, and a day picked in the calendar
// (opened on today) is kept; both reach the field.
TEST(PickerData, AValueMadeForANullFieldShowsAndIsKept) {
  SetClock([] { return EncodeDateTime(2025, 7, 9, 14, 20, 0, 0); });
  struct ClockBack {
    ~ClockBack() { SetClock(nullptr); }
  } clockBack;
  struct Case {
    const char* what;
    bool calendar;
    const char* shown;
  } cases[] = {{"Space", false, "09/07/2025"}, {"the 1st in the calendar", true, "01/07/2025"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormScope fs;
    fs.picker->SetDisplayFormat("dd/mm/yyyy");
    auto* ds = BindWhen(fs, 0);
    ASSERT_TRUE(fs.Show());
    ASSERT_TRUE(fs.FocusPicker());
    EXPECT_EQ("", fs.picker->Text());
    HWND form = fs.form->Handle();
    if (!c.calendar) {
      ASSERT_TRUE(Keys(form, {VK_SPACE}));
    } else {
      ASSERT_TRUE(LeftClick(form, ButtonPoint(fs.picker)));
      ASSERT_TRUE(fs.picker->IsDroppedDown());
      EXPECT_EQ("09/07/2025", fs.picker->Text());
      HWND cal = fs.picker->PopupCalendar()->Handle();
      SYSTEMTIME first{};
      first.wYear = 2025;
      first.wMonth = 7;
      first.wDay = 1;
      POINT day = CalendarPoint(cal, MCHT_CALENDARDATE, &first);
      ASSERT_GE(day.x, 0);
      ClientToScreen(cal, &day);
      ASSERT_TRUE(LeftClick(form, day));
      EXPECT_FALSE(fs.picker->IsDroppedDown());
    }
    EXPECT_TRUE(fs.picker->Focused());
    EXPECT_EQ(c.shown, fs.picker->Text());
    EXPECT_EQ(c.shown, FormatDateTime("dd/mm/yyyy", fs.picker->Date()));
    fs.other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
    EXPECT_EQ(c.shown, fs.picker->Text());
    ds->Post();
    ASSERT_FALSE(ds->FieldByName("WHEN")->IsNull());
    EXPECT_EQ(c.shown, FormatDateTime("dd/mm/yyyy", ds->FieldByName("WHEN")->AsDateTime()));
  }
}

// ---------------------------------------------------------------------------------------
// The drop-down calendar

TEST(PickerDropDown, CalendarIsFreedAfterTheExit) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2023, 1, 10));
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  fs.picker->DropDown();
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  EXPECT_TRUE(kxPickerMouseHookInstalled());
  TkxPopupCalendar* cal = fs.picker->PopupCalendar();
  HWND calWindow = cal->Handle();
  fs.other->SetFocus();
  // The kill-focus closed it at once; the posted message frees it once the exit is over.
  EXPECT_FALSE(IsWindowVisible(calWindow));
  EXPECT_FALSE(kxPickerMouseHookInstalled());
  EXPECT_EQ(0u, ThreadMouseHookCount());
  ASSERT_TRUE(WaitUntil([&] { return fs.picker->PopupCalendar() == nullptr; }));
  EXPECT_FALSE(IsWindow(calWindow));
  EXPECT_EQ(RegisterWindowMessageA("KFDATEPICKERDESTROYCALENDAR"), kxDatePickerDestroyCalendarMessage());
}

// An empty picker opens on today (the clock pinned); the calendar takes the picker's limits,
// or the widest ones when none is set.
TEST(PickerDropDown, OpensOnTodayWithThePickersLimits) {
  SetClock([] { return EncodeDateTime(2025, 7, 9, 14, 20, 0, 0); });
  struct ClockBack {
    ~ClockBack() { SetClock(nullptr); }
  } clockBack;
  FormScope fs;
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  EXPECT_EQ("", fs.picker->Text());
  fs.picker->DropDown();
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2025, 7, 9), fs.picker->Date());
  EXPECT_EQ(0u, fs.picker->Text().find("09/07/2025"));
  EXPECT_TRUE(fs.picker->Modified());
  TkxPopupCalendar* cal = fs.picker->PopupCalendar();
  EXPECT_EQ(EncodeDate(9999, 12, 31), cal->MaxDate());
  EXPECT_EQ(EncodeDate(1899, 12, 31), cal->MinDate());
  fs.picker->CloseUp(false);
  fs.picker->SetMinDate(EncodeDate(2025, 7, 1));
  fs.picker->SetMaxDate(EncodeDate(2025, 7, 20));
  fs.picker->DropDown();
  EXPECT_EQ(EncodeDate(2025, 7, 20), cal->MaxDate());
  EXPECT_EQ(EncodeDate(2025, 7, 1), cal->MinDate());
  fs.picker->CloseUp(true);
}

// No hint shows over the open calendar: ShowHint is off while it is down and comes back as it
// was at the closing, accepted or cancelled, also when the drop-down is asked for again while
// down.
TEST(PickerDropDown, HintsAreOffWhileDown) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2023, 1, 10));
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  const struct {
    bool shown;
    bool accept;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown ? "shown" : "hidden") + (c.accept ? ", accepted" : ", cancelled"));
    fs.picker->SetShowHint(c.shown);
    fs.picker->DropDown();
    ASSERT_TRUE(fs.picker->IsDroppedDown());
    EXPECT_FALSE(fs.picker->ShowHint());
    fs.picker->DropDown();
    EXPECT_FALSE(fs.picker->ShowHint());
    fs.picker->CloseUp(c.accept);
    EXPECT_FALSE(fs.picker->IsDroppedDown());
    EXPECT_EQ(fs.picker->ShowHint(), c.shown);
  }
}

// Opening and closing the calendar by the user's keys and clicks leaves the picker's hint
// settings as they were: ShowHint off while down, then ShowHint and ParentShowHint given back,
// so that a picker that followed its form's ShowHint follows it again (a change of the form's
// made while the calendar was down included).
TEST(PickerDropDown, ClosingGivesBackShowHintAndParentShowHint) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2023, 1, 10));
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  HWND form = fs.form->Handle();
  enum Close { kEscape, kAltUp, kButton };
  const struct {
    bool formHints;
    bool parentShowHint;
    bool showHint;
    Close close;
    bool formHintsWhileDown;
  } cases[] = {
      {true, true, true, kEscape, true},     {true, true, true, kAltUp, true},
      {false, true, false, kButton, false},  {true, true, true, kAltUp, false},
      {false, false, true, kEscape, false},  {true, false, false, kButton, true},
      {false, false, false, kAltUp, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << c.formHints << ", parent " << c.parentShowHint << ", own "
                                    << c.showHint << ", close " << c.close << ", form while down "
                                    << c.formHintsWhileDown);
    fs.form->SetShowHint(c.formHints);
    if (c.parentShowHint) {
      fs.picker->SetParentShowHint(true);
    } else {
      fs.picker->SetShowHint(c.showHint);
    }
    ASSERT_EQ(fs.picker->ShowHint(), c.showHint);
    ASSERT_EQ(fs.picker->ParentShowHint(), c.parentShowHint);
    testsupport::PressKeys({VK_MENU, VK_DOWN});
    ASSERT_TRUE(testsupport::WaitInputTaken(form));
    ASSERT_TRUE(fs.picker->IsDroppedDown());
    EXPECT_FALSE(fs.picker->ShowHint());
    fs.form->SetShowHint(c.formHintsWhileDown);
    EXPECT_FALSE(fs.picker->ShowHint());
    switch (c.close) {
      case kEscape:
        testsupport::PressKeys({VK_ESCAPE});
        break;
      case kAltUp:
        testsupport::PressKeys({VK_MENU, VK_UP});
        break;
      case kButton:
        ASSERT_TRUE(LeftClick(form, ButtonPoint(fs.picker)));
        break;
    }
    ASSERT_TRUE(testsupport::WaitInputTaken(form));
    ASSERT_FALSE(fs.picker->IsDroppedDown());
    EXPECT_EQ(fs.picker->ParentShowHint(), c.parentShowHint);
    EXPECT_EQ(fs.picker->ShowHint(), c.parentShowHint ? c.formHintsWhileDown : c.showHint);
    // Still following the form, or still not.
    fs.form->SetShowHint(!fs.form->ShowHint());
    EXPECT_EQ(fs.picker->ShowHint(), c.parentShowHint ? fs.form->ShowHint() : c.showHint);
  }
}

// The calendar opens at least at the month's minimum size, which is its client area: the thin
// border adds a pixel on each side of the window, so no part of the month is clipped. A popup
// size above the minimum is taken as it is.
TEST(PickerDropDown, TheMinimumSizeIsInsideTheBorder) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2023, 1, 10));
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  fs.picker->CalendarAttributes()->SetPopupWidth(0);
  fs.picker->CalendarAttributes()->SetPopupHeight(0);
  fs.picker->DropDown();
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  HWND cal = fs.picker->PopupCalendar()->Handle();
  RECT least{};
  ASSERT_NE(SendMessageA(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&least)), 0);
  const int minW = least.right - least.left, minH = least.bottom - least.top;
  ASSERT_GT(minW, 0);
  ASSERT_GT(minH, 0);
  RECT window = WindowRect(cal), client;
  GetClientRect(cal, &client);
  EXPECT_EQ(window.right - window.left, minW + 2);
  EXPECT_EQ(window.bottom - window.top, minH + 2);
  EXPECT_EQ(client.right - client.left, minW) << "the whole month inside the border";
  EXPECT_EQ(client.bottom - client.top, minH);
  fs.picker->CloseUp(true);
  fs.picker->CalendarAttributes()->SetPopupWidth(minW + 40);
  fs.picker->CalendarAttributes()->SetPopupHeight(minH + 30);
  fs.picker->DropDown();
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  window = WindowRect(fs.picker->PopupCalendar()->Handle());
  EXPECT_EQ(window.right - window.left, minW + 40);
  EXPECT_EQ(window.bottom - window.top, minH + 30);
  fs.picker->CloseUp(true);
}

TEST(PickerDropDown, TimeOnlyPickerNeverOpens) {
  FormScope fs;
  fs.picker->SetUnboundDataType(kxDTEdtTime);
  fs.picker->SetTime(EncodeTime(8, 0, 0, 0));
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  fs.picker->DropDown();
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(nullptr, fs.picker->PopupCalendar());
  EXPECT_FALSE(fs.picker->ButtonHost()->Visible());
}

// The button clicked while another control has the focus: the click focuses the picker and
// drops the calendar down, and the picker settles (no painting without end).
TEST(PickerDropDown, ButtonClickedWhileAnotherControlHasTheFocus) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2023, 5, 17));
  ASSERT_TRUE(fs.Show());
  fs.other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
  HWND form = fs.form->Handle();
  ASSERT_TRUE(LeftClick(form, ButtonPoint(fs.picker)));
  EXPECT_TRUE(fs.picker->Focused());
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  EXPECT_TRUE(testsupport::WaitSettled(form));
  EXPECT_TRUE(testsupport::WaitSettled(fs.picker->PopupCalendar()->Handle()));
  // The button takes it up again.
  ASSERT_TRUE(LeftClick(form, ButtonPoint(fs.picker)));
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2023, 5, 17), fs.picker->Date());
}

// A host's hook that keeps the window focus in one top-level window.
HWND gKeepFocusIn = nullptr;
LRESULT CALLBACK KeepFocusHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_SETFOCUS && GetAncestor(reinterpret_cast<HWND>(wp), GA_ROOT) != gKeepFocusIn) return 1;
  return CallNextHookEx(nullptr, code, wp, lp);
}

// The button of the picker that is its form's active control opens the calendar also when
// the window focus stays elsewhere (here a host keeps it in its other form); the button of a
// picker that is not the form's active control opens nothing then.
TEST(PickerDropDown, ButtonOfTheFormsActiveControlOpensWithoutTheWindowFocus) {
  struct Row {
    const char* what;
    bool pickerActive;
  } rows[] = {{"the picker is the active control", true}, {"the edit is the active control", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FormScope fs;
    fs.picker->SetDate(EncodeDate(2023, 5, 17));
    ASSERT_TRUE(fs.Show());
    TWinControl* last = r.pickerActive ? static_cast<TWinControl*>(fs.picker) : fs.other;
    last->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return last->Focused(); }));
    EXPECT_EQ(last, fs.form->ActiveControl());
    TForm* tool = Create<TForm>();
    struct FreeTool {
      TForm* form;
      ~FreeTool() {
        gKeepFocusIn = nullptr;
        form->Free();
      }
    } freeTool{tool};
    tool->SetBounds(420, 60, 200, 120);
    auto* toolEdit = Create<TEdit>(tool);
    toolEdit->SetParent(tool);
    toolEdit->SetBounds(10, 10, 100, 21);
    tool->Show();
    ASSERT_TRUE(testsupport::WaitInFront(tool->Handle()));
    toolEdit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return toolEdit->Focused(); }));
    EXPECT_EQ(last, fs.form->ActiveControl());
    gKeepFocusIn = tool->Handle();
    HHOOK hook = SetWindowsHookExA(WH_CBT, KeepFocusHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    EXPECT_TRUE(LeftClick(fs.form->Handle(), ButtonPoint(fs.picker)));
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(fs.picker->Focused());
    EXPECT_EQ(r.pickerActive, fs.picker->IsDroppedDown());
    EXPECT_EQ(EncodeDate(2023, 5, 17), fs.picker->Date());
    fs.picker->CloseUp(true);
  }
}

// The calendar's week and the picker's own week (a day name stepped by Home and End) start
// on the user's locale's first day, or on the day CalendarAttributes names.
TEST(PickerDropDown, TheWeekFollowsTheUsersLocale) {
  struct Row {
    const char* what;
    int localeDay;  // 0 Monday ... 6 Sunday
    TkxCalDayOfWeek attribute;
    int firstDay;
    TDateTime home, end;  // from Wednesday 17 May 2023
  } rows[] = {
      {"locale Monday", 0, kxdowLocaleDefault, 0, EncodeDate(2023, 5, 15), EncodeDate(2023, 5, 21)},
      {"locale Thursday", 3, kxdowLocaleDefault, 3, EncodeDate(2023, 5, 11), EncodeDate(2023, 5, 17)},
      {"locale Sunday", 6, kxdowLocaleDefault, 6, EncodeDate(2023, 5, 14), EncodeDate(2023, 5, 20)},
      {"Saturday named", 0, kxdowSaturday, 5, EncodeDate(2023, 5, 13), EncodeDate(2023, 5, 19)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FormScope fs;
    testsupport::UserFirstDayOfWeekScope week(r.localeDay);
    ASSERT_TRUE(week.ok());
    fs.picker->CalendarAttributes()->SetFirstDayOfWeek(r.attribute);
    fs.picker->SetDisplayFormat("dddd dd/mm/yyyy");
    fs.picker->SetDate(EncodeDate(2023, 5, 17));
    ASSERT_TRUE(fs.Show());
    ASSERT_TRUE(fs.FocusPicker());
    fs.picker->DropDown();
    ASSERT_TRUE(fs.picker->IsDroppedDown());
    EXPECT_EQ(r.firstDay, LOWORD(SendMessageA(fs.picker->PopupCalendar()->Handle(), MCM_GETFIRSTDAYOFWEEK, 0, 0)));
    fs.picker->CloseUp(true);
    HWND form = fs.form->Handle();
    ASSERT_TRUE(Keys(form, {VK_HOME}));
    EXPECT_EQ(r.home, fs.picker->Date());
    ASSERT_TRUE(Keys(form, {VK_END}));
    EXPECT_EQ(r.end, fs.picker->Date());
  }
}

// Below the picker, or above it when the work area ends first; left, right or centred.
TEST(PickerDropDown, PlacedBelowOrAboveAndAligned) {
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  struct Row {
    const char* what;
    bool nearBottom;
    TkxDTCalAlignment alignment;
  } rows[] = {{"left", false, kxdtaLeft}, {"right", false, kxdtaRight}, {"centre", false, kxdtaCenter},
              {"above", true, kxdtaLeft}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FormScope fs(60, r.nearBottom ? work.bottom - 80 : 60);
    fs.form->SetHeight(70);
    fs.picker->SetWidth(260);
    fs.picker->CalendarAttributes()->SetAlignment(r.alignment);
    fs.picker->SetDate(EncodeDate(2023, 5, 17));
    ASSERT_TRUE(fs.Show());
    ASSERT_TRUE(fs.FocusPicker());
    fs.picker->DropDown();
    ASSERT_TRUE(fs.picker->IsDroppedDown());
    RECT p = WindowRect(fs.picker->Handle());
    RECT c = WindowRect(fs.picker->PopupCalendar()->Handle());
    int w = c.right - c.left, h = c.bottom - c.top;
    if (r.nearBottom) {
      EXPECT_EQ(p.top - h, c.top);
    } else {
      EXPECT_EQ(p.bottom - 1, c.top);
    }
    int b = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
    int pw = p.right - p.left;
    int expected = r.alignment == kxdtaLeft    ? p.left
                   : r.alignment == kxdtaRight ? p.left + pw - b - w - 1
                                               : p.left + static_cast<int>(std::nearbyint((pw - w - b - 1) / 2.0));
    EXPECT_EQ(expected + 1, c.left);
    fs.picker->CloseUp(true);
  }
}

// Keys and clicks while the calendar is down.
TEST(PickerDropDown, ButtonKeysAndClicks) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2023, 5, 17));
  ASSERT_TRUE(fs.Show());
  ASSERT_TRUE(fs.FocusPicker());
  HWND form = fs.form->Handle();
  auto leftClick = [&](POINT screen) { return LeftClick(form, screen); };

  // The button opens and closes it; so do Alt+Down and Alt+Up.
  POINT button = ButtonPoint(fs.picker);
  ASSERT_TRUE(leftClick(button));
  EXPECT_TRUE(fs.picker->IsDroppedDown());
  ASSERT_TRUE(leftClick(button));
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  testsupport::PressKeys({VK_MENU, VK_DOWN});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_TRUE(fs.picker->IsDroppedDown());
  testsupport::PressKeys({VK_MENU, VK_UP});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2023, 5, 17), fs.picker->Date());

  // Escape: the value before the drop-down comes back.
  fs.picker->DropDown();
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  testsupport::PressKeys({VK_LEFT});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_EQ(EncodeDate(2023, 5, 16), fs.picker->Date());  // the picker follows the calendar
  testsupport::PressKeys({VK_ESCAPE});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2023, 5, 17), fs.picker->Date());

  // Enter keeps the calendar's day (a key sent on to the calendar moves it first).
  fs.picker->DropDown();
  testsupport::PressKeys({VK_RIGHT});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_EQ(EncodeDate(2023, 5, 18), fs.picker->Date());
  testsupport::PressKeys({VK_RETURN});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2023, 5, 18), fs.picker->Date());

  // A click on the title keeps it open; a click on a day takes the day and closes it.
  fs.picker->DropDown();
  HWND cal = fs.picker->PopupCalendar()->Handle();
  auto clickAt = [&](POINT client) {
    POINT s = client;
    ClientToScreen(cal, &s);
    ASSERT_TRUE(leftClick(s));
  };
  auto findPoint = [&](UINT wanted, const SYSTEMTIME* day) { return CalendarPoint(cal, wanted, day); };
  POINT title = findPoint(MCHT_TITLEBK, nullptr);
  ASSERT_GE(title.x, 0);
  clickAt(title);
  EXPECT_TRUE(fs.picker->IsDroppedDown());
  EXPECT_EQ(fs.picker->Handle(), GetFocus());
  SYSTEMTIME d21{};
  d21.wYear = 2023;
  d21.wMonth = 5;
  d21.wDay = 21;
  POINT day = findPoint(MCHT_CALENDARDATE, &d21);
  ASSERT_GE(day.x, 0);
  clickAt(day);
  EXPECT_EQ(fs.picker->Handle(), GetFocus());
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2023, 5, 21), fs.picker->Date());

  // A click on the today line keeps it open as well.
  fs.picker->DropDown();
  cal = fs.picker->PopupCalendar()->Handle();  // a new window for each drop-down
  POINT today = findPoint(MCHT_TODAYLINK, nullptr);
  ASSERT_GE(today.x, 0);
  clickAt(today);
  EXPECT_TRUE(fs.picker->IsDroppedDown());
  testsupport::PressKeys({VK_ESCAPE});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_FALSE(fs.picker->IsDroppedDown());
  EXPECT_EQ(EncodeDate(2023, 5, 21), fs.picker->Date());

  // A click outside both windows closes it with the calendar's date.
  fs.picker->DropDown();
  testsupport::PressKeys({VK_RIGHT});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  testsupport::PressKeys({VK_RIGHT});
  ASSERT_TRUE(testsupport::WaitInputTaken(form));
  EXPECT_EQ(EncodeDate(2023, 5, 23), fs.picker->Date());
  RECT calRect = WindowRect(fs.picker->PopupCalendar()->Handle());
  POINT outside{calRect.right + 20, calRect.top + 40};
  ASSERT_EQ(form, GetAncestor(WindowFromPoint(outside), GA_ROOT));
  ASSERT_TRUE(leftClick(outside));
  ASSERT_TRUE(WaitUntil([&] { return !fs.picker->IsDroppedDown(); }));
  EXPECT_EQ(EncodeDate(2023, 5, 23), fs.picker->Date());
  EXPECT_FALSE(kxPickerMouseHookInstalled());
}

// ---------------------------------------------------------------------------------------
// Looks

uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

int CountColour(const Picture& p, uint32_t colour, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = x0; x < x1 && x < p.width; ++x) n += p.At(x, y) == colour ? 1 : 0;
  return n;
}

// A transparent frame: the window lets its parent show through only while unfocused.
TEST(PickerLooks, TransparentFrameOnlyWhileUnfocused) {
  FormScope fs;
  fs.picker->Frame()->SetEnabled(true);
  fs.picker->Frame()->SetTransparent(true);
  fs.picker->SetDate(EncodeDate(2024, 1, 2));
  ASSERT_TRUE(fs.Show());
  // Shown, the form gives the focus to its first control, the picker: the edit takes it.
  fs.other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
  auto transparent = [&] { return (GetWindowLongA(fs.picker->Handle(), GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; };
  EXPECT_TRUE(transparent());
  ASSERT_TRUE(fs.FocusPicker());
  EXPECT_FALSE(transparent());
  EXPECT_FALSE(fs.picker->Frame()->TransparentPaint());
  fs.other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
  EXPECT_TRUE(transparent());
  EXPECT_TRUE(fs.picker->Frame()->TransparentPaint());
}

// The data-aware grid as the picker knows it: by class name, with its Options read by name.
class TkxDBGrid : public TCustomGrid {
  VCL_CLASS_PROPS(TkxDBGrid, TCustomGrid)
 public:
  static void DeclareProperties(TClassInfo& info) {
    PublishProperty<TkxDBGrid>(
        info, "Options", TTypeKind::tkSet, "TkxDBGridOptions", [](const TkxDBGrid& g) { return int(g.kxOptions); },
        [](TkxDBGrid& g, const Variant& v) { g.kxOptions = unsigned(v.AsInteger()); });
  }
  using TCustomGrid::TCustomGrid;
  unsigned kxOptions = 2;  // dgAlwaysShowEditor

 protected:
  void DrawCell(int, int, const RECT&, TGridDrawState) override {}
};

// In a focused data-aware grid the picker paints itself as the grid's focused cell.
TEST(PickerLooks, FocusedCellOfTheDataAwareGrid) {
  FormScope fs;
  auto* ds = Create<base::TJnMemoryData>(fs.form);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->Open();
  ds->AppendRecord({Variant(At(2018, 11, 5, 9, 30))});
  auto* src = Create<TDataSource>(fs.form);
  src->SetDataSet(ds);
  auto* grid = Create<TkxDBGrid>(fs.form);
  grid->SetParent(fs.form);
  grid->SetBounds(10, 40, 280, 100);
  fs.picker->SetParent(grid);
  fs.picker->SetBounds(20, 30, 150, 20);
  fs.picker->SetDataSource(src);
  fs.picker->SetDataField("WHEN");
  ASSERT_TRUE(fs.Show());
  grid->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return grid->Focused(); }));
  EXPECT_TRUE(fs.picker->IsInKxGrid());
  EXPECT_EQ(2u, fs.picker->GridOptionsLow());
  fs.picker->Invalidate();
  ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));
  Picture cell = testsupport::KeepWindowPicture(fs.picker->Handle(), "grid", true);
  ASSERT_FALSE(cell.empty());
  int buttonLeft = fs.picker->ButtonHost()->Left();
  EXPECT_GT(CountColour(cell, Rgb(GetSysColor(COLOR_HIGHLIGHT)), 0, buttonLeft), (buttonLeft * cell.height) / 2);
  EXPECT_GT(CountColour(cell, Rgb(GetSysColor(COLOR_HIGHLIGHTTEXT)), 0, buttonLeft), 20);
  grid->kxOptions = 0;
  EXPECT_EQ(0u, fs.picker->GridOptionsLow());
}

TEST(PickerLooks, FocusedUnfocusedAndDroppedDown) {
  FormScope fs;
  fs.picker->SetDate(EncodeDate(2024, 2, 29));
  fs.picker->SetTime(EncodeTime(10, 15, 0, 0));
  ASSERT_TRUE(fs.Show());
  fs.other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return fs.other->Focused(); }));
  ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));
  HWND h = fs.picker->Handle();
  int buttonLeft = fs.picker->ButtonHost()->Left();
  uint32_t text = Rgb(GetSysColor(COLOR_WINDOWTEXT));
  uint32_t highlight = Rgb(GetSysColor(COLOR_HIGHLIGHT));

  Picture unfocused = testsupport::KeepWindowPicture(h, "unfocused", true);
  ASSERT_FALSE(unfocused.empty());
  EXPECT_GT(CountColour(unfocused, text, 0, buttonLeft), 20);  // the text is drawn
  EXPECT_EQ(0, CountColour(unfocused, highlight, 0, buttonLeft));
  // The button shows at the right edge in the face colour.
  EXPECT_GT(CountColour(unfocused, Rgb(GetSysColor(COLOR_BTNFACE)), buttonLeft, unfocused.width), 20);

  ASSERT_TRUE(fs.FocusPicker());
  ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));
  Picture focused = testsupport::KeepWindowPicture(h, "focused", true);
  ASSERT_FALSE(focused.empty());
  // The whole text is selected when the focus comes in from the keyboard side.
  EXPECT_GT(CountColour(focused, highlight, 0, buttonLeft), 50);

  fs.picker->DropDown();
  ASSERT_TRUE(fs.picker->IsDroppedDown());
  HWND cal = fs.picker->PopupCalendar()->Handle();
  ASSERT_TRUE(testsupport::WaitSettled(cal));
  Picture open = testsupport::KeepWindowPicture(cal, "dropdown");
  ASSERT_FALSE(open.empty());
  RECT c = WindowRect(cal);
  EXPECT_EQ(c.right - c.left, open.width);
  // A thin border all round, and the month's days inside.
  EXPECT_NE(open.At(0, open.height / 2), open.At(open.width / 2, open.height - 2));
  EXPECT_GT(CountColour(open, text, 0, open.width), 100);
  fs.picker->CloseUp(true);
}

// ---------------------------------------------------------------------------------------
// The button clicked while another control has the focus, in the setups a host builds:
// the click focuses the picker and drops the calendar down, and then the picker and its
// button rest. A paint of the picker leaves the button alone: an exposed text area repaints
// the picker only.

// A picker that paints itself also while it has the focus.
class TOwnFocusPaintPicker : public TkxDBDateTimePicker {
  VCL_CLASS(TOwnFocusPaintPicker, TkxDBDateTimePicker)
 public:
  using TkxDBDateTimePicker::TkxDBDateTimePicker;
  bool NativeFocusPaint() override { return false; }
};

enum class FocusHolder { Edit, MaskedTransparent, ComboBox, Button, Picker, Grid };
enum class Home { Form, Panel, Grid };
enum class Loop { TestWait, Application };

struct ClickSetup {
  const char* what;
  FocusHolder focused;
  Home home;
  int frame;  // 0 none, 1 drawn, 2 transparent
  bool flat;
  bool ownFocusPaint;
  int field;  // 0 unbound, 1 a value, 2 null
  bool held;  // pressed, left to rest, then released
  Loop loop;
};

// Dispatches the thread's messages the way the setup's host does (the test's wait, or the
// application object's loop) until the condition holds, at most limitMs.
bool DispatchUntil(Loop loop, const std::function<bool()>& condition, DWORD limitMs = 5000) {
  if (loop == Loop::TestWait) return WaitUntil(condition, limitMs);
  return WaitUntil(
      [&] {
        Application()->ProcessMessages();
        return condition();
      },
      limitMs, testsupport::Messages::Leave);
}

// Lets the messages of one second through: paints that keep coming show in the counter.
void DispatchOneSecond(Loop loop) {
  if (loop == Loop::TestWait) testsupport::PumpFor(1000);
  else DispatchUntil(loop, [] { return false; }, 1000);
}

INPUT LeftButton(DWORD flag) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  return in;
}

TEST(PickerDropDown, ButtonClickFromAnotherControlSettles) {
  const ClickSetup setups[] = {
      {"edit", FocusHolder::Edit, Home::Form, 0, false, false, 0, false, Loop::TestWait},
      {"masked edit with a transparent frame", FocusHolder::MaskedTransparent, Home::Form, 0, false, false, 0, false,
       Loop::TestWait},
      {"combo box, held press", FocusHolder::ComboBox, Home::Form, 0, false, false, 0, true, Loop::TestWait},
      {"push button, application loop", FocusHolder::Button, Home::Form, 0, false, false, 0, false,
       Loop::Application},
      {"second picker, bound value", FocusHolder::Picker, Home::Form, 0, false, false, 1, false, Loop::TestWait},
      {"grid, null field", FocusHolder::Grid, Home::Form, 0, false, false, 2, false, Loop::TestWait},
      {"frame and flat button, held press", FocusHolder::Edit, Home::Form, 1, true, false, 0, true, Loop::TestWait},
      {"transparent frame, bound, application loop", FocusHolder::Edit, Home::Form, 2, false, false, 1, false,
       Loop::Application},
      {"own focus painting in a panel, null field, held", FocusHolder::Edit, Home::Panel, 0, false, true, 2, true,
       Loop::TestWait},
      {"own focus painting, frame, flat, application loop, held", FocusHolder::MaskedTransparent, Home::Form, 1,
       true, true, 0, true, Loop::Application},
      {"picker in the focused grid", FocusHolder::Grid, Home::Grid, 0, false, false, 1, false, Loop::TestWait},
  };
  for (const ClickSetup& s : setups) {
    SCOPED_TRACE(s.what);
    FormScope fs;
    TWinControl* home = fs.form;
    TWinControl* focused = nullptr;
    if (s.home == Home::Panel) {
      auto* panel = Create<TPanel>(fs.form);
      panel->SetParent(fs.form);
      panel->SetBounds(5, 5, 250, 60);
      home = panel;
    } else if (s.home == Home::Grid) {
      auto* grid = Create<TkxDBGrid>(fs.form);
      grid->SetParent(fs.form);
      grid->SetBounds(5, 5, 250, 60);
      home = focused = grid;
    }
    // The picker of the setup stands where FormScope's plain one was.
    fs.picker->Free();
    fs.picker = s.ownFocusPaint ? Create<TOwnFocusPaintPicker>(fs.form) : Create<TkxDBDateTimePicker>(fs.form);
    fs.picker->SetParent(home);
    fs.picker->SetBounds(10, 10, 160, 21);
    if (s.frame > 0) fs.picker->Frame()->SetEnabled(true);
    if (s.frame > 1) fs.picker->Frame()->SetTransparent(true);
    fs.picker->ButtonEffects()->SetFlat(s.flat);
    if (s.field > 0) BindWhen(fs, s.field == 1 ? EncodeDate(2023, 5, 17) : 0);
    else fs.picker->SetDate(EncodeDate(2023, 5, 17));
    if (!focused) {
      switch (s.focused) {
        case FocusHolder::Edit: focused = fs.other; break;
        case FocusHolder::MaskedTransparent: {
          auto* edit = Create<TkxDBEdit>(fs.form);
          edit->Frame()->SetEnabled(true);
          edit->Frame()->SetTransparent(true);
          focused = edit;
          break;
        }
        case FocusHolder::ComboBox: focused = Create<TkxDBComboBox>(fs.form); break;
        case FocusHolder::Button: focused = Create<TButton>(fs.form); break;
        case FocusHolder::Picker: focused = Create<TkxDBDateTimePicker>(fs.form); break;
        case FocusHolder::Grid: focused = Create<TkxDBGrid>(fs.form); break;
      }
      if (focused != fs.other) {
        focused->SetParent(fs.form);
        focused->SetBounds(180, 120, 120, s.focused == FocusHolder::Grid ? 60 : 21);
      }
    }
    ASSERT_TRUE(fs.Show());
    ASSERT_TRUE(WaitUntil([&] {
      if (!focused->Focused()) focused->SetFocus();
      return focused->Focused();
    }));
    HWND form = fs.form->Handle();
    ASSERT_TRUE(testsupport::WaitSettled(form));
    HWND picker = fs.picker->Handle(), host = fs.picker->ButtonHost()->Handle();
    PaintCounter paints({picker, host});
    POINT button = ButtonPoint(fs.picker);
    INPUT move = ui::MouseAtScreen(0, button.x, button.y);
    ASSERT_TRUE(testsupport::SendInputTaken(&move, 1, 5000, &button));

    INPUT down = LeftButton(MOUSEEVENTF_LEFTDOWN), up = LeftButton(MOUSEEVENTF_LEFTUP);
    ui::WaitPastDoubleClickTime();
    ui::LastPressTick() = GetTickCount();
    if (s.held) {
      SendInput(1, &down, sizeof(INPUT));
      ASSERT_TRUE(DispatchUntil(s.loop, [&] { return fs.picker->Button()->Pressed(); }));
      paints.Reset();
      DispatchOneSecond(s.loop);
      EXPECT_LE(paints.Of(0), 2) << "picker paints while the button is held";
      EXPECT_LE(paints.Of(1), 2) << "button paints while it is held";
      SendInput(1, &up, sizeof(INPUT));
    } else {
      INPUT click[] = {down, up};
      SendInput(2, click, sizeof(INPUT));
    }
    ASSERT_TRUE(DispatchUntil(s.loop, [&] { return fs.picker->IsDroppedDown(); }));
    EXPECT_TRUE(fs.picker->Focused());
    EXPECT_FALSE(fs.picker->Button()->Pressed());
    auto rests = [&] { return !GetUpdateRect(picker, nullptr, FALSE) && !GetUpdateRect(host, nullptr, FALSE); };
    EXPECT_TRUE(DispatchUntil(s.loop, rests));
    paints.Reset();
    DispatchOneSecond(s.loop);
    EXPECT_LE(paints.Of(0), 2) << "picker paints in the second after the click";
    EXPECT_LE(paints.Of(1), 2) << "button paints in the second after the click";

    // The text area exposed: the picker paints it, the button keeps its look unpainted.
    paints.Reset();
    RECT text{0, 0, fs.picker->ButtonHost()->Left(), fs.picker->ClientHeight()};
    InvalidateRect(picker, &text, TRUE);
    ASSERT_TRUE(DispatchUntil(s.loop, [&] { return paints.Of(0) > 0; }));
    EXPECT_TRUE(testsupport::WaitSettled(form));
    EXPECT_EQ(0, paints.Of(1)) << "button paints after a paint of the picker's text";
    Picture face = testsupport::CaptureWindow(host, true);
    ASSERT_FALSE(face.empty());
    int dark = 0;
    for (uint32_t p : face.pixels) dark += (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) < 3 * 80 ? 1 : 0;
    EXPECT_GT(dark, 4) << "the arrow still shows on the button";
    fs.picker->CloseUp(true);
  }
}

}  // namespace

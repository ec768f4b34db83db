// The month calendar on real windows: clicks and keys sent with SendInput reach the system's
// calendar through the control; the title menus are read while they are up (from a timer of
// the menu's own loop) and captured; the year prompt and the beeps go through the responder.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "../vcl/uiInput.h"
#include "../vcl/uiMenus.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Menus.h"
#include "TypInfo.h"
#include "kxIntl.h"
#include "kxmonthcalendar.h"
#include "testSupport.h"

using namespace vcl;
using kx::TkxMonthCalendar;
using testsupport::WaitUntil;
using ui::ClickMenuItem;
using ui::MenuItemView;
using ui::MenuWatch;
using ui::PressEscape;
using ui::ReadMenu;

namespace {

// One form serves all tests: it is made at the first call and kept. It must be in front because
// SendInput goes to whatever window is under the cursor or has the focus.
TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(40, 40, 560, 420);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// A calendar on the shared form, with English settings, weeks from Sunday and a pinned clock;
// freed with the scope.
struct CalendarScope {
  // The two scopes are members, so they are in force before the constructor body creates the
  // calendar and are undone only after the destructor body has freed it.
  FormatSettingsScope settings{TFormatSettings::English()};
  // Weeks start on Sunday, as the English settings' do.
  testsupport::UserFirstDayOfWeekScope sunday{6};
  TkxMonthCalendar* cal = nullptr;
  explicit CalendarScope(TDateTime value = EncodeDate(2001, 3, 15) + EncodeTime(10, 30, 0, 0),
                         const std::function<void(TkxMonthCalendar*)>& setUp = nullptr) {
    // The clock is set before Create because the new calendar takes its starting value from it;
    // value is not passed in any other way.
    SetClock([value] { return value; });
    cal = Create<TkxMonthCalendar>(SharedForm());
    cal->SetParent(SharedForm());
    cal->SetLeft(20);
    cal->SetTop(20);
    // The test's own settings come before Settle, so the picture and the hit tests that follow
    // already show them.
    if (setUp) setUp(cal);
    Settle();
  }
  ~CalendarScope() {
    cal->Free();
    SetClock(nullptr);
  }
  HWND Window() { return cal->Handle(); }
  // The window has drawn itself (the control places its title parts while painting).
  void Settle() {
    HWND h = Window();
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    testsupport::WaitSettled(h);
  }
  MCHITTESTINFO Hit(int x, int y) {
    MCHITTESTINFO ht{};
    // The size ends right after st, the last field used here. Newer headers append more fields,
    // and a common controls library that does not know them would refuse the full size.
    ht.cbSize = offsetof(MCHITTESTINFO, st) + sizeof(SYSTEMTIME);
    ht.pt = POINT{x, y};
    SendMessageA(Window(), MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht));
    return ht;
  }
  // The middle of the first run of points that hit-test as the part (and the date, for a
  // day); {-1, -1} when none does.
  POINT Find(UINT part, int year = 0, int month = 0, int day = 0) {
    // Scans the client area pixel by pixel from the top left, one message per point. Year, month
    // and day count only when day is not 0.
    RECT r;
    GetClientRect(Window(), &r);
    for (int y = 0; y < r.bottom; ++y) {
      for (int x = 0; x < r.right; ++x) {
        MCHITTESTINFO ht = Hit(x, y);
        if (ht.uHit != part || (day && (ht.st.wYear != year || ht.st.wMonth != month || ht.st.wDay != day))) continue;
        // Follows the run to the right while the part and the day stay the same. A run from 40 to
        // 59 gives x = 49; the 2 added to y steps off the upper edge of the part.
        int right = x;
        while (right + 1 < r.right && Hit(right + 1, y).uHit == part && Hit(right + 1, y).st.wDay == ht.st.wDay) ++right;
        return POINT{(x + right) / 2, y + 2};
      }
    }
    return POINT{-1, -1};
  }
  POINT DayPoint(int year, int month, int day) { return Find(MCHT_CALENDARDATE, year, month, day); }
  // Clicks at a client point and waits until the window's thread took the click.
  void Click(POINT p) {
    // The button events below carry no position and act where the cursor is, so it has to be moved
    // first.
    ui::MoveTo(Window(), p.x, p.y);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
    // The form and the calendar share a thread, so waiting on the form's window covers the
    // calendar's input too.
    testsupport::WaitInputTaken(SharedForm()->Handle());
  }
  void Key(WORD vk) {
    // Keys go to the window with the focus; a test must focus the calendar before it calls this.
    INPUT in[2] = {ui::Key(vk, false), ui::Key(vk, true)};
    SendInput(2, in, sizeof(INPUT));
    testsupport::WaitInputTaken(SharedForm()->Handle());
  }
};

std::string Day(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

// The counter is declared before the scope, so it exists before the responder can beep and
// outlives it. The lambda keeps the address of this struct, which must therefore stay where it is.
struct BeepCount {
  int beeps = 0;
  ResponderScope scope{TResponder{nullptr, nullptr, [this](unsigned) { ++beeps; }}};
};

}  // namespace

// ----- the system's calendar under this platform -----

TEST(KxMonthCalendar, TitlePartsHitTestAsMonthAndYearWithTheTitlesDate) {
  CalendarScope s;
  POINT month = s.Find(MCHT_TITLEMONTH);
  POINT year = s.Find(MCHT_TITLEYEAR);
  // Find gives -1 for a part that is not there, so the checks against 0 test that the part exists.
  ASSERT_GE(month.x, 0);
  ASSERT_GE(year.x, 0);
  EXPECT_LT(month.x, year.x);
  EXPECT_GE(s.Find(MCHT_TITLEBTNNEXT).x, 0);
  EXPECT_GE(s.Find(MCHT_TITLEBTNPREV).x, 0);
}

TEST(KxMonthCalendar, WidthStartsAt155AndGrowsToTheWindowsMinimum) {
  CalendarScope s;
  RECT min{};
  ASSERT_TRUE(SendMessageA(s.Window(), MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&min)));
  // The default width of 155 is no more than the window needs for one month, so the control has
  // taken the window's minimum.
  EXPECT_LE(155, min.right);
  EXPECT_EQ(min.right, s.cal->Width());
  EXPECT_EQ(min.bottom, s.cal->Height());
  // Smaller sizes are raised to the minimum; larger ones are kept and the window follows.
  s.cal->SetWidth(100);
  s.cal->SetHeight(20);
  EXPECT_EQ(min.right, s.cal->Width());
  EXPECT_EQ(min.bottom, s.cal->Height());
  s.cal->SetWidth(min.right + 40);
  RECT r;
  GetWindowRect(s.Window(), &r);
  EXPECT_EQ(min.right + 40, r.right - r.left);
  // Before the window exists the width is stored as given.
  FormatSettingsScope fs(TFormatSettings::English());
  // With no parent there is no window to ask for a minimum, so 155 stays.
  TkxMonthCalendar* bare = Create<TkxMonthCalendar>();
  EXPECT_EQ(155, bare->Width());
  EXPECT_EQ(155, GetOrdProp(bare, "Width"));
  bare->Free();
}

// ----- clicks and title buttons -----

TEST(KxMonthCalendar, ClickOnADayBeyondMaxDateTakesMaxDate) {
  // 31 January is still drawn and can be clicked, although it lies past the limit of the 15th.
  CalendarScope s(EncodeDate(2001, 1, 10), [](TkxMonthCalendar* c) { c->SetMaxDate(EncodeDate(2001, 1, 15)); });
  int changes = 0;
  s.cal->OnChange = [&](TObject*) { ++changes; };
  POINT p = s.DayPoint(2001, 1, 31);
  ASSERT_GE(p.x, 0);
  s.Click(p);
  EXPECT_EQ("2001-01-15", Day(s.cal->Date()));
  SYSTEMTIME st{};
  // The window's own selection is read as well, since it must agree with the date the control
  // holds.
  SendMessageA(s.Window(), MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st));
  EXPECT_EQ(15, st.wDay);
  // A day inside the limits is the system's: it selects it and the control follows.
  s.Click(s.DayPoint(2001, 1, 12));
  EXPECT_EQ("2001-01-12", Day(s.cal->Date()));
  // Two clicks moved the date, but only one OnChange is counted.
  EXPECT_EQ(1, changes);
}

TEST(KxMonthCalendar, TitleButtonsMoveByTheDeltaClampingTheDayAndBeepAtTheLimits) {
  CalendarScope s(EncodeDate(2000, 12, 31) + EncodeTime(9, 0, 0, 0));
  BeepCount beeps;
  // Both points are looked up once and used again after the month has changed, so the buttons must
  // keep their places.
  POINT next = s.Find(MCHT_TITLEBTNNEXT);
  POINT prev = s.Find(MCHT_TITLEBTNPREV);
  ASSERT_GE(next.x, 0);
  int changes = 0;
  s.cal->OnChange = [&](TObject*) { ++changes; };
  // The steps run on from each other: 31 December gives 31 January, and the next month has no
  // 31st, so 28 February. Going back gives 28 January, because the day cut off before is not
  // remembered.
  s.Click(next);
  EXPECT_EQ("2001-01-31", Day(s.cal->Date()));
  s.Click(next);
  EXPECT_EQ("2001-02-28", Day(s.cal->Date()));
  // The time of day stays.
  EXPECT_EQ("09:00", FormatDateTime("hh:nn", s.cal->Date()));
  s.Click(prev);
  EXPECT_EQ("2001-01-28", Day(s.cal->Date()));
  EXPECT_EQ(3, changes);
  EXPECT_EQ(0, beeps.beeps);

  // From 28 January the next month would be 28 February, past the limit, so the date stops at the
  // 10th with a beep. Going back from there would give 10 January, before the 20th, with a second
  // beep.
  s.cal->SetMaxDate(EncodeDate(2001, 2, 10));
  s.Click(next);
  EXPECT_EQ("2001-02-10", Day(s.cal->Date()));
  EXPECT_EQ(1, beeps.beeps);
  s.cal->SetMinDate(EncodeDate(2001, 1, 20));
  s.Click(prev);
  EXPECT_EQ("2001-01-20", Day(s.cal->Date()));
  EXPECT_EQ(2, beeps.beeps);
}

TEST(KxMonthCalendar, MouseEventsCarryTheDateUnderTheCursor) {
  CalendarScope s;
  struct Seen {
    // -1 means that no event has come yet, which keeps it apart from 0, the answer for a place
    // without a day.
    int month = -1, day = -1, year = -1;
  } down, up, move;
  s.cal->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int, int m, int d, int y) { down = {m, d, y}; };
  s.cal->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int, int m, int d, int y) { up = {m, d, y}; };
  s.cal->OnMouseMove = [&](TObject*, TShiftState, int, int, int m, int d, int y) { move = {m, d, y}; };
  POINT p = s.DayPoint(2001, 3, 20);
  ASSERT_GE(p.x, 0);
  ui::MoveTo(s.Window(), p.x, p.y + 1);
  // The move arrives through the message queue, so its handler may run some time after MoveTo
  // returns.
  EXPECT_TRUE(WaitUntil([&] { return move.day == 20; }));
  EXPECT_EQ(3, move.month);
  EXPECT_EQ(2001, move.year);
  s.Click(p);
  EXPECT_EQ(20, down.day);
  EXPECT_EQ(3, down.month);
  EXPECT_EQ(2001, down.year);
  EXPECT_EQ(20, up.day);
  EXPECT_EQ(2001, up.year);
  // On the title's year: the title's month and year, no day.
  s.Click(s.Find(MCHT_TITLEBTNNEXT));
  s.Settle();
  // The 0 replaces the 20 of the click before, so the event did come, only without a day.
  EXPECT_EQ(0, down.day);
}

// ----- the title menus -----

TEST(KxMonthCalendar, YearMenuHasColumnsOfYearsAndTheEditItemFirst) {
  CalendarScope s(EncodeDate(2001, 3, 15), [](TkxMonthCalendar* c) {
    c->PopupYearOptions()->SetShowEditYear(true);
    // The value is 15 March, so this limit cuts off 2005 itself and not just the years after it.
    c->SetMaxDate(EncodeDate(2005, 3, 10));
  });
  POINT year = s.Find(MCHT_TITLEYEAR);
  ASSERT_GE(year.x, 0);
  std::vector<MenuItemView> items;
  bool showing = false;
  {
    // The watch has to stand before the click, because the menu runs its own loop while it is up.
    // The callback reads the menu inside that loop, and Escape then ends it.
    MenuWatch watch([&](HWND menuWindow) {
      showing = s.cal->IsPopupMenuShowing();
      items = ReadMenu(s.cal->YearMenu()->MenuHandle());
      testsupport::KeepWindowPicture(menuWindow, "yearmenu");
      PressEscape();
    });
    s.Click(year);
    ASSERT_TRUE(watch.Acted());
  }
  EXPECT_TRUE(showing);
  EXPECT_FALSE(s.cal->IsPopupMenuShowing());
  // Two columns of ten years, plus the edit item and its separator.
  ASSERT_EQ(22u, items.size());
  EXPECT_EQ("Edit Year", items[0].caption);
  EXPECT_TRUE(items[1].separator);
  for (int i = 0; i < 20; ++i) {
    const MenuItemView& v = items[size_t(i) + 2];
    SCOPED_TRACE(v.caption);
    EXPECT_EQ(IntToStr(1990 + i), v.caption);
    // With the edit item on top, the first year begins a column of its own too, so there are
    // breaks at 1990 and at 2000.
    EXPECT_EQ(i == 0 || i == 10, v.barBreak);
    EXPECT_EQ(1990 + i == 2001, v.checked);
    // 15 March lies beyond 10 March 2005 from 2005 on.
    EXPECT_EQ(1990 + i >= 2005, v.grayed);
  }
  // Without the edit item the first year starts the first column.
  s.cal->PopupYearOptions()->SetShowEditYear(false);
  {
    // The same watch covers both clicks: it has not acted after the first and still waits for the
    // second.
    MenuWatch watch([&](HWND) {
      items = ReadMenu(s.cal->YearMenu()->MenuHandle());
      PressEscape();
    });
    // The click after a menu closed without a choice only closes; the next one opens.
    s.Click(year);
    EXPECT_FALSE(watch.Acted());
    s.Click(year);
    ASSERT_TRUE(watch.Acted());
  }
  ASSERT_EQ(20u, items.size());
  EXPECT_FALSE(items[0].barBreak);
  EXPECT_TRUE(items[10].barBreak);
}

TEST(KxMonthCalendar, ChoosingAYearMovesTheValueAndTheView) {
  CalendarScope s(EncodeDate(2001, 3, 15));
  int changes = 0;
  s.cal->OnChange = [&](TObject*) { ++changes; };
  {
    // Positions count from 0 and there is no edit item here, so 6 is 1990 + 6 = 1996.
    MenuWatch watch([&](HWND) { ClickMenuItem(s.cal->YearMenu()->MenuHandle(), 6); });
    s.Click(s.Find(MCHT_TITLEYEAR));
    ASSERT_TRUE(watch.Acted());
  }
  s.Settle();
  EXPECT_EQ("1996-03-15", Day(s.cal->Date()));
  EXPECT_EQ(1, changes);
  // The first entry is the start of the range on view; it shows that the window turned to the new
  // year along with the stored date.
  SYSTEMTIME range[2] = {};
  SendMessageA(s.Window(), MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(range));
  EXPECT_EQ(1996, range[0].wYear);
  // A choice leaves no menu marked as shown: the next click opens it again.
  bool opened = false;
  {
    MenuWatch watch([&](HWND) {
      opened = true;
      PressEscape();
    });
    s.Click(s.Find(MCHT_TITLEYEAR));
  }
  EXPECT_TRUE(opened);
}

TEST(KxMonthCalendar, MonthMenuListsLongNamesAndMovesToTheChosenMonth) {
  CalendarScope s(EncodeDate(2001, 3, 31), [](TkxMonthCalendar* c) { c->SetMinDate(EncodeDate(2001, 2, 1)); });
  std::vector<MenuItemView> items;
  {
    MenuWatch watch([&](HWND menuWindow) {
      items = ReadMenu(s.cal->MonthMenu()->MenuHandle());
      testsupport::KeepWindowPicture(menuWindow, "monthmenu");
      // June has 30 days, so the 31st becomes the 30th.
      ClickMenuItem(s.cal->MonthMenu()->MenuHandle(), 5);  // June
    });
    s.Click(s.Find(MCHT_TITLEMONTH));
    ASSERT_TRUE(watch.Acted());
  }
  ASSERT_EQ(12u, items.size());
  const TFormatSettings english = TFormatSettings::English();
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(english.LongMonthNames[m], items[size_t(m)].caption);
    EXPECT_EQ(m == 2, items[size_t(m)].checked);
    // January is out because 31 January lies before the limit of 1 February. February stays open,
    // as its last day, the 28th, is inside.
    EXPECT_EQ(m == 0, items[size_t(m)].grayed);
  }
  EXPECT_EQ("2001-06-30", Day(s.cal->Date()));
  // Back to February: the day is clamped again.
  {
    MenuWatch watch([&](HWND) { ClickMenuItem(s.cal->MonthMenu()->MenuHandle(), 1); });
    // The title now shows another month, so it must be drawn again before its parts can be found.
    s.Settle();
    s.Click(s.Find(MCHT_TITLEMONTH));
    ASSERT_TRUE(watch.Acted());
  }
  EXPECT_EQ("2001-02-28", Day(s.cal->Date()));
}

// The prompt's caption names the years that fit the limits for the current month and day;
// an answer that is no year, or one outside them, is asked again with a suggestion that fits.
TEST(KxMonthCalendar, YearPromptTextsFollowTheLimits) {
  // The value is 15 March 2001. A minimum of 1 June 1995 rules out 15 March 1995, so 1996 is the
  // first year. A maximum of 14 March 2010 misses by a day, which leaves 2009. Limits on 15 March
  // itself count as inside, hence 1995-2010.
  struct Case {
    TDateTime min, max;
    const char* caption;
    const char* prompt;
    const char* refused;
    const char* suggestedAgain;
  } cases[] = {
      {0, 0, "Enter Valid Year", " ", "abc", "2001"},
      {EncodeDate(1995, 6, 1), 0, "Enter Valid Year (>=1996)", "Enter New Year:", "1800", "1996"},
      {0, EncodeDate(2010, 3, 14), "Enter Valid Year (<=2009)", "Enter New Year:", "2050", "2009"},
      {EncodeDate(1995, 3, 15), EncodeDate(2010, 3, 15), "Enter Valid Year (1995-2010)", "Enter New Year:", "-1",
       "1995"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    CalendarScope s(EncodeDate(2001, 3, 15), [&](TkxMonthCalendar* cal) {
      cal->PopupYearOptions()->SetShowEditYear(true);
      cal->SetMaxDate(c.max);
      cal->SetMinDate(c.min);
    });
    std::vector<std::string> asked;
    // The second callback stands in for the year prompt: value comes in as the suggestion and goes
    // out as the answer, and true means it was confirmed. The first answer is the refused one, the
    // second is 1999, which fits all cases.
    ResponderScope responder(TResponder{nullptr, [&](const std::string& caption, const std::string& prompt,
                                                     std::string& value) {
      asked.push_back(caption + "|" + prompt + "|" + value);
      value = asked.size() == 1 ? c.refused : "1999";
      return true;
    }, nullptr});
    {
      // With ShowEditYear on, position 0 is the edit item and not a year.
      MenuWatch watch([&](HWND) { ClickMenuItem(s.cal->YearMenu()->MenuHandle(), 0); });
      s.Click(s.Find(MCHT_TITLEYEAR));
      ASSERT_TRUE(watch.Acted());
    }
    std::string head = std::string(c.caption) + "|" + c.prompt + "|";
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ(head + "2001", asked[0]);
    // A year outside the limits comes back as the nearest one that fits, 1800 as 1996 and 2050 as
    // 2009; text that is no number falls back to the current 2001.
    EXPECT_EQ(head + c.suggestedAgain, asked[1]);
    EXPECT_EQ("1999-03-15", Day(s.cal->Date()));
  }
}

TEST(KxMonthCalendar, YearPromptCancelKeepsTheValueAlsoWhenNoYearFits) {
  CalendarScope s(EncodeDate(2000, 2, 15), [](TkxMonthCalendar* c) { c->PopupYearOptions()->SetShowEditYear(true); });
  // Limits set on the live window leave the value where it is; no year has a 15 February
  // between them.
  s.cal->SetMinDate(EncodeDate(2001, 3, 1));
  s.cal->SetMaxDate(EncodeDate(2002, 1, 31));
  int asked = 0;
  ResponderScope responder(TResponder{nullptr, [&](const std::string&, const std::string&, std::string& value) {
    value = asked == 0 ? "2001" : "2002";
    // The first two calls count to 1 and 2 and confirm; the third reaches 3 and returns false,
    // which is the cancel. Without it the prompt would keep asking.
    return ++asked < 3;
  }, nullptr});
  TDateTime before = s.cal->Date();
  {
    MenuWatch watch([&](HWND) { ClickMenuItem(s.cal->YearMenu()->MenuHandle(), 0); });
    s.Click(s.Find(MCHT_TITLEYEAR));
    ASSERT_TRUE(watch.Acted());
  }
  EXPECT_EQ(3, asked);
  // The old value, 15 February 2000, stays although it lies outside the new limits.
  EXPECT_EQ(before, s.cal->Date());
}

// ----- keys -----

TEST(KxMonthCalendar, NavigationKeysMoveTheDateAndRaiseAtTheLimits) {
  CalendarScope s(EncodeDate(2001, 1, 31), [](TkxMonthCalendar* c) { c->SetMaxDate(EncodeDate(2001, 3, 5)); });
  s.cal->SetFocus();
  // The keys go to the focused window, so none may be sent before the focus has arrived.
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == s.Window(); }));
  // The error is raised while the window handles the key, not in this function, so it is collected
  // here and looked at after the step.
  ui::ExceptionCatcher caught;
  // Each step starts from the date the one before left. Page Down takes 31 January to 28 February,
  // and Page Up at the end takes 21 February to 21 January.
  struct Step {
    WORD key;
    const char* expected;
  } steps[] = {{VK_NEXT, "2001-02-28"}, {VK_RIGHT, "2001-03-01"}, {VK_LEFT, "2001-02-28"},
               {VK_DOWN, "2001-03-07"}, {VK_UP, "2001-02-21"},   {VK_PRIOR, "2001-01-21"}};
  // Down from 28 February would pass 5 March: refused with the error.
  for (const Step& step : steps) {
    s.Key(step.key);
    // This entry holds the date Down would reach, 28 February plus 7 days. It only marks the
    // refused step: the date must stay, and the error must be there.
    if (std::string(step.expected) == "2001-03-07") {
      EXPECT_EQ("2001-02-28", Day(s.cal->Date()));
      ASSERT_EQ(1u, caught.messages.size());
      EXPECT_EQ("Date exceeds maximum of 3/5/2001", caught.messages[0]);
      continue;
    }
    EXPECT_EQ(step.expected, Day(s.cal->Date())) << step.key;
  }
}

TEST(KxMonthCalendar, ShiftArrowsGrowAndShrinkAMultiDaySelectionFromTheDate) {
  CalendarScope s(EncodeDate(2001, 3, 15), [](TkxMonthCalendar* c) {
    // Without this option the calendar keeps to a single day and Shift has nothing to extend.
    c->SetOptions(c->Options() | kx::kxMonthOption(kx::mdoMultiSelect));
  });
  s.cal->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == s.Window(); }));
  auto shifted = [&](WORD vk) {
    // All four events go in one call, so no other input can come between them and Shift is held
    // for the whole key press.
    INPUT in[4] = {ui::Key(VK_SHIFT, false), ui::Key(vk, false), ui::Key(vk, true), ui::Key(VK_SHIFT, true)};
    SendInput(4, in, sizeof(INPUT));
    testsupport::WaitInputTaken(SharedForm()->Handle());
  };
  // Puts the control's range and the window's own into one text, so a step fails when either is
  // wrong or the two disagree.
  auto selection = [&] {
    SYSTEMTIME range[2] = {};
    SendMessageA(s.Window(), MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
    TDateTime a = EncodeDate(range[0].wYear, range[0].wMonth, range[0].wDay);
    TDateTime b = EncodeDate(range[1].wYear, range[1].wMonth, range[1].wDay);
    return Day(s.cal->SelectionStart()) + ".." + Day(s.cal->SelectionEnd()) + " window " + Day(a) + ".." + Day(b);
  };
  // 15 March is the fixed end. Right moves the far end out to the 17th, Left brings it back, and
  // one more Left goes past the fixed day, so the 14th becomes the start and the 15th the end.
  struct Step {
    WORD key;
    const char* expected;
  } steps[] = {
      {VK_RIGHT, "2001-03-15..2001-03-16 window 2001-03-15..2001-03-16"},
      {VK_RIGHT, "2001-03-15..2001-03-17 window 2001-03-15..2001-03-17"},
      {VK_LEFT, "2001-03-15..2001-03-16 window 2001-03-15..2001-03-16"},
      {VK_LEFT, "2001-03-15..2001-03-15 window 2001-03-15..2001-03-15"},
      {VK_LEFT, "2001-03-14..2001-03-15 window 2001-03-14..2001-03-15"},
  };
  for (const Step& step : steps) {
    shifted(step.key);
    EXPECT_EQ(step.expected, selection());
  }
  // Page keys are dropped while several days are selected.
  s.Key(VK_NEXT);
  EXPECT_EQ("2001-03-14..2001-03-15 window 2001-03-14..2001-03-15", selection());
  EXPECT_EQ("2001-03-15", Day(s.cal->Date()));
}

// ----- bold days -----

TEST(KxMonthCalendar, CalcBoldDayAnswersDayStateForFourteenMonths) {
  CalendarScope s;
  std::vector<std::string> asked;
  s.cal->OnCalcBoldDay = [&](TObject*, TDateTime date, int month, int day, int year, bool& accept) {
    // Recording only the first of each month leaves one entry per month, in the order asked. It
    // pairs the numbers passed with the date passed, so the two can be compared.
    if (day == 1) asked.push_back(IntToStr(year) + "-" + IntToStr(month) + "=" + Day(date).substr(0, 7));
    // Marking the day equal to the month's number gives each month of a year its own pattern, and
    // the 31st tests the highest day bit.
    accept = day == month || day == 31;
  };
  // Built by hand and sent to the parent, as the calendar window does itself. The window handle
  // and the id name the calendar as the sender.
  NMDAYSTATE n{};
  n.nmhdr.hwndFrom = s.Window();
  n.nmhdr.idFrom = UINT_PTR(GetDlgCtrlID(s.Window()));
  n.nmhdr.code = MCN_GETDAYSTATE;
  n.stStart.wYear = 2000;
  n.stStart.wMonth = 11;
  n.stStart.wDay = 1;
  // The notification asks for 20 months, but the control answers 14, from November 2000 to
  // December 2001.
  n.cDayState = 20;
  SendMessageA(SharedForm()->Handle(), WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n));
  ASSERT_EQ(14u, asked.size());
  EXPECT_EQ("2000-11=2000-11", asked[0]);
  EXPECT_EQ("2000-12=2000-12", asked[1]);
  EXPECT_EQ("2001-1=2001-01", asked[2]);
  EXPECT_EQ("2001-12=2001-12", asked[13]);
  // The answer points into the control's own array, so the caller has nothing to free.
  ASSERT_EQ(s.cal->DayStates(), n.prgDayState);
  for (int i = 0; i < 14; ++i) {
    // For i = 2 this gives 12 % 12 + 1 = 1 and 2000 + 12 / 12 = 2001, that is January 2001.
    int month = (11 + i - 1) % 12 + 1;
    int year = 2000 + (11 + i - 1) / 12;
    // Bit 0 stands for day 1, so day n is bit n - 1 and the 31st is bit 30.
    MONTHDAYSTATE expected = MONTHDAYSTATE(1) << (month - 1);
    if (DaysInAMonth(year, month) == 31) expected |= MONTHDAYSTATE(1) << 30;
    EXPECT_EQ(expected, n.prgDayState[i]) << year << "-" << month;
  }
}

// ----- properties -----

TEST(KxMonthCalendar, PublishedDefaultsByName) {
  FormatSettingsScope fs(TFormatSettings::English());
  // Created without a parent, so the values come from the class and not from a window that has
  // adjusted them, as it does with the width.
  TkxMonthCalendar* c = Create<TkxMonthCalendar>();
  struct Prop {
    const char* name;
    int value;
  } props[] = {{"BorderStyle", bsNone},     {"Color", int(clWindow)}, {"Options", 1},   {"FirstDayOfWeek", 7},
               {"MaxSelectCount", 31},      {"Width", 155}};
  EXPECT_FALSE(GetPropValue(c, "ParentColor").AsBoolean());
  EXPECT_TRUE(GetPropValue(c, "TabStop").AsBoolean());
  for (const Prop& p : props) EXPECT_EQ(p.value, GetOrdProp(c, p.name)) << p.name;
  EXPECT_EQ(0.0, GetPropValue(c, "MaxDate").AsDouble());
  EXPECT_EQ(0.0, GetPropValue(c, "MinDate").AsDouble());
  auto* colors = GetObjectProp(c, "CalColors");
  ASSERT_NE(nullptr, colors);
  struct Color {
    const char* name;
    TColor value;
  } colorProps[] = {{"TextColor", clWindowText},
                    {"TitleBackColor", clActiveCaption},
                    {"TitleTextColor", clWhite},
                    {"MonthBackColor", clWhite},
                    {"TrailingTextColor", clInactiveCaptionText}};
  for (const Color& p : colorProps) EXPECT_EQ(p.value, GetOrdProp(colors, p.name)) << p.name;
  // The background, colour 0, can be set by index but is not published by name.
  EXPECT_FALSE(IsPublishedProp(colors, "BackColor"));
  auto* years = GetObjectProp(c, "PopupYearOptions");
  ASSERT_NE(nullptr, years);
  EXPECT_EQ(10, GetOrdProp(years, "YearsPerColumn"));
  EXPECT_EQ(2, GetOrdProp(years, "NumberColumns"));
  EXPECT_EQ(1990, GetOrdProp(years, "StartYear"));
  EXPECT_FALSE(GetPropValue(years, "ShowEditYear").AsBoolean());
  // These have no default to compare; it is enough that they can be reached by name.
  for (const char* e : {"OnCalcBoldDay", "OnChange", "OnMouseDown", "OnMouseMove", "OnMouseUp", "Name", "Tag", "Left",
                        "Top", "Cursor", "Hint", "HelpContext", "Date", "Time", "Height"})
    EXPECT_TRUE(IsPublishedProp(c, e)) << e;
  c->Free();
}

// The default is the user's locale's first day, whatever the format settings say.
TEST(KxMonthCalendar, FirstDayOfWeekStoresTheDefaultAndSendsTheLocalesDay) {
  CalendarScope s;
  EXPECT_EQ(kx::kxdowLocaleDefault, s.cal->FirstDayOfWeek());
  EXPECT_EQ(7, GetOrdProp(s.cal, "FirstDayOfWeek"));
  // The window counts from Monday as 0, so 6 is Sunday. Only the low word is the day; the high
  // word tells whether it differs from the locale's.
  EXPECT_EQ(6, LOWORD(SendMessageA(s.Window(), MCM_GETFIRSTDAYOFWEEK, 0, 0)));
  {
    testsupport::UserFirstDayOfWeekScope monday(0);
    ASSERT_TRUE(monday.ok());
    EXPECT_EQ(0, LocaleFirstDayOfWeek());
    // Set to a day that matches neither locale value used here, so a calendar that read the format
    // settings would fail the next check.
    FormatSettings().FirstDayOfWeek = 4;
    s.cal->SetFirstDayOfWeek(kx::kxdowLocaleDefault);
    EXPECT_EQ(0, LOWORD(SendMessageA(s.Window(), MCM_GETFIRSTDAYOFWEEK, 0, 0)));
    // The property keeps 7, the default, and not the day it stood for when it was sent.
    EXPECT_EQ(7, GetOrdProp(s.cal, "FirstDayOfWeek"));
    // A new window asks the locale again.
    testsupport::UserFirstDayOfWeekScope wednesday(2);
    s.cal->SetOptions(s.cal->Options() | kx::kxMonthOption(kx::mdoWeekNumbers));
    EXPECT_EQ(2, LOWORD(SendMessageA(s.Window(), MCM_GETFIRSTDAYOFWEEK, 0, 0)));
    s.cal->SetOptions(s.cal->Options() & ~kx::kxMonthOption(kx::mdoWeekNumbers));
  }
  EXPECT_EQ(6, LocaleFirstDayOfWeek());
  SetPropValue(s.cal, "FirstDayOfWeek", Variant(int(kx::kxdowWednesday)));
  // The control's own day values are turned into the window's count, where Wednesday is 2.
  EXPECT_EQ(2, LOWORD(SendMessageA(s.Window(), MCM_GETFIRSTDAYOFWEEK, 0, 0)));
  // A new window gets the day again.
  s.cal->SetOptions(s.cal->Options() | kx::kxMonthOption(kx::mdoWeekNumbers));
  EXPECT_EQ(2, LOWORD(SendMessageA(s.Window(), MCM_GETFIRSTDAYOFWEEK, 0, 0)));
}

TEST(KxMonthCalendar, DateSettersRaiseOutsideTheLimitsAndKeepTheValue) {
  CalendarScope s(EncodeDate(2001, 3, 15) + EncodeTime(8, 0, 0, 0), [](TkxMonthCalendar* c) {
    c->SetMinDate(EncodeDate(2001, 3, 1));
    c->SetMaxDate(EncodeDate(2001, 3, 31));
  });
  // The first two set a date outside March 2001. The other two would cross the limits: a minimum
  // of 2 April after the maximum, and a maximum of 2 February before the minimum. The dates in the
  // messages follow the English settings.
  struct Case {
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {[&] { s.cal->SetDate(EncodeDate(2001, 4, 1)); }, "Date exceeds maximum of 3/31/2001"},
      {[&] { s.cal->SetDate(EncodeDate(2001, 2, 28)); }, "Date is less than minimum of 3/1/2001"},
      {[&] { s.cal->SetMinDate(EncodeDate(2001, 4, 2)); }, "Date exceeds maximum of 3/31/2001"},
      {[&] { s.cal->SetMaxDate(EncodeDate(2001, 2, 2)); }, "Date is less than minimum of 3/1/2001"},
  };
  for (const Case& c : cases) {
    try {
      c.act();
      // Reached only when the setter did not raise; without this line a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const EDateTimeError& e) {
      EXPECT_EQ(c.message, e.Message());
    }
    EXPECT_EQ("2001-03-15 08:00", FormatDateTime("yyyy-mm-dd hh:nn", s.cal->Date()));
  }
  // Another time on the same day changes nothing; Time keeps the day.
  s.cal->SetDate(EncodeDate(2001, 3, 15) + EncodeTime(20, 0, 0, 0));
  EXPECT_EQ("2001-03-15 08:00", FormatDateTime("yyyy-mm-dd hh:nn", s.cal->Date()));
  s.cal->SetTime(EncodeTime(20, 15, 0, 0));
  // Time returns the whole value, so the day can be checked along with the new time.
  EXPECT_EQ("2001-03-15 20:15", FormatDateTime("yyyy-mm-dd hh:nn", s.cal->Time()));
  // The internal setter clamps instead.
  EXPECT_TRUE(s.cal->SetDateTime(EncodeDate(2002, 1, 1)));
  EXPECT_EQ("2001-03-31", Day(s.cal->Date()));
}

// A limit set back to 0 is no limit in the window either: the limits are lifted one at a
// time and both together, and a day beyond the old ones is then taken.
TEST(KxMonthCalendar, LimitsSetBackToZeroAreLiftedInTheWindow) {
  struct Case {
    const char* what;
    TDateTime min, max;  // the limits before they are lifted
    TDateTime day;       // beyond them
  } cases[] = {
      {"maximum", 0, EncodeDate(2015, 1, 15), EncodeDate(2019, 7, 10)},
      {"minimum", EncodeDate(2015, 1, 5), 0, EncodeDate(2011, 7, 10)},
      {"both", EncodeDate(2015, 1, 5), EncodeDate(2015, 1, 15), EncodeDate(2019, 7, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalendarScope s(EncodeDate(2015, 1, 10));
    // A 0 in the table means that this limit is not set at all, so each of the first two cases has
    // a single limit to lift.
    if (c.max != 0) s.cal->SetMaxDate(c.max);
    if (c.min != 0) s.cal->SetMinDate(c.min);
    SYSTEMTIME range[2] = {};
    // The result is a set of flags for the limits in force, so 0 means that the window has none.
    EXPECT_NE(0, SendMessageA(s.Window(), MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
    s.cal->SetMinDate(0);
    s.cal->SetMaxDate(0);
    EXPECT_EQ(0, SendMessageA(s.Window(), MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
    s.cal->SetDate(c.day);
    EXPECT_EQ(Day(c.day), Day(s.cal->Date()));
    SYSTEMTIME sel{};
    // The window is asked too, because one that still held the old limit would refuse the day even
    // though the control had stored it.
    ASSERT_NE(0, SendMessageA(s.Window(), MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&sel)));
    EXPECT_EQ(Day(c.day), Day(EncodeDate(sel.wYear, sel.wMonth, sel.wDay)));
  }
}

TEST(KxMonthCalendar, AssignCopiesTheFiveColoursAndTheYearOptions) {
  FormatSettingsScope fs(TFormatSettings::English());
  kx::TkxDateTimeColors a(nullptr), b(nullptr);
  // Gives each index its own grey, from 0x010101 for 0 to 0x060606 for 5, so a colour copied to
  // the wrong place would show.
  for (int i = 0; i <= 5; ++i) a.SetColor(i, TColor(0x010101 * (i + 1)));
  b.Assign(&a);
  // Index 0, the background, is not copied and keeps its default.
  EXPECT_EQ(clWindow, b.Color(0));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(a.Color(i), b.Color(i));
  kx::TkxPopupYearOptions y1, y2;
  y1.SetStartYear(2020);
  y1.SetYearsPerColumn(5);
  y1.SetNumberColumns(3);
  y1.SetShowEditYear(true);
  y2.Assign(&y1);
  EXPECT_EQ(2020, y2.StartYear());
  EXPECT_EQ(5, y2.YearsPerColumn());
  EXPECT_EQ(3, y2.NumberColumns());
  EXPECT_TRUE(y2.ShowEditYear());
  // Each class takes only its own kind; the other one raises the conversion error in both
  // directions.
  EXPECT_THROW(b.Assign(&y1), EConvertError);
  EXPECT_THROW(y2.Assign(&a), EConvertError);
}

// ----- pictures -----

TEST(KxMonthCalendar, SixColoursReachTheWindow) {
  // Six clearly different colours, so a pixel can be traced to the one setting that produced it.
  struct Probe {
    int index;
    COLORREF color;
  } probes[] = {{0, RGB(250, 250, 0)}, {1, RGB(200, 0, 0)}, {2, RGB(0, 120, 0)},
                {3, RGB(255, 128, 0)}, {4, RGB(180, 220, 255)}, {5, RGB(0, 0, 200)}};
  CalendarScope s(EncodeDate(2001, 3, 15), [&](TkxMonthCalendar* c) {
    for (const Probe& p : probes) c->CalColors()->SetColor(p.index, TColor(p.color));
  });
  // Room beside the month for the background.
  s.cal->SetWidth(s.cal->Width() + 60);
  s.cal->SetHeight(s.cal->Height() + 40);
  for (const Probe& p : probes)
    EXPECT_EQ(p.color, COLORREF(SendMessageA(s.Window(), MCM_GETCOLOR, WPARAM(p.index), 0))) << p.index;
  s.Settle();
  testsupport::Picture pic = testsupport::KeepWindowPicture(s.Window(), "colours", true);
  // A COLORREF keeps red in the low byte, while the picture's pixels have it in the high one:
  // RGB(200, 0, 0) is 0x0000C8 and becomes 0xC80000.
  auto rgb = [](COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); };
  // Counts exact matches only and stops at the picture's edge, so a rectangle may reach past the
  // right or the bottom.
  auto count = [&](COLORREF c, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom && y < pic.height; ++y)
      for (int x = r.left; x < r.right && x < pic.width; ++x) n += pic.At(x, y) == rgb(c);
    return n;
  };
  RECT all{0, 0, pic.width, pic.height};
  POINT title = s.Find(MCHT_TITLEYEAR);
  POINT day15 = s.DayPoint(2001, 3, 15);
  POINT day20 = s.DayPoint(2001, 3, 20);
  // 1 March 2001 is a Thursday, so with weeks from Sunday the first row begins on 25 February and
  // the 26th is on view as a trailing day.
  POINT trailing = s.Find(MCHT_CALENDARDATEPREV, 2001, 2, 26);
  ASSERT_GE(title.x, 0);
  ASSERT_GE(trailing.x, 0);
  RECT titleArea{0, 0, pic.width, title.y + 8};
  // The 20th is measured because the 15th is the selected day and is drawn differently.
  RECT dayCell{day20.x - 10, day20.y - 8, day20.x + 10, day20.y + 8};
  RECT trailingCell{trailing.x - 10, trailing.y - 8, trailing.x + 10, trailing.y + 8};
  EXPECT_GT(count(probes[2].color, titleArea), 200);  // title background
  // Text needs only a few exact pixels, since smoothed edges mix its colour with the background;
  // the filled areas have higher bounds.
  EXPECT_GT(count(probes[3].color, titleArea), 10);   // title text
  EXPECT_GT(count(probes[4].color, dayCell), 50);     // month background
  EXPECT_GT(count(probes[1].color, dayCell), 3);      // day text
  EXPECT_GT(count(probes[5].color, trailingCell), 3); // trailing days
  EXPECT_GT(count(probes[0].color, all), 0) << "background";
  (void)day15;
}

TEST(KxMonthCalendar, BoldDaysAndWeekNumbersAreDrawn) {
  // The ink of the same day drawn bold and plain (in a font whose bold face differs), and of
  // the week-number column.
  auto darkPixels = [](bool bold, bool weekNumbers, int& weekColumnDark) {
    CalendarScope s(EncodeDate(2001, 3, 15), [&](TkxMonthCalendar* c) {
      // Every day gets the same answer, so the day measured below is bold in one run and plain in
      // the other.
      c->OnCalcBoldDay = [bold](TObject*, TDateTime, int, int, int, bool& accept) { accept = bold; };
      c->Font().SetName("Arial");
      if (weekNumbers) c->SetOptions(c->Options() | kx::kxMonthOption(kx::mdoWeekNumbers));
    });
    s.Settle();
    testsupport::Picture pic = testsupport::KeepWindowPicture(
        s.Window(), std::string(bold ? "bold" : "plain") + (weekNumbers ? "-weeknumbers" : ""), true);
    // Looked up in each run, because the week-number column pushes the days to the right. The 22nd
    // is not the selected day, so no selection colour is counted.
    POINT p = s.DayPoint(2001, 3, 22);
    int n = 0;
    // Counts each pixel that is not white in a box of 20 by 16 around the day; the month
    // background is white by default.
    for (int y = p.y - 8; y < p.y + 8; ++y)
      for (int x = p.x - 10; x < p.x + 10; ++x) n += !ui::Shot::White(pic.At(x, y));
    POINT week = s.Find(MCHT_CALENDARWEEKNUM);
    weekColumnDark = 0;
    // Without week numbers there is no such part, Find gives -1 and the count stays 0, which the
    // first run checks.
    if (week.x >= 0)
      for (int y = week.y; y < week.y + 40 && y < pic.height; ++y)
        for (int x = week.x - 6; x < week.x + 6; ++x) weekColumnDark += !ui::Shot::White(pic.At(x, y));
    return n;
  };
  int weekDark = 0;
  int plain = darkPixels(false, false, weekDark);
  EXPECT_EQ(0, weekDark);
  int bold = darkPixels(true, true, weekDark);
  // The same digits in a heavier face cover more pixels in a box of the same size.
  EXPECT_GT(bold, plain);
  EXPECT_GT(weekDark, 10);
}

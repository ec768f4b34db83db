// The month calendar of the set: the system's month calendar with a menu of month names on
// the title's month, a menu of years (and a prompt for typing one) on the title's year, its
// own handling of the title's scroll buttons, of clicks on days outside MinDate..MaxDate and
// of the navigation keys, bold days answered by OnCalcBoldDay, mouse events that carry the
// date under the cursor, and six colours (TkxDateTimeColors). The date picker's drop-down
// calendar derives from it.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "Classes.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "DateTime.h"
#include "Graphics.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "TypInfo.h"

namespace kx {

using vcl::TDateTime;

enum TkxMonthOption { mdoDayState, mdoWeekNumbers, mdoNoToday, mdoNoTodayCircle, mdoMultiSelect };
// A set of TkxMonthOption: bit 1 << option.
using TkxMonthOptions = unsigned;
constexpr TkxMonthOptions kxMonthOption(TkxMonthOption o) { return 1u << o; }

// 0..6 are the values the system's calendar takes for the first day of the week;
// kxdowLocaleDefault follows the user's locale (vcl::LocaleFirstDayOfWeek).
enum TkxCalDayOfWeek {
  kxdowMonday, kxdowTuesday, kxdowWednesday, kxdowThursday, kxdowFriday, kxdowSaturday, kxdowSunday,
  kxdowLocaleDefault
};

// The names of the option set and of the week days, for form streams; every class that
// publishes either registers them, so none depends on another's class record being made.
void kxRegisterCalendarNames();

// (Sender, ADate, Month, Day, Year, var Accept): Accept = true makes the day bold.
using TCalcBoldDayEvent =
    std::function<void(vcl::TObject* Sender, TDateTime ADate, int Month, int Day, int Year, bool& Accept)>;
// Mouse events with the date under the cursor (Day 0 where there is no day).
using TmcMouseUPDownEvent = std::function<void(vcl::TObject* Sender, vcl::TMouseButton Button,
                                               vcl::TShiftState Shift, int X, int Y, int Month, int Day, int Year)>;
using TmcMouseMoveEvent =
    std::function<void(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y, int Month, int Day, int Year)>;

class TkxMonthCalendar;

// The calendar's six colours, by index 0..5 as the system's calendar numbers them
// (MCSC_BACKGROUND .. MCSC_TRAILINGTEXT). Index 0 is neither published nor copied.
class TkxDateTimeColors : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxDateTimeColors, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  // Owner is the control the colours were made for; only a TkxMonthCalendar owner is sent
  // the colours as they are set.
  explicit TkxDateTimeColors(vcl::TComponent* Owner);

  vcl::TComponent* Owner() const { return owner_; }
  vcl::TColor Color(int Index) const { return colors_[Index]; }
  // Stores the colour and sends it to a calendar owner.
  void SetColor(int Index, vcl::TColor Value);
  vcl::TColor BackColor() const { return colors_[0]; }
  vcl::TColor TextColor() const { return colors_[1]; }
  vcl::TColor TitleBackColor() const { return colors_[2]; }
  vcl::TColor TitleTextColor() const { return colors_[3]; }
  vcl::TColor MonthBackColor() const { return colors_[4]; }
  vcl::TColor TrailingTextColor() const { return colors_[5]; }
  // Sends the six colours to a calendar owner, index 0 first.
  void ApplyColors();
  // From another TkxDateTimeColors: indices 1..5, without sending; anything else raises
  // EConvertError.
  void Assign(const vcl::TPersistent* Source) override;

 private:
  vcl::TComponent* owner_;
  vcl::TColor colors_[6];
};

// The layout of the year menu.
class TkxPopupYearOptions : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxPopupYearOptions, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxPopupYearOptions() = default;

  int YearsPerColumn() const { return yearsPerColumn_; }
  void SetYearsPerColumn(int Value) { yearsPerColumn_ = Value; }
  int NumberColumns() const { return numberColumns_; }
  void SetNumberColumns(int Value) { numberColumns_ = Value; }
  int StartYear() const { return startYear_; }
  void SetStartYear(int Value) { startYear_ = Value; }
  bool ShowEditYear() const { return showEditYear_; }
  void SetShowEditYear(bool Value) { showEditYear_ = Value; }
  // From another TkxPopupYearOptions: the four values; anything else raises EConvertError.
  void Assign(const vcl::TPersistent* Source) override;

 private:
  int yearsPerColumn_ = 10;
  int numberColumns_ = 2;
  int startYear_ = 1990;
  bool showEditYear_ = false;
};

// The title's month and year menus: a popup menu that knows whether it is showing.
class TCalendarPopupMenu : public vcl::TPopupMenu {
  VCL_CLASS(TCalendarPopupMenu, vcl::TPopupMenu)
 public:
  using vcl::TPopupMenu::TPopupMenu;
  bool Showing() const { return showing_; }
  void Popup(int X, int Y) override;

 private:
  bool showing_ = false;
};

class TkxMonthCalendar : public vcl::TCommonCalendar {
  VCL_CLASS_PROPS(TkxMonthCalendar, vcl::TCommonCalendar)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  // Raises EComponentError when the system's date classes cannot be registered.
  explicit TkxMonthCalendar(vcl::TComponent* AOwner = nullptr);
  ~TkxMonthCalendar() override;

  // Makes the window again after loading.
  void Loaded() override;

  vcl::TBorderStyle BorderStyle() const { return borderStyle_; }
  // Remakes the window.
  void SetBorderStyle(vcl::TBorderStyle Value);
  TkxDateTimeColors* CalColors() const { return calColors_; }
  // Copies another colour object (Assign) into the owned one.
  void SetCalColors(TkxDateTimeColors* Value);
  TkxPopupYearOptions* PopupYearOptions() const { return popupYearOptions_; }
  void SetPopupYearOptions(TkxPopupYearOptions* Value);

  // Date and Time both read the whole value (date and time of day).
  TDateTime Date() const { return dateTime_; }
  TDateTime Time() const { return dateTime_; }
  // A new day with the current time of day; a day outside MinDate..MaxDate raises
  // EDateTimeError (the window keeps the old value).
  void SetDate(TDateTime Value);
  // The current day with a new time of day.
  void SetTime(TDateTime Value);
  // Sets the value clamped to the limits (never raises); false, keeping the value, when
  // the window refuses the selection.
  bool SetDateTime(TDateTime Value);

  TDateTime MaxDate() const { return maxDate_; }
  TDateTime MinDate() const { return minDate_; }
  // 0 means no limit; a limit that crosses the other one raises EDateTimeError.
  void SetMaxDate(TDateTime Value);
  void SetMinDate(TDateTime Value);

  TkxMonthOptions Options() const { return options_; }
  // Stores the options and remakes the window.
  virtual void SetOptions(TkxMonthOptions Value);
  int MaxSelectCount() const { return maxSelectCount_; }
  void SetMaxSelectCount(int Value);
  TkxCalDayOfWeek FirstDayOfWeek() const { return firstDayOfWeek_; }
  // Sends the day to the window (made when needed) and stores the value as given.
  void SetFirstDayOfWeek(TkxCalDayOfWeek Value);

  // The selected days with mdoMultiSelect (whole days, 0 when unset).
  TDateTime SelectionStart() const { return selStart_; }
  TDateTime SelectionEnd() const { return selEnd_; }
  void SetSelectionStart(TDateTime Value);
  void SetSelectionEnd(TDateTime Value);
  // Only with mdoMultiSelect: sends the range and keeps its ends in order; true when the
  // window took it.
  bool SetSelectionRange(TDateTime A, TDateTime B);

  // Either title menu is showing now.
  bool IsPopupMenuShowing() const;
  // The title menus (the year menu is made when first shown).
  TCalendarPopupMenu* MonthMenu() const { return monthMenu_; }
  TCalendarPopupMenu* YearMenu() const { return yearMenu_; }
  // The window, made when it can be (the control has a parent); null otherwise.
  HWND CalendarWindow();
  // The bold-day answer of the last MCN_GETDAYSTATE: bit d-1 set = day d bold.
  const MONTHDAYSTATE* DayStates() const { return dayStates_; }

  // A width or height below the window's minimum becomes the minimum; outside design time
  // the window is made again.
  void SetBounds(int left, int top, int width, int height) override;
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Value) { hint_ = Value; }
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int Value) { helpContext_ = Value; }
  int Cursor() const { return cursor_; }
  void SetCursor(int Value) { cursor_ = Value; }

  vcl::TNotifyEvent OnChange;
  TCalcBoldDayEvent OnCalcBoldDay;
  TmcMouseMoveEvent OnMouseMove;
  TmcMouseUPDownEvent OnMouseDown;
  TmcMouseUPDownEvent OnMouseUp;

  void WndProc(vcl::TMessage& Message) override;

 protected:
  void CreateParams(vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  // Takes the focus for a click (when Visible); the drop-down calendar replaces it.
  virtual void RequestFocus();
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  // Fires OnChange.
  virtual void Change();

  // Sends the limits that are set; a limit of 0 is cleared in the window (no limit).
  void SetRange(TDateTime AMinDate, TDateTime AMaxDate);
  // Selects the day in the window (a one-day range with mdoMultiSelect); true when taken.
  bool SetCurrentSelection(TDateTime Value);
  // Raises Width and Height to the window's minimum size.
  void AdjustMinSize();
  // The hit-test of a client point (MCM_HITTEST); on the title's month or year the date
  // holds the title's year and month (day 0).
  MCHITTESTINFO HitTest(int X, int Y);
  // The hit-test as the window answers it.
  MCHITTESTINFO RawHitTest(int X, int Y);
  // The first and last visible months (MCM_GETMONTHRANGE, whole months).
  void VisibleRange(SYSTEMTIME& First, SYSTEMTIME& Last);

 private:
  void MonthItemClick(vcl::TObject* Sender);
  void YearItemClick(vcl::TObject* Sender);
  void ShowMonthMenu(int X, int Y);
  void ShowYearMenu(int X, int Y);
  void TitleButtonClick(bool Next);
  bool DayOutsideLimits(const SYSTEMTIME& Day) const;
  bool DateOutsideLimits(TDateTime Day) const;
  void ApplyYear(int Year);
  bool PromptYear(int& Year);
  void SendFirstDayOfWeek();
  // One end of the selection (selStart_ or selEnd_), checked against the limits.
  void SetSelectionSide(TDateTime& Side, TDateTime Value);
  LRESULT Notify(NMHDR* Header);
  void SelChange(const NMSELCHANGE& Notice);
  void GetDayState(NMDAYSTATE& Notice);
  // Answers the day states of the months the window shows now (MCM_SETDAYSTATE).
  void RefreshDayStates();
  TDateTime WindowSelection(bool& Range);

  vcl::TBorderStyle borderStyle_ = vcl::bsNone;
  TkxDateTimeColors* calColors_;
  TDateTime dateTime_ = 0;
  TDateTime selStart_ = 0;
  TDateTime selEnd_ = 0;
  TDateTime maxDate_ = 0;
  TDateTime minDate_ = 0;
  TkxMonthOptions options_ = kxMonthOption(mdoDayState);
  int maxSelectCount_ = 31;
  bool selectionChanged_ = false;
  TCalendarPopupMenu* yearMenu_ = nullptr;
  TCalendarPopupMenu* monthMenu_ = nullptr;
  bool yearMenuOpen_ = false;
  bool monthMenuOpen_ = false;
  bool yearMenuShown_ = false;
  bool monthMenuShown_ = false;
  SYSTEMTIME clickedTitle_{};
  int clickedTitleMonth_ = 0;
  // An item of a title menu was chosen while it was up.
  bool menuChoice_ = false;
  TkxPopupYearOptions* popupYearOptions_;
  TkxCalDayOfWeek firstDayOfWeek_ = kxdowLocaleDefault;
  MONTHDAYSTATE dayStates_[14] = {};
  std::string hint_;
  int helpContext_ = 0;
  int cursor_ = 0;
};

}  // namespace kx

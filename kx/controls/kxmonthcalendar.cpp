/*
 * Wraps the Windows month calendar window as a component that keeps its own date, limits,
 * selection and options. Setters store a value and send it to the window if there is one;
 * CreateWnd sends the stored state again, so a recreated window looks the same. User input comes
 * back two ways: selection notices run through Notify to SelChange, while presses on the title or
 * on days beyond the limits are taken in WndProc and handled in MouseDown. A title press opens a
 * year or month menu, which remembers the clicked title in clickedTitle_ for the item handlers.
 * These paths end in SetDate, which raises an error beyond the limits, and SetDateTime, which
 * clamps and stores.
 */
#include "kxmonthcalendar.h"

#include <windowsx.h>

#include <algorithm>
#include <cstddef>

#include "Dialogs.h"
#include "FormReader.h"
#include "kxIntl.h"
#include "zelScoped.h"

namespace kx {

using vcl::TClassInfo;
using vcl::TTypeKind;
using vcl::Variant;

namespace {

const char* const kDateExceedsMax = "Date exceeds maximum of %s";
const char* const kDateBelowMin = "Date is less than minimum of %s";
const char* const kEnterNewYear = "Enter New Year:";

// The whole days of a system date.
TDateTime SystemDate(const SYSTEMTIME& st) {
  TDateTime d = 0;
  // A system date that is no real date, such as an all-zero one the window did not fill in,
  // becomes 0 instead of raising an error.
  return vcl::TryEncodeDate(st.wYear, st.wMonth, st.wDay, d) ? d : 0;
}

// The time fields stay zero, so what goes to the window is a plain day. The time of day lives on
// in dateTime_ alone.
SYSTEMTIME ToSystemTime(TDateTime value) {
  SYSTEMTIME st{};
  int y, m, d;
  vcl::DecodeDate(value, y, m, d);
  st.wYear = WORD(y);
  st.wMonth = WORD(m);
  st.wDay = WORD(d);
  // SYSTEMTIME counts weekdays from 0 for Sunday, DayOfWeek from 1, so Saturday goes from 7 to 6.
  st.wDayOfWeek = WORD(vcl::DayOfWeek(value) - 1);
  return st;
}

// The day of (year, month, day), the day clamped to the month's length.
TDateTime ClampedDate(int year, int month, int day) {
  // A month or year out of range gives 0. The clamp works at the upper end: day 31 in February
  // 2023 becomes 28. The day must be 1 or more on entry, which callers with a hit-test date get
  // from IsDayHit.
  if (month < 1 || month > 12 || year < 1 || year > 9999) return 0;
  return vcl::EncodeDate(year, month, std::min(day, vcl::DaysInAMonth(year, month)));
}

// The grey days of the neighbouring months count as days too. The range test on wDay keeps a hit
// without a filled date away from ClampedDate.
bool IsDayHit(const MCHITTESTINFO& ht) {
  return (ht.uHit == MCHT_CALENDARDATE || ht.uHit == MCHT_CALENDARDATEPREV || ht.uHit == MCHT_CALENDARDATENEXT) &&
         ht.st.wDay >= 1 && ht.st.wDay <= 31;
}

// The format must hold exactly one %s, for the limit as text. Since this does not return, callers
// put their state in order before calling it.
[[noreturn]] void RaiseLimit(const char* format, TDateTime limit) {
  throw vcl::EDateTimeError(vcl::Fmt(format, vcl::DateToStr(limit).c_str()));
}

std::string CalendarText(const char* property) {
  return kxIntl()->MonthCalendar()->Text(property);
}

}  // namespace

// ----- TkxDateTimeColors -----

void TkxDateTimeColors::DeclareProperties(TClassInfo& info) {
  using C = TkxDateTimeColors;
  // The order is that of the window's colour numbers 1 to 5, which SetColor passes on as they are.
  // Number 0, the background between the months, has no name here and is not published.
  static const char* const names[] = {"TextColor", "TitleBackColor", "TitleTextColor", "MonthBackColor",
                                      "TrailingTextColor"};
  for (int i = 1; i <= 5; ++i) {
    auto p = std::make_shared<vcl::TPropInfo>();
    p->Name = names[i - 1];
    p->Kind = TTypeKind::tkInteger;
    p->TypeName = "TColor";
    // The index is captured by value, since these functions run long after the loop has ended. The
    // reference casts throw std::bad_cast for an object of another class.
    p->Get = [i](const vcl::TObject& o) { return Variant(static_cast<int>(dynamic_cast<const C&>(o).Color(i))); };
    p->Set = [i](vcl::TObject& o, const Variant& v) { dynamic_cast<C&>(o).SetColor(i, v.AsInteger()); };
    info.AddProperty(p);
  }
}

// Six entries, placed by the window's colour number: background, text, title background, title
// text, month background, trailing text. Moving one changes which part of the calendar it paints.
TkxDateTimeColors::TkxDateTimeColors(vcl::TComponent* Owner)
    : owner_(Owner),
      colors_{vcl::clWindow, vcl::clWindowText, vcl::clActiveCaption, vcl::clWhite, vcl::clWhite,
              vcl::clInactiveCaptionText} {}

// The colour is stored even when there is no window yet; CreateWnd sends it later through
// ApplyColors. Index 0 is accepted here, although it is not published. ColorToRGB is needed
// because system colours such as clWindow are symbolic and the window expects a real RGB value.
void TkxDateTimeColors::SetColor(int Index, vcl::TColor Value) {
  if (Index < 0 || Index > 5) return;
  colors_[Index] = Value;
  if (auto* calendar = dynamic_cast<TkxMonthCalendar*>(owner_)) {
    if (HWND h = calendar->CalendarWindow()) SendMessageA(h, MCM_SETCOLOR, WPARAM(Index), LPARAM(vcl::ColorToRGB(Value)));
  }
}

// Sends all six colours at once, because a newly made window starts with its own. Does nothing for
// an owner that is not a calendar or has no window.
void TkxDateTimeColors::ApplyColors() {
  auto* calendar = dynamic_cast<TkxMonthCalendar*>(owner_);
  HWND h = calendar ? calendar->CalendarWindow() : nullptr;
  if (!h) return;
  for (int i = 0; i <= 5; ++i) SendMessageA(h, MCM_SETCOLOR, WPARAM(i), LPARAM(vcl::ColorToRGB(colors_[i])));
}

// Copies entries 1 to 5, the published ones, and leaves entry 0 as it is. A source of another
// class goes to the base class.
void TkxDateTimeColors::Assign(const vcl::TPersistent* Source) {
  if (auto* other = dynamic_cast<const TkxDateTimeColors*>(Source)) {
    for (int i = 1; i <= 5; ++i) colors_[i] = other->colors_[i];
    return;
  }
  vcl::TPersistent::Assign(Source);
}

// ----- TkxPopupYearOptions -----

void TkxPopupYearOptions::DeclareProperties(TClassInfo& info) {
  using C = TkxPopupYearOptions;
  // The plus sign turns each lambda without captures into a plain function pointer.
  vcl::PublishProperty<C>(
      info, "YearsPerColumn", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.YearsPerColumn(); },
      +[](C& c, const Variant& v) { c.SetYearsPerColumn(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "NumberColumns", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.NumberColumns(); },
      +[](C& c, const Variant& v) { c.SetNumberColumns(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "StartYear", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.StartYear(); },
      +[](C& c, const Variant& v) { c.SetStartYear(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "ShowEditYear", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.ShowEditYear(); },
      +[](C& c, const Variant& v) { c.SetShowEditYear(v.AsBoolean()); });
}

// No menu has to be told about new values: ShowYearMenu reads the options afresh each time it
// builds the menu.
void TkxPopupYearOptions::Assign(const vcl::TPersistent* Source) {
  if (auto* other = dynamic_cast<const TkxPopupYearOptions*>(Source)) {
    yearsPerColumn_ = other->yearsPerColumn_;
    numberColumns_ = other->numberColumns_;
    startYear_ = other->startYear_;
    showEditYear_ = other->showEditYear_;
    return;
  }
  vcl::TPersistent::Assign(Source);
}

// ----- TCalendarPopupMenu -----

void TCalendarPopupMenu::Popup(int X, int Y) {
  showing_ = true;
  // Clears the flag when the function is left, also by an exception. A flag left set would make
  // IsPopupMenuShowing report an open menu and make the next title click close instead of open.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{showing_};
  vcl::TPopupMenu::Popup(X, Y);
}

// ----- TkxMonthCalendar -----

void kxRegisterCalendarNames() {
  // The position of a name is its ordinal value, and for the options set its bit, so the order
  // must stay that of the enumeration.
  vcl::RegisterEnumNames("TkxMonthOptions",
                         {"mdoDayState", "mdoWeekNumbers", "mdoNoToday", "mdoNoTodayCircle", "mdoMultiSelect"});
  // Monday comes first because SendFirstDayOfWeek passes the ordinal straight to the window, which
  // counts 0 for Monday up to 6 for Sunday.
  vcl::RegisterEnumNames("TkxCalDayOfWeek", {"kxdowMonday", "kxdowTuesday", "kxdowWednesday", "kxdowThursday",
                                             "kxdowFriday", "kxdowSaturday", "kxdowSunday", "kxdowLocaleDefault"});
}

void TkxMonthCalendar::DeclareProperties(TClassInfo& info) {
  using C = TkxMonthCalendar;
  // The names are registered before the properties that refer to these types by name.
  kxRegisterCalendarNames();
  vcl::RegisterEnumNames("TBorderStyle", {"bsNone", "bsSingle"});
  vcl::PublishProperty<C>(
      info, "Tag", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.Tag(); },
      +[](C& c, const Variant& v) { c.SetTag(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "Left", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.Left(); },
      +[](C& c, const Variant& v) { c.SetLeft(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "Top", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.Top(); },
      +[](C& c, const Variant& v) { c.SetTop(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "Cursor", TTypeKind::tkInteger, "TCursor", +[](const C& c) { return c.Cursor(); },
      +[](C& c, const Variant& v) { c.SetCursor(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "Hint", TTypeKind::tkString, "string", +[](const C& c) { return c.Hint(); },
      +[](C& c, const Variant& v) { c.SetHint(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "HelpContext", TTypeKind::tkInteger, "THelpContext", +[](const C& c) { return c.HelpContext(); },
      +[](C& c, const Variant& v) { c.SetHelpContext(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "BorderStyle", TTypeKind::tkEnumeration, "TBorderStyle",
      +[](const C& c) { return static_cast<int>(c.BorderStyle()); },
      +[](C& c, const Variant& v) { c.SetBorderStyle(static_cast<vcl::TBorderStyle>(v.AsInteger())); });
  // For an object of another class the cast gives null, which SetCalColors ignores, so the present
  // colours stay. PopupYearOptions works the same way.
  vcl::PublishObjectProperty<C>(info, "CalColors", "TkxDateTimeColors", +[](const C& c) { return c.CalColors(); },
                                [](C& c, vcl::TObject* v) { c.SetCalColors(dynamic_cast<TkxDateTimeColors*>(v)); });
  vcl::PublishProperty<C>(
      info, "Date", TTypeKind::tkFloat, "TDate", +[](const C& c) { return c.Date(); },
      +[](C& c, const Variant& v) { c.SetDate(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "Time", TTypeKind::tkFloat, "TTime", +[](const C& c) { return c.Time(); },
      +[](C& c, const Variant& v) { c.SetTime(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "Color", TTypeKind::tkInteger, "TColor", +[](const C& c) { return static_cast<int>(c.Color()); },
      +[](C& c, const Variant& v) { c.SetColor(v.AsInteger()); });
  // The set travels as an integer bit mask, the form in which kxMonthOption tests it.
  vcl::PublishProperty<C>(
      info, "Options", TTypeKind::tkSet, "TkxMonthOptions", +[](const C& c) { return static_cast<int>(c.Options()); },
      +[](C& c, const Variant& v) { c.SetOptions(static_cast<TkxMonthOptions>(v.AsInteger())); });
  vcl::PublishObjectProperty<C>(
      info, "PopupYearOptions", "TkxPopupYearOptions", +[](const C& c) { return c.PopupYearOptions(); },
      [](C& c, vcl::TObject* v) { c.SetPopupYearOptions(dynamic_cast<TkxPopupYearOptions*>(v)); });
  vcl::PublishProperty<C>(
      info, "FirstDayOfWeek", TTypeKind::tkEnumeration, "TkxCalDayOfWeek",
      +[](const C& c) { return static_cast<int>(c.FirstDayOfWeek()); },
      +[](C& c, const Variant& v) { c.SetFirstDayOfWeek(static_cast<TkxCalDayOfWeek>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "Height", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.Height(); },
      +[](C& c, const Variant& v) { c.SetHeight(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "MaxSelectCount", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.MaxSelectCount(); },
      +[](C& c, const Variant& v) { c.SetMaxSelectCount(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "MaxDate", TTypeKind::tkFloat, "TDate", +[](const C& c) { return c.MaxDate(); },
      +[](C& c, const Variant& v) { c.SetMaxDate(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "MinDate", TTypeKind::tkFloat, "TDate", +[](const C& c) { return c.MinDate(); },
      +[](C& c, const Variant& v) { c.SetMinDate(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "ParentColor", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.ParentColor(); },
      +[](C& c, const Variant& v) { c.SetParentColor(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "TabStop", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.TabStop(); },
      +[](C& c, const Variant& v) { c.SetTabStop(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "Width", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.Width(); },
      +[](C& c, const Variant& v) { c.SetWidth(v.AsInteger()); });
  vcl::PublishEvent(info, "OnCalcBoldDay", "TCalcBoldDayEvent", &C::OnCalcBoldDay);
  vcl::PublishEvent(info, "OnChange", "TNotifyEvent", &C::OnChange);
  vcl::PublishEvent(info, "OnMouseDown", "TmcMouseUPDownEvent", &C::OnMouseDown);
  vcl::PublishEvent(info, "OnMouseMove", "TmcMouseMoveEvent", &C::OnMouseMove);
  vcl::PublishEvent(info, "OnMouseUp", "TmcMouseUPDownEvent", &C::OnMouseUp);
}

TkxMonthCalendar::TkxMonthCalendar(vcl::TComponent* AOwner)
    : vcl::TCommonCalendar(AOwner), calColors_(new TkxDateTimeColors(this)), popupYearOptions_(new TkxPopupYearOptions) {
  // A constructor that throws does not get its destructor run, so the two objects made in the
  // initializer list are deleted by hand. The menus do not exist yet at this point.
  if (!vcl::InitDateClasses()) {
    delete calColors_;
    delete popupYearOptions_;
    throw vcl::EComponentError(vcl::msg::kDateClassesMissing);
  }
  dateTime_ = vcl::Now();
  controlStyle_ = vcl::csClickEvents | vcl::csOpaque | vcl::csDoubleClicks;
  color_ = vcl::clWindow;
  width_ = 155;
  monthMenu_ = new TCalendarPopupMenu(nullptr);
  // Automatic hotkeys would put ampersands into the captions, and MonthItemClick finds the month
  // by comparing captions with the month names.
  monthMenu_->SetAutoHotkeys(vcl::maManual);
  monthMenu_->SetAlignment(vcl::paRight);
  // Item m stands for month m + 1. ShowMonthMenu counts on this order when it ticks and disables
  // items, and MonthItemClick falls back on it.
  for (int m = 0; m < 12; ++m) {
    auto* item = new vcl::TMenuItem(nullptr);
    item->SetCaption(vcl::FormatSettings().LongMonthNames[m]);
    item->OnClick = [this](vcl::TObject* sender) { MonthItemClick(sender); };
    monthMenu_->Items()->Add(item);
  }
}

TkxMonthCalendar::~TkxMonthCalendar() {
  // The window goes first, while the objects its message handlers use still exist.
  ReleaseWindow();
  // The colours are deleted only when this calendar is their owner. The year menu may still be
  // null, since ShowYearMenu makes it at its first use, and deleting null does nothing.
  if (calColors_ && calColors_->Owner() == this) delete calColors_;
  delete popupYearOptions_;
  delete yearMenu_;
  delete monthMenu_;
}

void TkxMonthCalendar::Loaded() {
  vcl::TCommonCalendar::Loaded();
  // GetDayState does nothing while the component is loading, so a window made during that time has
  // no bold days. A new window gets them, along with the loaded properties.
  if (HandleAllocated()) RecreateWnd();
}

// With a parent, Handle() makes the window on demand, so a setter that calls this can create it.
// Without window and parent the result is null, and the setters then just keep their fields. Code
// that must not create a window tests HandleAllocated instead.
HWND TkxMonthCalendar::CalendarWindow() {
  if (HandleAllocated() || Parent()) return Handle();
  return nullptr;
}

// The options become styles given at creation, which is why SetOptions and SetBorderStyle recreate
// the window instead of sending a message.
void TkxMonthCalendar::CreateParams(vcl::TCreateParams& Params) {
  vcl::TCommonCalendar::CreateParams(Params);
  if (!TabStop()) Params.Style &= ~DWORD(WS_TABSTOP);
  if (options_ & kxMonthOption(mdoDayState)) Params.Style |= MCS_DAYSTATE;
  if (options_ & kxMonthOption(mdoMultiSelect)) Params.Style |= MCS_MULTISELECT;
  if (options_ & kxMonthOption(mdoWeekNumbers)) Params.Style |= MCS_WEEKNUMBERS;
  if (options_ & kxMonthOption(mdoNoTodayCircle)) Params.Style |= MCS_NOTODAYCIRCLE;
  if (options_ & kxMonthOption(mdoNoToday)) {
    // Older common controls take the bit for something else.
    int major = 0, minor = 0;
    bool known = vcl::CommonControlsFileVersion(major, minor);
    // Version 4.70 goes without the style, 4.71 and 6.0 get it. An unknown version is treated as a
    // new one.
    if (!known || major > 4 || (major == 4 && minor > 70)) Params.Style |= MCS_NOTODAY;
  }
  if (borderStyle_ == vcl::bsSingle) Params.Style |= WS_BORDER;
}

void TkxMonthCalendar::CreateWnd() {
  vcl::TCommonCalendar::CreateWnd();
  HWND h = Handle();
  // The limits come before the date, so the window already has its range when the selection
  // arrives.
  SetRange(minDate_, maxDate_);
  if (options_ & kxMonthOption(mdoMultiSelect)) {
    // The count must go before the range: the window refuses a selection longer than its current
    // maximum, and a new window starts with a maximum of one week.
    SendMessageA(h, MCM_SETMAXSELCOUNT, WPARAM(maxSelectCount_), 0);
    // A kept range is restored when both ends are known. Otherwise SetDateTime selects the day of
    // dateTime_ and sets both ends to it.
    if (selStart_ != 0 && selEnd_ != 0) SetSelectionRange(selStart_, selEnd_);
    else SetDateTime(dateTime_);
  } else {
    SetDateTime(dateTime_);
  }
  calColors_->ApplyColors();
  SendFirstDayOfWeek();
  AdjustMinSize();
  // The window asks for its first day states while it is being made, before it is known as
  // this control's: they are given now.
  if (options_ & kxMonthOption(mdoDayState)) RefreshDayStates();
}

// Builds the same notice the window would send and has GetDayState fill it, so bold days are
// worked out in one place. The window says how many months it needs, including those shown in
// part.
void TkxMonthCalendar::RefreshDayStates() {
  SYSTEMTIME range[2] = {};
  int count = int(SendMessageA(Handle(), MCM_GETMONTHRANGE, GMR_DAYSTATE, reinterpret_cast<LPARAM>(range)));
  if (count <= 0) return;
  NMDAYSTATE notice{};
  notice.stStart = range[0];
  notice.stStart.wDay = 1;
  notice.cDayState = count;
  GetDayState(notice);
  // The pointer is still null when GetDayState returned early during loading, and then nothing is
  // sent.
  if (notice.prgDayState)
    SendMessageA(Handle(), MCM_SETDAYSTATE, WPARAM(std::min(count, 14)), reinterpret_cast<LPARAM>(dayStates_));
}

// Grows the control to the least size the window needs for one month, and does not shrink it: with
// a width of 155 and a needed 162, the width becomes 162. The base SetBounds is called on purpose,
// because the override here would recreate the window, and CreateWnd itself calls this function.
void TkxMonthCalendar::AdjustMinSize() {
  if (!HandleAllocated()) return;
  RECT r{};
  if (!SendMessageA(Handle(), MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) return;
  int w = std::max<int>(width_, r.right);
  int h = std::max<int>(height_, r.bottom);
  if (w != width_ || h != height_) vcl::TCommonCalendar::SetBounds(left_, top_, w, h);
}

void TkxMonthCalendar::SetBounds(int left, int top, int width, int height) {
  // A plain move skips the question to the window and does not recreate it.
  bool sized = width != width_ || height != height_;
  if (sized && HandleAllocated()) {
    RECT r{};
    if (SendMessageA(Handle(), MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) {
      width = std::max<int>(width, r.right);
      height = std::max<int>(height, r.bottom);
    }
  }
  // Compared again because raising to the minimum can undo the change. A control already at its
  // least width of 162 that is asked for 100 comes back to 162 and keeps its window.
  sized = width != width_ || height != height_;
  vcl::TCommonCalendar::SetBounds(left, top, width, height);
  // At run time a new size means a new window. In the designer the window stays, and WM_SIZE sees
  // to the minimum size instead.
  if (sized && HandleAllocated() && !HasState(vcl::csDesigning)) RecreateWnd();
}

void TkxMonthCalendar::SetBorderStyle(vcl::TBorderStyle Value) {
  if (Value == borderStyle_) return;
  borderStyle_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TkxMonthCalendar::SetCalColors(TkxDateTimeColors* Value) {
  // Copies the values, so the caller keeps its object and calColors_ stays the same one. Null and
  // the calendar's own object are ignored.
  if (Value && Value != calColors_) calColors_->Assign(Value);
}

void TkxMonthCalendar::SetPopupYearOptions(TkxPopupYearOptions* Value) {
  if (Value && Value != popupYearOptions_) popupYearOptions_->Assign(Value);
}

void TkxMonthCalendar::SetOptions(TkxMonthOptions Value) {
  options_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TkxMonthCalendar::SetMaxSelectCount(int Value) {
  if (Value == maxSelectCount_) return;
  maxSelectCount_ = Value;
  // CreateWnd sends the count again when multiple selection is on, so it outlives a recreated
  // window.
  if (HWND h = CalendarWindow()) SendMessageA(h, MCM_SETMAXSELCOUNT, WPARAM(Value), 0);
}

void TkxMonthCalendar::SetFirstDayOfWeek(TkxCalDayOfWeek Value) {
  firstDayOfWeek_ = Value;
  SendFirstDayOfWeek();
}

void TkxMonthCalendar::SendFirstDayOfWeek() {
  HWND h = CalendarWindow();
  if (!h) return;
  // The locale default is no weekday the window knows, so the locale's own first day is looked up
  // at this moment.
  int day = firstDayOfWeek_ == kxdowLocaleDefault ? vcl::LocaleFirstDayOfWeek() : int(firstDayOfWeek_);
  SendMessageA(h, MCM_SETFIRSTDAYOFWEEK, 0, LPARAM(day));
}

// Sends the limits without storing them: SetMinDate and SetMaxDate pass the new value first and
// set the field afterwards. With a minimum alone only GDTR_MIN is sent, and the second entry stays
// zero.
void TkxMonthCalendar::SetRange(TDateTime AMinDate, TDateTime AMaxDate) {
  // Both 0 sends no flags: the window drops the range it had (0 is no limit).
  DWORD flags = (AMinDate != 0 ? GDTR_MIN : 0) | (AMaxDate != 0 ? GDTR_MAX : 0);
  HWND h = CalendarWindow();
  if (!h) return;
  SYSTEMTIME range[2] = {};
  if (AMinDate != 0) range[0] = ToSystemTime(AMinDate);
  if (AMaxDate != 0) range[1] = ToSystemTime(AMaxDate);
  SendMessageA(h, MCM_SETRANGE, flags, reinterpret_cast<LPARAM>(range));
}

bool TkxMonthCalendar::SetCurrentSelection(TDateTime Value) {
  // A window with multiple selection refuses MCM_SETCURSEL, so a single day goes there as a range
  // with equal ends, which also sets selStart_ and selEnd_.
  if (options_ & kxMonthOption(mdoMultiSelect)) return SetSelectionRange(Value, Value);
  HWND h = CalendarWindow();
  // Having no window counts as success, so that SetDateTime stores the date, which CreateWnd sends
  // later.
  if (!h) return true;
  SYSTEMTIME st = ToSystemTime(Value);
  return SendMessageA(h, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st)) != 0;
}

// Clamps quietly where SetDate raises an error. The limit replaces the whole value, time of day
// included. Without a minimum, a day before day 0 becomes 31 December 1899, which is day 1.
bool TkxMonthCalendar::SetDateTime(TDateTime Value) {
  TDateTime day = vcl::DateOf(Value);
  if (maxDate_ != 0 && day > maxDate_) Value = maxDate_;
  else if (minDate_ != 0 && day < minDate_) Value = minDate_;
  else if (minDate_ == 0 && day < 0) Value = vcl::EncodeDate(1899, 12, 31);
  if (options_ & kxMonthOption(mdoMultiSelect)) selStart_ = selEnd_ = vcl::DateOf(Value);
  // The date is stored after the window has accepted it, so a refusal leaves dateTime_ as it was.
  if (!SetCurrentSelection(Value)) return false;
  dateTime_ = Value;
  return true;
}

// Replaces the day and keeps the time: 45000.25 set to 45010.75 becomes 45010.25. The same day
// again is no change. It raises no OnChange; callers that act for the user call Change themselves.
void TkxMonthCalendar::SetDate(TDateTime Value) {
  TDateTime day = vcl::DateOf(Value);
  if (day == vcl::DateOf(dateTime_)) return;
  TDateTime value = day + vcl::TimeOf(dateTime_);
  // Day 0 at midnight is not taken as a date. The control is just redrawn and keeps its value.
  if (value == 0) {
    Invalidate();
    return;
  }
  const char* error = nullptr;
  TDateTime limit = 0;
  if (maxDate_ != 0 && day > maxDate_) {
    error = kDateExceedsMax;
    limit = maxDate_;
  } else if (minDate_ != 0 && day < minDate_) {
    error = kDateBelowMin;
    limit = minDate_;
  }
  if (error) {
    // The window may already show the refused day, for example after a click, so its selection is
    // put back to the current date before the error is raised.
    if (HandleAllocated()) SetCurrentSelection(dateTime_);
    RaiseLimit(error, limit);
  }
  SetDateTime(value);
}

void TkxMonthCalendar::SetTime(TDateTime Value) {
  if (vcl::TimeOf(Value) == vcl::TimeOf(dateTime_)) return;
  TDateTime value = vcl::DateOf(dateTime_) + vcl::TimeOf(Value);
  if (value == 0) Invalidate();
  else SetDateTime(value);
}

void TkxMonthCalendar::SetMaxDate(TDateTime Value) {
  // Checked before anything is sent or stored, so a refused limit leaves window and field
  // unchanged. Zero means no limit and skips the check.
  if (Value != 0 && minDate_ != 0 && Value < minDate_) RaiseLimit(kDateBelowMin, minDate_);
  if (Value == maxDate_) return;
  SetRange(minDate_, Value);
  maxDate_ = Value;
}

void TkxMonthCalendar::SetMinDate(TDateTime Value) {
  // Zero needs no test of its own here: it lies below a maximum after day 0 and so passes as "no
  // limit".
  if (maxDate_ != 0 && Value > maxDate_) RaiseLimit(kDateExceedsMax, maxDate_);
  if (Value == minDate_) return;
  SetRange(Value, maxDate_);
  minDate_ = Value;
}

// Works with multiple selection only. The ends may come in either order: the fields are stored as
// whole days, the earlier in selStart_. The result tells whether the window took the range; the
// fields are set either way.
bool TkxMonthCalendar::SetSelectionRange(TDateTime A, TDateTime B) {
  if (!(options_ & kxMonthOption(mdoMultiSelect))) return false;
  bool taken = true;
  if (HWND h = CalendarWindow()) {
    SYSTEMTIME range[2] = {ToSystemTime(A), ToSystemTime(B)};
    taken = SendMessageA(h, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range)) != 0;
  }
  selStart_ = vcl::DateOf(std::min(A, B));
  selEnd_ = vcl::DateOf(std::max(A, B));
  return taken;
}

void TkxMonthCalendar::SetSelectionStart(TDateTime Value) { SetSelectionSide(selStart_, Value); }

void TkxMonthCalendar::SetSelectionEnd(TDateTime Value) { SetSelectionSide(selEnd_, Value); }

// Side must be a reference to selStart_ or selEnd_ itself, because its address tells which end is
// the other one. A copy would be taken for the end.
void TkxMonthCalendar::SetSelectionSide(TDateTime& Side, TDateTime Value) {
  Value = vcl::DateOf(Value);
  if (Value == 0) {
    Invalidate();
    return;
  }
  if (maxDate_ != 0 && Value > maxDate_) {
    // The field gets the limit before the error is raised, so it holds a permitted day afterwards.
    Side = maxDate_;
    RaiseLimit(kDateExceedsMax, maxDate_);
  }
  if (minDate_ != 0 && Value < minDate_) {
    Side = minDate_;
    RaiseLimit(kDateBelowMin, minDate_);
  }
  Side = Value;
  TDateTime other = &Side == &selStart_ ? selEnd_ : selStart_;
  // The window is told when both ends are known and differ. SelChange sets the end equal to the
  // start in single selection, and so sends nothing back to the window.
  if (other != 0 && other != Value) SetSelectionRange(selStart_, selEnd_);
}

bool TkxMonthCalendar::IsPopupMenuShowing() const {
  return (yearMenu_ && yearMenu_->Showing()) || (monthMenu_ && monthMenu_->Showing());
}

MCHITTESTINFO TkxMonthCalendar::RawHitTest(int X, int Y) {
  MCHITTESTINFO ht{};
  // The first version of the structure: every system version answers it.
  ht.cbSize = offsetof(MCHITTESTINFO, st) + sizeof(SYSTEMTIME);
  ht.pt = POINT{X, Y};
  // Without a window uHit stays 0, which is neither a day nor a title part, so callers need no
  // test of their own.
  if (HandleAllocated()) SendMessageA(Handle(), MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht));
  return ht;
}

MCHITTESTINFO TkxMonthCalendar::HitTest(int X, int Y) {
  MCHITTESTINFO ht = RawHitTest(X, Y);
  if ((ht.uHit == MCHT_TITLEMONTH || ht.uHit == MCHT_TITLEYEAR) && ht.st.wYear == 0) {
    // Some versions of the control leave the date of a title hit empty: the title's month
    // is the one whose days stand below it.
    RECT client{};
    GetClientRect(Handle(), &client);
    // Goes down one pixel at a time from the click to the first day of the month itself. Days of
    // neighbouring months have other hit codes and are passed over, as they would give the wrong
    // month. Only year and month are filled in; if no day is met, they stay 0.
    for (int y = Y + 1; y < client.bottom; ++y) {
      MCHITTESTINFO below = RawHitTest(X, y);
      if (below.uHit == MCHT_CALENDARDATE) {
        ht.st.wYear = below.st.wYear;
        ht.st.wMonth = below.st.wMonth;
        break;
      }
    }
  }
  return ht;
}

// First and Last are the months shown in full. A year of 0 means the window gave no answer, and
// then both become the month of dateTime_.
void TkxMonthCalendar::VisibleRange(SYSTEMTIME& First, SYSTEMTIME& Last) {
  SYSTEMTIME range[2] = {};
  if (HandleAllocated()) SendMessageA(Handle(), MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(range));
  if (range[0].wYear == 0) range[0] = range[1] = ToSystemTime(dateTime_);
  First = range[0];
  Last = range[1];
}

// Compares whole days, so a limit with a time of day still admits its own day. A limit of 0 is no
// limit.
bool TkxMonthCalendar::DateOutsideLimits(TDateTime Day) const {
  return (maxDate_ != 0 && Day > vcl::DateOf(maxDate_)) || (minDate_ != 0 && Day < vcl::DateOf(minDate_));
}

// The day must come from a hit that passed IsDayHit.
bool TkxMonthCalendar::DayOutsideLimits(const SYSTEMTIME& Day) const {
  return DateOutsideLimits(ClampedDate(Day.wYear, Day.wMonth, Day.wDay));
}

void TkxMonthCalendar::RequestFocus() {
  if (Visible() && CanFocus()) SetFocus();
}

// Raised for what the user does: title buttons, menus, keys and mouse selection. Setting a
// property from code does not come here.
void TkxMonthCalendar::Change() {
  if (OnChange) OnChange(this);
}

void TkxMonthCalendar::WndProc(vcl::TMessage& Message) {
  if (!HasState(vcl::csDesigning) && Visible()) {
    int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
    switch (Message.Msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        // Noted before the click is handled, so that ShowYearMenu and ShowMonthMenu can tell a
        // click on the title of an open menu from one that should open it.
        yearMenuOpen_ = yearMenu_ && yearMenu_->Showing();
        monthMenuOpen_ = monthMenu_->Showing();
        MCHITTESTINFO ht = HitTest(x, y);
        // These presses do not reach the window, which would otherwise react to its title with its
        // own means and would not move to the nearest limit for a day outside the range.
        bool own = ht.uHit == MCHT_TITLEMONTH || ht.uHit == MCHT_TITLEYEAR || ht.uHit == MCHT_TITLEBTNNEXT ||
                   ht.uHit == MCHT_TITLEBTNPREV || (IsDayHit(ht) && DayOutsideLimits(ht.st));
        if (own) {
          MouseDown(vcl::mbLeft, vcl::MouseShiftState(Message.WParam), x, y);
          Message.Result = 1;
          return;
        }
        break;
      }
      case WM_LBUTTONUP: {
        MCHITTESTINFO ht = HitTest(x, y);
        // The press on such a day was kept from the window, so its release is too, and MouseUp is
        // called directly.
        if (IsDayHit(ht) && DayOutsideLimits(ht.st)) {
          MouseUp(vcl::mbLeft, vcl::MouseShiftState(Message.WParam), x, y);
          Message.Result = 1;
          return;
        }
        break;
      }
      default:
        break;
    }
  }
  switch (Message.Msg) {
    case vcl::CN_NOTIFY:
      Message.Result = Notify(reinterpret_cast<NMHDR*>(Message.LParam));
      return;
    case vcl::CN_KEYDOWN: {
      WORD key = WORD(Message.WParam);
      bool navigation = key == VK_PRIOR || key == VK_NEXT || key == VK_LEFT || key == VK_UP || key == VK_RIGHT ||
                        key == VK_DOWN;
      // Skips the base handling, which could use these keys to move between controls, and reports
      // them as not handled so that they can reach KeyDown. With Ctrl held they go the usual way.
      if (navigation && !(vcl::KeyboardShiftState() & vcl::ssCtrl)) {
        Message.Result = 0;
        return;
      }
      break;
    }
    case vcl::CM_COLORCHANGED:
      Invalidate();
      return;
    case vcl::CM_FONTCHANGED:
      // The base class goes first: the window must have the new font before its least size is
      // measured.
      vcl::TCommonCalendar::WndProc(Message);
      AdjustMinSize();
      Invalidate();
      return;
    case vcl::CM_SHOWINGCHANGED:
      // After hiding or showing, the next title click should open a menu, whatever happened
      // before.
      yearMenuShown_ = monthMenuShown_ = false;
      break;
    case WM_SIZE:
      vcl::TCommonCalendar::WndProc(Message);
      // AdjustMinSize can cause another WM_SIZE, but the second time the size already fits and
      // nothing more happens.
      if (HasState(vcl::csDesigning)) AdjustMinSize();
      return;
    default:
      break;
  }
  vcl::TCommonCalendar::WndProc(Message);
}

LRESULT TkxMonthCalendar::Notify(NMHDR* Header) {
  if (!Header) return 0;
  switch (Header->code) {
    case MCN_SELCHANGE:
      SelChange(*reinterpret_cast<NMSELCHANGE*>(Header));
      return 0;
    case MCN_GETDAYSTATE:
      GetDayState(*reinterpret_cast<NMDAYSTATE*>(Header));
      return 0;
    default:
      return 0;
  }
}

void TkxMonthCalendar::SelChange(const NMSELCHANGE& Notice) {
  TDateTime oldStart = selStart_, oldEnd = selEnd_;
  TDateTime start = SystemDate(Notice.stSelStart);
  // A start before the minimum is replaced by the minimum. With no minimum set the comparison is
  // against day 0.
  if (start >= minDate_) selStart_ = start;
  else SetSelectionStart(minDate_);
  if (options_ & kxMonthOption(mdoMultiSelect)) {
    TDateTime end = SystemDate(Notice.stSelEnd);
    if (end >= minDate_) selEnd_ = end;
    else SetSelectionEnd(minDate_);
    // Dragging sends a notice for each step, so the change is just noted here and MouseUp raises
    // OnChange once for the finished range.
    if (selStart_ != oldStart || selEnd_ != oldEnd) selectionChanged_ = true;
  } else {
    SetSelectionEnd(selStart_);
  }
  // A notice that repeats the current day changes nothing and raises no event. A range of several
  // days leaves dateTime_ alone, which KeyDown uses as the fixed end.
  if (selStart_ == selEnd_ && selStart_ != vcl::DateOf(dateTime_)) {
    SetDate(selStart_);
    Change();
  }
}

void TkxMonthCalendar::GetDayState(NMDAYSTATE& Notice) {
  if (HasState(vcl::csLoading)) return;
  int count = std::min(Notice.cDayState, 14);
  for (int i = 0; i < count; ++i) {
    // Counts on from the first month across the year end. Starting in November 2023, i = 1 gives
    // 12 % 12 = 0, so December, and (11 + 1 - 1) / 12 = 0 keeps 2023; i = 2 gives month 1 and (11
    // + 2 - 1) / 12 = 1, so January 2024.
    int month = (Notice.stStart.wMonth + i) % 12;
    if (month == 0) month = 12;
    int year = Notice.stStart.wYear + (Notice.stStart.wMonth + i - 1) / 12;
    MONTHDAYSTATE state = 0;
    if (OnCalcBoldDay) {
      for (int day = 1; day <= vcl::DaysInAMonth(year, month); ++day) {
        bool accept = false;
        OnCalcBoldDay(this, vcl::EncodeDate(year, month, day), month, day, year, accept);
        // Bit 0 is the first day of the month, so day 31 uses bit 30. A handler that leaves accept
        // alone, or no handler at all, means not bold.
        if (accept) state |= MONTHDAYSTATE(1) << (day - 1);
      }
    }
    dayStates_[i] = state;
  }
  // The window reads the masks after this function has returned, so they live in a member and not
  // in a local array.
  Notice.prgDayState = dayStates_;
}

void TkxMonthCalendar::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  if (Button == vcl::mbRight) {
    vcl::TCommonCalendar::MouseDown(Button, Shift, X, Y);
    return;
  }
  // Takes the focus, except when the owner is of this picker class.
  if (!Owner() || !Owner()->InheritsFrom(std::string("TkxDBCustomDateTimePicker"))) RequestFocus();
  MCHITTESTINFO ht = HitTest(X, Y);
  if (OnMouseDown) {
    try {
      int day = ht.st.wDay >= 1 && ht.st.wDay <= 32 ? ht.st.wDay : 0;
      OnMouseDown(this, Button, Shift, X, Y, ht.st.wMonth, day, ht.st.wYear);
    } catch (...) {
      // An exception in the handler stops here and ends the click: no menu opens and no date
      // changes.
      yearMenuShown_ = monthMenuShown_ = false;
      return;
    }
  }
  if (IsDayHit(ht)) {
    yearMenuShown_ = monthMenuShown_ = false;
    TDateTime day = ClampedDate(ht.st.wYear, ht.st.wMonth, ht.st.wDay);
    // A day beyond the limits selects the nearer limit. For a permitted day nothing is done here,
    // since the window selects it itself and reports it to SelChange.
    if (DateOutsideLimits(day)) SetDate(maxDate_ != 0 && day > vcl::DateOf(maxDate_) ? maxDate_ : minDate_);
    return;
  }
  switch (ht.uHit) {
    case MCHT_TITLEBTNNEXT:
    case MCHT_TITLEBTNPREV:
      TitleButtonClick(ht.uHit == MCHT_TITLEBTNNEXT);
      return;
    case MCHT_TITLEYEAR:
      ShowYearMenu(X, Y);
      return;
    case MCHT_TITLEMONTH:
      ShowMonthMenu(X, Y);
      return;
    default:
      yearMenuShown_ = monthMenuShown_ = false;
      return;
  }
}

void TkxMonthCalendar::TitleButtonClick(bool Next) {
  yearMenuShown_ = monthMenuShown_ = false;
  SYSTEMTIME first, last;
  VisibleRange(first, last);
  // The window answers with the step set for it or, if none was set, with the number of months it
  // shows. Without a window the step is 1.
  int delta = HandleAllocated() ? int(SendMessageA(Handle(), MCM_GETMONTHDELTA, 0, 0)) : 1;
  int year, month, day;
  vcl::DecodeDate(dateTime_, year, month, day);
  if (Next) {
    // Counts from the last visible month, not from the current date, and keeps the current day.
    // With December 2023 last and a step of 1, month 13 becomes January 2024. Going back counts
    // from the first visible month.
    int ty = last.wYear, tm = last.wMonth + delta;
    while (tm > 12) {
      tm -= 12;
      ++ty;
    }
    TDateTime target = ClampedDate(ty, tm, day);
    // Beyond the limit the date stops at the limit itself, with a beep.
    if (maxDate_ != 0 && target > maxDate_) {
      SetDate(maxDate_);
      vcl::BeepTone(0);
    } else {
      SetDate(target);
    }
  } else {
    int ty = first.wYear, tm = first.wMonth - delta;
    while (tm < 1) {
      tm += 12;
      --ty;
    }
    TDateTime target = ClampedDate(ty, tm, day);
    if (target < minDate_) {
      SetDate(minDate_);
      vcl::BeepTone(0);
    } else {
      SetDate(target);
    }
  }
  Change();
}

namespace {

// Steps the point while the hit-test stays on the part: first down, then sideways.
POINT PartCorner(const std::function<MCHITTESTINFO(int, int)>& hit, int X, int Y, DWORD part, int dx, int limit) {
  POINT p{X, Y};
  // The limit on the steps ends the walk even if the hit-test answer does not change.
  for (int i = 0; i < limit && hit(p.x, p.y + 1).uHit == part; ++i) ++p.y;
  for (int i = 0; i < limit && hit(p.x + dx, p.y).uHit == part; ++i) p.x += dx;
  return p;
}

}  // namespace

void TkxMonthCalendar::ShowYearMenu(int X, int Y) {
  monthMenuShown_ = false;
  MCHITTESTINFO ht = HitTest(X, Y);
  // A second click on the same title closes the menu instead of opening it again. The month of the
  // title tells several visible titles apart.
  if ((yearMenuOpen_ || yearMenuShown_) && ht.st.wMonth == clickedTitleMonth_) {
    yearMenuShown_ = false;
    return;
  }
  clickedTitleMonth_ = ht.st.wMonth;
  int limit = std::max(width_, height_);
  // Finds the lower left corner of the year text, where the menu opens. RawHitTest is enough
  // because only the part matters, and it avoids the downward search of HitTest at every step.
  POINT corner = PartCorner([this](int x, int y) { return RawHitTest(x, y); }, X, Y, MCHT_TITLEYEAR, -1, limit);
  if (!yearMenu_) {
    yearMenu_ = new TCalendarPopupMenu(nullptr);
    yearMenu_->SetAutoHotkeys(vcl::maManual);
  }
  vcl::TMenuItem* items = yearMenu_->Items();
  items->Clear();
  auto addItem = [&](const std::string& caption) {
    auto* item = new vcl::TMenuItem(nullptr);
    item->SetCaption(caption);
    item->OnClick = [this](vcl::TObject* sender) { YearItemClick(sender); };
    items->Add(item);
    return item;
  };
  const TkxPopupYearOptions& o = *popupYearOptions_;
  std::string label = CalendarText("PopupYearLabel");
  if (o.ShowEditYear()) {
    addItem(label);
    addItem("-");
  }
  int curYear, curMonth, curDay;
  vcl::DecodeDate(dateTime_, curYear, curMonth, curDay);
  // At least 1, because it is a divisor below. The last year uses the option as it is: 2000 with
  // 10 years in 2 columns runs to 2019 and breaks at 2010, while 0 years per column gives a list
  // without years.
  int perColumn = std::max(1, o.YearsPerColumn());
  int last = o.StartYear() + o.YearsPerColumn() * o.NumberColumns() - 1;
  int shift = 0;
  for (int year = o.StartYear(); year <= last; ++year) {
    vcl::TMenuItem* item = addItem(vcl::IntToStr(year));
    item->SetChecked(year == ht.st.wYear);
    // Tested with the current month and day: on 15 March, with a maximum of 10 March 2024, the
    // year 2024 is disabled.
    item->SetEnabled(!DateOutsideLimits(ClampedDate(year, curMonth, curDay)));
    bool first = year == o.StartYear();
    if ((year - o.StartYear()) % perColumn == 0 && !first) item->SetBreak(vcl::mbBarBreak);
    // With the edit item shown, the first year starts a column of its own beside it.
    if (first && o.ShowEditYear() && o.YearsPerColumn() != 1) {
      item->SetBreak(vcl::mbBarBreak);
      // The edit item's column stands left of the click.
      SIZE extent{};
      int ppi;
      {
        // Destroyed in reverse order, so the old font is selected back before the device context
        // is released.
        const zel::ZWindowDC dc(nullptr);
        const zel::ZSelectObject selected(dc.get(), GetStockObject(DEFAULT_GUI_FONT));
        GetTextExtentPoint32A(dc.get(), label.c_str(), int(label.size()), &extent);
        ppi = GetDeviceCaps(dc.get(), LOGPIXELSY);
      }
      // The addition is scaled to the screen: 45 pixels at 96 dpi, 68 at 144 dpi.
      shift = extent.cx + MulDiv(45, ppi, 96);
    }
  }
  // Set before the menu opens, because the item handlers work from it.
  clickedTitle_ = ht.st;
  yearMenuShown_ = false;
  menuChoice_ = false;
  POINT screen = corner;
  ClientToScreen(Handle(), &screen);
  yearMenu_->Popup(screen.x - shift, screen.y + 1);
  // A choice sets menuChoice_ in the item handler. After a menu closed without one the flag stays
  // set, so the click on the title that closed it does not open it again.
  yearMenuShown_ = !menuChoice_;
}

void TkxMonthCalendar::ShowMonthMenu(int X, int Y) {
  yearMenuShown_ = false;
  MCHITTESTINFO ht = HitTest(X, Y);
  if ((monthMenuOpen_ || monthMenuShown_) && ht.st.wMonth == clickedTitleMonth_) {
    monthMenuShown_ = false;
    return;
  }
  clickedTitleMonth_ = ht.st.wMonth;
  int limit = std::max(width_, height_);
  // Here the walk goes right, since this menu is aligned by its right edge.
  POINT corner = PartCorner([this](int x, int y) { return RawHitTest(x, y); }, X, Y, MCHT_TITLEMONTH, 1, limit);
  int curYear, curMonth, curDay;
  vcl::DecodeDate(dateTime_, curYear, curMonth, curDay);
  for (int m = 1; m <= 12; ++m) {
    vcl::TMenuItem* item = monthMenu_->Items()->Items(m - 1);
    item->SetChecked(m == ht.st.wMonth);
    item->SetEnabled(!DateOutsideLimits(ClampedDate(ht.st.wYear, m, curDay)));
  }
  clickedTitle_ = ht.st;
  monthMenuShown_ = false;
  menuChoice_ = false;
  POINT screen = corner;
  ClientToScreen(Handle(), &screen);
  monthMenu_->Popup(screen.x, screen.y + 1);
  monthMenuShown_ = !menuChoice_;
}

void TkxMonthCalendar::MonthItemClick(vcl::TObject* Sender) {
  yearMenuShown_ = monthMenuShown_ = false;
  menuChoice_ = true;
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item) return;
  int month = 0;
  // Looked up by name first. If the names have changed since the menu was made, the item's
  // position gives the month.
  for (int m = 0; m < 12 && !month; ++m)
    if (vcl::FormatSettings().LongMonthNames[m] == item->Caption()) month = m + 1;
  if (!month) month = item->MenuIndex() + 1;
  const SYSTEMTIME t = clickedTitle_;
  if (month == t.wMonth) return;
  SYSTEMTIME first, last;
  VisibleRange(first, last);
  int diff = month - t.wMonth;
  // The selection first goes to an edge month, moved by the same difference, so that the view
  // scrolls as far as the clicked title has to change. With March and April 2024 shown, January
  // picked on April's title gives 3 - 3 = 0, hence December 2023, and January can take the second
  // place again.
  int y = diff > 0 ? last.wYear : first.wYear;
  int m = (diff > 0 ? last.wMonth : first.wMonth) + diff;
  while (m > 12) {
    m -= 12;
    ++y;
  }
  while (m < 1) {
    m += 12;
    --y;
  }
  // This moves the window's selection but not dateTime_, from which the day is then read for the
  // real date.
  SetCurrentSelection(vcl::EncodeDate(y, m, 1));
  int curYear, curMonth, curDay;
  vcl::DecodeDate(dateTime_, curYear, curMonth, curDay);
  SetDate(ClampedDate(t.wYear, month, curDay));
  Change();
}

bool TkxMonthCalendar::PromptYear(int& Year) {
  int curYear, month, day;
  vcl::DecodeDate(dateTime_, curYear, month, day);
  int minYear = 0, maxYear = 0;
  if (minDate_ != 0) {
    int y, m, d;
    vcl::DecodeDate(minDate_, y, m, d);
    // The first year in which the current month and day are not before the minimum. With 15 June
    // 2020 as minimum and 10 March as current day it is 2021. The maximum works in mirror image.
    minYear = ClampedDate(y, month, day) < vcl::DateOf(minDate_) ? y + 1 : y;
  }
  if (maxDate_ != 0) {
    int y, m, d;
    vcl::DecodeDate(maxDate_, y, m, d);
    maxYear = vcl::DateOf(maxDate_) < ClampedDate(y, month, day) ? y - 1 : y;
  }
  auto outside = [&](int year) {
    // Must come before the limits: ClampedDate gives 0 for such years, which would pass as
    // permitted when no limit is set.
    if (year < 1 || year > 9999) return true;
    return DateOutsideLimits(ClampedDate(year, month, day));
  };
  auto adjusted = [&](int year) {
    if (maxDate_ != 0 && year >= 1 && year <= 9999 && ClampedDate(year, month, day) > vcl::DateOf(maxDate_)) return maxYear;
    if (minDate_ != 0 && (year < 1 || ClampedDate(year, month, day) < vcl::DateOf(minDate_))) return minYear;
    return year;
  };
  std::string caption = CalendarText("EnterYearPrompt");
  std::string prompt = kEnterNewYear;
  if (minDate_ != 0 && maxDate_ != 0)
    caption += " (" + vcl::IntToStr(minYear) + "-" + vcl::IntToStr(maxYear) + ")";
  else if (minDate_ != 0)
    caption += " (>=" + vcl::IntToStr(minYear) + ")";
  else if (maxDate_ != 0)
    caption += " (<=" + vcl::IntToStr(maxYear) + ")";
  else
    prompt = " ";
  int suggestion = adjusted(clickedTitle_.wYear);
  // Asks until the year is permitted or the user cancels, and on cancel Year is left untouched. A
  // number that is not permitted comes back moved to the nearest limit where one applies; text
  // that is no number brings back the former suggestion.
  for (;;) {
    std::string answer = vcl::IntToStr(suggestion);
    // Cancel leaves the value as it is, also when no year fits both limits.
    if (!vcl::InputQuery(caption, prompt, answer)) return false;
    int year = 0;
    if (vcl::TryStrToInt(vcl::Trim(answer), year) && year != -1 && !outside(year)) {
      Year = year;
      return true;
    }
    if (vcl::TryStrToInt(vcl::Trim(answer), year)) suggestion = adjusted(year);
  }
}

void TkxMonthCalendar::YearItemClick(vcl::TObject* Sender) {
  yearMenuShown_ = monthMenuShown_ = false;
  menuChoice_ = true;
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item) return;
  int year = 0;
  // The edit item is known by its caption, read from the same source that ShowYearMenu used. The
  // other captions are plain year numbers.
  if (item->Caption() == CalendarText("PopupYearLabel")) {
    if (!PromptYear(year)) return;
  } else if (!vcl::TryStrToInt(item->Caption(), year)) {
    return;
  }
  ApplyYear(year);
}

void TkxMonthCalendar::ApplyYear(int Year) {
  const SYSTEMTIME t = clickedTitle_;
  if (Year == t.wYear) return;
  SYSTEMTIME first, last;
  VisibleRange(first, last);
  // As in MonthItemClick, an edge month is selected first to bring the view to the new year: the
  // last visible month for a later year, the first for an earlier one.
  SetCurrentSelection(vcl::EncodeDate(Year, Year > t.wYear ? last.wMonth : first.wMonth, 1));
  int curYear, month, day;
  vcl::DecodeDate(dateTime_, curYear, month, day);
  // Month and day stay, with the day clamped: 29 February 2024 becomes 28 February in 2023.
  SetDate(ClampedDate(Year, month, day));
  Change();
}

void TkxMonthCalendar::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  MCHITTESTINFO ht = HitTest(X, Y);
  if (OnMouseUp) {
    int day = ht.st.wDay >= 1 && ht.st.wDay <= 32 ? ht.st.wDay : 0;
    OnMouseUp(this, Button, Shift, X, Y, ht.st.wMonth, day, ht.st.wYear);
  }
  // One OnChange for a whole drag, however many steps SelChange noted. The mark is cleared in
  // either case.
  if ((options_ & kxMonthOption(mdoMultiSelect)) && selectionChanged_) Change();
  selectionChanged_ = false;
}

void TkxMonthCalendar::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  MCHITTESTINFO ht = HitTest(X, Y);
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y, ht.st.wMonth, ht.st.wDay, ht.st.wYear);
}

// Asks the window, since with multiple selection its selection can differ from dateTime_. For a
// range the start is returned and Range is set.
TDateTime TkxMonthCalendar::WindowSelection(bool& Range) {
  Range = false;
  if (!HandleAllocated()) return vcl::DateOf(dateTime_);
  if (options_ & kxMonthOption(mdoMultiSelect)) {
    SYSTEMTIME range[2] = {};
    SendMessageA(Handle(), MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
    TDateTime start = SystemDate(range[0]);
    Range = start != SystemDate(range[1]);
    return start;
  }
  SYSTEMTIME st{};
  SendMessageA(Handle(), MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st));
  return SystemDate(st);
}

void TkxMonthCalendar::KeyDown(WORD& Key, vcl::TShiftState Shift) {
  // The base class goes first and takes Key by reference, so a handler that sets it to 0 ends the
  // work here through the default case.
  vcl::TCommonCalendar::KeyDown(Key, Shift);
  int step = 0;
  switch (Key) {
    case VK_PRIOR:
    case VK_NEXT:
      break;
    case VK_LEFT: step = -1; break;
    case VK_RIGHT: step = 1; break;
    case VK_UP: step = -7; break;
    case VK_DOWN: step = 7; break;
    default:
      return;
  }
  bool range = false;
  TDateTime current = WindowSelection(range);
  if (step == 0) {
    // With several days selected there is no single day to move by a month, so the key is used up
    // without effect.
    if (range) {
      Key = 0;
      return;
    }
    int y, m, d;
    vcl::DecodeDate(current, y, m, d);
    // Moves by one month and keeps the day where possible: 31 January with Page Down becomes the
    // last day of February, and December goes on to January of the next year.
    m += Key == VK_NEXT ? 1 : -1;
    if (m > 12) {
      m = 1;
      ++y;
    } else if (m < 1) {
      m = 12;
      --y;
    }
    SetDate(ClampedDate(y, m, d));
  } else if (!(options_ & kxMonthOption(mdoMultiSelect)) || !(Shift & vcl::ssShift)) {
    SetDate(current + step);
  } else {
    // With Shift, dateTime_ is the fixed end and the other end moves. From the 10th alone, Right
    // gives 11 and 10, which SetSelectionRange sorts to 10 to 11; Up then moves the end to the
    // 4th, so the range is 4 to 10.
    TDateTime anchor = vcl::DateOf(dateTime_);
    if (selEnd_ > anchor) SetSelectionRange(anchor, selEnd_ + step);
    else SetSelectionRange(selStart_ + step, anchor);
  }
  Change();
  // Uses the key up, so that the window does not move the selection a second time.
  Key = 0;
}

}  // namespace kx

// The date-time picker: data type, formats and our own renderer, the value and its limits,
// the data link, focus, painting, window styles, the button and the drop-down calendar.
#include "kxdbdatetimepicker.h"

#include <cctype>
#include <cmath>
#include <memory>

#include "FormReader.h"
#include "Forms.h"
#include "Grids.h"
#include "MouseHook.h"
#include "TypInfo.h"
#include "kxDraw.h"
#include "kxIntl.h"
#include "kxUtils.h"
#include "zelScoped.h"

namespace kx {

using vcl::TDateTime;
using vcl::TMessage;

namespace {

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsNoCase(const std::string& s, size_t pos, const char* with) {
  for (size_t i = 0; with[i]; ++i)
    if (pos + i >= s.size() || Lower(s[pos + i]) != Lower(with[i])) return false;
  return true;
}

// Copies from left to right and does not look again at text it has just inserted. The searched
// text must not be empty, since an empty one matches everywhere and the loop would never advance.
std::string ReplaceNoCase(const std::string& s, const char* what, const std::string& by) {
  std::string out;
  size_t n = std::char_traits<char>::length(what);
  for (size_t i = 0; i < s.size();) {
    if (StartsNoCase(s, i, what)) {
      out += by;
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string Pad2(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "Date exceeds maximum of %s" and "Date is less than minimum of %s" with a short date.
[[noreturn]] void RaiseRangeLimit(bool Maximum, TDateTime Limit) {
  std::string text = Maximum ? "Date exceeds maximum of %s" : "Date is less than minimum of %s";
  text.replace(text.find("%s"), 2, vcl::FormatDateTime(vcl::FormatSettings().ShortDateFormat, Limit));
  throw vcl::EDateTimeError(text);
}

// Cuts toward zero, as TimePart does: -1.25 splits into day -1 and time 0.25, which Compose joins
// to -1.25 again.
TDateTime WholeDays(TDateTime v) { return std::trunc(v); }
TDateTime TimePart(TDateTime v) { return std::fabs(v - std::trunc(v)); }
// A day and a time of day as one value: before 30 December 1899 the days are negative and
// the time is counted away from zero with them.
TDateTime Compose(TDateTime Days, TDateTime Time) { return Days < 0 ? Days - Time : Days + Time; }


int DefaultButtonWidth() { return kxMaxInt(GetSystemMetrics(SM_CXVSCROLL), 15); }

// The one drop-down hook of the program (user-interface thread only).
vcl::TThreadMouseHook* gMouseHook = nullptr;

void InstallPickerMouseHook() {
  // The hook object is made at the first drop-down; a later call while it still exists only
  // installs it again.
  if (!gMouseHook) gMouseHook = new vcl::TThreadMouseHook(&kxPickerMouseHook);
  gMouseHook->Install();
}

// The hook only posts to the picker, so it is never taken off from inside its own call.
void RemovePickerMouseHook() {
  // Deleting null does nothing, so CloseUp and the destructor may call this whether or not a hook
  // was ever set.
  delete gMouseHook;
  gMouseHook = nullptr;
}

bool InKxDBGridClass(const vcl::TControl* Control) {
  return Control && Control->Parent() && kxInheritsFromClassName(&Control->Parent()->ClassType(), "TkxDBGrid");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Formats and rendering

char kxDTTokenKind(const std::string& Token) {
  // The first letter decides, in either case. A quoted literal starts with its quote and so gives
  // 0, like separators and an empty token.
  if (Token.empty()) return 0;
  switch (Lower(Token[0])) {
    case 'd': return 'D';
    case 'm': return 'M';
    case 'y': return 'Y';
    case 'h': return 'H';
    case 'n': return 'N';
    case 's': return 'S';
    // The shortest morning and afternoon marker is a/p with three characters, so a shorter token
    // starting with a is plain text.
    case 'a': return Token.size() >= 3 ? 'A' : 0;
    default: return 0;
  }
}

std::string kxExpandDateFormat(const std::string& Format) {
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  // The order of the replacements matters. The general form comes first because it stands for
  // other formats, and each longer run goes before the shorter one it contains: with five d
  // replaced first, a run of six would become the short date followed by a stray d.
  std::string f = ReplaceNoCase(Format, "c", fs.ShortDateFormat + " " + fs.LongTimeFormat);
  f = ReplaceNoCase(f, "dddddd", fs.LongDateFormat);
  f = ReplaceNoCase(f, "ddddd", fs.ShortDateFormat);
  f = ReplaceNoCase(f, "tt", fs.LongTimeFormat);
  return ReplaceNoCase(f, "t", fs.ShortTimeFormat);
}

std::string kxReadFormatToken(const std::string& Format, size_t& Pos) {
  return vcl::ReadDateTimeFormatToken(Format, Pos);
}

namespace {

// Walks the tokens of an expanded format.
template <class F>
void ForEachToken(const std::string& Format, F&& f) {
  // The loop's own increment moves on to the next token, so it relies on the reader leaving i on
  // the last character of the token just read.
  for (size_t i = 0; i < Format.size(); ++i) {
    std::string token = kxReadFormatToken(Format, i);
    f(token);
  }
}

// Tells whether a token is a segment the user can stand on. A date-time type fails neither
// comparison and so takes both groups, while literals and separators never count.
bool KindBelongs(char Kind, TkxDTEditDataType DataType) {
  if (Kind == 'D' || Kind == 'M' || Kind == 'Y') return DataType != kxDTEdtTime;
  if (Kind == 'H' || Kind == 'N' || Kind == 'S' || Kind == 'A') return DataType != kxDTEdtDate;
  return false;
}

}  // namespace

bool kxFormatHasDateToken(const std::string& Format) {
  // An empty format counts as having date parts, and likewise time parts in kxFormatHasTimeToken,
  // so it restricts nothing.
  if (Format.empty()) return true;
  bool found = false;
  ForEachToken(Format, [&](const std::string& t) {
    char k = kxDTTokenKind(t);
    if (k == 'D' || k == 'M' || k == 'Y') found = true;
  });
  return found;
}

bool kxFormatHasTimeToken(const std::string& Format) {
  if (Format.empty()) return true;
  // Looks at single characters rather than tokens, so the shorthands t and c count as time without
  // being expanded first.
  for (char c : Format) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'H' || u == 'N' || u == 'S' || u == 'T' || u == 'C') return true;
  }
  return false;
}

bool kxFormatHasAmPm(const std::string& Format) {
  bool found = false;
  ForEachToken(Format, [&](const std::string& t) { found = found || kxDTTokenKind(t) == 'A'; });
  return found;
}

int kxDisplayHour(int Hour, bool AmPm) {
  // On a 12-hour clock midnight and noon both show 12: 0 gives 12, 12 stays 12 and 13 gives 1.
  if (!AmPm) return Hour;
  if (Hour == 0) return 12;
  return Hour > 12 ? Hour - 12 : Hour;
}

int kxHourFromDisplay(int Shown, bool Afternoon) {
  // The inverse of kxDisplayHour for a 12-hour clock. The remainder turns a shown 12 into 0 first,
  // so 12 in the morning is hour 0, 12 in the afternoon is 12 and 1 in the afternoon is 13.
  int h = Shown % 12;
  return Afternoon ? h + 12 : h;
}

int kxCountFormatSegments(const std::string& Format, TkxDTEditDataType DataType) {
  int n = 0;
  ForEachToken(Format, [&](const std::string& t) { n += KindBelongs(kxDTTokenKind(t), DataType) ? 1 : 0; });
  return n;
}

std::string kxFormatSegments(const std::string& Format, TDateTime Value, TkxDTEditDataType DataType, int Segment,
                             int* SegStart, int* SegLength, std::string* Token) {
  // Renders the value token by token and, on the way, notes where one segment lands in the text.
  // Segments count from 1, so Segment 0 only renders. With mm/dd/yyyy and 5 March 2024, segment 2
  // is the text 05 at start 3 with length 2.
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  vcl::DecodeDate(Value, year, month, day);
  vcl::DecodeTime(Value, hour, minute, second, msec);
  // Found out for the whole format beforehand, because the hour usually stands before the marker
  // that changes how it is shown.
  bool ampm = kxFormatHasAmPm(Format);
  bool afternoon = hour >= 12;
  // These stay at -1 and 0 when the wanted segment does not exist, which is how SegmentInfo
  // recognises the failure. Token is left as the caller passed it.
  if (SegStart) *SegStart = -1;
  if (SegLength) *SegLength = 0;
  std::string out;
  int seg = 0;
  ForEachToken(Format, [&](const std::string& t) {
    char kind = kxDTTokenKind(t);
    std::string text;
    size_t n = t.size();
    switch (kind) {
      case 'D':
        // One or two letters give the number and more give a name. DayOfWeek counts from 1 and the
        // name arrays from 0, hence the subtraction.
        if (n == 1) text = std::to_string(day);
        else if (n == 2) text = Pad2(day);
        else if (n == 3) text = fs.ShortDayNames[vcl::DayOfWeek(Value) - 1];
        else text = fs.LongDayNames[vcl::DayOfWeek(Value) - 1];
        break;
      case 'M':
        if (n == 1) text = std::to_string(month);
        else if (n == 2) text = Pad2(month);
        else if (n == 3) text = fs.ShortMonthNames[month - 1];
        else text = fs.LongMonthNames[month - 1];
        break;
      case 'Y':
        // Up to two letters show the last two digits, so 2005 gives 05. Longer tokens show at
        // least four digits, so the year 987 gives 0987.
        text = n <= 2 ? Pad2(year % 100) : std::string(year < 1000 ? 4 - std::to_string(year).size() : 0, '0') +
                                               std::to_string(year);
        break;
      case 'H': {
        int h = kxDisplayHour(hour, ampm);
        text = n == 1 ? std::to_string(h) : Pad2(h);
        break;
      }
      case 'N': text = n == 1 ? std::to_string(minute) : Pad2(minute); break;
      case 'S': text = n == 1 ? std::to_string(second) : Pad2(second); break;
      case 'A':
        // The short markers are cut out of the token itself, so they keep the upper or lower case
        // written in the format. Only the long marker uses the system's words.
        if (n == 3) text = std::string(1, afternoon ? t[2] : t[0]);        // a/p
        else if (n == 5) text = afternoon ? t.substr(3, 2) : t.substr(0, 2);  // am/pm
        else text = afternoon ? fs.TimePMString : fs.TimeAMString;         // ampm
        break;
      default:
        // The closing quote is dropped only when it is there, so an unterminated literal keeps its
        // last character.
        if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'')) text = t.substr(1, t.back() == t[0] ? t.size() - 2 : t.size() - 1);
        else if (t == "/") text = std::string(1, fs.DateSeparator);
        else if (t == ":") text = std::string(1, fs.TimeSeparator);
        else text = t;
        break;
    }
    // The counter rises only for tokens that belong to the data type, because the first half of
    // the test stops the second. The start is taken before the text is appended, so it is the
    // offset in the finished string.
    if (KindBelongs(kind, DataType) && ++seg == Segment) {
      if (SegStart) *SegStart = static_cast<int>(out.size());
      if (SegLength) *SegLength = static_cast<int>(text.size());
      if (Token) *Token = t;
    }
    out += text;
  });
  return out;
}

UINT kxDatePickerDestroyCalendarMessage() {
  static UINT message = 0;
  // Registered at first use and tried again as long as registration fails. WndProc tests for 0
  // because a failed registration would otherwise match the null message.
  if (!message) message = RegisterWindowMessageA("KFDATEPICKERDESTROYCALENDAR");
  return message;
}

// ---------------------------------------------------------------------------------------
// TkxCalendarOptions, TkxDTInterval

TkxCalendarOptions::TkxCalendarOptions(vcl::TComponent* Owner)
    : colors_(new TkxDateTimeColors(Owner)),
      font_(new vcl::TFont()),
      options_(kxMonthOption(mdoDayState)),
      popupYearOptions_(new TkxPopupYearOptions()),
      firstDayOfWeek_(kxdowLocaleDefault) {}

TkxCalendarOptions::~TkxCalendarOptions() {
  delete colors_;
  delete font_;
  delete popupYearOptions_;
}

// The three setters copy into the owned objects and never replace them, so the caller keeps its
// own object.
void TkxCalendarOptions::SetColors(const TkxDateTimeColors* Value) { colors_->Assign(Value); }
void TkxCalendarOptions::SetFont(const vcl::TFont* Value) { font_->Assign(Value); }
void TkxCalendarOptions::SetPopupYearOptions(const TkxPopupYearOptions* Value) { popupYearOptions_->Assign(Value); }

void TkxCalendarOptions::Assign(const vcl::TPersistent* Source) {
  auto* s = dynamic_cast<const TkxCalendarOptions*>(Source);
  // A source of another class is handed to the base. For a matching one the nested objects are
  // copied by content, so the two option sets never share a font, colours or year options.
  if (!s) return vcl::TPersistent::Assign(Source);
  alignment_ = s->alignment_;
  colors_->Assign(s->colors_);
  font_->Assign(s->font_);
  popupWidth_ = s->popupWidth_;
  popupHeight_ = s->popupHeight_;
  options_ = s->options_;
  popupYearOptions_->Assign(s->popupYearOptions_);
  firstDayOfWeek_ = s->firstDayOfWeek_;
}

void TkxCalendarOptions::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxCalendarOptions;
  using vcl::TTypeKind;
  using vcl::Variant;
  // The names are registered for the enumerations that are published below, whose values travel as
  // integers. Nested objects travel as pointers and are copied in by the setters.
  vcl::RegisterEnumNames("TkxDTCalAlignment", {"kxdtaLeft", "kxdtaRight", "kxdtaCenter"});
  kxRegisterCalendarNames();
  vcl::PublishProperty<C>(
      info, "Alignment", TTypeKind::tkEnumeration, "TkxDTCalAlignment",
      +[](const C& c) { return static_cast<int>(c.Alignment()); },
      +[](C& c, const Variant& v) { c.SetAlignment(static_cast<TkxDTCalAlignment>(v.AsInteger())); });
  vcl::PublishObjectProperty<C>(info, "Colors", "TkxDateTimeColors", +[](const C& c) -> vcl::TObject* { return c.Colors(); },
                                +[](C& c, vcl::TObject* v) { c.SetColors(dynamic_cast<TkxDateTimeColors*>(v)); });
  vcl::PublishObjectProperty<C>(info, "Font", "TFont", +[](const C& c) -> vcl::TObject* { return c.Font(); },
                                +[](C& c, vcl::TObject* v) { c.SetFont(dynamic_cast<vcl::TFont*>(v)); });
  vcl::PublishProperty<C>(
      info, "Options", TTypeKind::tkSet, "TkxMonthOptions", +[](const C& c) { return static_cast<int>(c.Options()); },
      +[](C& c, const Variant& v) { c.SetOptions(static_cast<TkxMonthOptions>(v.AsInteger())); });
  vcl::PublishObjectProperty<C>(
      info, "PopupYearOptions", "TkxPopupYearOptions", +[](const C& c) -> vcl::TObject* { return c.PopupYearOptions(); },
      +[](C& c, vcl::TObject* v) { c.SetPopupYearOptions(dynamic_cast<TkxPopupYearOptions*>(v)); });
  vcl::PublishProperty<C>(
      info, "FirstDayOfWeek", TTypeKind::tkEnumeration, "TkxCalDayOfWeek",
      +[](const C& c) { return static_cast<int>(c.FirstDayOfWeek()); },
      +[](C& c, const Variant& v) { c.SetFirstDayOfWeek(static_cast<TkxCalDayOfWeek>(v.AsInteger())); });
}

void TkxDTInterval::Assign(const vcl::TPersistent* Source) {
  auto* s = dynamic_cast<const TkxDTInterval*>(Source);
  if (!s) return vcl::TPersistent::Assign(Source);
  minutesInterval_ = s->minutesInterval_;
  roundMinutes_ = s->roundMinutes_;
}

void TkxDTInterval::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxDTInterval;
  using vcl::TTypeKind;
  using vcl::Variant;
  vcl::PublishProperty<C>(
      info, "MinutesInterval", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.MinutesInterval(); },
      +[](C& c, const Variant& v) { c.SetMinutesInterval(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "RoundMinutes", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.RoundMinutes(); },
      +[](C& c, const Variant& v) { c.SetRoundMinutes(v.AsBoolean()); });
}

// ---------------------------------------------------------------------------------------
// The button, its host and its looks

TkxDateComboButton::TkxDateComboButton(TkxDBCustomDateTimePicker* Picker) : vcl::TSpeedButton(Picker), picker_(Picker) {}

void TkxDateComboButton::Paint(HDC DC) {
  // While parentRepaint_ is set the button draws nothing.
  if (!picker_ || picker_->parentRepaint_) return;
  // Nor does it draw when a grid uses the picker to paint a copy of itself into a cell.
  if ((picker_->ControlState() & vcl::csPaintCopy) && kxIsGridClass(picker_)) return;
  vcl::TSpeedButton::Paint(DC);
  // The base has painted first. The state and the device context are then left in fields for
  // PaintButton, which takes no arguments, and the context is cleared afterwards because it is
  // only valid during this paint.
  picker_->buttonDown_ = Pressed() || Down();
  paintDC_ = DC;
  picker_->PaintButton();
  paintDC_ = nullptr;
}

namespace dtp {

// Shares its name with the combo's host class, from which the dtp namespace keeps it apart.
TBtnWinControl::TBtnWinControl(TkxDBCustomDateTimePicker* Picker) : vcl::TWinControl(Picker), picker_(Picker) {
  SetTabStop(false);  // Tab stops at the picker, not at its button
}

void TBtnWinControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_ERASEBKGND && picker_ && picker_->Frame()->Transparent() && kxFrameIsActive(*picker_->Frame())) {
    // The parent's background shows under the button area.
    HDC dc = reinterpret_cast<HDC>(Message.WParam);
    RECT r = ClientRect();
    vcl::TWinControl* p = picker_->Parent();
    // The temporary brush lives until the end of the statement, so it is freed only after the
    // fill. Without a parent the button face colour is used.
    FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(p ? p->Color() : vcl::clBtnFace))).get());
    // Tells Windows that the background is done, so the default erase does not paint over it.
    Message.Result = 1;
    return;
  }
  vcl::TWinControl::WndProc(Message);
}

TkxComboButtonEffects::TkxComboButtonEffects(TkxDBCustomDateTimePicker* Picker, vcl::TControl* Button)
    : TkxButtonEffects(Picker, Button), picker_(Picker) {}

void TkxComboButtonEffects::RefreshButton() {
  // Nothing is stored in the button here, because PaintButton reads the effects afresh each time
  // it draws.
  if (picker_ && picker_->Button()) picker_->Button()->Invalidate();
}

}  // namespace dtp

// ---------------------------------------------------------------------------------------
// TkxDBCustomDateTimePicker: life

TkxDBCustomDateTimePicker::TkxDBCustomDateTimePicker(vcl::TComponent* AOwner) : vcl::TCustomEdit(AOwner) {
  // Set before the glyph is loaded further down, since LoadComboGlyph chooses the bitmap by this
  // style.
  buttonStyle_ = cbsDownArrow;
  SetControlStyle(ControlStyle() | vcl::csReplicatable);
  calendarAttributes_ = new TkxCalendarOptions(this);
  dataLink_ = new vcl::TFieldDataLink();
  dataLink_->SetControl(this);
  // The two directions of the data link: DataChange brings the field's value into the picker, and
  // UpdateData writes the picker's value to the field when the record asks for it.
  dataLink_->OnDataChange = [this](vcl::TObject* s) { DataChange(s); };
  dataLink_->OnUpdateData = [this](vcl::TObject* s) { UpdateData(s); };
  // The button is not a window, so it sits on a host window that is a child of the picker. Moving
  // or hiding the host moves or hides the button with it, and the button's own position stays 0,
  // 0.
  buttonHost_ = new dtp::TBtnWinControl(this);
  buttonHost_->SetControlStyle(buttonHost_->ControlStyle() | vcl::csReplicatable);
  buttonHost_->SetBounds(0, 0, DefaultButtonWidth(), Height());
  buttonHost_->SetParent(this);
  button_ = new TkxDateComboButton(this);
  button_->SetControlStyle(button_->ControlStyle() | vcl::csReplicatable);
  button_->SetBounds(0, 0, DefaultButtonWidth(), Height());
  button_->SetParent(buttonHost_);
  button_->OnClick = [this](vcl::TObject* s) { ButtonClick(s); };
  value_ = 0;
  curSegment_ = 1;
  epoch_ = kxIntl()->DefaultEpochYear();
  pickerOptions_ = 1u << kxdtoAutoAdvance;
  SetCtl3D(true);
  frame_ = new TkxEditFrame(this);
  // Created after the button, which it is handed here.
  buttonEffects_ = new dtp::TkxComboButtonEffects(this, button_);
  // The button copies the glyph.
  if (const zel::ZBitmap glyph{LoadComboGlyph()}) button_->SetGlyphHandle(glyph.get());
  interval_ = new TkxDTInterval();
  buttonGlyph_ = new vcl::TBitmap();
  // A glyph read from a form or changed in place reaches the button.
  buttonGlyph_->OnChange = [this] { GlyphChanged(buttonGlyph_); };
  showButton_ = true;
  SetAutoSize(true);
}

TkxDBCustomDateTimePicker::~TkxDBCustomDateTimePicker() {
  // The hook goes first, while the calendar it serves still exists.
  if (popupCalendar_ && popupCalendar_->Visible()) RemovePickerMouseHook();
  // Cut off before anything is freed, so that a late change of the glyph cannot reach GlyphChanged
  // in a half-destroyed picker.
  buttonGlyph_->OnChange = nullptr;
  delete interval_;
  interval_ = nullptr;
  delete frame_;
  frame_ = nullptr;
  delete buttonEffects_;
  buttonEffects_ = nullptr;
  delete calendarAttributes_;
  calendarAttributes_ = nullptr;
  // The handlers are removed before the link is freed, so that nothing it does while going down
  // calls back into this object.
  dataLink_->OnDataChange = nullptr;
  dataLink_->OnUpdateData = nullptr;
  delete dataLink_;
  // Field and Notification both test this pointer, so setting it to null keeps them off the freed
  // link for the rest of the destruction.
  dataLink_ = nullptr;
  delete canvas_;
  canvas_ = nullptr;
  if (popupCalendar_) {
    TkxPopupCalendar* cal = popupCalendar_;
    // Cleared before the delete, so that IsDroppedDown already answers false if the calendar's
    // destruction asks.
    popupCalendar_ = nullptr;
    delete cal;
  }
  RemovePickerMouseHook();
  delete buttonGlyph_;
  buttonGlyph_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Properties

void TkxDBCustomDateTimePicker::SetDateFormat(TDTDateFormat Value) {
  dateFormat_ = Value;
  RefreshText();
}

void TkxDBCustomDateTimePicker::SetDisplayFormat(const std::string& Value) {
  displayFormat_ = Value;
  RefreshText();
}

void TkxDBCustomDateTimePicker::SetUnboundDataType(TkxDTEditDataType Value) {
  unboundDataType_ = Value;
  RefreshText();
}

void TkxDBCustomDateTimePicker::SetMaxDate(TDateTime Value) {
  // Zero means no limit, so the two limits are compared only when both are set. The exception
  // comes before the assignment and the old limit stays. The current value is not tested here but
  // the next time it is set.
  if (Value != 0 && minDate_ != 0 && Value < minDate_) RaiseRangeLimit(false, minDate_);
  if (Value != maxDate_) maxDate_ = Value;
}

void TkxDBCustomDateTimePicker::SetMinDate(TDateTime Value) {
  if (Value != 0 && maxDate_ != 0 && Value > maxDate_) RaiseRangeLimit(true, maxDate_);
  if (Value != minDate_) minDate_ = Value;
}

TDateTime TkxDBCustomDateTimePicker::Date() {
  // Text the user has typed but not finished is turned into the value first, so the caller never
  // gets the value from before the typing.
  if (typing_) ParseText();
  // The result still holds the time of day when the picker edits both parts; only a time-only
  // picker answers 0.
  return IsTimeOnly() ? 0 : value_;
}

void TkxDBCustomDateTimePicker::SetDate(TDateTime Value) {
  // While a form is being read the data type may not be settled yet, so the value is put aside and
  // Loaded applies it.
  if (ComponentState() & vcl::csLoading) {
    loadedDate_ = Value;
    hasLoadedDate_ = true;
    return;
  }
  if (IsTimeOnly()) return;
  // On an unbound picker 0 clears the whole value, time of day included. With a field the code
  // below drops only the days and keeps the time.
  if (!Field() && Value == 0) {
    empty_ = false;
    SetValue(0);
    return;
  }
  // Only the days of the argument count: with 45000.75 held, setting 45010.25 gives 45010.75.
  TDateTime result = Compose(WholeDays(Value), TimePart(value_));
  if (result != 0) {
    // The limits are compared by whole days, so any time on the last permitted day is accepted.
    if (maxDate_ != 0 && WholeDays(result) > maxDate_) RaiseRangeLimit(true, maxDate_);
    if (minDate_ != 0 && WholeDays(result) < minDate_) RaiseRangeLimit(false, minDate_);
  }
  SetValue(result);
  if (result == 0) Invalidate();
}

TDateTime TkxDBCustomDateTimePicker::Time() {
  if (typing_) ParseText();
  return IsDateOnly() ? 0 : value_;
}

void TkxDBCustomDateTimePicker::SetTime(TDateTime Value) {
  if (ComponentState() & vcl::csLoading) {
    loadedTime_ = Value;
    hasLoadedTime_ = true;
    return;
  }
  if (IsDateOnly()) return;
  if (!Field() && Value == 0) {
    // Midnight: the days stay, and an unbound picker now holds a value.
    empty_ = false;
    SetValue(WholeDays(value_));
    if (value_ == 0) RefreshText();
    return;
  }
  TDateTime time = TimePart(Value);
  // The same time again is no change, so neither the text nor the selection is touched.
  if (time == TimePart(value_)) return;
  // The mirror of SetDate: with 45010.75 held, setting 45000.25 gives 45010.25.
  TDateTime result = Compose(WholeDays(value_), time);
  SetValue(result);
  if (result == 0) Invalidate();
}

void TkxDBCustomDateTimePicker::SetButtonStyle(TkxComboButtonStyle Value) {
  buttonStyle_ = Value;
  // The temporary frees the loaded bitmap at the end of the statement, which is possible because
  // the button holds a copy.
  button_->SetGlyphHandle(zel::ZBitmap(LoadComboGlyph()).get());
  button_->Invalidate();
}

void TkxDBCustomDateTimePicker::SetButtonGlyph(const vcl::TBitmap* Value) {
  buttonGlyph_->Assign(Value);
  GlyphChanged(buttonGlyph_);
}

void TkxDBCustomDateTimePicker::SetButtonWidth(int Value) {
  // The 0 of the automatic width is kept as it is, so that Loaded and PlaceButton work the width
  // out again from the system's setting.
  buttonWidth_ = Value;
  int w = Value == 0 ? DefaultButtonWidth() : Value;
  buttonHost_->SetWidth(w);
  button_->SetWidth(w);
  PlaceButton();
}

std::string TkxDBCustomDateTimePicker::DataField() const { return dataLink_->FieldName(); }

void TkxDBCustomDateTimePicker::SetDataField(const std::string& Value) {
  dataLink_->SetFieldName(Value);
  // Without a field name the picker is unbound again and edits both date and time.
  if (Value.empty()) SetUnboundDataType(kxDTEdtDateTime);
  else if (!Field()) RefreshText();  // bound, but without a field: nothing to show
}

vcl::TDataSource* TkxDBCustomDateTimePicker::DataSource() const { return dataLink_->DataSource(); }

void TkxDBCustomDateTimePicker::SetDataSource(vcl::TDataSource* Value) {
  dataLink_->SetDataSource(Value);
  // Asks to be told when the source is destroyed; Notification then drops the link to it.
  if (Value) Value->FreeNotification(this);
  else SetUnboundDataType(kxDTEdtDateTime);
  if (Value && !Field()) RefreshText();
}

vcl::TField* TkxDBCustomDateTimePicker::Field() const { return dataLink_ ? dataLink_->Field() : nullptr; }

bool TkxDBCustomDateTimePicker::kxReadOnly() const { return dataLink_->ReadOnly(); }

void TkxDBCustomDateTimePicker::SetReadOnly(bool Value) {
  // Both places need the flag: the link keeps the field from being edited, and the edit control
  // refuses typing.
  dataLink_->SetReadOnly(Value);
  vcl::TCustomEdit::SetReadOnly(Value);
}

// ---------------------------------------------------------------------------------------
// Data type and formats

TkxDTEditDataType TkxDBCustomDateTimePicker::DataType() {
  // A time or date field settles the type by itself. For other fields the display format decides,
  // so a date-time field shown as hh:nn is edited as a time only.
  vcl::TField* f = Field();
  if (!f) return unboundDataType_;
  switch (f->DataType()) {
    case vcl::ftTime: return kxDTEdtTime;
    case vcl::ftDate: return kxDTEdtDate;
    default: break;
  }
  // GetDisplayFormat must not ask for DataType in turn, or the two would call each other without
  // end.
  std::string format = ExpandedFormat();
  if (!kxFormatHasDateToken(format)) return kxDTEdtTime;
  if (!kxFormatHasTimeToken(format)) return kxDTEdtDate;
  return kxDTEdtDateTime;
}

bool TkxDBCustomDateTimePicker::IsTimeOnly() { return DataType() == kxDTEdtTime; }
bool TkxDBCustomDateTimePicker::IsDateOnly() { return DataType() == kxDTEdtDate; }

std::string TkxDBCustomDateTimePicker::GetDisplayFormat() {
  // The picker's own format wins over the field's, and the system formats come last.
  if (!displayFormat_.empty()) return displayFormat_;
  vcl::TField* f = Field();
  if (auto* df = dynamic_cast<vcl::TDateTimeField*>(f); df && !df->DisplayFormat().empty()) return df->DisplayFormat();
  // By the field's own type (the format itself decides the type of a date-time field).
  TkxDTEditDataType type = unboundDataType_;
  if (f) type = f->DataType() == vcl::ftTime ? kxDTEdtTime : f->DataType() == vcl::ftDate ? kxDTEdtDate : kxDTEdtDateTime;
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  bool isLong = dateFormat_ == dfLong;
  switch (type) {
    case kxDTEdtTime: return isLong ? fs.LongTimeFormat : fs.ShortTimeFormat;
    case kxDTEdtDate: return isLong ? fs.LongDateFormat : fs.ShortDateFormat;
    // The short date-time form is returned unexpanded, because ValueToText recognises it by this
    // letter and leaves out a midnight time.
    default: return isLong ? fs.LongDateFormat + " " + fs.LongTimeFormat : "c";
  }
}

std::string TkxDBCustomDateTimePicker::ExpandedFormat() { return kxExpandDateFormat(GetDisplayFormat()); }

int TkxDBCustomDateTimePicker::SegmentCount() { return kxCountFormatSegments(ExpandedFormat(), DataType()); }

bool TkxDBCustomDateTimePicker::SegmentInfo(int N, int& Start, int& Length, std::string& Token) {
  // N counts from 1. A number outside the format leaves Start at -1 and so gives false.
  kxFormatSegments(ExpandedFormat(), value_, DataType(), N, &Start, &Length, &Token);
  return Start >= 0;
}

bool TkxDBCustomDateTimePicker::BoundWithoutField() {
  // Half a binding is enough: a source or a field name is given, but no field has come of it, for
  // instance while the dataset is closed.
  return (dataLink_->DataSource() || !dataLink_->FieldName().empty()) && !Field();
}

std::string TkxDBCustomDateTimePicker::ValueToText(TDateTime Value) {
  if (BoundWithoutField()) return std::string();
  vcl::TField* f = Field();
  // A null field shows nothing, unless the calendar is down or the picker holds a value of
  // its own that is being edited (not yet written to the field).
  if (f && f->IsNull() && !IsDroppedDown() && !(Modified() && !empty_)) return std::string();
  // Zero alone does not say whether an unbound picker is empty, since it is also midnight for a
  // time. empty_ makes the difference.
  if (!f && Value == 0 && empty_) return std::string();
  TkxDTEditDataType type = DataType();
  // Day 0 stands for no date, so a value such as 0.5 shows nothing unless the picker edits times
  // only.
  if (WholeDays(Value) == 0 && type != kxDTEdtTime) return std::string();
  if (displayFormat_.empty() && dateFormat_ == dfLong && TimePart(Value) == 0)
    return kxFormatSegments(kxExpandDateFormat(vcl::FormatSettings().LongDateFormat), Value, type, 0);
  // The short date-time form leaves the time out at midnight.
  if (TimePart(Value) == 0 && type == kxDTEdtDateTime && vcl::SameText(GetDisplayFormat(), "c"))
    return kxFormatSegments(kxExpandDateFormat(vcl::FormatSettings().ShortDateFormat), Value, type, 0);
  return kxFormatSegments(ExpandedFormat(), Value, type, 0);
}

std::string TkxDBCustomDateTimePicker::DisplayText() { return ValueToText(value_); }

void TkxDBCustomDateTimePicker::SetValue(TDateTime Value) {
  // The mark is put back after the text is set, so that showing a value neither counts as an edit
  // by the user nor loses an earlier one.
  bool modified = Modified();
  if (Value == 0) {
    value_ = 0;
    // For a type with a date, 0 is shown as empty text and the work ends here. A time-only picker
    // goes on, because 0 is midnight there. empty_ is left to the caller in both cases.
    if (!IsTimeOnly()) {
      if (!Text().empty()) SetText(std::string());
      SetModified(modified);
      return;
    }
  } else {
    vcl::TField* f = Field();
    // The limits are not applied while the field is null. When they are, the exception comes
    // before value_ changes, so the old value and its text stay together.
    if (!f || !f->IsNull()) {
      if (maxDate_ != 0 && WholeDays(Value) > maxDate_) RaiseRangeLimit(true, maxDate_);
      if (minDate_ != 0 && WholeDays(Value) < minDate_) RaiseRangeLimit(false, minDate_);
    }
    empty_ = false;
  }
  value_ = Value;
  std::string text = DisplayText();
  if (text != Text()) SetText(text);
  SetModified(modified);
  // Setting the text loses the selection, so the current segment is marked again for a user who is
  // in the picker.
  if (HandleAllocated() && Focused()) SelectSegment();
}

void TkxDBCustomDateTimePicker::RefreshText() {
  // The host comes first because a change of type or format can take the button away, as a
  // time-only picker has none.
  UpdateButtonHost();
  if (HandleAllocated() && Modified()) {
    SetText(ValueToText(value_));
  } else if (!Field()) {
    // An unbound 0 is shown only by a time-only picker that holds a value, where it means
    // midnight.
    if (value_ == 0 && !(IsTimeOnly() && !empty_)) SetText(std::string());
    else if (BoundWithoutField()) SetText(std::string());
    else SetText(DisplayText());
  } else {
    SetText(DisplayText());
  }
  Invalidate();
}

// Asks whether an edit may begin: neither the picker nor the field is read-only, and the dataset
// accepts changes. DropDown and the calendar ask this before they touch the value.
bool TkxDBCustomDateTimePicker::CanEdit() {
  if (kxReadOnly() || ReadOnly()) return false;
  if (vcl::TField* f = Field()) {
    if (f->ReadOnly() || !f->DataSet() || !f->DataSet()->CanModify()) return false;
  }
  if (vcl::TDataSource* ds = dataLink_->DataSource()) {
    vcl::TDataSetState st = ds->State();
    // Without automatic editing the dataset must already be in edit or insert state, as the picker
    // may not start the edit itself.
    if (!ds->AutoEdit() && st != vcl::dsEdit && st != vcl::dsInsert) return false;
  }
  return true;
}

bool TkxDBCustomDateTimePicker::EditCanModify() {
  vcl::TField* f = Field();
  if (!f) return true;
  vcl::TDataSet* ds = f->DataSet();
  if (!ds) return false;
  // Unlike CanEdit, this asks whether a value can be taken now, so the dataset must already be
  // editing. Calculated and lookup fields are excepted, as they are in UpdateData.
  if (ds->State() == vcl::dsEdit || ds->State() == vcl::dsInsert) return true;
  return !kxReadOnly() && (f->FieldKind() == vcl::fkCalculated || f->FieldKind() == vcl::fkLookup) && !f->ReadOnly() &&
         ds->CanModify();
}

void TkxDBCustomDateTimePicker::EditRecord() {
  if (Field()) dataLink_->Edit();
}

void TkxDBCustomDateTimePicker::SetModifiedState() {
  vcl::TField* f = Field();
  if (f && !f->ReadOnly()) dataLink_->Modified();
  // The mark must stand before the text is built: ValueToText shows the value over a null field
  // only when the picker is modified and not empty.
  SetModified(true);
  // A null field's text follows the value from the first change on.
  if (f && f->IsNull() && HandleAllocated()) {
    std::string text = DisplayText();
    if (text != Text()) {
      SetText(text);
      // Set a second time because setting the text can clear the mark.
      SetModified(true);
      if (Focused()) SelectSegment();
    }
  }
}

bool TkxDBCustomDateTimePicker::IsInKxGrid() {
  return Field() && InKxDBGridClass(this) && Parent()->Focused();
}

unsigned TkxDBCustomDateTimePicker::GridOptionsLow() {
  // The grid is known here only by its class name, so its options are read through its published
  // property. Any other parent gives 0, as if no option were set.
  if (!InKxDBGridClass(this) || !vcl::IsPublishedProp(Parent(), "Options")) return 0;
  return static_cast<unsigned>(vcl::GetOrdProp(Parent(), "Options"));
}

// ---------------------------------------------------------------------------------------
// Data link

void TkxDBCustomDateTimePicker::DataChange(vcl::TObject* /*Sender*/) {
  vcl::TField* f = Field();
  if (f) {
    // A new alignment starts from empty text, which is filled again below.
    if (f->Alignment() != alignment_) {
      SetText(std::string());
      alignment_ = f->Alignment();
    }
    vcl::TDataSetState st = f->DataSet() ? f->DataSet()->State() : vcl::dsInactive;
    if (f->IsNull()) {
      // Set before SetValue, because the text of a time-only picker depends on it.
      empty_ = true;  // nothing of the picker's own
      SetValue(0);
      SetText(std::string());
      if (HandleAllocated() && Focused()) ShowCaret(Handle());
      // A null value in a browsed or new record starts at the first segment again. In edit state
      // the position is left alone, so that a user in the middle of a change is not moved.
      if (st == vcl::dsBrowse || st == vcl::dsInsert) {
        curSegment_ = 1;
        if (HandleAllocated()) SelectAll();
      }
    } else {
      // Assigned directly rather than through SetValue, so a stored date outside the limits is
      // still shown and raises no exception while moving through records.
      value_ = f->AsFloat();
      empty_ = false;
      SetText(DisplayText());
      if (st == vcl::dsBrowse) {
        curSegment_ = 1;
        if (HandleAllocated()) SelectAll();
      }
      Invalidate();
    }
    if (Text().empty() && !f->IsNull()) SetText(ValueToText(f->AsDateTime()));
  } else {
    alignment_ = vcl::taLeftJustify;
    // A picker with neither source nor field name is unbound and keeps its value and text.
    if (dataLink_->DataSource() || !dataLink_->FieldName().empty()) {
      RefreshText();
      if (HandleAllocated() && CanFocus() && Focused()) ShowCaret(Handle());
    }
  }
}

void TkxDBCustomDateTimePicker::UpdateData(vcl::TObject* /*Sender*/) {
  vcl::TField* f = Field();
  // Only a change made in the picker is written, so passing through a record does not rewrite its
  // field.
  if (!f || ReadOnly() || !Modified()) return;
  if (!dataLink_->Editing() && f->FieldKind() != vcl::fkCalculated && f->FieldKind() != vcl::fkLookup) return;
  if (IsDateOnly()) {
    // Setting the value to itself runs it through the limits once more, and an exception here
    // comes before the field is touched.
    SetValue(value_);
    // A date-only picker leaves the field's time of day alone: with 45000.75 in the field and
    // 45010 in the picker, 45010.75 is written.
    TDateTime result = Compose(WholeDays(value_), f->IsNull() ? 0 : TimePart(f->AsDateTime()));
    if (result == 0) {
      empty_ = true;
      f->Clear();
    } else {
      f->SetAsDateTime(result);
    }
  } else if (IsTimeOnly()) {
    // The reverse for a time-only picker: a field holding 45000.25 and a picker at 0.75 give
    // 45000.75.
    TDateTime result = Compose(f->IsNull() ? 0 : WholeDays(f->AsDateTime()), TimePart(value_));
    // Zero is also a real midnight, so only empty text makes the field null.
    if (result == 0 && Text().empty()) f->Clear();
    else f->SetAsDateTime(result);
  } else if (value_ != 0) {
    f->SetAsDateTime(value_);
  } else if (empty_ || Text().empty()) {
    f->Clear();
  }
}

void TkxDBCustomDateTimePicker::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TCustomEdit::Notification(AComponent, Operation);
  // The link is tested first because notifications can still arrive while the picker is being
  // destroyed.
  if (Operation == vcl::TOperation::opRemove && dataLink_ && AComponent == dataLink_->DataSource()) SetDataSource(nullptr);
}

// ---------------------------------------------------------------------------------------
// Window, layout and painting

void TkxDBCustomDateTimePicker::CreateParams(vcl::TCreateParams& Params) {
  vcl::TCustomEdit::CreateParams(Params);
  Params.Style &= ~static_cast<DWORD>(ES_WANTRETURN | ES_AUTOVSCROLL);
  // Keeps the edit from painting over the button's host window.
  Params.Style |= WS_CLIPCHILDREN;
  // Windows obeys the formatting rectangle that SetEditRect sends only in a multiline edit.
  if (BorderStyle() == vcl::bsNone) Params.Style |= ES_MULTILINE;
  if (kxFrameIsActive(*frame_) && frame_->Transparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TkxDBCustomDateTimePicker::CreateWnd() {
  vcl::TCustomEdit::CreateWnd();
  // Placing needs the window, since the sizes come from its client area and SetEditRect returns at
  // once without a handle.
  PlaceButton();
  // Asking for the handle creates the host's window now.
  buttonHost_->Handle();
}

void TkxDBCustomDateTimePicker::Loaded() {
  // The base ends the loading state; before that, SetDate and SetTime would only put the values
  // aside again.
  vcl::TCustomEdit::Loaded();
  // The form's date, then its time of day, by the rules of the data type it ended with.
  if (hasLoadedDate_) SetDate(loadedDate_);
  if (hasLoadedTime_) SetTime(loadedTime_);
  hasLoadedDate_ = hasLoadedTime_ = false;
  // A width of 0 follows the scroll bar width of the system the program runs on.
  if (buttonWidth_ == 0) {
    buttonHost_->SetWidth(DefaultButtonWidth());
    button_->SetWidth(DefaultButtonWidth());
  }
  PlaceButton();
}

void TkxDBCustomDateTimePicker::GetEditRect(RECT& R) { R = ClientRect(); }

void TkxDBCustomDateTimePicker::SetEditRect() {
  if (!HandleAllocated()) return;
  // The text area ends one pixel before the button's host, or 2 pixels before the client edge
  // without one: in a client width of 120 with the host at 103 it ends at 102, otherwise at 118.
  RECT r{0, 0, ClientWidth() - 2, ClientHeight() + 1};
  if (showButton_ && buttonHost_->Visible()) r.right = buttonHost_->Left() - 1;
  int margin = 1;
  if (BorderStyle() == vcl::bsNone && kxIsGridClass(this)) margin = 2;
  else if (BorderStyle() == vcl::bsSingle) margin = 0;
  r.left = r.top = margin;
  // An active frame replaces the margins chosen above with its own.
  if (kxFrameIsActive(*frame_)) {
    r.left = r.top = 0;
    kxFrameEditRect(*frame_, r);
  }
  // This message does not repaint the edit, so a caller whose change must show invalidates it
  // separately.
  SendMessageA(Handle(), EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TkxDBCustomDateTimePicker::PlaceButton() {
  // The host stands at the right edge: a client width of 120 and a button of 17 put it at 103. The
  // edit rectangle comes last because it is measured from the host.
  int w = buttonWidth_ == 0 ? DefaultButtonWidth() : buttonWidth_;
  int h = ClientHeight();
  buttonHost_->SetBounds(ClientWidth() - w, 0, w, h);
  button_->SetBounds(0, 0, w, h);
  SetEditRect();
}

void TkxDBCustomDateTimePicker::UpdateButtonHost() {
  // There is no calendar for a time of day, so a time-only picker hides the button whatever
  // ShowButton says.
  bool show = showButton_ && !IsTimeOnly();
  // Stopping when nothing changes is what lets WMPaint call this at every paint without setting
  // off another.
  if (buttonHost_->Visible() == show) return;
  buttonHost_->SetVisible(show);
  SetEditRect();
}

int TkxDBCustomDateTimePicker::ButtonAreaWidth() { return buttonHost_->Width(); }
int TkxDBCustomDateTimePicker::ButtonAreaLeft() { return buttonHost_->Left() - 1; }

void TkxDBCustomDateTimePicker::SetShowButton(bool Value) {
  showButton_ = Value;
  buttonHost_->SetVisible(Value && !IsTimeOnly());
  if (HandleAllocated()) {
    SetEditRect();
    Invalidate();
  }
}

bool TkxDBCustomDateTimePicker::NativeFocusPaint() { return true; }

HBITMAP TkxDBCustomDateTimePicker::LoadComboGlyph() {
  // The caller owns the result and must free it. That is why the custom glyph is copied, as
  // freeing its own handle would destroy the property's bitmap. Null means that there is no bitmap
  // to show.
  if (buttonStyle_ == cbsDownArrow) return LoadBitmapA(vcl::HInstance(), "KXDROPDOWN");
  if (buttonStyle_ == cbsCustom && buttonGlyph_ && !buttonGlyph_->Empty())
    return static_cast<HBITMAP>(CopyImage(buttonGlyph_->Handle(), IMAGE_BITMAP, 0, 0, 0));
  return nullptr;
}

void TkxDBCustomDateTimePicker::GlyphChanged(vcl::TObject* /*Sender*/) {
  button_->SetGlyphHandle(zel::ZBitmap(LoadComboGlyph()).get());
  button_->Invalidate();
  Invalidate();
}

bool TkxDBCustomDateTimePicker::IsButtonGlyphStored() { return buttonStyle_ == cbsCustom; }

void TkxDBCustomDateTimePicker::PaintButton() {
  HDC dc = button_->paintDC_;
  // The context is there only while the button is painting, so a call from anywhere else draws
  // nothing.
  if (!dc) return;
  vcl::TCanvas canvas(dc);
  RECT r{0, 0, button_->Width(), button_->Height()};
  bool focused = HandleAllocated() && Focused();
  bool inKxGrid = InKxDBGridClass(this);
  bool up = !buttonDown_;
  if (buttonStyle_ == cbsEllipsis) {
    kxDrawEllipsis(canvas, r, buttonDown_ ? 2 : 0, true, true, 0);
  } else if (button_->Glyph().Empty() || !(up && !focused && !inKxGrid)) {
    // The base paint has already put a loaded glyph on the button, so the system's arrow is drawn
    // only when there is none.
    if (button_->Glyph().Empty() && (buttonStyle_ == cbsDownArrow || !buttonEffects_->Transparent()))
      kxDrawComboButton(canvas, r, buttonDown_ ? 2 : 0, 0, Enabled());
  }
  // Only a flat button that is up, without focus and outside the grid goes without an edge.
  if (!(up && buttonEffects_->Flat() && !focused && !inKxGrid))
    DrawEdge(dc, &r, buttonDown_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

void TkxDBCustomDateTimePicker::DrawFrame(vcl::TCanvas& Canvas) {
  if (kxFrameIsActive(*frame_)) kxDrawEditFrame(this, *frame_, Canvas, HandleAllocated() && Focused());
}

vcl::TCanvas* TkxDBCustomDateTimePicker::ControlCanvas() {
  if (!canvas_) canvas_ = new vcl::TCanvas();
  return canvas_;
}

void TkxDBCustomDateTimePicker::Invalidate() {
  vcl::TCustomEdit::Invalidate();
  // The button lies in a child window, which invalidating the edit alone does not repaint.
  if (button_) button_->Invalidate();
}

void TkxDBCustomDateTimePicker::SetFocusPaint(bool Value) {
  if (focusPaint_ == Value) return;
  focusPaint_ = Value;
  // The button's face and edge follow the focus.
  button_->Invalidate();
  if (alignment_ != vcl::taLeftJustify) Invalidate();
  if (Field()) dataLink_->Reset();
}

void TkxDBCustomDateTimePicker::WMPaint(TMessage& Message) {
  // The button repaints itself when its look changes (pressed, hot, enabled, the picker's
  // focus, style and glyph), never from here: a paint that invalidated it would set off the
  // next paint. The host shows or hides before the painting starts, so the area it leaves
  // is painted now.
  UpdateButtonHost();
  bool paintCopy = (ControlState() & vcl::csPaintCopy) != 0;
  bool inFocusedGrid = InKxDBGridClass(this) && Parent()->Focused();
  // With the focus the system edit paints itself, so that selection and typing look right.
  // Otherwise, and inside a focused grid or for a paint copy, PaintPicker draws everything.
  if (focusPaint_ && NativeFocusPaint() && !inFocusedGrid && !paintCopy) {
    vcl::TCustomEdit::WMPaint(Message);
    if (kxFrameIsActive(*frame_)) {
      // The edit has finished its own paint cycle by now, so the frame is drawn over it through a
      // window context.
      const zel::ZWindowDC dc(Handle());
      vcl::TCanvas canvas(dc.get());
      DrawFrame(canvas);
    }
    return;
  }
  PAINTSTRUCT ps;
  // A context in WParam means that the caller wants the picture drawn there. Painting must then
  // neither begin nor end on this window.
  HDC dc = Message.WParam ? reinterpret_cast<HDC>(Message.WParam) : BeginPaint(Handle(), &ps);
  PaintPicker(dc);
  if (!Message.WParam) EndPaint(Handle(), &ps);
  Message.Result = 0;
}

void TkxDBCustomDateTimePicker::PaintPicker(HDC DC) {
  vcl::TCanvas& canvas = *ControlCanvas();
  canvas.SetHandle(DC);
  canvas.Font().Assign(&Font());
  bool paintCopy = (ControlState() & vcl::csPaintCopy) != 0;
  // The picker looks like a selected cell while the grid itself has the focus, but not when it
  // paints a copy for a row.
  bool highlight = InKxDBGridClass(this) && Parent()->Focused() && !paintCopy;
  RECT r = ClientRect();
  if (showButton_ && buttonHost_->Visible()) r.right = buttonHost_->Left();
  vcl::TColor back = Color();
  vcl::TColor fore = Enabled() ? Font().Color() : vcl::clGrayText;
  if (highlight) {
    back = vcl::clHighlight;
    fore = vcl::clHighlightText;
  }
  canvas.Brush().SetColor(back);
  // Under an active frame, or as a copy in a data inspector, the background that is already there
  // stays.
  if (!kxFrameIsActive(*frame_) && !(paintCopy && kxIsInDataInspector(this))) canvas.FillRect(r);
  canvas.Font().SetColor(fore);
  // A paint copy shows the field of the record being drawn, which need not be the one value_ was
  // taken from.
  std::string text = paintCopy && Field() ? ValueToText(Field()->AsDateTime()) : DisplayText();
  RECT tr = r;
  InflateRect(&tr, -1, 0);
  SetBkMode(DC, TRANSPARENT);
  // The inset and the indent together start left-aligned text 2 pixels from the edge. The cast
  // relies on both alignment enumerations having the same order.
  kxDrawTextInRect(canvas, tr, 1, kxdtNoFill, static_cast<kx::TAlignment>(alignment_), text.c_str(), 1);
  if (highlight) canvas.DrawFocusRect(r);
  DrawFrame(canvas);
  // The context belongs to the caller, so the canvas, which is kept for later paints, must let go
  // of it.
  canvas.SetHandle(nullptr);
}

void TkxDBCustomDateTimePicker::WMEraseBkgnd(TMessage& Message) {
  if (frame_->Transparent() && kxFrameIsActive(*frame_)) {
    // Reported as done without drawing, so that what lies behind the transparent frame stays
    // visible.
    Message.Result = 1;
    return;
  }
  DefaultHandler(Message);
}

void TkxDBCustomDateTimePicker::WMSize(TMessage& Message) {
  vcl::TCustomEdit::WMSize(Message);
  PlaceButton();
}

// ---------------------------------------------------------------------------------------
// Focus

void TkxDBCustomDateTimePicker::CMEnter(TMessage& Message) {
  SetEditRect();
  SetFocusPaint(true);
  if (kxIsGridClass(this)) curSegment_ = 1;
  vcl::TField* f = Field();
  if (f && f->IsNull()) {
    SetText(std::string());
  } else {
    entryValue_ = value_;
    std::string text = DisplayText();
    // Equal text is not set again, which spares the edit a needless change.
    if (text != Text()) SetText(text);
    SelectSegment();
  }
  DoEnter();
  if (value_ != 0 && !Text().empty()) {
    Invalidate();
    // On the way to the calendar after a button click the text is not selected, since DropDown
    // follows at once.
    if (!buttonClick_) SelectAll();
  }
  // In an unbound picker the mark tells whether the user has changed anything since entering.
  if (!f) SetModified(false);
  if (frame_->Transparent() && kxFrameIsActive(*frame_)) {
    // Focused, the edit paints its own background.
    frame_->SetTransparentPaint(false);
    HWND h = Handle();
    SetWindowLongA(h, GWL_EXSTYLE, GetWindowLongA(h, GWL_EXSTYLE) & ~WS_EX_TRANSPARENT);
  }
  Message.Result = 0;
}

void TkxDBCustomDateTimePicker::CMExit(TMessage& Message) {
  // The order matters: typed text becomes the value first, then the link writes that value through
  // UpdateData, and only then do the exit events run, so their handlers find the field up to date.
  if (typing_) ParseText();
  if (Modified() && Field()) dataLink_->UpdateRecord();
  DoExit();
  SetFocusPaint(false);
  if (!NativeFocusPaint()) Invalidate();
  if (buttonEffects_->Flat()) button_->Invalidate();
  if (kxFrameIsActive(*frame_) && frame_->Transparent()) {
    // Undoes what CMEnter changed for the focused state.
    frame_->SetTransparentPaint(true);
    HWND h = Handle();
    SetWindowLongA(h, GWL_EXSTYLE, GetWindowLongA(h, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    SetEditRect();
  }
  if (kxFrameIsActive(*frame_)) Invalidate();
  Message.Result = 0;
}

void TkxDBCustomDateTimePicker::DoExit() {
  vcl::TCustomEdit::DoExit();
  // Posted rather than done here, so the calendar is not deleted while one of its own messages may
  // still be running.
  if (HandleAllocated()) PostMessageA(Handle(), kxDatePickerDestroyCalendarMessage(), 0, 0);
}

void TkxDBCustomDateTimePicker::WMKillFocus(TMessage& Message) {
  vcl::TCustomEdit::WMKillFocus(Message);
  // Losing the focus accepts the date chosen in the calendar, just as Enter does.
  CloseUp(true);
}

void TkxDBCustomDateTimePicker::WMSetFocus(TMessage& Message) {
  vcl::TCustomEdit::WMSetFocus(Message);
  vcl::TField* f = Field();
  // The selected segment shows the position, so the caret is hidden. It stays in a grid, on a null
  // field, in empty text and while the user types.
  if (!kxIsGridClass(this) && !(f && f->IsNull()) && !Text().empty() && !typing_) HideCaret(Handle());
}

void TkxDBCustomDateTimePicker::CMFontChanged(TMessage& Message) {
  vcl::TCustomEdit::CMFontChanged(Message);
  textMargin_ = vcl::NewStyleControls ? 1 : 0;
  // During loading the rectangle is left alone, because Loaded places the button and sets it
  // anyway.
  if (!(ComponentState() & vcl::csLoading)) SetEditRect();
}

void TkxDBCustomDateTimePicker::CMTextChanged(TMessage& Message) {
  vcl::TCustomEdit::CMTextChanged(Message);
  if (kxFrameIsActive(*frame_)) kxFrameInvalidate(*frame_);
}

void TkxDBCustomDateTimePicker::CMEnabledChanged(TMessage& Message) {
  vcl::TCustomEdit::WndProc(Message);
  if (kxFrameIsActive(*frame_)) kxFrameInvalidate(*frame_);
}

void TkxDBCustomDateTimePicker::CMCancelMode(TMessage& Message) {
  auto* from = reinterpret_cast<vcl::TControl*>(Message.LParam);
  // LParam names the control that was clicked. The mouse hook posts null, which differs from an
  // open calendar and so closes it. With no calendar made, null matches and there is nothing to
  // close.
  if (from != popupCalendar_ && from != button_) CloseUp(true);
  else if (typing_) ParseText();
  vcl::TCustomEdit::WndProc(Message);
}

void TkxDBCustomDateTimePicker::WMDestroyCalendar(TMessage& /*Message*/) {
  // The message can find nothing to do, for instance when it was posted by two exits in a row.
  if (!popupCalendar_) return;
  if (popupCalendar_->Visible()) return;  // the focus came back and opened it again
  TkxPopupCalendar* cal = popupCalendar_;
  popupCalendar_ = nullptr;
  delete cal;
}

void TkxDBCustomDateTimePicker::WndProc(TMessage& Message) {
  UINT msg = Message.Msg;
  // Its number is known only at run time, so it cannot be a case of the switch.
  if (msg == kxDatePickerDestroyCalendarMessage() && msg != 0) {
    WMDestroyCalendar(Message);
    return;
  }
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The focus stays in the picker while the calendar is down, so the drop-down gets each key
      // first. A key set to 0 has been used up and goes no further.
      if (IsDroppedDown()) {
        WORD key = static_cast<WORD>(Message.WParam);
        DropDownKeyFilter(key, vcl::KeyboardShiftState());
        if (key == 0) return;
      }
      break;
    case vcl::CM_CANCELMODE: CMCancelMode(Message); return;
    case vcl::CM_GETDATALINK: Message.Result = reinterpret_cast<LRESULT>(dataLink_); return;
    case vcl::CM_ENABLEDCHANGED: CMEnabledChanged(Message); return;
    case vcl::CN_KEYDOWN: CNKeyDown(Message); return;
    case WM_LBUTTONDOWN: WMLButtonDown(Message); return;
    case WM_LBUTTONUP: WMLButtonUp(Message); return;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(Message); return;
    case WM_ERASEBKGND: WMEraseBkgnd(Message); return;
    default: break;
  }
  vcl::TCustomEdit::WndProc(Message);
}

// ---------------------------------------------------------------------------------------
// The drop-down

bool TkxDBCustomDateTimePicker::IsDroppedDown() { return popupCalendar_ && popupCalendar_->Visible(); }

void TkxDBCustomDateTimePicker::DropDownKeyFilter(WORD& Key, vcl::TShiftState Shift) {
  bool alt = (Shift & vcl::ssAlt) != 0;
  if ((Key == VK_RETURN || Key == VK_ESCAPE) && !alt && IsDroppedDown()) {
    // Remembered before closing, so that it is already set when the OnCloseUp handler runs.
    closedByEscape_ = Key == VK_ESCAPE;
    CloseUp(Key == VK_RETURN);
    Key = 0;
  } else if ((Key == VK_UP || Key == VK_DOWN) && alt) {
    if (IsDroppedDown()) CloseUp(true);
    else DropDown();
    Key = 0;
  } else if (Key != 0 && IsDroppedDown()) {
    // Any other key is passed on to the calendar, which has no focus of its own, and the date it
    // then shows is taken over.
    SendMessageA(popupCalendar_->Handle(), WM_KEYDOWN, Key, 0);
    if (CanEdit()) {
      // The edit begins before the date is set, because a reload of the field at its start would
      // otherwise overwrite the chosen date.
      EditRecord();
      SetModifiedState();
      SetDate(popupCalendar_->Date());
    }
    Key = 0;
  }
}

void TkxDBCustomDateTimePicker::ButtonClick(vcl::TObject* /*Sender*/) {
  button_->Invalidate();
  if (IsDroppedDown()) {
    CloseUp(true);
    return;
  }
  // Tells CMEnter, which runs inside SetFocus, not to select the text. Both ways out below must
  // clear it again.
  buttonClick_ = true;
  if (CanFocus()) SetFocus();
  // The form's active control opens it also while the window focus is elsewhere.
  auto* form = vcl::ObjectAs<vcl::TCustomForm>(ParentForm());
  // Another control of the form has kept the focus, for example because leaving it failed, so the
  // calendar stays closed.
  if (form && form->Showing() && !Focused() && form->ActiveControl() != this) {
    buttonClick_ = false;
    return;
  }
  DropDown();
  buttonClick_ = false;
}

void TkxDBCustomDateTimePicker::DropDown() {
  if (BoundWithoutField() || IsTimeOnly()) return;
  if (!CanEdit()) {
    if (HandleAllocated()) HideCaret(Handle());
    // The value may not change, so the window refuses typing too; a later opening with editing
    // permitted lifts this again.
    SetWindowReadOnly(true);
    return;
  }
  SetWindowReadOnly(false);
  // Opened again while down, the hint setting saved at the first opening is the one kept.
  const bool alreadyDown = IsDroppedDown();
  // Taken before typed text is parsed, so Escape returns to the value from before that typing.
  dropDownValue_ = value_;
  if (typing_) ParseText();
  typing_ = false;
  typed_.clear();
  if (HandleAllocated()) HideCaret(Handle());
  POINT pt{Left(), Top()};
  if (Parent()) ClientToScreen(Parent()->Handle(), &pt);
  // The calendar overlaps the picker's lowest pixel row, so that no gap shows between them.
  int top = pt.y + Height() - 1;
  bool existed = popupCalendar_ != nullptr;
  // Created at the first opening and reused until the picker is left, when the posted message
  // deletes it.
  if (!popupCalendar_) {
    popupCalendar_ = new TkxPopupCalendar(this);
    popupCalendar_->SetVisible(false);
    popupCalendar_->SetParent(this);
  }
  TkxPopupCalendar* cal = popupCalendar_;
  cal->SetBorderStyle(vcl::bsSingle);
  cal->CalColors()->Assign(calendarAttributes_->Colors());
  cal->OnCalcBoldDay = OnCalcBoldDay;
  cal->SetOptions(calendarAttributes_->Options());
  // Limits: wide open first, so that the new pair never crosses the old one.
  cal->SetMinDate(0);
  cal->SetMaxDate(0);
  // Without limits the calendar gets the widest range. It begins on day 1 because day 0 means no
  // date in ValueToText.
  cal->SetMaxDate(maxDate_ != 0 ? maxDate_ : vcl::EncodeDate(9999, 12, 31));
  cal->SetMinDate(minDate_ != 0 ? minDate_ : vcl::EncodeDate(1899, 12, 31));
  cal->Font().Assign(calendarAttributes_->Font());
  cal->SetPopupYearOptions(calendarAttributes_->PopupYearOptions());
  cal->SetFirstDayOfWeek(calendarAttributes_->FirstDayOfWeek());
  RECT minRect{0, 0, 0, 0};
  // Asked after the font is set, since the room a month needs depends on it.
  SendMessageA(cal->Handle(), MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&minRect));
  // Opening an empty picker already counts as an edit: it starts at today's date so that the
  // calendar has a day to show.
  if (Text().empty() || value_ == 0) {
    EditRecord();
    SetModifiedState();
    if (Text().empty()) SetValue(vcl::Date());
  }
  bool modified = Modified();
  SetText(DisplayText());
  SetModified(modified);  // the mark set above stays
  cal->SetDateTime(value_);
  SetSelStart(0);
  SetSelLength(0);
  // Called before size and place are worked out, so a handler can still change the popup's width,
  // height or alignment.
  if (OnDropDown) OnDropDown(this);
  // No hint pops up over the calendar while it is down.
  if (!alreadyDown) savedHints_ = HintSettings();
  SetShowHint(false);
  // The minimum is that of the calendar's client area: the thin border takes one pixel on each
  // side, so the window is 2 pixels larger or the border would clip the month.
  int minW = minRect.right - minRect.left + 2, minH = minRect.bottom - minRect.top + 2;
  int h = calendarAttributes_->PopupHeight() >= minH ? calendarAttributes_->PopupHeight() : minH;
  int w = calendarAttributes_->PopupWidth() >= minW ? calendarAttributes_->PopupWidth() : minW;
  RECT work;
  kxGetWorkArea(work);
  // Goes above the picker when there is no room below but enough above. With the work area ending
  // at 1040, a picker at 1000 and 22 high gives top 1021; a calendar of 160 would end at 1181, so
  // it opens at 840.
  if (top + h > work.bottom && pt.y - h > 0) top = pt.y - h;
  int left = pt.x;
  int b = DefaultButtonWidth();
  int x = left;
  int screenW = vcl::Screen()->Width();
  switch (calendarAttributes_->Alignment()) {
    case kxdtaLeft:
      // Lines up the right edges instead when the calendar would leave the screen: at 1800 with a
      // picker width of 100, a calendar of 200 on a 1920 screen moves to 1699.
      if (x + w >= screenW) x = left + Width() - 1 - w;
      break;
    case kxdtaRight:
      // Ends just before the button: at 300 with a width of 150, a button of 17 and a calendar of
      // 200, x is 232. If that would pass the screen's right edge, the picker's right edge is
      // used.
      x = left + Width() - b - w - 1;
      if (x + w >= screenW) x = left + Width() - 1 - w;
      if (x < 0) x = 0;
      break;
    case kxdtaCenter:
      x = left + static_cast<int>(std::nearbyint((Width() - w - b - 1) / 2.0));  // halves to even
      if (x + w >= screenW) x = left + Width() - 1 - w;
      if (x < 0) x = 0;
      break;
  }
  if (existed) cal->SetVisible(true);
  // Shown without activation, so the focus and the keys stay with the picker.
  SetWindowPos(cal->Handle(), HWND_TOPMOST, x + 1, top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  cal->SetVisible(true);
  if (existed) BringWindowToTop(cal->Handle());
  // Last, once the calendar is visible, because the hook ignores clicks while nothing is down.
  InstallPickerMouseHook();
}

void TkxDBCustomDateTimePicker::CloseUp(bool Accept) {
  // Cancelling the mouse capture, hiding the window or the user's handler can lead back here; the
  // inner call must not close a second time.
  if (closing_) return;
  closing_ = true;
  struct Guard {
    bool& flag;
    // Runs on each way out, an exception or the early return included, so neither the flag nor the
    // hook can be left behind.
    ~Guard() {
      flag = false;
      RemovePickerMouseHook();
    }
  } guard{closing_};
  if (!IsDroppedDown()) return;
  if (HWND capture = GetCapture()) SendMessageA(capture, WM_CANCELMODE, 0, 0);
  TkxPopupCalendar* cal = popupCalendar_;
  // Read while the calendar is still visible, since ValueToText may give no text for a null field
  // once it is hidden.
  std::string text = Accept ? ValueToText(cal->Date()) : std::string();
  SetWindowPos(cal->Handle(), nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  cal->SetVisible(false);
  if (!Accept) {
    // Escape puts back the value saved at the opening. On an accepted close an unbound picker
    // needs nothing more, because the calendar's Change has already set its date.
    SetValue(dropDownValue_);
  } else if (vcl::TField* f = Field()) {
    // Closing on the date the field already shows makes no edit.
    if (text != f->DisplayText() && EditCanModify()) {
      if (text.empty()) SetText(std::string());
      else SetDate(cal->Date());
      SetModifiedState();
    }
  }
  if (OnCloseUp) OnCloseUp(this);
  // Gives back the hint setting that DropDown replaced.
  SetHintSettings(savedHints_);
  if (HandleAllocated() && Focused()) {
    ShowCaret(Handle());
    HideCaret(Handle());
  }
  Invalidate();
  if (HandleAllocated()) {
    SelectSegment();
    SelectAll();
  }
}

void kxPickerMouseHook(UINT Message, const MOUSEHOOKSTRUCT& Info) {
  // Presses in title bars and borders count as well, since these also mean that the user has
  // turned elsewhere.
  if (Message != WM_LBUTTONDOWN && Message != WM_NCLBUTTONDOWN) return;
  auto* picker = dynamic_cast<TkxDBCustomDateTimePicker*>(vcl::Screen()->ActiveControl());
  if (!picker || !picker->IsDroppedDown()) return;
  TkxPopupCalendar* cal = picker->PopupCalendar();
  // The calendar's own menu can reach outside its window, and a click there must not close it.
  if (cal->IsPopupMenuShowing()) return;
  RECT calRect, pickerRect;
  GetWindowRect(cal->Handle(), &calRect);
  GetWindowRect(picker->Handle(), &pickerRect);
  // Clicks on the picker itself, its button included, are left to its own handlers, so the button
  // can still close the calendar.
  if (PtInRect(&calRect, Info.pt) || PtInRect(&pickerRect, Info.pt)) return;
  // Posted, so that CloseUp, which deletes the hook, runs only after this call has returned.
  PostMessageA(picker->Handle(), vcl::CM_CANCELMODE, 0, 0);
}

bool kxPickerMouseHookInstalled() { return gMouseHook && gMouseHook->Installed(); }

// ---------------------------------------------------------------------------------------
// TkxPopupCalendar

TkxPopupCalendar::TkxPopupCalendar(TkxDBCustomDateTimePicker* Picker) : TkxMonthCalendar(Picker), picker_(Picker) {
  SetControlStyle(ControlStyle() | vcl::csReplicatable);
}

void TkxPopupCalendar::CreateParams(vcl::TCreateParams& Params) {
  TkxMonthCalendar::CreateParams(Params);
  Params.Style |= WS_BORDER;
  // A tool window gets no taskbar button. The assignment replaces whatever extended styles the
  // base has chosen.
  Params.ExStyle = WS_EX_TOOLWINDOW;
}

void TkxPopupCalendar::CreateWnd() {
  // The window is made under the picker and then handed to the desktop, because a child would be
  // clipped at the picker's edges.
  TkxMonthCalendar::CreateWnd();
  // The window class is the system's own, shared by every month calendar of the process:
  // it keeps its class styles (no CS_SAVEBITS for this one window).
  ::SetParent(Handle(), GetDesktopWindow());
  // Drawn as focused, without taking the focus.
  TMessage m{WM_SETFOCUS, 0, 0, 0};
  DefaultHandler(m);
}

// Does nothing, so that the focus stays in the picker, which passes the keys on.
void TkxPopupCalendar::RequestFocus() {}

void TkxPopupCalendar::WndProc(TMessage& Message) {
  // The base comes first, so the click has already changed the date by the time the calendar
  // closes.
  TkxMonthCalendar::WndProc(Message);
  if (Message.Msg != WM_LBUTTONUP || !picker_ || !HandleAllocated()) return;
  MCHITTESTINFO hit{};
  // The size of the structure's first version, which older common controls accept too.
  hit.cbSize = MCHITTESTINFO_V1_SIZE;
  // The casts keep the sign, because the mouse may be released left of or above the window.
  hit.pt.x = static_cast<short>(LOWORD(Message.LParam));
  hit.pt.y = static_cast<short>(HIWORD(Message.LParam));
  // Day names and week numbers carry the calendar bit as well. They are left out by comparing the
  // whole code, so that a click on a date closes the calendar.
  SendMessageA(Handle(), MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  // The today line carries the calendar bit too, and leaves it open as the title does.
  if ((hit.uHit & MCHT_CALENDAR) && hit.uHit != MCHT_CALENDARDAY && hit.uHit != MCHT_CALENDARWEEKNUM &&
      hit.uHit != MCHT_TODAYLINK && picker_->IsDroppedDown())
    picker_->CloseUp(true);
}

void TkxPopupCalendar::Change() {
  TkxMonthCalendar::Change();
  // Each move in the calendar goes straight into the picker, in the same order as in the key
  // filter: begin the edit, mark it, then set the date.
  if (picker_ && picker_->CanEdit()) {
    picker_->EditRecord();
    picker_->SetModifiedState();
    picker_->SetDate(Date());
  }
}

void TkxPopupCalendar::KeyDown(WORD& Key, vcl::TShiftState Shift) { TkxMonthCalendar::KeyDown(Key, Shift); }

// ---------------------------------------------------------------------------------------
// The published picker

void TkxDBDateTimePicker::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxDBDateTimePicker;
  using vcl::TTypeKind;
  using vcl::Variant;
  // The names stand in the order of the enumeration, since the property below passes the style as
  // its ordinal.
  vcl::RegisterEnumNames("TkxComboButtonStyle", {"cbsEllipsis", "cbsDownArrow", "cbsCustom"});
  vcl::RegisterEnumNames("TDTDateFormat", {"dfShort", "dfLong"});
  vcl::RegisterEnumNames("TkxDTEditDataType", {"kxDTEdtDate", "kxDTEdtTime", "kxDTEdtDateTime"});
  vcl::PublishObjectProperty<C>(
      info, "CalendarAttributes", "TkxCalendarOptions", +[](const C& c) -> vcl::TObject* { return c.CalendarAttributes(); },
      +[](C& c, vcl::TObject* v) { c.SetCalendarAttributes(dynamic_cast<TkxCalendarOptions*>(v)); });
  vcl::PublishProperty<C>(
      info, "ButtonStyle", TTypeKind::tkEnumeration, "TkxComboButtonStyle",
      +[](const C& c) { return static_cast<int>(c.ButtonStyle()); },
      +[](C& c, const Variant& v) { c.SetButtonStyle(static_cast<TkxComboButtonStyle>(v.AsInteger())); });
  vcl::PublishObjectProperty<C>(
      info, "ButtonEffects", "TkxButtonEffects", +[](const C& c) -> vcl::TObject* { return c.ButtonEffects(); },
      +[](C& c, vcl::TObject* v) { c.SetButtonEffects(dynamic_cast<TkxButtonEffects*>(v)); });
  vcl::PublishProperty<C>(
      info, "ButtonWidth", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.ButtonWidth(); },
      +[](C& c, const Variant& v) { c.SetButtonWidth(v.AsInteger()); });
  vcl::PublishObjectProperty<C>(
      info, "ButtonGlyph", "TBitmap", +[](const C& c) -> vcl::TObject* { return c.ButtonGlyph(); },
      +[](C& c, vcl::TObject* v) { c.SetButtonGlyph(dynamic_cast<vcl::TBitmap*>(v)); });
  vcl::PublishProperty<C>(
      info, "DataField", TTypeKind::tkString, "string", +[](const C& c) { return c.DataField(); },
      +[](C& c, const Variant& v) { c.SetDataField(v.AsString()); });
  vcl::PublishObjectProperty<C>(
      info, "DataSource", "TDataSource", +[](const C& c) -> vcl::TObject* { return c.DataSource(); },
      +[](C& c, vcl::TObject* v) { c.SetDataSource(dynamic_cast<vcl::TDataSource*>(v)); });
  // Reading needs a picker that is not const, as it may first parse typed text. The same holds for
  // Time below.
  vcl::PublishProperty<C>(
      info, "Date", TTypeKind::tkFloat, "TDate", +[](const C& c) { return const_cast<C&>(c).Date(); },
      +[](C& c, const Variant& v) { c.SetDate(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "Time", TTypeKind::tkFloat, "TTime", +[](const C& c) { return const_cast<C&>(c).Time(); },
      +[](C& c, const Variant& v) { c.SetTime(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "DateFormat", TTypeKind::tkEnumeration, "TDTDateFormat",
      +[](const C& c) { return static_cast<int>(c.DateFormat()); },
      +[](C& c, const Variant& v) { c.SetDateFormat(static_cast<TDTDateFormat>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "DisplayFormat", TTypeKind::tkString, "string", +[](const C& c) { return c.DisplayFormat(); },
      +[](C& c, const Variant& v) { c.SetDisplayFormat(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "Epoch", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.Epoch(); },
      +[](C& c, const Variant& v) { c.SetEpoch(v.AsInteger()); });
  vcl::PublishObjectProperty<C>(
      info, "Frame", "TkxEditFrame", +[](const C& c) -> vcl::TObject* { return c.Frame(); },
      +[](C& c, vcl::TObject* v) { c.SetFrame(dynamic_cast<TkxEditFrame*>(v)); });
  vcl::PublishObjectProperty<C>(
      info, "Interval", "TkxDTInterval", +[](const C& c) -> vcl::TObject* { return c.Interval(); },
      +[](C& c, vcl::TObject* v) { c.SetInterval(dynamic_cast<TkxDTInterval*>(v)); });
  vcl::PublishProperty<C>(
      info, "MaxDate", TTypeKind::tkFloat, "TDate", +[](const C& c) { return c.MaxDate(); },
      +[](C& c, const Variant& v) { c.SetMaxDate(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "MinDate", TTypeKind::tkFloat, "TDate", +[](const C& c) { return c.MinDate(); },
      +[](C& c, const Variant& v) { c.SetMinDate(v.AsDouble()); });
  vcl::PublishProperty<C>(
      info, "ReadOnly", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.kxReadOnly(); },
      +[](C& c, const Variant& v) { c.SetReadOnly(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "ShowButton", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.ShowButton(); },
      +[](C& c, const Variant& v) { c.SetShowButton(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "UnboundDataType", TTypeKind::tkEnumeration, "TkxDTEditDataType",
      +[](const C& c) { return static_cast<int>(c.UnboundDataType()); },
      +[](C& c, const Variant& v) { c.SetUnboundDataType(static_cast<TkxDTEditDataType>(v.AsInteger())); });
  vcl::PublishEvent<C, TCalcBoldDayEvent>(info, "OnCalcBoldDay", "TCalcBoldDayEvent", &C::OnCalcBoldDay);
  vcl::PublishEvent<C, vcl::TControlNotifyEvent>(info, "OnCloseUp", "TNotifyEvent", &C::OnCloseUp);
  vcl::PublishEvent<C, vcl::TControlNotifyEvent>(info, "OnDropDown", "TNotifyEvent", &C::OnDropDown);
  vcl::PublishEvent<C, vcl::TControlNotifyEvent>(info, "OnChange", "TNotifyEvent", &C::OnChange);
  vcl::PublishControlProperties(info, {"ParentColor", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint",
                                       "OnDblClick"});
}

}  // namespace kx

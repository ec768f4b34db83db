// The picker's segment editing: one segment of the text is selected at a time; arrow and
// sign keys step it, digits overwrite it, letters pick the half of the day or a month or day
// name, and the value is rebuilt after each complete entry. Inside a grid some keys go back
// to the grid. Also the clipboard messages, the mouse and the keys before they become dialog
// keys.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Dialogs.h"
#include "Forms.h"
#include "Grids.h"
#include "kxDateUtils.h"
#include "kxdbdatetimepicker.h"
#include "zelScoped.h"

namespace kx {

using vcl::TDateTime;
using vcl::TMessage;
using vcl::TShiftState;

namespace {

// The data-aware grid's option that keeps its editor shown (read by name from the grid).
constexpr unsigned kxGridAlwaysShowEditor = 1u << 1;
// The data-aware grid's option that moves between cells on Tab.
constexpr unsigned kxGridTabs = 1u << 7;

// A value taken apart; Join puts it together again (false when the parts make no date or
// time).
struct TDTParts {
  // The zero month and day make no date, so parts that Split has not filled are refused by Join.
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
};

// Takes the value apart for editing one part at a time. The other parts, milliseconds included, go
// through Join unchanged, so stepping the minute keeps the seconds.
TDTParts Split(TDateTime Value) {
  TDTParts p;
  vcl::DecodeDate(Value, p.Year, p.Month, p.Day);
  vcl::DecodeTime(Value, p.Hour, p.Min, p.Sec, p.MSec);
  return p;
}

// Value is written only on success, so a caller must not read it after false. The encoders refuse
// impossible parts such as 30 February, and the editing code relies on this instead of checking
// day against month itself.
bool Join(const TDTParts& p, TDateTime& Value) {
  TDateTime d = 0, t = 0;
  if (!vcl::TryEncodeDate(p.Year, p.Month, p.Day, d) || !vcl::TryEncodeTime(p.Hour, p.Min, p.Sec, p.MSec, t))
    return false;
  // Before day zero a TDateTime holds the time of day as a magnitude on a negative day number: day
  // -2 at 6:00 is -2.25, not -1.75.
  Value = d < 0 ? d - t : d + t;
  return true;
}

// The callers use this to clamp or wrap the day. For a year or month out of range it gives 31,
// which leaves the day alone and lets Join refuse the date.
int DaysOf(int Year, int Month) {
  return Month >= 1 && Month <= 12 && Year >= 1 && Year <= 9999 ? vcl::DaysInAMonth(Year, Month) : 31;
}

// A two-digit year placed by the epoch: the century of the epoch, or the next one when the
// epoch's own two digits are above the typed ones (1950: 49 is 2049, 50 is 1950).
int kxApplyEpoch(int Epoch, int TwoDigits) {
  // TwoDigits must be 0..99; the result then lies in Epoch..Epoch + 99. With an epoch of 1980, 79
  // gives 2079 and 80 gives 1980.
  return (Epoch % 100 > TwoDigits ? Epoch / 100 + 1 : Epoch / 100) * 100 + TwoDigits;
}

// The day of the week counted from the first day of the week (0..6).
int WeekOffset(TDateTime Value, int FirstDay) {
  // DayOfWeek counts 1 for Sunday to 7 for Saturday. For a Wednesday in a week that starts on
  // Sunday, (4 + 5) % 7 is 2 and (2 - 6 + 7) % 7 is 3; the added 7 keeps the remainder from going
  // negative.
  int monday0 = (vcl::DayOfWeek(Value) + 5) % 7;  // 0 Monday ... 6 Sunday
  return (monday0 - FirstDay + 7) % 7;
}

// The value's day lies within the picker's limits (0: no limit).
bool WithinLimits(const TkxDBCustomDateTimePicker* Picker, TDateTime Value) {
  // The time of day is cut off before comparing, so 18:00 on the last permitted day still passes.
  const TDateTime day = vcl::DateOf(Value);
  return (Picker->MinDate() == 0 || day >= Picker->MinDate()) && (Picker->MaxDate() == 0 || day <= Picker->MaxDate());
}

// The first day of the picker's week, 0 Monday ... 6 Sunday.
int FirstDayOfWeek(const TkxDBCustomDateTimePicker* Picker) {
  const TkxCalDayOfWeek day = Picker->CalendarAttributes()->FirstDayOfWeek();
  // The cast relies on the enumeration numbering the days from Monday as 0, the same numbering
  // WeekOffset expects.
  return day == kxdowLocaleDefault ? vcl::LocaleFirstDayOfWeek() : int(day);
}

// A part of 0..Last stepped by Up and Down (wrapping) or set by Home and End.
int Roll(int Value, int Last, WORD Key) {
  // Used for hours (Last 23) and seconds (Last 59). The wrap never carries into another part: Up
  // on hour 23 gives 0 on the same day. Keys other than Up, Down and Home count as End.
  switch (Key) {
    case VK_UP: return Value >= Last ? 0 : Value + 1;
    case VK_DOWN: return Value <= 0 ? Last : Value - 1;
    case VK_HOME: return 0;
    default: return Last;
  }
}

// The AM/PM token counts as time, so Delete on it can take the time off the short form.
bool IsTimeKind(char Kind) { return Kind == 'H' || Kind == 'N' || Kind == 'S' || Kind == 'A'; }

vcl::TCustomGrid* PickerParentGrid(vcl::TControl* Control) {
  // Only the direct parent is looked at. Callers take null to mean that the picker is not inside a
  // grid.
  return Control->Parent() ? vcl::ObjectAs<vcl::TCustomGrid>(Control->Parent()) : nullptr;
}

// Gives the grid the focus and, when it took it, the key.
void PassKeyToGrid(vcl::TCustomGrid* Grid, WORD Key, TShiftState Shift) {
  // The focus must move first, because the key is handed over only when the grid really has it.
  // Key is a copy: the caller sets its own to 0 whether or not the grid took it.
  if (Grid->CanFocus()) Grid->SetFocus();
  if (Grid->Focused()) Grid->ChildKeyDown(Key, Shift);
}

// The comparison is exact. TypeLetter gets its letter from a key code, hence in upper case, so a
// name matches when it begins with that capital.
bool SameLetter(const std::string& Name, char Letter) { return !Name.empty() && Name[0] == Letter; }

char FirstLetter(const std::string& Text, char Fallback) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // letters beyond ASCII can have in a plain char.
  return Text.empty() ? Fallback : static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
}

}  // namespace

// ---- selection and moves ----

void TkxDBCustomDateTimePicker::SelectSegment() {
  // The selection belongs to the window, so before one exists there is nothing to do.
  if (!HandleAllocated()) return;
  if (IsDroppedDown()) return;
  if (!CanEdit()) {
    SelectAll();
    return;
  }
  int start = 0, length = 0;
  std::string token;
  // The positions come from the text rendered from the value, so they fit the window only when no
  // typed digits are pending; callers fold or drop those first.
  if (SegmentInfo(curSegment_, start, length, token) && start >= 0) {
    SetSelStart(start);
    SetSelLength(length);
  }
  // Only the selection shows, not the caret.
  ShowCaret(Handle());
  // HideCaret calls add up and ShowCaret undoes one of them. Showing first keeps the hide count at
  // one however many times a segment is selected.
  HideCaret(Handle());
}

namespace {

// Only a format that is the single letter counts; a "c" inside a longer format is expanded like
// the rest and has no hidden segments.
bool IsShortDateTimeForm(const std::string& Format) {
  return Format.size() == 1 && (Format[0] == 'c' || Format[0] == 'C');
}

}  // namespace

int TkxDBCustomDateTimePicker::VisibleSegments() {
  int count = SegmentCount();
  if (!IsShortDateTimeForm(GetDisplayFormat())) return count;
  // The short form leaves the time out at midnight: only the segments with text count.
  size_t shown = ValueToText(value_).size();
  // Ends on the last segment that lies wholly in the shown text. If "5/1/2024 12:00:00 AM" is
  // shown as "5/1/2024" (8 characters), the hour would end at 9 + 2 = 11, so the loop stops with
  // 3.
  int visible = 0;
  for (int n = 1; n <= count; ++n) {
    int start = 0, length = 0;
    std::string token;
    if (!SegmentInfo(n, start, length, token) || start < 0 || size_t(start + length) > shown) break;
    visible = n;
  }
  // With no text at all the first segment still counts, which keeps the current segment number
  // valid; 0 comes back only for a format without segments.
  return visible > 0 ? visible : (count > 0 ? 1 : 0);
}

void TkxDBCustomDateTimePicker::MoveSegment(int Delta) {
  if (Delta < 0) {
    // Folding comes before counting, since the new value can change which segments have text.
    ParseText();
    int visible = VisibleSegments();
    // Also brings the current segment back when it lies beyond the visible ones: from 6 with 3
    // visible it becomes 3. On the first segment Left stays there.
    curSegment_ = curSegment_ - 1 > visible ? visible : curSegment_ - 1;
    if (curSegment_ < 1) curSegment_ = 1;
    SelectSegment();
    return;
  }
  int total = SegmentCount();
  if (curSegment_ < total) {
    ParseText();
    // This happens on a move right from whichever date segment is current, not just from the last
    // one shown.
    if (IsShortDateTimeForm(GetDisplayFormat()) && VisibleSegments() < total) {
      // The time segments come out with the time of now.
      EditRecord();
      TDateTime now = vcl::Now();
      // Without a date in the value, today's date goes in together with the time.
      TDTParts p = Split(vcl::DateOf(value_) != 0 ? value_ : now);
      TDTParts t = Split(now);
      p.Hour = t.Hour;
      p.Min = t.Min;
      p.Sec = t.Sec;
      p.MSec = t.MSec;
      p.Day = std::min(p.Day, DaysOf(p.Year, p.Month));
      TDateTime v = 0;
      if (Join(p, v)) {
        empty_ = false;
        SetValue(v);
        SetModifiedState();
      }
    }
    // Counted again because the time segments may just have appeared; otherwise the move would
    // stop at the year.
    int visible = VisibleSegments();
    curSegment_ = curSegment_ + 1 > visible ? visible : curSegment_ + 1;
    if (curSegment_ < 1) curSegment_ = 1;
    SelectSegment();
  } else if (typing_) {
    ParseText();
    SelectSegment();
  }
}

// ---- typing ----

void TkxDBCustomDateTimePicker::ParseText() {
  // While the calendar is down the typing stays pending and is not lost.
  if (IsDroppedDown()) return;
  if (!typing_) return;
  // The pending state is cleared before the value is touched, so an entry is folded once even if
  // SetValue raises or something below calls back here.
  typing_ = false;
  std::string digits = typed_;
  typed_.clear();
  int start = 0, length = 0;
  std::string token;
  if (!SegmentInfo(curSegment_, start, length, token)) return;
  char kind = kxDTTokenKind(token);
  TDateTime v = value_;
  // The digits are empty when Delete has taken the last typed one away; the value then stays and
  // only the text is rendered again.
  if (!digits.empty() && kind != 0 && kind != 'A') {
    int number = std::atoi(digits.c_str());
    TDTParts p = Split(value_);
    bool take = true;
    // A typed 0 for a day or month keeps the old part without a beep, while a number that makes no
    // date is refused with one.
    switch (kind) {
      case 'D':
        if (number == 0) take = false;
        else p.Day = number;
        break;
      case 'M':
        if (number == 0) take = false;
        else p.Month = number;
        break;
      case 'Y':
        // In a four-digit year segment, one or two digits are still placed by the epoch: with
        // 1950, "24" gives 2024 and "5" gives 2005. Three digits are taken as they stand, so "199"
        // is the year 199.
        if (token.size() <= 2 || digits.size() <= 2) p.Year = kxApplyEpoch(epoch_, number);
        else if (number != 0) p.Year = number;
        else take = false;
        break;
      case 'H':
        // The typed hour keeps the half of the day the value is in: at 15:00, a 5 gives 17. A 0 is
        // read as 12.
        if (kxFormatHasAmPm(ExpandedFormat())) p.Hour = kxHourFromDisplay(number == 0 ? 12 : number, p.Hour >= 12);
        else p.Hour = number;
        break;
      case 'N': p.Min = number; break;
      case 'S': p.Sec = number; break;
    }
    TDateTime joined = 0;
    // A refused entry leaves v at the old value, so the SetValue below puts the old text back.
    if (take && Join(p, joined) && WithinLimits(this, joined))
      v = joined;
    else if (take)
      vcl::BeepTone(0);
  }
  // The text shows the value again, without the typed digits.
  const bool changed = v != value_;
  SetValue(v);
  if (changed) SetModifiedState();
}

void TkxDBCustomDateTimePicker::TypeDigit(int Digit) {
  int start = 0, length = 0;
  std::string token;
  if (!SegmentInfo(curSegment_, start, length, token)) return;
  char kind = kxDTTokenKind(token);
  // Digits have no meaning on the AM/PM token or on a month or day shown as a name, whose tokens
  // are three letters or longer.
  if (kind == 0 || kind == 'A' || ((kind == 'M' || kind == 'D') && token.size() > 2)) return;
  // The record goes into edit before the first digit shows.
  if (!typing_) EditRecord();
  bool ampm = kxFormatHasAmPm(ExpandedFormat());
  bool fourDigitYear = kind == 'Y' && token.size() > 2;
  if (!typing_) typed_.clear();
  typed_ += char('0' + Digit);
  bool complete;
  if (fourDigitYear) {
    // A shorter year entry stays pending until leaving the segment folds it through ParseText.
    complete = typed_.size() >= 4;
  } else if (typed_.size() >= 2) {
    complete = true;
  } else {
    // One digit completes the entry when no second one could follow: a day of 4 cannot begin a
    // number up to 31, but 3 waits for 30 or 31. A two-digit year always waits for its second
    // digit.
    switch (kind) {
      case 'D': complete = Digit >= 4; break;
      case 'M': complete = Digit >= 2; break;
      case 'H': complete = Digit >= (ampm ? 2 : 3); break;
      case 'N':
      case 'S': complete = Digit >= 6; break;
      default: complete = false; break;
    }
  }
  if (!complete) {
    // The digit stands in the text until the entry completes.
    if (!typing_) {
      // Only the first digit replaces the whole segment; the next ones go in at the caret behind
      // it.
      SetSelStart(start);
      SetSelLength(length);
    }
    // From here until the entry completes, the window text and value_ differ. Code that needs the
    // real value must call ParseText first.
    typing_ = true;
    std::string ch(1, char('0' + Digit));
    SendMessageA(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(ch.c_str()));
    return;
  }
  int number = std::atoi(typed_.c_str());
  typing_ = false;
  typed_.clear();
  TDTParts p = Split(value_);
  bool ok = true;
  switch (kind) {
    case 'D':
      // Zero passes the test but leaves the part alone, so "00" brings the old day back without a
      // beep.
      ok = number <= 31;
      if (number != 0) p.Day = number;
      break;
    case 'M':
      ok = number <= 12;
      if (number != 0) p.Month = number;
      break;
    case 'Y':
      // A year typed as 0000 is the year the value had when the focus came in.
      if (fourDigitYear) p.Year = number != 0 ? number : Split(entryValue_ != 0 ? entryValue_ : value_).Year;
      else p.Year = kxApplyEpoch(epoch_, number);
      break;
    case 'H':
      // A 12-hour format takes 0 to 12, with 0 read as 12; 13 is refused there but accepted in a
      // 24-hour format.
      ok = number < (ampm ? 13 : 24);
      p.Hour = ampm ? kxHourFromDisplay(number == 0 ? 12 : number, p.Hour >= 12) : number;
      break;
    case 'N':
      ok = number < 60;
      p.Min = number;
      break;
    case 'S':
      ok = number < 60;
      p.Sec = number;
      break;
  }
  // A day or month that makes the date impossible (31 in a month of 30, 30 in February) is
  // refused like any other out-of-range entry.
  TDateTime v = 0;
  // The order matters: v holds a date only after Join succeeds, and WithinLimits reads it.
  ok = ok && Join(p, v) && WithinLimits(this, v);
  if (!ok) {
    vcl::BeepTone(0);
    // Renders the unchanged value over the digits that are still in the window.
    SetValue(value_);
    return;
  }
  empty_ = false;
  SetValue(v);
  SetModifiedState();
  // The comparison uses the visible segments, so completing the year in the short form does not
  // advance into a time that is not shown.
  if ((pickerOptions_ & (1u << kxdtoAutoAdvance)) && curSegment_ < VisibleSegments()) {
    ++curSegment_;
    SelectSegment();
  }
}

void TkxDBCustomDateTimePicker::TypeLetter(char Letter) {
  int start = 0, length = 0;
  std::string token;
  if (!SegmentInfo(curSegment_, start, length, token)) return;
  char kind = kxDTTokenKind(token);
  if (kind != 'A' && !((kind == 'M' || kind == 'D') && token.size() > 2)) return;
  EditRecord();
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  TDTParts p = Split(value_);
  TDateTime v = 0;
  if (kind == 'A') {
    // If the locale has no AM or PM text, A and P serve.
    char am = FirstLetter(fs.TimeAMString, 'A'), pm = FirstLetter(fs.TimePMString, 'P');
    // When both texts begin with the same letter, that letter switches the half. Otherwise the
    // letter names the half: P at 3:00 gives 15:00, and P at 15:00 changes nothing.
    if (am == pm && Letter == am) p.Hour = p.Hour >= 12 ? p.Hour - 12 : p.Hour + 12;
    else if (Letter == pm && p.Hour < 12) p.Hour += 12;
    else if (Letter == am && p.Hour >= 12) p.Hour -= 12;
    else return;
    if (!Join(p, v)) return;
  } else if (kind == 'M' && token.size() > 2) {
    const std::string* names = token.size() == 3 ? fs.ShortMonthNames : fs.LongMonthNames;
    int found = 0;
    // The search begins after the current month and comes round to it last, so repeating a letter
    // cycles: from March, M finds May, and from May it finds March again.
    for (int i = 1; i <= 12 && !found; ++i) {
      int m = (p.Month - 1 + i) % 12 + 1;
      if (SameLetter(names[m - 1], Letter)) found = m;
    }
    if (!found) return;
    p.Month = found;
    // The day is cut to the new month's length, so A on 31 March gives 30 April instead of a
    // refused date.
    p.Day = std::min(p.Day, DaysOf(p.Year, p.Month));
    if (!Join(p, v)) return;
  } else if (kind == 'D' && token.size() > 2) {
    const std::string* names = token.size() == 3 ? fs.ShortDayNames : fs.LongDayNames;
    int offset = WeekOffset(value_, FirstDayOfWeek(this));
    int found = -1;
    // Searches forward from the next day but wraps inside the same week. With weeks from Monday, T
    // on a Tuesday (offset 1) finds Thursday (offset 3, two days on), and T again goes two days
    // back.
    for (int i = 1; i <= 7 && found < 0; ++i) {
      int o = (offset + i) % 7;
      TDateTime day = value_ + (o - offset);
      if (SameLetter(names[vcl::DayOfWeek(day) - 1], Letter)) found = o;
    }
    if (found < 0) return;
    v = value_ + (found - offset);
  } else {
    return;
  }
  if (!WithinLimits(this, v)) {
    vcl::BeepTone(0);
    return;
  }
  SetValue(v);
  SetModifiedState();
  SelectSegment();
}

// ---- stepping ----

void TkxDBCustomDateTimePicker::StepSegment(WORD Key) {
  // The step must start from what was just typed: a pending 1 in the day segment followed by Up
  // gives 2.
  ParseText();
  int start = 0, length = 0;
  std::string token;
  if (!SegmentInfo(curSegment_, start, length, token)) return;
  char kind = kxDTTokenKind(token);
  if (kind == 0) return;
  EditRecord();
  // A time-only picker is left out because 0 is midnight there, a good starting point.
  if (value_ == 0 && !IsTimeOnly()) {
    // A step on no value starts from today (outside the limits SetValue raises).
    SetValue(vcl::Date());
    empty_ = false;
  }
  TDTParts p = Split(value_);
  // For a limit of 0 these parts mean nothing; hasLo and hasHi must be tested before they are
  // used.
  TDTParts lo = Split(minDate_), hi = Split(maxDate_);
  bool hasLo = minDate_ != 0, hasHi = maxDate_ != 0;
  const bool up = Key == VK_UP, down = Key == VK_DOWN, home = Key == VK_HOME;
  TDateTime v = value_;
  // False means v was worked out directly as a date and must not be rebuilt from the parts.
  bool joined = true;
  switch (kind) {
    case 'A':
      if (up || down) p.Hour = p.Hour < 12 ? p.Hour + 12 : p.Hour - 12;
      else if (home && p.Hour >= 12) p.Hour -= 12;
      else if (Key == VK_END && p.Hour < 12) p.Hour += 12;
      break;
    case 'D':
      if (token.size() > 2) {
        // Within the week.
        int offset = WeekOffset(value_, FirstDayOfWeek(this));
        // On a day name the date moves but stays in its week: Up on the last day goes back six
        // days to the first.
        if (up) v = offset == 6 ? value_ - 6 : value_ + 1;
        else if (down) v = offset == 0 ? value_ + 6 : value_ - 1;
        else if (home) {
          v = value_ - offset;
          // If the week begins before the lower limit, Home stops at the limit. Adding the
          // difference keeps the time of day.
          if (hasLo && vcl::DateOf(v) < minDate_) v += minDate_ - vcl::DateOf(v);
        } else {
          v = value_ + (6 - offset);
          if (hasHi && vcl::DateOf(v) > maxDate_) v -= vcl::DateOf(v) - maxDate_;
        }
        joined = false;
        break;
      }
      // The day wraps inside its month: Up on 31 January gives 1 January.
      if (up) p.Day = p.Day >= DaysOf(p.Year, p.Month) ? 1 : p.Day + 1;
      else if (down) p.Day = p.Day <= 1 ? DaysOf(p.Year, p.Month) : p.Day - 1;
      else if (home) p.Day = hasLo && lo.Year == p.Year && lo.Month == p.Month ? lo.Day : 1;
      else p.Day = hasHi && hi.Year == p.Year && hi.Month == p.Month ? hi.Day : DaysOf(p.Year, p.Month);
      break;
    case 'M':
      if (up) p.Month = p.Month == 12 ? 1 : p.Month + 1;
      else if (down) p.Month = p.Month == 1 ? 12 : p.Month - 1;
      else if (home) p.Month = hasLo && lo.Year == p.Year ? lo.Month + (p.Day < lo.Day ? 1 : 0) : 1;
      else p.Month = hasHi && hi.Year == p.Year ? hi.Month - (p.Day > hi.Day ? 1 : 0) : 12;
      // A lower limit late in December can give month 13, and an upper one early in January month
      // 0; the step then does nothing.
      if (p.Month < 1 || p.Month > 12) return;
      p.Day = std::min(p.Day, DaysOf(p.Year, p.Month));
      break;
    case 'Y':
      if (up) ++p.Year;
      else if (down) --p.Year;
      else if (home) {
        if (!hasLo) return;
        // Same rule as for the month: with a lower limit of 15 March 2020, 10 February goes to
        // 2021. Without a limit Home and End have no target and leave the year alone.
        p.Year = lo.Year + (p.Month < lo.Month || (p.Month == lo.Month && p.Day < lo.Day) ? 1 : 0);
      } else {
        if (!hasHi) return;
        p.Year = hi.Year - (p.Month > hi.Month || (p.Month == hi.Month && p.Day > hi.Day) ? 1 : 0);
      }
      if (p.Year < 1 || p.Year > 9999) {
        vcl::BeepTone(0);
        return;
      }
      // Up on 29 February 2024 gives 28 February 2025.
      p.Day = std::min(p.Day, DaysOf(p.Year, p.Month));
      break;
    case 'H': p.Hour = Roll(p.Hour, 23, Key); break;
    case 'N': {
      // Zero or negative intervals step by 1 and larger ones are reduced: 90 steps by 30.
      // Multiples of 60 become 60, which also keeps the remainders below from dividing by zero.
      int step = interval_->MinutesInterval() > 0 ? interval_->MinutesInterval() % 60 : 1;
      if (step == 0) step = 60;
      bool round = interval_->RoundMinutes();
      if (up) {
        // The hour never changes. With an interval of 15, minute 50 goes to 65 % 60 = 5, and
        // rounding takes that to 0; minute 7 goes to 22, rounded to 15.
        p.Min = (p.Min + step) % 60;
        if (round) p.Min -= p.Min % step;
      } else if (down) {
        // With rounding, Down first drops to the multiple below: 22 goes to 15, and only the next
        // press goes to 0. From 0 it wraps to 45.
        if (round && p.Min % step) p.Min -= p.Min % step;
        else p.Min = (p.Min + 60 - step) % 60;
      } else {
        p.Min = home ? 0 : 59;
      }
      break;
    }
    case 'S': p.Sec = Roll(p.Sec, 59, Key); break;
  }
  if (joined && !Join(p, v)) {
    vcl::BeepTone(0);
    return;
  }
  if (!WithinLimits(this, v)) {
    vcl::BeepTone(0);
    return;
  }
  empty_ = false;
  SetValue(v);
  SetModifiedState();
  SelectSegment();
}

// ---- Delete ----

void TkxDBCustomDateTimePicker::DeleteValue() {
  vcl::TField* field = Field();
  int start = 0, length = 0;
  std::string token;
  bool inTime = SegmentInfo(curSegment_, start, length, token) && IsTimeKind(kxDTTokenKind(token));
  // Taking only the time off leaves a date in the value, which is why a required field permits
  // this deletion and no other.
  bool dropTime = IsShortDateTimeForm(GetDisplayFormat()) && VisibleSegments() == SegmentCount() && inTime;
  if (field && field->Required() && !dropTime) return;
  EditRecord();
  // Only the window text and typed_ change here; the value is not touched and the typing stays
  // pending, so ParseText later decides what the remaining digits mean.
  if (typing_ && !(field && field->Required())) {
    // The last typed digit goes.
    int caret = SelStart();
    std::string text = Text();
    if (caret > start && caret <= int(text.size())) {
      text.erase(size_t(caret - 1), 1);
      SetWindowTextKeepSel(text, caret - 1, 0);
    }
    if (!typed_.empty()) typed_.pop_back();
    return;
  }
  if (IsTimeOnly() && field && field->DataType() == vcl::ftDateTime) {
    // The field also holds a date this picker does not show. Only the time is removed, so the date
    // is not lost with it.
    value_ = vcl::DateOf(value_);
    Clear();
    curSegment_ = 1;
    empty_ = true;
  } else if (IsDateOnly()) {
    SetValue(0);
    Clear();
    curSegment_ = 1;
  } else if (dropTime) {
    SetValue(vcl::DateOf(value_));
    // With the time gone the count covers just the date segments, so the selection lands on the
    // last of them.
    curSegment_ = VisibleSegments();
    SelectSegment();
  } else {
    SetValue(0);
    Clear();
    curSegment_ = 1;
    empty_ = true;
  }
  SetModifiedState();
}

// ---- the grid's keys ----

void TkxDBCustomDateTimePicker::GridKeyDown(WORD& Key, TShiftState Shift) {
  vcl::TCustomGrid* grid = PickerParentGrid(this);
  if (!grid || Key == 0) return;
  const bool ctrl = (Shift & vcl::ssCtrl) != 0, alt = (Shift & vcl::ssAlt) != 0;
  const bool down = IsDroppedDown();
  const bool editor = (GridOptionsLow() & kxGridAlwaysShowEditor) != 0;
  const int textLength = int(Text().size());
  // Also true for an empty text (0 equals 0), so Up and Down in an empty cell move the grid.
  const bool allSelected = SelLength() == textLength;
  const bool atStart = SelStart() == 0;
  const bool atEnd = SelStart() + SelLength() >= textLength;
  bool pass = false;
  switch (Key) {
    case VK_UP:
    case VK_DOWN: pass = ctrl || allSelected; break;
    // With changes pending Escape stays here, and KeyPress uses it to undo them.
    case VK_ESCAPE: pass = !Modified(); break;
    case VK_PRIOR:
    case VK_NEXT: pass = !down && !alt; break;
    // The edge keys leave the cell only from the outer end of the text, or with Ctrl, and only if
    // the grid keeps its editor shown. A picker that cannot edit has no use for them and hands
    // them over regardless.
    case VK_HOME: pass = (editor && !down && (ctrl || (atStart && allSelected))) || !CanEdit(); break;
    case VK_END: pass = (editor && !down && (ctrl || (atEnd && allSelected))) || !CanEdit(); break;
    case VK_LEFT: pass = (editor && !down && (ctrl || atStart)) || !CanEdit(); break;
    case VK_RIGHT: pass = (editor && !down && (ctrl || atEnd)) || !CanEdit(); break;
    // Shift+Insert is the paste key and stays with the edit.
    case VK_INSERT: pass = (Shift & vcl::ssShift) == 0; break;
    case VK_DELETE: pass = ctrl; break;
    default: break;
  }
  if (pass) {
    // The typed digits must be in the value before the grid acts on the key and perhaps moves to
    // another cell.
    ParseText();
    PassKeyToGrid(grid, Key, Shift);
    Key = 0;
    return;
  }
  if (Key == VK_F2) {
    if (grid->OnKeyDown) grid->OnKeyDown(grid, Key, Shift);
    // Tested again because the grid's handler may have taken the key; only an F2 it left alone
    // selects the first segment.
    if (Key == VK_F2) {
      if (NativeFocusPaint()) SetSelLength(0);
      curSegment_ = 1;
      SelectSegment();
      Key = 0;
    }
    return;
  }
  if ((Key == VK_RETURN || Key == VK_TAB) && vcl::Screen()->ActiveControl() != grid) return;
  // The remaining keys stay with the picker, but the grid's handler sees them first and can stop
  // them by setting the key to 0.
  if (grid->OnKeyDown) grid->OnKeyDown(grid, Key, Shift);
}

// ---- KeyDown, KeyPress, KeyUp, Change ----

void TkxDBCustomDateTimePicker::KeyDown(WORD& Key, TShiftState Shift) {
  // The open calendar, the grid and the inherited handler get the key in this order, and each can
  // take it by setting it to 0; segment editing sees only what is left.
  DropDownKeyFilter(Key, Shift);
  if (Key == 0) return;
  GridKeyDown(Key, Shift);
  if (Key == 0) return;
  vcl::TCustomEdit::KeyDown(Key, Shift);
  if (Key == 0) return;
  const bool ctrl = (Shift & vcl::ssCtrl) != 0, alt = (Shift & vcl::ssAlt) != 0;
  vcl::TCustomGrid* grid = PickerParentGrid(this);
  const int textLength = int(Text().size());
  const bool allSelected = textLength > 0 && SelStart() == 0 && SelLength() == textLength;
  // Backspace deletes only when the whole text is selected; on a single segment it goes back one
  // segment.
  if (Key == VK_BACK && !allSelected) Key = VK_LEFT;
  if (BoundWithoutField()) {
    Key = 0;
    return;
  }
  // Stands before the CanEdit test, so a picker that cannot edit can still have its whole text
  // selected.
  if (Key == VK_RIGHT && (Shift & vcl::ssShift) && curSegment_ == 1) {
    SelectAll();
    Key = 0;
    return;
  }
  if (!CanEdit()) {
    // Calls the base class on purpose: the picker's own SetReadOnly would change the data link's
    // setting as well.
    vcl::TCustomEdit::SetReadOnly(true);
    Key = 0;
    return;
  }
  vcl::TCustomEdit::SetReadOnly(false);
  if (ctrl || (Key == VK_TAB && grid)) return;
  const bool digitKey = (Key >= '0' && Key <= '9') || (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9);
  // The key is not used up here. A 5 pressed in an empty date picker first brings in today's date
  // and is then typed into its first segment.
  if (Text().empty() && value_ == 0 && !IsDroppedDown() && !alt &&
      (Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE || Key == VK_RIGHT || (Key >= 48 && Key <= 111) ||
       Key > 145)) {
    // The first key makes a value.
    EditRecord();
    TDateTime v;
    if (!IsTimeOnly()) {
      v = vcl::Date();
      // Today is moved inside the limits first, because SetValue raises for a date outside them.
      if (minDate_ != 0 && v < minDate_) v = minDate_;
      if (maxDate_ != 0 && v > maxDate_) v = maxDate_;
    } else {
      // A digit starts from midnight so that the parts not typed are zero; other keys start from
      // the current time.
      v = digitKey ? 0 : vcl::TimeOf(vcl::Now());
    }
    empty_ = false;
    SetValue(v);
    SetModifiedState();
    curSegment_ = 1;
    SelectSegment();
  }
  // Keys that stand for others.
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  // With auto-advance a completed entry has already moved on, and a separator typed after it would
  // skip a segment. It then moves only while an entry is still pending.
  const bool separatorMoves = !(pickerOptions_ & (1u << kxdtoAutoAdvance)) || typing_;
  auto typesChar = [&](char c) {
    // VkKeyScan gives the key code in the low byte and the shift state in the high byte, bit 0 for
    // Shift, so the test follows the keyboard layout. It gives -1 when no key types the character.
    SHORT scan = VkKeyScanA(c);
    if (scan == -1 || LOBYTE(scan) != Key) return false;
    return ((HIBYTE(scan) & 1) != 0) == ((Shift & vcl::ssShift) != 0);
  };
  // "=" is accepted so that the plus key works without Shift. The sign keys are tested before the
  // separators, so a "-" on its usual key steps down even where it is the date separator.
  if (Key == VK_ADD || (Key == VK_OEM_PLUS && typesChar('+')) || (Key == VK_OEM_PLUS && typesChar('=')))
    Key = VK_UP;
  else if (Key == VK_SUBTRACT || (Key == VK_OEM_MINUS && typesChar('-')))
    Key = VK_DOWN;
  else if (separatorMoves && fs.DateSeparator == '/' && (Key == VK_DIVIDE || typesChar('/')))
    Key = VK_RIGHT;
  else if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9)
    Key = WORD('0' + (Key - VK_NUMPAD0));
  else if (separatorMoves && (typesChar(fs.DateSeparator) || typesChar(fs.TimeSeparator)))
    Key = VK_RIGHT;

  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
      StepSegment(Key);
      Key = 0;
      return;
    case VK_LEFT:
      MoveSegment(-1);
      Key = 0;
      return;
    case VK_RIGHT:
    case VK_SPACE:
      MoveSegment(1);
      Key = 0;
      return;
    case VK_DELETE:
    case VK_BACK:
      DeleteValue();
      Key = 0;
      return;
    default: break;
  }
  if (Key >= '0' && Key <= '9') {
    TypeDigit(Key - '0');
    Key = 0;
  } else if (Key >= 'A' && Key <= 'Z') {
    TypeLetter(char(Key));
    Key = 0;
  }
}

void TkxDBCustomDateTimePicker::KeyUp(WORD& Key, TShiftState Shift) { vcl::TCustomEdit::KeyUp(Key, Shift); }

void TkxDBCustomDateTimePicker::KeyPress(char& Key) {
  vcl::TCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  vcl::TCustomGrid* grid = PickerParentGrid(this);
  const unsigned char c = static_cast<unsigned char>(Key);
  // KeyDown has already acted on printable characters and Backspace. Setting the key to 0 keeps
  // the edit control from inserting them into the text a second time; 24 and 22 are Ctrl+X and
  // Ctrl+V.
  if (c >= 32 || Key == '\b' || Key == 24 || Key == 22) {
    if (c >= 32) {
      if (vcl::TField* field = Field(); field && !field->IsValidChar(Key)) vcl::BeepTone(0);
      if (Key == ' ' && Text().empty() && (Field() || (!DataSource() && DataField().empty()))) {
        EditRecord();
        empty_ = false;
        SetValue(vcl::Now());
        SetModifiedState();
        SelectSegment();
      }
    } else if (Key == 24) {
      Perform(WM_CUT, 0, 0);
    } else if (Key == 22) {
      Perform(WM_PASTE, 0, 0);
    }
    Key = 0;
    return;
  }
  if (Key == '\r' || (Key == '\t' && grid)) {
    // Inside a grid nothing is folded here, since CNKeyDown does that before it hands Enter or Tab
    // over.
    if (!grid) {
      ParseText();
      SelectSegment();
    }
    Key = 0;
    return;
  }
  if (Key == 27) {
    Key = 0;
    // The flag marks an Escape already spent on the calendar; it is used up here and the value is
    // kept.
    if (closedByEscape_) {
      closedByEscape_ = false;
      return;
    }
    // A bound picker takes the field's value back through the data link, an unbound one the value
    // it had when the focus came in.
    if (Field()) dataLink_->Reset();
    else SetValue(entryValue_);
    // Pending digits must go too, or a later ParseText would fold the abandoned entry into the
    // restored value.
    typing_ = false;
    typed_.clear();
    RefreshText();
    if (grid) grid->SetFocus();
    else SelectAll();
  }
}

void TkxDBCustomDateTimePicker::Change() {
  vcl::TCustomEdit::Change();
  dataLink_->Modified();
  // An emptied text removes only the part being edited: 5 January 2024 14:30 keeps the date in a
  // time-only picker and the 14:30 in the others.
  if (HandleAllocated() && Text().empty()) value_ = IsTimeOnly() ? vcl::DateOf(value_) : vcl::TimeOf(value_);
}

// ---- CN_KEYDOWN ----

void TkxDBCustomDateTimePicker::CNKeyDown(TMessage& Message) {
  const WORD key = WORD(Message.WParam);
  vcl::TField* field = Field();
  if (key == VK_DELETE && field && field->Required()) {
    // A result of 1 marks the key as handled, so Delete never reaches KeyDown for a required
    // field.
    Message.Result = 1;
    return;
  }
  if (IsDroppedDown()) {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      // A result of 0 lets Enter and Escape go on to KeyDown, where they act on the open calendar
      // instead of pressing the form's default or cancel button.
      Message.Result = 0;
      return;
    }
    if (key == VK_TAB) CloseUp(true);
  }
  if (vcl::TCustomGrid* grid = PickerParentGrid(this)) {
    bool gridTabs = (grid->Options() & vcl::goTabs) || (GridOptionsLow() & kxGridTabs);
    // Enter always belongs to the grid, Tab only if the grid moves between cells with it;
    // otherwise Tab leaves by the inherited handling.
    if (key == VK_RETURN || (key == VK_TAB && gridTabs)) {
      ParseText();
      PassKeyToGrid(grid, key, vcl::KeyboardShiftState());
      Message.Result = 1;
      return;
    }
  }
  InheritedWndProc(Message);
  if (HandleAllocated() && (GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE) &&
      (key == VK_RETURN || (key == VK_ESCAPE && !Modified())))
    if (HWND parent = GetParent(Handle())) SendMessageA(parent, WM_KEYDOWN, key, Message.LParam);
}

// ---- clipboard ----

void TkxDBCustomDateTimePicker::WMCut(TMessage& Message) {
  Message.Result = 0;
  if (!CanEdit()) return;
  EditRecord();
  // Cut empties the whole value, not just the selected segment, and drops digits still pending.
  SetValue(0);
  Clear();
  curSegment_ = 1;
  empty_ = true;
  typing_ = false;
  typed_.clear();
  SetModifiedState();
}

void TkxDBCustomDateTimePicker::WMPaste(TMessage& Message) {
  Message.Result = 0;
  if (!CanEdit()) return;
  EditRecord();
  typing_ = false;
  typed_.clear();
  // The edit control pastes over the whole text, which is then read back and parsed as one value,
  // so a paste never goes into a single segment.
  SelectAll();
  InheritedWndProc(Message);
  const std::string pasted = Text();
  TDateTime v;
  if (IsTimeOnly()) {
    v = kxTextToTime(pasted);
  } else {
    v = kxTextToDateTime(pasted);
    // Text without a usable date in the first reading gets a second try as a date alone.
    if (vcl::DateOf(v) == 0) v = kxTextToDate(pasted);
  }
  const TDateTime old = value_;
  try {
    // Zero stands for text that could not be read; the value stays, and the lines at the end
    // replace the pasted text by the rendered one.
    if (v != 0) {
      empty_ = false;
      SetValue(v);
      SetModifiedState();
    }
  } catch (...) {
    // Outside the limits: the old value and its text stay, the error goes on to the
    // application.
    SetWindowTextKeepSel(ValueToText(old), 0, 0);
    SelectSegment();
    throw;
  }
  SetWindowTextKeepSel(ValueToText(value_), 0, 0);
  SelectSegment();
}

// ---- mouse ----

void TkxDBCustomDateTimePicker::WMLButtonDown(TMessage& Message) {
  // An empty picker has no segment to choose, so the click only brings the focus and shows the
  // caret.
  if (Text().empty() && empty_) {
    if (CanFocus() && !Focused()) SetFocus();
    ShowCaret(Handle());
    return;
  }
  const int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
  // The inherited handler is not called, since the edit control would set its own caret and
  // selection. The form's cancel message, the mouse capture and the MouseDown event are therefore
  // done by hand.
  if (vcl::TWinControl* form = ParentForm()) form->Perform(vcl::CM_CANCELMODE, 0, 0);
  if (ControlStyle() & vcl::csCaptureMouse) SetCapture(Handle());
  MouseDown(vcl::mbLeft, vcl::KeyboardShiftState() | vcl::ssLeft, x, y);
  if (CanFocus() && !Focused()) SetFocus();
  // Must run before curSegment_ changes, or the pending digits would go into the clicked segment
  // instead of the one they were typed in.
  ParseText();
  // The first segment that ends right of the click.
  zel::ZWindowDC windowDC(Handle());
  HDC dc = windowDC.get();
  // A window's device context starts with the system font; the edit's own font is needed for the
  // widths to match what is on screen.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
  LRESULT origin = SendMessageA(Handle(), EM_POSFROMCHAR, 0, 0);
  // The first character's position includes the margin and is negative when the text is scrolled,
  // hence the signed cast.
  const int left = origin == -1 ? 0 : short(LOWORD(origin));
  const std::string text = Text();
  const int visible = VisibleSegments();
  // A click to the right of the whole text keeps this choice, the last visible segment.
  int chosen = visible;
  for (int n = 1; n <= visible; ++n) {
    int start = 0, length = 0;
    std::string token;
    if (!SegmentInfo(n, start, length, token) || start < 0) continue;
    SIZE size{};
    const size_t end = std::min(text.size(), size_t(start + length));
    GetTextExtentPoint32A(dc, text.c_str(), int(end), &size);
    // With left at 2 and segments ending at widths 14 and 30, a click at 20 passes the first (16)
    // and takes the second (32). A click on a separator therefore belongs to the segment after it.
    if (left + size.cx > x) {
      chosen = n;
      break;
    }
  }
  // The old font goes back before the device context is released, as GDI requires.
  SelectObject(dc, oldFont);
  windowDC.reset();
  if (chosen >= 1) curSegment_ = chosen;
  SelectSegment();
}

void TkxDBCustomDateTimePicker::WMLButtonDblClk(TMessage& Message) {
  const int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
  if (vcl::TWinControl* form = ParentForm()) form->Perform(vcl::CM_CANCELMODE, 0, 0);
  if (ControlStyle() & vcl::csCaptureMouse) SetCapture(Handle());
  if (ControlStyle() & vcl::csClickEvents) DblClick();
  MouseDown(vcl::mbLeft, vcl::KeyboardShiftState() | vcl::ssLeft | vcl::ssDouble, x, y);
  // Comes last, replacing the single segment that the first click selected.
  SelectAll();
}

void TkxDBCustomDateTimePicker::WMLButtonUp(TMessage& Message) {
  // Ends the capture taken on the press, but only if the picker still holds it, so another
  // window's capture is not disturbed.
  if (GetCapture() == Handle()) ReleaseCapture();
  InheritedWndProc(Message);
}

}  // namespace kx

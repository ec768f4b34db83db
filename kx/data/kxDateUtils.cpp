/*
 * Reads dates and times out of edit text by the user's format settings, and tells which part of
 * such text the caret stands in. Small scanners share a 1-based position and step over blanks
 * before each item; the date and time parsers run them on a copy of the position and hand it back
 * only on success. A date parse also consumes the blanks after it, so a time parse can start right
 * there and "position past the end" means the whole text was used. The caret functions rely on the
 * same positions.
 */
#include "kxDateUtils.h"

#include "SysUtils.h"
#include "kxStrUtils.h"
#include "zelDates.h"

namespace kx {

namespace {

using vcl::FormatSettings;

int Len(const std::string& s) { return static_cast<int>(s.size()); }
// The character at 1-based position p, NUL outside the text.
char At(const std::string& s, int p) { return p >= 1 && p <= Len(s) ? s[static_cast<size_t>(p - 1)] : '\0'; }

void SkipBlanks(const std::string& s, int& pos) {
  while (At(s, pos) == ' ') ++pos;
}

// Reads a number or a three-letter short month name, so "Mar" gives 3. Digits stop once the value
// reaches 1000: "12345" yields 1234 and leaves the 5, while leading zeros do not count towards
// that limit. On failure only blanks have been passed.
bool ScanNumber(const std::string& s, int& pos, int& n) {
  SkipBlanks(s, pos);
  int start = pos;
  unsigned value = 0;
  while (value < 1000 && At(s, pos) >= '0' && At(s, pos) <= '9') {
    value = value * 10 + static_cast<unsigned>(At(s, pos) - '0');
    ++pos;
  }
  if (pos > start) {
    n = static_cast<int>(value);
    return true;
  }
  if (pos + 2 > Len(s)) return false;
  std::string word = vcl::AnsiUpperCase(s.substr(static_cast<size_t>(pos - 1), 3));
  for (int m = 0; m < 12; ++m) {
    const std::string& name = FormatSettings().ShortMonthNames[m];
    // Names of another length are skipped because exactly three characters are compared and
    // consumed.
    if (name.size() == 3 && vcl::AnsiUpperCase(name) == word) {
      n = m + 1;
      pos += 3;
      return true;
    }
  }
  return false;
}

bool ScanChar(const std::string& s, int& pos, char c) {
  SkipBlanks(s, pos);
  if (At(s, pos) != c) return false;
  ++pos;
  return true;
}

bool ScanDesignator(const std::string& s, int& pos, const std::string& designator) {
  SkipBlanks(s, pos);
  // An empty designator would compare equal to an empty piece of text and match anywhere, so it is
  // refused.
  if (designator.empty() || pos > Len(s)) return false;
  if (vcl::AnsiCompareText(s.substr(static_cast<size_t>(pos - 1), designator.size()), designator) != 0) return false;
  pos += Len(designator);
  return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// February has its common-year length; kxTryEncodeDate adds the leap day.
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int CurrentYear() {
  int y, m, d;
  vcl::DecodeDate(vcl::Date(), y, m, d);
  return y;
}

}  // namespace

// The first day, month or year letter decides: 0 is month first, 1 day first, 2 year first.
// "dd/mm/yyyy" gives 1, and a format with none of these letters gives 0.
int kxDateOrderOfFormat(const std::string& Format) {
  for (char c : Format) {
    switch (c) {
      case 'D': case 'd': return 1;
      case 'M': case 'm': return 0;
      case 'Y': case 'y': return 2;
      default: break;
    }
  }
  return 0;
}

bool kxTryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  int days = kMonthDays[Month - 1] + (Month == 2 && IsLeap(Year) ? 1 : 0);
  if (Day > days) return false;
  int y = Year - 1;
  // Counts days with 1 January of year 1 as day 1. For 1 March 2024, the 2023 full years give
  // 738395 + 505 - 20 + 5, then 1 for the day and 31 + 29 for the months: 738946. Subtracting
  // kDateDelta moves that to the TDateTime origin.
  long total = static_cast<long>(y) * 365 + y / 4 - y / 100 + y / 400 + Day;
  for (int m = 1; m < Month; ++m) total += kMonthDays[m - 1] + (m == 2 && IsLeap(Year) ? 1 : 0);
  Date = static_cast<TDateTime>(total - zel::kDateDelta);
  return true;
}

bool kxTryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
  if (Hour < 0 || Min < 0 || Sec < 0 || MSec < 0 || Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000) return false;
  // The result is a fraction of a day, below 1 because hour 24 is refused; 6:00 gives 0.25.
  Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / 86400000.0;
  return true;
}

bool kxScanDate(const std::string& Text, int& Pos, TDateTime& Date, int EpochYear) {
  if (Pos < 1) return false;
  const auto& fs = FormatSettings();
  int order = kxDateOrderOfFormat(fs.ShortDateFormat);
  int p = Pos, n1 = 0, n2 = 0, n3 = 0;
  if (!ScanNumber(Text, p, n1) || !ScanChar(Text, p, fs.DateSeparator) || !ScanNumber(Text, p, n2)) return false;
  int year, month, day;
  // A second separator commits to three parts, so "3/4/" fails instead of being read as a date in
  // the current year.
  if (ScanChar(Text, p, fs.DateSeparator)) {
    if (!ScanNumber(Text, p, n3)) return false;
    switch (order) {
      case 0: month = n1; day = n2; year = n3; break;
      case 1: day = n1; month = n2; year = n3; break;
      default: year = n1; month = n2; day = n3; break;
    }
    // Puts a short year into the hundred years starting at EpochYear. With 1950, 50 stays 1950,
    // while 49 first becomes 1949 and then 2049.
    if (year <= 99) {
      year += (EpochYear / 100) * 100;
      if (year < EpochYear) year += 100;
    }
  } else {
    year = CurrentYear();
    // Without a year, year-first formats read the two numbers as month and day, as month-first
    // ones do.
    if (order == 1) {
      day = n1;
      month = n2;
    } else {
      month = n1;
      day = n2;
    }
  }
  SkipBlanks(Text, p);
  if (!kxTryEncodeDate(year, month, day, Date)) return false;
  Pos = p;
  return true;
}

bool kxScanDate1950(const std::string& Text, int& Pos, TDateTime& Date) { return kxScanDate(Text, Pos, Date, 1950); }

bool kxParseTimeText(const std::string& Text, int& Pos, TDateTime& Time) {
  if (Pos < 1) return false;
  const auto& fs = FormatSettings();
  int p = Pos, h = 0, m = 0, s = 0;
  if (!ScanNumber(Text, p, h) || !ScanChar(Text, p, fs.TimeSeparator) || !ScanNumber(Text, p, m)) return false;
  // As with dates, a separator after the minutes makes the seconds compulsory.
  if (ScanChar(Text, p, fs.TimeSeparator) && !ScanNumber(Text, p, s)) return false;
  int base = -1;
  // The locale's designators are tried first, then the plain English ones, so "AM" and "PM" work
  // under other locales too.
  if (ScanDesignator(Text, p, fs.TimeAMString) || ScanDesignator(Text, p, "AM"))
    base = 0;
  else if (ScanDesignator(Text, p, fs.TimePMString) || ScanDesignator(Text, p, "PM"))
    base = 12;
  if (base >= 0) {
    // A designator implies a 12-hour clock, so hours 0 and 13 are refused. 12 AM becomes 0, 12 PM
    // becomes 12 and 1 PM becomes 13.
    if (h < 1 || h > 12) return false;
    if (h == 12) h = 0;
    h += base;
  }
  SkipBlanks(Text, p);
  if (!kxTryEncodeTime(h, m, s, 0, Time)) return false;
  Pos = p;
  return true;
}

// Only the start of the text must be a date; whatever follows it is ignored. kxIsWholeDateText is
// the strict form.
bool kxIsDateTextEpoch(const std::string& Text, TDateTime& Date, int EpochYear) {
  int pos = 1;
  return kxScanDate(Text, pos, Date, EpochYear);
}

bool kxIsDateText(const std::string& Text, TDateTime& Date) { return kxIsDateTextEpoch(Text, Date, 1950); }

bool kxIsWholeDateText(const std::string& Text) {
  int pos = 1;
  TDateTime d;
  return kxScanDate1950(Text, pos, d) && pos > Len(Text);
}

TDateTime kxTextToDate(const std::string& Text) {
  TDateTime d;
  return kxIsDateText(Text, d) ? d : 0;
}

// Unlike kxTextToDate, this refuses trailing text. A result of 0 can mean either midnight or
// unreadable text.
TDateTime kxTextToTime(const std::string& Text) {
  int pos = 1;
  TDateTime t;
  return kxParseTimeText(Text, pos, t) && pos > Len(Text) ? t : 0;
}

TDateTime kxTextToDateTime(const std::string& Text) {
  int pos = 1;
  TDateTime d, t;
  if (kxScanDate1950(Text, pos, d) && kxParseTimeText(Text, pos, t) && pos > Len(Text)) return d + t;
  return 0;
}

bool kxIsFloatText(const std::string& Text) {
  // Empty text counts as a number, and only the first 63 characters are examined.
  if (Text.empty()) return true;
  double v;
  return vcl::TryStrToFloat(Text.substr(0, 63), v);
}

namespace {

// The time part the caret stands in, the time text starting at Pos. Separators count when
// the caret lies after them; the caret past the digits of the last part, with a designator
// after them (or after the seconds), stands in the AM/PM part.
int TimePartFrom(int CaretPos, const std::string& Text, int Pos) {
  // In "10:30 PM" caret 5, right after the digits, is still in the minutes; caret 6 is past them
  // with a designator following, so it is in the AM/PM part.
  char sep = FormatSettings().TimeSeparator;
  int count = 0;
  int partStart = Pos;  // 1-based start of the part the caret is in
  for (;;) {
    std::string token = kxNextToken(Text, std::string(1, sep), Pos);
    if (token.empty() || Pos == -1 || Pos - 1 > CaretPos) break;
    ++count;
    partStart = Pos;
  }
  // With no separator before the caret the answer is the hour, even if a designator follows.
  if (count == 0) return kxPartHour;
  // End of the digits of the part the caret is in (0-based, exclusive).
  int p = partStart;
  while (At(Text, p) == ' ') ++p;
  while (At(Text, p) >= '0' && At(Text, p) <= '9') ++p;
  int digitsEnd = p - 1;
  bool designatorFollows = false;
  for (int q = p; q <= Len(Text); ++q)
    if (At(Text, q) != ' ') designatorFollows = true;
  if (CaretPos > digitsEnd && (count >= 2 || designatorFollows)) return kxPartAmPm;
  return count == 1 ? kxPartMinute : kxPartSecond;
}

}  // namespace

int kxCheckDateEditText(int CaretPos, const std::string& Text, bool TimeOnly) {
  const auto& fs = FormatSettings();
  int timePos = 1;
  if (!TimeOnly) {
    int pos = 1;
    TDateTime d;
    bool scanned = kxScanDate1950(Text, pos, d);
    // Text that does not scan is treated as date text. The scan ends past the blanks, so a caret
    // just after the last blank belongs to the time: in "3/4/2024 10:30" caret 8 is in the date
    // and caret 9 in the time.
    bool inDate = !scanned || (pos > CaretPos && !(CaretPos + 1 == pos && At(Text, CaretPos) == ' '));
    if (inDate) {
      int order = kxDateOrderOfFormat(fs.ShortDateFormat);
      int p = 1, count = 0;
      for (;;) {
        std::string token = kxNextToken(Text, std::string(1, fs.DateSeparator), p);
        if (token.empty() || p == -1 || p - 1 > CaretPos) break;
        ++count;
      }
      // The separators before the caret, combined with the format's order, name the part: in
      // "2024-03-15", year first, caret 6 has passed one separator and is in the month.
      switch (count) {
        case 0: return order == 0 ? kxPartMonth : order == 1 ? kxPartDay : kxPartYear;
        case 1: return order == 0 ? kxPartDay : kxPartMonth;
        case 2: return order == 2 ? kxPartDay : kxPartYear;
        default: return kxPartDay;
      }
    }
    timePos = pos;
  }
  return TimePartFrom(CaretPos, Text, timePos);
}

int kxTimePartAtCaret(int CaretPos, const std::string& Text) {
  if (CaretPos < 1) return kxPartHour;
  return TimePartFrom(CaretPos, Text, 1);
}

}  // namespace kx

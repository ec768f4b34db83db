/*
 * Turns day-count date values and floating-point numbers into text and back under one shared set
 * of format settings, and supplies the current time and tick count. Text output walks a format
 * string token by token or section by section, while input runs through a small scanner that
 * reports failure with false; the StrTo functions turn that false into EConvertError. Date
 * arithmetic goes through whole days plus milliseconds, so the sign of an early date never leaks
 * into its time of day. FormatSettings() is read at the moment of each call, so a change affects
 * later conversions at once. Clock and tick source can be replaced under one lock.
 */
#include "DateTime.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zelDates.h"
#include "zelScoped.h"

namespace vcl {

using zel::kDateDelta;

namespace {

const char* const kInvalidDateTimeArg = "Argumento de data/hora inv\xE1lido";

constexpr double kMSecsPerDay = 86400000.0;

// Guards both gClock and gTickSource; an empty function in either one means the system call is
// used.
zel::ZLock gClockLock{zel::ZLockLife::Process};
TClock gClock;
TTickSource gTickSource;

// Fills only the four name tables, so every other field keeps what the caller has set. Months run
// from January and days from Sunday, matching the month - 1 and DayOfWeek - 1 indexes used when
// formatting.
void SetNames(TFormatSettings& f, const char* const shortMonths[12], const char* const longMonths[12],
              const char* const shortDays[7], const char* const longDays[7]) {
  for (int i = 0; i < 12; ++i) {
    f.ShortMonthNames[i] = shortMonths[i];
    f.LongMonthNames[i] = longMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    f.ShortDayNames[i] = shortDays[i];
    f.LongDayNames[i] = longDays[i];
  }
}

}  // namespace

// The member defaults of TFormatSettings already hold the Brazilian separators and formats, so
// only the names are filled in here.
TFormatSettings TFormatSettings::Brazilian() {
  TFormatSettings f;
  static const char* const shortMonths[12] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                              "jul", "ago", "set", "out", "nov", "dez"};
  static const char* const longMonths[12] = {"janeiro", "fevereiro", "mar\xE7o", "abril", "maio", "junho",
                                             "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"};
  // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
  // and b is one. The same holds for the a after \xE7 in the long names, while mar\xE7o needs no
  // split since o is not a hex digit.
  static const char* const shortDays[7] = {"dom", "seg", "ter", "qua", "qui", "sex", "s\xE1" "b"};
  static const char* const longDays[7] = {"domingo", "segunda-feira", "ter\xE7" "a-feira", "quarta-feira",
                                          "quinta-feira", "sexta-feira", "s\xE1" "bado"};
  SetNames(f, shortMonths, longMonths, shortDays, longDays);
  return f;
}

// Starts from the Brazilian member defaults and overrides them. CurrencyDecimals,
// TwoDigitYearCenturyWindow and FirstDayOfWeek are not set here and so are the same in both
// conventions.
TFormatSettings TFormatSettings::English() {
  TFormatSettings f;
  f.DecimalSeparator = '.';
  f.ThousandSeparator = ',';
  f.DateSeparator = '/';
  f.TimeSeparator = ':';
  f.ListSeparator = ',';
  f.CurrencyString = "$";
  f.CurrencyFormat = 0;
  f.NegCurrFormat = 0;
  f.ShortDateFormat = "m/d/yyyy";
  f.LongDateFormat = "dddd, mmmm dd, yyyy";
  f.ShortTimeFormat = "h:nn AMPM";
  f.LongTimeFormat = "h:nn:ss AMPM";
  f.TimeAMString = "AM";
  f.TimePMString = "PM";
  static const char* const shortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const longMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  static const char* const shortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const longDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  SetNames(f, shortMonths, longMonths, shortDays, longDays);
  return f;
}

TFormatSettings& FormatSettings() {
  // Allocated on first use and never deleted, so the reference stays valid even while other static
  // objects are being destroyed at exit.
  static TFormatSettings* settings = new TFormatSettings(TFormatSettings::Brazilian());
  return *settings;
}

// The copy into saved_ is made in the initializer list, before the body overwrites the settings.
// Nested scopes must end in reverse order, as locals do, or an outer scope's values would be put
// back too early.
FormatSettingsScope::FormatSettingsScope(const TFormatSettings& settings) : saved_(FormatSettings()) {
  FormatSettings() = settings;
}

FormatSettingsScope::~FormatSettingsScope() { FormatSettings() = saved_; }

// ----- clock -----

void SetClock(TClock clock) {
  zel::ZLockGuard g(gClockLock);
  gClock = std::move(clock);
}

void SetTickCount(TTickSource source) {
  zel::ZLockGuard g(gClockLock);
  gTickSource = std::move(source);
}

uint32_t GetTickCountMs() {
  {
    // The replacement runs while the lock is held, so SetTickCount on another thread cannot swap
    // the function out in the middle of a call.
    zel::ZLockGuard g(gClockLock);
    if (gTickSource) return gTickSource();
  }
  return static_cast<uint32_t>(GetTickCount());
}

TDateTime Now() {
  {
    // The lock covers only the replacement clock; the inner block ends before the system's time is
    // read.
    zel::ZLockGuard g(gClockLock);
    if (gClock) return gClock();
  }
  SYSTEMTIME st;
  GetLocalTime(&st);
  return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

int LocaleFirstDayOfWeek() {
  char digit[4] = {};
  // The returned length counts the terminating null, so more than 1 means at least one character
  // arrived. A failed call returns 0 and falls through to Sunday.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, digit, sizeof digit) > 1 && digit[0] >= '0' &&
      digit[0] <= '6')
    return digit[0] - '0';
  return 6;
}

// ----- encoding -----

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A bad month gives 0 days instead of reading outside the table.
  if (month < 1 || month > 12) return 0;
  return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Checks every part before computing and leaves date untouched when it returns false. Years run
// from 1 to 9999.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  // Turns day into the day of the year by adding the lengths of the months before it.
  for (int m = 1; m < month; ++m) day += DaysInAMonth(year, m);
  int y = year - 1;
  // Counts the days of the completed years with their leap days, then moves the origin. For 30
  // December 1899, y is 1898 and day is 364: 692770 + 474 - 18 + 4 + 364 = 693594, which is
  // kDateDelta, so the result is 0.
  date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + day - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // The 1000.0 makes the sum a double before the division. 06:00 is 21600 seconds, or 21600000 ms,
  // which gives 0.25. 24:00 is refused above, so the result stays below 1.
  time = (((hour * 60 + min) * 60 + sec) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(kInvalidDateTimeArg);
  return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(kInvalidDateTimeArg);
  return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, min, sec, msec);
  // The time of day is stored as a distance from the whole day, away from zero. 29 December 1899
  // 06:00 has d = -1 and t = 0.25 and must become -1.25; adding would give -0.75, which belongs to
  // another day.
  return d < 0 ? d - t : d + t;
}

using zel::SplitDateTime;

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  int64_t days, ms;
  SplitDateTime(date, days, ms);
  int64_t t = days + kDateDelta;  // days since 0001-01-01 (0-based)
  // Days before 1 January 0001 have no calendar date here and come back as 0, 0, 0.
  if (t <= 0) {
    year = month = day = 0;
    return;
  }
  // Lengths in days of 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. A century is one day
  // short of 25 four-year blocks, and 400 years regain one day.
  const int64_t d1 = 365, d4 = d1 * 4 + 1, d100 = d4 * 25 - 1, d400 = d100 * 4 + 1;
  // Makes the count 0-based, so that 1 January 0001 is offset 0 and the divisions below split
  // cleanly into whole periods.
  --t;
  int64_t y = 1;
  while (t >= d400) {
    t -= d400;
    y += 400;
  }
  int64_t i = t / d100, d = t % d100;
  // The last day of a 400-year cycle divides into a fifth century that does not exist. For 31
  // December 400, t is 146096, giving i = 4 and d = 0; stepping back to i = 3 and d = 36524 keeps
  // the day in year 400.
  if (i == 4) {
    --i;
    d += d100;
  }
  y += i * 100;
  i = d / d4;
  d = d % d4;
  y += i * 4;
  i = d / d1;
  d = d % d1;
  // The same correction for 31 December of a leap year: offset 1460 in a four-year block gives i =
  // 4, and becomes year 3 with day offset 365.
  if (i == 4) {
    --i;
    d += d1;
  }
  y += i;
  int m = 1;
  // Ends by December at the latest, because d is smaller than the length of the year.
  while (true) {
    int len = DaysInAMonth(static_cast<int>(y), m);
    if (d < len) break;
    d -= len;
    ++m;
  }
  year = static_cast<int>(y);
  month = m;
  day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
  int64_t days, ms;
  SplitDateTime(time, days, ms);
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

int DayOfWeek(TDateTime date) {
  int64_t days, ms;
  SplitDateTime(date, days, ms);
  // Day 1, 31 December 1899, is a Sunday and gives 0. Day 0 gives -1, since % keeps the sign in
  // C++, and the line below lifts it to 6, so the function returns 7 for Saturday.
  int64_t r = (days - 1) % 7;  // 1899-12-30 was a Saturday
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

TDateTime IncMonth(TDateTime date, int months) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  // Counts months on one line from year 0, so that adding months carries into the year by itself.
  // November 2023 plus 3 is 24276 + 10 + 3 = 24289, which splits into year 2024 and month 2.
  int total = y * 12 + (m - 1) + months;
  y = total / 12;
  m = total % 12 + 1;
  // Shortens the day to the target month: 31 January 2023 plus one month is 28 February. A year
  // outside 1 to 9999 makes EncodeDate throw.
  d = std::min(d, DaysInAMonth(y, m));
  TDateTime nd = EncodeDate(y, m, d);
  return nd + (date - std::trunc(date));
}

int YearOf(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  return y;
}

TDateTime DateOf(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  return ms / kMSecsPerDay;
}

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  TTimeStamp stamp;
  // The day number is counted from 1 January 0001 as day 1, so 30 December 1899 becomes
  // kDateDelta.
  stamp.Date = static_cast<int32_t>(days + kDateDelta);
  stamp.Time = static_cast<int32_t>(ms);
  return stamp;
}

// The product is computed in double because the milliseconds of a present-day date are far beyond
// 32 bits.
double TimeStampToMSecs(const TTimeStamp& stamp) { return stamp.Date * kMSecsPerDay + stamp.Time; }

// ----- text -----

namespace {

std::string Pad2(int v) {
  char b[16];
  snprintf(b, sizeof b, "%02d", v);
  return b;
}

// An s that ends before word does not match. An empty word matches everywhere, so callers must
// rule it out first.
bool StartsNoCase(const std::string& s, size_t pos, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (pos + i >= s.size() || AnsiUpperChar(s[pos + i]) != AnsiUpperChar(word[i])) return false;
  return true;
}

// True when an am/pm marker follows in the format (from pos on).
bool HasAmPm(const std::string& f, size_t pos) {
  for (size_t i = pos; i < f.size(); ++i) {
    if (f[i] == '"' || f[i] == '\'') {
      char q = f[i++];
      while (i < f.size() && f[i] != q) ++i;
      // i stands on the closing quote here and the loop's own increment steps past it, so marker
      // letters inside quoted text are not counted.
      continue;
    }
    if (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm")) return true;
  }
  return false;
}

// Appends dt to out as f describes. The letters c, ddddd, dddddd and t expand the formats from the
// settings by calling this again with depth + 1. From depth 2 on they write nothing, which stops a
// ShortDateFormat that itself contains c from recursing forever.
void AppendFormat(std::string& out, const std::string& f, TDateTime dt, int depth) {
  const TFormatSettings& fs = FormatSettings();
  int year, month, day, hour, min, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  for (size_t i = 0; i < f.size(); ++i) {
    const size_t at = i;
    // The reader leaves i on the token's last character, so the loop's increment moves to the next
    // token. It also hands back minutes already renamed to n, which is why M below can only mean
    // the month.
    const std::string t = ReadDateTimeFormatToken(f, i);
    const size_t n = t.size();
    const char c = t[0];
    if (c == '"' || c == '\'') {
      // Drops the opening quote and, if there is one, the closing quote. The n >= 2 test keeps a
      // lone quote at the end of the format from being taken for its own closing quote.
      out.append(t, 1, n >= 2 && t.back() == c ? n - 2 : n - 1);
      continue;
    }
    switch (AnsiUpperChar(c)) {
      case 'C':
        for (size_t k = 0; k < n && depth < 2; ++k) {
          AppendFormat(out, fs.ShortDateFormat, dt, depth + 1);
          // At exactly midnight the time is left out, so a pure date shows without 00:00:00.
          if (TimeOf(dt) != 0) {
            out += ' ';
            AppendFormat(out, fs.LongTimeFormat, dt, depth + 1);
          }
        }
        break;
      case 'D':
        if (n == 1) out += std::to_string(day);
        else if (n == 2) out += Pad2(day);
        else if (n == 3) out += fs.ShortDayNames[DayOfWeek(dt) - 1];
        else if (n == 4) out += fs.LongDayNames[DayOfWeek(dt) - 1];
        else if (n == 5 && depth < 2) AppendFormat(out, fs.ShortDateFormat, dt, depth + 1);
        else if (depth < 2) AppendFormat(out, fs.LongDateFormat, dt, depth + 1);
        break;
      case 'M':
        if (n == 1) out += std::to_string(month);
        else if (n == 2) out += Pad2(month);
        else if (n == 3) out += fs.ShortMonthNames[month - 1];
        else out += fs.LongMonthNames[month - 1];
        break;
      case 'Y':
        if (n <= 2) {
          out += Pad2(year % 100);
        } else {
          char b[16];
          snprintf(b, sizeof b, "%04d", year);
          out += b;
        }
        break;
      case 'H': {
        int h = hour;
        // Only a marker at or after this hour switches to the 12-hour clock. Hour 0 and hour 12
        // both show as 12, and 13 shows as 1.
        if (HasAmPm(f, at)) {
          h = hour % 12;
          if (h == 0) h = 12;
        }
        out += n == 1 ? std::to_string(h) : Pad2(h);
        break;
      }
      case 'N': case 'S': {
        const int v = AnsiUpperChar(c) == 'N' ? min : sec;
        out += n == 1 ? std::to_string(v) : Pad2(v);
        break;
      }
      case 'Z':
        if (n >= 3) {
          char b[16];
          snprintf(b, sizeof b, "%03d", msec);
          out += b;
        } else {
          out += std::to_string(msec);
        }
        break;
      case 'T':
        if (depth < 2) AppendFormat(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, depth + 1);
        break;
      case 'A':
        if (n == 5 || n == 3) {  // am/pm, a/p
          // Takes the half before or after the slash: for am/pm, n / 2 is 2, so the halves are
          // substr(0, 2) and substr(3). The case of the marker's first letter decides the case of
          // the output.
          std::string half = hour < 12 ? t.substr(0, n / 2) : t.substr(n / 2 + 1);
          half = c == 'A' ? UpperCase(half) : LowerCase(half);
          out += half;
        } else if (n == 4) {  // ampm
          out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
        } else {
          out += t;
        }
        break;
      case '/':
        out += fs.DateSeparator;
        break;
      case ':':
        out += fs.TimeSeparator;
        break;
      default:
        out += t;
        break;
    }
  }
}

}  // namespace

// pos must lie inside format. Each branch advances pos by the token length minus one, which
// callers rely on to step forward with a plain increment.
std::string ReadDateTimeFormatToken(const std::string& format, size_t& pos) {
  const char c = format[pos];
  const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c == '"' || c == '\'') {
    size_t end = format.find(c, pos + 1);
    // An unclosed quote takes the rest of the format as its literal.
    if (end == std::string::npos) end = format.size() - 1;
    std::string token = format.substr(pos, end - pos + 1);
    pos = end;
    return token;
  }
  if (lc == 'a') {
    for (const char* t : {"am/pm", "a/p", "ampm"}) {
      if (StartsNoCase(format, pos, t)) {
        const size_t n = std::strlen(t);
        std::string token = format.substr(pos, n);
        pos += n - 1;
        return token;
      }
    }
    // An a that starts no marker is returned alone, not as a run of letters, and is then written
    // as it stands.
    return std::string(1, c);
  }
  if (!std::isalpha(static_cast<unsigned char>(c))) return std::string(1, c);
  size_t end = pos;
  while (end + 1 < format.size() && std::tolower(static_cast<unsigned char>(format[end + 1])) == lc) ++end;
  std::string token = format.substr(pos, end - pos + 1);
  // Minutes: an m or mm right behind an hour and the time separator (":" or the separator
  // itself); anywhere else m is the month.
  if (lc == 'm' && token.size() <= 2 && pos >= 2 &&
      (format[pos - 1] == ':' || format[pos - 1] == FormatSettings().TimeSeparator) &&
      std::tolower(static_cast<unsigned char>(format[pos - 2])) == 'h')
    token.assign(token.size(), 'n');
  pos = end;
  return token;
}

std::string FormatDateTime(const std::string& format, TDateTime dt) {
  std::string out;
  // An empty format is treated as c: short date, plus long time unless it is midnight.
  AppendFormat(out, format.empty() ? std::string("c") : format, dt, 0);
  return out;
}

std::string DateToStr(TDateTime date) { return FormatDateTime(FormatSettings().ShortDateFormat, date); }
std::string TimeToStr(TDateTime time) { return FormatDateTime(FormatSettings().LongTimeFormat, time); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

namespace {

// A cursor over the text being read. It keeps a reference, so the string must outlive it. Number,
// Char and AtEnd skip spaces first, so blanks may stand between parts; tabs are not skipped.
struct Scanner {
  const std::string& s;
  size_t p = 0;
  void Blanks() {
    while (p < s.size() && s[p] == ' ') ++p;
  }
  // Reads at most 9 digits, so the value fits an int. digits reports how many were read, leading
  // zeros included, which lets callers tell year 24 from 0024 and .5 from .005.
  bool Number(int& value, int& digits) {
    Blanks();
    size_t start = p;
    int64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 9) v = v * 10 + (s[p++] - '0');
    digits = static_cast<int>(p - start);
    value = static_cast<int>(v);
    return digits > 0;
  }
  bool Char(char c) {
    Blanks();
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return p >= s.size();
  }
};

// The order of day, month and year in the short date format: "DMY", "MDY" or "YMD".
std::string DateOrder() {
  std::string order;
  // Notes each letter at its first appearance only, so dd/mm/yyyy becomes DMY. An order other than
  // the three known ones, or an incomplete one, is read as DMY.
  for (char c : FormatSettings().ShortDateFormat) {
    char u = AnsiUpperChar(c);
    if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos) order += u;
  }
  if (order == "MDY" || order == "YMD") return order;
  return "DMY";
}

bool ScanDate(Scanner& sc, TDateTime& date) {
  const char sep = FormatSettings().DateSeparator;
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(sep) || !sc.Number(n2, l2)) return false;
  bool three = false;
  // A second separator commits the text to three parts, so 1/2/ is refused. Without it the year is
  // taken from Now(), which follows a replaced clock.
  if (sc.Char(sep)) {
    if (!sc.Number(n3, l3)) return false;
    three = true;
  }
  std::string order = DateOrder();
  int y, m, d, ylen;
  int currentYear = YearOf(Now());
  if (!three) {
    y = currentYear;
    ylen = 4;
    if (order == "MDY") {
      m = n1;
      d = n2;
    } else if (order == "DMY") {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else if (order == "MDY") {
    m = n1; d = n2; y = n3; ylen = l3;
  } else if (order == "YMD") {
    y = n1; ylen = l1; m = n2; d = n3;
  } else {
    d = n1; m = n2; y = n3; ylen = l3;
  }
  // Places a year of one or two digits in the 100 years starting at currentYear - window. With
  // 2024 and a window of 50, base is 1974: 74 becomes 1974, while 73 becomes 1973, lies below base
  // and moves to 2073. With a window of 0 the year stays in the current century.
  if (ylen <= 2) {
    int window = FormatSettings().TwoDigitYearCenturyWindow;
    int base = currentYear - window;
    y += (base / 100) * 100;
    if (window > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner& sc, TDateTime& time) {
  const char sep = FormatSettings().TimeSeparator;
  int h, mi = 0, s = 0, ms = 0, l;
  if (!sc.Number(h, l)) return false;
  if (sc.Char(sep)) {
    if (!sc.Number(mi, l)) return false;
    if (sc.Char(sep)) {
      if (!sc.Number(s, l)) return false;
      // Accepts a point as well as the configured separator, so 12:30:15.5 can be read under
      // Brazilian settings too.
      if (sc.Char('.') || sc.Char(FormatSettings().DecimalSeparator)) {
        if (!sc.Number(ms, l)) return false;
        // Scales the fraction to milliseconds by its number of digits: 5 becomes 500, 05 becomes
        // 50 and 1234 is cut to 123.
        while (l < 3) {
          ms *= 10;
          ++l;
        }
        while (l > 3) {
          ms /= 10;
          --l;
        }
      }
    }
  }
  sc.Blanks();
  const TFormatSettings& fs = FormatSettings();
  // Consumes word if it comes next. Empty words are skipped because the Brazilian AM and PM texts
  // are empty and would otherwise match any input as AM.
  auto marker = [&](const std::string& word) {
    if (!word.empty() && StartsNoCase(sc.s, sc.p, word.c_str())) {
      sc.p += word.size();
      return true;
    }
    return false;
  };
  int pm = -1;
  if (marker("AM") || marker(fs.TimeAMString)) pm = 0;
  else if (marker("PM") || marker(fs.TimePMString)) pm = 1;
  if (pm >= 0) {
    if (h < 1 || h > 12) return false;
    // Maps 12 to 0 before adding the half day, so 12 AM is 0, 12 PM is 12 and 1 PM is 13.
    h = h % 12 + (pm ? 12 : 0);
  }
  return TryEncodeTime(h, mi, s, ms, time);
}

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& value) {
  Scanner sc{s};
  // Reads into a local so that value keeps its old content when trailing text makes the whole
  // input fail.
  TDateTime d;
  if (!ScanDate(sc, d) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, t) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value) {
  Scanner sc{s};
  TDateTime d, t = 0;
  size_t save = sc.p;
  if (!ScanDate(sc, d)) {
    // The date attempt may have consumed digits, as with the 14 of 14:30, so the scan restarts
    // from the beginning as a time alone.
    sc.p = save;
    if (!ScanTime(sc, t) || !sc.AtEnd()) return false;
    value = t;
    return true;
  }
  if (!sc.AtEnd()) {
    if (!ScanTime(sc, t) || !sc.AtEnd()) return false;
  }
  // Uses the same sign rule as EncodeDateTime, so a parsed date before 30 December 1899 keeps its
  // time of day.
  value = d < 0 ? d - t : d + t;
  return true;
}

TDateTime StrToDate(const std::string& s) {
  TDateTime v;
  if (!TryStrToDate(s, v)) throw EConvertError(Fmt(msg::kInvalidDate, s.c_str()));
  return v;
}

TDateTime StrToTime(const std::string& s) {
  TDateTime v;
  if (!TryStrToTime(s, v)) throw EConvertError(Fmt(msg::kInvalidTime, s.c_str()));
  return v;
}

TDateTime StrToDateTime(const std::string& s) {
  TDateTime v;
  if (!TryStrToDateTime(s, v)) throw EConvertError(Fmt(msg::kInvalidDateTime, s.c_str()));
  return v;
}

// Gives the last write time, converted from UTC to local time. A failed conversion also returns
// -1; as a date that is 29 December 1899, so callers must test for it before using the result.
TDateTime FileDateTime(const std::string& fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &data)) return -1;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) return -1;
  return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// ----- numbers -----

namespace {

// Replaces every point, so it must run on text that has no thousand separators yet.
std::string UseDecimalSeparator(std::string s) {
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

}  // namespace

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  size_t e = s.find('E');
  if (e != std::string::npos) {
    // "1.5E+020" / "1E-05" -> "1.5E20" / "1E-5"
    std::string mant = s.substr(0, e);
    std::string ex = s.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    // Skips the sign and then the leading zeros, but keeps the last digit: -05 gives 5 with neg
    // set, and +20 gives 20.
    size_t k = (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ? 1 : 0;
    while (k + 1 < ex.size() && ex[k] == '0') ++k;
    s = mant + "E" + (neg ? "-" : "") + ex.substr(k);
  }
  return UseDecimalSeparator(s);
}

std::string FloatToStrF2(double value, int digits) {
  char buf[512];
  // With at most 18 decimals even the largest double, 309 digits before the point, fits the
  // buffer.
  snprintf(buf, sizeof buf, "%.*f", digits < 0 ? 0 : (digits > 18 ? 18 : digits), value);
  std::string s = buf;
  // Removes the minus from a value that rounds to zero: -0.001 with 2 digits prints as -0.00 and
  // becomes 0.00.
  if (s == "-0" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)) s.erase(0, 1);
  return UseDecimalSeparator(s);
}

namespace {

std::string GroupThousands(const std::string& digits) {
  std::string r;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    r += digits[i];
    // A separator follows a digit when a multiple of three digits remains: 1234567 breaks with 6
    // and 3 left, giving 1.234.567 under Brazilian settings.
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) r += FormatSettings().ThousandSeparator;
  }
  return r;
}

// Renders one section from the magnitude of value; the sign is left to FormatFloat. Once any text
// follows the number pattern, later pattern characters count as plain suffix text.
std::string FormatSection(const std::string& f, double value) {
  // Split into prefix literal, number pattern, suffix literal (quoted text kept as is).
  std::string prefix, pattern, suffix;
  int state = 0;  // 0 prefix, 1 pattern, 2 suffix
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      std::string lit;
      while (j < f.size() && f[j] != c) lit += f[j++];
      i = j;
      (state == 0 ? prefix : suffix) += lit;
      if (state == 1) state = 2;
      continue;
    }
    bool patternChar = c == '0' || c == '#' || c == '.' || c == ',' ||
                       ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-'));
    if (state < 2 && patternChar) {
      state = 1;
      if (c == 'E' || c == 'e') {
        pattern += c;
        pattern += f[++i];
        while (i + 1 < f.size() && f[i + 1] == '0') pattern += f[++i];
        continue;
      }
      pattern += c;
    } else if (state == 0) {
      prefix += c;
    } else {
      state = 2;
      suffix += c;
    }
  }
  // A section without digit positions prints only its text, whatever the value is.
  if (pattern.empty()) return prefix + suffix;
  size_t ePos = pattern.find_first_of("Ee");
  std::string numPart = pattern.substr(0, ePos);
  size_t dot = numPart.find('.');
  std::string intPat = numPart.substr(0, dot);
  std::string fracPat = dot == std::string::npos ? std::string() : numPart.substr(dot + 1);
  bool thousands = intPat.find(',') != std::string::npos;
  int minInt = 0, minFrac = 0, maxFrac = 0;
  for (char c : intPat)
    if (c == '0') ++minInt;
  for (char c : fracPat) {
    // The last 0 decides how many decimals are forced, even past a #: 0.0# gives at least 1 and at
    // most 2, while 0.#0 gives exactly 2.
    if (c == '0') minFrac = maxFrac + 1;
    if (c == '0' || c == '#') ++maxFrac;
  }
  double v = std::fabs(value);
  int exponent = 0;
  // Zero is left out because log10 of it is minus infinity; its exponent stays 0.
  if (ePos != std::string::npos && v != 0) {
    int intDigits = std::max(1, static_cast<int>(std::count(intPat.begin(), intPat.end(), '0') +
                                                 std::count(intPat.begin(), intPat.end(), '#')));
    // Leaves as many digits before the point as the pattern has integer positions. For 12345 with
    // 0.00E+00, log10 is about 4.09, so exponent is 4 and v becomes 1.2345.
    exponent = static_cast<int>(std::floor(std::log10(v))) - (intDigits - 1);
    v /= std::pow(10.0, exponent);
    // rounding may carry into a new digit
    char probe[64];
    snprintf(probe, sizeof probe, "%.*f", maxFrac, v);
    // With two decimals 9.999 prints as 10.00, one digit too many, so v becomes 0.9999 and
    // exponent 1, and the result is 1.00E+01.
    if (std::strtod(probe, nullptr) >= std::pow(10.0, intDigits)) {
      v /= 10;
      ++exponent;
    }
  }
  char buf[512];
  snprintf(buf, sizeof buf, "%.*f", maxFrac, v);
  std::string num = buf;
  std::string ip = num.substr(0, num.find('.'));
  std::string fp = num.find('.') == std::string::npos ? std::string() : num.substr(num.find('.') + 1);
  while (static_cast<int>(fp.size()) > minFrac && !fp.empty() && fp.back() == '0') fp.pop_back();
  // Without a 0 in the integer pattern the leading zero is dropped, so 0.5 with #.## starts at the
  // separator. If nothing at all remains, a single 0 is written further down.
  if (ip == "0" && minInt == 0) ip.clear();
  while (static_cast<int>(ip.size()) < minInt) ip = "0" + ip;
  // Grouping comes after the zero padding so that padded zeros are grouped too: 42 with 0,000 is
  // 0042 and then 0.042 under Brazilian settings.
  if (thousands) ip = GroupThousands(ip);
  std::string r = ip;
  if (!fp.empty()) r += FormatSettings().DecimalSeparator + fp;
  if (r.empty()) r = "0";
  if (ePos != std::string::npos) {
    std::string ePat = pattern.substr(ePos);
    // Subtracts the letter and the sign, so E+00 asks for at least two exponent digits. A plus in
    // the pattern writes the sign for both directions, a minus only for negative exponents.
    int minExp = static_cast<int>(ePat.size()) - 2;
    std::string ed = std::to_string(std::abs(exponent));
    while (static_cast<int>(ed.size()) < minExp) ed = "0" + ed;
    r += ePat[0];
    if (exponent < 0) r += '-';
    else if (ePat[1] == '+') r += '+';
    r += ed;
  }
  return prefix + r + suffix;
}

}  // namespace

// Sections are split at semicolons outside quotes and serve positive, negative and zero values in
// that order. A missing or empty section falls back to the first one.
std::string FormatFloat(const std::string& format, double value) {
  if (format.empty()) return FloatToStr(value);
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    // Quotes stay in the section text because FormatSection needs them to recognise literals.
    sections.back() += c;
  }
  if (value == 0 && sections.size() >= 3 && !sections[2].empty()) return FormatSection(sections[2], 0);
  // The negative section supplies its own sign, so 0.00;(0.00) shows -5 in parentheses without a
  // minus.
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) return FormatSection(sections[1], value);
  std::string r = FormatSection(sections[0], value);
  if (value < 0) {
    // no minus for a value that rounds to zero
    bool nonZero = r.find_first_of("123456789") != std::string::npos;
    if (nonZero) r = "-" + r;
  }
  return r;
}

// Copies the accepted characters into c with a point as decimal mark, the form strtod expects, and
// refuses anything left over. Under Brazilian settings 1.234 fails, since thousand separators are
// not read. Use value only when the result is true.
bool TryStrToFloat(const std::string& text, double& value) {
  std::string s = Trim(text);
  const char dec = FormatSettings().DecimalSeparator;
  std::string c;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) c += s[i++];
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    c += s[i++];
    ++digits;
  }
  if (i < s.size() && s[i] == dec) {
    c += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      c += s[i++];
      ++digits;
    }
  }
  // One digit on either side of the separator is enough, so both ,5 and 5, are accepted under
  // Brazilian settings, but a separator alone is not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) c += s[i++];
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      c += s[i++];
      ++ed;
    }
    if (ed == 0) return false;
  }
  if (i != s.size()) return false;
  value = std::strtod(c.c_str(), nullptr);
  // A number too large for a double, such as 1E999, becomes infinity in strtod and is refused
  // here.
  return std::isfinite(value);
}

double StrToFloat(const std::string& s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError(Fmt(msg::kInvalidFloat, s.c_str()));
  return v;
}

bool TryStrToBool(const std::string& s, bool& value) {
  std::string t = Trim(s);
  if (SameText(t, "True")) {
    value = true;
    return true;
  }
  if (SameText(t, "False")) {
    value = false;
    return true;
  }
  double d;
  // Text other than the two words is read as a number under the current decimal separator, and any
  // nonzero number counts as true.
  if (TryStrToFloat(t, d)) {
    value = d != 0;
    return true;
  }
  return false;
}

}  // namespace vcl

// Values, date-time texts and the CP-1252 / UTF-8 conversion at SQLite's boundary.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bdeEngine.h"
#include "zelDates.h"

namespace bde {

namespace {

// CP-1252 0x80..0x9F; 0 marks the five unassigned bytes (kept as their Latin-1 code points).
const unsigned short kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Appends one code point in the shortest UTF-8 form, one to four bytes, the first byte's high bits
// giving the length. 0x20AC falls in the three-byte branch and becomes E2 82 AC.
void PutUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reverse of the kHigh lookup in AnsiToUtf8. ASCII and 0xA0..0xFF map to themselves; anything else
// is searched for in the table, and a character that CP-1252 lacks becomes '?'.
char AnsiOf(unsigned cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int k = 0; k < 32; ++k) {
    // A zero slot stands for its own byte value, so code point 0x81 finds slot 1 and returns as
    // byte 0x81. Without this the unassigned bytes would not survive a round trip.
    unsigned h = kHigh[k] ? kHigh[k] : 0x80u + k;
    if (h == cp) return static_cast<char>(0x80 + k);
  }
  return '?';
}

// The length test comes first, so a true result also tells the caller that all n positions exist
// and may be indexed.
bool IsDigits(const std::string& s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t k = at; k < at + n; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

int Num(const std::string& s, size_t at, size_t n) { return std::atoi(s.substr(at, n).c_str()); }

// The days of 400-year eras are counted from 1 March of year 0, which puts the leap day
// last; 1 January 0001 is day 306 of that count, the engine's day 1.
constexpr int64_t kEraDayOfEngineDay0 = 305;

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as the end of the previous year, so that the leap day closes the
  // year.
  y -= m <= 2;
  // Rounds toward minus infinity; plain division would put year -1 in era 0 and make yoe negative.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months from March follow a 153-day pattern every five months: 1 March gives 0, 1 April gives
  // (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - kEraDayOfEngineDay0 - zel::kDateDelta;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += zel::kDateDelta + kEraDayOfEngineDay0;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days already passed before dividing by 365. Day 1460 is the leap day ending
  // the fourth year: (1460 - 1) / 365 = 3, where a plain division would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based year of DaysFromCivil: January and February belong to the next civil
  // year.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

std::string AnsiToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (unsigned char c : s) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0xA0) PutUtf8(out, kHigh[c - 0x80] ? kHigh[c - 0x80] : c);
    else PutUtf8(out, c);
  }
  return out;
}

std::string Utf8ToAnsi(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t k = 0; k < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    unsigned cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else { out += '?'; ++k; continue; }
    // A sequence cut off by the end of the text yields a single '?' and ends the conversion,
    // before the loop below could read past the end.
    if (k + n > s.size()) { out += '?'; break; }
    bool ok = true;
    for (size_t j = 1; j < n; ++j) {
      unsigned char t = static_cast<unsigned char>(s[k + j]);
      if ((t & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (t & 0x3F);
    }
    // Steps over the lead byte only, so the byte that broke the sequence is read again as a start:
    // C3 41 gives "?A".
    if (!ok) { out += '?'; ++k; continue; }
    out += AnsiOf(cp);
    k += n;
  }
  return out;
}

// Accepts yyyy-mm-dd, optionally followed by a space or T and hh:mm, then :ss, then a fraction;
// any other trailing text is refused. On false, value is left untouched.
bool ParseDateTime(const std::string& text, double& value) {
  const std::string& t = text;
  if (!IsDigits(t, 0, 4) || t.size() < 10 || t[4] != '-' || !IsDigits(t, 5, 2) || t[7] != '-' || !IsDigits(t, 8, 2))
    return false;
  int y = Num(t, 0, 4), mo = Num(t, 5, 2), d = Num(t, 8, 2);
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  int h = 0, mi = 0, sec = 0, ms = 0;
  size_t p = 10;
  if (p < t.size()) {
    if ((t[p] != ' ' && t[p] != 'T') || !IsDigits(t, p + 1, 2) || p + 3 >= t.size() || t[p + 3] != ':' ||
        !IsDigits(t, p + 4, 2))
      return false;
    h = Num(t, p + 1, 2);
    mi = Num(t, p + 4, 2);
    p += 6;
    if (p < t.size()) {
      if (t[p] != ':' || !IsDigits(t, p + 1, 2)) return false;
      sec = Num(t, p + 1, 2);
      p += 3;
      if (p < t.size()) {
        if (t[p] != '.') return false;
        size_t q = p + 1;
        std::string frac;
        while (q < t.size() && t[q] >= '0' && t[q] <= '9') frac += t[q++];
        if (frac.empty() || q != t.size()) return false;
        // Pads or cuts to three digits, without rounding: .5 becomes 500 ms and .1239 becomes 123
        // ms.
        frac = (frac + "000").substr(0, 3);
        ms = std::atoi(frac.c_str());
      }
    }
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  double days = static_cast<double>(DaysFromCivil(y, mo, d));
  double frac = (h * 3600000.0 + mi * 60000.0 + sec * 1000.0 + ms) / 86400000.0;
  // The fraction is a time of day that runs away from zero on negative days: 06:00 on day -1 is
  // -1.25, not -0.75. FormatDateTime relies on this when it takes the fraction's absolute value.
  value = days >= 0 ? days + frac : days - frac;
  return true;
}

std::string FormatDateTime(double value) {
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  int64_t day = static_cast<int64_t>(whole);
  if (ms >= 86400000) { ms -= 86400000; day += value >= 0 ? 1 : -1; }
  int y, m, d;
  CivilFromDays(day, y, m, d);
  int s = static_cast<int>(ms / 1000);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, s / 3600, (s / 60) % 60, s % 60);
  std::string out = buf;
  // Milliseconds appear only when nonzero, so whole seconds keep the short form.
  if (ms % 1000) {
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms % 1000));
    out += buf;
  }
  return out;
}

// Cuts by position in FormatDateTime's layout: ten characters of date, a space, then the time. For
// 1.5 a Time column gives 12:00:00, while a Date column keeps the day and shows midnight.
std::string DateTimeText(double value, ColumnType type) {
  const std::string t = FormatDateTime(value);
  if (type == ColumnType::Date) return t.substr(0, 10) + " 00:00:00";
  if (type == ColumnType::Time) return t.substr(11);
  return t;
}

std::string Value::AsString() const {
  char buf[64];
  switch (type) {
    case ValueType::Null: return std::string();
    case ValueType::Integer:
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
      return buf;
    case ValueType::Float:
      // Whole numbers print without a decimal point, 3.0 as "3". The limit keeps %.0f within buf,
      // since a value such as 1e300 would need 301 digits.
      if (f == std::trunc(f) && std::fabs(f) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", f);
      } else {
        std::snprintf(buf, sizeof buf, "%.15g", f);
      }
      return buf;
    default: return s;
  }
}

// Floats lose their fraction toward zero, -2.9 giving -2. Text yields its leading number, "12abc"
// giving 12 and "abc" giving 0; null gives 0.
int64_t Value::AsInt() const {
  switch (type) {
    case ValueType::Integer: return i;
    case ValueType::Float: return static_cast<int64_t>(f);
    case ValueType::Text: return std::strtoll(s.c_str(), nullptr, 10);
    default: return 0;
  }
}

double Value::AsFloat() const {
  switch (type) {
    case ValueType::Integer: return static_cast<double>(i);
    case ValueType::Float: return f;
    case ValueType::Text: return std::strtod(s.c_str(), nullptr);
    default: return 0;
  }
}

// Null equals null here, unlike in SQL, and nothing else.
bool Value::operator==(const Value& o) const {
  if (type == ValueType::Null || o.type == ValueType::Null) return type == o.type;
  bool num = type == ValueType::Integer || type == ValueType::Float;
  bool onum = o.type == ValueType::Integer || o.type == ValueType::Float;
  if (num && onum) {
    // Integers are compared directly because a double cannot tell 9007199254740993 from
    // 9007199254740992.
    if (type == ValueType::Integer && o.type == ValueType::Integer) return i == o.i;
    return AsFloat() == o.AsFloat();
  }
  // A number never equals a text, even when they look alike: 5 differs from "5".
  if (num != onum) return false;
  return s == o.s;
}

}  // namespace bde

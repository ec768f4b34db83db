// Format settings, the clock, date/time values and number texts.
//
// The settings are process settings of the library, set to the Brazilian conventions at
// start and never read from the machine's locale; tests pin them with FormatSettingsScope.
// The clock is replaceable for the same reason.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "SysUtils.h"

namespace vcl {

// Days since 30 December 1899; the time of day is the fraction.
using TDateTime = double;

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ';';
  std::string CurrencyString = "R$";
  int CurrencyFormat = 2;       // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat = 9;        // "-$ 1"
  int CurrencyDecimals = 2;
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "";
  std::string TimePMString = "";
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];  // Sunday first
  std::string LongDayNames[7];
  int TwoDigitYearCenturyWindow = 50;
  // The first day of the week, 0 = Monday ... 6 = Sunday (the system locale's
  // LOCALE_IFIRSTDAYOFWEEK numbering); Sunday in both conventions below.
  int FirstDayOfWeek = 6;

  // Brazilian Portuguese conventions (the library's start values).
  static TFormatSettings Brazilian();
  // English (United States) conventions: "." decimals, m/d/yyyy.
  static TFormatSettings English();
};

// The settings in force (process-wide).
TFormatSettings& FormatSettings();

// Pins the settings for a scope and puts the previous ones back at its end.
class FormatSettingsScope {
 public:
  explicit FormatSettingsScope(const TFormatSettings& settings);
  ~FormatSettingsScope();
  FormatSettingsScope(const FormatSettingsScope&) = delete;
  FormatSettingsScope& operator=(const FormatSettingsScope&) = delete;

 private:
  TFormatSettings saved_;
};

// The clock: Now() asks it; SetClock(nullptr) restores the system's local time.
using TClock = std::function<TDateTime()>;
void SetClock(TClock clock);
TDateTime Now();
// The tick count in milliseconds (wrapping as the system's does): GetTickCountMs() asks the
// replaceable tick source; SetTickCount(nullptr) restores the system's.
using TTickSource = std::function<uint32_t()>;
void SetTickCount(TTickSource source);
uint32_t GetTickCountMs();
TDateTime Date();
TDateTime Time();
// The first day of the week of the user's locale (LOCALE_IFIRSTDAYOFWEEK: 0 = Monday ...
// 6 = Sunday), asked of the system at each call; Sunday when it gives no day. This one is the
// system's, not a format setting: tests that depend on it set the user's locale and put it back.
int LocaleFirstDayOfWeek();

// ----- encoding -----
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Raise EConvertError ("Argumento de data/hora inválido") on bad parts.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);
TDateTime IncMonth(TDateTime date, int months);
int YearOf(TDateTime date);
// The whole-day part: the day the date-time falls on (toward zero, as the library writes days
// before 30 December 1899).
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
// A date-time as a day number counted from 1 January 0001 (day 1) and the milliseconds since
// midnight; a date-time before 30 December 1899 keeps its day and its time of day.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
// The milliseconds of a time stamp: Date days of 86400000 ms, plus Time.
double TimeStampToMSecs(const TTimeStamp& stamp);

// ----- text -----
// Format letters: d dd ddd dddd ddddd dddddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss,
// z zzz, am/pm a/p ampm, c, t tt, "/" and ":" (the separators), quoted literals.
std::string FormatDateTime(const std::string& format, TDateTime dt);
// The token of a format at pos (0-based), the one reading of formats that every renderer
// shares: a run of one letter (an m or mm right behind an hour and the time separator, ":" or
// TimeSeparator itself, comes back as the minutes n or nn; any other m is the month), "a/p",
// "am/pm" or "ampm" at a or A, a quoted literal with its quotes, or one other character.
// pos ends on the token's last character.
std::string ReadDateTimeFormatToken(const std::string& format, size_t& pos);
std::string DateToStr(TDateTime date);
std::string TimeToStr(TDateTime time);
std::string DateTimeToStr(TDateTime dt);
// Read in the order of ShortDateFormat (d/m/y, m/d/y or y/m/d) with DateSeparator; raise
// EConvertError with the library's Portuguese text.
TDateTime StrToDate(const std::string& s);
TDateTime StrToTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s);
bool TryStrToDate(const std::string& s, TDateTime& value);
bool TryStrToTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value);

// File times as local date-times.
TDateTime FileDateTime(const std::string& fileName);  // -1 when the file is missing

// ----- numbers -----
// Up to 15 significant digits, DecimalSeparator, exponent form for very large/small values.
std::string FloatToStr(double value);
// Format strings of the library: "0", "0.00", "#,##0.00", "0.###", "0.00E+00", sections ";".
std::string FormatFloat(const std::string& format, double value);
// Fixed notation with digits decimals (no thousand separators).
std::string FloatToStrF2(double value, int digits);
// Reads blanks, sign, digits, DecimalSeparator, digits, exponent (no thousand separators);
// raises EConvertError ("'x' não é um valor de ponto flutuante válido").
double StrToFloat(const std::string& s);
bool TryStrToFloat(const std::string& s, double& value);
bool TryStrToBool(const std::string& s, bool& value);

}  // namespace vcl

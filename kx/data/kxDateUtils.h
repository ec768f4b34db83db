// Date, time and number texts as the set's edits, picker and grid cells read them: partly
// typed and two-digit-year dates, times with designators, on the class library's format
// settings and clock. Nothing here raises: bad texts give false or 0.
#pragma once
#include <string>

#include "DateTime.h"

namespace kx {

using vcl::TDateTime;

// Date-time part codes of the caret helpers.
enum : int { kxPartDay = 0, kxPartMonth = 1, kxPartYear = 2, kxPartHour = 3, kxPartMinute = 4,
             kxPartSecond = 5, kxPartAmPm = 6 };

bool kxScanDate(const std::string& Text, int& Pos, TDateTime& Date, int EpochYear);
bool kxScanDate1950(const std::string& Text, int& Pos, TDateTime& Date);
bool kxParseTimeText(const std::string& Text, int& Pos, TDateTime& Time);
bool kxIsDateText(const std::string& Text, TDateTime& Date);
bool kxIsDateTextEpoch(const std::string& Text, TDateTime& Date, int EpochYear);
bool kxIsWholeDateText(const std::string& Text);
TDateTime kxTextToDate(const std::string& Text);
TDateTime kxTextToTime(const std::string& Text);
TDateTime kxTextToDateTime(const std::string& Text);
bool kxIsFloatText(const std::string& Text);
// CaretPos is an edit's 0-based caret position; the result is one of the part codes.
int kxCheckDateEditText(int CaretPos, const std::string& Text, bool TimeOnly);
int kxTimePartAtCaret(int CaretPos, const std::string& Text);
// 1 day first, 0 month first (or no letter), 2 year first.
int kxDateOrderOfFormat(const std::string& Format);
bool kxTryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
bool kxTryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);

}  // namespace kx

// Day numbers of dates. The class library's date-time counts days from 30 December 1899
// (day 0, the time of day as the fraction); the database engine's dates number the days of
// the proleptic Gregorian calendar from 1 January 0001 (day 1). An engine day number minus
// kDateDelta is the library's date of that day.
#pragma once

namespace zel {

constexpr int kDateDelta = 693594;  // the engine's day number of 30 December 1899

}  // namespace zel

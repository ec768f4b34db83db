// Day numbers of dates. The class library's date-time counts days from 30 December 1899
// (day 0, the time of day as the fraction); the database engine's dates number the days of
// the proleptic Gregorian calendar from 1 January 0001 (day 1). An engine day number minus
// kDateDelta is the library's date of that day.
#pragma once
#include <cmath>
#include <cstdint>

namespace zel {

constexpr int kDateDelta = 693594;  // the engine's day number of 30 December 1899

// A date-time of the class library as whole days and milliseconds of the day, the time
// rounded to the millisecond. Before 30 December 1899 the library writes the day minus the
// time of day (-1.25 is 29 December 1899 06:00), so the day is the whole part toward zero and
// the time is the fraction without its sign.
inline void SplitDateTime(double dt, int64_t& days, int64_t& ms) {
  constexpr double kMsPerDay = 86400000.0;
  const double whole = std::trunc(dt);
  days = static_cast<int64_t>(whole);
  ms = std::llround(std::fabs(dt - whole) * kMsPerDay);
  if (ms >= static_cast<int64_t>(kMsPerDay)) {
    ms -= static_cast<int64_t>(kMsPerDay);
    days += dt < 0 ? -1 : 1;
  }
}

}  // namespace zel

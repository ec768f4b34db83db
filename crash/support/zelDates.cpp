#include "zelDates.h"

namespace zel {

namespace {

// Days before 1 January of the year, counted from 1 January 0001 (proleptic Gregorian).
constexpr int DaysBeforeYear(int year) {
  const int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

// 30 December 1899 is the 364th day of its year.
static_assert(DaysBeforeYear(1899) + 364 == kDateDelta, "the engine's day number of 30 December 1899");

}  // namespace

}  // namespace zel

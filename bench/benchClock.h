// Timing helpers of the benchmark programs.
#pragma once
#include <windows.h>

#include <algorithm>
#include <functional>

namespace bench {

// Seconds from the performance counter.
inline double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(freq.QuadPart);
}

// Best time of rounds runs.
inline double Best(int rounds, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = Now();
    run();
    best = std::min(best, Now() - t0);
  }
  return best;
}

}  // namespace bench

// Timing helpers of the benchmark programs.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

inline double Time(const std::function<void()>& run) {
  const double t0 = Now();
  run();
  return Now() - t0;
}

// Result of an A/B comparison: the time of each round of each side and the per-round
// ratios A/B (below 1: A is faster).
struct Comparison {
  std::vector<double> a, b, ratio;
  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double MedianA() const { return Median(a); }
  double MedianB() const { return Median(b); }
  double MedianRatio() const { return Median(ratio); }
  double MinRatio() const { return ratio.empty() ? 0 : *std::min_element(ratio.begin(), ratio.end()); }
  double MaxRatio() const { return ratio.empty() ? 0 : *std::max_element(ratio.begin(), ratio.end()); }
};

// Runs both sides once each as a warm-up, then `rounds` (at least 7) rounds that alternate
// A B A B ..., each side timed as a whole run.
inline Comparison Compare(const std::function<void()>& a, const std::function<void()>& b,
                          int rounds = 9) {
  rounds = std::max(rounds, 7);
  a();
  b();
  Comparison c;
  for (int i = 0; i < rounds; ++i) {
    c.a.push_back(Time(a));
    c.b.push_back(Time(b));
    c.ratio.push_back(c.b.back() > 0 ? c.a.back() / c.b.back() : 0);
  }
  return c;
}

// One line per comparison: the label, the median time of each side (scaled by `unit`
// seconds, named by `unitName`), then the median ratio A/B and its range over the rounds.
inline void Print(const char* label, const char* nameA, const char* nameB, const Comparison& c,
                  double unit = 1e-3, const char* unitName = "ms") {
  std::printf("%-28s %s %.3f %s, %s %.3f %s, ratio %s/%s median %.3f (range %.3f-%.3f, %zu rounds)\n",
              label, nameA, c.MedianA() / unit, unitName, nameB, c.MedianB() / unit, unitName,
              nameA, nameB, c.MedianRatio(), c.MinRatio(), c.MaxRatio(), c.ratio.size());
  std::fflush(stdout);
}

}  // namespace bench

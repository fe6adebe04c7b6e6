// Runs of equal values of a key that is monotone along a row of cells:
// the row passes whose per-cell result follows a monotone function of the
// column evaluate it at a few columns and fill the runs between.
#pragma once
#include <cstdint>

// Calls put(x0, x1, k) for every run [x0, x1] of columns of [a, b] over
// which key(x) is k, in order, each column once. key must be monotone
// (never increasing or never decreasing) over [a, b]: two equal values
// then mean the same value at every column between them, so the result
// is the one of evaluating every column, at a handful of evaluations per
// change of value.
template <class Key, class Put>
inline void hr_monotone_runs(int32_t a, int32_t b, Key key, Put put) {
  if (a > b) return;
  int32_t x = a, step = 8;
  auto kx = key(a);
  while (x < b) {
    const int32_t y = b - x > step ? x + step : b;
    const auto ky = key(y);
    if (ky == kx) {
      put(x, y - 1, kx);
      x = y;
      step = step < (1 << 20) ? step * 2 : step;
    } else if (y == x + 1) {
      put(x, x, kx);
      x = y, kx = ky;
    } else {
      step = (y - x) >> 1;
    }
  }
  put(b, b, kx);
}

// Runs of equal values of a key that is monotone along a row of cells:
// the row passes whose per-cell result follows a monotone function of the
// column evaluate it at a few columns and fill the runs between.
#pragma once
#include <cstdint>
#include <cstring>

// The last column e of [x, lim] from which on every cell equals row[x]
// under mask: four cells a compare while they last.
inline int32_t hr_run_end16(const uint16_t *row, int32_t x, int32_t lim, uint16_t mask) {
  const uint16_t c = uint16_t(row[x] & mask);
  const uint64_t m4 = uint64_t(mask) * 0x0001000100010001ull, c4 = uint64_t(c) * 0x0001000100010001ull;
  int32_t e = x;
  while (lim - e >= 4) {
    uint64_t w;
    std::memcpy(&w, row + e + 1, sizeof w);
    if ((w & m4) != c4) break;
    e += 4;
  }
  while (e < lim && (row[e + 1] & mask) == c) e++;
  return e;
}

// The last column e of [x, lim] with row[x..e] all zero, row[x] being
// zero: eight bytes a compare while they last.
inline int32_t hr_zero_end8(const uint8_t *row, int32_t x, int32_t lim) {
  int32_t e = x;
  while (lim - e >= 8) {
    uint64_t w;
    std::memcpy(&w, row + e + 1, sizeof w);
    if (w != 0) break;
    e += 8;
  }
  while (e < lim && row[e + 1] == 0) e++;
  return e;
}

// Whether none of the eight bytes at p is zero.
inline bool hr_none_zero8(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) == 0;
}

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

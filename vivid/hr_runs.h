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
// change of value. The keys of the row passes follow a linear height, so
// a run is about as long as the one before: its end is looked for there
// first, at two evaluations when the guess holds, and by doubling steps
// and halving otherwise.
template <class Key, class Put>
inline void hr_monotone_runs(int32_t a, int32_t b, Key key, Put put) {
  if (a > b) return;
  int32_t x = a, guess = 0;
  auto kx = key(a);
  while (x < b) {
    // lo: the last column known to carry kx; hi: the first known not to
    // (b + 1 while none is), with its key.
    int32_t lo = x, hi = b + 1, step = guess == 1 ? 1 : 8;
    auto kh = kx;
    if (guess > 1 && guess <= b - x) {
      const int32_t p = x + guess - 1;
      const auto kp = key(p);
      if (kp == kx) {
        lo = p;
        step = 1;
      } else {
        hi = p, kh = kp;
        if (p - 1 > x) {
          const auto kq = key(p - 1);
          if (kq == kx) lo = p - 1;
          else hi = p - 1, kh = kq;
        }
      }
    }
    while (hi > b && lo < b) {
      const int32_t y = b - lo > step ? lo + step : b;
      const auto ky = key(y);
      if (ky == kx) {
        lo = y;
        step = step < (1 << 20) ? step * 2 : step;
      } else {
        hi = y, kh = ky;
      }
    }
    while (hi - lo > 1) {
      const int32_t m = lo + ((hi - lo) >> 1);
      const auto km = key(m);
      if (km == kx) lo = m;
      else hi = m, kh = km;
    }
    put(x, lo, kx);
    if (hi > b) return;
    guess = hi - x;
    x = hi, kx = kh;
  }
  put(b, b, kx);
}

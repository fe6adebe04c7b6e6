// The band gradient's code of a backdrop cell, worked out from the rule:
// d the cell's height in classic rows, t and w its band's start and width,
// i the band's index (0 the nearest the horizon, 15 the last).
#pragma once
#include <cstdint>

inline uint16_t band_rule_code(double d, double t, double w, int i) {
  const double f = (d - t) / w;
  if (f < 0) return i > 0 ? 1 : 0;
  double u = (f < 1 ? f : 1) - 0.5;
  if (i == 15 && u > 0) u = 0;
  if (i == 0 && u < 0) return 0;
  const double v = u * 64;
  const int64_t m = v < 0 ? -int64_t(0.5 - v) : int64_t(v + 0.5);
  return m == 0 ? 0 : uint16_t(m < -31 ? 1 : m > 31 ? 63 : m + 32);
}

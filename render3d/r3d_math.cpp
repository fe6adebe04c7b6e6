// Renderer table lookups and matrix routines on the running program's
// DGROUP.
#include "render3d/r3d_math.h"

#include "platform/mem.h"
#include "render3d/sorty_dg.h"

namespace {

uint16_t tab_word(uint16_t off) { return mem_u16(r3d_tab_seg(), off); }

// Element [r][c] of the matrix at m, or word i of a vector.
uint16_t el(uint16_t m, int r, int c) { return uint16_t(m + 2 * (3 * r + c)); }
int16_t rd(uint16_t off) { return dg_s16(off); }
uint16_t word_at(uint16_t base, int i) { return uint16_t(base + 2 * i); }

// The index into the quarter wave: q from bits 3..13 of the angle,
// mirrored as the caller says.
uint16_t quarter_q(uint16_t a) { return (a >> 3) & 0x7FF; }

// 32-bit product shifted right by 15, as the original's (x x y) >> 15.
int32_t p15(int16_t x, int16_t y) { return (int32_t(x) * y) >> 15; }

}  // namespace

uint16_t r3d_tab_seg() { return uint16_t(cur_dgroup - R3D_TAB_PARAS_BELOW_DGROUP); }

uint16_t math_sin(uint16_t a) {
  // The second and fourth quarters mirror the index: 4000h reads the
  // table's last entry (its peak), not entry 0.
  uint16_t q = quarter_q(a);
  uint16_t idx = (a & 0x4000) ? uint16_t(0x7FF - q) : q;
  uint16_t v = tab_word(uint16_t(R3D_TAB_SINE + 2 * idx));
  return (a & 0x8000) ? uint16_t(-v) : v;
}

uint16_t math_cos(uint16_t a) {
  uint16_t q = quarter_q(a);
  uint16_t idx = (a & 0x4000) ? q : uint16_t(0x7FF - q);
  uint16_t v = tab_word(uint16_t(R3D_TAB_SINE + 2 * idx));
  return (uint16_t(a + 0x4000) & 0x8000) ? uint16_t(-v) : v;
}

uint16_t math_atan2(int16_t a, int16_t b) {
  uint32_t ma = uint16_t(a < 0 ? -a : a), mb = uint16_t(b < 0 ? -b : b);
  int k = 2 * (b < 0) + (a < 0);
  uint16_t oct_word;
  uint32_t idx;
  if (mb >= ma) {
    oct_word = dg_u16(uint16_t(SORTY_ATAN_OCTANTS + 4 * k));
    // A = B, zero included, takes the last entry: no division by zero.
    idx = mb == ma ? 4095 : ((ma << 16) / mb) >> 4;
  } else {
    oct_word = dg_u16(uint16_t(SORTY_ATAN_OCTANTS + 4 * k + 2));
    idx = ((mb << 16) / ma) >> 4;
  }
  uint16_t t = tab_word(uint16_t(R3D_TAB_ATAN + 2 * idx));
  uint16_t base = oct_word & 0xFF00;
  return (oct_word & 0x80) ? uint16_t(base - t) : uint16_t(base + t);
}

uint16_t math_asin(int16_t v) {
  uint16_t mag = uint16_t(v < 0 ? -int32_t(v) : v);
  uint16_t idx = (mag >> 5) & 0x3FF;
  uint16_t r = tab_word(uint16_t(R3D_TAB_ASIN + 2 * idx));
  return v < 0 ? uint16_t(-r) : r;
}

uint16_t math_hypot2(int16_t a, int16_t b) {
  uint32_t ma = uint16_t(a < 0 ? -a : a), mb = uint16_t(b < 0 ? -b : b);
  if (ma == mb) return uint16_t(ma + ((tab_word(R3D_TAB_LEN_EQUAL) * ma) >> 16));
  uint32_t mx = ma > mb ? ma : mb, mn = ma > mb ? mb : ma;
  uint32_t idx = ((mn << 16) / mx) >> 8;
  return uint16_t(mx + ((tab_word(uint16_t(R3D_TAB_LEN + 2 * idx)) * mx) >> 16));
}

void mat_vec16(uint16_t v, uint16_t m) {
  int32_t x = rd(word_at(v, 0)), y = rd(word_at(v, 1)), z = rd(word_at(v, 2));
  int16_t out[3];
  for (int i = 0; i < 3; ++i) {
    // Each product is shifted on its own before the sum is doubled.
    int32_t s = ((rd(el(m, 0, i)) * x) >> 16) + ((rd(el(m, 1, i)) * y) >> 16) + ((rd(el(m, 2, i)) * z) >> 16);
    out[i] = int16_t(2 * s);
  }
  for (int i = 0; i < 3; ++i) dg_w16(word_at(v, i), uint16_t(out[i]));
}

void mat_row_mul(uint16_t v, uint16_t m, uint16_t out) {
  for (int i = 0; i < 3; ++i) {
    // The row is read again for every output: an output over the row
    // feeds the later columns, as in the original.
    uint32_t s = uint32_t(int32_t(rd(el(m, 0, i))) * rd(word_at(v, 0))) +
                 uint32_t(int32_t(rd(el(m, 1, i))) * rd(word_at(v, 1))) +
                 uint32_t(int32_t(rd(el(m, 2, i))) * rd(word_at(v, 2)));
    dg_w16(SORTY_ROW_SCRATCH, uint16_t(s << 1));
    dg_w16(word_at(out, i), uint16_t(int32_t(s) >> 15));
  }
}

void mat_mul_1433_0286(uint16_t a, uint16_t m, uint16_t c) {
  for (int r = 0; r < 3; ++r) mat_row_mul(uint16_t(a + 6 * r), m, uint16_t(c + 6 * r));
}

void mat_transpose(uint16_t src, uint16_t dst) {
  static const int order[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
  for (int i = 0; i < 9; ++i) dg_w16(word_at(dst, order[i]), dg_u16(word_at(src, i)));
}

void mat_copy(uint16_t src, uint16_t dst) {
  for (int i = 0; i < 9; ++i) dg_w16(word_at(dst, i), dg_u16(word_at(src, i)));
}

void vec_mat32(uint16_t v, uint16_t m, uint16_t out) {
  for (int i = 0; i < 3; ++i) {
    uint32_t s = uint32_t(int32_t(rd(el(m, 0, i))) * rd(word_at(v, 0))) +
                 uint32_t(int32_t(rd(el(m, 1, i))) * rd(word_at(v, 1))) +
                 uint32_t(int32_t(rd(el(m, 2, i))) * rd(word_at(v, 2)));
    dg_w32(uint16_t(out + 4 * i), s);
  }
}

void mat_from_euler(uint16_t a1, uint16_t a2, uint16_t a3, uint16_t dst) {
  // A table word of 8000h is taken as -32768 here.
  int16_t s1 = int16_t(math_sin(a1)), c1 = int16_t(math_cos(a1));
  int16_t s2 = int16_t(math_sin(a2)), c2 = int16_t(math_cos(a2));
  int16_t s3 = int16_t(math_sin(a3)), c3 = int16_t(math_cos(a3));
  int16_t v1 = int16_t(p15(s3, s2)), v2 = int16_t(p15(s2, c3));
  const int32_t e[9] = {
      p15(c3, c1) - p15(v1, s1), p15(v2, s1) + p15(s3, c1), -p15(c2, s1),
      -p15(s3, c2),              p15(c2, c3),               s2,
      p15(v1, c1) + p15(c3, s1), p15(s1, s3) - p15(v2, c1), p15(c2, c1),
  };
  for (int i = 0; i < 9; ++i) dg_w16(word_at(dst, i), uint16_t(e[i]));
  const int16_t sc[6] = {s1, c1, s2, c2, s3, c3};
  for (int i = 0; i < 6; ++i) dg_w16(word_at(SORTY_EULER_SINCOS, i), uint16_t(sc[i]));
}

// The flight program's fixed-point library, on the running program's
// DGROUP (the sine table and the words the helpers read).
#include "render3d/fx_math.h"

#include <cstdlib>

#include "platform/comm.h"
#include "platform/input.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "platform/timer.h"
#include "render3d/sorty_dg.h"

namespace {

int16_t sine_entry(uint16_t i) { return dg_s16(uint16_t(SORTY_SINE_TABLE + 2 * i)); }

// p >> 15 rounded by bit 14, p a 32-bit product.
int16_t round15(int32_t p) { return int16_t((p >> 15) + ((p >> 14) & 1)); }

// i is at most FFh, so i + 1 stays inside the 257 entries.
int16_t sine_interp(uint16_t i, uint16_t f) {
  int16_t s0 = sine_entry(i);
  int16_t d = int16_t(sine_entry(uint16_t(i + 1)) - s0);
  int32_t c = int32_t(d) * f;
  return int16_t(s0 + (c >> 8) + ((c >> 7) & 1));
}

int16_t neg16(int16_t v) { return int16_t(-int32_t(v)); }
int16_t abs16(int16_t v) { return v < 0 ? neg16(v) : v; }

}  // namespace

int16_t fx_mul15(int16_t a, int16_t b) { return round15(int32_t(a) * b); }

int16_t fx_sin16(uint16_t a) { return sine_interp(a >> 8, a & 0xFF); }
int16_t fx_sin16_reg(uint16_t a) { return fx_sin16(a); }
int16_t fx_cos16(uint16_t a) { return sine_interp(uint16_t(a + 0x4000) >> 8, a & 0xFF); }

int16_t fx_sin_mul(uint16_t a, int16_t v) { return round15(int32_t(fx_sin16(a)) * v); }
int16_t fx_cos_mul(uint16_t a, int16_t v) { return round15(int32_t(fx_cos16(a)) * v); }

int16_t fx_dist(int16_t dx, int16_t dz) {
  // The 16-bit negation leaves -8000h negative: the sum can then be
  // negative, and is returned as it is.
  int16_t a = abs16(dx), b = abs16(dz);
  int16_t mx = a > b ? a : b, mn = a > b ? b : a;
  int32_t r = int32_t(mx) + (mn >> 1);
  return r > 0x7FFF ? int16_t(0x7FFF) : int16_t(r);
}

uint16_t fx_heading(int16_t dx, int16_t dz) {
  if (dx == 0) return dz > 0 ? 0 : 0x8000;
  if (dz == 0) return dx > 0 ? 0x4000 : 0xC000;
  int32_t ax = std::abs(int32_t(dx)), az = std::abs(int32_t(dz));
  bool flag = az < ax;
  int32_t t = flag ? (az << 14) / ax : (ax << 14) / az;
  int16_t e = abs16(int16_t(0x1333 - t));
  // A parabola through the octant: the arctangent of t / 4000h in angle units.
  uint16_t m = uint16_t(((0x2800 - ((int32_t(e) * 0xB00) >> 14)) * t) >> 14);
  uint16_t r;
  if (dx > 0)
    r = dz > 0 ? (flag ? 0x4000 - m : m) : (flag ? 0x4000 + m : 0x8000 - m);
  else
    r = dz > 0 ? (flag ? m - 0x4000 : -m) : (flag ? 0xC000 - m : 0x8000 + m);
  return r;
}

int16_t fx_isqrt(int16_t x) {
  int16_t v = abs16(x);
  if (v <= 3) return 1;
  int16_t h = int16_t(v >> 2), m = h;
  // Safety: Newton's steps settle within a few rounds for every 16-bit
  // value; the cap only guards the loop.
  for (int round = 0; round < 32; ++round) {
    int16_t l = int16_t(v / h);
    m = int16_t((h + l) >> 1);
    h = m;
    if (std::abs(m - l) <= 1) break;
  }
  return m;
}

int16_t fx_asin(int16_t s) {
  if (s == -0x8000) return int16_t(0xC000);
  int16_t c = abs16(s);
  uint16_t i = uint16_t((c >> 9) + 1);
  while (i > 0 && sine_entry(i) > c) --i;
  int16_t si = sine_entry(i);
  int16_t d = int16_t(sine_entry(uint16_t(i + 1)) - si);
  int32_t num = int32_t(int16_t(c - si)) << 8;
  // Safety: an image whose table repeats a value would divide by zero.
  int32_t frac = d ? num / d : 0;
  int16_t r = int16_t(256 * i + frac);
  return s < 0 ? neg16(r) : r;
}

uint16_t fx_acos(int16_t s) { return uint16_t(0x4000 - fx_asin(s)); }

int16_t fx_ratio_q15(int16_t a, int16_t b) {
  // Safety: the callers never divide by zero; should one, the ratio is 0.
  if (b == 0) return 0;
  uint32_t ua = uint32_t(std::abs(int32_t(a))), ub = uint16_t(abs16(b));
  uint32_t q = ((ua << 16) / ub) >> 1;
  return (a < 0) == (b < 0) ? int16_t(q) : int16_t(-int32_t(q));
}

int16_t fx_clamp(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int16_t fx_clamp_wrap(int16_t v, int16_t lo, int16_t hi) {
  if (v > hi) return hi;
  if (v >= lo) return v;
  return v >= -0x3FFF ? lo : hi;
}

int16_t fx_sext8(uint16_t v) { return int8_t(uint8_t(v)); }

int16_t lib_sign(int16_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int16_t lib_scale_eighths(int16_t t, int16_t v) {
  switch (t) {
    case 0: return int16_t(v >> 1);
    case 1: return int16_t((v >> 1) + (v >> 3));
    case 2: return int16_t((v >> 1) + (v >> 2));
    case 3: return int16_t((v >> 1) + (v >> 2) + (v >> 3));
    default: return v;
  }
}

int16_t pal_fade_step(uint16_t buf, uint16_t target, int16_t n) {
  if (n <= 0) return 0;
  // Safety: a palette has 256 colours; a larger count would only sweep the
  // segment again.
  if (n > 256) n = 256;
  int16_t changed = 0;
  for (int k = 0; k < 3 * n; ++k) {
    uint16_t p = uint16_t(buf + k);
    uint8_t b = dg_u8(p), t = dg_u8(uint16_t(target + k));
    if (b == t) continue;
    dg_w8(p, uint8_t(b < t ? b + 1 : b - 1));
    ++changed;
  }
  return changed;
}

// Safety: texts in the segment are scanned at most once round it, so a
// missing terminator cannot loop.
constexpr uint32_t TEXT_SCAN_MAX = 0x10000;

void set_file_ext(uint16_t name, const char *ext) {
  uint32_t k = 0;
  while (k < TEXT_SCAN_MAX) {
    uint8_t c = dg_u8(uint16_t(name + k));
    if (c == 0 || c == '.') break;
    ++k;
  }
  uint16_t at = uint16_t(name + k);
  for (uint32_t j = 0;; ++j) {
    dg_w8(uint16_t(at + j), uint8_t(ext[j]));
    if (ext[j] == 0) break;
  }
}

void strupr(uint16_t s) {
  for (uint32_t k = 0; k < TEXT_SCAN_MAX; ++k) {
    uint16_t p = uint16_t(s + k);
    uint8_t c = dg_u8(p);
    if (c == 0) break;
    if (c >= 'a' && c <= 'z') dg_w8(p, uint8_t(c - 'a' + 'A'));
  }
}

int16_t input_button(int16_t n) {
  // Safety: only two buttons exist; another n would read past key_button.
  if (n < 0 || n > 1) return 0;
  int16_t joy = 0;
  if ((comm_u8(COMM_INPUT_DEVICES) & 1) && !(joy_port_201() & (1 << (n + 4)))) joy = 1;
  return int16_t(joy + dg_s16(uint16_t(SORTY_KEY_BUTTON + 2 * n)));
}

void rand_seed_timer() {
  uint16_t t = bios_timer();
  dg_w16(SORTY_RAND_SEED, t);
  srand_fn(t);
}

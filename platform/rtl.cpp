// Run-time library routines of the original programs, bit for bit: the
// linear congruential generator, the 32-bit helpers, copies and strings.
#include "platform/rtl.h"
#include "platform/mem.h"
#include "platform/prog.h"

uint32_t free_seed;

namespace {

constexpr uint32_t RAND_MUL = 214013;
constexpr uint32_t RAND_ADD = 2531011;

// The running program keeps its seed dword in its DGROUP; without a
// program, or in one that has no seed, the free seed serves.
uint16_t seed_offset() { return plat_ds()->rand_seed; }

uint32_t seed_get() {
  const uint16_t off = seed_offset();
  return off ? dg_u32(off) : free_seed;
}

void seed_set(uint32_t v) {
  const uint16_t off = seed_offset();
  if (off)
    dg_w32(off, v);
  else
    free_seed = v;
}

uint32_t magnitude(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

}  // namespace

// --- random numbers ---

void srand_fn(uint16_t seed) { seed_set(seed); }

int16_t rand_fn() {
  const uint32_t s = seed_get() * RAND_MUL + RAND_ADD;
  seed_set(s);
  return int16_t((s >> 16) & 0x7FFF);
}

int16_t rand_n(uint16_t n) {
  const uint32_t r = uint32_t(rand_fn());
  return int16_t(uint16_t((uint32_t(n) * r) >> 15));
}

// --- 32-bit arithmetic ---

uint16_t rtl_div32_16(uint32_t num, uint16_t div, uint16_t *rem) {
  // The original's DIV faults when the quotient needs more than 16 bits.
  if (div == 0 || (num >> 16) >= div) rtl_divide_error();
  if (rem) *rem = uint16_t(num % div);
  return uint16_t(num / div);
}

int32_t rtl_aFldiv(int32_t a, int32_t b) {
  if (b == 0) rtl_divide_error();
  uint32_t q = magnitude(a) / magnitude(b);
  if ((a < 0) != (b < 0)) q = 0u - q;
  return int32_t(q);
}

int32_t rtl_aFlmul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

int32_t rtl_aFlshl(int32_t a, int n) {
  const uint8_t c = uint8_t(n);
  return c >= 32 ? 0 : int32_t(uint32_t(a) << c);
}

int32_t rtl_aFlshr(int32_t a, int n) {
  const uint8_t c = uint8_t(n);
  if (c >= 32) return a < 0 ? -1 : 0;
  return a >> c;
}

uint32_t rtl_aFulshr(uint32_t a, int n) {
  const uint8_t c = uint8_t(n);
  return c >= 32 ? 0 : a >> c;
}

// --- integer helpers ---

int16_t abs_fn(int16_t x) { return x < 0 ? int16_t(uint16_t(0u - uint16_t(x))) : x; }

int16_t dist_approx(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const int16_t dx = abs_fn(int16_t(uint16_t(x1 - x2)));
  const int16_t dy = abs_fn(int16_t(uint16_t(y1 - y2)));
  // The larger plus a quarter of the smaller; the compare is signed, the
  // quarter an unsigned shift, as the original's code did.
  if (dx < dy) return int16_t(uint16_t(dy + (uint16_t(dx) >> 2)));
  return int16_t(uint16_t(dx + (uint16_t(dy) >> 2)));
}

// --- far pointers ---

uint8_t far_u8(FarPtr p) { return mem_u8(far_seg(p), far_off(p)); }
uint16_t far_u16(FarPtr p) { return mem_u16(far_seg(p), far_off(p)); }
uint32_t far_u32(FarPtr p) { return mem_u32(far_seg(p), far_off(p)); }
void far_w8(FarPtr p, uint8_t v) { mem_w8(far_seg(p), far_off(p), v); }
void far_w16(FarPtr p, uint16_t v) { mem_w16(far_seg(p), far_off(p), v); }
void far_w32(FarPtr p, uint32_t v) { mem_w32(far_seg(p), far_off(p), v); }
void far_read(FarPtr p, void *dst, uint16_t n) { mem_read(far_seg(p), far_off(p), dst, n); }
void far_write(FarPtr p, const void *src, uint16_t n) { mem_write(far_seg(p), far_off(p), src, n); }

// --- copies and fills ---
// Safety: the routines take segment:offset pairs rather than host pointers
// into mem, so a run wraps within its 64 KB segment as on the original
// machine and can never pass the end of mem.

void rtl_mem_copy(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
  mem_copy_from(sseg, soff, dseg, doff, count);
}

void mem_copy_w(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t words) {
  mem_copy_from(sseg, soff, dseg, doff, size_t(words) * 2);
}

void rtl_mem_fill(uint16_t dseg, uint16_t doff, uint8_t value, uint16_t count) {
  // The original routine never loaded its value argument.
  (void)value;
  mem_set(dseg, doff, 0, count);
}

void mem_fill_w(uint16_t dseg, uint16_t doff, uint16_t value, uint16_t words) {
  for (uint32_t i = 0; i < words; i++) mem_w16(dseg, uint16_t(doff + 2 * i), value);
}

void mem_zero_w(uint16_t dseg, uint16_t doff, uint16_t words) {
  mem_set(dseg, doff, 0, size_t(words) * 2);
}

void movedata(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
  mem_copy_from(sseg, soff, dseg, doff, count);
}

// --- strings ---
// Safety: a text without its NUL (or one copied onto its own tail) would
// make the original loop round its segment for ever; no scan or copy goes
// further than RTL_STR_MAX bytes.

uint16_t strlen_fn(uint16_t seg, uint16_t off) {
  uint16_t n = 0;
  while (n < RTL_STR_MAX && mem_u8(seg, uint16_t(off + n)) != 0) n++;
  return n;
}

namespace {

// Copies up to and including the NUL; the bytes copied.
uint16_t str_copy(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff) {
  uint16_t n = 0;
  while (n < RTL_STR_MAX) {
    const uint8_t c = mem_u8(sseg, uint16_t(soff + n));
    mem_w8(dseg, uint16_t(doff + n), c);
    n++;
    if (c == 0) break;
  }
  return n;
}

}  // namespace

uint16_t strcpy_fn(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff) {
  str_copy(dseg, doff, sseg, soff);
  return doff;
}

uint16_t strcat_fn(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff) {
  str_copy(dseg, uint16_t(doff + strlen_fn(dseg, doff)), sseg, soff);
  return doff;
}

uint16_t str_copy_far(FarPtr dst, FarPtr src) {
  return str_copy(far_seg(dst), far_off(dst), far_seg(src), far_off(src));
}

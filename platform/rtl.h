// Run-time library routines of the original programs: the random
// generator, 32-bit arithmetic helpers, integer helpers, and copies, fills
// and strings on the emulated memory with the original's 16-bit wrap.
#pragma once
#include <cstdint>

// --- random numbers ---
// The seed serving when no program runs or the program keeps none.
extern uint32_t free_seed;
void srand_fn(uint16_t seed);
int16_t rand_fn();          // 0..7FFFh
int16_t rand_n(uint16_t n);  // 0..n - 1 for n up to 8000h

// --- 32-bit arithmetic ---
// The quotient of num / div; R6003 (rtl_divide_error) when div is 0 or the
// quotient does not fit 16 bits. rem may be null.
uint16_t rtl_div32_16(uint32_t num, uint16_t div, uint16_t *rem);
int32_t rtl_aFldiv(int32_t a, int32_t b);  // toward zero; b = 0 is R6003
int32_t rtl_aFlmul(int32_t a, int32_t b);  // low 32 bits of the product
// Shift counts are taken as their low byte, as the original's CL.
int32_t rtl_aFlshl(int32_t a, int n);
int32_t rtl_aFlshr(int32_t a, int n);
uint32_t rtl_aFulshr(uint32_t a, int n);

// --- integer helpers ---
int16_t abs_fn(int16_t x);  // 8000h stays 8000h
int16_t dist_approx(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// --- far pointers ---
// A far pointer as the programs store it: offset word, then segment word,
// read as one dword (segment in the high word).
typedef uint32_t FarPtr;
inline FarPtr far_ptr(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 16) | off; }
inline uint16_t far_seg(FarPtr p) { return uint16_t(p >> 16); }
inline uint16_t far_off(FarPtr p) { return uint16_t(p); }
// The pointer n bytes on: the offset wraps within its segment.
inline FarPtr far_add(FarPtr p, uint16_t n) { return far_ptr(far_seg(p), uint16_t(far_off(p) + n)); }
uint8_t far_u8(FarPtr p);
uint16_t far_u16(FarPtr p);
uint32_t far_u32(FarPtr p);
void far_w8(FarPtr p, uint8_t v);
void far_w16(FarPtr p, uint16_t v);
void far_w32(FarPtr p, uint32_t v);
void far_read(FarPtr p, void *dst, uint16_t n);
void far_write(FarPtr p, const void *src, uint16_t n);

// --- copies and fills (segment and offset; every offset wraps at 64 KB) ---
// The run-time's memory copy; forward byte by byte, so a copy to a slightly
// higher overlapping address repeats the first bytes. Every copy here takes
// its source first, as mem_copy_from does.
void rtl_mem_copy(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count);
void mem_copy_w(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t words);
// The run-time's byte fill writes zeros whatever value it is given (mem_set
// writes the value).
void rtl_mem_fill(uint16_t dseg, uint16_t doff, uint8_t value, uint16_t count);
void mem_fill_w(uint16_t dseg, uint16_t doff, uint16_t value, uint16_t words);
void mem_zero_w(uint16_t dseg, uint16_t doff, uint16_t words);
void movedata(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count);

// --- strings (NUL-terminated texts in mem) ---
// No text is scanned or copied further than this many bytes.
constexpr uint16_t RTL_STR_MAX = 0xFFFF;
uint16_t strcpy_fn(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff);  // doff
uint16_t strcat_fn(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff);  // doff
uint16_t strlen_fn(uint16_t seg, uint16_t off);
// Copies between two far pointers; the bytes copied, the NUL included.
uint16_t str_copy_far(FarPtr dst, FarPtr src);

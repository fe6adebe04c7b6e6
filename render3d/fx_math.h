// The flight program's fixed-point library: Q15 products, interpolated
// table sines from the image's 257-entry sine table, distances, bearings,
// square root, arcsine, ratios, clamps and small helpers, with the
// original's 16-bit truncation and wrap-around.
#pragma once
#include <cstdint>

// Q15 product, rounded by bit 14.
int16_t fx_mul15(int16_t a, int16_t b);
// Sine and cosine of a 16-bit angle (10000h a full turn), interpolated
// between the table's entries.
int16_t fx_sin16(uint16_t a);
int16_t fx_sin16_reg(uint16_t a);
int16_t fx_cos16(uint16_t a);
// v x sin a and v x cos a in Q15.
int16_t fx_sin_mul(uint16_t a, int16_t v);
int16_t fx_cos_mul(uint16_t a, int16_t v);
// Octagonal distance: the longer leg plus half the shorter, at most 7FFFh.
int16_t fx_dist(int16_t dx, int16_t dz);
// Bearing of (dx, dz): 0 along +z, 4000h along +x.
uint16_t fx_heading(int16_t dx, int16_t dz);
int16_t fx_isqrt(int16_t x);
// Angle whose sine is s (Q15), -4000h..4000h; arccosine = 4000h - that.
int16_t fx_asin(int16_t s);
uint16_t fx_acos(int16_t s);
// a / b in Q15, signed.
int16_t fx_ratio_q15(int16_t a, int16_t b);
int16_t fx_clamp(int16_t v, int16_t lo, int16_t hi);
// As fx_clamp, but a value below -3FFFh is an overflowed positive one.
int16_t fx_clamp_wrap(int16_t v, int16_t lo, int16_t hi);
int16_t fx_sext8(uint16_t v);
int16_t lib_sign(int16_t v);
// v x (4 + t) / 8 for t = 0..3 built from shifts; v itself for other t.
int16_t lib_scale_eighths(int16_t t, int16_t v);

// DGROUP helpers.
// One step of a palette fade: each of the 3n bytes at buf moves by one
// toward the byte at target; returns how many changed.
int16_t pal_fade_step(uint16_t buf, uint16_t target, int16_t n);
// Replaces the extension of the name at DGROUP offset name by ext (with
// its dot), or appends it when the name has none.
void set_file_ext(uint16_t name, const char *ext);
// Upper-cases a..z of the zero-terminated text at DGROUP offset s.
void strupr(uint16_t s);

// Fire button n (0 or 1): the joystick's, when one is present, plus the
// key-emulated one.
int16_t input_button(int16_t n);
// Seeds the run-time's random generator from the BIOS clock, keeping the
// seed in the data segment.
void rand_seed_timer();

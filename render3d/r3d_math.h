// The renderer's trigonometry tables (in the flight program's load image,
// 0971h paragraphs below its DGROUP) and its Q15 3x3 matrix and vector
// routines on DGROUP offsets, truncating and wrapping as the original.
#pragma once
#include <cstdint>

// Table segment layout (byte offsets).
constexpr uint16_t R3D_TAB_PARAS_BELOW_DGROUP = 0x0971;
constexpr uint16_t R3D_TAB_SINE = 0x0000;       // u16[2048] quarter wave, scaled to 32768
constexpr uint16_t R3D_TAB_ATAN = 0x1000;       // u16[4096] angle of i/4096
constexpr uint16_t R3D_TAB_LEN = 0x3000;        // u16[256] 65536 (sqrt(1 + r^2) - 1), r = i/256
constexpr uint16_t R3D_TAB_LEN_EQUAL = 0x3200;  // u16, r = 1
constexpr uint16_t R3D_TAB_ASIN = 0x3202;       // u16[1024] angle of the sine i/1024

uint16_t r3d_tab_seg();

// Angles are u16 with 10000h a full turn.
uint16_t math_sin(uint16_t a);
uint16_t math_cos(uint16_t a);
uint16_t math_atan2(int16_t a, int16_t b);
uint16_t math_asin(int16_t v);
uint16_t math_hypot2(int16_t a, int16_t b);

// Matrices are nine s16 words, row-major; vectors three s16 words (or
// three s32 for vec_mat32). All arguments are DGROUP offsets.
void mat_vec16(uint16_t v, uint16_t m);
void mat_row_mul(uint16_t v, uint16_t m, uint16_t out);
void mat_mul_1433_0286(uint16_t a, uint16_t m, uint16_t c);
void mat_transpose(uint16_t src, uint16_t dst);
void mat_copy(uint16_t src, uint16_t dst);
void vec_mat32(uint16_t v, uint16_t m, uint16_t out);
// Orientation matrix Ry(a1) Rx(a2) Rz(a3) (heading, pitch, roll); leaves
// the six sines and cosines in euler_sincos.
void mat_from_euler(uint16_t a1, uint16_t a2, uint16_t a3, uint16_t dst);

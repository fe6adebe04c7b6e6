// Clipping of projected edges against the 3D window (exact intercepts in
// 16 bits, bisection of 32-bit coordinates otherwise) and the assembly of
// a face from its clipped edges, with walls along the side borders.
#pragma once
#include <cstdint>

// Flags word of a clipped edge.
constexpr uint16_t R3D_EDGE_INVISIBLE = 0x8080;
constexpr uint16_t R3D_EDGE_RIGHT_WALL = 0x8585;
constexpr uint16_t R3D_EDGE_LEFT_WALL = 0x8A8A;
constexpr uint16_t R3D_EDGE_NEAR_CUT = 0x4040;

// Outcode of the last failed midpoint of r3d_bisect_in, 0 after a success.
extern uint8_t r3d_bisect_last_bp;

// Outcodes: bit 0 above y0, bit 1 below y1, bit 2 left of x0, bit 3 right of x1.
uint8_t r3d_outcode16(int16_t x, int16_t y);
uint8_t r3d_outcode32(int32_t x, int32_t y);
int r3d_on_border(int32_t x, int32_t y);
void r3d_clip_flags16(uint16_t edge, uint8_t code_a, uint8_t code_b, int16_t ya, int16_t yb);
uint8_t r3d_clip_flags32(uint16_t edge, uint8_t code_a, uint8_t code_b);
// 0 visible, 1 invisible with out code 0Ah (left) or 5 (right).
int r3d_clip_intercept(uint8_t code, int16_t x, int16_t y, int16_t *out_x, int16_t *out_y,
                       uint8_t *out_code);
// p and q are DGROUP offsets of 32-bit points (x, y), updated in place.
int r3d_bisect_in(uint16_t p, uint16_t q, int32_t *out_x, int32_t *out_y);
void r3d_bisect_out(uint16_t p, uint16_t q, int32_t *out_x, int32_t *out_y);
void r3d_clip_edge(uint16_t edge);
void r3d_note_left(int16_t a, int16_t b);
void r3d_note_right(int16_t a, int16_t b);
void r3d_note_zclip_point(uint16_t edge);
void r3d_poly_add_edge(uint16_t edge);
void r3d_wall_left();
void r3d_wall_right();
void r3d_poly_finish(int16_t colour);
void r3d_line_emit(uint16_t edge);

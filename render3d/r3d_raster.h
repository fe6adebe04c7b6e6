// The renderer's own raster layer for 320-byte rows: the row-offset table,
// the per-row span tables filled edge by edge, the face colour with its
// distance shading, the span filler with its colour kinds and the 3D line.
#pragma once
#include <cstdint>

// The Vivid renderer's calls, in one seam owned here and wired by the
// program at start; every entry may be null (nothing is called then).
struct R3dVivHooks {
  const bool *shadow_on;                                   // the canvas records the page
  bool (*hr_active)();                                     // a high-resolution pass runs
  void (*rec_3d)(uint16_t seg, uint16_t off, uint8_t colour);
  void (*rec_span3d)(uint16_t seg, uint16_t off, int32_t count);
  void (*hr_shade_colour)(uint16_t colour);
  void (*hr_line)(uint16_t edge);
  void (*hr_poly_add_edge)(uint16_t edge);
  void (*hr_poly_finish)();
};
extern R3dVivHooks r3d_viv;
bool r3d_viv_shadow();
bool r3d_viv_hr();

// Test page: when set, fills and lines write here instead of the page.
// Safety: the buffer is the full 64 KB, not one 64000-byte picture: pixel
// addresses are 16-bit (row offset + x wraps), so this size holds every
// write the rasteriser can make.
constexpr uint32_t R3D_TEST_PAGE_BYTES = 0x10000;
extern uint8_t *r3d_test_page;

// Colour word kinds (high byte); any other high byte is a dithered pair.
constexpr uint8_t R3D_COLOUR_NONE = 0xFB, R3D_COLOUR_CHECKER = 0xFC, R3D_COLOUR_OR = 0xFD;
constexpr uint8_t R3D_COLOUR_AND = 0xFE, R3D_COLOUR_SOLID = 0xFF;
constexpr int16_t R3D_SPAN_EMPTY_LEFT = 0x7FFF, R3D_SPAN_EMPTY_RIGHT = int16_t(0x8001);
constexpr int16_t R3D_SPAN_TOP_NONE = 0x7FFF;

void gfxlib_mode_init(uint8_t letter);
void gfxlib_rows_mcga();
void r3d_setcolor_M(uint16_t colour);
void gfxlib_dispatch_a(uint16_t colour);
// Writes a clipped edge (EdgeRec at DGROUP offset edge) into the span tables.
void r3d_edge_dda(uint16_t edge);
void r3d_wall_fill(int16_t a, int16_t b, int16_t x);
// Next non-empty span from cursor (twice the row); resets the rows it
// passes. False at the first untouched row.
bool spans_next(uint16_t *cursor, uint16_t *row_off, int16_t *xl, int16_t *xr);
void r3d_fill_M();
void r3d_line_M(uint16_t edge);
void gfxlib_dispatch_b(uint16_t edge);
void gfxlib_dispatch_c();

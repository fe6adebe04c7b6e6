// The flight program's 2D library: lines clipped to a window, polygons
// clipped and scan-converted into the left/right tables of edge2d_span and
// filled by the graphics driver, filled row ranges and the low-detail
// horizon. All state lives in the flight program's data segment.
#pragma once
#include <cstdint>

// Test hook: when set, every driver call of the 2D library and the
// renderer is reported here instead (code, 16-bit values, their count):
// 31 line, 32 colour, 37 table fill, 100 polygon fill.
using R3dTraceFn = void (*)(int code, const uint16_t *vals, int n);
extern R3dTraceFn r3d_trace;

// Written by clip_core when it rejects a line.
struct ClipResult2D {
  int16_t base_x, base_y;
  int16_t move_y;
  int16_t cross_x;      // result 2 only
  uint8_t move_code;
  uint8_t rec_code;
};

// Outcode: bit 0 x > xmax, bit 1 y > ymax, bit 2 y < 0, bit 3 x < 0.
uint8_t clip_outcode(int16_t x, int16_t y);
// Clips line2d with the clip record at rec; mode 0 a line, non-zero a
// polygon edge. 0 visible (ends updated), 1 rejected at once, 2 rejected
// after a crossing.
int clip_core(uint16_t rec, int mode, ClipResult2D *res);
int line_clip_draw();
int line_clip_far();
void tables_clear();
void edge_column(int16_t x, int16_t ya, int16_t yb);
void edge_to_tables();
// n points as (x, y) pairs.
void poly_fill_far(int16_t n, const int16_t *points, uint8_t colour);
void poly_flush_far(int16_t type);
// ctx is the DGROUP offset of a GfxContext.
void fill_rows_far(uint16_t ctx, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void hz_fill_far(uint8_t colour);
void hz_draw();

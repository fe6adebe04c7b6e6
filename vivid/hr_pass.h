// The high-resolution 3D pass: the state every high-resolution writer
// reads (rectangle, N, pen, cut-out), its begin, continue and end around
// the classic viewport, the TV backdrop, the FLIR tint note, single-point
// projection for the overlays and the operation trace.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"
#include "vivid/viv_canvas.h"

struct HrPass {
  uint8_t active;       // a pass runs: the gate of every renderer hook
  uint8_t rect_valid;   // the last rectangle stays usable by the overlays
  int32_t n;
  int32_t frame_x, frame_y;
  int32_t w, h;         // w is the layer row length
  LayerCell *layer;
  uint16_t page;
  int32_t vx0, vy0, vx1, vy1;              // classic viewport
  int32_t clip_x0, clip_y0, clip_x1, clip_y1;
  int32_t cx, cy;                          // projection centre on the canvas
  int32_t e2_x0, e2_y0, e2_x1, e2_y1;      // backdrop window: origin, then limits
  int32_t pen, pen_off;
  uint8_t dither_fine;
  uint8_t wide;
  uint8_t cutout;
  int32_t base_x, base_y;                  // origin of the classic 16-bit range
  int32_t wide_x, wide_y;
  int32_t cut_x0, cut_x1, cut_y0, cut_y1;  // cut_y1 exclusive
  uint8_t *night;
};

struct HrPoint {
  bool valid;
  int32_t x, y;
  int32_t size;
};

extern HrPass viv_hr;
extern HrPoint viv_hr_pt;
extern bool hr_tracing;

// Hooks of the classic code (called while the shadow records).
void viv_r3d_viewport();
void viv_r3d_end();
void viv_tv_backdrop(uint16_t view_ctx);
void viv_pass_continue();
void viv_tint_note(int32_t x, int32_t y, int32_t width, int32_t height);
void hr_project_point(int32_t x, int32_t y, int32_t z, bool valid);
// The FLIR tint rectangle, classic x0, y0, x1, y1 inclusive.
const int32_t *hr_tint_rect();

void hr_sandbox_regions(VivRegAdd add);

// Operation trace: code then count words; a polygon as code 5, its origin,
// colour, vertex count and clamped vertices (x, y pairs).
void hr_trace(int32_t code, int32_t count, const int32_t *words);
void hr_trace_poly(int32_t ox, int32_t oy, uint8_t colour, int32_t k, const int64_t *xy);
void hr_trace_clear();
const int32_t *hr_trace_words(int32_t *count);
// What the high-resolution check reads and resets around a scenario: the
// page of the last pass, whether the trace holds vector operations, the
// union window of the traced passes (x0, y0, x1, y1; empty 0, 0, -1, -1)
// and the FLIR tint rectangle.
uint16_t hr_last_seg();
void hr_last_seg_set(uint16_t seg);
bool hr_trace_has_vec();
void hr_trace_window(int32_t out[4]);
void hr_tint_reset();
// The check's statistics of the pass that ends (vivid/hr_check.cpp).
void hr_pass_stats();

// Classic pixel of a canvas coordinate (floor, also below the frame).
inline int32_t hr_floor_div(int32_t a, int32_t n) {
  int32_t q = a / n;
  return (a % n != 0 && (a < 0) != (n < 0)) ? q - 1 : q;
}

// The renderer's vertices, edges and polygons mirrored at canvas
// precision: projection of the view-space vertices, edge building with the
// near-plane cut, clipping to the pass rectangle, and the polygon assembly
// that feeds the high-resolution span tables.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"

constexpr int32_t HR_SLOTS = 256;
constexpr uint16_t HR_EDGE_INVISIBLE = 0x8080;
constexpr uint16_t HR_EDGE_RIGHT_WALL = 0x8585;
constexpr uint16_t HR_EDGE_LEFT_WALL = 0x8A8A;
constexpr uint16_t HR_EDGE_NEAR_CUT = 0x4040;

struct HrVertex {
  int32_t x, y;   // relative to the projection centre
  bool behind;
};

struct HrEdge {
  int32_t xa, ya, xb, yb;   // absolute canvas pixels; the visible part after clipping
  uint16_t flags;           // the classic flag word conventions
  int32_t wall_a, wall_b;   // end rows before clipping, clamped to the rectangle
  int32_t near_x, near_y;
};

struct HrPolyState {
  int32_t near0[2], near1[2];
  uint16_t near_count;
  uint16_t flags_or;
  uint16_t fill;
  int32_t left_min, left_max, right_min, right_max;
  int32_t dx, dy;
};

extern HrVertex hr_vtx[HR_SLOTS];
extern HrEdge hr_edges[HR_SLOTS];
extern HrEdge hr_closing;
extern HrPolyState hr_poly;
// The fine-terrain offset the terrain pass leaves (all zero: none).
extern int32_t viv_terr_d[3];

// Hooks of the classic renderer; arguments are DGROUP offsets of its slots.
void hr_project(uint16_t src, uint16_t dst);
void hr_make_edge(uint16_t edge, uint16_t a, uint16_t b);
void hr_poly_add_edge(uint16_t edge);
void hr_poly_finish();
void hr_line(uint16_t edge);

void hr_clip_begin();
// End A of an edge record; false for an offset outside the tables.
bool hr_edge_point(uint16_t edge, int32_t *x, int32_t *y);
void hr_clip_edge(HrEdge *e);
// The high-resolution record of a classic edge offset, or null.
HrEdge *hr_edge_at(uint16_t edge);
void hr_clip_regions(VivRegAdd add);

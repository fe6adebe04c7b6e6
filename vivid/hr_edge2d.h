// The sky and ground backdrop redrawn at canvas resolution: the sixteen
// sky and ground bands (or the plain horizon at low detail) from the
// classic horizon parameters, clipped to the pass's 2D window and filled
// through its own row tables, then the band gradient and the night factors.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"

// The classic backdrop's last step (while a pass runs).
void hr_sky_ground();
void hr_edge2d_regions(VivRegAdd add);

// Parts exposed for the tests: the rounded division of the 2D clipper at
// the pass's N, one window edge into the tables with its border columns,
// the table rows, the band line of a boundary offset (classic rows, or
// 1/256 rows when fine) before the wide offset, and the horizon end points.
int64_t hr_e2_rdiv(int64_t a, int64_t b, int64_t bias);
void hr_e2_edge(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
void hr_e2_clear();
bool hr_e2_row(int32_t row, int32_t *l, int32_t *r);
struct HrBandLine {
  int64_t xa, ya, xb, yb;
};
HrBandLine hr_band_line(int32_t r, bool fine, int64_t rf);
// The plain horizon's two ends at the pass's N (window-relative, without
// the wide offset), with half length c.
void hr_horizon_ends(int32_t c, int64_t out[4]);

// Projection, edge building, clipping and polygon assembly at canvas
// precision, slot for slot beside the classic renderer. Where the classic
// 16-bit arithmetic falls back (overflowed projections, bisection of far
// coordinates), the same fallback is taken at N times the range so both
// pictures agree about what is visible.
#include "vivid/hr_clip.h"

#include <climits>
#include <initializer_list>

#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_pass.h"
#include "vivid/hr_raster.h"

// Builds polygons and lines at N times the classic resolution from the same table addresses the
// classic renderer uses. hr_project fills a vertex slot, hr_make_edge joins two slots, cuts the
// edge at the near plane and clips it, and hr_poly_add_edge passes it to the rasteriser while
// hr_poly gathers the rows where the shape leaves the view sideways. hr_poly_finish closes the
// outline, fills it and resets hr_poly. Vertices must therefore be projected before their edges,
// and edges made before they are added or drawn.
HrVertex hr_vtx[HR_SLOTS];
HrEdge hr_edges[HR_SLOTS];
HrEdge hr_closing;
HrPolyState hr_poly;
// Offset added to each vertex after rotation into view space. All zeros means no correction, and
// the near-plane point of the classic renderer is then used as it is.
int32_t viv_terr_d[3] = {0, 0, 0};

namespace {

// The renderer's vertex tables: view-space vertices (three s32) and the
// projected screen points whose slot index names ours.
constexpr uint16_t HR_DG_VIEW_VTX = 0xC688;
// A screen point takes 8 bytes and a view vertex 16: offset 0x18 here is slot 3, whose view vertex
// lies at 0xC688 + 0x30.
constexpr uint16_t HR_DG_SCREEN_PT = 0xD688;

struct Corr {
  int32_t x, y, z;
};

// Rotates the offset by the view matrix. The shift by 8 makes a matrix entry of 256 stand for 1.
Corr terr_corr() {
  const int64_t dx = viv_terr_d[0], dy = viv_terr_d[1], dz = viv_terr_d[2];
  if (dx == 0 && dy == 0 && dz == 0) return {0, 0, 0};
  int64_t m[9];
  for (int i = 0; i < 9; i++) m[i] = dg_s16(uint16_t(SORTY_VIEW_MATRIX + 2 * i));
  return {int32_t((m[0] * dx + m[3] * dy + m[6] * dz) >> 8),
          int32_t((m[1] * dx + m[4] * dy + m[7] * dz) >> 8),
          int32_t((m[2] * dx + m[5] * dy + m[8] * dz) >> 8)};
}

bool fits16(int64_t v) { return v >= -32768 && v <= 32767; }

// The mode is a shift. From 16 up it divides by 2^(m - 16), rounding by the last bit dropped: 7 at
// m = 17 gives 3 + 1 = 4. Below 16 it multiplies by 2^(16 - m). If the classic result would not
// fit 16 bits, its wrapped value is scaled instead: 10000 at m = 14 gives 40000, which wraps to
// -25536, then times n.
int32_t ortho_coord(int32_t v, uint8_t m, int64_t n) {
  const int64_t p = (int64_t(v) * n) >> 16;
  if (m >= 16) {
    const int k = m & 15;
    int64_t r = p >> k;
    if (k > 0) r += (p >> (k - 1)) & 1;
    return int32_t(r);
  }
  const int s = 16 - m;
  const int64_t classic = int64_t(v >> 16) * (int64_t(1) << s);
  if (fits16(classic)) return int32_t(p * (int64_t(1) << s));
  return int32_t(int64_t(int16_t(uint16_t(classic))) * n);
}

// For v = 131072, t = 128 and n = 2 this gives 1024, twice the classic 512. When the classic
// quotient would overflow 16 bits, the division is done 256 times coarser and scaled back up.
int32_t near_coord(int32_t v, int32_t t, int64_t n) {
  if (!fits16((v >> 1) / t)) return int32_t((((int64_t(v) * n) >> 9) / t) * 256);
  return int32_t(((int64_t(v) * n) >> 1) / t);
}

// Bits: 1 above, 2 below, 4 left, 8 right. A point on the border counts as inside and gives 0.
uint8_t outcode(int64_t x, int64_t y) {
  const HrPass &p = viv_hr;
  uint8_t c = 0;
  if (y < p.clip_y0) c |= 1;
  if (y > p.clip_y1) c |= 2;
  if (x < p.clip_x0) c |= 4;
  if (x > p.clip_x1) c |= 8;
  return c;
}

int32_t clamp_row(int32_t y) {
  return y < viv_hr.clip_y0 ? viv_hr.clip_y0 : y > viv_hr.clip_y1 ? viv_hr.clip_y1 : y;
}

// One outside end moved onto the border it crosses; false when the edge
// misses the rectangle (flags then set).
bool intercept(HrEdge *e, uint8_t code, int64_t *x, int64_t *y, int64_t dx, int64_t dy) {
  // The side border is tried first. If the edge meets it above or below the view, the nearer top
  // or bottom row is used and the column solved for. With the left border at 0, a point (-10, 20)
  // and slope 20/40 move to (0, 25).
  const HrPass &p = viv_hr;
  const int64_t x0 = *x, y0 = *y;
  int64_t row;
  if (code & 0x0C) {
    const int64_t bx = (code & 4) ? p.clip_x0 : p.clip_x1;
    const int64_t cy = y0 + (dx == 0 ? 0 : (bx - x0) * dy / dx);
    if (cy >= p.clip_y0 && cy <= p.clip_y1) {
      *x = bx, *y = cy;
      return true;
    }
    row = cy < p.clip_y0 ? p.clip_y0 : p.clip_y1;
  } else {
    row = (code & 1) ? p.clip_y0 : p.clip_y1;
  }
  const int64_t cx = x0 + (dy == 0 ? 0 : (row - y0) * dx / dy);
  *x = cx, *y = row;
  // The edge passes beside the view without entering it. It still bounds the polygon, so it is
  // kept as a wall.
  if (cx < p.clip_x0) {
    e->flags = HR_EDGE_LEFT_WALL;
    return false;
  }
  if (cx > p.clip_x1) {
    e->flags = HR_EDGE_RIGHT_WALL;
    return false;
  }
  return true;
}

struct Pt {
  int64_t x, y;
};

// The outward bisection keeps the classic's quirk: a sum whose two 16-bit
// halves are equal is taken unhalved (all ones becomes 0).
int64_t mid_out(int64_t a, int64_t b) {
  // A sum of 0x00050005 has equal halves and comes back whole as 327685, not as 163842. The test
  // applies only to sums that fit 32 bits.
  const int64_t s = a + b;
  if (s >= INT32_MIN && s <= int64_t(UINT32_MAX)) {
    const uint32_t u = uint32_t(s);
    if ((u >> 16) == (u & 0xFFFF)) return u == 0xFFFFFFFFu ? 0 : s;
  }
  return s >> 1;
}

bool on_border(const Pt &m) {
  const HrPass &p = viv_hr;
  return m.x == p.clip_x0 || m.x == p.clip_x1 || m.y == p.clip_y0 || m.y == p.clip_y1;
}

// in must be inside and out outside. Each step moves one of them to the midpoint, so the result
// stays inside even if 32 steps never land on the border.
Pt bisect_out(Pt in, Pt out) {
  for (int i = 0; i < 32; i++) {
    const Pt m = {mid_out(in.x, out.x), mid_out(in.y, out.y)};
    if (outcode(m.x, m.y)) {
      out = m;
    } else if (m.x >= 0 && m.y >= 0 && on_border(m)) {
      return m;
    } else {
      in = m;
    }
  }
  return in;
}

void clip_by_halving(HrEdge *e, uint8_t ca, uint8_t cb) {
  const Pt a = {e->xa, e->ya}, b = {e->xb, e->yb};
  Pt r;
  if (ca == 0) {
    r = bisect_out(a, b);
    e->xb = int32_t(r.x), e->yb = int32_t(r.y);
    return;
  }
  if (cb == 0) {
    r = bisect_out(b, a);
    e->xa = int32_t(r.x), e->ya = int32_t(r.y);
    return;
  }
  // Both ends are outside, so a midpoint inside the view is searched for first and the edge then
  // clipped outward from it both ways. A midpoint that shares a side with both ends means the edge
  // misses the view.
  Pt p = a, q = b;
  uint8_t code = 0;
  for (int i = 0; i < 32; i++) {
    const Pt m = {(p.x + q.x) >> 1, (p.y + q.y) >> 1};
    code = outcode(m.x, m.y);
    if (code == 0) {
      const Pt na = bisect_out(m, a);
      const Pt nb = bisect_out(na, b);
      e->xa = int32_t(na.x), e->ya = int32_t(na.y);
      e->xb = int32_t(nb.x), e->yb = int32_t(nb.y);
      return;
    }
    if (code & cb) {
      if (code & ca) break;
      q = m;
    } else {
      p = m;
    }
  }
  e->flags = (code & 4) ? HR_EDGE_LEFT_WALL : HR_EDGE_RIGHT_WALL;
}

void note_wall(bool left, int32_t a, int32_t b) {
  int32_t &lo = left ? hr_poly.left_min : hr_poly.right_min;
  int32_t &hi = left ? hr_poly.left_max : hr_poly.right_max;
  for (int32_t v : {a, b}) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
}

// In the flags, bits 0 and 1 say that the first end left by the right or left side, bits 2 and 3
// say the same of the second end, 0x40 marks a near-plane cut and 0x80 an edge with nothing to
// draw.
void add_edge(const HrEdge &e) {
  const uint16_t f = e.flags;
  hr_poly.flags_or |= f;
  if (f & 0x40) {
    int32_t *dst = hr_poly.near_count == 0 ? hr_poly.near0 : hr_poly.near1;
    dst[0] = e.near_x, dst[1] = e.near_y;
    hr_poly.near_count = uint16_t(hr_poly.near_count + 1);
  }
  if (f & 0x80) {
    if (f & 3) note_wall((f & 2) != 0, e.wall_a, e.wall_b);
    return;
  }
  hr_poly.fill |= 4;
  hr_edge_dda(&e);
  // The wall runs from the row where the edge was clipped to the row of its original end. An end
  // at row 50 clipped at row 80 adds rows 50 to 80.
  if (f & 3) note_wall((f & 2) != 0, e.ya, e.wall_a);
  if (f & 0xC) note_wall((f & 8) != 0, e.yb, e.wall_b);
}

void poly_reset() {
  hr_poly.near_count = 0;
  hr_poly.flags_or = 0;
  hr_poly.fill = 0;
  // Minimum above maximum marks an empty range, so the first row noted sets both.
  hr_poly.left_min = hr_poly.right_min = INT_MAX;
  hr_poly.left_max = hr_poly.right_max = INT_MIN;
}

// The classic's two extreme values mark an empty range and map to ours. Other rows are scaled: row
// 10 with n = 4 and no frame offset gives 40.
int32_t extent_row(int16_t v) {
  if (v == 0x7FFF) return INT_MAX;
  if (v == int16_t(0x8000)) return INT_MIN;
  return int32_t(v) * viv_hr.n + viv_hr.frame_y;
}

}  // namespace

HrEdge *hr_edge_at(uint16_t edge) {
  if (edge == SORTY_NEAR_EDGE) return &hr_closing;
  // An address below the table wraps to a large unsigned offset, so the single test below refuses
  // both sides.
  const uint16_t d = uint16_t(edge - SORTY_EDGE_REC);
  if (d > 0x17FF) return nullptr;
  return &hr_edges[d / SORTY_EDGE_REC_SIZE];
}

bool hr_edge_point(uint16_t edge, int32_t *x, int32_t *y) {
  const HrEdge *e = hr_edge_at(edge);
  if (!e) return false;
  *x = e->xa, *y = e->ya;
  return true;
}

void hr_project(uint16_t src, uint16_t dst) {
  if (!viv_hr.active) return;
  const uint16_t d = uint16_t(dst - HR_DG_SCREEN_PT);
  if (d > 0x7FF) return;
  HrVertex &v = hr_vtx[d / 8];
  // Cleared first, since the slot may hold an older vertex and the orthographic path returns
  // without setting it.
  v.behind = false;
  const int32_t X = dg_s32(src), Y = dg_s32(uint16_t(src + 4)), Z = dg_s32(uint16_t(src + 8));
  const int64_t n = viv_hr.n;
  const uint8_t m = dg_u8(SORTY_ORTHO_MODE);
  if (m != 0) {
    v.x = ortho_coord(X, m, n);
    v.y = ortho_coord(Y, m, n);
    return;
  }
  const Corr c = terr_corr();
  // Added as unsigned, so a sum past 32 bits wraps instead of being undefined.
  const int32_t xp = int32_t(uint32_t(X) + uint32_t(c.x)), yp = int32_t(uint32_t(Y) + uint32_t(c.y));
  const int32_t zp = int32_t(uint32_t(Z) + uint32_t(c.z));
  // The whole part of a 16.16 depth. Anything nearer than 1 counts as behind, and x and y then
  // keep their old values, which hr_make_edge does not use.
  const int16_t z16 = int16_t(uint32_t(zp) >> 16);
  if (z16 > 255) {
    v.x = int32_t(((int64_t(xp) * n) >> 8) / z16);
    v.y = int32_t(((int64_t(yp) * n) >> 8) / z16);
  } else if (z16 <= 0) {
    v.behind = true;
  } else {
    // The whole depth is 1 to 255 here, so t is at least 128 and cannot divide by zero. The finer
    // divisor keeps precision for near points.
    const int32_t t = zp >> 9;
    v.x = near_coord(xp, t, n);
    v.y = near_coord(yp, t, n);
  }
}

void hr_make_edge(uint16_t edge, uint16_t a, uint16_t b) {
  if (!viv_hr.active || a > 0x7FF || b > 0x7FF) return;
  HrEdge *e = hr_edge_at(edge);
  if (!e) return;
  const HrVertex &va = hr_vtx[a / 8], &vb = hr_vtx[b / 8];
  const HrPass &p = viv_hr;
  if (va.behind && vb.behind) {
    e->flags = HR_EDGE_INVISIBLE;
    return;
  }
  // The coordinates of a vertex that is behind are stale here. They are replaced by the near-plane
  // point before clipping.
  e->xa = va.x + p.cx, e->ya = va.y + p.cy;
  e->xb = vb.x + p.cx, e->yb = vb.y + p.cy;
  if (!va.behind && !vb.behind) return hr_clip_edge(e);
  const int64_t n = p.n;
  int64_t px, py;
  const Corr c = terr_corr();
  if (viv_terr_d[0] == 0 && viv_terr_d[1] == 0 && viv_terr_d[2] == 0) {
    px = dg_s32(SORTY_NEAR_SX), py = dg_s32(SORTY_NEAR_SY);
  } else {
    // The visible vertex first: the near-plane point from its corrected
    // position toward the behind one.
    const uint16_t vis = uint16_t(HR_DG_VIEW_VTX + 16 * ((va.behind ? b : a) / 8));
    const uint16_t hid = uint16_t(HR_DG_VIEW_VTX + 16 * ((va.behind ? a : b) / 8));
    const int64_t x1 = dg_s32(vis), y1 = dg_s32(uint16_t(vis + 4)), z1 = dg_s32(uint16_t(vis + 8));
    const int64_t x2 = dg_s32(hid), y2 = dg_s32(uint16_t(hid + 4)), z2 = dg_s32(uint16_t(hid + 8));
    const int64_t z = z1 + c.z;
    if (z > 0xFFFF && z2 != z1) {
      // Finds the point at depth 0x10000 by proportion: from depth 0x30000 with a fall of 0x40000
      // it lies halfway. The result is halved, and the doubling below undoes that.
      px = (x1 + c.x + (x2 - x1) * (0x10000 - z) / (z2 - z1)) >> 1;
      py = (y1 + c.y + (y2 - y1) * (0x10000 - z) / (z2 - z1)) >> 1;
    } else {
      px = (x1 + c.x) >> 1;
      py = (y1 + c.y) >> 1;
    }
  }
  const int32_t nx = int32_t(((px * n) >> 8) * 2 + p.cx), ny = int32_t(((py * n) >> 8) * 2 + p.cy);
  if (va.behind) e->xa = nx, e->ya = ny;
  else e->xb = nx, e->yb = ny;
  // Kept apart from the end points because clipping may move those, and the closing edge needs the
  // unclipped cut.
  e->near_x = nx, e->near_y = ny;
  hr_clip_edge(e);
  // Added after clipping, because hr_clip_edge overwrites the flags.
  e->flags |= HR_EDGE_NEAR_CUT;
}

void hr_clip_edge(HrEdge *e) {
  const HrPass &p = viv_hr;
  const uint8_t ca = outcode(e->xa, e->ya), cb = outcode(e->xb, e->yb);
  // Taken before clipping, so the walls reach as far as the original ends.
  e->wall_a = clamp_row(e->ya);
  e->wall_b = clamp_row(e->yb);
  if (ca == 0 && cb == 0) {
    e->flags = 0;
    return;
  }
  // An edge wholly above or below the view bounds none of its rows, so it needs no wall. One
  // wholly to the left or right does.
  if (ca & cb & 3) {
    e->flags = HR_EDGE_INVISIBLE;
    return;
  }
  if (ca & cb & 4) {
    e->flags = HR_EDGE_LEFT_WALL;
    return;
  }
  if (ca & cb & 8) {
    e->flags = HR_EDGE_RIGHT_WALL;
    return;
  }
  const uint16_t bits = uint16_t(((ca >> 3) & 1) | (((ca >> 2) & 1) << 1) | (((cb >> 3) & 1) << 2) |
                                 (((cb >> 2) & 1) << 3));
  // The low four bits are what add_edge reads. The multiplication repeats them in the high byte.
  e->flags = uint16_t(bits * 0x101);
  const int64_t lo = -32768LL * p.n, hi = 32767LL * p.n;
  const int64_t dx = int64_t(e->xb) - e->xa, dy = int64_t(e->yb) - e->ya;
  hr_poly.dx = int32_t(dx), hr_poly.dy = int32_t(dy);
  // Exact division is used only while the ends, their offsets from the base and the differences
  // all stay within N times the 16-bit range, up to 131068 for n = 4. Beyond it the edge is
  // halved, as the classic does.
  bool exact = true;
  for (int64_t v : {int64_t(e->xa), int64_t(e->ya), int64_t(e->xb), int64_t(e->yb),
                    int64_t(e->xa) - p.base_x, int64_t(e->ya) - p.base_y, int64_t(e->xb) - p.base_x,
                    int64_t(e->yb) - p.base_y, dx, dy})
    if (v < lo || v > hi) exact = false;
  if (!exact) return clip_by_halving(e, ca, cb);
  int64_t x = e->xa, y = e->ya;
  if (ca) {
    if (!intercept(e, ca, &x, &y, dx, dy)) return;
    e->xa = int32_t(x), e->ya = int32_t(y);
  }
  x = e->xb, y = e->yb;
  if (cb) {
    if (!intercept(e, cb, &x, &y, dx, dy)) return;
    e->xb = int32_t(x), e->yb = int32_t(y);
  }
}

// Takes over the polygon state from the classic renderer's record, so both assemblies start alike.
void hr_clip_begin() {
  hr_poly.near_count = dg_u16(uint16_t(SORTY_POLY_CLIP + PCLIP_NEAR_COUNT));
  hr_poly.flags_or = dg_u16(uint16_t(SORTY_POLY_CLIP + PCLIP_FLAGS));
  hr_poly.fill = dg_u16(uint16_t(SORTY_POLY_CLIP + PCLIP_VISIBLE));
  hr_poly.left_min = extent_row(dg_s16(uint16_t(SORTY_POLY_CLIP + PCLIP_LEFT_TOP)));
  hr_poly.left_max = extent_row(dg_s16(uint16_t(SORTY_POLY_CLIP + PCLIP_LEFT_BOTTOM)));
  hr_poly.right_min = extent_row(dg_s16(uint16_t(SORTY_POLY_CLIP + PCLIP_RIGHT_TOP)));
  hr_poly.right_max = extent_row(dg_s16(uint16_t(SORTY_POLY_CLIP + PCLIP_RIGHT_BOTTOM)));
}

void hr_poly_add_edge(uint16_t edge) {
  // The near edge is skipped because hr_poly_finish builds its own from the two saved cuts.
  if (!viv_hr.active || edge == SORTY_NEAR_EDGE) return;
  const HrEdge *e = hr_edge_at(edge);
  if (e) add_edge(*e);
}

void hr_poly_finish() {
  if (!viv_hr.active) return;
  const HrPass &p = viv_hr;
  // Two edges were cut at the near plane, which leaves a gap in the outline. An edge between the
  // two cuts closes it.
  if (hr_poly.near_count == 2) {
    HrEdge &c = hr_closing;
    c.xa = hr_poly.near0[0], c.ya = hr_poly.near0[1];
    c.xb = hr_poly.near1[0], c.yb = hr_poly.near1[1];
    c.near_x = hr_poly.near0[0], c.near_y = hr_poly.near0[1];
    hr_clip_edge(&c);
    add_edge(c);
  }
  const bool right = (hr_poly.flags_or & 5) != 0, left = (hr_poly.flags_or & 0xA) != 0;
  const uint16_t colour = dg_u16(SORTY_R3D_COLOUR);
  // With no edge inside the view the polygon is still filled if it has walls on both sides, as it
  // then spans the view. The walls stand one column outside the clip rectangle.
  if (hr_poly.fill || (right && left)) {
    if (right) hr_wall_fill(hr_poly.right_max, hr_poly.right_min, p.clip_x1 + 1);
    if (left) hr_wall_fill(hr_poly.left_max, hr_poly.left_min, p.clip_x0 - 1);
    hr_fill(colour);
  }
  poly_reset();
}

void hr_line(uint16_t edge) {
  if (!viv_hr.active) return;
  const HrEdge *e = hr_edge_at(edge);
  if (!e || (e->flags & 0x80)) return;
  hr_draw_line_shaded(e->xa, e->ya, e->xb, e->yb, dg_u16(SORTY_R3D_COLOUR));
}

void hr_clip_regions(VivRegAdd add) {
  add(hr_vtx, sizeof hr_vtx);
  add(hr_edges, sizeof hr_edges);
  add(&hr_closing, sizeof hr_closing);
  add(&hr_poly, sizeof hr_poly);
}

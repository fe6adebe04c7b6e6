// The sky and ground backdrop at canvas resolution. The classic 2D edge
// routines are followed step for step at N times their range: where the
// classic 16-bit arithmetic wraps, the wrapped classic value scaled by N
// is taken instead, so both pictures agree about where the bands lie.
#include "vivid/hr_edge2d.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "render3d/r3d_sky.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_night.h"
#include "vivid/hr_pass.h"
#include "vivid/hr_raster.h"
#include "vivid/hr_shade.h"
#include "vivid/par.h"
#include "vivid/viv_canvas.h"
#include "vivid/vivid.h"

namespace {

constexpr uint16_t SIN_PITCH = SORTY_VIEW_SINCOS + 4, COS_PITCH = SORTY_VIEW_SINCOS + 6;
constexpr uint16_t SIN_ROLL = SORTY_VIEW_SINCOS + 8, COS_ROLL = SORTY_VIEW_SINCOS + 10;
constexpr int64_t BAND_HALF = 22600;

int32_t *tl = nullptr, *tr = nullptr;
int32_t trows = 0;
int32_t dlo = INT_MAX, dhi = 0;
int64_t sg[4] = {0, 0, 0, 0};

struct Span {
  int32_t y, x0, x1;
  uint8_t colour;
};
bool deferring = false;
std::vector<Span> deferred, by_row;
std::vector<uint32_t> row_first, fill_at;

int64_t n_() { return viv_hr.n; }
int64_t xmax() { return viv_hr.e2_x1; }
int64_t ymax() { return viv_hr.e2_y1; }
bool in_range(int64_t v) { return v >= -32768 * n_() && v <= 32767 * n_(); }
// A value beyond the classic 16-bit range wraps as the classic one would,
// scaled by N.
int64_t wrap(int64_t v) { return in_range(v) ? v : n_() * int16_t(v / n_()); }

void cover(int64_t lo, int64_t hi) {
  if (lo < dlo) dlo = int32_t(lo);
  if (hi > dhi) dhi = int32_t(hi);
}
bool row_ok(int64_t r) { return r >= 0 && r < trows; }
void take_left(int64_t r, int64_t x) {
  if (row_ok(r) && x < tl[r]) tl[r] = int32_t(x);
}
void take_right(int64_t r, int64_t x) {
  if (row_ok(r) && x > tr[r]) tr[r] = int32_t(x);
}

// Only the two border columns are ever written this way.
void edge_column(int64_t x, int64_t ya, int64_t yb) {
  const bool left = x == 0;
  if (!left && x != xmax()) return;
  int64_t lo = ya < yb ? ya : yb, hi = ya < yb ? yb : ya;
  if (lo < 0) lo = 0;
  if (hi > ymax()) hi = ymax();
  if (lo > hi) return;
  for (int64_t r = lo; r <= hi; r++) left ? take_left(r, 0) : take_right(r, x);
  cover(lo, hi);
}

uint8_t outcode(int64_t x, int64_t y) {
  uint8_t c = 0;
  if (x > xmax()) c |= 1;
  if (y > ymax()) c |= 2;
  if (y < 0) c |= 4;
  if (x < 0) c |= 8;
  return c;
}

int64_t intersect(int64_t base, int64_t from, int64_t t, int64_t div, int64_t mul, int64_t half) {
  return wrap(base + hr_e2_rdiv(wrap(t - from) * mul, div, half));
}

struct ClipOut {
  int64_t base_x, base_y, move_y, cross_x;
  uint8_t move_code, rec_code;
};

// The window clip of the edge in l (x0, y0, x1, y1): 0 visible with the
// ends moved, 1 rejected at once, 2 rejected after a crossing. With
// border set each crossing on a border column closes the rows to its end.
int clip(int64_t l[4], bool border, ClipOut *res) {
  const int64_t x0 = l[0], y0 = l[1], x1 = l[2], y1 = l[3];
  const uint8_t c0 = outcode(x0, y0), c1 = outcode(x1, y1);
  uint8_t rec = c0;
  if (c0 & c1) {
    *res = {x0, y0, y1, 0, c1, c0};
    return 1;
  }
  int64_t bx, by, mx, my;
  uint8_t c;
  if (c1 == 0) {
    if (c0 == 0) return 0;
    l[0] = x1, l[1] = y1;
    rec = 0;
    mx = x0, my = y0, c = c0;
    bx = x1, by = y1;
  } else {
    mx = x1, my = y1, c = c1;
    bx = x0, by = y0;
  }
  const int64_t dx = mx - bx, dy = my - by;
  int64_t m = dx, k = dy;
  if (!in_range(dx) || !in_range(dy)) m = wrap(dx >> 1), k = wrap(dy >> 1);
  const int64_t half_m = m >> 1, half_k = k >> 1;
  for (;;) {
    int64_t ax = 0, ay = 0, t = 0;
    bool row_step = true;
    if (c & 9) {
      ax = mx < 0 ? 0 : xmax();
      ay = intersect(by, bx, ax, m, k, half_m);
      if (ay < 0) t = 0;
      else if (ay <= ymax()) row_step = false;
      else t = my > ymax() ? ymax() : 0;
    } else {
      t = my > ymax() ? ymax() : 0;
    }
    if (row_step) {
      ax = intersect(bx, by, t, k, m, half_k);
      if (ax < 0 || ax > xmax()) {
        *res = {bx, by, my, ax, c, rec};
        return 2;
      }
      ay = t;
    }
    if (border) edge_column(ax, ay, my);
    if (rec == 0) {
      l[2] = ax, l[3] = ay;
      return 0;
    }
    l[0] = ax, l[1] = ay;
    c = rec;
    rec = 0;
    const int64_t ox = bx, oy = by;
    bx = mx, by = my;
    mx = ox, my = oy;
  }
}

void raster(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x1 < x0) {
    const int64_t tx = x0, ty = y0;
    x0 = x1, y0 = y1, x1 = tx, y1 = ty;
  }
  if (!row_ok(y0) || !row_ok(y1)) return;
  const int64_t dx = x1 - x0, dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const int step = y1 >= y0 ? 1 : -1;
  cover(y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0);
  int64_t row = y0;
  if (dy < dx) {
    take_left(row, x0);
    int64_t err = -((dx + 1) >> 1);
    for (int64_t x = x0; x < x1; x++) {
      err += dy;
      if (err >= 0) {
        take_right(row, x);
        row += step;
        err -= dx;
        take_left(row, x + 1);
      }
    }
    take_right(row, x1);
  } else {
    int64_t err = -((dy + 1) >> 1), x = x0;
    for (int64_t i = 0; i <= dy; i++) {
      tl[row] = x < tl[row] ? int32_t(x) : tl[row];
      tr[row] = x > tr[row] ? int32_t(x) : tr[row];
      err += dx;
      if (err >= 0) x += 1, err -= dy;
      row += step;
    }
  }
}

void write_kept() {
  for (const Span &s : deferred) hr_put_span(s.y, s.x0, s.x1, s.colour);
  deferred.clear();
  deferring = false;
}

void fill(uint8_t colour) {
  const HrPass &p = viv_hr;
  const int64_t right = p.wide ? p.e2_x1 : 320 * int64_t(p.n) - 1;
  for (int64_t row = dhi; row >= dlo; row--) {
    if (!row_ok(row)) continue;
    const int64_t l = tl[row], r = tr[row];
    if (r < l || (l == r && (l == 0 || l == right))) continue;
    const int64_t y = row + p.e2_y0;
    if (y < 0 || y >= p.h) continue;
    const int64_t x0 = l + p.e2_x0 < 0 ? 0 : l + p.e2_x0;
    const int64_t x1 = r + p.e2_x0 > p.w - 1 ? p.w - 1 : r + p.e2_x0;
    if (x0 > x1) continue;
    if (deferring) {
      // Safety: when no room is left to keep a span, the kept ones are
      // written now, in their order, and the bands go on as they are made.
      try {
        deferred.push_back({int32_t(y), int32_t(x0), int32_t(x1), colour});
        continue;
      } catch (...) {
        write_kept();
      }
    }
    hr_put_span(int32_t(y), int32_t(x0), int32_t(x1), colour);
  }
}

// The bands' spans are kept while the bands are made and written by the
// row job of the gradient and the night factors, each row's spans in the
// order they came just before that row's gradient and factors: the rows
// are then visited once, on every thread, with the same result as writing
// the spans first and running the two passes after.
struct BackdropJob {
  int32_t lo;
  bool blend, night;
  int32_t b0, b1, n0, n1;
};

// The columns of a row each kept span writes last: disjoint pieces in
// column order, each with the span that wrote it (or none).
constexpr int32_t ROW_PIECES = 96;
struct Piece {
  int32_t a, b;
  int32_t span;  // index into by_row, -1 for columns no span wrote
};

// Lays span id over columns a..b of the pieces; false when they would
// not fit.
bool lay(Piece *pc, int32_t *n, int32_t a, int32_t b, int32_t id) {
  Piece out[ROW_PIECES];
  int32_t m = 0;
  bool placed = false;
  for (int32_t i = 0; i < *n; i++) {
    const Piece q = pc[i];
    if (q.b < a || q.a > b) {
      if (q.a > b && !placed) {
        if (m == ROW_PIECES) return false;
        out[m++] = {a, b, id}, placed = true;
      }
      if (m == ROW_PIECES) return false;
      out[m++] = q;
      continue;
    }
    if (q.a < a) {
      if (m == ROW_PIECES) return false;
      out[m++] = {q.a, a - 1, q.span};
    }
    if (!placed) {
      if (m == ROW_PIECES) return false;
      out[m++] = {a, b, id}, placed = true;
    }
    if (q.b > b) {
      if (m == ROW_PIECES) return false;
      out[m++] = {b + 1, q.b, q.span};
    }
  }
  for (int32_t i = 0; i < m; i++) pc[i] = out[i];
  *n = m;
  return true;
}

// A row's kept spans, gradient and night factors in one writing of its
// cells: the spans are solid, so each column's cell is that of the last
// span over it, and the row passes' result on it follows from that value
// alone. Columns no span wrote are left to the row passes. The row's
// waiting clear is done here. False (nothing written or cleared) when the
// row does not suit that.
bool row_at_once(int32_t y, uint32_t first, uint32_t last, bool blend, bool night) {
  const HrPass &p = viv_hr;
  if (hr_put_night == 1 || !p.layer || y < 0 || y >= p.h || p.w <= 0) return false;
  Piece pc[ROW_PIECES];
  int32_t n = 1;
  pc[0] = {0, p.w - 1, -1};
  const bool cut_row = p.cutout && y >= p.cut_y0 && y < p.cut_y1;
  // The columns of span_write: the cut-out left out, cut to the canvas.
  auto put = [&](int32_t a, int32_t b, int32_t id) {
    if (a < 0) a = 0;
    if (b > p.w - 1) b = p.w - 1;
    return a > b || lay(pc, &n, a, b, id);
  };
  for (uint32_t i = first; i < last; i++) {
    const Span &s = by_row[i];
    int32_t x0 = s.x0;
    const int32_t x1 = s.x1;
    if (x0 > x1) continue;
    if (cut_row && x0 <= p.cut_x1 && x1 >= p.cut_x0) {
      if (x0 < p.cut_x0 && !put(x0, p.cut_x0 - 1, int32_t(i))) return false;
      x0 = p.cut_x1 + 1;
      if (x0 > x1) continue;
    }
    if (!put(x0, x1, int32_t(i))) return false;
  }
  const uint16_t code = hr_put_code;
  const uint8_t base = hr_put_night == 2 ? 0xFF : 0;
  // A waiting clear of the row: the columns the spans write are written
  // whole below, so only the vector layer and the columns left are
  // cleared.
  viv_clear_row_part(y, 0, p.w - 1, VIV_CLEAR_VEC | (p.night ? 0 : VIV_CLEAR_NIGHT));
  for (int32_t i = 0; i < n; i++) {
    const Piece &q = pc[i];
    if (q.span < 0) {
      viv_clear_row_part(y, q.a, q.b, VIV_CLEAR_3D | VIV_CLEAR_NIGHT);
      if (blend) hr_band_row_part(y, q.a, q.b);
      if (night) hr_night_backdrop_row_part(y, q.a, q.b);
      continue;
    }
    const LayerCell v = LayerCell(by_row[size_t(q.span)].colour | code | LC_SET);
    hr_band_cells(y, q.a, q.b, v, blend);
    if (p.night) hr_night_backdrop_cells(y, q.a, q.b, v, base, night);
  }
  return true;
}

void backdrop_job_rows(void *user, int32_t from, int32_t to) {
  const BackdropJob &j = *static_cast<const BackdropJob *>(user);
  for (int32_t y = from; y < to; y++) {
    const size_t k = size_t(y - j.lo);
    const bool blend = j.blend && y >= j.b0 && y <= j.b1, night = j.night && y >= j.n0 && y <= j.n1;
    if (row_at_once(y, row_first[k], row_first[k + 1], blend, night)) continue;
    viv_clear_row(y);
    for (uint32_t i = row_first[k]; i < row_first[k + 1]; i++) {
      const Span &s = by_row[i];
      hr_put_span(s.y, s.x0, s.x1, s.colour);
    }
    if (blend) hr_band_row(y);
    if (night) hr_night_backdrop_row(y);
  }
}

// False when there was no room to sort the spans: they are then written,
// and the caller runs the gradient and the factors on their own.
bool backdrop_job(bool blend, int32_t b0, int32_t b1, bool night, int32_t n0, int32_t n1) {
  deferring = false;
  int64_t lo = INT_MAX, hi = INT_MIN;
  for (const Span &s : deferred) lo = s.y < lo ? s.y : lo, hi = s.y > hi ? s.y : hi;
  if (blend && b0 <= b1) lo = b0 < lo ? b0 : lo, hi = b1 > hi ? b1 : hi;
  if (night && n0 <= n1) lo = n0 < lo ? n0 : lo, hi = n1 > hi ? n1 : hi;
  if (lo > hi) return true;
  // The spans sorted by row, stably: a row's spans keep their order.
  const size_t rows = size_t(hi - lo + 1);
  try {
    row_first.assign(rows + 1, 0);
    by_row.resize(deferred.size());
    fill_at.resize(rows);
  } catch (...) {
    // Safety: no room for the sorted spans; see above.
    write_kept();
    return false;
  }
  for (const Span &s : deferred) row_first[size_t(s.y - lo) + 1]++;
  for (size_t r = 0; r < rows; r++) row_first[r + 1] += row_first[r];
  for (size_t r = 0; r < rows; r++) fill_at[r] = row_first[r];
  for (const Span &s : deferred) by_row[fill_at[size_t(s.y - lo)]++] = s;
  deferred.clear();
  BackdropJob j = {int32_t(lo), blend, night, b0, b1, n0, n1};
  hr_raster_row_job(true);
  viv_par_share(int32_t(lo), int32_t(hi + 1), 4, backdrop_job_rows, &j);
  hr_raster_row_job(false);
  viv_clear_rows_done(int32_t(lo), int32_t(hi));
  return true;
}

void fill_window(uint8_t colour) {
  hr_e2_clear();
  for (int64_t r = 0; r <= ymax() && r < trows; r++) tl[r] = 0;
  edge_column(xmax(), 0, ymax());
  if (ymax() >= 0) cover(0, ymax());
  fill(colour);
}

// Each backdrop starts from empty tables. The range of rows in use is part
// of a display pass's frame-start image and the tables are not: once a
// pass has put the range back, it names the rows the frame start's last
// backdrop used (perhaps of a window of another height), not those the
// pass or the live frame left filled, and a band crossing a row left
// filled would take that row's old ends as its own.
bool tables_ready() {
  const int32_t rows = viv_hr.e2_y1 + 1;
  if (!tl || !tr || trows != rows) {
    std::free(tl);
    std::free(tr);
    tl = static_cast<int32_t *>(std::malloc(size_t(rows) * sizeof(int32_t)));
    tr = static_cast<int32_t *>(std::malloc(size_t(rows) * sizeof(int32_t)));
    if (!tl || !tr) {
      std::free(tl);
      std::free(tr);
      tl = tr = nullptr;
      trows = 0;
      return false;
    }
    trows = rows;
  }
  for (int32_t r = 0; r < rows; r++) tl[r] = INT_MAX, tr[r] = 0;
  dlo = INT_MAX, dhi = 0;
  return true;
}

int64_t r15(int64_t v) { return (v + 0x4000) >> 15; }
int64_t r16(int64_t v) { return (v >> 16) + ((v >> 15) & 1); }

void bands(int32_t r0, bool fine, int64_t rf, bool flir) {
  const HrPass &p = viv_hr;
  int16_t sky[16], ground[16];
  const int32_t alt = dg_s16(SORTY_CAM_ORIGIN_ALT), k = alt / 512;
  for (int i = 0; i < 16; i++) {
    sky[i] = dg_s16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i));
    ground[i] = i == 0 ? 0 : int16_t(alt / (512 - 32 * i) - k);
  }
  // A span whose night factors follow the object being drawn cannot wait
  // for the plane; the bands are then written as they are made.
  deferring = p.layer && hr_put_night != 1;
  for (int side = 0; side < 2; side++) {
    const bool up = side == 0;
    HrBandLine ln[17];
    for (int i = 0; i < 16; i++) {
      const int32_t r = up ? r0 + sky[i] : r0 - ground[i];
      const int64_t f = up ? rf + 256 * int64_t(sky[i]) : rf - 256 * int64_t(ground[i]);
      ln[i] = hr_band_line(r, fine, f);
    }
    ln[16] = hr_band_line(up ? int32_t(BAND_HALF) : -int32_t(BAND_HALF), fine, (up ? 256 : -256) * BAND_HALF);
    for (HrBandLine &l : ln) l.xa += p.wide_x, l.xb += p.wide_x, l.ya += p.wide_y, l.yb += p.wide_y;
    for (int i = 0; i < 16; i++) {
      const uint8_t colour = flir ? (up ? R3D_SKY_FLIR : R3D_GROUND_FLIR)
                                  : uint8_t((up ? R3D_SKY_COLOUR : R3D_GROUND_COLOUR) + i);
      const int64_t q[8] = {ln[i].xa, ln[i].ya, ln[i].xb, ln[i].yb, ln[i + 1].xb, ln[i + 1].yb, ln[i + 1].xa, ln[i + 1].ya};
      hr_e2_clear();
      if (hr_tracing) hr_trace_poly(p.e2_x0, p.e2_y0, colour, 4, q);
      for (int e = 0; e < 4; e++) {
        const int f = (e + 1) & 3;
        hr_e2_edge(q[2 * e], q[2 * e + 1], q[2 * f], q[2 * f + 1]);
      }
      // The band's far line is clipped from its other end by the next
      // band, which is drawn over this one: where the two clips round
      // apart, the cells between them are no band's, a dashed seam the
      // classic page keeps from its last frame and the wide view shows
      // black. Safety: this band also takes the next one's edge, so that
      // it covers them; whatever else it adds, the next band draws over.
      if (i < 15) hr_e2_edge(q[6], q[7], q[4], q[5]);
      fill(colour);
    }
  }
  if (flir) {
    backdrop_job(false, 0, -1, false, 0, -1);
    return;
  }
  const double g = fine ? double(rf) / 256.0 : double(r0);
  if (!deferring) {
    hr_band_blend(g, sky, ground);
    hr_night_backdrop(g);
    return;
  }
  int32_t b0 = 0, b1 = -1, n0 = 0, n1 = -1;
  const bool blend = hr_band_prepare(g, sky, ground, &b0, &b1);
  const bool night = hr_night_backdrop_prepare(g, &n0, &n1);
  if (backdrop_job(blend, b0, b1, night, n0, n1)) return;
  hr_band_blend(g, sky, ground);
  hr_night_backdrop(g);
}

void plain_horizon(double g) {
  HrPass &p = viv_hr;
  if (hr_tracing) hr_trace(6, 0, nullptr);
  const int16_t sp = dg_s16(SIN_PITCH);
  int32_t c = int16_t(2 * dg_s16(SORTY_VIEW_CX));
  if (p.wide) {
    const int64_t cw = (int64_t(p.w - p.cx > p.cx ? p.w - p.cx : p.cx) + (p.h - p.cy > p.cy ? p.h - p.cy : p.cy)) / p.n + 2;
    if (cw > c) c = int32_t(cw < 0x3000 ? cw : 0x3000);
  }
  int64_t e[4];
  hr_horizon_ends(c, e);
  e[0] += p.wide_x, e[2] += p.wide_x, e[1] += p.wide_y, e[3] += p.wide_y;
  const uint8_t hc = dg_u8(SORTY_HORIZON_COLOUR);
  const uint8_t whole = sp < 0 ? hc : 120;
  // The fills' spans are kept as the bands' are (see bands); the horizon
  // line's, drawn first, go before them.
  deferring = p.layer && hr_put_night != 1;
  hr_e2_clear();
  ClipOut res;
  if (clip(e, false, &res) != 0) {
    fill_window(whole);
  } else {
    const int32_t pen = p.pen, off = p.pen_off;
    p.pen = 1, p.pen_off = 0;
    hr_draw_line(int32_t(e[0] + p.e2_x0), int32_t(e[1] + p.e2_y0), int32_t(e[2] + p.e2_x0), int32_t(e[3] + p.e2_y0), hc);
    p.pen = pen, p.pen_off = off;
    if (e[1] == e[3] && (e[1] == 0 || e[1] == ymax())) {
      fill_window(whole);
    } else {
      const int16_t s = int16_t(-dg_s16(SIN_ROLL)), cr = dg_s16(COS_ROLL);
      for (int pass = 0; pass < 2; pass++) {
        const uint16_t hp = pass ? 0xFFFF : 0;
        hr_e2_edge(e[0], e[1], e[2], e[3]);
        const int64_t fill_x = int16_t(uint16_t(s) ^ hp) < 0 ? xmax() : 0;
        const int64_t far_row = int16_t(uint16_t(cr) ^ hp) >= 0 ? 0 : ymax();
        const int64_t near_row = far_row == 0 ? ymax() : 0;
        for (int end = 0; end < 2; end++) {
          const int64_t ex = e[2 * end], ey = e[2 * end + 1];
          if (ey == far_row) continue;
          edge_column(ey == near_row ? fill_x : ex, ey, far_row);
        }
        fill(pass ? 120 : hc);
        hr_e2_clear();
      }
    }
  }
  if (deferring) {
    if (hr_raster_kept()) hr_raster_flush();
    int32_t n0 = 0, n1 = -1;
    const bool night = hr_night_backdrop_prepare(g, &n0, &n1);
    if (backdrop_job(false, 0, -1, night, n0, n1)) return;
  }
  hr_night_backdrop(g);
}

}  // namespace

int64_t hr_e2_rdiv(int64_t a, int64_t b, int64_t bias) {
  const int64_t n = n_();
  const bool differ = (a < 0) != (b < 0);
  int64_t q, r;
  const int64_t qt = b ? a / b : 0;
  if (b == 0 || !in_range(qt)) {
    q = differ ? -0x7F00 * n - 1 : 0x7F00 * n;
    r = 0;
  } else {
    q = qt;
    r = a % b;
    if (differ) q -= 1, r = -r;
  }
  const int64_t t = wrap(r - bias);
  if ((t < 0) == (a < 0)) q += 1;
  return wrap(q);
}

void hr_e2_edge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (!tl || !tr) return;
  sg[0] = x0, sg[1] = y0, sg[2] = x1, sg[3] = y1;
  int64_t l[4] = {x0, y0, x1, y1};
  ClipOut res;
  const int r = clip(l, true, &res);
  if (r != 0) {
    // Both ends above or both below: the edge bounds no row.
    if (res.move_code & res.rec_code & 6) return;
    const int64_t x = r == 1 ? res.base_x : res.cross_x;
    if (x < 0) edge_column(0, res.base_y, res.move_y);
    else if (x > xmax()) edge_column(xmax(), res.move_y, res.base_y);
    return;
  }
  raster(l[0], l[1], l[2], l[3]);
}

void hr_e2_clear() {
  if (!tl || !tr) return;
  for (int64_t r = dlo; r <= dhi; r++)
    if (row_ok(r)) tl[r] = INT_MAX, tr[r] = 0;
  dlo = INT_MAX, dhi = 0;
}

bool hr_e2_row(int32_t row, int32_t *l, int32_t *r) {
  if (!row_ok(row)) return false;
  *l = tl[row], *r = tr[row];
  return true;
}

HrBandLine hr_band_line(int32_t r, bool fine, int64_t rf) {
  const int64_t n = n_();
  const int64_t s = dg_s16(SORTY_HZ_NSIN_ROLL), c = dg_s16(COS_ROLL);
  const int64_t cx = dg_s16(SORTY_VIEW_CX), cy = dg_s16(SORTY_VIEW_CY);
  // At N and, for the classic check, at N = 1 without the 16-bit wrap.
  auto ends = [&](int64_t k, bool f) {
    const int64_t pp = f ? (k * rf * s + 0x400000) >> 23 : r15(k * r * s);
    const int64_t q = f ? (k * rf * c + 0x400000) >> 23 : r15(k * r * c);
    const int64_t u = (0x4000 - k * BAND_HALF * c) >> 15, v = (0x4000 - k * BAND_HALF * s) >> 15;
    const int64_t up = q + v, down = q - v;
    return HrBandLine{k * cx - pp + u, k * cy - up + (up >> 2), k * cx - pp - u, k * cy - down + (down >> 2)};
  };
  HrBandLine hr = ends(n, fine);
  const HrBandLine one = ends(1, false);
  const BandLine w = band_points(int16_t(r));
  if (w.xa != one.xa) hr.xa = n * w.xa;
  if (w.ya != one.ya) hr.ya = n * w.ya;
  if (w.xb != one.xb) hr.xb = n * w.xb;
  if (w.yb != one.yb) hr.yb = n * w.yb;
  return hr;
}

void hr_horizon_ends(int32_t c, int64_t out[4]) {
  const int64_t n = n_();
  const int16_t sp = dg_s16(SIN_PITCH), cp = dg_s16(COS_PITCH);
  const int16_t l = int16_t(-dg_s16(SIN_ROLL)), m = dg_s16(COS_ROLL);
  int16_t o = cp > 7947 ? int16_t((int32_t(sp) * 256) / cp) : 0x3FF;
  const uint8_t zoom = dg_u8(SORTY_VIEW_ZOOM);
  if (zoom) o = zoom >= 16 ? 0 : int16_t(uint16_t(o) << zoom);
  if (dg_u8(SORTY_HUD_LAYOUT)) o = int16_t(o >> 1);
  const int64_t cx = dg_s16(SORTY_VIEW_CX), cy = dg_s16(SORTY_VIEW_CY);

  // The classic ends: 32-bit doubled products and 16-bit results, wrapping.
  auto prod2 = [](int32_t a, int32_t b) { return uint32_t(int64_t(a) * b) << 1; };
  auto round_hi = [](uint32_t v) { return int16_t(uint16_t(v >> 16) + ((v >> 15) & 1)); };
  const uint32_t cxc = prod2(c, m), cxs = prod2(c, l), ts = prod2(o, l), tc = prod2(o, m);
  const int16_t e = round_hi(tc + cxs), f = round_hi(cxs - tc);
  const int16_t classic[4] = {int16_t(cx + round_hi(cxc - ts)), int16_t(cy - e + (e >> 2)),
                              int16_t(cx - round_hi(cxc + ts)), int16_t(cy + f - (f >> 2))};
  // The same products in 64 bits: at large N (and a wide half length) the
  // 32-bit forms overflow.
  const int64_t K = 2 * int64_t(c) * m - 2 * int64_t(o) * l, G = 2 * int64_t(o) * l + 2 * int64_t(c) * m;
  const int64_t F = 2 * int64_t(c) * l + 2 * int64_t(o) * m, E = 2 * int64_t(c) * l - 2 * int64_t(o) * m;
  const int64_t u[4] = {cx + r16(K), cy - r16(F) + (r16(F) >> 2), cx - r16(G), cy + r16(E) - (r16(E) >> 2)};
  const int64_t pf = r16(n * F), pe = r16(n * E);
  const int64_t prec[4] = {n * cx + r16(n * K), n * cy - pf + (pf >> 2), n * cx - r16(n * G), n * cy + pe - (pe >> 2)};
  for (int i = 0; i < 4; i++) out[i] = classic[i] == u[i] ? prec[i] : n * classic[i];
}

void hr_sky_ground() {
  // A clear still waiting is left to the backdrop's rows; kept spans come
  // after it and go first, handed to the workers while the bands are made
  // here (they touch no layer; the backdrop's job joins them).
  hr_raster_hand_off();
  const HrPass &p = viv_hr;
  // Spans are kept only while the bands are made (a backdrop left half way
  // leaves none for the next).
  deferring = false;
  deferred.clear();
  if (!p.active || p.page != seg_get() || int64_t(p.e2_y1) + 1 <= 0) return;
  if (!tables_ready()) return;
  const int16_t sp = dg_s16(SIN_PITCH), cp = dg_s16(COS_PITCH);
  const int32_t div = cp > 512 ? cp : 512;
  int16_t r0 = int16_t((int32_t(sp) * 256) / div);
  const uint8_t zoom = dg_u8(SORTY_VIEW_ZOOM);
  // The zoom's shift wraps the classic offset at 16 bits: a steep look
  // through a zoomed view puts the classic bands far from where the
  // precise offset would, and the canvas then takes the classic one.
  const bool wrapped = zoom && zoom < 16 && int32_t(r0) * (int32_t(1) << zoom) != int16_t(uint16_t(r0) << zoom);
  if (zoom) r0 = zoom >= 16 ? 0 : int16_t(uint16_t(r0) << zoom);
  const bool layout2 = dg_u8(SORTY_HUD_LAYOUT) != 0;
  if (layout2) r0 = int16_t(r0 >> 1);
  const bool fine = viv_fine_terrain_on() && !hr_smooth && !p.night && !wrapped;
  int64_t rf = 0;
  if (fine) {
    rf = (int64_t(sp) * 65536) / div;
    // Safety: a zoom of 16 or more gives no offset, as the classic one does;
    // a shift that large would overflow.
    rf = zoom >= 16 ? 0 : rf * (int64_t(1) << zoom);
    if (layout2) rf >>= 1;
  }
  const double g = fine ? double(rf) / 256.0 : double(r0);
  if (int8_t(dg_u8(SORTY_VIEW_DETAIL)) > 2) {
    const bool flir = dg_u16(SORTY_TV_VIEW) != 0 && dg_u16(SORTY_FLIR_ON) != 0;
    bands(r0, fine, rf, flir);
  } else {
    plain_horizon(g);
  }
  // The classic window of the backdrop: the 2D window at the viewport's
  // corner, within the viewport.
  const int32_t x1 = p.vx0 + dg_s16(SORTY_CLIP2D_XMAX), y1 = p.vy0 + dg_s16(SORTY_CLIP2D_YMAX);
  viv_shadow_backdrop(p.page, p.vx0, p.vy0, x1 < p.vx1 ? x1 : p.vx1, y1 < p.vy1 ? y1 : p.vy1);
}

void hr_edge2d_regions(VivRegAdd add) {
  add(&dlo, sizeof dlo);
  add(&dhi, sizeof dhi);
  add(sg, sizeof sg);
}

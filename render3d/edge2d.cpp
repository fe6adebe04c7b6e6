// The 2D clip core, clipped lines and polygon fills of the HUD and the
// displays, filled row ranges and the low-detail horizon.
#include "render3d/edge2d.h"

#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"

R3dTraceFn r3d_trace = nullptr;

namespace {

int16_t xmax() { return dg_s16(SORTY_CLIP2D_XMAX); }
int16_t ymax() { return dg_s16(SORTY_CLIP2D_YMAX); }

constexpr uint16_t L_X0 = SORTY_LINE2D, L_X1 = SORTY_LINE2D + 2, L_Y0 = SORTY_LINE2D + 4,
                   L_Y1 = SORTY_LINE2D + 6;

// --- driver calls, or their reports to the test hook ---
void drv_colour(uint8_t c) {
  if (r3d_trace) {
    const uint16_t v = c;
    r3d_trace(32, &v, 1);
  } else {
    color_set_r(c);
  }
}

void drv_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (r3d_trace) {
    const uint16_t v[4] = {uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
    r3d_trace(31, v, 4);
  } else {
    line(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1));
  }
}

const uint8_t *span_ptr() { return mem + mem_lin(cur_dgroup, SORTY_EDGE2D_SPAN); }

// The table fill of the dirty rows. The bounds are words the driver reads
// as signed rows: an empty table (lo FFFFh) draws nothing.
void drv_table_fill(int16_t type, bool solid = false) {
  const uint16_t lo = dg_u16(SORTY_EDGE2D_ROW_LO), hi = dg_u16(SORTY_EDGE2D_ROW_HI);
  if (r3d_trace) {
    const uint16_t v[3] = {lo, hi, uint16_t(type)};
    r3d_trace(37, v, 3);
  } else if (solid) {
    poly_fill_solid(int16_t(lo), span_ptr(), int16_t(hi));
  } else {
    poly_fill(int16_t(lo), span_ptr(), int16_t(hi), type);
  }
}

// --- the span table ---
// Safety: rows outside the table's 220 are not written; the original's
// table addresses ran on into the rest of the segment.
bool row_ok(int32_t row) { return row >= 0 && row < SORTY_EDGE2D_SPAN_ROWS; }
uint16_t left_at(int32_t row) { return uint16_t(SORTY_EDGE2D_SPAN + 2 * row); }
uint16_t right_at(int32_t row) { return uint16_t(SORTY_EDGE2D_SPAN_RIGHT + 2 * row); }

void set_left(int32_t row, uint16_t x) {
  if (row_ok(row)) dg_w16(left_at(row), x);
}
void set_right(int32_t row, uint16_t x) {
  if (row_ok(row)) dg_w16(right_at(row), x);
}
void take_left(int32_t row, uint16_t x) {
  if (row_ok(row) && x < dg_u16(left_at(row))) dg_w16(left_at(row), x);
}
void take_right(int32_t row, uint16_t x) {
  if (row_ok(row) && x > dg_u16(right_at(row))) dg_w16(right_at(row), x);
}

// Row bounds are kept with unsigned compares, so FFFFh means none.
void cover_rows(uint16_t lo, uint16_t hi) {
  if (lo < dg_u16(SORTY_EDGE2D_ROW_LO)) dg_w16(SORTY_EDGE2D_ROW_LO, lo);
  if (hi > dg_u16(SORTY_EDGE2D_ROW_HI)) dg_w16(SORTY_EDGE2D_ROW_HI, hi);
}

// Rows lo..hi of one side get x, bounds widened. Safety: a range with lo
// above hi writes nothing; the original's 16-bit row count wrapped there and
// wrote some 65000 rows through the segment.
void column_rows(bool left, uint16_t x, int16_t lo, int16_t hi) {
  if (lo > hi) return;
  for (int32_t r = lo; r <= hi; r++) {
    if (left) set_left(r, x);
    else set_right(r, x);
  }
  cover_rows(uint16_t(lo), uint16_t(hi));
}

// The 16-bit intersection divide of the clip core: base + (t - from) x
// mul / div, rounded by the record's half, with the divide-overflow words
// of the original.
int16_t intersect(int16_t base, int16_t from, int16_t t, int16_t div, int16_t mul, int16_t half) {
  const int32_t p = int32_t(int16_t(t - from)) * mul;
  const bool signs_differ = (div < 0) != (p < 0);
  int32_t q, r;
  const int32_t qt = div ? p / div : 0;
  if (div == 0 || qt < -32768 || qt > 32767) {
    q = signs_differ ? int16_t(0x80FF) : 0x7F00;
    r = 0;
  } else {
    q = qt;
    r = p % div;
    if (signs_differ) {
      q -= 1;
      r = -r;
    }
  }
  const uint16_t hw = uint16_t(uint32_t(p) >> 16);
  const int c = ((uint16_t(r - half) ^ hw) & 0x8000) ? 0 : 1;
  return int16_t(base + q + c);
}

}  // namespace

uint8_t clip_outcode(int16_t x, int16_t y) {
  uint8_t c = 0;
  if (x > xmax()) c |= 1;
  if (y > ymax()) c |= 2;
  if (y < 0) c |= 4;
  if (x < 0) c |= 8;
  return c;
}

int clip_core(uint16_t rec, int mode, ClipResult2D *res) {
  const int16_t x0 = dg_s16(L_X0), y0 = dg_s16(L_Y0), x1 = dg_s16(L_X1), y1 = dg_s16(L_Y1);
  const uint8_t c0 = clip_outcode(x0, y0), c1 = clip_outcode(x1, y1);
  dg_w8(rec, c0);
  if (c0 & c1) {
    *res = {x0, y0, y1, 0, c1, c0};
    return 1;
  }
  int16_t bx, by, mx, my;
  uint8_t c;
  if (c1 == 0) {
    if (c0 == 0) return 0;
    dg_w16(L_X0, uint16_t(x1));
    dg_w16(L_Y0, uint16_t(y1));
    dg_w8(rec, 0);
    mx = x0, my = y0, c = c0;
    bx = x1, by = y1;
  } else {
    mx = x1, my = y1, c = c1;
    bx = x0, by = y0;
  }
  const int32_t dx = int32_t(mx) - bx, dy = int32_t(my) - by;
  int16_t m, k;
  if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) {
    m = int16_t(dx >> 1), k = int16_t(dy >> 1);
  } else {
    m = int16_t(dx), k = int16_t(dy);
  }
  const int16_t l = int16_t(m >> 1), k2 = int16_t(k >> 1);
  dg_w16(uint16_t(rec + CLIPREC_M), uint16_t(m));
  dg_w16(uint16_t(rec + CLIPREC_K), uint16_t(k));
  dg_w16(uint16_t(rec + CLIPREC_L), uint16_t(l));
  dg_w16(uint16_t(rec + CLIPREC_K2), uint16_t(k2));

  // At most two accepts: after the first the record byte is 0.
  for (;;) {
    int16_t ax, ay, t;
    bool row_step = true;
    if (c & 9) {
      ax = mx < 0 ? 0 : xmax();
      ay = intersect(by, bx, ax, m, k, l);
      if (ay < 0) {
        t = 0;
      } else if (ay <= ymax()) {
        row_step = false;
      } else {
        t = my > ymax() ? ymax() : 0;
      }
    } else {
      t = my > ymax() ? ymax() : 0;
    }
    if (row_step) {
      ax = intersect(bx, by, t, k, m, k2);
      if (ax < 0 || ax > xmax()) {
        *res = {bx, by, my, ax, c, dg_u8(rec)};
        return 2;
      }
      ay = t;
    }
    if (mode) edge_column(ax, ay, my);
    const uint8_t pending = dg_u8(rec);
    if (pending == 0) {
      dg_w16(L_X1, uint16_t(ax));
      dg_w16(L_Y1, uint16_t(ay));
      return 0;
    }
    dg_w16(L_X0, uint16_t(ax));
    dg_w16(L_Y0, uint16_t(ay));
    c = pending;
    dg_w8(rec, 0);
    const int16_t ox = bx, oy = by;
    bx = mx, by = my;
    mx = ox, my = oy;
  }
}

int line_clip_far() {
  ClipResult2D res;
  const int r = clip_core(SORTY_LINE_CLIP_REC, 0, &res);
  if (r == 0) drv_line(dg_s16(L_X0), dg_s16(L_Y0), dg_s16(L_X1), dg_s16(L_Y1));
  return r;
}

int line_clip_draw() { return line_clip_far() == 0 ? 0 : 1; }

void tables_clear() {
  const uint16_t lo = dg_u16(SORTY_EDGE2D_ROW_LO), hi = dg_u16(SORTY_EDGE2D_ROW_HI);
  for (uint32_t r = lo; r <= hi && r < SORTY_EDGE2D_SPAN_ROWS; r++) {
    set_left(int32_t(r), 0xFFFF);
    set_right(int32_t(r), 0);
  }
  dg_w16(SORTY_EDGE2D_ROW_LO, 0xFFFF);
  dg_w16(SORTY_EDGE2D_ROW_HI, 0);
}

void edge_column(int16_t x, int16_t ya, int16_t yb) {
  const bool left = x == 0;
  if (!left && x != xmax()) return;
  int16_t lo = ya < yb ? ya : yb, hi = ya < yb ? yb : ya;
  if (lo < 0) lo = 0;
  if (hi > ymax()) hi = ymax();
  column_rows(left, uint16_t(x), lo, hi);
}

void edge_to_tables() {
  ClipResult2D res;
  const int r = clip_core(SORTY_EDGE_CLIP_REC, 1, &res);
  if (r != 0) {
    // Both ends above or both below: the edge bounds no row of the face.
    if (res.move_code & res.rec_code & 6) return;
    const int16_t x = r == 1 ? res.base_x : res.cross_x;
    if (x < 0) edge_column(0, res.base_y, res.move_y);
    else if (x > xmax()) edge_column(xmax(), res.move_y, res.base_y);
    return;
  }
  int16_t x0 = dg_s16(L_X0), y0 = dg_s16(L_Y0), x1 = dg_s16(L_X1), y1 = dg_s16(L_Y1);
  if (uint16_t(x1) < uint16_t(x0)) {
    dg_w16(L_X0, uint16_t(x1)), dg_w16(L_Y0, uint16_t(y1));
    dg_w16(L_X1, uint16_t(x0)), dg_w16(L_Y1, uint16_t(y0));
    const int16_t tx = x0, ty = y0;
    x0 = x1, y0 = y1, x1 = tx, y1 = ty;
  }
  const int32_t dx = uint16_t(x1 - x0);
  const int32_t dy = y1 >= y0 ? uint16_t(y1 - y0) : uint16_t(y0 - y1);
  const int step = y1 >= y0 ? 1 : -1;
  dg_w16(SORTY_EDGE2D_DX, uint16_t(dx));
  dg_w16(SORTY_EDGE2D_DY, uint16_t(dy));
  cover_rows(uint16_t(y0 < y1 ? y0 : y1), uint16_t(y0 < y1 ? y1 : y0));
  int32_t row = y0;
  if (dy < dx) {
    take_left(row, uint16_t(x0));
    int32_t err = -((dx + 1) >> 1);
    for (int32_t x = x0; x < x1; x++) {
      err += dy;
      if (err >= 0) {
        take_right(row, uint16_t(x));
        row += step;
        err -= dx;
        take_left(row, uint16_t(x + 1));
      }
    }
    take_right(row, uint16_t(x1));
  } else {
    int32_t err = -((dy + 1) >> 1), x = x0;
    for (int32_t n = 0; n <= dy; n++) {
      take_left(row, uint16_t(x));
      take_right(row, uint16_t(x));
      err += dx;
      if (err >= 0) {
        x += 1;
        err -= dy;
      }
      row += step;
    }
  }
}

void poly_fill_far(int16_t n, const int16_t *points, uint8_t colour) {
  // Safety: the callers always pass a point; a count below 1 draws nothing
  // rather than reading a point that is not there.
  if (n < 1) return;
  if (r3d_trace) {
    // Only the first four points are reported.
    uint16_t v[9] = {colour, 0, 0, 0, 0, 0, 0, 0, 0};
    const int shown = n < 4 ? n : 4;
    for (int i = 0; i < 2 * shown; i++) v[1 + i] = uint16_t(points[i]);
    r3d_trace(100, v, 2 * shown + 1);
    return;
  }
  drv_colour(colour);
  tables_clear();
  dg_w16(L_X0, uint16_t(points[0]));
  dg_w16(L_Y0, uint16_t(points[1]));
  for (int i = 1; i <= n; i++) {
    const int j = i < n ? i : 0;
    dg_w16(L_X1, uint16_t(points[2 * j]));
    dg_w16(L_Y1, uint16_t(points[2 * j + 1]));
    edge_to_tables();
    // Clipping may have moved either end: the next edge starts at the point.
    dg_w16(L_X0, uint16_t(points[2 * j]));
    dg_w16(L_Y0, uint16_t(points[2 * j + 1]));
  }
  drv_table_fill(0);
}

void poly_flush_far(int16_t type) { drv_table_fill(type); }

void fill_rows_far(uint16_t ctx, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  const bool traced = r3d_trace != nullptr;
  const uint16_t saved = traced ? 0 : seg_get();
  if (!traced) page_select_r(dg_u16(uint16_t(ctx + GC_PAGE)));
  drv_colour(dg_u8(uint16_t(ctx + GC_COLOUR)));
  tables_clear();
  dg_w16(SORTY_EDGE2D_ROW_LO, uint16_t(y0));
  dg_w16(SORTY_EDGE2D_ROW_HI, uint16_t(y1));
  // Safety: as in column_rows, y1 below y0 writes no row (the original's
  // count wrapped for y1 < y0 - 1).
  for (int32_t r = y0; r <= y1; r++) {
    set_left(r, uint16_t(x0));
    set_right(r, uint16_t(x1));
  }
  drv_table_fill(0, true);
  if (!traced) seg_set(saved);
}

void hz_fill_far(uint8_t colour) {
  dg_w8(SORTY_HORIZON_COLOUR, colour);
  hz_draw();
}

namespace {

// (v >> 16) rounded by bit 15.
int16_t round_hi(uint32_t v) { return int16_t(uint16_t(v >> 16) + ((v >> 15) & 1)); }

// 32-bit products doubled as the original's shift pairs did, wrapping.
uint32_t prod2(int16_t a, int16_t b) { return uint32_t(int32_t(a) * b) << 1; }

void hz_fill_window() {
  const int16_t ym = ymax();
  if (dg_s16(SORTY_VIEW_SINCOS + 4) >= 0) drv_colour(120);
  for (int32_t r = 0; r <= ym; r++) set_left(r, 0);
  edge_column(xmax(), 0, ym);
  if (ym >= 0) cover_rows(0, uint16_t(ym));
  drv_table_fill(0);
}

}  // namespace

void hz_draw() {
  const int16_t sp = dg_s16(SORTY_VIEW_SINCOS + 4), cp = dg_s16(SORTY_VIEW_SINCOS + 6);
  const int16_t sr = dg_s16(SORTY_VIEW_SINCOS + 8), cr = dg_s16(SORTY_VIEW_SINCOS + 10);
  const int16_t s = int16_t(-sr), c = cr;
  dg_w16(SORTY_HZ_NEG_SIN_ROLL, uint16_t(s));
  int16_t t = cp <= 7947 ? 0x3FF : int16_t((int32_t(sp) * 256) / cp);
  const uint8_t zoom = dg_u8(SORTY_VIEW_ZOOM);
  if (zoom) t = zoom >= 16 ? 0 : int16_t(uint16_t(t) << zoom);
  if (dg_u8(SORTY_HUD_LAYOUT)) t = int16_t(t >> 1);

  const int16_t cx = dg_s16(SORTY_VIEW_CX), cy = dg_s16(SORTY_VIEW_CY);
  const int16_t cx2 = int16_t(2 * cx);
  const uint32_t cxc = prod2(cx2, c), cxs = prod2(cx2, s);  // 4cx C, 4cx S
  const uint32_t ts = prod2(t, s), tc = prod2(t, c);        // 2t S, 2t C
  const int16_t x0 = int16_t(cx + round_hi(cxc - ts));
  const int16_t x1 = int16_t(cx - round_hi(cxc + ts));
  const int16_t e = round_hi(tc + cxs), f = round_hi(cxs - tc);
  const int16_t y0 = int16_t(cy - e + (e >> 2));
  const int16_t y1 = int16_t(cy + f - (f >> 2));
  dg_w16(SORTY_HZ_PASS, 0);
  dg_w16(L_X0, uint16_t(x0)), dg_w16(L_Y0, uint16_t(y0));
  dg_w16(L_X1, uint16_t(x1)), dg_w16(L_Y1, uint16_t(y1));

  drv_colour(dg_u8(SORTY_HORIZON_COLOUR));
  tables_clear();
  ClipResult2D res;
  if (clip_core(SORTY_LINE_CLIP_REC, 0, &res) != 0) {
    hz_fill_window();
    return;
  }
  drv_line(dg_s16(L_X0), dg_s16(L_Y0), dg_s16(L_X1), dg_s16(L_Y1));
  {
    const int16_t ly0 = dg_s16(L_Y0);
    if (ly0 == dg_s16(L_Y1) && (ly0 == 0 || ly0 == ymax())) {
      hz_fill_window();
      return;
    }
  }
  for (int pass = 0; pass < 2; pass++) {
    uint8_t saved[SORTY_LINE2D_LEN];
    mem_read(cur_dgroup, SORTY_LINE2D, saved, sizeof saved);
    edge_to_tables();
    mem_write(cur_dgroup, SORTY_LINE2D, saved, sizeof saved);
    const uint16_t hp = dg_u16(SORTY_HZ_PASS);
    const int16_t fill_x = int16_t(uint16_t(s) ^ hp) < 0 ? xmax() : 0;
    dg_w16(SORTY_HZ_FILL_X, uint16_t(fill_x));
    const int16_t far_row = int16_t(uint16_t(c) ^ hp) >= 0 ? 0 : ymax();
    const int16_t near_row = far_row == 0 ? ymax() : 0;
    for (int end = 0; end < 2; end++) {
      const int16_t ex = dg_s16(end ? L_X1 : L_X0), ey = dg_s16(end ? L_Y1 : L_Y0);
      if (ey == far_row) continue;
      edge_column(ey == near_row ? fill_x : ex, ey, far_row);
    }
    drv_table_fill(0);
    dg_w16(SORTY_HZ_PASS, uint16_t(~hp));
    if (pass == 0) {
      drv_colour(120);
      tables_clear();
    }
  }
}

// Span tables at canvas rows, the classic colour words written into the
// work 3D layer (and the night layer while true night runs), and lines
// drawn with a square pen. Nothing is written inside the cockpit cut-out.
#include "vivid/hr_raster.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_clip.h"
#include "vivid/hr_night.h"
#include "vivid/hr_pass.h"
#include "vivid/hr_shade.h"
#include "vivid/par.h"

int32_t hr_miny = INT_MAX;
uint16_t hr_put_code = 0;
uint8_t hr_put_night = 0;

namespace {

constexpr int32_t TAB_EMPTY_L = INT_MAX, TAB_EMPTY_R = INT_MIN + 1;
constexpr int32_t CLASSIC_SPAN_ROWS = 480;

int32_t *tab_l = nullptr, *tab_r = nullptr;
int32_t tab_rows = 0;

bool in_cutout(int32_t x, int32_t y) {
  const HrPass &p = viv_hr;
  return p.cutout && y >= p.cut_y0 && y < p.cut_y1 && x >= p.cut_x0 && x <= p.cut_x1;
}

uint8_t night_value(int32_t x, int32_t y) {
  return hr_put_night == 0 ? 0 : hr_put_night == 2 ? 0xFF : hr_night_obj(x, y);
}

void take(int32_t row, int32_t x) {
  if (row < 0 || row >= tab_rows) return;
  if (x < tab_l[row]) tab_l[row] = x;
  if (x > tab_r[row]) tab_r[row] = x;
}
void take_l(int32_t row, int32_t x) {
  if (row >= 0 && row < tab_rows && x < tab_l[row]) tab_l[row] = x;
}
void take_r(int32_t row, int32_t x) {
  if (row >= 0 && row < tab_rows && x > tab_r[row]) tab_r[row] = x;
}

// The classic page pixel under a canvas pixel, or -1 off the page.
int32_t page_under(int32_t x, int32_t y) {
  const HrPass &p = viv_hr;
  const int32_t cx = hr_floor_div(x - p.frame_x, p.n), cy = hr_floor_div(y - p.frame_y, p.n);
  if (cx < 0 || cx > 319 || cy < 0 || cy > 199) return -1;
  return seg_ptr(p.page)[cy * 320 + cx];
}

void logic_span(int32_t y, int32_t x0, int32_t x1, uint8_t v, bool is_or) {
  const HrPass &p = viv_hr;
  LayerCell *row = p.layer + int64_t(y) * p.w;
  uint8_t *nrow = p.night ? p.night + int64_t(y) * p.w : nullptr;
  for (int32_t x = x0; x <= x1; x++) {
    if (in_cutout(x, y)) continue;
    const LayerCell cell = row[x];
    if (cell & LC_SET) {
      const uint8_t r = is_or ? uint8_t(v | (cell & 0xFF)) : uint8_t(v & (cell & 0xFF));
      row[x] = r < 96 ? LayerCell(r | LC_SET) : LayerCell(r | LC_SET | (cell & 0xFC00));
      if (nrow && (nrow[x] == 0 || nrow[x] == 0xFF)) nrow[x] = hr_night_obj(x, y);
    } else {
      const int32_t under = page_under(x, y);
      uint8_t r;
      if (under < 0) r = is_or ? v : 0;
      else r = is_or ? uint8_t(v | under) : uint8_t(v & under);
      row[x] = LayerCell(r | LC_SET);
      if (nrow) nrow[x] = hr_night_obj(x, y);
    }
  }
}

// Safety: spans and cells are cut to the canvas; a caller's bad rectangle
// would otherwise write outside the layer.
bool cut_to_canvas(int32_t y, int32_t *x0, int32_t *x1) {
  const HrPass &p = viv_hr;
  if (!p.layer || y < 0 || y >= p.h) return false;
  if (*x0 < 0) *x0 = 0;
  if (*x1 > p.w - 1) *x1 = p.w - 1;
  return *x0 <= *x1;
}

}  // namespace

void hr_raster_begin() {
  const int32_t h = viv_hr.h;
  if (!tab_l || !tab_r || tab_rows != h) {
    std::free(tab_l), std::free(tab_r);
    tab_l = tab_r = nullptr;
    tab_rows = 0;
    if (h > 0) {
      tab_l = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(h)));
      tab_r = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(h)));
    }
    if (!tab_l || !tab_r) {
      std::free(tab_l), std::free(tab_r);
      tab_l = tab_r = nullptr;
      viv_hr.active = 0;
      return;
    }
    tab_rows = h;
  }
  for (int32_t y = 0; y < tab_rows; y++) tab_l[y] = TAB_EMPTY_L, tab_r[y] = TAB_EMPTY_R;
  const int32_t n = viv_hr.n, fx = viv_hr.frame_x, fy = viv_hr.frame_y;
  for (int32_t r = 0; r < CLASSIC_SPAN_ROWS; r++) {
    const int16_t l = dg_s16(uint16_t(SORTY_SPAN_LEFT + 2 * r));
    const int16_t rt = dg_s16(uint16_t(SORTY_SPAN_RIGHT + 2 * r));
    if (l == R3D_SPAN_EMPTY_LEFT && rt == R3D_SPAN_EMPTY_RIGHT) continue;
    for (int32_t i = 0; i < n; i++) {
      const int32_t y = r * n + fy + i;
      if (y < 0 || y >= tab_rows) continue;
      tab_l[y] = l == R3D_SPAN_EMPTY_LEFT ? INT_MAX : l * n + fx;
      tab_r[y] = rt == R3D_SPAN_EMPTY_RIGHT ? TAB_EMPTY_R : fx + (rt + 1) * n - 1;
    }
  }
  const int16_t top = dg_s16(SORTY_SPAN_TOP);
  hr_miny = top == R3D_SPAN_TOP_NONE ? INT_MAX : top * n + fy;
}

namespace {

// A span with everything its cells take from the moment it was made: the
// colour pair and pattern, the shade code, the night mode and the object
// distance of mode 1.
struct Span {
  int32_t y, x0, x1;
  float obj;
  uint16_t code;
  uint8_t c, e, night;
  bool pattern, skip, ready;
  // A recorded fill's stamp: flat cells of colour c, night byte 0, the
  // cut-out not left out.
  bool stamp;
};

Span span_now(int32_t y, int32_t x0, int32_t x1, uint8_t c, uint8_t e, bool pattern, bool skip) {
  return {y, x0, x1, hr_ns.obj_factor, hr_put_code, c, e, hr_put_night, pattern, skip, hr_ns.ready, false};
}

// The night layer the kept stamps clear (the work layers' at the time).
uint8_t *stamp_night = nullptr;

// The night bytes of cells [a, z] of row y: per pixel in mode 1, else one
// value (the values come in as copies so that the byte stores, which may
// alias anything, leave them in registers).
void night_cells(uint8_t *nrow, int32_t a, int32_t z, int32_t y, uint8_t mode, float obj, bool ready) {
  if (mode == 1) {
    for (int32_t x = a; x <= z; x++) nrow[x] = hr_night_obj_of(obj, ready, x, y);
    return;
  }
  std::memset(nrow + a, mode == 2 ? 0xFF : 0, size_t(z - a + 1));
}

// Writes only row s.y of the 3D and night layers.
void span_write(const Span &s) {
  const HrPass &p = viv_hr;
  const int32_t y = s.y;
  int32_t x0 = s.x0, x1 = s.x1;
  if (x0 > x1) return;
  if (s.stamp) {
    if (!cut_to_canvas(y, &x0, &x1)) return;
    LayerCell *row = p.layer + int64_t(y) * p.w;
    const LayerCell v = LayerCell(s.c | LC_SET | LC_FLAT);
    for (int32_t x = x0; x <= x1; x++) row[x] = v;
    if (stamp_night) std::memset(stamp_night + int64_t(y) * p.w + x0, 0, size_t(x1 - x0 + 1));
    return;
  }
  if (p.cutout && y >= p.cut_y0 && y < p.cut_y1 && x0 <= p.cut_x1 && x1 >= p.cut_x0) {
    if (x0 < p.cut_x0) {
      Span left = s;
      left.x1 = p.cut_x0 - 1;
      span_write(left);
    }
    x0 = p.cut_x1 + 1;
    if (x0 > x1) return;
  }
  if (!cut_to_canvas(y, &x0, &x1)) return;
  LayerCell *row = p.layer + int64_t(y) * p.w;
  uint8_t *nrow = p.night ? p.night + int64_t(y) * p.w : nullptr;
  const uint8_t mode = s.night;
  const float obj = s.obj;
  const bool ready = s.ready;
  if (!s.pattern || (s.c == s.e && !s.skip)) {
    const LayerCell v = LayerCell(s.c | s.code | LC_SET);
    for (int32_t x = x0; x <= x1; x++) row[x] = v;
    if (nrow) night_cells(nrow, x0, x1, y, mode, obj, ready);
    return;
  }
  const LayerCell odd = LayerCell(s.e | s.code | LC_SET), even = LayerCell(s.c | s.code | LC_SET);
  // A cell is odd when its classic column and row from the frame (its own
  // column and row with the fine dither) add up to an odd number: along
  // the row the parity holds over blocks of N cells (of one cell with the
  // fine dither), which are written whole.
  const int32_t bw = p.dither_fine ? 1 : p.n;
  const int32_t ypar = (p.dither_fine ? y - p.frame_y : hr_floor_div(y - p.frame_y, p.n)) & 1;
  int32_t q = hr_floor_div(x0 - p.frame_x, bw);
  int32_t a = x0, b = p.frame_x + (q + 1) * bw - 1;
  for (; a <= x1; q++, a = b + 1, b += bw) {
    const int32_t z = b < x1 ? b : x1;
    const bool is_odd = ((q & 1) ^ ypar) != 0;
    if (!is_odd && s.skip) continue;
    const LayerCell v = is_odd ? odd : even;
    for (int32_t x = a; x <= z; x++) row[x] = v;
    if (nrow) night_cells(nrow, a, z, y, mode, obj, ready);
  }
}

// The spans of a display pass's polygons and lines, kept in the order they
// came and written by rows on the worker pool when anything else is to
// touch the layers (hr_raster_flush): a span writes only its own row, so each
// row's spans written in their order give the cells of writing them all
// one after the other, while the game thread goes on with the next faces.
std::vector<Span> kept, by_row;
std::vector<uint32_t> row_first, fill_at;
constexpr size_t KEPT_MAX = size_t(1) << 18;
// Set while a row job of the backdrop writes spans on the workers: they
// are not to flush.
bool row_job = false;

void write_in_order() {
  viv_par_join();
  for (const Span &s : kept) span_write(s);
  kept.clear();
}

struct FlushJob {
  int32_t lo, hi;
  bool end;   // the night pass end over rows e0..e1 after the spans
  int32_t e0, e1;
};

void flush_rows(void *user, int32_t from, int32_t to) {
  const FlushJob &j = *static_cast<const FlushJob *>(user);
  for (int32_t y = from; y < to; y++) {
    if (y >= j.lo && y <= j.hi) {
      const size_t k = size_t(y - j.lo);
      for (uint32_t i = row_first[k]; i < row_first[k + 1]; i++) span_write(by_row[i]);
    }
    if (j.end && y >= j.e0 && y <= j.e1) hr_night_pass_end_row(y);
  }
}

// The kept spans sorted by row into by_row; false (and the spans written
// in their order) when there is no room for that.
bool sort_kept(int32_t *lo_out, int32_t *hi_out) {
  int32_t lo = INT_MAX, hi = INT_MIN;
  for (const Span &s : kept) lo = s.y < lo ? s.y : lo, hi = s.y > hi ? s.y : hi;
  const size_t rows = size_t(int64_t(hi) - lo + 1);
  try {
    row_first.assign(rows + 1, 0);
    fill_at.resize(rows);
    by_row.resize(kept.size());
  } catch (...) {
    // Safety: no room for the spans sorted by row; they are written in
    // their order on the caller.
    write_in_order();
    return false;
  }
  for (const Span &s : kept) row_first[size_t(s.y - lo) + 1]++;
  for (size_t r = 0; r < rows; r++) row_first[r + 1] += row_first[r];
  for (size_t r = 0; r < rows; r++) fill_at[r] = row_first[r];
  for (const Span &s : kept) by_row[fill_at[size_t(s.y - lo)]++] = s;
  kept.clear();
  *lo_out = lo, *hi_out = hi;
  return true;
}

void emit(int32_t y, int32_t x0, int32_t x1, uint8_t c, uint8_t e, bool pattern, bool skip) {
  const Span s = span_now(y, x0, x1, c, e, pattern, skip);
  if (x0 > x1 || y < 0 || y >= viv_hr.h || !viv_hr.layer) return;
  // Only a display pass keeps them: its layers are read by nothing but
  // its own code, which flushes first. A live frame's layers are there for
  // whoever holds their pointers when a face returns.
  if (!viv_sbx) {
    span_write(s);
    return;
  }
  if (kept.size() >= KEPT_MAX) hr_raster_flush();
  // Safety: with no room to keep a span the kept ones are written now, in
  // their order, and this one after them.
  try {
    kept.push_back(s);
  } catch (...) {
    write_in_order();
    span_write(s);
  }
}

}  // namespace

// A job handed off may be writing spans (or clearing the layers): the
// callers' flush joins it before they change what the spans read.
bool hr_raster_kept() { return !kept.empty() || viv_par_handed(); }

bool hr_raster_keep_stamp(int32_t x, int32_t y, int32_t w, int32_t rows, uint8_t colour, uint16_t *l3d,
                          uint8_t *l3n) {
  const HrPass &p = viv_hr;
  if (!viv_sbx || row_job || !p.layer || l3d != p.layer || !l3n || w <= 0 || rows <= 0 || p.w != viv_cv.w ||
      p.h != viv_cv.h)
    return false;
  if (!kept.empty() && stamp_night != l3n) hr_raster_flush();
  if (kept.size() + size_t(rows) > KEPT_MAX) hr_raster_flush();
  // Safety: with no room to keep them the stamp is written by the caller,
  // after the kept spans.
  try {
    kept.reserve(kept.size() + size_t(rows));
  } catch (...) {
    hr_raster_flush();
    return false;
  }
  stamp_night = l3n;
  Span s{};
  s.x0 = x, s.x1 = x + w - 1, s.c = colour, s.stamp = true;
  for (int32_t r = 0; r < rows; r++) {
    s.y = y + r;
    kept.push_back(s);
  }
  return true;
}
void hr_raster_row_job(bool on) { row_job = on; }

namespace {
// Writes the kept spans row by row on the pool, once a job handed off is
// joined and a waiting clear done; handed off itself when off. The job's
// record outlives the call for a job handed off; one flush joins the last
// before it writes the record again.
void flush_kept(bool off) {
  viv_par_join();
  viv_clear_done();
  if (kept.empty()) return;
  int32_t lo, hi;
  if (!sort_kept(&lo, &hi)) return;
  static FlushJob j;
  j = {lo, hi, false, 0, -1};
  if (off)
    viv_par_share_async(lo, hi + 1, 4, flush_rows, &j);
  else
    viv_par_share(lo, hi + 1, 4, flush_rows, &j);
}
}  // namespace

void hr_raster_flush() { flush_kept(false); }

void hr_raster_hand_off() {
  if (hr_raster_kept()) flush_kept(true);
}

void hr_raster_flush_end() {
  viv_par_join();
  viv_clear_done();
  int32_t e0 = 0, e1 = -1;
  const bool staged = hr_night_pass_end_prepare(&e0, &e1), end = staged && e0 <= e1;
  int32_t lo = 0, hi = -1;
  if (!kept.empty() && !sort_kept(&lo, &hi)) lo = 0, hi = -1;
  FlushJob j = {lo, hi, end, e0, e1};
  const int32_t a = lo <= hi ? (end && e0 < lo ? e0 : lo) : e0;
  const int32_t b = lo <= hi ? (end && e1 > hi ? e1 : hi) : e1;
  if ((lo <= hi || end) && a <= b) viv_par_share(a, b + 1, 4, flush_rows, &j);
  if (staged) hr_night_pass_end_done();
}

void span_run(int32_t y, int32_t x0, int32_t x1, uint8_t c, uint8_t e, bool pattern, bool skip) {
  if (!row_job) hr_raster_flush();
  span_write(span_now(y, x0, x1, c, e, pattern, skip));
}

void hr_put_span(int32_t y, int32_t x0, int32_t x1, uint8_t colour) {
  span_run(y, x0, x1, colour, colour, false, false);
}

void hr_put(int32_t x, int32_t y, uint8_t colour) {
  hr_raster_flush();
  const HrPass &p = viv_hr;
  if (in_cutout(x, y) || !p.layer || x < 0 || x >= p.w || y < 0 || y >= p.h) return;
  p.layer[int64_t(y) * p.w + x] = LayerCell(colour | hr_put_code | LC_SET);
  if (p.night) p.night[int64_t(y) * p.w + x] = night_value(x, y);
}

void hr_edge_dda(const HrEdge *e) {
  if (hr_tracing) {
    const int32_t w[4] = {e->xa, e->ya, e->xb, e->yb};
    hr_trace(1, 4, w);
  }
  const bool a_first = e->xa <= e->xb;
  const int32_t x0 = a_first ? e->xa : e->xb, y0 = a_first ? e->ya : e->yb;
  const int32_t x1 = a_first ? e->xb : e->xa, y1 = a_first ? e->yb : e->ya;
  const int64_t dx = int64_t(x1) - x0;
  const int32_t ymin = y0 < y1 ? y0 : y1, ymax = y0 < y1 ? y1 : y0;
  const int32_t s = y1 >= y0 ? 1 : -1;
  const int64_t dy = int64_t(ymax) - ymin;
  const HrPass &p = viv_hr;
  if (ymin < p.clip_y0 || ymax > p.clip_y1 || ymin < 0 || ymax >= tab_rows) return;
  if (ymin < hr_miny) hr_miny = ymin;
  int32_t row = y0;
  if (dx < dy) {
    int64_t err = -((dy + 1) >> 1);
    int32_t x = x0;
    for (int64_t i = 0; i <= dy; i++, row += s) {
      take(row, x);
      err += dx;
      if (err >= 0) x++, err -= dy;
    }
    return;
  }
  int64_t err = -((dx + 1) >> 1);
  take_l(y0, x0);
  for (int64_t i = 0; i <= dx; i++) {
    const int32_t x = int32_t(x0 + i);
    const bool last = i == dx;
    err += dy;
    if (err >= 0) {
      take_r(row, x);
      err -= dx;
      if (!last) {
        row += s;
        take_l(row, x + 1);
      }
    } else if (last) {
      take_r(row, x);
    }
  }
}

void hr_wall_fill(int32_t a, int32_t b, int32_t x) {
  if (hr_tracing) {
    const int32_t w[3] = {a, b, x};
    hr_trace(2, 3, w);
  }
  const HrPass &p = viv_hr;
  int32_t lo = a < b ? a : b, hi = a < b ? b : a;
  if (!(hi > p.clip_y0 && lo < p.clip_y1)) return;
  if (lo < p.clip_y0) lo = p.clip_y0;
  if (hi > p.clip_y1) hi = p.clip_y1;
  if (lo == hi) return;
  if (lo < hr_miny) hr_miny = lo;
  for (int32_t r = lo; r <= hi && r < tab_rows; r++) take(r, x);
}

void hr_fill(uint16_t colour) {
  if (hr_tracing) {
    const int32_t w[1] = {int32_t(colour)};
    hr_trace(3, 1, w);
  }
  const HrPass &p = viv_hr;
  const uint8_t u = uint8_t(colour >> 8), v = uint8_t(colour);
  if (u == R3D_COLOUR_SOLID) hr_put_code = hr_shade_code(colour);
  if (u != R3D_COLOUR_NONE && u != R3D_COLOUR_OR && u != R3D_COLOUR_AND) hr_put_night = hr_night_mode(0, v);
  // Safety: a first row above the tables names no row; the fill ends.
  for (int32_t y = hr_miny < 0 ? tab_rows : hr_miny; y < tab_rows && tab_l[y] != INT_MAX; y++) {
    const int32_t l = tab_l[y], r = tab_r[y];
    tab_l[y] = TAB_EMPTY_L, tab_r[y] = TAB_EMPTY_R;
    if (l > p.clip_x1 || r < p.clip_x0 || u == R3D_COLOUR_NONE) continue;
    const int32_t xa = l > p.clip_x0 ? l : p.clip_x0, xb = r < p.clip_x1 ? r : p.clip_x1;
    if (u == R3D_COLOUR_OR || u == R3D_COLOUR_AND) {
      // These read the cells and the page under them: what is kept goes
      // first.
      hr_raster_flush();
      int32_t a = xa, b = xb;
      if (cut_to_canvas(y, &a, &b)) logic_span(y, a, b, v, u == R3D_COLOUR_OR);
    } else if (u == R3D_COLOUR_CHECKER) {
      emit(y, xa, xb, 0, v, true, true);
    } else if (u == R3D_COLOUR_SOLID) {
      emit(y, xa, xb, v, v, true, false);
    } else {
      emit(y, xa, xb, v, u, true, false);
    }
  }
  hr_miny = INT_MAX;
  hr_put_night = 0;
  hr_put_code = 0;
}

namespace {
// Each row of the pen is a span: the same cells and night bytes as a
// pixel at a time (span_run leaves out the cut-out and cuts to the canvas
// as hr_put does).
void pen_point(int32_t x, int32_t y, uint8_t colour) {
  const HrPass &p = viv_hr;
  int32_t xa = x + p.pen_off, xb = x + p.pen_off + p.pen - 1;
  if (xa < p.clip_x0) xa = p.clip_x0;
  if (xb > p.clip_x1) xb = p.clip_x1;
  if (xa > xb) return;
  for (int32_t yy = y + p.pen_off; yy < y + p.pen_off + p.pen; yy++) {
    if (yy < p.clip_y0 || yy > p.clip_y1) continue;
    emit(yy, xa, xb, colour, colour, false, false);
  }
}
}  // namespace

namespace {
// The line's points in the order of the classic line routine, to point.
template <class Point>
void line_points(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Point point) {
  const int64_t adx = x1 >= x0 ? int64_t(x1) - x0 : int64_t(x0) - x1;
  const int64_t ady = y1 >= y0 ? int64_t(y1) - y0 : int64_t(y0) - y1;
  if (adx < ady) {
    const bool from0 = y1 >= y0;
    int32_t x = from0 ? x0 : x1, y = from0 ? y0 : y1;
    const int32_t ox = from0 ? x1 : x0;
    const int32_t step = ox < x ? -1 : 1;
    int64_t err = -((ady + 1) >> 1);
    for (int64_t i = 0; i <= ady; i++) {
      point(x, y);
      err += adx;
      y++;
      if (err >= 0) x += step, err -= ady;
    }
    return;
  }
  const bool from0 = x0 <= x1;
  int32_t x = from0 ? x0 : x1, y = from0 ? y0 : y1;
  const int32_t oy = from0 ? y1 : y0;
  const int32_t step = oy < y ? -1 : 1;
  int64_t err = -((adx + 1) >> 1);
  for (int64_t i = 0; i <= adx; i++) {
    point(x, y);
    if (err + ady < 0) {
      err += ady;
    } else {
      err += ady - adx;
      y += step;
    }
    x++;
  }
}

// The columns the line's points take on each of its rows.
std::vector<int32_t> row_lo, row_hi;
}  // namespace

void hr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
  const HrPass &p = viv_hr;
  if (hr_tracing) {
    const int32_t w[7] = {x0, y0, x1, y1, colour, p.pen, p.pen_off};
    hr_trace(4, 7, w);
  }
  if (p.pen <= 0) return;
  // Every cell of a line gets the same colour word and the night byte of
  // its own place, so the pen squares may be written in any order: each
  // canvas row gets the union of the squares over it as one span. The
  // points' rows run without a gap and their columns step by at most one,
  // so that union is one run of columns.
  const int64_t ylo = y0 < y1 ? y0 : y1, rows = (y0 < y1 ? int64_t(y1) - y0 : int64_t(y0) - y1) + 1;
  bool room = rows <= 65536;
  // Safety: without room for the rows' columns the squares are written one
  // by one.
  try {
    if (room) row_lo.assign(size_t(rows), INT_MAX), row_hi.assign(size_t(rows), INT_MIN);
  } catch (...) {
    room = false;
  }
  if (!room) {
    line_points(x0, y0, x1, y1, [&](int32_t x, int32_t y) { pen_point(x, y, colour); });
    return;
  }
  bool inside = true;
  line_points(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    const int64_t r = int64_t(y) - ylo;
    if (r < 0 || r >= rows) {
      inside = false;
      return;
    }
    if (x < row_lo[size_t(r)]) row_lo[size_t(r)] = x;
    if (x > row_hi[size_t(r)]) row_hi[size_t(r)] = x;
  });
  for (int64_t r = 0; inside && r < rows; r++) inside = row_lo[size_t(r)] <= row_hi[size_t(r)];
  if (!inside) {
    line_points(x0, y0, x1, y1, [&](int32_t x, int32_t y) { pen_point(x, y, colour); });
    return;
  }
  const int64_t off = p.pen_off, pen = p.pen;
  for (int64_t yy = ylo + off; yy <= ylo + rows - 1 + off + pen - 1; yy++) {
    if (yy < p.clip_y0 || yy > p.clip_y1) continue;
    // The points whose pen covers row yy: rows yy - off - pen + 1 .. yy - off.
    int64_t a = yy - off - pen + 1 - ylo, b = yy - off - ylo;
    if (a < 0) a = 0;
    if (b > rows - 1) b = rows - 1;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int64_t r = a; r <= b; r++) {
      if (row_lo[size_t(r)] < lo) lo = row_lo[size_t(r)];
      if (row_hi[size_t(r)] > hi) hi = row_hi[size_t(r)];
    }
    int64_t xa = lo + off, xb = hi + off + pen - 1;
    if (xa < p.clip_x0) xa = p.clip_x0;
    if (xb > p.clip_x1) xb = p.clip_x1;
    if (xa <= xb) emit(int32_t(yy), int32_t(xa), int32_t(xb), colour, colour, false, false);
  }
}

void hr_draw_line_shaded(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
  hr_put_code = hr_shade_code(colour);
  hr_put_night = hr_night_mode(1, hr_shade_lo(colour));
  hr_draw_line(x0, y0, x1, y1, uint8_t(colour));
  hr_put_code = 0;
  hr_put_night = 0;
}

bool hr_tab_row(int32_t y, int32_t *l, int32_t *r) {
  if (y < 0 || y >= tab_rows) return false;
  *l = tab_l[y], *r = tab_r[y];
  return true;
}

void hr_raster_regions(VivRegAdd add) { add(&hr_miny, sizeof hr_miny); }

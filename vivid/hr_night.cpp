// True night: the two brightness tables, the factor of every pixel the
// pass writes, the backdrop and pass-end fills and the late pixels. The
// row passes run on the worker pool; each worker writes its own rows.
#include "vivid/hr_night.h"
#include "vivid/hr_raster.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_pass.h"
#include "vivid/hr_runs.h"
#include "vivid/par.h"
#include "vivid/viv_canvas.h"
#include "vivid/vivid.h"

NightState hr_ns = {};

namespace {

uint8_t lut_d[NIGHT_LUT_D];
uint8_t lut_s[NIGHT_LUT_S];
bool lut_ready = false;
bool luts_fall = false;  // both tables never rise (see backdrop_row)

struct NightLast {
  bool valid;
  NightPlane plane;
  int32_t w, h;
  int32_t clip[4];   // x0, y0, x1, y1
  uint8_t cutout;
  int32_t cut[4];    // x0, x1, y0, y1 (y1 exclusive)
} last;

long late_px = 0;
std::atomic<long> late_add{0};

uint8_t lut_value(double v) {
  const double r = std::round(v * 256);
  return uint8_t(r < 1 ? 1 : r > 254 ? 254 : r);
}

void build_luts() {
  for (int32_t i = 0; i < NIGHT_LUT_D; i++) lut_d[i] = lut_value(std::exp(-8.0 * i / 3000) * 0.44 + 0.06);
  for (int32_t j = 0; j < NIGHT_LUT_S; j++)
    lut_s[j] = lut_value(std::exp(-(j / 512.0) / 0.15) * 0.19999999999999998 + 0.1);
  luts_fall = true;
  for (int32_t i = 1; i < NIGHT_LUT_D; i++) luts_fall = luts_fall && lut_d[i] <= lut_d[i - 1];
  for (int32_t j = 1; j < NIGHT_LUT_S; j++) luts_fall = luts_fall && lut_s[j] <= lut_s[j - 1];
  lut_ready = true;
}

uint8_t sky_rule(const NightPlane &p, double t) {
  if (t == 0) return lut_s[0];
  const double v = t / p.sky_scale * 512 + 0.5;
  return lut_s[v >= NIGHT_LUT_S - 1 ? NIGHT_LUT_S - 1 : int32_t(v)];
}

uint8_t distance_rule(double d) {
  if (d <= 0) return lut_d[0];
  const double v = d * 0.125 + 0.5;
  return v >= NIGHT_LUT_D - 1 ? lut_d[NIGHT_LUT_D - 1] : lut_d[int32_t(v)];
}

double ground_distance(const NightPlane &p, double t) { return 1 / (-t / p.ground_scale + 1.0 / 131072); }

double height(const NightPlane &p, int32_t x, int32_t y) { return x * p.kx + y * p.ky + p.k0; }

float object_distance() {
  if (!viv_hr.night) return -1;
  const int32_t kind = dg_u8(SORTY_PLACE_KIND);
  const double e = dg_s16(uint16_t(SORTY_KIND_EXTENT + 2 * (kind < 7 ? kind : 7)));
  const double v = e + dg_s32(uint16_t(SORTY_PLACE_VIEW + 8)) / 65536.0;
  return float(v > 0 ? v : 0);
}

// A row job over a rectangle of the night layer.
struct RowJob {
  NightPlane plane;
  uint8_t *night;
  const LayerCell *l3d;
  int32_t w;
  int32_t x0, x1;
  uint8_t cutout;
  int32_t cut[4];
  bool in_cut(int32_t x, int32_t y) const {
    return cutout && y >= cut[2] && y < cut[3] && x >= cut[0] && x <= cut[1];
  }
};

RowJob job_of_pass() {
  const HrPass &p = viv_hr;
  RowJob j = {};
  j.plane = hr_ns.plane;
  j.night = p.night;
  j.l3d = p.layer;
  j.w = p.w;
  j.x0 = p.clip_x0 > 0 ? p.clip_x0 : 0;
  j.x1 = p.clip_x1 < p.w - 1 ? p.clip_x1 : p.w - 1;
  j.cutout = p.cutout;
  j.cut[0] = p.cut_x0, j.cut[1] = p.cut_x1, j.cut[2] = p.cut_y0, j.cut[3] = p.cut_y1;
  return j;
}

// The plane's rules along one row, with the row's share of the height
// taken once. A power-of-two sky scale divides exactly as a product by
// its reciprocal, so the sky index then costs no division.
struct RowRules {
  const NightPlane &p;
  double yk;
  bool sky_exact;
  double sky_mul;
  RowRules(const NightPlane &pl, int32_t y) : p(pl), yk(y * pl.ky) {
    int e = 0;
    sky_exact = pl.sky_scale > 0 && std::frexp(pl.sky_scale, &e) == 0.5;
    sky_mul = sky_exact ? 512 / pl.sky_scale : 0;
  }
  double t(int32_t x) const { return x * p.kx + yk + p.k0; }
  uint8_t sky(double t) const {
    if (!sky_exact) return sky_rule(p, t);
    if (t == 0) return lut_s[0];
    const double v = t * sky_mul + 0.5;
    return lut_s[v >= NIGHT_LUT_S - 1 ? NIGHT_LUT_S - 1 : int32_t(v)];
  }
  uint8_t plane(double t) const { return t >= 0 ? sky(t) : distance_rule(ground_distance(p, t)); }
};

// The tables fall with distance and height, so along a row a factor is a
// monotone function of the column on either side of the horizon: the keys
// carry the side, and equal keys at two columns mean the same factor at
// every column between (see hr_runs.h). Tables that did not fall would be
// taken cell by cell.
int32_t side_of(double t) { return t < 0 ? 0 : t == 0 ? 1 : 2; }

// The factor of a backdrop cell of colour b at height t.
uint8_t backdrop_factor(const RowRules &r, uint8_t b, double t) {
  if (b >= 128 && b <= 143) return t <= 0 ? lut_s[0] : r.sky(t);
  if (b >= 112 && b <= 127) return t < 0 ? distance_rule(ground_distance(r.p, t)) : lut_d[NIGHT_LUT_D - 1];
  return r.plane(t);
}

// The factors of columns a..e of a row whose cells there are all of
// colour b.
void backdrop_run(const RowRules &r, uint8_t *nrow, int32_t a, int32_t e, uint8_t b) {
  if (!luts_fall) {
    for (int32_t i = a; i <= e; i++) nrow[i] = backdrop_factor(r, b, r.t(i));
    return;
  }
  hr_monotone_runs(
      a, e,
      [&](int32_t cx) {
        const double t = r.t(cx);
        return side_of(t) << 8 | backdrop_factor(r, b, t);
      },
      [&](int32_t u, int32_t z, int32_t key) { std::memset(nrow + u, uint8_t(key), size_t(z - u + 1)); });
}

// Columns ra..rb of row y.
void backdrop_row(const RowJob &j, int32_t y, int32_t ra, int32_t rb) {
  const LayerCell *row = j.l3d + int64_t(y) * j.w;
  uint8_t *nrow = j.night + int64_t(y) * j.w;
  const RowRules r(j.plane, y);
  const bool cut_row = j.cutout && y >= j.cut[2] && y < j.cut[3];
  const int32_t x0 = j.x0 > ra ? j.x0 : ra, x1 = j.x1 < rb ? j.x1 : rb;
  for (int32_t x = x0; x <= x1;) {
    const LayerCell c = row[x];
    const bool in_cut = cut_row && x >= j.cut[0] && x <= j.cut[1];
    if ((c & 0x300) != 0x100 || in_cut) {
      x = in_cut ? j.cut[1] + 1 : x + 1;
      continue;
    }
    const int32_t lim = cut_row && x < j.cut[0] && j.cut[0] - 1 < x1 ? j.cut[0] - 1 : x1;
    // Only the colour and the set and stamped bits choose the rule.
    const int32_t e = hr_run_end16(row, x, lim, 0x3FF);
    backdrop_run(r, nrow, x, e, uint8_t(c));
    x = e + 1;
  }
}

// The backdrop job of the pass: written by the game thread before the row
// jobs, only read by them.
RowJob staged;

void backdrop_rows(void *user, int32_t from, int32_t to) {
  const RowJob &j = *static_cast<const RowJob *>(user);
  for (int32_t y = from; y < to; y++) backdrop_row(j, y, INT32_MIN, INT32_MAX);
}

// The plane factor over a run of cells.
void plane_run(const RowRules &r, uint8_t *nrow, int32_t a, int32_t z) {
  if (!luts_fall) {
    for (int32_t i = a; i <= z; i++) nrow[i] = r.plane(r.t(i));
    return;
  }
  hr_monotone_runs(
      a, z,
      [&](int32_t cx) {
        const double t = r.t(cx);
        return (t >= 0 ? 256 : 0) | r.plane(t);
      },
      [&](int32_t u, int32_t v, int32_t key) {
        for (int32_t i = u; i <= v; i++) nrow[i] = uint8_t(key);
      });
}

void pass_end_rows(void *user, int32_t from, int32_t to) {
  const RowJob &j = *static_cast<const RowJob *>(user);
  for (int32_t y = from; y < to; y++) {
    uint8_t *nrow = j.night + int64_t(y) * j.w;
    const RowRules r(j.plane, y);
    const bool cut_row = j.cutout && y >= j.cut[2] && y < j.cut[3];
    for (int32_t x = j.x0; x <= j.x1;) {
      if (j.x1 - x >= 8 && hr_none_zero8(nrow + x)) {
        x += 8;
        continue;
      }
      const bool in_cut = cut_row && x >= j.cut[0] && x <= j.cut[1];
      if (nrow[x] != 0 || in_cut) {
        x = in_cut ? j.cut[1] + 1 : x + 1;
        continue;
      }
      const int32_t lim = cut_row && x < j.cut[0] && j.cut[0] - 1 < j.x1 ? j.cut[0] - 1 : j.x1;
      const int32_t e = hr_zero_end8(nrow, x, lim);
      plane_run(r, nrow, x, e);
      x = e + 1;
    }
  }
}

void late_rows(void *user, int32_t from, int32_t to) {
  const RowJob &j = *static_cast<const RowJob *>(user);
  long count = 0;
  for (int32_t y = from; y < to; y++) {
    const LayerCell *row = j.l3d + int64_t(y) * j.w;
    uint8_t *nrow = j.night + int64_t(y) * j.w;
    const RowRules r(j.plane, y);
    const bool cut_row = j.cutout && y >= j.cut[2] && y < j.cut[3];
    for (int32_t x = j.x0; x <= j.x1; x++) {
      if (j.x1 - x >= 8 && hr_none_zero8(nrow + x)) {
        x += 7;
        continue;
      }
      if (nrow[x] != 0 || !(row[x] & LC_SET) || (cut_row && x >= j.cut[0] && x <= j.cut[1])) continue;
      nrow[x] = r.plane(r.t(x));
      count++;
    }
  }
  late_add.fetch_add(count);
}

void rows_over_pool(int32_t y0, int32_t y1, ParFn fn, RowJob *j) {
  if (y0 < 0) y0 = 0;
  if (y1 >= y0) viv_par_share(y0, y1 + 1, 4, fn, j);
}

}  // namespace

const uint8_t *hr_night_lut_d() {
  if (!lut_ready) build_luts();
  return lut_d;
}
const uint8_t *hr_night_lut_s() {
  if (!lut_ready) build_luts();
  return lut_s;
}

uint8_t hr_night_plane_factor(const NightPlane &p, int32_t x, int32_t y) {
  const double t = height(p, x, y);
  return t >= 0 ? sky_rule(p, t) : distance_rule(ground_distance(p, t));
}

void hr_night_cond(uint8_t code) {
  if (!viv_hr.active) return;
  if (code == 10 || code == 11) hr_ns.cond_pending = true;
}

void hr_night_elem() {
  if (!viv_hr.active) return;
  hr_ns.cond_cur = hr_ns.cond_pending;
  hr_ns.cond_pending = false;
}

void hr_night_pass_begin(bool full) {
  hr_raster_flush();
  hr_night_late();
  viv_hr.night = nullptr;
  hr_ns = {};
  hr_ns.obj_factor = -1;
  if (!full || !viv_true_night_on() || dg_u16(SORTY_NIGHT_FLAG) == 0 || dg_u8(SORTY_ORTHO_MODE) != 0) return;
  if (!lut_ready) build_luts();
  // Used only once the viewport that begins here has made the work layers
  // ready.
  viv_hr.night = viv_layer_night_pass();
}

void hr_night_object() { hr_ns.obj_factor = object_distance(); }

void hr_night_queue(int32_t slot) {
  if (slot >= 0 && slot < 50) hr_ns.slot_factor[slot] = object_distance();
}

void hr_night_dequeue(int32_t slot) { hr_ns.obj_factor = slot >= 0 && slot < 50 ? hr_ns.slot_factor[slot] : -1; }

uint8_t hr_night_mode(int line, uint8_t colour) {
  if (!viv_hr.night) return 0;
  if (hr_ns.cond_cur || (line && colour >= 144 && colour <= 151)) return 2;
  return hr_ns.obj_factor >= 0 ? 1 : 0;
}

uint8_t hr_night_obj(int32_t x, int32_t y) { return hr_night_obj_of(hr_ns.obj_factor, hr_ns.ready, x, y); }

uint8_t hr_night_obj_of(float obj_factor, bool ready, int32_t x, int32_t y) {
  const NightPlane &p = hr_ns.plane;
  if (obj_factor < 0) return ready ? hr_night_plane_factor(p, x, y) : 0;
  double d = obj_factor;
  if (ready) {
    const double t = height(p, x, y);
    if (t < 0) {
      const double g = ground_distance(p, t);
      if (g < d) d = g;
    }
  }
  return distance_rule(d);
}

bool hr_night_backdrop_prepare(double g, int32_t *from, int32_t *to) {
  const HrPass &p = viv_hr;
  if (!p.night || !p.active || !p.layer) return false;
  // Kept spans take their factors from the plane being replaced.
  if (hr_raster_kept()) hr_raster_flush();
  const double n = p.n;
  const double sr = dg_s16(uint16_t(SORTY_VIEW_SINCOS + 8)) / 32768.0;
  const double cr = dg_s16(uint16_t(SORTY_VIEW_SINCOS + 10)) / 32768.0;
  const double x0 = (p.wide_x + p.e2_x0) / n + dg_s16(SORTY_VIEW_CX);
  const double y0 = (p.wide_y + p.e2_y0) / n + dg_s16(SORTY_VIEW_CY);
  NightPlane &pl = hr_ns.plane;
  pl.kx = sr / n;
  pl.ky = -(4.0 / 3.0) * cr / n;
  pl.k0 = -sr * x0 + (4.0 / 3.0) * cr * y0 - g;
  const uint8_t zoom = dg_u8(SORTY_VIEW_ZOOM);
  pl.sky_scale = (zoom == 0 || (zoom & 0x10)) ? 256.0 : 256.0 * std::ldexp(1.0, zoom);
  if (dg_u8(SORTY_HUD_LAYOUT)) pl.sky_scale /= 2;
  const int16_t alt = dg_s16(SORTY_CAM_ORIGIN_ALT);
  pl.ground_scale = alt >= 2 ? pl.sky_scale * alt : pl.sky_scale;
  hr_ns.ready = true;
  staged = job_of_pass();
  *from = p.clip_y0 > 0 ? p.clip_y0 : 0;
  *to = p.clip_y1 < p.h - 1 ? p.clip_y1 : p.h - 1;
  return true;
}

void hr_night_backdrop_row(int32_t y) { backdrop_row(staged, y, INT32_MIN, INT32_MAX); }
void hr_night_backdrop_row_part(int32_t y, int32_t a, int32_t b) { backdrop_row(staged, y, a, b); }

void hr_night_backdrop_cells(int32_t y, int32_t a, int32_t b, uint16_t v, uint8_t base, bool on) {
  uint8_t *nrow = viv_hr.night + int64_t(y) * viv_hr.w;
  const RowJob &j = staged;
  const int32_t ga = a > j.x0 ? a : j.x0, gb = b < j.x1 ? b : j.x1;
  if (!on || (v & 0x300) != 0x100 || ga > gb) {
    std::memset(nrow + a, base, size_t(b - a + 1));
    return;
  }
  if (ga > a) std::memset(nrow + a, base, size_t(ga - a));
  backdrop_run(RowRules(j.plane, y), nrow, ga, gb, uint8_t(v));
  if (gb < b) std::memset(nrow + gb + 1, base, size_t(b - gb));
}

void hr_night_backdrop(double g) {
  int32_t r0, r1;
  hr_raster_flush();
  if (hr_night_backdrop_prepare(g, &r0, &r1)) rows_over_pool(r0, r1, backdrop_rows, &staged);
}

// The pass-end job, staged by the game thread before its rows run.
RowJob end_staged;

bool hr_night_pass_end_prepare(int32_t *from, int32_t *to) {
  const HrPass &p = viv_hr;
  if (!p.night || !hr_ns.ready) return false;
  end_staged = job_of_pass();
  *from = p.clip_y0 > 0 ? p.clip_y0 : 0;
  *to = p.clip_y1 < p.h - 1 ? p.clip_y1 : p.h - 1;
  return true;
}

void hr_night_pass_end_row(int32_t y) { pass_end_rows(&end_staged, y, y + 1); }

void hr_night_pass_end() {
  hr_raster_flush();
  const HrPass &p = viv_hr;
  if (!p.night || !hr_ns.ready) return;
  RowJob j = job_of_pass();
  rows_over_pool(p.clip_y0, p.clip_y1 < p.h - 1 ? p.clip_y1 : p.h - 1, pass_end_rows, &j);
  hr_night_pass_end_done();
}

void hr_night_pass_end_done() {
  const HrPass &p = viv_hr;
  last.plane = hr_ns.plane;
  last.w = p.w, last.h = p.h;
  last.clip[0] = p.clip_x0, last.clip[1] = p.clip_y0, last.clip[2] = p.clip_x1, last.clip[3] = p.clip_y1;
  last.cutout = p.cutout;
  last.cut[0] = p.cut_x0, last.cut[1] = p.cut_x1, last.cut[2] = p.cut_y0, last.cut[3] = p.cut_y1;
  last.valid = true;
}

void hr_night_late() {
  hr_raster_flush();
  if (!last.valid) return;
  last.valid = false;
  uint8_t *night = viv_layer_night();
  const LayerCell *l3d = viv_layer3d();
  if (!night || !l3d || viv_cv.w != last.w || viv_cv.h != last.h) return;
  RowJob j = {};
  j.plane = last.plane;
  j.night = night;
  j.l3d = l3d;
  j.w = last.w;
  j.x0 = last.clip[0] > 0 ? last.clip[0] : 0;
  j.x1 = last.clip[2] < last.w - 1 ? last.clip[2] : last.w - 1;
  j.cutout = last.cutout;
  for (int i = 0; i < 4; i++) j.cut[i] = last.cut[i];
  late_add.store(0);
  rows_over_pool(last.clip[1], last.clip[3] < last.h - 1 ? last.clip[3] : last.h - 1, late_rows, &j);
  late_px += late_add.load();
}

void hr_night_forget() { last.valid = false; }
long hr_night_late_count() { return late_px; }

void hr_night_regions(VivRegAdd add) {
  add(&hr_ns, sizeof hr_ns);
  add(&last, sizeof last);
  add(&late_px, sizeof late_px);
}

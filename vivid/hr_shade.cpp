// Smooth shading of objects by their exact depth and of the backdrop bands
// by each pixel's height above the horizon. The classic colours stay in
// the 3D layer; each cell gets a signed fraction of a palette step that
// the composition blends toward the neighbouring entry.
#include "vivid/hr_shade.h"
#include "vivid/hr_raster.h"

#include <cmath>
#include <cstdint>

#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_night.h"
#include "vivid/hr_pass.h"
#include "vivid/hr_runs.h"
#include "vivid/par.h"
#include "vivid/vivid.h"

bool hr_smooth = false;
ShadeNote hr_shade_cur = {};

namespace {

ShadeNote queued[SORTY_DRAW_QUEUE_ENTRY_MAX];
struct ColNote {
  bool noted;
  uint8_t colour;
} col;

int32_t place_depth() { return dg_s32(uint16_t(SORTY_PLACE_VIEW + 8)); }

// The classic level of a depth and kind, and the fraction when it agrees
// with the level the classic code stored.
ShadeNote note_for(int32_t depth, uint8_t kind, uint8_t stored) {
  ShadeNote s = {};
  const int32_t d = depth < 0 ? 0 : depth;
  const int8_t h = int8_t(uint8_t((d >> 25) - kind));
  const uint8_t level = h < 0 ? 0 : h >= 32 ? 15 : uint8_t(h >> 1);
  if (kind > 63 || stored != level) return s;
  int32_t f = (d >> 19) - 64 * int32_t(kind);
  f = f < 0 ? 0 : f > 2047 ? 2047 : f;
  if ((f >> 7) != level) return s;
  return {true, level, uint16_t(f >> 1)};
}

int32_t queue_slot(uint16_t entry) {
  const int32_t d = int32_t(entry) - SORTY_DRAW_QUEUE_ENTRY;
  if (d < 0 || d > 1099 || d % SORTY_DRAW_QUEUE_ENTRY_SIZE != 0) return -1;
  return d / SORTY_DRAW_QUEUE_ENTRY_SIZE;
}

struct BandJob {
  double kx, ky, k0;
  double t[16], w[16], tg[16], wg[16];
  // By cell colour 112..143: the band's start and width, and whether it
  // is wide enough to take a gradient.
  struct Col {
    bool on;
    int i;
    double t, w;
  } col[32];
};

// The code of a cell of band b at height d, through a key that never
// decreases as the fraction (d - t) / w grows: below the band, the lower
// half of band 0, and the rounded step otherwise.
constexpr int32_t KEY_BELOW = -1000, KEY_LOW0 = -999;

int32_t band_key(const BandJob::Col &b, double d) {
  const double f = (d - b.t) / b.w;
  if (f < 0) return KEY_BELOW;
  double o = (f < 1 ? f : 1) - 0.5;
  if (b.i == 15 && o > 0) o = 0;
  if (b.i == 0 && o < 0) return KEY_LOW0;
  // Rounded to nearest, halves away from zero, without a libm call per
  // cell.
  const double v = o * 64;
  return int32_t(v < 0 ? -int64_t(0.5 - v) : int64_t(v + 0.5));
}

uint16_t band_code(const BandJob::Col &b, int32_t key) {
  if (key == KEY_BELOW) return b.i > 0 ? uint16_t(1 << 10) : 0;
  if (key == KEY_LOW0) return 0;
  return hr_shade_code_of(key);
}

// A row's share of the height.
double yk_of(const BandJob &j, int32_t y) { return y * j.ky; }

// The gradient over columns a..z of a row whose cells there all hold c
// (set, not stamped, of a band colour that takes the gradient).
void band_run(const BandJob &j, LayerCell *row, int32_t a, int32_t z, double yk, LayerCell c) {
  const BandJob::Col &b = j.col[uint8_t(c) - 112];
  const LayerCell keep = LayerCell(c & 0x3FF);
  hr_monotone_runs(
      a, z, [&](int32_t cx) { return band_key(b, cx * j.kx + yk + j.k0); },
      [&](int32_t u, int32_t v, int32_t key) {
        const LayerCell w = LayerCell(keep | band_code(b, key));
        for (int32_t i = u; i <= v; i++) row[i] = w;
      });
}

// Along a run of equal cells the height is a monotone function of the
// column (each floating step rounds monotonically), so is the key: the
// runs of equal codes are found from a few columns. Only columns ra..rb
// of the row are looked at.
void band_row(const BandJob &j, int32_t y, int32_t ra, int32_t rb) {
  const HrPass &p = viv_hr;
  const int32_t cx0 = p.clip_x0 > 0 ? p.clip_x0 : 0, cx1 = p.clip_x1 < p.w - 1 ? p.clip_x1 : p.w - 1;
  const int32_t x0 = cx0 > ra ? cx0 : ra, x1 = cx1 < rb ? cx1 : rb;
  LayerCell *row = p.layer + int64_t(y) * p.w;
  const bool cut_row = p.cutout && y >= p.cut_y0 && y < p.cut_y1;
  for (int32_t x = x0; x <= x1;) {
    const LayerCell c = row[x];
    const uint32_t k = uint32_t(uint8_t(c)) - 112u;
    const bool in_cut = cut_row && x >= p.cut_x0 && x <= p.cut_x1;
    if ((c & 0x300) != 0x100 || k >= 32 || !j.col[k].on || in_cut) {
      x = in_cut ? p.cut_x1 + 1 : x + 1;
      continue;
    }
    const int32_t lim = cut_row && x < p.cut_x0 && p.cut_x0 - 1 < x1 ? p.cut_x0 - 1 : x1;
    const int32_t e = hr_run_end16(row, x, lim, 0xFFFF);
    band_run(j, row, x, e, yk_of(j, y), c);
    x = e + 1;
  }
}

// The gradient of the backdrop being drawn: written by the game thread
// before the row jobs, only read by them.
BandJob staged;

void band_rows(void *user, int32_t from, int32_t to) {
  const BandJob &j = *static_cast<const BandJob *>(user);
  for (int32_t y = from; y < to; y++) band_row(j, y, INT32_MIN, INT32_MAX);
}

}  // namespace

uint16_t hr_shade_code_of(int64_t m) {
  if (m == 0) return 0;
  const int64_t c = m < -31 ? 1 : m > 31 ? 63 : m + 32;
  return uint16_t(c << 10);
}

void hr_shade_pass_begin() {
  hr_smooth = viv_smooth_on() || viv_hr.night != nullptr;
  hr_shade_cur = {};
  for (ShadeNote &q : queued) q = {};
  col = {};
}

void hr_shade_object() {
  if (!viv_hr.active) return;
  hr_shade_cur = {};
  if (hr_smooth && dg_u8(SORTY_ORTHO_MODE) == 0 && dg_u8(SORTY_HAZE_ON) != 0)
    hr_shade_cur = note_for(place_depth(), dg_u8(SORTY_PLACE_KIND), dg_u8(SORTY_OBJ_SHADE));
  hr_night_object();
}

void hr_shade_queue(uint16_t entry) {
  if (!viv_hr.active) return;
  const int32_t slot = queue_slot(entry);
  if (slot < 0) {
    hr_night_queue(-1);
    return;
  }
  hr_night_queue(slot);
  ShadeNote s = {};
  if (hr_smooth && dg_u8(SORTY_ORTHO_MODE) == 0 && dg_u8(SORTY_HAZE_ON) != 0) {
    s = note_for(place_depth(), dg_u8(SORTY_PLACE_KIND), dg_u8(SORTY_OBJ_SHADE));
    s.valid = s.valid && s.level == dg_u8(uint16_t(entry + 4));
  }
  queued[slot] = s;
}

void hr_shade_dequeue(uint16_t entry) {
  if (!viv_hr.active) return;
  const int32_t slot = queue_slot(entry);
  if (slot < 0) {
    hr_night_dequeue(-1);
    hr_shade_cur = {};
    return;
  }
  hr_night_dequeue(slot);
  hr_shade_cur = queued[slot];
  if (hr_shade_cur.level != dg_u8(SORTY_OBJ_SHADE)) hr_shade_cur.valid = false;
}

void hr_shade_colour(uint16_t colour) {
  if (!viv_hr.active) return;
  col = {true, uint8_t(colour)};
}

uint16_t hr_shade_code(uint16_t colour) {
  const uint8_t b = uint8_t(colour), f = col.colour, base = uint8_t(b & 0xF0);
  const ShadeNote &s = hr_shade_cur;
  if (!hr_smooth || (colour >> 8) != 0xFF || b < 0xA0 || !s.valid || !col.noted) return 0;
  if (dg_u8(SORTY_ORTHO_MODE) != 0 || s.level != dg_u8(SORTY_OBJ_SHADE)) return 0;
  if (f < 0xA0 || (f & 0xF0) != base) return 0;
  const int32_t dark = int32_t(f) - s.level;
  if (b != (dark > base ? dark : base)) return 0;
  int32_t k = int32_t(s.frac) - 32;
  k = k < 0 ? 0 : k > 960 ? 960 : k;
  const int32_t top = 64 * int32_t(f) - k, floor = 64 * int32_t(base);
  return hr_shade_code_of((top > floor ? top : floor) - 64 * int32_t(b));
}

uint8_t hr_shade_lo(uint16_t colour) {
  if (col.noted && (colour >> 8) == 0xFF) return uint8_t(colour) < 0xA0 ? uint8_t(colour) : col.colour;
  return uint8_t(colour);
}

bool hr_band_prepare(double g, const int16_t sky[16], const int16_t ground[16], int32_t *from, int32_t *to) {
  const HrPass &p = viv_hr;
  if (!hr_smooth || !p.active || !p.layer) return false;
  BandJob &j = staged;
  double ts[17], tg[17];
  for (int i = 0; i < 16; i++) ts[i] = g + sky[i], tg[i] = g - ground[i];
  ts[16] = 22600, tg[16] = -22600;
  for (int i = 0; i < 16; i++) {
    j.t[i] = ts[i], j.tg[i] = tg[i];
    j.w[i] = i < 15 ? ts[i + 1] - ts[i] : ts[15] - ts[14];
    j.wg[i] = i < 15 ? tg[i + 1] - tg[i] : tg[15] - tg[14];
  }
  for (int k = 0; k < 32; k++) {
    const bool up = k >= 16;
    const int i = k & 15;
    const double w = up ? j.w[i] : j.wg[i];
    j.col[k] = {std::fabs(w) >= 0.5, i, up ? j.t[i] : j.tg[i], w};
  }
  const double n = p.n;
  const double sr = dg_s16(uint16_t(SORTY_VIEW_SINCOS + 8)) / 32768.0;
  const double cr = dg_s16(uint16_t(SORTY_VIEW_SINCOS + 10)) / 32768.0;
  const double x0 = (p.wide_x + p.e2_x0) / n + dg_s16(SORTY_VIEW_CX);
  const double y0 = (p.wide_y + p.e2_y0) / n + dg_s16(SORTY_VIEW_CY);
  j.kx = sr / n;
  j.ky = -(4.0 / 3.0) * cr / n;
  j.k0 = -sr * x0 + (4.0 / 3.0) * cr * y0;
  *from = p.clip_y0 > 0 ? p.clip_y0 : 0;
  *to = p.clip_y1 < p.h - 1 ? p.clip_y1 : p.h - 1;
  return true;
}

void hr_band_row(int32_t y) { band_row(staged, y, INT32_MIN, INT32_MAX); }
void hr_band_row_part(int32_t y, int32_t a, int32_t b) { band_row(staged, y, a, b); }

void hr_band_cells(int32_t y, int32_t a, int32_t b, LayerCell v, bool blend) {
  const HrPass &p = viv_hr;
  LayerCell *row = p.layer + int64_t(y) * p.w;
  const BandJob &j = staged;
  const uint32_t k = uint32_t(uint8_t(v)) - 112u;
  const int32_t cx0 = p.clip_x0 > 0 ? p.clip_x0 : 0, cx1 = p.clip_x1 < p.w - 1 ? p.clip_x1 : p.w - 1;
  const int32_t ga = a > cx0 ? a : cx0, gb = b < cx1 ? b : cx1;
  if (!blend || (v & 0x300) != 0x100 || k >= 32 || !j.col[k].on || ga > gb) {
    for (int32_t x = a; x <= b; x++) row[x] = v;
    return;
  }
  for (int32_t x = a; x < ga; x++) row[x] = v;
  band_run(j, row, ga, gb, yk_of(j, y), v);
  for (int32_t x = gb + 1; x <= b; x++) row[x] = v;
}

void hr_band_blend(double g, const int16_t sky[16], const int16_t ground[16]) {
  int32_t r0, r1;
  hr_raster_flush();
  if (hr_band_prepare(g, sky, ground, &r0, &r1)) viv_par_share(r0, r1 + 1, 4, band_rows, &staged);
}

void hr_shade_regions(VivRegAdd add) {
  add(&hr_smooth, sizeof hr_smooth);
  add(&hr_shade_cur, sizeof hr_shade_cur);
  add(queued, sizeof queued);
  add(&col, sizeof col);
}

// The threat scope drawn by a display refresh: the classic scope's page
// (grid, aircraft, missiles, sites, countermeasures) laid out around the
// interpolated own position and heading, in fractional classic pixels.
#include "vivid/viv_scope.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_interp.h"
#include "flight/sim_threat.h"
#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include "render3d/edge2d.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"
#include <cmath>

namespace {

// Draws the scope page from the data segment's records through one shared transform.
// viv_scope_pass decides whether the pass draws it, and viv_scope_draw clears the area, sets the
// transform with set_xform and puts each map point through w2s before drawing lines, boxes and
// icons. Units and track slots use interpolated positions where there are any and their records
// otherwise. The transform lives in the sc_ variables, so set_xform must run before w2s, and
// trace_row, which overwrites them, must stay last.
constexpr double kTurn = 6.283185307179586 / 65536.0;  // radians per angle unit
constexpr double kCx = 112, kCy = 152;                  // the aircraft on the scope
constexpr int32_t kClip[4] = {74, 110, 151, 170};       // lines and icons alike
constexpr uint16_t kTrackLife = 14, kTrackHeading = 8, kTrackClass = 16;
constexpr uint16_t kCmType = 6, kCmTimer = 8;
constexpr uint16_t kMissileSlots = 8;
constexpr uint8_t kTraceScope = 4;

// The transform of the pass: own position in map units, heading, scale.
double sc_ox, sc_oy, sc_c, sc_s, sc_k;
uint64_t n_scope;

struct ScopePt {
  double x, y;
  bool inside;
};

// A map difference taken modulo 65536 into -32768..32767.
double wrap16(double d) { return d - 65536.0 * std::floor((d + 32768.0) / 65536.0); }

// Turns the position into map units, with z mirrored about 32768, and makes the scale a power of
// two: zoom 7 gives one pixel per map unit, zoom 1 gives 1/64, so a grid square of 1024 units is
// then 16 pixels wide.
void set_xform(double x32, double z32, uint16_t heading, int32_t zoom) {
  sc_ox = (16 + x32) / 32;
  sc_oy = 32768 - (16 + z32) / 32;
  sc_c = std::cos(heading * kTurn);
  sc_s = std::sin(heading * kTurn);
  sc_k = std::ldexp(1.0, zoom - 7);
}

// Wrapping the differences lets signed and unsigned coordinates be mixed: 65000 becomes -536. At
// heading 0 and zoom 1, a point whose z is 640 below sc_oy lies 10 pixels ahead, at y 142.
ScopePt w2s(double x, double z) {
  const double dx = wrap16(x - sc_ox) * sc_k, dz = wrap16(sc_oy - z) * sc_k;
  ScopePt p;
  p.x = sc_c * dx - sc_s * dz + kCx;
  p.y = kCy - (sc_s * dx + sc_c * dz);
  const double rx = std::floor(p.x + 0.5), ry = std::floor(p.y + 0.5);
  // The limits leave room for a box, which reaches 4 pixels sideways and 3 up and down: 78 - 4 =
  // 74 and 147 + 4 = 151 meet the clip's sides, 113 - 3 = 110 its top.
  p.inside = rx >= 78 && rx <= 147 && ry >= 113 && ry <= 166;
  return p;
}

void set_fg(uint16_t colour) {
  if (threat_calls.gfx_set_fg) threat_calls.gfx_set_fg(colour);
}
void icon_classic(int16_t column, int16_t row, int16_t x, int16_t y) {
  if (threat_calls.mfd_icon) threat_calls.mfd_icon(column, row, x, y);
}

void box(uint16_t seg, const ScopePt &p, uint8_t colour) {
  const double l = p.x - 4, r = p.x + 4, t = p.y - 3, b = p.y + 3;
  viv_vec_line_f(seg, l, t, r, t, colour, kClip);
  viv_vec_line_f(seg, r, t, r, b, colour, kClip);
  viv_vec_line_f(seg, r, b, l, b, colour, kClip);
  viv_vec_line_f(seg, l, b, l, t, colour, kClip);
}

struct IconArgs {
  int16_t column, row, x, y;
};
void op_icon(void *user) {
  const IconArgs *a = static_cast<const IconArgs *>(user);
  icon_classic(a->column, a->row, a->x, a->y);
}

// Gives which of n parts of a pixel holds v: 100.7 with n = 4 gives 2. The clamp matters for a
// tiny negative v, whose fraction can round to 1.0 and would give n.
int32_t sub_cell(double v, int32_t n) {
  const int32_t s = int32_t(std::floor((v - std::floor(v)) * n));
  return s < 0 ? 0 : (s > n - 1 ? n - 1 : s);
}

// Only points the inside test passed come here, so the whole pixels fit a
// 16-bit word.
void icon(int16_t column, int16_t row, const ScopePt &p) {
  const int32_t n = viv_cv.n;
  if (n <= 1) {
    icon_classic(column, row, int16_t(std::floor(p.x + 0.5)), int16_t(std::floor(p.y + 0.5)));
    return;
  }
  const int32_t fx = int32_t(std::floor(p.x)), fy = int32_t(std::floor(p.y));
  IconArgs a{column, row, int16_t(fx), int16_t(fy)};
  // The icon routine takes whole pixels, so it draws at fx, fy and the remaining fraction goes in
  // as a sub-cell shift. The arguments live on this stack frame, so op_icon must have run before
  // the call returns.
  viv_cap_shift(fx - 3, fy - 3, 7, 7, sub_cell(p.x, n), sub_cell(p.y, n), kClip, op_icon, &a);
}

int16_t s16(uint16_t at) { return dg_s16(at); }
uint16_t u16(uint16_t at) { return dg_u16(at); }

// Draws the slots from first up to but not including last; a slot whose life word is 0 is skipped.
// With own set the colour is 15, otherwise the weapon class decides it.
void tails(uint16_t seg, uint16_t first, uint16_t last, double len, bool own, double alpha) {
  for (uint16_t i = first; i < last; i++) {
    const uint16_t r = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i);
    if (s16(uint16_t(r + kTrackLife)) == 0) continue;
    double x, z;
    uint16_t cx, cz;
    if (!viv_interp_cells(1, i, alpha, &x, &z, &cx, &cz)) {
      x = u16(r);
      z = u16(uint16_t(r + 2));
    }
    const ScopePt p = w2s(x, z);
    if (!p.inside) continue;
    uint8_t colour = 15;
    if (!own) {
      const int16_t cls = s16(uint16_t(r + kTrackClass));
      // Safety: a class past the weapon table counts as a heat seeker, as
      // the classic scope takes it.
      const int16_t seeker = sorty_index_ok(cls, SORTY_WEAPON_CLASS_REC_MAX)
          ? s16(uint16_t(sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, uint16_t(cls)) + WCLASS_SEEKER))
          : int16_t(0);
      colour = seeker > 0 ? 17 : 41;
    }
    // The 16-bit subtraction wraps to the shorter turn: 0x0100 less 0xFF00 is 512, about 2.8
    // degrees. The line runs backwards from the point, so at a difference of 0 it ends len pixels
    // lower on the scope.
    const double d = int16_t(uint16_t(u16(uint16_t(r + kTrackHeading)) - u16(SORTY_OWN_HEADING))) * kTurn;
    viv_vec_line_f(seg, p.x, p.y, p.x - len * std::sin(d), p.y + len * std::cos(d), colour, kClip);
  }
}

int32_t round_half_away(double v) { return int32_t(std::round(v)); }

// Traces one grid corner as seen at alpha, 0 and 1, in 64ths of a pixel, so 112.5 is written as
// 7200. The corner is taken once, from the position at 1, so the three rows differ only by the
// aircraft's movement.
void trace_row(int16_t zoom_word, int32_t zoom, double alpha) {
  double x32, z32;
  uint16_t h;
  viv_interp_own(1, &x32, &z32, &h);
  // Going through int64_t makes a value outside 16 bits wrap; converting such a double straight to
  // uint16_t would be undefined. The mask rounds down to a multiple of 1024, so 5000 becomes 4096.
  const uint16_t gx = uint16_t(int64_t(std::floor((16 + x32) / 32))) & 0xFC00;
  const uint16_t gz = uint16_t(int64_t(std::floor(32768 - (16 + z32) / 32))) & 0xFC00;
  int32_t rows[3][4];
  const double at[3] = {alpha, 0, 1};
  for (int k = 0; k < 3; k++) {
    viv_interp_own(at[k], &x32, &z32, &h);
    set_xform(x32, z32, h, zoom);
    const ScopePt p = w2s(gx, gz);
    rows[k][0] = round_half_away(64 * p.x);
    rows[k][1] = round_half_away(64 * p.y);
    rows[k][2] = h;
    rows[k][3] = 0;
  }
  viv_map_trace_row(kTraceScope, zoom_word, rows[0], rows[1], rows[2]);
}

}  // namespace

// A false return means nothing was drawn or counted here. Alpha comes from the map state of the
// running pass.
bool viv_scope_pass(uint16_t page) {
  if (!viv_sbx || !viv_map_pass_disp() || !viv_map_scope_on()) return false;
  viv_map_count_scope_pass();
  viv_scope_draw(page, viv_map_pass_alpha());
  return true;
}

uint64_t viv_scope_passes() { return n_scope; }

void viv_scope_draw(uint16_t page, double alpha) {
  n_scope++;
  // Only the low byte of page counts. It chooses the page for the fill and the final blit, while
  // the vector lines take their segment from SORTY_PAGE_FLAG.
  const bool other = (page & 0xFF) != 0;
  const uint16_t line_ctx = u16(dg_u8(SORTY_PAGE_FLAG) ? SORTY_GFX_CTX_PTR1 : SORTY_GFX_CTX_PTR0);
  const uint16_t seg = video_page_seg(u16(uint16_t(line_ctx + GC_PAGE)));
  const int16_t zoom_word = s16(SORTY_SCOPE_ZOOM);
  // Safety: a zoom outside 1..7 (a damaged segment) is held to the range,
  // so the scale stays finite and the grid loop short.
  const int32_t zoom = zoom_word < 1 ? 1 : (zoom_word > 7 ? 7 : zoom_word);
  const double len = zoom + 1;

  set_fg(0);
  fill_rows_far(u16(other ? SORTY_GFX_CTX_PTR1 : SORTY_GFX_CTX_PTR0), 73, 109, 151, 170);

  double x32, z32;
  uint16_t heading;
  viv_interp_own(alpha, &x32, &z32, &heading);
  set_xform(x32, z32, heading, zoom);

  // The grid stays on the whole-unit squares of the frame's position.
  uint16_t own_x, own_z;
  viv_interp_own_map(&own_x, &own_z);
  const uint16_t gx = own_x & 0xFC00, gz = own_z & 0xFC00;
  // Two lines each way bound the square the aircraft is in. At zoom 1 with detail on, o is 2 and j
  // runs from -2 to 3, giving six lines each way.
  int32_t j0 = 0, j1 = 1;
  if (zoom <= 1 && u16(SORTY_VIEW_DETAIL) != 0) {
    const int32_t o = 1 << (2 - zoom);
    j0 = -o;
    j1 = o + 1;
  }
  // Each line runs from 4096 units before the square's corner to 5120 after it. Both ends stay far
  // from the 32768 wrap, so w2s cannot throw one of them to the opposite side.
  for (int32_t j = j0; j <= j1; j++) {
    const int16_t v = int16_t(uint16_t(gx + 1024 * j));
    const ScopePt a = w2s(v, int16_t(uint16_t(gz + 0x1400))), b = w2s(v, int16_t(uint16_t(gz - 0x1000)));
    viv_vec_line_f(seg, a.x, a.y, b.x, b.y, 8, kClip);
  }
  for (int32_t j = j0; j <= j1; j++) {
    const int16_t v = int16_t(uint16_t(gz + 1024 * j));
    const ScopePt a = w2s(int16_t(uint16_t(gx + 0x1400)), v), b = w2s(int16_t(uint16_t(gx - 0x1000)), v);
    viv_vec_line_f(seg, a.x, a.y, b.x, b.y, 8, kClip);
  }

  // SORTY_THREAT_SOURCE holds either kind of emitter: a site as its index and a unit as the
  // complement of its index. Site 3 is 3 and unit 3 is 0xFFFC.
  const int16_t timer = s16(SORTY_THREAT_TIMER);
  const uint16_t source = u16(SORTY_THREAT_SOURCE);
  const uint8_t threat_colour = uint8_t(u16(SORTY_THREAT_COLOUR));
  const uint16_t master = u16(SORTY_MASTER_STATE);
  const uint16_t own_heading = u16(SORTY_OWN_HEADING);

  // Safety: the unit and site counts come from the segment and are held to
  // their tables' room before any record is read.
  const uint16_t units = sorty_bound_count(s16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX);
  for (uint16_t k = 0; k < units; k++) {
    const uint16_t r = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, k);
    if (!(u16(uint16_t(r + UNIT_FLAGS)) & 0x0002) || u16(uint16_t(r + UNIT_SPEED)) == 0) continue;
    double x, z;
    uint16_t cx, cz;
    if (!viv_interp_cells(0, k, alpha, &x, &z, &cx, &cz)) {
      x = u16(uint16_t(r + UNIT_X));
      z = u16(uint16_t(r + UNIT_Z));
    }
    const ScopePt p = w2s(x, z);
    if (!p.inside) continue;
    if (master == 1 && u16(SORTY_TARGET_UNIT) == k) box(seg, p, 7);
    if (timer > 0 && source == uint16_t(~k)) box(seg, p, threat_colour);
    // Adding half a step before the shift picks the nearest of 16 headings: a difference of 0x3C00
    // gives column 4, and 0xF900 wraps round to column 0.
    const uint16_t column = uint16_t(u16(uint16_t(r + UNIT_HEADING)) - own_heading + 0x800) >> 12;
    const int16_t d = int16_t(uint16_t(u16(uint16_t(r + UNIT_ALT)) - u16(SORTY_OWN_VIEW_ALT)));
    // Row 1 is for units more than 1000 below the own altitude, row 2 for more than 1000 above,
    // row 0 for those between.
    icon(int16_t(column), int16_t(d < -1000 ? 1 : d > 1000 ? 2 : 0), p);
  }

  tails(seg, 0, kMissileSlots, len, false, alpha);
  tails(seg, kMissileSlots, SORTY_TRACK_SLOT_MAX, len, true, alpha);

  const uint16_t sites = sorty_bound_count(s16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
  for (uint16_t l = 0; l < sites; l++) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, l);
    const uint16_t fl = u16(uint16_t(r + SITE_FLAGS));
    // Both bits of the mask are compared, so a site with the destroyed value is still drawn if the
    // other bit is set as well.
    if ((fl & 0x0280) == SITE_F_DESTROYED) continue;
    const ScopePt p = w2s(s16(uint16_t(r + SITE_X)), s16(uint16_t(r + SITE_Z)));
    if (!p.inside) continue;
    if (master == 2 && u16(SORTY_TARGET_SITE) == l) box(seg, p, 7);
    if (timer > 0 && source == l) box(seg, p, threat_colour);
    // The order of the tests is the priority: removable, then emitter, then target or high start,
    // with 5 for the rest. The last kind turns with the heading through columns 8 to 11 and
    // repeats every half turn: headings 0 and 0x8000 both give 8, 0x2000 gives 11.
    int16_t column = 5;
    if (fl & SITE_F_REMOVABLE) column = 7;
    else if (u16(uint16_t(r + SITE_EMITTER)) != 0) column = 1;
    else if (fl & (SITE_F_TARGET | SITE_F_HIGH_START))
      column = int16_t(8 + ((uint16_t(0x1000 - own_heading) >> 13) & 3));
    icon(column, 3, p);
  }

  // The own aircraft has a fixed place, so it needs no transform. Drawn here, it covers sites and
  // tails, and countermeasures can cover it.
  icon_classic(0, 3, int16_t(kCx), int16_t(kCy));

  for (uint16_t c = 0; c < SORTY_COUNTERMEASURE_SLOT_MAX; c++) {
    const uint16_t r = sorty_rec(SORTY_COUNTERMEASURE_SLOT, SORTY_COUNTERMEASURE_SLOT_SIZE, c);
    if (u16(uint16_t(r + kCmTimer)) == 0) continue;
    const ScopePt p = w2s(s16(r), s16(uint16_t(r + 2)));
    if (!p.inside) continue;
    const uint16_t type = u16(uint16_t(r + kCmType));
    static const int16_t columns[4] = {-1, 2, 3, 6};
    // The test keeps the index inside the table and off its unused first entry; a running slot of
    // another type draws nothing.
    if (type >= 1 && type <= 3) icon(columns[type], 3, p);
  }

  // Passes the finished area on to the opposite page at the same position, so it has to follow all
  // the drawing.
  blit_rect(other ? 1 : 0, 74, 110, other ? 0 : 1, 74, 110, 77, 60);
  trace_row(zoom_word, zoom, alpha);
}

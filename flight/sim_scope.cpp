// The threat scope of the left display: a heading-up plan view around the
// own aircraft, rebuilt from the clear every frame it is shown.
#include "flight/sim_threat.h"

#include "platform/mem.h"
#include "platform/viv_seam.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

ThreatCalls &k = threat_calls;

// An unset hook is skipped and any result is dropped, so hooks whose answer matters are tested and
// called directly.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

// The centre sits low in the window, with 42 rows above it and 17 below, so more is seen ahead of
// the aircraft than behind.
constexpr int16_t SCOPE_CX = 112, SCOPE_CY = 152;
constexpr int16_t SCOPE_LEFT = 74, SCOPE_RIGHT = 150, SCOPE_TOP = 110, SCOPE_BOTTOM = 169;
constexpr uint16_t UNIT_F_AIRBORNE = 0x0002;
constexpr uint16_t TRACK_X = 0, TRACK_Z = 2, TRACK_HEADING = 8, TRACK_LIFE = 14, TRACK_CLASS = 16;
constexpr uint16_t CM_TYPE = 6, CM_TIMER = 8;
constexpr uint16_t SCOPE_MISSILE_SLOTS = 8;

int16_t s16(uint16_t at) { return dg_s16(at); }
uint16_t u16(uint16_t at) { return dg_u16(at); }

int16_t sx() { return s16(SORTY_PROJ_SX); }
int16_t sy() { return s16(SORTY_PROJ_SY); }
// mfd_w2s leaves its answer in shared words. Read sx(), sy() and on_scope() before the next
// projection replaces them.
bool on_scope() { return s16(SORTY_PROJ_DEPTH) == 0; }

void scope_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  call(k.hud_line_clip, x0, y0, x1, y1, SCOPE_LEFT, SCOPE_RIGHT, SCOPE_TOP, SCOPE_BOTTOM, int16_t(0));
}

// The original shifts by the low five bits of the count; a 16-bit word
// shifted by 15 or more keeps only its sign.
int16_t sar16(int16_t v, unsigned count) {
  // A zoom above 7 makes the caller's count negative; as unsigned, -1 becomes 31 here and is then
  // held at 15.
  count &= 31;
  return int16_t(v >> (count > 15 ? 15 : count));
}

void tails(uint16_t first, uint16_t last, int16_t len, bool own) {
  for (uint16_t i = first; i < last; i++) {
    const uint16_t r = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i);
    // A life of 0 marks an unused slot.
    if (s16(uint16_t(r + TRACK_LIFE)) == 0) continue;
    mfd_w2s(u16(uint16_t(r + TRACK_X)), u16(uint16_t(r + TRACK_Z)));
    if (!on_scope()) continue;
    uint16_t colour = 15;
    if (!own) {
      const int16_t cls = s16(uint16_t(r + TRACK_CLASS));
      // Safety: a class past the weapon table counts as a heat seeker.
      const int16_t seeker = sorty_index_ok(cls, SORTY_WEAPON_CLASS_REC_MAX)
          ? s16(uint16_t(sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, uint16_t(cls)) + WCLASS_SEEKER))
          : int16_t(0);
      colour = seeker < 1 ? 41 : 17;
    }
    call(k.gfx_set_fg, colour);
    const uint16_t rel = uint16_t(u16(uint16_t(r + TRACK_HEADING)) - u16(SORTY_OWN_HEADING));
    // The tail runs from the missile's position back against its heading. At a relative heading of
    // 0 it points straight down the screen, because y grows downward.
    scope_line(sx(), sy(), int16_t(sx() - fx_sin_mul(rel, len)), int16_t(sy() + fx_cos_mul(rel, len)));
  }
}

}  // namespace

void mfd_w2s(uint16_t x, uint16_t z) {
  dg_w16(SORTY_PROJ_DEPTH, 0);
  // Each zoom step doubles the scale. Zoom 1 shifts by 6, so 640 world units become 10 pixels.
  const unsigned s = unsigned(7 - int(dg_u8(SORTY_SCOPE_ZOOM)));
  // The difference is taken in 16 bits and then read as signed, so points on either side of the
  // aircraft come out with the right sign.
  const int16_t dx = sar16(int16_t(x - u16(SORTY_OWN_X)), s);
  const int16_t dz = sar16(int16_t(u16(SORTY_OWN_Z) - z), s);
  const uint16_t h = u16(SORTY_OWN_HEADING);
  // Rotating by the own heading gives a, the offset to the right, and b, the offset ahead.
  // Subtracting b from the centre row puts ahead at the top.
  const int16_t a = int16_t(fx_cos_mul(h, dx) - fx_sin_mul(h, dz));
  const int16_t b = int16_t(fx_sin_mul(h, dx) + fx_cos_mul(h, dz));
  dg_w16(SORTY_PROJ_SY, uint16_t(SCOPE_CY - b));
  dg_w16(SORTY_PROJ_SX, uint16_t(a + SCOPE_CX));
  // The unsigned compares test both ends at once: a must be -34 to 35 and b -14 to 39, which is x
  // 78 to 147 and y 113 to 166. That margin keeps a target box inside the cleared area. The
  // coordinates are stored even for a point off the scope, since the grid lines need them.
  if (uint16_t(a + 34) >= 70 || uint16_t(b + 14) > 53) dg_w16(SORTY_PROJ_DEPTH, 0xFFFF);
}

// The two position arguments are ignored. The box is centred on the last projected point, so
// mfd_w2s must have run for that object just before.
void mfd_target_box(int16_t, int16_t, uint16_t colour) {
  call(k.gfx_set_fg, colour);
  const int16_t px = sx(), py = sy();
  const int16_t l = int16_t(px - 4), r = int16_t(px + 4), t = int16_t(py - 3), b = int16_t(py + 3);
  call(k.hud_line_full2, l, t, r, t);
  call(k.hud_line_full2, r, t, r, b);
  call(k.hud_line_full2, r, b, l, b);
  call(k.hud_line_full2, l, b, l, t);
}

void mfd_scope_draw(uint16_t page) {
  // A non-zero low byte from the hook means the scope is already dealt with, and nothing is drawn
  // here.
  if (viv_sbx && k.viv_scope_pass && (k.viv_scope_pass(page) & 0xFF)) return;
  const int16_t zoom = s16(SORTY_SCOPE_ZOOM);
  const int16_t len = int16_t(zoom + 1);

  call(k.gfx_set_fg, uint16_t(0));
  // The cleared area reaches one pixel past the line clip box on every side.
  fill_rows_far(u16((page & 0xFF) ? SORTY_GFX_CTX_PTR1 : SORTY_GFX_CTX_PTR0), 73, 109, 151, 170);

  call(k.gfx_set_fg, uint16_t(8));
  int32_t k0 = 0, k1 = 1;
  if (zoom < 2 && u16(SORTY_VIEW_DETAIL) != 0) {
    const int16_t n = int16_t(uint16_t(1u << ((2 - int(dg_u8(SORTY_SCOPE_ZOOM))) & 31)));
    k0 = int16_t(-n);
    k1 = int16_t(n + 1);
  }
  // Rounding down to a multiple of 1024 ties the grid to the world, so it slides past as the
  // aircraft moves.
  const uint16_t x0 = u16(SORTY_OWN_X) & 0xFC00, z0 = u16(SORTY_OWN_Z) & 0xFC00;
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t kk = k0; kk <= k1; kk++) {
      const uint16_t v = uint16_t((pass ? z0 : x0) + 1024 * kk);
      if (pass == 0) mfd_w2s(v, uint16_t(z0 + 5120));
      else mfd_w2s(uint16_t(x0 + 5120), v);
      // The first end must be copied out now, because projecting the second end overwrites the
      // shared words.
      const int16_t px = sx(), py = sy();
      if (pass == 0) mfd_w2s(v, uint16_t(z0 - 4096));
      else mfd_w2s(uint16_t(x0 - 4096), v);
      scope_line(px, py, sx(), sy());
    }
  }

  const int16_t timer = s16(SORTY_THREAT_TIMER);
  const uint16_t source = u16(SORTY_THREAT_SOURCE);
  const uint16_t threat_colour = u16(SORTY_THREAT_COLOUR);
  const uint16_t master = u16(SORTY_MASTER_STATE);
  // The counts are read again after each record, as the original did.
  for (uint16_t i = 0; i < sorty_bound_count(s16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX); i++) {
    const uint16_t r = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i);
    if (!(u16(uint16_t(r + UNIT_FLAGS)) & UNIT_F_AIRBORNE) || u16(uint16_t(r + UNIT_SPEED)) == 0) continue;
    mfd_w2s(u16(uint16_t(r + UNIT_X)), u16(uint16_t(r + UNIT_Z)));
    if (!on_scope()) continue;
    if (master == 1 && u16(SORTY_TARGET_UNIT) == i) mfd_target_box(sx(), sy(), 7);
    // A threat source names a site by its index and a unit by the complement of its index: unit 3
    // is 0xFFFC. The site loop below therefore compares with plain j.
    if (timer > 0 && source == uint16_t(~i)) mfd_target_box(sx(), sy(), threat_colour);
    // Adding half a step of 0x800 rounds to the nearest of 16 headings. A relative heading of
    // 0xF900 wraps to 0x0100 and gives column 0; 0x4000 gives column 4.
    const uint16_t column = uint16_t(u16(uint16_t(r + UNIT_HEADING)) + 0x800 - u16(SORTY_OWN_HEADING)) >> 12;
    const int16_t d = int16_t(u16(uint16_t(r + UNIT_ALT)) - u16(SORTY_OWN_VIEW_ALT));
    const int16_t row = d < -1000 ? 1 : d > 1000 ? 2 : 0;
    call(k.mfd_icon, int16_t(column), row, sx(), sy());
  }

  tails(0, SCOPE_MISSILE_SLOTS, len, false);
  tails(SCOPE_MISSILE_SLOTS, SORTY_TRACK_SLOT_MAX, len, true);

  for (uint16_t j = 0; j < sorty_bound_count(s16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX); j++) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, j);
    const uint16_t fl = u16(uint16_t(r + SITE_FLAGS));
    // A site is left out only if the destroyed flag is the sole one of these two bits set; with
    // the other bit set as well it is still drawn.
    if ((fl & 0x0280) == SITE_F_DESTROYED) continue;
    mfd_w2s(u16(uint16_t(r + SITE_X)), u16(uint16_t(r + SITE_Z)));
    if (!on_scope()) continue;
    if (master == 2 && u16(SORTY_TARGET_SITE) == j) mfd_target_box(sx(), sy(), 7);
    if (timer > 0 && source == j) mfd_target_box(sx(), sy(), threat_colour);
    // The first match wins: removable, then emitter, then target or high start, with 5 for the
    // rest. The last case has four icons for half a turn, since the shape repeats after that: own
    // heading 0 gives column 8, 0x4000 gives 10 and 0x8000 gives 8 again.
    int16_t column = 5;
    if (fl & SITE_F_REMOVABLE) column = 7;
    else if (u16(uint16_t(r + SITE_EMITTER)) != 0) column = 1;
    else if (fl & (SITE_F_TARGET | SITE_F_HIGH_START))
      column = int16_t(8 + ((uint16_t(0x1000 - u16(SORTY_OWN_HEADING)) >> 13) & 3));
    call(k.mfd_icon, column, int16_t(3), sx(), sy());
  }

  mfd_w2s(u16(SORTY_OWN_X), u16(SORTY_OWN_Z));
  call(k.mfd_icon, int16_t(0), int16_t(3), sx(), sy());

  for (uint16_t c = 0; c < SORTY_COUNTERMEASURE_SLOT_MAX; c++) {
    const uint16_t r = sorty_rec(SORTY_COUNTERMEASURE_SLOT, SORTY_COUNTERMEASURE_SLOT_SIZE, c);
    if (u16(uint16_t(r + CM_TIMER)) == 0) continue;
    mfd_w2s(u16(r), u16(uint16_t(r + 2)));
    if (!on_scope()) continue;
    const uint16_t type = u16(uint16_t(r + CM_TYPE));
    // Entry 0 only fills the place of type 0, which the range test below never lets through.
    static const int16_t columns[4] = {-1, 2, 3, 6};
    if (type >= 1 && type <= 3) call(k.mfd_icon, columns[type], int16_t(3), sx(), sy());
  }
}

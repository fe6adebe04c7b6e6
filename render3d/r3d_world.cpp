// The world objects pass and the TV camera's puffs, over the smoke, track,
// site and unit records of the flight program's data segment.
#include "render3d/r3d_world.h"

#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_terrain.h"
#include "render3d/sorty_dg.h"

// Walks the smoke, unit, weapon and wreck records and turns those near enough into models,
// billboards or dots, picking ground and air targets on the way. Helpers pass results through
// shared data-segment words: a distance hook is followed by reads of the distance and bearing
// words, project_point by reads of screen position and depth. Those reads must stay behind their
// call, before another object overwrites the words. The draw flags word is likewise set ahead of
// the model it applies to. Depth is negative in front of the viewer.
R3dWorldHooks r3d_world_hooks = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    r3d_draw_model, r3d_queue_billboard, r3d_queue_object, r3d_place_object,
};

// Gives the size of the shorter turn between two 16-bit angles, 0x10000 being a full circle. The
// difference wraps before its sign is tested: 0x0100 against 0xFF00 gives 0x0200, not 0xFE00.
int16_t angle_off(uint16_t a, uint16_t b) {
  const int16_t d = int16_t(a - b);
  return d < 0 ? int16_t(uint16_t(-uint16_t(d))) : d;
}

namespace {

R3dWorldHooks &hk = r3d_world_hooks;

void draw_model(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r, int16_t s) {
  if (hk.draw_model) hk.draw_model(id, x, z, alt, h, p, r, s);
}

// Compares the bearing word with own heading plus camera direction. Callers run site_dist or
// dist_bearing for the object first, or an earlier object's bearing would be tested. A bound of
// 0x2000 is 45 degrees to either side.
bool ahead_within(int16_t bound) {
  const uint16_t dir = uint16_t(dg_u16(SORTY_OWN_HEADING) + dg_u16(SORTY_TV_CAM_DIR));
  return angle_off(dir, dg_u16(SORTY_OBJ_BEARING)) <= bound;
}

// 100 or 75 shifted by 6 less the night flag, as the original's shift.
int16_t night_limit(int16_t base) {
  // Base 100 gives 6400 with the flag at 0 and 3200 at 1; base 75 gives 4800 and 2400. Masking the
  // count keeps the shift defined for a flag byte above 6.
  const int n = 6 - int(dg_u8(SORTY_NIGHT_FLAG));
  return int16_t(int32_t(uint32_t(int32_t(base)) << (n & 31)));
}

// Terrain class under a map position. Safety: a position off the 16 x 16
// grid (past map unit 32767) reads no byte after it and counts as class 0.
uint8_t grid_class(uint16_t x, uint16_t z) {
  // Cells are 2048 map units wide and rows run along z: x 5000, z 3000 is column 2 of row 1, so
  // byte 18 is read.
  const uint16_t gx = x >> 11, gz = z >> 11;
  if (gx >= 16 || gz >= 16) return 0;
  return dg_u8(uint16_t(SORTY_TERRAIN_CLASS_GRID + 16 * gz + gx)) & 3;
}

void own_aircraft() {
  dg_w16(SORTY_DRAW_FLAGS, grid_class(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z)));
  draw_model(24, dg_s32(SORTY_OWN_X32), int32_t(0x1000000u - dg_u32(SORTY_OWN_Z32)),
             int16_t(dg_u16(SORTY_OWN_VIEW_ALT) + 16), dg_u16(SORTY_OWN_HEADING), dg_u16(SORTY_OWN_PITCH),
             dg_u16(SORTY_OWN_ROLL), 4);
}

// Draws a line from the projected point to itself, so project_point must have run for this object.
// The shadow state is read once, so that dot_begin and dot_end follow the same answer.
void dot(int16_t colour) {
  if (hk.set_fg) hk.set_fg(colour);
  const bool rec = r3d_viv_shadow();
  if (rec && hk.dot_begin) hk.dot_begin();
  const int16_t sx = dg_s16(SORTY_PROJ_SX), sy = dg_s16(SORTY_PROJ_SY);
  if (hk.line_view) hk.line_view(sx, sy, sx, sy);
  if (rec && hk.dot_end) hk.dot_end(colour);
}

uint16_t site_rec(int i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, uint16_t(i)); }
uint16_t unit_rec(int i) { return sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, uint16_t(i)); }

// Answers an open target word: -1 means no target, 128 + k asks for the one after site k. The
// nearest site beyond k's distance wins. If there is none the word drops to -1, and the next
// search starts from the nearest again, so repeated requests cycle.
void ground_target_search(uint16_t w) {
  const int16_t ts = dg_s16(SORTY_TARGET_SITE);
  const uint16_t page = dg_u16(SORTY_RMFD_PAGE);
  const uint16_t master = dg_u16(SORTY_MASTER_STATE);
  if (!(ts & 0x80) || (page != 19 && page != 25) || w != 0 || master == 1 || (dg_u16(SORTY_VIEW_MODE) & 0x80))
    return;
  if (!hk.site_dist) return;
  int16_t l = 0;
  const int16_t k = int16_t(ts - 128);
  // Safety: a next-target request names one of the site records' room.
  if (ts != -1 && sorty_index_ok(k, SORTY_SITE_REC_MAX)) {
    const int16_t dd = hk.site_dist(k);
    // The floor is one less than k's distance, so another site equally far still qualifies: with k
    // at 500 the floor is 499 and 500 passes. With k outside the 45-degree cone the floor is 0.
    l = angle_off(uint16_t(dg_u16(SORTY_OWN_HEADING) + dg_u16(SORTY_TV_CAM_DIR)), dg_u16(SORTY_OBJ_BEARING)) < 0x2001
            ? int16_t(dd - 1)
            : 0;
  }
  int16_t best = night_limit(100), chosen = -1;
  const uint16_t count = sorty_bound_count(dg_s16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
  for (uint16_t i = 0; i < count; i++) {
    hk.site_dist(int16_t(i));
    const int16_t dist = dg_s16(SORTY_OBJ_DIST);
    const uint16_t r = site_rec(i);
    const uint16_t flags = dg_u16(uint16_t(r + SITE_FLAGS));
    // In master state 0 with a floor above 0, direction is ignored. Outside master state 2 a site
    // also needs flag 0x100 or 0x400, since bit 0 alone gives 1 and fails.
    bool cand = (ahead_within(0x1FFF) || (master == 0 && l > 0)) && ts != int16_t(128 + i) &&
                !(flags & SITE_F_DESTROYED) && l < dist && dist < best && (master == 2 || (flags & 0x501) > 1);
    // Site 0 must have nonzero position and scenery words, so a blank first record is not picked.
    if (cand && i == 0)
      cand = dg_u16(uint16_t(r + SITE_X)) && dg_u16(uint16_t(r + SITE_Z)) && dg_u16(uint16_t(r + SITE_SCENERY));
    if (cand) {
      chosen = int16_t(i);
      best = dist;
    }
  }
  // The initial -1 also has bit 0x80 set, so one test covers nothing found; it relies on site
  // indexes staying below 128.
  if (!(chosen & 0x80)) {
    dg_w16(SORTY_TARGET_SITE, uint16_t(chosen));
  } else if (ts != -1) {
    dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  } else {
    // r3d_draw_world_objects lowers this before searching: 4 becomes 3, 2, 1, then 0, so three
    // passes skip the search and the fourth can run it.
    dg_w16(SORTY_TGT_SEARCH_WAIT, 4);
  }
}

void smoke_billboards() {
  if (!hk.project_point) return;
  for (int i = 0; i < SORTY_SMOKE_SLOT_MAX; i++) {
    const uint16_t s = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, uint16_t(i));
    const uint16_t x = dg_u16(s), z = dg_u16(uint16_t(s + 2));
    // A zero x marks a free slot.
    if (!x) continue;
    const int16_t alt = dg_s16(uint16_t(s + 4)), age = dg_s16(uint16_t(s + 6));
    hk.project_point(int16_t(x), int16_t(z), alt);
    const int16_t depth = dg_s16(SORTY_PROJ_DEPTH);
    // Read as unsigned, above 0xFF00 means a depth from -255 to -1. This drops far points, points
    // behind, and zero, which would break the division below.
    if (dg_s16(SORTY_PROJ_SX) == -1 || uint16_t(depth) <= 0xFF00) continue;
    const int16_t size = lib_scale_eighths(age, int16_t(-(256 / depth)));
    if (r3d_viv_shadow() && hk.bill_size) hk.bill_size(age, depth);
    // A frame lasts two age steps and eight frames repeat: age 10 gives 0x405, age 16 is back at
    // 0x400.
    if (hk.queue_billboard)
      hk.queue_billboard(uint16_t(0x400 + ((age >> 1) & 7)), int32_t(uint32_t(x) * 32), int32_t(uint32_t(z) * 32),
                         alt, dg_s16(SORTY_PROJ_SX), dg_s16(SORTY_PROJ_SY), size);
  }
}

// Puts shape 4 under a low unit by day, at height 128 inside the nearest site's runway box and at
// 0 elsewhere. The one at 0 is left out while own view altitude is exactly 128.
void unit_shadow(uint16_t r, int16_t scale) {
  const int16_t alt = dg_s16(uint16_t(r + UNIT_ALT));
  if (alt > 998 || dg_u8(SORTY_NIGHT_FLAG) != 0) return;
  int16_t sa = 0;
  bool on_base = false;
  const uint16_t ns = dg_u16(SORTY_NEAREST_SITE);
  // Safety: the nearest-site word names a site record only within their room.
  if (sorty_index_ok(ns, SORTY_SITE_REC_MAX)) {
    const uint16_t sr = site_rec(ns);
    if (dg_u8(uint16_t(sr + 9)) & 2) {
      const int16_t dx = int16_t(dg_u16(uint16_t(sr + SITE_X)) - dg_u16(uint16_t(r + UNIT_X)));
      const int16_t dz = int16_t(dg_u16(uint16_t(sr + SITE_Z)) - dg_u16(uint16_t(r + UNIT_Z)));
      const int16_t bx = int16_t(dg_s16(SORTY_RUNWAY_BOX_X) >> 5), bz = int16_t(dg_s16(SORTY_RUNWAY_BOX_Z) >> 5);
      // Against 0, angle_off serves as an absolute value, so the box words are half-widths around
      // the site.
      on_base = angle_off(uint16_t(dx), 0) < bx && angle_off(uint16_t(dz), 0) < bz;
    }
  }
  if (on_base)
    sa = 128;
  else if (dg_u16(SORTY_OWN_VIEW_ALT) == 128)
    return;
  draw_model(4, dg_s32(uint16_t(r + UNIT_X32)), dg_s32(uint16_t(r + UNIT_Z32)), sa, dg_u16(uint16_t(r + UNIT_HEADING)),
             0, 0, scale);
}

// Picks the air target and draws the units in one walk. A request of 128 + k sets a distance floor
// as for sites, but without the minus one, so a unit at k's own distance fails the strict
// comparison.
void air_units(int f) {
  const int16_t tu = dg_s16(SORTY_TARGET_UNIT);
  int16_t h = 0;
  const int16_t k = int16_t(tu - 128);
  // Safety: a next-target request names one of the unit records' room.
  if ((tu & 0x80) && tu != -1 && hk.dist_bearing && sorty_index_ok(k, SORTY_UNIT_REC_MAX)) {
    const uint16_t r = unit_rec(uint16_t(k));
    const int16_t e = hk.dist_bearing(dg_s16(uint16_t(r + UNIT_X)), dg_s16(uint16_t(r + UNIT_Z)), 1);
    if (ahead_within(0x2000)) h = e;
  }
  int16_t lim = night_limit(75), chosen = -1;
  const int16_t raw = dg_s16(SORTY_UNIT_COUNT);
  if (raw <= 0) {
    dg_w16(SORTY_DRAW_FLAGS, 0);
  } else {
    const uint16_t count = sorty_bound_count(raw, SORTY_UNIT_REC_MAX);
    const bool outside = dg_u16(SORTY_VIEW_MODE) & 0x80;
    for (uint16_t i = 0; i < count; i++) {
      dg_w16(SORTY_DRAW_FLAGS, 0);
      const uint16_t r = unit_rec(i);
      const uint8_t fl = dg_u8(uint16_t(r + UNIT_FLAGS));
      if (!(fl & 0x02) || !hk.unit_dist) continue;
      if (hk.unit_dist(int16_t(i)) > 4799) continue;
      const int16_t ux = dg_s16(uint16_t(r + UNIT_X)), uz = dg_s16(uint16_t(r + UNIT_Z));
      const int16_t dist = dg_s16(SORTY_OBJ_DIST);
      // While a target is held, another unit takes over at distance 255 or less; an open word
      // accepts up to the limit. Lowering lim with each pick leaves the nearest. This precedes
      // projection, so a unit off screen can still be chosen.
      if (((tu & 0x80) || dist <= 255) && dist < lim && h < dist && !outside && !(fl & 0x20) &&
          dg_u16(uint16_t(r + UNIT_SPEED)) != 0 && hk.dist_bearing) {
        hk.dist_bearing(ux, uz, 1);
        if (ahead_within(0x1FFF)) {
          chosen = int16_t(i);
          lim = dg_s16(SORTY_OBJ_DIST);
        }
      }
      if (!hk.project_point) continue;
      hk.project_point(ux, uz, dg_s16(uint16_t(r + UNIT_ALT)));
      if (dg_s16(SORTY_PROJ_DEPTH) >= 0 || dg_s16(SORTY_PROJ_SX) == -1) continue;
      // With f at 1 the dot threshold moves out: raw depth -62 becomes -31 and is drawn as a
      // model, -63 becomes -32 and is a dot.
      const int16_t depth = int16_t(dg_s16(SORTY_PROJ_DEPTH) >> f);
      dg_w16(SORTY_PROJ_DEPTH, uint16_t(depth));
      if (depth < -31) {
        dot(15);
        continue;
      }
      unit_shadow(r, int16_t(4 - lib_sign(int16_t(f))));
      // Overwrites the flags word, so it comes after the shadow, which is drawn with flags 0, and
      // before bit 0x20 is added.
      r3d_unit_terrain_class(int16_t(i));
      if (fl & 0x20) dg_w16(SORTY_DRAW_FLAGS, dg_u16(SORTY_DRAW_FLAGS) | 0x20);
      // Safety: a type past the 29 rows of the table has no shape.
      const uint16_t type = dg_u16(uint16_t(r + UNIT_TYPE));
      if (type >= SORTY_AIRCRAFT_TYPE_REC_MAX) continue;
      const uint16_t tr = sorty_rec(SORTY_AIRCRAFT_TYPE_REC, SORTY_AIRCRAFT_TYPE_REC_SIZE, type);
      const uint16_t shape = dg_u16(uint16_t(tr + (depth < -15 ? ACTYPE_FAR_SHAPE : ACTYPE_NEAR_SHAPE)));
      const int16_t alt = int16_t(dg_s16(uint16_t(r + UNIT_ALT)) - (outside ? 0 : 16));
      draw_model(shape, dg_s32(uint16_t(r + UNIT_X32)), dg_s32(uint16_t(r + UNIT_Z32)), alt,
                 dg_u16(uint16_t(r + UNIT_HEADING)), dg_u16(uint16_t(r + UNIT_PITCH)), dg_u16(uint16_t(r + UNIT_ROLL)),
                 int16_t(4 - f));
    }
    dg_w16(SORTY_DRAW_FLAGS, 0);
    if (chosen != -1) dg_w16(SORTY_TARGET_UNIT, uint16_t(chosen));
  }
  // A request still open here found no unit. As -1 it makes the next pass search from floor 0, the
  // nearest unit.
  if (dg_u16(SORTY_TARGET_UNIT) & 0x80) dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
}

// A zero word at offset 14 marks an idle slot. Depth is compared unshifted here, unlike in
// air_units; f affects just the model scale.
void weapons(int f) {
  if (!hk.project_point) return;
  for (int i = 0; i < SORTY_TRACK_SLOT_MAX; i++) {
    const uint16_t s = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, uint16_t(i));
    if (!dg_u16(uint16_t(s + 14))) continue;
    const uint16_t x = dg_u16(s), z = dg_u16(uint16_t(s + 2));
    const int16_t alt = dg_s16(uint16_t(s + 4));
    hk.project_point(int16_t(x), int16_t(z), alt);
    if (dg_s16(SORTY_PROJ_SX) == -1) continue;
    if (dg_s16(SORTY_PROJ_DEPTH) < -31) {
      dot(i < 8 ? 41 : 13);
      continue;
    }
    // Preset from the slot, so a null hook draws at the slot's own position. The unsigned step
    // keeps coordinates above 32767 positive.
    int32_t fx = int32_t(uint32_t(x) * 32), fz = int32_t(uint32_t(z) * 32);
    if (hk.interp_proj_world) hk.interp_proj_world(int16_t(i), &fx, &fz);
    // Safety: a class past the 40 rows of the table has no shape.
    const uint16_t cls = dg_u16(uint16_t(s + 16));
    if (cls >= SORTY_WEAPON_CLASS_REC_MAX) continue;
    const uint16_t wr = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, cls);
    draw_model(dg_u16(uint16_t(wr + WCLASS_SHAPE)), fx, fz, alt, dg_u16(uint16_t(s + 8)), dg_u16(uint16_t(s + 10)),
               uint16_t(dg_u16(uint16_t(s + 12)) + 0x2000), int16_t(3 - lib_sign(int16_t(f))));
  }
}

// An altitude of zero or less means there is no wreck to draw.
void wreck() {
  const int16_t alt = dg_s16(SORTY_WRECK_ALT);
  if (alt <= 0 || !hk.project_point) return;
  const uint16_t x = dg_u16(SORTY_WRECK_X), z = dg_u16(SORTY_WRECK_Z);
  hk.project_point(int16_t(x), int16_t(z), alt);
  if (dg_u16(SORTY_PROJ_DEPTH) <= 0xFF00) return;
  draw_model(11, int32_t(uint32_t(x) * 32), int32_t(uint32_t(z) * 32), alt, 0, 0, 0,
             dg_s16(SORTY_WRECK_VZ) > 0 ? 6 : 5);
}

}  // namespace

// Projects the camera-to-point offset on the third column of the matrix, at bytes 4, 10 and 16.
// The result also goes into the depth word, replacing what project_point left there.
int16_t r3d_view_depth(int16_t x, int16_t z, int16_t a, int16_t cx, int16_t cz, int16_t ca) {
  const int16_t m0 = dg_s16(uint16_t(SORTY_OVL_MATRIX + 4));
  const int16_t m1 = dg_s16(uint16_t(SORTY_OVL_MATRIX + 10));
  const int16_t m2 = dg_s16(uint16_t(SORTY_OVL_MATRIX + 16));
  // Altitude is 32 times finer than x and z, so a difference of 320 counts as 10.
  const int32_t sum = int32_t(fx_mul15(m0, int16_t(cx - x))) + fx_mul15(m1, int16_t(int16_t(a - ca) >> 5)) +
                      fx_mul15(m2, int16_t(z - cz));
  const int16_t d = int16_t(sum >> 3);
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(d));
  return d;
}

// Draws the same slots as smoke_billboards for a camera given by the caller, taking depth from
// r3d_view_depth instead of the projection hook.
void fx_smoke_draw(int16_t cx, int16_t cz, int16_t ca) {
  if (dg_s16(SORTY_SMOKE_OWNER) == -1) return;
  for (int i = 0; i < SORTY_SMOKE_SLOT_MAX; i++) {
    const uint16_t s = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, uint16_t(i));
    const uint16_t x = dg_u16(s), z = dg_u16(uint16_t(s + 2));
    if (!x) continue;
    const int16_t alt = dg_s16(uint16_t(s + 4)), age = dg_s16(uint16_t(s + 6));
    const int16_t depth = r3d_view_depth(int16_t(x), int16_t(z), alt, cx, cz, ca);
    if (uint16_t(depth) <= 0xFF00) continue;
    const int16_t size = fx_clamp_wrap(lib_scale_eighths(age, int16_t(-(512 / depth))), 4, 255);
    // The low three bits carry the frame and the high byte the size: age 10 with size 20 packs to
    // 0x1405. It must be set before the object is queued.
    dg_w16(SORTY_DRAW_FLAGS, uint16_t(((age >> 1) & 7) | (size << 8)));
    if (hk.queue_object) hk.queue_object(37, int32_t(uint32_t(x) * 32), int32_t(uint32_t(z) * 32), alt, 0, 0, 0);
  }
}

// A live slot is placed and its frame advanced; past frame 5 it is reseeded and draws nothing in
// that call. A puff starting at frame 1 is placed five times.
void fx_fire_puffs(uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t a) {
  for (int i = 0; i < SORTY_FIRE_PUFF_SLOT_MAX; i++) {
    const uint16_t s = sorty_rec(SORTY_FIRE_PUFF_SLOT, SORTY_FIRE_PUFF_SLOT_SIZE, uint16_t(i));
    const int16_t frame = dg_s16(uint16_t(s + 4));
    if (dg_u16(uint16_t(s + 6)) && frame <= 5) {
      uint16_t hh = uint16_t(h + dg_u16(s)), pp = uint16_t(p + dg_u16(uint16_t(s + 2)));
      const int16_t sp = int16_t(pp);
      // Pitch past a quarter turn is folded back by turning the heading half round: 0x5000 becomes
      // 0x3000. Widening before the negation handles -32768, which has no positive 16-bit
      // counterpart.
      if (sp > 0x4000 || (sp < 0 && -int32_t(sp) > 0x4000) || pp == 0x8000) {
        pp = uint16_t(0x8000 - pp);
        hh = uint16_t(hh + 0x8000);
      }
      dg_w16(uint16_t(s + 4), uint16_t(frame + 1));
      // The frame used is the one before the increment, so slot 0 at frame 1 shows shape 38.
      if (hk.place_object) hk.place_object(uint16_t(i < 4 ? 37 + frame : 36), hh, pp, r, x, z, a);
    } else {
      const int16_t hj = dg_s16(uint16_t(SORTY_PUFF_JITTER + 2 * rand_n(7)));
      const int16_t pj = dg_s16(uint16_t(SORTY_PUFF_JITTER + 2 * rand_n(7)));
      dg_w16(s, uint16_t(hj));
      dg_w16(uint16_t(s + 2), uint16_t(pj));
      dg_w16(uint16_t(s + 4), uint16_t(rand_n(2) + 1));
      dg_w16(uint16_t(s + 6), 1);
    }
  }
}

// View 0x8B draws the own aircraft before the other objects, the remaining views with bit 0x80
// after them.
void r3d_draw_world_objects() {
  const uint16_t view = dg_u16(SORTY_VIEW_MODE);
  if (view == 0x8B) own_aircraft();
  uint16_t w = dg_u16(SORTY_TGT_SEARCH_WAIT);
  if (w) dg_w16(SORTY_TGT_SEARCH_WAIT, --w);
  ground_target_search(w);
  smoke_billboards();
  const int f =
      dg_u16(SORTY_COCKPIT_VIEW) && uint16_t(dg_u16(SORTY_NEAREST_DIST) + dg_u16(SORTY_OWN_VIEW_ALT)) > 1500 ? 1 : 0;
  air_units(f);
  weapons(f);
  wreck();
  // The aircraft is left out when view altitude is 0 and the eject state is set. Shape 17 reuses
  // the terrain class own_aircraft left in the flags word, so it must follow that call.
  if ((view & 0x80) && view != 0x8B && !(dg_u16(SORTY_OWN_VIEW_ALT) == 0 && dg_u16(SORTY_EJECT_STATE) != 0)) {
    own_aircraft();
    if (dg_u16(SORTY_OWN_VIEW_ALT) <= 999 && dg_u8(SORTY_NIGHT_FLAG) == 0)
      draw_model(17, dg_s32(SORTY_OWN_X32), int32_t(0x1000000u - dg_u32(SORTY_OWN_Z32)), dg_s16(SORTY_OWN_GROUND),
                 dg_u16(SORTY_OWN_HEADING), 0, 0, 4);
  }
}

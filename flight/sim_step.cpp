// The world step. It runs after the frame's flight input and before the
// next frame's drawing, so every position it derives or clamps here is the
// one the next frame draws.
#include "flight/sim_step.h"

#include "flight/sim_calls.h"
#include "flight/sim_pal.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

SimStepCalls sim_step_calls = {};

namespace {

constexpr uint16_t SITE_F_CARRIER = SITE_F_HIGH_START;
constexpr uint16_t SITE_F_SHORT = SITE_F_NO_TARGET;
constexpr uint16_t SITE_F_GONE = SITE_F_DESTROYED;
constexpr uint16_t UNIT_F_PARKED = 0x02;
[[maybe_unused]] constexpr uint16_t MT_SECONDARY = 18;
constexpr uint16_t MT_TAKEOFF_SITE = 4;
constexpr uint16_t MT_LANDING_BASE = 22;
constexpr uint16_t MT_CLOCK_FLAGS = 6;

SimStepCalls &k = sim_step_calls;

template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

uint16_t pilot_u16(uint16_t field) { return comm_u16(uint16_t(COMM_PILOT + field)); }
// Entries of sim_calls are called without a null test, unlike the hooks in k, so this one must be
// set before the first step.
void snd(uint16_t cmd) { sim_calls.sim_snd_cmd(cmd, 0, 0, 0); }

uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
uint16_t unit_rec(uint16_t i) { return sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i); }
// Safety: a site index read from the segment outside the site table
// names no site; callers skip what would use it.
bool site_ok(int32_t i) { return sorty_index_ok(i, SORTY_SITE_REC_MAX); }
uint16_t site_flags(uint16_t i) { return dg_u16(uint16_t(site_rec(i) + SITE_FLAGS)); }
int16_t iabs(int16_t v) { return v < 0 ? int16_t(-v) : v; }

bool map_on() { return dg_u16(SORTY_COCKPIT_VIEW) == 1 && dg_u16(SORTY_LMFD_OFF) == 0; }
// With no hook this answers false and leaves sx and sy untouched, just as for a point the hook
// rejects.
bool to_screen(uint16_t x, uint16_t z, int16_t *sx, int16_t *sy) {
  return k.mfd_map_to_screen && k.mfd_map_to_screen(x, z, sx, sy);
}
void map_key(int16_t sx, int16_t sy, int16_t kx, int16_t ky, uint16_t own, uint16_t mx, uint16_t mz) {
  call(k.cockpit_keyblit, kx, ky, int16_t(4), int16_t(4), int16_t(sx - 1), int16_t(sy - 1));
  if (k.viv_map_log_on && k.viv_map_log_on())
    call(k.viv_map_log_key, int16_t(own), mx, mz, int16_t(sx - 1), int16_t(sy - 1), kx, ky, int16_t(4), int16_t(4),
         int16_t(0));
}

// Runs once per flight: sim_frame_step calls it while the flight phase is 1, and it sets the phase
// to 2 near its end.
void first_frame() {
  call(k.mission_name_targets);
  dg_w16(SORTY_LAST_SEEN_X, 0);
  dg_w16(SORTY_LAST_SEEN_Z, 0);
  dg_w16(SORTY_LAST_SEEN_ALT, 0);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  dg_w16(SORTY_NEAREST_PREV, 0xFFFF);
  dg_w16(SORTY_WORD_98FE, 0xFFFF);
  dg_w16(SORTY_HITS, 2);
  dg_w16(SORTY_ALERT_TIMER, 0);
  // Index 0 is a real unit or site, so 0xFFFF stands for no target.
  dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
  dg_w16(SORTY_FIRE_DELAY, 0);
  // The flags are cleared before the brakes and test mode bits are set further down; clearing them
  // later would lose both.
  dg_w16(SORTY_OWN_FLAGS, 0);
  dg_w16(SORTY_DAMAGE_BITS, 0);
  dg_w16(SORTY_FUEL, 10000);
  dg_w16(SORTY_SEL_BAY, 0);
  dg_w16(SORTY_ALT_HOLD, 0);
  dg_w16(SORTY_WP_ACTIVE, 0);
  dg_w16(SORTY_WP_EDIT, 0);
  dg_w16(SORTY_MASTER_STATE, 0);
  dg_w16(SORTY_NEAREST_SITE, 0);
  dg_w16(SORTY_TRAFFIC_C0B6, 0);
  dg_w16(SORTY_TRAFFIC_C600, 0);
  dg_w16(SORTY_TRAFFIC_DE8C, 0);
  // The tick count and frame time get starting values before frame_params_update runs. Frame time
  // is also a divisor in clock_step and deck_motion.
  dg_w16(SORTY_TICK_COUNT, 12);
  dg_w16(SORTY_FRAME_TIME, 4);
  sim_calls.frame_params_update();

  dg_w16(SORTY_MAP_ZOOM, 1);
  dg_w16(SORTY_SCOPE_ZOOM, 1);
  dg_w16(SORTY_GEAR_CMD, 1);
  dg_w16(SORTY_THREAT_TIMER, 1);
  dg_w16(SORTY_GEAR_POS, 3);

  // Safety: a theatre number past the table takes the first theatre's
  // runway direction.
  uint16_t th = pilot_u16(PILOT_THEATRE_AT);
  if (th >= SORTY_THEATRE_COUNT) th = 0;
  const int16_t dir = dg_s16(uint16_t(SORTY_RUNWAY_DIR_TAB + 2 * th));
  dg_w16(SORTY_RUNWAY_DIR, uint16_t(dir));
  const uint16_t s = dg_u16(uint16_t(SORTY_MISSION_TARGETS + MT_TAKEOFF_SITE));
  // A carrier start shifts the aircraft in x by 128 fine units per unit of dir, which is 4 map
  // units, and sets the brakes. Any other start shifts it in z by 1800, about 56 map units. The
  // map position was already derived for this step, so the shift shows from the next one.
  if (site_ok(s) && (site_flags(s) & SITE_F_CARRIER)) {
    dg_w32(SORTY_OWN_X32, uint32_t(dg_s32(SORTY_OWN_X32) - int16_t(dir * 128)));
    dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) | SORTY_FLAG_BRAKES));
    call(k.hud_lamp_recolor, uint16_t(35), uint16_t(1));
  } else {
    dg_w32(SORTY_OWN_Z32, uint32_t(dg_s32(SORTY_OWN_Z32) - int16_t(dir * 1800)));
  }

  // This sets the mission clock to 0, which clock_step relies on to recognise the first tick. It
  // also leaves the frame count a multiple of 8, so the search for the nearest base runs in this
  // same step.
  call(k.sim_reset_clock_palette);
  mission_log_event(EVENT_MISSION_MARK, 0);
  call(k.mfd_init_geometry);
  call(k.hud_lamp_update, uint16_t(3), uint16_t(10));
  call(k.mfd_objectives_page);

  dg_w16(SORTY_ORDERS_LVL, pilot_u16(PILOT_ORDERS_AT));
  dg_w16(SORTY_ENEMY_LVL, pilot_u16(PILOT_ENEMY_AT));
  dg_w16(SORTY_VIEW_DETAIL, comm_u8(COMM_DETAIL_LEVEL));
  call(k.view_range_setup);
  comm_w16(COMM_FLIGHT_RESULT, 1);
  if (pilot_u16(PILOT_MISSION_KIND_AT) & 2)
    dg_w8(SORTY_OWN_FLAGS_HI, uint8_t(dg_u8(SORTY_OWN_FLAGS_HI) | SORTY_FLAG2_TEST_MODE));
  // Each station is a pair of words, the store and then its count. That is why delivery is handed
  // SORTY_STATIONS + 2 and + 6 for the counts of the first two bays.
  for (uint16_t i = 0; i < COMM_BAYS; i++) {
    dg_w16(uint16_t(SORTY_STATIONS + 4 * i), comm_u16(uint16_t(COMM_BAY_STORE + 2 * i)));
    dg_w16(uint16_t(SORTY_STATIONS + 4 * i + 2), comm_u16(uint16_t(COMM_BAY_COUNT + 2 * i)));
  }
  // Leaving phase 1 keeps the next step from setting the flight up again.
  dg_w16(SORTY_FLIGHT_PHASE, 2);
  call(k.hud_draw_fuel);
  call(k.screen_on);
}

void clamp_position() {
  const uint16_t x = dg_u16(SORTY_OWN_X);
  const uint16_t cx = uint16_t(fx_clamp_wrap(int16_t(x), 256, 0x7E00));
  // The fine position is rebuilt together with the map position, or the next step would derive the
  // old value again. For x = 256 it becomes 8192, which rounds back to 256.
  if (cx != x) {
    dg_w16(SORTY_OWN_X, cx);
    dg_w32(SORTY_OWN_X32, uint32_t(cx) * 32);
  }
  const uint16_t z = dg_u16(SORTY_OWN_Z);
  const uint16_t cz = uint16_t(fx_clamp_wrap(int16_t(z), 512, 32000));
  // Fine z runs opposite to map z, hence the subtraction from 0x8000: z = 512 is stored as 32256 *
  // 32.
  if (cz != z) {
    dg_w16(SORTY_OWN_Z, cz);
    dg_w32(SORTY_OWN_Z32, uint32_t(uint16_t(0x8000 - cz)) * 32);
  }
}

// The sound plays on the step that takes the counter from 1 to 0. A counter set to 3 sounds on the
// third call, and at 0 it stays idle.
void countdown(uint16_t at, uint16_t cmd) {
  const uint16_t v = dg_u16(at);
  if (!v) return;
  dg_w16(at, uint16_t(v - 1));
  if (v == 1) snd(cmd);
}

// The lowest set bit decides, so a site with several of these flags gets the type of the first one
// tested.
uint16_t traffic_type(uint8_t f, uint16_t x, uint16_t third) {
  if (f & 1) return x;
  if (f & 2) return 8;
  if (f & 4) return third;
  return 0;
}

void place_traffic(uint16_t site, uint16_t units) {
  // Safety: fewer than four units leave no room for the base's traffic.
  if (units < 4) return;
  const uint16_t flags = site_flags(site);
  const uint8_t f = uint8_t(flags >> 8);
  const uint16_t x_type = (flags & SITE_F_CARRIER) ? 24 : 27;
  const uint16_t third[2] = {21, 28};
  // The last two unit slots become the take-off pair. Clearing bit 02h marks them as ready, and
  // nearest_base_schedule later launches only a unit that has it clear.
  for (uint16_t n = 1; n <= 2; n++) {
    const uint16_t r = unit_rec(uint16_t(units - n));
    dg_w16(uint16_t(r + UNIT_FLAGS), uint16_t(dg_u16(uint16_t(r + UNIT_FLAGS)) & ~UNIT_F_PARKED));
    dg_w16(uint16_t(r + UNIT_TYPE), traffic_type(f, x_type, third[n - 1]));
    dg_w16(uint16_t(r + UNIT_SITE), site);
  }
  const int16_t dir = dg_s16(SORTY_RUNWAY_DIR);
  // The two slots before the take-off pair are placed at the base itself, with bit 02h set.
  for (uint16_t l = 3; l <= 4; l++) {
    const uint16_t r = unit_rec(uint16_t(units - l));
    dg_w16(uint16_t(r + UNIT_FLAGS), uint16_t(dg_u16(uint16_t(r + UNIT_FLAGS)) | UNIT_F_PARKED));
    uint16_t x = dg_u16(uint16_t(site_rec(site) + SITE_X));
    uint16_t z = dg_u16(uint16_t(site_rec(site) + SITE_Z));
    if (f & 2) {
      x = uint16_t(x + dir * 5);
      // 128 is the same height bases_and_landings uses for a carrier deck.
      dg_w16(uint16_t(r + UNIT_ALT), 128);
      z = uint16_t(z + ((l & 1) ? dir : 0) * 16);
    } else {
      x = uint16_t(x + 10);
      dg_w16(uint16_t(r + UNIT_ALT), 0);
      // The offset is 0, 16, 32 or 48. For site 5, slot l = 3 gives 0 and l = 4 gives 16, so the
      // two units never share a place.
      z = uint16_t(z + (((site + l) * 16) & 0x30));
    }
    dg_w16(uint16_t(r + UNIT_X), x);
    dg_w16(uint16_t(r + UNIT_Z), z);
    dg_w32(uint16_t(r + UNIT_X32), uint32_t(x) * 32);
    // Unit fine z is simply map z times 32, not mirrored as it is for the own aircraft.
    dg_w32(uint16_t(r + UNIT_Z32), uint32_t(z) * 32);
    dg_w16(uint16_t(r + UNIT_HEADING), uint16_t(-rand_n(0x4000)));
    dg_w16(uint16_t(r + UNIT_TYPE), ((f & 1) || (flags & 0x0400)) ? 10 : 11);
  }
}

void nearest_base_schedule() {
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  // The search runs every eighth frame; between runs the other checks use the stored site and
  // distance.
  if (fc & 7) return;
  const uint16_t prev = dg_u16(SORTY_NEAREST_SITE);
  dg_w16(SORTY_NEAREST_PREV, prev);
  // The distance starts over on each search, but the site does not. If no site qualifies, the
  // previous one stays with a distance of 0x7FFF.
  dg_w16(SORTY_NEAREST_DIST, 0x7FFF);
  const uint16_t sites = sorty_bound_count(dg_u16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
  const uint16_t ox = dg_u16(SORTY_OWN_X), oz = dg_u16(SORTY_OWN_Z);
  for (uint16_t i = 0; i < sites; i++) {
    const uint16_t fl = site_flags(i);
    // A base needs at least one bit from each of the two masks.
    if (!(fl & 0x0201) || !(fl & 0x0500)) continue;
    const uint16_t r = site_rec(i);
    const int16_t d = fx_dist(int16_t(ox - dg_u16(uint16_t(r + SITE_X))), int16_t(oz - dg_u16(uint16_t(r + SITE_Z))));
    // The strict compare means that the lower index wins when two sites are equally far away.
    if (d < dg_s16(SORTY_NEAREST_DIST)) {
      dg_w16(SORTY_NEAREST_DIST, uint16_t(d));
      dg_w16(SORTY_NEAREST_SITE, i);
    }
  }
  const uint16_t near = dg_u16(SORTY_NEAREST_SITE);
  if (!site_ok(near)) return;
  const uint16_t units = sorty_bound_count(dg_u16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX);
  // Traffic is laid out only when the nearest base changes, so units already placed are not moved
  // back on every search.
  if (near != prev && !(site_flags(near) & SITE_F_SHORT)) place_traffic(near, units);

  // Safety: with fewer than two units the take-off slot would lie
  // before the unit table.
  if ((fc & 0x7F) || (site_flags(near) & SITE_F_SHORT) || units < 2) return;
  // Take-offs come every 128 frames and alternate between the last two slots: frame 128 picks
  // units - 1, frame 256 picks units - 2.
  const uint16_t u = uint16_t(units - 2 + ((fc >> 7) & 1));
  const uint16_t r = unit_rec(u);
  // A unit already in the air (bit 02h) is left as it is; the counters
  // below are shifted either way.
  if (!(dg_u16(uint16_t(r + UNIT_FLAGS)) & UNIT_F_PARKED)) {
    // The hook runs first, so the flags, height and speed written after it are the ones that
    // stand. The new flags include bit 02h, which keeps this slot from being launched again while
    // it is set.
    call(k.ai_unit_takeoff, u, near);
    dg_w16(uint16_t(r + UNIT_FLAGS), 0x0207);
    dg_w16(uint16_t(r + UNIT_ALT), 1000);
    dg_w16(uint16_t(r + UNIT_SPEED), 250);
    // The push is 12288 fine units, or 384 map units, per unit of runway direction.
    const int16_t push = int16_t(dg_s16(SORTY_RUNWAY_DIR) * 0x3000);
    dg_w32(uint16_t(r + UNIT_Z32), uint32_t(dg_s32(uint16_t(r + UNIT_Z32)) + push));
  }
  // The three traffic words move along by one place and the first is cleared, so each keeps the
  // value of an earlier 128-frame period.
  dg_w16(SORTY_TRAFFIC_DE8C, dg_u16(SORTY_TRAFFIC_C600));
  dg_w16(SORTY_TRAFFIC_C600, dg_u16(SORTY_TRAFFIC_C0B6));
  dg_w16(SORTY_TRAFFIC_C0B6, 0);
}

void approach_call() {
  if (dg_u16(SORTY_APPROACH_CALLED) != 0) return;
  if (dg_u16(SORTY_NEAREST_SITE) != dg_u16(uint16_t(SORTY_MISSION_TARGETS + MT_LANDING_BASE))) return;
  // The call needs fuel below 5000, half of the 10000 the flight starts with, as well as glide row
  // 2. The counter raised below then blocks a repeat.
  if (dg_s16(SORTY_FUEL) > 4999 || dg_u16(SORTY_GLIDE_ROW) != 2) return;
  snd(45);
  dg_w16(SORTY_APPROACH_CALLED, uint16_t(dg_u16(SORTY_APPROACH_CALLED) + 1));
}

// A stop on the target's own site delivers a delivery target (type 4)
// before its time runs out.
void delivery(uint16_t site, uint16_t rec, uint16_t which, uint16_t bay_count_at) {
  if (dg_u16(uint16_t(rec + MTARGET_SITE)) != site || dg_u16(uint16_t(rec + MTARGET_KIND)) != 4) return;
  if (dg_u16(SORTY_MISSION_CLOCK) >= dg_u16(SORTY_TARGET_TIME)) return;
  call(k.mission_target_done, which);
  call(k.msg_post, SORTY_MSG_DELIVERED);
  // Emptying the bay shows that the load has been handed over.
  dg_w16(bay_count_at, 0);
}

void crash_check() {
  if (dg_u16(SORTY_OWN_VIEW_ALT) != 0) {
    // Being off the ground outside the runway box arms the landing count. While it is 0,
    // bases_and_landings does not count a stop as a landing, so sitting at the start does not end
    // the mission.
    dg_w16(SORTY_LANDING_COUNT, 1);
    return;
  }
  // Ground contact outside the box is fatal with the flight option on, with more than four hits,
  // or with no fuel. It also takes a speed above 50 and no ejection under way.
  const bool fatal = pilot_u16(PILOT_FLIGHT_OPTION_AT) != 0 || dg_u16(SORTY_HITS) > 4 || dg_s16(SORTY_FUEL) == 0;
  if (!fatal || dg_u16(SORTY_EJECT_STATE) != 0 || dg_s16(SORTY_OWN_SPD) <= 50) return;
  call(k.snd_cue, uint16_t(4), uint16_t(2));
  sim_calls.gfx_set_fg(0);
  call(k.hud_fill_rect, int16_t(0), int16_t(0), int16_t(319), int16_t(199));
  frame_delay(120);
  mission_end(1);
}

// Returns true when the aircraft is inside the runway box (no crash check).
bool bases_and_landings() {
  const uint16_t s = dg_u16(SORTY_NEAREST_SITE);
  // Standing at the last known ground height also counts as near, whatever the distance. The
  // ground height must therefore be read before it is reset below.
  const bool near = dg_s16(SORTY_NEAREST_DIST) < 512 || dg_u16(SORTY_OWN_VIEW_ALT) == dg_u16(SORTY_OWN_GROUND);
  if (!near || !site_ok(s)) {
    dg_w16(SORTY_ON_BASE_BOX, 0);
    return false;
  }
  const uint16_t r = site_rec(s);
  const uint16_t fl = site_flags(s);
  const uint16_t sx = dg_u16(uint16_t(r + SITE_X)), sz = dg_u16(uint16_t(r + SITE_Z));
  const uint16_t ox = dg_u16(SORTY_OWN_X), oz = dg_u16(SORTY_OWN_Z);
  dg_w16(SORTY_OWN_GROUND, 0);
  // The half sizes are in fine units and are shifted down by 5 for the test: 160 by 2048 reaches 5
  // by 64 map units to each side, a carrier's 256 by 960 reaches 8 by 30.
  int16_t bx = 160, bz = (fl & SITE_F_SHORT) ? 1024 : 2048;
  if (fl & SITE_F_CARRIER) {
    dg_w16(SORTY_OWN_GROUND, 128);
    bx = 256;
    bz = 960;
    if (dg_u16(SORTY_OWN_VIEW_ALT) == 128 && dg_s16(SORTY_OWN_SPD) > 80) {
      const int16_t kd = dg_s16(SORTY_RUNWAY_DIR);
      // As an unsigned value, along is at most 4 only when the aircraft is 16 to 20 units from the
      // site in the runway direction. Anything shorter wraps to a large number and fails.
      const uint16_t along = uint16_t(kd * int16_t(oz - sz) - 16);
      // A runway direction of 1 leaves the heading as it is, and -1 turns it by half a circle, so
      // one limit of about 45 degrees serves both directions.
      const int16_t ang = int16_t(((kd - 1) << 14) + dg_u16(SORTY_OWN_HEADING));
      if (along <= 4 && iabs(ang) <= 8191) {
        dg_w16(SORTY_DECK_HOOK, 1);
        call(k.snd_cue, uint16_t(15), uint16_t(2));
      }
    }
  }
  if (pilot_u16(PILOT_FLIGHT_OPTION_AT) == 1) {
    bx = int16_t(bx + 128);
    bz = int16_t(bz + 256);
  }
  dg_w16(SORTY_RUNWAY_BOX_X, uint16_t(bx));
  dg_w16(SORTY_RUNWAY_BOX_Z, uint16_t(bz));
  // Outside the box the ground height goes back to 0, so a carrier's deck height applies only over
  // the deck.
  if ((bx >> 5) < iabs(int16_t(ox - sx)) || (bz >> 5) < iabs(int16_t(oz - sz))) {
    dg_w16(SORTY_OWN_GROUND, 0);
    dg_w16(SORTY_ON_BASE_BOX, 0);
    return false;
  }
  dg_w16(SORTY_ON_BASE_BOX, 1);
  // Deliveries and landings are checked only at a standstill and on every sixteenth frame. The
  // result is true either way, which keeps crash_check from running inside the box.
  if (dg_s16(SORTY_OWN_SPD) > 1 || (dg_u16(SORTY_FRAME_COUNT) & 15)) return true;
  delivery(s, SORTY_MISSION_TARGET_PRIMARY, 0, uint16_t(SORTY_STATIONS + 2));
  delivery(s, SORTY_MISSION_TARGET_SECONDARY, 1, uint16_t(SORTY_STATIONS + 6));
  const uint16_t lc = dg_u16(SORTY_LANDING_COUNT);
  // The count rises by one per check, and its first rise posts the landing message.
  if ((fl & 0x0500) && lc != 0 && !(fl & SITE_F_SHORT)) {
    dg_w16(SORTY_LANDING_COUNT, uint16_t(lc + 1));
    if (lc == 1) {
      call(k.msg_post, SORTY_MSG_LANDED);
      snd(43);
    }
    // The wait scales with the frame time. At 4 the limit is 16 / 4 = 4, so the mission ends on
    // the check that finds the count at 4, the fourth one after the landing.
    const int16_t ft = dg_s16(SORTY_FRAME_TIME);
    // Safety: frame_time 0 would divide by zero; it is kept at 1 or more.
    if (ft != 0 && int16_t(16 / ft) < int16_t(lc + 1)) mission_end(0);
  }
  return true;
}

void collision() {
  if (!dg_u8(SORTY_VIEW_COLLISION) || (dg_u16(SORTY_VIEW_MODE) & 0xFF) >= 0x80) return;
  if (pilot_u16(PILOT_FLIGHT_OPTION_AT) != 0 && dg_u16(SORTY_OWN_ALT) != 0) {
    call(k.snd_cue, uint16_t(4), uint16_t(2));
    call(k.screen_off);
    frame_delay(120);
    mission_end(2);
  } else {
    // When the hit is not fatal the aircraft is lifted by 500. Altitude hold is dropped with it,
    // so it does not go on working from the old height.
    dg_w16(SORTY_OWN_ALT, uint16_t(dg_u16(SORTY_OWN_ALT) + 500));
    dg_w16(SORTY_ALT_HOLD, 0);
  }
}

void deck_motion() {
  const uint16_t s = dg_u16(SORTY_NEAREST_SITE);
  const int16_t ft = dg_s16(SORTY_FRAME_TIME);
  if (site_ok(s) && (site_flags(s) & SITE_F_CARRIER) && dg_s16(SORTY_NEAREST_DIST) <= 1279 && ft != 0) {
    // The step is signed, so the runway direction sets which way the phase runs. With direction 1
    // and frame time 4 it is 64, and the mask closes the cycle after 64 steps.
    const int16_t step = int16_t(int16_t(int8_t(dg_u8(SORTY_RUNWAY_DIR)) * 256) / ft);
    dg_w16(SORTY_DECK_PHASE, uint16_t((step + dg_u16(SORTY_DECK_PHASE)) & 0x0FFF));
  } else {
    dg_w16(SORTY_DECK_PHASE, 0);
  }
}

// A timed target's site is wrecked when its time runs out while in the air.
void timed_target(uint16_t rec) {
  if (!(dg_u8(uint16_t(rec + MT_CLOCK_FLAGS)) & 0x20)) return;
  // Both targets are measured against the same target time.
  if (dg_u16(SORTY_MISSION_CLOCK) < dg_u16(SORTY_TARGET_TIME)) return;
  if (dg_u16(SORTY_OWN_VIEW_ALT) == dg_u16(SORTY_OWN_GROUND)) return;
  const uint16_t s = dg_u16(uint16_t(rec + MTARGET_SITE));
  // The gone flag set at the end makes this a one-time event for each site.
  if (!site_ok(s) || (site_flags(s) & SITE_F_GONE)) return;
  const uint16_t r = site_rec(s);
  const int32_t x32 = int32_t(dg_u16(uint16_t(r + SITE_X))) * 32;
  // Scenery is looked up by fine position, so map z is mirrored here as in clamp_position.
  const int32_t z32 = int32_t(uint16_t(0x8000 - dg_u16(uint16_t(r + SITE_Z)))) * 32;
  const uint16_t obj = k.terr_find_scenery_at ? k.terr_find_scenery_at(x32, z32) : uint16_t(0);
  dg_w16(SORTY_SCENERY_PTR, obj);
  if (obj != 0) call(k.terr_set_scenery_state, obj, dg_u16(SORTY_WRECK_SHAPE_HARD));
  // The site is flagged even when no scenery object was found, so the rest of the program sees it
  // as destroyed.
  dg_w16(uint16_t(r + SITE_FLAGS), uint16_t(site_flags(s) | SITE_F_GONE));
}

void clock_step() {
  const uint16_t fc = uint16_t(dg_u16(SORTY_FRAME_COUNT) + 1);
  dg_w16(SORTY_FRAME_COUNT, fc);
  const int16_t ft = dg_s16(SORTY_FRAME_TIME);
  // Safety: frame_time 0 would divide by zero; the clock then waits.
  if (ft == 0 || int16_t(fc) % ft != 0) return;
  const uint16_t c = dg_u16(SORTY_MISSION_CLOCK);
  dg_w16(SORTY_MISSION_CLOCK, uint16_t(c + 1));
  if (c == 0) snd(44);
  // The new clock must be stored first, because the palette step and the timed targets read it
  // from memory.
  call(k.pal_time_of_day_step);
  timed_target(SORTY_MISSION_TARGET_PRIMARY);
  timed_target(SORTY_MISSION_TARGET_SECONDARY);
  if ((uint16_t(c + 1) & 0x1F) == 0) mission_log_event(EVENT_CLOCK_MARK, 0);
}

}  // namespace

void sim_frame_step() {
  const int32_t x32 = dg_s32(SORTY_OWN_X32), z32 = dg_s32(SORTY_OWN_Z32);
  // Adding 16 before the shift rounds to the nearest map unit: 47 gives 1 and 48 gives 2.
  dg_w16(SORTY_OWN_X, uint16_t((x32 + 16) >> 5));
  dg_w16(SORTY_OWN_Z, sorty_own_z(z32));
  if (dg_u16(SORTY_FLIGHT_PHASE) == 1) first_frame();
  // Clamping comes after the first-frame setup and before anything below uses the position.
  clamp_position();

  // The answer is kept for the whole step, so the own marker further down is drawn under the same
  // condition as the map behind it.
  const bool map = map_on();
  int16_t sx = 0, sy = 0;
  if (map) {
    // If the own position falls on the current map, restoring the background is enough; otherwise
    // the map is redrawn for the new position. The screen coordinates are kept for the own marker.
    if (to_screen(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z), &sx, &sy))
      call(k.mfd_map_restore_bg);
    else
      call(k.mfd_map_redraw, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
    const uint8_t done = dg_u8(SORTY_OWN_FLAGS_HI);
    const struct {
      uint16_t site_at;
      uint8_t done_bit;
    } marks[2] = {{uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_SITE), SORTY_FLAG2_PRIMARY_DONE},
                  {uint16_t(SORTY_MISSION_TARGET_SECONDARY + MTARGET_SITE), SORTY_FLAG2_SECONDARY_DONE}};
    for (const auto &m : marks) {
      const uint16_t s = dg_u16(m.site_at);
      // A target that is done, or that names no site, gets no marker.
      if ((done & m.done_bit) || !site_ok(s)) continue;
      int16_t tx = 0, ty = 0;
      const uint16_t mx = dg_u16(uint16_t(site_rec(s) + SITE_X)), mz = dg_u16(uint16_t(site_rec(s) + SITE_Z));
      if (to_screen(mx, mz, &tx, &ty)) map_key(tx, ty, 260, 0, 0, mx, mz);
    }
    if (dg_u16(SORTY_RMFD_PAGE) == 20) call(k.mfd_map_route);
  }

  call(k.hud_threat_update);
  call(k.ai_update_units);
  call(k.wpn_proj_update_all);

  if (map) {
    // Half a step of 0x1000 rounds the heading to one of eight arrows: 0x4000 gives 2 and the key
    // at x 264, while 0xF000 wraps round to 0.
    const uint16_t kk = uint16_t(dg_u16(SORTY_OWN_HEADING) + 0x1000) >> 13;
    map_key(sx, sy, int16_t(0x100 + 4 * kk), 4, 1, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
  }

  call(k.wpn_cm_tick);
  call(k.wpn_gun_update);
  call(k.fx_smoke_update);
  call(k.fx_fall_update);
  call(k.hud_glideslope_update);
  call(k.hud_draw_fuel);
  call(k.hud_lamp_timers);

  if (dg_u16(SORTY_ALERT_TIMER)) dg_w16(SORTY_ALERT_TIMER, uint16_t(dg_u16(SORTY_ALERT_TIMER) - 1));
  countdown(SORTY_SND_COUNT_A, 41);
  countdown(SORTY_SND_COUNT_B, 42);

  // The order matters: the search refreshes the nearest site and distance that the approach,
  // landing and deck checks read. clock_step comes after them because it raises the frame count
  // they are timed by.
  nearest_base_schedule();
  approach_call();
  if (!bases_and_landings()) crash_check();
  collision();
  deck_motion();
  clock_step();
  sim_rate_measure();
  call(k.sim_key_and_signature);
}

// Until this has run, the two palette hooks are null and call skips them: no clock reset on the
// first frame and no fading through the day.
void sim_step_wire() {
  sim_calls.sim_frame_step = sim_frame_step;
  sim_step_calls.sim_reset_clock_palette = sim_reset_clock_palette;
  sim_step_calls.pal_time_of_day_step = pal_time_of_day_step;
}

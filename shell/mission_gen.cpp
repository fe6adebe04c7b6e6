// The mission generator: targets, bases, route, tasks, target aircraft,
// the theatre's aircraft and emitters, alert areas, loads, night and clock,
// every draw from RUZOZ's random generator in the original's order.
#include "shell/mission_gen.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Cleared when mission_site_setup starts and set there once mission_generate has returned false;
// mission_generate itself reports only through its result and the text below.
bool mission_failed = false;
// Emptied at the start of mission_generate and filled by fail, which cuts a longer message to 159
// characters and the closing zero.
char mission_fail_text[160];

namespace {

// The number and order of calls decide the mission: one draw added, dropped or moved shifts the
// draws after it, so even a short-circuit test around an R() call matters.
uint16_t R(uint16_t n) { return ui_rand_mod(n); }
uint16_t site_rec(uint16_t i) { return uint16_t(RZ_SITES + SITE_REC_SIZE * i); }
uint16_t sw(uint16_t i, uint16_t f) { return dg_u16(uint16_t(site_rec(i) + f)); }
void site_set(uint16_t i, uint16_t f, uint16_t v) { dg_w16(uint16_t(site_rec(i) + f), v); }
uint16_t unit_rec(uint16_t i) { return uint16_t(RZ_UNITS + UNIT_REC_SIZE * i); }
uint16_t uw(uint16_t i, uint16_t f) { return dg_u16(uint16_t(unit_rec(i) + f)); }
void unit_set(uint16_t i, uint16_t f, uint16_t v) { dg_w16(uint16_t(unit_rec(i) + f), v); }
uint16_t tw(uint16_t rec, uint16_t f) { return dg_u16(uint16_t(rec + f)); }
void tset(uint16_t rec, uint16_t f, uint16_t v) { dg_w16(uint16_t(rec + f), v); }
uint16_t pilot(uint16_t f) { return comm_u16(uint16_t(COMM_PILOT + f)); }
uint16_t task_w(uint16_t r, uint16_t f) { return dg_u16(uint16_t(RZ_TASK_TABLE + TASK_REC * r + f)); }
uint8_t class_target(uint16_t c) { return dg_u8(uint16_t(RZ_CLASS_TARGET + (c & 0x7F))); }
uint16_t site_class(uint16_t i) { return sw(i, SITE_SCENERY) & SITE_CLASS_MASK; }

// Returns false so that a caller can store the reason and give up in one statement, as in return
// fail(...).
bool fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(mission_fail_text, sizeof mission_fail_text, fmt, ap);
  va_end(ap);
  return false;
}

// Safety: the original's draw loops run until a candidate turns up. Each
// is bounded here: with a candidate on offer the bound is never reached
// for any data of the game (the draws stay the same); without one the
// generation starts over or fails.
constexpr long DRAWS_MAX = 65536;
// Counts turns of the step loop in mission_generate, not whole attempts: an attempt that begins at
// RETRY_A uses at least two, and a new class costs one more.
constexpr long PASSES_MAX = 20000;   // passes through the retry point
constexpr long PICKS_MAX = 1000;     // terrain objects picked for one primary

// The site standing on a terrain object: the first fixed site at its
// position, else generator slot k moved onto it.
uint16_t take_site(const TerrainFound &o, uint16_t slot) {
  // World units are 32 to the site unit and the two z axes run in opposite directions: world z
  // 320000 becomes 32768 - 10000 = 22768.
  const uint16_t ox = uint16_t(o.world_x >> 5), oz = uint16_t(0x8000 - uint16_t(o.world_z >> 5));
  const uint16_t s = dg_u16(RZ_SITE_COUNT);
  // The search starts at 3 because slots 1 and 2 are the ones the generator moves about; a match
  // there would return a leftover of an earlier pick.
  for (uint16_t i = 3; i < s; i++)
    if (sw(i, SITE_X) == ox && sw(i, SITE_Z) == oz) return i;
  // Position and scenery are overwritten, while the slot's flags and name stay as they were. Step
  // 19 supplies a name later.
  site_set(slot, SITE_X, ox);
  site_set(slot, SITE_Z, oz);
  site_set(slot, SITE_SCENERY, uint16_t(o.class_byte + 0x100));
  return slot;
}

// Cells are 2048 site units wide, 16 to a row: x 5000, z 9000 is column 2 of row 4, entry 66. Both
// coordinates must be below 0x8000 to stay inside the grid.
uint8_t grid_cell(uint16_t x, uint16_t z) { return dg_u8(uint16_t(RZ_CLASS_GRID + (z >> 11) * 16 + (x >> 11))); }

// The grid columns (or rows) the secondary's draw around c can reach.
uint16_t reach_mask(uint16_t c) {
  // Runs the 12800 possible offsets through the same clamp as the draw in step 5, so the mask and
  // the draw must be changed together. For c = 3000 the values run from 2112 to 9399, which sets
  // bits 1 to 4.
  uint16_t m = 0;
  for (uint16_t r = 0; r < 12800; r++) m |= uint16_t(1u << (uint16_t(mission_clamp_hi(int16_t(c - 6400 + r), 2112, 30655)) >> 11));
  return m;
}

// Whether any cell of open ground lies within the draw's reach of site p.
bool open_ground_near(uint16_t p) {
  // The draw picks x and z independently, so any reachable column can meet any reachable row and
  // two masks describe the whole area. Nothing is drawn here, so the check leaves the random
  // sequence alone.
  const uint16_t cols = reach_mask(sw(p, SITE_X)), rows = reach_mask(sw(p, SITE_Z));
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++)
      if ((rows >> r & 1) && (cols >> c & 1) && !(dg_u8(uint16_t(RZ_CLASS_GRID + r * 16 + c)) & 3)) return true;
  return false;
}

// Copies the five bytes out at once, because map_site_grid_ref builds its result in one shared
// buffer that the next call overwrites.
void copy_grid(uint16_t dst, uint16_t site) {
  const uint16_t g = map_site_grid_ref(site);
  for (uint16_t k = 0; k < 5; k++) dg_w8(uint16_t(dst + k), dg_u8(uint16_t(g + k)));
}

// Step 11: the task of one record among the rows that fit the pilot and
// the target's category.
void draw_task(uint16_t rec, int16_t not_row) {
  // The kind stays 0 when no row fits, and mission_generate reads that as the sign to draw another
  // class.
  tset(rec, MTARGET_REC_KIND, 0);
  const uint16_t theatre = pilot(PR_THEATRE), orders = pilot(PR_ORDERS_SETTING);
  const int16_t cat = int8_t(class_target(site_class(tw(rec, MTARGET_REC_SITE))));
  // The limits of 16 keep the shifts within the 16-bit masks. not_row lets the secondary avoid the
  // primary's row; -1 excludes none.
  auto fits = [&](uint16_t r) {
    return theatre < 16 && orders < 16 && (task_w(r, TASK_THEATRES) >> theatre & 1) &&
           (task_w(r, TASK_ORDERS) >> orders & 1) && int16_t(task_w(r, TASK_CATEGORY)) == cat && int16_t(r) != not_row;
  };
  uint16_t count = 0;
  for (uint16_t r = 0; r < TASK_ROWS; r++) count += fits(r);
  // The draw is over the fitting rows only, so they are counted first and the second loop walks to
  // the chosen one. With rows 4, 9 and 12 fitting and pick 1, row 9 is written.
  const uint16_t pick = count ? R(count) : 0;
  uint16_t seen = 0;
  for (uint16_t r = 0; r < TASK_ROWS; r++) {
    if (!fits(r)) continue;
    if (seen++ != pick) continue;
    tset(rec, MTARGET_REC_KIND, task_w(r, TASK_KIND));
    tset(rec, MTARGET_REC_TASK, r);
    const int16_t extra = int16_t(task_w(r, TASK_EXTRA));
    // A positive extra goes into the high byte of the flags, so 3 adds 0x300. A negative one is
    // left out here and serves as an aircraft type in step 17.
    tset(rec, MTARGET_REC_FLAGS, uint16_t(task_w(r, TASK_FLAGS) + (extra >= 1 ? extra << 8 : 0)));
  }
  // The result is dropped, but the call still advances the generator, and removing it would change
  // the draws that follow.
  if (count) R(count);
}

// Writes a given row without testing theatre, orders or category; training uses it to force the
// primary's task.
void task_from_row(uint16_t rec, uint16_t r) {
  tset(rec, MTARGET_REC_KIND, task_w(r, TASK_KIND));
  tset(rec, MTARGET_REC_TASK, r);
  const int16_t extra = int16_t(task_w(r, TASK_EXTRA));
  tset(rec, MTARGET_REC_FLAGS, uint16_t(task_w(r, TASK_FLAGS) + (extra >= 1 ? extra << 8 : 0)));
}

int16_t abs16(int16_t v) { return int16_t(v < 0 ? -v : v); }

// The base searches of steps 7 and 8: the best of the sites N .. S-1
// around site from; -1 when none was taken.
int base_search(uint16_t from, bool takeoff, int16_t *best_out) {
  // Sites turned away by the first tests draw nothing while the others use up to three draws, so
  // the order of the tests is part of the random sequence.
  const uint16_t s = dg_u16(RZ_SITE_COUNT), n = dg_u16(RZ_SITE_SPLIT);
  const uint16_t theatre = pilot(PR_THEATRE), bay = pilot(PR_BAY_OPTION);
  int16_t best = 0x7FFF;
  int taken = -1;
  for (uint16_t i = n; i < s; i++) {
    const uint16_t f = sw(i, SITE_FLAGS);
    if (!(f & (SITE_F_AIRFIELD | SITE_F_AIRFIELD2)) || !(f & (SITE_F_TARGET | SITE_F_HIGH_START))) continue;
    if (theatre == 7 && sw(i, SITE_NAME) == 17) continue;
    if ((f & SITE_F_HIGH_START) && bay) continue;
    int16_t e = wld_site_dist(from, i);
    // Shifts the distance by -4800 to 4736, so that the nearest base does not win each time.
    if (takeoff) e = int16_t(e + (int16_t(R(150)) - 75) * 64);
    // Sites with this flag carry a handicap of 3200 to 9536 over those that have only
    // SITE_F_AIRFIELD2.
    if (f & SITE_F_AIRFIELD) e = int16_t(e + (R(100) + 50) * 64);
    // Catches sums that wrapped past 32767: the largest, 32767 + 4736 + 9536, comes out as -18497.
    // A distance merely pushed below zero by the take-off shift is at least -4800, passes, and is
    // raised to 0 next.
    if (e < -16383 || e == 0x7FFF) continue;
    if (e < 0) e = 0;
    const int16_t lhs = int16_t(e + R(1280));
    // A high start may lose to the best so far by up to 3200 and still replace it. With best 5000,
    // a distance of 7000 and a draw of 500, 7500 < 8200 takes the site and best rises to 7000,
    // without the drawn 500.
    const int16_t rhs = int16_t(best + ((f & SITE_F_HIGH_START) ? 3200 : 0));
    if (lhs < rhs) best = e, taken = i;
  }
  *best_out = best;
  return taken;
}

}  // namespace

// Estimates the length as the larger side plus half the smaller, with no square root: 3000 and
// -4000 give 4000 + 1500 = 5500, where the true length is 5000. A sum past 32767 wraps to negative
// and is returned as 0x7FFF.
int16_t dist_approx_xy(int16_t dx, int16_t dz) {
  const int16_t a = abs16(dx), b = abs16(dz);
  const int16_t big = a > b ? a : b, small = a > b ? b : a;
  const int16_t d = int16_t(big + (small >> 1));
  return d < 0 ? int16_t(0x7FFF) : d;
}

int16_t wld_site_dist(uint16_t i, uint16_t j) {
  return dist_approx_xy(int16_t(sw(i, SITE_X) - sw(j, SITE_X)), int16_t(sw(i, SITE_Z) - sw(j, SITE_Z)));
}

// Angles are 16-bit with 0x4000 to the quarter turn, 0 along positive dz and 0x4000 along positive
// dx. Site z runs the other way, so callers pass dz as own z minus target z. Two zeros give
// 0x8000.
uint16_t mission_bearing(int16_t dx, int16_t dz) {
  if (dx == 0) return dz <= 0 ? 0x8000 : 0;
  if (dz == 0) return dx > 0 ? 0x4000 : 0xC000;
  const int32_t ax = std::abs(int32_t(dx)), az = std::abs(int32_t(dz));
  const int32_t m = ax < az ? ax : az, M = ax < az ? az : ax;
  // The ratio of the shorter side to the longer, with 0x4000 standing for 1. The zero cases have
  // returned above, so M is not 0.
  const int16_t f = int16_t((m << 14) / M);
  // A ratio-dependent factor bends the straight line towards the arctangent. For dx 200, dz 100, f
  // is 8192, br is 9677 and g is 4838; the bearing is 0x4000 - 4838 = 11546, about 63.4 degrees.
  const int16_t br = int16_t(10240 - ((std::abs(4915 - int32_t(f)) * 2816) >> 14));
  const uint16_t g = uint16_t((int32_t(f) * br) >> 14);
  const bool steep = az < ax;  // |dz| < |dx|
  // g is the angle from the nearer axis, so each quadrant adds it to or subtracts it from that
  // axis, and steep tells which axis it is.
  if (dx > 0 && dz > 0) return steep ? uint16_t(0x4000 - g) : g;
  if (dx > 0) return steep ? uint16_t(0x4000 + g) : uint16_t(0x8000 - g);
  if (dz > 0) return steep ? uint16_t(g - 0x4000) : uint16_t(-g);
  return steep ? uint16_t(0xC000 - g) : uint16_t(g + 0x8000);
}

int16_t mission_clamp_hi(int16_t v, int16_t lo, int16_t hi) {
  if (v > hi) return hi;
  if (lo <= v) return v;
  // A slightly negative v lies below the range, but a very negative one is a sum that wrapped past
  // 32767 and belongs at the top. 2000 - 6400 = -4400 gives lo, while 30000 + 6399 wraps to -29137
  // and gives hi.
  if (v > -16384) return lo;
  return hi;
}

uint16_t map_grid_ref(uint16_t x, uint16_t z) {
  const uint16_t theatre = pilot(PR_THEATRE);
  // The digits are added to the template's bytes in place, so it must be copied afresh on each
  // call or the previous reference would be added in as well.
  if (theatre < 9)
    for (uint16_t k = 0; k < 5; k++) dg_w8(uint16_t(RZ_GRID_BUF + k), dg_u8(uint16_t(RZ_GRID_TEMPLATES + 5 * theatre + k)));
  const int co = theatre == 0 ? 6 : theatre == 3 ? 3 : 0, ro = theatre == 0 ? 4 : theatre == 3 ? 5 : 0;
  // One grid step is about 1638 site units: 10000 >> 5 is 312, and 312 * 5 >> 8 is 6. Theatres 0
  // and 3 then shift the numbering by their own offsets.
  const int c = int((uint32_t(x >> 5) * 5) >> 8) + co, r = int((uint32_t(z >> 5) * 5) >> 8) + ro;
  auto add = [](uint16_t at, int d) { dg_w8(at, uint8_t(dg_u8(at) + d)); };
  add(RZ_GRID_BUF, c / 10);
  add(RZ_GRID_BUF + 2, c % 10);
  // Rows count downwards: the tens are taken off the template's byte and the units enter as 9 - r
  // % 10. Row 6 leaves byte 1 alone and adds 3 to byte 3.
  add(RZ_GRID_BUF + 1, -(r / 10));
  add(RZ_GRID_BUF + 3, 9 - r % 10);
  return RZ_GRID_BUF;
}

uint16_t map_site_grid_ref(uint16_t i) { return map_grid_ref(sw(i, SITE_X), sw(i, SITE_Z)); }

// Time runs at 1800 units to the hour, from 06:00 by day and 18:00 by night. It reads COMM_NIGHT,
// so the night must be settled first. For t = 7000 the text is 09:50 by day and 21:50 by night.
void brief_clock_string(uint16_t text, uint16_t t) {
  const uint8_t night = comm_u8(COMM_NIGHT);
  const uint16_t h = t / 1800;
  int d0 = '0' + night, d1 = '0' + h % 10 + 6 + (night == 1 ? 2 : 0);
  if (d1 > '9') d1 -= 10, d0 = '1' + night;
  const int m = t / 30 - 60 * h;
  // Minutes are cut down to a multiple of five: 53 becomes 50.
  const char out[6] = {char(d0), char(d1), ':', char('0' + m / 10), char('0' + (m / 5 * 5) % 10), 0};
  for (uint16_t k = 0; k < 6; k++) dg_w8(uint16_t(text + k), uint8_t(out[k]));
}

// The unit's type must be set beforehand, since speed and endurance come from its row. Callers
// that send the unit elsewhere overwrite UNIT_SITE afterwards; the position stays at site s.
void mission_unit_init(uint16_t i, uint16_t s) {
  unit_set(i, UNIT_SITE, s);
  const uint16_t x = uint16_t(sw(s, SITE_X) + 9), z = uint16_t(sw(s, SITE_Z) - 12);
  unit_set(i, UNIT_X, x);
  unit_set(i, UNIT_Z, z);
  unit_set(i, UNIT_ALT, (sw(s, SITE_FLAGS) & SITE_F_HIGH_START) ? 140 : 12);
  dg_w32(uint16_t(unit_rec(i) + UNIT_X32), uint32_t(x) << 5);
  dg_w32(uint16_t(unit_rec(i) + UNIT_Z32), uint32_t(z) << 5);
  unit_set(i, UNIT_HEADING, 0xFC00);
  unit_set(i, UNIT_PITCH, 0);
  unit_set(i, UNIT_ROLL, 0);
  // Adds to the existing flags, because the theatre's own flags on the unit are still read later,
  // in step 22.
  unit_set(i, UNIT_FLAGS, uint16_t(uw(i, UNIT_FLAGS) | UNIT_F_PLACED));
  const uint16_t row = uint16_t(RZ_AIRCRAFT_TYPES + AC_ROW * uw(i, UNIT_TYPE));
  const uint16_t speed = dg_u16(uint16_t(row + AC_CRUISE));
  unit_set(i, UNIT_SPEED, speed);
  if (speed == 0) rtl_divide_error();
  // Endurance is range over speed, scaled by 8192: range 1000 at speed 500 gives 16384. The
  // product is formed in 32 bits, as it would not fit in 16.
  unit_set(i, UNIT_ENDURANCE, uint16_t((int32_t(dg_s16(uint16_t(row + AC_RANGE))) * 8192) / int32_t(speed)));
}

uint16_t arm_pick_weapon(uint16_t kind) {
  uint16_t ties[16], n = 0;
  int best = 0;
  // With the bay option set, stores 0 and 1 are not considered.
  for (uint16_t i = pilot(PR_BAY_OPTION) ? 2 : 0; i < 16; i++) {
    if (dg_u8(uint16_t(RZ_STORE0_UNAVAILABLE + i))) continue;
    const int v = int8_t(dg_u8(uint16_t(RZ_STORE_VALUES + 16 * i + (kind & 15))));
    if (v < 0 || v < best) continue;
    // A better value discards the ties gathered so far, while an equal one joins them. Values 3,
    // 5, 5 leave the two fives. As best starts at 0, stores worth 0 also count until something
    // better turns up.
    if (v > best) n = 0, best = v;
    ties[n++] = i;
  }
  // A single candidate uses no draw, so the length of the random sequence depends on the store
  // tables.
  if (n == 1) return ties[0];
  return ties[R(n)];  // no store at all is the original's divide error
}

// Works as a small step machine: a rejected choice sets next and continues, at RETRY_A for a
// counted retry, CLASS for a new object class or PRIMARY for new targets alone. The theatre must
// already be loaded. Results go to the data segment and the comm area, and a failure can leave
// them partly written.
bool mission_generate() {
  mission_fail_text[0] = 0;
  const uint16_t S = dg_u16(RZ_SITE_COUNT), N = dg_u16(RZ_SITE_SPLIT), U = dg_u16(RZ_UNIT_COUNT);
  const uint16_t kind = pilot(PR_MISSION_KIND), theatre = pilot(PR_THEATRE), bay = pilot(PR_BAY_OPTION);
  // Safety: the theatre indexes the base names and templates of nine
  // theatres and is a divisor's base in the unit draws.
  if (theatre >= 9) return fail("the pilot's theatre %u is not one of the nine", theatre);
  // Safety: a theatre that was never read whole (a refused or missing world
  // file over the program's own data) is checked as the reader checks one.
  if (S < WLD_SITES_MIN || S > RZ_SITES_MAX || N < WLD_SITES_MIN || N > S || U > RZ_UNITS_MAX ||
      dg_u16(RZ_THREAT_SITES) > S)
    return fail("the theatre has %u sites (split %u) and %u units; nothing to generate from", S, N, U);
  const int16_t enemy = int16_t(pilot(PR_ENEMY_LEVEL)), orders = int16_t(pilot(PR_ORDERS_SETTING));
  // Bit 0 of the kind takes the primary from terrain objects instead of the theatre's listed
  // sites. Bit 1 means training only in theatre 0, but in any theatre it also blocks the swap in
  // step 14.
  const bool objects = kind & 1, training = (kind & 2) && theatre == 0;
  if (training && S <= 35) return fail("the training theatre has %u sites, its fixed sites reach 35", S);
  bool any_site_target = false;
  // Asks in advance for a site that step 4 would accept: bit 0 set, bits 8, 10 and 11 clear.
  // Otherwise its loop would use up its draws on each pass.
  for (uint16_t i = 3; i < N; i++) any_site_target |= (sw(i, SITE_FLAGS) & 0x0D01) == 1;
  if (!objects && !any_site_target) return fail("no site among 3 .. %u may be a primary target", N - 1);

  TerrainTiles &tiles = wld_tiles();
  TerrainScenery &scen = wld_scenery();
  const TerrainQueryTables q = wld_query_tables();
  static TerrainCandidates work;
  // Classes with no object to pick: the terrain does not change while the
  // generator runs, so the answer stands (and such a pick draws nothing).
  bool no_object[128] = {};
  const uint16_t P = RZ_PRIMARY, Q = RZ_SECONDARY;

  dg_w16(RZ_TARGET_TIME, 0);
  // C counts retries since the last class draw and also widens the upper limit of the route; L is
  // the lower limit. Starting C at 900 makes the very first pass draw a class.
  int16_t C = 900, L = 450;
  uint16_t K = 0;
  int16_t d1 = 0, d2 = 0, T = 0;
  enum Step { RETRY_A, CLASS, PRIMARY } next = RETRY_A;
  for (long pass = 0;; pass++) {
    if (pass > PASSES_MAX) return fail("no mission found in %ld tries", PASSES_MAX);
    if (next == RETRY_A) {
      C = int16_t(C + 1);
      // A class is kept for 50 retries; the 51st draws a new one and C starts again from 0.
      next = C > 50 ? CLASS : PRIMARY;
      continue;
    }
    if (next == CLASS) {
      uint16_t list[128], len = 0;
      bool usable = false;
      for (uint16_t c = 0; c < 128; c++)
        if (class_target(c)) list[len++] = c, usable |= class_target(c) != 21;
      if (!usable) return fail("no object class may be a target");
      long draws = 0;
      do {
        if (++draws > DRAWS_MAX) return fail("no target class drawn");
        K = list[R(len)];
      } while (class_target(K) == 21);
      C = 0;
      next = PRIMARY;
      continue;
    }
    // Step 4: the primary target.
    uint16_t prim = 0;
    if (!objects) {
      long draws = 0;
      do {
        if (++draws > DRAWS_MAX) return fail("no primary target drawn");
        // Gives 3 to N - 1: with N = 20, R(17) is 0 to 16 and the site 3 to 19.
        prim = uint16_t(R(uint16_t(N - 3)) + 3);
      } while ((sw(prim, SITE_FLAGS) & 0x0D01) != 1);
    } else {
      bool none = false;
      long draws = 0;
      do {
        TerrainFound o;
        // A class whose picks keep landing on sites that may not be drawn
        // this way is given up as one with no object.
        if (++draws > PICKS_MAX || no_object[K & 0x7F] ||
            !map_pick_object(tiles, scen, q, uint8_t(K), ui_rand_mod, &work, &o)) {
          no_object[K & 0x7F] = true;
          none = true;
          break;
        }
        prim = take_site(o, 1);
      } while ((sw(prim, SITE_FLAGS) & 0x0801) == 1 || site_class(prim) != K);
      if (none) {
        tset(P, MTARGET_REC_SITE, 0xFFFF);
        next = CLASS;
        continue;
      }
    }
    tset(P, MTARGET_REC_SITE, prim);
    // Step 5: the secondary target around it.
    int m = 0;
    // Looked up before drawing, so a primary with no open cell in reach costs no draws and goes
    // straight to a counted retry.
    bool to_a = !open_ground_near(prim);
    uint16_t sec = 0;
    while (!to_a) {
      uint16_t x, z;
      long draws = 0;
      do {
        if (++draws > DRAWS_MAX) break;
        x = uint16_t(mission_clamp_hi(int16_t(sw(prim, SITE_X) - 6400 + R(12800)), 2112, 30655));
        z = uint16_t(mission_clamp_hi(int16_t(sw(prim, SITE_Z) - 6400 + R(12800)), 2112, 30655));
      } while (grid_cell(x, z) & 3);
      if (draws > DRAWS_MAX) {
        to_a = true;  // no open ground within reach of the primary
        break;
      }
      TerrainFound o;
      // Reverses the conversion in take_site: z is flipped back and both values are scaled up by
      // 32.
      if (!map_nearest_object(tiles, scen, q, int32_t(x) << 5, int32_t(uint16_t(0x8000 - z)) << 5, &o)) {
        tset(Q, MTARGET_REC_SITE, 0xFFFF);
        if (++m > 100) {
          to_a = true;
          break;
        }
        continue;
      }
      sec = take_site(o, 2);
      // Outside object missions the first object found is the secondary, whatever its flags.
      if (!objects) {
        if (m > 99) to_a = true;
        break;
      }
      if (++m > 100) {
        to_a = true;
        break;
      }
      // The same flag test as for an object primary: a site with bit 0 set and bit 11 clear is
      // refused and another point is drawn, up to 100 times.
      if ((sw(sec, SITE_FLAGS) & 0x0801) != 1) break;
    }
    if (to_a) {
      next = RETRY_A;
      continue;
    }
    tset(Q, MTARGET_REC_SITE, sec);
    // Step 6.
    if (sw(sec, SITE_X) == sw(prim, SITE_X) && sw(sec, SITE_Z) == sw(prim, SITE_Z)) {
      // PRIMARY leaves C alone, so the class and the route limits stay as they are and only the
      // pass count bounds these repeats.
      next = PRIMARY;
      continue;
    }
    if ((wld_site_dist(prim, sec) >> 6) > 400) {
      next = PRIMARY;
      continue;
    }
    // Steps 7 and 8: take-off and landing sites.
    int16_t best1, best2;
    const int takeoff = base_search(prim, true, &best1);
    if (takeoff >= 0) tset(P, MTARGET_REC_BASE, uint16_t(takeoff));
    const int landing = base_search(sec, false, &best2);
    if (landing >= 0) tset(Q, MTARGET_REC_BASE, uint16_t(landing));
    // Step 9.
    if (training) {
      // Training replaces the drawn targets and bases with fixed sites. The searches above have
      // run all the same and used their draws, and both leg lengths are measured again for the new
      // sites.
      prim = objects ? 3 : 22;
      sec = objects ? 15 : 8;
      tset(P, MTARGET_REC_SITE, prim);
      tset(Q, MTARGET_REC_SITE, sec);
      tset(P, MTARGET_REC_BASE, 34);
      tset(Q, MTARGET_REC_BASE, objects ? 33 : 35);
      d1 = wld_site_dist(prim, 34);
      d2 = wld_site_dist(sec, tw(Q, MTARGET_REC_BASE));
    } else {
      d1 = best1;
      d2 = best2;
    }
    // Safety: with no airfield taken the records would keep bases of an
    // earlier pass or none at all; such a pass starts over.
    if (tw(P, MTARGET_REC_BASE) >= S || tw(Q, MTARGET_REC_BASE) >= S) {
      next = RETRY_A;
      continue;
    }
    // Step 10: the route's length.
    T = int16_t((wld_site_dist(prim, sec) >> 6) + (d2 >> 6) + (d1 >> 6));
    if (T > int16_t(900 + C) || T < L) {
      // A route of the wrong length moves the lower limit by the enemy level less 5, so level 1
      // lowers it by 4 on each such pass.
      L = int16_t(L + enemy - 5);
      next = RETRY_A;
      continue;
    }
    // Steps 11 to 13: the tasks.
    draw_task(P, -1);
    draw_task(Q, int16_t(tw(P, MTARGET_REC_TASK)));
    // Comes after both draws, so the secondary may hold this very row by chance; the comparison of
    // the two tasks below catches that.
    if (training) task_from_row(P, objects ? 5 : 55);
    const uint16_t k1 = tw(P, MTARGET_REC_KIND), k2 = tw(Q, MTARGET_REC_KIND);
    if (k1 == 0 || k2 == 0 || (objects && (k1 >= 5 || k2 >= 5))) {
      next = CLASS;
      continue;
    }
    if (tw(P, MTARGET_REC_TASK) == tw(Q, MTARGET_REC_TASK)) {
      next = RETRY_A;
      continue;
    }
    // Step 14.
    if (d1 < d2 && !(kind & 2)) {
      for (uint16_t b = 0; b < MTARGET_REC_SIZE; b++) {
        const uint8_t t = dg_u8(uint16_t(P + b));
        dg_w8(uint16_t(P + b), dg_u8(uint16_t(Q + b)));
        dg_w8(uint16_t(Q + b), t);
      }
      d1 = d2;
    }
    // Step 15.
    const uint16_t pf = tw(P, MTARGET_REC_FLAGS), qf = tw(Q, MTARGET_REC_FLAGS);
    const uint16_t pk = tw(P, MTARGET_REC_KIND), qk = tw(Q, MTARGET_REC_KIND);
    // These limits treat primary and secondary differently, so they can be tested only after the
    // swap has settled which is which.
    if ((qf & 2) || (qk >= 5 && qk <= 8) || (pk == 4 && enemy == 0) || ((pf & 8) && (qf & 8))) {
      next = RETRY_A;
      continue;
    }
    prim = tw(P, MTARGET_REC_SITE);
    sec = tw(Q, MTARGET_REC_SITE);
    const uint16_t tko = tw(P, MTARGET_REC_BASE);
    // Step 16.
    if (pf & 2) dg_w16(RZ_TARGET_TIME, uint16_t((wld_site_dist(tko, prim) >> 4) + 450));
    // Step 17.
    dg_w16(RZ_SPECIAL_UNIT, 0xFFFF);
    const int16_t extra = int16_t(task_w(tw(P, MTARGET_REC_TASK), TASK_EXTRA));
    // Must come before mission_unit_init, which takes speed and endurance from the type. An extra
    // of -12 makes unit 0 type 12.
    if (extra < 0) unit_set(0, UNIT_TYPE, uint16_t(-extra));
    // Step 18: the target aircraft.
    bool retry = false;
    if (pk == 5) {
      int best = -1;
      int16_t least = 0;
      for (uint16_t i = 0; i < N; i++) {
        if ((sw(i, SITE_FLAGS) & 0x0101) != 1) continue;
        // Looks for the site whose distance from the primary is closest to the player's own first
        // leg. On a tie the lower index stays.
        const int16_t dd = abs16(int16_t(wld_site_dist(prim, i) - d1));
        if (best < 0 || dd < least) best = i, least = dd;
      }
      dg_w16(RZ_TARGET_AC_SITE, best < 0 ? 0xFFFF : uint16_t(best));
      if (best < 0) {
        retry = true;
      } else {
        const uint16_t b = uint16_t(best);
        mission_unit_init(0, b);
        // The unit stands at site b, and its site is then changed to the primary.
        unit_set(0, UNIT_SITE, prim);
        unit_set(0, UNIT_FLAGS, uint16_t(uw(0, UNIT_FLAGS) | UNIT_F_TARGET_AC));
        dg_w16(RZ_SPECIAL_UNIT, 0);
        copy_grid(RZ_TARGET_AC_GRID, b);
        // Kind 5 divides by three times speed >> 6, kind 6 by only twice that. At speed 640 over
        // 12000 units the times are 400 and 600.
        const int32_t div = int32_t(uw(0, UNIT_SPEED) >> 6) * 3;
        if (div == 0) rtl_divide_error();
        dg_w16(RZ_TARGET_TIME, uint16_t(int32_t(wld_site_dist(b, prim)) / div));
      }
    } else if (pk == 6 || pk == 7) {
      int best = -1;
      int16_t least = 0;
      for (uint16_t i = 3; i < S; i++) {
        const uint8_t hb = uint8_t(sw(i, SITE_FLAGS) >> 8);
        // Needs bit 8 or 10 of the flags with bits 9 and 11 clear, and leaves out the player's
        // take-off base.
        if (!(hb & 5) || (hb & 0x0A) || i == tko) continue;
        const int16_t dd = abs16(int16_t(wld_site_dist(prim, i) - d1));
        if (best < 0 || dd < least) best = i, least = dd;
      }
      if (best >= 0) dg_w16(RZ_TARGET_AC_SITE, uint16_t(best));
      const uint16_t b = dg_u16(RZ_TARGET_AC_SITE);
      // Safety: the original keeps whatever site an earlier mission left
      // here; one outside the theatre starts the pass over.
      if (b >= S) {
        retry = true;
      } else {
        copy_grid(RZ_TARGET_AC_GRID, b);
        if (pk == 6) {
          mission_unit_init(0, b);
          unit_set(0, UNIT_SITE, prim);
          unit_set(0, UNIT_FLAGS, uint16_t(uw(0, UNIT_FLAGS) | UNIT_F_TARGET_AC));
          dg_w16(RZ_SPECIAL_UNIT, 0);
          const int32_t div = int32_t((uw(0, UNIT_SPEED) >> 5) & 0xFFFE);
          if (div == 0) rtl_divide_error();
          dg_w16(RZ_TARGET_TIME, uint16_t(int32_t(wld_site_dist(b, prim)) / div));
        } else {
          // Kind 7 is kind 6 turned round: the unit starts at the primary with b as its site. The
          // grid text keeps b's reference, while RZ_TARGET_AC_SITE becomes the primary, where step
          // 22 puts the holding units.
          mission_unit_init(0, prim);
          unit_set(0, UNIT_SITE, b);
          unit_set(0, UNIT_FLAGS, uint16_t(uw(0, UNIT_FLAGS) | UNIT_F_TARGET_AC));
          dg_w16(RZ_SPECIAL_UNIT, 0);
          dg_w16(RZ_TARGET_AC_SITE, prim);
        }
      }
    } else if (pk == 8) {
      mission_unit_init(0, prim);
      if (theatre == 1 && uw(0, UNIT_TYPE) == 2) unit_set(0, UNIT_TYPE, 12);
      unit_set(0, UNIT_FLAGS, uint16_t(uw(0, UNIT_FLAGS) | UNIT_F_WIDE));
      dg_w16(RZ_SPECIAL_UNIT, 0);
      dg_w16(RZ_TARGET_AC_SITE, prim);
      unit_set(0, UNIT_SITE, prim);
    }
    if (retry) {
      next = RETRY_A;
      continue;
    }
    break;
  }
  // Replaces the endurance that mission_unit_init worked out, so it has to follow the last call
  // for unit 0.
  if (dg_s16(RZ_SPECIAL_UNIT) == 0) unit_set(0, UNIT_ENDURANCE, UNIT_ENDURANCE_WAIT);
  const uint16_t prim = tw(P, MTARGET_REC_SITE), sec = tw(Q, MTARGET_REC_SITE);
  const uint16_t tko = tw(P, MTARGET_REC_BASE), lnd = tw(Q, MTARGET_REC_BASE);

  // Step 19: grid references, and names for the generator's slots.
  for (uint16_t rec : {P, Q}) {
    const uint16_t t = tw(rec, MTARGET_REC_SITE);
    copy_grid(uint16_t(rec + MTARGET_REC_GRID), t);
    // A target in a generator slot has no name of its own, so it borrows that of the nearest named
    // site that is not an airfield.
    if (t <= 2 && S > 3) {
      int best = -1;
      int16_t least = 0;
      for (uint16_t i = 3; i < S; i++) {
        if ((sw(i, SITE_FLAGS) & (SITE_F_AIRFIELD | SITE_F_AIRFIELD2)) || sw(i, SITE_NAME) == 0) continue;
        const int16_t d = wld_site_dist(t, i);
        if (best < 0 || d < least) best = i, least = d;
      }
      if (best >= 0) site_set(t, SITE_NAME, sw(uint16_t(best), SITE_NAME));
    }
  }
  // Step 20: the time over target and the take-off position.
  dg_w16(RZ_PRIMARY_TIME, uint16_t(dg_u16(RZ_TARGET_TIME) >> 4));
  const bool high = sw(tko, SITE_FLAGS) & SITE_F_HIGH_START;
  dg_w32(RZ_TAKEOFF_X, uint32_t(sw(tko, SITE_X)) << 5);
  // z is flipped into world direction before scaling. Without a high start the position moves back
  // by 1800 world units, about 56 site units.
  dg_w32(RZ_TAKEOFF_Z, uint32_t((int32_t(uint16_t(0x8000 - sw(tko, SITE_Z))) << 5) - (high ? 0 : 1800)));
  // Step 21: waypoints.
  const uint16_t pf = tw(P, MTARGET_REC_FLAGS);
  auto wp = [](int k, uint16_t x, uint16_t z) {
    dg_w16(uint16_t(RZ_WAYPOINTS + 4 * k), x);
    dg_w16(uint16_t(RZ_WAYPOINTS + 4 * k + 2), z);
  };
  // The midpoint between take-off and primary. Each half is rounded down, so 5 and 7 give 2 + 3 =
  // 5.
  wp(0, uint16_t((sw(tko, SITE_X) >> 1) + (sw(prim, SITE_X) >> 1)), uint16_t((sw(tko, SITE_Z) >> 1) + (sw(prim, SITE_Z) >> 1)));
  // With this flag the waypoint is the centre of the 1024-unit square around the target instead of
  // the target itself: x 10000 becomes 9216 + 512 = 9728.
  if (pf & 0x10)
    wp(1, uint16_t((sw(prim, SITE_X) & 0xFC00) + 0x200), uint16_t((sw(prim, SITE_Z) & 0xFC00) + 0x200));
  else
    wp(1, sw(prim, SITE_X), sw(prim, SITE_Z));
  wp(2, sw(sec, SITE_X), sw(sec, SITE_Z));
  wp(3, sw(lnd, SITE_X), sw(lnd, SITE_Z));
  // Step 22: the theatre's aircraft.
  bool any_open = false;
  for (uint16_t i = 3; i < N; i++) any_open |= !(sw(i, SITE_FLAGS) & SITE_F_AIRFIELD);
  const uint16_t w0x = dg_u16(RZ_WAYPOINTS), w0z = dg_u16(RZ_WAYPOINTS + 2);
  // The last four units are left out. U is widened to int so that fewer than five units give no
  // turns instead of wrapping.
  for (int i = 0; i <= int(U) - 5; i++) {
    const uint16_t ui = uint16_t(i), f = uw(ui, UNIT_FLAGS);
    if (f & UNIT_F_RANDOM_BASE) {
      if (!any_open) return fail("no site among 3 .. %u without an airfield for unit %d", N - 1, i);
      // The first search radius around waypoint 0, which grows by 16 with each draw so that a
      // distant site is accepted in the end. With d1 = 8000 and enemy level 1 it starts at 6000,
      // and the first comparison uses 6016.
      int16_t a = (f & UNIT_F_WIDE) ? int16_t(2 * d1) : int16_t((4 - enemy) * (d1 / 4));
      uint16_t k = 3;
      for (long tries = 0; tries < DRAWS_MAX; tries++) {
        do k = uint16_t(R(uint16_t(N - 3)) + 3);
        while (sw(k, SITE_FLAGS) & SITE_F_AIRFIELD);
        a = int16_t(a + 16);
        if (dist_approx_xy(int16_t(w0x - sw(k, SITE_X)), int16_t(w0z - sw(k, SITE_Z))) <= a) break;
      }
      mission_unit_init(ui, k);
      const uint16_t ux = uw(ui, UNIT_X), uz = uw(ui, UNIT_Z);
      const uint16_t hb = mission_bearing(int16_t(sw(tko, SITE_X) - ux), int16_t(uz - sw(tko, SITE_Z)));
      for (int t = 0; t < 8; t++) {
        const uint16_t s = uint16_t(R(N) + 1);
        // Safety: with the split at the site count the draw can name the
        // site past the last; that one never qualifies.
        if (s >= S || (sw(s, SITE_FLAGS) & SITE_F_AIRFIELD2)) continue;
        const uint16_t b = mission_bearing(int16_t(sw(s, SITE_X) - ux), int16_t(uz - sw(s, SITE_Z)));
        // Accepts a site within 67.5 degrees of the direction to the take-off base. The 16-bit
        // difference handles the wrap at north: 0x1000 against 0xF000 is 0x2000. After eight
        // misses the unit keeps the site it was placed at.
        if (abs16(int16_t(hb - b)) < 0x3000) {
          unit_set(ui, UNIT_SITE, s);
          break;
        }
      }
    }
    if ((f & UNIT_F_HOLD) && dg_s16(RZ_SPECIAL_UNIT) != -1) {
      mission_unit_init(ui, dg_u16(RZ_TARGET_AC_SITE));
      unit_set(ui, UNIT_ENDURANCE, UNIT_ENDURANCE_WAIT);
    }
    if (i != 0) {
      uint16_t k = 3;
      for (int t = 0; t < 21; t++) {
        k = uint16_t(R(uint16_t(N - 3)) + 3);
        // A SITE_SCAN other than 0 marks a site already given to a unit. After 21 tries the last
        // site drawn is used even if it fails the test.
        if ((sw(k, SITE_FLAGS) & 0x0801) == 1 && sw(k, SITE_SCAN) == 0) break;
      }
      site_set(k, SITE_ALERT, uw(ui, UNIT_TYPE));
      site_set(k, SITE_SCAN, uint16_t(R(uint16_t(theatre + 1)) + 1));
    }
  }
  // Step 23: emitter strengths.
  for (uint16_t i = 0; i < dg_u16(RZ_THREAT_SITES); i++) {
    uint16_t t = sw(i, SITE_EMITTER);
    if (t == 0 || t == 21) continue;
    const int16_t v = int16_t(R(5) + 1 - (orders == 0 ? 1 : 0) + enemy);
    // The table holds two replacements for each emitter. With enemy level 2 and orders not 0, v
    // runs from 3 to 7: 5 and 7 take the first, 3 the second, and 4 and 6 leave it unchanged.
    if (v == 5 || v == 7 || v == 8) t = dg_u16(uint16_t(RZ_EMITTER_SWAP + 4 * t));
    else if (v == 0 || v == 1 || v == 3) t = dg_u16(uint16_t(RZ_EMITTER_SWAP + 2 + 4 * t));
    // Only removable sites use this draw. At enemy level 1 and orders 1 the limit is 4, so five of
    // the ten results clear the emitter.
    if ((sw(i, SITE_FLAGS) & SITE_F_REMOVABLE) && int16_t(R(10)) > enemy + 2 + orders) t = 0;
    site_set(i, SITE_EMITTER, t);
  }
  // Step 24: alert areas.
  for (uint16_t col = 0; col < 16; col++)
    for (uint16_t row = 0; row < 16; row++) {
      const uint16_t c = uint16_t(RZ_CLASS_GRID + row * 16 + col);
      // An alert cell survives when the draw is below the enemy level: two times in five at level
      // 2. Only marked cells draw, and the walk goes column by column.
      if ((dg_u8(c) & 0x10) && !(int16_t(R(5)) < enemy)) dg_w8(c, uint8_t(dg_u8(c) & ~0x10));
    }
  // Step 25: loads and fuel.
  auto bay_set = [](int b, uint16_t v) { comm_w16(uint16_t(COMM_BAY_STORE + 2 * b), v); };
  bay_set(0, 1);
  // Drawn before the fuel is known and used only if the fuel does not decide bay 2, so the number
  // of draws is the same either way.
  const uint16_t r = R(2);
  bay_set(1, 2);
  bay_set(3, 0);
  const int16_t fuel = int16_t(12 * T);
  comm_w16(COMM_FUEL_ESTIMATE, uint16_t(fuel));
  // The limit is passed from T = 834 on, where 12 * 834 = 10008.
  bay_set(2, fuel > 10000 ? 17 : r == 0 ? 5 : 9);
  const uint16_t pk = tw(P, MTARGET_REC_KIND), qk = tw(Q, MTARGET_REC_KIND);
  auto kind_of = [](uint16_t site) { return uint16_t(dg_u8(uint16_t(RZ_CLASS_KIND + site_class(site))) & 15); };
  if (pk == 1) bay_set(0, 16);
  else if (pk == 3 || pk == 4) bay_set(0, 18);
  else if (pk == 2) bay_set(0, arm_pick_weapon(kind_of(prim)));
  // When both targets are of kind 1, store 16 goes into bay 0 alone and bay 1 keeps its default of
  // 2.
  if (qk == 1 && pk != 1) bay_set(1, 16);
  else if (qk == 3 || qk == 4) bay_set(1, 18);
  else if (qk == 2) bay_set(1, arm_pick_weapon(kind_of(sec)));
  // Overrides the choices only after they are made, since arm_pick_weapon may have drawn; bay 1
  // keeps what it was given.
  if (training) {
    bay_set(0, objects ? 5 : 1);
    bay_set(2, objects ? 1 : 5);
    bay_set(3, fuel > 10000 ? 17 : 0);
  }
  // Counts are looked up last, so they match the final stores after every override.
  for (int b = 0; b < 4; b++)
    comm_w16(uint16_t(COMM_BAY_COUNT + 2 * b),
             dg_u8(uint16_t(RZ_STORE_ITEMS + comm_u16(uint16_t(COMM_BAY_STORE + 2 * b)))));
  // Step 26: night.
  uint8_t night;
  // Kind 4 on either target forces night without a draw. Otherwise night comes up 7 times in 10,
  // or 9 in 10 with the bay option.
  if (pk == 4 || qk == 4) night = 1;
  else if (!bay) night = R(10) > 2;
  else night = R(10) != 0;
  comm_w8(COMM_NIGHT, night);
  // Step 27: the clock.
  const uint16_t s = uint16_t(((uint8_t(tw(P, MTARGET_REC_TASK)) + uint8_t(tw(Q, MTARGET_REC_TASK))) << 8) & 0x0F00);
  const uint16_t tt = dg_u16(RZ_TARGET_TIME);
  brief_clock_string(RZ_CLOCK_START, s);
  brief_clock_string(RZ_CLOCK_TARGET, uint16_t(tt + s));
  brief_clock_string(RZ_CLOCK_LATER, uint16_t(s + 450 + tt));
  // Cuts the time so that start plus target time is a multiple of 150, or five minutes, as on the
  // clock. With s = 3072 and tt = 1250, 4322 leaves 122, so 1128 is stored and the sum is 4200.
  // RZ_PRIMARY_TIME keeps the uncut value.
  dg_w16(RZ_TARGET_TIME, uint16_t(tt - int16_t(int16_t(s + tt) % 150)));
  return true;
}

// The order matters: the theatre is loaded before generation, and the bay bytes, alert flag and
// site states are derived from its results. On failure it returns before those are touched.
void mission_site_setup() {
  mission_failed = false;
  dg_w16(RZ_ENEMY_COPY, pilot(PR_ENEMY_LEVEL));
  const uint16_t theatre = pilot(PR_THEATRE);
  dg_w16(RZ_THEATRE_COPY, theatre);
  dg_w16(RZ_ORDERS_COPY, pilot(PR_ORDERS_SETTING));
  // Safety: the theatre indexes a table of nine base names.
  if (theatre < 9) {
    char base[4];
    ui_dg_text(dg_u16(uint16_t(RZ_THEATRE_BASES + 2 * theatre)), base, 2);
    wld_load_theatre(base);
  }
  if (!mission_generate()) {
    mission_failed = true;
    host_log_error("RUZOZ: no mission generated: %s", mission_fail_text);
    return;
  }
  for (int b = 0; b < 4; b++) dg_w8(uint16_t(RZ_BAY_BYTES + b), comm_u8(uint16_t(COMM_BAY_STORE + 2 * b)));
  // Records whether step 24 left at least one alert cell standing.
  uint8_t left = 0;
  for (uint16_t c = 0; c < 256; c++) left |= (dg_u8(uint16_t(RZ_CLASS_GRID + c)) & 0x10) != 0;
  dg_w8(RZ_ALERT_LEFT, left);
  const uint16_t S = dg_u16(RZ_SITE_COUNT);
  // Clears marks from an earlier mission first, as the loops below only add them.
  for (uint16_t i = 0; i < S; i++)
    site_set(i, SITE_FLAGS, uint16_t(sw(i, SITE_FLAGS) & ~(SITE_F_ALERTED | SITE_F_DESTROYED)));
  const uint16_t prim = tw(RZ_PRIMARY, MTARGET_REC_SITE), sec = tw(RZ_SECONDARY, MTARGET_REC_SITE);
  auto may_alert = [&](uint16_t h) {
    return h != prim && h != sec && sw(h, SITE_EMITTER) != 0 &&
           !(sw(h, SITE_FLAGS) & (SITE_F_AIRFIELD | SITE_F_AIRFIELD2));
  };
  bool any = false;
  for (uint16_t h = 0; h < S; h++) any |= may_alert(h);
  // Up to two sites are alerted. The same site can be drawn twice, so there may be fewer than n.
  const uint16_t n = R(3);
  // Safety: with no site to alert the draws would never end; none is alerted.
  for (uint16_t k = 0; k < n && any; k++) {
    uint16_t h;
    long draws = 0;
    do h = R(S);
    while (!may_alert(h) && ++draws < DRAWS_MAX);
    // Tested again because the loop above may also have ended on its draw limit.
    if (may_alert(h)) site_set(h, SITE_FLAGS, uint16_t(sw(h, SITE_FLAGS) | SITE_F_ALERTED));
  }
  for (uint16_t i = 0; i < S; i++)
    if ((sw(i, SITE_FLAGS) & SITE_F_ALERTED) && R(3) == 0) {
      site_set(i, SITE_FLAGS, uint16_t(sw(i, SITE_FLAGS) | SITE_F_DESTROYED));
      site_set(i, SITE_EMITTER, 0);
    }
}

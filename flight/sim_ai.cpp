// The air-unit AI: one pass over the mission's units every frame, the
// take-off from a base and each unit's radar on the player. Unit state
// lives in the UnitRec array of the data segment; arithmetic is 16-bit
// with the original's wrap-around unless a product is taken in 32 bits.
#include "flight/sim_ai.h"

#include "flight/sim_fm.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_terrain.h"
#include "render3d/sorty_dg.h"

namespace {

// Words of the threat display and the network that the radar writes.
constexpr uint16_t AI_THREAT_BAR_COLOUR = 0x3D6C;
constexpr uint16_t AI_THREAT_RANGE = 0xC070;
constexpr uint16_t AI_THREAT_ARC_LO = 0xC13A, AI_THREAT_ARC_HI = 0xC13C;
constexpr uint16_t AI_THREAT_DOPPLER = 0xE54C;
constexpr uint16_t AI_SITE_SPLIT = 0xE540;
// Message fragments of the program image.
constexpr uint16_t TXT_APPROACH = 0x3E00, TXT_FINAL = 0x3E04, TXT_APPROACH_TAIL = 0x3E0D;
constexpr uint16_t TXT_SPOTTED = 0x3E17, TXT_LAUNCH = 0x3E24, TXT_TAKEOFF = 0x3E2F, TXT_TAKEOFF_TAIL = 0x3E33;
constexpr uint16_t CM_TIMER = 8;
constexpr uint16_t TRACK_SPEED = 6, TRACK_HEADING = 8, TRACK_PITCH = 10, TRACK_ROLL = 12, TRACK_LIFE = 14;
constexpr uint16_t TRACK_CLASS = 16, TRACK_LAUNCHER = 22;
constexpr uint16_t EMITTER_F_DOPPLER = 0x01, EMITTER_F_OMNI = 0x02;
constexpr uint16_t MODE_ATTACK = 1, MODE_RETURN = 2, MODE_PATROL = 3;

int16_t iabs(int16_t v) { return v < 0 ? int16_t(-v) : v; }  // abs(8000h) stays 8000h
// Keeps the low 16 bits of a 32-bit value, so an oversized product or quotient wraps: 40000
// becomes -25536.
int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
// The frame factor as a divisor, and as the plain multiplier it also is.
int16_t F() { return fm_frame_div(); }
int16_t F_word() { return dg_s16(SORTY_FRAME_TIME); }
int16_t E() { return dg_s16(SORTY_ENEMY_LVL); }

uint16_t unit_count() { return sorty_bound_count(dg_u16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX); }
// Units below this index post messages; the last four stay silent.
bool talks(uint16_t l) { return int32_t(l) < int32_t(dg_u16(SORTY_UNIT_COUNT)) - 4; }

uint16_t unit(uint16_t l) { return sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, l); }
uint16_t uw(uint16_t l, uint16_t f) { return dg_u16(uint16_t(unit(l) + f)); }
int16_t us(uint16_t l, uint16_t f) { return dg_s16(uint16_t(unit(l) + f)); }
void uset(uint16_t l, uint16_t f, uint16_t v) { dg_w16(uint16_t(unit(l) + f), v); }
void uor(uint16_t l, uint16_t bits) { uset(l, UNIT_FLAGS, uint16_t(uw(l, UNIT_FLAGS) | bits)); }
void uclr(uint16_t l, uint16_t bits) { uset(l, UNIT_FLAGS, uint16_t(uw(l, UNIT_FLAGS) & ~bits)); }
bool uhas(uint16_t l, uint16_t bits) { return (uw(l, UNIT_FLAGS) & bits) != 0; }

uint16_t site(uint16_t s) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, s); }
uint16_t sw(uint16_t s, uint16_t f) { return dg_u16(uint16_t(site(s) + f)); }
// The patrol draw can name the record just after the last site; that one
// is read where the segment places it, so sites up to the table's room
// are taken.
bool site_ok(int32_t s) { return s >= 0 && s <= SORTY_SITE_REC_MAX; }

uint16_t actype(uint16_t t) { return sorty_rec(SORTY_AIRCRAFT_TYPE_REC, SORTY_AIRCRAFT_TYPE_REC_SIZE, t); }
int16_t type_word(uint16_t l, uint16_t f) { return dg_s16(uint16_t(actype(uw(l, UNIT_TYPE)) + f)); }
bool type_ok(uint16_t l) { return uw(l, UNIT_TYPE) < SORTY_AIRCRAFT_TYPE_REC_MAX; }

void cue(uint16_t c, uint16_t prio) {
  if (sim_step_calls.snd_cue) sim_step_calls.snd_cue(c, prio);
}

// Writing the terminator at the head empties the buffer. A message is built in the order
// msg_start, msg_add or msg_site, msg_send, because the adds append to whatever the buffer holds.
void msg_start() { dg_w8(SORTY_MSG_BUF, 0); }
void msg_add(uint16_t text) { fl_strcat(SORTY_MSG_BUF, text); }
void msg_site(uint16_t s) {
  // Safety: a site outside the table has no label to show.
  if (fm_calls.msg_site_label && sorty_index_ok(s, SORTY_SITE_REC_MAX)) fm_calls.msg_site_label(s);
}
void msg_send() {
  if (sim_step_calls.msg_post) sim_step_calls.msg_post(SORTY_MSG_BUF);
}

// Parking keeps bits 0x0001, 0x0040, 0x0080 and 0x0100. Losing AI_F_AIRBORNE is what sends the
// unit to takeoff_check instead of fly on the next pass, and losing AI_F_SPOTTED lets it be
// reported again on a later flight.
void park(uint16_t l) { uset(l, UNIT_FLAGS, uint16_t(uw(l, UNIT_FLAGS) & AI_PARKED_KEEP)); }

void explosion(int16_t x, int16_t z, int16_t alt, int16_t timer) {
  if (fm_calls.fx_explosion_start) fm_calls.fx_explosion_start(x, z, alt, timer);
}

// The take-off check of a parked unit.
void takeoff_check(uint16_t l) {
  const uint16_t shift = uint16_t((dg_u16(SORTY_ORDERS_LVL) + 4) & 31);
  // Three bits of the shifted clock must equal the low three bits of the unit number, so units
  // take turns. With an orders level of 0 the shift is 4, and clock 0x50 gives 5, which lets units
  // 5, 13 and 21 through. Each higher level doubles the length of a turn.
  if (((dg_u16(SORTY_MISSION_CLOCK) >> shift) ^ l) & 7) return;
  if (!talks(l) || l == 0) return;
  // The draw comes before the alert test, so the random sequence advances even when that test then
  // turns the unit away.
  const int16_t r = rand_fn();
  if (!(dg_u16(SORTY_ALERT_TIMER) > dg_u16(SORTY_ALERT_RECENT) || uhas(l, AI_F_FREE_TAKEOFF))) return;
  // Scales a 15-bit random number to a site below the split: with a split of 10, a draw of 16384
  // gives site 5. One site is tried per call, and a mismatch below simply waits for another call.
  const uint16_t j = uint16_t((int32_t(dg_s16(AI_SITE_SPLIT)) * r) >> 15);
  // Safety: a site outside the table is no base.
  if (!sorty_index_ok(j, SORTY_SITE_REC_MAX)) return;
  // The site must have bit 0x0001 set with 0x0080 and 0x0100 clear, and its SITE_ALERT word must
  // equal this unit's type.
  if ((sw(j, SITE_FLAGS) & 0x0181) != 1 || sw(j, SITE_ALERT) != uw(l, UNIT_TYPE)) return;
  const int16_t d = fx_dist(int16_t(dg_u16(SORTY_LAST_SEEN_X) - sw(j, SITE_X)),
                            int16_t(dg_u16(SORTY_LAST_SEEN_Z) - sw(j, SITE_Z)));
  // Range counts in steps of 64 map units, so a distance of 6400 compares as 100. The unsigned
  // cast keeps a distance above 32767 from turning negative and passing.
  if (int32_t(uint16_t(d) >> 6) < type_word(l, ACTYPE_RANGE)) ai_unit_takeoff(l, j);
}

struct Goal {
  int16_t x, z, alt;
  uint16_t mode;
};

// Samples up to eight random sites and keeps the one whose bearing from the unit is closest to the
// player's bearing. The patrol thus drifts towards the player without aiming straight at him. If
// no draw is usable the old site stays.
void choose_patrol_site(uint16_t l) {
  const int16_t ux = int16_t(uw(l, UNIT_X)), uz = int16_t(uw(l, UNIT_Z));
  const uint16_t b = fx_heading(int16_t(dg_u16(SORTY_OWN_X) - ux), int16_t(uz - dg_u16(SORTY_OWN_Z)));
  const uint16_t sites = dg_u16(SORTY_SITE_COUNT);
  // A full circle is 65536, so enemy level 0 accepts a site within 16384 (90 degrees) at once and
  // level 3 only one within 4096 (22.5 degrees). At level 4 the limit is 0 and all eight draws are
  // made.
  const uint16_t enough = uint16_t((4 - E()) * 4096);
  int32_t best = -1;
  uint16_t best_diff = 0xFFFF;
  for (int n = 0; n < 8; n++) {
    // The added 1 means site 0 is never drawn: with 10 sites, a draw of 0 gives 1 and a draw of
    // 32767 gives 10.
    const uint16_t j = uint16_t(((int32_t(sites) * rand_fn()) >> 15) + 1);
    if (!site_ok(j) || (sw(j, SITE_FLAGS) & 0x0400)) continue;
    const uint16_t bj = fx_heading(int16_t(sw(j, SITE_X) - ux), int16_t(uz - sw(j, SITE_Z)));
    // A difference of exactly half a circle stays 8000h in iabs; read unsigned it is 32768, which
    // still ranks as the worst match.
    const uint16_t diff = uint16_t(iabs(int16_t(bj - b)));
    if (best < 0 || diff < best_diff) {
      best = j;
      best_diff = diff;
    }
    if (diff < enough) break;
  }
  if (best >= 0) uset(l, UNIT_SITE, uint16_t(best));
  const int16_t dp = fx_dist(int16_t(dg_u16(SORTY_OWN_X) - ux), int16_t(dg_u16(SORTY_OWN_Z) - uz));
  // The mask rounds down to a multiple of 64, so 22464 is the first distance that parks the unit.
  // Unit 0 is exempt and flies on however far away the player is.
  if ((uint16_t(dp) & 0xFFC0) > 22400 && l != 0) {
    park(l);
    uset(l, UNIT_ENDURANCE, 0);
  }
}

// The tests run in order of priority: a returning unit ignores the player, then comes patrol, and
// attack is what remains. The mode matters as much as the point, since fly and arrival use it to
// permit close combat, guns and landing.
Goal goal(uint16_t l) {
  Goal g{};
  const int16_t ux = int16_t(uw(l, UNIT_X)), uz = int16_t(uw(l, UNIT_Z));
  const uint16_t alert = dg_u16(SORTY_ALERT_TIMER), recent = dg_u16(SORTY_ALERT_RECENT);
  if (uhas(l, AI_F_RETURN)) {
    g.mode = MODE_RETURN;
    const uint16_t s = uw(l, UNIT_SITE);
    // Safety: a home site outside the table is taken as site 0.
    const uint16_t k = site_ok(s) ? s : 0;
    const int16_t sx = int16_t(sw(k, SITE_X)), sz = int16_t(sw(k, SITE_Z));
    const uint16_t fl = sw(k, SITE_FLAGS);
    if (!(fl & SITE_F_HIGH_START)) {
      g.x = sx;
      // The approach point lies 640 units from the site along the runway direction. The altitude
      // asked for falls with the distance, for example 5000 at 3000 units out, which produces a
      // gradual descent.
      g.z = int16_t(sz + dg_s16(SORTY_RUNWAY_DIR) * 640);
      g.alt = int16_t(fx_dist(int16_t(g.x - ux), int16_t(g.z - uz)) + 2000);
    } else {
      // Aims beyond the site by twice the sideways offset, so the unit closes on the centre line
      // early: with the site at 1000 and the unit at 990 the goal is 1020.
      g.x = int16_t(3 * sx - 2 * ux);
      g.z = sz;
      g.alt = (uint16_t(iabs(int16_t(ux - sx)) + fl) & 0x0200) ? 140 : 12;
    }
    return g;
  }
  if (alert == 0 || (uhas(l, AI_F_KEEP_SITE | AI_F_FORMATION) && alert <= recent)) {
    g.mode = MODE_PATROL;
    const int16_t lead = dg_s16(SORTY_SPECIAL_UNIT);
    if (uhas(l, AI_F_FORMATION) && lead != -1 && sorty_index_ok(lead, SORTY_UNIT_REC_MAX)) {
      const uint16_t ld = uint16_t(lead);
      // Fans the formation out around the leader's heading in steps of 2048 (11.25 degrees). Units
      // whose low three bits are 3 aim dead ahead, 0 gives 33.75 degrees to one side and 7 gives
      // 45 to the other. The leader's speed serves as the distance to the point, so it scales with
      // the pace.
      const uint16_t a = uint16_t(uw(ld, UNIT_HEADING) + (l & 7) * 2048 - 6144);
      const int16_t ls = us(ld, UNIT_SPEED);
      g.x = int16_t(uw(ld, UNIT_X) + fx_sin_mul(a, ls));
      g.z = int16_t(uw(ld, UNIT_Z) - fx_cos_mul(a, ls));
      g.alt = int16_t(us(ld, UNIT_ALT) + (l & 7) * 64);
    } else {
      // The mask leaves out bit 6, so the sum passes when its low byte is 0 or 64. The 8 * l term
      // staggers the units, so that neighbours do not search for a site on the same count.
      if (((dg_u16(SORTY_MISSION_CLOCK) + 8 * l) & 0xBF) == 0 && !uhas(l, AI_F_KEEP_SITE)) choose_patrol_site(l);
      const uint16_t s = uw(l, UNIT_SITE);
      const uint16_t k = site_ok(s) ? s : 0;
      g.x = int16_t(sw(k, SITE_X));
      g.z = int16_t(sw(k, SITE_Z));
      g.alt = fx_clamp_wrap(int16_t(dg_u16(SORTY_OWN_VIEW_ALT) + 1000), 5000, 20000);
    }
    // A patrolling unit that has the player on radar steers at him but holds its own altitude. The
    // mode stays MODE_PATROL, so this alone starts neither the dogfight nor the gun.
    if (uhas(l, AI_F_ON_RADAR)) {
      g.x = dg_s16(SORTY_OWN_X);
      g.z = dg_s16(SORTY_OWN_Z);
      g.alt = us(l, UNIT_ALT);
    }
    return g;
  }
  g.mode = MODE_ATTACK;
  // While the countermeasure's timer runs, its position replaces the player's last seen one, which
  // draws every attacking unit to the decoy.
  if (dg_u16(uint16_t(SORTY_COUNTERMEASURE_SLOT + CM_TIMER))) {
    g.x = dg_s16(SORTY_COUNTERMEASURE_SLOT);
    g.z = dg_s16(uint16_t(SORTY_COUNTERMEASURE_SLOT + 2));
    g.alt = fx_clamp_wrap(dg_s16(SORTY_OWN_VIEW_ALT), 1000, 30000);
  } else {
    g.x = dg_s16(SORTY_LAST_SEEN_X);
    g.z = dg_s16(SORTY_LAST_SEEN_Z);
    g.alt = dg_s16(SORTY_LAST_SEEN_ALT);
  }
  return g;
}

// Four slots follow the base word, and the choice moves on every four frames: frames 0 to 3 give
// the first, 4 to 7 the second, and 16 is back at the first.
uint16_t gun_slot(uint16_t fc) { return uint16_t(dg_u16(SORTY_GUN_SLOTS) + ((fc >> 2) & 3)); }

// Roll and pitch targets in close combat, from the manoeuvre table.
void dogfight(uint16_t l, int16_t h, int16_t pt, uint16_t fc, int16_t *roll_t, int16_t *pitch_t) {
  const int16_t hd = us(l, UNIT_HEADING), p = us(l, UNIT_PITCH), r = us(l, UNIT_ROLL);
  // Picks one of three 8 by 8 tables by enemy level plus the low two bits of the unit number, so
  // units at the same level fight differently. Unit 0 uses the middle table.
  const int16_t k = l == 0 ? 1 : fx_clamp_wrap(int16_t(E() + (l & 3)), 0, 2);
  // Both headings are pushed ahead in the direction of the bank, the unit's by a quarter of its
  // roll and the player's by half, to stand for where the turn is leading. Past 90 degrees of bank
  // the plain heading is used.
  const int16_t a = iabs(r) <= 0x3FFF ? int16_t(hd + (r >> 2)) : hd;
  const int16_t orl = dg_s16(SORTY_OWN_ROLL);
  const int16_t o = iabs(orl) < 0x4000 ? int16_t(dg_s16(SORTY_OWN_HEADING) + (orl >> 1)) : dg_s16(SORTY_OWN_HEADING);
  // Row and column are 45-degree sectors. The row is signed and shifted up by 4: a heading
  // difference of 0x2000 gives row 5. The column is unsigned: 0xE000 gives column 7. Both stay
  // within 0 to 7.
  const int row = (int16_t(hd - o) >> 13) + 4;
  const int col = uint16_t(h - a) >> 13;
  const int16_t m = dg_s16(uint16_t(SORTY_MANOEUVRE_TAB + 2 * ((k * 8 + row) * 8 + col)));
  // Bit 0x800 of the frame count swaps the bank side of the two special manoeuvres every 2048
  // frames. Other table values are roll targets in steps of 0x1000, so 2 means 45 degrees of bank.
  const int16_t flip = (fc & 0x800) ? 0 : int16_t(0x8000);
  if (m == 0x100) {
    *roll_t = int16_t(0x4000 + flip);
    *pitch_t = 0x6000;
  } else if (m == 0x200) {
    *roll_t = int16_t(0xC000 + flip);
    *pitch_t = us(l, UNIT_ALT) < int16_t(3000 - (p >> 3)) ? int16_t(p + 0x1000) : int16_t(0xA000);
  } else {
    *roll_t = int16_t(m << 12);
    *pitch_t = pt;
  }
  // A unit rolled past 90 degrees drops the manoeuvre and levels out first.
  if (iabs(r) > 0x4000) *roll_t = *pitch_t = 0;
}

// Fills one of 16 slots in turn, chosen by half the frame count, and raises the age word of the
// other slots in use. Frame 34, for example, writes slot 1. The caller runs it on even frames, so
// consecutive calls for one unit take consecutive slots.
void lay_smoke(uint16_t l, uint16_t fc) {
  const uint16_t s = (fc >> 1) & 15;
  for (uint16_t i = 0; i < SORTY_SMOKE_SLOT_MAX; i++) {
    const uint16_t slot = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, i);
    if (i != s && dg_u16(slot)) dg_w16(uint16_t(slot + 6), uint16_t(dg_u16(uint16_t(slot + 6)) + 1));
  }
  const uint16_t slot = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, s);
  dg_w16(slot, uw(l, UNIT_X));
  dg_w16(uint16_t(slot + 2), uw(l, UNIT_Z));
  dg_w16(uint16_t(slot + 4), uw(l, UNIT_ALT));
  dg_w16(uint16_t(slot + 6), 0);
  dg_w16(SORTY_SMOKE_NEWEST, s);
}

// Reaching the goal point counts twice: the first time sets AI_F_FINAL, and a later frame still
// within 16 units sets AI_F_LANDED. The old flag is read before the new one is set, since it also
// selects the message. The distance is the one measured before this frame's move.
void arrival(uint16_t l, const Goal &g, int16_t d) {
  if (g.mode != MODE_RETURN || d >= 16) return;
  const bool final = uhas(l, AI_F_FINAL);
  uor(l, final ? AI_F_LANDED : AI_F_FINAL);
  if (!talks(l)) return;
  msg_start();
  msg_site(uw(l, UNIT_SITE));
  msg_add(final ? TXT_FINAL : TXT_APPROACH);
  msg_add(actype(uw(l, UNIT_TYPE)));
  if (!final) msg_add(TXT_APPROACH_TAIL);
  msg_send();
}

// Runs in every frame that ends with AI_F_LANDED set, overriding the attitude and altitude that
// fly has just computed. Speed drops by 60 / F() a frame, for example 6 at a factor of 10, and the
// unit is parked once no speed is left.
void rolled_out(uint16_t l) {
  uset(l, UNIT_PITCH, 0);
  uset(l, UNIT_ROLL, 0);
  uset(l, UNIT_HEADING, dg_s16(SORTY_RUNWAY_DIR) == 1 ? 0 : 0x8000);
  const uint16_t near = dg_u16(SORTY_NEAREST_SITE);
  const bool carrier = sorty_index_ok(near, SORTY_SITE_REC_MAX) && (sw(near, SITE_FLAGS) & SITE_F_HIGH_START);
  uset(l, UNIT_ALT, carrier ? 140 : 12);
  const int16_t spd = us(l, UNIT_SPEED);
  if (spd > 0) {
    uset(l, UNIT_SPEED, uint16_t(spd - 60 / F()));
  } else if (l == 0 && dg_u16(SORTY_MISSION_TARGET_PRIMARY) > 4) {
    uset(l, UNIT_FLAGS, 0);
  } else {
    park(l);
  }
  // The base traffic takes off once more.
  if (!talks(l) && us(l, UNIT_SPEED) < 100 && uhas(l, AI_F_EXISTS)) {
    park(l);
    // The value is AI_F_TAKEOFF, AI_F_AIRBORNE and AI_F_RETURN together, so below speed 100 one of
    // the last four units speeds up again and then heads back to its site.
    uor(l, 0x0406);
  }
}

// Acts only on the frame where the count reaches exactly 0; it sets AI_F_RETURN and picks the
// nearest base. If the split leaves no candidates or none qualifies, UNIT_SITE keeps its value and
// the unit returns there.
void endurance(uint16_t l) {
  const int16_t e = int16_t(us(l, UNIT_ENDURANCE) - 1);
  uset(l, UNIT_ENDURANCE, uint16_t(e));
  if (e != 0) return;
  uor(l, AI_F_RETURN);
  const int16_t split = dg_s16(AI_SITE_SPLIT);
  if (split <= 3) return;
  const uint16_t last = split > SORTY_SITE_REC_MAX ? SORTY_SITE_REC_MAX : uint16_t(split);
  int16_t best = -1, best_d = 0x7FFF;
  // Sites 0 to 2 are never chosen here, and the end is held to the table's size.
  for (uint16_t j = 3; j < last; j++) {
    if ((sw(j, SITE_FLAGS) & 0x0101) != 1) continue;
    const int16_t d = fx_dist(int16_t(sw(j, SITE_X) - uw(l, UNIT_X)), int16_t(sw(j, SITE_Z) - uw(l, UNIT_Z)));
    if (best < 0 || d < best_d) {
      best = int16_t(j);
      best_d = d;
    }
  }
  if (best >= 0) uset(l, UNIT_SITE, uint16_t(best));
}

void plot_and_radar(uint16_t l, uint16_t fc) {
  uint8_t colour = AI_MAP_COLOUR;
  bool plot = dg_u16(SORTY_VIEW_DETAIL) != 0;
  if (l == 0) {
    plot = true;
    // Odd frames draw unit 0 in colour 0 for these missions, which makes its mark blink.
    if (dg_u16(SORTY_MISSION_TARGET_PRIMARY) >= 5 && (fc & 1)) colour = 0;
  }
  if (plot) {
    if (fm_calls.viv_map_log_on && fm_calls.viv_map_log_on() && fm_calls.viv_map_tag) fm_calls.viv_map_tag(0, l);
    if (fm_calls.mfd_map_plot) fm_calls.mfd_map_plot(uw(l, UNIT_X), uw(l, UNIT_Z), colour, 1);
  }
  const int16_t f = F_word();
  const int16_t period = int16_t(16 * f);
  // Safety: a period of 0 would divide by zero; it then takes the one of
  // the frame factor's bound.
  const int16_t per = period ? period : int16_t(16 * F());
  // Spreads the radar sweeps over a period of 16 * f frames. Unit 9 at a factor of 4 gets slot (1
  // + 2) * 4 = 12 in a period of 64; units 16 apart share a slot. A unit that has been hit does
  // not sweep.
  const int16_t slot = int16_t((((l >> 3) & 1) + 2 * (l & 7)) * f);
  if (int16_t(int16_t(fc) % per) == slot && !uhas(l, AI_F_HIT)) ai_unit_radar(l);
}

void fly(uint16_t l) {
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  const int16_t f = F();
  const Goal g = goal(l);
  const int16_t ux = int16_t(uw(l, UNIT_X)), uz = int16_t(uw(l, UNIT_Z));
  const int16_t h = int16_t(fx_heading(int16_t(g.x - ux), int16_t(uz - g.z)));
  const int16_t d = fx_dist(int16_t(g.x - ux), int16_t(g.z - uz));
  // Altitude is counted in 32nds of a map unit, hence the shift by 5 before the climb angle is
  // taken. The result is held between 45 degrees down and 22.5 degrees up.
  const int16_t pt = fx_clamp_wrap(int16_t(fx_heading(int16_t(int16_t(g.alt - us(l, UNIT_ALT)) >> 5), d)),
                                   int16_t(-0x2000), 0x1000);
  int16_t hd = us(l, UNIT_HEADING), p = us(l, UNIT_PITCH), r = us(l, UNIT_ROLL);
  const int16_t close_prev = dg_s16(SORTY_CLOSE_PREV);
  int16_t roll_t, pitch_t = pt;
  if (d < 0x400 && g.mode == MODE_ATTACK) {
    // This counts the attackers in close combat for the whole pass. The decisions below read the
    // previous pass's total, so they do not depend on the order of the units.
    dg_w16(SORTY_CLOSE_COUNT, uint16_t(dg_u16(SORTY_CLOSE_COUNT) + 1));
    // The gun needs a fourth frame, a live alert, and both heading and pitch within 0x400 (about
    // 5.6 degrees) of the goal. Firing only when fc & 3 is 0 gives each gun slot one firing frame
    // per turn.
    if (d < 0x200 && (fc & 3) == 0 && dg_u16(SORTY_ALERT_TIMER) > dg_u16(SORTY_ALERT_RECENT) &&
        iabs(int16_t(hd - h)) < 0x400 && iabs(int16_t(p - pt)) < 0x400) {
      const int16_t v = int16_t(224 / f);
      const int16_t c = fx_cos_mul(uint16_t(p), v);
      const int16_t dalt = int16_t(fx_sin_mul(uint16_t(-p), v) << 5);
      const int16_t dx = fx_sin_mul(uint16_t(hd), c), dz = int16_t(-fx_cos_mul(uint16_t(hd), c));
      if (fm_calls.ai_gun_fire) fm_calls.ai_gun_fire(l, gun_slot(fc), ux, uz, us(l, UNIT_ALT), dx, dz, dalt);
    }
    dogfight(l, h, pt, fc, &roll_t, &pitch_t);
  } else {
    // The bank asked for is twice the heading error, up to 90 degrees: an error of 0x800 asks for
    // 0x1000. When more than twice the enemy level were already close, an attacker outside close
    // range holds a 67.5 degree bank and circles instead.
    roll_t = int16_t(2 * fx_clamp_wrap(int16_t(h - hd), int16_t(-0x2000), 0x2000));
    if (g.mode == MODE_ATTACK && 2 * E() < close_prev) roll_t = 0x3000;
  }
  if (g.mode == MODE_ATTACK) {
    const uint16_t near = dg_u16(SORTY_NEAREST_SITE);
    if (sorty_index_ok(near, SORTY_SITE_REC_MAX) && (sw(near, SITE_FLAGS) & 0x0400) &&
        dg_s16(SORTY_NEAREST_DIST) <= 0x77F)
      roll_t = 0x3000;
  }
  const int16_t t = type_word(l, ACTYPE_TURN_RATE);
  // Each point of turn rate allows 22.5 degrees of bank and 256 of roll change before scaling. A
  // rate of 3 gives at most 67.5 degrees and 768, which becomes 3072 / f per frame below.
  const int16_t rt = fx_clamp_wrap(roll_t, int16_t(-4096 * t), int16_t(4096 * t));
  int16_t dr = fx_clamp_wrap(int16_t(rt - r), int16_t(-256 * t), int16_t(256 * t));

  int16_t spd = us(l, UNIT_SPEED);
  // The nose stays level until speed 150. The flag clears only once top speed is reached and the
  // altitude is above 300, and until then dr is forced to 0 so the unit does not bank.
  if (uhas(l, AI_F_TAKEOFF)) {
    p = spd < 150 ? 0 : int16_t(p + 0x100);
    if (spd < type_word(l, ACTYPE_MAX_SPEED)) spd = int16_t(spd + 40 / f);
    else if (us(l, UNIT_ALT) > 300) uclr(l, AI_F_TAKEOFF);
    uset(l, UNIT_SPEED, uint16_t(spd));
    dr = 0;
  }
  // Each unit probes the terrain on one frame in four, and AI_F_TERRAIN holds the answer in
  // between, so the climb asked for below does not lapse between probes.
  if (((fc ^ l) & 3) == 0) {
    terr_probe_cell(uw(l, UNIT_X), uw(l, UNIT_Z), us(l, UNIT_ALT));
    if (dg_u16(SORTY_PROBE_HIT)) uor(l, AI_F_TERRAIN);
    else uclr(l, AI_F_TERRAIN);
  }
  if (uhas(l, AI_F_TERRAIN)) pitch_t = 0x3000;

  r = int16_t(r + int16_t(uhas(l, AI_F_STEP | AI_F_HIT) ? 0x1000 : int16_t(dr << 2)) / f);
  // The bank is what turns the unit: at 45 degrees (0x2000) and a factor of 8 the heading moves
  // 128 a frame.
  hd = int16_t(hd + int16_t(r >> 3) / f);

  int16_t change;
  if (uhas(l, AI_F_HIT)) {
    change = -0x200;
    if (!(fc & 1)) lay_smoke(l, fc);
  } else {
    change = int16_t(pitch_t - p);
    // Pulls a diving unit up sooner the steeper it dives: level flight gives 200, a 45 degree dive
    // about 1614. AI_F_FINAL is exempt, or a landing unit could not get down.
    if (p < 0 && us(l, UNIT_ALT) < int16_t(200 - fx_sin_mul(uint16_t(p), 2000)) && !uhas(l, AI_F_FINAL | AI_F_HIT))
      change = 0x400;
  }
  change = fx_clamp(change, -0x400, 0x400);
  p = int16_t(p + int16_t(change * 4) / f);
  // Past the vertical the same attitude is rewritten with pitch back inside 90 degrees: 0x4100
  // becomes 0x3F00, with heading and roll turned half a circle.
  if (iabs(p) > 0x4000) {
    hd = int16_t(hd + 0x8000);
    r = int16_t(r + 0x8000);
    p = int16_t(0x8000 - p);
  }
  uclr(l, AI_F_STEP);
  uset(l, UNIT_HEADING, uint16_t(hd));
  uset(l, UNIT_PITCH, uint16_t(p));
  uset(l, UNIT_ROLL, uint16_t(r));

  // Climbing costs speed and diving adds it: 45 degrees up leaves three quarters, 45 down gives
  // five quarters. Banking then takes off up to half, at 90 degrees. UNIT_SPEED itself is not
  // changed.
  int16_t s = s16((int32_t(us(l, UNIT_SPEED)) * uint16_t(0x8000 - p)) >> 15);
  s = int16_t(s - (iabs(fx_sin_mul(uint16_t(r), s)) >> 1));
  if (g.mode == MODE_ATTACK && close_prev <= E()) s = int16_t(s + (s >> 1));
  const int16_t step = int16_t(int16_t(int16_t(s * 4) / f) >> 2);
  const int16_t c = fx_cos_mul(uint16_t(p), step);
  // The position is accumulated in 32nds of a map unit so that slow movement is not lost to
  // rounding. UNIT_X and UNIT_Z are rewritten from it below, so code that moves a unit must set
  // the 32-bit pair as well.
  const int32_t fx = dg_s32(uint16_t(unit(l) + UNIT_X32)) + fx_sin_mul(uint16_t(hd), c);
  const int32_t fz = dg_s32(uint16_t(unit(l) + UNIT_Z32)) - fx_cos_mul(uint16_t(hd), c);
  dg_w32(uint16_t(unit(l) + UNIT_X32), uint32_t(fx));
  dg_w32(uint16_t(unit(l) + UNIT_Z32), uint32_t(fz));
  const int16_t alt = int16_t(us(l, UNIT_ALT) + fx_sin_mul(uint16_t(p), step));
  uset(l, UNIT_ALT, uint16_t(alt));
  uset(l, UNIT_X, uint16_t(fx >> 5));
  uset(l, UNIT_Z, uint16_t(fz >> 5));
  if (alt > 30000) uset(l, UNIT_PITCH, 0);
  // Below ground the unit is lost: unit 0 loses all its flags, others are parked and may take off
  // again. The player's target is released if it was this unit.
  if (alt < 0) {
    if (l == 0) uset(l, UNIT_FLAGS, 0);
    else park(l);
    explosion(int16_t(uw(l, UNIT_X)), int16_t(uw(l, UNIT_Z)), alt, -16);
    if (dg_s16(SORTY_TARGET_UNIT) == int16_t(l)) dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
  }
  arrival(l, g, d);
  if (uhas(l, AI_F_LANDED)) rolled_out(l);
  endurance(l);
}

}  // namespace

// Runs one pass. The slots for this frame's smoke and gun round are emptied first, because the
// units refill them further on, and last pass's close-combat count is moved to SORTY_CLOSE_PREV
// before the new count starts.
void ai_update_units() {
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  if (!(fc & 1) && dg_s16(SORTY_SMOKE_OWNER) == -1)
    dg_w16(sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, (fc >> 1) & 15), 0);
  // Safety: a round slot past the table is not cleared.
  const uint16_t k = gun_slot(fc);
  if (k < SORTY_GUN_ROUND_REC_MAX) dg_w16(sorty_rec(SORTY_GUN_ROUND_REC, SORTY_GUN_ROUND_REC_SIZE, k), 0);
  dg_w16(SORTY_CLOSE_PREV, dg_u16(SORTY_CLOSE_COUNT));
  dg_w16(SORTY_CLOSE_COUNT, 0);
  const uint16_t n = unit_count();
  for (uint16_t l = 0; l < n; l++) {
    if (!uhas(l, AI_F_EXISTS)) continue;
    // Safety: a unit of a type past the table is left where it is.
    if (!type_ok(l)) continue;
    dg_w16(SORTY_UNIT_TYPE_CUR, uw(l, UNIT_TYPE));
    if (!uhas(l, AI_F_AIRBORNE) || us(l, UNIT_SPEED) == 0) {
      takeoff_check(l);
      continue;
    }
    fly(l);
    // The flag is tested again because fly may have parked or removed the unit.
    if (uhas(l, AI_F_AIRBORNE)) plot_and_radar(l, fc);
  }
}

void ai_unit_takeoff(uint16_t l, uint16_t j) {
  // Safety: a unit or base outside the tables takes off nowhere.
  if (!sorty_index_ok(l, SORTY_UNIT_REC_MAX) || !sorty_index_ok(j, SORTY_SITE_REC_MAX) || !type_ok(l)) return;
  const int16_t dir = dg_s16(SORTY_RUNWAY_DIR);
  uint16_t hd = dir == 1 ? 0 : 0x8000;
  uint16_t x = sw(j, SITE_X), z = sw(j, SITE_Z);
  if (sw(j, SITE_FLAGS) & SITE_F_HIGH_START) {
    x = uint16_t(x + 3 * dir);
    z = uint16_t(z - 12 * dir);
    uset(l, UNIT_ALT, 140);
    uset(l, UNIT_SPEED, 100);
    hd = uint16_t(hd - 0x400);
  } else {
    z = uint16_t(z + 30 * dir);
    uset(l, UNIT_ALT, 12);
    uset(l, UNIT_SPEED, 10);
  }
  uset(l, UNIT_HEADING, hd);
  uset(l, UNIT_X, x);
  uset(l, UNIT_Z, z);
  // The 32-bit position must match the words just written, as the next move is made from it: x
  // 1000 is stored as 32000.
  dg_w32(uint16_t(unit(l) + UNIT_X32), uint32_t(x) << 5);
  dg_w32(uint16_t(unit(l) + UNIT_Z32), uint32_t(z) << 5);
  uset(l, UNIT_PITCH, 0);
  uset(l, UNIT_ROLL, 0);
  // Sets AI_F_TAKEOFF, AI_F_AIRBORNE and AI_F_EXISTS.
  uor(l, 0x0403);
  uset(l, UNIT_SITE, j);
  const int32_t top = type_word(l, ACTYPE_MAX_SPEED);
  // Range times 64 map units times 32 is the distance in position units, and a move covers about
  // speed / F of them per frame. With a factor of 8, range 100 and top speed 800, the endurance is
  // 1638400 / 800 = 2048 frames.
  const int32_t frames = int32_t(F_word()) * type_word(l, ACTYPE_RANGE) * 2048;
  // Safety: a type with no maximum speed would divide by zero; its
  // endurance takes the largest the word holds.
  uset(l, UNIT_ENDURANCE, top ? uint16_t(s16(frames / top)) : 0x7FFF);
  if (dg_s16(SORTY_SPECIAL_UNIT) == -1) uclr(l, AI_F_FORMATION);
  if (!talks(l)) return;
  msg_start();
  msg_site(j);
  msg_add(TXT_TAKEOFF);
  msg_add(actype(uw(l, UNIT_TYPE)));
  msg_add(TXT_TAKEOFF_TAIL);
  msg_send();
}

// One sweep: det_radar_signal gives the strength, bearing and distance, the threat display is
// updated, and the total with the player's signature decides whether the lock grows or fades. With
// no such routine the strength is 0.
void ai_unit_radar(uint16_t l) {
  if (!sorty_index_ok(l, SORTY_UNIT_REC_MAX) || !type_ok(l)) return;
  const uint16_t em = uint16_t(type_word(l, ACTYPE_EMITTER));
  uint16_t bearing = 0;
  int16_t dist = 0;
  const int16_t s = fm_calls.det_radar_signal
                        ? fm_calls.det_radar_signal(uw(l, UNIT_X), uw(l, UNIT_Z), us(l, UNIT_ALT), em, &bearing, &dist)
                        : 0;
  dg_w16(AI_THREAT_BAR_COLOUR, 42);
  const int16_t sig = dg_s16(SORTY_RADAR_SIGNATURE);
  int16_t v = int16_t(sig + s);
  // Safety: an emitter type past the table has no flags.
  const uint16_t eflags = em < SORTY_EMITTER_TYPE_REC_MAX
                              ? dg_u16(uint16_t(sorty_rec(SORTY_EMITTER_TYPE_REC, SORTY_EMITTER_TYPE_REC_SIZE, em) +
                                                EMITTER_FLAGS))
                              : 0;
  const uint16_t hd = uw(l, UNIT_HEADING);
  if (s > 0) {
    dg_w16(AI_THREAT_RANGE, uint16_t(s16(int32_t(dist) * v / 100)));
    bool counts = true;
    if (!(eflags & EMITTER_F_OMNI)) {
      // The high byte of a heading counts 256 steps to the circle, so 48 on each side is 67.5
      // degrees. Outside that arc the bar is 0 and only the signature counts towards the lock.
      const int16_t nose = int8_t(uint8_t(hd >> 8));
      dg_w16(AI_THREAT_ARC_LO, uint16_t(nose - 48));
      dg_w16(AI_THREAT_ARC_HI, uint16_t(nose + 48));
      counts = int8_t(uint8_t(uint16_t(iabs(int16_t(bearing - hd))) >> 8)) < 49;
    }
    int16_t bar = 0, u = sig;
    if (counts) {
      bar = s < 99 ? s : 99;
      u = v;
    }
    if (uhas(l, AI_F_ON_RADAR)) {
      const int16_t b = int8_t(uint8_t(bearing >> 8));
      dg_w16(AI_THREAT_ARC_LO, uint16_t(b - 32));
      dg_w16(AI_THREAT_ARC_HI, uint16_t(b + 32));
    }
    const int16_t c = u <= 100 ? 11 : 15;
    dg_w16(AI_THREAT_BAR_COLOUR, uint16_t(c));
    if (fm_calls.hud_threat_bar) fm_calls.hud_threat_bar(bar, uint8_t(c), 6, 9);
    dg_w16(SORTY_THREAT_TIMER, uint16_t(F_word()));
    // The complement makes every unit number negative, with unit 0 as -1 and unit 2 as -3, so unit
    // 0 remains distinct from a plain 0.
    dg_w16(SORTY_THREAT_SOURCE, uint16_t(~l));
    dg_w16(SORTY_THREAT_COLOUR, uint16_t(c));
    dg_w16(AI_THREAT_DOPPLER, eflags & EMITTER_F_DOPPLER);
    v = u;
  }
  int16_t lock = us(l, UNIT_LOCK);
  if (v > 100) {
    if (fm_calls.det_radar_warning) fm_calls.det_radar_warning();
    const int jam = (dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_JAMMER1) ? 1 : 0;
    // A sweep adds 16 for each point of orders level plus enemy level plus 2, and the jammer
    // halves it. With both levels at 1 that is 64, so a lock from 0 passes 192 on the fourth
    // sweep, or the seventh when jammed. A failed sweep takes off 32.
    lock = int16_t(lock + (int16_t(int16_t(dg_u16(SORTY_ORDERS_LVL) + E() + 2) << 4) >> jam));
    if (lock > 192) {
      dg_w16(SORTY_STEP_LOCK_WARNING, uint16_t(dg_u16(SORTY_STEP_LOCK_WARNING) + 1));
      uor(l, AI_F_LOCKED);
      if (fm_calls.det_alert_network) fm_calls.det_alert_network();
      const uint16_t night = dg_u16(SORTY_NIGHT_FLAG);
      // Sight range halves with each step of the night word, 8 then 4 then 2. Words of 16 and up
      // give 0 without making an oversized shift.
      const int16_t seen = night < 16 ? int16_t(8 >> night) : 0;
      if (!uhas(l, AI_F_SPOTTED) && dist < seen) {
        uor(l, AI_F_SPOTTED);
        dg_w16(SORTY_SPOTTED_COUNT, uint16_t(dg_u16(SORTY_SPOTTED_COUNT) + 1));
        if (talks(l)) {
          msg_start();
          msg_add(TXT_SPOTTED);
          msg_add(actype(uw(l, UNIT_TYPE)));
          msg_send();
        }
        cue(7, 1);
        mission_log_event(AI_EVENT_SPOTTED, uint8_t(uw(l, UNIT_TYPE)));
      }
      const int16_t e2 = int16_t(2 * E());
      const uint16_t n = l & 7;
      const uint16_t slot = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, n);
      const uint16_t q = uw(l, UNIT_MISSILE);
      // A launch needs few enough attackers close in, a free track slot, the target within about
      // 34 degrees of the nose and a valid weapon class. Units with equal low three bits share a
      // slot, so a missile still alive in it blocks them all.
      if (e2 >= dg_s16(SORTY_CLOSE_PREV) && dg_u16(uint16_t(slot + TRACK_LIFE)) == 0 &&
          uint16_t(iabs(int16_t(bearing - hd))) <= 0x17FF && q != 0 && q < SORTY_WEAPON_CLASS_REC_MAX) {
        const uint16_t cls = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, q);
        // The minimum range shrinks with the enemy level: at level 2 the target must be further
        // than 4.
        if (dist < dg_s16(uint16_t(cls + WCLASS_RANGE)) && dist > int16_t(8 - e2)) {
          if (fm_calls.ai_missile_launch) fm_calls.ai_missile_launch(l, n, q);
          if (talks(l)) {
            msg_start();
            msg_add(cls);
            msg_add(TXT_LAUNCH);
            msg_add(actype(uw(l, UNIT_TYPE)));
            msg_send();
          }
          comm_w16(COMM_ENEMY_LAUNCHES, uint16_t(comm_u16(COMM_ENEMY_LAUNCHES) + 1));
        }
      }
    }
    if (!uhas(l, AI_F_ON_RADAR)) {
      uor(l, AI_F_ON_RADAR);
      cue(7, 1);
    }
  } else {
    uclr(l, AI_F_ON_RADAR);
    lock = int16_t(lock - 32);
  }
  uset(l, UNIT_LOCK, uint16_t(fx_clamp_wrap(lock, 0, 255)));
}

void ai_gun_round_store(uint16_t, uint16_t k, int16_t x, int16_t z, int16_t alt, int16_t dx, int16_t dz,
                        int16_t dalt) {
  // Safety: a round slot past the table is dropped.
  if (k >= SORTY_GUN_ROUND_REC_MAX) return;
  const uint16_t r = sorty_rec(SORTY_GUN_ROUND_REC, SORTY_GUN_ROUND_REC_SIZE, k);
  const int16_t w[6] = {x, z, alt, dx, dz, dalt};
  for (int i = 0; i < 6; i++) dg_w16(uint16_t(r + 2 * i), uint16_t(w[i]));
}

void ai_missile_store(uint16_t l, uint16_t n, uint16_t q) {
  if (n >= SORTY_TRACK_SLOT_MAX || q >= SORTY_WEAPON_CLASS_REC_MAX) return;
  const uint16_t slot = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, n);
  const uint16_t cls = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, q);
  const int16_t spd = int16_t(dg_s16(uint16_t(cls + WCLASS_SPEED)) >> 6);
  dg_w16(slot, uw(l, UNIT_X));
  dg_w16(uint16_t(slot + 2), uw(l, UNIT_Z));
  dg_w16(uint16_t(slot + 4), uint16_t(us(l, UNIT_ALT) - 25));
  dg_w16(uint16_t(slot + TRACK_SPEED), uint16_t(spd));
  dg_w16(uint16_t(slot + TRACK_HEADING), uw(l, UNIT_HEADING));
  dg_w16(uint16_t(slot + TRACK_PITCH), uw(l, UNIT_PITCH));
  dg_w16(uint16_t(slot + TRACK_ROLL), uw(l, UNIT_ROLL));
  // Lifetime is range times frame factor times 32, divided by the shifted speed: range 10, factor
  // 8 and speed 20 give 2560 / 20 = 128 frames.
  const int32_t life = int32_t(dg_s16(uint16_t(cls + WCLASS_RANGE))) * F_word() * 32;
  // Safety: a class with no speed would divide by zero; the missile then
  // lives as long as the word allows.
  dg_w16(uint16_t(slot + TRACK_LIFE), spd ? uint16_t(s16(life / spd)) : 0x7FFF);
  dg_w16(uint16_t(slot + TRACK_CLASS), q);
  // The launcher is stored as the plain negative of the unit number, unlike the complement in
  // SORTY_THREAT_SOURCE, so unit 0 is stored as 0.
  dg_w16(uint16_t(slot + TRACK_LAUNCHER), uint16_t(-int16_t(l)));
}

// Fills only these four rows. The other fm_calls rows used here are tested for null at each call,
// so they may be filled later or left out.
void ai_wire() {
  sim_step_calls.ai_update_units = ai_update_units;
  sim_step_calls.ai_unit_takeoff = ai_unit_takeoff;
  fm_calls.ai_gun_fire = ai_gun_round_store;
  fm_calls.ai_missile_launch = ai_missile_store;
}

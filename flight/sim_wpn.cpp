// The weapons in flight: missiles aimed at the player (track slots 0-7),
// the own weapons (8-11), the gun rounds, the countermeasures, the weapon
// release and the distance and search routines the renderer shares.
#include "flight/sim_wpn.h"

#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "flight/sim_wpn_lib.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"
#include "render3d/sorty_dg.h"

// Empty until wpn_wire fills it. The routines here test a row before calling it, so they can run
// with rows still null.
WpnCalls wpn_calls = {};

namespace {

// The target the own weapons chase and its altitude, kept from one slot to
// the next and across frames as the original's statics were.
int16_t proj_tgt, proj_tz;

// Slot 0 of the countermeasures is kept for type 3, the decoy; types 1 and 2 share the slots from
// 1 up. A timer of 0 means the slot is free.
constexpr uint16_t CM_X = 0, CM_Z = 2, CM_TYPE = 6, CM_TIMER = 8;
// The three steps lie in the same order as the three coordinates, 6 bytes further on.
// wpn_gun_update relies on this when it adds them in a loop.
constexpr uint16_t GR_X = 0, GR_Z = 2, GR_ALT = 4, GR_DX = 6, GR_DZ = 8, GR_DALT = 10;
constexpr uint16_t UNIT_F_AIRBORNE = 0x02, UNIT_F_ON_RADAR = 0x08, UNIT_F_CHASED = 0x10;
constexpr uint16_t SITE_F_LAUNCHING = 0x0010;

uint16_t cm_rec(uint16_t i) { return sorty_rec(SORTY_COUNTERMEASURE_SLOT, SORTY_COUNTERMEASURE_SLOT_SIZE, i); }
uint16_t gun_rec(uint16_t i) { return sorty_rec(SORTY_GUN_ROUND_REC, SORTY_GUN_ROUND_REC_SIZE, i); }
uint16_t cm_stock(int16_t type) { return uint16_t(SORTY_CM_STOCK + 2 * type); }

bool test_mode() { return (dg_u8(SORTY_OWN_FLAGS_HI) & SORTY_FLAG2_TEST_MODE) != 0; }
// While this holds, missiles are given the decoy's position instead of the player's, and hits on
// the player are not counted.
bool decoy_runs() { return dg_u16(uint16_t(cm_rec(0) + CM_TIMER)) != 0; }

void store_count_redraw(int16_t type) {
  if (wpn_calls.hud_draw_store_count) wpn_calls.hud_draw_store_count(type);
}

// Heading and pitch steering of a slot towards bearing b and the climb
// towards target altitude tz at distance d. Missiles aimed at the player
// (enemy) also take the enemy level's clamps and the close-in climb rule.
void steer(uint16_t s, uint16_t b, int16_t d, int16_t tz, int16_t agility, int16_t e, bool enemy) {
  const uint16_t heading = dg_u16(uint16_t(s + TS_HEADING));
  // The 16-bit difference takes the short way round: from heading 0xF000 to bearing 0x1000 it is
  // +0x2000, not a turn almost all the way back.
  int16_t turn = int16_t(b - heading);
  // Both limits apply and the tighter one wins. At level 1 the first allows 512; with agility 2
  // the second cuts that to 256. At a frame time of 8 the heading then moves 256 * 4 / 8 = 128 in
  // this frame.
  if (enemy) turn = fx_clamp_wrap(turn, int16_t(-256 * (e + 1)), int16_t(256 * (e + 1)));
  turn = fx_clamp_wrap(turn, int16_t(-128 * agility), int16_t(128 * agility));
  dg_w16(uint16_t(s + TS_HEADING), uint16_t(heading + per_frame(int16_t(turn * 4))));
  // The bank follows the whole limited turn rather than this frame's share of it, so it drops to
  // level as soon as the slot is on its bearing.
  dg_w16(uint16_t(s + TS_ROLL), uint16_t(int16_t(2 * turn)));

  const int16_t alt = dg_s16(uint16_t(s + TS_ALT));
  const int16_t dz = int16_t(tz - alt);
  const int16_t ad = iabs16(d);
  int16_t v;
  // Altitude has 32 units to a map unit, so dz >> 5 is the true slope and dz >> 4 twice that. From
  // 321 map units on, the other branch also aims high by an eighth of the distance. For d = 640
  // and dz = 640 it gives 80 + 20 = 100, against 40 for a missile closing on the player.
  if (enemy && d < 1024)
    v = int16_t(dz >> 4);
  else
    v = int16_t((ad < 321 ? 0 : ad >> 3) + (dz >> 5));
  const uint16_t want = fx_heading(v, ad);
  const uint16_t pitch = dg_u16(uint16_t(s + TS_PITCH));
  int16_t dp = int16_t(want - pitch);
  if (enemy) dp = fx_clamp_wrap(dp, int16_t(-512 * (e + 1)), int16_t(512 * (e + 1)));
  dp = fx_clamp_wrap(dp, int16_t(-256 * agility), int16_t(256 * agility));
  dg_w16(uint16_t(s + TS_PITCH), uint16_t(pitch + per_frame(int16_t(dp * 4))));
}

// The pitch rules every slot follows after its steering.
void pitch_rules(uint16_t s, int16_t cls, bool steered) {
  int16_t pitch = dg_s16(uint16_t(s + TS_PITCH));
  // Without steering a climbing slot loses its upward pitch step by step. Class 30 is left out
  // because the rule for it below already lowers the pitch.
  if (!steered && pitch > 0 && cls != 30) pitch = int16_t(pitch - per_frame(2048));
  // Class 28 is held at 2048 or more below level, about 11 degrees, even when its steering asks
  // for a flatter path.
  if (cls == 28 && pitch >= -2047) pitch = int16_t(0xF800);
  if (cls == 30 || dg_s16(uint16_t(s + TS_ALT)) == 1) {
    // TS_DIVE is the steepest pitch this fall may reach. wpn_release sets it for class 30.
    const int16_t dive = dg_s16(uint16_t(s + TS_DIVE));
    pitch = int16_t(pitch - per_frame(2048));
    if (pitch < dive) pitch = dive;
  }
  dg_w16(uint16_t(s + TS_PITCH), uint16_t(pitch));
}

// There is one explosion record for the whole flight, so a later explosion replaces the one
// before. Code after a call also reads the position back from it.
void explosion_at(uint16_t x, uint16_t z, int16_t alt, int16_t timer) {
  dg_w16(SORTY_EXPL_X, x);
  dg_w16(SORTY_EXPL_Z, z);
  dg_w16(SORTY_EXPL_ALT, uint16_t(alt));
  dg_w16(SORTY_EXPL_TIMER, uint16_t(timer));
}

// Moves the slot one frame and answers whether it struck the ground.
bool move(uint16_t s, uint16_t i) {
  const int16_t speed = dg_s16(uint16_t(s + TS_SPEED));
  const uint16_t heading = dg_u16(uint16_t(s + TS_HEADING)), pitch = dg_u16(uint16_t(s + TS_PITCH));
  // The speed is split by pitch: the cosine share moves the slot over the map and the sine share
  // changes its altitude. At speed 16, level flight and a frame time of 8, the step is 16 * 4 / 8
  // = 8 map units. The altitude uses 128, which is 4 * 32, for its finer scale.
  const int16_t c = fx_cos_mul(pitch, speed);
  const int16_t step = per_frame(int16_t(c * 4));
  const uint16_t x = uint16_t(dg_u16(s) + fx_sin_mul(heading, step));
  // Map z grows southward, so flying north lowers it.
  const uint16_t z = uint16_t(dg_u16(uint16_t(s + TS_Z)) - fx_cos_mul(heading, step));
  const int16_t alt = int16_t(dg_s16(uint16_t(s + TS_ALT)) + fx_sin_mul(pitch, per_frame(int16_t(speed * 128))));
  dg_w16(s, x);
  dg_w16(uint16_t(s + TS_Z), z);
  dg_w16(uint16_t(s + TS_ALT), uint16_t(alt));
  dg_w16(uint16_t(s + TS_LIFE), uint16_t(dg_u16(uint16_t(s + TS_LIFE)) - 1));
  dg_w16(SORTY_PROBE_HIT, 0);
  // Each slot probes the terrain once in four frames, offset by its number so that the work is
  // spread: slot 2 probes when the frame count ends in binary 10. The hit word is cleared before
  // that in each call, so a result from another slot is not taken for this one.
  if (((dg_u16(SORTY_FRAME_COUNT) ^ i) & 3) == 0) terr_probe_cell(x, z, alt);
  return alt < 0 || dg_u16(SORTY_PROBE_HIT) != 0;
}

// Ground impact of slot s: the explosion, and for a bomb the blast on
// whatever stands at the point. Answers whether it was a bomb.
bool impact(uint16_t s) {
  const uint16_t x = dg_u16(s), z = dg_u16(uint16_t(s + TS_Z));
  const int16_t cls = dg_s16(uint16_t(s + TS_CLASS));
  const int16_t store = dg_s16(uint16_t(s + TS_STORE));
  explosion_at(x, z, dg_s16(uint16_t(s + TS_ALT)), -6);
  dg_w16(uint16_t(s + TS_LIFE), 0);
  if (wpn_calls.mfd_tv_label) wpn_calls.mfd_tv_label();
  msg_set_store_name(store);
  if (cls < 28 || cls > 30) return false;
  cue(5, 2);
  msg_append_text(TXT_BOMB_IMPACT);
  // If the scenery at the point is in no site record, obj_find_at describes it in record 0 and
  // answers 0. That is why wpn_proj_update_all saves and restores this record.
  const int16_t j = obj_find_at(dg_u16(SORTY_EXPL_X), dg_u16(SORTY_EXPL_Z));
  if (j != -1 && site_ok(j) && !(site_flags(uint16_t(j)) & SITE_F_DESTROYED)) {
    const int16_t e2 = int16_t(enemy_lvl() + 2);
    // Safety: an enemy level of -2 leaves no blast radius.
    const int16_t r = e2 ? int16_t(int16_t(suit_of(store, uint16_t(j)) << 6) / e2) : int16_t(0);
    const uint16_t sr = site_rec(uint16_t(j));
    const int16_t dist = fx_dist(int16_t(dg_u16(uint16_t(sr + SITE_X)) - dg_u16(SORTY_EXPL_X)),
                                 int16_t(dg_u16(uint16_t(sr + SITE_Z)) - dg_u16(SORTY_EXPL_Z)));
    if (uint16_t(dist) < uint16_t(r)) {
      if (wpn_calls.dmg_object_destroy) wpn_calls.dmg_object_destroy(uint16_t(j));
      msg_append_text(TXT_BOMB_DESTROYED);
      // Replaces the ground burst's timer of -6 with the 16 used for a destroyed target, and sets
      // the explosion on the ground.
      dg_w16(SORTY_EXPL_TIMER, 16);
      dg_w16(SORTY_EXPL_ALT, 0);
    }
  }
  post(SORTY_MSG_BUF);
  const int16_t own = fx_dist(int16_t(dg_u16(SORTY_OWN_X) - x), int16_t(dg_u16(SORTY_OWN_Z) - z));
  // The own aircraft is caught by its bomb within 32 map units per enemy level, with altitude
  // counted at a 32nd. At level 2 that is 64 units, so flying above 2048 is enough to stay clear.
  if (int16_t(own + (dg_u16(SORTY_OWN_VIEW_ALT) >> 5)) < int16_t(32 * enemy_lvl())) {
    if (wpn_calls.dmg_player_blast) wpn_calls.dmg_player_blast();
    msg_set_text(TXT_BLAST_SELF);
  }
  return true;
}

void map_plot(uint16_t s, uint16_t i) {
  // Slots are plotted on odd frames, and not once their life has reached 0, as after a ground
  // impact.
  if (!(dg_u16(SORTY_FRAME_COUNT) & 1) || dg_u16(uint16_t(s + TS_LIFE)) == 0) return;
  if (wpn_calls.viv_map_log_on && wpn_calls.viv_map_log_on() && wpn_calls.viv_map_tag)
    wpn_calls.viv_map_tag(1, int16_t(i));
  if (wpn_calls.mfd_map_plot) wpn_calls.mfd_map_plot(dg_u16(s), dg_u16(uint16_t(s + TS_Z)), 17, 1);
}

void enemy_missile(uint16_t i, uint16_t px, uint16_t pz) {
  const uint16_t s = track_rec(i);
  const int16_t cls = dg_s16(uint16_t(s + TS_CLASS));
  // Safety: a class outside the weapon table ends the slot.
  if (!class_ok(cls)) {
    dg_w16(uint16_t(s + TS_LIFE), 0);
    return;
  }
  const uint16_t wr = wclass_rec(cls);
  const int16_t k = dg_s16(uint16_t(wr + WCLASS_SEEKER)), agility = dg_s16(uint16_t(wr + WCLASS_AGILITY));
  const int16_t e = enemy_lvl();
  // The static is shared with the own weapons, which run after the missiles, so the first of them
  // starts from the player's altitude if a missile was updated.
  proj_tz = int16_t(dg_u16(SORTY_OWN_VIEW_ALT));
  const int16_t alt = dg_s16(uint16_t(s + TS_ALT));
  bool lock = wpn_seeker_check(i, px, pz, alt, k) != 0;
  // The off-bore rule of the check may have ended the missile.
  if (dg_u16(uint16_t(s + TS_LIFE)) == 0) return;
  uint16_t b = dg_u16(SORTY_SEEK_BEARING);
  // The check writes the distance only when it accepts the target. After a refusal d is an older
  // value, which is why the steps that act on it below also ask for lock.
  const int16_t d = dg_s16(SORTY_SEEK_DIST);
  const uint16_t heading = dg_u16(uint16_t(s + TS_HEADING));

  const uint8_t fl = dg_u8(SORTY_OWN_FLAGS_LO);
  // Seeker kinds below 1 are answered by one jammer and the kinds from 1 up by the other.
  bool jammed = k < 1 ? (fl & SORTY_FLAG_JAMMER2) != 0 : (fl & SORTY_FLAG_JAMMER1) != 0;
  if (dg_u16(SORTY_ALERT_TIMER) < dg_u16(SORTY_ALERT_RECENT) && cls != 33) jammed = true;
  // Jamming works beyond 256 * e + 384 map units, 640 at level 1, and at any distance for kinds 1
  // and -1. The missile then holds its heading.
  if (jammed && (uint16_t(d) > uint16_t(256 * e + 384) || k == 1 || k == -1)) {
    b = heading;
    lock = false;
  }

  for (uint16_t c = 1; c < SORTY_COUNTERMEASURE_SLOT_MAX; c++) {
    const uint16_t cr = cm_rec(c);
    if (dg_u16(uint16_t(cr + CM_TIMER)) == 0) continue;
    const int16_t type = dg_s16(uint16_t(cr + CM_TYPE));
    bool attracts = false;
    if (type == 1) attracts = k < 1;
    if (type == 2) {
      if (k == 1 || k == 2) attracts = true;
      if (k == 3) {
        // The high byte turns the bearing against the own heading into 0 to 128, where 64 is
        // square to the flight path. At level 2 the limit is 40, so values from 25 to 103 pass. On
        // failure the loop can end, since a later type 2 slot would fail the same test and type 1
        // does not draw kind 3.
        const int16_t h = iabs16(int16_t(int8_t(uint16_t(b - dg_u16(SORTY_OWN_HEADING)) >> 8)));
        if (iabs16(int16_t(h - 64)) >= int16_t(64 - 12 * e)) break;
        attracts = true;
      }
    }
    // A countermeasure works only if the missile's seeker accepts its position too. The check
    // overwrites the shared bearing and distance words, but b and d are already held as locals.
    if (attracts && wpn_seeker_check(i, dg_u16(uint16_t(cr + CM_X)), dg_u16(uint16_t(cr + CM_Z)), alt, k)) {
      lock = false;
      b = 1;
    }
  }

  if (d > 512 && lock) {
    // Beyond 512 map units the launcher has to keep supporting the missile. A value above 2 is a
    // site number, and 0 or less is a unit number with its sign turned, so -3 means unit 3. With 1
    // and 2 the lock stays as it is.
    const int16_t w = dg_s16(uint16_t(s + TS_LAUNCHER));
    if (w > 2) lock = site_ok(w) && (site_flags(uint16_t(w)) & SITE_F_LAUNCHING);
    if (w < 1)
      lock = sorty_index_ok(-int32_t(w), SORTY_UNIT_REC_MAX) &&
             (dg_u16(uint16_t(unit_rec(uint16_t(-w)) + UNIT_FLAGS)) & UNIT_F_ON_RADAR);
  }

  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  const int16_t top = int16_t(dg_s16(uint16_t(wr + WCLASS_SPEED)) >> 6);
  // Speed rises by 1 on odd frames until it reaches the class speed divided by 64.
  if ((fc & 1) && dg_s16(uint16_t(s + TS_SPEED)) < top)
    dg_w16(uint16_t(s + TS_SPEED), uint16_t(dg_s16(uint16_t(s + TS_SPEED)) + 1));
  const int16_t speed = dg_s16(uint16_t(s + TS_SPEED));

  // Warnings need a lock with the player within about 22 degrees of the missile's nose, damage bit
  // 0 clear and no decoy running. wpn_proj_update_all puts the lamps out at the start of the
  // frame, so they stay lit only while a missile lights them again.
  if (lock && angle_off(b, heading) <= 4095 && !(dg_u16(SORTY_DAMAGE_BITS) & 1) && !decoy_runs()) {
    if (k < 1) {
      if (fc & 2)
        lamp(1, 41);
      else if (k < 0)
        lamp(0, 17);
    } else if (!(fc & 2)) {
      lamp(0, 17);
    }
    // The sound comes on one frame in four once the missile is within 16 times its speed: 320 map
    // units at speed 20.
    if ((fc & 3) == 0 && uint16_t(d) < uint16_t(16 * speed)) cue(9, 1);
  }

  const bool steered = lock && b != 0;
  if (steered) steer(s, b, d, proj_tz, agility, e, true);
  pitch_rules(s, cls, steered);

  if (move(s, i)) {
    impact(s);
  } else {
    const int16_t dalt = iabs16(int16_t(dg_u16(SORTY_OWN_VIEW_ALT) - dg_u16(uint16_t(s + TS_ALT))));
    const int16_t life = dg_s16(uint16_t(s + TS_LIFE)), f = frame_time();
    // The burst distance is about two frames' travel, as a slot moves 4 * speed / frame time in
    // one. At speed 32 and a frame time of 8 it is 32 map units, with altitude added at a 32nd.
    if (lock && uint16_t(d + (dalt >> 5)) < uint16_t(per_frame(int16_t(8 * speed))) && life > 4 * f) {
      explosion_at(dg_u16(s), dg_u16(uint16_t(s + TS_Z)), dg_s16(uint16_t(s + TS_ALT)), 16);
      // The slot lives on briefly after the burst. As a burst needs more than four frame times of
      // life, this one cannot go off a second time.
      dg_w16(uint16_t(s + TS_LIFE), uint16_t(2 * f));
      if (!decoy_runs()) {
        msg_set_text(TXT_HIT_BY);
        msg_append_class_name(cls);
        post(SORTY_MSG_BUF);
        if (wpn_calls.dmg_player_blast) wpn_calls.dmg_player_blast();
        if (!test_mode()) mission_log_event(5, uint8_t(cls));
      }
    }
  }
  map_plot(s, i);
}

void own_weapon(uint16_t i) {
  const uint16_t s = track_rec(i);
  const int16_t cls = dg_s16(uint16_t(s + TS_CLASS));
  // Safety: a class outside the weapon table ends the slot.
  if (!class_ok(cls)) {
    dg_w16(uint16_t(s + TS_LIFE), 0);
    return;
  }
  const uint16_t wr = wclass_rec(cls);
  const int16_t k = dg_s16(uint16_t(wr + WCLASS_SEEKER)), agility = dg_s16(uint16_t(wr + WCLASS_AGILITY));
  // Target and altitude start from what the previous own weapon or frame left and are stored again
  // after the search, so a slot that finds nothing passes them on unchanged.
  int16_t t = proj_tgt, tz = proj_tz, d = 0;
  uint16_t bearing = 0;
  bool seen = false;

  if (k == 7) {
    const uint16_t n = sorty_bound_count(dg_s16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX);
    int16_t best = 0x7FFF;
    // Picks the nearest airborne, moving unit that the seeker accepts. The first one found wins a
    // tie, because the comparison is strict.
    for (uint16_t l = 0; l < n; l++) {
      const uint16_t r = unit_rec(l);
      const uint16_t fl = dg_u16(uint16_t(r + UNIT_FLAGS));
      if (!(fl & UNIT_F_AIRBORNE) || dg_u16(uint16_t(r + UNIT_SPEED)) == 0) continue;
      const int16_t ualt = dg_s16(uint16_t(r + UNIT_ALT));
      if (!wpn_seeker_check(i, dg_u16(uint16_t(r + UNIT_X)), dg_u16(uint16_t(r + UNIT_Z)), ualt, 7)) continue;
      const int16_t sd = dg_s16(SORTY_SEEK_DIST);
      // The mark goes to each accepted unit nearer than 383 map units, not just to the one finally
      // chosen.
      if (sd < 383) dg_w16(uint16_t(r + UNIT_FLAGS), uint16_t(fl | UNIT_F_CHASED));
      if (sd < best) {
        best = sd;
        d = sd;
        bearing = dg_u16(SORTY_SEEK_BEARING);
        tz = ualt;
        t = int16_t(l);
        seen = true;
      }
    }
  }

  const int16_t top = int16_t(dg_s16(uint16_t(wr + WCLASS_SPEED)) >> 6);
  if ((dg_u16(SORTY_FRAME_COUNT) & 1) && dg_s16(uint16_t(s + TS_SPEED)) < top) {
    dg_w16(uint16_t(s + TS_SPEED), uint16_t(dg_s16(uint16_t(s + TS_SPEED)) + 1));
    // On a frame that adds speed, a kind 7 weapon is given its own heading as bearing, so it does
    // not turn but still corrects its pitch. The site searches below replace this bearing when
    // they succeed.
    bearing = dg_u16(uint16_t(s + TS_HEADING));
  }

  const int16_t f = dg_s16(uint16_t(s + TS_TSITE));
  if (k >= 4 && k <= 6 && f != -1 && site_ok(f)) {
    // Record 0 is reused for whatever scenery was looked up last. If its position is no longer the
    // one noted at release, the lookup is repeated to describe this weapon's target again, and old
    // flags are cleared.
    if (f == 0) {
      const uint16_t s0 = site_rec(0);
      const uint16_t tx = dg_u16(uint16_t(s + TS_TX)), tzz = dg_u16(uint16_t(s + TS_TZ));
      if (tx != dg_u16(uint16_t(s0 + SITE_X)) || tzz != dg_u16(uint16_t(s0 + SITE_Z))) {
        obj_find_at(tx, tzz);
        dg_w16(uint16_t(s0 + SITE_FLAGS), 0);
      }
    }
    const uint16_t sr = site_rec(uint16_t(f));
    if (wpn_seeker_check(i, dg_u16(uint16_t(sr + SITE_X)), dg_u16(uint16_t(sr + SITE_Z)), 0, k)) {
      bearing = dg_u16(SORTY_SEEK_BEARING);
      d = dg_s16(SORTY_SEEK_DIST);
      tz = 0;
      t = f;
      seen = true;
    }
  }
  const int16_t ts = dg_s16(SORTY_TARGET_SITE);
  // Class 28 follows the site designated now, not one stored at release, so the pilot can move the
  // aim while it falls.
  if (cls == 28 && ts != -1 && site_ok(ts)) {
    const uint16_t sr = site_rec(uint16_t(ts));
    if (wpn_seeker_check(i, dg_u16(uint16_t(sr + SITE_X)), dg_u16(uint16_t(sr + SITE_Z)), 0, k)) {
      bearing = dg_u16(SORTY_SEEK_BEARING);
      d = dg_s16(SORTY_SEEK_DIST);
      t = ts;
      tz = 0;
      seen = true;
    }
  }
  proj_tgt = t;
  proj_tz = tz;

  const bool steered = bearing != 0 && seen;
  if (steered) steer(s, bearing, d, tz, agility, 0, false);
  pitch_rules(s, cls, steered);

  if (move(s, i)) {
    // For anything but a bomb, impact has left the store's name in the message buffer without
    // posting it, so the rest of the text is added here.
    if (!impact(s)) {
      msg_append_text(TXT_WPN_IMPACT);
      post(SORTY_MSG_BUF);
    }
  } else if (seen) {
    const int16_t speed = dg_s16(uint16_t(s + TS_SPEED));
    const int16_t dalt = iabs16(int16_t(tz - dg_s16(uint16_t(s + TS_ALT))));
    if (uint16_t(d + (dalt >> 5)) < uint16_t(per_frame(int16_t(8 * speed)))) {
      if (k == 7) {
        if (sorty_index_ok(t, SORTY_UNIT_REC_MAX)) {
          const uint16_t r = unit_rec(uint16_t(t));
          explosion_at(dg_u16(uint16_t(r + UNIT_X)), dg_u16(uint16_t(r + UNIT_Z)), dg_s16(uint16_t(r + UNIT_ALT)), 16);
          dg_w16(uint16_t(s + TS_LIFE), uint16_t(2 * frame_time()));
          if (wpn_calls.dmg_unit_kill) wpn_calls.dmg_unit_kill(uint16_t(t));
        }
      } else if (site_ok(t)) {
        if (wpn_calls.mfd_tv_label) wpn_calls.mfd_tv_label();
        const uint16_t sr = site_rec(uint16_t(t));
        explosion_at(dg_u16(uint16_t(sr + SITE_X)), dg_u16(uint16_t(sr + SITE_Z)), 0, 16);
        dg_w16(uint16_t(s + TS_LIFE), 0);
        // The shift keeps just the top bits of the random number, so the higher the suitability of
        // the store against this kind of site, the more often the site is destroyed.
        if ((rand_fn() >> 13) < suit_of(dg_s16(uint16_t(s + TS_STORE)), uint16_t(t))) {
          if (wpn_calls.dmg_object_destroy) wpn_calls.dmg_object_destroy(uint16_t(t));
        } else {
          msg_set_text(TXT_NO_EFFECT);
        }
        // A hit on a site puts the alert at its full span and gives the explosion point as the
        // place where the player was last seen.
        dg_w16(SORTY_ALERT_TIMER, dg_u16(SORTY_ALERT_SPAN));
        dg_w16(SORTY_LAST_SEEN_X, dg_u16(SORTY_EXPL_X));
        dg_w16(SORTY_LAST_SEEN_Z, dg_u16(SORTY_EXPL_Z));
        dg_w16(SORTY_LAST_SEEN_ALT, 3000);
      }
      msg_append_text(TXT_WPN_HIT);
      msg_append_class_name(cls);
      post(SORTY_MSG_BUF);
    }
  }
  map_plot(s, i);
}

}  // namespace

// --- helpers shared with the overlay ---

int16_t frame_time() { return dg_s16(SORTY_FRAME_TIME); }
int16_t enemy_lvl() { return dg_s16(SORTY_ENEMY_LVL); }
// Turns a rate into this frame's share. The division cuts towards zero, so at a frame time of 8 a
// value of 7 or -7 gives no movement at all.
int16_t per_frame(int16_t v) {
  // Safety: frame_time is kept at 2 or more; a corrupt 0 or less is taken
  // as one frame instead of dividing by it.
  const int16_t f = frame_time();
  return f >= 1 ? int16_t(v / f) : v;
}
// The one value without a positive counterpart, -32768, comes back unchanged.
int16_t iabs16(int16_t v) { return int16_t(v < 0 ? -v : v); }
uint16_t track_rec(uint16_t i) { return sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i); }
uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
uint16_t unit_rec(uint16_t i) { return sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i); }
bool site_ok(int32_t i) { return sorty_index_ok(i, SORTY_SITE_REC_MAX); }
uint16_t site_flags(uint16_t i) { return dg_u16(uint16_t(site_rec(i) + SITE_FLAGS)); }
bool class_ok(int32_t c) { return sorty_index_ok(c, SORTY_WEAPON_CLASS_REC_MAX); }
uint16_t wclass_rec(int16_t c) { return sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, uint16_t(c)); }
uint16_t store_rec(int16_t s) { return sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, uint16_t(s)); }
// Looks up the kind through the scenery class. The mask limits it to 0 to 15, which fits the 16
// columns of the suitability table.
int16_t site_kind(uint16_t j) {
  const uint16_t cls = dg_u16(uint16_t(site_rec(j) + SITE_SCENERY)) & SITE_CLASS_MASK;
  return int16_t(dg_u8(uint16_t(SORTY_CLASS_KIND + cls)) & 0x0F);
}
int16_t suit_of(int16_t store, uint16_t j) {
  // Safety: the table has rows for the stores below the countermeasure
  // slots only; another store is unsuitable everywhere.
  if (!sorty_index_ok(store, SORTY_SUIT_TAB_ROWS) || !site_ok(j)) return 0;
  // Signed bytes, 16 to a store: store 2 against kind 12 is at offset 44.
  return dg_s8(uint16_t(SORTY_SUIT_TAB + 16 * store + site_kind(j)));
}
void lamp(int16_t link, int16_t value) {
  if (wpn_calls.hud_lamp_update) wpn_calls.hud_lamp_update(link, value);
}
void cue(int16_t c, int16_t prio) {
  if (wpn_calls.snd_cue) wpn_calls.snd_cue(c, prio);
}
void post(uint16_t text) {
  if (wpn_calls.msg_post) wpn_calls.msg_post(text);
}

// Every copy into msg_buf stops one byte short of its end.
static size_t msg_len() {
  size_t n = 0;
  while (n < SORTY_MSG_BUF_LEN - 1 && dg_u8(uint16_t(SORTY_MSG_BUF + n))) n++;
  return n;
}
// Copies up to max bytes or the first zero and then ends the text itself. That lets the name
// fields below be copied by their width, even if a name fills its field with no zero at the end.
static void msg_append_bytes(uint16_t from, size_t max) {
  size_t n = msg_len();
  for (size_t i = 0; i < max && n < SORTY_MSG_BUF_LEN - 1; i++) {
    const uint8_t c = dg_u8(uint16_t(from + i));
    if (!c) break;
    dg_w8(uint16_t(SORTY_MSG_BUF + n++), c);
  }
  dg_w8(uint16_t(SORTY_MSG_BUF + n), 0);
}
void msg_clear() { dg_w8(SORTY_MSG_BUF, 0); }
void msg_append_text(uint16_t text) { msg_append_bytes(text, SORTY_MSG_BUF_LEN); }
void msg_set_text(uint16_t text) {
  msg_clear();
  msg_append_text(text);
}
void msg_append_string(const char *s) {
  size_t n = msg_len();
  for (; *s && n < SORTY_MSG_BUF_LEN - 1; s++) dg_w8(uint16_t(SORTY_MSG_BUF + n++), uint8_t(*s));
  dg_w8(uint16_t(SORTY_MSG_BUF + n), 0);
}
void msg_set_store_name(int16_t store) {
  msg_clear();
  // The name fills the record from its start to the class word, so that word's offset is also the
  // longest length. A store outside the table leaves the message empty.
  if (sorty_index_ok(store, SORTY_STORE_REC_MAX)) msg_append_bytes(store_rec(store), STORE_CLASS);
}
void msg_append_class_name(int16_t cls) {
  if (class_ok(cls)) msg_append_bytes(wclass_rec(cls), WCLASS_RANGE);
}

// --- routines ---

int16_t obj_dist_bearing(int16_t x, int16_t z, int16_t with_bearing) {
  // Gives the distance, and on request the bearing, from the own aircraft to the point. Both are
  // also left in shared words; without with_bearing the older bearing stays there.
  const int16_t ox = int16_t(dg_u16(SORTY_OWN_X)), oz = int16_t(dg_u16(SORTY_OWN_Z));
  const int16_t d = fx_dist(int16_t(ox - x), int16_t(oz - z));
  dg_w16(SORTY_OBJ_DIST, uint16_t(d));
  if (with_bearing) dg_w16(SORTY_OBJ_BEARING, fx_heading(int16_t(x - ox), int16_t(oz - z)));
  return d;
}

int16_t wpn_site_dist(uint16_t i) {
  // A bad index gives back the last distance stored and changes neither shared word.
  if (!site_ok(i)) return dg_s16(SORTY_OBJ_DIST);
  const uint16_t r = site_rec(i);
  return obj_dist_bearing(dg_s16(uint16_t(r + SITE_X)), dg_s16(uint16_t(r + SITE_Z)), 1);
}

int16_t wpn_unit_dist(uint16_t l) {
  if (!sorty_index_ok(l, SORTY_UNIT_REC_MAX)) return dg_s16(SORTY_OBJ_DIST);
  const uint16_t r = unit_rec(l);
  return obj_dist_bearing(dg_s16(uint16_t(r + UNIT_X)), dg_s16(uint16_t(r + UNIT_Z)), 0);
}

int16_t wpn_suit(uint16_t store, uint16_t j) { return suit_of(int16_t(store), j); }

int16_t obj_cls_ship(uint16_t i) {
  if (!site_ok(i)) return 0;
  const int16_t k = site_kind(i);
  return k == 12 || k == 13;
}

int16_t obj_find_at(uint16_t x, uint16_t z) {
  const uint16_t found = wpn_calls.terr_find_scenery_at
                             ? wpn_calls.terr_find_scenery_at(int32_t(uint32_t(x) << 5),
                                                              int32_t(uint32_t(uint16_t(0x8000 - z)) << 5))
                             : 0;
  // The pointer word is set even when nothing was found, so it does not keep pointing at an
  // earlier result.
  dg_w16(SORTY_SCENERY_PTR, found);
  if (found == 0 || found == 0xFFFF) return -1;
  const uint16_t ox = uint16_t(dg_s32(uint16_t(found + SFOUND_X)) >> 5);
  // The search result is in fine units with z growing northward. Scaling down and flipping brings
  // it to the form of the site records, so that an exact comparison works.
  const uint16_t oz = uint16_t(0x8000 - uint16_t(dg_s32(uint16_t(found + SFOUND_Z)) >> 5));
  const uint16_t n = sorty_bound_count(dg_u16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
  // The search starts at 1 because record 0 is the scratch record filled below when no listed site
  // matches.
  for (uint16_t s = 1; s < n; s++) {
    const uint16_t r = site_rec(s);
    if (dg_u16(uint16_t(r + SITE_X)) == ox && dg_u16(uint16_t(r + SITE_Z)) == oz) return int16_t(s);
  }
  const uint16_t r0 = site_rec(0);
  dg_w16(uint16_t(r0 + SITE_X), ox);
  dg_w16(uint16_t(r0 + SITE_Z), oz);
  dg_w16(uint16_t(r0 + SITE_SCENERY), uint16_t(dg_u8(found) + 0x100));
  // Smoke tied to record 0 belonged to the object described there before, so the link is cut when
  // the record changes its meaning.
  if (dg_s16(SORTY_SMOKE_OWNER) == 0) dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
  return 0;
}

int16_t wpn_seeker_check(uint16_t i, uint16_t x, uint16_t z, int16_t, int16_t kind) {
  if (i >= SORTY_TRACK_SLOT_MAX) return 0;
  const uint16_t s = track_rec(i);
  const int16_t dx = int16_t(x - dg_u16(s)), dz = int16_t(z - dg_u16(uint16_t(s + TS_Z)));
  const int16_t d = fx_dist(dx, dz);
  const uint16_t b = fx_heading(dx, int16_t(-dz));
  // The bearing is written whatever the outcome, the distance only when the target is accepted.
  // Callers that go on after a 0 must not take the distance as new.
  dg_w16(SORTY_SEEK_BEARING, b);
  const uint16_t heading = dg_u16(uint16_t(s + TS_HEADING));
  const int16_t off = angle_off(b, heading);
  // The target must be within 4096, 22.5 degrees, of the nose; kind 3 sees all round. A missile in
  // slots 0 to 7 with its target more than 135 degrees off and farther away than its speed value
  // has overshot, and its life ends here.
  if (off > 4096 && kind != 3) {
    if (i <= 7 && off > 0x6000 && dg_s16(uint16_t(s + TS_SPEED)) < d) dg_w16(uint16_t(s + TS_LIFE), 0);
    return 0;
  }
  // Kind 0 also needs to fly within 45 degrees of the own aircraft's heading, which means it must
  // come from behind.
  if (kind == 0 && angle_off(heading, dg_u16(SORTY_OWN_HEADING)) > 8192) return 0;
  dg_w16(SORTY_SEEK_DIST, uint16_t(d));
  return 1;
}

void wpn_release_countermeasure(int16_t t) {
  // Safety: only the three countermeasure types have a stock.
  if (t < 1 || t > 3) return;
  const int16_t stock = dg_s16(cm_stock(t));
  dg_w16(cm_stock(t), uint16_t(stock - 1));
  if (stock <= 0) {
    dg_w16(cm_stock(t), 0);
    post(TXT_CM_EMPTY);
    return;
  }
  int16_t slot = -1;
  if (t == 3) {
    // A decoy goes only into slot 0, and only if none is running and damage bit 0x40 is clear.
    if (dg_u16(uint16_t(cm_rec(0) + CM_TIMER)) == 0 && !(dg_u16(SORTY_DAMAGE_BITS) & 0x40)) slot = 0;
  } else {
    for (int16_t c = 3; c >= 1 && slot < 0; c--)
      if (dg_u16(uint16_t(cm_rec(uint16_t(c)) + CM_TIMER)) == 0) slot = c;
  }
  if (slot >= 0) {
    const uint16_t r = cm_rec(uint16_t(slot));
    dg_w16(uint16_t(r + CM_X), dg_u16(SORTY_OWN_X));
    dg_w16(uint16_t(r + CM_Z), dg_u16(SORTY_OWN_Z));
    dg_w16(uint16_t(r + CM_TYPE), uint16_t(t));
    // At level 1 and a frame time of 8 this gives 7 * 8 = 56 ticks, and a decoy gets eight times
    // that, 448.
    int16_t timer = int16_t((9 - 2 * enemy_lvl()) * frame_time());
    if (t == 3) timer = int16_t(timer * 8);
    dg_w16(uint16_t(r + CM_TIMER), uint16_t(timer));
    const int16_t f3 = int16_t(3 * frame_time());
    if (t == 1) {
      msg_set_text(TXT_CM_FLARE);
      dg_w16(SORTY_LAMP_TIMER_FLARE, uint16_t(f3));
    } else if (t == 2) {
      msg_set_text(TXT_CM_CHAFF);
      dg_w16(SORTY_LAMP_TIMER_CHAFF, uint16_t(f3));
    } else {
      msg_set_text(TXT_CM_DECOY);
    }
    msg_append_text(TXT_CM_AWAY);
    post(SORTY_MSG_BUF);
  }
  store_count_redraw(t);
  cue(15, 2);
}

void wpn_cm_tick() {
  for (uint16_t c = 0; c < SORTY_COUNTERMEASURE_SLOT_MAX; c++) {
    const uint16_t r = cm_rec(c);
    const uint16_t timer = dg_u16(uint16_t(r + CM_TIMER));
    if (timer == 0) continue;
    dg_w16(uint16_t(r + CM_TIMER), uint16_t(timer - 1));
    if (dg_s16(uint16_t(r + CM_TYPE)) == 3) lamp(7, timer - 1 ? 41 : 0);
    // One slot loses a tick per call, the first that is running. The slots after it wait until it
    // has run out.
    return;
  }
}

void wpn_gun_update() {
  const int16_t n = dg_s16(SORTY_GUN_SLOTS);
  // Safety: the own rounds and the four of the air units stay within the
  // round table.
  if (n <= 0 || n + 4 > SORTY_GUN_ROUND_REC_MAX) return;
  for (uint16_t i = 0; i < uint16_t(n + 4); i++) {
    const uint16_t r = gun_rec(i);
    // An x of 0 marks an empty round, so nothing else is needed to remove one.
    if (dg_u16(uint16_t(r + GR_X)) == 0) continue;
    for (uint16_t f = 0; f < 3; f++)
      dg_w16(uint16_t(r + 2 * f), uint16_t(dg_u16(uint16_t(r + 2 * f)) + dg_u16(uint16_t(r + GR_DX + 2 * f))));
  }
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  if (!(fc & 1) || comm_u16(uint16_t(COMM_PILOT + PILOT_BAY_OPTION_AT)) != 0) return;
  // The own rounds form a ring that moves on by one at each odd frame. With n = 4, frame count 9
  // gives slot 0 and 11 gives slot 1.
  const uint16_t r = gun_rec(uint16_t((fc >> 1) % uint16_t(n)));
  const int16_t ammo = dg_s16(SORTY_AMMO);
  if (input_button(0) && ammo > 0 && dg_u16(SORTY_EJECT_STATE) == 0) {
    // Safety: a frame time of 0 would divide by zero; the fall of the
    // count is then taken as its clamp's lower bound.
    const int16_t f = frame_time();
    // One shot stands for a burst: at a frame time of 8 it uses 40 / 8 = 5 from the count, which
    // stops at 0.
    dg_w16(SORTY_AMMO, uint16_t(f ? fx_clamp_wrap(int16_t(ammo - 40 / f), 0, 1000) : int16_t(0)));
    cue(6, 2);
    const int16_t v = per_frame(112);
    const uint16_t pitch = dg_u16(SORTY_OWN_PITCH), heading = dg_u16(SORTY_OWN_HEADING);
    const int16_t dalt = int16_t(fx_sin_mul(pitch, v) << 5);
    const int16_t c = fx_cos_mul(pitch, v);
    const int16_t dx = fx_sin_mul(heading, c), dz = int16_t(-fx_cos_mul(heading, c));
    dg_w16(uint16_t(r + GR_DALT), uint16_t(dalt));
    dg_w16(uint16_t(r + GR_DX), uint16_t(dx));
    dg_w16(uint16_t(r + GR_DZ), uint16_t(dz));
    // The round starts one step ahead of the aircraft, and its stored step is added at each later
    // call.
    dg_w16(uint16_t(r + GR_X), uint16_t(dg_u16(SORTY_OWN_X) + dx));
    dg_w16(uint16_t(r + GR_Z), uint16_t(dg_u16(SORTY_OWN_Z) + dz));
    dg_w16(uint16_t(r + GR_ALT), uint16_t(dg_u16(SORTY_OWN_VIEW_ALT) + dalt - 2));
    dg_w16(SORTY_GUN_FIRING, 1);
  } else {
    // With the trigger released the ring keeps turning and clears one slot each odd frame, so
    // rounds still in the air disappear in turn.
    dg_w16(uint16_t(r + GR_X), 0);
    dg_w16(SORTY_GUN_FIRING, 0);
  }
}

void wpn_release() {
  const int16_t roll = dg_s16(SORTY_OWN_ROLL);
  // Beyond 0x3000, 67.5 degrees of bank either way, the release is refused without a message.
  if (roll > 0x3000 || roll < -0x3000) return;
  // Safety: the bay word names one of the four stations.
  const uint16_t bay = dg_u16(SORTY_SEL_BAY) & 3;
  const uint16_t st = uint16_t(SORTY_STATIONS + 4 * bay);
  const int16_t store = dg_s16(st), count = dg_s16(uint16_t(st + 2));
  if (count == 0) return;
  // Safety: a store or class outside their tables has nothing to release.
  if (!sorty_index_ok(store, SORTY_STORE_REC_MAX)) return;
  const int16_t cls = dg_s16(uint16_t(store_rec(store) + STORE_CLASS));
  // Classes 0 and -1 have nothing to drop. -2 is the fuel tank, which has no class record, so it
  // is let through here and must return before wclass_rec is used.
  if (cls == 0 || cls == -1 || (cls != -2 && !class_ok(cls))) return;
  if (!(dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_BAY_OPEN) && cls != -2) {
    sim_calls.sim_snd_cmd(32, 0, 0, 0);
    post(TXT_BAY_CLOSED);
    return;
  }
  const uint16_t alt = dg_u16(SORTY_OWN_ALT), ns = dg_u16(SORTY_NEAREST_SITE);
  // Altitude 128 also counts as standing on the ground when the nearest site has the high start
  // flag.
  if (alt == 0 || (alt == 128 && site_ok(ns) && (site_flags(ns) & SITE_F_HIGH_START))) {
    sim_calls.sim_snd_cmd(32, 0, 0, 0);
    post(TXT_ON_GROUND);
    return;
  }
  dg_w16(uint16_t(st + 2), uint16_t(count - 1));
  if (cls == -2) {
    dg_w16(SORTY_FUEL, uint16_t(dg_s16(SORTY_FUEL) + 1900));
    post(TXT_TANK_USED);
    if (wpn_calls.mfd_refresh) wpn_calls.mfd_refresh(int16_t(MFD_PAGE_NAV));
    return;
  }
  mission_log_event(4, uint8_t(bay));
  if (wpn_calls.frame_rate_halve) wpn_calls.frame_rate_halve();
  int16_t slot = -1;
  // The own weapons have slots 8 to 11, searched from the top down; 0 to 7 belong to the missiles
  // aimed at the player.
  for (int16_t i = 11; i >= 8 && slot < 0; i--)
    if (dg_u16(uint16_t(track_rec(uint16_t(i)) + TS_LIFE)) == 0) slot = i;
  if (slot < 0) {
    if (wpn_calls.mfd_refresh) wpn_calls.mfd_refresh(int16_t(MFD_PAGE_WEAPONS));
    return;
  }
  const uint16_t s = track_rec(uint16_t(slot));
  const uint16_t wr = wclass_rec(cls);
  const int16_t range = dg_s16(uint16_t(wr + WCLASS_RANGE));
  dg_w16(s, dg_u16(SORTY_OWN_X));
  dg_w16(uint16_t(s + TS_Z), dg_u16(SORTY_OWN_Z));
  dg_w16(uint16_t(s + TS_ALT), uint16_t(dg_u16(SORTY_OWN_VIEW_ALT) - 20));
  int16_t speed = int16_t(dg_u16(SORTY_OWN_SPEED) >> 10);
  dg_w16(uint16_t(s + TS_HEADING), dg_u16(SORTY_OWN_HEADING));
  dg_w16(uint16_t(s + TS_PITCH), dg_u16(SORTY_OWN_PITCH));
  dg_w16(uint16_t(s + TS_ROLL), dg_u16(SORTY_OWN_ROLL));
  // The product is the original's 16-bit one: a long range wraps, and a
  // quotient that comes out at 6 frames or less gives the long life.
  const int16_t den = int16_t((dg_s16(uint16_t(wr + WCLASS_SPEED)) >> 6) + 1);
  const int16_t num = int16_t(frame_time() * range * 32);
  // Safety: a class speed of -64 .. -1 leaves no divisor; the life is then
  // the long one the formula's lower bound gives.
  int16_t life = den ? int16_t(num / den + 6) : int16_t(0);
  if (life <= 6) life = 999;
  dg_w16(uint16_t(s + TS_LIFE), uint16_t(life));
  dg_w16(uint16_t(s + TS_CLASS), uint16_t(cls));
  dg_w16(uint16_t(s + TS_STORE), uint16_t(store));
  // No target is the starting state, and the lock test below fills these in. own_weapon takes a
  // site number of -1 as no stored target.
  dg_w16(uint16_t(s + TS_TSITE), 0xFFFF);
  dg_w16(uint16_t(s + TS_TX), 0xFFFF);
  dg_w16(uint16_t(s + TS_TZ), 0xFFFF);
  if (cls == 27) dg_w16(SORTY_TV_REAIMED, 0);
  if (cls == 28 || cls == 29 || cls == 30 || cls == 38) speed = int16_t(speed >> 1);
  if (cls == 30) dg_w16(uint16_t(s + TS_DIVE), uint16_t(sim_fm_bomb_dive_angle() - 0x400));
  const int16_t ts = dg_s16(SORTY_TARGET_SITE);
  if (ts >= 0 && site_ok(ts) && dg_u16(SORTY_GROUND_LOCK)) {
    const int16_t k = dg_s16(uint16_t(wr + WCLASS_SEEKER));
    const uint16_t sr = site_rec(uint16_t(ts));
    // Kind 6 takes any locked site, kind 4 one with an emitter and kind 5 a ship. The position is
    // stored with the number because record 0 may describe something else by the time the weapon
    // arrives.
    if (k == 6 || (k == 4 && dg_u16(uint16_t(sr + SITE_EMITTER)) != 0) || (k == 5 && obj_cls_ship(uint16_t(ts)))) {
      dg_w16(uint16_t(s + TS_TSITE), uint16_t(ts));
      dg_w16(uint16_t(s + TS_TX), dg_u16(uint16_t(sr + SITE_X)));
      dg_w16(uint16_t(s + TS_TZ), dg_u16(uint16_t(sr + SITE_Z)));
    }
  }
  if (cls == 29) {
    // Class 29 leaves pointing straight down at speed 1, whatever the aircraft's pitch and speed
    // were.
    dg_w16(uint16_t(s + TS_PITCH), 0xC000);
    speed = 1;
  }
  dg_w16(uint16_t(s + TS_SPEED), uint16_t(speed));
  dg_w16(SORTY_WEAPON_VIEW_TRACK, uint16_t(slot));
  msg_set_store_name(store);
  msg_append_text(TXT_RELEASED);
  post(SORTY_MSG_BUF);
  cue(range ? 13 : 16, 2);
  if (wpn_calls.mfd_refresh) wpn_calls.mfd_refresh(int16_t(MFD_PAGE_WEAPONS));
}

void wpn_proj_update_all() {
  // Record 0 is saved before the slots run and put back after them, so lookups made by impacts and
  // weapons do not change the site the rest of the flight sees there.
  for (uint16_t b = 0; b < SORTY_SITE_REC_SIZE; b += 2)
    dg_w16(uint16_t(SORTY_SITE0_SAVE + b), dg_u16(uint16_t(SORTY_SITE_REC + b)));
  lamp(0, 0);
  lamp(1, 0);
  lamp(8, (dg_u16(SORTY_FRAME_COUNT) & 1) && dg_u16(SORTY_STEP_LOCK_WARNING) ? 17 : 3);
  // Missiles are steered at this position. A running decoy replaces the player's place with the
  // point where it was released.
  uint16_t px = dg_u16(SORTY_OWN_X), pz = dg_u16(SORTY_OWN_Z);
  if (decoy_runs()) {
    px = dg_u16(uint16_t(cm_rec(0) + CM_X));
    pz = dg_u16(uint16_t(cm_rec(0) + CM_Z));
  }
  for (uint16_t i = 0; i < 8; i++)
    if (dg_u16(uint16_t(track_rec(i) + TS_LIFE))) enemy_missile(i, px, pz);
  for (uint16_t i = 8; i < SORTY_TRACK_SLOT_MAX; i++)
    if (dg_u16(uint16_t(track_rec(i) + TS_LIFE))) own_weapon(i);
  for (uint16_t b = 0; b < SORTY_SITE_REC_SIZE; b += 2)
    dg_w16(uint16_t(SORTY_SITE_REC + b), dg_u16(uint16_t(SORTY_SITE0_SAVE + b)));
}

// Clears the target and altitude that own_weapon carries between frames, so that nothing from an
// earlier run reaches the first weapon.
void wpn_reset_statics() {
  proj_tgt = 0;
  proj_tz = 0;
}

void wpn_wire() {
  sim_step_calls.wpn_proj_update_all = wpn_proj_update_all;
  sim_step_calls.wpn_cm_tick = wpn_cm_tick;
  sim_step_calls.wpn_gun_update = wpn_gun_update;
  sim_key_calls.wpn_release = wpn_release;
  sim_key_calls.wpn_release_countermeasure = wpn_release_countermeasure;
  sim_later.obj_find_at = obj_find_at;
  sim_later.wpn_suit = wpn_suit;
  sim_later.obj_cls_ship = obj_cls_ship;
  sim_later.wpn_site_dist = wpn_site_dist;
  r3d_hooks.obj_overlay_frame = obj_overlay_frame;
  r3d_world_hooks.project_point = r3d_project_point;
  r3d_world_hooks.site_dist = [](int16_t s) { return wpn_site_dist(uint16_t(s)); };
  r3d_world_hooks.unit_dist = [](int16_t l) { return wpn_unit_dist(uint16_t(l)); };
  r3d_world_hooks.dist_bearing = obj_dist_bearing;

  // Rows whose routines other areas put into the flight's existing tables
  // are forwarded there at each call, so whatever those areas wire is used.
  wpn_calls.hud_lamp_update = [](int16_t l, int16_t v) {
    if (sim_step_calls.hud_lamp_update) sim_step_calls.hud_lamp_update(uint16_t(l), uint16_t(v));
  };
  wpn_calls.hud_lamp_recolor = [](uint16_t ctx, int16_t l, int16_t on) {
    if (sim_key_calls.hud_lamp_recolor) sim_key_calls.hud_lamp_recolor(ctx, l, on);
  };
  wpn_calls.msg_post = [](uint16_t t) {
    if (sim_step_calls.msg_post) sim_step_calls.msg_post(t);
  };
  wpn_calls.snd_cue = [](int16_t c, int16_t p) {
    if (sim_step_calls.snd_cue) sim_step_calls.snd_cue(uint16_t(c), uint16_t(p));
  };
  wpn_calls.frame_rate_halve = [] {
    if (sim_key_calls.frame_rate_halve) sim_key_calls.frame_rate_halve();
  };
  wpn_calls.mfd_refresh = [](int16_t page) {
    if (sim_key_calls.mfd_refresh) sim_key_calls.mfd_refresh(page);
  };
  wpn_calls.mfd_tv_label = [] {
    if (sim_key_calls.mfd_tv_label) sim_key_calls.mfd_tv_label();
  };
  wpn_calls.mfd_fill = [](int16_t side, int16_t colour) {
    if (sim_view_calls.mfd_fill) sim_view_calls.mfd_fill(side, uint8_t(colour));
  };
  wpn_calls.terr_find_scenery_at = [](int32_t x32, int32_t z32) -> uint16_t {
    if (!sim_step_calls.terr_find_scenery_at) return 0;
    const int16_t r = sim_step_calls.terr_find_scenery_at(x32, z32);
    // The other table answers -1 for nothing found, while obj_find_at and its callers here expect
    // 0.
    return r == -1 ? uint16_t(0) : uint16_t(r);
  };
  wpn_calls.dmg_unit_kill = sim_dmg_unit_kill;
  wpn_calls.dmg_player_blast = sim_dmg_player_blast;
  wpn_calls.dmg_wobj_destroyable = sim_dmg_wobj_destroyable;
  wpn_calls.dmg_object_destroy = sim_dmg_object_destroy;
  wpn_calls.mission_target_done = [](int16_t which) -> int16_t {
    if (sim_step_calls.mission_target_done) sim_step_calls.mission_target_done(uint16_t(which));
    // The forwarded call's result is not passed on; this row answers 0 in each case.
    return 0;
  };
  wpn_calls.gfx_set_fg = [](int16_t c) {
    if (sim_calls.gfx_set_fg) sim_calls.gfx_set_fg(uint8_t(c));
  };
  wpn_calls.hud_line_view = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    if (r3d_world_hooks.line_view) r3d_world_hooks.line_view(x0, y0, x1, y1);
  };
}

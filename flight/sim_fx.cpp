// Per-frame effects and helpers of the flight. Each keeps the original's
// 16-bit arithmetic: the renderer, the threat network and the self-test's
// dumps read the words these routines leave behind.
#include "flight/sim_fx.h"

#include <cstring>

#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_world.h"
#include "render3d/sorty_dg.h"

SimFxCalls sim_fx_calls = {};

namespace {

constexpr int16_t GLIDE_BAND = 1456;
constexpr uint16_t STORE_SINGLE_FROM = 16;
// Lamps the widget reset lights.
constexpr int16_t LAMP_WIDGETS[] = {22, 29, 0};

uint16_t pilot_u16(uint16_t field) { return comm_u16(uint16_t(COMM_PILOT + field)); }
void snd(uint16_t cmd) { sim_calls.sim_snd_cmd(cmd, 0, 0, 0); }
uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
int16_t iabs16(int16_t v) { return v < 0 ? int16_t(-v) : v; }

void lamp_on(uint16_t ctx, int16_t lamp) {
  if (sim_key_calls.hud_lamp_recolor) sim_key_calls.hud_lamp_recolor(ctx, lamp, 1);
}

// True when a scenery search found something: the searches answer the
// offset of their result block, with 0 (or -1 from a stand-in) for none.
// The scenery search answers its result block's offset, 0 for none.
bool scenery_found(uint16_t r) { return r != 0; }

// Safety: the string pool is the only room for names; a string that would
// end outside it, or a table entry past the 128 of name_table, is refused
// and the target keeps its index with the name unchanged.
bool pool_has(uint16_t at, uint16_t len) {
  return at >= SORTY_STRING_POOL && uint32_t(at) + len < uint32_t(SORTY_STRING_POOL) + SORTY_STRING_POOL_LEN;
}

// Length of the zero-ended string at at inside the pool, or -1 when it
// runs to the pool's end without one.
int32_t pool_strlen(uint16_t at) {
  if (!pool_has(at, 0)) return -1;
  for (uint16_t i = 0; pool_has(at, i); i++)
    if (dg_u8(uint16_t(at + i)) == 0) return i;
  return -1;
}

void name_copy(uint16_t c, uint16_t n) {
  constexpr uint16_t names = SORTY_NAME_TABLE_LEN / 2;
  if (n < SORTY_CLASS_KIND_LEN) dg_w8(uint16_t(SORTY_CLASS_KIND + n), dg_u8(uint16_t(SORTY_CLASS_KIND + c)));
  if (c >= names || uint32_t(n) + 1 >= names) return;
  const uint16_t src = dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * c));
  const uint16_t dst = dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * n));
  const int32_t len = pool_strlen(src);
  if (len < 0 || !pool_has(dst, uint16_t(len))) return;
  // Byte by byte from the front, as the original's copy: a destination
  // inside the source reads what it has just written.
  for (int32_t i = 0; i <= len; i++) dg_w8(uint16_t(dst + i), dg_u8(uint16_t(src + i)));
  dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * (n + 1)), uint16_t(dst + len + 1));
}

}  // namespace

void snd_engine_refresh() {
  const bool off = dg_u16(SORTY_SOUND_LEVEL) != 0 || dg_s16(SORTY_THROTTLE) == 0 || dg_u16(SORTY_EJECT_STATE) != 0;
  snd(off ? SND_ENGINE_OFF : SND_ENGINE_ON);
}

void snd_cue(int16_t cmd, int16_t prio) {
  if (prio >= dg_s16(SORTY_SOUND_LEVEL) && (dg_u16(SORTY_EJECT_STATE) == 0 || prio > 1)) snd(uint16_t(cmd));
  snd_engine_refresh();
}

void frame_params_update() {
  const int16_t t = dg_s16(SORTY_FRAME_TIME);
  if (t > 15)
    dg_w16(SORTY_FRAME_WAIT, uint16_t(fx_clamp_wrap(int16_t((int16_t(-120 / t) + 9) >> 1), 1, 4)));
  else
    dg_w16(SORTY_FRAME_WAIT, 0);
  const int16_t ft = fx_clamp_wrap(t, int16_t(4 - dg_s16(SORTY_FRAME_DIVIDER)), 15);
  dg_w16(SORTY_FRAME_TIME, uint16_t(ft));
  dg_w16(SORTY_GUN_SLOTS, uint16_t(fx_clamp_wrap(int16_t(2 * ft), 3, 16)));
  dg_w16(SORTY_ALERT_SPAN, uint16_t(250 * ft));
  dg_w16(SORTY_ALERT_RECENT, uint16_t(200 * ft));
}

void frame_rate_halve() {
  if (dg_s16(SORTY_FRAME_DIVIDER) != 2) return;
  dg_w16(SORTY_FRAME_DIVIDER, 1);
  dg_w16(SORTY_FRAME_TIME, uint16_t(2 * dg_s16(SORTY_FRAME_TIME)));
  frame_params_update();
}

void view_range_setup() {
  const uint16_t d = dg_u8(SORTY_VIEW_DETAIL);
  for (uint16_t i = 0; i < SORTY_RANGE_WORDS_COUNT; i++) {
    // The processor takes shift counts modulo 32; the 16-bit word keeps
    // what is left.
    const uint32_t sh = uint32_t(d + i) & 31;
    dg_w16(uint16_t(SORTY_RANGE_WORDS + 2 * i), uint16_t(uint32_t(32) << sh));
  }
  const uint16_t w4 = dg_u16(uint16_t(SORTY_RANGE_WORDS + 8)), w5 = dg_u16(uint16_t(SORTY_RANGE_WORDS + 10));
  dg_w16(SORTY_RANGE_SUM, uint16_t(w5 + w4));
  dg_w16(SORTY_RANGE_CLIP, uint16_t(fx_clamp_wrap(int16_t(uint16_t(2 * w5)), 4096, 9999)));
  dg_w16(SORTY_FAR_LIMIT, uint16_t(3333 * (d + 1)));
}

void hud_glideslope_update() {
  if (dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_GEAR_UP) {
    dg_w16(SORTY_GLIDE_ROW, 0);
    return;
  }
  const uint16_t s = dg_u16(SORTY_NEAREST_SITE);
  // Safety: a nearest-site word outside the site table names no runway;
  // the slope indicator stays off.
  if (!sorty_index_ok(s, SORTY_SITE_REC_MAX)) {
    dg_w16(SORTY_GLIDE_ROW, 0);
    return;
  }
  const uint16_t r = site_rec(s);
  const int16_t dz = iabs16(int16_t(dg_u16(uint16_t(r + SITE_Z)) - dg_u16(SORTY_OWN_Z)));
  int16_t h = dg_s16(SORTY_OWN_VIEW_ALT), run;
  if (dg_u16(uint16_t(r + SITE_FLAGS)) & SITE_F_HIGH_START) {
    h = int16_t(h - 128);
    run = int16_t(dz - 24);
  } else {
    run = int16_t(dz - 56);
  }
  const uint16_t a = fx_heading(int16_t(-(h >> 5)), run);
  dg_w16(SORTY_GLIDE_ROW, 2);
  if (h == 0) return;
  const uint16_t fpm = dg_u16(SORTY_FPM_Y), pitch = dg_u16(SORTY_OWN_PITCH);
  const int16_t u = int16_t(fpm - pitch + a);
  if (u > GLIDE_BAND)
    dg_w16(SORTY_GLIDE_ROW, 3);
  else if (u < 0 && int16_t(pitch - fpm - a) > GLIDE_BAND)
    dg_w16(SORTY_GLIDE_ROW, 1);
}

void fx_smoke_update() {
  const int16_t owner = dg_s16(SORTY_SMOKE_OWNER);
  if (owner == -1) return;
  for (uint16_t i = 0; i < SORTY_SMOKE_SLOT_MAX; i++) {
    const uint16_t p = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, i);
    const int16_t alt = int16_t(dg_s16(uint16_t(p + SMOKE_ALT)) + 4);
    dg_w16(uint16_t(p + SMOKE_ALT), uint16_t(alt));
    dg_w16(uint16_t(p + SMOKE_Z), uint16_t(dg_u16(uint16_t(p + SMOKE_Z)) + (alt >> 9)));
  }
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  if (fc & 7) return;
  // Safety: an owner outside the site table gives no new puff.
  if (!sorty_index_ok(owner, SORTY_SITE_REC_MAX)) return;
  const uint16_t k = (fc >> 3) & 15;
  const uint16_t site = site_rec(uint16_t(owner));
  const uint16_t slot = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, k);
  dg_w16(uint16_t(slot + SMOKE_X), dg_u16(uint16_t(site + SITE_X)));
  dg_w16(uint16_t(slot + SMOKE_Z), dg_u16(uint16_t(site + SITE_Z)));
  dg_w16(uint16_t(slot + SMOKE_ALT), 64);
  dg_w16(uint16_t(slot + SMOKE_AGE), 0);
  dg_w16(SORTY_SMOKE_NEWEST, k);
  for (uint16_t i = 0; i < SORTY_SMOKE_SLOT_MAX; i++) {
    if (i == k) continue;
    const uint16_t p = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, i);
    if (dg_u16(uint16_t(p + SMOKE_X)) != 0) dg_w16(uint16_t(p + SMOKE_AGE), uint16_t(dg_u16(uint16_t(p + SMOKE_AGE)) + 1));
  }
}

void fx_fall_update() {
  if (dg_s16(SORTY_WRECK_ALT) <= 0) return;
  int16_t vz = dg_s16(SORTY_WRECK_VZ);
  if (vz >= -15) {
    vz = int16_t(vz - 12);
    dg_w16(SORTY_WRECK_VZ, uint16_t(vz));
  }
  dg_w16(SORTY_WRECK_ALT, uint16_t(dg_s16(SORTY_WRECK_ALT) + vz));
}

void mission_cheat_rearm() {
  dg_w16(SORTY_DAMAGE_BITS, 0);
  dg_w16(SORTY_HITS, 0);
  for (uint16_t i = 0; i < SORTY_STATIONS_LEN / 4; i++) {
    const uint16_t st = uint16_t(SORTY_STATIONS + 4 * i);
    dg_w16(uint16_t(st + 2), dg_u16(st) < STORE_SINGLE_FROM ? 9 : 1);
  }
  dg_w16(SORTY_AMMO, 1000);
  dg_w16(SORTY_FUEL, 5000);
}

void cockpit_widgets_reset() {
  if (sim_fx_calls.mfd_clear) sim_fx_calls.mfd_clear(2, 0);
  for (int16_t lamp : LAMP_WIDGETS) lamp_on(dg_u16(SORTY_GFX_CTX_PTR0), lamp);
  lamp_on(dg_u16(SORTY_SAVE_CTX_PTR), 0);
  dg_w16(SORTY_WORD_409C, 0);
  dg_w16(SORTY_RMFD_PAGE, 24);
}

void mission_name_targets() {
  uint16_t n = dg_u16(SORTY_THEATRE_SHAPE_COUNT);
  const uint16_t recs[2] = {SORTY_MISSION_TARGET_PRIMARY, SORTY_MISSION_TARGET_SECONDARY};
  for (uint16_t rec : recs) {
    if (dg_u8(uint16_t(rec + 7)) == 0) continue;
    const uint16_t s = dg_u16(uint16_t(rec + MTARGET_SITE));
    // Safety: a target site outside the site table has nothing to name;
    // it still takes its scenery index, as the load gave it one.
    const bool ok = sorty_index_ok(s, SORTY_SITE_REC_MAX);
    const uint16_t r = site_rec(ok ? s : 0);
    if (ok) {
      const int32_t x32 = int32_t(dg_u16(uint16_t(r + SITE_X))) * 32;
      const int32_t z32 = int32_t(uint16_t(0x8000 - dg_u16(uint16_t(r + SITE_Z)))) * 32;
      const uint16_t obj = sim_step_calls.terr_find_scenery_at ? sim_step_calls.terr_find_scenery_at(x32, z32) : 0;
      dg_w16(SORTY_SCENERY_PTR, uint16_t(obj));
      if (scenery_found(obj)) {
        name_copy(dg_u8(obj) & 0x7F, n);
        if (sim_step_calls.terr_set_scenery_state) sim_step_calls.terr_set_scenery_state(obj, n);
      }
      dg_w16(uint16_t(r + SITE_SCENERY), uint16_t(0x100 + n));
    }
    n = uint16_t(n + 1);
  }
  dg_w16(SORTY_NAME_ANY_CLASS, 0);
}

void sim_radar_signature() {
  const int8_t roll_hi = int8_t(dg_u8(uint16_t(SORTY_OWN_ROLL + 1)));
  const int16_t r = roll_hi < 0 ? int16_t(-roll_hi) : roll_hi;
  const int16_t bank = int16_t((r < 0x40 ? r : 0x80 - r) >> 1);
  const int16_t lvl = int16_t(dg_s16(SORTY_ENEMY_LVL) + 1);
  const bool bay_option = pilot_u16(PILOT_BAY_OPTION_AT) != 0;
  const uint16_t g = bay_option ? fx_heading(int16_t(lvl << 7), 0x800)
                                : fx_heading(int16_t(uint16_t(dg_u16(SORTY_OWN_VIEW_ALT) / 3u) * uint16_t(lvl)), 0x800);
  const int16_t big_g = int8_t(uint8_t(g >> 8));
  int16_t sig = int16_t((dg_u16(SORTY_OWN_SPEED) >> 10) + bank + big_g);
  const uint16_t f = dg_u16(SORTY_OWN_FLAGS);
  if (bay_option && f == 0) {
    sig = int16_t(sig + 20);
  } else {
    if (f & SORTY_FLAG_BAY_OPEN) sig = int16_t(sig + 24);
    if (f & SORTY_FLAG_JAMMER1) sig = int16_t(sig + 16);
  }
  dg_w16(SORTY_RADAR_SIGNATURE, uint16_t(sig));
}

void sim_key_and_signature() {
  input_command_key(dg_u16(SORTY_CMD_KEY));
  sim_radar_signature();
}

void sim_fx_wire() {
  sim_calls.frame_params_update = frame_params_update;
  sim_step_calls.mission_name_targets = mission_name_targets;
  sim_step_calls.view_range_setup = view_range_setup;
  sim_step_calls.fx_smoke_update = fx_smoke_update;
  sim_step_calls.fx_fall_update = fx_fall_update;
  sim_step_calls.hud_glideslope_update = hud_glideslope_update;
  sim_step_calls.snd_cue = [](uint16_t cue, uint16_t prio) { snd_cue(int16_t(cue), int16_t(prio)); };
  sim_step_calls.sim_key_and_signature = sim_key_and_signature;
  sim_key_calls.mission_cheat_rearm = mission_cheat_rearm;
  sim_key_calls.view_range_setup = view_range_setup;
  sim_key_calls.frame_rate_halve = frame_rate_halve;
  sim_key_calls.snd_engine_refresh = snd_engine_refresh;
  sim_key_calls.snd_cue = snd_cue;
  sim_key_calls.cockpit_widgets_reset = cockpit_widgets_reset;
  sim_later.fx_smoke_draw = fx_smoke_draw;
  sim_later.fx_fire_puffs = fx_fire_puffs;
}

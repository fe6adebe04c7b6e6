// The own aircraft's flight model and flight keys, run once per frame
// between the flip and the world step, with the original's 16-bit
// arithmetic: every intermediate is cut to 16 bits unless the original
// took a 32-bit product or quotient there.
#include "flight/sim_fm.h"

#include <cstdio>
#include <cstring>

#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sim_input.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

// Flies the own aircraft for one frame. One key and the stick become throttle, roll and pitch
// commands; autopilot, turbulence, ground avoidance and ejection then change those commands in
// turn, and engine, load factor, lift and speed are worked out from them. After that the attitude
// matrix is turned, the position moved and a landing judged. The helpers pass nearly everything
// through words of the data segment, so their order in sim_input_flight matters. Matrix and angles
// hold the same attitude, and SORTY_OWN_REBUILD asks for the matrix to be made anew from the
// angles.
FmCalls fm_calls = {};

namespace {

constexpr uint16_t MT_TAKEOFF_SITE = 4;
constexpr uint16_t LAMP_BRAKES = 35, LAMP_LINK_AUTOPILOT = 4;
constexpr uint16_t SND_CMD_SPEED = 23;
constexpr uint16_t SPEED_UNITS = 27;  // own_speed per display unit

int16_t iabs(int16_t v) { return v < 0 ? int16_t(-v) : v; }  // abs(8000h) stays 8000h
// Keeps the low 16 bits and reads them as signed: 40000 becomes -25536.
int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

int16_t F() { return fm_frame_div(); }

void cue(uint16_t c, uint16_t prio) {
  if (sim_step_calls.snd_cue) sim_step_calls.snd_cue(c, prio);
}
void throttle_readout() {
  if (sim_view_calls.hud_draw_throttle) sim_view_calls.hud_draw_throttle();
}

// PilotRecord word through the far pointer the start-up set.
uint16_t pilot_word(uint16_t field) {
  // The far pointer is stored with its offset first and its segment in the following word.
  return mem_u16(dg_u16(SORTY_PILOT_FP + 2), uint16_t(dg_u16(SORTY_PILOT_FP) + field));
}
int16_t flight_option() { return int16_t(pilot_word(PILOT_FLIGHT_OPTION_AT)); }

uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
// Safety: a site index from the segment outside the table names no site.
bool site_has(uint16_t i, uint16_t flag) {
  return sorty_index_ok(i, SORTY_SITE_REC_MAX) && (dg_u16(uint16_t(site_rec(i) + SITE_FLAGS)) & flag);
}

int16_t pitch() { return dg_s16(SORTY_OWN_PITCH); }
int16_t roll() { return dg_s16(SORTY_OWN_ROLL); }
bool airborne() { return dg_u16(SORTY_OWN_GROUND) < dg_u16(SORTY_OWN_VIEW_ALT); }
// Ground height need not be 0. The test for equality works because climb_and_move sets the
// altitude exactly to the ground height when it would fall below it.
bool on_ground() { return dg_u16(SORTY_OWN_VIEW_ALT) == dg_u16(SORTY_OWN_GROUND); }
bool own_flag(uint8_t f) { return (dg_u8(SORTY_OWN_FLAGS_LO) & f) != 0; }

void first_frame() {
  dg_w16(SORTY_OWN_PITCH, 0);
  dg_w16(SORTY_OWN_ROLL, 0);
  dg_w16(SORTY_THROTTLE, 0);
  dg_w16(SORTY_ENGINE_LEVEL, 0);
  dg_w16(SORTY_OWN_VIEW_ALT, 0);
  dg_w16(SORTY_OWN_ALT, 0);
  dg_w16(SORTY_OWN_SPEED, 0);
  // Safety: a theatre past the table reads the first theatre's direction.
  uint16_t th = pilot_word(PILOT_THEATRE_AT);
  if (th >= SORTY_THEATRE_COUNT) th = 0;
  // A table direction of 0 or less starts the aircraft facing 8000h, half a turn round; a
  // high-start site adds 0400h, about 5.6 degrees.
  uint16_t h = dg_s16(uint16_t(SORTY_RUNWAY_DIR_TAB + 2 * th)) <= 0 ? 0x8000 : 0;
  if (site_has(dg_u16(uint16_t(SORTY_MISSION_TARGETS + MT_TAKEOFF_SITE)), SITE_F_HIGH_START))
    h = uint16_t(h + 0x0400);
  dg_w16(SORTY_OWN_HEADING, h);
  // The matrix is made from the angle words, so they must all be set before this.
  fm_mat_from_euler();
  throttle_readout();
  // Ends the first-frame state; otherwise the next frame would reset the aircraft again.
  dg_w16(SORTY_FLIGHT_PHASE, 1);
}

// Takes the first waiting key and throws the rest away, so a held key gives one command per frame
// and leaves no backlog.
void read_key() {
  dg_w16(SORTY_CMD_KEY, 0);
  if (!dos_kbhit()) return;
  dg_w16(SORTY_CMD_KEY, uint16_t(bios_keyboard(0)));
  while (dos_kbhit()) bios_keyboard(0);
}

void set_throttle(int16_t v) {
  dg_w16(SORTY_THROTTLE, uint16_t(v));
  throttle_readout();
}

void flight_keys() {
  const uint16_t key = dg_u16(SORTY_CMD_KEY);
  const int16_t thr = dg_s16(SORTY_THROTTLE);
  bool recentred = false;
  switch (key) {
    case FM_KEY_ESC:
      if (dg_u16(SORTY_EJECT_STATE)) dg_w16(SORTY_EJECT_ALT, 0);
      break;
    case FM_KEY_BRAKES: {
      const uint8_t f = uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) ^ SORTY_FLAG_BRAKES);
      dg_w8(SORTY_OWN_FLAGS_LO, f);
      const bool on = (f & SORTY_FLAG_BRAKES) != 0;
      if (sim_step_calls.hud_lamp_recolor) sim_step_calls.hud_lamp_recolor(LAMP_BRAKES, on ? 1 : 0);
      // Releasing the brakes at exactly full throttle on raised ground gives a launch: 1350 is 50
      // display units at 27 each.
      if (!on && dg_u16(SORTY_OWN_GROUND) && thr == 100) {
        dg_w16(SORTY_OWN_SPEED, 1350);
        cue(17, 2);
      }
      break;
    }
    case FM_KEY_THROTTLE_DOWN:
      set_throttle(fx_clamp_wrap(int16_t(thr - 10), 0, 100));
      break;
    case FM_KEY_THROTTLE_IDLE:
      dg_w16(SORTY_THROTTLE, 0);
      cue(12, 0);
      throttle_readout();
      break;
    case FM_KEY_THROTTLE_FULL:
      set_throttle(100);
      break;
    case FM_KEY_THROTTLE_UP:
      // Steps are 5 up to a throttle of 9 and 10 above it, so repeated presses from 0 give 5, 15,
      // 25; the top is 100.
      set_throttle(fx_clamp_wrap(int16_t(thr + (thr > 9 ? 10 : 5)), 0, 100));
      break;
    case KEY_ALT_Q:
      sim_quit_requester();
      break;
    case KEY_ALT_P:
      sim_pause_wait();
      break;
    case FM_KEY_RECENTRE:
      if (dg_u16(SORTY_RECENTRE_LOCK) == 0) {
        joy_recenter();
        dg_w16(SORTY_RECENTRE_LOCK, FM_RECENTRE_FRAMES);
        recentred = true;
      }
      break;
    case FM_KEY_HUD_STYLE:
      dg_w8(SORTY_HUD_LAYOUT, dg_u8(SORTY_HUD_LAYOUT) ? 0 : 1);
      if (fm_calls.hud_layout_init_far) fm_calls.hud_layout_init_far();
      break;
    case KEY_ALT_B:
      sim_boss_screen();
      throttle_readout();
      break;
    default:
      break;
  }
  const uint16_t lock = dg_u16(SORTY_RECENTRE_LOCK);
  // The frame that recentred does not count down, so the lock starts with its full number of
  // frames.
  if (lock && !recentred) dg_w16(SORTY_RECENTRE_LOCK, uint16_t(lock - 1));
}

// The keypad stick scaled by the sensitivity, as a stick byte.
uint8_t kpad_axis(uint8_t v) {
  // The deflection from 128 is scaled by (sensitivity + 1) / 3. For a byte of 200, sensitivity 2
  // leaves 200, while 0 gives 128 + 24 = 152.
  const int16_t prod = s16(int32_t(dg_u16(SORTY_KBD_SENS) + 1) * (int32_t(v) - 128));
  return uint8_t(128 + prod / 3);
}

void stick() {
  if (comm_u16(COMM_INPUT_DEVICES) & 1) {
    joy_poll();
  } else {
    dg_w8(SORTY_JOY_XY, kpad_axis(dg_u8(SORTY_KPAD_X)));
    dg_w8(SORTY_JOY_XY + 1, kpad_axis(dg_u8(SORTY_KPAD_Y)));
  }
  const uint8_t x = dg_u8(SORTY_JOY_XY), y = dg_u8(SORTY_JOY_XY + 1);
  // The top four bits give -8 to 7. Adding 1 to negative values makes the range -7 to 7 and leaves
  // a dead zone from 70h to 8Fh.
  int16_t p = int16_t((y >> 4) - 8), r = int16_t((x >> 4) - 8);
  if (r < 0) r++;
  if (p < 0) p++;
  // The response grows faster than the deflection: r = 1 gives -6, r = 7 gives -126.
  dg_w16(SORTY_ROLL_CMD, uint16_t(-2 * r * (iabs(r) + 2)));
  int16_t pc = int16_t(6 * p);
  // Pushing has half the effect of pulling: full pull is 42, full push -21. On the ground a push
  // does nothing unless the nose is up.
  if (pc < 0) {
    pc = int16_t(pc >> 1);
    if (on_ground() && pitch() <= 0) pc = 0;
  }
  dg_w16(SORTY_PITCH_CMD, uint16_t(pc));
}

// SORTY_ALT_HOLD is both the switch and the altitude to hold, with 0 meaning off. A stick command
// of either axis switches it off, so this must run before turbulence adds its own commands.
void autopilot() {
  const bool deflected = dg_s16(SORTY_PITCH_CMD) || dg_s16(SORTY_ROLL_CMD);
  if (deflected) dg_w16(SORTY_ALT_HOLD, 0);
  const uint16_t hold = dg_u16(SORTY_ALT_HOLD);
  if (sim_step_calls.hud_lamp_update) sim_step_calls.hud_lamp_update(LAMP_LINK_AUTOPILOT, hold ? 15 : 0);
  if (!hold) return;
  // The signed 16-bit difference turns the shorter way: hold 0100h and heading FF00h give +0200h.
  const int16_t dh = fx_clamp(int16_t(dg_u16(SORTY_HDG_HOLD) - dg_u16(SORTY_OWN_HEADING)), -5120, 5120);
  // The bank aimed for is twice the heading error, at most 10240 or about 56 degrees, and the
  // command is proportional to the bank still missing.
  const int16_t rc = fx_clamp_wrap(int16_t(int16_t(2 * dh - roll()) >> 6), -24, 24);
  dg_w16(SORTY_ROLL_CMD, uint16_t(-rc));
  const int16_t climb = int16_t((hold - dg_u16(SORTY_OWN_VIEW_ALT)) * 16 - dg_u16(SORTY_FPM_Y));
  // The pitch aimed for stays between about 28 degrees down and 17 degrees up, however far away
  // the held altitude is.
  const int16_t want = fx_clamp(climb, -5120, 3072);
  dg_w16(SORTY_PITCH_CMD, uint16_t(fx_clamp_wrap(int16_t(int16_t(want - pitch()) >> 7), -8, 8)));
}

void turbulence(int16_t c) {
  int16_t d = 0;
  const int16_t spd = dg_s16(SORTY_OWN_SPD);
  // Low flight shakes more with speed: at view altitude 100 and speed 400, 400 * 400 >> 13 adds
  // 19. Above 500 the term is negative and cancels other causes. The speed is the display value of
  // the previous frame.
  if (c) d = s16((int32_t(int16_t(500 - dg_u16(SORTY_OWN_VIEW_ALT))) * spd) >> 13);
  if (!own_flag(SORTY_FLAG_GEAR_UP)) d = int16_t(d + fx_clamp_wrap(int16_t(int16_t(spd - 200) >> 4), 0, 32));
  if (own_flag(SORTY_FLAG_FLAPS)) d = int16_t(d >> 1);
  if (dg_u16(SORTY_DAMAGE_BITS) & 0x04) d = int16_t(d + fx_clamp_wrap(int16_t(dg_u16(SORTY_HITS) * 4), 0, 32));
  if (d <= 0 || !airborne()) return;
  const int16_t r1 = rand_fn();
  // Taking away half of d centres the shake: for random values from 0 to 7FFFh, d = 20 gives -10
  // to 9. Pitch gets half as much.
  dg_w16(SORTY_ROLL_CMD, uint16_t(dg_s16(SORTY_ROLL_CMD) + s16((int32_t(d) * r1) >> 15) - (d >> 1)));
  const int16_t r2 = rand_fn();
  const int16_t jolt = int16_t(int16_t(s16((int32_t(d) * r2) >> 15) - (d >> 1)) >> 1);
  dg_w16(SORTY_PITCH_CMD, uint16_t(dg_s16(SORTY_PITCH_CMD) + jolt));
}

// Pulls the nose up near the ground for flight options 0 and 1. It stays out of the way with the
// gear down, during a pull, at or below stall speed, in a steep bank or while the gun fires.
void ground_pull_up(int16_t c) {
  if (!own_flag(SORTY_FLAG_GEAR_UP) || dg_s16(SORTY_PITCH_CMD) > 0) return;
  if (dg_u16(SORTY_STALL_INT) >= dg_u16(SORTY_OWN_SPEED) || c > 1) return;
  // Unsigned: a roll of exactly 8000h keeps its negative abs and fails.
  if (uint16_t(iabs(roll())) > 0x2FFF || dg_u16(SORTY_GUN_FIRING)) return;
  const int16_t a = int16_t(int16_t(dg_s16(SORTY_FPM_Y) - pitch()) >> 3);
  // The pull grows as the aircraft sinks below 200: with path and pitch terms equal, an altitude
  // of 100 gives 100 >> 3 = 12, and 200 gives none.
  const int16_t v = int16_t(int16_t(a - dg_u16(SORTY_OWN_VIEW_ALT) + 200) >> 3);
  if (v > 0) dg_w16(SORTY_PITCH_CMD, uint16_t(fx_clamp_wrap(v, 0, 32)));
}

void explosion(int16_t x, int16_t z, int16_t alt, int16_t timer) {
  if (fm_calls.fx_explosion_start) fm_calls.fx_explosion_start(x, z, alt, timer);
}

void ejection() {
  const uint16_t n = dg_u16(SORTY_EJECT_STATE);
  if (!n) return;
  // Runs after stick, autopilot and turbulence, so these values replace whatever they commanded.
  dg_w16(SORTY_ROLL_CMD, 64);
  dg_w16(SORTY_PITCH_CMD, uint16_t(iabs(roll()) >= 0x4001 ? 16 : -8));
  dg_w16(SORTY_EJECT_STATE, uint16_t(n + 1));
  const int16_t f = F();
  // The seat rises while the counter is below 31 and then falls. With f = 8 the step is held
  // between -12 and 16: count 1 gives 16, count 40 gives -9.
  const int16_t rise = fx_clamp_wrap(int16_t(31 - n), int16_t(-96 / f), int16_t(128 / f));
  const int16_t alt = int16_t(dg_s16(SORTY_EJECT_ALT) + rise);
  dg_w16(SORTY_EJECT_ALT, uint16_t(alt));
  if (alt < 0) {
    dg_w16(SORTY_EJECT_ALT, 0);
    // Once the seat is down, the mission ends at the next clock value divisible by 8.
    if ((dg_u16(SORTY_MISSION_CLOCK) & 7) == 0) mission_end(0);
  }
  const int16_t ox = dg_s16(SORTY_OWN_X), oz = dg_s16(SORTY_OWN_Z);
  // The empty aircraft has reached the ground. Site 0 is moved to the spot and made owner of the
  // smoke, and since the owner is then no longer -1, the explosion is not started again.
  if (dg_u16(SORTY_OWN_VIEW_ALT) == 0 && dg_s16(SORTY_SMOKE_OWNER) == -1) {
    dg_w16(SORTY_OWN_SPEED, 0);
    dg_w16(SORTY_THROTTLE, 0);
    dg_w16(SORTY_SMOKE_OWNER, 0);
    dg_w16(uint16_t(site_rec(0) + SITE_X), uint16_t(ox));
    dg_w16(uint16_t(site_rec(0) + SITE_Z), uint16_t(oz));
    explosion(ox, oz, 0, -16);
    cue(5, 2);
  }
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  // The counter stays within 16 to 19 for four frames, and of four successive frame counts one
  // leaves remainder 1.
  if ((dg_u16(SORTY_EJECT_STATE) & 0xFFFC) == 16 && (fc & 3) == 1) {
    dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
    const uint16_t s = fc & 15;
    dg_w16(SORTY_SMOKE_NEWEST, s);
    const uint16_t slot = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, s);
    const uint16_t va = dg_u16(SORTY_OWN_VIEW_ALT);
    dg_w16(slot, uint16_t(ox));
    dg_w16(uint16_t(slot + 2), uint16_t(oz));
    dg_w16(uint16_t(slot + 4), va);
    explosion(ox, oz, int16_t(va), -16);
    cue(4, 2);
    dg_w16(SORTY_OWN_PITCH, 0xC000);
    dg_w8(SORTY_OWN_REBUILD, 1);
  }
}

void engine(int16_t f) {
  int16_t thr = dg_s16(SORTY_THROTTLE);
  const int16_t hits = dg_s16(SORTY_HITS);
  if (dg_u16(SORTY_DAMAGE_BITS) & 0x02) {
    // Engine damage lowers the throttle limit by 4 per hit: five hits allow 80, and 25 or more
    // allow 0.
    const int16_t limit = int16_t(100 - 4 * hits);
    if (thr > limit) {
      thr = limit < 0 ? 0 : limit;
      set_throttle(thr);
    }
  }
  const int16_t lvl = dg_s16(SORTY_ENGINE_LEVEL);
  // The engine gains a quarter of the gap divided by f. The extra 1 keeps small gaps from rounding
  // to no change: level 60, throttle 100 and f = 8 give 62. A lower throttle takes effect at once.
  int16_t e = int16_t(lvl + int16_t(int16_t(thr - lvl) / 4) / f);
  if (e < thr) e++;
  dg_w16(SORTY_ENGINE_LEVEL, uint16_t(e < thr ? e : thr));

  const uint16_t fw = dg_u16(SORTY_FRAME_TIME);
  // The mask also excludes 8000h, which doubled would wrap to 0 and make the remainder below
  // divide by zero.
  if ((fw & 0x7FFF) && thr) {
    const uint16_t period = uint16_t(2 * fw);
    if (dg_u16(SORTY_FRAME_COUNT) % period == 0) {
      const int16_t leak = (dg_u16(SORTY_DAMAGE_BITS) & 0x20) ? hits : 0;
      // Full throttle burns 10 + 2 = 12 units each time; the leak from damage bit 20h adds the
      // number of hits.
      const int16_t burn = int16_t(int16_t(thr * thr) / 1000 + leak + 2);
      dg_w16(SORTY_FUEL, uint16_t(dg_s16(SORTY_FUEL) - burn));
    }
  }
  // Comes after the engine level is computed, so an empty tank overrides the throttle.
  if (dg_s16(SORTY_FUEL) < 1) {
    dg_w16(SORTY_ENGINE_LEVEL, 0);
    dg_w16(SORTY_FUEL, 0);
  }
}

void load_factor() {
  // The load is counted in sixteenths of a G and starts from a table over the bank angle. The mask
  // keeps the index within 0 to 127, since a roll of 8000h has a negative abs.
  const uint8_t base = dg_u8(uint16_t(SORTY_BANK_G_TAB + ((iabs(roll()) >> 8) & 0x7F)));
  int16_t g = base;
  if (airborne()) g = int16_t(g + dg_s16(SORTY_PITCH_CMD));
  // The load stops at 8 G, and the pitch command is cut to what remains: base 100 with command 42
  // leaves a command of 28.
  if (g > 128) {
    g = 128;
    dg_w16(SORTY_PITCH_CMD, uint16_t(fx_clamp_wrap(int16_t(128 - base), 0, dg_s16(SORTY_PITCH_CMD))));
  }
  dg_w16(SORTY_G_LOAD, uint16_t(g));
  char whole[8], tenth[8], text[24];
  snprintf(whole, sizeof whole, "%d", g / 16);
  // The digit after the point counts eighths, from 0 to 7: a load of 24 is shown as 1.4G.
  snprintf(tenth, sizeof tenth, "%d", (iabs(g) >> 1) & 7);
  snprintf(text, sizeof text, "%s.%sG", whole, tenth);
  // Safety: a load factor far below zero would not fit the HUD's text.
  text[SORTY_G_TEXT_LEN - 1] = 0;
  mem_write(cur_dgroup, SORTY_G_TEXT, text, strnlen(text, SORTY_G_TEXT_LEN - 1) + 1);
  mem_write(cur_dgroup, SORTY_MSG_BUF, tenth, strnlen(tenth, sizeof tenth - 1) + 1);
}

// Lift and the target speed N (display units) of this frame.
int16_t lift() {
  const uint16_t alt = dg_u16(SORTY_OWN_ALT);
  // The basic stall speed is 120 at altitude 0 and rises with height: 16384 gives 1280 * 120 >> 10
  // = 150.
  int16_t stall = s16(((int32_t(alt >> 6) + 1024) * 120) >> 10);
  const int16_t g = dg_s16(SORTY_G_LOAD);
  // Climbing uses up engine power and diving adds to it, by the sine of the pitch times 120.
  const int16_t push = int16_t(dg_s16(SORTY_ENGINE_LEVEL) - fx_sin_mul(uint16_t(pitch()), 120));
  const int16_t l = s16(int32_t(push) * 720 / 100);
  const int16_t a = s16((int32_t(l) * (int32_t(dg_u16(SORTY_OWN_VIEW_ALT) >> 7) + 0x400)) >> 10);
  // A lighter tank gives more speed: fuel 5120 gives 90 / 90, an empty tank 100 / 90, so 720
  // becomes 800.
  const uint16_t tank = uint16_t(100 - (dg_s16(SORTY_FUEL) >> 9));
  const int16_t b = s16(int32_t(a) * int32_t(tank) / 90);
  // Load costs speed: 1 G leaves 7/8, so 800 becomes 700, and 8 G leaves nothing.
  int16_t n = s16((int32_t(b) * int16_t(128 - g)) >> 7);
  // Stall speed grows with the root of the load: at 1 G the factor is 8 / 8, at 4 G it is 16 / 8.
  stall = iabs(s16((int32_t(fx_isqrt(int16_t(g * 4))) * stall) >> 3));
  if (own_flag(SORTY_FLAG_FLAPS)) {
    stall = int16_t(stall - (stall >> 2));
    n = int16_t(n - (n >> 4));
  }
  if (!own_flag(SORTY_FLAG_GEAR_UP)) n = int16_t(n - (n >> 3));
  dg_w16(SORTY_STALL_SPEED, uint16_t(stall));
  dg_w16(SORTY_STALL_INT, uint16_t(stall * SPEED_UNITS));
  // The upper limit keeps the product with 27 in speed() inside 16 signed bits: 899 * 27 = 24273.
  return fx_clamp_wrap(n, 0, 899);
}

void speed(int16_t n, int16_t f, int16_t c) {
  const int16_t target = int16_t(n * SPEED_UNITS);
  int16_t spd = dg_s16(SORTY_OWN_SPEED);
  // Speed closes a sixteenth of the gap divided by f: from 10800 towards 18900 with f = 8 it gains
  // 506 / 8 = 63.
  spd = int16_t(spd + int16_t(int16_t(target - spd) / 16) / f);
  dg_w16(SORTY_OWN_SPEED, uint16_t(spd));
  const int16_t stall_int = dg_s16(SORTY_STALL_INT);
  const int16_t a = fx_clamp_wrap(int16_t(int16_t(target - spd) >> 2), 0, stall_int);
  // The angle of attack grows as speed falls: about 3072 at stall speed with no speed in reserve,
  // half that at twice the speed. Values outside 0 to 2000h become 2000h.
  const int32_t q = int32_t(int16_t(stall_int - a)) * 3072 / (int32_t(iabs(spd)) + 1);
  const uint16_t alpha = (q < 0 || q > 0x2000) ? 0x2000 : uint16_t(q);
  dg_w16(SORTY_ALPHA, alpha);
  dg_w16(SORTY_FPM_Y, uint16_t(fx_cos_mul(uint16_t(roll()), int16_t(alpha - 512))));

  uint16_t us = dg_u16(SORTY_OWN_SPEED);
  if (own_flag(SORTY_FLAG_BRAKES)) {
    if (on_ground()) {
      // Wheel brakes are weaker with a higher flight option: option 0 and f = 8 take off 108 per
      // frame, option 2 takes 54.
      us = uint16_t(us - uint16_t(uint16_t((4 - c) * 216) / uint16_t(f)));
      // On raised ground the aircraft stops dead once it is below 16 display units.
      if (dg_u16(SORTY_OWN_GROUND) && us <= 431) us = 0;
    } else {
      us = uint16_t(us - (us / 16) / uint16_t(f));
    }
  }
  // An internal speed above 45000 is an underflow of the brakes.
  if (us > 45000) us = 0;
  dg_w16(SORTY_OWN_SPEED, us);
}

// Writes the two cosines and two sines of a turn about one axis; the other five elements are left
// as they stand in the segment.
void step_matrix(uint16_t m, uint16_t angle, int ic, int ic2, int is, int ins) {
  const int16_t c = fx_cos16(angle), s = fx_sin16(angle);
  dg_w16(uint16_t(m + 2 * ic), uint16_t(c));
  dg_w16(uint16_t(m + 2 * ic2), uint16_t(c));
  dg_w16(uint16_t(m + 2 * is), uint16_t(s));
  dg_w16(uint16_t(m + 2 * ins), uint16_t(-s));
}

void rotations(int16_t w, int16_t f) {
  // Commands are turned into angle steps of 128 per unit, divided by f: 126 with f = 8 gives 2016,
  // about 11 degrees. Products are cut to 16 bits, so a command above 255 would change sign.
  const int16_t ra = int16_t(int16_t(dg_s16(SORTY_ROLL_CMD) * 128) / f);
  if (ra) {
    step_matrix(SORTY_STEP_ROT_ROLL, uint16_t(ra), 0, 4, 1, 3);
    fm_rotate_apply(SORTY_OWN_MATRIX, SORTY_STEP_ROT_ROLL);
  }
  const int16_t pa = int16_t(int16_t(dg_s16(SORTY_PITCH_CMD) * 128) / f);
  if (pa) {
    step_matrix(SORTY_STEP_ROT_PITCH, uint16_t(pa), 4, 8, 7, 5);
    fm_rotate_apply(SORTY_OWN_MATRIX, SORTY_STEP_ROT_PITCH);
  }
  const int16_t ya = int16_t(w / f);
  if (ya) {
    step_matrix(SORTY_STEP_ROT_YAW, uint16_t(ya), 0, 8, 2, 6);
    // The yaw step is the left factor, while roll and pitch are right factors: yaw turns about the
    // world's vertical, the other two about the aircraft's own axes.
    fm_rotate_apply(SORTY_STEP_ROT_YAW, SORTY_OWN_MATRIX);
  }
  // Brings the angle words up to date with the turned matrix; the stall and ground rules that
  // follow read and change the angles.
  fm_mat_to_euler();
}

void stall_and_ground(bool was_on_ground, int16_t c) {
  const uint16_t spd = dg_u16(SORTY_OWN_SPEED), stall_int = dg_u16(SORTY_STALL_INT);
  const bool deck = dg_u16(SORTY_DECK_HOOK) != 0;
  if (spd < stall_int && airborne()) {
    dg_w8(SORTY_OWN_REBUILD, 1);
    // The nose drops by half the missing speed with option 2 or more than eight hits, otherwise by
    // a quarter: 1000 short gives 500 or 250.
    const int s = (c == 2 || dg_s16(SORTY_HITS) > 8) ? 1 : 2;
    const int16_t p = int16_t(pitch() - int16_t(uint16_t(stall_int - spd) >> s));
    dg_w16(SORTY_OWN_PITCH, uint16_t(p));
    if (p < 0 || dg_u16(SORTY_OWN_VIEW_ALT) < 200) cue(14, 1);
  }
  if (was_on_ground) {
    if (roll() != 0) {
      dg_w16(SORTY_OWN_ROLL, 0);
      dg_w8(SORTY_OWN_REBUILD, 1);
    }
    const int16_t p = pitch();
    // On the ground the nose may be raised once stall speed is reached; below that, or when it
    // points down, it is set level. A hooked aircraft keeps its pitch.
    if (!deck && (p < 0 || (p > 0 && dg_s16(SORTY_OWN_SPD) < dg_s16(SORTY_STALL_SPEED)))) {
      dg_w16(SORTY_OWN_PITCH, 0);
      dg_w8(SORTY_OWN_REBUILD, 1);
    }
  }
  // The hook lasts for one frame and must be set again to keep holding the aircraft.
  dg_w16(SORTY_DECK_HOOK, 0);
  uint8_t steep = 1;
  if (dg_u16(SORTY_MASTER_STATE) != 0) steep = int16_t(iabs(pitch()) - iabs(roll()) / 2) > 4096;
  dg_w8(SORTY_PITCH_STEEP, steep);
  // Done last, so that one rebuild takes in all the angle changes made above.
  if (dg_u8(SORTY_OWN_REBUILD)) fm_mat_from_euler();
}

void climb_and_move(int16_t h, int16_t f) {
  // The path's slope is the pitch less SORTY_FPM_Y, so a slow aircraft with a high angle of attack
  // can sink with its nose up.
  const int16_t vs = fx_mul15(int16_t(dg_u16(SORTY_OWN_SPEED) >> 4),
                              fx_sin16(uint16_t(pitch() - dg_s16(SORTY_FPM_Y))));
  dg_w16(SORTY_OWN_VS, uint16_t(vs));
  uint16_t alt = uint16_t(dg_u16(SORTY_OWN_ALT) + vs / f);
  const uint16_t hd = dg_u16(SORTY_OWN_HEADING);
  dg_w32(SORTY_OWN_X32, uint32_t(dg_s32(SORTY_OWN_X32) + int16_t(fx_mul15(h, fx_sin16(hd)) / 16) / f));
  dg_w32(SORTY_OWN_Z32, uint32_t(dg_s32(SORTY_OWN_Z32) + int16_t(fx_mul15(h, fx_cos16(hd)) / 16) / f));
  const uint16_t ground = dg_u16(SORTY_OWN_GROUND);
  // The altitude is unsigned, so sinking below 0 wraps to a large value; above 62000 is taken as
  // that and becomes ground height.
  if (alt > 62000 || alt < ground) alt = ground;
  uint16_t view;
  if (alt > 60000) {
    alt = 60000;
    view = 23192;
  } else if (alt <= 0x1FFF) {
    view = alt;
  } else if (alt <= 0x3FFF) {
    view = uint16_t(alt / 2 + 0x1000);
  } else {
    view = uint16_t(alt / 4 + 0x2000);
  }
  dg_w16(SORTY_OWN_ALT, alt);
  dg_w16(SORTY_OWN_VIEW_ALT, view);
}

void ground_contact(uint16_t alt_start, int16_t c) {
  if (!on_ground()) return;
  // A touchdown is a frame that ends on the ground, lower than it began and within the base area.
  // Rolling along does not meet this, so it is not judged again.
  if (dg_u16(SORTY_OWN_VIEW_ALT) < alt_start && dg_u16(SORTY_ON_BASE_BOX)) {
    if (!dg_u16(SORTY_EJECT_STATE)) cue(10, 2);
    const uint16_t limit = site_has(dg_u16(SORTY_NEAREST_SITE), SITE_F_HIGH_START) ? 256 : 128;
    // Sink rate weighs more with a higher option: -50 with option 2 counts as 100, which passes
    // the limit of 128. Option 0 gives 0 and cannot crash here.
    const uint16_t sink = uint16_t(-(c * dg_s16(SORTY_OWN_VS)));
    bool crash = limit < sink;
    if (c) {
      // The allowed roll is 1800h, about 34 degrees, for option 1 and 0C00h, about 17 degrees, for
      // option 2. The test on c also keeps the division from meeting 0.
      const uint16_t tilt = uint16_t(uint16_t(24 / c) << 8);
      crash = crash || own_flag(SORTY_FLAG_GEAR_UP) || uint16_t(iabs(roll())) > tilt;
    }
    if (crash) {
      cue(4, 2);
      frame_delay(60);
      mission_end(FM_END_CRASH);
    }
  }
  // Cleared after the landing test, which needs the sink rate at contact.
  dg_w16(SORTY_OWN_VS, 0);
}

uint16_t pose(uint16_t i) { return sorty_rec(SORTY_POSE_REC, SORTY_POSE_REC_SIZE, uint16_t(i & 15)); }

void pose_and_lead() {
  const uint16_t fc = dg_u16(SORTY_FRAME_COUNT);
  // The last 16 poses form a ring. It is filled in every master state, so the history is ready
  // when the lead is needed.
  const uint16_t p = pose(fc);
  dg_w32(p, dg_u32(SORTY_OWN_X32));
  dg_w32(uint16_t(p + 4), dg_u32(SORTY_OWN_Z32));
  dg_w16(uint16_t(p + 8), dg_u16(SORTY_OWN_VIEW_ALT));
  dg_w16(uint16_t(p + 10), dg_u16(SORTY_OWN_HEADING));
  dg_w16(uint16_t(p + 12), dg_u16(SORTY_OWN_PITCH));
  dg_w16(uint16_t(p + 14), dg_u16(SORTY_OWN_ROLL));
  if (dg_u16(SORTY_MASTER_STATE) != 1) return;
  // A multiplier here, not a divisor: the word as it stands.
  const int16_t f = dg_s16(SORTY_FRAME_TIME);
  int16_t lag = int16_t(f - 1);
  const int16_t t = dg_s16(SORTY_TARGET_UNIT);
  // Safety: a designation outside the unit table counts as none.
  if (t != -1 && sorty_index_ok(t, SORTY_UNIT_REC_MAX)) {
    const uint16_t u = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, uint16_t(t));
    const int16_t d = fx_dist(int16_t(dg_u16(SORTY_OWN_X) - dg_u16(uint16_t(u + UNIT_X))),
                              int16_t(dg_u16(SORTY_OWN_Z) - dg_u16(uint16_t(u + UNIT_Z))));
    // A farther target looks further back: distance 100 with f = 8 gives 800 >> 7 = 6 frames. The
    // limit of 12 stays within the 16 stored poses.
    lag = fx_clamp_wrap(int16_t(int16_t(d * f) >> 7), 0, 12);
  }
  const uint16_t old = pose(uint16_t(fc - lag));
  const uint16_t r = dg_u16(SORTY_OWN_ROLL), hd = dg_u16(SORTY_OWN_HEADING);
  const uint16_t ph = dg_u16(uint16_t(old + 10));
  const int16_t dp = int16_t(pitch() - dg_s16(uint16_t(old + 12)));
  // The change in heading and pitch since the old pose is turned by the roll into screen axes.
  // Wings level, X is a quarter of the heading change and Y half of the pitch change.
  dg_w16(SORTY_LEAD_X, uint16_t(fx_sin_mul(r, int16_t(dp >> 2)) + fx_cos_mul(r, int16_t(int16_t(ph - hd) >> 2))));
  dg_w16(SORTY_LEAD_Y, uint16_t(fx_sin_mul(r, int16_t(int16_t(hd - ph) >> 2)) + fx_cos_mul(r, int16_t(dp >> 1))));
}

// One angle from a sine element and a cosine element of the matrix, in the
// quadrant their signs give.
uint16_t quadrant(uint16_t h0, int16_t s, int16_t c) {
  if (s <= 0 && c < 0) return uint16_t(0x8000 + h0);
  if (s > 0 && c < 0) return uint16_t(0x8000 - h0);
  if (s < 0 && c > 0) return uint16_t(-h0);
  return h0;
}
uint16_t angle_from(int16_t s, int16_t c, int16_t cp) {
  // Above about 0.707 the arcsine is steep and loses precision, so the arccosine of the other
  // element is used. Dividing by cp removes the pitch cosine both elements carry.
  const uint16_t h0 = uint16_t(iabs(s)) > 0x5A80 ? fx_acos(iabs(fx_ratio_q15(c, cp)))
                                                 : uint16_t(fx_asin(iabs(fx_ratio_q15(s, cp))));
  return quadrant(h0, s, c);
}

}  // namespace

int16_t fm_frame_div() {
  const int16_t f = dg_s16(SORTY_FRAME_TIME);
  if (f > 0) return f;
  // Safety: a frame factor of 0 or less would divide by zero; the
  // measurement never lets it below 4 - frame_divider.
  return fx_clamp(int16_t(4 - dg_s16(SORTY_FRAME_DIVIDER)), 1, 15);
}

void mat_mul_0000_E578(uint16_t a, uint16_t b, uint16_t c) {
  // The product is collected here first, so c may be the same matrix as a or b.
  int16_t out[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      int16_t sum = 0;
      for (int k = 0; k < 3; k++)
        sum = int16_t(sum + fx_mul15(dg_s16(uint16_t(a + 2 * (3 * i + k))), dg_s16(uint16_t(b + 2 * (3 * k + j)))));
      out[3 * i + j] = sum;
    }
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(c + 2 * i), uint16_t(out[i]));
}

void fm_rotate_apply(uint16_t a, uint16_t b) {
  const uint16_t n = uint16_t(dg_u16(SORTY_STEP_COUNT) + 1);
  dg_w16(SORTY_STEP_COUNT, n);
  // Rounding errors build up with each product, so every eighth step asks for a fresh matrix from
  // the angles; fm_mat_from_euler restarts the count.
  if ((n & 7) == 0) dg_w8(SORTY_OWN_REBUILD, 1);
  mat_mul_0000_E578(a, b, SORTY_MAT_TMP);
  for (uint16_t i = 0; i < SORTY_OWN_MATRIX_LEN; i += 2)
    dg_w16(uint16_t(SORTY_OWN_MATRIX + i), dg_u16(uint16_t(SORTY_MAT_TMP + i)));
}

void fm_mat_to_euler() {
  int16_t m[9];
  for (int i = 0; i < 9; i++) m[i] = dg_s16(uint16_t(SORTY_OWN_MATRIX + 2 * i));
  const int16_t p = fx_asin(int16_t(-m[5]));
  const int16_t c = fx_cos16(uint16_t(p));
  uint16_t h, r;
  if (c != 0) {
    h = angle_from(m[2], m[8], c);
    r = angle_from(m[3], m[4], c);
  } else {
    // With the nose straight up or down, heading and roll turn about the same axis, so roll is set
    // to 0 and heading takes the whole turn.
    r = 0;
    h = quadrant(uint16_t(fx_asin(m[1])), m[3], m[4]);
  }
  dg_w16(SORTY_OWN_HEADING, h);
  dg_w16(SORTY_OWN_PITCH, uint16_t(p));
  dg_w16(SORTY_OWN_ROLL, r);
  // Within 10 degrees of straight up or down the angles are poorly defined, so a rebuild is asked
  // for. The unsigned compare tests both ends at once: 38E4h to 4000h passes.
  if (uint16_t(p - 0x38E4) <= 0x71C || uint16_t(p + 0x4000) <= 0x71C) dg_w8(SORTY_OWN_REBUILD, 1);
  if (dg_u8(SORTY_EULER_FLAG) && r == 0) dg_w8(SORTY_OWN_REBUILD, 1);
}

void fm_mat_from_euler() {
  sim_matrix_from_angles(SORTY_OWN_MATRIX, dg_u16(SORTY_OWN_HEADING), dg_u16(SORTY_OWN_PITCH),
                         dg_u16(SORTY_OWN_ROLL));
  dg_w16(SORTY_STEP_COUNT, 0);
  dg_w8(SORTY_OWN_REBUILD, 0);
}

uint16_t fm_bomb_dive_angle() {
  // The angle left to the vertical is scaled by 4096 / (altitude + 4096) and measured from
  // straight down: level flight gives 0 at altitude 0 and -2000h, 45 degrees down, at 4096.
  const int16_t first = int16_t(0x4000 - iabs(pitch()));
  const int32_t num = int32_t(first) * 4096;
  const uint32_t den = uint32_t(uint16_t(dg_u16(SORTY_OWN_VIEW_ALT) + 4096));
  // Safety: a view altitude of F000h wraps the divisor to 0; the
  // quotient then takes the largest value the 16-bit result can carry.
  const int32_t q = den ? num / int32_t(den) : (num < 0 ? -0x8000 : 0x7FFF);
  return uint16_t(uint16_t(uint32_t(q)) - 0x4000);
}

void joy_recenter() {
  joy_read_raw();
  const uint32_t raw = dg_u32(SORTY_JOY_RAW);
  // Minimum, maximum and centre all start from the present position, so the old calibration range
  // is dropped.
  dg_w32(SORTY_JOY_CAL_MIN, raw);
  dg_w32(SORTY_JOY_CAL_MAX, raw);
  dg_w32(SORTY_JOY_CAL_CENTRE, raw);
}

// Here n is the size of the target buffer: at most n - 1 characters are copied and a zero always
// follows, unless n is 0, when nothing is written.
void fl_strcpy(uint16_t dst, uint16_t src, uint16_t n) {
  if (!n) return;
  uint16_t i = 0;
  for (; i + 1 < n; i++) {
    const uint8_t ch = dg_u8(uint16_t(src + i));
    if (!ch) break;
    dg_w8(uint16_t(dst + i), ch);
  }
  dg_w8(uint16_t(dst + i), 0);
}

void fl_strcat(uint16_t dst, uint16_t src, uint16_t n) {
  uint16_t len = 0;
  while (len < n && dg_u8(uint16_t(dst + len))) len++;
  // Safety: a text that already fills its buffer is cut at its end.
  if (len >= n) {
    if (n) dg_w8(uint16_t(dst + n - 1), 0);
    return;
  }
  // n covers the whole buffer, so the copy gets just the room left after the present text.
  fl_strcpy(uint16_t(dst + len), src, uint16_t(n - len));
}

void sim_input_flight() {
  const uint16_t alt_start = dg_u16(SORTY_OWN_ALT);
  if (dg_u16(SORTY_FLIGHT_PHASE) == 0) first_frame();
  read_key();
  flight_keys();
  // Must come before engine(), which lifts the level from 0; afterwards the start of the engine
  // could no longer be seen.
  if (dg_s16(SORTY_THROTTLE) && dg_s16(SORTY_ENGINE_LEVEL) == 0) cue(11, 2);
  const int16_t c = flight_option();
  const int16_t f = F();
  stick();
  autopilot();
  turbulence(c);
  ground_pull_up(c);
  ejection();
  engine(f);
  load_factor();
  const int16_t n = lift();
  speed(n, f, c);

  const int16_t spd = dg_s16(SORTY_OWN_SPEED);
  // Horizontal speed uses the pitch from before this frame's turns, and climb_and_move applies it
  // after them.
  const int16_t h = fx_cos_mul(uint16_t(pitch()), spd);
  dg_w16(SORTY_OWN_SPD, uint16_t(dg_u16(SORTY_OWN_SPEED) / SPEED_UNITS));
  sim_calls.sim_snd_cmd(SND_CMD_SPEED, dg_u16(SORTY_OWN_SPD), 0, 0);

  // The turn rate grows with bank and load and shrinks with speed; wings level gives 0.
  int16_t w = fx_cos_mul(uint16_t(pitch()),
                         s16(int32_t(fx_sin_mul(uint16_t(roll()), int16_t(dg_s16(SORTY_G_LOAD) * 16))) * 128 /
                             (int32_t(dg_u16(SORTY_OWN_SPEED) >> 8) + 32)));
  const bool was_on_ground = on_ground();
  if (was_on_ground) {
    // On the ground the roll stick steers: command -126 gives 8064, with f = 8 about 5.5 degrees
    // per frame. The roll command is then cleared so that the wings stay level.
    w = int16_t(-64 * dg_s16(SORTY_ROLL_CMD));
    dg_w16(SORTY_ROLL_CMD, 0);
    if (dg_s16(SORTY_OWN_SPD) < dg_s16(SORTY_STALL_SPEED)) dg_w16(SORTY_PITCH_CMD, 0);
  }
  if (dg_u16(SORTY_DECK_HOOK)) {
    // A hooked aircraft is stopped, its throttle closed and its nose driven towards 0400h below
    // level.
    dg_w16(SORTY_PITCH_CMD, uint16_t(-0x400 - pitch()));
    dg_w16(SORTY_OWN_SPEED, 0);
    dg_w16(SORTY_THROTTLE, 0);
  }
  rotations(w, f);
  stall_and_ground(was_on_ground, c);
  climb_and_move(h, f);
  ground_contact(alt_start, c);
  pose_and_lead();
}

void fm_wire() {
  // Until this has run, the frame loop calls the neutral routine and the aircraft does not move.
  sim_calls.sim_input_flight = sim_input_flight;
  sim_later.fm_bomb_dive_angle = fm_bomb_dive_angle;
}

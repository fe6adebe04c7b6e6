// The command-key dispatcher of the flight program, its navigation-page
// keys and the tail it runs every frame for the trigger, the jammers, the
// bay doors and the landing gear.
#include "flight/sim_keys.h"

#include <cstdio>

#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "flight/sim_calls.h"
#include "flight/sim_input.h"
#include "flight/sim_pal.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/dosio.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/sorty_dg.h"

namespace {

// Default for the pic_show row, set by sim_key_calls_default; the quit requester calls it through
// the table.
void pic_show_dos(const char *name, uint16_t page) {
  const uint16_t h = dos_open(name, 0);
  pic_to_page(h, page);
  dos_close(h);
}

// Any nonzero word counts as on, so a toggle always leaves exactly 0 or 1: 2 becomes 0, not 3.
uint16_t toggled(uint16_t v) { return v == 0 ? 1 : 0; }
void toggle16(uint16_t off) { dg_w16(off, toggled(dg_u16(off))); }

// Returns true when the bit is now set.
bool toggle_flag(uint16_t off, uint8_t bit) {
  // Only the given bit flips; the other flags sharing this byte keep their state.
  const uint8_t v = uint8_t(dg_u8(off) ^ bit);
  dg_w8(off, v);
  return (v & bit) != 0;
}
bool flag(uint16_t off, uint8_t bit) { return (dg_u8(off) & bit) != 0; }

// Lamp calls pass through the table and do nothing while their row is null, so the state changes
// around them still happen.
void lamp(int16_t n, int16_t colour) {
  if (sim_key_calls.hud_lamp_update) sim_key_calls.hud_lamp_update(n, colour);
}
void lamp_recolor(int16_t n, bool on) {
  if (sim_key_calls.hud_lamp_recolor) sim_key_calls.hud_lamp_recolor(dg_u16(SORTY_GFX_CTX_PTR0), n, on ? 1 : 0);
}
void right_select(int16_t page) {
  if (sim_key_calls.mfd_right_select) sim_key_calls.mfd_right_select(page);
}
void call(void (*fn)()) {
  if (fn) fn();
}

// Toggled by Alt-T; it gates the rearm, the position jumps and the night switch.
bool test_mode() { return flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TEST_MODE); }
uint16_t bay_option() { return comm_u16(uint16_t(COMM_PILOT + PILOT_BAY_OPTION_AT)); }
bool joystick() { return (comm_u16(COMM_INPUT_DEVICES) & 1) != 0; }

// The step of the test moves: 20000h >> map_zoom fine units.
int32_t zoom_step(int32_t base) {
  int16_t z = dg_s16(SORTY_MAP_ZOOM);
  // Safety: a zoom outside the shift range would be an undefined shift.
  if (z < 0) z = 0;
  if (z > 31) z = 31;
  // A higher zoom gives a finer step: at zoom 3 the test move of 0x20000 becomes 0x4000, and the
  // 4096 of nav_keys becomes 512.
  return base >> z;
}
void add_s32(uint16_t off, int32_t d) { dg_w32(off, uint32_t(dg_s32(off) + d)); }

// Points the TV camera to dir and drops the current target by setting both target words to 0xFFFF.
// The callers' directions lie 0x4000 apart, a quarter of the word's range. While the TV-held flag
// is set the whole request is ignored, so the target survives.
void tv_reaim(uint16_t dir) {
  if (flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TV_HELD)) return;
  dg_w16(SORTY_TARGET_DONE, 0);
  dg_w16(SORTY_TV_REAIMED, 1);
  dg_w16(SORTY_TV_CAM_DIR, dir);
  dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  right_select(MFD_PAGE_TV);
}

// The class byte of the shape on the TV page, stepped within its low
// three bits.
void tv_class_step(int d) {
  if (dg_u16(SORTY_RMFD_PAGE) != MFD_PAGE_TV) return;
  const uint16_t shape = dg_u16(SORTY_TV_SHAPE);
  // Safety: the shape word indexes a 128-byte class table.
  if (shape >= SORTY_CLASS_TAB_LEN) return;
  // The edited table follows the master state: state 1 has its own class table, and the others
  // share the shape table.
  const uint16_t tab = dg_u16(SORTY_MASTER_STATE) == 1 ? SORTY_GLSMR_TV_CLASS : SORTY_SHAPE_CLASS;
  const uint16_t at = uint16_t(tab + shape);
  const uint8_t t = dg_u8(at);
  const uint8_t low = t & 7;
  // The low three bits stop at 7 and 0 instead of wrapping, and the upper five are kept: 0x2F
  // stays 0x2F going up and becomes 0x2E going down.
  if (d > 0 && low != 7) dg_w8(at, uint8_t((t & ~7) | (low + 1)));
  if (d < 0 && low != 0) dg_w8(at, uint8_t((t & ~7) | (low - 1)));
}

// Appends the image text at DGROUP offset text to the message, then n
// when with_number is set.
void msg_append(size_t *len, uint16_t text, bool with_number, int16_t n) {
  // One byte is held back for the terminator. The caller's len carries on from one append to the
  // next, so several texts can build one message; whatever passes the room is cut off.
  const size_t room = SORTY_MSG_BUF_LEN - 1;
  for (uint16_t i = 0; *len < room; i++) {
    const uint8_t c = dg_u8(uint16_t(text + i));
    if (c == 0) break;
    dg_w8(uint16_t(SORTY_MSG_BUF + (*len)++), c);
  }
  if (with_number) {
    // Eight bytes are enough: the longest value, -32768, takes six characters and a zero.
    char num[8];
    snprintf(num, sizeof num, "%d", int(n));
    for (const char *p = num; *p && *len < room; p++) dg_w8(uint16_t(SORTY_MSG_BUF + (*len)++), uint8_t(*p));
  }
  // Terminated after each append, so the buffer is a complete string between calls as well.
  dg_w8(uint16_t(SORTY_MSG_BUF + *len), 0);
}
void msg_post() {
  if (sim_key_calls.msg_post) sim_key_calls.msg_post(SORTY_MSG_BUF);
}

// Safety: a waypoint index from the segment picks one of the four.
uint16_t wp_at(uint16_t wp) { return uint16_t(SORTY_WAYPOINTS + 4 * (wp & 3)); }

// Waypoint wp onto the site whose index is the word at mission_targets + at.
void wp_from_site(uint16_t wp, uint16_t at) {
  // The second argument is a byte offset into the target words, not an index.
  const int16_t s = dg_s16(uint16_t(SORTY_MISSION_TARGETS + at));
  // Safety: a site index outside the site table leaves the waypoint.
  if (!sorty_index_ok(s, SORTY_SITE_REC_MAX)) return;
  const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, uint16_t(s));
  dg_w16(wp_at(wp), dg_u16(uint16_t(rec + 2)));
  dg_w16(uint16_t(wp_at(wp) + 2), dg_u16(uint16_t(rec + 4)));
}

// Loads the four waypoints from mission sites, then moves waypoint 0 halfway between sites 0 and
// 1. The halving must follow both loads, since it reads the waypoints they have just written.
void waypoints_reset() {
  wp_from_site(0, 4);
  wp_from_site(1, 2);
  wp_from_site(2, 20);
  wp_from_site(3, 22);
  // Summed in 32 bits because two words can pass 32767: 20000 and 30000 give 25000, where a 16-bit
  // sum would have turned negative.
  const int32_t x = (int32_t(dg_s16(wp_at(0))) + dg_s16(wp_at(1))) >> 1;
  const int32_t z = (int32_t(dg_s16(uint16_t(wp_at(0) + 2))) + dg_s16(uint16_t(wp_at(1) + 2))) >> 1;
  dg_w16(wp_at(0), uint16_t(x));
  dg_w16(uint16_t(wp_at(0) + 2), uint16_t(z));
  if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_NAV) call(sim_key_calls.mfd_nav_page);
}

// Works once per flight state: the eject state set below turns later presses away, blocks the
// trigger in frame_tail and makes input_command_key hold the view at 0x8C.
void eject() {
  if (dg_u16(SORTY_EJECT_STATE) != 0) return;
  if (sim_key_calls.snd_cue) {
    // Priority 2 still plays at sound levels 0 to 2; snd_cue drops it at level 3.
    sim_key_calls.snd_cue(5, 2);
    sim_key_calls.snd_cue(20, 2);
  }
  const int16_t r = rand_n(300);
  const int16_t roll = int16_t(dg_s16(SORTY_OWN_ROLL) < 0 ? -dg_s16(SORTY_OWN_ROLL) : dg_s16(SORTY_OWN_ROLL));
  const int16_t pitch = int16_t(dg_s16(SORTY_OWN_PITCH) < 0 ? -dg_s16(SORTY_OWN_PITCH) : dg_s16(SORTY_OWN_PITCH));
  // Bank and pitch magnitudes, each divided by 32, add to the speed. A roll of 0x4000 gives 512,
  // so with level pitch and speed 100 the strain is 612, and the ejection ends the mission with
  // code 6 when r is below 112.
  const int16_t strain = int16_t((roll >> 5) + (pitch >> 5) + dg_s16(SORTY_OWN_SPD));
  if (int16_t(r + 500) < strain)
    mission_end(6);
  else
    comm_w16(COMM_FLIGHT_RESULT, 2);
  dg_w16(SORTY_EJECT_STATE, 1);
  // The place of the ejection is copied here, so it stays put while the aircraft's own position
  // words move on.
  sim_eject_x = dg_u16(SORTY_OWN_X);
  sim_eject_z = dg_u16(SORTY_OWN_Z);
  dg_w16(SORTY_EJECT_ALT, uint16_t(dg_u16(SORTY_OWN_VIEW_ALT) + 8));
}

// Keys are BIOS words, scan code in the high byte and character in the low one. That keeps z
// (0x2C7A) apart from Z (0x2C5A), while Alt and function keys have a zero low byte.
void command_action(uint16_t key) {
  switch (key) {
    case 0x0231: if (sim_key_calls.wpn_release_countermeasure) sim_key_calls.wpn_release_countermeasure(1); break;  // 1
    case 0x0332: if (sim_key_calls.wpn_release_countermeasure) sim_key_calls.wpn_release_countermeasure(2); break;  // 2
    case 0x0635: if (sim_key_calls.wpn_release_countermeasure) sim_key_calls.wpn_release_countermeasure(3); break;  // 5
    // No lamp call here, as frame_tail sets lamp 6 from this flag and the jammer count every
    // frame.
    case 0x0433: toggle_flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_JAMMER2); break;  // 3
    case 0x0534: lamp(5, toggle_flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_JAMMER1) ? 10 : 0); break;  // 4
    case 0x0736:  // 6
      // On the ground, where altitude equals ground height, the gear key is ignored. Otherwise
      // only the command flips, and frame_tail moves the gear.
      if (dg_u16(SORTY_OWN_VIEW_ALT) == dg_u16(SORTY_OWN_GROUND)) break;
      toggle16(SORTY_GEAR_CMD);
      sim_calls.sim_snd_cmd(19, 0, 0, 0);
      break;
    case 0x0837: {  // 7
      const uint16_t alt = dg_u16(SORTY_OWN_VIEW_ALT);
      // A second press releases the hold. A new hold takes the present altitude but at least 500:
      // 320 gives 500, 1200 gives 1200.
      dg_w16(SORTY_ALT_HOLD, dg_u16(SORTY_ALT_HOLD) != 0 ? 0 : alt > 500 ? alt : 500);
      break;
    }
    case 0x0938:  // 8
      // With this damage bit frame_tail forces the doors open every frame, so the key is refused.
      if (dg_u16(SORTY_DAMAGE_BITS) & 0x10) break;
      toggle16(SORTY_BAY_DOOR_CMD);
      sim_calls.sim_snd_cmd(31, 0, 0, 0);
      break;
    case 0x0A39: lamp_recolor(33, toggle_flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_FLAPS)); break;  // 9
    // The button word lasts for one call: input_command_key clears it before the next key is
    // handled.
    case 0x0E08: if (bay_option() == 0) dg_w16(SORTY_KEY_BUTTON, 1); break;  // Backspace
    case 0x1100: toggle16(SORTY_FULL_TERRAIN); break;  // Alt-W
    case 0x1300:  // Alt-R
      if (!test_mode()) break;
      call(sim_key_calls.mission_cheat_rearm);
      if (sim_key_calls.mfd_refresh) sim_key_calls.mfd_refresh(MFD_PAGE_REARM);
      break;
    case 0x1400:  // Alt-T
      // Switching test mode on sets the no-score bit, and switching it off here does not clear it.
      if (toggle_flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TEST_MODE)) comm_w16(COMM_NO_SCORE, uint16_t(comm_u16(COMM_NO_SCORE) | 1));
      break;
    case 0x1700: if (test_mode()) add_s32(SORTY_OWN_Z32, zoom_step(0x20000)); break;  // Alt-I
    case 0x2400: if (test_mode()) add_s32(SORTY_OWN_X32, -zoom_step(0x20000)); break;  // Alt-J
    case 0x2500: if (test_mode()) add_s32(SORTY_OWN_Z32, -zoom_step(0x20000)); break;  // Alt-K
    case 0x2600: if (test_mode()) add_s32(SORTY_OWN_X32, zoom_step(0x20000)); break;  // Alt-L
    case 0x1A7B: tv_class_step(1); break;  // {
    case 0x1B7D: tv_class_step(-1); break;  // }
    case 0x1C0D: dg_w16(uint16_t(SORTY_KEY_BUTTON + 2), 1); break;  // Enter
    case 0x1E00: dg_w8(SORTY_HAZE_ON, dg_u8(SORTY_HAZE_ON) == 0 ? 1 : 0); break;  // Alt-A
    case 0x2000: {  // Alt-D
      const uint16_t d = dg_u16(SORTY_VIEW_DETAIL);
      // Steps down 3, 2, 1, 0 and back to 3. It is stored before view_range_setup runs, because
      // that routine derives the range words from it.
      dg_w16(SORTY_VIEW_DETAIL, d == 0 ? 3 : uint16_t(d - 1));
      sim_msg_number(SORTY_TEXT_DETAIL, int16_t(dg_u16(SORTY_VIEW_DETAIL)));
      call(sim_key_calls.view_range_setup);
      break;
    }
    case 0x2100: {  // Alt-F
      size_t len = 0;
      msg_append(&len, SORTY_TEXT_FRAME, true, dg_s16(SORTY_FRAME_TIME));
      msg_append(&len, SORTY_TEXT_WAIT, true, dg_s16(SORTY_FRAME_WAIT));
      msg_post();
      break;
    }
    case 0x2300: toggle16(SORTY_SIDE_STRIPS_ON); break;  // Alt-H
    case 0x2C5A:  // Z
      // Counterpart of X, which goes back to divider 1 and doubles the frame time. The guard stops
      // a repeated Z from halving again: 12 becomes 6 once. The parameters depend on both words,
      // so they are refreshed last.
      if (dg_s16(SORTY_FRAME_DIVIDER) != 1) break;
      dg_w16(SORTY_FRAME_DIVIDER, 2);
      dg_w16(SORTY_FRAME_TIME, uint16_t(int16_t(dg_s16(SORTY_FRAME_TIME) / 2)));
      sim_calls.frame_params_update();
      break;
    case 0x2C7A: call(sim_key_calls.mfd_zoom_in); break;  // z
    case 0x2D58: call(sim_key_calls.frame_rate_halve); break;  // X
    case 0x2D78: call(sim_key_calls.mfd_zoom_out); break;  // x
    case 0x2E00:  // Alt-C
      toggle16(SORTY_STRIP_PANEL_ON);
      // Turning the panel off leaves its picture behind, so 16 rows from row 91 are copied back
      // from page 2.
      if (dg_u16(SORTY_STRIP_PANEL_ON) == 0) blit_rect(2, 0, 91, uint16_t(1 - (dg_u8(SORTY_PAGE_FLAG) & 1)), 0, 91, 320, 16);
      break;
    case 0x2F00: {  // Alt-V
      // A higher level lets fewer cues through, since snd_cue compares it with the priority. The
      // message therefore shows 3 - level: level 0 reads as 3.
      const uint16_t level = uint16_t((dg_u16(SORTY_SOUND_LEVEL) + 1) & 3);
      dg_w16(SORTY_SOUND_LEVEL, level);
      sim_msg_number(SORTY_TEXT_SOUND, int16_t(3 - level));
      call(sim_key_calls.snd_engine_refresh);
      break;
    }
    case 0x2F76: {  // v
      const uint8_t h = dg_u8(SORTY_HUD_LEVEL);
      dg_w8(SORTY_HUD_LEVEL, h >= 2 ? 0 : uint8_t(h + 1));
      break;
    }
    case 0x3062:  // b
      dg_w16(SORTY_TARGET_DONE, 0);
      // Sets bit 7 and keeps the other bits; a word of 0xFFFF is unchanged.
      dg_w16(SORTY_TARGET_UNIT, uint16_t(dg_u16(SORTY_TARGET_UNIT) | 0x80));
      dg_w16(SORTY_TARGET_SITE, uint16_t(dg_u16(SORTY_TARGET_SITE) | 0x80));
      break;
    case 0x3100:  // Alt-N
      if (!test_mode()) break;
      dg_w16(SORTY_NIGHT_OVERRIDE, 1);
      toggle16(SORTY_NIGHT_FLAG);
      cockpit_palette_refresh();
      break;
    case 0x316E: {  // n
      const bool held = flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TV_HELD);
      toggle_flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_N_KEY);
      // The flag flips on every press, but the camera turns to direction 0 only when the TV page
      // is up and not held.
      if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_TV && !held) tv_reaim(0);
      break;
    }
    case 0x324D: dg_w16(SORTY_VIEW_MODE, 0x42); break;  // M
    case 0x326D: tv_reaim(0xC000); break;  // m
    case 0x332C: tv_reaim(0x4000); break;  // ,
    case 0x333C: dg_w16(SORTY_VIEW_MODE, 0x43); break;  // <
    case 0x342E: tv_reaim(0x8000); break;  // .
    case 0x343E: dg_w16(SORTY_VIEW_MODE, 0x41); break;  // >
    case 0x352F: tv_reaim(0); break;  // /
    case 0x353F: dg_w16(SORTY_VIEW_MODE, 0x44); break;  // ?
    case 0x3920: {  // Space
      const uint16_t b = dg_u16(SORTY_SEL_BAY);
      // With the bay option there are two bays to switch between, otherwise four in turn.
      dg_w16(SORTY_SEL_BAY, bay_option() != 0 ? uint16_t(b ^ 1) : uint16_t((b + 1) & 3));
      if (flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TV_HELD)) call(sim_key_calls.mfd_tv_label);
      if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_WEAPONS) call(sim_key_calls.mfd_weapons_page);
      break;
    }
    case 0x3B00: dg_w16(SORTY_VIEW_MODE, 0); break;  // F1
    case 0x3C00: {  // F2
      // Cycles 0, 1, 2, 0. Entering 1 drops both targets, entering 2 drops only the site and keeps
      // the unit, and returning to 0 keeps both.
      const uint16_t m = dg_u16(SORTY_MASTER_STATE);
      if (m == 0) {
        dg_w16(SORTY_MASTER_STATE, 1);
        dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
        dg_w16(SORTY_TARGET_SITE, 0xFFFF);
      } else if (m == 1) {
        dg_w16(SORTY_MASTER_STATE, 2);
        dg_w16(SORTY_TARGET_SITE, 0xFFFF);
      } else {
        dg_w16(SORTY_MASTER_STATE, 0);
      }
      break;
    }
    case 0x3D00:  // F3
      if (sim_key_calls.mfd_left_select) sim_key_calls.mfd_left_select(dg_u16(SORTY_LMFD_OFF) == 1 ? 0 : 1);
      break;
    case 0x3E00:  // F4
      toggle16(SORTY_DAY_COCKPIT);
      cockpit_daynight_recolor();
      break;
    case 0x3F00: right_select(MFD_PAGE_WEAPONS); break;  // F5
    case 0x4000:  // F6
      toggle16(SORTY_FLIR_ON);
      lamp_recolor(25, dg_u16(SORTY_FLIR_ON) != 0);
      break;
    case 0x4100:  // F7
      dg_w16(SORTY_NAV_MODE, 1);
      right_select(MFD_PAGE_NAV);
      break;
    case 0x4200:  // F8
      dg_w16(SORTY_NAV_MODE, 0);
      // Editing starts at the active waypoint; from then on the two indices move separately.
      dg_w16(SORTY_WP_EDIT, dg_u16(SORTY_WP_ACTIVE));
      right_select(MFD_PAGE_NAV);
      break;
    case 0x4300: toggle_flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_F9); break;  // F9
    case 0x4400: right_select(MFD_PAGE_OBJECTIVES); break;  // F10
    case 0x5200: {  // Ins
      const uint16_t s = dg_u16(SORTY_KBD_SENS);
      // Cycles 0, 1, 2, shown as 1 to 3. A word of 0x7FFF or more steps up by one instead, so
      // 0xFFFF comes back to 0.
      dg_w16(SORTY_KBD_SENS, s >= 2 && s <= 0x7FFE ? 0 : uint16_t(s + 1));
      sim_msg_number(SORTY_TEXT_SENS, int16_t(dg_u16(SORTY_KBD_SENS) + 1));
      break;
    }
    case 0x5400: dg_w16(SORTY_VIEW_MODE, 0x87); break;  // Shift-F1
    case 0x5500: dg_w16(SORTY_VIEW_MODE, 0x84); break;  // Shift-F2
    case 0x5600: dg_w16(SORTY_VIEW_MODE, 0x85); break;  // Shift-F3
    case 0x5700: dg_w16(SORTY_VIEW_MODE, 0x89); break;  // Shift-F4
    case 0x5800: dg_w16(SORTY_VIEW_MODE, 0x88); break;  // Shift-F5
    case 0x5900: dg_w16(SORTY_VIEW_MODE, 0x8B); break;  // Shift-F6
    case 0x5B00: waypoints_reset(); break;  // Shift-F8
    case 0x5D00: eject(); break;  // Shift-F10
    default: break;
  }
}

void nav_keys(uint16_t key) {
  // Without a joystick the plain cursor keys steer the aircraft, so they act here only when one is
  // present. The keypad words carrying a digit work either way.
  const bool joy = joystick();
  const bool edit = dg_u16(SORTY_NAV_MODE) == 0;
  const int16_t s = int16_t(zoom_step(4096));
  const uint16_t wp = wp_at(dg_u16(SORTY_WP_EDIT));
  uint16_t move_at = 0;
  int16_t move = 0;
  int select = 0;
  switch (key) {
    case 0x4700: dg_w16(SORTY_MISSION_CLOCK, uint16_t(dg_u16(SORTY_MISSION_CLOCK) - 60)); break;  // Home
    case 0x4F00: dg_w16(SORTY_MISSION_CLOCK, uint16_t(dg_u16(SORTY_MISSION_CLOCK) + 60)); break;  // End
    case 0x4800: if (joy) { move_at = uint16_t(wp + 2); move = int16_t(-s); } break;  // Up
    case 0x4838: move_at = uint16_t(wp + 2); move = int16_t(-s); break;  // keypad 8
    case 0x5000: if (joy) { move_at = uint16_t(wp + 2); move = s; } break;  // Down
    case 0x5032: move_at = uint16_t(wp + 2); move = s; break;  // keypad 2
    case 0x4B00: if (joy) { move_at = wp; move = int16_t(-s); } break;  // Left
    case 0x4B34: move_at = wp; move = int16_t(-s); break;  // keypad 4
    case 0x4D00: if (joy) { move_at = wp; move = s; } break;  // Right
    case 0x4D36: move_at = wp; move = s; break;  // keypad 6
    case 0x4900: if (joy) select = -1; break;  // PgUp
    case 0x4939: select = -1; break;  // keypad 9
    case 0x5100: if (joy) select = 1; break;  // PgDn
    case 0x5133: select = 1; break;  // keypad 3
    default: break;
  }
  // Moves apply only in edit mode (nav mode 0); a zero address means the key was not a move.
  if (move_at != 0 && edit) {
    dg_w16(move_at, uint16_t(dg_u16(move_at) + move));
    right_select(MFD_PAGE_NAV);
  }
  if (select != 0) {
    const uint16_t at = dg_u16(SORTY_NAV_MODE) == 1 ? SORTY_WP_ACTIVE : SORTY_WP_EDIT;
    // The mask wraps both ways over the four waypoints: 0 - 1 gives 3, and 3 + 1 gives 0.
    dg_w16(at, uint16_t((dg_u16(at) + select) & 3));
    right_select(MFD_PAGE_NAV);
  }
  // Looked up again because the selection above may have changed the edited index. Both its words
  // are then limited to 0 through 0x7FFF.
  const uint16_t e = wp_at(dg_u16(SORTY_WP_EDIT));
  dg_w16(e, uint16_t(fx_clamp_wrap(dg_s16(e), 0, 0x7FFF)));
  dg_w16(uint16_t(e + 2), uint16_t(fx_clamp_wrap(dg_s16(uint16_t(e + 2)), 0, 0x7FFF)));
}

// Runs every frame, key or not. It takes the commands and flags the keys have just set, lets
// damage override them, and then moves doors and gear one step.
void frame_tail() {
  const int16_t fd = dg_s16(SORTY_FIRE_DELAY);
  if (fd > 0) dg_w16(SORTY_FIRE_DELAY, uint16_t(fd - 1));
  if (input_button(1) && dg_s16(SORTY_FIRE_DELAY) == 0 && dg_u16(SORTY_EJECT_STATE) == 0) {
    call(sim_key_calls.wpn_release);
    if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_WEAPONS && dg_u16(SORTY_COCKPIT_VIEW) == 1)
      call(sim_key_calls.mfd_weapons_page);
    // Counted down at the top of each frame, so a held trigger releases on every fourth frame.
    dg_w16(SORTY_FIRE_DELAY, 4);
  }
  const uint16_t damage = dg_u16(SORTY_DAMAGE_BITS);
  if (damage & 0x40) {
    // Cleared every frame while the damage lasts, which undoes a jammer key pressed in the same
    // call.
    dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) & ~(SORTY_FLAG_JAMMER1 | SORTY_FLAG_JAMMER2)));
    lamp(5, 0);
    lamp(6, 0);
  }

  const int16_t ecm = dg_s16(SORTY_ECM_COUNT);
  if (flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_JAMMER2)) {
    dg_w16(SORTY_ECM_COUNT, uint16_t(ecm + 1));
    // The second jammer runs for a limited time, then cuts out: at frame time 8 the limit is 160,
    // and it drops when the count reaches 161. While it is off the count falls by one a frame, so
    // switching on early leaves less time.
    if (int16_t(20 * dg_s16(SORTY_FRAME_TIME)) < int16_t(ecm + 1))
      dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) & ~SORTY_FLAG_JAMMER2));
  } else if (ecm > 0) {
    dg_w16(SORTY_ECM_COUNT, uint16_t(ecm - 1));
  }
  // Reads the updated words: 10 while jamming, 42 while the count runs down, 0 once it is empty.
  lamp(6, flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_JAMMER2) ? 10 : dg_u16(SORTY_ECM_COUNT) != 0 ? 42 : 0);

  if (damage & 0x10) {
    // Set before the door step below, so the open flag follows in this same frame.
    dg_w16(SORTY_BAY_DOOR_CMD, 1);
    dg_w16(SORTY_BAY_DOOR_POS, 2);
  }
  // Repeated every frame, so an altitude hold set by key 7 is dropped at once.
  if (damage & 0x08) dg_w16(SORTY_ALT_HOLD, 0);

  const uint16_t frame = dg_u16(SORTY_FRAME_COUNT);
  // Redraws the navigation page once in 32 frames, and only in the cockpit view.
  if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_NAV && (frame & 0x1F) == 0 && dg_u16(SORTY_COCKPIT_VIEW) == 1 &&
      sim_key_calls.mfd_refresh)
    sim_key_calls.mfd_refresh(MFD_PAGE_NAV);

  // The doors take two frames each way. The open flag is set only at position 2 and cleared only
  // at 0, so half-open doors still have the flag of the position they left.
  int16_t bay = dg_s16(SORTY_BAY_DOOR_POS);
  if (dg_u16(SORTY_BAY_DOOR_CMD) != 0) {
    if (bay < 2) bay++;
    if (bay >= 2) dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) | SORTY_FLAG_BAY_OPEN));
  } else {
    if (bay > 0) bay--;
    if (bay <= 0 && flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN)) {
      if (flag(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TV_HELD)) call(sim_key_calls.mfd_tv_label);
      dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) & ~SORTY_FLAG_BAY_OPEN));
    }
  }
  dg_w16(SORTY_BAY_DOOR_POS, uint16_t(bay));
  lamp(2, flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN) && (frame & 1) ? 17 : 0);

  // Position 3 is down and 0 is up, three frames apart. The gear-up flag changes only at the ends,
  // so a moving gear counts as being in its former state.
  int16_t gear = dg_s16(SORTY_GEAR_POS);
  if (dg_u16(SORTY_GEAR_CMD) == 0) {
    if (gear > 0) gear--;
    if (gear <= 0) dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) | SORTY_FLAG_GEAR_UP));
  } else {
    if (gear < 3) gear++;
    if (gear >= 3) dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) & ~SORTY_FLAG_GEAR_UP));
  }
  dg_w16(SORTY_GEAR_POS, uint16_t(gear));
  int16_t gear_lamp = 0;
  if (!flag(SORTY_OWN_FLAGS_LO, SORTY_FLAG_GEAR_UP))
    gear_lamp = dg_s16(SORTY_OWN_SPD) < 250 || (frame & 1) ? 10 : 0;
  lamp(3, gear_lamp);
}

}  // namespace

// Only the picture loader has a default; the other rows are null until other code fills them, so
// they are tested before use.
SimKeyCalls sim_key_calls = sim_key_calls_default();
uint16_t sim_eject_x, sim_eject_z;

SimKeyCalls sim_key_calls_default() {
  SimKeyCalls c{};
  c.pic_show = pic_show_dos;
  return c;
}

void sim_msg_number(uint16_t text, int16_t n) {
  size_t len = 0;
  msg_append(&len, text, true, n);
  msg_post();
}

// Must be called every frame, with 0 for no key, since frame_tail does the timing for the trigger,
// jammers, doors and gear. The button words are cleared first, so a press lasts for one call.
void input_command_key(uint16_t key) {
  dg_w16(SORTY_KEY_BUTTON, 0);
  dg_w16(uint16_t(SORTY_KEY_BUTTON + 2), 0);
  if (key != 0) {
    command_action(key);
    // The page is tested after command_action, which may itself have changed it.
    if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_NAV) nav_keys(key);
    // Comes after the view keys, so once ejected any key press ends in view 0x8C, the eject key
    // included.
    if (dg_u16(SORTY_EJECT_STATE) != 0) dg_w16(SORTY_VIEW_MODE, 0x8C);
  }
  frame_tail();
}

void sim_keys_wire() {
  sim_calls.keypad_stick_install = keypad_stick_install;
  sim_calls.keypad_stick_remove = keypad_stick_remove;
  sim_calls.pal_flight_load = pal_flight_load;
}

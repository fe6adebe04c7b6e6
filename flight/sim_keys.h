// The flight program's command keys: the per-frame dispatcher of view,
// display, weapon, system and test keys, the navigation page's waypoint
// keys and the per-frame tail (trigger, jammer timing, bay doors, gear).
#pragma once
#include <cstdint>

// Working words of the command keys (DGROUP).
constexpr uint16_t SORTY_FIRE_DELAY = 0x43BC;   // s16 frames until the next release
constexpr uint16_t SORTY_ECM_COUNT = 0x43C4;    // s16 jammer 2 frames
constexpr uint16_t SORTY_NAV_MODE = 0xB80C;     // u16 1 while the route is edited
constexpr uint16_t SORTY_TV_REAIMED = 0x43B4;   // u16 set when the TV camera is re-aimed
constexpr uint16_t SORTY_TARGET_DONE = 0x9D0E;  // u16 cleared on a re-aim or a dropped designation
constexpr uint16_t SORTY_TV_SHAPE = 0x4362;     // u16 shape shown on the TV page
constexpr uint16_t SORTY_FULL_TERRAIN = 0x034A; // u16 toggled by Alt-W
constexpr uint16_t SORTY_EJECT_ALT = 0xDECA;    // s16 height of the pilot after the ejection
// Message texts of the program image.
constexpr uint16_t SORTY_TEXT_DETAIL = 0x437A;
constexpr uint16_t SORTY_TEXT_FRAME = 0x4399;
constexpr uint16_t SORTY_TEXT_WAIT = 0x43A4;
constexpr uint16_t SORTY_TEXT_SOUND = 0x43A6;
constexpr uint16_t SORTY_TEXT_SENS = 0x4388;

// Right display pages.
constexpr uint16_t MFD_PAGE_TV = 19, MFD_PAGE_NAV = 20, MFD_PAGE_WEAPONS = 21;
constexpr uint16_t MFD_PAGE_REARM = 22, MFD_PAGE_OBJECTIVES = 24;

// Routines of other flight areas the command keys, the keypad stick and
// the interruptions call. Every row may be null (the call is skipped)
// until its area is built and wired.
struct SimKeyCalls {
  void (*wpn_release_countermeasure)(int16_t kind);
  void (*wpn_release)();
  void (*hud_lamp_update)(int16_t lamp, int16_t colour);
  void (*hud_lamp_recolor)(uint16_t ctx, int16_t lamp, int16_t on);
  void (*mission_cheat_rearm)();
  void (*mfd_refresh)(int16_t page);
  void (*mfd_right_select)(int16_t page);
  void (*mfd_left_select)(int16_t page);
  void (*mfd_zoom_in)();
  void (*mfd_zoom_out)();
  void (*mfd_tv_label)();
  void (*mfd_weapons_page)();
  void (*mfd_nav_page)();
  void (*view_range_setup)();
  void (*frame_rate_halve)();
  void (*snd_engine_refresh)();
  void (*snd_cue)(int16_t cue, int16_t prio);
  void (*msg_post)(uint16_t text);
  void (*hud_fill_rect)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*cockpit_widgets_reset)();
  // Decodes a picture of the game folder into a page (open, decode, close).
  void (*pic_show)(const char *name, uint16_t page);
  // Vivid display pipeline.
  void (*viv_menu)(int32_t enter);
  void (*viv_display_hold)();
};
extern SimKeyCalls sim_key_calls;
// The table with every row null but pic_show, which decodes through the
// DOS file services.
SimKeyCalls sim_key_calls_default();

// Where the ejection left the pilot (map x and z).
// Safety: the segment map names no offset for these two words, so they
// are kept outside the segment until it does.
extern uint16_t sim_eject_x, sim_eject_z;

void input_command_key(uint16_t key);
// The message text at DGROUP offset text followed by the decimal n, built
// in msg_buf and posted.
void sim_msg_number(uint16_t text, int16_t n);
// Puts the command keys' routines into the flight program's call table
// (nothing there yet: the world step calls input_command_key directly).
void sim_keys_wire();

// The flight program's command keys: the per-frame dispatcher of view,
// display, weapon, system and test keys, the navigation page's waypoint
// keys and the per-frame tail (trigger, jammer timing, bay doors, gear).
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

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

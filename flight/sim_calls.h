// The flight program's calls into its own later areas (views, HUD, cockpit,
// flight model, world step, sound adapters) and into the Vivid display
// pipeline. Every entry starts neutral (does nothing, returns 0), so the
// start-up and the frame loop run whole before those areas exist; each
// area puts its routine in its row when it is built, and main wires the
// Vivid rows at start.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

struct SimCalls {
  // --- frame ---
  void (*view_frame)();
  void (*hud_overlay_frame)();
  void (*hud_draw_far)();
  void (*hud_side_strips)(uint8_t page);
  void (*cockpit_draw_adi)();
  void (*sim_input_flight)();
  void (*sim_frame_step)();
  void (*frame_params_update)();
  // --- keypad stick (no joystick) ---
  void (*keypad_stick_install)();
  void (*keypad_stick_remove)();
  // --- sound adapters ---
  int16_t (*sim_snd_cmd)(uint16_t cmd, uint16_t a, uint16_t b, uint16_t c);
  int16_t (*sim_snd_poll)();
  void (*sim_snd_noise)();
  // --- palettes, HUD and cockpit drawing of the start-up ---
  void (*pal_flight_load)();
  void (*hud_color_init_far)();
  void (*hud_draw_store_counts)();
  void (*hud_text)(int16_t x, int16_t y, uint8_t colour, const char *text);
  void (*gfx_set_fg)(uint8_t colour);
  void (*gfx_restore_rect)(int16_t x, int16_t y, int16_t w, int16_t h);
  // --- self-test ---
  void (*sim_startup_dump)();
  // --- Vivid display pipeline ---
  void (*viv_frame_begin)();
  int (*viv_idle)();
  void (*viv_display_wait)(uint64_t deadline_ticks);
  void (*viv_frame_end)();
  void (*viv_mac_pit_loaded)();
};
extern SimCalls sim_calls;
// The table with every row neutral.
SimCalls sim_calls_neutral();

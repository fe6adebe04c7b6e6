// The neutral rows of the flight program's call table.
#include "flight/sim_calls.h"

namespace {
void none() {}
void none_u8(uint8_t) {}
void none_wait(uint64_t) {}
// The rows that return a value answer 0, so a caller can use the result without checking whether a
// real routine is in place.
int16_t cmd_none(uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
int16_t poll_none() { return 0; }
int idle_none() { return 0; }
void text_none(int16_t, int16_t, uint8_t, const char *) {}
void rect_none(int16_t, int16_t, int16_t, int16_t) {}
}  // namespace

// The table starts without values here, so a row added to SimCalls needs its own assignment unless
// the struct gives it a default.
SimCalls sim_calls_neutral() {
  SimCalls c;
  c.view_frame = none;
  c.hud_overlay_frame = none;
  c.hud_draw_far = none;
  c.hud_side_strips = none_u8;
  c.cockpit_draw_adi = none;
  c.sim_input_flight = none;
  c.sim_frame_step = none;
  c.frame_params_update = none;
  c.keypad_stick_install = none;
  c.keypad_stick_remove = none;
  c.sim_snd_cmd = cmd_none;
  c.sim_snd_poll = poll_none;
  c.sim_snd_noise = none;
  c.pal_flight_load = none;
  c.hud_color_init_far = none;
  c.hud_draw_store_counts = none;
  c.hud_text = text_none;
  c.gfx_set_fg = none_u8;
  c.gfx_restore_rect = rect_none;
  c.sim_startup_dump = none;
  c.viv_frame_begin = none;
  c.viv_idle = idle_none;
  c.viv_display_wait = none_wait;
  c.viv_frame_end = none;
  c.viv_mac_pit_loaded = none;
  return c;
}

// Filled during static initialisation; initialisers in other source files must not rely on it
// being ready.
SimCalls sim_calls = sim_calls_neutral();

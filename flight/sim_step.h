// The per-frame world step of the flight: map position, first-frame set-up,
// moving-map markers, the simulation steps of the other areas in their
// fixed order, the schedules, landings, crashes and collisions, the mission
// clock, the frame-rate measurement and the frame's command key.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Routines of later areas the step calls. A null row is skipped (a query
// row then answers "nothing there"), so the step runs whole before those
// areas exist.
struct SimStepCalls {
  void (*mission_name_targets)();
  void (*sim_reset_clock_palette)();
  void (*mfd_init_geometry)();
  void (*hud_lamp_update)(uint16_t lamp, uint16_t colour);
  void (*hud_lamp_recolor)(uint16_t lamp, uint16_t state);  // on the gfx_ctx_ptr0 page
  void (*mfd_objectives_page)();
  void (*view_range_setup)();
  void (*hud_draw_fuel)();
  void (*screen_on)();
  void (*screen_off)();
  bool (*mfd_map_to_screen)(uint16_t x, uint16_t z, int16_t *sx, int16_t *sy);
  void (*mfd_map_restore_bg)();
  void (*mfd_map_redraw)(uint16_t x, uint16_t z);
  void (*cockpit_keyblit)(int16_t src_x, int16_t src_y, int16_t w, int16_t h, int16_t dx, int16_t dy);
  bool (*viv_map_log_on)();
  // A marker just blitted on the map: own 1 the aircraft marker, 0 a
  // target marker; its map place and the keyed blit's arguments.
  void (*viv_map_log_key)(int16_t own, uint16_t map_x, uint16_t map_z, int16_t dx, int16_t dy, int16_t sx,
                          int16_t sy, int16_t w, int16_t h, int16_t clip);
  void (*mfd_map_route)();
  void (*hud_threat_update)();
  void (*ai_update_units)();
  void (*wpn_proj_update_all)();
  void (*wpn_cm_tick)();
  void (*wpn_gun_update)();
  void (*fx_smoke_update)();
  void (*fx_fall_update)();
  void (*hud_glideslope_update)();
  void (*hud_lamp_timers)();
  void (*ai_unit_takeoff)(uint16_t unit, uint16_t site);
  void (*snd_cue)(uint16_t cue, uint16_t priority);
  void (*mission_target_done)(uint16_t which);
  void (*msg_post)(uint16_t text_at);
  void (*hud_fill_rect)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*pal_time_of_day_step)();
  uint16_t (*terr_find_scenery_at)(int32_t x32, int32_t z32);  // result block offset, 0 when none
  void (*terr_set_scenery_state)(uint16_t found, uint16_t state);
  void (*sim_key_and_signature)();
};
extern SimStepCalls sim_step_calls;

void sim_frame_step();
// Puts the step into the flight's call table and the built routines of
// this layer into the step's own table.
void sim_step_wire();

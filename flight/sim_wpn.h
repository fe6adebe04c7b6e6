// Everything that flies besides aircraft: the track slots of the missiles
// aimed at the player and of the own weapons, the gun rounds, the
// countermeasures and the distance routines the renderer and the overlay
// use; and the object overlay drawn over each 3D view (target symbols,
// tracers, the explosion, the lock states, the bomb sight, the labels and
// the TV page's scene).
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Routines of other flight areas and of Vivid that the weapons and the
// overlay call. A null row is skipped; a null query answers 0 (nothing
// found, nothing begun).
struct WpnCalls {
  // --- cockpit, messages, sound ---
  void (*hud_lamp_update)(int16_t link, int16_t value);
  // Lamp n lit or dark in the page context at offset ctx.
  void (*hud_lamp_recolor)(uint16_t ctx, int16_t lamp, int16_t on);
  void (*hud_draw_store_count)(int16_t type);
  void (*msg_post)(uint16_t text);
  void (*snd_cue)(int16_t cue, int16_t prio);
  void (*frame_rate_halve)();
  // --- displays ---
  void (*mfd_refresh)(int16_t page);
  void (*mfd_tv_label)();
  int16_t (*mfd_map_plot)(uint16_t x, uint16_t z, int16_t colour, int16_t big);
  void (*mfd_view_render)(uint16_t id, uint16_t x, uint16_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r,
                          int16_t mode, int16_t zoom);
  void (*mfd_fill)(int16_t side, int16_t colour);
  // --- terrain search, damage and targets ---
  // Offset of the search's result block (scenery_found), 0 when none.
  uint16_t (*terr_find_scenery_at)(int32_t x32, int32_t z32);
  int16_t (*dmg_unit_kill)(uint16_t unit);
  void (*dmg_player_blast)();
  int16_t (*dmg_wobj_destroyable)(uint16_t site);
  int16_t (*dmg_object_destroy)(uint16_t site);
  int16_t (*mission_target_done)(int16_t which);
  // --- HUD drawing ---
  void (*gfx_set_fg)(int16_t colour);
  void (*hud_line_view)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*hud_line_win)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*txt_draw)(uint16_t ctx, uint16_t text, int16_t x, int16_t y, int16_t colour);
  void (*hud_text2)(int16_t x, int16_t y, int16_t colour, uint16_t text);
  // --- Vivid (called only while the canvas records, or its gate is set) ---
  bool (*viv_map_log_on)();
  void (*viv_map_tag)(int16_t cls, int16_t index);
  const bool *viv_wide_pt;
  void (*viv_hr_pt_clear)();
  void (*hr_project_point)(int32_t x, int32_t y, int32_t z, int16_t on_screen);
  int32_t (*viv_wide_xfield)(int32_t x, int32_t depth);
  void (*viv_wide_range)(int16_t *x0, int16_t *x1, int16_t *y0, int16_t *y1);
  int (*viv_box_begin)();
  void (*viv_box_end)(int16_t x, int16_t y, int16_t size, int16_t shape, int16_t colour);
  void (*viv_diamond_end)(int16_t x, int16_t y, int16_t colour);
  void (*viv_wide_ovl)(int16_t on);
  void (*viv_tracer_p0)();
  int (*viv_tracer_begin)();
  void (*viv_tracer_end)(int16_t colour);
  void (*viv_expl_pending)(int16_t depth);
};
extern WpnCalls wpn_calls;

// Distances from the own aircraft: each sets obj_dist; the bearing to the
// point (obj_bearing) with the flag, and always for a site.
int16_t obj_dist_bearing(int16_t x, int16_t z, int16_t with_bearing);
int16_t wpn_site_dist(uint16_t site);
int16_t wpn_unit_dist(uint16_t unit);
// Blast suitability of a store against site j's target kind.
int16_t wpn_suit(uint16_t store, uint16_t site);
int16_t obj_cls_ship(uint16_t site);
// Site at the map point, 0 for a scenery object made pseudo-site 0, -1
// when nothing stands there.
int16_t obj_find_at(uint16_t x, uint16_t z);
int16_t wpn_seeker_check(uint16_t slot, uint16_t x, uint16_t z, int16_t alt, int16_t kind);

void wpn_release_countermeasure(int16_t type);
void wpn_cm_tick();
void wpn_gun_update();
void wpn_proj_update_all();
void wpn_release();
// The target index and altitude the own weapons carry between slots and
// frames; the test resets them.
void wpn_reset_statics();

// The object overlay and its projection.
void r3d_project_point(int16_t x, int16_t z, int16_t alt);
void obj_overlay_frame();
void hud_target_box(int16_t x, int16_t y, int16_t size, int16_t shape, int16_t colour);
void hud_draw_diamond();
void hud_format_range(int16_t d);
// The overlay's TV-page and threat marks, reached from outside by the
// flight self-test only.
void hud_ping_label(uint16_t text, int16_t colour, int16_t size);
void hud_update_aspect_label();
void hud_seeker_cross(bool animate);
void hud_lock_bracket(bool animate);
void hud_lock_indicator(bool bracket, bool steady);

// Puts the weapons' routines into the world step, the command keys, the
// adapters and the renderer's hooks; main calls it at start.
void wpn_wire();

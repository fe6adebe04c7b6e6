// The self-test's wrappers of the routines linked into this build, and its
// wiring. Arguments come in as 16-bit words (two for a 32-bit value, low
// word first); pointers into the data segment come as DGROUP offsets.
// Rows reached through another area's call table answer "no wrapper"
// while that row is still empty.
#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sim_fx.h"
#include "flight/sim_keys.h"
#include "flight/sim_pal.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "flight/simtest.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"

namespace {

// Keeps the low 16 bits of argument i as an unsigned word, so an int32_t of -1 reaches the routine
// as 0xFFFF. U, S and L all expect the argument array to be called a, as it is in every lambda of
// the table, and they are undefined again after it.
#define U(i) uint16_t(a[i])
// The same 16 bits read as signed: an argument of 0xFFF0 becomes -16. The choice between U and S
// decides how a word above 0x7FFF widens when the routine or the result needs more bits.
#define S(i) int16_t(a[i])
// Takes two slots, i and i + 1, so the argument after L(3) is number 5. With a[3] = 0x1800 and
// a[4] = 2 the value is 0x21800. The low word passes through uint16_t first; otherwise a negative
// slot would sign-extend and fill the high half with ones.
#define L(i) int32_t(uint32_t(uint16_t(a[i])) | (uint32_t(uint16_t(a[(i) + 1])) << 16))

// A routine with a value, one without, and one reached through a row of
// another area's table.
#define VAL(expr) [](const int32_t *a, int32_t *r) -> bool { (void)a; *r = int32_t(expr); return true; }
// The zero gives the caller a defined result where the routine has none to return. Commas inside a
// call's own parentheses do not split the macro argument, which lets expr be a call with several
// arguments.
#define RUN(expr) [](const int32_t *a, int32_t *r) -> bool { (void)a; expr; *r = 0; return true; }
// The row is tested on each call and not when the table is built, so a row filled in after the
// wiring is picked up. An empty row returns false before expr is evaluated, which avoids a call
// through a null pointer and leaves *r as it was.
#define ROW(row, expr)                                \
  [](const int32_t *a, int32_t *r) -> bool {          \
    (void)a;                                          \
    if (!(row)) return false;                         \
    expr;                                             \
    *r = 0;                                           \
    return true;                                      \
  }
// Like ROW, but the routine's value goes to *r. On false nothing has been stored there, so the
// caller must look at the returned bool before it reads the result; a 0 in *r counts as an answer
// only after true.
#define ROW_VAL(row, expr)                            \
  [](const int32_t *a, int32_t *r) -> bool {          \
    (void)a;                                          \
    if (!(row)) return false;                         \
    *r = int32_t(expr);                               \
    return true;                                      \
  }

// Ties the name a test asks for to the lambda that unpacks the arguments and makes the call.
struct Wrap {
  const char *name;
  // Returns true when the routine ran and *r is set, false when its table row is empty. It gets no
  // argument count, so the caller must supply every slot the entry reads.
  SimTestWrapper w;
};

// The highest slot an entry reads sets how many words its caller passes: r3d_scene_draw takes ten
// arguments but thirteen words, because L(3), L(5) and L(7) use two each. When an argument changes
// between 16 and 32 bits, the indexes of those after it must move too.
const Wrap wraps[] = {
    {"fx_mul15", VAL(fx_mul15(S(0), S(1)))},
    {"fx_sin16", VAL(fx_sin16(U(0)))},
    {"fx_cos16", VAL(fx_cos16(U(0)))},
    {"fx_clamp", VAL(fx_clamp(S(0), S(1), S(2)))},
    {"fx_clamp_wrap", VAL(fx_clamp_wrap(S(0), S(1), S(2)))},
    {"fx_dist", VAL(fx_dist(S(0), S(1)))},
    {"fx_heading", VAL(fx_heading(S(0), S(1)))},
    {"fx_sin_mul", VAL(fx_sin_mul(U(0), S(1)))},
    {"fx_cos_mul", VAL(fx_cos_mul(U(0), S(1)))},
    {"fx_sext8", VAL(fx_sext8(U(0)))},
    {"fx_isqrt", VAL(fx_isqrt(S(0)))},
    {"fx_asin", VAL(fx_asin(S(0)))},
    {"fx_acos", VAL(fx_acos(S(0)))},
    {"fx_ratio_q15", VAL(fx_ratio_q15(S(0), S(1)))},
    {"lib_scale_eighths", VAL(lib_scale_eighths(S(0), S(1)))},
    {"lib_sign", VAL(lib_sign(S(0)))},
    {"pal_fade_step", VAL(pal_fade_step(U(0), U(1), S(2)))},
    {"line_clip_far", VAL(line_clip_far())},
    {"tables_clear", RUN(tables_clear())},
    {"edge_to_tables", RUN(edge_to_tables())},
    {"poly_flush_far", RUN(poly_flush_far(S(0)))},
    {"input_button", VAL(input_button(S(0)))},
    // The frame and the world step.
    {"sim_frame_step", RUN(sim_frame_step())},
    {"sim_key_and_signature", RUN(sim_key_and_signature())},
    {"input_command_key", RUN(input_command_key(U(0)))},
    {"snd_cue", RUN(snd_cue(S(0), S(1)))},
    {"snd_engine_refresh", RUN(snd_engine_refresh())},
    {"frame_params_update", RUN(frame_params_update())},
    {"frame_rate_halve", RUN(frame_rate_halve())},
    {"view_range_setup", RUN(view_range_setup())},
    {"hud_glideslope_update", RUN(hud_glideslope_update())},
    {"fx_smoke_update", RUN(fx_smoke_update())},
    {"fx_fall_update", RUN(fx_fall_update())},
    {"mission_cheat_rearm", RUN(mission_cheat_rearm())},
    {"cockpit_widgets_reset", RUN(cockpit_widgets_reset())},
    {"mission_name_targets", RUN(mission_name_targets())},
    {"sim_reset_clock_palette", RUN(sim_reset_clock_palette())},
    {"pal_time_of_day_step", RUN(pal_time_of_day_step())},
    {"mission_end", RUN(mission_end(U(0)))},
    {"mission_log_event", RUN(mission_log_event(uint8_t(a[0]), uint8_t(a[1])))},
    {"mission_world_export", RUN(mission_world_export())},
    {"cockpit_daynight_recolor", RUN(cockpit_daynight_recolor())},
    {"view_frame", RUN(view_frame())},
    {"pal_flight_load", RUN(pal_flight_load())},
    {"pal_save", RUN(pal_save())},
    {"pal_restore", RUN(pal_restore())},
    // The renderer.
    {"r3d_scene_draw", RUN(r3d_scene_draw(U(0), U(1), U(2), L(3), L(5), L(7), S(9), S(10), S(11), S(12)))},
    {"r3d_draw_world_objects", RUN(r3d_draw_world_objects())},
    {"map_render_terrain", RUN(map_render_terrain(U(0), S(1), S(2), S(3)))},
    {"terr_probe_cell", RUN(terr_probe_cell(U(0), U(1), S(2)))},
    {"terr_set_scenery_state", RUN(terr_set_scenery_state(U(0), uint8_t(a[1])))},
    // Through the other areas' tables.
    {"hud_lamp_recolor", ROW(sim_key_calls.hud_lamp_recolor, sim_key_calls.hud_lamp_recolor(U(0), S(1), S(2)))},
    {"hud_lamp_update", ROW(sim_key_calls.hud_lamp_update, sim_key_calls.hud_lamp_update(S(0), S(1)))},
    {"hud_lamp_timers", ROW(sim_step_calls.hud_lamp_timers, sim_step_calls.hud_lamp_timers())},
    {"hud_draw_fuel", ROW(sim_step_calls.hud_draw_fuel, sim_step_calls.hud_draw_fuel())},
    {"hud_fill_rect", ROW(sim_key_calls.hud_fill_rect, sim_key_calls.hud_fill_rect(S(0), S(1), S(2), S(3)))},
    {"msg_post", ROW(sim_key_calls.msg_post, sim_key_calls.msg_post(U(0)))},
    {"cockpit_keyblit",
     ROW(sim_step_calls.cockpit_keyblit, sim_step_calls.cockpit_keyblit(S(0), S(1), S(2), S(3), S(4), S(5)))},
    {"mfd_map_route", ROW(sim_step_calls.mfd_map_route, sim_step_calls.mfd_map_route())},
    {"mfd_map_restore_bg", ROW(sim_step_calls.mfd_map_restore_bg, sim_step_calls.mfd_map_restore_bg())},
    {"mfd_map_redraw", ROW(sim_step_calls.mfd_map_redraw, sim_step_calls.mfd_map_redraw(U(0), U(1)))},
    {"mfd_zoom_in", ROW(sim_key_calls.mfd_zoom_in, sim_key_calls.mfd_zoom_in())},
    {"mfd_zoom_out", ROW(sim_key_calls.mfd_zoom_out, sim_key_calls.mfd_zoom_out())},
    {"mfd_init_geometry", ROW(sim_step_calls.mfd_init_geometry, sim_step_calls.mfd_init_geometry())},
    {"mfd_left_select", ROW(sim_key_calls.mfd_left_select, sim_key_calls.mfd_left_select(S(0)))},
    {"mfd_right_select", ROW(sim_key_calls.mfd_right_select, sim_key_calls.mfd_right_select(S(0)))},
    {"mfd_tv_label", ROW(sim_key_calls.mfd_tv_label, sim_key_calls.mfd_tv_label())},
    {"mfd_refresh", ROW(sim_key_calls.mfd_refresh, sim_key_calls.mfd_refresh(S(0)))},
    {"mfd_nav_page", ROW(sim_key_calls.mfd_nav_page, sim_key_calls.mfd_nav_page())},
    {"mfd_weapons_page", ROW(sim_key_calls.mfd_weapons_page, sim_key_calls.mfd_weapons_page())},
    {"mfd_objectives_page", ROW(sim_step_calls.mfd_objectives_page, sim_step_calls.mfd_objectives_page())},
    {"wpn_release", ROW(sim_key_calls.wpn_release, sim_key_calls.wpn_release())},
    {"wpn_release_countermeasure",
     ROW(sim_key_calls.wpn_release_countermeasure, sim_key_calls.wpn_release_countermeasure(S(0)))},
    {"wpn_cm_tick", ROW(sim_step_calls.wpn_cm_tick, sim_step_calls.wpn_cm_tick())},
    {"wpn_gun_update", ROW(sim_step_calls.wpn_gun_update, sim_step_calls.wpn_gun_update())},
    {"wpn_proj_update_all", ROW(sim_step_calls.wpn_proj_update_all, sim_step_calls.wpn_proj_update_all())},
    {"ai_update_units", ROW(sim_step_calls.ai_update_units, sim_step_calls.ai_update_units())},
    {"ai_unit_takeoff", ROW(sim_step_calls.ai_unit_takeoff, sim_step_calls.ai_unit_takeoff(U(0), U(1)))},
    {"hud_threat_update", ROW(sim_step_calls.hud_threat_update, sim_step_calls.hud_threat_update())},
    {"mission_target_done", ROW(sim_step_calls.mission_target_done, sim_step_calls.mission_target_done(U(0)))},
    // The two screen coordinates go to the DGROUP offsets of arguments 2
    // and 3; the result says whether the point lies in the map window.
    {"mfd_map_to_screen",
     [](const int32_t *a, int32_t *r) -> bool {
       // Leaves before anything is written, so with an empty row both *r and the two data segment
       // words keep their old contents.
       if (!sim_step_calls.mfd_map_to_screen) return false;
       // The routine writes through host pointers while the test passes segment offsets, so the
       // coordinates land in locals first. Starting them at 0 keeps the stored words defined even
       // if the routine leaves one unset.
       int16_t sx = 0, sy = 0;
       *r = sim_step_calls.mfd_map_to_screen(U(0), U(1), &sx, &sy) ? 1 : 0;
       // Both words are stored whether the result is 1 or 0. The cast keeps the bit pattern, so a
       // coordinate of -1 is stored as 0xFFFF and has to be read back as signed.
       dg_w16(U(2), uint16_t(sx));
       dg_w16(U(3), uint16_t(sy));
       // True only says that the routine was called; whether the point is in the window is in *r.
       return true;
     }},
    {"terr_find_scenery_at",
     ROW_VAL(sim_step_calls.terr_find_scenery_at, sim_step_calls.terr_find_scenery_at(L(0), L(2)))},
    {"dmg_unit_kill", ROW_VAL(sim_later.dmg_unit_kill, sim_later.dmg_unit_kill(U(0)))},
    {"dmg_player_blast", ROW(sim_later.dmg_player_blast, sim_later.dmg_player_blast())},
    {"dmg_wobj_destroyable", ROW_VAL(sim_later.dmg_wobj_destroyable, sim_later.dmg_wobj_destroyable(U(0)))},
    {"dmg_object_destroy", ROW_VAL(sim_later.dmg_object_destroy, sim_later.dmg_object_destroy(U(0)))},
    {"obj_find_at", ROW_VAL(sim_later.obj_find_at, sim_later.obj_find_at(U(0), U(1)))},
    {"wpn_suit", ROW_VAL(sim_later.wpn_suit, sim_later.wpn_suit(U(0), U(1)))},
    {"obj_cls_ship", ROW_VAL(sim_later.obj_cls_ship, sim_later.obj_cls_ship(U(0)))},
    {"wpn_site_dist", ROW_VAL(sim_later.wpn_site_dist, sim_later.wpn_site_dist(U(0)))},
    {"fm_bomb_dive_angle", ROW_VAL(sim_later.fm_bomb_dive_angle, sim_later.fm_bomb_dive_angle())},
};

#undef U
#undef S
#undef L

// Reads both flags at each call, so a later change of render_mode takes effect without wiring
// again. Outside the test it is false whatever render_mode holds.
bool render_silent() { return sim_test.active && !sim_test.render_mode; }

}  // namespace

// Must run before sim_run is entered with startup_dump set, because sim_run calls the
// sim_startup_dump row without testing it and then exits with code 127.
void sim_selftest_wire() {
  // The return value is dropped, so the loop hands over the whole table whatever the answer for a
  // single name.
  for (const Wrap &w : wraps) (void)sim_test_wrap(w.name, w.w);
  sim_test_wrap_areas();
  sim_calls.sim_startup_dump = sim_test_startup_dump;
  // Installs the function itself and not its present answer, so the flags may still be set after
  // this call.
  r3d_hooks.sim_test_silent = render_silent;
  sim_rate_register();
}

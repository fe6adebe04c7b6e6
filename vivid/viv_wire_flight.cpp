// The Vivid rows of the flight program's call tables: the high-resolution
// redraws of the overlay symbols, tracers, explosions and the attitude
// ball, the wide view's overlay tests, the map window's canvas copy, the
// TV backdrop, the moving map's log and the threat scope of display
// refreshes. main calls it after the flight areas have wired their own rows.
#include "vivid/hr_check.h"
#include "vivid/hr_obj.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_hooks.h"
#include "vivid/viv_map.h"
#include "vivid/viv_scope.h"
#include "vivid/viv_wide.h"
#include "flight/cockpit_panel.h"
#include "flight/mfd_map.h"
#include "flight/sim_fm.h"
#include "flight/sim_step.h"
#include "flight/sim_threat.h"
#include "flight/sim_wpn.h"

void viv_wire_flight() {
  wpn_calls.viv_wide_pt = &viv_wide_pt;
  wpn_calls.viv_hr_pt_clear = [] {
    viv_hr_pt.valid = false;
    viv_hr_pt.size = 0;
  };
  wpn_calls.hr_project_point = [](int32_t x, int32_t y, int32_t z, int16_t on_screen) {
    hr_project_point(x, y, z, on_screen != 0);
  };
  wpn_calls.viv_wide_xfield = [](int32_t x, int32_t depth) { return int32_t(viv_wide_xfield(x, depth)); };
  wpn_calls.viv_wide_range = [](int16_t *x0, int16_t *x1, int16_t *y0, int16_t *y1) {
    int32_t a = *x0, b = *x1, c = *y0, d = *y1;
    viv_wide_range(&a, &b, &c, &d);
    *x0 = int16_t(a), *x1 = int16_t(b), *y0 = int16_t(c), *y1 = int16_t(d);
  };
  wpn_calls.viv_box_begin = [] { return int(viv_box_begin()); };
  wpn_calls.viv_box_end = [](int16_t x, int16_t y, int16_t size, int16_t shape, int16_t colour) {
    viv_box_end(x, y, size, shape != 0, uint8_t(colour));
  };
  wpn_calls.viv_diamond_end = [](int16_t x, int16_t y, int16_t colour) { viv_diamond_end(x, y, uint8_t(colour)); };
  wpn_calls.viv_wide_ovl = [](int16_t on) { viv_wide_ovl(on != 0); };
  wpn_calls.viv_tracer_p0 = viv_tracer_p0;
  wpn_calls.viv_tracer_begin = [] { return int(viv_tracer_begin()); };
  wpn_calls.viv_tracer_end = [](int16_t colour) { viv_tracer_end(uint8_t(colour)); };
  wpn_calls.viv_expl_pending = viv_expl_pending;
  cockpit_calls.viv_adi_begin = [](uint16_t seg, int16_t colour) { return viv_adi_begin(seg, uint8_t(colour)); };
  cockpit_calls.viv_adi_end = [](const int16_t *xy, int16_t count) { viv_adi_end(xy, count); };
  mfd_calls.viv_window_save = [](int16_t x, int16_t y, int16_t w, int16_t h) { viv_window_save(x, y, w, h); };
  mfd_calls.viv_window_restore = [](int16_t x, int16_t y, int16_t w, int16_t h) { viv_window_restore(x, y, w, h); };
  mfd_calls.viv_tint_note = viv_tint_note;
  mfd_calls.viv_tv_backdrop = viv_tv_backdrop;
  mfd_calls.viv_pass_continue = viv_pass_continue;
  hr_check_hooks.obj_stats = hr_obj_stats;
  threat_calls.viv_scope_pass = [](uint16_t page) { return int16_t(viv_scope_pass(page) ? 1 : 0); };

  // The moving map's log, read back by every display refresh.
  const auto log_on = [] { return viv_map_log_on; };
  mfd_calls.viv_map_log_on = log_on;
  mfd_calls.viv_map_log_plot = viv_map_log_plot;
  mfd_calls.viv_map_log_route = viv_map_log_route;
  mfd_calls.viv_map_log_arc = viv_map_log_arc;
  mfd_calls.viv_map_log_arc_end = viv_map_log_arc_end;
  mfd_calls.viv_map_log_reset = viv_map_log_reset;
  mfd_calls.viv_map_terrain_drawn = viv_map_terrain_drawn;
  sim_step_calls.viv_map_log_on = log_on;
  sim_step_calls.viv_map_log_key = viv_map_log_key;
  wpn_calls.viv_map_log_on = log_on;
  wpn_calls.viv_map_tag = [](int16_t cls, int16_t index) { viv_map_tag(cls, index); };
  fm_calls.viv_map_log_on = log_on;
  fm_calls.viv_map_tag = [](uint16_t cls, uint16_t index) { viv_map_tag(int(cls), int(index)); };
}

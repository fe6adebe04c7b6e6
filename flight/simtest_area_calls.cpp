// The self-test's wrappers of the cockpit, HUD and display routines, the
// frame overlay and views, and the weapons, AI, detection and flight-model
// routines. Arguments come in as 16-bit words; texts and contexts come as
// DGROUP offsets, which these routines already take.
#include "drivers/pixdrive.h"
#include "flight/cockpit_panel.h"
#include "flight/hud_front.h"
#include "flight/hud_overlay.h"
#include "flight/hud_prim.h"
#include "flight/mfd_map.h"
#include "flight/mfd_pages.h"
#include "flight/mfd_tv.h"
#include "flight/sim_ai.h"
#include "flight/sim_fm.h"
#include "flight/sim_threat.h"
#include "flight/sim_wpn.h"
#include "flight/simtest.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"

namespace {

#define U(i) uint16_t(a[i])
#define S(i) int16_t(a[i])
#define B(i) uint8_t(a[i])
#define F(i) (uint16_t(a[i]) != 0)

#define VAL(expr) [](const int32_t *a, int32_t *r) -> bool { (void)a; *r = int32_t(expr); return true; }
#define RUN(expr) [](const int32_t *a, int32_t *r) -> bool { (void)a; expr; *r = 0; return true; }

// Safety: the point list is copied out of the data segment through the
// bounded accessors, at most this many points; a larger count from a
// scenario line is cut to it rather than read past the copy.
constexpr int POLY_POINTS_MAX = 256;

// The original's entry took the context whose page it fills; ours fills
// the page selected now, so the wrapper selects the context's page around
// the call as the callers do.
bool w_poly_fill_far(const int32_t *a, int32_t *r) {
  const uint16_t ctx = U(0);
  int16_t n = S(1);
  if (n > POLY_POINTS_MAX) n = POLY_POINTS_MAX;
  int16_t pts[2 * POLY_POINTS_MAX];
  const uint16_t at = U(2);
  for (int i = 0; i < 2 * n; i++) pts[i] = dg_s16(uint16_t(at + 2 * i));
  // Under the 2D trace hook no driver is reached, as in fill_rows_far.
  const bool traced = r3d_trace != nullptr;
  const uint16_t saved = traced ? 0 : seg_get();
  if (!traced) page_select_r(dg_u16(uint16_t(ctx + GC_PAGE)));
  poly_fill_far(n, pts, B(3));
  if (!traced) seg_set(saved);
  *r = 0;
  return true;
}

struct Wrap {
  const char *name;
  SimTestWrapper w;
};

const Wrap wraps[] = {
    // 2D library.
    {"fill_rows_far", RUN(fill_rows_far(U(0), S(1), S(2), S(3), S(4)))},
    {"poly_fill_far", w_poly_fill_far},
    // Cockpit panel and the drawing layer.
    {"hud_lamp_set", RUN(hud_lamp_set(S(0), S(1)))},
    {"hud_digits_draw", RUN(hud_digits_draw(U(0), S(1), U(2)))},
    {"hud_number_draw", RUN(hud_number_draw(S(0), S(1)))},
    {"hud_draw_throttle", RUN(hud_draw_throttle())},
    {"hud_draw_store_count", RUN(hud_draw_store_count(S(0)))},
    {"hud_draw_store_counts", RUN(hud_draw_store_counts())},
    {"gfx_set_fg", RUN(gfx_set_fg(B(0)))},
    {"gfx_restore_rect", RUN(gfx_restore_rect(S(0), S(1), S(2), S(3)))},
    {"mfd_fill", RUN(mfd_fill(S(0), B(1)))},
    {"hud_line_clip", RUN(hud_line_clip(S(0), S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8)))},
    {"hud_line_full", RUN(hud_line_full(S(0), S(1), S(2), S(3)))},
    {"hud_line_view", RUN(hud_line_view(S(0), S(1), S(2), S(3)))},
    {"hud_line_win", RUN(hud_line_win(S(0), S(1), S(2), S(3)))},
    {"hud_box", RUN(hud_box(S(0), S(1), S(2), S(3), B(4)))},
    {"hud_pixel", RUN(hud_pixel(S(0), S(1), B(2)))},
    {"txt_draw", RUN(txt_draw(U(0), U(1), S(2), S(3), B(4)))},
    {"hud_text", RUN(hud_text(U(0), S(1), S(2), B(3)))},
    {"hud_num_left", RUN(hud_num_left(S(0), S(1), S(2), B(3)))},
    {"hud_num_right", RUN(hud_num_right(U(0), S(1), S(2), B(3)))},
    {"mfd_text", RUN(mfd_text(S(0), S(1), S(2), U(3), B(4)))},
    {"mfd_icon", RUN(mfd_icon(S(0), S(1), S(2), S(3)))},
    {"cockpit_refresh_panels", RUN(cockpit_refresh_panels())},
    // The moving map and the display pages.
    {"mfd_map_line", RUN(mfd_map_line(U(0), U(1), U(2), U(3)))},
    {"mfd_map_arc", RUN(mfd_map_arc(U(0), U(1), S(2), S(3), S(4), S(5), S(6)))},
    {"mfd_map_save_bg", RUN(mfd_map_save_bg())},
    {"hud_threat_bar", RUN(hud_threat_bar(S(0), B(1), S(2), S(3)))},
    {"mfd_fuel_bar", RUN(mfd_fuel_bar(S(0), B(1)))},
    {"fmt_2digit", RUN(fmt_2digit(S(0)))},
    {"fmt_clock_hhmm", RUN(fmt_clock_hhmm(U(0)))},
    {"fmt_clock_hhmmss", RUN(fmt_clock_hhmmss(U(0)))},
    {"site_name", RUN(site_name(U(0)))},
    {"msg_site_label", RUN(msg_site_label(U(0)))},
    {"nav_copy_xy", RUN(nav_copy_xy(U(0), U(1)))},
    {"hud_ils", RUN(hud_ils())},
    {"mfd_map_sx", VAL(mfd_map_sx(U(0)))},
    {"mfd_map_sy", VAL(mfd_map_sy(U(0)))},
    {"mfd_map_plot", VAL(mfd_map_plot(U(0), U(1), S(2), S(3)))},
    // The frame, the overlay and the views.
    {"sim_input_flight", RUN(sim_input_flight())},
    {"hud_overlay_frame", RUN(hud_overlay_frame())},
    {"mfd_scope_draw", RUN(mfd_scope_draw(U(0)))},
    {"mfd_w2s", RUN(mfd_w2s(U(0), U(1)))},
    {"mfd_target_box", RUN(mfd_target_box(S(0), S(1), U(2)))},
    {"hud_draw_front", RUN(hud_draw_front())},
    {"cockpit_draw_adi", RUN(cockpit_draw_adi())},
    {"r3d_project_point", RUN(r3d_project_point(S(0), S(1), S(2)))},
    {"hud_target_box", RUN(hud_target_box(S(0), S(1), S(2), S(3), S(4)))},
    {"hud_draw_diamond", RUN(hud_draw_diamond())},
    {"hud_update_aspect_label", RUN(hud_update_aspect_label())},
    {"hud_seeker_cross", RUN(hud_seeker_cross(F(0)))},
    {"hud_lock_bracket", RUN(hud_lock_bracket(F(0)))},
    {"hud_lock_indicator", RUN(hud_lock_indicator(F(0), F(1)))},
    {"hud_ping_label", RUN(hud_ping_label(U(0), S(1), S(2)))},
    {"hud_format_range", RUN(hud_format_range(S(0)))},
    {"obj_overlay_frame", RUN(obj_overlay_frame())},
    {"mfd_view_sky_bands", RUN(mfd_view_sky_bands(S(0)))},
    {"mfd_view_ground_bands", RUN(mfd_view_ground_bands(S(0), S(1)))},
    {"mfd_view_flir_tint", RUN(mfd_view_flir_tint(S(0), S(1)))},
    {"mfd_view_render", RUN(mfd_view_render(U(0), U(1), U(2), U(3), U(4), U(5), U(6), S(7), S(8)))},
    // Weapons, AI, detection and the flight model.
    {"wpn_seeker_check", VAL(wpn_seeker_check(U(0), U(1), U(2), S(3), S(4)))},
    {"wpn_unit_dist", VAL(wpn_unit_dist(U(0)))},
    {"ai_unit_radar", RUN(ai_unit_radar(U(0)))},
    {"det_site_radar_update", RUN(det_site_radar_update(U(0)))},
    {"det_alert_network", RUN(det_alert_network())},
    {"det_radar_warning", RUN(det_radar_warning())},
    {"fm_mat_to_euler", RUN(fm_mat_to_euler())},
    {"fm_mat_from_euler", RUN(fm_mat_from_euler())},
    // Set-up.
    {"hud_side_strips", RUN(hud_side_strips(B(0)))},
    {"hud_color_init", RUN(hud_color_init())},
    {"hud_layout_init", RUN(hud_layout_init())},
};

#undef U
#undef S
#undef B
#undef F

}  // namespace

void sim_test_wrap_areas() {
  for (const Wrap &w : wraps) (void)sim_test_wrap(w.name, w.w);
}

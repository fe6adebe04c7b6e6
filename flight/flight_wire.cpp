// The flight program's areas call one another through the tables each area
// owns; this fills the rows whose routines live in another area of the
// same program. main calls it after every area has wired its own rows.
#include "flight/flight_wire.h"
#include "flight/cockpit_panel.h"
#include "flight/hud_front.h"
#include "flight/hud_prim.h"
#include "flight/mfd_map.h"
#include "flight/mfd_pages.h"
#include "flight/mfd_tv.h"
#include "flight/sim_fm.h"
#include "flight/sim_fx.h"
#include "flight/sim_threat.h"
#include "flight/sim_wpn.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"

void flight_cross_wire() {
  // Detection, threats and the threat scope.
  threat_calls.frame_rate_halve = frame_rate_halve;
  threat_calls.msg_site_label = msg_site_label;
  threat_calls.mfd_nav_page = mfd_nav_page;
  threat_calls.mfd_refresh = [](uint16_t page) { mfd_refresh(int16_t(page)); };
  threat_calls.hud_threat_bar = [](int16_t v, uint16_t colour, int16_t y0, int16_t y1) {
    hud_threat_bar(v, uint8_t(colour), y0, y1);
  };
  threat_calls.mfd_map_plot = mfd_map_plot;
  threat_calls.mfd_map_arc = [](uint16_t x, uint16_t z, int16_t r, uint16_t colour, uint16_t joined, int16_t s,
                                int16_t e) { mfd_map_arc(x, z, r, int16_t(colour), int16_t(joined), s, e); };
  threat_calls.mfd_map_save_bg = mfd_map_save_bg;
  threat_calls.hud_line_clip = hud_line_clip;
  threat_calls.hud_line_full2 = hud_line_full2;
  threat_calls.mfd_icon = mfd_icon;
  // Weapons and the object overlay.
  wpn_calls.hud_draw_store_count = hud_draw_store_count;
  wpn_calls.hud_line_win = hud_line_win;
  wpn_calls.txt_draw = [](uint16_t ctx, uint16_t text, int16_t x, int16_t y, int16_t colour) {
    txt_draw(ctx, text, x, y, uint8_t(colour));
  };
  wpn_calls.hud_text2 = [](int16_t x, int16_t y, int16_t colour, uint16_t text) {
    hud_text2(text, x, y, uint8_t(colour));
  };
  wpn_calls.mfd_map_plot = mfd_map_plot;
  wpn_calls.mfd_view_render = [](uint16_t id, uint16_t x, uint16_t z, int16_t alt, uint16_t h, uint16_t p,
                                 uint16_t r, int16_t mode, int16_t zoom) {
    mfd_view_render(id, x, z, uint16_t(alt), h, p, r, mode, zoom);
  };
  // The flight model and the air units.
  fm_calls.hud_layout_init_far = hud_layout_init_far;
  fm_calls.fx_explosion_start = [](int16_t x, int16_t z, int16_t alt, int16_t timer) {
    dg_w16(SORTY_EXPL_X, uint16_t(x));
    dg_w16(SORTY_EXPL_Z, uint16_t(z));
    dg_w16(SORTY_EXPL_ALT, uint16_t(alt));
    dg_w16(SORTY_EXPL_TIMER, uint16_t(timer));
  };
  fm_calls.mfd_map_plot = mfd_map_plot;
  fm_calls.det_radar_signal = det_radar_signal;
  fm_calls.det_radar_warning = det_radar_warning;
  fm_calls.det_alert_network = det_alert_network;
  fm_calls.hud_threat_bar = hud_threat_bar;
  fm_calls.msg_site_label = msg_site_label;
  // The moving map and display control, and the per-frame effects.
  mfd_calls.mfd_scope_draw = [](uint8_t page) { mfd_scope_draw(page); };
  sim_fx_calls.mfd_clear = [](int16_t display, int16_t colour) { mfd_clear(display, uint8_t(colour)); };
}

// The two displays below the front cockpit's view: the moving map's
// projection, plotting, lines, arcs and route, the save and restore of the
// map background, the map redraw around the aircraft, the zoom keys, the
// page selection of both displays with their lamps, the threat bar, the TV
// direction label and the fuel bar.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Routines of other areas the displays draw with, and the Vivid hooks the
// map feeds. Every row may be null: the call is then skipped (a query row
// answers 0). The drawing rows start as the cockpit's own primitives; a
// test may put recorders in their place.
struct MfdCalls {
  // Cockpit drawing primitives. Texts are DGROUP offsets.
  void (*gfx_set_fg)(uint8_t colour);
  void (*hud_pixel)(int16_t x, int16_t y, uint8_t colour);
  void (*hud_line_clip)(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t left, int16_t right, int16_t top,
                        int16_t bottom, int16_t both);
  void (*hud_line_full2)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*hud_line_view)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*hud_box)(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
  void (*hud_fill_rect)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*hud_text)(uint16_t text, int16_t x, int16_t y, uint8_t colour);
  void (*hud_text2)(uint16_t text, int16_t x, int16_t y, uint8_t colour);
  void (*txt_draw)(uint16_t ctx, uint16_t text, int16_t x, int16_t y, uint8_t colour);
  void (*hud_num_left)(int16_t n, int16_t x, int16_t y, uint8_t colour);
  void (*hud_num_right)(uint16_t n, int16_t x, int16_t y, uint8_t colour);
  void (*mfd_clear)(int16_t display, uint8_t colour);
  void (*mfd_text)(int16_t display, int16_t column, int16_t row, uint16_t text, uint8_t colour);
  void (*msg_post)(uint16_t text);
  void (*hud_lamp_recolor)(uint16_t ctx, int16_t lamp, int16_t on);
  void (*hud_lamp_update)(int16_t link, int16_t value);
  void (*cockpit_keyblit)(int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t clip);
  // Threat scope on the left display.
  void (*mfd_scope_draw)(uint8_t page);
  // Vivid display pipeline: the map's shadow log.
  bool (*viv_map_log_on)();
  void (*viv_map_log_plot)(uint16_t x, uint16_t z, int16_t colour, int16_t big);
  void (*viv_map_log_route)();
  void (*viv_map_log_arc)(uint16_t x, uint16_t z, int16_t radius, int16_t colour, int16_t joined, int16_t start,
                          int16_t end);
  void (*viv_map_log_arc_end)();
  void (*viv_map_log_reset)();
  // The map's terrain has just been drawn afresh into the background (a
  // save after a site's first detection keeps the old terrain).
  void (*viv_map_terrain_drawn)();
  // Vivid renderer: the page shadow of a display window and the camera's
  // passes.
  void (*viv_window_save)(int16_t x, int16_t y, int16_t w, int16_t h);
  void (*viv_window_restore)(int16_t x, int16_t y, int16_t w, int16_t h);
  void (*viv_tint_note)(int32_t x, int32_t y, int32_t w, int32_t h);
  void (*viv_tv_backdrop)(uint16_t ctx);
  void (*viv_pass_continue)();
};
extern MfdCalls mfd_calls;
MfdCalls mfd_calls_default();

int16_t mfd_map_sx(uint16_t x);
int16_t mfd_map_sy(uint16_t z);
// 0 drawn or not applicable, 1 outside the window.
int16_t mfd_map_plot(uint16_t x, uint16_t z, int16_t colour, int16_t big);
bool mfd_map_to_screen(uint16_t x, uint16_t z, int16_t *sx, int16_t *sy);
void mfd_map_line(uint16_t x0, uint16_t z0, uint16_t x1, uint16_t z1);
void mfd_map_arc(uint16_t x, uint16_t z, int16_t radius, int16_t colour, int16_t joined, int16_t start, int16_t end);
void mfd_map_route();
void mfd_map_save_bg();
void mfd_map_restore_bg();
void mfd_map_redraw(uint16_t x, uint16_t z);
void mfd_zoom_in();
void mfd_zoom_out();
void mfd_init_geometry();
void mfd_left_select(int16_t page);
void mfd_right_select(int16_t page);
void mfd_refresh(int16_t page);
void hud_threat_bar(int16_t value, uint8_t colour, int16_t y0, int16_t y1);
void mfd_tv_label();
void mfd_fuel_bar(int16_t value, uint8_t colour);

// A lamp's state word is non-zero (false for a lamp outside the table).
bool mfd_lamp_lit(int16_t lamp);

// Puts the displays' routines into the flight program's call tables; main
// calls it at start.
void mfd_wire();

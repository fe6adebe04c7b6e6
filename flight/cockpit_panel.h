// The cockpit instrument panel below the front view: its lamps and their
// links and timers, the keyed pieces and icons taken from the cockpit art,
// the repaint of every instrument after the cockpit picture is reloaded,
// and the attitude-indicator ball.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// The Vivid canvas's redraw of the attitude ball. A null row is not called
// (the classic fill alone is drawn).
struct CockpitCalls {
  bool (*viv_adi_begin)(uint16_t seg, int16_t kind);
  void (*viv_adi_end)(const int16_t *points, int16_t count);
};
extern CockpitCalls cockpit_calls;

// Keyed blit from the art page to the page drawn now.
void cockpit_keyblit(int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t clip);
void mfd_icon(int16_t column, int16_t row, int16_t x, int16_t y);
void hud_lamp_set(int16_t lamp, int16_t state);
void hud_lamp_update(int16_t link, int16_t value);
void hud_lamp_timers();
void cockpit_refresh_panels();
void cockpit_draw_adi();

// Puts the panel's routines into the flight program's call tables; called
// by hud_wire.
void cockpit_wire();

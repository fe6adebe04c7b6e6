// The head-up display over the front cockpit view: speed and altitude
// tapes, heading scale, glass frame, HUD symbol, G readout and the pitch
// ladder turned with the roll, in both layouts and all three symbol sets.
// Every working value is left in the flight program's data segment.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

void hud_color_init();
void hud_color_init_far();
void hud_layout_init();
void hud_layout_init_far();
void hud_draw_front();
void hud_draw_far();

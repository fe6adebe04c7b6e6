// The threat scope redrawn inside display refreshes: the aircraft and every
// object at the refresh's interpolated position and heading, the lines on
// the vector layer at canvas resolution and the icons moved by sub-pixel
// offsets, so the scope turns and slides smoothly between sim frames.
#pragma once
#include <cstdint>
#include "vivid/viv_map.h"

// The flight program's scope asks this first inside a display pass; true
// when the refresh drew the scope page itself (the classic scope is then
// not drawn).
bool viv_scope_pass(uint16_t page);
// The drawing of the scope page at alpha, once a pass has taken it over:
// page selects the context of the clear and the source of the copy to the
// other page, as for the classic scope.
void viv_scope_draw(uint16_t page, double alpha);
// Scope pages drawn by refreshes so far (the map display's statistics line
// prints it).
uint64_t viv_scope_passes();

// The map display's decisions the scope pass reads (whether the scope is
// redrawn by this frame's refreshes, the running pass's kind and alpha, its
// trace rows) are in vivid/viv_map.h.

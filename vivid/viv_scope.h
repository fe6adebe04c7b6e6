// The threat scope redrawn inside display refreshes: the aircraft and every
// object at the refresh's interpolated position and heading, the lines on
// the vector layer at canvas resolution and the icons moved by sub-pixel
// offsets, so the scope turns and slides smoothly between sim frames.
#pragma once
#include <cstdint>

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

// Decisions of the map display that the scope pass reads. The map display
// defines them; until it is joined in they keep their neutral forms
// (viv_scope_later.cpp): no scope per refresh, no refresh pass, alpha 1,
// no trace rows.
// The scope page is redrawn by the refreshes of this frame (fps pipeline
// on, front cockpit, left page on the scope, not switched off by the test
// switch).
bool viv_map_scope_on();
// The pass running now is a refresh pass, and its alpha.
bool viv_map_pass_disp();
double viv_map_pass_alpha();
// One row of the pass's trace (class 4 is the scope); dropped when the
// pass's rows are full.
void viv_map_trace_row(uint8_t cls, int16_t index, const int32_t v[4], const int32_t a[4], const int32_t b[4]);

// The neutral forms of the driver's Vivid seam.
#include "drivers/viv_rec_seam.h"

// Holds the state and the callback table through which the graphics driver reports to Vivid,
// starting with everything off.
bool viv_shadow_on = false;
int32_t viv_vec_hold = 0;
int32_t viv_stamp_hold = 0;
int32_t viv_route = 0;

// Fills each entry, even the two that may be null, so a call through the table needs no test. The
// bool entries answer false, which leaves the drawing to the driver.
static constexpr VivRecSeam neutral = {
    .rec_line = [](uint16_t, uint16_t, uint8_t) {},
    .rec_fill = [](uint16_t, uint16_t, uint8_t) {},
    .rec_vecfill = [](uint16_t, uint16_t, uint8_t, uint8_t) {},
    .rec_remap = [](uint16_t, uint16_t, uint8_t, uint8_t, VivColourMap) { return false; },
    .page_cleared = [](uint16_t) {},
    .blit = [](uint16_t, int32_t, int32_t, uint16_t, int32_t, int32_t, int32_t, int32_t) {},
    .flip = [](uint32_t) {},
    .hud_begin = [](uint16_t, uint8_t, int16_t, int16_t, int16_t, int16_t, uint16_t) { return false; },
    .hud_end_line = [] {},
    .hud_begin_tick = [](uint16_t, uint8_t) { return false; },
    .hud_tick = [](int32_t, int32_t, int32_t, int32_t) {},
    .hud_end_tick = [] {},
    .rec_fill_run = [](uint16_t, uint16_t, uint32_t) {},
    .rec_art = [](uint16_t, uint16_t) {},
};
// Constant-initialized, so a wiring run from a static initializer holds.
VivRecSeam viv_rec = neutral;

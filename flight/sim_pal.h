// The flight program's palettes: the day, night and test sets with the
// theatre's patch, the displays' two ramps, the time-of-day fading, and
// saving and swapping the palette around the quit requester.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

constexpr uint16_t SORTY_PAL_LEN = 768;
constexpr uint16_t PAL_PATCH_LEN = 48;
constexpr uint8_t PAL_RAMP_FIRST = 152, PAL_RAMP_COUNT = 8;
// The theatre palette kind that keeps the sets unpatched.
constexpr uint8_t PAL_KIND_UNPATCHED = 2;

void pal_flight_load();
void pal_mfd_ramp_green();
void pal_mfd_ramp_rt();
void pal_save();
// Reads the whole DAC into the 768 bytes at DGROUP offset buf.
void pal_read_dac(uint16_t buf);
void pal_restore();
void pal_set_adv();
void sim_reset_clock_palette();
void pal_time_of_day_step();

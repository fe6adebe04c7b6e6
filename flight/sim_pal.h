// The flight program's palettes: the day, night and test sets with the
// theatre's patch, the displays' two ramps, the time-of-day fading, and
// saving and swapping the palette around the quit requester.
#pragma once
#include <cstdint>

// Palette blocks of the program image (6-bit RGB triplets).
constexpr uint16_t SORTY_RT_RAMP = 0x1212;      // colours 152-159 outside the cockpit (cur_pal's own)
constexpr uint16_t SORTY_ADV_PAL = 0x134A;      // the quit requester's picture
constexpr uint16_t SORTY_PATCH_112 = 0x1F4A;    // colours 112-127 for sets a, b, c, 48 bytes each
constexpr uint16_t SORTY_PATCH_160 = 0x1FDA;    // colours 160-175 for sets a, b, c
constexpr uint16_t SORTY_GREEN_RAMP = 0x206A;   // colours 152-159 in the front cockpit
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

// The animation player's routines shared between its files and the
// front-end self-test.
#pragma once
#include <cstdint>

// Animation counter handed to the self-test's cel hook (-1 before the first).
extern int32_t cur_file;

void fade_init(int16_t speed);
void fade_slice();
void fade_step();
void pal_load(uint8_t start, uint16_t count, const uint8_t *rgb);
// The timer routine and its tick callback.
void timer_step();
void tick_callback();

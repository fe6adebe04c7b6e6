// Smooth shading: the fractional distance shade of every placed or queued
// object, turned into the smooth-shade code of each solid fill and line,
// and the gradient laid over the sky and ground bands.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"

struct ShadeNote {
  bool valid;
  uint8_t level;   // the classic shade level it agrees with
  uint16_t frac;   // the exact shade in 1/64 of a level
};

extern bool hr_smooth;
extern ShadeNote hr_shade_cur;

// Hooks of the classic renderer (while a pass runs).
void hr_shade_object();
void hr_shade_queue(uint16_t entry);
void hr_shade_dequeue(uint16_t entry);
void hr_shade_colour(uint16_t colour);

// The code bits (bits 10-15) of a drawn colour word, and the colour before
// the classic darkening that true night classifies.
uint16_t hr_shade_code(uint16_t colour);
uint8_t hr_shade_lo(uint16_t colour);
void hr_shade_pass_begin();
// The band gradient over the backdrop: g the horizon offset in classic
// rows, the sixteen sky rows and ground rows of the bands.
void hr_band_blend(double g, const int16_t sky[16], const int16_t ground[16]);
// The same in two steps, for a caller that runs it with its own row work:
// the set-up (false when there is no gradient; else the rows from..to
// inclusive), then the gradient of one row, on any thread.
bool hr_band_prepare(double g, const int16_t sky[16], const int16_t ground[16], int32_t *from, int32_t *to);
void hr_band_row(int32_t y);
// The gradient of columns a..b of row y only; and the cells a..b of row y,
// outside the cockpit cut-out and on the canvas, set to v with the
// gradient the row pass would give them (blend: the row takes the
// gradient), in one writing.
void hr_band_row_part(int32_t y, int32_t a, int32_t b);
void hr_band_cells(int32_t y, int32_t a, int32_t b, uint16_t v, bool blend);
// A code from a signed step in 1/64: 1 below -31, 63 above 31, 0 for 0.
uint16_t hr_shade_code_of(int64_t m);
void hr_shade_regions(VivRegAdd add);

// The canvas's recording hooks: the per-pixel records and page events that
// viv_wire puts into the graphics driver's seam (drivers/viv_rec_seam.h),
// and the 3D renderer's records.
#pragma once
#include <cstdint>
#include "drivers/viv_rec_seam.h"

void viv_rec_line(uint16_t seg, uint16_t off, uint8_t colour);
void viv_rec_fill(uint16_t seg, uint16_t off, uint8_t colour);
void viv_rec_fill_run(uint16_t seg, uint16_t off, uint32_t n);
void viv_rec_art(uint16_t seg, uint16_t off);
void viv_rec_vecfill(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c);
bool viv_rec_remap(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c, VivColourMap map);
// Pixels the 3D renderer wrote (after the write); a span's colours are read
// back from the page, and a count of 0 or less records nothing.
void viv_rec_3d(uint16_t seg, uint16_t off, uint8_t colour);
void viv_rec_span3d(uint16_t seg, uint16_t off, int32_t count);
void viv_page_cleared(uint16_t seg);
void viv_flip(uint32_t bytes);

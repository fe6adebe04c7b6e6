// The flight program's small drawing layer of the cockpit, the HUD and the
// displays: clipped lines in their frames, pixels, outlines, fills on one or
// both pages, texts and numbers, the panel's 4x7 digit readouts, the display
// text grid, the HUD message line, the lamp recolouring and the glide-slope
// side strips. Texts are DGROUP offsets (the text routines upper-case them
// in place); contexts are DGROUP offsets of a GfxContext.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// The GfxContext of the page drawn now: the page-1 context when page_flag
// is set, else the page-0 context.
uint16_t hud_cur_ctx();

// --- lines ---
void hud_line_full(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void hud_line_full2(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void hud_line_clip(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t left, int16_t right, int16_t top,
                   int16_t bottom, int16_t both);
// Leaves draw_off and the clip window on the page-0 context's window.
void hud_line_view(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void hud_line_win(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void hud_pixel(int16_t x, int16_t y, uint8_t colour);
void hud_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);

// --- fills and copies ---
void gfx_set_fg(uint8_t colour);
void hud_fill_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void gfx_restore_rect(int16_t x, int16_t y, int16_t w, int16_t h);
// display 1 the left window, any other the right one.
void mfd_fill(int16_t display, uint8_t colour);
void mfd_clear(int16_t display, uint8_t colour);

// --- text ---
void txt_draw(uint16_t ctx, uint16_t text, int16_t x, int16_t y, uint8_t colour);
void hud_text(uint16_t text, int16_t x, int16_t y, uint8_t colour);
void hud_text2(uint16_t text, int16_t x, int16_t y, uint8_t colour);
void hud_num_left(int16_t n, int16_t x, int16_t y, uint8_t colour);
// Right-aligned on x at 4 pixels per character.
void hud_num_right(uint16_t n, int16_t x, int16_t y, uint8_t colour);
void mfd_text(int16_t display, int16_t column, int16_t row, uint16_t text, uint8_t colour);
void msg_post(uint16_t text);

// --- the panel's digit readouts (page 0 only) ---
void hud_digits_draw(uint16_t page, int16_t slot, uint16_t text);
void hud_number_draw(int16_t slot, int16_t n);
void hud_draw_fuel();
void hud_draw_throttle();
void hud_draw_store_count(int16_t type);
void hud_draw_store_counts();

// --- lamps and side strips ---
void hud_lamp_recolor(uint16_t ctx, int16_t lamp, int16_t on);
void hud_side_strips(uint8_t page);

// Puts these routines into the flight program's call tables and the
// renderer's hooks; main calls it at start.
void hud_wire();

// High-resolution objects and overlays: billboards and explosion sprites,
// distant dots, tracers, target boxes and diamonds, the HUD's lines and
// tick strips and the attitude indicator, redrawn at canvas resolution
// while the classic code draws them. A begin hook that answers true takes
// the primitive over (its classic pixels are still drawn and recorded, a
// hold counter keeps them off the fine version); its end hook draws it.
#pragma once
#include <cstdint>

void hr_obj_pass_begin();
void viv_bill_size(int16_t code, int16_t depth);
void viv_bill_note();
void viv_bill_pending(uint16_t entry);
void viv_tv_sprite_pending(uint16_t edge, int32_t size);
void viv_expl_pending(int16_t depth);
bool viv_sprite_begin(int16_t ctx);
void viv_sprite_end(uint16_t off, uint16_t seg, int32_t size);
void viv_dot_begin();
void viv_dot_end(uint8_t colour);
void viv_tracer_p0();
bool viv_tracer_begin();
void viv_tracer_end(uint8_t colour);
bool viv_box_begin();
void viv_box_end(int16_t x, int16_t y, int16_t half, bool hexagon, uint8_t colour);
void viv_diamond_end(int16_t x, int16_t y, uint8_t colour);
bool viv_hud_begin(uint16_t seg, uint8_t colour, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                   uint16_t offset);
void viv_hud_end_line();
bool viv_hud_begin_tick(uint16_t seg, uint8_t colour);
void viv_hud_tick(int32_t x, int32_t row, int32_t dir, int32_t len);
void viv_hud_end_tick();
bool viv_adi_begin(uint16_t seg, uint8_t colour);
// xy: count vertices as x, y pairs in the drawing window's coordinates.
void viv_adi_end(const int16_t *xy, int32_t count);

// The five counters: sprites, sprite pixels, dots, vector shapes, vector
// pixels; cleared when reset is set.
void hr_obj_stats(int32_t out[5], bool reset);

// How many of each kind were drawn at canvas resolution in this run, in
// every pass (printed with the display statistics).
enum { HR_OBJ_SPRITE, HR_OBJ_DOT, HR_OBJ_TRACER, HR_OBJ_BOX, HR_OBJ_DIAMOND, HR_OBJ_KINDS };
uint64_t hr_obj_kind_count(int kind);

// The pen-square segment writer and its clipped form (canvas pixels, clip
// rectangle inclusive), and the segment of the HUD area between two
// classic columns from a top row down to classic row 90.
void hr_vbres(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t left, int32_t top,
              int32_t right, int32_t bottom);
void hr_vseg_layer(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t left, int32_t top,
                   int32_t right, int32_t bottom);
void hr_vseg(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t first_col, int32_t last_col,
             int32_t top_row);
// The pen the segment writer uses: side and offset.
void hr_set_pen(int32_t side, int32_t offset);

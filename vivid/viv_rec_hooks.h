// Recording hooks the graphics driver calls while the Vivid page shadow is
// on (viv_shadow_on): per-pixel records, page events and HUD vector redraws.
#pragma once
#include <cstdint>

typedef uint8_t (*VivColourMap)(uint8_t c);

// Vector redraw hold and the route to the 3D layer; span fills read them.
// While viv_stamp_hold > 0 nothing is stamped onto the 3D layer.
extern int32_t viv_vec_hold;
extern int32_t viv_stamp_hold;
extern int32_t viv_route;

void viv_rec_line(uint16_t seg, uint16_t off, uint8_t colour);
void viv_rec_fill(uint16_t seg, uint16_t off, uint8_t colour);
void viv_rec_vecfill(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c);
bool viv_rec_remap(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c, VivColourMap map);
// Pixels the 3D renderer wrote (after the write); a span's colours are read
// back from the page, and a count of 0 or less records nothing.
void viv_rec_3d(uint16_t seg, uint16_t off, uint8_t colour);
void viv_rec_span3d(uint16_t seg, uint16_t off, int32_t count);
void viv_page_cleared(uint16_t seg);
void viv_blit(uint16_t src_seg, int32_t sx, int32_t sy, uint16_t dst_seg, int32_t dx, int32_t dy,
              int32_t w, int32_t h);
void viv_flip(uint32_t bytes);
bool viv_hud_begin(uint16_t seg, uint8_t colour, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                   uint16_t draw_offset);
void viv_hud_end_line();
bool viv_hud_begin_tick(uint16_t seg, uint8_t colour);
void viv_hud_tick(int32_t x, int32_t row, int32_t dir, int32_t len);
void viv_hud_end_tick();

// A tap the hooks divert to when a test installs one: an entry that is set
// is called in place of the hook (the canvas records nothing then); null
// entries and a null tap keep the hook's own behaviour.
struct VivRecTap {
  void (*rec_line)(uint16_t seg, uint16_t off, uint8_t colour);
  void (*rec_fill)(uint16_t seg, uint16_t off, uint8_t colour);
  void (*rec_vecfill)(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c);
  bool (*rec_remap)(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c, VivColourMap map);
  void (*page_cleared)(uint16_t seg);
  void (*blit)(uint16_t src_seg, int32_t sx, int32_t sy, uint16_t dst_seg, int32_t dx, int32_t dy,
               int32_t w, int32_t h);
  void (*flip)(uint32_t bytes);
  bool (*hud_begin)(uint16_t seg, uint8_t colour, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                    uint16_t draw_offset);
  void (*hud_end_line)();
  bool (*hud_begin_tick)(uint16_t seg, uint8_t colour);
  void (*hud_tick)(int32_t x, int32_t row, int32_t dir, int32_t len);
  void (*hud_end_tick)();
};
extern const VivRecTap *viv_rec_tap;

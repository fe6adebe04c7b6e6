// Neutral forms of the driver's HUD redraw and blit hooks: nothing is taken
// over, unless a test has installed a tap to watch them. The per-pixel
// records and page events are the canvas's own (viv_canvas.cpp).
#include "vivid/viv_rec_hooks.h"

int32_t viv_vec_hold = 0;
int32_t viv_stamp_hold = 0;
int32_t viv_route = 0;
const VivRecTap *viv_rec_tap = nullptr;

void viv_blit(uint16_t src_seg, int32_t sx, int32_t sy, uint16_t dst_seg, int32_t dx, int32_t dy,
              int32_t w, int32_t h) {
  if (viv_rec_tap && viv_rec_tap->blit) viv_rec_tap->blit(src_seg, sx, sy, dst_seg, dx, dy, w, h);
}
bool viv_hud_begin(uint16_t seg, uint8_t c, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                   uint16_t draw_offset) {
  if (viv_rec_tap && viv_rec_tap->hud_begin) return viv_rec_tap->hud_begin(seg, c, x0, y0, x1, y1, draw_offset);
  return false;
}
void viv_hud_end_line() {
  if (viv_rec_tap && viv_rec_tap->hud_end_line) viv_rec_tap->hud_end_line();
}
bool viv_hud_begin_tick(uint16_t seg, uint8_t c) {
  if (viv_rec_tap && viv_rec_tap->hud_begin_tick) return viv_rec_tap->hud_begin_tick(seg, c);
  return false;
}
void viv_hud_tick(int32_t x, int32_t row, int32_t dir, int32_t len) {
  if (viv_rec_tap && viv_rec_tap->hud_tick) viv_rec_tap->hud_tick(x, row, dir, len);
}
void viv_hud_end_tick() {
  if (viv_rec_tap && viv_rec_tap->hud_end_tick) viv_rec_tap->hud_end_tick();
}

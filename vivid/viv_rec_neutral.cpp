// Neutral forms of the driver's recording hooks: nothing is recorded and
// nothing is taken over, unless a test has installed a tap to watch them.
#include "vivid/viv_rec_hooks.h"

int32_t viv_vec_hold = 0;
int32_t viv_route = 0;
const VivRecTap *viv_rec_tap = nullptr;

void viv_rec_line(uint16_t seg, uint16_t off, uint8_t c) {
  if (viv_rec_tap && viv_rec_tap->rec_line) viv_rec_tap->rec_line(seg, off, c);
}
void viv_rec_fill(uint16_t seg, uint16_t off, uint8_t c) {
  if (viv_rec_tap && viv_rec_tap->rec_fill) viv_rec_tap->rec_fill(seg, off, c);
}
void viv_rec_vecfill(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c) {
  if (viv_rec_tap && viv_rec_tap->rec_vecfill) viv_rec_tap->rec_vecfill(seg, off, old_c, new_c);
}
bool viv_rec_remap(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c, VivColourMap map) {
  if (viv_rec_tap && viv_rec_tap->rec_remap) return viv_rec_tap->rec_remap(seg, off, old_c, new_c, map);
  return false;
}
void viv_page_cleared(uint16_t seg) {
  if (viv_rec_tap && viv_rec_tap->page_cleared) viv_rec_tap->page_cleared(seg);
}
void viv_blit(uint16_t src_seg, int32_t sx, int32_t sy, uint16_t dst_seg, int32_t dx, int32_t dy,
              int32_t w, int32_t h) {
  if (viv_rec_tap && viv_rec_tap->blit) viv_rec_tap->blit(src_seg, sx, sy, dst_seg, dx, dy, w, h);
}
void viv_flip(uint32_t bytes) {
  if (viv_rec_tap && viv_rec_tap->flip) viv_rec_tap->flip(bytes);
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

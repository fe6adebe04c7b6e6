// The cockpit panel: lamps, their links and timers, keyed art pieces and
// icons, the repaint after a cockpit picture reload and the attitude ball.
#include "flight/cockpit_panel.h"

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "flight/hud_prim.h"
#include "flight/mfd_map.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"

// Draws the cockpit's lamps, art pieces and attitude ball and enters these routines in the flight
// program's call tables. The lamp records, links, timers and blit blocks stay in the data segment
// and are reached through the dg_ accessors. Lamp routines compare a new value with the stored one
// and repaint on a difference, while the refresh repaints every lit lamp. Art pieces fill a block
// that is then copied out for the driver. The ball is drawn in a small clip window of its own, and
// the full-screen window is put back before its art goes on top.
CockpitCalls cockpit_calls = {};

namespace {

// The twelve words of a BlitKeyParams block and the two bytes after them.
constexpr uint16_t BLOCK_BYTES = BK_BYTES + 2;

uint16_t ctx0() { return dg_u16(SORTY_GFX_CTX_PTR0); }
bool in_cockpit() { return dg_u16(SORTY_COCKPIT_VIEW) != 0; }
// Folds any nonzero flag byte to page 1.
uint16_t cur_page() { return dg_u8(SORTY_PAGE_FLAG) ? 1 : 0; }

// The lamp number is not checked here: callers pass a constant, a loop index below
// SORTY_LAMP_REC_MAX or a number they have tested.
uint16_t lamp_state(int16_t lamp) {
  return dg_u16(uint16_t(sorty_rec(SORTY_LAMP_REC, SORTY_LAMP_REC_SIZE, uint16_t(lamp)) + LAMP_STATE));
}

// The driver reads the block from plain memory: it gets a copy taken
// through the bounded accessors.
void keyed(uint16_t block, bool clip) {
  uint8_t b[BLOCK_BYTES];
  mem_read(cur_dgroup, block, b, sizeof b);
  if (clip) blit_key_clip(b);
  else blit_key(b);
}

void block_set(uint16_t block, int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w, int16_t h) {
  // The art segment is read anew for each piece, so a block does not keep the segment of an
  // earlier load.
  dg_w16(uint16_t(block + BK_SRC_SEG), dg_u16(SORTY_ART_SEG));
  dg_w16(uint16_t(block + BK_SX), uint16_t(sx));
  dg_w16(uint16_t(block + BK_SY), uint16_t(sy));
  dg_w16(uint16_t(block + BK_DST_PAGE), cur_page());
  dg_w16(uint16_t(block + BK_DX), uint16_t(dx));
  dg_w16(uint16_t(block + BK_DY), uint16_t(dy));
  dg_w16(uint16_t(block + BK_W), uint16_t(w));
  dg_w16(uint16_t(block + BK_H), uint16_t(h));
}

// The world step and the views ask for a keyed piece with their own
// argument orders; both are unclipped.
void keyblit_step(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy) {
  cockpit_keyblit(dx, dy, sx, sy, w, h, 0);
}
// The destination comes before the size here but after it in keyblit_step. All six are int16_t, so
// the compiler would not notice a mix-up.
void keyblit_view(int16_t sx, int16_t sy, int16_t dx, int16_t dy, int16_t w, int16_t h) {
  cockpit_keyblit(dx, dy, sx, sy, w, h, 0);
}
void lamp_update_u(uint16_t link, uint16_t value) { hud_lamp_update(int16_t(link), int16_t(value)); }

// Turns a height above the ball's centre into a row. Row 14 is the middle of 28 and heights shrink
// to three quarters: 8 gives 14 - 8 + 2 = 8, and -8 gives 20.
int16_t adi_q(int16_t t) { return int16_t(14 - t + (t >> 2)); }

}  // namespace

void cockpit_keyblit(int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t clip) {
  block_set(SORTY_PIT_BLIT, dx, dy, sx, sy, w, h);
  dg_w8(uint16_t(SORTY_PIT_BLIT + BK_BYTES), clip ? 1 : 16);
  dg_w8(uint16_t(SORTY_PIT_BLIT + BK_BYTES + 1), uint8_t(clip));
  keyed(SORTY_PIT_BLIT, clip != 0);
}

// Icons are 7 by 7 pixels in 8-pixel cells of the art, so column 2, row 1 starts at (17, 49).
// Taking 3 off x and y centres the icon on the point.
void mfd_icon(int16_t column, int16_t row, int16_t x, int16_t y) {
  block_set(SORTY_ICON_BLIT, int16_t(x - 3), int16_t(y - 3), int16_t(8 * column + 1), int16_t(8 * row + 41), 7, 7);
  keyed(SORTY_ICON_BLIT, true);
}

void hud_lamp_set(int16_t lamp, int16_t state) {
  if (!in_cockpit() || !sorty_index_ok(lamp, SORTY_LAMP_REC_MAX)) return;
  if (lamp_state(lamp) == uint16_t(state)) return;
  hud_lamp_recolor(ctx0(), lamp, state);
}

void hud_lamp_update(int16_t link, int16_t value) {
  // Safety: a link number outside the link table names no lamp.
  if (!in_cockpit() || !sorty_index_ok(link, SORTY_LAMP_LINK_MAX)) return;
  const uint16_t r = sorty_rec(SORTY_LAMP_LINKS, SORTY_LAMP_LINK_SIZE, uint16_t(link));
  if (dg_s16(uint16_t(r + LINK_LAST)) == value) return;
  const int16_t lamp = dg_s16(uint16_t(r + LINK_LAMP));
  const int16_t on = value != dg_s16(uint16_t(r + LINK_DARK)) ? 1 : 0;
  hud_lamp_recolor(ctx0(), lamp, on);
  if (link == 2) hud_lamp_recolor(dg_u16(SORTY_SAVE_CTX_PTR), lamp, on);
  // Stored only once the cockpit test has passed, so a value that changes outside the cockpit view
  // still counts as new when it is next passed inside it.
  dg_w16(uint16_t(r + LINK_LAST), uint16_t(value));
}

void hud_lamp_timers() {
  static const int16_t lamps[3] = {14, 15, 24};
  for (int i = 0; i < 3; i++) {
    const uint16_t t = uint16_t(SORTY_LAMP_TIMERS + 2 * i);
    const int16_t count = dg_s16(t);
    // Taken before the decrement: a timer set to 2 keeps its lamp lit for two calls and the third
    // puts it out. The count also runs outside the cockpit view.
    const uint16_t running = count != 0 ? 1 : 0;
    if (running) dg_w16(t, uint16_t(count - 1));
    if (in_cockpit() && lamp_state(lamps[i]) != running) hud_lamp_recolor(ctx0(), lamps[i], int16_t(running));
  }
}

void cockpit_refresh_panels() {
  const uint16_t save = dg_u16(SORTY_SAVE_CTX_PTR);
  for (int16_t i = 0; i < int16_t(SORTY_LAMP_REC_MAX); i++) {
    if (!lamp_state(i)) continue;
    hud_lamp_recolor(ctx0(), i, 1);
    if (i <= 3) hud_lamp_recolor(save, i, 1);
  }
  mfd_left_select(dg_s16(SORTY_LMFD_OFF));
  mfd_right_select(dg_s16(SORTY_RMFD_PAGE));
  hud_draw_fuel();
  hud_draw_throttle();
  hud_draw_store_counts();
}

void cockpit_draw_adi() {
  offset_set(uint16_t(265 + 320 * 140));
  dg_w16(SORTY_CLIP2D_XMAX, 32);
  dg_w16(SORTY_CLIP2D_YMAX, 28);
  const uint16_t ctx = dg_u16(SORTY_ADI_CTX_PTR);
  const uint8_t flag = dg_u8(SORTY_PAGE_FLAG);
  dg_w16(uint16_t(ctx + GC_PAGE), uint16_t(int16_t(int8_t(flag))));
  dg_w16(uint16_t(ctx + GC_COLOUR), 9);
  fill_rows_far(ctx, 0, 0, 32, 28);

  const int16_t cos_p = dg_s16(SORTY_HZ_COS_PITCH);
  // Near the vertical the pitch cosine is tiny: the divisor stays at 32.
  const int32_t e32 = int32_t(dg_s16(SORTY_HZ_SIN_PITCH)) * 16 / int32_t(cos_p > 32 ? cos_p : 32);
  // The divisor's floor keeps this within 16 bits: at most 32767 * 16 / 32 = 16383.
  const int16_t e = int16_t(e32);
  const int16_t k = -22600;
  const int16_t cr = dg_s16(SORTY_HZ_COS_ROLL), sr = dg_s16(SORTY_HZ_NSIN_ROLL);
  const int16_t a = fx_mul15(k, cr), b = fx_mul15(k, sr), c = fx_mul15(e, cr), s = fx_mul15(e, sr);
  // The first two points are the horizon edge, shifted by the pitch through c and s. The other two
  // leave the pitch out and lie far off, so the fill covers one side of the edge. With c 16 and b
  // 0 the edge is on row 14 - 16 + 4 = 2.
  const int16_t pts[8] = {int16_t(16 + a - s), adi_q(int16_t(c + b)), int16_t(16 - a - s), adi_q(int16_t(c - b)),
                          int16_t(16 - a - b), adi_q(int16_t(a - b)), int16_t(16 + a - b), adi_q(int16_t(a + b))};
  const uint16_t saved = seg_get();
  page_select_r(cur_page());
  const bool viv = viv_shadow_on && cockpit_calls.viv_adi_begin && cockpit_calls.viv_adi_begin(video_draw_seg(), 1);
  poly_fill_far(4, pts, 1);
  if (viv && cockpit_calls.viv_adi_end) cockpit_calls.viv_adi_end(pts, 4);
  seg_set(saved);

  dg_w16(SORTY_CLIP2D_XMAX, 319);
  dg_w16(SORTY_CLIP2D_YMAX, 199);
  offset_set(0);
  // This piece lies over the ball, so it must follow the fill; the copy after it takes the
  // finished window to the other page.
  cockpit_keyblit(265, 138, 284, 33, 33, 33, 0);
  const uint16_t p = flag ? 1 : 0;
  blit_rect(p, 265, 140, uint16_t(1 - p), 265, 140, 32, 28);
}

void cockpit_wire() {
  sim_calls.cockpit_draw_adi = cockpit_draw_adi;
  sim_step_calls.hud_lamp_update = lamp_update_u;
  sim_step_calls.hud_lamp_timers = hud_lamp_timers;
  sim_step_calls.cockpit_keyblit = keyblit_step;
  sim_key_calls.hud_lamp_update = hud_lamp_update;
  sim_view_calls.hud_draw_throttle = hud_draw_throttle;
  sim_view_calls.cockpit_refresh_panels = cockpit_refresh_panels;
  sim_view_calls.cockpit_keyblit = keyblit_view;
}

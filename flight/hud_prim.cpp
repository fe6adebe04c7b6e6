// The cockpit's drawing layer: every HUD, panel and display routine draws
// through these lines, fills, texts, readouts and lamp recolours, all of
// whose state lives in the flight program's data segment.
#include "flight/hud_prim.h"

#include <cstdio>

#include "drivers/pixdrive.h"
#include "flight/cockpit_panel.h"
#include "flight/hud_front.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/viv_seam.h"
#include "render3d/edge2d.h"
#include "render3d/r3d_world.h"

namespace {

constexpr uint16_t L_X0 = SORTY_LINE2D, L_X1 = SORTY_LINE2D + 2, L_Y0 = SORTY_LINE2D + 4, L_Y1 = SORTY_LINE2D + 6;
// Room of a text the routines upper-case and draw; the longest text of the
// program is a message line.
constexpr uint16_t TEXT_CAP = 128;
// Safety: a readout slot's count comes from the image; more characters
// than the longest number buffer would read past the field.
constexpr uint16_t DIGITS_CAP = SORTY_NUM_TEXT_LEN;
constexpr uint16_t LAMP_SETS = (SORTY_LAMP_REC - SORTY_LAMP_COLOURS) / 16;

uint16_t ctx0() { return dg_u16(SORTY_GFX_CTX_PTR0); }
uint16_t ctx1() { return dg_u16(SORTY_GFX_CTX_PTR1); }

void full_screen() {
  dg_w16(SORTY_CLIP2D_XMAX, 319);
  dg_w16(SORTY_CLIP2D_YMAX, 199);
  offset_set(0);
}

void window(int16_t left, int16_t top, int16_t w, int16_t h) {
  offset_set(uint16_t(left + 320 * top));
  dg_w16(SORTY_CLIP2D_XMAX, uint16_t(w));
  dg_w16(SORTY_CLIP2D_YMAX, uint16_t(h));
}

void ctx_colour(uint16_t ctx) { color_set(dg_u16(uint16_t(ctx + GC_COLOUR))); }

// The clipper moves the ends of the line it is given, so a second drawing
// of the same line fills the record again.
void clip_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  dg_w16(L_X0, uint16_t(x0));
  dg_w16(L_X1, uint16_t(x1));
  dg_w16(L_Y0, uint16_t(y0));
  dg_w16(L_Y1, uint16_t(y1));
  line_clip_far();
}

void full_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  full_screen();
  ctx_colour(ctx0());
  clip_line(x0, y0, x1, y1);
  full_screen();
}

void both_colours(uint8_t colour) {
  dg_w16(uint16_t(ctx0() + GC_COLOUR), colour);
  dg_w16(uint16_t(ctx1() + GC_COLOUR), colour);
}

// The flight program's strupr, in place, bounded by the text room.
void upcase(uint16_t text) {
  for (uint16_t i = 0; i < TEXT_CAP; i++) {
    const uint16_t at = uint16_t(text + i);
    const uint8_t c = dg_u8(at);
    if (!c) return;
    if (c >= 'a' && c <= 'z') dg_w8(at, uint8_t(c - 32));
  }
}

// The driver reads the context and the text from plain memory: both are
// handed over as copies taken through the bounded accessors, and the
// context is written back for what the driver moved in it.
void draw_text(uint16_t ctx, uint16_t text) {
  uint8_t c[GC_BYTES];
  uint8_t s[TEXT_CAP + 1];
  mem_read(cur_dgroup, ctx, c, sizeof c);
  uint16_t n = 0;
  for (; n < TEXT_CAP; n++) {
    s[n] = dg_u8(uint16_t(text + n));
    if (!s[n]) break;
  }
  s[n] = 0;
  text_noclip(c, s);
  mem_write(cur_dgroup, ctx, c, sizeof c);
}

void put_host_text(uint16_t at, uint16_t cap, const char *s) {
  uint16_t i = 0;
  for (; i + 1 < cap && s[i]; i++) dg_w8(uint16_t(at + i), uint8_t(s[i]));
  dg_w8(uint16_t(at + i), 0);
}

uint16_t text_len(uint16_t at, uint16_t cap) {
  uint16_t n = 0;
  while (n < cap && dg_u8(uint16_t(at + n))) n++;
  return n;
}

bool in_cockpit() { return dg_u16(SORTY_COCKPIT_VIEW) != 0; }

// The last two digits of a readout below 100 into the padded field: two
// digits from 10, else '0' and the one digit.
void pad_two(int16_t n) {
  if (n >= 10) {
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 1), uint8_t('0' + n / 10));
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 2), uint8_t('0' + n % 10));
  } else {
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 1), '0');
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 2), uint8_t('0' + n));
  }
}

void lamp_recolor_page0(uint16_t lamp, uint16_t on) { hud_lamp_recolor(ctx0(), int16_t(lamp), int16_t(on)); }
void lamp_recolor_key(uint16_t ctx, int16_t lamp, int16_t on) { hud_lamp_recolor(ctx, lamp, on); }
void hud_text_host(int16_t x, int16_t y, uint8_t colour, const char *text) {
  // The start-up's load messages are host texts: they go through the
  // message buffer like the program's own.
  put_host_text(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN, text);
  hud_text(SORTY_MSG_BUF, x, y, colour);
}
void set_fg_wide(int16_t colour) { gfx_set_fg(uint8_t(colour)); }

}  // namespace

uint16_t hud_cur_ctx() { return dg_u8(SORTY_PAGE_FLAG) ? ctx1() : ctx0(); }

void hud_line_full(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { full_line(x0, y0, x1, y1); }
void hud_line_full2(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { full_line(x0, y0, x1, y1); }

void hud_line_clip(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t left, int16_t right, int16_t top,
                   int16_t bottom, int16_t both) {
  window(left, top, int16_t(right - left), int16_t(bottom - top));
  ctx_colour(ctx0());
  const int16_t ax = int16_t(x0 - left), ay = int16_t(y0 - top), bx = int16_t(x1 - left), by = int16_t(y1 - top);
  clip_line(ax, ay, bx, by);
  if (both) {
    const uint8_t flag = flip_flag();
    dg_w8(SORTY_PAGE_FLAG, flag);
    page_select(flag == 0 ? 1 : 0);
    ctx_colour(ctx0());
    clip_line(ax, ay, bx, by);
    page_select(flag != 0 ? 1 : 0);
  }
  full_screen();
}

void hud_line_view(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  const uint16_t c = ctx0();
  const int16_t left = dg_s16(uint16_t(c + GC_CLIP_LEFT)), top = dg_s16(uint16_t(c + GC_CLIP_TOP));
  window(left, top, int16_t(dg_s16(uint16_t(c + GC_CLIP_RIGHT)) - left),
         int16_t(dg_s16(uint16_t(c + GC_CLIP_BOTTOM)) - top));
  ctx_colour(c);
  clip_line(x0, y0, x1, y1);
}

void hud_line_win(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (dg_u8(SORTY_HUD_LAYOUT) == 0) {
    hud_line_clip(x0, y0, x1, y1, 48, 271, 15, 90, 0);
    return;
  }
  window(99, 30, 121, 60);
  ctx_colour(ctx0());
  clip_line(int16_t(x0 - 99), int16_t(y0 - 30), int16_t(x1 - 99), int16_t(y1 - 30));
  full_screen();
}

void hud_pixel(int16_t x, int16_t y, uint8_t colour) {
  both_colours(colour);
  full_line(x, y, x, y);
}

void hud_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
  both_colours(colour);
  full_line(x0, y0, x1, y0);
  full_line(x0, y1, x1, y1);
  full_line(x0, y0, x0, y1);
  full_line(x1, y0, x1, y1);
}

void gfx_set_fg(uint8_t colour) { both_colours(colour); }

void hud_fill_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  fill_rows_far(ctx0(), x0, y0, x1, y1);
  fill_rows_far(ctx1(), x0, y0, x1, y1);
}

void gfx_restore_rect(int16_t x, int16_t y, int16_t w, int16_t h) {
  for (uint16_t page = 0; page < 2; page++)
    blit_rect(2, uint16_t(x), uint16_t(y), page, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h));
}

void mfd_fill(int16_t display, uint8_t colour) {
  both_colours(colour);
  if (display == 1) fill_rows_far(hud_cur_ctx(), 74, 110, 150, 169);
  else fill_rows_far(hud_cur_ctx(), 169, 110, 245, 169);
}
void mfd_clear(int16_t display, uint8_t colour) { mfd_fill(display, colour); }

void txt_draw(uint16_t ctx, uint16_t text, int16_t x, int16_t y, uint8_t colour) {
  dg_w16(uint16_t(ctx + GC_FONT), 0);
  dg_w16(uint16_t(ctx + GC_X), uint16_t(x));
  dg_w16(uint16_t(ctx + GC_Y), uint16_t(y));
  dg_w16(uint16_t(ctx + GC_COLOUR), colour);
  upcase(text);
  draw_text(ctx, text);
}

void hud_text(uint16_t text, int16_t x, int16_t y, uint8_t colour) { txt_draw(hud_cur_ctx(), text, x, y, colour); }
void hud_text2(uint16_t text, int16_t x, int16_t y, uint8_t colour) { txt_draw(hud_cur_ctx(), text, x, y, colour); }

void hud_num_left(int16_t n, int16_t x, int16_t y, uint8_t colour) {
  char b[SORTY_NUM_TEXT_LEN];
  snprintf(b, sizeof b, "%d", int(n));
  put_host_text(SORTY_HUD_NUM_TEXT, SORTY_NUM_TEXT_LEN, b);
  hud_text(SORTY_HUD_NUM_TEXT, x, y, colour);
}

void hud_num_right(uint16_t n, int16_t x, int16_t y, uint8_t colour) {
  char b[SORTY_NUM_TEXT_LEN];
  const int len = snprintf(b, sizeof b, "%ld", long(n));
  put_host_text(SORTY_HUD_NUM_TEXT, SORTY_NUM_TEXT_LEN, b);
  hud_text(SORTY_HUD_NUM_TEXT, int16_t(x - 4 * len), y, colour);
}

void mfd_text(int16_t display, int16_t column, int16_t row, uint16_t text, uint8_t colour) {
  if (!in_cockpit() || (display != 1 && display != 2)) return;
  const int16_t x = int16_t(4 * column + (display == 1 ? 74 : 169));
  hud_text(text, x, int16_t(6 * row + 110), colour);
}

void msg_post(uint16_t text) {
  // Safety: the message line holds 80 bytes; a longer text is cut there.
  const uint16_t n = text_len(text, uint16_t(SORTY_MSG_TEXT_LEN - 1));
  for (uint16_t i = 0; i < n; i++) dg_w8(uint16_t(SORTY_MSG_TEXT + i), dg_u8(uint16_t(text + i)));
  dg_w8(uint16_t(SORTY_MSG_TEXT + n), 0);
  dg_w16(SORTY_MSG_TIMER, uint16_t(3 * dg_u16(SORTY_FRAME_TIME)));
  // The trace (--trace) shows every message line, for a person following
  // a run: detections, alerts, launches.
  if (prog_trace && !viv_sbx) {
    char line[SORTY_MSG_TEXT_LEN];
    mem_read(cur_dgroup, SORTY_MSG_TEXT, line, n);
    line[n] = 0;
    prog_log("[SORTY] message \"%s\" at clock %u", line, unsigned(dg_u16(SORTY_MISSION_CLOCK)));
  }
}

void hud_digits_draw(uint16_t page, int16_t slot, uint16_t text) {
  // Safety: a slot number outside the image's slot table draws nothing.
  if (!sorty_index_ok(slot, SORTY_DIGIT_SLOT_MAX)) return;
  const uint16_t s = sorty_rec(SORTY_DIGIT_SLOT, SORTY_DIGIT_SLOT_SIZE, uint16_t(slot));
  uint16_t x = dg_u16(s);
  const uint16_t y = dg_u16(uint16_t(s + 2));
  uint16_t max = dg_u16(uint16_t(s + 4));
  if (max > DIGITS_CAP) max = DIGITS_CAP;
  for (uint16_t i = 0; i < max; i++) {
    const uint8_t c = dg_u8(uint16_t(text + i));
    if (!c) break;
    const uint16_t gx = (c >= '1' && c <= '9') ? dg_u16(uint16_t(SORTY_DIGIT_GLYPH_X + 2 * c))
                                               : dg_u16(SORTY_DIGIT_GLYPH_ZERO);
    blit_rect(2, gx, 31, page, x, y, 4, 7);
    x = uint16_t(x + 5);
  }
}

void hud_number_draw(int16_t slot, int16_t n) {
  char b[SORTY_NUM_TEXT_LEN];
  snprintf(b, sizeof b, "%d", int(n));
  put_host_text(SORTY_NUM_TEXT, SORTY_NUM_TEXT_LEN, b);
  if (n >= 100) {
    hud_digits_draw(0, slot, SORTY_NUM_TEXT);
    return;
  }
  pad_two(n);
  hud_digits_draw(0, slot, SORTY_PAD_NUM3);
}

void hud_draw_fuel() {
  if (!in_cockpit()) return;
  const int16_t f = dg_s16(SORTY_FUEL);
  const int16_t n = int16_t((f < 9999 ? f : 9999) / 10);
  char b[SORTY_NUM_TEXT_LEN];
  snprintf(b, sizeof b, "%d", int(n));
  put_host_text(SORTY_NUM_TEXT, SORTY_NUM_TEXT_LEN, b);
  if (f >= 1000) {
    hud_digits_draw(0, 3, SORTY_NUM_TEXT);
    return;
  }
  if (f >= 100) {
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 1), uint8_t('0' + n / 10));
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 2), uint8_t('0' + n % 10));
  } else {
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 1), '0');
    dg_w8(uint16_t(SORTY_PAD_NUM3 + 2), uint8_t('0' + n));
  }
  hud_digits_draw(0, 3, SORTY_PAD_NUM3);
}

void hud_draw_throttle() {
  if (!in_cockpit()) return;
  hud_number_draw(4, dg_s16(SORTY_THROTTLE));
}

void hud_draw_store_count(int16_t type) {
  if (!in_cockpit()) return;
  // Safety: only the three countermeasure types have a stock and a slot.
  if (type < 1 || type > 3) return;
  const int16_t c = dg_s16(uint16_t(SORTY_CM_STOCK + 2 * type));
  char b[SORTY_NUM_TEXT_LEN];
  snprintf(b, sizeof b, "%d", int(c));
  put_host_text(SORTY_CM_NUM_TEXT, SORTY_NUM_TEXT_LEN, b);
  const int16_t slot = dg_s16(uint16_t(SORTY_CM_SLOTS + 2 * type));
  if (c <= 9) {
    dg_w8(uint16_t(SORTY_PAD_NUM2 + 1), uint8_t('0' + c));
    hud_digits_draw(0, slot, SORTY_PAD_NUM2);
  } else {
    hud_digits_draw(0, slot, SORTY_CM_NUM_TEXT);
  }
}

void hud_draw_store_counts() {
  for (int16_t t = 1; t <= 3; t++) hud_draw_store_count(t);
}

void hud_lamp_recolor(uint16_t ctx, int16_t lamp, int16_t on) {
  // Safety: a lamp number outside the 37 records names no lamp.
  if (!sorty_index_ok(lamp, SORTY_LAMP_REC_MAX)) return;
  const uint16_t r = sorty_rec(SORTY_LAMP_REC, SORTY_LAMP_REC_SIZE, uint16_t(lamp));
  const uint16_t x = dg_u16(uint16_t(r + LAMP_X)), y = dg_u16(uint16_t(r + LAMP_Y));
  const uint16_t x1 = uint16_t(x + dg_u16(uint16_t(r + LAMP_W))), y1 = uint16_t(y + dg_u16(uint16_t(r + LAMP_H)));
  const uint16_t set = dg_u16(uint16_t(r + LAMP_SET));
  // Safety: a colour set past the image's sets recolours nothing; the lamp
  // still takes its new state.
  if (set < LAMP_SETS) {
    uint8_t c[GC_BYTES];
    mem_read(cur_dgroup, ctx, c, sizeof c);
    const uint16_t base = uint16_t(SORTY_LAMP_COLOURS + 16 * set);
    const int pairs = set == 4 ? 4 : 2;
    for (int p = 0; p < pairs; p++) {
      const uint16_t off = dg_u16(uint16_t(base + 4 * p)), lit = dg_u16(uint16_t(base + 4 * p + 2));
      rect_recolor(c, x, y, x1, y1, on ? off : lit, on ? lit : off);
    }
  }
  dg_w16(uint16_t(r + LAMP_STATE), on ? 1 : 0);
}

void hud_side_strips(uint8_t page) {
  if (dg_u16(SORTY_SIDE_STRIPS_ON) == 0) return;
  const bool l1 = dg_u8(SORTY_HUD_LAYOUT) != 0;
  if (l1) {
    cockpit_keyblit(33, 0, 141, 0, 54, 91, 0);
    cockpit_keyblit(233, 0, 196, 0, 54, 91, 0);
  }
  const uint16_t lx = l1 ? 95 : 43, rx = l1 ? 219 : 272, ty = l1 ? 43 : 33, h = l1 ? 48 : 58;
  blit_rect(2, 264, 33, page, lx, ty, 6, h);
  blit_rect(2, 271, 33, page, rx, ty, 6, h);
  const int16_t want = dg_s16(SORTY_GLIDE_ROW), shown = dg_s16(SORTY_GLIDE_ROW_SHOWN);
  if (want != shown) {
    uint8_t c[GC_BYTES];
    mem_read(cur_dgroup, dg_u16(SORTY_SAVE_CTX_PTR), c, sizeof c);
    // Safety: only rows 1..3 have a marker record.
    auto marker = [&](int16_t row, bool lit) {
      if (row < 1 || row > 3) return;
      const uint16_t g = uint16_t(SORTY_GLIDE_ROWS + 6 * (row - 1));
      const int16_t y = dg_s16(g), gh = dg_s16(uint16_t(g + 2));
      const uint16_t hl = dg_u16(uint16_t(g + 4));
      rect_recolor(c, 252, uint16_t(y - 3), 259, uint16_t(y + gh - 3), lit ? 30 : hl, lit ? hl : 30);
    };
    if (shown != 0) marker(shown, false);
    if (want != 0) marker(want, true);
    dg_w16(SORTY_GLIDE_ROW_SHOWN, uint16_t(want));
  }
  blit_rect(2, 251, 67, page, uint16_t(lx - 10), 70, 10, 21);
}

void hud_wire() {
  sim_calls.gfx_set_fg = gfx_set_fg;
  sim_calls.hud_text = hud_text_host;
  sim_calls.gfx_restore_rect = gfx_restore_rect;
  sim_calls.hud_side_strips = hud_side_strips;
  sim_calls.hud_draw_far = hud_draw_far;
  sim_calls.hud_color_init_far = hud_color_init_far;
  sim_calls.hud_draw_store_counts = hud_draw_store_counts;
  sim_step_calls.hud_lamp_recolor = lamp_recolor_page0;
  sim_step_calls.hud_draw_fuel = hud_draw_fuel;
  sim_step_calls.hud_fill_rect = hud_fill_rect;
  sim_step_calls.msg_post = msg_post;
  sim_key_calls.hud_lamp_recolor = lamp_recolor_key;
  sim_key_calls.hud_fill_rect = hud_fill_rect;
  sim_key_calls.msg_post = msg_post;
  r3d_world_hooks.set_fg = set_fg_wide;
  r3d_world_hooks.line_view = hud_line_view;
  cockpit_wire();
}

// The shell's boxes: sprites, framed boxes, buttons, pop-up texts, modal
// dialogs and the sprite animation of the orders screen.
#include <cstring>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/input.h"
#include "platform/mem.h"

// Builds each box on the scratch page and copies it finished to the back page and the screen. The
// scratch page is shared: frame corners in its top four rows, the box from row 4, and the saved
// background below or beside it, so another box drawn before the restore overwrites that save.
// RZ_CTX2 must have the scratch page as its page, since the boxes are drawn through it and then
// copied from there. Pop-up geometry is kept in RZ_POPUP_*, a dialog's size in its own record. The
// sprite animation instead works on the back page and copies only the changed area to the screen.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_SCRATCH = 2, PAGE_PIC = 3;
constexpr uint16_t COLOUR_TOP = 224, COLOUR_LEFT = 225, COLOUR_INSIDE = 226, COLOUR_RIGHT = 229,
                   COLOUR_BOTTOM = 230;
constexpr uint16_t COLOUR_BOX_TEXT = 15, COLOUR_BOX_SHADOW = 8;
// Each button's text has a palette entry of its own, so ui_dialog_hover can light a button by
// changing the palette, without redrawing.
constexpr uint16_t COLOUR_BUTTON_SECOND = 231, COLOUR_BUTTON_FIRST = 232;
constexpr int16_t BUTTON_H = 16;
constexpr uint16_t FONT_BUTTON = 1, FONT_DIALOG = 4;
// Box and save need 2 * h + 4 rows when stacked: a height of 98 ends exactly at row 200, and 99
// would run off the page.
constexpr uint16_t POPUP_TALL = 99;  // from this height the save goes beside the box

uint8_t *ui_ctx_ptr(uint16_t off) { return mem + mem_lin(cur_dgroup, off); }
uint16_t ui_ctx_word(uint16_t ctx, int field) { return dg_u16(uint16_t(ctx + field)); }
void ui_ctx_set(uint16_t ctx, int field, uint16_t v) { dg_w16(uint16_t(ctx + field), v); }

void ui_show(uint16_t src_page, int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t dst_page) {
  blit_rect(src_page, uint16_t(x), uint16_t(y), dst_page, uint16_t(x), uint16_t(y), w, h);
}

// The back page gets the box too, so a later copy from it to the screen does not wipe the box out.
static void copy_to_both(uint16_t src_page, int16_t sx, int16_t sy, int16_t dx, int16_t dy, uint16_t w, uint16_t h) {
  blit_rect(src_page, uint16_t(sx), uint16_t(sy), PAGE_BACK, uint16_t(dx), uint16_t(dy), w, h);
  blit_rect(src_page, uint16_t(sx), uint16_t(sy), PAGE_SCREEN, uint16_t(dx), uint16_t(dy), w, h);
}

void ui_sprite_draw(uint16_t ctx, int16_t x, int16_t y, uint16_t seg) {
  sprite_scaled(ui_ctx_ptr(ctx), x, y, int16_t(mem_u16(seg, 0)), int16_t(mem_u16(seg, 2)), 0, seg);
}

// x1 and y1 belong to the rectangle. The colour stays set in the context, so text colours must be
// set after a fill.
static void fill(uint16_t ctx, uint16_t colour, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  ui_ctx_set(ctx, GC_COLOUR, colour);
  gfx_fill_rect(ui_ctx_ptr(ctx), x0, y0, x1, y1);
}

// Takes the four 2 by 2 corners from the top left 4 by 4 pixels of the scratch page, which must
// therefore stay intact. With x 0 and w 100 the top edge fills columns 2 to 97 and the right
// corner takes 98 and 99.
void ui_draw_frame(uint16_t ctx, int16_t x, int16_t y, int16_t w, int16_t h) {
  uint16_t page = ui_ctx_word(ctx, GC_PAGE);
  blit_rect(PAGE_SCRATCH, 0, 0, page, uint16_t(x), uint16_t(y), 2, 2);
  blit_rect(PAGE_SCRATCH, 2, 0, page, uint16_t(x + w - 2), uint16_t(y), 2, 2);
  blit_rect(PAGE_SCRATCH, 0, 2, page, uint16_t(x), uint16_t(y + h - 2), 2, 2);
  blit_rect(PAGE_SCRATCH, 2, 2, page, uint16_t(x + w - 2), uint16_t(y + h - 2), 2, 2);
  fill(ctx, COLOUR_TOP, int16_t(x + 2), y, int16_t(x + w - 3), int16_t(y + 1));
  fill(ctx, COLOUR_BOTTOM, int16_t(x + 2), int16_t(y + h - 2), int16_t(x + w - 3), int16_t(y + h - 1));
  fill(ctx, COLOUR_LEFT, x, int16_t(y + 2), int16_t(x + 1), int16_t(y + h - 3));
  fill(ctx, COLOUR_RIGHT, int16_t(x + w - 2), int16_t(y + 2), int16_t(x + w - 1), int16_t(y + h - 3));
  fill(ctx, COLOUR_INSIDE, int16_t(x + 2), int16_t(y + 2), int16_t(x + w - 3), int16_t(y + h - 3));
}

// cx is the centre, and the width returned includes 4 pixels of padding on each side: a text 40
// wide gives 48, starting at cx - 24. RZ_CTX2 keeps the button font afterwards.
uint16_t ui_draw_button(const char *s, int16_t cx, int16_t y, uint16_t colour) {
  ui_ctx_set(RZ_CTX2, GC_FONT, FONT_BUTTON);
  uint16_t bw = uint16_t(ui_text_width(RZ_CTX2, s) + 8);
  int16_t x = int16_t(cx - (bw >> 1));
  ui_draw_frame(RZ_CTX2, x, y, int16_t(bw), BUTTON_H);
  ui_ctx_set(RZ_CTX2, GC_COLOUR, colour);
  ui_text_shadow(RZ_CTX2, s, int16_t(x + 4), int16_t(y + 4));
  return bw;
}

// Width and height of s wrapped in a measuring copy of the box context.
static void measure(const char *s, uint16_t font, uint16_t width, bool centre, uint16_t *tw, uint16_t *th) {
  // Working on a copy leaves the real context's page, font and text position alone. The wrap
  // starts at y 0, so the y it leaves in the copy is the height.
  uint8_t copy[GC_BYTES];
  std::memcpy(copy, ui_ctx_ptr(RZ_CTX2), GC_BYTES);
  copy[GC_PAGE] = 0xFF;
  copy[GC_PAGE + 1] = 0xFF;
  copy[GC_FONT] = uint8_t(font);
  copy[GC_FONT + 1] = uint8_t(font >> 8);
  *tw = ui_text_wrap_at(copy, s, 0, 0, width, 8, centre);
  *th = uint16_t(copy[GC_Y] | (copy[GC_Y + 1] << 8));
}

static void box_text_colours() {
  ui_ctx_set(RZ_CTX2, GC_COLOUR, COLOUR_BOX_TEXT);
  ui_ctx_set(RZ_CTX2, GC_BACKGROUND, COLOUR_BOX_SHADOW);
}

// With centre set, x and y are the middle of the box, otherwise its top left corner; either way
// the box is pushed back inside the 320 by 200 screen. The text gets a margin of 6 pixels on each
// side.
void ui_popup_text(const char *s, int16_t x, int16_t y, uint16_t font, bool centre, uint16_t width) {
  uint16_t tw, th;
  measure(s, font, width, centre, &tw, &th);
  int16_t w = int16_t(tw + 12), h = int16_t(th + 12);
  dg_w16(RZ_POPUP_W, uint16_t(w));
  dg_w16(RZ_POPUP_H, uint16_t(h));
  int16_t bx, by;
  if (centre) {
    bx = int16_t(x - w / 2);
    // A box 100 wide centred on 300 would start at 250 and is moved to 220. The left limit comes
    // second, so a box that is too wide starts at 0.
    if (bx > 320 - w) bx = int16_t(320 - w);
    if (bx < 0) bx = 0;
    by = int16_t(y - h / 2);
  } else {
    bx = x < 0 ? 0 : (x + w > 320 ? int16_t(320 - w) : x);
    by = y;
  }
  if (by > 200 - h) by = int16_t(200 - h);
  if (by < 0) by = 0;
  dg_w16(RZ_POPUP_X, uint16_t(bx));
  dg_w16(RZ_POPUP_Y, uint16_t(by));
  // The background must be saved before copy_to_both overwrites it on the back page. A tall box
  // has its save to the right, which takes 2 * w columns of the page.
  if (h < POPUP_TALL)
    blit_rect(PAGE_BACK, uint16_t(bx), uint16_t(by), PAGE_SCRATCH, 0, uint16_t(h + 4), uint16_t(w), uint16_t(h));
  else
    blit_rect(PAGE_BACK, uint16_t(bx), uint16_t(by), PAGE_SCRATCH, uint16_t(w), 4, uint16_t(w), uint16_t(h));
  ui_draw_frame(RZ_CTX2, 0, 4, w, h);
  ui_ctx_set(RZ_CTX2, GC_FONT, font);
  box_text_colours();
  ui_text_wrap(RZ_CTX2, s, 6, 10, tw, 8, centre);
  copy_to_both(PAGE_SCRATCH, 0, 4, bx, by, uint16_t(w), uint16_t(h));
}

// Repeats the height test of ui_popup_text to find the save, so both must use the same limit.
void ui_popup_restore() {
  uint16_t w = dg_u16(RZ_POPUP_W), h = dg_u16(RZ_POPUP_H);
  int16_t bx = dg_s16(RZ_POPUP_X), by = dg_s16(RZ_POPUP_Y);
  if (h < POPUP_TALL)
    copy_to_both(PAGE_SCRATCH, 0, int16_t(h + 4), bx, by, w, h);
  else
    copy_to_both(PAGE_SCRATCH, int16_t(w), 4, bx, by, w, h);
}

// Looks only below the box, where ui_dialog_draw puts its save whatever the height.
void ui_popup_restore_box(uint16_t dlg, int16_t x, int16_t y) {
  uint16_t w = dg_u16(uint16_t(dlg + DLG_WIDTH)), h = dg_u16(uint16_t(dlg + DLG_HEIGHT));
  copy_to_both(PAGE_SCRATCH, 0, int16_t(h + 4), x, y, w, h);
}

static void put_rect(uint16_t at, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  dg_w16(at, uint16_t(x0));
  dg_w16(uint16_t(at + 2), uint16_t(y0));
  dg_w16(uint16_t(at + 4), uint16_t(x1));
  dg_w16(uint16_t(at + 6), uint16_t(y1));
}

// DLG_WIDTH goes in as the widest box allowed and comes out as the fitted width, so a second draw
// wraps to the fitted one: 200 allows text of 188, and text measured at 150 stores 162.
void ui_dialog_draw(uint16_t dlg, int16_t X, int16_t Y) {
  char msg[UI_TEXT_MAX + 1], b1[UI_TEXT_MAX + 1], b2[UI_TEXT_MAX + 1];
  ui_dg_text(dg_u16(uint16_t(dlg + DLG_TEXT)), msg, UI_TEXT_MAX);
  ui_dg_text(dg_u16(uint16_t(dlg + DLG_BUTTON1)), b1, UI_TEXT_MAX);
  const uint16_t second = dg_u16(uint16_t(dlg + DLG_BUTTON2));
  if (second) ui_dg_text(second, b2, UI_TEXT_MAX);
  uint16_t tw, th;
  measure(msg, FONT_DIALOG, uint16_t(dg_u16(uint16_t(dlg + DLG_WIDTH)) - 12), true, &tw, &th);
  // The 26 rows are 4 above the text, 6 down to the buttons, 16 of button and 4 below.
  const uint16_t w = uint16_t(tw + 12), h = uint16_t(th + 26);
  dg_w16(uint16_t(dlg + DLG_WIDTH), w);
  dg_w16(uint16_t(dlg + DLG_HEIGHT), h);
  ui_draw_frame(RZ_CTX2, 0, 4, int16_t(w), int16_t(h));
  ui_ctx_set(RZ_CTX2, GC_FONT, FONT_DIALOG);
  box_text_colours();
  ui_text_wrap(RZ_CTX2, msg, 6, 8, tw, 8, true);
  // One button sits in the middle, two at a third and two thirds. With tw 112 the box is 124 wide:
  // a single centre is 62, a pair 42 and 82.
  const uint16_t c1 = uint16_t((second ? uint16_t(tw + 8) / 3 : uint16_t(tw + 8) / 2) + 2);
  const uint16_t c2 = uint16_t(uint16_t(2 * tw + 16) / 3 + 2);
  const int16_t by = int16_t(th + 10);
  box_text_colours();
  uint16_t bw1 = ui_draw_button(b1, int16_t(c1), by, COLOUR_BUTTON_FIRST);
  const uint16_t rect = uint16_t(dlg + DLG_MENU + MENU_RECTS);
  // The hit rectangle is in screen coordinates. Its top is th + 6 where the button was drawn at th
  // + 10, because the box starts at row 4 of the scratch page.
  put_rect(rect, int16_t(X + c1 - bw1 / 2), int16_t(Y + th + 6), int16_t(X + c1 + bw1 / 2), int16_t(Y + th + 22));
  if (second) {
    box_text_colours();
    uint16_t bw2 = ui_draw_button(b2, int16_t(c2), by, COLOUR_BUTTON_SECOND);
    put_rect(uint16_t(rect + MENU_RECT_BYTES), int16_t(X + c2 - bw2 / 2), int16_t(Y + th + 6),
             int16_t(X + c2 + bw2 / 2), int16_t(Y + th + 22));
  }
  // Saved only now, since h is known after measuring, but still before the copy that covers the
  // back page.
  blit_rect(PAGE_BACK, uint16_t(X), uint16_t(Y), PAGE_SCRATCH, 0, uint16_t(h + 4), w, h);
  copy_to_both(PAGE_SCRATCH, 0, 4, X, Y, w, h);
}

static bool have_mouse() { return comm_u16(COMM_INPUT_DEVICES) & 2; }

// Modal: hover state and cursor position are put aside and given back at the end, so the menu
// underneath continues as it was. Returns the menu loop's result, which is never UI_MENU_CANCEL.
int ui_dialog_run(uint16_t dlg, int16_t X, int16_t Y) {
  const uint8_t hover = dg_u8(RZ_HOVER);
  const uint16_t cx = dg_u16(RZ_CURSOR_X), cy = dg_u16(RZ_CURSOR_Y);
  pal_set_rgb(231, RZ_RGB_NORMAL, 1);
  pal_set_rgb(232, RZ_RGB_NORMAL, 1);
  pal_queue_push(231, RZ_PAL_231, 2);
  ui_wait_ticks(1);
  ui_dialog_draw(dlg, X, Y);
  // Must follow ui_dialog_draw, which fills in the button rectangles. The menu loop and
  // ui_dialog_hover work on this copy.
  mem_copy_from(cur_dgroup, uint16_t(dlg + DLG_MENU), cur_dgroup, RZ_DIALOG_MENU, DLG_COPIED_BYTES);
  const uint16_t first = uint16_t(dlg + DLG_MENU + MENU_RECTS);
  // Puts the cursor 3 pixels inside the lower right corner of the first button: a right edge of
  // 140 and a bottom of 90 give 137, 87.
  dg_w16(RZ_CURSOR_X, uint16_t(dg_u16(uint16_t(first + 4)) - 3));
  dg_w16(RZ_CURSOR_Y, uint16_t(dg_u16(uint16_t(first + 6)) - 3));
  if (have_mouse()) mouse_set_pos();
  int r;
  do r = ui_menu_loop(RZ_DIALOG_MENU);
  while (r == UI_MENU_CANCEL);
  ui_wait_ticks(6);
  const uint16_t w = dg_u16(uint16_t(dlg + DLG_WIDTH)), h = dg_u16(uint16_t(dlg + DLG_HEIGHT));
  copy_to_both(PAGE_SCRATCH, 0, int16_t(h + 4), X, Y, w, h);
  dg_w8(RZ_HOVER, hover);
  dg_w16(RZ_CURSOR_X, cx);
  dg_w16(RZ_CURSOR_Y, cy);
  if (have_mouse()) mouse_set_pos();
  return r;
}

void ui_dialog_hover() {
  const int hit = ui_hit_test(uint16_t(RZ_DIALOG_MENU + MENU_RECTS), dg_u8(uint16_t(RZ_DIALOG_MENU + MENU_COUNT)));
  uint8_t state = 0;
  if (hit) {
    const int i = hit - 1;
    // Hit 1 lights entry 232 and resets 231; hit 2 does the reverse.
    pal_set_rgb(uint8_t(232 - i), RZ_RGB_HIGHLIGHT, 1);
    pal_set_rgb(uint8_t(231 + i), RZ_RGB_NORMAL, 1);
    state = uint8_t(i + 1);
  } else {
    pal_set_rgb(231, RZ_RGB_NORMAL, 1);
    pal_set_rgb(232, RZ_RGB_NORMAL, 1);
  }
  // Pushed only when the hovered button changes, so a resting cursor does not keep filling the
  // queue.
  if (state != dg_u8(RZ_HOVER)) pal_queue_push(231, RZ_PAL_231, 2);
  dg_w8(RZ_HOVER, state);
}

// --- sprite animation ---

constexpr uint16_t PIECE_BYTES = 12;

bool ui_anim_active() { return dg_u8(RZ_ANIM_LEFT) != 0; }

// Ignored while an animation is running. The zeroed call count makes the first step draw at once,
// and a last height of 0 means there is no old box to erase.
void ui_anim_start(uint8_t page, uint16_t pieces, uint16_t frames, uint8_t count) {
  if (ui_anim_active()) return;
  dg_w8(RZ_ANIM_PAGE, page);
  dg_w16(RZ_ANIM_PIECES, pieces);
  dg_w16(RZ_ANIM_FRAME, frames);
  dg_w8(RZ_ANIM_LEFT, count);
  dg_w8(RZ_ANIM_CALLS, 0);
  dg_w16(RZ_ANIM_LAST_H, 0);
}

// Draws on every eighth call and returns the frames left, 0 when idle. The byte counter wraps at
// 256, a multiple of 8, so the rhythm holds.
uint8_t ui_anim_step() {
  if (!ui_anim_active()) return 0;
  const uint8_t calls = dg_u8(RZ_ANIM_CALLS);
  dg_w8(RZ_ANIM_CALLS, uint8_t(calls + 1));
  if (calls & 7) return dg_u8(RZ_ANIM_LEFT);
  const uint16_t lx = dg_u16(RZ_ANIM_LAST_X), ly = dg_u16(RZ_ANIM_LAST_Y), lw = dg_u16(RZ_ANIM_LAST_W),
                 lh = dg_u16(RZ_ANIM_LAST_H);
  // The old box is erased on the back page only; the screen changes once, in the final copy, so
  // the bare picture does not flash between frames.
  if (lh) blit_rect(PAGE_PIC, lx, ly, PAGE_BACK, lx, ly, lw, lh);
  const uint16_t frame = dg_u16(RZ_ANIM_FRAME);
  // A frame is two bytes, its first piece and its number of pieces. Pieces are six words each, so
  // first 3 with k 1 reads at offset 48.
  const uint8_t first = dg_u8(frame), n = dg_u8(uint16_t(frame + 1));
  uint16_t x0 = 0xFFFF, y0 = 0xFFFF, x1 = 0, y1 = 0;
  for (uint8_t k = 0; k < n; k++) {
    const uint16_t p = uint16_t(dg_u16(RZ_ANIM_PIECES) + PIECE_BYTES * uint16_t(first + k));
    const uint16_t sx = dg_u16(p), sy = dg_u16(uint16_t(p + 2)), dx = dg_u16(uint16_t(p + 4)),
                   dy = dg_u16(uint16_t(p + 6)), w = dg_u16(uint16_t(p + 8)), h = dg_u16(uint16_t(p + 10));
    blit_rect(dg_u8(RZ_ANIM_PAGE), sx, sy, PAGE_BACK, dx, dy, w, h);
    if (dx < x0) x0 = dx;
    if (dy < y0) y0 = dy;
    if (uint16_t(dx + w) > x1) x1 = uint16_t(dx + w);
    if (uint16_t(dy + h) > y1) y1 = uint16_t(dy + h);
  }
  uint16_t nw = n ? uint16_t(x1 - x0) : 0, nh = n ? uint16_t(y1 - y0) : 0;
  if (!n) x0 = y0 = 0;
  // The union of the old and the new box goes to the screen.
  uint16_t ux0 = x0, uy0 = y0, ux1 = uint16_t(x0 + nw), uy1 = uint16_t(y0 + nh);
  if (lh) {
    // An empty frame has its box at 0, 0, which would stretch the union to the screen corner, so
    // the old box is used alone.
    if (!n) ux0 = lx, uy0 = ly, ux1 = uint16_t(lx + lw), uy1 = uint16_t(ly + lh);
    if (lx < ux0) ux0 = lx;
    if (ly < uy0) uy0 = ly;
    if (uint16_t(lx + lw) > ux1) ux1 = uint16_t(lx + lw);
    if (uint16_t(ly + lh) > uy1) uy1 = uint16_t(ly + lh);
  }
  // An old box over columns 10 to 30 and a new one over 20 to 50 are copied as one area from 10 to
  // 50.
  if (uy1 > uy0) blit_rect(PAGE_BACK, ux0, uy0, PAGE_SCREEN, ux0, uy0, uint16_t(ux1 - ux0), uint16_t(uy1 - uy0));
  dg_w16(RZ_ANIM_LAST_X, x0);
  dg_w16(RZ_ANIM_LAST_Y, y0);
  dg_w16(RZ_ANIM_LAST_W, nw);
  dg_w16(RZ_ANIM_LAST_H, nh);
  dg_w16(RZ_ANIM_FRAME, uint16_t(frame + 2));
  const uint8_t left = uint8_t(dg_u8(RZ_ANIM_LEFT) - 1);
  dg_w8(RZ_ANIM_LEFT, left);
  return left;
}

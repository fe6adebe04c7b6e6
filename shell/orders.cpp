// The orders screen: the pilot's theatre, orders setting and mission kind
// chosen from a menu of 17 items, each hovered item explained on a tooltip
// panel that slides open the first time.
#include "shell/orders.h"
#include <initializer_list>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/mem.h"
#include "platform/rtl.h"

// Lets the pilot pick a theatre, an orders setting and a mission kind, and writes each pick
// straight into the pilot record. ui_orders_screen shows the picture through ui_orders_draw, then
// loops on menu results until done or cancel. ui_orders_draw must run first: it takes the clean
// copy of the page that marks and the theatre name are later erased from. ui_orders_hover works
// one pass at a time, sharing with the tooltip code the last hovered item and the flag that tells
// whether the panel has opened.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_SCRATCH = 2, PAGE_CLEAN = 3, PAGE_ART = 4;
constexpr uint16_t PIC_ORDERS = 6, PIC_ORDERS_ART = 10;
constexpr int16_t DLG_X = 86, DLG_Y = 70;
constexpr int16_t PANEL_X = 0, PANEL_Y = 104, PANEL_ART_X = 186;
constexpr uint16_t PANEL_W = 134, PANEL_H = 96;
constexpr int16_t NAME_X = 212, NAME_Y = 121, NAME_TEXT_Y = 124;
constexpr uint16_t NAME_W = 70, NAME_H = 11;
constexpr uint16_t MARK_W = 12, MARK_H = 8;
constexpr uint8_t COLOUR_DONE = 239, COLOUR_KIND0 = 243, COLOUR_KIND2 = 241;
constexpr uint8_t PANEL_OPEN_STEPS = 9, PANEL_CLOSE_STEPS = 7;
constexpr int THEATRES = 10;  // the tables by theatre hold ten entries

static FarPtr pilot() { return dg_u32(RZ_PILOT_PTR); }
static uint16_t pilot_u16(uint16_t f) { return far_u16(far_add(pilot(), f)); }
static void pilot_w16(uint16_t f, uint16_t v) { far_w16(far_add(pilot(), f), v); }

// Safety: the pilot's words index tables of ten theatres, three settings
// and four kinds; a damaged record reads as one of their entries.
static uint16_t theatre() { return pilot_u16(PR_THEATRE) % THEATRES; }
static int setting() { return pilot_u16(PR_ORDERS_SETTING) % 3; }
static int kind() { return pilot_u16(PR_MISSION_KIND) & 3; }

static uint8_t item_theatre(int i) { return dg_u8(uint16_t(RZ_ITEM_THEATRE + i)); }
static uint8_t theatre_colour(uint16_t t) { return dg_u8(uint16_t(RZ_THEATRE_ITEM_COLOUR + t)); }
// The pilot's current theatre keeps its own colour, so the hover code leaves that item's palette
// entry alone.
static bool own_theatre_item(int i) { return i >= 1 && i <= ORDERS_ITEM_THEATRE_LAST && item_theatre(i) == theatre(); }

// --- marks ---

static int16_t mark_x(int p) { return dg_s16(uint16_t(RZ_ORDER_MARK_X + 2 * p)); }
static int16_t mark_y(int p) { return dg_s16(uint16_t(RZ_ORDER_MARK_Y + 2 * p)); }

static void mark_draw(int p) {
  ui_sprite_draw(RZ_CTX1, mark_x(p), mark_y(p), dg_u16(RZ_MARK_SPRITE));
  ui_sprite_draw(RZ_CTX0, mark_x(p), mark_y(p), dg_u16(RZ_MARK_SPRITE));
}

// Wipes the old mark on both pages from the clean copy, then draws the new one. The caller must
// work out from before it overwrites the pilot's word.
static void mark_move(int from, int to) {
  const uint16_t x = uint16_t(mark_x(from)), y = uint16_t(mark_y(from));
  for (uint16_t page : {PAGE_BACK, PAGE_SCREEN}) blit_rect(PAGE_CLEAN, x, y, page, x, y, MARK_W, MARK_H);
  fe_snd_cmd(UI_SND_MARK, 0);
  mark_draw(to);
}

// --- drawing ---

void ui_theatre_name_draw() {
  // The old name is wiped first, or a shorter one would leave its tail showing.
  blit_rect(PAGE_CLEAN, NAME_X, NAME_Y, PAGE_BACK, NAME_X, NAME_Y, NAME_W, NAME_H);
  ui_ctx_set(RZ_CTX1, GC_FONT, 4);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 8);
  char name[UI_TEXT_MAX + 1];
  ui_dg_text(dg_u16(uint16_t(RZ_THEATRE_NAMES + 2 * theatre())), name, UI_TEXT_MAX);
  ui_text(RZ_CTX1, name, NAME_X, NAME_TEXT_Y);
  blit_rect(PAGE_BACK, NAME_X, NAME_Y, PAGE_SCREEN, NAME_X, NAME_Y, NAME_W, NAME_H);
}

void ui_orders_draw() {
  ui_load_screen_pic(PIC_ORDERS_ART, PAGE_ART);
  // This copy has to come before the marks and the name are drawn, since it is what erases them.
  blit_rect(PAGE_BACK, 0, 0, PAGE_CLEAN, 0, 0, 320, 200);
  dg_w8(RZ_HOVER, 0);
  dg_w8(RZ_TOOLTIP_OPEN, 0);
  pal_set_rgb(theatre_colour(theatre()), RZ_RGB_CURRENT, 1);
  if (pilot_u16(PR_BAY_OPTION)) {
    // Reversed corners: the hit test never finds these two kinds.
    ui_order_desc(RZ_ORDERS_RECT_KIND0);
    ui_order_desc(RZ_ORDERS_RECT_KIND2);
    pal_set_rgb(COLOUR_KIND0, RZ_RGB_DISABLED, 1);
    pal_set_rgb(COLOUR_KIND2, RZ_RGB_DISABLED, 1);
  } else {
    // The rectangles live in the data segment, so corners reversed on an earlier visit are put
    // back in order here.
    ui_order_asc(RZ_ORDERS_RECT_KIND0);
    ui_order_asc(RZ_ORDERS_RECT_KIND2);
  }
  mark_draw(setting());
  mark_draw(3 + kind());
  ui_theatre_name_draw();
}

// --- tooltip panel ---

uint16_t tooltip_text(int i) {
  if (i >= 1 && i <= ORDERS_ITEM_THEATRE_LAST) return dg_u16(uint16_t(RZ_THEATRE_TIPS + 2 * item_theatre(i)));
  // The setting and kind tables are indexed by the item number itself: item 10 reads the word at
  // offset 20, item 13 the one at 26.
  if (i >= ORDERS_ITEM_SETTING0 && i < ORDERS_ITEM_KIND0) return dg_u16(uint16_t(RZ_ORDERS_TIPS + 2 * i));
  if (i >= ORDERS_ITEM_KIND0 && i <= ORDERS_ITEM_KIND_LAST) return dg_u16(uint16_t(RZ_KIND_TIPS + 2 * i));
  return 0;
}

static void panel_restore(uint16_t page) {
  blit_rect(PAGE_ART, PANEL_ART_X, PANEL_Y, page, PANEL_X, PANEL_Y, PANEL_W, PANEL_H);
}

void ui_tooltip_clear() {
  // A sliding panel is left alone; the open flag is not touched here, so the next tip appears
  // without a new slide.
  if (ui_anim_active()) return;
  panel_restore(PAGE_BACK);
  panel_restore(PAGE_SCREEN);
}

void ui_tooltip_show(const char *text) {
  if (!dg_u8(RZ_TOOLTIP_OPEN)) {
    // The text is dropped on this call; hover_anim_step shows the tip of whatever item is hovered
    // when the slide ends.
    if (!ui_anim_active()) ui_anim_start(PAGE_ART, RZ_PANEL_PIECES, RZ_PANEL_OPEN_FRAMES, PANEL_OPEN_STEPS);
    return;
  }
  panel_restore(PAGE_BACK);
  ui_ctx_set(RZ_CTX1, GC_FONT, 4);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 0);
  ui_ctx_set(RZ_CTX1, GC_BACKGROUND, 0xFFFF);
  ui_text_wrap(RZ_CTX1, text, 15, 120, 110, 8, false);
  blit_rect(PAGE_BACK, PANEL_X, PANEL_Y, PAGE_SCREEN, PANEL_X, PANEL_Y, PANEL_W, PANEL_H + 1);
}

static void show_tip(int h) {
  char text[UI_TEXT_MAX + 1];
  ui_tooltip_show(ui_dg_text(tooltip_text(h), text, UI_TEXT_MAX));
}

static void hover_anim_step(int h) {
  if (!ui_anim_active()) return;
  if (ui_anim_step() != 0) return;
  dg_w8(RZ_TOOLTIP_OPEN, 1);
  if (h >= 1 && h <= ORDERS_ITEM_KIND_LAST) show_tip(h);
}

static void hover_show(int h) {
  if (h >= 1 && h <= ORDERS_ITEM_KIND_LAST) show_tip(h);
  // An item's palette entry is 256 less its number: item 1 has 255, and item 17 has 239, which is
  // COLOUR_DONE.
  if (!own_theatre_item(h)) pal_queue_push(uint8_t(256 - h), RZ_RGB_HOVER, 1);
  dg_w8(RZ_HOVER, uint8_t(h));
}

void ui_orders_hover() {
  const int h = ui_hit_test(RZ_ORDERS_RECTS, dg_u8(RZ_ORDERS_COUNT));
  const int o = dg_u8(RZ_HOVER);
  if (o == 0) {
    if (h == 0)
      hover_anim_step(h);
    else
      hover_show(h);
    return;
  }
  if (o == h) {
    dg_w8(RZ_HOVER, uint8_t(h));
    hover_anim_step(h);
    return;
  }
  if (o <= ORDERS_ITEM_THEATRE_LAST) {
    // The item just left gets its resting colour back, unless it is the pilot's theatre.
    if (!own_theatre_item(o)) pal_queue_push(uint8_t(256 - o), RZ_RGB_THEATRE, 1);
  } else {
    pal_queue_push(uint8_t(256 - o), RZ_RGB_OPTION, 1);
  }
  if (h == 0 || h == ORDERS_ITEM_DONE) {
    ui_tooltip_clear();
    if (h == ORDERS_ITEM_DONE) pal_queue_push(COLOUR_DONE, RZ_RGB_HOVER, 1);
    dg_w8(RZ_HOVER, uint8_t(h));
    // The slide is stepped even with no tip to show, so it still finishes after the pointer moves
    // off.
    hover_anim_step(h);
    return;
  }
  hover_show(h);
}

// --- the screen ---

static void choose_theatre(int r) {
  const uint16_t t = item_theatre(r), old = theatre();
  // Compares the raw word, not theatre(): a damaged 13 reads as theatre 3, yet picking theatre 3
  // still stores a proper 3.
  if (t == pilot_u16(PR_THEATRE)) return;
  pal_queue_push(theatre_colour(old), RZ_RGB_THEATRE, 1);
  pilot_w16(PR_THEATRE, t);
  pal_queue_push(theatre_colour(theatre()), RZ_RGB_CURRENT, 1);
  ui_theatre_name_draw();
}

static void leave_with_the_panel_closing() {
  ui_cursor_erase();
  roster_save(false);
  if (dg_u8(RZ_TOOLTIP_OPEN)) ui_anim_start(PAGE_ART, RZ_PANEL_PIECES, RZ_PANEL_CLOSE_FRAMES, PANEL_CLOSE_STEPS);
  // Copies 62 columns, one a pass, to screen x 258..319, stepping the palette queue and the
  // closing panel along with them.
  for (uint16_t x = 241; x <= 302; x++) {
    pal_apply_queue();
    blit_rect(PAGE_SCRATCH, x, 167, PAGE_SCREEN, uint16_t(x + 17), 188, 1, 12);
    ui_anim_step();
  }
  ui_wait_ticks(30);
}

int ui_orders_screen() {
  ui_show_screen(PIC_ORDERS, ui_orders_draw);
  for (;;) {
    const int r = ui_menu_loop(RZ_MENU_ORDERS);
    if (r == UI_MENU_CANCEL) {
      // Cancel skips the roster_save of the done path, but picks already made stay in the pilot
      // record.
      ui_cursor_erase();
      return 0;
    }
    if (r == ORDERS_ITEM_DONE) {
      leave_with_the_panel_closing();
      return 0;
    }
    if (r < 1 || r > ORDERS_ITEM_KIND_LAST) continue;
    if (dg_u8(RZ_MISSION_SET)) {
      // With a mission set, any pick asks first, even of the current choice. Answer 2 drops the
      // pick; otherwise the mission flag is cleared and the pick goes on.
      if (ui_dialog_run(RZ_DLG_ORDERS_MISSION, DLG_X, DLG_Y) == 2) continue;
      dg_w8(RZ_MISSION_SET, 0);
    }
    if (r <= ORDERS_ITEM_THEATRE_LAST) {
      choose_theatre(r);
    } else if (r < ORDERS_ITEM_KIND0) {
      const int from = setting();
      pilot_w16(PR_ORDERS_SETTING, uint16_t(r - ORDERS_ITEM_SETTING0));
      mark_move(from, setting());
    } else {
      const int from = 3 + kind();
      // Items 13..16 become kinds 0..3.
      pilot_w16(PR_MISSION_KIND, uint16_t(r - ORDERS_ITEM_KIND0));
      mark_move(from, 3 + kind());
    }
  }
}

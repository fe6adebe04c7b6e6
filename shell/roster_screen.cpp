// The roster screen: the ten pilots in rows, the hovered pilot's card, a
// new pilot typed into a row, and the current pilot's options panel.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/rtl.h"

// Runs a menu loop in which choosing a row makes its pilot the working pilot and opens the options
// panel, the delete key types a new pilot into the row under the cursor, and leaving saves the
// roster. The working pilot lives behind a far pointer, apart from the ten rows, so choosing a row
// first stores the old pilot back in his own. Rows and the card are drawn on the back page, then
// copied to the screen, and erased from the clean page. Hovering changes palette colours, not
// pixels, and both hover callbacks share the byte at RZ_HOVER.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_CLEAN = 3, PAGE_ART = 4;
constexpr uint16_t PIC_ROSTER = 7, PIC_ROSTER_ART = 12;
constexpr int16_t ROW_X = 30, ROW_Y0 = 44, ROW_STEP = 10;
constexpr int16_t CARD_X = 36, CARD_Y = 159;
constexpr uint16_t CARD_W = 224, CARD_H = 41;
// The menu item after the ten rows; item numbers below it are rows, which is what the hover code
// tests before touching the card.
constexpr int ROW_LEAVE = 11;
constexpr int DLG_X = 86, DLG_Y = 70;
constexpr uint16_t NAME_TYPED_MAX = 29;
constexpr uint16_t NAME_WIDTH_MAX = 150;
constexpr int16_t PANEL_X = 192, PANEL_Y = 40;
constexpr uint16_t PANEL_W = 111, PANEL_H = 152;
constexpr int OPT_ITEMS = 10;
constexpr uint16_t RANK_LAST = 6, STATUS_LAST = 2;

static FarPtr pilot() { return dg_u32(RZ_PILOT_PTR); }
static uint16_t pilot_u16(uint16_t f) { return far_u16(far_add(pilot(), f)); }
static void pilot_w16(uint16_t f, uint16_t v) { far_w16(far_add(pilot(), f), v); }
// Offset of row k's record, with k from 0 to 9 and no check here: k = 3 gives D892h + 240 = D982h.
static uint16_t rec(int k) { return uint16_t(RZ_ROSTER + PR_BYTES * k); }
static uint16_t rec_u16(int k, uint16_t f) { return dg_u16(uint16_t(rec(k) + f)); }
// One palette entry per row, 255 for row 0 down to 246 for row 9, so a row is recoloured without
// being redrawn. These stay clear of 235 to 244, which the options panel uses.
static uint8_t row_colour(int k) { return uint8_t(255 - k); }
static int16_t row_y(int k) { return int16_t(ROW_Y0 + ROW_STEP * k); }

// Safety: rank and status index text tables; a damaged record reads as
// the last entry rather than an offset past the table.
static const char *rank_title(int k, char *buf) {
  // Read unsigned, so a negative rank also lands above the limit: FFFFh becomes 6.
  uint16_t rank = rec_u16(k, PR_RANK);
  if (rank > RANK_LAST) rank = RANK_LAST;
  return ui_dg_text(dg_u16(uint16_t(RZ_RANK_TITLES + 2 * rank)), buf, UI_TEXT_MAX);
}
static const char *table_text(uint16_t table, uint16_t i, uint16_t last, char *buf) {
  if (i > last) i = last;
  return ui_dg_text(dg_u16(uint16_t(table + 2 * i)), buf, UI_TEXT_MAX);
}
// At most 29 characters are read, so a name field without a NUL cannot run past the 30-byte
// buffers the callers pass.
static void rec_name(int k, char *buf) { ui_dg_text(uint16_t(rec(k) + PR_NAME), buf, PR_NAME_LEN - 1); }

// Safety: the count formats are game data; only their first %d is filled,
// any other conversion is printed as it stands.
static void format_count(char *out, size_t n, const char *fmt, int v) {
  size_t o = 0;
  bool done = false;
  // Stops one short of n so that the closing NUL always has a place; n must be at least 1.
  for (size_t i = 0; fmt[i] && o + 1 < n; i++) {
    if (!done && fmt[i] == '%' && fmt[i + 1] == 'd') {
      // snprintf returns the length it wanted, not what it wrote. With 4 bytes left and 12345 to
      // print it gives 5, but only 3 digits fit, so o moves by 3.
      int w = std::snprintf(out + o, n - o, "%d", v);
      if (w > 0) o += size_t(w) < n - o ? size_t(w) : n - o - 1;
      done = true;
      i++;
      continue;
    }
    out[o++] = fmt[i];
  }
  out[o] = 0;
}

static void queue_row(int k, uint16_t rgb) { pal_queue_push(row_colour(k), rgb, 1); }

// Draws on the back page only, in whatever font the context holds: the caller sets font 1
// beforehand and copies the row to the screen afterwards.
void roster_draw_row(int k, int16_t y) {
  blit_rect(PAGE_CLEAN, ROW_X, uint16_t(y), PAGE_BACK, ROW_X, uint16_t(y), 258, 8);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, row_colour(k));
  char title[UI_TEXT_MAX + 1], name[PR_NAME_LEN], line[UI_TEXT_MAX + PR_NAME_LEN + 1];
  rank_title(k, title);
  rec_name(k, name);
  std::snprintf(line, sizeof line, "%s%s", title, name);
  ui_text(RZ_CTX1, line, ROW_X, y);
  std::snprintf(line, sizeof line, "%ld", long(int32_t(dg_u32(uint16_t(rec(k) + PR_CAREER)))));
  // Right-aligned by subtracting the width: a number 30 pixels wide starts at 194 and ends at 224.
  ui_text(RZ_CTX1, line, int16_t(224 - ui_text_width(RZ_CTX1, line)), y);
  std::snprintf(line, sizeof line, "%d", int(int16_t(rec_u16(k, PR_MISSIONS))));
  ui_text(RZ_CTX1, line, int16_t(246 - ui_text_width(RZ_CTX1, line)), y);
  table_text(RZ_STATUS_TEXTS, rec_u16(k, PR_STATUS), STATUS_LAST, line);
  const int16_t w = int16_t(ui_text_width(RZ_CTX1, line));
  // Centred in a 35-pixel column from 253; a text 21 wide starts at 260. The column ends at 288,
  // the right edge of the strip erased above.
  ui_text(RZ_CTX1, line, int16_t(253 + (35 - w) / 2), y);
}

// Draws over the card area of the back page without erasing it, so the previous card must already
// be gone; roster_hover_cb sees to that when the hover leaves a row.
void roster_draw_info(int k) {
  char title[UI_TEXT_MAX + 1], name[PR_NAME_LEN], line[UI_TEXT_MAX + PR_NAME_LEN + 1];
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 1);
  ui_ctx_set(RZ_CTX1, GC_FONT, 4);
  rank_title(k, title);
  rec_name(k, name);
  std::snprintf(line, sizeof line, "%s%s", title, ui_str_last_word(name));
  // Cuts a long title and name to 24 characters. The buffer is far longer, so the write is
  // harmless when the text is shorter.
  line[24] = 0;
  ui_text(RZ_CTX1, line, 50, 159);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 28);
  std::snprintf(line, sizeof line, "Best Mission: %d", int(int16_t(rec_u16(k, PR_BEST))));
  ui_text(RZ_CTX1, line, 50, 168);
  std::snprintf(line, sizeof line, "Last Mission: %d", int(int16_t(rec_u16(k, PR_LAST))));
  ui_text(RZ_CTX1, line, 50, 176);
  ui_text(RZ_CTX1, table_text(RZ_ENEMY_TEXTS, rec_u16(k, PR_ENEMY_LEVEL), 3, line), 162, 160);
  ui_text(RZ_CTX1, table_text(RZ_FLIGHT_TEXTS, rec_u16(k, PR_FLIGHT_OPTION), 2, line), 162, 168);
  ui_text(RZ_CTX1, table_text(RZ_BAY_TEXTS, rec_u16(k, PR_BAY_OPTION), 1, line), 162, 176);
  // Record offsets of the medal counts in display order; j also picks the art strip and the
  // format, so the three must stay in step. Medals with a zero count take no room: if only the
  // first and third are held, they stand at x 36 and 74. All six end at 260, the card's right
  // edge.
  static const uint16_t medal_order[6] = {44, 38, 42, 40, 36, 34};
  int16_t x = 36;
  for (int j = 0; j < 6; j++) {
    const uint16_t count = rec_u16(k, medal_order[j]);
    if (!count) continue;
    blit_rect(PAGE_ART, 0, uint16_t(152 + 8 * j), PAGE_BACK, uint16_t(x), 191, 34, 8);
    char fmt[UI_TEXT_MAX + 1];
    ui_dg_text(RZ_MEDAL_FORMATS[j], fmt, UI_TEXT_MAX);
    format_count(line, sizeof line, fmt, int(int16_t(count)));
    ui_text_centered(RZ_CTX1, line, int16_t(x + 17), 184);
    x = int16_t(x + 38);
  }
  blit_rect(PAGE_BACK, CARD_X, CARD_Y, PAGE_SCREEN, CARD_X, CARD_Y, CARD_W, CARD_H);
}

// Passed to ui_show_screen as its hook, and works on the picture already on the back page.
void roster_screen_draw() {
  ui_load_screen_pic(PIC_ROSTER_ART, PAGE_ART);
  // The clean copy must be taken before any row is drawn, since rows, the card and the name editor
  // are all erased from it.
  blit_rect(PAGE_BACK, 0, 0, PAGE_CLEAN, 0, 0, 320, 200);
  ui_ctx_set(RZ_CTX1, GC_FONT, 1);
  for (int k = 0; k < ROSTER_SLOTS; k++) roster_draw_row(k, row_y(k));
  ui_ctx_set(RZ_CTX1, GC_FONT, 3);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 26);
  char caption[UI_TEXT_MAX + 1];
  ui_text_centered(RZ_CTX1, ui_dg_text(RZ_ROSTER_CAPTION, caption, UI_TEXT_MAX), 160, 144);
  const int slot = roster_current_slot();
  pal_set_rgb(row_colour(slot), RZ_RGB_CURRENT, 1);
  blit_rect(PAGE_BACK, ROW_X, ROW_Y0, PAGE_SCREEN, ROW_X, ROW_Y0, 270, 110);
  ui_cursor_set_pos(160, int16_t(ROW_STEP * slot + 47));
}

void roster_hover_cb() {
  // Gives the item under the cursor, 0 for none. The old item is undone before the new one is
  // shown, so moving from row to row wipes the old card first.
  const int h = ui_hit_test(uint16_t(RZ_MENU_ROSTER + MENU_RECTS), dg_u8(uint16_t(RZ_MENU_ROSTER + MENU_COUNT)));
  const int o = dg_u8(RZ_HOVER);
  const int slot = roster_current_slot();
  if (o != 0 && o != h) {
    // Item o is row o - 1, so this skips the current pilot's row, which keeps its own colour. Item
    // 4 is row 3, whose colour is 256 - 4 = 252.
    if (o - slot != 1) pal_queue_push(uint8_t(256 - o), RZ_RGB_ROW, 1);
    if (o < ROW_LEAVE) {
      blit_rect(PAGE_CLEAN, CARD_X, CARD_Y, PAGE_BACK, CARD_X, CARD_Y, CARD_W, CARD_H);
      blit_rect(PAGE_CLEAN, CARD_X, CARD_Y, PAGE_SCREEN, CARD_X, CARD_Y, CARD_W, CARD_H);
    }
  }
  if (h != 0 && h != o) {
    if (h - slot != 1) pal_queue_push(uint8_t(256 - h), RZ_RGB_HOVER, 1);
    if (h < ROW_LEAVE) roster_draw_info(h - 1);
  }
  dg_w8(RZ_HOVER, uint8_t(h));
}

static uint16_t wait_key() {
  // Nonzero means no key is waiting. The host is pumped meanwhile, and a quit request ends the
  // program here, as shell_exit does not return.
  while (kbd_empty_auxl() != 0) {
    host_pump();
    if (host_quit_requested()) shell_exit(0);
  }
  return kbd_get_auxl();
}

static void show_typed(int16_t y, const char *text, uint16_t caret) {
  blit_rect(PAGE_CLEAN, ROW_X, uint16_t(y), PAGE_BACK, ROW_X, uint16_t(y), 158, 8);
  ui_text(RZ_CTX1, text, ROW_X, y);
  char c[UI_TEXT_MAX + 1];
  ui_text(RZ_CTX1, ui_dg_text(caret, c, UI_TEXT_MAX), int16_t(ROW_X + ui_text_width(RZ_CTX1, text)), y);
  blit_rect(PAGE_BACK, ROW_X, uint16_t(y), PAGE_SCREEN, ROW_X, uint16_t(y), 158, 8);
}

// Shows the first rank's title with the typed name behind it and changes the record only on
// acceptance. The row's previous status is not looked at, so a killed or retired pilot can be
// replaced.
void roster_edit_name(int k) {
  const int16_t y = row_y(k);
  ui_cursor_erase();
  ui_ctx_set(RZ_CTX1, GC_FONT, 1);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, row_colour(k));
  char text[UI_TEXT_MAX + 1];
  // The title is held to 225 characters, so with 29 typed ones and the NUL it still fits the
  // buffer.
  ui_dg_text(dg_u16(RZ_RANK_TITLES), text, UI_TEXT_MAX - NAME_TYPED_MAX - 1);
  const size_t p = std::strlen(text);
  size_t len = p;
  show_typed(y, text, RZ_CARET);
  bool accept = true;
  // Reaching 29 characters or passing 150 pixels, title included, ends typing and accepts the name
  // as Enter does. The width is tested after a letter is added, so the last one may cross the
  // limit.
  while (len - p < NAME_TYPED_MAX && ui_text_width(RZ_CTX1, text) <= NAME_WIDTH_MAX) {
    // Only the low byte is kept; keys without a character, such as KEY_UP (4800h), give 0 and fall
    // through unused.
    const uint8_t c = uint8_t(wait_key());
    if (c == 27) {
      accept = false;
      break;
    }
    if (c == 13) break;
    if (c == 8) {
      // p marks the end of the title, so backspace cannot eat into it.
      if (len > p) text[--len] = 0;
    } else if (c >= 32 && c <= 126) {
      text[len++] = char(c);
      text[len] = 0;
    }
    show_typed(y, text, RZ_CARET_TYPED);
  }
  if (accept) {
    queue_row(roster_current_slot(), RZ_RGB_ROW);
    queue_row(k, RZ_RGB_CURRENT);
    const uint16_t r = rec(k);
    // Clears everything after the slot word, so rank, medals and scores start at 0. At most 29
    // bytes of name follow into the 30-byte field, which leaves it NUL-terminated.
    mem_set(cur_dgroup, uint16_t(r + PR_NAME), 0, PR_BYTES - PR_NAME);
    mem_write(cur_dgroup, uint16_t(r + PR_NAME), text + p, len - p);
    dg_w16(uint16_t(r + PR_ORDERS_SETTING), 2);
    dg_w16(uint16_t(r + PR_MISSION_KIND), 3);
    dg_w16(uint16_t(r + PR_SLOT), uint16_t(k));
    dg_w16(uint16_t(r + PR_STATUS), 0);
    roster_to_pilot(k);
  }
  // Redraws from the record: the new pilot after acceptance, or the untouched old one after Esc,
  // which also removes the typed text and caret.
  roster_draw_row(k, y);
  blit_rect(PAGE_BACK, ROW_X, uint16_t(y), PAGE_SCREEN, ROW_X, uint16_t(y), 270, 8);
}

// --- pilot options ---

static int16_t mark_x(int item) { return int16_t(dg_u8(uint16_t(RZ_OPT_MARK_X + item)) + PANEL_X); }
static int16_t mark_y(int item) { return int16_t(dg_u8(uint16_t(RZ_OPT_MARK_Y + item)) + PANEL_Y); }

static void mark_draw(int item) {
  // Drawn on both the back page and the screen, so no copy is needed afterwards.
  ui_sprite_draw(RZ_CTX1, mark_x(item), mark_y(item), dg_u16(RZ_MARK_SPRITE));
  ui_sprite_draw(RZ_CTX0, mark_x(item), mark_y(item), dg_u16(RZ_MARK_SPRITE));
}

static void mark_restore(int item) {
  const int16_t x = mark_x(item), y = mark_y(item);
  // The art page holds the bare panel at its top left corner, so taking off the panel's origin
  // gives the matching piece to put back on both pages.
  for (uint16_t page : {PAGE_BACK, PAGE_SCREEN})
    blit_rect(PAGE_ART, uint16_t(x - PANEL_X), uint16_t(y - PANEL_Y), page, uint16_t(x), uint16_t(y), 12, 8);
}

static void mark_move(int from, int to) {
  mark_restore(from);
  fe_snd_cmd(UI_SND_MARK, 0);
  mark_draw(to);
}

// The pilot's title typed out letter by letter at the panel's head.
static void type_title(int k) {
  char title[UI_TEXT_MAX + 1], name[PR_NAME_LEN], text[UI_TEXT_MAX + PR_NAME_LEN + 1], typed[UI_TEXT_MAX + PR_NAME_LEN + 1];
  rank_title(k, title);
  rec_name(k, name);
  std::snprintf(text, sizeof text, "%s%s", title, ui_str_last_word(name));
  for (uint16_t ctx : {RZ_CTX0, RZ_CTX1}) {
    ui_ctx_set(ctx, GC_FONT, 3);
    ui_ctx_set(ctx, GC_COLOUR, 28);
  }
  size_t n = 0;
  for (;;) {
    ui_wait_ticks(uint16_t(ui_rand_mod(6) + 6));
    if (!text[n]) break;
    typed[n] = text[n];
    typed[++n] = 0;
    // Tested before drawing, so a letter that would pass 82 pixels is dropped; text from x 217
    // then ends by 299, inside the panel's edge at 303.
    if (ui_text_width(RZ_CTX1, typed) > 82) break;
    fe_snd_cmd(UI_SND_TYPE, 0);
    ui_text(RZ_CTX0, typed, 217, 55);
    ui_text(RZ_CTX1, typed, 217, 55);
    if (n >= 50) break;
  }
}

// Edits the working pilot directly as choices are made. Item 10 keeps them by storing the pilot in
// his row; cancel undoes them by loading the row again, so the row must match the working pilot on
// entry.
void roster_options_screen() {
  ui_cursor_erase();
  const uint8_t hover = dg_u8(RZ_HOVER);
  // The byte holds a roster item here; left in place, the options callback would take it for one
  // of its own items and recolour the wrong entry. It is put back on the way out.
  dg_w8(RZ_HOVER, 0);
  const uint16_t cx = dg_u16(RZ_CURSOR_X), cy = dg_u16(RZ_CURSOR_Y);
  ui_cursor_set_pos(259, 180);
  // Ten colours, 235 to 244, the same ones the options hover callback changes.
  pal_queue_push(235, RZ_PAL_235, 10);
  // Saves what lies under the panel beside the bare panel on the art page. Both are 152 high and
  // so end just above the medal strips, which start at y 152.
  blit_rect(PAGE_BACK, PANEL_X, PANEL_Y, PAGE_ART, PANEL_W, 0, PANEL_W, PANEL_H);
  blit_rect(PAGE_ART, 0, 0, PAGE_BACK, PANEL_X, PANEL_Y, PANEL_W, PANEL_H);
  // Safety: a damaged option reads as one of its choices, so its mark is
  // one of the panel's.
  int enemy = 1 + (pilot_u16(PR_ENEMY_LEVEL) & 3), flight = 5 + pilot_u16(PR_FLIGHT_OPTION) % 3,
      bay = 8 + (pilot_u16(PR_BAY_OPTION) & 1);
  ui_sprite_draw(RZ_CTX1, mark_x(enemy), mark_y(enemy), dg_u16(RZ_MARK_SPRITE));
  ui_sprite_draw(RZ_CTX1, mark_x(flight), mark_y(flight), dg_u16(RZ_MARK_SPRITE));
  ui_sprite_draw(RZ_CTX1, mark_x(bay), mark_y(bay), dg_u16(RZ_MARK_SPRITE));
  blit_rect(PAGE_BACK, PANEL_X, PANEL_Y, PAGE_SCREEN, PANEL_X, PANEL_Y, PANEL_W, PANEL_H);
  const int slot = roster_current_slot();
  type_title(slot);
  int r;
  for (;;) {
    r = ui_menu_loop(RZ_MENU_OPTIONS);
    if (r == OPT_ITEMS || r == UI_MENU_CANCEL) break;
    if (r >= 1 && r <= 4) {
      // Items 1 to 4 stand for levels 0 to 3; the flight items from 5 and the bay items from 8 are
      // offset the same way.
      pilot_w16(PR_ENEMY_LEVEL, uint16_t(r - 1));
      if (r != enemy) mark_move(enemy, r), enemy = r;
    } else if (r >= 5 && r <= 7) {
      pilot_w16(PR_FLIGHT_OPTION, uint16_t(r - 5));
      if (r != flight) mark_move(flight, r), flight = r;
    } else if (r == 8 || r == 9) {
      pilot_w16(PR_BAY_OPTION, uint16_t(r - 8));
      const uint16_t kind = pilot_u16(PR_MISSION_KIND);
      // Bay option 1 moves mission kind 0 to 1 and 2 to 3. Going back to option 0 leaves the kind
      // as it is; only cancel brings the old one back.
      if (r == 9 && (kind == 0 || kind == 2)) pilot_w16(PR_MISSION_KIND, uint16_t(kind + 1));
      if (r != bay) mark_move(bay, r), bay = r;
    }
  }
  // The back page is restored as well as the screen, because later row and card copies are taken
  // from it.
  blit_rect(PAGE_ART, PANEL_W, 0, PAGE_BACK, PANEL_X, PANEL_Y, PANEL_W, PANEL_H);
  blit_rect(PAGE_ART, PANEL_W, 0, PAGE_SCREEN, PANEL_X, PANEL_Y, PANEL_W, PANEL_H);
  dg_w8(RZ_HOVER, hover);
  if (r == UI_MENU_CANCEL) {
    roster_to_pilot(slot);
    ui_cursor_set_pos(int16_t(cx), int16_t(cy));
  } else {
    roster_from_pilot(slot);
    ui_cursor_set_pos(297, 182);
  }
}

void roster_options_hover_cb() {
  const int h = ui_hit_test(uint16_t(RZ_MENU_OPTIONS + MENU_RECTS), dg_u8(uint16_t(RZ_MENU_OPTIONS + MENU_COUNT)));
  const int o = dg_u8(RZ_HOVER);
  // Item 1 has colour 244 and item 10 has 235. Unlike the roster, no item is exempt, as the choice
  // is shown by a mark and not by colour.
  if (o != 0 && o != h) pal_queue_push(uint8_t(245 - o), RZ_RGB_OPTION, 1);
  if (h != 0 && h != o) pal_queue_push(uint8_t(245 - h), RZ_RGB_HOVER, 1);
  dg_w8(RZ_HOVER, uint8_t(h));
}

// --- the screen ---

static void status_dialog(int k) {
  // Called only for a nonzero status; any value but 1 counts as killed.
  ui_dialog_run(rec_u16(k, PR_STATUS) == 1 ? RZ_DLG_RETIRED : RZ_DLG_KILLED, DLG_X, DLG_Y);
}

// A mission already set up is given up only when the player agrees.
static bool mission_may_go() {
  // The dialog runs only when a mission is set, and only answer 2 refuses.
  return !dg_u8(RZ_MISSION_SET) || ui_dialog_run(RZ_DLG_MISSION_SET, DLG_X, DLG_Y) != 2;
}

int roster_screen_run() {
  far_w16(dg_u32(RZ_FIRST_RUN_PTR), 0);
  ui_show_screen(PIC_ROSTER, roster_screen_draw);
  for (;;) {
    const int r = ui_menu_loop(RZ_MENU_ROSTER);
    if (r < 1) continue;
    if (r <= ROSTER_SLOTS) {
      const int k = r - 1;
      // Tested before the mission question, so picking a pilot who cannot fly never costs the
      // player a mission.
      if (rec_u16(k, PR_STATUS) != 0) {
        status_dialog(k);
        continue;
      }
      if (!mission_may_go()) continue;
      dg_w8(RZ_MISSION_SET, 0);
      const int cur = roster_current_slot();
      queue_row(cur, RZ_RGB_ROW);
      // Must come before the copy below, which overwrites the working pilot. It also matters when
      // the current row is chosen again: the row is brought up to date first, so the copy does not
      // bring back old values.
      roster_from_pilot(cur);
      for (uint16_t i = PR_NAME; i < PR_BYTES; i++) far_w8(far_add(pilot(), i), dg_u8(uint16_t(rec(k) + i)));
      // The copy starts at the name, so the slot is written from the row number and not taken from
      // the record.
      pilot_w16(PR_SLOT, uint16_t(k));
      queue_row(k, RZ_RGB_CURRENT);
      roster_options_screen();
      continue;
    }
    if (r == UI_MENU_HOTKEY + UI_POLL_DELETE) {
      // The menu returned the key, not an item, so the row is found from the cursor; 0 and the
      // leave item are ignored.
      const int hit = ui_hit_test(uint16_t(RZ_MENU_ROSTER + MENU_RECTS), dg_u8(uint16_t(RZ_MENU_ROSTER + MENU_COUNT)));
      if (hit == 0 || hit > ROSTER_SLOTS) continue;
      if (!mission_may_go()) continue;
      roster_edit_name(hit - 1);
      dg_w8(RZ_MISSION_SET, 0);
      continue;
    }
    if (r == ROW_LEAVE || r == UI_MENU_CANCEL) {
      ui_cursor_erase();
      // The screen can be left only with a pilot of status 0; otherwise the dialog is shown and
      // the loop goes on.
      if (pilot_u16(PR_STATUS) == 0) {
        const uint8_t bay = uint8_t(pilot_u16(PR_BAY_OPTION));
        // Bay option 1 marks both stores unavailable, and option 0 clears both marks.
        dg_w8(RZ_STORE0_UNAVAILABLE, bay);
        dg_w8(RZ_STORE1_UNAVAILABLE, bay);
        roster_save(true);
        return 0;
      }
      ui_dialog_run(pilot_u16(PR_STATUS) == 1 ? RZ_DLG_RETIRED : RZ_DLG_KILLED, DLG_X, DLG_Y);
    }
  }
}

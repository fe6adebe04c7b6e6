// The awards screen of the debriefing: the rank and award rules run once,
// then their results one text page at a time beside the pilot's ribbon
// bar: the promotion with its insignia, a withheld promotion, each medal
// with its picture, the first and the service ribbons, a withheld medal,
// a note when nothing came, and the retirement on the last mission.
#include <cstdio>
#include <cstring>
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/mem.h"

// Plays the awards part of the debriefing once, driven by a set of result bytes in ZAD's data
// segment. awards_screen clears those bytes, puts up the picture and lets promotion_check and
// award_check fill them; promo_text and medal_text then turn them into pages that each wait at a
// prompt. promo_text has to run first, because it can clear the medal byte that medal_text reads.
// Pictures are put together on page 1 and copied to the visible page 0, with the art taken from
// page 3 and the bare background from page 4.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_SHEET = 3, PAGE_CLEAN = 4;
constexpr uint16_t SND_AWARD = 36, SND_SILENCE = 0;
constexpr uint8_t TEXT_COLOUR = 253, TEXT_SHADOW = 254, TEXT_FONT = 4;
constexpr size_t AWARD_TEXT_BYTES = 512;
constexpr int RIBBONS_MAX = 12;
constexpr uint16_t LAST_MISSION = 99;

static const uint16_t results[] = {ZAD_PROMOTED,    ZAD_PROMO_WITHHELD,  ZAD_MEDAL_AWARDED,
                                   ZAD_MEDAL_WITHHELD, ZAD_SERVICE_RIBBON, ZAD_FIRST_RIBBON};

// --- the ribbon bar ---

int ribbon_list(uint8_t *list) {
  int n = 0;
  // Six medals, five ribbons and the three fixed entries could make 14, so whatever comes after
  // the twelfth is dropped. With all eleven earned, only number 11 of the fixed three still fits.
  auto add = [&](uint8_t r) {
    if (n < RIBBONS_MAX) list[n++] = r;
  };
  if (zad_pilot_u16(PR_MEDALS)) add(0);
  for (int m = 1; m <= 5; m++)
    if (zad_pilot_u16(uint16_t(PR_MEDALS + 2 * m))) add(uint8_t(m));
  for (int r = 0; r < 5; r++)
    if (zad_pilot_u16(uint16_t(PR_RIBBONS + 2 * r))) add(uint8_t(6 + r));
  add(11);
  add(12);
  add(13);
  return n;
}

// Where strip j of a bar of count strips lies on page 1: rows of three
// from the top, the last row at y 149 and an incomplete one centred.
void ribbon_place(int j, int count, int16_t *x, int16_t *y) {
  // Rows above the last one. For 7 strips this is 2, giving rows at y 145, 147 and 149; for 6 the
  // division also gives 2 and is lowered to 1, because the last row is full.
  int rows_above = count / 3;
  if (count % 3 == 0) rows_above--;
  *y = int16_t(149 + 2 * (j / 3) - 2 * rows_above);
  // For 8 strips the last row starts at index 6 and holds two, at x 136 and 147; for 7 it holds
  // one, at x 141. A full row uses 130, 141 and 152.
  const int last_row_start = (count - 1) / 3 * 3, in_last = count - last_row_start;
  if (j >= last_row_start && in_last < 3)
    *x = int16_t((in_last == 1 ? 141 : 136) + 11 * (j - last_row_start));
  else
    *x = int16_t(130 + 11 * (j % 3));
}

void ribbon_draw(int n, int i, int count) {
  int16_t x, y;
  ribbon_place(i, count, &x, &y);
  blit_rect(PAGE_SHEET, 260, uint16_t(2 * n), PAGE_BACK, uint16_t(x), uint16_t(y), 11, 2);
}

void ribbons_draw() {
  uint8_t list[RIBBONS_MAX];
  const int count = ribbon_list(list);
  for (int j = 0; j < count; j++) ribbon_draw(list[j], j, count);
}

void awards_cb() {
  char name[UI_TEXT_MAX + 1];
  blit_rect(PAGE_SCREEN, 0, 0, PAGE_BACK, 0, 0, 320, 200);
  // Page 4 keeps the picture before any ribbon or insignia is added, so that medal_text can fetch
  // the bare background back.
  blit_rect(PAGE_SCREEN, 0, 0, PAGE_CLEAN, 0, 0, 320, 200);
  load_pic(ui_dg_text(ZAD_AWARD_SHEET_PIC, name, UI_TEXT_MAX), PAGE_SHEET);
  ribbons_draw();
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
}

// --- text pages ---

void show_award_text(const char *text) {
  // The text goes through context 0 onto page 0, so page 1 still has the empty box and can wipe
  // the previous text. The box reaches y 70 and so covers the prompt's position too.
  blit_rect(PAGE_BACK, 152, 19, PAGE_SCREEN, 152, 19, 158, 52);
  ui_ctx_set(ZAD_CTX0, GC_FONT, TEXT_FONT);
  ui_text_wrap(ZAD_CTX0, text, 152, 19, 158, 8, true);
  prompt_continue(231, 63);
}

static const char *dg_word_text(uint16_t table, uint16_t i, char *buf) {
  // The table holds words that are themselves text offsets, hence the two reads. The index is not
  // checked here; callers must hold it to the table.
  return ui_dg_text(dg_u16(uint16_t(table + 2 * i)), buf, UI_TEXT_MAX);
}
static uint16_t crash_cause() { return zad_comm_u16(COMM_CRASH_CAUSE); }

void rank_picture() {
  const uint16_t rank = zad_pilot_u16(PR_RANK);
  blit_rect(PAGE_SHEET, 180, 0, PAGE_BACK, 219, 79, 80, 112);
  if ((rank >= 1 && rank <= 4) || rank == 6) {
    // These insignia lie 29 rows apart: rank 4 starts at row 87, rank 6 at row 145. Rank 0 and
    // ranks above 6 show the empty frame.
    const uint16_t sy = uint16_t(29 * (rank - 1));
    blit_rect(PAGE_SHEET, 286, sy, PAGE_BACK, 243, 98, 34, 29);
    blit_rect(PAGE_SHEET, 286, sy, PAGE_BACK, 243, 141, 34, 29);
  } else if (rank == 5) {
    // Rank 5 has pieces 39 pixels wide instead of 34, and a different one for each of its two
    // places.
    blit_rect(PAGE_SHEET, 281, 116, PAGE_BACK, 241, 98, 39, 29);
    blit_rect(PAGE_SHEET, 242, 116, PAGE_BACK, 241, 141, 39, 29);
  }
  blit_rect(PAGE_BACK, 219, 79, PAGE_SCREEN, 219, 79, 80, 112);
}

void promo_text() {
  char text[AWARD_TEXT_BYTES], pilot[UI_TEXT_MAX + 1], a[UI_TEXT_MAX + 1], b[UI_TEXT_MAX + 1];
  ui_dg_text(ZAD_PILOT_LINE, pilot, UI_TEXT_MAX);
  const uint16_t rank = zad_pilot_u16(PR_RANK);
  // Safety: a rank past the table of titles has none.
  auto title = [&](uint16_t r, char *buf) -> const char * {
    if (r >= ZAD_RANKS) {
      buf[0] = 0;
      return buf;
    }
    return dg_word_text(ZAD_RANK_TITLES, r, buf);
  };
  // A promotion names the rank now in the record, a withheld one the rank above it.
  if (dg_u8(ZAD_PROMOTED)) {
    zad_format(text, sizeof text, dg_u16(ZAD_FMT_PROMOTED_AT),
               {pilot, ui_dg_text(crash_cause() == 0 ? ZAD_TX_PROMO_PLAIN : ZAD_TX_PROMO_HURT, a, UI_TEXT_MAX),
                title(rank, b)});
    rank_picture();
    show_award_text(text);
  } else if (dg_u8(ZAD_PROMO_WITHHELD)) {
    zad_format(text, sizeof text, dg_u16(ZAD_FMT_PROMO_WITHHELD_AT), {pilot, title(uint16_t(rank + 1), b)});
    show_award_text(text);
  } else if (!dg_u8(ZAD_MEDAL_AWARDED) && !dg_u8(ZAD_FIRST_RIBBON) && !dg_u8(ZAD_SERVICE_RIBBON) &&
             !dg_u8(ZAD_MEDAL_WITHHELD)) {
    zad_format(text, sizeof text, ZAD_FMT_NOTHING, {pilot});
    show_award_text(text);
  } else if (zad_pilot_u16(PR_MISSIONS) != LAST_MISSION) {
    // Only medal or ribbon results are left for medal_text. Neither check below could apply: one
    // needs the last mission, the other a promotion.
    return;
  }
  if (zad_pilot_u16(PR_MISSIONS) == LAST_MISSION && crash_cause() == 0)
    show_award_text(ui_dg_text(dg_u16(ZAD_TX_RETIRED_AT), text, UI_TEXT_MAX));
  // Medal 1 goes with a promotion and is not shown beside it.
  if (dg_u8(ZAD_PROMOTED) && dg_u8(ZAD_MEDAL_AWARDED) == 1) dg_w8(ZAD_MEDAL_AWARDED, 0);
}

void medal_text() {
  char text[AWARD_TEXT_BYTES], pilot[UI_TEXT_MAX + 1], a[UI_TEXT_MAX + 1], b[UI_TEXT_MAX + 1];
  ui_dg_text(ZAD_PILOT_LINE, pilot, UI_TEXT_MAX);
  // Takes away the insignia that rank_picture may have left, on both pages.
  blit_rect(PAGE_CLEAN, 219, 79, PAGE_SCREEN, 219, 79, 80, 112);
  blit_rect(PAGE_CLEAN, 219, 79, PAGE_BACK, 219, 79, 80, 112);
  const uint8_t m = dg_u8(ZAD_MEDAL_AWARDED);
  // Safety: each result byte picks a row of its table only within the
  // table (medals 1-6, service ribbons 1-4, withheld medals 2-6).
  if (m >= 1 && m <= 6) {
    zad_format(text, sizeof text, ZAD_FMT_MEDAL,
               {pilot, ui_dg_text(crash_cause() == 0 ? ZAD_TX_MEDAL_PLAIN : ZAD_TX_MEDAL_HURT, a, UI_TEXT_MAX),
                dg_word_text(ZAD_MEDAL_NAMES, m, b)});
    blit_rect(PAGE_SHEET, 180, 0, PAGE_BACK, 219, 79, 80, 112);
    // Medal pictures stand three to a row in cells of 60 by 100: medal 5 is at x 60, y 100.
    blit_rect(PAGE_SHEET, uint16_t(60 * ((m - 1) % 3)), uint16_t(100 * ((m - 1) / 3)), PAGE_BACK, 231, 87, 60, 96);
    blit_rect(PAGE_BACK, 219, 79, PAGE_SCREEN, 219, 79, 80, 112);
    show_award_text(text);
  }
  if (dg_u8(ZAD_FIRST_RIBBON)) {
    zad_format(text, sizeof text, ZAD_FMT_FIRST_RIBBON, {pilot});
    show_award_text(text);
  }
  const uint8_t r = dg_u8(ZAD_SERVICE_RIBBON);
  if (r >= 1 && r <= 4) {
    char missions[8];
    std::snprintf(missions, sizeof missions, "%u", unsigned(zad_pilot_u16(PR_MISSIONS)));
    // A medal 1 that promo_text has cleared does not count here, so the ribbon then gets the
    // wording for one that comes alone.
    const bool with_other = m || dg_u8(ZAD_FIRST_RIBBON);
    zad_format(text, sizeof text, with_other ? ZAD_FMT_SERVICE_ALSO : ZAD_FMT_SERVICE,
               {pilot, dg_word_text(ZAD_RIBBON_NAMES, r, a), missions});
    show_award_text(text);
  }
  const uint8_t w = dg_u8(ZAD_MEDAL_WITHHELD);
  if (w >= 1 && w <= 6) {
    const uint16_t fmt = dg_u16(zad_no_score() ? ZAD_FMT_WITHHELD_UNSCORED_AT : ZAD_FMT_WITHHELD_SCORED_AT);
    zad_format(text, sizeof text, fmt, {dg_word_text(ZAD_WITHHELD_NAMES, w, a)});
    show_award_text(text);
  }
}

void awards_screen() {
  if (zad_no_score() && !dg_u8(ZAD_PRIMARY_HIT) && !dg_u8(ZAD_SECONDARY_HIT)) return;
  // The bytes must be zero before the rules run, or a result left from earlier would be shown as
  // new.
  for (uint16_t at : results) dg_w8(at, 0);
  show_screen_pic("awards", awards_cb);
  ui_ctx_set(ZAD_CTX0, GC_COLOUR, TEXT_COLOUR);
  ui_ctx_set(ZAD_CTX0, GC_BACKGROUND, TEXT_SHADOW);
  promotion_check();
  award_check();
  // Withheld results alone bring no sound.
  if (dg_u8(ZAD_MEDAL_AWARDED) || dg_u8(ZAD_FIRST_RIBBON) || dg_u8(ZAD_SERVICE_RIBBON) || dg_u8(ZAD_PROMOTED))
    zad_snd(SND_AWARD);
  promo_text();
  medal_text();
  zad_snd(SND_SILENCE);
}

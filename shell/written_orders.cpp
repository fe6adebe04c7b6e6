// The written orders of the briefing: two pages of text on the generated
// mission (date, pilot, base, both objectives, departure, landing,
// standing instructions, loads, fuel), then back to the briefing map.
#include <cstdio>
#include <cstring>
#include "shell/orders.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"

// Composes each page on the art page and shows it by fading out, copying it to the screen and
// fading in. Texts are fetched from the data segment by offset, and the sentence for an objective
// is picked by the kind of its task row and filled in by brief_format. brief_orders_screen runs
// the sequence and at its end restores the map's picture, palette and cursor. The text calls share
// one context whose font, colour and background stay as last set, so their order matters.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_ART = 4;
constexpr uint16_t PIC_ORDERS_1 = 3, PIC_ORDERS_2 = 9, PIC_MAP_FIRST = 16;
constexpr uint16_t PAL_ORDERS = 3, PAL_MAP = 2;
constexpr int THEATRES = 10;
constexpr uint16_t NAME_ENTRIES = 128;
constexpr uint16_t TEXT_MAX = UI_TEXT_MAX;
// As the context's background word this turns the text shadow off.
constexpr uint16_t NO_BACKGROUND = 0xFFFF;

static FarPtr pilot() { return dg_u32(RZ_PILOT_PTR); }
static uint16_t pilot_u16(uint16_t f) { return far_u16(far_add(pilot(), f)); }
// The remainder keeps the theatre in 0 to 9, and so the map picture in 16 to 25, whatever the
// record holds.
static uint16_t theatre() { return pilot_u16(PR_THEATRE) % THEATRES; }

// Both %s and %d take the next argument as text. Once the arguments run out the mark is copied as
// it stands: "%s at %s" with only "Recon" gives "Recon at %s". Output is cut to leave room for the
// ending zero.
void brief_format(char *out, size_t n, const char *fmt, const char *const *args, int count) {
  if (n == 0) return;
  size_t o = 0;
  int next = 0;
  for (size_t i = 0; fmt[i] && o + 1 < n; i++) {
    if (fmt[i] == '%' && fmt[i + 1] == '%') {
      out[o++] = '%';
      i++;
      continue;
    }
    if (fmt[i] == '%' && (fmt[i + 1] == 's' || fmt[i + 1] == 'd') && next < count) {
      for (const char *a = args[next++]; *a && o + 1 < n; a++) out[o++] = *a;
      i++;
      continue;
    }
    out[o++] = fmt[i];
  }
  out[o] = 0;
}

static const char *dg_text(uint16_t off, char *buf) { return ui_dg_text(off, buf, TEXT_MAX); }
static const char *dg_text_at(uint16_t table, uint16_t i, char *buf) {
  return dg_text(dg_u16(uint16_t(table + 2 * i)), buf);
}

// Appends a format of the game's data filled with args to out.
static void append(char *out, uint16_t fmt_off, const char *const *args, int count) {
  char fmt[TEXT_MAX + 1];
  const size_t len = std::strlen(out);
  // out must be a zero-ended string in a buffer of BRIEF_LINE_BYTES; the format gets only the room
  // that is left.
  brief_format(out + len, BRIEF_LINE_BYTES - len, dg_text(fmt_off, fmt), args, count);
}

// Entries of the mission's string table. Safety: a name index outside the
// table's 128 entries reads as the string at offset 0, as index 0 does.
static const char *name_entry(uint16_t i, char *buf) {
  if (i == 0 || i >= NAME_ENTRIES) return dg_text(0, buf);
  return dg_text(dg_u16(uint16_t(RZ_NAME_TABLE + 2 * i)), buf);
}
static uint16_t site_rec(uint16_t s) { return uint16_t(RZ_SITES + SITE_REC_SIZE * (s % RZ_SITES_MAX)); }
static const char *site_name(uint16_t s, char *buf) { return name_entry(dg_u16(uint16_t(site_rec(s) + SITE_NAME)), buf); }
static const char *class_name(uint16_t s, char *buf) {
  // Only the low byte of the scenery word is used as the index into the name table.
  return name_entry(uint8_t(dg_u16(uint16_t(site_rec(s) + SITE_SCENERY))), buf);
}
// A name index of 0 marks a site without a name of its own, for which site_or_class shows the
// class name instead.
static bool site_named(uint16_t s) { return dg_u16(uint16_t(site_rec(s) + SITE_NAME)) != 0; }
static const char *site_or_class(uint16_t s, char *buf) { return site_named(s) ? site_name(s, buf) : class_name(s, buf); }

static uint16_t task_row(uint16_t record) {
  return uint16_t(RZ_TASK_TABLE + TASK_REC * (dg_u16(uint16_t(record + MTARGET_REC_TASK)) % TASK_ROWS));
}

// out needs BRIEF_LINE_BYTES. A kind outside 1 to 8 leaves it untouched, so the caller must have
// emptied it beforehand.
void brief_format_objective(uint16_t record, char *out) {
  const uint16_t row = task_row(record);
  const uint8_t kind = uint8_t(dg_u16(uint16_t(row + TASK_KIND)));
  const uint8_t flags = dg_u8(uint16_t(row + TASK_FLAGS));
  const uint16_t site = dg_u16(uint16_t(record + MTARGET_REC_SITE));
  char verb[TEXT_MAX + 1], cls[TEXT_MAX + 1], name[TEXT_MAX + 1], over[TEXT_MAX + 1], start[TEXT_MAX + 1],
      grid[MTARGET_REC_GRID_LEN + 1], other[TEXT_MAX + 1];
  dg_text(RZ_CLOCK_TARGET, over);
  dg_text(RZ_CLOCK_START, start);
  ui_dg_text(uint16_t(record + MTARGET_REC_GRID), grid, MTARGET_REC_GRID_LEN);
  switch (kind) {
    case 1:
    case 2: {
      dg_text(kind == 1 ? RZ_OBJ_VERB_1 : RZ_OBJ_VERB_2, verb);
      class_name(site, cls);
      out[0] = 0;
      if (site_named(site)) {
        const char *a[3] = {verb, cls, site_name(site, name)};
        append(out, RZ_OBJ_FMT_NAMED, a, 3);
      } else {
        const char *a[2] = {verb, cls};
        append(out, RZ_OBJ_FMT_UNNAMED, a, 2);
      }
      const char *t[1] = {over};
      // Flag 0x20 is tested first and wins if 0x02 is set as well.
      if (flags & 0x20) {
        append(out, RZ_OBJ_FMT_AT, t, 1);
      } else if (flags & 0x02) {
        append(out, RZ_OBJ_FMT_BY, t, 1);
      } else {
        const size_t len = std::strlen(out);
        // With no time to follow, a comma at the end of the sentence is removed before the closing
        // text: "the bridge," becomes "the bridge".
        if (len && out[len - 1] == ',') out[len - 1] = 0;
        append(out, RZ_OBJ_END, nullptr, 0);
      }
      break;
    }
    case 3:
    case 4: {
      out[0] = 0;
      const char *a[2] = {grid, over};
      append(out, kind == 3 ? RZ_OBJ_FMT_3 : RZ_OBJ_FMT_4, a, 2);
      append(out, kind == 3 ? RZ_OBJ_TAIL_3 : RZ_OBJ_TAIL_4, nullptr, 0);
      break;
    }
    case 5: {
      out[0] = 0;
      // Kinds 5 and 6 give origin, start time, destination and time over it. Kind 5 names the
      // origin's site, kind 6 gives its grid reference.
      const char *a[4] = {site_name(dg_u16(RZ_TARGET_AC_SITE), other), start, site_name(site, name), over};
      append(out, RZ_OBJ_FMT_5, a, 4);
      break;
    }
    case 6: {
      out[0] = 0;
      const char *a[4] = {ui_dg_text(RZ_TARGET_AC_GRID, other, MTARGET_REC_GRID_LEN - 1), start, site_name(site, name),
                          over};
      append(out, RZ_OBJ_FMT_6, a, 4);
      break;
    }
    case 7: {
      out[0] = 0;
      const char *a[2] = {site_name(site, name), start};
      append(out, RZ_OBJ_FMT_7, a, 2);
      break;
    }
    case 8: {
      out[0] = 0;
      // The aircraft type's name leads its row of the type table.
      const uint16_t type = dg_u16(uint16_t(RZ_UNITS + UNIT_TYPE));
      const char *a[3] = {ui_dg_text(uint16_t(RZ_AIRCRAFT_TYPES + AC_ROW * type), other, AC_ROW - 1),
                          dg_text(dg_s16(uint16_t(row + TASK_EXTRA)) == -2 ? RZ_OBJ_FLIGHT_2 : RZ_OBJ_FLIGHT_1, verb),
                          grid};
      append(out, RZ_OBJ_FMT_8, a, 3);
      break;
    }
    default: break;
  }
}

void brief_draw_target_summary(uint16_t ctx, int which) {
  const uint16_t record = which ? RZ_SECONDARY : RZ_PRIMARY;
  ui_ctx_set(ctx, GC_FONT, 3);
  ui_ctx_set(ctx, GC_COLOUR, 0);
  char text[TEXT_MAX + 1];
  const int16_t top = which ? 140 : 78;
  ui_text(ctx, dg_text(which ? RZ_WO_SECONDARY_HEADING : RZ_WO_PRIMARY_HEADING, text), 38, top);
  const uint16_t task = dg_u16(uint16_t(record + MTARGET_REC_TASK)) % TASK_ROWS;
  ui_text_wrap(ctx, dg_text_at(RZ_TASK_TEXTS, task, text), 38, int16_t(top + 8), 260, 7, false);
  // The wrapped task text leaves the next free y in the context. For the primary it starts at 86,
  // so two lines of 7 give 100, with the heading at 102 and the objective at 110.
  const int16_t y = int16_t(ui_ctx_word(ctx, GC_Y));
  ui_ctx_set(ctx, GC_COLOUR, 4);
  ui_text(ctx, dg_text(RZ_WO_OBJECTIVE_HEADING, text), 38, int16_t(y + 2));
  ui_ctx_set(ctx, GC_COLOUR, 0);
  char objective[BRIEF_LINE_BYTES] = {0};
  brief_format_objective(record, objective);
  ui_text_wrap(ctx, objective, 38, int16_t(y + 10), 260, 6, false);
}

static void to_screen_faded() {
  pal_fade_out(1);
  blit_rect(PAGE_ART, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  pal_fade_in(1);
}

static void store_name(int8_t store, char *buf) {
  // Safety: a bay without a store (negative) has no name to show.
  if (store < 0)
    buf[0] = 0;
  else
    dg_text_at(RZ_STORE_NAMES, uint16_t(store), buf);
}

static void second_page(const char *base) {
  const uint16_t c = RZ_CTX4;
  char text[TEXT_MAX + 1], start[TEXT_MAX + 1], line[2 * TEXT_MAX + 32];
  ui_load_screen_pic(PIC_ORDERS_2, PAGE_ART);
  // Saves a strip of the first page, still on the screen, to the top of the new one. It has to
  // come after the picture load, which fills the art page, and before to_screen_faded() overwrites
  // the screen.
  blit_rect(PAGE_SCREEN, 38, 186, PAGE_ART, 38, 0, 260, 14);
  ui_text(c, dg_text(RZ_WO_DEPART_HEADING, text), 38, 18);
  std::snprintf(line, sizeof line, "Depart from %s at %s hours.", base, dg_text(RZ_CLOCK_START, start));
  ui_text(c, line, 38, 30);
  ui_text_wrap(c, dg_text(dg_u16(RZ_GENERAL_TEXT), text), 38, 42, 260, 8, false);
  ui_ctx_set(c, GC_COLOUR, 0);
  ui_ctx_set(c, GC_BACKGROUND, NO_BACKGROUND);
  // The landing base is taken from the secondary objective's record, while the departure base
  // passed in comes from the primary's.
  std::snprintf(line, sizeof line, "Land at %s.", site_or_class(dg_u16(uint16_t(RZ_SECONDARY + MTARGET_REC_BASE)), text));
  ui_text(c, line, 38, 70);
  ui_text(c, dg_text(RZ_WO_STANDING_HEADING, text), 38, 86);
  ui_text_wrap(c, dg_text_at(RZ_STANDING_TEXTS, uint16_t(pilot_u16(PR_ORDERS_SETTING) % 3), text), 38, 94, 260, 8,
               false);
  ui_text(c, dg_text(RZ_WO_LOADS_HEADING, text), 38, 140);
  // Bay option 0 lists four bays, any other two. They fill two columns row by row, so the fourth
  // (b = 3) stands at x 180, y 156.
  const int bays = pilot_u16(PR_BAY_OPTION) == 0 ? 4 : 2;
  static const int16_t bay_x[2] = {64, 180};
  for (int b = 0; b < bays; b++) {
    store_name(int8_t(dg_u8(uint16_t(RZ_BAY_BYTES + b))), text);
    ui_text(c, text, bay_x[b & 1], int16_t(148 + 8 * (b >> 1)));
  }
  std::snprintf(line, sizeof line, "Est. Fuel required: %d lbs.", int(int16_t(comm_u16(COMM_FUEL_ESTIMATE))));
  ui_text(c, line, 38, 168);
  to_screen_faded();
  ui_wait_click();
}

void brief_orders_screen() {
  const uint16_t c = RZ_CTX4;
  ui_ctx_set(c, GC_BACKGROUND, NO_BACKGROUND);
  ui_load_screen_pic(PIC_ORDERS_1, PAGE_ART);
  char base[TEXT_MAX + 1], text[TEXT_MAX + 1], line[2 * TEXT_MAX + 32], date[TEXT_MAX + 1];
  // The base name has a buffer of its own because text is reused by the calls below, while the
  // second page still needs the name.
  site_or_class(dg_u16(uint16_t(RZ_PRIMARY + MTARGET_REC_BASE)), base);
  ui_ctx_set(c, GC_COLOUR, 0);
  ui_ctx_set(c, GC_FONT, 4);
  ui_text_centered(c, dg_text(RZ_WO_HEADING, text), 168, 37);
  ui_text_centered(c, dg_text(RZ_KIND_TITLES[pilot_u16(PR_MISSION_KIND) & 3], text), 168, 45);
  ui_ctx_set(c, GC_FONT, 3);
  uint16_t rank = pilot_u16(PR_RANK);
  if (rank > 6) rank = 6;  // Safety: seven rank titles
  char name[PR_NAME_LEN];
  const uint16_t slot = uint16_t(roster_current_slot());
  // The name is read from the current roster slot, whereas the rank above comes through the pilot
  // pointer.
  ui_dg_text(uint16_t(RZ_ROSTER + PR_BYTES * slot + PR_NAME), name, PR_NAME_LEN - 1);
  std::snprintf(line, sizeof line, "Pilot: %s%s.", dg_text_at(RZ_RANK_TITLES, rank, text), name);
  ui_text_centered(c, line, 168, 54);
  brief_format_date(date, sizeof date);
  std::snprintf(line, sizeof line, "%s - %s", base, date);
  ui_text(c, line, 38, 67);
  brief_draw_target_summary(c, 0);
  brief_draw_target_summary(c, 1);
  pal_fade_out(1);
  // The palette is changed only after the fade-out, which still needs the old colours, and the
  // picture is copied while the screen is dark.
  pal_select(PAL_ORDERS);
  blit_rect(PAGE_ART, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  pal_fade_in(1);
  // Esc or the second button returns 2 and goes straight back to the map; Enter or the first
  // button shows the second page.
  if (ui_wait_click() != 2) second_page(base);
  pal_fade_out(1);
  ui_load_screen_pic(uint16_t(PIC_MAP_FIRST + theatre()), PAGE_ART);
  // The screen is restored from the back page, while the map picture just loaded stays on the art
  // page.
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  pal_select(PAL_MAP);
  // The colour is counted down from 256, so item 3 marks palette entry 253. It must follow
  // pal_select(), which overwrites the whole palette, and precede the fade-in that shows it.
  pal_set_rgb(uint8_t(256 - int8_t(dg_u8(RZ_MAP_THEATRE_ITEM))), RZ_RGB_CURRENT, 1);
  dg_w8(RZ_HOVER, 0);
  pal_fade_in(1);
  ui_cursor_set_pos(272, 134);
}

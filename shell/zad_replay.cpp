// The map replay of the debriefing: the theatre map with the mission's
// site marks, and a step through the flight's event log that draws the
// flown track, an icon and a text for each event, the clock and the
// running score. Leaving it writes the flight's score into the pilot.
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
#include "render3d/mission_rec.h"

// Lets the player step through the flight's event log on a map. map_screen_init marks the sites
// and keeps the marked map on page 4; map_screen then calls replay_step for each menu step and
// passes back the index it returned. A step removes the last icon, extends the track, refreshes
// the clock and score, and stops at the next event that is to be shown. Drawing is kept equal on
// page 1 and the visible page 0, while page 2 holds the icon sheet and the patch of map under the
// current icon. The score is written when the player leaves, however far the replay got.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_ICONS = 2, PAGE_FRAME = 3, PAGE_MAP = 4;
constexpr uint16_t MAP_ROWS = 169;
constexpr int16_t BOX_W = 48, BOX_H = 40, BOX_SAVE_X = 0, BOX_SAVE_Y = 160;
constexpr uint16_t SND_MARK = 28;
constexpr int STEP = 1, LEAVE = 2;
constexpr uint8_t PANEL_COLOUR = 226, TEXT_COLOUR = 15, TEXT_SHADOW = 8, TEXT_FONT = 3;
constexpr size_t EVENT_TEXT_BYTES = 512;

static uint16_t site_count() {
  const uint16_t s = dg_u16(ZAD_SITE_COUNT);
  // Holds the stored count to the table, so loops and index checks built on it stay inside.
  return s < ZAD_SITES_MAX ? s : ZAD_SITES_MAX;
}
static bool site_ok(uint16_t s) { return s < site_count(); }
static uint16_t site_at(uint16_t s) { return uint16_t(ZAD_SITES + SITE_REC_SIZE * s); }
// Safety: an index of the log past the mission's sites reads as an empty
// site (no flags, no name, class 0).
static uint16_t site_u16(uint16_t s, uint16_t f) { return site_ok(s) ? dg_u16(uint16_t(site_at(s) + f)) : 0; }
static uint8_t site_lo(uint16_t s) { return uint8_t(site_u16(s, SITE_FLAGS)); }
// The high byte of the flags word, so 0x08 here is bit 0x0800 of the whole word and 0x40 is
// 0x4000.
static uint8_t site_hi(uint16_t s) { return uint8_t(site_u16(s, SITE_FLAGS) >> 8); }
static uint16_t emitter(uint16_t s) { return site_u16(s, SITE_EMITTER); }
static uint8_t site_class(uint16_t s) { return uint8_t(site_u16(s, SITE_SCENERY)); }
static uint8_t class_kind(uint8_t c) { return dg_u8(uint16_t(ZAD_CLASS_KIND + (c & 0x7F))); }

// A record holds the time word at 0, the map position bytes at 2 and 3, the code at 4 and a value
// at 5. The code's low six bits are the kind of event; 0x80 and 0x40 mark the primary and the
// secondary objective.
static uint16_t rec_at(int i) { return uint16_t(ZAD_EVENT_LOG + ZAD_EVENT_REC * i); }
static uint8_t rec_code(int i) { return dg_u8(uint16_t(rec_at(i) + 4)); }

static void copy_both(uint16_t src, int16_t sx, int16_t sy, int16_t dx, int16_t dy, uint16_t w, uint16_t h) {
  // Both pages get the same pixels, because later steps save and restore pieces of the map from
  // page 1.
  blit_rect(src, uint16_t(sx), uint16_t(sy), PAGE_BACK, uint16_t(dx), uint16_t(dy), w, h);
  blit_rect(src, uint16_t(sx), uint16_t(sy), PAGE_SCREEN, uint16_t(dx), uint16_t(dy), w, h);
}
static void sprite_both(uint16_t sprite, int16_t x, int16_t y) {
  const uint16_t seg = dg_u16(sprite);
  ui_sprite_draw(ZAD_CTX1, x, y, seg);
  ui_sprite_draw(ZAD_CTX0, x, y, seg);
}

// --- site marks ---

static uint16_t marks() {
  const uint16_t n = dg_u16(ZAD_MARK_COUNT);
  return n < ZAD_MARKS_MAX ? n : ZAD_MARKS_MAX;
}

void place_icons() {
  uint16_t n = 0;
  // Decides which sites get a mark and where. Two sites with the same name share one mark halfway
  // between them; each mark stores its site and its partner, with 0 for no partner.
  const uint16_t S = site_count();
  for (uint16_t s = 0; s < S; s++) {
    const uint16_t flags = site_u16(s, SITE_FLAGS);
    bool q;
    if (emitter(s) == 0) {
      // A site without an emitter needs flag 0x0001 or 0x0200; one with an emitter needs neither.
      // Flag 0x0800 rules out both sorts.
      q = (flags & 0x0201) && !(site_hi(s) & 0x08);
    } else {
      q = !(site_hi(s) & 0x08);
      // Changes the site table itself by clearing flag 0x4000. The local flags were read earlier,
      // but the tests below use other bits.
      if (q) dg_w8(uint16_t(site_at(s) + SITE_FLAGS + 1), uint8_t(site_hi(s) & ~0x40));
    }
    if (!q) continue;
    int16_t x, y;
    uint16_t j = 0;
    // A site with 0x0008 and without 0x0400 is marked at its own place and never looks for a
    // partner.
    if ((flags & 0x0008) && !(flags & 0x0400)) {
      // Divides site units down to map pixels, 146 per pixel across and 195 down: an X of 29200
      // gives 200.
      x = int16_t(site_u16(s, SITE_X) / 146);
      y = int16_t(site_u16(s, SITE_Z) / 195);
    } else {
      bool found = false;
      for (uint16_t k = 0; k < S && !found; k++) {
        if (k == s) continue;
        if ((emitter(k) || (site_u16(k, SITE_FLAGS) & 0x0201)) && !(site_hi(k) & 0x08) &&
            site_u16(k, SITE_NAME) == site_u16(s, SITE_NAME)) {
          found = true;
          j = k;
        }
      }
      // The first match lies earlier in the list, so this site gets no mark of its own. If sites
      // 2, 5 and 7 share a name and all look for partners, 2 is paired with 5, while 5 and 7 both
      // find 2 and stop here.
      if (found && j < s) continue;
      if (found) {
        // The divisors are doubled to take the mean in the same step: X values of 14600 and 17520,
        // at pixels 100 and 120, give 32120 / 292 = 110.
        x = int16_t(uint16_t(site_u16(s, SITE_X) + site_u16(j, SITE_X)) / 292);
        y = int16_t(uint16_t(site_u16(s, SITE_Z) + site_u16(j, SITE_Z)) / 390);
      } else {
        j = 0;
        x = int16_t(site_u16(s, SITE_X) / 146);
        y = int16_t(site_u16(s, SITE_Z) / 195);
      }
    }
    // Safety: the mark tables hold 60 marks; the sites after those get none.
    if (n >= ZAD_MARKS_MAX) break;
    // Moves from the centre to the top left corner of a sprite 3 wide and 5 high.
    dg_w16(uint16_t(ZAD_MARK_X + 2 * n), uint16_t(x - 1));
    dg_w16(uint16_t(ZAD_MARK_Y + 2 * n), uint16_t(y - 2));
    dg_w8(uint16_t(ZAD_MARK_SITES + 2 * n), uint8_t(s));
    // A partner that gets this far has an index above s, so it is at least 1 and 0 is free to mean
    // none.
    dg_w8(uint16_t(ZAD_MARK_SITES + 2 * n + 1), uint8_t(j));
    n++;
  }
  dg_w16(ZAD_MARK_COUNT, n);
}

int site_marks_draw(int skip) {
  for (uint16_t k = 0; k < marks(); k++) {
    const int16_t x = dg_s16(uint16_t(ZAD_MARK_X + 2 * k)), y = dg_s16(uint16_t(ZAD_MARK_Y + 2 * k));
    // Once a wait reports input, or the caller passes a nonzero skip, the remaining marks are
    // drawn at once and without sound. The value is handed back to the caller.
    if (!skip) {
      skip = wait_input(8);
      zad_snd(SND_MARK);
    }
    const uint8_t a = dg_u8(uint16_t(ZAD_MARK_SITES + 2 * k)), b = dg_u8(uint16_t(ZAD_MARK_SITES + 2 * k + 1));
    if (b) {
      // The two sprites are 3 pixels wide and stand side by side, from x - 1 and from x + 2.
      sprite_both(ZAD_SPR_EMITTER, int16_t(x - 1), y);
      sprite_both(ZAD_SPR_TARGET, int16_t(x + 2), y);
    } else if (emitter(a) == 0) {
      sprite_both(ZAD_SPR_TARGET, x, y);
    } else if (site_lo(a) & 0x08) {
      sprite_both(ZAD_SPR_EMITTER_MOVABLE, x, y);
    } else {
      sprite_both(ZAD_SPR_EMITTER, x, y);
    }
  }
  return skip;
}

// --- set-up ---

void map_screen_init() {
  char name[UI_TEXT_MAX + 1];
  dg_w8(ZAD_MAP_HOVER, 0);
  fade_out();
  load_pic(ui_dg_text(ZAD_MAP_ICONS_PIC, name, UI_TEXT_MAX), PAGE_ICONS);
  load_pic(ui_dg_text(ZAD_MAP_FRAME_PIC, name, UI_TEXT_MAX), PAGE_FRAME);
  // Safety: the theatre number picks one of the nine map names.
  const uint16_t theatre = uint16_t(zad_pilot_u16(PR_THEATRE) % ZAD_THEATRES);
  load_pic(ui_dg_text(dg_u16(uint16_t(ZAD_MAP_THEATRE_PICS + 2 * theatre)), name, UI_TEXT_MAX), PAGE_MAP);
  // The palette is 256 colours of three bytes, loaded while the screen is faded out and before
  // fade_in.
  ui_load_file_near(ui_dg_text(ZAD_MAP_PAL, name, UI_TEXT_MAX), ZAD_PALETTE, 768);
  blit_rect(PAGE_FRAME, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  blit_rect(PAGE_FRAME, 0, 0, PAGE_BACK, 0, 0, 320, 200);
  fade_in();
  screen_on();
  ui_wait_ticks(60);
  place_icons();
  // Replaces the upper 169 rows of the frame on both pages; the rows below stay for the clock,
  // score and event text.
  copy_both(PAGE_MAP, 0, 0, 0, 0, 320, MAP_ROWS);
  site_marks_draw(0);
  sprite_both(ZAD_SPR_MAP_PANEL, 229, 50);
  // Page 4 now becomes the map with its marks and panel, without track or icons. replay_finish
  // copies it back to wipe the replay.
  blit_rect(PAGE_BACK, 0, 0, PAGE_MAP, 0, 0, 320, MAP_ROWS);
  dg_w8(ZAD_MAP_HOVER, 0);
  cursor_set_pos(272, 56);
}

// --- one step ---

void icon_erase() {
  // Puts back the patch saved by the last event_icon_draw, at the position that call stored, so an
  // icon must have been drawn before.
  copy_both(PAGE_ICONS, BOX_SAVE_X, BOX_SAVE_Y, dg_s16(ZAD_BOX_X), dg_s16(ZAD_BOX_Y), BOX_W, BOX_H);
}

// The event's place on the sheet of icons.
static void icon_of(uint16_t rec, bool later, int16_t *sx, int16_t *sy) {
  const uint8_t code = dg_u8(uint16_t(rec + 4)), c = code & 0x3F, site = dg_u8(uint16_t(rec + 5)) & 0x7F;
  // Icons are cells of 48 by 40; a kind without a case of its own uses the cell at 0,0. The
  // sheet's rows from 160 down, at the left, hold the saved map patch.
  int16_t x = 0, y = 0;
  switch (c) {
    case 1:
      if (site_lo(site) & 0x08) x = 144, y = 80;
      break;
    case 2:
    case 12: x = 96; break;
    case 3: x = 48; break;
    case 4: y = 40; break;
    case 5: x = 144; break;
    case 6: x = 240; break;
    case 7: x = 192; break;
    case 8:
      // Kind 8 stands for both ends of the flight: the first record is the take-off, and a later
      // one takes its icon from the flight result. For results other than 1 and 3 the landing
      // class decides.
      if (!later)
        x = 96, y = 40;
      else if (zad_comm_u16(COMM_FLIGHT_RESULT) == 3)
        x = 48, y = 40;
      else if (zad_comm_u16(COMM_FLIGHT_RESULT) == 1)
        x = 96, y = 80;
      else if (dg_u8(ZAD_LANDING_CLASS) == 0)
        x = 240, y = 40;
      else
        x = 48, y = 80;
      break;
    case 10: x = 192, y = 40; break;
    case 11: {
      const uint16_t task = dg_u16((code & 0x80) ? ZAD_PRIMARY_TASK : ZAD_SECONDARY_TASK);
      // Safety: a task number past the task table has no task icon.
      if (task < ZAD_TASKS && dg_u16(uint16_t(ZAD_TASK_KINDS + ZAD_TASK_REC * task)) == 3)
        x = 144, y = 40;
      else
        y = 80;
      break;
    }
    default: break;
  }
  *sx = x;
  *sy = y;
}

void event_icon_draw(uint16_t rec, int later) {
  const int16_t px = map_x(dg_u8(uint16_t(rec + 2))), py = map_y(dg_u8(uint16_t(rec + 3)));
  // Keeps the box on the map and off the event's point. At px 200 the box covers 142 to 189, ten
  // pixels clear of the point; at px 100 it starts at 110. Vertically, py 100 gives rows 60 to 99.
  const int16_t bx = px < 115 ? int16_t(px + 10) : int16_t(px - 58);
  const int16_t by = py < 89 ? int16_t(py + 10) : int16_t(py - 40);
  dg_w16(ZAD_BOX_X, uint16_t(bx));
  dg_w16(ZAD_BOX_Y, uint16_t(by));
  int16_t sx, sy;
  icon_of(rec, later != 0, &sx, &sy);
  // The map patch must be saved before the icon goes onto page 1, or icon_erase would put the icon
  // back instead of the map.
  blit_rect(PAGE_BACK, uint16_t(bx), uint16_t(by), PAGE_ICONS, BOX_SAVE_X, BOX_SAVE_Y, BOX_W, BOX_H);
  blit_rect(PAGE_ICONS, uint16_t(sx), uint16_t(sy), PAGE_BACK, uint16_t(bx), uint16_t(by), BOX_W, BOX_H);
  blit_rect(PAGE_BACK, uint16_t(bx), uint16_t(by), PAGE_SCREEN, uint16_t(bx), uint16_t(by), BOX_W, BOX_H);
}

// A site's own name: its name index, or its class byte when it has none.
static const char *site_own_name(uint16_t s, char *buf) {
  uint16_t n = site_u16(s, SITE_NAME);
  if (n == 0) n = site_class(s);
  return e_name(n, buf, UI_TEXT_MAX);
}

void event_text_build(uint16_t rec, int later, char *out, size_t size) {
  const uint8_t code = dg_u8(uint16_t(rec + 4)), c = code & 0x3F;
  const uint8_t v = dg_u8(uint16_t(rec + 5)) & 0x7F;
  // If both bits are set, the primary objective wins.
  const bool P = code & 0x80, S = !P && (code & 0x40);
  char o[UI_TEXT_MAX + 1], name[UI_TEXT_MAX + 1], a[UI_TEXT_MAX + 1], b[UI_TEXT_MAX + 1];
  if (P)
    ui_dg_text(ZAD_TX_PRIMARY, o, UI_TEXT_MAX);
  else if (S)
    ui_dg_text(ZAD_TX_SECONDARY, o, UI_TEXT_MAX);
  else
    e_name(site_class(v), o, UI_TEXT_MAX);
  const uint16_t n = site_u16(v, SITE_NAME);
  e_name(n, name, UI_TEXT_MAX);
  // Kinds without a case below leave the text empty.
  out[0] = 0;
  switch (c) {
    case 1:
    case 12:
      // When the low half of the class kind is 0x0D, the text uses the site's name alone, without
      // the object's description.
      if ((class_kind(site_class(v)) & 0x0F) == 0x0D)
        zad_format(out, size, ZAD_FMT_SITE_NAMED_OBJ, {name});
      else if (n)
        zad_format(out, size, ZAD_FMT_SITE_NAMED, {o, name});
      else
        zad_format(out, size, ZAD_FMT_SITE, {o});
      break;
    case 2:
      if (P)
        ui_dg_text(ZAD_TX_OBJ_PRIMARY, out, uint16_t(size - 1));
      else if (S)
        ui_dg_text(ZAD_TX_OBJ_SECONDARY, out, uint16_t(size - 1));
      else
        zad_format(out, size, (class_kind(v) & 0x0F) == 0x0D ? ZAD_FMT_OBJ_D : ZAD_FMT_OBJ,
                   {e_name(v, a, UI_TEXT_MAX)});
      break;
    case 3:
    case 6:
      // Safety: a type past the table of aircraft types has empty texts.
      a[0] = b[0] = 0;
      if (v < ZAD_AC_ROWS) {
        ui_dg_text(uint16_t(ZAD_AC_NAMES + ZAD_AC_REC * v), a, UI_TEXT_MAX);
        ui_dg_text(uint16_t(ZAD_AC_NAMES2 + ZAD_AC_REC * v), b, UI_TEXT_MAX);
      }
      zad_format(out, size, c == 3 ? ZAD_FMT_AIR_DOWN : ZAD_FMT_AIR_SPOTTED, {a, b});
      break;
    case 4: {
      // Safety: the bay byte picks one of the four bays.
      const uint16_t store = zad_comm_u16(uint16_t(COMM_BAY_STORE + 2 * (v % COMM_BAYS)));
      zad_format(out, size, ZAD_FMT_RELEASE,
                 {ui_dg_text(dg_u16(uint16_t(ZAD_STORE_NAMES + 2 * store)), a, UI_TEXT_MAX)});
      break;
    }
    case 5:
      // Safety: a value past the word table has an empty text.
      a[0] = 0;
      if (v < ZAD_EVENT5_ROWS) ui_dg_text(dg_u16(uint16_t(ZAD_EVENT5_TEXTS + 2 * v)), a, UI_TEXT_MAX);
      zad_format(out, size, ZAD_FMT_EVENT5, {a});
      break;
    case 7:
      if (n)
        zad_format(out, size, ZAD_FMT_LAUNCH_NAMED, {name, o});
      else
        zad_format(out, size, ZAD_FMT_LAUNCH, {o});
      break;
    case 8:
      if (!later) {
        zad_format(out, size, ZAD_FMT_TAKEOFF, {site_own_name(dg_u16(ZAD_TAKEOFF_SITE), a)});
      } else {
        ui_dg_text(ZAD_TX_END, out, uint16_t(size - 1));
        const uint16_t result = zad_comm_u16(COMM_FLIGHT_RESULT);
        uint16_t tail = 0;
        if (result == 1)
          tail = ZAD_TX_END_CRASH;
        else if (result == 2 && zad_comm_u16(COMM_CRASH_CAUSE))
          tail = ZAD_TX_END_EJECT_DEAD;
        else if (result == 2 && dg_u8(ZAD_LANDING_CLASS))
          tail = ZAD_TX_END_RESCUED;
        else if (result == 2)
          tail = ZAD_TX_END_CAPTURED;
        else if (result == 3)
          tail = ZAD_TX_END_LANDED;
        if (tail) {
          const size_t len = strnlen(out, size - 1);
          // Appends behind the text already there and passes only the room left, keeping one byte
          // for the NUL.
          ui_dg_text(tail, out + len, uint16_t(size - 1 - len));
        }
      }
      break;
    case 10:
      if (n)
        zad_format(out, size, ZAD_FMT_DONE_NAMED, {o, name});
      else
        zad_format(out, size, ZAD_FMT_DONE, {o});
      break;
    case 11: {
      ui_dg_text(ZAD_TX_TASK, out, uint16_t(size - 1));
      const size_t len = strnlen(out, size - 1);
      ui_dg_text(P ? ZAD_TX_TASK_PRIMARY : ZAD_TX_TASK_SECONDARY, out + len, uint16_t(size - 1 - len));
      break;
    }
    default: break;
  }
}

static void panel_text_style() {
  ui_ctx_set(ZAD_CTX1, GC_COLOUR, TEXT_COLOUR);
  ui_ctx_set(ZAD_CTX1, GC_BACKGROUND, TEXT_SHADOW);
  ui_ctx_set(ZAD_CTX1, GC_FONT, TEXT_FONT);
}
static void panel_fill(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  // Leaves the panel colour in context 1, so panel_text_style has to be called after the fill and
  // before any text.
  ui_ctx_set(ZAD_CTX1, GC_COLOUR, PANEL_COLOUR);
  gfx_fill_rect(ui_ctx_ptr(ZAD_CTX1), x0, y0, x1, y1);
}

void event_text_draw(uint16_t rec, int later) {
  char text[EVENT_TEXT_BYTES];
  event_text_build(rec, later, text, sizeof text);
  // Covers the label that status_draw has just centred at x 195; the clock and score to the left
  // stay.
  panel_fill(140, 180, 238, 195);
  panel_text_style();
  ui_text_wrap(ZAD_CTX1, text, 140, 180, 106, 8, true);
  blit_rect(PAGE_BACK, 140, 180, PAGE_SCREEN, 140, 180, 110, 16);
}

void status_draw(int i) {
  char t[ZAD_TIME_BYTES], line[UI_TEXT_MAX + 1], num[8], label[UI_TEXT_MAX + 1];
  panel_fill(75, 180, 248, 195);
  panel_text_style();
  // Safety: the index is held to the log.
  const int r = i < ZAD_EVENT_RECS ? i : ZAD_EVENT_RECS - 1;
  fmt_time(dg_u16(rec_at(r)), t);
  zad_format(line, sizeof line, ZAD_FMT_CLOCK, {t});
  ui_text_shadow(ZAD_CTX1, line, 78, 180);
  // The 16-bit score is shown as signed: 65526 appears as -10.
  std::snprintf(num, sizeof num, "%d", int(int16_t(score(uint16_t(i)))));
  zad_format(line, sizeof line, ZAD_FMT_SCORE, {num});
  ui_text_shadow(ZAD_CTX1, line, 78, 188);
  // Index 0 gets no label, so it is absent at the start and after the replay has ended.
  if (i > 0) text_shadow_centered(ZAD_CTX1, ui_dg_text(ZAD_TX_NEXT, label, UI_TEXT_MAX), 195, 184);
  blit_rect(PAGE_BACK, 75, 180, PAGE_SCREEN, 75, 180, 174, 17);
}

static void track_to(uint16_t rec) {
  const int16_t x = map_x(dg_u8(uint16_t(rec + 2))), y = map_y(dg_u8(uint16_t(rec + 3)));
  gfx_line(ui_ctx_ptr(ZAD_CTX0), dg_s16(ZAD_TRACK_X), dg_s16(ZAD_TRACK_Y), x, y, 0);
  gfx_line(ui_ctx_ptr(ZAD_CTX1), dg_s16(ZAD_TRACK_X), dg_s16(ZAD_TRACK_Y), x, y, 0);
  // The end of this line is where the next one starts. replay_step sets the first point from
  // record 0, so that must come before any call.
  dg_w16(ZAD_TRACK_X, uint16_t(x));
  dg_w16(ZAD_TRACK_Y, uint16_t(y));
}

static int replay_finish() {
  copy_both(PAGE_MAP, 0, 0, 0, 0, 320, MAP_ROWS);
  status_draw(0);
  // The next step thus starts the replay again from record 0.
  return 0;
}

int replay_step(int i) {
  // Must come before the track is extended, or the restored patch would wipe the part of the new
  // line that crosses it. A nonzero index means the last step stopped at an event and drew its
  // icon.
  if (i > 0) icon_erase();
  const uint16_t orders = zad_pilot_u16(PR_ORDERS_SETTING);
  for (;;) {
    // Safety: a log without its end mark ends after its last slot.
    if (i >= ZAD_EVENT_RECS) return replay_finish();
    const uint16_t rec = rec_at(i);
    const uint8_t c = rec_code(i) & 0x3F;
    // Kind 9, and with orders setting 2 also kinds 6 and 7, extend the track and the clock but do
    // not stop the replay. If record 3 is kind 9 and record 4 is kind 3, one step from 3 draws
    // both stretches and returns 5.
    const bool passed = c == 9 || (orders == 2 && (c == 6 || c == 7));
    // Kind 0 ends the log, except in record 0, which is always treated as an event.
    if (i > 0 && !passed && c == 0) {
      status_draw(i);
      ui_wait_ticks(8);
      return replay_finish();
    }
    if (i > 0) {
      track_to(rec);
    } else {
      // The first record only sets the starting point; there is no line to draw yet.
      dg_w16(ZAD_TRACK_X, uint16_t(map_x(dg_u8(uint16_t(rec + 2)))));
      dg_w16(ZAD_TRACK_Y, uint16_t(map_y(dg_u8(uint16_t(rec + 3)))));
    }
    status_draw(i);
    ui_wait_ticks(8);
    if (!passed) {
      event_icon_draw(rec, i > 0);
      event_text_draw(rec, i > 0);
      return i + 1;
    }
    i++;
  }
}

// --- the screen ---

void map_hover() {
  const int h = hit_test(uint16_t(ZAD_MAP_MENU + MENU_RECTS), dg_u8(uint16_t(ZAD_MAP_MENU + MENU_COUNT)));
  const int old = dg_u8(ZAD_MAP_HOVER);
  // Without a change of item nothing is queued, so the palette queue is not filled by repeated
  // calls.
  if (h == old) return;
  // Item 0 (no button) names colour 256 as a byte, colour 0, as the
  // original's byte arithmetic did; the palette checks see it.
  zad_pal_queue_push(uint8_t(256 - old), ZAD_RGB_BUTTON, 1);
  // Item 1 has colour 255, item 2 colour 254. The button left goes back to its plain colour before
  // the new one is lit.
  zad_pal_queue_push(uint8_t(256 - h), ZAD_RGB_BUTTON_HOVER, 1);
  dg_w8(ZAD_MAP_HOVER, uint8_t(h));
}

void map_screen() {
  map_screen_init();
  // Shows the first event before the menu takes any input.
  int i = replay_step(0);
  for (;;) {
    const int r = menu_loop(ZAD_MAP_MENU);
    if (r == STEP) {
      i = replay_step(i);
    } else if (r == LEAVE || r == UI_MENU_CANCEL) {
      break;
    }
  }
  // Called after leaving with a fixed argument, so the result does not depend on how many steps
  // were taken.
  const uint16_t s = score(256);
  if (zad_no_score()) {
    // An unscored flight clears only the last score; the best score and the career total stay as
    // they were.
    zad_pilot_w16(PR_LAST, 0);
    return;
  }
  zad_pilot_w16(PR_LAST, s);
  if (s > zad_pilot_u16(PR_BEST)) zad_pilot_w16(PR_BEST, s);
  zad_pilot_w32(PR_CAREER, zad_pilot_u32(PR_CAREER) + s);
}

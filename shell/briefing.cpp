// The briefing screen: the theatre map with a button for every target,
// base and emitter site, the route from take-off over both targets to the
// landing site revealed step by step, the range rings or hostile areas,
// the fixed buttons' hints, a pop-up of each site, and the date line of
// the written orders.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include "shell/ready_room.h"
#include "shell/mission_gen.h"
#include "shell/orders.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"

// Shows the theatre map and runs the briefing menu. brief_setup loads the panel and map pages, and
// brief_new_mission has a mission generated if none is set, turns its sites into buttons and draws
// the map. brief_redraw rebuilds the map on the back page from icons, route and the current mode's
// overlay, then copies it to the screen. A skip value passes through the drawing steps: while it
// is zero they also animate on the screen, and once set the rest goes straight to the back page.
// The site table's 0x40 flag, the map mode and the units byte are the state that menu clicks
// change and the next redraw reads.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_PANEL = 3, PAGE_MAP = 4;
constexpr uint16_t PIC_PANEL = 2, PIC_MAP0 = 16;
constexpr uint16_t MAP_ROWS = 169;
constexpr int FIXED_BUTTONS = 8, FIRST_SITE_BUTTON = 9;
constexpr int B_MODE_LAST = 3, B_RINGS_ON = 4, B_RINGS_OFF = 5, B_ORDERS = 6, B_ARM = 7, B_NEW = 8;
// The menu loop reports a key as its character code above UI_MENU_HOTKEY; 20h is the space.
constexpr int HOT_SPACE = UI_MENU_HOTKEY + 0x20;
constexpr uint16_t MAP_MODE = RZ_MAP_THEATRE_ITEM;
// Button i draws its ring in colour 192 + i. With 48 buttons the last is 239, clear of the fixed
// buttons' entries 248 to 255.
constexpr uint8_t RING_COLOUR0 = 192;
constexpr uint16_t SND_ICON = 28;
constexpr uint16_t EMITTER_ROW = 14, EMITTER2_ROW = 18;
// Rows of each emitter table before the next table of the segment.
constexpr uint16_t EMITTER_ROWS = (RZ_AIRCRAFT_TYPES - RZ_EMITTERS) / EMITTER_ROW;
constexpr uint16_t AC_ROWS = (RZ_EMITTERS2 - RZ_AIRCRAFT_TYPES) / AC_ROW;
constexpr uint16_t EMITTER_NAME_MAX = 7;
constexpr size_t PIECE_BYTES = 82, INFO_BYTES = 512;

// Texts of the briefing.
constexpr uint16_t TX_GENERATING = 0x02DA, TX_LAND_FMT = 0x030F;
constexpr uint16_t TX_LABEL_BASE = 0x031B, TX_LABEL_TAKEOFF = 0x031F, TX_LABEL_LANDING = 0x0321,
                   TX_LABEL_PRIMARY = 0x0323, TX_LABEL_SECONDARY = 0x0325;
constexpr uint16_t TX_HINTS[9] = {0, 0x0327, 0x035E, 0x03C9, 0x03FE, 0x043B, 0x0393, 0x047A, 0x04B6};
constexpr uint16_t TX_HINT_QUIET = 0x051E, TX_HINT_HOSTILE = 0x04E5, TX_HINT_OTHER = 0x055E;
constexpr uint16_t TX_TARGET = 0x058B, TX_TARGET_NAME = 0x059A, TX_TARGET_A = 0x05A3, TX_TARGET_B = 0x05B4,
                   TX_TARGET_C = 0x05C6, TX_BASED = 0x05D7, TX_BASED_COUNT = 0x05E6, TX_AND = 0x05F2,
                   TX_EMITTER = 0x05F4, TX_EMITTER_NAME = 0x0601, TX_EMITTER_A = 0x060A, TX_SOLID = 0x061B,
                   TX_DOTTED = 0x0623, TX_EMITTER_TYPE = 0x0629, TX_UNIT_RAW = 0x0637, TX_UNIT_CONV = 0x063D,
                   TX_RANGE = 0x0643, TX_RANGE2 = 0x0655, TX_ALERTED = 0x066A, TX_EXTRA = 0x068C;

static FarPtr pilot() { return dg_u32(RZ_PILOT_PTR); }
static uint16_t pilot_u16(uint16_t f) { return far_u16(far_add(pilot(), f)); }

// Safety: the site count and every site index come from the generated
// mission or the world file; they are held to the site table, and a site
// past it has no button, icon or route.
static uint16_t sites() {
  const uint16_t s = dg_u16(RZ_SITE_COUNT);
  return s < RZ_SITES_MAX ? s : RZ_SITES_MAX;
}
static bool site_ok(uint16_t s) { return s < sites(); }
static uint16_t site_at(uint16_t s) { return uint16_t(RZ_SITES + SITE_REC_SIZE * s); }
static uint16_t site_u16(uint16_t s, uint16_t f) { return dg_u16(uint16_t(site_at(s) + f)); }
static uint8_t site_lo(uint16_t s) { return dg_u8(uint16_t(site_at(s) + SITE_FLAGS)); }
static uint8_t site_hi(uint16_t s) { return dg_u8(uint16_t(site_at(s) + SITE_FLAGS + 1)); }
static void site_hi_set(uint16_t s, uint8_t v) { dg_w8(uint16_t(site_at(s) + SITE_FLAGS + 1), v); }
static uint16_t emitter(uint16_t s) { return site_u16(s, SITE_EMITTER); }
// World to map pixels, 146 units to a pixel across and 195 down: 32752 becomes column 224 and row
// 167. The division is unsigned, so coordinates above 32767 do not turn negative.
static int16_t px_x(uint16_t x) { return int16_t(x / 146); }
static int16_t px_z(uint16_t z) { return int16_t(z / 195); }

static uint16_t buttons() {
  const uint16_t n = dg_u16(RZ_BRIEF_BUTTONS);
  return n < RZ_BRIEF_PAIRS_MAX ? n : RZ_BRIEF_PAIRS_MAX;
}
// A button stands for one site or for two. The second byte is 0 when there is no partner; a
// partner always has a higher index than the first site, so 0 is free to mean none.
static uint8_t pair_first(int i) { return dg_u8(uint16_t(RZ_BRIEF_PAIRS + 2 * i)); }
static uint8_t pair_second(int i) { return dg_u8(uint16_t(RZ_BRIEF_PAIRS + 2 * i + 1)); }
static uint16_t site_rect(int i) { return uint16_t(RZ_BRIEF_SITE_RECTS + MENU_RECT_BYTES * i); }
static uint8_t mode() { return dg_u8(MAP_MODE); }

// The emitter site of button i: the first of the pair, else its partner;
// -1 for none.
static int pair_emitter(int i) {
  const uint8_t a = pair_first(i), b = pair_second(i);
  if (site_ok(a) && emitter(a)) return a;
  if (b && site_ok(b) && emitter(b)) return b;
  return -1;
}

// A site's name: its entry of the name table, or the entry of its class
// byte when it has no name. Safety: an entry past the table is empty.
static const char *site_name(uint16_t s, char *buf) {
  uint16_t idx = site_u16(s, SITE_NAME);
  if (idx == 0) idx = dg_u8(uint16_t(site_at(s) + SITE_SCENERY));
  if (idx >= BLOB_STRING_TABLE_LEN) {
    buf[0] = 0;
    return buf;
  }
  return ui_dg_text(dg_u16(uint16_t(RZ_NAME_TABLE + 2 * idx)), buf, UI_TEXT_MAX);
}

// Fills the %s, %d and %u of a format of the game's data in order with
// the texts given; any other conversion is copied as it stands.
static void fill_format(char *out, size_t n, const char *fmt, const char *const *args, int count) {
  size_t o = 0;
  int a = 0;
  for (size_t i = 0; fmt[i] && o + 1 < n; i++) {
    if (fmt[i] == '%' && (fmt[i + 1] == 's' || fmt[i + 1] == 'd' || fmt[i + 1] == 'u') && a < count) {
      for (const char *p = args[a++]; *p && o + 1 < n; p++) out[o++] = *p;
      i++;
      continue;
    }
    out[o++] = fmt[i];
  }
  out[o] = 0;
}
static void dg_format(char *out, size_t n, uint16_t fmt_at, const char *const *args, int count) {
  char fmt[UI_TEXT_MAX + 1];
  fill_format(out, n, ui_dg_text(fmt_at, fmt, UI_TEXT_MAX), args, count);
}

static bool popup_open;
static void popup(const char *s, int16_t x, int16_t y, uint16_t font, bool centre, uint16_t width) {
  ui_popup_text(s, x, y, font, centre, width);
  popup_open = true;
}
// The pop-up is closed only when one is open: closing twice would put a
// stale background back over the map.
static void popup_close() {
  if (popup_open) ui_popup_restore();
  popup_open = false;
}

// --- the date of the written orders ---

void brief_format_date(char *out, size_t n) {
  // The remainder keeps the theatre within the nine entries of the start tables.
  const uint16_t t = pilot_u16(PR_THEATRE) % 9;
  uint16_t m = dg_u8(uint16_t(RZ_START_MONTH + t));
  // The date moves on a day for each unit of the pilot's PR_MISSIONS word; d may run far past the
  // end of the month until walk brings it back.
  uint16_t d = uint16_t(dg_u8(uint16_t(RZ_START_DAY + t)) + pilot_u16(PR_MISSIONS));
  uint16_t y = dg_u16(uint16_t(RZ_START_YEAR + 2 * t));
  // Safety: the days are counted off a month at a time through the table
  // of lengths; past December the table would be read beyond its end, and
  // a month of no days would never let the count end. Here the months
  // past December start again at January of the next year, whole years
  // are taken in one division, and a start month outside the year reads
  // as January: within the year the same date as counting month by month.
  if (m < 1 || m > 12) m = 1;
  auto len = [](uint16_t month) { return uint16_t(dg_u8(uint16_t(RZ_MONTH_DAYS + month))); };
  // With a 31-day January, day 35 becomes 4 February. The month is tested before its length is
  // read, so the table is not read past December.
  auto walk = [&]() {
    while (m <= 12 && d > len(m)) {
      d = uint16_t(d - len(m));
      m++;
    }
  };
  walk();
  if (m > 12) {
    m = 1;
    y++;
    uint16_t year = 0;
    for (uint16_t k = 1; k <= 12; k++) year = uint16_t(year + len(k));
    if (year && d > year) {
      // Dividing d - 1 keeps an exact multiple on the last day of a year: with 365 days, day 730
      // gives one whole year and day 365, where dividing d itself would leave day 0.
      const uint16_t whole = uint16_t((d - 1) / year);
      d = uint16_t(d - whole * year);
      y = uint16_t(y + whole);
    }
    walk();
    if (m > 12) m = 12;  // a year of no days: the count stays in December
  }
  char month[UI_TEXT_MAX + 1];
  ui_dg_text(dg_u16(uint16_t(RZ_MONTH_NAMES + 2 * m)), month, UI_TEXT_MAX);
  std::snprintf(out, n, "%s %d, %d", month, int(d), int(y));
}

// --- buttons, icons, route ---

void brief_build_site_buttons() {
  uint16_t n = 0;
  const uint16_t S = sites();
  for (uint16_t s = 0; s < S; s++) {
    const uint8_t lo = site_lo(s), hi = site_hi(s);
    bool q;
    if (emitter(s) == 0) {
      q = ((lo & 0x01) || (hi & 0x02)) && !(hi & 0x08);
    } else {
      q = !(hi & 0x08);
      // Clears the ring flag, so a rebuilt map starts with its emitters' rings hidden.
      if (q) site_hi_set(s, uint8_t(hi & ~0x40));
    }
    if (!q) continue;
    int16_t cx, cy;
    uint16_t j = 0;
    // These sites keep a button at their own position; the others look for another site of the
    // same name to share with.
    if ((lo & 0x08) && !(hi & 0x04)) {
      cx = px_x(site_u16(s, SITE_X));
      cy = px_z(site_u16(s, SITE_Z));
    } else {
      bool found = false;
      for (uint16_t k = 0; k < S && !found; k++) {
        if (k == s) continue;
        const uint8_t klo = site_lo(k), khi = site_hi(k);
        if ((emitter(k) || (klo & 0x01) || (khi & 0x02)) && !(khi & 0x08) &&
            site_u16(k, SITE_NAME) == site_u16(s, SITE_NAME)) {
          found = true;
          j = k;
        }
      }
      // The lower-numbered site of a match carries the button. Skipping here keeps a pair from
      // being entered twice and ensures that a stored partner index is above s.
      if (found && j < s) continue;
      if (found) {
        // The mean of the two positions in pixels: 292 is 2 * 146 and 390 is 2 * 195, so x values
        // 10000 and 19200 give column 100. The sum is kept in 16 bits, which holds for coordinates
        // up to 32767.
        cx = int16_t(uint16_t(site_u16(s, SITE_X) + site_u16(j, SITE_X)) / 292);
        cy = int16_t(uint16_t(site_u16(s, SITE_Z) + site_u16(j, SITE_Z)) / 390);
      } else {
        j = 0;
        cx = px_x(site_u16(s, SITE_X));
        cy = px_z(site_u16(s, SITE_Z));
      }
    }
    // Safety: the pair table and the menu hold 48 site buttons; the
    // sites after those get none.
    if (n >= RZ_BRIEF_PAIRS_MAX) break;
    // The rectangle spans 14 pixels around the centre: column 100 gives 93 to 107. At the left or
    // top edge it is pushed inwards and keeps its size, so column 3 gives 0 to 14.
    const int16_t x0 = cx - 7 > 0 ? int16_t(cx - 7) : 0, y0 = cy - 7 > 0 ? int16_t(cy - 7) : 0;
    const uint16_t r = site_rect(n);
    dg_w16(r, uint16_t(x0));
    dg_w16(uint16_t(r + 2), uint16_t(y0));
    dg_w16(uint16_t(r + 4), uint16_t(x0 + 14));
    dg_w16(uint16_t(r + 6), uint16_t(y0 + 14));
    dg_w8(uint16_t(RZ_BRIEF_PAIRS + 2 * n), uint8_t(s));
    dg_w8(uint16_t(RZ_BRIEF_PAIRS + 2 * n + 1), uint8_t(j));
    n++;
  }
  dg_w16(RZ_BRIEF_BUTTONS, n);
  // The menu count is what the hit test receives, so raising it makes the new buttons live. Button
  // i becomes item 9 + i.
  dg_w8(uint16_t(RZ_MENU_BRIEF + MENU_COUNT), uint8_t(FIXED_BUTTONS + n));
}

// The back page always gets the sprite; the screen gets it at once only while the animation runs,
// otherwise with the final copy in brief_redraw.
static void icon(int16_t x, int16_t y, uint16_t sprite, int skip) {
  const uint16_t seg = dg_u16(sprite);
  ui_sprite_draw(RZ_CTX1, x, y, seg);
  if (!skip) ui_sprite_draw(RZ_CTX0, x, y, seg);
}

// Returns the skip state so that a key pressed here also cuts short the route that follows. Icons
// are placed from the button rectangles, not from the sites, so a shared button shows its two
// sprites side by side around the common centre.
int brief_draw_site_icons(int skip) {
  const bool m1 = mode() == 1;
  for (int i = 0; i < buttons(); i++) {
    const int16_t x0 = dg_s16(site_rect(i)), y = int16_t(dg_s16(uint16_t(site_rect(i) + 2)) + 5);
    if (!skip) {
      skip = ui_wait_skip(8);
      fe_snd_cmd(SND_ICON, 0);
    }
    const uint8_t a = pair_first(i), b = pair_second(i);
    if (!site_ok(a)) continue;
    if (b == 0) {
      if (emitter(a) == 0)
        icon(int16_t(x0 + 6), y, RZ_ICON_SPRITE_D29E, skip);
      else if (site_lo(a) & 0x08)
        icon(int16_t(x0 + 6), y, RZ_ICON_SPRITE_E09A, skip);
      else if (m1)
        icon(int16_t(x0 + 5), y, RZ_ICON_SPRITE_D08E, skip);
      else
        icon(int16_t(x0 + 6), y, RZ_ICON_SPRITE_E082, skip);
    } else {
      if (m1)
        icon(int16_t(x0 + 4), y, RZ_ICON_SPRITE_D08E, skip);
      else
        icon(int16_t(x0 + 5), y, RZ_ICON_SPRITE_E082, skip);
      icon(int16_t(x0 + (m1 ? 9 : 8)), y, RZ_ICON_SPRITE_D29E, skip);
    }
  }
  return skip;
}

static void plot(uint16_t ctx, int16_t x, int16_t y, uint8_t c) { gfx_line(ui_ctx_ptr(ctx), x, y, x, y, c); }

// Steps one pixel at a time along the longer axis in 64ths of a pixel. From (10, 10) to (20, 15)
// the steps are 64 and 32, and the dots run from column 12 to 18: two pixels stay free at each end
// for the markers. The starting 32 is half a pixel, for rounding.
int map_draw_route_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int skip) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  // Coinciding points have no direction; leaving here also keeps the divisions below from dividing
  // by zero.
  if (dx == 0 && dy == 0) return skip;
  int sx, sy, len;
  if (dx >= dy) {
    len = dx;
    sx = x1 > x0 ? 64 : -64;
    sy = (y1 - y0) * 64 / dx;
  } else {
    len = dy;
    sy = y1 > y0 ? 64 : -64;
    sx = (x1 - x0) * 64 / dy;
  }
  const int n = len - 1;
  if (n <= 0) return skip;
  // The two undrawn pixels at the start still take their wait, so the line keeps an even pace.
  if (!skip) skip = ui_wait_skip(1);
  if (n == 1) return skip;
  if (!skip) skip = ui_wait_skip(1);
  int px = x0 * 64 + 32 + 2 * sx, py = y0 * 64 + 32 + 2 * sy;
  for (int p = 2; p < n; p++) {
    plot(RZ_CTX1, int16_t(px >> 6), int16_t(py >> 6), 0);
    // After a skip the remaining dots go only to the back page and appear with the copy in
    // brief_redraw.
    if (!skip) {
      plot(RZ_CTX0, int16_t(px >> 6), int16_t(py >> 6), 0);
      skip = ui_wait_skip(1);
    }
    px += sx;
    py += sy;
  }
  return skip;
}

// The site and its neighbours are passed as data segment offsets from site_at, not as indices.
void map_place_label(uint16_t text, uint16_t site, uint16_t n1, uint16_t n2) {
  // The label goes beside its site on the side away from its two
  // neighbours on the route, so that it does not lie across a leg.
  const int16_t x = px_x(dg_u16(uint16_t(site + SITE_X))), y = px_z(dg_u16(uint16_t(site + SITE_Z)));
  const int mx = (px_x(dg_u16(uint16_t(n1 + SITE_X))) + px_x(dg_u16(uint16_t(n2 + SITE_X)))) / 2;
  const int my = (px_z(dg_u16(uint16_t(n1 + SITE_Z))) + px_z(dg_u16(uint16_t(n2 + SITE_Z)))) / 2;
  char s[UI_TEXT_MAX + 1];
  ui_dg_text(text, s, UI_TEXT_MAX);
  const int w = ui_text_width(RZ_CTX1, s);
  // With the site at column 100 and neighbours at 150 and 170, the middle is 160, so the label
  // ends four pixels left of the site. The limits below then keep it on the map, with its top no
  // lower than row 161.
  int lx = mx > x ? x - w - 4 : x + 4;
  int ly = my > y ? y - 9 : y + 4;
  if (lx < 0) lx = 0;
  if (lx + w > 319) lx = 319 - w;
  if (ly < 0) ly = 0;
  if (ly > MAP_ROWS - 8) ly = MAP_ROWS - 8;
  ui_text(RZ_CTX1, s, int16_t(lx), int16_t(ly));
}

static void marker(uint16_t sprite, int16_t x, int16_t y) {
  const uint16_t seg = dg_u16(sprite);
  ui_sprite_draw(RZ_CTX0, x, y, seg);
  ui_sprite_draw(RZ_CTX1, x, y, seg);
}

// Shows a text below the site until the wait ends or is cut short. The result feeds the next step,
// so one key press skips the rest of the route.
static int route_popup(const char *s, uint16_t site, int skip) {
  if (skip) return skip;
  popup(s, px_x(site_u16(site, SITE_X)), int16_t(px_z(site_u16(site, SITE_Z)) + 24), 3, true, 120);
  skip = ui_wait_skip(240);
  popup_close();
  return skip;
}

// Leaves an empty text when no formatter is installed, so the pop-up still has a valid string. The
// callers provide BRIEF_LINE_BYTES of room.
static void objective(uint16_t rec, char *out) {
  out[0] = 0;
  if (ready_room_seams.format_objective) ready_room_seams.format_objective(rec, out);
}

int brief_draw_route(int skip) {
  const uint16_t T = dg_u16(uint16_t(RZ_PRIMARY + MTARGET_REC_BASE));
  const uint16_t P = dg_u16(uint16_t(RZ_PRIMARY + MTARGET_REC_SITE));
  const uint16_t Q = dg_u16(uint16_t(RZ_SECONDARY + MTARGET_REC_SITE));
  const uint16_t L = dg_u16(uint16_t(RZ_SECONDARY + MTARGET_REC_BASE));
  // All four sites are checked before anything is drawn, so the route appears whole or not at all.
  if (!site_ok(T) || !site_ok(P) || !site_ok(Q) || !site_ok(L)) return skip;
  auto X = [](uint16_t s) { return px_x(site_u16(s, SITE_X)); };
  auto Z = [](uint16_t s) { return px_z(site_u16(s, SITE_Z)); };
  char name[UI_TEXT_MAX + 1], clock[UI_TEXT_MAX + 1], line[INFO_BYTES];
  marker(RZ_ROUTE_SPRITE_D88E, int16_t(X(T) - 1), int16_t(Z(T) - 2));
  if (!skip) {
    const char *args[2] = {site_name(T, name), ui_dg_text(RZ_CLOCK_START, clock, 5)};
    fill_format(line, sizeof line, "Depart from %s at %s hours.", args, 2);
    skip = route_popup(line, T, skip);
  }
  // Each leg is drawn before the marker at its far end, and the stop's pop-up comes after both, so
  // the route unfolds in flying order.
  skip = map_draw_route_line(X(T), Z(T), X(P), Z(P), skip);
  marker(RZ_ROUTE_SPRITE_E09C, int16_t(X(P) - 1), int16_t(Z(P) - 1));
  if (!skip) {
    char obj[BRIEF_LINE_BYTES];
    objective(RZ_PRIMARY, obj);
    skip = route_popup(obj, P, skip);
  }
  skip = map_draw_route_line(X(P), Z(P), X(Q), Z(Q), skip);
  marker(RZ_ROUTE_SPRITE_E09C, int16_t(X(Q) - 1), int16_t(Z(Q) - 1));
  if (!skip) {
    char obj[BRIEF_LINE_BYTES];
    objective(RZ_SECONDARY, obj);
    skip = route_popup(obj, Q, skip);
  }
  skip = map_draw_route_line(X(Q), Z(Q), X(L), Z(L), skip);
  marker(RZ_ROUTE_SPRITE_D88E, int16_t(X(L) - 1), int16_t(Z(L) - 2));
  if (!skip) {
    const char *args[1] = {site_name(L, name)};
    dg_format(line, sizeof line, TX_LAND_FMT, args, 1);
    skip = route_popup(line, L, skip);
  }
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 1);
  ui_ctx_set(RZ_CTX1, GC_FONT, 4);
  // When take-off and landing share a site, one label serves both; two would fall on the same
  // spot. Labels are drawn only on the back page and show once brief_redraw copies it.
  if (T == L) {
    map_place_label(TX_LABEL_BASE, site_at(T), site_at(P), site_at(Q));
  } else {
    map_place_label(TX_LABEL_TAKEOFF, site_at(T), site_at(P), site_at(Q));
    map_place_label(TX_LABEL_LANDING, site_at(L), site_at(P), site_at(Q));
  }
  map_place_label(TX_LABEL_PRIMARY, site_at(P), site_at(T), site_at(Q));
  map_place_label(TX_LABEL_SECONDARY, site_at(Q), site_at(P), site_at(L));
  return skip;
}

// --- rings and hostile areas ---

// Safety: an emitter type past the game's tables has no ring or range.
static bool emitter_ok(uint16_t e) { return e < EMITTER_ROWS; }
static uint16_t em_u16(uint16_t e, uint16_t f) { return dg_u16(uint16_t(RZ_EMITTERS + EMITTER_ROW * e + f)); }
// The range word times the word at offset 10, in 16ths: 100 and 26 give 2600 / 16 = 162. The
// product is held in 16 signed bits before the division, so it has to stay within 32767.
static int16_t converted_range(uint16_t e) {
  return int16_t(int16_t(int16_t(em_u16(e, 8)) * int16_t(em_u16(e, 10))) / 16);
}

// Draws on the back page around a world position. Angles are 256ths of a turn, and the different
// scales across and down make the ring wider than it is high.
void map_draw_range_ring(uint16_t x, uint16_t z, int16_t radius, uint8_t colour, bool solid) {
  uint8_t *ctx = ui_ctx_ptr(RZ_CTX1);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, colour);
  // A solid ring has 32 segments. A dotted one gets 16, 32 or 64 dots as its radius grows, so that
  // the gaps do not widen too far.
  const int step = solid ? 8 : radius < 3000 ? 16 : radius < 7000 ? 8 : 4;
  // The radius is cut to units of 128 before being multiplied by the sine, and the 128 is put back
  // when converting to pixels. A radius of 14600 becomes 114; with a sine word of 32767 the
  // rounded product is 114 again, and 114 * 128 / 146 gives 99 pixels across.
  const int16_t r7 = int16_t(radius >> 7);
  auto m = [r7](int16_t t) {
    const int32_t p = int32_t(t) * r7;
    return int16_t((p >> 15) + ((p >> 14) & 1));
  };
  int16_t lx = 0, ly = 0;
  for (int a = 0; a <= 256; a += step) {
    // The mask wraps angle 256 to 0, which brings a solid ring back to its starting point. Adding
    // 64, a quarter turn, reads the cosine from the same table.
    const int16_t s = dg_s16(uint16_t(RZ_SINE + 2 * (a & 0xFF)));
    const int16_t c = dg_s16(uint16_t(RZ_SINE + 2 * ((a + 64) & 0xFF)));
    const int16_t px = int16_t(px_x(x) + int32_t(m(s)) * 128 / 146);
    const int16_t py = int16_t(px_z(z) - int32_t(m(c)) * 128 / 195);
    if (solid) {
      // The first point only sets the start of the first segment.
      if (a > 0) gfx_line(ctx, lx, ly, px, py, colour);
    } else if (uint16_t(px) < 320 && uint16_t(py) < 200) {
      gfx_line(ctx, px, py, px, py, colour);
    }
    lx = px;
    ly = py;
  }
}

// In mode 2 the radius comes from the second emitter table and the ring is solid. Otherwise the
// first table gives it, converted unless the units byte is 1, and bit 0 of the byte at offset 12
// chooses solid or dotted.
void brief_draw_ranges() {
  const uint16_t n = buttons();
  for (int i = 0; i < n; i++) {
    const int site = pair_emitter(i);
    if (site < 0) continue;
    const uint16_t e = emitter(uint16_t(site));
    if (!emitter_ok(e)) continue;
    int16_t r;
    bool solid;
    if (mode() == 2) {
      r = dg_s16(uint16_t(RZ_EMITTERS2 + EMITTER2_ROW * e));
      solid = true;
    } else {
      r = dg_s16(uint16_t(RZ_EMITTERS + EMITTER_ROW * e + 8));
      if (dg_u8(RZ_BRIEF_UNITS) != 1) r = converted_range(e);
      solid = dg_u8(uint16_t(RZ_EMITTERS + EMITTER_ROW * e + 12)) & 1;
    }
    const uint8_t c = uint8_t(RING_COLOUR0 + i);
    // The colour is set even when the ring is hidden, because the push after the loop sends the
    // entries of all n buttons in one run.
    pal_set_rgb(c, (site_lo(uint16_t(site)) & 0x40) ? RZ_RGB_OTHER_BAY : RZ_RGB_QUIET_RING, 1);
    // Table ranges are in 64ths of the ring's scale: 100 becomes a radius of 6400. Values up to
    // 511 stay positive in the 16-bit radius.
    if (site_hi(uint16_t(site)) & 0x40)
      map_draw_range_ring(site_u16(uint16_t(site), SITE_X), site_u16(uint16_t(site), SITE_Z), int16_t(r * 64), c,
                          solid);
  }
  pal_queue_push(RING_COLOUR0, uint16_t(RZ_PALETTE + 3 * RING_COLOUR0), n);
}

// Marks each of the 16 x 16 grid cells that has bit 0x10 set; cell (15, 15) lands at pixel (210,
// 157). The hint then tells whether there were any.
void brief_draw_hostile() {
  bool any = false;
  for (int j = 0; j < 16; j++)
    for (int i = 0; i < 16; i++)
      if (dg_u8(uint16_t(RZ_CLASS_GRID + i + 16 * j)) & 0x10) {
        ui_sprite_draw(RZ_CTX1, int16_t(i * 2047 / 146), int16_t(j * 2047 / 195), dg_u16(RZ_HOSTILE_SPRITE));
        any = true;
      }
  brief_hint_text(any ? 101 : 100);
}

void brief_hint_text(int k) {
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 226);
  gfx_fill_rect(ui_ctx_ptr(RZ_CTX1), 87, 180, 234, 196);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 15);
  const uint16_t bg = ui_ctx_word(RZ_CTX1, GC_BACKGROUND);
  ui_ctx_set(RZ_CTX1, GC_BACKGROUND, 8);
  ui_ctx_set(RZ_CTX1, GC_FONT, 4);
  // Codes 100 and 101 come from brief_draw_hostile. Item 0 and the site buttons fall through to
  // the general hint.
  const uint16_t t = k >= 1 && k <= 8 ? TX_HINTS[k] : k == 100 ? TX_HINT_QUIET : k == 101 ? TX_HINT_HOSTILE : TX_HINT_OTHER;
  char s[UI_TEXT_MAX + 1];
  ui_text_wrap(RZ_CTX1, ui_dg_text(t, s, UI_TEXT_MAX), 87, 180, 146, 8, true);
  // The background colour belongs to the shared drawing context, so the value saved above is put
  // back for the next text.
  ui_ctx_set(RZ_CTX1, GC_BACKGROUND, bg);
  blit_rect(PAGE_BACK, 87, 180, PAGE_SCREEN, 87, 180, 146, 16);
}

// Pass 0 to animate or 1 to redraw at once. The back page starts from the untouched map, which
// removes old rings and labels without erasing them one by one.
int brief_redraw(int skip) {
  blit_rect(PAGE_MAP, 0, 0, PAGE_BACK, 0, 0, 320, MAP_ROWS);
  skip = brief_draw_site_icons(skip);
  skip = brief_draw_route(skip);
  if (mode() == 1 || mode() == 2)
    brief_draw_ranges();
  else if (mode() == 3)
    brief_draw_hostile();
  ui_sprite_draw(RZ_CTX1, 229, 50, dg_u16(RZ_REDRAW_SPRITE));
  pal_apply_queue();
  // The copy makes the screen match the back page, bringing up the labels, the overlay and
  // whatever was skipped. The palette queue is applied first, so the rings have their colours
  // before they show.
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, MAP_ROWS);
  return skip;
}

// --- site pop-up ---

static void append(char *out, const char *piece) {
  const size_t o = std::strlen(out);
  std::snprintf(out + o, INFO_BYTES - o, "%s", piece);
}
static void append_text(char *out, uint16_t t) {
  char s[PIECE_BYTES];
  append(out, ui_dg_text(t, s, PIECE_BYTES - 1));
}
static void append_format(char *out, uint16_t fmt, const char *const *args, int count) {
  char s[PIECE_BYTES];
  dg_format(s, sizeof s, fmt, args, count);
  append(out, s);
}

// Adds the type, line style and both ranges, read from the same table fields as the rings so that
// text and map agree. An unknown type adds nothing.
static void emitter_part(char *out, uint16_t site) {
  const uint16_t e = emitter(site);
  if (!emitter_ok(e)) return;
  char name[EMITTER_NAME_MAX + 1], num[16], unit[PIECE_BYTES];
  const char *a1[1] = {ui_dg_text(uint16_t(RZ_EMITTERS + EMITTER_ROW * e), name, EMITTER_NAME_MAX)};
  append_format(out, TX_EMITTER_TYPE, a1, 1);
  append_text(out, (dg_u8(uint16_t(RZ_EMITTERS + EMITTER_ROW * e + 12)) & 1) ? TX_SOLID : TX_DOTTED);
  if (dg_u8(RZ_BRIEF_UNITS) == 1) {
    std::snprintf(num, sizeof num, "%d", int(int16_t(em_u16(e, 8))));
    ui_dg_text(TX_UNIT_RAW, unit, PIECE_BYTES - 1);
  } else {
    std::snprintf(num, sizeof num, "%d", int(converted_range(e)));
    ui_dg_text(TX_UNIT_CONV, unit, PIECE_BYTES - 1);
  }
  const char *a2[2] = {num, unit};
  append_format(out, TX_RANGE, a2, 2);
  std::snprintf(num, sizeof num, "%d", int(dg_s16(uint16_t(RZ_EMITTERS2 + EMITTER2_ROW * e))));
  const char *a3[1] = {num};
  append_format(out, TX_RANGE2, a3, 1);
  if (site_lo(site) & 0x40) append_text(out, TX_ALERTED);
  if (site_lo(site) & 0x20) append_text(out, TX_EXTRA);
}

void brief_site_info(int i) {
  if (i < 0 || i >= buttons()) return;
  const uint8_t a = pair_first(i), b = pair_second(i);
  // E is the site described as an emitter and T the one described as a target; on a shared button
  // they can be different sites. The partner is tried first for both.
  int E = -1, T = -1;
  if (b && site_ok(b) && emitter(b)) E = b;
  else if (site_ok(a) && emitter(a)) E = a;
  if (b && site_ok(b) && (site_lo(b) & 0x01)) T = b;
  else if (site_ok(a) && (site_lo(a) & 0x01)) T = a;
  char out[INFO_BYTES] = "", name[UI_TEXT_MAX + 1];
  if (T >= 0) {
    const uint16_t t = uint16_t(T);
    append_text(out, TX_TARGET);
    const char *a1[1] = {site_name(t, name)};
    append_format(out, TX_TARGET_NAME, a1, 1);
    append_text(out, (site_hi(t) & 0x01) ? TX_TARGET_A : (site_hi(t) & 0x04) ? TX_TARGET_B : TX_TARGET_C);
    const uint16_t count = site_u16(t, SITE_SCAN);
    if (count) {
      // Safety: the aircraft row is the site's own word; one past the
      // table names none.
      const uint16_t row = site_u16(t, SITE_ALERT);
      char type[AC_ROW + 1] = "";
      if (row < AC_ROWS) ui_dg_text(uint16_t(RZ_AIRCRAFT_TYPES + AC_ROW * row), type, AC_ROW - 1);
      const char *a2[1] = {type};
      append_format(out, TX_BASED, a2, 1);
      char num[16];
      std::snprintf(num, sizeof num, "%u", unsigned(count));
      const char *a3[1] = {num};
      append_format(out, TX_BASED_COUNT, a3, 1);
    }
    // The target part has already given the name, so an emitter on the same button adds only its
    // own data. The branch below, with no target, names the emitter's site itself.
    if (E >= 0) {
      append_text(out, TX_AND);
      append_text(out, TX_EMITTER);
      emitter_part(out, uint16_t(E));
    }
  } else if (E >= 0) {
    const uint16_t e = uint16_t(E);
    append_text(out, TX_EMITTER);
    const char *a1[1] = {site_name(e, name)};
    append_format(out, TX_EMITTER_NAME, a1, 1);
    if (site_hi(e) & 0x01) append_text(out, TX_EMITTER_A);
    emitter_part(out, e);
  }
  popup(out, int16_t(dg_s16(RZ_CURSOR_X) + 16), int16_t(dg_s16(RZ_CURSOR_Y) - 16), 3, false, 120);
}

// --- hover, set-up and the screen ---

static uint8_t ring_colour(int item) { return uint8_t(183 + item); }

void brief_hover_hook() {
  const int h = ui_hit_test(uint16_t(RZ_MENU_BRIEF + MENU_RECTS), dg_u8(uint16_t(RZ_MENU_BRIEF + MENU_COUNT)));
  const int p = dg_u8(RZ_HOVER);
  if (h == p) return;
  brief_hint_text(h);
  if (p >= 1 && p <= FIXED_BUTTONS) {
    // The current mode's button keeps its own colour: it is neither reset when the cursor leaves
    // nor highlighted when it enters.
    if (p != mode()) pal_queue_push(uint8_t(256 - p), RZ_RGB_NORMAL, 1);
  } else if (p >= FIRST_SITE_BUTTON) {
    // The old pop-up is closed before the next one opens, so its saved background returns to the
    // screen first. The ring colour then goes back to the one held in the palette table.
    popup_close();
    if (p - FIRST_SITE_BUTTON < buttons() && pair_emitter(p - FIRST_SITE_BUTTON) >= 0)
      pal_queue_push(ring_colour(p), uint16_t(RZ_PALETTE + 3 * ring_colour(p)), 1);
  }
  if (h >= FIRST_SITE_BUTTON) {
    brief_site_info(h - FIRST_SITE_BUTTON);
    if (h - FIRST_SITE_BUTTON < buttons() && pair_emitter(h - FIRST_SITE_BUTTON) >= 0)
      pal_queue_push(ring_colour(h), RZ_RGB_SITE_HOVER, 1);
  } else if (h >= 1 && h != mode()) {
    pal_queue_push(uint8_t(256 - h), RZ_RGB_HIGHLIGHT, 1);
  }
  dg_w8(RZ_HOVER, uint8_t(h));
}

// Serves both the first showing and the new-mission button. A mission already set is kept and only
// drawn again, so a caller wanting a fresh one clears RZ_MISSION_SET first.
void brief_new_mission() {
  blit_rect(PAGE_PANEL, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  blit_rect(PAGE_PANEL, 0, 0, PAGE_BACK, 0, 0, 320, 200);
  // The counter wraps from 255 to 0 and so covers 253 to 255, the three mode buttons. The current
  // mode's colour follows, since the loop has just overwritten it.
  for (uint8_t c = 253; c != 0; c++) pal_set_rgb(c, RZ_RGB_NORMAL, 1);
  pal_set_rgb(uint8_t(256 - mode()), RZ_RGB_CURRENT, 1);
  pal_fade_in(1);
  ui_wait_skip(10);
  // Safety: a generation that found nothing to draw from (or no
  // generator at all) leaves the mission unmarked, so the hangar says
  // there is none instead of flying an empty one.
  bool generated = true;
  if (!dg_u8(RZ_MISSION_SET)) {
    char s[UI_TEXT_MAX + 1];
    popup(ui_dg_text(TX_GENERATING, s, UI_TEXT_MAX), 160, 100, 4, true, 160);
    generated = ready_room_seams.mission_site_setup != nullptr;
    if (generated) {
      // Cleared before the call so that a failure left from an earlier generation does not count
      // against this one.
      mission_failed = false;
      ready_room_seams.mission_site_setup();
      generated = !mission_failed;
    }
    ui_wait_skip(70);
    popup_close();
  }
  brief_build_site_buttons();
  blit_rect(PAGE_MAP, 0, 0, PAGE_BACK, 0, 0, 320, MAP_ROWS);
  blit_rect(PAGE_MAP, 0, 0, PAGE_SCREEN, 0, 0, 320, MAP_ROWS);
  // Zero lets the icons and route of the new mission appear step by step; later redraws pass 1.
  brief_redraw(0);
  dg_w8(RZ_MISSION_SET, generated ? 1 : 0);
  brief_hint_text(0);
  dg_w8(RZ_HOVER, 0);
}

void brief_setup() {
  popup_open = false;
  dg_w8(RZ_HOVER, 0);
  dg_w8(RZ_BRIEF_UNITS, 0);
  // Marked item and mode start out equal, so the first pass of the menu loop sees no mode change.
  dg_w8(RZ_BRIEF_MARKED, 1);
  dg_w8(MAP_MODE, 1);
  pal_fade_out(1);
  ui_load_screen_pic(PIC_PANEL, PAGE_PANEL);
  // The nine theatre maps are consecutive pictures, 16 to 24. Both pages must be loaded before
  // brief_new_mission, which copies from them.
  ui_load_screen_pic(uint16_t(PIC_MAP0 + pilot_u16(PR_THEATRE) % 9), PAGE_MAP);
  pal_select(2);
  brief_new_mission();
  ui_cursor_set_pos(272, 119);
}

// Changes only the 0x40 flag; the rings change when the caller runs brief_redraw. With flip set,
// on is ignored.
static void toggle_rings(int button, bool on, bool flip) {
  const uint8_t a = pair_first(button), b = pair_second(button);
  for (uint16_t s : {uint16_t(a), uint16_t(b)}) {
    if (s == b && b == 0) continue;
    if (!site_ok(s) || !emitter(s)) continue;
    const uint8_t hi = site_hi(s);
    site_hi_set(s, flip ? uint8_t(hi ^ 0x40) : on ? uint8_t(hi | 0x40) : uint8_t(hi & ~0x40));
  }
}

// Returns 3 for the arming button and 0 on cancel. Other choices stay in the loop, and both exits
// erase the cursor and close the pop-up.
int brief_screen_run() {
  brief_setup();
  for (;;) {
    const int r = ui_menu_loop(RZ_MENU_BRIEF);
    if (r >= 1 && r <= B_MODE_LAST) {
      // Storing the mode is enough: the comparison at the end of the loop recolours the buttons
      // and redraws.
      dg_w8(MAP_MODE, uint8_t(r));
    } else if (r == B_RINGS_ON || r == B_RINGS_OFF) {
      for (int i = 0; i < buttons(); i++) toggle_rings(i, r == B_RINGS_ON, false);
      brief_redraw(1);
    } else if (r == B_ORDERS) {
      if (ready_room_seams.brief_orders_screen) ready_room_seams.brief_orders_screen();
    } else if (r == B_ARM) {
      ui_cursor_erase();
      popup_close();
      return 3;
    } else if (r == B_NEW) {
      popup_close();
      // Clearing the flag makes brief_new_mission generate again instead of showing the present
      // mission.
      dg_w8(RZ_MISSION_SET, 0);
      brief_new_mission();
    } else if (r == UI_MENU_CANCEL) {
      ui_cursor_erase();
      popup_close();
      return 0;
    } else if (r == HOT_SPACE) {
      // Units affect the rings in mode 1 only, so the key does nothing in the other modes.
      if (mode() == 1) {
        dg_w8(RZ_BRIEF_UNITS, uint8_t(dg_u8(RZ_BRIEF_UNITS) ^ 1));
        const int h =
            ui_hit_test(uint16_t(RZ_MENU_BRIEF + MENU_RECTS), dg_u8(uint16_t(RZ_MENU_BRIEF + MENU_COUNT)));
        // The pop-up has to close before the redraw, or its saved background would later cover the
        // new map. It is opened again afterwards to show the range in the new units.
        if (h >= FIRST_SITE_BUTTON) popup_close();
        brief_redraw(1);
        if (h >= FIRST_SITE_BUTTON) brief_site_info(h - FIRST_SITE_BUTTON);
      }
    } else if (r >= FIRST_SITE_BUTTON && r - FIRST_SITE_BUTTON < buttons()) {
      toggle_rings(r - FIRST_SITE_BUTTON, false, true);
      popup_close();
      brief_redraw(1);
      // Queued after the redraw, because brief_draw_ranges queues the plain ring colours for all
      // buttons and would undo the highlight.
      pal_queue_push(ring_colour(r), RZ_RGB_SITE_HOVER, 1);
      brief_site_info(r - FIRST_SITE_BUTTON);
    }
    const uint8_t marked = dg_u8(RZ_BRIEF_MARKED);
    // RZ_BRIEF_MARKED remembers which button carries the current colour. It is updated together
    // with the recolouring, so each mode change redraws the map once.
    if (marked != mode()) {
      if (marked) pal_queue_push(uint8_t(256 - marked), RZ_RGB_NORMAL, 1);
      pal_queue_push(uint8_t(256 - mode()), RZ_RGB_CURRENT, 1);
      dg_w8(RZ_BRIEF_MARKED, mode());
      brief_redraw(1);
    }
  }
}

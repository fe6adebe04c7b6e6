// The display text pages and the ILS cue. The mission clock counts units
// of two seconds from the mission's start hour; hours are shown from 6 by
// day and 18 at night and are never wrapped at 24, as the original showed
// them.
#include "flight/mfd_pages.h"

#include <cstdio>

#include "drivers/pixdrive.h"
#include "flight/mfd_map.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

MfdCalls &k = mfd_calls;

template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

constexpr uint16_t MT_TYPE = 0, MT_SITE = 2, MT_FLAGS = 6, MT_LANDING_SITE = 22;
constexpr uint16_t DONE_PRIMARY = 0x4000, DONE_SECONDARY = 0x2000;
constexpr uint16_t DAMAGE_LEAK = 0x20;
// The objective verbs of target types 1 to 8.
constexpr uint16_t OBJECTIVE_VERBS[8] = {0x413D, 0x4172, 0x415F, 0x414E, 0x4180, 0x41A4, 0x4193, 0x41B7};
constexpr int16_t RIGHT = 2;
constexpr uint16_t SITE_NAME_CUT = 18, LABEL_CUT = 24;

uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
// Safety: a site index from the segment outside the site table names no
// site (no name, no class).
bool site_ok(uint16_t i) { return sorty_index_ok(i, SORTY_SITE_REC_MAX); }
uint16_t pilot_u16(uint16_t field) {
  return mem_u16(dg_u16(uint16_t(SORTY_PILOT_FP + 2)), uint16_t(dg_u16(SORTY_PILOT_FP) + field));
}
int16_t iabs(int16_t v) { return v < 0 ? int16_t(-v) : v; }

void text(int16_t column, int16_t row, uint16_t at, uint8_t colour) {
  call(k.mfd_text, RIGHT, column, row, at, colour);
}

// The string table's text n.
// Safety: an index past the table's 128 entries gives 0, no text.
uint16_t table_text(uint16_t n) {
  if (n >= SORTY_NAME_TABLE_LEN / 2) return 0;
  return dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * n));
}

// Cuts the text in msg_buf to keep characters and a dot when it is longer
// than limit.
void cut(uint16_t keep, uint16_t limit) {
  if (mfd_txt_len(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN) > limit) dg_w16(uint16_t(SORTY_MSG_BUF + keep), 0x002E);
}

// msg_buf = the image text at prefix followed by what msg_buf held.
void msg_prefix(uint16_t prefix) {
  char held[SORTY_MSG_BUF_LEN];
  mem_read(cur_dgroup, SORTY_MSG_BUF, held, sizeof held);
  held[sizeof held - 1] = 0;
  msg_set(prefix);
  mfd_txt_cat_host(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN, held);
}

void clock_hours(uint16_t b, uint16_t lead) {
  msg_set(lead);
  const uint16_t at = uint16_t(SORTY_MSG_BUF + mfd_txt_len(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN));
  if (b < 18000) msg_cat(SORTY_TXT_ZERO);
  msg_cat_int(b / 1800);
  // Safety: a zero text or lead that filled the buffer leaves no two
  // digits to move.
  if (mfd_txt_len(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN) < uint16_t(at - SORTY_MSG_BUF + 2)) return;
  // The hour digits are moved by the day's start hour in place.
  const uint8_t night = dg_u8(SORTY_NIGHT_FLAG);
  uint8_t first = uint8_t(dg_u8(at) + night);
  uint8_t second = uint8_t(dg_u8(uint16_t(at + 1)) + (night ? 8 : 6));
  if (second > '9') {
    second = uint8_t(second - 10);
    first++;
  }
  dg_w8(at, first);
  dg_w8(uint16_t(at + 1), second);
}

// The leg i of the route: its length and the fuel it needs.
struct Leg {
  int16_t dist;
  uint16_t minutes4;  // leg time E
  uint16_t fuel;
};
Leg leg(int16_t i, int16_t index) {
  uint16_t x0 = dg_u16(SORTY_OWN_X), z0 = dg_u16(SORTY_OWN_Z);
  if (i > index) {
    x0 = dg_u16(uint16_t(SORTY_WAYPOINTS + 4 * (i - 1)));
    z0 = dg_u16(uint16_t(SORTY_WAYPOINTS + 4 * (i - 1) + 2));
  }
  const uint16_t x1 = dg_u16(uint16_t(SORTY_WAYPOINTS + 4 * i)), z1 = dg_u16(uint16_t(SORTY_WAYPOINTS + 4 * i + 2));
  Leg l;
  l.dist = fx_dist(int16_t(x1 - x0), int16_t(z1 - z0));
  const uint16_t speed = dg_u16(SORTY_OWN_SPEED);
  const uint16_t per = speed <= 2000 ? 168 : uint16_t(speed >> 6);
  l.minutes4 = uint16_t(uint16_t(l.dist) / per);
  const int32_t thr = dg_s16(SORTY_THROTTLE);
  const int32_t hits = (dg_u16(SORTY_DAMAGE_BITS) & DAMAGE_LEAK) ? dg_u16(SORTY_HITS) : 0;
  l.fuel = uint16_t(int32_t(l.minutes4) * int32_t(uint16_t(hits + thr * thr / 1000)) * 5);
  return l;
}

uint8_t leg_colour(int16_t i, int16_t index, bool editing) {
  const bool highlighted = dg_s16(SORTY_WP_EDIT) == i;
  const uint8_t parity = (i & 1) ? 3 : 11;
  if (i > index) return !editing && highlighted ? 15 : parity;
  if (i == index) return editing || highlighted ? 15 : parity;
  return !editing && highlighted ? 15 : 0;
}

// One target's lines from row r; returns the next free row.
int16_t objective(uint16_t target, uint16_t done_bit, uint16_t done_text, uint8_t colour, int16_t r) {
  if (dg_u16(SORTY_OWN_FLAGS) & done_bit) {
    msg_set(done_text);
    msg_cat(SORTY_TXT_DONE_MID);
    text(0, r, SORTY_MSG_BUF, 15);
    text(0, int16_t(r + 1), SORTY_TXT_DONE_LINE, 15);
    return int16_t(r + 2);
  }
  const uint16_t type = dg_u16(uint16_t(target + MT_TYPE));
  // Another type leaves the buffer as it is.
  if (type >= 1 && type <= 8) msg_set(OBJECTIVE_VERBS[type - 1]);
  text(0, r, SORTY_MSG_BUF, colour);
  const uint16_t site = dg_u16(uint16_t(target + MT_SITE));
  const uint16_t name = site_name_text(site);
  const bool named = name != 0 && dg_u8(name) != 0;
  const uint16_t cls = site_class_text(site);
  dg_w8(SORTY_MSG_BUF, 0);
  if (cls != 0) msg_set(cls);
  if (named) msg_cat(SORTY_TXT_NAMED);
  text(0, int16_t(r + 1), SORTY_MSG_BUF, colour);
  r = int16_t(r + 2);
  if (named) {
    site_name(site);
    text(0, r, SORTY_MSG_BUF, colour);
    r++;
  }
  if (dg_u8(uint16_t(target + MT_FLAGS)) & 2) {
    fmt_clock_hhmmss(dg_u16(SORTY_TARGET_TIME));
    msg_prefix(SORTY_TXT_TIME_ON);
    text(0, r, SORTY_MSG_BUF, 7);
    r++;
    if (dg_s16(SORTY_TARGET_TIME) < dg_s16(SORTY_MISSION_CLOCK)) msg_set(SORTY_TXT_TIME_LATE);
  }
  return r;
}

}  // namespace

uint16_t mfd_txt_len(uint16_t at, uint16_t cap) {
  uint16_t n = 0;
  while (n < cap && dg_u8(uint16_t(at + n)) != 0) n++;
  return n;
}

void mfd_txt_set(uint16_t dst, uint16_t cap, uint16_t src) {
  if (cap == 0) return;
  dg_w8(dst, 0);
  mfd_txt_cat(dst, cap, src);
}

void mfd_txt_cat(uint16_t dst, uint16_t cap, uint16_t src) {
  if (cap == 0) return;
  uint16_t n = mfd_txt_len(dst, cap);
  if (n >= cap) n = uint16_t(cap - 1);
  // Safety: every copy stops at the buffer's room; the original's string
  // copies ran on past it into the next variables.
  for (uint16_t i = 0; n + 1 < cap; i++) {
    const uint8_t c = dg_u8(uint16_t(src + i));
    if (c == 0) break;
    dg_w8(uint16_t(dst + n++), c);
  }
  dg_w8(uint16_t(dst + n), 0);
}

void mfd_txt_cat_host(uint16_t dst, uint16_t cap, const char *src) {
  if (cap == 0) return;
  uint16_t n = mfd_txt_len(dst, cap);
  if (n >= cap) n = uint16_t(cap - 1);
  for (; *src && n + 1 < cap; src++) dg_w8(uint16_t(dst + n++), uint8_t(*src));
  dg_w8(uint16_t(dst + n), 0);
}

void mfd_txt_cat_int(uint16_t dst, uint16_t cap, int32_t n) {
  char num[SORTY_NUM_BUF_LEN] = {};
  snprintf(num, sizeof num, "%ld", long(n));
  mem_write(cur_dgroup, SORTY_NUM_BUF, num, sizeof num);
  mfd_txt_cat_host(dst, cap, num);
}

void fmt_2digit(int16_t n) {
  const int16_t v = int16_t(n % 60);
  if (v < 10) msg_cat(SORTY_TXT_ZERO);
  msg_cat_int(v);
}

void fmt_clock_hhmm(uint16_t t) {
  const uint16_t b = uint16_t(t + dg_u16(SORTY_CLOCK_BASE));
  clock_hours(b, SORTY_TXT_CLOCK_LEAD);
  msg_cat(SORTY_TXT_CLOCK_SEP);
  fmt_2digit(int16_t(b / 30));
}

void fmt_clock_hhmmss(uint16_t t) {
  const uint16_t b = uint16_t(t + dg_u16(SORTY_CLOCK_BASE));
  clock_hours(b, SORTY_TXT_CLOCK_LEAD_S);
  msg_cat(SORTY_TXT_CLOCK_SEP_H);
  fmt_2digit(int16_t(b / 30));
  msg_cat(SORTY_TXT_CLOCK_SEP_M);
  fmt_2digit(int16_t(2 * b));
}

uint16_t site_name_text(uint16_t site) {
  if (!site_ok(site)) return 0;
  return table_text(dg_u16(uint16_t(site_rec(site) + SITE_NAME)));
}

uint16_t site_class_text(uint16_t site) {
  if (!site_ok(site)) return 0;
  return table_text(dg_u8(uint16_t(site_rec(site) + SITE_SCENERY)) & SITE_CLASS_MASK);
}

void site_name(uint16_t site) {
  const uint16_t name = site_name_text(site);
  dg_w8(SORTY_MSG_BUF, 0);
  if (name != 0 && dg_u8(name) != 0)
    msg_set(name);
  else if (site_class_text(site) != 0)
    msg_set(site_class_text(site));
  cut(SITE_NAME_CUT, SITE_NAME_CUT);
}

void msg_site_label(uint16_t site) {
  const uint16_t cls = site_class_text(site), name = site_name_text(site);
  dg_w8(SORTY_MSG_BUF, 0);
  if (cls != 0) msg_set(cls);
  if (name != 0 && dg_u8(name) != 0) {
    if (cls != 0 && dg_u8(cls) != 0) msg_cat(SORTY_TXT_LABEL_SEP);
    msg_cat(name);
  }
  cut(LABEL_CUT, LABEL_CUT + 1);
}

void nav_copy_xy(uint16_t waypoint, uint16_t site) {
  // Safety: the waypoint picks one of the four, the site one of the table.
  if (!site_ok(site)) return;
  const uint16_t wp = uint16_t(SORTY_WAYPOINTS + 4 * (waypoint & 3));
  dg_w16(wp, dg_u16(uint16_t(site_rec(site) + SITE_X)));
  dg_w16(uint16_t(wp + 2), dg_u16(uint16_t(site_rec(site) + SITE_Z)));
}

void mfd_nav_page() {
  const bool editing = dg_u16(SORTY_NAV_MODE) != 0;
  call(k.mfd_clear, RIGHT, uint8_t(editing ? 1 : 42));
  text(2, 0, SORTY_TXT_NAV_TITLE, 15);
  fmt_clock_hhmmss(dg_u16(SORTY_MISSION_CLOCK));
  text(8, 0, SORTY_MSG_BUF, 15);
  const int16_t index = dg_s16(SORTY_WP_ACTIVE);
  uint16_t t = dg_u16(SORTY_MISSION_CLOCK);
  uint16_t need[4] = {};
  for (int16_t i = 0; i < 4; i++) {
    const uint8_t c = leg_colour(i, index, editing);
    const Leg l = leg(i, index);
    need[i] = l.fuel;
    msg_set(SORTY_TXT_NAV_LEG);
    msg_cat_int(i + 1);
    msg_cat(SORTY_TXT_NAV_DIST);
    msg_cat_int(l.dist >> 6);
    msg_cat(SORTY_TXT_NAV_DIST_END);
    text(0, int16_t(2 * i + 1), SORTY_MSG_BUF, c);
    msg_set(SORTY_TXT_NAV_TIME);
    msg_cat_int(l.minutes4 >> 2);
    msg_cat(SORTY_TXT_NAV_TIME_END);
    text(1, int16_t(2 * i + 2), SORTY_MSG_BUF, c);
    if (i >= index) t = uint16_t(t + 8 * l.minutes4);
    fmt_clock_hhmm(t);
    text(13, int16_t(2 * i + 2), SORTY_MSG_BUF, c);
  }
  mfd_fuel_bar(10000, 0);
  int16_t f = dg_s16(SORTY_FUEL);
  // Safety: a negative index from the segment starts the bar at leg 0.
  for (int16_t i = index < 0 ? int16_t(0) : index; i <= 3; i++) {
    mfd_fuel_bar(f, i == index ? 15 : (i & 1) ? 3 : 11);
    f = int16_t(f - need[i]);
  }
  mfd_fuel_bar(f, 47);
}

void mfd_weapons_page() {
  blit_rect(2, 169, 110, 1, 169, 110, 77, 60);
  const int16_t stations = pilot_u16(PILOT_BAY_OPTION_AT) != 0 ? 2 : 4;
  for (int16_t s = 0; s < stations; s++) {
    const int16_t y = int16_t(112 + 15 * s);
    const uint16_t store = dg_u16(uint16_t(SORTY_STATIONS + 4 * s));
    msg_set(SORTY_TXT_WPN_NAME);
    // Safety: a store index past the type table shows no name.
    if (store < SORTY_STORE_REC_MAX) msg_cat(uint16_t(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, store) + STORE_NAME));
    call(k.hud_text2, SORTY_MSG_BUF, int16_t(172), y, uint8_t(47));
    msg_set(SORTY_TXT_WPN_COUNT);
    msg_cat_int(dg_s16(uint16_t(SORTY_STATIONS + 4 * s + 2)));
    call(k.hud_text2, SORTY_MSG_BUF, int16_t(172), int16_t(y + 6), uint8_t(47));
  }
}

void mfd_objectives_page() {
  call(k.mfd_clear, RIGHT, uint8_t(0));
  int16_t r = objective(SORTY_MISSION_TARGET_PRIMARY, DONE_PRIMARY, SORTY_TXT_PRIMARY_DONE, 17, 0);
  r = objective(SORTY_MISSION_TARGET_SECONDARY, DONE_SECONDARY, SORTY_TXT_SECONDARY_DONE, 41, r);
  text(0, r, SORTY_TXT_LANDING, 10);
  site_name(dg_u16(uint16_t(SORTY_MISSION_TARGETS + MT_LANDING_SITE)));
  text(0, int16_t(r + 1), SORTY_MSG_BUF, 10);
}

void hud_ils() {
  if (dg_u16(SORTY_COCKPIT_VIEW) == 0 || dg_u8(SORTY_HUD_LAYOUT) != 0) return;
  const uint16_t site = dg_u16(SORTY_NEAREST_SITE);
  if (!site_ok(site)) return;
  const uint16_t rec = site_rec(site);
  const uint8_t flags = dg_u8(uint16_t(rec + SITE_FLAGS + 1));
  if (flags & 0x08) return;
  const int16_t dx = int16_t(dg_u16(uint16_t(rec + SITE_X)) - dg_u16(SORTY_OWN_X));
  const int16_t dz = int16_t(dg_u16(uint16_t(rec + SITE_Z)) - dg_u16(SORTY_OWN_Z));
  const uint16_t h = fx_heading(
      dx, int16_t(int16_t(dg_u16(SORTY_OWN_Z) - dg_u16(uint16_t(rec + SITE_Z))) + lib_sign(dz) * iabs(dx)));
  const int16_t adz = iabs(dz);
  if (adz < 64 || adz > 2560) return;
  const uint8_t c1 = dg_u8(SORTY_HUD_COLOUR);
  call(k.gfx_set_fg, c1);
  const int16_t off = int8_t(uint16_t(h - dg_u16(SORTY_OWN_HEADING)) >> 8);
  const int16_t x = fx_clamp_wrap(int16_t(off + 159), 139, 181);
  dg_w16(SORTY_PROJ_SX, uint16_t(x));
  call(k.hud_line_full2, x, int16_t(39), x, int16_t(73));
  call(k.hud_text2, SORTY_TXT_ILS, int16_t(x - 6), int16_t(33), c1);
  const uint16_t v = dg_u16(SORTY_OWN_VIEW_ALT);
  int16_t g;
  if (flags & 0x02)
    g = int16_t((uint16_t(v - 128) >> 7) - (int16_t(adz - 24) >> 5));
  else
    g = int16_t((v >> 7) - (int16_t(adz - 56) >> 6));
  dg_w16(SORTY_PROJ_SY, uint16_t(g));
  const int16_t y = int16_t(fx_clamp_wrap(g, -16, 16) + 56);
  dg_w16(SORTY_PROJ_SY, uint16_t(y));
  call(k.hud_line_full2, int16_t(140), y, int16_t(180), y);
}

// The HUD overlay frame. It runs once per frame after the 3D view and
// before the front HUD, in every view; most of it only in the front
// cockpit view, and layout 1 has fewer elements and no waypoint advance.
#include "flight/hud_overlay.h"

#include <cstdio>
#include <initializer_list>

#include "drivers/pixdrive.h"
#include "flight/mfd_map.h"
#include "flight/mfd_pages.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

// Drawing goes through this shared table of function pointers, and an entry may be null.
MfdCalls &k = mfd_calls;

// A null entry is skipped, so an element whose routine has not been wired stays undrawn while the
// rest of the frame goes on. The arguments are still evaluated.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

constexpr int16_t LAMP_STALL = 4, LINK_FUEL_RANGE = 9;
constexpr uint16_t MT_LANDING_SITE = 22;
constexpr uint16_t VIEW_LOOK_LEFT = 0x42;
constexpr uint16_t SEEKER_CIRCLE_CLASS = 7;

// The pilot record lies behind a far pointer, its offset in the first word and its segment in the
// second, so it is not read through the data segment accessors.
uint16_t pilot_u16(uint16_t field) {
  return mem_u16(dg_u16(uint16_t(SORTY_PILOT_FP + 2)), uint16_t(dg_u16(SORTY_PILOT_FP) + field));
}
void line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { call(k.hud_line_view, x0, y0, x1, y1); }
void fg(uint8_t c) { call(k.gfx_set_fg, c); }
uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
bool lamp_ok(uint16_t lamp) { return sorty_index_ok(lamp, SORTY_LAMP_REC_MAX); }
bool odd_frame() { return (dg_u16(SORTY_FRAME_COUNT) & 1) != 0; }
uint8_t hi_flags() { return dg_u8(SORTY_OWN_FLAGS_HI); }

void master_lamps() {
  const uint16_t lit = dg_u16(SORTY_MASTER_LAMP), master = dg_u16(SORTY_MASTER_STATE);
  // The number of the lamp now shown is kept in SORTY_MASTER_LAMP, so the recolour and the blits
  // run only on a change of mode.
  if (lit == master) return;
  const uint16_t save = dg_u16(SORTY_SAVE_CTX_PTR);
  // Safety: a mode outside the lamp table recolours no lamp.
  if (lamp_ok(lit)) call(k.hud_lamp_recolor, save, int16_t(lit), int16_t(0));
  if (lamp_ok(master)) call(k.hud_lamp_recolor, save, int16_t(master), int16_t(1));
  // The recolour above went to the saved picture, so it has to come before these copies from page
  // 2 to the visible pages.
  blit_rect(2, 119, 94, 0, 119, 94, 59, 9);
  if (dg_u16(SORTY_STRIP_PANEL_ON) != 0) blit_rect(2, 119, 94, 1, 119, 94, 59, 9);
  dg_w16(SORTY_MASTER_LAMP, master);
}

void stall_lamp() {
  int16_t state;
  // Below stall speed and off the ground the state follows the frame count's low bit, so the lamp
  // blinks. Once that ends, a lamp left lit is put out one time, and later frames return without
  // recolouring.
  if (dg_s16(SORTY_OWN_SPD) < dg_s16(SORTY_STALL_SPEED) && dg_u16(SORTY_OWN_VIEW_ALT) != dg_u16(SORTY_OWN_GROUND))
    state = int16_t(dg_u16(SORTY_FRAME_COUNT) & 1);
  else if (mfd_lamp_lit(LAMP_STALL))
    state = 0;
  else
    return;
  for (uint16_t ctx : {SORTY_GFX_CTX_PTR0, SORTY_GFX_CTX_PTR1, SORTY_SAVE_CTX_PTR})
    call(k.hud_lamp_recolor, dg_u16(ctx), LAMP_STALL, state);
}

void weapon_texts(bool layout1, uint8_t c1) {
  const uint16_t s = dg_u16(SORTY_SEL_BAY);
  // Safety: a station number past the four shows no weapon text.
  if (s < 4) {
    // A station takes four bytes, the store number and then the count. A store number past the
    // table drops only the name; the count is still drawn.
    const uint16_t store = dg_u16(uint16_t(SORTY_STATIONS + 4 * s));
    msg_set(SORTY_TXT_WPN_PREFIX);
    msg_cat_int(dg_s16(uint16_t(SORTY_STATIONS + 4 * s + 2)));
    msg_cat(SORTY_TXT_WPN_MID);
    if (store < SORTY_STORE_REC_MAX) msg_cat(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, store));
    // SORTY_MSG_BUF is shared with the gun text and the waypoint message, so each text must be
    // drawn or posted before the next msg_set.
    call(k.hud_text, SORTY_MSG_BUF, int16_t(layout1 ? 106 : 53), int16_t(85), c1);
  }
  if (pilot_u16(PILOT_BAY_OPTION_AT) == 0) {
    msg_set(SORTY_TXT_GUN);
    msg_cat_int(dg_s16(SORTY_AMMO));
    call(k.hud_text, SORTY_MSG_BUF, int16_t(layout1 ? 188 : 239), int16_t(85), c1);
  }
}

void fuel_range_lamp() {
  int16_t value = 3;
  const uint16_t site = dg_u16(uint16_t(SORTY_MISSION_TARGETS + MT_LANDING_SITE));
  // Safety: a landing site outside the site table measures no distance.
  if (odd_frame() && sorty_index_ok(site, SORTY_SITE_REC_MAX)) {
    const uint16_t r = site_rec(site);
    const int16_t d = fx_dist(int16_t(dg_u16(SORTY_OWN_X) - dg_u16(uint16_t(r + SITE_X))),
                              int16_t(dg_u16(SORTY_OWN_Z) - dg_u16(uint16_t(r + SITE_Z))));
    // Fuel is compared with a sixteenth of the distance: at 8000 the limit is 500, so a fuel of
    // 480 gives 17. As this is tested on odd frames alone, a short range alternates 17 with 3.
    if (dg_s16(SORTY_FUEL) < (d >> 4)) value = 17;
  }
  call(k.hud_lamp_update, LINK_FUEL_RANGE, value);
}

// The mask keeps any index within the four waypoints, each an x word and a z word.
uint16_t wp_at(uint16_t i) { return uint16_t(SORTY_WAYPOINTS + 4 * (i & 3)); }
// Keeps the bearing of the waypoint for the frame and gives its caret's
// column: the offset from the heading in the caret's scale.
int16_t caret_x(uint16_t wx, uint16_t wz, int16_t div, int16_t lo, int16_t hi) {
  const uint16_t b = fx_heading(int16_t(wx - dg_u16(SORTY_OWN_X)), int16_t(dg_u16(SORTY_OWN_Z) - wz));
  dg_w16(SORTY_WP_BEARING, b);
  // The signed 16-bit cast makes the difference wrap the short way round, so a waypoint just
  // across north stays near the centre. A bearing 1820 units (10 degrees) to the right gives 28,
  // and with a divisor of 3 column 159 + 9 = 168.
  const int16_t off = int16_t(int16_t(b - dg_u16(SORTY_OWN_HEADING)) >> 6);
  return fx_clamp_wrap(int16_t(off / div + 159), lo, hi);
}

void layout1_elements(uint8_t c1, uint16_t a) {
  // Damage bit 0x08 takes away the caret here and, in the other layout, the waypoint advance as
  // well.
  if (!(dg_u8(SORTY_DAMAGE_BITS) & 0x08)) {
    const uint16_t w = wp_at(dg_u16(SORTY_WP_ACTIVE));
    const int16_t x = caret_x(dg_u16(w), dg_u16(uint16_t(w + 2)), 7, 130, 188);
    fg(11);
    line(x, 27, x, 27);
    line(int16_t(x - 1), 28, int16_t(x + 1), 28);
  }
  const uint8_t level = dg_u8(SORTY_HUD_LEVEL);
  if (level == 0) return;
  call(k.hud_num_left, dg_s16(SORTY_OWN_SPD), int16_t(103), int16_t(58), c1);
  call(k.hud_num_right, a, int16_t(218), int16_t(58), c1);
  // A full circle is 65536 units, so 182 units make about one degree: 16384 shows as 90. Headings
  // from 65520 up show as 360, not 0.
  if (level == 2) call(k.hud_num_left, int16_t(dg_u16(SORTY_OWN_HEADING) / 182), int16_t(154), int16_t(20), c1);
}

void level0_bars(uint8_t c1) {
  fg(dg_u16(SORTY_NIGHT_FLAG) ? 42 : 0);
  const int16_t err = int16_t(2 * int16_t(dg_s16(SORTY_STALL_SPEED) - dg_s16(SORTY_OWN_SPD)));
  // The bar is 29 rows high at stall speed and grows as speed falls. At 30 above stall, -60 / 5 +
  // 29 gives 17 rows; well above stall the value reaches 0 and no bar is drawn.
  const int16_t v = fx_clamp_wrap(int16_t(err / 5 + 29), 0, 57);
  if (v != 0) line(72, int16_t(81 - v), 72, 81);
  // Row 52 is zero vertical speed and each 16 units move the end by one row, so -160 ends at row
  // 62.
  line(247, 52, 247, fx_clamp_wrap(int16_t(52 - (dg_s16(SORTY_OWN_VS) >> 4)), 20, 81));
  const int16_t m = int16_t(pilot_u16(PILOT_FLIGHT_OPTION_AT));
  // The mark blinks and is shown in a descent alone. The test for m == 0 also guards the division
  // below.
  if ((dg_u8(SORTY_OWN_FLAGS_LO) & 1) || !odd_frame() || m == 0 || dg_s16(SORTY_OWN_VS) >= 0) return;
  const uint16_t near = dg_u16(SORTY_NEAREST_SITE);
  const bool steep = sorty_index_ok(near, SORTY_SITE_REC_MAX) &&
                     (dg_u8(uint16_t(site_rec(near) + SITE_FLAGS + 1)) & 0x02) != 0;
  const int16_t kk = steep ? 256 : 128;
  // This uses the same 16 units per row as the vertical speed bar, so the mark's tip sits level
  // with a descent of kk / m. With kk 128 and m 2 the tip is on row 56, where the bar ends at -64.
  const int16_t n = int16_t((kk / m) >> 4);
  fg(c1);
  line(242, int16_t(n + 50), 244, int16_t(n + 52));
  line(242, int16_t(n + 54), 244, int16_t(n + 52));
}

void air_target(uint8_t c2) {
  const int16_t j = int16_t(dg_s16(SORTY_LEAD_X) >> 4), kk = int16_t(dg_s16(SORTY_LEAD_Y) >> 4);
  // Each unsigned compare checks both ends at once: j must lie in -148..149 and kk in -43..33. The
  // 13 by 11 box is then centred on (j + 159, kk + 52), the same centre as the seeker circle.
  if (uint16_t(j + 148) <= 297 && uint16_t(kk + 43) <= 76)
    call(k.cockpit_keyblit, int16_t(j + 153), int16_t(kk + 47), int16_t(38), int16_t(76), int16_t(13), int16_t(11),
         int16_t(1));
  const uint16_t s = dg_u16(SORTY_SEL_BAY);
  if (s >= 4) return;
  const uint16_t store = dg_u16(uint16_t(SORTY_STATIONS + 4 * s));
  if (store >= SORTY_STORE_REC_MAX) return;
  const uint16_t cls = dg_u16(uint16_t(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, store) + STORE_CLASS));
  if (cls >= SORTY_WEAPON_CLASS_REC_MAX) return;
  if (dg_u16(uint16_t(sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, cls) + WCLASS_SEEKER)) !=
      SEEKER_CIRCLE_CLASS)
    return;
  fg(c2);
  int16_t px = 0, py = 0;
  // The counter is 32 bits wide so that it can reach 0x10000, which becomes angle 0 again and
  // closes the ring. The first pass only sets the starting point; the other 16 draw the segments.
  for (uint32_t t = 0; t <= 0x10000; t += 0x1000) {
    const uint16_t a = uint16_t(t);
    const int16_t x = int16_t(159 + fx_sin_mul(a, 40)), y = int16_t(52 - fx_cos_mul(a, 35));
    if (t != 0) line(x, y, px, py);
    px = x;
    py = y;
  }
}

void numbers(uint8_t c1, uint16_t a) {
  const uint8_t level = dg_u8(SORTY_HUD_LEVEL);
  call(k.hud_num_left, dg_s16(SORTY_OWN_SPD), int16_t(level == 0 ? 80 : 58), int16_t(50), c1);
  call(k.hud_num_right, a, int16_t(level == 0 ? 240 : 264), int16_t(50), c1);
  if (level != 0) {
    if (level == 2) {
      call(k.hud_num_left, int16_t(dg_u16(SORTY_OWN_HEADING) / 182), int16_t(154), int16_t(8), c1);
      call(k.hud_box, int16_t(151), int16_t(5), int16_t(167), int16_t(15), c1);
    }
    call(k.hud_box, int16_t(55), int16_t(47), int16_t(79), int16_t(57), c1);
    call(k.hud_box, int16_t(241), int16_t(47), int16_t(265), int16_t(57), c1);
  }
  if (dg_s16(SORTY_FRAME_DIVIDER) > 1) call(k.hud_text, SORTY_TXT_TIME_COMP, int16_t(110), int16_t(85), c1);
  if (hi_flags() & 0x10) call(k.hud_text, SORTY_TXT_NO_DAMAGE, int16_t(182), int16_t(85), c1);
}

void waypoint_advance() {
  if (dg_u8(SORTY_DAMAGE_BITS) & 0x08) return;
  const uint16_t index = dg_u16(SORTY_WP_ACTIVE);
  const uint16_t w = wp_at(index);
  const uint16_t wx = dg_u16(w), wz = dg_u16(uint16_t(w + 2));
  // Index 3 is the last waypoint and is never advanced. The step from index 0 to 1 posts the
  // number 1.
  if (fx_dist(int16_t(wx - dg_u16(SORTY_OWN_X)), int16_t(wz - dg_u16(SORTY_OWN_Z))) <= 511 && index < 3) {
    dg_w16(SORTY_WP_ACTIVE, uint16_t(index + 1));
    msg_set(SORTY_TXT_WP_MSG);
    msg_cat_int(index + 1);
    msg_cat(SORTY_TXT_WP_MSG_END);
    call(k.msg_post, SORTY_MSG_BUF);
  }
  // The position read before the advance is still used, so the caret turns to the new waypoint on
  // the next frame.
  const int16_t x = caret_x(wx, wz, 3, 89, 229);
  fg(11);
  // At level 2 the boxed heading number fills rows 5 to 15, so a small caret goes beneath it;
  // otherwise a triangle points down from row 11.
  if (dg_u8(SORTY_HUD_LEVEL) == 2) {
    line(x, 17, x, 17);
    line(int16_t(x - 1), 18, int16_t(x + 1), 18);
  } else {
    line(int16_t(x - 2), 11, x, 13);
    line(x, 13, int16_t(x + 2), 11);
    line(int16_t(x - 2), 11, int16_t(x + 2), 11);
  }
}

// The front cockpit's elements, up to the message line.
void cockpit_elements(uint16_t a) {
  const uint8_t c1 = dg_u8(SORTY_HUD_COLOUR), c2 = dg_u8(uint16_t(SORTY_HUD_COLOUR + 1));
  if (dg_u16(SORTY_HIT_FLASH) != 0) {
    // Clearing the flag at once limits the flash to one frame, even when view bit 0x80 suppresses
    // the fill and the shake.
    dg_w16(SORTY_HIT_FLASH, 0);
    if (!(dg_u16(SORTY_VIEW_MODE) & 0x80)) {
      fg(13);
      call(k.hud_fill_rect, int16_t(0), int16_t(0), int16_t(319), int16_t(89));
      shake_set(60);
    }
  }
  master_lamps();
  dg_w8(SORTY_HUD_SYMBOL_ON, 1);
  // Lamps and the symbol flag above are kept up to date in other view modes too; what follows
  // belongs to view mode 0.
  if (dg_u16(SORTY_VIEW_MODE) != 0) return;
  stall_lamp();
  const bool layout1 = dg_u8(SORTY_HUD_LAYOUT) != 0;
  weapon_texts(layout1, c1);
  const uint16_t master = dg_u16(SORTY_MASTER_STATE);
  if (master == 0 || master == 2) {
    fg(c2);
    const int16_t y = int16_t((dg_s16(SORTY_FPM_Y) >> 6) + 60 - (layout1 ? 0 : 8));
    // The row is stored in both layouts, though the marker is drawn here in layout 0 alone and
    // only for rows 11 to 92.
    dg_w16(SORTY_FPM_ROW, uint16_t(y));
    if (!layout1 && uint16_t(y - 11) < 82)
      call(k.cockpit_keyblit, int16_t(154), int16_t(y - 4), int16_t(55), int16_t(77), int16_t(11), int16_t(7),
           int16_t(c1));
  }
  fuel_range_lamp();
  if (dg_u16(SORTY_LMFD_OFF) == 1) call(k.mfd_scope_draw, dg_u8(SORTY_PAGE_FLAG));
  if (layout1) {
    layout1_elements(c1, a);
    return;
  }
  // With SORTY_CROSS_BLINK zero the cross is steady; otherwise it shows on odd frames.
  if ((hi_flags() & 0x02) && (dg_u16(SORTY_CROSS_BLINK) == 0 || odd_frame())) {
    fg(c1);
    line(156, 85, 164, 85);
    line(160, 82, 160, 88);
  }
  if (dg_u8(SORTY_HUD_LEVEL) == 0) level0_bars(c1);
  if (hi_flags() & 0x04) hud_ils();
  if (master == 1) air_target(c2);
  numbers(c1, a);
  waypoint_advance();
}

}  // namespace

void hud_overlay_frame() {
  // This must come first, because the text routines pick their page by this flag.
  dg_w8(SORTY_PAGE_FLAG, flip_flag());
  const uint16_t alt = dg_u16(SORTY_OWN_ALT);
  // From 100 up the altitude is rounded down to a multiple of 5, so 1237 reads 1235 while 87 stays
  // 87.
  const uint16_t a = alt <= 99 ? alt : uint16_t((alt / 5) * 5);
  if (dg_u16(SORTY_COCKPIT_VIEW) != 0) cockpit_elements(a);

  const uint16_t view = dg_u16(SORTY_VIEW_MODE);
  const bool layout1 = dg_u8(SORTY_HUD_LAYOUT) != 0;
  const bool switch_on = dg_u16(SORTY_MSG_SWITCH) != 0;
  // This follows the cockpit elements, so a waypoint message posted there can appear in the same
  // frame. The timer counts down only while the line is drawn, so a hidden message keeps its time.
  if (dg_s16(SORTY_MSG_TIMER) != 0 && ((view == 0 && !layout1) || switch_on)) {
    const uint16_t len = mfd_txt_len(SORTY_MSG_TEXT, SORTY_MSG_TEXT_LEN);
    // Characters are four pixels wide, so 2 * len is half the text's width. The mask rounds it
    // down to a multiple of 4: 13 characters give 24 and start at column 136.
    call(k.hud_text2, SORTY_MSG_TEXT, int16_t(160 - ((2 * len) & 0x1FC)), int16_t(20), dg_u8(SORTY_HUD_COLOUR));
    dg_w16(SORTY_MSG_TIMER, uint16_t(dg_s16(SORTY_MSG_TIMER) - 1));
  }
  if (view == 0 && layout1 && !switch_on) return;
  if (view == VIEW_LOOK_LEFT) {
    const uint16_t page = dg_u8(SORTY_PAGE_FLAG) ? 1 : 0;
    // The clean background from page 2 wipes the old digits before the new ones are drawn.
    blit_rect(2, 196, 185, page, 196, 185, 30, 5);
    char num[SORTY_NUM_TEXT_LEN] = {};
    snprintf(num, sizeof num, "%ld", long(a));
    mem_write(cur_dgroup, SORTY_HUD_NUM_TEXT, num, sizeof num);
    call(k.hud_text, SORTY_HUD_NUM_TEXT, int16_t(200), int16_t(185), uint8_t(41));
    // The finished readout is copied to the other page, so both show the same number after a flip.
    blit_rect(page, 196, 185, uint16_t(1 - page), 196, 185, 30, 5);
  }
}

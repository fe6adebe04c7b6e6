// The cockpit panel on real pages: lamps through their links and timers,
// the repaint after a picture reload, keyed art pieces and icons, and the
// attitude ball with its horizon where the pitch and roll put it.
#include "flight/cockpit_panel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "cockpit_kit.h"
#include "flight/hud_prim.h"

namespace {

using namespace pitkit;

// Lamp i: a 2 x 1 rectangle at (20 + 4i, 120) in colour set 1, whose
// pairs are (20, 21) and (22, 23).
struct Panel : Bench {
  void SetUp() override {
    Bench::SetUp();
    for (uint16_t i = 0; i < SORTY_LAMP_REC_MAX; i++) {
      const uint16_t r = uint16_t(SORTY_LAMP_REC + 12 * i);
      dg_w16(r + LAMP_X, uint16_t(20 + 4 * (i % 60)));
      dg_w16(r + LAMP_Y, 120);
      dg_w16(r + LAMP_W, 1);
      dg_w16(r + LAMP_H, 0);
      dg_w16(r + LAMP_SET, 1);
      dg_w16(r + LAMP_STATE, 0);
    }
    for (uint16_t k = 0; k < 4; k++) dg_w16(uint16_t(SORTY_LAMP_COLOURS + 16 + 2 * k), uint16_t(20 + k));
    // Page 0 context on page 0, the save page on page 1.
    set_ctx(CTX0, 0, 0, 0, 319, 90);
    for (uint16_t p : {0, 1})
      for (int i = 0; i < 37; i++) put(p, lamp_x(i), 120, 20);
  }
  static int lamp_x(int i) { return 20 + 4 * i; }
  static uint16_t state(int i) { return dg_u16(uint16_t(SORTY_LAMP_REC + 12 * i + LAMP_STATE)); }
  static void link(uint16_t n, uint16_t lamp, uint16_t dark, uint16_t last) {
    const uint16_t r = uint16_t(SORTY_LAMP_LINKS + 6 * n);
    dg_w16(r + LINK_LAMP, lamp);
    dg_w16(r + LINK_DARK, dark);
    dg_w16(r + LINK_LAST, last);
  }
  static uint16_t last(uint16_t n) { return dg_u16(uint16_t(SORTY_LAMP_LINKS + 6 * n + LINK_LAST)); }
};

TEST_F(Panel, LinkedLampsFollowTheirValueOnce) {
  link(3, 6, 10, 10);
  hud_lamp_update(3, 5);
  EXPECT_EQ(px(0, lamp_x(6), 120), 21);
  EXPECT_EQ(state(6), 1);
  EXPECT_EQ(last(3), 5);
  // The same value again recolours nothing.
  put(0, lamp_x(6), 120, 20);
  hud_lamp_update(3, 5);
  EXPECT_EQ(px(0, lamp_x(6), 120), 20);
  // The dark value darkens it.
  put(0, lamp_x(6), 120, 21);
  hud_lamp_update(3, 10);
  EXPECT_EQ(px(0, lamp_x(6), 120), 20);
  EXPECT_EQ(state(6), 0);

  // Link 2 recolours its lamp on the page-0 context's page and on the save page.
  link(2, 7, 0, 0);
  hud_lamp_update(2, 1);
  EXPECT_EQ(px(0, lamp_x(7), 120), 21);
  EXPECT_EQ(px(1, lamp_x(7), 120), 21);
  // Any other link only on the first.
  link(4, 8, 0, 0);
  hud_lamp_update(4, 1);
  EXPECT_EQ(px(0, lamp_x(8), 120), 21);
  EXPECT_EQ(px(1, lamp_x(8), 120), 20);

  // A link past the table is no lamp.
  hud_lamp_update(int16_t(SORTY_LAMP_LINK_MAX), 1);
  hud_lamp_update(-1, 1);
}

TEST_F(Panel, LampsStayAsTheyAreOutsideTheCockpitView) {
  link(3, 6, 10, 10);
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  hud_lamp_update(3, 5);
  hud_lamp_set(9, 1);
  EXPECT_EQ(last(3), 10);
  EXPECT_EQ(state(6), 0);
  EXPECT_EQ(state(9), 0);
  EXPECT_EQ(px(0, lamp_x(9), 120), 20);

  // In the view a lamp is set only when its state differs.
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  hud_lamp_set(9, 1);
  EXPECT_EQ(px(0, lamp_x(9), 120), 21);
  put(0, lamp_x(9), 120, 20);
  hud_lamp_set(9, 1);
  EXPECT_EQ(px(0, lamp_x(9), 120), 20);
}

TEST_F(Panel, LampTimersLightForTheirCountdown) {
  dg_w16(SORTY_LAMP_TIMERS, 1);      // lamp 14
  dg_w16(SORTY_LAMP_TIMERS + 2, 0);  // lamp 15
  dg_w16(SORTY_LAMP_TIMERS + 4, 0);  // lamp 24
  hud_lamp_timers();
  EXPECT_EQ(dg_u16(SORTY_LAMP_TIMERS), 0);
  EXPECT_EQ(state(14), 1);
  EXPECT_EQ(px(0, lamp_x(14), 120), 21);
  EXPECT_EQ(state(15), 0);
  hud_lamp_timers();
  EXPECT_EQ(state(14), 0);
  EXPECT_EQ(px(0, lamp_x(14), 120), 20);

  // Outside the cockpit view the countdowns run but no lamp changes.
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  dg_w16(SORTY_LAMP_TIMERS + 4, 2);
  hud_lamp_timers();
  EXPECT_EQ(dg_u16(SORTY_LAMP_TIMERS + 4), 1);
  EXPECT_EQ(state(24), 0);
}

TEST_F(Panel, RefreshRelightsTheLitLamps) {
  for (int i : {0, 9}) dg_w16(uint16_t(SORTY_LAMP_REC + 12 * i + LAMP_STATE), 1);
  dg_w16(SORTY_FUEL, 500);
  cockpit_refresh_panels();
  // The master-mode lamps also on the save page, the others on page 0 only.
  EXPECT_EQ(px(0, lamp_x(0), 120), 21);
  EXPECT_EQ(px(1, lamp_x(0), 120), 21);
  EXPECT_EQ(px(0, lamp_x(9), 120), 21);
  EXPECT_EQ(px(1, lamp_x(9), 120), 20);
  EXPECT_EQ(px(0, lamp_x(1), 120), 20);
  EXPECT_EQ(state(1), 0);
}

TEST_F(Panel, KeyedPiecesAndIconsComeFromTheArt) {
  put(2, 5, 5, 33);
  put(1, 101, 100, 44);
  cockpit_keyblit(100, 100, 5, 5, 2, 1, 0);
  EXPECT_EQ(px(1, 100, 100), 33);
  EXPECT_EQ(px(1, 101, 100), 44);  // the key colour lets the page show
  EXPECT_EQ(dg_u16(SORTY_PIT_BLIT + BK_DST_PAGE), 1);
  EXPECT_EQ(dg_u8(SORTY_PIT_BLIT + BK_BYTES), 16);
  EXPECT_EQ(dg_u8(SORTY_PIT_BLIT + BK_BYTES + 1), 0);
  const uint16_t b = SORTY_PIT_BLIT;
  dg_w16(b + BK_CLIP_TOP, 0);
  dg_w16(b + BK_CLIP_BOTTOM, 199);
  dg_w16(b + BK_CLIP_LEFT, 0);
  dg_w16(b + BK_CLIP_RIGHT, 319);
  cockpit_keyblit(100, 100, 5, 5, 2, 1, 15);
  EXPECT_EQ(dg_u8(SORTY_PIT_BLIT + BK_BYTES), 1);
  EXPECT_EQ(dg_u8(SORTY_PIT_BLIT + BK_BYTES + 1), 15);

  // Icon (column 1, row 2) at art (9, 57), centred on (50, 60).
  const uint16_t i = SORTY_ICON_BLIT;
  dg_w16(i + BK_CLIP_TOP, 0);
  dg_w16(i + BK_CLIP_BOTTOM, 199);
  dg_w16(i + BK_CLIP_LEFT, 0);
  dg_w16(i + BK_CLIP_RIGHT, 319);
  put(2, 9, 57, 35);
  put(2, 15, 63, 36);
  mfd_icon(1, 2, 50, 60);
  EXPECT_EQ(px(1, 47, 57), 35);
  EXPECT_EQ(px(1, 53, 63), 36);
}

// Q15 product rounded by bit 14, as the library's products are.
int16_t q15(int32_t p) { return int16_t((p >> 15) + ((p >> 14) & 1)); }

std::vector<int16_t> seen_points;
uint16_t seen_seg;
bool adi_begin(uint16_t seg, int16_t kind) {
  seen_seg = seg;
  return kind == 1;
}
void adi_end(const int16_t *p, int16_t n) { seen_points.assign(p, p + 2 * n); }

TEST_F(Panel, AttitudeBallShowsTheHorizonWherePitchPutsIt) {
  // Level roll (cos 7FFFh, -sin 0): the horizon row is q(C) = 14 - C + C/4
  // with C the Q15 product of e = sin * 16 / max(cos, 32) and 7FFFh.
  // Level pitch: e = 0, row 14. Pitch sine 20, cosine 10 or 0: the divisor
  // is 32, e = 10, C = 10, row 6 (with cosine 10 as divisor e would be 32
  // and the row -10: all ground).
  struct Case {
    int16_t sin_p, cos_p;
    int horizon;
  } cases[] = {{0, 32767, 14}, {20, 10, 6}, {20, 0, 6}};
  dg_w16(SORTY_HZ_COS_ROLL, 32767);
  dg_w16(SORTY_HZ_NSIN_ROLL, 0);
  for (const Case &c : cases) {
    for (uint16_t p : {0, 1}) mem_set(PAGE_SEG[p], 0, 0, GFX_PAGE_BYTES);
    dg_w16(SORTY_HZ_SIN_PITCH, uint16_t(c.sin_p));
    dg_w16(SORTY_HZ_COS_PITCH, uint16_t(c.cos_p));
    cockpit_draw_adi();
    for (uint16_t p : {1, 0}) {
      EXPECT_EQ(px(p, 270, 140 + c.horizon - 3), 9) << c.sin_p << "/" << c.cos_p << " page " << p;
      EXPECT_EQ(px(p, 290, 140 + c.horizon + 3), 1) << c.sin_p << "/" << c.cos_p << " page " << p;
    }
    // Only the window 265..297 x 140..168 is painted.
    EXPECT_EQ(px(1, 264, 150), 0);
    EXPECT_EQ(px(1, 298, 150), 0);
    EXPECT_EQ(px(1, 280, 169), 0);
    EXPECT_EQ(video_draw_off(), 0);
    EXPECT_EQ(dg_u16(SORTY_CLIP2D_XMAX), 319);
  }
  snapshot("adi");

  // The Vivid canvas is asked first and given the four points after the fill.
  cockpit_calls.viv_adi_begin = adi_begin;
  cockpit_calls.viv_adi_end = adi_end;
  dg_w16(SORTY_HZ_SIN_PITCH, 0);
  dg_w16(SORTY_HZ_COS_PITCH, 32767);
  cockpit_draw_adi();
  EXPECT_TRUE(seen_points.empty());  // the canvas is not shadowing
  viv_shadow_on = true;
  cockpit_draw_adi();
  viv_shadow_on = false;
  cockpit_calls = {};
  const int16_t a = q15(int32_t(-22600) * 32767);
  const int16_t qa = int16_t(14 - a + (a >> 2));
  const std::vector<int16_t> want = {int16_t(16 + a), 14, int16_t(16 - a), 14, int16_t(16 - a), qa, int16_t(16 + a), qa};
  EXPECT_EQ(seen_points, want);
  EXPECT_EQ(seen_seg, PAGE_SEG[1]);
}

// The front cockpit as the view change leaves it: the art band restored
// onto both pages, four lamps lit on page 1, and the attitude ball rolled
// 30 degrees, under its bezel and copied to page 0.
TEST_F(Panel, CockpitViewSnapshot) {
  auto art = [](int x, int y) { return uint8_t(16 + (x / 40 + y / 20) % 4); };
  for (int y = 91; y < 200; y++)
    for (int x = 0; x < 320; x++) put(2, x, y, art(x, y));
  // Every lamp in the art, dark: colour 20 then 22 (the two pairs of set 1).
  for (int i = 0; i < 37; i++) {
    put(2, lamp_x(i), 120, 20);
    put(2, lamp_x(i) + 1, 120, 22);
  }
  // The bezel in the art at (284, 33): a ring in colour 40 around the key colour.
  auto ring = [](int dx, int dy) { return (dx - 16) * (dx - 16) + (dy - 16) * (dy - 16) >= 15 * 15; };
  for (int dy = 0; dy < 33; dy++)
    for (int dx = 0; dx < 33; dx++) put(2, 284 + dx, 33 + dy, ring(dx, dy) ? 40 : 0);

  gfx_restore_rect(0, 91, 320, 109);
  for (uint16_t p : {0, 1}) {
    EXPECT_EQ(px(p, 0, 91), art(0, 91));
    EXPECT_EQ(px(p, 319, 199), art(319, 199));
    EXPECT_EQ(px(p, 100, 150), art(100, 150));
  }
  EXPECT_EQ(px(0, 0, 90), 0);  // the band starts at row 91
  const int lit[] = {0, 5, 14, 30};
  for (int i : lit) hud_lamp_recolor(CTX1, int16_t(i), 1);
  for (int i = 0; i < 37; i++) {
    const bool on = std::find(std::begin(lit), std::end(lit), i) != std::end(lit);
    EXPECT_EQ(px(1, lamp_x(i), 120), on ? 21 : 20) << "lamp " << i;
    EXPECT_EQ(px(1, lamp_x(i) + 1, 120), on ? 23 : 22) << "lamp " << i;
    EXPECT_EQ(px(0, lamp_x(i), 120), 20) << "lamp " << i << " on page 0";
  }
  EXPECT_EQ(px(1, lamp_x(0) + 2, 120), art(lamp_x(0) + 2, 120));

  // Roll 30 degrees (cos 28377, sin 16384), pitch sine 3000 over cosine 32000.
  const int16_t cr = 28377, sr = 16384, sp = 3000, cp = 32000;
  dg_w16(SORTY_HZ_COS_ROLL, uint16_t(cr));
  dg_w16(SORTY_HZ_NSIN_ROLL, uint16_t(sr));
  dg_w16(SORTY_HZ_SIN_PITCH, uint16_t(sp));
  dg_w16(SORTY_HZ_COS_PITCH, uint16_t(cp));
  cockpit_draw_adi();
  // The horizon runs from P0 to P1; the ground (colour 1) lies on P2's side.
  const int16_t e = int16_t(int32_t(sp) * 16 / cp);
  const int16_t a = q15(int32_t(-22600) * cr), b = q15(int32_t(-22600) * sr);
  const int16_t c = q15(int32_t(e) * cr), sv = q15(int32_t(e) * sr);
  auto q = [](int t) { return double(int16_t(14 - t + (int16_t(t) >> 2))); };
  const double x0 = 16 + a - sv, y0 = q(c + b), x1 = 16 - a - sv, y1 = q(c - b);
  const double x2 = 16 - a - b, y2 = q(a - b);
  auto side = [&](double x, double y) {
    return ((x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)) / std::hypot(x1 - x0, y1 - y0);
  };
  const double ground = side(x2, y2) > 0 ? 1 : -1;
  int ground_px = 0, sky_px = 0;
  for (int y = 0; y <= 28; y++)
    for (int x = 0; x <= 32; x++) {
      if (ring(x, y + 2)) {
        EXPECT_EQ(px(1, 265 + x, 140 + y), 40) << "bezel at " << x << "," << y;
        continue;
      }
      const double d = side(x, y) * ground;
      if (std::fabs(d) < 1.5) continue;
      EXPECT_EQ(px(1, 265 + x, 140 + y), d > 0 ? 1 : 9) << x << "," << y;
      (d > 0 ? ground_px : sky_px)++;
    }
  EXPECT_GT(ground_px, 100);
  EXPECT_GT(sky_px, 100);
  // The bezel's rows above and below the ball, and the art beside it.
  EXPECT_EQ(px(1, 265 + 16, 138), 40);
  EXPECT_EQ(px(1, 265 + 16, 170), 40);
  EXPECT_EQ(px(1, 265 + 16, 139), 40);
  EXPECT_EQ(px(1, 264, 150), art(264, 150));
  EXPECT_EQ(px(1, 298, 150), art(298, 150));
  // The drawn page's ball (32 x 28 at (265, 140)) is copied to page 0.
  for (int y = 140; y < 168; y++)
    for (int x = 265; x < 297; x++) ASSERT_EQ(px(0, x, y), px(1, x, y)) << x << "," << y;
  EXPECT_EQ(px(0, 297, 150), art(297, 150));
  snapshot("cockpit");
}

}  // namespace

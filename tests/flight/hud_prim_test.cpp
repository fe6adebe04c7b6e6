// The cockpit's drawing layer on real pages: lines in their frames and the
// windows they leave set, fills and copies, texts, the panel's digit
// readouts, the message line, the lamp recolouring and the side strips.
#include "flight/hud_prim.h"

#include <string>

#include "cockpit_kit.h"

namespace {

using namespace pitkit;

struct Prim : Bench {};

TEST_F(Prim, LinesDrawInTheirFramesAndLeaveTheirWindows) {
  // Full-screen lines and boxes on the page drawn now, in the colour given.
  hud_box(100, 100, 110, 105, 3);
  for (int x = 100; x <= 110; x++) EXPECT_TRUE(px(1, x, 100) == 3 && px(1, x, 105) == 3) << x;
  for (int y = 100; y <= 105; y++) EXPECT_TRUE(px(1, 100, y) == 3 && px(1, 110, y) == 3) << y;
  EXPECT_EQ(px(1, 105, 102), 0);
  EXPECT_EQ(dg_u16(uint16_t(CTX0 + GC_COLOUR)), 3);
  EXPECT_EQ(dg_u16(uint16_t(CTX1 + GC_COLOUR)), 3);
  hud_pixel(5, 6, 4);
  EXPECT_EQ(px(1, 5, 6), 4);
  EXPECT_EQ(video_draw_off(), 0);
  EXPECT_EQ(dg_u16(SORTY_CLIP2D_XMAX), 319);
  EXPECT_EQ(dg_u16(SORTY_CLIP2D_YMAX), 199);

  // The view frame: relative to the page-0 context's window, which stays set.
  set_ctx(CTX0, 0, 20, 10, 120, 60);
  dg_w16(uint16_t(CTX0 + GC_COLOUR), 7);
  hud_line_view(-5, 5, 10, 5);
  EXPECT_EQ(px(1, 19, 15), 0);
  for (int x = 20; x <= 30; x++) EXPECT_EQ(px(1, x, 15), 7) << x;
  EXPECT_EQ(video_draw_off(), 20 + 320 * 10);
  EXPECT_EQ(dg_u16(SORTY_CLIP2D_XMAX), 100);
  EXPECT_EQ(dg_u16(SORTY_CLIP2D_YMAX), 50);
}

TEST_F(Prim, ClippedLinesKeepToTheirWindowOnOneOrBothPages) {
  dg_w16(uint16_t(CTX0 + GC_COLOUR), 12);
  hud_line_clip(40, 20, 70, 20, 50, 100, 10, 40, 1);
  for (uint16_t page : {0, 1}) {
    EXPECT_EQ(px(page, 49, 20), 0) << page;
    for (int x = 50; x <= 70; x++) EXPECT_EQ(px(page, x, 20), 12) << page << " " << x;
  }
  // The drawn page is selected again afterwards, the window reset.
  EXPECT_EQ(video_draw_seg(), PAGE_SEG[1]);
  EXPECT_EQ(video_draw_off(), 0);
  EXPECT_EQ(dg_u16(SORTY_CLIP2D_XMAX), 319);

  // The HUD window of each layout: 48..271 in layout 0, 99..220 in layout 1.
  struct Case {
    uint8_t layout;
    int left, right;
  } cases[] = {{0, 48, 271}, {1, 99, 220}};
  for (const Case &c : cases) {
    mem_set(PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
    dg_w8(SORTY_HUD_LAYOUT, c.layout);
    hud_line_win(40, 50, 280, 50);
    EXPECT_EQ(px(1, c.left - 1, 50), 0) << int(c.layout);
    EXPECT_EQ(px(1, c.left, 50), 12) << int(c.layout);
    EXPECT_EQ(px(1, c.right, 50), 12) << int(c.layout);
    EXPECT_EQ(px(1, c.right + 1, 50), 0) << int(c.layout);
    EXPECT_EQ(video_draw_off(), 0);
  }
}

TEST_F(Prim, FillsAndCopiesReachTheirPages) {
  dg_w16(uint16_t(CTX0 + GC_COLOUR), 3);
  dg_w16(uint16_t(CTX1 + GC_COLOUR), 4);
  hud_fill_rect(0, 0, 9, 9);
  EXPECT_EQ(count_colour(0, 3, 0, 0, 9, 9), 100);
  EXPECT_EQ(count_colour(1, 4, 0, 0, 9, 9), 100);

  // The displays: left window 74..150, right 169..245, rows 110..169, on
  // the page drawn now.
  mfd_fill(1, 5);
  mfd_clear(2, 6);
  EXPECT_EQ(count_colour(1, 5, 74, 110, 150, 169), 77 * 60);
  EXPECT_EQ(count_colour(1, 6, 169, 110, 245, 169), 77 * 60);
  EXPECT_EQ(px(1, 151, 110), 0);

  put(2, 30, 95, 77);
  gfx_restore_rect(0, 91, 320, 109);
  EXPECT_EQ(px(0, 30, 95), 77);
  EXPECT_EQ(px(1, 30, 95), 77);
}

TEST_F(Prim, TextsAreUpperCasedAndPlaced) {
  plant(0xF100, "ab1");
  hud_text(0xF100, 30, 120, 9);
  EXPECT_EQ(dg_str(0xF100), "AB1");
  EXPECT_EQ(first_lit(1, 120, 0, 320), 30);

  // Right-aligned numbers end on x at four pixels a character.
  struct Num {
    uint16_t n;
    int x;
  } nums[] = {{5, 96}, {65535, 80}};
  for (const Num &c : nums) {
    mem_set(PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
    hud_num_right(c.n, 100, 130, 9);
    EXPECT_EQ(first_lit(1, 130, 0, 320), c.x) << c.n;
    EXPECT_EQ(dg_str(SORTY_HUD_NUM_TEXT), std::to_string(c.n));
  }
  hud_num_left(-12, 40, 140, 9);
  EXPECT_EQ(dg_str(SORTY_HUD_NUM_TEXT), "-12");

  // The display grid: column 2, row 3 of the left or right display, and
  // nothing for another display or outside the cockpit view.
  struct Grid {
    int16_t display;
    uint16_t cockpit;
    int x;  // -1: nothing drawn
  } grid[] = {{1, 1, 82}, {2, 1, 177}, {3, 1, -1}, {1, 0, -1}};
  plant(0xF100, "A");
  for (const Grid &g : grid) {
    mem_set(PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
    dg_w16(SORTY_COCKPIT_VIEW, g.cockpit);
    mfd_text(g.display, 2, 3, 0xF100, 9);
    EXPECT_EQ(first_lit(1, 128, 0, 320), g.x) << g.display << " " << g.cockpit;
  }
}

TEST_F(Prim, TheMessageLineIsBoundedAndTimed) {
  plant(0xF100, "CLEARED TO LAND");
  dg_w16(SORTY_FRAME_TIME, 7);
  msg_post(0xF100);
  EXPECT_EQ(dg_str(SORTY_MSG_TEXT), "CLEARED TO LAND");
  EXPECT_EQ(dg_u16(SORTY_MSG_TIMER), 21);
  // Three times the frame time in 16 bits.
  dg_w16(SORTY_FRAME_TIME, 30000);
  msg_post(0xF100);
  EXPECT_EQ(dg_u16(SORTY_MSG_TIMER), uint16_t(90000 & 0xFFFF));

  // A text longer than the line's 80 bytes is cut, and the hit counter
  // after the line is left alone.
  dg_w16(SORTY_HITS, 0x1234);
  const std::string longer(200, 'X');
  plant(0xF100, longer.c_str());
  msg_post(0xF100);
  EXPECT_EQ(dg_str(SORTY_MSG_TEXT), std::string(79, 'X'));
  EXPECT_EQ(dg_u16(SORTY_HITS), 0x1234);
}

// Glyph of digit d at x 8d of page 2, row 31, a 4 x 7 block of colour
// 100 + d; the glyph table points there ('0' and non-digits share 4640h).
struct Digits : Bench {
  void SetUp() override {
    Bench::SetUp();
    for (int d = 0; d <= 9; d++) {
      for (int y = 31; y < 38; y++)
        for (int x = 0; x < 4; x++) put(2, 8 * d + x, y, uint8_t(100 + d));
      if (d) dg_w16(uint16_t(SORTY_DIGIT_GLYPH_X + 2 * ('0' + d)), uint16_t(8 * d));
    }
    dg_w16(SORTY_DIGIT_GLYPH_ZERO, 0);
    const uint16_t slots[][3] = {{10, 150, 2}, {30, 150, 3}, {50, 150, 3}, {200, 150, 3}, {220, 150, 3}};
    for (uint16_t s = 0; s < 5; s++)
      for (uint16_t k = 0; k < 3; k++) dg_w16(uint16_t(SORTY_DIGIT_SLOT + 6 * s + 2 * k), slots[s][k]);
    dg_w8(SORTY_PAD_NUM3, ' ');
    dg_w8(SORTY_PAD_NUM2, ' ');
  }
  // The glyph colours drawn on page 0 at x, x + 5, ...; 0 where none.
  std::string shown(int x, int n) {
    std::string s;
    for (int k = 0; k < n; k++) {
      const uint8_t c = px(0, x + 5 * k, 150);
      EXPECT_EQ(px(0, x + 5 * k + 3, 156), c) << "glyph " << k << " whole";
      s.push_back(c ? char('0' + (c - 100)) : '-');
    }
    return s;
  }
};

TEST_F(Digits, ReadoutsDrawTheirGlyphsUpToTheSlotCount) {
  // "0" and a letter take the glyph at 4640h; slot 0 holds two characters.
  dg_w16(SORTY_DIGIT_GLYPH_ZERO, 8 * 7);
  plant(0xF100, "0A");
  hud_digits_draw(0, 1, 0xF100);
  EXPECT_EQ(shown(30, 3), "77-");
  dg_w16(SORTY_DIGIT_GLYPH_ZERO, 0);
  plant(0xF100, "123");
  hud_digits_draw(0, 0, 0xF100);
  EXPECT_EQ(shown(10, 3), "12-");
  // A slot outside the table draws nothing.
  mem_set(PAGE_SEG[0], 0, 0, GFX_PAGE_BYTES);
  hud_digits_draw(0, 5, 0xF100);
  EXPECT_EQ(count_colour(0, 0, 0, 0, 319, 199), 64000);
}

TEST_F(Digits, FuelThrottleAndStoreCounts) {
  // Fuel in slot 3: tenths of min(fuel, 9999), padded below 1000 (the
  // pad's first byte, a blank here, draws as the '0' glyph).
  struct Fuel {
    int16_t fuel;
    const char *digits;
  } fuel[] = {{50, "005"}, {250, "025"}, {1500, "150"}, {12345, "999"}, {9999, "999"}};
  for (const Fuel &f : fuel) {
    mem_set(PAGE_SEG[0], 0, 0, GFX_PAGE_BYTES);
    dg_w16(SORTY_FUEL, uint16_t(f.fuel));
    hud_draw_fuel();
    EXPECT_EQ(shown(200, 3), f.digits) << f.fuel;
  }
  // Throttle in slot 4.
  struct Thr {
    int16_t t;
    const char *digits;
  } thr[] = {{7, "007"}, {42, "042"}, {100, "100"}};
  for (const Thr &t : thr) {
    mem_set(PAGE_SEG[0], 0, 0, GFX_PAGE_BYTES);
    dg_w16(SORTY_THROTTLE, uint16_t(t.t));
    hud_draw_throttle();
    EXPECT_EQ(shown(220, 3), t.digits) << t.t;
  }
  // Countermeasures: type t's stock in the slot its word names; up to 9
  // after the pad byte, else the number.
  dg_w16(uint16_t(SORTY_CM_SLOTS + 2), 0);
  dg_w16(uint16_t(SORTY_CM_SLOTS + 4), 1);
  dg_w16(uint16_t(SORTY_CM_SLOTS + 6), 2);
  dg_w16(uint16_t(SORTY_CM_STOCK + 2), 4);
  dg_w16(uint16_t(SORTY_CM_STOCK + 4), 12);
  dg_w16(uint16_t(SORTY_CM_STOCK + 6), 9);
  mem_set(PAGE_SEG[0], 0, 0, GFX_PAGE_BYTES);
  hud_draw_store_counts();
  EXPECT_EQ(shown(10, 2), "04");
  EXPECT_EQ(shown(30, 3), "12-");
  EXPECT_EQ(shown(50, 3), "09-");

  // Outside the cockpit view nothing is drawn.
  mem_set(PAGE_SEG[0], 0, 0, GFX_PAGE_BYTES);
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  hud_draw_fuel();
  hud_draw_throttle();
  hud_draw_store_counts();
  EXPECT_EQ(count_colour(0, 0, 0, 0, 319, 199), 64000);
  snapshot("digits", 0);
}

TEST_F(Prim, LampRecolourTurnsTwoOrFourColourPairs) {
  // Lamp 5: x 10..13, y 100..101; sets 1 and 4 with pairs (20,21),
  // (22,23), (24,25), (26,27).
  const uint16_t r = SORTY_LAMP_REC + 12 * 5;
  dg_w16(r + LAMP_X, 10);
  dg_w16(r + LAMP_Y, 100);
  dg_w16(r + LAMP_W, 3);
  dg_w16(r + LAMP_H, 1);
  for (uint16_t set : {1, 4})
    for (uint16_t k = 0; k < 8; k++) dg_w16(uint16_t(SORTY_LAMP_COLOURS + 16 * set + 2 * k), uint16_t(20 + k));
  struct Case {
    uint16_t set;
    uint8_t lit[4];
  } cases[] = {{1, {21, 23, 24, 26}}, {4, {21, 23, 25, 27}}};
  for (const Case &c : cases) {
    dg_w16(r + LAMP_SET, c.set);
    for (int k = 0; k < 4; k++) put(1, 10 + k, 101, uint8_t(20 + 2 * k));
    hud_lamp_recolor(CTX1, 5, 1);
    for (int k = 0; k < 4; k++) EXPECT_EQ(px(1, 10 + k, 101), c.lit[k]) << c.set << " " << k;
    EXPECT_EQ(dg_u16(r + LAMP_STATE), 1);
    hud_lamp_recolor(CTX1, 5, 0);
    for (int k = 0; k < 4; k++) EXPECT_EQ(px(1, 10 + k, 101), 20 + 2 * k) << c.set << " " << k;
    EXPECT_EQ(dg_u16(r + LAMP_STATE), 0);
  }
  // Only the context's page is recoloured.
  put(0, 10, 101, 20);
  hud_lamp_recolor(CTX1, 5, 1);
  EXPECT_EQ(px(0, 10, 101), 20);
  // A colour set past the table recolours nothing but the state is kept.
  dg_w16(r + LAMP_SET, 40);
  put(1, 11, 100, 20);
  hud_lamp_recolor(CTX1, 5, 1);
  EXPECT_EQ(px(1, 11, 100), 20);
  EXPECT_EQ(dg_u16(r + LAMP_STATE), 1);
}

TEST_F(Prim, SideStripsCopyTheStripsAndMoveTheGlideMarker) {
  dg_w16(SORTY_SIDE_STRIPS_ON, 1);
  set_ctx(SAVE, 0, 0, 0, 319, 199);
  for (int y = 33; y < 91; y++)
    for (int x = 0; x < 6; x++) put(2, 264 + x, y, 50), put(2, 271 + x, y, 51);
  for (int y = 67; y < 88; y++)
    for (int x = 0; x < 10; x++)
      if (!(x == 1 && y - 67 < 10)) put(2, 251 + x, y, 52);
  const uint16_t g = SORTY_GLIDE_ROWS;
  const uint16_t rows[2][3] = {{60, 4, 40}, {70, 4, 41}};
  for (uint16_t k = 0; k < 2; k++)
    for (uint16_t w = 0; w < 3; w++) dg_w16(uint16_t(g + 6 * k + 2 * w), rows[k][w]);

  // The row shown already: no recolouring, the strips and the column all the same.
  dg_w16(SORTY_GLIDE_ROW, 1);
  dg_w16(SORTY_GLIDE_ROW_SHOWN, 1);
  put(0, 252, 57, 40);
  hud_side_strips(1);
  EXPECT_EQ(px(1, 43, 33), 50);
  EXPECT_EQ(px(1, 48, 90), 50);
  EXPECT_EQ(px(1, 272, 33), 51);
  EXPECT_EQ(px(1, 33, 70), 52);
  EXPECT_EQ(px(0, 252, 57), 40);

  // A new row: the old marker (y - 3 .. y + height - 3) goes back to 30 on
  // the save page, the new one takes its colour.
  put(0, 252, 67, 30);
  put(0, 259, 71, 30);
  dg_w16(SORTY_GLIDE_ROW, 2);
  hud_side_strips(1);
  EXPECT_EQ(px(0, 252, 57), 30);
  EXPECT_EQ(px(0, 252, 67), 41);
  EXPECT_EQ(px(0, 259, 71), 41);
  EXPECT_EQ(dg_u16(SORTY_GLIDE_ROW_SHOWN), 2);

  // Layout 1: the frame pieces keyed in, the strips at x 95 and 219, y 43.
  dg_w8(SORTY_HUD_LAYOUT, 1);
  put(2, 141, 0, 53);
  put(2, 196, 5, 54);
  hud_side_strips(1);
  EXPECT_EQ(px(1, 33, 0), 53);
  EXPECT_EQ(px(1, 233, 5), 54);
  EXPECT_EQ(px(1, 95, 43), 50);
  EXPECT_EQ(px(1, 219, 43), 51);
  EXPECT_EQ(px(1, 85, 70), 52);

  // Switched off: nothing.
  mem_set(PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
  dg_w16(SORTY_SIDE_STRIPS_ON, 0);
  hud_side_strips(1);
  EXPECT_EQ(count_colour(1, 0, 0, 0, 319, 199), 64000);
}

}  // namespace

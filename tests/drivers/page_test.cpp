// Page operations, the 16-colour palettes, the explosion flicker's DAC
// and CRTC effects and the HUD tick strip.
#include "drv_test_util.h"
#include <gtest/gtest.h>
#include <set>

static void dac(uint8_t i, uint8_t *r, uint8_t *g, uint8_t *b) { vga_dac_get(i, r, g, b); }
static uint8_t crtc(uint8_t i) {
  vga_out(0x3D4, i);
  return uint8_t(vga_in(0x3D5));
}

TEST(PageOps, ClearFlipLoadScanline) {
  drv_fresh();
  page_seg_set(0, 0xA000);
  std::memset(pg(1), 7, 64000);
  flip(32000);
  EXPECT_EQ(vga_vram()[0], 7);
  EXPECT_EQ(vga_vram()[63999], 7);
  EXPECT_EQ(flip_flag(), 1);
  std::memset(pg(1), 8, 64000);
  flip(100);   // 200 bytes
  EXPECT_EQ(vga_vram()[199], 8);
  EXPECT_EQ(vga_vram()[200], 7);
  flip_disable = 1;
  std::memset(pg(1), 9, 64000);
  flip(32000);
  EXPECT_EQ(vga_vram()[0], 8);
  EXPECT_EQ(flip_flag(), 0);
  flip_disable = 0;
  flip(0xFFFF);   // more than a page: one page is copied
  EXPECT_EQ(vga_vram()[63999], 9);

  clear_screen();
  EXPECT_EQ(vga_vram()[0], 0);
  EXPECT_EQ(vga_vram()[63999], 0);
  clear_es(page_tab[1]);
  EXPECT_EQ(pg(1)[63999], 0);

  std::memset(pg(2), 4, 64000);
  page_select(3);
  page_load(page_tab[2]);
  EXPECT_EQ(pg(3)[0], 4);
  EXPECT_EQ(pg(3)[63999], 4);

  uint8_t row[320];
  for (int i = 0; i < 320; i++) row[i] = uint8_t(i + 1);
  scanline_put(page_tab[1], 320 * 10, row);
  EXPECT_EQ(px(1, 0, 10), 1);
  EXPECT_EQ(px(1, 319, 10), 64);
  scanline_put(page_tab[1], 65500, row);   // wraps at 64 KB
  EXPECT_EQ(pg(1)[0], 37);
}

TEST(Palettes, SixteenColourSets) {
  drv_fresh(false);
  vga_init();
  mode13_set();
  EXPECT_EQ(vga_mode(), 0x13);
  palette16_set(5);
  uint8_t r, g, b;
  for (int i = 0; i < 16; i++) {
    dac(uint8_t(i), &r, &g, &b);
    EXPECT_EQ(r | g | b, 0);
  }
  palette16_set(0);
  dac(6, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x2A1500);
  dac(9, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x15153F);
  palette16_set(4);
  dac(1, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x002A00);
  dac(10, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0);
  palette16_set(2);
  dac(13, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0);
  dac(5, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x2A002A);

  screen_off();
  vga_out(0x3C4, 1);
  EXPECT_EQ(vga_in(0x3C5) & 0x20, 0x20u);
  screen_on();
  vga_out(0x3C4, 1);
  EXPECT_EQ(vga_in(0x3C5) & 0x20, 0u);
}

TEST(Flicker, DacAndShake) {
  drv_fresh(false);
  vga_init();
  mode13_set();
  explosion_fx_tick();
  EXPECT_EQ(rng, 6171);
  uint8_t r, g, b;
  dac(13, &r, &g, &b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x3F3F15);   // table[3] = 14
  EXPECT_EQ(crtc(0x0D), 0);

  // Shake of 3: two ticks move the start address by (rng >> 8) & 3, the
  // last one puts it back to 0, and later ticks write nothing.
  shake_set(3);
  std::set<int> seen;
  for (int t = 0; t < 2; t++) {
    explosion_fx_tick();
    EXPECT_EQ(crtc(0x0D), (rng >> 8) & 3);
  }
  explosion_fx_tick();
  EXPECT_EQ(shake, 0);
  EXPECT_EQ(crtc(0x0D), 0);
  vga_outw(0x3D4, 0x020D);
  explosion_fx_tick();
  EXPECT_EQ(crtc(0x0D), 2);

  shake_set(1);
  vga_outw(0x3D4, 0x030D);
  explosion_fx_tick();
  EXPECT_EQ(shake, 0);
  EXPECT_EQ(crtc(0x0D), 0);
}

TEST(TickStrip, LayoutZeroLeft) {
  drv_fresh();
  page_select(1);
  color_set(5);
  hud_tick_strip(0, 40, 0, 1);
  // Start row 59; ticks every second row up to row 23.
  for (int row = 20; row <= 85; row++) {
    int want = 0;
    if (row >= 23 && row <= 59 && (59 - row) % 2 == 0) {
      int counter = ((59 - row) / 2) % 10;   // 0 is the long tick
      want = counter == 0 ? 3 : counter == 5 ? 2 : 1;
    }
    int got = 0;
    for (int k = 0; k < 4; k++) got += px(1, 71 - k, row) == 5;
    EXPECT_EQ(got, want) << "row " << row;
  }
  EXPECT_EQ(px(1, 71, 59), 5);
  EXPECT_EQ(px(1, 69, 59), 5);
  EXPECT_EQ(px(1, 70, 49), 5);
  EXPECT_EQ(px(1, 69, 49), 0);
}

TEST(TickStrip, OtherLayoutAndBottomCut) {
  drv_fresh();
  page_select(2);
  color_set(6);
  offset_set(5200);   // not used by the strip
  hud_tick_strip(2, 70, 1, -3);   // right side of the other layout: start 70 - 1 + 1
  int drawn = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++)
      if (px(2, x, y)) {
        drawn++;
        EXPECT_GE(x, 200);
        EXPECT_LE(x, 201);
        EXPECT_GE(y, 34);
        EXPECT_LE(y, 70);
      }
  EXPECT_EQ(px(2, 200, 70), 6);
  EXPECT_EQ(px(2, 201, 70), 6);   // long tick of 2 in this layout
  EXPECT_GT(drawn, 0);
  // A start row below the bottom row draws only from the bottom up.
  drv_fresh();
  page_select(1);
  hud_tick_strip(0, 100, 0, 1);
  for (int x = 60; x < 80; x++)
    for (int y = 83; y < 200; y++) EXPECT_EQ(px(1, x, y), 0);
  EXPECT_EQ(px(1, 71, 81), 15);
}

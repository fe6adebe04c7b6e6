// The per-program routines: DAC transfers, the grey-scale rule, the
// palette queue with the program's timer routine, the program-page line
// and the rectangle fill, and the fatal ends for programs without a row.
#include "drivers/proglib.h"
#include "drv_test_util.h"
#include "platform/host.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include <gtest/gtest.h>

namespace {
constexpr uint16_t DG = 0x7000;   // data segment of the pretend program

class ProgLib : public ::testing::Test {
 protected:
  void SetUp() override {
    drv_fresh();
    vga_init();
    mode13_set();
    plat_prog = PROG_RUZOZ;
    cur_dgroup = DG;
    for (int j = 0; j < 4; j++) dg_w16(uint16_t(vprog[PROG_RUZOZ].page_table + 2 * j), page_tab[j]);
  }
  void TearDown() override {
    plat_prog = -1;
    cur_dgroup = 0;
    mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, 0);
  }
};
uint32_t dac_rgb(uint8_t i) {
  uint8_t r, g, b;
  vga_dac_get(i, &r, &g, &b);
  return uint32_t(r << 16 | g << 8 | b);
}
void ruzoz_tick() { dg_w8(vprog[PROG_RUZOZ].vblank_flag, 1); }
}  // namespace

TEST_F(ProgLib, DacTransfers) {
  uint8_t rgb[9] = {1, 2, 3, 0x41, 0x7F, 6, 7, 8, 9};
  dac_set(254, 3, rgb);   // the index wraps at 256
  EXPECT_EQ(dac_rgb(254), 0x010203u);
  EXPECT_EQ(dac_rgb(255), 0x013F06u);   // the card keeps 6 bits
  EXPECT_EQ(dac_rgb(0), 0x070809u);
  uint8_t back[9];
  dac_get(254, 3, back);
  EXPECT_EQ(back[3], 1);
  EXPECT_EQ(back[8], 9);
  EXPECT_EQ(pal6_to_8(63), 255);
  EXPECT_EQ(pal6_to_8(1), 4);
  EXPECT_EQ(pal6_to_8(32), 130);
}

TEST_F(ProgLib, GreyScaleRule) {
  struct Case {
    uint8_t index, r, g, b, want;
  } cases[] = {
      {0, 63, 63, 63, 63}, {254, 63, 63, 63, 63},
      // 64 for entry 255, which the 6-bit DAC stores as 0.
      {255, 63, 63, 63, 0}, {7, 1, 1, 1, 1}, {255, 1, 1, 1, 2}, {3, 1, 0, 0, 0}, {3, 2, 0, 0, 1}, {3, 0, 0, 9, 1},
  };
  EXPECT_EQ(pal_grey(255, 63, 63, 63), 64);
  mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, BIOS_GREY_SUMMING);
  for (const Case &c : cases) {
    uint8_t rgb[3] = {c.r, c.g, c.b};
    pal_write_vsync(rgb, c.index, 1);
    EXPECT_EQ(dac_rgb(c.index), uint32_t(c.want * 0x010101u)) << int(c.index) << " " << int(c.r);
  }
  // Summing off: the colours go in as they are.
  mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, 0);
  uint8_t rgb[3] = {63, 0, 5};
  pal_write_vsync(rgb, 255, 1);
  EXPECT_EQ(dac_rgb(255), 0x3F0005u);
}

TEST_F(ProgLib, PalWriteWaitsForRetrace) {
  uint8_t rgb[3] = {9, 9, 9};
  uint64_t retrace = vga_next_vretrace_ns(host_ns());
  EXPECT_FALSE(vga_in_vretrace(host_ns()));
  pal_write_vsync(rgb, 20, 0);
  EXPECT_GE(host_ns(), retrace);
  EXPECT_EQ(dac_rgb(20), 0u);
  uint8_t pal[768];
  for (int i = 0; i < 768; i++) pal[i] = uint8_t(i % 64);
  mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, BIOS_GREY_SUMMING);
  pal_set(pal);
  EXPECT_EQ(dac_rgb(255) >> 16, pal_grey(255, pal[765], pal[766], pal[767]) & 0x3Fu);
  mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, 0);
  pal_set(pal);
  EXPECT_EQ(dac_rgb(1), 0x030405u);
}

TEST_F(ProgLib, DefaultPaletteAndQueue) {
  const ProgLibRow &row = vprog[PROG_RUZOZ];
  for (int i = 0; i < 768; i++) dg_w8(uint16_t(row.default_pal + i), uint8_t((i * 5) & 63));
  pal_set_default();
  EXPECT_EQ(dac_rgb(0), 0x00050Au);
  EXPECT_EQ(dac_rgb(255), uint32_t(((765 * 5) & 63) << 16 | ((766 * 5) & 63) << 8 | ((767 * 5) & 63)));

  timer_set_hook(ruzoz_tick);
  timer_install();
  // Length 0: one tick is awaited and no colour changes.
  dg_w8(row.queue_len, 0);
  int ticks = fake_ticks;
  pal_apply_queue();
  EXPECT_EQ(fake_ticks - ticks, 1);
  EXPECT_EQ(dac_rgb(0), 0x00050Au);

  // Two entries, the first with a count of 0.
  const uint16_t rgb_at = 0x2000;
  for (int i = 0; i < 6; i++) dg_w8(uint16_t(rgb_at + i), uint8_t(10 + i));
  dg_w8(row.pal_queue, 40);
  dg_w16(uint16_t(row.pal_queue + PQ_RGB_OFF), rgb_at);
  dg_w16(uint16_t(row.pal_queue + PQ_COUNT), 0);
  dg_w8(uint16_t(row.pal_queue + 6), 100);
  dg_w16(uint16_t(row.pal_queue + 6 + PQ_RGB_OFF), rgb_at);
  dg_w16(uint16_t(row.pal_queue + 6 + PQ_COUNT), 2);
  dg_w8(row.queue_len, 2);
  uint32_t c40 = dac_rgb(40);
  pal_apply_queue();
  EXPECT_EQ(dg_u8(row.queue_len), 0);
  EXPECT_EQ(dac_rgb(40), c40);
  EXPECT_EQ(dac_rgb(100), 0x0A0B0Cu);
  EXPECT_EQ(dac_rgb(101), 0x0D0E0Fu);
  timer_remove();
}

TEST_F(ProgLib, ProgramsWithoutARowEndTheRun) {
  uint8_t ctx[GC_BYTES] = {};
  EXPECT_EXIT({ plat_prog = PROG_SORTY; pal_apply_queue(); }, ::testing::ExitedWithCode(3),
              "pal_apply_queue: not part of SORTY.EXE");
  EXPECT_EXIT({ plat_prog = PROG_RELAY; pal_apply_queue(); }, ::testing::ExitedWithCode(3),
              "pal_apply_queue: not part of RELAY.EXE");
  EXPECT_EXIT({ plat_prog = PROG_REVAZ; gfx_line(ctx, 0, 0, 1, 1, 1); }, ::testing::ExitedWithCode(3),
              "gfx_line: not part of REVAZ.EXE");
  EXPECT_EXIT({ plat_prog = PROG_HGT_LOGO; pal_set_default(); }, ::testing::ExitedWithCode(3),
              "pal_set_default: not part of HGT_LOGO.EXE");
}

TEST_F(ProgLib, ProgramPageLine) {
  uint8_t ctx[GC_BYTES] = {};
  ctx[GC_PAGE] = 2;
  gfx_line(ctx, -5, 10, 5, 10, 33);
  for (int x = 0; x <= 5; x++) EXPECT_EQ(px(2, x, 10), 33);
  EXPECT_EQ(px(2, 6, 10), 0);
  EXPECT_EQ(px(2, 319, 9), 0);   // -1 is not drawn as a wrapped column
  // Rows stop at the row limit (168 for the shell).
  gfx_line(ctx, 100, 160, 100, 199, 34);
  EXPECT_EQ(px(2, 100, 167), 34);
  EXPECT_EQ(px(2, 100, 168), 0);
  // x major with a slope, drawn from the left end.
  gfx_line(ctx, 24, 51, 20, 50, 35);
  EXPECT_EQ(px(2, 20, 50), 35);
  EXPECT_EQ(px(2, 21, 50), 35);
  EXPECT_EQ(px(2, 22, 51), 35);
  EXPECT_EQ(px(2, 24, 51), 35);
  EXPECT_EQ(draw_seg, 0);
  EXPECT_EQ(colour, 15);
  // The line uses the program's own page list, not the driver's.
  dg_w16(uint16_t(vprog[PROG_RUZOZ].page_table + 2 * 5), page_tab[3]);
  ctx[GC_PAGE] = 5;
  gfx_line(ctx, 1, 1, 1, 1, 36);
  EXPECT_EQ(px(3, 1, 1), 36);
}

TEST_F(ProgLib, RectangleFill) {
  uint8_t ctx[GC_BYTES] = {};
  ctx[GC_PAGE] = 1;
  ctx[GC_COLOUR] = 0x4D;
  seg_set(4660);
  gfx_fill_rect(ctx, 10, 5, 40, 20);
  int n = 0;
  for (int i = 0; i < 64000; i++) n += pg(1)[i] == 0x4D;
  EXPECT_EQ(n, 31 * 16);
  EXPECT_EQ(px(1, 10, 5), 0x4D);
  EXPECT_EQ(px(1, 40, 20), 0x4D);
  EXPECT_EQ(seg_get(), 4660);
  EXPECT_EQ(video_color(), 0x4D);

  std::memset(pg(1), 0, 64000);
  ctx[GC_COLOUR] = 0x22;
  gfx_fill_rect(ctx, 10, -1, 40, 20);
  EXPECT_EQ(video_color(), 0x22);
  EXPECT_EQ(seg_get(), 4660);
  gfx_fill_rect(ctx, 0, 30, 0, 30);     // one pixel at column 0: nothing
  gfx_fill_rect(ctx, 10, 30, 20, 220);  // past the table
  n = 0;
  for (int i = 0; i < 64000; i++) n += pg(1)[i] != 0;
  EXPECT_EQ(n, 0);
}

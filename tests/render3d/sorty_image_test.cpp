// The synthetic flight program image loads with its DGROUP current and its
// tables where the renderer and the fixed-point library look for them.
#include <gtest/gtest.h>

#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"

TEST(SortyImage, LoadsWithTablesInPlace) {
  ASSERT_TRUE(fx_sorty_load());
  EXPECT_EQ(cur_dgroup, FX_SORTY_DGROUP);
  // Sine table: 0, a quarter turn is 32767, half a turn 0, three quarters -32767.
  EXPECT_EQ(dg_s16(SORTY_SINE_TABLE), 0);
  EXPECT_EQ(dg_s16(SORTY_SINE_TABLE + 2 * 64), 32767);
  EXPECT_EQ(dg_s16(SORTY_SINE_TABLE + 2 * 128), 0);
  EXPECT_EQ(dg_s16(SORTY_SINE_TABLE + 2 * 192), -32767);
  EXPECT_EQ(dg_s16(SORTY_SINE_TABLE + 2 * 256), 0);
  // 32767 sin(45 degrees) = 23169.8.
  EXPECT_EQ(dg_s16(SORTY_SINE_TABLE + 2 * 32), 23170);
  // Renderer tables 0971h paragraphs below DGROUP.
  uint16_t tab = uint16_t(cur_dgroup - 0x0971);
  EXPECT_EQ(mem_u16(tab, 0), 0);
  EXPECT_EQ(mem_u16(tab, 2 * 2047), 0x8000);    // 32768 cos(pi/4096) rounds up
  EXPECT_EQ(mem_u16(tab, 0x1000 + 2 * 4095), 0x1FFF);  // atan(4095/4096) = 2000h - 1.27
  EXPECT_EQ(mem_u16(tab, 0x3200), 27146);       // 65536 (sqrt 2 - 1)
  EXPECT_EQ(mem_u16(tab, 0x3202 + 2 * 512), 0x1555);  // asin(1/2) = 1/12 turn = 5461.3
  EXPECT_EQ(dg_u16(SORTY_ATAN_OCTANTS + 2), 0x4080);
}

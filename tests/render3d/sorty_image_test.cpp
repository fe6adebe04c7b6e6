// The synthetic flight program image loads with its DGROUP current and its
// tables where the renderer and the fixed-point library look for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/lz91_encoder.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "platform/exeload.h"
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

// Through the chain's loader from a file, plain and LZ91-packed: the same
// tables at the DGROUP the loader finds.
TEST(SortyImage, ProgramLoaderFindsTheSameDgroup) {
  std::string dir = fx_temp_dir("sorty");
  ASSERT_FALSE(dir.empty());
  for (bool lz : {false, true}) {
    mem_init_machine();
    dos_owner = DOS_LOADER_OWNER;
    dos_arena_reset(0x0200, 124);  // the loader's own block; the rest is free
    FxImage img = fx_program_image(fx_sorty_spec());
    std::vector<uint8_t> file = lz ? fx_lz91_file(img) : fx_mz_file(img);
    std::string path = dir + "/SORTY.EXE";
    ASSERT_TRUE(fx_write_file(path, file.data(), file.size()));
    LoadedProgram lp;
    ASSERT_TRUE(prog_image_load_file(path.c_str(), "", &lp)) << exe_error_text(exe_last_error());
    EXPECT_EQ(lp.dgroup, lp.load_seg + FX_SORTY_DGROUP_PARA);
    EXPECT_EQ(int16_t(mem_u16(lp.dgroup, SORTY_SINE_TABLE + 2 * 64)), 32767);
    EXPECT_EQ(mem_u16(uint16_t(lp.dgroup - 0x0971), 2 * 2047), 0x8000);
    EXPECT_EQ(mem_u8(lp.dgroup, 0x2CDE), 1);  // the game folder's keypad table came along
    prog_image_free(&lp);
  }
  fx_remove_tree(dir);
}

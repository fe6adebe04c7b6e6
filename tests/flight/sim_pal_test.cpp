// The flight palettes on an image whose three sets, patches and ramps
// hold one value each: which set a flight starts from, the theatre's
// patch, the display ramps, the fade to the start hour and the
// time-of-day steps over their colour ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "flight/sim_keys.h"
#include "flight/sim_pal.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint8_t SET_A = 40, SET_B = 2, SET_C = 3, GREEN = 50;
uint8_t patch112(int set) { return uint8_t(11 + set); }
uint8_t patch160(int set) { return uint8_t(21 + set); }

uint8_t dac_red(int i) {
  uint8_t r, g, b;
  vga_dac_get(uint8_t(i), &r, &g, &b);
  return r;
}

struct Pal : ::testing::Test {
  std::string dir;
  // The virtual clock: the palette writes' retrace waits pass at once.
  void SetUp() override {
    if (dir.empty()) {
      dir = fx_temp_dir("sim_pal");
      setenv("K390_VCLOCK", "1", 1);
      HostOptions o;
      host_options_default(&o);
      o.game_dir = dir.c_str();
      o.headless = 1;
      ASSERT_TRUE(host_init(&o));
    }
    ASSERT_TRUE(fx_sorty_load());
    vga_init();
    sim_key_calls = sim_key_calls_default();
    const uint16_t sets[3] = {SORTY_PAL_SET_A, SORTY_PAL_SET_B, SORTY_PAL_SET_C};
    const uint8_t vals[3] = {SET_A, SET_B, SET_C};
    for (int s = 0; s < 3; s++) {
      mem_set(cur_dgroup, sets[s], vals[s], SORTY_PAL_LEN);
      mem_set(cur_dgroup, uint16_t(SORTY_PATCH_112 + 48 * s), patch112(s), 48);
      mem_set(cur_dgroup, uint16_t(SORTY_PATCH_160 + 48 * s), patch160(s), 48);
    }
    mem_set(cur_dgroup, SORTY_GREEN_RAMP, GREEN, 24);
  }
  void TearDown() override {
    host_shutdown();
    unsetenv("K390_VCLOCK");
    fx_remove_tree(dir);
  }
};

TEST_F(Pal, StartSetPatchAndRamp) {
  struct Case {
    uint16_t override_on, night;
    uint8_t kind;
    bool cockpit;
    int set;  // 0 a, 1 b, 2 c
  } cases[] = {
      {0, 0, 5, true, 2}, {0, 1, 5, false, 1}, {1, 0, 0, true, 0}, {1, 1, 2, false, 2}, {0, 0, 2, false, 2},
  };
  const uint8_t vals[3] = {SET_A, SET_B, SET_C};
  for (const Case &c : cases) {
    SetUp();
    dg_w16(SORTY_NIGHT_OVERRIDE, c.override_on);
    dg_w16(SORTY_NIGHT_FLAG, c.night);
    dg_w8(SORTY_PAL_KIND, c.kind);
    dg_w16(SORTY_COCKPIT_VIEW, c.cockpit ? 1 : 0);
    pal_flight_load();
    const bool patched = c.kind != PAL_KIND_UNPATCHED;
    EXPECT_EQ(dac_red(0), vals[c.set]);
    EXPECT_EQ(dac_red(112), patched ? patch112(c.set) : vals[c.set]);
    EXPECT_EQ(dac_red(127), patched ? patch112(c.set) : vals[c.set]);
    EXPECT_EQ(dac_red(128), vals[c.set]);
    EXPECT_EQ(dac_red(175), patched ? patch160(c.set) : vals[c.set]);
    EXPECT_EQ(dac_red(152), c.cockpit ? GREEN : vals[c.set]);
    EXPECT_EQ(dac_red(159), c.cockpit ? GREEN : vals[c.set]);
    EXPECT_EQ(dg_u8(uint16_t(SORTY_CUR_PAL + 3 * 152)), vals[c.set]);
    // Every set is patched, not only the chosen one.
    EXPECT_EQ(dg_u8(uint16_t(SORTY_PAL_SET_B + 3 * 160)), patched ? patch160(1) : SET_B);
  }
  // The outside ramp is the loaded palette's own colours 152-159.
  pal_mfd_ramp_green();
  EXPECT_EQ(dac_red(155), GREEN);
  pal_mfd_ramp_rt();
  EXPECT_EQ(dac_red(155), SET_C);
}

TEST_F(Pal, FadeToTheStartHour) {
  struct Case {
    uint8_t b26, b8;
    uint16_t night;
    uint8_t want;  // from 10: one step per fade toward 40 (day) or 3 (night)
  } cases[] = {
      {0, 0, 0, 10},        // h 0: no fade
      {0x0E, 0x13, 0, 12},  // h = 21h & 0Fh = 1: two steps
      {5, 0, 0, 20},        // h 5: ten steps
      {15, 0, 0, 40},       // h 15: thirty steps, reaching the target and staying
      {2, 0, 1, 6},         // night, h 2: four steps down toward 3
  };
  for (const Case &c : cases) {
    SetUp();
    mem_set(cur_dgroup, SORTY_CUR_PAL, 10, SORTY_PAL_LEN);
    dg_w8(uint16_t(SORTY_MISSION_TARGETS + 26), c.b26);
    dg_w8(uint16_t(SORTY_MISSION_TARGETS + 8), c.b8);
    dg_w16(SORTY_NIGHT_FLAG, c.night);
    dg_w16(SORTY_MISSION_CLOCK, 77);
    sim_reset_clock_palette();
    const int h = (c.b26 + c.b8) & 15;
    EXPECT_EQ(dg_u16(SORTY_CLOCK_BASE), h * 256);
    EXPECT_EQ(dg_u16(SORTY_MISSION_CLOCK), 0);
    EXPECT_EQ(dg_u16(SORTY_FRAME_COUNT) & 0x8007, 0);
    EXPECT_EQ(dg_u8(SORTY_CUR_PAL), c.want) << int(c.b26);
    EXPECT_EQ(dac_red(0), c.want);
    EXPECT_EQ(dac_red(152), GREEN);
  }
}

TEST_F(Pal, TimeOfDayStepRanges) {
  struct Case {
    uint16_t clock, override_on, cockpit;
    int first, count, written;  // count 0: nothing
  } cases[] = {
      {0x10, 0, 0, 96, 64, 64}, {0x50, 0, 1, 96, 64, 56}, {0x20, 0, 0, 160, 48, 48}, {0x30, 0, 0, 208, 48, 48},
      {0x40, 0, 0, 16, 64, 64}, {0x80, 0, 0, 0, 0, 0},    {0x11, 0, 0, 0, 0, 0},     {0x10, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    mem_set(cur_dgroup, SORTY_CUR_PAL, 10, SORTY_PAL_LEN);
    for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), 0, 0, 0);
    dg_w16(SORTY_MISSION_CLOCK, c.clock);
    dg_w16(SORTY_NIGHT_OVERRIDE, c.override_on);
    dg_w16(SORTY_COCKPIT_VIEW, c.cockpit);
    pal_time_of_day_step();
    for (int i = 0; i < 256; i++) {
      const bool faded = i >= c.first && i < c.first + c.count;
      const bool written = i >= c.first && i < c.first + c.written;
      ASSERT_EQ(dg_u8(uint16_t(SORTY_CUR_PAL + 3 * i)), faded ? 11 : 10) << std::hex << c.clock << " " << i;
      ASSERT_EQ(dac_red(i), written ? 11 : 0) << std::hex << c.clock << " " << i;
    }
  }
}

TEST_F(Pal, SaveRestoreAndTheRequesterPalette) {
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i & 63), 1, 2);
  pal_save();
  EXPECT_EQ(dg_u8(uint16_t(SORTY_SAVED_PAL + 3 * 70)), 70 & 63);
  mem_set(cur_dgroup, SORTY_ADV_PAL, 33, SORTY_PAL_LEN);
  pal_set_adv();
  EXPECT_EQ(dac_red(70), 33);
  pal_restore();
  EXPECT_EQ(dac_red(70), 70 & 63);
}

}  // namespace

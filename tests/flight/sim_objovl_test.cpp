// The object overlay on a blank segment with a straight-ahead camera: the
// projection of a map point, and the ground target's box and lock state
// for the selected store's range and suitability.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/sorty_image.h"
#include "flight/sim_calls.h"
#include "flight/sim_wpn.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t SEG = 0x5000;
constexpr uint8_t HUD = 12;

std::vector<std::string> g_draw;

std::string seg(int x0, int y0, int x1, int y1) {
  return std::to_string(x0) + "," + std::to_string(y0) + "-" + std::to_string(x1) + "," + std::to_string(y1);
}

struct Overlay : ::testing::Test {
  void SetUp() override {
    mem_init_machine();
    prog_comm_init();
    cur_dgroup = SEG;
    mem_set(SEG, 0, 0, 0x10000);
    for (int i = 0; i < SORTY_SINE_COUNT; i++) dg_w16(uint16_t(SORTY_SINE_TABLE + 2 * i), uint16_t(fx_sorty_sine(i)));
    sim_calls = sim_calls_neutral();
    wpn_calls = {};
    g_draw.clear();
    wpn_calls.gfx_set_fg = [](int16_t c) { g_draw.push_back("fg " + std::to_string(c)); };
    wpn_calls.hud_line_win = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) { g_draw.push_back(seg(x0, y0, x1, y1)); };
    // Camera at the own aircraft looking along heading 0 (map north): the
    // identity in Q15, so a point ahead has view depth Z = -(distance).
    for (int k : {0, 4, 8}) dg_w16(uint16_t(SORTY_CAM_MATRIX + 2 * k), 32767);
    dg_w16(SORTY_OWN_X, 10000);
    dg_w16(SORTY_OWN_Z, 10000);
    dg_w16(SORTY_OWN_VIEW_ALT, 640);
    dg_w16(SORTY_COCKPIT_VIEW, 1);
    dg_w8(SORTY_HUD_COLOUR, HUD);
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_THREAT_SOURCE, 0xFFFF);
  }
  void TearDown() override { wpn_calls = {}; }
};

// 400 ahead and 640 below: dy = -640 >> 5 = -20; sx = 0 x 256 / Z + 160,
// sy = (Y x 256 / Z) less a quarter, + 52 in the cockpit; depth Z >> 3.
TEST_F(Overlay, ProjectsAPointAheadAndLeavesOneBehindAlone) {
  r3d_project_point(10000, 9600, 0);
  const int32_t Y = fx_mul15(32767, -20), Z = fx_mul15(32767, -400);
  int32_t sy = Y * 256 / Z;
  sy -= sy >> 2;
  EXPECT_EQ(dg_s16(SORTY_PROJ_SX), 160);
  EXPECT_EQ(dg_s16(SORTY_PROJ_SY), sy + 52);
  EXPECT_EQ(dg_s16(SORTY_PROJ_DEPTH), int16_t(Z >> 3));
  // Outside the cockpit the horizon row is 100.
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  r3d_project_point(10000, 9600, 0);
  EXPECT_EQ(dg_s16(SORTY_PROJ_SY), sy + 100);
  // Behind the camera only proj_sx changes.
  dg_w16(SORTY_PROJ_SY, 77);
  dg_w16(SORTY_PROJ_DEPTH, 88);
  r3d_project_point(10000, 10400, 0);
  EXPECT_EQ(dg_s16(SORTY_PROJ_SX), -1);
  EXPECT_EQ(dg_s16(SORTY_PROJ_SY), 77);
  EXPECT_EQ(dg_s16(SORTY_PROJ_DEPTH), 88);
  // Beyond the 45-degree field (X > -Z) it is off screen as well.
  r3d_project_point(int16_t(10000 - 500), 9600, 0);
  EXPECT_EQ(dg_s16(SORTY_PROJ_SX), -1);
}

// The designated site 400 ahead projects to (160, 61), depth -50. With a
// seeker store the box is a hexagon and the lock set when the point lies
// within 47 of (160, 52); locked colour 41 while (-depth) >> 2 = 12 is
// below the range; beyond range (depth / -7 = 7 >= range) a rectangle in
// the HUD colour; an unsuitable store gives the rectangle in colour 6.
TEST_F(Overlay, GroundTargetBoxAndLockFollowRangeAndSuitability) {
  const std::vector<std::string> hex = {seg(160, 54, 169, 58), seg(169, 58, 169, 64), seg(169, 64, 160, 68),
                                        seg(160, 68, 151, 64), seg(151, 64, 151, 58), seg(151, 58, 160, 54)};
  const std::vector<std::string> rect = {seg(151, 54, 169, 54), seg(169, 54, 169, 68), seg(169, 68, 151, 68),
                                         seg(151, 68, 151, 54)};
  struct Case {
    int16_t range;
    int8_t suit;
    int colour;
    bool hexagon, lock;
  };
  const Case cases[] = {
      {100, 4, 41, true, true},
      {13, 4, 41, true, true},
      {12, 4, HUD, true, true},
      {7, 4, HUD, false, false},
      {100, 0, 6, false, false},
  };
  for (const Case &c : cases) {
    SetUp();
    dg_w16(SORTY_MASTER_STATE, 2);
    dg_w16(SORTY_TARGET_SITE, 3);
    const uint16_t s = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 3);
    dg_w16(uint16_t(s + SITE_X), 10000);
    dg_w16(uint16_t(s + SITE_Z), 9600);
    dg_w16(uint16_t(s + SITE_SCENERY), 0x105);
    dg_w8(uint16_t(SORTY_CLASS_KIND + 5), 9);
    dg_w8(uint16_t(SORTY_SUIT_TAB + 16 * 2 + 9), uint8_t(c.suit));
    const uint16_t w = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, 6);
    dg_w16(uint16_t(w + WCLASS_RANGE), uint16_t(c.range));
    dg_w16(uint16_t(w + WCLASS_SEEKER), 2);
    dg_w16(uint16_t(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, 2) + STORE_CLASS), 6);
    dg_w16(SORTY_STATIONS, 2);
    dg_w16(SORTY_STATIONS + 2, 1);
    obj_overlay_frame();
    std::vector<std::string> want = {"fg " + std::to_string(c.colour)};
    for (const auto &l : c.hexagon ? hex : rect) want.push_back(l);
    EXPECT_EQ(g_draw, want) << "range " << c.range << " suit " << int(c.suit);
    EXPECT_EQ(dg_u16(SORTY_GROUND_LOCK), c.lock ? 1 : 0) << "range " << c.range;
  }
}

// Every living track slot gets a box of size 6: colour 17 for a missile
// aimed at the player, 10 for an own weapon.
TEST_F(Overlay, TrackSlotsGetTheirBoxes) {
  for (uint16_t i : {2, 9}) {
    const uint16_t t = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i);
    dg_w16(t, 10000);
    dg_w16(uint16_t(t + 2), 9600);
    dg_w16(uint16_t(t + 4), 640);
    dg_w16(uint16_t(t + 14), 50);
  }
  obj_overlay_frame();
  // At the own altitude the slot projects to (160, 52): s = 6, the box
  // from (154, 47) to (166, 57).
  const std::vector<std::string> box = {seg(154, 47, 166, 47), seg(166, 47, 166, 57), seg(166, 57, 154, 57),
                                        seg(154, 57, 154, 47)};
  std::vector<std::string> want = {"fg 17"};
  want.insert(want.end(), box.begin(), box.end());
  want.push_back("fg 10");
  want.insert(want.end(), box.begin(), box.end());
  EXPECT_EQ(g_draw, want);
}

}  // namespace

namespace {

// A reconnaissance photo: with the camera store, the bay open and the TV
// page on the primary photo target 100 ahead (within 512 - 128E of the
// aim sum), the fire button takes photo 1; two frames on (photo_delay 3)
// the target is done and event 8Ah with the site is logged.
TEST_F(Overlay, PhotoOfThePrimaryTargetCompletesIt) {
  static std::vector<int> done;
  done.clear();
  wpn_calls.mission_target_done = [](int16_t w) -> int16_t {
    done.push_back(w);
    return 1;
  };
  dg_w16(SORTY_ENEMY_LVL, 1);
  dg_w16(SORTY_MASTER_STATE, 2);
  dg_w16(SORTY_RMFD_PAGE, 19);
  dg_w8(SORTY_PAGE_FLAG, 1);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN);
  dg_w16(SORTY_TARGET_SITE, 3);
  const uint16_t s = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 3);
  dg_w16(uint16_t(s + SITE_X), 10000);
  dg_w16(uint16_t(s + SITE_Z), 9900);
  dg_w16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_KIND), 1);
  dg_w16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_SITE), 3);
  dg_w16(uint16_t(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, 4) + STORE_CLASS), 0xFFFF);
  dg_w16(SORTY_STATIONS, 4);
  dg_w16(SORTY_STATIONS + 2, 1);
  dg_w16(uint16_t(SORTY_KEY_BUTTON + 2), 1);
  obj_overlay_frame();
  EXPECT_EQ(dg_s16(SORTY_PHOTO_COUNT), 1);
  EXPECT_EQ(dg_s16(SORTY_PHOTO_DELAY), 4);
  EXPECT_EQ(dg_u16(SORTY_PHOTO_HITS), 1);
  EXPECT_TRUE(done.empty());
  dg_w16(uint16_t(SORTY_KEY_BUTTON + 2), 0);
  obj_overlay_frame();
  EXPECT_EQ(dg_s16(SORTY_PHOTO_DELAY), 3);
  EXPECT_EQ(done, std::vector<int>{0});
  ASSERT_EQ(dg_s16(SORTY_EVENT_COUNT), 1);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 4)), 0x8A);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 5)), 3);
}

}  // namespace

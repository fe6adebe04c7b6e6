// The view matrix from three angles on the image's sine table, and the
// camera each view code places, worked out from the table entries.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/sorty_image.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_view.h"
#include "platform/mem.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

namespace {

// Q15 product rounded by bit 14, as the library's products are.
int16_t q15(int32_t p) { return int16_t((p >> 15) + ((p >> 14) & 1)); }
// Table sine at entry i (angle i x 100h, no interpolation needed).
int16_t S(int i) { return fx_sorty_sine(i); }
int16_t mat(int i) { return int16_t(dg_u16(uint16_t(SORTY_CAM_MATRIX + 2 * i))); }

TEST(SimMatrix, ThreeAnglesWorkedByHand) {
  ASSERT_TRUE(fx_sorty_load());
  const int16_t one = 32766;  // 7FFFh x 7FFFh in Q15
  struct Case {
    uint16_t h, p, r;
    int16_t m[9];
    int16_t sc[6];
  } cases[] = {
      {0, 0, 0, {one, 0, 0, 0, one, 0, 0, 0, one}, {0, 32767, 0, 32767, 0, 32767}},
      // Heading a quarter turn: the forward axis swings onto x.
      {0x4000, 0, 0, {0, 0, one, 0, one, 0, -one, 0, 0}, {32767, 0, 0, 32767, 0, 32767}},
      // Pitch and roll an eighth each: sines 23170 (entry 32); 23170^2 in
      // Q15 is 16383, 7FFFh x 23170 is 23169, 7FFFh x 16383 rounds up to 16383.
      {0, 0x2000, 0x2000, {23169, -23169, 0, 16383, 16383, -23170, 16383, 16383, 23169},
       {0, 32767, 23170, 23170, 23170, 23170}},
  };
  for (const Case &c : cases) {
    sim_matrix_from_angles(SORTY_CAM_MATRIX, c.h, c.p, c.r);
    for (int i = 0; i < 9; i++) EXPECT_EQ(mat(i), c.m[i]) << "heading " << c.h << " word " << i;
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(int16_t(dg_u16(uint16_t(SORTY_VIEW_SINCOS + 2 * i))), c.sc[i]) << "sincos " << i;
  }
}

TEST(SimMatrix, WiringPutsTheFlightCopyIntoTheRenderer) {
  auto saved = r3d_hooks.sim_matrix_from_angles;
  const SimCalls saved_calls = sim_calls;
  sim_view_wire();
  EXPECT_EQ(r3d_hooks.sim_matrix_from_angles, &sim_matrix_from_angles);
  EXPECT_EQ(sim_calls.view_frame, &view_frame);
  r3d_hooks.sim_matrix_from_angles = saved;
  sim_calls = saved_calls;
}

constexpr int32_t X32 = 4000 * 32, Z32 = (0x8000 - 20000) * 32;

struct ViewCam : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    dg_w32(SORTY_OWN_X32, uint32_t(X32));
    dg_w32(SORTY_OWN_Z32, uint32_t(Z32));
    dg_w16(SORTY_OWN_X, 4000);
    dg_w16(SORTY_OWN_Z, 20000);
    dg_w16(SORTY_OWN_VIEW_ALT, 1000);
    dg_w16(SORTY_OWN_HEADING, 0x1000);
    dg_w16(SORTY_OWN_PITCH, 0x0200);
    dg_w16(SORTY_OWN_ROLL, 0x0300);
    dg_w16(SORTY_CAM_SHIFT, 0);  // clamped to 2: o = 96
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OWN_MATRIX + 2 * i), uint16_t(100 + i));
  }
  void run(uint16_t view) {
    dg_w16(SORTY_VIEW_MODE, view);
    view_camera();
  }
  void expect_cam(int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r, const char *what) {
    EXPECT_EQ(dg_s32(SORTY_CAM_X32), x) << what;
    EXPECT_EQ(dg_s32(SORTY_CAM_Z32), z) << what;
    EXPECT_EQ(int16_t(dg_u16(SORTY_CAM_ALT)), alt) << what;
    EXPECT_EQ(dg_u16(SORTY_CAM_HEADING), h) << what;
    EXPECT_EQ(dg_u16(SORTY_CAM_PITCH), p) << what;
    EXPECT_EQ(dg_u16(SORTY_CAM_ROLL), r) << what;
  }
};

TEST_F(ViewCam, AircraftViewsTurnTheAnglesAndKeepThePosition) {
  struct Case {
    uint16_t view, h, p, r;
  } cases[] = {
      {0x00, 0x1000, 0x0200, 0x0300}, {0x41, 0x9000, 0xFE00, 0xFD00}, {0x42, 0xD000, 0x0300, 0xFE00},
      {0x43, 0x5000, 0xFD00, 0x0200}, {0x44, 0x1000, 0x0200, 0x0300},
  };
  for (const Case &c : cases) {
    run(c.view);
    expect_cam(X32, Z32, 1024, c.h, c.p, c.r, "aircraft view");
  }
  // The front view takes the aircraft's own matrix; the bare front view builds one.
  run(0x00);
  EXPECT_EQ(mat(0), 100);
  EXPECT_EQ(mat(8), 108);
  run(0x44);
  EXPECT_NE(mat(0), 100);
  EXPECT_EQ(dg_u16(SORTY_CAM_SHIFT), 2);
}

TEST_F(ViewCam, OutsideViewsStandOffByTheShiftedDistance) {
  // Side: o = 96 toward heading + 4000h (5000h: sine entry 80, cosine entry 144).
  run(0x85);
  expect_cam(X32 + q15(S(80) * 96), Z32 + q15(S(144) * 96), 1024, 0xD000, 0, 0, "side");
  run(0x86);
  expect_cam(X32, Z32 + 96, 1024, 0x8000, 0, 0, "fixed heading");
  // Chase: behind (9000h: entries 144 and 208), 4 << 2 above the aircraft.
  run(0x87);
  expect_cam(X32 + q15(S(144) * 96), Z32 + q15(S(208) * 96), 1016, 0x1000, 0, 0, "chase");
  // A shift above 8 is held at 8: o = 6144, lift 1024.
  dg_w16(SORTY_CAM_SHIFT, 11);
  run(0x87);
  expect_cam(X32 + q15(S(144) * 6144), Z32 + q15(S(208) * 6144), 2024, 0x1000, 0, 0, "far chase");
  EXPECT_EQ(dg_u16(SORTY_CAM_SHIFT), 8);
}

TEST_F(ViewCam, DelayedChaseReadsThePoseFramesBackAndKeepsAboveSixteen) {
  dg_w16(SORTY_FRAME_COUNT, 0x1205);
  dg_w16(SORTY_FRAME_TIME, 7);  // k = (5 - 7) & 15 = 14
  const uint16_t pose = uint16_t(SORTY_POSE_REC + 16 * 14);
  dg_w32(pose, 12345);
  dg_w32(uint16_t(pose + 4), 67890);
  dg_w16(uint16_t(pose + 8), 10);
  dg_w16(uint16_t(pose + 10), 0x2222);
  dg_w16(uint16_t(pose + 12), 0x0100);
  dg_w16(uint16_t(pose + 14), 0xFF00);
  run(0x84);
  expect_cam(12345, 67890, 16, 0x2222, 0x0100, 0xFF00, "delayed chase");
}

TEST_F(ViewCam, EjectionViewLooksDownFromThePilot) {
  sim_eject_x = 100;
  sim_eject_z = 0x7000;
  dg_w16(SORTY_EJECT_ALT, 300);
  dg_w16(SORTY_CAM_HEADING, 0x1234);
  run(0x8C);
  expect_cam(3200, 0x1000 * 32, 300, 0x1234, 0xF400, 0, "ejection");
}

TEST_F(ViewCam, PastTheVerticalTheCameraTurnsRound) {
  dg_w16(SORTY_OWN_PITCH, 0x4000);
  run(0x00);
  expect_cam(X32, Z32, 1024, 0x1000, 0x4000, 0x0300, "exactly vertical");
  dg_w16(SORTY_OWN_PITCH, 0x4001);
  run(0x00);
  expect_cam(X32, Z32, 1024, 0x9000, 0x3FFF, 0x7D00, "past vertical");
}

TEST_F(ViewCam, TargetViewsLookAtTheSiteAndKeepTheLastOne) {
  dg_w16(SORTY_OWN_VIEW_ALT, 50);  // level with the site: pitch 0, J = o = 96
  dg_w16(SORTY_MASTER_STATE, 0);
  dg_w16(SORTY_TARGET_SITE, 3);
  const uint16_t site = uint16_t(SORTY_SITE_REC + 16 * 3);
  dg_w16(uint16_t(site + 2), 4000);
  dg_w16(uint16_t(site + 4), 19900);  // 100 map units north: bearing 0
  // From the aircraft: behind it (bearing 8000h: cosine -1, so z - 96), 16 up.
  run(0x88);
  expect_cam(X32, Z32 - 96, 66, 0, 0, 0, "target from aircraft");
  EXPECT_EQ(dg_u16(SORTY_OBJ_CODE), 0x103);
  // From beyond: 96 past the site, looking back.
  run(0x8B);
  expect_cam(X32, 0x100000 - 19900 * 32 + 96, 66, 0x8000, 0, 0, "target from beyond");
  // No designation: the last object is shown again.
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  run(0x88);
  expect_cam(X32, Z32 - 96, 66, 0, 0, 0, "last target");
  EXPECT_EQ(dg_u16(SORTY_OBJ_CODE), 0x103);
}

TEST_F(ViewCam, UnitTargetAndLiveWeaponUseTheirOwnPositions) {
  dg_w16(SORTY_OWN_VIEW_ALT, 50);
  dg_w16(SORTY_MASTER_STATE, 1);
  dg_w16(SORTY_TARGET_UNIT, 2);
  const uint16_t unit = uint16_t(SORTY_UNIT_REC + 36 * 2);
  dg_w16(uint16_t(unit + 6), 50);
  dg_w32(uint16_t(unit + 8), uint32_t(X32));
  dg_w32(uint16_t(unit + 12), 19900 * 32);
  run(0x8B);
  expect_cam(X32, 0x100000 - 19900 * 32 + 96, 66, 0x8000, 0, 0, "unit from beyond");
  EXPECT_EQ(dg_u16(SORTY_OBJ_CODE), 0x82);

  // A live weapon whose interpolated position replaces the slot's: pitch
  // 400h - 1024 = 0, so 16 << 2 straight behind it along its heading 0.
  SimViewCalls saved = sim_view_calls;
  sim_view_calls.viv_interp_proj_world = [](uint16_t slot, int32_t *x, int32_t *z) {
    EXPECT_EQ(slot, 10);
    *x = X32;
    *z = 19900 * 32;
    return 1;
  };
  dg_w16(SORTY_WEAPON_VIEW_TRACK, 10);
  const uint16_t slot = uint16_t(SORTY_TRACK_SLOT + 28 * 10);
  dg_w16(slot, 1);
  dg_w16(uint16_t(slot + 2), 1);
  dg_w16(uint16_t(slot + 4), 1000);
  dg_w16(uint16_t(slot + 8), 0);
  dg_w16(uint16_t(slot + 10), 0x0400);
  dg_w16(uint16_t(slot + 14), 30);
  run(0x89);
  sim_view_calls = saved;
  expect_cam(X32, 0x100000 - 19900 * 32 - 64, 1000, 0, 0, 0, "live weapon");
}

TEST_F(ViewCam, DeadWeaponSlotLeavesTheCameraBehindTheAircraft) {
  dg_w16(SORTY_WEAPON_VIEW_TRACK, 9);
  const uint16_t slot = uint16_t(SORTY_TRACK_SLOT + 28 * 9);
  dg_w16(uint16_t(slot + 8), 0x7777);
  dg_w16(uint16_t(slot + 10), 0x0777);
  dg_w16(uint16_t(slot + 14), 0);
  run(0x89);
  EXPECT_EQ(dg_u16(uint16_t(slot + 8)), 0x1000);
  EXPECT_EQ(dg_u16(uint16_t(slot + 10)), 0x0200);
  // Pitch 200h - 1024 = FE00h (sine entry 254, cosine entry 62); heading
  // 1000h (entries 16 and 80); back distance 16 << 2.
  const int16_t n = q15(S(62) * 64);
  expect_cam(X32 - q15(S(16) * n), Z32 - q15(S(80) * n), int16_t(1000 - q15(S(254) * 64)), 0x1000, 0xFE00, 0,
             "dead weapon");
  EXPECT_EQ(dg_u16(SORTY_OBJ_CODE), 9);
}

}  // namespace

// Display-object interpolation: the self-test's frames, the frame holds and
// the match limits.
#include "vivid/viv_interp.h"
#include "vivid/viv_pipe.h"
#include "render3d/sorty_dg.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
constexpr uint16_t kDgroup = 0x5000;

// Each case starts from here: machine memory is set up again, the dg_ accessors are pointed at
// kDgroup, and the interpolation forgets earlier frames, so the next viv_interp_frame reports the
// hold "start".
void fresh() {
  mem_init_machine();
  cur_dgroup = kDgroup;
  viv_interp_reset();
}

// One active unit 0 of type 1 at fine x fx.
void unit0(int32_t fx) {
  dg_w16(SORTY_UNIT_COUNT, 1);
  const uint16_t o = SORTY_UNIT_REC + 2;
  dg_w32(uint16_t(o + 6), uint32_t(fx));
  dg_w16(uint16_t(o + 20), 1);
  dg_w8(uint16_t(o + 22), 2);
}
}  // namespace

TEST(Interp, SelfTestPasses) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(viv_interp_selftest(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("interp-test OK"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST(Interp, FrameHolds) {
  // An empty why means the change must not hold the frame. The cases sit on either side of a
  // limit: an x of 1025 is a jump while 1024 still interpolates.
  struct Case {
    const char *why;
    void (*change)();
  } cases[] = {
      {"view", [] { dg_w16(SORTY_VIEW_MODE, 0x41); }},
      {"eject", [] { dg_w16(SORTY_EJECT_STATE, 1); }},
      {"end", [] { dg_w8(SORTY_MISSION_OVER, 1); }},
      {"jump", [] { dg_w32(SORTY_OWN_X32, 1025); }},
      {"jump", [] { dg_w16(SORTY_OWN_VIEW_ALT, 2049); }},
      {"turn", [] { dg_w16(SORTY_OWN_HEADING, 0x4001); }},
      {"", [] { dg_w32(SORTY_OWN_X32, 1024); }},
      {"", [] { dg_w16(SORTY_OWN_HEADING, 0xC000); }},   // -4000h: the limit itself
  };
  for (const Case &c : cases) {
    // Without a reset per case, the changes of earlier cases would still be in memory and could
    // decide the hold.
    fresh();
    viv_interp_frame();
    EXPECT_STREQ(viv_interp_hold(), "start");
    c.change();
    viv_interp_frame();
    EXPECT_STREQ(viv_interp_hold(), c.why);
    EXPECT_EQ(viv_interp_lerp(), c.why[0] == '\0') << c.why;
  }
  cur_dgroup = 0;
}

TEST(Interp, UnitMoveLimitAndNothingWrittenAtAlphaOne) {
  for (int32_t move : {2048, 2049}) {
    fresh();
    unit0(100000);
    viv_interp_frame();
    unit0(100000 + move);
    viv_interp_frame();
    double x, z;
    uint16_t cx, cz;
    EXPECT_EQ(viv_interp_cells(0, 0, 0.5, &x, &z, &cx, &cz), move == 2048 ? 1 : 0) << move;
    EXPECT_EQ(viv_interp_cells(0, 1, 0.5, &x, &z, &cx, &cz), 0) << "past the unit count";
    viv_interp_apply(0.5);
    const int32_t fx = dg_s32(uint16_t(SORTY_UNIT_REC + 2 + 6));
    // Halfway through a matched move of 2048 the record reads 101024. With 2049 the unit is
    // unmatched, so it stays at its current 102049.
    EXPECT_EQ(fx, move == 2048 ? 100000 + 1024 : 100000 + move);
    // The apply at 0.5 may have left the halfway value in the record, so the current position is
    // put back before alpha 1 is tried.
    unit0(100000 + move);
    viv_interp_apply(1.0);
    EXPECT_EQ(dg_s32(uint16_t(SORTY_UNIT_REC + 2 + 6)), 100000 + move);
  }
  // Outside a display pass no projectile position is handed out.
  uint32_t wx, wz;
  EXPECT_FALSE(viv_interp_proj_world(0, &wx, &wz));
  cur_dgroup = 0;
}

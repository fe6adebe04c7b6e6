// Sky and ground bands: band lines worked out by hand from the rolled
// horizon rules (with the Q15 products of values near one whole), the
// ground offsets at a known altitude, the low-detail and FLIR variants.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_sky.h"
#include "render3d/r3dtest.h"
#include "render3d/sorty_dg.h"

namespace {

struct Poly {
  uint16_t colour;
  int16_t p[8];
};
std::vector<Poly> *g_polys;
void trace(int code, const uint16_t *v, int n) {
  if (code != 100 || n != 9) return;
  Poly q{v[0], {}};
  for (int i = 0; i < 8; i++) q.p[i] = int16_t(v[1 + i]);
  g_polys->push_back(q);
}

constexpr uint16_t CTX = 0x3000;  // a GfxContext in free DGROUP room
constexpr int16_t CX = 159, CY = 52;
// 32767 x -22600 = -740534200: floor / 32768 is -22600, remainder 22600
// sets bit 14, so the product rounds to -22599; +22600 gives 22599.
constexpr int16_t HALF = 22599;

struct Sky : ::testing::Test {
  std::vector<Poly> polys;
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    g_polys = &polys;
    r3d_trace = trace;
    dg_w16(SORTY_VIEW_CX, CX);
    dg_w16(SORTY_VIEW_CY, CY);
    dg_w16(SORTY_VIEW_DETAIL, 3);
    dg_w16(uint16_t(CTX + GC_COLOUR), 136);
    for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(8 * i));
    angles(0, 32767, 0, 32767);
  }
  void TearDown() override { r3d_trace = nullptr; r3d_viv = {}; r3d_hooks.hr_sky_ground = nullptr; }
  void angles(int16_t sp, int16_t cp, int16_t sr, int16_t cr) {
    dg_w16(SORTY_VIEW_SINCOS + 4, uint16_t(sp));
    dg_w16(SORTY_VIEW_SINCOS + 6, uint16_t(cp));
    dg_w16(SORTY_VIEW_SINCOS + 8, uint16_t(sr));
    dg_w16(SORTY_VIEW_SINCOS + 10, uint16_t(cr));
  }
};

TEST_F(Sky, LevelViewAtAltitudeZero) {
  r3d_draw_sky_ground(CTX);
  ASSERT_EQ(polys.size(), 32u);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(polys[i].colour, 128 + i);
    EXPECT_EQ(polys[16 + i].colour, 112 + i);
  }
  // Roll 0: the lines are level, from cx - 22599 to cx + 22599. A sky line
  // at offset t (below 16384) lies on row cy - t + (t >> 2).
  const Poly &s1 = polys[1];  // lines at 8 and 16
  EXPECT_EQ(s1.p[0], CX - HALF);
  EXPECT_EQ(s1.p[1], CY - 6);
  EXPECT_EQ(s1.p[2], CX + HALF);
  EXPECT_EQ(s1.p[3], CY - 6);
  EXPECT_EQ(s1.p[5], CY - 12);
  // The last sky band reaches the line at 22600: cy - 22599 + 5649.
  EXPECT_EQ(polys[15].p[5], CY - 16950);
  // Altitude 0: every ground line is the horizon; only the last ground band
  // has height, down to cy + 22599 - 5650.
  for (int i = 0; i < 15; i++)
    for (int k = 1; k < 8; k += 2) EXPECT_EQ(polys[16 + i].p[k], CY) << i;
  const Poly &g15 = polys[31];
  EXPECT_EQ(g15.p[1], CY);
  EXPECT_EQ(g15.p[3], CY);
  EXPECT_EQ(g15.p[5], CY + 16949);
  EXPECT_EQ(g15.p[7], CY + 16949);
}

TEST_F(Sky, HorizonRowForPitchAndRoll) {
  struct Case {
    int16_t sp, cp, sr, cr;
    uint8_t hud_layout;
    int16_t xa, ya, xb, yb;  // the horizon (sky line 0, offset 0 in the table)
  } cases[] = {
      // g = 8192 x 256 / 16384 = 128: row cy - 128 + 32.
      {8192, 16384, 0, 32767, 0, CX - HALF, CY - 96, CX + HALF, CY - 96},
      // The second layout halves g: 64, row cy - 48.
      {8192, 16384, 0, 32767, 1, CX - HALF, CY - 48, CX + HALF, CY - 48},
      // Pitch down: g = -128, row cy + 128 - 32.
      {-8192, 16384, 0, 32767, 0, CX - HALF, CY + 96, CX + HALF, CY + 96},
      // Rolled a quarter turn: -sin roll = -32767, cos 0. The line stands
      // upright at column cx + g; its ends are cy -/+ 22599 less a quarter.
      {8192, 16384, 32767, 0, 0, CX + 128, CY - 16950, CX + 128, CY + 16949},
      // Cosine below 512: the divisor is 512, g = 32767 x 256 / 512 = 16383.
      {32767, 100, 0, 32767, 0, CX - HALF, CY - 12288, CX + HALF, CY - 12288},
  };
  for (const Case &c : cases) {
    polys.clear();
    angles(c.sp, c.cp, c.sr, c.cr);
    dg_w8(SORTY_HUD_LAYOUT, c.hud_layout);
    r3d_draw_sky_ground(CTX);
    ASSERT_EQ(polys.size(), 32u);
    const Poly &p = polys[0];
    EXPECT_EQ(p.p[0], c.xa) << c.sp << " " << c.sr;
    EXPECT_EQ(p.p[1], c.ya) << c.sp << " " << c.sr;
    EXPECT_EQ(p.p[2], c.xb) << c.sp << " " << c.sr;
    EXPECT_EQ(p.p[3], c.yb) << c.sp << " " << c.sr;
    // The ground's first line is the same horizon.
    EXPECT_EQ(polys[16].p[1], c.ya);
    EXPECT_EQ(dg_s16(SORTY_HZ_NSIN_ROLL), -c.sr);
    EXPECT_EQ(dg_s16(SORTY_HZ_COS_PITCH), c.cp);
  }
}

TEST_F(Sky, GroundOffsetsFollowTheAltitude) {
  dg_w16(SORTY_CAM_ORIGIN_ALT, 4800);
  r3d_draw_sky_ground(CTX);
  // u = 4800 / 512 = 9; offset k = 4800 / (512 - 32k) - 9.
  struct { int k; int16_t off; } offs[] = {{0, 0}, {1, 1}, {2, 1}, {8, 9}, {14, 66}, {15, 141}};
  for (auto &o : offs) EXPECT_EQ(dg_s16(uint16_t(SORTY_BAND_OFFSETS + 2 * o.k)), o.off) << o.k;
  // Ground line 15 lies at t = -141: row cy + 141 - 36 (141 >> 2 is 35,
  // -141 >> 2 is -36).
  ASSERT_EQ(polys.size(), 32u);
  EXPECT_EQ(polys[31].p[1], CY + 141 - 36);
}

TEST_F(Sky, FlirAndLowDetail) {
  dg_w16(SORTY_TV_VIEW, 1);
  dg_w16(SORTY_FLIR_ON, 1);
  r3d_draw_sky_ground(CTX);
  ASSERT_EQ(polys.size(), 32u);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(polys[i].colour, 136);
    EXPECT_EQ(polys[16 + i].colour, 124);
  }
  // Detail 2: no bands, the low-detail horizon in the context's colour.
  polys.clear();
  dg_w16(SORTY_VIEW_DETAIL, 2);
  r3d_draw_sky_ground(CTX);
  EXPECT_TRUE(polys.empty());
  EXPECT_EQ(dg_u8(SORTY_HORIZON_COLOUR), 136);
}

int g_hr_calls;
bool hr_on() { return true; }
TEST_F(Sky, HighResolutionHookOnlyWhileItsPassRuns) {
  g_hr_calls = 0;
  r3d_hooks.hr_sky_ground = [] { g_hr_calls++; };
  r3d_draw_sky_ground(CTX);
  EXPECT_EQ(g_hr_calls, 0);
  r3d_viv.hr_active = hr_on;
  r3d_draw_sky_ground(CTX);
  dg_w16(SORTY_VIEW_DETAIL, 0);
  r3d_draw_sky_ground(CTX);
  EXPECT_EQ(g_hr_calls, 2);
}

TEST(SkySelfTest, CaseFileReachesTheSkyPass) {
  // A zeroed segment at detail 3: every sine and cosine is 0 and the view
  // centre is (0, 0), so each band is four points at (0, 0); the log holds
  // the sixteen sky bands (80h..8Fh) then the sixteen ground bands
  // (70h..7Fh), and no byte of the segment changes.
  std::string log;
  for (int i = 0; i < 32; i++) {
    char e[64];
    std::snprintf(e, sizeof e, "%s100 %02x 0000 0000 0000 0000 0000 0000 0000 0000", i ? "/" : "",
                  i < 16 ? 0x80 + i : 0x70 + i - 16);
    log += e;
  }
  const std::string text = "CASE sky 3000\nIN 98de:03\nLOG " + log + "\nEND\n";
  const std::string dir = fx_temp_dir("r3d_sky_case");
  const std::string file = dir + "/sky.txt";
  ASSERT_TRUE(fx_write_file(file, text.data(), text.size()));
  EXPECT_EQ(r3d_leaf_selftest(file.c_str()), 0);
  fx_remove_tree(dir);
}

}  // namespace

// The wide view: factors from the canvas around the projection centre, the
// widened queries, the terrain cell lists and when the wide view is due.
#include "canvas_setup.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_wide.h"
#include "render3d/sorty_dg.h"
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr uint16_t kDgroup = 0x5000;

void pass_at(int32_t n, int32_t w, int32_t h, int32_t fx, int32_t fy, int32_t cx, int32_t cy) {
  viv_hr = HrPass{};
  viv_hr.n = n;
  viv_hr.w = w;
  viv_hr.h = h;
  viv_hr.frame_x = fx;
  viv_hr.frame_y = fy;
  viv_hr.cx = cx;
  viv_hr.cy = cy;
  viv_hr.vx0 = 0, viv_hr.vy0 = 0, viv_hr.vx1 = 319, viv_hr.vy1 = 199;
}

int16_t pitch_for(int32_t b, double u) {
  int32_t p = int32_t(std::atan(double(b) / u) * 32768.0 / 3.14159265358979) - 16384;
  return int16_t(p < -10923 ? -10923 : p);
}

struct Dgroup {
  Dgroup() {
    mem_init_machine();
    cur_dgroup = kDgroup;
    dg_w16(SORTY_VIEW_CY, 100);
    dg_w8(SORTY_HUD_LAYOUT, 0);
  }
  ~Dgroup() { cur_dgroup = 0; }
};

}  // namespace

TEST(WideView, FactorsOfTheWorkedCanvases) {
  Dgroup dg;
  // The canvas equals the classic frame: nothing widens.
  pass_at(3, 960, 600, 0, 0, 480, 300);
  viv_wide_begin();
  EXPECT_EQ(wf.kx, 256);
  EXPECT_EQ(wf.ky, 256);
  EXPECT_EQ(wf.fx, 256);
  EXPECT_EQ(wf.fy, 256);
  EXPECT_EQ(wf.xlim, 256);
  EXPECT_EQ(wf.x0, 0);
  EXPECT_EQ(wf.x1, 319);
  EXPECT_EQ(wf.y0, 0);
  EXPECT_EQ(wf.y1, 199);
  // B = ceil(299 / 3) = 100: the computed pitch lies below the classic
  // threshold and is raised to it.
  EXPECT_LT(int32_t(std::atan(100.0 / 192.0) * 32768.0 / 3.14159265358979) - 16384, -10923);
  EXPECT_EQ(wf.pitch_min, -10923);
  EXPECT_TRUE(viv_wide_on && viv_wide_pt && viv_wide_drawn);
  viv_wide_end();
  EXPECT_FALSE(viv_wide_on || viv_wide_pt);
  EXPECT_TRUE(viv_wide_drawn);

  // N = 2, 840 x 480 with the frame at (100, 40): X = 210, V = 120.
  pass_at(2, 840, 480, 100, 40, 420, 240);
  viv_wide_begin();
  EXPECT_EQ(wf.kx, (256 * 210 + 159) / 160);
  EXPECT_EQ(wf.kx, 336);
  EXPECT_EQ(wf.ky, (256 * 120 + 99) / 100);
  EXPECT_EQ(wf.ky, 308);
  EXPECT_EQ(wf.fx, 256);
  EXPECT_EQ(wf.fy, 256);
  EXPECT_EQ(wf.xlim, 256);
  EXPECT_EQ(wf.x0, -50);
  EXPECT_EQ(wf.x1, 369);
  EXPECT_EQ(wf.y0, -20);
  EXPECT_EQ(wf.y1, 219);
  EXPECT_EQ(wf.pitch_min, pitch_for(120, 192.0));
  EXPECT_EQ(wf.pitch_min, -10558);
  viv_wide_end();
}

TEST(WideView, CullFactorStepsAndTheSecondLayout) {
  Dgroup dg;
  struct Case {
    int32_t x_extent;
    int32_t kx;
  } cases[] = {{160, 256}, {161, (256 * 161 + 159) / 160}, {400, (256 * 400 + 159) / 160}};
  for (const Case &c : cases) {
    // Centre at the left edge: X is the right extent, w - 1 - cx over N = 1.
    pass_at(1, c.x_extent + 1, 200, 0, 0, 0, 100);
    viv_wide_begin();
    EXPECT_EQ(wf.kx, c.kx) << c.x_extent;
    EXPECT_EQ(wf.xlim, c.x_extent >= 256 ? c.x_extent : 256);
  }
  EXPECT_EQ(wf.kx, 640);
  // The second layout halves the projection scales: X = 400 > 128 gives
  // fx = ceil(256 * 400 / 128); V = 100 with U = 96 gives fy = ceil(25600 / 96).
  dg_w8(SORTY_HUD_LAYOUT, 1);
  pass_at(1, 401, 201, 0, 0, 0, 100);
  viv_wide_begin();
  EXPECT_EQ(wf.fx, 800);
  EXPECT_EQ(wf.fy, (25600 + 95) / 96);
  // A view centre row of 0 counts as 1.
  dg_w16(SORTY_VIEW_CY, 0);
  viv_wide_begin();
  EXPECT_EQ(wf.ky, 256 * 100);
  viv_wide_end();
}

TEST(WideView, Queries) {
  Dgroup dg;
  pass_at(2, 840, 480, 100, 40, 420, 240);
  viv_wide_begin();
  EXPECT_EQ(viv_wide_kx(100), (336 * 100) >> 8);
  EXPECT_EQ(viv_wide_kx(-100), (336 * -100) >> 8);   // arithmetic shift: -132 rounds down
  EXPECT_EQ(viv_wide_kx(-100), -132);
  EXPECT_EQ(viv_wide_ky(32767), int32_t((int64_t(308) * 32767) >> 8));
  uint32_t h = 0xFFFFFFFFu, v = 1000;
  wf.fx = 512;
  viv_wide_frustum(&h, &v);
  EXPECT_EQ(h, uint32_t((uint64_t(0xFFFFFFFFu) * 512) >> 8));   // cut to 32 bits
  EXPECT_EQ(v, 1000u);
  EXPECT_TRUE(viv_wide_xfield(100, 100));
  EXPECT_TRUE(viv_wide_xfield(-100, 100));
  EXPECT_FALSE(viv_wide_xfield(101, 100));
  EXPECT_FALSE(viv_wide_xfield(1, 0));
  int32_t x0 = 0, x1 = 319, y0 = 0, y1 = 96;
  viv_wide_range(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, -50);
  EXPECT_EQ(x1, 369);
  EXPECT_EQ(y0, -20);
  EXPECT_EQ(y1, 219);
  viv_wide_end();
}

TEST(WideView, OverlaySwitchNeedsAWideDisplayPassAndAWidePass) {
  Dgroup dg;
  viv_hr.rect_valid = 1;
  viv_hr.wide = 1;
  viv_wide_pass = false;
  viv_wide_ovl(true);
  EXPECT_FALSE(viv_wide_pt);
  viv_wide_pass = true;
  viv_wide_ovl(true);
  EXPECT_TRUE(viv_wide_pt);
  viv_hr.wide = 0;
  viv_wide_ovl(true);
  EXPECT_FALSE(viv_wide_pt);
  viv_hr.wide = 1;
  viv_wide_ovl(false);
  EXPECT_FALSE(viv_wide_pt);
  viv_wide_pass = false;
}

// Octant 0 looks along +dz. Its classic cells are the 3 x 3 block around
// the viewer, farthest row first; the steep order is the same block.
TEST(WideView, TerrainCellLists) {
  Dgroup dg;
  const int8_t dx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1}, dz[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
  for (int i = 0; i < 9; i++) {
    dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 2 * i), uint16_t(int16_t(dx[i])));
    dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + SORTY_CELL_ORDER_OCTANT_SIZE * 2 + 2 * i), uint16_t(int16_t(dz[i])));
    // Only the low byte counts: a high byte is ignored.
    dg_w16(uint16_t(SORTY_CELL_ORDER + 2 * i), uint16_t(0x7700 | uint8_t(dx[i])));
    dg_w16(uint16_t(SORTY_CELL_ORDER + 18 + 2 * i), uint16_t(uint8_t(dz[i])));
  }
  viv_wide_lists_reset();
  pass_at(3, 960, 600, 0, 0, 480, 300);
  viv_wide_begin();
  // List 0: Q = min(99, 1, 1, 1, 0) = 0, so no added cell is nearer than
  // the first four. The added cells ahead (dz >= 0, outside the block)
  // sorted by forward then lateral distance, descending; each classic cell
  // after the added cells at least as far.
  struct Want {
    int16_t dx, dz;
    int flag;
  } want[] = {{-2, 2, 0}, {2, 2, 0}, {1, 2, 0}, {-1, 2, 0}, {0, 2, 0}, {2, 1, 0},  {-2, 1, 0},
              {-1, 1, 0}, {0, 1, 1}, {1, 1, 2}, {2, 0, 0},  {-2, 0, 0}, {-1, 0, 3}, {0, 0, 4},
              {1, 0, 5},  {-1, -1, 6}, {0, -1, 7}, {1, -1, 8}};
  const int n0 = int(sizeof want / sizeof want[0]);
  for (int i = 0; i < n0; i++) {
    int16_t cx = 99, cz = 99;
    EXPECT_EQ(viv_wide_cell(false, 0, 0, i, &cx, &cz), want[i].flag) << i;
    EXPECT_EQ(cx, want[i].dx) << i;
    EXPECT_EQ(cz, want[i].dz) << i;
  }
  int16_t cx, cz;
  EXPECT_EQ(viv_wide_cell(false, 0, 0, n0, &cx, &cz), -1);
  EXPECT_EQ(viv_wide_cell(false, 0, 8, -1, &cx, &cz), -1);   // octant 8 is octant 0
  // A pitch equal to the threshold still reads list 0; one below reads the
  // steep list: the sixteen outer cells with flag 0, then the nine steep
  // cells in their order with flags 0..8.
  EXPECT_EQ(viv_wide_cell(false, wf.pitch_min, 0, n0 - 1, &cx, &cz), 8);
  for (int oct = 0; oct < 8; oct++) {
    int i = 0;
    for (; i < 16; i++) {
      ASSERT_EQ(viv_wide_cell(false, int16_t(wf.pitch_min - 1), oct, i, &cx, &cz), 0);
      EXPECT_EQ(std::max(std::abs(cx), std::abs(cz)), 2) << "outer ring first";
    }
    for (int k = 0; k < 9; k++, i++) {
      ASSERT_EQ(viv_wide_cell(false, int16_t(wf.pitch_min - 1), oct, i, &cx, &cz), k);
      EXPECT_EQ(cx, dx[k]);
      EXPECT_EQ(cz, dz[k]);
    }
    EXPECT_EQ(viv_wide_cell(false, int16_t(wf.pitch_min - 1), oct, i, &cx, &cz), -1);
  }
  // List 1: every added cell carries flag 8.
  for (int i = 0;; i++) {
    int f = viv_wide_cell(true, 0, 0, i, &cx, &cz);
    if (f < 0) break;
    if (std::max(std::abs(cx), std::abs(cz)) == 2) {
      EXPECT_EQ(f, 8);
    }
  }
  viv_wide_end();
  viv_wide_lists_reset();
}

TEST(WideView, DueOnlyForAWideCanvasInTheForwardViews) {
  canvas_machine();
  cur_dgroup = kDgroup;
  viv.render_scale = 2;
  viv.wide = 1;
  viv_set_view(0);
  viv_canvas_update(840, 480, false);
  ASSERT_GT(viv_cv.vp_w, 320 * viv_cv.n);
  EXPECT_TRUE(viv_wide_due());
  // The rear look is class 3: never wide.
  dg_w16(SORTY_VIEW_MODE, 0x41);
  EXPECT_FALSE(viv_wide_due());
  dg_w16(SORTY_VIEW_MODE, 0);
  viv.wide = 0;
  EXPECT_FALSE(viv_wide_due());
  viv.wide = 1;
  // A canvas exactly the classic frame's size.
  viv_canvas_update(640, 400, false);
  EXPECT_EQ(viv_cv.vp_w, 640);
  EXPECT_FALSE(viv_wide_due());
  viv.wide = 0;
  cur_dgroup = 0;
}

// A steep table that repeats cells and leaves the block: the list keeps to
// its slots, each in-block steep cell once with its own index as flag.
TEST(WideView, SteepListWithRepeatsAndFarCellsStaysInItsSlots) {
  Dgroup dg;
  const int8_t dx[9] = {0, 0, 0, 5, -7, 1, 1, 9, 0}, dz[9] = {0, 0, 0, 5, 0, 1, 1, 9, 1};
  for (int i = 0; i < 9; i++) {
    dg_w16(uint16_t(SORTY_CELL_ORDER + 2 * i), uint16_t(uint8_t(dx[i])));
    dg_w16(uint16_t(SORTY_CELL_ORDER + 18 + 2 * i), uint16_t(uint8_t(dz[i])));
  }
  viv_wide_lists_reset();
  pass_at(3, 960, 600, 0, 0, 480, 300);
  viv_wide_begin();
  // Distinct in-block steep cells: (0,0) index 0, (1,1) index 5, (0,1) index 8;
  // the 22 other block cells come first.
  int16_t cx, cz;
  int count = 0;
  while (viv_wide_cell(false, int16_t(wf.pitch_min - 1), 0, count, &cx, &cz) >= 0) count++;
  EXPECT_EQ(count, 25);
  const int flags[3] = {0, 5, 8};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(viv_wide_cell(false, int16_t(wf.pitch_min - 1), 0, 22 + k, &cx, &cz), flags[k]);
    EXPECT_EQ(cx, dx[flags[k]]);
    EXPECT_EQ(cz, dz[flags[k]]);
  }
  viv_wide_end();
  viv_wide_lists_reset();
}

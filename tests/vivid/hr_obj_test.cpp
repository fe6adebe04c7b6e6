// High-resolution objects and overlays: the segment writer and its clipper,
// HUD lines and ticks, target boxes, the attitude indicator, sprites,
// billboard slots, dots and tracers.
#include "canvas_setup.h"
#include "vivid/hr_obj.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_wide.h"
#include "render3d/sorty_dg.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <utility>

namespace {

constexpr uint16_t kDgroup = 0x5000;
constexpr uint16_t kViewCtx = 0x6000;   // a GfxContext in the test's data segment
constexpr uint16_t kSpriteSeg = 0x7000;

// A canvas at scale n with the main 3D pass over the whole classic frame.
void pass(int32_t n) {
  viv_hr = HrPass{};   // a running pass would keep the old geometry
  canvas_machine();
  canvas_at(n);
  cur_dgroup = kDgroup;
  dg_w16(SORTY_VIEW_CTX_PTR, kViewCtx);
  dg_w16(SORTY_GFX_CTX_PTR0, kViewCtx);
  dg_w16(uint16_t(kViewCtx + GC_CLIP_TOP), 0);
  dg_w16(uint16_t(kViewCtx + GC_CLIP_BOTTOM), 199);
  dg_w16(uint16_t(kViewCtx + GC_CLIP_LEFT), 0);
  dg_w16(uint16_t(kViewCtx + GC_CLIP_RIGHT), 319);
  HrPass &p = viv_hr;
  p = HrPass{};
  p.active = p.rect_valid = 1;
  p.n = n;
  p.frame_x = viv_cv.frame_x, p.frame_y = viv_cv.frame_y;
  p.w = viv_cv.w, p.h = viv_cv.h;
  p.layer = cv_layers.work.l3d;
  p.clip_x0 = p.frame_x, p.clip_y0 = p.frame_y;
  p.clip_x1 = p.frame_x + 320 * n - 1, p.clip_y1 = p.frame_y + 200 * n - 1;
  p.base_x = p.frame_x, p.base_y = p.frame_y;
  p.pen = n > 3 ? n >> 1 : 1;
  p.pen_off = (n - p.pen) / 2;
  viv_hr_pt = HrPoint{};
  hr_obj_pass_begin();
  viv_vec_hold = viv_stamp_hold = viv_route = 0;
  int32_t st[5];
  hr_obj_stats(st, true);
}

// Leaves no pass, hold or wide flag behind for the tests that follow.
void done() {
  cur_dgroup = 0;
  viv_hr = HrPass{};
  viv_hr_pt = HrPoint{};
  viv_vec_hold = viv_stamp_hold = viv_route = 0;
  viv_wide_pt = false;
  hr_set_pen(1, 0);
}

std::set<std::pair<int32_t, int32_t>> vec_cells() {
  std::set<std::pair<int32_t, int32_t>> s;
  for (int32_t y = 0; y < viv_cv.h; y++)
    for (int32_t x = 0; x < viv_cv.w; x++)
      if (cv_layers.work.lvec[uint64_t(y) * viv_cv.w + x] & LC_SET) s.insert({x, y});
  return s;
}

int32_t stat(int i) {
  int32_t st[5];
  hr_obj_stats(st, false);
  return st[i];
}

// A PoolSprite of w x h rows, each row its pixels from k on.
void make_sprite(uint16_t w, uint16_t h, uint8_t colour) {
  mem_w16(kSpriteSeg, 0, w);
  mem_w16(kSpriteSeg, 2, h);
  uint16_t at = 4;
  for (uint16_t r = 0; r < h; r++) {
    mem_w16(kSpriteSeg, at, w);
    mem_w16(kSpriteSeg, uint16_t(at + 2), 0);
    for (uint16_t c = 0; c < w; c++) mem_w8(kSpriteSeg, uint16_t(at + 4 + c), colour);
    at = uint16_t(at + 4 + w);
  }
}

}  // namespace

TEST(HrObj, SegmentWriterWalksBresenhamFromTheLeftEnd) {
  pass(1);
  page_select(1);
  hr_set_pen(1, 0);
  // Major 4, minor 2, error from -2: (0,0) (1,1) (2,1) (3,2) (4,2); drawn
  // from the right end it walks the same cells.
  hr_vbres(14, 12, 10, 10, 5, 0, 0, 319, 199);
  std::set<std::pair<int32_t, int32_t>> want = {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}};
  EXPECT_EQ(vec_cells(), want);
  EXPECT_EQ(stat(4), 5);
  // Equal ends write one pen square; a 2 x 2 pen with offset 1.
  layers_zero(&cv_layers.work, cv_layers.px);
  hr_set_pen(2, 1);
  hr_vbres(50, 50, 50, 50, 5, 0, 0, 319, 199);
  want = {{51, 51}, {52, 51}, {51, 52}, {52, 52}};
  EXPECT_EQ(vec_cells(), want);
  done();
}

TEST(HrObj, ClippedSegmentCrossingsRoundAsTheClassicClipper) {
  pass(1);
  page_select(1);
  hr_set_pen(1, 0);
  // From (-10, 0) to (10, 10) into the rectangle from (0, 0): P = 10 x 10,
  // D = 20, exactly 5: the clipped start is (0, 5).
  hr_vseg_layer(-10, 0, 10, 10, 7, 0, 0, 100, 100);
  std::set<std::pair<int32_t, int32_t>> s = vec_cells();
  EXPECT_TRUE(s.count({0, 5}));
  EXPECT_FALSE(s.count({0, 4}));
  for (auto &c : s) EXPECT_GE(c.first, 0);
  // A remainder of half rounds up: from (-1, 0) to (1, 1) relative to the
  // rectangle, P = 1, D = 2, r = 1, r - (D >> 1) = 0: the start is (0, 1).
  layers_zero(&cv_layers.work, cv_layers.px);
  hr_vseg_layer(19, 30, 21, 31, 7, 20, 30, 100, 100);
  s = vec_cells();
  EXPECT_TRUE(s.count({20, 31}));
  EXPECT_FALSE(s.count({20, 30}));
  // Both ends left of the rectangle: nothing.
  layers_zero(&cv_layers.work, cv_layers.px);
  hr_vseg_layer(-5, 10, -1, 40, 7, 0, 0, 100, 100);
  EXPECT_TRUE(vec_cells().empty());
  // A horizontal segment is clamped.
  hr_vseg_layer(-50, 10, 150, 10, 7, 0, 0, 100, 100);
  s = vec_cells();
  EXPECT_EQ(s.size(), 101u);
  EXPECT_TRUE(s.count({0, 10}) && s.count({100, 10}));
  done();
}

TEST(HrObj, HudLineTakesOverOnlyWhereItCan) {
  pass(4);
  page_select(1);
  const uint16_t work = 0xA400;
  struct Case {
    const char *what;
    uint8_t colour;
    int16_t x0, y0, x1, y1;
    uint16_t offset;
    bool taken;
  } cases[] = {
      {"plain", 15, 10, 10, 40, 10, 0, true},
      {"colour 0", 0, 10, 10, 40, 10, 0, false},
      {"single point", 15, 10, 10, 10, 10, 0, false},
      {"runs over a row's end", 15, 310, 10, 330, 10, 0, false},
      {"past the page", 15, 10, 199, 10, 200, 0, false},
      {"offset wraps it onto the next row", 15, 300, 10, 310, 10, 15, false},
  };
  for (const Case &c : cases) {
    bool t = viv_hud_begin(work, c.colour, c.x0, c.y0, c.x1, c.y1, c.offset);
    EXPECT_EQ(t, c.taken) << c.what;
    if (t) viv_hud_end_line();
    EXPECT_EQ(viv_vec_hold, 0) << c.what;
  }
  viv_vec_hold = 1;
  EXPECT_FALSE(viv_hud_begin(work, 15, 10, 10, 40, 10, 0)) << "a hold is on";
  viv_vec_hold = 0;
  done();
}

TEST(HrObj, HorizontalAndVerticalHudLinesCoverTheirClassicPixels) {
  for (int32_t n : {1, 3, 4, 6}) {
    pass(n);
    page_select(1);
    ASSERT_TRUE(viv_hud_begin(0xA400, 9, 20, 30, 23, 30, 0));
    viv_hud_end_line();
    // The pen covers exactly columns 20 .. 23's blocks; its rows sit in the
    // block as the HUD pen's offset places them.
    int32_t pw = n <= 3 ? 1 : n >> 1, off = n <= 3 ? (n - 1) / 2 : (n - pw) >> 1;
    int32_t fx = viv_cv.frame_x, fy = viv_cv.frame_y;
    std::set<std::pair<int32_t, int32_t>> want;
    for (int32_t x = 20 * n + fx; x < 24 * n + fx; x++)
      for (int32_t y = 30 * n + fy + off; y < 30 * n + fy + off + pw; y++) want.insert({x, y});
    EXPECT_EQ(vec_cells(), want) << "N " << n;
    layers_zero(&cv_layers.work, cv_layers.px);
    ASSERT_TRUE(viv_hud_begin(0xA400, 9, 50, 12, 50, 10, 0));
    viv_hud_end_line();
    want.clear();
    for (int32_t y = 10 * n + fy; y < 13 * n + fy; y++)
      for (int32_t x = 50 * n + fx + off; x < 50 * n + fx + off + pw; x++) want.insert({x, y});
    EXPECT_EQ(vec_cells(), want) << "N " << n;
    done();
  }
}

TEST(HrObj, TicksOfLengthOneAndThree) {
  pass(2);
  page_select(1);
  ASSERT_TRUE(viv_hud_begin_tick(0xA400, 4));
  viv_hud_tick(100, 40, 1, 1);
  viv_hud_tick(100, 50, -1, 3);
  viv_hud_end_tick();
  EXPECT_EQ(viv_vec_hold, 0);
  int32_t fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  std::set<std::pair<int32_t, int32_t>> want = {{200 + fx, 80 + fy}, {200 + fx, 81 + fy}};
  for (int32_t x = 98 * 2 + fx; x < 101 * 2 + fx; x++) want.insert({x, 100 + fy});
  EXPECT_EQ(vec_cells(), want);
  EXPECT_EQ(stat(3), 2);
  done();
}

TEST(HrObj, TargetBoxCentre) {
  pass(4);
  page_select(1);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  const int32_t n = 4, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  // A fine point exactly N from the classic centre: the block's middle is
  // used, (N - 1) / 2 right and down; half 8: hx = 32, hy = 6 x 4 = 24.
  viv_hr_pt = {true, 100 * n + fx + n, 50 * n + fy, 0};
  ASSERT_TRUE(viv_box_begin());
  viv_box_end(100, 50, 8, false, 3);
  EXPECT_EQ(viv_vec_hold, 0);
  int32_t cx = 100 * n + fx + 1, cy = 50 * n + fy + 1;
  std::set<std::pair<int32_t, int32_t>> s = vec_cells();
  int32_t pen = n >> 1, po = (n - pen) / 2;
  EXPECT_TRUE(s.count({cx - 32 + po, cy - 24 + po}));
  EXPECT_TRUE(s.count({cx + 32 + po, cy + 24 + po}));
  EXPECT_FALSE(s.count({cx - 33 + po, cy + po}));
  // One pixel closer: the fine point is the centre.
  layers_zero(&cv_layers.work, cv_layers.px);
  viv_hr_pt = {true, 100 * n + fx + n - 1, 50 * n + fy, 0};
  ASSERT_TRUE(viv_box_begin());
  viv_box_end(100, 50, 8, false, 3);
  s = vec_cells();
  EXPECT_TRUE(s.count({100 * n + fx + n - 1 - 32 + po, 50 * n + fy - 24 + po}));
  done();
}

TEST(HrObj, AttitudeIndicatorFillsItsPolygonAboveScaleOne) {
  pass(1);
  page_select(1);
  EXPECT_FALSE(viv_adi_begin(0xA400, 5)) << "never at N = 1";
  pass(2);
  page_select(1);
  dg_w16(SORTY_CLIP2D_XMAX, 319);
  dg_w16(SORTY_CLIP2D_YMAX, 199);
  ASSERT_TRUE(viv_adi_begin(0xA400, 5));
  // The classic square from (10, 10) to (13, 13): its vertices sit at the
  // centres of the corner pixels' blocks, half-pixel units 4 x 10 + 2 and
  // 4 x 13 + 2, so the canvas cells whose centres 2x + 1 lie between them
  // are 21 .. 26 (N = 2).
  const int16_t xy[8] = {10, 10, 13, 10, 13, 13, 10, 13};
  viv_adi_end(xy, 4);
  EXPECT_EQ(viv_vec_hold, 0);
  int32_t fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  std::set<std::pair<int32_t, int32_t>> want;
  for (int32_t y = 21; y <= 26; y++)
    for (int32_t x = 21; x <= 26; x++) want.insert({x + fx, y + fy});
  EXPECT_EQ(vec_cells(), want);
  // A degenerate polygon draws nothing.
  layers_zero(&cv_layers.work, cv_layers.px);
  ASSERT_TRUE(viv_adi_begin(0xA400, 5));
  const int16_t line[6] = {10, 10, 20, 20, 30, 30};
  viv_adi_end(line, 3);
  EXPECT_TRUE(vec_cells().empty());
  done();
}

// Turned, skewed and clipped balls fill exactly the cells whose centres lie
// on or inside every edge, either winding, ties on the edges included.
TEST(HrObj, AttitudeIndicatorCellsAreThoseInsideEveryEdge) {
  struct Case {
    int16_t xy[8];
    int16_t xmax, ymax;   // the 2D clip, from the offset 0
  } cases[] = {
      {{40, 20, 60, 30, 50, 50, 30, 40}, 319, 199},    // a turned square
      {{30, 40, 50, 50, 60, 30, 40, 20}, 319, 199},    // the other winding
      {{20, 20, 70, 23, 71, 26, 19, 24}, 319, 199},    // a thin tilted band
      {{45, 10, 47, 10, 60, 60, 30, 61}, 319, 199},    // steep sides
      {{40, 20, 60, 30, 50, 50, 30, 40}, 52, 33},      // cut by the clip
      {{-5, 190, 10, 185, 12, 215, -8, 210}, 319, 199},   // over the frame's corner
  };
  const int32_t n = 5;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "first vertex " << c.xy[0] << "," << c.xy[1] << " clip " << c.xmax);
    pass(n);
    page_select(1);
    dg_w16(SORTY_CLIP2D_XMAX, uint16_t(c.xmax));
    dg_w16(SORTY_CLIP2D_YMAX, uint16_t(c.ymax));
    ASSERT_TRUE(viv_adi_begin(0xA400, 5));
    viv_adi_end(c.xy, 4);
    // Vertices at the centres of their pixels' blocks, in half-cell units.
    const int32_t fx = viv_cv.frame_x, fy = viv_cv.frame_y;
    int64_t X[4], Y[4], area = 0;
    for (int i = 0; i < 4; i++) {
      X[i] = 2 * (int64_t(c.xy[2 * i]) * n + fx) + n;
      Y[i] = 2 * (int64_t(c.xy[2 * i + 1]) * n + fy) + n;
    }
    for (int i = 0; i < 4; i++) area += X[i] * Y[(i + 1) % 4] - X[(i + 1) % 4] * Y[i];
    std::set<std::pair<int32_t, int32_t>> want;
    const int32_t x1 = std::min(fx + (c.xmax + 1) * n - 1, viv_cv.w - 1);
    const int32_t y1 = std::min(fy + (c.ymax + 1) * n - 1, viv_cv.h - 1);
    for (int32_t y = std::max(fy, 0); y <= y1; y++)
      for (int32_t x = std::max(fx, 0); x <= x1; x++) {
        bool in = true;
        for (int i = 0; i < 4; i++) {
          const int j = (i + 1) % 4;
          const int64_t cross = (2 * y + 1 - Y[i]) * (X[j] - X[i]) - (2 * x + 1 - X[i]) * (Y[j] - Y[i]);
          in = in && (area > 0 ? cross >= 0 : cross <= 0);
        }
        if (in) want.insert({x, y});
      }
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(vec_cells(), want);
    EXPECT_EQ(stat(4), int32_t(want.size()));
  }
  done();
}

TEST(HrObj, SpriteSizeLimitAndBillboardSlots) {
  for (int16_t size : {int16_t(8192), int16_t(8193)}) {
    pass(1);
    make_sprite(4, 4, 6);
    dg_w16(SORTY_QUEUE_COUNT, 0);
    dg_w16(SORTY_PLACE_ROLL, uint16_t(size));
    viv_hr_pt = {true, 160, 100, 0};
    viv_bill_note();
    viv_bill_pending(SORTY_DRAW_QUEUE_ENTRY);
    ASSERT_TRUE(viv_sprite_begin(int16_t(kViewCtx))) << size;
    EXPECT_EQ(viv_stamp_hold, 1);
    viv_sprite_end(0, kSpriteSeg, 4);
    EXPECT_EQ(viv_stamp_hold, 0);
    EXPECT_EQ(stat(0), size == 8192 ? 1 : 0) << size;
    done();
  }
  // A full queue: the note goes to the slot of the entry the order list's
  // first word names; a slot without a note gives no pending sprite.
  pass(2);
  make_sprite(2, 2, 6);
  dg_w16(SORTY_QUEUE_COUNT, 50);
  dg_w16(SORTY_QUEUE_ORDER, uint16_t(SORTY_DRAW_QUEUE_ENTRY + 3 * 22));
  dg_w16(SORTY_PLACE_ROLL, 5);
  viv_hr_pt = {true, 300, 200, 0};
  viv_bill_note();
  viv_bill_pending(uint16_t(SORTY_DRAW_QUEUE_ENTRY + 2 * 22));
  EXPECT_FALSE(viv_sprite_begin(int16_t(kViewCtx)));
  viv_bill_pending(uint16_t(SORTY_DRAW_QUEUE_ENTRY + 3 * 22));
  ASSERT_TRUE(viv_sprite_begin(int16_t(kViewCtx)));
  viv_sprite_end(0, kSpriteSeg, 2);
  // Size 5 x N = 10 wide, 8 high, centred on (300, 200): cells from
  // (295, 196).
  EXPECT_EQ(cv_layers.work.l3d[uint64_t(196) * viv_cv.w + 295], LayerCell(6 | LC_SET));
  EXPECT_EQ(cv_layers.work.l3d[uint64_t(196) * viv_cv.w + 294], 0);
  EXPECT_EQ(stat(1), 80);
  // Another context than the main view's or the TV's: not redrawn.
  viv_bill_pending(uint16_t(SORTY_DRAW_QUEUE_ENTRY + 3 * 22));
  EXPECT_FALSE(viv_sprite_begin(int16_t(kViewCtx + 22)));
  done();
}

// A row record claiming more pixels than the width ends the walk: the rows
// from there are not drawn and nothing is read past the sprite's block.
TEST(HrObj, SpriteRowWalkStopsAtABadRow) {
  pass(1);
  make_sprite(4, 4, 6);
  mem_w16(kSpriteSeg, uint16_t(4 + 2 * 8), 60000);   // row 2 claims 60000 pixels
  dg_w16(SORTY_QUEUE_COUNT, 0);
  dg_w16(SORTY_PLACE_ROLL, 4);
  viv_hr_pt = {true, 100, 100, 0};
  viv_bill_note();
  viv_bill_pending(SORTY_DRAW_QUEUE_ENTRY);
  ASSERT_TRUE(viv_sprite_begin(int16_t(kViewCtx)));
  viv_sprite_end(0, kSpriteSeg, 4);
  // 4 wide, 3 high: target rows 0..2 sample source rows 0, 1 and 2 (4 x 3 / 3);
  // row 2 is past the walk.
  EXPECT_EQ(stat(1), 8);
  done();
}

TEST(HrObj, DotBlockAndBillboardSizes) {
  pass(3);
  viv_hr_pt = {true, 100, 100, 0};
  viv_dot_begin();
  EXPECT_EQ(viv_stamp_hold, 1);
  viv_dot_end(12);
  EXPECT_EQ(viv_stamp_hold, 0);
  for (int32_t y = 98; y <= 102; y++)
    for (int32_t x = 98; x <= 102; x++)
      EXPECT_EQ(cv_layers.work.l3d[uint64_t(y) * viv_cv.w + x] != 0, x >= 99 && x <= 101 && y >= 99 && y <= 101);
  viv_dot_end(12);   // without a begin: nothing
  EXPECT_EQ(stat(2), 1);
  // c = |3 x 256 / depth|: 768 / 10 = 76.
  struct Case {
    int16_t code;
    int32_t size;
  } cases[] = {{0, 38}, {1, 38 + 9}, {2, 38 + 19}, {3, 38 + 19 + 9}, {7, 76}};
  for (const Case &c : cases) {
    viv_bill_size(c.code, -10);
    EXPECT_EQ(viv_hr_pt.size, c.size) << c.code;
  }
  viv_bill_size(0, 0);
  EXPECT_EQ(viv_hr_pt.size, 0);
  done();
}

TEST(HrObj, TracerClipsToTheViewOrInAWidePassToTheCanvas) {
  pass(2);
  page_select(1);
  dg_w16(uint16_t(kViewCtx + GC_CLIP_RIGHT), 99);
  viv_hr_pt = {true, 150, 50, 0};
  viv_tracer_p0();
  viv_hr_pt = {true, 250, 50, 0};
  ASSERT_TRUE(viv_tracer_begin());
  viv_tracer_end(2);
  int32_t right = 100 * 2 + viv_cv.frame_x - 1, maxx = 0;
  for (auto &c : vec_cells()) maxx = std::max(maxx, c.first);
  EXPECT_EQ(maxx, right);
  layers_zero(&cv_layers.work, cv_layers.px);
  viv_hr.wide = 1;
  viv_wide_pt = true;
  viv_hr_pt = {true, 150, 50, 0};
  viv_tracer_p0();
  viv_hr_pt = {true, 250, 50, 0};
  ASSERT_TRUE(viv_tracer_begin());
  viv_tracer_end(2);
  maxx = 0;
  for (auto &c : vec_cells()) maxx = std::max(maxx, c.first);
  EXPECT_EQ(maxx, 250);
  viv_wide_pt = false;
  // Without a valid start point no tracer is taken over.
  hr_obj_pass_begin();
  EXPECT_FALSE(viv_tracer_begin());
  done();
}

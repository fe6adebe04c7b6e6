// Saved classic rectangles: clipping, and a save then restore that puts
// back pages, shadows and canvas blocks exactly.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include <gtest/gtest.h>

TEST(CanvasRectSnap, ClipsToTheScreen) {
  canvas_machine();
  canvas_at(1);
  struct Case {
    int32_t x, y, w, h;
    bool made;
    int32_t x0, y0, cw, ch;
  } cases[] = {
      {-5, 190, 20, 20, true, 0, 190, 15, 10},   // left and bottom cut
      {300, 0, 40, 10, true, 300, 0, 20, 10},    // right cut
      {10, -3, 5, 4, true, 10, 0, 5, 1},         // top cut to one row
      {320, 0, 5, 5, false, 0, 0, 0, 0},         // wholly right of the screen
      {-5, 0, 5, 5, false, 0, 0, 0, 0},          // wholly left of it
      {10, 10, 0, 5, false, 0, 0, 0, 0},         // empty
  };
  for (const Case &c : cases) {
    RectSnap *s = rect_snap(c.x, c.y, c.w, c.h);
    ASSERT_EQ(s != nullptr, c.made) << c.x << "," << c.y;
    if (!s) continue;
    EXPECT_EQ(s->x, c.x0);
    EXPECT_EQ(s->y, c.y0);
    EXPECT_EQ(s->w, c.cw);
    EXPECT_EQ(s->h, c.ch);
    EXPECT_EQ(s->n, 1);
    EXPECT_EQ(s->pages, 2);   // work page A400h beside the screen
    EXPECT_EQ(s->seg[0], VIV_SHOWN_SEG);
    EXPECT_EQ(s->seg[1], CANVAS_TEST_WORK);
    viv_rect_drop(s);
  }
}

TEST(CanvasRectSnap, NoneWithoutLayers) {
  canvas_machine();
  canvas_at(1);
  LayerCell *kept = cv_layers.work.lvec;
  cv_layers.work.lvec = nullptr;
  EXPECT_EQ(rect_snap(0, 0, 10, 10), nullptr);
  cv_layers.work.lvec = kept;
}

TEST(CanvasRectSnap, RestorePutsBackPagesShadowsAndBlocks) {
  canvas_machine();
  canvas_at(2);
  const int32_t n = 2, w = viv_cv.w;
  uint8_t *shown = seg_ptr(VIV_SHOWN_SEG), *work = seg_ptr(CANVAS_TEST_WORK);
  // Pixel (41, 31) lies inside the rectangle (40, 30, 4, 3); (44, 31) just
  // right of it.
  uint32_t in = 31 * 320 + 41, out = 31 * 320 + 44;
  uint64_t cin = uint64_t(n * 31) * w + n * 41 + 1, cout = uint64_t(n * 31) * w + n * 44;
  shown[in] = 11;
  work[in] = 12;
  sh_shown[in] = {SH_VEC, 11, 3, 0};
  sh_work[in] = {SH_3D, 12, 0, 0};
  cv_layers.shown.lvec[cin] = 0x121;
  cv_layers.work.l3d[cin] = 0x122;
  cv_layers.work.l3n[cin] = 90;
  RectSnap *s = rect_snap(40, 30, 4, 3);
  ASSERT_NE(s, nullptr);
  snap_io(s, true);
  shown[in] = work[in] = 0;
  sh_shown[in] = sh_work[in] = {};
  cv_layers.shown.lvec[cin] = cv_layers.work.l3d[cin] = 0;
  cv_layers.work.l3n[cin] = 0;
  work[out] = 55;
  cv_layers.work.l3d[cout] = 0x133;
  snap_io(s, false);
  EXPECT_EQ(shown[in], 11);
  EXPECT_EQ(work[in], 12);
  EXPECT_EQ(sh_shown[in].kind, SH_VEC);
  EXPECT_EQ(sh_shown[in].under, 3);
  EXPECT_EQ(sh_work[in].kind, SH_3D);
  EXPECT_EQ(cv_layers.shown.lvec[cin], 0x121);
  EXPECT_EQ(cv_layers.work.l3d[cin], 0x122);
  EXPECT_EQ(cv_layers.work.l3n[cin], 90);
  // Outside the rectangle nothing is touched.
  EXPECT_EQ(work[out], 55);
  EXPECT_EQ(cv_layers.work.l3d[cout], 0x133);
  viv_rect_drop(s);
}

TEST(CanvasRectSnap, VectorOnlyLeavesThe3DAndNightLayers) {
  canvas_machine();
  canvas_at(1);
  uint64_t c = 5 * uint64_t(viv_cv.w) + 5;
  cv_layers.work.lvec[c] = 0x144;
  cv_layers.work.l3d[c] = 0x145;
  RectSnap *s = rect_snap(0, 0, 10, 10);
  ASSERT_NE(s, nullptr);
  s->vector_only = true;
  snap_io(s, true);
  cv_layers.work.lvec[c] = 0;
  cv_layers.work.l3d[c] = 0x199;
  snap_io(s, false);
  EXPECT_EQ(cv_layers.work.lvec[c], 0x144);
  EXPECT_EQ(cv_layers.work.l3d[c], 0x199);
  viv_rect_drop(s);
}

// A program drawing straight into the screen has one page, paired with the
// work shadow and layers.
TEST(CanvasRectSnap, OnePageWhenTheScreenIsTheWorkPage) {
  canvas_machine();
  page_seg_set(1, VIV_SHOWN_SEG);
  canvas_at(1);
  uint32_t off = 2 * 320 + 3;
  seg_ptr(VIV_SHOWN_SEG)[off] = 21;
  sh_work[off] = {SH_VEC, 21, 4, 0};
  sh_shown[off] = {};
  cv_layers.work.lvec[off] = 0x115;
  RectSnap *s = rect_snap(0, 0, 8, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pages, 1);
  snap_io(s, true);
  seg_ptr(VIV_SHOWN_SEG)[off] = 0;
  sh_work[off] = {};
  cv_layers.work.lvec[off] = 0;
  snap_io(s, false);
  EXPECT_EQ(seg_ptr(VIV_SHOWN_SEG)[off], 21);
  EXPECT_EQ(sh_work[off].under, 4);
  EXPECT_EQ(sh_shown[off].kind, SH_PLAIN);
  EXPECT_EQ(cv_layers.work.lvec[off], 0x115);
  viv_rect_drop(s);
  page_seg_set(1, CANVAS_TEST_WORK);
}

// Snapshots taken after others were dropped, of other sizes and page
// counts, still hold every cell of their own pages.
TEST(CanvasRectSnap, TakenAfterDroppedOnesHoldsItsOwnPages) {
  canvas_machine();
  page_seg_set(1, VIV_SHOWN_SEG);
  canvas_at(2);
  RectSnap *one = rect_snap(0, 0, 40, 20);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->pages, 1);
  viv_rect_drop(one);
  page_seg_set(1, CANVAS_TEST_WORK);
  canvas_at(2);
  const int32_t w = viv_cv.w;
  // The rectangle's last pixel and the last canvas cell of its block.
  const uint32_t off = 59 * 320 + 99;
  const uint64_t c = uint64_t(2 * 59 + 1) * uint64_t(w) + 2 * 99 + 1;
  for (int round = 0; round < 2; round++) {
    RectSnap *s = rect_snap(80, 50, 20, 10);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->pages, 2);
    seg_ptr(VIV_SHOWN_SEG)[off] = 31;
    seg_ptr(CANVAS_TEST_WORK)[off] = 32;
    cv_layers.shown.l3d[c] = 0x131;
    cv_layers.work.l3d[c] = 0x132;
    snap_io(s, true);
    seg_ptr(VIV_SHOWN_SEG)[off] = seg_ptr(CANVAS_TEST_WORK)[off] = 0;
    cv_layers.shown.l3d[c] = cv_layers.work.l3d[c] = 0;
    snap_io(s, false);
    EXPECT_EQ(seg_ptr(VIV_SHOWN_SEG)[off], 31) << round;
    EXPECT_EQ(seg_ptr(CANVAS_TEST_WORK)[off], 32) << round;
    EXPECT_EQ(cv_layers.shown.l3d[c], 0x131) << round;
    EXPECT_EQ(cv_layers.work.l3d[c], 0x132) << round;
    viv_rect_drop(s);
  }
}

// The page shadow and the layers: what each recording hook writes, page
// clears and flips, pass clears, wide slots and the emit queue.
#include "canvas_setup.h"
#include "drivers/pixdrive.h"
#include "vivid/par.h"
#include "vivid/viv_canvas_state.h"
#include <gtest/gtest.h>

namespace {
constexpr int32_t N = 3;
uint8_t *work() { return vga_page(CANVAS_TEST_WORK); }
uint8_t *screen() { return vga_page(0xA000); }
uint64_t blk(uint32_t off, int32_t r = 0, int32_t i = 0) {
  return uint64_t(viv_cv.frame_y + N * int32_t(off / 320) + r) * uint64_t(viv_cv.w) +
         uint64_t(viv_cv.frame_x + N * int32_t(off % 320) + i);
}
// Every cell of a pixel's block in a layer equals v.
template <typename T> bool block_is(const T *layer, uint32_t off, T v) {
  for (int32_t r = 0; r < N; r++)
    for (int32_t i = 0; i < N; i++)
      if (layer[blk(off, r, i)] != v) return false;
  return true;
}
// A line pixel as the driver records it: the hook first, then the write.
void line_px(uint16_t seg, uint16_t off, uint8_t c) {
  viv_rec_line(seg, off, c);
  vga_page(seg)[off] = c;
}

class Shadow : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_machine();
    canvas_at(N);
    ASSERT_NE(viv_layer3d(), nullptr);
  }
};
}  // namespace

TEST_F(Shadow, LineOverA3DPixelRemembersItAndKeepsTheVectorBlock) {
  const uint16_t off = 1000;
  viv_route = 1;
  work()[off] = 40;
  viv_rec_fill(CANVAS_TEST_WORK, off, 40);
  viv_route = 0;
  EXPECT_EQ(sh_work[off].kind, SH_3D);
  EXPECT_TRUE(block_is<LayerCell>(cv_layers.work.l3d, off, 40 | LC_SET | LC_FLAT));
  line_px(CANVAS_TEST_WORK, off, 15);
  EXPECT_EQ(sh_work[off].kind, SH_VEC);
  EXPECT_EQ(sh_work[off].under, 40);
  EXPECT_EQ(sh_work[off].under3d, 1);
  cv_layers.work.lvec[blk(off)] = 15 | LC_SET;
  line_px(CANVAS_TEST_WORK, off, 15);   // same colour: the block stays
  EXPECT_EQ(cv_layers.work.lvec[blk(off)], 15 | LC_SET);
  EXPECT_EQ(sh_work[off].under, 40);
  line_px(CANVAS_TEST_WORK, off, 16);   // another colour: the block goes
  EXPECT_EQ(cv_layers.work.lvec[blk(off)], 0);
  EXPECT_EQ(sh_work[off].kind, SH_VEC);
  EXPECT_EQ(sh_work[off].colour, 16);
}

TEST_F(Shadow, StaleLinePixelCountsAsNew) {
  const uint16_t off = 2000;
  work()[off] = 9;
  line_px(CANVAS_TEST_WORK, off, 15);
  work()[off] = 22;   // drawn over without a record
  cv_layers.work.lvec[blk(off, 1, 1)] = 15 | LC_SET;
  viv_rec_line(CANVAS_TEST_WORK, off, 15);
  EXPECT_EQ(sh_work[off].under, 22);
  EXPECT_EQ(sh_work[off].under3d, 0);
  EXPECT_EQ(cv_layers.work.lvec[blk(off, 1, 1)], 0);
}

TEST_F(Shadow, VectorHoldKeepsKindAndBlock) {
  const uint16_t off = 3000;
  viv_vec_hold = 1;
  line_px(CANVAS_TEST_WORK, off, 15);
  EXPECT_EQ(sh_work[off].kind, SH_VEC_KEPT);
  cv_layers.work.lvec[blk(off)] = 15 | LC_SET;
  line_px(CANVAS_TEST_WORK, off, 17);
  EXPECT_EQ(sh_work[off].kind, SH_VEC_KEPT);
  EXPECT_EQ(cv_layers.work.lvec[blk(off)], 15 | LC_SET);
  viv_vec_hold = 0;
  line_px(CANVAS_TEST_WORK, off, 17);   // kept kind redrawn without a hold
  EXPECT_EQ(sh_work[off].kind, SH_VEC);
  EXPECT_EQ(cv_layers.work.lvec[blk(off)], 0);
}

TEST_F(Shadow, VecFillCellsAreKept) {
  const uint16_t off = 3100;
  viv_rec_vecfill(CANVAS_TEST_WORK, off, 4, 8);
  EXPECT_EQ(sh_work[off].kind, SH_VEC_KEPT);
  EXPECT_EQ(sh_work[off].under, 4);
  EXPECT_EQ(sh_work[off].colour, 8);
  viv_rec_vecfill(CANVAS_TEST_WORK, off, 8, 9);
  EXPECT_EQ(sh_work[off].under, 4);
  EXPECT_EQ(sh_work[off].colour, 9);
}

TEST_F(Shadow, FillOutsideASceneMakesPlainArtWithoutTouchingLayers) {
  const uint16_t off = 4000;
  viv_route = 1;
  viv_rec_fill(CANVAS_TEST_WORK, off, 40);
  viv_route = 0;
  line_px(CANVAS_TEST_WORK, off + 1, 15);
  cv_layers.work.lvec[blk(off + 1)] = 15 | LC_SET;
  viv_rec_fill(CANVAS_TEST_WORK, off, 41);
  viv_rec_fill(CANVAS_TEST_WORK, off + 1, 41);
  EXPECT_EQ(sh_work[off].kind, SH_PLAIN);
  EXPECT_EQ(sh_work[off + 1].kind, SH_PLAIN);
  EXPECT_TRUE(block_is<LayerCell>(cv_layers.work.l3d, off, 40 | LC_SET | LC_FLAT));
  EXPECT_EQ(cv_layers.work.lvec[blk(off + 1)], 15 | LC_SET);
}

// A span fill through the driver records every pixel of its run, as the
// fill hook does for one: plain art outside a scene (the colour kept), a
// stamped 3D pixel of the byte the page now holds inside one; the cells
// beside the run and a page not tracked are left alone.
TEST_F(Shadow, SpanFillRecordsEveryPixelOfItsRun) {
  uint8_t span[880];
  for (int r = 0; r < 220; r++) span[2 * r] = 0xFF, span[2 * r + 1] = 0xFF, span[440 + 2 * r] = 0, span[441 + 2 * r] = 0;
  struct Case {
    int32_t route, type;
    uint16_t x0, x1;   // the span of row 3
    uint8_t page_before, expect_kind, expect_colour;
  };
  const Case cases[] = {
      {0, 0, 10, 20, 0, SH_PLAIN, 7},            // plain art: the cell's colour stays
      {1, 0, 10, 20, 0, SH_3D, 0x2A},            // a 3D pixel of the fill colour
      {1, 1, 10, 20, 0x41, SH_3D, 0x41 | 0x2A},  // OR fill: the byte the page holds
      {1, 0, 310, 329, 0, SH_3D, 0x2A},          // a run on into row 4
  };
  const bool shadow_was = viv_shadow_on;
  viv_shadow_on = true;
  color_set(0x2A);
  uint16_t first = 0, last = 0;
  for (const Case &c : cases) {
    span[2 * 3] = uint8_t(c.x0), span[2 * 3 + 1] = uint8_t(c.x0 >> 8);
    span[440 + 2 * 3] = uint8_t(c.x1), span[441 + 2 * 3] = uint8_t(c.x1 >> 8);
    first = uint16_t(3 * 320 + c.x0), last = uint16_t(3 * 320 + c.x1);
    for (uint32_t o = first - 1; o <= last + 1u; o++) {
      sh_work[o] = {SH_VEC, 7, 0, 0};
      work()[o] = c.page_before;
    }
    layers_zero(&cv_layers.work, cv_layers.px);
    std::memset(cv_layers.work.l3n, 0x55, size_t(cv_layers.px));   // a stamp clears the night bytes
    viv_route = c.route;
    poly_fill(3, span, 3, c.type);
    viv_route = 0;
    for (uint32_t o = first; o <= last; o++) {
      EXPECT_EQ(sh_work[o].kind, c.expect_kind) << o;
      EXPECT_EQ(sh_work[o].colour, c.expect_colour) << o;
      LayerCell stamp = c.route ? LayerCell(c.expect_colour | LC_SET | LC_FLAT) : 0;
      EXPECT_TRUE(block_is<LayerCell>(cv_layers.work.l3d, o, stamp)) << o;
      EXPECT_TRUE(block_is<uint8_t>(cv_layers.work.l3n, o, c.route ? 0 : 0x55)) << o;
    }
    for (uint32_t o : {first - 1u, last + 1u}) {
      EXPECT_EQ(sh_work[o].kind, SH_VEC) << o;
      EXPECT_TRUE(block_is<LayerCell>(cv_layers.work.l3d, o, LayerCell(0))) << o;
      EXPECT_TRUE(block_is<uint8_t>(cv_layers.work.l3n, o, uint8_t(0x55))) << o;
    }
  }
  // A page that is not tracked: the run is written, nothing recorded.
  page_seg_set(2, 0xA800);
  page_select(2);
  sh_work[first] = {SH_VEC, 7, 0, 0};
  viv_route = 1;
  poly_fill(3, span, 3, 0);
  viv_route = 0;
  page_select(1);
  viv_shadow_on = shadow_was;
  EXPECT_EQ(vga_page(0xA800)[first], 0x2A);
  EXPECT_EQ(sh_work[first].kind, SH_VEC);
}

// Plain art describes itself: a keyed blit over 3D pixels of its own
// colour makes the pixels it writes plain (the composer would otherwise
// show the 3D layer's shaded content there), and leaves the transparent
// ones and the layers as they were.
TEST_F(Shadow, KeyedBlitOverA3DPixelOfItsColourIsPlainArt) {
  constexpr uint16_t SRC = 0x3000;
  const uint16_t at = uint16_t(7 * 320 + 30);
  for (int k = 0; k < 4; k++) {
    mem_w8(SRC, uint16_t(k), uint8_t(k % 2 ? 40 : 0));  // 40, transparent, 40, transparent
    viv_route = 1;
    work()[at + k] = 40;
    viv_rec_fill(CANVAS_TEST_WORK, uint16_t(at + k), 40);
    viv_route = 0;
  }
  uint8_t b[BK_BYTES] = {};
  const uint16_t words[8] = {SRC, 0, 0, 1, 30, 7, 4, 1};  // source, sx, sy, page 1, dx, dy, w, h
  for (int i = 0; i < 8; i++) b[2 * i] = uint8_t(words[i]), b[2 * i + 1] = uint8_t(words[i] >> 8);
  const bool shadow_was = viv_shadow_on;
  viv_shadow_on = true;
  blit_key(b);
  viv_shadow_on = shadow_was;
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(work()[at + k], 40) << k;
    EXPECT_EQ(sh_work[at + k].kind, k % 2 ? SH_PLAIN : SH_3D) << k;
    EXPECT_TRUE(block_is<LayerCell>(cv_layers.work.l3d, uint16_t(at + k), 40 | LC_SET | LC_FLAT)) << k;
  }
}

// The classic pixels a backdrop left unwritten in its window take the 3D
// kind with the colour the page holds (the canvas backdrop covers them);
// those a band wrote, the pixels outside the window and a page that is
// not tracked keep their cells.
TEST_F(Shadow, BackdropSeamsTakeThe3DKindWithThePageColour) {
  viv_pass_clear(10, 20, 49, 29);
  for (int32_t y = 20; y < 30; y++)
    for (int32_t x = 10; x < 50; x++) work()[y * 320 + x] = uint8_t(x == 30 ? 11 : 120);
  for (int32_t y = 20; y < 30; y++)
    for (int32_t x = 10; x < 50; x++)
      if (x != 30) viv_rec_3d(CANVAS_TEST_WORK, uint16_t(y * 320 + x), 120);
  sh_work[25 * 320 + 60] = {SH_VEC, 9, 0, 0};
  const ShadowCell outside = sh_work[25 * 320 + 60];
  viv_shadow_backdrop(0xA800, 10, 20, 49, 29);
  EXPECT_EQ(sh_work[25 * 320 + 30].kind, SH_PLAIN) << "an untracked page";
  viv_shadow_backdrop(CANVAS_TEST_WORK, 10, 20, 49, 29);
  for (int32_t y = 20; y < 30; y++) {
    EXPECT_EQ(sh_work[y * 320 + 30].kind, SH_3D) << y;
    EXPECT_EQ(sh_work[y * 320 + 30].colour, 11) << y;
    EXPECT_EQ(sh_work[y * 320 + 31].kind, SH_3D) << y;
    EXPECT_EQ(sh_work[y * 320 + 31].colour, 120) << y;
  }
  EXPECT_EQ(sh_work[25 * 320 + 60].kind, outside.kind);
  EXPECT_EQ(sh_work[25 * 320 + 60].colour, outside.colour);
}

TEST_F(Shadow, StampHoldAndUntrackedPages) {
  viv_route = 1;
  viv_stamp_hold = 1;
  viv_rec_fill(CANVAS_TEST_WORK, 10, 40);
  viv_stamp_hold = 0;
  EXPECT_EQ(sh_work[10].kind, SH_3D);
  EXPECT_TRUE(block_is<LayerCell>(cv_layers.work.l3d, 10, 0));
  sh_work[11] = {};
  viv_rec_fill(0xA800, 11, 40);
  viv_rec_fill(0, 11, 40);
  viv_rec_fill(CANVAS_TEST_WORK, 64000, 40);
  viv_route = 0;
  EXPECT_EQ(sh_work[11].kind, SH_PLAIN);
  EXPECT_FALSE(viv_page_tracked(0));
  EXPECT_FALSE(viv_page_tracked(0xA800));
  EXPECT_TRUE(viv_page_tracked(0xA000));
  EXPECT_TRUE(viv_page_tracked(CANVAS_TEST_WORK));
}

TEST_F(Shadow, LineOnTheShownPageUsesTheShownShadowAndLayer) {
  screen()[5] = 3;
  cv_layers.shown.lvec[blk(5)] = 1 | LC_SET;
  viv_rec_line(0xA000, 5, 12);
  EXPECT_EQ(sh_shown[5].kind, SH_VEC);
  EXPECT_EQ(sh_shown[5].under, 3);
  EXPECT_EQ(sh_work[5].kind, SH_PLAIN);
  EXPECT_EQ(cv_layers.shown.lvec[blk(5)], 0);
}

TEST_F(Shadow, RemapOnAStampedPixel) {
  const uint16_t off = 5000;
  viv_route = 1;
  viv_rec_fill(CANVAS_TEST_WORK, off, 0x40);
  viv_route = 0;
  cv_layers.work.l3d[blk(off, 1, 2)] = LayerCell(0x41 | LC_SET | (40 << LC_SHADE_SHIFT));
  cv_layers.work.l3d[blk(off, 2, 2)] = 0x33;   // not set: left alone
  cv_layers.work.l3n[blk(off, 2, 1)] = 99;
  EXPECT_TRUE(viv_rec_remap(CANVAS_TEST_WORK, off, 0x40, 0x9A, ramp_98));
  EXPECT_EQ(cv_layers.work.l3d[blk(off)], (ramp_98(0x40) | LC_SET | LC_FLAT));
  EXPECT_EQ(cv_layers.work.l3d[blk(off, 1, 2)], (ramp_98(0x41) | LC_SET));
  EXPECT_EQ(cv_layers.work.l3d[blk(off, 2, 2)], 0x33);
  EXPECT_TRUE(block_is<uint8_t>(cv_layers.work.l3n, off, 0));
  EXPECT_EQ(sh_work[off].colour, 0x9A);
  EXPECT_FALSE(viv_rec_remap(CANVAS_TEST_WORK, off, 0x40, 0x9A, ramp_98));   // colour no longer 40h
  EXPECT_FALSE(viv_rec_remap(CANVAS_TEST_WORK, off + 1, 0, 0x9A, ramp_98));  // plain art
}

TEST_F(Shadow, Span3dWrapsAndSkipsOffsetsPastThePage) {
  for (int i = 0; i < 64000; i++) work()[i] = uint8_t(i);
  viv_route = 1;
  viv_rec_span3d(CANVAS_TEST_WORK, 65530, 10);   // 65530..65535, then 0..3
  viv_route = 0;
  for (uint16_t o = 0; o < 4; o++) {
    EXPECT_EQ(sh_work[o].kind, SH_3D) << o;
    EXPECT_EQ(sh_work[o].colour, uint8_t(o));
  }
  EXPECT_EQ(sh_work[4].kind, SH_PLAIN);
  EXPECT_EQ(sh_work[63999].kind, SH_PLAIN);
}

TEST_F(Shadow, Span3dOfZeroOrLessRecordsNothing) {
  viv_route = 1;
  viv_rec_span3d(CANVAS_TEST_WORK, 100, 0);
  viv_rec_span3d(CANVAS_TEST_WORK, 100, -5);
  viv_route = 0;
  for (int i = 0; i < 64000; i++) ASSERT_EQ(sh_work[i].kind, SH_PLAIN) << i;
}

TEST_F(Shadow, FlipCopiesAtMostAPageOfCells) {
  sh_work[100].kind = SH_VEC;
  sh_work[40000].kind = SH_VEC;
  sh_shown[40000].kind = SH_3D;
  cv_layers.work.l3d[7] = 0x1AB;
  viv_flip(32000);
  EXPECT_EQ(sh_shown[100].kind, SH_VEC);
  EXPECT_EQ(sh_shown[40000].kind, SH_3D);
  EXPECT_EQ(cv_layers.shown.l3d[7], 0x1AB);
  viv_flip(100000);
  EXPECT_EQ(sh_shown[40000].kind, SH_VEC);
}

TEST_F(Shadow, FlipInsideADisplayPassSwapsLayers) {
  LayerCell *w3 = cv_layers.work.l3d, *s3 = cv_layers.shown.l3d;
  viv_sbx = true;
  viv_flip(64000);
  viv_sbx = false;
  EXPECT_EQ(cv_layers.work.l3d, s3);
  EXPECT_EQ(cv_layers.shown.l3d, w3);
}

// The flip copies only what was written since the last one; whatever a
// hook wrote, into the work or the shown layers, the shown layers equal the
// work layers after the next flip, on one thread or eight.
TEST_F(Shadow, FlipLeavesTheShownLayersEqualToTheWork) {
  struct Op {
    const char *what;
    void (*run)();
  };
  static const Op ops[] = {
      {"stamp in the first and last pixel",
       [] {
         viv_route = 1;
         viv_rec_fill(CANVAS_TEST_WORK, 0, 0x41);
         viv_rec_fill(CANVAS_TEST_WORK, 63999, 0x42);
         viv_route = 0;
       }},
      {"remap of a stamped pixel", [] { viv_rec_remap(CANVAS_TEST_WORK, 63999, 0x42, 0x9A, ramp_98); }},
      {"line on the screen over a vector block of the shown layer", [] { viv_rec_line(0xA000, 700, 12); }},
      {"line on the work page over a vector block", [] { line_px(CANVAS_TEST_WORK, 40000, 13); }},
      {"pass clear", [] { viv_pass_clear(100, 150, 200, 160); }},
      {"points on the screen and the work page",
       [] {
         int32_t all[4] = {0, 0, 320, 200};
         viv_emit_push(10 * N, 190 * N + 2, 9);
         emit_all(0xA000, all);
         viv_emit_push(300 * N + 1, 20 * N, 8);
         emit_all(CANVAS_TEST_WORK, all);
       }},
      {"a display pass between",
       [] {
         CanvasSnap snap = {};
         ASSERT_TRUE(viv_canvas_snap_take(&snap));
         viv_canvas_snap_swap(&snap);
         viv_sbx = true;
         viv_rec_fill(CANVAS_TEST_WORK, 5, 1);
         viv_flip(64000);
         viv_sbx = false;
         viv_canvas_snap_swap(&snap);
         viv_canvas_snap_free(&snap);
         viv_route = 1;
         viv_rec_fill(CANVAS_TEST_WORK, 321, 0x43);
         viv_route = 0;
       }},
  };
  for (int32_t threads : {1, 8}) {
    viv_par_cap(threads);
    LayerCell *l3 = viv_layer3d(), *lv = viv_layer_vec();
    uint8_t *ln = viv_layer_night();
    for (uint64_t i = 0; i < cv_layers.px; i++) {
      l3[i] = LayerCell(0x100 | (i % 251));
      lv[i] = (i % 3) ? LayerCell(0x100 | (i % 7)) : 0;
      ln[i] = uint8_t(i % 199);
    }
    viv_flip(64000);
    for (const Op &op : ops) {
      op.run();
      viv_flip(64000);
      const Layers &w = cv_layers.work, &sh = cv_layers.shown;
      size_t px = size_t(cv_layers.px);
      EXPECT_EQ(std::memcmp(w.l3d, sh.l3d, px * sizeof(LayerCell)), 0) << op.what << ", threads " << threads;
      EXPECT_EQ(std::memcmp(w.lvec, sh.lvec, px * sizeof(LayerCell)), 0) << op.what << ", threads " << threads;
      EXPECT_EQ(std::memcmp(w.l3n, sh.l3n, px), 0) << op.what << ", threads " << threads;
    }
  }
  viv_par_cap(0);
}

// At a large canvas a flip of a few stamped rows copies on the caller and
// one of the whole page on the pool: both leave the shown layers equal to
// the work.
TEST_F(Shadow, SmallAndLargeFlipsAtALargeCanvas) {
  canvas_at(9);
  ASSERT_GE(cv_layers.px, uint64_t(2880) * 1800);
  viv_par_cap(8);
  viv_flip(64000);
  for (int32_t rows : {40, 200}) {
    viv_route = 1;
    for (int32_t off = 0; off < rows * 320; off++) viv_rec_fill(CANVAS_TEST_WORK, uint16_t(off), uint8_t(off % 250 + rows));
    viv_route = 0;
    viv_flip(64000);
    const Layers &w = cv_layers.work, &sh = cv_layers.shown;
    size_t px = size_t(cv_layers.px);
    EXPECT_EQ(sh.l3d[size_t(viv_cv.frame_y) * size_t(viv_cv.w) + size_t(viv_cv.frame_x)], LayerCell(rows | LC_SET | LC_FLAT));
    EXPECT_EQ(std::memcmp(w.l3d, sh.l3d, px * sizeof(LayerCell)), 0) << rows;
    EXPECT_EQ(std::memcmp(w.lvec, sh.lvec, px * sizeof(LayerCell)), 0) << rows;
    EXPECT_EQ(std::memcmp(w.l3n, sh.l3n, px), 0) << rows;
  }
  viv_par_cap(0);
}

TEST_F(Shadow, PageClearedForgetsOnlyTrackedPages) {
  sh_work[1].kind = SH_VEC;
  sh_shown[1].kind = SH_VEC;
  viv_page_cleared(0xA800);
  EXPECT_EQ(sh_work[1].kind, SH_VEC);
  viv_page_cleared(CANVAS_TEST_WORK);
  EXPECT_EQ(sh_work[1].kind, SH_PLAIN);
  EXPECT_EQ(sh_shown[1].kind, SH_VEC);
  sh_work[1].kind = SH_VEC;
  viv_page_cleared(0xA000);
  EXPECT_EQ(sh_work[1].kind, SH_PLAIN);
  EXPECT_EQ(sh_shown[1].kind, SH_PLAIN);
}

TEST_F(Shadow, PassClearClampsAndIgnoresEmptyRectangles) {
  for (int i = 0; i < 64000; i++) sh_work[i].kind = SH_VEC;
  for (uint64_t i = 0; i < cv_layers.px; i++) cv_layers.work.l3d[i] = 0x1FF;
  viv_pass_clear(319, 5, 400, 2);   // empty after clamping
  EXPECT_EQ(sh_work[5 * 320 + 319].kind, SH_VEC);
  viv_pass_clear(-10, 198, 400, 300);   // x 0..319, y 198..199
  EXPECT_EQ(sh_work[197 * 320 + 5].kind, SH_VEC);
  EXPECT_EQ(sh_work[198 * 320 + 0].kind, SH_PLAIN);
  EXPECT_EQ(sh_work[199 * 320 + 319].kind, SH_PLAIN);
  EXPECT_EQ(cv_layers.work.l3d[blk(197 * 320 + 5, N - 1, 0)], 0x1FF);
  EXPECT_EQ(cv_layers.work.l3d[blk(198 * 320 + 0)], 0);
  EXPECT_EQ(cv_layers.work.l3d[blk(199 * 320 + 319, N - 1, N - 1)], 0);
}

TEST_F(Shadow, WideSlotsTurnOverAtTheFlip) {
  viv_wide_drawn = true;
  cv_layers.shown.l3d[0] = 0x1AA;
  viv_wide_capture_to(0);
  viv_wide_drawn = false;
  ASSERT_TRUE(held[0].valid);
  EXPECT_EQ(held[0].lay.l3d[0], 0x1AA);
  viv_flip(64000);
  EXPECT_FALSE(held[0].valid);
  EXPECT_TRUE(held[1].valid);
  EXPECT_EQ(held[1].lay.l3d[0], 0x1AA);
  viv_flip(64000);
  EXPECT_FALSE(held[1].valid);
  viv_wide_capture_to(2);   // wide view not drawn: nothing captured
  EXPECT_FALSE(held[2].valid);
}

TEST_F(Shadow, EmitMarksTheShadowAndSetsVectorCells) {
  work()[33] = 7;
  int32_t rect[4] = {0, 0, 320, 200};
  viv_emit_push(33 * N + 1, 0, 12);
  viv_emit_push(-1, 0, 12);   // left of the frame: skipped
  emit_all(CANVAS_TEST_WORK, rect);
  EXPECT_EQ(viv_emit_count(), 0);
  EXPECT_EQ(cv_layers.work.lvec[blk(33, 0, 1)], 12 | LC_SET);
  EXPECT_EQ(sh_work[33].kind, SH_VEC_KEPT);
  EXPECT_EQ(sh_work[33].colour, 7);
  EXPECT_EQ(sh_work[33].under, 7);
  int32_t away[4] = {100, 100, 120, 120};
  viv_emit_push(34 * N, 0, 13);
  emit_all(CANVAS_TEST_WORK, away);
  EXPECT_EQ(cv_layers.work.lvec[blk(34)], 0);
}

TEST_F(Shadow, ShadowQueries) {
  sh_work[9] = {SH_VEC_KEPT, 5, 6, 1};
  uint8_t a = 0, b = 0;
  EXPECT_TRUE(viv_shadow_vechr(9, &a));
  EXPECT_EQ(a, 5);
  EXPECT_TRUE(viv_shadow_under(9, &a, &b));
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(viv_shadow_3d(9, &a));
  EXPECT_FALSE(viv_shadow_under(64000, &a, &b));
  sh_work[9] = {SH_VEC_KEPT, 6, 6, 0};
  EXPECT_FALSE(viv_shadow_vechr(9, &a));
}

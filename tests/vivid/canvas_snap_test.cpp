// Canvas snapshots (take, copy, swap, peek) and the mapping between canvas
// and classic frame pixels.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace {
void snap_free(CanvasSnap *s) {
  std::free(s->shadow_work);
  std::free(s->shadow_shown);
  std::free(s->l3d_work);
  std::free(s->l3d_shown);
  std::free(s->lvec_work);
  std::free(s->lvec_shown);
  std::free(s->l3n_work);
  std::free(s->l3n_shown);
  *s = {};
}
}  // namespace

TEST(CanvasSnap, TakeWithoutLayersCopiesTheShadows) {
  canvas_machine();
  canvas_at(1);
  uint64_t px = layer_px, cap = layer_cap;
  CanvasGeometry cv = viv_cv;
  layer_px = 0;
  layer_cap = 0;
  sh_work[3].kind = SH_VEC;
  CanvasSnap s = {};
  EXPECT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.pixels, 0u);
  EXPECT_EQ(s.l3d_work, nullptr);
  EXPECT_EQ(s.shadow_work[3].kind, SH_VEC);
  layer_px = px;
  layer_cap = cap;
  viv_cv = cv;
  snap_free(&s);
}

TEST(CanvasSnap, TakeGrowsAndReusesItsBuffers) {
  canvas_machine();
  canvas_at(2);
  CanvasSnap s = {};
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.capacity, 640u * 400u);
  canvas_at(3);
  l3n_shown[5] = 77;
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.capacity, 960u * 600u);
  EXPECT_EQ(s.l3n_shown[5], 77);
  LayerCell *kept = s.l3d_work;
  canvas_at(2);
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.l3d_work, kept);
  EXPECT_EQ(s.capacity, 960u * 600u);
  EXPECT_EQ(s.pixels, 640u * 400u);
  CanvasSnap c = {};
  ASSERT_TRUE(viv_canvas_snap_copy(&c, &s));
  EXPECT_EQ(c.capacity, 640u * 400u);
  EXPECT_EQ(std::memcmp(&c.geometry, &viv_cv, sizeof viv_cv), 0);
  snap_free(&s);
  snap_free(&c);
}

TEST(CanvasSnap, SwapTwiceRestoresTheLiveState) {
  canvas_machine();
  canvas_at(2);
  lvec_work[9] = 0x155;
  sh_shown[4].colour = 8;
  CanvasSnap s = {};
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  CanvasSnap before = {};
  viv_canvas_snap_peek(&before);
  viv_canvas_snap_swap(&s);
  EXPECT_NE(lvec_work, before.lvec_work);
  EXPECT_EQ(lvec_work[9], 0x155);   // the snapshot's copy is live now
  lvec_work[9] = 0;
  viv_canvas_snap_swap(&s);
  CanvasSnap after = {};
  viv_canvas_snap_peek(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(lvec_work[9], 0x155);
  EXPECT_EQ(s.lvec_work[9], 0);
  snap_free(&s);
}

TEST(CanvasSnap, Bytes) {
  CanvasSnap s = {};
  s.pixels = 1920u * 900u;
  EXPECT_EQ(viv_canvas_snap_bytes(&s), 17792000u);
}

TEST(CanvasMouse, CanvasToFrameAndBack) {
  CanvasGeometry saved = viv_cv;
  viv_cv = {1920, 900, 4, 320, 100, 0, 0, 1920, 900, 0};
  struct {
    int x, y, fx, fy;
  } cases[] = {{319, 99, 0, 0}, {1599, 899, 319, 199}, {1919, 0, 319, 0}, {324, 104, 1, 1}, {-5, -5, 0, 0}};
  for (auto &c : cases) {
    int x = c.x, y = c.y;
    viv_canvas_to_frame(&x, &y);
    EXPECT_EQ(x, c.fx) << c.x;
    EXPECT_EQ(y, c.fy) << c.y;
  }
  viv_cv = {960, 600, 3, 0, 0, 0, 0, 960, 600, 0};
  int x = 10, y = 20;
  viv_frame_to_canvas(&x, &y);
  EXPECT_EQ(x, 31);
  EXPECT_EQ(y, 61);
  viv_cv = saved;
}

// Canvas snapshots (take, copy, swap, peek) and the mapping between canvas
// and classic frame pixels.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include "platform/viv_seam.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

TEST(CanvasSnap, TakeWithoutLayersCopiesTheShadows) {
  canvas_machine();
  canvas_at(1);
  LayerSet live = cv_layers;
  CanvasGeometry cv = viv_cv;
  cv_layers.px = 0;
  cv_layers.cap = 0;
  sh_work[3].kind = SH_VEC;
  CanvasSnap s = {};
  EXPECT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.layers.px, 0u);
  EXPECT_EQ(s.layers.work.l3d, nullptr);
  EXPECT_EQ(s.shadow_work[3].kind, SH_VEC);
  cv_layers = live;
  viv_cv = cv;
  viv_canvas_snap_free(&s);
}

TEST(CanvasSnap, TakeGrowsAndReusesItsBuffers) {
  canvas_machine();
  canvas_at(2);
  CanvasSnap s = {};
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.layers.cap, 640u * 400u);
  canvas_at(3);
  cv_layers.shown.l3n[5] = 77;
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.layers.cap, 960u * 600u);
  EXPECT_EQ(s.layers.shown.l3n[5], 77);
  LayerCell *kept = s.layers.work.l3d;
  canvas_at(2);
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.layers.work.l3d, kept);
  EXPECT_EQ(s.layers.cap, 960u * 600u);
  EXPECT_EQ(s.layers.px, 640u * 400u);
  CanvasSnap c = {};
  ASSERT_TRUE(viv_canvas_snap_copy(&c, &s));
  EXPECT_EQ(c.layers.cap, 640u * 400u);
  EXPECT_EQ(std::memcmp(&c.geometry, &viv_cv, sizeof viv_cv), 0);
  viv_canvas_snap_free(&s);
  viv_canvas_snap_free(&c);
}

TEST(CanvasSnap, SwapTwiceRestoresTheLiveState) {
  canvas_machine();
  canvas_at(2);
  viv_layer_vec()[9] = 0x155;   // drawn through the canvas, which marks it
  sh_shown[4].colour = 8;
  CanvasSnap s = {};
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  CanvasSnap before = {};
  viv_canvas_snap_peek(&before);
  viv_canvas_snap_swap(&s);
  EXPECT_NE(cv_layers.work.lvec, before.layers.work.lvec);
  EXPECT_EQ(cv_layers.work.lvec[9], 0x155);   // the snapshot's copy is live now
  cv_layers.work.lvec[9] = 0;
  viv_canvas_snap_swap(&s);
  CanvasSnap after = {};
  viv_canvas_snap_peek(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(cv_layers.work.lvec[9], 0x155);
  EXPECT_EQ(s.layers.work.lvec[9], 0);
  viv_canvas_snap_free(&s);
}

TEST(CanvasSnap, Bytes) {
  CanvasSnap s = {};
  s.layers.px = 1920u * 900u;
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

// The frame-start snapshot is peeked on some frames and taken on others;
// the take must own fresh buffers, never the live ones it borrowed.
TEST(CanvasSnap, PeekThenTakeOwnsItsOwnBuffers) {
  canvas_machine();
  canvas_at(2);
  CanvasSnap s = {};
  viv_canvas_snap_peek(&s);
  EXPECT_EQ(s.layers.work.lvec, cv_layers.work.lvec);
  canvas_at(3);   // the live layers are replaced
  viv_layer_vec()[5] = 0x1AB;   // drawn through the canvas, which marks it
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_NE(s.layers.work.lvec, cv_layers.work.lvec);
  EXPECT_NE(s.shadow_work, sh_work);
  EXPECT_EQ(s.layers.work.lvec[5], 0x1AB);
  // Taken, peeked, taken again: the second take uses the buffers of the
  // first.
  LayerCell *own = s.layers.work.lvec;
  viv_canvas_snap_peek(&s);
  EXPECT_EQ(s.layers.work.lvec, cv_layers.work.lvec);
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_EQ(s.layers.work.lvec, own);
  // Freeing a peeked snapshot leaves the live canvas alone.
  viv_canvas_snap_peek(&s);
  viv_canvas_snap_free(&s);
  cv_layers.work.lvec[5] = 0x1AC;
  EXPECT_EQ(cv_layers.work.lvec[5], 0x1AC);
  sh_work[0].kind = SH_VEC;   // the live shadow is still there
  EXPECT_EQ(sh_work[0].kind, SH_VEC);
}

// One job for a list of copies: each part lands whole and only where it
// belongs, whatever its size against the 256 KB pieces (empty, less than a
// piece, a piece and a byte), streamed or not; a list too small for the
// pool, or longer than one job holds, is copied all the same.
TEST(CanvasSnap, CopyPartsLandWholeAndOnlyWhereTheyBelong) {
  constexpr size_t KB = 1024;
  const std::vector<std::vector<size_t>> lists = {
      {0, 1, 256 * KB + 1, 3 * 256 * KB, 5},  // pieces cut at the ends of parts
      {100, 200},                             // below the least for the pool
      std::vector<size_t>(17, 80 * KB),       // more parts than a job holds
  };
  for (const std::vector<size_t> &sizes : lists) {
    size_t total = 0;
    for (size_t b : sizes) total += b;
    // Each destination has a guard byte after it, which must stay.
    std::vector<uint8_t> src(total), dst(total + sizes.size(), 0xEE);
    for (size_t i = 0; i < total; i++) src[i] = uint8_t(i * 131 + 7);
    std::vector<ParCopyPart> parts;
    size_t s = 0, d = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
      parts.push_back({dst.data() + d, src.data() + s, sizes[i], i % 2 == 1});
      s += sizes[i];
      d += sizes[i] + 1;
    }
    viv_par_copy_parts(parts.data(), int32_t(parts.size()));
    s = d = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
      ASSERT_EQ(std::memcmp(dst.data() + d, src.data() + s, sizes[i]), 0) << "part " << i << " of " << sizes.size();
      ASSERT_EQ(dst[d + sizes[i]], 0xEE) << "past part " << i;
      s += sizes[i];
      d += sizes[i] + 1;
    }
  }
}

namespace {
struct LayerCopy {
  std::vector<LayerCell> l3d, lvec;
  std::vector<uint8_t> l3n;
  explicit LayerCopy(const Layers &l, uint64_t px)
      : l3d(l.l3d, l.l3d + px), lvec(l.lvec, l.lvec + px), l3n(l.l3n, l.l3n + px) {}
  bool equals(const Layers &l) const {
    const uint64_t px = l3n.size();
    return !std::memcmp(l.l3d, l3d.data(), px * sizeof(LayerCell)) &&
           !std::memcmp(l.lvec, lvec.data(), px * sizeof(LayerCell)) && !std::memcmp(l.l3n, l3n.data(), px);
  }
};

// Whether the snapshot gives the live canvas back: swapped in, its layers
// are the live ones of now (then it is swapped out again).
bool gives_back_live(CanvasSnap &s) {
  const uint64_t px = cv_layers.px;
  const LayerCopy work(cv_layers.work, px), shown(cv_layers.shown, px);
  if (s.layers.px != px) return false;
  viv_canvas_snap_swap(&s);
  const bool same = work.equals(cv_layers.work) && shown.equals(cv_layers.shown);
  viv_canvas_snap_swap(&s);
  return same;
}

void scribble(const Layers &l, uint64_t at, uint64_t n, uint32_t seed) {
  for (uint64_t i = at; i < at + n; i++) {
    l.l3d[i] = LayerCell(i * 7 + seed);
    l.lvec[i] = LayerCell(i * 13 + seed * 3);
    l.l3n[i] = uint8_t(i + seed);
  }
}

// A drawing into live layers, marked as every writer of them marks.
void draw(const Layers &l, uint64_t at, uint64_t n, uint32_t seed) {
  scribble(l, at, n, seed);
  layers_touch(&cv_layers, at, n);
}
}  // namespace

// Whatever the snapshot held before (nothing, the take before with one
// band drawn since, its own buffers written by someone else, a larger
// canvas, a smaller one), a take gives the live canvas back: swapped in,
// copied on, or copied for a display pass.
TEST(CanvasSnap, TakeEqualsTheLiveCanvasWhateverTheSnapshotHeld) {
  canvas_machine();
  canvas_at(3);
  draw(cv_layers.work, 0, cv_layers.px, 5);
  draw(cv_layers.shown, 0, cv_layers.px, 9);
  CanvasSnap s = {};
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_TRUE(gives_back_live(s));
  // Shown made equal to work by a flip, then one band of the work layers
  // and a few shown cells drawn since; someone else wrote into the
  // snapshot's work layers, in a band not drawn since.
  layers_show_work(&cv_layers);
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_TRUE(gives_back_live(s));
  draw(cv_layers.work, 2 * LAYER_BAND + 40, 3000, 21);
  draw(cv_layers.shown, cv_layers.px - 5, 5, 33);
  scribble(s.layers.work, 100, 7000, 44);
  scribble(s.layers.shown, 0, 1, 45);
  const LayerCell foreign = s.layers.work.l3d[100];
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  // The take copied the work layers only where they were drawn since the
  // flip, and the snapshot still gives them back whole: copied for a
  // display pass, copied on and swapped in.
  EXPECT_EQ(s.layers.work.l3d[100], foreign);
  CanvasSnap c = {};
  const LayerCopy live_work(cv_layers.work, cv_layers.px);
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&c, &s));
    viv_canvas_snap_swap(&c);
    viv_work_later(&s);
    viv_layer_vec();   // the first thing to reach the work layers
    EXPECT_TRUE(live_work.equals(cv_layers.work)) << "round " << round;
    scribble(cv_layers.work, 0, cv_layers.px, 46);   // the pass drew over all of it
    viv_canvas_snap_swap(&c);
  }
  viv_canvas_snap_free(&c);
  ASSERT_TRUE(viv_canvas_snap_copy(&c, &s));
  EXPECT_TRUE(gives_back_live(c));
  viv_canvas_snap_free(&c);
  EXPECT_TRUE(gives_back_live(s));
  // A pointer handed out counts every band as drawn.
  viv_layer_vec()[7] = 0x1FF;
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_TRUE(gives_back_live(s));
  // A smaller canvas into the same buffers, then a larger one into new ones.
  canvas_at(2);
  draw(cv_layers.work, 0, cv_layers.px, 6);
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_TRUE(gives_back_live(s));
  canvas_at(4);
  draw(cv_layers.shown, 0, cv_layers.px, 7);
  ASSERT_TRUE(viv_canvas_snap_take(&s));
  EXPECT_TRUE(gives_back_live(s));
  viv_canvas_snap_free(&s);
}

// A flip with every band counted as written makes the shown layers equal
// to the work layers, whatever the shown ones held.
TEST(CanvasSnap, FlipOfAllBandsMakesTheShownLayersTheWorkLayers) {
  canvas_machine();
  canvas_at(2);
  const uint64_t px = cv_layers.px;
  scribble(cv_layers.work, 0, px, 3);
  scribble(cv_layers.shown, 0, px, 3);
  scribble(cv_layers.shown, 0, 1, 8);
  scribble(cv_layers.shown, LAYER_BAND + 17, 600, 8);
  scribble(cv_layers.shown, px - 1, 1, 8);
  layers_touch_all(&cv_layers);
  layers_show_work(&cv_layers);
  EXPECT_EQ(std::memcmp(cv_layers.shown.l3d, cv_layers.work.l3d, px * sizeof(LayerCell)), 0);
  EXPECT_EQ(std::memcmp(cv_layers.shown.lvec, cv_layers.work.lvec, px * sizeof(LayerCell)), 0);
  EXPECT_EQ(std::memcmp(cv_layers.shown.l3n, cv_layers.work.l3n, px), 0);
  EXPECT_FALSE(cv_layers.all_dirty);
}

namespace {
// A pass's classic viewport, and whether its clears zero the cells outside
// the classic frame too (the wide view).
struct View {
  int32_t x0, y0, x1, y1;
  bool outside;
};

// The canvas cells of the viewport's blocks as its clears cut it to the
// page: rows [r0, r1) and columns [c0, c1), none when nothing is left.
struct Clip {
  bool empty;
  int64_t r0, r1, c0, c1;
};
Clip view_cells(const View &v, const CanvasGeometry &g) {
  const int64_t n = g.n, x0 = std::max(v.x0, 0), y0 = std::max(v.y0, 0);
  const int64_t x1 = std::min(v.x1, VIV_PAGE_W - 1), y1 = std::min(v.y1, VIV_PAGE_H - 1);
  if (x0 > x1 || y0 > y1) return {true, 0, 0, 0, 0};
  return {false, g.frame_y + n * y0, g.frame_y + n * (y1 + 1), g.frame_x + n * x0, g.frame_x + n * (x1 + 1)};
}

// Whether canvas cell (x, y) is one of those the viewport's clears zero:
// its blocks, and with outside those outside the frame.
bool cleared(const View &v, const CanvasGeometry &g, int64_t x, int64_t y) {
  const int64_t n = g.n;
  const bool in_frame =
      x >= g.frame_x && x < g.frame_x + n * VIV_PAGE_W && y >= g.frame_y && y < g.frame_y + n * VIV_PAGE_H;
  const Clip c = view_cells(v, g);
  const bool in_view = !c.empty && x >= c.c0 && x < c.c1 && y >= c.r0 && y < c.r1;
  return in_view || (v.outside && !in_frame);
}
}  // namespace

// A display pass's work layers are copied from the frame start as the pass
// begins, but for the cells the last pass's viewport cleared, which wait:
// a rectangle asked for before this pass's viewport takes its row pieces
// of them, and the viewport the rest without the cells its own clears are
// about to zero. A canvas other than the last pass's waits for nothing, and
// a canvas swapped out drops what still waits.
TEST(CanvasSnap, PassWorkLayersWaitForTheirFirstUse) {
  canvas_machine();
  canvas_wide_at(2);
  const CanvasGeometry g = viv_cv;
  ASSERT_GT(g.frame_x, 0);
  ASSERT_GT(g.frame_y, 0);
  const uint64_t px = cv_layers.px;
  draw(cv_layers.work, 0, px, 5);
  draw(cv_layers.shown, 0, px, 9);
  CanvasSnap start = {}, pass = {};
  ASSERT_TRUE(viv_canvas_snap_take(&start));
  const LayerCopy frame_start(cv_layers.work, px);
  const View wide = {0, 0, 319, 139, true};
  struct Case {
    const char *what;
    View last, now;
    int32_t rect[4];   // classic x, y, w, h asked for before the viewport (w 0: none)
  } cases[] = {{"the last pass's viewport", {10, 20, 100, 150, false}, {10, 20, 100, 150, false}, {}},
               {"the wide view's, as in the last pass", wide, wide, {}},
               {"a viewport past the page", {-5, -5, 400, 250, false}, {-5, -5, 400, 250, false}, {}},
               {"a smaller viewport than the last", wide, {0, 0, 319, 100, true}, {}},
               {"a larger one, no longer wide", {0, 0, 319, 100, true}, {0, 0, 319, 160, false}, {}},
               {"an empty viewport in the wide view", wide, {50, 50, 40, 60, true}, {}},
               {"a rectangle drawn before the viewport", wide, wide, {60, 30, 40, 20}}};
  viv_sbx = true;
  for (const Case &c : cases) {
    // The clears and the readiness take the viewport's cells from one clip.
    for (const View &v : {c.last, c.now}) {
      const Clip want = view_cells(v, g);
      const ViewClip got = viv_view_clip(v.x0, v.y0, v.x1, v.y1);
      EXPECT_EQ(got.empty, want.empty) << c.what;
      EXPECT_TRUE(got.r0 == want.r0 && got.r1 == want.r1 && got.c0 == want.c0 && got.c1 == want.c1) << c.what;
    }
    // The last pass: its viewport is what this one's copy leaves waiting.
    ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
    viv_canvas_snap_swap(&pass);
    viv_work_later(&start);
    viv_work_ready_pass(c.last.x0, c.last.y0, c.last.x1, c.last.y1, c.last.outside);
    viv_canvas_snap_swap(&pass);
    // This pass, on buffers that held something else.
    ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
    viv_canvas_snap_swap(&pass);
    scribble(cv_layers.work, 0, px, 77);
    const LayerCopy before(cv_layers.work, px);
    viv_work_later(&start);
    EXPECT_TRUE(viv_work_waiting) << c.what;
    const int32_t *r = c.rect;
    if (r[2] > 0) viv_work_ready_classic(r[0], r[1], r[2], r[3]);
    viv_work_ready_pass(c.now.x0, c.now.y0, c.now.x1, c.now.y1, c.now.outside);
    EXPECT_FALSE(viv_work_waiting) << c.what;
    // Never copied: what waited and is zeroed now, but for the row pieces
    // (256 cells) the rectangle asked for.
    const int64_t n = g.n, rr0 = g.frame_y + n * r[1], rr1 = rr0 + n * r[3];
    const int64_t q0 = (g.frame_x + n * r[0]) / 256, q1 = (g.frame_x + n * (r[0] + r[2]) - 1) / 256;
    int64_t wrong = 0, left = 0;
    for (uint64_t i = 0; i < px; i++) {
      const int64_t x = int64_t(i % uint64_t(g.w)), y = int64_t(i / uint64_t(g.w));
      const bool asked = r[2] > 0 && y >= rr0 && y < rr1 && x / 256 >= q0 && x / 256 <= q1;
      const bool out = cleared(c.last, g, x, y) && cleared(c.now, g, x, y) && !asked;
      const LayerCopy &want = out ? before : frame_start;
      left += out;
      wrong += cv_layers.work.l3d[i] != want.l3d[i] || cv_layers.work.lvec[i] != want.lvec[i] ||
               cv_layers.work.l3n[i] != want.l3n[i];
    }
    EXPECT_EQ(wrong, 0) << c.what << ": " << left << " cells never copied";
    viv_canvas_snap_swap(&pass);
  }
  // A copy still waiting goes with the canvas swapped out.
  const LayerCopy live(cv_layers.work, px);
  ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
  viv_canvas_snap_swap(&pass);
  viv_work_later(&start);
  EXPECT_TRUE(viv_work_waiting);
  viv_canvas_snap_swap(&pass);
  EXPECT_FALSE(viv_work_waiting);
  EXPECT_TRUE(live.equals(cv_layers.work));
  // On another canvas nothing waits: the pass has the whole frame start.
  viv_sbx = false;
  viv_canvas_update(1000, 600, false);
  draw(cv_layers.work, 0, cv_layers.px, 6);
  ASSERT_TRUE(viv_canvas_snap_take(&start));
  const LayerCopy other(cv_layers.work, cv_layers.px);
  ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
  viv_canvas_snap_swap(&pass);
  scribble(cv_layers.work, 0, cv_layers.px, 78);
  viv_work_later(&start);
  EXPECT_FALSE(viv_work_waiting);
  EXPECT_TRUE(other.equals(cv_layers.work));
  viv_canvas_snap_swap(&pass);
  viv_canvas_snap_free(&start);
  viv_canvas_snap_free(&pass);
}

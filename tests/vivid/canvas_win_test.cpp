// Rectangle, window and map-cache helpers: icon and window shifts onto the
// vector layer, fractional vector lines, the map cache, the driver's
// rectangle copy and the moving map's window save and restore.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_rec_hooks.h"
#include "vivid/hr_pass.h"
#include "platform/viv_seam.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int32_t kWhole[4] = {0, 0, 320, 200};

uint64_t cell(int32_t cx, int32_t cy) { return uint64_t(cy) * uint64_t(viv_cv.w) + uint64_t(cx); }

void clear_all() {
  std::memset(seg_ptr(VIV_SHOWN_SEG), 0, 64000);
  std::memset(seg_ptr(CANVAS_TEST_WORK), 0, 64000);
  for (int32_t i = 0; i < VIV_PAGE_PX; i++) sh_work[i] = sh_shown[i] = {};
  layers_zero(&cv_layers.work, cv_layers.px);
  layers_zero(&cv_layers.shown, cv_layers.px);
}

// Draws an icon on the work page as the classic code would: pixels written
// and recorded as line pixels.
struct Icon {
  struct Px {
    int32_t x, y;
    uint8_t colour;
  };
  std::vector<Px> px;
  int calls = 0;
};
void draw_icon(void *user) {
  Icon *icon = static_cast<Icon *>(user);
  icon->calls++;
  for (const Icon::Px &p : icon->px) {
    uint16_t off = uint16_t(p.y * 320 + p.x);
    seg_ptr(CANVAS_TEST_WORK)[off] = p.colour;
    viv_rec_line(CANVAS_TEST_WORK, off, p.colour);
  }
}

struct Layout {
  std::vector<uint8_t> work, shown;
  std::vector<ShadowCell> shw, shs;
};
Layout layout() {
  Layout l;
  l.work.assign(seg_ptr(CANVAS_TEST_WORK), seg_ptr(CANVAS_TEST_WORK) + 64000);
  l.shown.assign(seg_ptr(VIV_SHOWN_SEG), seg_ptr(VIV_SHOWN_SEG) + 64000);
  l.shw.assign(sh_work, sh_work + VIV_PAGE_PX);
  l.shs.assign(sh_shown, sh_shown + VIV_PAGE_PX);
  return l;
}

bool same_cell_test(const ShadowCell &a, const ShadowCell &b) {
  return a.kind == b.kind && a.colour == b.colour && a.under == b.under && a.under3d == b.under3d;
}

}  // namespace

TEST(CanvasWin, IconShiftLeavesThePagesAndPutsTheIconOnTheVectorLayer) {
  canvas_machine();
  canvas_at(2);
  clear_all();
  const int32_t n = 2;
  // Background under the icon, with a 3D cell of it.
  for (int32_t j = 0; j < 4; j++)
    for (int32_t i = 0; i < 4; i++) seg_ptr(CANVAS_TEST_WORK)[(20 + j) * 320 + 10 + i] = 9;
  sh_work[21 * 320 + 11] = {SH_3D, 9, 0, 0};
  Layout before = layout();
  // Colours 0 and 255 read the same after both fills and stay icon pixels;
  // (13, 23) is not drawn.
  Icon icon{{{10, 20, 0}, {11, 21, 255}, {12, 22, 7}}};
  viv_cap_shift(10, 20, 4, 4, 1, 1, kWhole, draw_icon, &icon);
  EXPECT_EQ(icon.calls, 2);
  // The pages keep their bytes; the shadow marks the pixels the shifted
  // points landed on as vector pixels over what the page holds.
  Layout after = layout();
  EXPECT_TRUE(after.work == before.work && after.shown == before.shown);
  EXPECT_EQ(sh_work[20 * 320 + 10].kind, SH_VEC_KEPT);
  EXPECT_EQ(sh_work[20 * 320 + 10].under, 9);
  EXPECT_EQ(sh_work[21 * 320 + 11].under3d, 1);
  EXPECT_EQ(sh_work[23 * 320 + 10].kind, SH_PLAIN);   // no shifted point lands there
  for (const Icon::Px &p : icon.px)
    for (int32_t ky = 0; ky < n; ky++)
      for (int32_t kx = 0; kx < n; kx++) {
        LayerCell c = cv_layers.work.lvec[cell(n * p.x + 1 + kx, n * p.y + 1 + ky)];
        EXPECT_EQ(c, LayerCell(p.colour | LC_SET)) << p.x << "," << p.y;
      }
  // The untouched pixel (13, 23) has no shifted block at (27, 47).
  EXPECT_EQ(cv_layers.work.lvec[cell(n * 13 + 1, n * 23 + 1)], 0);
  EXPECT_EQ(cv_layers.work.lvec[cell(n * 10, n * 20)], 0);   // the shift left the unshifted corner empty
  EXPECT_EQ(viv_emit_count(), 0);
}

TEST(CanvasWin, IconShiftOfALargerRectangleDrawsClassically) {
  canvas_machine();
  canvas_at(2);
  clear_all();
  Icon icon{{{40, 40, 5}}};
  viv_cap_shift(40, 40, 9, 2, 1, 0, kWhole, draw_icon, &icon);
  EXPECT_EQ(icon.calls, 1);
  EXPECT_EQ(seg_ptr(CANVAS_TEST_WORK)[40 * 320 + 40], 5);
  for (int64_t i = 0; i < int64_t(cv_layers.px); i++) ASSERT_EQ(cv_layers.work.lvec[i], 0);
}

TEST(CanvasWin, WindowShiftByNothingAtScaleOneMovesTheDrawingToTheVectorLayer) {
  canvas_machine();
  canvas_at(1);
  clear_all();
  Layout before = layout();
  Icon icon{{{100, 60, 14}, {101, 60, 14}}};
  viv_win_shift(CANVAS_TEST_WORK, 96, 56, 12, 8, 0, 0, kWhole, draw_icon, &icon);
  EXPECT_EQ(icon.calls, 1);
  Layout after = layout();
  EXPECT_TRUE(after.work == before.work && after.shown == before.shown) << "the classic drawing is undone";
  EXPECT_EQ(sh_work[60 * 320 + 100].kind, SH_VEC_KEPT);
  EXPECT_EQ(sh_work[60 * 320 + 102].kind, SH_PLAIN);
  EXPECT_EQ(cv_layers.work.lvec[cell(100, 60)], LayerCell(14 | LC_SET));
  EXPECT_EQ(cv_layers.work.lvec[cell(101, 60)], LayerCell(14 | LC_SET));
  EXPECT_EQ(cv_layers.work.lvec[cell(102, 60)], 0);
}

TEST(CanvasWin, WindowShiftMovesByCanvasPixelsAndClips) {
  canvas_machine();
  canvas_at(3);
  clear_all();
  const int32_t n = 3;
  Icon icon{{{50, 50, 6}, {57, 50, 8}}};
  // The clip ends at x 56: the second pixel's shifted block lies past it.
  const int32_t clip[4] = {40, 40, 56, 60};
  viv_win_shift(CANVAS_TEST_WORK, 48, 48, 10, 4, 2, -1, clip, draw_icon, &icon);
  for (int32_t ky = 0; ky < n; ky++)
    for (int32_t kx = 0; kx < n; kx++)
      EXPECT_EQ(cv_layers.work.lvec[cell(n * 50 + 2 + kx, n * 50 - 1 + ky)], LayerCell(6 | LC_SET));
  EXPECT_EQ(cv_layers.work.lvec[cell(n * 57 + 2, n * 50)], 0);
}

// The screen's layers waiting for the frame start's copy: a window shifted
// on the work page leaves them waiting when its drawing stays off them, and
// puts back the cells its drawing wrote there when it does not.
void draw_on_screen(void *user) {
  draw_icon(user);
  viv_vec_line_f(VIV_SHOWN_SEG, 100.0, 57.5, 100.0, 57.5, 9, kWhole);
}

TEST(CanvasWin, WindowShiftOnTheWorkPageKeepsTheScreensWaitingLayers) {
  for (bool on_screen : {false, true}) {
    canvas_machine();
    canvas_at(2);
    clear_all();
    // Frame start: (201, 116) lies in the window (96, 56, 12, 8), where the
    // line of draw_on_screen falls; (10, 116) left of it in the same piece.
    const uint64_t in = cell(201, 116), beside = cell(10, 116);
    cv_layers.shown.lvec[in] = 0x150;
    cv_layers.shown.lvec[beside] = 0x160;
    CanvasSnap start{};
    ASSERT_TRUE(viv_canvas_snap_take(&start));
    viv_shown_later(&start);
    // Until copied, the live cells count for nothing.
    cv_layers.shown.lvec[in] = cv_layers.shown.lvec[beside] = 0x1AA;
    Icon icon{{{100, 60, 14}}};
    viv_win_shift(CANVAS_TEST_WORK, 96, 56, 12, 8, 0, 0, kWhole, on_screen ? draw_on_screen : draw_icon, &icon);
    EXPECT_EQ(viv_shown_waiting_classic(96, 56, 12, 8) != nullptr, !on_screen) << on_screen;
    viv_shown_ready();
    EXPECT_EQ(cv_layers.shown.lvec[in], 0x150) << on_screen;
    EXPECT_EQ(cv_layers.shown.lvec[beside], 0x160) << on_screen;
    EXPECT_EQ(cv_layers.work.lvec[cell(2 * 100, 2 * 60)], LayerCell(14 | LC_SET)) << on_screen;
    viv_canvas_snap_free(&start);
  }
}

TEST(CanvasWin, FractionalLinePenAndSteps) {
  canvas_machine();
  // N = 6: pen 3, half-pen 1; the point (10, 10) sits at canvas
  // (10.5 * 6 - 1) = 62 and the pen covers 62..64.
  canvas_at(6);
  clear_all();
  viv_vec_line_f(CANVAS_TEST_WORK, 10.0, 10.0, 10.0, 10.0, 12, kWhole);
  int32_t set = 0;
  for (int32_t y = 55; y < 75; y++)
    for (int32_t x = 55; x < 75; x++) {
      bool on = cv_layers.work.lvec[cell(x, y)] == LayerCell(12 | LC_SET);
      bool want = x >= 62 && x <= 64 && y >= 62 && y <= 64;
      EXPECT_EQ(on, want) << x << "," << y;
      set += on;
    }
  EXPECT_EQ(set, 9);
  // The pixel's shadow took the vector mark over the work page's byte 0.
  EXPECT_EQ(sh_work[10 * 320 + 10].kind, SH_VEC_KEPT);

  // N = 2: pen 1, no half-pen; (0, 0) to (3, 0) walks canvas x 1..7 on row 1.
  canvas_at(2);
  clear_all();
  viv_vec_line_f(CANVAS_TEST_WORK, 0.0, 0.0, 3.0, 0.0, 4, kWhole);
  for (int32_t x = 0; x < 10; x++)
    EXPECT_EQ(cv_layers.work.lvec[cell(x, 1)] != 0, x >= 1 && x <= 7) << x;
  // A clip ending at classic x 2 stops at canvas x 3.
  clear_all();
  const int32_t clip[4] = {0, 0, 2, 200};
  viv_vec_line_f(CANVAS_TEST_WORK, 0.0, 0.0, 3.0, 0.0, 4, clip);
  for (int32_t x = 0; x < 10; x++) EXPECT_EQ(cv_layers.work.lvec[cell(x, 1)] != 0, x >= 1 && x <= 3) << x;
}

TEST(CanvasWin, VectorMarkRule) {
  canvas_machine();
  canvas_at(2);
  struct Case {
    ShadowCell before;
    bool block_cleared;
    ShadowCell after;
  } cases[] = {
      {{SH_PLAIN, 0, 0, 0}, true, {SH_VEC_KEPT, 30, 30, 0}},
      {{SH_3D, 31, 0, 0}, true, {SH_VEC_KEPT, 30, 30, 0}},    // 3D of another colour
      {{SH_3D, 30, 0, 0}, false, {SH_VEC_KEPT, 30, 30, 1}},
      {{SH_VEC, 30, 5, 1}, false, {SH_VEC, 30, 5, 1}},
      {{SH_VEC_KEPT, 30, 6, 0}, false, {SH_VEC_KEPT, 30, 6, 0}},
  };
  page_select(1);
  for (const Case &c : cases) {
    clear_all();
    uint32_t off = 7 * 320 + 9;
    seg_ptr(CANVAS_TEST_WORK)[off] = 30;
    sh_work[off] = c.before;
    uint64_t other = cell(2 * 9 + 1, 2 * 7 + 1);   // another cell of the pixel's block
    cv_layers.work.lvec[other] = 0x155;
    viv_vec_put(2 * 9, 2 * 7, 3);
    EXPECT_EQ(cv_layers.work.lvec[cell(2 * 9, 2 * 7)], LayerCell(3 | LC_SET));
    EXPECT_EQ(cv_layers.work.lvec[other], c.block_cleared ? 0 : 0x155) << int(c.before.kind);
    const ShadowCell &a = sh_work[off];
    EXPECT_EQ(a.kind, c.after.kind);
    EXPECT_EQ(a.colour, c.after.colour);
    EXPECT_EQ(a.under, c.after.under);
    EXPECT_EQ(a.under3d, c.after.under3d);
  }
  // Off the canvas nothing is written.
  viv_vec_put(-1, 0, 3);
  viv_vec_put(viv_cv.w, 0, 3);
}

TEST(CanvasWin, MapCacheGrabAndPutAtAnOffset) {
  canvas_machine();
  canvas_at(2);
  clear_all();
  const int32_t n = 2;
  uint8_t *work = seg_ptr(CANVAS_TEST_WORK);
  // A 50 x 50 map window at (74, 100): pixel (24 + i, 24 + j) of it has
  // colour 100 + i + 10 j; pixel (25, 24) is a rendered 3D pixel with its
  // own cells.
  for (int32_t j = 0; j < 50; j++)
    for (int32_t i = 0; i < 50; i++) work[(100 + j) * 320 + 74 + i] = uint8_t(100 + (i % 10) + 10 * (j % 10));
  uint32_t rendered = (100 + 24) * 320 + 74 + 25;
  sh_work[rendered] = {SH_3D, work[rendered], 0, 0};
  uint64_t rc = cell(n * (74 + 25), n * (100 + 24));
  cv_layers.work.l3d[rc] = 0x1A1;
  cv_layers.work.l3n[rc] = 77;
  MapCache cache{};
  ASSERT_TRUE(viv_map_cache_grab(&cache, CANVAS_TEST_WORK, 74, 100, 50, 50));
  EXPECT_EQ(cache.w, 50);
  EXPECT_EQ(cache.n, n);
  // Offset (24N, 24N) puts cache pixel (24 + i, 24 + j) at (x + i, y + j).
  clear_all();
  viv_map_cache_put(&cache, CANVAS_TEST_WORK, 10, 10, 3, 2, 24 * n, 24 * n);
  for (int32_t j = 0; j < 2; j++)
    for (int32_t i = 0; i < 3; i++) {
      uint8_t want = uint8_t(100 + ((24 + i) % 10) + 10 * ((24 + j) % 10));
      EXPECT_EQ(work[(10 + j) * 320 + 10 + i], want);
      EXPECT_EQ(sh_work[(10 + j) * 320 + 10 + i].kind, SH_3D);
      EXPECT_EQ(sh_work[(10 + j) * 320 + 10 + i].colour, want);
    }
  // The rendered pixel's first cell kept its own colour and night; the
  // others of its block are the page byte stamped flat.
  EXPECT_EQ(cv_layers.work.l3d[cell(n * 11, n * 10)], 0x1A1);
  EXPECT_EQ(cv_layers.work.l3n[cell(n * 11, n * 10)], 77);
  uint8_t b = uint8_t(100 + 5 + 40);
  EXPECT_EQ(cv_layers.work.l3d[cell(n * 11 + 1, n * 10)], LayerCell(b | 0x300));
  EXPECT_EQ(cv_layers.work.l3n[cell(n * 11 + 1, n * 10)], 0);
  // Another N: nothing is put.
  canvas_at(3);
  clear_all();
  viv_map_cache_put(&cache, CANVAS_TEST_WORK, 10, 10, 3, 2, 24 * n, 24 * n);
  EXPECT_EQ(work[10 * 320 + 10], 0);
  EXPECT_EQ(sh_work[10 * 320 + 10].kind, SH_PLAIN);
  // A rectangle leaving the screen is not grabbed.
  EXPECT_FALSE(viv_map_cache_grab(&cache, CANVAS_TEST_WORK, 300, 190, 30, 20));
  viv_map_cache_free(&cache);
}

TEST(CanvasWin, BlitCopiesOrClearsTheShadow) {
  canvas_machine();
  canvas_at(2);
  clear_all();
  const int32_t n = 2;
  // Plain art from an untracked page clears the shown shadow.
  sh_shown[5 * 320 + 5] = {SH_VEC, 3, 1, 0};
  viv_blit(0, 0, 0, VIV_SHOWN_SEG, 5, 5, 2, 2);
  EXPECT_EQ(sh_shown[5 * 320 + 5].kind, SH_PLAIN);
  // Work page to the screen: shadow cells and blocks go with the pixels.
  sh_work[30 * 320 + 40] = {SH_3D, 8, 0, 0};
  cv_layers.work.l3d[cell(n * 40 + 1, n * 30 + 1)] = 0x108;
  cv_layers.work.lvec[cell(n * 40, n * 30)] = 0x109;
  viv_blit(CANVAS_TEST_WORK, 40, 30, VIV_SHOWN_SEG, 60, 70, 4, 4);
  EXPECT_EQ(sh_shown[70 * 320 + 60].kind, SH_3D);
  EXPECT_EQ(sh_shown[70 * 320 + 60].colour, 8);
  EXPECT_EQ(cv_layers.shown.l3d[cell(n * 60 + 1, n * 70 + 1)], 0x108);
  EXPECT_EQ(cv_layers.shown.lvec[cell(n * 60, n * 70)], 0x109);
  // A rectangle leaving the screen or a page not tracked: nothing.
  sh_shown[0] = {SH_VEC, 1, 1, 1};
  viv_blit(0, 0, 0, VIV_SHOWN_SEG, 318, 0, 4, 4);
  viv_blit(0, 0, 0, 0xB000, 0, 0, 4, 4);
  EXPECT_EQ(sh_shown[0].kind, SH_VEC);
}

// A blit onto the screen while its layers wait for the frame start's copy:
// the rectangle comes from the work layers, everything else from the frame
// start, including the cells beside the rectangle in the pieces its edges
// cut and those its many rows hand to the pool. Rectangles: cutting pieces
// at both ends (the left display), on piece edges, inside one piece.
TEST(CanvasWin, BlitOverTheWaitingScreenLayersTakesTheRestFromTheFrameStart) {
  const struct {
    int32_t x, y, w, h;
  } rects[] = {{74, 110, 77, 60}, {32, 20, 64, 30}, {40, 150, 8, 40}};
  for (const auto &rc : rects) {
    SCOPED_TRACE(rc.x);
    canvas_machine();
    canvas_at(8);
    clear_all();
    const uint64_t px = cv_layers.px;
    auto start_cell = [](uint64_t i) { return LayerCell(0x100 | (i * 7 & 0xFF)); };
    auto work_cell = [](uint64_t i) { return LayerCell(0x200 | (i * 13 & 0xFF)); };
    for (uint64_t i = 0; i < px; i++) {
      cv_layers.shown.l3d[i] = cv_layers.shown.lvec[i] = start_cell(i);
      cv_layers.shown.l3n[i] = uint8_t(i * 7);
      cv_layers.work.l3d[i] = cv_layers.work.lvec[i] = work_cell(i);
      cv_layers.work.l3n[i] = uint8_t(i * 13);
    }
    CanvasSnap start{};
    ASSERT_TRUE(viv_canvas_snap_take(&start));
    viv_shown_later(&start);
    // Until copied, the live cells count for nothing.
    for (uint64_t i = 0; i < px; i++) cv_layers.shown.l3d[i] = cv_layers.shown.lvec[i] = 0x3AA;
    std::memset(cv_layers.shown.l3n, 0xAA, size_t(px));
    viv_blit(CANVAS_TEST_WORK, rc.x, rc.y, VIV_SHOWN_SEG, rc.x, rc.y, rc.w, rc.h);
    viv_shown_ready();
    int64_t wrong = 0;
    std::string first;
    for (int32_t cy = 0; cy < viv_cv.h; cy++)
      for (int32_t cx = 0; cx < viv_cv.w; cx++) {
        const uint64_t i = cell(cx, cy);
        const bool in = cx >= 8 * rc.x && cx < 8 * (rc.x + rc.w) && cy >= 8 * rc.y && cy < 8 * (rc.y + rc.h);
        const LayerCell want = in ? work_cell(i) : start_cell(i);
        const uint8_t want_n = uint8_t(in ? i * 13 : i * 7);
        if (cv_layers.shown.l3d[i] == want && cv_layers.shown.lvec[i] == want && cv_layers.shown.l3n[i] == want_n)
          continue;
        if (wrong++ == 0) first = std::to_string(cx) + "," + std::to_string(cy);
      }
    EXPECT_EQ(wrong, 0) << "first at " << first;
    viv_canvas_snap_free(&start);
  }
}

TEST(CanvasWin, WindowSaveAndRestore) {
  canvas_machine();
  canvas_at(2);
  clear_all();
  const int32_t n = 2;
  uint32_t off = 120 * 320 + 80;
  uint64_t c = cell(n * 80, n * 120);
  sh_work[off] = {SH_3D, 44, 0, 0};
  cv_layers.work.l3d[c] = 0x12C;
  hr_trace_clear();
  hr_tracing = true;
  viv_window_save(74, 110, 77, 60);
  hr_tracing = false;
  int32_t count = 0;
  const int32_t *words = hr_trace_words(&count);
  ASSERT_GE(count, 5);
  EXPECT_EQ(words[0], 13);
  EXPECT_EQ(words[1], viv_cv.frame_x + n * 74);
  EXPECT_EQ(words[2], viv_cv.frame_y + n * 110);
  EXPECT_EQ(words[3], viv_cv.frame_x + n * (74 + 77) - 1);
  EXPECT_EQ(words[4], viv_cv.frame_y + n * (110 + 60) - 1);
  sh_work[off] = {};
  cv_layers.work.l3d[c] = 0;
  // Another rectangle: nothing restored.
  viv_window_restore(74, 110, 77, 59);
  EXPECT_EQ(cv_layers.work.l3d[c], 0);
  viv_window_restore(74, 110, 77, 60);
  EXPECT_EQ(sh_work[off].kind, SH_3D);
  EXPECT_EQ(cv_layers.work.l3d[c], 0x12C);
  // The store stays: the same content can be restored again.
  cv_layers.work.l3d[c] = 0;
  viv_window_restore(74, 110, 77, 60);
  EXPECT_EQ(cv_layers.work.l3d[c], 0x12C);
  // Inside a display pass the save does nothing: the old store remains.
  cv_layers.work.l3d[c] = 0x1FF;
  viv_sbx = true;
  viv_window_save(74, 110, 77, 60);
  viv_sbx = false;
  viv_window_restore(74, 110, 77, 60);
  EXPECT_EQ(cv_layers.work.l3d[c], 0x12C);
  viv_window_forget();
}

TEST(CanvasWin, ChangedOutsideCountsPixelsOutsideTheInnerRectangle) {
  canvas_machine();
  canvas_at(2);
  clear_all();
  RectSnap *s = viv_rect_snap(10, 10, 10, 10);
  ASSERT_NE(s, nullptr);
  const int32_t inner[4] = {12, 12, 18, 18};
  seg_ptr(CANVAS_TEST_WORK)[15 * 320 + 15] = 1;   // inside: not counted
  seg_ptr(CANVAS_TEST_WORK)[10 * 320 + 10] = 1;   // outside, byte
  sh_shown[19 * 320 + 19].kind = SH_VEC;          // outside, shown shadow
  cv_layers.work.l3n[cell(2 * 11 + 1, 2 * 19)] = 3;   // outside, a night cell
  EXPECT_EQ(viv_rect_changed_outside(s, inner), 3);
  s->vector_only = true;   // the night cell no longer counts
  EXPECT_EQ(viv_rect_changed_outside(s, inner), 2);
  s->vector_only = false;
  viv_rect_unsnap(s);
  EXPECT_EQ(seg_ptr(CANVAS_TEST_WORK)[10 * 320 + 10], 0);
  EXPECT_EQ(cv_layers.work.l3n[cell(2 * 11 + 1, 2 * 19)], 0);
}

// The rectangle writer leaves the layers, shadows and band marks exactly as
// writing its cells one by one does: across the frame's edges in the wide
// view, over classic blocks it covers in part, off the canvas's edges, on
// the work page and on the screen drawn beside a separate work page.
TEST(CanvasWin, RectWriterMatchesCellByCellWrites) {
  canvas_machine();
  canvas_wide_at(3);
  ASSERT_GT(viv_cv.frame_x, 0);
  ASSERT_GT(viv_cv.frame_y, 0);
  const int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y, W = viv_cv.w, H = viv_cv.h;
  const uint64_t px = cv_layers.px;
  struct State {
    std::vector<uint8_t> work, shown;
    std::vector<ShadowCell> shw, shs;
    std::vector<LayerCell> vw, vs;
    std::vector<uint8_t> dirty;
  };
  const uint64_t bands = cv_layers.dirty ? layer_bands(px) : 0;
  auto take = [&] {
    State s;
    Layout l = layout();
    s.work = l.work, s.shown = l.shown, s.shw = l.shw, s.shs = l.shs;
    s.vw.assign(cv_layers.work.lvec, cv_layers.work.lvec + px);
    s.vs.assign(cv_layers.shown.lvec, cv_layers.shown.lvec + px);
    if (bands) s.dirty.assign(cv_layers.dirty, cv_layers.dirty + bands);
    return s;
  };
  auto put = [&](const State &s) {
    std::memcpy(seg_ptr(CANVAS_TEST_WORK), s.work.data(), 64000);
    std::memcpy(seg_ptr(VIV_SHOWN_SEG), s.shown.data(), 64000);
    std::copy(s.shw.begin(), s.shw.end(), sh_work);
    std::copy(s.shs.begin(), s.shs.end(), sh_shown);
    std::copy(s.vw.begin(), s.vw.end(), cv_layers.work.lvec);
    std::copy(s.vs.begin(), s.vs.end(), cv_layers.shown.lvec);
    if (bands) std::copy(s.dirty.begin(), s.dirty.end(), cv_layers.dirty);
  };
  // Page bytes, shadow kinds and colours that meet in every combination the
  // vector mark tells apart, and vector cells a block clear removes.
  clear_all();
  const uint8_t kinds[4] = {SH_PLAIN, SH_3D, SH_VEC, SH_VEC_KEPT};
  for (int32_t i = 0; i < VIV_PAGE_PX; i++) {
    seg_ptr(CANVAS_TEST_WORK)[i] = seg_ptr(VIV_SHOWN_SEG)[i] = uint8_t(i % 3);
    sh_work[i] = sh_shown[i] = {kinds[(i / 3) % 4], uint8_t((i / 12) % 2), 0, 0};
  }
  for (uint64_t at = 0; at < px; at += 5) cv_layers.work.lvec[at] = cv_layers.shown.lvec[at] = 0x177;
  if (bands) std::memset(cv_layers.dirty, 0, bands);
  cv_layers.all_dirty = false;
  const State start = take();
  struct Case {
    int page;
    bool wide_pt;
    int32_t x0, y0, x1, y1;
    uint64_t cut;   // live layers shorter than the canvas: their end, else 0
  } cases[] = {
      {1, true, fx - 4, fy - 2, fx + 2 * n + 1, fy + n + 2, 0},      // over the frame's top left corner
      {1, false, fx - 4, fy - 2, fx + 2 * n + 1, fy + n + 2, 0},     // the same, the outside left alone
      {1, true, fx + 320 * n - 5, fy + 7, fx + 320 * n + 3, fy + 9, 0},   // over its right edge
      {1, true, fx + 1, fy + 200 * n - 2, fx + 7 * n - 1, fy + 200 * n + 4, 0},   // over its bottom edge
      {1, true, -3, -3, 4, 2, 0},                                    // off the canvas's top left
      {1, true, W - 3, H - 2, W + 5, H + 5, 0},                      // off its bottom right
      {1, true, fx + 10 * n + 1, fy + 5 * n + 2, fx + 13 * n + 2, fy + 5 * n + 3, 0},   // one row, blocks in part
      {0, true, fx + 4 * n - 1, fy + 9 * n - 1, fx + 8 * n + 1, fy + 12 * n, 0},        // the screen beside the work page
      {1, true, fx + 3, fy + 3, fx + 3, fy + 9, 0},                  // empty
      // Live layers ending inside a block of the first row, inside the row
      // after it, and before a first cell that lies inside its block.
      {1, true, fx + 2 * n, fy + 3 * n, fx + 9 * n, fy + 5 * n, cell(fx + 5 * n + 1, fy + 3 * n)},
      {1, true, fx + 2 * n, fy + 3 * n, fx + 9 * n, fy + 5 * n, cell(fx + 5 * n + 1, fy + 3 * n + 1)},
      {1, true, fx + 2 * n + 2, fy + 3 * n, fx + 9 * n, fy + 5 * n, cell(fx + 2 * n + 1, fy + 3 * n)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " rect " << c.x0 << "," << c.y0 << " " << c.x1 << ","
                                    << c.y1);
    page_select(c.page);
    viv_wide_pt = c.wide_pt;
    put(start);
    if (c.cut) cv_layers.px = c.cut;
    for (int32_t y = c.y0; y < c.y1; y++)
      for (int32_t x = c.x0; x < c.x1; x++) viv_vec_put(x, y, 6);
    cv_layers.px = px;
    const State cells = take();
    put(start);
    if (c.cut) cv_layers.px = c.cut;
    viv_vec_put_rect(c.x0, c.y0, c.x1, c.y1, 6);
    cv_layers.px = px;
    const State rect = take();
    EXPECT_TRUE(cells.vw == rect.vw);
    EXPECT_TRUE(cells.vs == rect.vs);
    EXPECT_TRUE(cells.dirty == rect.dirty);
    bool same_shadow = true;
    for (int32_t i = 0; i < VIV_PAGE_PX && same_shadow; i++)
      same_shadow = same_cell_test(cells.shw[size_t(i)], rect.shw[size_t(i)]) &&
                    same_cell_test(cells.shs[size_t(i)], rect.shs[size_t(i)]);
    EXPECT_TRUE(same_shadow);
    // The case wrote something, or was meant to write nothing.
    if (!c.cut) {
      EXPECT_EQ(cells.vw == start.vw && cells.vs == start.vs, c.x0 >= c.x1);
    }
  }
  viv_wide_pt = false;
  page_select(1);
}

// The classic code's hooks inside a display pass whose layers still wait
// for the frame start's copy: each leaves both layer sets cell for cell as
// on a canvas that had the whole frame start copied before it ran.
#include "canvas_setup.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_rec_hooks.h"
#include "platform/viv_seam.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint16_t WORK = CANVAS_TEST_WORK, SCREEN = VIV_SHOWN_SEG;
const int32_t kWhole[4] = {0, 0, 320, 200};

// Both pages' byte at classic offset o: never 0 or 255, which the icon
// shift fills with, and different from its neighbours.
uint8_t page_at(uint32_t o) { return uint8_t(20 + (o * 7 + o / 320 * 3) % 200); }

// Contents of cells [from, to) of each layer, different for each seed; the
// 3D cells are set, as rendered cells are.
void fill(const Layers &l, uint64_t from, uint64_t to, uint32_t seed) {
  for (uint64_t i = from; i < to; i++) {
    l.l3d[i] = LayerCell(LC_SET | ((i * 7 + seed) & LC_INDEX) | ((seed & 0x3F) << LC_SHADE_SHIFT));
    l.lvec[i] = LayerCell(LC_SET | ((i * 13 + seed * 5) & LC_INDEX));
    l.l3n[i] = uint8_t(i * 3 + seed);
  }
}

// Every cell of both layer sets.
struct Picture {
  std::vector<LayerCell> w3d, wvec, s3d, svec;
  std::vector<uint8_t> wn, sn;
};
Picture picture() {
  const uint64_t px = cv_layers.px;
  const Layers &w = cv_layers.work, &s = cv_layers.shown;
  return {{w.l3d, w.l3d + px}, {w.lvec, w.lvec + px}, {s.l3d, s.l3d + px},
          {s.lvec, s.lvec + px}, {w.l3n, w.l3n + px}, {s.l3n, s.l3n + px}};
}

// The cells of b that differ from a, and where the first of them lies.
int64_t differing(const Picture &a, const Picture &b, std::string *first) {
  int64_t count = 0;
  const int64_t w = viv_cv.w;
  for (size_t i = 0; i < a.w3d.size(); i++) {
    const char *side = a.w3d[i] != b.w3d[i] || a.wvec[i] != b.wvec[i] || a.wn[i] != b.wn[i] ? "work"
                       : a.s3d[i] != b.s3d[i] || a.svec[i] != b.svec[i] || a.sn[i] != b.sn[i] ? "shown"
                                                                                              : nullptr;
    if (!side) continue;
    if (count++ == 0) *first = std::string(side) + " " + std::to_string(int64_t(i) % w) + "," + std::to_string(int64_t(i) / w);
  }
  return count;
}

// A classic line of the HUD along row y: each pixel recorded, then written,
// as the driver's line does.
void hud_line(uint16_t seg, int32_t x0, int32_t x1, int32_t y, uint8_t colour) {
  for (int32_t x = x0; x <= x1; x++) {
    const uint16_t off = uint16_t(y * VIV_PAGE_W + x);
    viv_rec_line(seg, off, colour);
    seg_ptr(seg)[off] = colour;
  }
}

// The shifted drawings reach past their rectangles' edges.
void window_drawing(void *) {
  hud_line(WORK, 72, 150, 112, 9);
  hud_line(WORK, 100, 120, 173, 11);
}
uint16_t icon_page;
void icon_drawing(void *) {
  hud_line(icon_page, 100, 105, 50, 4);
  hud_line(icon_page, 103, 103, 54, 4);
}

uint8_t shade(uint8_t c) { return uint8_t(c ^ 0x55); }

MapCache earlier_cache;   // the map's terrain as grabbed before the pass
int64_t hook_result;

// The last pass's 3D viewport: its clears leave those cells waiting in the
// next pass on the same canvas.
struct View {
  int32_t x0, y0, x1, y1;
  bool outside;
};
constexpr View kAll = {0, 0, 319, 199, true};         // the wide view's: every cell waits
constexpr View kCockpit = {0, 0, 319, 99, false};     // the front cockpit's 3D window

struct Case {
  const char *name;
  View last;
  void (*hook)();
};

const Case kCases[] = {
    {"the work page's panel copied to the screen", kAll, [] { viv_blit(WORK, 0, 120, SCREEN, 0, 120, 320, 80); }},
    {"a band across the 3D window's edge copied to the screen", kCockpit,
     [] { viv_blit(WORK, 0, 90, SCREEN, 0, 90, 320, 30); }},
    {"the map window copied to the screen elsewhere", kAll, [] { viv_blit(WORK, 74, 110, SCREEN, 81, 103, 77, 60); }},
    {"the screen copied to the work page elsewhere", kAll, [] { viv_blit(SCREEN, 10, 20, WORK, 150, 130, 100, 50); }},
    {"the moving map's window put back", kAll, [] { viv_window_restore(74, 110, 77, 60); }},
    {"the map's terrain grabbed and put scrolled", kAll,
     [] {
       MapCache c{};
       viv_map_cache_grab(&c, WORK, 50, 86, 125, 108);
       viv_map_cache_put(&c, WORK, 74, 110, 77, 60, 24 * 3 + 2, 24 * 3 - 1);
       viv_map_cache_free(&c);
     }},
    {"the map's earlier terrain put", kAll,
     [] { viv_map_cache_put(&earlier_cache, WORK, 74, 110, 77, 60, 24 * 3 - 4, 24 * 3 + 1); }},
    {"the pixels changed around the map window", kAll,
     [] {
       RectSnap *around = viv_rect_snap(66, 102, 93, 76);
       viv_map_cache_put(&earlier_cache, WORK, 74, 110, 77, 60, 24 * 3, 24 * 3);
       const int32_t inner[4] = {74, 110, 151, 170};
       hook_result = viv_rect_changed_outside(around, inner);
       viv_rect_drop(around);
     }},
    {"a vector line on the work page", kCockpit,
     [] { viv_vec_line_f(WORK, 20.3, 30.7, 180.2, 120.1, 9, kWhole); }},
    {"a vector line on the screen", kAll, [] { viv_vec_line_f(SCREEN, 300.5, 10.2, 40.7, 60.9, 7, kWhole); }},
    {"an overlay's vector cells across the frame's left edge", kAll,
     [] {
       viv_wide_pt = true;
       viv_vec_put_rect(viv_cv.frame_x - 20, viv_cv.frame_y + 40, viv_cv.frame_x + 25, viv_cv.frame_y + 52, 5);
       viv_wide_pt = false;
     }},
    {"the map window shifted by canvas pixels", kAll,
     [] { viv_win_shift(WORK, 70, 106, 85, 68, -3, 2, kWhole, window_drawing, nullptr); }},
    {"an icon on the work page shifted by canvas pixels", kAll,
     [] {
       icon_page = WORK;
       viv_cap_shift(100, 50, 7, 7, 2, -1, kWhole, icon_drawing, nullptr);
     }},
    {"an icon on the screen shifted by canvas pixels", kAll,
     [] {
       icon_page = SCREEN;
       viv_cap_shift(100, 50, 7, 7, -2, -1, kWhole, icon_drawing, nullptr);
     }},
    {"HUD lines in a new colour on the work page", kCockpit,
     [] {
       hud_line(WORK, 5, 300, 40, 3);
       hud_line(WORK, 60, 90, 99, 3);
       hud_line(WORK, 60, 90, 100, 3);
     }},
    {"HUD lines on the screen", kAll, [] { hud_line(SCREEN, 30, 290, 70, 12); }},
    {"a 3D line stamped", kAll,
     [] {
       viv_route = 1;
       hud_line(WORK, 10, 200, 150, 33);
       viv_route = 0;
     }},
    {"3D spans stamped", kCockpit,
     [] {
       viv_route = 1;
       viv_rec_fill_run(WORK, uint16_t(95 * VIV_PAGE_W + 17), 3 * VIV_PAGE_W + 40);
       viv_route = 0;
     }},
    {"3D pixels shaded", kAll,
     [] {
       for (uint32_t o = 140 * VIV_PAGE_W + 30; o < 140 * VIV_PAGE_W + 200; o++) {
         const uint8_t old = seg_ptr(WORK)[o];
         seg_ptr(WORK)[o] = shade(old);
         viv_rec_remap(WORK, uint16_t(o), old, shade(old), shade);
       }
     }},
    {"the flip's copy of the work layers onto the shown ones", kCockpit, [] { layers_show_work(&cv_layers); }},
};

}  // namespace

// Drawn in a display pass before its 3D viewport, while the work layers
// wait for the cells the last pass's viewport cleared and the shown layers
// for all of theirs: every hook asks for the cells it reads or writes, and
// the picture is that of a pass that copied the frame start whole.
TEST(CanvasWait, HooksOnWaitingLayersMatchAWholeCopy) {
  canvas_machine();
  canvas_wide_at(3);
  ASSERT_EQ(viv_cv.n, 3);
  ASSERT_GT(viv_cv.frame_x, 0);
  ASSERT_GT(viv_cv.frame_y, 0);
  const uint64_t px = cv_layers.px;
  // Pages and shadows: the 3D window's rows hold kept vector pixels, which a
  // vector point leaves alone and a HUD line redraws; the panel's rows
  // rendered 3D pixels, which the map's grab keeps.
  for (uint32_t o = 0; o < uint32_t(VIV_PAGE_PX); o++) {
    seg_ptr(WORK)[o] = seg_ptr(SCREEN)[o] = page_at(o);
    const bool panel = o / VIV_PAGE_W >= 100;
    sh_work[o] = sh_shown[o] = {panel ? SH_3D : SH_VEC_KEPT, page_at(o), page_at(o), 0};
  }
  std::vector<uint8_t> work_page(seg_ptr(WORK), seg_ptr(WORK) + VIV_PAGE_PX);
  std::vector<uint8_t> screen_page(seg_ptr(SCREEN), seg_ptr(SCREEN) + VIV_PAGE_PX);
  // What the map's window and terrain held before the frame start drew.
  fill(cv_layers.work, 0, px, 1);
  viv_window_save(74, 110, 77, 60);
  ASSERT_TRUE(viv_map_cache_grab(&earlier_cache, WORK, 50, 86, 125, 108));
  // The frame start: the shown layers as flipped, the work layers drawn
  // since in all but their first bands, which the snapshot then reads from
  // the shown layers.
  fill(cv_layers.shown, 0, px, 2);
  fill(cv_layers.work, 0, px, 2);
  std::memset(cv_layers.dirty, 0, size_t(layer_bands(px)));
  cv_layers.all_dirty = false;
  fill(cv_layers.work, 3 * LAYER_BAND, px, 3);
  layers_touch(&cv_layers, 3 * LAYER_BAND, px - 3 * LAYER_BAND);
  CanvasSnap start = {}, pass = {}, model = {};
  ASSERT_TRUE(viv_canvas_snap_take(&start));
  ASSERT_TRUE(start.work_sparse);
  const Picture frame_start = picture();

  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // The model: the frame start copied whole, then the hook.
    std::copy(work_page.begin(), work_page.end(), seg_ptr(WORK));
    std::copy(screen_page.begin(), screen_page.end(), seg_ptr(SCREEN));
    viv_sbx = true;
    ASSERT_TRUE(viv_canvas_snap_copy(&model, &start));
    viv_canvas_snap_swap(&model);
    hook_result = 0;
    c.hook();
    hr_raster_flush();
    const Picture want = picture();
    const int64_t want_result = hook_result;
    viv_canvas_snap_swap(&model);
    std::string first;
    ASSERT_GT(differing(frame_start, want, &first), 0) << "the hook draws";

    // The last pass on this canvas, whose viewport leaves its cells waiting.
    std::copy(work_page.begin(), work_page.end(), seg_ptr(WORK));
    std::copy(screen_page.begin(), screen_page.end(), seg_ptr(SCREEN));
    ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
    viv_canvas_snap_swap(&pass);
    viv_shown_later(&start);
    viv_work_later(&start);
    viv_work_ready_pass(c.last.x0, c.last.y0, c.last.x1, c.last.y1, c.last.outside);
    viv_canvas_snap_swap(&pass);
    // This pass, on buffers that hold another pass's drawing.
    ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
    viv_canvas_snap_swap(&pass);
    fill(cv_layers.work, 0, px, 40);
    fill(cv_layers.shown, 0, px, 41);
    viv_shown_later(&start);
    viv_work_later(&start);
    ASSERT_TRUE(viv_work_waiting && viv_shown_waiting());
    hook_result = 0;
    c.hook();
    hr_raster_flush();
    viv_shown_ready();
    viv_work_ready();
    const Picture got = picture();
    viv_canvas_snap_swap(&pass);
    viv_sbx = false;
    EXPECT_EQ(differing(want, got, &first), 0) << "first at " << first;
    EXPECT_EQ(hook_result, want_result);
  }
  viv_map_cache_free(&earlier_cache);
  viv_window_forget();
  viv_canvas_snap_free(&start);
  viv_canvas_snap_free(&pass);
  viv_canvas_snap_free(&model);
}

// A frame start of another size than the pass's canvas cannot leave cells
// waiting: what both hold is copied as the pass begins, the work layers
// band by band from where the frame start keeps them.
TEST(CanvasWait, AFrameStartOfAnotherSizeIsCopiedAtOnce) {
  canvas_machine();
  canvas_at(2);
  const uint64_t small_px = cv_layers.px;
  fill(cv_layers.shown, 0, small_px, 5);
  fill(cv_layers.work, 0, small_px, 5);
  std::memset(cv_layers.dirty, 0, size_t(layer_bands(small_px)));
  cv_layers.all_dirty = false;
  fill(cv_layers.work, LAYER_BAND, small_px, 6);
  layers_touch(&cv_layers, LAYER_BAND, small_px - LAYER_BAND);
  CanvasSnap small = {}, start = {}, pass = {};
  ASSERT_TRUE(viv_canvas_snap_take(&small));
  ASSERT_TRUE(small.work_sparse);
  const Picture small_start = picture();
  canvas_wide_at(3);
  ASSERT_GT(cv_layers.px, small_px);
  ASSERT_TRUE(viv_canvas_snap_take(&start));
  ASSERT_TRUE(viv_canvas_snap_copy_for_pass(&pass, &start));
  viv_canvas_snap_swap(&pass);
  fill(cv_layers.work, 0, cv_layers.px, 40);
  fill(cv_layers.shown, 0, cv_layers.px, 41);
  viv_sbx = true;
  viv_shown_later(&small);
  viv_work_later(&small);
  viv_sbx = false;
  EXPECT_FALSE(viv_work_waiting);
  EXPECT_FALSE(viv_shown_waiting());
  Picture got = picture();
  for (std::vector<LayerCell> *v : {&got.w3d, &got.wvec, &got.s3d, &got.svec}) v->resize(small_px);
  for (std::vector<uint8_t> *v : {&got.wn, &got.sn}) v->resize(small_px);
  std::string first;
  EXPECT_EQ(differing(small_start, got, &first), 0) << "first at " << first;
  viv_canvas_snap_swap(&pass);
  viv_canvas_snap_free(&small);
  viv_canvas_snap_free(&start);
  viv_canvas_snap_free(&pass);
}

// A display pass draws the high-resolution 3D and night layers of its
// frame exactly as the same frame drawn live: the sky and ground bands
// with their gradient and night factors, overlapping faces in solid,
// dither and checker words, an OR face over them, faces of an object at a
// distance (per-pixel night factors), shaded faces and lines, with smooth
// shading and true night on, one thread and eight; and the sky and ground
// again when a smaller view's backdrop came before. In the wide view the
// pass hands its clears and its kept spans to the workers and goes on:
// with the workers held from their first job, so that whatever the pass
// hands off waits for its join, it draws the same.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hr_scene.h"
#include "flight/sim_calls.h"
#include "vivid/hr_edge2d.h"
#include "vivid/hr_night.h"
#include "vivid/hr_shade.h"
#include "vivid/par.h"
#include "vivid/viv_pipe.h"

namespace {

struct Drawn {
  std::vector<LayerCell> l3d, vec;
  std::vector<uint8_t> night;
};

Hr *scene;
Drawn *capture;
bool with_cutout = false;  // the view has a cockpit cut-out

void place(int32_t d) {
  dg_w32(uint16_t(SORTY_PLACE_VIEW + 8), uint32_t(d));
  dg_w16(SORTY_PLACE_KIND, 0);
  dg_w8(SORTY_HAZE_ON, 1);
  dg_w8(SORTY_OBJ_SHADE, uint8_t((d >> 25) >= 32 ? 15 : (d >> 25) >> 1));
  hr_shade_object();
}

// The view's attitude (the pitch's and roll's sines and cosines, the
// horizon's roll term), the camera's height and the sky and ground bands'
// rows; by default a slight roll and pitch.
void attitude(std::initializer_list<int> sincos = {1500, 32700, 2000, 32700}, int16_t roll = -2000,
              int16_t alt = 400) {
  put_words(SORTY_VIEW_SINCOS + 4, sincos);
  dg_w16(SORTY_HZ_NSIN_ROLL, uint16_t(roll));
  put_words(SORTY_VIEW_CX, {160, 100});
  dg_w16(SORTY_CAM_ORIGIN_ALT, uint16_t(alt));
  dg_w16(SORTY_VIEW_DETAIL, 3);
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(3 * i + i * i / 4));
}

// The layers as drawn, into *capture.
void capture_layers() {
  const size_t cells = size_t(viv_cv.w) * size_t(viv_cv.h);
  const LayerCell *l3d = viv_layer3d();
  const uint8_t *night = viv_layer_night();
  const LayerCell *vec = viv_layer_vec();
  capture->l3d.assign(l3d, l3d + cells);
  capture->night.assign(night, night + cells);
  capture->vec.assign(vec, vec + cells);
}

// Marks in every layer over the whole canvas, for a frame start whose
// layers the pass's clears must take, the outside of the frame too.
void mark_layers() {
  LayerCell *l3d = viv_layer3d(), *vec = viv_layer_vec();
  uint8_t *night = viv_layer_night();
  for (int32_t y = 0; y < viv_cv.h; y += 3)
    for (int32_t x = y % 5; x < viv_cv.w; x += 7) {
      const int64_t i = int64_t(y) * viv_cv.w + x;
      l3d[i] = LayerCell(0x55 | LC_SET), vec[i] = LayerCell(0x66 | LC_SET), night[i] = 0x44;
    }
}

// The view code of the frame: a full-view pass with the sky and ground
// bands under a slight roll and pitch, the faces and lines, the pass end,
// then the layers as drawn.
void view() {
  Hr &t = *scene;
  viv_r3d_viewport();
  if (with_cutout) {
    viv_hr.cutout = 1;
    viv_hr.cut_x0 = 200, viv_hr.cut_x1 = 499, viv_hr.cut_y0 = 150, viv_hr.cut_y1 = 330;
  }
  attitude();
  hr_sky_ground();
  for (int i = 0; i < 12; i++) {
    const int32_t x = 10 + 23 * i, y = 20 + 11 * (i % 7);
    const uint16_t colours[4] = {0xFF30, 0x3132, 0xFE44, 0x7170};
    t.poly({{x, y}, {x + 60, y + 5}, {x + 40, y + 70}, {x - 5, y + 50}}, colours[i % 4]);
  }
  place(3 << 25);
  t.poly({{100, 40}, {220, 60}, {180, 150}}, 0xFFA8);
  hr_shade_object();
  t.poly({{30, 100}, {150, 90}, {90, 190}}, 0xFFA5);
  dg_w16(SORTY_PLACE_KIND, 0);
  hr_ns.obj_factor = -1;
  hr_night_cond(10);
  hr_night_elem();
  t.poly({{200, 120}, {300, 110}, {290, 180}, {210, 190}}, 0xFF36);
  hr_night_elem();
  t.poly({{60, 60}, {260, 70}, {160, 140}}, uint16_t((R3D_COLOUR_OR << 8) | 0x05));
  t.line({5, 10}, {300, 180}, 150);
  t.line({20, 170}, {310, 30}, 40);
  hr_draw_line_shaded(50, 300, 600, 200, 0xFFA6);
  viv_r3d_end();
  capture_layers();
}

// Smooth shading and true night over a full view, the frame's view code
// being view(); put back at the end.
struct PassScene {
  uint8_t smooth = viv.smooth_shading, true_night = viv.true_night;
  explicit PassScene(Hr &t) {
    viv.smooth_shading = 1;
    viv.true_night = 1;
    t.night_flag = 1;
    t.open(3, 0, 0, 319, 199);
    viv_r3d_end();
    scene = &t;
    sim_calls = sim_calls_neutral();
    sim_calls.view_frame = view;
    dg_w16(SORTY_VIEW_MODE, 0x41);
  }
  ~PassScene() {
    sim_calls = sim_calls_neutral();
    viv.smooth_shading = smooth;
    viv.true_night = true_night;
  }
};

TEST_F(Hr, ADisplayPassDrawsTheLayersOfTheLiveFrame) {
  PassScene on(*this);
  for (int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    viv_par_cap(threads);
    Drawn live, pass;
    // A first frame gives the frame start its layers; the next one, from
    // that very state, is what the pass must draw again.
    capture = &live;
    view();
    ASSERT_TRUE(sbx_take());
    view();
    capture = &pass;
    display_pass(0, 0.0, PASS_TEST);
    ASSERT_EQ(pass.l3d.size(), live.l3d.size());
    EXPECT_TRUE(pass.l3d == live.l3d);
    EXPECT_TRUE(pass.night == live.night);
    size_t set = 0, lit = 0;
    for (size_t i = 0; i < live.l3d.size(); i++) {
      set += (live.l3d[i] & LC_SET) != 0;
      lit += live.night[i] == 0xFF;
    }
    // The scene drew: cells set and lit cells.
    EXPECT_GT(set, size_t(100000));
    EXPECT_GT(lit, size_t(1000));
  }
  viv_par_cap(0);
  sbx_invalidate();
}

// The pass's clear of the view, left to the backdrop's rows, clears what
// the live frame's clear does: the vector layer under the view, and the
// 3D and night cells of the cockpit cut-out, which the backdrop leaves.
TEST_F(Hr, ADisplayPassClearsTheViewAsTheLiveFrame) {
  PassScene on(*this);
  with_cutout = true;
  Drawn live, pass;
  capture = &live;
  view();
  // The frame start holds marks in every layer, inside the cut-out too.
  mark_layers();
  ASSERT_TRUE(sbx_take());
  view();
  capture = &pass;
  display_pass(0, 0.0, PASS_TEST);
  with_cutout = false;
  ASSERT_EQ(pass.vec.size(), live.vec.size());
  EXPECT_TRUE(pass.l3d == live.l3d);
  EXPECT_TRUE(pass.night == live.night);
  EXPECT_TRUE(pass.vec == live.vec);
  size_t marks = 0;
  for (int32_t y = 0; y < viv_cv.h; y++)
    for (int32_t x = 0; x < viv_cv.w; x++) {
      const size_t i = size_t(y) * size_t(viv_cv.w) + size_t(x);
      ASSERT_EQ(pass.vec[i], 0) << x << "," << y;
      if (x >= 200 && x <= 499 && y >= 150 && y < 330) {
        marks += pass.l3d[i] == LayerCell(0x55 | LC_SET) || pass.night[i] == 0x44;
        EXPECT_EQ(pass.l3d[i] & (LC_SET | LC_FLAT), 0) << x << "," << y;
      }
    }
  EXPECT_EQ(marks, size_t(0));
  sbx_invalidate();
}

// The sky and ground alone over the full view, rolled so that the bands'
// shared edges, clipped from either end, leave cells between them to the
// classic picture; then the layers as drawn.
void backdrop_view() {
  put_words(SORTY_R3D_VIEWPORT, {0, 0, 319, 199});
  put_words(SORTY_R3D_CENTRE, {CX, CY});
  put_words(SORTY_CLIP2D_XMAX, {319, 199});
  viv_r3d_viewport();
  attitude({0, 32767, 6000, 32213}, -6000, 2000);
  hr_sky_ground();
  viv_r3d_end();
  const LayerCell *l3d = viv_layer3d();
  capture->l3d.assign(l3d, l3d + size_t(viv_cv.w) * size_t(viv_cv.h));
}

// A second, smaller view drawn after the main one, as the cockpit's camera
// display is: its sky and ground fill a 2D window of 60 classic rows.
void camera_view() {
  put_words(SORTY_R3D_VIEWPORT, {74, 110, 150, 169});
  put_words(SORTY_R3D_CENTRE, {112, 140});
  put_words(SORTY_CLIP2D_XMAX, {76, 59});
  viv_r3d_viewport();
  put_words(SORTY_VIEW_SINCOS + 4, {-3000, 32600, -9000, 31500});
  dg_w16(SORTY_HZ_NSIN_ROLL, uint16_t(9000));
  put_words(SORTY_VIEW_CX, {38, 30});
  hr_sky_ground();
  viv_r3d_end();
}

// The backdrop's row tables belong to no frame start. When the frame
// start's last backdrop was the camera view's, a pass draws the main
// view's sky and ground as the live frame does, whatever the live frame
// left in the tables; and a live frame drawn after such a pass (as after
// the refresh a frame start may run) is the same again.
TEST_F(Hr, TheBackdropAfterACameraViewIsThatOfItsFrame) {
  PassScene on(*this);
  sim_calls.view_frame = backdrop_view;
  Drawn live, pass, again;
  capture = &live;
  backdrop_view();
  camera_view();
  ASSERT_TRUE(sbx_take());
  backdrop_view();
  // The bands cover the view.
  size_t drawn = 0;
  for (const LayerCell c : live.l3d) drawn += (c & LC_SET) != 0;
  EXPECT_GT(drawn, live.l3d.size() / 2);
  capture = &pass;
  display_pass(0, 0.0, PASS_TEST);
  EXPECT_TRUE(pass.l3d == live.l3d);
  // The camera view ends the frame again; the next frame start's refresh,
  // then its live frame.
  camera_view();
  ASSERT_TRUE(sbx_take());
  display_pass(0, 0.0, PASS_TEST);
  capture = &again;
  backdrop_view();
  EXPECT_TRUE(again.l3d == live.l3d);
  sbx_invalidate();
}

// Every worker that sees a job waits in the pool's wake hook until let go:
// the caller then does every job, and a job handed off runs only when it
// is joined.
struct HoldAll {
  std::mutex m;
  std::condition_variable cv;
  bool on = false;
} hold_all;

void hold_all_hook(int32_t) {
  std::unique_lock<std::mutex> l(hold_all.m);
  hold_all.cv.wait_for(l, std::chrono::seconds(20), [] { return !hold_all.on; });
}

struct WorkersHeld {
  WorkersHeld() {
    {
      std::lock_guard<std::mutex> l(hold_all.m);
      hold_all.on = true;
    }
    par_set_wake_hook(hold_all_hook);
  }
  ~WorkersHeld() {
    {
      std::lock_guard<std::mutex> l(hold_all.m);
      hold_all.on = false;
    }
    hold_all.cv.notify_all();
    par_set_wake_hook(nullptr);
  }
};

// The wide view's frame: faces before the backdrop (kept at the sky and
// ground in a pass), some of them reaching out of the classic frame, the
// backdrop, faces and a line over it, the pass end.
bool drew_wide = false;

void wide_view() {
  Hr &t = *scene;
  viv_r3d_viewport();
  drew_wide = viv_hr.wide != 0;
  attitude();
  t.poly({{-30, 20}, {120, 10}, {90, 120}}, 0xFF31);
  t.poly({{200, 60}, {350, 40}, {330, 150}}, 0x3132);
  hr_sky_ground();
  for (int i = 0; i < 6; i++) {
    const int32_t x = -20 + 61 * i, y = 20 + 17 * (i % 5);
    t.poly({{x, y}, {x + 60, y + 5}, {x + 40, y + 70}, {x - 5, y + 50}}, i % 2 ? 0xFE44 : 0xFF30);
  }
  t.line({-10, 10}, {330, 180}, 150);
  viv_r3d_end();
  capture_layers();
}

// A wide pass's kept spans handed to the workers twice between faces that
// overlap across the hand-offs, and vector points put while the clears are
// still with the workers: the faces keep their order, the points stay.
void hand_off_view() {
  Hr &t = *scene;
  viv_r3d_viewport();
  drew_wide = viv_hr.wide != 0;
  for (int32_t i = 0; i < 8; i++) viv_vec_put(viv_cv.frame_x + 40 + 97 * i, viv_cv.frame_y + 30 + 61 * i, 0x21);
  t.poly({{20, 20}, {200, 30}, {150, 150}}, 0xFF31);
  hr_raster_hand_off();
  t.poly({{100, 40}, {300, 60}, {200, 180}}, 0xFF32);
  hr_raster_hand_off();
  t.poly({{60, 100}, {250, 90}, {120, 190}}, 0xFF33);
  viv_r3d_end();
  capture_layers();
}

// The frame of view drawn live and again by a display pass from the frame
// start before it, whose layers hold marks everywhere: on one thread, on
// eight, and on eight whose workers come to no job; the layers of the last
// form, live and the pass's, in *live_out and *pass_out. A wide view is
// drawn as the front view, whose class the canvas widens.
void pass_against_live(void (*view)(), bool wide, Drawn *live_out, Drawn *pass_out) {
  sim_calls.view_frame = view;
  if (wide) dg_w16(SORTY_VIEW_MODE, 0);
  for (int32_t form = 0; form < 3; form++) {
    SCOPED_TRACE(form);
    viv_par_cap(form == 0 ? 1 : 8);
    capture = live_out;
    view();
    if (wide) {
      ASSERT_TRUE(drew_wide) << viv_cv.w << "x" << viv_cv.h;
    }
    mark_layers();
    ASSERT_TRUE(sbx_take());
    view();
    {
      std::unique_ptr<WorkersHeld> held(form == 2 ? new WorkersHeld : nullptr);
      capture = pass_out;
      display_pass(0, 0.0, PASS_TEST);
    }
    ASSERT_EQ(pass_out->l3d.size(), live_out->l3d.size());
    EXPECT_TRUE(pass_out->l3d == live_out->l3d);
    EXPECT_TRUE(pass_out->night == live_out->night);
    EXPECT_TRUE(pass_out->vec == live_out->vec);
    sbx_invalidate();
  }
  viv_par_cap(0);
}

struct WideScene {
  explicit WideScene(Hr &t) {
    viv.wide_test_w = 1200, viv.wide_test_h = 720;
    t.wide = 1;
  }
  ~WideScene() {
    viv.wide_test_w = viv.wide_test_h = 0;
    viv.wide = 0;
    viv_canvas_test_window(0, 0);
  }
};

TEST_F(Hr, AWideDisplayPassDrawsAndClearsTheLayersOfTheLiveFrame) {
  WideScene w(*this);
  for (uint16_t night_on : {0, 1}) {
    SCOPED_TRACE(night_on);
    night_flag = night_on;
    PassScene on(*this);
    viv.true_night = uint8_t(night_on);
    Drawn live, pass;
    pass_against_live(wide_view, true, &live, &pass);
    // The scene drew outside the frame, and the marks are gone.
    size_t outside = 0, marks = 0;
    for (int32_t y = 0; y < viv_cv.h; y++)
      for (int32_t x = 0; x < viv_cv.w; x++) {
        const size_t i = size_t(y) * size_t(viv_cv.w) + size_t(x);
        const bool in = x >= viv_cv.frame_x && x < viv_cv.frame_x + 320 * n && y >= viv_cv.frame_y &&
                        y < viv_cv.frame_y + 200 * n;
        outside += !in && (pass.l3d[i] & LC_SET) != 0;
        marks += pass.vec[i] != 0;
      }
    EXPECT_GT(outside, size_t(10000));
    EXPECT_EQ(marks, size_t(0));
  }
  night_flag = 0;
}

TEST_F(Hr, AWidePassKeepsTheOrderOfWhatItHandsToTheWorkers) {
  WideScene w(*this);
  PassScene on(*this);
  Drawn live, pass;
  pass_against_live(hand_off_view, true, &live, &pass);
  // The points are there, and cells of each face.
  size_t points = 0, faces[3] = {};
  for (size_t i = 0; i < pass.vec.size(); i++) {
    points += pass.vec[i] == LayerCell(0x21 | LC_SET);
    for (int f = 0; f < 3; f++) faces[f] += (pass.l3d[i] & 0xFF) == 0x31 + f;
  }
  EXPECT_EQ(points, size_t(8));
  for (int f = 0; f < 3; f++) EXPECT_GT(faces[f], size_t(1000)) << f;
}

// Two backdrops in one view whose sky and ground fill only its top 60
// classic rows, as a second view's would: a face below them between the
// two takes its night factors from the first backdrop's plane. In a pass
// it is still kept when the second backdrop comes, which hands it to the
// workers and then makes a plane of its own: the spans are to be joined
// before the plane changes. Where the second backdrop's night rows write
// the face's night bytes over, the picture cannot show a wrong order; the
// ThreadSanitizer build, which runs this test too, reports the spans'
// reads of the plane against its change when they are not joined.
void two_backdrops_view() {
  Hr &t = *scene;
  put_words(SORTY_CLIP2D_XMAX, {319, 59});
  viv_r3d_viewport();
  attitude();
  hr_sky_ground();
  place(3 << 25);
  hr_night_object();
  t.poly({{20, 100}, {300, 110}, {250, 190}, {40, 180}}, 0xFF36);
  dg_w16(SORTY_PLACE_KIND, 0);
  hr_ns.obj_factor = -1;
  attitude({-3000, 32600, -9000, 31500}, 9000, 3000);
  hr_sky_ground();
  viv_r3d_end();
  put_words(SORTY_CLIP2D_XMAX, {319, 199});
  capture_layers();
}

TEST_F(Hr, AFaceBetweenTwoBackdropsKeepsTheNightFactorsOfTheFirst) {
  PassScene on(*this);
  Drawn live, pass;
  pass_against_live(two_backdrops_view, false, &live, &pass);
  // The face's night bytes are graded, below the windows of both
  // backdrops.
  size_t face = 0, graded = 0;
  for (int32_t y = 65 * n; y < 200 * n; y++)
    for (int32_t x = 0; x < 320 * n; x++) {
      const size_t c = size_t(y) * size_t(viv_cv.w) + size_t(x);
      if ((live.l3d[c] & 0xFF) != 0x36) continue;
      face++;
      graded += live.night[c] != 0 && live.night[c] != 0xFF;
    }
  EXPECT_GT(face, size_t(10000));
  EXPECT_GT(graded, face / 2);
}

}  // namespace

// Canvas geometry: the worked table, the bounds of window and scale, the
// view classes with the menu hold, and the update with its reallocation.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include <gtest/gtest.h>

namespace {
// Checks how window size, pixel aspect, scale setting and view class become a canvas size, a scale
// N, a frame position and a viewport. The first test feeds the table to viv_canvas_geometry, which
// gets all its inputs as arguments. Most others work on global state: view codes and menu holds
// decide the class, and viv_canvas_update or viv_canvas_frame_view applies it to viv_cv and the
// layers. They call canvas_machine first, because that state outlives a test.
struct Row {
  // A scale of 0 leaves N to be derived from the window.
  int32_t view, win_w, win_h, a43, scale, wide;
  CanvasGeometry want;
};
// With a43 set, 1080 window rows count as 1080 / 1.2 = 900 canvas rows. Class 1 then takes N = 4,
// the largest whose 200 * N rows fit, centres the frame at (1920 - 1280) / 2 = 320 and sets it on
// the bottom edge at 900 - 800 = 100; class 0 centres it at 50 instead. Class 3 rounds the scale
// up, 900 / 200 = 4.5 to 5, and has no extension.
const Row table[] = {
    {1, 960, 720, 1, 0, 1, {960, 600, 3, 0, 0, 0, 0, 960, 600, 0}},
    {1, 1920, 1080, 1, 0, 1, {1920, 900, 4, 320, 100, 0, 0, 1920, 900, 0}},
    {2, 1920, 1080, 1, 0, 1, {1920, 900, 4, 320, 100, 0, 0, 1920, 900, 0}},
    {3, 1920, 1080, 1, 0, 1, {1600, 1000, 5, 0, 0, 0, 0, 1600, 1000, 0}},
    {0, 1920, 1080, 1, 0, 1, {1920, 900, 4, 320, 50, 320, 50, 1280, 800, 0}},
    {1, 3440, 1440, 0, 0, 1, {3440, 1440, 7, 600, 40, 0, 0, 3440, 1440, 0}},
    {3, 3440, 1440, 0, 0, 1, {2560, 1600, 8, 0, 0, 0, 0, 2560, 1600, 0}},
    {4, 1920, 1080, 1, 0, 1, {2133, 1000, 5, 266, 0, 0, 0, 2133, 1000, 0}},
    {1, 1920, 1080, 0, 8, 1, {2845, 1600, 8, 142, 0, 0, 0, 2845, 1600, 0}},
    {1, 1920, 1080, 1, 8, 1, {3414, 1600, 8, 427, 0, 0, 0, 3414, 1600, 0}},
    {1, 1000, 1000, 0, 0, 1, {1000, 1000, 3, 20, 400, 0, 0, 1000, 1000, 0}},
    {1, 200, 150, 1, 0, 1, {320, 200, 1, 0, 0, 0, 0, 320, 200, 0}},
    {1, 1920, 1080, 1, 0, 0, {1280, 800, 4, 0, 0, 0, 0, 1280, 800, 0}},
    {3, 1920, 1080, 1, 2, 0, {640, 400, 2, 0, 0, 0, 0, 640, 400, 0}},
    {0, 640, 480, 1, 0, 0, {640, 400, 2, 0, 0, 0, 0, 640, 400, 0}},
    // A 0 x 0 window counts as 1 x 1.
    {0, 0, 0, 1, 0, 0, {320, 200, 1, 0, 0, 0, 0, 320, 200, 0}},
    {2, 0, 0, 0, 0, 0, {320, 200, 1, 0, 0, 0, 0, 320, 200, 0}},
    // Scale 25 and more is 25; a 9000-pixel window at N 25 cuts to 8192, centred.
    {2, 9000, 5000, 0, 40, 1, {8192, 5000, 25, 96, 0, 0, 0, 8192, 5000, 0}},
    {1, 640, 400, 0, 30, 0, {8000, 5000, 25, 0, 0, 0, 0, 8000, 5000, 0}},
    // Class 4 on a window narrower than the frame: width 320N, frame_x 0.
    {4, 1000, 1000, 0, 0, 1, {1600, 1000, 5, 0, 0, 0, 0, 1600, 1000, 0}},
    // Class 4 wider than the canvas allows.
    {4, 9000, 1000, 0, 0, 1, {8192, 1000, 5, 3296, 0, 0, 0, 8192, 1000, 0}},
};

// All ten fields in one string, so a single comparison covers the whole geometry and a failure
// prints both sides. Ten ints of 11 characters and the fixed text fit in 160.
std::string text(const CanvasGeometry &g) {
  char b[160];
  std::snprintf(b, sizeof b, "%dx%d n=%d at %d,%d vp %d,%d %dx%d style %d", g.w, g.h, g.n, g.frame_x, g.frame_y, g.vp_x,
                g.vp_y, g.vp_w, g.vp_h, g.style);
  return b;
}
}  // namespace

TEST(CanvasGeometry, TableOfWindowsScalesAndClasses) {
  for (size_t i = 0; i < sizeof table / sizeof table[0]; i++) {
    const Row &r = table[i];
    // Left unset, so the function has to write every field that text reads.
    CanvasGeometry g;
    viv_canvas_geometry(&g, r.view, r.win_w, r.win_h, r.a43 != 0, r.scale, r.wide != 0);
    EXPECT_EQ(text(g), text(r.want)) << "row " << i;
  }
}

TEST(CanvasGeometry, ViewClasses) {
  EXPECT_EQ(viv_view_class(0, 0), VCLASS_FRONT);
  EXPECT_EQ(viv_view_class(0, 1), VCLASS_SIDE);
  for (int32_t c : {0x41, 0x42, 0x43}) EXPECT_EQ(viv_view_class(c, 1), VCLASS_FIT);
  // Unknown and negative codes fall into the full class as well.
  for (int32_t c : {0x40, 0x44, 0x84, 0x8C, 0x1234, -1}) EXPECT_EQ(viv_view_class(c, 0), VCLASS_FULL);
}

TEST(CanvasGeometry, MenuHoldEnteredTwiceLeftOnce) {
  canvas_machine();
  viv_set_view(0x41);
  viv_menu(1);
  EXPECT_EQ(viv_view_get(), VCLASS_NONE);
  viv_menu(1);
  // The hold is a flag, not a count: one leave ends two enters, the view set before the hold comes
  // back, and a further leave changes nothing.
  viv_menu(0);
  EXPECT_EQ(viv_view_get(), VCLASS_FIT);
  viv_menu(0);
  EXPECT_EQ(viv_view_get(), VCLASS_FIT);
}

TEST(CanvasGeometry, ModeSetClearsViewAndHolds) {
  canvas_machine();
  viv_set_view(0x44);
  viv_menu(1);
  // Setting mode 13h drops both the view and the hold but turns the canvas and the shadow on; mode
  // 3 turns them off.
  vga_set_mode(0x13);
  EXPECT_EQ(viv_view_get(), VCLASS_NONE);
  EXPECT_FALSE(viv_menu_held());
  EXPECT_TRUE(viv_canvas_active());
  EXPECT_TRUE(viv_shadow_on);
  vga_set_mode(3);
  EXPECT_FALSE(viv_canvas_active());
  EXPECT_FALSE(viv_shadow_on);
}

TEST(CanvasGeometry, UpdateReallocatesOnAnyChange) {
  canvas_machine();
  canvas_at(1);
  viv.wide = 1;
  viv.render_scale = 0;
  EXPECT_TRUE(viv_canvas_update(1920, 1080, true));
  EXPECT_EQ(text(viv_cv), "1920x900 n=4 at 320,50 vp 320,50 1280x800 style 0");
  ASSERT_NE(viv_layer3d(), nullptr);
  // A marker: it survives an update that changes nothing and is gone once the layers are
  // reallocated.
  viv_layer3d()[5] = 0x1FF;
  EXPECT_FALSE(viv_canvas_update(1920, 1080, true));
  EXPECT_EQ(viv_layer3d()[5], 0x1FF);
  // A view change in a sim frame that moves only the frame still reallocates
  // and holds the present until the next flip.
  viv_canvas_frame_view(0x44, 0);
  EXPECT_EQ(text(viv_cv), "1920x900 n=4 at 320,100 vp 0,0 1920x900 style 0");
  EXPECT_EQ(viv_layer3d()[5], 0);
  EXPECT_TRUE(viv_present_hold());
  // One pixel is enough only because composing returns without writing while the present is held.
  uint32_t dummy = 0;
  EXPECT_FALSE(viv_compose_vga(&dummy));
  flip(32000);
  EXPECT_FALSE(viv_present_hold());
  // No change of class: nothing happens.
  viv_canvas_frame_view(0x85, 0);
  EXPECT_FALSE(viv_present_hold());
}

TEST(CanvasGeometry, FrameViewNeedsAWindowAndNoMenu) {
  canvas_machine();
  viv.wide = 1;
  viv.render_scale = 0;
  viv_canvas_update(1920, 1080, true);
  viv_menu(1);
  viv_canvas_frame_view(0x41, 0);
  EXPECT_EQ(viv_view_get(), VCLASS_NONE);
  viv_menu(0);
  viv_canvas_frame_view(0x41, 0);
  EXPECT_EQ(viv_view_get(), VCLASS_FIT);
  // The frame view resizes the canvas by itself, without another update call: 900 / 200 = 4.5
  // rounds up to 5, and 5 * 320 = 1600.
  EXPECT_EQ(viv_cv.w, 1600);
}

TEST(CanvasGeometry, TestWindowOverridesHostSizeAndAspect) {
  canvas_machine();
  viv.wide = 1;
  viv.render_scale = 0;
  viv_set_view(0x44);
  viv_canvas_test_window(1920, 1080);
  viv_canvas_update(640, 480, true);
  // The test window also replaces the aspect passed in: all 1080 rows count, so N is 5 and the
  // frame starts at 1080 - 1000 = 80.
  EXPECT_EQ(text(viv_cv), "1920x1080 n=5 at 160,80 vp 0,0 1920x1080 style 0");
  viv_canvas_test_window(0, 0);
  viv_canvas_update(640, 480, true);
  EXPECT_EQ(viv_cv.w, 640);
}

TEST(CanvasGeometry, NoUpdateInsideADisplayPass) {
  canvas_machine();
  canvas_at(2);
  // While this flag is set the update is refused and the old scale stays; the same call succeeds
  // once it is cleared.
  viv_sbx = true;
  viv.render_scale = 3;
  EXPECT_FALSE(viv_canvas_update(960, 600, false));
  EXPECT_EQ(viv_cv.n, 2);
  viv_sbx = false;
  EXPECT_TRUE(viv_canvas_update(960, 600, false));
  EXPECT_EQ(viv_cv.n, 3);
}

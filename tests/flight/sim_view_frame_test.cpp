// The frame's view around the scene: the cockpit layout switch with its
// panel copies, the pictures of a view change, the rows of the 3D window,
// the second HUD layout held off outside the front view, and the probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_view.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t PAGE_SEG[3] = {0x6000, 0x7000, 0x8000};
constexpr uint16_t CTX0 = 0xF000, CTX1 = 0xF020, SAVE = 0xF040;

struct Log {
  std::vector<std::string> pics;
  int restores = 0, draws = 0;
  uint16_t h = 0, p = 0, layout_seen = 0xFF, probe_seen = 0xFFFF;
  int16_t rows = 0;
  uint16_t probe_to_leave = 0;
};
Log g;

void rec_scene(uint16_t h, uint16_t p, uint16_t, int32_t, int32_t, int32_t, int16_t x0, int16_t y0, int16_t w,
               int16_t rows) {
  g.draws++;
  g.h = h;
  g.p = p;
  g.rows = rows;
  g.layout_seen = dg_u8(SORTY_HUD_LAYOUT);
  g.probe_seen = dg_u16(SORTY_PROBE_HIT);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(w, 320);
  dg_w16(SORTY_PROBE_HIT, g.probe_to_leave);
}

uint8_t px(uint16_t page, int x, int y) { return mem_u8(page_es(page), uint16_t(y * 320 + x)); }
void put(uint16_t page, int x, int y, uint8_t v) { mem_w8(page_es(page), uint16_t(y * 320 + x), v); }

struct ViewFrame : ::testing::Test {
  std::string dir;
  SimViewCalls saved_view;
  void SetUp() override {
    dir = fx_temp_dir("sim_view");
    setenv("K390_VCLOCK", "1", 1);
    HostOptions o;
    host_options_default(&o);
    o.game_dir = dir.c_str();
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    vga_init();
    g = Log();
    sim_calls = sim_calls_neutral();
    sim_calls.gfx_restore_rect = [](int16_t, int16_t, int16_t, int16_t) { g.restores++; };
    sim_key_calls = sim_key_calls_default();
    sim_key_calls.pic_show = [](const char *name, uint16_t page) {
      g.pics.push_back(name);
      EXPECT_EQ(page, 2);
    };
    saved_view = sim_view_calls;
    sim_view_calls.scene_draw = rec_scene;
    for (uint16_t p = 0; p < 3; p++) page_seg_set(p, PAGE_SEG[p]);
    dg_w16(SORTY_GFX_CTX_PTR0, CTX0);
    dg_w16(SORTY_GFX_CTX_PTR1, CTX1);
    dg_w16(SORTY_SAVE_CTX_PTR, SAVE);
    dg_w16(uint16_t(CTX0 + GC_PAGE), 0);
    dg_w16(uint16_t(CTX1 + GC_PAGE), 1);
    dg_w16(uint16_t(SAVE + GC_PAGE), 1);
    dg_w16(SORTY_VIEW_MODE, 0);
    dg_w16(SORTY_VIEW_PREV, 0);
    dg_w16(SORTY_COCKPIT_VIEW, 1);
    dg_w16(SORTY_STRIP_PANEL_ON, 0);
    dg_w16(SORTY_PROBE_DELAY, 0);
    dg_w8(SORTY_PAGE_FLAG, 0);
    dg_w16(SORTY_OWN_HEADING, 0x1000);
    dg_w16(SORTY_CAM_SHIFT, 2);
  }
  void TearDown() override {
    sim_view_calls = saved_view;
    sim_calls = sim_calls_neutral();
    sim_key_calls = sim_key_calls_default();
    host_shutdown();
    unsetenv("K390_VCLOCK");
    fx_remove_tree(dir);
  }
  void frame(uint16_t view) {
    dg_w16(SORTY_VIEW_MODE, view);
    view_frame();
  }
};

TEST_F(ViewFrame, LeavingAndEnteringTheCockpitThroughTheBareFrontView) {
  put(1, 0, 150, 0xAB);   // saved background under the left panel corner
  put(0, 100, 95, 0x11);  // drawing page's panel area
  dg_w8(SORTY_HUD_LAYOUT, 1);
  frame(0x44);
  EXPECT_EQ(dg_u16(SORTY_COCKPIT_VIEW), 0);
  EXPECT_EQ(dg_u16(uint16_t(CTX0 + GC_CLIP_BOTTOM)), 199);
  EXPECT_EQ(dg_u16(uint16_t(CTX1 + GC_CLIP_BOTTOM)), 199);
  // The corner block goes to the drawing page, then the whole panel area back.
  EXPECT_EQ(px(0, 0, 150), 0xAB);
  EXPECT_EQ(px(1, 0, 150), 0xAB);
  EXPECT_EQ(px(1, 100, 95), 0x11);
  EXPECT_TRUE(g.pics.empty());  // only the display ramp changes
  EXPECT_EQ(dg_u16(SORTY_VIEW_PREV), 0x44);
  EXPECT_EQ(g.rows, 200);
  EXPECT_EQ(g.layout_seen, 0);
  EXPECT_EQ(dg_u8(SORTY_HUD_LAYOUT), 1);
  EXPECT_EQ(dg_u16(SORTY_DRAW_PAGE), 200);

  g = Log();
  frame(0x00);
  EXPECT_EQ(dg_u16(SORTY_COCKPIT_VIEW), 1);
  EXPECT_EQ(dg_u16(uint16_t(CTX0 + GC_CLIP_BOTTOM)), 90);
  EXPECT_EQ(g.pics, std::vector<std::string>{"256pit.pic"});
  EXPECT_EQ(g.restores, 2);  // entering the cockpit, and the front view's reload
  EXPECT_EQ(g.rows, 91);
  EXPECT_EQ(g.layout_seen, 1);  // the front view keeps the second layout
  EXPECT_EQ(dg_u16(SORTY_DRAW_PAGE), 91);
  // No change next frame: nothing reloaded.
  g = Log();
  frame(0x00);
  EXPECT_TRUE(g.pics.empty());
  EXPECT_EQ(g.restores, 0);
}

TEST_F(ViewFrame, RowsAndPicturesOfEachView) {
  struct Case {
    uint16_t view, strip;
    int16_t rows;
    const char *pic;
  } cases[] = {
      {0x41, 0, 157, "256rear.pic"}, {0x42, 0, 161, "256left.pic"}, {0x43, 0, 161, "256right.pic"},
      {0x87, 0, 200, nullptr},        {0x00, 1, 107, "256pit.pic"},
  };
  for (const Case &c : cases) {
    g = Log();
    dg_w16(SORTY_STRIP_PANEL_ON, c.strip);
    frame(c.view);
    EXPECT_EQ(g.rows, c.rows) << c.view;
    EXPECT_EQ(dg_u16(SORTY_DRAW_PAGE), uint16_t(c.rows)) << c.view;
    if (c.pic)
      EXPECT_EQ(g.pics, std::vector<std::string>{c.pic}) << c.view;
    else
      EXPECT_TRUE(g.pics.empty()) << c.view;
  }
  // The renderer gets the camera heading negated: chase at 1000h gives F000h.
  frame(0x87);
  EXPECT_EQ(g.h, 0xF000);
  EXPECT_EQ(g.p, 0);
}

TEST_F(ViewFrame, ProbeCountsOnlyAfterItsDelay) {
  dg_w8(SORTY_VIEW_COLLISION, 0);
  dg_w16(SORTY_PROBE_HIT, 0x0777);
  dg_w16(SORTY_PROBE_DELAY, 2);
  g.probe_to_leave = 0x0105;
  frame(0x00);
  EXPECT_EQ(g.probe_seen & 0xFF, 0);  // cleared before the scene
  EXPECT_EQ(dg_u16(SORTY_PROBE_DELAY), 1);
  EXPECT_EQ(dg_u8(SORTY_VIEW_COLLISION), 0);
  frame(0x00);
  EXPECT_EQ(dg_u16(SORTY_PROBE_DELAY), 0);
  EXPECT_EQ(dg_u8(SORTY_VIEW_COLLISION), 0);
  frame(0x00);
  EXPECT_EQ(dg_u8(SORTY_VIEW_COLLISION), 0x05);
}

}  // namespace

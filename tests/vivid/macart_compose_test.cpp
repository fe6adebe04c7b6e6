// The Mac modes of the canvas composition: a look's picture over the PC
// cockpit art, the front picture with its glass, display windows, lamps and
// warning lights, and the ordinary compose when the picture does not fit.
#include "drivers/pixdrive.h"
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "platform/mem.h"
#include "vivid/macart.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/vivid.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t TEST_DGROUP = 0x2000;
constexpr uint16_t TEST_PIT_SEG = 0x6000;

class MacCompose : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = viv;
    saved_cv = viv_cv;
    saved_view = cv_view;
    mem_init_machine();
    video_init();
    viv.classic = 0;
    viv.enabled = 1;
    viv.wide = 1;
    dir = fx_temp_dir("mac-compose");
    std::snprintf(viv.mac_art_path, sizeof viv.mac_art_path, "%s", dir.c_str());
    viv_mac_reset();
    cur_dgroup = TEST_DGROUP;
    page_seg_set(2, TEST_PIT_SEG);
    pit = seg_ptr(TEST_PIT_SEG);
    for (int i = 0; i < 256; i++) pal[i] = uint32_t(i) * 0x010203u;
    for (int i = 0; i < 64000; i++) addr[i] = uint16_t(i), frame[i] = 5;
    std::memset(pit, 5, 64000);
  }
  void TearDown() override {
    page_seg_set(2, 0);
    cur_dgroup = 0;
    viv_mac_reset();
    viv = saved;
    viv_cv = saved_cv;
    cv_view = saved_view;
    fx_remove_tree(dir);
  }
  void picture(const char *name, int w, int h, const std::vector<uint32_t> &colours, const FxBytes &px) {
    FxBytes f = fx_mpic(w, h, colours, px);
    ASSERT_TRUE(fx_write_file(dir + "/" + name + ".mpic", f.data(), f.size()));
  }
  void compose(const CanvasGeometry &g, bool l3d_set) {
    viv_cv = g;
    size_t px = size_t(g.w) * size_t(g.h);
    out.assign(px, 0xDEADBEEF);
    l3d.assign(px, l3d_set ? LayerCell(LC_SET | 20) : LayerCell(0));
    std::memset(&src, 0, sizeof src);
    src.l3d = l3d.data();
    src.smooth = 1;
    src.mac_allowed = true;
    compose_canvas(out.data(), frame, addr, pal, true, &src);
  }
  uint32_t at(int x, int y) const { return out[size_t(y) * size_t(viv_cv.w) + size_t(x)]; }

  VivOptions saved;
  CanvasGeometry saved_cv;
  int32_t saved_view;
  std::string dir;
  uint8_t *pit = nullptr;
  uint8_t frame[64000];
  uint16_t addr[64000];
  uint32_t pal[256];
  std::vector<uint32_t> out;
  std::vector<LayerCell> l3d;
  ComposeSrc src;
};

TEST_F(MacCompose, LookPictureOverThePcCockpit) {
  // RearCock, 64x40: left half opaque, right half see-through.
  FxBytes px(64 * 40);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 64; x++) px[size_t(y * 64 + x)] = x < 32 ? 1 : 0;
  picture("RearCock", 64, 40, {0x00FFFF, 0x102030}, px);
  // Classic columns 160 and up: the cockpit page's own pixels in rows
  // 0-49 and 150-199, other drawing in rows 50-99.
  for (int y = 0; y < 200; y++)
    for (int x = 160; x < 320; x++) {
      frame[y * 320 + x] = 7;
      pit[y * 320 + x] = y >= 50 && y < 100 ? 9 : 7;
    }
  mem_w16(TEST_DGROUP, SORTY_VIEW_PREV, 0x41);
  cv_view = VCLASS_FIT;
  CanvasGeometry g = {640, 400, 2, 0, 0, 0, 0, 640, 400, 0};
  compose(g, true);
  EXPECT_EQ(at(10, 10), 0x102030u);        // opaque Mac art, full gains
  EXPECT_EQ(at(500, 20), pal[20]);         // window over PC art: the world
  EXPECT_EQ(at(500, 150), pal[7]);         // window over live drawing: it stays
  EXPECT_EQ(at(500, 2 * 156), pal[20]);    // last row above the rear cockpit row
  EXPECT_EQ(at(500, 2 * 157), pal[7]);     // the cockpit row and below keep the frame
  // A view that is not a look composes as usual.
  cv_view = VCLASS_FULL;
  compose(g, true);
  EXPECT_EQ(at(10, 10), pal[5]);
  // So does the look with Mac art off.
  cv_view = VCLASS_FIT;
  viv.classic = 1;
  compose(g, true);
  EXPECT_EQ(at(10, 10), pal[5]);
}

TEST_F(MacCompose, FrontPictureElements) {
  const uint32_t A = 0x304050, B = 0xF0F0F0, C = 0x203040, W = 0x404040;
  FxBytes px(640 * 480, 1);
  auto fill = [&](int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) px[size_t(y * 640 + x)] = v;
  };
  fill(237, 9, 402, 175, 0);           // the HUD glass
  fill(0xF7, 0x10F, 0x188, 0x19E, 0);  // element 1, a display window
  fill(0x1D6, 0xFB, 0x1EF, 0x107, 3);  // element 4, a lamp: mostly C ...
  fill(0x1D6, 0xFB, 0x1D8, 0xFB, 2);   // ... a few bright B
  fill(0xF4, 0xEA, 0x113, 0xF6, 4);    // element 9, a warning light
  picture("CockpitOff", 640, 480, {0x00FFFF, A, B, C, W}, px);
  // The stock cockpit copy; element 9's classic rect differs from it now.
  viv_mac_pit_loaded();
  for (int y = 0x5E; y <= 0x66; y++)
    for (int x = 0x77; x <= 0x89; x++) frame[y * 320 + x] = 6;
  // The lamp's classic rect: bright on the left half, dark on the right.
  pal[250] = 0xFFFFFF;
  pal[251] = 0;
  for (int y = 0xB3; y <= 0xB9; y++)
    for (int x = 0x105; x <= 0x112; x++) frame[y * 320 + x] = x < 268 ? 250 : 251;
  frame[122 * 320 + 102] = 77;  // seen through element 1's window
  mem_w16(TEST_DGROUP, SORTY_VIEW_PREV, 0);
  cv_view = VCLASS_FRONT;
  CanvasGeometry g = {768, 480, 1, 224, 66, 0, 0, 768, 480, 1};
  compose(g, false);
  EXPECT_EQ(at(12, 10), A);                                   // plain Mac art
  EXPECT_EQ(at(360, 100), pal[frame[(100 - 66) * 320 + 136]]);  // glass above the cockpit row
  EXPECT_EQ(at(567, 255), B);                                 // lamp over bright classic pixels
  EXPECT_EQ(at(592, 255), C);                                 // ... over dark ones
  EXPECT_EQ(at(300, 240), 0x8D8D8Du);                         // lit warning light, x2.2
  EXPECT_EQ(at(360, 300), pal[77]);                           // the live display in the window
  // Not lit once the frame matches the stock copy again.
  for (int y = 0x5E; y <= 0x66; y++)
    for (int x = 0x77; x <= 0x89; x++) frame[y * 320 + x] = 5;
  compose(g, false);
  EXPECT_EQ(at(300, 240), W);
}

TEST_F(MacCompose, FrontPictureOfAnotherSizeComposesAsUsual) {
  FxMacPic p = fx_mac_pic(320, 200, 1);
  picture("CockpitOff", 320, 200, p.palette, p.pixels);
  mem_w16(TEST_DGROUP, SORTY_VIEW_PREV, 0);
  cv_view = VCLASS_FRONT;
  CanvasGeometry g = {768, 480, 1, 224, 66, 0, 0, 768, 480, 1};
  compose(g, false);
  EXPECT_EQ(at(12, 10), 0u);  // the extension without a 3D cell
  EXPECT_EQ(at(300, 100), pal[5]);
}

}  // namespace

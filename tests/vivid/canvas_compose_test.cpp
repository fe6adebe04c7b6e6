// Composition: which source each block shows, shade blend and night
// factors, the wide extension, the entry points, and one image whatever
// the number of threads.
#include "canvas_setup.h"
#include "vivid/par.h"
#include "vivid/viv_canvas_state.h"
#include <gtest/gtest.h>
#include <vector>

namespace {
// Composes a canvas from a classic 320 x 200 frame, its shadow cells and the layers, and compares
// single output pixels with colours worked out by hand. Most tests fill a Scene, change a few
// cells and call run, which hands everything to compose_canvas. Later ones go through
// viv_compose_vga and viv_compose_canonical, which work from the VGA pages and DAC, and the last
// checks viv_mac_gains alone. The fixture sets the global canvas viv_cv to scale N first, and a
// Scene sizes its buffers from viv_cv when it is built.
constexpr int32_t N = 3;

// Inputs and output of one composition. src points into the Scene's own arrays, so a copied Scene
// would still read the original's, and the buffers fit only the canvas that was current at
// construction.
struct Scene {
  uint8_t frame[64000];
  uint16_t addr[64000];
  uint32_t pal[256];
  ShadowCell shadow[64000];
  std::vector<LayerCell> l3d, lvec;
  std::vector<uint8_t> night;
  std::vector<uint32_t> out;
  ComposeSrc src;

  Scene() {
    for (int i = 0; i < 64000; i++) {
      // Since 7 is odd, any 256 pixels in a row hold 256 different colours, so a pixel taken from
      // a neighbour shows up. Pixel 5 is 23h, pixel 6 is 2Ah.
      frame[i] = uint8_t(i * 7);
      addr[i] = uint16_t(i);
      shadow[i] = {};
    }
    // The odd multiplier keeps all 256 entries distinct, so an output pixel tells which index it
    // came from: 20h gives 204060h.
    for (int i = 0; i < 256; i++) pal[i] = uint32_t(i * 0x010203u) & 0xFFFFFF;
    size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
    l3d.assign(px, 0);
    lvec.assign(px, 0);
    night.assign(px, 0);
    // Palette values have a zero top byte, so a pixel left unwritten can match none of them.
    out.assign(px, 0xDEADBEEF);
    src = {};
    src.shadow = shadow;
    src.l3d = l3d.data();
    src.lvec = lvec.data();
    src.night = night.data();
    src.smooth = 1;
  }
  // Index of the canvas cell in row r, column i of the N x N block of classic pixel (cx, cy). It
  // uses N, not viv_cv.n, so the canvas must be at scale 3. With the frame at 0,0 on a canvas 960
  // wide, at(20, 0, 2, 2) is 2 * 960 + 62 = 1982.
  size_t at(int32_t cx, int32_t cy, int32_t r = 0, int32_t i = 0) const {
    return size_t(viv_cv.frame_y + N * cy + r) * size_t(viv_cv.w) + size_t(viv_cv.frame_x + N * cx + i);
  }
  void run(bool on = true) { compose_canvas(out.data(), frame, addr, pal, on, &src); }
  uint32_t px(int32_t cx, int32_t cy, int32_t r = 0, int32_t i = 0) const { return out[at(cx, cy, r, i)]; }
};

class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_machine();
    canvas_at(N);
  }
};

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
}  // namespace

TEST_F(Compose, ScreenOffIsBlack) {
  Scene s;
  // Starts non-zero so that the check below proves the marks are cleared along with the image.
  std::vector<uint8_t> marks(s.out.size(), 9);
  s.src.marks = marks.data();
  s.run(false);
  for (size_t i = 0; i < s.out.size(); i++) {
    ASSERT_EQ(s.out[i], 0u);
    ASSERT_EQ(marks[i], 0);
  }
}

TEST_F(Compose, NoLayerContentGivesTheClassicFrameScaled) {
  Scene s;
  s.shadow[10] = {SH_VEC, s.frame[10], 1, 0};
  s.run();
  for (int32_t cy = 0; cy < 200; cy++)
    for (int32_t cx = 0; cx < 320; cx++)
      for (int32_t r = 0; r < N; r++)
        for (int32_t i = 0; i < N; i++) ASSERT_EQ(s.px(cx, cy, r, i), s.pal[s.frame[cy * 320 + cx]]);
}

TEST_F(Compose, Stale3dCellShowsTheClassicColour) {
  Scene s;
  // The shadow records a colour one off the page's, so something else has since drawn there and
  // the layer cell must be ignored. Pixel 6 still agrees and shows its cell: set bit 100h with
  // colour 20h.
  s.shadow[5] = {SH_3D, uint8_t(s.frame[5] + 1), 0, 0};
  s.shadow[6] = {SH_3D, s.frame[6], 0, 0};
  s.l3d[s.at(5, 0)] = 0x120;
  s.l3d[s.at(6, 0)] = 0x120;
  s.run();
  EXPECT_EQ(s.px(5, 0), s.pal[s.frame[5]]);
  EXPECT_EQ(s.px(6, 0), s.pal[0x20]);
  EXPECT_EQ(s.px(6, 0, 1, 1), s.pal[s.frame[6]]);   // unset cell: the classic colour
}

TEST_F(Compose, VectorBlocks) {
  Scene s;
  s.shadow[20] = {SH_VEC, s.frame[20], 33, 0};
  s.run();
  EXPECT_EQ(s.px(20, 0, 1, 1), s.pal[s.frame[20]]);   // no vector cell: the classic colour
  s.lvec[s.at(20, 0)] = 0x150;
  s.run();
  EXPECT_EQ(s.px(20, 0), s.pal[0x50]);
  EXPECT_EQ(s.px(20, 0, 1, 1), s.pal[33]);   // the colour under the line
  // With under3d set, a cell the vector layer leaves free shows the 3D cell below it, if one is
  // set, and otherwise still the colour under the line.
  s.shadow[20].under3d = 1;
  s.l3d[s.at(20, 0, 2, 2)] = 0x144;
  s.night[s.at(20, 0, 2, 2)] = 128;
  s.run();
  EXPECT_EQ(s.px(20, 0, 1, 1), s.pal[33]);
  // 4488CCh at factor 128 becomes 224466h: red is (68 * 128 + 128) >> 8 = 34.
  uint32_t c = s.pal[0x44];
  EXPECT_EQ(s.px(20, 0, 2, 2), rgb((((c >> 16) & 255) * 128 + 128) >> 8, (((c >> 8) & 255) * 128 + 128) >> 8,
                                   ((c & 255) * 128 + 128) >> 8));
}

TEST_F(Compose, NightFactorsOnPlainArtOfTheNightColours) {
  Scene s;
  // Classic pixel 0 of colour 70h takes its night factor, colour 90h not.
  s.frame[0] = 0x70;
  s.frame[1] = 0x90;
  s.pal[0x70] = rgb(201, 100, 3);
  s.night[s.at(0, 0)] = 128;
  s.night[s.at(0, 0, 0, 1)] = 255;
  s.night[s.at(0, 0, 0, 2)] = 0;
  s.night[s.at(1, 0)] = 128;
  s.run();
  EXPECT_EQ(s.px(0, 0), rgb(101, 50, 2));
  // Factors 255 and 0 both mean unchanged. Multiplying by 255 would give (201 * 255 + 128) >> 8 =
  // 200 instead of 201, and multiplying by 0 would give black.
  EXPECT_EQ(s.px(0, 0, 0, 1), s.pal[0x70]);
  EXPECT_EQ(s.px(0, 0, 0, 2), s.pal[0x70]);
  EXPECT_EQ(s.px(1, 0), s.pal[0x90]);
}

TEST_F(Compose, ShadeBlendStaysInsideItsRamp) {
  Scene s;
  s.pal[0x2E] = rgb(0, 0, 0);
  s.pal[0x2F] = rgb(64, 128, 255);
  s.pal[0x30] = rgb(255, 255, 255);
  s.frame[0] = 0x2F;
  s.frame[1] = 0x2E;
  s.shadow[0] = {SH_3D, 0x2F, 0, 0};
  s.shadow[1] = {SH_3D, 0x2E, 0, 0};
  s.l3d[s.at(0, 0)] = LayerCell(0x2F | LC_SET | (33 << LC_SHADE_SHIFT));
  s.l3d[s.at(1, 0)] = LayerCell(0x2E | LC_SET | (33 << LC_SHADE_SHIFT));
  s.l3d[s.at(1, 0, 0, 1)] = LayerCell(0x2E | LC_SET | (32 << LC_SHADE_SHIFT));
  s.run();
  // 2Fh ends its ramp, so it must not blend towards 30h; one 64th of that white would already turn
  // red 64 into 67.
  EXPECT_EQ(s.px(0, 0), s.pal[0x2F]);
  // Shade 33 is one step above the neutral 32 and adds 1/64 of the next colour, rounded: 64, 128
  // and 255 over black 2Eh give 1, 2 and 4. Shade 32 in the next cell gives 2Eh itself.
  EXPECT_EQ(s.px(1, 0), rgb((64 + 32) >> 6, (128 + 32) >> 6, (255 + 32) >> 6));
  EXPECT_EQ(s.px(1, 0, 0, 1), 0u);
  s.src.smooth = 0;
  s.run();
  EXPECT_EQ(s.px(1, 0), 0u);
}

TEST_F(Compose, AddressOutsideThePageIsPlain) {
  Scene s;
  // FFFFh is 65535, past the 64000 shadow cells, so no cell can be looked up for this pixel and
  // its layer content must not show.
  s.addr[3] = 0xFFFF;
  s.shadow[3] = {SH_3D, s.frame[3], 0, 0};
  s.l3d[s.at(3, 0)] = 0x111;
  s.run();
  EXPECT_EQ(s.px(3, 0), s.pal[s.frame[3]]);
}

TEST_F(Compose, WideExtensionShowsLayersAroundTheFrame) {
  viv.wide = 1;
  viv.render_scale = N;
  viv_set_view(0x44);
  viv_canvas_update(1200, 700, false);
  ASSERT_GT(viv_cv.frame_x, 0);
  // Built only after the canvas update, because the layers take their size from the new canvas.
  // Cells 5 to 7 lie in its first row, outside the frame.
  Scene s;
  s.l3d[5] = 0x122;
  s.lvec[6] = 0x133;
  s.run();
  EXPECT_EQ(s.out[5], s.pal[0x22]);
  EXPECT_EQ(s.out[6], 0u);   // the frame's own vector layer is not the wide one
  EXPECT_EQ(s.out[7], 0u);
  std::vector<LayerCell> wv(s.out.size(), 0);
  wv[6] = 0x133;
  s.src.widevec = wv.data();
  s.run();
  EXPECT_EQ(s.out[6], s.pal[0x33]);
  // Without layers the extension stays black.
  s.src.l3d = s.src.lvec = nullptr;
  s.src.widevec = nullptr;
  s.run();
  EXPECT_EQ(s.out[5], 0u);
}

TEST_F(Compose, SameImageWithOneAndEightThreads) {
  viv.wide = 1;
  viv.render_scale = N;
  viv_set_view(0x44);
  viv_canvas_update(1200, 700, false);
  Scene s;
  for (int i = 0; i < 64000; i += 3) s.shadow[i] = {uint8_t(1 + i % 3), s.frame[i], uint8_t(i), uint8_t(i & 1)};
  // Steps of 5 run through all 64 shades, since 5 and 64 share no factor, and the largest, 63 <<
  // 10, still fits a 16-bit cell.
  for (size_t i = 0; i < s.l3d.size(); i += 5) s.l3d[i] = LayerCell(0x100 | (i & 0xFF) | ((i % 64) << 10));
  for (size_t i = 0; i < s.lvec.size(); i += 11) s.lvec[i] = LayerCell(0x100 | (i & 0xFF));
  for (size_t i = 0; i < s.night.size(); i += 2) s.night[i] = uint8_t(i);
  viv_par_cap(1);
  s.run();
  std::vector<uint32_t> one = s.out;
  viv_par_cap(8);
  s.run();
  viv_par_cap(0);
  EXPECT_TRUE(one == s.out);
}

// Rows are streamed to the image whatever their alignment: a canvas 963
// wide (the frame at x 1, a column of extension left and two right) into
// an image that starts one pixel past an aligned address.
TEST_F(Compose, OddWidthIntoAnUnalignedImage) {
  CanvasGeometry saved = viv_cv;
  // Set by hand, without viv_canvas_update, so the Scene inside the block gets buffers of this
  // size and the saved geometry has to be put back afterwards.
  viv_cv = {963, 600, N, 1, 0, 0, 0, 963, 600, 0};
  {
    Scene s;
    std::vector<uint32_t> img(s.out.size() + 4, 0xDEADBEEF);
    uint32_t *out = img.data() + 1;
    for (int32_t threads : {1, 8}) {
      viv_par_cap(threads);
      compose_canvas(out, s.frame, s.addr, s.pal, true, &s.src);
      for (int32_t y = 0; y < 600; y++)
        for (int32_t x = 0; x < 963; x++) {
          // Column 1 maps to classic column 0 and column 960 to 959 / 3 = 319; columns 0, 961 and
          // 962 are extension and black, as no layer cell is set.
          uint32_t want = x < 1 || x >= 961 ? 0 : s.pal[s.frame[(y / N) * 320 + (x - 1) / N]];
          ASSERT_EQ(out[size_t(y) * 963 + size_t(x)], want) << x << "," << y << " threads " << threads;
        }
      // The pixels just before and just after the image must survive, which catches a streamed
      // write that spills over either end.
      EXPECT_EQ(img[0], 0xDEADBEEF);
      EXPECT_EQ(img[s.out.size() + 1], 0xDEADBEEF);
    }
    viv_par_cap(0);
  }
  viv_cv = saved;
}

TEST_F(Compose, UnchangedScreenReportsNoChange) {
  uint32_t *img = new uint32_t[size_t(viv_cv.w) * size_t(viv_cv.h)];
  vga_dac_set(10, 20, 30, 40);
  std::memset(vga_page(0xA000), 9, 64000);
  // The result is not checked here, as it depends on what was composed before; this call only sets
  // the image the next one is compared with.
  viv_compose_vga(img);
  EXPECT_FALSE(viv_compose_vga(img));
  vga_page(0xA000)[100] = 10;
  EXPECT_TRUE(viv_compose_vga(img));
  delete[] img;
}

// The change test runs per canvas row inside the pooled rows: one changed
// classic pixel changes exactly its N canvas rows, and the rows kept for
// the next test are the new ones.
TEST_F(Compose, ChangeTestFindsTheRowsOfOneChangedPixel) {
  size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
  std::vector<uint32_t> img(px);
  vga_dac_set(10, 20, 30, 40);
  std::memset(vga_page(0xA000), 9, 64000);
  viv_par_cap(8);
  viv_compose_vga(img.data());
  const uint8_t *rows = nullptr;
  for (int32_t y : {0, 77, 199}) {
    vga_page(0xA000)[y * 320 + 100] = 10;
    EXPECT_TRUE(viv_compose_vga(img.data())) << y;
    ASSERT_EQ(viv_compose_rows_changed(&rows), viv_cv.h);
    // Classic row 77 starts at canvas row 231 below frame_y and covers 231 to 233.
    int32_t first = viv_cv.frame_y + N * y;
    for (int32_t r = 0; r < viv_cv.h; r++)
      EXPECT_EQ(rows[r], r >= first && r < first + N ? 1 : 0) << "pixel row " << y << ", canvas row " << r;
    EXPECT_FALSE(viv_compose_vga(img.data())) << y;
    // rows is not fetched again, so this relies on the flags staying in the same buffer from one
    // composition to the next.
    for (int32_t r = 0; r < viv_cv.h; r++) ASSERT_EQ(rows[r], 0) << r;
    vga_page(0xA000)[y * 320 + 100] = 9;
    EXPECT_TRUE(viv_compose_vga(img.data())) << y;
  }
  viv_par_cap(0);
}

TEST_F(Compose, CanonicalShowsTheWorkPageAsTheFlipWill) {
  size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
  std::vector<uint32_t> img(px), after(px);
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i), uint8_t(i >> 1), uint8_t(i >> 2));
  // Byte 700 becomes 100, so a zero read there from the shown page after the canonical call proves
  // that the work page was not left in its place.
  for (int i = 0; i < 64000; i++) vga_page(CANVAS_TEST_WORK)[i] = uint8_t(i / 7);
  std::memset(vga_page(0xA000), 0, 64000);
  ASSERT_EQ(viv_compose_canonical(img.data(), 64000), 1);
  EXPECT_EQ(vga_page(0xA000)[700], 0);   // the shown page is put back
  flip(32000);
  viv_compose_vga(after.data());
  EXPECT_TRUE(img == after);
  viv_menu(1);
  EXPECT_EQ(viv_compose_canonical(img.data(), 64000), 0);
  viv_menu(0);
}

TEST(MacGains, ExactOverAWholeBrightPage) {
  uint32_t hist[256] = {};
  hist[0] = 500;   // colour 0 never counts
  hist[1] = 64000;
  static uint8_t pal_a[768], pal_b[768], pal_c[768];
  pal_a[3] = pal_a[4] = pal_a[5] = 63;   // stock colour 1 full white
  pal_b[3] = 10;
  // The expected gains fit the white entry of pal_a: green 128 against 255 gives 129, while the
  // zero green of pal_b would give the full 256. Blue is 0 because the live colour is black there
  // and the stock one is not; a stock sum of 0 gives 256 instead, as the dark palettes show.
  const uint8_t *stock[3] = {pal_b, pal_a, pal_c};
  uint32_t live[256] = {};
  live[1] = rgb(255, 128, 0);
  int32_t g[3];
  viv_mac_gains(hist, stock, live, g);
  EXPECT_EQ(g[0], 256);
  EXPECT_EQ(g[1], 129);   // (128 x 256 + 127) / 255, rounded
  EXPECT_EQ(g[2], 0);
  const uint8_t *dark[3] = {pal_c, pal_c, pal_c};
  viv_mac_gains(hist, dark, live, g);
  EXPECT_EQ(g[0], 256);   // stock sum 0: full gain
}

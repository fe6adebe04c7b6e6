// The span rasteriser: face colours and shading, edges and walls into the
// span tables, the colour kinds of the span filler, the 3D line, the page
// edges and the reports to the Vivid page shadow.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "r3d_seg.h"

namespace {

constexpr uint16_t PAGE_SEG = 0x7000;
constexpr size_t GUARD = 64;

bool shadow = true;
std::vector<std::tuple<uint16_t, uint16_t, int32_t>> spans;  // seg, off, count
std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> pixels;
void rec_span(uint16_t seg, uint16_t off, int32_t n) { spans.emplace_back(seg, off, n); }
void rec_px(uint16_t seg, uint16_t off, uint8_t c) { pixels.emplace_back(seg, off, c); }

struct Raster : ::testing::Test {
  // The page with guard bytes after its 64 KB.
  std::vector<uint8_t> buf = std::vector<uint8_t>(R3D_TEST_PAGE_BYTES + GUARD, 0);

  void SetUp() override {
    r3d_blank_segment();
    put_words(SORTY_R3D_VIEWPORT, {0, 0, 319, 199});
    dg_w16(SORTY_R3D_PAGE_SEG, PAGE_SEG);
    gfxlib_rows_mcga();
    for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
      dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), 0x7FFF);
      dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), 0x8001);
    }
    dg_w16(SORTY_SPAN_TOP, 0x7FFF);
    r3d_test_page = buf.data();
    spans.clear();
    pixels.clear();
    r3d_viv.shadow_on = &shadow;
    r3d_viv.rec_span3d = rec_span;
    r3d_viv.rec_3d = rec_px;
  }
  void TearDown() override { r3d_test_page = nullptr; }
  static int16_t left(int r) { return dg_s16(uint16_t(SORTY_SPAN_LEFT + 2 * r)); }
  static int16_t right(int r) { return dg_s16(uint16_t(SORTY_SPAN_RIGHT + 2 * r)); }
  static void set_span(int r, int l, int rt) {
    dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), uint16_t(l));
    dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), uint16_t(rt));
  }
  static void set_edge(uint16_t e, int xa, int ya, int xb, int yb) {
    put_words(e, {xa, 0, ya, 0, xb, 0, yb, 0});
  }
  uint8_t px(int x, int y) const { return buf[size_t(y) * 320 + size_t(x)]; }
};

TEST_F(Raster, ModeLetterAndRowOffsets) {
  mem_set(R3D_TEST_SEG, SORTY_ROW_OFFSETS, 0, 400);
  gfxlib_mode_init('x');  // another mode: the letter only
  EXPECT_EQ(dg_u16(SORTY_GFX_MODE_LETTER), 'X');
  EXPECT_EQ(dg_u16(uint16_t(SORTY_ROW_OFFSETS + 2)), 0);
  dg_w16(SORTY_GFX_MODE, 0);
  gfxlib_mode_init('m');
  EXPECT_EQ(dg_u16(SORTY_GFX_MODE_LETTER), 'M');
  EXPECT_EQ(dg_u16(SORTY_GFX_MODE), 0x70);
  EXPECT_EQ(dg_u16(uint16_t(SORTY_ROW_OFFSETS + 2 * 199)), 199 * 320);
}

TEST_F(Raster, FaceColourShading) {
  struct { uint16_t c; uint8_t shade; uint16_t want; } cases[] = {
      {0xFFA3, 5, 0xFFA0},    // A3h - 5 = 9Eh is below the block's first colour
      {0xFFB7, 3, 0xFFB4},
      {0xFF9F, 3, 0xFF9F},    // below A0h: never shaded
      {0x12B7, 3, 0x12B7},    // a dithered pair is not shaded
      {0xFFA2, 0xB0, 0xFFF2}, // the byte difference wraps and is kept
  };
  for (auto &c : cases) {
    dg_w8(SORTY_OBJ_SHADE, c.shade);
    r3d_setcolor_M(c.c);
    EXPECT_EQ(dg_u16(SORTY_R3D_COLOUR), c.want) << std::hex << c.c;
  }
}

TEST_F(Raster, EdgesIntoSpanTables) {
  const uint16_t e = SORTY_EDGE_REC;
  set_edge(e, 5, 5, 5, 5);  // one pixel
  r3d_edge_dda(e);
  EXPECT_EQ(left(5), 5);
  EXPECT_EQ(right(5), 5);
  EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 5);
  // x-major, B given first: rows 20 [10,10], 21 [11,12], 22 [13,14].
  set_edge(e, 14, 22, 10, 20);
  r3d_edge_dda(e);
  const int xl[] = {10, 11, 13}, xr[] = {10, 12, 14};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(left(20 + i), xl[i]);
    EXPECT_EQ(right(20 + i), xr[i]);
  }
  // y-major upward (10,14)-(11,10): rows 14, 13 at 10, then 11.
  set_edge(e, 10, 14, 11, 10);
  r3d_edge_dda(e);
  for (int r = 10; r <= 14; r++) EXPECT_EQ(right(r), r >= 13 ? 10 : 11) << r;
  EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 5);
  // An end row outside the window: nothing at all.
  put_words(SORTY_R3D_VIEWPORT, {0, 30, 319, 199});
  set_edge(e, 50, 29, 60, 40);
  r3d_edge_dda(e);
  EXPECT_EQ(left(35), 0x7FFF);
  EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 5);
}

TEST_F(Raster, WallsAndTheirClamping) {
  put_words(SORTY_R3D_VIEWPORT, {0, 10, 319, 100});
  r3d_wall_fill(7, 7, 40);      // one row: nothing
  r3d_wall_fill(12, 12, 40);
  r3d_wall_fill(5, 10, 40);     // ends on the top row: nothing
  EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 0x7FFF);
  r3d_wall_fill(120, 95, 40);   // clamped to 95..100
  EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 95);
  EXPECT_EQ(left(100), 40);
  EXPECT_EQ(right(95), 40);
  EXPECT_EQ(left(101), 0x7FFF);
  EXPECT_EQ(left(94), 0x7FFF);
}

TEST_F(Raster, ColourKindsOnOneSpan) {
  struct {
    uint16_t colour;
    uint8_t old;
    uint8_t want[4];   // x = 4..7 of row 10
    bool reported;     // a span report (else per pixel)
  } cases[] = {
      {0x1234, 0xEE, {0x34, 0x12, 0x34, 0x12}, true},  // x + y even: low byte
      {0xFF34, 0xEE, {0x34, 0x34, 0x34, 0x34}, true},
      {0xFC55, 0xEE, {0xEE, 0x55, 0xEE, 0x55}, true},  // checker: x + row odd
      {0xFD0F, 0xF0, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {0xFE0F, 0xF3, {0x03, 0x03, 0x03, 0x03}, false},
      {0xFB55, 0xEE, {0xEE, 0xEE, 0xEE, 0xEE}, false},  // nothing drawn
  };
  for (auto &c : cases) {
    spans.clear();
    pixels.clear();
    for (int x = 0; x < 12; x++) buf[10 * 320 + x] = c.old;
    set_span(10, 4, 7);
    dg_w16(SORTY_SPAN_TOP, 10);
    dg_w16(SORTY_R3D_COLOUR, c.colour);
    r3d_fill_M();
    for (int i = 0; i < 4; i++) EXPECT_EQ(px(4 + i, 10), c.want[i]) << std::hex << c.colour << " x " << 4 + i;
    EXPECT_EQ(px(3, 10), c.old);
    EXPECT_EQ(px(8, 10), c.old);
    // The row is consumed and left clean.
    EXPECT_EQ(left(10), 0x7FFF);
    EXPECT_EQ(right(10), int16_t(0x8001));
    EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 0x7FFF);
    if (c.reported) {
      ASSERT_EQ(spans.size(), 1u);
      EXPECT_EQ(spans[0], std::make_tuple(PAGE_SEG, uint16_t(10 * 320 + 4), int32_t(4)));
    } else {
      EXPECT_TRUE(spans.empty());
      EXPECT_EQ(pixels.size(), (c.colour >> 8) == 0xFB ? 0u : 4u);
    }
  }
  dg_w16(SORTY_R3D_COLOUR, 0x1234);
  r3d_fill_M();
  EXPECT_EQ(dg_u16(SORTY_DITHER_PAIR), 0x1234);
}

TEST_F(Raster, CheckerWithoutRowsOnlyRewritesTheTop) {
  set_span(10, 4, 7);
  dg_w16(SORTY_SPAN_TOP, 0x8000);  // above 7FFEh unsigned
  dg_w16(SORTY_R3D_COLOUR, 0xFC55);
  r3d_fill_M();
  EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 0x7FFF);
  EXPECT_EQ(left(10), 4);
  EXPECT_EQ(px(5, 10), 0);
}

TEST_F(Raster, SpansOutsideOrEmpty) {
  put_words(SORTY_R3D_VIEWPORT, {20, 0, 319, 199});
  set_span(10, 4, 7);   // wholly left of x0: reset, not drawn, not reported
  set_span(11, 30, 28); // left beyond right: an empty span, still reported
  set_span(12, 10, 25); // cut at x0
  dg_w16(SORTY_SPAN_TOP, 10);
  dg_w16(SORTY_R3D_COLOUR, 0xFF09);
  r3d_fill_M();
  for (int x = 0; x < 40; x++) {
    EXPECT_EQ(px(x, 10), 0);
    EXPECT_EQ(px(x, 11), 0);
    EXPECT_EQ(px(x, 12), x >= 20 && x <= 25 ? 9 : 0) << x;
  }
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], std::make_tuple(PAGE_SEG, uint16_t(11 * 320 + 30), int32_t(-1)));
  EXPECT_EQ(spans[1], std::make_tuple(PAGE_SEG, uint16_t(12 * 320 + 20), int32_t(6)));
  for (int r = 10; r <= 12; r++) EXPECT_EQ(left(r), 0x7FFF);
}

TEST_F(Raster, PageEdgesAndTheSixteenBitWrap) {
  // The last row up to the last column of the page.
  set_span(199, 300, 319);
  dg_w16(SORTY_SPAN_TOP, 199);
  dg_w16(SORTY_R3D_COLOUR, 0xFF07);
  r3d_fill_M();
  EXPECT_EQ(buf[63999], 7);
  EXPECT_EQ(buf[63980], 7);
  EXPECT_EQ(buf[63979], 0);
  EXPECT_EQ(buf[64000], 0);
  // A row offset near the top of the 64 KB and a wide window: the address
  // wraps to the start of the page and no write passes its end.
  put_words(SORTY_R3D_VIEWPORT, {0, 0, 600, 199});
  dg_w16(uint16_t(SORTY_ROW_OFFSETS + 2 * 5), 0xFFF0);
  set_span(5, 0, 31);
  dg_w16(SORTY_SPAN_TOP, 5);
  dg_w16(SORTY_R3D_COLOUR, 0xFF08);
  r3d_fill_M();
  EXPECT_EQ(buf[0xFFF0], 8);
  EXPECT_EQ(buf[0xFFFF], 8);
  EXPECT_EQ(buf[0x000F], 8);
  EXPECT_EQ(buf[0x0010], 0);
  for (size_t g = 0; g < GUARD; g++) EXPECT_EQ(buf[R3D_TEST_PAGE_BYTES + g], 0) << g;
  // The line does the same.
  const uint16_t e = SORTY_EDGE_REC;
  set_edge(e, 0, 5, 40, 5);
  r3d_line_M(e);
  EXPECT_EQ(buf[0x0017], 8);
  for (size_t g = 0; g < GUARD; g++) EXPECT_EQ(buf[R3D_TEST_PAGE_BYTES + g], 0) << g;
}

TEST_F(Raster, LinePixels) {
  const uint16_t e = SORTY_EDGE_REC;
  struct {
    int xa, ya, xb, yb;
    std::vector<std::pair<int, int>> px;
  } cases[] = {
      // x-major: n = 5, err from -2; a row step whenever err reaches 0.
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      // y-major from the top end, stepping toward the other end's x.
      {9, 14, 10, 10, {{10, 10}, {10, 11}, {9, 12}, {9, 13}, {9, 14}}},
      {7, 7, 7, 7, {{7, 7}}},
  };
  for (auto &c : cases) {
    std::fill(buf.begin(), buf.end(), 0);
    pixels.clear();
    dg_w16(SORTY_R3D_COLOUR, 0xFF0C);
    set_edge(e, c.xa, c.ya, c.xb, c.yb);
    r3d_line_M(e);
    size_t lit = 0;
    for (size_t i = 0; i < R3D_TEST_PAGE_BYTES; i++) lit += buf[i] != 0;
    EXPECT_EQ(lit, c.px.size());
    for (auto [x, y] : c.px) EXPECT_EQ(px(x, y), 0x0C) << x << "," << y;
    ASSERT_EQ(pixels.size(), c.px.size());
    EXPECT_EQ(std::get<1>(pixels[0]), uint16_t(c.px[0].second * 320 + c.px[0].first));
  }
  // Without the shadow nothing is reported.
  shadow = false;
  pixels.clear();
  r3d_line_M(e);
  shadow = true;
  EXPECT_TRUE(pixels.empty());
}

}  // namespace

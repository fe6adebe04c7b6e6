// The 3D edge clipper and the polygon assembly: outcodes, exact intercepts,
// the bisections of 32-bit coordinates, walls along the side borders, the
// closing edge between near-plane crossings and faces sharing an edge.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "r3d_seg.h"
#include "render3d/r3d_clip.h"

namespace {

struct Clip : ::testing::Test {
  std::vector<uint8_t> buf = std::vector<uint8_t>(R3D_TEST_PAGE_BYTES, 0);

  void SetUp() override {
    r3d_blank_segment();
    put_words(SORTY_R3D_VIEWPORT, {0, 0, 99, 49});
    gfxlib_rows_mcga();
    for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
      dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), 0x7FFF);
      dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), 0x8001);
    }
    dg_w16(SORTY_SPAN_TOP, 0x7FFF);
    put_words(SORTY_POLY_CLIP, {0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0});
    r3d_test_page = buf.data();
  }
  void TearDown() override { r3d_test_page = nullptr; }
  static uint16_t edge(int k) { return sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(k)); }
  // An edge as built: six 32-bit values.
  static void build(uint16_t e, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t nx = 0, int32_t ny = 0) {
    const int32_t v[6] = {xa, ya, xb, yb, nx, ny};
    for (int i = 0; i < 6; i++) dg_w32(uint16_t(e + 4 * i), uint32_t(v[i]));
  }
  static int16_t w(uint16_t e, uint16_t off) { return dg_s16(uint16_t(e + off)); }
  static uint16_t flags(uint16_t e) { return dg_u16(uint16_t(e + EDGE_FLAGS)); }
  uint8_t px(int x, int y) const { return buf[size_t(y) * 320 + size_t(x)]; }
};

TEST_F(Clip, Outcodes) {
  struct { int32_t x, y; uint8_t c16, c32; } cases[] = {
      {50, 20, 0, 0},     {-1, 20, 4, 4},    {100, 20, 8, 8},  {50, -1, 1, 1},
      {50, 50, 2, 2},     {-1, -1, 5, 5},    {100, 50, 10, 10},
      {70000, 20, 0, 8},  {20, 0x10005, 0, 2},  // 32-bit only: at or past 65536
  };
  for (auto &c : cases) {
    if (c.x == int16_t(c.x) && c.y == int16_t(c.y)) {
      EXPECT_EQ(r3d_outcode16(int16_t(c.x), int16_t(c.y)), c.c16) << c.x << "," << c.y;
    }
    EXPECT_EQ(r3d_outcode32(c.x, c.y), c.c32) << c.x << "," << c.y;
  }
  // Outcode16 raises the overflow byte when x - x0 leaves 16 bits.
  put_words(SORTY_R3D_VIEWPORT, {-100, 0, 99, 49});
  dg_w8(SORTY_CLIP_OVERFLOW, 0);
  r3d_outcode16(32700, 10);
  EXPECT_EQ(dg_u8(SORTY_CLIP_OVERFLOW), 1);
  EXPECT_EQ(r3d_on_border(-100 & 0xFFFF, 10), 1);  // x0 as an unsigned word
  EXPECT_EQ(r3d_on_border(50, 49), 1);
  EXPECT_EQ(r3d_on_border(50, 48), 0);
  EXPECT_EQ(r3d_on_border(0x10000 + 99, 10), 0);
}

TEST_F(Clip, SixteenBitEdges) {
  const uint16_t e = edge(0);
  // Inside: flags 0, coordinates kept.
  build(e, 10, 10, 20, 30);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), 0);
  // Both above: invisible.
  build(e, 10, -10, 20, -1);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), R3D_EDGE_INVISIBLE);
  // Wholly left: a left wall, its rows the unclipped ones.
  build(e, -10, 5, -20, 30);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), R3D_EDGE_LEFT_WALL);
  EXPECT_EQ(w(e, EDGE_WALL_A), 5);
  EXPECT_EQ(w(e, EDGE_WALL_B), 30);
  // Wholly right and partly below: the row beyond the bottom is clamped.
  build(e, 150, 10, 120, 70);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), R3D_EDGE_RIGHT_WALL);
  EXPECT_EQ(w(e, EDGE_WALL_B), 49);
  // Leaving through the right: B at x1 = 99, y = 40 + (-51 x 20) / 100 = 30;
  // code: B right -> bit 2.
  build(e, 50, 20, 150, 40);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), 0x0404);
  EXPECT_EQ(w(e, EDGE_CXA), 50);
  EXPECT_EQ(w(e, EDGE_CYA), 20);
  EXPECT_EQ(w(e, EDGE_CXB), 99);
  EXPECT_EQ(w(e, EDGE_CYB), 30);
  EXPECT_EQ(w(e, EDGE_WALL_A), 20);
  EXPECT_EQ(w(e, EDGE_WALL_B), 40);
  EXPECT_EQ(dg_s16(SORTY_CLIP_DX), 100);
  EXPECT_EQ(dg_s16(SORTY_CLIP_DY), 20);
  EXPECT_EQ(dg_u8(SORTY_CLIP_CODE_B16), 8);
}

TEST_F(Clip, Intercepts) {
  int16_t x, y;
  uint8_t oc;
  // A quotient beyond 16 bits counts 0: the row stays.
  put_words(SORTY_CLIP_DX, {1, 30000});
  EXPECT_EQ(r3d_clip_intercept(4, -2, 10, &x, &y, &oc), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);
  // Above, cut at row 0 far left of the window: invisible on the left.
  put_words(SORTY_CLIP_DX, {-200, 10});
  EXPECT_EQ(r3d_clip_intercept(1, 50, -10, &x, &y, &oc), 1);
  EXPECT_EQ(x, -150);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(oc, 0x0A);
  // Left, crossing below the window: continues to the bottom row.
  // Column 0: y = 40 + (10 x 20) / 20 = 50 > 49, so row 49:
  // x = -10 + (9 x 20) / 20 = -1 -> left again.
  put_words(SORTY_CLIP_DX, {20, 20});
  EXPECT_EQ(r3d_clip_intercept(4, -10, 40, &x, &y, &oc), 1);
  EXPECT_EQ(oc, 0x0A);
}

TEST_F(Clip, BisectionsOfThirtyTwoBitPoints) {
  const uint16_t p = 0x3000, q = 0x3008;
  int32_t x, y;
  // Outward from (1,20) toward (10000h,20): the first sum 00010001h is
  // kept whole (65537, outside), then the halvings reach 65 and 97 inside
  // and 129, 113, 105, 101 outside before 99 lies on the border: 16
  // midpoints, 15 counted down from 31.
  build(p, 1, 20, 0x10000, 20);
  r3d_bisect_out(p, q, &x, &y);
  EXPECT_EQ(x, 99);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(dg_s32(p), 97);
  EXPECT_EQ(dg_s32(q), 101);
  EXPECT_EQ(dg_s16(SORTY_BISECT_COUNT), 16);

  // Inward: the first midpoint is inside.
  dg_w16(SORTY_CLIP_CODE_A, 4);
  dg_w16(SORTY_CLIP_CODE_B, 8);
  build(p, -50, 20, 150, 20);
  EXPECT_EQ(r3d_bisect_in(p, q, &x, &y), 0);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(r3d_bisect_last_bp, 0);
  // Both ends above: the midpoint shares the above bit with both.
  dg_w16(SORTY_CLIP_CODE_A, 5);
  dg_w16(SORTY_CLIP_CODE_B, 9);
  build(p, -50, -10, 150, -10);
  EXPECT_EQ(r3d_bisect_in(p, q, &x, &y), 1);
  EXPECT_EQ(r3d_bisect_last_bp, 1);
}

TEST_F(Clip, ThirtyTwoBitEdgeClippedByBisection) {
  // B far right (100000): P = A, Q = B; Q halves down to 147, P moves to
  // 98, then Q 122, 110, 104, 101 and the midpoint 99 is on the border.
  const uint16_t e = edge(0);
  build(e, 50, 20, 100000, 20);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), 0x0404);
  EXPECT_EQ(w(e, EDGE_CXA), 50);
  EXPECT_EQ(w(e, EDGE_CXB), 99);
  EXPECT_EQ(w(e, EDGE_CYB), 20);
  EXPECT_EQ(w(e, EDGE_WALL_B), 20);
  EXPECT_EQ(dg_s32(SORTY_CLIP_WORK), 98);
  EXPECT_EQ(dg_s32(SORTY_CLIP_WORK + 8), 101);
  EXPECT_EQ(dg_s32(SORTY_CLIP_WORK2 + 8), 100000);  // the second copy stays

  // Both ends outside: the first inward midpoint (0, 25) is inside. Toward
  // A the x halvings reach -1, where the sum FFFFFFFFh counts 0: (0, 24) on
  // the left border. From there toward B: 97 inside, then 146, 121, 109,
  // 103, 100 outside, 98 inside and 99 on the right border.
  build(e, -100000, 20, 100000, 30);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), 0x0606);
  EXPECT_EQ(w(e, EDGE_CXA), 0);
  EXPECT_EQ(w(e, EDGE_CYA), 24);
  EXPECT_EQ(w(e, EDGE_WALL_A), 20);
  EXPECT_EQ(w(e, EDGE_CXB), 99);
  EXPECT_EQ(w(e, EDGE_CYB), 24);
  EXPECT_EQ(w(e, EDGE_WALL_B), 30);
  EXPECT_EQ(dg_u16(SORTY_CLIP_CODE_A), 4);
  EXPECT_EQ(dg_u16(SORTY_CLIP_CODE_B), 8);
  // Both ends left of the window, one above and one below: they share only
  // the left bit, so code 0Ah with bit 7 makes a left wall at once.
  build(e, -100000, -100000, -50000, 100000);
  r3d_clip_edge(e);
  EXPECT_EQ(flags(e), R3D_EDGE_LEFT_WALL);
  // Left and above, passing the top-left corner: the first midpoint
  // (-49990, -49990) is left and above, sharing a bit with both ends; the
  // failed midpoint's left bit makes a left wall.
  build(e, -100000, 20, 20, -100000);
  r3d_clip_edge(e);
  EXPECT_EQ(r3d_bisect_last_bp, 5);
  EXPECT_EQ(flags(e), R3D_EDGE_LEFT_WALL);
}

TEST_F(Clip, NearPlaneClosingEdge) {
  // Left side (20,10)-(20,40) and right side (60,10)-(60,20), both cut by
  // the near plane at their lower ends. With two crossings the finish adds
  // the closing edge (20,40)-(60,20): rows 21..40 reach x = 100 - 2 row.
  for (int crossings : {1, 2}) {
    SetUp();
    build(edge(0), 20, 10, 20, 40, 20, 40);
    build(edge(1), 60, 10, 60, 20, 60, 20);
    for (int k = 0; k < 2; k++) {
      r3d_clip_edge(edge(k));
      if (k < crossings)
        dg_w16(uint16_t(edge(k) + EDGE_FLAGS), uint16_t(flags(edge(k)) | R3D_EDGE_NEAR_CUT));
      r3d_poly_add_edge(edge(k));
    }
    EXPECT_EQ(dg_u16(uint16_t(SORTY_POLY_CLIP + PCLIP_NEAR_COUNT)), crossings);
    EXPECT_EQ(dg_s32(SORTY_NEAR_EDGE + EDGE_XA), 20);
    EXPECT_EQ(dg_s32(SORTY_NEAR_EDGE + EDGE_YA), 40);
    r3d_poly_finish(int16_t(0xFF22));
    for (int y = 0; y < 50; y++)
      for (int x = 0; x < 100; x++) {
        bool in = y >= 10 && y <= 40 && x >= 20 && x <= (y <= 20 ? 60 : crossings == 2 ? 100 - 2 * y : 20);
        ASSERT_EQ(px(x, y), in ? 0x22 : 0) << crossings << ": " << x << "," << y;
      }
    // The polygon state is reset.
    EXPECT_EQ(dg_u16(uint16_t(SORTY_POLY_CLIP + PCLIP_NEAR_COUNT)), 0);
    EXPECT_EQ(dg_u16(uint16_t(SORTY_POLY_CLIP + PCLIP_LEFT_TOP)), 0x7FFF);
    EXPECT_EQ(dg_s16(SORTY_SPAN_TOP), 0x7FFF);
  }
}

TEST_F(Clip, InvisibleEdgesWithWallsOnBothSidesFillBetweenThem) {
  // A left wall on rows 5..30 and a right wall on rows 10..40: rows 10..30
  // have both and fill the window's whole width; the others meet no part
  // of it.
  build(edge(0), -10, 5, -20, 30);
  build(edge(1), 150, 10, 120, 40);
  for (int k = 0; k < 2; k++) {
    r3d_clip_edge(edge(k));
    r3d_poly_add_edge(edge(k));
  }
  r3d_poly_finish(int16_t(0xFF33));
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 100; x++) ASSERT_EQ(px(x, y), y >= 10 && y <= 30 ? 0x33 : 0) << x << "," << y;
  EXPECT_EQ(px(100, 20), 0);
}

TEST_F(Clip, FacesSharingAnEdgeLeaveNoGap) {
  // The square (10..30)^2 as two triangles on the diagonal x + y = 40, the
  // diagonal given in opposite directions. The second face draws the
  // diagonal itself: x < 40 - y keeps 11h, the rest is 22h.
  auto face = [&](std::initializer_list<std::array<int, 4>> edges, int colour) {
    int k = 0;
    for (auto &ed : edges) {
      build(edge(k), ed[0], ed[1], ed[2], ed[3]);
      r3d_clip_edge(edge(k));
      r3d_poly_add_edge(edge(k));
      k++;
    }
    r3d_poly_finish(int16_t(colour));
  };
  face({{10, 10, 30, 10}, {30, 10, 10, 30}, {10, 30, 10, 10}}, 0xFF11);
  face({{30, 10, 30, 30}, {30, 30, 10, 30}, {10, 30, 30, 10}}, 0xFF22);
  for (int y = 10; y <= 30; y++)
    for (int x = 10; x <= 30; x++) ASSERT_EQ(px(x, y), x < 40 - y ? 0x11 : 0x22) << x << "," << y;
  EXPECT_EQ(px(9, 20), 0);
  EXPECT_EQ(px(31, 20), 0);
}

}  // namespace

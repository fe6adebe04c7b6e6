// The 2D clip core, edge scan conversion, polygon reports and the
// low-detail horizon, with expected values worked out by hand from the
// clip and divide rules.
#include <gtest/gtest.h>

#include <cstdio>

#include "drivers/pixdrive.h"
#include "r3d_seg.h"

namespace {

constexpr int16_t XMAX = 99, YMAX = 49;

struct Edge2d : ::testing::Test {
  void SetUp() override {
    r3d_blank_segment();
    put_words(SORTY_CLIP2D_XMAX, {XMAX, YMAX});
    // A clean table: left FFFFh, right 0, bounds none.
    for (int r = 0; r < SORTY_EDGE2D_SPAN_ROWS; r++) dg_w16(uint16_t(SORTY_EDGE2D_SPAN + 2 * r), 0xFFFF);
    put_words(SORTY_EDGE2D_ROW_LO, {0xFFFF, 0});
    trace_log().clear();
  }
  static void set_line(int x0, int y0, int x1, int y1) { put_words(SORTY_LINE2D, {x0, x1, y0, y1}); }
  static void expect_line(int x0, int y0, int x1, int y1) {
    EXPECT_EQ(dg_s16(SORTY_LINE2D), x0);
    EXPECT_EQ(dg_s16(SORTY_LINE2D + 4), y0);
    EXPECT_EQ(dg_s16(SORTY_LINE2D + 2), x1);
    EXPECT_EQ(dg_s16(SORTY_LINE2D + 6), y1);
  }
  static uint16_t left(int r) { return dg_u16(uint16_t(SORTY_EDGE2D_SPAN + 2 * r)); }
  static uint16_t right(int r) { return dg_u16(uint16_t(SORTY_EDGE2D_SPAN_RIGHT + 2 * r)); }
};

TEST_F(Edge2d, ClipCoreVisibleLines) {
  struct {
    int x0, y0, x1, y1;      // line
    int ex0, ey0, ex1, ey1;  // clipped, in the order the core leaves it
  } cases[] = {
      {10, 10, 20, 30, 10, 10, 20, 30},    // inside: unchanged
      {5, 5, 5, 5, 5, 5, 5, 5},            // a point inside
      // Only the first end left of the window: the ends come back exchanged.
      // At column 0: P = (0 - 10) x -10 = 100, D = -20: q = -5 - 1, c = 1.
      {-10, 10, 10, 20, 10, 20, 0, 15},
      // Through the corner (0, 0): P = 200, D = -20 -> q = -11, c = 1, row 0.
      {-10, -10, 10, 10, 10, 10, 0, 0},
      // Leaving through the bottom: row 49, P = 9 x 10, D = 20: 4 rem 10, c = 1.
      {50, 40, 60, 60, 50, 40, 55, 49},
      // Crossing both side borders (K = 0): both ends clipped, line reversed.
      {-10, 10, 110, 10, 99, 10, 0, 10},
  };
  for (auto &c : cases) {
    set_line(c.x0, c.y0, c.x1, c.y1);
    ClipResult2D res{};
    EXPECT_EQ(clip_core(SORTY_LINE_CLIP_REC, 0, &res), 0) << c.x0 << "," << c.y0;
    expect_line(c.ex0, c.ey0, c.ex1, c.ey1);
  }
}

TEST_F(Edge2d, ClipCoreRejections) {
  // Both ends left: rejected at once with the original ends and codes.
  set_line(-5, 10, -1, 20);
  ClipResult2D res{};
  EXPECT_EQ(clip_core(SORTY_LINE_CLIP_REC, 0, &res), 1);
  EXPECT_EQ(res.base_x, -5);
  EXPECT_EQ(res.base_y, 10);
  EXPECT_EQ(res.move_y, 20);
  EXPECT_EQ(res.move_code, 8);
  EXPECT_EQ(res.rec_code, 8);
  set_line(120, 10, 120, 10);  // a point outside
  EXPECT_EQ(clip_core(SORTY_LINE_CLIP_REC, 0, &res), 1);

  // Passing above the top-left corner: row 0 gives X = -10 + 5 (c = 0
  // since (0 - K2) XOR the high word FFFFh is negative) = -5.
  set_line(-10, 5, 5, -10);
  EXPECT_EQ(clip_core(SORTY_LINE_CLIP_REC, 0, &res), 2);
  EXPECT_EQ(res.base_x, -10);
  EXPECT_EQ(res.base_y, 5);
  EXPECT_EQ(res.move_y, -10);
  EXPECT_EQ(res.cross_x, -5);
  EXPECT_EQ(res.move_code, 4);
  EXPECT_EQ(res.rec_code, 8);
  // Record: M = 15, K = -15, L = 7, K2 = -8.
  EXPECT_EQ(dg_s16(SORTY_LINE_CLIP_REC + CLIPREC_M), 15);
  EXPECT_EQ(dg_s16(SORTY_LINE_CLIP_REC + CLIPREC_K), -15);
  EXPECT_EQ(dg_s16(SORTY_LINE_CLIP_REC + CLIPREC_L), 7);
  EXPECT_EQ(dg_s16(SORTY_LINE_CLIP_REC + CLIPREC_K2), -8);
}

TEST_F(Edge2d, ClipCoreDivideOverflowWord) {
  // dy = 62500 does not fit: M = 1 >> 1 = 0, K = 31250. The column cut
  // divides by M = 0: q = 7F00h, c = 1, so the crossing row is
  // -32500 + 7F00h + 1 = 13. The second end then misses (X = 100).
  set_line(99, -32500, 100, 30000);
  ClipResult2D res{};
  EXPECT_EQ(clip_core(SORTY_LINE_CLIP_REC, 0, &res), 2);
  EXPECT_EQ(dg_s16(SORTY_LINE2D), 99);
  EXPECT_EQ(dg_s16(SORTY_LINE2D + 4), 13);
  EXPECT_EQ(dg_s16(SORTY_LINE_CLIP_REC + CLIPREC_M), 0);
  EXPECT_EQ(dg_s16(SORTY_LINE_CLIP_REC + CLIPREC_K), 31250);
  EXPECT_EQ(res.cross_x, 100);
  EXPECT_EQ(res.base_x, 100);
  EXPECT_EQ(res.base_y, 30000);
  EXPECT_EQ(res.move_y, -32500);
}

TEST_F(Edge2d, ClippedLinesDrawOnlyWhatIsVisible) {
  r3d_trace = trace_record;
  set_line(-10, 10, 10, 20);
  EXPECT_EQ(line_clip_draw(), 0);
  set_line(-10, 5, 5, -10);  // rejected after a crossing
  EXPECT_EQ(line_clip_far(), 2);
  set_line(-10, 5, 5, -10);
  EXPECT_EQ(line_clip_draw(), 1);
  set_line(-5, 10, -1, 20);  // rejected at once
  EXPECT_EQ(line_clip_far(), 1);
  const std::vector<std::string> want = {"31 a 14 0 f"};
  EXPECT_EQ(trace_log(), want);
}

TEST_F(Edge2d, EdgesIntoTables) {
  // x-major (10,10)-(14,12), given right to left: rows 10 [10,10],
  // 11 [11,12], 12 [13,14].
  set_line(14, 12, 10, 10);
  edge_to_tables();
  expect_line(10, 10, 14, 12);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_DX), 4);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_DY), 2);
  const int xl[] = {10, 11, 13}, xr[] = {10, 12, 14};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(left(10 + i), xl[i]);
    EXPECT_EQ(right(10 + i), xr[i]);
  }
  // y-major (30,5)-(31,9): 30 on rows 5, 6, then 31; the left side keeps
  // its minimum.
  set_line(30, 5, 31, 9);
  edge_to_tables();
  for (int r = 5; r <= 9; r++) EXPECT_EQ(right(r), r < 7 ? 30 : 31) << r;
  EXPECT_EQ(left(9), 31);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 5);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_HI), 12);
}

TEST_F(Edge2d, EdgeCutAtLeftBorderBecomesColumnZero) {
  // (-10,10)-(10,20): cut at (0,15); rows 10..15 take column 0, and the
  // visible part (0,15)-(10,20) is rasterised.
  set_line(-10, 10, 10, 20);
  edge_to_tables();
  for (int r = 10; r <= 14; r++) {
    EXPECT_EQ(left(r), 0) << r;
    EXPECT_EQ(right(r), 0) << r;
  }
  const int xl[] = {0, 1, 3, 5, 7, 9}, xr[] = {0, 2, 4, 6, 8, 10};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(left(15 + i), xl[i]) << 15 + i;
    EXPECT_EQ(right(15 + i), xr[i]) << 15 + i;
  }
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 10);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_HI), 20);
  // Wholly right of the window: its rows become the right border.
  set_line(120, 30, 130, 33);
  edge_to_tables();
  for (int r = 30; r <= 33; r++) EXPECT_EQ(right(r), XMAX) << r;
  // Wholly above: nothing.
  set_line(10, -5, 20, -1);
  edge_to_tables();
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 10);
}

TEST_F(Edge2d, ColumnAndClearStayInsideTheTable) {
  // Only the border columns are written; rows are clamped to 0..ymax.
  edge_column(50, 0, 10);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 0xFFFF);
  edge_column(XMAX, 40, 70);
  for (int r = 40; r <= 49; r++) EXPECT_EQ(right(r), XMAX);
  EXPECT_EQ(right(50), 0);
  // A range with its rows reversed by clamping writes nothing.
  edge_column(0, -10, -5);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 40);
  // A window taller than the table: rows past 219 are not written.
  put_words(SORTY_CLIP2D_YMAX, {400});
  dg_w16(SORTY_EDGE2D_DX, 0x1234);  // the word after the right table
  edge_column(0, 200, 400);
  edge_column(XMAX, 200, 400);
  EXPECT_EQ(left(219), 0);
  EXPECT_EQ(right(219), XMAX);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_SPAN_RIGHT), 0);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_DX), 0x1234);
  tables_clear();
  for (int r = 40; r <= 219; r++) {
    EXPECT_EQ(left(r), 0xFFFF);
    EXPECT_EQ(right(r), 0);
  }
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 0xFFFF);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_HI), 0);
}

TEST_F(Edge2d, PolygonAndRowFillReports) {
  r3d_trace = trace_record;
  const int16_t pts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  poly_fill_far(5, pts, 0x1A);  // only the first four points are reported
  poly_fill_far(2, pts, 0x1B);
  ASSERT_EQ(trace_log().size(), 2u);
  EXPECT_EQ(trace_log()[0], "100 1a 1 2 3 4 5 6 7 8");
  EXPECT_EQ(trace_log()[1], "100 1b 1 2 3 4");

  // Context with colour 33h; rows 3..5 from 10 to 20, then the fill.
  const uint16_t ctx = 0x3000;
  put_words(ctx, {1, 0, 0x1233});
  fill_rows_far(ctx, 10, 3, 20, 5);
  ASSERT_EQ(trace_log().size(), 4u);
  EXPECT_EQ(trace_log()[2], "32 33");
  EXPECT_EQ(trace_log()[3], "37 3 5 0");
  for (int r = 3; r <= 5; r++) {
    EXPECT_EQ(left(r), 10);
    EXPECT_EQ(right(r), 20);
  }
  // y1 = y0 - 1: no row, the fill still called with those bounds.
  fill_rows_far(ctx, 10, 8, 20, 7);
  EXPECT_EQ(trace_log()[5], "37 8 7 0");
  EXPECT_EQ(left(8), 0xFFFF);
}

TEST_F(Edge2d, PolygonFillThroughTheDriver) {
  constexpr uint16_t PAGE = 0x7000;
  seg_set(PAGE);
  offset_clear();
  mem_set(PAGE, 0, 0, 64000);
  auto px = [](int x, int y) { return mem_u8(PAGE, uint16_t(y * 320 + x)); };
  // Inside: rows 5..25 from column 20 to the diagonal x = 45 - y.
  const int16_t inside[] = {20, 5, 40, 5, 20, 25};
  poly_fill_far(3, inside, 0x44);
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 100; x++) ASSERT_EQ(px(x, y), y >= 5 && y <= 25 && x >= 20 && x <= 45 - y ? 0x44 : 0);
  // Cut by the left border: the first edge at (0,10), the second at (0,28)
  // (P = -30 x 30, D = -50: q = 18, c = 0), the third becomes column 0.
  // Its right side steps three rows every five columns; rows 28..40 are
  // [0,0], which the driver's fill leaves alone.
  mem_set(PAGE, 0, 0, 64000);
  const int16_t cut[] = {-20, 10, 30, 10, -20, 40};
  poly_fill_far(3, cut, 0x55);
  const int right[] = {30, 29, 27, 25, 24, 22, 20, 19, 17, 15, 14, 12, 10, 9, 7, 5, 4, 2};  // rows 10..27
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 100; x++) {
      const bool in = y >= 10 && y <= 27 && x <= right[y - 10];
      ASSERT_EQ(px(x, y), in ? 0x55 : 0) << x << "," << y;
    }
  for (int r = 10; r <= 40; r++) EXPECT_EQ(left(r), 0) << r;
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 10);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_HI), 40);
}

TEST_F(Edge2d, HorizonOnTheTopRowFillsTheWindow) {
  // All view angles 0 (sin pitch 0, cos pitch 0 so t = 3FFh, roll terms
  // 0): the horizon is the point (cx, cy) = (0, 0) on row 0, so the whole
  // window is filled in colour 120 after the line.
  r3d_trace = trace_record;
  dg_w8(SORTY_HORIZON_COLOUR, 0x2A);
  hz_draw();
  const std::vector<std::string> want = {"32 2a", "31 0 0 0 0", "32 78", "37 0 31 0"};
  EXPECT_EQ(trace_log(), want);
  for (int r = 0; r <= YMAX; r++) {
    EXPECT_EQ(left(r), 0);
    EXPECT_EQ(right(r), XMAX);
  }
}

TEST_F(Edge2d, HorizonUprightSplitsTheWindow) {
  // Level view: sin pitch 0, cos pitch 7FFFh (t = 0), sin roll 0, cos roll
  // 7FFFh, centre (50, 25). x0 = 50 + R(200 x 7FFFh x 2) = 50 + 100 = 150,
  // x1 = 50 - 100 = -50, y0 = y1 = 25: both ends are outside, so the line
  // comes back reversed, (0,25)-(99,25). Pass 1 fills rows 0..25 in the horizon colour, pass 2 rows
  // 25..49 in colour 120.
  r3d_trace = trace_record;
  dg_w8(SORTY_HORIZON_COLOUR, 0x2A);
  put_words(SORTY_VIEW_SINCOS, {0, 0x7FFF, 0, 0x7FFF, 0, 0x7FFF});
  put_words(SORTY_VIEW_CX, {50, 25});
  hz_draw();
  const std::vector<std::string> want = {"32 2a", "31 0 19 63 19", "37 0 19 0", "32 78", "37 19 31 0"};
  EXPECT_EQ(trace_log(), want);
  for (int r = 25; r <= YMAX; r++) {
    EXPECT_EQ(left(r), 0) << r;
    EXPECT_EQ(right(r), XMAX) << r;
  }
  EXPECT_EQ(dg_u16(SORTY_HZ_PASS), 0);  // stepped twice
  EXPECT_EQ(dg_s16(SORTY_HZ_FILL_X), XMAX);  // second pass: S XOR FFFFh is negative
}

TEST_F(Edge2d, HorizonOutsideTheWindow) {
  // sin pitch = cos pitch = 4000h: t = 256; with level roll e = R(2t x 7FFFh)
  // = 256 and f = -256, so both ends lie on row 25 - 256 + 64 = -167 and
  // the line is rejected: the window is filled in one colour, 120 only
  // when sin pitch >= 0. Negative pitch puts the line on row 217.
  struct { int16_t sp; std::vector<std::string> want; } cases[] = {
      {0x4000, {"32 2a", "32 78", "37 0 31 0"}},
      {-0x4000, {"32 2a", "37 0 31 0"}},
  };
  for (auto &c : cases) {
    trace_log().clear();
    r3d_trace = trace_record;
    dg_w8(SORTY_HORIZON_COLOUR, 0x2A);
    put_words(SORTY_VIEW_SINCOS, {0, 0x7FFF, c.sp, 0x4000, 0, 0x7FFF});
    put_words(SORTY_VIEW_CX, {50, 25});
    hz_draw();
    EXPECT_EQ(trace_log(), c.want) << c.sp;
    EXPECT_EQ(dg_s16(SORTY_LINE2D + 4), c.sp > 0 ? -167 : 217);
  }
}

}  // namespace

// Lines, span fills with each fill type, the colour swap, the rectangle
// copy and the keyed blits, and that none of them writes past a page.
#include "drv_test_util.h"
#include <gtest/gtest.h>
#include <vector>

namespace {
// Checks the driver's lines, fills, recolour and blits by drawing on emulated pages and reading
// the bytes back, by position or as a count of nonzero pixels. Span is the edge table the fills
// take: 220 left columns, then 220 right columns, each a little-endian word; a row starts out as
// FFFFh and 0, which draws nothing. The counts rely on the blank pages that drv_fresh leaves.
struct Span {
  uint8_t b[880];
  Span() {
    for (int r = 0; r < 220; r++) set(r, 0xFFFF, 0);
  }
  void set(int r, uint16_t l, uint16_t rt) {
    b[2 * r] = uint8_t(l), b[2 * r + 1] = uint8_t(l >> 8);
    b[440 + 2 * r] = uint8_t(rt), b[440 + 2 * r + 1] = uint8_t(rt >> 8);
  }
};
int count_nonzero(int page) {
  int n = 0;
  for (int i = 0; i < 64000; i++) n += pg(page)[i] != 0;
  return n;
}
}  // namespace

TEST(Line, OrderAndLastPoint) {
  drv_fresh();
  page_select(1);
  color_set(9);
  // The ends are given right to left, yet last_x and last_y must hold the second end as passed,
  // (3, 9), because pixel_last redraws that point in the current colour.
  line(10, 5, 3, 9);
  EXPECT_EQ(last_x, 3);
  EXPECT_EQ(last_y, 9);
  EXPECT_EQ(px(1, 3, 9), 9);
  EXPECT_EQ(px(1, 10, 5), 9);
  color_set(4);
  pixel_last();
  EXPECT_EQ(px(1, 3, 9), 4);
}

TEST(Line, StepPatterns) {
  // The expected points follow a running error: for (0,0)-(4,1) it starts at -2, gains 1 per
  // column and reaches 0 at x = 2, where y steps and 4 is taken off, leaving -2 at x = 4.
  struct Case {
    uint16_t x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},   // error starts at -2
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {5, 5, 5, 5, {{5, 5}}},
      {7, 10, 7, 7, {{7, 10}, {7, 9}, {7, 8}, {7, 7}}},
      {0, 4, 2, 0, {{0, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}},
  };
  for (const Case &c : cases) {
    drv_fresh();
    page_select(1);
    color_set(1);
    line(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(count_nonzero(1), int(c.pixels.size()));
    for (auto [x, y] : c.pixels) EXPECT_EQ(px(1, x, y), 1) << x << "," << y;
  }
}

TEST(Line, DrawOffsetAndWrap) {
  drv_fresh();
  page_select(1);
  offset_set(5200);   // row 16, column 80
  line(0, 0, 2, 0);
  EXPECT_EQ(px(1, 80, 16), 15);
  EXPECT_EQ(px(1, 82, 16), 15);
  // Offsets past the page wrap at 64 KB; the part in 64000..65535 is not
  // written (it is the next DOS block).
  drv_fresh();
  page_select(1);
  uint8_t next_mcb[16];
  std::memcpy(next_mcb, pg(1) + 64000, 16);
  offset_set(65500);
  line(0, 0, 319, 0);
  EXPECT_EQ(0, std::memcmp(next_mcb, pg(1) + 64000, 16));
  EXPECT_EQ(pg(1)[0], 15);   // 65500 + 36 wraps to 0
  EXPECT_EQ(pg(1)[283], 15);
  EXPECT_EQ(pg(1)[284], 0);
}

TEST(Fill, RowSkipRules) {
  // Both edges are inclusive, so 10 to 19 gives 10 pixels and 5 to 5 gives one. Column 0 alone and
  // column 319 alone draw nothing, as do an FFFFh on either side and a left edge beyond the right.
  struct Case {
    uint16_t l, r;
    int pixels;
  } cases[] = {{0, 0, 0}, {5, 5, 1}, {319, 319, 0}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {10, 19, 10}, {20, 10, 0}};
  for (const Case &c : cases) {
    drv_fresh();
    page_select(1);
    Span s;
    s.set(50, c.l, c.r);
    poly_fill_solid(50, s.b, 50);
    EXPECT_EQ(count_nonzero(1), c.pixels) << c.l << " " << c.r;
  }
}

TEST(Fill, RowRangeAndFillTypes) {
  drv_fresh();
  page_select(1);
  Span s;
  for (int r = 10; r <= 12; r++) s.set(r, 100, 103);
  // A negative first row rejects the whole fill, even though rows 10 to 12 of the table hold runs.
  poly_fill(-1, s.b, 12, 0);
  EXPECT_EQ(count_nonzero(1), 0);
  poly_fill(11, s.b, 10, 0);   // ymax below ymin: only row ymax
  EXPECT_EQ(count_nonzero(1), 4);
  EXPECT_EQ(px(1, 100, 10), 15);

  // With 37h on the page, type 1 ORs the pen in (37h | 48h = 7Fh) and type 2 ANDs it (37h & 0Fh =
  // 07h). Types 7, 3 and -1 ignore the pen and map the old pixel as ramp_98 does, 37h to 9Bh and 0
  // to 98h.
  struct Case {
    int type;
    uint8_t old_c, pen, want;
  } cases[] = {{0, 0x37, 0x20, 0x20}, {1, 0x37, 0x48, 0x7F}, {2, 0x37, 0x0F, 0x07}, {2, 0x37, 0x00, 0x00},
               {7, 0x37, 0x00, 0x9B}, {3, 0x00, 0x11, 0x98}, {-1, 0x37, 0x11, 0x9B}};
  for (const Case &c : cases) {
    drv_fresh();
    page_select(1);
    for (int x = 100; x <= 103; x++) pg(1)[11 * 320 + x] = c.old_c;
    color_set(c.pen);
    poly_fill(10, s.b, 12, c.type);
    EXPECT_EQ(px(1, 101, 11), c.want) << "type " << c.type;
    EXPECT_EQ(px(1, 104, 11), 0);
  }
  EXPECT_EQ(ramp_98(0x37), 0x9B);
  EXPECT_EQ(ramp_98(0xFF), 0x9F);
}

// The row's offset is a 16-bit word: a run from 63990 on writes the last
// 10 bytes of the page, drops 64000..65535 and goes on at offset 0.
TEST(Fill, ARunWrapsAt64KAndSkipsPastThePage) {
  for (int type : {0, 1, 7}) {
    drv_fresh();
    page_select(1);
    offset_set(63990);
    Span s;
    s.set(0, 0, 1599);
    color_set(0x21);
    poly_fill(0, s.b, 0, type);
    // The page is blank, so ORing 21h into 0 gives the same 21h as the solid fill; type 7 maps the
    // old 0 instead.
    uint8_t want = type == 7 ? ramp_98(0) : 0x21;
    // Of the 1600 pixels, 10 fit before 64000, 1536 are dropped and 54 land at offsets 0 to 53.
    EXPECT_EQ(count_nonzero(1), 10 + 54) << "type " << type;
    EXPECT_EQ(pg(1)[63990], want) << "type " << type;
    EXPECT_EQ(pg(1)[63999], want) << "type " << type;
    EXPECT_EQ(pg(1)[0], want) << "type " << type;
    EXPECT_EQ(pg(1)[53], want) << "type " << type;
    EXPECT_EQ(pg(1)[54], 0) << "type " << type;
    EXPECT_EQ(pg(1)[63989], 0) << "type " << type;
  }
  offset_set(0);
}

TEST(Fill, RowsOutsideTheTableAreNotRead) {
  drv_fresh();
  page_select(1);
  std::vector<uint8_t> table(880, 0);
  Span s;
  // Row 219 is the table's last. It starts at 219 x 320 = 70080, which wraps to 4544 in 16 bits,
  // so its ten pixels still land on the page.
  s.set(219, 0, 9);
  poly_fill_solid(219, s.b, 100000);   // a ymax past the table
  EXPECT_EQ(count_nonzero(1), 10);
}

TEST(Recolor, RectangleAndInverted) {
  drv_fresh();
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) pg(2)[y * 320 + x] = uint8_t((x + y) & 1 ? 5 : 6);
  uint8_t *ctx = drv_ctx(2, 0, 199, 0, 319);
  // Only the low byte of 0105h is compared, so 5 becomes 9. Both corners belong to the rectangle:
  // (4, 3) changes, while (5, 2), one column outside, keeps its 5.
  rect_recolor(ctx, 2, 2, 4, 3, 0x0105, 9);
  EXPECT_EQ(px(2, 3, 2), 9);
  EXPECT_EQ(px(2, 2, 2), 6);
  EXPECT_EQ(px(2, 4, 3), 9);
  EXPECT_EQ(px(2, 3, 3), 6);
  EXPECT_EQ(px(2, 2, 3), 9);
  EXPECT_EQ(px(2, 5, 2), 5);
  rect_recolor(ctx, 4, 2, 2, 3, 6, 1);   // inverted: nothing
  EXPECT_EQ(px(2, 3, 3), 6);
}

TEST(BlitRect, CopyAndSmear) {
  drv_fresh();
  // Values run from 1 to 251 and shift by 69 from row to row (320 - 251), so a copy from a
  // neighbouring row or column shows up.
  for (int i = 0; i < 64000; i++) pg(1)[i] = uint8_t(i % 251 + 1);
  blit_rect(1, 10, 20, 2, 30, 40, 5, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(px(2, 30 + x, 40 + y), px(1, 10 + x, 20 + y));
  EXPECT_EQ(px(2, 35, 40), 0);
  blit_rect(1, 0, 0, 2, 0, 100, 0, 5);   // width 0 copies nothing
  EXPECT_EQ(px(2, 0, 100), 0);
  // Onto itself one row down: rows are copied from the top, so row 0 is
  // repeated.
  uint8_t row0[8];
  std::memcpy(row0, pg(1), 8);
  blit_rect(1, 0, 0, 1, 0, 1, 8, 4);
  for (int y = 1; y <= 4; y++) EXPECT_EQ(0, std::memcmp(row0, pg(1) + 320 * y, 8)) << y;
}

TEST(BlitKey, KeyedAndClipped) {
  drv_fresh();
  for (int x = 0; x < 8; x++) pg(1)[x] = uint8_t(x);   // pixel 0 transparent
  std::memset(pg(2), 0xEE, 64000);
  uint8_t *p = mem + mem_lin(0x8000, 0x200);
  auto put = [p](int at, int16_t v) { ctx_set(p, at, uint16_t(v)); };
  put(BK_SRC_SEG, int16_t(page_tab[1]));
  put(BK_SX, 0), put(BK_SY, 0), put(BK_DST_PAGE, 2), put(BK_DX, 50), put(BK_DY, 60), put(BK_W, 8), put(BK_H, 1);
  blit_key(p);
  EXPECT_EQ(px(2, 50, 60), 0xEE);
  EXPECT_EQ(px(2, 57, 60), 7);

  // Source row 1 is all 0, the transparent value, so "inside" draws 7 pixels of its 8 x 2, and
  // cutting off the top row leaves none. In the inverted window the left trim is already stored
  // (25 to 30, source 0 to 5) when the blit gives up, but the top's is not.
  struct Case {
    const char *what;
    int16_t dx, dy, w, h, top, bottom, left, right;
    int16_t want_sx, want_dx, want_sy, want_dy;
    int drawn;   // pixels changed on page 2
  } cases[] = {
      {"inside", 20, 20, 8, 2, 0, 199, 0, 319, 0, 20, 0, 20, 7},
      {"left of the window", 0, 20, 8, 2, 0, 199, 10, 319, 0, 0, 0, 20, 0},
      {"straddles the left edge by 5", 5, 20, 8, 2, 0, 199, 10, 319, 5, 10, 0, 20, 3},
      {"straddles the right edge", 20, 20, 8, 2, 0, 199, 0, 24, 0, 20, 0, 20, 4},
      {"straddles the top", 20, 9, 8, 2, 10, 199, 0, 319, 0, 20, 1, 10, 0},
      {"below the window", 20, 50, 8, 2, 0, 40, 0, 319, 0, 20, 0, 50, 0},
      {"inverted window", 25, 25, 8, 2, 30, 20, 30, 20, 5, 30, 0, 25, 0},
  };
  for (const Case &c : cases) {
    std::memset(pg(2), 0xEE, 64000);
    // blit_key_clip writes the trimmed source and destination corners back into the block, so they
    // must be set again for each case. Width and height come back unchanged.
    put(BK_SX, 0), put(BK_SY, 0), put(BK_DX, c.dx), put(BK_DY, c.dy), put(BK_W, c.w), put(BK_H, c.h);
    put(BK_CLIP_TOP, c.top), put(BK_CLIP_BOTTOM, c.bottom), put(BK_CLIP_LEFT, c.left), put(BK_CLIP_RIGHT, c.right);
    blit_key_clip(p);
    int changed = 0;
    for (int i = 0; i < 64000; i++) changed += pg(2)[i] != 0xEE;
    EXPECT_EQ(changed, c.drawn) << c.what;
    EXPECT_EQ(int16_t(ctx_get(p, BK_SX)), c.want_sx) << c.what;
    EXPECT_EQ(int16_t(ctx_get(p, BK_DX)), c.want_dx) << c.what;
    EXPECT_EQ(int16_t(ctx_get(p, BK_SY)), c.want_sy) << c.what;
    EXPECT_EQ(int16_t(ctx_get(p, BK_DY)), c.want_dy) << c.what;
    EXPECT_EQ(ctx_get(p, BK_W), uint16_t(c.w)) << c.what;
    EXPECT_EQ(ctx_get(p, BK_H), uint16_t(c.h)) << c.what;
  }
}

TEST(Bounds, NoWritePastAPageWhateverTheArguments) {
  drv_fresh();
  std::memset(pg(2), 3, 64000);
  // Guard bytes: the 16 bytes after page 1 hold page 2's control block.
  std::vector<uint8_t> tail(pg(1) + 64000, pg(1) + 64016);
  page_select(1);
  offset_set(0xFFFF);
  line(0, 0, 65535, 65535);
  line(0, 199, 300, 0);
  Span s;
  for (int r = 0; r < 220; r++) s.set(r, 0, 0xFFFE);
  poly_fill(0, s.b, 219, 1);
  blit_rect(2, 0, 0, 1, 0, 150, 320, 0xFFFF);
  blit_rect(2, 0, 0, 1, 65535, 65535, 65535, 3);
  uint8_t *p = mem + mem_lin(0x8000, 0x200);
  for (int k = 0; k < 12; k++) ctx_set(p, 2 * k, 0);
  ctx_set(p, BK_SRC_SEG, page_tab[2]);
  ctx_set(p, BK_DST_PAGE, 1);
  ctx_set(p, BK_DY, 190);
  ctx_set(p, BK_W, 320);
  ctx_set(p, BK_H, 300);
  blit_key(p);
  // Only 100 bytes remain on the page from offset 63900.
  scanline_put(page_tab[1], 63900, pg(2));
  EXPECT_EQ(0, std::memcmp(tail.data(), pg(1) + 64000, tail.size()));
  uint16_t out;
  EXPECT_TRUE(dos_mem_alloc(1, &out));   // the arena chain is whole
}

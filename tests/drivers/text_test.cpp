// Text layout and clipping with the fixture's proportional and fixed-width
// fonts, colour bytes, characters outside the font and the font queries.
#include "drv_test_util.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/test_dirs.h"
#include <gtest/gtest.h>

namespace {

// Starts each test with a freshly loaded copy of the fixture's font file, so a test may alter the
// image in memory without affecting the next one.
class Text : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = fx_temp_dir("text");
    ASSERT_TRUE(pixdrive_write(dir, pixdrive_image()));
    drv_fresh(true, dir);
    ASSERT_TRUE(video_fonts_loaded());
  }
  void TearDown() override {
    fx_remove_tree(dir);
  }
};

// The number of nonzero pixels on a page and the inclusive rectangle around them.
struct Box {
  int count, x0, y0, x1, y1;
};
Box page_box(int page) {
  // A blank page keeps these starting values, which is why cases that draw nothing expect 999,
  // 999, -1, -1.
  Box b = {0, 999, 999, -1, -1};
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++)
      if (px(page, x, y)) {
        b.count++;
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// One run of text against a window. In flags, 1 cuts at the right edge, 2 at the left, and 4 at
// the top and bottom; want_x is the pen position left in the context.
struct TextCase {
  const char *what;
  int flags;
  uint16_t x, y;
  int16_t top, bottom, left, right;
  uint16_t want_x;
  Box want;
};

void run_cases(const TextCase *cases, size_t n, uint16_t font, const char *text) {
  for (size_t i = 0; i < n; i++) {
    const TextCase &c = cases[i];
    // Page and context are set up anew for each case, because a run moves the pen and its pixels
    // would be counted again in the next box.
    std::memset(pg(1), 0, 64000);
    uint8_t *ctx = drv_ctx(1, c.top, c.bottom, c.left, c.right);
    ctx_set(ctx, GC_X, c.x);
    ctx_set(ctx, GC_Y, c.y);
    ctx_set(ctx, GC_COLOUR, 7);
    ctx_set(ctx, GC_FONT, font);
    uint8_t *s = drv_str(text);
    text_run(ctx, s, c.flags);
    Box b = page_box(1);
    EXPECT_EQ(ctx_get(ctx, GC_X), c.want_x) << c.what;
    EXPECT_EQ(b.count, c.want.count) << c.what;
    EXPECT_EQ(b.x0, c.want.x0) << c.what;
    EXPECT_EQ(b.y0, c.want.y0) << c.what;
    EXPECT_EQ(b.x1, c.want.x1) << c.what;
    EXPECT_EQ(b.y1, c.want.y1) << c.what;
    // The run must leave the caller's string as it was.
    EXPECT_STREQ(reinterpret_cast<char *>(s), text) << c.what;
  }
}

}  // namespace

// Uncut, the letters cover columns 10-14, 16-20 and 22-26. A right edge of 22 leaves one column of
// the third, 25 + 25 + 5 = 55 pixels, and the pen stops at 23. A run that starts on the right edge
// draws nothing, though a letter reached there later still shows its first column. A left edge of
// 13 takes three columns from the first letter, 75 - 15 = 60, without changing the final pen; text
// wholly to the left puts the pen on the left edge. A rejected window or row leaves the pen alone.
TEST_F(Text, ClipEdgesProportionalFont) {
  // "AAA" in font 0: each A is a 5 x 5 block with an advance of 6.
  const TextCase cases[] = {
      {"no clip", 0, 10, 20, 0, 199, 0, 319, 28, {75, 10, 20, 26, 24}},
      {"right cut", 1, 10, 20, 0, 199, 0, 22, 23, {55, 10, 20, 22, 24}},
      {"start at the right edge", 1, 22, 20, 0, 199, 0, 22, 22, {0, 999, 999, -1, -1}},
      {"left cut", 2, 10, 20, 0, 199, 13, 319, 28, {60, 13, 20, 26, 24}},
      {"all left of the window", 2, 0, 20, 0, 199, 100, 319, 100, {0, 999, 999, -1, -1}},
      {"inverted window", 2, 10, 20, 0, 199, 50, 40, 10, {0, 999, 999, -1, -1}},
      {"row 250 against bottom 199", 4, 10, 250, 0, 199, 0, 319, 10, {0, 999, 999, -1, -1}},
      {"top cut", 4, 10, 18, 20, 199, 0, 319, 28, {45, 10, 20, 26, 22}},
      {"bottom cut", 4, 10, 18, 0, 20, 0, 319, 28, {45, 10, 18, 26, 20}},
      // Both row edges cut: rows from the top for bottom - y + 1 rows, the
      // fourth one past the glyph (blank).
      {"all four edges", 7, 10, 18, 20, 21, 13, 22, 23, {24, 13, 20, 22, 22}},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], 0, "AAA");
}

// Even rows light even columns and odd rows odd ones, so side cuts give uneven counts. With the
// right edge at 24, 15 columns remain: 4 rows of 8 and 3 rows of 7 make 53. With the left edge at
// 15 it is 4 * 7 + 3 * 8 = 52.
TEST_F(Text, ClipEdgesFixedWidthFont) {
  // "AB" in font 1: 10-column cells of alternating bits, 7 rows.
  const TextCase cases[] = {
      {"no clip", 0, 10, 20, 0, 199, 0, 319, 30, {70, 10, 20, 29, 26}},
      {"right cut", 1, 10, 20, 0, 199, 0, 24, 25, {53, 10, 20, 24, 26}},
      {"left cut", 2, 10, 20, 0, 199, 15, 319, 30, {52, 15, 20, 29, 26}},
      {"top cut", 4, 10, 20, 22, 199, 0, 319, 30, {50, 10, 22, 29, 26}},
      {"bottom cut", 4, 10, 20, 0, 23, 0, 319, 30, {40, 10, 20, 29, 23}},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], 1, "AB");
}

// The final pen shows whether an entry cuts at the right: 23 is one past the edge at 22, and 28 is
// the full advance of 3 * 6 from 10. Left and row cuts do not move it here, so this check cannot
// tell them apart.
TEST_F(Text, EntriesPassTheirClipFlags) {
  struct {
    void (*fn)(uint8_t *, uint8_t *);
    uint16_t want_x;
  } entries[] = {{text_noclip, 28}, {text_noclip_r, 28}, {text_clip_xr, 23}, {text_clip_xr_r, 23},
                 {text_clip_all, 23}, {text_clip_all_r, 23}, {text_clip_xl, 28}, {text_clip_y_r, 28}};
  for (auto &e : entries) {
    uint8_t *ctx = drv_ctx(1, 0, 199, 13, 22);
    ctx_set(ctx, GC_X, 10);
    ctx_set(ctx, GC_Y, 20);
    e.fn(ctx, drv_str("AAA"));
    EXPECT_EQ(ctx_get(ctx, GC_X), e.want_x);
  }
}

TEST_F(Text, ColourBytesAndCharactersOutsideTheFont) {
  uint8_t *ctx = drv_ctx(1, 0, 199, 0, 319);
  ctx_set(ctx, GC_COLOUR, 0x0107);
  ctx_set(ctx, GC_X, 0);
  // The literals are split because a hex escape takes every hex digit that follows, and "A" would
  // be read as part of \x85.
  text_run(ctx, drv_str("\x85" "A" "a\x01" "\x86" "A"), 0);
  EXPECT_EQ(px(1, 0, 0), 5);
  EXPECT_EQ(px(1, 6, 0), 6);   // 'a' and the control byte take no room
  EXPECT_EQ(ctx_get(ctx, GC_X), 12);
  EXPECT_EQ(ctx_get(ctx, GC_COLOUR), 0x0106);   // high byte kept
  EXPECT_EQ(video_color(), 7);                   // the colour at the start

  std::memset(pg(1), 0, 64000);
  ctx_set(ctx, GC_X, 40);
  text_run(ctx, drv_str("\x83\x84"), 0);
  EXPECT_EQ(page_box(1).count, 0);
  // The last colour byte wins even when no glyph is drawn.
  EXPECT_EQ(ctx_get(ctx, GC_COLOUR) & 0xFF, 4);
  EXPECT_EQ(ctx_get(ctx, GC_X), 40);

  ctx_set(ctx, GC_COLOUR, 9);
  text_run(ctx, drv_str(""), 0);
  EXPECT_EQ(ctx_get(ctx, GC_COLOUR), 9);
  EXPECT_EQ(ctx_get(ctx, GC_X), 40);
}

TEST_F(Text, OpaqueAndTransparentCells) {
  uint8_t *ctx = drv_ctx(1, 0, 199, 0, 319);
  ctx_set(ctx, GC_COLOUR, 7);
  ctx_set(ctx, GC_BACKGROUND, 9);
  ctx_set(ctx, GC_MODE, 1);
  text_run(ctx, drv_str("A"), 0);
  // 5 rows plus 2 extra, 6 columns: the spacing column gets the background.
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(px(1, x, y), (x < 5 && y < 5) ? 7 : 9) << x << "," << y;
  // The background must end with the cell, so the next column and the next row stay blank.
  EXPECT_EQ(px(1, 6, 0), 0);
  EXPECT_EQ(px(1, 0, 7), 0);

  // Mode 3 adds the extra rows but stays transparent.
  std::memset(pg(1), 0, 64000);
  // The background is still 9, so a count of 35, seven rows of five lit pixels, shows that mode 3
  // did not fill the cell; a filled one would give 80.
  ctx_set(ctx, GC_MODE, 3);
  ctx_set(ctx, GC_X, 0);
  ctx_set(ctx, GC_FONT, 1);
  text_run(ctx, drv_str("A"), 0);
  EXPECT_EQ(page_box(1).count, 35);
  EXPECT_EQ(ctx_get(ctx, GC_X), 10);
  // Opaque fixed-width cell: 10 columns by 7 + 1 rows.
  std::memset(pg(1), 0, 64000);
  ctx_set(ctx, GC_MODE, 1);
  // Each run leaves the pen after its text, so it goes back to 0 before the next.
  ctx_set(ctx, GC_X, 0);
  text_run(ctx, drv_str("A"), 0);
  Box b = page_box(1);
  EXPECT_EQ(b.count, 80);
  EXPECT_EQ(b.x1, 9);
  EXPECT_EQ(b.y1, 7);
}

TEST_F(Text, FixedWidthFontRows) {
  uint8_t *ctx = drv_ctx(1, 0, 199, 0, 319);
  ctx_set(ctx, GC_COLOUR, 2);
  ctx_set(ctx, GC_FONT, 1);
  ctx_set(ctx, GC_X, 100);
  ctx_set(ctx, GC_Y, 50);
  text_run(ctx, drv_str("AF"), 0);
  EXPECT_EQ(ctx_get(ctx, GC_X), 120);
  for (int k = 0; k < 20; k++) {
    // The pattern runs on across column 10 because the second cell starts straight after the
    // first, with no spacing column.
    EXPECT_EQ(px(1, 100 + k, 50), (k % 2 == 0) ? 2 : 0) << k;
    EXPECT_EQ(px(1, 100 + k, 51), (k % 2 == 1) ? 2 : 0) << k;
  }
  EXPECT_EQ(page_box(1).count, 70);
}

TEST_F(Text, FontNumbersAndWidths) {
  // A proportional advance is the glyph width plus one spacing column, 5 + 1 for 'A'; the
  // fixed-width font advances by its cell width of 10 alone.
  EXPECT_EQ(font_char_width('A', 0), 6);
  EXPECT_EQ(font_char_width('0', 0), pxf0_width('0') + 1);
  EXPECT_EQ(font_char_width('a', 0), 0);
  EXPECT_EQ(font_char_width(0x85, 0), 0);
  // The character is a signed int, so a negative one must give 0 and not index in front of the
  // width table.
  EXPECT_EQ(font_char_width(-3, 0), 0);
  EXPECT_EQ(font_char_width('C', 1), 10);
  EXPECT_EQ(font_char_width('A', 3), 0);   // above the font word
  FontInfo fi;
  ASSERT_TRUE(video_font_info(0, &fi));
  EXPECT_EQ(fi.first, PXF0_FIRST);
  EXPECT_EQ(fi.last, PXF0_LAST);
  EXPECT_EQ(fi.height, PXF0_HEIGHT);
  EXPECT_EQ(fi.offset, pxf_offset(0));
  EXPECT_EQ(video_font_width(&fi, 'A'), 5);
  EXPECT_EQ(video_font_width(&fi, 'a'), 0);
  // F8h is 11111000b: the top bit is the leftmost column, and five set bits make the full row of
  // the block.
  EXPECT_EQ(video_font_row(&fi, 'A', 0), 0xF8);
  ASSERT_TRUE(video_font_info(1, &fi));
  EXPECT_EQ(fi.fixed_w, PXF1_WIDTH);
  EXPECT_FALSE(video_font_info(2, &fi));   // fonts 0..F-1 only

  uint8_t *ctx = drv_ctx(1, 0, 199, 0, 319);
  // An invalid font number ends the run before anything is drawn or the pen moves.
  ctx_set(ctx, GC_FONT, 3);
  ctx_set(ctx, GC_X, 5);
  text_run(ctx, drv_str("AB"), 0);
  EXPECT_EQ(ctx_get(ctx, GC_X), 5);
  EXPECT_EQ(page_box(1).count, 0);
}

// This test does not use the fixture, so no font file is loaded. Text and font queries must then
// report nothing instead of reading an absent image.
TEST(TextNoFonts, DrawsNothing) {
  drv_fresh();
  uint8_t *ctx = drv_ctx(1, 0, 199, 0, 319);
  ctx_set(ctx, GC_X, 5);
  text_run(ctx, drv_str("AB"), 0);
  EXPECT_EQ(ctx_get(ctx, GC_X), 5);
  EXPECT_EQ(font_char_width('A', 0), 0);
  FontInfo fi;
  EXPECT_FALSE(video_font_info(0, &fi));
}

TEST_F(Text, LeftCutWiderThanTheGlyphWordShowsNoBits) {
  // A fixed width of 40 (a damaged font header): a left cut of 35 columns
  // shifts the glyph word past all its bits, so the remaining 5 columns of
  // the opaque cell are background only.
  img[pxf_offset(1) - 5] = 40;
  // The cut of 35 exceeds a 32-bit word. C++ leaves such a shift undefined, and x86 would shift by
  // 35 - 32 = 3 and bring glyph bits back, so the result has to be an explicit zero.
  uint8_t *ctx = drv_ctx(1, 0, 199, 35, 319);
  ctx_set(ctx, GC_COLOUR, 7);
  ctx_set(ctx, GC_BACKGROUND, 9);
  ctx_set(ctx, GC_MODE, 1);
  ctx_set(ctx, GC_FONT, 1);
  text_run(ctx, drv_str("A"), 2);
  EXPECT_EQ(ctx_get(ctx, GC_X), 40);
  for (int y = 0; y < 8; y++)
    for (int x = 35; x < 40; x++) EXPECT_EQ(px(1, x, y), 9) << x << "," << y;
  // The cell is 7 + 1 rows high in opaque mode, and the total shows that nothing was drawn outside
  // columns 35-39.
  EXPECT_EQ(page_box(1).count, 5 * 8);
}

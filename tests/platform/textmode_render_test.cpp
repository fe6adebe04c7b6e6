// The text screen drawn at 640 x 400: colours from the attribute, font
// rows doubled, the box characters at full height, blanks for characters
// without a glyph, and a CRC-32 of a whole synthetic screen.
#include <gtest/gtest.h>
#include <vector>
#include "platform/crc32.h"
#include "platform/mem.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "fixtures/headless_vga.h"

namespace {

// Each test runs on the real host, headless, with a fresh card.
class TextRender : public HeadlessVgaTest {};

void put(int row, int col, uint8_t ch, uint8_t attr) {
  mem_w8(TM_SEG, uint16_t((row * TM_COLS + col) * 2), ch);
  mem_w8(TM_SEG, uint16_t((row * TM_COLS + col) * 2 + 1), attr);
}

std::vector<uint32_t> render() {
  std::vector<uint32_t> out(640 * 400, 0xDEADBEEF);
  vga_text_render(out.data());
  return out;
}

// The pixels of one cell as '#' (foreground), '.' (background) or '?'.
std::vector<std::string> cell_art(const std::vector<uint32_t> &px, int row, int col, uint32_t fg, uint32_t bg) {
  std::vector<std::string> art;
  for (int k = 0; k < 16; k++) {
    std::string line;
    for (int x = 0; x < 8; x++) {
      uint32_t p = px[(row * 16 + k) * 640 + col * 8 + x];
      line += p == fg ? '#' : p == bg ? '.' : '?';
    }
    art.push_back(line);
  }
  return art;
}

TEST_F(TextRender, LetterColoursAndDoubledRows) {
  tm_set_mode3();
  put(0, 0, 0x41, 0x1E);   // yellow A on blue
  put(0, 1, 0x01, 0x1E);   // no glyph: a blank blue cell
  put(0, 2, 0x5F, 0x9C);   // bit 7 of the attribute is not used
  std::vector<uint32_t> px = render();
  const std::vector<std::string> a = {
      "..##....", "..##....", ".####...", ".####...", "##..##..", "##..##..", "##..##..", "##..##..",
      "######..", "######..", "##..##..", "##..##..", "##..##..", "##..##..", "........", "........",
  };
  EXPECT_EQ(cell_art(px, 0, 0, 0xFFFF55, 0x0000AA), a);
  EXPECT_EQ(cell_art(px, 0, 1, 0xFFFF55, 0x0000AA), std::vector<std::string>(16, "........"));
  std::vector<std::string> underscore(16, "........");
  underscore[14] = underscore[15] = "########";
  EXPECT_EQ(cell_art(px, 0, 2, 0xFF5555, 0x0000AA), underscore);
  EXPECT_EQ(px[16 * 640], 0x000000u) << "row 1 still blank";
}

TEST_F(TextRender, BoxCharactersJoinAcrossCells) {
  tm_set_mode3();
  put(1, 0, 0xC9, 0x0F);
  put(1, 1, 0xCD, 0x0F);
  put(1, 2, 0xBB, 0x0F);
  put(2, 0, 0xBA, 0x0F);
  put(3, 0, 0xC8, 0x0F);
  put(3, 2, 0xBC, 0x0F);
  std::vector<uint32_t> px = render();
  std::vector<std::string> top_left = cell_art(px, 1, 0, 0xFFFFFF, 0x000000);
  EXPECT_EQ(top_left[4], "........");
  EXPECT_EQ(top_left[5], "..######");
  EXPECT_EQ(top_left[6], "..#.....");
  EXPECT_EQ(top_left[10], "..#..###");
  EXPECT_EQ(top_left[15], "..#..#..");
  EXPECT_EQ(cell_art(px, 2, 0, 0xFFFFFF, 0x000000), std::vector<std::string>(16, "..#..#.."));
  std::vector<std::string> horiz = cell_art(px, 1, 1, 0xFFFFFF, 0x000000);
  EXPECT_EQ(horiz[5], "########");
  EXPECT_EQ(horiz[10], "########");
  EXPECT_EQ(horiz[6], "........");
  EXPECT_EQ(cell_art(px, 1, 2, 0xFFFFFF, 0x000000)[5], "######..");
  EXPECT_EQ(cell_art(px, 3, 0, 0xFFFFFF, 0x000000)[10], "..######");
  EXPECT_EQ(cell_art(px, 3, 2, 0xFFFFFF, 0x000000)[5], "###..#..");
}

TEST_F(TextRender, GoldenCrcOfAFullScreen) {
  // Every character code and many attributes, over all 2000 cells.
  for (int i = 0; i < TM_COLS * TM_ROWS; i++) put(i / TM_COLS, i % TM_COLS, uint8_t(i), uint8_t(i * 13 + i / 256));
  std::vector<uint32_t> px = render();
  std::vector<uint8_t> bytes(px.size() * 4);
  for (size_t i = 0; i < px.size(); i++)
    for (int k = 0; k < 4; k++) bytes[i * 4 + k] = uint8_t(px[i] >> (8 * k));
  EXPECT_EQ(crc32_of(bytes.data(), bytes.size()), 0x1A443839u);
}

}  // namespace

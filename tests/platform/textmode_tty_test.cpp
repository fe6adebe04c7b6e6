// Teletype output on the text screen at B800h: wrapping, control bytes,
// scrolling at the bottom row, cell writes and the DOS "$" convention.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/mem.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "fixtures/headless_vga.h"

namespace {

// Each test runs on the real host, headless, with a fresh card.
class TextTty : public HeadlessVgaTest {};

uint8_t ch_at(int row, int col) { return mem_u8(TM_SEG, uint16_t((row * TM_COLS + col) * 2)); }
uint8_t attr_at(int row, int col) { return mem_u8(TM_SEG, uint16_t((row * TM_COLS + col) * 2 + 1)); }

std::string row_text(int row, int n) {
  std::string s;
  for (int c = 0; c < n; c++) s += char(ch_at(row, c));
  return s;
}

void cursor_is(int row, int col) {
  int r = -1, c = -1;
  tm_cursor(&r, &c);
  EXPECT_EQ(r, row);
  EXPECT_EQ(c, col);
}

TEST_F(TextTty, ModeSetClearsTheScreenAndHomesTheCursor) {
  mem_w16(TM_SEG, 100, 0x1E41);
  tm_gotoxy(5, 5);
  tm_set_mode3();
  EXPECT_EQ(vga_mode(), 3);
  for (int i = 0; i < TM_COLS * TM_ROWS; i++) ASSERT_EQ(mem_u16(TM_SEG, uint16_t(i * 2)), TM_BLANK) << i;
  cursor_is(0, 0);
  EXPECT_EQ(tm_buffer(), mem + 0xB8000);
  int r = -1;
  tm_cursor(&r, nullptr);
  tm_cursor(nullptr, nullptr);
  EXPECT_EQ(r, 0);
}

TEST_F(TextTty, WrapsAtColumn80) {
  tm_set_mode3();
  for (int i = 0; i < 80; i++) tm_tty('a' + i % 26);
  cursor_is(1, 0);
  EXPECT_EQ(ch_at(0, 79), 'a' + 79 % 26);
  tm_tty('x');
  cursor_is(1, 1);
  EXPECT_EQ(ch_at(1, 0), 'x');
  EXPECT_EQ(attr_at(1, 0), 0x07) << "teletype keeps the cell's attribute";
}

TEST_F(TextTty, ControlBytes) {
  tm_set_mode3();
  tm_tty(0x08);
  cursor_is(0, 0);
  tm_tty(0x07);
  cursor_is(0, 0);
  EXPECT_EQ(ch_at(0, 0), ' ') << "a bell prints nothing";
  tm_dos_puts("abc");
  tm_tty(0x08);
  cursor_is(0, 2);
  tm_tty('Z');
  EXPECT_EQ(row_text(0, 3), "abZ");
  tm_tty('\r');
  cursor_is(0, 0);
  tm_gotoxy(3, 7);
  tm_tty('\n');
  cursor_is(4, 7);
}

TEST_F(TextTty, LineFeedOnTheBottomRowScrolls) {
  tm_set_mode3();
  for (int r = 0; r < TM_ROWS; r++) {
    tm_gotoxy(r, 0);
    tm_write_cell(uint8_t('A' + r), uint8_t(0x10 + r));
  }
  tm_gotoxy(24, 9);
  tm_tty('\n');
  cursor_is(24, 9);
  for (int r = 0; r < 24; r++) {
    EXPECT_EQ(ch_at(r, 0), 'A' + r + 1) << r;
    EXPECT_EQ(attr_at(r, 0), 0x10 + r + 1) << r;
  }
  for (int c = 0; c < TM_COLS; c++) ASSERT_EQ(mem_u16(TM_SEG, uint16_t((24 * TM_COLS + c) * 2)), TM_BLANK);

  // The same when printing past the last column of the last row.
  tm_gotoxy(24, 79);
  tm_tty('q');
  cursor_is(24, 0);
  EXPECT_EQ(ch_at(23, 79), 'q');
  EXPECT_EQ(ch_at(24, 0), ' ');

  // As the self-test checks it: "A", CR, LF on the bottom row.
  tm_set_mode3();
  tm_gotoxy(24, 0);
  tm_dos_puts("A\r\n");
  cursor_is(24, 0);
  EXPECT_EQ(ch_at(23, 0), 'A');
  EXPECT_EQ(ch_at(24, 0), ' ');
}

TEST_F(TextTty, CellWritesAndDollarEndsDosPuts) {
  tm_set_mode3();
  tm_gotoxy(2, 3);
  tm_write_cell('K', 0x4F);
  cursor_is(2, 3);
  EXPECT_EQ(ch_at(2, 3), 'K');
  EXPECT_EQ(attr_at(2, 3), 0x4F);

  // Outside the screen nothing is written anywhere in the segment.
  std::vector<uint8_t> before(0x10000), after(0x10000);
  mem_read(TM_SEG, 0, before.data(), before.size());
  for (auto [r, c] : {std::pair{25, 0}, std::pair{-1, 0}, std::pair{0, 80}, std::pair{0, -1}, std::pair{1000, 5}}) {
    tm_gotoxy(r, c);
    tm_write_cell('X', 0x7F);
  }
  mem_read(TM_SEG, 0, after.data(), after.size());
  EXPECT_EQ(before, after);

  tm_gotoxy(10, 0);
  tm_dos_puts("done$not this");
  EXPECT_EQ(row_text(10, 6), "done  ");
  cursor_is(10, 4);
}

}  // namespace

// The text screen's cursor and teletype output, kept in the cells at
// B800:0000 as the BIOS kept them.
#include "platform/textmode.h"
#include "platform/mem.h"
#include "platform/vga.h"

// The cursor is held here, while the text goes into the cells of emulated memory. tm_gotoxy stores
// positions unchecked, so the cell writers test cursor_inside first. tm_write_cell leaves the
// cursor in place; tm_tty advances it, wraps and scrolls.
static int32_t cur_row, cur_col;

uint8_t *tm_buffer() { return mem + mem_lin(TM_SEG, 0); }

// Two bytes a cell, character before attribute: row 1, column 0 is at 160.
static uint16_t cell_off(int row, int col) { return uint16_t((row * TM_COLS + col) * 2); }

static bool cursor_inside() {
  return cur_row >= 0 && cur_row < TM_ROWS && cur_col >= 0 && cur_col < TM_COLS;
}

void tm_set_mode3() {
  vga_set_mode(3);
  for (int i = 0; i < TM_COLS * TM_ROWS; i++) mem_w16(TM_SEG, uint16_t(i * 2), TM_BLANK);
  cur_row = cur_col = 0;
}

void tm_gotoxy(int row, int col) {
  cur_row = row;
  cur_col = col;
}

void tm_cursor(int *row, int *col) {
  if (row) *row = cur_row;
  if (col) *col = cur_col;
}

void tm_write_cell(uint8_t ch, uint8_t attr) {
  if (!cursor_inside()) return;
  uint16_t off = cell_off(cur_row, cur_col);
  mem_w8(TM_SEG, off, ch);
  mem_w8(TM_SEG, uint16_t(off + 1), attr);
}

static void scroll_up() {
  // Moves 24 rows, 3840 bytes, from offset 160 to 0; the old top row is lost.
  mem_copy_from(TM_SEG, cell_off(1, 0), TM_SEG, 0, (TM_ROWS - 1) * TM_COLS * 2);
  for (int c = 0; c < TM_COLS; c++) mem_w16(TM_SEG, cell_off(TM_ROWS - 1, c), TM_BLANK);
}

void tm_tty(uint8_t ch) {
  switch (ch) {
    case 0x07: break;
    case 0x08:
      if (cur_col > 0) cur_col--;
      break;
    case 0x0D: cur_col = 0; break;
    case 0x0A: cur_row++; break;
    default:
      // The cell keeps its attribute, as only the character byte is written.
      if (cursor_inside()) mem_w8(TM_SEG, cell_off(cur_row, cur_col), ch);
      if (++cur_col > TM_COLS - 1) {
        cur_col = 0;
        cur_row++;
      }
      break;
  }
  // Filling the last cell scrolls at once. A cursor set further down, say row 30, also scrolls
  // once and lands on row 24.
  if (cur_row > TM_ROWS - 1) {
    scroll_up();
    cur_row = TM_ROWS - 1;
  }
}

void tm_dos_puts(const char *text) {
  for (const char *p = text; *p && *p != '$'; p++) tm_tty(uint8_t(*p));
}

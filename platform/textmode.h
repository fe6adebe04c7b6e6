// The 80 x 25 colour text screen at B800:0000 in emulated memory, with
// the BIOS-style cursor and teletype output the programs call.
#pragma once
#include <cstdint>

constexpr uint16_t TM_SEG = 0xB800;
constexpr int TM_COLS = 80;
constexpr int TM_ROWS = 25;
constexpr uint16_t TM_BLANK = 0x0720;   // space, light grey on black

// Host pointer to B800:0000; the 4000 bytes of the screen lie inside mem.
uint8_t *tm_buffer();
void tm_set_mode3();
void tm_gotoxy(int row, int col);
void tm_cursor(int *row, int *col);
void tm_write_cell(uint8_t ch, uint8_t attr);
void tm_tty(uint8_t ch);
// Prints up to a NUL or "$", as DOS print-string did.
void tm_dos_puts(const char *text);

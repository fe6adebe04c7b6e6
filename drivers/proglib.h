// The drawing and palette routines every original program linked for
// itself, with the table of each program's data-segment offsets they use.
#pragma once
#include <cstdint>

struct ProgLibRow {
  uint16_t page_table;      // u16 segments by GfxContext page number
  uint16_t row_limit;       // rows a line may use (a count, not an offset)
  uint16_t default_pal;     // 768 bytes of 6-bit RGB
  uint16_t pal_queue;       // 6-byte entries
  uint16_t queue_len;       // byte: entries queued
  uint16_t vblank_flag;     // byte: set by the program's timer routine
};
extern const ProgLibRow vprog[7];

// BIOS video state byte whose bit 1 switches grey-scale summing on.
constexpr uint16_t BIOS_VIDEO_SEG = 0x0000;
constexpr uint16_t BIOS_VIDEO_STATE = 0x0489;
constexpr uint8_t BIOS_GREY_SUMMING = 0x02;

// Palette queue entry layout.
constexpr uint16_t PQ_FIRST = 0;
constexpr uint16_t PQ_RGB_OFF = 2;
constexpr uint16_t PQ_COUNT = 4;
constexpr uint16_t PQ_ENTRY_BYTES = 6;

void dac_set(uint8_t first, uint16_t count, const uint8_t *rgb);
void dac_get(uint8_t first, uint16_t count, uint8_t *rgb);
uint8_t pal6_to_8(uint8_t v);
uint8_t pal_grey(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
void pal_write_vsync(const uint8_t *rgb, uint8_t first, uint16_t count);
void pal_set(const uint8_t *rgb);
void pal_set_default();
void pal_apply_queue();
void gfx_line(const uint8_t *ctx, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t c);
void gfx_fill_rect(const uint8_t *ctx, int16_t x0, int16_t y0, int16_t x1, int16_t y1);

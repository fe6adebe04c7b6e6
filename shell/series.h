// The logo series file (VORNLOGO.SS): its reader, the colour remap into
// the caller's palette and the drawing of one frame onto a page.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SS_HEADER_BYTES = 31;
constexpr uint32_t SS_FRAME_BYTES = 14;
// Safety: the frame data block is read with this cap; a larger size word
// is a damaged file.
constexpr uint32_t SS_DATA_MAX = 0x100000;

enum SeriesError : uint16_t {
  SS_OK = 0,
  SS_MISSING = 1,
  SS_SHORT = 2,       // a short file or a wrong magic
  SS_NO_MEMORY = 3,
  SS_NAME_DIFFERS = 5,  // the load goes on
  SS_BAD_KIND = 7,
};

struct SeriesFrame {
  uint32_t offset;  // of its rows in the data block
  uint16_t delay;   // BIOS ticks before it is shown
  uint16_t x, y;
};

struct Series {
  uint16_t count;
  uint8_t kind;
  SeriesFrame *frames;
  uint8_t *data;
  uint32_t size;
  // Null for a whole file; else the first part the file was cut short in
  // ("frame records", "palette", "frame data"), read as zeros or FFh.
  const char *cut;
};

// Reads a series from the bytes of its file: name compared over 9
// characters, palette entries stored into pal (768 bytes) from base, the
// frames' colours remapped by base (bases[kind], kind 1..5; kind 1 keeps
// both as they are). Fills *out and returns SS_OK or SS_NAME_DIFFERS, else
// an error with *out empty; *what says what was wrong. A file cut short
// after its header still loads (see Series::cut).
SeriesError ss_parse(const uint8_t *file, size_t len, const char *name, const uint8_t bases[6],
                     uint8_t *pal, Series *out, const char **what);
void ss_free(Series *s);
// The colour remap of the rows from at (bounded by the block).
void ss_remap_rows_a(uint8_t *data, uint32_t size, uint32_t at, uint8_t base);
// Draws frame i (from 1) onto a 320 x 200 page at x, y (999: the frame's
// own), clipped to the page.
void ss_draw(const Series *s, int i, int x, int y, uint8_t *page);

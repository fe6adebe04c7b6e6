// The logo series file: reading, colour remap and frame drawing.
#include "shell/series.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

constexpr uint8_t ROW_END_FRAME = 0xFF;
constexpr uint8_t ROW_NEXT = 0xFE;
constexpr uint8_t ROW_RUN_END = 0xFE;
constexpr uint8_t ROW_LITERAL = 0xFA;
constexpr uint8_t PIX_RUN = 0xFD;
constexpr uint8_t PIX_CLEAR = 0xFC;
constexpr int PAGE_W = 320;
constexpr int PAGE_H = 200;
constexpr int OWN_POSITION = 999;

static uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
static uint32_t get32(const uint8_t *p) { return get16(p) | (uint32_t(get16(p + 2)) << 16); }

void ss_free(Series *s) {
  std::free(s->frames);
  std::free(s->data);
  std::memset(s, 0, sizeof *s);
}

// Walks the rows of one frame, calling pixel (count, colour byte address
// or null for transparent) and next_line; every read stays in the block.
template <typename Pixels, typename Line>
static void walk_rows(const uint8_t *data, uint32_t size, uint32_t at, Pixels pixels, Line next_line) {
  uint32_t p = at;
  while (p < size) {
    const uint8_t tag = data[p++];
    if (tag == ROW_END_FRAME) return;
    if (tag == ROW_NEXT) {
      next_line();
      continue;
    }
    if (tag == ROW_LITERAL) {
      while (p < size && data[p] != ROW_NEXT) {
        const uint8_t b = data[p++];
        if (b == PIX_CLEAR) {
          pixels(1u, static_cast<uint32_t>(~0u));
        } else if (b == PIX_RUN) {
          if (size - p < 2) return;
          const uint32_t n = data[p] ? data[p] : 256u;
          pixels(n, data[p + 1] == PIX_CLEAR ? ~0u : p + 1);
          p += 2;
        } else {
          pixels(1u, p - 1);
        }
      }
    } else {
      while (p < size && data[p] != ROW_RUN_END) {
        if (size - p < 2) return;
        const uint32_t n = data[p] ? data[p] : 256u;
        pixels(n, data[p + 1] == PIX_CLEAR ? ~0u : p + 1);
        p += 2;
      }
    }
    if (p >= size) return;
    p++;  // the FEh that ends the row
    next_line();
  }
}

void ss_remap_rows_a(uint8_t *data, uint32_t size, uint32_t at, uint8_t base) {
  walk_rows(
      data, size, at,
      [&](uint32_t, uint32_t c) {
        if (c != ~0u) data[c] = uint8_t(base + data[c] - 1);
      },
      [] {});
}

void ss_draw(const Series *s, int i, int x, int y, uint8_t *page) {
  if (!s || i < 1 || i > s->count || !s->data) return;
  const SeriesFrame &f = s->frames[i - 1];
  int64_t col0 = x == OWN_POSITION ? f.x : x;
  int64_t row = y == OWN_POSITION ? f.y : y;
  int64_t col = col0;
  // Safety: the original wrote at x + 320 y whatever the size of the
  // frame; pixels off the page are dropped here.
  walk_rows(
      s->data, s->size, f.offset,
      [&](uint32_t n, uint32_t c) {
        for (uint32_t k = 0; k < n; k++, col++)
          if (c != ~0u && col >= 0 && col < PAGE_W && row >= 0 && row < PAGE_H)
            page[row * PAGE_W + col] = s->data[c];
      },
      [&] {
        row++;
        col = col0;
      });
}

SeriesError ss_parse(const uint8_t *file, size_t len, const char *name, const uint8_t bases[6],
                     uint8_t *pal, Series *out, const char **what) {
  std::memset(out, 0, sizeof *out);
  *what = "";
  if (len < SS_HEADER_BYTES || std::memcmp(file, "QUAV", 4) != 0 || file[4] != 'S' || file[5] != '1') {
    *what = len < SS_HEADER_BYTES ? "shorter than its header" : "not a series file (no QUAV S1)";
    return SS_SHORT;
  }
  SeriesError code = SS_OK;
  if (std::strncmp(reinterpret_cast<const char *>(file + 7), name, 9) != 0) code = SS_NAME_DIFFERS;
  const uint16_t n = get16(file + 20);
  const uint32_t size = get32(file + 22);
  const uint8_t kind = file[30];
  if (kind < 1 || kind > 5) {
    *what = "a palette kind outside 1..5";
    return SS_BAD_KIND;
  }
  // A file cut short is read as the original read it: records it does not
  // hold whole are zero, a palette it does not hold whole is all zero, and
  // the frame data it lacks is FFh (the end of a frame).
  auto held = [&](size_t at) { return at < len ? len - at : size_t(0); };
  size_t p = SS_HEADER_BYTES;
  const size_t whole_records = std::min<size_t>(n, held(p) / SS_FRAME_BYTES);
  if (whole_records < n) out->cut = "frame records";
  const size_t records = p;
  p += size_t(n) * SS_FRAME_BYTES;
  const uint8_t m = held(p) ? file[p] : 0;
  if (!held(p) && !out->cut) out->cut = "palette";
  p++;
  const bool palette_whole = held(p) / 4 >= m;
  if (!palette_whole && !out->cut) out->cut = "palette";
  const size_t palette = p;
  p += size_t(m) * 4;
  if (size > SS_DATA_MAX) {
    *what = "a frame data size too large";
    return SS_SHORT;
  }
  const size_t data_held = std::min<size_t>(size, held(p));
  if (data_held < size && !out->cut) out->cut = "frame data";
  const char *cut = out->cut;
  out->frames = static_cast<SeriesFrame *>(std::calloc(n ? n : 1, sizeof(SeriesFrame)));
  out->data = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  if (!out->frames || !out->data) {
    ss_free(out);
    *what = "out of memory";
    return SS_NO_MEMORY;
  }
  out->cut = cut;
  if (data_held) std::memcpy(out->data, file + p, data_held);
  std::memset(out->data + data_held, 0xFF, size - data_held);
  out->count = n;
  out->kind = kind;
  out->size = size;
  for (size_t i = 0; i < whole_records; i++) {
    const uint8_t *r = file + records + i * SS_FRAME_BYTES;
    SeriesFrame &f = out->frames[i];
    f.offset = get32(r);
    if (f.offset >= size) f.offset = 0;
    f.delay = get16(r + 4);
    f.x = get16(r + 6);
    f.y = get16(r + 8);
  }
  if (kind != 1) {
    const uint8_t base = bases[kind];
    for (uint32_t j = 1; j <= m; j++) {
      // Safety: entries that would land past entry 255 are dropped.
      const uint32_t e = uint32_t(base) + j - 1;
      if (e > 255) break;
      if (palette_whole)
        std::memcpy(pal + 3 * e, file + palette + 4 * (j - 1), 3);
      else
        std::memset(pal + 3 * e, 0, 3);
    }
    // Safety: rows that several frames share are remapped once.
    uint8_t *done = static_cast<uint8_t *>(std::calloc(size + 1, 1));
    if (!done) {
      ss_free(out);
      *what = "out of memory";
      return SS_NO_MEMORY;
    }
    for (uint16_t i = 0; i < n; i++) {
      const uint32_t at = out->frames[i].offset;
      if (done[at]) continue;
      done[at] = 1;
      ss_remap_rows_a(out->data, size, at, base);
    }
    std::free(done);
  }
  return code;
}

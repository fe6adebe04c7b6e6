// Fuzz target: a logo series file read, remapped into a palette and every
// frame drawn onto a page.
#include "shell/series.h"
#include <cstdlib>

static uint8_t page[64000];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint8_t bases[6] = {0, 0, 0x10, 0x80, 0xC0, 0xFF};
  uint8_t pal[768] = {};
  Series s;
  const char *what = nullptr;
  SeriesError e = ss_parse(data, size, "vornlogo", bases, pal, &s, &what);
  if (!what) std::abort();
  if (e != SS_OK && e != SS_NAME_DIFFERS) {
    if (s.frames || s.data || s.count) std::abort();
    return 0;
  }
  for (int i = 1; i <= s.count; i++) ss_draw(&s, i, 999, 999, page);
  ss_free(&s);
  return 0;
}

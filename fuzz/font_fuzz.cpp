// Fuzz target: the font directory and font headers inside a PIXDRIVE image,
// read through the font queries and drawn with text into a page.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/mem.h"
#include <cstdlib>
#include <cstring>

constexpr uint16_t PAGE_SEG = 0x2000;
constexpr uint16_t CTX_SEG = 0x1000;

static void word(uint8_t *p, int at, uint16_t v) {
  p[at] = uint8_t(v);
  p[at + 1] = uint8_t(v >> 8);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the text mode; the rest is the load image.
  uint8_t mode = data[0];
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(size - 1));
  if (!copy) return 0;
  std::memcpy(copy, data + 1, size - 1);
  img = copy;
  img_len = uint32_t(size - 1);
  page_tab[1] = PAGE_SEG;
  static const char text[] = "AZ09az\x8C" "ab ~";
  for (uint16_t f = 0; f < 8; f++) {
    FontInfo info;
    if (video_font_info(f, &info)) {
      for (int c = info.first; c <= info.last; c++) {
        video_font_width(&info, c);
        for (int r = 0; r < info.height + info.extra_rows; r++) video_font_row(&info, c, r);
      }
    }
    font_char_width('A', f);
    uint8_t *ctx = mem + mem_lin(CTX_SEG, 0);
    std::memset(ctx, 0, GC_BYTES);
    word(ctx, GC_PAGE, 1);
    word(ctx, GC_MODE, mode & 3);
    word(ctx, GC_COLOUR, 15);
    word(ctx, GC_X, uint16_t(int16_t(mode) - 40));
    word(ctx, GC_Y, uint16_t(mode % 210));
    word(ctx, GC_FONT, f);
    word(ctx, GC_CLIP_TOP, 10);
    word(ctx, GC_CLIP_BOTTOM, 190);
    word(ctx, GC_CLIP_LEFT, 5);
    word(ctx, GC_CLIP_RIGHT, 300);
    uint8_t *str = mem + mem_lin(CTX_SEG, 0x100);
    std::memcpy(str, text, sizeof text);
    text_clip_all(ctx, str);
    std::memcpy(str, text, sizeof text);
    text_noclip(ctx, str);
  }
  img = nullptr;
  img_len = 0;
  std::free(copy);
  return 0;
}

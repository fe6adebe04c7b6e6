// Fuzz target: a PIC file decoded from a host buffer into a 64000-byte picture.
#include "drivers/pic.h"
#include <cstdlib>
#include <cstring>

static uint8_t out[PIC_BYTES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PicSource src = {PIC_SRC_HOST, 0, 0, data, size};
  pic_set_source(&src);
  const PicDecoder *d = pic_state();
  // Rows until the input is used up and two more: past the end only zero
  // words follow, which the cut-input tests cover.
  int after = 0;
  for (int y = 0; y < PIC_H && after < 2; y++) {
    pic_row(y);
    if (d->width > PIC_WIDTH_LIMIT || d->max_width > PIC_WIDTH_LIMIT || d->stack_len > PIC_TABLE ||
        rle_out != PIC_W)
      std::abort();
    std::memcpy(out + y * PIC_W, d->row, PIC_W);
    if (d->host_pos >= size && d->in_pos >= PIC_IN_BYTES) after++;
  }
  return 0;
}

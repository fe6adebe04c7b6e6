// Fuzz target: the PAN files' LZ decoder, and the cel operations run over
// the raw input as RIZIVO runs them over memory.
#include "drivers/pan.h"
#include <cstdlib>

static uint8_t screen[PAN_SCREEN_BYTES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t *out = nullptr;
  int32_t n = lz_decode(data, size, &out);
  if (n < 0 || uint32_t(n) > LZ_MAX_OUTPUT || (n > 0 && !out)) std::abort();
  if (n > 0) out[n - 1] ^= 1;  // the whole length is there
  std::free(out);
  int32_t end = pan_rle_draw(data, 0, int32_t(size), screen);
  if (end < 0 || size_t(end) > size) std::abort();
  return 0;
}

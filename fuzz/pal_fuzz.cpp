// Fuzz target: the bytes of a PAL file.
#include "drivers/pic.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t pal[PAL_BYTES + 1];
  pal[PAL_BYTES] = 0xA5;
  bool ok = pal_from_bytes(data, size, pal);
  if (ok != (size >= PAL_BYTES) || pal[PAL_BYTES] != 0xA5) std::abort();
  if (ok && std::memcmp(pal, data, PAL_BYTES) != 0) std::abort();
  return 0;
}

// Fuzzes the method-13 expander: the first three bytes give the expanded
// length (up to 1 MB), the rest is the stored fork.
#include "vivid/macsit.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  size_t n = (size_t(data[0]) << 16 | size_t(data[1]) << 8 | data[2]) & 0xFFFFF;
  uint8_t *out = sit13(data + 3, size - 3, n);
  std::free(out);
  return 0;
}

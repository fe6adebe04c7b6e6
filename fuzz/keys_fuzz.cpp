// Fuzz target: the K390_KEYS key script parser, run over the input with a
// stand-in clock far in the future so that every entry is due.
#include "platform/host_internal.h"
#include <cstdlib>
#include <cstring>

static uint64_t fake_clock() { return uint64_t(1) << 60; }
static int bytes_fed;
static void sink(uint8_t) { bytes_fed++; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    host_set_clock_fn(fake_clock);
    ready = true;
  }
  char *s = static_cast<char *>(std::malloc(size + 1));
  if (!s) return 0;
  std::memcpy(s, data, size);
  s[size] = 0;
  bytes_fed = 0;
  int taken = host_keys_run_script(s, sink);
  std::free(s);
  // Each step moves on through the script or ends it.
  if (taken < 0 || size_t(taken) > size + 1) std::abort();
  return 0;
}

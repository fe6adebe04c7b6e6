// Fuzz target: a PAN file parsed and every cel applied in turn.
#include "drivers/pan.h"
#include <cstdlib>

static uint8_t screen[PAN_SCREEN_BYTES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PanAnim a;
  if (!pan_parse(data, size, &a)) {
    if (a.data || a.cel_start || a.count) std::abort();
    return 0;
  }
  for (int32_t i = 0; i < a.count; i++) {
    int32_t s = pan_apply_cel(&a, i, screen);
    if (s < 0 || s > a.length) std::abort();
  }
  pan_free(&a);
  return 0;
}

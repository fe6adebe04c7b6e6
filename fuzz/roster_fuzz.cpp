// Fuzz target: the bytes of ROSTER.FIL taken into a data segment.
#include "platform/mem.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cur_dgroup = 0x2000;
  roster_take_bytes(data, size);
  if (dg_u8(RZ_ROSTER_HEADER) >= ROSTER_SLOTS) std::abort();
  for (int k = 0; k < ROSTER_SLOTS; k++) {
    const uint16_t r = uint16_t(RZ_ROSTER + PR_BYTES * k);
    if (dg_u16(r) != k) std::abort();
    if (dg_u8(uint16_t(r + PR_NAME + PR_NAME_LEN - 1)) != 0) {
      bool nul = false;
      for (uint16_t i = 0; i < PR_NAME_LEN; i++) nul |= dg_u8(uint16_t(r + PR_NAME + i)) == 0;
      if (!nul) std::abort();
    }
  }
  return 0;
}

// Fuzz target: a theatre world file taken into the mission shell's data
// segment; what is taken keeps its counts inside the arrays and the block.
#include "platform/mem.h"
#include "render3d/mission_rec.h"
#include "shell/mission_gen.h"
#include "shell/ruzoz_dg.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cur_dgroup = 0x2000;
  WldFault why;
  if (!wld_take_bytes(data, size, &why)) {
    if (!why.text[0]) std::abort();
    return 0;
  }
  const uint16_t s = dg_u16(RZ_SITE_COUNT), u = dg_u16(RZ_UNIT_COUNT), n = dg_u16(RZ_SITE_SPLIT);
  if (size != wld_file_bytes(s, u)) std::abort();
  if (s < WLD_SITES_MIN || s > RZ_SITES_MAX || u > RZ_UNITS_MAX || n < WLD_SITES_MIN || n > s) std::abort();
  if (dg_u16(RZ_THREAT_SITES) > s || 16u * s + 36u * u > BLOB_RECORD_ROOM) std::abort();
  for (uint16_t i = 0; i < u; i++)
    if (dg_u16(uint16_t(RZ_UNITS + UNIT_REC_SIZE * i + UNIT_SITE)) >= s) std::abort();
  for (int i = 0; i < BLOB_STRING_TABLE_LEN; i++) {
    const uint16_t e = dg_u16(uint16_t(RZ_NAME_TABLE + 2 * i));
    if (i == 0 && e != RZ_STRING_POOL) std::abort();
    if (e && (e < RZ_STRING_POOL || e > RZ_STRING_POOL + BLOB_STRING_POOL_LEN)) std::abort();
  }
  return 0;
}

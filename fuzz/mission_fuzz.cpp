// Fuzz target: the bytes of a mission blob as they lie in the
// communication block, read with the flight program's record room.
#include "render3d/mission_rec.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BlobCounts c;
  BlobFault why;
  if (!blob_counts_check(data, size, 75, 32, &c, &why)) {
    if (!why.text[0] || c.sites || c.units) std::abort();
    return 0;
  }
  if (blob_bytes(c.sites, c.units) > size || 16u * c.sites + 36u * c.units > BLOB_RECORD_ROOM) std::abort();
  for (uint16_t i = 0; i < c.sites; i++) site_rec_check(data + BLOB_SITES + SITE_REC_SIZE * i, i, &why);
  for (uint16_t i = 0; i < c.units; i++) unit_rec_check(data + blob_units_at(c.sites) + UNIT_REC_SIZE * i, i, c.sites, &why);
  const uint8_t *targets = data + blob_mission_targets_at(c.sites, c.units);
  mission_target_check(targets, c.sites, &why);
  mission_target_check(targets + MTARGET_REC_SIZE, c.sites, &why);
  uint16_t table[BLOB_STRING_TABLE_LEN] = {};
  blob_name_table(data + blob_string_pool_at(c.sites, c.units), 0, table);
  for (uint16_t e : table)
    if (e > BLOB_STRING_POOL_LEN) std::abort();
  return 0;
}

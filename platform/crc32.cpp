// CRC-32 (reflected polynomial EDB88320h) by a 256-entry table built at
// compile time, so any thread may call it first.
#include "platform/crc32.h"

struct CrcTable {
  uint32_t v[256];
};

static constexpr CrcTable crc_make_table() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.v[i] = c;
  }
  return t;
}

static constexpr CrcTable crc_table = crc_make_table();

uint32_t crc32_update(uint32_t crc, const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t c = ~crc;
  for (size_t i = 0; i < n; i++) c = crc_table.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// The emulated real-mode memory and its bounded block accessors.
#include "platform/mem.h"
#include <cstring>

uint8_t mem[MEM_SIZE];
uint16_t cur_dgroup;

size_t mem_span(uint32_t lin, size_t n) {
  if (lin >= MEM_SIZE) return 0;
  size_t room = MEM_SIZE - lin;
  return n < room ? n : room;
}

void mem_read(uint16_t seg, uint16_t off, void *dst, size_t n) {
  uint8_t *d = static_cast<uint8_t *>(dst);
  for (size_t i = 0; i < n; i++) d[i] = mem_u8(seg, uint16_t(off + i));
}

void mem_write(uint16_t seg, uint16_t off, const void *src, size_t n) {
  const uint8_t *s = static_cast<const uint8_t *>(src);
  for (size_t i = 0; i < n; i++) mem_w8(seg, uint16_t(off + i), s[i]);
}

void mem_fill(uint16_t seg, uint16_t off, uint8_t v, size_t n) {
  for (size_t i = 0; i < n; i++) mem_w8(seg, uint16_t(off + i), v);
}

void mem_copy(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, size_t n) {
  // Forward byte order, as REP MOVSB: an overlapping copy repeats bytes.
  for (size_t i = 0; i < n; i++)
    mem_w8(dseg, uint16_t(doff + i), mem_u8(sseg, uint16_t(soff + i)));
}

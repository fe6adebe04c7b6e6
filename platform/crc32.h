// CRC-32 with the standard reflected polynomial (EDB88320h, initial value
// all ones, result complemented), used by the self-tests' screen checks.
#pragma once
#include <cstdint>
#include <cstddef>

// Continues a CRC over n more bytes: pass 0 to start, or the result of the
// previous call to checksum data given in pieces.
uint32_t crc32_update(uint32_t crc, const void *data, size_t n);

inline uint32_t crc32_of(const void *data, size_t n) { return crc32_update(0, data, n); }

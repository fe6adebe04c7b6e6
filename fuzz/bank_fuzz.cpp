// Fuzz target: the bytes of a .3DX shape bank. A bank the check takes must
// give a model for every depth its lists cover, and every model's sections
// must lie inside the bank.
#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ShapeBank b;
  BankFault why;
  bool ok = r3d_bank_check(data, size, R3D_BANK_SHAPES_MAX, &b, &why);
  if (!ok) {
    if (!why.text[0]) std::abort();  // a refusal always says why
    return 0;
  }
  constexpr uint16_t seg = 0x4000;
  size_t n = size < R3D_BANK_BYTES_MAX ? size : R3D_BANK_BYTES_MAX;
  std::memcpy(mem + mem_lin(seg, 0), data, n);
  b.seg = seg;
  const uint16_t depths[] = {0, 1, 100, 1000, 0x1000, 0x7FFF, 0x8000};
  for (uint16_t k = 0; k <= b.shape_count; k++) {
    for (uint16_t d : depths) {
      uint16_t at = r3d_shape_lod(b, k, d);
      if (!at) continue;
      if (k >= b.shape_count) std::abort();
      ShapeModel m;
      if (!r3d_shape_model(b, at, &m)) std::abort();
      if (m.face_table < m.edges || m.edges < m.vertices || m.vertices < m.planes) std::abort();
      uint32_t end = uint32_t(m.face_table) + 2u * m.face_entries;
      if (end > n) std::abort();
    }
  }
  return 0;
}

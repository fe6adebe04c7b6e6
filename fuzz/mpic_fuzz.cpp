// Fuzzes the .mpic reader through an in-memory file.
#include "vivid/macart.h"
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  MacPicture pic;
  std::memset(&pic, 0, sizeof pic);
  mac_mpic_from(f, &pic);
  std::fclose(f);
  mac_pic_clear(&pic);
  return 0;
}

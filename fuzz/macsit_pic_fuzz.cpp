// Fuzzes the 'CvPc' picture decoder (record checks, sub-blocks and LZW).
#include "vivid/macsit.h"
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MacPicture pic;
  std::memset(&pic, 0, sizeof pic);
  mac_pic_decode(data, size, &pic);
  mac_pic_clear(&pic);
  return 0;
}

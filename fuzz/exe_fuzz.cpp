// Fuzz target: an executable's file bytes parsed as MZ or LZEXE 0.91.
#include "platform/exeload.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MzImage img;
  if (exe_parse(data, size, &img)) {
    if (img.image_len > LZ91_MAX_OUTPUT + size || (img.image_len && !img.image)) std::abort();
    for (uint32_t i = 0; i < img.image_len; i += 4096) (void)img.image[i];
    if (img.reloc_count) (void)img.relocs[img.reloc_count - 1];
    exe_free(&img);
  }
  exe_error_text(exe_last_error());
  return 0;
}

// Fuzz target: the Vivid option words, given as a command line of up to 16
// words (the input split at NUL and space bytes), each offered to
// viv_parse_arg as main offers them.
#include "vivid/vivid.h"
#include <cstdlib>
#include <cstring>

constexpr int MAX_WORDS = 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *buf = static_cast<char *>(std::malloc(size + 1));
  if (!buf) return 0;
  std::memcpy(buf, data, size);
  buf[size] = 0;
  char *argv[MAX_WORDS + 2];
  int argc = 0;
  argv[argc++] = const_cast<char *>("k390-vivid");
  char *p = buf;
  while (argc <= MAX_WORDS && p < buf + size) {
    argv[argc++] = p;
    while (p < buf + size && *p && *p != ' ') p++;
    if (p < buf + size) *p++ = 0;
  }
  argv[argc] = nullptr;
  int i = 1;
  while (i < argc) {
    int n = viv_parse_arg(argc, argv, i);
    if (n < VIV_BAD_VALUE || n > 2 || i + n > argc) std::abort();
    if (n == VIV_BAD_VALUE && i + 1 >= argc) std::abort();
    i += n > 0 ? n : 1;
  }
  if (viv.render_scale < 0 || viv.render_scale > 16) std::abort();
  std::free(buf);
  return 0;
}

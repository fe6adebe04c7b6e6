// Fuzz target: the --keys list parser, then the map asked for a spread of
// keys as the host's key translation would.
#include "platform/keymap.h"
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *s = static_cast<char *>(std::malloc(size + 1));
  if (!s) return 0;
  std::memcpy(s, data, size);
  s[size] = 0;
  keymap_reset();
  bool ok = keymap_parse(s);
  std::free(s);
  if (ok) {
    uint16_t out[KEYMAP_OUT_MAX];
    for (KeyCode k : {KeyCode(0x1E), KeyCode(0x11E), KeyCode(0x101E), KeyCode(0x2039), KeyCode(0x4001),
                      KeyCode(0x0148), KeyCode(0x7F)}) {
      for (bool down : {true, false}) {
        int n = keymap_map(k, down, out);
        if (n < -1 || n > KEYMAP_OUT_MAX) std::abort();
      }
    }
    keymap_focus_lost();
  }
  for (int i = 0; i < KEYMAP_ACTION_COUNT; i++) keymap_bound(i);
  keymap_reset();
  return 0;
}

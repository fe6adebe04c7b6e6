// Fuzzes the StuffIt archive walk and the resource-fork scan behind it, as
// the loader runs them on a whole file.
#include "vivid/macsit.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Small caps keep each run quick; the walk's logic is the same.
  mac_sit_fork_cap = 1u << 20;
  mac_sit_total_cap = 4u << 20;
  static const char *const names[4] = {"CockpitOff", "LeftCock", "RightCock", "RearCock"};
  MacPicture pics[4];
  std::memset(pics, 0, sizeof pics);
  if (size >= 4 && std::memcmp(data, "SIT!", 4) == 0) {
    size_t n = 0;
    uint8_t *fork = find_in_sit(data, size, &n, 0);
    if (fork) rsrc_pics(fork, n, names, 4, pics);
    std::free(fork);
  } else if (is_rsrc(data, size)) {
    rsrc_pics(data, size, names, 4, pics);
  }
  for (MacPicture &p : pics) mac_pic_clear(&p);
  return 0;
}

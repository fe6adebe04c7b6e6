// Canvas-sized buffers on huge pages where the system grants them.
#include "platform/big_alloc.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {
constexpr size_t HUGE_PAGE = size_t(2) << 20;
// Below this a buffer spans too few huge pages to be worth the rounding.
constexpr size_t BIG_LEAST = 2 * HUGE_PAGE;
}  // namespace

void *big_alloc(size_t bytes, bool zero) {
  if (bytes < BIG_LEAST) return zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  // A size near SIZE_MAX would wrap when rounded up.
  if (bytes > SIZE_MAX - HUGE_PAGE) return nullptr;
  const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void *p = nullptr;
  // Where an aligned block cannot be had, a plain one serves as well, on
  // small pages.
  if (posix_memalign(&p, HUGE_PAGE, rounded) != 0) return zero ? std::calloc(bytes, 1) : std::malloc(bytes);
#ifdef MADV_HUGEPAGE
  // Advice only: a system that refuses it leaves the pages small.
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  if (zero) std::memset(p, 0, bytes);
  return p;
}

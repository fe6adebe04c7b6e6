// Neutral form of the graphics driver's page allocation that the chain
// calls, standing in until the driver is built; the driver replaces it.
#include "drivers/pixdrive.h"
#include "platform/host.h"
#include "platform/mem.h"

constexpr uint16_t NEUTRAL_SCREEN_SEG = 0xA000;
constexpr uint16_t NEUTRAL_PAGE_PARAS = 4000;  // one 64000-byte page

// Weak: the driver's own definition wins wherever it is linked in.
__attribute__((weak)) uint16_t gfx_alloc(int n) {
  if (n == 0) return NEUTRAL_SCREEN_SEG;
  uint16_t seg = 0;
  if (!dos_mem_alloc(NEUTRAL_PAGE_PARAS, &seg)) host_fatal("Insufficient memory for MCGA graphics");
  return seg;
}

// The drivers' entries in the chain's table.
#include "drivers/drv_wire.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "platform/prog.h"

// Replaces the chain's whole table in one assignment, so the page allocator and sound entries are
// reached through it afterwards.
void drv_wire() {
  chain_drivers = ChainDrivers{
      .page_alloc = gfx_alloc,
      .snd_load_driver = snd_load_driver,
      .snd_init = snd_init,
      .snd_active = snd_active,
      .snd_poll_count = snd_poll_count,
      .snd_shutdown = snd_shutdown,
  };
}

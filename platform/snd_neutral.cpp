// Neutral forms of the game sound driver's entries that the chain calls,
// standing in until the sound driver is built; the driver replaces them.
#include "drivers/snd.h"
#include "platform/host.h"

// No sound engine yet: the driver counts as loaded when its file is there,
// so the chain's road and log lines stay those of a real run. Weak: the
// driver's own definitions win wherever they are linked in.
static bool neutral_loaded;
static bool neutral_bound;

__attribute__((weak)) bool snd_load_driver(int letter) {
  neutral_loaded = false;
  neutral_bound = false;
  if (letter == 'N' || letter == 'n') return false;
  char *path = host_game_path("FMDRVR.390", false);
  if (!path) return false;
  host_free(path);
  neutral_loaded = true;
  return true;
}

__attribute__((weak)) void snd_init(uint16_t) { neutral_bound = neutral_loaded; }
__attribute__((weak)) void snd_shutdown() { neutral_bound = false; }
__attribute__((weak)) bool snd_active() { return neutral_bound; }
__attribute__((weak)) uint16_t snd_poll_count() { return 0; }

// Neutral forms of the graphics and sound driver entries the chain calls,
// standing in until the drivers are built; the drivers replace this file.
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "platform/host.h"
#include "platform/mem.h"

constexpr uint16_t SCREEN_SEG = 0xA000;
constexpr uint16_t PAGE_PARAS = 4000;  // one 64000-byte page

uint16_t gfx_alloc(int n) {
  if (n == 0) return SCREEN_SEG;
  uint16_t seg = 0;
  if (!dos_mem_alloc(PAGE_PARAS, &seg)) host_fatal("Insufficient memory for MCGA graphics");
  return seg;
}

// No sound engine yet: the driver counts as loaded when its file is there,
// so the chain's road and log lines stay those of a real run.
static bool snd_loaded;
static bool snd_bound;

bool snd_load_driver(int letter) {
  snd_loaded = false;
  snd_bound = false;
  if (letter == 'N' || letter == 'n') return false;
  char *path = host_game_path("FMDRVR.390", false);
  if (!path) return false;
  host_free(path);
  snd_loaded = true;
  return true;
}

void snd_init(uint16_t) { snd_bound = snd_loaded; }
void snd_shutdown() { snd_bound = false; }
bool snd_active() { return snd_bound; }
uint16_t snd_poll_count() { return 0; }

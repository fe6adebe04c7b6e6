// Fuzz target: a damaged AdLib driver file (FMDRVR.390), loaded and bound,
// then every command of the game driver with an argument taken from the
// file, each followed by a few timer steps of the engine; the same bytes as
// the logo driver (FMDRVR.LOG) with its commands and clock. The chip's
// writes go to a sink (a damaged channel table gives register numbers past
// FFh, which the chip's port takes by their low byte, as the host does).
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "fuzz/fuzz_machine.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string *folder;

uint32_t writes;
void sink(int, uint8_t) { writes++; }

bool start() {
  folder = fuzz_machine_start("snd");
  if (!folder) return false;
  snd_set_opl_sink(sink);
  return true;
}

bool write_file(const std::string &path, const uint8_t *data, size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  if (size) std::fwrite(data, 1, size, f);
  return std::fclose(f) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = start();
  if (!ready) std::abort();
  auto byte = [&](size_t i) { return size ? data[i % size] : uint8_t(0); };

  const std::string game = *folder + "/FMDRVR.390";
  if (!write_file(game, data, size)) std::abort();
  if (snd_load_driver_file(game.c_str())) {
    snd_init(0);
    if (snd_active()) {
      for (int c = 0; c < SND_COMMANDS; c++) {
        snd_cmd(c, uint16_t(byte(size_t(c) * 2) | byte(size_t(c) * 2 + 1) << 8));
        for (int t = 0; t < 4; t++) {
          snd_poll();
          snd_noise();
          snd_isr_step(t & 1);
        }
      }
    }
    snd_shutdown();
  }

  const std::string logo = *folder + "/FMDRVR.LOG";
  if (!write_file(logo, data, size)) std::abort();
  if (snd_log_load_file(logo.c_str())) {
    snd_log_init();
    for (int c : {1, 2, 0, 2}) {
      snd_log_cmd(c);
      for (int t = 0; t < 16; t++) {
        logo_poll();
        snd_log_isr();
      }
    }
    snd_log_shutdown();
  }
  return 0;
}

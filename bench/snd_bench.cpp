// Benchmark of one second of game audio: the driver stepped on every timer
// tick (a looping tune and the engine drone) and the OPL3 chip rendered at
// 49716 Hz between the ticks. The time per iteration is the share of one core.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "fixtures/fmdrvr_image.h"
#include "platform/host.h"

namespace {
constexpr int RATE_HZ = 49716;
constexpr int TICKS_PER_S = 70;

void BM_SoundSecond(benchmark::State &state) {
  std::vector<uint8_t> img = fx_fmdrvr_game_image();
  std::memcpy(game_mem, img.data(), img.size());
  game_loaded = 1;
  snd_init(0);
  snd_cmd(3, 0);
  snd_cmd(23, 300);
  snd_cmd(24, 0);
  std::vector<int16_t> buf(2 * (RATE_HZ / TICKS_PER_S + 1));
  for (auto _ : state) {
    int done = 0;
    for (int t = 0; t < TICKS_PER_S; t++) {
      if (t % 35 == 0) snd_cmd(34, 0);  // a noise effect twice a second: fast mode
      snd_isr_step(1);
      int n = (RATE_HZ * (t + 1)) / TICKS_PER_S - done;
      host_opl_render(buf.data(), n);
      done += n;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  snd_shutdown();
}
BENCHMARK(BM_SoundSecond)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();

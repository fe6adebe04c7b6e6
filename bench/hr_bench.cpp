// One high-resolution 3D frame of a synthetic scene: the pass begin, sky
// and ground bands with their gradient and night factors, a few hundred
// faces and lines through the classic clipper and rasteriser with the
// pass redrawing each, and the pass end with its night fill, on a
// 2560x1440 and a 3840x1800 window with 1 and 8 threads.
#include <benchmark/benchmark.h>

#include "hr_scene.h"

namespace {
using namespace hr_scene;

void BM_HrFrame(benchmark::State &st) {
  setup(wins[st.range(0)]);
  viv_par_cap(int32_t(st.range(1)));
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(viv_layer3d());
  }
  viv_par_cap(0);
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(layers_hash()));
  st.SetLabel(std::to_string(viv_cv.w) + "x" + std::to_string(viv_cv.h) + " N " + std::to_string(viv_cv.n) +
              " threads " + std::to_string(st.range(1)) + " layers " + hash);
}
BENCHMARK(BM_HrFrame)->Args({0, 1})->Args({0, 8})->Args({1, 1})->Args({1, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

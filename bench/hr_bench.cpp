// One high-resolution 3D frame of a synthetic scene: the pass begin, sky
// and ground bands with their gradient and night factors, a few hundred
// faces and lines through the classic clipper and rasteriser with the
// pass redrawing each, and the pass end with its night fill, on a
// 2560x1440 and a 3840x1800 window. The frame is drawn live and as a
// display pass draws it (the game's refresh); the summary after the
// benchmarks gives the medians at 1, 2, 4 and 8 threads with their ratio
// (--benchmark_filter=NONE: the summary alone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "hr_scene.h"

namespace {
using namespace hr_scene;

const char *const mode_name[] = {"live", "display"};

void BM_HrFrame(benchmark::State &st) {
  setup(wins[st.range(0)]);
  viv_par_cap(int32_t(st.range(1)));
  const bool display = st.range(2) != 0;
  for (auto _ : st) {
    frame(display);
    benchmark::DoNotOptimize(viv_layer3d());
  }
  viv_par_cap(0);
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(layers_hash()));
  st.SetLabel(std::to_string(viv_cv.w) + "x" + std::to_string(viv_cv.h) + " N " + std::to_string(viv_cv.n) +
              " threads " + std::to_string(st.range(1)) + " " + mode_name[st.range(2)] + " layers " + hash);
}
BENCHMARK(BM_HrFrame)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The medians over repeats of the mean time of a frame over a batch, and
// of the calling (game) thread's CPU time in it.
double median_ms(int win, int threads, bool display, int repeats, double *cpu_ms) {
  setup(wins[win]);
  viv_par_cap(threads);
  frame(display);
  std::vector<double> t, c;
  for (int r = 0; r < repeats; r++) {
    const int batch = 20;
    const double c0 = thread_cpu_ms();
    const auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; i++) frame(display);
    const auto b = std::chrono::steady_clock::now();
    c.push_back((thread_cpu_ms() - c0) / batch);
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count() / batch);
  }
  viv_par_cap(0);
  std::sort(t.begin(), t.end());
  std::sort(c.begin(), c.end());
  *cpu_ms = c[c.size() / 2];
  return t[t.size() / 2];
}

void summary() {
  constexpr int repeats = 7;
  constexpr double goal_ms = 3.0, goal_ratio = 4.0;
  double load = 0;
  if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  std::printf("\nHigh-resolution frame, median of %d repeats of 20 frames (load average %.1f)\n", repeats, load);
  for (int win = 0; win < 2; win++) {
    for (int m = 0; m < 2; m++) {
      const int th[4] = {1, 2, 4, 8};
      double ms[4], cpu[4];
      for (int i = 0; i < 4; i++) ms[i] = median_ms(win, th[i], m != 0, repeats, &cpu[i]);
      const double ratio = ms[3] > 0 ? ms[0] / ms[3] : 0;
      std::printf("%dx%d %-7s 1: %6.2f  2: %6.2f  4: %6.2f  8: %6.2f ms  1/8 threads %.2f x", wins[win].w,
                  wins[win].h, mode_name[m], ms[0], ms[1], ms[2], ms[3], ratio);
      if (win == 0)
        std::printf("  goal %.0f ms %s, %.0f x %s", goal_ms, ms[3] < goal_ms ? "met" : "NOT met", goal_ratio,
                    ratio >= goal_ratio ? "met" : "NOT met");
      std::printf("\n%25s game thread CPU 1: %6.2f  8: %6.2f ms\n", "", cpu[0], cpu[3]);
    }
  }
}

}  // namespace

// A --benchmark_filter runs the benchmarks it names without the summary;
// a filter of NONE gives the summary alone.
int main(int argc, char **argv) {
  bool filtered = false, none = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a.rfind("--benchmark_filter=", 0) == 0) filtered = true, none = a == "--benchmark_filter=NONE";
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!filtered || none) summary();
  return 0;
}

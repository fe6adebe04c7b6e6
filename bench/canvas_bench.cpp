// Canvas composition at two large canvases with 1 and 8 threads, the
// host's compose with its change test, the page flip of shadow and layers
// and a snapshot take, each beside a plain memcpy of the same bytes.
#include "fake_platform.h"
#include "platform/vga.h"
#include "vivid/par.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/vivid.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct Canvas {
  int32_t win_w, win_h, n;
};
const Canvas canvases[] = {{1920, 1080, 4}, {3840, 1800, 9}};

// A canvas of the given size with a frame of mixed art, 3D and vector
// pixels and layers half full; the same frame is on the screen page.
struct Scene {
  std::vector<uint8_t> frame;
  std::vector<uint16_t> addr;
  uint32_t pal[256];
  std::vector<uint32_t> out;
  ComposeSrc src;

  explicit Scene(const Canvas &c) : frame(64000), addr(64000) {
    static bool host_up;
    if (!host_up) fake_host_start("");
    host_up = true;
    vga_init();
    vga_set_mode(0x13);
    viv.wide = 1;
    viv.render_scale = c.n;
    viv_set_view(0x44);
    viv_canvas_update(c.win_w, c.win_h, c.win_w == 1920);
    uint8_t *screen = vga_vram();
    for (int i = 0; i < 64000; i++) {
      frame[size_t(i)] = uint8_t(i * 13);
      screen[i] = frame[size_t(i)];
      addr[size_t(i)] = uint16_t(i);
      int y = i / 320;
      if (y < 90) sh_shown[i] = {SH_3D, frame[size_t(i)], 0, 0};
      else if (i % 17 == 0) sh_shown[i] = {SH_VEC, frame[size_t(i)], 3, 1};
      else sh_shown[i] = {};
    }
    for (int i = 0; i < 256; i++) pal[i] = uint32_t(i) * 0x010101u;
    // The work layers hold the same, so that a flip keeps the scene.
    for (const Layers &l : {cv_layers.shown, cv_layers.work})
      for (uint64_t i = 0; i < cv_layers.px; i++) {
        l.l3d[i] = (i & 1) ? LayerCell(0x100 | (i & 0xFF)) : 0;
        l.lvec[i] = (i % 97 == 0) ? LayerCell(0x10F) : 0;
        l.l3n[i] = uint8_t(i % 200);
      }
    out.assign(size_t(viv_cv.w) * size_t(viv_cv.h), 0);
    compose_src(&src, 1);
  }
};

std::string size_label() { return std::to_string(viv_cv.w) + "x" + std::to_string(viv_cv.h); }

void BM_Compose(benchmark::State &st) {
  Scene s(canvases[st.range(0)]);
  viv_par_cap(int32_t(st.range(1)));
  for (auto _ : st) {
    compose_canvas(s.out.data(), s.frame.data(), s.addr.data(), s.pal, true, &s.src);
    benchmark::DoNotOptimize(s.out.data());
  }
  viv_par_cap(0);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.out.size() * 4));
  st.SetLabel(size_label());
}
BENCHMARK(BM_Compose)->Args({0, 1})->Args({0, 8})->Args({1, 1})->Args({1, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's compose of the screen: an unchanged screen (0) or one whose
// palette changes every frame (1), so every row is copied as changed.
void BM_ComposeVga(benchmark::State &st) {
  Scene s(canvases[1]);
  viv_par_cap(int32_t(st.range(1)));
  bool changing = st.range(0) != 0;
  uint8_t k = 0;
  for (auto _ : st) {
    if (changing) {
      k ^= 1;
      vga_dac_set(7, k, 0, 0);
    }
    benchmark::DoNotOptimize(viv_compose_vga(s.out.data()));
  }
  viv_par_cap(0);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.out.size() * 4));
  st.SetLabel(size_label() + (changing ? " changing" : " unchanged"));
}
BENCHMARK(BM_ComposeVga)->Args({0, 8})->Args({1, 8})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State &st) {
  size_t n = size_t(st.range(0));
  std::vector<uint8_t> a(n, 1), b(n, 2);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}
// The compose images (1920x900 and 3840x1800 XRGB), the flip (shadow and
// three layers) and the snapshot (two shadows and six layers) of each.
BENCHMARK(BM_Memcpy)
    ->Arg(1920 * 900 * 4)
    ->Arg(3840 * 1800 * 4)
    ->Arg(256000 + 1920 * 900 * 5)
    ->Arg(256000 + 3840 * 1800 * 5)
    ->Arg(512000 + 1920 * 900 * 10)
    ->Arg(512000 + 3840 * 1800 * 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The flip after a frame that wrote the whole canvas (0: the layer
// pointer handed out, as a high-resolution pass takes it) and after one
// that stamped 40 rows of the classic page (1: a cockpit panel redrawn,
// the drawing itself not timed).
void BM_Flip(benchmark::State &st) {
  Scene s(canvases[st.range(0)]);
  viv_par_cap(int32_t(st.range(1)));
  bool whole = st.range(2) == 0;
  for (auto _ : st) {
    if (whole) {
      benchmark::DoNotOptimize(viv_layer3d());
    } else {
      st.PauseTiming();
      viv_route = 1;
      for (uint16_t off = 150 * 320; off < 190 * 320; off++) viv_rec_fill(0xA000, off, uint8_t(off));
      viv_route = 0;
      st.ResumeTiming();
    }
    viv_flip(64000);
    benchmark::DoNotOptimize(cv_layers.shown.l3d);
  }
  viv_par_cap(0);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(256000 + cv_layers.px * LAYER_CELL_BYTES));
  st.SetLabel(size_label() + (whole ? " whole canvas written" : " 40 classic rows stamped"));
}
BENCHMARK(BM_Flip)
    ->Args({0, 8, 0})
    ->Args({1, 1, 0})
    ->Args({1, 8, 0})
    ->Args({1, 1, 1})
    ->Args({1, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The goals side by side at 3840x1800: each round composes on 1 and on 8
// threads, copies the output bytes with memcpy and flips a whole written
// canvas on 8 threads; the best time of each over the rounds is kept, so
// that a round disturbed by other work on the machine does not count.
void BM_Goals(benchmark::State &st) {
  Scene s(canvases[1]);
  std::vector<uint32_t> copy(s.out.size());
  double c1 = 1e9, c8 = 1e9, cp = 1e9, fl = 1e9;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    viv_par_cap(1);
    compose_canvas(s.out.data(), s.frame.data(), s.addr.data(), s.pal, true, &s.src);
    c1 = std::min(c1, ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    viv_par_cap(8);
    compose_canvas(s.out.data(), s.frame.data(), s.addr.data(), s.pal, true, &s.src);
    c8 = std::min(c8, ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), s.out.data(), s.out.size() * sizeof(uint32_t));
    cp = std::min(cp, ms_since(t0));
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(viv_layer3d());
    t0 = std::chrono::steady_clock::now();
    viv_flip(64000);
    fl = std::min(fl, ms_since(t0));
  }
  viv_par_cap(0);
  st.counters["compose1_ms"] = c1;
  st.counters["compose8_ms"] = c8;
  st.counters["memcpy_ms"] = cp;
  st.counters["compose8_per_memcpy"] = c8 / cp;
  st.counters["speedup_8_over_1"] = c1 / c8;
  st.counters["flip8_ms"] = fl;
  st.SetLabel(size_label() + " best of each");
}
BENCHMARK(BM_Goals)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The small flip's goal at 3840x1800: a flip of 40 stamped classic rows,
// fewer than a worker's share, on 1 and on 8 threads, the best of each over
// the rounds (the stamping not timed); 8 threads must be no slower.
void BM_SmallFlipGoal(benchmark::State &st) {
  Scene s(canvases[1]);
  double f1 = 1e9, f8 = 1e9;
  auto stamp = [] {
    viv_route = 1;
    for (uint16_t off = 150 * 320; off < 190 * 320; off++) viv_rec_fill(0xA000, off, uint8_t(off));
    viv_route = 0;
  };
  for (auto _ : st) {
    for (int32_t threads : {1, 8}) {
      stamp();
      viv_par_cap(threads);
      const auto t0 = std::chrono::steady_clock::now();
      viv_flip(64000);
      const double ms = ms_since(t0);
      (threads == 1 ? f1 : f8) = std::min(threads == 1 ? f1 : f8, ms);
      benchmark::DoNotOptimize(cv_layers.shown.l3d);
    }
  }
  viv_par_cap(0);
  st.counters["flip1_ms"] = f1;
  st.counters["flip8_ms"] = f8;
  st.counters["flip8_per_flip1"] = f8 / f1;
  st.SetLabel(size_label() + " 40 classic rows stamped, best of each; goal flip8_per_flip1 <= 1");
}
BENCHMARK(BM_SmallFlipGoal)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnapTake(benchmark::State &st) {
  Scene s(canvases[st.range(0)]);
  CanvasSnap snap = {};
  viv_canvas_snap_take(&snap);
  for (auto _ : st) {
    viv_canvas_snap_take(&snap);
    benchmark::DoNotOptimize(snap.layers.work.l3d);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(viv_canvas_snap_bytes(&snap)));
  viv_canvas_snap_free(&snap);
}
BENCHMARK(BM_SnapTake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();

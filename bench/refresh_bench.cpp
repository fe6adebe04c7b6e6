// One display refresh between sim frames at 2560x1440: the snapshot load,
// the interpolation, the view code (the synthetic high-resolution scene of
// hr_scene.h as the flight program's view frame), the flip and the
// composition, and the live state put back, with 1 and 8 threads; beside
// it the snapshot save and load of the registered state and the canvas
// snapshot copy, each alone. Prints its figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <chrono>

#include "flight/sim_calls.h"
#include "hr_scene.h"
#include "vivid/viv_pipe.h"

namespace {
using namespace hr_scene;

// The live frame drawn once and taken as the frame start, as the stream
// does at a sim frame start.
// Done once: each benchmark's runs then start from the same machine, and
// a first pass has made the scratch canvas before any timing.
bool refresh_setup() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  setup(wins[0]);
  sim_calls = sim_calls_neutral();
  sim_calls.view_frame = [] { frame(); };
  frame();
  flip(0);
  ready = sbx_take() ? 1 : 0;
  if (ready) display_pass(0, 0.5, PASS_REFRESH);
  return ready == 1;
}

double ms_per(uint64_t ns, int64_t n) { return n > 0 ? double(ns) / 1e6 / double(n) : 0.0; }

void BM_Refresh(benchmark::State &st) {
  if (!refresh_setup()) {
    st.SkipWithError("the frame-start snapshot could not be taken");
    return;
  }
  viv_par_cap(int32_t(st.range(0)));
  const PassStats before = pass_st;
  for (auto _ : st) {
    display_pass(0, 0.5, PASS_REFRESH);
    benchmark::DoNotOptimize(disp.px);
  }
  viv_par_cap(0);
  const int64_t n = st.iterations();
  // The pass's own split: snapshot load and restore, the view code with
  // the flip, the composition.
  st.counters["snap_ms"] = ms_per(pass_st.r_snap - before.r_snap, n);
  st.counters["view_ms"] = ms_per(pass_st.r_render - before.r_render, n);
  st.counters["compose_ms"] = ms_per(pass_st.r_compose - before.r_compose, n);
  st.SetLabel(std::to_string(viv_cv.w) + "x" + std::to_string(viv_cv.h) + " N " + std::to_string(viv_cv.n) +
              " threads " + std::to_string(st.range(0)) + " state " + std::to_string(sbx_region_bytes() >> 10) +
              " KB canvas snapshot " + std::to_string(sbx_canvas_bytes() >> 20) + " MB");
}
BENCHMARK(BM_Refresh)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The registered state alone: what a frame start saves and every refresh
// loads (and saves and loads again for the live state).
void BM_SnapshotSave(benchmark::State &st) {
  if (!refresh_setup()) {
    st.SkipWithError("the frame-start snapshot could not be taken");
    return;
  }
  SandboxImage img = {};
  for (auto _ : st) benchmark::DoNotOptimize(image_save(&img));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sbx_region_bytes()));
  std::free(img.buf);
}
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SnapshotLoad(benchmark::State &st) {
  if (!refresh_setup()) {
    st.SkipWithError("the frame-start snapshot could not be taken");
    return;
  }
  SandboxImage img = {};
  if (!image_save(&img)) {
    st.SkipWithError("no image");
    return;
  }
  for (auto _ : st) {
    image_load(&img);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sbx_region_bytes()));
  std::free(img.buf);
}
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The canvas part of a refresh's load: the frame-start canvas copied into
// the scratch snapshot and swapped in, then swapped back.
void BM_CanvasSnapshotLoad(benchmark::State &st) {
  if (!refresh_setup()) {
    st.SkipWithError("the frame-start snapshot could not be taken");
    return;
  }
  CanvasSnap a = {}, scratch = {};
  if (!viv_canvas_snap_take(&a)) {
    st.SkipWithError("no canvas snapshot");
    return;
  }
  for (auto _ : st) {
    benchmark::DoNotOptimize(viv_canvas_snap_copy(&scratch, &a));
    viv_canvas_snap_swap(&scratch);
    viv_canvas_snap_swap(&scratch);
  }
  st.SetLabel(std::to_string(viv_canvas_snap_bytes(&a) >> 20) + " MB");
  viv_canvas_snap_free(&a);
  viv_canvas_snap_free(&scratch);
}
BENCHMARK(BM_CanvasSnapshotLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

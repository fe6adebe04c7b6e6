// One frame of the classic flight per iteration, headless, over the
// synthetic theatre: the frame loop's body with the front view's whole-screen 3D scene
// (sky, ground, terrain and two dozen air units), the flip of the drawn
// rows and the world step with its effects, command key and radar
// signature; the cockpit, HUD and flight systems are not wired here, so
// the figure is the view and the world step. Besides the time per frame it prints the
// share of one core the classic game takes when paced at 7 ticks a frame
// (one frame every 7 / 70.09 s); the goal is under 3%.
#include <benchmark/benchmark.h>

#include "terrain_scene.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "drivers/pixdrive.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sim_fx.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"
#include "render3d/sorty_dg.h"
#include "render3d/terrain_file.h"
#include "render3d/r3d_seg.h"

namespace {
using namespace terrain_scene;

constexpr double TICK_NS = 14368000000.0 / 1007.0;
constexpr int PACED_TICKS = 7;

bool flight_setup() {
  // A headless host on the virtual clock: the palette writes' retrace
  // waits and the tick waits cost no wall time, so the figure is work.
  setenv("K390_VCLOCK", "1", 1);
  HostOptions o;
  host_options_default(&o);
  o.headless = 1;
  if (!host_init(&o)) return false;
  vga_init();
  if (!setup()) return false;
  prog_comm_init();
  // The 3D view draws into the off-screen page, which the frame flips to
  // the screen.
  page_seg_set(0, 0xA000);
  page_seg_set(1, PAGE_SEG);
  page_select(1);
  dg_w16(SORTY_PAGE_SEG_TAB, 0xA000);
  dg_w16(SORTY_PAGE_SEG_TAB + 2, PAGE_SEG);
  dg_w16(CTX + GC_PAGE, 1);
  for (uint16_t p : {SORTY_GFX_CTX_PTR0, SORTY_GFX_CTX_PTR1, SORTY_SAVE_CTX_PTR}) dg_w16(p, CTX);
  dg_w16(SORTY_VIEW_MODE, VIEW_FRONT_BARE);
  dg_w16(SORTY_VIEW_PREV, VIEW_FRONT_BARE);
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  dg_w16(SORTY_FLIGHT_PHASE, 2);
  dg_w16(SORTY_FRAME_TIME, 4);
  dg_w16(SORTY_FRAME_DIVIDER, 1);
  dg_w16(SORTY_SMOKE_OWNER, 1);
  dg_w16(SORTY_SITE_COUNT, 8);
  dg_w16(SORTY_THROTTLE, 80);
  dg_w16(SORTY_OWN_SPEED, 9000);
  dg_w16(SORTY_OWN_HEADING, 0x1200);
  dg_w16(SORTY_OWN_PITCH, 0xFC00);
  dg_w16(SORTY_OWN_ROLL, 0x0100);
  sim_calls = sim_calls_neutral();
  sim_view_calls.scene_draw = r3d_scene_draw;
  sim_view_wire();
  sim_step_wire();
  sim_adapt_wire();
  sim_fx_wire();
  // No sound output and no pacing: the figure is the frame's own work.
  sim_test.active = true;
  return true;
}

// One frame (the loop's body ends after the frame whose countdown runs
// out), the heading turned a little as in the scene benchmarks. The
// timer routine's tick, which the scene waits for, stands in as the
// cleared wait byte: waiting is pacing, not work.
void one_frame() {
  uint16_t h = uint16_t(dg_u16(SORTY_OWN_HEADING) + 0x10);
  if (h > 0x2E00) h = 0x1200;
  dg_w16(SORTY_OWN_HEADING, h);
  dg_w8(SORTY_TICK_WAIT, 0);
  dg_w8(SORTY_MISSION_OVER, 0);
  sim_test.frames = 0;
  frame_loop_body();
}

void BM_ClassicFlightFrame(benchmark::State &st) {
  const R3dSceneHooks scene_saved = r3d_hooks;
  const R3dWorldHooks world_saved = r3d_world_hooks;
  if (!flight_setup()) {
    st.SkipWithError("synthetic image, banks or terrain did not load");
    return;
  }
  one_frame();  // the first frame settles the view
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    one_frame();
    benchmark::DoNotOptimize(vga_page(0xA000));
  }
  const double total_ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - t0).count());
  const double frame_ns = st.iterations() ? total_ns / double(st.iterations()) : 0.0;
  st.counters["frame_us"] = frame_ns / 1000.0;
  st.counters["core_pct_paced_7"] = 100.0 * frame_ns / (PACED_TICKS * TICK_NS);
  // Pixels of the flipped screen that differ from the sky's first colour:
  // proof that the scene was drawn.
  const uint8_t *screen = vga_page(0xA000);
  int drawn = 0;
  for (int i = 0; i < 64000; i++) drawn += screen[i] != screen[0];
  st.counters["screen_px_not_sky"] = double(drawn);
  sim_test = SimTest{false, false, -1, -1, -1, false, false, nullptr};
  sim_calls = sim_calls_neutral();
  r3d_hooks = scene_saved;
  r3d_world_hooks = world_saved;
  r3d_bank_clear();
  host_shutdown();
}
BENCHMARK(BM_ClassicFlightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

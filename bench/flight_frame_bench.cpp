// One frame of the classic flight per iteration, headless, over the
// synthetic theatre: the frame loop's body with the front view's whole-screen 3D scene
// (sky, ground, terrain and two dozen air units), the flip of the drawn
// rows and the world step with its effects, command key and radar
// signature. The areas not yet in this build (HUD, cockpit, flight model,
// weapons, AI) stay neutral. Besides the time per frame it prints the
// share of one core the classic game takes when paced at 7 ticks a frame
// (one frame every 7 / 70.09 s); the goal is under 3%.
#include <benchmark/benchmark.h>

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

constexpr uint16_t CTX = 0x3000, GLSMR_SEG = 0x3800, BANK_SEG = 0x4000, PAGE_SEG = 0x6000;
constexpr int UNITS = 24;
constexpr int32_t CENTRE = 5 * 4096 + 0x800;

void near_on_screen(int16_t, int16_t, int16_t) {
  dg_w16(SORTY_PROJ_SX, 160);
  dg_w16(SORTY_PROJ_SY, 100);
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(-10));
}
int16_t unit_near(int16_t) {
  dg_w16(SORTY_OBJ_DIST, 500);
  return 500;
}

bool install(int bank, const FxBank &b, uint16_t seg, uint16_t class_tab) {
  const FxBytes bytes = fx_bank_bytes(b);
  ShapeBank sb;
  BankFault why;
  if (!r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) return false;
  mem_write(seg, 0, bytes.data(), bytes.size());
  sb.seg = seg;
  r3d_bank_install(bank, sb);
  dg_w16(uint16_t(SORTY_CLASS_TAB_PTR + 2 * bank), class_tab);
  for (size_t k = 0; k < b.shapes.size(); k++) dg_w8(uint16_t(class_tab + k), b.shapes[k].class_byte);
  return true;
}

bool setup() {
  if (!fx_sorty_load()) return false;
  r3d_bank_clear();
  const FxTheatre th = fx_theatre();
  TerrainTiles tiles;
  auto scenery = std::make_unique<TerrainScenery>();
  TerrainFault tf;
  if (terrain_3dg_parse(th.g3.data(), th.g3.size(), &tiles, &tf) != TERRAIN_OK) return false;
  if (terrain_3dt_parse(th.t3.data(), th.t3.size(), scenery.get(), &tf) != TERRAIN_OK) return false;
  terrain_store_sorty(&tiles, scenery.get());
  if (!install(0, th.glsmr, GLSMR_SEG, SORTY_GLSMR_CLASS) || !install(1, th.theatre, BANK_SEG, SORTY_THEATRE_CLASS))
    return false;
  for (int k = 0; k < 128; k++) dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * k), uint16_t(0x100 + (k & 3)));
  // A 3 x 3 walk in every octant: x offsets in octants 0, 1, 4, 5, z in
  // the others.
  const int16_t wx[9] = {0, 1, -1, 0, 1, -1, 0, 1, -1}, wz[9] = {0, 0, 0, 1, 1, 1, -1, -1, -1};
  for (int w = 0; w < 8; w++)
    for (int i = 0; i < 9; i++)
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 18 * w + 2 * i), uint16_t((w & 2) ? wz[i] : wx[i]));
  const int16_t bound[5] = {1024, 256, 64, 16, 8};
  for (int L = 0; L < 5; L++) {
    dg_w16(uint16_t(SORTY_LEVEL_ON + 2 * L), L >= 1 && L <= 3 ? 1 : 0);
    dg_w16(uint16_t(SORTY_LEVEL_BOUND + 2 * L), uint16_t(bound[L]));
  }
  // The units: flying, around the camera, of type 0 whose near and far
  // shape is GLSMR's aircraft.
  dg_w16(SORTY_UNIT_COUNT, UNITS);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + ACTYPE_NEAR_SHAPE, 0);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + ACTYPE_FAR_SHAPE, 0);
  dg_w32(SORTY_OWN_X32, uint32_t(CENTRE));
  dg_w32(SORTY_OWN_Z32, uint32_t(CENTRE));
  dg_w16(SORTY_OWN_VIEW_ALT, 300);
  for (int i = 0; i < UNITS; i++) {
    const uint16_t r = uint16_t(SORTY_UNIT_REC + SORTY_UNIT_REC_SIZE * i);
    for (int k = 0; k < SORTY_UNIT_REC_SIZE; k++) dg_w8(uint16_t(r + k), 0);
    dg_w32(uint16_t(r + 8), uint32_t(CENTRE + 400 * (i % 6 - 3)));
    dg_w32(uint16_t(r + 12), uint32_t(CENTRE - 800 - 300 * (i / 6)));
    dg_w16(uint16_t(r + 6), 2000);
    dg_w16(uint16_t(r + 16), uint16_t(0x0A00 * i));
    dg_w16(uint16_t(r + 24), 0x02);
  }
  r3d_world_hooks.project_point = near_on_screen;
  r3d_world_hooks.unit_dist = unit_near;
  r3d_hooks.draw_terrain = r3d_draw_terrain;
  r3d_hooks.draw_world_objects = r3d_draw_world_objects;

  page_seg_set(0, PAGE_SEG);
  page_seg_set(1, PAGE_SEG);
  page_select(0);
  dg_w16(SORTY_PAGE_SEG_TAB, PAGE_SEG);
  dg_w16(SORTY_PAGE_SEG_TAB + 2, PAGE_SEG);
  r3d_fresh_spans();
  for (int i = 0; i < 32; i++) dg_w16(uint16_t(R3D_FACE_COLOURS_FULL + 2 * i), uint16_t(0xFF40 + i));
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(12 * i));
  dg_w16(SORTY_VIEW_CTX_PTR, CTX);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  dg_w16(SORTY_VIEW_MODE, 0);
  dg_w16(SORTY_FAR_LIMIT, 30000);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
    for (uint16_t t : {SORTY_KIND_EXTENT, SORTY_KIND_EXTENT_ALT, SORTY_KIND_EXTENT_Y, SORTY_KIND_EXTENT_Y_ALT})
      dg_w16(uint16_t(t + 2 * k), 400);
  }
  return true;
}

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

// One main-view frame per iteration over the synthetic theatre: sky and
// ground, the terrain pass over three tile levels, and the world pass with
// two dozen air units (a stand-in projection puts each on screen, near
// enough to be a model), into a 320 x 200 page. The figure is the time
// per frame.
#include <benchmark/benchmark.h>

#include "terrain_scene.h"

#include <cstdint>
#include <memory>

#include "drivers/pixdrive.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "platform/mem.h"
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

void BM_FrameWithTerrainAndUnits(benchmark::State &st) {
  const R3dSceneHooks scene_saved = r3d_hooks;
  const R3dWorldHooks world_saved = r3d_world_hooks;
  if (!setup()) {
    st.SkipWithError("synthetic image, banks or terrain did not load");
    return;
  }
  uint16_t h = 0x1200;
  for (auto _ : st) {
    h = uint16_t(h + 0x10);
    if (h > 0x2E00) h = 0x1200;
    r3d_scene_draw(h, 0xFC00, 0x0100, CENTRE, CENTRE, 300, 0, 0, 320, 200);
    benchmark::DoNotOptimize(seg_ptr(PAGE_SEG));
  }
  int object_px = 0;
  for (int i = 0; i < 64000; i++) object_px += mem_u8(PAGE_SEG, uint16_t(i)) >= 0x40 && mem_u8(PAGE_SEG, uint16_t(i)) < 0x60;
  st.counters["object_px"] = double(object_px);
  r3d_hooks = scene_saved;
  r3d_world_hooks = world_saved;
  r3d_bank_clear();
}
BENCHMARK(BM_FrameWithTerrainAndUnits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

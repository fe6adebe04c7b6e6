// One whole 3D view per iteration: sky and ground bands, then forty boxes
// placed ahead of the camera, half drawn at once and half through the
// depth-sorted queue, some with BSP order, into a 320 x 200 page. The
// figure is the time per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/sorty_dg.h"
#include "render3d/r3d_seg.h"

namespace {

// CTX and COLOURS are offsets written through dg_w16, while BANK_SEG and PAGE_SEG are segments of
// their own.
constexpr uint16_t CTX = 0x3000, COLOURS = 0x3100, BANK_SEG = 0x4000, PAGE_SEG = 0x6000;
constexpr int OBJECTS = 40;

bool setup() {
  if (!fx_sorty_load()) return false;
  r3d_bank_clear();
  FxBank b;
  b.models.push_back(fx_box_model(100, 400));
  b.models.push_back(fx_box_model(100, 400, true));
  // The model is the outer loop, so shapes 0 and 1 share the first model and 2 and 3 the second,
  // with class bytes 0x00, 0x80, 0x00, 0x80.
  for (int m = 0; m < 2; m++)
    for (uint8_t cls : {uint8_t(0x00), uint8_t(0x80)}) {
      FxShape s;
      s.lods.push_back({0x7FFF, m});
      s.class_byte = cls;
      b.shapes.push_back(s);
    }
  const FxBytes bytes = fx_bank_bytes(b);
  ShapeBank sb;
  BankFault why;
  // The check runs on the local bytes and fills sb, so a rejected bank returns before anything is
  // copied to BANK_SEG; sb.seg is set after it.
  if (!r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) return false;
  mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
  sb.seg = BANK_SEG;
  r3d_bank_set(1, sb);
  dg_w16(SORTY_BANK_SEG + 2, BANK_SEG);
  dg_w16(SORTY_CLASS_TAB_PTR + 2, SORTY_THEATRE_CLASS);
  for (int i = 0; i < 4; i++) dg_w8(uint16_t(SORTY_THEATRE_CLASS + i), b.shapes[size_t(i)].class_byte);

  page_seg_set(0, PAGE_SEG);
  page_select(0);
  dg_w16(SORTY_PAGE_SEG_TAB, PAGE_SEG);
  r3d_fresh_spans();
  // The low bytes run from 0x40 to 0x5F, the range that object_px counts as box pixels.
  for (int i = 0; i < 32; i++) dg_w16(uint16_t(COLOURS + 2 * i), uint16_t(0xFF40 + i));
  dg_w16(SORTY_FACE_COLOUR_TAB, COLOURS);

  dg_w16(CTX + GC_PAGE, 0);
  dg_w16(CTX + GC_COLOUR, 136);
  dg_w16(CTX + GC_CLIP_LEFT, 0);
  dg_w16(CTX + GC_CLIP_TOP, 0);
  // The right and bottom limits are the last column and row of the 320 x 200 page, not its size.
  dg_w16(CTX + GC_CLIP_RIGHT, 319);
  dg_w16(CTX + GC_CLIP_BOTTOM, 199);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(12 * i));
  dg_w16(SORTY_FAR_LIMIT, 30000);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
    for (uint16_t t : {SORTY_KIND_EXTENT, SORTY_KIND_EXTENT_ALT, SORTY_KIND_EXTENT_Y, SORTY_KIND_EXTENT_Y_ALT})
      dg_w16(uint16_t(t + 2 * k), 400);
  }
  return true;
}

void BM_SceneWithSky(benchmark::State &st) {
  if (!setup()) {
    st.SkipWithError("synthetic image or bank did not load");
    return;
  }
  uint16_t h = 0x1200;
  for (auto _ : st) {
    // Angles kept off the quarter turns, where the renderer's table peaks.
    h = uint16_t(h + 0x10);
    // The heading runs from 0x1210 up to 0x2E00, then restarts at 0x1200, so the views repeat
    // every 449 frames.
    if (h > 0x2E00) h = 0x1200;
    r3d_begin_scene(CTX, h, 0x0400, 0x0300, 0, 0, 2000, 1, 256);
    for (int i = 0; i < OBJECTS; i++) {
      // Eight columns from x -2400 to 1800 and five rows from z 1500 to 4300; box 39 lands at
      // 1800, 4300.
      const int16_t x = int16_t(-2400 + 600 * (i % 8)), z = int16_t(1500 + 700 * (i / 8));
      // The low two bits go through the four shapes, ten boxes each.
      r3d_place_object(uint16_t(0x0100 | (i % 4)), uint16_t(i * 0x0400), 0, 0, x, z, 1900);
    }
    r3d_end_scene();
    benchmark::DoNotOptimize(seg_ptr(PAGE_SEG));
  }
  // Read after the timed loop, so it is the count the last frame left.
  st.counters["queued"] = double(dg_u16(SORTY_QUEUE_COUNT));
  int object_px = 0;
  // Covers all 320 * 200 pixels of the last frame; zero would mean that no box pixel reached the
  // page.
  for (int i = 0; i < 64000; i++) object_px += mem_u8(PAGE_SEG, uint16_t(i)) >= 0x40 && mem_u8(PAGE_SEG, uint16_t(i)) < 0x60;
  st.counters["object_px"] = double(object_px);
  r3d_bank_clear();
}
BENCHMARK(BM_SceneWithSky)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

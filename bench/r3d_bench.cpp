// The renderer's polygon path on a fixed scene: a few hundred faces, some
// crossing the window's borders, some far outside (the bisection path) and
// some cut by the near plane, clipped edge by edge, assembled and filled
// into a 64 KB page. One iteration is one frame; the figures are per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/mem.h"
#include "render3d/r3d_clip.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"

namespace {

struct Face {
  int n;
  int32_t x[4], y[4];
  bool near_cut;
  uint16_t colour;
};

// A fixed pseudo-random scene (the same every run).
std::vector<Face> make_scene(int count) {
  uint32_t s = 12345;
  auto rnd = [&s](int32_t lo, int32_t hi) {
    s = s * 1103515245u + 12345u;
    return lo + int32_t((s >> 8) % uint32_t(hi - lo + 1));
  };
  std::vector<Face> faces;
  for (int i = 0; i < count; i++) {
    Face f{};
    f.n = rnd(3, 4);
    const int32_t cx = rnd(-80, 400), cy = rnd(-60, 260), r = rnd(4, 60);
    const bool far_out = i % 25 == 0;  // coordinates past 16 bits
    for (int k = 0; k < f.n; k++) {
      const int32_t scale = far_out ? 3000 : 1;
      f.x[k] = cx + scale * rnd(-r, r);
      f.y[k] = cy + rnd(-r, r);
    }
    f.near_cut = i % 17 == 0;
    const uint16_t kinds[] = {0xFF00, 0xFF00, 0xFF00, 0x2010, 0xFC00};
    f.colour = uint16_t(kinds[i % 5] | uint16_t(0xA0 + i % 64));
    faces.push_back(f);
  }
  return faces;
}

void setup_segment(uint8_t *page) {
  cur_dgroup = 0x5000;
  mem_set(cur_dgroup, 0, 0, 0x10000);
  const int16_t vp[4] = {0, 0, 319, 199};
  for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_R3D_VIEWPORT + 2 * i), uint16_t(vp[i]));
  gfxlib_rows_mcga();
  for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
    dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), 0x7FFF);
    dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), 0x8001);
  }
  dg_w16(SORTY_SPAN_TOP, 0x7FFF);
  const uint16_t pclip[7] = {0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0};
  for (int i = 0; i < 7; i++) dg_w16(uint16_t(SORTY_POLY_CLIP + 2 * i), pclip[i]);
  dg_w8(SORTY_OBJ_SHADE, 3);
  r3d_test_page = page;
}

void draw_face(const Face &f) {
  for (int k = 0; k < f.n; k++) {
    const uint16_t e = sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(k));
    const int j = (k + 1) % f.n;
    const int32_t v[6] = {f.x[k], f.y[k], f.x[j], f.y[j], f.x[j], f.y[j]};
    for (int i = 0; i < 6; i++) dg_w32(uint16_t(e + 4 * i), uint32_t(v[i]));
    r3d_clip_edge(e);
    // The first and last edges of a near-cut face end on the near plane.
    if (f.near_cut && (k == 0 || k == f.n - 1))
      dg_w16(uint16_t(e + EDGE_FLAGS), uint16_t(dg_u16(uint16_t(e + EDGE_FLAGS)) | R3D_EDGE_NEAR_CUT));
    r3d_poly_add_edge(e);
  }
  r3d_poly_finish(int16_t(f.colour));
}

void BM_ClipAndFillScene(benchmark::State &state) {
  const int count = int(state.range(0));
  const std::vector<Face> faces = make_scene(count);
  std::vector<uint8_t> page(R3D_TEST_PAGE_BYTES, 0);
  setup_segment(page.data());
  for (auto _ : state) {
    for (const Face &f : faces) draw_face(f);
    benchmark::DoNotOptimize(page.data());
  }
  r3d_test_page = nullptr;
  state.counters["faces/frame"] = count;
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_ClipAndFillScene)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

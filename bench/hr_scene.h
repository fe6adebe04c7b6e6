// The synthetic high-resolution scene of the frame benchmarks: a machine
// with a night flight's backdrop set up on a wide canvas, and one 3D frame
// of ground quads, object triangles and lines through the classic clipper
// and rasteriser with the high-resolution pass redrawing each.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/pixdrive.h"
#include "fake_platform.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "platform/viv_seam.h"
#include "render3d/r3d_clip.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_clip.h"
#include "vivid/hr_edge2d.h"
#include "vivid/hr_night.h"
#include "vivid/hr_raster.h"
#include "vivid/hr_shade.h"
#include "vivid/hr_pass.h"
#include "vivid/par.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"

namespace hr_scene {

constexpr uint16_t DG = 0x5000, WORK = 0xA400;
constexpr uint16_t VIEW_VTX = 0xC688, SCREEN_PT = 0xD688;
constexpr int CX = 160, CY = 60;

struct Win {
  int32_t w, h;
};
inline const Win wins[] = {{2560, 1440}, {3840, 1800}};

inline void setup(const Win &win) {
  static bool host;
  if (!host) fake_host_start("");
  host = true;
  mem_init_machine();
  vga_init();
  video_init();
  vga_set_mode(0x13);
  page_seg_set(0, 0xA000);
  page_seg_set(1, WORK);
  viv_wire();
  viv.wide = 1;
  viv.smooth_shading = 1;
  viv.true_night = 1;
  viv.render_scale = 0;
  viv_set_view(0x44);
  viv_canvas_update(win.w, win.h, false);
  cur_dgroup = DG;
  mem_set(DG, 0, 0, 0x10000);
  const int16_t vp[4] = {0, 0, 319, 119};
  for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_R3D_VIEWPORT + 2 * i), uint16_t(vp[i]));
  dg_w16(SORTY_R3D_CENTRE, CX);
  dg_w16(SORTY_R3D_CENTRE + 2, CY);
  dg_w16(SORTY_R3D_PAGE_SEG, WORK);
  gfxlib_rows_mcga();
  for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
    dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), 0x7FFF);
    dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), 0x8001);
  }
  dg_w16(SORTY_SPAN_TOP, 0x7FFF);
  dg_w16(SORTY_NIGHT_FLAG, 1);
  dg_w16(SORTY_VIEW_SINCOS + 8, 2000);
  dg_w16(SORTY_VIEW_SINCOS + 10, 32700);
  dg_w16(SORTY_VIEW_CX, CX);
  dg_w16(SORTY_VIEW_CY, CY);
  dg_w16(SORTY_CAM_ORIGIN_ALT, 500);
  dg_w16(SORTY_VIEW_SINCOS + 4, 1500);
  dg_w16(SORTY_VIEW_SINCOS + 6, 32700);
  dg_w16(SORTY_HZ_NSIN_ROLL, uint16_t(-2000));
  dg_w16(SORTY_CLIP2D_XMAX, 319);
  dg_w16(SORTY_CLIP2D_YMAX, 119);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(3 * i + i * i / 4));
  page_select(1);
  const int16_t pc[7] = {0, 0x7FFF, int16_t(0x8000), 0x7FFF, int16_t(0x8000), 0, 0};
  for (int i = 0; i < 7; i++) dg_w16(uint16_t(SORTY_POLY_CLIP + 2 * i), uint16_t(pc[i]));
}

inline void vertex(int i, int32_t x, int32_t y) {
  const uint16_t v = uint16_t(VIEW_VTX + 16 * i);
  dg_w32(v, uint32_t((x - CX) * 65536));
  dg_w32(uint16_t(v + 4), uint32_t((y - CY) * 65536));
  dg_w32(uint16_t(v + 8), 256u << 16);
  hr_project(v, uint16_t(SCREEN_PT + 8 * i));
}

inline void edge(int k, int a, int b, const int32_t *xy) {
  const uint16_t e = sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(k));
  const int32_t v[6] = {xy[2 * a], xy[2 * a + 1], xy[2 * b], xy[2 * b + 1], 0, 0};
  for (int i = 0; i < 6; i++) dg_w32(uint16_t(e + 4 * i), uint32_t(v[i]));
  r3d_clip_edge(e);
  hr_make_edge(e, uint16_t(a * 8), uint16_t(b * 8));
}

// Ground quads in rows of growing size toward the viewer, some cut by the
// sides, then triangles of objects and a few lines.
// The sky and ground bands, their gradient and night factors.
inline void backdrop() { hr_sky_ground(); }

// FNV-1a over the 3D and night layers: the same figure before and after a
// change of speed shows the pictures are the same.
inline uint64_t layers_hash() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const uint8_t *b, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  const size_t cells = size_t(viv_cv.w) * size_t(viv_cv.h);
  mix(reinterpret_cast<const uint8_t *>(viv_layer3d()), cells * sizeof(LayerCell));
  if (viv_layer_night()) mix(viv_layer_night(), cells);
  return h;
}

// With display set the frame is drawn as a display pass draws it (the
// game's refresh): the spans are kept and written by rows on the pool.
inline void frame(bool display = false) {
  const bool was = viv_sbx;
  if (display) viv_sbx = true;
  viv_r3d_viewport();
  backdrop();
  uint32_t seed = 12345;
  auto rnd = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 8) % uint32_t(m));
  };
  for (int row = 0; row < 12; row++) {
    const int32_t y0 = 50 + row * 6, h = 6;
    for (int col = -4; col < 16; col++) {
      const int32_t w = 24 + row * 4, x0 = col * w - row * 7;
      const int32_t xy[8] = {x0, y0, x0 + w, y0, x0 + w + 3, y0 + h, x0 - 3, y0 + h};
      for (int i = 0; i < 4; i++) vertex(i, xy[2 * i], xy[2 * i + 1]);
      for (int i = 0; i < 4; i++) edge(i, i, (i + 1) % 4, xy);
      for (int i = 0; i < 4; i++) r3d_poly_add_edge(sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(i)));
      r3d_poly_finish(int16_t(((col + row) & 1) ? 0x7170 : 0xFF72));
    }
  }
  for (int t = 0; t < 160; t++) {
    const int32_t x = rnd(360) - 20, y = rnd(130) - 5, s = 3 + rnd(30);
    const int32_t xy[6] = {x, y, x + s, y + rnd(s + 1), x + rnd(s + 1) - s / 2, y + s};
    for (int i = 0; i < 3; i++) vertex(i, xy[2 * i], xy[2 * i + 1]);
    for (int i = 0; i < 3; i++) edge(i, i, (i + 1) % 3, xy);
    for (int i = 0; i < 3; i++) r3d_poly_add_edge(sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(i)));
    r3d_poly_finish(int16_t(0xFFA0 + (t & 15)));
  }
  for (int l = 0; l < 40; l++) {
    const int32_t xy[4] = {rnd(320), rnd(120), rnd(320), rnd(120)};
    vertex(0, xy[0], xy[1]);
    vertex(1, xy[2], xy[3]);
    edge(0, 0, 1, xy);
    dg_w16(SORTY_R3D_COLOUR, uint16_t(144 + (l & 7)));
    r3d_line_emit(sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, 0));
  }
  viv_r3d_end();
  viv_sbx = was;
}

}  // namespace hr_scene

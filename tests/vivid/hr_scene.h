// A pass of the high-resolution renderer over the canvas test machine:
// a flight data segment with the viewport, centre and empty span tables,
// and faces and lines drawn through the classic clipper and rasteriser
// with the pass redrawing each.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "canvas_setup.h"
#include "render3d/r3d_clip.h"
#include "render3d/r3d_seg.h"
#include "vivid/hr_clip.h"
#include "vivid/hr_pass.h"
#include "vivid/hr_raster.h"


constexpr uint16_t VIEW_VTX = 0xC688, SCREEN_PT = 0xD688;
// The viewport of the scenes and its centre, classic pixels.
constexpr int VX0 = 8, VY0 = 4, VX1 = 311, VY1 = 171, CX = 160, CY = 88;

struct Pt {
  int32_t x, y;  // classic screen position (absolute)
};

inline uint16_t edge_off(int k) { return sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(k)); }
inline uint8_t *page() { return vga_page(CANVAS_TEST_WORK); }

class Hr : public ::testing::Test {
 public:
  int32_t n = 1;
  uint16_t night_flag = 0;  // the mission's night flag at the pass start
  uint8_t wide = 0;         // the wide option at the pass start

  void open(int32_t scale, int x0 = VX0, int y0 = VY0, int x1 = VX1, int y1 = VY1) {
    n = scale;
    canvas_machine();
    canvas_at(scale);
    viv.wide = wide;
    r3d_blank_segment();
    viv_wire();
    put_words(SORTY_R3D_VIEWPORT, {x0, y0, x1, y1});
    put_words(SORTY_R3D_CENTRE, {CX, CY});
    put_words(SORTY_CLIP2D_XMAX, {319, 199});
    dg_w16(SORTY_R3D_PAGE_SEG, CANVAS_TEST_WORK);
    gfxlib_rows_mcga();
    for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
      dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), 0x7FFF);
      dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), 0x8001);
    }
    dg_w16(SORTY_SPAN_TOP, 0x7FFF);
    put_words(SORTY_POLY_CLIP, {0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0});
    dg_w16(SORTY_NIGHT_FLAG, night_flag);
    std::memset(page(), 0, 64000);
    viv_r3d_viewport();
  }
  void TearDown() override {
    viv_r3d_end();
    r3d_viv = {};
  }

  // A vertex at a classic screen position, placed so the pass projects it
  // to exactly N times that position (z16 = 256, far branch). A position
  // beyond 16 bits takes the near branch's overflow fallback instead; the
  // classic edge then starts where the pass put the vertex.
  Pt vertex(int i, Pt p) {
    const uint16_t v = uint16_t(VIEW_VTX + 16 * i);
    const bool far = p.x - CX > 30000 || p.x - CX < -30000;
    const int32_t k = far ? 32768 : 65536;
    dg_w32(v, uint32_t(int32_t(p.x - CX) * k));
    dg_w32(uint16_t(v + 4), uint32_t(int32_t(p.y - CY) * k));
    dg_w32(uint16_t(v + 8), far ? 128u << 16 : 256u << 16);
    hr_project(v, uint16_t(SCREEN_PT + 8 * i));
    if (!far) return p;
    return {hr_floor_div(hr_vtx[i].x, n) + CX, hr_floor_div(hr_vtx[i].y, n) + CY};
  }
  // The classic edge k from vertex a to b, clipped on both sides.
  void edge(int k, int a, Pt pa, int b, Pt pb) {
    const uint16_t e = edge_off(k);
    const int32_t v[6] = {pa.x, pa.y, pb.x, pb.y, 0, 0};
    for (int i = 0; i < 6; i++) dg_w32(uint16_t(e + 4 * i), uint32_t(v[i]));
    r3d_clip_edge(e);
    hr_make_edge(e, uint16_t(a * 8), uint16_t(b * 8));
  }
  void poly(const std::vector<Pt> &pts, uint16_t colour) {
    const int k = int(pts.size());
    std::vector<Pt> at(pts.size());
    for (int i = 0; i < k; i++) at[size_t(i)] = vertex(i, pts[size_t(i)]);
    for (int i = 0; i < k; i++) edge(i, i, at[size_t(i)], (i + 1) % k, at[size_t((i + 1) % k)]);
    for (int i = 0; i < k; i++) r3d_poly_add_edge(edge_off(i));
    r3d_poly_finish(int16_t(colour));
  }
  void line(Pt a, Pt b, uint8_t colour) {
    a = vertex(0, a);
    b = vertex(1, b);
    edge(0, 0, a, 1, b);
    dg_w16(SORTY_R3D_COLOUR, colour);
    r3d_line_emit(edge_off(0));
  }

  LayerCell cell(int32_t x, int32_t y) const { return viv_layer3d()[int64_t(y) * viv_cv.w + x]; }
  // Set cells of the layer inside classic pixel (x, y)'s block.
  int32_t block_set(int32_t x, int32_t y) const {
    int32_t c = 0;
    for (int32_t r = 0; r < n; r++)
      for (int32_t i = 0; i < n; i++) c += (cell(x * n + i, y * n + r) & LC_SET) ? 1 : 0;
    return c;
  }
};

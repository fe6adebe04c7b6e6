// The high-resolution 3D pass against the classic renderer: scenes of
// whole, clipped and border-covering polygons, dithers, logic fills and
// lines drawn through the renderer's clipper and rasteriser with the pass
// redrawing them; at N = 1 the 3D layer matches the classic page, at
// larger N a polygon covers N x N blocks of its classic pixels, and no
// write leaves the pass rectangle or the cockpit cut-out.
#include <string>
#include <utility>
#include <vector>

#include "hr_scene.h"

namespace {
// One differing pixel of the N = 1 comparison.
struct Diff {
  int32_t x, y;
  bool shadow3d;
  LayerCell cell;
  uint8_t page;
};

std::vector<Diff> compare_n1(const Hr &t) {
  std::vector<Diff> d;
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++) {
      const uint32_t off = uint32_t(y * 320 + x);
      uint8_t c = 0;
      const bool s3d = viv_shadow_3d(off, &c);
      const LayerCell l = t.cell(x, y);
      const bool ok = s3d ? ((l & LC_SET) && (l & 0xFF) == page()[off] && c == page()[off]) : l == 0;
      if (!ok) d.push_back({x, y, s3d, l, page()[off]});
    }
  return d;
}

std::string show(const std::vector<Diff> &d) {
  std::string s;
  for (size_t i = 0; i < d.size() && i < 8; i++)
    s += "(" + std::to_string(d[i].x) + "," + std::to_string(d[i].y) + " shadow " +
         std::to_string(d[i].shadow3d) + " cell " + std::to_string(d[i].cell) + " page " +
         std::to_string(d[i].page) + ") ";
  return s;
}

struct Scene {
  const char *name;
  void (*draw)(Hr &);
  bool draws = true;
};

const Scene kScenes[] = {
    {"whole solid triangle", [](Hr &t) { t.poly({{60, 30}, {140, 50}, {90, 120}}, 0xFF21); }},
    {"thin sliver", [](Hr &t) { t.poly({{20, 20}, {300, 23}, {300, 24}}, 0xFF05); }},
    {"cut by the left and top borders",
     [](Hr &t) { t.poly({{-40, -30}, {120, 10}, {30, 100}}, 0xFF31); }},
    {"cut by the right and bottom borders",
     [](Hr &t) { t.poly({{250, 100}, {400, 150}, {280, 260}}, 0xFF32); }},
    {"covering the whole rectangle through walls",
     [](Hr &t) { t.poly({{-50, -30}, {400, -30}, {400, 250}, {-50, 250}}, 0xFF07); }},
    {"far vertex clipped by halving",
     [](Hr &t) { t.poly({{100, 60}, {40000, 80}, {120, 140}}, 0xFF44); }},
    {"both ends far outside", [](Hr &t) { t.poly({{-40000, 50}, {40000, 70}, {160, 160}}, 0xFF45); }},
    {"dither pair", [](Hr &t) { t.poly({{30, 40}, {200, 60}, {110, 160}}, 0x8F80); }},
    {"OR and AND over a face",
     [](Hr &t) {
       t.poly({{40, 40}, {220, 40}, {220, 150}, {40, 150}}, 0xFF26);
       t.poly({{20, 20}, {150, 90}, {60, 170}}, 0xFD41);
       t.poly({{120, 30}, {260, 100}, {100, 160}}, 0xFE1C);
     }},
    {"nothing colour", [](Hr &t) { t.poly({{40, 40}, {200, 50}, {80, 150}}, 0xFB11); }, false},
    {"lines",
     [](Hr &t) {
       t.line({20, 20}, {300, 40}, 9);
       t.line({150, 10}, {170, 160}, 10);
       t.line({300, 160}, {30, 150}, 11);
       t.line({200, 100}, {200, 101}, 12);
       t.line({-30, 60}, {400, 90}, 13);    // clipped at both sides
       t.line({100, -50}, {140, 300}, 14);  // clipped at top and bottom
       t.line({-30, -30}, {-10, 300}, 15);  // wholly left: nothing
     }},
};

TEST_F(Hr, AtScaleOneTheLayerMatchesTheClassicPage) {
  for (const Scene &s : kScenes) {
    open(1);
    ASSERT_TRUE(viv_hr.active) << s.name;
    s.draw(*this);
    int drawn = 0;
    uint8_t c;
    for (uint32_t off = 0; off < 64000; off++) drawn += viv_shadow_3d(off, &c) ? 1 : 0;
    EXPECT_EQ(drawn > 0, s.draws) << s.name;
    const std::vector<Diff> d = compare_n1(*this);
    EXPECT_TRUE(d.empty()) << s.name << ": " << d.size() << " pixels differ: " << show(d);
    TearDown();
  }
}

// The one place the two differ: the classic renderer records a checker
// span whole as 3D pixels, while the pass writes only the checker's odd
// cells, so the even ones keep the layer empty and show the classic page.
TEST_F(Hr, AtScaleOneACheckerDiffersOnlyOnItsUntouchedCells) {
  open(1);
  poly({{30, 40}, {200, 60}, {110, 160}}, 0xFC3A);
  const std::vector<Diff> d = compare_n1(*this);
  EXPECT_FALSE(d.empty());
  for (const Diff &p : d) {
    EXPECT_TRUE(p.shadow3d && p.cell == 0 && p.page == 0 && ((p.x + p.y) & 1) == 0)
        << p.x << "," << p.y << " cell " << p.cell;
  }
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++)
      if (((x + y) & 1) == 1 && page()[y * 320 + x] == 0x3A) {
        EXPECT_EQ(cell(x, y), 0x3A | LC_SET);
      }
}

// At N = 2..9 a face's cells lie on the N x N blocks of its classic pixels
// or their neighbours (the edge rounding); the blocks of interior pixels
// are covered whole, and the area is N squared times the classic area
// within the boundary band.
TEST_F(Hr, LargerScalesCoverTheClassicBlocks) {
  const std::vector<std::vector<Pt>> faces = {
      {{60, 30}, {140, 50}, {90, 120}},
      {{-40, -30}, {120, 10}, {30, 100}},
      {{250, 20}, {300, 160}, {180, 140}, {200, 60}},
  };
  for (int32_t scale = 2; scale <= 9; scale++) {
    for (const auto &f : faces) {
      open(scale);
      poly(f, 0xFF21);
      auto classic = [&](int32_t x, int32_t y) {
        return x >= 0 && x < 320 && y >= 0 && y < 200 && page()[y * 320 + x] == 0x21;
      };
      int64_t area = 0, classic_area = 0, band = 0;
      for (int32_t y = 0; y < 200; y++)
        for (int32_t x = 0; x < 320; x++) {
          const int32_t b = block_set(x, y);
          area += b;
          // The classic run of a shallow edge may reach a whole pixel past
          // the exact edge, so interior means two pixels in.
          bool near = false, inner = classic(x, y);
          for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
              const bool adj = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
              if (adj) near = near || classic(x + dx, y + dy);
              inner = inner && classic(x + dx, y + dy);
            }
          if (classic(x, y)) classic_area++;
          if ((near || b) && !inner) band++;
          if (!near) {
            EXPECT_EQ(b, 0) << "N " << scale << " stray cells at " << x << "," << y;
          }
          if (inner) {
            EXPECT_EQ(b, scale * scale) << "N " << scale << " hole at " << x << "," << y;
          }
        }
      ASSERT_GT(classic_area, 0);
      EXPECT_LE(std::llabs(area - classic_area * scale * scale), band * scale * scale) << "N " << scale;
      TearDown();
    }
  }
}

TEST_F(Hr, NoWriteLeavesThePassRectangle) {
  for (int32_t scale : {1, 2, 3, 5, 8}) {
    open(scale);
    for (const Scene &s : kScenes) s.draw(*this);
    poly({{30, 40}, {200, 60}, {110, 160}}, 0xFC3A);
    for (int32_t y = 0; y < viv_cv.h; y++)
      for (int32_t x = 0; x < viv_cv.w; x++) {
        const bool inside = x >= VX0 * scale && x < (VX1 + 1) * scale && y >= VY0 * scale &&
                            y < (VY1 + 1) * scale;
        if (!inside) {
          ASSERT_EQ(cell(x, y), 0) << "N " << scale << " at " << x << "," << y;
        }
      }
    TearDown();
  }
}

TEST_F(Hr, NothingIsWrittenInsideTheCockpitCutOut) {
  open(3);
  viv_hr.cutout = 1;
  viv_hr.cut_x0 = 300, viv_hr.cut_x1 = 599, viv_hr.cut_y0 = 240, viv_hr.cut_y1 = 400;
  poly({{-50, -30}, {400, -30}, {400, 250}, {-50, 250}}, 0xFF07);
  poly({{20, 20}, {300, 160}, {30, 170}}, 0xFD41);
  line({20, 100}, {300, 150}, 9);
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) {
      const bool cut = x >= 300 && x <= 599 && y >= 240 && y < 400;
      ASSERT_EQ(cell(x, y) == 0, cut) << x << "," << y;
    }
}

TEST_F(Hr, PassRectangleAndPen) {
  struct { int32_t n, pen, off; } cases[] = {{1, 1, 0}, {3, 1, 1}, {4, 2, 1}, {5, 2, 1}, {6, 3, 1}, {9, 4, 2}};
  for (auto &c : cases) {
    open(c.n, 0, 0, 319, 90);
    ASSERT_TRUE(viv_hr.active);
    EXPECT_EQ(viv_hr.clip_x0, 0);
    EXPECT_EQ(viv_hr.clip_y0, 0);
    EXPECT_EQ(viv_hr.clip_x1, 320 * c.n - 1);
    EXPECT_EQ(viv_hr.clip_y1, 91 * c.n - 1);
    EXPECT_EQ(viv_hr.cx, CX * c.n);
    EXPECT_EQ(viv_hr.pen, c.pen) << c.n;
    EXPECT_EQ(viv_hr.pen_off, c.off) << c.n;
    TearDown();
  }
  // A viewport past the page starts no pass; after the end the rectangle
  // stays valid for the overlays.
  open(2, 0, 0, 320, 90);
  EXPECT_FALSE(viv_hr.active);
  open(2);
  viv_r3d_end();
  EXPECT_FALSE(viv_hr.active);
  EXPECT_TRUE(viv_hr.rect_valid);
  EXPECT_EQ(viv_route, 0);
}

TEST_F(Hr, LinesUseASquarePen) {
  open(4);
  line({100, 50}, {100, 50}, 9);  // one point: a 2 x 2 square offset by 1
  for (int32_t y = 199; y <= 204; y++)
    for (int32_t x = 399; x <= 404; x++) {
      const bool in = x >= 401 && x <= 402 && y >= 201 && y <= 202;
      EXPECT_EQ(cell(x, y), in ? LayerCell(9 | LC_SET) : LayerCell(0)) << x << "," << y;
    }
}

TEST_F(Hr, DitherAndCheckerCells) {
  open(3);
  poly({{20, 20}, {100, 20}, {100, 60}, {20, 60}}, 0x8F80);
  poly({{120, 20}, {200, 20}, {200, 60}, {120, 60}}, 0xFC3A);
  // Grid dither: whole classic pixels alternate, even ones the low byte.
  for (int32_t y = 60; y < 180; y++)
    for (int32_t x = 60; x < 300; x++) {
      const bool odd = ((x / 3 + y / 3) & 1) != 0;
      ASSERT_EQ(cell(x, y), LayerCell((odd ? 0x8F : 0x80) | LC_SET)) << x << "," << y;
      const int32_t cx = x + 300;
      ASSERT_EQ(cell(cx, y), odd ? LayerCell(0x3A | LC_SET) : LayerCell(0)) << cx << "," << y;
    }
  // Fine dither: every canvas pixel alternates.
  open(3);
  viv_hr.dither_fine = 1;
  poly({{20, 20}, {100, 20}, {100, 60}, {20, 60}}, 0x8F80);
  for (int32_t y = 60; y < 180; y++)
    for (int32_t x = 60; x < 300; x++)
      ASSERT_EQ(cell(x, y), LayerCell((((x ^ y) & 1) ? 0x8F : 0x80) | LC_SET)) << x << "," << y;
}

TEST_F(Hr, OrKeepsTheShadeCodeOnlyFromColour96Up) {
  open(2);
  LayerCell *l = viv_layer3d();
  const int64_t a = 100 * viv_cv.w + 100, b = 100 * viv_cv.w + 101;
  l[a] = LayerCell(0x20 | LC_SET | (5 << LC_SHADE_SHIFT));
  l[b] = LayerCell(0x70 | LC_SET | (5 << LC_SHADE_SHIFT));
  hr_wall_fill(100, 101, 100);
  hr_wall_fill(100, 101, 101);
  hr_fill(0xFD01);
  EXPECT_EQ(l[a], LayerCell(0x21 | LC_SET));
  EXPECT_EQ(l[b], LayerCell(0x71 | LC_SET | (5 << LC_SHADE_SHIFT)));
}

TEST_F(Hr, ProjectionBranches) {
  open(4);
  auto proj = [](int32_t x, int32_t y, int32_t z) {
    dg_w32(VIEW_VTX, uint32_t(x));
    dg_w32(VIEW_VTX + 4, uint32_t(y));
    dg_w32(VIEW_VTX + 8, uint32_t(z));
    hr_project(VIEW_VTX, SCREEN_PT);
    return hr_vtx[0];
  };
  // Near branch: t = 10000h >> 9 = 128, x = (100 * 4 >> 1) / 128.
  HrVertex v = proj(100, 0, 0x10000);
  EXPECT_FALSE(v.behind);
  EXPECT_EQ(v.x, 1);
  EXPECT_TRUE(proj(100, 0, 0xFFFF).behind);
  EXPECT_TRUE(proj(100, 0, -5).behind);
  // Near, but (X >> 1) / t leaves 16 bits: the classic fallback's precision.
  v = proj(0x7FFFFFF0, 0, 0x10000);
  EXPECT_EQ(v.x, int32_t((((int64_t(0x7FFFFFF0) * 4) >> 9) / 128) << 8));
  // Far: ((X N) >> 8) / z16.
  v = proj(3 << 16, -(5 << 16), 300 << 16);
  EXPECT_EQ(v.x, int32_t(((int64_t(3 << 16) * 4) >> 8) / 300));
  EXPECT_EQ(v.y, int32_t(((int64_t(-(5 << 16)) * 4) >> 8) / 300));
  // Edges between two behind vertices see nothing; a slot outside the
  // table changes nothing.
  proj(0, 0, -1);
  hr_vtx[1] = hr_vtx[0];
  hr_edges[3].flags = 0x1234;
  hr_make_edge(edge_off(3), 0, 8);
  EXPECT_EQ(hr_edges[3].flags, HR_EDGE_INVISIBLE);
  hr_make_edge(edge_off(3), 0, 0x800);
  hr_edges[3].flags = 0x1234;
  hr_make_edge(edge_off(3), 0x800, 8);
  EXPECT_EQ(hr_edges[3].flags, 0x1234);
}

TEST_F(Hr, ClippingFlags) {
  open(2);
  const int32_t T = viv_hr.clip_y0, Bm = viv_hr.clip_y1, L = viv_hr.clip_x0;
  HrEdge e = {};
  // Both left, one above and one below: a left wall over the whole height.
  e.xa = L - 10, e.ya = T - 5, e.xb = L - 3, e.yb = Bm + 9;
  hr_clip_edge(&e);
  EXPECT_EQ(e.flags, HR_EDGE_LEFT_WALL);
  EXPECT_EQ(e.wall_a, T);
  EXPECT_EQ(e.wall_b, Bm);
  // Both above, one also left: nothing.
  e.xa = L - 10, e.ya = T - 5, e.xb = L + 30, e.yb = T - 1;
  hr_clip_edge(&e);
  EXPECT_EQ(e.flags, HR_EDGE_INVISIBLE);
  // A left end more than 32768 N left of the rectangle: halving still
  // lands on the border, in the row the line crosses it.
  e.xa = L - 32768 * 2 - 1000, e.ya = 200, e.xb = L + 100, e.yb = 200;
  hr_clip_edge(&e);
  EXPECT_EQ(e.flags, 0x0202);
  EXPECT_EQ(e.xa, L);
  EXPECT_EQ(e.ya, 200);
  // Near point without the terrain offset: twice the N-scaled half point.
  dg_w32(SORTY_NEAR_SX, uint32_t(-300));
  dg_w32(SORTY_NEAR_SY, 1000);
  hr_vtx[0] = {10, 20, false};
  hr_vtx[1] = {0, 0, true};
  hr_make_edge(edge_off(5), 0, 8);
  EXPECT_EQ(hr_edges[5].near_x, ((-300 * 2) >> 8) * 2 + viv_hr.cx);
  EXPECT_EQ(hr_edges[5].near_y, ((1000 * 2) >> 8) * 2 + viv_hr.cy);
  EXPECT_EQ(hr_edges[5].flags & HR_EDGE_NEAR_CUT, HR_EDGE_NEAR_CUT);
}

TEST_F(Hr, TvBackdropContinuesWithoutASecondClear) {
  open(2);
  viv_r3d_end();
  // A TV context at DGROUP 4000h on page index 1: clip top 20, bottom 60,
  // left 200, right 280.
  put_words(SORTY_PAGE_SEG_TAB, {0xA000, CANVAS_TEST_WORK, 0});
  put_words(0x4000, {1, 0, 0, 0, 0, 0, 0, 20, 60, 200, 280});
  viv_tv_backdrop(0x4000);
  EXPECT_TRUE(viv_hr.rect_valid);
  LayerCell *l = viv_layer3d();
  const int64_t probe = int64_t(30 * 2) * viv_cv.w + 220 * 2;
  l[probe] = 0x155;
  put_words(SORTY_R3D_VIEWPORT, {200, 20, 280, 60});
  viv_r3d_viewport();
  ASSERT_TRUE(viv_hr.active);
  EXPECT_EQ(l[probe], 0x155);  // continued without clearing
  viv_r3d_end();
  viv_pass_continue();
  put_words(SORTY_R3D_VIEWPORT, {200, 20, 280, 61});
  viv_r3d_viewport();
  EXPECT_EQ(l[probe], 0);      // y1 differs: cleared again
}

}  // namespace

namespace {
// The wide test window makes a full viewport a wide pass over the whole
// canvas; with the cockpit below row 90 the frame's lower part is cut out.
TEST_F(Hr, WidePassWithTheCockpitCutOut) {
  viv.wide_test_w = 840, viv.wide_test_h = 480;
  wide = 1;
  open(2, 0, 0, 319, 90);
  viv.wide_test_w = viv.wide_test_h = 0;
  viv.wide = 0;
  viv_canvas_test_window(0, 0);
  ASSERT_TRUE(viv_hr.active);
  // View code 0 is the front class; the 640 x 400 frame sits at the bottom
  // centre of the 840 x 480 canvas.
  ASSERT_EQ(viv_cv.w, 840);
  ASSERT_EQ(viv_cv.h, 480);
  ASSERT_EQ(viv_cv.frame_x, 100);
  ASSERT_EQ(viv_cv.frame_y, 80);
  EXPECT_TRUE(viv_hr.wide);
  EXPECT_EQ(viv_hr.clip_x1, 839);
  EXPECT_EQ(viv_hr.clip_y1, 479);
  EXPECT_EQ(viv_hr.wide_x, 100);
  EXPECT_EQ(viv_hr.wide_y, 80);
  ASSERT_TRUE(viv_hr.cutout);
  EXPECT_EQ(viv_hr.cut_x0, 100);
  EXPECT_EQ(viv_hr.cut_x1, 739);
  EXPECT_EQ(viv_hr.cut_y0, 91 * 2 + 80);
  EXPECT_EQ(viv_hr.cut_y1, 480);
  for (int32_t y = 0; y < 480; y++) hr_put_span(y, 0, 839, 7);
  for (int32_t y = 0; y < 480; y += 7)
    for (int32_t x = 0; x < 840; x += 3) {
      const bool cut = x >= 100 && x <= 739 && y >= 262;
      ASSERT_EQ(cell(x, y), cut ? LayerCell(0) : LayerCell(7 | LC_SET)) << x << "," << y;
    }
}
}  // namespace

namespace {
TEST_F(Hr, OverlayPointsAndTintNote) {
  open(3);
  // z = 0 gives no point; otherwise (x << 8) N / z across, three quarters
  // of that down, from the view centre row (52 in the cockpit view with
  // the first layout).
  hr_project_point(10, 20, 0, true);
  EXPECT_FALSE(viv_hr_pt.valid);
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  hr_project_point(100, 200, 1000, true);
  EXPECT_TRUE(viv_hr_pt.valid);
  const int64_t sx = (100 << 8) * 3 / 1000, sy = (200 << 8) * 3 / 1000;
  EXPECT_EQ(viv_hr_pt.x, 160 * 3 + sx);
  EXPECT_EQ(viv_hr_pt.y, 52 * 3 + sy - (sy >> 2));
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  hr_project_point(-100, -200, 1000, false);
  EXPECT_FALSE(viv_hr_pt.valid);
  EXPECT_EQ(viv_hr_pt.y, 100 * 3 + ((-200 << 8) * 3 / 1000) - (((-200 << 8) * 3 / 1000) >> 2));
  // The tint note needs a rectangle from a pass.
  viv_tint_note(5, 6, 77, 61);
  EXPECT_EQ(hr_tint_rect()[2], 5 + 77 - 1);
  EXPECT_EQ(hr_tint_rect()[3], 6 + 61 - 1);
}
}  // namespace

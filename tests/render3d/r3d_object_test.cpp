// The object walker on banks built by the test: level-of-detail limits,
// back faces, plane order against BSP order, clipping to the viewport, the
// inside probe, the camera set-up and the projection, each worked out by
// hand from the walker's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_clip.h"
#include "render3d/r3d_object.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"
#include "render3d/r3d_seg.h"

namespace {

constexpr uint16_t BANK_SEG = 0x4000;
constexpr uint16_t IDENTITY = 0x3000;   // object matrix: Q15 identity
constexpr uint16_t STATES = 0x3020;     // part-state words, all 0
constexpr uint16_t COLOURS = 0x3100;    // colour word i = FF00h + 20h + i
constexpr int16_t VX0 = 100, VY0 = 50, VX1 = 199, VY1 = 119, CX = 150, CY = 85;

struct Walker : ::testing::Test {
  std::vector<uint8_t> page = std::vector<uint8_t>(R3D_TEST_PAGE_BYTES, 0);
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    r3d_bank_clear();
    r3d_test_page = page.data();
    r3d_fresh_spans();
    const int16_t vp[4] = {VX0, VY0, VX1, VY1};
    for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_R3D_VIEWPORT + 2 * i), uint16_t(vp[i]));
    dg_w16(SORTY_R3D_CENTRE, CX);
    dg_w16(SORTY_R3D_CENTRE + 2, CY);
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(IDENTITY + 2 * i), i % 4 == 0 ? 32767 : 0);
    for (int i = 0; i < 16; i++) dg_w16(uint16_t(STATES + 2 * i), 0);
    for (int i = 0; i < 32; i++) dg_w16(uint16_t(COLOURS + 2 * i), uint16_t(0xFF20 + i));
    dg_w16(SORTY_FACE_COLOUR_TAB, COLOURS);
    // View: x 256, y -256 (rows grow downward), depth 256. A point at
    // depth z has depth high word z / 256; below 256 the divisor is
    // ((256 z >> 8) & FFFFh) >> 1 = z >> 1 and x' = (256 x >> 1) / (z >> 1).
    const int16_t vm[9] = {256, 0, 0, 0, -256, 0, 0, 0, 256};
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_VIEW_MATRIX + 2 * i), uint16_t(vm[i]));
    dg_w16(SORTY_PERSP_SCALE, 16383);
    dg_w16(SORTY_LIGHT_SOURCE, uint16_t(-36));
    dg_w16(SORTY_LIGHT_SOURCE + 2, 36);
    dg_w16(SORTY_LIGHT_SOURCE + 4, 36);
    dg_w16(SORTY_PROBE_HIT, 0);
  }
  void TearDown() override { r3d_test_page = nullptr; r3d_bank_clear(); }

  void load(const FxBank &b) {
    const FxBytes bytes = fx_bank_bytes(b);
    ShapeBank sb;
    BankFault why;
    ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) << why.text;
    mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
    sb.seg = BANK_SEG;
    r3d_bank_set(1, sb);
    dg_w16(SORTY_CUR_BANK_SEG, BANK_SEG);
  }
  uint8_t at(int x, int y) const { return page[size_t(y) * 320 + size_t(x)]; }
  int count(uint8_t c) const {
    int n = 0;
    for (uint8_t v : page) n += v == c;
    return n;
  }
  void draw(uint16_t shape, int16_t x, int16_t y, int16_t z) {
    r3d_draw_object(shape, x, y, z, IDENTITY, STATES);
  }
};

TEST_F(Walker, LevelOfDetailLimitAndBackFaces) {
  // Box of half size 100, planes +x, -x, +y, -y, +z, -z in colours 10..15.
  load(fx_box_bank({{3}, {4}}));
  // Centre at depth 1024: depth high word 4, past shape 0's last limit.
  draw(0, 0, 0, 1024);
  EXPECT_EQ(count(0), int(page.size())) << "past its last limit nothing is drawn";
  draw(1, 0, 0, 1024);
  // Seen from (0, 0, -1024) only the -z face looks at the eye: near face
  // at depth 924, x' = 12800 / 462 = 27 either side; rows 85 -/+ 27.
  const uint8_t near_c = 0x20 + 15;
  EXPECT_EQ(at(CX, CY), near_c);
  EXPECT_EQ(at(CX - 26, CY - 26), near_c);
  EXPECT_EQ(at(CX + 26, CY + 26), near_c);
  EXPECT_EQ(at(CX - 29, CY), 0);
  EXPECT_EQ(at(CX + 29, CY), 0);
  for (int c = 10; c < 15; c++) EXPECT_EQ(count(uint8_t(0x20 + c)), 0) << "back face " << c;
  EXPECT_EQ(dg_u8(uint16_t(SORTY_PLANE_VIS + 5)), 0xFF);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_PLANE_VIS + 4)), 0);
  EXPECT_EQ(dg_u16(SORTY_PROBE_HIT) & 0x80, 0) << "the eye is outside";
  // Light (-36, 36, 36) through the identity transpose: each product is
  // shifted by 16 and the sum doubled, (-18, 17, 17) x 2. The -z face:
  // -16384 x 34 >> 14 = -34, DEh.
  EXPECT_EQ(dg_s16(SORTY_LIGHT_SLOTS + 2), 34);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_PLANE_SHADE + 5)), 0xDE);
}

TEST_F(Walker, ConditionsOnPlanesAndFaceElements) {
  // Face list of the -z face behind "part-state word 3 equals v"; the plane
  // itself behind "byte of word 2 equals 1".
  struct Case {
    uint8_t v;
    uint16_t word3, word2;
    bool drawn;
    uint8_t vis;
  } cases[] = {
      {1, 1, 1, true, 0xFF},   {1, 0, 1, false, 0xFF},
      {0xFF, 0xFFFF, 1, true, 0xFF},  // the value byte is signed
      {1, 1, 0, false, 0x7F},  // plane switched off: faces the eye, not drawn
  };
  for (const Case &c : cases) {
    std::fill(page.begin(), page.end(), 0);
    FxBank b = fx_box_bank({{0x7FFF}});
    FxBytes list = fx_face_cond(3, c.v);
    const FxBytes poly = fx_face_poly(15, {0, 5, 1, 4});
    list.insert(list.end(), poly.begin(), poly.end());
    b.models[0].face_lists[5] = fx_face_end(list);
    b.models[0].planes[5].prefix = {0x8100, uint16_t(2 | 1 << 8)};
    load(b);
    dg_w16(STATES + 6, c.word3);
    dg_w16(STATES + 4, c.word2);
    draw(0, 0, 0, 1024);
    EXPECT_EQ(at(CX, CY), c.drawn ? 0x2F : 0) << int(c.v) << " " << c.word3 << " " << c.word2;
    EXPECT_EQ(dg_u8(uint16_t(SORTY_PLANE_VIS + 5)), c.vis);
  }
}

TEST_F(Walker, NoPartsMeansTheCameraMatrixOnly) {
  // The box on the bank's shared vertices, which the scene start turns by
  // the view matrix alone; P = 0 leaves the object matrix unread.
  FxBank b = fx_box_bank({{0x7FFF}});
  FxModel &m = b.models[0];
  m.part_count = 0;
  for (int i = 0; i < 8; i++) {
    b.shared.push_back({int16_t(m.vertex_words[3 * i]), int16_t(m.vertex_words[3 * i + 1]),
                        int16_t(m.vertex_words[3 * i + 2])});
    m.shared_index.push_back(uint8_t(i));
  }
  m.vertex_words.clear();
  m.vertex_count = -8;
  load(b);
  r3d_shared_verts();
  // Shared vertex 7 (100, 100, 100): x 256 x 100 = 25600, y -25600.
  EXPECT_EQ(dg_s32(SORTY_SHARED_VIEW + 16 * 7), 25600);
  EXPECT_EQ(dg_s32(SORTY_SHARED_VIEW + 16 * 7 + 4), -25600);
  constexpr uint16_t ZERO = 0x3040;
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(ZERO + 2 * i), 0);
  r3d_draw_object(0, 0, 0, 1024, ZERO, STATES);
  EXPECT_EQ(at(CX, CY), 0x2F) << "the object matrix is not used";
  EXPECT_EQ(at(CX + 26, CY - 26), 0x2F);
  EXPECT_EQ(at(CX + 29, CY), 0);
}

TEST_F(Walker, OrthographicFacesEveryPlaneWithoutAFrustumTest) {
  load(fx_box_bank({{0x7FFF}}));
  dg_w16(SORTY_PERSP_SCALE, 1);  // 2|h| + 2 >= 1: the frustum test refuses everything
  for (int i = 0; i < 6; i++) dg_w8(uint16_t(SORTY_PLANE_VIS + i), 0x11);
  draw(0, 0, 0, 1024);
  for (int i = 0; i < 6; i++) EXPECT_EQ(dg_u8(uint16_t(SORTY_PLANE_VIS + i)), 0x11) << "culled before its planes";
  dg_w8(SORTY_ORTHO_MODE, 16);
  draw(0, 0, 0, 1024);
  for (int i = 0; i < 6; i++) EXPECT_EQ(dg_u8(uint16_t(SORTY_PLANE_VIS + i)), 0xFF) << i;
  dg_w8(SORTY_ORTHO_MODE, 0);
}

TEST_F(Walker, EdgeCutByTheNearPlane) {
  // Front vertex 0 at depth 100000h, vertex 1 behind at -20000h. Midpoints:
  // depth 70000h (x 0) and 28000h (x -500) are still beyond the near range,
  // 4000h (x (-500 - 1000 + 1) >> 1 = -750) lies in it.
  const uint16_t v0 = SORTY_VIEW_VERTEX, v1 = SORTY_VIEW_VERTEX + 16;
  const int32_t f[3] = {1000, 0, 0x100000}, bk[3] = {-1000, 0, -0x20000};
  for (int j = 0; j < 3; j++) {
    dg_w32(uint16_t(v0 + 4 * j), uint32_t(f[j]));
    dg_w32(uint16_t(v1 + 4 * j), uint32_t(bk[j]));
  }
  r3d_near_bisect(v0, v1);
  EXPECT_EQ(dg_s32(SORTY_NEAR_SX), -750);
  EXPECT_EQ(dg_s32(SORTY_NEAR_SY), 0);
  // The edge from the projected vertex 0 (10, 20) to vertex 1 (behind):
  // its far end is the crossing, (150 + 2 x (-750 >> 8), 85) = (144, 85).
  dg_w32(SORTY_SCREEN_VERTEX, 10);
  dg_w32(SORTY_SCREEN_VERTEX + 4, 20);
  dg_w16(SORTY_SCREEN_VERTEX + 10, 0x8000);
  const uint16_t e = SORTY_EDGE_REC;
  r3d_make_edge(e, 0, 8);
  EXPECT_EQ(dg_u16(e + EDGE_FLAGS), R3D_EDGE_NEAR_CUT);
  EXPECT_EQ(dg_s16(e + EDGE_CXA), 160);
  EXPECT_EQ(dg_s16(e + EDGE_CYA), 105);
  EXPECT_EQ(dg_s16(e + EDGE_CXB), 144);
  EXPECT_EQ(dg_s16(e + EDGE_CYB), 85);
  EXPECT_EQ(dg_s32(e + EDGE_NX), 144);
  // Both behind: invisible without clipping.
  dg_w16(SORTY_SCREEN_VERTEX + 2, 0x8000);
  r3d_make_edge(e, 0, 8);
  EXPECT_EQ(dg_u16(e + EDGE_FLAGS), R3D_EDGE_INVISIBLE);
}

FxModel two_squares(bool bsp) {
  // Near square (half 50, z -50) in colour 1 and a larger far one (half
  // 100, z +50) in colour 2, both facing -z.
  FxModel m;
  m.radius = 400;
  m.part_count = 1;
  m.vertex_count = 8;
  for (int s = 0; s < 2; s++) {
    const int16_t h = s ? 100 : 50, z = s ? 50 : -50;
    for (int i = 0; i < 4; i++)
      for (int16_t w : {int16_t(i & 1 ? h : -h), int16_t(i & 2 ? h : -h), z}) m.vertex_words.push_back(uint16_t(w));
  }
  for (int s = 0; s < 2; s++) {
    const uint8_t b = uint8_t(4 * s);
    for (auto e : {std::array<uint8_t, 2>{0, 1}, {1, 3}, {3, 2}, {2, 0}})
      m.edges.push_back({uint8_t(b + e[0]), uint8_t(b + e[1])});
    FxPlane p;
    p.nz = -16384;
    p.d = s ? 16384 * 50 : -16384 * 50;
    p.uses = {b, uint8_t(b + 1), uint8_t(b + 2), uint8_t(b + 3)};
    m.planes.push_back(p);
    m.face_lists.push_back(fx_face_end(fx_face_poly(uint8_t(1 + s), {b, uint8_t(b + 1), uint8_t(b + 2), uint8_t(b + 3)})));
  }
  if (bsp) {
    // Root: the near plane, its second child the far one. A visible node
    // visits its second child first, so the order is far, near.
    m.bsp = true;
    m.bsp_root = 0;
    m.nodes = {{0xFF, 1}, {0xFF, 0xFF}};
  }
  return m;
}

// A node reached twice is drawn each time it is reached; a leaf as a
// second child adds nothing. Both squares face the eye, so every node
// visits its second child, outputs itself and goes on with its first.
TEST_F(Walker, BspOrderWalksSharedNodesAndSkipsSecondChildLeaves) {
  const struct {
    std::vector<std::array<uint8_t, 2>> nodes;
    std::vector<uint8_t> order;
    uint8_t centre;  // the square drawn last at the centre
  } cases[] = {
      {{{1, 1}, {0xFF, 0xFF}}, {1, 0, 1}, 0x22},
      {{{1, 0x80}, {0xFF, 0xFF}}, {0, 1}, 0x22},
      {{{0xFF, 1}, {0xFF, 0x80}}, {1, 0}, 0x21},
  };
  for (const auto &c : cases) {
    std::fill(page.begin(), page.end(), 0);
    FxBank b;
    b.models.push_back(two_squares(true));
    b.models[0].nodes = c.nodes;
    FxShape s;
    s.lods.push_back({0x7FFF, 0});
    b.shapes.push_back(s);
    load(b);
    draw(0, 0, 0, 1024);
    size_t k = 0;
    for (; k < c.order.size(); k++) EXPECT_EQ(dg_u8(uint16_t(SORTY_BSP_ORDER + k)), c.order[k]) << k;
    EXPECT_EQ(dg_u8(uint16_t(SORTY_BSP_ORDER + k)), 0xFF);
    EXPECT_EQ(at(CX, CY), c.centre);
  }
}

TEST_F(Walker, BspOrderPutsTheNearFaceOverTheFarOne) {
  for (bool bsp : {false, true}) {
    std::fill(page.begin(), page.end(), 0);
    FxBank b;
    b.models.push_back(two_squares(bsp));
    FxShape s;
    s.lods.push_back({0x7FFF, 0});
    b.shapes.push_back(s);
    load(b);
    draw(0, 0, 0, 1024);
    // Far square: depth 1074, x' = 12800 / 537 = 23; near square: depth
    // 974, x' = 6400 / 487 = 13.
    EXPECT_EQ(at(CX + 20, CY), 0x22) << bsp;
    EXPECT_EQ(at(CX + 25, CY), 0) << bsp;
    // Plane order draws the far face last, over the near one; BSP order
    // draws the near face last.
    EXPECT_EQ(at(CX, CY), bsp ? 0x21 : 0x22) << bsp;
    if (bsp) {
      EXPECT_EQ(dg_u8(SORTY_BSP_ORDER), 1);
      EXPECT_EQ(dg_u8(SORTY_BSP_ORDER + 1), 0);
      EXPECT_EQ(dg_u8(SORTY_BSP_ORDER + 2), 0xFF);
    }
  }
}

TEST_F(Walker, NothingIsWrittenOutsideTheViewport) {
  load(fx_box_bank({{0x7FFF}}));
  // Box centre (150, 0, 400): its -x and -z faces face the eye and reach
  // past the right, top and bottom borders (near face x' 42..213, y' -/+ 85).
  draw(0, 150, 0, 400);
  int inside = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const bool in = x >= VX0 && x <= VX1 && y >= VY0 && y <= VY1;
      if (in) inside += at(x, y) != 0;
      else ASSERT_EQ(at(x, y), 0) << x << "," << y;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(at(VX1, VY0), 0x20 + 15);
  for (size_t i = 320 * 200; i < page.size(); i++) ASSERT_EQ(page[i], 0) << i;
}

TEST_F(Walker, ProbeHitsOnlyFromInsideAShapeOfMoreThanThreePlanes) {
  load(fx_box_bank({{0x7FFF}}));
  r3d_probe_object(0, 0, 0, 0, IDENTITY);
  EXPECT_EQ(dg_u16(SORTY_PROBE_HIT) & 0x80, 0x80) << "eye at the centre of the box";
  dg_w16(SORTY_PROBE_HIT, 0);
  r3d_probe_object(0, 0, 0, 1024, IDENTITY);
  EXPECT_EQ(dg_u16(SORTY_PROBE_HIT), 0);
  // A shape number past the count leaves the flag alone.
  dg_w16(SORTY_PROBE_HIT, 0x1234);
  draw(5, 0, 0, 0);
  EXPECT_EQ(dg_u16(SORTY_PROBE_HIT), 0x1234);
  // Three planes: the inside never counts as a hit.
  FxBank b = fx_box_bank({{0x7FFF}});
  b.models[0].planes.resize(3);
  b.models[0].face_lists.resize(3);
  load(b);
  dg_w16(SORTY_PROBE_HIT, 0);
  r3d_probe_object(0, 0, 0, 0, IDENTITY);
  EXPECT_EQ(dg_u16(SORTY_PROBE_HIT), 0);
}

TEST_F(Walker, CameraSetUp) {
  struct Case {
    int16_t zoom;
    uint16_t aspect_off;
    uint16_t scale;
    int16_t m00, m11, m22;
  } cases[] = {
      // |2 x 256| = 512: 7FFF00h / 512 = 16383. Depth: high word of
      // 2 x 32767 x -16383 = C0017FFEh. Row: 32767 >> 1 = 16383, negated,
      // less its quarter (-16383 >> 2 = -4096): -12287.
      {256, 0, 16383, 16383, -12287, -16383},
      // |2 x 64| is below 256: the scale is 7FFF00h / 256 = 32767;
      // 2 x 32767 x -32767 = -7FFE0002h = 8001FFFEh.
      {64, 1, 32767, 16383, -16383, int16_t(0x8001)},
      {-256, 0, 16383, 16383, -12287, -16383},
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_ASPECT_OFF, c.aspect_off);
    r3d_set_camera(IDENTITY, c.zoom);
    EXPECT_EQ(dg_u16(SORTY_PERSP_SCALE), c.scale) << c.zoom;
    EXPECT_EQ(dg_s16(SORTY_VIEW_MATRIX), c.m00) << c.zoom;
    EXPECT_EQ(dg_s16(SORTY_VIEW_MATRIX + 8), c.m11) << c.zoom;
    EXPECT_EQ(dg_s16(SORTY_VIEW_MATRIX + 16), c.m22) << c.zoom;
    EXPECT_EQ(dg_s16(SORTY_VIEW_MATRIX + 2), 0);
    EXPECT_EQ(dg_s16(SORTY_VIEW_TRANSPOSE + 16), 32767) << "the transpose is taken before scaling";
  }
}

TEST_F(Walker, Projection) {
  constexpr uint16_t SRC = 0x3200, DST = 0x3220;
  struct Case {
    int8_t mode;
    int32_t x, depth;
    bool behind;
    int32_t sx;
  } cases[] = {
      {0, 0x00640000, 0x012C0000, false, 85},       // h 300: (x >> 8) / h = 25600 / 300
      {0, 64000, 0x00050000, false, 50},            // h 5: c = 500h >> 1 = 640, 32000 / 640
      {0, 0x7FFFFFFF, 0x00010000, false, 8388352},  // 3FFFFFFFh / 128 is too wide: 3FFFFFh / 128 = 7FFFh, x 256
      {0, 100, 0x0000FFFF, true, 0},                // on the camera plane: behind
      {0, 100, int32_t(0xFFFF0000), true, 0},
      {17, 0x00050000, 0, false, 3},                // 5 >> 1, plus the bit shifted out
      {8, 0x00030000, 0, false, 768},               // 3 << 8
      {-1, 0x00030000, 0, false, 0},                // 16 - (-1) = 17 has bit 4
  };
  for (const Case &c : cases) {
    dg_w8(SORTY_ORTHO_MODE, uint8_t(c.mode));
    dg_w32(SRC, uint32_t(c.x));
    dg_w32(SRC + 4, 0);
    dg_w32(SRC + 8, uint32_t(c.depth));
    dg_w32(DST, 0x11111111);
    r3d_project(SRC, DST);
    if (c.behind) EXPECT_EQ(dg_u16(DST + 2), 0x8000) << c.x;
    else EXPECT_EQ(dg_s32(DST), c.sx) << int(c.mode) << " " << c.x;
  }
  dg_w8(SORTY_ORTHO_MODE, 0);
}

TEST_F(Walker, MovingPartTurnsAboutItsPivot) {
  // One part driven by state word 4 about the heading axis, pivot (100, 0,
  // 0), holding one vertex (0, 0, -100). With the word at 0 the renderer's
  // table gives cosines of 8000h, taken as -1: the part turns half a turn
  // about every axis, so its vertex lands at 2p - v = (200, 0, 100).
  FxModel m;
  m.part_count = 2;
  m.parts = {{4, 0}};
  m.pivots = {{100, 0, 0}};
  m.vertex_count = 1;
  m.vertex_words = {0x8001, 0, 0, uint16_t(-100)};
  m.face_lists = {fx_face_end({})};
  FxBank b;
  b.models.push_back(m);
  FxShape sh;
  sh.lods.push_back({0x7FFF, 0});
  b.shapes.push_back(sh);
  load(b);
  draw(0, 0, 0, 1024);
  // Object x view: 32767 x 256 >> 15 = 255 on x and depth, -256 on y. The
  // part: -32768 x 255 >> 15 = -255, and 256 on y.
  EXPECT_EQ(dg_s16(SORTY_OBJVIEW_MATRIX), 255);
  EXPECT_EQ(dg_s16(SORTY_PART_SLOTS), -255);
  EXPECT_EQ(dg_s16(SORTY_PART_SLOTS + 8), 256);
  // Origin of the part: (0, 0, 262144) + 100 x 255 + (-100) x (-255) on x.
  EXPECT_EQ(dg_s32(SORTY_PART_ORIGIN + 12), 51000);
  EXPECT_EQ(dg_s32(SORTY_PART_ORIGIN + 20), 262144);
  // The vertex: (0, 0, -100) x part matrix + origin.
  EXPECT_EQ(dg_s32(SORTY_VIEW_VERTEX), 51000);
  EXPECT_EQ(dg_s32(SORTY_VIEW_VERTEX + 8), 262144 + 25500);
  // The eye in the part's frame: (0, 0, -1024) - p turned by the part's
  // own transpose (each product >> 16, the sum doubled): (100, 0, 1024).
  EXPECT_EQ(dg_s16(SORTY_EYE_SLOTS + 6), 100);
  EXPECT_EQ(dg_s16(SORTY_EYE_SLOTS + 10), 1024);
  // The light (-36, 34, 34) of the object turned the same way.
  EXPECT_EQ(dg_s16(SORTY_LIGHT_SLOTS + 6), 36);
  EXPECT_EQ(dg_s16(SORTY_LIGHT_SLOTS + 8), -34);
}

}  // namespace

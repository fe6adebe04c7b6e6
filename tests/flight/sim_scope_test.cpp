// The threat scope: the projection onto the scope with its edges, and the
// drawing of a state the test sets up (grid, blips, tails, boxes, icons)
// at their scaled places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/sorty_image.h"
#include "flight/sim_threat.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

std::vector<std::string> g_log;
void put(const std::string &s) { g_log.push_back(s); }
std::string str(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}
int count_prefix(const std::string &p) {
  int n = 0;
  for (const auto &l : g_log) n += l.compare(0, p.size(), p) == 0;
  return n;
}
size_t index_of(const std::string &s) {
  for (size_t i = 0; i < g_log.size(); i++)
    if (g_log[i] == s) return i;
  return g_log.size();
}

int16_t psx() { return dg_s16(SORTY_PROJ_SX); }
int16_t psy() { return dg_s16(SORTY_PROJ_SY); }
int16_t pdepth() { return dg_s16(SORTY_PROJ_DEPTH); }

constexpr uint16_t OX = 0x4000, OZ = 0x4000;

struct Scope : ::testing::Test {
  ThreatCalls saved{};
  void SetUp() override {
    saved = threat_calls;
    reset();
  }
  static void reset() {
    ASSERT_TRUE(fx_sorty_load());
    g_log.clear();
    threat_calls = threat_calls_default();
    threat_calls.gfx_set_fg = [](uint16_t c) { put("fg " + std::to_string(c)); };
    threat_calls.hud_line_clip = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t l, int16_t r, int16_t t,
                                    int16_t b, int16_t both) {
      put("line " + str({x0, y0, x1, y1}) + " win " + str({l, r, t, b, both}));
    };
    threat_calls.hud_line_full2 = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
      put("full " + str({x0, y0, x1, y1}));
    };
    threat_calls.mfd_icon = [](int16_t c, int16_t r, int16_t x, int16_t y) { put("icon " + str({c, r, x, y})); };
    r3d_trace = [](int code, const uint16_t *v, int n) {
      if (code == 32 && n > 0) put("drv colour " + std::to_string(v[0]));
    };
    dg_w16(SORTY_OWN_X, OX);
    dg_w16(SORTY_OWN_Z, OZ);
    dg_w16(SORTY_OWN_HEADING, 0);
    dg_w16(SORTY_SCOPE_ZOOM, 7);
    dg_w16(SORTY_THREAT_TIMER, 0xFFFF);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  }
  void TearDown() override {
    threat_calls = saved;
    r3d_trace = nullptr;
  }
};

TEST_F(Scope, ProjectionEdgesAndScales) {
  // Heading 0: a = dx, b = dz (the Q15 products of 7FFFh round back to
  // the value for these sizes); sx = a + 112, sy = 152 - b.
  struct Case {
    int16_t zoom, dx, dz;  // map offsets from the own aircraft, dz northward (own_z - z)
    int16_t sx, sy, depth;
  } cases[] = {
      {7, 35, 0, 147, 152, 0},   {7, 36, 0, 148, 152, -1}, {7, -34, 0, 78, 152, 0}, {7, -35, 0, 77, 152, -1},
      {7, 0, 39, 112, 113, 0},   {7, 0, 40, 112, 112, -1}, {7, 0, -14, 112, 166, 0}, {7, 0, -15, 112, 167, -1},
      // Zoom 0: offsets >> 7, arithmetic: -1 stays -1, 127 is 0.
      {0, -1, 0, 111, 152, 0},   {0, 127, 0, 112, 152, 0}, {0, 128 * 35, 0, 147, 152, 0},
      {3, 160, -320, 122, 172, -1},
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_SCOPE_ZOOM, uint16_t(c.zoom));
    mfd_w2s(uint16_t(OX + c.dx), uint16_t(OZ - c.dz));
    EXPECT_EQ(psx(), c.sx) << c.zoom << " " << c.dx << " " << c.dz;
    EXPECT_EQ(psy(), c.sy) << c.zoom << " " << c.dx << " " << c.dz;
    EXPECT_EQ(pdepth(), c.depth) << c.zoom << " " << c.dx << " " << c.dz;
  }
  // The own aircraft sits at the centre at every zoom and heading.
  for (int16_t zoom = 0; zoom <= 7; zoom++)
    for (uint16_t h : {0x0000, 0x2345, 0x8000, 0xC000}) {
      dg_w16(SORTY_SCOPE_ZOOM, uint16_t(zoom));
      dg_w16(SORTY_OWN_HEADING, h);
      mfd_w2s(OX, OZ);
      EXPECT_EQ(psx(), 112);
      EXPECT_EQ(psy(), 152);
      EXPECT_EQ(pdepth(), 0);
    }
  // Heading 4000h (along +x): a point at greater x lies straight ahead,
  // one at greater map z (behind at heading 0) to the right: a = -dz, b = dx.
  dg_w16(SORTY_SCOPE_ZOOM, 7);
  dg_w16(SORTY_OWN_HEADING, 0x4000);
  mfd_w2s(uint16_t(OX + 20), OZ);
  EXPECT_EQ(psx(), 112);
  EXPECT_EQ(psy(), 132);
  mfd_w2s(OX, uint16_t(OZ + 10));
  EXPECT_EQ(psx(), 122);
  EXPECT_EQ(psy(), 152);
}

TEST_F(Scope, GridLinesEachWay) {
  struct Case {
    int16_t zoom;
    uint16_t detail;
    int lines;
  } cases[] = {{0, 1, 20}, {1, 1, 12}, {0, 0, 4}, {2, 1, 4}, {7, 3, 4}};
  for (const Case &c : cases) {
    g_log.clear();
    dg_w16(SORTY_SCOPE_ZOOM, uint16_t(c.zoom));
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    mfd_scope_draw(0);
    EXPECT_EQ(count_prefix("line "), c.lines) << c.zoom << " " << c.detail;
  }
}

TEST_F(Scope, BlipsAtTheirScaledPlaces) {
  // Zoom 3: map offsets >> 4. Heading 0: a = dx >> 4, b = dz >> 4.
  dg_w16(SORTY_SCOPE_ZOOM, 3);
  dg_w16(SORTY_VIEW_DETAIL, 1);
  dg_w16(SORTY_OWN_VIEW_ALT, 5000);
  const uint16_t c0 = 0x5000, c1 = 0x5100;
  dg_w16(SORTY_GFX_CTX_PTR0, c0);
  dg_w16(SORTY_GFX_CTX_PTR1, c1);
  dg_w8(uint16_t(c0 + GC_COLOUR), 11);
  dg_w8(uint16_t(c1 + GC_COLOUR), 22);

  auto unit = [](uint16_t i, int16_t dx, int16_t dz, uint16_t alt, uint16_t heading, uint16_t flags, uint16_t speed) {
    const uint16_t r = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i);
    dg_w16(uint16_t(r + UNIT_X), uint16_t(OX + dx));
    dg_w16(uint16_t(r + UNIT_Z), uint16_t(OZ - dz));
    dg_w16(uint16_t(r + UNIT_ALT), alt);
    dg_w16(uint16_t(r + UNIT_HEADING), heading);
    dg_w16(uint16_t(r + UNIT_FLAGS), flags);
    dg_w16(uint16_t(r + UNIT_SPEED), speed);
  };
  dg_w16(SORTY_UNIT_COUNT, 4);
  unit(0, 160, 320, 6001, 0x0800, 0x0002, 200);  // (122, 132), 1001 above: row 2; column 1
  unit(1, -160, 0, 3999, 0x07FF, 0x0002, 200);   // (102, 152), 1001 below: row 1; column 0
  unit(2, 0, 160, 5000, 0, 0x0002, 0);           // parked: never drawn
  unit(3, 32, 32, 6000, 0xF800, 0x0002, 90);     // (114, 150), 1000 above: row 0; column 0

  auto site = [](uint16_t j, int16_t dx, int16_t dz, uint16_t emitter, uint16_t flags) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, j);
    dg_w16(uint16_t(r + SITE_X), uint16_t(OX + dx));
    dg_w16(uint16_t(r + SITE_Z), uint16_t(OZ - dz));
    dg_w16(uint16_t(r + SITE_EMITTER), emitter);
    dg_w16(uint16_t(r + SITE_FLAGS), flags);
  };
  dg_w16(SORTY_SITE_COUNT, 5);
  site(0, 320, -160, 0, 0x0008);          // (132, 162): column 7
  site(1, -320, -160, 5, 0x0000);         // (92, 162): an emitter, column 1; the threat shown
  site(2, 0, -64, 5, 0x0080);             // destroyed: gone
  site(3, 64, 64, 0, 0x0280);             // destroyed with 0200h: (116, 148), column 8
  site(4, 4000, 0, 0, 0x0000);            // off the scope (a = 250)

  auto slot = [](uint16_t i, int16_t dx, int16_t dz, uint16_t heading, int16_t life, int16_t cls) {
    const uint16_t r = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i);
    dg_w16(r, uint16_t(OX + dx));
    dg_w16(uint16_t(r + 2), uint16_t(OZ - dz));
    dg_w16(uint16_t(r + 8), heading);
    dg_w16(uint16_t(r + 14), uint16_t(life));
    dg_w16(uint16_t(r + 16), uint16_t(cls));
  };
  dg_w16(uint16_t(sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, 3) + WCLASS_SEEKER), 2);
  slot(0, 0, 160, 0, 10, 3);    // radar missile at (112, 142): colour 17, tail (112, 146)
  slot(1, 0, 0, 0, 0, 0);       // free
  slot(9, 80, 0, 0, 10, 3);     // own weapon at (117, 152): colour 15

  const uint16_t cm1 = sorty_rec(SORTY_COUNTERMEASURE_SLOT, SORTY_COUNTERMEASURE_SLOT_SIZE, 1);
  dg_w16(cm1, uint16_t(OX - 48));
  dg_w16(uint16_t(cm1 + 2), OZ);
  dg_w16(uint16_t(cm1 + 6), 1);
  dg_w16(uint16_t(cm1 + 8), 5);  // a flare at (109, 152)

  dg_w16(SORTY_MASTER_STATE, 1);
  dg_w16(SORTY_TARGET_UNIT, 0);
  dg_w16(SORTY_THREAT_TIMER, 3);
  dg_w16(SORTY_THREAT_SOURCE, 1);
  dg_w16(SORTY_THREAT_COLOUR, 41);

  mfd_scope_draw(0x0100);  // only the low byte counts: context 0
  // The clear: the page-0 context's colour, rows 109..170 of x 73..151.
  EXPECT_EQ(g_log.front(), "fg 0");
  EXPECT_NE(index_of("drv colour 11"), g_log.size());
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_LO), 109);
  EXPECT_EQ(dg_u16(SORTY_EDGE2D_ROW_HI), 170);
  EXPECT_EQ(dg_u16(uint16_t(SORTY_EDGE2D_SPAN + 2 * 120)), 73);
  EXPECT_EQ(dg_u16(uint16_t(SORTY_EDGE2D_SPAN_RIGHT + 2 * 120)), 151);

  // Grid (zoom 3: two lines each way) from X0 = Z0 = 4000h: x lines from
  // z0 + 5120 (b = -320) to z0 - 4096 (b = 256), then the z lines.
  const std::string win = " win 74 150 110 169 0";
  EXPECT_EQ(g_log[index_of("fg 8") + 1], "line 112 472 112 -104" + win);
  EXPECT_EQ(g_log[index_of("fg 8") + 2], "line 176 472 176 -104" + win);
  EXPECT_EQ(g_log[index_of("fg 8") + 3], "line 432 152 -144 152" + win);
  EXPECT_EQ(g_log[index_of("fg 8") + 4], "line 432 216 -144 216" + win);

  // Unit 0: the designated target's box in colour 7, then its icon.
  const size_t u0 = index_of("icon 1 2 122 132");
  ASSERT_NE(u0, g_log.size());
  EXPECT_EQ(g_log[u0 - 5], "fg 7");
  EXPECT_EQ(g_log[u0 - 4], "full 118 129 126 129");
  EXPECT_EQ(g_log[u0 - 1], "full 118 135 118 129");
  EXPECT_NE(index_of("icon 0 1 102 152"), g_log.size());
  EXPECT_NE(index_of("icon 0 0 114 150"), g_log.size());
  EXPECT_EQ(count_prefix("icon "), 3 + 3 + 1 + 1);  // units, sites, own, flare

  EXPECT_EQ(g_log[index_of("line 112 142 112 146" + win) - 1], "fg 17");
  EXPECT_EQ(g_log[index_of("line 117 152 117 156" + win) - 1], "fg 15");

  // Sites: the emitter shown as the threat gets its box in threat_colour.
  const size_t s1 = index_of("icon 1 3 92 162");
  ASSERT_NE(s1, g_log.size());
  EXPECT_EQ(g_log[s1 - 5], "fg 41");
  EXPECT_EQ(g_log[s1 - 4], "full 88 159 96 159");
  EXPECT_NE(index_of("icon 7 3 132 162"), g_log.size());
  EXPECT_NE(index_of("icon 8 3 116 148"), g_log.size());
  // Own aircraft, then the flare last.
  const size_t own = index_of("icon 0 3 112 152");
  ASSERT_NE(own, g_log.size());
  EXPECT_EQ(g_log.back(), "icon 2 3 109 152");
  EXPECT_LT(s1, own);
}

TEST_F(Scope, ThreatSourceBoxesOnlyItsOwnKind) {
  dg_w16(SORTY_UNIT_COUNT, 1);
  const uint16_t u = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, 0);
  dg_w16(uint16_t(u + UNIT_X), OX);
  dg_w16(uint16_t(u + UNIT_Z), uint16_t(OZ - 10));
  dg_w16(uint16_t(u + UNIT_FLAGS), 2);
  dg_w16(uint16_t(u + UNIT_SPEED), 100);
  dg_w16(SORTY_SITE_COUNT, 1);
  const uint16_t s = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 0);
  dg_w16(uint16_t(s + SITE_X), OX);
  dg_w16(uint16_t(s + SITE_Z), uint16_t(OZ + 10));
  dg_w16(SORTY_THREAT_TIMER, 2);
  dg_w16(SORTY_THREAT_COLOUR, 41);
  struct Case {
    uint16_t source;
    int boxes;  // lines of boxes drawn
  } cases[] = {{0xFFFF, 4}, {0, 4}, {5, 0}};  // ~0 = the unit, 0 = the site
  for (const Case &c : cases) {
    g_log.clear();
    dg_w16(SORTY_THREAT_SOURCE, c.source);
    mfd_scope_draw(0);
    EXPECT_EQ(count_prefix("full "), c.boxes) << c.source;
  }
  // A box near the edge is not clipped to the scope.
  dg_w16(uint16_t(s + SITE_X), uint16_t(OX + 35));
  dg_w16(SORTY_THREAT_SOURCE, 0);
  g_log.clear();
  mfd_scope_draw(0);
  EXPECT_NE(index_of("full 143 159 151 159"), g_log.size());
}

}  // namespace

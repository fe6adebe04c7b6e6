// Terrain pass: the cells visited around the viewer at each tile level and
// in which order, the recorded states of scenery and their bounds, tile
// types through the nested levels, and the moving map's tiles, worked out
// from the pass's rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_object.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"
#include "render3d/terrain_file.h"
#include "render3d/sorty_dg.h"
#include "render3d/r3d_seg.h"

namespace {

struct Placed {
  uint16_t id;
  int16_t x, z, alt;
  int16_t ox, oz, oa;  // camera origin at the time
  uint16_t serial;
  uint16_t ps10, ps11;
};
std::vector<Placed> g_placed;
std::vector<std::string> g_log;

void record_place(uint16_t id, uint16_t, uint16_t, uint16_t, int16_t x, int16_t z, int16_t alt) {
  g_placed.push_back({id, x, z, alt, dg_s16(SORTY_CAM_ORIGIN), dg_s16(SORTY_CAM_ORIGIN + 2),
                      dg_s16(SORTY_CAM_ORIGIN_ALT), dg_u16(SORTY_SCENERY_SERIAL),
                      dg_u16(SORTY_PART_STATES + 20), dg_u16(SORTY_PART_STATES + 22)});
}
void record_log(const char *m) { g_log.push_back(m); }

struct MapCall {
  uint8_t id;
  int16_t x, z;
  uint8_t ortho;
};
std::vector<MapCall> g_map;
void record_map(uint8_t id, int16_t x, int16_t z) { g_map.push_back({id, x, z, dg_u8(SORTY_ORTHO_MODE)}); }

// Octant visiting orders: x offsets of octant 0 and z offsets of octant 2
// give a 3 x 3 walk; octants 1 and 3 hold a second walk, which is also
// where entries 9..14 of octant 0's level-4 walk run on to.
const int16_t T0[9] = {0, 1, -1, 0, 1, -1, 0, 1, -1};
const int16_t T1[9] = {2, 2, 2, -2, -2, -2, 1, 0, -1};
const int16_t T2[9] = {0, 0, 0, 1, 1, 1, -1, -1, -1};
const int16_t T3[9] = {0, 1, -1, 0, 1, -1, 2, 2, 2};
const int16_t SX[9] = {0, -1, 1, 0, 0, -1, 1, -1, 1};
const int16_t SZ[9] = {0, 0, 0, -1, 1, -1, 1, 1, -1};

struct TerrainPass : ::testing::Test {
  uint16_t rec_at = SORTY_SCENERY_REC;
  R3dTerrainHooks saved = r3d_terrain_hooks;
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    r3d_bank_clear();
    g_placed.clear();
    g_log.clear();
    g_map.clear();
    r3d_terrain_log_reset();
    r3d_terrain_hooks.place_object = record_place;
    r3d_terrain_hooks.log = record_log;
    r3d_terrain_hooks.map_object = record_map;
    r3d_terrain_hooks.terr_d = nullptr;
    for (uint16_t a = SORTY_CELL_ORDER_OCTANTS; a < 0x0510; a++) dg_w8(a, 0);
    for (int i = 0; i < 160; i++) {
      dg_w16(uint16_t(SORTY_SCENERY_LIST + 2 * i), SORTY_SCENERY_REC);
      dg_w16(uint16_t(SORTY_SCENERY_COUNTS + 2 * i), 0);
    }
    // Scenery index k is bank 2's shape k, so a translated id shows 2xxh.
    for (int k = 0; k < 128; k++) dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * k), uint16_t(0x200 + k));
    for (uint16_t a = SORTY_CHILD_TILES_1; a < SORTY_TILES_L3 + 256; a++) dg_w8(a, 0);
    for (int i = 0; i < 64; i++) dg_w8(uint16_t(SORTY_TILES_L4 + i), 0);
    dg_w16(SORTY_OVERRIDE_COUNT, 0);
    dg_w16(SORTY_TV_PASS, 0);
    dg_w16(SORTY_TV_VIEW, 0);
    dg_w16(SORTY_LIGHT_STATE, 1);
    dg_w16(SORTY_COCKPIT_VIEW, 0);
    dg_w8(SORTY_HUD_LAYOUT, 0);
    const int16_t bound[5] = {4096, 1024, 64, 16, 8};
    for (int L = 0; L < 5; L++) dg_w16(uint16_t(SORTY_LEVEL_BOUND + 2 * L), uint16_t(bound[L]));
    // Types of level 3 around cell (5, 5) and of level 4 around (2, 2):
    // 1 + dx + 5 dz over a 5 x 5 block, each with a list of one record.
    for (int u = 0; u < 5; u++)
      for (int t = 0; t < 5; t++) {
        dg_w8(uint16_t(SORTY_TILES_L3 + 16 * (u + 3) + t + 3), uint8_t(1 + t + 5 * u));
        dg_w8(uint16_t(SORTY_TILES_L4 + 8 * (u + 2) + t + 2), uint8_t(1 + t + 5 * u));
      }
    for (int L = 1; L <= 4; L++)
      for (int k = 0; k < 26; k++) list(32 * L + k, {{int16_t(k), int16_t(2 * k), int16_t(3 * k), uint8_t(k)}});
  }
  void TearDown() override { r3d_terrain_hooks = saved; r3d_bank_clear(); }
  struct Rec {
    int16_t x, z, alt;
    uint8_t id;
  };
  void list(int n, std::vector<Rec> recs) {
    dg_w16(uint16_t(SORTY_SCENERY_LIST + 2 * n), rec_at);
    dg_w16(uint16_t(SORTY_SCENERY_COUNTS + 2 * n), uint16_t(recs.size()));
    for (const Rec &r : recs) {
      dg_w16(rec_at, uint16_t(r.x));
      dg_w16(uint16_t(rec_at + 2), uint16_t(r.z));
      dg_w16(uint16_t(rec_at + 4), uint16_t(r.alt));
      dg_w8(uint16_t(rec_at + 6), r.id);
      rec_at = uint16_t(rec_at + 7);
    }
  }
  void orders() {
    for (int i = 0; i < 9; i++) {
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 2 * i), uint16_t(T0[i]));
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 18 + 2 * i), uint16_t(T1[i]));
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 36 + 2 * i), uint16_t(T2[i]));
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 54 + 2 * i), uint16_t(T3[i]));
      dg_w16(uint16_t(SORTY_CELL_ORDER_X + 2 * i), uint16_t(SX[i]));
      dg_w16(uint16_t(SORTY_CELL_ORDER_Z + 2 * i), uint16_t(SZ[i]));
    }
  }
  void only_level(int L) {
    for (int k = 0; k < 5; k++) dg_w16(uint16_t(SORTY_LEVEL_ON + 2 * k), k == L ? 1 : 0);
  }
  // ovl_matrix of zeros (every cell passes the cull) or the identity.
  void cone(bool identity) {
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OVL_MATRIX + 2 * i), identity && i % 4 == 0 ? 32767 : 0);
    dg_w16(SORTY_FAR_LIMIT, 0x7FFF);
    for (int k = 0; k < 8; k++) {
      dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
      dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 20000);
      dg_w16(uint16_t(SORTY_KIND_EXTENT_Y + 2 * k), 20000);
    }
    dg_w16(SORTY_FRUSTUM_X_PTR, SORTY_KIND_EXTENT);
    dg_w16(SORTY_FRUSTUM_Y_PTR, SORTY_KIND_EXTENT_Y);
  }
};

// Fine position whose scaled value on level L is v.
int32_t fine(int L, int32_t v) {
  static const int s[5] = {0, 0, 2, 4, 6};
  return v << s[L];
}

TEST_F(TerrainPass, CellsAroundTheViewerAtEachLevel) {
  orders();
  struct Case {
    const char *what;
    int level;
    uint16_t detail, heading, pitch;
    bool identity;           // identity ovl_matrix: cells behind are culled on level 4 at detail 2
    std::vector<int> cells;  // walk entries placed, in order
    int walk;                // 0 octant 0 (x T0, z T2; on into T1/T3), 1 octant 1 (T1/T3), 2 steep
    std::vector<int> single; // entries placed as one untranslated record
    uint16_t tv = 0;         // the TV camera's pass: whole lists at any detail
  };
  const std::vector<Case> cases = {
      {"level 3 full", 3, 2, 0, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {}},
      {"level 3 low detail skips 0..3", 3, 1, 0, 0, false, {4, 5, 6, 7, 8}, 0, {}},
      {"pitch -10923 keeps the octant walk", 3, 2, 0, 0xD555, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {}},
      {"pitch -10924 takes the steep walk", 3, 2, 0, 0xD554, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 2, {}},
      // (1000h - E000h) >> 13 = 1: x from octant 1, z from octant 3.
      {"heading E000h is octant 1", 3, 2, 0xE000, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1, {}},
      {"level 4 at detail 2 walks 15 cells", 4, 2, 0, 0, false,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, {}},
      {"level 4 at detail 2 even when steep", 4, 2, 0, 0xC000, false,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, {}},
      // Identity matrix: a cell one row behind (dz = -1) has depth -4096,
      // below the near limit 0.
      {"level 4 culls the cells behind", 4, 2, 0, 0, true, {0, 1, 2, 3, 4, 5, 9, 10, 12, 13}, 0, {}},
      {"level 4 low detail: one record of cells 0..3", 4, 1, 0, 0, false, {4, 5, 6, 7, 8}, 0, {0, 1, 2, 3}},
      {"level 4 low detail takes the steep walk", 4, 1, 0, 0xC000, false, {4, 5, 6, 7, 8}, 2, {0, 1, 2, 3}},
      {"level 2 low detail", 2, 1, 0, 0, false, {4, 5, 6, 7, 8}, 0, {}},
      {"the TV pass at low detail still skips 0..3", 3, 1, 0, 0, false, {4, 5, 6, 7, 8}, 0, {}, 1},
      {"level 4 in the TV pass places whole lists", 4, 1, 0, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {}, 1},
      {"level 1 full", 1, 3, 0, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_placed.clear();
    only_level(c.level);
    cone(c.identity);
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    dg_w16(SORTY_TV_PASS, c.tv);
    const int centre = c.level == 4 ? 2 : 5;
    const int32_t v = centre * 4096 + 0x800;
    r3d_draw_terrain(c.heading, c.pitch, fine(c.level, v), fine(c.level, v), fine(c.level, 100));
    auto offsets = [&](int i, int16_t *dx, int16_t *dz) {
      if (c.walk == 2) *dx = SX[i], *dz = SZ[i];
      else if (c.walk == 1) *dx = T1[i], *dz = T3[i];
      else *dx = i < 9 ? T0[i] : T1[i - 9], *dz = i < 9 ? T2[i] : T3[i - 9];
    };
    // Cells 0..3 come first in the walk; the single records are placed
    // in their turn.
    std::vector<std::pair<int, bool>> want;
    for (int i = 0; i < 15; i++) {
      for (int s : c.single) if (s == i) want.push_back({i, true});
      for (int s : c.cells) if (s == i) want.push_back({i, false});
    }
    ASSERT_EQ(g_placed.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
      int16_t dx, dz;
      offsets(want[k].first, &dx, &dz);
      const Placed &p = g_placed[k];
      EXPECT_EQ(p.ox, -4096 * dx) << k;
      EXPECT_EQ(p.oz, -4096 * dz) << k;
      EXPECT_EQ(p.oa, 100);
      // Levels 3 and 4 have the 5 x 5 block of types; 1 and 2 type 0.
      const int type = c.level >= 3 ? 1 + (dx + 2) + 5 * (dz + 2) : 0;
      EXPECT_EQ(p.x, type) << k;
      EXPECT_EQ(p.alt, 3 * type) << k;
      if (want[k].second) {
        EXPECT_EQ(p.id, 0x100 + type) << k;  // no translation
        EXPECT_EQ(p.serial, 0x400);
      } else {
        EXPECT_EQ(p.id, 0x200 + type) << k;
        EXPECT_EQ(p.serial, c.detail == 2 ? 0 : 256 * c.level);
      }
    }
    EXPECT_EQ(dg_u16(SORTY_TILE_LEVEL), 0);
  }
}

TEST_F(TerrainPass, ScaledAltitudeAbove32766SkipsTheLevel) {
  orders();
  only_level(3);
  dg_w16(SORTY_VIEW_DETAIL, 2);
  const int32_t v = fine(3, 5 * 4096 + 0x800);
  r3d_draw_terrain(0, 0, v, v, fine(3, 32767));
  EXPECT_EQ(g_placed.size(), 0u);
  r3d_draw_terrain(0, 0, v, v, fine(3, 32766));
  ASSERT_EQ(g_placed.size(), 9u);
  EXPECT_EQ(g_placed[0].oa, 32766);
  // Near the ground the origin's altitude is at least 2.
  g_placed.clear();
  r3d_draw_terrain(0, 0, v, v, 0);
  ASSERT_EQ(g_placed.size(), 9u);
  EXPECT_EQ(g_placed[0].oa, 2);
}

TEST_F(TerrainPass, RecordedSceneryStatesAndTheirBounds) {
  // Every walk entry is cell (5, 5) of level 3, type 13, whose list is one
  // record with the id byte b; the state records follow.
  only_level(3);
  dg_w16(SORTY_VIEW_DETAIL, 2);
  struct St {
    uint8_t level, index, cx, cz, state;
  };
  struct Case {
    const char *what;
    uint8_t b;
    std::vector<St> states;
    int pad;            // records of another cell put first
    int32_t id;         // -1: refused
    uint16_t ps;        // part-state words 10 and 11
    size_t logs;
  };
  const St other{3, 0, 5, 6, 9};
  const std::vector<Case> cases = {
      {"plain id", 0x05, {}, 0, 0x205, 1, 0},
      // The empty list answers FF00h: not 0 and not the same id, so the
      // word itself: scenery index 0 with the draw flag.
      {"marked, no records", 0x85, {}, 0, 0x8200, 1, 0},
      {"marked, another cell's record", 0x85, {other}, 0, 0x205, 1, 0},
      {"a new state", 0x85, {{3, 0, 5, 5, 9}}, 0, 0x209, 1, 0},
      {"the state of its own id: flagged, lights off", 0x85, {{3, 0, 5, 5, 5}}, 0, 0x8205, 0, 0},
      {"the last matching record wins", 0x85, {{3, 0, 5, 5, 9}, {3, 0, 5, 5, 10}}, 0, 0x20A, 1, 0},
      {"a state above 127 is refused", 0x85, {{3, 0, 5, 5, 0xC0}}, 0, -1, 1, 1},
      {"the 30th record is read", 0x85, {{3, 0, 5, 5, 9}}, 29, 0x209, 1, 0},
      {"a 31st record is refused", 0x85, {{3, 0, 5, 5, 9}}, 30, 0x205, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_placed.clear();
    g_log.clear();
    r3d_terrain_log_reset();
    rec_at = SORTY_SCENERY_REC;
    list(96 + 13, {{7, 8, 9, c.b}});
    std::vector<St> all(size_t(c.pad), other);
    all.insert(all.end(), c.states.begin(), c.states.end());
    for (size_t i = 0; i < all.size(); i++) {
      const uint16_t r = uint16_t(SORTY_SCENERY_STATE_REC + 5 * i);
      dg_w8(r, all[i].level);
      dg_w8(uint16_t(r + 1), all[i].index);
      dg_w8(uint16_t(r + 2), all[i].cx);
      dg_w8(uint16_t(r + 3), all[i].cz);
      dg_w8(uint16_t(r + 4), all[i].state);
    }
    dg_w16(SORTY_OVERRIDE_COUNT, uint16_t(all.size()));
    const int32_t v = fine(3, 5 * 4096 + 0x800);
    r3d_draw_terrain(0, 0, v, v, fine(3, 100));
    if (c.id < 0) {
      EXPECT_EQ(g_placed.size(), 0u);
    } else {
      ASSERT_EQ(g_placed.size(), 9u);
      for (const Placed &p : g_placed) {
        EXPECT_EQ(p.id, uint16_t(c.id));
        EXPECT_EQ(p.x, 7);
        EXPECT_EQ(p.ps10, c.ps);
        EXPECT_EQ(p.ps11, c.ps);
      }
    }
    // Logged once although nine cells met it.
    EXPECT_EQ(g_log.size(), c.logs);
  }
}

TEST_F(TerrainPass, OverrideWalkLeavesItsIndex) {
  for (int i = 0; i < 3; i++) {
    const uint16_t r = uint16_t(SORTY_SCENERY_STATE_REC + 5 * i);
    const uint8_t b[5] = {2, uint8_t(i), 4, 5, uint8_t(20 + i)};
    for (int k = 0; k < 5; k++) dg_w8(uint16_t(r + k), b[k]);
  }
  dg_w16(SORTY_OVERRIDE_COUNT, 3);
  EXPECT_EQ(terr_scenery_override(2, 1, 4, 5), 21);
  EXPECT_EQ(dg_s16(SORTY_OVERRIDE_INDEX), 1);
  EXPECT_EQ(terr_scenery_override(2, 1, 4, 6), 0);
  EXPECT_EQ(dg_s16(SORTY_OVERRIDE_INDEX), -1);
  // Only the low bytes are compared.
  EXPECT_EQ(terr_scenery_override(0x102, 0x100, 0x204, 0x305), 20);
  dg_w16(SORTY_OVERRIDE_COUNT, 0);
  EXPECT_EQ(terr_scenery_override(2, 1, 4, 5), 0xFF00);
  // Safety: a negative count walks nothing.
  dg_w16(SORTY_OVERRIDE_COUNT, 0xFFF0);
  EXPECT_EQ(terr_scenery_override(2, 1, 4, 5) & 0xFF, 0);
}

TEST_F(TerrainPass, RecordingAStateKeepsWithinTheRecords) {
  // The search result names level 1, index 2 of cell (3, 4) and its
  // record; wreck shapes are 40 (hard) and 41 (soft).
  constexpr uint16_t R = SORTY_SCENERY_FOUND;
  const uint16_t rec = uint16_t(SORTY_SCENERY_REC + 7 * 5);
  auto result = [&] {
    dg_w16(R + SFOUND_REC, rec);
    dg_w8(R + SFOUND_LEVEL, 1);
    dg_w8(R + SFOUND_INDEX, 2);
    dg_w8(R + SFOUND_CX, 3);
    dg_w8(R + SFOUND_CZ, 4);
  };
  dg_w8(SORTY_WRECK_SHAPE_HARD, 40);
  dg_w8(SORTY_WRECK_SHAPE_SOFT, 41);
  dg_w8(uint16_t(rec + 6), 0x05);
  result();
  // Not recorded yet: appended, the record marked.
  terr_set_scenery_state(R, 40);
  ASSERT_EQ(dg_s16(SORTY_OVERRIDE_COUNT), 1);
  const uint8_t want[5] = {1, 2, 3, 4, 40};
  for (int k = 0; k < 5; k++) EXPECT_EQ(dg_u8(uint16_t(SORTY_SCENERY_STATE_REC + k)), want[k]);
  EXPECT_EQ(dg_u8(uint16_t(rec + 6)), 0x85);
  EXPECT_EQ(dg_u8(R + SFOUND_STATE), 40);
  // Found, and a wreck shape: the state changes.
  terr_set_scenery_state(R, 41);
  EXPECT_EQ(dg_s16(SORTY_OVERRIDE_COUNT), 1);
  EXPECT_EQ(dg_u8(SORTY_SCENERY_STATE_REC + 4), 41);
  // Found, another shape: the record's id takes it.
  terr_set_scenery_state(R, 9);
  EXPECT_EQ(dg_u8(SORTY_SCENERY_STATE_REC + 4), 41);
  EXPECT_EQ(dg_u8(uint16_t(rec + 6)), 0x89);
  EXPECT_TRUE(g_log.empty());
  // A state above 127 is refused and logged once.
  terr_set_scenery_state(R, 0xC0);
  terr_set_scenery_state(R, 0xC1);
  EXPECT_EQ(dg_u8(uint16_t(rec + 6)), 0x89);
  EXPECT_EQ(g_log.size(), 1u);
  // With 30 records, a new cell's state is refused: nothing is written
  // past them, the record stays unmarked, and that is logged once.
  g_log.clear();
  for (int i = 0; i < 30; i++) dg_w8(uint16_t(SORTY_SCENERY_STATE_REC + 5 * i), 2);  // level 2: no match
  dg_w16(SORTY_OVERRIDE_COUNT, 30);
  const uint8_t after = dg_u8(SORTY_SCENERY_STATE_REC + 150);
  dg_w8(uint16_t(rec + 6), 0x05);
  terr_set_scenery_state(R, 40);
  terr_set_scenery_state(R, 40);
  EXPECT_EQ(dg_s16(SORTY_OVERRIDE_COUNT), 30);
  EXPECT_EQ(dg_u8(SORTY_SCENERY_STATE_REC + 150), after);
  EXPECT_EQ(dg_u8(uint16_t(rec + 6)), 0x05);
  EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(TerrainPass, TileTypesThroughTheNestedLevels) {
  // Level 3 cell (2, 1) is type 4. Level 2 cell (9, 6) lies in it at
  // (9 & 3, 6 & 3) = (1, 2): child row 9D10h + 16 x 4 + 4 x 2 + 1 holds 7.
  // Level 1 (37, 26) -> (9, 6), type 7: 9B08h + 16 x 7 + 4 x 2 + 1 holds 11.
  // Level 0 (149, 106) -> (37, 26), type 11: 9904h + 16 x 11 + 9 holds 13.
  dg_w8(SORTY_TILES_L3 + 16 * 1 + 2, 4);
  dg_w8(SORTY_CHILD_TILES_3 + 16 * 4 + 9, 7);
  dg_w8(SORTY_CHILD_TILES_2 + 16 * 7 + 9, 11);
  dg_w8(SORTY_CHILD_TILES_1 + 16 * 11 + 9, 13);
  dg_w8(SORTY_TILES_L4 + 8 * 2 + 3, 6);  // level-4 cell (1, 0) with its +2
  dg_w8(SORTY_TILES_L4 + 0, 17);
  struct Case {
    int level;
    int16_t x, z;
    int type;
  } cases[] = {
      {3, 2, 1, 4}, {2, 9, 6, 7}, {1, 37, 26, 11}, {0, 149, 106, 13},
      {4, 1, 0, 6}, {4, -2, -2, 17}, {4, -3, 0, 0}, {4, 6, 0, 0},  // 6 + 2 reaches the bound 8
      {3, -1, 1, 0}, {3, 16, 1, 0}, {2, 64, 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(terr_tile_type(c.level, c.x, c.z), c.type) << c.level << " " << c.x << "," << c.z;
  // Safety: a level bound larger than the tile map reads no byte past it.
  dg_w16(SORTY_LEVEL_BOUND + 6, 100);
  dg_w8(SORTY_TILES_L3 + 256, 9);
  EXPECT_EQ(terr_tile_type(3, 0, 16), 0);
}

TEST_F(TerrainPass, ScaledCoordinatesPerLevel) {
  struct Case {
    int level;
    int32_t v, want;
  } cases[] = {{0, 100, 200}, {1, 100, 100}, {2, 101, 25}, {2, 102, 26}, {3, 23, 1}, {3, 24, 2},
               {4, 95, 1}, {4, 96, 2}, {5, 7, 0}, {7, 7, 2}};
  for (const Case &c : cases) EXPECT_EQ(terr_to_level(c.level, c.v), c.want) << c.level << " " << c.v;
}

TEST_F(TerrainPass, MapTileBoundsAndPixelToTile) {
  dg_w16(SORTY_MAP_TILE_PX, 64);
  dg_w16(SORTY_MAP_TILES_SIDE, 16);
  dg_w16(SORTY_VIEW_CX, 159);
  dg_w16(SORTY_VIEW_CY, 100);
  dg_w16(SORTY_CLIP2D_XMAX, 319);
  dg_w16(SORTY_CLIP2D_YMAX, 199);
  struct Case {
    int16_t cx, cz, tps;
    int16_t x0, x1, z0, z1;
  } cases[] = {
      // x0 = 341 / 64, z0 = (-400 / 3 + 300) / 64 = 167 / 64, x1 = 660 / 64,
      // z1 = (396 / 3 + 300) / 64 = 432 / 64.
      {500, 300, 16, 5, 10, 2, 6},
      {500, 300, 8, 5, 7, 2, 6},
      // -109 / 64 and -113 / 64 truncate to -1 and become 0.
      {50, 20, 16, 0, 3, 0, 2},
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_MAP_CENTRE_X, uint16_t(c.cx));
    dg_w16(SORTY_MAP_CENTRE_Z, uint16_t(c.cz));
    dg_w16(SORTY_MAP_TILES_SIDE, uint16_t(c.tps));
    int16_t x0, x1, z0, z1;
    map_tile_bounds(&x0, &x1, &z0, &z1);
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(z0, c.z0);
    EXPECT_EQ(z1, c.z1);
  }
  dg_w16(SORTY_MAP_CENTRE_X, 500);
  dg_w16(SORTY_MAP_CENTRE_Z, 300);
  int16_t tx, tz;
  map_pixel_to_tile(200, 150, &tx, &tz);  // 541 / 64, (200 / 3 + 300) / 64
  EXPECT_EQ(tx, 8);
  EXPECT_EQ(tz, 5);
}

TEST_F(TerrainPass, MapDrawsTheGroundObjectsOfTheVisibleTiles) {
  // A 128 x 96 window centred at (64, 48); map centre (96, 96) after the
  // shift of 4.
  dg_w16(SORTY_VIEW_CX, 64);
  dg_w16(SORTY_VIEW_CY, 48);
  dg_w16(SORTY_CLIP2D_XMAX, 127);
  dg_w16(SORTY_CLIP2D_YMAX, 95);
  for (int m = 0; m < 5; m++) dg_w16(uint16_t(SORTY_MAP_LEVELS + 2 * m), uint16_t(m));
  for (int i = 0; i < 256; i++) dg_w8(uint16_t(SORTY_TILES_L3 + i), 0);
  for (int i = 0; i < 64; i++) dg_w8(uint16_t(SORTY_TILES_L4 + i), 0);
  for (int i = 0; i < 160; i++) dg_w16(uint16_t(SORTY_SCENERY_COUNTS + 2 * i), 0);
  // Level 4 (map shift 4, tiles of 256): only tile (0, 0) is in view, type
  // 3; its record with an altitude is not drawn.
  dg_w8(SORTY_TILES_L4 + 8 * 2 + 2, 3);
  list(128 + 3, {{10, 20, 0, 7}, {5, 5, 40, 8}});
  // Level 3 (shift 6, tiles of 64): tiles 0..2 each way; (1, 2) is type 4.
  dg_w8(SORTY_TILES_L3 + 16 * 2 + 1, 4);
  list(96 + 4, {{0, 0, 0, 9}});
  // Level 2 would have tiles of 16 pixels: not drawn.
  list(64 + 0, {{0, 0, 0, 1}});
  map_draw_tiles(1536, 1536, 4);
  // Tile (0, 0) of level 4: centre 128 - 96 = 32 each way, x = (32 << 4) + 10.
  // Tile (1, 2) of level 3: centre (32 + 64 - 96, 32 + 128 - 96) = (0, 64).
  ASSERT_EQ(g_map.size(), 2u);
  EXPECT_EQ(g_map[0].id, 7);
  EXPECT_EQ(g_map[0].x, 522);
  EXPECT_EQ(g_map[0].z, 532);
  EXPECT_EQ(g_map[0].ortho, 18);
  EXPECT_EQ(g_map[1].id, 9);
  EXPECT_EQ(g_map[1].x, 0);
  EXPECT_EQ(g_map[1].z, 64 << 6);
  EXPECT_EQ(g_map[1].ortho, 20);
  // A map object's raw id above 127 is refused and logged once.
  map_draw_object(0x86, 0, 0);
  map_draw_object(0x87, 0, 0);
  EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(TerrainPass, ObjectQueries) {
  // Site 1: class byte 5 of kind 11 (soft), destroyed; site 2: kind 3.
  const uint16_t s1 = SORTY_SITE_REC + 16, s2 = SORTY_SITE_REC + 32;
  dg_w16(s1 + 14, 0x105);
  dg_w16(s1 + 8, 0x80);
  dg_w16(s2 + 14, 0x106);
  dg_w16(s2 + 8, 0);
  dg_w8(SORTY_CLASS_KIND + 5, 0x1B);
  dg_w8(SORTY_CLASS_KIND + 6, 0x03);
  dg_w8(SORTY_WRECK_SHAPE_SOFT, 40);
  dg_w8(SORTY_WRECK_SHAPE_HARD, 41);
  dg_w16(SORTY_CLASS_TAB_PTR + 4, SORTY_PHOTO_CLASS);
  dg_w8(SORTY_PHOTO_CLASS + 5, 0);
  EXPECT_EQ(obj_cls_soft(1), 1);
  EXPECT_EQ(obj_cls_soft(2), 0);
  EXPECT_EQ(obj_wreck_shape(2), 0x106);         // not destroyed
  EXPECT_EQ(obj_wreck_shape(1), 0x100 + 40);    // soft wreck
  dg_w8(SORTY_PHOTO_CLASS + 5, 0x20);           // shape 205h has a destroyed form
  EXPECT_EQ(obj_wreck_shape(1), 0x105);
  // Terrain class of units: the last four take the grid class, the others
  // 1 on class 0 without an alert.
  dg_w16(SORTY_UNIT_COUNT, 6);
  for (int i = 0; i < 256; i++) dg_w8(uint16_t(SORTY_TERRAIN_CLASS_GRID + i), 0);
  dg_w8(SORTY_TERRAIN_CLASS_GRID + 16 * 3 + 2, 0x06);  // class 2 at (2, 3)
  for (int i = 0; i < 6; i++) {
    dg_w16(uint16_t(SORTY_UNIT_REC + 36 * i + 2), i % 2 ? 2 * 2048 + 5 : 100);
    dg_w16(uint16_t(SORTY_UNIT_REC + 36 * i + 4), i % 2 ? 3 * 2048 + 7 : 100);
  }
  dg_w16(SORTY_ALERT_TIMER, 0);
  const uint16_t want[6] = {1, 0, 0, 2, 0, 2};
  for (int i = 0; i < 6; i++) {
    r3d_unit_terrain_class(int16_t(i));
    EXPECT_EQ(dg_u16(SORTY_DRAW_FLAGS), want[i]) << i;
  }
  dg_w16(SORTY_ALERT_TIMER, 5);
  r3d_unit_terrain_class(0);
  EXPECT_EQ(dg_u16(SORTY_DRAW_FLAGS), 0);
}

TEST_F(TerrainPass, ProbeSkipsTheLastRecordAndUnprobeableOnes) {
  // Level-4 cell (0, 0) with its +2 is type 5; the point lies at origin
  // (x, z) = (100 - 800h, 200 - 800h) in the cell.
  dg_w8(SORTY_TILES_L4 + 8 * 2 + 2, 5);
  for (int k = 0; k < 128; k++) dg_w8(uint16_t(SORTY_SHAPE_CLASS + k), k == 3 ? 0 : 0x10);
  rec_at = SORTY_SCENERY_REC;
  const int16_t ox = 100 - 0x800, oz = 200 - 0x800;
  // Distances: record 0 is 50, record 1 is not probe-able (class), record
  // 2 has id bit 40h, record 3 is 20, the last (5) is never examined.
  list(128 + 5, {{int16_t(ox + 30), int16_t(oz + 20), 0, 1},
                 {ox, oz, 0, 3},
                 {ox, oz, 0, 0x41},
                 {int16_t(ox - 10), int16_t(oz + 10), 0, 2},
                 {int16_t(ox + 40), int16_t(oz), 0, 4},
                 {ox, oz, 0, 5}});
  terr_probe_point(100 << 6, 200 << 6, 0);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_HIT), 20);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_HIT + 10), uint16_t(SORTY_SCENERY_REC + 3 * 7));
  EXPECT_EQ(dg_s16(SORTY_PLACE_REL), -10);
  EXPECT_EQ(dg_s16(SORTY_PLACE_REL + 2), 10);
  // A list of one record is never probed.
  rec_at = SORTY_SCENERY_REC;
  list(128 + 5, {{ox, oz, 0, 1}});
  terr_probe_point(100 << 6, 200 << 6, 0);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_HIT), 0x7FFF);
}

TEST_F(TerrainPass, ProbeTellsWhetherThePointIsInsideTheNearestShape) {
  // A box of half size 100 as bank 1's shape 0, scenery index 2,
  // probe-able. The point lies at the cell origin (100 - 800h, 200 - 800h);
  // the box 50 away holds it, one 150 away does not.
  FxBank b;
  b.models.push_back(fx_box_model(100, 400));
  FxShape sh;
  sh.lods.push_back({0x7FFF, 0});
  b.shapes.push_back(sh);
  const FxBytes bytes = fx_bank_bytes(b);
  ShapeBank sb;
  BankFault why;
  ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) << why.text;
  mem_write(0x4000, 0, bytes.data(), bytes.size());
  sb.seg = 0x4000;
  r3d_bank_install(1, sb);
  dg_w16(SORTY_SCENERY_IDS + 4, 0x100);
  dg_w8(SORTY_SHAPE_CLASS + 2, 0x10);
  // The camera of the view drawn last: straight ahead, zoom 256.
  constexpr uint16_t IDENT = 0x3200;
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(IDENT + 2 * i), i % 4 == 0 ? 32767 : 0);
  r3d_set_camera(IDENT, 256);
  dg_w8(SORTY_TILES_L4 + 8 * 2 + 2, 5);
  const int16_t ox = 100 - 0x800, oz = 200 - 0x800;
  struct Case {
    int16_t dx;
    bool inside;
  } cases[] = {{50, true}, {-50, true}, {150, false}};
  for (const Case &c : cases) {
    rec_at = SORTY_SCENERY_REC;
    list(128 + 5, {{int16_t(ox + c.dx), oz, 0, 2}, {ox, oz, 0, 2}});
    terr_probe_point(100 << 6, 200 << 6, 0);
    EXPECT_EQ(dg_u16(SORTY_SCENERY_HIT), uint16_t(c.dx < 0 ? -c.dx : c.dx));
    EXPECT_EQ((dg_u16(SORTY_PROBE_HIT) & 0x80) != 0, c.inside) << c.dx;
  }
  // The same through map coordinates: map x 200 is fine 6400, map z
  // 8000h - 200 is fine 6400 from the north edge.
  rec_at = SORTY_SCENERY_REC;
  list(128 + 5, {{int16_t(ox), int16_t(200 - 0x800 - 100 + 50), 0, 2}, {ox, oz, 0, 2}});
  terr_probe_cell(200, 0x8000 - 200, 0);
  EXPECT_NE(dg_u16(SORTY_PROBE_HIT) & 0x80, 0);
}

TEST_F(TerrainPass, DamagedListHeadsStayInsideTheRecords) {
  orders();
  only_level(3);
  dg_w16(SORTY_VIEW_DETAIL, 2);
  // Type 13's list starts 14 bytes before the end of the records but
  // claims 100: two records are walked and that is logged once.
  const uint16_t end = SORTY_SCENERY_REC + 7 * SORTY_SCENERY_REC_MAX;
  dg_w16(SORTY_SCENERY_LIST + 2 * (96 + 13), uint16_t(end - 14));
  dg_w16(SORTY_SCENERY_COUNTS + 2 * (96 + 13), 100);
  // Type 14's list head lies outside them.
  dg_w16(SORTY_SCENERY_LIST + 2 * (96 + 14), 0x0100);
  dg_w16(SORTY_SCENERY_COUNTS + 2 * (96 + 14), 3);
  const int32_t v = fine(3, 5 * 4096 + 0x800);
  r3d_draw_terrain(0, 0, v, v, fine(3, 100));
  // Eight cells: the centre (type 13) gives two records, cell 1 (type 14)
  // none, the other seven one each.
  EXPECT_EQ(g_placed.size(), 2u + 7u);
  EXPECT_EQ(g_log.size(), 1u);
}

// A box at the map centre drawn through the orthographic scene into a
// real page: it covers the view centre, and nothing lands outside the
// window.
TEST_F(TerrainPass, MapRenderStaysInsideItsWindow) {
  r3d_terrain_hooks = saved;
  r3d_terrain_hooks.log = record_log;
  FxBank b;
  b.models.push_back(fx_box_model(60, 400));
  FxShape s;
  s.lods.push_back({0x7FFF, 0});
  b.shapes.push_back(s);
  const FxBytes bytes = fx_bank_bytes(b);
  ShapeBank sb;
  BankFault why;
  ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) << why.text;
  constexpr uint16_t BANK_SEG = 0x4000, PAGE_SEG = 0x6000, CTX = 0x3000, COLOURS = 0x3100;
  mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
  sb.seg = BANK_SEG;
  r3d_bank_set(1, sb);
  dg_w16(SORTY_BANK_SEG + 2, BANK_SEG);
  dg_w16(SORTY_CLASS_TAB_PTR + 2, SORTY_THEATRE_CLASS);
  dg_w8(SORTY_THEATRE_CLASS, 0);
  r3d_test_page = nullptr;
  mem_set(PAGE_SEG, 0, 0, 0x10000);
  page_seg_set(0, PAGE_SEG);
  page_select(0);
  dg_w16(SORTY_PAGE_SEG_TAB, PAGE_SEG);
  r3d_fresh_spans();
  for (int i = 0; i < 32; i++) dg_w16(uint16_t(COLOURS + 2 * i), uint16_t(0x2020 + 0x101 * (i & 15)));
  dg_w16(SORTY_FACE_COLOUR_TAB, COLOURS);
  constexpr int16_t X0 = 180, Y0 = 20, X1 = 307, Y1 = 115;
  dg_w16(CTX + GC_PAGE, 0);
  dg_w16(CTX + GC_CLIP_LEFT, uint16_t(X0));
  dg_w16(CTX + GC_CLIP_TOP, uint16_t(Y0));
  dg_w16(CTX + GC_CLIP_RIGHT, uint16_t(X1));
  dg_w16(CTX + GC_CLIP_BOTTOM, uint16_t(Y1));
  dg_w16(CTX + GC_COLOUR, 136);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(12 * i));
  for (int m = 0; m < 5; m++) dg_w16(uint16_t(SORTY_MAP_LEVELS + 2 * m), uint16_t(m));
  for (int i = 0; i < 160; i++) dg_w16(uint16_t(SORTY_SCENERY_COUNTS + 2 * i), 0);
  for (int i = 0; i < 64; i++) dg_w8(uint16_t(SORTY_TILES_L4 + i), 0);
  // Level 4, tile (0, 0) of 256 pixels at shift 4: its centre is the map
  // centre (128, 128), with one box there.
  rec_at = SORTY_SCENERY_REC;
  list(128 + 0, {{0, 0, 0, 0}});
  map_render_terrain(CTX, 128 << 4, 128 << 4, 4);
  int box = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const uint8_t px = mem_u8(PAGE_SEG, uint16_t(320 * y + x));
      if (x < X0 || x > X1 || y < Y0 || y > Y1) {
        ASSERT_EQ(px, 0) << x << "," << y;
        continue;
      }
      box += px >= 0x20 && px < 0x30;
    }
  for (uint32_t i = 64000; i < 0x10000; i++) ASSERT_EQ(mem_u8(PAGE_SEG, uint16_t(i)), 0) << i;
  EXPECT_GT(box, 0);
  const int cx = X0 + dg_s16(SORTY_VIEW_CX), cy = Y0 + dg_s16(SORTY_VIEW_CY);
  const uint8_t centre = mem_u8(PAGE_SEG, uint16_t(320 * cy + cx));
  EXPECT_TRUE(centre >= 0x20 && centre < 0x30) << int(centre);
  EXPECT_EQ(dg_u8(SORTY_ORTHO_MODE), 0);
  EXPECT_TRUE(g_log.empty());
  // At map levels 3 and 4 only objects whose class has bit 7 clear are
  // drawn: a queued class leaves the map without the box.
  dg_w8(SORTY_THEATRE_CLASS, 0x80);
  mem_set(PAGE_SEG, 0, 0, 0x10000);
  map_render_terrain(CTX, 128 << 4, 128 << 4, 4);
  int left = 0;
  for (uint32_t i = 0; i < 64000; i++) {
    const uint8_t px = mem_u8(PAGE_SEG, uint16_t(i));
    left += px >= 0x20 && px < 0x30;
  }
  EXPECT_EQ(left, 0);
}

int g_place_count, g_model_count;
void count_and_place(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt) {
  g_place_count++;
  r3d_place_object(id, h, p, r, x, z, alt);
}
void count_and_draw(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r, int16_t s) {
  g_model_count++;
  r3d_draw_model(id, x, z, alt, h, p, r, s);
}
// Stand-ins of the flight program: every unit on screen and near.
void near_on_screen(int16_t, int16_t, int16_t) {
  dg_w16(SORTY_PROJ_SX, 160);
  dg_w16(SORTY_PROJ_SY, 100);
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(-10));
}
int16_t unit_near(int16_t) {
  dg_w16(SORTY_OBJ_DIST, 500);
  return 500;
}

// The synthetic theatre's tiles and scenery through the main view's frame
// into a page. Around fine (22528, 22528): level-1 cells 4..6 each way lie
// in level-2 cell (1, 1) of type (0 + 5) % 3 = 2, so their types are
// (2 + 4u + t) % 2 = t % 2: six cells of type 0 (one object) and three of
// type 1 (two); level-2 cells 0..2 have types (4u + t) % 3, six of them 1
// or 2 with one object each; level-3 cells -1..1: the five outside the map
// and (0, 0) are type 0 with one object, the rest types 1 and 2 with none.
// 12 + 6 + 6 objects are placed; the world pass adds the six air units
// as models (high enough to have no shadow), and nothing lands outside
// the window.
TEST_F(TerrainPass, SyntheticTheatreDrawsAWholeView) {
  r3d_terrain_hooks = saved;
  r3d_terrain_hooks.log = record_log;
  r3d_terrain_hooks.place_object = count_and_place;
  g_place_count = 0;
  const FxTheatre th = fx_theatre();
  TerrainTiles tiles;
  auto scenery = std::make_unique<TerrainScenery>();
  TerrainFault why;
  ASSERT_EQ(terrain_3dg_parse(th.g3.data(), th.g3.size(), &tiles, &why), TERRAIN_OK) << why.text;
  ASSERT_EQ(terrain_3dt_parse(th.t3.data(), th.t3.size(), scenery.get(), &why), TERRAIN_OK) << why.text;
  terrain_store_sorty(&tiles, scenery.get());
  const FxBytes bytes = fx_bank_bytes(th.theatre);
  ShapeBank sb;
  BankFault bf;
  ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &bf)) << bf.text;
  constexpr uint16_t BANK_SEG = 0x4000, PAGE_SEG = 0x6000, CTX = 0x3000;
  mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
  sb.seg = BANK_SEG;
  r3d_bank_install(1, sb);
  dg_w16(SORTY_CLASS_TAB_PTR + 2, SORTY_THEATRE_CLASS);
  const FxBytes gbytes = fx_bank_bytes(th.glsmr);
  ShapeBank gb;
  ASSERT_TRUE(r3d_bank_check(gbytes.data(), gbytes.size(), R3D_BANK_SHAPES_MAX, &gb, &bf)) << bf.text;
  mem_write(0x3800, 0, gbytes.data(), gbytes.size());
  gb.seg = 0x3800;
  r3d_bank_install(0, gb);
  dg_w16(SORTY_CLASS_TAB_PTR, SORTY_GLSMR_CLASS);
  dg_w8(SORTY_GLSMR_CLASS, th.glsmr.shapes[0].class_byte);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + ACTYPE_NEAR_SHAPE, 0);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + ACTYPE_FAR_SHAPE, 0);
  dg_w16(SORTY_UNIT_COUNT, 6);
  for (int i = 0; i < 6; i++) {
    const uint16_t r = uint16_t(SORTY_UNIT_REC + 36 * i);
    for (int k = 0; k < 36; k++) dg_w8(uint16_t(r + k), 0);
    dg_w32(uint16_t(r + 8), uint32_t(5 * 4096 + 0x800 + 400 * (i % 3 - 1)));
    dg_w32(uint16_t(r + 12), uint32_t(5 * 4096 + 0x800 - 900 - 400 * (i / 3)));
    dg_w16(uint16_t(r + 6), 2000);
    dg_w16(uint16_t(r + 24), 0x02);
  }
  dg_w32(SORTY_OWN_X32, 5 * 4096 + 0x800);
  dg_w32(SORTY_OWN_Z32, 5 * 4096 + 0x800);
  dg_w16(SORTY_OWN_VIEW_ALT, 300);
  for (int i = 0; i < 16 * 8; i++) dg_w8(uint16_t(SORTY_SMOKE_SLOT + i), 0);
  for (int i = 0; i < 12 * 28; i++) dg_w8(uint16_t(SORTY_TRACK_SLOT + i), 0);
  dg_w16(SORTY_WRECK_ALT, 0);
  const R3dWorldHooks world_saved = r3d_world_hooks;
  r3d_world_hooks.project_point = near_on_screen;
  r3d_world_hooks.unit_dist = unit_near;
  r3d_world_hooks.draw_model = count_and_draw;
  g_model_count = 0;
  for (size_t k = 0; k < th.theatre.shapes.size(); k++) {
    dg_w8(uint16_t(SORTY_THEATRE_CLASS + k), th.theatre.shapes[k].class_byte);
    dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * k), uint16_t(0x100 + k));
  }
  // Octants 0, 1, 4, 5 hold the x walk and 2, 3, 6, 7 the z walk.
  for (int w = 0; w < 8; w++)
    for (int i = 0; i < 9; i++)
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 18 * w + 2 * i), uint16_t((w & 2) ? T2[i] : T0[i]));
  for (int L = 0; L < 5; L++) dg_w16(uint16_t(SORTY_LEVEL_ON + 2 * L), L >= 1 && L <= 3 ? 1 : 0);
  const int16_t bound[5] = {1024, 256, 64, 16, 8};
  for (int L = 0; L < 5; L++) dg_w16(uint16_t(SORTY_LEVEL_BOUND + 2 * L), uint16_t(bound[L]));
  r3d_test_page = nullptr;
  mem_set(PAGE_SEG, 0, 0, 0x10000);
  page_seg_set(0, PAGE_SEG);
  page_seg_set(1, PAGE_SEG);
  page_select(0);
  dg_w16(SORTY_PAGE_SEG_TAB, PAGE_SEG);
  dg_w16(SORTY_PAGE_SEG_TAB + 2, PAGE_SEG);
  r3d_fresh_spans();
  for (int i = 0; i < 32; i++) dg_w16(uint16_t(R3D_FACE_COLOURS_FULL + 2 * i), uint16_t(0x2020 + 0x101 * (i & 15)));
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(12 * i));
  dg_w16(SORTY_VIEW_CTX_PTR, CTX);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  dg_w16(SORTY_VIEW_MODE, 0);
  dg_w16(SORTY_FAR_LIMIT, 30000);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
    dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 400);
    dg_w16(uint16_t(SORTY_KIND_EXTENT_Y + 2 * k), 400);
  }
  R3dSceneHooks scene_saved = r3d_hooks;
  r3d_hooks.draw_terrain = r3d_draw_terrain;
  r3d_hooks.draw_world_objects = r3d_draw_world_objects;
  r3d_hooks.frame_delay = nullptr;
  r3d_hooks.obj_overlay_frame = nullptr;
  constexpr int16_t X0 = 30, Y0 = 20, W = 240, H = 120;
  const int32_t v = 5 * 4096 + 0x800;
  r3d_scene_draw(0x1200, 0xFC00, 0, v, v, 300, X0, Y0, W, H);
  r3d_hooks = scene_saved;
  r3d_world_hooks = world_saved;
  EXPECT_EQ(g_place_count, 12 + 6 + 6);
  EXPECT_EQ(g_model_count, 6);
  int objects = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const uint8_t px = mem_u8(PAGE_SEG, uint16_t(320 * y + x));
      if (x < X0 || x >= X0 + W || y < Y0 || y >= Y0 + H) {
        ASSERT_EQ(px, 0) << x << "," << y;
        continue;
      }
      objects += px >= 0x20 && px < 0x30;
    }
  for (uint32_t i = 64000; i < 0x10000; i++) ASSERT_EQ(mem_u8(PAGE_SEG, uint16_t(i)), 0) << i;
  EXPECT_GT(objects, 0);
  EXPECT_TRUE(g_log.empty());
}

}  // namespace

// Theatre terrain files: tile types at every level, the two queries at
// points worked out by hand, and damaged files refused with their message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "fixtures/scene_files.h"
#include "fixtures/test_dirs.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/sorty_dg.h"
#include "render3d/terrain_file.h"

namespace {

// Cell (x, z) of level 1 is 4096 world units wide; a level-1 object's x, z
// lie relative to its cell's centre. The point P below lies in level-1
// cell (86, 57), 1000 and 3000 units into it, and in level-2 cell (21, 14).
constexpr int32_t PX = 86 * 4096 + 1000, PZ = 57 * 4096 + 3000;

struct World {
  TerrainTiles tiles;
  std::unique_ptr<TerrainScenery> scenery = std::make_unique<TerrainScenery>();
  uint8_t class_target[128] = {};
  uint8_t grid[256] = {};
  TerrainQueryTables q{};

  // Level 3 cell (5, 3) has type 7; inside it level-2 cell (21, 14) has
  // type 4; inside that level-1 cells (86, 57) type 2 and (86, 56) type 3;
  // level-0 cell (345, 230) inside (86, 57) type 5.
  World(bool with_d, uint8_t class_c) {
    std::memset(&tiles, 0, sizeof tiles);
    std::memset(tiles.l4, 0xEE, sizeof tiles.l4);
    tiles.l3[3 * 16 + 5] = 7;
    tiles.child[2][7 * 16 + ((14 & 3) << 2 | (21 & 3))] = 4;
    tiles.child[1][4 * 16 + ((57 & 3) << 2 | (86 & 3))] = 2;
    tiles.child[1][4 * 16 + ((56 & 3) << 2 | (86 & 3))] = 3;
    tiles.child[0][2 * 16 + ((230 & 3) << 2 | (345 & 3))] = 5;
    // Level 1 type 2: B (class 6, no target class) right at P, then A;
    // type 3: C; level 2 type 4: D right at P; level 3 type 7: E.
    std::vector<std::vector<std::vector<FxSceneryObj>>> levels(4);
    levels[1].resize(4);
    levels[1][2] = {{-1048, 952, 0, 0x106}, {-1000, 0, 0, 0x105}};
    levels[1][3] = {{0, 1000, 0, uint16_t(0x100 | class_c)}};
    levels[2].resize(5);
    if (with_d) levels[2][4] = {{250, -274, 0, 0x105}};
    levels[3].resize(8);
    levels[3][7] = {{100, -50, 0, 0x109}};
    FxBytes t = fx_3dt_bytes(levels);
    TerrainFault why;
    EXPECT_EQ(terrain_3dt_parse(t.data(), t.size(), scenery.get(), &why), TERRAIN_OK) << why.text;
    class_target[5] = 1;
    class_target[9] = 16;
    const uint16_t counts[5] = {512, 256, 64, 16, 4};
    std::memcpy(q.cell_count, counts, sizeof counts);
    const int16_t dx[9] = {0, -1, 1, 0, 0, -1, 1, -1, 1}, dz[9] = {0, 0, 0, -1, 1, -1, -1, 1, 1};
    std::memcpy(q.nb_dx, dx, sizeof dx);
    std::memcpy(q.nb_dz, dz, sizeof dz);
    q.cell_origin[0] = -4096;
    q.cell_origin[1] = 0;
    q.cell_origin[2] = 4096;
    q.class_target = class_target;
    q.class_grid = grid;
  }
};

uint16_t g_rand_calls, g_rand_n, g_rand_result;
uint16_t rand_fixed(uint16_t n) {
  g_rand_calls++;
  g_rand_n = n;
  return g_rand_result;
}

}  // namespace

TEST(Terrain, TileTypesAtEachLevel) {
  World w(true, 5);
  struct Case {
    int level;
    int32_t x, z;
    int type;
  } cases[] = {
      {3, 5, 3, 7},     {3, 4, 3, 0},     {2, 21, 14, 4},    {1, 86, 57, 2},   {1, 86, 56, 3},
      {0, 345, 230, 5}, {4, 1, 2, 0xEE},  {1, -1, 0, -1},    {1, 0, -1, -1},   {1, 256, 0, -1},
      {1, 0, 256, -1},  {3, 15, 15, 0},   {3, 16, 0, -1},    {4, 4, 0, -1},    {0, 511, 511, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(map_tile_type(w.tiles, w.q, c.level, c.x, c.z), c.type) << c.level << " " << c.x << "," << c.z;
  // Level 3 stands on its own: a level-4 map of type 31 everywhere changes nothing there.
  std::memset(w.tiles.l4, 31, sizeof w.tiles.l4);
  EXPECT_EQ(map_tile_type(w.tiles, w.q, 3, 5, 3), 7);
  // Without a .3DG: level 4 counts 0 .. 15, everything else is type 0.
  terrain_3dg_defaults(&w.tiles);
  EXPECT_EQ(map_tile_type(w.tiles, w.q, 4, 1, 2), 9);
  EXPECT_EQ(map_tile_type(w.tiles, w.q, 4, 3, 3), 15);
  EXPECT_EQ(map_tile_type(w.tiles, w.q, 3, 5, 3), 0);
  EXPECT_EQ(map_tile_type(w.tiles, w.q, 1, 86, 57), 0);
}

TEST(Terrain, NearestObject) {
  {
    // Without D: A wins. u = -1000 + 0 - 1000 + 2048 = 48, v = 0 - 3000 + 2048
    // = -952, d = (952 + 48) >> 2 = 250; B at distance 0 is no target class,
    // C gives v = 1000 - 4096 - 3000 + 2048 = -4048, d = 1274.
    World w(false, 5);
    TerrainFound f;
    ASSERT_TRUE(map_nearest_object(w.tiles, *w.scenery, w.q, PX, PZ, &f));
    EXPECT_EQ(f.dist, 250);
    EXPECT_EQ(f.class_byte, 5);
    EXPECT_EQ(f.level, 1);
    EXPECT_EQ(f.index, 1);
    EXPECT_EQ(f.cell_x, 86);
    EXPECT_EQ(f.cell_z, 57);
    EXPECT_EQ(f.rec, 7);  // second record of the first list
    EXPECT_EQ(f.world_x, PX + 48);
    EXPECT_EQ(f.world_z, PZ - 952);
  }
  {
    // D at level 2: P >> 2 lies 2298 and 1774 into cell (21, 14), so
    // A = 250 - 2298 + 2048 = 0 and B = -274 - 1774 + 2048 = 0: distance 0.
    World w(true, 5);
    TerrainFound f;
    ASSERT_TRUE(map_nearest_object(w.tiles, *w.scenery, w.q, PX, PZ, &f));
    EXPECT_EQ(f.dist, 0);
    EXPECT_EQ(f.level, 2);
    EXPECT_EQ(f.index, 0);
    EXPECT_EQ(f.cell_x, 21);
    EXPECT_EQ(f.cell_z, 14);
    EXPECT_EQ(f.world_x, PX);
    EXPECT_EQ(f.world_z, PZ);
  }
  {
    // Nothing of a target class in the nine cells of either level.
    World w(true, 5);
    std::memset(w.class_target, 0, sizeof w.class_target);
    TerrainFound f;
    EXPECT_FALSE(map_nearest_object(w.tiles, *w.scenery, w.q, PX, PZ, &f));
    World far(true, 5);
    EXPECT_FALSE(map_nearest_object(far.tiles, *far.scenery, far.q, 10 * 4096, 10 * 4096, &f));
    EXPECT_FALSE(map_nearest_object(far.tiles, *far.scenery, far.q, -5, -5, &f));
  }
}

TEST(Terrain, PickObject) {
  auto work = std::make_unique<TerrainCandidates>();
  TerrainFound f;
  {
    // Class 5 candidates in scan order: C at level-1 cell (86, 56), A at
    // (86, 57), then D at level-2 step (84, 56). One draw over three.
    World w(true, 5);
    g_rand_calls = 0;
    g_rand_result = 2;
    ASSERT_TRUE(map_pick_object(w.tiles, *w.scenery, w.q, 5, rand_fixed, work.get(), &f));
    EXPECT_EQ(g_rand_calls, 1);
    EXPECT_EQ(g_rand_n, 3);
    // D: (84 << 12) + ((250 + 800h) << 2), (56 << 12) + ((-274 + 800h) << 2): P itself.
    EXPECT_EQ(f.world_x, PX);
    EXPECT_EQ(f.world_z, PZ);
    EXPECT_EQ(f.class_byte, 5);
    EXPECT_EQ(f.dist, 0x7FFF);
    g_rand_result = 0;
    ASSERT_TRUE(map_pick_object(w.tiles, *w.scenery, w.q, 5, rand_fixed, work.get(), &f));
    // C: (86 << 12) + (0 + 800h), (56 << 12) + (1000 + 800h).
    EXPECT_EQ(f.world_x, 86 * 4096 + 2048);
    EXPECT_EQ(f.world_z, 56 * 4096 + 3048);
  }
  {
    // Only A has class 5: no draw; A lies where the nearest query found it.
    World w(false, 6);
    g_rand_calls = 0;
    ASSERT_TRUE(map_pick_object(w.tiles, *w.scenery, w.q, 5, rand_fixed, work.get(), &f));
    EXPECT_EQ(g_rand_calls, 0);
    EXPECT_EQ(f.world_x, PX + 48);
    EXPECT_EQ(f.world_z, PZ - 952);
  }
  {
    // Ground class 1 on grid cell (column 5, row 15 - 3) rules out all three.
    World w(true, 5);
    w.grid[12 * 16 + 5] = 1;
    EXPECT_FALSE(map_pick_object(w.tiles, *w.scenery, w.q, 5, rand_fixed, work.get(), &f));
  }
  {
    // Class 9 is a level-3 class (class_target 16): E in cell (5, 3),
    // (80 << 12) + (u16)((100 << 4) + 8000h), (48 << 12) + (u16)((-50 << 4) + 8000h).
    World w(true, 5);
    g_rand_calls = 0;
    ASSERT_TRUE(map_pick_object(w.tiles, *w.scenery, w.q, 9, rand_fixed, work.get(), &f));
    EXPECT_EQ(g_rand_calls, 0);
    EXPECT_EQ(f.class_byte, 9);
    EXPECT_EQ(f.world_x, 80 * 4096 + 34368);
    EXPECT_EQ(f.world_z, 48 * 4096 + 31968);
  }
}

TEST(Terrain, SceneryListsFollowEachOther) {
  World w(true, 5);
  const TerrainScenery &s = *w.scenery;
  EXPECT_EQ(s.types[0], 0);
  EXPECT_EQ(s.types[1], 4);
  EXPECT_EQ(s.types[2], 5);
  EXPECT_EQ(s.types[3], 8);
  EXPECT_EQ(s.counts[1][2], 2);
  EXPECT_EQ(s.first[1][2], 0);
  EXPECT_EQ(s.first[1][3], 14);
  EXPECT_EQ(s.first[2][4], 21);
  EXPECT_EQ(s.first[3][7], 28);
  EXPECT_EQ(s.used, 35);
  // A: x -1000 (FC18h), z 0, altitude 0, class byte 05h.
  const uint8_t a[7] = {0x18, 0xFC, 0, 0, 0, 0, 0x05};
  EXPECT_EQ(std::memcmp(s.recs + 7, a, 7), 0);
}

TEST(Terrain, DamagedFilesKeepWhatTheyMayAndSayWhy) {
  TerrainTiles before;
  terrain_3dg_defaults(&before);
  TerrainTiles t = before;
  TerrainFault why;
  FxBytes g = fx_3dg_bytes(before);
  g[T3DG_L3] = 9;
  ASSERT_EQ(g.size(), TERRAIN_3DG_BYTES);
  FxBytes short_g(g.begin(), g.begin() + 1000);
  EXPECT_EQ(terrain_3dg_parse(short_g.data(), short_g.size(), &t, &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "1000 bytes, a terrain file has 1810");
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  FxBytes magic = fx_3dg_bytes(before, 0x3131);
  EXPECT_EQ(terrain_3dg_parse(magic.data(), magic.size(), &t, &why), TERRAIN_WRONG_MAGIC);
  EXPECT_STREQ(why.text, "magic 3131h, a terrain file has 3232h");
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  // Tile types index 32-type tables: 32 in a child table is refused.
  FxBytes wide = g;
  wide[T3DG_CHILD1 + 70] = 32;
  EXPECT_EQ(terrain_3dg_parse(wide.data(), wide.size(), &t, &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "level-1 map byte 70: tile type 32, room for 32");
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  wide[T3DG_CHILD1 + 70] = 31;
  EXPECT_EQ(terrain_3dg_parse(wide.data(), wide.size(), &t, &why), TERRAIN_OK);
  EXPECT_EQ(terrain_3dg_parse(g.data(), g.size(), &t, &why), TERRAIN_OK);
  EXPECT_EQ(t.l3[0], 9);

  auto s = std::make_unique<TerrainScenery>();
  std::vector<std::vector<std::vector<FxSceneryObj>>> levels(2);
  levels[1].resize(33);
  FxBytes many = fx_3dt_bytes(levels);
  EXPECT_EQ(terrain_3dt_parse(many.data(), many.size(), s.get(), &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "level 1 lists 33 tile types, room for 32");
  // 501 records of 7 bytes need 3507: the 501st is refused, 500 stay.
  std::vector<std::vector<std::vector<FxSceneryObj>>> big(1);
  big[0].resize(1);
  big[0][0].assign(501, FxSceneryObj{1, 2, 3, 0x104});
  FxBytes full = fx_3dt_bytes(big);
  EXPECT_EQ(terrain_3dt_parse(full.data(), full.size(), s.get(), &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "the objects need more than 3500 bytes (level 0, type 0, object 500)");
  EXPECT_EQ(s->used, 3500);
  EXPECT_EQ(s->recs[3499], 0x04);
  FxBytes cut(full.begin(), full.begin() + 2 + 10 + 2 + 8 * 3 + 5);
  EXPECT_EQ(terrain_3dt_parse(cut.data(), cut.size(), s.get(), &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "ends inside the objects of level 0, type 0");
  EXPECT_EQ(s->used, 21);
  FxBytes counts_cut(full.begin(), full.begin() + 13);
  EXPECT_EQ(terrain_3dt_parse(counts_cut.data(), counts_cut.size(), s.get(), &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "ends inside the object counts of level 0");
  FxBytes wrong = fx_3dt_bytes(big, 0x3232);
  s->used = 77;
  EXPECT_EQ(terrain_3dt_parse(wrong.data(), wrong.size(), s.get(), &why), TERRAIN_WRONG_MAGIC);
  EXPECT_EQ(s->used, 77);
}

TEST(Terrain, StoredWhereTheFlightProgramReadsThem) {
  World w(true, 5);
  uint16_t saved = cur_dgroup;
  cur_dgroup = 0x7000;
  mem_set(cur_dgroup, 0, 0, 0x10000);
  terrain_store_sorty(&w.tiles, w.scenery.get());
  EXPECT_EQ(dg_u16(SORTY_3DG_MAGIC), 0x3232);
  EXPECT_EQ(dg_u16(SORTY_3DT_MAGIC), 0x3131);
  EXPECT_EQ(dg_u8(SORTY_TILES_L3 + 3 * 16 + 5), 7);
  EXPECT_EQ(dg_u8(SORTY_CHILD_TILES_3 + 7 * 16 + 9), 4);   // level-2 children at 9D10h
  EXPECT_EQ(dg_u8(SORTY_CHILD_TILES_2 + 4 * 16 + 6), 2);   // level 1 at 9B08h
  EXPECT_EQ(dg_u8(SORTY_CHILD_TILES_1 + 2 * 16 + 9), 5);   // level 0 at 9904h
  EXPECT_EQ(dg_u16(SORTY_SCENERY_LEVELS + 2 * 3), 8);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_COUNTS + 64 * 1 + 2 * 2), 2);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_LIST + 64 * 1 + 2 * 3), 0xA06A + 14);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_LIST + 64 * 2 + 2 * 4), 0xA06A + 21);
  EXPECT_EQ(dg_u8(0xA06A + 21 + 6), 0x05);                 // D's class byte
  EXPECT_EQ(dg_u8(0xA06A + 35), 0);                         // nothing past the records
  cur_dgroup = saved;
}

class TerrainFiles : public ::testing::Test {
 protected:
  std::string root, game;
  void SetUp() override {
    root = fx_temp_dir("terrain");
    game = root + "/game";
    std::filesystem::create_directory(game);
    HostOptions o = {game.c_str(), 3, 0, 1, 1};
    ASSERT_TRUE(host_init(&o));
    cur_dgroup = 0;
    plat_prog = PROG_LOADER;
  }
  void TearDown() override {
    dos_close_all();
    fx_remove_tree(root);
  }
};

TEST_F(TerrainFiles, ReadersNameTheFile) {
  TerrainTiles t;
  terrain_3dg_defaults(&t);
  TerrainFault why;
  EXPECT_EQ(terrain_3dg_read("TE.3DG", &t, &why), TERRAIN_MISSING);
  EXPECT_STREQ(why.text, "TE.3DG: cannot be opened");
  FxBytes g = fx_3dg_bytes(t);
  ASSERT_TRUE(fx_write_file(game + "/TE.3DG", g.data(), 900));
  EXPECT_EQ(terrain_3dg_read("te.3dG", &t, &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "te.3dG: 900 bytes, a terrain file has 1810");
  ASSERT_TRUE(fx_write_file(game + "/TE.3DG", g.data(), g.size()));
  EXPECT_EQ(terrain_3dg_read("TE.3DG", &t, &why), TERRAIN_OK);

  auto s = std::make_unique<TerrainScenery>();
  std::vector<std::vector<std::vector<FxSceneryObj>>> levels(3);
  levels[2].resize(40);
  FxBytes bad = fx_3dt_bytes(levels);
  ASSERT_TRUE(fx_write_file(game + "/TE.3DT", bad.data(), bad.size()));
  EXPECT_EQ(terrain_3dt_read("TE.3DT", s.get(), &why), TERRAIN_DAMAGED);
  EXPECT_STREQ(why.text, "TE.3DT: level 2 lists 40 tile types, room for 32");
  // A file longer than its records is read only as far as the records go.
  levels[2].resize(2);
  levels[2][1] = {{5, 6, 7, 0x101}};
  FxBytes good = fx_3dt_bytes(levels);
  good.resize(good.size() + 10000, 0xAB);
  ASSERT_TRUE(fx_write_file(game + "/TE.3DT", good.data(), good.size()));
  EXPECT_EQ(terrain_3dt_read("TE.3DT", s.get(), &why), TERRAIN_OK) << why.text;
  EXPECT_EQ(s->used, 7);
  // There, but no file to read: named with the reason, not taken as
  // missing.
  std::filesystem::create_directory(game + "/DIR.3DT");
  std::filesystem::create_directory(game + "/DIR.3DG");
  ASSERT_TRUE(fx_make_fifo(game + "/PIPE.3DT"));
  ASSERT_TRUE(fx_make_fifo(game + "/PIPE.3DG"));
  ASSERT_EQ(symlink((game + "/gone").c_str(), (game + "/LINK.3DT").c_str()), 0);
  ASSERT_EQ(symlink((game + "/gone").c_str(), (game + "/LINK.3DG").c_str()), 0);
  const struct {
    const char *base, *reason;
  } cases[] = {{"DIR", "is a folder"}, {"pipe", "not a regular file"}, {"LINK", "is a link to a missing file"}};
  for (const auto &c : cases) {
    const std::string t3 = std::string(c.base) + ".3DT", g3 = std::string(c.base) + ".3DG";
    EXPECT_EQ(terrain_3dt_read(t3.c_str(), s.get(), &why), TERRAIN_NOT_READ) << t3;
    EXPECT_EQ(std::string(why.text), t3 + ": " + c.reason);
    EXPECT_EQ(terrain_3dg_read(g3.c_str(), &t, &why), TERRAIN_NOT_READ) << g3;
    EXPECT_EQ(std::string(why.text), g3 + ": " + c.reason);
  }
}

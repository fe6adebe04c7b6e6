// Shape banks: level of detail, the model sections, and a damaged bank of
// each kind refused with its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fixtures/scene_files.h"
#include "fixtures/test_dirs.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_bank.h"
#include "render3d/sorty_dg.h"
#include "render3d/terrain_file.h"

namespace {

constexpr uint16_t BANK_SEG = 0x5000;

// A checked bank placed in the emulated memory, as the loader leaves it.
ShapeBank place(const FxBytes &bytes) {
  ShapeBank b;
  BankFault why;
  EXPECT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &b, &why)) << why.text;
  mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
  b.seg = BANK_SEG;
  return b;
}

std::string fault_of(const FxBytes &bytes, uint16_t max_shapes = R3D_BANK_SHAPES_MAX) {
  ShapeBank b;
  BankFault why;
  if (r3d_bank_check(bytes.data(), bytes.size(), max_shapes, &b, &why)) return "accepted";
  return why.text;
}

}  // namespace

TEST(ShapeBank, LodTakesFirstLimitNotBelowDepthAndNothingPastTheLast) {
  // Three box models of radius 100, 200, 300; shape 0 switches at depth
  // 100 and 1000 and has no model past 8000; shape 1 ends with a limit
  // every depth meets.
  FxBank bank;
  for (int16_t r : {100, 200, 300}) bank.models.push_back(fx_box_model(10, r));
  // Shape 2's record is directly followed by model 0, whose radius 100
  // would read as a larger limit: its list still ends at the model.
  FxShape s0, s1, s2;
  s0.lods = {{100, 0}, {1000, 1}, {8000, 2}};
  s1.lods = {{50, 2}, {0xFFFF, 0}};
  s2.lods = {{50, 1}};
  s0.class_byte = 0x85;
  s1.class_byte = 0x12;
  bank.shapes = {s0, s1, s2};
  std::vector<uint16_t> at;
  FxBytes bytes = fx_bank_bytes(bank, &at);
  ShapeBank b = place(bytes);
  EXPECT_EQ(b.shape_count, 3);
  EXPECT_EQ(b.lod_pairs[0], 3);
  EXPECT_EQ(b.lod_pairs[1], 2);
  EXPECT_EQ(b.lod_pairs[2], 1);
  struct Case {
    uint16_t shape, depth, model;
  } cases[] = {
      {0, 0, at[0]},      {0, 100, at[0]},  {0, 101, at[1]},    {0, 1000, at[1]}, {0, 1001, at[2]},
      {0, 8000, at[2]},   {0, 8001, 0},     {0, 0x8000, 0},     {1, 50, at[2]},   {1, 51, at[0]},
      {1, 0x8000, at[0]}, {2, 50, at[1]},  {2, 51, 0},       {3, 0, 0},  // shape number not below the count
  };
  for (const Case &c : cases)
    EXPECT_EQ(r3d_shape_lod(b, c.shape, c.depth), c.model) << "shape " << c.shape << " depth " << c.depth;
  EXPECT_EQ(r3d_shape_class(b, 0), 0x85);
  EXPECT_EQ(r3d_shape_class(b, 1), 0x12);
  EXPECT_EQ(r3d_shape_class(b, 3), 0);
  EXPECT_EQ(r3d_shape_record(b, 3), 0);
  // A slot whose record offset is 0 holds no shape: it is never drawn.
  bytes[BANK_SHAPE_OFFS + 2] = 0;
  bytes[BANK_SHAPE_OFFS + 3] = 0;
  ShapeBank e = place(bytes);
  EXPECT_EQ(e.lod_pairs[1], 0);
  EXPECT_EQ(r3d_shape_lod(e, 1, 0), 0);
  EXPECT_EQ(r3d_shape_lod(e, 0, 0), at[0]);
}

TEST(ShapeBank, ModelSectionsOfABoxWithAndWithoutBsp) {
  FxBank bank;
  bank.models = {fx_box_model(10, 100, false), fx_box_model(10, 100, true)};
  FxShape s;
  s.lods = {{0xFFFF, 0}};
  FxShape t;
  t.lods = {{0xFFFF, 1}};
  bank.shapes = {s, t};
  std::vector<uint16_t> at;
  ShapeBank b = place(fx_bank_bytes(bank, &at));
  for (int k = 0; k < 2; k++) {
    ShapeModel m;
    ASSERT_TRUE(r3d_shape_model(b, at[k], &m));
    // radius, P = 1 (no descriptors), V = 8, C = +-6: six planes of 10
    // bytes, six use lists of 1 + 4 bytes, with BSP a root and 6 nodes.
    EXPECT_EQ(m.radius, 100);
    EXPECT_EQ(m.part_count, 1);
    EXPECT_EQ(m.vertex_word, at[k] + 4);
    EXPECT_EQ(m.vertex_count, 8);
    EXPECT_EQ(m.planes, at[k] + 6);
    EXPECT_EQ(m.plane_count, k ? -6 : 6);
    EXPECT_EQ(m.use_lists, at[k] + 8 + 60);
    uint16_t after_use = uint16_t(at[k] + 8 + 60 + 30);
    EXPECT_EQ(m.bsp, k ? after_use : 0);
    uint16_t verts = uint16_t(after_use + (k ? 13 : 0));
    EXPECT_EQ(m.vertices, verts);
    EXPECT_EQ(m.edges, verts + 48);
    EXPECT_EQ(m.edge_count, 12);
    EXPECT_EQ(m.face_table, verts + 48 + 2 + 24);
    EXPECT_EQ(m.face_entries, 6);
    // The first face list follows the table: a 4-edge polygon, colour 10.
    uint16_t list = mem_u16(BANK_SEG, m.face_table);
    EXPECT_EQ(list, m.face_table + 12);
    EXPECT_EQ(mem_u8(BANK_SEG, list), 4);
    EXPECT_EQ(mem_u8(BANK_SEG, list + 5), 10);
    EXPECT_EQ(mem_u8(BANK_SEG, list + 6), FACE_END);
  }
}

TEST(ShapeBank, ModelSectionsWithAMovingPart) {
  // P = 2: one descriptor (2 bytes) and one pivot (6); plane 0 selects part
  // 1 and carries a condition (6 bytes before it); a part marker before
  // vertex 4; a face list with a condition and lines.
  FxModel m = fx_box_model(20, 300, true);
  m.part_count = 2;
  m.parts = {{{3, 1}}};
  m.pivots = {{{0, 10, 0}}};
  m.vertex_words.insert(m.vertex_words.begin() + 12, 0x8001);
  m.planes[0].prefix = {0x8001, 0x8100, 0x0201};
  m.face_lists[1] = fx_face_cond(2, 1);
  FxBytes lines = fx_face_end(fx_face_lines(4, {0, 1, 2}));
  m.face_lists[1].insert(m.face_lists[1].end(), lines.begin(), lines.end());
  FxBank bank;
  bank.models = {m};
  FxShape s;
  s.lods = {{0xFFFF, 0}};
  bank.shapes = {s};
  std::vector<uint16_t> at;
  ShapeBank b = place(fx_bank_bytes(bank, &at));
  ShapeModel sm;
  ASSERT_TRUE(r3d_shape_model(b, at[0], &sm));
  uint16_t a = at[0];
  EXPECT_EQ(sm.parts, a + 4);
  EXPECT_EQ(sm.pivots, a + 6);
  EXPECT_EQ(sm.vertex_word, a + 12);
  EXPECT_EQ(sm.planes, a + 14);
  EXPECT_EQ(sm.use_lists, a + 16 + 6 + 60);
  EXPECT_EQ(sm.bsp, a + 82 + 30);
  EXPECT_EQ(sm.vertices, a + 112 + 13);
  EXPECT_EQ(sm.edges, a + 125 + 2 + 48);
  EXPECT_EQ(sm.face_table, a + 175 + 2 + 24);
  // A part marker past the model's parts is refused.
  bank.models[0].vertex_words[12] = 0x8002;
  EXPECT_NE(fault_of(fx_bank_bytes(bank)).find("vertex 4 is in part 2 of 2"), std::string::npos);
}

TEST(ShapeBank, ElementLengths) {
  // flags byte included: end 1, condition 2, lines 2 + n, skip n + 2, polygon n + 2.
  EXPECT_EQ(face_elem_len(0xFF), 1);
  EXPECT_EQ(face_elem_len(0x83), 2);
  EXPECT_EQ(face_elem_len(0x43), 5);
  EXPECT_EQ(face_elem_len(0x22), 4);
  EXPECT_EQ(face_elem_len(0x04), 6);
  EXPECT_EQ(face_elem_len(0x00), 2);
}

TEST(ShapeBank, DamagedBanksAreRefusedWithTheirFault) {
  struct Case {
    const char *name;
    std::function<void(FxBank &)> damage;
    const char *message;
  };
  auto box = [](FxBank &b) -> FxModel & { return b.models[0]; };
  const Case cases[] = {
      {"more shapes than the tables hold", [](FxBank &b) { b.shape_count = 129; }, "129 shapes, room for 128"},
      {"header past the end", [](FxBank &b) { b.shape_count = 120; }, "header of 120 shapes runs past the end"},
      {"record outside the bank",
       [](FxBank &b) {
         b.shapes[0].lods = {{0xFFFF, -1}};
         b.shapes[0].raw_offsets = {0xF000};
       },
       "shape 0: LOD 0: model at F000h: radius and part count at F000h runs past the end"},
      {"too many parts", [&](FxBank &b) { box(b).part_count = 9; }, "9 parts, room for 8"},
      {"too many vertices", [&](FxBank &b) { box(b).vertex_count = 300; }, "300 vertices, room for 256"},
      {"edge past the vertices", [&](FxBank &b) { box(b).edges[3][1] = 8; }, "edge 3 names vertex 8 of 8"},
      {"negative edge count", [&](FxBank &b) { box(b).edge_count = -2; }, "-2 edges, room for 256"},
      {"use list past the vertices", [&](FxBank &b) { box(b).planes[2].uses[0] = 9; }, "plane 2 uses vertex 9 of 8"},
      {"part select past the parts", [&](FxBank &b) { box(b).planes[1].prefix = {0x8002}; },
       "plane 1 selects part 2 of 1"},
      {"vertex in a missing part",
       [&](FxBank &b) { box(b).vertex_words.insert(box(b).vertex_words.begin(), 0x8003); },
       "vertex 0 is in part 3 of 1"},
      {"face list names a missing edge",
       [&](FxBank &b) { box(b).face_lists[4] = fx_face_end(fx_face_lines(3, {1, 12})); },
       "face list 4 names edge 12 of 12"},
      {"face list without its end",
       [&](FxBank &b) { box(b).face_lists[5] = fx_face_poly(3, {0, 1, 2}); }, "runs past the end"},
      {"shared vertices the bank lacks",
       [&](FxBank &b) {
         box(b).vertex_count = -2;
         box(b).shared_index = {0, 1};
       },
       "uses shared vertices, the bank has none"},
      {"shared vertex past the block",
       [&](FxBank &b) {
         b.shared = {{1, 2, 3}, {4, 5, 6}};
         box(b).vertex_count = -2;
         box(b).shared_index = {1, 2};
       },
       "shared vertex 2 of 2"},
  };
  for (const Case &c : cases) {
    FxBank bank = fx_box_bank({{100, 0xFFFF}, {0xFFFF}});
    c.damage(bank);
    std::string got = fault_of(fx_bank_bytes(bank));
    EXPECT_NE(got.find(c.message), std::string::npos) << c.name << ": " << got;
  }
  EXPECT_EQ(fault_of({7}), "too short for a shape bank (1 bytes)");
  // The theatre bank's room: 126 shapes once the named targets are added.
  FxBank three = fx_box_bank({{0xFFFF}, {0xFFFF}, {0xFFFF}});
  EXPECT_EQ(fault_of(fx_bank_bytes(three), 2), "3 shapes, room for 2");
}

TEST(ShapeBank, DamagedBspTreesAreRefusedAndSharedOnesTaken) {
  struct Case {
    const char *name;
    std::function<void(FxModel &)> damage;
    const char *message;
  };
  const Case cases[] = {
      {"loop back to the root", [](FxModel &m) { m.nodes[5][1] = 0; }, "BSP node 0 leads back to itself"},
      {"loop by a first child", [](FxModel &m) { m.nodes[3][0] = 2; }, "BSP node 2 leads back to itself"},
      {"node its own child", [](FxModel &m) { m.nodes[4][0] = 4; }, "BSP node 4 leads back to itself"},
      {"second child past the nodes", [](FxModel &m) { m.nodes[3][1] = 6; },
       "BSP node 3: second child 6 of 6 nodes"},
      {"first child past the nodes", [](FxModel &m) { m.nodes[2][0] = 6; }, "BSP node 2: first child 6 of 6 nodes"},
      {"root past the nodes", [](FxModel &m) { m.bsp_root = 9; }, "BSP root 9 of 6 nodes"},
      {"leaf past the face-list table", [](FxModel &m) { m.nodes[0][0] = 0x81; }, "face-list table"},
      // Not damage (no message): a node with two parents (shared subtrees,
      // also both children of one node), and a leaf as a second child. The
      // box's tree is the chain 0 -> 1 -> ... -> 5 by second children.
      {"shared subtree", [](FxModel &m) { m.nodes[1][0] = 3; }, nullptr},
      {"both children one node", [](FxModel &m) { m.nodes[2][0] = 3; }, nullptr},
      {"every node shares the last", [](FxModel &m) { for (int i = 0; i < 5; i++) m.nodes[i][0] = 5; }, nullptr},
      {"second child a leaf", [](FxModel &m) { m.nodes[0][1] = 0x80; }, nullptr},
      {"second child a leaf past the table", [](FxModel &m) { m.nodes[5][1] = 0xFE; }, nullptr},
  };
  for (const Case &c : cases) {
    FxBank bank;
    bank.models = {fx_box_model(10, 100, true)};
    FxShape s;
    s.lods = {{0xFFFF, 0}};
    bank.shapes = {s};
    c.damage(bank.models[0]);
    std::string got = fault_of(fx_bank_bytes(bank));
    if (c.message)
      EXPECT_NE(got.find(c.message), std::string::npos) << c.name << ": " << got;
    else
      EXPECT_EQ(got, "accepted") << c.name;
  }
  // A leaf with its face list in the table is drawn like a plane.
  FxBank bank;
  FxModel m = fx_box_model(10, 100, true);
  m.nodes[5][0] = 0x80 + 6;
  for (int j = 6; j <= 0x86; j++) m.face_lists.push_back(fx_face_end(fx_face_poly(7, {0, 1})));
  bank.models = {m};
  FxShape s;
  s.lods = {{0xFFFF, 0}};
  bank.shapes = {s};
  EXPECT_EQ(fault_of(fx_bank_bytes(bank)), "accepted");
}

class ShapeBankFile : public ::testing::Test {
 protected:
  std::string root, game;
  void SetUp() override {
    root = fx_temp_dir("bank");
    game = root + "/game";
    std::filesystem::create_directory(game);
    HostOptions o = {game.c_str(), 3, 0, 1, 1};
    ASSERT_TRUE(host_init(&o));
    cur_dgroup = 0;
    plat_prog = PROG_LOADER;
    dos_arena_reset(0x0200, 124);
  }
  void TearDown() override {
    dos_close_all();
    fx_remove_tree(root);
  }
};

TEST_F(ShapeBankFile, LoadNamesTheFileAndGivesTheBlockBack) {
  FxBank good = fx_box_bank({{100, 0xFFFF}});
  FxBytes bytes = fx_bank_bytes(good);
  ASSERT_TRUE(fx_write_file(game + "/GLSMR.3DX", bytes.data(), bytes.size()));
  ShapeBank b;
  BankFault why;
  ASSERT_TRUE(r3d_bank_load("glsmr.3dx", R3D_BANK_SHAPES_MAX, &b, &why)) << why.text;
  EXPECT_NE(b.seg, 0);
  EXPECT_EQ(b.bytes, bytes.size());
  EXPECT_EQ(mem_u16(b.seg, 0), 1);
  r3d_bank_set(1, b);
  EXPECT_EQ(r3d_bank_of_seg(b.seg), r3d_bank_get(1));
  EXPECT_EQ(r3d_bank_get(0), nullptr);
  r3d_bank_clear();
  EXPECT_EQ(r3d_bank_of_seg(b.seg), nullptr);
  dos_mem_free(b.seg);

  FxBank bad = good;
  bad.models[0].edges[0][0] = 40;
  bytes = fx_bank_bytes(bad);
  ASSERT_TRUE(fx_write_file(game + "/TE.3DX", bytes.data(), bytes.size()));
  uint16_t probe = 0;
  ASSERT_TRUE(dos_mem_alloc(1, &probe));
  dos_mem_free(probe);
  EXPECT_FALSE(r3d_bank_load("TE.3DX", R3D_BANK_SHAPES_MAX, &b, &why));
  EXPECT_EQ(b.seg, 0);
  EXPECT_NE(std::string(why.text).find("TE.3DX: shape 0: LOD 0: model at"), std::string::npos) << why.text;
  EXPECT_NE(std::string(why.text).find("edge 0 names vertex 40 of 8"), std::string::npos) << why.text;
  // The refused bank's block is free again: the next block lands where it was.
  uint16_t again = 0;
  ASSERT_TRUE(dos_mem_alloc(1, &again));
  EXPECT_EQ(again, probe);
  dos_mem_free(again);

  EXPECT_FALSE(r3d_bank_load("PHOTO.3DX", R3D_BANK_SHAPES_MAX, &b, &why));
  EXPECT_STREQ(why.text, "PHOTO.3DX: cannot be read");
}

TEST_F(ShapeBankFile, SyntheticTheatreLoadsWhole) {
  FxTheatre t = fx_theatre();
  ASSERT_TRUE(fx_theatre_write(game, "TE", t));
  const char *banks[3] = {"glsmr.3dx", "TE.3DX", "photo.3dx"};
  cur_dgroup = 0x9000;  // a flight program's data segment, clear of the arena's blocks
  for (int k = 0; k < 3; k++) {
    ShapeBank b;
    BankFault why;
    ASSERT_TRUE(r3d_bank_load(banks[k], k == 1 ? R3D_THEATRE_SHAPES_MAX : R3D_BANK_SHAPES_MAX, &b, &why)) << why.text;
    r3d_bank_install(k, b);
    EXPECT_EQ(dg_u16(uint16_t(SORTY_BANK_SEG + 2 * k)), b.seg);
  }
  cur_dgroup = 0;
  const ShapeBank *th = r3d_bank_get(1);
  ASSERT_NE(th, nullptr);
  EXPECT_EQ(th->shape_count, 4);
  EXPECT_EQ(th->shared_count, 4);
  EXPECT_EQ(r3d_shape_class(*th, 1), 0x92);
  // The building: near model to 2000, far to 8000, wreck-sized to 20000, then gone.
  EXPECT_NE(r3d_shape_lod(*th, 0, 2000), r3d_shape_lod(*th, 0, 2001));
  EXPECT_NE(r3d_shape_lod(*th, 0, 20000), 0);
  EXPECT_EQ(r3d_shape_lod(*th, 0, 20001), 0);
  ShapeModel m;
  ASSERT_TRUE(r3d_shape_model(*th, r3d_shape_lod(*th, 2, 0), &m));
  EXPECT_EQ(m.vertex_count, -4);
  r3d_bank_clear();

  TerrainTiles tiles;
  auto scenery = std::make_unique<TerrainScenery>();
  TerrainFault why;
  EXPECT_EQ(terrain_3dg_read("TE.3DG", &tiles, &why), TERRAIN_OK) << why.text;
  EXPECT_EQ(terrain_3dt_read("TE.3DT", scenery.get(), &why), TERRAIN_OK) << why.text;
  EXPECT_EQ(tiles.l3[3 * 16 + 2], 1);  // (2 + 3) % 4
  EXPECT_EQ(scenery->used, 7 * SCENERY_REC_SIZE);  // 3 objects at level 1, 2 at level 2, 2 at level 3
  FxBytes blob = fx_blob_bytes(t.blob);
  BlobCounts c;
  BlobFault bf;
  EXPECT_TRUE(blob_counts_check(blob.data(), blob.size(), 75, 32, &c, &bf)) << bf.text;
}

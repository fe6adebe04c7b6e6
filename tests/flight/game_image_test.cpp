// The flight program image of the generated game folder: every row of the
// data-segment map that the flight reads as image data (a table, palette,
// divisor or constant it never writes first) is planted, and the tables
// that follow a rule follow it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "fixtures/dg_rows.h"
#include "fixtures/sorty_image.h"
#include "fixtures/whole_game.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_math.h"
#include "render3d/r3d_scene.h"
#include "render3d/sorty_dg.h"
#include "fixtures/game_shapes.h"
#include "fixtures/world_file.h"

namespace {

// The rows of the map the flight reads as the image gives them.
const char *const image_rows[] = {
    // Anchors and start-up: theatre files, icons, palette kinds.
    "theatre_path", "theatre_names", "ordnance_icons", "theatre_pal_kind",
    // Drawing contexts of the views and pages.
    "view_ctx_ptr", "gfx_ctx_ptr0", "gfx_ctx_ptr1", "save_ctx_ptr", "map_ctx_ptr",
    // Terrain pass and sky: visiting orders, tile maps, band rows, class tables.
    "cell_order_octants", "cell_order", "cell_origin_tab", "class_tab_ptr", "theatre_blocks", "sky_band_rows",
    "level_on",
    // Culling and frustum words per kind.
    "kind_near", "kind_extent", "kind_extent_alt", "kind_extent_y", "kind_extent_y_alt", "kind_extent_y_cockpit",
    "kind_extent_y_cockpit_alt", "kind_extent_tv_x", "kind_extent_tv_y",
    // Palettes and the fixed-point library's tables.
    "pal_set_a", "pal_set_b", "pal_set_c", "sine_table", "atan_octants",
    // Flight model: load factor, step rotations, the Euler flag, the divider.
    "bank_g_tab", "step_rot_yaw", "step_rot_pitch", "step_rot_roll", "euler_flag", "frame_divider",
    // Type tables: emitters, aircraft, weapon classes, stores, lamps, the
    // dogfight table.
    "emitter_type_rec", "aircraft_type_rec", "weapon_class_rec", "store_rec", "lamp_rec", "manoeuvre_tab",
    // The sprite sheets' far pointers.
    "explosion_sprites", "billboard_sprites",
    // Message fragments of the detections and targets.
    "text_detected", "text_full_alert", "text_launch", "text_secondary_done", "text_primary_done",
};

// Image rows the generator may leave zero, each with the reason zero is a
// value the flight takes as meant. None today: every row above is planted.
const std::set<std::string> zero_allowed = {};

// Image tables of single areas, which the map names by constant only.
struct Area {
  const char *name;
  uint16_t off, len;
};
const Area image_areas[] = {
    {"rt_ramp", SORTY_RT_RAMP, 24},
    {"adv_pal", SORTY_ADV_PAL, 768},
    {"patch_112", SORTY_PATCH_112, 144},
    {"patch_160", SORTY_PATCH_160, 144},
    {"green_ramp", SORTY_GREEN_RAMP, 24},
    {"runway_dir_tab", SORTY_RUNWAY_DIR_TAB, 2 * SORTY_THEATRE_COUNT},
    {"suit_tab", SORTY_SUIT_TAB, SORTY_SUIT_TAB_LEN},
    {"puff_jitter", SORTY_PUFF_JITTER, SORTY_PUFF_JITTER_LEN},
    {"kpad_dirs", SORTY_KPAD_DIRS, 41},
    // The face lists' colour words: the HUD's, the view's, the FLIR's and
    // the low detail's.
    {"face_colours_hud", R3D_FACE_COLOURS_HUD, 512},
    {"face_colours_full", R3D_FACE_COLOURS_FULL, 512},
    {"face_colours_flir", FX_FACE_COLOURS_FLIR, 512},
    {"face_colours_low", R3D_FACE_COLOURS_LOW, 512},
};

bool zero(uint16_t off, uint16_t len) {
  for (uint16_t i = 0; i < len; i++)
    if (dg_u8(uint16_t(off + i))) return false;
  return true;
}

class GameImage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx_sorty_load(fx_whole_game_options().spec[PROG_SORTY])); }
};

TEST_F(GameImage, EveryImageRowOfTheMapIsPlanted) {
  for (const char *name : image_rows) {
    const SortyDgRow *row = nullptr;
    for (int i = 0; i < sorty_dg_row_count; i++)
      if (std::strcmp(sorty_dg_rows[i].name, name) == 0) row = &sorty_dg_rows[i];
    ASSERT_NE(row, nullptr) << name << " is no row of the map";
    if (zero_allowed.count(name)) continue;
    EXPECT_FALSE(zero(row->off, row->size)) << name << " at " << std::hex << row->off << " is all zero";
  }
  for (const Area &a : image_areas) EXPECT_FALSE(zero(a.off, a.len)) << a.name << " is all zero";
}

// The cockpit displays' image rows, found by name in the data-segment
// header: each must hold a non-zero byte between its offset and the next
// row's. Every fixed text (a row named SORTY_TXT_ or TXT_) is among them.
const char *const display_rows[] = {
    // HUD tapes, heading scale, tick strips and pitch ladder.
    "SORTY_HUD_SPD_TAB_A", "SORTY_HUD_SPD_TAB_B", "SORTY_HUD_THOU_TAB", "SORTY_HUD_HUND_TAB", "SORTY_HUD_ALT_FIXED",
    "SORTY_HUD_HDG_LABELS", "SORTY_HUD_TICK_ROWS0", "SORTY_HUD_TICK_ROWS1", "SORTY_LADDER_TEXTS", "SORTY_LADDER_T0",
    "SORTY_LADDER_T1", "SORTY_LADDER_T2", "SORTY_LADDER_T3",
    // The HUD's contexts and blits (their clip edges and source x).
    "SORTY_HUD_TAPE_CTX", "SORTY_HUD_HDG_CTX", "SORTY_HUD_LADDER_CTX", "SORTY_HUD_G_CTX", "SORTY_HUD_TICK_BLIT",
    "SORTY_HUD_SYMBOL_BLIT", "SORTY_HUD_BLIT3", "SORTY_HUD_BLIT4",
    // Panel: lamp links and page lamps, digit readouts, glide-slope rows.
    "SORTY_LAMP_LINKS", "SORTY_LMFD_LAMPS", "SORTY_DIGIT_GLYPH_ZERO", "SORTY_DIGIT_SLOT", "SORTY_CM_SLOTS",
    "SORTY_PAD_NUM3", "SORTY_PAD_NUM2", "SORTY_GLIDE_ROWS",
    // TV camera: distances and scales by kind, the seeker's steps, its
    // zoom and heading texts, the direction labels.
    "SORTY_TV_DIST_BY_KIND", "SORTY_TV_SCALE_BY_KIND", "SORTY_TV_CROSS_TAB", "SORTY_TV_BRACKET_TAB", "SORTY_TV_ZOOM_TEXT",
    "SORTY_TV_HEADING_TEXT", "SORTY_TV_LABEL_0", "SORTY_TV_LABEL_8000", "SORTY_TV_LABEL_4000", "SORTY_TV_LABEL_C000",
    // Image words whose value the Parts leave to the image.
    "SORTY_TV_LABEL_STYLE", "SORTY_MSG_SWITCH",
};

// Display rows the image may hold at zero, with the reason.
const std::set<std::string> display_zero_allowed = {
    // One-byte texts: the room up to the next text holds only the
    // terminator, so each is the empty text.
    "SORTY_TXT_WPN_PREFIX", "SORTY_TXT_NAV_TIME", "SORTY_TXT_CLOCK_LEAD", "SORTY_TXT_CLOCK_LEAD_S", "SORTY_TXT_WPN_NAME",
    "TXT_SITE_NAME2",
    // 0 selects the TV label's other colour pair.
    "SORTY_TV_LABEL_STYLE",
    // 0: no message line outside the plain front view.
    "SORTY_MSG_SWITCH",
};

// Display tables indexed from a base the header names, lying past the
// base's own row: the right pages' lamps (pages 19..24), the glyphs of
// '1'..'9', the objective verbs of target types 1..8; and the air units'
// message texts, which the header does not name.
const Area display_areas[] = {
    {"right page lamps", uint16_t(SORTY_RMFD_LAMPS + 2 * 19), 12},
    {"digit glyphs 1-9", uint16_t(SORTY_DIGIT_GLYPH_X + 2 * '1'), 18},
    {"verb 1", 0x413D, 1}, {"verb 2", 0x4172, 1}, {"verb 3", 0x415F, 1}, {"verb 4", 0x414E, 1},
    {"verb 5", 0x4180, 1}, {"verb 6", 0x41A4, 1}, {"verb 7", 0x4193, 1}, {"verb 8", 0x41B7, 1},
    {"air approach", FX_SORTY_TXT_APPROACH, 1}, {"air final", FX_SORTY_TXT_FINAL, 1},
    {"air approach tail", FX_SORTY_TXT_APPROACH_TAIL, 1}, {"air spotted", FX_SORTY_TXT_SPOTTED, 1},
    {"air launch", FX_SORTY_TXT_AI_LAUNCH, 1}, {"air take-off", FX_SORTY_TXT_TAKEOFF, 1},
    {"air take-off tail", FX_SORTY_TXT_TAKEOFF_TAIL, 1},
};

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &n : v) s += " " + n;
  return s;
}

TEST(GameImageRows, EveryDisplayRowOfTheHeaderIsPlanted) {
  const std::string header = std::string(K390_TEST_SOURCE_DIR) + "/../render3d/sorty_dg.h";
  std::vector<FxDgRow> rows = fx_dg_rows(header, "SORTY_");
  const std::vector<FxDgRow> texts = fx_dg_rows(header, "TXT_");
  ASSERT_FALSE(rows.empty()) << header;
  ASSERT_FALSE(texts.empty()) << header;
  rows.insert(rows.end(), texts.begin(), texts.end());
  std::set<std::string> wanted(std::begin(display_rows), std::end(display_rows));
  for (const FxDgRow &r : rows)
    if (r.name.compare(0, 10, "SORTY_TXT_") == 0 || r.name.compare(0, 4, "TXT_") == 0) wanted.insert(r.name);
  std::vector<std::string> skip;
  std::set<std::string> found;
  for (const FxDgRow &r : rows) {
    if (!wanted.count(r.name) || display_zero_allowed.count(r.name)) skip.push_back(r.name);
    found.insert(r.name);
  }
  for (const char *name : display_rows) EXPECT_TRUE(found.count(name)) << name << " is no row of " << header;
  const std::vector<uint8_t> dg = fx_dg_planted(fx_whole_game_options().spec[PROG_SORTY]);
  const std::vector<std::string> zero = fx_dg_zero_rows(rows, dg, skip);
  EXPECT_TRUE(zero.empty()) << "display rows left at zero:" << joined(zero);
  for (const Area &a : display_areas) {
    bool any = false;
    for (uint16_t i = 0; i < a.len; i++) any |= dg[size_t(a.off + i)] != 0;
    EXPECT_TRUE(any) << a.name << " is all zero";
  }
}

// Each frame of the two sprite tables points, once the image is loaded and
// relocated, at a PoolSprite in the sheet's segment that decodes to the
// frame's pixels: the rows' skips and counts cover exactly its non-zero
// pixels, and the sheet's first two words are not 0 (a zero pair there
// would make the driver skip every sprite of the segment).
TEST_F(GameImage, SpriteTablesPointAtTheirFrames) {
  const struct {
    uint16_t table;
    int frames, size;
    uint8_t (*px)(int, int, int);
  } sheets[] = {{SORTY_EXPLOSION_SPRITES, FX_SORTY_EXPLOSION_FRAMES, 16, fx_sorty_explosion_px},
                {SORTY_BILLBOARD_SPRITES, FX_SORTY_SMOKE_FRAMES, 12, fx_sorty_smoke_px}};
  for (const auto &sh : sheets)
    for (int f = 0; f < sh.frames; f++) {
      const uint16_t off = dg_u16(uint16_t(sh.table + 4 * f)), seg = dg_u16(uint16_t(sh.table + 4 * f + 2));
      ASSERT_EQ(seg, FX_SORTY_LOAD_SEG + FX_SORTY_SHEET_PARA) << std::hex << sh.table << " frame " << f;
      ASSERT_TRUE(mem_u16(seg, 0) != 0 || mem_u16(seg, 2) != 0);
      ASSERT_EQ(mem_u16(seg, off), sh.size);
      ASSERT_EQ(mem_u16(seg, uint16_t(off + 2)), sh.size);
      uint16_t at = uint16_t(off + 4);
      int lit = 0;
      for (int y = 0; y < sh.size; y++) {
        const int n = mem_u16(seg, at), k = mem_u16(seg, uint16_t(at + 2));
        ASSERT_LE(n + (n ? k : 0), sh.size) << "frame " << f << " row " << y;
        for (int x = 0; x < sh.size; x++) {
          const uint8_t want = sh.px(f, x, y);
          const uint8_t got = x >= k && x < k + n ? mem_u8(seg, uint16_t(at + 4 + x - k)) : 0;
          EXPECT_EQ(got, want) << "frame " << f << " at " << x << "," << y;
          lit += want != 0;
        }
        if (n) {
          EXPECT_NE(mem_u8(seg, uint16_t(at + 4)), 0) << "frame " << f << " row " << y << " starts transparent";
          EXPECT_NE(mem_u8(seg, uint16_t(at + 3 + n)), 0) << "frame " << f << " row " << y << " ends transparent";
        }
        at = uint16_t(at + 4 + n);
      }
      EXPECT_GT(lit, 4) << "frame " << f;
    }
  // The frames after the planted ones stay empty: the driver draws nothing.
  EXPECT_EQ(dg_u16(uint16_t(SORTY_EXPLOSION_SPRITES + 4 * FX_SORTY_EXPLOSION_FRAMES + 2)), 0);
  EXPECT_EQ(dg_u16(uint16_t(SORTY_BILLBOARD_SPRITES + 4 * FX_SORTY_SMOKE_FRAMES + 2)), 0);
}

TEST_F(GameImage, TablesFollowTheirRules) {
  // Step rotations: of the elements the flight model never writes, the
  // one on the axis is one (7FFFh) and the rest zero.
  const struct {
    uint16_t at;
    int axis;
    int written[4];
  } steps[] = {{SORTY_STEP_ROT_YAW, 4, {0, 8, 2, 6}},
               {SORTY_STEP_ROT_PITCH, 0, {4, 8, 7, 5}},
               {SORTY_STEP_ROT_ROLL, 8, {0, 4, 1, 3}}};
  for (const auto &m : steps)
    for (int e = 0; e < 9; e++) {
      if (std::find(std::begin(m.written), std::end(m.written), e) != std::end(m.written)) continue;
      EXPECT_EQ(dg_u16(uint16_t(m.at + 2 * e)), e == m.axis ? 0x7FFF : 0) << std::hex << m.at << " element " << e;
    }
  // Load factor by bank: 16 / cos of the bank held level, 8 g at most.
  const double pi = std::acos(-1.0);
  for (int k = 0; k < SORTY_BANK_G_TAB_LEN; k++) {
    const double c = std::fabs(std::cos(pi * k / 128.0));
    const long want = c * 128 <= 16 ? 128 : std::lround(16 / c);
    EXPECT_EQ(dg_u8(uint16_t(SORTY_BANK_G_TAB + k)), want) << "bank index " << k;
  }
  EXPECT_EQ(dg_u8(SORTY_BANK_G_TAB), 16);  // 1 g level
  // The sine table: round(32767 sin(i/256 turn)).
  for (int i = 0; i < SORTY_SINE_COUNT; i++)
    EXPECT_EQ(dg_s16(uint16_t(SORTY_SINE_TABLE + 2 * i)), std::lround(32767 * std::sin(2 * pi * i / 256))) << i;
  // A runway direction above 0 for every theatre: take-off heading 0.
  for (int t = 0; t < SORTY_THEATRE_COUNT; t++) EXPECT_GT(dg_s16(uint16_t(SORTY_RUNWAY_DIR_TAB + 2 * t)), 0) << t;
  EXPECT_EQ(dg_s16(SORTY_FRAME_DIVIDER), 1);
  // Three drawing contexts of pages 0, 1 and 2.
  const uint16_t ctx[3] = {dg_u16(SORTY_GFX_CTX_PTR0), dg_u16(SORTY_GFX_CTX_PTR1), dg_u16(SORTY_SAVE_CTX_PTR)};
  for (int p = 0; p < 3; p++) EXPECT_EQ(dg_u16(ctx[p]), p) << "context " << p;
}

// The renderer's camera and object matrices come from the image's
// quarter-wave sine: at angle 0 the matrix is the identity, +1 on the
// diagonal (a level camera looks ahead), and an eighth of a turn of heading
// keeps the forward element positive. P(a, b) = (a b) >> 15 as the matrix
// routine multiplies; a cosine of 0 is the table's last entry.
TEST_F(GameImage, TheRenderersMatricesTurnTheRightWay) {
  auto P = [](int a, int b) { return int16_t((a * b) >> 15); };
  const int one = int16_t(fx_sorty_game_qsine(2047));
  EXPECT_GT(one, 0);
  constexpr uint16_t M = 0x3200;  // scratch words of the data segment
  mat_from_euler(0, 0, 0, M);
  for (int e = 0; e < 9; e++) EXPECT_EQ(dg_s16(uint16_t(M + 2 * e)), e % 4 == 0 ? P(one, one) : 0) << "element " << e;
  // Heading 2000h: sine from entry 1024, cosine from entry 2047 - 1024.
  mat_from_euler(0x2000, 0, 0, M);
  const int s1 = int16_t(fx_sorty_game_qsine(1024)), c1 = int16_t(fx_sorty_game_qsine(1023));
  EXPECT_EQ(dg_s16(uint16_t(M + 2 * 8)), P(one, c1));   // [2][2]
  EXPECT_EQ(dg_s16(uint16_t(M + 2 * 2)), -P(one, s1));  // [0][2]
  EXPECT_GT(dg_s16(uint16_t(M + 2 * 8)), 0);
}

// Day, dusk and night are three different palettes; each is a ramp of
// distinct colours, with the sky and ground bands each 16 distinct shades
// told apart by their blue.
TEST_F(GameImage, PaletteSetsAreDistinctRamps) {
  const uint16_t sets[3] = {SORTY_PAL_SET_A, SORTY_PAL_SET_B, SORTY_PAL_SET_C};
  std::set<uint32_t> whole[3];
  for (int s = 0; s < 3; s++) {
    for (int i = 0; i < 256; i++) {
      const uint16_t at = uint16_t(sets[s] + 3 * i);
      whole[s].insert(uint32_t(dg_u8(at)) << 16 | dg_u8(uint16_t(at + 1)) << 8 | dg_u8(uint16_t(at + 2)));
    }
    EXPECT_GE(whole[s].size(), 200u) << "set " << s;
    for (int first : {112, 128}) {
      std::set<uint32_t> band;
      for (int i = first; i < first + 16; i++) band.insert(uint32_t(dg_u16(uint16_t(sets[s] + 3 * i))) << 8 |
                                                            dg_u8(uint16_t(sets[s] + 3 * i + 2)));
      EXPECT_EQ(band.size(), 16u) << "set " << s << " band " << first;
    }
    // The sky bands are bluest in blue, the ground bands least blue.
    for (int i = 112; i < 144; i++) {
      const uint16_t at = uint16_t(sets[s] + 3 * i);
      const int r = dg_u8(at), g = dg_u8(uint16_t(at + 1)), b = dg_u8(uint16_t(at + 2));
      if (i >= 128) EXPECT_TRUE(b > r && b > g) << "set " << s << " sky colour " << i;
      else EXPECT_TRUE(b < r && b < g) << "set " << s << " ground colour " << i;
    }
  }
  EXPECT_NE(whole[0], whole[1]);
  EXPECT_NE(whole[0], whole[2]);
  EXPECT_NE(whole[1], whole[2]);
}

// Each shape of a bank by its first model: the bytes that model takes in a
// bank of its own (so that the same model at two places of the bank reads
// the same).
std::vector<std::string> bank_models(const FxBank &b) {
  std::vector<std::string> models;
  for (const FxShape &s : b.shapes) {
    FxBank one;
    one.models = {b.models[size_t(s.lods.at(0).second)]};
    one.shapes = {FxShape{{{0xFFFF, 0}}, {}, 0}};
    const FxBytes bytes = fx_bank_bytes(one);
    models.emplace_back(bytes.begin(), bytes.end());
  }
  return models;
}

struct NamedShape {
  int bank;
  uint16_t shape;
  std::string by;
};

// Every shape the flight is told to draw: the renderer's own numbers in
// GLSMR, the flight image's aircraft and weapon tables, the theatre's
// sites, wreck shapes and scenery lists, and the tasks' target photos.
std::vector<NamedShape> named_shapes() {
  std::vector<NamedShape> v;
  const struct {
    uint16_t n;
    const char *by;
  } fixed[] = {{4, "an air unit's shadow"}, {11, "the falling wreck"}, {17, "the own shadow"},
               {24, "the own aircraft"},    {31, "the own aircraft, gear up"}, {33, "its upper half"},
               {34, "its lower half"},      {35, "its brake smoke"},   {36, "a small fire puff"}};
  for (const auto &f : fixed) v.push_back({0, f.n, f.by});
  for (uint16_t n = 37; n <= 42; n++) v.push_back({0, n, "fire puff frame " + std::to_string(n - 37)});
  const FxGameFolderOptions o = fx_whole_game_options();
  const std::vector<uint8_t> dg = fx_dg_planted(o.spec[PROG_SORTY]);
  auto w16 = [&dg](size_t at) { return uint16_t(dg[at] | dg[at + 1] << 8); };
  // Type 0 stands for no aircraft; every other row is an air unit's.
  for (int t = 1; t < SORTY_AIRCRAFT_TYPE_REC_MAX; t++) {
    const size_t r = size_t(SORTY_AIRCRAFT_TYPE_REC + SORTY_AIRCRAFT_TYPE_REC_SIZE * t);
    v.push_back({0, w16(r + ACTYPE_NEAR_SHAPE), "aircraft type " + std::to_string(t) + " near"});
    v.push_back({0, w16(r + ACTYPE_FAR_SHAPE), "aircraft type " + std::to_string(t) + " far"});
  }
  for (int c = 0; c < SORTY_WEAPON_CLASS_REC_MAX; c++) {
    const size_t r = size_t(SORTY_WEAPON_CLASS_REC + SORTY_WEAPON_CLASS_REC_SIZE * c);
    if (dg[r + WCLASS_NAME]) v.push_back({0, w16(r + WCLASS_SHAPE), "weapon class " + std::to_string(c)});
  }
  const FxWorld world = fx_place_world();
  for (size_t i = 0; i < world.sites.size(); i++)
    if (world.sites[i].scenery & 0x100)
      v.push_back({1, uint16_t(world.sites[i].scenery & 0x7F), "site " + std::to_string(i)});
  v.push_back({1, uint16_t(world.wreck_shapes & 0xFF), "the hard wreck"});
  v.push_back({1, uint16_t(world.wreck_shapes >> 8), "the soft wreck"});
  // The scenery lists: magic, the five levels' type counts, each type's
  // object count, then the objects (x, z, altitude, class).
  for (const auto &e : o.extra)
    if (e.first == std::string(FX_WHOLE_THEATRE) + ".3DT") {
      const std::vector<uint8_t> &t = e.second;
      auto t16 = [&t](size_t at) { return uint16_t(t[at] | t[at + 1] << 8); };
      size_t types = 0, objects = 0;
      for (int l = 0; l < 5; l++) types += t16(size_t(2 + 2 * l));
      for (size_t k = 0; k < types; k++) objects += t16(12 + 2 * k);
      const size_t at = 12 + 2 * types;
      EXPECT_EQ(t.size(), at + 8 * objects) << e.first;
      for (size_t k = 0; k < objects && at + 8 * k + 8 <= t.size(); k++)
        v.push_back({1, uint16_t(t16(at + 8 * k + 6) & 0x7F), e.first + " object " + std::to_string(k)});
    }
  for (size_t r = 0; r < fx_mission_tasks.size(); r++)
    if (fx_mission_tasks[r].extra >= 1)
      v.push_back({2, uint16_t(fx_mission_tasks[r].extra), "task " + std::to_string(r) + "'s photo"});
  return v;
}

// Every shape named anywhere in the folder's tables and planted data is a
// shape of its bank, and no two named shapes of a bank share one model:
// each shows what it is.
TEST(GameImageRows, EveryShapeTheTablesAndPlantedDataNameIsInItsBank) {
  const std::vector<std::string> banks[3] = {bank_models(fx_art_glsmr()), bank_models(fx_art_theatre_bank()),
                                             bank_models(fx_art_photo())};
  std::map<std::string, uint16_t> look[3];
  const std::vector<NamedShape> named = named_shapes();
  ASSERT_GT(named.size(), 40u);
  for (const NamedShape &n : named) {
    SCOPED_TRACE(n.by);
    ASSERT_LT(n.shape, banks[n.bank].size()) << "no shape " << n.shape << " in bank " << n.bank;
    const auto seen = look[n.bank].emplace(banks[n.bank][n.shape], n.shape).first;
    EXPECT_EQ(seen->second, n.shape) << "bank " << n.bank << ": shape " << n.shape << " looks like shape "
                                     << seen->second;
  }
}

// The name table over the theatre's string pool: entry 0 is the empty "no
// name" of unnamed sites and class 0; every other entry has a name of its
// own, the wrecks' classes and every site's name among them.
TEST(GameImageRows, EveryEntryOfTheNameTableButTheFirstHasItsOwnName) {
  const FxWorld world = fx_place_world();
  ASSERT_LE(world.pool.size(), size_t(BLOB_STRING_POOL_LEN));
  std::vector<uint8_t> pool = world.pool;
  pool.resize(BLOB_STRING_POOL_LEN, 0);
  uint16_t table[BLOB_STRING_TABLE_LEN] = {};
  blob_name_table(pool.data(), 0, table);
  auto text = [&pool, &table](int i) { return std::string(reinterpret_cast<const char *>(pool.data()) + table[i]); };
  EXPECT_EQ(text(0), "");
  std::set<std::string> names;
  for (int i = 1; i < BLOB_STRING_TABLE_LEN; i++) {
    EXPECT_NE(text(i), "") << "entry " << i;
    EXPECT_TRUE(names.insert(text(i)).second) << "entry " << i << " repeats " << text(i);
  }
  for (const FxSite &s : world.sites) EXPECT_LT(s.name, BLOB_STRING_TABLE_LEN);
  EXPECT_NE(text(world.wreck_shapes & 0xFF), "");
  EXPECT_NE(text(world.wreck_shapes >> 8), "");
}

}  // namespace

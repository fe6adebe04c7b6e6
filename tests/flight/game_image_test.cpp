// The flight program image of the generated game folder: every row of the
// data-segment map that the flight reads as image data (a table, palette,
// divisor or constant it never writes first) is planted, and the tables
// that follow a rule follow it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "fixtures/sorty_image.h"
#include "fixtures/whole_game.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/sorty_dg.h"

namespace {

// The rows of the map the flight reads as the image gives them.
const char *const image_rows[] = {
    // Anchors and start-up: theatre files, icons, palette kinds.
    "theatre_path", "theatre_names", "ordnance_icons", "theatre_pal_kind",
    // Drawing contexts of the views and pages.
    "view_ctx_ptr", "gfx_ctx_ptr0", "gfx_ctx_ptr1", "save_ctx_ptr", "map_ctx_ptr",
    // Terrain pass and sky: visiting orders, tile maps, band rows, class tables.
    "cell_order_octants", "cell_order", "cell_origin_tab", "class_tab_ptr", "theatre_blocks", "sky_band_rows",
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

}  // namespace

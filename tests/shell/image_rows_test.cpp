// The generated game folder's front, shell and debriefing programs carry
// every table, palette, constant and text their code reads from the image:
// a walk over each program's data-segment header finds no such row left at
// zero. Rows of run-time state (set by the program before it reads them)
// and the few rows whose data may be zero are named below.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fixtures/dg_rows.h"
#include "fixtures/whole_game.h"
#include "platform/prog.h"

namespace {

// Run-time state: a range of the segment the program sets up before it
// reads it (its uninitialised data, the pages, cursor and mission copies).
struct StateRange {
  uint16_t from, to;  // [from, to)
};
struct ProgramRows {
  int id;
  const char *header, *prefix;
  std::vector<StateRange> state;
  std::vector<std::string> state_rows;  // state rows among the image data
  std::vector<std::string> may_be_zero;
};

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &n : v) s += " " + n;
  return s;
}

void expect_no_zero_rows(const ProgramRows &p) {
  const std::vector<FxDgRow> rows = fx_dg_rows(std::string(K390_TEST_SOURCE_DIR) + "/../" + p.header, p.prefix);
  ASSERT_FALSE(rows.empty()) << p.header;
  const FxGameFolderOptions o = fx_whole_game_options();
  std::vector<std::string> skip = p.state_rows;
  skip.insert(skip.end(), p.may_be_zero.begin(), p.may_be_zero.end());
  for (const FxDgRow &r : rows)
    for (const StateRange &s : p.state)
      if (r.off >= s.from && (s.to == 0 || r.off < s.to)) skip.push_back(r.name);
  const std::vector<std::string> zero = fx_dg_zero_rows(rows, fx_dg_planted(o.spec[p.id]), skip);
  EXPECT_TRUE(zero.empty()) << p.header << " rows left at zero:" << joined(zero);
}

// The ranges end at 0 for the segment's end.
TEST(ImageRows, Ruzoz) {
  expect_no_zero_rows({PROG_RUZOZ,
                       "shell/ruzoz_dg.h",
                       "RZ_",
                       // Palette queue, current palette and joystick; the
                       // break flag; the timer hook and random state; the
                       // toolkit state, pages, contexts and mission copies.
                       {{0x64A6, 0x69B4}, {0x73F2, 0x73F3}, {0xADFB, 0xAE90}, {0xB284, 0}},
                       // The mission generator's times, grid and waypoints;
                       // the briefing's site buttons.
                       {"RZ_CLOCK_TARGET", "RZ_CLOCK_LATER", "RZ_TARGET_AC_GRID", "RZ_WAYPOINTS",
                        "RZ_BRIEF_SITE_RECTS"},
                       // Weapon buttons count from 1: the table's first byte
                       // is the last of the row before it. Weapons 11-18
                       // read their picture places past the row's first
                       // 20 bytes. A flight of one has no word in the
                       // objective.
                       {"RZ_ARM_COUNTS", "RZ_ARM_PIC_POS_HI", "RZ_OBJ_FLIGHT_1"}});
}
TEST(ImageRows, Zad) {
  expect_no_zero_rows({PROG_ZAD,
                       "shell/zad_dg.h",
                       "ZAD_",
                       // Palette queue, current palette, joystick and break
                       // flag; the timer; the counters, the imported mission,
                       // sprites, contexts and cursor.
                       {{0x1EE8, 0x2609}, {0x50CB, 0x50CE}, {0x5158, 0}},
                       {},
                       // The plain medal and promotion texts are empty.
                       {"ZAD_TX_MEDAL_PLAIN", "ZAD_TX_PROMO_PLAIN"}});
}
TEST(ImageRows, Revaz) {
  // The break hook's flag, the joystick block and answers, the block's
  // pointer.
  expect_no_zero_rows({PROG_REVAZ, "shell/revaz_dg.h", "REVAZ_", {{0x0AC8, 0}}, {},
                       // Indexed by the key's character code: its words
                       // lie 62h past the row.
                       {"REVAZ_SND_NAMES"}});
}
TEST(ImageRows, Logo) {
  // The load error and the pacing word.
  expect_no_zero_rows({PROG_HGT_LOGO, "shell/logo_dg.h", "LOGO_", {{0x0C74, 0}}, {}, {}});
}
TEST(ImageRows, Rizivo) {
  // The reader, the fade's state, the timer and the cel ring are set up at
  // start; the tick rate's mode is the image's.
  expect_no_zero_rows({PROG_RIZIVO,
                       "shell/rizivo_dg.h",
                       "RZ_",
                       {{0x01B6, 0x1A0E}, {0x1A1C, 0}},
                       {"RZ_RATE_A"},
                       {}});
}

}  // namespace

// The debriefing's summary text and its import of the mission, on a data
// segment and block the test lays out: the sentence by the flight's
// result, the counts' singular, plural and large-number texts, the text cut
// at a word to its 1024-byte buffer, and the block's counts held to ZAD's
// tables.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "fixtures/zad_files.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "render3d/mission_rec.h"
#include "shell/ruzoz_dg.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"

namespace {

constexpr uint16_t DG = 0x3000, COMM = 0x2000;

struct ZadData : ::testing::Test {
  uint16_t saved_dgroup = 0, saved_comm = 0;
  void SetUp() override {
    saved_dgroup = cur_dgroup;
    saved_comm = mem_u16(0, LOW_COMM_SEG);
    mem_set(DG, 0, 0, 0x10000);
    mem_set(COMM, 0, 0, COMM_BYTES);
    cur_dgroup = DG;
    mem_w16(0, LOW_COMM_SEG, COMM);
    init_pointers();
  }
  void TearDown() override {
    cur_dgroup = saved_dgroup;
    mem_w16(0, LOW_COMM_SEG, saved_comm);
  }
  static void text(uint16_t at, const std::string &s) { mem_write(DG, at, s.c_str(), s.size() + 1); }
  static std::string summary() {
    char out[ZAD_SUMMARY_BYTES];
    summary_text(0, out, sizeof out);
    return out;
  }
};

// The summary's counts: air results 1, 2-11 and 12 or more; targets 1 and
// more; each piece a text of its own.
TEST_F(ZadData, SummaryCountsPickTheSingularPluralAndLargeTexts) {
  text(ZAD_TX_AIR_ONE, "[A1]");
  text(ZAD_FMT_AIR_SOME, "[A%u]");
  text(ZAD_FMT_AIR_MANY, "[AM%u]");
  text(ZAD_TX_TARGET_ONE, "[T1]");
  text(ZAD_FMT_TARGETS, "[T%u]");
  comm_w16(COMM_FLIGHT_RESULT, 1);  // no sentence for a crash without cause
  zad_pilot_w16(PR_ORDERS_SETTING, 2);  // no stray-target text
  struct Case {
    uint8_t by_site, other, scored, zero;
    const char *air, *targets;
  } cases[] = {
      {0, 0, 0, 0, "", ""},          {1, 0, 0, 1, "[A1]", "[T1]"},   {1, 1, 2, 0, "[A2]", "[T2]"},
      {5, 6, 10, 1, "[A11]", "[T11]"}, {6, 6, 12, 0, "[AM12]", "[T12]"},
  };
  for (const Case &c : cases) {
    dg_w8(ZAD_AIR_BY_SITE, c.by_site);
    dg_w8(ZAD_AIR_OTHER, c.other);
    dg_w8(ZAD_TARGETS_SCORED, c.scored);
    dg_w8(ZAD_ZERO_TARGETS, c.zero);
    EXPECT_EQ(summary(), std::string(c.air) + c.targets) << int(c.by_site) << "+" << int(c.other);
  }
}

// The first sentence by crash cause, scoring, landing class and result,
// with R = 2 x primary hit + secondary hit.
TEST_F(ZadData, SummarySentenceFollowsTheFlightsResult) {
  text(ZAD_PILOT_LINE, "LT ZED");
  text(ZAD_FMT_CRASH_HIT, "%s CH");
  text(ZAD_FMT_CRASH_MISS, "%s CM");
  text(ZAD_FMT_UNSCORED_HIT, "UH");
  text(ZAD_TX_UNSCORED_MISS, "UM");
  text(ZAD_FMT_UNSCORED_CRASH, "%s U %s");
  text(ZAD_FMT_CAPTURED_HIT, "PH");
  text(ZAD_TX_CAPTURED_MISS, "PM");
  text(ZAD_FMT_CAPTURED, "%s P %s");
  text(ZAD_FMT_EJECTED_HIT, "%s E %s");
  text(ZAD_FMT_EJECTED_MISS, "%s E");
  text(ZAD_FMT_LANDED_HIT, "%s L %s");
  text(ZAD_FMT_LANDED_MISS, "%s L");
  text(ZAD_TX_SENTENCE_END, ".");
  text(0x4000, "R1"), text(0x4010, "R2"), text(0x4020, "R3");
  dg_w16(uint16_t(ZAD_TX_RESULT + 2), 0x4000);
  dg_w16(uint16_t(ZAD_TX_RESULT + 4), 0x4010);
  dg_w16(uint16_t(ZAD_TX_RESULT + 6), 0x4020);
  zad_pilot_w16(PR_ORDERS_SETTING, 2);
  struct Case {
    uint16_t cause, no_score, result;
    uint8_t landing, primary, secondary;
    const char *want;
  } cases[] = {
      {2, 0, 1, 3, 1, 0, "LT ZED CH."}, {2, 0, 1, 3, 0, 0, "LT ZED CM."},   {2, 1, 1, 3, 0, 1, "LT ZED U UH."},
      {2, 1, 1, 3, 0, 0, "LT ZED U UM."}, {0, 0, 1, 3, 1, 1, "."},          {0, 0, 2, 0, 1, 0, "LT ZED P PH."},
      {0, 0, 2, 0, 0, 0, "LT ZED P PM."}, {0, 0, 2, 1, 0, 1, "LT ZED E R1."}, {0, 0, 2, 2, 0, 0, "LT ZED E."},
      {0, 0, 3, 3, 1, 0, "LT ZED L R2."}, {0, 0, 3, 3, 1, 1, "LT ZED L R3."}, {0, 0, 3, 3, 0, 0, "LT ZED L."},
  };
  for (const Case &c : cases) {
    comm_w16(COMM_CRASH_CAUSE, c.cause);
    comm_w16(COMM_NO_SCORE, c.no_score);
    comm_w16(COMM_FLIGHT_RESULT, c.result);
    dg_w8(ZAD_LANDING_CLASS, c.landing);
    dg_w8(ZAD_PRIMARY_HIT, c.primary);
    dg_w8(ZAD_SECONDARY_HIT, c.secondary);
    EXPECT_EQ(summary(), c.want) << c.cause << " " << c.no_score << " " << c.result << " " << int(c.landing);
  }
}

// Every piece at the longest its room before the next text allows, and
// the longest fields (pilot line, result text, unscored text): the text
// stays whole in its buffer. The same text for a shorter buffer is cut
// after the last whole word that fits.
TEST_F(ZadData, TheLongestSummaryFitsAndALongerTextIsCutAtAWord) {
  // Whole words of nine letters and a blank, after the fields, up to room.
  auto words = [](const std::string &fields, size_t room) {
    std::string s = fields;
    while (s.size() + 10 <= room - 1) s += "WORDWORDX ";
    return s;
  };
  struct Piece {
    uint16_t at, next;
    const char *fields;
  } pieces[] = {
      {ZAD_FMT_LANDED_HIT, 0x0A71, "%s%s"}, {ZAD_FMT_SCORE_LINE, 0x0B29, "%s%s"}, {ZAD_FMT_AIR_MANY, 0x0BA1, "%s"},
      {ZAD_FMT_TARGETS, 0x0C1B, "%s"},      {ZAD_FMT_STRAY_BOTH, 0x0C44, "%s%s"}, {ZAD_FMT_STRAY, 0x0C98, "%s"},
      {ZAD_TX_STRAY_MANY, 0x0CB2, ""},      {ZAD_TX_CIVIL, 0x0D77, ""},           {ZAD_TX_CIVIL_BOTH, 0x0D93, ""},
      {ZAD_TX_UNSCORED, 0x0AF5, ""},
  };
  std::vector<std::string> body;
  for (const Piece &p : pieces) {
    body.push_back(words("", p.next - p.at - std::strlen(p.fields)));
    text(p.at, p.fields + body.back());
  }
  text(ZAD_TX_SENTENCE_END, ".");
  const std::string pilot(ZAD_PILOT_LINE_MAX, 'P'), result = words("", 256);
  text(ZAD_PILOT_LINE, pilot);
  text(0x4000, result);
  dg_w16(uint16_t(ZAD_TX_RESULT + 6), 0x4000);
  comm_w16(COMM_FLIGHT_RESULT, 3);
  comm_w16(COMM_NO_SCORE, 1);
  dg_w8(ZAD_LANDING_CLASS, 3);
  dg_w8(ZAD_PRIMARY_HIT, 1);
  dg_w8(ZAD_SECONDARY_HIT, 1);
  dg_w8(ZAD_AIR_BY_SITE, 200);
  dg_w8(ZAD_AIR_OTHER, 55);
  dg_w8(ZAD_TARGETS_SCORED, 250);
  dg_w8(ZAD_ZERO_TARGETS, 5);
  dg_w8(ZAD_KIND7_COUNT, 255);
  dg_w8(ZAD_AIR_NO_SITE, 1);
  dg_w8(ZAD_CIVIL_COUNT, 1);
  // The pieces in the summary's order with their fields filled; m = the
  // other air results + the zero-point targets.
  const std::string full = pilot + result + body[0] + "." + "65535" + body[9] + body[1] + "255" + body[2] + "255" +
                           body[3] + "255" + "60" + body[4] + body[5] + body[6] + body[7] + body[8];
  char out[ZAD_SUMMARY_BYTES];
  EXPECT_EQ(summary_text(65535, out, sizeof out), full.size());
  EXPECT_EQ(std::string(out), full);
  ASSERT_LT(full.size(), size_t(ZAD_SUMMARY_BYTES));
  char small[300];
  summary_text(65535, small, sizeof small);
  size_t cut = sizeof small - 1;
  while (full[cut] != ' ') cut--;
  EXPECT_EQ(std::string(small), full.substr(0, cut));
}

// The block's counts are held to the room of ZAD's tables: 80 sites keep
// 75, the units after them are still read in place, and a pool of more
// than 127 strings names only the first 128.
TEST_F(ZadData, ImportHoldsTheBlocksCountsToTheTables) {
  FxZadFlight f;
  f.sites = 80;
  f.units = 2;
  f.names.clear();
  for (int i = 0; i < 140; i++) f.names.push_back("N" + std::to_string(i));
  f.log = {{0, 1, 2, 8, 0}, {7, 3, 4, 1, 0x81}};
  const std::vector<uint8_t> block = fx_zad_block(f);
  mem_write(COMM, 0, block.data(), block.size());
  const uint16_t guard = 0xBEEF;
  dg_w16(ZAD_SPR_DOT - 2, guard);  // the word after the site table's room
  blob_import();
  name_table_build();
  EXPECT_EQ(dg_u16(ZAD_SITE_COUNT), ZAD_SITES_MAX);
  EXPECT_EQ(dg_u16(ZAD_UNIT_COUNT), 2);
  EXPECT_EQ(dg_u16(uint16_t(ZAD_SITES + SITE_REC_SIZE * 74 + SITE_X)), 1000 + 100 * 74);
  EXPECT_EQ(dg_u16(uint16_t(ZAD_SPR_DOT - 2)), guard);
  // Every cell of the grid and the log after the skipped sites.
  EXPECT_EQ(dg_u8(ZAD_TERRAIN_GRID + 200), f.ground_class);
  EXPECT_EQ(dg_u16(uint16_t(ZAD_EVENT_LOG + 6)), 7);
  EXPECT_EQ(dg_u8(uint16_t(ZAD_EVENT_LOG + 6 + 4)), 1);
  EXPECT_EQ(dg_u8(uint16_t(ZAD_EVENT_LOG + 6 + 5)), 0x81);
  // Names: entry i at the pool's i-th string, 128 entries and no more.
  char buf[16];
  EXPECT_STREQ(e_name(0, buf, 15), "N0");
  EXPECT_STREQ(e_name(127, buf, 15), "N127");
  EXPECT_EQ(dg_u8(ZAD_STRING_POOL), 'N');  // the table stops before the pool
}

}  // namespace

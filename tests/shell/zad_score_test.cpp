// The debriefing's rules on a data segment the test lays out: the score of
// short event logs for each event, target mark and orders setting, the
// difficulty, ejection and fuel scaling, every rank step, each medal and
// ribbon with its edge, and the clock, map and ground-class helpers. The
// expected values are worked out here from the tables the test wrote.
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "platform/comm.h"
#include "platform/mem.h"
#include "render3d/mission_rec.h"
#include "shell/ruzoz_dg.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"

namespace {

// Builds the debriefing's memory by hand, calls its scoring, promotion, award and layout routines
// on it, and checks what they return or leave behind. The routines find their input through the
// current data segment and a low-memory word naming the shared block, so the fixture redirects
// both before a test and restores them afterwards. A test then overwrites the table words, pilot
// fields or log records its rule depends on, runs the routine and reads the result bytes back.
// Table-driven tests run all rows inside one fixture, so state carries over from row to row unless
// the loop resets it.
constexpr uint16_t DG = 0x3000, COMM = 0x2000;

// The words of the point tables: every word from 0DB6h up to the kind
// rows its own value, so that each rule's pick shows in the sum.
int16_t W(uint16_t at) { return int16_t(10 + (at - 0x0DB6)); }
// Mirror of the orders setting in the pilot record. The expectation lambdas capture nothing so
// that they convert to plain function pointers, and they pick their table column through this
// variable instead.
uint16_t orders_now;
// Reads a point row with one word per orders setting: T(0x0DEC) under orders 1 reads 0DEEh, which
// the fixture filled with 10 + 38h = 66.
int16_t T(uint16_t k) { return int16_t(dg_u16(uint16_t(k + 2 * orders_now))); }
// Reads one fixed word whatever the orders setting. Such a word can lie inside a row that T reads:
// F(0x0E00) is the orders 1 entry of T(0x0DFE).
int16_t F(uint16_t k) { return dg_s16(k); }
// The low four bits of the kind byte select the column of a 16-word row, one row per orders
// setting. Kind 23h under orders 2 gives column 3 of the third row, 200 + 32 + 3 = 235.
int16_t kind_pts(uint8_t kind) { return dg_s16(uint16_t(0x0E08 + 32 * orders_now + 2 * (kind & 15))); }

// One log record in an order handy for braces, not the stored order. A mark is ORed into the code,
// and the position defaults to map column 1, which is ground class 0 in the fixture's grid.
struct Ev {
  uint8_t code, value, x = 0x10, z = 0x10;
  uint16_t time = 0;
};

// Gives the tests zeroed segments with known tables. Tests rely on the zeros too: an unset flight
// result means no ejection or fuel scaling, and unset promotion minimums are met by anything.
struct Zad : ::testing::Test {
  uint16_t saved_dgroup = 0, saved_comm = 0;
  void SetUp() override {
    // Both values are saved before anything is redirected, since they are process-wide and later
    // tests in the same binary would otherwise run on this layout.
    saved_dgroup = cur_dgroup;
    saved_comm = mem_u16(0, LOW_COMM_SEG);
    // Clears the full 64K, so flags, counters and log records left by an earlier test cannot reach
    // this one.
    mem_set(DG, 0, 0, 0x10000);
    mem_set(COMM, 0, 0, COMM_BYTES);
    cur_dgroup = DG;
    mem_w16(0, LOW_COMM_SEG, COMM);
    // Far pointers are stored offset first, then segment. The second pair points at the pilot
    // record inside the same block that pilot_w writes through.
    dg_w16(ZAD_COMM_PTR, 0);
    dg_w16(uint16_t(ZAD_COMM_PTR + 2), COMM);
    dg_w16(ZAD_PILOT_PTR, COMM_PILOT);
    dg_w16(uint16_t(ZAD_PILOT_PTR + 2), COMM);
    // The address itself makes the value: 0DB6h holds 10, 0DB8h holds 12, and so on. The two loops
    // below then overwrite the penalty rows with negative words, so this fill has to come first.
    for (uint16_t at = 0x0DB6; at < 0x0E08; at += 2) dg_w16(at, uint16_t(W(at)));
    // Launch warnings and spotting cost points: negative words.
    for (uint16_t o = 0; o < 3; o++) {
      dg_w16(uint16_t(0x0DF2 + 2 * o), uint16_t(-50 - 10 * o));
      dg_w16(uint16_t(0x0DE6 + 2 * o), uint16_t(-20 - 5 * o));
    }
    // Values run from 200 for row 0, column 0 to 247 for row 2, column 15, so a wrong row or
    // column shows as a different score.
    for (uint16_t o = 0; o < 3; o++)
      for (uint16_t k = 0; k < 16; k++) dg_w16(uint16_t(0x0E08 + 32 * o + 2 * k), uint16_t(200 + 16 * o + k));
    // Neutral factors: eight eighths everywhere.
    for (uint16_t at = 0x0E68; at < 0x0E90; at += 2) dg_w16(at, 8);
    dg_w8(ZAD_LANDING_CLASS, 3);
    // Sites: 0 base, 1 plain target, 2 with flags bit 1000h, 3 airfield
    // (0100h), 4 of a kind with bit 6, 5 of a kind with bit 7, 6 with
    // flags bit 2 (the home of an aircraft).
    const uint16_t flags[] = {0x0008, 0, 0x1000, 0x0100, 0, 0, 0x0004};
    // Ground class of the site with the same index, stored in the low byte of its scenery word.
    // The class then selects the kind byte set below: site 4 has class 3 and so kind 41h.
    const uint8_t cls[] = {1, 2, 2, 2, 3, 4, 2};
    dg_w16(ZAD_SITE_COUNT, 7);
    for (uint16_t s = 0; s < 7; s++) {
      dg_w16(uint16_t(ZAD_SITES + 16 * s + SITE_FLAGS), flags[s]);
      dg_w16(uint16_t(ZAD_SITES + 16 * s + SITE_SCENERY), uint16_t(0x100 + cls[s]));
    }
    // Class 2 gets a kind with bits 6 and 7 clear, which scores from the kind rows; the next two
    // have bit 6 and bit 7 set and leave those rows for other words.
    dg_w8(ZAD_CLASS_KIND + 2, 0x23);
    dg_w8(ZAD_CLASS_KIND + 3, 0x41);
    dg_w8(ZAD_CLASS_KIND + 4, 0x85);
    // Ground class 1 east of x byte 80h, 0 west of it.
    for (int c = 0; c < 256; c++) dg_w8(uint16_t(ZAD_TERRAIN_GRID + c), (c & 15) >= 8 ? 1 : 0);
    // Aircraft homes for code 3: type 1 none (FFFFh), 2 home 0, 3 site 6, 4 site 1.
    const uint16_t homes[] = {0, 0xFFFF, 0, 6, 1};
    for (uint16_t v = 0; v < 5; v++) dg_w16(uint16_t(ZAD_AIR_SITE_WORDS + 32 * v), homes[v]);
    // Has to follow the clearing of the shared block, which would wipe the setting while
    // orders_now kept its own copy.
    set_orders(0);
  }
  void TearDown() override {
    cur_dgroup = saved_dgroup;
    mem_w16(0, LOW_COMM_SEG, saved_comm);
  }
  // Changes the pilot's word and the test's mirror together. Writing the pilot word alone would
  // leave T and kind_pts reading the column of the previous setting.
  static void set_orders(uint16_t o) {
    orders_now = o;
    pilot_w(PR_ORDERS_SETTING, o);
  }
  static void pilot_w(uint16_t f, uint16_t v) { comm_w16(uint16_t(COMM_PILOT + f), v); }
  static uint16_t pilot(uint16_t f) { return comm_u16(uint16_t(COMM_PILOT + f)); }
  // Writes the records from slot 0 in their stored form: time word, x, z, code, value, six bytes
  // in all.
  static void log(const std::vector<Ev> &evs) {
    int i = 0;
    for (const Ev &e : evs) {
      const uint16_t at = uint16_t(ZAD_EVENT_LOG + 6 * i++);
      dg_w16(at, e.time);
      dg_w8(uint16_t(at + 2), e.x);
      dg_w8(uint16_t(at + 3), e.z);
      dg_w8(uint16_t(at + 4), e.code);
      dg_w8(uint16_t(at + 5), e.value);
    }
    // A zero code ends the log. Without it, a short log would run on into records left by a longer
    // one from the previous row of the same test.
    dg_w8(uint16_t(ZAD_EVENT_LOG + 6 * i + 4), 0);
  }
};

// Mark bits in the code byte, and an x byte whose high four bits give grid column 9, in the half
// of the map with ground class 1.
constexpr uint8_t PRI = 0x80, SEC = 0x40, EAST = 0x90;

// One log, one orders setting and the sum it must score (with neutral
// factors the score is the sum).
struct ScoreCase {
  const char *what;
  uint16_t orders;
  std::vector<Ev> log;
  int (*expect)();
};

// Both orders of a primary and a secondary site hit end at the same sum. Secondary first gives 82,
// then 64 + 84 - 82 as the primary arrives, 148 in all; primary first gives 64 + 84 = 148. Marked
// objects get no such correction.
TEST_F(Zad, ScoreOfEachEventAndMark) {
  const ScoreCase cases[] = {
      {"plain site, orders 0", 0, {{8, 0}, {1, 1}}, [] { return int(F(0x0DE0)); }},
      {"plain site, orders 1", 1, {{8, 0}, {1, 1}}, [] { return int(T(0x0DF8)); }},
      {"plain site, orders 2", 2, {{8, 0}, {12, 1}}, [] { return int(T(0x0DF8)); }},
      {"flag 1000h site, orders 0", 0, {{1, 2}}, [] { return F(0x0DF8) - T(0x0DF2); }},
      {"flag 1000h site, orders 1", 1, {{1, 2}}, [] { return T(0x0DF8) - T(0x0DF2); }},
      {"airfield site", 0, {{1, 3}}, [] { return int(T(0x0DCE)); }},
      {"site of a bit-6 kind", 2, {{12, 4}}, [] { return int(T(0x0DCE)); }},
      {"primary site", 1, {{1, 1 | 0, 0x10, 0x10}, {1 | PRI, 1}}, [] { return T(0x0DF8) + T(0x0DEC); }},
      {"secondary then primary", 0, {{1 | SEC, 1}, {1 | PRI, 1}},
       [] { return F(0x0DFE) + T(0x0DEC) + F(0x0E00) - F(0x0DFE); }},
      {"primary then secondary", 0, {{1 | PRI, 1}, {12 | SEC, 1}}, [] { return T(0x0DEC) + F(0x0E00); }},
      {"object primary", 2, {{2 | PRI, 1}}, [] { return int(T(0x0DEC)); }},
      {"object secondary after primary", 1, {{2 | PRI, 1}, {2 | SEC, 1}},
       [] { return T(0x0DEC) + T(0x0DFE); }},
      {"object primary after secondary, no correction", 0, {{2 | SEC, 1}, {2 | PRI, 1}},
       [] { return T(0x0DFE) + T(0x0DEC); }},
      {"plain object, ground 0", 0, {{2, 1}}, [] { return int(kind_pts(0x23)); }},
      {"plain object, orders 2", 2, {{2, 1}}, [] { return int(kind_pts(0x23)); }},
      {"plain object, ground 1", 1, {{2, 1, EAST, 0x10}}, [] { return int(T(0x0DCE)); }},
      {"object of a bit-6 kind", 0, {{2, 4}}, [] { return int(T(0x0DCE)); }},
      {"object of a bit-7 kind", 1, {{2, 5}}, [] { return int(T(0x0DBC)); }},
      {"aircraft without a home", 0, {{3, 1}}, [] { return int(T(0x0DC8)); }},
      {"aircraft, home 0, orders 1", 1, {{3, 2}}, [] { return int(T(0x0E02)); }},
      {"aircraft from a flag-2 site", 2, {{3, 3}}, [] { return int(T(0x0DB6)); }},
      {"aircraft from another site", 1, {{3, 4}}, [] { return int(T(0x0DC2)); }},
      {"aircraft, orders 0", 0, {{3, 4}}, [] { return int(F(0x0DDA)); }},
      {"aircraft flagged, orders 0", 0, {{8, 0}, {3, 0x84}}, [] { return T(0x0DC2) - T(0x0DE6); }},
      {"aircraft primary", 0, {{3 | PRI, 4}}, [] { return int(T(0x0DEC)); }},
      {"aircraft type past the table has no home", 0, {{3, 100}}, [] { return int(T(0x0DC8)); }},
      {"spotted and launch warning", 1, {{6, 3}, {7, 1}}, [] { return T(0x0DE6) + T(0x0DF2); }},
      {"weapon release and code 5", 0, {{4, 0}, {5, 1}}, [] { return 0; }},
      {"target events plain", 0, {{10, 1}, {11, 1}}, [] { return 0; }},
      {"target events marked", 1, {{11 | PRI, 0}, {10 | SEC, 0}}, [] { return T(0x0DEC) + F(0x0E00); }},
      {"code 8 raises a negative sum", 0, {{7, 1}, {8, 0}, {1, 1}}, [] { return int(F(0x0DE0)); }},
      {"code 8 at the start raises too", 0, {{8, 0}, {7, 1}, {8, 0}, {6, 1}}, [] { return int(T(0x0DE6)); }},
      {"clock, orders 0", 0, {{9, 0}, {9, 0}, {9, 0, EAST, 0x10}}, [] { return 2; }},
      {"clock, orders 2", 2, {{9, 0}, {9, 0}, {9, 0}, {9, 0}}, [] { return 0; }},
  };
  for (const ScoreCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Comes before both the call and c.expect(), because the lambda reads the tables through
    // orders_now at the moment it runs.
    set_orders(c.orders);
    log(c.log);
    // The score comes back as an unsigned word, so the expected int is cut to 16 bits too; a sum
    // of -20 compares as 65516.
    EXPECT_EQ(score(256), uint16_t(c.expect()));
  }
}

TEST_F(Zad, NegativeScoreWithoutEndIsAWord) {
  // The code 8 at the start cannot help a loss that comes after it. With no later code 8 the
  // warning's -50 stands and is returned as 65486.
  log({{8, 0}, {7, 1}});
  EXPECT_EQ(score(256), uint16_t(-50));
}

TEST_F(Zad, ClockTicksUnderOrders1) {
  set_orders(1);
  // The ticks lie over ground class 0. Under orders 1 they pay on each fourth tick, unlike orders
  // 0, where a tick there is worth a point by itself.
  std::vector<Ev> ticks(8, Ev{9, 0});
  log(ticks);
  EXPECT_EQ(score(256), 2) << "one point at the 4th and 8th tick";
  pilot_w(PR_BAY_OPTION, 1);
  EXPECT_EQ(score(256), 1 + 2) << "the 8th tick gives 2 with the bay option";
  // The argument is the index of the last record scored, inclusive. Seven ticks reach the fourth
  // but not the eighth, so the bay option adds nothing here.
  EXPECT_EQ(score(6), 1) << "records 0..6 hold seven ticks";
}

TEST_F(Zad, ScoreCountsWhatWasHit) {
  set_orders(0);
  dg_w16(0x0DE0, 0);  // sites of orders 0 worth nothing are counted apart
  // Spreads the hits so that each lands in a different counter, apart from the marked site and the
  // plain object, which share the scored one. The last aircraft is type 3 with bit 7 set, and its
  // home is site 6.
  log({{8, 0}, {1 | PRI, 1}, {1, 1}, {2, 1}, {1, 3}, {2, 5}, {3, 1}, {3, 4}, {3, 3 | 0x80}, {8, 0}});
  score(256);
  EXPECT_EQ(dg_u8(ZAD_PRIMARY_HIT), 1);
  EXPECT_EQ(dg_u8(ZAD_SECONDARY_HIT), 0);
  EXPECT_EQ(dg_u8(ZAD_TARGETS_SCORED), 2) << "the primary and the plain object";
  EXPECT_EQ(dg_u8(ZAD_ZERO_TARGETS), 1);
  EXPECT_EQ(dg_u8(ZAD_CIVIL_COUNT), 1);
  EXPECT_EQ(dg_u8(ZAD_KIND7_COUNT), 1);
  EXPECT_EQ(dg_u8(ZAD_AIR_NO_SITE), 1);
  EXPECT_EQ(dg_u8(ZAD_AIR_OTHER), 1);
  EXPECT_EQ(dg_u8(ZAD_AIR_BY_SITE), 1);
  // A shorter score clears them first.
  score(0);
  EXPECT_EQ(dg_u8(ZAD_PRIMARY_HIT), 0);
  EXPECT_EQ(dg_u8(ZAD_AIR_OTHER), 0);
}

TEST_F(Zad, ScoreStopsAtTheLogsEnd) {
  // A log whose every slot is filled ends after its 256th record.
  for (int i = 0; i < ZAD_EVENT_RECS; i++) {
    dg_w8(uint16_t(ZAD_EVENT_LOG + 6 * i + 4), 9);
    dg_w8(uint16_t(ZAD_EVENT_LOG + 6 * i + 2), 0x10);
    dg_w8(uint16_t(ZAD_EVENT_LOG + 6 * i + 3), 0x10);
  }
  // Puts a countable tick just past the last slot. Reading one record too far would make the score
  // 257 instead of 256.
  dg_w8(uint16_t(ZAD_EVENT_LOG + 6 * ZAD_EVENT_RECS + 4), 9);
  EXPECT_EQ(score(256), 256);
  EXPECT_EQ(score(9), 10);
}

TEST_F(Zad, ScaledByDifficultyEjectionAndFuel) {
  // Sum 160 from one primary object under orders 0.
  dg_w16(0x0DEC, 160);
  log({{8, 0}, {2 | PRI, 1}, {8, 0}});
  // These four settings index four factor tables: theatre 1 takes the word at 0E6Ah, mission kind
  // 2 the one at 0E76h, enemy level 3 the one at 0E80h, and flight option 1 the one at 0E84h.
  pilot_w(PR_THEATRE, 1);
  pilot_w(PR_MISSION_KIND, 2);
  pilot_w(PR_ENEMY_LEVEL, 3);
  pilot_w(PR_FLIGHT_OPTION, 1);
  dg_w16(0x0E68 + 2, 12);
  dg_w16(0x0E72 + 4, 10);
  dg_w16(0x0E7A + 6, 7);
  dg_w16(0x0E82 + 2, 9);
  // Each step truncates: 160*12/8 = 240, *10/8 = 300, *7/8 = 262, *9/8 = 294.
  EXPECT_EQ(score(256), 294);
  // An ejection after the logged end scales by the landing class's word.
  comm_w16(COMM_FLIGHT_RESULT, 2);
  dg_w8(ZAD_LANDING_CLASS, 0);
  dg_w16(0x0E88, 4);
  EXPECT_EQ(score(256), 294 * 4 / 8);
  // Without the end record there is no such scaling.
  EXPECT_EQ(score(1), 294);
  // Result 3 switches to fuel scaling. The landing class word is still 4, yet 6999 leaves 294
  // unchanged, so the two scalings do not mix. The lower edges are inclusive: 7000 gives 330, 9000
  // gives 367 and 11500 gives 404.
  comm_w16(COMM_FLIGHT_RESULT, 3);
  struct {
    uint16_t fuel, score;
  } fuel[] = {{6999, 294}, {7000, 294 * 9 / 8}, {8999, 294 * 9 / 8}, {9000, 294 * 10 / 8},
              {11499, 294 * 10 / 8}, {11500, 294 * 11 / 8}, {60000, 294 * 11 / 8}};
  for (auto f : fuel) {
    comm_w16(COMM_FUEL_ESTIMATE, f.fuel);
    EXPECT_EQ(score(256), f.score) << "fuel " << f.fuel;
  }
}

TEST_F(Zad, NegativeFactorTruncatesTowardZero) {
  dg_w16(0x0DEC, 13);
  log({{2 | PRI, 1}});
  // Division has to drop the fraction as C++ does; an arithmetic shift right by 3 would round -39
  // / 8 down to -5.
  dg_w16(0x0E68, uint16_t(-3));
  EXPECT_EQ(score(256), uint16_t(-4)) << "13 x -3 / 8 = -4.875";
}

// --- rank ---

constexpr uint16_t CAREER_MIN[6] = {100, 500, 1500, 4000, 10000, 30000};
// Minimum of career points divided by missions in whole numbers. 1500 over 15 missions is 100 and
// meets row 2, while over 16 it is 93 and fails.
constexpr uint16_t AVERAGE_MIN[6] = {0, 50, 100, 150, 200, 250};
// The last row also works as an exact count for rank 5: mission 99 promotes, but mission 100 does
// not, although it meets all three minimums.
constexpr uint16_t MISSIONS_MIN[6] = {1, 5, 15, 30, 50, 99};

// Pilot state before the check and the rank and flags expected after it. Capture turns a promotion
// into a withheld one except for rank 5 on mission 99; an unscored flight sets neither flag.
struct Promo {
  const char *what;
  uint16_t rank;
  uint32_t career;
  uint16_t missions;
  uint8_t captured;
  uint16_t no_score;
  uint16_t rank_after;
  uint8_t promoted, withheld;
};

TEST_F(Zad, PromotionSteps) {
  for (int j = 0; j < 6; j++) {
    dg_w16(uint16_t(ZAD_PROMO_CAREER + 2 * j), CAREER_MIN[j]);
    dg_w16(uint16_t(ZAD_PROMO_AVERAGE + 2 * j), AVERAGE_MIN[j]);
    dg_w16(uint16_t(ZAD_PROMO_MISSIONS + 2 * j), MISSIONS_MIN[j]);
  }
  // Rows are searched from the pilot's rank upward, and a match raises the rank by one whichever
  // row it was. Rank 1 with 20000 points and 60 missions meets row 4 but becomes rank 2; rank 3
  // with 600 points would meet row 1, which is not looked at.
  const Promo cases[] = {
      {"rank 0 meets row 0", 0, 100, 1, 0, 0, 1, 1, 0},
      {"career one short", 0, 99, 1, 0, 0, 0, 0, 0},
      {"rank 2 meets its own row", 2, 1500, 15, 0, 0, 3, 1, 0},
      {"one mission short", 2, 1500, 14, 0, 0, 2, 0, 0},
      {"average one short", 2, 1500, 16, 0, 0, 2, 0, 0},
      {"rows below the rank are not searched", 3, 600, 10, 0, 0, 3, 0, 0},
      {"a higher row still gives one step", 1, 20000, 60, 0, 0, 2, 1, 0},
      {"a career past 65535 meets every career row", 1, 70000, 50, 0, 0, 2, 1, 0},
      {"an average past 65535 meets every average row", 0, 0x7FFFFFFF, 1, 0, 0, 1, 1, 0},
      {"a career of 2^31 stops", 0, 0x80000000u, 1, 0, 0, 0, 0, 0},
      {"rank 5 before the 99th mission", 5, 60000, 98, 0, 0, 5, 0, 0},
      {"rank 5 past the 99th mission", 5, 60000, 100, 0, 0, 5, 0, 0},
      {"rank 5 on the 99th mission", 5, 60000, 99, 0, 0, 6, 1, 0},
      {"rank 6 is the top", 6, 60000, 99, 0, 0, 6, 0, 0},
      {"captured: withheld", 2, 1500, 15, 1, 0, 2, 0, 1},
      {"captured at rank 5 on the 99th", 5, 60000, 99, 1, 0, 6, 1, 0},
      {"unscored flight", 0, 100, 1, 0, 1, 0, 0, 0},
  };
  for (const Promo &c : cases) {
    SCOPED_TRACE(c.what);
    pilot_w(PR_RANK, c.rank);
    comm_w32(uint16_t(COMM_PILOT + PR_CAREER), c.career);
    pilot_w(PR_MISSIONS, c.missions);
    dg_w8(ZAD_CAPTURED, c.captured);
    comm_w16(COMM_NO_SCORE, c.no_score);
    // Both flags are cleared so that a row expecting 1 cannot pass on what an earlier row left.
    dg_w8(ZAD_PROMOTED, 0);
    dg_w8(ZAD_PROMO_WITHHELD, 0);
    promotion_check();
    EXPECT_EQ(pilot(PR_RANK), c.rank_after);
    EXPECT_EQ(dg_u8(ZAD_PROMOTED), c.promoted);
    EXPECT_EQ(dg_u8(ZAD_PROMO_WITHHELD), c.withheld);
  }
}

TEST_F(Zad, PromotionWithNoMissionDividesNothing) {
  // Every row met by nothing at all: only the average needs a mission.
  pilot_w(PR_RANK, 0);
  // The minimum tables are still zero here, so career and mission count pass in each row. The
  // average would divide by zero missions, and the pilot must simply keep the rank.
  pilot_w(PR_MISSIONS, 0);
  comm_w32(uint16_t(COMM_PILOT + PR_CAREER), 5000);
  promotion_check();
  EXPECT_EQ(pilot(PR_RANK), 0);
  EXPECT_EQ(dg_u8(ZAD_PROMOTED), 0);
}

// --- medals and ribbons ---

struct Award {
  const char *what;
  uint16_t last, missions;
  // Starting counts; medal and ribbon fields not listed start at 0, because the loop clears them
  // first.
  std::vector<std::pair<uint16_t, uint16_t>> before;  // pilot field, value
  uint16_t hits = 0, damage = 0, no_score = 0;
  uint8_t captured = 0, primary = 0;
  std::vector<std::pair<uint16_t, uint16_t>> after;   // pilot field, value
  // Expected result bytes. A row that leaves them out still asserts zero, so it also checks that
  // nothing else was awarded or withheld.
  uint8_t medal = 0, withheld = 0, service = 0, first = 0;
};

// Word offsets in the pilot record, two bytes per medal. They hold counts, not flags: a second
// medal 5 makes the word 2.
constexpr uint16_t M1 = PR_MEDALS, M2 = PR_MEDALS + 2, M3 = PR_MEDALS + 4, M4 = PR_MEDALS + 6,
                   M5 = PR_MEDALS + 8, M6 = PR_MEDALS + 10;
constexpr uint16_t R0 = PR_RIBBONS, R1 = PR_RIBBONS + 2, R2 = PR_RIBBONS + 4, R3 = PR_RIBBONS + 6,
                   R4 = PR_RIBBONS + 8;

TEST_F(Zad, AwardRules) {
  // The score is tried against medal 6 first and then downward, and a medal already held costs
  // more the next time. One medal 5 held raises its price from 900 to 1800, so 1799 falls through
  // to medal 4. Capture or an unscored flight reports the medal as withheld and leaves its count
  // alone.
  const Award cases[] = {
      {"nothing", 50, 1, {}, 0, 0, 0, 0, 0, {{M2, 0}, {R1, 0}}},
      {"first ribbon on an unscored hit", 0, 3, {}, 0, 0, 1, 0, 1, {{R0, 1}}, 0, 0, 0, 1},
      {"no first ribbon without a hit", 0, 3, {}, 0, 0, 1, 0, 0, {{R0, 0}}},
      {"unscored flights earn no service ribbon", 0, 5, {}, 0, 0, 1, 0, 1, {{R1, 0}}, 0, 0, 0, 1},
      {"service ribbon 1 at 5", 0, 5, {}, 0, 0, 0, 0, 0, {{R1, 1}}, 0, 0, 1},
      {"service ribbon 1 at 9", 0, 9, {}, 0, 0, 0, 0, 0, {{R1, 1}}, 0, 0, 1},
      {"none at 4", 0, 4, {}, 0, 0, 0, 0, 0, {{R1, 0}}},
      {"ribbon 1 held, 7 missions", 0, 7, {{R1, 1}}, 0, 0, 0, 0, 0, {{R1, 1}, {R2, 0}}},
      {"ribbon 2 replaces 1 at 10", 0, 10, {{R1, 1}}, 0, 0, 0, 0, 0, {{R1, 0}, {R2, 1}}, 0, 0, 2},
      {"ribbon 2 held at 10", 0, 10, {{R2, 1}}, 0, 0, 0, 0, 0, {{R2, 1}}, 0, 0, 0},
      {"ribbon 3 at 30", 0, 30, {{R2, 1}}, 0, 0, 0, 0, 0, {{R3, 1}}, 0, 0, 3},
      {"ribbons 2 and 3 together at 30", 0, 30, {}, 0, 0, 0, 0, 0, {{R2, 1}, {R3, 1}}, 0, 0, 3},
      {"ribbon 3 at 59", 0, 59, {{R2, 1}}, 0, 0, 0, 0, 0, {{R3, 1}}, 0, 0, 3},
      {"ribbon 4 replaces 3 at 60", 0, 60, {{R2, 1}, {R3, 1}}, 0, 0, 0, 0, 0, {{R3, 0}, {R4, 1}}, 0, 0, 4},
      {"medal 1 for hits and damage", 0, 1, {}, 7, 0x0C, 0, 0, 0, {{M1, 1}}, 1},
      {"medal 1 needs 7 hits", 0, 1, {}, 6, 0x0C, 0, 0, 0, {{M1, 0}}},
      {"medal 1 needs both damage bits", 0, 1, {}, 9, 0x04, 0, 0, 0, {{M1, 0}}},
      {"medal 6 above 1200", 1201, 1, {}, 0, 0, 0, 0, 0, {{M6, 1}, {M5, 0}}, 6},
      {"1200 is medal 5", 1200, 1, {}, 0, 0, 0, 0, 0, {{M6, 0}, {M5, 1}}, 5},
      {"medal 6 held: medal 5 again", 1300, 1, {{M6, 1}}, 0, 0, 0, 0, 0, {{M6, 1}, {M5, 1}}, 5},
      {"second medal 5 at 1800", 1800, 1, {{M6, 1}, {M5, 1}}, 0, 0, 0, 0, 0, {{M5, 2}}, 5},
      {"1799 with one medal 5 is medal 4", 1799, 1, {{M6, 1}, {M5, 1}}, 0, 0, 0, 0, 0, {{M5, 1}, {M4, 1}}, 4},
      {"899 is medal 4", 899, 1, {}, 0, 0, 0, 0, 0, {{M4, 1}}, 4},
      {"599 is medal 3", 599, 1, {}, 0, 0, 0, 0, 0, {{M3, 1}}, 3},
      {"299 is medal 2", 299, 1, {}, 0, 0, 0, 0, 0, {{M2, 1}}, 2},
      {"99 is nothing", 99, 1, {}, 0, 0, 0, 0, 0, {{M2, 0}}},
      {"third medal 2 at 300 with two medals 3", 300, 1, {{M2, 2}, {M3, 1}}, 0, 0, 0, 0, 0, {{M2, 3}}, 2},
      {"nine medals 2 are the most", 1000, 1, {{M6, 1}, {M5, 1}, {M4, 1}, {M3, 3}, {M2, 9}}, 0, 0, 0, 0, 0,
       {{M2, 9}}},
      {"16-bit threshold: 73 x 900 wraps to 164", 200, 1, {{M6, 1}, {M5, 72}}, 0, 0, 0, 0, 0, {{M5, 73}}, 5},
      {"captured: medal 6 withheld", 1201, 1, {}, 0, 0, 0, 1, 0, {{M6, 0}}, 0, 6},
      {"unscored: medal 2 withheld", 150, 1, {}, 0, 0, 1, 0, 0, {{M2, 0}}, 0, 2},
  };
  for (const Award &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the six medal words and five ribbon words, as awards made by one row would raise the
    // thresholds of the next.
    mem_set(COMM, uint16_t(COMM_PILOT + PR_MEDALS), 0, 12);
    mem_set(COMM, uint16_t(COMM_PILOT + PR_RIBBONS), 0, 10);
    for (auto [f, v] : c.before) pilot_w(f, v);
    pilot_w(PR_LAST, c.last);
    pilot_w(PR_MISSIONS, c.missions);
    comm_w16(COMM_HITS_TAKEN, c.hits);
    comm_w16(COMM_DAMAGE_MASK, c.damage);
    comm_w16(COMM_NO_SCORE, c.no_score);
    dg_w8(ZAD_CAPTURED, c.captured);
    dg_w8(ZAD_PRIMARY_HIT, c.primary);
    // The result bytes are set to 0 before the call, so any value found afterwards comes from this
    // row.
    for (uint16_t r : {ZAD_MEDAL_AWARDED, ZAD_MEDAL_WITHHELD, ZAD_SERVICE_RIBBON, ZAD_FIRST_RIBBON}) dg_w8(r, 0);
    award_check();
    for (auto [f, v] : c.after) EXPECT_EQ(pilot(f), v) << "pilot field +" << f;
    EXPECT_EQ(dg_u8(ZAD_MEDAL_AWARDED), c.medal);
    EXPECT_EQ(dg_u8(ZAD_MEDAL_WITHHELD), c.withheld);
    EXPECT_EQ(dg_u8(ZAD_SERVICE_RIBBON), c.service);
    EXPECT_EQ(dg_u8(ZAD_FIRST_RIBBON), c.first);
  }
}

// --- the ribbon bar ---

TEST_F(Zad, RibbonBarOrderAndCut) {
  // Room for exactly the twelve strips the bar can hold. The full set below would be fourteen, so
  // the last two basic ribbons are cut.
  uint8_t list[12];
  // A fresh pilot wears the three basic ribbons only.
  ASSERT_EQ(ribbon_list(list), 3);
  EXPECT_EQ(std::vector<uint8_t>(list, list + 3), (std::vector<uint8_t>{11, 12, 13}));
  pilot_w(M1, 1);
  pilot_w(M4, 2);
  pilot_w(R2, 1);
  ASSERT_EQ(ribbon_list(list), 6);
  // Numbers 0 to 5 stand for the medal fields in order, 6 to 10 for the ribbon fields, and 11 to
  // 13 for the basic ones. Two of medal 4 still give a single strip.
  EXPECT_EQ(std::vector<uint8_t>(list, list + 6), (std::vector<uint8_t>{0, 3, 8, 11, 12, 13}));
  // Every award: eleven of the pilot's own and the first basic ribbon.
  for (uint16_t f = M1; f <= M6; f += 2) pilot_w(f, 1);
  for (uint16_t f = R0; f <= R4; f += 2) pilot_w(f, 1);
  ASSERT_EQ(ribbon_list(list), 12);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[10], 10);
  EXPECT_EQ(list[11], 11);
}

// Strips step 11 pixels across and rows 2 pixels down, with the last row fixed at y 149, so more
// rows push the first one up. Strip 8 of 11 is row 2, column 2: x 130 + 22 = 152, y 149 - 2 = 147.
TEST_F(Zad, RibbonBarPlaces) {
  struct {
    int j, count;
    int16_t x, y;
  } cases[] = {
      // Full rows of three from x 130, the last row at y 149.
      {0, 3, 130, 149}, {2, 3, 152, 149}, {0, 12, 130, 143}, {11, 12, 152, 149}, {5, 6, 152, 149},
      {0, 6, 130, 147},
      // An incomplete last row is centred under the full ones.
      {3, 4, 141, 149}, {0, 4, 130, 147}, {3, 5, 136, 149}, {4, 5, 147, 149}, {9, 11, 136, 149},
      {8, 11, 152, 147},
  };
  for (auto c : cases) {
    int16_t x, y;
    ribbon_place(c.j, c.count, &x, &y);
    EXPECT_EQ(x, c.x) << "strip " << c.j << " of " << c.count;
    EXPECT_EQ(y, c.y) << "strip " << c.j << " of " << c.count;
  }
}

// --- helpers ---

TEST_F(Zad, MissionClock) {
  struct {
    uint16_t t, tasks;
    uint8_t night;
    const char *text;
  } cases[] = {
      {0, 0, 0, "06:00:00"},      {1, 0, 0, "06:00:02"},     {1800, 0, 0, "07:00:00"},
      {1830, 0, 0, "07:01:00"},   {0, 0, 1, "18:00:00"},     {17999, 0, 0, "15:59:58"},
      {18000, 0, 0, "06:00:00"},  {0, 17, 0, "06:08:32"},    {40000, 0, 0, "08:13:04"},
  };
  for (auto c : cases) {
    // The task words of both targets add their low four bits x 256.
    dg_w16(ZAD_PRIMARY_TASK, c.tasks);
    dg_w16(ZAD_SECONDARY_TASK, 0);
    comm_w8(COMM_NIGHT, c.night);
    char out[ZAD_TIME_BYTES];
    fmt_time(c.t, out);
    EXPECT_STREQ(out, c.text) << "t " << c.t;
  }
}

// Map bytes scale by 64/73 across and 128/195 down, dropping the fraction: 255 becomes 223 and
// 167.
TEST_F(Zad, MapPixelsAndGround) {
  EXPECT_EQ(map_x(0), 0);
  EXPECT_EQ(map_x(146), 128);
  EXPECT_EQ(map_x(255), 255 * 64 / 73);
  EXPECT_EQ(map_y(195), 128);
  EXPECT_EQ(map_y(255), 255 * 128 / 195);
  dg_w8(uint16_t(ZAD_TERRAIN_GRID + 5 * 16 + 3), 0x06);
  // A grid cell is 2048 units wide, so the extra 100 stays in column 3, and z picks row 5. The
  // cell holds 6, whose low two bits are 2.
  comm_w16(COMM_FINAL_X, 3 * 2048 + 100);
  comm_w16(COMM_FINAL_Z, 5 * 2048);
  EXPECT_EQ(landing_class(), 2) << "the class is the cell's low two bits";
  // The class is stored as well as returned, and the stored byte is what the ejection scaling in
  // score reads.
  EXPECT_EQ(dg_u8(ZAD_LANDING_CLASS), 2);
  // Off the map (x past 32767) the last column is read, not the sites.
  dg_w8(uint16_t(ZAD_TERRAIN_GRID + 5 * 16 + 15), 2);
  // F000h is 61440, which would be column 30 of a 16-column row; it is held at column 15.
  comm_w16(COMM_FINAL_X, 0xF000);
  EXPECT_EQ(landing_class(), 2);
}

}  // namespace

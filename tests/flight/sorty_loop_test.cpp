// The flight's routines on a blank segment: the frame-rate measurement
// (with a divisor that wraps to zero), the timer routine's poll and noise
// steps, the event log's bound and the mission end's rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "flight/sim_calls.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "render3d/sorty_dg.h"

namespace {

// Runs the flight routines directly on a zeroed 64 KB data segment, with no theatre files and no
// program start. Blank points cur_dgroup at that segment and swaps the simulation callbacks for
// counters and a scripted poll, so a test writes a few words, makes one call and reads the words
// back. Countdowns builds on it and drives whole frames through frame_loop_body, steered by
// sim_test and environment variables. The segment, callbacks, sim_test and environment are all
// process-wide, so each fixture resets them before a test and puts them back after it.
constexpr uint16_t SEG = 0x5000;

int g_updates, g_noise;
std::vector<int16_t> g_polls;
size_t g_poll_at;

void count_update() { g_updates++; }
void count_noise() { g_noise++; }
// Answers come from the script in order, then 0 for good. The index stops at the script's end, so
// g_poll_at counts scripted answers used, not calls made.
int16_t next_poll() { return g_poll_at < g_polls.size() ? g_polls[g_poll_at++] : 0; }

struct Blank : ::testing::Test {
  void SetUp() override {
    mem_init_machine();
    prog_comm_init();
    // The dg_ accessors work on the segment named here, so this has to precede any dg_ write in a
    // test.
    cur_dgroup = SEG;
    mem_set(SEG, 0, 0, 0x10000);
    sim_calls = sim_calls_neutral();
    sim_calls.frame_params_update = count_update;
    sim_calls.sim_snd_noise = count_noise;
    sim_calls.sim_snd_poll = next_poll;
    g_updates = g_noise = 0;
    g_polls.clear();
    g_poll_at = 0;
  }
  void TearDown() override { sim_calls = sim_calls_neutral(); }
};

TEST_F(Blank, RateMeasurementAndTheWrappedDivisor) {
  struct Case {
    int16_t frame_time, frame_wait, divider;
    uint16_t ticks;
    int16_t want_time;
    bool update;
  } cases[] = {
      // t = ticks + 2 (1 - 2 frame_wait) frame_time; K = 960 frame_time / (t divider).
      {4, 0, 1, 232, 4, false},   // t 240: K 16 = 4 x 4, kept
      {4, 0, 1, 48, 17, true},    // t 56: K 68, (68 + 2) >> 2
      {4, 0, 1, 0, 64, true},     // t 8: K 480 clamped to 255
      {4, 0, 2, 0x7FF8, 64, true},  // t 8000h x 2 wraps to 0: the bound 255
      {2, 1, 2, 0x8004, 64, true},  // t = 8004h - 4 = 8000h: the same
      {4, 0, 2, 12, 24, true},    // t 20 x 2 = 40: K 96, (96 + 2) >> 2
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_FRAME_TIME, uint16_t(c.frame_time));
    dg_w16(SORTY_FRAME_WAIT, uint16_t(c.frame_wait));
    dg_w16(SORTY_FRAME_DIVIDER, uint16_t(c.divider));
    dg_w16(SORTY_TICK_COUNT, c.ticks);
    // One frame short of the 4 x frame_time window, so the single call below completes it: 15
    // becomes 16 for a frame time of 4, and 7 becomes 8 for 2.
    dg_w16(SORTY_RATE_FRAMES, uint16_t(4 * c.frame_time - 1));
    g_updates = 0;
    sim_rate_measure();
    EXPECT_EQ(dg_s16(SORTY_FRAME_TIME), c.want_time) << c.ticks;
    EXPECT_EQ(g_updates, c.update ? 1 : 0) << c.ticks;
    // The quotient uses the raw tick count and the frame time from before the call, without the
    // wait correction: 232 / 4 = 58 in the first case, even though the rate itself is worked out
    // from 240.
    EXPECT_EQ(dg_u16(SORTY_TICKS_PER_FRAME), c.ticks / uint16_t(c.frame_time)) << c.ticks;
    EXPECT_EQ(dg_u16(SORTY_TICK_COUNT), 0) << c.ticks;
    EXPECT_EQ(dg_u16(SORTY_RATE_FRAMES), 0) << c.ticks;
  }
  // Before 4 x frame_time frames nothing is measured.
  dg_w16(SORTY_FRAME_TIME, 4);
  // Frame 6 of the 16 that a frame time of 4 asks for: only the frame counter moves and the ticks
  // go on accumulating.
  dg_w16(SORTY_RATE_FRAMES, 5);
  dg_w16(SORTY_TICK_COUNT, 77);
  sim_rate_measure();
  EXPECT_EQ(dg_u16(SORTY_RATE_FRAMES), 6);
  EXPECT_EQ(dg_u16(SORTY_TICK_COUNT), 77);
}

TEST_F(Blank, LockWarningFromSitesAndUnits) {
  dg_w16(SORTY_FRAME_TIME, 4);
  dg_w16(SORTY_FRAME_DIVIDER, 1);
  dg_w16(SORTY_TICK_COUNT, 232);
  dg_w16(SORTY_THREAT_SITE_COUNT, 5);
  dg_w16(SORTY_UNIT_COUNT, 1);
  // Index 4 is the last of the five sites, so the scan has to reach the end of the table to see
  // it.
  const uint16_t site4 = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 4);
  const uint16_t unit0 = SORTY_UNIT_REC;
  const struct {
    uint16_t site_alert, site_flags, unit_lock, unit_flags, want;
  } cases[] = {
      {193, 0, 0, 0, 1},        // a site locked
      {193, 0x80, 0, 0, 0},     // destroyed: no warning
      {192, 0, 0, 0, 0},        // not above 192
      {0, 0, 193, 0x02, 1},     // a flying unit locked
      {193, 0, 193, 0x02, 2},   // both
      {0, 0, 193, 0, 0},        // a unit not flying
  };
  for (const auto &c : cases) {
    dg_w16(uint16_t(site4 + 10), c.site_alert);
    dg_w16(uint16_t(site4 + 8), c.site_flags);
    dg_w16(uint16_t(unit0 + 34), c.unit_lock);
    dg_w16(uint16_t(unit0 + 24), c.unit_flags);
    // A measurement clears both counters, so each case loads them again. With 232 ticks the frame
    // time stays at 4 (K = 16), which keeps 15 the right preload for every case.
    dg_w16(SORTY_RATE_FRAMES, 15);
    dg_w16(SORTY_TICK_COUNT, 232);
    sim_rate_measure();
    // The word is a count of locks, not a flag: a site and a unit together give 2.
    EXPECT_EQ(dg_u16(0xDED6), c.want) << c.site_alert << " " << c.unit_lock;
  }
}

TEST_F(Blank, TimerTickPollsSixOfSevenAndRunsNoiseSteps) {
  timer_install_sim();
  EXPECT_EQ(dg_u16(SORTY_TIMER_RATE), 0x4280);
  EXPECT_EQ(dg_u16(SORTY_NOISE_STEPS), 4);
  // The first tick takes 3, which quarters the timer rate and starts four noise steps per tick;
  // the second takes -1, which restores the rate and stops the noise, so g_noise stays at 4.
  g_polls = {3, -1};
  dg_w8(SORTY_TICK_WAIT, 1);
  sorty_tick();
  EXPECT_EQ(dg_u8(SORTY_TICK_WAIT), 0);
  EXPECT_EQ(dg_u16(SORTY_TIMER_RATE), 0x10A0);  // 4280h / 4
  EXPECT_EQ(dg_u16(SORTY_NOISE_CLASS), 4);
  EXPECT_EQ(g_noise, 4);
  sorty_tick();
  EXPECT_EQ(dg_u16(SORTY_TIMER_RATE), 0x4280);
  EXPECT_EQ(dg_u16(SORTY_NOISE_CLASS), 1);
  EXPECT_EQ(g_noise, 4);
  // With the two ticks above this makes 14, two full rounds of seven, which is why the poll phase
  // is back at 0.
  for (int i = 0; i < 12; i++) sorty_tick();
  // 14 ticks: two of them (the 7th and 14th) without a poll.
  EXPECT_EQ(g_poll_at, 2u);
  EXPECT_EQ(dg_u16(SORTY_TICK_COUNT), 14);
  EXPECT_EQ(dg_u16(SORTY_TICK_COUNT2), 14);
  EXPECT_EQ(dg_u8(SORTY_TICK_BYTE), 14);
  EXPECT_EQ(dg_u8(SORTY_POLL_PHASE), 0);
  // Blank's TearDown does not remove the timer, so a test that installs it has to.
  timer_remove();
}

TEST_F(Blank, EventLogHoldsAtMost255Records) {
  // 1536 bytes are 256 slots of 6: 255 records and the end slot. The AAh fill ensures that a zero
  // found in the end slot was written by the logger and is not left over from the blank segment.
  mem_set(SEG, SORTY_EVENT_LOG, 0xAA, 1536);
  dg_w16(SORTY_OWN_X, 0x3F80);
  dg_w16(SORTY_OWN_Z, 0x0100);
  for (int i = 0; i < 255; i++) {
    dg_w16(SORTY_MISSION_CLOCK, uint16_t(i));
    mission_log_event(uint8_t(0x80 | (i & 0x3F)), uint8_t(i));
  }
  EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), 255);
  const uint16_t r254 = sorty_rec(SORTY_EVENT_LOG, 6, 254);
  EXPECT_EQ(dg_u16(r254), 254);
  // Positions are stored as one byte each, shifted right by 7: 3F80h gives 7Fh and 0100h gives
  // 02h. The record is the clock word, x, z, the code and its argument.
  EXPECT_EQ(dg_u8(uint16_t(r254 + 2)), 0x7F);
  EXPECT_EQ(dg_u8(uint16_t(r254 + 3)), 0x02);
  EXPECT_EQ(dg_u8(uint16_t(r254 + 4)), 0x80 | (254 & 0x3F));
  EXPECT_EQ(dg_u8(uint16_t(r254 + 5)), 254);
  EXPECT_EQ(dg_u8(uint16_t(r254 + 6 + 4)), 0);  // slot 255 marks the end
  std::vector<uint8_t> before(1536), after(1536);
  mem_read(SEG, SORTY_EVENT_LOG, before.data(), before.size());
  // A 256th event must change nothing, the end mark in slot 255 included, so the whole log is
  // compared.
  mission_log_event(1, 1);
  mem_read(SEG, SORTY_EVENT_LOG, after.data(), after.size());
  EXPECT_EQ(before, after);
  EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), 255);
}

TEST_F(Blank, MissionEndRules) {
  // 99h and 55h are the values put in the block before the call; seeing them afterwards means that
  // mission_end left the word alone.
  struct Case {
    uint16_t eject, code;
    bool over, written;
    uint16_t cause, result;
  } cases[] = {
      {0, 7, true, false, 0x99, 0x55},  // quit: only the flag
      {1, 1, false, false, 0x99, 0x55}, // after an ejection: ignored
      {1, 0, true, true, 0, 0x55},      // the pilot is down; result as the ejection left it
      {0, 0, true, true, 0, 3},         // landed
      {0, 2, true, true, 2, 0x55},
  };
  for (const Case &c : cases) {
    dg_w8(SORTY_MISSION_OVER, 0);
    dg_w16(SORTY_EVENT_COUNT, 0);
    dg_w16(SORTY_EJECT_STATE, c.eject);
    dg_w16(SORTY_OWN_X, 0x1234);
    dg_w16(SORTY_OWN_Z, 0x5678);
    dg_w16(SORTY_DAMAGE_BITS, 0x13);
    dg_w16(SORTY_HITS, 3);
    comm_w16(COMM_CRASH_CAUSE, 0x99);
    comm_w16(COMM_FLIGHT_RESULT, 0x55);
    // Zero here and 1234h in the segment tell a written position from an untouched one.
    comm_w16(COMM_FINAL_X, 0);
    mission_end(c.code);
    EXPECT_EQ(dg_u8(SORTY_MISSION_OVER) != 0, c.over) << c.eject << " " << c.code;
    EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), c.cause) << c.eject << " " << c.code;
    EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), c.result) << c.eject << " " << c.code;
    EXPECT_EQ(comm_u16(COMM_FINAL_X), c.written ? 0x1234 : 0) << c.eject << " " << c.code;
    EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), c.written ? 1 : 0) << c.eject << " " << c.code;
    if (c.written) {
      EXPECT_EQ(comm_u16(COMM_FINAL_Z), 0x5678);
      EXPECT_EQ(comm_u16(COMM_DAMAGE_MASK), 0x13);
      EXPECT_EQ(comm_u16(COMM_HITS_TAKEN), 3);
      EXPECT_EQ(dg_u8(SORTY_EVENT_LOG + 4), EVENT_MISSION_MARK);
    }
  }
}

// Leading blanks and tabs are skipped, one sign is accepted and reading stops at the first
// non-digit; text without a leading number gives 0.
TEST(SortyDecimal, CountdownTexts) {
  const struct {
    const char *text;
    int32_t value;
  } cases[] = {{"  12", 12}, {"-1", -1}, {"+7x", 7}, {"x7", 0}, {"", 0}, {"\t300 ", 300}};
  for (const auto &c : cases) EXPECT_EQ(sorty_decimal(c.text), c.value) << c.text;
}

}  // namespace

namespace {

// In sim_test a countdown of 0 acts in the current frame, a positive one drops by one per frame
// and -1 is off. With frames at 0, each frame_loop_body call also ends the mission.
struct Countdowns : Blank {
  void SetUp() override {
    // Blank's SetUp comes first because it clears the segment that the tests then fill.
    Blank::SetUp();
    host_set_frame_ticks(0);
    unsetenv("K390_SORTY_SITE");
    unsetenv("K390_SORTY_END");
    sim_test = SimTest{false, false, -1, -1, 0, false, false, nullptr};  // one frame
  }
  void TearDown() override {
    sim_test = SimTest{false, false, -1, -1, -1, false, false, nullptr};
    unsetenv("K390_SORTY_SITE");
    // Undoes the zero from SetUp, which would otherwise carry over to later tests in the process.
    host_set_frame_ticks(7);
    Blank::TearDown();
  }
  void site(uint16_t i, uint16_t x, uint16_t z) {
    const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    dg_w16(uint16_t(rec + 2), x);
    dg_w16(uint16_t(rec + 4), z);
  }
};

TEST_F(Countdowns, SelectDesignatesTheNearestSiteWithBothCoordinates) {
  dg_w16(SORTY_OWN_X, 0x1000);
  dg_w16(SORTY_OWN_Z, 0x1000);
  dg_w16(SORTY_SITE_COUNT, 5);
  site(0, 0x1000, 0x1000);  // site 0 is never taken
  site(1, 0, 0x1001);       // a zero coordinate: left out
  site(2, 0x1100, 0x1000);  // 100h away
  site(3, 0x1000, 0x0FF0);  // 10h away
  site(4, 0x0FF0, 0x1000);  // as near as site 3: the earlier stays
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  // Any value but -1 will do, so that the reset made by the designation shows.
  dg_w16(SORTY_SMOKE_OWNER, 0);
  sim_test.select = 0;
  frame_loop_body();
  EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), 3);
  EXPECT_EQ(dg_s16(SORTY_SMOKE_OWNER), -1);
  EXPECT_NE(dg_u8(SORTY_MISSION_OVER), 0);  // the frames countdown: code 7
  EXPECT_EQ(sim_test.select, -1);

  // Nothing to designate unless the variable names one of the sites; a
  // number past the table (or below it) is ignored with a trace line.
  dg_w16(SORTY_SITE_COUNT, 2);
  const struct {
    const char *env;
    int16_t target;
    bool traced;
  } cases[] = {{nullptr, -1, false}, {"1", 1, false}, {"0", 0, false},
               {"2", -1, true},      {"9", -1, true}, {"-1", -1, true}};
  const bool trace = prog_trace;
  prog_trace = true;
  for (const auto &c : cases) {
    if (c.env)
      setenv("K390_SORTY_SITE", c.env, 1);
    else
      unsetenv("K390_SORTY_SITE");
    // The previous pass ended the mission and spent both countdowns, so all are armed again.
    dg_w8(SORTY_MISSION_OVER, 0);
    dg_w16(SORTY_TARGET_SITE, 0xFFFF);
    sim_test.select = 0;
    sim_test.frames = 0;
    testing::internal::CaptureStdout();
    frame_loop_body();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), c.target) << (c.env ? c.env : "unset");
    EXPECT_EQ(out.find("K390_SORTY_SITE") != std::string::npos, c.traced) << out;
  }
  prog_trace = trace;

  // Past the table, the nearest site still stands.
  dg_w16(SORTY_SITE_COUNT, 5);
  // With five sites the last index is 4, so 5 is the first number past the table; the search then
  // picks site 3 as before.
  setenv("K390_SORTY_SITE", "5", 1);
  dg_w8(SORTY_MISSION_OVER, 0);
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  sim_test.select = 0;
  sim_test.frames = 0;
  frame_loop_body();
  EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), 3);
}

TEST_F(Countdowns, DivePlacesTheAircraftAndSelectWaitsItsFrames) {
  sim_test.dive = 0;
  // Select is still pending when the frame ends, so the dive's placement is checked without a
  // designation.
  sim_test.select = 3;
  frame_loop_body();
  EXPECT_EQ(dg_u32(SORTY_OWN_X32), 0x21800u);
  EXPECT_EQ(dg_u32(SORTY_OWN_Z32), 0x94F80u);
  EXPECT_EQ(dg_u16(SORTY_OWN_ALT), 600);
  EXPECT_EQ(dg_u16(SORTY_OWN_SPEED), 12150);
  EXPECT_EQ(dg_u16(SORTY_OWN_PITCH), 0xE000);
  EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_GEAR_UP, SORTY_FLAG_GEAR_UP);
  EXPECT_EQ(dg_u8(SORTY_OWN_REBUILD), 1);
  EXPECT_EQ(sim_test.select, 2);  // counted down, not yet acted
  EXPECT_EQ(sim_test.dive, -1);
}

}  // namespace

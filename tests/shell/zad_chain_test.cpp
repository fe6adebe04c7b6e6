// The chain after a flight on the synthetic game folder: ZAD runs as the
// real program between stand-ins of the other programs, scores the mission
// the stand-in shell left in the block, and the chain returns to the shell,
// which finds the scored mission in the pilot record; twice on one pilot,
// with the roster's start between, ROSTER.FIL holds both flights.
#include <algorithm>
#include <cstring>
#include <vector>
#include "shell_test_util.h"
#include "ruzoz_test_util.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/zad_files.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "platform/host.h"
#include "platform/rtl.h"
#include "shell/zad.h"

namespace {

constexpr uint16_t KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B;
int shell_runs;
std::vector<uint8_t> pilot_seen;

int revaz(const char *) { return 0x24; }
int logo(const char *) { return 1; }
int relay(const char *) { return 1; }
int sorty(const char *) { return 0x81; }
// The shell: the first run leaves a landed flight that hit its primary
// target (100 points in the fixture) and flies; the second keeps the pilot
// record it finds and quits.
int shell(const char *) {
  if (shell_runs++ == 0) {
    FxZadFlight f;
    f.log = {{0, 0x10, 0x10, 8, 0}, {10, 0x10, 0x10, 0x81, 1}, {20, 0x10, 0x10, 8, 0}};
    FxPilot p;
    p.name = "ZED";
    p.rank = 1;
    p.missions = 2;
    p.career = 50;
    f.pilot = fx_pilot_bytes(p);
    const std::vector<uint8_t> b = fx_zad_block(f);
    mem_write(comm_seg(), COMM_FLIGHT_RESULT, &b[COMM_FLIGHT_RESULT], COMM_BYTES - COMM_FLIGHT_RESULT);
    return 0x0D;
  }
  pilot_seen.resize(COMM_PILOT_LEN);
  mem_read(comm_seg(), COMM_PILOT, pilot_seen.data(), COMM_PILOT_LEN);
  return 0;
}

struct ZadChain : FrontRun {
  ProgMain saved[PROG_COUNT];
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_ruzoz_options(&o);
    fx_zad_options(&o);
    return o;
  }
  void SetUp() override {
    FrontRun::SetUp();
    video_init();
    for (int i = 0; i < PROG_COUNT; i++) saved[i] = placeholder_table[i];
    const ProgMain road[PROG_COUNT] = {revaz, logo, nullptr, shell, sorty, zad_main, relay};
    for (int i = 0; i < PROG_COUNT; i++) {
      placeholder_table[i] = road[i];
      prog_run_count[i] = 0;
    }
    prog_use_stubs = true;
    prog_trace = true;
    shell_runs = 0;
    pilot_seen.clear();
    zad_test = ZadTest{};
    zad_test.active = true;
    zad_test.on_wait = [](uint16_t n) {
      if (n == ZAD_WAIT_FOREVER) kbd_inject(KEY_ENTER);
    };
    zad_test.on_poll = [] { kbd_inject(KEY_ESC); };
  }
  void TearDown() override {
    for (int i = 0; i < PROG_COUNT; i++) placeholder_table[i] = saved[i];
    prog_use_stubs = false;
    prog_trace = false;
    zad_test = ZadTest{};
    FrontRun::TearDown();
  }
};

uint16_t word(const std::vector<uint8_t> &v, uint16_t at) { return uint16_t(v[at] | v[at + 1] << 8); }

TEST_F(ZadChain, TheDebriefingScoresTheFlightAndTheChainReturnsToTheShell) {
  testing::internal::CaptureStdout();
  chain_run("");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(prog_run_count[PROG_ZAD], 1);
  EXPECT_EQ(shell_runs, 2);
  EXPECT_NE(out.find("ZAD.EXE exit code 23h"), std::string::npos) << out;
  EXPECT_NE(out.find("[ZAD] pilot record: missions=3 last=100 best=100 career=150 status=0 rank=1"), std::string::npos)
      << out;
  EXPECT_NE(out.find("quit: RUZOZ returned 0"), std::string::npos) << out;
  ASSERT_EQ(pilot_seen.size(), size_t(COMM_PILOT_LEN));
  EXPECT_EQ(word(pilot_seen, PR_MISSIONS), 3);
  EXPECT_EQ(word(pilot_seen, PR_LAST), 100);
  EXPECT_EQ(word(pilot_seen, PR_BEST), 100);
  EXPECT_EQ(word(pilot_seen, PR_CAREER), 150);
  // Last score 100 wins the first score medal (medal 2).
  EXPECT_EQ(word(pilot_seen, PR_MEDALS + 2), 1);
  EXPECT_EQ(word(pilot_seen, PR_RANK), 1);
}

}  // namespace

namespace {

// Two flights on one pilot: the shell's stand-in starts as RUZOZ does (its
// data's pointers, then the roster's start with ROSTER.FIL), sends the
// pilot it finds on a landed flight twice, and quits on its third run. The
// debriefing is the real ZAD, so ROSTER.FIL after each start holds the
// flights scored so far.
std::vector<std::vector<uint8_t>> rosters_seen;

int roster_shell(const char *) {
  dg_w32(RZ_FIRST_RUN_PTR, far_ptr(0, LOW_FIRST_PASS));
  dg_w32(RZ_COMM_PTR, far_ptr(comm_seg(), 0));
  dg_w32(RZ_PILOT_PTR, far_ptr(comm_seg(), COMM_PILOT));
  roster_startup_sync();
  // The roster screen the player passes on the first run clears the word.
  mem_w16(0, LOW_FIRST_PASS, 0);
  rosters_seen.push_back(read_bytes(std::string(host_game_dir()) + "/ROSTER.FIL"));
  std::vector<uint8_t> pilot(COMM_PILOT_LEN);
  mem_read(comm_seg(), COMM_PILOT, pilot.data(), COMM_PILOT_LEN);
  if (shell_runs++ < 2) {
    FxZadFlight f;
    f.log = {{0, 0x10, 0x10, 8, 0}, {10, 0x10, 0x10, 0x81, 1}, {20, 0x10, 0x10, 8, 0}};
    f.pilot = pilot;
    const std::vector<uint8_t> b = fx_zad_block(f);
    mem_write(comm_seg(), COMM_FLIGHT_RESULT, &b[COMM_FLIGHT_RESULT], COMM_BYTES - COMM_FLIGHT_RESULT);
    return 0x0D;
  }
  pilot_seen = pilot;
  return 0;
}

struct ZadChainTwice : ZadChain {
  void SetUp() override {
    ZadChain::SetUp();
    placeholder_table[PROG_RUZOZ] = roster_shell;
    rosters_seen.clear();
  }
};

TEST_F(ZadChainTwice, TwoFlightsOnOnePilotAreBothInTheRoster) {
  // Row 1 is the current pilot: rank 1, two missions, career 50; mission
  // kind 0, so its flights are scored.
  std::vector<FxPilot> pilots = fx_ruzoz_initial_roster();
  FxPilot &zed = pilots[1];
  zed.name = "ZED";
  zed.rank = 1;
  zed.missions = 2;
  zed.career = 50;
  zed.kind = 0;
  const std::vector<uint8_t> start = fx_roster_file(1, FX_RUZOZ_KEPT_BYTE, pilots);
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", start));
  testing::internal::CaptureStdout();
  chain_run("");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(prog_run_count[PROG_ZAD], 2);
  ASSERT_EQ(rosters_seen.size(), 3u) << out;
  // Each flight scores 100 (the primary target, every factor 1). Flight 1:
  // missions 3, career 150, last and best 100, and last 100 >= (0 + 1) x
  // 100 wins medal 2 (+36); no promotion (rank 2 needs career 500).
  // Flight 2: missions 4, career 250; medal 2 again would need 200.
  struct {
    uint16_t missions, career, last, best, medal2, rank;
  } want[] = {{2, 50, 0, 0, 0, 1}, {3, 150, 100, 100, 1, 1}, {4, 250, 100, 100, 1, 1}};
  for (size_t run = 0; run < 3; run++) {
    SCOPED_TRACE(run);
    const std::vector<uint8_t> &f = rosters_seen[run];
    ASSERT_EQ(f.size(), start.size());
    EXPECT_EQ(f[0], 1) << "row 1 stays the current pilot";
    const std::vector<uint8_t> row(f.begin() + 2 + 80, f.begin() + 2 + 160);
    FxPilot flown = zed;
    flown.missions = want[run].missions;
    flown.career = want[run].career;
    flown.last = want[run].last;
    flown.best = want[run].best;
    flown.medals[1] = want[run].medal2;
    flown.rank = want[run].rank;
    EXPECT_EQ(row, fx_pilot_bytes(flown));
    // The other rows stay as they were.
    for (int k = 0; k < 10; k++) {
      if (k == 1) continue;
      EXPECT_TRUE(std::equal(f.begin() + 2 + 80 * k, f.begin() + 82 + 80 * k, start.begin() + 2 + 80 * k)) << k;
    }
  }
  EXPECT_EQ(pilot_seen, std::vector<uint8_t>(rosters_seen[2].begin() + 82, rosters_seen[2].begin() + 162));
}

}  // namespace

// The chain after a flight on the synthetic game folder: ZAD runs as the
// real program between stand-ins of the other programs, scores the mission
// the stand-in shell left in the block, and the chain returns to the shell,
// which finds the scored mission in the pilot record.
#include <cstring>
#include <vector>
#include "shell_test_util.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/zad_files.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"
#include "shell/ruzoz_dg.h"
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

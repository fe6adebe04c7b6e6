// The chain test's road with the stub programs: 18 runs, the trace they
// print and what they leave in the communication block.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include "drivers/drv_wire.h"
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"

namespace {

// The chain binds the real off-screen page and sound driver.
const bool drivers_wired = (drv_wire(), true);

std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(ChainStubs, EighteenProgramsTheirTraceAndTheBlock) {
  for (int i = 0; i < PROG_COUNT; i++) prog_run_count[i] = 0;
  depot_calls = 0;
  prog_abort = false;
  prog_use_stubs = true;
  prog_trace = true;
  mem_set(0x027D, 0, 0xEE, COMM_BYTES);  // the block is zeroed at the start
  testing::internal::CaptureStdout();
  int n = chain_run("");
  std::string out = testing::internal::GetCapturedStdout();
  prog_use_stubs = false;
  prog_trace = false;

  EXPECT_EQ(n, 18);
  const int expect[PROG_COUNT] = {1, 1, 2, 3, 2, 2, 7};
  for (int i = 0; i < PROG_COUNT; i++) EXPECT_EQ(prog_run_count[i], expect[i]) << i;
  // Made once from this run and read through; compared exactly since.
  EXPECT_EQ(out, read_text(std::string(K390_TEST_SOURCE_DIR) + "/platform/chain_stub_trace.txt"));

  EXPECT_EQ(comm_seg(), 0x027D);
  EXPECT_EQ(mem_u16(0, LOW_FIRST_PASS), 0);  // cleared by the first RUZOZ pass
  EXPECT_EQ(mem_u16(0, LOW_MODE13_SET), 1);
  EXPECT_EQ(comm_u16(COMM_OFFSCREEN_SEG), 0x03BE);
  char name[COMM_NAME_LEN];
  mem_read(comm_seg(), COMM_SND_DRIVER_NAME, name, sizeof name);
  EXPECT_STREQ(name, "Fmdrvr.390");
  EXPECT_EQ(comm_u16(COMM_PILOT + PILOT_MISSIONS), 2);
  EXPECT_EQ(comm_u32(COMM_PILOT + PILOT_CAREER_SCORE), 750u);
  EXPECT_EQ(comm_u16(COMM_PILOT + PILOT_BEST_SCORE), 500);
  EXPECT_EQ(comm_u16(COMM_PILOT + PILOT_LAST_SCORE), 500);
  EXPECT_EQ(comm_u8(COMM_NIGHT), 1);
  EXPECT_EQ(comm_u16(COMM_DAMAGE_MASK), 0x13);
  EXPECT_EQ(comm_u8(0x100), 0);
}

int runs_with_dgroup;
int count_dgroup_main(const char *tail) {
  if (cur_dgroup != 0 && plat_loaded) runs_with_dgroup++;
  return placeholder_stubs[prog_current_id()](tail);
}

// With a game folder the stubs run over their loaded images, and every
// program's memory is given back.
TEST(ChainStubs, OverAGameFolderEveryImageIsLoadedAndFreed) {
  std::string dir = fx_game_folder();
  ASSERT_FALSE(dir.empty());
  HostOptions o;
  host_options_default(&o);
  o.game_dir = dir.c_str();
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  mem_init_machine();
  platform_init();
  for (int i = 0; i < PROG_COUNT; i++) {
    prog_run_count[i] = 0;
    placeholder_table[i] = count_dgroup_main;
  }
  depot_calls = 0;
  runs_with_dgroup = 0;
  prog_abort = false;
  prog_use_stubs = true;
  prog_trace = true;
  testing::internal::CaptureStdout();
  int n = chain_run("");
  std::string out = testing::internal::GetCapturedStdout();
  prog_use_stubs = false;
  prog_trace = false;
  for (int i = 0; i < PROG_COUNT; i++) placeholder_table[i] = placeholder_stubs[i];
  EXPECT_EQ(n, 18);
  EXPECT_EQ(runs_with_dgroup, 18);
  EXPECT_EQ(out.find("no image"), std::string::npos);
  EXPECT_EQ(cur_dgroup, 0);
  // Only the comm block and the off-screen page stay allocated.
  uint16_t seg = 0;
  ASSERT_TRUE(dos_mem_alloc(1, &seg));
  EXPECT_EQ(seg, 0x03BE + 4000 + 1);
  host_shutdown();
  fx_remove_tree(dir);
}

TEST(ChainStubs, EscDuringTheTestAborts) {
  prog_use_stubs = true;
  placeholder_init();
  prog_abort = false;
  key_isr(0x81);  // the release of Esc does nothing
  EXPECT_FALSE(prog_abort);
  key_isr(0x01);
  EXPECT_TRUE(prog_abort);
  kbd_set_observer(nullptr);
  prog_abort = false;
  prog_use_stubs = false;
}

TEST(ChainStubs, RelayNamesTheNextProgram) {
  prog_trace = true;
  testing::internal::CaptureStdout();
  relay_stub(" 1");
  relay_stub("  7");
  relay_stub("x");
  std::string out = testing::internal::GetCapturedStdout();
  prog_trace = false;
  EXPECT_EQ(out, "[RELAY] 1 = sorty.exe found\n[RELAY] 7 = ? found\n[RELAY] -1 = ? found\n");
}

TEST(ChainStubs, DebriefTextsAndUnscoredFlight) {
  prog_comm_init();
  depot_calls = 3;
  prog_trace = true;
  const struct {
    uint16_t result, cause, no_score;
    const char *line;
  } cases[] = {
      {1, 1, 0, "[ZAD] pass 3: debrief \"cemetery: crashed spectacularly\"; mission score 750\n"},
      {1, 2, 0, "[ZAD] pass 3: debrief \"exploded on a hill\"; mission score 750\n"},
      {1, 5, 0, "[ZAD] pass 3: debrief \"crashed on the runway\"; mission score 750\n"},
      {1, 6, 0, "[ZAD] pass 3: debrief \"eject attempt failed\"; mission score 750\n"},
      {3, 1, 0, "[ZAD] pass 3: debrief \"(garbage)\"; mission score 750\n"},
      {3, 0, 1, "[ZAD] pass 3: debrief \"landed safely\"; mission score 0\n"},
  };
  for (const auto &c : cases) {
    comm_w16(COMM_FLIGHT_RESULT, c.result);
    comm_w16(COMM_CRASH_CAUSE, c.cause);
    comm_w16(COMM_NO_SCORE, c.no_score);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zad_stub(""), 0x23);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
  prog_trace = false;
  // Five scored passes, the unscored one left the pilot alone.
  EXPECT_EQ(comm_u16(COMM_PILOT + PILOT_MISSIONS), 5);
  EXPECT_EQ(comm_u32(COMM_PILOT + PILOT_CAREER_SCORE), 5 * 750u);
}

}  // namespace

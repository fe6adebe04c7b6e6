// The runner with loaded images: the null-pointer check on exit, the heap
// above the stack, the clean-up after a program that a timer hook ended in
// the middle of a host pump, and program files that cannot be loaded.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/dosio.h"
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"

namespace {

std::string game_dir;

// A headless host on the virtual clock over a synthetic game folder.
struct LoadedRun : ::testing::Test {
  void SetUp() override {
    game_dir = fx_game_folder();
    ASSERT_FALSE(game_dir.empty());
    setenv("K390_VCLOCK", "1", 1);
    HostOptions o;
    host_options_default(&o);
    o.game_dir = game_dir.c_str();
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    mem_init_machine();
    platform_init();
    prog_comm_init();
    plat_image_optional = false;
    prog_use_stubs = false;
  }
  void TearDown() override {
    host_shutdown();
    unsetenv("K390_VCLOCK");
    fx_remove_tree(game_dir);
  }
};

uint16_t seen_dgroup, seen_sp, seen_heap_lo;
int write_null_then(const char *tail) {
  seen_dgroup = cur_dgroup;
  seen_sp = dg_sp;
  seen_heap_lo = heap_lo;
  if (tail[1] == 'w') dg_w8(0, uint8_t(dg_u8(0) ^ 0x12));
  if (tail[2] == 'r') return 0;
  exit_fn(tail[3] - '0');
}

TEST_F(LoadedRun, NullPointerCheckOnExitZero) {
  struct {
    const char *tail;
    int code;
  } cases[] = {
      {" w-0", 255},  // exit 0 after a write through a null pointer
      {" w-3", 3},    // another code is kept
      {" --0", 0},    // nothing written
      {" wr0", 0},    // returning from main is not checked
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform_exec(PROG_ZAD, write_null_then, c.tail), c.code) << c.tail;
    EXPECT_NE(seen_dgroup, 0);
    EXPECT_EQ(cur_dgroup, 0);
  }
  FxProgSpec spec = fx_game_program_spec(PROG_ZAD);
  EXPECT_EQ(seen_sp, uint16_t(spec.stack_bottom + spec.sp));
  EXPECT_EQ(seen_heap_lo, uint16_t((seen_sp + 3) & ~1));
}

int pumps, hook_calls, int9_calls;
uint16_t run_handle;
void ending_hook() {
  hook_calls++;
  if (hook_calls == 3) exit_fn(0x42);
}
void count_int9(uint8_t) { int9_calls++; }
int pumping_main(const char *) {
  run_handle = dos_creat("Q77RUN.TMP", 0);
  dos_allocmem(1000);
  timer_set_hook(ending_hook);
  timer_install();
  kbd_set_int9_hook(count_int9);
  for (pumps = 0; pumps < 1000; pumps++) host_pump();
  return 99;
}

TEST_F(LoadedRun, TimerHookEndsTheProgramInsideAPump) {
  const uint16_t largest = dos_mem_largest();
  hook_calls = 0;
  EXPECT_EQ(platform_exec(PROG_RUZOZ, pumping_main, ""), 0x42);
  EXPECT_LE(pumps, 2);  // each virtual-clock pump delivers a tick
  int9_calls = 0;
  EXPECT_GE(run_handle, DOS_HANDLE_FIRST);
  // The program's hooks, handles and memory are gone.
  for (int i = 0; i < 5; i++) host_pump();
  EXPECT_EQ(hook_calls, 3);
  kbd_host_byte(0x1E);
  kbd_host_byte(0x9E);
  EXPECT_EQ(int9_calls, 0);
  EXPECT_EQ(dos_mem_largest(), largest);
  uint16_t h = dos_creat("Q77RUN2.TMP", 0);
  EXPECT_EQ(h, DOS_HANDLE_FIRST);
  dos_close(h);
  EXPECT_FALSE(in_exec);
}

int plain_main(const char *) { return 1; }

TEST_F(LoadedRun, BrokenProgramFileIsFatalInGameMode) {
  ASSERT_TRUE(fx_game_add_file(game_dir, "RELAY.EXE", std::vector<uint8_t>(100, 0x4D)));
  EXPECT_EXIT(platform_exec(PROG_RELAY, plain_main, " 0"), ::testing::ExitedWithCode(3),
              "fatal: Game file RELAY.EXE in .* cannot be loaded");
}

TEST_F(LoadedRun, MissingProgramFileIsFatalInGameMode) {
  std::string path = game_dir + "/ZAD.EXE";
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EXIT(platform_exec(PROG_ZAD, plain_main, ""), ::testing::ExitedWithCode(3),
              "fatal: Game file ZAD.EXE not found in ");
}

TEST_F(LoadedRun, StubsRunWithoutABrokenImage) {
  ASSERT_TRUE(fx_game_add_file(game_dir, "RELAY.EXE", std::vector<uint8_t>(100, 0x4D)));
  prog_use_stubs = true;
  prog_trace = true;
  testing::internal::CaptureStdout();
  int code = platform_exec(PROG_RELAY, plain_main, " 0");
  std::string out = testing::internal::GetCapturedStdout();
  prog_use_stubs = false;
  prog_trace = false;
  EXPECT_EQ(code, 1);
  // The file is there: the line says what is wrong with it.
  EXPECT_EQ(out, "[chain] RELAY.EXE: no image (RELAY.EXE in " + game_dir +
                     ": not an MZ executable), running without DGROUP\n");
}

}  // namespace

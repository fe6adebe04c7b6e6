// The runner: a program's exit from any depth, its exit code, the
// null-pointer check, the clean-up after it and the run-time error exit.
#include <gtest/gtest.h>
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"

namespace {

// Runs small main functions through platform_exec and checks what the caller gets back and which
// state is left behind. The mains report through globals, since platform_exec hands back just an
// exit code and takes plain function pointers. Apart from the last test, the runs need no program
// image because plat_image_optional is set, so flags and hooks are what is under test here.
int depth_reached;
int dive(int n) {
  depth_reached = n;
  if (n == 40) exit_fn(7);
  // The addition after the call keeps every level waiting for its callee. If exit_fn came back,
  // the dive would go on to 1001 and depth_reached would show it.
  return n > 1000 ? 0 : dive(n + 1) + 1;
}
int deep_exit_main(const char *) { return dive(0); }
// Looks at the tail's first character, so a runner that trimmed the leading space would give 34
// instead of 33.
int return_main(const char *tail) { return tail[0] == ' ' ? 33 : 34; }

int hook_calls;
void count_hook() { hook_calls++; }
int int9_calls;
void count_int9(uint8_t) { int9_calls++; }
// Leaves with both hooks still set, so that taking them away is up to the runner.
int hooks_main(const char *) {
  timer_set_hook(count_hook);
  timer_install();
  kbd_set_int9_hook(count_int9);
  return 5;
}

int seen_in_exec;
int in_exec_main(const char *) {
  seen_in_exec = in_exec;
  return 0;
}

struct RunnerTest : ::testing::Test {
  void SetUp() override {
    plat_image_optional = true;
    prog_trace = false;
    cur_dgroup = 0;
  }
  void TearDown() override { plat_image_optional = false; }
};

TEST_F(RunnerTest, ExitFromDeepInsideReturnsItsCode) {
  // A value other than 0 shows that the caller's DGROUP is put back after the run and not merely
  // cleared.
  cur_dgroup = 0x1234;
  EXPECT_EQ(platform_exec(PROG_RELAY, deep_exit_main, ""), 7);
  EXPECT_EQ(depth_reached, 40);
  EXPECT_EQ(cur_dgroup, 0x1234);
  EXPECT_FALSE(in_exec);
  EXPECT_EQ(plat_prog, PROG_LOADER);
}

TEST_F(RunnerTest, ReturnFromMainIsTheCode) {
  EXPECT_EQ(platform_exec(PROG_RUZOZ, return_main, " x"), 33);
  EXPECT_EQ(platform_exec(PROG_RUZOZ, return_main, "x"), 34);
  EXPECT_EQ(platform_exec(PROG_ZAD, in_exec_main, ""), 0);
  EXPECT_EQ(seen_in_exec, 1);
}

TEST_F(RunnerTest, HooksOfAProgramAreGoneAfterIt) {
  hook_calls = int9_calls = 0;
  timer_init();
  EXPECT_EQ(platform_exec(PROG_SORTY, hooks_main, ""), 5);
  EXPECT_FALSE(timer_installed());
  timer_isr();
  timer_install();  // even installed again, the routine was cleared
  timer_isr();
  timer_remove();
  EXPECT_EQ(hook_calls, 0);
  // A key press and its release: 0x9E is 0x1E with bit 7 set.
  kbd_host_byte(0x1E);
  kbd_host_byte(0x9E);
  EXPECT_EQ(int9_calls, 0);
}

TEST_F(RunnerTest, RunTimeErrorPrintsItsTextAndGives255) {
  testing::internal::CaptureStderr();
  // The lambda has no return statement, so rtl_divide_error must not come back to it.
  int code = platform_exec(PROG_ZAD, [](const char *) -> int { rtl_divide_error(); }, "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(err, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

// Carries the error number into the lambda below, which cannot capture the loop variable.
int amsg_type;
TEST_F(RunnerTest, RunTimeErrorTexts) {
  // The banner is printed for every number and the text follows it. 252 adds just a line break,
  // 255 the banner's words once more, and a number without a text, such as 7, adds nothing; all of
  // them exit with 255.
  const struct {
    int type;
    const char *text;
  } cases[] = {
      {0, "R6000\r\n- stack overflow\r\n"},
      {1, "R6001\r\n- null pointer assignment\r\n"},
      {2, "R6002\r\n- floating-point support not loaded\r\n"},
      {9, "R6009\r\n- not enough space for environment\r\n"},
      {252, "\r\n"},
      {255, "run-time error "},
      {7, ""},
  };
  for (const auto &c : cases) {
    amsg_type = c.type;
    testing::internal::CaptureStderr();
    int code = platform_exec(PROG_RUZOZ, [](const char *) -> int { rtl_amsg_exit(amsg_type); }, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("\r\nrun-time error ") + c.text);
    EXPECT_EQ(code, 255);
  }
}

TEST(RunnerDeathTest, ExitOutsideAProgramEndsTheProcess) {
  EXPECT_EXIT(exit_fn(5), ::testing::ExitedWithCode(5), "");
}

TEST_F(RunnerTest, ExitCodeIsTheLowByte) {
  // 0x1FF & 0xFF = 0xFF, and 0x123 keeps 0x23.
  EXPECT_EQ(platform_exec(PROG_ZAD, [](const char *) -> int { exit_fn(0x1FF); }, ""), 0xFF);
  EXPECT_EQ(platform_exec(PROG_ZAD, [](const char *) -> int { exit_fn(0x123); }, ""), 0x23);
}

int inner_code;
int outer_main(const char *) {
  inner_code = platform_exec(PROG_RELAY, deep_exit_main, "");
  // The inner exit must unwind to the inner platform_exec alone. If it cleared in_exec for the
  // outer run as well, the 99 would show it.
  if (!in_exec) return 99;
  exit_fn(9);
}

TEST_F(RunnerTest, NestedRunReturnsToItsOwnCaller) {
  EXPECT_EQ(platform_exec(PROG_RUZOZ, outer_main, ""), 9);
  EXPECT_EQ(inner_code, 7);
  EXPECT_FALSE(in_exec);
}

TEST(RunnerNoImage, TraceLineWhenAllowed) {
  plat_image_optional = true;
  prog_trace = true;
  testing::internal::CaptureStdout();
  platform_exec(PROG_RELAY, return_main, " 0");
  std::string out = testing::internal::GetCapturedStdout();
  // Both flags go back before the comparison, so later tests start without tracing and with images
  // required.
  prog_trace = false;
  plat_image_optional = false;
  EXPECT_EQ(out, "[chain] RELAY.EXE: no image (no game files), running without DGROUP\n");
}

TEST(RunnerNoImageDeathTest, MissingFileIsFatalInGameMode) {
  plat_image_optional = false;
  // With neither stubs nor optional images allowed, a missing file ends the process through
  // host_fatal, whose exit status is 3; hence the child process of EXPECT_EXIT.
  prog_use_stubs = false;
  EXPECT_EXIT(platform_exec(PROG_SORTY, return_main, ""), ::testing::ExitedWithCode(3),
              "Game file SORTY.EXE not found in ");
}

}  // namespace

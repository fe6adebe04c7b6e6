// RELAY ends with 1 and the screen off whatever its tail; its parsers.
#include "shell_test_util.h"
#include "drivers/pixdrive.h"
#include "platform/prog.h"
#include "shell/front.h"

namespace {

using Relay = FrontRun;

TEST_F(Relay, EveryTailEndsWithOneAndTheScreenOff) {
  for (const char *tail : {" 0", " 1", " 2", "", " 7"}) {
    // The screen must be lit before each run, or the check after it would pass without the relay
    // having done anything.
    ASSERT_FALSE(screen_is_off());
    EXPECT_EQ(platform_exec(PROG_RELAY, relay_main, tail), 1) << '"' << tail << '"';
    EXPECT_TRUE(screen_is_off()) << '"' << tail << '"';
    // Relights the screen for the next tail's opening assertion.
    screen_on();
  }
}

TEST(RelayParse, DecimalTexts) {
  // Parsing skips leading blanks and stops at the first non-digit, so "  -42x" gives -42; text
  // without leading digits gives 0.
  struct {
    const char *text;
    int32_t value;
  } cases[] = {
      {"  -42x", -42}, {"17", 17}, {"+100000", 100000}, {"+", 0},
      {"\t 9", 9},     {"x12", 0}, {"-", 0},            {"2147483647", 2147483647},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(atoi_fn(c.text), c.value) << c.text;
    EXPECT_EQ(atol_fn(c.text), c.value) << c.text;
  }
}

}  // namespace

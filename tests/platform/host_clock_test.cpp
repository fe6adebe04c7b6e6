// The host clock and pump on a fake counter: the 35-tick backlog rule and
// its rebase, the present gate after a stall, the virtual clock and the
// K390_KEYS key script.
#include <gtest/gtest.h>
#include <cstdlib>
#include <utility>
#include <vector>
#include "platform/host_internal.h"
#include "vivid/viv_hooks.h"

namespace {
const uint64_t MS = 1000000;
uint64_t fake_ns;
uint64_t fake_clock() { return fake_ns; }
int ticks_seen;
void count_tick() { ticks_seen++; }

class HostClock : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("K390_VCLOCK");
    unsetenv("K390_KEYS");
    fake_ns = 5000 * MS;
    host_set_clock_fn(fake_clock);
    HostOptions o;
    host_options_default(&o);
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    host_keys_restart();
    ticks_seen = 0;
    host_set_tick_handler(count_tick);
  }
  void TearDown() override {
    host_set_tick_handler(nullptr);
    host_set_kbd_handler(nullptr);
    host_set_frame_source(nullptr, 320, 200);
    host_shutdown();
    host_set_clock_fn(nullptr);
    // Leave no script behind for later tests of the same process.
    unsetenv("K390_KEYS");
    host_keys_restart();
  }
  // Moves the fake clock in steps, one pump per step.
  void run_for(uint64_t ns, uint64_t step_ns) {
    for (uint64_t t = 0; t < ns; t += step_ns) {
      fake_ns += step_ns;
      host_pump();
    }
  }
};

TEST_F(HostClock, StallDeliversAtMost35TicksThenNormalRate) {
  fake_ns += 2000 * MS;
  host_pump();
  EXPECT_EQ(ticks_seen, 35);
  EXPECT_EQ(host_ticks(), 35u);
  // The backlog is dropped: the 35th tick counts as starting now.
  EXPECT_EQ(host_ns(), host_tick_time_ns(35));

  int expect = 0;
  while (host_tick_time_ns(35 + expect + 1) - host_tick_time_ns(35) <= 1000 * MS) expect++;
  run_for(1000 * MS, 5 * MS);
  EXPECT_EQ(ticks_seen, 35 + expect);
  EXPECT_EQ(expect, 70);
}

TEST_F(HostClock, TicksFollowTheClockWithoutAHandler) {
  host_set_tick_handler(nullptr);
  fake_ns += host_tick_time_ns(3);
  host_pump();
  EXPECT_EQ(host_ticks(), 3u);
  fake_ns += 1;
  host_pump();
  EXPECT_EQ(host_ticks(), 3u);
}

bool stall_in_source;
int source_calls;
bool stalling_source(uint32_t *, int, int) {
  source_calls++;
  if (stall_in_source) {
    stall_in_source = false;
    fake_ns += 2000 * MS;
  }
  return true;
}

TEST_F(HostClock, PresentsGoOnAfterAStallInsideThePresent) {
  host_set_frame_source(stalling_source, 320, 200);
  run_for(200 * MS, 10 * MS);
  ASSERT_GT(source_calls, 10);
  stall_in_source = true;
  run_for(10 * MS, 10 * MS);
  int before = source_calls;
  // The next pump drops the backlog; the picture must keep presenting.
  run_for(30 * MS, 10 * MS);
  EXPECT_GE(source_calls - before, 2);
}

TEST(HostVclock, EveryReadingAdds1000nsAndEveryPumpTicks) {
  setenv("K390_VCLOCK", "1", 1);
  HostOptions o;
  host_options_default(&o);
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  uint64_t a = host_ns(), b = host_ns();
  EXPECT_EQ(b - a, 1000u);
  viv_sbx = true;
  a = host_ns();
  b = host_ns();
  EXPECT_EQ(a, b);
  viv_sbx = false;

  uint64_t sleeps = host_sleep_count;
  for (int i = 0; i < 50; i++) {
    uint64_t before = host_ticks();
    host_pump();
    EXPECT_GE(host_ticks(), before + 1);
  }
  EXPECT_EQ(host_sleep_count, sleeps);
  host_shutdown();
  unsetenv("K390_VCLOCK");
}

std::vector<std::pair<int, int>> key_bytes;  // (host ms, byte)
void record_key(uint8_t b) { key_bytes.push_back({int(host_ns() / MS), b}); }

struct KeyScriptCase {
  const char *script;
  std::vector<std::pair<int, int>> bytes;
};

TEST_F(HostClock, KeyScriptTable) {
  const KeyScriptCase cases[] = {
      {"0.5:1E,1.0:2Ap+1E,1.2:2Ar",
       {{500, 0x1E}, {500, 0x9E}, {1000, 0x2A}, {1000, 0x1E}, {1200, 0xAA}}},
      {"0:E048", {{10, 0xE0}, {10, 0x48}, {10, 0xE0}, {10, 0xC8}}},
      {"0.1:1Ep,0.2:1Er", {{100, 0x1E}, {200, 0x9E}}},
      // A malformed entry ends the script; the entries before it have run.
      {"0.1:1E,oops,0.2:30", {{100, 0x1E}, {100, 0x9E}}},
      {"0.1:1E,0.2:,0.3:30", {{100, 0x1E}, {100, 0x9E}}},
      {"0.1:1E;0.2:30", {{100, 0x1E}, {100, 0x9E}}},
      // A ninth code ends the script after the first eight.
      {"0.1:1+2+3+4+5+6+7+8+9,0.2:30",
       {{100, 1}, {100, 2}, {100, 3}, {100, 4}, {100, 5}, {100, 6}, {100, 7}, {100, 8},
        {100, 0x88}, {100, 0x87}, {100, 0x86}, {100, 0x85}, {100, 0x84}, {100, 0x83}, {100, 0x82}, {100, 0x81}}},
  };
  for (const KeyScriptCase &c : cases) {
    SCOPED_TRACE(c.script);
    host_shutdown();
    fake_ns = 5000 * MS;
    setenv("K390_KEYS", c.script, 1);
    HostOptions o;
    host_options_default(&o);
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    host_keys_restart();
    key_bytes.clear();
    host_set_kbd_handler(record_key);
    run_for(1500 * MS, 10 * MS);
    EXPECT_EQ(key_bytes, c.bytes);
  }
}

// The whole script read at the start: the first malformed entry is named,
// cut at the next ',', with what is wrong with it.
TEST(HostKeysScriptCheck, NamesTheFirstBadEntry) {
  const std::string eight = "0.1:1+2+3+4+5+6+7+8";
  const std::string long_codes = "0.1:" + std::string(90, '1') + "x";
  const std::string long_why = "entry \"0.1:" + std::string(76, '1') + "...\" has more after its codes than ',' and the next entry";
  const struct {
    std::string script;
    const char *why;  // null when the script is well formed
  } cases[] = {
      {"0.5:1E,1.0:2Ap+1E,1.2:2Ar", nullptr},
      {"0:E048", nullptr},
      {eight + ",0.2:30", nullptr},
      {"0.1:1E,oops,0.2:30", "entry \"oops\" does not start with its seconds"},
      {"0.1:1E,0.2:,0.3:30", "entry \"0.2:\" lacks a code after ':' or '+'"},
      {"0.1:1E+", "entry \"0.1:1E+\" lacks a code after ':' or '+'"},
      {"0.5x1E", "entry \"0.5x1E\" has no ':' after its seconds"},
      {"0.1:1E;0.2:30", "entry \"0.1:1E;0.2:30\" has more after its codes than ',' and the next entry"},
      {eight + "+9,0.2:30", "entry \"0.1:1+2+3+4+5+6+7+8+9\" has more than 8 codes"},
      {"0.1:1E,", "entry \"\" is empty"},
      {",0.1:1E", "entry \"\" is empty"},
      // An entry is echoed up to 80 characters.
      {long_codes, long_why.c_str()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    char why[200] = "";
    EXPECT_EQ(host_keys_script_check(c.script.c_str(), why, sizeof why), c.why == nullptr);
    if (c.why) {
      EXPECT_STREQ(why, c.why);
    }
  }
}

TEST_F(HostClock, KeyScriptWaitsForAKeyboardHandler) {
  setenv("K390_KEYS", "0:1E", 1);
  host_keys_restart();
  run_for(100 * MS, 10 * MS);
  key_bytes.clear();
  host_set_kbd_handler(record_key);
  run_for(10 * MS, 10 * MS);
  EXPECT_EQ(key_bytes.size(), 2u);
}

TEST(HostClockFrameTicks, ClampedTo0Through70) {
  host_set_frame_ticks(-1);
  EXPECT_EQ(host_frame_ticks(), 0);
  host_set_frame_ticks(71);
  EXPECT_EQ(host_frame_ticks(), 70);
  host_set_frame_ticks(7);
  EXPECT_EQ(host_tick_time_ns(1007), 14368000000ull);
}
}  // namespace

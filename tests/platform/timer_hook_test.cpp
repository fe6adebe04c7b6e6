// The emulated timer interrupt: the program's routine runs once per tick
// only while installed; the BIOS tick count and the PIT follow host time.
#include <gtest/gtest.h>
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/timer.h"

namespace {

int hook_calls, aux_calls;
void hook() { hook_calls++; }
void aux() { aux_calls++; }

void pump_ms(uint64_t ms) { host_wait_until_ns(host_ns() + ms * 1000000); }

// A headless host on the real clock.
struct TimerTest : ::testing::Test {
  static void SetUpTestSuite() {
    HostOptions o;
    host_options_default(&o);
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
  }
  static void TearDownTestSuite() { host_shutdown(); }
};

TEST_F(TimerTest, HookRunsOncePerTickOnlyWhileInstalled) {
  timer_init();
  hook_calls = 0;
  timer_set_hook(hook);
  pump_ms(100);
  EXPECT_EQ(hook_calls, 0);
  EXPECT_GE(timer_ticks, 5u);  // the counter runs from timer_init
  timer_install();
  EXPECT_TRUE(timer_installed());
  // Ticks run in the pumps only: a pump just after t0 has run every tick
  // due by then, and the ticks of the 500 ms that follow are those due
  // until the last pump, before t1. 70.09 Hz: about 35. A pump the
  // machine's load held up past the end (the ticks due meanwhile not yet
  // run) says nothing about the lower bound and is taken again.
  for (int attempt = 0; attempt < 5; attempt++) {
    const uint64_t t0 = host_ns();
    host_pump();
    const int calls = hook_calls;
    const uint32_t before = timer_ticks;
    pump_ms(500);
    const uint32_t ticks = timer_ticks - before;
    const uint64_t t1 = host_ns();
    EXPECT_EQ(uint32_t(hook_calls - calls), ticks);
    EXPECT_LE(ticks, double(t1 - t0) * 70.0863 / 1e9 + 1);
    if (t1 - t0 > 550000000 && attempt < 4) continue;
    EXPECT_GE(ticks, 30u);
    break;
  }
  timer_remove();
  int after_remove = hook_calls;
  pump_ms(100);
  EXPECT_EQ(hook_calls, after_remove);
  EXPECT_FALSE(timer_installed());
}

TEST_F(TimerTest, HookAuxRoutineRunsOnEveryTick) {
  timer_init();
  aux_calls = 0;
  timer_set_aux(aux);
  timer_isr();
  timer_isr();
  timer_set_aux(nullptr);
  timer_isr();
  EXPECT_EQ(aux_calls, 2);
  EXPECT_EQ(timer_ticks, 3u);
}

TEST_F(TimerTest, BiosCountFollowsHostTimeAndCanBeFrozen) {
  timer_init();
  // 18.2065 counts per second: about 11 in 0.6 s, bounded by the clock
  // readings around the two counts as the PIT's are (below).
  const uint64_t before_a = host_ns();
  const uint16_t a = bios_timer();
  const uint64_t after_a = host_ns();
  pump_ms(600);
  const uint64_t before_b = host_ns();
  const uint16_t b = bios_timer();
  const uint64_t after_b = host_ns();
  EXPECT_GE(uint16_t(b - a), double(before_b - after_a) * 18.2065 / 1e9 - 2);
  EXPECT_LE(uint16_t(b - a), double(after_b - before_a) * 18.2065 / 1e9 + 2);
  EXPECT_GE(uint16_t(b - a), 9);
  EXPECT_EQ(mem_u16(0x40, 0x6C), b);
  timer_bios_frozen = true;
  mem_w32(0x40, 0x6C, 77);
  host_pump();
  timer_poll_bios_clock();
  EXPECT_EQ(bios_timer(), 77);
  timer_bios_frozen = false;
  timer_poll_bios_clock();
  EXPECT_NE(mem_u32(0x40, 0x6C), 77u);
}

TEST_F(TimerTest, PitCountsDownAt1193182Hz) {
  // The 16-bit counter wraps after 55 ms: a measurement the machine's load
  // stretched past 50 ms says nothing and is taken again. Each count is
  // read between two clock readings: the counts between the readings that
  // enclose both are an upper bound, those between the readings that lie
  // between the two counts a lower one, whenever the test is preempted.
  for (int attempt = 0; attempt < 5; attempt++) {
    const uint64_t before_a = host_ns();
    const uint16_t a = pit_read();
    const uint64_t after_a = host_ns();
    host_wait_until_ns(after_a + 10000000);  // 10 ms: about 11932 counts
    const uint64_t before_b = host_ns();
    const uint16_t b = pit_read();
    const uint64_t after_b = host_ns();
    if (after_b - before_a > 50000000 && attempt < 4) continue;
    const int elapsed = uint16_t(a - b);
    // The counter is read from whole microseconds (up to 1.2 counts lost
    // at each end) and counts whole counts (one more either way).
    EXPECT_GE(elapsed, double(before_b - after_a) * 1193182 / 1e9 - 3);
    EXPECT_LE(elapsed, double(after_b - before_a) * 1193182 / 1e9 + 3);
    break;
  }
}

}  // namespace

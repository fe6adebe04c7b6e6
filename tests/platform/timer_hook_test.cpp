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
  uint32_t before = timer_ticks;
  pump_ms(500);
  uint32_t ticks = timer_ticks - before;
  EXPECT_EQ(uint32_t(hook_calls), ticks);
  EXPECT_GE(ticks, 30u);  // 70.09 Hz: about 35
  EXPECT_LE(ticks, 38u);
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
  uint16_t a = bios_timer();
  pump_ms(600);
  uint16_t b = bios_timer();
  // 18.2065 counts per second: about 11 in 0.6 s.
  EXPECT_GE(uint16_t(b - a), 9);
  EXPECT_LE(uint16_t(b - a), 13);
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
  // stretched past 50 ms says nothing and is taken again.
  for (int attempt = 0; attempt < 5; attempt++) {
    uint16_t a = pit_read();
    uint64_t t0 = host_ns();
    uint64_t target = t0 + 10000000;  // 10 ms: about 11932 counts
    host_wait_until_ns(target);
    uint16_t b = pit_read();
    uint64_t t1 = host_ns();
    if (t1 - t0 > 50000000 && attempt < 4) continue;
    int elapsed = uint16_t(a - b);
    double expect_lo = double(target - t0) * 1193182 / 1e9 - 2;
    double expect_hi = double(t1 - t0) * 1193182 / 1e9 + 2;
    EXPECT_GE(elapsed, expect_lo);
    EXPECT_LE(elapsed, expect_hi);
    break;
  }
}

}  // namespace

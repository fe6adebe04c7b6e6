// Retrace timing of the emulated VGA: frame starts on the 1007/14368 ms
// grid, the vertical-retrace window and horizontal blanking, the wait's
// target, and the status port and the wait on the host's virtual clock.
#include <gtest/gtest.h>
#include <cstdlib>
#include "platform/vga.h"
#include "fixtures/headless_vga.h"

namespace {

// Start of frame k as the card counts it: k x T rounded down.
uint64_t frame_start(uint64_t k) { return uint64_t((unsigned __int128)k * VGA_FRAME_NUM_NS / VGA_FRAME_DEN); }

TEST(VgaRetrace, FrameStartsAndPhaseWindows) {
  // Early frames, and one about a year in, where t x 1007 no longer fits
  // 64 bits.
  for (uint64_t k : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(1000003), uint64_t(2000000000)}) {
    SCOPED_TRACE(k);
    uint64_t s = frame_start(k);
    // s itself may still be the previous frame: the true start is the
    // fraction above it.
    EXPECT_EQ(vga_frame_start_ns(s + 1), s);
    EXPECT_EQ(vga_frame_start_ns(s + 13155908), s);
    EXPECT_EQ(vga_frame_start_ns(frame_start(k + 1) - 1), s);
    EXPECT_FALSE(vga_in_vretrace(s + 13092352));
    EXPECT_TRUE(vga_in_vretrace(s + 13092353));
    EXPECT_TRUE(vga_in_vretrace(s + 13155907));
    EXPECT_FALSE(vga_in_vretrace(s + 13155908));
    EXPECT_FALSE(vga_in_vretrace(s));
    EXPECT_FALSE(vga_in_hblank(s + 25420));
    EXPECT_TRUE(vga_in_hblank(s + 25421));
    EXPECT_TRUE(vga_in_hblank(s + 31776));
    EXPECT_FALSE(vga_in_hblank(s + 31777));
    EXPECT_TRUE(vga_in_hblank(s + 5 * 31777 + 30000));
  }
}

TEST(VgaRetrace, WaitTargetIsThisOrTheNextFramesRetraceStart) {
  // Frame 7 is one whose length rounds down: s + 27360476 would land 1 ns
  // before frame 8's retrace.
  for (uint64_t k : {uint64_t(0), uint64_t(7), uint64_t(9), uint64_t(1000003)}) {
    SCOPED_TRACE(k);
    uint64_t s = frame_start(k), next = frame_start(k + 1);
    EXPECT_EQ(vga_next_vretrace_ns(s + 1), s + 13092353);
    EXPECT_EQ(vga_next_vretrace_ns(s + 13092352), s + 13092353);
    EXPECT_EQ(vga_next_vretrace_ns(s + 13092353), s + 13092353);
    EXPECT_EQ(vga_next_vretrace_ns(s + 13155907), s + 13155907);
    EXPECT_EQ(vga_next_vretrace_ns(s + 13155908), next + 13092353);
    EXPECT_EQ(vga_next_vretrace_ns(next - 1), next + 13092353);
    EXPECT_TRUE(vga_in_vretrace(vga_next_vretrace_ns(s + 13155908)));
  }
  EXPECT_EQ(frame_start(7) + 27360476, frame_start(8) + 13092352);
}

// The real host, headless, on its virtual clock: every reading of host_ns
// advances it by 1000 ns, and a pump jumps it to the next tick.
class VgaVclock : public HeadlessVgaTest {
 protected:
  void SetUp() override {
    setenv("K390_VCLOCK", "1", 1);
    HeadlessVgaTest::SetUp();
  }
  void TearDown() override {
    HeadlessVgaTest::TearDown();
    unsetenv("K390_VCLOCK");
  }
};

TEST_F(VgaVclock, StatusPortFollowsTheClockThroughAFrame) {
  // Two frames of status reads: each read takes two clock readings, the
  // first deciding blanking and the second retrace.
  int retrace_runs = 0, run = 0, longest = 0, blank = 0, reads = 0;
  uint64_t end = host_ns() + 2 * frame_start(1);
  for (uint64_t t0 = host_ns(); t0 < end; t0 = host_ns()) {
    uint32_t v = vga_in(0x3DA);
    uint32_t want = vga_in_vretrace(t0 + 2000) ? 0x09 : vga_in_hblank(t0 + 1000) ? 0x01 : 0x00;
    ASSERT_EQ(v, want) << "at " << t0;
    reads++;
    blank += v == 0x01;
    if (v == 0x09) {
      if (run++ == 0) retrace_runs++;
      longest = run > longest ? run : longest;
    } else {
      run = 0;
    }
  }
  EXPECT_EQ(retrace_runs, 2);
  // 63555 ns of retrace at 3000 ns a loop (two readings in the read, one
  // in the loop): 21 or 22 reads.
  EXPECT_GE(longest, 21);
  EXPECT_LE(longest, 22);
  // Blanking is 6356 ns of every 31777 ns line: about a fifth of the reads.
  EXPECT_GT(blank * 100, reads * 17);
  EXPECT_LT(blank * 100, reads * 23);
}

TEST_F(VgaVclock, WaitReturnsAtOnceInRetraceAndPacesOneFrameOtherwise) {
  // Into the retrace: the wait makes one clock reading and no pump.
  int guard = 0;
  while (vga_in(0x3DA) != 0x09 && guard++ < 20000) {
  }
  ASSERT_LT(guard, 20000);
  uint64_t ticks = host_ticks();
  uint64_t t = host_ns();
  vga_wait_vretrace_active();
  EXPECT_EQ(host_ns(), t + 2000);
  EXPECT_EQ(host_ticks(), ticks);

  // Just past it: the wait runs to the next frame's retrace or later, but
  // not a frame past it.
  while (vga_in(0x3DA) == 0x09) {
  }
  t = host_ns();
  uint64_t target = vga_next_vretrace_ns(t + 1000);
  EXPECT_GT(target, t + 14000000) << "the next frame's retrace";
  vga_wait_vretrace_active();
  uint64_t after = host_ns();
  EXPECT_GE(after, target);
  EXPECT_LT(after, target + frame_start(1));

  // The virtual clock moves by whole ticks, so from then on each wait
  // costs exactly one tick: retrace waits pace the program at the card's
  // 70 Hz.
  ticks = host_ticks();
  for (int i = 0; i < 10; i++) vga_wait_vretrace_active();
  EXPECT_EQ(host_ticks(), ticks + 10);

  // Inside a display pass the wait returns at once, before any retrace.
  viv_sbx = true;
  ticks = host_ticks();
  vga_wait_vretrace_active();
  viv_sbx = false;
  EXPECT_EQ(host_ticks(), ticks);
}

}  // namespace

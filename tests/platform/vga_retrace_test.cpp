// Retrace timing of the emulated VGA: frame starts on the 1007/14368 ms
// grid, the vertical-retrace window and horizontal blanking, the status
// port and the retrace wait.
#include <gtest/gtest.h>
#include "platform/vga.h"

extern uint64_t fake_now_ns, fake_ns_step, fake_waited_until_ns;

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

struct StatusCase {
  uint64_t phase_ns;   // phase of the first clock reading
  uint32_t want;
};

TEST(VgaRetrace, StatusPortReadsTheClockTwice) {
  // The clock advances 1000 ns per reading: the first reading decides
  // blanking, the second retrace.
  const uint64_t s = frame_start(42);
  const StatusCase cases[] = {
      {1000, 0x00},
      {25421, 0x01},
      {13092353 - 1000, 0x09},   // second reading just inside retrace
      {13092353 - 2000, 0x01},   // both before it, in the last line's blanking
      {13155907 - 1000, 0x09},
      {13155907, 0x00},          // second reading past it; line phase 0 + small
  };
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(c.phase_ns);
    fake_ns_step = 1000;
    fake_now_ns = s + c.phase_ns - 1000;
    EXPECT_EQ(vga_in(0x3DA), c.want);
  }
}

TEST(VgaRetrace, WaitRunsToTheNextRetraceStart) {
  const uint64_t s = frame_start(9);
  fake_ns_step = 1000;

  fake_now_ns = s + 500000 - 1000;
  fake_waited_until_ns = 0;
  vga_wait_vretrace_active();
  EXPECT_EQ(fake_waited_until_ns, s + 13092353);
  EXPECT_TRUE(vga_in_vretrace(fake_now_ns));

  fake_now_ns = s + 13092352 - 1000;   // the reading is the last ns before retrace
  vga_wait_vretrace_active();
  EXPECT_EQ(fake_waited_until_ns, s + 13092353);

  fake_now_ns = s + 13100000 - 1000;   // inside: no wait
  fake_waited_until_ns = 0;
  vga_wait_vretrace_active();
  EXPECT_EQ(fake_waited_until_ns, 0u);

  // Just past: the next frame's retrace, also after a frame whose length
  // rounds down (frame 7 here), where s + 27360476 would be 1 ns early.
  for (uint64_t k : {uint64_t(9), uint64_t(7)}) {
    SCOPED_TRACE(k);
    fake_now_ns = frame_start(k) + 13155908 - 1000;
    vga_wait_vretrace_active();
    EXPECT_EQ(fake_waited_until_ns, frame_start(k + 1) + 13092353);
    EXPECT_TRUE(vga_in_vretrace(fake_now_ns));
  }

  // Inside a display pass the wait returns at once without a clock reading.
  viv_sbx = true;
  fake_now_ns = s;
  fake_waited_until_ns = 0;
  vga_wait_vretrace_active();
  viv_sbx = false;
  EXPECT_EQ(fake_now_ns, s);
  EXPECT_EQ(fake_waited_until_ns, 0u);
}

}  // namespace

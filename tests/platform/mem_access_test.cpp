// Bounded accessors of the emulated memory: offsets wrap within the
// segment and the highest segment:offset pair stays inside mem.
#include <gtest/gtest.h>
#include "platform/mem.h"

TEST(MemAccess, WordAtSegmentEndWrapsToOffsetZero) {
  mem_w8(0x1000, 0xFFFF, 0x34);
  mem_w8(0x1000, 0x0000, 0x12);
  EXPECT_EQ(mem_u16(0x1000, 0xFFFF), 0x1234);
}

TEST(MemAccess, TopPairStaysInside) {
  mem_w32(0xFFFF, 0xFFFC, 0xA1B2C3D4u);
  EXPECT_EQ(mem_u32(0xFFFF, 0xFFFC), 0xA1B2C3D4u);
  EXPECT_EQ(mem_span(MEM_SIZE - 4, 100), 4u);
  EXPECT_EQ(mem_span(MEM_SIZE, 1), 0u);
}

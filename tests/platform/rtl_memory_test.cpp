// Run-time copies, fills, strings and far pointers on the emulated memory:
// the original's results and the 64 KB wrap that keeps them inside mem.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/mem.h"
#include "platform/rtl.h"

namespace {

constexpr uint16_t SEG = 0x3000;

void bytes_set(uint16_t seg, uint16_t off, const char *text) {
  mem_write(seg, off, text, std::strlen(text));
}

class RtlMemory : public ::testing::Test {
 protected:
  void SetUp() override { mem_set(SEG, 0, 0xAA, 0x10000); }
};

}  // namespace

TEST_F(RtlMemory, Fills) {
  rtl_mem_fill(SEG, 0, 0x55, 16);  // the original never used the value
  for (uint16_t i = 0; i < 16; i++) EXPECT_EQ(mem_u8(SEG, i), 0) << i;
  EXPECT_EQ(mem_u8(SEG, 16), 0xAA);

  mem_fill_w(SEG, 0, 0x1234, 4);
  for (uint16_t i = 0; i < 8; i += 2) {
    EXPECT_EQ(mem_u8(SEG, i), 0x34);
    EXPECT_EQ(mem_u8(SEG, uint16_t(i + 1)), 0x12);
  }
  EXPECT_EQ(mem_u8(SEG, 8), 0);

  mem_zero_w(SEG, 0x20, 2);
  EXPECT_EQ(mem_u32(SEG, 0x20), 0u);
  EXPECT_EQ(mem_u8(SEG, 0x24), 0xAA);
}

TEST_F(RtlMemory, CopiesAreForwardByteByByte) {
  bytes_set(SEG, 0, "ABCDE");
  rtl_mem_copy(SEG, 0, SEG, 1, 4);
  char got[6] = {};
  mem_read(SEG, 0, got, 5);
  EXPECT_STREQ(got, "AAAAA");

  for (uint16_t i = 0; i < 0x20; i++) mem_w8(SEG, i, uint8_t(i));
  mem_copy_w(SEG, 0x10, SEG, 0x40, 2);
  EXPECT_EQ(mem_u8(SEG, 0x40), 0x10);
  EXPECT_EQ(mem_u8(SEG, 0x43), 0x13);
  EXPECT_EQ(mem_u8(SEG, 0x44), 0xAA);

  movedata(SEG, 0x0100, SEG + 1, 0x0200, 10);  // 3000:0100 -> 3001:0200
  EXPECT_EQ(mem_u8(SEG, 0x0210), mem_u8(SEG, 0x0100));
}

TEST_F(RtlMemory, OffsetsWrapWithinTheirSegment) {
  // A run over the end of a segment continues at its offset 0.
  bytes_set(SEG, 0xFFFE, "WX");
  bytes_set(SEG, 0x0000, "YZ");
  rtl_mem_copy(SEG, 0xFFFE, SEG, 0x1000, 4);
  char got[5] = {};
  mem_read(SEG, 0x1000, got, 4);
  EXPECT_STREQ(got, "WXYZ");

  // The highest segment stays inside mem: FFFF:FFF8 + 16 wraps to FFFF:0008.
  mem_fill_w(0xFFFF, 0xFFF8, 0xBEEF, 8);
  EXPECT_EQ(mem_u16(0xFFFF, 0xFFFE), 0xBEEF);
  EXPECT_EQ(mem_u16(0xFFFF, 0x0006), 0xBEEF);
  movedata(0xFFFF, 0xFFF8, 0xFFFF, 0x0100, 16);
  EXPECT_EQ(mem_u16(0xFFFF, 0x010E), 0xBEEF);
  mem_zero_w(0xFFFF, 0xFFF8, 8);
  EXPECT_EQ(mem_u16(0xFFFF, 0x0006), 0);
}

TEST_F(RtlMemory, Strings) {
  bytes_set(SEG, 0x100, "HELLO");
  mem_w8(SEG, 0x105, 0);
  bytes_set(SEG, 0x110, "WRLD");
  mem_w8(SEG, 0x114, 0);
  EXPECT_EQ(strcpy_fn(SEG, 0x200, SEG, 0x100), 0x200);
  EXPECT_EQ(strcat_fn(SEG, 0x200, SEG, 0x110), 0x200);
  EXPECT_EQ(strlen_fn(SEG, 0x200), 9);
  char got[12] = {};
  mem_read(SEG, 0x200, got, 10);
  EXPECT_STREQ(got, "HELLOWRLD");
  EXPECT_EQ(mem_u8(SEG, 0x20A), 0xAA);

  EXPECT_EQ(str_copy_far(far_ptr(SEG + 0x10, 0x300), far_ptr(SEG, 0x100)), 6);
  mem_read(SEG, 0x400, got, 6);
  EXPECT_STREQ(got, "HELLO");
}

TEST_F(RtlMemory, UnterminatedTextsStopAtTheBound) {
  // No NUL in the whole segment: the scan stops after RTL_STR_MAX bytes.
  EXPECT_EQ(strlen_fn(SEG, 0x1234), RTL_STR_MAX);
  // A copy onto its own tail never meets a NUL either.
  mem_w8(SEG, 0x8000, 0);
  EXPECT_EQ(str_copy_far(far_ptr(SEG, 0x0001), far_ptr(SEG, 0x0000)), RTL_STR_MAX);
}

TEST_F(RtlMemory, FarPointers) {
  const FarPtr p = far_ptr(SEG, 0xFFFF);
  EXPECT_EQ(far_seg(p), SEG);
  EXPECT_EQ(far_off(p), 0xFFFF);
  EXPECT_EQ(far_add(p, 2), far_ptr(SEG, 0x0001));
  far_w16(p, 0x1234);  // the high byte lands at offset 0
  EXPECT_EQ(mem_u8(SEG, 0xFFFF), 0x34);
  EXPECT_EQ(mem_u8(SEG, 0x0000), 0x12);
  EXPECT_EQ(far_u16(p), 0x1234);
  far_w32(far_ptr(SEG, 0x10), 0xA1B2C3D4u);
  EXPECT_EQ(far_u32(far_ptr(SEG, 0x10)), 0xA1B2C3D4u);
  EXPECT_EQ(far_u8(far_ptr(SEG, 0x13)), 0xA1);
  // A far pointer as stored in the data: offset word, then segment word.
  mem_w16(SEG, 0x20, 0x0123);
  mem_w16(SEG, 0x22, 0x4567);
  EXPECT_EQ(mem_u32(SEG, 0x20), far_ptr(0x4567, 0x0123));
  const char text[] = "far";
  far_write(far_ptr(SEG, 0xFFFE), text, 4);
  char got[4] = {};
  far_read(far_ptr(SEG, 0xFFFE), got, 4);
  EXPECT_STREQ(got, "far");
  EXPECT_EQ(mem_u8(SEG, 0x0000), 'r');
}

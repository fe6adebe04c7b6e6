// The communication block's place in low memory and the driver letter the
// chain reads from it.
#include <gtest/gtest.h>
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"

namespace {

TEST(CommBlock, PlacedAt027DAndZeroed) {
  mem_w16(0, LOW_MODE13_SET, 0x1234);
  mem_set(0x027D, 0, 0xAB, COMM_BYTES + 16);
  prog_comm_init();
  EXPECT_EQ(mem_u16(0, LOW_COMM_SEG), 0x027D);
  EXPECT_EQ(mem_u16(0, LOW_FIRST_PASS), 1);
  EXPECT_EQ(mem_u16(0, LOW_MODE13_SET), 0);  // the dword 1 at 04F2h clears it
  uint8_t all = 0;
  for (uint16_t i = 0; i < COMM_BYTES; i++) all |= comm_u8(i);
  EXPECT_EQ(all, 0);
}

TEST(CommBlock, TraceLine) {
  prog_trace = true;
  testing::internal::CaptureStdout();
  prog_comm_init();
  std::string out = testing::internal::GetCapturedStdout();
  prog_trace = false;
  EXPECT_EQ(out, "[chain] K390.COM: comm block 027D:0000 (5120 bytes), 0000:04F0 = 027D\n");
}

TEST(CommBlock, FieldsEndBeforeTheUnusedTail) {
  EXPECT_EQ(COMM_PILOT + COMM_PILOT_LEN, 0x12C2);
  EXPECT_EQ(COMM_JOY_CALIB + COMM_JOY_CALIB_LEN, COMM_REVAZ_70);
  EXPECT_EQ(COMM_BAY_STORE + 2 * COMM_BAYS, COMM_BAY_COUNT);
  EXPECT_EQ(COMM_PARAS * 16, COMM_BYTES);
}

}  // namespace

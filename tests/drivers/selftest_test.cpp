// The scenario self-test's runner against the records whose original
// hashes are known, and the per-program checks.
#include "drivers/vselftest.h"
#include "drv_test_util.h"
#include <gtest/gtest.h>

TEST(VideoSelftest, KnownRecordsMatchTheOriginal) {
  drv_fresh(false);
  for (size_t i = 0; i < video_vec_count; i++) {
    video_init();
    dos_arena_reset(0x0200, 124);
    for (int j = 1; j < 4; j++) {
      uint16_t s = 0;
      ASSERT_TRUE(dos_mem_alloc(4096, &s));
      page_seg_set(uint16_t(j), s);
    }
    EXPECT_EQ(run_vec(video_vec[i]), video_vec[i].expect) << "record " << i;
  }
}

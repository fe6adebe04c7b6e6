// The scenario self-test: its runner against the records whose original
// hashes are known, the skip of text records without fonts, the fresh
// state of every scenario and the whole run with the per-program checks.
#include "drivers/vselftest.h"
#include "drv_test_util.h"
#include "fixtures/test_dirs.h"
#include "platform/crc32.h"
#include <sys/stat.h>
#include <unistd.h>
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

TEST(VideoSelftest, SeedingAndHash) {
  drv_fresh(false);
  dos_arena_reset(0x0200, 124);
  for (int j = 1; j < 4; j++) {
    uint16_t s = 0;
    ASSERT_TRUE(dos_mem_alloc(4096, &s));
    page_seg_set(uint16_t(j), s);
  }
  setup_pages(1);
  // state = 7 + j, stepped once before the first byte.
  uint32_t st = 7u * 1103515245u + 12345u;
  EXPECT_EQ(pg(0)[0], (st & 0x30000) ? uint8_t(st >> 16) : 0);
  EXPECT_EQ(pg(1)[64000], 0);
  uint32_t a = crc_pages();
  pg(3)[63999] ^= 1;
  EXPECT_NE(crc_pages(), a);
  const uint8_t low_first[2] = {0x34, 0x12};
  EXPECT_EQ(aux16(0, 0x1234), crc32_of(low_first, 2));
}

TEST(VideoSelftest, TextRecordsSkipWithoutFonts) {
  drv_fresh(false);
  const VideoVec recs[] = {
      {5, {0, 0, 0, 7, 0, 10, 10, 0, 199, 0, 319, 0}, 0},
      {6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      video_vec[0],
  };
  testing::internal::CaptureStdout();
  int skipped = run_records(recs, 3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

// A mismatch names the record by its number in the original list.
TEST(VideoSelftest, MismatchNamesTheRecord) {
  drv_fresh(false);
  VideoVec wrong = video_vec[0];
  wrong.expect ^= 1;
  wrong.record = 17;
  VideoVec right = video_vec[0];
  right.record = 18;
  const VideoVec recs[] = {wrong, right};
  int before = video_selftest_failures();
  testing::internal::CaptureStdout();
  run_records(recs, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(video_selftest_failures() - before, 1);
  EXPECT_NE(out.find("FAIL: scenario 17 (op 0)"), std::string::npos) << out;
  EXPECT_EQ(out.find("scenario 18"), std::string::npos) << out;
}

TEST(VideoSelftest, EveryScenarioStartsFresh) {
  drv_fresh(false);
  // A scenario that leaves the state changed must not change the next.
  const VideoVec recs[] = {video_vec[0], video_vec[0]};
  color_set(3);
  offset_set(77);
  testing::internal::CaptureStdout();
  run_records(recs, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST(VideoSelftest, WholeRunPasses) {
  drv_fresh(false);
  testing::internal::CaptureStdout();
  int rc = video_selftest();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("video-selftest OK"), std::string::npos) << out;
  EXPECT_NE(out.find("scenarios against the original PIXDRIVE"), std::string::npos);
  // The skip note counts the text scenarios that could not run, and is
  // there only when there are some.
  int text = 0;
  for (size_t i = 0; i < video_vec_count; i++) text += video_vec[i].op == 5 || video_vec[i].op == 6;
  const int skipped = video_fonts_loaded() ? 0 : text;
  if (skipped == 0) {
    EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
  } else {
    EXPECT_NE(out.find("(" + std::to_string(skipped) + " text scenarios skipped: no PIXDRIVE.EXE)"),
              std::string::npos)
        << out;
  }
}

TEST(VideoSelftest, DumpOfOneScenario) {
  std::string dir = fx_temp_dir("vecdump");
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  drv_fresh(false);
  setenv("K390_VEC_DUMP", "264", 1);
  testing::internal::CaptureStdout();
  run_records(video_vec, video_vec_count);
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("K390_VEC_DUMP");
  // Record 264 folds two words per tick for six ticks.
  size_t lines = 0;
  for (size_t at = out.find("aux16 "); at != std::string::npos; at = out.find("aux16 ", at + 1)) lines++;
  EXPECT_EQ(lines, 12u) << out;
  struct stat st;
  EXPECT_EQ(stat("k390_vec_dump.bin", &st), 0);
  EXPECT_EQ(st.st_size, 4 * 64000);
  ASSERT_EQ(chdir(old_cwd), 0);
  fx_remove_tree(dir);
}

// Recording into K390_RECORD's folder and the display statistics lines.
#include "fixtures/test_dirs.h"
#include "vivid/viv_hooks.h"
#include "vivid/viv_pipe.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string slurp(const std::string &p) {
  // A file that cannot be opened reads as an empty string, so a missing output shows up as a
  // failed size check in the tests, not as a crash.
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
// Needs at + 4 bytes in s. The callers assert the whole file's size first, because s[at] does no
// bounds check.
uint32_t le32(const std::string &s, size_t at) {
  // The uint8_t cast comes first because a signed char of 0x80 or more would otherwise sign-extend
  // and set all the higher bytes.
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  // getline drops the newline and yields nothing after a final one, so the vector's size is the
  // number of index entries and empty input gives an empty vector.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Gives each test its own folder and undoes the process-wide settings in the destructor, which
// also runs when an ASSERT leaves the test early.
struct Rec {
  std::string dir = fx_temp_dir("k390-record");
  ~Rec() {
    // The recorder is reset before its folder is deleted, and the variables are cleared so that
    // the next test does not inherit them.
    viv_record_restart();
    unsetenv("K390_RECORD");
    unsetenv("K390_RECORD_FPS");
    fx_remove_tree(dir);
  }
};

}  // namespace

TEST(Record, FramesAtTheRateLimitAndTheWaveHeader) {
  Rec r;
  setenv("K390_RECORD", r.dir.c_str(), 1);
  setenv("K390_RECORD_FPS", "30", 1);
  // The variables are set before the restart, so the recorder starts afresh with this test's
  // folder and rate.
  viv_record_restart();
  ASSERT_TRUE(viv_record_on());
  std::vector<uint32_t> px(4 * 2, 0x00112233);
  // Presents at 60 a second: the first of each 1/30 s slot is recorded.
  for (int i = 0; i < 4; i++) viv_record_frame(px.data(), 4, 2, 8, 4, i / 60.0);
  std::vector<int16_t> audio(2 * 100, 7);
  viv_record_audio(audio.data(), 100);
  viv_record_close();
  // Of the times 0, 1/60, 2/60 and 3/60 s, the first and third open a new slot: two frames of 4 x
  // 2 pixels at 4 bytes, 64 bytes in all.
  EXPECT_EQ(slurp(r.dir + "/frames.raw").size(), 2u * 4 * 2 * 4);
  std::vector<std::string> idx = lines(slurp(r.dir + "/frames.txt"));
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0], "0.000000 4 2 8 4 0");
  // The last field is the frame's byte offset in frames.raw: the second starts after the 32 bytes
  // of the first.
  EXPECT_EQ(idx[1], "0.033333 4 2 8 4 32");
  const std::string wav = slurp(r.dir + "/audio.wav");
  // The audio count is in stereo pairs: 100 pairs of two 16-bit samples make 400 bytes after the
  // 44-byte header.
  ASSERT_EQ(wav.size(), 44u + 400u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8-byte preamble: 444 - 8 = 436.
  EXPECT_EQ(le32(wav, 4), 400u + 36u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 24), 49716u);
  // Bytes per second: 49716 pairs of 4 bytes each.
  EXPECT_EQ(le32(wav, 28), 198864u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 400u);
}

TEST(Record, SubFramesReplaceThePresentedOnes) {
  Rec r;
  setenv("K390_RECORD", r.dir.c_str(), 1);
  viv_record_restart();
  std::vector<uint32_t> px(2 * 2, 1);
  viv_record_sub(px.data(), 2, 2, 0.5);   // before any present: nothing
  viv_record_frame(px.data(), 2, 2, 6, 6, 1.5);
  viv_record_sub(px.data(), 2, 2, 0.25);
  viv_record_frame(px.data(), 2, 2, 6, 6, 1.6);   // not recorded any more
  viv_record_sub(px.data(), 2, 2, 1.0);
  viv_record_close();
  std::vector<std::string> idx = lines(slurp(r.dir + "/frames.txt"));
  ASSERT_EQ(idx.size(), 3u);
  // Offset 0 shows that the early sub-frame left no bytes behind.
  EXPECT_EQ(idx[0], "1.500000 2 2 6 6 0");
  EXPECT_EQ(idx[1], "1.500000 2 2 6 6 16 0.2500") << "the time of the last present";
  // The present at 1.6 stored no pixels, yet it still moved the time that later sub-frames take.
  EXPECT_EQ(idx[2], "1.600000 2 2 6 6 32 1.0000");
}

TEST(Record, RefusesWhatIsNotAWritableFolder) {
  Rec r;
  const std::string file = r.dir + "/plain";
  std::ofstream(file) << "x";
  for (const std::string &d : {file, r.dir + "/missing"}) {
    setenv("K390_RECORD", d.c_str(), 1);
    viv_record_restart();
    // Capture begins after the restart, so the message has to come from viv_record_on itself.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(viv_record_on()) << d;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("K390_RECORD: cannot write into " + d), std::string::npos);
  }
}

TEST(Record, AFailedWriteStopsWithTheFilesValid) {
  Rec r;
  // Opening /dev/full succeeds and only writing to it fails, so recording starts normally and
  // breaks at the first flush.
  ASSERT_EQ(symlink("/dev/full", (r.dir + "/frames.raw").c_str()), 0);
  setenv("K390_RECORD", r.dir.c_str(), 1);
  viv_record_restart();
  ASSERT_TRUE(viv_record_on());
  std::vector<int16_t> audio(2 * 10, 3);
  viv_record_audio(audio.data(), 10);
  // A frame larger than the stream's buffer reaches the full device at once.
  std::vector<uint32_t> px(256 * 256, 5);
  testing::internal::CaptureStderr();
  viv_record_frame(px.data(), 256, 256, 256, 256, 0.0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("recording stopped"), std::string::npos);
  EXPECT_FALSE(viv_record_on());
  // The frame that failed must not leave an index line pointing at pixels that were never stored.
  EXPECT_TRUE(lines(slurp(r.dir + "/frames.txt")).empty());
  const std::string wav = slurp(r.dir + "/audio.wav");
  // No close is called here, so the failure path itself has to complete the wave header for the 10
  // pairs, 40 bytes.
  ASSERT_EQ(wav.size(), 44u + 40u);
  EXPECT_EQ(le32(wav, 40), 40u) << "the header counts what was written";
}

// An index line waits in the stream's buffer until the close: a device
// that refuses it then is reported, not lost without a word.
TEST(Record, AWriteThatFailsAtTheCloseIsReported) {
  Rec r;
  ASSERT_EQ(symlink("/dev/full", (r.dir + "/frames.txt").c_str()), 0);
  setenv("K390_RECORD", r.dir.c_str(), 1);
  viv_record_restart();
  ASSERT_TRUE(viv_record_on());
  std::vector<uint32_t> px(4 * 2, 5);
  viv_record_frame(px.data(), 4, 2, 8, 4, 0.0);
  testing::internal::CaptureStderr();
  viv_record_close();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("K390_RECORD: writing " + r.dir + "/frames.txt failed"), std::string::npos) << err;
  // Only the file that failed may be named; the pixels, in a separate stream, arrive whole.
  EXPECT_EQ(err.find("frames.raw"), std::string::npos) << err;
  EXPECT_EQ(slurp(r.dir + "/frames.raw").size(), 4u * 2 * 4);
}

TEST(Stats, StagesLineAndTheSandboxLine) {
  // vs_st is shared by the whole process, so the counter is put back at the end.
  const uint64_t before = vs_st.n_refresh;
  vs_st.n_refresh = 3;
  // Nanoseconds, out of order on purpose: the percentiles are right only if the report sorts the
  // samples.
  for (uint64_t ns : {1000000u, 3000000u, 2000000u}) viv_stats_stage(3, ns);
  // The take: 1 to 100 ms, in falling order.
  for (uint64_t ms = 100; ms >= 1; ms--) viv_stats_stage(4, ms * 1000000u);
  viv_stats_stage(9, 5);   // no such stage: ignored
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The expected percentiles fit an index of p * (n - 1) / 100 rounded down: 95 * 2 / 100 gives 1,
  // and 95 * 99 / 100 gives 94.
  viv_stats_report(f);
  // A stream open for both needs a reposition between writing and reading.
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += char(c);
  std::fclose(f);
  // Average 2 ms; sorted 1, 2, 3 ms, the 95th and the 99th percentile at
  // index 1 (of 0 to 2).
  EXPECT_NE(out.find("display-stages (ms avg / p95): refresh 2.00 / 2.00 (3) p99 2.00;"), std::string::npos) << out;
  // Average 50.5 ms; sorted, the 95th percentile at index 94 (95 ms) and
  // the 99th at index 98 (99 ms) of 0 to 99.
  EXPECT_NE(out.find(" take 50.50 / 95.00 (100) p99 99.00;"), std::string::npos) << out;
  EXPECT_NE(out.find("display-begin: "), std::string::npos);
  vs_st.n_refresh = before;
}

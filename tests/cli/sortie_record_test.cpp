// A recording of a stretch of the synthetic sortie: the presented frames
// of the time window in frames.raw with their index in frames.txt, and the
// AdLib output in audio.wav from the run's start (the audio is recorded
// outside the window too), so that each frame's time is a place in the
// audio; while the engine runs the audio is not silent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"

namespace {

constexpr double kRate = 49716.0;          // the OPL3's sample rate
constexpr double kFrame = 1007.0 / 70588;  // one VGA frame, 1 / 70.0863 s (a little over)

TEST(SortieRecord, FramesOfTheWindowAndAudioFromTheStartThatCoversThem) {
  const std::string root = fx_temp_dir("sortie-record");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs", rec = root + "/rec";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(rec.c_str(), 0700), 0);
  // Two seconds of the climb after the turn, the engine at full throttle.
  const double from = 100, to = 102;
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless"}, 1800, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_RECORD", rec.c_str()},
                                  {"K390_RECORD_FROM", "100"},
                                  {"K390_RECORD_TO", "102"},
                                  {"K390_LOG_DIR", logs.c_str()}});
  ASSERT_EQ(r.code, 0) << r.err;

  // The index: times inside the window, in order, each frame's bytes
  // right after the one before.
  std::istringstream idx(fx_read_file(rec + "/frames.txt"));
  std::string line;
  double first = -1, last = -1;
  unsigned long long next = 0;
  int frames = 0;
  while (std::getline(idx, line)) {
    double t = 0;
    int w = 0, h = 0, dw = 0, dh = 0;
    unsigned long long off = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %d %d %d %d %llu", &t, &w, &h, &dw, &dh, &off), 6) << line;
    EXPECT_GE(t, from) << line;
    EXPECT_LE(t, to) << line;
    EXPECT_GE(t, last) << line;
    EXPECT_EQ(off, next) << line;
    next = off + uint64_t(w) * uint64_t(h) * 4u;
    if (first < 0) first = t;
    last = t;
    frames++;
  }
  EXPECT_GE(frames, 2);
  struct stat st;
  ASSERT_EQ(stat((rec + "/frames.raw").c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), next);

  // The audio: a stereo 16-bit WAVE whose data runs from time 0 past the
  // last frame (within one frame), and moves between the window's frames.
  const std::string wav = fx_read_file(rec + "/audio.wav");
  ASSERT_GE(wav.size(), 44u);
  ASSERT_EQ(wav.substr(0, 4), "RIFF");
  ASSERT_EQ(wav.substr(8, 4), "WAVE");
  size_t at = 12, data = 0, bytes = 0;
  while (at + 8 <= wav.size()) {
    const uint32_t n = fx_le32(wav, at + 4);
    if (wav.substr(at, 4) == "data") {
      data = at + 8;
      bytes = n;
      break;
    }
    at += 8 + n;
  }
  ASSERT_GT(data, 0u);
  ASSERT_LE(data + bytes, wav.size());
  const double seconds = double(bytes / 4) / kRate;
  EXPECT_GE(seconds + kFrame, last) << "the audio ends before the last recorded frame";
  int lo = 32767, hi = -32768;
  for (size_t s = size_t(first * kRate); s < size_t(last * kRate) && 4 * s + 4 <= bytes; s++)
    for (int ch = 0; ch < 2; ch++) {
      const int v = int16_t(uint16_t(uint8_t(wav[data + 4 * s + 2 * ch]) | uint8_t(wav[data + 4 * s + 2 * ch + 1]) << 8));
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  EXPECT_GE(hi - lo, 16) << "the engine's sound is silent in the recorded stretch";
  fx_remove_tree(root);
}

}  // namespace

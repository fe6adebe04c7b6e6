// The display pipeline on a whole synthetic flight: the game program flies
// a test-made mission headless on the virtual clock, and its state hashes,
// statistics, recording, wide view and frame probe are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/flight_folder.h"
#include "fixtures/test_dirs.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
std::vector<std::string> lines_of(const std::string &path) {
  const Bytes b = slurp(path);
  std::vector<std::string> v;
  std::istringstream s(std::string(b.begin(), b.end()));
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

struct FlightRun : ::testing::Test {
  std::string game, dir;
  void SetUp() override {
    game = fx_flight_game_folder();
    ASSERT_FALSE(game.empty());
    dir = fx_temp_dir("flightpipe");
    ASSERT_TRUE(fx_flight_test_folder(dir));
  }
  void TearDown() override {
    fx_remove_tree(game);
    fx_remove_tree(dir);
  }
  // Flies frames + 1 sim frames with the options given.
  FxRun fly(int frames, const std::vector<std::string> &extra,
            std::vector<std::pair<const char *, const char *>> env = {}) {
    std::vector<std::string> args = {"--sim-test", dir, "--game-dir", game};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string n = std::to_string(frames);
    env.push_back({"K390_SORTY_FRAMES", n.c_str()});
    env.push_back({"K390_VCLOCK", "1"});
    env.push_back({"K390_LOG_DIR", dir.c_str()});
    return fx_run_program(K390_VIVID_BIN, args, 120, dir, env);
  }
};

// The frame lines of a --sandbox-hash file and its final line with the
// pass count cut out (the one field that differs with the passes).
struct Hashes {
  std::vector<std::string> frames;
  std::string final_line;
  long passes = -1;
};
Hashes hashes_of(const std::string &path) {
  Hashes h;
  for (const std::string &l : lines_of(path)) {
    if (l.rfind("final ", 0) == 0) {
      const size_t p = l.find(" passes="), e = l.find(' ', p + 1);
      if (p == std::string::npos || e == std::string::npos) return h;
      h.passes = std::stol(l.substr(p + 8, e - p - 8));
      h.final_line = l.substr(0, p) + l.substr(e);
      break;
    }
    h.frames.push_back(l);
  }
  return h;
}
// The first line of text that starts with head.
std::string line_with(const std::string &text, const std::string &head) {
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);)
    if (l.rfind(head, 0) == 0) return l;
  return std::string();
}

constexpr int FRAMES = 6;  // K390_SORTY_FRAMES 5 ends the flight on the sixth frame

// Display passes leave the live run as it was: every frame's state hash
// equals that of a run without passes, whether the passes are test passes
// that move the aircraft, the separate wide captures or the refreshes of
// the display stream; with and without the wide view.
TEST_F(FlightRun, PassesLeaveTheLiveStateAsItWas) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "not wide");
    const std::string geometry = wide ? "--wide" : "--no-wide";
    // Without the stream a wide canvas takes one wide capture pass a frame.
    const long wide_passes = wide ? FRAMES : 0;
    const std::string base_path = dir + "/base.txt";
    FxRun r = fly(FRAMES - 1, {"--render-scale", "2", geometry, "--fps", "off", "--sandbox-hash", base_path});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const Hashes base = hashes_of(base_path);
    ASSERT_EQ(base.frames.size(), size_t(FRAMES)) << r.out;
    EXPECT_EQ(base.passes, wide_passes);
    // The frames differ from each other: the hash sees the flight move.
    EXPECT_NE(base.frames[1].substr(2), base.frames[FRAMES - 1].substr(2));

    struct Case {
      const char *label;
      std::vector<std::string> args;
      long test_passes;  // a frame
      bool stream;
    };
    const Case cases[] = {
        {"3 test passes a frame", {"--fps", "off", "--sandbox-test", "3"}, 3, false},
        {"stream at 60 Hz", {"--fps", "60"}, 0, true},
        {"stream and test passes", {"--fps", "60", "--sandbox-test", "2"}, 2, true},
        {"4 refreshes a frame", {"--fps-test", "4"}, 0, true},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      const std::string path = dir + "/h.txt";
      std::vector<std::string> args = {"--render-scale", "2", geometry, "--sandbox-hash", path};
      args.insert(args.end(), c.args.begin(), c.args.end());
      r = fly(FRAMES - 1, args);
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      const Hashes h = hashes_of(path);
      ASSERT_EQ(h.frames.size(), base.frames.size());
      for (size_t i = 0; i < h.frames.size(); i++) EXPECT_EQ(h.frames[i], base.frames[i]) << "frame " << i;
      EXPECT_EQ(h.final_line, base.final_line);
      // Each refresh is one pass unless it reused the canonical frame; with
      // the stream the refreshes draw the wide view themselves.
      long refreshes = 0, stream_frames = 0, reused = 0;
      if (c.stream) {
        ASSERT_EQ(std::sscanf(line_with(r.out, "display: ").c_str(), "display: %ld refreshes in %ld stream frames",
                              &refreshes, &stream_frames), 2) << r.out;
        ASSERT_EQ(std::sscanf(line_with(r.out, "display-reuse: ").c_str(), "display-reuse: %ld", &reused), 1);
        EXPECT_EQ(stream_frames, FRAMES);
        EXPECT_GE(refreshes, stream_frames);  // every stream frame shows one at least
      }
      EXPECT_EQ(h.passes, c.test_passes * FRAMES + (c.stream ? refreshes - reused : wide_passes));
      // The statistics at exit: the sandbox line counts the same passes
      // and nothing escaped them.
      const std::string sb = line_with(r.out, "sandbox: ");
      ASSERT_NE(sb, "") << r.out;
      EXPECT_EQ(sb.rfind("sandbox: " + std::to_string(h.passes) + " passes, image ", 0), 0u) << sb;
      const std::string tail = "; violations 0";
      EXPECT_EQ(sb.substr(sb.size() - std::min(sb.size(), tail.size())), tail) << sb;
    }
  }
}

// Four refreshes a frame with the comparison passes: each refresh is
// compared with a check render of the same alpha, and the two agree pixel
// for pixel; the last refresh of a frame without the wide view shows the
// canonical frame itself.
TEST_F(FlightRun, FpsTestRefreshesAgreeWithTheirCheckRenders) {
  constexpr long PER_FRAME = 4, REFRESHES = PER_FRAME * FRAMES;
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "not wide");
    FxRun r = fly(FRAMES - 1, {"--render-scale", "2", wide ? "--wide" : "--no-wide", "--fps-test", "4", "--fps-check"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    long refreshes = 0, stream_frames = 0, begin = -1, reused = -1, passes = 0;
    ASSERT_EQ(std::sscanf(line_with(r.out, "display: ").c_str(), "display: %ld refreshes in %ld stream frames",
                          &refreshes, &stream_frames), 2) << r.out;
    EXPECT_EQ(stream_frames, FRAMES);
    EXPECT_EQ(refreshes, REFRESHES);
    // The paced refreshes stand aside for the test's own.
    ASSERT_EQ(std::sscanf(line_with(r.out, "display-begin: ").c_str(), "display-begin: %ld", &begin), 1);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(line_with(r.out, "fps-check: "), "fps-check: " + std::to_string(REFRESHES) +
                                                   " refreshes compared, 0 differ, 0 pixels differ");
    ASSERT_EQ(std::sscanf(line_with(r.out, "display-reuse: ").c_str(), "display-reuse: %ld", &reused), 1);
    EXPECT_EQ(reused, wide ? 0 : FRAMES);
    ASSERT_EQ(std::sscanf(line_with(r.out, "sandbox: ").c_str(), "sandbox: %ld passes", &passes), 1);
    // A wide refresh: the wide check capture, the check render and the
    // refresh pass; else the check render and a pass unless reused.
    EXPECT_EQ(passes, wide ? 3 * REFRESHES : REFRESHES + REFRESHES - reused);
  }
}

TEST_F(FlightRun, DISABLED_Try) {
  std::vector<std::string> a;
  const char *e = std::getenv("TRY_ARGS");
  std::istringstream ss(e ? e : "");
  for (std::string w; ss >> w;) a.push_back(w.rfind("DIR", 0) == 0 ? dir + w.substr(3) : w);
  FxRun r = fly(5, a);
  std::printf("code %d\n%s\n---\n%s\n", r.code, r.out.c_str(), r.err.c_str());
  std::system(("ls -la " + dir + "; head -c 3000 " + dir + "/*.txt").c_str());
}

}  // namespace

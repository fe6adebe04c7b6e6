// The display pipeline on a whole synthetic flight: the game program flies
// a test-made mission headless on the virtual clock, and its state hashes,
// statistics, recording, wide view and frame probe are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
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
// for pixel.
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
    // The canonical frame is reused only before the map display has a
    // published map log: from the second frame on, every refresh redraws
    // the moving map, so none is the canonical frame itself.
    EXPECT_EQ(reused, wide ? 0 : 1);
    ASSERT_EQ(std::sscanf(line_with(r.out, "sandbox: ").c_str(), "sandbox: %ld passes", &passes), 1);
    // A wide refresh: the wide check capture, the check render and the
    // refresh pass; else the check render and a pass unless reused.
    EXPECT_EQ(passes, wide ? 3 * REFRESHES : REFRESHES + REFRESHES - reused);
  }
}

uint32_t le(const Bytes &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | b[at + size_t(i)];
  return v;
}

// One index line of frames.txt.
struct IndexLine {
  double t = 0, alpha = -1;
  int w = 0, h = 0, dw = 0, dh = 0;
  unsigned long long off = 0;
};

// A recorded flight: every index line names a frame of its own size at the
// offset the frames before it fill, frames.raw holds exactly those frames,
// and audio.wav is a 49716 Hz stereo 16-bit file whose sample count is the
// one rendered for a whole number of ticks, at least up to the last frame.
TEST_F(FlightRun, RecordingWritesFramesIndexAndAudio) {
  const std::string rec = dir + "/rec";
  ASSERT_EQ(mkdir(rec.c_str(), 0755), 0);
  for (const bool sub : {false, true}) {
    SCOPED_TRACE(sub ? "refreshes as sub-frames" : "presented frames");
    std::vector<std::string> args = {"--render-scale", "2"};
    if (sub) args.insert(args.end(), {"--fps-test", "4"});
    FxRun r = fly(FRAMES - 1, args, {{"K390_RECORD", rec.c_str()}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    std::vector<IndexLine> idx;
    for (const std::string &l : lines_of(rec + "/frames.txt")) {
      IndexLine x;
      const int n = std::sscanf(l.c_str(), "%lf %d %d %d %d %llu %lf", &x.t, &x.w, &x.h, &x.dw, &x.dh, &x.off, &x.alpha);
      ASSERT_TRUE(n == 6 || n == 7) << l;
      idx.push_back(x);
    }
    ASSERT_FALSE(idx.empty());
    unsigned long long off = 0;
    for (const IndexLine &x : idx) {
      EXPECT_EQ(x.off, off);
      EXPECT_GT(x.w, 0);
      EXPECT_GT(x.h, 0);
      off += 4ull * unsigned(x.w) * unsigned(x.h);
    }
    const Bytes raw = slurp(rec + "/frames.raw");
    EXPECT_EQ(raw.size(), off);
    // The last frame shows the flight: not one colour all over.
    const IndexLine &last = idx.back();
    bool varied = false;
    for (size_t i = 4; i < 4ull * unsigned(last.w) * unsigned(last.h) && !varied; i += 4)
      varied = le(raw, size_t(last.off) + i, 4) != le(raw, size_t(last.off), 4);
    EXPECT_TRUE(varied);

    if (sub) {
      // After the first sub-frame only sub-frames: four a sim frame at
      // alpha 1/4 .. 1, each stamped with the last present's time.
      size_t first = 0;
      while (first < idx.size() && idx[first].alpha < 0) first++;
      ASSERT_EQ(idx.size() - first, size_t(4 * FRAMES));
      for (size_t i = first; i < idx.size(); i++) {
        EXPECT_DOUBLE_EQ(idx[i].alpha, double((i - first) % 4 + 1) / 4) << i;
        if ((i - first) % 4) {
          EXPECT_EQ(idx[i].t, idx[i - 1].t) << i;
        }
      }
    } else {
      for (const IndexLine &x : idx) EXPECT_LT(x.alpha, 0);
    }

    const Bytes wav = slurp(rec + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u);
    EXPECT_EQ(le(wav, 22, 2), 2u);
    EXPECT_EQ(le(wav, 24, 4), 49716u);
    EXPECT_EQ(le(wav, 28, 4), 198864u);
    EXPECT_EQ(le(wav, 32, 2), 4u);
    EXPECT_EQ(le(wav, 34, 2), 16u);
    const uint64_t data = wav.size() - 44, frames = data / 4;
    EXPECT_EQ(data % 4, 0u);
    EXPECT_EQ(le(wav, 40, 4), data);
    EXPECT_EQ(le(wav, 4, 4), data + 36);
    // Samples up to ticks x 714319488 / 1007000 for the ticks run: some
    // whole tick count T gives exactly this count, and T reaches the last
    // presented frame's time (one tick is 14368000000 / 1007 ns).
    const uint64_t k_num = 714319488, k_den = 1007000;
    const uint64_t t = (frames * k_den + k_num - 1) / k_num;  // the least T whose count reaches frames
    EXPECT_EQ(t * k_num / k_den, frames);
    const uint64_t last_tick = uint64_t(last.t * 1e9 * 1007 / 14368000000.0 + 0.5);
    EXPECT_GE(t, last_tick);
    EXPECT_GT(frames, 0u);

    // The standard library's reader takes it, when a Python is there.
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
      const std::string cmd = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                              "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\" '" +
                              rec + "/audio.wav' > '" + rec + "/py.txt' 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      const Bytes py = slurp(rec + "/py.txt");
      EXPECT_EQ(std::string(py.begin(), py.end()), "49716 2 2 " + std::to_string(frames) + "\n");
    }
  }
}

// The decimal "name=value" fields of a probe line (the hexadecimal ones
// are not used here).
std::map<std::string, long> probe_fields(const std::string &line) {
  std::map<std::string, long> m;
  std::istringstream s(line);
  for (std::string w; s >> w;) {
    const size_t eq = w.find('=');
    if (eq != std::string::npos && eq + 1 < w.size() && w.find('/') == std::string::npos)
      m[w.substr(0, eq)] = std::strtol(w.c_str() + eq + 1, nullptr, 10);
  }
  return m;
}

// The wide view on a window wider and taller than the classic frame: every
// canvas pixel outside the frame shows the 3D world, as the frame probe
// counts it, and the refreshes' display image has the view drawn there;
// without the wide view the canvas is the frame alone.
TEST_F(FlightRun, WideViewFillsTheExtendedCanvas) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "not wide");
    const std::string probe = dir + "/probe", dump = dir + "/disp";
    std::vector<std::string> args = {"--render-scale", "2", "--wide-test", "1600x600", "--mfd-probe", probe};
    if (!wide) args.push_back("--no-wide");
    FxRun r = fly(FRAMES - 1, args, {{"K390_DISP_DUMP", dump.c_str()}, {"K390_DISP_DUMP_FRAMES", "4"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(probe + ".txt");
    ASSERT_EQ(lines.size(), size_t(FRAMES));
    std::map<std::string, long> f = probe_fields(lines.back());
    const long n = f["n"], w = f["lw"], h = f["lh"], fx = f["fx"], fy = f["fy"];
    ASSERT_GT(n, 0);
    const long frame_px = 320 * n * 200 * n;
    if (!wide) {
      EXPECT_EQ(w * h, frame_px);
      EXPECT_EQ(f["epx"], 0);
    } else {
      ASSERT_GT(w * h, frame_px);
      EXPECT_EQ(f["epx"], w * h - frame_px);
      EXPECT_EQ(f["eworld"], f["epx"]);
      EXPECT_EQ(f["held"], 1);  // the frame's wide capture supplied the extension
    }
    // The display image of every refresh of frame 4, with its geometry.
    const Bytes img = slurp(dump + "_4_1.raw");
    ASSERT_EQ(img.size(), 20 + 4 * size_t(w) * size_t(h));
    EXPECT_EQ(long(le(img, 0, 4)), w);
    EXPECT_EQ(long(le(img, 4, 4)), h);
    EXPECT_EQ(long(le(img, 8, 4)), n);
    EXPECT_EQ(long(le(img, 12, 4)), fx);
    EXPECT_EQ(long(le(img, 16, 4)), fy);
    long ext = 0, drawn = 0;
    for (long y = 0; y < h; y++)
      for (long x = 0; x < w; x++) {
        if (x >= fx && x < fx + 320 * n && y >= fy && y < fy + 200 * n) continue;
        ext++;
        drawn += (le(img, 20 + 4 * size_t(y * w + x), 4) & 0xFFFFFF) != 0;
      }
    EXPECT_EQ(ext, w * h - frame_px);
    if (wide) {
      EXPECT_GT(drawn, ext / 4) << drawn << " of " << ext;
    }
  }
}

// A "name=a/b" field of a probe line as its two numbers; -1, -1 when absent.
std::pair<long, long> probe_ratio(const std::string &line, const std::string &name) {
  const size_t at = line.find(" " + name + "=");
  long a = -1, b = -1;
  if (at == std::string::npos || std::sscanf(line.c_str() + at + name.size() + 2, "%ld/%ld", &a, &b) != 2) return {-1, -1};
  return {a, b};
}

// The frame shows the wide render inside its 3D window, and the extension
// shows the same render around it, so where both sides of the frame's
// left, right and top edges show the world they agree, on every flip: the
// one where the first object of the flight comes into view (the flight's
// first polygon fill) among them.
TEST_F(FlightRun, WideViewMeetsTheFrameAtItsEdges) {
  const std::string probe = dir + "/probe";
  FxRun r = fly(FRAMES - 1, {"--render-scale", "2", "--wide-test", "1600x600", "--mfd-probe", probe});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(probe + ".txt");
  ASSERT_EQ(lines.size(), size_t(FRAMES));
  // 1600 x 600 at N 2: the frame at (480, 200), 182 rows of the 3D window
  // (classic rows 0..90) beside each side edge and its 640 columns below
  // the top one.
  const std::map<std::string, long> f = probe_fields(lines[0]);
  ASSERT_EQ(f.at("fx"), 480);
  ASSERT_EQ(f.at("fy"), 200);
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE("flip " + std::to_string(i));
    const std::pair<long, long> left = probe_ratio(lines[i], "seaml"), right = probe_ratio(lines[i], "seamr"),
                                top = probe_ratio(lines[i], "seamt");
    EXPECT_EQ(left, std::make_pair(0L, 182L));
    EXPECT_EQ(right, std::make_pair(0L, 182L));
    EXPECT_EQ(top, std::make_pair(0L, 640L));
  }
}

// The frame probe writes one line a flip of the flight, numbered from 0,
// none for the flips inside display passes, and dumps the flips listed.
TEST_F(FlightRun, FrameProbeWritesOneLineAFlip) {
  const std::string probe = dir + "/probe";
  FxRun r = fly(FRAMES - 1, {"--render-scale", "2", "--fps-test", "4", "--mfd-probe", probe},
                {{"K390_PROBE_FRAMES", "1,3,3,x,5"}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(probe + ".txt");
  ASSERT_EQ(lines.size(), size_t(FRAMES));
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].rfind("frame " + std::to_string(i) + " tv ", 0), 0u) << lines[i];
    // Each line ends with the stale-vector group, the last of its fields.
    EXPECT_NE(lines[i].find(" vstalecol="), std::string::npos) << lines[i];
  }
  const std::map<std::string, long> f = probe_fields(lines[0]);
  const size_t px = size_t(f.at("lw")) * size_t(f.at("lh"));
  // Two images, then the marks and the night copy, a byte a pixel each;
  // reading the list stops at its first word that is no number.
  for (int k : {1, 3}) {
    char name[32];
    std::snprintf(name, sizeof name, "_%04d.raw", k);
    const Bytes d = slurp(probe + name);
    ASSERT_EQ(d.size(), 8 + 2 * 4 * px + 2 * px) << name;
    EXPECT_EQ(le(d, 0, 4), uint32_t(f.at("lw")));
    EXPECT_EQ(le(d, 4, 4), uint32_t(f.at("lh")));
  }
  for (int k : {0, 2, 4, 5}) {
    char name[32];
    std::snprintf(name, sizeof name, "_%04d.raw", k);
    EXPECT_TRUE(slurp(probe + name).empty()) << name;
  }
}

uint64_t fnv1a(const uint8_t *p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The image-hash file has a line a refresh, numbered within its frame, and
// the raw dumps of the frames listed hold the very images those lines hash.
TEST_F(FlightRun, DisplayHashesAndDumpsOfTheRefreshes) {
  const std::string hash = dir + "/disp.txt", dump = dir + "/d";
  FxRun r = fly(FRAMES - 1, {"--render-scale", "2", "--fps-test", "3"},
                {{"K390_DISP_HASH", hash.c_str()}, {"K390_DISP_DUMP", dump.c_str()}, {"K390_DISP_DUMP_FRAMES", "2,5"}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(hash);
  ASSERT_EQ(lines.size(), size_t(3 * FRAMES));
  int dumped = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    unsigned long long frame = 0, h = 0;
    int refresh = 0, w = 0, hh = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%llu %d %dx%d %llx", &frame, &refresh, &w, &hh, &h), 5) << lines[i];
    EXPECT_EQ(frame, i / 3 + 1);
    EXPECT_EQ(refresh, int(i % 3) + 1);
    const Bytes d = slurp(dump + "_" + std::to_string(frame) + "_" + std::to_string(refresh) + ".raw");
    if (frame != 2 && frame != 5) {
      EXPECT_TRUE(d.empty()) << lines[i];
      continue;
    }
    ASSERT_EQ(d.size(), 20 + 4 * size_t(w) * size_t(hh)) << lines[i];
    EXPECT_EQ(le(d, 0, 4), uint32_t(w));
    EXPECT_EQ(le(d, 4, 4), uint32_t(hh));
    EXPECT_EQ(fnv1a(d.data() + 20, d.size() - 20), h) << lines[i];
    dumped++;
  }
  EXPECT_EQ(dumped, 6);
}

// A frame's hash line without its canvas field.
std::string without_canvas(const std::string &line) { return line.substr(0, line.find(" canvas=")); }

// The Vivid layer only adds to the classic game: a Vivid flight with its
// display stream leaves the machine, the memory, the screen and the sound
// as the same flight in classic mode does, frame by frame; in classic mode
// the hash file is written all the same, with no pass and no statistics.
TEST_F(FlightRun, TheVividFlightLeavesTheMachineAsTheClassicOne) {
  const std::string classic = dir + "/classic.txt", vivid = dir + "/vivid.txt";
  FxRun r = fly(FRAMES - 1, {"--classic", "--sandbox-hash", classic});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(line_with(r.out, "sandbox: "), "");
  EXPECT_EQ(line_with(r.out, "display"), "");
  const Hashes c = hashes_of(classic);
  EXPECT_EQ(c.passes, 0);
  r = fly(FRAMES - 1, {"--render-scale", "2", "--fps-test", "2", "--sandbox-hash", vivid});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Hashes v = hashes_of(vivid);
  ASSERT_EQ(c.frames.size(), size_t(FRAMES));
  ASSERT_EQ(v.frames.size(), c.frames.size());
  for (size_t i = 0; i < c.frames.size(); i++) {
    EXPECT_EQ(without_canvas(v.frames[i]), without_canvas(c.frames[i])) << "frame " << i;
    EXPECT_NE(v.frames[i], c.frames[i]) << "the canvas is drawn only in the Vivid run";
  }
  EXPECT_EQ(v.final_line, c.final_line);
  EXPECT_GT(v.passes, 0);
}

// The pause key during a stream holds the frame itself: one refresh at
// alpha 1 when the pause starts and none while it lasts (a second of the
// virtual clock, some sixty display periods at --fps 60). The boss screen
// holds its classic menu picture: no refresh at all. --fps-test gives each
// frame its fixed refreshes (1/3, 2/3 and 1), whatever the machine's load.
TEST_F(FlightRun, APauseHoldsTheFrameWithOneRefresh) {
  const struct {
    const char *what, *keys;
    bool held;
  } cases[] = {{"pause (Alt+P)", "0.5:38+19,1.5:39", true}, {"boss screen (Alt+B)", "0.5:38+30,1.5:39", false}};
  constexpr int frames = 10, per_frame = 3;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string trace = dir + "/hold_trace.txt";
    std::remove(trace.c_str());
    FxRun r = fly(frames, {"--render-scale", "2", "--fps", "60", "--fps-test", "3", "--fps-trace", trace},
                  {{"K390_KEYS", c.keys}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // A trace line a refresh: "frame refresh alpha ms ..." (object lines
    // start with "o").
    std::map<unsigned long long, std::vector<double>> alphas;
    for (const std::string &l : lines_of(trace)) {
      unsigned long long f = 0;
      int n = 0;
      double alpha = -1;
      if (std::sscanf(l.c_str(), "%llu %d %lf", &f, &n, &alpha) != 3) continue;
      alphas[f].push_back(alpha);
      EXPECT_EQ(n, int(alphas[f].size())) << l;
    }
    EXPECT_EQ(alphas.size(), size_t(frames + 1));
    int held = 0;
    for (const auto &[f, a] : alphas) {
      SCOPED_TRACE("frame " + std::to_string(f));
      if (a.size() == per_frame) continue;
      ASSERT_EQ(a.size(), size_t(per_frame + 1));
      held++;
      // The frame's own three and the hold's alpha 1, in either order.
      std::vector<double> sorted = a;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_NEAR(sorted[0], 1.0 / 3, 1e-3);
      EXPECT_NEAR(sorted[1], 2.0 / 3, 1e-3);
      EXPECT_EQ(sorted[2], 1.0);
      EXPECT_EQ(sorted[3], 1.0);
    }
    EXPECT_EQ(held, c.held ? 1 : 0);
  }
}

}  // namespace

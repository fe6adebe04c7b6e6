// Runs the k390-vivid program with command lines from a table and checks
// exit codes and output: parse order, values, usage text, tick test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"

namespace {

using Outcome = FxRun;

// Runs the program in a fresh folder (so the default game folder "Game"
// does not exist) with the dummy SDL drivers and the given variables.
Outcome run_vivid(const std::vector<std::string> &args,
                  const std::vector<std::pair<const char *, const char *>> &env = {}) {
  return fx_run_program(K390_VIVID_BIN, args, 120, std::string(), env);
}

std::string usage_text() {
  return std::string("usage: ") + K390_VIVID_BIN +
         " [--game-dir DIR] [--scale N] [--aspect 4:3|1:1] [--fullscreen] [--headless]\n"
         "          [--trace] [--check] [--chain-test] [--tick-test [MS]]\n"
         "          [--keys NAME=CODE,...] [--keymap-test] [--frame-ticks N] [--version] [--classic]\n"
         "          [--render-scale N] [--wide] [--no-wide] [--smooth-shading] [--true-night] "
         "[--fps vsync|60|30|off]\n"
         "          [--mac-art FILE|DIR]\n"
         "          [--compose-test] [--interp-test]   (Vivid)\n";
}

const char *const kVersion = "k390-vivid 0.3.0\n";

std::string join(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &w : v) s += (s.empty() ? "" : " ") + w;
  return s;
}

TEST(Cli, UsageTextIsExact) {
  Outcome r = run_vivid({"--bogus"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "k390-vivid: unknown option, or its value is missing: --bogus\n" + usage_text());
  EXPECT_EQ(r.out, "");
}

// Command lines that end in the parse: with the usage text (exit 2) or
// with the version line (exit 0).
TEST(Cli, ParseTable) {
  struct Case {
    std::vector<std::string> args;
    bool version;  // else usage
    std::string bad = "";  // the "bad value" line before the usage: option and word
    std::string unknown = "";  // or the line that names a word no option takes
  };
  // A word with more words after it is no option; the last word may also be
  // an option without its value.
  auto inside = [](const char *w) { return std::string("k390-vivid: unknown option: ") + w + "\n"; };
  auto last = [](const char *w) { return std::string("k390-vivid: unknown option, or its value is missing: ") + w + "\n"; };
  const Case cases[] = {
      {{"--aspect", "16:9"}, false, "--aspect: 16:9"},
      {{"--aspect"}, false, "", last("--aspect")},
      {{"--Version"}, false, "", last("--Version")},
      {{"--version"}, true},
      // --version ends the parse: words before it count, words after do not.
      {{"--headless", "--version", "--bogus"}, true},
      {{"--bogus", "--version"}, false, "", inside("--bogus")},
      {{"plain", "--version"}, false, "", inside("plain")},
      {{"--" + std::string(100, 'z'), "--version"}, false, "", inside(("--" + std::string(78, 'z') + "...").c_str())},
      {{"--aspect", "16:9", "--version"}, false, "--aspect: 16:9"},
      {{"--aspect", "1:1", "--aspect", "4:3", "--fullscreen", "--trace", "--version"}, true},
      // A value is the next word, whatever it is.
      {{"--game-dir", "--version", "--version"}, true},
      {{"--sim-test", "--bogus", "--version"}, true},
      {{"--frame-ticks", "99999999999", "--version"}, true},
      // Missing values are unknown words.
      {{"--game-dir"}, false, "", last("--game-dir")},
      {{"--scale"}, false, "", last("--scale")},
      {{"--keys"}, false, "", last("--keys")},
      {{"--frame-ticks"}, false, "", last("--frame-ticks")},
      {{"--decoder-test"}, false, "", last("--decoder-test")},
      {{"--frontend-test"}, false, "", last("--frontend-test")},
      {{"--shell-test"}, false, "", last("--shell-test")},
      {{"--debrief-test"}, false, "", last("--debrief-test")},
      {{"--sound-test"}, false, "", last("--sound-test")},
      {{"--sim-test"}, false, "", last("--sim-test")},
      {{"--render-test"}, false, "", last("--render-test")},
      {{"--r3d-test"}, false, "", last("--r3d-test")},
      // Window scale: 0 and below are the 960-wide window; a width that
      // int cannot hold is a bad value.
      {{"--scale", "0", "--version"}, true},
      {{"--scale", "-4", "--version"}, true},
      {{"--scale", "6710886", "--version"}, true},
      {{"--scale", "6710887", "--version"}, false, "--scale: 6710887"},
      {{"--scale", "99999999999999999999", "--version"}, false, "--scale: 99999999999999999999"},
      {{"--scale", "-99999999999", "--version"}, false, "--scale: -99999999999"},
      // Words that are no numbers are bad values, not 0.
      {{"--scale", "abc", "--version"}, false, "--scale: abc"},
      {{"--scale", "3x", "--version"}, false, "--scale: 3x"},
      {{"--frame-ticks", "abc", "--version"}, false, "--frame-ticks: abc"},
      {{"--render-scale", "abc", "--version"}, false, "--render-scale: abc"},
      {{"--fps-test", "", "--version"}, false, "--fps-test: "},
      {{"--sandbox-test", "1.5", "--version"}, false, "--sandbox-test: 1.5"},
      {{"--wide-test", "640", "--version"}, false, "--wide-test: 640"},
      // A long word is echoed only in part.
      {{"--fps", std::string(100, '9'), "--version"}, false, "--fps: " + std::string(80, '9') + "..."},
      // Vivid words are offered first; bad Vivid values end in the usage.
      {{"--classic", "--render-scale", "2", "--mac-art", "m.sit", "--fps", "30", "--version"}, true},
      {{"--fps", "600", "--version"}, false, "--fps: 600"},
      {{"--fps", "120", "--version"}, false, "--fps: 120"},
      {{"--dither", "coarse", "--version"}, false, "--dither: coarse"},
      {{"--render-scale"}, false, "", last("--render-scale")},
      // The tick test's duration must be a number.
      {{"--tick-test", "abc", "--version"}, false, "--tick-test: abc"},
      {{"--tick-test", "99999999999", "--version"}, false, "--tick-test: 99999999999"},
      {{"--tick-test", "--version"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(join(c.args));
    Outcome r = run_vivid(c.args);
    if (c.version) {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, kVersion);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err, (c.bad.empty() ? c.unknown : "k390-vivid: bad value for " + c.bad + "\n") + usage_text());
      EXPECT_EQ(r.out, "");
    }
  }
}

// A bad value in K390_VIV_ARGS is refused as on the command line.
TEST(Cli, BadValueInTheEnvironment) {
  Outcome r = run_vivid({"--check"}, {{"K390_VIV_ARGS", "--wide --render-scale big"}});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "k390-vivid: K390_VIV_ARGS: bad value for --render-scale: big\n" + usage_text());
  EXPECT_EQ(r.out, "");
}

// "ticks in MS ms: N (R Hz)\n": returns N, or -1 when the line differs.
long tick_count(const std::string &out, int ms) {
  unsigned n = 0;
  double hz = 0;
  int got_ms = 0, used = 0;
  if (std::sscanf(out.c_str(), "ticks in %d ms: %u (%lf Hz)\n%n", &got_ms, &n, &hz, &used) != 3 ||
      got_ms != ms || size_t(used) != out.size())
    return -1;
  char want[64];
  std::snprintf(want, sizeof want, "(%.2f Hz)", ms ? n * 1000.0 / ms : 0.0);
  if (out.find(want) == std::string::npos) return -1;
  return long(n);
}

TEST(Cli, TickTestDefaultsTo1000MsBeforeAnOption) {
  Outcome r = run_vivid({"--tick-test", "--headless"});
  EXPECT_EQ(r.code, 0);
  long n = tick_count(r.out, 1000);
  // 70.09 ticks in a second of the real clock; a stalled pump only loses.
  EXPECT_GE(n, 35) << r.out;
  EXPECT_LE(n, 71) << r.out;
}

TEST(Cli, TickTestTakesItsDuration) {
  Outcome r = run_vivid({"--tick-test", "250"}, {{"K390_VCLOCK", "1"}});
  EXPECT_EQ(r.code, 0) << r.err;
  // Tick 18 starts at 256.8 ms, the first at or past 250 ms.
  EXPECT_EQ(tick_count(r.out, 250), 18) << r.out;
}

TEST(Cli, TickTestOfZeroMsReportsZeroHz) {
  Outcome r = run_vivid({"--tick-test", "0"}, {{"K390_VCLOCK", "1"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ticks in 0 ms: 0 (0.00 Hz)\n");
}

// On the virtual clock every pump jumps to the next tick's start (n x
// 14368000000/1007 ns), so the wait ends with the first tick at or past
// 1000 ms: tick 70 starts at 998.77 ms, tick 71 at 1013.04 ms.
TEST(Cli, TickTestOnTheVirtualClockIsExact) {
  Outcome r = run_vivid({"--tick-test", "1000", "--headless"}, {{"K390_VCLOCK", "1"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tick_count(r.out, 1000), 71) << r.out;
}

// --check wins over every self-test and only checks the folder (here the
// default "Game", which the fresh working folder does not hold).
TEST(Cli, CheckOnlyChecks) {
  Outcome r = run_vivid({"--platform-test", "--check", "--compose-test"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "k390: game folder Game not found\n");
}

TEST(Cli, CheckOfACompleteFolder) {
  const std::string game = fx_game_folder();
  ASSERT_FALSE(game.empty());
  Outcome r = run_vivid({"--check", "--game-dir", game});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "game folder " + game + ": all files of the chain are present\n");
  fx_remove_tree(game);
}

TEST(Cli, GameWithAMissingFileIsFatal) {
  Outcome r = run_vivid({"--headless"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("Game folder Game not found.\n"
                       "Use --game-dir to point at the original game folder."),
            std::string::npos)
      << r.err;
  FxGameFolderOptions o;
  o.omit = {"AUXL.EXE"};
  const std::string game = fx_game_folder(o);
  ASSERT_FALSE(game.empty());
  r = run_vivid({"--headless", "--game-dir", game});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("Game file AUXL.EXE not found in " + game + ".\n"), std::string::npos) << r.err;
  fx_remove_tree(game);
}

TEST(Cli, RefusedKeysListGivesUsage) {
  Outcome r = run_vivid({"--keys", "nonsense=0x22", "--version"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "bad --keys list: entry \"nonsense=0x22\" names no action\n" + usage_text());
  // A list past 1023 characters is named too long, not echoed.
  std::string long_list;
  while (long_list.size() < 1100) long_list += "gear=0x22,";
  long_list += "gear=0x22";
  r = run_vivid({"--keys", long_list, "--version"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "bad --keys list: too long (" + std::to_string(long_list.size()) + " characters, at most 1023)\n" +
                       usage_text());
  r = run_vivid({"--keys", "gear=0x22", "--version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kVersion);
}

// A malformed key script is refused at the start, naming its entry; a good
// one lets the run go on.
TEST(Cli, BadKeyScriptIsRefused) {
  Outcome r = run_vivid({"--keymap-test"}, {{"K390_KEYS", "0.5:1E,1.0:2Ap+x,1.2:2Ar"}});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "k390-vivid: bad K390_KEYS script: entry \"1.0:2Ap+x\" lacks a code after ':' or '+'\n");
  EXPECT_EQ(r.out, "");
  r = run_vivid({"--keymap-test"}, {{"K390_KEYS", "0.5:1E,1.0:2Ap+1E,1.2:2Ar"}});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(Cli, KeymapTestRunsWithoutAHost) {
  Outcome r = run_vivid({"--keymap-test"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("keymap-test OK"), std::string::npos) << r.out;
}

TEST(Cli, ChainTestRunsEighteenPrograms) {
  Outcome r = run_vivid({"--chain-test"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("chain-test: runs per program: REVAZ.EXE=1 HGT_LOGO.EXE=1 RIZIVO.EXE=2 "
                       "RUZOZ.EXE=3 SORTY.EXE=2 ZAD.EXE=2 RELAY.EXE=7\n"
                       "chain-test OK: 18 programs, RUZOZ -> SORTY -> ZAD -> RUZOZ twice\n"),
            std::string::npos)
      << r.out;
}

// The numeric settings of the environment: a word that is no number ends
// the run, naming it; values of the right form (in range or not) pass.
TEST(Cli, NumericEnvironmentValues) {
  const struct {
    const char *name, *value;
    bool good;
  } cases[] = {
      {"K390_WINDOW", "1920x1080", true}, {"K390_WINDOW", "200x100", true},  {"K390_WINDOW", "", true},
      {"K390_WINDOW", "wide", false},     {"K390_WINDOW", "640x", false},    {"K390_WINDOW", "640x400x", false},
      {"K390_WINDOW", "x400", false},     {"K390_THREADS", "16", true},      {"K390_THREADS", "-1", true},
      {"K390_THREADS", "many", false},    {"K390_THREADS", "4 ", false},     {"K390_SNAPSHOT_MS", "0", true},
      {"K390_SNAPSHOT_MS", "1s", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Outcome r = run_vivid({"--check"}, {{c.name, c.value}});
    if (c.good) {
      // The check itself runs (and fails: no game folder here).
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_EQ(r.err.find("bad value"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err, std::string("k390-vivid: bad value for ") + c.name + ": " + c.value + "\n");
    }
  }
}

// An option not in this build is named as it was given.
TEST(Cli, OptionsNotInThisBuildAreNamedAsGiven) {
  for (const char *option : {"--render-test", "--sim-test"}) {
    SCOPED_TRACE(option);
    Outcome r = run_vivid({option, "x"});
    // The part is built: it runs, and skips a missing folder with 77 too.
    if (r.code != 77 || r.out.find("sim-test:") != std::string::npos) continue;
    EXPECT_EQ(r.err, std::string("k390-vivid: ") + option + " is not available in this build\n");
  }
}

// Without its game folder the platform test is skipped, in one line.
TEST(Cli, PlatformTestWithoutTheGameFolderIsSkipped) {
  Outcome r = run_vivid({"--platform-test"});
  EXPECT_EQ(r.code, 77) << r.out << r.err;
  EXPECT_EQ(r.out, "platform-test SKIPPED: the game folder Game is missing\n");
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos);
}

// With --video-selftest beside it, the decoder test's argument runs the
// video self-test instead.
TEST(Cli, DecoderTestYieldsToTheVideoSelfTest) {
  Outcome r = run_vivid({"--decoder-test", "refs", "--video-selftest"});
  EXPECT_NE(r.code, 2);
  EXPECT_EQ(r.err.find("--decoder-test"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("video-selftest"), std::string::npos) << r.out;
}

// With no arguments the Vivid words of the environment still apply: a
// self-test chosen there replaces the game.
TEST(Cli, VividSelfTestFromTheEnvironment) {
  Outcome r = run_vivid({}, {{"K390_VIV_ARGS", "  --compose-test  "}});
  EXPECT_NE(r.code, 2);
  EXPECT_EQ(r.err.find("usage:"), std::string::npos);
  if (r.code == 77) {
    EXPECT_NE(r.err.find("--compose-test"), std::string::npos) << r.err;
  }
}

}  // namespace

// The Vivid option words, K390_VIV_ARGS and the K390_CLASSIC switch rule.
// The environment reader and the K390_CLASSIC cache are process-wide, so
// their cases run in fresh child processes.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "vivid/vivid.h"

namespace {

// The record as the program starts with it, kept before any case runs.
const VivOptions pristine = viv;

// One row of the option table. `used` holds one result per call, not per word: the words
// --render-scale 5 --render-scale abc give {2, -1, 0}, because the refused abc is then tried as a
// word of its own. `check` looks at the record once the last word is done.
struct ParseCase {
  const char *name;
  std::vector<const char *> words;
  std::vector<int> used;  // result of each call, in order
  std::function<void(const VivOptions &)> check;
};

// Walks the words as the entry point does: a result n > 0 skips n words,
// 0 hands the word on (here: the next word is tried).
void run_case(const ParseCase &c) {
  SCOPED_TRACE(c.name);
  // The parser writes into the one global record, so every row starts from the saved copy and sees
  // nothing of the rows before it.
  viv = pristine;
  std::vector<char *> argv;
  // The parser takes main's char ** shape. The words are mostly string literals, so it must not
  // write through these pointers.
  for (const char *w : c.words) argv.push_back(const_cast<char *>(w));
  std::vector<int> got;
  int n = int(argv.size());
  for (int i = 0; i < n;) {
    int r = viv_parse_arg(n, argv.data(), i);
    got.push_back(r);
    // A negative result also moves on by one word, which keeps the loop finite and brings the
    // refused value back as the next word: --fps 600 yields -1, then 0.
    i += r > 0 ? r : 1;
  }
  EXPECT_EQ(got, c.used);
  c.check(viv);
}

// The first two rows show that --classic wins from both sides: it clears a true_night set before
// it and holds off one given after it.
TEST(VivParse, OptionTable) {
  // Must outlive the table, since its row keeps only the c_str() pointer.
  const std::string long_path(2000, 'p');
  const ParseCase cases[] = {
      {"true night then classic", {"--true-night", "--classic"}, {1, 1},
       [](const VivOptions &v) {
         EXPECT_EQ(v.true_night, 0);
         EXPECT_EQ(v.classic, 1);
         EXPECT_EQ(v.enabled, 0);
       }},
      {"classic then true night", {"--classic", "--true-night"}, {1, 1},
       [](const VivOptions &v) { EXPECT_EQ(v.true_night, 0); }},
      {"classic then the options that act on either side",
       {"--classic", "--no-wide", "--dither", "grid", "--sandbox-hash", "/tmp/h.txt"}, {1, 1, 2, 2},
       [](const VivOptions &v) {
         EXPECT_EQ(v.wide, 0);
         EXPECT_EQ(v.dither_fine, 0);
         // The one expectation here that proves an option is taken after --classic: wide and
         // dither_fine are 0 after --classic anyway.
         EXPECT_STREQ(v.sandbox_hash_path, "/tmp/h.txt");
       }},
      {"classic clears what it owns",
       {"--render-scale", "4", "--mac-art", "m.sit", "--hr-dump", "d", "--sandbox-test", "5",
        "--fps-test", "3", "--wide-test", "640x400", "--smooth-shading", "--dither", "fine",
        "--classic"},
       {2, 2, 2, 2, 2, 2, 1, 2, 1},
       [](const VivOptions &v) {
         EXPECT_EQ(v.render_scale, 0);
         EXPECT_STREQ(v.mac_art_path, "");
         EXPECT_STREQ(v.hr_dump_dir, "");
         // Nothing in the row names this field directly; --hr-dump turns it on along with its
         // path, so --classic has to clear both.
         EXPECT_EQ(v.hr_check, 0);
         EXPECT_EQ(v.sandbox_test, 0);
         EXPECT_EQ(v.fps_test, 0);
         EXPECT_EQ(v.wide_test_w, 0);
         EXPECT_EQ(v.wide_test_h, 0);
         EXPECT_EQ(v.wide, 0);
         EXPECT_EQ(v.smooth_shading, 0);
         EXPECT_EQ(v.dither_fine, 0);
         // An explicit off: the field starts at -1, which counts as on, so --classic has to write
         // 0 and not put the starting value back.
         EXPECT_EQ(v.fps, 0);
         EXPECT_EQ(v.fine_terrain, 0);
       }},
      {"classic keeps tests, traces and probes",
       {"--fps-check", "--fps-trace", "t.txt", "--mfd-probe", "pre", "--interp-test", "--classic"},
       {1, 2, 2, 1, 1},
       [](const VivOptions &v) {
         EXPECT_EQ(v.fps_check, 1);
         EXPECT_STREQ(v.fps_trace_path, "t.txt");
         EXPECT_STREQ(v.probe_prefix, "pre");
         // 3 is what --interp-test stores; --classic leaves the chosen self-test alone.
         EXPECT_EQ(v.self_test, 3);
       }},
      {"guarded options still use their value",
       {"--classic", "--render-scale", "4", "--fps", "60", "--mac-art", "m", "--dither", "fine"},
       {1, 2, 2, 2, 2},
       [](const VivOptions &v) {
         // The guarded option still returns 2 and so swallows its value. With a result of 1 the 4
         // would come back as an unknown word.
         EXPECT_EQ(v.render_scale, 0);
         EXPECT_EQ(v.fps, 0);
         EXPECT_STREQ(v.mac_art_path, "");
         EXPECT_EQ(v.dither_fine, 0);
       }},
      {"render scale clamps", {"--render-scale", "40"}, {2},
       [](const VivOptions &v) { EXPECT_EQ(v.render_scale, 16); }},
      {"render scale below 0 is automatic", {"--render-scale", "5", "--render-scale", "-3"}, {2, 2},
       [](const VivOptions &v) { EXPECT_EQ(v.render_scale, 0); }},
      {"render scale beyond int clamps", {"--render-scale", "99999999999999999999"}, {2},
       [](const VivOptions &v) { EXPECT_EQ(v.render_scale, 16); }},
      {"render scale not a number is a bad value", {"--render-scale", "5", "--render-scale", "abc"}, {2, -1, 0},
       [](const VivOptions &v) { EXPECT_EQ(v.render_scale, 5); }},
      {"value option as the last word", {"--render-scale"}, {0},
       [](const VivOptions &v) { EXPECT_EQ(v.render_scale, 0); }},
      {"every value option as the last word is no option",
       {"--wide-test"}, {0}, [](const VivOptions &) {}},
      {"wide test out of range is ignored",
       {"--no-wide", "--wide-test", "319x400", "--wide-test", "640x8193"},
       {1, 2, 2},
       [](const VivOptions &v) {
         // A well-formed size outside the range is consumed with result 2 and changes nothing, so
         // it does not undo --no-wide either. A malformed size is a bad value instead.
         EXPECT_EQ(v.wide, 0);
         EXPECT_EQ(v.wide_test_w, 0);
         EXPECT_EQ(v.wide_test_h, 0);
       }},
      {"wide test at its limits", {"--no-wide", "--wide-test", "8192x8192"}, {1, 2},
       [](const VivOptions &v) {
         // An accepted size switches the wide view back on, even after --no-wide.
         EXPECT_EQ(v.wide, 1);
         EXPECT_EQ(v.wide_test_w, 8192);
         EXPECT_EQ(v.wide_test_h, 8192);
       }},
      {"fps values", {"--fps", "60"}, {2}, [](const VivOptions &v) { EXPECT_EQ(v.fps, 60); }},
      {"fps off then 30", {"--fps", "off", "--fps", "30"}, {2, 2},
       [](const VivOptions &v) { EXPECT_EQ(v.fps, 30); }},
      {"fps bad values are bad values", {"--fps", "600", "--fps", "6"}, {-1, 0, -1, 0},
       [](const VivOptions &v) { EXPECT_EQ(v.fps, -1); }},
      {"dither bad value is a bad value", {"--dither", "coarse"}, {-1, 0},
       [](const VivOptions &v) { EXPECT_EQ(v.dither_fine, 0); }},
      {"dither fine", {"--dither", "fine"}, {2},
       [](const VivOptions &v) { EXPECT_EQ(v.dither_fine, 1); }},
      {"hr dump turns the check on", {"--hr-dump", "dumps"}, {2},
       [](const VivOptions &v) {
         EXPECT_EQ(v.hr_check, 1);
         EXPECT_STREQ(v.hr_dump_dir, "dumps");
       }},
      {"clamps of the counts", {"--sandbox-test", "5000", "--fps-test", "100"}, {2, 2},
       [](const VivOptions &v) {
         EXPECT_EQ(v.sandbox_test, 1000);
         EXPECT_EQ(v.fps_test, 64);
       }},
      {"self-test selectors, the last wins",
       {"--compose-test", "--wide-geometry-test", "--mac-art-test"}, {1, 1, 1},
       [](const VivOptions &v) { EXPECT_EQ(v.self_test, 4); }},
      {"names are exact", {"--Classic", "--true-night=1", "-wide", "--wide"}, {0, 0, 0, 1},
       [](const VivOptions &v) { EXPECT_EQ(v.classic, 0); }},
      {"over-long path is cut to 1023", {"--mac-art", long_path.c_str()}, {2},
       [](const VivOptions &v) {
         // strlen also shows that the cut path still ends in a null character.
         EXPECT_EQ(std::strlen(v.mac_art_path), 1023u);
         EXPECT_EQ(v.mac_art_path[0], 'p');
       }},
  };
  for (const ParseCase &c : cases) run_case(c);
}

// A number is a whole word of digits with an optional sign; beyond int it
// saturates (and is then clamped). Anything else is a bad value and leaves
// the field as it was, guarded or not.
TEST(VivParse, NumbersAreWholeWords) {
  struct Num {
    const char *option;
    // A pointer to member lets the same loop set and read whichever field the option writes.
    int32_t VivOptions::*field;
    int32_t clamp_hi;
  };
  const Num nums[] = {{"--render-scale", &VivOptions::render_scale, 16},
                      {"--fps-test", &VivOptions::fps_test, 64},
                      {"--sandbox-test", &VivOptions::sandbox_test, 1000}};
  const struct {
    const char *word;
    bool good;
    int32_t value;  // before the clamp to 0..clamp_hi
  } words[] = {{"7", true, 7},        {"+7", true, 7},   {"007", true, 7},  {"-0", true, 0},
               {"-9", true, -9},      {"abc", false, 0}, {"4x", false, 0},  {"", false, 0},
               {" 4", false, 0},      {"0x10", false, 0}, {"+", false, 0},  {"--", false, 0},
               {"1e3", false, 0},     {"99999999999999999999", true, INT32_MAX}};
  for (const Num &n : nums)
    for (const auto &w : words)
      for (bool classic : {false, true}) {
        SCOPED_TRACE(std::string(n.option) + " '" + w.word + "'" + (classic ? " classic" : ""));
        viv = pristine;
        // Sets the flag directly instead of parsing --classic, which would also clear other
        // fields; only the guard on later options is under test.
        if (classic) viv.classic = 1;
        // No good word in the table ends up as 3 after the clamp, so a field that still holds 3
        // was not written.
        viv.*n.field = 3;
        char *argv[] = {const_cast<char *>(n.option), const_cast<char *>(w.word)};
        EXPECT_EQ(viv_parse_arg(2, argv, 0), w.good ? 2 : VIV_BAD_VALUE);
        // For --render-scale, -9 is raised to 0 and the twenty-digit word goes from INT32_MAX down
        // to 16. With classic set a good word still returns 2 but the 3 stays, and a bad word is
        // reported as bad either way.
        const int32_t want = w.good && !classic ? std::min(std::max(w.value, 0), n.clamp_hi) : 3;
        EXPECT_EQ(viv.*n.field, want);
      }
  // The window shape: two whole numbers around an x.
  for (const char *bad : {"abc", "320x", "x200", "320x200x", "320 x200", "320x200 ", "640X400", "640x4e2"}) {
    SCOPED_TRACE(bad);
    viv = pristine;
    char *argv[] = {const_cast<char *>("--wide-test"), const_cast<char *>(bad)};
    EXPECT_EQ(viv_parse_arg(2, argv, 0), VIV_BAD_VALUE);
    EXPECT_EQ(viv.wide_test_w, 0);
  }
  // Puts the shared record back for cases that run later in this process.
  viv = pristine;
}

// Index 1 is the null that ends argv and -1 lies before the array, so the index has to be checked
// before any word is read.
TEST(VivParse, IndexOutsideTheWordsIsNoOption) {
  char w0[] = "--wide";
  char *argv[] = {w0, nullptr};
  EXPECT_EQ(viv_parse_arg(1, argv, 1), 0);
  EXPECT_EQ(viv_parse_arg(1, argv, -1), 0);
}

// --- process-wide state: each case in a fresh child ---

class VivProcess : public testing::Test {
 protected:
  // The threadsafe style starts the test program again for each EXPECT_EXIT instead of only
  // forking, so the child begins with the environment text unread and no K390_CLASSIC answer
  // cached. The child runs the test body again up to its own statement, so anything set up before
  // that statement is set up there too.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Lives in the child and becomes its exit status, which is how failed checks reach the parent:
// ExitedWithCode(0) means that none failed.
int child_fails = 0;
// Carries on after a failure so one run names every failed check. The text goes to stderr, which
// the parent also matches against the expected pattern.
void child_check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "child check failed: %s\n", what);
    child_fails++;
  }
}
#define CHILD_CHECK(c) child_check((c), #c)

// Call it only inside a child: the reader takes the text once per process, so a second call with
// other words would have no effect. Null stands for an absent variable.
void env_case(const char *args) {
  // Keeps a value from the caller's shell from turning the switches off.
  unsetenv("K390_CLASSIC");
  if (args) setenv("K390_VIV_ARGS", args, 1);
  else unsetenv("K390_VIV_ARGS");
  viv_env_args();
}

// The fps value of -1 is the untouched default and counts as on; only the options or K390_CLASSIC
// turn that switch off.
TEST_F(VivProcess, DefaultSwitches) {
  EXPECT_EXIT(
      {
        env_case(nullptr);
        CHILD_CHECK(viv_canvas_on());
        CHILD_CHECK(viv.wide == 1);
        CHILD_CHECK(viv_fine_terrain_on());
        CHILD_CHECK(viv_fps_on());
        CHILD_CHECK(viv.fps == -1);
        CHILD_CHECK(!viv_smooth_on());
        CHILD_CHECK(!viv_true_night_on());
        CHILD_CHECK(!viv_sandbox_on());
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

// Three children, because each needs its own reading of the variable. The second shows that
// --fps-test switches fps on in spite of --fps off.
TEST_F(VivProcess, SwitchesFollowTheOptions) {
  EXPECT_EXIT(
      {
        env_case("--smooth-shading --true-night --sandbox-test 2 --fps off");
        CHILD_CHECK(viv_smooth_on());
        CHILD_CHECK(viv_true_night_on());
        CHILD_CHECK(viv_sandbox_on());
        CHILD_CHECK(!viv_fps_on());
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        env_case("--fps off --fps-test 2");
        CHILD_CHECK(viv_fps_on());
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        env_case("--classic --sandbox-hash h");
        CHILD_CHECK(!viv_canvas_on());
        CHILD_CHECK(!viv_fine_terrain_on());
        CHILD_CHECK(!viv_fps_on());
        CHILD_CHECK(!viv_sandbox_on());
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

// Split on spaces alone, "--true-night\t--render-scale" would be one unknown word and neither
// field would be set.
TEST_F(VivProcess, EnvWordsSplitOnBlanksAndTabs) {
  EXPECT_EXIT(
      {
        env_case("  --true-night\t--render-scale 2  ");
        CHILD_CHECK(viv.true_night == 1);
        CHILD_CHECK(viv.render_scale == 2);
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

// The 7 is listed because --true-night takes no value, and the last --render-scale because none
// follows it. The pattern is anchored at both ends, so a second message from the repeated call, or
// a failed child check, would break the match.
TEST_F(VivProcess, EnvUnknownWordsAreSkipped) {
  EXPECT_EXIT(
      {
        env_case("--bogus --true-night 7 --render-scale");
        CHILD_CHECK(viv.true_night == 1);
        CHILD_CHECK(viv.render_scale == 0);
        viv_env_args();  // read once: the words are not named again
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0),
      "^k390-vivid: K390_VIV_ARGS: skipped, no such option or its value missing: --bogus 7 --render-scale\n$");
}

// A bad value is refused as on the command line: the reader says which
// option and word, and reports it; the words before it are applied.
TEST_F(VivProcess, EnvBadValuesAreRefused) {
  // Every row sets --true-night before the bad value, to show that earlier words stay applied. The
  // first row also has --smooth-shading after it, which must not be reached.
  const struct {
    const char *env, *message;
  } cases[] = {
      {"--true-night --fps 600 --smooth-shading", "K390_VIV_ARGS: bad value for --fps: 600\n"},
      {"--true-night --render-scale abc", "K390_VIV_ARGS: bad value for --render-scale: abc\n"},
      {"--true-night --sandbox-test 2x", "K390_VIV_ARGS: bad value for --sandbox-test: 2x\n"},
  };
  // The restarted child walks this loop again to its own row, so c names the same case in parent
  // and child.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.env);
    EXPECT_EXIT(
        {
          unsetenv("K390_CLASSIC");
          setenv("K390_VIV_ARGS", c.env, 1);
          bool ok = viv_env_args();
          CHILD_CHECK(!ok);
          CHILD_CHECK(viv.true_night == 1);
          CHILD_CHECK(viv.smooth_shading == 0);
          CHILD_CHECK(viv.render_scale == 0 && viv.sandbox_test == 0 && viv.fps == -1);
          std::exit(child_fails);
        },
        testing::ExitedWithCode(0), c.message);
  }
}

// Each word ends in a space, so an option can be appended directly. 31 times "x" makes 62
// characters, far below the 511 limit, so only the word count is tested.
std::string words(int n, const char *w) {
  std::string s;
  for (int i = 0; i < n; i++) s += std::string(w) + " ";
  return s;
}

TEST_F(VivProcess, EnvTakesAtMost32Words) {
  // 31 words and one option: the option is the 32nd word and is parsed.
  static std::string fits = words(31, "x") + "--true-night";
  // With a 33rd word the 32nd holds the rest of the text: no option.
  static std::string over = words(31, "x") + "--true-night --smooth-shading";
  EXPECT_EXIT(
      {
        env_case(fits.c_str());
        CHILD_CHECK(viv.true_night == 1);
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        env_case(over.c_str());
        CHILD_CHECK(viv.true_night == 0);
        CHILD_CHECK(viv.smooth_shading == 0);
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(VivProcess, EnvIsCutAt511Characters) {
  // The option ends at character 511 exactly, then one character later.
  static std::string fits = std::string(498, 'x') + " --true-night";
  // 499 + 1 + 12 = 512 characters: the cut drops the last t, and --true-nigh is no option. The run
  // of x is a single word, so the word limit plays no part.
  static std::string cut = std::string(499, 'x') + " --true-night";
  // Guards the sum 498 + 1 + 12; if the option's name changes length, the two texts no longer sit
  // on either side of the limit.
  ASSERT_EQ(fits.size(), 511u);
  EXPECT_EXIT(
      {
        env_case(fits.c_str());
        CHILD_CHECK(viv.true_night == 1);
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        env_case(cut.c_str());
        CHILD_CHECK(viv.true_night == 0);
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

// The variable is changed before the second call, so a fresh reading would set smooth_shading.
TEST_F(VivProcess, EnvIsReadOnce) {
  EXPECT_EXIT(
      {
        env_case("--true-night");
        setenv("K390_VIV_ARGS", "--smooth-shading", 1);
        viv_env_args();
        CHILD_CHECK(viv.true_night == 1);
        CHILD_CHECK(viv.smooth_shading == 0);
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

// Turns on every feature through the options, then sets K390_CLASSIC.
void classic_case(const char *value) {
  setenv("K390_VIV_ARGS", "--smooth-shading --true-night --sandbox-test 1", 1);
  // Asks no switch: the first query fixes the K390_CLASSIC answer for the process, so the variable
  // must be in place before the caller's first check.
  viv_env_args();
  if (value) setenv("K390_CLASSIC", value, 1);
  else unsetenv("K390_CLASSIC");
}

bool all_switches_on() {
  return viv_canvas_on() && viv_smooth_on() && viv_true_night_on() && viv_fine_terrain_on() &&
         viv_fps_on() && viv_sandbox_on();
}
// Not the opposite of all_switches_on(): its negation demands that all six are off, where
// !all_switches_on() would pass with just one off.
bool any_switch_on() {
  return viv_canvas_on() || viv_smooth_on() || viv_true_night_on() || viv_fine_terrain_on() ||
         viv_fps_on() || viv_sandbox_on();
}

// Off means that the first character is 0 or that the text is empty, so 01 is off although it
// reads as one, and a single blank is on.
TEST_F(VivProcess, ClassicEnvOnlyFirstCharacterCounts) {
  for (const char *off : {"", "0", "0x", "01"}) {
    SCOPED_TRACE(off);
    EXPECT_EXIT(
        {
          classic_case(off);
          CHILD_CHECK(all_switches_on());
          std::exit(child_fails);
        },
        testing::ExitedWithCode(0), "");
  }
  for (const char *on : {"1", "yes", " "}) {
    SCOPED_TRACE(on);
    EXPECT_EXIT(
        {
          classic_case(on);
          CHILD_CHECK(!any_switch_on());
          // The record keeps its values: only the switches fold it in.
          CHILD_CHECK(viv.classic == 0 && viv.enabled == 1 && viv.true_night == 1);
          std::exit(child_fails);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Both directions are tried: setting the variable after the first query does not turn the switches
// off, and removing it does not turn them back on.
TEST_F(VivProcess, ClassicEnvIsReadAtTheFirstQueryOnly) {
  EXPECT_EXIT(
      {
        classic_case(nullptr);
        CHILD_CHECK(viv_canvas_on());
        setenv("K390_CLASSIC", "1", 1);
        CHILD_CHECK(all_switches_on());
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        classic_case("1");
        CHILD_CHECK(!viv_canvas_on());
        unsetenv("K390_CLASSIC");
        CHILD_CHECK(!any_switch_on());
        std::exit(child_fails);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

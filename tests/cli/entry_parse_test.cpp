// The entry's parse into its run record and the headless decision, with
// fake entries for the parts that act while the words are read, and its
// table of the parts this build holds.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "platform/entry.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"

namespace {

// Runs the command-line parse and the entry's main function in this process and checks the run
// record, the exit code and the text on stderr. Two helpers, parse and run_main, build an argument
// vector from a list of words and hand it over with a table of function pointers, the fakes of
// which note their calls in file-level variables. The parse also writes state outside the record,
// namely the global viv and the host's frame ticks, so this copy of viv, taken before a test runs,
// is what the helpers put back.
const VivOptions pristine_viv = viv;

// Written by the fake key map and cleared by parse, so it shows the list of the latest parse
// alone.
std::string keys_seen;
// The fake's next verdict. parse does not reset it, so a test that sets it to false must set it
// back, or later key lists would be refused.
bool keys_answer = true;
int render_mode_calls = 0;

// Writes a reason only when it refuses, which lets a test recognise that text in the message
// printed.
bool fake_keymap_parse(const char *list, char *why, size_t why_size) {
  keys_seen = list;
  if (!keys_answer) std::snprintf(why, why_size, "the fake's reason");
  return keys_answer;
}
void fake_render_mode() { render_mode_calls++; }

// Entries not set here are null because of the empty initialiser, and a null entry counts as a
// part the build lacks. Tests fill in further entries on their own copy.
EntryLate fake_late() {
  EntryLate late = {};
  late.keymap_parse = fake_keymap_parse;
  late.sim_test_render_mode = fake_render_mode;
  return late;
}

// Parses "k390-vivid" followed by the words; returns entry_parse's result.
int parse(std::vector<const char *> words, EntryRun *run) {
  viv_wire();  // the Vivid words are offered first
  // viv is global: without this, an option from one parse would still be set in the next.
  viv = pristine_viv;
  keys_seen.clear();
  render_mode_calls = 0;
  // The program name takes index 0, so words.size() is the right argc from here on. The closing
  // null pointer goes into argv only and is not counted.
  words.insert(words.begin(), "k390-vivid");
  std::vector<char *> argv;
  for (const char *w : words) argv.push_back(const_cast<char *>(w));
  argv.push_back(nullptr);
  EntryLate late = fake_late();
  return entry_parse(int(words.size()), argv.data(), &late, run);
}

std::string join(const std::vector<const char *> &v) {
  std::string s;
  for (const char *w : v) s += (s.empty() ? "" : " ") + std::string(w);
  return s;
}

TEST(EntryParse, Defaults) {
  EntryRun run;
  ASSERT_EQ(parse({}, &run), ENTRY_CONTINUE);
  EXPECT_STREQ(run.host.game_dir, "Game");
  EXPECT_EQ(run.host.scale, 3);
  EXPECT_EQ(run.host.fullscreen, 0);
  EXPECT_EQ(run.host.aspect43, 1);
  EXPECT_EQ(run.host.headless, 0);
  EXPECT_EQ(run.tick_ms, 1000);
  EXPECT_FALSE(run.tick_test);
  EXPECT_FALSE(entry_headless(&run));
}

TEST(EntryParse, HostOptions) {
  EntryRun run;
  ASSERT_EQ(parse({"--game-dir", "G", "--scale", "0", "--aspect", "1:1", "--fullscreen", "--trace"}, &run),
            ENTRY_CONTINUE);
  EXPECT_STREQ(run.host.game_dir, "G");
  EXPECT_EQ(run.host.scale, 0);
  EXPECT_EQ(run.host.aspect43, 0);
  EXPECT_EQ(run.host.fullscreen, 1);
  EXPECT_TRUE(run.trace);
  // The last of two equal options wins, and a negative scale reaches the record unchanged.
  ASSERT_EQ(parse({"--aspect", "1:1", "--aspect", "4:3", "--scale", "-7"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(run.host.aspect43, 1);
  EXPECT_EQ(run.host.scale, -7);
}

TEST(EntryParse, TickTestDuration) {
  EntryRun run;
  // The duration is optional: the option after --tick-test is not taken as its value, so the
  // default of 1000 stays and --headless still counts.
  ASSERT_EQ(parse({"--tick-test", "--headless"}, &run), ENTRY_CONTINUE);
  EXPECT_TRUE(run.tick_test);
  EXPECT_EQ(run.tick_ms, 1000);
  EXPECT_EQ(run.host.headless, 1);
  ASSERT_EQ(parse({"--tick-test", "250"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(run.tick_ms, 250);
  // An explicit 0 is kept, not read as a missing duration.
  ASSERT_EQ(parse({"--tick-test", "0"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(run.tick_ms, 0);
  // The same record held 0 before this call, so 1000 shows that each parse starts from the
  // defaults.
  ASSERT_EQ(parse({"--tick-test"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(run.tick_ms, 1000);
}

TEST(EntryParse, FrameTicksGoToTheHost) {
  EntryRun run;
  ASSERT_EQ(parse({"--frame-ticks", "12"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(host_frame_ticks(), 12);
  // Too large for a 32-bit int, yet the result is the upper limit of 70 and not a wrapped number;
  // its negative counterpart below ends at 0.
  ASSERT_EQ(parse({"--frame-ticks", "99999999999"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(host_frame_ticks(), 70);
  ASSERT_EQ(parse({"--frame-ticks", "-99999999999"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(host_frame_ticks(), 0);
  // A word that is no number leaves the pacing as it was.
  host_set_frame_ticks(9);
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse({"--frame-ticks", "abc"}, &run), ENTRY_EXIT_USAGE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_frame_ticks(), 9);
  // The host keeps its ticks after the parse, so the 9 set above must not stay for later tests.
  host_set_frame_ticks(7);
}

TEST(EntryParse, KeysListGoesToTheKeyMap) {
  EntryRun run;
  keys_answer = true;
  ASSERT_EQ(parse({"--keys", "gear=0x22"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(keys_seen, "gear=0x22");
  keys_answer = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse({"--keys", "gear"}, &run), ENTRY_EXIT_USAGE);
  const std::string err = testing::internal::GetCapturedStderr();
  // The key map's reason is printed, not the list.
  EXPECT_EQ(err.rfind("bad --keys list: the fake's reason\n", 0), 0u) << err;
  keys_answer = true;
}

TEST(EntryParse, RenderTestSetsTheModeAtOnce) {
  EntryRun run;
  ASSERT_EQ(parse({"--render-test", "scn"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(render_mode_calls, 1);
  EXPECT_STREQ(run.sim_arg, "scn");
  EXPECT_STREQ(run.sim_option, "--render-test");
  // Both options fill the same two fields, and the later one replaces the earlier.
  ASSERT_EQ(parse({"--render-test", "scn", "--sim-test", "d"}, &run), ENTRY_CONTINUE);
  EXPECT_STREQ(run.sim_arg, "d");
  EXPECT_STREQ(run.sim_option, "--sim-test");
  // Without its value it is an unknown word, and no mode is set.
  EXPECT_EQ(parse({"--render-test"}, &run), ENTRY_EXIT_USAGE);
  // parse zeroes the counter first, so this counts the failed call alone.
  EXPECT_EQ(render_mode_calls, 0);
}

TEST(EntryParse, VividWordsComeFirst) {
  EntryRun run;
  // --mac-art takes the next word as its path even when it looks like an option, which is why
  // host.headless stays 0.
  ASSERT_EQ(parse({"--true-night", "--mac-art", "--headless", "--render-scale", "3"}, &run), ENTRY_CONTINUE);
  EXPECT_EQ(viv.true_night, 1);
  EXPECT_STREQ(viv.mac_art_path, "--headless");
  EXPECT_EQ(viv.render_scale, 3);
  EXPECT_EQ(run.host.headless, 0);
  viv = pristine_viv;
}

TEST(EntryParse, HeadlessDecision) {
  struct Case {
    std::vector<const char *> words;
    bool headless;
  };
  const Case cases[] = {
      {{"--headless"}, true},
      {{"--fullscreen", "--scale", "2"}, false},
      {{"--check"}, true},
      {{"--tick-test"}, true},
      {{"--platform-test"}, true},
      {{"--exe-test"}, true},
      {{"--video-selftest"}, true},
      {{"--decoder-test", "d"}, true},
      {{"--frontend-test", "d"}, true},
      {{"--shell-test", "d"}, true},
      {{"--debrief-test", "d"}, true},
      {{"--sound-test", "d"}, true},
      {{"--sim-test", "d"}, true},
      {{"--render-test", "d"}, true},
      {{"--r3d-test", "f"}, true},
      {{"--compose-test"}, true},
      {{"--mac-art-test"}, true},
      {{"--video-test"}, false},
      {{"--chain-test"}, false},
      {{"--keymap-test"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(join(c.words));
    EntryRun run;
    ASSERT_EQ(parse(c.words, &run), ENTRY_CONTINUE);
    // A run is headless by the option itself or by the decision drawn from the other words; either
    // is enough.
    EXPECT_EQ(run.host.headless != 0 || entry_headless(&run), c.headless);
  }
  viv = pristine_viv;
}

// Runs entry_main over the words with the given table of parts; stderr
// in *err.
int run_main(std::vector<const char *> words, const EntryLate &late, std::string *err) {
  viv_wire();
  viv = pristine_viv;
  words.insert(words.begin(), "k390-vivid");
  std::vector<char *> argv;
  for (const char *w : words) argv.push_back(const_cast<char *>(w));
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  int rc = entry_main(int(words.size()), argv.data(), &late);
  *err = testing::internal::GetCapturedStderr();
  // The run may have changed viv, which the next test would otherwise inherit.
  viv = pristine_viv;
  return rc;
}

int self_test_ran;
// The comma expression counts the call and returns 0, the exit code expected of the run.
int fake_self_test() { return ++self_test_ran, 0; }
int fake_dir_test(const char *) { return ++self_test_ran, 0; }

// A null entry of the table is a part not in this build: its option says
// so and ends the run as skipped; a set entry runs.
TEST(EntryParse, PartsNotInThisBuild) {
  struct Case {
    std::vector<const char *> words;
    const char *option;
  };
  const Case cases[] = {
      {{"--compose-test"}, "--compose-test"},   {{"--wide-geometry-test"}, "--wide-geometry-test"},
      {{"--interp-test"}, "--interp-test"},     {{"--mac-art-test"}, "--mac-art-test"},
      {{"--frontend-test", "d"}, "--frontend-test"}, {{"--platform-test"}, "--platform-test"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(join(c.words));
    std::string err;
    EntryLate late = fake_late();
    self_test_ran = 0;
    EXPECT_EQ(run_main(c.words, late, &err), ENTRY_EXIT_SKIPPED);
    EXPECT_EQ(err, std::string("k390-vivid: ") + c.option + " is not available in this build\n");
    late.compose_selftest = late.wide_geometry_test = late.interp_selftest = late.mac_selftest =
        late.platform_selftest = fake_self_test;
    late.frontend_selftest = fake_dir_test;
    EXPECT_EQ(run_main(c.words, late, &err), 0) << err;
    // The counter is not reset between the two runs, so 1 means that the run with null entries
    // called nothing and the second called one fake once.
    EXPECT_EQ(self_test_ran, 1);
  }
}

// The table's programs are the runner's: the game runs the one it names.
int revaz_runs;
int fake_revaz(const char *) { return ++revaz_runs, 0; }  // 0: Esc, the chain ends

TEST(EntryParse, TheTablesProgramsAreTheChains) {
  EntryLate late = fake_late();
  // Reports no faults, so the run gets past the file check although the folder does not exist.
  late.game_files_report = [](char *, size_t, void (*)(const char *)) { return 0; };
  late.chain_run = chain_run;
  late.mem_init_machine = mem_init_machine;
  late.programs[PROG_REVAZ] = fake_revaz;
  // A global that outlives the run. The check below is an EXPECT, so a failure still reaches the
  // line that clears it.
  plat_image_optional = true;
  revaz_runs = 0;
  std::string err;
  EXPECT_EQ(run_main({"--headless", "--game-dir", "/nonexistent/k390-no-game"}, late, &err), 0) << err;
  plat_image_optional = false;
  EXPECT_EQ(revaz_runs, 1);
}

}  // namespace

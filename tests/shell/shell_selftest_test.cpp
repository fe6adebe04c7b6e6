// The shell self-test on a reference folder the test makes: a stand-in for
// RUZOZ whose screens, palette, block and roster follow from the script by
// rule, so every reference is worked out here. A whole pass, each kind of
// changed reference byte failing, the block bytes never compared, the
// scratch-copy rule, refused scenario names, dumps, and 77 without the
// game files.
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "ruzoz_test_util.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/test_dirs.h"
#include "platform/comm.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "shell/shell_test.h"

namespace {

constexpr uint8_t FIRST_SCREEN = 0x44;
constexpr uint16_t ESC = 0x011B;
constexpr int STAND_IN_EXIT = 0x0C;
constexpr int POLLS_MAX = 2000;
constexpr uint8_t ROSTER_SLOT = 1;
int stand_in_runs;

uint8_t dac_entry(int i, int k) { return uint8_t((i * 3 + k * 7) & 63); }

// The stand-in for RUZOZ: its screen all one colour (the low byte of the
// last key), a fixed palette; at Esc the cursor goes into the block's
// final x and z words, the seed into word 2Ch, and the pilot of the
// roster's current slot, with one mission per key, back into the roster.
int stand_in(const char *) {
  stand_in_runs++;
  ruzoz_setup();
  roster_load();
  const uint8_t slot = dg_u8(RZ_ROSTER_HEADER);
  roster_to_pilot(slot);
  std::memset(vga_page(0xA000), FIRST_SCREEN, 64000);
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), dac_entry(i, 0), dac_entry(i, 1), dac_entry(i, 2));
  int keys = 0;
  for (int polls = 0; polls < POLLS_MAX; polls++) {
    ui_poll_count++;
    if (ui_poll_hook) ui_poll_hook();
    while (kbd_empty_auxl() == 0) {
      const uint16_t key = kbd_get_auxl();
      if (key == ESC) {
        comm_w16(COMM_FINAL_X, dg_u16(RZ_CURSOR_X));
        comm_w16(COMM_FINAL_Z, dg_u16(RZ_CURSOR_Y));
        if (shell_test.seed_given) comm_w16(COMM_ENEMY_LAUNCHES, uint16_t(shell_test.seed));
        const uint16_t at = uint16_t(COMM_PILOT + PR_MISSIONS);
        comm_w16(at, uint16_t(comm_u16(at) + keys));
        roster_from_pilot(slot);
        roster_save(false);
        return STAND_IN_EXIT;
      }
      keys++;
      std::memset(vga_page(0xA000), uint8_t(key), 64000);
    }
  }
  return 0x55;
}

// CRC-32 bit by bit: reflected polynomial EDB88320h, all ones in, result
// complemented.
uint32_t crc32_ref(const std::vector<uint8_t> &v) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : v) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put32(std::vector<uint8_t> &v, uint32_t w) {
  for (int k = 0; k < 4; k++) v.push_back(uint8_t(w >> (8 * k)));
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
void write_text(const std::string &path, const std::string &s) { write_file(path, {s.begin(), s.end()}); }

// The script: a step with a key, one moving the cursor only down, one
// only across with two keys, one with Esc alone.
const char *const SCRIPT =
    "# stand-in run\n"
    "seed 0x10\n"
    "10 20 0131   # first key\n"
    "\n"
    "- 120\n"
    "30 - 0132 0133\n"
    "- - 011B\n";

struct References {
  std::vector<uint8_t> snap, comm, roster_in, roster_out;
  std::string exit_text;
};

References references() {
  References r;
  // A snapshot before each of the four steps, one after the run: the
  // screen before step 0 the first colour, then the last key's low byte.
  std::vector<uint8_t> dac;
  for (int i = 0; i < 256; i++)
    for (int k = 0; k < 3; k++) dac.push_back(dac_entry(i, k));
  const uint32_t dac_crc = crc32_ref(dac);
  for (uint8_t screen : {FIRST_SCREEN, uint8_t(0x31), uint8_t(0x31), uint8_t(0x33), uint8_t(0x33)}) {
    put32(r.snap, crc32_ref(std::vector<uint8_t>(64000, screen)));
    put32(r.snap, dac_crc);
  }
  std::vector<FxPilot> pilots = fx_ruzoz_initial_roster();
  pilots[ROSTER_SLOT].missions = 7;
  r.roster_in = fx_roster_file(ROSTER_SLOT, FX_RUZOZ_KEPT_BYTE, pilots);
  pilots[ROSTER_SLOT].missions = 7 + 3;  // three keys before Esc
  r.roster_out = fx_roster_file(ROSTER_SLOT, FX_RUZOZ_KEPT_BYTE, pilots);
  // The block: zeros, the driver names, detail level 3, the seed, the
  // cursor after "30 -" (30, 120) and the pilot.
  r.comm.assign(COMM_BYTES, 0);
  std::memcpy(&r.comm[COMM_GFX_DRIVER_NAME], "Pixdrive.exe", 12);
  std::memcpy(&r.comm[COMM_SND_DRIVER_NAME], "Fmdrvr.390", 10);
  r.comm[COMM_DETAIL_LEVEL] = 3;
  r.comm[COMM_ENEMY_LAUNCHES] = 0x10;
  r.comm[COMM_FINAL_X] = 30;
  r.comm[COMM_FINAL_Z] = 120;
  const std::vector<uint8_t> pilot = fx_pilot_bytes(pilots[ROSTER_SLOT]);
  std::copy(pilot.begin(), pilot.end(), r.comm.begin() + COMM_PILOT);
  r.exit_text = "12\n";
  return r;
}

struct ShellSelftest : RuzozRun {
  std::string ref;
  ProgMain saved = nullptr;
  void SetUp() override {
    RuzozRun::SetUp();
    ref = dir + "/ref";
    mkdir(ref.c_str(), 0700);
    saved = prog_table[PROG_RUZOZ].main;
    prog_table[PROG_RUZOZ].main = stand_in;
    stand_in_runs = 0;
    unsetenv("K390_SHELL_DUMP_ROOT");
  }
  void TearDown() override {
    prog_table[PROG_RUZOZ].main = saved;
    ui_poll_hook = nullptr;
    unsetenv("K390_SHELL_DUMP_ROOT");
    RuzozRun::TearDown();
  }
  void scenario(const std::string &name, const References &r) {
    const std::string f = ref + "/" + name;
    mkdir(f.c_str(), 0700);
    write_text(f + "/script.txt", SCRIPT);
    write_file(f + "/snap.bin", r.snap);
    write_file(f + "/comm.bin", r.comm);
    write_file(f + "/roster_in.fil", r.roster_in);
    write_file(f + "/roster_out.fil", r.roster_out);
    write_text(f + "/exit.txt", r.exit_text);
  }
  void scratch_mark() { ASSERT_TRUE(fx_game_add_file(dir, "SCRATCH.MARK", {'x'})); }
  int selftest(std::string *out) {
    testing::internal::CaptureStdout();
    const int code = shell_selftest(ref.c_str());
    *out = testing::internal::GetCapturedStdout();
    return code;
  }
};

TEST_F(ShellSelftest, AScenarioMatchingItsReferencesPasses) {
  scratch_mark();
  const References r = references();
  scenario("one", r);
  write_text(ref + "/scenarios.txt", "one\r\n\n");
  std::string out;
  EXPECT_EQ(selftest(&out), 0) << out;
  EXPECT_EQ(stand_in_runs, 1);
  EXPECT_NE(out.find("one: RUZOZ exit code 0Ch"), std::string::npos) << out;
  // Steps at polls 1, 4, 7 and 10: the first poll acts, then every third.
  EXPECT_NE(out.find("10 polls, 5 snapshots"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), r.roster_out);
}

TEST_F(ShellSelftest, OneChangedReferenceByteFails) {
  scratch_mark();
  struct Case {
    const char *what;
    void (*change)(References &);
    const char *fail;  // empty: passes
  } cases[] = {
      {"snapshot", [](References &r) { r.snap[8 * 3 + 5] ^= 1; }, "one: 1 of 5 screens differ"},
      {"snapshot count", [](References &r) { r.snap.resize(32); }, "one: 5 snapshots, the original 4"},
      {"block", [](References &r) { r.comm[COMM_PILOT + PR_MISSIONS] ^= 1; }, "one: comm block: 1 bytes differ"},
      {"block 1Ah..21h", [](References &r) { r.comm[0x1A] = 1, r.comm[0x21] = 1; }, ""},
      {"block size", [](References &r) { r.comm.pop_back(); }, "one: references missing in"},
      {"roster", [](References &r) { r.roster_out[2 + 80 * ROSTER_SLOT + 2] ^= 1; },
       "one: ROSTER.FIL after the run is not byte-for-byte the original's (802 bytes, original 802)"},
      {"exit code", [](References &r) { r.exit_text = "13"; }, "one: RUZOZ exit code 0Ch, the original 13"},
  };
  for (const Case &c : cases) {
    References r = references();
    c.change(r);
    scenario("one", r);
    write_text(ref + "/scenarios.txt", "one\n");
    std::string out;
    const int code = selftest(&out);
    if (!*c.fail) {
      EXPECT_EQ(code, 0) << c.what << "\n" << out;
      continue;
    }
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_NE(out.find(std::string("FAIL: ") + c.fail), std::string::npos) << c.what << "\n" << out;
  }
}

TEST_F(ShellSelftest, FortyFailuresPrintAndAllCount) {
  scratch_mark();
  // Five failures a run (exit code, snapshot count, screens, block,
  // roster); seventeen names of which sixteen are run.
  References r = references();
  r.exit_text = "1";
  r.snap.resize(8);
  r.snap[0] ^= 1;
  r.comm[COMM_FINAL_X] ^= 1;
  r.roster_out[0] ^= 1;
  scenario("bad", r);
  std::string list;
  for (int i = 0; i < 17; i++) list += "bad\n";
  write_text(ref + "/scenarios.txt", list);
  std::string out;
  EXPECT_EQ(selftest(&out), 1);
  EXPECT_EQ(stand_in_runs, 16);
  size_t lines = 0;
  for (size_t at = out.find("FAIL: "); at != std::string::npos; at = out.find("FAIL: ", at + 1)) lines++;
  EXPECT_EQ(lines, 40u);
  // Nine checks a scenario and the list's own.
  EXPECT_NE(out.find("shell-test: 145 checks, 80 failed"), std::string::npos) << out;
}

TEST_F(ShellSelftest, WithoutTheScratchMarkNothingIsTouched) {
  const References r = references();
  scenario("one", r);
  write_text(ref + "/scenarios.txt", "one\n");
  const std::vector<uint8_t> before = read_bytes(file("ROSTER.FIL"));
  std::string out;
  EXPECT_EQ(selftest(&out), 77);
  EXPECT_EQ(stand_in_runs, 0);
  EXPECT_NE(out.find("no SCRATCH.MARK"), std::string::npos) << out;
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), before);
}

TEST_F(ShellSelftest, ScenarioNamesLeavingTheFolderAreRefused) {
  scratch_mark();
  const References r = references();
  // A scenario one level up, which a ".." name would reach.
  const std::string outside = dir + "/outside";
  mkdir(outside.c_str(), 0700);
  scenario("../outside", r);
  write_text(ref + "/scenarios.txt", "../outside\n" + outside + "\nok/../../outside\n");
  std::string out;
  EXPECT_EQ(selftest(&out), 1);
  EXPECT_EQ(stand_in_runs, 0);
  for (const char *line : {"FAIL: ../outside: scenario folder name refused (a \"..\" in it)",
                           "scenario folder name refused (an absolute name)",
                           "FAIL: ok/../../outside: scenario folder name refused (a \"..\" in it)"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const char *why = nullptr;
  EXPECT_TRUE(shell_test_name_ok("sub/one", &why));
  EXPECT_TRUE(shell_test_name_ok("..one", &why));
  EXPECT_FALSE(shell_test_name_ok("", &why));
  EXPECT_FALSE(shell_test_name_ok("..", &why));
}

TEST_F(ShellSelftest, DumpsGoUnderTheRootByScenario) {
  scratch_mark();
  scenario("one", references());
  write_text(ref + "/scenarios.txt", "one\n");
  const std::string root = dir + "/dumps";
  mkdir(root.c_str(), 0700);
  setenv("K390_SHELL_DUMP_ROOT", root.c_str(), 1);
  std::string out;
  EXPECT_EQ(selftest(&out), 0) << out;
  // Snapshot 3 comes before the Esc step: the screen of the last key,
  // then the palette.
  const std::vector<uint8_t> dump = read_bytes(root + "/one/portdump/p03.scr");
  ASSERT_EQ(dump.size(), 64000u + 768u);
  EXPECT_EQ(dump[0], 0x33);
  EXPECT_EQ(dump[63999], 0x33);
  EXPECT_EQ(dump[64000 + 3 * 5 + 1], dac_entry(5, 1));
  EXPECT_EQ(read_bytes(root + "/one/portdump/p04.scr").size(), 64768u);
  EXPECT_TRUE(read_bytes(root + "/one/portdump/p05.scr").empty());
}

TEST_F(ShellSelftest, TheEnvironmentsScriptDrivesTheFirstRun) {
  const std::string script = ref + "/env_script.txt";
  write_text(script, "seed 017\n- 40 1C0D\n");
  const std::string dumps = dir + "/envdumps";
  mkdir(dumps.c_str(), 0700);
  setenv("K390_SHELL_SCRIPT", script.c_str(), 1);
  setenv("K390_SHELL_DUMP", dumps.c_str(), 1);
  comm_w16(COMM_INPUT_DEVICES, 3);
  shell_test_from_env();
  unsetenv("K390_SHELL_SCRIPT");
  unsetenv("K390_SHELL_DUMP");
  const bool hooked = ui_poll_hook != nullptr, space = shell_queue_space;
  const ShellTest state = shell_test;
  ui_poll_hook = nullptr;
  shell_queue_space = false;
  shell_test = ShellTest{};
  EXPECT_TRUE(hooked);
  EXPECT_TRUE(space);
  EXPECT_EQ(state.active, 1);
  EXPECT_EQ(state.seed_given, 1);
  EXPECT_EQ(state.seed, 017);  // octal by its leading 0
  EXPECT_EQ(comm_u16(COMM_INPUT_DEVICES), 1);  // the mouse left out
  EXPECT_EQ(shell_script.step_count, 1);
  EXPECT_EQ(shell_script.steps[0].x, -1);
  EXPECT_EQ(shell_script.steps[0].y, 40);
  EXPECT_EQ(shell_script.steps[0].keys[0], 0x1C0D);
  EXPECT_EQ(std::string(shell_script.dump_dir), dumps);
}

TEST(ShellSelftestProcess, WithoutTheGameFilesItIsSkipped) {
  const std::string empty = fx_temp_dir("shelltest");
  VividRun r = run_vivid(empty, {"--game-dir", empty, "--shell-test", empty});
  EXPECT_EQ(r.code, 77) << r.out << r.err;
  EXPECT_NE(r.out.find("shell-test: no game files"), std::string::npos) << r.out;
  fx_remove_tree(empty);
}

TEST(ShellSelftestProcess, TheOptionRunsOnAGameFolder) {
  FxGameFolderOptions o;
  fx_ruzoz_options(&o);
  const std::string game = fx_game_folder(o);
  ASSERT_FALSE(game.empty());
  const std::string ref = game + "/ref";
  mkdir(ref.c_str(), 0700);
  write_text(ref + "/scenarios.txt", "../escape\nmissing\n");
  // No mark: skipped, the folder untouched.
  VividRun r = run_vivid(ref, {"--game-dir", game, "--shell-test", ref});
  EXPECT_EQ(r.code, 77) << r.out << r.err;
  EXPECT_NE(r.out.find("no SCRATCH.MARK"), std::string::npos) << r.out;
  // With it: the refused name and the scenario without references fail,
  // and RUZOZ is never run.
  ASSERT_TRUE(fx_game_add_file(game, "SCRATCH.MARK", {'x'}));
  r = run_vivid(ref, {"--game-dir", game, "--shell-test", ref});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL: ../escape: scenario folder name refused"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAIL: missing: references missing in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("shell-test: 3 checks, 2 failed"), std::string::npos) << r.out;
  fx_remove_tree(game);
}

TEST(ShellSelftestProcess, AWholeRuzozRunByScript) {
  FxGameFolderOptions o;
  fx_ruzoz_options(&o);
  const std::string game = fx_game_folder(o);
  ASSERT_FALSE(game.empty());
  ASSERT_TRUE(fx_game_add_file(game, "SCRATCH.MARK", {'x'}));
  const std::string ref = game + "/ref", f = ref + "/quit";
  mkdir(ref.c_str(), 0700);
  mkdir(f.c_str(), 0700);
  write_text(ref + "/scenarios.txt", "quit\n");
  // One step: Alt-Q and "y" at the quit prompt of the first screen.
  write_text(f + "/script.txt", "- - 1000 1579\n");
  // Two snapshots (before the step and after the run) whose checksums
  // this test cannot know.
  write_file(f + "/snap.bin", std::vector<uint8_t>(16, 0));
  std::vector<FxPilot> pilots = fx_ruzoz_initial_roster();
  pilots[4].missions = 9;
  const std::vector<uint8_t> roster = fx_roster_file(4, FX_RUZOZ_KEPT_BYTE, pilots);
  // Each scenario is the chain's first pass: the pilot of the header's
  // row goes into the fresh block, and the roster is saved as it was.
  write_file(f + "/roster_in.fil", roster);
  write_file(f + "/roster_out.fil", roster);
  std::vector<uint8_t> comm(COMM_BYTES, 0);
  std::memcpy(&comm[COMM_GFX_DRIVER_NAME], "Pixdrive.exe", 12);
  std::memcpy(&comm[COMM_SND_DRIVER_NAME], "Fmdrvr.390", 10);
  comm[COMM_DETAIL_LEVEL] = 3;
  const std::vector<uint8_t> pilot = fx_pilot_bytes(pilots[4]);
  std::copy(pilot.begin(), pilot.end(), comm.begin() + COMM_PILOT);
  write_file(f + "/comm.bin", comm);
  write_text(f + "/exit.txt", "0\n");
  VividRun r = run_vivid(ref, {"--game-dir", game, "--shell-test", ref}, {{"K390_SHELL_POLLS", "1"}, {"K390_TRACE", "1"}});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("[poll 1] cursor "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[shell] step 0: cursor -1,-1 key 1000 (poll 1, cursor was "), std::string::npos) << r.err;
  // The first poll acts at once, and the quit prompt ends the run in it.
  EXPECT_NE(r.out.find("quit: RUZOZ exit code 00h, 1 polls, 2 snapshots"), std::string::npos) << r.out;
  for (const char *fail : {"FAIL: quit: RUZOZ exit code", "FAIL: quit: 0 of 1 script steps", "FAIL: quit: 2 snapshots",
                           "FAIL: quit: ROSTER.FIL", "FAIL: quit: comm", "FAIL: quit: references", "FAIL: quit: cannot"})
    EXPECT_EQ(r.out.find(fail), std::string::npos) << fail << "\n" << r.out;
  EXPECT_NE(r.out.find("FAIL: quit: 2 of 2 screens differ"), std::string::npos) << r.out;
  fx_remove_tree(game);
}

}  // namespace

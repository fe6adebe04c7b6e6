// The executable test on the synthetic game folder: it passes on the made
// programs (MZ and LZ91), skips with 77 when a file is missing, and names
// the check a changed byte of an image breaks.
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/selftest.h"

namespace {

// Builds a made-up game folder from options, runs the executable test over it and judges the run
// by its exit code and printed lines: 0 for passed, 1 for a failed check, 77 for skipped. Most
// tests call the check inside this process through run_exe_test, and the last one starts the built
// binary through the shell. The fixture holds one folder at a time in dir, so tests that loop
// remove it and clear dir before making the next.
struct ExeRun {
  int code;
  std::string out;
};

ExeRun run_exe_test(const std::string &dir) {
  HostOptions o = {dir.c_str(), 3, 0, 1, 1};
  ExeRun r = {-1, ""};
  // -1 is none of the codes the tests expect, so a host that does not start cannot pass as a
  // result.
  if (!host_init(&o)) return r;
  mem_init_machine();
  // Capturing begins after the host and memory are set up, so r.out holds the check's own lines;
  // the skip test compares them in full.
  testing::internal::CaptureStdout();
  r.code = platform_exe_test();
  r.out = testing::internal::GetCapturedStdout();
  // Each run starts the host anew, so it is shut down before the next one in the same process.
  host_shutdown();
  return r;
}

class ExeSelftest : public ::testing::Test {
 protected:
  std::string dir;
  void TearDown() override {
    if (!dir.empty()) fx_remove_tree(dir);
  }
  ExeRun run(const FxGameFolderOptions &o) {
    // Overwrites the previous path, so a folder still named in dir would no longer be found by
    // TearDown.
    dir = fx_game_folder(o);
    EXPECT_FALSE(dir.empty());
    return run_exe_test(dir);
  }
};

TEST_F(ExeSelftest, PassesOnTheGameFolderInEveryLetterCase) {
  for (FxCase c : {FxCase::upper, FxCase::lower, FxCase::mixed}) {
    FxGameFolderOptions o;
    o.name_case = c;
    ExeRun r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("FAIL: "), std::string::npos) << r.out;
    // Seven programs of four or five checks, and the freed blocks.
    EXPECT_NE(r.out.find("exe-test OK: 31 checks, 0 failed\n"), std::string::npos) << r.out;
    fx_remove_tree(dir);
    // An empty dir tells TearDown that nothing is left to remove.
    dir.clear();
  }
}

// Every program the other way round: LZ91 where it was MZ and back.
TEST_F(ExeSelftest, PassesWithTheOtherFileForms) {
  FxGameFolderOptions o;
  for (bool &lz : o.lz91) lz = !lz;
  ExeRun r = run(o);
  EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(ExeSelftest, MissingFileSkipsWith77) {
  for (const char *gone : {"SORTY.EXE", "K390.COM", "AUXL.EXE"}) {
    FxGameFolderOptions o;
    o.omit.push_back(gone);
    ExeRun r = run(o);
    EXPECT_EQ(r.code, 77) << gone;
    // The whole output is compared: a skipped run prints this single line and no check results
    // before it.
    EXPECT_EQ(r.out, std::string("exe-test SKIPPED: ") + gone + " not found in " + dir + "\n");
    fx_remove_tree(dir);
    dir.clear();
  }
}

// One change to the folder's options and the line it must cause; fail_line is null when the line
// contains a computed value and just its start can be matched.
struct BrokenImage {
  const char *what;
  void (*apply)(FxGameFolderOptions &o);
  const char *fail_line;
};

// The spec indexes follow the order of the program table: 0 REVAZ, 2 RIZIVO, 4 SORTY, 5 ZAD. For
// ZAD's stack the printed range runs from stack_bottom to stack_bottom + sp, here 0300h + 0800h =
// 0B00h.
const BrokenImage BROKEN[] = {
    {"a keypad byte of SORTY",
     [](FxGameFolderOptions &o) { o.spec[4].dgroup_plants[0].bytes[35] = 0x81; },
     "FAIL: SORTY: the keypad table at DS:2CDE comes from the image\n"},
    {"ZAD's error text",
     [](FxGameFolderOptions &o) { o.plant_text(5, EXE_TEST_ZAD_ERROR_TEXT + 1, "Fyle"); },
     "FAIL: ZAD: the DOS error text at DS:1E77 comes from the image\n"},
    {"a byte under RIZIVO's null-pointer check",
     [](FxGameFolderOptions &o) {
       o.spec[2].fix_xor55 = false;
       // 41h is the last offset the xor-sum covers, so a planted byte there still counts.
       o.plant(2, 0x41, {0x00});
     },
     nullptr},  // the sum is printed: checked below
    {"ZAD's stack below 400h",
     [](FxGameFolderOptions &o) { o.spec[5].stack_bottom = 0x0300; },
     "FAIL: ZAD.EXE: stack 0300..0B00\n"},
    {"REVAZ without its start-up code",
     [](FxGameFolderOptions &o) { o.spec[0].dgroup_pattern = false; },
     "FAIL: REVAZ.EXE loads\n"},
};

TEST_F(ExeSelftest, ChangedImageFailsAndNamesTheCheck) {
  for (const BrokenImage &b : BROKEN) {
    SCOPED_TRACE(b.what);
    // Fresh options for each row keep one change from carrying over into the next, which would
    // break the count of one failed check.
    FxGameFolderOptions o;
    b.apply(o);
    ExeRun r = run(o);
    EXPECT_EQ(r.code, 1) << r.out;
    if (b.fail_line) {
      EXPECT_NE(r.out.find(b.fail_line), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("FAIL: RIZIVO.EXE: the xor-sum of DS:0..41h is 55h ("), std::string::npos) << r.out;
    }
    // One check fails; the others still run.
    EXPECT_NE(r.out.find(", 1 failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exe-test FAILED: "), std::string::npos) << r.out;
    fx_remove_tree(dir);
    dir.clear();
  }
}

// The binary's option once main offers it (77 from a build without it
// says "not available" and is skipped too).
int run_binary(const std::string &dir, std::string *out) {
  // The quotes keep a path with spaces in one piece for the shell. Messages on stderr are dropped,
  // so out receives stdout alone.
  std::string cmd = std::string("'") + K390_VIVID_BIN + "' --exe-test --game-dir '" + dir + "' 2>/dev/null";
  std::FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  // Appends to out without clearing it, so callers empty the string between runs.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
  int status = pclose(p);
  // A binary ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ExeSelftest, ExeTestOptionOfTheBinary) {
  dir = fx_game_folder();
  ASSERT_FALSE(dir.empty());
  std::string out;
  int code = run_binary(dir, &out);
  if (out.find("exe-test ") == std::string::npos) GTEST_SKIP() << "--exe-test is not wired into main yet";
  EXPECT_EQ(code, 0) << out;

  FxGameFolderOptions o;
  o.spec[4].dgroup_plants[0].bytes[0] = 2;
  // Rewrites the files in the same folder, so dir stays valid for the runs that follow.
  ASSERT_TRUE(fx_game_folder_write(dir, o));
  out.clear();
  EXPECT_EQ(run_binary(dir, &out), 1);
  EXPECT_NE(out.find("FAIL: SORTY: the keypad table at DS:2CDE comes from the image\n"), std::string::npos) << out;

  // The changed SORTY byte is still in place, yet the run skips with 77 and prints no FAIL line:
  // missing files are reported ahead of the checks.
  std::filesystem::remove(dir + "/RELAY.EXE");
  out.clear();
  EXPECT_EQ(run_binary(dir, &out), 77);
  EXPECT_EQ(out, "exe-test SKIPPED: RELAY.EXE not found in " + dir + "\n");
}

}  // namespace

// The platform self-test run on made folders: an empty writable one, the
// synthetic game folder and one that takes no files; its result, its FAIL
// lines and the scratch files it must not leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/selftest.h"

namespace {

struct SelftestRun {
  int code;
  std::string out;
};

std::vector<std::string> fail_lines(const std::string &out) {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("FAIL: ", 0) == 0) v.push_back(line.substr(6));
  return v;
}

std::set<std::string> folder_files(const std::string &dir) {
  std::set<std::string> s;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) s.insert(e.path().filename().string());
  return s;
}

// Runs the self-test in this process on the virtual clock, so that its
// timer checks count exactly the ticks of the time it pumps.
SelftestRun run_selftest(const std::string &dir) {
  setenv("K390_VCLOCK", "1", 1);
  HostOptions o = {dir.c_str(), 3, 0, 1, 1};
  SelftestRun r = {-1, ""};
  if (!host_init(&o)) {
    unsetenv("K390_VCLOCK");
    return r;
  }
  mem_init_machine();
  platform_init();
  testing::internal::CaptureStdout();
  r.code = platform_selftest();
  r.out = testing::internal::GetCapturedStdout();
  host_shutdown();
  unsetenv("K390_VCLOCK");
  return r;
}

class PlatformSelftest : public ::testing::Test {
 protected:
  std::string dir;
  void TearDown() override {
    if (!dir.empty()) fx_remove_tree(dir);
  }
};

TEST_F(PlatformSelftest, PassesOnAnEmptyFolderAndLeavesItEmpty) {
  dir = fx_temp_dir("ptest");
  SelftestRun r = run_selftest(dir);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fail_lines(r.out).empty()) << r.out;
  // Every section ran: 78 rand, 2 seed, 51 + 14 + 7 + 54 + 4 arithmetic,
  // 7 memory and string checks, then 112 on the services.
  EXPECT_NE(r.out.find("platform-test OK: 329 checks, 0 failed\n"), std::string::npos) << r.out;
  EXPECT_TRUE(folder_files(dir).empty());
}

// A game folder that is not there (or is a file) gives one line and 77:
// no check can run without it.
TEST_F(PlatformSelftest, MissingGameFolderIsASkip) {
  dir = fx_temp_dir("ptest");
  const std::string file = dir + "/plain-file";
  ASSERT_TRUE(fx_write_file(file, "x", 1));
  for (const std::string &game : {dir + "/absent", file}) {
    SCOPED_TRACE(game);
    SelftestRun r = run_selftest(game);
    EXPECT_EQ(r.code, 77) << r.out;
    EXPECT_EQ(r.out, "platform-test SKIPPED: the game folder " + game + " is missing\n");
  }
}

// With the programs' images present the runner's test programs run with
// their DGROUPs; the folder keeps exactly the game's files.
TEST_F(PlatformSelftest, PassesOnTheGameFolderAndLeavesOnlyItsFiles) {
  dir = fx_game_folder();
  ASSERT_FALSE(dir.empty());
  std::set<std::string> before = folder_files(dir);
  SelftestRun r = run_selftest(dir);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fail_lines(r.out).empty()) << r.out;
  EXPECT_EQ(folder_files(dir), before);
}

// A folder that takes no files: the file checks fail and say so, every
// other check still passes, and the test ends with its summary (no fatal
// create error).
TEST_F(PlatformSelftest, UnwritableFolderFailsTheFileChecksAndCompletes) {
  // A folder without write permission; for root, who writes anywhere, the
  // process folder, where no file can be made.
  dir = fx_temp_dir("ptest");
  std::string game = dir;
  if (geteuid() == 0) game = "/proc";
  else ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  SelftestRun r = run_selftest(game);
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("platform-test FAILED: "), std::string::npos) << r.out;
  const std::set<std::string> file_checks = {
      "dos_creat returns a handle >= 5 (-1)",
      "dos_write_far writes from seg:(off+add)",
      "the created file is found as Q77TEST.TMP",
      "dos_open (mixed case) + dos_read returns 5 bytes",
      "lseek_fn from the start",
      "dos_read_far at seg:off",
      "lseek_fn to the end gives the size",
      "unlink_fn",
      "platform_load_file_paras loads a 70000-byte file (seg 0000, size 0)",
      "a file up to 2 x 65535 bytes is loaded correctly (chunk 2 is at seg:FFFF)",
      "platform_load_file_paras loads a 150000-byte file",
      "first chunk intact",
      "the third chunk begins at seg:FFFE",
      "fopen_fn creates",
      "fopen_fn r+b + fread_fn",
      "rtl_open O_CREAT|O_TEXT",
      "rtl_write (text)",
      "text mode write turned LF into CR LF",
      "text mode read drops the CR",
      "dos_open resets the decoder buffer position to 200h",
      "dos_buf_setfd fills DS:1C77 with 512 bytes",
      "dos_buf_fill reads the next 512 bytes",
      "the handles of the finished program were closed (new handle -1)",
  };
  std::vector<std::string> fails = fail_lines(r.out);
  EXPECT_EQ(std::set<std::string>(fails.begin(), fails.end()), file_checks) << r.out;
  EXPECT_EQ(fails.size(), file_checks.size());
}

// The binary's option, once main offers it: on the real clock, so only the
// timer checks may miss on a loaded machine.
TEST(PlatformSelftestBinary, PlatformTestOptionOnAnEmptyFolder) {
  std::string dir = fx_temp_dir("ptest");
  std::string cmd = std::string("'") + K390_VIVID_BIN + "' --platform-test --game-dir '" + dir + "' 2>/dev/null";
  std::FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = pclose(p);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::set<std::string> left = folder_files(dir);
  fx_remove_tree(dir);
  if (out.find("platform-test ") == std::string::npos) GTEST_SKIP() << "--platform-test is not wired into main yet";
  bool timer_missed = false;
  for (const std::string &f : fail_lines(out)) {
    bool timing = f.rfind("70.09 Hz", 0) == 0 || f.rfind("the hook runs once per tick", 0) == 0 ||
                  f.rfind("the BIOS clock advanced", 0) == 0;
    EXPECT_TRUE(timing) << f;
    timer_missed |= timing;
  }
  if (!timer_missed) {
    EXPECT_EQ(code, 0) << out;
  }
  EXPECT_TRUE(left.empty());
}

}  // namespace

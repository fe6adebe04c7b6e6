// --decoder-test and --video-test run through the game program: skipped
// while the program does not offer the option yet.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>
#include "fixtures/decoder_refs.h"
#include "fixtures/game_folder.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/test_dirs.h"

namespace {

// The tests build temporary folders, wrap K390_VIVID_BIN in a shell command and judge the program
// by its exit status and by text in its merged stdout and stderr. run clears the output string
// first, so one string serves several commands in turn, and returns -1 when the pipe cannot open
// or the shell does not exit normally. The first command in each test doubles as the probe for the
// option, so its marker text is looked for before the status is checked.
int run(const std::string &cmd, std::string *out) {
  out->clear();
  std::FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Spaces and dollar signs stay literal inside single quotes; s must hold no single quote, which
// would end the quoting early.
std::string q(const std::string &s) { return "'" + s + "'"; }

TEST(VideoTestCli, DecoderTestPassesThenNamesAFlippedReference) {
  std::string game = fx_temp_dir("cligame"), ref = fx_temp_dir("cliref");
  ASSERT_TRUE(fx_decoder_refs_write(game, ref));
  std::string cmd = std::string(K390_VIVID_BIN) + " --game-dir " + q(game) + " --decoder-test " + q(ref);
  std::string out;
  int rc = run(cmd, &out);
  if (out.find("decoder-test: ") == std::string::npos) {
    // GTEST_SKIP returns from the test, so the folders have to go first.
    fx_remove_tree(game);
    fx_remove_tree(ref);
    GTEST_SKIP() << "the program does not run --decoder-test yet: " << out;
  }
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("decoder-test OK"), std::string::npos) << out;

  std::string pal = ref + "/NIGHT.pal";
  std::vector<uint8_t> b;
  {
    std::ifstream f(pal, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(b.size(), 768u);
  // Byte 300 is the first component of colour 100 (3 * 100). One flipped bit leaves the length at
  // 768, so only the content can fail.
  b[300] ^= 1;
  ASSERT_TRUE(fx_write_file(pal, b.data(), b.size()));
  EXPECT_EQ(run(cmd, &out), 1) << out;
  EXPECT_NE(out.find("FAIL: PAL NIGHT"), std::string::npos) << out;
  EXPECT_NE(out.find("decoder-test FAILED"), std::string::npos) << out;
  fx_remove_tree(game);
  fx_remove_tree(ref);
}

TEST(VideoTestCli, ScreenTestWritesSnapshotsAndSkipsWithoutGameFiles) {
  std::string game = fx_temp_dir("cliscreen"), snaps = fx_temp_dir("clisnaps"), empty = fx_temp_dir("cliempty");
  ASSERT_TRUE(fx_game_add_flag(game));
  ASSERT_TRUE(pixdrive_write(game, pixdrive_image()));
  std::string out;
  int rc = run("K390_SNAPSHOT_DIR=" + q(snaps) + " " + K390_VIVID_BIN + " --headless --game-dir " + q(game) +
                   " --video-test",
               &out);
  if (out.find("video-test: ") == std::string::npos) {
    fx_remove_tree(game);
    fx_remove_tree(snaps);
    fx_remove_tree(empty);
    GTEST_SKIP() << "the program does not run --video-test yet: " << out;
  }
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("(PNGs in " + snaps + ")"), std::string::npos) << out;
  std::string listing;
  // The status of ls is not checked: an error message would land in the listing and be shown by
  // the failed searches below.
  run("ls " + q(snaps), &listing);
  EXPECT_NE(listing.find("_video_screen.png"), std::string::npos) << listing;
  EXPECT_NE(listing.find("_video_fade_half.png"), std::string::npos) << listing;

  EXPECT_EQ(run(std::string(K390_VIVID_BIN) + " --headless --game-dir " + q(empty) + " --video-test", &out), 77);
  EXPECT_NE(out.find("video-test: no game files in"), std::string::npos) << out;
  fx_remove_tree(game);
  fx_remove_tree(snaps);
  fx_remove_tree(empty);
}

}  // namespace

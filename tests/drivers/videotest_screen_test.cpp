// The screen test on a made game folder: its checks pass headless, the
// snapshots are written and the first shows the encoded picture, and a
// folder without the game's files is skipped with 77.
#include <gtest/gtest.h>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "drv_test_util.h"
#include "drivers/videotest.h"
#include "fixtures/decoder_refs.h"
#include "fixtures/game_folder.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#if K390_HAVE_PNG
#include <png.h>
#endif

namespace {

std::string find_file(const std::string &dir, const char *suffix) {
  std::string found;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > std::strlen(suffix) && n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
        found = dir + "/" + n;
    }
    closedir(d);
  }
  return found;
}

class ScreenTest : public ::testing::Test {
 protected:
  void start(bool with_flag, bool with_fonts, bool snapshots) {
    started = true;
    game = fx_temp_dir("vtgame");
    snaps = fx_temp_dir("vtsnap");
    ASSERT_FALSE(game.empty());
    if (with_flag) {
      ASSERT_TRUE(fx_game_add_flag(game, FxCase::mixed));  // Flag.pic, Flag.pal
    }
    if (with_fonts) {
      ASSERT_TRUE(pixdrive_write(game, pixdrive_image()));
    }
    if (snapshots) setenv("K390_SNAPSHOT_DIR", snaps.c_str(), 1);
    else unsetenv("K390_SNAPSHOT_DIR");
    drv_fresh(false, game);
  }
  void TearDown() override { stop(); }
  void stop() {
    if (!started) return;
    started = false;
    unsetenv("K390_SNAPSHOT_DIR");
    fx_remove_tree(game);
    fx_remove_tree(snaps);
  }
  int run(bool show, std::string *out) {
    testing::internal::CaptureStdout();
    int rc = video_screen_test(show);
    *out = testing::internal::GetCapturedStdout();
    return rc;
  }
  std::string game, snaps;
  bool started = false;
};

TEST_F(ScreenTest, PassesHeadlessAndWritesTheSnapshots) {
  start(true, true, true);
  std::string out;
  // show is on: with a snapshot folder the test still does not wait.
  EXPECT_EQ(run(true, &out), 0) << out;
  EXPECT_NE(out.find("checks, 0 failed; picture, fonts, sprites and the fade are on screen (PNGs in " + snaps +
                     ")\nvideo-test OK\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("close the window"), std::string::npos);
  std::string first = find_file(snaps, "_video_screen.png");
  std::string half = find_file(snaps, "_video_fade_half.png");
  ASSERT_FALSE(first.empty()) << out;
  ASSERT_FALSE(half.empty());
  EXPECT_LT(first, half);  // numbered in the order they were taken

#if K390_HAVE_PNG
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&im, first.c_str()));
  im.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(im));
  ASSERT_TRUE(png_image_finish_read(&im, nullptr, rgb.data(), 0, nullptr));
  // The classic frame, or the Vivid canvas's frame scaled by a whole factor.
  ASSERT_EQ(im.width % 320, 0u);
  ASSERT_EQ(im.height % 200, 0u);
  const size_t sx = im.width / 320, sy = im.height / 200;
  ASSERT_GE(sx, 1u);
  ASSERT_GE(sy, 1u);
  // Where nothing was drawn over it, the screen is the picture in its palette.
  std::vector<uint8_t> px = fx_flag_pixels(), pal = fx_flag_pal();
  int compared = 0;
  for (int y = 0; y < 130; y++) {
    if (y >= 4 && y < 112) continue;  // the text band
    int d1 = y * 319 / 199, d2 = 319 - d1;
    for (int x = 10; x < 310; x++) {
      if (std::abs(x - d1) < 4 || std::abs(x - d2) < 4) continue;  // the two diagonals
      if (y >= 112 && x >= 180 && x < 260) continue;                 // the window-clipped sprite
      const uint8_t *c = &pal[3 * px[size_t(y * 320 + x)]];
      const uint8_t *got = &rgb[3 * ((size_t(y) * sy + sy / 2) * im.width + size_t(x) * sx + sx / 2)];
      for (int k = 0; k < 3; k++) {
        ASSERT_EQ(got[k], uint8_t((c[k] << 2) | (c[k] >> 4))) << x << "," << y;
      }
      compared++;
    }
  }
  EXPECT_GT(compared, 5000);
#endif
}

TEST_F(ScreenTest, WithoutGameFilesItIsSkipped) {
  struct Case {
    bool flag, fonts;
  };
  for (Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
    start(c.flag, c.fonts, false);
    std::string out;
    EXPECT_EQ(run(false, &out), 77);
    EXPECT_EQ(out, "video-test: no game files in " + std::string(host_game_dir()) + " (FLAG.PIC, PIXDRIVE.EXE)\n");
    stop();
  }
}

TEST_F(ScreenTest, GreyRampWithoutThePalette) {
  start(true, true, false);
  std::remove((game + "/Flag.pal").c_str());
  std::string out;
  EXPECT_EQ(run(false, &out), 0) << out;
  uint8_t r, g, b;
  vga_dac_get(200, &r, &g, &b);
  EXPECT_EQ(r, 50);
  EXPECT_EQ(g, 50);
  EXPECT_EQ(b, 50);
  EXPECT_NE(out.find("video-test OK"), std::string::npos);
}

}  // namespace

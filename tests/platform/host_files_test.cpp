// The game folder lookup, the window and frame sizes, fatal errors and the
// crash line in k390.log.
#include <gtest/gtest.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include "fixtures/test_dirs.h"
#include "platform/host_internal.h"

namespace {
void headless_init(const char *game_dir = "Game", int scale = 3, int aspect43 = 1) {
  HostOptions o;
  host_options_default(&o);
  o.game_dir = game_dir;
  o.scale = scale;
  o.aspect43 = uint8_t(aspect43);
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
}

struct PathCase {
  const char *name;
  bool allow_missing;
  const char *found;  // the file name in the folder, null when not found
};

TEST(HostGamePath, CaseInsensitiveInsideTheFolderOnly) {
  std::string dir = fx_temp_dir("gamepath");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(fx_write_file(dir + "/pixdrive.exe", "x", 1));
  ASSERT_TRUE(fx_write_file(dir + "/Roster.fil", "x", 1));
  headless_init(dir.c_str());
  const PathCase cases[] = {
      {"PIXDRIVE.EXE", false, "pixdrive.exe"},
      {"pixdrive.exe", false, "pixdrive.exe"},
      {"ROSTER.FIL", false, "Roster.fil"},
      {"NOPE.DAT", false, nullptr},
      {"NOPE.DAT", true, "NOPE.DAT"},
      {"..", true, nullptr},
      {"../pixdrive.exe", true, nullptr},
      {"..PIXDRIVE.EXE", true, nullptr},
      {"/etc/passwd", true, nullptr},
      {"sub/pixdrive.exe", true, nullptr},
      {"sub\\pixdrive.exe", true, nullptr},
      {"C:PIXDRIVE.EXE", true, nullptr},
      {"c:\\GAME\\PIXDRIVE.EXE", true, nullptr},
      {"", true, nullptr},
      {".", true, nullptr},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.name);
    char *p = host_game_path(c.name, c.allow_missing);
    if (!c.found) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(p), dir + "/" + c.found);
    }
    host_free(p);
  }
  EXPECT_EQ(std::string(host_game_dir()), dir);
  host_shutdown();
  fx_remove_tree(dir);
}

struct NominalCase {
  int scale;
  int aspect43;
  const char *window_env;
  int w, h;
};

TEST(HostSizes, NominalSizeTable) {
  const NominalCase cases[] = {
      {3, 1, nullptr, 960, 720},
      {0, 1, nullptr, 960, 720},
      {0, 0, nullptr, 960, 600},
      {2, 0, nullptr, 640, 400},
      {3, 1, "200x100", 960, 720},
      {3, 1, "1920x1080", 1920, 1080},
      {3, 1, "9000x1000", 960, 720},
      {3, 1, "800", 960, 720},
      {INT_MAX, 1, nullptr, INT_MAX, INT_MAX},
  };
  for (const NominalCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << " " << (c.window_env ? c.window_env : "-"));
    if (c.window_env) setenv("K390_WINDOW", c.window_env, 1);
    else unsetenv("K390_WINDOW");
    headless_init("Game", c.scale, c.aspect43);
    int w = 0, h = 0;
    host_nominal_size(&w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    host_shutdown();
  }
  unsetenv("K390_WINDOW");
}

TEST(HostSizes, FrameResizeKeepsTheBufferWhole) {
  headless_init();
  EXPECT_EQ(host_frame_w(), 320);
  EXPECT_EQ(host_display_h(), 240);
  host_resize_frame(640, 400);
  EXPECT_EQ(host_display_h(), 480);
  host_resize_frame(2000, 1500);
  uint32_t *f = host_frame();
  for (int i = 0; i < 2000 * 1500; i++) f[i] = uint32_t(i);
  EXPECT_EQ(host_frame()[2000 * 1500 - 1], uint32_t(2000 * 1500 - 1));
  host_resize_frame(-3, 0);
  EXPECT_EQ(host_frame_w(), 1);
  EXPECT_EQ(host_frame_h(), 1);
  EXPECT_EQ(host_display_h(), 1);
  host_resize_frame(100000, 1);
  EXPECT_EQ(host_frame_w(), 16384);
  host_set_frame_source(nullptr, 1000, 1000);
  EXPECT_EQ(host_frame_w(), 640);
  EXPECT_EQ(host_frame_h(), 400);
  host_shutdown();
  headless_init("Game", 3, 0);
  host_resize_frame(640, 400);
  EXPECT_EQ(host_display_h(), 400);
  host_shutdown();
}

struct MouseGrid {
  int aspect43;
  int w, h;  // frame size
};

// A pointer placed on a frame pixel reads back as that pixel, for every
// pixel, whether the presentation is stretched to 4:3 or not.
TEST(HostMouse, WarpedPositionReadsBackExactly) {
  const MouseGrid grids[] = {{1, 320, 200}, {0, 320, 200}, {1, 640, 400}};
  for (const MouseGrid &g : grids) {
    SCOPED_TRACE(::testing::Message() << g.w << "x" << g.h << " aspect " << g.aspect43);
    headless_init("Game", 3, g.aspect43);
    host_resize_frame(g.w, g.h);
    int wrong = 0;
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++) {
        host_mouse_warp(x, y);
        int rx = -1, ry = -1;
        host_mouse_read(&rx, &ry, nullptr);
        if ((rx != x || ry != y) && wrong++ < 5) ADD_FAILURE() << "(" << x << "," << y << ") read " << rx << "," << ry;
      }
    EXPECT_EQ(wrong, 0);
    host_shutdown();
  }
}

TEST(HostLogDeath, FatalLogsAndExits3) {
  EXPECT_EXIT(
      {
        headless_init();
        host_fatal("Game file %s not found", "SORTY.EXE");
      },
      ::testing::ExitedWithCode(3), "k390: fatal: Game file SORTY.EXE not found");
}

char crash_name[64];
const char *crash_where() { return crash_name; }

TEST(HostLogDeath, CrashLineLandsInTheLog) {
  const char *log = host_log_path();
  ASSERT_NE(log, nullptr);
  std::snprintf(crash_name, sizeof crash_name, "CRASHPROG-%d-%ld.EXE", int(getpid()), long(time(nullptr)));
  EXPECT_EXIT(
      {
        host_install_crash_log(crash_where);
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "k390: crash: exception 0000000B at .* in CRASHPROG-");
  std::ifstream in(log);
  std::string line, hit;
  while (std::getline(in, line))
    if (line.find(crash_name) != std::string::npos) hit = line;
  ASSERT_FALSE(hit.empty()) << "no crash line in " << log;
  // "YYYY-MM-DD HH:MM:SS crash: exception 0000000B at ... in NAME"
  ASSERT_GT(hit.size(), 20u);
  EXPECT_EQ(hit[4], '-');
  EXPECT_EQ(hit[13], ':');
  EXPECT_EQ(hit.substr(19, 27), " crash: exception 0000000B ");
  EXPECT_EQ(hit.substr(hit.size() - std::string(crash_name).size() - 4), std::string(" in ") + crash_name);
}
}  // namespace

// A real window under a display: the frame source is presented and the
// presented frames are saved as PNG snapshots.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include "fixtures/test_dirs.h"
#include "platform/host.h"

// The system's display libraries (GL driver, D-Bus) keep blocks to the end
// of the process from modules already unloaded, where no suppression can
// name them; the host's own leaks are checked by the headless tests.
extern "C" const char *__lsan_default_options() { return "detect_leaks=0"; }

namespace {
int source_calls;
bool pattern_source(uint32_t *frame, int w, int h) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) frame[y * w + x] = uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40);
  return source_calls++ == 0;
}

bool is_png(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  return in && std::string(sig + 1, 3) == "PNG";
}

TEST(HostWindow, PresentsAndSavesSnapshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  unsetenv("SDL_VIDEO_DRIVER");
  std::string dir = fx_temp_dir("snap");
  ASSERT_FALSE(dir.empty());
  setenv("K390_SNAPSHOT_DIR", dir.c_str(), 1);
  HostOptions o;
  host_options_default(&o);
  o.scale = 1;
  ASSERT_TRUE(host_init(&o));
  EXPECT_FALSE(host_headless());
  host_set_frame_source(pattern_source, 320, 200);
  uint64_t presents = 0;
  for (int i = 0; i < 3000 && presents == 0; i++) {
    host_pump();
    host_present_stats(&presents, nullptr);
  }
  EXPECT_GE(presents, 1u);
  EXPECT_GT(host_refresh_ns(), 0u);
  EXPECT_TRUE(is_png(dir + "/snap0000.png"));
  host_snapshot_now("named");
  EXPECT_TRUE(is_png(dir + "/snap0001_named.png"));
  host_shutdown();
  unsetenv("K390_SNAPSHOT_DIR");
  fx_remove_tree(dir);
}
}  // namespace

// The canvas in a real window: at render scale 3 the presented frame, read
// back from its PNG snapshot, is the classic frame scaled 3 times.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "png_read.h"
#include "window_child.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"
#include "support/window_needs.h"

using png_read::read_png;

// The body runs in a child process: the host keeps its present counts
// and snapshot numbering for the process, which the other window tests
// count from zero.
static void canvas_window_body() {
  unsetenv("SDL_VIDEO_DRIVER");
  std::string dir = fx_temp_dir("canvas");
  ASSERT_FALSE(dir.empty());
  setenv("K390_SNAPSHOT_DIR", dir.c_str(), 1);
  viv_wire();
  HostOptions o;
  host_options_default(&o);
  o.scale = 3;
  ASSERT_TRUE(host_init(&o));
  ASSERT_FALSE(host_headless());
  mem_init_machine();
  vga_init();
  viv.wide = 0;
  viv.render_scale = 3;
  vga_set_mode(0x13);
  ASSERT_TRUE(viv_canvas_active());
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i), uint8_t(i * 3), uint8_t(63 - i));
  uint8_t *page = vga_page(0xA000);
  for (int i = 0; i < 64000; i++) page[i] = uint8_t((i % 320) ^ (i / 320) * 3);
  uint64_t presents = 0;
  for (int i = 0; i < 3000 && presents == 0; i++) {
    host_pump();
    host_present_stats(&presents, nullptr);
  }
  EXPECT_GE(presents, 1u);
  EXPECT_EQ(host_frame_w(), 960);
  EXPECT_EQ(host_frame_h(), 600);
  host_snapshot_now("canvas");
  std::vector<uint32_t> classic(64000), shot;
  vga_compose_13(classic.data());
  int w = 0, h = 0;
  ASSERT_TRUE(read_png(dir + "/snap0001_canvas.png", &w, &h, &shot));
  ASSERT_EQ(w, 960);
  ASSERT_EQ(h, 600);
  long diff = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (shot[size_t(y) * 960 + size_t(x)] != classic[size_t(y / 3) * 320 + size_t(x / 3)]) diff++;
  EXPECT_EQ(diff, 0);
  // The next test installs a frame source of its own without the canvas.
  viv_canvas_set_active(false);
  host_shutdown();
  unsetenv("K390_SNAPSHOT_DIR");
  fx_remove_tree(dir);
}

TEST(CanvasWindow, PresentsTheClassicFrameScaledThreeTimes) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
  run_window_body_in_child(canvas_window_body);
}

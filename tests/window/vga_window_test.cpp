// The emulated card in a real window (classic presentation): a text screen
// and a mode 13h test pattern, read back from their PNG snapshots, are the
// card's own 640x400 and 320x200 pictures.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "png_read.h"
#include "window_child.h"
#include "vivid/vivid.h"
#include "support/window_needs.h"

namespace {
// Pumps until the host has presented a new frame.
void pump_until_presented() {
  uint64_t before = 0;
  host_present_stats(&before, nullptr);
  uint64_t now = before;
  for (int i = 0; i < 3000 && now == before; i++) {
    host_pump();
    host_present_stats(&now, nullptr);
  }
  EXPECT_GT(now, before);
}

// Counts the pixels of the snapshot that differ from the expected frame.
long snapshot_diff(const std::string &path, int w, int h, const std::vector<uint32_t> &want) {
  int sw = 0, sh = 0;
  std::vector<uint32_t> shot;
  if (!png_read::read_png(path, &sw, &sh, &shot) || sw != w || sh != h) return -1;
  long diff = 0;
  for (size_t i = 0; i < shot.size(); i++)
    if (shot[i] != want[i]) diff++;
  return diff;
}

void vga_window_body() {
  unsetenv("SDL_VIDEO_DRIVER");
  std::string dir = fx_temp_dir("vgawin");
  ASSERT_FALSE(dir.empty());
  setenv("K390_SNAPSHOT_DIR", dir.c_str(), 1);
  viv.classic = 1;
  viv.enabled = 0;
  HostOptions o;
  host_options_default(&o);
  o.scale = 2;
  ASSERT_TRUE(host_init(&o));
  ASSERT_FALSE(host_headless());
  mem_init_machine();
  vga_init();

  // Text screen: a coloured line, then plain text through the TTY.
  tm_set_mode3();
  tm_gotoxy(2, 5);
  for (const char *s = "K-390V"; *s; s++) tm_write_cell(uint8_t(*s), 0x1E);
  tm_gotoxy(4, 0);
  for (const char *s = "text screen\r\nsecond line"; *s; s++) tm_tty(uint8_t(*s));
  pump_until_presented();
  host_snapshot_now("text");
  std::vector<uint32_t> text(640 * 400);
  vga_text_render(text.data());
  EXPECT_EQ(snapshot_diff(dir + "/snap0001_text.png", 640, 400, text), 0);

  // Mode 13h: a pattern over a ramp palette.
  vga_set_mode(0x13);
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i & 63), uint8_t((i * 5) & 63), uint8_t(63 - (i & 63)));
  uint8_t *page = vga_page(0xA000);
  for (int i = 0; i < 64000; i++) page[i] = uint8_t((i % 320) + (i / 320) * 7);
  pump_until_presented();
  host_snapshot_now("mode13");
  std::vector<uint32_t> pic(64000);
  vga_compose_13(pic.data());
  EXPECT_EQ(snapshot_diff(dir + "/snap0002_mode13.png", 320, 200, pic), 0);

  host_shutdown();
  unsetenv("K390_SNAPSHOT_DIR");
  fx_remove_tree(dir);
}
}  // namespace

TEST(VgaWindow, TextScreenAndMode13PresentAsTheCardDrawsThem) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
  run_window_body_in_child(vga_window_body);
}

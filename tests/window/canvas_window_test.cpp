// The canvas in a real window: at render scale 3 the presented frame, read
// back from its PNG snapshot, is the classic frame scaled 3 times.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"

namespace {
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB or RGBA PNG as XRGB pixels; false for anything else.
bool read_png(const std::string &path, int *w, int *h, std::vector<uint32_t> *px) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 8 || f[1] != 'P') return false;
  std::vector<uint8_t> z;
  int bpp = 0;
  for (size_t at = 8; at + 12 <= f.size();) {
    uint32_t len = be32(&f[at]);
    if (at + 12 + len > f.size()) return false;
    std::string type(reinterpret_cast<const char *>(&f[at + 4]), 4);
    const uint8_t *d = &f[at + 8];
    if (type == "IHDR") {
      *w = int(be32(d));
      *h = int(be32(d + 4));
      if (d[8] != 8 || (d[9] != 2 && d[9] != 6) || d[12] != 0) return false;
      bpp = d[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      z.insert(z.end(), d, d + len);
    }
    at += 12 + len;
  }
  if (!bpp) return false;
  size_t stride = size_t(*w) * size_t(bpp);
  std::vector<uint8_t> raw(size_t(*h) * (stride + 1));
  uLongf n = uLongf(raw.size());
  if (uncompress(raw.data(), &n, z.data(), uLong(z.size())) != Z_OK || n != raw.size()) return false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  px->assign(size_t(*w) * size_t(*h), 0);
  for (int y = 0; y < *h; y++) {
    const uint8_t *row = &raw[size_t(y) * (stride + 1)];
    for (size_t i = 0; i < stride; i++) {
      int a = i >= size_t(bpp) ? cur[i - size_t(bpp)] : 0, b = prev[i], c = i >= size_t(bpp) ? prev[i - size_t(bpp)] : 0;
      int v = row[1 + i];
      switch (row[0]) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += paeth(a, b, c); break;
        default: break;
      }
      cur[i] = uint8_t(v);
    }
    for (int x = 0; x < *w; x++) {
      const uint8_t *p = &cur[size_t(x) * size_t(bpp)];
      (*px)[size_t(y) * size_t(*w) + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    prev = cur;
  }
  return true;
}
}  // namespace

// The body runs in a child process: the host keeps its present counts
// and snapshot numbering for the process, which the other window tests
// count from zero.
static void canvas_window_body() {
  unsetenv("SDL_VIDEO_DRIVER");
  std::string dir = fx_temp_dir("canvas");
  ASSERT_FALSE(dir.empty());
  setenv("K390_SNAPSHOT_DIR", dir.c_str(), 1);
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
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    canvas_window_body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

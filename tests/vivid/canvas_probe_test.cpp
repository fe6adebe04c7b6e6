// The frame probe: its per-flip line over a small scene of shadow cells
// and layer blocks, the raw dumps of the listed flips, and a prefix that
// cannot be opened.
#include "canvas_setup.h"
#include "fixtures/test_dirs.h"
#include "vivid/viv_canvas_state.h"
#include "platform/viv_seam.h"
#include "vivid/viv_probe.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {
class CanvasProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = viv;
    dir = fx_temp_dir("probe");
    ASSERT_FALSE(dir.empty());
    probe_reset();
    canvas_machine();
    canvas_at(2);
  }
  void TearDown() override {
    probe_reset();
    unsetenv("K390_PROBE_FRAMES");
    viv = saved;
    fx_remove_tree(dir);
  }
  void prefix(const std::string &p) { std::snprintf(viv.probe_prefix, sizeof viv.probe_prefix, "%s", p.c_str()); }
  // A pixel of the work page with its shadow cell.
  void put(int32_t x, int32_t y, ShadowCell c) {
    seg_ptr(CANVAS_TEST_WORK)[y * 320 + x] = c.colour;
    sh_work[y * 320 + x] = c;
  }
  VivOptions saved;
  std::string dir;
};

std::string read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

uint32_t le32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
}  // namespace

TEST_F(CanvasProbe, LinePerFlipAndDumpOfListedFlips) {
  std::memset(seg_ptr(CANVAS_TEST_WORK), 0, 64000);
  vga_dac_set(42, 63, 0, 63);
  // A kept vector pixel with a set block at (100, 30), a vector pixel with
  // one set cell at (50, 50), a 3D pixel in the TV rectangle and one bar
  // pixel of colour 42 at (72, 10).
  put(100, 30, {SH_VEC_KEPT, 9, 0, 0});
  put(50, 50, {SH_VEC, 7, 0, 0});
  put(170, 120, {SH_3D, 5, 0, 0});
  put(72, 10, {SH_PLAIN, 42, 0, 0});
  const uint64_t w = uint64_t(viv_cv.w);
  cv_layers.work.lvec[60 * w + 200 + 1] = 0x109;
  cv_layers.work.lvec[100 * w + 100] = 0x107;
  layers_touch_all(&cv_layers);
  setenv("K390_PROBE_FRAMES", "1,x,0", 1);   // the list ends at x
  prefix(dir + "/p");
  flip(32000);
  flip(32000);
  std::string txt = read_all(dir + "/p.txt");
  size_t nl = txt.find('\n');
  ASSERT_NE(nl, std::string::npos) << txt;
  std::string l0 = txt.substr(0, nl + 1), l1 = txt.substr(nl + 1);
  // TV (169, 110)-(245, 169) and map (74, 110)-(150, 169): 77 x 60 pixels.
  EXPECT_EQ(l0.rfind("frame 0 tv 1/4620 map 0/4620 rmfd=", 0), 0u) << l0;
  EXPECT_EQ(l1.rfind("frame 1 tv 1/4620 ", 0), 0u) << l1;
  EXPECT_NE(l0.find(" hudv 1/2 mapv 0/0 allv 1/2 tapel 0/0 taper 0/0 framel 0/0 framer 0/0 centre 1/1 bars=0/1 "),
            std::string::npos)
      << l0;
  EXPECT_NE(l0.find(" lw=640 lh=400 n=2 fx=0 fy=0 "), std::string::npos) << l0;
  EXPECT_NE(l0.find(" eworld=0 eblack=0 evec=0 epx=0 seaml=0/0 seamr=0/0 seamt=0/0 "), std::string::npos) << l0;
  EXPECT_NE(l0.find(" vstale=1 vstalebox=50,50,50,50 vstalecol=7/7\n"), std::string::npos) << l0;
  // Only flip 1 is dumped: 8 + two images of 640 x 400 XRGB + marks and
  // night copy of a byte per pixel.
  struct stat st;
  EXPECT_NE(stat((dir + "/p_0000.raw").c_str(), &st), 0);
  std::string raw = read_all(dir + "/p_0001.raw");
  ASSERT_EQ(raw.size(), 8u + 640u * 400u * 4u * 2u + 640u * 400u * 2u);
  EXPECT_EQ(le32(raw, 0), 640u);
  EXPECT_EQ(le32(raw, 4), 400u);
  // The bar pixel's block in both images: colour 42 expanded, FF00FFh.
  size_t px = size_t(20) * 640 + 144;
  EXPECT_EQ(le32(raw, 8 + 4 * px), 0xFF00FFu);
  EXPECT_EQ(le32(raw, 8 + 4 * (640 * 400 + px)), 0xFF00FFu);
}

TEST_F(CanvasProbe, PrefixThatCannotBeOpenedIsReported) {
  prefix(dir + "/missing/p");
  testing::internal::CaptureStderr();
  flip(32000);
  flip(32000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("mfd-probe: cannot open " + dir + "/missing/p.txt"), std::string::npos) << err;
  // Told once, tried again at each flip: the folder made, the next flip
  // opens the stream and counts from its first line.
  ASSERT_EQ(mkdir((dir + "/missing").c_str(), 0755), 0);
  flip(32000);
  EXPECT_EQ(read_all(dir + "/missing/p.txt").rfind("frame 0 ", 0), 0u);
}

TEST_F(CanvasProbe, PrefixNamingAFifoIsRefused) {
  ASSERT_EQ(mkfifo((dir + "/f.txt").c_str(), 0644), 0);
  prefix(dir + "/f");
  testing::internal::CaptureStderr();
  flip(32000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("mfd-probe: cannot open " + dir + "/f.txt: not a regular file"), std::string::npos) << err;
}

// Flips of a display pass write nothing and do not count; the wide canvas
// reports its extension: class 2 at 1920x1080 (4:3) is 1920 x 900 at N 4
// with the frame at (320, 100), so 1920 * 900 - 1280 * 800 = 704000
// extension pixels.
TEST_F(CanvasProbe, DisplayPassesAreSkippedAndTheExtensionCounted) {
  prefix(dir + "/w");
  viv_sbx = true;
  flip(32000);
  viv_sbx = false;
  struct stat st;
  EXPECT_NE(stat((dir + "/w.txt").c_str(), &st), 0);
  viv.wide = 1;
  viv.render_scale = 0;
  viv_set_view(0x85);
  viv_canvas_update(1920, 1080, true);
  ASSERT_EQ(viv_cv.w, 1920);
  flip(32000);
  std::string txt = read_all(dir + "/w.txt");
  EXPECT_EQ(txt.rfind("frame 0 ", 0), 0u) << txt;
  EXPECT_NE(txt.find(" lw=1920 lh=900 n=4 fx=320 fy=100 vclass=2 held=0 "), std::string::npos) << txt;
  EXPECT_NE(txt.find(" eworld=0 "), std::string::npos) << txt;
  EXPECT_NE(txt.find(" epx=704000 "), std::string::npos) << txt;
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 1);
}

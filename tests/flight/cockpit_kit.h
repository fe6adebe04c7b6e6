// The cockpit drawing tests' bench: the headless host with the fixture
// driver's fonts, a loaded flight image, three real graphics pages, the
// page, save and attitude-ball contexts, and a snapshot of page 0 as a PNG
// for a person to look at (into K390_COCKPIT_SNAPSHOTS when it names a
// folder, else into the test's own temporary folder).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <sys/stat.h>

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "render3d/sorty_dg.h"

namespace pitkit {

constexpr uint16_t PAGE_SEG[3] = {0x6000, 0x7000, 0x8000};
constexpr uint16_t CTX0 = 0xF000, CTX1 = 0xF020, SAVE = 0xF040, ADI = 0xF060;

inline uint8_t px(uint16_t page, int x, int y) { return mem_u8(PAGE_SEG[page], uint16_t(y * 320 + x)); }
inline void put(uint16_t page, int x, int y, uint8_t v) { mem_w8(PAGE_SEG[page], uint16_t(y * 320 + x), v); }
inline void plant(uint16_t at, const char *s) {
  for (size_t i = 0; i <= strlen(s); i++) dg_w8(uint16_t(at + i), uint8_t(s[i]));
}
inline std::string dg_str(uint16_t at, size_t cap = 200) {
  std::string s;
  for (size_t i = 0; i < cap && dg_u8(uint16_t(at + i)); i++) s.push_back(char(dg_u8(uint16_t(at + i))));
  return s;
}
inline void set_ctx(uint16_t ctx, uint16_t page, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  for (uint16_t i = 0; i < GC_BYTES; i += 2) dg_w16(uint16_t(ctx + i), 0);
  dg_w16(uint16_t(ctx + GC_PAGE), page);
  dg_w16(uint16_t(ctx + GC_CLIP_LEFT), uint16_t(left));
  dg_w16(uint16_t(ctx + GC_CLIP_TOP), uint16_t(top));
  dg_w16(uint16_t(ctx + GC_CLIP_RIGHT), uint16_t(right));
  dg_w16(uint16_t(ctx + GC_CLIP_BOTTOM), uint16_t(bottom));
}
// First column of row y in [x0, x1) whose pixel is not 0, -1 when none.
inline int first_lit(uint16_t page, int y, int x0, int x1) {
  for (int x = x0; x < x1; x++)
    if (px(page, x, y)) return x;
  return -1;
}
inline int count_colour(uint16_t page, uint8_t c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) n += px(page, x, y) == c;
  return n;
}

struct Bench : ::testing::Test {
  std::string dir, snaps;
  bool own_snaps = false;
  void SetUp() override {
    dir = fx_temp_dir("cockpit");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(pixdrive_write(dir, pixdrive_image()));
    const char *env = std::getenv("K390_COCKPIT_SNAPSHOTS");
    if (env && env[0]) {
      snaps = env;
    } else {
      snaps = dir + "/snapshots";
      mkdir(snaps.c_str(), 0700);
      own_snaps = true;
    }
    HostOptions o;
    host_options_default(&o);
    o.game_dir = dir.c_str();
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    ASSERT_TRUE(fx_sorty_load());
    vga_init();
    video_init();
    ASSERT_TRUE(video_fonts_loaded());
    viv_shadow_on = false;
    for (uint16_t p = 0; p < 3; p++) {
      page_seg_set(p, PAGE_SEG[p]);
      mem_set(PAGE_SEG[p], 0, 0, GFX_PAGE_BYTES);
    }
    // As after a flip: page 1 is drawn, page 0 shown.
    page_select(1);
    dg_w16(SORTY_GFX_CTX_PTR0, CTX0);
    dg_w16(SORTY_GFX_CTX_PTR1, CTX1);
    dg_w16(SORTY_SAVE_CTX_PTR, SAVE);
    dg_w16(SORTY_ADI_CTX_PTR, ADI);
    set_ctx(CTX0, 0, 0, 0, 319, 90);
    set_ctx(CTX1, 1, 0, 0, 319, 90);
    set_ctx(SAVE, 1, 0, 0, 319, 199);
    set_ctx(ADI, 0, 0, 0, 319, 199);
    dg_w16(SORTY_ART_SEG, PAGE_SEG[2]);
    dg_w8(SORTY_PAGE_FLAG, 1);
    dg_w16(SORTY_COCKPIT_VIEW, 1);
    dg_w16(SORTY_CLIP2D_XMAX, 319);
    dg_w16(SORTY_CLIP2D_YMAX, 199);
  }
  void TearDown() override {
    host_set_frame_source(nullptr, 320, 200);
    host_shutdown();
    fx_remove_tree(dir);
  }
  // A page through a fixed spread palette, written as <name>.png.
  void snapshot(const char *name, uint16_t page = 1) {
    static uint16_t seg;
    seg = PAGE_SEG[page];
    host_set_frame_source(
        [](uint32_t *frame, int w, int h) {
          for (int i = 0; i < w * h && i < 64000; i++) {
            const uint8_t c = mem_u8(seg, uint16_t(i));
            frame[i] = c ? 0xFF000000u | uint32_t(c * 0x9E3779u) | 0x202020u : 0xFF000000u;
          }
          return true;
        },
        320, 200);
    setenv("K390_SNAPSHOT_DIR", snaps.c_str(), 1);
    host_snapshot_now(name);
    unsetenv("K390_SNAPSHOT_DIR");
    host_set_frame_source(nullptr, 320, 200);
    EXPECT_TRUE(snapshot_written(name)) << name;
  }
  bool snapshot_written(const char *name) {
    const std::string tail = std::string("_") + name + ".png";
    DIR *d = opendir(snaps.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() >= tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0) found = true;
    }
    closedir(d);
    return found;
  }
};

}  // namespace pitkit

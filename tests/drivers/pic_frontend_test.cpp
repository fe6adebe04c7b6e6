// PIC front ends over the emulated machine: a DOS handle into a page or a
// segment, DOS memory past 64 KB, game files and PAL files.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "drivers/pic.h"
#include "drv_test_util.h"
#include "fixtures/pic_encoder.h"
#include "fixtures/test_dirs.h"
#include "platform/dosio.h"

namespace {

// Fixture that gives each test a fresh temporary directory holding one encoded noise picture; px
// keeps the pixels that went into the encoder, so every decode path is compared with the same
// expected image.
class PicFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fx_temp_dir("picfe");
    ASSERT_FALSE(dir.empty());
    px = fx_pic_image(2, false, 11);  // noise: the file passes 64 KB
    file = fx_pic_encode(px.data());
    // Noise packs badly, which pushes the file past one 64 KB segment. Without this size the DOS
    // memory test would never cross a segment boundary.
    ASSERT_GT(file.size(), 65536u);
    ASSERT_TRUE(fx_write_file(dir + "/NOISE.PIC", file.data(), file.size()));
    drv_fresh(true, dir);
  }
  void TearDown() override {
    dos_close_all();
    fx_remove_tree(dir);
  }
  std::vector<uint8_t> seg_bytes(uint16_t seg) {
    const uint8_t *p = seg_ptr(seg);
    return std::vector<uint8_t>(p, p + PIC_BYTES);
  }
  std::string dir;
  std::vector<uint8_t> px, file;
};

TEST_F(PicFrontEnd, HandleIntoPagesAndSegments) {
  struct Way {
    const char *name;
    void (*run)(uint16_t h, uint16_t target);
    uint16_t target;  // page index for pic_to_page, else segment
    bool is_page;
  };
  const Way ways[] = {
      {"page 1", [](uint16_t h, uint16_t t) { pic_to_page(h, t); }, 1, true},
      {"screen", [](uint16_t h, uint16_t t) { pic_to_page(h, t); }, 0, true},
      {"seg_a", [](uint16_t h, uint16_t t) { pic_to_seg_a(h, t); }, 2, false},
      {"seg_c", [](uint16_t h, uint16_t t) { pic_to_seg_c(h, t); }, 3, false},
  };
  for (const Way &w : ways) {
    // The target indexes page_tab in every row; only pic_to_page is handed the index itself, the
    // others get the segment looked up here.
    uint16_t seg = page_tab[w.target];
    // The 55h fill keeps pixels left from earlier drawing from passing as decoded ones.
    std::memset(seg_ptr(seg), 0x55, PIC_BYTES);
    uint16_t h = dos_open("noise.pic", 0);
    ASSERT_NE(h, DOS_HANDLE_NONE);
    w.run(h, w.is_page ? w.target : seg);
    dos_close(h);
    EXPECT_EQ(seg_bytes(seg), px) << w.name;
  }
}

TEST_F(PicFrontEnd, DosMemoryReadsOnPastTheSegment) {
  uint16_t src = 0x5000;
  // Copies in 32 KB pieces at offset 0, moving the segment instead: at = 8000h gives 5000h + 800h
  // = 5800h, so the pieces lie end to end in linear memory.
  for (size_t at = 0; at < file.size(); at += 0x8000) {
    size_t n = file.size() - at < 0x8000 ? file.size() - at : 0x8000;
    mem_write(uint16_t(src + at / 16), 0, file.data() + at, n);
  }
  std::memset(pg(1), 0x55, PIC_BYTES);
  pic_to_seg_b(src, page_tab[1]);
  EXPECT_EQ(seg_bytes(page_tab[1]), px);
}

TEST_F(PicFrontEnd, GameFilesAndPalettes) {
  std::vector<uint8_t> out(PIC_BYTES, 0);
  EXPECT_EQ(pic_decode_file("Noise.pic", out.data()), 1);
  EXPECT_EQ(out, px);
  // A null destination still decodes and reports success.
  EXPECT_EQ(pic_decode_file("NOISE.PIC", nullptr), 1);
  EXPECT_EQ(pic_decode_file("MISSING.PIC", out.data()), 0);

  std::vector<uint8_t> pal = fx_pal_image(3);
  // One byte short of the 768 that 256 colours need.
  ASSERT_TRUE(fx_write_file(dir + "/SHORT.PAL", pal.data(), 767));
  pal.push_back(9);
  ASSERT_TRUE(fx_write_file(dir + "/LONG.PAL", pal.data(), pal.size()));
  uint8_t dst[768];
  std::memset(dst, 0xEE, sizeof(dst));
  EXPECT_FALSE(pal_read_file("SHORT.PAL", dst));
  EXPECT_FALSE(pal_read_file("NONE.PAL", dst));
  // Both failed reads must leave the buffer as it was, so this is checked before the successful
  // read overwrites it.
  EXPECT_EQ(dst[0], 0xEE);
  EXPECT_EQ(dst[767], 0xEE);
  EXPECT_TRUE(pal_read_file("long.pal", dst));
  EXPECT_EQ(0, std::memcmp(dst, pal.data(), 768));
}

}  // namespace

// The Mac picture slots in the program: views, the gates of the path and the
// canvas, loading at most once, the archive's count line and the PC page copy.
#include "drivers/pixdrive.h"
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "platform/mem.h"
#include "vivid/macart.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int count_of(const std::string &text, const std::string &word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class MacArtSlots : public ::testing::Test {
 protected:
  // The options and the loaded pictures are global; without the reset a picture found by an
  // earlier test would still be served.
  void SetUp() override {
    saved = viv;
    viv.classic = 0;
    viv.enabled = 1;
    viv.wide = 0;
    unsetenv("K390_CLASSIC");
    dir = fx_temp_dir("macart");
    ASSERT_FALSE(dir.empty());
    viv_mac_reset();
  }
  void TearDown() override {
    viv_mac_reset();
    viv = saved;
    fx_remove_tree(dir);
  }
  // A path longer than the field is cut without a message, and still ends with a null.
  void use(const std::string &path) { std::snprintf(viv.mac_art_path, sizeof viv.mac_art_path, "%s", path.c_str()); }
  void write_mpic(const char *name, int w, int h, bool clear = true) {
    FxMacPic p = fx_mac_pic(w, h, 3, clear);
    FxBytes f = fx_mpic(w, h, p.palette, p.pixels);
    ASSERT_TRUE(fx_write_file(dir + "/" + name + ".mpic", f.data(), f.size()));
  }
  VivOptions saved;
  std::string dir;
};

TEST_F(MacArtSlots, ViewsAndGates) {
  for (const char *n : fx_mac_names) write_mpic(n, 64, 48);
  use(dir);
  ASSERT_TRUE(viv_mac_on());
  EXPECT_EQ(viv_mac_view_pic(0x41), viv_mac_pic(MAC_PIC_REAR));
  EXPECT_EQ(viv_mac_view_pic(0x42), viv_mac_pic(MAC_PIC_LEFT));
  EXPECT_EQ(viv_mac_view_pic(0x43), viv_mac_pic(MAC_PIC_RIGHT));
  EXPECT_NE(viv_mac_pic(MAC_PIC_FRONT), nullptr);
  for (int32_t code : {0, 0x44, 0x40, 0x45}) EXPECT_EQ(viv_mac_view_pic(code), nullptr) << code;
  EXPECT_EQ(viv_mac_pic(4), nullptr);
  EXPECT_EQ(viv_mac_pic(-1), nullptr);
  EXPECT_FALSE(viv_mac_front());  // wide off
  viv.wide = 1;
  EXPECT_TRUE(viv_mac_front());
  // The pictures are already loaded here, so the null results show that the gate is checked at
  // each call and not only when loading.
  viv.classic = 1;
  EXPECT_FALSE(viv_mac_on());
  EXPECT_FALSE(viv_mac_front());
  EXPECT_EQ(viv_mac_pic(0), nullptr);
  EXPECT_EQ(viv_mac_view_pic(0x41), nullptr);
  // Classic goes back to 0 first, so that the empty path alone closes the gate.
  viv.classic = 0;
  viv.mac_art_path[0] = 0;
  EXPECT_EQ(viv_mac_pic(0), nullptr);
}

TEST_F(MacArtSlots, EachPictureIsLookedForOnce) {
  write_mpic("LeftCock", 32, 20);
  use(dir);
  testing::internal::CaptureStderr();
  const MacPicture *left = viv_mac_pic(MAC_PIC_LEFT);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->width, 32u);
  EXPECT_EQ(viv_mac_pic(MAC_PIC_FRONT), nullptr);
  EXPECT_EQ(viv_mac_pic(MAC_PIC_FRONT), nullptr);
  // With the file gone, only the picture kept in memory can give the same pointer.
  std::remove((dir + "/LeftCock.mpic").c_str());
  EXPECT_EQ(viv_mac_pic(MAC_PIC_LEFT), left);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "not found or not a picture"), 1) << err;
  EXPECT_EQ(count_of(err, "CockpitOff.mpic"), 1) << err;
}

TEST_F(MacArtSlots, MpicChecks) {
  FxMacPic p = fx_mac_pic(8, 4, 1);
  FxBytes good = fx_mpic(8, 4, p.palette, p.pixels);
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
    size_t size;  // 0: whole
    bool ok;
  };
  // The header takes 10 bytes and each colour 3, so a cut at pix_at - 1 loses the last palette
  // byte.
  const size_t pix_at = 10 + 3 * p.palette.size();
  // Numbers are stored low byte first: width 8 has its 8 at byte 4, so a 0 there makes the width
  // 0. The cut to 9 bytes is one short of the header.
  const Case cases[] = {
      {"whole", 0, 'M', 0, true},
      {"bytes after the pixels", 0, 'M', 0, true},
      {"bad magic", 3, 'X', 0, false},
      {"width 0", 4, 0, 0, false},
      {"colours 0", 8, 0, 0, false},
      {"colours 257", 9, 1, 0, false},
      {"header cut", 0, 'M', 9, false},
      {"palette cut", 0, 'M', pix_at - 1, false},
      {"pixels cut", 0, 'M', good.size() - 1, false},
  };
  for (const Case &c : cases) {
    FxBytes b = good;
    b[c.at] = c.value;
    if (c.size) b.resize(c.size);
    if (std::strcmp(c.what, "bytes after the pixels") == 0) b.push_back(9);
    // 257 is 1 + 1 * 256, so byte 8 needs a 1 as well as byte 9, which the table sets.
    if (std::strcmp(c.what, "colours 257") == 0) b[8] = 1;
    std::string path = dir + "/t.mpic";
    ASSERT_TRUE(fx_write_file(path, b.data(), b.size()));
    MacPicture pic = {};
    EXPECT_EQ(mac_mpic_read(path.c_str(), &pic), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(pic.width, 8u);
      EXPECT_EQ(pic.see_through[0], 1);
      EXPECT_EQ(pic.palette[p.palette.size()], 0u);
      EXPECT_EQ(std::memcmp(pic.pixels, p.pixels.data(), 32), 0);
    }
    // Runs after refused files too, so clearing must cope with a picture that was never filled.
    mac_pic_clear(&pic);
  }
}

TEST_F(MacArtSlots, ArchiveWithTwoLogsOnceAndLooksForNoFiles) {
  FxSitFile art{"K390v Art", fx_mac_fork(2), {}, 13, 0};
  FxBytes a = fx_sit_archive({art});
  std::string path = dir + "/art.sit";
  ASSERT_TRUE(fx_write_file(path, a.data(), a.size()));
  // .mpic files beside it must not be read for the missing two.
  write_mpic("RightCock", 16, 16);
  use(path);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(viv_mac_pic(i) != nullptr, i < 2) << i;
  // A second round over all four slots must not log the count line again.
  for (int i = 0; i < 4; ++i) viv_mac_pic(i);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "--mac-art: 2 of 4 cockpit pictures in " + path +
                              ": the other pictures are not in its art fork or cannot be decoded; the PC art is used "
                              "where missing\n"),
            1)
      << err;
  EXPECT_EQ(count_of(err, ".mpic"), 0) << err;
}

// An archive with none of the pictures says why, and what is wanted.
TEST_F(MacArtSlots, ArchiveWithNoneSaysWhy) {
  const std::string path = dir + "/art.sit";
  const struct {
    const char *what;
    FxBytes bytes;
    uint64_t size;  // grown to this many bytes (sparse) when not 0
    const char *why;
  } cases[] = {
      {"2 GB", {}, uint64_t(2) << 30, "too large for an archive (256 MB or more)"},
      {"random bytes", {0x9C, 0x11, 0x4E, 0xF0, 0x07, 0xD2, 0x5A, 0x33}, 0,
       "neither a StuffIt archive nor a resource fork"},
      {"an archive of other files", fx_sit_archive({{"ReadMe", {'h', 'i'}, {}, 0, 0}}), 0,
       "a StuffIt archive without the art's resource fork"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fx_write_file(path, c.bytes.data(), c.bytes.size()));
    if (c.size) {
      ASSERT_EQ(truncate(path.c_str(), off_t(c.size)), 0);
    }
    // The answer for the previous case is remembered, so without a reset this case would not open
    // its own file.
    viv_mac_reset();
    use(path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(viv_mac_pic(MAC_PIC_FRONT), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "--mac-art: 0 of 4 cockpit pictures in " + path + ": " + c.why +
                                "; the PC art is used where missing (a StuffIt archive of the Mac release, or a "
                                "folder made by k390-mac-art, is wanted)\n"),
              1)
        << err;
  }
}

TEST_F(MacArtSlots, PcPageCopyOutsideDisplayPasses) {
  mem_init_machine();
  video_init();
  use(dir);
  EXPECT_EQ(viv_mac_pit(), nullptr);
  viv_mac_pit_loaded();  // no page 2 yet
  EXPECT_EQ(viv_mac_pit(), nullptr);
  const uint16_t seg = 0x5000;
  page_seg_set(2, seg);
  uint8_t *page = seg_ptr(seg);
  // Byte i holds the low eight bits of 7 * i, so byte 1 is 7 and byte 37 is 3 (259 - 256). The
  // later checks read byte 1.
  for (int i = 0; i < 64000; ++i) page[i] = uint8_t(i * 7);
  viv_mac_pit_loaded();
  ASSERT_NE(viv_mac_pit(), nullptr);
  EXPECT_EQ(std::memcmp(viv_mac_pit(), page, 64000), 0);
  // A reload inside a display pass leaves the copy alone.
  std::memset(page, 0x55, 64000);
  // viv_sbx is not part of viv, so TearDown would not restore it; it goes back to false right
  // after the call.
  viv_sbx = true;
  viv_mac_pit_loaded();
  viv_sbx = false;
  EXPECT_EQ(viv_mac_pit()[1], 7);
  viv_mac_pit_loaded();
  EXPECT_EQ(viv_mac_pit()[1], 0x55);
  // No copy without a path or with the canvas off.
  std::memset(page, 0x66, 64000);
  viv.classic = 1;
  viv_mac_pit_loaded();
  // Still 0x55 and not 0x66: the earlier copy can be read even while classic is on.
  EXPECT_EQ(viv_mac_pit()[1], 0x55);
  page_seg_set(2, 0);
}

}  // namespace

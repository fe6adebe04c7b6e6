// 'CvPc' pictures and the resource-fork scan: LZW at every code size, the
// record's checks, early ends, names with dots and blanks, and is_rsrc.
#include "fixtures/sit_builder.h"
#include "vivid/macsit.h"
#include <gtest/gtest.h>
#include <random>

namespace {

// Checks the decoder for 'CvPc' picture records and the scan that finds them by name in a resource
// fork. The tests build records and forks with the fixture helpers, change or cut some of them,
// and look at the pictures that come out. A MacPicture starts zeroed and goes to mac_pic_clear
// once filled. The pixels from pattern are about two thirds runs of seven and one third random,
// taken modulo colours so that no index leaves the palette.
FxBytes pattern(int w, int h, int colours, uint32_t seed) {
  std::mt19937 rng(seed);
  FxBytes p(size_t(w) * size_t(h));
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((rng() % 3 ? (i / 7) : rng()) % uint32_t(colours));
  return p;
}

// Entry i has i in all three channels, so 5 gives 0x050505; n must not pass 256 or the channels
// run into each other.
std::vector<uint32_t> grey(int n) {
  std::vector<uint32_t> pal;
  for (int i = 0; i < n; ++i) pal.push_back(uint32_t(i) * 0x010101u);
  return pal;
}

TEST(MacPic, LzwAtEveryMinimumCodeSize) {
  for (int m = 1; m <= 11; ++m) {
    // A pixel is one byte, so the colours stop at 256: code size 7 gives 128, size 11 still 256.
    int colours = m < 8 ? 1 << m : 256;
    for (int block : {1, 100, 255}) {
      FxBytes px = pattern(300, 200, colours, uint32_t(m));  // enough codes to fill the table
      FxBytes rec = fx_cvpc(300, 200, m, grey(colours), px, block);
      MacPicture pic = {};
      ASSERT_TRUE(mac_pic_decode(rec.data(), rec.size(), &pic)) << m;
      EXPECT_EQ(pic.width, 300u);
      EXPECT_EQ(pic.height, 200u);
      EXPECT_TRUE(FxBytes(pic.pixels, pic.pixels + px.size()) == px) << "m " << m << " block " << block;
      mac_pic_clear(&pic);
    }
  }
}

TEST(MacPic, PaletteAndSeeThrough) {
  std::vector<uint32_t> pal = {0x123456, 0x00FFFF, 0x00FFFE};
  FxBytes rec = fx_cvpc(4, 1, 2, pal, {0, 1, 2, 1});
  MacPicture pic = {};
  ASSERT_TRUE(mac_pic_decode(rec.data(), rec.size(), &pic));
  EXPECT_EQ(pic.palette[0], 0x123456u);
  EXPECT_EQ(pic.palette[2], 0x00FFFEu);
  EXPECT_EQ(pic.palette[3], 0u);
  // With index 1 alone marked the sum is 0 + 2 + 0 + 0 = 2; 0x00FFFE, one step away, must stay
  // solid.
  EXPECT_EQ(pic.see_through[0] + pic.see_through[1] * 2 + pic.see_through[2] * 4 + pic.see_through[3], 2);
  mac_pic_clear(&pic);
}

TEST(MacPic, ShortDataKeepsWhatWasDecoded) {
  FxBytes px = pattern(64, 64, 16, 5);
  FxBytes rec = fx_cvpc(64, 64, 4, grey(16), px, 255);
  // 6 header bytes and 16 colours of 3 bytes make 54, so the last cut leaves no pixel data at all,
  // and decoding must still succeed.
  size_t head = 6 + 3 * 16;
  for (size_t cut : {rec.size() - 1, head + 200, head + 1, head}) {
    FxBytes t(rec.begin(), rec.begin() + long(cut));
    MacPicture pic = {};
    ASSERT_TRUE(mac_pic_decode(t.data(), t.size(), &pic)) << cut;
    size_t same = 0;
    while (same < px.size() && pic.pixels[same] == px[same]) ++same;
    size_t stray = 0;
    // From the first pixel that differs onwards everything must be 0: the part not decoded stays
    // blank.
    for (size_t i = same; i < px.size(); ++i) stray += pic.pixels[i] != 0;
    EXPECT_EQ(stray, 0u) << "cut " << cut;
    if (cut == rec.size() - 1) {
      EXPECT_EQ(same, px.size());  // only the end code lost
    }
    mac_pic_clear(&pic);
  }
}

TEST(MacPic, RecordChecks) {
  FxBytes good = fx_cvpc(8, 8, 2, grey(4), FxBytes(64, 1));
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
    size_t cut;
  };
  const Case cases[] = {
      {"width 0", 1, 0, 0},    {"height 0", 3, 0, 0},      {"width 4097", 0, 0x10, 0},
      {"code size 0", 4, 0, 0}, {"code size 12", 4, 12, 0}, {"palette past the end", 5, 200, 0},
      {"five bytes", 0, 0, 5},
  };
  for (const Case &c : cases) {
    FxBytes b = good;
    if (c.what[0] == 'w' && c.value == 0x10) {
      // 4097 is 0x1001, high byte first, so both width bytes change; the table holds only one
      // value.
      b[0] = 0x10, b[1] = 0x01;
    } else if (!c.cut) {
      b[c.at] = c.value;
    }
    if (c.cut) b.resize(c.cut);
    MacPicture pic = {};
    EXPECT_FALSE(mac_pic_decode(b.data(), b.size(), &pic)) << c.what;
    EXPECT_EQ(pic.pixels, nullptr);
  }
  // 4096 is the largest width taken; 4097 is refused above.
  FxBytes big = fx_cvpc(4096, 1, 2, grey(4), FxBytes(4096, 3));
  MacPicture pic = {};
  EXPECT_TRUE(mac_pic_decode(big.data(), big.size(), &pic));
  mac_pic_clear(&pic);
}

TEST(MacRsrc, NamesAsTheScanComparesThem) {
  FxMacPic p = fx_mac_pic(16, 8, 1);
  FxBytes rec = fx_cvpc(16, 8, 4, p.palette, p.pixels);
  struct Case {
    std::string name;
    const char *want;
    bool match;
  };
  // A name loses its last dot and what follows, unless that dot comes first, and a blank counts as
  // an underscore. A trailing blank is kept, so it spoils the match.
  const Case cases[] = {
      {"CockpitOff", "CockpitOff", true},      {"CockpitOff.pict", "CockpitOff", true},
      {"Cockpit.Off.x", "Cockpit.Off", true},   {".mpic", ".mpic", true},
      {".mpic", "", false},                     {"Cockpit Off", "Cockpit_Off", true},
      {"Cockpit Off", "CockpitOff", false},     {"CockpitOf", "CockpitOff", false},
      {"CockpitOff ", "CockpitOff", false},
  };
  for (const Case &c : cases) {
    FxBytes fork = fx_rsrc_fork({{"CvPc", 128, c.name, true, rec}});
    const char *names[1] = {c.want};
    MacPicture pic = {};
    EXPECT_EQ(rsrc_pics(fork.data(), fork.size(), names, 1, &pic), c.match ? 1 : 0) << c.name;
    mac_pic_clear(&pic);
  }
}

TEST(MacRsrc, OnlyNamedCvPcResourcesAndTheFirstOfAName) {
  FxMacPic a = fx_mac_pic(16, 8, 1), b = fx_mac_pic(8, 4, 2);
  FxBytes ra = fx_cvpc(16, 8, 4, a.palette, a.pixels), rb = fx_cvpc(8, 4, 4, b.palette, b.pixels);
  FxBytes broken = {0, 0, 0, 0, 4, 0};
  FxBytes fork = fx_rsrc_fork({{"PICT", 1, "LeftCock", true, ra},
                               {"CvPc", 2, "", false, ra},
                               {"CvPc", 3, "LeftCock", true, broken},  // fails, leaves the slot
                               {"CvPc", 4, "LeftCock", true, rb},
                               {"CvPc", 5, "LeftCock.2", true, ra},     // already filled
                               {"CvPc", 6, "RearCock", true, ra}});
  MacPicture pics[4] = {};
  // LeftCock comes from id 4 (width 8), because id 3 fails and id 5 comes too late; RearCock comes
  // from id 6 (width 16). That makes 2.
  EXPECT_EQ(rsrc_pics(fork.data(), fork.size(), fx_mac_names, 4, pics), 2);
  EXPECT_EQ(pics[1].width, 8u);
  EXPECT_EQ(pics[3].width, 16u);
  EXPECT_EQ(pics[0].pixels, nullptr);
  for (MacPicture &p : pics) mac_pic_clear(&p);
}

TEST(MacRsrc, ForkChecks) {
  FxBytes fork = fx_mac_fork(1);
  EXPECT_TRUE(is_rsrc(fork.data(), fork.size()));
  auto with = [&](int field, uint32_t v) {
    FxBytes b = fork;
    // The header fields are four-byte words, high byte first: 0 data offset, 1 map offset, 2 data
    // length, 3 map length.
    for (int k = 0; k < 4; ++k) b[size_t(4 * field + k)] = uint8_t(v >> (24 - 8 * k));
    return is_rsrc(b.data(), b.size());
  };
  EXPECT_FALSE(with(0, 15));            // data offset inside the header
  EXPECT_FALSE(with(2, 0xFFFFFFF0u));   // data offset + length wraps in 32 bits
  EXPECT_FALSE(with(1, 0xFFFFFFF0u));   // map offset + length wraps
  EXPECT_FALSE(with(3, 29));            // map too short
  EXPECT_FALSE(is_rsrc(fork.data(), 15));
  // A type list offset past the map finds nothing.
  FxBytes b = fork;
  size_t moff = size_t(b[4]) << 24 | size_t(b[5]) << 16 | size_t(b[6]) << 8 | b[7];
  // The high byte of the type list offset, which becomes at least 0xFF00, or 65280.
  b[moff + 24] = 0xFF;
  MacPicture pic = {};
  const char *names[1] = {"CockpitOff"};
  EXPECT_EQ(rsrc_pics(b.data(), b.size(), names, 1, &pic), 0);
  // A data offset that leaves the fork skips the resource.
  b = fork;
  // The type list starts 28 bytes into the map: a 2-byte count, two 8-byte types, then PICT's
  // 12-byte reference, which puts CvPc's at moff + 58. Its byte 5 is the top of a three-byte data
  // offset, now at least 0xFF0000.
  size_t refs = moff + 28 + 2 + 8 * 2 + 12;  // PICT's reference, then CvPc's
  b[refs + 5] = 0xFF;
  EXPECT_EQ(rsrc_pics(b.data(), b.size(), names, 1, &pic), 0);
  EXPECT_EQ(rsrc_pics(fork.data(), fork.size(), names, 1, &pic), 1);
  mac_pic_clear(&pic);
}

}  // namespace

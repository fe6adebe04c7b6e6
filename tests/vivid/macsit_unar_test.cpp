// Cross-check with an independent StuffIt reader: the archives the test
// builder writes are extracted by unar, and every fork unar gets must equal
// both what the builder put in and what our reader expands.
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "vivid/macsit.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

const char kUnar[] = "/usr/bin/unar";
const char kLsar[] = "/usr/bin/lsar";

FxBytes read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return FxBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The resource fork held in an AppleDouble file (entry id 2).
FxBytes apple_double_rsrc(const FxBytes &ad) {
  if (ad.size() < 26 || be32(ad.data()) != 0x00051607) return {};
  int n = ad[24] << 8 | ad[25];
  for (int i = 0; i < n && 26 + 12 * size_t(i + 1) <= ad.size(); ++i) {
    const uint8_t *e = ad.data() + 26 + 12 * i;
    uint32_t off = be32(e + 4), len = be32(e + 8);
    if (be32(e) == 2 && uint64_t(off) + len <= ad.size()) return FxBytes(ad.begin() + off, ad.begin() + off + len);
  }
  return {};
}

// Extracts archive into a new folder out with unar; true when unar succeeded.
bool unar(const std::string &archive, const std::string &out) {
  std::string cmd = std::string(kUnar) + " -q -f -nr -D -o '" + out + "' '" + archive + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// lsar -t checks every fork's CRC against its expansion.
bool lsar_test(const std::string &archive) {
  std::string cmd = std::string(kLsar) + " -t '" + archive + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Our expansion of one fork, as the walk does it.
FxBytes ours(const FxBytes &a, const FxSitSpan &s) {
  if (s.expanded == 0) return {};
  if ((s.method & 15) == 0) return FxBytes(a.begin() + long(s.at), a.begin() + long(s.at + s.stored));
  uint8_t *p = sit13(a.data() + s.at, s.stored, s.expanded);
  if (!p) return {};
  FxBytes v(p, p + s.expanded);
  std::free(p);
  return v;
}

class MacSitUnar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kUnar, X_OK) != 0 || access(kLsar, X_OK) != 0) GTEST_SKIP() << "unar is not installed";
    dir = fx_temp_dir("macsit-unar");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (!dir.empty()) fx_remove_tree(dir);
  }
  // Writes the archive, extracts it and checks every fork of its top level
  // against unar's; returns the folder unar wrote.
  std::string check_level(const FxBytes &a, const std::string &tag) {
    std::string path = dir + "/" + tag + ".sit", out = dir + "/" + tag;
    EXPECT_TRUE(fx_write_file(path, a.data(), a.size()));
    EXPECT_TRUE(lsar_test(path)) << tag;
    EXPECT_TRUE(unar(path, out)) << tag;
    for (const FxSitSpan &s : fx_sit_spans(a)) {
      if (s.expanded == 0) continue;
      FxBytes theirs = s.is_rsrc ? apple_double_rsrc(read_all(out + "/" + s.name + ".rsrc"))
                                 : read_all(out + "/" + s.name);
      EXPECT_EQ(theirs.size(), s.expanded) << tag << " " << s.name << (s.is_rsrc ? " rsrc" : " data");
      EXPECT_TRUE(theirs == ours(a, s)) << tag << " " << s.name << (s.is_rsrc ? " rsrc" : " data");
    }
    return out;
  }
  std::string dir;
};

TEST_F(MacSitUnar, StoredAndMethod13ForksAgree) {
  FxBytes fork = fx_mac_fork();
  FxBytes text(30000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("Corvane Glass Meridian "[i % 23] ^ (i / 1000));
  std::vector<FxSitFile> files;
  files.push_back({"Read Me", {}, text, 0, 13});
  files.push_back({"Icons", {}, {}, 0, 0, false, 1});
  files.push_back({"Stored", text, text, 0, 0});
  files.push_back({"Shared", text, {}, 13, 0, true});
  files.push_back({"Icons", {}, {}, 0, 0, false, 2});
  files.push_back({"K390v Art", fork, {'x'}, 13, 0});
  FxBytes a = fx_sit_archive(files);
  std::string out = check_level(a, "flat");
  FxBytes theirs = apple_double_rsrc(read_all(out + "/K390v Art.rsrc"));
  EXPECT_EQ(theirs, fork);
  size_t n = 0;
  uint8_t *found = find_in_sit(a.data(), a.size(), &n, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FxBytes(found, found + n), theirs);
  std::free(found);
  // The CRC check is real: a changed byte of a stored fork fails it.
  FxBytes bad = fx_sit_archive(files);
  for (const FxSitSpan &s : fx_sit_spans(bad))
    if (s.name == "Icons/Stored" && !s.is_rsrc) bad[s.at + 100] ^= 1;
  std::string bad_path = dir + "/bad.sit";
  ASSERT_TRUE(fx_write_file(bad_path, bad.data(), bad.size()));
  EXPECT_FALSE(lsar_test(bad_path));
  // Stored forks only.
  files.back().rsrc_method = 0;
  files[0].data_method = 0;
  check_level(fx_sit_archive(files), "stored");
}

TEST_F(MacSitUnar, NestedArchivesAgreeAtEveryLevel) {
  FxBytes fork = fx_mac_fork(2);
  for (int levels : {1, 5}) {
    for (uint8_t method : {uint8_t(0), uint8_t(13)}) {
      FxBytes a = fx_sit_nested(fork, levels, method);
      std::string tag = "n" + std::to_string(levels) + "m" + std::to_string(method);
      // Walk down with unar, one archive per level.
      FxBytes level = a;
      for (int k = levels; k > 0; --k) {
        std::string out = check_level(level, tag + "_" + std::to_string(k));
        level = read_all(out + "/Inner" + std::to_string(k - 1) + ".sit");
        ASSERT_GE(level.size(), 4u);
        ASSERT_EQ(std::string(level.begin(), level.begin() + 4), "SIT!");
      }
      std::string out = check_level(level, tag + "_0");
      FxBytes theirs = apple_double_rsrc(read_all(out + "/K390v Art.rsrc"));
      EXPECT_EQ(theirs, fork) << tag;
      size_t n = 0;
      uint8_t *found = find_in_sit(a.data(), a.size(), &n, 0);
      if (levels < 5) {
        ASSERT_NE(found, nullptr) << tag;
        EXPECT_EQ(FxBytes(found, found + n), theirs) << tag;
      } else {
        // Five levels below the outer archive are beyond the walk.
        EXPECT_EQ(found, nullptr) << tag;
      }
      std::free(found);
    }
  }
}

// Meta symbol 31 followed by 32: unar reads 31 as length -1, so the 32
// gives 0 (no code), where counting from 0 would give 1. Here 'a' gets
// length 1 and 'c' gets 31, 32; the data is the one bit 1, which is 'c'
// only if the 32 made a code. Both readers must refuse it.
TEST_F(MacSitUnar, MetaSymbol31AsUnarReadsIt) {
  for (bool control : {true, false}) {
    FxBytes s13;  // the method-13 stream
    int n = 0;
    auto bits = [&](uint32_t v, int k) {
      for (int i = 0; i < k; ++i, ++n) {
        if (n % 8 == 0) s13.push_back(0);
        s13.back() |= uint8_t(((v >> i) & 1) << (n % 8));
      }
    };
    auto sym = [&](int x) { bits(sit_meta_codes[x], sit_meta_lens[x]); };
    bits(8, 8);  // one shared set, 10 distance symbols
    for (int x = 0; x < 321; ++x) {
      if (x == 'a') sym(0);
      else if (x == 'c') sym(control ? 0 : 32);  // the control gives 'c' length 1 outright
      else sym(31);
    }
    for (int x = 0; x < 10; ++x) sym(x == 0 ? 0 : 31);
    bits(1, 1);
    bits(0, 16);
    // One file whose data fork, one byte long, is this stream.
    FxBytes a(22 + 112, 0);
    std::memcpy(a.data(), "SIT!", 4);
    std::memcpy(a.data() + 10, "rLau", 4);
    a[5] = 1;
    uint8_t *h = a.data() + 22;
    h[1] = 13;
    h[2] = 9;
    std::memcpy(h + 3, "K390v Art", 9);
    h[88 + 3] = 1;
    for (int k = 0; k < 4; ++k) h[96 + k] = uint8_t(s13.size() >> (24 - 8 * k));
    uint16_t dc = fx_crc16(reinterpret_cast<const uint8_t *>("c"), 1);
    h[102] = uint8_t(dc >> 8), h[103] = uint8_t(dc);
    uint16_t hc = fx_crc16(h, 110);
    h[110] = uint8_t(hc >> 8), h[111] = uint8_t(hc);
    a.insert(a.end(), s13.begin(), s13.end());
    for (int k = 0; k < 4; ++k) a[6 + k] = uint8_t(a.size() >> (24 - 8 * k));
    std::string tag = control ? "meta31c" : "meta31", path = dir + "/" + tag + ".sit", out = dir + "/" + tag;
    ASSERT_TRUE(fx_write_file(path, a.data(), a.size()));
    unar(path, out);
    FxBytes theirs = read_all(out + "/K390v Art");
    uint8_t *mine = sit13(s13.data(), s13.size(), 1);
    if (control) {
      EXPECT_EQ(theirs, FxBytes{'c'});
      ASSERT_NE(mine, nullptr);
      EXPECT_EQ(mine[0], 'c');
    } else {
      EXPECT_NE(theirs, FxBytes{'c'}) << "unar counts after 31 from 0";
      EXPECT_EQ(mine, nullptr);
    }
    std::free(mine);
  }
}

}  // namespace

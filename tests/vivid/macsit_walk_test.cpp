// The archive walk and the loader: nesting, truncation, skipped methods,
// the expansion caps and the file-level results.
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "vivid/macsit.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The fork the walk finds in a, or empty.
FxBytes found(const FxBytes &a) {
  // The result comes back in malloc'd memory with its length in n. It is copied into a vector and
  // freed here, so callers can compare by value and own nothing; a null result becomes an empty
  // vector.
  size_t n = 0;
  uint8_t *p = find_in_sit(a.data(), a.size(), &n, 0);
  if (!p) return {};
  FxBytes v(p, p + n);
  std::free(p);
  return v;
}

// The art sits in the resource fork and the data fork stays empty. The tests vary the method and
// the name from this base, which is one the walk accepts.
FxSitFile art(const FxBytes &fork, uint8_t method = 13) {
  FxSitFile f;
  f.name = "K390v Art";
  f.rsrc = fork;
  f.rsrc_method = method;
  return f;
}

TEST(MacSitWalk, FindsTheArtAtEveryDepthUpToFour) {
  FxBytes fork = fx_mac_fork(1);
  for (int levels = 0; levels <= 5; ++levels) {
    // Odd depths are built with method 13 and even ones stored, so both ways of holding an inner
    // archive are walked. Four wrappings are still searched, a fifth is not.
    FxBytes a = fx_sit_nested(fork, levels, levels % 2 ? 13 : 0);
    if (levels < 5) EXPECT_EQ(found(a), fork) << levels;
    else EXPECT_TRUE(found(a).empty()) << levels;
  }
}

TEST(MacSitWalk, SkipsWhatItCannotUse) {
  FxBytes fork = fx_mac_fork(1);
  struct Case {
    const char *what;
    std::vector<FxSitFile> files;
    bool finds;
  };
  // Right fork and method under the wrong name, so a refusal can come from the name alone.
  FxSitFile other{"Other", fork, {}, 13, 0};
  FxSitFile method1 = art(fork, 1);
  FxSitFile named8 = art(fork);
  named8.name = "K390v Ar";
  // The right name and method over 64 zero bytes: the contents must pass as a resource fork too.
  FxSitFile not_rsrc = art(FxBytes(64, 0));
  const Case cases[] = {
      {"stored", {art(fork, 0)}, true},
      {"method 13", {art(fork)}, true},
      {"low nibble 13 under a high flag", {art(fork, 0x1D)}, true},
      {"method 1", {method1}, false},
      {"another name", {other}, false},
      {"a shorter name", {named8}, false},
      {"not a resource fork", {not_rsrc}, false},
      {"after a skipped file and a folder",
       {method1, FxSitFile{"F", {}, {}, 0, 0, false, 1}, art(fork), FxSitFile{"F", {}, {}, 0, 0, false, 2}},
       true},
  };
  for (const Case &c : cases) {
    // Methods 1 and 0x1D are written raw: put stored bytes under them.
    std::vector<FxSitFile> files = c.files;
    for (FxSitFile &f : files)
      if (f.rsrc_method == 0x1D) {
        f.rsrc = fx_sit13_encode(fork);
      }
    FxBytes a = fx_sit_archive(files);
    if (c.files.back().rsrc_method == 0x1D) {
      // The expanded length is the fork's, the stored one the stream's.
      auto spans = fx_sit_spans(a);
      // The second-last span starts straight after the file's 112-byte header, so stepping back
      // 112 bytes lands on the header.
      uint8_t *h = a.data() + spans[spans.size() - 2].at - 112;
      uint32_t n = uint32_t(fork.size());
      // Header lengths are big-endian: a fork of 1000 bytes (3E8h) is written as 0, 0, 3, E8h.
      h[84] = uint8_t(n >> 24), h[85] = uint8_t(n >> 16), h[86] = uint8_t(n >> 8), h[87] = uint8_t(n);
    }
    EXPECT_EQ(found(a) == fork, c.finds) << c.what;
  }
}

TEST(MacSitWalk, StoredForkWithTwoLengthsIsSkipped) {
  FxBytes fork = fx_mac_fork(1);
  FxBytes a = fx_sit_archive({art(fork, 0)});
  // Checked before the edit, so that the miss below can be put down to the changed byte.
  ASSERT_EQ(found(a), fork);
  a[22 + 87] ^= 1;  // expanded length one off the stored length
  EXPECT_TRUE(found(a).empty());
}

TEST(MacSitWalk, TruncatedHeaderStopsTheLevelButKeptArchivesAreSearched) {
  FxBytes fork = fx_mac_fork(1);
  FxBytes inner = fx_sit_archive({art(fork)});
  // The inner archive travels in the data fork, compressed with method 13, while its resource fork
  // is empty.
  FxSitFile holder{"Inner.sit", {}, inner, 0, 13};
  FxSitFile big{"Big", {}, FxBytes(5000, 7), 0, 0};
  FxBytes a = fx_sit_archive({holder, big});
  ASSERT_EQ(found(a), fork);
  // The cuts drop the last byte of Big's data, then the whole data, then 60 bytes of its 112-byte
  // header as well. The holder comes first and stays whole in the three cases, so the art inside
  // it must still turn up.
  for (size_t cut : {a.size() - 1, a.size() - 5000, a.size() - 5000 - 60}) {
    FxBytes t(a.begin(), a.begin() + long(cut));
    EXPECT_EQ(found(t), fork) << cut;
  }
  // Cut inside the holder's forks: nothing is kept, nothing found.
  FxBytes t(a.begin(), a.begin() + 22 + 112 + 10);
  EXPECT_TRUE(found(t).empty());
  // Nothing, less than the four-byte signature, one byte short of the 22-byte archive header, and
  // that header with no file after it.
  for (size_t n : {size_t(0), size_t(3), size_t(21), size_t(22)}) {
    FxBytes s(a.begin(), a.begin() + long(n));
    size_t len = 0;
    EXPECT_EQ(find_in_sit(s.data(), s.size(), &len, 0), nullptr) << n;
  }
}

TEST(MacSitWalk, LengthsNearFourGigabytesDoNotWrap) {
  FxBytes fork = fx_mac_fork(1);
  FxBytes a = fx_sit_archive({FxSitFile{"X", {1, 2}, {}, 0, 0}, art(fork, 0)});
  // Stored lengths whose 32-bit sum with the position would wrap to a
  // point inside the buffer.
  uint8_t *h = a.data() + 22;
  // Both stored lengths of the first file become FFFFFFFFh. Its forks start at 22 + 112 = 134, and
  // 134 + FFFFFFFFh is 133 in 32 bits, which would look like a valid place to go on from.
  for (int k = 0; k < 4; ++k) h[92 + k] = 0xFF, h[96 + k] = 0xFF;
  EXPECT_TRUE(found(a).empty());
}

TEST(MacSitWalk, ExpansionCapsMakeTheFileUnreadable) {
  FxBytes fork = fx_mac_fork(1);
  FxBytes a = fx_sit_nested(fork, 2, 13);
  // The caps are globals shared with the other tests, so they are saved and put back. The checks
  // in between are EXPECT, not ASSERT, so a failure does not skip the restore.
  uint64_t fork_cap = mac_sit_fork_cap, total_cap = mac_sit_total_cap;
  // One byte too small for the fork itself.
  mac_sit_fork_cap = fork.size() - 1;
  EXPECT_TRUE(found(a).empty());
  EXPECT_TRUE(mac_sit_over_cap());
  mac_sit_fork_cap = fork_cap;
  // The total counts every level: the two archives and the fork.
  mac_sit_total_cap = fork.size() + 100;
  EXPECT_TRUE(found(a).empty());
  EXPECT_TRUE(mac_sit_over_cap());
  mac_sit_total_cap = total_cap;
  EXPECT_EQ(found(a), fork);
  // The over-cap flag speaks of the latest walk: a good one clears what the refused one set.
  EXPECT_FALSE(mac_sit_over_cap());
  // A small file claiming a 3 GB fork is refused before any allocation.
  FxBytes huge = fx_sit_archive({art(FxBytes(100, 1))});
  uint8_t *h = huge.data() + 22;
  // C0000000h is 3221225472 bytes, claimed by a fork that stores about a hundred.
  h[84] = 0xC0, h[85] = 0, h[86] = 0, h[87] = 0;
  EXPECT_TRUE(found(huge).empty());
  EXPECT_TRUE(mac_sit_over_cap());

  std::string dir = fx_temp_dir("macsit-cap");
  std::string path = dir + "/huge.sit";
  ASSERT_TRUE(fx_write_file(path, huge.data(), huge.size()));
  MacPicture pics[4] = {};
  // Passing a cap gives -1, unlike an archive that merely lacks the art, which gives 0.
  EXPECT_EQ(viv_mac_sit_load(path.c_str(), fx_mac_names, 4, pics), -1);
  EXPECT_STREQ(mac_sit_fault(), "it expands past the limits set on an archive");
  fx_remove_tree(dir);
}

TEST(MacSitLoad, FileResults) {
  std::string dir = fx_temp_dir("macsit-load");
  struct Case {
    const char *what;
    FxBytes bytes;
    // The number of pictures loaded, 0 when the file was read but holds no art, or -1 when it
    // could not be used. A partial load returns its count and still sets a reason.
    int result;
    const char *why;  // mac_sit_fault() after the load
  };
  FxBytes fork = fx_mac_fork(4);
  FxBytes two = fx_mac_fork(2);
  const Case cases[] = {
      {"empty file", {}, -1, "is empty"},
      {"three bytes", {'S', 'I', 'T'}, 0, "neither a StuffIt archive nor a resource fork"},
      {"archive of nothing", fx_sit_archive({}), 0, "a StuffIt archive without the art's resource fork"},
      {"archive with all four", fx_sit_archive({art(fork)}), 4, ""},
      {"bare resource fork", fork, 4, ""},
      {"two of four", fx_sit_archive({art(two)}), 2, "the other pictures are not in its art fork or cannot be decoded"},
      {"bare fork with two", two, 2, "the other pictures are not in the fork or cannot be decoded"},
      {"text file", FxBytes(100, 'x'), 0, "neither a StuffIt archive nor a resource fork"},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/f.bin";
    static const uint8_t none = 0;  // an empty vector's data() may be null
    ASSERT_TRUE(fx_write_file(path, c.bytes.empty() ? &none : c.bytes.data(), c.bytes.size()));
    MacPicture pics[4] = {};
    EXPECT_EQ(viv_mac_sit_load(path.c_str(), fx_mac_names, 4, pics), c.result) << c.what;
    EXPECT_STREQ(mac_sit_fault(), c.why) << c.what;
    // Slots the load did not fill are still zeroed, so the four can be cleared whatever the result
    // was.
    for (MacPicture &p : pics) mac_pic_clear(&p);
  }
  MacPicture pics[4] = {};
  EXPECT_EQ(viv_mac_sit_load((dir + "/none").c_str(), fx_mac_names, 4, pics), -1);
  EXPECT_STREQ(mac_sit_fault(), "not found");
  // 10000000h bytes (a sparse file) is past the size the loader reads.
  std::string big = dir + "/big.bin";
  FILE *f = std::fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // 10000000h is exactly 256 MB, the smallest size refused. ftruncate extends the file without
  // writing its contents.
  ASSERT_EQ(ftruncate(fileno(f), 0x10000000), 0);
  std::fclose(f);
  EXPECT_EQ(viv_mac_sit_load(big.c_str(), fx_mac_names, 4, pics), -1);
  EXPECT_STREQ(mac_sit_fault(), "too large for an archive (256 MB or more)");
  fx_remove_tree(dir);
}

// The fuzz seeds are inputs the readers accept.
TEST(MacSitSeeds, SeedsAreReadable) {
  for (const FxBytes &s : fx_mac_fuzz_seeds("macsit_walk")) {
    // The length test comes first so that memcmp does not read past a seed shorter than the
    // signature. Seeds without the signature must be bare resource forks.
    if (s.size() >= 4 && std::memcmp(s.data(), "SIT!", 4) == 0) EXPECT_FALSE(found(s).empty());
    else EXPECT_TRUE(is_rsrc(s.data(), s.size()));
  }
  for (const FxBytes &s : fx_mac_fuzz_seeds("macsit_pic")) {
    MacPicture pic = {};
    EXPECT_TRUE(mac_pic_decode(s.data(), s.size(), &pic));
    mac_pic_clear(&pic);
  }
  // These seeds are counted, not decoded. The name after them has no seeds and must give an empty
  // set.
  EXPECT_EQ(fx_mac_fuzz_seeds("macsit_sit13").size(), 6u);
  EXPECT_TRUE(fx_mac_fuzz_seeds("pal").empty());
}

}  // namespace

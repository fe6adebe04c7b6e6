// The decoder test on a generated game folder with its references: passes
// whole, names the file of a flipped byte, treats short references as
// failures, and copes with missing files.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "drv_test_util.h"
#include "drivers/videotest.h"
#include "fixtures/decoder_refs.h"
#include "fixtures/test_dirs.h"

namespace {

// The fixture generates a game folder with matching references; the tests then damage the
// references, call video_decoder_test in this process and search its captured stdout. Cases in a
// loop share one folder, so each starts from the original bytes, kept in memory by read_all, and
// only one damage is in place at a time. SetUp writes both folders before drv_fresh is given the
// game folder. read_all gives an empty vector for a file it cannot open.
std::vector<uint8_t> read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = fx_temp_dir("dtgame");
    ref = fx_temp_dir("dtref");
    ASSERT_FALSE(game.empty());
    ASSERT_FALSE(ref.empty());
    ASSERT_TRUE(fx_decoder_refs_write(game, ref, &refs));
    drv_fresh(false, game);
  }
  void TearDown() override {
    fx_remove_tree(game);
    fx_remove_tree(ref);
  }
  // The capture ends before the return, so failure messages from the caller print normally. Each
  // call replaces the previous text in out.
  int run(std::string *out) {
    testing::internal::CaptureStdout();
    int rc = video_decoder_test(ref.c_str());
    *out = testing::internal::GetCapturedStdout();
    return rc;
  }
  // A failed ASSERT here returns from this helper only: the test is marked failed but its
  // remaining steps still run.
  void rewrite(const std::string &name, const std::vector<uint8_t> &b) {
    ASSERT_TRUE(fx_write_file(ref + "/" + name, b.data(), b.size()));
  }
  std::string game, ref;
  FxDecoderRefs refs;
};

TEST_F(DecoderTest, GeneratedFolderPasses) {
  std::string out;
  EXPECT_EQ(run(&out), 0) << out;
  // The exact counts catch an entry that is silently passed over. The 7 frames are the 5 of INTRO
  // and the 2 of STILL.
  EXPECT_NE(out.find("decoder-test: 5 PIC (16 front-end runs), 2 PAL, 2 PAN (7 frames), 2 fonts (43 glyphs): "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(", 0 failed\ndecoder-test OK\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

struct Flip {
  const char *file;
  long at;  // negative: from the end
  const char *fail;
};

TEST_F(DecoderTest, OneFlippedReferenceByteFailsNamingTheFile) {
  // In a .pan reference 4 header bytes and 768 palette bytes come first, then 4 bytes per frame.
  // Offset 772 + 4 * 2 + 1 = 781 is thus inside the third frame's entry (780 to 783), and just 1
  // of 5 frames differs.
  const Flip flips[] = {
      {"BANDS.pix", 31999, "FAIL: PIC BANDS differs from tools/picdec.py"},
      {"BANDS.pix", 5, "FAIL: BANDS: front end 3 differs"},
      {"NIGHT.pal", 767, "FAIL: PAL NIGHT"},
      {"INTRO.pan", 0, "FAIL: PAN INTRO: header speed 6/7 cels 5/5"},
      {"INTRO.pan", 100, "FAIL: PAN INTRO: palette"},
      {"INTRO.pan", 772 + 4 * 2 + 1, "FAIL: PAN INTRO: 1 of 5 frames differ from tools/panlib.py"},
      {"STILL.pan", -1, "FAIL: PAN STILL: 1 of 2 frames differ"},
  };
  for (const Flip &f : flips) {
    std::vector<uint8_t> orig = read_all(ref + "/" + f.file);
    ASSERT_FALSE(orig.empty()) << f.file;
    std::vector<uint8_t> b = orig;
    size_t at = f.at >= 0 ? size_t(f.at) : b.size() - size_t(-f.at);
    // At offset 0 the low bit turns the speed 6 into 7, as the expected "6/7" says, game value
    // first and reference second. Flipping 0x40 there would give 70.
    b[at] ^= f.at == 0 ? 0x01 : 0x40;
    rewrite(f.file, b);
    std::string out;
    EXPECT_EQ(run(&out), 1) << f.file;
    EXPECT_NE(out.find(f.fail), std::string::npos) << f.file << "\n" << out;
    EXPECT_NE(out.find("decoder-test FAILED\n"), std::string::npos);
    rewrite(f.file, orig);
  }
  // A pass with the originals back shows that the failures came from the flips alone.
  std::string out;
  EXPECT_EQ(run(&out), 0) << out;
}

TEST_F(DecoderTest, FontReferencesAreChecked) {
  std::vector<uint8_t> orig = read_all(ref + "/fonts.txt");
  std::string t(orig.begin(), orig.end());
  struct Edit {
    const char *from, *to, *fail;
  };
  // The width edit changes the third value of its line. Font 0 starts at character 48, so that is
  // the width of character 48 + 2 = 50.
  const Edit edits[] = {
      {"F 0 48 90 0 5 1 2", "F 0 48 90 0 6 1 2", "FAIL: font 0 header"},
      {"G 65 f8 f8 f8 f8 f8", "G 65 f8 f8 f0 f8 f8", "FAIL: font 0 glyph 65 rows"},
      {"W 2 3 4 5", "W 2 3 9 5", "FAIL: font 0 width of 50"},
      {"F 1 ", "F 7 ", "FAIL: font 7 header"},
  };
  for (const Edit &e : edits) {
    // Starting from the untouched text keeps the edits from adding up, so nothing is restored
    // between cases.
    std::string s = t;
    size_t at = s.find(e.from);
    ASSERT_NE(at, std::string::npos) << e.from << "\n" << t.substr(0, 400);
    s.replace(at, std::strlen(e.from), e.to);
    rewrite("fonts.txt", std::vector<uint8_t>(s.begin(), s.end()));
    std::string out;
    EXPECT_EQ(run(&out), 1);
    EXPECT_NE(out.find(e.fail), std::string::npos) << out;
  }
  std::remove((ref + "/fonts.txt").c_str());
  std::string out;
  EXPECT_EQ(run(&out), 1);
  EXPECT_NE(out.find("FAIL: fonts.txt missing"), std::string::npos) << out;
}

TEST_F(DecoderTest, ShortAndLongReferencesAreFailuresNotOverreads) {
  struct Cut {
    const char *file;
    long keep;  // bytes kept; negative: bytes added
    const char *fail;
    const char *also;
  };
  // A wrong length counts as a header failure even if the header bytes match. Keeping 780 bytes
  // leaves two whole frame entries, so 3 of 5 differ; 500 ends inside the palette and leaves none.
  // With 3 bytes the speed is still read, but the halved cel count shows as 65535.
  const Cut cuts[] = {
      {"BANDS.pix", 100, "FAIL: PIC BANDS differs", "FAIL: BANDS: front end 0 differs"},
      {"BANDS.pix", -1, "FAIL: PIC BANDS differs", nullptr},
      {"NIGHT.pal", 767, "FAIL: PAL NIGHT", nullptr},
      {"INTRO.pan", 772 + 4 * 2, "FAIL: PAN INTRO: header", "FAIL: PAN INTRO: 3 of 5 frames differ"},
      {"INTRO.pan", 500, "FAIL: PAN INTRO: palette", "FAIL: PAN INTRO: 5 of 5 frames differ"},
      {"INTRO.pan", 3, "FAIL: PAN INTRO: header speed 6/6 cels 5/65535", nullptr},
      {"INTRO.pan", -4, "FAIL: PAN INTRO: header", nullptr},
  };
  for (const Cut &c : cuts) {
    std::vector<uint8_t> orig = read_all(ref + "/" + c.file);
    std::vector<uint8_t> b = orig;
    if (c.keep >= 0) b.resize(size_t(c.keep));
    else b.resize(b.size() + size_t(-c.keep), 0);
    rewrite(c.file, b);
    std::string out;
    EXPECT_EQ(run(&out), 1) << c.file;
    EXPECT_NE(out.find(c.fail), std::string::npos) << c.file << " " << c.keep << "\n" << out;
    if (c.also) {
      EXPECT_NE(out.find(c.also), std::string::npos) << out;
    }
    // A reference that is only longer keeps its frames.
    if (c.keep == -4) {
      EXPECT_EQ(out.find("frames differ"), std::string::npos) << out;
    }
    rewrite(c.file, orig);
  }
}

TEST_F(DecoderTest, IndexCases) {
  std::string out;
  std::remove((ref + "/index.txt").c_str());
  EXPECT_EQ(run(&out), 1);
  // Comparing the whole output shows that a missing index ends the run with this one line and no
  // summary.
  EXPECT_EQ(out, "decoder-test: no index.txt in " + ref + "\n");

  // Unknown kinds and blank lines add no checks, and a run with zero checks still returns 0.
  const std::string other = "bmp X\n\nsnd Y\n";
  rewrite("index.txt", std::vector<uint8_t>(other.begin(), other.end()));
  EXPECT_EQ(run(&out), 0) << out;
  EXPECT_NE(out.find("0 checks, 0 failed"), std::string::npos) << out;

  // Game files that are not there fail their checks; nothing ends the run.
  const std::string gone = "pic GONE\npal GONE\npan GONE\n";
  rewrite("index.txt", std::vector<uint8_t>(gone.begin(), gone.end()));
  // The picture's reference exists here, so the missing game file is what fails. Three entries
  // give three checks: a picture that cannot be loaded adds one failure, not one more for each
  // front end.
  rewrite("GONE.pix", std::vector<uint8_t>(64000, 0));
  EXPECT_EQ(run(&out), 1);
  EXPECT_NE(out.find("FAIL: PIC GONE differs"), std::string::npos) << out;
  EXPECT_NE(out.find("FAIL: PAL GONE"), std::string::npos) << out;
  EXPECT_NE(out.find("FAIL: PAN GONE: cannot parse"), std::string::npos) << out;
  EXPECT_NE(out.find("3 checks, 3 failed"), std::string::npos) << out;
}

}  // namespace

// The --mac-art-test self-test as the launcher runs it: the program on
// generated folders and archives, its lines and its exit code.
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "vivid/macsit.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

struct ProgramRun {
  int code;  // exit code, or -1 when it did not exit normally
  std::string out;
};

// Runs the program through the shell with dummy video and audio drivers, so no display or sound
// device is needed. Standard error is merged into the captured text because the tests search both
// streams. The path stands in single quotes, so it must not contain one itself.
ProgramRun run_test(const std::string &path, bool classic = false) {
  std::string cmd = std::string("SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy ") + K390_VIVID_BIN +
                    (classic ? " --classic" : "") + " --mac-art '" + path + "' --mac-art-test 2>&1";
  ProgramRun r{-1, {}};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  // A shell that outlives a crashed program exits with 128 plus the signal number, so a crash
  // shows up either as that or as -1. Neither equals the 0, 1 or 77 the tests expect.
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count_of(const std::string &text, const std::string &word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The self-test's sum over a picture's colours.
uint32_t colour_sum(const FxMacPic &p) {
  // FNV-1a constants, but each step mixes in a whole 32-bit palette colour instead of a byte. The
  // product wraps modulo 2^32, and the result depends on pixel order.
  uint32_t s = 0x811C9DC5u;
  for (uint8_t v : p.pixels) s = (s ^ p.palette[v]) * 16777619u;
  return s;
}

class MacArtTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = fx_temp_dir("macart-test"); }
  void TearDown() override { fx_remove_tree(dir); }
  // The index picks both the generated picture and the file name it is stored under. With clear
  // false the picture has no see-through pixels.
  void mpic(const std::string &folder, int i, int w = 640, int h = 480, bool clear = true) {
    FxMacPic p = fx_mac_pic(w, h, i, clear);
    FxBytes f = fx_mpic(w, h, p.palette, p.pixels);
    ASSERT_TRUE(fx_write_file(folder + "/" + fx_mac_names[i] + ".mpic", f.data(), f.size()));
  }
  std::string sub(const char *name) {
    std::string d = dir + "/" + name;
    mkdir(d.c_str(), 0700);
    return d;
  }
  std::string file(const char *name, const FxBytes &b) {
    std::string f = dir + "/" + name;
    EXPECT_TRUE(fx_write_file(f, b.data(), b.size()));
    return f;
  }
  std::string dir;
};

TEST_F(MacArtTest, Folders) {
  std::string all = sub("all");
  for (int i = 0; i < 4; ++i) mpic(all, i);
  ProgramRun r = run_test(all);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(count_of(r.out, " ok\n"), 4) << r.out;
  FxMacPic p = fx_mac_pic(640, 480, 0);
  // Palette index 0 is the see-through one, so its pixels give the count the program must print.
  long clear = 0;
  for (uint8_t v : p.pixels) clear += v == 0;
  char line[160];
  std::snprintf(line, sizeof line, "mac-art-test: CockpitOff 640x480, %ld see-through pixels, sum %08X ok\n", clear,
                unsigned(colour_sum(p)));
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;

  // One picture of four is a failure, exit code 1, whereas a folder with none of them, or no
  // folder at all, gives 77 as a skip.
  std::string one = sub("one");
  mpic(one, 0);
  r = run_test(one);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(count_of(r.out, "missing\n"), 3) << r.out;
  EXPECT_EQ(count_of(r.out, " ok\n"), 1) << r.out;

  r = run_test(sub("none"));
  EXPECT_EQ(r.code, 77) << r.out;
  r = run_test(dir + "/does-not-exist");
  EXPECT_EQ(r.code, 77) << r.out;
  EXPECT_EQ(count_of(r.out, "not found or not a picture made by k390-mac-art"), 4) << r.out;

  // The same complete folder that passed above is skipped once --classic is given, so the option
  // wins over --mac-art.
  r = run_test(all, true);
  EXPECT_EQ(r.code, 77) << r.out;
  EXPECT_NE(r.out.find("mac-art-test: no --mac-art DIR (or --classic): skipped\n"), std::string::npos) << r.out;
}

TEST_F(MacArtTest, UnexpectedPictures) {
  // Each folder has a single odd picture: index 2 is 320x200 in the first, and index 3 is fully
  // opaque in the second. The other three stay valid, so exactly one UNEXPECTED line is due for
  // the first.
  std::string small = sub("small"), opaque = sub("opaque");
  for (int i = 0; i < 4; ++i) {
    mpic(small, i, i == 2 ? 320 : 640, i == 2 ? 200 : 480);
    mpic(opaque, i, 640, 480, i != 3);
  }
  ProgramRun r = run_test(small);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("mac-art-test: RightCock  320x200,"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "UNEXPECTED\n"), 1) << r.out;
  r = run_test(opaque);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("RearCock   640x480, 0 see-through pixels"), std::string::npos) << r.out;
}

TEST_F(MacArtTest, Archives) {
  FxSitFile art{"K390v Art", fx_mac_fork(4), {'d'}, 13, 0};
  FxBytes a = fx_sit_archive({art});
  ProgramRun r = run_test(file("art.sit", a));
  EXPECT_EQ(r.code, 0) << r.out;
  // A complete archive is read without any "--mac-art:" log line; the incomplete one below must
  // log its count.
  EXPECT_EQ(count_of(r.out, "--mac-art:"), 0) << r.out;
  r = run_test(file("nested.sit", fx_sit_nested(fx_mac_fork(4), 3)));
  EXPECT_EQ(r.code, 0) << r.out;
  r = run_test(file("art.rsrc", fx_mac_fork(4)));
  EXPECT_EQ(r.code, 0) << r.out;

  FxSitFile two{"K390v Art", fx_mac_fork(2), {}, 13, 0};
  r = run_test(file("two.sit", fx_sit_archive({two})));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(count_of(r.out, "--mac-art: 2 of 4 cockpit pictures in "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, ".mpic"), 0) << r.out;

  // Truncated archives: a log line and 1 or 77, never a crash.
  for (size_t cut : {size_t(1), size_t(30), size_t(200), a.size() / 3, a.size() - 2}) {
    // The cuts run from a single byte to all but the last two, and each shortened copy overwrites
    // the same cut.sit before the program reads it.
    FxBytes t(a.begin(), a.begin() + long(cut));
    r = run_test(file("cut.sit", t));
    EXPECT_TRUE(r.code == 1 || r.code == 77) << cut << ": " << r.code << "\n" << r.out;
    EXPECT_EQ(count_of(r.out, "cockpit pictures in "), 1) << cut << "\n" << r.out;
  }
}

}  // namespace

// The k390-mac-art tool: a synthetic Mac archive made into a folder of
// .mpic pictures that --mac-art takes, and its refusals; and the canvas
// self-tests, which run without the Mac art whatever --mac-art names.
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

struct ToolRun {
  int code;  // exit code, or -1 when it did not exit normally
  std::string out;
};

ToolRun run(const std::string &cmd) {
  ToolRun r{-1, {}};
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

ToolRun mac_art(const std::string &args) { return run(std::string(K390_MAC_ART_BIN) + " " + args); }

ToolRun vivid(const std::string &args) {
  return run(std::string("SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy ") + K390_VIVID_BIN + " " + args);
}

FxBytes slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return FxBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class MacArtTool : public ::testing::Test {
 protected:
  void SetUp() override { dir = fx_temp_dir("macart-tool"); }
  void TearDown() override { fx_remove_tree(dir); }
  std::string archive(const char *name, int pictures) {
    FxSitFile art{"K390v Art", fx_mac_fork(pictures), {'d'}, 13, 0};
    FxBytes a = fx_sit_archive({art});
    std::string path = dir + "/" + name;
    EXPECT_TRUE(fx_write_file(path, a.data(), a.size()));
    return path;
  }
  std::string dir;
};

TEST_F(MacArtTool, WritesTheFolderThatMacArtTakes) {
  const std::string sit = archive("art.sit", 4), out = dir + "/art";
  ToolRun r = mac_art("'" + sit + "' '" + out + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  // Each file is the picture the archive was built from: 16 colours, all
  // used, so the whole file is known.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(fx_mac_names[i]);
    FxMacPic p = fx_mac_pic(640, 480, i);
    EXPECT_EQ(slurp(out + "/" + fx_mac_names[i] + ".mpic"), fx_mpic(640, 480, p.palette, p.pixels));
    EXPECT_FALSE(exists(out + "/" + fx_mac_names[i] + ".mpic.tmp"));
  }
  EXPECT_NE(r.out.find("4 of 4 cockpit pictures written to " + out), std::string::npos) << r.out;
  ToolRun t = vivid("--mac-art '" + out + "' --mac-art-test");
  EXPECT_EQ(t.code, 0) << t.out;
  // Run again over the folder it made: the pictures are replaced whole.
  r = mac_art("'" + sit + "' '" + out + "'");
  EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(MacArtTool, WritesWhatTheArchiveHoldsAndNamesTheRest) {
  const std::string sit = archive("two.sit", 2), out = dir + "/two";
  ToolRun r = mac_art("'" + sit + "' '" + out + "'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(exists(out + "/CockpitOff.mpic"));
  EXPECT_TRUE(exists(out + "/LeftCock.mpic"));
  EXPECT_FALSE(exists(out + "/RightCock.mpic"));
  EXPECT_NE(r.out.find("RightCock is not in " + sit), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RearCock is not in " + sit), std::string::npos) << r.out;
}

TEST_F(MacArtTool, Refusals) {
  const std::string sit = archive("art.sit", 4);
  const std::string junk = dir + "/junk.sit", file = dir + "/file";
  ASSERT_TRUE(fx_write_file(junk, "not an archive", 14));
  ASSERT_TRUE(fx_write_file(file, "x", 1));
  ASSERT_TRUE(fx_write_file(dir + "/empty.sit", "", 0));
  const struct {
    std::string args, says;
    int code;
  } cases[] = {
      {"", "usage: k390-mac-art ARCHIVE DIR", 2},
      {"'" + sit + "'", "usage: k390-mac-art ARCHIVE DIR", 2},
      {"'" + sit + "' ''", "usage: k390-mac-art ARCHIVE DIR", 2},
      {"'" + dir + "/absent.sit' '" + dir + "/o1'", dir + "/absent.sit: No such file or directory", 1},
      {"'" + dir + "' '" + dir + "/o2'", dir + " is not a regular file", 1},
      {"'" + junk + "' '" + dir + "/o3'", "no cockpit pictures in " + junk + ": neither a StuffIt archive nor a resource fork", 1},
      {"'" + dir + "/empty.sit' '" + dir + "/o4'", "cannot read " + dir + "/empty.sit: is empty", 1},
      {"'" + sit + "' '" + file + "'", file + " is not a folder", 1},
      {"'" + sit + "' '" + dir + "/absent/deeper'", "cannot make the folder " + dir + "/absent/deeper", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = mac_art(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // A refused archive leaves no folder behind.
  EXPECT_FALSE(exists(dir + "/o3"));
}

// The canvas self-tests check the PC frame; good Mac art named beside them
// must not change their result. The wide-geometry test follows the Mac
// front picture in the first cockpit's lines only.
TEST_F(MacArtTool, CanvasSelfTestsRunWithoutTheMacArt) {
  const std::string sit = archive("art.sit", 4);
  auto without_front = [](const std::string &out) {
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      size_t end = nl == std::string::npos ? out.size() : nl + 1;
      std::string line = out.substr(at, end - at);
      if (line.find(" front canvas ") == std::string::npos) kept += line;
      at = end;
    }
    return kept;
  };
  for (const char *test : {"--compose-test", "--wide-geometry-test"}) {
    SCOPED_TRACE(test);
    bool wide = std::string(test) == "--wide-geometry-test";
    ToolRun plain = vivid(test);
    EXPECT_EQ(plain.code, 0) << plain.out;
    ToolRun with_art = vivid(std::string(test) + " --mac-art '" + sit + "'");
    EXPECT_EQ(with_art.code, plain.code) << with_art.out;
    if (wide) EXPECT_EQ(without_front(with_art.out), without_front(plain.out));
    else EXPECT_EQ(with_art.out, plain.out);
    EXPECT_EQ(with_art.out.find("FAIL"), std::string::npos) << with_art.out;
  }
  // 16:9 at 1920x1080 (4:3): Hd 900, N = ceil(900 / 480) = 2 around the
  // 768 x 480 picture, the frame at (448, 132).
  ToolRun with_art = vivid("--wide-geometry-test --mac-art '" + sit + "'");
  EXPECT_NE(with_art.out.find("16:9      1920x1080 4:3 px render-scale 0 front canvas 1536x960  N=2 frame at  448,132  "),
            std::string::npos)
      << with_art.out;
}

}  // namespace

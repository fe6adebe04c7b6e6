// The whole game of the key script in a real window: the same run as the
// headless one, with a snapshot every second and the last picture of every
// program (named after it) kept in the test's output folder for a person to
// look at.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"

namespace {

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> v;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

bool is_png(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  return in && std::string(sig + 1, 3) == "PNG";
}

TEST(WholeGameWindow, EveryProgramLeavesItsSnapshot) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string root = fx_temp_dir("wholegame-window");
  ASSERT_FALSE(root.empty());
  const char *kept = std::getenv("K390_TEST_OUTPUT_DIR");
  std::string snaps = kept && kept[0] ? kept : root + "/snapshots";
  if (kept && kept[0]) {
    // Each run starts its outputs afresh.
    fx_remove_tree(snaps);
    ASSERT_EQ(system(("mkdir -p '" + snaps + "'").c_str()), 0);
  } else {
    ASSERT_EQ(mkdir(snaps.c_str(), 0700), 0);
  }
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--trace"}, 900, root,
                                 {{"SDL_VIDEO_DRIVER", "x11"},
                                  {"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_SNAPSHOT_DIR", snaps.c_str()},
                                  {"K390_LOG_DIR", logs.c_str()}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ZAD.EXE exit code 23h"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("quit: RUZOZ returned 0"), std::string::npos) << r.out;
  const std::vector<std::string> files = names_in(snaps);
  for (const char *prog : {"revaz", "hgt_logo", "rizivo", "relay", "ruzoz", "sorty", "zad"}) {
    int found = 0;
    for (const std::string &f : files)
      if (f.size() > 4 && f.find(std::string("_") + prog + ".") != std::string::npos && is_png(snaps + "/" + f)) found++;
    EXPECT_GE(found, 1) << prog;
  }
  fx_remove_tree(root);
}

}  // namespace

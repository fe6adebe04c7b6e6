// The Vivid display pipeline in the synthetic game's sortie: with the
// moving map's checks on, the cached terrain matches the flight's own map
// background pixel for pixel inside its band, and the scope the key script
// switches to is drawn by refresh passes; frames the refresh replay keeps
// of the flight redraw, at one thread, the very image their live refresh
// showed (on the pool's threads).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"

namespace {

// The number after "text" in the statistics, -1 when it is not there.
long long number_after(const std::string &out, const std::string &text) {
  const size_t at = out.find(text);
  if (at == std::string::npos) return -1;
  return std::stoll(out.substr(at + text.size()));
}

TEST(SortieVivid, TheMapsTerrainMatchesTheScopeIsRedrawnPerRefreshAndKeptFramesReplay) {
  const std::string root = fx_temp_dir("sortie-vivid");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs", replay = root + "/replay.txt";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless", "--fps", "60"}, 1800, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_MAP_CHECK", "1"},
                                  {"K390_LOG_DIR", logs.c_str()},
                                  // Four frames from take-off to past the scope (the map shown in most),
                                  // each replayed once per thread count.
                                  {"K390_REFRESH_REPLAY", replay.c_str()},
                                  {"K390_REPLAY_FRAMES", "4"},
                                  {"K390_REPLAY_EVERY", "300"},
                                  {"K390_REPLAY_REPEATS", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  const size_t line = r.out.find("display-map: ");
  ASSERT_NE(line, std::string::npos) << r.out;
  const std::string map = r.out.substr(line, r.out.find('\n', line) - line);
  long long renders = -1, inside = -1;
  const size_t tc = map.find("terrain check ");
  ASSERT_NE(tc, std::string::npos) << map;
  ASSERT_EQ(std::sscanf(map.c_str() + tc, "terrain check %lld renders, %lld pixels differ inside", &renders, &inside), 2)
      << map;
  EXPECT_GT(renders, 0) << map;
  EXPECT_EQ(inside, 0) << map;
  EXPECT_NE(map.find("frames, 0 differ;"), std::string::npos) << map;
  EXPECT_GT(number_after(map, "; scope "), 0) << map;

  std::ifstream f(replay);
  const std::string times((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int frames = -1, w = 0, h = 0, wide = -1, pool = 0, mismatches = -1, first = 0;
  ASSERT_EQ(std::sscanf(times.c_str(), "replay frames %d size %dx%d wide %d pool %d mismatches %d first %d", &frames,
                        &w, &h, &wide, &pool, &mismatches, &first),
            7)
      << times;
  EXPECT_EQ(frames, 4) << times;
  EXPECT_EQ(mismatches, 0) << "the first kept frame that redrew otherwise: " << first;
  // One line of times per thread count.
  for (const char *t : {"threads 1 repeat 0 frames 4 ", "threads 8 repeat 0 frames 4 "})
    EXPECT_NE(times.find(t), std::string::npos) << times;
  fx_remove_tree(root);
}

}  // namespace

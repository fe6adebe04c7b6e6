// The animation player's timer routine in the sound self-test's rate rows:
// one tick in seven only steps the sound, or none with the rate mode 5.
#include "shell_test_util.h"
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"

namespace {

TEST(RizivoRate, RowsOfTheSoundSelfTest) {
  const std::string game = fx_temp_dir("rzrate");
  const std::string scripts = fx_temp_dir("rzscripts");
  ASSERT_TRUE(fx_game_add_sound_drivers(game));
  ASSERT_TRUE(fx_write_file(scripts + "/list.txt", "", 0));
  VividRun r = run_vivid(scripts, {"--game-dir", game, "--sound-test", scripts});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The countdown starts at 0: tick 1 of every 7 is the skipped one.
  EXPECT_NE(r.out.find("rate RIZIVO polls 6000 ticks 7000\nrate RIZIVO60 polls 7000 ticks 7000\n"), std::string::npos)
      << r.out;
  fx_remove_tree(game);
  fx_remove_tree(scripts);
}

}  // namespace

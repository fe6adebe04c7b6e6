// Game mode on the synthetic folder: REVAZ, HGT_LOGO and RIZIVO run as the
// real programs with scripted keys, RELAY after them, and the game stops
// at the first program this build does not hold.
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "fixtures/test_dirs.h"

namespace {

TEST(GameMode, FrontProgramsRunUpToTheMissingShell) {
  FxGameFolderOptions o;
  fx_front_options(&o);
  const std::string game = fx_game_folder(o);
  ASSERT_FALSE(game.empty());
  // "n" (no joystick), then "4" (the driver of letter N: no sound).
  VividRun r = run_vivid(game, {"--game-dir", game, "--headless", "--trace"}, {{"K390_KEYS", "0.2:31,0.4:05"}});
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  for (const char *line : {"REVAZ.EXE exit code 24h", "EXEC HGT_LOGO.EXE tail \" N\"", "HGT_LOGO.EXE exit code 00h",
                           "RIZIVO.EXE exit code 00h", "RELAY.EXE exit code 01h"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.err.find("RUZOZ.EXE: this program is not available in this build"), std::string::npos) << r.err;
  fx_remove_tree(game);
}

}  // namespace

// Game mode on the synthetic folder: REVAZ, HGT_LOGO and RIZIVO run as the
// real programs with scripted keys, RELAY after them, then the mission
// shell RUZOZ, left by its quit prompt.
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/test_dirs.h"

namespace {

TEST(GameMode, FrontProgramsRunIntoTheMissionShell) {
  FxGameFolderOptions o;
  fx_front_options(&o);
  fx_ruzoz_options(&o);
  const std::string game = fx_game_folder(o);
  ASSERT_FALSE(game.empty());
  // "n" (no joystick), then "4" (the driver of letter N: no sound); in
  // the shell Alt+Q and "y" at its quit prompt.
  VividRun r = run_vivid(game, {"--game-dir", game, "--headless", "--trace"}, {{"K390_KEYS", "0.2:31,0.4:05,40:38+10,41:15"}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  for (const char *line : {"REVAZ.EXE exit code 24h", "EXEC HGT_LOGO.EXE tail \" N\"", "HGT_LOGO.EXE exit code 00h",
                           "RIZIVO.EXE exit code 00h", "RELAY.EXE exit code 01h", "EXEC RUZOZ.EXE",
                           "RUZOZ.EXE exit code 00h", "quit: RUZOZ returned 0"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  fx_remove_tree(game);
}

}  // namespace

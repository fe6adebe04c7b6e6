// Game mode on the synthetic folder: REVAZ, HGT_LOGO and RIZIVO run as the
// real programs with scripted keys, RELAY after them, and the game stops
// at the first program this build does not hold.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "fixtures/test_dirs.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(GameMode, FrontProgramsRunUpToTheMissingShell) {
  FxGameFolderOptions o;
  fx_front_options(&o);
  const std::string game = fx_game_folder(o);
  ASSERT_FALSE(game.empty());
  const std::string out = game + "/out.txt", err = game + "/err.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fo < 0 || fe < 0 || chdir(game.c_str()) != 0) _exit(126);
    dup2(fo, 1);
    dup2(fe, 2);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("K390_VCLOCK", "1", 1);
    unsetenv("K390_VIV_ARGS");
    // "n" (no joystick), then "4" (the driver of letter N: no sound).
    setenv("K390_KEYS", "0.2:31,0.4:05", 1);
    execl(K390_VIVID_BIN, K390_VIVID_BIN, "--game-dir", game.c_str(), "--headless", "--trace", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string o_text = slurp(out), e_text = slurp(err);
  EXPECT_EQ(WEXITSTATUS(status), 3) << o_text << e_text;
  EXPECT_NE(o_text.find("REVAZ.EXE exit code 24h"), std::string::npos) << o_text;
  EXPECT_NE(o_text.find("HGT_LOGO.EXE exit code 00h"), std::string::npos) << o_text;
  EXPECT_NE(o_text.find("RIZIVO.EXE exit code 00h"), std::string::npos) << o_text;
  EXPECT_NE(o_text.find("RELAY.EXE exit code 01h"), std::string::npos) << o_text;
  EXPECT_NE(e_text.find("RUZOZ.EXE: this program is not available in this build"), std::string::npos) << e_text;
  fx_remove_tree(game);
}

}  // namespace

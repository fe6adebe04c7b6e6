// One game at a time on a game folder: of two games started at once on one
// folder one plays and the other refuses, naming the folder; a killed game
// leaves the folder free; a hold handed over by the starter is the game's;
// the checks, which write nothing, run beside a game; a folder the system
// will not lock is played, and the game says so, while a missing one is
// left to the file check.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/test_dirs.h"
#include "platform/folder_lock.h"
#include "support/flock_refused.h"
#include "support/folder_held.h"

namespace {

// A game started without waiting for it: headless, with no key script, so
// that it waits at the set-up screen until it is killed. refuse: an error
// number with which every flock of the game fails, 0 for none.
struct Game {
  pid_t pid = -1;
  std::string out, err;  // files of its output and error streams
  int code = -1;         // exit code once ended, 128 + the signal
};

Game StartGame(const std::string &game, const std::string &io, const char *tag, int keepFd = -1, int refuse = 0) {
  Game g;
  g.out = io + "/" + tag + ".out";
  g.err = io + "/" + tag + ".err";
  const std::string logs = io + "/logs";
  mkdir(logs.c_str(), 0700);
  std::fflush(nullptr);
  g.pid = fork();
  if (g.pid == 0) {
    const int fo = open(g.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = open(g.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fo < 0 || fe < 0 || chdir(io.c_str()) != 0) _exit(126);
    dup2(fo, 1);
    dup2(fe, 2);
    for (const char *name : {"K390_VIV_ARGS", "K390_CLASSIC", "K390_VCLOCK", "K390_TRACE", "K390_KEYS",
                             "K390_WINDOW", "K390_THREADS", "K390_SNAPSHOT_MS", FOLDER_LOCK_ENV})
      unsetenv(name);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("K390_LOG_DIR", logs.c_str(), 1);
    if (keepFd >= 0) {
      fcntl(keepFd, F_SETFD, 0);
      setenv(FOLDER_LOCK_ENV, std::to_string(keepFd).c_str(), 1);
    }
    if (refuse) SetFlockRefused(refuse);
    alarm(300);  // kept across exec: a game the test loses is ended
    execl(K390_VIVID_BIN, K390_VIVID_BIN, "--game-dir", game.c_str(), "--headless", "--trace",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  return g;
}

// Takes the game's end if it has come; true once it has.
bool Ended(Game &g) {
  if (g.code >= 0) return true;
  int status = 0;
  if (waitpid(g.pid, &status, WNOHANG) != g.pid) return false;
  g.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

void Kill(Game &g) {
  if (Ended(g)) return;
  kill(g.pid, SIGKILL);
  int status = 0;
  waitpid(g.pid, &status, 0);
  g.code = 128 + SIGKILL;
}

// Polls cond every 10 ms for up to 60 s.
template <class Cond>
bool WaitFor(Cond cond) {
  for (int i = 0; i < 6000; i++) {
    if (cond()) return true;
    usleep(10000);
  }
  return cond();
}

// The game is past its start and in the chain: its trace names the first
// program.
bool Playing(const Game &g) { return fx_read_file(g.out).find("[chain] EXEC REVAZ.EXE") != std::string::npos; }

class GameDirHold : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("gamehold");
    ASSERT_FALSE(root.empty());
    game = root + "/game";
    const FxRun made = fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60);
    ASSERT_EQ(made.code, 0) << made.err;
  }
  void TearDown() override {
    for (Game *g : {&a, &b}) {
      if (g->pid > 0) Kill(*g);
    }
    fx_remove_tree(root);
  }
  std::string root, game;
  Game a, b;
};

// Twenty rounds of two games started at once: each time exactly one plays
// and the other ends at its start with code 1, naming the folder; the one
// that plays is then killed, and the next round starts on a free folder.
TEST_F(GameDirHold, OfTwoGamesStartedAtOnceOneRefuses) {
  const std::string refusal = "k390-vivid: the game folder " + game + " is in use by another game\n";
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    a = StartGame(game, root, "a");
    b = StartGame(game, root, "b");
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return Ended(a) || Ended(b); })) << "both games still run";
    Game &refused = a.code >= 0 ? a : b;
    Game &playing = a.code >= 0 ? b : a;
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(fx_read_file(refused.err), refusal);
    EXPECT_EQ(fx_read_file(refused.out).find("[chain]"), std::string::npos) << "the refused game ran the chain";
    EXPECT_TRUE(WaitFor([&] { return Playing(playing) || Ended(playing); }));
    EXPECT_FALSE(Ended(playing)) << "code " << playing.code << ": " << fx_read_file(playing.err);
    EXPECT_TRUE(HeldElsewhere(game)) << "the game that plays does not hold its folder";
    Kill(playing);
    EXPECT_FALSE(HeldElsewhere(game)) << "the killed game's hold stayed";
    a = Game();
    b = Game();
    if (HasFailure()) break;
  }
}

// A hold that the starter took and handed over with the variable is the
// game's own: the game plays. Without the variable the same held folder is
// refused.
TEST_F(GameDirHold, AHandedHoldIsTheGames) {
  const int hold = folder_lock_take(game.c_str());
  ASSERT_GE(hold, 0);
  a = StartGame(game, root, "a");
  ASSERT_TRUE(WaitFor([&] { return Ended(a); }));
  EXPECT_EQ(a.code, 1);

  b = StartGame(game, root, "b", hold);
  close(hold);
  ASSERT_TRUE(WaitFor([&] { return Playing(b) || Ended(b); }));
  EXPECT_FALSE(Ended(b)) << "code " << b.code << ": " << fx_read_file(b.err);
  EXPECT_TRUE(HeldElsewhere(game));
  Kill(b);
  EXPECT_FALSE(HeldElsewhere(game));
}

// The check of the folder writes nothing and runs beside a game on it.
TEST_F(GameDirHold, TheCheckRunsBesideAGame) {
  const int hold = folder_lock_take(game.c_str());
  ASSERT_GE(hold, 0);
  const FxRun check = fx_run_program(K390_VIVID_BIN, {"--check", "--game-dir", game}, 60);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  close(hold);
}

// A folder the system will not lock (a network folder may answer flock with
// any of these) is played unheld rather than refused, and the game says so
// once, on standard error and in its log: the folder, the system's reason,
// and that a second game would not be refused.
TEST_F(GameDirHold, AFolderThatCannotBeHeldIsPlayedAndSaid) {
  const std::string log = root + "/logs/k390.log";
  for (int why : {ENOLCK, EOPNOTSUPP, EBADF}) {
    SCOPED_TRACE(std::strerror(why));
    std::remove(log.c_str());
    a = StartGame(game, root, std::to_string(why).c_str(), -1, why);
    ASSERT_GT(a.pid, 0);
    EXPECT_TRUE(WaitFor([&] { return Playing(a) || Ended(a); }));
    EXPECT_FALSE(Ended(a)) << "code " << a.code << ": " << fx_read_file(a.err);
    Kill(a);
    const std::string said = "the game folder " + game + " cannot be held (" + std::strerror(why) +
                             "): the game plays, but a second game started on it would not be refused";
    EXPECT_EQ(fx_read_file(a.err), "k390: " + said + "\n");
    // One line of the log: the date, the time and what was said.
    const std::string logged = fx_read_file(log);
    EXPECT_EQ(logged.substr(logged.find(' ', logged.find(' ') + 1) + 1), said + "\n") << logged;
    a = Game();
    if (HasFailure()) break;
  }
}

// A folder that is missing, or a file in its place, is the game's file
// check's to name: nothing is said of a hold before that.
TEST_F(GameDirHold, NoFolderIsTheFileChecksToName) {
  ASSERT_TRUE(fx_write_file(root + "/file", "x", 1));
  for (const std::string &dir : {root + "/missing", root + "/file"}) {
    const FxRun run = fx_run_program(K390_VIVID_BIN, {"--game-dir", dir, "--headless"}, 60);
    EXPECT_EQ(run.code, 3) << dir;
    EXPECT_EQ(run.err.rfind("k390: fatal: ", 0), 0u) << run.err;
  }
}

}  // namespace

// The hold of a game folder: one holder at a time, let go with its process
// however that ends, kept from the programs the holder runs, and handed from
// a starter to the game it starts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "fixtures/test_dirs.h"
#include "platform/folder_lock.h"
#include "support/folder_held.h"

extern char **environ;

namespace {

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("folderlock");
    ASSERT_FALSE(root.empty());
    unsetenv(FOLDER_LOCK_ENV);
  }
  void TearDown() override {
    unsetenv(FOLDER_LOCK_ENV);
    fx_remove_tree(root);
  }
  std::string root;
};

// A child holds the folder: the parent is refused until the child is
// killed, and then takes it at once, round after round.
TEST_F(FolderLockTest, AHolderKilledLeavesNoHold) {
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      const char held = folder_lock_take(root.c_str()) >= 0 ? 'y' : 'n';
      if (write(ready[1], &held, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    const bool told = read(ready[0], &held, 1) == 1;
    close(ready[0]);
    const bool refused = told && held == 'y' && HeldElsewhere(root);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(told && held == 'y') << "the child took no hold";
    EXPECT_TRUE(refused) << "a second holder was let in";
    EXPECT_FALSE(HeldElsewhere(root)) << "the killed holder's hold stayed";
    if (HasFailure()) break;
  }
}

// A folder that is missing or no folder is no hold and no refusal.
TEST_F(FolderLockTest, NoFolderIsNoRefusal) {
  ASSERT_TRUE(fx_write_file(root + "/file", "x", 1));
  for (const std::string &path : {root + "/missing", root + "/file"}) {
    errno = 0;
    EXPECT_EQ(folder_lock_take(path.c_str()), -1) << path;
    EXPECT_NE(errno, EWOULDBLOCK) << path;
    EXPECT_NE(errno, 0) << path;
  }
}

// A program the holder runs gets no copy of the hold: once the holder lets
// go, the folder is free while the program still runs.
TEST_F(FolderLockTest, TheHoldIsNotHandedToProgramsRun) {
  const int fd = folder_lock_take(root.c_str());
  ASSERT_GE(fd, 0);
  pid_t pid = -1;
  char sh[] = "/bin/sh", dash_c[] = "-c", script[] = "read line";
  char *argv[] = {sh, dash_c, script, nullptr};
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  ASSERT_EQ(posix_spawn(&pid, sh, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(fd);
  EXPECT_FALSE(HeldElsewhere(root)) << "the program run kept the hold";
  close(in[1]);  // the program reads its end of input and ends
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

// The game takes over the hold its starter names, and only the one of its
// own folder; another folder's is let go, and a word that is no descriptor
// is passed over.
TEST_F(FolderLockTest, AHandedHoldIsTakenOver) {
  const std::string game = root + "/game", other = root + "/other";
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);

  const int handed = folder_lock_take(game.c_str());
  ASSERT_GE(handed, 0);
  ASSERT_EQ(fcntl(handed, F_SETFD, 0), 0);  // as a started program finds it
  setenv(FOLDER_LOCK_ENV, std::to_string(handed).c_str(), 1);
  EXPECT_EQ(folder_lock_hold(game.c_str()), handed);
  EXPECT_EQ(std::getenv(FOLDER_LOCK_ENV), nullptr) << "the variable stays for the programs the game runs";
  EXPECT_NE(fcntl(handed, F_GETFD) & FD_CLOEXEC, 0) << "the hold would go to the programs the game runs";
  EXPECT_TRUE(HeldElsewhere(game));
  close(handed);

  // Without the variable, a held folder is refused.
  const int mine = folder_lock_take(game.c_str());
  ASSERT_GE(mine, 0);
  errno = 0;
  EXPECT_EQ(folder_lock_hold(game.c_str()), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(mine);

  const int wrong = folder_lock_take(other.c_str());
  ASSERT_GE(wrong, 0);
  setenv(FOLDER_LOCK_ENV, std::to_string(wrong).c_str(), 1);
  const int own = folder_lock_hold(game.c_str());
  EXPECT_GE(own, 0);
  EXPECT_TRUE(HeldElsewhere(game));
  EXPECT_FALSE(HeldElsewhere(other)) << "another folder's hold was kept";
  close(own);

  for (const char *word : {"x", "-1", "99999999999", "7x"}) {
    setenv(FOLDER_LOCK_ENV, word, 1);
    const int fd = folder_lock_hold(game.c_str());
    EXPECT_GE(fd, 0) << word;
    EXPECT_EQ(std::getenv(FOLDER_LOCK_ENV), nullptr) << word;
    close(fd);
  }
}

}  // namespace

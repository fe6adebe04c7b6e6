// One game at a time on a game folder: an exclusive flock on the folder
// itself, so nothing is written into the user's folder and the system drops
// the hold when its process ends, however it ends. Header-only, with system
// calls alone, so that the launcher shares it without linking the game.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

// The variable by which a starter hands the game the hold it took for it:
// the number of an open descriptor of the game folder that holds the lock.
constexpr const char *FOLDER_LOCK_ENV = "K390_GAME_DIR_LOCK_FD";

// Takes the hold of dir without waiting: the descriptor that keeps it
// (close-on-exec), or -1 with errno EWOULDBLOCK when another process holds
// the folder, another errno when dir cannot be opened as a folder.
inline int folder_lock_take(const char *dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The game's side: the hold handed over in FOLDER_LOCK_ENV when it is dir's,
// else a hold of its own, as folder_lock_take. The variable is removed, so
// that no program the game runs takes it for its own.
inline int folder_lock_hold(const char *dir) {
  const char *v = std::getenv(FOLDER_LOCK_ENV);
  if (v && v[0]) {
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    const bool number = *end == '\0' && n >= 0 && n <= INT_MAX;
    unsetenv(FOLDER_LOCK_ENV);
    struct stat held, want;
    if (number && fstat(int(n), &held) == 0 && S_ISDIR(held.st_mode)) {
      const int fd = int(n);
      // Taking the lock again through the descriptor that holds it succeeds
      // at once; through any other it waits for nobody and fails.
      if (stat(dir, &want) == 0 && want.st_dev == held.st_dev && want.st_ino == held.st_ino &&
          flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
      }
      // The hold of another folder is not kept for the whole run.
      close(fd);
    }
  }
  return folder_lock_take(dir);
}

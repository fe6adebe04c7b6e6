// The front programs' test of a game-folder file before they open it.
#pragma once
#include <sys/stat.h>

// Safety: only a regular file is opened; a FIFO or a device in the game
// folder would hang the open or the reads.
inline bool game_file_regular(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The tests' probe of a game folder's hold.
#pragma once
#include <unistd.h>
#include <cerrno>
#include <string>

#include "platform/folder_lock.h"

// A take of dir that lets go at once: true when it is refused because
// another process holds the folder.
inline bool HeldElsewhere(const std::string &dir) {
  const int fd = folder_lock_take(dir.c_str());
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EWOULDBLOCK;
}

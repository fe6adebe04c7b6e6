// Replacing a file of the user's whole: the new bytes go to a temporary file
// beside the file that is really there (the target of a link, so the link
// stays a link), flushed to the disk, given the old file's permissions and
// renamed over it. A full disk, a crash or a kill at any point leaves either
// the old file or the new one, never half of one. Header-only, with system
// calls alone, so that the launcher shares it without linking the game.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Called with the temporary file's name when it is written and flushed, just
// before the rename; null in the programs. A test stops a process here.
inline void (*save_file_before_rename)(const char *temp) = nullptr;

inline bool save_file_copy_name(char *to, size_t to_len, const char *name, char *why, size_t why_len) {
  if (std::strlen(name) >= to_len) {
    std::snprintf(why, why_len, "name too long");
    return false;
  }
  std::snprintf(to, to_len, "%s", name);
  return true;
}

// The file a save replaces: path itself, or where its links lead. False
// (with the reason) when that is no regular file or the link leads nowhere.
inline bool save_file_target(const char *path, char *target, size_t target_len, struct stat *st, bool *exists,
                             char *why, size_t why_len) {
  *exists = false;
  if (lstat(path, st) != 0) {
    if (errno != ENOENT) {
      std::snprintf(why, why_len, "%s", std::strerror(errno));
      return false;
    }
    return save_file_copy_name(target, target_len, path, why, why_len);
  }
  char resolved[PATH_MAX];
  const bool link = S_ISLNK(st->st_mode);
  if (link && !realpath(path, resolved)) {
    std::snprintf(why, why_len, "a link that leads to no file (%s)", std::strerror(errno));
    return false;
  }
  if (!save_file_copy_name(target, target_len, link ? resolved : path, why, why_len)) return false;
  if (link && stat(target, st) != 0) {
    std::snprintf(why, why_len, "%s: %s", target, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st->st_mode)) {
    std::snprintf(why, why_len, "%s", S_ISDIR(st->st_mode) ? "is a folder" : "not a regular file");
    return false;
  }
  *exists = true;
  return true;
}

inline bool save_file_write_all(int fd, const unsigned char *p, size_t n) {
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Replaces path (or its link's target) with n bytes; the temporary file is
// the target's name followed by temp_suffix. False with the reason in why,
// the old file untouched and no temporary file left.
inline bool save_file_replace(const char *path, const void *bytes, size_t n, const char *temp_suffix, char *why,
                              size_t why_len) {
  char target[PATH_MAX], temp[PATH_MAX + 32];
  struct stat st;
  bool exists = false;
  if (!save_file_target(path, target, sizeof target, &st, &exists, why, why_len)) return false;
  const int len = std::snprintf(temp, sizeof temp, "%s%s", target, temp_suffix);
  if (len <= 0 || size_t(len) >= sizeof temp) {
    std::snprintf(why, why_len, "name too long");
    return false;
  }
  // A temporary file left by a process killed before its rename is
  // replaced, never written through: a link or a second name planted there
  // does not lead the bytes elsewhere.
  unlink(temp);
  const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::snprintf(why, why_len, "%s: %s", temp, std::strerror(errno));
    return false;
  }
  bool ok = save_file_write_all(fd, static_cast<const unsigned char *>(bytes), n);
  // The new file keeps the old one's permissions (a private file stays so).
  if (ok && exists) ok = fchmod(fd, st.st_mode & 07777) == 0;
  if (ok) ok = fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && save_file_before_rename) save_file_before_rename(temp);
  if (ok && std::rename(temp, target) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp);
    std::snprintf(why, why_len, "%s", std::strerror(err));
    return false;
  }
  // The rename itself is made lasting by flushing the folder.
  char folder[PATH_MAX];
  std::snprintf(folder, sizeof folder, "%s", target);
  char *slash = std::strrchr(folder, '/');
  const char *dir = ".";
  if (slash == folder) {
    dir = "/";
  } else if (slash) {
    *slash = 0;
    dir = folder;
  }
  const int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

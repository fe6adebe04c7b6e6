// Opening and reading files from outside: only regular files, opened so
// that a FIFO or a device can never block us, and read with a cap.
#include "platform/host_file.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *host_file_error_text(HostFileError e) {
  switch (e) {
    case HOST_FILE_OK: return "no error";
    case HOST_FILE_MISSING: return "not found";
    case HOST_FILE_DANGLING: return "is a link to a missing file";
    case HOST_FILE_FOLDER: return "is a folder";
    case HOST_FILE_NOT_FOLDER: return "is not a folder";
    case HOST_FILE_UNREADABLE: return "unreadable";
    case HOST_FILE_NOT_REGULAR: return "not a regular file";
    case HOST_FILE_EMPTY: return "is empty";
    case HOST_FILE_TOO_SHORT: return "too short for its format";
    case HOST_FILE_TOO_LARGE: return "too large for its format";
    case HOST_FILE_NO_MEMORY: return "too large for the host memory left";
  }
  return "cannot be read";
}

static HostFileError set(HostFileError *why, HostFileError e) {
  if (why) *why = e;
  return e;
}

// The reason a path names no file: nothing at all, or a link to nothing.
static HostFileError absent(const char *path) {
  struct stat st;
  if (errno == EACCES) return HOST_FILE_UNREADABLE;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return HOST_FILE_DANGLING;
  return HOST_FILE_MISSING;
}

static HostFileError kind_of(const struct stat &st) {
  if (S_ISDIR(st.st_mode)) return HOST_FILE_FOLDER;
  if (!S_ISREG(st.st_mode)) return HOST_FILE_NOT_REGULAR;
  return HOST_FILE_OK;
}

HostFileError host_file_check(const char *path) {
  struct stat st;
  if (!path || !path[0]) return HOST_FILE_MISSING;
  if (stat(path, &st) != 0) return absent(path);
  if (HostFileError e = kind_of(st)) return e;
  if (access(path, R_OK) != 0) return HOST_FILE_UNREADABLE;
  return st.st_size == 0 ? HOST_FILE_EMPTY : HOST_FILE_OK;
}

HostFileError host_dir_check(const char *path) {
  struct stat st;
  if (!path || !path[0]) return HOST_FILE_MISSING;
  if (stat(path, &st) != 0) return absent(path);
  if (!S_ISDIR(st.st_mode)) return HOST_FILE_NOT_FOLDER;
  DIR *d = opendir(path);
  if (!d) return HOST_FILE_UNREADABLE;
  closedir(d);
  return HOST_FILE_OK;
}

// fopen's mode as open flags; false for a mode fopen would refuse.
static bool open_flags(const char *mode, int *flags) {
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': *flags = plus ? O_RDWR : O_RDONLY; return true;
    case 'w': *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; return true;
    case 'a': *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; return true;
    default: return false;
  }
}

// Opens path with flags when it is a regular file: -1 with the reason
// otherwise. The stat before the open keeps us from opening a device at
// all; O_NONBLOCK makes the open of a FIFO put in its place meanwhile
// return at once, and the fstat after it refuses that FIFO. O_TRUNC is
// held back until the file is known to be regular.
static int open_regular(const char *path, int flags, HostFileError *why) {
  struct stat st;
  if (!path || !path[0]) return set(why, HOST_FILE_MISSING), -1;
  bool exists = stat(path, &st) == 0;
  if (!exists && !(flags & O_CREAT)) return set(why, absent(path)), -1;
  if (exists && kind_of(st)) return set(why, kind_of(st)), -1;
  int fd = open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    set(why, errno == ENOENT ? absent(path) : errno == EISDIR ? HOST_FILE_FOLDER
                             : errno == ENXIO ? HOST_FILE_NOT_REGULAR : HOST_FILE_UNREADABLE);
    return -1;
  }
  HostFileError kind = fstat(fd, &st) != 0 ? HOST_FILE_UNREADABLE : kind_of(st);
  if (kind) {
    set(why, kind);
    close(fd);
    return -1;
  }
  if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
    set(why, HOST_FILE_UNREADABLE);
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  set(why, HOST_FILE_OK);
  return fd;
}

std::FILE *host_file_open(const char *path, const char *mode, HostFileError *why) {
  int flags = 0;
  if (!mode || !open_flags(mode, &flags)) {
    set(why, HOST_FILE_UNREADABLE);
    return nullptr;
  }
  int fd = open_regular(path, flags, why);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    set(why, HOST_FILE_NO_MEMORY);
  }
  return f;
}

uint8_t *host_file_read(const char *path, size_t min_bytes, size_t max_bytes, size_t *out_len,
                        HostFileError *why) {
  *out_len = 0;
  int fd = open_regular(path, O_RDONLY, why);
  if (fd < 0) return nullptr;
  struct stat st;
  HostFileError e = HOST_FILE_OK;
  if (fstat(fd, &st) != 0) e = HOST_FILE_UNREADABLE;
  else if (st.st_size == 0 && min_bytes > 0) e = HOST_FILE_EMPTY;
  else if (uint64_t(st.st_size) < min_bytes) e = HOST_FILE_TOO_SHORT;
  else if (uint64_t(st.st_size) > max_bytes) e = HOST_FILE_TOO_LARGE;
  uint8_t *buf = nullptr;
  size_t size = e ? 0 : size_t(st.st_size);
  if (!e && !(buf = static_cast<uint8_t *>(std::malloc(size + 1)))) e = HOST_FILE_NO_MEMORY;
  size_t got = 0;
  while (!e && got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) e = HOST_FILE_UNREADABLE;  // a read error, or the file shrank
    else got += size_t(n);
  }
  close(fd);
  if (e) {
    std::free(buf);
    set(why, e);
    return nullptr;
  }
  buf[size] = 0;
  *out_len = size;
  set(why, HOST_FILE_OK);
  return buf;
}

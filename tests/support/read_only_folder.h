// A folder that cannot be written into, also for tests that run as root
// (where a folder's permissions stop nothing): a read-only bind mount of it
// onto itself in a mount namespace of the test process's own, or, where the
// system refuses that, the folder made immutable; for another user, its
// write permission taken away.
#pragma once
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class ReadOnlyFolder {
 public:
  // The mount needs a process of one thread (a new mount namespace is
  // refused to others); the namespace keeps the mount from every other
  // process and ends with the test's.
  explicit ReadOnlyFolder(const std::string &dir) : dir_(dir) {
    static const bool ownMounts =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (ownMounts && mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
        mounted_ = true;
        error_ = EROFS;
        return;
      }
      umount2(dir.c_str(), MNT_DETACH);
    }
    if (SetImmutable(true)) {
      immutable_ = true;
      error_ = EPERM;
    } else if (geteuid() != 0 && stat(dir.c_str(), &st_) == 0 && chmod(dir.c_str(), 0555) == 0) {
      unwritable_ = true;
      error_ = EACCES;
    }
  }
  ~ReadOnlyFolder() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    if (immutable_) SetImmutable(false);
    if (unwritable_) chmod(dir_.c_str(), st_.st_mode & 07777);
  }
  ReadOnlyFolder(const ReadOnlyFolder &) = delete;
  ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

  bool ok() const { return mounted_ || immutable_ || unwritable_; }
  // The system's words for a write refused there.
  std::string Reason() const { return std::strerror(error_); }

 private:
  bool SetImmutable(bool on) {
    const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
  }

  std::string dir_;
  bool mounted_ = false, immutable_ = false, unwritable_ = false;
  struct stat st_ = {};
  int error_ = 0;
};

// A stand-in for a folder the system will not lock, as a network folder may
// answer: loaded ahead of the C library (by LD_PRELOAD into a program, or
// linked into a test), it makes every flock fail with the error number that
// K390_TEST_FLOCK_ERRNO names, and passes each call to the system's own
// while the variable is unset.
#include <dlfcn.h>
#include <cerrno>
#include <cstdlib>

extern "C" int flock(int fd, int operation) {
  const char *refuse = std::getenv("K390_TEST_FLOCK_ERRNO");
  if (refuse && refuse[0]) {
    errno = std::atoi(refuse);
    return -1;
  }
  using Flock = int (*)(int, int);
  static const Flock system_flock = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if (!system_flock) {
    errno = ENOSYS;
    return -1;
  }
  return system_flock(fd, operation);
}

// What a window test needs of the machine. On a developer's machine a test
// whose display or tool is missing is skipped; in CI (CI=true) it fails
// and names what is missing, so that a run that checked nothing never
// shows as passed.
#pragma once
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

inline bool k390_in_ci() {
  const char *ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// K390_NEEDS(cond, what): skips, or in CI fails, with `what` (a stream
// expression) when cond is false.
#define K390_NEEDS(cond, what)                                                 \
  do {                                                                         \
    if (!(cond)) {                                                             \
      if (k390_in_ci())                                                        \
        GTEST_FAIL() << "cannot run in CI: " << what;                          \
      else                                                                     \
        GTEST_SKIP() << what;                                                  \
    }                                                                          \
  } while (0)

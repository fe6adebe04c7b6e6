// The tests' way to start a program on a folder the system will not lock:
// the stand-in of flock_refused.cpp loaded into it, refusing with why.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

constexpr const char *FLOCK_REFUSED_ENV = "K390_TEST_FLOCK_ERRNO";

// Sets the environment that the programs started next inherit (and where
// the stand-in is linked in, the test's own flock refuses too). A
// sanitizer's run-time must come first of the libraries a program loads,
// which the stand-in, loaded ahead of all, is not: that check is turned off
// for the programs started.
inline void SetFlockRefused(int why) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", ((asan && asan[0] ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(), 1);
  setenv("LD_PRELOAD", K390_FLOCK_REFUSED_LIB, 1);
  setenv(FLOCK_REFUSED_ENV, std::to_string(why).c_str(), 1);
}

// SetFlockRefused while it lives; the variables are as they were once it
// ends.
class FlockRefused {
 public:
  explicit FlockRefused(int why) { SetFlockRefused(why); }
  ~FlockRefused() {
    for (const auto &[name, value] : kept_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }
  FlockRefused(const FlockRefused &) = delete;
  FlockRefused &operator=(const FlockRefused &) = delete;

 private:
  static std::optional<std::string> Now(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  const std::pair<const char *, std::optional<std::string>> kept_[3] = {
      {"ASAN_OPTIONS", Now("ASAN_OPTIONS")}, {"LD_PRELOAD", Now("LD_PRELOAD")}, {FLOCK_REFUSED_ENV, Now(FLOCK_REFUSED_ENV)}};
};

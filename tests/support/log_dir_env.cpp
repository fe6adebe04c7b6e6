// Every test program logs into a temporary folder of its own, removed at
// its end, never into the k390.log beside it. The programs the tests start
// inherit the folder through K390_LOG_DIR.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "fixtures/test_dirs.h"
#include "platform/host_internal.h"

namespace {
class LogDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's child started afresh finds its parent's folder.
    const char *given = std::getenv("K390_LOG_DIR");
    if (given && given[0]) return;
    dir_ = fx_temp_dir("log");
    if (dir_.empty()) return;
    setenv("K390_LOG_DIR", dir_.c_str(), 1);
    host_log_set_program_dir(nullptr);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    fx_remove_tree(dir_);
    unsetenv("K390_LOG_DIR");
  }

 private:
  std::string dir_;
};

[[maybe_unused]] ::testing::Environment *const log_dir_env = ::testing::AddGlobalTestEnvironment(new LogDirEnvironment);
}  // namespace

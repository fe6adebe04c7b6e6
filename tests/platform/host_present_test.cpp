// Presentation without a window: the present log and its stamps, the
// first snapshot of a changed frame and the snapshot interval for
// unchanged frames.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include "fixtures/test_dirs.h"
#include "platform/host_internal.h"

namespace {
const uint64_t MS = 1000000;
uint64_t fake_ns;
uint64_t fake_clock() { return fake_ns; }
int source_calls;

// Top half black, bottom half grey; changed only at the first call.
bool half_black(uint32_t *frame, int w, int h) {
  for (int i = 0; i < w * h; i++) frame[i] = i < w * h / 2 ? 0xFF000000u : 0x808080u;
  return source_calls++ == 0;
}

bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

TEST(HostPresent, LogAndSnapshotsWithoutAWindow) {
  std::string dir = fx_temp_dir("present");
  ASSERT_FALSE(dir.empty());
  std::string log = dir + "/present.log";
  setenv("K390_SNAPSHOT_DIR", dir.c_str(), 1);
  setenv("K390_SNAPSHOT_MS", "0", 1);  // not positive: the interval stays 1000 ms
  setenv("K390_PRESENT_LOG", log.c_str(), 1);
  unsetenv("K390_VCLOCK");
  fake_ns = 1000 * MS;
  host_set_clock_fn(fake_clock);
  // The host starts half a second after the process (here the test
  // clock's first reading); the log counts from the process's start.
  fake_ns += 500 * MS;
  HostOptions o;
  host_options_default(&o);
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  host_set_frame_source(half_black, 320, 200);

  fake_ns += 10 * MS;
  host_pump();
  EXPECT_EQ(source_calls, 1);
  EXPECT_TRUE(exists(dir + "/snap0000.png"));
  for (int i = 0; i < 50; i++) {
    fake_ns += 10 * MS;
    host_pump();
  }
  // An unchanged frame is asked again at every pump but not presented.
  EXPECT_EQ(source_calls, 51);
  EXPECT_FALSE(exists(dir + "/snap0001.png"));
  for (int i = 0; i < 50; i++) {
    fake_ns += 10 * MS;
    host_pump();
  }
  EXPECT_TRUE(exists(dir + "/snap0001.png"));
  EXPECT_FALSE(exists(dir + "/snap0002.png"));
  host_snapshot_now("now");
  EXPECT_TRUE(exists(dir + "/snap0002_now.png"));

  std::ifstream in(log);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "0.510 320 200 0.5000");
  EXPECT_FALSE(std::getline(in, line));

  host_shutdown();
  host_set_clock_fn(nullptr);
  unsetenv("K390_SNAPSHOT_DIR");
  unsetenv("K390_SNAPSHOT_MS");
  unsetenv("K390_PRESENT_LOG");
  fx_remove_tree(dir);
}
}  // namespace

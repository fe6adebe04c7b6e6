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
#include "platform/viv_seam.h"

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

int composed, unseen_calls;
bool counted_source(uint32_t *frame, int w, int h) {
  composed++;
  return true;
}
bool counted_unseen() {
  unseen_calls++;
  return true;
}

// Headless, the picture is composed only for a reader: snapshots, the
// present log, the recording, or host_frame; else the source's unseen
// step runs in its place.
TEST(HostPresent, AHeadlessRunComposesOnlyWhatIsRead) {
  std::string dir = fx_temp_dir("present_unseen");
  ASSERT_FALSE(dir.empty());
  struct Case {
    const char *what;
    const char *env, *value;
    bool recording;
    bool composes;
  };
  const std::string log = dir + "/present.log";
  const Case cases[] = {
      {"nothing reads", nullptr, nullptr, false, false},
      {"snapshots", "K390_SNAPSHOT_DIR", dir.c_str(), false, true},
      {"present log", "K390_PRESENT_LOG", log.c_str(), false, true},
      {"recording", nullptr, nullptr, true, true},
  };
  unsetenv("K390_VCLOCK");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.env) setenv(c.env, c.value, 1);
    const auto saved_record_on = viv_seam.record_on;
    if (c.recording) viv_seam.record_on = [] { return true; };
    host_present_log_reset();
    fake_ns = 1000 * MS;
    host_set_clock_fn(fake_clock);
    HostOptions o;
    host_options_default(&o);
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    host_set_frame_source(counted_source, 320, 200);
    host_set_frame_unseen(counted_unseen);
    composed = unseen_calls = 0;
    for (int i = 0; i < 5; i++) {
      fake_ns += 10 * MS;
      host_pump();
    }
    EXPECT_EQ(composed, c.composes ? 5 : 0);
    EXPECT_EQ(unseen_calls, c.composes ? 0 : 5);
    // Reading the frame composes what was not composed yet, once.
    composed = 0;
    host_frame();
    host_frame();
    EXPECT_EQ(composed, c.composes ? 0 : 1);
    host_set_frame_source(nullptr, 320, 200);
    host_shutdown();
    host_set_clock_fn(nullptr);
    viv_seam.record_on = saved_record_on;
    if (c.env) unsetenv(c.env);
  }
  host_present_log_reset();
  fx_remove_tree(dir);
}
}  // namespace

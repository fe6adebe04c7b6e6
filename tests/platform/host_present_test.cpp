// Presentation without a window: the present log and its stamps, the
// first snapshot of a changed frame, the snapshot interval for unchanged
// frames, and the display stream's image taken over without a copy.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include "fixtures/test_dirs.h"
#include "platform/host_internal.h"
#include "platform/vga.h"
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
// The display stream's image as the seam hands it over: a buffer of its
// own, whose first pixels tell it apart.
uint32_t *handed;
int swap_calls, compose_calls;
int swap_answer;
int swap_stub(uint32_t **frame, size_t *cap_px, int w, int h) {
  swap_calls++;
  if (swap_answer <= 0) return swap_answer;
  uint32_t *old = *frame;
  *frame = handed;
  *cap_px = size_t(w) * size_t(h);
  handed = old;
  return 1;
}
bool compose_stub(uint32_t *frame) {
  compose_calls++;
  frame[0] = 0x111111u;
  return true;
}

TEST(HostPresent, TheStreamsImageBecomesTheFrameWithoutACopy) {
  std::string dir = fx_temp_dir("present_swap");
  ASSERT_FALSE(dir.empty());
  const std::string log = dir + "/present.log";
  setenv("K390_PRESENT_LOG", log.c_str(), 1);   // someone reads the frame
  unsetenv("K390_VCLOCK");
  host_present_log_reset();
  fake_ns = 1000 * MS;
  host_set_clock_fn(fake_clock);
  const VivSeam saved = viv_seam;
  viv_seam.canvas_active = [] { return true; };
  viv_seam.compose_vga = compose_stub;
  viv_seam.compose_vga_swap = swap_stub;
  HostOptions o;
  host_options_default(&o);
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  host_set_frame_source(vga_frame_source(), 320, 200);
  const size_t px = 320 * 200;
  uint32_t *image = static_cast<uint32_t *>(std::malloc(px * sizeof(uint32_t)));
  ASSERT_NE(image, nullptr);
  for (size_t i = 0; i < px; i++) image[i] = 0xABC000u + uint32_t(i % 256);
  handed = image;
  swap_answer = 1;
  swap_calls = compose_calls = 0;
  fake_ns += 10 * MS;
  host_pump();
  // Presented from the image's own buffer, whole, and nothing composed.
  EXPECT_EQ(swap_calls, 1);
  EXPECT_EQ(compose_calls, 0);
  EXPECT_EQ(host_frame(), image);
  EXPECT_EQ(host_frame()[px - 1], 0xABC000u + uint32_t((px - 1) % 256));
  // Declined: the frame is composed as before, into the same buffer.
  swap_answer = -1;
  fake_ns += 10 * MS;
  host_pump();
  EXPECT_EQ(swap_calls, 2);
  EXPECT_EQ(compose_calls, 1);
  EXPECT_EQ(host_frame(), image);
  EXPECT_EQ(host_frame()[0], 0x111111u);
  // Any other frame source is left alone.
  host_set_frame_source(half_black, 320, 200);
  fake_ns += 10 * MS;
  host_pump();
  EXPECT_EQ(swap_calls, 2);
  host_set_frame_source(nullptr, 320, 200);
  host_shutdown();   // the image's buffer stays the host's frame
  std::free(handed);   // the host's first buffer, handed back
  handed = nullptr;
  host_set_clock_fn(nullptr);
  viv_seam = saved;
  unsetenv("K390_PRESENT_LOG");
  host_present_log_reset();
  fx_remove_tree(dir);
}
}  // namespace

// A real window under a display: the frame source is presented and the
// presented frames are saved as PNG snapshots.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "support/window_needs.h"

// The system's display libraries (GL driver, D-Bus) keep blocks to the end
// of the process from modules already unloaded, where no suppression can
// name them; the host's own leaks are checked by the headless tests.
extern "C" const char *__lsan_default_options() { return "detect_leaks=0"; }

namespace {
int source_calls;
bool pattern_source(uint32_t *frame, int w, int h) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) frame[y * w + x] = uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40);
  return source_calls++ == 0;
}

bool is_png(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  return in && std::string(sig + 1, 3) == "PNG";
}

TEST(HostWindow, PresentsAndSavesSnapshots) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
  unsetenv("SDL_VIDEO_DRIVER");
  std::string dir = fx_temp_dir("snap");
  ASSERT_FALSE(dir.empty());
  setenv("K390_SNAPSHOT_DIR", dir.c_str(), 1);
  HostOptions o;
  host_options_default(&o);
  o.scale = 1;
  ASSERT_TRUE(host_init(&o));
  EXPECT_FALSE(host_headless());
  host_set_frame_source(pattern_source, 320, 200);
  uint64_t presents = 0;
  for (int i = 0; i < 3000 && presents == 0; i++) {
    host_pump();
    host_present_stats(&presents, nullptr);
  }
  EXPECT_GE(presents, 1u);
  EXPECT_GT(host_refresh_ns(), 0u);
  EXPECT_TRUE(is_png(dir + "/snap0000.png"));
  host_snapshot_now("named");
  EXPECT_TRUE(is_png(dir + "/snap0001_named.png"));
  host_shutdown();
  unsetenv("K390_SNAPSHOT_DIR");
  fx_remove_tree(dir);
}
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (long p; in >> p;) out.push_back(pid_t(p));
  return out;
}

// Ended: no longer listed, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// The fatal message box waits for the user; a termination signal sent
// meanwhile still ends the process.
TEST(HostWindow, TerminationSignalEndsTheFatalMessageBox) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      unsetenv("SDL_VIDEO_DRIVER");
      HostOptions o;
      host_options_default(&o);
      o.scale = 1;
      if (!host_init(&o)) _exit(10);
      if (write(ready[1], "r", 1) != 1) _exit(11);
      host_fatal("a fatal error under a window");
    }
    close(ready[1]);
    pollfd pf = {ready[0], POLLIN, 0};
    char c = 0;
    bool up = poll(&pf, 1, 20000) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    int st = 0;
    std::vector<pid_t> box;
    if (up) {
      usleep(500 * 1000);  // the box is on the screen by now
      box = children_of(pid);
      kill(pid, sig);
      for (int i = 0; i < 100 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(100 * 1000);
    }
    if (waitpid(pid, &st, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      ADD_FAILURE() << "still running 10 s after the signal";
    } else {
      ASSERT_TRUE(up) << "no window";
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "status " << st;
    }
    // A process the box was shown from ends with the program.
    for (pid_t b : box) {
      bool gone = false;
      for (int i = 0; i < 50 && !(gone = process_gone(b)); i++) usleep(100 * 1000);
      if (!gone) kill(b, SIGKILL);
      EXPECT_TRUE(gone) << "box process " << b << " outlived the program";
    }
  }
}
}  // namespace

// The game folder lookup, the window and frame sizes, fatal errors and the
// crash line in k390.log.
#include <gtest/gtest.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "fixtures/test_dirs.h"
#include "platform/host_internal.h"

namespace {
// Checks the host layer from the outside: options go in through host_init, and results come back
// through its getters, the log file and the exit status of child processes. The path, size and
// mouse tests run a headless host and end it with host_shutdown. The HostLog tests start no host;
// a LogFolder object sends k390.log to a temporary folder, where the tests read it back. The log's
// place depends on environment variables and a program folder shared by the whole process, so
// LogFolder restores the variables and clears that folder afterwards.
void headless_init(const char *game_dir = "Game", int scale = 3, int aspect43 = 1) {
  HostOptions o;
  host_options_default(&o);
  o.game_dir = game_dir;
  o.scale = scale;
  o.aspect43 = uint8_t(aspect43);
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
}

struct PathCase {
  const char *name;
  // Lets a name without a match through as it was spelled: NOPE.DAT gives null when this is false
  // and the folder plus NOPE.DAT when it is true.
  bool allow_missing;
  const char *found;  // the file name in the folder, null when not found
};

TEST(HostGamePath, CaseInsensitiveInsideTheFolderOnly) {
  std::string dir = fx_temp_dir("gamepath");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(fx_write_file(dir + "/pixdrive.exe", "x", 1));
  ASSERT_TRUE(fx_write_file(dir + "/Roster.fil", "x", 1));
  headless_init(dir.c_str());
  // The rejected spellings all pass allow_missing as true, so their null comes from the form of
  // the name and not from the file being absent.
  const PathCase cases[] = {
      {"PIXDRIVE.EXE", false, "pixdrive.exe"},
      {"pixdrive.exe", false, "pixdrive.exe"},
      {"ROSTER.FIL", false, "Roster.fil"},
      {"NOPE.DAT", false, nullptr},
      {"NOPE.DAT", true, "NOPE.DAT"},
      {"..", true, nullptr},
      {"../pixdrive.exe", true, nullptr},
      {"..PIXDRIVE.EXE", true, nullptr},
      {"/etc/passwd", true, nullptr},
      {"sub/pixdrive.exe", true, nullptr},
      {"sub\\pixdrive.exe", true, nullptr},
      {"C:PIXDRIVE.EXE", true, nullptr},
      {"c:\\GAME\\PIXDRIVE.EXE", true, nullptr},
      {"", true, nullptr},
      {".", true, nullptr},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.name);
    char *p = host_game_path(c.name, c.allow_missing);
    if (!c.found) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(p), dir + "/" + c.found);
    }
    host_free(p);
  }
  EXPECT_EQ(std::string(host_game_dir()), dir);
  host_shutdown();
  fx_remove_tree(dir);
}

struct NominalCase {
  int scale;
  int aspect43;
  const char *window_env;
  int w, h;
};

TEST(HostSizes, NominalSizeTable) {
  // Without a usable K390_WINDOW the size is the scale times 320 by 240, or 320 by 200 with
  // aspect43 off, and scale 0 counts as 3. The texts 200x100, 9000x1000 and 800 fall back to that
  // size. With INT_MAX the product would overflow an int, so both sides stop at INT_MAX.
  const NominalCase cases[] = {
      {3, 1, nullptr, 960, 720},
      {0, 1, nullptr, 960, 720},
      {0, 0, nullptr, 960, 600},
      {2, 0, nullptr, 640, 400},
      {3, 1, "200x100", 960, 720},
      {3, 1, "1920x1080", 1920, 1080},
      {3, 1, "9000x1000", 960, 720},
      {3, 1, "800", 960, 720},
      {INT_MAX, 1, nullptr, INT_MAX, INT_MAX},
  };
  for (const NominalCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << " " << (c.window_env ? c.window_env : "-"));
    if (c.window_env) setenv("K390_WINDOW", c.window_env, 1);
    else unsetenv("K390_WINDOW");
    headless_init("Game", c.scale, c.aspect43);
    int w = 0, h = 0;
    host_nominal_size(&w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    host_shutdown();
  }
  unsetenv("K390_WINDOW");
}

TEST(HostSizes, FrameResizeKeepsTheBufferWhole) {
  headless_init();
  EXPECT_EQ(host_frame_w(), 320);
  // With aspect43 on, the display height is 6/5 of the frame height: 200 lines show as 240 and 400
  // as 480.
  EXPECT_EQ(host_display_h(), 240);
  host_resize_frame(640, 400);
  EXPECT_EQ(host_display_h(), 480);
  host_resize_frame(2000, 1500);
  // Fetched after the resize, so the pointer is not one to an earlier, smaller buffer. Writing all
  // 3,000,000 pixels and reading the last through a fresh call shows that the whole size is backed
  // by memory.
  uint32_t *f = host_frame();
  for (int i = 0; i < 2000 * 1500; i++) f[i] = uint32_t(i);
  EXPECT_EQ(host_frame()[2000 * 1500 - 1], uint32_t(2000 * 1500 - 1));
  // Sizes below 1 become 1 on each side, and 6/5 of one line is cut down to 1.
  host_resize_frame(-3, 0);
  EXPECT_EQ(host_frame_w(), 1);
  EXPECT_EQ(host_frame_h(), 1);
  EXPECT_EQ(host_display_h(), 1);
  host_resize_frame(100000, 1);
  EXPECT_EQ(host_frame_w(), 16384);
  // A frame source has a tighter limit than a plain resize: 1000 by 1000 comes out as 640 by 400.
  host_set_frame_source(nullptr, 1000, 1000);
  EXPECT_EQ(host_frame_w(), 640);
  EXPECT_EQ(host_frame_h(), 400);
  host_shutdown();
  headless_init("Game", 3, 0);
  host_resize_frame(640, 400);
  EXPECT_EQ(host_display_h(), 400);
  host_shutdown();
}

struct MouseGrid {
  int aspect43;
  int w, h;  // frame size
};

// A pointer placed on a frame pixel reads back as that pixel, for every
// pixel, whether the presentation is stretched to 4:3 or not.
TEST(HostMouse, WarpedPositionReadsBackExactly) {
  const MouseGrid grids[] = {{1, 320, 200}, {0, 320, 200}, {1, 640, 400}};
  for (const MouseGrid &g : grids) {
    SCOPED_TRACE(::testing::Message() << g.w << "x" << g.h << " aspect " << g.aspect43);
    headless_init("Game", 3, g.aspect43);
    host_resize_frame(g.w, g.h);
    // Counts every wrong pixel, but only the first five are reported, as a broken mapping could
    // fail at all 256,000 pixels of the largest grid.
    int wrong = 0;
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++) {
        host_mouse_warp(x, y);
        int rx = -1, ry = -1;
        host_mouse_read(&rx, &ry, nullptr);
        if ((rx != x || ry != y) && wrong++ < 5) ADD_FAILURE() << "(" << x << "," << y << ") read " << rx << "," << ry;
      }
    EXPECT_EQ(wrong, 0);
    host_shutdown();
  }
}

// The block runs in a child process, since host_fatal ends the process it is called in. The text
// is searched for in the child's stderr as a regular expression.
TEST(HostLogDeath, FatalLogsAndExits3) {
  EXPECT_EXIT(
      {
        headless_init();
        host_fatal("Game file %s not found", "SORTY.EXE");
      },
      ::testing::ExitedWithCode(3), "k390: fatal: Game file SORTY.EXE not found");
}

std::vector<std::string> read_lines(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "YYYY-MM-DD HH:MM:SS " at the start of a log line.
bool stamped(const std::string &line) {
  // The length is tested first because the last index used is 19; the stamp with its trailing
  // space takes 20 characters.
  if (line.size() < 20 || line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':' || line[19] != ' ')
    return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!std::isdigit(static_cast<unsigned char>(line[size_t(i)]))) return false;
  return true;
}

// Points the log at a folder of the test's own for its lifetime, and puts
// back the folder and the variables that choose it.
class LogFolder {
 public:
  LogFolder() : dir(fx_temp_dir("logcase")) {
    for (const char *v : {"K390_LOG_DIR", "XDG_STATE_HOME", "HOME"}) {
      const char *s = std::getenv(v);
      // An unset variable and an empty one both give an empty value, so the flag keeps them apart
      // for the destructor.
      saved_.push_back({v, s ? s : "", s != nullptr});
    }
    setenv("K390_LOG_DIR", dir.c_str(), 1);
    host_log_set_program_dir(nullptr);
  }
  ~LogFolder() {
    for (const Saved &s : saved_)
      if (s.set) setenv(s.name, s.value.c_str(), 1);
      else unsetenv(s.name);
    host_log_set_program_dir(nullptr);
    chmod(dir.c_str(), 0700);
    fx_remove_tree(dir);
  }
  std::string log() const { return dir + "/k390.log"; }
  const std::string dir;

 private:
  struct Saved {
    const char *name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

// A message with control characters stays one stamped line in the log,
// so no text can forge a second entry; stderr gets it as written.
TEST(HostLog, ControlCharactersAreEscapedOnOneLine) {
  LogFolder lf;
  ASSERT_EQ(std::string(host_log_path()), lf.log());
  const char *raw = "/x\n2099-01-01 00:00:00 crash: forged\r\t\x01\x1b[2J\x7f end";
  ::testing::internal::CaptureStderr();
  host_log_error("cannot open %s", raw);
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string text = "cannot open /x\\n2099-01-01 00:00:00 crash: forged\\r\\t\\x01\\x1b[2J\\x7f end";
  EXPECT_EQ(err, std::string("k390: cannot open ") + raw + "\n");
  std::vector<std::string> lines = read_lines(lf.log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(stamped(lines[0])) << lines[0];
  EXPECT_EQ(lines[0].substr(20), text);
}

struct RotateCase {
  size_t old_bytes;  // size of the k390.log already there
  bool rotated;
};

TEST(HostLog, RotatesPastOneMegabyte) {
  const size_t MB = size_t(1) << 20;
  // The size before the new entry decides: 1048575 bytes stay although the 30-byte entry takes the
  // file past a megabyte, while 1048576 bytes are moved to k390.log.1.
  const RotateCase cases[] = {{MB - 1, false}, {MB, true}, {MB + 5000, true}};
  for (const RotateCase &c : cases) {
    SCOPED_TRACE(c.old_bytes);
    LogFolder lf;
    std::string old(c.old_bytes, 'o');
    for (size_t i = 99; i < old.size(); i += 100) old[i] = '\n';
    ASSERT_TRUE(fx_write_file(lf.log(), old.data(), old.size()));
    ASSERT_TRUE(fx_write_file(lf.log() + ".1", "older\n", 6));
    ::testing::internal::CaptureStderr();
    host_log_error("new entry");
    ::testing::internal::GetCapturedStderr();
    struct stat st;
    ASSERT_EQ(stat(lf.log().c_str(), &st), 0);
    const size_t entry = 20 + std::strlen("new entry\n");
    if (c.rotated) {
      EXPECT_EQ(size_t(st.st_size), entry);
      ASSERT_EQ(stat((lf.log() + ".1").c_str(), &st), 0);
      EXPECT_EQ(size_t(st.st_size), c.old_bytes);
    } else {
      EXPECT_EQ(size_t(st.st_size), c.old_bytes + entry);
      EXPECT_EQ(read_lines(lf.log() + ".1"), std::vector<std::string>{"older"});
    }
  }
}

// A FIFO in place of the log is not opened for writing (it would block
// until someone reads it); the message still reaches stderr.
TEST(HostLog, FifoInPlaceOfTheLogIsSkipped) {
  LogFolder lf;
  ASSERT_EQ(mkfifo(lf.log().c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  host_log_error("to stderr only");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "k390: to stderr only\n");
}

struct FolderCase {
  const char *what;
  const char *log_dir;   // K390_LOG_DIR below the case folder, null: unset
  const char *prog;      // the program's folder below the case folder
  bool prog_read_only;   // the program's folder exists but is read-only
  const char *xdg;       // XDG_STATE_HOME, below the case folder when it starts with '/'
  const char *home;      // HOME below the case folder
  const char *expect;    // the log's path below the case folder
};

// The rows fix the order of choice: K390_LOG_DIR, then the program's folder if it can be written,
// then an absolute XDG_STATE_HOME, then .local/state under HOME. The last two get a k390-vivid
// folder inside them.
TEST(HostLog, FolderChoice) {
  const FolderCase cases[] = {
      {"writable program folder", nullptr, "/prog", false, "/state", "/home", "/prog/k390.log"},
      {"missing program folder", nullptr, "/gone", false, "/state", "/home", "/state/k390-vivid/k390.log"},
      {"read-only program folder", nullptr, "/prog", true, "/state", "/home", "/state/k390-vivid/k390.log"},
      {"no XDG_STATE_HOME", nullptr, "/gone", false, nullptr, "/home", "/home/.local/state/k390-vivid/k390.log"},
      {"relative XDG_STATE_HOME", nullptr, "/gone", false, "state", "/home", "/home/.local/state/k390-vivid/k390.log"},
      {"K390_LOG_DIR first", "/direct", "/prog", false, "/state", "/home", "/direct/k390.log"},
  };
  for (const FolderCase &c : cases) {
    SCOPED_TRACE(c.what);
    LogFolder lf;
    const std::string &d = lf.dir;
    // Permissions do not hold back the superuser.
    if (c.prog_read_only && geteuid() == 0) continue;
    if (c.log_dir) setenv("K390_LOG_DIR", (d + c.log_dir).c_str(), 1);
    else unsetenv("K390_LOG_DIR");
    if (!c.xdg) unsetenv("XDG_STATE_HOME");
    else setenv("XDG_STATE_HOME", c.xdg[0] == '/' ? (d + c.xdg).c_str() : c.xdg, 1);
    setenv("HOME", (d + c.home).c_str(), 1);
    // Only /prog is made here. Other rows expect an entry under /state, /home or /direct, so the
    // log code has to create the missing folders itself.
    ASSERT_EQ(mkdir((d + "/prog").c_str(), 0700), 0);
    std::string prog = d + c.prog;
    host_log_set_program_dir(prog.c_str());
    // Write permission goes away after the folder was handed over, so the row passes only if
    // writability is judged later than that call.
    if (c.prog_read_only) chmod(prog.c_str(), 0500);
    const char *path = host_log_path();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), d + c.expect);
    ::testing::internal::CaptureStderr();
    host_log_error("where am I");
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines = read_lines(d + c.expect);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(20), "where am I");
    // Gives back write permission before LogFolder deletes the tree. For the rows with /gone the
    // call fails, and its result is not used.
    chmod(prog.c_str(), 0700);
  }
}

char crash_name[64];
// Hands out a static buffer without allocating, which keeps it fit for use inside a signal
// handler.
const char *crash_where() { return crash_name; }

// Both raised and terminate end in raise(); they differ only in the signal and in whether a crash
// line is expected. A fault is a real bad write, and sent_by_other has a forked process send the
// signal.
enum class CrashHow { raised, fault, sent_by_other, terminate };

struct CrashCase {
  CrashHow how;
  int sig;
  const char *middle;  // text between the exception code and " in NAME"; null: no crash line
};

// Only a fault writes the crash line, and the line tells a fault's address
// from a signal sent by a process.
TEST(HostLogDeath, CrashLineOnFaultsOnly) {
  const CrashCase cases[] = {
      {CrashHow::fault, SIGSEGV, " at 0x10"},
      {CrashHow::raised, SIGSEGV, " raised by the program itself"},
      {CrashHow::raised, SIGABRT, " raised by the program itself"},
      {CrashHow::sent_by_other, SIGBUS, " sent by process [0-9]+"},
      {CrashHow::terminate, SIGTERM, nullptr},
  };
  int n = 0;
  for (const CrashCase &c : cases) {
    SCOPED_TRACE(int(c.how));
    LogFolder lf;
    // The process id and a counter make the name differ for each row, so a line found in the log
    // belongs to this row's child.
    std::snprintf(crash_name, sizeof crash_name, "CRASHPROG-%d-%d.EXE", int(getpid()), n++);
    char code[16];
    std::snprintf(code, sizeof code, "%08X", unsigned(c.sig));
    std::string expect_err = c.middle ? std::string("k390: crash: exception ") + code + c.middle + " in CRASHPROG-" : "";
    EXPECT_EXIT(
        {
          host_install_crash_log(crash_where);
          if (c.how == CrashHow::fault) {
            // Address 16 is the 0x10 in the expected text. The volatile keeps the compiler from
            // reasoning about a constant bad address and dropping the write.
            volatile uintptr_t bad = 16;
            *reinterpret_cast<volatile int *>(bad) = 1;
          } else if (c.how == CrashHow::sent_by_other) {
            // Read before fork, because in the forked process getpid would give that process's own
            // id.
            pid_t me = getpid();
            if (fork() == 0) {
              kill(me, c.sig);
              _exit(0);
            }
            for (;;) pause();
          } else {
            raise(c.sig);
          }
        },
        ::testing::KilledBySignal(c.sig), expect_err);
    std::string hit;
    for (const std::string &line : read_lines(lf.log()))
      if (line.find(crash_name) != std::string::npos) hit = line;
    if (!c.middle) {
      EXPECT_EQ(hit, "");
      continue;
    }
    ASSERT_FALSE(hit.empty()) << "no crash line in " << lf.log();
    EXPECT_TRUE(stamped(hit)) << hit;
    // Starts at the space that ends the stamp: 18 characters of text, 8 hex digits and a space
    // make 27.
    EXPECT_EQ(hit.substr(19, 27), std::string(" crash: exception ") + code + " ");
    EXPECT_EQ(hit.substr(hit.size() - std::string(crash_name).size() - 4), std::string(" in ") + crash_name);
  }
}
}  // namespace

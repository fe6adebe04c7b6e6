// What the launcher's window tests share: the launcher started under a
// real X server and a window manager with settings and a stand-in game of
// the test's own, driven with xdotool, and the questions they ask of the
// screen and of the processes.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/test_dirs.h"
#include "platform/keymap.h"
#include "screenshot.h"
#include "support/read_only_folder.h"
#include "support/window_needs.h"
#include "wm_close.h"
#include "x_screen.h"

extern char **environ;

const char *const kRequired[] = {"K390.COM",  "REVAZ.EXE", "HGT_LOGO.EXE", "RIZIVO.EXE",   "RUZOZ.EXE",
                                 "SORTY.EXE", "ZAD.EXE",   "RELAY.EXE",    "PIXDRIVE.EXE", "AUXL.EXE"};

inline std::string ReadFile(const std::string &path) {
  std::string bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

inline bool WriteFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
  return fx_write_file(path, text.data(), text.size()) && chmod(path.c_str(), mode) == 0;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// A shell command's output with the last line feed taken off. The X tools
// are given 30 s at most: one that waits for what never comes (xdotool's
// --sync for a focus the window manager gives elsewhere, a server that no
// longer answers) fails its test instead of holding it until its timeout.
inline std::string Sh(const std::string &command) {
  std::string out;
  const bool xTool = command.rfind("xdotool ", 0) == 0 || command.rfind("xprop ", 0) == 0 ||
                     command.rfind("xwininfo ", 0) == 0;
  FILE *p = popen(((xTool ? "timeout 30 " : "") + command).c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::string Quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool WaitFor(const std::string &path, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    Pause(100);
  }
  return false;
}

// Whether the process has ended: gone, or a zombie that its new parent has
// not taken yet.
inline bool Ended(pid_t process) {
  const std::string stat = ReadFile("/proc/" + std::to_string(process) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.find(" Z ", close) == close + 1;
}

// The message boxes and the dialog the launcher shows: windows of its
// process titled as the dialog is.
inline int TitledWindows(pid_t pid) {
  const std::string found =
      Sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^K-390V Vivid$'");
  return found.empty() ? 0 : static_cast<int>(Lines(found + "\n").size());
}

inline int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The window the window manager has given the focus (its X id in decimal,
// as xdotool prints it); empty when there is none.
inline std::string ActiveWindow() {
  const std::string line = Sh("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
  const size_t hash = line.find("# 0x");
  if (hash == std::string::npos) return "";
  const unsigned long id = std::strtoul(line.c_str() + hash + 2, nullptr, 16);
  return id ? std::to_string(id) : "";
}

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
    K390_NEEDS(!Sh("command -v xdotool").empty(), "xdotool missing (setup.sh installs it)");
    root = fx_temp_dir("launcher_window");
    ASSERT_FALSE(root.empty());
    game = root + "/game";
    settings = root + "/settings";
    progDir = root + "/prog dir";
    argvFile = root + "/argv.txt";
    for (const std::string &d : {game, settings, progDir}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (const char *name : kRequired) ASSERT_TRUE(WriteFile(game + "/" + name, "x"));
    // The stand-in game: its working folder, each argument on a line and the
    // audio driver it was given, written whole by a rename.
    program = progDir + "/standin";
    ASSERT_TRUE(WriteFile(program,
                          "#!/bin/sh\n{ pwd; echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; "
                          "echo \"SDL_AUDIO_DRIVER=$SDL_AUDIO_DRIVER\"; } > " +
                              Quoted(argvFile + ".tmp") + " && mv " + Quoted(argvFile + ".tmp") + " " +
                              Quoted(argvFile) + "\n",
                          0755));
  }
  void TearDown() override {
    for (pid_t g : games) {
      if (IsGame(g)) kill(g, SIGKILL);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!root.empty()) fx_remove_tree(root);
  }

  void WriteSettings(const std::string &extra) {
    ASSERT_TRUE(WriteFile(settings + "/settings.ini",
                          "[Game]\nGameFolder=" + game + "\nProgram=" + program + "\n" + extra));
  }

  // Starts the launcher with a loud audio driver in its environment, which
  // Sound off must replace for the game, and with launcherEnv's changes to
  // the test's own. With focus it is given the focus once shown, as a user
  // who clicks it; without, it is left as the window manager has it.
  void Start(int settleMs = 500, bool focus = true) {
    std::vector<std::string> env;
    auto changed = [this](const std::string &entry) {
      if (entry.rfind("SDL_AUDIO_DRIVER=", 0) == 0) return true;
      for (const std::string &own : launcherEnv) {
        if (entry.rfind(own.substr(0, own.find('=')) + "=", 0) == 0) return true;
      }
      return false;
    };
    for (char **e = environ; *e; e++) {
      if (!changed(*e)) env.push_back(*e);
    }
    env.push_back("SDL_AUDIO_DRIVER=alsa");
    for (const std::string &own : launcherEnv) {
      if (own.find('=') != std::string::npos) env.push_back(own);
    }
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = K390_LAUNCHER_BIN;
    std::vector<std::string> args = launcherArgs;
    if (args.empty()) args = {"--settings-dir", settings};
    std::vector<char *> argv = {bin.data()};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The launcher's error stream, where GTK complains about sizes.
    errFile = root + "/launcher.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A process group of its own, as a shell gives a program it starts,
    // when a test sends a signal to the whole group.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    const int err = posix_spawn(&pid, bin.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(err, 0);
    // The search is made again when xdotool ends early: it does when a
    // window it looks at goes meanwhile (an earlier program's).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window.clear(), std::chrono::steady_clock::now() < until) {
      window = Sh("timeout 20 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                  " --name '^K-390V Vivid$' 2>/dev/null | head -n 1");
      if (!window.empty()) break;
      Pause(100);
    }
    ASSERT_FALSE(window.empty()) << "the dialog did not open";
    Pause(settleMs);  // the first layout and the status line
    if (focus) Sh("xdotool windowfocus --sync " + window);
  }

  void Keys(const std::string &keys) {
    Sh("xdotool key --clearmodifiers --delay 80 " + keys);
    Pause(300);
  }

  // A window on the screen as X has it, without a window manager's frame
  // (left, top, width, height).
  static std::vector<int> Client(const std::string &window) {
    int x = -99999, y = -99999, w = 0, h = 0;
    for (const std::string &line : Lines(Sh("xwininfo -id " + window) + "\n")) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const int v = std::atoi(line.c_str() + colon + 1);
      if (line.find("Absolute upper-left X") != std::string::npos) x = v;
      if (line.find("Absolute upper-left Y") != std::string::npos) y = v;
      if (line.find("  Width") == 0) w = v;
      if (line.find("  Height") == 0) h = v;
    }
    return {x, y, w, h};
  }
  // The dialog's frame on the screen (left, top, width, height): its client
  // window as X has it, widened by the frame extents the window manager
  // gives it (none without one).
  std::vector<int> Frame() {
    const std::vector<int> c = Client(window);
    const int x = c[0], y = c[1], w = c[2], h = c[3];
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::string ext = Sh("xprop -id " + window + " _NET_FRAME_EXTENTS");
    const size_t eq = ext.find('=');
    if (eq != std::string::npos) std::sscanf(ext.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
    return {x - left, y - top, w + left + right, h + top + bottom};
  }
  std::pair<int, int> Position() {
    const std::vector<int> f = Frame();
    return {f[0], f[1]};
  }
  std::pair<int, int> ScreenSize() {
    int w = 0, h = 0;
    std::sscanf(Sh("xdotool getdisplaygeometry").c_str(), "%d %d", &w, &h);
    return {w, h};
  }
  std::pair<int, int> Size() {
    const std::string geo = Sh("xdotool getwindowgeometry --shell " + window);
    int w = 0, h = 0;
    for (const std::string &line : Lines(geo + "\n")) {
      if (line.rfind("WIDTH=", 0) == 0) w = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) h = std::atoi(line.c_str() + 7);
    }
    return {w, h};
  }

  // Waits up to tenths tenths of a second for the launcher to end; its
  // exit status (-1 while it runs on, pid then still set).
  int WaitForExit(int tenths) {
    int status = -1;
    for (int i = 0; i < tenths && pid > 0; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) pid = 0;
      else Pause(100);
    }
    return status;
  }

  // Closes the dialog with Escape and waits for the launcher to end.
  void CloseAndWait() {
    Keys("Escape");
    const int status = WaitForExit(150);
    ASSERT_EQ(pid, 0) << "Escape did not close the launcher";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectNoGtkComplaint();
  }

  // GTK warns on its error stream when a control gets less than it needs.
  void ExpectNoGtkComplaint() {
    const std::string err = ReadFile(errFile);
    EXPECT_EQ(err.find("Gtk-"), std::string::npos) << err;
  }

  // Children of the launcher that ended and were not waited for (zombies),
  // or those that have not ended.
  int ZombieChildren(bool zombies = true) {
    int count = 0;
    DIR *proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent *e = readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid &&
          (state == 'Z') == zombies)
        count++;
    }
    closedir(proc);
    return count;
  }

  // A click on Play, in the buttons row at the bottom right, as a mouse user
  // starts the game; times clicks, delayMs apart, are a double click or
  // more.
  void ClickPlay(int times = 1, int delayMs = 150) {
    const auto size = Size();
    Sh("xdotool mousemove --window " + window + " " + std::to_string(size.first - 150) + " " +
       std::to_string(size.second - 30) + " click --repeat " + std::to_string(times) + " --delay " +
       std::to_string(delayMs) + " 1");
  }

  std::string Ini() { return ReadFile(settings + "/settings.ini"); }

  // Holds the keyboard while the launcher starts, so that the dialog is
  // shown but not activated (as xfwm4 leaves a new dialog at times), checks
  // its frame with check, lets the keyboard go and clicks into the dialog's
  // margin as a user does, and checks the frame again: the click must not
  // move it. The dialog is left with the focus.
  template <class Check>
  void StartUnactivated(const Check &check) {
    KeyboardHeld keyboard;
    ASSERT_TRUE(keyboard.held()) << "the keyboard could not be held";
    Start(500, false);
    const std::vector<int> shown = Frame();
    {
      SCOPED_TRACE("shown, not activated");
      check(shown);
    }
    keyboard.LetGo();
    Sh("xdotool mousemove --window " + window + " 4 4 click 1");
    Pause(500);
    Sh("xdotool windowfocus --sync " + window);
    SCOPED_TRACE("clicked");
    const std::vector<int> clicked = Frame();
    EXPECT_EQ(std::make_pair(clicked[0], clicked[1]), std::make_pair(shown[0], shown[1]))
        << "the dialog moved when it was clicked";
    check(clicked);
  }

  // The processes whose parent is the launcher.
  std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    if (!proc) return children;
    while (dirent *e = readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
      const size_t close = stat.rfind(')');
      int parent = 0;
      char state = 0;
      if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
          parent == pid)
        children.push_back(std::atoi(e->d_name));
    }
    closedir(proc);
    return children;
  }

  // Whether the process runs the game program.
  static bool IsGame(pid_t process) {
    char exe[PATH_MAX], game[PATH_MAX];
    const ssize_t n = readlink(("/proc/" + std::to_string(process) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0 || !realpath(K390_VIVID_BIN, game)) return false;
    exe[n] = 0;
    return std::string(exe) == game;
  }

  pid_t pid = 0;
  bool ownGroup = false;  // the launcher starts in a process group of its own
  std::vector<pid_t> games;  // games started by Play, which outlive the launcher: ended by the test
  // Changes to the launcher's environment: NAME=VALUE sets, a bare NAME
  // takes the variable out.
  std::vector<std::string> launcherEnv;
  // The launcher's arguments; none given, --settings-dir and the test's folder.
  std::vector<std::string> launcherArgs;
  std::string root, game, settings, progDir, program, argvFile, window, errFile;
};

// The launcher under a real X server and a window manager: settings changed
// with xdotool's key and mouse events are saved on close, Play starts a
// stand-in game program with the expected arguments, folder and environment
// and does not leave it a zombie, a missing game file or a program that
// cannot run keeps Play off or gives one message, closing during a Mac art
// test ends both, the mnemonics reach their controls, the dialog can be made
// larger, its place is kept from start to start and inside the screen from
// its first showing on, activated or not, Play's boxes (a save that failed,
// told before the game starts, and the refusal of a second game on one
// folder) show over the first game's window, full screen or not, a
// --settings-dir without its folder is told in a box, and no run prints a
// GTK warning.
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

namespace {

const char *const kRequired[] = {"K390.COM",  "REVAZ.EXE", "HGT_LOGO.EXE", "RIZIVO.EXE",   "RUZOZ.EXE",
                                 "SORTY.EXE", "ZAD.EXE",   "RELAY.EXE",    "PIXDRIVE.EXE", "AUXL.EXE"};

std::string ReadFile(const std::string &path) {
  std::string bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

bool WriteFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
  return fx_write_file(path, text.data(), text.size()) && chmod(path.c_str(), mode) == 0;
}

std::vector<std::string> Lines(const std::string &text) {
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

// A shell command's output with the last line feed taken off.
std::string Sh(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::string &path, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    Pause(100);
  }
  return false;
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
    window = Sh("timeout 20 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                " --name '^K-390V Vivid$' | head -n 1");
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
  // starts the game; times clicks are a double click or more.
  void ClickPlay(int times = 1) {
    const auto size = Size();
    Sh("xdotool mousemove --window " + window + " " + std::to_string(size.first - 150) + " " +
       std::to_string(size.second - 30) + " click --repeat " + std::to_string(times) + " --delay 150 1");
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

TEST_F(LauncherWindow, ChangedSettingsAreSavedAndPlayStartsTheGame) {
  WriteSettings("");
  Start();
  Screenshot("launcher_dialog");
  // The mnemonics: full screen on, Sound off, one more game speed tick.
  Keys("alt+l alt+o alt+s Up Tab");
  Screenshot("launcher_dialog_changed");
  ClickPlay();
  ASSERT_TRUE(WaitFor(argvFile, 15)) << "Play did not start the game program";
  const std::vector<std::string> want = {progDir,  program, "--game-dir",   game,
                                         "--scale", "3",     "--aspect",     "4:3",
                                         "--frame-ticks", "8", "--fullscreen", "SDL_AUDIO_DRIVER=dummy"};
  EXPECT_EQ(Lines(ReadFile(argvFile)), want) << "working folder, arguments and the silent audio driver";
  // The stand-in wrote its list last but may run on a moment: once it has
  // ended (no child of the launcher runs), the launcher takes its end.
  int running = -1, zombies = -1;
  for (int i = 0; i < 100 && (running = ZombieChildren(false)) != 0; i++) Pause(100);
  ASSERT_EQ(running, 0) << "the game program has not ended";
  for (int i = 0; i < 100 && (zombies = ZombieChildren()) != 0; i++) Pause(100);
  EXPECT_EQ(zombies, 0) << "the ended game is left a zombie";
  CloseAndWait();
  const std::string ini = Ini();
  for (const char *entry : {"Fullscreen=1", "Sound=0", "FrameTicks=8", "Scale=3", "Wide=1"}) {
    EXPECT_NE(ini.find(std::string("\n") + entry + "\n"), std::string::npos) << entry << " in\n" << ini;
  }
  EXPECT_NE(ini.find("\nGameFolder=" + game + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Windows]\nGame="), std::string::npos) << ini;
}

TEST_F(LauncherWindow, MissingGameFileKeepsPlayOff) {
  ASSERT_EQ(unlink((game + "/SORTY.EXE").c_str()), 0);
  WriteSettings("");
  Start();
  Screenshot("launcher_missing_file");
  Keys("alt+p Return");
  Pause(1500);
  struct stat st;
  EXPECT_NE(stat(argvFile.c_str(), &st), 0) << "Play started the game without SORTY.EXE";
  CloseAndWait();
}

// The stand-in game as the Mac art tester: it notes each call and answers
// with the exit code the test gives it.
void WriteArtTester(const std::string &program, const std::string &log, int code) {
  ASSERT_TRUE(WriteFile(program,
                        "#!/bin/sh\nif [ \"$3\" = --mac-art-test ]; then echo \"$1 $2 $3\" >> " + Quoted(log) +
                            "; exit " + std::to_string(code) + "; fi\ntouch " + Quoted(log + ".played") + "\n",
                        0755));
}

TEST_F(LauncherWindow, MacArtArchiveTestedOnceTheDialogShows) {
  const std::string archive = root + "/k v.sit";
  ASSERT_TRUE(WriteFile(archive, "not an archive"));
  const std::string log = root + "/art.log";
  for (int code : {1, 0}) {
    SCOPED_TRACE(code);
    unlink(log.c_str());
    unlink((log + ".played").c_str());
    WriteArtTester(program, log, code);
    WriteSettings("MacCockpit=1\nMacArt=  " + archive + " \n");
    Start();
    ASSERT_TRUE(WaitFor(log, 15)) << "the archive was not tested";
    Pause(800);
    Screenshot(code ? "launcher_mac_art_refused" : "launcher_mac_art_usable");
    // The test ran once, with the trimmed path, though the status was taken
    // again on showing and on activation.
    EXPECT_EQ(ReadFile(log), "--mac-art " + archive + " --mac-art-test\n");
    ClickPlay();
    Pause(1500);
    struct stat st;
    EXPECT_EQ(stat((log + ".played").c_str(), &st) == 0, code == 0) << "Play is on exactly for usable art";
    CloseAndWait();
  }
}

// Closing the dialog while the Mac art test runs ends the test at once,
// then the dialog: the launcher exits with 0 and the settings are saved.
TEST_F(LauncherWindow, ClosingDuringTheMacArtTestEndsBoth) {
  const std::string archive = root + "/art.sit", testerPid = root + "/tester.pid";
  ASSERT_TRUE(WriteFile(archive, "SIT!"));
  ASSERT_TRUE(WriteFile(program,
                        "#!/bin/sh\nif [ \"$3\" = --mac-art-test ]; then echo $$ > " + Quoted(testerPid + ".tmp") +
                            " && mv " + Quoted(testerPid + ".tmp") + " " + Quoted(testerPid) + "; exec sleep 60; fi\n",
                        0755));
  for (const char *how : {"Escape", "Close"}) {
    SCOPED_TRACE(how);
    unlink(testerPid.c_str());
    WriteSettings("MacCockpit=1\nMacArt=" + archive + "\n");
    Start();
    ASSERT_TRUE(WaitFor(testerPid, 15)) << "the archive test did not start";
    const pid_t tester = std::atoi(ReadFile(testerPid).c_str());
    ASSERT_GT(tester, 0);
    Screenshot("launcher_mac_art_checking");
    const auto start = std::chrono::steady_clock::now();
    if (std::string(how) == "Escape") {
      Keys("Escape");
    } else {
      const auto size = Size();
      Sh("xdotool mousemove --window " + window + " " + std::to_string(size.first - 45) + " " +
         std::to_string(size.second - 30) + " click 1");
    }
    const int status = WaitForExit(150);
    ASSERT_EQ(pid, 0) << "the launcher did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "it waited for the test";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    bool gone = false;
    for (int i = 0; i < 50 && !gone; i++) {
      gone = kill(tester, 0) != 0;
      if (!gone) Pause(100);
    }
    if (!gone) kill(tester, SIGKILL);
    EXPECT_TRUE(gone) << "the test is still running";
    EXPECT_NE(Ini().find("[Windows]\nGame="), std::string::npos) << "settings saved on close:\n" << Ini();
    EXPECT_NE(Ini().find("\nMacCockpit=1\n"), std::string::npos) << Ini();
  }
}

// A text file with the execute bit (as every file has on a FAT drive) is no
// program: its start fails with one message, and the shell never runs it.
TEST_F(LauncherWindow, ProgramThatCannotRunGivesOneMessage) {
  const std::string marker = root + "/ran-by-sh";
  ASSERT_TRUE(WriteFile(program, "touch " + Quoted(marker) + "\n", 0755));
  WriteSettings("");
  Start();
  ClickPlay();
  const std::string boxes = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^K-390V Vivid$'";
  std::string all;
  for (int i = 0; i < 50 && Lines(all + "\n").size() < 2; i++) {
    Pause(100);
    all = Sh(boxes);
  }
  EXPECT_EQ(Lines(all + "\n").size(), 2u) << "the dialog and exactly one message box";
  Screenshot("launcher_start_failed");
  Keys("Return");
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0) << "the file was run by the shell";
  EXPECT_EQ(Lines(Sh(boxes) + "\n").size(), 1u) << "the message box closed with Return";
  CloseAndWait();
  EXPECT_NE(Ini().find("\nSound=1\n"), std::string::npos) << "Play saved the settings first";
}

// A program without the execute bit is named by the status check: Play
// stays off, so no start is tried and no message box comes.
TEST_F(LauncherWindow, ProgramWithoutTheExecuteBitKeepsPlayOff) {
  ASSERT_EQ(chmod(program.c_str(), 0644), 0);
  WriteSettings("");
  Start();
  Screenshot("launcher_not_executable");
  ClickPlay();
  Pause(1500);
  EXPECT_EQ(Lines(Sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^K-390V Vivid$'") +
                  "\n").size(),
            1u)
      << "no message box";
  struct stat st;
  EXPECT_NE(stat(argvFile.c_str(), &st), 0);
  CloseAndWait();
}

// The first action's button is the first control after the notebook's tabs;
// Ctrl+W pressed at the prompt is Ctrl (2000h) with W's set-1 code 11h, which
// the game's key map must bind to that action.
TEST_F(LauncherWindow, KeyBindingsReachTheSettingsAndTheGame) {
  WriteSettings("");
  Start();
  Keys("alt+k");
  const std::string bindings = Sh("timeout 10 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                                  " --name '^Key Bindings$' | head -n 1");
  ASSERT_FALSE(bindings.empty()) << "the Key Bindings dialog did not open";
  Sh("xdotool windowfocus --sync " + bindings);
  Keys("Tab Tab space");
  ASSERT_FALSE(Sh("timeout 10 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                  " --name '^Press new key$'").empty());
  Screenshot("launcher_key_prompt");
  Keys("ctrl+w");
  Screenshot("launcher_key_bindings");
  Keys("alt+o");  // OK
  Sh("xdotool windowfocus --sync " + window);
  ClickPlay();
  ASSERT_TRUE(WaitFor(argvFile, 15));
  const std::vector<std::string> args = Lines(ReadFile(argvFile));
  std::string keysValue;
  for (size_t i = 0; i + 1 < args.size(); i++) {
    if (args[i] == "--keys") keysValue = args[i + 1];
  }
  ASSERT_FALSE(keysValue.empty()) << "no --keys for a changed key";
  keymap_reset();
  ASSERT_TRUE(keymap_parse(keysValue.c_str())) << keysValue;
  const std::string firstId = keysValue.substr(0, keysValue.find('='));
  const int action = keymap_action_index(firstId.c_str());
  ASSERT_EQ(action, 0) << "the first action of the first page: " << keysValue;
  EXPECT_EQ(keymap_bound(action), 0x2011);
  keymap_reset();
  CloseAndWait();
  EXPECT_NE(Ini().find("\n" + firstId + "=" + std::to_string(0x2011) + "\n"), std::string::npos) << Ini();
}

// Stored values out of range come back clamped, the default folder and
// program are stored as empty texts, and a Mac art path without its switch
// turns the Mac cockpit on.
TEST_F(LauncherWindow, ClosingWritesWhatTheControlsShow) {
  ASSERT_TRUE(WriteFile(settings + "/settings.ini",
                        "[Game]\nScale=9\nFrameTicks=-3\nRenderScale=9\nFrameRate=4\nAspect43=0\n"
                        "MacArt=  /no/art.sit  \n"));
  Start();
  Screenshot("launcher_defaults_and_clamps");
  CloseAndWait();
  const std::string ini = Ini();
  for (const char *entry : {"GameFolder=", "Program=", "Aspect43=0", "Scale=6", "Fullscreen=0", "Sound=1",
                            "FrameTicks=0", "RenderScale=8", "FrameRate=3", "Wide=1", "SmoothShading=0",
                            "TrueNight=0", "Classic=0", "MacArt=/no/art.sit", "MacCockpit=1"}) {
    EXPECT_NE(ini.find(std::string("\n") + entry + "\n"), std::string::npos) << entry << " in\n" << ini;
  }
}

// 1:1 refills the window sizes for a height step of 200 and keeps the
// chosen entry, so the fourth size stays the fourth.
TEST_F(LauncherWindow, AspectSwitchKeepsTheWindowSize) {
  WriteSettings("Scale=4\n");
  Start();
  Keys("alt+a Down");
  Screenshot("launcher_square_pixels");
  ClickPlay();
  ASSERT_TRUE(WaitFor(argvFile, 15));
  const std::vector<std::string> args = Lines(ReadFile(argvFile));
  ASSERT_GE(args.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.begin() + 8),
            (std::vector<std::string>{"--scale", "4", "--aspect", "1:1"}));
  CloseAndWait();
  EXPECT_NE(Ini().find("\nAspect43=0\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("\nScale=4\n"), std::string::npos) << Ini();
}

// Start, close, start: the dialog opens where it was closed, to the pixel,
// its frame included, whether the place was the centre it first took or a
// place stored earlier, the corner 0,0 (which a window manager may take for
// no place) and the places next to it among them; and the place stored is
// that one. The first and the last start leave the dialog shown but not
// activated, and the place holds from then on, through the click that
// activates it; the middle one gives it the focus at once.
TEST_F(LauncherWindow, PlaceKeptFromStartToStart) {
  K390_NEEDS(CanAskTheScreen(), "Xlib, to hold the keyboard (built without it)");
  const auto screen = ScreenSize();
  for (const char *stored : {"", "0,0", "1,1", "5,5", "0,40", "40,0", "40,60"}) {
    SCOPED_TRACE(stored);
    WriteSettings(*stored ? std::string("[Windows]\nGame=") + stored + "\n" : std::string());
    std::pair<int, int> first;
    for (int cycle = 0; cycle < 3; cycle++) {
      SCOPED_TRACE(cycle);
      bool firstLook = cycle == 0;
      auto check = [&](const std::vector<int> &frame) {
        if (firstLook) {
          firstLook = false;
          first = {frame[0], frame[1]};
          if (*stored) {
            int x = 0, y = 0;
            std::sscanf(stored, "%d,%d", &x, &y);
            EXPECT_EQ(first, std::make_pair(x, y)) << "the stored place";
          }
        }
        EXPECT_EQ(std::make_pair(frame[0], frame[1]), first);
        EXPECT_TRUE(frame[0] >= 0 && frame[1] >= 0 && frame[0] + frame[2] <= screen.first &&
                    frame[1] + frame[3] <= screen.second)
            << frame[0] << "," << frame[1] << " " << frame[2] << "x" << frame[3];
      };
      if (cycle == 1) {
        Start();
        check(Frame());
      } else {
        StartUnactivated(check);
      }
      if (HasFatalFailure()) return;
      CloseAndWait();
      EXPECT_NE(Ini().find("\nGame=" + std::to_string(first.first) + "," + std::to_string(first.second) + "\n"),
                std::string::npos)
          << Ini();
    }
  }
}

// A stored place that would put part of the dialog off the screen opens it
// wholly on the screen; one off every display opens it in the middle.
TEST_F(LauncherWindow, StoredPlaceOffTheScreenComesInside) {
  const auto screen = ScreenSize();
  for (const char *stored : {"1800,1000", "100,900", "-300,60"}) {
    SCOPED_TRACE(stored);
    WriteSettings(std::string("[Windows]\nGame=") + stored + "\n");
    Start();
    const std::vector<int> frame = Frame();
    EXPECT_TRUE(frame[0] >= 0 && frame[1] >= 0 && frame[0] + frame[2] <= screen.first &&
                frame[1] + frame[3] <= screen.second)
        << frame[0] << "," << frame[1] << " " << frame[2] << "x" << frame[3];
    CloseAndWait();
  }
  WriteSettings("[Windows]\nGame=-3000,60\n");
  Start();
  const std::vector<int> frame = Frame();
  // Centred before the frame is known: off the middle by no more than the
  // frame's own width and height around the dialog (a title bar is taller
  // under some window managers than under others).
  const auto client = Size();
  EXPECT_NEAR(frame[0], (screen.first - frame[2]) / 2, std::max(frame[2] - client.first, 1));
  EXPECT_NEAR(frame[1], (screen.second - frame[3]) / 2, std::max(frame[3] - client.second, 1));
  CloseAndWait();
}

// Once shown, the dialog is the user's to place: one that opened in the
// corner, moved elsewhere (as a drag moves it, through the window manager),
// stays where it was put, and that place is stored.
TEST_F(LauncherWindow, DialogMovedOnceShownStaysThere) {
  WriteSettings("[Windows]\nGame=0,0\n");
  Start();
  ASSERT_EQ(Position(), std::make_pair(0, 0));
  // xdotool waits until the window is there, which a dialog pulled back
  // never is.
  Sh("timeout 10 xdotool windowmove --sync " + window + " 300 200");
  Pause(500);
  const std::pair<int, int> moved = Position();
  // A move asks for the frame's top left corner, as the window's gravity
  // (north-west) has it.
  EXPECT_EQ(moved, std::make_pair(300, 200)) << "the dialog did not stay where it was moved";
  CloseAndWait();
  EXPECT_NE(Ini().find("\nGame=300,200\n"), std::string::npos) << Ini();
}

// Every control keeps its size with the frame around it (GTK warns when one
// gets less: CloseAndWait looks), and the dialog grows when the window
// manager is asked to make it larger.
TEST_F(LauncherWindow, DialogCanBeMadeLarger) {
  WriteSettings("");
  Start();
  const std::vector<int> before = Frame();
  const auto client = Size();  // what xdotool sizes: the window inside the frame
  Sh("xdotool windowsize --sync " + window + " " + std::to_string(client.first + 200) + " " +
     std::to_string(client.second + 100));
  Pause(500);
  const std::vector<int> after = Frame();
  EXPECT_EQ(after[2], before[2] + 200);
  EXPECT_EQ(after[3], before[3] + 100);
  Screenshot("launcher_larger");
  CloseAndWait();
}

// Alt with a control's letter works that control under the window manager:
// W unticks Wide view, I ticks Mac cockpit, and C (the stock Close button's)
// closes the dialog, which then saves both.
TEST_F(LauncherWindow, AltLettersReachTheirControls) {
  WriteSettings("");
  Start();
  Keys("alt+w alt+i");
  Screenshot("launcher_alt_letters");
  Keys("alt+c");
  WaitForExit(50);
  ASSERT_EQ(pid, 0) << "Alt+C did not press Close";
  EXPECT_NE(Ini().find("\nWide=0\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("\nMacCockpit=1\n"), std::string::npos) << Ini();
  ExpectNoGtkComplaint();
}

// Escape at any moment while the Mac art test starts and runs (its program
// takes seconds) closes the launcher at once: twenty tries, each a little
// later than the one before.
TEST_F(LauncherWindow, EscapeDuringTheMacArtTestClosesEveryTime) {
  const std::string archive = root + "/art.sit";
  ASSERT_TRUE(WriteFile(archive, "SIT!"));
  ASSERT_TRUE(WriteFile(program, "#!/bin/sh\nif [ \"$3\" = --mac-art-test ]; then sleep 8; fi\nexit 0\n", 0755));
  for (int attempt = 0; attempt < 20; attempt++) {
    SCOPED_TRACE(attempt);
    WriteSettings("MacCockpit=1\nMacArt=" + archive + "\n");
    Start(30 * (attempt % 10));
    Sh("xdotool key --clearmodifiers Escape");
    const int status = WaitForExit(50);
    if (pid > 0) Screenshot("launcher_escape_stuck");
    ASSERT_EQ(pid, 0) << "the launcher is still open 5 s after Escape";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// Whether the process has ended: gone, or a zombie that its new parent has
// not taken yet.
bool Ended(pid_t process) {
  const std::string stat = ReadFile("/proc/" + std::to_string(process) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.find(" Z ", close) == close + 1;
}

// A close from the window manager (its Alt+F4 or close box, or a task bar's
// request) while the Mac art test runs ends the launcher as Escape does,
// whatever the window is sent after it: exit 0, the test's program ended and
// no other started, the settings saved. Twenty tries, each a little later in
// the test than the one before, half asked through the window manager and
// half with the message the window manager sends.
TEST_F(LauncherWindow, WindowManagerCloseDuringTheMacArtTestClosesEveryTime) {
  K390_NEEDS(CanAskToClose(), "Xlib, to send the window manager's close (built without it)");
  const std::string archive = root + "/art.sit", testers = root + "/testers.log";
  ASSERT_TRUE(WriteFile(archive, "SIT!"));
  // Each test notes its process, which exec makes the sleep itself.
  ASSERT_TRUE(WriteFile(program,
                        "#!/bin/sh\nif [ \"$3\" = --mac-art-test ]; then echo $$ >> " + Quoted(testers) +
                            "; exec sleep 30; fi\nexit 0\n",
                        0755));
  for (int attempt = 0; attempt < 20; attempt++) {
    SCOPED_TRACE(attempt);
    const CloseVia via = attempt % 2 ? CloseVia::DeleteMessage : CloseVia::WindowManager;
    unlink(testers.c_str());
    WriteSettings("MacCockpit=1\nMacArt=" + archive + "\n");
    Start(0);
    ASSERT_TRUE(WaitFor(testers, 15)) << "the archive test did not start";
    Pause(30 * (attempt / 2));
    // The close key is let go once the launcher has taken the close (it saves
    // the settings then), so the focus comes back after it.
    ASSERT_TRUE(AskToClose(window, via, [&] { return Ini().find("[Windows]\nGame=") != std::string::npos; }));
    const int status = WaitForExit(100);
    const std::vector<std::string> started = Lines(ReadFile(testers));
    if (pid > 0) {
      Screenshot("launcher_wm_close_stuck");
      for (const std::string &tester : started) kill(std::atoi(tester.c_str()), SIGKILL);
    }
    ASSERT_EQ(pid, 0) << "the launcher is still running 10 s after the close";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ExpectNoGtkComplaint();
    EXPECT_EQ(started.size(), 1u) << "tests started";
    for (const std::string &tester : started) {
      const pid_t process = std::atoi(tester.c_str());
      bool ended = false;
      for (int i = 0; i < 100 && !(ended = Ended(process)); i++) Pause(100);
      if (!ended) kill(process, SIGKILL);
      EXPECT_TRUE(ended) << "the test's program " << process << " is still running";
    }
    const std::string ini = Ini();
    EXPECT_NE(ini.find("[Windows]\nGame="), std::string::npos) << "settings saved on close:\n" << ini;
    EXPECT_NE(ini.find("\nMacCockpit=1\n"), std::string::npos) << ini;
  }
}

// The message boxes and the dialog the launcher shows: windows of its
// process titled as the dialog is.
int TitledWindows(pid_t pid) {
  const std::string found =
      Sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^K-390V Vivid$'");
  return found.empty() ? 0 : static_cast<int>(Lines(found + "\n").size());
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Settings that cannot be saved: the dialog opens on what is stored, and
// each save that fails shows one message box titled as the dialog, naming
// the file and the reason, with the same line on the error stream: Key
// Bindings' OK, Play (whose game starts all the same, once the box is
// answered) and the close, which closes once the box is answered. The stored file is left as it was. A
// read-only folder (root's read-only bind mount, or an immutable folder), a
// file where the folder should be and a settings.ini that is a link to
// nothing.
TEST_F(LauncherWindow, SettingsThatCannotBeSavedAreToldOncePerSave) {
  const std::string plain = root + "/plain", linked = root + "/linked";
  ASSERT_TRUE(WriteFile(plain, "not a folder"));
  ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
  ASSERT_EQ(symlink((root + "/gone/k390.ini").c_str(), (linked + "/settings.ini").c_str()), 0);
  const std::string failed = "k390-vivid-launcher: Couldn't save the settings to ";
  const auto box = [&](int saves) {
    for (int i = 0; i < 50 && TitledWindows(pid) < 2; i++) Pause(100);
    EXPECT_EQ(TitledWindows(pid), 2) << "the dialog and one message box";
    EXPECT_EQ(Count(ReadFile(errFile), failed), saves) << ReadFile(errFile);
  };
  const std::string settingsFolder = settings;
  for (const std::string &folder : {plain, linked}) {
    SCOPED_TRACE(folder);
    settings = folder;
    const std::string reason = folder == plain
                                   ? std::strerror(ENOTDIR)
                                   : std::string("a link that leads to no file (") + std::strerror(ENOENT) + ")";
    Start();
    Keys("alt+o");
    Keys("Escape");
    box(1);
    EXPECT_NE(ReadFile(errFile).find(failed + folder + "/settings.ini: " + reason +
                                     ". They are lost when the launcher closes.\n"),
              std::string::npos)
        << ReadFile(errFile);
    Keys("Return");
    const int status = WaitForExit(100);
    ASSERT_EQ(pid, 0) << "the close did not go on after the box";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(ReadFile(plain), "not a folder");
  struct stat st;
  EXPECT_NE(stat((linked + "/settings.ini").c_str(), &st), 0) << "nothing is written where the link leads";

  settings = settingsFolder;
  WriteSettings("FrameTicks=12\n");
  const std::string stored = Ini();
  ReadOnlyFolder readOnly(settings);
  K390_NEEDS(readOnly.ok(), "a folder made read-only (a bind mount or the immutable flag, for root)");
  Start();
  Screenshot("launcher_settings_read_only");
  Keys("alt+k");
  const std::string bindings = Sh("timeout 10 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                                  " --name '^Key Bindings$' | head -n 1");
  ASSERT_FALSE(bindings.empty()) << "the Key Bindings dialog did not open";
  Sh("xdotool windowfocus --sync " + bindings);
  Keys("Tab Tab space");
  Keys("ctrl+w");
  Keys("alt+o");
  box(1);
  EXPECT_NE(ReadFile(errFile).find(failed + settings + "/settings.ini: " + readOnly.Reason() + "."), std::string::npos)
      << ReadFile(errFile);
  Screenshot("launcher_save_failed");
  Keys("Return");
  EXPECT_EQ(TitledWindows(pid), 1);
  ClickPlay();
  box(2);
  struct stat started;
  EXPECT_NE(stat(argvFile.c_str(), &started), 0) << "the game started before the box was answered";
  Keys("Return");
  EXPECT_TRUE(WaitFor(argvFile, 15)) << "the game did not start once the box was answered";
  Keys("Escape");
  box(3);
  Keys("Return");
  const int status = WaitForExit(100);
  ASSERT_EQ(pid, 0) << "the close did not go on after the box";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Ini(), stored) << "the stored file stays as it was";
  int entries = 0;
  for (const std::string &line : Lines(Sh("ls -A " + Quoted(settings)) + "\n")) entries += !line.empty();
  EXPECT_EQ(entries, 1) << "nothing left beside settings.ini";
}

// The signals that end a program (SIGTERM at a logout, SIGHUP from a closed
// terminal, SIGINT for Ctrl+C) close the launcher as Close does, whatever it
// is doing: during the Mac art test (which ends), idle, or with a modal box
// open. It exits with 0 and the settings are saved, a change made just
// before among them.
TEST_F(LauncherWindow, EndSignalsCloseAsCloseDoes) {
  const std::string archive = root + "/art.sit", testers = root + "/testers.log";
  ASSERT_TRUE(WriteFile(archive, "SIT!"));
  ASSERT_TRUE(WriteFile(program,
                        "#!/bin/sh\nif [ \"$3\" = --mac-art-test ]; then echo $$ >> " + Quoted(testers) +
                            "; exec sleep 60; fi\nexit 0\n",
                        0755));
  enum During { MacArtTest, Idle, AboutBox };
  const struct {
    int sig;
    During during;
  } rows[] = {{SIGTERM, MacArtTest}, {SIGHUP, MacArtTest}, {SIGINT, MacArtTest}, {SIGTERM, Idle},
              {SIGHUP, AboutBox}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.sig) + " " + std::to_string(r.during));
    unlink(testers.c_str());
    WriteSettings(r.during == MacArtTest ? "MacCockpit=1\nMacArt=" + archive + "\n" : "");
    Start();
    if (r.during == MacArtTest) {
      ASSERT_TRUE(WaitFor(testers, 15)) << "the archive test did not start";
    }
    Keys("alt+o");
    if (r.during == AboutBox) {
      Keys("alt+u");
      ASSERT_FALSE(Sh("timeout 10 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                      " --name '^About K-390V Vivid$'")
                       .empty())
          << "the About box did not open";
    }
    const auto start = std::chrono::steady_clock::now();
    kill(pid, r.sig);
    const int status = WaitForExit(100);
    if (pid > 0) Screenshot("launcher_signal_stuck");
    ASSERT_EQ(pid, 0) << "the launcher is still running 10 s after the signal";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ExpectNoGtkComplaint();
    const std::string ini = Ini();
    EXPECT_NE(ini.find("[Windows]\nGame="), std::string::npos) << "settings saved on close:\n" << ini;
    EXPECT_NE(ini.find("\nSound=0\n"), std::string::npos) << ini;
    for (const std::string &tester : Lines(ReadFile(testers))) {
      const pid_t process = std::atoi(tester.c_str());
      bool ended = false;
      for (int i = 0; i < 50 && !(ended = Ended(process)); i++) Pause(100);
      if (!ended) kill(process, SIGKILL);
      EXPECT_TRUE(ended) << "the test's program " << process << " is still running";
    }
  }
}

// A game started by Play is no Mac art test: it plays on when the launcher
// ends, by a signal, killed outright, or from its terminal (Ctrl+C and a
// closed terminal reach the whole process group the shell started it in).
TEST_F(LauncherWindow, GameStartedByPlayPlaysOnWhenTheLauncherEnds) {
  const std::string gamePid = root + "/game.pid";
  ASSERT_TRUE(WriteFile(program,
                        "#!/bin/sh\necho $$ > " + Quoted(gamePid + ".tmp") + " && mv " + Quoted(gamePid + ".tmp") +
                            " " + Quoted(gamePid) + "\nexec sleep 60\n",
                        0755));
  const struct {
    int sig;
    bool group;
  } rows[] = {{SIGTERM, false}, {SIGKILL, false}, {SIGINT, true}, {SIGHUP, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.sig) + (r.group ? " to the group" : ""));
    unlink(gamePid.c_str());
    WriteSettings("");
    ownGroup = r.group;
    Start();
    ClickPlay();
    ASSERT_TRUE(WaitFor(gamePid, 15)) << "Play did not start the game";
    const pid_t played = std::atoi(ReadFile(gamePid).c_str());
    ASSERT_GT(played, 0);
    kill(r.group ? -pid : pid, r.sig);
    WaitForExit(100);
    ASSERT_EQ(pid, 0) << "the launcher is still running";
    Pause(1000);
    EXPECT_FALSE(Ended(played)) << "the game ended with the launcher";
    kill(played, SIGKILL);
  }
}

// The window the window manager has given the focus (its X id in decimal,
// as xdotool prints it); empty when there is none.
std::string ActiveWindow() {
  const std::string line = Sh("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
  const size_t hash = line.find("# 0x");
  if (hash == std::string::npos) return "";
  const unsigned long id = std::strtoul(line.c_str() + hash + 2, nullptr, 16);
  return id ? std::to_string(id) : "";
}

// Play pressed twice: the first press starts the game on a synthetic
// folder, whose window then opens over the launcher, and the second is
// refused, the folder being the first game's. With settings that cannot be
// saved, each press first says so in a box, and the first press's game
// starts only once its box is answered. Every box of the second press shows
// above the game's window, in a window and in full screen: it stands above
// it in the stacking order with no shown window over any part of it, and on
// the screen its area has the dialog's own background, where the game's
// picture would be black. A full-screen game's window gives the focus to
// the box, and has it back once the press is done.
TEST_F(LauncherWindow, BoxesOfASecondPlayShowOverTheGame) {
  K390_NEEDS(CanAskTheScreen(), "Xlib, to read the stacking order and the screen (built without it)");
  const std::string folder = root + "/synthetic", logs = root + "/logs";
  const FxRun made = fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {folder}, 60);
  ASSERT_EQ(made.code, 0) << made.err;
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  // The game opens its window on this display and writes its log into the
  // test's folder; nothing else of the test's environment steers it.
  launcherEnv = {"SDL_VIDEO_DRIVER=x11", "K390_LOG_DIR=" + logs, "K390_VIV_ARGS", "K390_CLASSIC", "K390_VCLOCK",
                 "K390_TRACE", "K390_KEYS", "K390_WINDOW", "K390_THREADS", "K390_SNAPSHOT_MS"};
  // A box of the launcher's other than the dialog and than the one before.
  const auto newBox = [&](const std::string &before) {
    // Each search is tried again: xdotool ends when a window it looks at
    // goes meanwhile, as windows of a starting game and of an opening box do.
    for (int i = 0; i < 100; i++) {
      for (const std::string &w : Lines(Sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                           " --name '^K-390V Vivid$' 2>/dev/null") +
                                        "\n")) {
        if (w != window && w != before) return w;
      }
      Pause(100);
    }
    return std::string();
  };
  for (const bool readOnly : {false, true}) {
    for (const bool fullscreen : {false, true}) {
      SCOPED_TRACE(std::string(readOnly ? "settings read-only, " : "") + (fullscreen ? "full screen" : "window"));
      // The game is started through a script that runs it once the test
      // says so: the second press then comes before the game's window can
      // open over the Play button (a click there would reach the game), and
      // the game's window opens over a box already shown, the order in
      // which a new window is most likely to cover it.
      const std::string go = root + "/go", starter = root + "/start game";
      unlink(go.c_str());
      ASSERT_TRUE(WriteFile(starter, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nexec '" K390_VIVID_BIN
                                     "' \"$@\"\n", 0755));
      ASSERT_TRUE(WriteFile(settings + "/settings.ini", "[Game]\nGameFolder=" + folder + "\nProgram=" + starter +
                                                        "\nSound=0\nFullscreen=" + (fullscreen ? "1" : "0") + "\n"));
      std::unique_ptr<ReadOnlyFolder> locked;
      if (readOnly) {
        locked = std::make_unique<ReadOnlyFolder>(settings);
        K390_NEEDS(locked->ok(), "a folder made read-only (a bind mount or the immutable flag, for root)");
      }
      const std::string gameKind = fullscreen ? "full_screen_game" : "game";
      Start();
      // The dialog's background, in its margin, where nothing is drawn on it.
      const std::vector<int> dialog = Client(window);
      const std::vector<uint32_t> margin = ScreenPixels(dialog[0] + 2, dialog[1] + 2, 1, 1);
      ASSERT_EQ(margin.size(), 1u);
      ClickPlay();
      if (readOnly) {
        const std::string first = newBox("");
        ASSERT_FALSE(first.empty()) << "the failed save of the first press was not shown";
        Pause(1000);
        EXPECT_EQ(Children(), std::vector<pid_t>{}) << "the game started before the box was answered";
        Screenshot("launcher_save_failed_before_" + gameKind);
        Sh("xdotool windowfocus --sync " + first);
        Keys("Return");
      }
      pid_t started = 0;
      for (int i = 0; i < 200 && !started; i++) {
        const std::vector<pid_t> children = Children();
        if (!children.empty()) started = children[0];
        if (!started) Pause(50);
      }
      ASSERT_GT(started, 0) << "Play started nothing";
      games.push_back(started);
      ClickPlay();
      std::string box = newBox("");
      ASSERT_FALSE(box.empty()) << (readOnly ? "the failed save of the second press was not shown"
                                             : "the second press was not refused");
      ASSERT_TRUE(WriteFile(go, ""));
      for (int i = 0; i < 100 && !IsGame(started); i++) Pause(50);
      ASSERT_TRUE(IsGame(started)) << "the script did not start the game";
      std::string gameWindow;
      for (int i = 0; i < 600 && gameWindow.empty(); i++) {
        gameWindow = Sh("xdotool search --onlyvisible --pid " + std::to_string(started) + " 2>/dev/null | head -n 1");
        if (gameWindow.empty()) Pause(100);
      }
      ASSERT_FALSE(gameWindow.empty()) << "the game's window did not open";

      // The box over the game's window, looked at once the window has
      // settled (full screen or not) and, in full screen, the box has the
      // focus.
      const auto expectOver = [&](const std::string &shot) {
        Pause(1500);
        if (fullscreen) {
          for (int i = 0; i < 50 && ActiveWindow() != box; i++) Pause(100);
          EXPECT_EQ(ActiveWindow(), box) << "the box does not have the focus";
        }
        Screenshot(shot);
        const std::vector<TopWindow> stack = Stacking();
        const unsigned long boxTop = TopOf(box), gameTop = TopOf(gameWindow);
        size_t boxAt = stack.size(), gameAt = stack.size();
        for (size_t i = 0; i < stack.size(); i++) {
          if (stack[i].id == boxTop) boxAt = i;
          if (stack[i].id == gameTop) gameAt = i;
        }
        ASSERT_LT(boxAt, stack.size());
        ASSERT_LT(gameAt, stack.size());
        EXPECT_GT(boxAt, gameAt) << "the box is under the game's window";
        const TopWindow &b = stack[boxAt];
        for (size_t i = boxAt + 1; i < stack.size(); i++) {
          const TopWindow &w = stack[i];
          EXPECT_FALSE(w.shown && w.x < b.x + b.width && b.x < w.x + w.width && w.y < b.y + b.height &&
                       b.y < w.y + w.height)
              << "window " << w.id << " lies over the box";
        }
        // The box's text and button take less than half of it.
        const std::vector<int> inner = Client(box);
        const std::vector<uint32_t> seen = ScreenPixels(inner[0], inner[1], inner[2], inner[3]);
        ASSERT_FALSE(seen.empty());
        const size_t plain = std::count(seen.begin(), seen.end(), margin[0]);
        EXPECT_GT(plain * 2, seen.size()) << "of the box's " << seen.size() << " pixels " << plain
                                          << " show the dialog's background";
      };
      // In a window the game keeps the focus it took, beside the box.
      const auto answer = [&] {
        if (!fullscreen) Sh("xdotool windowfocus --sync " + box);
        Keys("Return");
      };
      expectOver((readOnly ? "launcher_save_failed_over_" : "launcher_refusal_over_") + gameKind);
      if (readOnly) {
        answer();
        box = newBox(box);
        ASSERT_FALSE(box.empty()) << "the second press was not refused";
        expectOver("launcher_refusal_after_save_failed_over_" + gameKind);
      }
      EXPECT_EQ(Children(), std::vector<pid_t>{started}) << "a second game started";
      answer();
      if (fullscreen) {
        for (int i = 0; i < 50 && ActiveWindow() != gameWindow; i++) Pause(100);
        EXPECT_EQ(ActiveWindow(), gameWindow) << "the game does not have the focus back";
      }

      kill(started, SIGKILL);
      for (int i = 0; i < 100 && !Ended(started); i++) Pause(100);
      Sh("xdotool windowfocus --sync " + window);
      if (!readOnly) {
        CloseAndWait();
        continue;
      }
      // The close's save fails too, and the close goes on once that is told.
      Keys("Escape");
      box = newBox("");
      ASSERT_FALSE(box.empty()) << "the failed save of the close was not shown";
      Sh("xdotool windowfocus --sync " + box);
      Keys("Return");
      const int status = WaitForExit(100);
      ASSERT_EQ(pid, 0) << "the close did not go on after the box";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
  }
}

// --settings-dir as the last argument, on a desktop: no dialog opens but
// one message box that says what is missing, the same line is on the error
// stream, the launcher ends with 2 once the box is answered, and nothing
// was written in the home or configuration folders, where the settings it
// would otherwise have opened are kept.
TEST_F(LauncherWindow, SettingsDirWithoutItsFolderIsToldInABox) {
  const std::string home = root + "/home", config = root + "/config", runtime = root + "/runtime";
  for (const std::string &d : {home, config, runtime}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  // A desktop session's runtime folder, without which the toolkit's library
  // makes a cache folder in the home folder.
  launcherEnv = {"HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + runtime};
  launcherArgs = {"--settings-dir"};
  Start();
  Screenshot("launcher_settings_dir_missing");
  EXPECT_NE(Sh("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos)
      << "a message box, not the dialog";
  EXPECT_EQ(TitledWindows(pid), 1);
  Keys("Return");
  const int status = WaitForExit(100);
  ASSERT_EQ(pid, 0) << "the launcher did not end when the box was answered";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
  EXPECT_EQ(ReadFile(errFile),
            "k390-vivid-launcher: --settings-dir needs a folder after it (--settings-dir FOLDER); nothing was read or "
            "saved\n");
  for (const std::string &d : {home, config}) EXPECT_EQ(Sh("ls -A " + Quoted(d)), "") << d;
}

}  // namespace

// The launcher under a real X server: settings changed with xdotool's key
// and mouse events are saved on close, Play starts a stand-in game program
// with the expected arguments, folder and environment, a missing game file
// or a program that cannot run keeps Play off or gives one message, closing
// during a Mac art test ends both, and the stored position is restored or
// centred.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/test_dirs.h"
#include "platform/keymap.h"
#include "screenshot.h"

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
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (Sh("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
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
  // Sound off must replace for the game.
  void Start() {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
      if (std::string(*e).rfind("SDL_AUDIO_DRIVER=", 0) != 0) env.push_back(*e);
    }
    env.push_back("SDL_AUDIO_DRIVER=alsa");
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = K390_LAUNCHER_BIN, opt = "--settings-dir";
    std::vector<char *> argv = {bin.data(), opt.data(), settings.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    window = Sh("timeout 20 xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) +
                " --name '^K-390V Vivid$' | head -n 1");
    ASSERT_FALSE(window.empty()) << "the dialog did not open";
    Pause(500);  // the first layout and the status line
    Sh("xdotool windowfocus --sync " + window);
  }

  void Keys(const std::string &keys) {
    Sh("xdotool key --clearmodifiers --delay 80 " + keys);
    Pause(300);
  }

  // Left and top edge of the dialog's window on the screen.
  std::pair<int, int> Position() {
    const std::string geo = Sh("xdotool getwindowgeometry --shell " + window);
    int x = -99999, y = -99999;
    for (const std::string &line : Lines(geo + "\n")) {
      if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    return {x, y};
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

  // Closes the dialog with Escape and waits for the launcher to end.
  void CloseAndWait() {
    Keys("Escape");
    int status = -1;
    for (int i = 0; i < 150 && pid > 0; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) pid = 0;
      else Pause(100);
    }
    ASSERT_EQ(pid, 0) << "Escape did not close the launcher";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // A click on Play, in the buttons row at the bottom right (its mnemonic is
  // also the Program field's).
  void ClickPlay() {
    const auto size = Size();
    Sh("xdotool mousemove --window " + window + " " + std::to_string(size.first - 150) + " " +
       std::to_string(size.second - 30) + " click 1");
  }

  std::string Ini() { return ReadFile(settings + "/settings.ini"); }

  pid_t pid = 0;
  std::string root, game, settings, progDir, program, argvFile, window;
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
    int status = -1;
    for (int i = 0; i < 150 && pid > 0; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) pid = 0;
      else Pause(100);
    }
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

TEST_F(LauncherWindow, StoredPositionRestoredOrCentred) {
  WriteSettings("[Windows]\nGame=40,60\n");
  Start();
  EXPECT_EQ(Position(), std::make_pair(40, 60));
  CloseAndWait();
  EXPECT_NE(Ini().find("\nGame=40,60"), std::string::npos) << Ini();

  // A position on a display that is not there (left of the only screen).
  WriteSettings("[Windows]\nGame=-3000,60\n");
  Start();
  int screenW = 0, screenH = 0;
  std::sscanf(Sh("xdotool getdisplaygeometry").c_str(), "%d %d", &screenW, &screenH);
  const auto size = Size();
  const auto at = Position();
  EXPECT_NEAR(at.first, (screenW - size.first) / 2, 1);
  EXPECT_NEAR(at.second, (screenH - size.second) / 2, 1);
  CloseAndWait();
}

}  // namespace

// The launcher under a real X server and a window manager: settings changed
// with xdotool's key and mouse events are saved on close, Play starts a
// stand-in game program with the expected arguments, folder and environment
// and does not leave it a zombie, a missing game file or a program that
// cannot run keeps Play off or gives one message, closing during a Mac art
// test ends both, the mnemonics reach their controls, the dialog can be made
// larger, its place is kept from start to start and inside the screen from
// its first showing on, activated or not, a --settings-dir without its
// folder is told in a box, and no run prints a GTK warning.
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "launcher_window.h"

namespace {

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


// --settings-dir as the last argument, on a desktop: no dialog opens but
// one message box, in the middle of the screen, that says what is missing, the same line is on the error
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
  // In the middle of the screen's work area, as the dialog opens the
  // first time, whatever the window manager does with a window it is not
  // told where to put.
  int area[4] = {0, 0, 0, 0};
  const std::string workArea = Sh("xprop -root _NET_WORKAREA");
  const size_t eq = workArea.find('=');
  ASSERT_NE(eq, std::string::npos) << workArea;
  ASSERT_EQ(std::sscanf(workArea.c_str() + eq + 1, " %d, %d, %d, %d", &area[0], &area[1], &area[2], &area[3]), 4);
  const std::vector<int> frame = Frame();
  EXPECT_NEAR(frame[0] + frame[2] / 2, area[0] + area[2] / 2, 24) << "the box's frame is not centred across";
  EXPECT_NEAR(frame[1] + frame[3] / 2, area[1] + area[3] / 2, 24) << "the box's frame is not centred down";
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

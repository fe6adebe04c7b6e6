// Play pressed twice, the first press starting the game on a synthetic
// folder in its own window, and the second refused, the folder being the
// first game's; with settings that cannot be saved each press first says
// so in a box. Whatever comes first, the game's window or a box of the
// second press, every box of that press shows above the game's window
// with the focus, and once the press is done the game has the focus again:
// the next key the player types reaches the game, and the launcher's
// fields are as they were. A full-screen window of another program, opened
// while a box is up, keeps the focus it takes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "launcher_window.h"

namespace {

// A step of a test that may end it: a failed assertion or a skip (what the
// machine lacks) inside the step ends the test there.
#define K390_STEP(call)                  \
  do {                                   \
    ASSERT_NO_FATAL_FAILURE(call);       \
    if (IsSkipped()) return;             \
  } while (0)

class SecondPlay : public LauncherWindow {
 protected:
  // The synthetic game folder, and settings that play it with the program
  // given (the game itself, or a script that starts it).
  void UseGame(const std::string &gameProgram, bool fullscreen, bool readOnly) {
    K390_NEEDS(CanAskTheScreen(), "Xlib, to read the stacking order and the screen (built without it)");
    if (folder.empty()) {
      folder = root + "/synthetic";
      const std::string logs = root + "/logs";
      const FxRun made = fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {folder}, 60);
      ASSERT_EQ(made.code, 0) << made.err;
      ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
      // The game opens its window on this display and writes its log into
      // the test's folder; nothing else of the test's environment steers it.
      launcherEnv = {"SDL_VIDEO_DRIVER=x11", "K390_LOG_DIR=" + logs, "K390_VIV_ARGS", "K390_CLASSIC", "K390_VCLOCK",
                     "K390_TRACE", "K390_KEYS", "K390_WINDOW", "K390_THREADS", "K390_SNAPSHOT_MS"};
    }
    locked.reset();
    ASSERT_TRUE(WriteFile(settings + "/settings.ini", "[Game]\nGameFolder=" + folder + "\nProgram=" + gameProgram +
                                                      "\nSound=0\nFullscreen=" + (fullscreen ? "1" : "0") + "\n"));
    if (readOnly) {
      locked = std::make_unique<ReadOnlyFolder>(settings);
      K390_NEEDS(locked->ok(), "a folder made read-only (a bind mount or the immutable flag, for root)");
    }
  }

  // Starts the launcher and notes the dialog's background, in its margin
  // where nothing is drawn on it.
  void StartLauncher() {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<int> dialog = Client(window);
    const std::vector<uint32_t> margin = ScreenPixels(dialog[0] + 2, dialog[1] + 2, 1, 1);
    ASSERT_EQ(margin.size(), 1u);
    background = margin[0];
  }

  // A box of the launcher's other than the dialog and than the one before;
  // empty when none opens within tenths tenths of a second.
  std::string NewBox(const std::string &before, int tenths = 100) {
    // Each search is tried again: xdotool ends when a window it looks at
    // goes meanwhile, as windows of a starting game and of an opening box do.
    for (int i = 0; i < tenths; i++) {
      for (const std::string &w : Lines(Sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                           " --name '^K-390V Vivid$' 2>/dev/null") +
                                        "\n")) {
        if (w != window && w != before) return w;
      }
      Pause(100);
    }
    return std::string();
  }

  // The game the launcher started, once it runs; 0 when none did.
  pid_t StartedGame() {
    for (int i = 0; i < 200; i++) {
      const std::vector<pid_t> children = Children();
      if (!children.empty()) {
        games.push_back(children[0]);
        return children[0];
      }
      Pause(50);
    }
    return 0;
  }
  // The game's window, once it is open; empty when it did not open.
  std::string GameWindow(pid_t started) {
    for (int i = 0; i < 100 && !IsGame(started); i++) Pause(50);
    for (int i = 0; i < 600; i++) {
      const std::string w =
          Sh("xdotool search --onlyvisible --pid " + std::to_string(started) + " 2>/dev/null | head -n 1");
      if (!w.empty()) return w;
      Pause(100);
    }
    return std::string();
  }
  static bool BecomesActive(const std::string &w, int tenths = 50) {
    for (int i = 0; i < tenths; i++) {
      if (ActiveWindow() == w) return true;
      Pause(100);
    }
    return false;
  }

  // The box over the game's window, looked at once the window has settled
  // (full screen or not): it has the focus, stands above the game's window
  // in the stacking order with no shown window over any part of it, and on
  // the screen its area has the dialog's own background, where the game's
  // picture would be black.
  void ExpectOver(const std::string &box, const std::string &gameWindow, const std::string &shot) {
    Pause(1500);
    EXPECT_TRUE(BecomesActive(box)) << "the box does not have the focus: " << ActiveWindow();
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
    const size_t plain = std::count(seen.begin(), seen.end(), background);
    EXPECT_GT(plain * 2, seen.size()) << "of the box's " << seen.size() << " pixels " << plain
                                      << " show the dialog's background";
  }

  // Every box of the second press over the game, each answered with Return
  // as the player answers it, then the game's window with the focus, and
  // the player's next key for the game reaching the game. boxes: the boxes
  // the second press shows; first: the first of them, when already found.
  void ExpectBoxesOverTheGame(const std::string &gameWindow, int boxes, std::string first, const std::string &kind) {
    std::string box = first;
    for (int n = 0; n < boxes; n++) {
      SCOPED_TRACE("box " + std::to_string(n + 1) + " of the second press");
      if (n > 0 || box.empty()) box = NewBox(box);
      ASSERT_FALSE(box.empty()) << "the box did not open";
      ExpectOver(box, gameWindow, "launcher_second_play_box" + std::to_string(n + 1) + "_" + kind);
      Keys("Return");
    }
    EXPECT_TRUE(BecomesActive(gameWindow)) << "the game does not have the focus back: " << ActiveWindow();
    Screenshot("launcher_second_play_done_" + kind);
    ExpectKeyReachesGame(gameWindow);
    EXPECT_EQ(TitledWindows(pid), 1) << "a box of the launcher's is open";
  }

  // The game's picture, which stands still at its first question, changes
  // when the player answers it.
  void ExpectKeyReachesGame(const std::string &gameWindow) {
    const std::vector<int> g = Client(gameWindow);
    const auto picture = [&] { return ScreenPixels(g[0], g[1], g[2], g[3]); };
    std::vector<uint32_t> before = picture();
    for (int i = 0; i < 40; i++) {
      Pause(250);
      std::vector<uint32_t> again = picture();
      if (again == before) break;
      before = std::move(again);
    }
    ASSERT_FALSE(before.empty());
    Sh("xdotool key --clearmodifiers n");
    bool changed = false;
    for (int i = 0; i < 50 && !changed; i++) {
      Pause(100);
      changed = picture() != before;
    }
    EXPECT_TRUE(changed) << "the key did not reach the game";
  }

  // The game ended, the settings folder writable again: the close saves
  // what the dialog's fields hold, the folder as it was given.
  void CloseKeepsTheFields(pid_t started) {
    kill(started, SIGKILL);
    for (int i = 0; i < 100 && !Ended(started); i++) Pause(100);
    locked.reset();
    Sh("xdotool windowactivate --sync " + window + " 2>/dev/null");
    Sh("xdotool windowfocus --sync " + window);
    CloseAndWait();
    EXPECT_NE(Ini().find("\nGameFolder=" + folder + "\n"), std::string::npos) << Ini();
  }

  // Ends the launcher and the games of an attempt that did not press Play
  // twice as it meant to.
  void EndAttempt() {
    for (pid_t g : games) {
      if (IsGame(g)) kill(g, SIGKILL);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
  }

  std::string folder;
  std::unique_ptr<ReadOnlyFolder> locked;
  uint32_t background = 0;
};

// The game is started through a script that runs it once the test says so:
// the second press then comes before the game's window can open over the
// Play button (a click there would reach the game), and the game's window
// opens over a box already shown, the order in which a new window is most
// likely to cover it. In a window and in full screen, with settings that
// can be saved and with settings that cannot.
TEST_F(SecondPlay, BoxesShowOverAGameWindowThatOpensAfterThem) {
  for (const bool readOnly : {false, true}) {
    for (const bool fullscreen : {false, true}) {
      const std::string kind = std::string(readOnly ? "read_only_" : "") + (fullscreen ? "full_screen" : "window");
      SCOPED_TRACE(kind);
      const std::string go = root + "/go", starter = root + "/start game";
      unlink(go.c_str());
      ASSERT_TRUE(WriteFile(starter, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nexec '" K390_VIVID_BIN
                                     "' \"$@\"\n", 0755));
      K390_STEP(UseGame(starter, fullscreen, readOnly));
      K390_STEP(StartLauncher());
      ClickPlay();
      if (readOnly) {
        const std::string first = NewBox("");
        ASSERT_FALSE(first.empty()) << "the failed save of the first press was not shown";
        Pause(1000);
        EXPECT_EQ(Children(), std::vector<pid_t>{}) << "the game started before the box was answered";
        Screenshot("launcher_save_failed_before_" + kind);
        Sh("xdotool windowfocus --sync " + first);
        Keys("Return");
      }
      const pid_t started = StartedGame();
      ASSERT_GT(started, 0) << "Play started nothing";
      ClickPlay();
      const std::string box = NewBox("");
      ASSERT_FALSE(box.empty()) << (readOnly ? "the failed save of the second press was not shown"
                                             : "the second press was not refused");
      ASSERT_TRUE(WriteFile(go, ""));
      const std::string gameWindow = GameWindow(started);
      ASSERT_FALSE(gameWindow.empty()) << "the game's window did not open";
      K390_STEP(ExpectBoxesOverTheGame(gameWindow, readOnly ? 2 : 1, box, "after_" + kind));
      EXPECT_EQ(Children(), std::vector<pid_t>{started}) << "a second game started";
      CloseKeepsTheFields(started);
    }
  }
}

// The game's window opens just before the second press, and has the focus
// as the press begins: the player's Return reached the launcher first. The
// launcher is held (stopped) from the moment the Return is typed until the
// game's window has the focus, so the order is the same on every run.
TEST_F(SecondPlay, BoxesShowOverAGameWindowThatOpenedBeforeThePress) {
  const std::string go = root + "/go", starter = root + "/start game";
  ASSERT_TRUE(WriteFile(starter, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nexec '" K390_VIVID_BIN
                                 "' \"$@\"\n", 0755));
  K390_STEP(UseGame(starter, true, true));
  K390_STEP(StartLauncher());
  Keys("alt+p");
  const std::string first = NewBox("");
  ASSERT_FALSE(first.empty()) << "the failed save of the first press was not shown";
  ASSERT_TRUE(BecomesActive(first)) << "the first box does not have the focus";
  Keys("Return");
  const pid_t started = StartedGame();
  ASSERT_GT(started, 0) << "Play started nothing";
  ASSERT_TRUE(BecomesActive(window)) << "the dialog does not have the focus after the first box";
  kill(pid, SIGSTOP);
  Sh("xdotool key --clearmodifiers Return");
  ASSERT_TRUE(WriteFile(go, ""));
  const std::string gameWindow = GameWindow(started);
  const bool focused = !gameWindow.empty() && BecomesActive(gameWindow);
  kill(pid, SIGCONT);
  ASSERT_FALSE(gameWindow.empty()) << "the game's window did not open";
  ASSERT_TRUE(focused) << "the game's window did not take the focus";
  K390_STEP(ExpectBoxesOverTheGame(gameWindow, 2, "", "before"));
  CloseKeepsTheFields(started);
}

// Play pressed twice as a player does it: Return twice with settings that
// cannot be saved (the first answers the failed save, the second presses
// Play again, which still has the focus), and a double click with settings
// that can be. The game's window opens between the presses, or during the
// second; an attempt in which the second press never reached the launcher
// (the game's window took the key or the click) is made again.
TEST_F(SecondPlay, BoxesOfAQuickSecondPressShowOverTheGame) {
  for (const bool doubleClick : {false, true}) {
    const std::string kind = doubleClick ? "double_click" : "double_return";
    SCOPED_TRACE(kind);
    bool pressedTwice = false;
    for (int attempt = 0; attempt < 5 && !pressedTwice; attempt++) {
      SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
      K390_STEP(UseGame(K390_VIVID_BIN, true, !doubleClick));
      K390_STEP(StartLauncher());
      std::string box;
      pid_t started = 0;
      if (doubleClick) {
        ClickPlay(2, 60);
        started = StartedGame();
        ASSERT_GT(started, 0) << "Play started nothing";
        box = NewBox("", 50);
        pressedTwice = !box.empty();
      } else {
        Keys("alt+p");
        const std::string first = NewBox("");
        ASSERT_FALSE(first.empty()) << "the failed save of the first press was not shown";
        ASSERT_TRUE(BecomesActive(first)) << "the first box does not have the focus";
        Sh("xdotool key --clearmodifiers --delay 60 Return Return");
        started = StartedGame();
        ASSERT_GT(started, 0) << "Play started nothing";
        for (int i = 0; i < 30 && !pressedTwice; i++) {
          pressedTwice = Count(ReadFile(errFile), "Couldn't save the settings") == 2;
          if (!pressedTwice) Pause(100);
        }
      }
      if (!pressedTwice) {
        EndAttempt();
        continue;
      }
      const std::string gameWindow = GameWindow(started);
      ASSERT_FALSE(gameWindow.empty()) << "the game's window did not open";
      K390_STEP(ExpectBoxesOverTheGame(gameWindow, doubleClick ? 1 : 2, box, kind));
      CloseKeepsTheFields(started);
    }
    EXPECT_TRUE(pressedTwice) << "no attempt pressed Play twice";
  }
}

// A full-screen window of another program, opened while a box of Play's is
// up (a start that failed) and given the focus, keeps it.
TEST_F(SecondPlay, AnotherProgramsFullScreenWindowKeepsTheFocus) {
  K390_NEEDS(CanAskTheScreen(), "Xlib, to open a window of its own (built without it)");
  ASSERT_TRUE(WriteFile(program, "echo no program\n", 0755));
  WriteSettings("");
  K390_STEP(StartLauncher());
  ClickPlay();
  const std::string box = NewBox("");
  ASSERT_FALSE(box.empty()) << "the failed start was not shown";
  ASSERT_TRUE(BecomesActive(box)) << "the box does not have the focus";
  {
    FullScreenWindow other;
    ASSERT_FALSE(other.id().empty());
    Sh("xdotool windowactivate --sync " + other.id() + " 2>/dev/null");
    ASSERT_TRUE(BecomesActive(other.id())) << "the other program's window did not take the focus";
    Pause(2000);
    Screenshot("launcher_box_beside_another_program");
    EXPECT_EQ(ActiveWindow(), other.id()) << "the box took the focus from the other program's window";
  }
  Sh("xdotool windowactivate --sync " + box + " 2>/dev/null");
  ASSERT_TRUE(BecomesActive(box)) << "the box does not have the focus again";
  Keys("Return");
  CloseAndWait();
}

}  // namespace

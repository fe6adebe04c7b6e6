// Tests of the game's command line: the argument list for a table of
// options, the options taken from the settings, the list file, the
// launcher's print run as a whole process, and the start of the game.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "launcher/keys.h"
#include "launcher/launch.h"
#include "launcher_env.h"
#include "platform/folder_lock.h"
#include "support/flock_refused.h"

namespace {

std::vector<std::string> Strings(const wxArrayString &a) {
  std::vector<std::string> v;
  for (const wxString &s : a) v.push_back(s.utf8_string());
  return v;
}

using Args = std::vector<std::string>;

// The nine elements every start carries, for the program "/g/k390-vivid".
Args Always(const std::string &scale = "3", const std::string &aspect = "4:3",
            const std::string &ticks = "7", const std::string &dir = "/g/Game") {
  return {"/g/k390-vivid", "--game-dir", dir, "--scale", scale, "--aspect", aspect, "--frame-ticks", ticks};
}

Args Plus(Args a, const Args &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(CommandLine, TableOfOptions) {
  struct Case {
    const char *what;
    void (*set)(LaunchOptions &);
    Args want;
  };
  const Case cases[] = {
      {"defaults", [](LaunchOptions &) {}, Always()},
      {"sound off changes nothing", [](LaunchOptions &o) { o.sound = false; }, Always()},
      {"game speed 0", [](LaunchOptions &o) { o.frameTicks = 0; }, Always("3", "4:3", "0")},
      {"game speed 20, 1:1, scale 6",
       [](LaunchOptions &o) {
         o.frameTicks = 20;
         o.aspect43 = false;
         o.scale = 6;
       },
       Always("6", "1:1", "20")},
      {"empty game folder is an empty element", [](LaunchOptions &o) { o.gameDir = ""; },
       Always("3", "4:3", "7", "")},
      {"every Vivid option",
       [](LaunchOptions &o) {
         o.renderScale = 8;
         o.frameRate = 2;
         o.wide = false;
         o.smoothShading = true;
         o.trueNight = true;
         o.macArt = "/art/k v.sit";
       },
       Plus(Always(), {"--render-scale", "8", "--fps", "30", "--no-wide", "--smooth-shading", "--true-night",
                       "--mac-art", "/art/k v.sit"})},
      {"frame rate 60", [](LaunchOptions &o) { o.frameRate = 1; }, Plus(Always(), {"--fps", "60"})},
      {"frame rate off", [](LaunchOptions &o) { o.frameRate = 3; }, Plus(Always(), {"--fps", "off"})},
      {"classic drops the Vivid options",
       [](LaunchOptions &o) {
         o.classic = true;
         o.renderScale = 8;
         o.frameRate = 2;
         o.wide = false;
         o.smoothShading = true;
         o.trueNight = true;
         o.macArt = "/art/k.sit";
       },
       Plus(Always(), {"--classic"})},
      {"classic, full screen and a key",
       [](LaunchOptions &o) {
         o.classic = true;
         o.fullscreen = true;
         o.keys = "pitch_up=0x48";
       },
       Plus(Always(), {"--fullscreen", "--keys", "pitch_up=0x48", "--classic"})},
  };
  for (const Case &c : cases) {
    LaunchOptions o;
    o.program = "/g/k390-vivid";
    o.gameDir = "/g/Game";
    c.set(o);
    EXPECT_EQ(Strings(BuildCommandLine(o)), c.want) << c.what;
  }
}

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("launch");
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { fx_remove_tree(root); }
  std::string root;
};

TEST_F(OptionsTest, PathsAndMacArtFromTheSettings) {
  const std::string art = root + "/mac art";
  ASSERT_EQ(mkdir(art.c_str(), 0755), 0);
  const wxString base = wxString::FromUTF8(root);
  GameSettings s;
  s.program = "bin/k390-vivid";
  s.gameFolder = "Game";
  s.macArt = "  " + wxString::FromUTF8(art) + "/  ";
  s.macCockpit = true;
  LaunchOptions o = OptionsFromSettings(s, DefaultKeys(), base);
  // Relative settings are taken in the launcher's folder, the one base.
  EXPECT_EQ(o.program.utf8_string(), root + "/bin/k390-vivid");
  EXPECT_EQ(o.gameDir.utf8_string(), root + "/Game");
  EXPECT_EQ(o.macArt.utf8_string(), art) << "a folder loses the blanks and the trailing separator";
  EXPECT_EQ(o.keys, "") << "default keys add no --keys";

  s.macArt = "art.sit ";
  EXPECT_EQ(OptionsFromSettings(s, DefaultKeys(), base).macArt.utf8_string(), root + "/art.sit");
  s.macArt = "   ";
  EXPECT_EQ(OptionsFromSettings(s, DefaultKeys(), base).macArt, "");
  s.macArt = wxString::FromUTF8(art);
  s.macCockpit = false;
  EXPECT_EQ(OptionsFromSettings(s, DefaultKeys(), base).macArt, "") << "Mac art is ignored without the cockpit";

  std::vector<int> keys = DefaultKeys();
  keys[0] = 0x2011;  // Ctrl+W for the first action
  o = OptionsFromSettings(s, keys, base);
  EXPECT_EQ(o.keys, KeysArgument(keys));
  EXPECT_NE(o.keys, "");

  s.program = "/abs/k390-vivid";
  EXPECT_EQ(OptionsFromSettings(s, keys, base).program, "/abs/k390-vivid");
}

TEST_F(OptionsTest, CommandFile) {
  const std::string file = root + "/list.txt";
  wxArrayString args;
  args.Add("/p q/k390-vivid");
  args.Add("--game-dir");
  args.Add("");
  args.Add(wxString::FromUTF8("/Spiel/Ärger"));
  wxString error;
  ASSERT_TRUE(WriteCommandFile(wxString::FromUTF8(file), args, error)) << error;
  EXPECT_EQ(ReadWholeFile(file), "/p q/k390-vivid\n--game-dir\n\n/Spiel/\xC3\x84rger\n");

  const struct {
    const char *what;
    std::string path;
    const char *arg;
    const char *inError;
  } bad[] = {
      {"no such folder", root + "/none/list.txt", "a", "/none/list.txt"},
      {"a folder as the file", root, "a", "not a regular file"},
      {"a line break in an element", file, "a\nb", "line break"},
  };
  for (const auto &b : bad) {
    wxArrayString one;
    one.Add(b.arg);
    error.clear();
    EXPECT_FALSE(WriteCommandFile(wxString::FromUTF8(b.path), one, error)) << b.what;
    EXPECT_NE(error.Find(b.inError), wxNOT_FOUND) << b.what << ": " << error;
  }
  EXPECT_EQ(ReadWholeFile(file), "/p q/k390-vivid\n--game-dir\n\n/Spiel/\xC3\x84rger\n")
      << "a refused list leaves the old file";
}

// A command file that is a link is written where it leads, keeping its
// permissions; a link to no file is refused and left as it was.
TEST_F(OptionsTest, CommandFileThroughALink) {
  const std::string target = root + "/list.txt", link = root + "/list.lnk";
  ASSERT_TRUE(WriteTextFile(target, "old\n"));
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink("list.txt", link.c_str()), 0);
  wxArrayString args;
  args.Add("--game-dir");
  wxString error;
  ASSERT_TRUE(WriteCommandFile(wxString::FromUTF8(link), args, error)) << error;
  EXPECT_EQ(ReadWholeFile(target), "--game-dir\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string dangling = root + "/gone.lnk";
  ASSERT_EQ(symlink("gone.txt", dangling.c_str()), 0);
  EXPECT_FALSE(WriteCommandFile(wxString::FromUTF8(dangling), args, error));
  EXPECT_NE(error.Find("a link that leads to no file"), wxNOT_FOUND) << error;
  EXPECT_EQ(lstat((root + "/gone.txt").c_str(), &st), -1);
}

#ifdef K390_LAUNCHER_BIN
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  EXPECT_EQ(start, text.size()) << "the list ends with a line feed";
  return lines;
}

TEST_F(OptionsTest, PrintRunWritesTheStoredSettings) {
  const std::string settings = root + "/settings";
  ASSERT_EQ(mkdir(settings.c_str(), 0755), 0);
  const std::string ini =
      "[Game]\nGameFolder=/games/k 390\nProgram=standin\nScale=9\nFrameTicks=-3\nFrameRate=2\n"
      "Wide=0\nFullscreen=1\nClassic=0\n";
  ASSERT_TRUE(WriteTextFile(settings + "/settings.ini", ini));
  const std::string out = root + "/cmd.txt";
  FxRun run = fx_run_program(K390_LAUNCHER_BIN, {"--print-command", out, "--settings-dir", settings}, 30);
  ASSERT_EQ(run.code, 0) << run.err;
  // A relative program is found in the launcher's own folder.
  const std::string program =
      wxFileName(wxString::FromUTF8(K390_LAUNCHER_BIN)).GetPath().utf8_string() + "/standin";
  const Args want = {program,       "--game-dir", "/games/k 390", "--scale",  "6", "--aspect", "4:3",
                     "--frame-ticks", "0",        "--fullscreen", "--fps",    "30", "--no-wide"};
  EXPECT_EQ(Lines(ReadWholeFile(out)), want);
  EXPECT_EQ(ReadWholeFile(settings + "/settings.ini"), ini) << "a print run saves nothing";
  // The same in the GNU form of both options, whose value follows an
  // equals sign; the user's own settings are not read.
  ASSERT_EQ(unlink(out.c_str()), 0);
  const std::string home = root + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  run = fx_run_program(K390_LAUNCHER_BIN, {"--print-command=" + out, "--settings-dir=" + settings}, 30, "",
                       {{"HOME", home.c_str()}, {"XDG_CONFIG_HOME", home.c_str()}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines(ReadWholeFile(out)), want);

  // With the Mac cockpit wanted, the print run names the archive but never
  // runs the game program to test it.
  const std::string marker = root + "/ran";
  const std::string tester = root + "/k390-vivid";
  ASSERT_TRUE(WriteTextFile(tester, "#!/bin/sh\ntouch " + marker + "\n", true));
  ASSERT_TRUE(WriteTextFile(root + "/art.sit", "x"));
  ASSERT_TRUE(WriteTextFile(settings + "/settings.ini", "[Game]\nProgram=" + tester + "\nGameFolder=" + root +
                                                             "\nMacCockpit=1\nMacArt=" + root + "/art.sit\n"));
  run = fx_run_program(K390_LAUNCHER_BIN, {"--settings-dir", settings, "--print-command", out}, 30);
  ASSERT_EQ(run.code, 0) << run.err;
  const Args withArt = {tester, "--game-dir", root, "--scale", "3", "--aspect", "4:3", "--frame-ticks", "7",
                        "--mac-art", root + "/art.sit"};
  EXPECT_EQ(Lines(ReadWholeFile(out)), withArt);
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0) << "the print run started the game program";

  // A list that cannot be written is a failure, told apart from an empty list.
  run = fx_run_program(K390_LAUNCHER_BIN, {"--settings-dir", settings, "--print-command", root + "/no/cmd.txt"}, 30);
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.err.find(root + "/no/cmd.txt"), std::string::npos) << run.err;
}

// The names in a folder; none for one that cannot be read.
std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// --settings-dir without its folder (the last argument, an empty one, or
// nothing after its equals sign) is refused before anything is read or
// written, without a display or with one that is not there: exit 2,
// one line on the error stream naming the option, no print file, and
// nothing in the home and configuration folders, which hold the settings
// the launcher would otherwise have opened. The last of a repeated option
// is the one that counts, and one after the print file is seen all the same.
TEST_F(OptionsTest, SettingsDirWithoutItsFolderIsRefused) {
  const std::string home = root + "/home", config = root + "/config", kept = root + "/kept", out = root + "/cmd.txt";
  for (const std::string &d : {home, config, kept}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  const std::string missing = "--settings-dir needs a folder after it (--settings-dir FOLDER)",
                    empty = "--settings-dir was given an empty folder name",
                    joined = "--settings-dir= needs a folder after the equals sign (--settings-dir=FOLDER)";
  const struct {
    std::vector<std::string> args;
    std::string says;  // empty: accepted
  } rows[] = {
      {{"--settings-dir"}, missing},
      {{"--print-command", out, "--settings-dir"}, missing},
      {{"--settings-dir", kept, "--print-command", out, "--settings-dir"}, missing},
      {{"--print-command", out, "--settings-dir", ""}, empty},
      {{"--settings-dir", "", "--settings-dir", kept, "--print-command", out}, ""},
      {{"--settings-dir="}, joined},
      {{"--print-command=" + out, "--settings-dir=" + kept, "--settings-dir="}, joined},
      {{"--settings-dir=", "--settings-dir=" + kept, "--print-command=" + out}, ""},
  };
  // A display that is not there, as a session that names one the launcher
  // cannot reach.
  int absent = 79;
  struct stat st;
  while (stat(("/tmp/.X11-unix/X" + std::to_string(absent)).c_str(), &st) == 0) absent++;
  const std::string noServer = ":" + std::to_string(absent);
  for (const auto &r : rows) {
    for (const bool named : {false, true}) {
      std::string shown = named ? "DISPLAY=" + noServer : "no display";
      for (const std::string &a : r.args) shown += " '" + a + "'";
      SCOPED_TRACE(shown);
      unlink(out.c_str());
      // No runtime folder either, as in a session without a desktop: the
      // toolkit's library, were it started, would make a cache folder in the
      // home folder in its place.
      std::vector<std::string> args = {"-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR"};
      if (named) {
        args.push_back("DISPLAY=" + noServer);
      } else {
        args.insert(args.end(), {"-u", "DISPLAY"});
      }
      args.push_back(K390_LAUNCHER_BIN);
      args.insert(args.end(), r.args.begin(), r.args.end());
      const FxRun run =
          fx_run_program("/usr/bin/env", args, 30, "", {{"HOME", home.c_str()}, {"XDG_CONFIG_HOME", config.c_str()}});
      if (r.says.empty()) {
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(stat(out.c_str(), &st), 0) << "the print run of the last folder given";
      } else {
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_EQ(run.err, "k390-vivid-launcher: " + r.says + "; nothing was read or saved\n");
        EXPECT_NE(stat(out.c_str(), &st), 0) << "the print file was written";
      }
      EXPECT_EQ(run.out, "");
      for (const std::string &d : {home, config, kept}) EXPECT_EQ(Entries(d), std::vector<std::string>{}) << d;
    }
  }
}
#endif

// Play starts the program in its own folder with each element as one
// argument; Sound off gives it the silent audio driver in the launcher's
// environment.
TEST_F(OptionsTest, StartRunsTheProgramInItsFolder) {
  const std::string folder = root + "/prog dir", out = root + "/args.txt";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  LaunchOptions o;
  o.program = wxString::FromUTF8(folder + "/standin");
  o.gameDir = "Game dir";
  o.sound = false;
  ASSERT_TRUE(WriteTextFile(folder + "/standin",
                            "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; echo \"$SDL_AUDIO_DRIVER $HOME\"; } > '" +
                                out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n",
                            true));
  wxString error = "untouched";
  ASSERT_TRUE(o.Launch(error)) << error;
  EXPECT_EQ(error, "untouched");
  for (int i = 0; i < 100 && ReadWholeFile(out).empty(); i++) usleep(50000);
  const char *home = getenv("HOME");
  EXPECT_EQ(ReadWholeFile(out), folder + "\n--game-dir\nGame dir\n--scale\n3\n--aspect\n4:3\n--frame-ticks\n7\ndummy " +
                                    (home ? home : "") + "\n");
}

// The state letter of a process in /proc ('Z' for one that ended and was
// not waited for), 0 when there is no such process (any more).
char ProcessState(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// A game that ends is waited for at once, not left a zombie until the next
// Play: of two games started one after the other, the first is gone while
// the second still runs, and the second once it ends. The stand-in notes its
// process number in a file named by its game folder.
TEST_F(OptionsTest, AnEndedGameIsNoZombie) {
  const std::string program = root + "/game-ends";
  // The second stays until the test lets it go (a file beside its own),
  // for a minute at most.
  ASSERT_TRUE(WriteTextFile(program,
                            "#!/bin/sh\necho $$ > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n"
                            "case \"$2\" in *second) i=0; while [ ! -e \"$2.go\" ] && [ $i -lt 600 ]; do "
                            "sleep 0.1; i=$((i+1)); done;; esac\n",
                            true));
  auto start = [&](const std::string &pidFile) -> pid_t {
    LaunchOptions o;
    o.program = wxString::FromUTF8(program);
    o.gameDir = wxString::FromUTF8(pidFile);
    wxString error;
    EXPECT_TRUE(o.Launch(error)) << error;
    for (int i = 0; i < 100 && ReadWholeFile(pidFile).empty(); i++) usleep(20000);
    return static_cast<pid_t>(std::atoi(ReadWholeFile(pidFile).c_str()));
  };
  auto gone = [](pid_t pid) {
    for (int i = 0; i < 1500 && ProcessState(pid) != 0; i++) usleep(20000);
    return ProcessState(pid) == 0;
  };
  const pid_t first = start(root + "/first");
  ASSERT_GT(first, 0);
  EXPECT_TRUE(gone(first)) << "the first game is left as state " << ProcessState(first);
  const pid_t second = start(root + "/second");
  ASSERT_GT(second, 0);
  EXPECT_NE(ProcessState(second), 0) << "the second game runs until it is let go";
  ASSERT_TRUE(WriteTextFile(root + "/second.go", ""));
  EXPECT_TRUE(gone(second)) << "the second game is left as state " << ProcessState(second);
}

// A game folder that a game holds is refused at Play as a failed start,
// naming the folder. A start hands its hold of the folder to the program it
// starts, as a descriptor named in the program's environment, so a second
// Play on the same folder is refused while the first game runs (whatever
// program it is), and the folder is free again when it has ended.
TEST_F(OptionsTest, AFolderInUseIsAFailedStart) {
  const std::string game = root + "/game dir", seen = root + "/seen";
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  const std::string program = root + "/k390-vivid";
  // The stand-in notes the folder its handed descriptor is open on, then
  // stays until the test lets it go, for a minute at most.
  ASSERT_TRUE(WriteTextFile(program,
                            "#!/bin/sh\nreadlink \"/proc/$$/fd/$" + std::string(FOLDER_LOCK_ENV) +
                                "\" > '" + seen + ".tmp'; mv '" + seen + ".tmp' '" + seen +
                                "'\ni=0; while [ ! -e '" + root + "/go' ] && [ $i -lt 600 ]; do sleep 0.1; "
                                "i=$((i+1)); done\n",
                            true));
  LaunchOptions o;
  o.program = wxString::FromUTF8(program);
  o.gameDir = wxString::FromUTF8(game);
  const wxString refusal =
      wxString::FromUTF8("Couldn't start k390-vivid.\n\nThe game folder " + game + " is in use by another game.");

  // Held by another game (here the test itself).
  const int other = folder_lock_take(game.c_str());
  ASSERT_GE(other, 0);
  wxString error;
  EXPECT_FALSE(o.Launch(error));
  EXPECT_EQ(error, refusal);
  close(other);

  // Play twice: the first game holds the folder through the hold it was
  // handed; the second is refused.
  error.clear();
  ASSERT_TRUE(o.Launch(error)) << error;
  for (int i = 0; i < 3000 && ReadWholeFile(seen).empty(); i++) usleep(20000);
  EXPECT_EQ(ReadWholeFile(seen), game + "\n") << "the started game was handed no hold of its folder";
  EXPECT_FALSE(o.Launch(error));
  EXPECT_EQ(error, refusal);

  // Once the first has ended the folder is free.
  ASSERT_TRUE(WriteTextFile(root + "/go", ""));
  int fd = -1;
  for (int i = 0; i < 3000 && (fd = folder_lock_take(game.c_str())) < 0; i++) usleep(20000);
  EXPECT_GE(fd, 0) << "the ended game's folder stays held";
  if (fd >= 0) close(fd);
}

#ifdef K390_VIVID_BIN
// The process whose command line holds the words "--game-dir" and dir, 0
// while there is none.
pid_t GameOn(const std::string &dir) {
  const std::string words = std::string("--game-dir") + '\0' + dir + '\0';
  pid_t found = 0;
  if (DIR *d = opendir("/proc")) {
    while (dirent *e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid > 0 && ReadWholeFile("/proc/" + std::string(e->d_name) + "/cmdline").find(words) != std::string::npos)
        found = pid;
    }
    closedir(d);
  }
  return found;
}

// The descriptor named by the hold variable of the process's starting
// environment, -1 without one.
int HandedFd(pid_t pid) {
  const std::string env = ReadWholeFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string name = std::string(FOLDER_LOCK_ENV) + "=";
  for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
    if (env.compare(at, name.size(), name) == 0) return std::atoi(env.c_str() + at + name.size());
    if (env.find('\0', at) == std::string::npos) break;
  }
  return -1;
}

// The game program itself takes over the hold a start hands it: it marks
// the handed descriptor close-on-exec, keeps it while it runs, and the
// folder is free once it has been killed.
TEST_F(OptionsTest, TheGameTakesOverTheHoldItIsHanded) {
  const std::string game = root + "/game";
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  ASSERT_TRUE(fx_whole_game_write(game));
  LaunchOptions o;
  o.program = K390_VIVID_BIN;
  o.gameDir = wxString::FromUTF8(game);
  o.sound = false;
  setenv("SDL_VIDEO_DRIVER", "dummy", 1);  // no window, wherever the test runs
  wxString error;
  ASSERT_TRUE(o.Launch(error)) << error;
  pid_t pid = 0;
  for (int i = 0; i < 3000 && (pid = GameOn(game)) == 0; i++) usleep(20000);
  ASSERT_GT(pid, 0) << "the game did not start";
  const int fd = HandedFd(pid);
  EXPECT_GE(fd, 0) << "no hold was handed";
  // O_CLOEXEC in the descriptor's flags, as /proc shows them (octal).
  auto takenOver = [&] {
    const std::string info = ReadWholeFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    const size_t at = info.find("flags:");
    return at != std::string::npos && (std::strtoul(info.c_str() + at + 6, nullptr, 8) & O_CLOEXEC) != 0;
  };
  bool taken = false;
  for (int i = 0; i < 3000 && !(taken = takenOver()) && ProcessState(pid) != 0; i++) usleep(20000);
  EXPECT_TRUE(taken) << "the game did not take over its hold";
  const int mine = folder_lock_take(game.c_str());
  EXPECT_LT(mine, 0) << "the running game does not hold its folder";
  if (mine >= 0) close(mine);
  kill(pid, SIGKILL);
  int free = -1;
  for (int i = 0; i < 3000 && (free = folder_lock_take(game.c_str())) < 0; i++) usleep(20000);
  EXPECT_GE(free, 0) << "the killed game's folder stays held";
  if (free >= 0) close(free);
}

// A folder the system will not lock, for the launcher and the game alike, is
// played: Play is no failed start and hands no hold, and it is said once in
// all, by the game on the standard error it shares with the launcher and in
// its log.
TEST_F(OptionsTest, AFolderThatCannotBeHeldIsPlayedAndSaidOnce) {
  const std::string game = root + "/game", err = root + "/stderr";
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  ASSERT_TRUE(fx_whole_game_write(game));
  const char *logDir = getenv("K390_LOG_DIR");
  ASSERT_TRUE(logDir && logDir[0]);
  const std::string log = std::string(logDir) + "/k390.log", logBefore = ReadWholeFile(log);
  LaunchOptions o;
  o.program = K390_VIVID_BIN;
  o.gameDir = wxString::FromUTF8(game);
  o.sound = false;
  setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  wxString error = "untouched";
  bool started = false;
  {
    const int saved = dup(2), to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(to, 0);
    dup2(to, 2);
    close(to);
    FlockRefused refused(ENOLCK);
    started = o.Launch(error);
    dup2(saved, 2);
    close(saved);
  }
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(error, "untouched");
  pid_t pid = 0;
  for (int i = 0; i < 3000 && (pid = GameOn(game)) == 0; i++) usleep(20000);
  ASSERT_GT(pid, 0) << "the game did not start";
  EXPECT_EQ(HandedFd(pid), -1) << "a hold was handed that was never taken";
  const std::string said = "the game folder " + game + " cannot be held (" + std::strerror(ENOLCK) +
                           "): the game plays, but a second game started on it would not be refused";
  for (int i = 0; i < 3000 && ReadWholeFile(err).find(said) == std::string::npos && ProcessState(pid) != 0; i++)
    usleep(20000);
  EXPECT_NE(ProcessState(pid), 0) << "the game did not play";
  kill(pid, SIGKILL);
  EXPECT_EQ(ReadWholeFile(err), "k390: " + said + "\n");
  // The log's new line: the date, the time and what was said.
  const std::string logged = ReadWholeFile(log).substr(logBefore.size());
  EXPECT_EQ(logged.substr(logged.find(' ', logged.find(' ') + 1) + 1), said + "\n") << logged;
}
#endif

// A file the system cannot run fails to start with the system's reason; it
// is never run by the shell instead, which would run the text file's command.
TEST_F(OptionsTest, StartOfAFileThatIsNoProgramFails) {
  const std::string marker = root + "/ran";
  struct Case {
    const char *name;
    std::string bytes;
    mode_t mode;
  };
  const Case cases[] = {
      {"text", "touch '" + marker + "'\n", 0755},
      {"broken-elf", std::string("\x7f" "ELF\x02\x01\x01\0", 8) + std::string(56, '\xff') + "\ntouch '" + marker + "'\n",
       0755},
      {"no-x-bit", "#!/bin/sh\ntouch '" + marker + "'\n", 0644},
  };
  for (const Case &c : cases) {
    const std::string path = root + "/" + c.name;
    ASSERT_TRUE(fx_write_file(path, c.bytes.data(), c.bytes.size()));
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    LaunchOptions o;
    o.program = wxString::FromUTF8(path);
    wxString error;
    EXPECT_FALSE(o.Launch(error)) << c.name;
    EXPECT_TRUE(error.StartsWith(wxString("Couldn't start ") + c.name + ".\n\n")) << c.name << ": " << error;
    EXPECT_GT(error.length(), strlen("Couldn't start .\n\n") + strlen(c.name)) << "the system's reason";
  }
  usleep(300000);
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0) << "a file that is no program was run by the shell";
}

}  // namespace

// Tests of the settings store: folder, defaults and clamps, round trips, the
// atomic write and a damaged settings.ini.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/keys.h"
#include "launcher_env.h"
#include "support/read_only_folder.h"
#include "support/window_needs.h"

namespace {

ino_t InodeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(SettingsTest, OverrideFolderIsCreatedWithItsParents) {
  const std::string nested = root + "/a/b/c";
  UseSettingsDir(nested);
  EXPECT_EQ(SettingsDir(), wxString::FromUTF8(nested));
  struct stat st;
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(SettingsFilePath(), wxString::FromUTF8(nested + "/settings.ini"));
}

TEST_F(SettingsTest, RelativeOverrideIsUsedAsGiven) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  UseSettingsDir("rel/dir");
  WriteSettingInt("Game", "Scale", 2);
  EXPECT_EQ(SettingsFilePath(), "rel/dir/settings.ini");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(ReadWholeFile(root + "/rel/dir/settings.ini").find("Scale=2"), std::string::npos);
}

// The working folder and the environment of one test, put back however it
// ends.
class CwdAndHome {
 public:
  CwdAndHome(const std::string &cwd, const std::string &home) {
    ok_ = getcwd(cwd_, sizeof cwd_) != nullptr;
    const char *old = std::getenv("HOME");
    hadHome_ = old != nullptr;
    if (old) home_ = old;
    setenv("HOME", home.c_str(), 1);
    ok_ = ok_ && chdir(cwd.c_str()) == 0;
  }
  ~CwdAndHome() {
    if (chdir(cwd_) != 0) std::abort();
    if (hadHome_)
      setenv("HOME", home_.c_str(), 1);
    else
      unsetenv("HOME");
  }
  bool ok() const { return ok_; }

 private:
  char cwd_[4096] = {};
  std::string home_;
  bool hadHome_ = false, ok_ = false;
};

// A relative settings folder is the working folder's for reading as for
// writing, wherever the home folder is: a good settings.ini there is read
// whole, not taken for a damaged one.
TEST_F(SettingsTest, RelativeOverrideReadsTheStoredSettings) {
  const std::string work = root + "/work", home = root + "/home";
  for (const std::string &d : {work, home, work + "/st"}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  const std::string ini = "[Game]\nGameFolder=/some/game\nScale=2\n[Windows]\nGame=0,0\n";
  ASSERT_TRUE(WriteTextFile(work + "/st/settings.ini", ini));
  CwdAndHome place(work, home);
  ASSERT_TRUE(place.ok());
  UseSettingsDir("st");
  testing::internal::CaptureStderr();
  const GameSettings s = GameSettings::Load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.gameFolder, "/some/game");
  EXPECT_EQ(s.scale, 2);
  int x = -1, y = -1;
  EXPECT_TRUE(ReadWindowPosition("Game", x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
  EXPECT_EQ(SettingsDamageNote(), "");
  struct stat st;
  EXPECT_NE(stat((work + "/st/settings.ini.bad").c_str(), &st), 0) << "a good file was kept as damaged";
  EXPECT_EQ(ReadWholeFile(work + "/st/settings.ini"), ini) << "reading rewrote the file";
  // A change is written into the same file that was read.
  WriteSettingInt("Game", "Scale", 4);
  Reopen();
  EXPECT_EQ(GameSettings::Load().gameFolder, "/some/game");
  EXPECT_EQ(GameSettings::Load().scale, 4);
}

TEST_F(SettingsTest, XdgConfigFolderWithoutOverride) {
  const char *old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  const std::string xdg = root + "/xdg";
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  UseSettingsDir("");
  const wxString path = SettingsFilePath();
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(path, wxString::FromUTF8(xdg + "/K-390V Vivid/settings.ini"));
  struct stat st;
  EXPECT_EQ(stat((xdg + "/K-390V Vivid").c_str(), &st), 0);
}

TEST_F(SettingsTest, FirstStartGivesDefaultsAndWritesNothing) {
  const GameSettings s = GameSettings::Load();
  EXPECT_EQ(s.gameFolder, "");
  EXPECT_EQ(s.program, "");
  EXPECT_TRUE(s.aspect43);
  EXPECT_EQ(s.scale, 3);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_TRUE(s.sound);
  EXPECT_EQ(s.frameTicks, 7);
  EXPECT_EQ(s.renderScale, 0);
  EXPECT_EQ(s.frameRate, 0);
  EXPECT_TRUE(s.wide);
  EXPECT_FALSE(s.smoothShading);
  EXPECT_FALSE(s.trueNight);
  EXPECT_FALSE(s.classic);
  EXPECT_EQ(s.macArt, "");
  EXPECT_FALSE(s.macCockpit);
  struct stat st;
  EXPECT_NE(stat(IniPath().c_str(), &st), 0) << "reading must not create settings.ini";
}

struct ClampCase {
  const char *entry;
  const char *stored;
  int GameSettings::*field;
  int expected;
};

TEST_F(SettingsTest, NumbersAreClampedOnReadingAndJunkGivesTheDefault) {
  const ClampCase cases[] = {
      {"Scale", "9", &GameSettings::scale, 6},
      {"Scale", "0", &GameSettings::scale, 1},
      {"Scale", "-5", &GameSettings::scale, 1},
      {"Scale", "4", &GameSettings::scale, 4},
      {"Scale", "abc", &GameSettings::scale, 3},
      {"Scale", "2x", &GameSettings::scale, 3},
      {"Scale", "", &GameSettings::scale, 3},
      {"Scale", "99999999999", &GameSettings::scale, 6},
      {"Scale", "-99999999999", &GameSettings::scale, 1},
      {"FrameTicks", "-3", &GameSettings::frameTicks, 0},
      {"FrameTicks", "21", &GameSettings::frameTicks, 20},
      {"FrameTicks", "0", &GameSettings::frameTicks, 0},
      {"RenderScale", "9", &GameSettings::renderScale, 8},
      {"RenderScale", "-1", &GameSettings::renderScale, 0},
      {"FrameRate", "4", &GameSettings::frameRate, 3},
      {"FrameRate", "2", &GameSettings::frameRate, 2},
  };
  for (const ClampCase &c : cases) {
    Reopen();
    ASSERT_TRUE(WriteIni(std::string("[Game]\n") + c.entry + "=" + c.stored + "\n"));
    const GameSettings s = GameSettings::Load();
    EXPECT_EQ(s.*c.field, c.expected) << c.entry << "=" << c.stored;
  }
  // The clamp is applied on reading only.
  EXPECT_NE(ReadWholeFile(IniPath()).find("FrameRate=2"), std::string::npos);
}

TEST_F(SettingsTest, SwitchesAndMacCockpitDefault) {
  ASSERT_TRUE(WriteIni("[Game]\nAspect43=0\nFullscreen=5\nSound=0\nWide=0\nMacArt=/art/Corvane.sit\n"));
  GameSettings s = GameSettings::Load();
  EXPECT_FALSE(s.aspect43);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_FALSE(s.sound);
  EXPECT_FALSE(s.wide);
  EXPECT_EQ(s.macArt, "/art/Corvane.sit");
  EXPECT_TRUE(s.macCockpit) << "a Mac art path without MacCockpit turns it on";

  Reopen();
  ASSERT_TRUE(WriteIni("[Game]\nAspect43=7\nMacArt=/art/Corvane.sit\nMacCockpit=0\n"));
  s = GameSettings::Load();
  EXPECT_TRUE(s.aspect43);
  EXPECT_FALSE(s.macCockpit);
}

TEST_F(SettingsTest, GameSettingsRoundTripAndPathsStayLiteral) {
  GameSettings s;
  s.gameFolder = "C:\\Games\\K 390\\Game";
  s.program = "/opt/k390/bin/k390-vivid";
  s.aspect43 = false;
  s.scale = 5;
  s.fullscreen = true;
  s.sound = false;
  s.frameTicks = 0;
  s.renderScale = 8;
  s.frameRate = 3;
  s.wide = false;
  s.smoothShading = true;
  s.trueNight = true;
  s.classic = true;
  s.macArt = "  /art/Mac Art/  ";
  s.macCockpit = true;
  s.Save();
  Reopen();
  const GameSettings r = GameSettings::Load();
  EXPECT_EQ(r.gameFolder, s.gameFolder);
  EXPECT_EQ(r.program, s.program);
  EXPECT_EQ(r.aspect43, s.aspect43);
  EXPECT_EQ(r.scale, s.scale);
  EXPECT_EQ(r.fullscreen, s.fullscreen);
  EXPECT_EQ(r.sound, s.sound);
  EXPECT_EQ(r.frameTicks, s.frameTicks);
  EXPECT_EQ(r.renderScale, s.renderScale);
  EXPECT_EQ(r.frameRate, s.frameRate);
  EXPECT_EQ(r.wide, s.wide);
  EXPECT_EQ(r.smoothShading, s.smoothShading);
  EXPECT_EQ(r.trueNight, s.trueNight);
  EXPECT_EQ(r.classic, s.classic);
  EXPECT_EQ(r.macArt, "/art/Mac Art/") << "MacArt is stored trimmed";
  EXPECT_EQ(r.macCockpit, s.macCockpit);
  // Backslashes are stored as typed, not doubled.
  EXPECT_NE(ReadWholeFile(IniPath()).find("GameFolder=C:\\Games\\K 390\\Game\n"), std::string::npos);
}

TEST_F(SettingsTest, TypedEntriesAndWindowPosition) {
  WriteSettingInt("Keys", "gear", -42);
  WriteSettingString("Game", "MacArt", "a=b;c");
  WriteWindowPosition("Game", -1200, 35);
  Reopen();
  EXPECT_EQ(ReadSettingInt("Keys", "gear", 7), -42);
  EXPECT_EQ(ReadSettingInt("Keys", "flaps", 10), 10);
  EXPECT_EQ(ReadSettingString("Game", "MacArt", "x"), "a=b;c");
  EXPECT_EQ(ReadSettingString("Game", "Missing", "x"), "x");
  int x = 0, y = 0;
  ASSERT_TRUE(ReadWindowPosition("Game", x, y));
  EXPECT_EQ(x, -1200);
  EXPECT_EQ(y, 35);
  EXPECT_FALSE(ReadWindowPosition("Other", x, y));
  WriteSettingString("Windows", "Game", "12;40");
  EXPECT_FALSE(ReadWindowPosition("Game", x, y));
  EXPECT_EQ(SettingsKey("Game", "Scale"), "/Game/Scale");
}

TEST_F(SettingsTest, WritesReplaceTheFileByRenameAndOnlyWhenChanged) {
  WriteSettingInt("Game", "Scale", 4);
  const std::string before = ReadWholeFile(IniPath());
  // A second name for the old file keeps the old bytes: the new file is a
  // new one renamed over it, not the old one rewritten in place.
  const std::string link = root + "/old.ini";
  ASSERT_EQ(::link(IniPath().c_str(), link.c_str()), 0);
  const ino_t oldInode = InodeOf(IniPath());
  WriteSettingInt("Game", "Scale", 4);
  EXPECT_EQ(InodeOf(IniPath()), oldInode) << "an unchanged value writes nothing";
  WriteSettingInt("Game", "Scale", 5);
  EXPECT_NE(InodeOf(IniPath()), oldInode);
  EXPECT_EQ(ReadWholeFile(link), before);
  EXPECT_NE(ReadWholeFile(IniPath()).find("Scale=5"), std::string::npos);
  // A private file stays private.
  ASSERT_EQ(chmod(IniPath().c_str(), 0600), 0);
  WriteSettingInt("Game", "Scale", 6);
  struct stat st;
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir)) entries++;
  EXPECT_EQ(entries, 1);
}

// A settings.ini that is a link is written where it leads: the link stays,
// the target takes the new value with its permissions, and no temporary
// file is left in either folder.
TEST_F(SettingsTest, ALinkedFileIsWrittenWhereItLeads) {
  const std::string elsewhere = root + "/dotfiles", target = elsewhere + "/k390.ini";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const std::string text = "[Game]\nScale=3\n";
  ASSERT_TRUE(fx_write_file(target, text.data(), text.size()));
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  SettingsDir();  // makes the folder
  ASSERT_EQ(symlink(target.c_str(), IniPath().c_str()), 0);
  WriteSettingInt("Game", "Scale", 5);
  struct stat st;
  ASSERT_EQ(lstat(IniPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_NE(ReadWholeFile(target).find("Scale=5"), std::string::npos) << ReadWholeFile(target);
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (const std::string &folder : {dir, elsewhere}) {
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder)) entries++;
    EXPECT_EQ(entries, 1) << folder;
  }
}

TEST_F(SettingsTest, DamagedFileGivesDefaultsAndIsKeptUntilSaved) {
  struct Case {
    std::string bytes;
    int scale;  // what can be read, or the default 3
  };
  const Case damaged[] = {
      {std::string("\xFF\xFE\x41", 3), 3},  // UTF-16 mark and half a character
      // A group header without its bracket still names the group.
      {std::string("[Game\nScale=5\n=\n[[[\n\0\0\x01\x02", 24), 5},
      {std::string("Scale\n\n]]]=9\n[Game]junk\n"), 3},
      {std::string("\xEF\xBB\xBF[Game]\nScale=\xFF\xFE\n"), 3},  // UTF-8 mark, then no UTF-8
  };
  for (const Case &c : damaged) {
    const std::string &bytes = c.bytes;
    SCOPED_TRACE(&c - damaged);
    Reopen();
    ASSERT_TRUE(WriteIni(bytes));
    testing::internal::CaptureStderr();
    const GameSettings s = GameSettings::Load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_EQ(s.frameTicks, 7);
    EXPECT_NE(log.find("settings.ini is damaged: it is kept as " + IniPath() + ".bad"), std::string::npos) << log;
    EXPECT_EQ(SettingsDamageNote(), "settings.ini was damaged: kept as settings.ini.bad; the rest was read.");
    EXPECT_EQ(ReadWholeFile(IniPath()), bytes) << "reading leaves the file as it was";
    EXPECT_EQ(ReadWholeFile(IniPath() + ".bad"), bytes) << "the damaged file is kept byte for byte";
    // A save, even of unchanged values, replaces it with a clean file.
    s.Save();
    Reopen();
    testing::internal::CaptureStderr();
    EXPECT_EQ(GameSettings::Load().scale, c.scale);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(SettingsDamageNote(), "");
    EXPECT_EQ(ReadWholeFile(IniPath()).rfind("[Game]\n", 0), 0u) << "no stray line above the groups";
    EXPECT_NE(ReadWholeFile(IniPath()).find("\nGameFolder=\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(IniPath() + ".bad"), bytes);
  }
  // What could be read survives the save; backslashes stay single.
  Reopen();
  ASSERT_TRUE(WriteIni("[Game]\nScale=5\nMacArt=C:\\Art\\Mac\n=\n[Keys]\ngear=34\n[Other]\nx=y\n"));
  testing::internal::CaptureStderr();
  GameSettings s = GameSettings::Load();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is damaged"), std::string::npos);
  EXPECT_EQ(s.scale, 5);
  EXPECT_EQ(s.macArt, "C:\\Art\\Mac");
  s.Save();
  Reopen();
  EXPECT_EQ(GameSettings::Load().macArt, "C:\\Art\\Mac");
  EXPECT_EQ(ReadSettingInt("Keys", "gear", 0), 34);
  EXPECT_EQ(ReadSettingString("Other", "x", ""), "y");
  EXPECT_EQ(ReadWholeFile(IniPath()).find("\n=\n"), std::string::npos);
}

// A group header that lost its closing bracket: the entries under it are
// read into their group, the damaged file is kept with its permissions, and
// the saved file holds them in that group, with no stray lines above it.
TEST_F(SettingsTest, BrokenGroupHeaderIsReadAsItsGroup) {
  const std::string bytes = "[Windows]\nGame=40,60\n[Game \r\nScale=5\nFrameTicks=9\nMacArt=C:\\Art\n[Keys]\ngear=34\n";
  ASSERT_TRUE(WriteIni(bytes));
  ASSERT_EQ(chmod(IniPath().c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  GameSettings s = GameSettings::Load();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is damaged"), std::string::npos);
  EXPECT_EQ(s.scale, 5);
  EXPECT_EQ(s.frameTicks, 9);
  EXPECT_EQ(s.macArt, "C:\\Art");
  EXPECT_EQ(ReadSettingInt("Keys", "gear", 0), 34);
  struct stat st;
  ASSERT_EQ(stat((IniPath() + ".bad").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadWholeFile(IniPath() + ".bad"), bytes);
  s.Save();
  const std::string saved = ReadWholeFile(IniPath());
  EXPECT_EQ(saved.rfind("[Game]\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("\n[Windows]\nGame=40,60\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nScale=5\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[Game \r"), std::string::npos) << saved;
  // Nothing is left beside the two files.
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir)) entries++;
  EXPECT_EQ(entries, 2);
}

// A FIFO in settings.ini's place is not opened (it would block), and a file
// beyond any settings.ini's size is not read but kept: both give the
// defaults and the note.
TEST_F(SettingsTest, FifoOrHugeFileIsNotRead) {
  SettingsDir();
  ASSERT_EQ(mkfifo(IniPath().c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(GameSettings::Load().scale, 3);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no copy of it could be kept"), std::string::npos);
  EXPECT_EQ(SettingsDamageNote(), "settings.ini is damaged (no copy could be kept); the rest was read.");
  ASSERT_EQ(unlink(IniPath().c_str()), 0);

  Reopen();
  const std::string huge = "[Game]\nScale=5\n" + std::string(1 << 20, ';') + "\n";
  ASSERT_TRUE(WriteIni(huge));
  testing::internal::CaptureStderr();
  EXPECT_EQ(GameSettings::Load().scale, 3);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadWholeFile(IniPath() + ".bad"), huge);
}

int EntriesIn(const std::string &folder) {
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder)) entries++;
  return entries;
}

// Settings that cannot be written where they lie: a read-only folder (for
// root too), a file where the folder should be, a settings.ini that is a
// link to nothing. What is stored is read; the problem is named before any
// save, and a save says that it failed, with the file and the reason, the
// stored file left as it was and nothing left beside it. The values stay in
// memory: once the folder can be written, the next save writes them.
TEST_F(SettingsTest, SettingsThatCannotBeWrittenAreToldNotTakenForSaved) {
  EXPECT_EQ(SettingsWriteProblem().utf8_string(), "") << "a folder that is made and written";
  EXPECT_EQ(SettingsWriteNote().utf8_string(), "");

  ASSERT_TRUE(WriteIni("[Game]\nScale=5\n"));
  const std::string stored = ReadWholeFile(IniPath());
  const std::string plain = root + "/plain";
  ASSERT_TRUE(WriteTextFile(plain, "not a folder"));
  enum Case { ReadOnly, FileForFolder, LinkToNothing };
  // The read-only folder last: where it cannot be made, the test ends there.
  for (Case c : {FileForFolder, LinkToNothing, ReadOnly}) {
    SCOPED_TRACE(c);
    std::string reason, ini = IniPath();
    int scale = 3;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (c == ReadOnly) {
      UseSettingsDir(dir);
      readOnly = std::make_unique<ReadOnlyFolder>(dir);
      K390_NEEDS(readOnly->ok(), "a folder made read-only (a bind mount or the immutable flag, for root)");
      reason = readOnly->Reason();
      scale = 5;
    } else if (c == FileForFolder) {
      UseSettingsDir(plain);
      ini = plain + "/settings.ini";
      reason = std::strerror(ENOTDIR);
    } else {
      const std::string linked = root + "/linked";
      ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
      ini = linked + "/settings.ini";
      ASSERT_EQ(symlink((root + "/gone/k390.ini").c_str(), ini.c_str()), 0);
      UseSettingsDir(linked);
      reason = std::string("a link that leads to no file (") + std::strerror(ENOENT) + ")";
    }
    EXPECT_EQ(SettingsWriteProblem().utf8_string(), reason);
    EXPECT_EQ(SettingsWriteNote().utf8_string(), "settings.ini can't be saved: " + reason + ".");
    GameSettings s = GameSettings::Load();
    EXPECT_EQ(s.scale, scale) << "what is stored is read";
    s.frameTicks = 9;
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(SettingsSaveFailure().utf8_string(),
              "Couldn't save the settings to " + ini + ": " + reason + ". They are lost when the launcher closes.");
    std::vector<int> keys = DefaultKeys();
    keys[0] = 0;
    EXPECT_FALSE(SaveKeys(keys)) << "the key bindings go through the same store";
    EXPECT_FALSE(WriteSettingInt("Game", "Scale", 6));
    EXPECT_FALSE(SettingsWritten());
    EXPECT_EQ(ReadSettingInt("Game", "FrameTicks", 7), 9) << "the values stay in memory";
    if (c == ReadOnly) {
      EXPECT_EQ(ReadWholeFile(IniPath()), stored) << "the stored file stays as it was";
      EXPECT_EQ(EntriesIn(dir), 1);
      readOnly.reset();
      EXPECT_EQ(SettingsWriteProblem().utf8_string(), "");
      EXPECT_TRUE(SettingsWritten()) << "the next save, once the folder can be written";
      EXPECT_NE(ReadWholeFile(IniPath()).find("\nFrameTicks=9\n"), std::string::npos);
    } else if (c == FileForFolder) {
      EXPECT_EQ(ReadWholeFile(plain), "not a folder");
    } else {
      struct stat st;
      ASSERT_EQ(lstat(ini.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left as it is";
      EXPECT_NE(stat(ini.c_str(), &st), 0) << "nothing is written where it leads";
      EXPECT_EQ(EntriesIn(root + "/linked"), 1);
    }
  }
}

TEST_F(SettingsTest, GoodFileLogsNothing) {
  ASSERT_TRUE(WriteIni("[Game]\nScale=2\n[Keys]\ngear=34\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(GameSettings::Load().scale, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SettingsTest, PathsMatchingTheDefaultAreStoredEmpty) {
  EXPECT_EQ(PathForStore("/opt/k/Game", "/opt/k/Game"), "");
  EXPECT_EQ(PathForStore("/opt/k/./Game", "/opt/k/Game"), "");
  EXPECT_EQ(PathForStore("/opt/k/Other", "/opt/k/Game"), "/opt/k/Other");
  EXPECT_EQ(PathForStore("", "/opt/k/Game"), "");
  EXPECT_EQ(PathForField("", "/opt/k/Game"), "/opt/k/Game");
  EXPECT_EQ(PathForField("/x", "/opt/k/Game"), "/x");
}

}  // namespace

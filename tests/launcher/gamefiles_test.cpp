// Tests of the launcher's file-system checks: required files in any case,
// the upward game folder search, the program tests and absolute paths.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "fixtures/test_dirs.h"
#include "launcher/gamefiles.h"
#include "launcher_env.h"

namespace {

// Gives each test a temporary folder of its own, builds small trees of game folders and programs
// in it, and compares the launcher's answers about them with fixed expectations. The folder is
// made before the test body and its tree removed afterwards, so a test can add files step by step
// and ask again without leaving anything for the next one. Paths stay plain UTF-8 strings while
// files are written and become wxString only for the launcher's functions. Where only a name
// matters a file holds one byte; the program tests write contents that decide the answer.
class GameFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("gamefiles");
    // With an empty root the paths below would start at "/", outside any test folder; a fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { fx_remove_tree(root); }
  std::string MakeDirs(const std::string &rel) {
    const std::string path = root + "/" + rel;
    // The full flag also makes missing parents, so "Games/K/bin" needs one call, and a later call
    // can add a folder inside a tree that is already there.
    wxFileName::Mkdir(wxString::FromUTF8(path), 0777, wxPATH_MKDIR_FULL);
    return path;
  }
  void WriteGame(const std::string &folder, const std::vector<std::string> &names) {
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on
    // after the call.
    for (const std::string &n : names) ASSERT_TRUE(WriteTextFile(folder + "/" + n, "x"));
  }
  static wxString W(const std::string &s) { return wxString::FromUTF8(s); }
  std::string root;
};

std::vector<std::string> AllFiles(bool lower) {
  std::vector<std::string> names;
  // The table's order is kept, so an index into the result is also an index into
  // kRequiredGameFiles.
  for (const char *n : kRequiredGameFiles) names.push_back(lower ? wxString(n).Lower().ToStdString() : n);
  return names;
}

TEST_F(GameFilesTest, RequiredFilesInAnyWholeCase) {
  const std::string lower = MakeDirs("lower"), upper = MakeDirs("upper"), mixed = MakeDirs("mixed");
  WriteGame(lower, AllFiles(true));
  WriteGame(upper, AllFiles(false));
  EXPECT_EQ(FirstMissingGameFile(W(lower)), "");
  EXPECT_EQ(FirstMissingGameFile(W(upper)), "");
  std::vector<std::string> names = AllFiles(false);
  // Entry 1 is REVAZ.EXE. Its mixed spelling takes its place, so on a case-sensitive file system
  // the folder holds neither REVAZ.EXE nor revaz.exe, and the file counts as missing under the
  // table's spelling.
  names[1] = "Revaz.exe";
  WriteGame(mixed, names);
  EXPECT_EQ(FirstMissingGameFile(W(mixed)), "REVAZ.EXE");
  // This check is looser than the one for required files: a mixed-case file is found, and below a
  // mixed-case request finds the lower-case sorty.exe.
  EXPECT_TRUE(FileExistsAnyCase(W(mixed), "Revaz.exe"));
  EXPECT_TRUE(FileExistsAnyCase(W(lower), "Sorty.Exe"));
}

TEST_F(GameFilesTest, FirstMissingInListOrder) {
  const std::string dir = MakeDirs("game");
  std::vector<std::string> names;
  // Two files are left out, and only the one that comes first in the table may be reported.
  for (const char *n : kRequiredGameFiles)
    if (std::string(n) != "REVAZ.EXE" && std::string(n) != "SORTY.EXE") names.push_back(n);
  WriteGame(dir, names);
  EXPECT_EQ(FirstMissingGameFile(W(dir)), "REVAZ.EXE");
  // An empty folder name and a folder that does not exist count as holding nothing, so the table's
  // first entry is the answer.
  EXPECT_EQ(FirstMissingGameFile(""), "K390.COM");
  EXPECT_EQ(FirstMissingGameFile(W(root + "/nowhere")), "K390.COM");
  EXPECT_FALSE(HasGameFile("", "K390.COM"));
  // A folder with a file's name is no file.
  MakeDirs("game/REVAZ.EXE");
  EXPECT_EQ(FirstMissingGameFile(W(dir)), "REVAZ.EXE");
}

TEST_F(GameFilesTest, GameFolderSearchUpwards) {
  const std::string bin = MakeDirs("Games/K/bin");
  // The fallback is the Game folder inside the start folder, returned although nothing of that
  // name exists yet.
  EXPECT_EQ(DefaultGameFolderFrom(W(bin)), W(bin + "/Game")) << "nothing found: the fallback";
  const std::string two = MakeDirs("Games/Game");
  // K390.COM alone makes a folder count in this search; the other required files are not needed.
  WriteGame(two, {"k390.com"});
  EXPECT_EQ(DefaultGameFolderFrom(W(bin)), W(two)) << "two levels up, any case";
  // The tree grows towards bin: Games/Game is two levels up, Games/K/Game one, bin/Game none.
  // Earlier folders stay in place, so each new answer shows that the nearer one is preferred.
  const std::string near = MakeDirs("Games/K/Game");
  WriteGame(near, {"K390.COM"});
  EXPECT_EQ(DefaultGameFolderFrom(W(bin)), W(near)) << "the nearest wins";
  const std::string own = MakeDirs("Games/K/bin/Game");
  WriteGame(own, {"K390.COM"});
  EXPECT_EQ(DefaultGameFolderFrom(W(bin)), W(own));
  // The paths are compared as text, so a doubled separator, as in "bin//Game", would fail here.
  EXPECT_EQ(DefaultGameFolderFrom(W(bin + "/")), W(own)) << "a trailing separator";
}

TEST_F(GameFilesTest, GameFolderSearchStopsAfterFourLevelsAbove) {
  const std::string deep = MakeDirs("a/b/c/d/e/bin");
  const std::string five = MakeDirs("a/Game");  // bin, e, d, c, b are tried; a is not
  WriteGame(five, {"K390.COM"});
  EXPECT_EQ(DefaultGameFolderFrom(W(deep)), W(deep + "/Game"));
  // Counting up from bin, e is one level above, d two, c three and b four, so a/b/Game is the last
  // place tried, while a/Game at five levels gave the fallback above.
  const std::string four = MakeDirs("a/b/Game");
  WriteGame(four, {"K390.COM"});
  EXPECT_EQ(DefaultGameFolderFrom(W(deep)), W(four));
  // At the root only the root's Game folder is tried.
  EXPECT_EQ(DefaultGameFolderFrom("/"), "/Game");
}

TEST_F(GameFilesTest, LauncherFolderAndDefaultProgram) {
  char exe[4096];
  // readlink writes no terminating zero, so one byte is kept free for it. The check on n comes
  // before exe[n] is set because a failure returns -1.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  EXPECT_EQ(GetLauncherDir(), wxFileName(W(exe)).GetPath());
  EXPECT_EQ(DefaultProgramPathIn("/opt/k390"), "/opt/k390/k390-vivid");
  EXPECT_EQ(DefaultProgramPath(), GetLauncherDir() + "/k390-vivid");
#ifdef K390_LAUNCHER_BIN
  // The build puts the launcher beside the game, so that it finds it there.
  const wxString built = wxFileName(K390_LAUNCHER_BIN).GetPath();
  // SameAs compares what the two paths stand for, so a different spelling of the same file still
  // passes.
  EXPECT_TRUE(wxFileName(DefaultProgramPathIn(built)).SameAs(wxFileName(K390_VIVID_BIN)))
      << K390_LAUNCHER_BIN << " and " << K390_VIVID_BIN;
#endif
}

std::string MzFile(size_t size, uint32_t newHeader, const std::string &sig) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The header offset goes in at 3Ch with its low byte first: 0x80 becomes 80 00 00 00, and
  // 0x10000 becomes 00 00 01 00. The size must therefore be at least 40h.
  for (int i = 0; i < 4; i++) bytes[0x3C + i] = char(newHeader >> (8 * i));
  // The signature is written only if it fits. With size 130 and offset 0x80, "PE" fills the last
  // two bytes (128 + 2 = 130).
  if (newHeader + sig.size() <= size) bytes.replace(newHeader, sig.size(), sig);
  return bytes;
}

TEST_F(GameFilesTest, DosProgramTest) {
  // A .com file counts by its name in either case, whatever it holds. Any other name needs MZ at
  // the start and no full "PE\0\0" at the header offset. The length 4 is passed because a plain C
  // string would stop at the first zero.
  const struct {
    const char *name;
    std::string bytes;
    bool dos;
  } cases[] = {
      {"k390-vivid.exe", MzFile(256, 0x80, std::string("PE\0\0", 4)), false},
      {"win.exe", MzFile(256, 0x80, std::string("PE\0\1", 4)), true},
      {"ne.exe", MzFile(256, 0x80, "NE"), true},
      {"past.exe", MzFile(128, 0x10000, ""), true},
      {"edge.exe", MzFile(130, 0x80, "PE"), true},  // "PE" and the end of the file
      {"short.COM", std::string(10, 'x'), true},
      {"short.com", std::string("MZ"), true},
      {"short.exe", std::string(10, 'x'), false},
      {"plain.exe", std::string(64, 'x'), false},
      {"elf", std::string("\x7f" "ELF") + std::string(200, '\0'), false},
      {"big.com", std::string(100, 'x'), true},
  };
  for (const auto &c : cases) {
    const std::string path = root + "/" + c.name;
    ASSERT_TRUE(WriteTextFile(path, c.bytes));
    EXPECT_EQ(IsDosProgram(W(path)), c.dos) << c.name;
  }
  // The .com name is not enough on its own; the file must exist.
  EXPECT_FALSE(IsDosProgram(W(root + "/missing.com")));
  // No program, and no open that blocks: the look runs under an alarm.
  static std::string pipe;
  // Static, because the lambda below has no captures and can still reach it. Opening a pipe for
  // reading normally waits for a writer, and none comes here.
  pipe = root + "/pipe.com";
  ASSERT_TRUE(fx_make_fifo(pipe));
  EXPECT_EQ(fx_run_guarded([](void *) { return !IsDosProgram(W(pipe)); }, nullptr, 20), 0);
}

TEST_F(GameFilesTest, RunnableProgram) {
  const std::string good = root + "/k390-vivid", plain = root + "/copied", dir = MakeDirs("folder");
  ASSERT_TRUE(WriteTextFile(good, "#!/bin/sh\nexit 0\n", true));
  // The script is the same as the runnable one, so only the missing execute permission can make
  // the difference.
  ASSERT_TRUE(WriteTextFile(plain, "#!/bin/sh\nexit 0\n", false));
  const std::string link = root + "/linked";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  EXPECT_TRUE(IsRunnableProgram(W(good)));
  EXPECT_TRUE(IsRunnableProgram(W(link)));
  EXPECT_FALSE(IsRunnableProgram(W(plain)));
  // Folders normally carry execute permission too, so a test of the permission alone would accept
  // this one.
  EXPECT_FALSE(IsRunnableProgram(W(dir)));
  EXPECT_FALSE(IsRunnableProgram(W(root + "/missing")));
  EXPECT_FALSE(IsRunnableProgram(""));
}

// The Program picker shows the game program first, not every file; its
// second filter still shows all.
TEST_F(GameFilesTest, ProgramPickerFilters) {
  wxArrayString descriptions, patterns;
  // Descriptions and patterns are filled in pairs and their number is returned; this must be 2
  // before patterns[1] is read.
  ASSERT_EQ(wxParseCommonDialogsFilter(kProgramWildcard, descriptions, patterns), 2);
  struct Case {
    const char *name;
    bool first, second;
  };
  // The launcher's name begins with the game program's, so a first pattern such as "k390-vivid*"
  // would wrongly show it.
  const Case cases[] = {{"k390-vivid", true, true},
                        {"k390-vivid-launcher", false, true},
                        {"README.md", false, true},
                        {"K390.COM", false, true}};
  for (const Case &c : cases) {
    EXPECT_EQ(wxMatchWild(patterns[0], c.name), c.first) << c.name;
    EXPECT_EQ(wxMatchWild(patterns[1], c.name), c.second) << c.name;
  }
}

}  // namespace

// Game folders with files that are not regular files (a FIFO, a folder, a
// link to nothing, an empty or unreadable file): each run ends with its own
// result naming the file, and none blocks (an alarm ends a run that would).
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "fixtures/decoder_refs.h"
#include "fixtures/game_folder.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"

namespace {

constexpr unsigned kAlarmSeconds = 60;
constexpr int kHung = 128 + SIGALRM;
// A whole game takes about a minute in the plain build and several times
// that under the sanitizers on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kWholeGameSeconds = 1200;
#else
constexpr unsigned kWholeGameSeconds = 300;
#endif

FxRun run(const std::vector<std::string> &args) { return fx_run_program(K390_VIVID_BIN, args, kAlarmSeconds); }

// The kinds of fault a file of the game folder can have; half: cut to
// half its length.
enum class Fault { fifo, folder, empty, dangling, unreadable, half };

bool plant(const std::string &dir, const std::string &name, Fault f) {
  const std::string path = dir + "/" + name;
  std::error_code ec;
  if (f == Fault::half) {
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && truncate(path.c_str(), off_t(size / 2)) == 0;
  }
  std::filesystem::remove(path, ec);
  switch (f) {
    case Fault::fifo: return fx_make_fifo(path);
    case Fault::folder: return std::filesystem::create_directory(path, ec);
    case Fault::empty: return fx_write_file(path, "", 0);
    case Fault::dangling: return symlink((dir + "/gone").c_str(), path.c_str()) == 0;
    case Fault::unreadable: return fx_write_file(path, "x", 1) && chmod(path.c_str(), 0) == 0;
    case Fault::half: break;
  }
  return false;
}

// --check names every file of the chain that is not a readable, non-empty
// regular file, one line each in the order of the chain's list.
TEST(FileFaults, CheckNamesEachBrokenFile) {
  const std::string g = fx_game_folder();
  ASSERT_FALSE(g.empty());
  struct Planted {
    const char *name;
    Fault fault;
    const char *text;
  };
  std::vector<Planted> faults = {
      {"K390.COM", Fault::empty, "is empty"},
      {"REVAZ.EXE", Fault::folder, "is a folder"},
      {"SORTY.EXE", Fault::fifo, "not a regular file"},
      {"ZAD.EXE", Fault::dangling, "is a link to a missing file"},
  };
  // The superuser reads any file: no unreadable case for it.
  if (geteuid() != 0) faults.push_back({"AUXL.EXE", Fault::unreadable, "unreadable"});
  std::string expect;
  for (const Planted &p : faults) {
    ASSERT_TRUE(plant(g, p.name, p.fault)) << p.name;
    expect += std::string("k390: game file ") + p.name + " in " + g + ": " + p.text + "\n";
  }
  FxRun r = run({"--check", "--game-dir", g});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expect);
  fx_remove_tree(g);
}

TEST(FileFaults, TheGameFolderItself) {
  const std::string root = fx_temp_dir("faultdir");
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(fx_write_file(root + "/plain", "x", 1));
  struct Case {
    std::string dir, err;
  };
  const Case cases[] = {
      {root + "/none", "k390: game folder " + root + "/none not found\n"},
      {root + "/plain", "k390: game folder " + root + "/plain: is not a folder\n"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The superuser lists any folder: no unreadable case for it.
  if (geteuid() != 0) {
    ASSERT_TRUE(std::filesystem::create_directory(root + "/shut"));
    ASSERT_EQ(chmod((root + "/shut").c_str(), 0), 0);
    all.push_back({root + "/shut", "k390: game folder " + root + "/shut: unreadable\n"});
  }
  for (const Case &c : all) {
    FxRun r = run({"--check", "--game-dir", c.dir});
    EXPECT_EQ(r.code, 1) << c.dir;
    EXPECT_EQ(r.err, c.err);
  }
  chmod((root + "/shut").c_str(), 0700);
  // The game names the folder too, and ends as on any missing game file.
  FxRun r = run({"--headless", "--game-dir", root + "/none"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("Game folder " + root + "/none not found.\n"), std::string::npos) << r.err;
  fx_remove_tree(root);
}

// An empty folder name would be the filesystem's root.
TEST(FileFaults, EmptyGameFolderIsABadOption) {
  for (const char *action : {"--platform-test", "--check"}) {
    FxRun r = run({action, "--game-dir", ""});
    EXPECT_EQ(r.code, 2) << action;
    EXPECT_NE(r.err.find("--game-dir"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The runs that read a program, a picture or a driver, each with one such
// file replaced: the result is the run's own, naming the file.
TEST(FileFaults, RunsEndWithTheirOwnResult) {
  struct Case {
    const char *what;
    std::vector<std::string> args;  // after --game-dir G
    const char *file;
    Fault fault;
    int code;
    std::string out;  // text the output holds, {G} standing for the game folder
  };
  const Case cases[] = {
      {"exe fifo", {"--exe-test"}, "REVAZ.EXE", Fault::fifo, 1, "exe-test FAILED: REVAZ.EXE in {G}: not a regular file"},
      {"exe folder", {"--exe-test"}, "REVAZ.EXE", Fault::folder, 1, "exe-test FAILED: REVAZ.EXE in {G}: is a folder"},
      // The chain test runs stubs: a program it cannot load is run without its image.
      {"chain fifo", {"--chain-test"}, "REVAZ.EXE", Fault::fifo, 0, "chain-test OK"},
      {"chain fifo named", {"--chain-test"}, "REVAZ.EXE", Fault::fifo, 0,
       "[chain] REVAZ.EXE: no image (REVAZ.EXE in {G}: file is not a regular file), running without DGROUP\n"},
      // A program cut short is refused by its header's length, not loaded
      // from what there is of it.
      {"exe cut", {"--exe-test"}, "ZAD.EXE", Fault::half, 1, "exe-test: ZAD.EXE in {G}: file is cut: "},
      {"video folder", {"--video-test", "--headless"}, "FLAG.PIC", Fault::folder, 1,
       "video-test: FLAG.PIC in {G}: is a folder\nvideo-test FAILED"},
      {"video fifo", {"--video-test", "--headless"}, "FLAG.PIC", Fault::fifo, 1,
       "video-test: FLAG.PIC in {G}: not a regular file"},
      // Without a driver image there are no fonts: the screen test has no game files.
      {"pixdrive fifo", {"--video-test", "--headless"}, "PIXDRIVE.EXE", Fault::fifo, 77,
       "video-test: no game files in {G}"},
      {"sound fifo", {"--sound-test", "."}, "FMDRVR.390", Fault::fifo, 1,
       "sound-test: FMDRVR.390 in {G}: not a regular file"},
      {"logo folder", {"--sound-test", "."}, "FMDRVR.LOG", Fault::folder, 1,
       "sound-test: FMDRVR.LOG in {G}: is a folder"},
      {"game fifo", {"--headless"}, "RIZIVO.EXE", Fault::fifo, 3, "Game file RIZIVO.EXE in {G}: not a regular file."},
  };
  for (const Case &c : cases) {
    const std::string g = fx_game_folder();
    ASSERT_FALSE(g.empty());
    ASSERT_TRUE(fx_game_add_flag(g) && pixdrive_write(g, pixdrive_image()) && fx_game_add_sound_drivers(g));
    ASSERT_TRUE(plant(g, c.file, c.fault)) << c.what;
    std::vector<std::string> args = {"--game-dir", g};
    args.insert(args.end(), c.args.begin(), c.args.end());
    FxRun r = run(args);
    std::string want = c.out;
    if (size_t at = want.find("{G}"); at != std::string::npos) want.replace(at, 3, g);
    EXPECT_NE(r.code, kHung) << c.what << ": the run blocked";
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(want), std::string::npos) << c.what << "\n" << r.out << r.err;
    fx_remove_tree(g);
  }
}

// One game played by the whole-game script on a folder with one file
// replaced, the fault kinds taken in turn: the run ends naming the file
// (as the program spells it) and what is wrong with it, where it used to
// end with the text for a missing file, or with none.
struct GameRunCase {
  const char *file;
  Fault fault;
  int code;
  std::vector<std::string> texts;  // {G}: the game folder; {CUT}: the cut file's figures
};

// The case's file, in place of gtest's bytes of the record.
void PrintTo(const GameRunCase &c, std::ostream *os) { *os << c.file; }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// "file is cut: N bytes, its MZ header gives M": N is half the file, M the
// length its header's pages and last-page bytes state.
std::string cut_figures(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> h(6);
  f.read(reinterpret_cast<char *>(h.data()), 6);
  const unsigned last = h[2] | h[3] << 8, pages = h[4] | h[5] << 8;
  const unsigned stated = pages * 512 - (last ? 512 - last : 0);
  const auto size = std::filesystem::file_size(path);
  return "file is cut: " + std::to_string(size / 2) + " bytes, its MZ header gives " + std::to_string(stated);
}

class GameRunFault : public ::testing::TestWithParam<GameRunCase> {};

TEST_P(GameRunFault, EndsNamingTheFileAndTheReason) {
  const GameRunCase &c = GetParam();
  const std::string root = fx_temp_dir("faultrun");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_TRUE(std::filesystem::create_directory(game) && std::filesystem::create_directory(logs));
  ASSERT_TRUE(fx_whole_game_write(game));
  const std::string figures = cut_figures(game + "/" + c.file);
  ASSERT_TRUE(plant(game, c.file, c.fault)) << c.file;
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless"}, kWholeGameSeconds, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_LOG_DIR", logs.c_str()}});
  EXPECT_NE(r.code, kHung) << c.file << ": the run blocked";
  EXPECT_EQ(r.code, c.code) << c.file << "\n" << r.err;
  for (std::string want : c.texts) {
    if (size_t at = want.find("{G}"); at != std::string::npos) want.replace(at, 3, game);
    if (size_t at = want.find("{CUT}"); at != std::string::npos) want.replace(at, 5, figures);
    EXPECT_NE(lower(r.err).find(lower(want)), std::string::npos) << c.file << ": " << want << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find(":File not found"), std::string::npos) << c.file << "\n" << r.err;
  fx_remove_tree(root);
}

const GameRunCase game_run_cases[] = {
    // The pictures and palettes of the shell, the flight and the debriefing.
    {"SPRITES.PIC", Fault::fifo, 3, {"k390: fatal: SPRITES.PIC in {G}: not a regular file\n"}},
    {"P5.PIC", Fault::folder, 3, {"k390: fatal: P5.PIC in {G}: is a folder\n"}},
    {"DEPOT.PAL", Fault::dangling, 3, {"k390: fatal: DEPOT.PAL in {G}: is a link to a missing file\n"}},
    {"256PIT.PIC", Fault::fifo, 3, {"k390: fatal: 256PIT.PIC in {G}: not a regular file\n"}},
    {"ORDNANCE.PIC", Fault::folder, 3, {"k390: fatal: ORDNANCE.PIC in {G}: is a folder\n"}},
    {"MAP.PIC", Fault::dangling, 3, {"k390: fatal: MAP.PIC in {G}: is a link to a missing file\n"}},
    {"REQUESTR.PIC", Fault::fifo, 3, {"k390: fatal: REQUESTR.PIC in {G}: not a regular file\n"}},
    {"ADV.PAL", Fault::folder, 3, {"k390: fatal: ADV.PAL in {G}: is a folder\n"}},
    {"SHEET.PIC", Fault::dangling, 3, {"k390: fatal: SHEET.PIC in {G}: is a link to a missing file\n"}},
    {"MAP.PAL", Fault::fifo, 3, {"k390: fatal: MAP.PAL in {G}: not a regular file\n"}},
    // The terrain: the shell goes on with the theatre's defaults and says
    // so; the flight, which needs the file, ends with it.
    {"TR.3DG", Fault::folder, 3,
     {"k390: TR.3DG: is a folder; the theatre's tiles are the defaults\n", "k390: fatal: SORTY: TR.3DG: is a folder\n"}},
    {"TR.3DG", Fault::dangling, 3,
     {"k390: TR.3DG: is a link to a missing file; the theatre's tiles are the defaults\n",
      "k390: fatal: SORTY: TR.3DG: is a link to a missing file\n"}},
    {"TR.3DT", Fault::fifo, 0, {"k390: TR.3DT: not a regular file; the theatre's scenery is not read\n"}},
    // Programs cut to half their length.
    {"SORTY.EXE", Fault::half, 3, {"k390: fatal: Game file SORTY.EXE in {G} cannot be loaded: {CUT}.\n"}},
    {"ZAD.EXE", Fault::half, 3, {"k390: fatal: Game file ZAD.EXE in {G} cannot be loaded: {CUT}.\n"}},
};

std::string case_name(const ::testing::TestParamInfo<GameRunCase> &info) {
  static const char *const kinds[] = {"fifo", "folder", "empty", "dangling", "unreadable", "half"};
  std::string n = std::string(info.param.file) + "_" + kinds[int(info.param.fault)];
  for (char &ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(FileFaults, GameRunFault, ::testing::ValuesIn(game_run_cases), case_name);

// A FIFO in place of each kind of file the decoder test reads from the game
// folder: the pictures, palettes and animations are named, the test fails.
TEST(FileFaults, DecoderTestNamesFifos) {
  const std::string g = fx_temp_dir("faultgame"), ref = fx_temp_dir("faultref");
  FxDecoderRefs refs;
  ASSERT_TRUE(fx_decoder_refs_write(g, ref, &refs));
  ASSERT_FALSE(refs.pics.empty() || refs.pals.empty() || refs.pans.empty());
  const std::string names[] = {refs.pics[0] + ".PIC", refs.pals[0] + ".PAL", refs.pans[0] + ".PAN"};
  for (const std::string &n : names) ASSERT_TRUE(plant(g, n, Fault::fifo)) << n;
  FxRun r = run({"--game-dir", g, "--decoder-test", ref});
  EXPECT_NE(r.code, kHung);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  for (const std::string &n : names)
    EXPECT_NE(r.out.find("decoder-test: " + n + ": not a regular file\n"), std::string::npos) << n << "\n" << r.out;
  EXPECT_NE(r.out.find("decoder-test FAILED"), std::string::npos) << r.out;
  fx_remove_tree(g);
  fx_remove_tree(ref);
}

// The Mac art: a FIFO given as the archive, and one in a folder of pictures.
TEST(FileFaults, MacArtFifos) {
  const std::string dir = fx_temp_dir("faultmac");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(fx_make_fifo(dir + "/art.sit"));
  ASSERT_TRUE(fx_make_fifo(dir + "/CockpitOff.mpic"));
  for (const std::string &art : {dir + "/art.sit", dir}) {
    FxRun r = run({"--mac-art", art, "--mac-art-test"});
    EXPECT_NE(r.code, kHung) << art;
    EXPECT_NE(r.out.find("mac-art-test: CockpitOff missing"), std::string::npos) << r.out;
  }
  FxRun r = run({"--mac-art", dir + "/art.sit", "--mac-art-test"});
  EXPECT_NE(r.err.find("--mac-art: " + dir + "/art.sit: not a regular file\n"), std::string::npos) << r.err;
  r = run({"--mac-art", dir, "--mac-art-test"});
  EXPECT_NE(r.err.find("--mac-art: " + dir + "/CockpitOff.mpic: not a regular file\n"), std::string::npos) << r.err;
  fx_remove_tree(dir);
}

}  // namespace

// Tests of the Mac art check: the folder's four pictures, a missing path, a
// FIFO, and the archive test run through stand-in programs that log their
// arguments, with its cache, its time limit, its stop and no second run
// during one.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <wx/filename.h>

#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "launcher/macartcheck.h"
#include "launcher_env.h"

namespace {

const char *const kChoose = "Mac cockpit: choose the Mac release's .sit archive.";
const char *const kMissing = "Mac cockpit: the Mac art file isn't there.";
const char *const kNoPictures =
    "Mac cockpit: no Mac cockpit pictures in this file (choose the full game's .sit, not an "
    "update).";

class MacArtCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("macart");
    ASSERT_FALSE(root.empty());
    log = root + "/runs.log";
    check.AllowRuns(true);
  }
  void TearDown() override { fx_remove_tree(root); }
  static wxString W(const std::string &s) { return wxString::FromUTF8(s); }
  // A stand-in game program: logs its arguments, one run a line, then runs
  // body (exit codes, a long sleep).
  std::string Program(const std::string &name, const std::string &body) {
    const std::string path = root + "/" + name;
    EXPECT_TRUE(WriteTextFile(path, "#!/bin/sh\necho \"$@\" >> '" + log + "'\n" + body + "\n", true));
    return path;
  }
  // Exits 0 only for exactly the test's four arguments.
  std::string GoodProgram() {
    return Program("good", "[ $# -eq 3 ] && [ \"$1\" = --mac-art ] && [ \"$3\" = --mac-art-test ] && exit 0\nexit 5");
  }
  int Runs() const {
    const std::string text = ReadWholeFile(log);
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
  std::string MakeFolder(const char *name, const std::vector<std::string> &pictures) {
    const std::string folder = root + "/" + name;
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string &p : pictures) EXPECT_TRUE(WriteTextFile(folder + "/" + p, "bad"));
    return folder;
  }
  std::string root, log;
  MacArtCheck check;
};

TEST_F(MacArtCheckTest, EmptyFieldAsksForTheArchive) {
  const std::string prog = GoodProgram();
  EXPECT_EQ(check.Check("", W(prog)), kChoose);
  EXPECT_EQ(check.Check("  \t ", W(prog)), kChoose);
  EXPECT_EQ(Runs(), 0);
}

TEST_F(MacArtCheckTest, FolderNeedsItsFourPictures) {
  const std::string prog = GoodProgram();
  struct Row {
    const char *folder;
    std::vector<std::string> pictures;
    const char *message;
  };
  const Row rows[] = {
      // Contents are not looked at: the game falls back on bad pictures.
      {"all", {"CockpitOff.mpic", "LeftCock.mpic", "RightCock.mpic", "RearCock.mpic"}, ""},
      {"norear", {"CockpitOff.mpic", "LeftCock.mpic", "RightCock.mpic"},
       "Mac cockpit: RearCock.mpic is missing in the folder."},
      {"twogone", {"CockpitOff.mpic", "RightCock.mpic"},
       "Mac cockpit: LeftCock.mpic is missing in the folder."},
      {"empty", {}, "Mac cockpit: CockpitOff.mpic is missing in the folder."},
  };
  for (const Row &r : rows) {
    const std::string folder = MakeFolder(r.folder, r.pictures);
    EXPECT_EQ(check.Check(W("  " + folder + " "), W(prog)), r.message) << r.folder;
  }
  EXPECT_EQ(Runs(), 0);
}

TEST_F(MacArtCheckTest, NothingThereAndFifosRunNothing) {
  const std::string prog = GoodProgram();
  EXPECT_EQ(check.Check(W(root + "/gone.sit"), W(prog)), kMissing);
  const std::string fifo = root + "/art.sit";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check.Check(W(fifo), W(prog)),
            "Mac cockpit: the Mac art path is neither a file nor a folder.");
  // A FIFO as one of the folder's pictures is named too.
  const std::string folder = MakeFolder("pics", {"CockpitOff.mpic", "LeftCock.mpic", "RearCock.mpic"});
  ASSERT_EQ(mkfifo((folder + "/RightCock.mpic").c_str(), 0644), 0);
  EXPECT_EQ(check.Check(W(folder), W(prog)),
            "Mac cockpit: RightCock.mpic in the folder is no regular file.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Runs(), 0);
}

TEST_F(MacArtCheckTest, ArchiveIsTestedOnceUntilItOrTheProgramChanges) {
  const std::string prog = GoodProgram();
  const std::string sit = root + "/art.sit";
  ASSERT_TRUE(WriteTextFile(sit, "SIT!"));
  EXPECT_EQ(check.Check(W(" " + sit + "  "), W(prog)), "");
  // The trimmed path is the one handed over, with exactly the test's options.
  EXPECT_EQ(ReadWholeFile(log), "--mac-art " + sit + " --mac-art-test\n");
  EXPECT_EQ(check.Check(W(sit), W(prog)), "");
  EXPECT_EQ(Runs(), 1);

  // Another size.
  ASSERT_TRUE(WriteTextFile(sit, "SIT!more"));
  EXPECT_EQ(check.Check(W(sit), W(prog)), "");
  EXPECT_EQ(Runs(), 2);
  // Another modification time, same size.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(sit.c_str(), times), 0);
  EXPECT_EQ(check.Check(W(sit), W(prog)), "");
  EXPECT_EQ(Runs(), 3);
  // Another program, which refuses the archive.
  const std::string refuses = Program("refuses", "exit 1");
  EXPECT_EQ(check.Check(W(sit), W(refuses)), kNoPictures);
  EXPECT_EQ(check.Check(W(sit), W(refuses)), kNoPictures);
  EXPECT_EQ(Runs(), 4);
  // Back to the first program: the cache holds one answer, so it runs again.
  EXPECT_EQ(check.Check(W(sit), W(prog)), "");
  EXPECT_EQ(Runs(), 5);
}

TEST_F(MacArtCheckTest, ProgramThatCannotStartGivesTheArchiveMessage) {
  const std::string sit = root + "/art.sit";
  ASSERT_TRUE(WriteTextFile(sit, "SIT!"));
  const std::string notRunnable = root + "/plain";
  ASSERT_TRUE(WriteTextFile(notRunnable, "#!/bin/sh\nexit 0\n", false));
  for (const std::string &p : {root + "/nothing", notRunnable})
    EXPECT_EQ(check.Check(W(sit), W(p)), kNoPictures) << p;
}

TEST_F(MacArtCheckTest, RelativePathsAreTakenInTheBaseFolder) {
  GoodProgram();
  ASSERT_EQ(mkdir((root + "/art").c_str(), 0755), 0);
  ASSERT_TRUE(WriteTextFile(root + "/art/mac.sit", "SIT!"));
  check.baseDir = W(root);
  EXPECT_EQ(check.Check("art/mac.sit", "good"), "");
  EXPECT_EQ(ReadWholeFile(log), "--mac-art " + root + "/art/mac.sit --mac-art-test\n");
}

// A test ended at the time limit, or stopped because the launcher closes,
// gave no answer: it says so (the limit rounded up to whole seconds) and is
// run again on the next check.
TEST_F(MacArtCheckTest, TestThatIsEndedEarlyIsSaidSoAndRunAgain) {
  const std::string prog = Program("hangs", "exec sleep 30");
  ASSERT_TRUE(WriteTextFile(root + "/art.sit", "SIT!"));
  check.timeoutMs = 300;
  for (int round = 1; round <= 2; round++) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check.Check(W(root + "/art.sit"), W(prog)),
              "Mac cockpit: the test of the Mac art file took over 1 s and was stopped.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(Runs(), round);
  }
  check.timeoutMs = 20000;
  int pumps = 0;
  check.pump = [&] {
    if (++pumps == 3) check.Stop();
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check.Check(W(root + "/art.sit"), W(prog)), "Mac cockpit: the test of the Mac art file was stopped.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(pumps, 3);
  check.Stop();  // with no test running, nothing is kept for the next one
  check.pump = nullptr;
  check.timeoutMs = 300;
  EXPECT_NE(check.Check(W(root + "/art.sit"), W(prog)), "Mac cockpit: the test of the Mac art file was stopped.");
  EXPECT_EQ(Runs(), 4);
}

TEST_F(MacArtCheckTest, NoRunBeforeRunsAreAllowedNorDuringARun) {
  const std::string prog = Program("slow", "sleep 0.3\nexit 0");
  const std::string sit = root + "/art.sit", other = root + "/other.sit";
  ASSERT_TRUE(WriteTextFile(sit, "SIT!"));
  ASSERT_TRUE(WriteTextFile(other, "SIT!"));
  check.AllowRuns(false);
  EXPECT_EQ(check.Check(W(sit), W(prog)), kMacArtCheckingMessage);
  EXPECT_EQ(Runs(), 0);

  check.AllowRuns(true);
  // Checks made while the test runs (the launcher's events go on) start
  // nothing, for the same archive or another.
  int nested = 0;
  bool busyShown = false;
  check.onBusy = [&](bool busy) { busyShown |= busy; };
  check.pump = [&] {
    if (nested++ > 0) return;
    EXPECT_TRUE(check.Running());
    EXPECT_EQ(check.Check(W(sit), W(prog)), kMacArtCheckingMessage);
    EXPECT_EQ(check.Check(W(other), W(prog)), kMacArtCheckingMessage);
  };
  EXPECT_EQ(check.Check(W(sit), W(prog)), "");
  EXPECT_GT(nested, 0);
  EXPECT_TRUE(busyShown);
  EXPECT_EQ(Runs(), 1);
}

// The game program's own test decides an archive: the full one passes, an
// update with two of the four pictures does not.
TEST_F(MacArtCheckTest, TheGameProgramsTestDecidesAnArchive) {
  const FxBytes full = fx_sit_archive({FxSitFile{"K390v Art", fx_mac_fork(4), {'d'}, 13, 0}});
  const FxBytes update = fx_sit_archive({FxSitFile{"K390v Art", fx_mac_fork(2), {}, 13, 0}});
  ASSERT_TRUE(fx_write_file(root + "/full.sit", full.data(), full.size()));
  ASSERT_TRUE(fx_write_file(root + "/update.sit", update.data(), update.size()));
  EXPECT_EQ(check.Check(W(root + "/full.sit"), K390_VIVID_BIN), "");
  EXPECT_EQ(check.Check(W(root + "/update.sit"), K390_VIVID_BIN), kNoPictures);
}

}  // namespace

// Tests of the Mac art check: the folder's four pictures, a missing path, a
// FIFO, and the archive test run through stand-in programs that log their
// arguments, with its cache, its time limit, its stop, no second run during
// one, and a test's program that never outlives the launcher.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

// A test that takes too long is ended, and that answer is kept for the
// file as a finished one is (the limit rounded up to whole seconds): a
// check made while it ran, the check that decides again after it and every
// later one start nothing until the file changes. One stopped because the
// launcher closes gave no answer and runs again on the next check.
TEST_F(MacArtCheckTest, TestThatHangsIsEndedOnceAndAStoppedOneRunsAgain) {
  const std::string prog = Program("hangs", "exec sleep 30");
  const std::string sit = root + "/art.sit";
  ASSERT_TRUE(WriteTextFile(sit, "SIT!"));
  const wxString tooLong = "Mac cockpit: the test of the Mac art file took over 1 s and was stopped.";
  check.timeoutMs = 300;
  int pumps = 0;
  check.pump = [&] {
    if (pumps++ == 0) {
      EXPECT_EQ(check.Check(W(sit), W(prog)), kMacArtCheckingMessage);
    }
  };
  for (const char *bytes : {"SIT!", "SIT!more"}) {
    SCOPED_TRACE(bytes);
    ASSERT_TRUE(WriteTextFile(sit, bytes));
    const int before = Runs();
    pumps = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check.Check(W(sit), W(prog)), tooLong);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GT(pumps, 1);
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(check.Check(W(sit), W(prog)), tooLong);
    EXPECT_EQ(Runs(), before + 1) << "one run per file";
  }
  check.timeoutMs = 20000;
  pumps = 0;
  check.pump = [&] {
    if (++pumps == 3) check.Stop();
  };
  ASSERT_TRUE(WriteTextFile(sit, "SIT!again"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check.Check(W(sit), W(prog)), "Mac cockpit: the test of the Mac art file was stopped.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(pumps, 3);
  check.Stop();  // with no test running, nothing is kept for the next one
  check.pump = nullptr;
  check.timeoutMs = 300;
  EXPECT_EQ(check.Check(W(sit), W(prog)), tooLong);
  EXPECT_EQ(Runs(), 4);
}

// Whether the process has ended: gone, or a zombie that its new parent has
// not taken yet.
bool Ended(pid_t process) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(process) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.find(" Z ", close) == close + 1;
}

bool EndsWithin(pid_t process, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    if (Ended(process)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (kill(process, SIGKILL) == 0) waitpid(process, nullptr, WNOHANG);
  return false;
}

// The process a stand-in wrote into path once it is there whole (a line).
pid_t WrittenPid(const std::string &path) {
  for (int i = 0; i < 200; i++) {
    const std::string text = ReadWholeFile(path);
    if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// The test's program never outlives the launcher: killed outright, the
// launcher takes it along; a test that is ended ends whatever its program
// started too.
TEST_F(MacArtCheckTest, TheTestsProgramNeverOutlivesTheLauncher) {
  const std::string sit = root + "/art.sit", pids = root + "/pids";
  ASSERT_TRUE(WriteTextFile(sit, "SIT!"));
  const std::string hangs = Program("hangs", "echo $$ > '" + pids + ".tmp' && mv '" + pids + ".tmp' '" + pids +
                                                 "'\nexec sleep 30");
  // A process of its own plays the launcher, killed during its check.
  const pid_t launcher = fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    check.Check(W(sit), W(hangs));
    _exit(0);
  }
  const pid_t tester = WrittenPid(pids);
  ASSERT_GT(tester, 0) << "the test did not start";
  kill(launcher, SIGKILL);
  waitpid(launcher, nullptr, 0);
  EXPECT_TRUE(EndsWithin(tester, 5)) << "the test's program outlived the launcher killed outright";

  unlink(pids.c_str());
  const std::string starts = Program("starts", "sleep 30 &\necho $! > '" + pids + ".tmp' && mv '" + pids +
                                                   ".tmp' '" + pids + "'\nwait");
  ASSERT_TRUE(WriteTextFile(sit, "SIT!other"));
  pid_t started = -1;
  check.pump = [&] {
    struct stat st;
    if (started < 0 && stat(pids.c_str(), &st) == 0) {
      started = WrittenPid(pids);
      check.Stop();
    }
  };
  EXPECT_EQ(check.Check(W(sit), W(starts)), "Mac cockpit: the test of the Mac art file was stopped.");
  ASSERT_GT(started, 0);
  EXPECT_TRUE(EndsWithin(started, 5)) << "what the test's program started outlived the test";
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

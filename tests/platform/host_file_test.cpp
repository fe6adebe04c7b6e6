// Opening files from outside: only regular files, each other kind named
// with its fault, reads held to a cap; a FIFO never blocks (the cases run
// in a child under an alarm, so a blocking open fails instead of hanging).
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "fixtures/test_dirs.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/prog.h"

namespace {

class HostFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fx_temp_dir("hostfile");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(fx_write_file(dir + "/plain", "abcdef", 6));
    ASSERT_TRUE(fx_write_file(dir + "/empty", "", 0));
    ASSERT_TRUE(std::filesystem::create_directory(dir + "/sub"));
    ASSERT_TRUE(fx_make_fifo(dir + "/pipe"));
    ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/plain").c_str(), (dir + "/link").c_str()), 0);
  }
  void TearDown() override { fx_remove_tree(dir); }
  std::string dir;
};

struct Kind {
  const char *name;
  HostFileError check;  // host_file_check
  HostFileError read;   // host_file_read with no lower bound and a cap of 6
};
const Kind kinds[] = {
    {"plain", HOST_FILE_OK, HOST_FILE_OK},
    {"link", HOST_FILE_OK, HOST_FILE_OK},  // a link to a regular file is that file
    {"empty", HOST_FILE_EMPTY, HOST_FILE_OK},
    {"sub", HOST_FILE_FOLDER, HOST_FILE_FOLDER},
    {"pipe", HOST_FILE_NOT_REGULAR, HOST_FILE_NOT_REGULAR},
    {"dangling", HOST_FILE_DANGLING, HOST_FILE_DANGLING},
    {"none", HOST_FILE_MISSING, HOST_FILE_MISSING},
};

bool kinds_in_child(void *arg) {
  const std::string &dir = *static_cast<std::string *>(arg);
  bool ok = true;
  for (const Kind &k : kinds) {
    const std::string p = dir + "/" + k.name;
    size_t len = 99;
    HostFileError why = HOST_FILE_OK;
    uint8_t *buf = host_file_read(p.c_str(), 0, 6, &len, &why);
    bool same = host_file_check(p.c_str()) == k.check && why == k.read && (buf != nullptr) == (k.read == 0);
    same = same && len == (k.read ? 0u : std::strlen(reinterpret_cast<char *>(buf)));
    if (!same) std::fprintf(stderr, "%s: check %d, read %d\n", k.name, host_file_check(p.c_str()), why);
    ok = ok && same;
    std::free(buf);
    // No mode opens anything but a regular file; the writing ones create
    // a missing one (through a link to nothing, its target, as fopen).
    for (const char *mode : {"rb", "r+b", "w+b", "ab"}) {
      std::FILE *f = host_file_open(p.c_str(), mode, &why);
      bool creates = (k.read == HOST_FILE_MISSING || k.read == HOST_FILE_DANGLING) && mode[0] != 'r';
      bool regular = k.read == HOST_FILE_OK || creates;
      if ((f != nullptr) != regular) std::fprintf(stderr, "%s: mode %s: %d\n", k.name, mode, why);
      ok = ok && (f != nullptr) == regular;
      if (f) std::fclose(f);
      std::remove((dir + "/none").c_str());
      std::remove((dir + "/gone").c_str());
      if (!fx_write_file(dir + "/plain", "abcdef", 6)) return false;
    }
  }
  return ok;
}

TEST_F(HostFile, EachKindOfFile) {
  EXPECT_EQ(fx_run_guarded(kinds_in_child, &dir, 20), 0);
  // What is not a regular file is left as it was.
  EXPECT_TRUE(std::filesystem::is_fifo(dir + "/pipe"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/sub"));
}

TEST_F(HostFile, ReadsAreHeldToTheirBounds) {
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  const std::string p = dir + "/plain";
  uint8_t *buf = host_file_read(p.c_str(), 6, 6, &len, &why);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(std::memcmp(buf, "abcdef", 7), 0);  // with the zero past the end
  std::free(buf);
  EXPECT_EQ(host_file_read(p.c_str(), 0, 5, &len, &why), nullptr);
  EXPECT_EQ(why, HOST_FILE_TOO_LARGE);
  EXPECT_EQ(host_file_read(p.c_str(), 7, 100, &len, &why), nullptr);
  EXPECT_EQ(why, HOST_FILE_TOO_SHORT);
  EXPECT_EQ(host_file_read((dir + "/empty").c_str(), 1, 100, &len, &why), nullptr);
  EXPECT_EQ(why, HOST_FILE_EMPTY);
  // A device reads as endless: it is no regular file.
  EXPECT_EQ(host_file_read("/dev/zero", 0, 100, &len, &why), nullptr);
  EXPECT_EQ(why, HOST_FILE_NOT_REGULAR);
  EXPECT_EQ(host_file_check("/dev/null"), HOST_FILE_NOT_REGULAR);
}

TEST_F(HostFile, UnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
  const std::string p = dir + "/plain";
  ASSERT_EQ(chmod(p.c_str(), 0), 0);
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  EXPECT_EQ(host_file_check(p.c_str()), HOST_FILE_UNREADABLE);
  EXPECT_EQ(host_file_read(p.c_str(), 0, 100, &len, &why), nullptr);
  EXPECT_EQ(why, HOST_FILE_UNREADABLE);
}

TEST_F(HostFile, Folders) {
  EXPECT_EQ(host_dir_check(dir.c_str()), HOST_FILE_OK);
  EXPECT_EQ(host_dir_check((dir + "/plain").c_str()), HOST_FILE_NOT_FOLDER);
  EXPECT_EQ(host_dir_check((dir + "/none").c_str()), HOST_FILE_MISSING);
  EXPECT_EQ(host_dir_check(""), HOST_FILE_MISSING);
  EXPECT_STREQ(host_file_error_text(HOST_FILE_FOLDER), "is a folder");
  EXPECT_STREQ(host_file_error_text(HOST_FILE_NOT_REGULAR), "not a regular file");
}

// The DOS file services over a game folder holding a FIFO: each call fails
// as for a folder (DOS's access denied), none blocks.
bool dos_calls_in_child(void *arg) {
  const std::string &dir = *static_cast<std::string *>(arg);
  HostOptions o = {dir.c_str(), 3, 0, 1, 1};
  if (!host_init(&o)) return false;
  errno = 0;
  bool ok = rtl_open("PIPE", 0) == -1 && errno == EACCES;
  ok = ok && rtl_open("pipe", RTL_O_CREAT | RTL_O_TRUNC | 2) == -1;
  ok = ok && fopen_fn("PIPE", "rb") == nullptr && fopen_fn("PIPE", "wb") == nullptr;
  uint32_t size = 1;
  ok = ok && platform_load_file_paras("PIPE", &size) == 0 && size == 0;
  return ok && std::filesystem::is_fifo(dir + "/pipe");
}

TEST_F(HostFile, DosCallsRefuseAFifo) {
  EXPECT_EQ(fx_run_guarded(dos_calls_in_child, &dir, 20), 0);
  HostOptions o = {dir.c_str(), 3, 0, 1, 1};
  ASSERT_TRUE(host_init(&o));
  // The file is there: its open ends the run with the reason, not the
  // library's text for a missing file.
  const struct {
    const char *name;
    uint8_t access;
    const char *reason;
  } opens[] = {{"PIPE", 0, "not a regular file"},
               {"pipe", 2, "not a regular file"},
               {"SUB", 0, "is a folder"},
               {"DANGLING", 0, "is a link to a missing file"}};
  for (const auto &c : opens)
    EXPECT_EXIT((alarm(20), dos_open(c.name, c.access)), ::testing::ExitedWithCode(3),
                std::string("fatal: ") + c.name + " in " + dir + ": " + c.reason)
        << c.name;
  EXPECT_EXIT((alarm(20), dos_open("NOSUCH", 0)), ::testing::ExitedWithCode(3), "fatal: NOSUCH:File not found");
  // Creating over a FIFO keeps the library's text.
  EXPECT_EXIT((alarm(20), dos_creat("PIPE", 0)), ::testing::ExitedWithCode(3), "PIPE:Open error 5");
  host_shutdown();
}

// A chain file that is no readable, non-empty regular file is a fault of
// the folder; an empty folder name names no file at all.
TEST_F(HostFile, ChainFilesAndTheEmptyFolderName) {
  HostOptions o = {dir.c_str(), 3, 0, 1, 1};
  ASSERT_TRUE(host_init(&o));
  EXPECT_EQ(host_game_file_fault("PLAIN"), HOST_FILE_OK);
  EXPECT_EQ(host_game_file_fault("EMPTY"), HOST_FILE_EMPTY);
  EXPECT_EQ(host_game_file_fault("PIPE"), HOST_FILE_NOT_REGULAR);
  EXPECT_EQ(host_game_file_fault("SUB"), HOST_FILE_FOLDER);
  EXPECT_EQ(host_game_file_fault("DANGLING"), HOST_FILE_DANGLING);
  host_shutdown();
  o.game_dir = "";
  ASSERT_TRUE(host_init(&o));
  EXPECT_EQ(host_game_path("tmp", false), nullptr);
  EXPECT_EQ(host_game_path("tmp", true), nullptr);
  host_shutdown();
}

}  // namespace

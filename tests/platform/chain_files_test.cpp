// The files of a complete game folder: the first one missing is named.
#include <gtest/gtest.h>
#include <cctype>
#include <cstdio>
#include <string>
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/placeholder.h"
#include "platform/prog.h"

namespace {

// Fills a temporary game folder, starts the host on it headless and takes files away to see which
// one is reported. A second test swaps a probe into one program's slot, runs it and compares the
// name and id seen inside the run with those seen between runs. The probe leaves its findings in
// two globals, because its int result is the program's exit code.
std::string lower(const char *s) {
  std::string r(s);
  for (char &c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

TEST(ChainFiles, FirstMissingFileIsNamed) {
  std::string dir = fx_temp_dir("chainfiles");
  ASSERT_FALSE(dir.empty());
  // Lower-case spellings are found too.
  for (const char *name : names) ASSERT_TRUE(fx_write_file(dir + "/" + lower(name), "x", 1));
  HostOptions o;
  host_options_default(&o);
  o.game_dir = dir.c_str();
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  EXPECT_EQ(game_files_missing(), nullptr);
  std::remove((dir + "/auxl.exe").c_str());
  EXPECT_STREQ(game_files_missing(), "AUXL.EXE");
  // AUXL.EXE is still gone here, yet the answer changes to RUZOZ.EXE: the list's order decides,
  // not the order of removal.
  std::remove((dir + "/ruzoz.exe").c_str());
  EXPECT_STREQ(game_files_missing(), "RUZOZ.EXE");
  host_shutdown();
  fx_remove_tree(dir);
  EXPECT_STREQ(names[0], "K390.COM");
  EXPECT_STREQ(names[8], "PIXDRIVE.EXE");
}

const char *name_in_run;
int id_in_run;
int note_name(const char *) {
  name_in_run = prog_current_name();
  id_in_run = prog_current_id();
  return 1;
}

// The crash line names the running program, and the loader between runs.
TEST(ChainFiles, CurrentProgramName) {
  EXPECT_EQ(prog_current_id(), PROG_LOADER);
  EXPECT_STREQ(prog_current_name(), "K390.COM");
  prog_use_stubs = true;
  placeholder_table[PROG_SORTY] = note_name;
  prog_run(PROG_SORTY, "");
  placeholder_table[PROG_SORTY] = placeholder_stubs[PROG_SORTY];
  prog_use_stubs = false;
  EXPECT_STREQ(name_in_run, "SORTY.EXE");
  EXPECT_EQ(id_in_run, PROG_SORTY);
  EXPECT_STREQ(prog_current_name(), "K390.COM");
}

}  // namespace

// The sound self-test: scripts replayed into traces derived here by hand,
// its exit codes, and script names kept inside the script folder; in the
// process and through the game program's --sound-test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "drivers/snd.h"
#include "fake_platform.h"
#include "fixtures/fmdrvr_image.h"
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"

namespace {
struct Script {
  const char *name, *ops, *trace;
};

// Instrument 0 (logo order) on a channel's modulator and carrier offsets.
std::string logo_inst0(int ev, int c, int mod, int car) {
  char b[1024];
  std::snprintf(b, sizeof b,
                "%d B%X 00\n%d %02X 3F\n%d BD 80\n%d 08 40\n%d C%X 06\n%d %02X F2\n%d %02X 46\n%d %02X 61\n%d %02X 01\n"
                "%d %02X 57\n%d %02X 3F\n%d BD 80\n%d 08 40\n%d C%X 00\n%d %02X D3\n%d %02X 25\n%d %02X B2\n%d %02X 00\n"
                "%d %02X 00\n",
                ev, c, ev, 0x40 + mod, ev, ev, ev, c, ev, 0x60 + mod, ev, 0x80 + mod, ev, 0x20 + mod, ev, 0xE0 + mod, ev,
                0x40 + mod, ev, 0x40 + car, ev, ev, ev, c, ev, 0x60 + car, ev, 0x80 + car, ev, 0x20 + car, ev, 0xE0 + car,
                ev, 0x40 + car);
  return b;
}

std::string logo_trace() {
  // Line 0 ("x") does nothing but is counted; the load line is not.
  return logo_inst0(2, 0, 0x00, 0x03) +
         "2 43 0B\n2 43 0B\n2 A0 6B\n2 B0 0D\n2 B0 2D\n" +  // F9 applies the volume, then the note
         logo_inst0(2, 1, 0x01, 0x04) +
         "2 44 00\n" +  // a noise note: the volume, no key
         logo_inst0(2, 2, 0x02, 0x05) +
         "2 45 3F\n2 A2 B0\n2 B2 0D\n2 B2 2D\n2 45 3B\n" +  // period 1 steps the volume at once
         logo_inst0(2, 3, 0x08, 0x0B) +
         "2 4B 3F\n2 A3 E5\n2 B3 0D\n2 B3 2D\n2 A3 E8\n2 B3 2D\n"  // slide 3
         "2 4C 3F\n2 A4 57\n2 B4 11\n2 B4 31\n"                   // random word 3492h: choice 0, note 48
         "2 4D 3F\n2 A5 20\n2 B5 0A\n2 B5 2A\n"                   // after the mark: note 32
         "3 P 0\n";                                               // the game driver is not bound
}

const std::string drone_trace =
    "2 B6 00\n2 BD 80\n2 08 40\n2 50 57\n2 C6 06\n2 70 F2\n2 90 46\n2 30 61\n2 F0 01\n"
    "2 BD 80\n2 08 40\n2 53 00\n2 C6 00\n2 73 D3\n2 93 25\n2 33 B2\n2 F3 00\n"
    "2 53 00\n2 A6 57\n2 B6 09\n2 B6 29\n"  // note 24 on the drone voice
    "2 A6 85\n2 B6 28\n2 50 09\n2 53 36\n"  // engine value 2: word 885h, level 236h
    "2 P -1\n";

std::vector<Script> scripts() {
  static const std::string logo = logo_trace();
  return {
      {"plain", "p\np\nc 3 0\np\n", "0 P 0\n1 P 0\n3 P 0\n"},
      {"note", "i\nc 31 0\np\np\np\n",
       "1 45 00\n1 A2 69\n1 B2 0D\n1 B2 2D\n1 P -1\n2 P 0\n3 B2 0D\n3 B2 0D\n3 P 0\n"},
      {"drone", "i\nc 23 2\nc 24 0\np\n", drone_trace.c_str()},
      {"logo_tune", "x\nL\nC 2\nI\np\n", logo.c_str()},
  };
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string &path, const std::string &text) { ASSERT_TRUE(fx_write_file(path, text.data(), text.size())); }

void write_scripts(const std::string &dir, const std::string &extra_names = "") {
  std::string list;
  for (const Script &s : scripts()) {
    write_text(dir + "/" + s.name + ".ops", s.ops);
    list += std::string(s.name) + "\r\n\n";
  }
  write_text(dir + "/list.txt", list + extra_names);
}

class SoundSelftest : public ::testing::Test {
 protected:
  std::string game, dir;
  void SetUp() override {
    game = fx_temp_dir("sndgame");
    dir = fx_temp_dir("sndtest");
    ASSERT_FALSE(game.empty());
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(fx_game_add_sound_drivers(game));
  }
  void TearDown() override {
    fx_remove_tree(game);
    fx_remove_tree(dir);
  }
  int run_here(std::string *out = nullptr) {
    fake_host_start(game);
    testing::internal::CaptureStdout();
    int rc = sound_selftest(dir.c_str());
    std::string o = testing::internal::GetCapturedStdout();
    if (out) *out = o;
    return rc;
  }
};

TEST_F(SoundSelftest, TracesMatchTheHandDerivedOnes) {
  write_scripts(dir);
  std::string out;
  ASSERT_EQ(run_here(&out), 0) << out;
  for (const Script &s : scripts()) EXPECT_EQ(slurp(dir + "/" + s.name + ".out"), s.trace) << s.name;
  EXPECT_NE(out.find("sound-test: 4 scripts replayed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rate LOGO_live polls "), std::string::npos) << out;
  EXPECT_NE(out.find("sound-test: done\n"), std::string::npos) << out;
}

TEST_F(SoundSelftest, ExitCodes) {
  std::string out;
  EXPECT_EQ(run_here(&out), 1);  // no list.txt
  EXPECT_NE(out.find("sound-test: " + dir + "/list.txt missing\n"), std::string::npos) << out;
  write_scripts(dir, "absent\n");
  EXPECT_EQ(run_here(&out), 1);
  EXPECT_NE(out.find("sound-test: " + dir + "/absent.ops missing\n"), std::string::npos) << out;
  // A driver file that is there but does not load fails the load line.
  ASSERT_TRUE(fx_game_add_file(game, "FMDRVR.390", std::vector<uint8_t>(40, 0)));
  write_scripts(dir);
  EXPECT_EQ(run_here(&out), 1) << out;
  // A trace it cannot write is a failure that says so: here a folder
  // stands where the first script's trace goes.
  ASSERT_TRUE(fx_game_add_sound_drivers(game));
  const std::string blocked = dir + "/" + scripts()[0].name + ".out";
  std::remove(blocked.c_str());
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  EXPECT_EQ(run_here(&out), 1) << out;
  EXPECT_NE(out.find("sound-test: cannot write " + blocked + ": " + std::strerror(EISDIR) + "\n"), std::string::npos)
      << out;
  rmdir(blocked.c_str());
  std::remove((game + "/FMDRVR.390").c_str());
  EXPECT_EQ(run_here(&out), 77);
  EXPECT_NE(out.find("sound-test: FMDRVR.390 / FMDRVR.LOG not found in the game folder\n"), std::string::npos);
}

TEST_F(SoundSelftest, ScriptNamesStayInsideTheFolder) {
  std::string outside = fx_temp_dir("sndout");
  write_text(outside + "/evil.ops", "p\n");
  std::string rel = "../" + outside.substr(outside.find_last_of('/') + 1) + "/evil";
  write_text(dir + "/list.txt", rel + "\n");
  std::string out;
  EXPECT_EQ(run_here(&out), 1);
  EXPECT_FALSE(std::ifstream(outside + "/evil.out").good());
  fx_remove_tree(outside);
}

// The same through the game program, when its build has the self-test.
int run_program(const std::string &args, std::string *out) {
  std::string cmd = "K390_VCLOCK=1 " K390_VIVID_BIN " " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(SoundSelftest, GameProgramOption) {
  write_scripts(dir);
  std::string out;
  int rc = run_program("--sound-test " + dir + " --game-dir " + game, &out);
  if (out.find("sound-test:") == std::string::npos) GTEST_SKIP() << "no --sound-test in this build: " << rc << " " << out;
  ASSERT_EQ(rc, 0) << out;
  for (const Script &s : scripts()) EXPECT_EQ(slurp(dir + "/" + s.name + ".out"), s.trace) << s.name;
  std::string empty = fx_temp_dir("sndnone");
  EXPECT_EQ(run_program("--sound-test " + dir + " --game-dir " + empty, &out), 77) << out;
  EXPECT_EQ(run_program("--sound-test " + empty + " --game-dir " + game, &out), 1) << out;
  fx_remove_tree(empty);
}

}  // namespace

namespace {
uint32_t fake_routine_ticks;
void fake_routine_prepare() { fake_routine_ticks = 0; }
// A program's timer routine as the front ends have them: one poll a tick.
void fake_routine_tick() {
  fake_routine_ticks++;
  fe_snd_poll();
}

TEST_F(SoundSelftest, RegisteredTimerRoutinesReportTheirRates) {
  write_text(dir + "/list.txt", "");
  const SndRateRoutine r = {fake_routine_prepare, fake_routine_tick, nullptr};
  snd_rate_register("RUZOZ", &r);
  snd_rate_register("NOSUCH", &r);
  std::string out;
  int rc = run_here(&out);
  snd_rate_register("RUZOZ", nullptr);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("sound-test: 0 scripts replayed\nrate RUZOZ polls 7000 ticks 7000\nrate DEPOT_live polls "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("rate ZAD"), std::string::npos);  // not registered: left out
  // Two seconds of live ticks at 70.09 Hz, one poll each; the logo clock
  // at 60.88 Hz over the same span, after the tune's first noise note ran
  // five sequencer steps (23 steps, 77 ms) on the fast clock.
  unsigned polls = 0, ticks = 0, steps = 0, logo_ticks = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find("rate DEPOT_live"), "rate DEPOT_live polls %u ticks %u", &polls, &ticks), 2);
  EXPECT_EQ(polls, ticks);
  EXPECT_NEAR(ticks, 140, 2);
  ASSERT_EQ(std::sscanf(out.c_str() + out.find("rate LOGO_live"), "rate LOGO_live polls %u ticks %u", &steps, &logo_ticks), 2);
  EXPECT_GE(steps, 122u + 15u);
  EXPECT_LE(steps, 122u + 26u);
  EXPECT_NEAR(logo_ticks, 140, 2);
}
}  // namespace

// The chain's road: which programs run for which exit codes, the trace
// lines, and which ends reach the error log.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"
#include "platform/timer.h"

namespace {

// A script entry: C(code), or 0 for the program's default code.
constexpr int C(int code) { return 0x100 | code; }
// Only a program's first four runs can be scripted; scripted_main gives the default code from the
// fifth on.
constexpr int SCRIPT_LEN = 4;
// Codes each program returns once its script is used up.
const int default_code[PROG_COUNT] = {0x24, 0, 0, 0, 0x81, 0x23, 1};

// One scenario and its expected outcome. Both arrays are indexed by program id: REVAZ, HGT_LOGO,
// RIZIVO, RUZOZ, SORTY, ZAD, RELAY. The counts of a row add up to its runs. For a logged row, quit
// also becomes part of a regular expression, so characters special there would need escaping.
struct Road {
  const char *name;
  int script[PROG_COUNT][SCRIPT_LEN];  // codes per run
  int runs;
  int counts[PROG_COUNT];
  const char *quit;
  bool logged;
  bool close_window_in_sorty;
};

// GoogleTest finds this by overload and shows the road's name in its messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const Road &r, std::ostream *os) { *os << r.name; }

// A program's main receives just its command tail, so the scenario reaches scripted_main through
// this pointer, which must be set before chain_run.
const Road *road;
int script_pos[PROG_COUNT];

// Stands in for every program at once and tells them apart by the current id. C(0) is 0x100, which
// is nonzero and so counts as scripted, then masks to exit code 0; a plain 0 falls back to the
// default. With ruzoz_12_plays_title_2, RUZOZ returns 0x0C and then 0, while ZAD, whose script is
// empty, returns 0x23.
int scripted_main(const char *) {
  const int id = prog_current_id();
  const int pos = script_pos[id]++;
  const int entry = pos < SCRIPT_LEN ? road->script[id][pos] : 0;
  const int code = entry ? entry & 0xFF : default_code[id];
  if (id == PROG_SORTY && road->close_window_in_sorty) {
    host_request_quit();
    timer_isr();  // the next tick turns the closed window into the abort flag
  }
  // SORTY still returns its usual 0x81 after the window closes, so the expected "aborted" end
  // comes from the flag and not from the code.
  return code;
}

// Clears what an earlier run left in the globals and turns the trace on, which the tests need to
// find the quit line. It leaves placeholder_table alone: the caller fills that before chain_run.
void reset_chain_state() {
  for (int i = 0; i < PROG_COUNT; i++) prog_run_count[i] = 0;
  depot_calls = 0;
  for (int &p : script_pos) p = 0;
  prog_abort = false;
  prog_use_stubs = true;
  prog_trace = true;
  cur_dgroup = 0;
  timer_init();
}

// Resets the whole table, whichever slots a test replaced; run counts and script positions stay
// until the next reset_chain_state.
void restore_stubs() {
  for (int i = 0; i < PROG_COUNT; i++) placeholder_table[i] = placeholder_stubs[i];
  prog_trace = false;
  prog_use_stubs = false;
}

// REVAZ, HGT_LOGO, RIZIVO, then RELAY " 0", RUZOZ, RELAY " 1", SORTY,
// RELAY " 2", ZAD per loop.
const Road roads[] = {
    {"revaz_esc", {{C(0)}}, 1, {1, 0, 0, 0, 0, 0, 0}, "REVAZ returned 0 (Esc)", false, false},
    {"revaz_5", {{C(5)}}, 1, {1, 0, 0, 0, 0, 0, 0}, "REVAZ did not return 24h", true, false},
    {"logo_1_skips_titles",
     {{}, {C(1)}},
     4,
     {1, 1, 0, 1, 0, 0, 1},
     "RUZOZ returned 0",
     false,
     false},
    {"logo_alt_q", {{}, {C(2)}}, 2, {1, 1, 0, 0, 0, 0, 0}, "HGT_LOGO returned 2 (Alt-Q)",
     false, false},
    {"ruzoz_12_plays_title_2",
     {{}, {}, {}, {C(0x0C), C(0)}},
     12,
     {1, 1, 2, 2, 1, 1, 4},
     "RUZOZ returned 0",
     false,
     false},
    {"zad_0_is_a_quit",
     {{}, {}, {}, {C(0x0D)}, {}, {C(0)}},
     9,
     {1, 1, 1, 1, 1, 1, 3},
     "ZAD returned 00h, not 23h",
     false,
     false},
    {"zad_0c_is_unexpected",
     {{}, {}, {}, {C(0x0D)}, {}, {C(0x0C)}},
     9,
     {1, 1, 1, 1, 1, 1, 3},
     "ZAD returned 0Ch, not 23h",
     true,
     false},
    {"relay_0", {{}, {}, {}, {}, {}, {}, {C(0)}}, 4,
     {1, 1, 1, 0, 0, 0, 1}, "RELAY 0 returned 0", true, false},
    {"relay_2", {{}, {}, {}, {C(0x0D)}, {}, {}, {C(1), C(1), C(0)}}, 8,
     {1, 1, 1, 1, 1, 0, 3}, "RELAY 2 returned 0", true, false},
    {"sorty_0", {{}, {}, {}, {C(0x0D)}, {C(0)}}, 7, {1, 1, 1, 1, 1, 0, 2},
     "SORTY returned 0", false, false},
    {"window_closed_in_flight",
     {{}, {}, {}, {C(0x0D)}},
     7,
     {1, 1, 1, 1, 1, 0, 2},
     "aborted",
     false,
     true},
};

class ChainRoad : public ::testing::TestWithParam<Road> {};

// Each road runs in a child process: a closed window stays closed.
TEST_P(ChainRoad, RunsTheProgramsAndLogsUnexpectedEnds) {
  const Road &r = GetParam();
  // The parent sees just the exit status and stderr. An unlogged road must match "^done", so
  // anything written to stderr before it fails the test. A logged one needs the error line
  // directly followed by "done".
  EXPECT_EXIT(
      {
        road = &r;
        reset_chain_state();
        for (int i = 0; i < PROG_COUNT; i++) placeholder_table[i] = scripted_main;
        testing::internal::CaptureStdout();
        int n = chain_run("");
        std::string out = testing::internal::GetCapturedStdout();
        bool ok = n == r.runs;
        if (out.find("[chain] quit: " + std::string(r.quit) + "\n") == std::string::npos) {
          // Mismatches are printed and gathered in ok rather than asserted, so one failing child
          // reports them all before it exits with 1.
          std::fprintf(stderr, "no quit line in:\n%s", out.c_str());
          ok = false;
        }
        if (!ok) std::fprintf(stderr, "runs %d, expected %d\n", n, r.runs);
        for (int i = 0; i < PROG_COUNT; i++)
          if (prog_run_count[i] != r.counts[i]) {
            std::fprintf(stderr, "count[%d] %d, expected %d\n", i, prog_run_count[i], r.counts[i]);
            ok = false;
          }
        restore_stubs();
        std::fprintf(stderr, "done\n");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      r.logged ? ("k390: the game ended unexpectedly: " + std::string(r.quit) + "\ndone")
               : std::string("^done"));
}

// The road's name becomes part of the test's name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roads, ChainRoad, ::testing::ValuesIn(roads),
                         [](const ::testing::TestParamInfo<Road> &i) {
                           return std::string(i.param.name);
                         });

// The quit line and the road in the trace.
TEST(ChainRoadTrace, QuitLineAndTitle2BetweenRelay1AndSorty) {
  // Index 4 is ruzoz_12_plays_title_2; a row inserted before it would shift this choice. Its 12
  // runs are REVAZ, HGT_LOGO, RIZIVO, RELAY 0, RUZOZ (0Ch), RELAY 1, RIZIVO again, SORTY, RELAY 2,
  // ZAD, RELAY 0 and RUZOZ (0).
  road = &roads[4];
  reset_chain_state();
  for (int i = 0; i < PROG_COUNT; i++) placeholder_table[i] = scripted_main;
  testing::internal::CaptureStdout();
  chain_run("");
  std::string out = testing::internal::GetCapturedStdout();
  restore_stubs();
  EXPECT_NE(out.find("[chain] EXEC RELAY.EXE    tail \" 1\"\n"
                     "[chain] RELAY.EXE: no image (no game files), running without DGROUP\n"
                     "[chain]   RELAY.EXE exit code 01h\n"
                     "[chain] EXEC RIZIVO.EXE   tail \" title-2\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[chain]   RUZOZ.EXE exit code 0Ch\n"), std::string::npos);
  EXPECT_NE(out.find("[chain] quit: RUZOZ returned 0\n"), std::string::npos);
  EXPECT_EQ(out.find("EXEC SORTY.EXE"), out.rfind("EXEC SORTY.EXE"));  // one flight
}

}  // namespace

namespace {

const char *snd_name;
// Takes REVAZ's place and leaves the driver name in the communication block, terminator included,
// for the chain to read. Returning 0x24 lets the chain go on to HGT_LOGO.
int name_revaz(const char *) {
  mem_write(comm_seg(), COMM_SND_DRIVER_NAME, snd_name, std::strlen(snd_name) + 1);
  return 0x24;
}

// The driver letter is the name's first letter upper-cased by clearing
// bit 5; with N, or without the driver file, the chain runs silent.
TEST(ChainSound, DriverLetterAndSilentRuns) {
  const struct {
    const char *name, *tail_line;
  } cases[] = {
      {"None", "[chain] EXEC HGT_LOGO.EXE tail \" N\"\n"},
      {"adlib.drv", "[chain] EXEC HGT_LOGO.EXE tail \" A\"\n"},
  };
  for (const auto &c : cases) {
    snd_name = c.name;
    reset_chain_state();
    for (int i = 0; i < PROG_COUNT; i++) placeholder_table[i] = placeholder_stubs[i];
    placeholder_table[PROG_REVAZ] = name_revaz;
    // Ends the chain at the first RUZOZ pass, after the HGT_LOGO line under test has been traced.
    placeholder_table[PROG_RUZOZ] = [](const char *) { return 0; };
    testing::internal::CaptureStdout();
    chain_run("");
    std::string out = testing::internal::GetCapturedStdout();
    restore_stubs();
    // The "a" of adlib.drv is 0x61 and becomes 0x41, "A"; the "N" of None is 0x4E, where bit 5 is
    // already clear.
    EXPECT_NE(out.find(c.tail_line), std::string::npos) << out;
    EXPECT_NE(out.find("[chain] sound: no driver (silent)\n"), std::string::npos);
    EXPECT_EQ(out.find("polls"), std::string::npos);
  }
}

}  // namespace

// The game program's entry: its command line, the headless decision and
// the one action of a run (check, self-test, tick count, chain or game).
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/host.h"
#include "platform/prog.h"

constexpr const char *ENTRY_VERSION = "0.3.0";
// entry_parse's result when the run goes on; anything else is an exit code.
constexpr int ENTRY_CONTINUE = -1;
constexpr int ENTRY_EXIT_USAGE = 2;
constexpr int ENTRY_EXIT_SKIPPED = 77;
constexpr int ENTRY_TICK_MS_DEFAULT = 1000;
constexpr int ENTRY_KEYS_WHY_BYTES = 160;

// What the command line asked for, beside the host's options.
struct EntryRun {
  HostOptions host;
  bool trace;
  bool check;
  bool tick_test;
  int32_t tick_ms;
  bool chain_test;
  bool platform_test;
  bool exe_test;
  bool video_test;
  bool video_selftest;
  bool keymap_test;
  // Arguments of the argument-taking self-tests; null when not given.
  const char *decoder_arg;
  const char *frontend_arg;
  const char *shell_arg;
  const char *debrief_arg;
  const char *sound_arg;
  const char *sim_arg;     // also set by --render-test
  const char *sim_option;  // the option that set sim_arg
  const char *r3d_file;
};

// The entries of the other parts of the program, filled in by main: the one
// table of what this build holds. A null entry is a part not in this build:
// its option says so and exits 77 (the machine build steps are skipped),
// and a null program is fatal when the chain reaches it (not_in_build).
// Wiring a part in is one line in main.
struct EntryLate {
  // Options acted on while parsing. A refused key list leaves its reason
  // in why.
  bool (*keymap_parse)(const char *list, char *why, size_t why_size);
  int (*keymap_selftest)();
  void (*sim_test_render_mode)();
  // Runner and chain.
  bool *prog_trace;
  bool *prog_use_stubs;
  HostCrashWhere prog_current_name;
  int (*game_files_report)(char *first, size_t first_len, void (*note)(const char *line));
  int (*chain_run)(const char *tail);
  void (*placeholder_init)();
  const ProgramEntry *prog_table;
  // The ported mains in program-id order, bound into prog_table at start.
  ProgMain programs[PROG_COUNT];
  const int32_t *prog_run_count;
  // The tick test's count: the emulated timer's; null counts the host's ticks.
  const uint32_t *timer_ticks;
  // The machine, in build order.
  void (*mem_init_machine)();
  void (*vga_init)();
  void (*platform_init)();
  void (*video_init)();
  // Self-tests.
  int (*platform_selftest)();
  int (*platform_exe_test)();
  int (*video_screen_test)(bool show);
  int (*video_selftest)();
  int (*video_decoder_test)(const char *dir);
  int (*frontend_selftest)(const char *dir);
  int (*shell_selftest)(const char *dir);
  int (*sound_selftest)(const char *dir);
  int (*debrief_selftest)(const char *dir);
  int (*r3d_leaf_selftest)(const char *file);
  int (*sim_selftest)(const char *dir);
  // Vivid's self-tests (the seam says which one was asked).
  int (*compose_selftest)();
  int (*wide_geometry_test)();
  int (*interp_selftest)();
  int (*mac_selftest)();
};

// The six-line usage text on stderr, with argv0 as the program's name.
void entry_usage(const char *argv0);
// Sets the defaults, then reads the words of the command line. Returns
// ENTRY_CONTINUE, or the exit code of a run that ends here (0 after
// --version, 2 after a bad word, 77 for an option not in this build).
int entry_parse(int argc, char **argv, const EntryLate *late, EntryRun *run);
// True when the run must be headless (self-tests and checks), whatever
// --headless said.
bool entry_headless(const EntryRun *run);
// The whole run: parse, host start, machine build, one action, host end.
int entry_main(int argc, char **argv, const EntryLate *late);

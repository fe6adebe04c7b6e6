// Scripted runs of the mission shell: a script of cursor positions and key
// presses read at the input polls in place of a player, in a scripted run
// of the game or in the shell self-test (--shell-test DIR), which holds
// each run against the reference files of a scenario folder.
#pragma once
#include <cstddef>
#include <cstdint>

// What RUZOZ reads of a scripted run (the poll hook, its count and the
// Space left at exit are the toolkit's ui_poll_hook, ui_poll_count and
// shell_queue_space).
struct ShellTest {
  uint8_t active;
  uint8_t seed_given;
  int32_t seed;
};
extern ShellTest shell_test;

constexpr int SHELL_SCRIPT_STEPS = 64;
constexpr int SHELL_STEP_KEYS = 8;
constexpr int SHELL_SNAPSHOTS = 200;
struct ShellStep {
  int32_t x, y;  // -1 keeps that coordinate
  int32_t key_count;
  uint16_t keys[SHELL_STEP_KEYS];
};
struct ShellSnapshot {
  uint32_t screen_crc, dac_crc;
};
struct ShellScript {
  ShellStep steps[SHELL_SCRIPT_STEPS];
  int32_t step_count, steps_done;
  int32_t seed;
  uint8_t seed_given;
  int32_t poll_counter;
  ShellSnapshot snaps[SHELL_SNAPSHOTS];
  int32_t snap_count;
  char dump_dir[1024];  // empty: no dumps
};
extern ShellScript shell_script;

// Called first by RUZOZ's main: a script named by K390_SHELL_SCRIPT drives
// this process's first RUZOZ run.
void shell_test_from_env();
// Clears the script state and reads the file; false when it cannot be read.
bool shell_test_load_script(const char *path);
bool shell_test_script_done();
// The seed a scripted run gives RUZOZ's random state, or false.
bool shell_test_seed(uint32_t *seed);
// The per-poll routine of a scripted run (installed as ui_poll_hook).
void shell_test_on_poll(uint32_t n);

// Whether a scenario folder name may be joined under the test folder (and
// the dump root): relative, not empty, no ".." part. why gets the reason.
bool shell_test_name_ok(const char *name, const char **why);

// 0 every check passed, 1 one failed, 77 no game files, no scratch copy or
// no RUZOZ in this build.
int shell_selftest(const char *dir);

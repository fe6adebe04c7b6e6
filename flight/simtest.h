// The flight program's scenario self-test (--sim-test, --render-test): the
// start-up run with its state or timing dump, and the scenario runner that
// restores machine snapshots, injects keys, pokes values, calls routines
// through a table of wrappers and appends each scenario's state to
// scn_port.bin for an outside comparison.
#pragma once
#include <cstdint>

// A wrapper takes the scenario line's 20 numbers and answers the routine's
// value in *result; false when the routine is not linked into this build.
typedef bool (*SimTestWrapper)(const int32_t *args, int32_t *result);

struct SimTestCall {
  const char *name;
  SimTestWrapper wrapper;
  bool hashed;  // the result enters the scenario's call hash
};
constexpr int SIM_TEST_CALL_COUNT = 162;
constexpr int SIM_TEST_ARGS = 20;
extern SimTestCall sim_test_calls[SIM_TEST_CALL_COUNT];
// The row of name, nullptr when the table has none.
const SimTestCall *sim_test_find(const char *name);
// Puts a wrapper into the row of name (areas built later register theirs);
// false when the table has no such row.
bool sim_test_wrap(const char *name, SimTestWrapper w);

// The Vivid high-resolution check's calls around each scenario; null rows
// are skipped. The end answers false when a file of the check could not be
// written, which fails the run.
struct SimTestHooks {
  void (*hr_test_begin)();
  bool (*hr_test_end)(const char *folder, const char *scenario);
};
extern SimTestHooks sim_test_hooks;

// Exit codes of the self-test.
constexpr int SIM_TEST_PASS = 0, SIM_TEST_FAIL = 1, SIM_TEST_SKIP = 77;

int sim_selftest(const char *folder);
void sim_test_render_mode();
// The start-up run of folder/comm.bin; with folder/fly.req the mission is
// flown instead, paced and drawn, until K390_SORTY_FRAMES ends it.
int run_startup(const char *folder);
int run_scenarios(const char *folder);
// Writes the start-up dump to folder/name, or with the tick request the
// timing lines to folder/ticks.txt; false (its error line printed) when the
// file cannot be written.
bool sim_dump_state(const char *folder, const char *name);
// The start-up run's dump, made where the flight program reaches its
// frame loop; a dump not written fails the run.
void sim_test_startup_dump();

// The poll-rate row "SORTY" of the sound self-test: the test tick with
// the timer words preset, counting the flight's own polls.
void sim_rate_register();
// Fills the wrappers of the routines linked here, the start-up dump row of
// the frame's table, the renderer's silence under the test and the sound
// self-test's rate row.
void sim_selftest_wire();
// The wrappers of the cockpit, display, overlay, weapons, AI, detection
// and flight-model routines; called by sim_selftest_wire.
void sim_test_wrap_areas();

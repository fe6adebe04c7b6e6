// Scripted runs of the debriefing program and the debrief self-test: the
// script acted on at every third input poll, Enter given to every wait
// without time limit, a screen and palette checksum at each step and wait,
// and per scenario folder one whole ZAD run from a recorded block, held
// against the original's exit code, checksums and block.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "shell/shell_test.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/st_check.h"
#include "shell/st_script.h"

namespace {

constexpr int TOKENS_MAX = 12;
// Far above ACT_EVERY, so a poll counter that starts here lets the very first poll act, while
// later steps count up from 0.
constexpr int32_t POLL_PRESET = 99;
constexpr int ACT_EVERY = 3;
constexpr int STEPS_MAX = 64, STEP_KEYS = 8;
constexpr int SNAPSHOTS = 600;
constexpr int SCENARIOS_MAX = 16;
constexpr size_t SCENARIO_NAME_MAX = 63;
constexpr int FAILS_PRINTED = 40, SCREENS_PRINTED = 12, COMM_DIFFS_PRINTED = 16;
constexpr uint16_t COMM_SKIP_FIRST = 0x1A, COMM_SKIP_LAST = 0x21;
constexpr size_t PATH_BYTES = 4096;
// Safety: a reference is read only when it is a regular file, and no
// larger than any of its kind can be.
constexpr size_t REF_MAX = 65536;
constexpr uint16_t DEVICE_MOUSE = 2;
constexpr uint16_t KEY_ENTER_CODE = 0x1C0D, KEY_SPACE_CODE = 0x3920;
constexpr uint16_t MARK_WAIT_TICKS = 8;

// One scripted action. A negative x or y leaves that axis of the cursor where it is, and the first
// key_count keys are injected in order.
struct Step {
  int32_t x, y;
  int key_count;
  uint16_t keys[STEP_KEYS];
};
struct Snapshot {
  uint32_t screen_crc, dac_crc;
};
// State of one scripted run. steps_done is the index of the next step, and poll_counter counts the
// polls since the last one. skip_space_given makes sure the marks get one Space at most.
struct Script {
  Step steps[STEPS_MAX];
  int step_count, steps_done;
  uint32_t seed;
  bool seed_given;
  bool skip_marks, skip_space_given;
  int32_t poll_counter;
  Snapshot snaps[SNAPSHOTS];
  int snap_count;
  char dump_dir[1024];
};
Script script;

// Handles one line of the script. An empty line is passed over and "skipmarks" sets its flag;
// other lines go to the shared step parser along with the array limits.
void script_line(char *line) {
  char *tok[TOKENS_MAX];
  const int n = st_split(line, tok, TOKENS_MAX);
  if (n == 0) return;
  if (std::strcmp(tok[0], "skipmarks") == 0) {
    script.skip_marks = true;
    return;
  }
  st_script_step_line(script, tok, n, STEPS_MAX, STEP_KEYS);
}

bool load_script(const char *path) { return st_script_load(script, path, script_line, POLL_PRESET); }

// An empty script counts as done from the start.
bool script_done() { return script.steps_done >= script.step_count; }

// Fills slot n, which the caller must keep below SNAPSHOTS; slot 7 has the dump name "p007.scr".
void snapshot(int n) {
  char name[24];
  std::snprintf(name, sizeof name, "p%03d.scr", n);
  st_screen_snapshot(&script.snaps[n].screen_crc, &script.snaps[n].dac_crc, script.dump_dir, name);
}

// Once the table is full, further snapshots are dropped and snap_count stays at SNAPSHOTS.
void snapshot_next() {
  if (script.snap_count < SNAPSHOTS) snapshot(script.snap_count++);
}

// After a step has reset the counter to 0, polls one and two return early and the third acts. When
// the steps run out, polls take no more snapshots.
void on_poll() {
  if (++script.poll_counter < ACT_EVERY) return;
  if (script_done()) return;
  script.poll_counter = 0;
  // Taken before the step acts, so it shows the screen that the step's input meets.
  snapshot_next();
  const Step &s = script.steps[script.steps_done++];
  if (host_trace())
    std::fprintf(stderr, "[debrief] step %d: cursor %d,%d key %04X\n", script.steps_done - 1, int(s.x), int(s.y),
                 unsigned(s.key_count ? s.keys[0] : 0));
  // Both axes are read first so that a step naming one can keep the other: x -1 with y 50 moves
  // the cursor to (cx, 50).
  const int16_t cx = dg_s16(ZAD_CURSOR_X), cy = dg_s16(ZAD_CURSOR_Y);
  if (s.x >= 0)
    cursor_set_pos(int16_t(s.x), s.y >= 0 ? int16_t(s.y) : cy);
  else if (s.y >= 0)
    cursor_set_pos(cx, int16_t(s.y));
  // Keys follow the cursor move, so they act at the new position.
  for (int i = 0; i < s.key_count; i++) kbd_inject(s.keys[i]);
}

// Every wait without time limit is a continue prompt: Enter answers it.
// The first eight-tick wait (the map's marks) takes one Space when the
// script asks to skip the marks.
void on_wait(uint16_t n) {
  // Recorded before a key is injected, so it holds the screen as the wait found it.
  snapshot_next();
  if (n == ZAD_WAIT_FOREVER) {
    kbd_inject(KEY_ENTER_CODE);
  } else if (n == MARK_WAIT_TICKS && script.skip_marks && !script.skip_space_given) {
    // wait_input returns 1 for Space, which its callers take as the wish to skip.
    kbd_inject(KEY_SPACE_CODE);
    script.skip_space_given = true;
  }
}

// Call it after the script is loaded, because the seed is copied here and not read from the script
// later.
void hooks_on() {
  zad_test.active = true;
  zad_test.seed_given = script.seed_given;
  zad_test.seed = script.seed;
  zad_test.polls = zad_test.waits = 0;
  zad_test.on_poll = on_poll;
  zad_test.on_wait = on_wait;
}

}  // namespace

// Sets up a scripted run of the program from the environment. It leaves a run whose hooks are
// already on alone.
void zad_test_from_env() {
  static bool done;
  const char *path = std::getenv("K390_ZAD_SCRIPT");
  if (done || zad_test.active || !path || !*path) return;
  // Set before loading, so an unreadable script is reported once and not tried again.
  done = true;
  script.dump_dir[0] = 0;
  if (!load_script(path)) {
    std::fprintf(stderr, "k390: cannot read K390_ZAD_SCRIPT %s\n", path);
    return;
  }
  hooks_on();
  // Clears bit 1 of the device word, so 3 becomes 1; the input code then no longer sees a mouse
  // that could disturb the script.
  comm_w16(COMM_INPUT_DEVICES, uint16_t(comm_u16(COMM_INPUT_DEVICES) & ~DEVICE_MOUSE));
  const char *dump = std::getenv("K390_ZAD_DUMP");
  if (dump) std::snprintf(script.dump_dir, sizeof script.dump_dir, "%s", dump);
}

// --- the self-test ---

namespace {

StChecks st_counts = {0, 0, FAILS_PRINTED};

// The attribute has the compiler check the arguments against the format. The result is handed back
// so that a caller can make further work depend on it.
__attribute__((format(printf, 2, 3))) bool check(bool ok, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const bool r = st_check_v(&st_counts, ok, fmt, ap);
  va_end(ap);
  return r;
}

void set_dump_dir(const char *s) { st_dump_dir("K390_ZAD_DUMP_ROOT", s, script.dump_dir, sizeof script.dump_dir); }

// Heap buffers owned by run_scenario, with their sizes; a null pointer marks a reference that was
// not read.
struct Refs {
  uint8_t *snap, *comm, *comm_in;
  size_t snap_n, comm_n, comm_in_n;
};

void compare_screens(const char *s, const Refs &r) {
  const int differ = st_screens_differ(script.snaps, script.snap_count, r.snap, r.snap_n, SCREENS_PRINTED, 3);
  check(differ == 0, "%s: %d of %d screens differ from the original", s, differ, script.snap_count);
}

void compare_comm(const char *s, const Refs &r) {
  const int differ = st_comm_differ(r.comm, COMM_SKIP_FIRST, COMM_SKIP_LAST, COMM_DIFFS_PRINTED);
  check(differ == 0, "%s: comm block (the pilot record): %d bytes differ", s, differ);
}

void run_scenario(const char *dir, const char *s, ProgMain zad) {
  char folder[PATH_BYTES];
  if (!st_scenario_folder(&st_counts, dir, s, folder, sizeof folder)) return;
  Refs r{};
  r.snap = st_slurp(folder, "snap.bin", REF_MAX, &r.snap_n);
  r.comm = st_slurp(folder, "comm.bin", REF_MAX, &r.comm_n);
  r.comm_in = st_slurp(folder, "comm_in.bin", REF_MAX, &r.comm_in_n);
  // The exact sizes matter: mem_write below copies COMM_BYTES out of comm_in, and compare_comm
  // passes comm on without its length.
  const bool present = r.snap && r.comm && r.comm_in && r.comm_n == COMM_BYTES && r.comm_in_n == COMM_BYTES;
  if (check(present, "%s: references missing in %s", s, folder)) {
    char path[PATH_BYTES];
    const int n = std::snprintf(path, sizeof path, "%s/script.txt", folder);
    if (n < 0 || size_t(n) >= sizeof path || !load_script(path)) check(false, "%s: cannot read %s", s, path);
    set_dump_dir(s);
    prog_comm_init();
    // The recorded block replaces the fresh one before ZAD starts, so ZAD works from the recorded
    // input.
    mem_write(comm_seg(), 0, r.comm_in, COMM_BYTES);
    prog_log("[debrief] scenario %s", s);
    hooks_on();
    const int code = platform_exec(PROG_ZAD, zad, "");
    zad_test.seed_given = false;
    zad_test.on_poll = nullptr;
    zad_test.on_wait = nullptr;
    // Records the screen and palette ZAD leaves at its exit, one more than the snapshots of steps
    // and waits.
    snapshot_next();
    zad_test.active = false;

    long want = -1;
    const bool have_exit = st_ref_exit_code(folder, &want);
    check(have_exit && want == code, "%s: ZAD exit code %02Xh, the original %d", s, unsigned(code),
          have_exit ? int(want) : -1);
    std::printf("%s: ZAD exit code %02Xh, %u waits, %u polls, %d snapshots\n", s, unsigned(code),
                unsigned(zad_test.waits), unsigned(zad_test.polls), script.snap_count);
    // Steps left over mean that ZAD ended before polling often enough to use them.
    check(script_done(), "%s: %d of %d script steps ran", s, script.steps_done, script.step_count);
    // Each snapshot is two 32-bit checksums, so 5 snapshots need a reference of 40 bytes.
    check(r.snap_n == size_t(8 * script.snap_count), "%s: %d snapshots, the original %zu", s, script.snap_count,
          r.snap_n / 8);
    compare_screens(s, r);
    compare_comm(s, r);
  }
  // Reached with references missing too, since free accepts null.
  std::free(r.snap);
  std::free(r.comm);
  std::free(r.comm_in);
}

}  // namespace

// Returns 0 when all checks pass, 1 when one fails and 77 when ZAD.EXE is not found.
int debrief_selftest(const char *dir) {
  st_counts.checks = st_counts.fails = 0;
  char *exe = host_game_path("ZAD.EXE", false);
  if (!exe) {
    std::printf("debrief-test: no game files in %s\n", host_game_dir());
    return 77;
  }
  // Only the file's presence matters here; the code that runs comes from prog_table.
  host_free(exe);
  const ProgMain zad = prog_table[PROG_ZAD].main;
  if (!zad) return not_in_build("ZAD", false);
  ProgMain main_fn = zad;
  st_scenarios(dir, &st_counts, SCENARIOS_MAX, SCENARIO_NAME_MAX,
               [](const char *d, const char *name, void *ctx) {
                 // The lambda captures nothing, so it can be passed as a plain function pointer,
                 // and the program's entry travels through ctx.
                 run_scenario(d, name, *static_cast<ProgMain *>(ctx));
               },
               &main_fn);
  std::printf("debrief-test: %d checks, %d failed\n", int(st_counts.checks), int(st_counts.fails));
  std::fflush(stdout);
  return st_counts.fails ? 1 : 0;
}

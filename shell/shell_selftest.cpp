// Scripted runs of the mission shell and the shell self-test: the script
// read into steps acted on at every third input poll, a screen and palette
// checksum before each step, and per scenario folder one whole RUZOZ run
// held against the original's exit code, checksums, block and ROSTER.FIL.
#include "shell/shell_test.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/save_file.h"
#include "platform/st_check.h"
#include "shell/st_script.h"

// Plays scripted input into the shell and judges the result. A script can be armed from the
// environment for an ordinary run, or by the self-test for each scenario folder. Both ways load
// shell_script, copy its seed into shell_test and set ui_poll_hook, through which the running
// shell calls back to take snapshots and feed steps. After a self-test run the collected state is
// compared with the folder's references, and failures add up in st_counts. The script must be
// loaded before the hook and seed are set, since both draw on it.
ShellTest shell_test;
ShellScript shell_script;

constexpr int TOKENS_MAX = 12;
// A poll counter at this value passes the ACT_EVERY test on the very next poll (100 >= 3), with no
// wait for a third one.
constexpr int32_t POLL_PRESET = 99;
constexpr int ACT_EVERY = 3;
constexpr int SCENARIOS_MAX = 16;
constexpr size_t SCENARIO_NAME_MAX = 63;
constexpr int FAILS_PRINTED = 40;
constexpr int SCREENS_PRINTED = 12;
constexpr int COMM_DIFFS_PRINTED = 16;
constexpr uint16_t COMM_SKIP_FIRST = 0x1A, COMM_SKIP_LAST = 0x21;
constexpr size_t PATH_BYTES = 4096;
// Safety: a reference is read only when it is a regular file, and no
// larger than any of its kind can be.
constexpr size_t REF_MAX = 65536;
constexpr uint16_t DEVICE_MOUSE = 2;

// --- script ---

static void script_line(char *line) {
  char *tok[TOKENS_MAX];
  const int n = st_split(line, tok, TOKENS_MAX);
  if (n > 0) st_script_step_line(shell_script, tok, n, SHELL_SCRIPT_STEPS, SHELL_STEP_KEYS);
}

bool shell_test_load_script(const char *path) {
  return st_script_load(shell_script, path, script_line, POLL_PRESET);
}

// A script without steps counts as done from the start (0 >= 0).
bool shell_test_script_done() { return shell_script.steps_done >= shell_script.step_count; }

// On false *seed is left alone, and shell_init keeps its timer seed. Both flags are needed:
// run_scenario clears only seed_given after a run, which is enough to stop an old seed being
// handed out again.
bool shell_test_seed(uint32_t *seed) {
  if (!shell_test.active || !shell_test.seed_given) return false;
  *seed = uint32_t(shell_test.seed);
  return true;
}

// --- snapshots ---

static void snapshot(int n) {
  char name[24];
  std::snprintf(name, sizeof name, "p%02d.scr", n);
  st_screen_snapshot(&shell_script.snaps[n].screen_crc, &shell_script.snaps[n].dac_crc, shell_script.dump_dir, name);
}

// Once SHELL_SNAPSHOTS slots are full, further pictures are dropped and snap_count stays at the
// cap, so the array is not overrun.
static void snapshot_next() {
  if (shell_script.snap_count < SHELL_SNAPSHOTS) snapshot(shell_script.snap_count++);
}

// After a step the counter is 0, so two polls pass and the third acts. The snapshot is taken
// before the step's input: picture 0 shows the screen before any step, picture 1 what step 0 led
// to. Once the script is done, polls change nothing but the counter.
void shell_test_on_poll(uint32_t n) {
  const int16_t cx = dg_s16(RZ_CURSOR_X), cy = dg_s16(RZ_CURSOR_Y);
  if (std::getenv("K390_SHELL_POLLS")) std::fprintf(stderr, "[poll %u] cursor %d,%d\n", unsigned(n), cx, cy);
  if (++shell_script.poll_counter < ACT_EVERY) return;
  if (shell_test_script_done()) return;
  shell_script.poll_counter = 0;
  snapshot_next();
  const ShellStep &s = shell_script.steps[shell_script.steps_done++];
  if (host_trace())
    std::fprintf(stderr, "[shell] step %d: cursor %d,%d key %04X (poll %u, cursor was %d,%d, devices %d)\n",
                 int(shell_script.steps_done - 1), int(s.x), int(s.y), unsigned(s.key_count ? s.keys[0] : 0),
                 unsigned(n), cx, cy, int(comm_u16(COMM_INPUT_DEVICES)));
  // A negative coordinate leaves that axis where the cursor was on entry: 100, -1 moves to 100, cy
  // and -1, 50 moves to cx, 50. With both negative the cursor is not set.
  if (s.x >= 0)
    ui_cursor_set_pos(int16_t(s.x), s.y >= 0 ? int16_t(s.y) : cy);
  else if (s.y >= 0)
    ui_cursor_set_pos(cx, int16_t(s.y));
  for (int i = 0; i < s.key_count; i++) kbd_inject(s.keys[i]);
}

static void poll_hook() { shell_test_on_poll(ui_poll_count); }

// done is set before the load, so a script that cannot be read is reported once and not tried
// again. In that case the hook is not set and the shell runs unscripted.
void shell_test_from_env() {
  static bool done;
  const char *path = std::getenv("K390_SHELL_SCRIPT");
  if (done || !path || !*path) return;
  done = true;
  shell_script.dump_dir[0] = 0;
  if (!shell_test_load_script(path)) {
    std::fprintf(stderr, "k390: cannot read K390_SHELL_SCRIPT %s\n", path);
    return;
  }
  ui_poll_hook = poll_hook;
  shell_test.active = 1;
  shell_test.seed_given = shell_script.seed_given;
  shell_test.seed = shell_script.seed;
  // Makes shell_exit queue a key before it leaves with code 12 or 13. The scenario runs do not set
  // this themselves.
  shell_queue_space = true;
  // Clears only the mouse bit (3 becomes 1), so shell_init skips mouse_init but still loads a
  // joystick calibration. This works only if it runs before shell_init.
  comm_w16(COMM_INPUT_DEVICES, uint16_t(comm_u16(COMM_INPUT_DEVICES) & ~DEVICE_MOUSE));
  const char *dump = std::getenv("K390_SHELL_DUMP");
  if (dump) std::snprintf(shell_script.dump_dir, sizeof shell_script.dump_dir, "%s", dump);
}

// --- the self-test ---

static StChecks st_counts = {0, 0, FAILS_PRINTED};
// References into st_counts, so failures counted by the st_ helpers and by check end up in the
// same totals.
static int32_t &checks = st_counts.checks, &fails = st_counts.fails;

// The attribute lets the compiler match the arguments against fmt. The result is returned so that
// callers can make later steps depend on it.
__attribute__((format(printf, 2, 3))) static bool check(bool ok, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool r = st_check_v(&st_counts, ok, fmt, ap);
  va_end(ap);
  return r;
}

bool shell_test_name_ok(const char *name, const char **why) {
  // Safety: the names come from the test's own file and are joined into
  // paths that are read, written and dumped to; one that could leave the
  // test folder or the dump root is refused.
  if (!name[0]) return *why = "empty", false;
  // The comma expression stores the reason first and then returns its right side, false. *why is
  // untouched when the name is accepted.
  if (name[0] == '/' || name[0] == '\\') return *why = "an absolute name", false;
  // The cast keeps bytes above 127 from comparing as negative and being refused as control
  // characters.
  for (const char *p = name; *p; p++)
    if (uint8_t(*p) < 32) return *why = "a control character in it", false;
  // The name is cut at either separator and each part compared whole: a/../b is refused, while
  // a..b passes because its one part is four characters long.
  const char *part = name;
  for (;;) {
    const size_t len = std::strcspn(part, "/\\");
    if (len == 2 && part[0] == '.' && part[1] == '.') return *why = "a \"..\" in it", false;
    if (!part[len]) break;
    part += len + 1;
  }
  return true;
}

// The scratch copy's ROSTER.FIL replaced whole: a temporary file beside it,
// then renamed over it.
static bool write_game_file(const char *name, const uint8_t *bytes, size_t n) {
  char *path = host_game_path(name, true);
  if (!path) return false;
  char why[PATH_BYTES + 128];
  const bool ok = save_file_replace(path, bytes, n, ".tmp", why, sizeof why);
  host_free(path);
  return ok;
}

static void set_dump_dir(const char *s) {
  st_dump_dir("K390_SHELL_DUMP_ROOT", s, shell_script.dump_dir, sizeof shell_script.dump_dir);
}

// The clear wipes what the previous scenario left, so the names and detail level must be written
// after it. The lengths 12 and 10 leave out the terminating zero, which the cleared block
// supplies. The input device word stays 0 as well, so no mouse or joystick is set up from it.
static void fresh_block() {
  prog_comm_init();
  mem_set(comm_seg(), 0, 0, COMM_BYTES);
  mem_write(comm_seg(), COMM_GFX_DRIVER_NAME, "Pixdrive.exe", 12);
  mem_write(comm_seg(), COMM_SND_DRIVER_NAME, "Fmdrvr.390", 10);
  comm_w16(COMM_DETAIL_LEVEL, 3);
}

// Buffers read by st_slurp. run_scenario owns and frees them; the compare functions only read. A
// null pointer marks a reference that could not be had.
struct Refs {
  uint8_t *snap, *comm, *roster_in, *roster_out;
  size_t snap_n, comm_n, roster_in_n, roster_out_n;
};

static void compare_screens(const char *s, const Refs &r) {
  const int differ =
      st_screens_differ(shell_script.snaps, int(shell_script.snap_count), r.snap, r.snap_n, SCREENS_PRINTED, 2);
  check(differ == 0, "%s: %d of %d screens differ from the original", s, differ, int(shell_script.snap_count));
}

static void compare_comm(const char *s, const Refs &r) {
  const int differ = st_comm_differ(r.comm, COMM_SKIP_FIRST, COMM_SKIP_LAST, COMM_DIFFS_PRINTED);
  check(differ == 0, "%s: comm block: %d bytes differ", s, differ);
}

static void compare_roster(const char *s, const Refs &r) {
  char *path = host_game_path("ROSTER.FIL", false);
  size_t n = 0;
  HostFileError why;
  uint8_t *got = path ? host_file_read(path, 0, REF_MAX, &n, &why) : nullptr;
  host_free(path);
  const bool same_size = got && n == r.roster_out_n;
  // Starting at n means "no difference found". With two 4-byte files that differ at byte 2, first
  // becomes 2 and the check fails.
  size_t first = n;
  if (same_size)
    for (size_t i = 0; i < n; i++)
      if (got[i] != r.roster_out[i]) {
        first = i;
        break;
      }
  // The && matters: got[first] is read only when the sizes match, and then a failed check means
  // first is below n. A missing file gives a null got, which makes same_size false.
  if (!check(same_size && first == n, "%s: ROSTER.FIL after the run is not byte-for-byte the original's (%zu bytes, original %zu)",
             s, got ? n : size_t(0), r.roster_out_n) &&
      same_size)
    std::printf("  first difference at byte %zu: port %02X original %02X\n", first, unsigned(got[first]),
                unsigned(r.roster_out[first]));
  std::free(got);
}

// A missing reference ends the scenario after one counted failure. Later failures, such as an
// unreadable script, are counted but do not stop the run.
static void run_scenario(const char *dir, const char *s, ProgMain ruzoz) {
  char folder[PATH_BYTES];
  if (!st_scenario_folder(&st_counts, dir, s, folder, sizeof folder)) return;
  Refs r{};
  r.snap = st_slurp(folder, "snap.bin", REF_MAX, &r.snap_n);
  r.comm = st_slurp(folder, "comm.bin", REF_MAX, &r.comm_n);
  r.roster_in = st_slurp(folder, "roster_in.fil", REF_MAX, &r.roster_in_n);
  r.roster_out = st_slurp(folder, "roster_out.fil", REF_MAX, &r.roster_out_n);
  const bool present = r.snap && r.comm && r.roster_in && r.roster_out;
  if (check(present, "%s: references missing in %s", s, folder)) {
    const bool comm_whole = check(r.comm_n == COMM_BYTES, "%s: references missing in %s", s, folder);
    char script[PATH_BYTES];
    const int n = std::snprintf(script, sizeof script, "%s/script.txt", folder);
    if (n < 0 || size_t(n) >= sizeof script || !shell_test_load_script(script))
      check(false, "%s: cannot read %s", s, script);
    set_dump_dir(s);
    check(write_game_file("ROSTER.FIL", r.roster_in, r.roster_in_n), "%s: cannot write ROSTER.FIL in the scratch folder",
          s);
    // From here to platform_exec all state of the run is set afresh. The seed comes from
    // shell_script, so the script has to be loaded by now; the poll count restarts so that the
    // printed figure covers this run alone.
    fresh_block();
    shell_test.active = 1;
    ui_poll_hook = poll_hook;
    shell_test.seed_given = shell_script.seed_given;
    shell_test.seed = shell_script.seed;
    ui_poll_count = 0;
    const int code = platform_exec(PROG_RUZOZ, ruzoz, "");
    // The hook and seed are withdrawn at once, so nothing that polls after the run advances the
    // script.
    ui_poll_hook = nullptr;
    shell_test.seed_given = 0;
    // Shows the screen after the last step, so a script of N steps that ran fully gives N + 1
    // snapshots, up to the cap.
    snapshot_next();

    long want = -1;
    const bool have_exit = st_ref_exit_code(folder, &want);
    check(have_exit && want == code, "%s: RUZOZ exit code %02Xh, the original %d", s, unsigned(code),
          have_exit ? int(want) : -1);
    std::printf("%s: RUZOZ exit code %02Xh, %d polls, %d snapshots\n", s, unsigned(code), int(ui_poll_count),
                int(shell_script.snap_count));
    check(shell_test_script_done(), "%s: %d of %d script steps ran", s, int(shell_script.steps_done),
          int(shell_script.step_count));
    // Each reference snapshot takes 8 bytes, so three snapshots need a file of 24.
    check(r.snap_n == size_t(8 * shell_script.snap_count), "%s: %d snapshots, the original %zu", s,
          int(shell_script.snap_count), r.snap_n / 8);
    compare_screens(s, r);
    // Safety: a block reference of another size is not compared byte by
    // byte (its failure is counted above); the rest of the scenario runs.
    if (comm_whole) compare_comm(s, r);
    compare_roster(s, r);
  }
  // Reached whether or not the references were all present; free accepts the null ones.
  std::free(r.snap);
  std::free(r.comm);
  std::free(r.roster_in);
  std::free(r.roster_out);
}

// Returns 0 when all checks pass, 1 when one failed, and 77 when the game files or the scratch
// mark are not there, before anything is written.
int shell_selftest(const char *dir) {
  checks = fails = 0;
  char *exe = host_game_path("RUZOZ.EXE", false);
  if (!exe) {
    std::printf("shell-test: no game files in %s\n", host_game_dir());
    return 77;
  }
  host_free(exe);
  char *mark = host_game_path("SCRATCH.MARK", false);
  HostFileError why;
  std::FILE *f = mark ? host_file_open(mark, "rb", &why) : nullptr;
  host_free(mark);
  if (!f) {
    std::printf("shell-test: %s is not a scratch copy of the game folder (no SCRATCH.MARK): refusing to overwrite "
                "ROSTER.FIL\n",
                host_game_dir());
    return 77;
  }
  std::fclose(f);
  const ProgMain ruzoz = prog_table[PROG_RUZOZ].main;
  if (!ruzoz) return not_in_build("RUZOZ", false);

  // The callback captures nothing, so the entry point reaches it through the void pointer. That
  // needs a non-const copy, which must outlive the st_scenarios call.
  ProgMain main_fn = ruzoz;
  st_scenarios(dir, &st_counts, SCENARIOS_MAX, SCENARIO_NAME_MAX,
               [](const char *d, const char *name, void *ctx) {
                 run_scenario(d, name, *static_cast<ProgMain *>(ctx));
               },
               &main_fn);
  std::printf("shell-test: %d checks, %d failed\n", int(checks), int(fails));
  std::fflush(stdout);
  return fails ? 1 : 0;
}

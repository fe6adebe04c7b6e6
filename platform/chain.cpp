// The chain of programs, as the game's loader K390.COM ran it: the program
// table, the communication block, one program run and the road from the
// set-up through the mission loop to the quit.
#include "platform/prog.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>

// The ported mains are bound from the program's table of what it holds
// (EntryLate) at start; a row without one cannot be run in game mode.
ProgramEntry prog_table[PROG_COUNT] = {
    {"REVAZ.EXE", nullptr},  {"HGT_LOGO.EXE", nullptr}, {"RIZIVO.EXE", nullptr},
    {"RUZOZ.EXE", nullptr},  {"SORTY.EXE", nullptr},    {"ZAD.EXE", nullptr},
    {"RELAY.EXE", nullptr},
};

ChainDrivers chain_drivers = {
    .page_alloc = [](int) { return uint16_t(0); },
    .snd_load_driver = [](int) { return false; },
    .snd_init = [](uint16_t) {},
    .snd_active = [] { return false; },
    .snd_poll_count = [] { return uint16_t(0); },
    .snd_shutdown = [] {},
};

const char *const names[10] = {
    "K390.COM",  "REVAZ.EXE", "HGT_LOGO.EXE", "RIZIVO.EXE", "RUZOZ.EXE",
    "SORTY.EXE", "ZAD.EXE",   "RELAY.EXE",    "PIXDRIVE.EXE", "AUXL.EXE",
};

// Exit codes that steer the chain.
constexpr int REVAZ_GO_ON = 0x24;
constexpr int HGT_LOGO_QUIT = 2;
constexpr int RUZOZ_TITLE_2 = 0x0C;
constexpr int ZAD_AGAIN = 0x23;

int32_t current_prog = PROG_LOADER;
int32_t prog_run_count[PROG_COUNT];
bool prog_trace;
bool prog_use_stubs;
bool prog_abort;

void prog_log(const char *fmt, ...) {
  if (!prog_trace) return;
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::putchar('\n');
  std::fflush(stdout);
}

int prog_current_id() { return current_prog; }

const char *prog_current_name() {
  if (current_prog < 0 || current_prog >= PROG_COUNT) return "K390.COM";
  return prog_table[current_prog].file;
}

const char *game_files_missing() {
  for (const char *name : names)
    if (host_game_file_fault(name) != HOST_FILE_OK) return name;
  return nullptr;
}

// One fault in words; a null name is the folder itself.
static void fault_line(char *out, size_t n, const char *name, HostFileError e) {
  const char *dir = host_game_dir();
  const char *text = host_file_error_text(e);
  if (!name) std::snprintf(out, n, "game folder %s%s%s", dir, e == HOST_FILE_MISSING ? " " : ": ", text);
  else if (e == HOST_FILE_MISSING) std::snprintf(out, n, "game file %s not found in %s", name, dir);
  else std::snprintf(out, n, "game file %s in %s: %s", name, dir, text);
}

int game_files_report(char *first, size_t first_len, void (*note)(const char *line)) {
  char line[GAME_FAULT_LINE_BYTES];
  int faults = 0;
  auto fault = [&](const char *name, HostFileError e) {
    fault_line(line, sizeof line, name, e);
    if (faults++ == 0 && first && first_len) std::snprintf(first, first_len, "%s", line);
    if (note) note(line);
  };
  // A folder that is not there is one fault, not ten missing files.
  if (HostFileError d = host_dir_check(host_game_dir())) {
    fault(nullptr, d);
    return faults;
  }
  for (const char *name : names)
    if (HostFileError e = host_game_file_fault(name)) fault(name, e);
  return faults;
}

void prog_comm_init() {
  dos_arena_reset(DOS_LOADER_SEG, DOS_LOADER_PARAS);
  uint16_t seg = 0;
  if (!dos_mem_alloc(COMM_PARAS, &seg)) host_fatal("K390.COM: not enough memory for the comm block");
  mem_w16(0, LOW_COMM_SEG, seg);
  mem_w32(0, LOW_FIRST_PASS, 1);
  mem_set(seg, 0, 0, COMM_BYTES);
  prog_log("[chain] K390.COM: comm block %04X:0000 (%u bytes), 0000:04F0 = %04X", seg,
           unsigned(COMM_BYTES), seg);
}

int not_in_build(const char *what, bool program) {
  if (program) host_fatal("%s: this program is not available in this build", what);
  std::fprintf(stderr, "k390-vivid: %s is not available in this build\n", what);
  return 77;
}

int prog_run(int id, const char *tail) {
  // Safety: an id outside the table is a caller's fault, not a run.
  if (id < 0 || id >= PROG_COUNT) host_fatal("K390.COM: no program %d in the chain", id);
  const char *file = prog_table[id].file;
  const int32_t saved = current_prog;
  current_prog = id;
  prog_log("[chain] EXEC %-12s tail \"%s\"", file, tail);
  prog_run_count[id]++;
  ProgMain fn = prog_use_stubs ? placeholder_main(id) : prog_table[id].main;
  if (!fn) not_in_build(file, true);
  int code = platform_exec(id, fn, tail);
  current_prog = saved;
  // With K390_SNAPSHOT_DIR set, each program's last picture is kept under
  // its name, so a run can be looked through program by program.
  char snap[16];
  int n = 0;
  while (n < int(sizeof snap) - 1 && file[n] && file[n] != '.') {
    snap[n] = char(std::tolower(static_cast<unsigned char>(file[n])));
    n++;
  }
  snap[n] = 0;
  host_snapshot_now(snap);
  prog_log("[chain]   %s exit code %02Xh", file, unsigned(code));
  return code;
}

struct ChainEnd {
  char text[64];
  bool unexpected;
};

static void end_with(ChainEnd *e, const char *text, bool unexpected) {
  std::snprintf(e->text, sizeof e->text, "%s", text);
  e->unexpected = unexpected;
}

static void end_aborted(ChainEnd *e) { end_with(e, "aborted", true); }

// The road of the programs; returns when a program says to stop, with the
// count of programs run in *n.
static void chain_road(const char *tail, int *n, ChainEnd *e) {
  int code = prog_run(PROG_REVAZ, tail);
  ++*n;
  if (code == 0) return end_with(e, "REVAZ returned 0 (Esc)", false);
  if (code != REVAZ_GO_ON) return end_with(e, "REVAZ did not return 24h", true);
  if (prog_abort) return end_aborted(e);

  char logo_tail[4];
  std::snprintf(logo_tail, sizeof logo_tail, " %c", comm_u8(COMM_SND_DRIVER_NAME) & 0x5F);
  const int logo = prog_run(PROG_HGT_LOGO, logo_tail);
  ++*n;
  if (logo == HGT_LOGO_QUIT) return end_with(e, "HGT_LOGO returned 2 (Alt-Q)", false);
  if (prog_abort) return end_aborted(e);

  const uint16_t page = chain_drivers.page_alloc(2);
  comm_w16(COMM_OFFSCREEN_SEG, page);
  prog_log("[chain] drivers bound (function tables); off-screen page at %04X:0000", page);
  if (chain_drivers.snd_load_driver(comm_u8(COMM_SND_DRIVER_NAME))) {
    chain_drivers.snd_init(0);
    prog_log("[chain] sound: FMDRVR.390 bound (AdLib via Nuked-OPL3)");
  } else {
    prog_log("[chain] sound: no driver (silent)");
  }

  if (logo == 0) {
    prog_run(PROG_RIZIVO, " title-1 title-2 title-3a credit c-pit bunker");
    ++*n;
    if (prog_abort) return end_aborted(e);
  }

  for (;;) {
    ++*n;
    if (prog_run(PROG_RELAY, " 0") == 0) return end_with(e, "RELAY 0 returned 0", true);
    ++*n;
    const int shell = prog_run(PROG_RUZOZ, "");
    if (shell == 0) return end_with(e, "RUZOZ returned 0", false);
    if (prog_abort) return end_aborted(e);
    ++*n;
    if (prog_run(PROG_RELAY, " 1") == 0) return end_with(e, "RELAY 1 returned 0", true);
    if (shell == RUZOZ_TITLE_2) {
      prog_run(PROG_RIZIVO, " title-2");
      ++*n;
    }
    if (prog_abort) return end_aborted(e);
    ++*n;
    if (prog_run(PROG_SORTY, "") == 0) return end_with(e, "SORTY returned 0", false);
    if (prog_abort) return end_aborted(e);
    ++*n;
    if (prog_run(PROG_RELAY, " 2") == 0) return end_with(e, "RELAY 2 returned 0", true);
    ++*n;
    code = prog_run(PROG_ZAD, "");
    if (code == ZAD_AGAIN) {
      if (prog_abort) return end_aborted(e);
      continue;
    }
    char text[40];
    std::snprintf(text, sizeof text, "ZAD returned %02Xh, not 23h", unsigned(code & 0xFF));
    return end_with(e, text, code != 0);
  }
}

int chain_run(const char *tail) {
  prog_comm_init();
  int n = 0;
  ChainEnd e = {};
  chain_road(tail, &n, &e);
  prog_log("[chain] quit: %s", e.text);
  if (e.unexpected && !host_quit_requested()) host_log_error("the game ended unexpectedly: %s", e.text);
  if (chain_drivers.snd_active())
    prog_log("[chain] sound: %u polls, shutdown", unsigned(chain_drivers.snd_poll_count()));
  chain_drivers.snd_shutdown();
  return n;
}

// The sound self-test: scripted command sequences replayed through both
// drivers into per-script traces of the OPL writes, then the poll rates of
// the programs' timer routines on a simulated and on the real clock.
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

constexpr int SNDTEST_LINE_BYTES = 512;
constexpr int SNDTEST_PATH_BYTES = 4096;
constexpr uint16_t RATE_DGROUP_SEG = 0x6000;
constexpr uint32_t RATE_DGROUP_BYTES = 0x10000;
constexpr int RATE_SIM_TICKS = 7000;
constexpr uint64_t NS_PER_MS = 1000000;
constexpr uint64_t LIVE_SETTLE_NS = 300 * NS_PER_MS;
constexpr uint64_t LIVE_RUN_NS = 2000 * NS_PER_MS;

constexpr int RATE_ROWS = 5;
static const char *const rate_names[RATE_ROWS] = {"RUZOZ", "RIZIVO", "RIZIVO60", "ZAD", "SORTY"};
static SndRateRoutine rate_rows[RATE_ROWS];
static bool rate_known[RATE_ROWS];

void snd_rate_register(const char *name, const SndRateRoutine *r) {
  for (int i = 0; i < RATE_ROWS; i++) {
    if (std::strcmp(name, rate_names[i]) != 0) continue;
    rate_known[i] = r != nullptr && r->tick != nullptr;
    if (rate_known[i]) rate_rows[i] = *r;
  }
}

// --- trace capture ---

static FILE *trace_out;
static uint32_t trace_event;

static void trace_sink(int reg, uint8_t value) {
  if (trace_out) std::fprintf(trace_out, "%u %02X %02X\n", trace_event, unsigned(reg), unsigned(value));
}

// Reads one line without its line end; false at the end of the file. The
// rest of an overlong line is dropped.
static bool read_line(FILE *f, char *buf, int n) {
  if (!std::fgets(buf, n, f)) return false;
  size_t len = std::strlen(buf);
  bool whole = len > 0 && buf[len - 1] == '\n';
  while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = '\0';
  if (!whole) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    }
  }
  return true;
}

// Loads and starts the driver of a script; false when the load failed.
static bool script_load(bool logo) {
  if (logo) {
    if (!snd_log_load('A')) return false;
    snd_log_init();
    timer_set_aux(nullptr);
    return true;
  }
  if (!snd_load_driver('A')) return false;
  snd_init(0);
  return true;
}

// A missing input file, or one that is there but cannot be read as a file.
static void open_fault(const char *path, HostFileError why) {
  if (why == HOST_FILE_MISSING) std::printf("sound-test: %s missing\n", path);
  else std::printf("sound-test: %s: %s\n", path, host_file_error_text(why));
}

// Replays one script; 0 done, 1 a failure (its message printed).
static int replay(const char *dir, const char *name) {
  bool logo = std::strncmp(name, "logo", 4) == 0;
  char ops_path[SNDTEST_PATH_BYTES];
  char out_path[SNDTEST_PATH_BYTES];
  int n1 = std::snprintf(ops_path, sizeof ops_path, "%s/%s.ops", dir, name);
  int n2 = std::snprintf(out_path, sizeof out_path, "%s/%s.out", dir, name);
  if (n1 < 0 || n1 >= int(sizeof ops_path) || n2 < 0 || n2 >= int(sizeof out_path)) {
    std::printf("sound-test: the path of script %s in %s is too long\n", name, dir);
    return 1;
  }
  HostFileError why = HOST_FILE_OK;
  FILE *ops = host_file_open(ops_path, "r", &why);
  if (!ops) {
    open_fault(ops_path, why);
    return 1;
  }
  FILE *out = std::fopen(out_path, "w");
  if (!out) {
    std::printf("sound-test: cannot write %s: %s\n", out_path, std::strerror(errno));
    std::fclose(ops);
    return 1;
  }
  int rc = 0;
  uint32_t event = 0;
  char line[SNDTEST_LINE_BYTES];
  while (read_line(ops, line, sizeof line)) {
    char k = line[0];
    if (k == 'i' || k == 'L') {
      // Safety: the driver files were found, so a load that fails here is
      // a broken driver file and counts as a failure, not as a skip.
      if (!script_load(logo)) {
        std::printf("sound-test: %s: the %s driver does not load\n", name, logo ? "logo" : "game");
        rc = 1;
        break;
      }
      trace_out = out;
      snd_set_opl_sink(trace_sink);
      continue;
    }
    trace_event = event;
    int a = 0, b = 0;
    std::sscanf(line + (k ? 1 : 0), "%d %d", &a, &b);
    switch (k) {
      case 'c': snd_cmd(a, uint16_t(b)); break;
      case 'p': std::fprintf(out, "%u P %d\n", event, int(snd_poll())); break;
      case 'n': snd_noise(); break;
      case 'C': snd_log_cmd(a); break;
      case 'I': snd_log_isr(); break;
      default: break;
    }
    event++;
  }
  snd_set_opl_sink(nullptr);
  trace_out = nullptr;
  if (logo)
    snd_log_shutdown();
  else
    snd_shutdown();
  std::fclose(ops);
  if (std::fclose(out) != 0) {
    std::printf("sound-test: cannot write %s: %s\n", out_path, std::strerror(errno));
    rc = 1;
  }
  return rc;
}

// --- poll rates ---

static void rates_simulated() {
  uint16_t saved_dgroup = cur_dgroup;
  for (int i = 0; i < RATE_ROWS; i++) {
    if (!rate_known[i]) continue;
    const SndRateRoutine &r = rate_rows[i];
    cur_dgroup = RATE_DGROUP_SEG;
    mem_set(RATE_DGROUP_SEG, 0, 0, RATE_DGROUP_BYTES);
    snd_isr_ticks = snd_isr_polls = snd_isr_noises = 0;
    if (r.prepare) r.prepare();
    for (int t = 0; t < RATE_SIM_TICKS; t++) r.tick();
    uint32_t polls = r.polls ? r.polls() : snd_isr_polls;
    std::printf("rate %s polls %u ticks %u\n", rate_names[i], polls, unsigned(RATE_SIM_TICKS));
  }
  cur_dgroup = saved_dgroup;
}

static int rates_live() {
  host_wait_until_ns(host_ns() + LIVE_SETTLE_NS);
  if (rate_known[0]) {
    const SndRateRoutine &r = rate_rows[0];
    uint16_t saved_dgroup = cur_dgroup;
    cur_dgroup = RATE_DGROUP_SEG;
    mem_set(RATE_DGROUP_SEG, 0, 0, RATE_DGROUP_BYTES);
    snd_isr_ticks = snd_isr_polls = snd_isr_noises = 0;
    if (r.prepare) r.prepare();
    uint32_t t0 = timer_ticks;
    timer_set_hook(r.tick);
    timer_install();
    host_wait_until_ns(host_ns() + LIVE_RUN_NS);
    timer_remove();
    uint32_t polls = r.polls ? r.polls() : snd_isr_polls;
    std::printf("rate DEPOT_live polls %u ticks %u\n", polls, timer_ticks - t0);
    cur_dgroup = saved_dgroup;
  }
  // Safety: the driver file was found, so a failing load is a failure.
  if (!snd_log_load('A')) {
    std::printf("sound-test: the logo driver does not load\n");
    return 1;
  }
  snd_log_init();
  snd_log_cmd(2);
  uint32_t s0 = snd_log_isr_count();
  uint32_t t0 = timer_ticks;
  host_wait_until_ns(host_ns() + LIVE_RUN_NS);
  std::printf("rate LOGO_live polls %u ticks %u\n", snd_log_isr_count() - s0, timer_ticks - t0);
  snd_log_shutdown();
  return 0;
}

int sound_selftest(const char *dir) {
  static const char *const drivers[] = {"FMDRVR.390", "FMDRVR.LOG"};
  for (const char *d : drivers)
    if (host_game_file_fault(d) == HOST_FILE_MISSING) {
      std::printf("sound-test: FMDRVR.390 / FMDRVR.LOG not found in the game folder\n");
      return 77;
    }
  // A driver file that is there but broken fails the test, naming it.
  for (const char *d : drivers)
    if (HostFileError e = host_game_file_fault(d)) {
      std::printf("sound-test: %s in %s: %s\n", d, host_game_dir(), host_file_error_text(e));
      return 1;
    }
  char path[SNDTEST_PATH_BYTES];
  int n = std::snprintf(path, sizeof path, "%s/list.txt", dir);
  HostFileError why = HOST_FILE_MISSING;
  FILE *list = n >= 0 && n < int(sizeof path) ? host_file_open(path, "r", &why) : nullptr;
  if (!list) {
    open_fault(path, why);
    return 1;
  }
  int scripts = 0;
  char name[SNDTEST_LINE_BYTES];
  while (read_line(list, name, sizeof name)) {
    if (name[0] == '\0') continue;
    // Safety: a script name is a file name inside DIR; a name with a path
    // separator would read and write files elsewhere.
    if (std::strchr(name, '/') || std::strchr(name, '\\')) {
      std::printf("sound-test: script name %s is not a plain file name\n", name);
      std::fclose(list);
      return 1;
    }
    int rc = replay(dir, name);
    if (rc != 0) {
      std::fclose(list);
      return rc;
    }
    scripts++;
  }
  std::fclose(list);
  std::printf("sound-test: %d scripts replayed\n", scripts);
  rates_simulated();
  if (rates_live() != 0) return 1;
  std::printf("sound-test: done\n");
  std::fflush(stdout);
  return 0;
}

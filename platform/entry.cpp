// The game program's entry: the command line (every word offered to the
// Vivid options first), the headless decision and the dispatch of a run.
#include "platform/entry.h"
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include "platform/folder_lock.h"
#include "platform/viv_seam.h"

// The chain test's expected run count per program, in program-id order.
static const int32_t chain_expect[PROG_COUNT] = {1, 1, 2, 3, 2, 2, 7};

// The widest window is 320 x scale pixels; it must be a number an int holds.
constexpr int64_t ENTRY_SCALE_MAX = INT32_MAX / 320;

void entry_usage(const char *argv0) {
  std::fprintf(stderr,
               "usage: %s [--game-dir DIR] [--scale N] [--aspect 4:3|1:1] [--fullscreen] [--headless]\n"
               "          [--trace] [--check] [--chain-test] [--tick-test [MS]]\n"
               "          [--keys NAME=CODE,...] [--keymap-test] [--frame-ticks N] [--version] [--classic]\n"
               "          [--render-scale N] [--wide] [--no-wide] [--smooth-shading] [--true-night] [--fps vsync|60|30|off]\n"
               "          [--mac-art FILE|DIR]\n"
               "          [--compose-test] [--interp-test]   (Vivid)\n",
               argv0);
}

static int not_available(const char *what) { return not_in_build(what, false); }

// Safety: the original read N with atoi, so a word that is no number
// counted 0 and a number past int was undefined. Here N is a whole word
// of digits with an optional sign, read to 64 bits and saturated there, so
// that a value beyond int can be told apart; anything else is refused.
static bool entry_number(const char *s, int64_t *out) {
  const char *p = s;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v > INT64_MAX / 10 - 1 ? INT64_MAX : v * 10 + (*p - '0');
  if (*p) return false;
  *out = neg ? -v : v;
  return true;
}

// The longest part of a bad word echoed: a word may be any length.
constexpr int ENTRY_ECHO_MAX = 80;

static void bad_value(const char *option, const char *word) {
  const bool cut = std::strlen(word) > size_t(ENTRY_ECHO_MAX);
  std::fprintf(stderr, "k390-vivid: bad value for %s: %.*s%s\n", option, ENTRY_ECHO_MAX, word, cut ? "..." : "");
}

// Safety: a word no option takes is named before the usage, which alone
// left the user to guess the word. The last word may also be an option
// whose value is missing (the Vivid options' names are theirs), so both
// are said.
static void unknown_word(const char *word, bool more) {
  const bool cut = std::strlen(word) > size_t(ENTRY_ECHO_MAX);
  if (more)
    std::fprintf(stderr, "k390-vivid: unknown option: %.*s%s\n", ENTRY_ECHO_MAX, word, cut ? "..." : "");
  else
    std::fprintf(stderr, "k390-vivid: unknown option, or its value is missing: %.*s%s\n", ENTRY_ECHO_MAX, word,
                 cut ? "..." : "");
}

// The tick test's duration: digits only, at most what int holds.
static bool entry_ms(const char *s, int32_t *out) {
  if (!s[0]) return false;
  int64_t v = 0;
  for (const char *p = s; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return false;
  }
  *out = int32_t(v);
  return true;
}

// The numeric settings of the environment, with their forms.
struct EnvNumber {
  const char *name;
  bool shape;  // "WxH" rather than one number
};
static const EnvNumber env_numbers[] = {
    {"K390_WINDOW", true}, {"K390_THREADS", false}, {"K390_SNAPSHOT_MS", false}};

// Safety: these are read deep in the host and the worker pool, where a
// word that is no number was taken silently as 0 or as unset; a run with
// one ends at the start, naming it. Values out of range keep their rules
// there (ignored or clamped), and an empty value is no value.
static bool entry_env_numbers_good() {
  for (const EnvNumber &e : env_numbers) {
    const char *v = std::getenv(e.name);
    if (!v || !v[0]) continue;
    int64_t n = 0;
    bool good;
    if (e.shape) {
      const char *x = std::strchr(v, 'x');
      char w[24] = "";
      const size_t wlen = x ? size_t(x - v) : 0;
      if (wlen > 0 && wlen < sizeof w) std::memcpy(w, v, wlen);
      good = wlen > 0 && wlen < sizeof w && entry_number(w, &n) && entry_number(x + 1, &n);
    } else {
      good = entry_number(v, &n);
    }
    if (!good) {
      bad_value(e.name, v);
      return false;
    }
  }
  return true;
}

// Safety: a malformed entry of the key script would end the script only
// when the pump reached it, with nothing said, and the run would go on
// without the keys meant for it; the script is read whole at the start
// instead and a bad entry ends the run there, naming it.
static bool entry_keys_script_good() {
  const char *v = std::getenv("K390_KEYS");
  if (!v || !v[0]) return true;
  char why[160];
  if (host_keys_script_check(v, why, sizeof why)) return true;
  std::fprintf(stderr, "k390-vivid: bad K390_KEYS script: %s\n", why);
  return false;
}

static void entry_defaults(EntryRun *run) {
  std::memset(run, 0, sizeof *run);
  host_options_default(&run->host);
  run->tick_ms = ENTRY_TICK_MS_DEFAULT;
}

int entry_parse(int argc, char **argv, const EntryLate *late, EntryRun *run) {
  entry_defaults(run);
  const char *argv0 = argc > 0 && argv[0] ? argv[0] : "k390-vivid";
  auto usage = [argv0]() {
    entry_usage(argv0);
    return ENTRY_EXIT_USAGE;
  };
  auto refuse = [&usage](const char *option, const char *word) {
    bad_value(option, word);
    return usage();
  };

  // Options that take the next word, whatever it is, to a text field.
  struct TextOption {
    const char *name;
    const char *EntryRun::*field;
  };
  static const TextOption text_options[] = {
      {"--decoder-test", &EntryRun::decoder_arg}, {"--frontend-test", &EntryRun::frontend_arg},
      {"--shell-test", &EntryRun::shell_arg},     {"--debrief-test", &EntryRun::debrief_arg},
      {"--sound-test", &EntryRun::sound_arg},     {"--sim-test", &EntryRun::sim_arg},
  };

  for (int i = 1; i < argc;) {
    int used = viv_seam.parse_arg(argc, argv, i);
    if (used == VIV_BAD_VALUE) return refuse(argv[i], argv[i + 1]);
    if (used > 0) {
      i += used;
      continue;
    }
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto is = [a](const char *name) { return std::strcmp(a, name) == 0; };
    int step = 1;

    if (is("--game-dir") && v) {
      // Safety: an empty name would make every game file a file of the
      // filesystem's root ("" + "/" + name).
      if (!v[0]) {
        std::fprintf(stderr, "k390-vivid: --game-dir needs a folder name, not an empty word\n");
        return usage();
      }
      run->host.game_dir = v;
      step = 2;
    } else if (is("--scale") && v) {
      int64_t n = 0;
      // Safety: a scale whose window width 320 x N overflows int names no
      // window; it is a bad value, not a wrapped one. 0 and below stay the
      // 960-wide choice.
      if (!entry_number(v, &n) || n > ENTRY_SCALE_MAX || n < INT32_MIN) return refuse(a, v);
      run->host.scale = int32_t(n);
      step = 2;
    } else if (is("--fullscreen")) {
      run->host.fullscreen = 1;
    } else if (is("--headless")) {
      run->host.headless = 1;
    } else if (is("--aspect") && v) {
      if (std::strcmp(v, "4:3") == 0) run->host.aspect43 = 1;
      else if (std::strcmp(v, "1:1") == 0) run->host.aspect43 = 0;
      else return refuse(a, v);
      step = 2;
    } else if (is("--trace")) {
      run->trace = true;
    } else if (is("--check")) {
      run->check = true;
    } else if (is("--keys") && v) {
      if (!late->keymap_parse) return not_available("--keys");
      char why[ENTRY_KEYS_WHY_BYTES];
      if (!late->keymap_parse(v, why, sizeof why)) {
        std::fprintf(stderr, "bad --keys list: %s\n", why);
        return usage();
      }
      step = 2;
    } else if (is("--keymap-test")) {
      run->keymap_test = true;
    } else if (is("--version")) {
      std::printf("k390-vivid %s\n", ENTRY_VERSION);
      return 0;
    } else if (is("--frame-ticks") && v) {
      // Safety: saturated to int before the host clamps it to 0..70.
      int64_t n = 0;
      if (!entry_number(v, &n)) return refuse(a, v);
      host_set_frame_ticks(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int(n));
      step = 2;
    } else if (is("--chain-test")) {
      run->chain_test = true;
    } else if (is("--platform-test")) {
      run->platform_test = true;
    } else if (is("--exe-test")) {
      run->exe_test = true;
    } else if (is("--video-test")) {
      run->video_test = true;
    } else if (is("--video-selftest")) {
      run->video_selftest = true;
    } else if (is("--render-test") && v) {
      if (late->sim_test_render_mode) late->sim_test_render_mode();
      run->sim_arg = v;
      run->sim_option = a;
      step = 2;
    } else if (is("--r3d-test") && v) {
      run->r3d_file = v;
      step = 2;
    } else if (is("--tick-test")) {
      run->tick_test = true;
      if (v && v[0] != '-') {
        // Safety: the original read MS with atoi, so a word that is no
        // number counted 0 ms and the rate divided by it; here such a word
        // is a bad value.
        if (!entry_ms(v, &run->tick_ms)) return refuse(a, v);
        step = 2;
      }
    } else {
      bool matched = false;
      for (const TextOption &t : text_options)
        if (is(t.name) && v) {
          run->*t.field = v;
          if (t.field == &EntryRun::sim_arg) run->sim_option = t.name;
          step = 2;
          matched = true;
          break;
        }
      if (!matched) {
        unknown_word(a, v != nullptr);
        return usage();
      }
    }
    i += step;
  }
  return ENTRY_CONTINUE;
}

bool entry_headless(const EntryRun *run) {
  if (run->check || run->tick_test || run->platform_test || run->exe_test || run->video_selftest)
    return true;
  if (run->decoder_arg || run->frontend_arg || run->shell_arg || run->debrief_arg || run->sound_arg ||
      run->sim_arg || run->r3d_file)
    return true;
  return viv_seam.self_test() != 0;
}

// The ticks the tick test counts: the emulated timer's once it is wired
// in, until then the host's own tick count.
static uint32_t entry_tick_count(const EntryLate *late) {
  return late->timer_ticks ? *late->timer_ticks : uint32_t(host_ticks());
}

static void entry_note_fault(const char *line) { std::fprintf(stderr, "k390: %s\n", line); }

static int entry_check(const EntryRun *run, const EntryLate *late) {
  if (!late->game_files_report) return not_available("--check");
  if (late->game_files_report(nullptr, 0, entry_note_fault) > 0) return 1;
  std::printf("game folder %s: all files of the chain are present\n", run->host.game_dir);
  return 0;
}

static void entry_build_machine(const EntryLate *late) {
  void (*const steps[])() = {late->mem_init_machine, late->vga_init, late->platform_init,
                             late->video_init};
  for (void (*step)() : steps)
    if (step) step();
}

static int entry_tick_test(const EntryRun *run, const EntryLate *late) {
  const int32_t ms = run->tick_ms;
  host_wait_until_ns(host_ns() + uint64_t(ms) * 1000000u);
  const uint32_t ticks = entry_tick_count(late);
  // Safety: a 0 ms count reports 0.00 Hz rather than dividing by zero.
  const double hz = ms > 0 ? ticks * 1000.0 / ms : 0.0;
  std::printf("ticks in %d ms: %u (%.2f Hz)\n", ms, ticks, hz);
  std::fflush(stdout);
  return 0;
}

static int entry_chain_test(const EntryLate *late) {
  if (!late->chain_run || !late->placeholder_init || !late->prog_table || !late->prog_run_count)
    return not_available("--chain-test");
  late->placeholder_init();
  const int runs = late->chain_run("");
  std::printf("chain-test: runs per program:");
  int differ = 0;
  int64_t sum = 0;
  for (int id = 0; id < PROG_COUNT; id++) {
    std::printf(" %s=%d", late->prog_table[id].file, int(late->prog_run_count[id]));
    if (late->prog_run_count[id] != chain_expect[id]) differ++;
    sum += late->prog_run_count[id];
  }
  std::printf("\n");
  if (differ || sum != runs) {
    std::printf("chain-test FAILED (%d programs differ from the expected sequence)\n", differ);
    return 1;
  }
  std::printf("chain-test OK: %d programs, RUZOZ -> SORTY -> ZAD -> RUZOZ twice\n", runs);
  return 0;
}

static int entry_game(const EntryRun *run, const EntryLate *late) {
  if (!late->game_files_report || !late->chain_run) return not_available("the game");
  char fault[GAME_FAULT_LINE_BYTES];
  if (late->game_files_report(fault, sizeof fault, nullptr) > 0) {
    fault[0] = char(std::toupper(static_cast<unsigned char>(fault[0])));
    host_fatal("%s.\nUse --game-dir to point at the original game folder.", fault);
  }
  late->chain_run("");
  return 0;
}

// The run plays the game, the one action that writes the game folder (the
// roster, the pilots' files); the checks and self-tests only read it or
// write scratch files of their own.
static bool entry_plays(const EntryRun *run) {
  return !entry_headless(run) && !run->video_test && !run->chain_test;
}

// The descriptor that holds the game folder: kept until the process ends,
// when the system lets the folder go.
static int entry_folder_fd = -1;

// Safety: two games on one folder each flew and each wrote ROSTER.FIL over
// the other's, so one flight was lost; a game holds its folder for as long
// as it runs, and a second one refuses to start. A folder that is missing
// or no folder is left to the game's own file check to name. One the system
// will not lock (a network folder may answer flock with ENOLCK, EBADF or
// EOPNOTSUPP) is played unheld, since refusing it would refuse every game
// there, but said: the user learns that nothing keeps a second game off it.
// A starter that could not hold the folder hands no hold and stays silent,
// so this is the one place that says it, wherever the game was started.
static bool entry_hold_folder(const char *dir) {
  entry_folder_fd = folder_lock_hold(dir);
  if (entry_folder_fd >= 0) return true;
  const int why = errno;
  if (why == EWOULDBLOCK) {
    std::fprintf(stderr, "k390-vivid: the game folder %s is in use by another game\n", dir);
    return false;
  }
  struct stat st;
  if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
    host_log_error("the game folder %s cannot be held (%s): the game plays, but a second game started on it "
                   "would not be refused",
                   dir, std::strerror(why));
  return true;
}

static int run_arg(int (*fn)(const char *), const char *arg, const char *option) {
  return fn ? fn(arg) : not_available(option);
}
static int run_plain(int (*fn)(), const char *option) { return fn ? fn() : not_available(option); }

// One action per run; the first match wins.
static int entry_dispatch(const EntryRun *run, const EntryLate *late) {
  switch (viv_seam.self_test()) {
    case 0: break;
    case 2: return run_plain(late->wide_geometry_test, "--wide-geometry-test");
    case 3: return run_plain(late->interp_selftest, "--interp-test");
    case 4: return run_plain(late->mac_selftest, "--mac-art-test");
    default: return run_plain(late->compose_selftest, "--compose-test");
  }
  if (run->decoder_arg)
    return run->video_selftest ? run_plain(late->video_selftest, "--video-selftest")
                               : run_arg(late->video_decoder_test, run->decoder_arg, "--decoder-test");
  if (run->video_selftest) return run_plain(late->video_selftest, "--video-selftest");
  if (run->video_test)
    return late->video_screen_test ? late->video_screen_test(!run->host.headless)
                                   : not_available("--video-test");
  if (run->frontend_arg) return run_arg(late->frontend_selftest, run->frontend_arg, "--frontend-test");
  if (run->shell_arg) return run_arg(late->shell_selftest, run->shell_arg, "--shell-test");
  if (run->sound_arg) return run_arg(late->sound_selftest, run->sound_arg, "--sound-test");
  if (run->debrief_arg) return run_arg(late->debrief_selftest, run->debrief_arg, "--debrief-test");
  if (run->r3d_file) return run_arg(late->r3d_leaf_selftest, run->r3d_file, "--r3d-test");
  if (run->sim_arg) return run_arg(late->sim_selftest, run->sim_arg, run->sim_option);
  if (run->platform_test) return run_plain(late->platform_selftest, "--platform-test");
  if (run->exe_test) return run_plain(late->platform_exe_test, "--exe-test");
  if (run->tick_test) return entry_tick_test(run, late);
  if (run->chain_test) return entry_chain_test(late);
  return entry_game(run, late);
}

int entry_main(int argc, char **argv, const EntryLate *late) {
  EntryRun run;
  int rc = entry_parse(argc, argv, late, &run);
  if (rc != ENTRY_CONTINUE) return rc;
  // The environment's Vivid words come after the command line's.
  if (!viv_seam.env_args()) {
    entry_usage(argc > 0 && argv[0] ? argv[0] : "k390-vivid");
    return ENTRY_EXIT_USAGE;
  }
  if (!entry_env_numbers_good() || !entry_keys_script_good()) return ENTRY_EXIT_USAGE;
  if (run.keymap_test) return run_plain(late->keymap_selftest, "--keymap-test");
  if (entry_plays(&run) && !entry_hold_folder(run.host.game_dir)) return 1;
  if (entry_headless(&run)) run.host.headless = 1;

  for (int id = 0; id < PROG_COUNT; id++) prog_table[id].main = late->programs[id];
  if (late->prog_trace && (run.trace || host_trace() || run.chain_test)) *late->prog_trace = true;
  if (late->prog_use_stubs && run.chain_test) *late->prog_use_stubs = true;

  if (!host_init(&run.host)) return 1;
  host_install_crash_log(late->prog_current_name);

  int result;
  if (run.check) {
    result = entry_check(&run, late);
  } else {
    entry_build_machine(late);
    result = entry_dispatch(&run, late);
  }
  host_shutdown();
  return result;
}

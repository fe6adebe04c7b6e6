// The host clock (70.0863 Hz ticks on a nanosecond counter, or the virtual
// clock), the pump the programs call from their loops, and the K390_KEYS
// key script.
#include "platform/host_internal.h"
#include "platform/viv_seam.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// One VGA frame: 14368000000 / 1007 ns.
constexpr uint64_t TICK_PERIOD_NUM_NS = 14368000000ull;
constexpr uint64_t TICK_PERIOD_DEN = 1007;
constexpr int MAX_TICKS_PER_PUMP = 35;
constexpr uint64_t MAX_SLEEP_NS = 1000000;
constexpr uint64_t VCLOCK_STEP_NS = 1000;
// 49716 stereo frames per second of ticks: ticks x 714319488 / 1007000.
constexpr uint64_t REC_FRAMES_NUM = 714319488ull;
constexpr uint64_t REC_FRAMES_DEN = 1007000ull;
constexpr int REC_CHUNK_FRAMES = 1024;
constexpr int KEYS_MAX_CODES = 8;
}

static bool vclock;
static uint64_t vclock_ns;
static uint64_t clock_start_ns;
static uint64_t ticks_run;
static HostTickHandler tick_handler;
static int32_t frame_ticks = 7;
static HostClockFn clock_fn;
static uint64_t rec_done;
static int16_t rec_buf[REC_CHUNK_FRAMES * 2];
uint64_t host_sleep_count;

static char *keys_buf;
static const char *keys_pos;
static bool keys_read;

bool host_env_switch(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

bool host_input_scripted() {
  const char *v = std::getenv("K390_KEYS");
  return v && v[0];
}

uint64_t host_clock_raw_ns() {
  if (clock_fn) return clock_fn();
  uint64_t c = SDL_GetPerformanceCounter();
  uint64_t f = SDL_GetPerformanceFrequency();
  if (f == 0) return 0;
  return uint64_t((unsigned __int128)c * 1000000000u / f);
}

// The process's start on the counter, read while the program is loaded
// (before main); a clock put in place by a test starts at its first reading.
static uint64_t process_start_ns = host_clock_raw_ns();

void host_set_clock_fn(HostClockFn fn) {
  clock_fn = fn;
  process_start_ns = host_clock_raw_ns();
}

uint64_t host_process_ns() {
  uint64_t r = host_clock_raw_ns();
  return r > process_start_ns ? r - process_start_ns : 0;
}

uint64_t host_perf_ns() { return host_clock_raw_ns(); }

// One reading of the clock before time 0 is taken off. The virtual clock
// stands still while a display pass re-runs drawing code.
static uint64_t clock_read() {
  if (vclock) {
    if (!viv_sbx) vclock_ns += VCLOCK_STEP_NS;
    return vclock_ns;
  }
  return host_clock_raw_ns();
}

void host_clock_start() {
  vclock = host_env_switch("K390_VCLOCK");
  vclock_ns = 0;
  clock_start_ns = clock_read();
  ticks_run = 0;
  rec_done = 0;
  host_keys_restart();
  host_opl_reset();
}

void host_clock_restamp() { clock_start_ns = clock_read(); }

uint64_t host_ns() {
  uint64_t r = clock_read();
  return r > clock_start_ns ? r - clock_start_ns : 0;
}

// The 128-bit product keeps the tick start exact however long the run.
uint64_t host_tick_time_ns(uint64_t n) {
  return uint64_t((unsigned __int128)n * TICK_PERIOD_NUM_NS / TICK_PERIOD_DEN);
}

uint64_t host_ticks() { return ticks_run; }
void host_set_tick_handler(HostTickHandler fn) { tick_handler = fn; }

void host_set_frame_ticks(int n) { frame_ticks = n < 0 ? 0 : n > 70 ? 70 : n; }
int host_frame_ticks() { return frame_ticks; }

void host_wait_until_ns(uint64_t t) {
  if (viv_sbx) return;
  while (host_ns() < t) host_pump();
}

void host_keys_restart() {
  std::free(keys_buf);
  keys_buf = nullptr;
  keys_pos = nullptr;
  keys_read = false;
}

// One entry of the key script: SECONDS ":" CODE["+"CODE...] with "p"
// (press only) or "r" (release only) after a code.
struct KeyEntry {
  double seconds;
  uint16_t codes[KEYS_MAX_CODES];
  int n;
  bool press_only, release_only;
  bool timed;        // its seconds and ':' parse: it waits for its time
  bool runs;         // the entry is sent (a fault after its codes still sends it)
  const char *next;  // the next entry, or null when the script ends here
};

// Parses the entry at p; null when it is well formed, else what is wrong
// with it (the script then ends there, after the entry when it runs).
static const char *key_entry_parse(const char *p, KeyEntry *k) {
  std::memset(k, 0, sizeof *k);
  char *end = nullptr;
  k->seconds = std::strtod(p, &end);
  if (end == p) return *p == ',' || !*p ? "is empty" : "does not start with its seconds";
  if (*end != ':') return "has no ':' after its seconds";
  k->timed = true;
  const char *q = end + 1;
  for (;;) {
    if (!std::isxdigit(static_cast<unsigned char>(*q))) return "lacks a code after ':' or '+'";
    char *e = nullptr;
    k->codes[k->n++] = uint16_t(std::strtoul(q, &e, 16));
    q = e;
    while (*q == 'p' || *q == 'r') {
      if (*q == 'p') k->press_only = true;
      else k->release_only = true;
      q++;
    }
    if (*q == '+' && k->n < KEYS_MAX_CODES) {
      q++;
      continue;
    }
    break;
  }
  k->runs = true;
  if (*q == ',') k->next = q + 1;
  else if (*q == '+') return "has more than 8 codes";
  else if (*q) return "has more after its codes than ',' and the next entry";
  return nullptr;
}

bool host_keys_script_check(const char *script, char *why, size_t why_len) {
  for (const char *p = script; p;) {
    KeyEntry k;
    if (const char *fault = key_entry_parse(p, &k)) {
      const char *comma = std::strchr(p, ',');
      const size_t len = comma ? size_t(comma - p) : std::strlen(p);
      constexpr size_t ECHO_MAX = 80;
      std::snprintf(why, why_len, "entry \"%.*s%s\" %s", int(len < ECHO_MAX ? len : ECHO_MAX), p,
                    len > ECHO_MAX ? "..." : "", fault);
      return false;
    }
    p = k.next;
  }
  return true;
}

// One entry of the key script at most per pump.
static void keys_step() {
  HostKbdHandler kbd = host_kbd_handler();
  if (!kbd) return;
  if (!keys_read) {
    keys_read = true;
    const char *v = std::getenv("K390_KEYS");
    if (v && v[0]) {
      size_t n = std::strlen(v);
      keys_buf = static_cast<char *>(std::malloc(n + 1));
      if (keys_buf) {
        std::memcpy(keys_buf, v, n + 1);
        keys_pos = keys_buf;
      }
    }
  }
  if (!keys_pos) return;
  KeyEntry k;
  key_entry_parse(keys_pos, &k);
  // An entry whose seconds do not parse ends the script at once; one that
  // parses waits for its time, and then one without its codes ends it.
  if (!k.timed) {
    keys_pos = nullptr;
    return;
  }
  if (k.seconds > double(host_ns()) / 1e9) return;
  if (!k.runs) {
    keys_pos = nullptr;  // an entry without its code ends the script
    return;
  }
  if (host_trace()) std::fprintf(stderr, "[host] scripted key %04X at %.2f s\n", k.codes[0], k.seconds);
  if (!k.release_only)
    for (int i = 0; i < k.n; i++) {
      if (k.codes[i] >> 8) kbd(uint8_t(k.codes[i] >> 8));
      kbd(uint8_t(k.codes[i]));
    }
  if (!k.press_only)
    for (int i = k.n - 1; i >= 0; i--) {
      if (k.codes[i] >> 8) kbd(uint8_t(k.codes[i] >> 8));
      kbd(uint8_t(k.codes[i] | 0x80));
    }
  keys_pos = k.next;
}

// Runs the script parser over a given script as the pump would, entry by
// entry while entries are due, feeding kbd; the count of parser steps.
// For the fuzz target and the tests: no file, no event, no tick.
int host_keys_run_script(const char *script, HostKbdHandler kbd) {
  host_keys_restart();
  size_t n = std::strlen(script);
  keys_buf = static_cast<char *>(std::malloc(n + 1));
  if (!keys_buf) return 0;
  std::memcpy(keys_buf, script, n + 1);
  keys_pos = keys_buf;
  keys_read = true;
  HostKbdHandler old = host_kbd_handler();
  host_set_kbd_handler(kbd);
  int taken = 0;
  while (keys_pos) {
    const char *before = keys_pos;
    keys_step();
    if (keys_pos == before) break;  // not due yet
    taken++;
  }
  host_set_kbd_handler(old);
  host_keys_restart();
  return taken;
}

static void record_audio_step() {
  uint64_t target = uint64_t((unsigned __int128)ticks_run * REC_FRAMES_NUM / REC_FRAMES_DEN);
  while (rec_done < target) {
    uint64_t left = target - rec_done;
    int n = left < uint64_t(REC_CHUNK_FRAMES) ? int(left) : REC_CHUNK_FRAMES;
    host_opl_render(rec_buf, n);
    viv_seam.record_audio(rec_buf, n);
    rec_done += uint64_t(n);
  }
}

// A tick handler may end the running program by longjmp: the tick count
// moves before the call and nothing here needs undoing after it.
void host_pump() {
  if (viv_seam.sandbox_deny("host_pump")) return;
  host_events_drain();
  keys_step();
  host_mouse_deliver();

  uint64_t now = clock_read();
  uint64_t due = clock_start_ns + host_tick_time_ns(ticks_run + 1);
  int ran = 0;
  if (now < due && vclock) {
    vclock_ns = due;
    now = due;
  }
  if (now >= due) {
    for (;;) {
      ticks_run++;
      ran++;
      if (tick_handler) tick_handler();
      if (now < clock_start_ns + host_tick_time_ns(ticks_run + 1)) break;
      if (ran == MAX_TICKS_PER_PUMP) {
        // The backlog is dropped: the tick just delivered starts now.
        uint64_t start = now - host_tick_time_ns(ticks_run);
        host_clock_rebased(start - clock_start_ns);
        clock_start_ns = start;
        break;
      }
    }
  }

  if (viv_seam.record_on()) record_audio_step();

  if (!host_has_frame_source()) {
    if (ran) return;
  } else if (host_present_due() && host_present_step()) {
    return;
  }
  if (ran || vclock) return;

  uint64_t next = clock_start_ns + host_tick_time_ns(ticks_run + 1);
  uint64_t at = host_clock_raw_ns();
  if (next <= at) return;
  uint64_t wait_ns = next - at < MAX_SLEEP_NS ? next - at : MAX_SLEEP_NS;
  timespec ts = {0, long(wait_ns)};
  host_sleep_count++;
  nanosleep(&ts, nullptr);
}

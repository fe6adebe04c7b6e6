// Weak stand-ins for the host (game folder, clock, pump, fatal) and the DOS
// memory arena, for the driver tests only.
#include "fake_platform.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#define WEAK __attribute__((weak))

std::string fake_game_dir;
void fake_timer_tick();
void (*fake_pump_hook)();
int fake_pumps;
uint64_t fake_clock_ns;

WEAK char *host_game_path(const char *name, bool allow_missing) {
  if (fake_game_dir.empty()) return nullptr;
  DIR *d = opendir(fake_game_dir.c_str());
  if (!d) return nullptr;
  char *out = nullptr;
  while (dirent *e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0) {
      size_t n = fake_game_dir.size() + std::strlen(e->d_name) + 2;
      out = static_cast<char *>(std::malloc(n));
      std::snprintf(out, n, "%s/%s", fake_game_dir.c_str(), e->d_name);
      break;
    }
  }
  closedir(d);
  return out;
}
WEAK void host_free(void *p) { std::free(p); }
WEAK void host_fatal(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "fatal: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
  std::exit(3);
}
WEAK void host_log_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
}
WEAK uint64_t host_ns() { return fake_clock_ns += 1000; }
WEAK void host_wait_until_ns(uint64_t t) {
  if (fake_clock_ns < t) fake_clock_ns = t;
}
WEAK void host_pump() {
  fake_pumps++;
  fake_clock_ns += 14268000;
  fake_timer_tick();
  if (fake_pump_hook) fake_pump_hook();
}
WEAK void host_set_frame_source(HostFrameSource, int, int) {}
WEAK void host_resize_frame(int, int) {}

// --- DOS arena: first-fit chain of 16-byte control blocks from 01FFh ---
constexpr uint16_t FIRST_MCB = 0x01FF;
WEAK uint16_t dos_owner = 0x0200;

static uint8_t mcb_sig(uint16_t m) { return mem_u8(m, 0); }
static uint16_t mcb_size(uint16_t m) { return mem_u16(m, 3); }
static uint16_t mcb_owner(uint16_t m) { return mem_u16(m, 1); }
static void mcb_put(uint16_t m, uint8_t sig, uint16_t owner, uint16_t size) {
  mem_w8(m, 0, sig);
  mem_w16(m, 1, owner);
  mem_w16(m, 3, size);
}
static bool mcb_ok(uint16_t m) { return mcb_sig(m) == 'M' || mcb_sig(m) == 'Z'; }

WEAK void dos_arena_reset(uint16_t seg, uint16_t paras) {
  mcb_put(uint16_t(seg - 1), 'M', seg, paras);
  mcb_put(uint16_t(seg + paras), 'Z', 0, uint16_t(0x9FFF - seg - paras));
}

static void join_free(uint16_t m) {
  while (mcb_sig(m) == 'M') {
    uint16_t n = uint16_t(m + mcb_size(m) + 1);
    if (!mcb_ok(n) || mcb_owner(n) != 0) return;
    mcb_put(m, mcb_sig(n), 0, uint16_t(mcb_size(m) + mcb_size(n) + 1));
  }
}

WEAK bool dos_mem_alloc(uint16_t paras, uint16_t *out) {
  uint16_t m = FIRST_MCB, best = 0;
  for (;;) {
    if (!mcb_ok(m)) host_fatal("DOS memory arena corrupt at %04X", m);
    if (mcb_owner(m) == 0) {
      join_free(m);
      uint16_t size = mcb_size(m);
      if (size >= paras) {
        if (size > paras) {
          mcb_put(uint16_t(m + paras + 1), mcb_sig(m), 0, uint16_t(size - paras - 1));
          mcb_put(m, 'M', dos_owner, paras);
        } else {
          mcb_put(m, mcb_sig(m), dos_owner, paras);
        }
        *out = uint16_t(m + 1);
        return true;
      }
      if (size > best) best = size;
    }
    if (mcb_sig(m) == 'Z') break;
    m = uint16_t(m + mcb_size(m) + 1);
  }
  *out = best;
  return false;
}

WEAK bool dos_mem_free(uint16_t seg) {
  uint16_t m = uint16_t(seg - 1);
  if (!mcb_ok(m)) return false;
  mem_w16(m, 1, 0);
  return true;
}

WEAK bool dos_mem_resize(uint16_t seg, uint16_t paras, uint16_t *out_max) {
  uint16_t m = uint16_t(seg - 1);
  if (!mcb_ok(m)) {
    *out_max = 0;
    return false;
  }
  uint16_t size = mcb_size(m);
  if (paras > size) {
    *out_max = size;
    return false;
  }
  if (paras < size) {
    mcb_put(uint16_t(seg + paras), mcb_sig(m), 0, uint16_t(size - paras - 1));
    mcb_put(m, 'M', mcb_owner(m), paras);
  }
  return true;
}

WEAK uint16_t dos_mem_largest() {
  uint16_t best = 0;
  dos_mem_alloc(0xFFFF, &best);
  return best;
}

// --- runner and timer: the running program and its timer routine ---
WEAK int32_t plat_prog = -1;
WEAK ProgramEntry prog_table[PROG_COUNT] = {{"REVAZ.EXE", nullptr},  {"HGT_LOGO.EXE", nullptr}, {"RIZIVO.EXE", nullptr},
                                            {"RUZOZ.EXE", nullptr},  {"SORTY.EXE", nullptr},    {"ZAD.EXE", nullptr},
                                            {"RELAY.EXE", nullptr}};
static TimerHook fake_timer_hook;
static bool fake_timer_on;
WEAK void timer_set_hook(TimerHook fn) { fake_timer_hook = fn; }
WEAK void timer_install() { fake_timer_on = true; }
WEAK void timer_remove() {
  fake_timer_on = false;
  fake_timer_hook = nullptr;
}
// The fake pump runs the installed timer routine once, as one tick.
void fake_timer_tick() {
  if (fake_timer_on && fake_timer_hook) fake_timer_hook();
}

// The driver tests' host start, and weak stand-ins for the runner's
// program table and the running program's timer routine; the runner's own
// replace them when it is linked in.
#include "fake_platform.h"
#include "platform/host.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include <cstdlib>

#define WEAK __attribute__((weak))

int fake_ticks;
static bool host_started;

void fake_host_start(const std::string &game_dir) {
  if (host_started) host_shutdown();
  setenv("K390_VCLOCK", "1", 1);
  HostOptions o;
  host_options_default(&o);
  o.game_dir = game_dir.empty() ? "/nonexistent/k390-no-game-folder" : game_dir.c_str();
  o.headless = 1;
  host_started = host_init(&o);
  fake_ticks = 0;
  host_set_tick_handler(fake_timer_tick);
}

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

WEAK void timer_isr() {
  if (fake_timer_on && fake_timer_hook) fake_timer_hook();
}

void fake_timer_tick() {
  fake_ticks++;
  timer_isr();
}

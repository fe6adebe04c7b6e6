// The emulated timer interrupt taken once per host tick, the running
// program's timer routine, the BIOS tick count and the PIT counter.
#include "platform/timer.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/mem.h"

// 1193182 / 65536 counts per second, as floor(ms x 596591 / 32768000).
constexpr uint64_t BIOS_COUNT_MUL = 596591;
constexpr uint64_t BIOS_COUNT_DIV = 32768000;
constexpr uint64_t PIT_HZ = 1193182;

uint32_t timer_ticks;
bool timer_bios_frozen;
static bool installed;
static TimerHook isr_hook;
static TimerHook aux_hook;

void timer_init() {
  installed = false;
  timer_ticks = 0;
  isr_hook = nullptr;
  aux_hook = nullptr;
  host_set_tick_handler(timer_isr);
}

// The original BIOS wrapped the count at midnight; a run never lasts a day.
static void bios_clock_update() {
  if (timer_bios_frozen) return;
  uint64_t ms = host_ns() / 1000000;
  mem_w32(BDA_SEG, BDA_TICKS, uint32_t(ms * BIOS_COUNT_MUL / BIOS_COUNT_DIV));
}

void timer_isr() {
  timer_ticks++;
  bios_clock_update();
  break_check_window();
  // Either routine may end the running program from here (exit_fn).
  if (aux_hook) aux_hook();
  if (installed && isr_hook) isr_hook();
}

void timer_set_hook(TimerHook fn) { isr_hook = fn; }
void timer_install() { installed = true; }
bool timer_installed() { return installed; }
void timer_remove() {
  installed = false;
  isr_hook = nullptr;
}
void timer_set_aux(TimerHook fn) { aux_hook = fn; }
void timer_calibrate() {}
void timer_poll_bios_clock() { bios_clock_update(); }

uint16_t bios_timer() {
  bios_clock_update();
  return mem_u16(BDA_SEG, BDA_TICKS);
}

uint16_t pit_read() {
  uint64_t us = host_ns() / 1000;
  return uint16_t(0 - us * PIT_HZ / 1000000);
}

// The emulated timer interrupt, the programs' timer routines, the BIOS
// tick count at 0040:006C and the PIT counter read.
#pragma once
#include <cstdint>

typedef void (*TimerHook)();
extern uint32_t timer_ticks;
extern bool timer_bios_frozen;
void timer_init();
void timer_isr();
void timer_set_hook(TimerHook fn);
void timer_install();
bool timer_installed();
void timer_remove();
void timer_set_aux(TimerHook fn);
void timer_calibrate();
void timer_poll_bios_clock();
uint16_t bios_timer();
uint16_t pit_read();

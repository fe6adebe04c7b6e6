// Stand-ins for the runner, key map and timer services the file, keyboard
// and input tests call, until those land. Each is weak: a real definition
// linked into the test program wins.
#include "platform/keymap.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include <cstdio>
#include <cstdlib>

#define WEAK __attribute__((weak))

// --- runner ---
extern WEAK const DgroupLayout ds_table[PROG_COUNT] = {
    {0x0EB4, 0x0AC8, 0xFF, 0, 0x0DF4, 0, 0, 0, 0x0B88, 0x0DF2},
    {0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0},
    {0, 0x2092, 0x03, 0, 0, 0, 0, 0, 0, 0},
    {0xAE8C, 0x73F2, 0x01, 0, 0x6982, 0xE08A, 0xE08C, 0x69B6, 0x6235, 0x649F},
    {0x926E, 0x2624, 0xFF, 0, 0x2CA2, 0, 0, 0, 0x43C8, 0x4632},
    {0x5158, 0x2608, 0x01, 0, 0x23C4, 0x7214, 0x7216, 0x23F8, 0x1C77, 0x1EE1},
    {0, 0x00C8, 0xFF, 0, 0, 0, 0, 0, 0x0187, 0x03F1},
};
WEAK int32_t plat_prog = PROG_LOADER;
WEAK bool prog_abort;
WEAK void rtl_divide_error() {
  std::fprintf(stderr, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
  std::exit(255);
}

// --- key map, timer ---
WEAK void keymap_focus_lost() {}
WEAK void timer_poll_bios_clock() {}

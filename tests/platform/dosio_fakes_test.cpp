// Stand-ins for the host, runner, arena, key map, timer and text screen
// services the file, keyboard and input tests call, until those land. Each
// is weak: a real definition linked into the test program wins.
#include "platform/host.h"
#include "platform/keymap.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define WEAK __attribute__((weak))

// State of the stand-ins; the tests reach them only through the real
// interfaces.
static std::string fake_game_dir;
static HostKbdHandler fake_kbd_handler;
static int fake_mouse_x, fake_mouse_y;
static bool fake_quit;

// --- host ---
WEAK bool host_init(const HostOptions *o) {
  fake_game_dir = o->game_dir ? o->game_dir : "Game";
  fake_quit = false;
  return true;
}
WEAK void host_request_quit() { fake_quit = true; }
WEAK HostKbdHandler host_kbd_handler() { return fake_kbd_handler; }
WEAK char *host_game_path(const char *name, bool allow_missing) {
  std::string exact = fake_game_dir + "/" + name;
  struct stat st;
  if (stat(exact.c_str(), &st) == 0) return strdup(exact.c_str());
  if (DIR *d = opendir(fake_game_dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcasecmp(e->d_name, name) == 0) {
        std::string p = fake_game_dir + "/" + e->d_name;
        closedir(d);
        return strdup(p.c_str());
      }
    closedir(d);
  }
  return allow_missing ? strdup(exact.c_str()) : nullptr;
}
WEAK void host_free(void *p) { std::free(p); }
WEAK void host_fatal(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "fatal: %s\n", buf);
  std::exit(3);
}
WEAK void host_pump() {}
WEAK void host_set_kbd_handler(HostKbdHandler fn) { fake_kbd_handler = fn; }
WEAK void host_set_focus_lost_handler(HostFocusHandler) {}
WEAK bool host_quit_requested() { return fake_quit; }
WEAK void host_mouse_read(int *x, int *y, int *buttons) {
  if (x) *x = fake_mouse_x;
  if (y) *y = fake_mouse_y;
  if (buttons) *buttons = 0;
}
WEAK void host_mouse_warp(int x, int y) {
  fake_mouse_x = x;
  fake_mouse_y = y;
}
// Headless: no gamepad is open.
WEAK bool host_joy_present() { return false; }
WEAK void host_joy_axes(int16_t out[4]) {
  for (int i = 0; i < 4; i++) out[i] = 0;
}
WEAK int host_joy_buttons() { return 0; }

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

// --- DOS arena: a bump allocator over 2000h..9FFFh, reset when all is freed ---
static uint16_t fake_next_seg = 0x2000;
static int fake_live_blocks;
WEAK bool dos_mem_alloc(uint16_t paras, uint16_t *out_seg) {
  if (uint32_t(fake_next_seg) + paras > 0xA000) {
    *out_seg = uint16_t(0xA000 - fake_next_seg);
    return false;
  }
  *out_seg = fake_next_seg;
  fake_next_seg = uint16_t(fake_next_seg + paras);
  fake_live_blocks++;
  return true;
}
WEAK void dos_arena_reset(uint16_t, uint16_t) {
  fake_next_seg = 0x2000;
  fake_live_blocks = 0;
}
WEAK bool dos_mem_free(uint16_t) {
  if (fake_live_blocks > 0 && --fake_live_blocks == 0) fake_next_seg = 0x2000;
  return true;
}

// --- key map, timer, text screen ---
WEAK void keymap_focus_lost() {}
WEAK void timer_poll_bios_clock() {}
// The teletype stores the character at the cursor of the text screen.
static int fake_row, fake_col;
WEAK void tm_gotoxy(int row, int col) {
  fake_row = row;
  fake_col = col;
}
WEAK void tm_tty(uint8_t c) {
  mem_w8(0xB800, uint16_t((fake_row * 80 + fake_col) * 2), c);
  fake_col++;
}

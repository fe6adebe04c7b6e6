// REVAZ: the set-up program. In text mode it asks whether a joystick is
// used (and calibrates it) and which sound driver to take, and leaves the
// answers in the communication block for the programs after it.
#include "shell/front.h"
#include "shell/revaz_dg.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/timer.h"

constexpr int REVAZ_GO_ON = 0x24;
constexpr int KEY_ESC = 0x1B;
constexpr int KEY_WINDOW_CLOSED = 256;
constexpr uint8_t ATTR_ESCAPE = 0xFF;
// Safety: a text without its NUL ends here rather than running through the
// whole segment.
constexpr uint16_t TEXT_MAX = 2000;

// The colour of the text routines, held in the library beside REVAZ's data.
static uint8_t puts_attr = 0x0F;

static void revaz_tick() { dg_w8(REVAZ_TICK, uint8_t(dg_u8(REVAZ_TICK) + 1)); }

static void revaz_hook_in() {
  timer_set_hook(revaz_tick);
  timer_install();
  dg_w8(REVAZ_HOOKED, 1);
}

static void revaz_hook_out() {
  timer_remove();
  dg_w8(REVAZ_HOOKED, 0);
}

[[noreturn]] static void revaz_exit(int code) {
  break_hook_remove();
  if (dg_u8(REVAZ_HOOKED) == 1 || timer_installed()) timer_remove();
  dg_w8(REVAZ_HOOKED, 0);
  exit_fn(code & 0xFF);
}

static void break_check() {
  if (dg_u8(REVAZ_BREAK_FLAG)) revaz_exit(0);
}

// The coloured string: FFh x sets the colour, FFh 0 ends the text.
static void text_puts(uint16_t off) {
  for (uint16_t n = 0; n < TEXT_MAX; n++) {
    uint8_t c = dg_u8(uint16_t(off + n));
    if (c == 0) return;
    if (c == ATTR_ESCAPE) {
      uint8_t a = dg_u8(uint16_t(off + ++n));
      if (a == 0) return;
      puts_attr = a;
      continue;
    }
    tm_write_cell(c, puts_attr);
    tm_tty(c);
  }
}

static void text_puts_at(int row, int col, uint16_t off) {
  tm_gotoxy(row, col);
  text_puts(off);
}

// The DOS "$" string in the segment.
static void dos_puts(uint16_t off) {
  for (uint16_t n = 0; n < TEXT_MAX; n++) {
    uint8_t c = dg_u8(uint16_t(off + n));
    if (c == '$') return;
    tm_tty(c);
  }
}

static void erase(int times) {
  for (int i = 0; i < times; i++) dos_puts(dg_u16(REVAZ_ERASE));
}

static void pump_checked() {
  host_pump();
  break_check();
}

static void wait_button(int n, bool pressed) {
  while ((joy_button_auxl(n) != 0) != pressed) pump_checked();
}

static void track_until_button(int n) {
  while (joy_button_auxl(n) == 0) {
    joy_read_raw();
    joy_scale(0);
    joy_scale(1);
    pump_checked();
  }
}

static void calibrate() {
  comm_w16(COMM_INPUT_DEVICES, 1);
  dg_w8(REVAZ_JOY_ANSWER, 1);
  revaz_hook_in();
  text_puts_at(22, 0, REVAZ_CAL_CENTRE);
  wait_button(0, true);
  joy_read_raw();
  for (uint16_t a = 0; a < 4; a += 2) {
    uint16_t raw = dg_u16(uint16_t(REVAZ_JOY_BLOCK + JOY_RAW + a));
    dg_w16(uint16_t(REVAZ_JOY_BLOCK + JOY_MIN + a), raw);
    dg_w16(uint16_t(REVAZ_JOY_BLOCK + JOY_MAX + a), raw);
    dg_w16(uint16_t(REVAZ_JOY_BLOCK + JOY_CENTRE + a), raw);
  }
  revaz_hook_out();
  dg_w8(REVAZ_TICK, 0);
  revaz_hook_in();
  while (dg_u8(REVAZ_TICK) < 3) pump_checked();
  revaz_hook_out();
  wait_button(0, false);
  text_puts_at(22, 0, REVAZ_CAL_CORNERS);
  track_until_button(0);
  text_puts_at(22, 0, REVAZ_CAL_BUTTON2);
  track_until_button(1);
  dg_w8(REVAZ_JOY_ANSWER, comm_u8(COMM_REVAZ_24));
  for (uint16_t i = 0; i < COMM_JOY_CALIB_LEN; i++)
    comm_w8(uint16_t(COMM_JOY_CALIB + i), dg_u8(uint16_t(REVAZ_JOY_BLOCK + i)));
}

// The key of a question: Esc, a closed window or a break quit.
static int ask_key() {
  int k = getche_auxl();
  if (k == KEY_ESC || k == KEY_WINDOW_CLOSED) revaz_exit(0);
  break_check();
  return k;
}

int revaz_main(const char *) {
  puts_attr = 0x0F;
  dg_w16(REVAZ_COMM_PTR, 0);
  dg_w16(uint16_t(REVAZ_COMM_PTR + 2), comm_seg());
  break_hook_install();
  tm_set_mode3();

  for (int r = 0; r < REVAZ_TITLE_LINES; r++) text_puts_at(r, 0, REVAZ_TITLE[r]);
  for (const RevazPlaced &t : REVAZ_TITLE_AT) text_puts_at(t.row, t.col, t.text);

  comm_w16(COMM_REVAZ_24, 0);
  comm_w16(COMM_REVAZ_70, 0);
  comm_w16(COMM_DETAIL_LEVEL, 0xFFFF);
  comm_w16(COMM_REVAZ_2A, 0);
  dg_w8(REVAZ_JOY_ANSWER, 0);
  text_puts_at(22, 0, REVAZ_JOY_QUESTION);

  for (;;) {
    int k = ask_key();
    if (k == 'Y' || k == 'y') {
      calibrate();
      break;
    }
    if (k == 'N' || k == 'n') {
      comm_w16(COMM_INPUT_DEVICES, 0);
      break;
    }
  }

  dg_w16(REVAZ_E24, 0x8080);
  comm_w16(COMM_INPUT_DEVICES, uint16_t(comm_u16(COMM_INPUT_DEVICES) | 2));
  // Safety: the name is cut at the block's field of 13 bytes.
  for (uint16_t i = 0; i < COMM_NAME_LEN; i++) {
    uint8_t c = dg_u8(uint16_t(REVAZ_GFX_DRIVER + i));
    comm_w8(uint16_t(COMM_GFX_DRIVER_NAME + i), c);
    if (!c) break;
  }

  tm_gotoxy(9, 0);
  erase(14);
  tm_gotoxy(9, 0);
  erase(4);
  text_puts_at(13, 0, REVAZ_SND_QUESTION);
  erase(1);
  for (int i = 0; i < REVAZ_SND_LINES; i++) text_puts_at(15 + i, 0, REVAZ_SND_MENU[i]);
  erase(3);

  int k;
  do {
    tm_gotoxy(13, 49);
    k = ask_key();
  } while (k < '1' || k > '4');
  // Safety: a driver name is cut at the block's field, its last byte a NUL.
  const uint16_t name = dg_u16(uint16_t(REVAZ_SND_NAMES + 2 * k));
  for (uint16_t i = 0; i < COMM_NAME_LEN; i++) {
    uint8_t c = i + 1 < COMM_NAME_LEN ? dg_u8(uint16_t(name + i)) : 0;
    comm_w8(uint16_t(COMM_SND_DRIVER_NAME + i), c);
    if (!c) break;
  }

  tm_gotoxy(13, 0);
  erase(7);
  text_puts_at(16, 29, REVAZ_CLOSING);

  comm_w16(COMM_REVAZ_2A, dg_u16(REVAZ_COMM_2A));
  comm_w16(COMM_FLIGHT_RESULT, 1);
  comm_w16(COMM_NO_SCORE, dg_u8(REVAZ_JOY_ANSWER));
  if (comm_u16(COMM_DETAIL_LEVEL) == 0xFFFF) {
    uint8_t first = comm_u8(COMM_GFX_DRIVER_NAME);
    if (first >= 'a' && first <= 'z') first = uint8_t(first - 0x20);
    comm_w16(COMM_DETAIL_LEVEL, first == 'P' ? 3 : 2);
  }
  revaz_exit(REVAZ_GO_ON);
}

// The keyboard and joystick helpers of the original helper program AUXL,
// and the front-end test record that its key routine answers to.
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/textmode.h"

FeTest fe_test;

constexpr int AUXL_WINDOW_CLOSED = 0x100;

int16_t kbd_empty_auxl() { return kbd_key_waiting() ? 0 : -1; }

uint16_t kbd_get_auxl() { return uint16_t(kbd_key_get()); }

uint16_t joy_button_auxl(int n) {
  int bit = n + 4;
  if (bit < 4 || bit > 7) return 1;  // no such bit in the port byte: reads as clear
  return ((joy_port_201() >> bit) & 1) ? 0 : 1;
}

void kbd_locks_clear() {
  mem_w8(BDA_SEG, BDA_KBD_FLAGS, uint8_t(mem_u8(BDA_SEG, BDA_KBD_FLAGS) & 0xF0));
}

int getche_auxl() {
  fe_test.key_calls++;
  if (fe_test.key_hook) {
    int v = fe_test.key_hook(fe_test.key_calls);
    if (v >= 0) {
      tm_tty(uint8_t(v));
      return v;
    }
  }
  while (!kbd_key_waiting())
    if (host_quit_requested()) return AUXL_WINDOW_CLOSED;
  int k = kbd_key_get();
  if (k < 0) return AUXL_WINDOW_CLOSED;
  uint8_t c = uint8_t(k);
  if (!c) return 0;
  tm_tty(c);
  return c;
}

// The game port joystick and the mouse services over the host's gamepad and
// pointer, and the programs' Ctrl-Break handling, each serving the variables
// of whichever program runs at the offsets of its ds_table row.
#include "platform/input.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"

static bool break_installed;
static bool break_closed;

constexpr uint16_t JOY_RAW_NONE = 0xFFFF;
constexpr int JOY_RAW_CENTRE = 1000;
constexpr int JOY_RAW_HALF_RANGE = 500;

static uint16_t joy_block() { return plat_ds()->joy_block; }

// --- game port ---

bool joy_present() { return host_joy_present(); }

uint16_t joy_raw_from_axis(int16_t v) {
  return uint16_t(JOY_RAW_CENTRE + v * JOY_RAW_HALF_RANGE / 32768);
}

uint8_t joy_port_from_buttons(int buttons) {
  // Bits 0-3 are the timer one-shots (always set here); 4-7 the buttons, 0 = pressed.
  return uint8_t(0x0F | ((~buttons & 0x0F) << 4));
}

uint8_t joy_port_201() {
  return host_joy_present() ? joy_port_from_buttons(host_joy_buttons()) : 0xFF;
}

void joy_read_raw() {
  uint16_t j = joy_block();
  if (!j) return;
  uint16_t rx = JOY_RAW_NONE, ry = JOY_RAW_NONE;
  if (host_joy_present()) {
    int16_t axes[4] = {0, 0, 0, 0};
    host_joy_axes(axes);
    rx = joy_raw_from_axis(axes[0]);
    ry = joy_raw_from_axis(axes[1]);
  }
  dg_w16(uint16_t(j + JOY_RAW), rx);
  dg_w16(uint16_t(j + JOY_RAW + 2), ry);
}

void joy_scale(int axis) {
  uint16_t j = joy_block();
  if (!j) return;
  uint16_t a = uint16_t(2 * (axis ? 1 : 0));
  uint16_t r = dg_u16(uint16_t(j + JOY_RAW + a));
  uint16_t c = dg_u16(uint16_t(j + JOY_CENTRE + a));
  uint16_t lo = dg_u16(uint16_t(j + JOY_MIN + a));
  uint16_t hi = dg_u16(uint16_t(j + JOY_MAX + a));
  uint16_t sl = dg_u16(uint16_t(j + JOY_SPAN_LO + a));
  uint16_t sh = dg_u16(uint16_t(j + JOY_SPAN_HI + a));
  uint8_t v;
  if (r == c) {
    v = 127;
  } else if (uint16_t(r - c) & 0x8000) {
    if (lo < r) {
      // The 32-by-16 division ends the program (R6003) when q overflows.
      if (sl == 0) v = 127;
      else v = uint8_t(uint16_t(~rtl_div32_16(uint32_t(uint16_t(c - r)) << 16, sl, nullptr)) >> 9);
    } else {
      // A count at or below the minimum becomes the new minimum.
      dg_w16(uint16_t(j + JOY_MIN + a), r);
      dg_w16(uint16_t(j + JOY_SPAN_LO + a), uint16_t(c - r));
      v = 0;
    }
  } else {
    if (r < hi) {
      if (sh == 0) {
        v = 128;
      } else {
        uint16_t q = rtl_div32_16(uint32_t(uint16_t(r - c)) << 16, sh, nullptr);
        v = uint8_t(((q >> 9) & 0x7F) | 0x80);
      }
    } else {
      dg_w16(uint16_t(j + JOY_MAX + a), r);
      dg_w16(uint16_t(j + JOY_SPAN_HI + a), uint16_t(r - c));
      v = 255;
    }
  }
  dg_w8(uint16_t(j + JOY_SCALED + (axis ? 1 : 0)), v);
}

void joy_poll() {
  joy_read_raw();
  joy_scale(0);
  joy_scale(1);
}

void joy_set_calib(const uint8_t calib[JOY_CALIB_BYTES]) {
  uint16_t j = joy_block();
  if (j) mem_write(cur_dgroup, j, calib, JOY_CALIB_BYTES);
}

// --- mouse ---

void mouse_poll() {
  const DgroupLayout *r = plat_ds();
  int x = 0, y = 0, b = 0;
  host_mouse_read(&x, &y, &b);
  if (r->mouse_x) dg_w16(r->mouse_x, uint16_t(x));
  if (r->mouse_y) dg_w16(r->mouse_y, uint16_t(y));
  if (r->mouse_buttons) {
    dg_w8(r->mouse_buttons, uint8_t(b & 1));
    dg_w8(uint16_t(r->mouse_buttons + 1), uint8_t((b >> 1) & 1));
  }
}

uint8_t mouse_button(int n) {
  const DgroupLayout *r = plat_ds();
  if (!r->mouse_buttons) return 0;
  return dg_u8(uint16_t(r->mouse_buttons + (n ? 1 : 0)));
}

static void mouse_warp_stored(int x_divisor) {
  const DgroupLayout *r = plat_ds();
  if (!r->mouse_x || !r->mouse_y) return;
  host_mouse_warp(dg_u16(r->mouse_x) / x_divisor, dg_u16(r->mouse_y));
}

// The programs start with x in the mouse driver's 640-wide units.
void mouse_init() { mouse_warp_stored(2); }
void mouse_set_pos() { mouse_warp_stored(1); }

// --- break ---

void break_hook_reset() {
  break_installed = false;
  break_closed = false;
}

void break_hook_install() { break_installed = true; }
void break_hook_remove() { break_installed = false; }

void break_isr() {
  const DgroupLayout *r = plat_ds();
  if (r->break_flag) dg_w8(r->break_flag, r->break_value);
}

void break_isr_dispatch() {
  if (break_installed) break_isr();
}

void break_check_window() {
  if (break_closed || !host_quit_requested()) return;
  break_closed = true;
  prog_abort = true;
  if (break_installed) break_isr();
}

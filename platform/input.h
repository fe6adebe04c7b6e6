// The game port joystick, the mouse services and Ctrl-Break handling.
#pragma once
#include <cstddef>
#include <cstdint>

// The joystick block in the running program's DGROUP (at its ds_table
// joystick offset). Arrays are indexed by axis, 0 = x, 1 = y; the first 40
// bytes are the calibration, also kept in the communication block.
struct JoyBlock {
  uint16_t min[2];
  uint16_t pad0[2];
  uint16_t max[2];
  uint16_t pad1[2];
  uint16_t centre[2];
  uint16_t pad2[2];
  uint16_t span_lo[2];
  uint16_t pad3[2];
  uint16_t span_hi[2];
  uint16_t pad4[2];
  uint16_t raw[2];
  uint16_t pad5[2];
  uint8_t scaled[2];
};
constexpr uint16_t JOY_MIN = offsetof(JoyBlock, min);
constexpr uint16_t JOY_MAX = offsetof(JoyBlock, max);
constexpr uint16_t JOY_CENTRE = offsetof(JoyBlock, centre);
constexpr uint16_t JOY_SPAN_LO = offsetof(JoyBlock, span_lo);
constexpr uint16_t JOY_SPAN_HI = offsetof(JoyBlock, span_hi);
constexpr uint16_t JOY_RAW = offsetof(JoyBlock, raw);
constexpr uint16_t JOY_SCALED = offsetof(JoyBlock, scaled);
constexpr uint16_t JOY_CALIB_BYTES = 40;
static_assert(JOY_MAX == 8 && JOY_CENTRE == 16 && JOY_SPAN_LO == 24 && JOY_SPAN_HI == 32 &&
              JOY_RAW == 40 && JOY_SCALED == 48, "joystick block layout");

// Game port.
// Raw count of one gamepad stick axis: 500..1499 around the centre 1000.
uint16_t joy_raw_from_axis(int16_t v);
// Port 201h byte for gamepad buttons (south bit 0, east 1, west 2, north 3).
uint8_t joy_port_from_buttons(int buttons);
bool joy_present();
uint8_t joy_port_201();
void joy_read_raw();
void joy_scale(int axis);
void joy_poll();
void joy_set_calib(const uint8_t calib[JOY_CALIB_BYTES]);

// Mouse.
void mouse_poll();
uint8_t mouse_button(int n);
void mouse_init();
void mouse_set_pos();

// Break.
void break_hook_reset();
void break_hook_install();
void break_hook_remove();
void break_isr();
// Ctrl-Break from the keyboard: break_isr when the handler is installed.
void break_isr_dispatch();
// Called by the timer interrupt: a closed window becomes the abort flag.
void break_check_window();

// Game port, mouse and break handling on fake program data segments: the
// joystick scaling rows of the original, the gamepad mapping, the mouse
// variables, break flags per program row and a closed window.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"

namespace {

// Gives the joystick, mouse and break code a cleared 64 KB segment as the running program's data,
// then checks the bytes it leaves there. The program is picked by as_program, which clears the
// segment, points cur_dgroup at it and sets plat_prog, whose ds_table row says where that program
// keeps its variables. Calling it again within a test switches programs and wipes what was stored.
// The host, the keyboard state and the break hook are process-wide, so each switch starts them
// afresh.
constexpr uint16_t FAKE_DGROUP = 0x3000;

class Input : public ::testing::Test {
 protected:
  void SetUp() override { as_program(PROG_ZAD); }
  void TearDown() override {
    start_host();
    prog_abort = false;
    break_hook_reset();
    cur_dgroup = 0;
    plat_prog = PROG_LOADER;
  }
  static void start_host() {
    HostOptions o = {".", 3, 0, 1, 1};  // headless, no gamepad; clears a quit request
    host_init(&o);
  }
  static void as_program(int id) {
    start_host();
    mem_set(FAKE_DGROUP, 0, 0, 0x10000);
    cur_dgroup = FAKE_DGROUP;
    plat_prog = id;
    prog_abort = false;
    kbd_init();
    break_hook_reset();
  }
  static uint16_t j() { return ds_table[plat_prog].joy_block; }
};

TEST_F(Input, JoySetCalibCopiesExactly20Words) {
  uint8_t calib[JOY_CALIB_BYTES];
  // Values start at 1, so a byte that was not copied shows up against the cleared segment. The
  // 0xEE on both sides catches a copy that runs too long or starts early.
  for (int i = 0; i < JOY_CALIB_BYTES; i++) calib[i] = uint8_t(i + 1);
  dg_w8(uint16_t(j() - 1), 0xEE);
  dg_w8(uint16_t(j() + JOY_CALIB_BYTES), 0xEE);
  joy_set_calib(calib);
  EXPECT_EQ(j(), 0x23C4);
  for (int i = 0; i < JOY_CALIB_BYTES; i++) EXPECT_EQ(dg_u8(uint16_t(j() + i)), i + 1);
  EXPECT_EQ(dg_u8(uint16_t(j() - 1)), 0xEE);
  EXPECT_EQ(dg_u8(uint16_t(j() + JOY_CALIB_BYTES)), 0xEE);
}

TEST_F(Input, JoyScaleRowsOfTheOriginal) {
  JoyBlock cal{};
  cal.min[0] = 500;
  cal.max[0] = 1500;
  cal.centre[0] = 1000;
  cal.span_lo[0] = 500;
  cal.span_hi[0] = 500;
  joy_set_calib(reinterpret_cast<const uint8_t *>(&cal));
  // Rows run in order on one calibration that joy_scale itself updates: 1600 raises max and widens
  // the upper span from 500 to 600, and later rows depend on that. The result for 1250 fits 128 +
  // 250 * 128 / 500 = 192, and after the widening 1550 fits 128 + 550 * 128 / 600 = 245, rounded
  // down. Results stay within 0 to 255.
  struct Row {
    uint16_t raw;
    uint8_t out;
    uint16_t min, max, slo, shi;
  } rows[] = {
      {1000, 127, 500, 1500, 500, 500}, {1250, 192, 500, 1500, 500, 500},
      {750, 63, 500, 1500, 500, 500},   {1499, 255, 500, 1500, 500, 500},
      {1500, 255, 500, 1500, 500, 500}, {1499, 255, 500, 1500, 500, 500},
      {600, 25, 500, 1500, 500, 500},   {500, 0, 500, 1500, 500, 500},
      {501, 0, 500, 1500, 500, 500},    {1600, 255, 500, 1600, 500, 600},
      {1550, 245, 500, 1600, 500, 600}, {400, 0, 400, 1600, 600, 600},
      {450, 10, 400, 1600, 600, 600},   {1000, 127, 400, 1600, 600, 600},
      {1001, 128, 400, 1600, 600, 600}, {999, 127, 400, 1600, 600, 600},
      {1200, 170, 400, 1600, 600, 600}, {1300, 192, 400, 1600, 600, 600},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.raw);
    dg_w16(uint16_t(j() + JOY_RAW), r.raw);
    joy_scale(0);
    EXPECT_EQ(dg_u8(uint16_t(j() + JOY_SCALED)), r.out);
    EXPECT_EQ(dg_u16(uint16_t(j() + JOY_MIN)), r.min);
    EXPECT_EQ(dg_u16(uint16_t(j() + JOY_MAX)), r.max);
    EXPECT_EQ(dg_u16(uint16_t(j() + JOY_SPAN_LO)), r.slo);
    EXPECT_EQ(dg_u16(uint16_t(j() + JOY_SPAN_HI)), r.shi);
  }
  // The y axis has its own words; zero spans inside the extremes give 127 and 128.
  JoyBlock y{};
  y.min[1] = 100;
  y.max[1] = 900;
  y.centre[1] = 500;
  joy_set_calib(reinterpret_cast<const uint8_t *>(&y));
  // Raw values are words, so y sits 2 bytes after x; scaled values are bytes, so y sits 1 after.
  dg_w16(uint16_t(j() + JOY_RAW + 2), 300);
  joy_scale(1);
  EXPECT_EQ(dg_u8(uint16_t(j() + JOY_SCALED + 1)), 127);
  dg_w16(uint16_t(j() + JOY_RAW + 2), 700);
  joy_scale(1);
  EXPECT_EQ(dg_u8(uint16_t(j() + JOY_SCALED + 1)), 128);
}

TEST_F(Input, JoyScaleOverflowIsTheDivideError) {
  JoyBlock cal{};
  cal.centre[0] = 1000;
  cal.span_lo[0] = 10;  // a corrupt span: the quotient does not fit 16 bits
  joy_set_calib(reinterpret_cast<const uint8_t *>(&cal));
  dg_w16(uint16_t(j() + JOY_RAW), 500);
  // On x86 a quotient too wide for its register raises the same error as a division by zero. It
  // ends the process here, so the call runs in a child.
  EXPECT_EXIT(joy_scale(0), ::testing::ExitedWithCode(255), "R6003");
}

TEST_F(Input, GamePortWithoutAGamepad) {
  joy_read_raw();
  EXPECT_EQ(dg_u16(uint16_t(j() + JOY_RAW)), 0xFFFF);
  EXPECT_EQ(dg_u16(uint16_t(j() + JOY_RAW + 2)), 0xFFFF);
  EXPECT_EQ(joy_port_201(), 0xFF);
  EXPECT_FALSE(joy_present());

  as_program(PROG_HGT_LOGO);  // no joystick block: nothing is touched
  joy_read_raw();
  joy_poll();
  uint8_t zero[0x100] = {};
  uint8_t got[0x100];
  mem_read(FAKE_DGROUP, 0, got, sizeof got);
  EXPECT_EQ(std::memcmp(got, zero, sizeof got), 0);
}

TEST_F(Input, GamepadStickAndButtonsAsTheGamePort) {
  struct Axis {
    int16_t v;
    uint16_t raw;
  } axes[] = {{-32768, 500}, {32767, 1499}, {0, 1000}, {16384, 1250}, {-16384, 750}, {-1, 1000}, {1, 1000}};
  // The rows fit 1000 + v * 500 / 32768 with the fraction cut toward zero: 32767 gives 1499, and
  // -1 stays at 1000.
  for (const Axis &a : axes) EXPECT_EQ(joy_raw_from_axis(a.v), a.raw) << a.v;
  struct Buttons {
    int bits;
    uint8_t port;
  } buttons[] = {{0, 0xFF}, {0x1, 0xEF}, {0x2, 0xDF}, {0x4, 0xBF}, {0x8, 0x7F}, {0x9, 0x6F}, {0xF, 0x0F}};
  // Pressed buttons clear port bits from bit 4 upwards: 0x9 holds bits 0 and 3, which clear 0x10
  // and 0x80 and leave 0x6F.
  for (const Buttons &b : buttons) EXPECT_EQ(joy_port_from_buttons(b.bits), b.port) << b.bits;
}

TEST_F(Input, MouseAsRuzoz) {
  as_program(PROG_RUZOZ);
  dg_w16(0xE08A, 123);
  dg_w16(0xE08C, 45);
  dg_w8(0x69B6, 1);
  dg_w8(0x69B7, 1);
  mouse_set_pos();
  dg_w16(0xE08A, 0);
  dg_w16(0xE08C, 0);
  mouse_poll();
  EXPECT_EQ(dg_u16(0xE08A), 123);
  EXPECT_EQ(dg_u16(0xE08C), 45);
  EXPECT_EQ(dg_u8(0x69B6), 0);  // no button pressed
  EXPECT_EQ(dg_u8(0x69B7), 0);

  dg_w16(0xE08A, 500);  // x in the mouse driver's 640-wide units
  dg_w16(0xE08C, 100);
  mouse_init();
  mouse_poll();
  EXPECT_EQ(dg_u16(0xE08A), 250);
  EXPECT_EQ(dg_u16(0xE08C), 100);

  dg_w8(0x69B7, 1);
  EXPECT_EQ(mouse_button(0), 0);
  EXPECT_EQ(mouse_button(1), 1);
  EXPECT_EQ(mouse_button(5), 1);

  as_program(PROG_SORTY);  // no mouse variables: nothing is touched
  mouse_poll();
  mouse_init();
  EXPECT_EQ(mouse_button(0), 0);
  uint8_t zero[0x100] = {};
  uint8_t got[0x100];
  mem_read(FAKE_DGROUP, 0xE000, got, sizeof got);
  EXPECT_EQ(std::memcmp(got, zero, sizeof got), 0);
}

void press_ctrl_break() {
  // Ctrl down, Break down and up with the 0xE0 prefix, then Ctrl up, so no key stays held for the
  // next press.
  for (uint8_t b : {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}) kbd_host_byte(b);
}

int nonzero_bytes() {
  int n = 0;
  // The counter is 32 bits wide because a 16-bit one would wrap after 0xFFFF and never end the
  // loop.
  for (uint32_t off = 0; off < 0x10000; off++) n += mem_u8(FAKE_DGROUP, uint16_t(off)) != 0;
  return n;
}

TEST_F(Input, CtrlBreakStoresEachProgramsValue) {
  for (int id = 0; id < PROG_COUNT; id++) {
    SCOPED_TRACE(id);
    as_program(id);
    const DgroupLayout &row = ds_table[id];
    break_hook_install();
    press_ctrl_break();
    if (row.break_flag) {
      EXPECT_EQ(dg_u8(row.break_flag), row.break_value);
      // With a break value of 0 the store changes no byte, so the count is then 0.
      EXPECT_EQ(nonzero_bytes(), row.break_value ? 1 : 0);
    } else {
      EXPECT_EQ(nonzero_bytes(), 0);
    }
    dg_w8(row.break_flag, 0);
    break_hook_remove();
    press_ctrl_break();
    EXPECT_EQ(nonzero_bytes(), 0) << "no flag once the hook is removed";
    break_isr();
    if (row.break_flag) {
      EXPECT_EQ(dg_u8(row.break_flag), row.break_value);
    }
  }
  as_program(PROG_ZAD);
  break_hook_install();
  press_ctrl_break();
  // Literal numbers here, as the loop above compares against ds_table itself and would not notice
  // a wrong entry in it.
  EXPECT_EQ(dg_u8(0x2608), 0x01);
  as_program(PROG_SORTY);
  break_isr();
  EXPECT_EQ(dg_u8(0x2624), 0xFF);
}

TEST_F(Input, ClosedWindowReachesTheRunningProgramOnce) {
  as_program(PROG_SORTY);
  break_hook_install();
  break_check_window();
  EXPECT_FALSE(prog_abort);
  EXPECT_EQ(dg_u8(0x2624), 0);

  host_request_quit();
  break_check_window();
  EXPECT_TRUE(prog_abort);
  EXPECT_EQ(dg_u8(0x2624), 0xFF);
  prog_abort = false;
  dg_w8(0x2624, 0);
  break_check_window();  // once per program
  EXPECT_FALSE(prog_abort);
  EXPECT_EQ(dg_u8(0x2624), 0);

  // The reset allows one more abort while the quit request still stands, and it drops the hook, so
  // prog_abort is set but the flag byte stays 0.
  break_hook_reset();  // the next program: aborted again, no handler installed
  break_check_window();
  EXPECT_TRUE(prog_abort);
  EXPECT_EQ(dg_u8(0x2624), 0);
}

}  // namespace

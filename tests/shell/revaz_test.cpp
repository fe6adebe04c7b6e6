// REVAZ driven by keys in the BIOS ring: each joystick and sound answer,
// the communication block it leaves, its screens, and the ways out.
#include <cstdlib>
#include <cstring>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "fixtures/virtual_pad.h"
#include "platform/input.h"
#include "platform/comm.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/timer.h"
#include "shell/front.h"

namespace {

struct Revaz : FrontRun {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_front_options(&o);
    return o;
  }
};

// Set-1 scan codes of the keys used.
constexpr uint8_t SC_ESC = 0x01, SC_Y = 0x15, SC_N = 0x31, SC_X = 0x2D;
uint8_t digit_scan(int d) { return uint8_t(0x01 + d); }  // "1" is 02h

std::string comm_text(uint16_t off) {
  std::string s;
  for (uint16_t i = 0; i < COMM_NAME_LEN && comm_u8(uint16_t(off + i)); i++) s += char(comm_u8(uint16_t(off + i)));
  return s;
}

std::string screen_text(const uint8_t *scr, int row, int col, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += char(scr[(row * TM_COLS + col + int(i)) * 2]);
  return s;
}

uint8_t snap[2][4000];
int snap_hook(uint32_t call) {
  if (call <= 2) std::memcpy(snap[call - 1], tm_buffer(), 4000);
  return -1;  // the key comes from the ring
}

TEST_F(Revaz, NoJoystickThenEachSoundDriver) {
  for (int d = 1; d <= 4; d++) {
    prog_comm_init();
    fe_test.key_calls = 0;
    // An "x" at the joystick question is ignored.
    for (uint8_t sc : {SC_X, SC_N, digit_scan(d)}) press_key(sc);
    ASSERT_EQ(platform_exec(PROG_REVAZ, revaz_main, ""), 0x24) << d;
    EXPECT_EQ(fe_test.key_calls, 3u);
    EXPECT_EQ(comm_text(COMM_GFX_DRIVER_NAME), fx_revaz_gfx_name);
    EXPECT_EQ(comm_text(COMM_SND_DRIVER_NAME), fx_revaz_snd_names[d - 1]);
    EXPECT_EQ(comm_u16(COMM_REVAZ_24), 0);
    EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 1);
    EXPECT_EQ(comm_u16(COMM_REVAZ_2A), FX_REVAZ_WORD_776);
    EXPECT_EQ(comm_u16(COMM_NO_SCORE), 0);
    // "PIXDRIVE.EXE" starts with P: detail 3, day.
    EXPECT_EQ(comm_u8(COMM_DETAIL_LEVEL), 3);
    EXPECT_EQ(comm_u8(COMM_NIGHT), 0);
    EXPECT_EQ(comm_u16(COMM_REVAZ_70), 0);
    EXPECT_EQ(comm_u16(COMM_INPUT_DEVICES), 2);  // the mouse bit only
    for (uint16_t i = 0; i < COMM_JOY_CALIB_LEN; i++) EXPECT_EQ(comm_u8(uint16_t(COMM_JOY_CALIB + i)), 0);
  }
}

TEST_F(Revaz, ScreensAtTheQuestionsAndAtTheEnd) {
  fe_test.key_hook = snap_hook;
  press_key(SC_N);
  press_key(digit_scan(2));
  ASSERT_EQ(platform_exec(PROG_REVAZ, revaz_main, ""), 0x24);
  const size_t qlen = std::strlen(fx_revaz_joy_question);
  // The joystick question: the title in colour 1Eh (set by the first
  // line's FFh 1Eh and kept for the lines after it), the question at row 22.
  EXPECT_EQ(screen_text(snap[0], 0, 0, 2), "  ");
  EXPECT_EQ(screen_text(snap[0], 1, 0, 12), "title line 1");
  EXPECT_EQ(snap[0][(1 * 80) * 2 + 1], FX_REVAZ_TITLE_ATTR);
  EXPECT_EQ(screen_text(snap[0], 10, 32, 6), "text 0");
  EXPECT_EQ(screen_text(snap[0], 20, 2, 6), "text 6");
  EXPECT_EQ(screen_text(snap[0], 22, 0, qlen), fx_revaz_joy_question);
  // The sound menu: rows 9..22 erased, the question at row 13, the menu
  // lines at 15..18 in the colour the first one sets.
  EXPECT_EQ(screen_text(snap[1], 13, 0, std::strlen(fx_revaz_snd_question)), fx_revaz_snd_question);
  EXPECT_EQ(screen_text(snap[1], 15, 0, 8), "1 Roland");
  EXPECT_EQ(snap[1][(15 * 80) * 2 + 1], 0x0E);
  EXPECT_EQ(snap[1][(16 * 80) * 2 + 1], 0x0E);
  EXPECT_EQ(screen_text(snap[1], 18, 0, 3), "4 -");
  EXPECT_EQ(screen_text(snap[1], 22, 0, qlen + 1), std::string(qlen + 1, ' '));
  EXPECT_EQ(screen_text(snap[1], 10, 32, 6), std::string(6, ' '));
  // At the end: rows 13..19 erased, the closing text at (16, 29), the
  // title kept.
  const uint8_t *now = tm_buffer();
  EXPECT_EQ(screen_text(now, 16, 29, std::strlen(fx_revaz_closing)), fx_revaz_closing);
  EXPECT_EQ(screen_text(now, 13, 0, 50), std::string(50, ' '));
  EXPECT_EQ(screen_text(now, 15, 0, 8), std::string(8, ' '));
  EXPECT_EQ(screen_text(now, 2, 0, 12), "title line 2");
}

TEST_F(Revaz, EscQuitsWithZero) {
  // At the joystick question nothing is written yet; at the sound menu the
  // graphics driver name already is.
  struct {
    std::vector<uint8_t> keys;
    const char *gfx;
    uint16_t devices;
  } cases[] = {
      {{SC_ESC}, "", 0},
      {{SC_N, SC_X, SC_ESC}, "PIXDRIVE.EXE", 2},
  };
  for (const auto &c : cases) {
    prog_comm_init();
    for (uint8_t sc : c.keys) press_key(sc);
    EXPECT_EQ(platform_exec(PROG_REVAZ, revaz_main, ""), 0);
    EXPECT_EQ(comm_text(COMM_GFX_DRIVER_NAME), c.gfx);
    EXPECT_EQ(comm_text(COMM_SND_DRIVER_NAME), "");
    EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 0);
    EXPECT_EQ(comm_u16(COMM_INPUT_DEVICES), c.devices);
    EXPECT_FALSE(timer_installed());
  }
}

int ticks_to_quit;
void quit_after_ticks() {
  if (--ticks_to_quit == 0) host_request_quit();
}

TEST_F(Revaz, JoystickPathWithoutAStickWaitsForTheBreak) {
  ticks_to_quit = 20;
  timer_set_aux(quit_after_ticks);
  press_key(SC_Y);
  EXPECT_EQ(platform_exec(PROG_REVAZ, revaz_main, ""), 0);
  timer_set_aux(nullptr);
  EXPECT_LE(ticks_to_quit, 0);
  EXPECT_EQ(comm_u16(COMM_INPUT_DEVICES), 1);
  EXPECT_EQ(screen_text(tm_buffer(), 22, 0, 16), "Centre the stick");
  EXPECT_FALSE(timer_installed());
}

// REVAZ with a stick: a host with a window (SDL's offscreen driver, which
// runs game controllers) and the virtual pad plugged in.
struct RevazPad : Revaz {
  bool headless() const override { return false; }
  void SetUp() override {
    const char *v = std::getenv("SDL_VIDEO_DRIVER");
    video_before = v ? v : "";
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    // The offscreen driver's modules keep blocks after they are unloaded.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    Revaz::SetUp();
    attached = fx_pad_attach();
  }
  void TearDown() override {
    timer_set_aux(nullptr);
    fx_pad_detach();
    Revaz::TearDown();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    setenv("SDL_VIDEO_DRIVER", video_before.c_str(), 1);
    unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
  }
  std::string video_before;
  bool attached = false;
};

// The hand on the stick, by timer tick: the centre is taken at the first
// press of button 0, the corners are tracked until the second, and button
// 1 ends the calibration.
int hand_ticks;
void hand() {
  switch (++hand_ticks) {
    case 20: fx_pad_button(true); break;
    case 40: fx_pad_button(false); break;
    case 50: fx_pad_stick(-32768, -32768); break;
    case 60: fx_pad_stick(32767, 32767); break;
    case 70: fx_pad_stick(0, 0); break;
    case 80: fx_pad_button(true); break;
    case 90: fx_pad_button(false); break;
    case 100: fx_pad_stick(-32768, 32767); break;
    case 110: fx_pad_button2(true); break;
    case 400: host_request_quit(); break;  // the script went wrong
  }
}

TEST_F(RevazPad, CalibrationWithAStick) {
  ASSERT_TRUE(attached);
  // Raw counts: 1000 + v * 500 / 32768 (truncated). The centre (8000,
  // -4000) gives (1122, 939); full left and up 500, full right and down 1499.
  const uint16_t cx = uint16_t(1000 + 8000 * 500 / 32768), cy = uint16_t(1000 + -4000 * 500 / 32768);
  ASSERT_EQ(cx, 1122);
  ASSERT_EQ(cy, 939);
  fx_pad_stick(8000, -4000);
  hand_ticks = 0;
  timer_set_aux(hand);
  press_key(SC_Y);
  press_key(digit_scan(1));
  ASSERT_EQ(platform_exec(PROG_REVAZ, revaz_main, ""), 0x24);
  timer_set_aux(nullptr);
  EXPECT_GT(hand_ticks, 110);
  EXPECT_LT(hand_ticks, 400);
  // The learned extremes: at or past the minimum it becomes the count and
  // the low span centre - count; at or past the maximum likewise.
  const uint16_t want[20] = {500, 500, 0, 0, 1499, 1499, 0, 0, cx, cy, 0, 0,
                             uint16_t(cx - 500), uint16_t(cy - 500), 0, 0,
                             uint16_t(1499 - cx), uint16_t(1499 - cy), 0, 0};
  for (uint16_t i = 0; i < 20; i++)
    EXPECT_EQ(comm_u16(uint16_t(COMM_JOY_CALIB + 2 * i)), want[i]) << "calibration word " << i;
  EXPECT_EQ(comm_u16(COMM_INPUT_DEVICES), 3);  // the stick and the mouse
  EXPECT_EQ(comm_u16(COMM_NO_SCORE), 0);       // the answer flag taken back from word 24h
  EXPECT_EQ(comm_text(COMM_SND_DRIVER_NAME), fx_revaz_snd_names[0]);
  EXPECT_FALSE(timer_installed());
}

}  // namespace

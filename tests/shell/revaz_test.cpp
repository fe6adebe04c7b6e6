// REVAZ driven by keys in the BIOS ring: each joystick and sound answer,
// the communication block it leaves, its screens, and the ways out.
#include <cstring>
#include "shell_test_util.h"
#include "fixtures/front_files.h"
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

}  // namespace

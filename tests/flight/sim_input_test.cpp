// The keypad stick's deflection steps through the emulated keyboard, the
// type-ahead buffer's de-duplication, and the pause, quit requester and
// boss screen with keys waiting in the BIOS buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "flight/sim_calls.h"
#include "flight/sim_input.h"
#include "flight/sim_keys.h"
#include "flight/sim_pal.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t PAGE_SEG[3] = {0x6000, 0x7000, 0x8000};
constexpr uint8_t SCAN_KP8 = 0x48, SCAN_KP4 = 0x4B, SCAN_KP6 = 0x4D, SCAN_KP2 = 0x50;

// The BIOS clock held still, so the test sets the tick count itself.
void set_ticks(uint16_t t) {
  timer_bios_frozen = true;
  mem_w16(0x40, 0x6C, t);
}
void set_shift(uint8_t f) { mem_w8(0x40, 0x17, f); }
uint8_t kx() { return dg_u8(SORTY_KPAD_X); }
uint8_t ky() { return dg_u8(SORTY_KPAD_Y); }

struct Log {
  std::vector<int> sounds, fills;
  int refreshes = 0, holds = 0, restores = 0, fg = -1;
  int menus_in = 0, menus_out = 0;
};
Log g;
int16_t rec_snd(uint16_t cmd, uint16_t, uint16_t, uint16_t) {
  g.sounds.push_back(cmd);
  return 0;
}

struct Input : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // The virtual clock: the palette writes' retrace waits pass at once.
    if (dir.empty()) {
      dir = fx_temp_dir("sim_input");
      setenv("K390_VCLOCK", "1", 1);
      HostOptions o;
      host_options_default(&o);
      o.game_dir = dir.c_str();
      o.headless = 1;
      ASSERT_TRUE(host_init(&o));
    }
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    kbd_init();
    vga_init();
    g = Log();
    sim_calls = sim_calls_neutral();
    sim_calls.sim_snd_cmd = rec_snd;
    sim_calls.gfx_set_fg = [](uint8_t c) { g.fg = c; };
    sim_calls.gfx_restore_rect = [](int16_t x, int16_t y, int16_t w, int16_t h) {
      g.restores++;
      EXPECT_EQ(x, 0);
      EXPECT_EQ(y, 91);
      EXPECT_EQ(w, 320);
      EXPECT_EQ(h, 109);
    };
    sim_key_calls = sim_key_calls_default();
    // The time spent waiting runs the tick count on; the callers put it back.
    sim_key_calls.snd_engine_refresh = [] {
      g.refreshes++;
      dg_w16(SORTY_TICK_COUNT, uint16_t(dg_u16(SORTY_TICK_COUNT) + 500));
    };
    sim_key_calls.viv_display_hold = [] { g.holds++; };
    sim_key_calls.hud_fill_rect = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
      g.fills = {x0, y0, x1, y1};
    };
    sim_key_calls.pic_show = [](const char *, uint16_t page) {
      mem_set(page_es(page), 0, 0xEE, 64000);
      dg_w16(SORTY_TICK_COUNT, uint16_t(dg_u16(SORTY_TICK_COUNT) + 500));
    };
    for (uint16_t p = 0; p < 3; p++) page_seg_set(p, PAGE_SEG[p]);
    // Keypad 8 y low, 2 y high, 4 x low, 6 x high (the image's table).
    dg_w8(uint16_t(SORTY_KPAD_DIRS + SCAN_KP8 - 0x29), KPAD_Y_LOW);
    dg_w8(uint16_t(SORTY_KPAD_DIRS + SCAN_KP2 - 0x29), KPAD_Y_HIGH);
    dg_w8(uint16_t(SORTY_KPAD_DIRS + SCAN_KP4 - 0x29), KPAD_X_LOW);
    dg_w8(uint16_t(SORTY_KPAD_DIRS + SCAN_KP6 - 0x29), KPAD_X_HIGH);
    dg_w16(SORTY_TICK_COUNT, 1234);
  }
  void TearDown() override {
    keypad_stick_remove();
    timer_bios_frozen = false;
    sim_calls = sim_calls_neutral();
    sim_key_calls = sim_key_calls_default();
    host_shutdown();
    unsetenv("K390_VCLOCK");
    fx_remove_tree(dir);
  }
};

TEST_F(Input, KeypadStickSteps) {
  set_shift(KBD_NUM | KBD_CAPS);
  keypad_stick_install();
  EXPECT_EQ(mem_u8(0x40, 0x17), KBD_CAPS);
  EXPECT_EQ(kx(), 0x80);
  EXPECT_EQ(ky(), 0x80);
  struct Step {
    const char *what;
    uint16_t ticks;
    std::vector<uint8_t> bytes;
    uint8_t x, y;
  } steps[] = {
      {"single press: partial", 100, {SCAN_KP8}, 0x80, 0x26},
      {"release centres", 101, {SCAN_KP8 | 0x80}, 0x80, 0x80},
      {"again within 4 ticks: full", 104, {SCAN_KP8}, 0x80, 0x01},
      {"release", 104, {SCAN_KP8 | 0x80}, 0x80, 0x80},
      {"after 5 ticks: partial", 109, {SCAN_KP8}, 0x80, 0x26},
      {"another key while held: nothing", 109, {SCAN_KP6}, 0x80, 0x26},
      {"its release: nothing", 110, {SCAN_KP6 | 0x80}, 0x80, 0x26},
      {"held key released", 110, {SCAN_KP8 | 0x80}, 0x80, 0x80},
      {"other direction: partial though quick", 111, {SCAN_KP4}, 0x26, 0x80},
      {"release", 111, {SCAN_KP4 | 0x80}, 0x80, 0x80},
      {"high side", 120, {SCAN_KP6}, 0xDA, 0x80},
      {"release", 120, {SCAN_KP6 | 0x80}, 0x80, 0x80},
      {"high side quick", 0xFFFF & (120 + 4), {SCAN_KP6}, 0xFF, 0x80},
      {"release", 125, {SCAN_KP6 | 0x80}, 0x80, 0x80},
      // E1h: the next two bytes are skipped, the third counts.
      {"pause prefix skips two", 200, {0xE1, SCAN_KP2, SCAN_KP2}, 0x80, 0x80},
      {"then a key counts", 200, {SCAN_KP2}, 0x80, 0xDA},
      {"release", 200, {SCAN_KP2 | 0x80}, 0x80, 0x80},
  };
  for (const Step &s : steps) {
    set_ticks(s.ticks);
    for (uint8_t b : s.bytes) kbd_host_byte(b);
    EXPECT_EQ(kx(), s.x) << s.what;
    EXPECT_EQ(ky(), s.y) << s.what;
  }
  // The tick difference is a 16-bit one: across the wrap it is still quick.
  set_ticks(0xFFFE);
  kbd_host_byte(SCAN_KP4);
  kbd_host_byte(SCAN_KP4 | 0x80);
  set_ticks(1);
  kbd_host_byte(SCAN_KP4);
  EXPECT_EQ(kx(), 0x01);
  kbd_host_byte(SCAN_KP4 | 0x80);
}

TEST_F(Input, NumLockAndShiftGateTheDigitsNotTheGreyKeys) {
  keypad_stick_install();
  struct Case {
    uint8_t shift;
    bool grey;
    uint8_t want_y;
  } cases[] = {
      {0, false, 0x26},
      {KBD_NUM, false, 0x80},
      {KBD_LSHIFT, false, 0x80},
      {KBD_NUM | KBD_RSHIFT, false, 0x26},
      {KBD_NUM, true, 0x26},
      {KBD_LSHIFT, true, 0x26},
  };
  uint16_t t = 1000;
  for (const Case &c : cases) {
    t = uint16_t(t + 10);
    set_ticks(t);
    set_shift(c.shift);
    if (c.grey) keypad_stick_isr(0xE0);
    keypad_stick_isr(SCAN_KP8);
    EXPECT_EQ(ky(), c.want_y) << int(c.shift) << c.grey;
    if (c.grey) keypad_stick_isr(0xE0);
    keypad_stick_isr(SCAN_KP8 | 0x80);
    set_shift(0);
    // A release the gate refused leaves the key held: let it go ungated.
    if (dg_u8(SORTY_KPAD_HELD)) keypad_stick_isr(SCAN_KP8 | 0x80);
    EXPECT_EQ(ky(), 0x80);
  }
}

TEST_F(Input, RepeatedKeysAtTheBufferHeadCollapse) {
  for (uint16_t k : {0x4838, 0x4838, 0x4838, 0x1C0D, 0x1C0D}) kbd_inject(k);
  dedupe_buffer();
  std::vector<int> got;
  while (kbd_key_waiting()) got.push_back(kbd_key_get());
  // Only the head's run collapses; the repeats behind another key stay.
  EXPECT_EQ(got, (std::vector<int>{0x4838, 0x1C0D, 0x1C0D}));
  // A single key at the head is left alone.
  kbd_inject(0x4838);
  dedupe_buffer();
  EXPECT_TRUE(kbd_key_waiting());
  EXPECT_EQ(kbd_key_get(), 0x4838);
  // The walk wraps from the buffer's end to its start.
  const uint16_t last = uint16_t(mem_u16(0x40, 0x82) - 2);
  mem_w16(0x40, 0x1A, last);
  mem_w16(0x40, 0x1C, last);
  for (uint16_t k : {0x5032, 0x5032, 0x3920}) kbd_inject(k);
  dedupe_buffer();
  EXPECT_EQ(mem_u16(0x40, 0x1A), mem_u16(0x40, 0x80));
  got.clear();
  while (kbd_key_waiting()) got.push_back(kbd_key_get());
  EXPECT_EQ(got, (std::vector<int>{0x5032, 0x3920}));
  // An empty buffer stays empty, whatever old keys lie at its head.
  const uint16_t head = mem_u16(0x40, 0x1A);
  mem_w16(0x40, head, 0x4D00);
  mem_w16(0x40, uint16_t(head + 2), 0x4D00);
  dedupe_buffer();
  EXPECT_EQ(mem_u16(0x40, 0x1A), head);
  EXPECT_FALSE(kbd_key_waiting());
}

TEST_F(Input, PauseSwallowsAltPAndUsesUpTheOtherKey) {
  for (uint16_t k : {KEY_ALT_P, KEY_ALT_P, uint16_t(0x011B), uint16_t(0x1C0D)}) kbd_inject(k);
  sim_pause_wait();
  EXPECT_EQ(g.sounds, std::vector<int>{SND_CMD_ENGINE_OFF});
  EXPECT_EQ(g.holds, 1);
  EXPECT_EQ(g.refreshes, 1);
  EXPECT_EQ(dg_u16(SORTY_TICK_COUNT), 1234);
  // Esc ended the pause and was used up; Enter still waits.
  ASSERT_TRUE(kbd_key_waiting());
  EXPECT_EQ(kbd_key_get(), 0x1C0D);
}

TEST_F(Input, QuitRequesterAnswers) {
  struct Case {
    uint16_t key;
    bool quits;
  } cases[] = {{0x1579, true}, {0x1559, true}, {0x316E, false}, {0x011B, false}, {0x2D78, false}, {0x15F9, true}};
  for (const Case &c : cases) {
    SetUp();
    // The flight's picture on page 0, its palette in the DAC and the requester's in the image.
    for (uint16_t o = 0; o < 64000; o++) mem_w8(PAGE_SEG[0], o, uint8_t(o * 7));
    for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i & 63), uint8_t((i >> 2) & 63), 9);
    for (uint16_t i = 0; i < SORTY_PAL_LEN; i++) dg_w8(uint16_t(SORTY_ADV_PAL + i), 33);
    dg_w8(SORTY_EXIT_CODE, 5);
    kbd_inject(c.key);
    sim_quit_requester();
    EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), c.quits ? 1 : 0) << std::hex << c.key;
    EXPECT_EQ(dg_u8(SORTY_EXIT_CODE), c.quits ? 0 : 5) << std::hex << c.key;
    EXPECT_FALSE(kbd_key_waiting());
    EXPECT_EQ(g.refreshes, 1);
    EXPECT_EQ(dg_u16(SORTY_TICK_COUNT), 1234);
    if (c.quits) {
      // The requester stays up: its picture and palette remain.
      EXPECT_EQ(mem_u8(PAGE_SEG[0], 100), 0xEE);
      uint8_t r, gr, b;
      vga_dac_get(7, &r, &gr, &b);
      EXPECT_EQ(r, 33);
    } else {
      bool same = true;
      for (uint16_t o = 0; o < 64000 && same; o++) same = mem_u8(PAGE_SEG[0], o) == uint8_t(o * 7);
      EXPECT_TRUE(same) << std::hex << c.key;
      for (int i = 0; i < 256; i++) {
        uint8_t r, gr, b;
        vga_dac_get(uint8_t(i), &r, &gr, &b);
        EXPECT_EQ(r, i & 63);
        EXPECT_EQ(gr, (i >> 2) & 63);
        EXPECT_EQ(b, 9);
      }
    }
  }
}

TEST_F(Input, BossScreenEnteredAndLeft) {
  for (bool cockpit : {true, false}) {
    SetUp();
    dg_w16(SORTY_COCKPIT_VIEW, cockpit ? 1 : 0);
    for (uint16_t o = 0; o < 64000; o++) {
      mem_w8(PAGE_SEG[0], o, uint8_t(o + 1));
      mem_w8(PAGE_SEG[2], o, 0);
    }
    for (uint16_t k : {KEY_ALT_P, uint16_t(0x1E61)}) kbd_inject(k);
    sim_boss_screen();
    EXPECT_EQ(g.fg, 0);
    EXPECT_EQ(g.fills, (std::vector<int>{0, 0, 319, 199}));
    EXPECT_EQ(g.sounds, std::vector<int>{SND_CMD_ENGINE_OFF});
    EXPECT_EQ(g.holds, 1);
    EXPECT_EQ(g.refreshes, 1);
    EXPECT_EQ(dg_u16(SORTY_TICK_COUNT), 1234);
    EXPECT_FALSE(kbd_key_waiting());
    // In the cockpit the panel rows 91..199 were kept on page 2 and put back.
    const uint16_t row90 = 320 * 90 + 5, row91 = 320 * 91 + 5, row199 = 320 * 199 + 319;
    EXPECT_EQ(mem_u8(PAGE_SEG[2], row90), 0);
    EXPECT_EQ(mem_u8(PAGE_SEG[2], row91), cockpit ? uint8_t(row91 + 1) : 0);
    EXPECT_EQ(mem_u8(PAGE_SEG[2], row199), cockpit ? uint8_t(row199 + 1) : 0);
    EXPECT_EQ(g.restores, cockpit ? 1 : 0);
  }
}

}  // namespace

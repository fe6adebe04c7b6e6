// The command keys on the synthetic flight image: each key's change to the
// data segment, the navigation page's waypoint keys, the ejection and the
// per-frame tail's trigger, jammer, bay door and gear steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/sorty_image.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "render3d/sorty_dg.h"

namespace {

// Feeds BIOS key words to input_command_key on a loaded flight image and checks the fields, lamps,
// sounds and page changes that follow. Each call handles the key and then runs the frame's tail,
// which steps the gear, bay doors, jammer, trigger and ejection view, so key 0 serves as a frame
// without a key. Recorders placed in the global call tables collect the outgoing calls in one
// record. SetUp chooses a state in which the tail changes nothing, and tests call it again in
// mid-run to start afresh.
struct Calls {
  std::vector<std::pair<int, int>> lamps;  // (lamp, colour or on)
  std::vector<int> right, sounds, refresh;
  int releases = 0, updates = 0, weapons_page = 0;
  std::string msg;
};
// The table rows are plain function pointers, so the recorders can reach their record only through
// a global. SetUp replaces it whole, which empties the lists and counters together.
Calls g;

void rec_lamp(int16_t n, int16_t c) { g.lamps.push_back({n, c}); }
// Drops the context and files the on flag in the same list as the colours of rec_lamp, so lamp_of
// can answer for lamps driven either way.
void rec_recolor(uint16_t, int16_t n, int16_t on) { g.lamps.push_back({n, on}); }
void rec_right(int16_t p) { g.right.push_back(p); }
void rec_refresh(int16_t p) { g.refresh.push_back(p); }
void rec_release() { g.releases++; }
void rec_update() { g.updates++; }
void rec_weapons() { g.weapons_page++; }
// The argument is an offset in the data segment, not a host pointer. The text is copied up to its
// zero and the length limit stops a string without one. Only the latest message is kept.
void rec_msg(uint16_t text) {
  g.msg.clear();
  for (uint16_t i = 0; dg_u8(uint16_t(text + i)) && i < SORTY_MSG_BUF_LEN; i++) g.msg += char(dg_u8(uint16_t(text + i)));
}
int16_t rec_snd(uint16_t cmd, uint16_t, uint16_t, uint16_t) {
  g.sounds.push_back(cmd);
  return 0;
}

// The last colour given to lamp n this frame, -1 when none.
int lamp_of(int n) {
  // The list grows until a test clears it, so the answer covers one frame only if g.lamps was
  // cleared before the call. The -1 tells a lamp nobody touched from one set to 0.
  int c = -1;
  for (auto &l : g.lamps)
    if (l.first == n) c = l.second;
  return c;
}

// Copies the terminating zero as well, since the key code appends its number at the end of the
// string.
void put_text(uint16_t at, const char *s) {
  for (uint16_t i = 0;; i++) {
    dg_w8(uint16_t(at + i), uint8_t(s[i]));
    if (!s[i]) break;
  }
}

struct Keys : ::testing::Test {
  void SetUp() override {
    // The image goes in first because the field writes further down adjust it, and loading it
    // later would undo them.
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    g = Calls();
    sim_calls = sim_calls_neutral();
    sim_calls.sim_snd_cmd = rec_snd;
    sim_calls.frame_params_update = rec_update;
    // Starts from the defaults and replaces only the rows the tests watch, so keys that reach
    // other rows still find an entry.
    sim_key_calls = sim_key_calls_default();
    sim_key_calls.hud_lamp_update = rec_lamp;
    sim_key_calls.hud_lamp_recolor = rec_recolor;
    sim_key_calls.mfd_right_select = rec_right;
    sim_key_calls.mfd_refresh = rec_refresh;
    sim_key_calls.wpn_release = rec_release;
    sim_key_calls.mfd_weapons_page = rec_weapons;
    sim_key_calls.msg_post = rec_msg;
    // Gear down and locked, doors shut, a stable frame: the tail changes nothing.
    dg_w16(SORTY_GEAR_CMD, 1);
    dg_w16(SORTY_GEAR_POS, 3);
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_FRAME_DIVIDER, 1);
    // A height of 1000 over ground 0 puts the aircraft in the air, which the gear key needs before
    // it does anything.
    dg_w16(SORTY_OWN_VIEW_ALT, 1000);
    dg_w16(SORTY_OWN_GROUND, 0);
    dg_w16(SORTY_MAP_ZOOM, 1);
  }
  void TearDown() override {
    sim_calls = sim_calls_neutral();
    sim_key_calls = sim_key_calls_default();
  }
};

// A key word holds the scan code in its high byte and the character in its low one, so 0433h is
// the 3 key and Alt keys end in 00. The sensitivity is raised first and then compared signed with
// 2: 7FFEh becomes 7FFFh and wraps to 0, while 7FFFh becomes 8000h, which is negative and stays.
TEST_F(Keys, EachKeySetsItsField) {
  struct Case {
    const char *what;
    uint16_t key, field;
    int size;  // bytes
    uint16_t before, after;
  } cases[] = {
      {"3 jammer 2", 0x0433, SORTY_OWN_FLAGS_LO, 1, 0x00, 0x20},
      {"3 jammer 2 off, brakes kept", 0x0433, SORTY_OWN_FLAGS_LO, 1, 0x28, 0x08},
      {"4 jammer 1", 0x0534, SORTY_OWN_FLAGS_LO, 1, 0x00, 0x10},
      {"9 flaps", 0x0A39, SORTY_OWN_FLAGS_LO, 1, 0x00, 0x02},
      {"7 hold off", 0x0837, SORTY_ALT_HOLD, 2, 700, 0},
      {"Alt-W", 0x1100, SORTY_FULL_TERRAIN, 2, 0, 1},
      {"Alt-A", 0x1E00, SORTY_HAZE_ON, 1, 1, 0},
      {"Alt-D from 0", 0x2000, SORTY_VIEW_DETAIL, 2, 0, 3},
      {"Alt-D from 2", 0x2000, SORTY_VIEW_DETAIL, 2, 2, 1},
      {"Alt-H", 0x2300, SORTY_SIDE_STRIPS_ON, 2, 0, 1},
      {"Alt-V from 3", 0x2F00, SORTY_SOUND_LEVEL, 2, 3, 0},
      {"Alt-V from 1", 0x2F00, SORTY_SOUND_LEVEL, 2, 1, 2},
      {"v from 0", 0x2F76, SORTY_HUD_LEVEL, 1, 0, 1},
      {"v from 2", 0x2F76, SORTY_HUD_LEVEL, 1, 2, 0},
      {"M", 0x324D, SORTY_VIEW_MODE, 2, 0, 0x42},
      {"<", 0x333C, SORTY_VIEW_MODE, 2, 0, 0x43},
      {">", 0x343E, SORTY_VIEW_MODE, 2, 0, 0x41},
      {"?", 0x353F, SORTY_VIEW_MODE, 2, 0, 0x44},
      {"F1", 0x3B00, SORTY_VIEW_MODE, 2, 0x87, 0},
      {"Shift-F1", 0x5400, SORTY_VIEW_MODE, 2, 0, 0x87},
      {"Shift-F2", 0x5500, SORTY_VIEW_MODE, 2, 0, 0x84},
      {"Shift-F3", 0x5600, SORTY_VIEW_MODE, 2, 0, 0x85},
      {"Shift-F4", 0x5700, SORTY_VIEW_MODE, 2, 0, 0x89},
      {"Shift-F5", 0x5800, SORTY_VIEW_MODE, 2, 0, 0x88},
      {"Shift-F6", 0x5900, SORTY_VIEW_MODE, 2, 0, 0x8B},
      {"Space 4 bays", 0x3920, SORTY_SEL_BAY, 2, 3, 0},
      {"F2 from 1", 0x3C00, SORTY_MASTER_STATE, 2, 1, 2},
      {"F2 from 2", 0x3C00, SORTY_MASTER_STATE, 2, 2, 0},
      {"F2 from 5", 0x3C00, SORTY_MASTER_STATE, 2, 5, 0},
      {"F4", 0x3E00, SORTY_DAY_COCKPIT, 2, 1, 0},
      {"F6", 0x4000, SORTY_FLIR_ON, 2, 0, 1},
      {"F7", 0x4100, SORTY_NAV_MODE, 2, 0, 1},
      {"F8", 0x4200, SORTY_NAV_MODE, 2, 1, 0},
      {"F9", 0x4300, SORTY_OWN_FLAGS_HI, 1, 0, 0x04},
      {"n", 0x316E, SORTY_OWN_FLAGS_HI, 1, 0x01, 0x00},
      {"Ins from 1", 0x5200, SORTY_KBD_SENS, 2, 1, 2},
      {"Ins from 2", 0x5200, SORTY_KBD_SENS, 2, 2, 0},
      {"Ins from 7FFE", 0x5200, SORTY_KBD_SENS, 2, 0x7FFE, 0},
      {"Ins from 7FFF", 0x5200, SORTY_KBD_SENS, 2, 0x7FFF, 0x8000},
      {"Alt-T", 0x1400, SORTY_OWN_FLAGS_HI, 1, 0x00, 0x10},
      {"unknown key", 0x1F73, SORTY_VIEW_MODE, 2, 0x41, 0x41},
  };
  for (const Case &c : cases) {
    // Each row starts from a fresh image, because several keys work on the same field and a
    // leftover toggle would turn the next result round.
    SetUp();
    // The flag bytes are written one at a time, as the low and high halves are separate fields and
    // a word write would spill into the neighbour.
    if (c.size == 1)
      dg_w8(c.field, uint8_t(c.before));
    else
      dg_w16(c.field, c.before);
    input_command_key(c.key);
    EXPECT_EQ(c.size == 1 ? dg_u8(c.field) : dg_u16(c.field), c.after) << c.what;
  }
}

TEST_F(Keys, KeysWithConditions) {
  // 7: the larger of the height and 500.
  dg_w16(SORTY_OWN_VIEW_ALT, 300);
  input_command_key(0x0837);
  EXPECT_EQ(dg_u16(SORTY_ALT_HOLD), 500);
  // The key is a toggle, so with 500 still stored the next press would only switch the hold off.
  dg_w16(SORTY_ALT_HOLD, 0);
  dg_w16(SORTY_OWN_VIEW_ALT, 800);
  input_command_key(0x0837);
  EXPECT_EQ(dg_u16(SORTY_ALT_HOLD), 800);

  // 6 on the ground: nothing, not even the sound; in the air: toggled, sound 19.
  dg_w16(SORTY_OWN_VIEW_ALT, 128);
  dg_w16(SORTY_OWN_GROUND, 128);
  input_command_key(0x0736);
  EXPECT_EQ(dg_u16(SORTY_GEAR_CMD), 1);
  EXPECT_TRUE(g.sounds.empty());
  dg_w16(SORTY_OWN_VIEW_ALT, 129);
  input_command_key(0x0736);
  EXPECT_EQ(dg_u16(SORTY_GEAR_CMD), 0);
  EXPECT_EQ(g.sounds, std::vector<int>{19});

  // 8: toggled with sound 31, unless the doors are damaged.
  g.sounds.clear();
  input_command_key(0x0938);
  EXPECT_EQ(dg_u16(SORTY_BAY_DOOR_CMD), 1);
  EXPECT_EQ(g.sounds, std::vector<int>{31});
  g.sounds.clear();
  // Bit 10h is the door damage. The same bit makes the tail hold the doors open in
  // BayDoorsAndGearStepOnePerFrame.
  dg_w16(SORTY_DAMAGE_BITS, 0x10);
  input_command_key(0x0938);
  EXPECT_EQ(dg_u16(SORTY_BAY_DOOR_CMD), 1);  // and the tail keeps them open
  EXPECT_TRUE(g.sounds.empty());
  dg_w16(SORTY_DAMAGE_BITS, 0);

  // Z halves the frame time (signed) once; X with divider 1 is the helper's.
  dg_w16(SORTY_FRAME_TIME, uint16_t(-5));
  input_command_key(0x2C5A);
  EXPECT_EQ(dg_s16(SORTY_FRAME_DIVIDER), 2);
  // Halving rounds toward zero, -5 / 2 = -2, where an arithmetic shift would give -3. The
  // parameter update is only counted here, so it doesn't clamp the result.
  EXPECT_EQ(dg_s16(SORTY_FRAME_TIME), -2);
  EXPECT_EQ(g.updates, 1);
  // The divider is already 2, so a repeated press must neither halve again nor ask for another
  // update.
  input_command_key(0x2C5A);
  EXPECT_EQ(dg_s16(SORTY_FRAME_TIME), -2);
  EXPECT_EQ(g.updates, 1);

  // b: both designations ORed with 80h; -1 stays -1.
  dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
  dg_w16(SORTY_TARGET_SITE, 3);
  dg_w16(SORTY_TARGET_DONE, 1);
  input_command_key(0x3062);
  EXPECT_EQ(dg_u16(SORTY_TARGET_UNIT), 0xFFFF);
  EXPECT_EQ(dg_u16(SORTY_TARGET_SITE), 0x83);
  EXPECT_EQ(dg_u16(SORTY_TARGET_DONE), 0);

  // F2 from 0 drops both designations.
  dg_w16(SORTY_TARGET_SITE, 3);
  dg_w16(SORTY_TARGET_UNIT, 4);
  input_command_key(0x3C00);
  EXPECT_EQ(dg_u16(SORTY_MASTER_STATE), 1);
  EXPECT_EQ(dg_s16(SORTY_TARGET_UNIT), -1);
  EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), -1);

  // Space with two bays flips between them.
  comm_w16(COMM_PILOT + PILOT_BAY_OPTION_AT, 1);
  dg_w16(SORTY_SEL_BAY, 1);
  input_command_key(0x3920);
  EXPECT_EQ(dg_u16(SORTY_SEL_BAY), 0);
  // Backspace fires button 0 only with four bays: the tail sees no trigger.
  input_command_key(0x0E08);
  EXPECT_EQ(dg_u16(SORTY_KEY_BUTTON), 0);
  comm_w16(COMM_PILOT + PILOT_BAY_OPTION_AT, 0);
  input_command_key(0x0E08);
  EXPECT_EQ(dg_u16(SORTY_KEY_BUTTON), 1);

  // F8 edits from the active waypoint.
  dg_w16(SORTY_WP_ACTIVE, 2);
  input_command_key(0x4200);
  EXPECT_EQ(dg_u16(SORTY_WP_EDIT), 2);
  EXPECT_EQ(g.right.back(), 20);

  // Alt-T sets the flight unscored when test mode comes on, not when it goes.
  comm_w16(COMM_NO_SCORE, 4);
  // 4 turning into 5 shows that bit 0 is ORed in and the other bits are kept.
  input_command_key(0x1400);
  EXPECT_EQ(comm_u16(COMM_NO_SCORE), 5);
  comm_w16(COMM_NO_SCORE, 0);
  input_command_key(0x1400);
  EXPECT_EQ(comm_u16(COMM_NO_SCORE), 0);
}

TEST_F(Keys, DisplaySelectKeys) {
  int left = -1;
  // A lambda with a capture can't become a function pointer, so it reaches the local variable
  // through a static pointer that is set again on each run.
  static int *left_page;
  left_page = &left;
  sim_key_calls.mfd_left_select = [](int16_t p) { *left_page = p; };
  input_command_key(0x3D00);
  EXPECT_EQ(left, 1);
  // The key hands over the state to change to: a display marked off gets 0 here, where the press
  // before gave 1.
  dg_w16(SORTY_LMFD_OFF, 1);
  input_command_key(0x3D00);
  EXPECT_EQ(left, 0);
  struct Case {
    uint16_t key;
    int page;
  } cases[] = {{0x3F00, 21}, {0x4100, 20}, {0x4200, 20}, {0x4400, 24}};
  for (const Case &c : cases) {
    g.right.clear();
    input_command_key(c.key);
    EXPECT_EQ(g.right, std::vector<int>{c.page}) << std::hex << c.key;
  }
  // Flaps and FLIR recolour their lamps to the new state; jammer 1 lights lamp 5.
  struct Lamp {
    uint16_t key;
    int lamp, on, off;
  } lamps[] = {{0x0A39, 33, 1, 0}, {0x4000, 25, 1, 0}, {0x0534, 5, 10, 0}};
  // Each key is pressed twice, once to switch on and once to switch off. The 10 for jammer 1 is a
  // colour, while the other two rows expect the plain on flag.
  for (const Lamp &l : lamps) {
    g.lamps.clear();
    input_command_key(l.key);
    EXPECT_EQ(lamp_of(l.lamp), l.on) << std::hex << l.key;
    g.lamps.clear();
    input_command_key(l.key);
    EXPECT_EQ(lamp_of(l.lamp), l.off) << std::hex << l.key;
  }
}

TEST_F(Keys, StripPanelOffRestoresItsRows) {
  // Pages 0, 1, 2; drawing on page 0 (page_flag 1), so the copy goes to page 0.
  const uint16_t seg[3] = {0x6000, 0x7000, 0x8000};
  for (uint16_t p = 0; p < 3; p++) {
    page_seg_set(p, seg[p]);
    // Each page is filled with its own number, so a byte read later tells which page it came from.
    mem_set(seg[p], 0, uint8_t(p), 64000);
  }
  dg_w8(SORTY_PAGE_FLAG, 1);
  dg_w16(SORTY_STRIP_PANEL_ON, 0);
  input_command_key(0x2E00);  // on: nothing copied
  EXPECT_EQ(dg_u16(SORTY_STRIP_PANEL_ON), 1);
  EXPECT_EQ(mem_u8(seg[0], 320 * 91), 0);
  input_command_key(0x2E00);  // off: rows 91..106 of page 2 onto page 0
  EXPECT_EQ(dg_u16(SORTY_STRIP_PANEL_ON), 0);
  // The four reads on page 0 sit on both edges of the copy: the last byte of row 90, the first of
  // 91, the last of 106 and the first of 107. Only the middle two may have turned into 2.
  EXPECT_EQ(mem_u8(seg[0], 320 * 90 + 319), 0);
  EXPECT_EQ(mem_u8(seg[0], 320 * 91), 2);
  EXPECT_EQ(mem_u8(seg[0], 320 * 106 + 319), 2);
  EXPECT_EQ(mem_u8(seg[0], 320 * 107), 0);
  EXPECT_EQ(mem_u8(seg[1], 320 * 91), 1);
}

TEST_F(Keys, TestKeysOnlyInTestMode) {
  struct Case {
    uint16_t key;
    int32_t dx, dz;  // 20000h >> map_zoom 2 = 8000h
  } cases[] = {{0x1700, 0, 0x8000}, {0x2400, -0x8000, 0}, {0x2500, 0, -0x8000}, {0x2600, 0x8000, 0}};
  dg_w16(SORTY_MAP_ZOOM, 2);
  for (const Case &c : cases) {
    for (bool test : {false, true}) {
      // The first pass leaves the test bit off and expects the position untouched, which shows
      // that it is the bit and not the key that allows the jump.
      dg_w8(SORTY_OWN_FLAGS_HI, test ? SORTY_FLAG2_TEST_MODE : 0);
      dg_w32(SORTY_OWN_X32, 0x100000);
      dg_w32(SORTY_OWN_Z32, 0x200000);
      input_command_key(c.key);
      EXPECT_EQ(dg_s32(SORTY_OWN_X32), 0x100000 + (test ? c.dx : 0)) << std::hex << c.key << test;
      EXPECT_EQ(dg_s32(SORTY_OWN_Z32), 0x200000 + (test ? c.dz : 0)) << std::hex << c.key << test;
    }
  }
  int rearms = 0;
  static int *rearm_count;
  rearm_count = &rearms;
  sim_key_calls.mission_cheat_rearm = [] { (*rearm_count)++; };
  dg_w8(SORTY_OWN_FLAGS_HI, 0);
  input_command_key(0x1300);
  dg_w16(SORTY_NIGHT_FLAG, 0);
  input_command_key(0x3100);
  // Neither the rearm key nor the night key may act while the test bit is clear, though both words
  // were already sent.
  EXPECT_EQ(rearms, 0);
  EXPECT_EQ(dg_u16(SORTY_NIGHT_OVERRIDE), 0);
  EXPECT_EQ(dg_u16(SORTY_NIGHT_FLAG), 0);
  dg_w8(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TEST_MODE);
  input_command_key(0x1300);
  EXPECT_EQ(rearms, 1);
  // One entry also proves that the refused press before it asked for no refresh.
  EXPECT_EQ(g.refresh, std::vector<int>{22});
}

// The four keys aim the camera in quarter turns, where 4000h is 90 degrees of a 16-bit circle.
// Aiming also drops both designations and selects page 19, and the held flag stops all of it at
// once.
TEST_F(Keys, TvReaimUnlessHeld) {
  struct Case {
    uint16_t key, dir;
  } cases[] = {{0x326D, 0xC000}, {0x332C, 0x4000}, {0x342E, 0x8000}, {0x352F, 0}};
  for (const Case &c : cases) {
    for (bool held : {false, true}) {
      dg_w8(SORTY_OWN_FLAGS_HI, held ? SORTY_FLAG2_TV_HELD : 0);
      dg_w16(SORTY_TV_CAM_DIR, 0x1234);
      dg_w16(SORTY_TARGET_UNIT, 5);
      dg_w16(SORTY_TARGET_SITE, 6);
      dg_w16(SORTY_TARGET_DONE, 1);
      // Cleared first so that a 1 afterwards can only come from this press.
      dg_w16(SORTY_TV_REAIMED, 0);
      g.right.clear();
      input_command_key(c.key);
      EXPECT_EQ(dg_u16(SORTY_TV_CAM_DIR), held ? 0x1234 : c.dir);
      EXPECT_EQ(dg_s16(SORTY_TARGET_UNIT), held ? 5 : -1);
      EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), held ? 6 : -1);
      EXPECT_EQ(dg_u16(SORTY_TARGET_DONE), held ? 1 : 0);
      EXPECT_EQ(dg_u16(SORTY_TV_REAIMED), held ? 0 : 1);
      EXPECT_EQ(g.right, held ? std::vector<int>{} : std::vector<int>{19});
    }
  }
  // n re-aims to 0 only on the TV page.
  dg_w8(SORTY_OWN_FLAGS_HI, 0);
  dg_w16(SORTY_TV_CAM_DIR, 0x1234);
  input_command_key(0x316E);
  EXPECT_EQ(dg_u16(SORTY_TV_CAM_DIR), 0x1234);
  // The page has to be stored by hand, because the recorder that takes the page selections never
  // writes this word.
  dg_w16(SORTY_RMFD_PAGE, 19);
  input_command_key(0x316E);
  EXPECT_EQ(dg_u16(SORTY_TV_CAM_DIR), 0);
  EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_HI), 0);  // toggled twice
}

// Only the low three bits step, and they stop at 0 and 7 without carrying: 37h stays 37h, 30h
// stays 30h, and F6h becomes F7h with its upper bits kept. Master state 1 steps the second table,
// 0 and 2 the shape table.
TEST_F(Keys, TvClassStepsWithinLowBits) {
  struct Case {
    uint16_t key, master, table;
    uint8_t before, after;
  } cases[] = {
      {0x1A7B, 0, SORTY_SHAPE_CLASS, 0x32, 0x33},     {0x1A7B, 0, SORTY_SHAPE_CLASS, 0x37, 0x37},
      {0x1B7D, 0, SORTY_SHAPE_CLASS, 0x30, 0x30},     {0x1B7D, 2, SORTY_SHAPE_CLASS, 0x35, 0x34},
      {0x1A7B, 1, SORTY_GLSMR_TV_CLASS, 0xF6, 0xF7},  {0x1B7D, 1, SORTY_GLSMR_TV_CLASS, 0x09, 0x08},
  };
  dg_w16(SORTY_TV_SHAPE, 9);
  dg_w16(SORTY_RMFD_PAGE, 19);
  for (const Case &c : cases) {
    dg_w16(SORTY_MASTER_STATE, c.master);
    dg_w8(uint16_t(c.table + 9), c.before);
    input_command_key(c.key);
    EXPECT_EQ(dg_u8(uint16_t(c.table + 9)), c.after) << std::hex << c.key << " " << int(c.before);
  }
  // Off the TV page nothing changes.
  dg_w16(SORTY_RMFD_PAGE, 20);
  // The last row of the loop left the master state at 1, so this is the entry the key would step
  // if the page were not checked.
  dg_w8(uint16_t(SORTY_GLSMR_TV_CLASS + 9), 0x02);
  input_command_key(0x1A7B);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_GLSMR_TV_CLASS + 9)), 0x02);
}

// Detail shows the stored value, but sound and sensitivity show 3 minus it, so a sensitivity that
// rises from 0 to 1 reads K2.
TEST_F(Keys, MessagesCarryTheNumber) {
  put_text(SORTY_TEXT_DETAIL, "DETAIL ");
  put_text(SORTY_TEXT_SOUND, "S");
  put_text(SORTY_TEXT_SENS, "K");
  put_text(SORTY_TEXT_FRAME, "T");
  put_text(SORTY_TEXT_WAIT, "/");
  dg_w16(SORTY_VIEW_DETAIL, 0);
  input_command_key(0x2000);
  EXPECT_EQ(g.msg, "DETAIL 3");
  dg_w16(SORTY_SOUND_LEVEL, 0);
  input_command_key(0x2F00);
  EXPECT_EQ(g.msg, "S2");  // level 1: 3 - 1
  dg_w16(SORTY_KBD_SENS, 0);
  input_command_key(0x5200);
  EXPECT_EQ(g.msg, "K2");
  dg_w16(SORTY_FRAME_TIME, 6);
  // A negative wait has to print as -1 and not as 65535, so the number is formatted as signed.
  dg_w16(SORTY_FRAME_WAIT, uint16_t(-1));
  input_command_key(0x2100);
  EXPECT_EQ(g.msg, "T6/-1");
}

TEST_F(Keys, NavigationKeys) {
  // s = 4096 >> 2 = 1024; waypoint 1 at (100, 2000).
  dg_w16(SORTY_MAP_ZOOM, 2);
  dg_w16(SORTY_RMFD_PAGE, 20);
  struct Case {
    const char *what;
    uint16_t key;
    bool joystick;
    uint16_t nav_mode, x, z;
    uint16_t want_x, want_z, want_edit, want_active;
  } cases[] = {
      {"keypad 8", 0x4838, false, 0, 100, 2000, 100, 976, 1, 0},
      {"keypad 2", 0x5032, false, 0, 100, 2000, 100, 3024, 1, 0},
      {"Up without joystick", 0x4800, false, 0, 100, 2000, 100, 2000, 1, 0},
      {"Up with joystick", 0x4800, true, 0, 100, 2000, 100, 976, 1, 0},
      {"keypad 4 below 0", 0x4B34, false, 0, 100, 2000, 0, 2000, 1, 0},
      {"keypad 6 past 7FFFh", 0x4D36, false, 0, 0x7F00, 2000, 0x7FFF, 2000, 1, 0},
      {"Right without joystick", 0x4D00, false, 0, 100, 2000, 100, 2000, 1, 0},
      {"keypad 8 while the route is edited", 0x4838, false, 1, 100, 2000, 100, 2000, 1, 0},
      {"keypad 9 edit", 0x4939, false, 0, 100, 2000, 100, 2000, 0, 0},
      {"keypad 3 edit", 0x5133, false, 0, 100, 2000, 100, 2000, 2, 0},
      {"PgUp active", 0x4900, true, 1, 100, 2000, 100, 2000, 1, 3},
      {"unknown key still clamps", 0x1F73, false, 0, 0xC000, 0x9000, 0x7FFF, 0x7FFF, 1, 0},
      {"unknown key clamps a small negative", 0x1F73, false, 0, 0xFF00, 5, 0, 5, 1, 0},
  };
  // Waypoints are two words each, x then z, so number 1 lies at offset 4. A move is clamped
  // afterwards: 100 - 1024 falls below 0 and gives 0, and 7F00h + 400h = 8300h gives 7FFFh. The
  // active waypoint wraps from 0 to 3.
  for (const Case &c : cases) {
    // The digits of the keypad move the waypoint in either case, but the plain arrow keys do so
    // only when a joystick is there to fly with.
    comm_w16(COMM_INPUT_DEVICES, c.joystick ? 1 : 0);
    dg_w16(SORTY_NAV_MODE, c.nav_mode);
    dg_w16(SORTY_WP_EDIT, 1);
    dg_w16(SORTY_WP_ACTIVE, 0);
    dg_w16(SORTY_WAYPOINTS + 4, c.x);
    dg_w16(SORTY_WAYPOINTS + 6, c.z);
    input_command_key(c.key);
    EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 4), c.want_x) << c.what;
    EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 6), c.want_z) << c.what;
    EXPECT_EQ(dg_u16(SORTY_WP_EDIT), c.want_edit) << c.what;
    EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), c.want_active) << c.what;
  }
  // One key takes 60 off the clock and the other adds 60: 100 - 60 = 40, then 40 + 120 = 160.
  dg_w16(SORTY_MISSION_CLOCK, 100);
  input_command_key(0x4700);
  EXPECT_EQ(dg_u16(SORTY_MISSION_CLOCK), 40);
  input_command_key(0x4F00);
  input_command_key(0x4F00);
  EXPECT_EQ(dg_u16(SORTY_MISSION_CLOCK), 160);
  // Off the navigation page the keypad digits move nothing.
  dg_w16(SORTY_RMFD_PAGE, 21);
  dg_w16(SORTY_WAYPOINTS + 6, 2000);
  input_command_key(0x4838);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 6), 2000);
}

TEST_F(Keys, WaypointsReset) {
  // Sites 2 (take-off), 5 (primary), 7 (secondary), 9 (landing).
  const uint16_t site[4] = {2, 5, 7, 9};
  // Offsets of the site numbers in the target block, in the order of the list above: take-off,
  // primary, secondary, landing.
  const uint16_t at[4] = {4, 2, 20, 22};
  for (int i = 0; i < 4; i++) {
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + at[i]), site[i]);
    const uint16_t rec = uint16_t(SORTY_SITE_REC + 16 * site[i]);
    // Sites get distinct x and z values, so a waypoint taken from the wrong site or with its words
    // swapped can't pass.
    dg_w16(uint16_t(rec + 2), uint16_t(0x1000 * (i + 1)));
    dg_w16(uint16_t(rec + 4), uint16_t(0x0101 * (i + 1)));
  }
  input_command_key(0x5B00);
  // Waypoint 0 halfway between the base and the primary target.
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 0), 0x1800);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 2), (0x0101 + 0x0202) >> 1);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 4), 0x2000);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 6), 0x0202);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 8), 0x3000);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 12), 0x4000);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 14), 0x0404);
}

TEST_F(Keys, Ejection) {
  // At rest the strain (0) never beats r + 500: ejected, flight result 2.
  dg_w16(SORTY_OWN_X, 0x1234);
  dg_w16(SORTY_OWN_Z, 0x5678);
  dg_w16(SORTY_OWN_VIEW_ALT, 300);
  int cues = 0;
  static int *cue_count;
  cue_count = &cues;
  // Counts only cues of priority 2, the sort that snd_cue still plays once the ejection has begun.
  sim_key_calls.snd_cue = [](int16_t, int16_t prio) { *cue_count += prio == 2; };
  input_command_key(0x5D00);
  EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 2);
  EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), 0);
  EXPECT_EQ(dg_u16(SORTY_EJECT_STATE), 1);
  // The seat starts 8 above the aircraft: 300 + 8.
  EXPECT_EQ(dg_u16(SORTY_EJECT_ALT), 308);
  EXPECT_EQ(sim_eject_x, 0x1234);
  EXPECT_EQ(sim_eject_z, 0x5678);
  EXPECT_EQ(dg_u16(SORTY_VIEW_MODE), 0x8C);
  EXPECT_EQ(cues, 2);
  // A second press does nothing, but any key keeps the view at 8Ch.
  dg_w16(SORTY_EJECT_STATE, 7);
  dg_w16(SORTY_VIEW_MODE, 0);
  input_command_key(0x5D00);
  EXPECT_EQ(dg_u16(SORTY_EJECT_STATE), 7);
  EXPECT_EQ(cues, 2);
  EXPECT_EQ(dg_u16(SORTY_VIEW_MODE), 0x8C);
  dg_w16(SORTY_VIEW_MODE, 0);
  // F1 alone would set the view to 0, but the tail runs after the key and puts 8Ch back.
  input_command_key(0x3B00);
  EXPECT_EQ(dg_u16(SORTY_VIEW_MODE), 0x8C);

  // The absolute value is a 16-bit one: |-8000h| stays -8000h, so rolled
  // over at 8000h the strain is -400h + 200h + 300, below any r + 500.
  SetUp();
  // Starts from 1 so that the 2 read below must come from the ejection itself.
  comm_w16(COMM_FLIGHT_RESULT, 1);
  dg_w16(SORTY_OWN_SPD, 300);
  dg_w16(SORTY_OWN_ROLL, 0x8000);
  dg_w16(SORTY_OWN_PITCH, 0xC000);
  input_command_key(0x5D00);
  EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 2);
  SetUp();
  dg_w16(SORTY_OWN_SPD, 300);
  // Roll and pitch each give their absolute value >> 5, and the speed is added to the two. The
  // strain then beats the limit for any random r, so the fatal outcome doesn't depend on chance.
  dg_w16(SORTY_OWN_ROLL, 0x6000);   // 300h
  dg_w16(SORTY_OWN_PITCH, 0xC000);  // 200h: 500h + 300 = 1580, above any r + 500 (at most 799)
  input_command_key(0x5D00);
  EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), 1);
  EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), 6);
  EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 0);
  // Even the fatal ejection moves the state on to 1, so later presses are ignored in both
  // outcomes.
  EXPECT_EQ(dg_u16(SORTY_EJECT_STATE), 1);
}

TEST_F(Keys, TriggerAndFireDelay) {
  // With this page up, a release also redraws the weapons page, which the counter below checks.
  dg_w16(SORTY_RMFD_PAGE, 21);
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  input_command_key(0x1C0D);
  EXPECT_EQ(g.releases, 1);
  EXPECT_EQ(g.weapons_page, 1);
  EXPECT_EQ(dg_s16(SORTY_FIRE_DELAY), 4);
  // Held: the delay counts 3, 2, 1, and the frame that brings it to 0 fires.
  for (int f = 0; f < 3; f++) input_command_key(0x1C0D);
  EXPECT_EQ(g.releases, 1);
  EXPECT_EQ(dg_s16(SORTY_FIRE_DELAY), 1);
  input_command_key(0x1C0D);
  EXPECT_EQ(g.releases, 2);
  // The buttons are cleared every frame: no key, no release.
  dg_w16(SORTY_FIRE_DELAY, 0);
  input_command_key(0);
  EXPECT_EQ(g.releases, 2);
  // No release after the ejection.
  dg_w16(SORTY_EJECT_STATE, 1);
  input_command_key(0x1C0D);
  EXPECT_EQ(g.releases, 2);
}

TEST_F(Keys, JammerTwoTiming) {
  // frame_time 1: the jammer runs while the count is at most 20.
  dg_w16(SORTY_FRAME_TIME, 1);
  // The frame of the key press already counts, so the loop that follows starts at 2.
  input_command_key(0x0433);
  EXPECT_EQ(dg_s16(SORTY_ECM_COUNT), 1);
  for (int f = 2; f <= 20; f++) input_command_key(0);
  EXPECT_EQ(dg_s16(SORTY_ECM_COUNT), 20);
  EXPECT_TRUE(dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_JAMMER2);
  EXPECT_EQ(lamp_of(6), 10);
  g.lamps.clear();
  input_command_key(0);
  EXPECT_EQ(dg_s16(SORTY_ECM_COUNT), 21);
  EXPECT_FALSE(dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_JAMMER2);
  EXPECT_EQ(lamp_of(6), 42);
  // After the cut-off the count runs down by one a frame, 21 - 20 = 1, and the lamp keeps its
  // second colour until the count reaches 0.
  for (int f = 0; f < 20; f++) input_command_key(0);
  EXPECT_EQ(dg_s16(SORTY_ECM_COUNT), 1);
  g.lamps.clear();
  input_command_key(0);
  EXPECT_EQ(dg_s16(SORTY_ECM_COUNT), 0);
  EXPECT_EQ(lamp_of(6), 0);
  // Jammer damage clears both jammers and darkens their lamps.
  dg_w8(SORTY_OWN_FLAGS_LO, 0x30);
  dg_w16(SORTY_DAMAGE_BITS, 0x40);
  g.lamps.clear();
  input_command_key(0);
  EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_LO) & 0x30, 0);
  EXPECT_EQ(lamp_of(5), 0);
  EXPECT_EQ(lamp_of(6), 0);
}

TEST_F(Keys, BayDoorsAndGearStepOnePerFrame) {
  // Doors: 0 -> 1 -> 2 (open, bit 04h), then shut 1 (still open) -> 0 (bit cleared).
  dg_w16(SORTY_BAY_DOOR_CMD, 1);
  struct Step {
    uint16_t cmd;
    int16_t pos;
    bool open;
  } doors[] = {{1, 1, false}, {1, 2, true}, {1, 2, true}, {0, 1, true}, {0, 0, false}};
  uint16_t frame = 0;
  for (const Step &s : doors) {
    dg_w16(SORTY_BAY_DOOR_CMD, s.cmd);
    // The open-door lamp blinks with the low bit of this counter: it is lit in frame 3 and dark in
    // frames 2 and 4, though the doors are open in all three.
    dg_w16(SORTY_FRAME_COUNT, ++frame);
    g.lamps.clear();
    input_command_key(0);
    EXPECT_EQ(dg_s16(SORTY_BAY_DOOR_POS), s.pos);
    EXPECT_EQ((dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_BAY_OPEN) != 0, s.open);
    EXPECT_EQ(lamp_of(2), s.open && (frame & 1) ? 17 : 0) << frame;
  }
  // Gear from fully up: the lamp stays dark until position 3; going up it shows.
  dg_w16(SORTY_GEAR_CMD, 0);
  dg_w16(SORTY_GEAR_POS, 0);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_GEAR_UP);
  dg_w16(SORTY_OWN_SPD, 100);
  struct GearStep {
    uint16_t cmd;
    int16_t spd, pos;
    uint16_t frame;
    int lamp;
  } gear[] = {
      {1, 100, 1, 1, 0}, {1, 100, 2, 2, 0}, {1, 100, 3, 3, 10}, {1, 300, 3, 4, 0},  {1, 300, 3, 5, 10},
      {0, 100, 2, 6, 10}, {0, 300, 1, 8, 0}, {0, 300, 0, 9, 0},
  };
  // At speed 300 the lamp blinks as well, dark in frames 4 and 8 and lit in 5. At 100 it stays lit
  // even in frame 6, and it is dark once the gear reaches 0.
  for (const GearStep &s : gear) {
    dg_w16(SORTY_GEAR_CMD, s.cmd);
    dg_w16(SORTY_OWN_SPD, uint16_t(s.spd));
    dg_w16(SORTY_FRAME_COUNT, s.frame);
    g.lamps.clear();
    input_command_key(0);
    EXPECT_EQ(dg_s16(SORTY_GEAR_POS), s.pos) << s.frame;
    EXPECT_EQ(lamp_of(3), s.lamp) << s.frame;
  }
  EXPECT_TRUE(dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_GEAR_UP);
  // Door damage holds them open; autopilot damage drops the hold.
  dg_w16(SORTY_DAMAGE_BITS, 0x18);
  dg_w16(SORTY_ALT_HOLD, 900);
  input_command_key(0);
  EXPECT_EQ(dg_u16(SORTY_BAY_DOOR_CMD), 1);
  // The doors were shut before this call, so damage throws them fully open in one frame instead of
  // passing through position 1.
  EXPECT_EQ(dg_s16(SORTY_BAY_DOOR_POS), 2);
  EXPECT_EQ(dg_u16(SORTY_ALT_HOLD), 0);
}

}  // namespace

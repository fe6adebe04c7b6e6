// The per-frame effects and helpers on a blank segment: sound cues and the
// engine choice, the frame-rate parameters, the view distance limits, the
// glide slope, the smoke puffs, the falling wreck, the test rearm, the
// widget reset, the naming of the targets and the radar signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/sim_calls.h"
#include "flight/sim_fx.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

// Runs the per-frame helpers one at a time on a zeroed 64K segment and checks the words they leave
// there. Each test writes the input words, calls a function and reads the result words back,
// mostly over a table of cases that share the segment, so a case has to rewrite whatever the one
// before it changed. Calls that leave the helpers go through global call tables, where recording
// lambdas append a line to one shared log, so the log pins both the arguments and the order. The
// Naming fixture adds a scenery search and two mission targets on top of the blank segment.
constexpr uint16_t SEG = 0x5000;
// The recording lambdas capture nothing so that they convert to plain function pointers, which is
// why the log has to be a global. SetUp empties it for each test.
std::vector<std::string> g_log;
// What the scenery search in Naming answers for an x other than the primary's. SetUp leaves it at
// 0, which stands for no object found.
uint16_t g_found;

struct Fx : ::testing::Test {
  SimStepCalls saved_step{};
  SimKeyCalls saved_keys{};
  void SetUp() override {
    mem_init_machine();
    prog_comm_init();
    // The dg_ accessors work on the segment named here, so this has to come before a test's first
    // read or write through them.
    cur_dgroup = SEG;
    // The length is the full 64K, so a field that a test doesn't set reads 0. Several tests lean
    // on that, such as the smoke test with its slot 2.
    mem_set(SEG, 0, 0, 0x10000);
    g_log.clear();
    g_found = 0;
    sim_calls = sim_calls_neutral();
    sim_calls.sim_snd_cmd = [](uint16_t c, uint16_t, uint16_t, uint16_t) -> int16_t {
      g_log.push_back("snd " + std::to_string(c));
      return 0;
    };
    saved_step = sim_step_calls;
    saved_keys = sim_key_calls;
    // Emptied after the copies are taken, so rows wired by other tests can't leak in and
    // WireFillsTheRowsOfThisArea sees only what sim_fx_wire puts there.
    sim_step_calls = {};
    sim_key_calls = {};
    sim_fx_calls = {};
  }
  // The tables outlive the test. The step and key tables get their saved contents back, while
  // sim_calls returns to the neutral set and sim_fx_calls to an empty one.
  void TearDown() override {
    sim_calls = sim_calls_neutral();
    sim_step_calls = saved_step;
    sim_key_calls = saved_keys;
    sim_fx_calls = {};
  }
  static uint16_t site_at(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
  static uint16_t smoke_at(uint16_t i) { return sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, i); }
};

using Log = std::vector<std::string>;

// A cue is sent when its priority reaches the level, and the engine command follows it in either
// case. Command 24 comes only with level 0, an open throttle and no ejection; the other rows get
// 25.
TEST_F(Fx, CueAndEngineChoice) {
  struct Case {
    uint16_t level;
    int16_t throttle;
    uint16_t eject;
    int16_t prio;
    Log sent;
  } cases[] = {
      {0, 50, 0, 0, {"snd 7", "snd 24"}},
      {2, 50, 0, 1, {"snd 25"}},              // below the sound level; a level mutes the engine
      {2, 50, 0, 2, {"snd 7", "snd 25"}},
      {0, 0, 0, 0, {"snd 7", "snd 25"}},      // throttle closed
      {0, 50, 1, 1, {"snd 25"}},              // after the ejection only cues above 1 play
      {0, 50, 1, 2, {"snd 7", "snd 25"}},
      {0xFFFF, 50, 0, -1, {"snd 7", "snd 25"}},  // the level compares signed: -1 <= -1
  };
  for (const Case &c : cases) {
    g_log.clear();
    dg_w16(SORTY_SOUND_LEVEL, c.level);
    dg_w16(SORTY_THROTTLE, uint16_t(c.throttle));
    dg_w16(SORTY_EJECT_STATE, c.eject);
    snd_cue(7, c.prio);
    EXPECT_EQ(g_log, c.sent) << "level " << c.level << " prio " << c.prio << " eject " << c.eject;
  }
}

// The wait comes from the frame time as it stood before clamping: 60 gives -120 / 60 = -2, then 7
// >> 1 = 3. The time itself is then held to at most 15 and at least 3, or 2 with the divider at 2.
// The gun slots are twice the clamped time, capped at 16.
TEST_F(Fx, FrameParameters) {
  struct Case {
    int16_t t, divider;
    int16_t wait, ft, guns;
  } cases[] = {
      {60, 1, 3, 15, 16},   // (-2 + 9) >> 1
      {16, 1, 1, 15, 16},   // -120 / 16 = -7 (toward zero): 2 >> 1
      {200, 1, 4, 15, 16},  // -120 / 200 = 0: 9 >> 1
      {15, 1, 0, 15, 16},
      {4, 1, 0, 4, 8},
      {2, 2, 0, 2, 4},      // the divider 2 lowers the floor to 2
      {1, 1, 0, 3, 6},
      {0, 1, 0, 3, 6},      // no division below 16
      {-5, 1, 0, 3, 6},
  };
  for (const Case &c : cases) {
    // The update overwrites this word with the clamped time, so it is an input and an output and
    // must be set again for each row.
    dg_w16(SORTY_FRAME_TIME, uint16_t(c.t));
    dg_w16(SORTY_FRAME_DIVIDER, uint16_t(c.divider));
    frame_params_update();
    EXPECT_EQ(dg_s16(SORTY_FRAME_WAIT), c.wait) << c.t;
    EXPECT_EQ(dg_s16(SORTY_FRAME_TIME), c.ft) << c.t;
    EXPECT_EQ(dg_s16(SORTY_GUN_SLOTS), c.guns) << c.t;
    // Both spans use the clamped time: a frame time of 200 becomes 15 and gives 250 * 15 = 3750
    // and 200 * 15 = 3000.
    EXPECT_EQ(dg_u16(SORTY_ALERT_SPAN), uint16_t(250 * c.ft)) << c.t;
    EXPECT_EQ(dg_u16(SORTY_ALERT_RECENT), uint16_t(200 * c.ft)) << c.t;
  }
}

// With the divider at 2 the call puts it back to 1, doubles the frame time and refreshes the
// derived words. The second call finds the divider at 1 and leaves the time at 10.
TEST_F(Fx, FrameRateHalveOnlyFromTheDividerTwo) {
  dg_w16(SORTY_FRAME_DIVIDER, 2);
  dg_w16(SORTY_FRAME_TIME, 5);
  frame_rate_halve();
  EXPECT_EQ(dg_s16(SORTY_FRAME_DIVIDER), 1);
  EXPECT_EQ(dg_s16(SORTY_FRAME_TIME), 10);
  EXPECT_EQ(dg_s16(SORTY_GUN_SLOTS), 16);  // 20 clamped
  frame_rate_halve();
  EXPECT_EQ(dg_s16(SORTY_FRAME_TIME), 10);
}

// Word i is 32 << (detail + i), and the sum is that of the last two words: 2048 + 4096 = 6144 for
// detail 2. The clip values match twice the last word held between 4096 and 9999, so detail 3
// turns 16384 into 9999. The far limit is 3333 * (detail + 1).
TEST_F(Fx, ViewRangeLimits) {
  struct Case {
    uint16_t detail;
    uint16_t words[6];
    uint16_t sum, clip;
    int16_t far_limit;
  } cases[] = {
      {0, {32, 64, 128, 256, 512, 1024}, 1536, 4096, 3333},
      {2, {128, 256, 512, 1024, 2048, 4096}, 6144, 8192, 9999},
      {3, {256, 512, 1024, 2048, 4096, 8192}, 12288, 9999, 13332},
      {0x0101, {64, 128, 256, 512, 1024, 2048}, 3072, 4096, 6666},  // the high byte is not the detail
      {6, {2048, 4096, 8192, 16384, 32768, 0}, 32768, 4096, 23331},  // 32 << 11 leaves 16 bits
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    view_range_setup();
    for (int i = 0; i < 6; i++) EXPECT_EQ(dg_u16(uint16_t(SORTY_RANGE_WORDS + 2 * i)), c.words[i]) << c.detail << " " << i;
    EXPECT_EQ(dg_u16(SORTY_RANGE_SUM), c.sum) << c.detail;
    EXPECT_EQ(dg_u16(SORTY_RANGE_CLIP), c.clip) << c.detail;
    EXPECT_EQ(dg_s16(SORTY_FAR_LIMIT), c.far_limit) << c.detail;
  }
}

// Row 2 is on the slope, 3 above it, 1 below it, and 0 comes back with the gear-up flag or a site
// number out of range. The climb angle is compared with the pitch, and a difference of 1456 either
// way still counts as on the slope while 1457 does not.
TEST_F(Fx, GlideSlopeRows) {
  struct Case {
    const char *what;
    uint8_t flags;
    uint16_t site_flags, view_alt;
    int16_t fpm, pitch;
    uint16_t nearest;
    int16_t row;
  } cases[] = {
      {"gear up", SORTY_FLAG_GEAR_UP, 0, 16, 5000, 0, 2, 0},
      {"on the ground", 0, 0, 0, 5000, 0, 2, 2},
      // Below 32 the height gives no angle: a = heading(0, run) = 0.
      {"above", 0, 0, 16, 1457, 0, 2, 3},
      {"on the band's top", 0, 0, 16, 1456, 0, 2, 2},
      {"below", 0, 0, 16, 0, 1457, 2, 1},
      {"on the band's foot", 0, 0, 16, 0, 1456, 2, 2},
      // The deck stands 128 high: the same height is no height there.
      {"carrier deck", 0, SITE_F_HIGH_START, 128, 5000, 0, 2, 2},
      {"same height on land", 0, 0, 128, 5000, 0, 2, 3},
      {"no such site", 0, 0, 16, 5000, 0, 500, 0},
  };
  for (const Case &c : cases) {
    dg_w8(SORTY_OWN_FLAGS_LO, c.flags);
    dg_w16(uint16_t(site_at(2) + SITE_Z), 3000);
    dg_w16(uint16_t(site_at(2) + SITE_FLAGS), c.site_flags);
    dg_w16(SORTY_OWN_Z, 2000);  // 1000 from the site: the run is positive
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    dg_w16(SORTY_FPM_Y, uint16_t(c.fpm));
    dg_w16(SORTY_OWN_PITCH, uint16_t(c.pitch));
    dg_w16(SORTY_NEAREST_SITE, c.nearest);
    // No case expects 99, so a call that returned without storing a row would fail here.
    dg_w16(SORTY_GLIDE_ROW, 99);
    hud_glideslope_update();
    EXPECT_EQ(dg_s16(SORTY_GLIDE_ROW), c.row) << c.what;
  }
}

// Each update raises a puff by 4 and then adds the new height >> 9 to its z, so 508 becomes 512
// and drifts by 1 in the same frame. Ageing and placing a new puff happen only on frame counts
// divisible by 8.
TEST_F(Fx, SmokeRisesDriftsAndAges) {
  dg_w16(SORTY_SMOKE_OWNER, 2);
  dg_w16(uint16_t(site_at(2) + SITE_X), 100);
  dg_w16(uint16_t(site_at(2) + SITE_Z), 200);
  auto slot = [](uint16_t i, uint16_t x, uint16_t z, int16_t alt, int16_t age) {
    dg_w16(uint16_t(smoke_at(i) + SMOKE_X), x);
    dg_w16(uint16_t(smoke_at(i) + SMOKE_Z), z);
    dg_w16(uint16_t(smoke_at(i) + SMOKE_ALT), uint16_t(alt));
    dg_w16(uint16_t(smoke_at(i) + SMOKE_AGE), uint16_t(age));
  };
  slot(0, 50, 10, 508, 5);   // reaches 512: drifts 1
  slot(1, 70, 70, 900, 9);   // the slot of this frame: replaced
  slot(3, 0, 40, 0, 2);      // free: moves, never ages
  slot(4, 60, 40, -600, 1);  // -596 >> 9 = -2 (arithmetic)
  // 8 / 8 = 1 picks slot 1. It restarts at the owner site's x and z with height 64 and age 0, and
  // its old contents are lost, whatever its age was.
  dg_w16(SORTY_FRAME_COUNT, 8);  // an 8th frame, k = 1
  fx_smoke_update();
  auto expect = [](uint16_t i, uint16_t x, uint16_t z, int16_t alt, int16_t age) {
    EXPECT_EQ(dg_u16(uint16_t(smoke_at(i) + SMOKE_X)), x) << i;
    EXPECT_EQ(dg_u16(uint16_t(smoke_at(i) + SMOKE_Z)), z) << i;
    EXPECT_EQ(dg_s16(uint16_t(smoke_at(i) + SMOKE_ALT)), alt) << i;
    EXPECT_EQ(dg_s16(uint16_t(smoke_at(i) + SMOKE_AGE)), age) << i;
  };
  expect(0, 50, 11, 512, 6);
  expect(1, 100, 200, 64, 0);
  expect(3, 0, 40, 4, 2);
  expect(4, 60, 38, -596, 2);
  EXPECT_EQ(dg_u16(SORTY_SMOKE_NEWEST), 1);

  dg_w16(SORTY_FRAME_COUNT, 9);  // not an 8th frame: only the motion
  fx_smoke_update();
  expect(0, 50, 12, 516, 6);
  expect(1, 100, 200, 68, 0);

  // Frame 16 would otherwise have been slot 2's turn, so its unchanged contents also show that no
  // puff is placed without an owner.
  dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);  // no owner: frozen
  dg_w16(SORTY_FRAME_COUNT, 16);
  fx_smoke_update();
  expect(0, 50, 12, 516, 6);
  expect(2, 0, 0, 8, 0);  // moved by the two frames before, not this one
}

// The speed loses 12 while it is above -16, and the new speed is then added to the height: 128
// becomes 116 and 1000 becomes 1116. From -15 it can still step down to -27, but at -16 it stays.
// At a height of 0 or less neither word changes.
TEST_F(Fx, WreckFalls) {
  struct Case {
    int16_t alt, vz, alt_after, vz_after;
  } cases[] = {
      {1000, 128, 1116, 116}, {1000, -15, 973, -27}, {1000, -16, 984, -16}, {0, 5, 0, 5}, {-3, 5, -3, 5},
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_WRECK_ALT, uint16_t(c.alt));
    dg_w16(SORTY_WRECK_VZ, uint16_t(c.vz));
    fx_fall_update();
    EXPECT_EQ(dg_s16(SORTY_WRECK_ALT), c.alt_after) << c.alt << " " << c.vz;
    EXPECT_EQ(dg_s16(SORTY_WRECK_VZ), c.vz_after) << c.alt << " " << c.vz;
  }
}

// A station is a store word followed by a count word. The stores 15 and 16 sit on either side of
// the edge: those below it get 9 and those from 16 on get 1, while the store numbers themselves
// are kept.
TEST_F(Fx, CheatRearmFillsEveryBay) {
  const uint16_t stores[4] = {3, 16, 15, 200}, counts[4] = {9, 1, 9, 1};
  for (uint16_t i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_STATIONS + 4 * i), stores[i]);
  dg_w16(SORTY_DAMAGE_BITS, 0x55);
  dg_w16(SORTY_HITS, 3);
  mission_cheat_rearm();
  for (uint16_t i = 0; i < 4; i++) {
    EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 4 * i)), stores[i]);
    EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 4 * i + 2)), counts[i]);
  }
  EXPECT_EQ(dg_u16(SORTY_DAMAGE_BITS), 0);
  EXPECT_EQ(dg_u16(SORTY_HITS), 0);
  EXPECT_EQ(dg_u16(SORTY_AMMO), 1000);
  EXPECT_EQ(dg_s16(SORTY_FUEL), 5000);
}

TEST_F(Fx, WidgetResetLightsItsLamps) {
  sim_fx_calls.mfd_clear = [](int16_t d, int16_t c) { g_log.push_back("clear " + std::to_string(d) + " " + std::to_string(c)); };
  sim_key_calls.hud_lamp_recolor = [](uint16_t ctx, int16_t lamp, int16_t on) {
    g_log.push_back("lamp " + std::to_string(ctx) + " " + std::to_string(lamp) + " " + std::to_string(on));
  };
  // The two pointers differ so that the log shows which context each lamp was drawn in: 1000h
  // prints as 4096 and 2000h as 8192.
  dg_w16(SORTY_GFX_CTX_PTR0, 0x1000);
  dg_w16(SORTY_SAVE_CTX_PTR, 0x2000);
  dg_w16(SORTY_WORD_409C, 7);
  cockpit_widgets_reset();
  EXPECT_EQ(g_log, (Log{"clear 2 0", "lamp 4096 22 1", "lamp 4096 29 1", "lamp 4096 0 1", "lamp 8192 0 1"}));
  EXPECT_EQ(dg_u16(SORTY_WORD_409C), 0);
  EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), 24);
}

// Scenery search stand-in: the primary's site answers the result block
// (whose first byte names class 5), the others nothing.
struct Naming : Fx {
  // Printed as 47636 in the log. The byte stored here is 85h, of which the 5 is the class and the
  // top bit is not.
  static constexpr uint16_t FOUND = 0xBA14;
  void SetUp() override {
    Fx::SetUp();
    // The search works in units 32 times finer than the site words, with z turned round: x 100
    // becomes 3200 and z 7000h becomes (8000h - 7000h) * 32 = 131072.
    sim_step_calls.terr_find_scenery_at = [](int32_t x32, int32_t z32) -> uint16_t {
      g_log.push_back("find " + std::to_string(x32) + " " + std::to_string(z32));
      return x32 == 100 * 32 ? FOUND : g_found;
    };
    sim_step_calls.terr_set_scenery_state = [](uint16_t o, uint16_t st) {
      g_log.push_back("state " + std::to_string(o) + " " + std::to_string(st));
    };
    dg_w8(FOUND, 0x85);
    dg_w8(uint16_t(SORTY_CLASS_KIND + 5), 0x1B);
    const char name[] = "TANK";
    mem_write(SEG, uint16_t(SORTY_STRING_POOL + 10), name, sizeof name);
    dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * 5), uint16_t(SORTY_STRING_POOL + 10));
    // The count doubles as the first free index, so the first named target gets 20 and its text
    // goes where name entry 20 already points.
    dg_w16(SORTY_THEATRE_SHAPE_COUNT, 20);
    dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * 20), uint16_t(SORTY_STRING_POOL + 100));
    target(SORTY_MISSION_TARGET_PRIMARY, 3, 100, 0x7000);
    target(SORTY_MISSION_TARGET_SECONDARY, 4, 300, 0x7100);
    dg_w16(SORTY_NAME_ANY_CLASS, 1);
  }
  static void target(uint16_t rec, uint16_t site, uint16_t x, uint16_t z) {
    // A non-zero byte at offset 7 makes the record count as named. The tests clear it to take a
    // target out.
    dg_w8(uint16_t(rec + 7), 1);
    dg_w16(uint16_t(rec + MTARGET_SITE), site);
    dg_w16(uint16_t(site_at(site) + SITE_X), x);
    dg_w16(uint16_t(site_at(site) + SITE_Z), z);
  }
};

TEST_F(Naming, BothTargetsTakeTheFreeIndexes) {
  mission_name_targets();
  EXPECT_EQ(g_log, (Log{"find 3200 131072", "state 47636 20", "find 9600 122880"}));
  EXPECT_EQ(dg_u8(uint16_t(SORTY_CLASS_KIND + 20)), 0x1B);
  char copied[5] = {};
  mem_read(SEG, uint16_t(SORTY_STRING_POOL + 100), copied, 5);
  EXPECT_STREQ(copied, "TANK");
  // TANK and its terminating zero take 5 bytes, so the next free name starts at 100 + 5.
  EXPECT_EQ(dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * 21)), SORTY_STRING_POOL + 105);
  // A site without an object still takes an index and its id.
  EXPECT_EQ(dg_u16(uint16_t(site_at(3) + SITE_SCENERY)), 0x114);
  EXPECT_EQ(dg_u16(uint16_t(site_at(4) + SITE_SCENERY)), 0x115);
  EXPECT_EQ(dg_u16(SORTY_SCENERY_PTR), 0);  // the secondary's search found nothing
  EXPECT_EQ(dg_u16(SORTY_NAME_ANY_CLASS), 0);
}

// Indexes are handed out as targets are named, not by record position, so the secondary gets 20
// here (114h = 100h + 20) and site 3 keeps its 0.
TEST_F(Naming, AnUnnamedRecordTakesNoIndex) {
  dg_w8(uint16_t(SORTY_MISSION_TARGET_PRIMARY + 7), 0);
  mission_name_targets();
  EXPECT_EQ(g_log, (Log{"find 9600 122880"}));
  EXPECT_EQ(dg_u16(uint16_t(site_at(4) + SITE_SCENERY)), 0x114);
  EXPECT_EQ(dg_u16(uint16_t(site_at(3) + SITE_SCENERY)), 0);
}

TEST_F(Naming, CopiesStayInsideTheTableAndThePool) {
  // Index 127: its successor entry would be the word after the table.
  dg_w16(SORTY_THEATRE_SHAPE_COUNT, 127);
  dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * 127), uint16_t(SORTY_STRING_POOL + 200));
  // The right display's page is the word right after the name table, so a write to entry 128 would
  // show up here.
  dg_w16(SORTY_RMFD_PAGE, 0x1234);
  dg_w8(uint16_t(SORTY_MISSION_TARGET_SECONDARY + 7), 0);
  mission_name_targets();
  EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), 0x1234);
  EXPECT_EQ(dg_u16(uint16_t(site_at(3) + SITE_SCENERY)), 0x17F);

  // A destination whose string would end past the pool is not written.
  dg_w16(SORTY_THEATRE_SHAPE_COUNT, 20);
  // Only 3 bytes of the pool are left for a string that needs 5. The words set below, at the next
  // name entry and just past the pool, must keep their marks, yet the site still gets its id.
  const uint16_t last = uint16_t(SORTY_STRING_POOL + SORTY_STRING_POOL_LEN - 3);
  dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * 20), last);
  dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * 21), 0x4444);
  const uint16_t after = uint16_t(SORTY_STRING_POOL + SORTY_STRING_POOL_LEN);
  dg_w16(after, 0xABCD);
  mission_name_targets();
  EXPECT_EQ(dg_u16(after), 0xABCD);
  EXPECT_EQ(dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * 21)), 0x4444);
  EXPECT_EQ(dg_u16(uint16_t(site_at(3) + SITE_SCENERY)), 0x114);
}

// The speed gives its value >> 10, so 2C00h is 11. The roll's high byte is folded to at most 64
// and halved: 48 adds 24 and 63 adds 31. An enemy level of -1 makes the level factor 0, which
// keeps the heading term out of the rows that test the other parts.
TEST_F(Fx, RadarSignature) {
  // fx_heading(800h, 800h) by the library's parabola: 2000h + 4Dh, whose
  // high byte adds 20h.
  struct Case {
    const char *what;
    uint16_t speed, roll, view_alt, flags, bay_option;
    int16_t enemy, sig;
  } cases[] = {
      {"level", 0x2C00, 0x0000, 0, 0, 0, -1, 11},
      {"banked 48", 0x2C00, 0x3000, 0, 0, 0, -1, 11 + 24},
      {"banked past 64", 0x2C00, 0x5000, 0, 0, 0, -1, 11 + 24},   // 128 - 80
      {"banked left", 0x2C00, 0xB000, 0, 0, 0, -1, 11 + 24},      // |-80|
      {"inverted", 0x2C00, 0x8000, 0, 0, 0, -1, 11},              // |-128| folds to 0
      {"left 63", 0x2C00, 0xC100, 0, 0, 0, -1, 11 + 31},
      {"bay option, clean", 0, 0, 0, 0, 1, -1, 20},
      {"bay option, bay and jammer", 0, 0, 0, 0x14, 1, -1, 40},
      {"bay open", 0, 0, 0, SORTY_FLAG_BAY_OPEN, 0, -1, 24},
      {"jammer", 0, 0, 0, SORTY_FLAG_JAMMER1, 0, -1, 16},
      {"gear only", 0, 0, 0, SORTY_FLAG_GEAR_UP, 1, -1, 0},
      {"enemy level by bay option", 0, 0, 0, 0x01, 1, 15, 32},    // 16 << 7 = 800h
      {"height by level", 0, 0, 0x600, 0, 0, 3, 32},              // 600h / 3 x 4 = 800h
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_OWN_SPEED, c.speed);
    dg_w16(SORTY_OWN_ROLL, c.roll);
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    dg_w16(SORTY_OWN_FLAGS, c.flags);
    dg_w16(SORTY_ENEMY_LVL, uint16_t(c.enemy));
    comm_w16(uint16_t(COMM_PILOT + PILOT_BAY_OPTION_AT), c.bay_option);
    sim_radar_signature();
    EXPECT_EQ(dg_s16(SORTY_RADAR_SIGNATURE), c.sig) << c.what;
  }
}

TEST_F(Fx, WireFillsTheRowsOfThisArea) {
  sim_fx_wire();
  EXPECT_EQ(sim_calls.frame_params_update, &frame_params_update);
  EXPECT_EQ(sim_step_calls.sim_key_and_signature, &sim_key_and_signature);
  EXPECT_EQ(sim_step_calls.fx_smoke_update, &fx_smoke_update);
  EXPECT_EQ(sim_key_calls.frame_rate_halve, &frame_rate_halve);
  EXPECT_EQ(sim_key_calls.cockpit_widgets_reset, &cockpit_widgets_reset);
  // The world step's cue row reaches the same rules.
  dg_w16(SORTY_THROTTLE, 50);
  // The blank segment leaves the sound level and the ejection state at 0, so the open throttle is
  // all that is needed for 24 to follow the cue.
  sim_step_calls.snd_cue(4, 2);
  EXPECT_EQ(g_log, (Log{"snd 4", "snd 24"}));
}

}  // namespace

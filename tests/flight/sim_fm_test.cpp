// The own aircraft's flight model, flown headless frame by frame on the
// synthetic image's sine table: trimmed level flight, the stall, landings
// and crashes (alone and with the world step, to the mission's end), fuel
// and the engine, the flight keys, the stick and autopilot, the ejection,
// the gun-sight lead, the dive angle and the frame factor's zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "flight/sim_calls.h"
#include "flight/sim_fm.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

struct Log {
  std::vector<std::pair<int, int>> cues;
  int throttle_draws = 0;
  std::vector<std::pair<int, int>> lamps;
  bool cued(int c) const {
    for (auto &p : cues)
      if (p.first == c) return true;
    return false;
  }
};
Log g;
struct Blast {
  int x, z, alt, timer;
};
std::vector<Blast> g_blasts;

void plant_tables() {
  // Rotations about one axis: one on the axis, 0 off it.
  const uint16_t mats[3] = {SORTY_STEP_ROT_YAW, SORTY_STEP_ROT_PITCH, SORTY_STEP_ROT_ROLL};
  const int axis[3] = {4, 0, 8};
  for (int m = 0; m < 3; m++)
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(mats[m] + 2 * i), i == axis[m] ? 0x7FFF : 0);
  // One g (16/16) level, more with bank.
  for (int i = 0; i < 128; i++) dg_w8(uint16_t(SORTY_BANK_G_TAB + i), uint8_t(16 + i / 4));
}

struct Flight : ::testing::Test {
  std::string dir;
  SimStepCalls saved_step{};
  SimViewCalls saved_view{};
  void SetUp() override {
    dir = fx_temp_dir("sim_fm");
    setenv("K390_VCLOCK", "1", 1);
    HostOptions o;
    host_options_default(&o);
    o.game_dir = dir.c_str();
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    kbd_init();
    plant_tables();
    g = Log();
    sim_calls = sim_calls_neutral();
    saved_step = sim_step_calls;
    saved_view = sim_view_calls;
    sim_step_calls = {};
    sim_view_calls = {};
    sim_step_calls.snd_cue = [](uint16_t c, uint16_t p) { g.cues.push_back({c, p}); };
    sim_step_calls.hud_lamp_recolor = [](uint16_t l, uint16_t s) { g.lamps.push_back({l, s}); };
    sim_view_calls.hud_draw_throttle = [] { g.throttle_draws++; };
    fm_calls = {};
    fm_calls.fx_explosion_start = [](int16_t x, int16_t z, int16_t a, int16_t t) { g_blasts.push_back({x, z, a, t}); };
    g_blasts.clear();
    dg_w16(SORTY_PILOT_FP, COMM_PILOT);
    dg_w16(SORTY_PILOT_FP + 2, comm_seg());
    dg_w16(SORTY_FLIGHT_PHASE, 2);
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_FRAME_DIVIDER, 1);
    dg_w16(SORTY_FUEL, 10000);
    dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_KPAD_XY, 0x8080);
    dg_w16(SORTY_KBD_SENS, 2);
    dg_w16(SORTY_MASTER_STATE, 0);
  }
  void TearDown() override {
    sim_calls = sim_calls_neutral();
    sim_step_calls = saved_step;
    sim_view_calls = saved_view;
    fm_calls = {};
    host_shutdown();
    unsetenv("K390_VCLOCK");
    fx_remove_tree(dir);
  }
  static void option(uint16_t c) { comm_w16(uint16_t(COMM_PILOT + PILOT_FLIGHT_OPTION_AT), c); }
  // Airborne at alt (below 2000h, so the view altitude equals it), the
  // attitude matrix built from the three angles.
  static void fly_at(uint16_t alt, int16_t pitch, uint16_t speed, int16_t throttle) {
    dg_w16(SORTY_OWN_ALT, alt);
    dg_w16(SORTY_OWN_VIEW_ALT, alt);
    dg_w16(SORTY_OWN_GROUND, 0);
    dg_w16(SORTY_OWN_HEADING, 0);
    dg_w16(SORTY_OWN_PITCH, uint16_t(pitch));
    dg_w16(SORTY_OWN_ROLL, 0);
    fm_mat_from_euler();
    dg_w16(SORTY_OWN_SPEED, speed);
    dg_w16(SORTY_THROTTLE, uint16_t(throttle));
    dg_w16(SORTY_ENGINE_LEVEL, uint16_t(throttle));
    dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_GEAR_UP);
  }
  static void frame() {
    sim_input_flight();
    dg_w16(SORTY_FRAME_COUNT, uint16_t(dg_u16(SORTY_FRAME_COUNT) + 1));
  }
  static int16_t pitch() { return dg_s16(SORTY_OWN_PITCH); }
};

TEST_F(Flight, TrimmedLevelFlightAtCruiseThrottleHoldsAltitude) {
  // Throttle 80 at altitude 5000 with a full tank, one g, gear up, trimmed
  // at pitch 376 (its sine x 120 rounds to 4):
  //   L = (80 - 4) x 720 / 100 = 547; A = 547 x (5000 >> 7 = 39, + 1024) >> 10 = 567;
  //   tank = 100 - (10000 >> 9) = 81; B = 567 x 81 / 90 = 510;
  //   N = 510 x (128 - 16) >> 7 = 446, so the speed holds at 446 x 27 = 12042.
  //   Stall: ((5000 >> 6) + 1024) x 120 >> 10 = 129; isqrt(64) = 8 keeps it;
  //   stall_int = 129 x 27 = 3483. With the speed on target a = 0, so
  //   alpha = 3483 x 3072 / 12043 = 888 and fpm_y = 888 - 512 = 376: the
  //   climb angle (pitch - fpm_y) is zero.
  fly_at(5000, 376, 12042, 80);
  frame();
  EXPECT_EQ(dg_s16(SORTY_STALL_INT), 3483);
  EXPECT_EQ(dg_u16(SORTY_ALPHA), 888);
  EXPECT_EQ(dg_s16(SORTY_FPM_Y), 376);
  EXPECT_EQ(dg_u16(SORTY_OWN_SPEED), 12042);
  EXPECT_EQ(dg_s16(SORTY_OWN_SPD), 446);
  // Over 400 frames the pitch re-derived from the matrix may move by a few
  // units; one unit of pitch at 752 (speed >> 4) climbs under 1/4 a frame.
  for (int i = 0; i < 400; i++) frame();
  EXPECT_NEAR(dg_u16(SORTY_OWN_ALT), 5000, 40);
  // The tank lightens meanwhile: 8 every 8 frames puts it below 9728
  // (19 x 512) after 34 burns, tank = 82, B = 516, N = 451: the speed
  // closes on 451 x 27 = 12177 until the step (gap / 16) / 4 is 0, a gap
  // under 64: 12114.
  EXPECT_EQ(dg_u16(SORTY_OWN_SPEED), 12114);
  EXPECT_EQ(dg_s16(SORTY_FUEL), 10000 - 51 * 8);  // frames 0, 8, .., 400
  EXPECT_FALSE(g.cued(14));
  // A nose held 400h low instead sinks: vs = 752 x sin(-400h) = -74 a frame.
  fly_at(5000, int16_t(376 - 0x400), 12042, 80);
  for (int i = 0; i < 40; i++) frame();
  EXPECT_LT(dg_u16(SORTY_OWN_ALT), 4900);
}

TEST_F(Flight, FullBackStickAtLowSpeedStalls) {
  // Full back stick: y = 128 + 3 x 127 / 3 = 255, p = 7, pitch_cmd = 42;
  // the pitch step is 42 x 128 / 4 = 1344. The load factor is 16 + 42 = 58,
  // so the stall speed is (isqrt(232) = 15) x 120 >> 3 = 225 at sea level
  // (altitude 1000: (15 + 1024) x 120 >> 10 = 121, x 15 >> 3 = 226),
  // stall_int = 226 x 27 = 6102. Engine off, so the speed only sinks.
  // The stall cue sounds once the nose is below the horizon.
  struct Case {
    const char *what;
    uint16_t speed;
    bool stalls;
  } cases[] = {{"slow", 400, true}, {"fast", 16000, false}};
  for (const Case &c : cases) {
    g = Log();
    fly_at(1000, 0, c.speed, 0);
    dg_w8(SORTY_KPAD_Y, 0xFF);
    frame();
    EXPECT_EQ(dg_s16(SORTY_PITCH_CMD), 42) << c.what;
    EXPECT_EQ(dg_s16(SORTY_G_LOAD), 58) << c.what;
    EXPECT_EQ(dg_u16(SORTY_STALL_INT), 6102) << c.what;
    const uint16_t spd = dg_u16(SORTY_OWN_SPEED);
    if (c.stalls) {
      // The nose drops by (stall_int - speed) >> 2 below the 1344 of the
      // stick (the table's arcsine rounds within a few units).
      ASSERT_LT(spd, 6102) << c.what;
      EXPECT_NEAR(pitch(), 1344 - ((6102 - spd) >> 2), 8) << c.what;
      EXPECT_TRUE(g.cued(14)) << c.what;
    } else {
      ASSERT_GT(spd, 6102) << c.what;
      EXPECT_NEAR(pitch(), 1344, 8) << c.what;
      EXPECT_FALSE(g.cued(14)) << c.what;
    }
  }
}

TEST_F(Flight, TouchdownLandsOrCrashes) {
  struct Case {
    const char *what;
    uint16_t option;
    int16_t pitch;
    uint16_t speed;
    bool gear_up;
    bool hard;  // a sink above the limit of 128
    bool crash;
  } cases[] = {
      {"gear down, shallow", 1, -0x0200, 6000, false, false, false},
      {"gear down, steep", 1, -0x1800, 9000, false, true, true},
      {"gear up, shallow", 1, -0x0200, 6000, true, false, true},
      {"option 0 never crashes", 0, -0x1800, 9000, true, true, false},
  };
  for (const Case &c : cases) {
    g = Log();
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    plant_tables();
    dg_w16(SORTY_PILOT_FP, COMM_PILOT);
    dg_w16(SORTY_PILOT_FP + 2, comm_seg());
    dg_w16(SORTY_FLIGHT_PHASE, 2);
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_FUEL, 10000);
    dg_w16(SORTY_KPAD_XY, 0x8080);
    dg_w16(SORTY_ON_BASE_BOX, 1);
    option(c.option);
    fly_at(2, c.pitch, c.speed, 0);
    if (!c.gear_up) dg_w8(SORTY_OWN_FLAGS_LO, 0);
    frame();
    // The sink rate the frame met: fx_mul15(speed >> 4, sin(pitch - fpm_y))
    // from the speed and flight-path words it left; the limit off a carrier
    // is 128.
    const int16_t vs = fx_mul15(int16_t(dg_u16(SORTY_OWN_SPEED) >> 4),
                                fx_sin16(uint16_t(pitch() - dg_s16(SORTY_FPM_Y))));
    EXPECT_EQ(int16_t(-vs) > 128, c.hard) << c.what << " sink " << -vs;
    EXPECT_EQ(dg_u16(SORTY_OWN_VIEW_ALT), 0) << c.what;
    EXPECT_EQ(dg_s16(SORTY_OWN_VS), 0) << c.what;
    EXPECT_TRUE(g.cued(10)) << c.what;
    EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), c.crash ? 1 : 0) << c.what;
    EXPECT_EQ(g.cued(4), c.crash) << c.what;
    const int16_t events = dg_s16(SORTY_EVENT_COUNT);
    if (c.crash) {
      EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), FM_END_CRASH) << c.what;
      ASSERT_EQ(events, 1) << c.what;
      EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 4)), EVENT_MISSION_MARK) << c.what;
    } else {
      EXPECT_EQ(events, 0) << c.what;
    }
  }
}

TEST_F(Flight, FuelBurnsByThrottleAndAnEmptyTankEndsThrust) {
  // Every 2F = 8 frames with the throttle open: throttle^2 / 1000 + leak + 2.
  struct Case {
    const char *what;
    int16_t throttle;
    uint16_t frame_count, damage;
    int16_t hits, burnt;
  } cases[] = {
      {"full", 100, 16, 0, 2, 100 * 100 / 1000 + 2},
      {"cruise", 80, 8, 0, 2, 80 * 80 / 1000 + 2},
      {"off the period", 100, 9, 0, 2, 0},
      {"closed", 0, 16, 0, 2, 0},
      {"leaking tank", 100, 0, 0x20, 5, 10 + 5 + 2},
  };
  for (const Case &c : cases) {
    fly_at(5000, 0, 12000, c.throttle);
    dg_w16(SORTY_FUEL, 5000);
    dg_w16(SORTY_FRAME_COUNT, c.frame_count);
    dg_w16(SORTY_DAMAGE_BITS, c.damage);
    dg_w16(SORTY_HITS, uint16_t(c.hits));
    sim_input_flight();
    EXPECT_EQ(dg_s16(SORTY_FUEL), 5000 - c.burnt) << c.what;
  }
  dg_w16(SORTY_DAMAGE_BITS, 0);
  // 5 left at full throttle: the burn of 12 empties it; the engine stops
  // and stays stopped, and the speed decays toward the engine-off target.
  fly_at(5000, 0, 12000, 100);
  dg_w16(SORTY_FUEL, 5);
  dg_w16(SORTY_FRAME_COUNT, 0);
  frame();
  EXPECT_EQ(dg_s16(SORTY_FUEL), 0);
  EXPECT_EQ(dg_s16(SORTY_ENGINE_LEVEL), 0);
  uint16_t prev = dg_u16(SORTY_OWN_SPEED);
  for (int i = 0; i < 20; i++) {
    frame();
    EXPECT_EQ(dg_s16(SORTY_ENGINE_LEVEL), 0);
    EXPECT_LT(dg_u16(SORTY_OWN_SPEED), prev);
    prev = dg_u16(SORTY_OWN_SPEED);
  }
}

TEST_F(Flight, EngineLagsUpAndDropsAtOnceAndTheFrameFactorsZeroTakesItsBound) {
  // e = level + ((throttle - level) / 4) / F, + 1 while below the throttle.
  struct Case {
    const char *what;
    int16_t frame_time, divider, level, throttle, expect;
  } cases[] = {
      {"spool up", 4, 1, 0, 100, 25 / 4 + 1},
      {"near the top", 4, 1, 98, 100, 99},
      {"drop at once", 4, 1, 90, 30, 30},
      // A zero frame factor divides by 4 - frame_divider.
      {"zero frame factor", 0, 1, 0, 100, 25 / 3 + 1},
      {"zero frame factor, halved rate", 0, 2, 0, 100, 25 / 2 + 1},
  };
  for (const Case &c : cases) {
    fly_at(5000, 0, 12000, c.throttle);
    dg_w16(SORTY_FRAME_TIME, uint16_t(c.frame_time));
    dg_w16(SORTY_FRAME_DIVIDER, uint16_t(c.divider));
    dg_w16(SORTY_ENGINE_LEVEL, uint16_t(c.level));
    sim_input_flight();
    EXPECT_EQ(dg_s16(SORTY_ENGINE_LEVEL), c.expect) << c.what;
  }
}

TEST_F(Flight, OneKeyPerFrameAndTheThrottleKeys) {
  struct Case {
    int16_t before;
    uint16_t key;
    int16_t after;
  } cases[] = {
      {0, FM_KEY_THROTTLE_UP, 5},   {5, FM_KEY_THROTTLE_UP, 10},  {9, FM_KEY_THROTTLE_UP, 14},
      {10, FM_KEY_THROTTLE_UP, 20}, {95, FM_KEY_THROTTLE_UP, 100}, {5, FM_KEY_THROTTLE_DOWN, 0},
      {55, FM_KEY_THROTTLE_DOWN, 45}, {40, FM_KEY_THROTTLE_FULL, 100}, {40, FM_KEY_THROTTLE_IDLE, 0},
  };
  for (const Case &c : cases) {
    fly_at(5000, 0, 12000, c.before);
    g.throttle_draws = 0;
    kbd_inject(c.key);
    sim_input_flight();
    EXPECT_EQ(dg_s16(SORTY_THROTTLE), c.after) << std::hex << c.key << " from " << std::dec << c.before;
    EXPECT_EQ(dg_u16(SORTY_CMD_KEY), c.key);
    EXPECT_EQ(g.throttle_draws, 1);
  }
  // Keys typed during one frame: the first counts, the rest are dropped.
  fly_at(5000, 0, 12000, 50);
  kbd_inject(FM_KEY_THROTTLE_FULL);
  kbd_inject(FM_KEY_THROTTLE_IDLE);
  sim_input_flight();
  EXPECT_EQ(dg_s16(SORTY_THROTTLE), 100);
  sim_input_flight();
  EXPECT_EQ(dg_u16(SORTY_CMD_KEY), 0);
  EXPECT_EQ(dg_s16(SORTY_THROTTLE), 100);
  // The brakes toggle lamp 35; off on the ground at full throttle the
  // aircraft jumps to 1350.
  fly_at(0, 0, 0, 100);
  dg_w16(SORTY_OWN_GROUND, 0);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BRAKES);
  dg_w16(SORTY_OWN_GROUND, 1);
  dg_w16(SORTY_OWN_VIEW_ALT, 1);
  dg_w16(SORTY_OWN_ALT, 1);
  g = Log();
  kbd_inject(FM_KEY_BRAKES);
  sim_input_flight();
  ASSERT_EQ(g.lamps.size(), 1u);
  EXPECT_EQ(g.lamps[0], std::make_pair(35, 0));
  EXPECT_TRUE(g.cued(17));
}

TEST_F(Flight, StickCommandsAndTheAutopilot) {
  // p = (y >> 4) - 8, +1 when negative; roll_cmd = -2r(|r| + 2);
  // pitch_cmd = 6p, halved when negative.
  struct Case {
    uint8_t x, y;
    int16_t roll_cmd, pitch_cmd;
  } cases[] = {
      {0x80, 0x80, 0, 0},  {0x70, 0x8F, 0, 0},      {0x8F, 0x70, 0, 0},
      {0xFF, 0x80, -126, 0}, {0x00, 0x80, 126, 0},  {0x80, 0x00, 0, -21},
      {0x90, 0xA0, -6, 12},
  };
  for (const Case &c : cases) {
    fly_at(5000, 0, 12000, 50);
    // Sensitivity 2: the keypad byte passes unchanged (x 3 / 3).
    dg_w8(SORTY_KPAD_X, c.x);
    dg_w8(SORTY_KPAD_Y, c.y);
    dg_w16(SORTY_ALT_HOLD, 5000);
    sim_input_flight();
    EXPECT_EQ(dg_u8(SORTY_JOY_XY), c.x);
    const bool centred = c.roll_cmd == 0 && c.pitch_cmd == 0;
    // The autopilot stays engaged only with the stick at its centre; then
    // its own commands replace the stick's.
    EXPECT_EQ(dg_u16(SORTY_ALT_HOLD), centred ? 5000 : 0) << int(c.x) << "," << int(c.y);
    if (!centred) {
      EXPECT_EQ(dg_s16(SORTY_ROLL_CMD), c.roll_cmd) << int(c.x) << "," << int(c.y);
    }
  }
  // Engaged: heading 400h short of the held one gives (2 x 1024 - 0) >> 6 =
  // 32, clamped to 24, negated; 100 below the held altitude with fpm_y 0
  // gives (1600 - 0) >> 7 = 12, clamped to 8. Lamp link 4 shows 15.
  std::vector<std::pair<int, int>> links;
  static std::vector<std::pair<int, int>> *sink;
  sink = &links;
  sim_step_calls.hud_lamp_update = [](uint16_t l, uint16_t c) { sink->push_back({l, c}); };
  fly_at(5000, 0, 12000, 50);
  dg_w16(SORTY_KPAD_XY, 0x8080);
  dg_w16(SORTY_HDG_HOLD, 0x0400);
  dg_w16(SORTY_ALT_HOLD, 5100);
  dg_w16(SORTY_FPM_Y, 0);
  sim_input_flight();
  EXPECT_EQ(dg_s16(SORTY_ROLL_CMD), -24);
  EXPECT_EQ(dg_s16(SORTY_PITCH_CMD), 8);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], std::make_pair(4, 15));
}

TEST_F(Flight, GunSightLeadFromThePoseRing) {
  // Master state 1, nothing designated: lag = F - 1 = 3 frames. The pose
  // three frames back had heading 400h and pitch -200h: with no roll
  // lead_x = cos(0) x (400h >> 2) and lead_y = cos(0) x (200h >> 1), both
  // 7FFFh x 256 in Q15 rounded: 256.
  fly_at(5000, 0, 12000, 50);
  dg_w16(SORTY_MASTER_STATE, 1);
  dg_w16(SORTY_FRAME_COUNT, 20);
  const uint16_t old = sorty_rec(SORTY_POSE_REC, SORTY_POSE_REC_SIZE, (20 - 3) & 15);
  dg_w16(uint16_t(old + 10), 0x0400);
  dg_w16(uint16_t(old + 12), uint16_t(-0x0200));
  sim_input_flight();
  EXPECT_EQ(dg_s16(SORTY_LEAD_X), 256);
  EXPECT_EQ(dg_s16(SORTY_LEAD_Y), 256);
  // This frame's pose went into slot 20 & 15.
  const uint16_t now = sorty_rec(SORTY_POSE_REC, SORTY_POSE_REC_SIZE, 20 & 15);
  EXPECT_EQ(dg_u32(now), dg_u32(SORTY_OWN_X32));
  EXPECT_EQ(dg_u16(uint16_t(now + 8)), dg_u16(SORTY_OWN_VIEW_ALT));
}

TEST_F(Flight, FirstFrameFacesTheRunway) {
  // Heading 8000h where the theatre's runway word is at most 0, 0 where it
  // is positive; a carrier take-off site adds 4 to the high byte.
  const uint16_t site = 2, rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, site);
  struct Case {
    int16_t runway;
    uint16_t flags, heading;
  } cases[] = {{1, 0, 0}, {-1, 0, 0x8000}, {0, 0, 0x8000}, {1, SITE_F_HIGH_START, 0x0400}};
  for (const Case &c : cases) {
    comm_w16(uint16_t(COMM_PILOT + PILOT_THEATRE_AT), 3);
    dg_w16(uint16_t(SORTY_RUNWAY_DIR_TAB + 2 * 3), uint16_t(c.runway));
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 4), site);
    dg_w16(uint16_t(rec + SITE_FLAGS), c.flags);
    dg_w16(SORTY_FLIGHT_PHASE, 0);
    dg_w16(SORTY_OWN_SPEED, 5000);
    dg_w16(SORTY_THROTTLE, 70);
    g.throttle_draws = 0;
    sim_input_flight();
    EXPECT_EQ(dg_u16(SORTY_FLIGHT_PHASE), 1);
    EXPECT_EQ(dg_u16(SORTY_OWN_HEADING), c.heading) << c.runway;
    EXPECT_EQ(dg_s16(SORTY_THROTTLE), 0);
    EXPECT_EQ(dg_u16(SORTY_OWN_SPEED), 0);
    EXPECT_GE(g.throttle_draws, 1);
  }
}

TEST_F(Flight, RecentreKeyLocksForThirtyNineFrames) {
  fly_at(5000, 0, 12000, 50);
  dg_w32(SORTY_JOY_CAL_CENTRE, 0x12345678);
  kbd_inject(FM_KEY_RECENTRE);
  sim_input_flight();
  EXPECT_EQ(dg_u16(SORTY_RECENTRE_LOCK), FM_RECENTRE_FRAMES);
  // The raw reading (no joystick in the block) went to all three entries.
  EXPECT_EQ(dg_u32(SORTY_JOY_CAL_CENTRE), dg_u32(SORTY_JOY_RAW));
  EXPECT_EQ(dg_u32(SORTY_JOY_CAL_MIN), dg_u32(SORTY_JOY_RAW));
  sim_input_flight();
  EXPECT_EQ(dg_u16(SORTY_RECENTRE_LOCK), FM_RECENTRE_FRAMES - 1);
  // Pressed again while locked: only the frame's decrement.
  dg_w32(SORTY_JOY_CAL_CENTRE, 0x12345678);
  kbd_inject(FM_KEY_RECENTRE);
  sim_input_flight();
  EXPECT_EQ(dg_u16(SORTY_RECENTRE_LOCK), FM_RECENTRE_FRAMES - 2);
  EXPECT_EQ(dg_u32(SORTY_JOY_CAL_CENTRE), 0x12345678u);
}

TEST_F(Flight, GroundPullUpNearTheGround) {
  // Gear up, level, fast (above last frame's stall_int), at 40: with
  // fpm_y 0 the command is ((0 >> 3) - 40 + 200) >> 3 = 20.
  struct Case {
    const char *what;
    uint16_t roll, option;
    int16_t pitch_cmd;
  } cases[] = {
      {"level", 0, 0, 20},
      {"option 1", 0, 1, 20},
      {"option 2 flies on", 0, 2, 0},
      {"banked past 2FFFh", 0x3000, 0, 0},
      // abs(8000h) stays negative; the compare is unsigned.
      {"inverted", 0x8000, 0, 0},
  };
  for (const Case &c : cases) {
    option(c.option);
    fly_at(40, 0, 12000, 50);
    dg_w16(SORTY_OWN_ROLL, c.roll);
    fm_mat_from_euler();
    dg_w16(SORTY_FPM_Y, 0);
    dg_w16(SORTY_STALL_INT, 3000);
    // The option's turbulence scales with last frame's display speed: 0.
    dg_w16(SORTY_OWN_SPD, 0);
    sim_input_flight();
    EXPECT_EQ(dg_s16(SORTY_PITCH_CMD), c.pitch_cmd) << c.what;
  }
}

TEST_F(Flight, EjectionRisesFallsAndEnds) {
  // eject_alt += fx_clamp_wrap(31 - n, -96 / F, 128 / F) with F = 4:
  // at most 32 up, at most 24 down.
  fly_at(3000, 0, 12000, 50);
  dg_w16(SORTY_OWN_X, 700);
  dg_w16(SORTY_OWN_Z, 900);
  dg_w16(SORTY_EJECT_STATE, 1);
  dg_w16(SORTY_EJECT_ALT, 0);
  sim_input_flight();
  EXPECT_EQ(dg_u16(SORTY_EJECT_STATE), 2);
  EXPECT_EQ(dg_s16(SORTY_EJECT_ALT), 30);
  // Frames 16 to 19 with frame_count & 3 = 1: the nose-down explosion.
  dg_w16(SORTY_EJECT_STATE, 16);
  dg_w16(SORTY_FRAME_COUNT, 5);
  sim_input_flight();
  ASSERT_EQ(g_blasts.size(), 1u);
  EXPECT_EQ(g_blasts[0].x, 700);
  EXPECT_EQ(g_blasts[0].z, 900);
  EXPECT_EQ(g_blasts[0].timer, -16);
  EXPECT_EQ(dg_u16(SORTY_SMOKE_NEWEST), 5);
  EXPECT_EQ(dg_u16(sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, 5)), 700);
  EXPECT_TRUE(g.cued(4));
  // Falling past 0 on a frame with mission_clock & 7 = 0 ends the flight
  // with code 0.
  dg_w16(SORTY_EJECT_STATE, 100);
  dg_w16(SORTY_EJECT_ALT, 10);
  dg_w16(SORTY_MISSION_CLOCK, 8);
  sim_input_flight();
  EXPECT_EQ(dg_s16(SORTY_EJECT_ALT), 0);
  EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), 1);
  EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), 0);
}

TEST_F(Flight, ScriptedApproachEndsLandedOrCrashed) {
  // The flight input and the world step in turn, as the frame loop runs
  // them, over base 0 at (1000, 1000); the timer's 15 ticks a frame keep
  // the measured frame factor at 60 / 15 = 4.
  static std::vector<uint16_t> posts;
  sim_step_calls.msg_post = [](uint16_t at) { posts.push_back(at); };
  struct Case {
    const char *what;
    int16_t pitch;
    uint16_t speed;
    uint16_t result, cause;
  } cases[] = {
      // Sink 47 a frame: a landing; the brakes stop it, and four more
      // checks 16 frames apart (16 / F = 4 < count) end the flight.
      {"gentle", 0, 4000, 3, 0},
      {"steep", -0x1800, 9000, 1, FM_END_CRASH},
  };
  for (const Case &c : cases) {
    posts.clear();
    g = Log();
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    plant_tables();
    dg_w16(SORTY_PILOT_FP, COMM_PILOT);
    dg_w16(SORTY_PILOT_FP + 2, comm_seg());
    option(1);
    comm_w16(COMM_FLIGHT_RESULT, 1);
    dg_w16(SORTY_FLIGHT_PHASE, 2);
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_FRAME_DIVIDER, 1);
    dg_w16(SORTY_FUEL, 10000);
    dg_w16(SORTY_KPAD_XY, 0x8080);
    dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_SITE_COUNT, 1);
    const uint16_t base = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 0);
    dg_w16(uint16_t(base + SITE_X), 1000);
    dg_w16(uint16_t(base + SITE_Z), 1000);
    dg_w16(uint16_t(base + SITE_FLAGS), 0x0101);
    dg_w16(SORTY_ON_BASE_BOX, 1);
    // Airborne earlier in the flight: the first landing is counted.
    dg_w16(SORTY_LANDING_COUNT, 1);
    fly_at(40, c.pitch, c.speed, 0);
    dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BRAKES);
    dg_w32(SORTY_OWN_X32, 1000 * 32);
    dg_w32(SORTY_OWN_Z32, uint32_t(0x8000 - 1040) * 32);
    int frames = 0;
    while (!dg_u8(SORTY_MISSION_OVER) && frames < 400) {
      sim_input_flight();
      if (!dg_u8(SORTY_MISSION_OVER)) sim_frame_step();
      dg_w16(SORTY_TICK_COUNT, uint16_t(dg_u16(SORTY_TICK_COUNT) + 15));
      frames++;
    }
    ASSERT_EQ(dg_u8(SORTY_MISSION_OVER), 1) << c.what;
    EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), c.result) << c.what;
    EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), c.cause) << c.what;
    const int16_t n = dg_s16(SORTY_EVENT_COUNT);
    ASSERT_GE(n, 1) << c.what;
    EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 6 * (n - 1) + 4)), EVENT_MISSION_MARK) << c.what;
    if (c.cause == 0) {
      // Stopped on the runway with the landing announced.
      EXPECT_EQ(dg_u16(SORTY_OWN_SPEED), 0) << c.what;
      EXPECT_EQ(dg_u16(SORTY_OWN_VIEW_ALT), 0) << c.what;
      ASSERT_EQ(posts.size(), 1u) << c.what;
      EXPECT_EQ(posts[0], SORTY_MSG_LANDED) << c.what;
      EXPECT_EQ(dg_u16(SORTY_LANDING_COUNT), 5) << c.what;
    } else {
      EXPECT_EQ(frames, 1) << c.what;
      EXPECT_TRUE(posts.empty()) << c.what;
    }
  }
}

TEST(FlightDive, BombDiveAngleWorkedByHand) {
  ASSERT_TRUE(fx_sorty_load());
  struct Case {
    uint16_t pitch, view_alt, angle;
  } cases[] = {
      {0, 0, 0},                   // 4000h << 12 / 4096 - 4000h
      {0xE000, 4096, 0xD000},      // 2000h << 12 / 8192 = 1000h
      {0x8000, 0, 0x8000},         // abs stays 8000h: C000h << 12 / 4096 = C000h
      {0x2000, 0xF000, 0x3FFF},    // the divisor wraps to 0: the bound 7FFFh, less 4000h
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_OWN_PITCH, c.pitch);
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    EXPECT_EQ(fm_bomb_dive_angle(), c.angle) << std::hex << c.pitch;
  }
}

TEST(FlightEuler, AnglesBackFromTheMatrixAndAtTheVertical) {
  ASSERT_TRUE(fx_sorty_load());
  struct Case {
    uint16_t h, p, r;
  } cases[] = {{0x1000, 0x0800, 0x0400}, {0xA000, 0xF000, 0xE000}, {0x6000, 0x1800, 0x9000}};
  for (const Case &c : cases) {
    sim_matrix_from_angles(SORTY_OWN_MATRIX, c.h, c.p, c.r);
    fm_mat_to_euler();
    EXPECT_NEAR(int16_t(dg_u16(SORTY_OWN_HEADING) - c.h), 0, 12) << std::hex << c.h;
    EXPECT_NEAR(int16_t(dg_u16(SORTY_OWN_PITCH) - c.p), 0, 12) << std::hex << c.h;
    EXPECT_NEAR(int16_t(dg_u16(SORTY_OWN_ROLL) - c.r), 0, 12) << std::hex << c.h;
  }
  // Nose straight up: the roll is 0, the heading from m[1], and the
  // angles are to be rebuilt.
  sim_matrix_from_angles(SORTY_OWN_MATRIX, 0, 0x4000, 0);
  dg_w8(SORTY_OWN_REBUILD, 0);
  fm_mat_to_euler();
  EXPECT_EQ(dg_u16(SORTY_OWN_ROLL), 0);
  EXPECT_EQ(dg_u8(SORTY_OWN_REBUILD), 1);
}

TEST(FlightText, BoundedCopies) {
  ASSERT_TRUE(fx_sorty_load());
  const char a[] = "ABCDEFGHIJ";
  mem_write(cur_dgroup, 0x9000, a, sizeof a);
  fl_strcpy(SORTY_MSG_BUF, 0x9000, 6);
  char out[16] = {};
  mem_read(cur_dgroup, SORTY_MSG_BUF, out, 8);
  EXPECT_STREQ(out, "ABCDE");
  fl_strcat(SORTY_MSG_BUF, 0x9000, 8);
  mem_read(cur_dgroup, SORTY_MSG_BUF, out, 9);
  EXPECT_STREQ(out, "ABCDEAB");
  fl_strcpy(SORTY_MSG_BUF, 0x9000);
  fl_strcat(SORTY_MSG_BUF, 0x9000);
  mem_read(cur_dgroup, SORTY_MSG_BUF, out, 16);
  out[15] = 0;
  EXPECT_STREQ(out, "ABCDEFGHIJABCDE");
}

}  // namespace

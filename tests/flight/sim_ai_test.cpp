// The air units on the synthetic image's sine table: an attacker behind
// the player closing and firing, its radar locking on and launching, the
// take-off from a base and the divisors that can be zero.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/sorty_image.h"
#include "flight/sim_adapt.h"
#include "flight/sim_ai.h"
#include "flight/sim_calls.h"
#include "flight/sim_fm.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

struct Shot {
  int unit, slot, x, z, alt, dx, dz, dalt;
};
struct Launch {
  int unit, slot, cls;
};
struct Log {
  std::vector<Shot> shots;
  std::vector<Launch> launches;
  std::vector<std::string> posts;
  std::vector<std::pair<int, int>> cues;
  int warnings = 0, alerts = 0;
  int16_t signal = 0, distance = 0;
  uint16_t bearing = 0;
};
Log g;
struct Blast {
  int x, z, alt, timer;
};
std::vector<Blast> g_blasts;

constexpr uint16_t TYPE = 1, CLASS = 3;
constexpr uint16_t PX = 10000, PZ = 10000, ALT = 5000;

std::string dg_text(uint16_t at) {
  char b[SORTY_MSG_BUF_LEN + 1] = {};
  mem_read(cur_dgroup, at, b, SORTY_MSG_BUF_LEN);
  return b;
}
void put_text(uint16_t at, const char *s) { mem_write(cur_dgroup, at, s, strlen(s) + 1); }
uint16_t unit(uint16_t l) { return sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, l); }
uint16_t uw(uint16_t l, uint16_t f) { return dg_u16(uint16_t(unit(l) + f)); }
void uset(uint16_t l, uint16_t f, uint16_t v) { dg_w16(uint16_t(unit(l) + f), v); }
void uor_flags(uint16_t l, uint16_t bits) { uset(l, UNIT_FLAGS, uint16_t(uw(l, UNIT_FLAGS) | bits)); }
uint16_t type_rec(uint16_t t) { return sorty_rec(SORTY_AIRCRAFT_TYPE_REC, SORTY_AIRCRAFT_TYPE_REC_SIZE, t); }
uint16_t class_rec(uint16_t c) { return sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, c); }

struct Units : ::testing::Test {
  SimStepCalls saved{};
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    g = Log();
    saved = sim_step_calls;
    sim_step_calls = {};
    sim_step_calls.snd_cue = [](uint16_t c, uint16_t p) { g.cues.push_back({c, p}); };
    sim_step_calls.msg_post = [](uint16_t at) { g.posts.push_back(dg_text(at)); };
    fm_calls = {};
    fm_calls.ai_gun_fire = [](uint16_t l, uint16_t k, int16_t x, int16_t z, int16_t a, int16_t dx, int16_t dz,
                              int16_t da) { g.shots.push_back({l, k, x, z, a, dx, dz, da}); };
    fm_calls.ai_missile_launch = [](uint16_t l, uint16_t n, uint16_t q) { g.launches.push_back({l, n, q}); };
    fm_calls.det_radar_signal = [](uint16_t, uint16_t, int16_t, uint16_t, uint16_t *b, int16_t *d) -> int16_t {
      *b = g.bearing;
      *d = g.distance;
      return g.signal;
    };
    fm_calls.det_radar_warning = [] { g.warnings++; };
    fm_calls.det_alert_network = [] { g.alerts++; };
    fm_calls.msg_site_label = [](uint16_t) { put_text(SORTY_MSG_BUF, "BASE"); };
    fm_calls.fx_explosion_start = [](int16_t x, int16_t z, int16_t a, int16_t t) { g_blasts.push_back({x, z, a, t}); };
    g_blasts.clear();

    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_FRAME_DIVIDER, 1);
    dg_w16(SORTY_ENEMY_LVL, 0);
    dg_w16(SORTY_ORDERS_LVL, 0);
    dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_SPECIAL_UNIT, 0xFFFF);
    dg_w16(SORTY_GUN_SLOTS, 16);
    dg_w16(SORTY_RUNWAY_DIR, 1);
    dg_w16(SORTY_NEAREST_DIST, 0x7FFF);
    dg_w16(SORTY_OWN_X, PX);
    dg_w16(SORTY_OWN_Z, PZ);
    dg_w16(SORTY_OWN_VIEW_ALT, ALT);
    dg_w16(SORTY_LAST_SEEN_X, PX);
    dg_w16(SORTY_LAST_SEEN_Z, PZ);
    dg_w16(SORTY_LAST_SEEN_ALT, ALT);
    dg_w16(SORTY_ALERT_TIMER, 1000);
    dg_w16(SORTY_ALERT_RECENT, 800);
    dg_w16(SORTY_UNIT_COUNT, 8);
    const uint16_t t = type_rec(TYPE);
    put_text(t, "MIG");
    dg_w16(uint16_t(t + ACTYPE_MAX_SPEED), 600);
    dg_w16(uint16_t(t + ACTYPE_RANGE), 100);
    dg_w16(uint16_t(t + ACTYPE_TURN_RATE), 2);
    dg_w16(uint16_t(t + ACTYPE_EMITTER), 1);
    const uint16_t c = class_rec(CLASS);
    put_text(c, "AA2");
    dg_w16(uint16_t(c + WCLASS_RANGE), 20);
    dg_w16(uint16_t(c + WCLASS_SPEED), 40 << 6);
    put_text(0x3E17, " SEES ");
    put_text(0x3E24, " FROM ");
    put_text(0x3E2F, " UP");  // four bytes to the next fragment
    put_text(0x3E33, "!");
  }
  void TearDown() override {
    sim_step_calls = saved;
    fm_calls = {};
  }
  // Unit l airborne at map (x, z), heading h, at the player's altitude.
  static void air_unit(uint16_t l, uint16_t x, uint16_t z, uint16_t h, int16_t speed) {
    uset(l, UNIT_FLAGS, AI_F_EXISTS | AI_F_AIRBORNE);
    uset(l, UNIT_TYPE, TYPE);
    uset(l, UNIT_X, x);
    uset(l, UNIT_Z, z);
    dg_w32(uint16_t(unit(l) + UNIT_X32), uint32_t(x) << 5);
    dg_w32(uint16_t(unit(l) + UNIT_Z32), uint32_t(z) << 5);
    uset(l, UNIT_ALT, ALT);
    uset(l, UNIT_HEADING, h);
    uset(l, UNIT_PITCH, 0);
    uset(l, UNIT_ROLL, 0);
    uset(l, UNIT_SPEED, uint16_t(speed));
    uset(l, UNIT_ENDURANCE, 5000);
  }
};

TEST_F(Units, AttackerBehindThePlayerClosesAndFires) {
  // Unit 1, 300 behind the player (heading 0 runs toward smaller map z),
  // nose on him: d = 300 is close combat (< 400h) and gun range (< 200h).
  // On the first frame it moves s = 300 + 150 (no more attackers close
  // than the enemy level, E = 0), step = ((450 x 4) / F) >> 2 fine units;
  // from then on it counts itself (close_prev = 1 > E) and moves
  // ((300 x 4) / F) >> 2. Every fourth
  // frame it fires: v = 224 / F, dz = -cos(0) x v, dx = d-alt = 0; the
  // slot is gun_slots + ((fc >> 2) & 3).
  struct Case {
    int16_t frame_time;
    int first, step, v;  // fine units on the first frame and after; the round's speed
  } cases[] = {{4, (1800 / 4) >> 2, (1200 / 4) >> 2, 56},
               {0, (1800 / 3) >> 2, (1200 / 3) >> 2, 74}};  // F = 0 takes its bound 3
  for (const Case &c : cases) {
    g = Log();
    dg_w16(SORTY_FRAME_TIME, uint16_t(c.frame_time));
    dg_w16(SORTY_CLOSE_COUNT, 0);
    air_unit(1, PX, PZ + 300, 0, 300);
    int32_t z32 = int32_t(PZ + 300) << 5;
    for (uint16_t fc = 0; fc < 8; fc++) {
      dg_w16(SORTY_FRAME_COUNT, fc);
      const uint16_t z_before = uw(1, UNIT_Z);
      ai_update_units();
      z32 -= fc == 0 ? c.first : c.step;
      EXPECT_EQ(dg_s32(uint16_t(unit(1) + UNIT_Z32)), z32) << "frame " << fc;
      EXPECT_EQ(uw(1, UNIT_Z), uint16_t(z32 >> 5));
      EXPECT_LE(uw(1, UNIT_Z), z_before);
      EXPECT_EQ(uw(1, UNIT_X), PX);
      EXPECT_EQ(dg_u16(SORTY_CLOSE_COUNT), 1);
      if (fc % 4 == 0) {
        ASSERT_EQ(g.shots.size(), size_t(fc / 4 + 1)) << "frame " << fc;
        const Shot &s = g.shots.back();
        EXPECT_EQ(s.unit, 1);
        EXPECT_EQ(s.slot, 16 + ((fc >> 2) & 3));
        EXPECT_EQ(s.x, PX);
        EXPECT_EQ(s.z, z_before);
        EXPECT_EQ(s.alt, ALT);
        EXPECT_EQ(s.dx, 0);
        EXPECT_EQ(s.dz, -c.v);
        EXPECT_EQ(s.dalt, 0);
      }
    }
    EXPECT_EQ(g.shots.size(), 2u);
  }
  // Outside the alert, or beyond 200h, the gun stays quiet.
  g = Log();
  dg_w16(SORTY_FRAME_TIME, 4);
  dg_w16(SORTY_FRAME_COUNT, 0);
  air_unit(1, PX, PZ + 0x300, 0, 300);
  ai_update_units();
  EXPECT_TRUE(g.shots.empty());
  // The default fill writes the round where the weapons read it.
  ai_gun_round_store(1, 17, 1, 2, 3, 4, 5, 6);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(dg_u16(uint16_t(SORTY_GUN_ROUND_REC + 12 * 17 + 2 * i)), i + 1);
}

TEST_F(Units, RadarLocksSpotsAndLaunches) {
  // E = 2: the lock grows by (O + E + 2) << 4 = 64 a scan. Signal 50 on a
  // signature of 80 gives v = 130 > 100 with the player on the nose.
  dg_w16(SORTY_ENEMY_LVL, 2);
  dg_w16(SORTY_RADAR_SIGNATURE, 80);
  air_unit(2, PX, PZ + 5, 0, 300);
  uset(2, UNIT_MISSILE, CLASS);
  uset(2, UNIT_LOCK, 180);
  g.signal = 50;
  g.bearing = 0;
  g.distance = 5;  // within sight (8 >> night 0) and above 8 - 2E = 4
  comm_w16(COMM_ENEMY_LAUNCHES, 7);
  ai_unit_radar(2);
  EXPECT_EQ(uw(2, UNIT_LOCK), 244);
  EXPECT_EQ(g.warnings, 1);
  EXPECT_EQ(g.alerts, 1);
  EXPECT_EQ(uw(2, UNIT_FLAGS) & (AI_F_LOCKED | AI_F_SPOTTED | AI_F_ON_RADAR),
            AI_F_LOCKED | AI_F_SPOTTED | AI_F_ON_RADAR);
  EXPECT_EQ(dg_u16(SORTY_SPOTTED_COUNT), 1);
  EXPECT_EQ(dg_u16(SORTY_THREAT_SOURCE), uint16_t(~2));
  EXPECT_EQ(dg_u16(SORTY_THREAT_COLOUR), 15);
  EXPECT_EQ(dg_s16(SORTY_THREAT_TIMER), 4);
  ASSERT_EQ(g.launches.size(), 1u);
  EXPECT_EQ(g.launches[0].unit, 2);
  EXPECT_EQ(g.launches[0].slot, 2);
  EXPECT_EQ(g.launches[0].cls, CLASS);
  EXPECT_EQ(comm_u16(COMM_ENEMY_LAUNCHES), 8);
  ASSERT_EQ(dg_s16(SORTY_EVENT_COUNT), 1);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 4)), AI_EVENT_SPOTTED);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 5)), TYPE);
  ASSERT_EQ(g.posts.size(), 2u);
  EXPECT_EQ(g.posts[0], " SEES MIG");
  EXPECT_EQ(g.posts[1], "AA2 FROM MIG");

  // The default fill: speed = class speed >> 6 = 40, life = range x F x 32
  // / speed = 20 x 4 x 32 / 40 = 64, launcher -2; a class with no speed
  // lives as long as the word allows.
  struct Case {
    int16_t class_speed, speed, life;
  } cases[] = {{40 << 6, 40, 64}, {0, 0, 0x7FFF}};
  for (const Case &c : cases) {
    dg_w16(uint16_t(class_rec(CLASS) + WCLASS_SPEED), uint16_t(c.class_speed));
    ai_missile_store(2, 2, CLASS);
    const uint16_t s = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, 2);
    EXPECT_EQ(dg_u16(s), PX);
    EXPECT_EQ(dg_u16(uint16_t(s + 4)), ALT - 25);
    EXPECT_EQ(dg_s16(uint16_t(s + 6)), c.speed);
    EXPECT_EQ(dg_s16(uint16_t(s + 14)), c.life);
    EXPECT_EQ(dg_s16(uint16_t(s + 16)), CLASS);
    EXPECT_EQ(dg_s16(uint16_t(s + 22)), -2);
  }

  // A weak return: the lock drops by 32 and the radar flag goes.
  g = Log();
  g.signal = 10;
  dg_w16(SORTY_RADAR_SIGNATURE, 20);
  ai_unit_radar(2);
  EXPECT_EQ(uw(2, UNIT_LOCK), 244 - 32);
  EXPECT_EQ(uw(2, UNIT_FLAGS) & AI_F_ON_RADAR, 0);
  EXPECT_EQ(dg_u16(SORTY_THREAT_COLOUR), 11);
  EXPECT_TRUE(g.launches.empty());
}

TEST_F(Units, TakeOffFromABase) {
  const uint16_t site = 3, rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, site);
  dg_w16(uint16_t(rec + SITE_X), 2000);
  dg_w16(uint16_t(rec + SITE_Z), 3000);
  // Endurance = F x range x 2048 / maximum speed = 4 x 100 x 2048 / 600;
  // a type with no maximum speed takes the word's bound.
  struct Case {
    const char *what;
    uint16_t site_flags;
    int16_t max_speed, runway;
    uint16_t x, z, alt, speed, heading, endurance;
  } cases[] = {
      {"runway", 0x0001, 600, 1, 2000, 3030, 12, 10, 0, 4 * 100 * 2048 / 600},
      {"runway the other way", 0x0001, 600, -1, 2000, 2970, 12, 10, 0x8000, 4 * 100 * 2048 / 600},
      {"carrier", 0x0201, 600, 1, 2003, 2988, 140, 100, 0xFC00, 4 * 100 * 2048 / 600},
      {"no maximum speed", 0x0001, 0, 1, 2000, 3030, 12, 10, 0, 0x7FFF},
  };
  for (const Case &c : cases) {
    g = Log();
    dg_w16(uint16_t(rec + SITE_FLAGS), c.site_flags);
    dg_w16(uint16_t(type_rec(TYPE) + ACTYPE_MAX_SPEED), uint16_t(c.max_speed));
    dg_w16(SORTY_RUNWAY_DIR, uint16_t(c.runway));
    uset(1, UNIT_FLAGS, AI_F_EXISTS | AI_F_FORMATION);
    uset(1, UNIT_TYPE, TYPE);
    ai_unit_takeoff(1, site);
    EXPECT_EQ(uw(1, UNIT_X), c.x) << c.what;
    EXPECT_EQ(uw(1, UNIT_Z), c.z) << c.what;
    EXPECT_EQ(dg_u32(uint16_t(unit(1) + UNIT_Z32)), uint32_t(c.z) << 5) << c.what;
    EXPECT_EQ(uw(1, UNIT_ALT), c.alt) << c.what;
    EXPECT_EQ(uw(1, UNIT_SPEED), c.speed) << c.what;
    EXPECT_EQ(uw(1, UNIT_HEADING), c.heading) << c.what;
    EXPECT_EQ(uw(1, UNIT_ENDURANCE), c.endurance) << c.what;
    EXPECT_EQ(uw(1, UNIT_SITE), site) << c.what;
    // Taking off, airborne; no formation without a leader.
    EXPECT_EQ(uw(1, UNIT_FLAGS), 0x0403) << c.what;
    ASSERT_EQ(g.posts.size(), 1u) << c.what;
    EXPECT_EQ(g.posts[0], "BASE UPMIG!") << c.what;
  }
  // The last four units take off without a word.
  g = Log();
  ai_unit_takeoff(5, site);
  EXPECT_TRUE(g.posts.empty());
}

TEST_F(Units, TakeOffRollThenClimbOut) {
  // A unit on its take-off roll: speed + 40 / F a frame while below the
  // type's maximum, the flag cleared once fast and above 300.
  air_unit(1, PX, PZ + 8000, 0, 10);
  uset(1, UNIT_FLAGS, AI_F_EXISTS | AI_F_AIRBORNE | AI_F_TAKEOFF);
  uset(1, UNIT_ALT, 12);
  dg_w16(SORTY_FRAME_COUNT, 1);
  ai_update_units();
  EXPECT_EQ(uw(1, UNIT_SPEED), 20);
  uset(1, UNIT_SPEED, 600);
  uset(1, UNIT_ALT, 400);
  ai_update_units();
  EXPECT_EQ(uw(1, UNIT_SPEED), 600);
  EXPECT_EQ(uw(1, UNIT_FLAGS) & AI_F_TAKEOFF, 0);
}

TEST_F(Units, ReturnApproachFinalLandingAndParking) {
  // Home base 3 at (2000, 3000), a runway: the approach point is
  // (2000, 3000 + 640). Speed 20 moves ((20 x 4) / 4) >> 2 = 5 fine units a
  // frame, so the unit stays within 16 of the point.
  put_text(0x3E00, " IN");
  put_text(0x3E04, " FINAL ");
  put_text(0x3E0D, " NOW");
  const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 3);
  dg_w16(uint16_t(rec + SITE_X), 2000);
  dg_w16(uint16_t(rec + SITE_Z), 3000);
  dg_w16(uint16_t(rec + SITE_FLAGS), 0x0001);
  air_unit(1, 2000, 3640 + 5, 0, 20);
  uset(1, UNIT_FLAGS, AI_F_EXISTS | AI_F_AIRBORNE | AI_F_RETURN);
  uset(1, UNIT_SITE, 3);
  dg_w16(SORTY_FRAME_COUNT, 1);
  ai_update_units();
  EXPECT_EQ(uw(1, UNIT_FLAGS) & (AI_F_FINAL | AI_F_LANDED), AI_F_FINAL);
  ASSERT_EQ(g.posts.size(), 1u);
  EXPECT_EQ(g.posts[0], "BASE INMIG NOW");
  ai_update_units();
  EXPECT_NE(uw(1, UNIT_FLAGS) & AI_F_LANDED, 0);
  ASSERT_EQ(g.posts.size(), 2u);
  EXPECT_EQ(g.posts[1], "BASE FINAL MIG");
  // Rolled out on the runway: level, heading 0 (runway direction 1), at
  // 12 off a carrier; 60 / F = 15 off the speed while it is positive.
  EXPECT_EQ(uw(1, UNIT_PITCH), 0);
  EXPECT_EQ(uw(1, UNIT_ROLL), 0);
  EXPECT_EQ(uw(1, UNIT_HEADING), 0);
  EXPECT_EQ(uw(1, UNIT_ALT), 12);
  EXPECT_EQ(uw(1, UNIT_SPEED), 20 - 15);
  ai_update_units();
  EXPECT_EQ(int16_t(uw(1, UNIT_SPEED)), 5 - 15);
  // Not positive any more: parked, only 01C1h of the flags kept.
  ai_update_units();
  EXPECT_EQ(uw(1, UNIT_FLAGS), AI_F_EXISTS);
}

TEST_F(Units, HitUnitSmokesDivesAndCrashes) {
  // Hit: pitch -200h x 4 / F a frame, roll + 1000h / F; on even frames a
  // puff at the unit in slot (fc >> 1) & 15, the others ageing.
  dg_w16(SORTY_SMOKE_OWNER, 0);
  const uint16_t other = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, 5);
  dg_w16(other, 77);
  dg_w16(uint16_t(other + 6), 3);
  air_unit(1, PX, PZ + 3000, 0, 300);
  uor_flags(1, AI_F_HIT);
  dg_w16(SORTY_TARGET_UNIT, 1);
  dg_w16(SORTY_FRAME_COUNT, 4);
  ai_update_units();
  EXPECT_EQ(int16_t(uw(1, UNIT_PITCH)), -0x200);
  EXPECT_EQ(int16_t(uw(1, UNIT_ROLL)), 0x400);
  const uint16_t puff = sorty_rec(SORTY_SMOKE_SLOT, SORTY_SMOKE_SLOT_SIZE, 2);
  EXPECT_EQ(dg_u16(puff), PX);
  EXPECT_EQ(dg_u16(uint16_t(puff + 2)), PZ + 3000);
  EXPECT_EQ(dg_u16(uint16_t(puff + 4)), ALT);
  EXPECT_EQ(dg_u16(SORTY_SMOKE_NEWEST), 2);
  EXPECT_EQ(dg_u16(uint16_t(other + 6)), 4);
  // Near the ground it goes below 0: parked, an explosion at it with
  // timer -16, and the designation dropped.
  uset(1, UNIT_ALT, 2);
  dg_w16(SORTY_FRAME_COUNT, 5);
  ai_update_units();
  EXPECT_EQ(uw(1, UNIT_FLAGS), AI_F_EXISTS);
  ASSERT_EQ(g_blasts.size(), 1u);
  EXPECT_EQ(g_blasts[0].x, int(uw(1, UNIT_X)));
  EXPECT_LT(g_blasts[0].alt, 0);
  EXPECT_EQ(g_blasts[0].timer, -16);
  EXPECT_EQ(dg_s16(SORTY_TARGET_UNIT), -1);
}

TEST_F(Units, PastTheVerticalHeadingAndRollFlip) {
  // Close combat with every table word 100h: roll target 4000h + 8000h
  // (fc & 800h clear), pitch target 6000h. From pitch 3F00h the change is
  // clamped to 400h: 4300h, past 4000h, so pitch = 8000h - 4300h and
  // heading and roll turn by 8000h. The roll target C000h lies below
  // -3FFFh, which the wrapping clamp takes as an overflowed positive one:
  // +2000h (turn rate 2: 4096 x 2). The roll moves by 256 x 2 x 4 / F =
  // 512, the heading by (512 >> 3) / 4 = 16.
  for (int i = 0; i < 3 * 8 * 8; i++) dg_w16(uint16_t(SORTY_MANOEUVRE_TAB + 2 * i), 0x100);
  air_unit(1, PX, PZ + 300, 0, 300);
  uset(1, UNIT_PITCH, 0x3F00);
  dg_w16(SORTY_FRAME_COUNT, 2);
  ai_update_units();
  EXPECT_EQ(uw(1, UNIT_PITCH), 0x8000 - 0x4300);
  EXPECT_EQ(uw(1, UNIT_ROLL), uint16_t(512 + 0x8000));
  EXPECT_EQ(uw(1, UNIT_HEADING), uint16_t(16 + 0x8000));
}

TEST_F(Units, TakeOffCheckDrawsOnceOnItsFrame) {
  // Site split 1: the base drawn is (1 x r) >> 15 = 0 whatever r is.
  dg_w16(0xE540, 1);
  const uint16_t base = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 0);
  dg_w16(uint16_t(base + SITE_X), PX);
  dg_w16(uint16_t(base + SITE_Z), PZ + 100);
  dg_w16(uint16_t(base + SITE_FLAGS), 0x0001);
  dg_w16(uint16_t(base + SITE_ALERT), TYPE);
  struct Case {
    const char *what;
    uint16_t clock, flags, alert;
    bool draws, takes_off;
  } cases[] = {
      // (clock >> (0 + 4)) xor 1 must have its low three bits clear.
      {"its frame, free to go", 0x10, AI_F_EXISTS | AI_F_FREE_TAKEOFF, 0, true, true},
      {"its frame, alert on", 0x10, AI_F_EXISTS, 1000, true, true},
      {"its frame, no alert", 0x10, AI_F_EXISTS, 0, true, false},
      {"another frame", 0x20, AI_F_EXISTS | AI_F_FREE_TAKEOFF, 0, false, false},
  };
  for (const Case &c : cases) {
    g = Log();
    dg_w16(SORTY_MISSION_CLOCK, c.clock);
    dg_w16(SORTY_ALERT_TIMER, c.alert);
    uset(1, UNIT_FLAGS, c.flags);
    uset(1, UNIT_TYPE, TYPE);
    uset(1, UNIT_SPEED, 0);
    srand_fn(1234);
    ai_update_units();
    const int16_t next = rand_fn();
    srand_fn(1234);
    if (c.draws) rand_fn();
    EXPECT_EQ(rand_fn(), next) << c.what;
    EXPECT_EQ((uw(1, UNIT_FLAGS) & AI_F_TAKEOFF) != 0, c.takes_off) << c.what;
    if (c.takes_off) {
      EXPECT_EQ(uw(1, UNIT_Z), PZ + 100 + 30) << c.what;
    }
  }
}

TEST_F(Units, PatrolSiteChoiceAndParkingFarFromThePlayer) {
  // No alert: patrol. On frames with ((clock + 8l) & BFh) = 0 a new site
  // is drawn, up to 8 times, skipping sites flagged 0400h; a draw within
  // (4 - E) x 4096 of the bearing to the player stops early.
  dg_w16(SORTY_ALERT_TIMER, 0);
  dg_w16(SORTY_SITE_COUNT, 3);
  auto site_at = [](uint16_t i, uint16_t x, uint16_t z, uint16_t flags) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    dg_w16(uint16_t(r + SITE_X), x);
    dg_w16(uint16_t(r + SITE_Z), z);
    dg_w16(uint16_t(r + SITE_FLAGS), flags);
  };
  struct Case {
    const char *what;
    uint16_t l, flags1_3;
    int draws;  // rand draws made
    uint16_t site;
    bool parked;
  } cases[] = {
      // Every site ahead of the unit lies toward the player: the first
      // draw is close enough.
      {"first draw stops", 1, 0, 1, 0xFFFF, false},
      {"all skipped", 1, 0x0400, 8, 7, false},
  };
  for (const Case &c : cases) {
    for (uint16_t i = 1; i <= 3; i++) site_at(i, PX, uint16_t(PZ + 100 * i), c.flags1_3);
    air_unit(c.l, PX, PZ + 1000, 0x8000, 300);
    uset(c.l, UNIT_SITE, 7);
    dg_w16(SORTY_MISSION_CLOCK, uint16_t(0x100 - 8 * c.l));
    dg_w16(SORTY_FRAME_COUNT, 1);
    srand_fn(99);
    ai_update_units();
    const int16_t next = rand_fn();
    srand_fn(99);
    for (int i = 0; i < c.draws; i++) rand_fn();
    EXPECT_EQ(rand_fn(), next) << c.what;
    if (c.site != 0xFFFF) EXPECT_EQ(uw(c.l, UNIT_SITE), c.site) << c.what;
    else EXPECT_NE(uw(c.l, UNIT_SITE), 7) << c.what;
    EXPECT_NE(uw(c.l, UNIT_FLAGS) & AI_F_AIRBORNE, 0) << c.what;
  }
  // Farther than 22400 from the player (to the 40h): parked with no
  // endurance, which the same frame's countdown takes to -1; unit 0 never
  // is parked.
  for (uint16_t l : {1, 0}) {
    for (uint16_t i = 1; i <= 3; i++) site_at(i, PX, uint16_t(PZ + 100 * i), 0);
    air_unit(l, PX, PZ + 23000, 0x8000, 300);
    dg_w16(SORTY_MISSION_CLOCK, uint16_t(0x100 - 8 * l));
    ai_update_units();
    EXPECT_EQ((uw(l, UNIT_FLAGS) & AI_F_AIRBORNE) == 0, l == 1) << l;
    if (l == 1) {
      EXPECT_EQ(int16_t(uw(l, UNIT_ENDURANCE)), -1);
    }
    uset(l, UNIT_FLAGS, 0);
  }
}

TEST_F(Units, SteersTowardItsGoal) {
  // Roll target 2 x clamp(h - heading, -2000h, 2000h) within 4096 t; the
  // roll moves at most 256 t, x 4 / F: 512 with turn rate 2. The unit at
  // (PX, PZ + 3000) heads 0, straight at the player.
  struct Case {
    const char *what;
    uint16_t flags, alert;
    int16_t decoy_dx, decoy_dz, leader_dx;
    int16_t roll;
  } cases[] = {
      {"attack ahead", 0, 1000, 0, 0, 0, 0},
      {"decoy to the east", 0, 1000, 3000, 0, 0, 512},
      // 26 degrees left: 2 x (-12E4h) stays above -3FFFh and clamps to -2000h.
      {"decoy ahead to the left", 0, 1000, -1000, -2000, 0, -512},
      // Due west the target is -4000h, below -3FFFh: the wrapping clamp
      // takes it for an overflowed positive one and the unit banks right.
      {"decoy due west", 0, 1000, -3000, 0, 0, 512},
      // Unit 3 in formation: a = leader heading + 3 x 2048 - 6144 = 0, the
      // point 300 ahead of the leader; a leader 2000 to the east.
      {"formation on a leader east", AI_F_FORMATION, 0, 0, 0, 2000, 512},
  };
  for (const Case &c : cases) {
    dg_w16(SORTY_ALERT_TIMER, c.alert);
    const uint16_t cm = SORTY_COUNTERMEASURE_SLOT;
    dg_w16(cm, uint16_t(PX + c.decoy_dx));
    dg_w16(uint16_t(cm + 2), uint16_t(PZ + 3000 + c.decoy_dz));
    dg_w16(uint16_t(cm + 8), c.decoy_dx ? 20 : 0);
    dg_w16(SORTY_SPECIAL_UNIT, c.leader_dx ? 0 : 0xFFFF);
    air_unit(0, uint16_t(PX + c.leader_dx), PZ + 2000, 0, 300);
    if (!c.leader_dx) uset(0, UNIT_FLAGS, 0);
    air_unit(3, PX, PZ + 3000, 0, 300);
    uor_flags(3, c.flags);
    dg_w16(SORTY_FRAME_COUNT, 1);
    ai_update_units();
    EXPECT_EQ(int16_t(uw(3, UNIT_ROLL)), c.roll) << c.what;
  }
}

TEST_F(Units, MapPlotOfAirUnits) {
  // Colour 41; unit 0 always, blinking (colour 0 on odd frames) when the
  // primary target type is 5 or more; the others only with view detail.
  static std::vector<std::pair<int, int>> plots;  // x, colour
  fm_calls.mfd_map_plot = [](uint16_t x, uint16_t, int16_t colour, int16_t big) -> int16_t {
    EXPECT_EQ(big, 1);
    plots.push_back({x, colour});
    return 0;
  };
  struct Case {
    uint16_t fc, detail, target_type;
    std::vector<std::pair<int, int>> want;
  } cases[] = {
      {2, 0, 0, {{100, 41}}},
      {3, 0, 5, {{100, 0}}},
      {2, 0, 5, {{100, 41}}},
      {3, 1, 4, {{100, 41}, {200, 41}}},
  };
  for (const Case &c : cases) {
    plots.clear();
    air_unit(0, 100, 100, 0, 300);
    air_unit(1, 200, 100, 0, 300);
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    dg_w16(SORTY_MISSION_TARGET_PRIMARY, c.target_type);
    dg_w16(SORTY_FRAME_COUNT, c.fc);
    ai_update_units();
    EXPECT_EQ(plots, c.want) << c.fc << " " << c.detail << " " << c.target_type;
  }
}

}  // namespace

namespace {
TEST(FlightWiring, RowsOfTheFlightModelAndTheAirUnits) {
  const SimCalls calls = sim_calls;
  const SimStepCalls step = sim_step_calls;
  const SimLater later = sim_later;
  const FmCalls fm = fm_calls;
  fm_wire();
  ai_wire();
  EXPECT_EQ(sim_calls.sim_input_flight, &sim_input_flight);
  EXPECT_EQ(sim_later.fm_bomb_dive_angle, &fm_bomb_dive_angle);
  EXPECT_EQ(sim_step_calls.ai_update_units, &ai_update_units);
  EXPECT_EQ(sim_step_calls.ai_unit_takeoff, &ai_unit_takeoff);
  EXPECT_EQ(fm_calls.ai_gun_fire, &ai_gun_round_store);
  EXPECT_EQ(fm_calls.ai_missile_launch, &ai_missile_store);
  sim_calls = calls;
  sim_step_calls = step;
  sim_later = later;
  fm_calls = fm;
}
}  // namespace

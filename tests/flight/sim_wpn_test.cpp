// Weapons on a blank segment: a missile aimed at the player hits or is
// decoyed, a released bomb falls onto a site, the own weapons' kill odds,
// gun rounds against units and the player, store counts, and the zero
// divisors the state can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/sorty_image.h"
#include "flight/sim_calls.h"
#include "flight/sim_wpn.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t SEG = 0x5000;
constexpr uint16_t TS_LIFE = 14, TS_CLASS = 16, TS_STORE = 18, TS_LAUNCHER = 22;

struct Rec {
  int blasts = 0, kills = 0, destroys = 0;
  std::vector<int> killed, destroyed;
  std::vector<uint16_t> posts;
} g;

uint16_t g_found_x, g_found_z;  // the map point the terrain search answers

uint16_t slot(uint16_t i) { return sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i); }
uint16_t cm(uint16_t i) { return sorty_rec(SORTY_COUNTERMEASURE_SLOT, SORTY_COUNTERMEASURE_SLOT_SIZE, i); }
uint16_t round_rec(uint16_t i) { return sorty_rec(SORTY_GUN_ROUND_REC, SORTY_GUN_ROUND_REC_SIZE, i); }
uint16_t unit(uint16_t i) { return sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i); }
uint16_t site(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }

// Weapon class c: range, speed word (<< 6), seeker kind, agility.
void weapon_class(uint16_t c, int16_t range, int16_t speed, int16_t kind, int16_t agility) {
  const uint16_t r = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, c);
  dg_w16(uint16_t(r + WCLASS_RANGE), uint16_t(range));
  dg_w16(uint16_t(r + WCLASS_SPEED), uint16_t(speed));
  dg_w16(uint16_t(r + WCLASS_SEEKER), uint16_t(kind));
  dg_w16(uint16_t(r + WCLASS_AGILITY), uint16_t(agility));
}
void store_class(uint16_t s, int16_t cls) {
  dg_w16(uint16_t(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, s) + STORE_CLASS), uint16_t(cls));
}
void station(uint16_t bay, uint16_t store, uint16_t count) {
  dg_w16(uint16_t(SORTY_STATIONS + 4 * bay), store);
  dg_w16(uint16_t(SORTY_STATIONS + 4 * bay + 2), count);
}
// Site i at (x, z) of a class whose kind is `kind`.
void place_site(uint16_t i, uint16_t x, uint16_t z, uint8_t cls, uint8_t kind) {
  dg_w16(uint16_t(site(i) + SITE_X), x);
  dg_w16(uint16_t(site(i) + SITE_Z), z);
  dg_w16(uint16_t(site(i) + SITE_SCENERY), uint16_t(0x100 + cls));
  dg_w8(uint16_t(SORTY_CLASS_KIND + cls), kind);
}
void suit(uint16_t store, uint16_t kind, int8_t v) { dg_w8(uint16_t(SORTY_SUIT_TAB + 16 * store + kind), uint8_t(v)); }

struct Weapons : ::testing::Test {
  void SetUp() override {
    mem_init_machine();
    prog_comm_init();
    cur_dgroup = SEG;
    mem_set(SEG, 0, 0, 0x10000);
    for (int i = 0; i < SORTY_SINE_COUNT; i++) dg_w16(uint16_t(SORTY_SINE_TABLE + 2 * i), uint16_t(fx_sorty_sine(i)));
    sim_calls = sim_calls_neutral();
    wpn_calls = {};
    wpn_reset_statics();
    g = Rec{};
    wpn_calls.dmg_player_blast = [] { g.blasts++; };
    wpn_calls.dmg_unit_kill = [](uint16_t u) -> int16_t {
      g.kills++;
      g.killed.push_back(u);
      return 0;
    };
    wpn_calls.dmg_object_destroy = [](uint16_t s) -> int16_t {
      g.destroys++;
      g.destroyed.push_back(s);
      return 0;
    };
    wpn_calls.dmg_wobj_destroyable = [](uint16_t) -> int16_t { return 1; };
    wpn_calls.msg_post = [](uint16_t t) { g.posts.push_back(t); };
    // The search finds an object standing at (g_found_x, g_found_z).
    wpn_calls.terr_find_scenery_at = [](int32_t, int32_t) -> uint16_t {
      dg_w32(uint16_t(SORTY_SCENERY_FOUND + SFOUND_X), uint32_t(g_found_x) << 5);
      dg_w32(uint16_t(SORTY_SCENERY_FOUND + SFOUND_Z), uint32_t(uint16_t(0x8000 - g_found_z)) << 5);
      return SORTY_SCENERY_FOUND;
    };
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_ENEMY_LVL, 1);
    dg_w16(SORTY_OWN_X, 10000);
    dg_w16(SORTY_OWN_Z, 10000);
    dg_w16(SORTY_OWN_VIEW_ALT, 1000);
    dg_w16(SORTY_OWN_ALT, 1000);
    dg_w16(SORTY_SITE_COUNT, 10);
    dg_w16(SORTY_GUN_SLOTS, 8);
    dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  }
  void TearDown() override {
    wpn_calls = {};
    sim_calls = sim_calls_neutral();
  }
  // Missile slot i at (x, z), altitude alt, flying along heading h.
  static void missile(uint16_t i, uint16_t x, uint16_t z, int16_t alt, uint16_t h, int16_t speed, uint16_t cls) {
    const uint16_t s = slot(i);
    dg_w16(s, x);
    dg_w16(uint16_t(s + 2), z);
    dg_w16(uint16_t(s + 4), uint16_t(alt));
    dg_w16(uint16_t(s + 6), uint16_t(speed));
    dg_w16(uint16_t(s + 8), h);
    dg_w16(uint16_t(s + TS_LIFE), 1000);
    dg_w16(uint16_t(s + TS_CLASS), cls);
    dg_w16(uint16_t(s + TS_LAUNCHER), 5);
  }
  static void frames(int n) {
    for (int f = 0; f < n; f++) {
      wpn_proj_update_all();
      dg_w16(SORTY_FRAME_COUNT, uint16_t(dg_u16(SORTY_FRAME_COUNT) + 1));
    }
  }
};

// A radar missile 400 units behind the player along his track closes at
// its class speed and strikes once: the hit needs d + dalt/32 < 8 x speed /
// F and more than 4F frames of life, and cuts the life to 2F.
TEST_F(Weapons, MissileAtThePlayerTracksAndHitsOnce) {
  weapon_class(5, 500, 20 << 6, 2, 4);
  missile(0, 10000, 10400, 1000, 0, 20, 5);
  dg_w16(SORTY_EVENT_COUNT, 0);
  int hit_frame = -1;
  for (int f = 0; f < 40 && hit_frame < 0; f++) {
    frames(1);
    if (g.blasts) hit_frame = f;
  }
  ASSERT_GE(hit_frame, 0) << "the missile never reached the player";
  // 20 units a frame from 400: after n frames d = 400 - 20n, and the first
  // d below 8 x 20 / 4 = 40 is 20, measured before the move of frame 19.
  EXPECT_EQ(hit_frame, 19);
  EXPECT_EQ(dg_s16(uint16_t(slot(0) + TS_LIFE)), 2 * 4);
  EXPECT_EQ(dg_s16(SORTY_EXPL_TIMER), 16);
  EXPECT_EQ(dg_u16(SORTY_EVENT_COUNT), 1);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 4)), 5);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 5)), 5);
  frames(8);
  EXPECT_EQ(g.blasts, 1);
  EXPECT_EQ(dg_s16(uint16_t(slot(0) + TS_LIFE)), 0);
}

// Each countermeasure against each seeker: a flare takes heat seekers,
// chaff radar kinds 1 and 2, and kind 3 only near beam aspect; with a
// decoy running the missile is steered off and never blasts the player.
TEST_F(Weapons, CountermeasuresDecoyTheSeekersTheyFit) {
  struct Case {
    int16_t kind;
    int16_t cm_type;
    uint16_t own_heading;  // the missile flies heading 0 at the player
    bool decoyed;
  };
  // Beam test at E = 1: |h - 64| < 52 with h the high byte of (b - own
  // heading), b = 0: own heading 4000h gives h = 64 (beam), 0 gives 0.
  const Case cases[] = {
      {-1, 1, 0, true}, {-1, 2, 0, false}, {2, 2, 0, true}, {2, 1, 0, false},
      {3, 2, 0x4000, true}, {3, 2, 0, false},
  };
  for (const Case &c : cases) {
    SetUp();
    weapon_class(5, 500, 20 << 6, c.kind, 4);
    missile(0, 10000, 10400, 1000, 0, 20, 5);
    dg_w16(SORTY_OWN_HEADING, c.own_heading);
    const uint16_t r = cm(1);
    dg_w16(r, 10000);
    dg_w16(uint16_t(r + 2), 10000);
    dg_w16(uint16_t(r + 6), uint16_t(c.cm_type));
    dg_w16(uint16_t(r + 8), 200);
    frames(30);
    EXPECT_EQ(g.blasts, c.decoyed ? 0 : 1) << "kind " << c.kind << " countermeasure " << c.cm_type;
  }
}

// While the decoy's timer runs the target point is the decoy: the missile
// strikes there (its life cut to 2F) and harms nobody.
TEST_F(Weapons, MissileAtARunningDecoyHarmsNobody) {
  weapon_class(5, 500, 20 << 6, 2, 4);
  missile(0, 10000, 10400, 1000, 0, 20, 5);
  dg_w16(cm(0), 10000);
  dg_w16(uint16_t(cm(0) + 2), 10000);
  dg_w16(uint16_t(cm(0) + 6), 3);
  dg_w16(uint16_t(cm(0) + 8), 100);
  frames(20);  // the strike comes on frame 19, as against the player
  EXPECT_EQ(g.blasts, 0);
  EXPECT_EQ(dg_s16(uint16_t(slot(0) + TS_LIFE)), 2 * 4) << "the missile still struck the decoy";
}

// A bomb released straight over a site falls to it; the store count goes
// down by one and the blast within (suit << 6) / (E + 2) destroys the site
// through the damage row.
TEST_F(Weapons, BombReleasedOverASiteFallsToIt) {
  weapon_class(28, 0, 0, 0, 0);
  store_class(3, 28);
  station(0, 3, 2);
  suit(3, 9, 4);
  dg_w16(SORTY_ENEMY_LVL, 0);
  dg_w16(SORTY_OWN_VIEW_ALT, 200);
  dg_w16(SORTY_OWN_SPEED, 20 << 10);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN);
  place_site(3, 10000, 9970, 5, 9);
  g_found_x = 10000;
  g_found_z = 9970;
  wpn_release();
  EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 2)), 1);
  EXPECT_EQ(dg_u16(SORTY_WEAPON_VIEW_TRACK), 11);
  ASSERT_NE(dg_u16(uint16_t(slot(11) + TS_LIFE)), 0);
  EXPECT_EQ(dg_s16(uint16_t(slot(11) + 6)), 10) << "bombs fall at half the release speed";
  frames(10);
  EXPECT_EQ(dg_u16(uint16_t(slot(11) + TS_LIFE)), 0);
  ASSERT_EQ(g.destroyed, std::vector<int>{3});
  EXPECT_EQ(dg_s16(SORTY_EXPL_TIMER), 16);
  EXPECT_EQ(dg_s16(SORTY_EXPL_ALT), 0);
  // Beyond the radius (4 << 6) / 2 = 128 the same bomb leaves the site.
  SetUp();
  weapon_class(28, 0, 0, 0, 0);
  store_class(3, 28);
  station(0, 3, 2);
  suit(3, 9, 4);
  dg_w16(SORTY_ENEMY_LVL, 0);
  dg_w16(SORTY_OWN_VIEW_ALT, 200);
  dg_w16(SORTY_OWN_SPEED, 20 << 10);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN);
  place_site(3, 10000, 9970 - 200, 5, 9);
  g_found_x = 10000;
  g_found_z = 9970 - 200;
  wpn_release();
  frames(10);
  EXPECT_TRUE(g.destroyed.empty());
}

// A missile with the site in its seeker destroys it when (rand >> 13) is
// below the store's suitability: the odds of a seeded run, draw by draw.
TEST_F(Weapons, OwnMissileKillOddsFollowTheSeededDraws) {
  const int trials = 24;
  srand_fn(1234);
  int want = 0;
  for (int t = 0; t < trials; t++)
    if ((rand_fn() >> 13) < 2) want++;
  srand_fn(1234);
  int got = 0;
  for (int t = 0; t < trials; t++) {
    g.destroys = 0;
    mem_set(SEG, SORTY_TRACK_SLOT, 0, SORTY_TRACK_SLOT_SIZE * SORTY_TRACK_SLOT_MAX);
    weapon_class(6, 400, 20 << 6, 6, 4);
    suit(4, 2, 2);
    place_site(7, 10000, 9900, 3, 2);
    missile(8, 10000, 9930, 0, 0, 20, 6);
    dg_w16(uint16_t(slot(8) + TS_STORE), 4);
    dg_w16(uint16_t(slot(8) + 20), 7);
    frames(3);
    got += g.destroys;
  }
  EXPECT_EQ(got, want);
  EXPECT_GT(want, 0);
  EXPECT_LT(want, trials);
}

// Own rounds hit an airborne unit closer than (378 / isqrt(4F + 8)) /
// (E + 1) and pass one at that distance.
TEST_F(Weapons, GunRoundsHitAUnitOnlyInsideTheRadius) {
  struct Case {
    int16_t e, f;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {3, 2}};
  for (const Case &c : cases) {
    const int16_t lim = int16_t((378 / fx_isqrt(int16_t(4 * c.f + 8))) / (c.e + 1));
    for (int16_t off : {int16_t(lim - 1), lim}) {
      SetUp();
      dg_w16(SORTY_ENEMY_LVL, uint16_t(c.e));
      dg_w16(SORTY_FRAME_TIME, uint16_t(c.f));
      dg_w16(SORTY_UNIT_COUNT, 1);
      dg_w16(uint16_t(unit(0) + UNIT_X), 5000);
      dg_w16(uint16_t(unit(0) + UNIT_Z), 5000);
      dg_w16(uint16_t(unit(0) + UNIT_ALT), 500);
      dg_w16(uint16_t(unit(0) + UNIT_FLAGS), 0x03);
      dg_w16(round_rec(0), uint16_t(5000 + off));
      dg_w16(uint16_t(round_rec(0) + 2), 5000);
      dg_w16(uint16_t(round_rec(0) + 4), 500);
      obj_overlay_frame();
      const bool hit = off < lim;
      EXPECT_EQ(g.kills, hit ? 1 : 0) << "E " << c.e << " F " << c.f << " offset " << off;
      EXPECT_EQ(dg_u16(round_rec(0)) == 0, hit);
      if (hit) {
        EXPECT_EQ(dg_s16(SORTY_EXPL_TIMER), 15) << "16, then one step of the explosion";
        EXPECT_TRUE(dg_u16(uint16_t(unit(0) + UNIT_FLAGS)) & 0x10);
      }
    }
  }
}

// An enemy round within 32 always shows the message and is spent; the
// blast radius is 32 / (4 - E): 8, 10, 16, 32 for levels 0 to 3, none at
// level 4.
TEST_F(Weapons, EnemyRoundBlastRadiusByLevel) {
  const int16_t radius[5] = {8, 10, 16, 32, 0};
  for (int16_t e = 0; e <= 4; e++) {
    for (int16_t off : {int16_t(radius[e] - 1), radius[e], int16_t(31)}) {
      if (off < 0) continue;
      SetUp();
      dg_w16(SORTY_ENEMY_LVL, uint16_t(e));
      const uint16_t r = round_rec(8);  // the first enemy round with 8 own slots
      dg_w16(r, uint16_t(10000 + off));
      dg_w16(uint16_t(r + 2), 10000);
      dg_w16(uint16_t(r + 4), 1000);
      obj_overlay_frame();
      EXPECT_EQ(g.blasts, off < radius[e] ? 1 : 0) << "level " << e << " offset " << off;
      const bool near = off < 32;
      EXPECT_EQ(g.posts, near ? std::vector<uint16_t>{TXT_GUN_HIT_SELF} : std::vector<uint16_t>{}) << "level " << e;
      EXPECT_EQ(dg_u16(r) == 0, near);
    }
  }
}

// The fire button puts round (frame_count >> 1) mod n ahead of the
// aircraft and spends 40 / F rounds of ammunition.
TEST_F(Weapons, GunFiresTheRoundOfTheFrameAndSpendsAmmo) {
  dg_w16(SORTY_AMMO, 1000);
  dg_w16(uint16_t(SORTY_KEY_BUTTON), 1);
  dg_w16(SORTY_FRAME_COUNT, 7);  // odd: k = 3 mod 8
  wpn_gun_update();
  EXPECT_EQ(dg_u16(SORTY_AMMO), 1000 - 10);
  EXPECT_EQ(dg_u16(SORTY_GUN_FIRING), 1);
  const uint16_t r = round_rec(3);
  // v = 112 / 4 = 28 along heading 0: dz = -28 (north), dx = 0.
  EXPECT_EQ(dg_u16(r), 10000);
  EXPECT_EQ(dg_u16(uint16_t(r + 2)), 10000 - 28);
  EXPECT_EQ(dg_u16(uint16_t(r + 4)), 1000 - 2);
  // The next update moves it one step on.
  dg_w16(SORTY_FRAME_COUNT, 8);
  wpn_gun_update();
  EXPECT_EQ(dg_u16(uint16_t(r + 2)), 10000 - 56);
  // Released on an odd frame: the round of that frame is cleared.
  dg_w16(uint16_t(SORTY_KEY_BUTTON), 0);
  dg_w16(SORTY_FRAME_COUNT, 7);
  wpn_gun_update();
  EXPECT_EQ(dg_u16(r), 0);
  EXPECT_EQ(dg_u16(SORTY_GUN_FIRING), 0);
}

// Each countermeasure key uses one round of its stock, even with no slot
// free; an empty stock stays at 0 and only says so.
TEST_F(Weapons, CountermeasureStocksGoDownByOne) {
  dg_w16(uint16_t(SORTY_CM_STOCK + 2), 5);
  wpn_release_countermeasure(1);
  EXPECT_EQ(dg_s16(uint16_t(SORTY_CM_STOCK + 2)), 4);
  EXPECT_EQ(dg_u16(uint16_t(cm(3) + 6)), 1) << "the first flare takes slot 3";
  EXPECT_EQ(dg_s16(uint16_t(cm(3) + 8)), (9 - 2 * 1) * 4);
  wpn_release_countermeasure(1);
  wpn_release_countermeasure(1);
  EXPECT_NE(dg_u16(uint16_t(cm(1) + 8)), 0);
  wpn_release_countermeasure(1);  // slots 1-3 busy: the round is used up
  EXPECT_EQ(dg_s16(uint16_t(SORTY_CM_STOCK + 2)), 1);
  dg_w16(uint16_t(SORTY_CM_STOCK + 6), 0);
  wpn_release_countermeasure(3);
  EXPECT_EQ(dg_s16(uint16_t(SORTY_CM_STOCK + 6)), 0);
  ASSERT_FALSE(g.posts.empty());
  EXPECT_EQ(g.posts.back(), TXT_CM_EMPTY);
  EXPECT_EQ(dg_u16(uint16_t(cm(0) + 8)), 0);
  // A decoy's timer is eight times a flare's.
  dg_w16(uint16_t(SORTY_CM_STOCK + 6), 1);
  wpn_release_countermeasure(3);
  EXPECT_EQ(dg_s16(uint16_t(cm(0) + 8)), (9 - 2 * 1) * 4 * 8);
}

// With the bay closed only a fuel tank leaves; the tank adds 1900 fuel.
TEST_F(Weapons, ClosedBayReleasesOnlyTheFuelTank) {
  weapon_class(6, 400, 20 << 6, 6, 4);
  store_class(2, 6);
  store_class(9, -2);
  station(0, 2, 1);
  station(1, 9, 1);
  dg_w16(SORTY_FUEL, 100);
  wpn_release();
  EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 2)), 1);
  ASSERT_FALSE(g.posts.empty());
  EXPECT_EQ(g.posts.back(), TXT_BAY_CLOSED);
  dg_w16(SORTY_SEL_BAY, 1);
  wpn_release();
  EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 6)), 0);
  EXPECT_EQ(dg_s16(SORTY_FUEL), 2000);
}

// Divisors the state can make zero: a frame time of 0 spends the whole
// ammunition down to the clamp's bound 0, and a class speed word whose
// (speed >> 6) + 1 is 0 gives the long life 999.
TEST_F(Weapons, ZeroDivisorsTakeTheClampsBound) {
  dg_w16(SORTY_FRAME_TIME, 0);
  dg_w16(SORTY_AMMO, 500);
  dg_w16(uint16_t(SORTY_KEY_BUTTON), 1);
  dg_w16(SORTY_FRAME_COUNT, 1);
  wpn_gun_update();
  EXPECT_EQ(dg_u16(SORTY_AMMO), 0);

  SetUp();
  weapon_class(6, 400, -64, 6, 4);
  store_class(2, 6);
  station(0, 2, 1);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN);
  wpn_release();
  EXPECT_EQ(dg_u16(uint16_t(slot(11) + TS_LIFE)), 999);

  // An enemy level of -1 or -2 leaves the gun's and the bomb's radius 0.
  SetUp();
  dg_w16(SORTY_ENEMY_LVL, 0xFFFF);
  dg_w16(SORTY_UNIT_COUNT, 1);
  dg_w16(uint16_t(unit(0) + UNIT_X), 5000);
  dg_w16(uint16_t(unit(0) + UNIT_Z), 5000);
  dg_w16(uint16_t(unit(0) + UNIT_FLAGS), 0x03);
  dg_w16(round_rec(0), 5000);
  dg_w16(uint16_t(round_rec(0) + 2), 5000);
  obj_overlay_frame();
  EXPECT_EQ(g.kills, 0);
}

// The seeker's cone: 1000h either side of the slot's heading (kind 3 has
// none), and a kind-0 heat seeker also needs the player's heading within
// 2000h of its own; 8000h off stays negative as a signed word and passes.
TEST_F(Weapons, SeekerConeByKind) {
  struct Case {
    int16_t dx;          // target offset east of the slot, 1000 north
    uint16_t own_heading;
    int16_t kind;
    int16_t seen;
  };
  const Case cases[] = {
      {0, 0, 2, 1},        {2000, 0, 2, 0},  // about 2D00h off bore
      {2000, 0, 3, 1},     {0, 0x2001, 0, 0},
      {0, 0x2000, 0, 1},   {0, 0x8000, 0, 1},
      {0, 0x2001, -1, 1},
  };
  for (const Case &c : cases) {
    missile(0, 10000, 11000, 1000, 0, 20, 5);
    dg_w16(SORTY_OWN_HEADING, c.own_heading);
    EXPECT_EQ(wpn_seeker_check(0, uint16_t(10000 + c.dx), 10000, 1000, c.kind), c.seen)
        << "dx " << c.dx << " heading " << c.own_heading << " kind " << c.kind;
  }
}

}  // namespace

namespace {

// The object search: nothing found is -1; an object standing exactly on a
// site is that site; any other becomes pseudo-site 0 with its map position
// and id + 100h, and a smoke owner of 0 is let go.
TEST_F(Weapons, ObjectSearchNamesTheSiteOrPseudoSiteZero) {
  wpn_calls.terr_find_scenery_at = [](int32_t, int32_t) -> uint16_t { return 0; };
  EXPECT_EQ(obj_find_at(100, 100), -1);

  wpn_calls.terr_find_scenery_at = [](int32_t, int32_t) -> uint16_t {
    dg_w8(SORTY_SCENERY_FOUND, 0x2A);
    dg_w32(uint16_t(SORTY_SCENERY_FOUND + SFOUND_X), uint32_t(g_found_x) << 5);
    dg_w32(uint16_t(SORTY_SCENERY_FOUND + SFOUND_Z), uint32_t(uint16_t(0x8000 - g_found_z)) << 5);
    return SORTY_SCENERY_FOUND;
  };
  place_site(4, 3000, 4000, 1, 1);
  g_found_x = 3000;
  g_found_z = 4000;
  EXPECT_EQ(obj_find_at(3001, 4001), 4);

  struct Case {
    int16_t owner_before, owner_after;
  };
  for (const Case c : {Case{0, -1}, Case{5, 5}}) {
    dg_w16(SORTY_SMOKE_OWNER, uint16_t(c.owner_before));
    g_found_x = 3100;
    g_found_z = 4200;
    EXPECT_EQ(obj_find_at(3100, 4200), 0);
    EXPECT_EQ(dg_u16(uint16_t(site(0) + SITE_X)), 3100);
    EXPECT_EQ(dg_u16(uint16_t(site(0) + SITE_Z)), 4200);
    EXPECT_EQ(dg_u16(uint16_t(site(0) + SITE_SCENERY)), 0x12A);
    EXPECT_EQ(dg_s16(SORTY_SMOKE_OWNER), c.owner_after);
  }
}

// One running countermeasure timer steps down per frame, the first one
// first; a decoy keeps lamp link 7 at 41 and puts it out on its last frame.
TEST_F(Weapons, CountermeasureTimersRunOneAtATime) {
  static std::vector<std::pair<int, int>> lamps;
  lamps.clear();
  wpn_calls.hud_lamp_update = [](int16_t l, int16_t v) { lamps.push_back({l, v}); };
  dg_w16(uint16_t(cm(0) + 6), 3);
  dg_w16(uint16_t(cm(0) + 8), 2);
  dg_w16(uint16_t(cm(2) + 6), 1);
  dg_w16(uint16_t(cm(2) + 8), 5);
  wpn_cm_tick();
  wpn_cm_tick();
  EXPECT_EQ(dg_u16(uint16_t(cm(0) + 8)), 0);
  EXPECT_EQ(dg_u16(uint16_t(cm(2) + 8)), 5);
  wpn_cm_tick();
  EXPECT_EQ(dg_u16(uint16_t(cm(2) + 8)), 4);
  const std::vector<std::pair<int, int>> want = {{7, 41}, {7, 0}};
  EXPECT_EQ(lamps, want);
}

}  // namespace

namespace {

// An air-to-air missile released with a unit ahead and off to one side
// steers onto it (its seeker sees the unit inside the cone) and kills it
// through the damage row; a unit it chases within 383 is marked.
TEST_F(Weapons, OwnMissileTracksAnAirUnitAndKillsIt) {
  weapon_class(7, 500, 30 << 6, 7, 4);
  store_class(1, 7);
  station(0, 1, 2);
  dg_w8(SORTY_OWN_FLAGS_LO, SORTY_FLAG_BAY_OPEN);
  dg_w16(SORTY_OWN_SPEED, 20 << 10);
  dg_w16(SORTY_UNIT_COUNT, 1);
  dg_w16(uint16_t(unit(0) + UNIT_X), 10150);
  dg_w16(uint16_t(unit(0) + UNIT_Z), 9000);
  dg_w16(uint16_t(unit(0) + UNIT_ALT), 1000);
  dg_w16(uint16_t(unit(0) + UNIT_FLAGS), 0x03);
  dg_w16(uint16_t(unit(0) + UNIT_SPEED), 1);
  wpn_release();
  EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 2)), 1);
  int f = 0;
  for (; f < 120 && g.kills == 0; f++) frames(1);
  ASSERT_EQ(g.killed, std::vector<int>{0}) << "no kill in " << f << " frames";
  EXPECT_TRUE(dg_u16(uint16_t(unit(0) + UNIT_FLAGS)) & 0x10);
  EXPECT_EQ(dg_s16(uint16_t(slot(11) + TS_LIFE)), 2 * 4);
}

}  // namespace

namespace {

// Jammers: the IR jammer (20h) blinds heat seekers, the ECM jammer (10h)
// the others; a jammed missile loses its lock beyond 256E + 384 and always
// when its kind is 1 or -1, and without a lock it strikes nobody.
TEST_F(Weapons, JammersBlindTheSeekersTheyFit) {
  struct Case {
    int16_t kind;
    uint8_t jammer;
    bool hits;
  };
  const Case cases[] = {
      {1, SORTY_FLAG_JAMMER1, false}, {2, SORTY_FLAG_JAMMER1, true},  // 400 is inside 640
      {1, SORTY_FLAG_JAMMER2, true},  {-1, SORTY_FLAG_JAMMER2, false},
      {-1, SORTY_FLAG_JAMMER1, true}, {-2, SORTY_FLAG_JAMMER2, true},
  };
  for (const Case &c : cases) {
    SetUp();
    weapon_class(5, 500, 20 << 6, c.kind, 4);
    missile(0, 10000, 10400, 1000, 0, 20, 5);
    dg_w8(SORTY_OWN_FLAGS_LO, c.jammer);
    frames(25);
    EXPECT_EQ(g.blasts, c.hits ? 1 : 0) << "kind " << c.kind << " jammer " << int(c.jammer);
  }
}

}  // namespace

// Radar detection of the own aircraft, a ground site's scan with its alert
// level, the defence network, the SAM launch and the per-frame threat
// display and scan schedule, on the synthetic flight image with numbers
// worked out from the formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/sorty_image.h"
#include "flight/sim_adapt.h"
#include "flight/sim_step.h"
#include "flight/sim_threat.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

std::vector<std::string> g_log;
void put(const std::string &s) { g_log.push_back(s); }
bool logged(const std::string &s) {
  for (const auto &l : g_log)
    if (l == s) return true;
  return false;
}

void plant_text(uint16_t at, const char *s) {
  for (size_t i = 0; i <= strlen(s); i++) dg_w8(uint16_t(at + i), uint8_t(s[i]));
}
std::string dg_text(uint16_t at) {
  std::string s;
  for (uint16_t i = 0; i < 200 && dg_u8(uint16_t(at + i)); i++) s += char(dg_u8(uint16_t(at + i)));
  return s;
}

uint16_t site_at(uint16_t i, uint16_t f) { return uint16_t(sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i) + f); }
uint16_t track_at(uint16_t i, uint16_t f) { return uint16_t(sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, i) + f); }

constexpr uint16_t EMITTER = 3;        // the test's radar type, also its missile class
constexpr uint16_t SITE_X0 = 8000, SITE_Z0 = 20000;

struct Threat : ::testing::Test {
  ThreatCalls saved_calls{};
  SimLater saved_later{};
  SimStepCalls saved_step{};
  void SetUp() override {
    saved_calls = threat_calls;
    saved_later = sim_later;
    saved_step = sim_step_calls;
    reset();
  }
  // A fresh image and state, the recording rows in place.
  static void reset() {
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    g_log.clear();
    threat_calls = threat_calls_default();
    threat_calls.snd_cue = [](uint16_t c, uint16_t p) { put("cue " + std::to_string(c) + " " + std::to_string(p)); };
    threat_calls.frame_rate_halve = [] { put("halve"); };
    threat_calls.msg_post = [](uint16_t at) { put("post " + dg_text(at)); };
    threat_calls.msg_site_label = [](uint16_t s) { plant_text(SORTY_MSG_BUF, ("SITE" + std::to_string(s)).c_str()); };
    threat_calls.hud_threat_bar = [](int16_t v, uint16_t c, int16_t y0, int16_t y1) {
      put("bar " + std::to_string(v) + " " + std::to_string(c) + " " + std::to_string(y0) + " " + std::to_string(y1));
    };
    threat_calls.mfd_map_plot = [](uint16_t x, uint16_t z, int16_t c, int16_t big) -> int16_t {
      put("plot " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(c) + " " + std::to_string(big));
      return 0;
    };
    threat_calls.mfd_map_arc = [](uint16_t x, uint16_t z, int16_t r, uint16_t c, uint16_t j, int16_t a, int16_t b) {
      put("arc " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(r) + " " + std::to_string(c) +
          " " + std::to_string(j) + " " + std::to_string(a) + " " + std::to_string(b));
    };
    threat_calls.mfd_nav_page = [] { put("nav"); };

    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_ENEMY_LVL, 1);
    dg_w16(SORTY_ORDERS_LVL, 1);
    dg_w16(SORTY_OWN_HEADING, 0x4000);
    dg_w16(SORTY_OWN_VIEW_ALT, 1000);
    dg_w16(SORTY_RADAR_SIGNATURE, 0);
    dg_w16(SORTY_NEAREST_DIST, 0x600);
    dg_w16(SORTY_THREAT_SITE_COUNT, 4);
    dg_w16(SORTY_SITE_COUNT, 4);
    dg_w16(SORTY_SITE_SPLIT, 4);
    dg_w16(SORTY_ALERT_SPAN, 1000);
    for (uint16_t i = 0; i < 256; i++) dg_w8(uint16_t(SORTY_TERRAIN_CLASS_GRID + i), 0x0C);
    const uint16_t e = sorty_rec(SORTY_EMITTER_TYPE_REC, SORTY_EMITTER_TYPE_REC_SIZE, EMITTER);
    dg_w16(uint16_t(e + EMITTER_RANGE), 100);
    dg_w16(uint16_t(e + EMITTER_POWER), 50);
    dg_w8(uint16_t(e + EMITTER_FLAGS), 0);
    const uint16_t w = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, EMITTER);
    plant_text(uint16_t(w + WCLASS_NAME), "SA-T");
    dg_w16(uint16_t(w + WCLASS_RANGE), 200);
    dg_w16(uint16_t(w + WCLASS_SPEED), 64 * 20);
    plant_text(SORTY_TEXT_DETECTED, " SEES");
    plant_text(SORTY_TEXT_FULL_ALERT, " ALERT");
    plant_text(SORTY_TEXT_LAUNCH, " FIRES ");
    for (uint16_t i = 0; i < 4; i++) {
      dg_w16(site_at(i, SITE_X), uint16_t(SITE_X0 + 4000 * i));
      dg_w16(site_at(i, SITE_Z), SITE_Z0);
    }
  }
  void TearDown() override {
    threat_calls = saved_calls;
    sim_later = saved_later;
    sim_step_calls = saved_step;
  }
  // The own aircraft due south of site i by dist x 64 map units: the
  // bearing from the site is 0, the aspect abeam (heading 4000h).
  static void own_south_of(uint16_t i, int16_t dist) {
    dg_w16(SORTY_OWN_X, dg_u16(site_at(i, SITE_X)));
    dg_w16(SORTY_OWN_Z, uint16_t(dg_u16(site_at(i, SITE_Z)) - 64 * dist));
  }
};

TEST_F(Threat, SignalInsideTheConeAboveItAndBeyondTheRange) {
  // range 100, power 50, E = 1 and class byte 0Ch: s = ((53 x 12 x (100 - d)
  // / 100) >> 1) x ((64 + 32) >> 1) >> 4, the aspect being 64 abeam.
  auto worked = [](int d) {
    const int q = 53 * 12 * (100 - d) / 100;
    return int16_t(int16_t((q >> 1) * 48) >> 4);
  };
  struct Case {
    int16_t dist;
    uint16_t view_alt;
    int16_t expected;
    const char *what;
  } cases[] = {
      {20, 1000, worked(20), "inside the cone"},         // 762
      {20, 20480, worked(20), "at the cone's edge"},     // 20480 >> 10 = 20, not above 20
      {20, 21504, 0, "above the cone"},                  // 21 > 20
      {150, 1000, worked(150), "beyond the range"},      // -477: negative
  };
  for (const Case &c : cases) {
    own_south_of(0, c.dist);
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    uint16_t b = 0xAAAA;
    int16_t d = 0x5555;
    EXPECT_EQ(det_radar_signal(SITE_X0, SITE_Z0, 0, EMITTER, &b, &d), c.expected) << c.what;
    EXPECT_EQ(b, 0) << c.what;
    EXPECT_EQ(d, c.dist) << c.what;
  }
  EXPECT_EQ(worked(20), 762);
  EXPECT_EQ(worked(150), -477);
}

TEST_F(Threat, SignalEdgeCases) {
  own_south_of(0, 20);
  // No radar: nothing written.
  for (uint16_t e : {uint16_t(0), uint16_t(0xFFFF)}) {
    uint16_t b = 0xAAAA;
    int16_t d = 0x5555;
    EXPECT_EQ(det_radar_signal(SITE_X0, SITE_Z0, 0, e, &b, &d), 0);
    EXPECT_EQ(b, 0xAAAA);
    EXPECT_EQ(d, 0x5555);
  }
  // The bay option halves the signal: 762 >> 1.
  comm_w16(uint16_t(COMM_PILOT + PILOT_BAY_OPTION_AT), 1);
  EXPECT_EQ(det_radar_signal(SITE_X0, SITE_Z0, 0, EMITTER, nullptr, nullptr), 381);
  comm_w16(uint16_t(COMM_PILOT + PILOT_BAY_OPTION_AT), 0);
  // A signal with the signature above 100 halves the frame rate.
  EXPECT_TRUE(logged("halve"));
  g_log.clear();
  own_south_of(0, 99);  // (53 x 12 x 1 / 100 = 6) >> 1 = 3; 3 x 48 >> 4 = 9
  EXPECT_EQ(det_radar_signal(SITE_X0, SITE_Z0, 0, EMITTER, nullptr, nullptr), 9);
  EXPECT_FALSE(logged("halve"));
  // A radar of range 0 has nothing to fall over: the signal is the 0 of
  // its range's end, never a division by zero.
  dg_w16(uint16_t(sorty_rec(SORTY_EMITTER_TYPE_REC, SORTY_EMITTER_TYPE_REC_SIZE, EMITTER) + EMITTER_RANGE), 0);
  EXPECT_EQ(det_radar_signal(SITE_X0, SITE_Z0, 0, EMITTER, nullptr, nullptr), 0);
}

TEST_F(Threat, SiteAtFullAlertLaunchesAtThePlayerWithTheStatedParameters) {
  const uint16_t i = 2;
  dg_w16(site_at(i, SITE_EMITTER), EMITTER);
  dg_w16(site_at(i, SITE_ALERT), 240);
  dg_w16(site_at(i, SITE_FLAGS), DET_SITE_FULL_ALERT | DET_SITE_REPORTED);
  own_south_of(i, 20);
  det_site_radar_update(i);
  // v = 762: t = (1 + 1 + 1) x 16 + 240 = 288, alert 255, the network is
  // alerted (t > 127), and with close_prev 0 <= E, alert above 192, a
  // nearest site beyond 500h and full alert already given, slot 2 & 7 fires.
  EXPECT_EQ(dg_u16(site_at(i, SITE_ALERT)), 255);
  EXPECT_EQ(dg_u16(SORTY_ALERT_TIMER), 1000);
  EXPECT_EQ(dg_u16(SORTY_LAST_SEEN_X), dg_u16(SORTY_OWN_X));
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_C0B6), 255);
  EXPECT_EQ(dg_u16(SORTY_STEP_LOCK_WARNING), 1);
  EXPECT_EQ(dg_u16(SORTY_LAMP_TIMER_RADAR), 8);
  EXPECT_EQ(dg_u16(site_at(i, SITE_FLAGS)), DET_SITE_FULL_ALERT | DET_SITE_REPORTED | DET_SITE_ON_RADAR);
  EXPECT_EQ(dg_u16(track_at(2, 0)), SITE_X0 + 8000 + 8);
  EXPECT_EQ(dg_u16(track_at(2, 2)), SITE_Z0);
  EXPECT_EQ(dg_s16(track_at(2, 4)), 0);
  EXPECT_EQ(dg_s16(track_at(2, 6)), 1);
  EXPECT_EQ(dg_u16(track_at(2, 8)), 0);        // the bearing from the site
  EXPECT_EQ(dg_u16(track_at(2, 10)), 0x4000);  // straight up
  EXPECT_EQ(dg_s16(track_at(2, 14)), 4 * 200 * 16);
  EXPECT_EQ(dg_s16(track_at(2, 16)), EMITTER);
  EXPECT_EQ(dg_s16(track_at(2, 22)), i);
  EXPECT_EQ(comm_u16(COMM_ENEMY_LAUNCHES), 1);
  EXPECT_TRUE(logged("post SITE2 FIRES SA-T"));
  EXPECT_TRUE(logged("cue 8 1"));
  // The display: colour 17 for v above 100, bar min(762, 99).
  EXPECT_TRUE(logged("bar 99 17 1 4"));
  EXPECT_EQ(dg_s16(SORTY_THREAT_RANGE), 762 * 20 / 100);
  EXPECT_EQ(dg_s16(SORTY_THREAT_TIMER), 4);
  EXPECT_EQ(dg_s16(SORTY_THREAT_SOURCE), i);
  EXPECT_EQ(dg_s16(SORTY_THREAT_ARC_LO), -32);
  EXPECT_EQ(dg_s16(SORTY_THREAT_ARC_HI), 32);

  // A busy slot is not taken again.
  g_log.clear();
  det_site_radar_update(i);
  EXPECT_EQ(comm_u16(COMM_ENEMY_LAUNCHES), 1);
}

TEST_F(Threat, LaunchedMissileHitsThroughTheDamageRows) {
  sim_threat_wire();
  const uint16_t i = 1;
  dg_w16(site_at(i, SITE_EMITTER), EMITTER);
  dg_w16(site_at(i, SITE_ALERT), 250);
  dg_w16(site_at(i, SITE_FLAGS), DET_SITE_FULL_ALERT);
  own_south_of(i, 20);
  det_site_radar_update(i);
  ASSERT_NE(dg_s16(track_at(1, 14)), 0);
  // E = 1: the blast draws two damage bits, bit (rand >> 12) & 15 each.
  srand_fn(7);
  const int16_t r1 = rand_fn(), r2 = rand_fn();
  const uint16_t bits = uint16_t((1u << ((r1 >> 12) & 15)) | (1u << ((r2 >> 12) & 15)));
  srand_fn(7);
  // The weapons area's flight of the slot, cut down to its hit rule: it
  // climbs out and closes at its class speed until d + height / 32 falls
  // below 8 x speed / F, then blasts the aircraft through the adapter.
  const int16_t speed = 20, ft = 4;
  int16_t dist = int16_t(64 * 20);
  int hits = 0;
  for (int frame = 0; frame < 200 && dg_s16(track_at(1, 14)) > 4 * ft; frame++) {
    dist = int16_t(dist > speed * 4 / ft ? dist - speed * 4 / ft : 0);
    if (dist < 8 * speed / ft) {
      sim_dmg_player_blast();
      hits++;
      dg_w16(track_at(1, 14), uint16_t(2 * ft));
    }
  }
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(dg_u16(SORTY_HITS), 2);
  EXPECT_EQ(dg_u16(SORTY_DAMAGE_BITS), bits);
  EXPECT_EQ(dg_u16(SORTY_HIT_FLASH), 1);
}

TEST_F(Threat, WiringFillsTheStepAndAdapterRows) {
  sim_step_calls = {};
  sim_later = {};
  sim_threat_wire();
  EXPECT_EQ(sim_step_calls.hud_threat_update, &hud_threat_update);
  EXPECT_EQ(sim_step_calls.terr_find_scenery_at, &terr_find_scenery_at);
  EXPECT_NE(sim_step_calls.mission_target_done, nullptr);
  EXPECT_NE(sim_step_calls.terr_set_scenery_state, nullptr);
  EXPECT_EQ(sim_later.dmg_player_blast, &dmg_player_blast);
  EXPECT_EQ(sim_later.dmg_wobj_destroyable, &dmg_wobj_destroyable);
  EXPECT_NE(sim_later.dmg_unit_kill, nullptr);
  EXPECT_NE(sim_later.dmg_object_destroy, nullptr);
  // The world step's delivery check completes a target through its row.
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + MTARGET_KIND), 4);
  sim_step_calls.mission_target_done(0);
  EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_HI) & SORTY_FLAG2_PRIMARY_DONE, SORTY_FLAG2_PRIMARY_DONE);
}

TEST_F(Threat, FullAlertMessageNoLaunchForTypeTwentyOneOrANearSite) {
  const uint16_t i = 3;
  dg_w16(site_at(i, SITE_EMITTER), EMITTER);
  dg_w16(site_at(i, SITE_ALERT), 240);
  own_south_of(i, 20);
  det_site_radar_update(i);
  EXPECT_EQ(dg_u16(site_at(i, SITE_FLAGS)) & DET_SITE_FULL_ALERT, DET_SITE_FULL_ALERT);
  EXPECT_EQ(dg_u16(SORTY_LAUNCH_WARN_COUNT), 1);
  EXPECT_TRUE(logged("post SITE3 ALERT"));
  EXPECT_TRUE(logged("post SITE3 SEES"));  // its first detection
  EXPECT_EQ(dg_s16(track_at(3, 14)), 0);
  const int16_t n = dg_s16(SORTY_EVENT_COUNT);
  ASSERT_GE(n, 1);
  EXPECT_EQ(dg_u8(uint16_t(sorty_rec(SORTY_EVENT_LOG, SORTY_EVENT_LOG_SIZE, uint16_t(n - 1)) + 4)), 7);
  EXPECT_EQ(dg_u8(uint16_t(sorty_rec(SORTY_EVENT_LOG, SORTY_EVENT_LOG_SIZE, uint16_t(n - 1)) + 5)), i);

  struct Case {
    uint16_t type;
    int16_t nearest;
    int16_t close_prev;
  } quiet[] = {{21, 0x600, 0}, {EMITTER, 0x500, 0}, {EMITTER, 0x600, 2}};
  for (const Case &c : quiet) {
    reset();
    dg_w16(site_at(i, SITE_EMITTER), c.type);
    const uint16_t e = sorty_rec(SORTY_EMITTER_TYPE_REC, SORTY_EMITTER_TYPE_REC_SIZE, c.type);
    dg_w16(uint16_t(e + EMITTER_RANGE), 100);
    dg_w16(uint16_t(e + EMITTER_POWER), 50);
    dg_w16(site_at(i, SITE_ALERT), 250);
    dg_w16(site_at(i, SITE_FLAGS), DET_SITE_FULL_ALERT);
    dg_w16(SORTY_NEAREST_DIST, uint16_t(c.nearest));
    dg_w16(SORTY_CLOSE_PREV, uint16_t(c.close_prev));
    own_south_of(i, 20);
    det_site_radar_update(i);
    EXPECT_EQ(dg_u16(site_at(i, SITE_ALERT)), 255) << c.type;
    EXPECT_EQ(dg_u16(SORTY_STEP_LOCK_WARNING), 0) << c.type;
    EXPECT_EQ(dg_s16(track_at(3, 14)), 0) << c.type;
    EXPECT_EQ(comm_u16(COMM_ENEMY_LAUNCHES), 0) << c.type;
  }
}

TEST_F(Threat, AlertDecaysOutOfSightAndTheNetworkRaisesItsFloor) {
  dg_w16(site_at(0, SITE_EMITTER), EMITTER);
  dg_w16(site_at(0, SITE_ALERT), 20);
  dg_w16(site_at(0, SITE_FLAGS), DET_SITE_ON_RADAR | DET_SITE_REPORTED);
  own_south_of(0, 150);  // -477: beyond the range, v < 101
  det_site_radar_update(0);
  EXPECT_EQ(dg_u16(site_at(0, SITE_ALERT)), 4);
  EXPECT_EQ(dg_u16(site_at(0, SITE_FLAGS)), DET_SITE_REPORTED);
  det_site_radar_update(0);
  EXPECT_EQ(dg_u16(site_at(0, SITE_ALERT)), 0);

  // The network: sites with an emitter below site_split are raised to
  // (O - 1 + E) x 16 = 16 at least; a decoy in the air is what they saw.
  dg_w16(SORTY_ORDERS_LVL, 1);
  dg_w16(SORTY_ENEMY_LVL, 0);
  dg_w16(site_at(1, SITE_EMITTER), EMITTER);
  dg_w16(site_at(1, SITE_ALERT), 100);
  dg_w16(SORTY_SITE_SPLIT, 3);
  dg_w16(site_at(3, SITE_EMITTER), EMITTER);
  dg_w16(uint16_t(SORTY_COUNTERMEASURE_SLOT + 8), 9);
  dg_w16(SORTY_COUNTERMEASURE_SLOT, 1234);
  dg_w16(uint16_t(SORTY_COUNTERMEASURE_SLOT + 2), 4321);
  det_alert_network();
  EXPECT_EQ(dg_u16(site_at(0, SITE_ALERT)), 0);  // (1 - 1 + 0) x 16 = 0
  dg_w16(SORTY_ENEMY_LVL, 2);
  det_alert_network();
  EXPECT_EQ(dg_u16(site_at(0, SITE_ALERT)), 32);
  EXPECT_EQ(dg_u16(site_at(1, SITE_ALERT)), 100);
  EXPECT_EQ(dg_u16(site_at(2, SITE_ALERT)), 0);  // no emitter
  EXPECT_EQ(dg_u16(site_at(3, SITE_ALERT)), 0);  // past the split
  EXPECT_EQ(dg_u16(SORTY_LAST_SEEN_X), 1234);
  EXPECT_EQ(dg_u16(SORTY_LAST_SEEN_Z), 4321);
}

TEST_F(Threat, SchedulerScansOnCountFourAndQuietSitesSleep) {
  dg_w16(SORTY_THREAT_TIMER, 0xFFFF);  // no threat shown
  dg_w16(SORTY_ORDERS_LVL, 0);
  dg_w16(SORTY_FRAME_COUNT, 1024);  // -(1024 >> 10) = FFFFh: phase (-i) & 7
  for (uint16_t i = 0; i < 4; i++) dg_w16(site_at(i, SITE_EMITTER), EMITTER);
  dg_w16(site_at(0, SITE_SCAN), 5);   // phase 0: scans on 4
  dg_w16(site_at(1, SITE_SCAN), 5);   // phase 7 > 1 + 0, alert 0: sleeps
  dg_w16(site_at(1, SITE_FLAGS), DET_SITE_SCANNING);
  dg_w16(site_at(2, SITE_SCAN), 1);   // phase 6, but alert 8: restarts
  dg_w16(site_at(2, SITE_ALERT), 8);
  dg_w16(site_at(3, SITE_FLAGS), SITE_F_DESTROYED | DET_SITE_SCANNING);
  own_south_of(0, 150);
  hud_threat_update();
  EXPECT_EQ(dg_s16(site_at(0, SITE_SCAN)), 4);
  EXPECT_EQ(dg_u16(site_at(0, SITE_FLAGS)) & DET_SITE_SCANNING, DET_SITE_SCANNING);
  EXPECT_EQ(dg_s16(site_at(1, SITE_SCAN)), 5);
  EXPECT_EQ(dg_u16(site_at(1, SITE_FLAGS)) & DET_SITE_SCANNING, 0);
  // (4 << 8) / ((8 >> 2) + 16) + 2 = 1024 / 18 + 2 = 58.
  EXPECT_EQ(dg_s16(site_at(2, SITE_SCAN)), 58);
  EXPECT_EQ(dg_u16(site_at(3, SITE_FLAGS)), SITE_F_DESTROYED);
  EXPECT_EQ(dg_s16(SORTY_THREAT_TIMER), -2);
}

TEST_F(Threat, BarsAndTheGrowingRingOnTheMap) {
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w16(SORTY_LMFD_OFF, 0);
  dg_w16(SORTY_RMFD_PAGE, 20);
  dg_w16(SORTY_RADAR_SIGNATURE, 30);
  dg_w16(SORTY_THREAT_TIMER, 0);
  hud_threat_update();
  EXPECT_TRUE(logged("bar 70 1 0 10"));
  EXPECT_TRUE(logged("bar -30 42 0 10"));
  EXPECT_TRUE(logged("nav"));
  EXPECT_EQ(dg_s16(SORTY_THREAT_ARC_HI), 256);
  EXPECT_EQ(dg_s16(SORTY_SIG_SHOWN), 30);

  // The ring: threat_range x clamp(F - timer, 1, F) / F, << 6; with
  // frame_time 0 the division has no divisor and the ring stands at its
  // full size, the clamp's bound.
  struct Case {
    int16_t ft, timer, range;
    uint16_t detail;
    int16_t radius, range_after;
    const char *plot_colour;
  } cases[] = {
      {4, 3, 5, 1, (5 * 1 / 4) << 6, 5, "15"},
      {4, 2, 5, 1, (5 * 2 / 4) << 6, 5, "0"},
      {4, 3, 5, 0, 5 << 6, 0, "15"},
      {0, 3, 5, 1, 5 << 6, 5, "15"},
  };
  for (const Case &c : cases) {
    g_log.clear();
    dg_w16(SORTY_FRAME_TIME, uint16_t(c.ft));
    dg_w16(SORTY_THREAT_TIMER, uint16_t(c.timer));
    dg_w16(SORTY_THREAT_RANGE, uint16_t(c.range));
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    dg_w16(SORTY_THREAT_SOURCE, 1);
    dg_w16(SORTY_THREAT_COLOUR, 41);
    hud_threat_update();
    const std::string at = std::to_string(SITE_X0 + 4000) + " " + std::to_string(SITE_Z0);
    EXPECT_TRUE(logged("plot " + at + " " + c.plot_colour + " 1")) << c.ft << " " << c.timer;
    EXPECT_TRUE(logged("arc " + at + " " + std::to_string(c.radius) + " 41 0 0 256")) << c.ft << " " << c.timer;
    EXPECT_EQ(dg_s16(SORTY_THREAT_RANGE), c.range_after);
  }
}

}  // namespace

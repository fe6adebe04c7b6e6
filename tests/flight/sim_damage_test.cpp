// Damage to the own aircraft, killed units, destroyed sites and scenery
// with their wrecks and completed targets, and the scenery search, on the
// synthetic flight image with a small planted scenery world.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/sorty_image.h"
#include "flight/sim_threat.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

// The hooks in the fixture are lambdas without captures, so what they see has to go into a global;
// reset() empties it at the start of each case.
std::vector<std::string> g_log;
void put(const std::string &s) { g_log.push_back(s); }
// Matches a whole entry such as "cue 4 2", at any place in the log; neither the order nor the
// number of calls is tested by this.
bool logged(const std::string &s) {
  for (const auto &l : g_log)
    if (l == s) return true;
  return false;
}
// The loop runs to strlen inclusive, so the terminating zero is written too and a shorter text
// replaces a longer one without leaving its tail readable.
void plant_text(uint16_t at, const char *s) {
  for (size_t i = 0; i <= strlen(s); i++) dg_w8(uint16_t(at + i), uint8_t(s[i]));
}
// Stops at the zero byte or after 200 bytes, so a buffer without a terminator still gives a
// bounded string.
std::string dg_text(uint16_t at) {
  std::string s;
  for (uint16_t i = 0; i < 200 && dg_u8(uint16_t(at + i)); i++) s += char(dg_u8(uint16_t(at + i)));
  return s;
}
// Gives the address of field f in site i, not its value; callers wrap it in dg_u16 to read or pass
// it to dg_w16 to write. unit_at does the same for the unit records.
uint16_t site_at(uint16_t i, uint16_t f) { return uint16_t(sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i) + f); }
uint16_t unit_at(uint16_t i, uint16_t f) { return uint16_t(sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i) + f); }
struct Event {
  uint8_t code, value;
};
// Entries are appended, so the newest is at count - 1; its bytes 4 and 5 hold the code and the
// value. An empty log gives {0, 0}, which lets a case with expected code 0 stand for "no event".
Event last_event() {
  const int16_t n = dg_s16(SORTY_EVENT_COUNT);
  if (n <= 0) return {0, 0};
  const uint16_t r = sorty_rec(SORTY_EVENT_LOG, SORTY_EVENT_LOG_SIZE, uint16_t(n - 1));
  return {dg_u8(uint16_t(r + 4)), dg_u8(uint16_t(r + 5))};
}

// The scenery world: every tile of type 0; level 1 type 0 lists one
// object of class 5 at (+100, -40) from its cell's centre; level 2 type 0
// lists (when asked for) one of class 6 at (+500, +520).
constexpr uint8_t WRECK_HARD = 40;
// 10 x 4096 + 2048 = 43008. As a map position this is x = 43008 >> 5 = 1344 and z = 32768 - 1344 =
// 31424, so a site placed there is searched for at exactly this world point.
constexpr int32_t CELL10_CENTRE = 10 * 4096 + 0x800;  // world x and z of the searched point
// The map position whose world point is the cell centre: x << 5 and
// (8000h - z) << 5 give 43008.
constexpr uint16_t SITE_MX = 43008 >> 5, SITE_MZ = 0x8000 - (43008 >> 5);

// Writes the tables the scenery search walks. It must follow reset(), which loads the image again,
// and a case that wants another class setting has to change it after this call.
void plant_world(bool level2_object) {
  for (int l = 0; l < 5; l++) dg_w16(uint16_t(SORTY_LEVEL_BOUND + 2 * l), 64);
  // The searched cell comes first, then its four edge neighbours, then the four corners. The
  // entries are paired by index, so ox and oz have to be changed together.
  const int16_t ox[9] = {0, -1, 1, 0, 0, -1, -1, 1, 1}, oz[9] = {0, 0, 0, -1, 1, -1, 1, -1, 1};
  for (int c = 0; c < 9; c++) {
    dg_w16(uint16_t(SORTY_CELL_ORDER_X + 2 * c), uint16_t(ox[c]));
    dg_w16(uint16_t(SORTY_CELL_ORDER_Z + 2 * c), uint16_t(oz[c]));
  }
  // The origin table is indexed by -1, 0 and 1, so its first entry lies two bytes below the named
  // address. The entries become -4096, 0 and 4096, one cell's width apart.
  for (int o = -1; o <= 1; o++) dg_w16(uint16_t(SORTY_CELL_ORIGIN_TAB + 2 * o), uint16_t(4096 * o));
  // A scenery record is 7 bytes: three words and the class id in byte 6. The second record
  // therefore starts at + 7, and its words lie at odd distances from the first.
  const uint16_t r1 = SORTY_SCENERY_REC, r2 = uint16_t(SORTY_SCENERY_REC + 7);
  // Each level owns 32 entries in the list and count tables, so type 0 of level 1 is entry 32 and
  // type 0 of level 2 is entry 64.
  dg_w16(uint16_t(SORTY_SCENERY_LIST + 2 * 32), r1);
  dg_w16(uint16_t(SORTY_SCENERY_COUNTS + 2 * 32), 1);
  dg_w16(uint16_t(SORTY_SCENERY_LIST + 2 * 64), r2);
  // The level 2 record is written in both cases; a count of 0 is what hides it from the search.
  dg_w16(uint16_t(SORTY_SCENERY_COUNTS + 2 * 64), level2_object ? 1 : 0);
  const int16_t rec[2][3] = {{100, -40, 0}, {500, 520, 0}};
  const uint8_t ids[2] = {5, 6};
  for (int k = 0; k < 2; k++) {
    const uint16_t r = k ? r2 : r1;
    for (int w = 0; w < 3; w++) dg_w16(uint16_t(r + 2 * w), uint16_t(rec[k][w]));
    dg_w8(uint16_t(r + 6), ids[k]);
    dg_w8(uint16_t(SORTY_CLASS_KIND + ids[k]), 1);     // kind 1: a hard target
    // Marks the class as known in this theatre. The search test clears this byte for class 5 to
    // make the object invisible unless any class is accepted.
    dg_w8(uint16_t(SORTY_THEATRE_CLASS + ids[k]), 1);
  }
  dg_w8(SORTY_WRECK_SHAPE_HARD, WRECK_HARD);
  dg_w8(SORTY_WRECK_SHAPE_SOFT, 41);
  dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * 5), 0x0010);  // class 5 draws bank 0 shape 16
  dg_w16(SORTY_CLASS_TAB_PTR, SORTY_GLSMR_CLASS);       // whose class byte has no wreck mark
}

// The hook table is saved once in SetUp and put back in TearDown. The tests call reset() again for
// each case, so the saving must stay out of reset(), or the recording hooks would be saved as the
// originals.
struct Damage : ::testing::Test {
  ThreatCalls saved{};
  void SetUp() override {
    saved = threat_calls;
    reset();
  }
  // Has to return void because ASSERT_TRUE leaves the function with a plain return.
  static void reset() {
    ASSERT_TRUE(fx_sorty_load());
    prog_comm_init();
    g_log.clear();
    // The defaults replace the whole table, so they have to be set before the single hooks below
    // are put over them.
    threat_calls = threat_calls_default();
    threat_calls.snd_cue = [](uint16_t c, uint16_t p) { put("cue " + std::to_string(c) + " " + std::to_string(p)); };
    threat_calls.mfd_refresh = [](uint16_t p) { put("refresh " + std::to_string(p)); };
    // Stands in for the label routine by leaving "SITE3" for site 3 in the message buffer, where
    // the code under test goes on building its text.
    threat_calls.msg_site_label = [](uint16_t s) { plant_text(SORTY_MSG_BUF, ("SITE" + std::to_string(s)).c_str()); };
    threat_calls.mfd_map_redraw = [](uint16_t, uint16_t) { put("map redraw"); };
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_ENEMY_LVL, 2);
    // Starts the smoke owner at -1, which is no site index, so that an owner of 0 can be told from
    // an untouched word.
    dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
    plant_text(SORTY_TEXT_PRIMARY_DONE, "PRIMARY DONE");
    plant_text(SORTY_TEXT_SECONDARY_DONE, "SECOND DONE");
  }
  void TearDown() override { threat_calls = saved; }
};

// Enemy level E gives E + 1 draws: level 3 gives four, and level -1 gives none but still
// refreshes, sounds and flashes. Test mode suppresses the draws and all three of those effects.
TEST_F(Damage, PlayerBlastDrawsOneBitPerEnemyLevelStep) {
  struct Case {
    bool test_mode;
    int16_t enemy;
    int draws;
  } cases[] = {{false, 0, 1}, {false, 3, 4}, {false, -1, 0}, {true, 3, 0}};
  for (const Case &c : cases) {
    reset();
    dg_w16(SORTY_ENEMY_LVL, uint16_t(c.enemy));
    dg_w16(SORTY_HITS, 2);
    if (c.test_mode) dg_w8(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_TEST_MODE);
    // The expected mask is worked out first from the same seed; seeding again below makes the
    // blast draw the same numbers. Any extra draw inside dmg_player_blast would break the match.
    srand_fn(99);
    uint16_t bits = 0;
    for (int n = 0; n < c.draws; n++) bits = uint16_t(bits | (1u << ((rand_fn() >> 12) & 15)));
    srand_fn(99);
    dmg_player_blast();
    EXPECT_EQ(dg_u16(SORTY_DAMAGE_BITS), bits) << c.enemy;
    // Counts draws, not distinct bits: two draws of the same bit add 2 here but set only one bit
    // in the mask. Starting from 2 shows that the count is added to, not overwritten.
    EXPECT_EQ(dg_u16(SORTY_HITS), 2 + c.draws) << c.enemy;
    EXPECT_EQ(logged("refresh 22"), !c.test_mode) << c.enemy;
    EXPECT_EQ(logged("cue 4 2"), !c.test_mode) << c.enemy;
    EXPECT_EQ(dg_u16(SORTY_HIT_FLASH), c.test_mode ? 0 : 1) << c.enemy;
  }
}

TEST_F(Damage, TargetsAreDoneOnce) {
  struct Case {
    uint16_t which, kind;
    uint8_t event;  // 0: none
    uint16_t wp_active;
    uint8_t flag;
    const char *msg;
  } cases[] = {
      {0, 2, 0, 2, SORTY_FLAG2_PRIMARY_DONE, "PRIMARY DONE"},
      {0, 3, 0x8B, 2, SORTY_FLAG2_PRIMARY_DONE, "PRIMARY DONE"},
      {1, 4, 0x4B, 1, SORTY_FLAG2_SECONDARY_DONE, "SECOND DONE"},
  };
  for (const Case &c : cases) {
    reset();
    // Each mission target entry is 18 bytes, so which = 1 selects the secondary one.
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 18 * c.which + MTARGET_KIND), c.kind);
    EXPECT_EQ(mission_target_done(c.which), 1);
    EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_HI), c.flag);
    EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), c.wp_active);
    EXPECT_EQ(dg_text(SORTY_MSG_BUF), c.msg);
    EXPECT_EQ(last_event().code, c.event);
    const int16_t events = dg_s16(SORTY_EVENT_COUNT);
    // A marker text, so that a second completion which wrote the same message again would be
    // noticed.
    plant_text(SORTY_MSG_BUF, "untouched");
    EXPECT_EQ(mission_target_done(c.which), 0);
    EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), events);
    EXPECT_EQ(dg_text(SORTY_MSG_BUF), "untouched");
  }
  // Both done: the route points at the third waypoint.
  EXPECT_EQ(mission_target_done(0), 1);
  // There is no reset after the loop, so the secondary target finished by the last case still
  // counts. The check depends on that case staying last.
  EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), 3);
}

TEST_F(Damage, UnitKillCountsOnceAndParksAStandingUnit) {
  const uint16_t type = 4;
  const uint16_t t = sorty_rec(SORTY_AIRCRAFT_TYPE_REC, SORTY_AIRCRAFT_TYPE_REC_SIZE, type);
  plant_text(uint16_t(t + ACTYPE_NAME), "MIG");
  dg_w16(uint16_t(t + ACTYPE_KILLS), 7);
  dg_w16(SORTY_UNIT_COUNT, 4);
  dg_w16(unit_at(2, UNIT_TYPE), type);
  // Bit 0020h is clear, so this is a first kill. The unit has speed, so its other flags are kept
  // and 4802h becomes 4822h.
  dg_w16(unit_at(2, UNIT_FLAGS), 0x4802);
  dg_w16(unit_at(2, UNIT_SPEED), 200);
  dg_w16(unit_at(2, UNIT_X), 111);
  dg_w16(unit_at(2, UNIT_Z), 222);
  dg_w16(unit_at(2, UNIT_ALT), 3333);
  dg_w16(SORTY_SPOTTED_COUNT, 3);
  dg_w16(SORTY_SPECIAL_UNIT, 2);
  // Master state 1 with this unit as the target means the kill also ends the current designation,
  // seen below as SORTY_TARGET_DONE = 1.
  dg_w16(SORTY_MASTER_STATE, 1);
  dg_w16(SORTY_TARGET_UNIT, 2);
  dmg_unit_kill(2);
  EXPECT_EQ(dg_u16(SORTY_LAST_UNIT_HIT), 2);
  EXPECT_EQ(dg_u16(uint16_t(t + ACTYPE_KILLS)), 8);
  EXPECT_EQ(dg_u16(SORTY_SPOTTED_COUNT), 2);
  EXPECT_EQ(dg_s16(SORTY_SPECIAL_UNIT), -1);
  EXPECT_EQ(dg_u16(unit_at(2, UNIT_FLAGS)), 0x4822);
  EXPECT_EQ(dg_u16(SORTY_WRECK_X), 111);
  EXPECT_EQ(dg_u16(SORTY_WRECK_Z), 222);
  EXPECT_EQ(dg_u16(SORTY_WRECK_ALT), 3333);
  EXPECT_EQ(dg_u16(SORTY_WRECK_VZ), 128);
  EXPECT_EQ(last_event().code, 3);
  EXPECT_EQ(last_event().value, type + 128);
  EXPECT_EQ(dg_text(SORTY_MSG_BUF), "MIG");
  EXPECT_TRUE(logged("cue 5 2"));
  EXPECT_EQ(dg_u16(SORTY_TARGET_DONE), 1);

  // Hit again: the last hit, the message and the sound only.
  const int16_t events = dg_s16(SORTY_EVENT_COUNT);
  g_log.clear();
  // Cleared to an impossible unit, so the check after the second call proves that the word is
  // written again even though the unit is already dead.
  dg_w16(SORTY_LAST_UNIT_HIT, 0xFFFF);
  dmg_unit_kill(2);
  EXPECT_EQ(dg_u16(SORTY_LAST_UNIT_HIT), 2);
  EXPECT_EQ(dg_u16(uint16_t(t + ACTYPE_KILLS)), 8);
  EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), events);
  EXPECT_TRUE(logged("cue 5 2"));

  // Unit 0 as the primary target (kind 5), parked (speed 0).
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + MTARGET_KIND), 5);
  dg_w16(unit_at(0, UNIT_TYPE), type);
  dg_w16(unit_at(0, UNIT_FLAGS), 0x0043);
  dmg_unit_kill(0);
  // A parked unit keeps only the 01C1h bits: 0043h and 01C1h give 0041h, and the kill bit makes it
  // 0061h. The airborne bit 0002h is lost.
  EXPECT_EQ(dg_u16(unit_at(0, UNIT_FLAGS)), (0x0043 & 0x01C1) | 0x0020);
  // The plain kill code 3 with 80h added, the mark that events on the primary target carry.
  EXPECT_EQ(last_event().code, 0x83);
  EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_HI) & SORTY_FLAG2_PRIMARY_DONE, SORTY_FLAG2_PRIMARY_DONE);
}

// Distances are compared in level 2 units, four world units each, which is why level 1 shifts its
// sum right by 2. With both objects present, 20 beats 35 and the level 2 object wins.
TEST_F(Damage, SceneryFoundNearestOverBothLevels) {
  struct Case {
    bool level2, class_known, any_class;
    uint16_t found;
    uint8_t id, level, cx, cz;
    int16_t dist;
    int32_t x, z;
  } cases[] = {
      // Level 1: dx = 800h - 800h + 100, dz = -40; (100 + 40) >> 2.
      {false, true, false, SORTY_SCENERY_FOUND, 5, 1, 10, 10, 35, CELL10_CENTRE + 100, CELL10_CENTRE - 40},
      // Level 2 (t = 10752, cell 2, t & FFFh = 2560): dx = 2048 - 2560 +
      // 500 = -12, dz = 8, distance 20, world 4 dx and 4 dz away.
      {true, true, false, SORTY_SCENERY_FOUND, 6, 2, 2, 2, 20, CELL10_CENTRE - 48, CELL10_CENTRE + 32},
      {false, false, true, SORTY_SCENERY_FOUND, 5, 1, 10, 10, 35, CELL10_CENTRE + 100, CELL10_CENTRE - 40},
      {false, false, false, 0, 0, 0, 0, 0, 0x7FFF, 0, 0},
  };
  for (const Case &c : cases) {
    reset();
    plant_world(c.level2);
    // An unknown class is skipped unless SORTY_ANY_CLASS is set, so the third case finds the
    // object and the fourth finds nothing.
    if (!c.class_known) dg_w8(uint16_t(SORTY_THEATRE_CLASS + 5), 0);
    dg_w16(SORTY_ANY_CLASS, c.any_class ? 1 : 0);
    EXPECT_EQ(terr_find_scenery_at(CELL10_CENTRE, CELL10_CENTRE), c.found) << c.level2;
    const uint16_t f = SORTY_SCENERY_FOUND;
    EXPECT_EQ(dg_s16(uint16_t(f + SFOUND_DIST)), c.dist);
    // With nothing found the routine returns 0 and the distance stays at 7FFFh; the remaining
    // fields are not checked then.
    if (!c.found) continue;
    EXPECT_EQ(dg_u16(uint16_t(f + SFOUND_ID)), c.id);
    EXPECT_EQ(dg_s32(uint16_t(f + SFOUND_X)), c.x);
    EXPECT_EQ(dg_s32(uint16_t(f + SFOUND_Z)), c.z);
    EXPECT_EQ(dg_u16(uint16_t(f + SFOUND_REC)), SORTY_SCENERY_REC + (c.level == 2 ? 7 : 0));
    EXPECT_EQ(dg_u8(uint16_t(f + SFOUND_LEVEL)), c.level);
    EXPECT_EQ(dg_u8(uint16_t(f + SFOUND_INDEX)), 0);
    EXPECT_EQ(dg_u8(uint16_t(f + SFOUND_CX)), c.cx);
    EXPECT_EQ(dg_u8(uint16_t(f + SFOUND_CZ)), c.cz);
  }
}

// The low part of the event code follows the emitter, 1 with one and 12 without, and 80h or 40h is
// added when the site completes the primary or secondary target. Only kind 2 counts as a target to
// destroy here.
TEST_F(Damage, BombOnTheTargetSiteDestroysItAndCompletesTheTarget) {
  struct Case {
    uint16_t primary_kind, secondary_kind, emitter;
    uint8_t code;
    uint8_t done;
    uint16_t countdown_at;
  } cases[] = {
      {2, 0, 4, 0x80 | 1, SORTY_FLAG2_PRIMARY_DONE, SORTY_SND_COUNT_A},
      {0, 2, 0, 0x40 | 12, SORTY_FLAG2_SECONDARY_DONE, SORTY_SND_COUNT_B},
      {1, 1, 0, 12, 0, 0},  // a target, but not one to destroy
  };
  for (const Case &c : cases) {
    reset();
    plant_world(false);
    const uint16_t i = 3;
    dg_w16(SORTY_SITE_COUNT, 5);
    dg_w16(site_at(i, SITE_X), SITE_MX);
    dg_w16(site_at(i, SITE_Z), SITE_MZ);
    dg_w16(site_at(i, SITE_EMITTER), c.emitter);
    // On full alert with one launch warning counted; the destruction has to take that warning
    // back, so the count goes from 1 to 0.
    dg_w16(site_at(i, SITE_FLAGS), SITE_F_TARGET | DET_SITE_FULL_ALERT);
    dg_w16(site_at(i, SITE_SCENERY), 0x0105);
    dg_w16(SORTY_LAUNCH_WARN_COUNT, 1);
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + MTARGET_KIND), c.primary_kind);
    // Both targets name the same site, so the kinds alone decide which of them is completed.
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + MTARGET_SITE), i);
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 18 + MTARGET_KIND), c.secondary_kind);
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 18 + MTARGET_SITE), i);
    dg_w16(SORTY_MASTER_STATE, 2);
    dg_w16(SORTY_TARGET_SITE, i);
    dg_w16(SORTY_COCKPIT_VIEW, 1);
    dg_w16(SORTY_ALERT_SPAN, 500);
    dmg_object_destroy(i);

    EXPECT_EQ(dg_u16(site_at(i, SITE_FLAGS)), SITE_F_TARGET | DET_SITE_FULL_ALERT | SITE_F_DESTROYED);
    EXPECT_EQ(dg_u16(site_at(i, SITE_EMITTER)), 0);
    EXPECT_EQ(dg_u16(SORTY_LAUNCH_WARN_COUNT), 0);
    EXPECT_EQ(last_event().code, c.code);
    EXPECT_EQ(last_event().value, i);
    EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_HI), c.done);
    if (c.countdown_at) {
      EXPECT_EQ(dg_u16(c.countdown_at), 16);  // 4 x frame_time
      EXPECT_TRUE(logged("cue 4 2"));
    }
    // The wreck: the object under the site gets a state record with the
    // hard wreck shape (class kind 1 is hard), and its record is marked.
    EXPECT_EQ(dg_u16(SORTY_SCENERY_PTR), SORTY_SCENERY_FOUND);
    ASSERT_EQ(dg_s16(SORTY_OVERRIDE_COUNT), 1);
    // Level 1, index 0, cell (10, 10) and the new shape: the place the search reported, which lets
    // a later search recognise this one object as a wreck.
    const uint8_t want[5] = {1, 0, 10, 10, WRECK_HARD};
    for (int b = 0; b < 5; b++) EXPECT_EQ(dg_u8(uint16_t(SORTY_SCENERY_STATE_REC + b)), want[b]) << b;
    EXPECT_EQ(dg_u8(uint16_t(SORTY_SCENERY_REC + 6)), 5 | 0x80);
    EXPECT_EQ(dg_s16(SORTY_SMOKE_OWNER), i);
    EXPECT_TRUE(logged("cue 5 2"));
    EXPECT_EQ(dg_u16(SORTY_TARGET_DONE), 1);
    EXPECT_TRUE(logged("map redraw"));
    EXPECT_EQ(dg_u16(SORTY_ALERT_TIMER), 0);  // enemy level 2: no network alert
    // The results: the exported event log in the communication block,
    // after the blob of 5 sites and no units.
    dg_w16(SORTY_COMM_FP, 0);
    // The far pointer is stored as offset word, then segment word; the export writes through it,
    // so it has to be set before the call.
    dg_w16(uint16_t(SORTY_COMM_FP + 2), comm_seg());
    mission_world_export();
    // The 5 must equal SORTY_SITE_COUNT as set above, because the log starts right after the site
    // and unit data. Log entries are 6 bytes, so the last is at 6 x (count - 1).
    const uint16_t log_at = uint16_t(COMM_MISSION_BLOB + blob_bytes(5, 0));
    const uint16_t last = uint16_t(log_at + 6 * (dg_s16(SORTY_EVENT_COUNT) - 1));
    EXPECT_EQ(comm_u8(uint16_t(last + 4)), c.code);
    EXPECT_EQ(comm_u8(uint16_t(last + 5)), i);

    // Destroyed already: only the smoke, the sound and the rest of step 5.
    const int16_t events = dg_s16(SORTY_EVENT_COUNT);
    // Level 1 instead of 2 lets the second call raise the network alert, which shows that this
    // step runs even for a site already destroyed.
    dg_w16(SORTY_ENEMY_LVL, 1);
    dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
    dmg_object_destroy(i);
    EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), events);
    EXPECT_EQ(dg_s16(SORTY_OVERRIDE_COUNT), 1);
    EXPECT_EQ(dg_s16(SORTY_SMOKE_OWNER), i);
    EXPECT_EQ(dg_u16(SORTY_ALERT_TIMER), 500);  // enemy level 1 alerts the network
  }
}

TEST_F(Damage, SceneryObjectIsWreckedOnceAndAWreckIsLeftAlone) {
  plant_world(false);
  dg_w16(site_at(0, SITE_X), SITE_MX);
  dg_w16(site_at(0, SITE_Z), SITE_MZ);
  dg_w16(site_at(0, SITE_SCENERY), 0x0105);
  dmg_object_destroy(0);
  // Standing: class 5 counted, event 2 with the id, the hard wreck.
  EXPECT_EQ(dg_u8(uint16_t(SORTY_CLASS_TABLE2 + 5)), 1);
  EXPECT_EQ(last_event().code, 2);
  EXPECT_EQ(last_event().value, 5);
  // Only the low byte, the class, is replaced: 0105h becomes 0128h, the 01h above it being kept.
  EXPECT_EQ(dg_u16(site_at(0, SITE_SCENERY)), 0x0100 | WRECK_HARD);
  ASSERT_EQ(dg_s16(SORTY_OVERRIDE_COUNT), 1);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_SCENERY_STATE_REC + 4)), WRECK_HARD);
  EXPECT_EQ(dg_s16(SORTY_SMOKE_OWNER), 0);

  // Now the search finds the wreck state itself: nothing at all happens.
  const int16_t events = dg_s16(SORTY_EVENT_COUNT);
  g_log.clear();
  dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
  // Puts the standing class 5 back into the site's own word, so that only the state record found
  // by the search can tell that the object is a wreck.
  dg_w16(site_at(0, SITE_SCENERY), 0x0105);
  dmg_object_destroy(0);
  // The id is now 40 from the state record and not the 5 of the scenery list; that makes the call
  // return before it counts, logs, smokes or sounds.
  EXPECT_EQ(dg_u16(uint16_t(SORTY_SCENERY_FOUND + SFOUND_ID)), WRECK_HARD);
  EXPECT_EQ(dg_s16(SORTY_EVENT_COUNT), events);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_CLASS_TABLE2 + 5)), 1);
  EXPECT_EQ(dg_s16(SORTY_SMOKE_OWNER), -1);
  EXPECT_FALSE(logged("cue 5 2"));
}

}  // namespace

// The world step on a blank segment: the order of its calls, the first
// frame's set-up, the position clamp, the mission clock, the base traffic,
// the landing count and the crash check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flight/sim_calls.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

// The segment SetUp makes current and fills with zeros, so a field that neither SetUp nor the test
// writes starts at 0. Several tests lean on this, for example to have targets name site 0.
constexpr uint16_t SEG = 0x5000;

std::vector<std::string> g_log;
// Screen place the mfd_map_to_screen stub hands back. SetUp makes it 50,60, which the tests see
// again as the blit corner 49,59, one pixel up and left.
int16_t g_sx, g_sy;
// Result of the scenery search stub; 0 means nothing was found at the place.
uint16_t g_found;

void put(const std::string &s) { g_log.push_back(s); }

// Fills a row with a stub that logs the row's own name through the # operator. It fits rows
// without parameters; a row with parameters needs its lambda written out.
#define REC0(row) sim_step_calls.row = [] { put(#row); }

// Swaps the whole call table for logging stubs and returns the table it replaced. The copy must be
// taken before the table is emptied. Rows not filled here, such as viv_map_log_on, keep what {}
// gives them until a test sets them.
SimStepCalls recording() {
  SimStepCalls saved = sim_step_calls;
  sim_step_calls = {};
  REC0(mission_name_targets);
  REC0(sim_reset_clock_palette);
  REC0(mfd_init_geometry);
  sim_step_calls.hud_lamp_update = [](uint16_t l, uint16_t c) {
    put("hud_lamp_update " + std::to_string(l) + " " + std::to_string(c));
  };
  sim_step_calls.hud_lamp_recolor = [](uint16_t l, uint16_t s) {
    put("hud_lamp_recolor " + std::to_string(l) + " " + std::to_string(s));
  };
  REC0(mfd_objectives_page);
  REC0(view_range_setup);
  REC0(hud_draw_fuel);
  REC0(screen_on);
  REC0(screen_off);
  // Ignores the map coordinates and answers true, so the primary marker and the own aircraft land
  // on the same screen spot and differ only in their source rectangle.
  sim_step_calls.mfd_map_to_screen = [](uint16_t, uint16_t, int16_t *sx, int16_t *sy) {
    put("mfd_map_to_screen");
    *sx = g_sx;
    *sy = g_sy;
    return true;
  };
  REC0(mfd_map_restore_bg);
  sim_step_calls.mfd_map_redraw = [](uint16_t, uint16_t) { put("mfd_map_redraw"); };
  // The entry reads source corner, size, destination corner: "260,0 4x4 49,59".
  sim_step_calls.cockpit_keyblit = [](int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy) {
    put("keyblit " + std::to_string(sx) + "," + std::to_string(sy) + " " + std::to_string(w) + "x" +
        std::to_string(h) + " " + std::to_string(dx) + "," + std::to_string(dy));
  };
  REC0(mfd_map_route);
  REC0(hud_threat_update);
  REC0(ai_update_units);
  REC0(wpn_proj_update_all);
  REC0(wpn_cm_tick);
  REC0(wpn_gun_update);
  REC0(fx_smoke_update);
  REC0(fx_fall_update);
  REC0(hud_glideslope_update);
  REC0(hud_lamp_timers);
  sim_step_calls.ai_unit_takeoff = [](uint16_t u, uint16_t st) {
    put("ai_unit_takeoff " + std::to_string(u) + " " + std::to_string(st));
  };
  sim_step_calls.mission_target_done = [](uint16_t w) { put("mission_target_done " + std::to_string(w)); };
  // Logs the fine coordinates it is asked about, so a test can check the scaling and the flipped z
  // as well as the call itself.
  sim_step_calls.terr_find_scenery_at = [](int32_t x32, int32_t z32) -> uint16_t {
    put("find " + std::to_string(x32) + " " + std::to_string(z32));
    return g_found;
  };
  sim_step_calls.terr_set_scenery_state = [](uint16_t o, uint16_t st) {
    put("set_state " + std::to_string(o) + " " + std::to_string(st));
  };
  sim_step_calls.snd_cue = [](uint16_t c, uint16_t p) { put("snd_cue " + std::to_string(c) + " " + std::to_string(p)); };
  sim_step_calls.msg_post = [](uint16_t at) { put("msg_post " + std::to_string(at)); };
  REC0(pal_time_of_day_step);
  REC0(sim_key_and_signature);
  return saved;
}

struct WorldStep : ::testing::Test {
  SimStepCalls saved{};
  // Runs before each test, and tests that loop over cases call it again so that one case's flags,
  // counters and log do not leak into the next.
  void SetUp() override {
    mem_init_machine();
    prog_comm_init();
    cur_dgroup = SEG;
    // Clears the full 64 KB, so it has to stay ahead of the dg_w16 defaults below, which it would
    // wipe.
    mem_set(SEG, 0, 0, 0x10000);
    sim_calls = sim_calls_neutral();
    // Logged so that FirstFrameSetUp can pin this call's place among those of sim_step_calls,
    // which share the same log.
    sim_calls.frame_params_update = [] { put("frame_params_update"); };
    // Only the command number is logged; the other three arguments are dropped.
    sim_calls.sim_snd_cmd = [](uint16_t c, uint16_t, uint16_t, uint16_t) -> int16_t {
      put("snd " + std::to_string(c));
      return 0;
    };
    g_log.clear();
    g_sx = 50;
    g_sy = 60;
    g_found = 0;
    saved = recording();
    // Phase 2 is a flight under way. Phase 1 makes the step run its first-frame set-up, which then
    // moves the phase on to 2.
    dg_w16(SORTY_FLIGHT_PHASE, 2);
    dg_w16(SORTY_FRAME_TIME, 4);
    dg_w16(SORTY_FRAME_DIVIDER, 1);
    dg_w16(SORTY_OWN_VIEW_ALT, 1000);
    // The largest signed 16-bit distance: a step that runs no base search then sees no base
    // nearby, unless the test writes a smaller value.
    dg_w16(SORTY_NEAREST_DIST, 0x7FFF);
    place(1000, 1000);
  }
  void TearDown() override {
    sim_calls = sim_calls_neutral();
    sim_step_calls = saved;
  }
  // Takes map units and writes the fine position, 32 to the unit. Fine z runs the other way from
  // map z: place(1000, 1000) gives x32 = 32000 and z32 = (32768 - 1000) x 32 = 1016576.
  static void place(uint16_t x, uint16_t z) {
    dg_w32(SORTY_OWN_X32, uint32_t(x) * 32);
    dg_w32(SORTY_OWN_Z32, uint32_t(uint16_t(0x8000 - z)) * 32);
  }
  // Writes three fields of one site record and leaves SORTY_SITE_COUNT alone; a test whose base
  // search must see the site sets the count itself.
  static void site(uint16_t i, uint16_t x, uint16_t z, uint16_t flags) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    dg_w16(uint16_t(r + SITE_X), x);
    dg_w16(uint16_t(r + SITE_Z), z);
    dg_w16(uint16_t(r + SITE_FLAGS), flags);
  }
  // One frame, with the timer's count of ticks that keeps the measured
  // frame time at 4: t = 232 + 2 x 4 = 240, K = 3840 / 240 = 16 = 4 x 4.
  static void step() {
    // Written again before each frame, so that what the previous step left in the counter does not
    // enter the next measurement.
    dg_w16(SORTY_TICK_COUNT, 232);
    sim_frame_step();
  }
};

TEST_F(WorldStep, CallsRunInTheirFixedOrder) {
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w16(SORTY_RMFD_PAGE, 20);
  dg_w16(SORTY_FRAME_COUNT, 2);  // neither an 8th frame nor a clock step
  dg_w16(SORTY_OWN_HEADING, 0x3000);  // (3000h + 1000h) >> 13 = 2: source x 100h + 8
  dg_w8(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_SECONDARY_DONE);
  step();
  // Octant 2 puts the own aircraft's source at 256 + 8 = 264. Only two place conversions are
  // logged: the first precedes the background restore, the second belongs to the primary marker,
  // and none directly precedes the own aircraft's blit.
  const std::vector<std::string> want = {
      "mfd_map_to_screen", "mfd_map_restore_bg",
      "mfd_map_to_screen", "keyblit 260,0 4x4 49,59",  // primary marker; the secondary is done
      "mfd_map_route",
      "hud_threat_update", "ai_update_units", "wpn_proj_update_all",
      "keyblit 264,4 4x4 49,59",  // own aircraft
      "wpn_cm_tick", "wpn_gun_update", "fx_smoke_update", "fx_fall_update",
      "hud_glideslope_update", "hud_draw_fuel", "hud_lamp_timers",
      "sim_key_and_signature"};
  // Compares the whole log, so an added, missing or swapped call fails the test, not just a wrong
  // argument.
  EXPECT_EQ(g_log, want);
  EXPECT_EQ(dg_u16(SORTY_FRAME_COUNT), 3);
}

TEST_F(WorldStep, MapMarkersAreLoggedWithTheirMapPlaceWhileTheLogIsOn) {
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w16(SORTY_FRAME_COUNT, 2);
  dg_w16(SORTY_OWN_HEADING, 0x3000);
  dg_w8(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_SECONDARY_DONE);
  site(0, 1200, 1300, 0);   // the primary target's site
  // Set after SetUp, because recording() empties the table and would drop these two rows.
  sim_step_calls.viv_map_log_on = [] { return true; };
  sim_step_calls.viv_map_log_key = [](int16_t own, uint16_t mx, uint16_t mz, int16_t dx, int16_t dy, int16_t sx,
                                      int16_t sy, int16_t w, int16_t h, int16_t clip) {
    put("log " + std::to_string(own) + " " + std::to_string(mx) + "," + std::to_string(mz) + " " +
        std::to_string(dx) + "," + std::to_string(dy) + " " + std::to_string(sx) + "," + std::to_string(sy) + " " +
        std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(clip));
  };
  step();
  std::vector<std::string> logged;
  // Keeps the entries that start with "log "; rfind with position 0 can match only at the start of
  // the string.
  for (const auto &l : g_log)
    if (l.rfind("log ", 0) == 0) logged.push_back(l);
  // Here the destination comes before the source, the reverse of a keyblit entry. The first number
  // tells the markers apart: 0 for the target at its site's map place, 1 for the own aircraft at
  // 1000,1000.
  const std::vector<std::string> want = {"log 0 1200,1300 49,59 260,0 4x4 0", "log 1 1000,1000 49,59 264,4 4x4 0"};
  EXPECT_EQ(logged, want);
}

TEST_F(WorldStep, MapOffOrOutsideTheCockpitSkipsTheMap) {
  for (uint16_t cv : {0, 1}) {
    g_log.clear();
    dg_w16(SORTY_COCKPIT_VIEW, cv);
    dg_w16(SORTY_LMFD_OFF, cv);  // 0/0 and 1/1: the map is off either way
    dg_w16(SORTY_FRAME_COUNT, 2);
    step();
    // Matches by substring, so any recorded row with "map" in its name counts, whatever its
    // arguments.
    for (const auto &s : g_log) EXPECT_EQ(s.find("map"), std::string::npos) << s;
  }
}

TEST_F(WorldStep, FirstFrameSetUp) {
  struct Case {
    uint16_t flags;  // take-off site flags
    int16_t dir;
    int32_t dx32, dz32;
    bool brakes;
  } cases[] = {
      {0x0101, -1, 0, 1800, false},  // land base: z32 -= dir x 1800
      {0x0201, 1, -128, 0, true},    // carrier: x32 -= dir x 128, brakes
  };
  for (const auto &c : cases) {
    SetUp();
    // Undoes SetUp's phase 2, so that this frame goes through the set-up.
    dg_w16(SORTY_FLIGHT_PHASE, 1);
    comm_w16(uint16_t(COMM_PILOT + PILOT_THEATRE_AT), 2);
    comm_w16(uint16_t(COMM_PILOT + PILOT_MISSION_KIND_AT), 2);
    comm_w8(COMM_DETAIL_LEVEL, 3);
    // Index 1 of both word arrays, the second bay. Each station holds a store word and then a
    // count word, so bay 1 turns up at SORTY_STATIONS + 4 and + 6.
    comm_w16(uint16_t(COMM_BAY_STORE + 2), 7);
    comm_w16(uint16_t(COMM_BAY_COUNT + 2), 5);
    // Offset 4 is the table word with index 2, matching the theatre number written above.
    dg_w16(uint16_t(SORTY_RUNWAY_DIR_TAB + 4), uint16_t(c.dir));
    // Makes site 3 the take-off base; its flags decide between the land and the carrier start.
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 4), 3);
    site(3, 5000, 5000, c.flags);
    // Stale values the set-up has to overwrite: fuel 1 becomes 10000, hits 9 become 2 and the
    // target becomes -1.
    dg_w16(SORTY_FUEL, 1);
    dg_w16(SORTY_HITS, 9);
    dg_w16(SORTY_TARGET_UNIT, 4);
    // Read before the step, since the cases give displacements: direction -1 on a land base moves
    // z32 by -(-1 x 1800) = +1800.
    const int32_t x32 = dg_s32(SORTY_OWN_X32), z32 = dg_s32(SORTY_OWN_Z32);
    sim_frame_step();
    EXPECT_EQ(dg_s32(SORTY_OWN_X32), x32 + c.dx32);
    EXPECT_EQ(dg_s32(SORTY_OWN_Z32), z32 + c.dz32);
    EXPECT_EQ(dg_s16(SORTY_RUNWAY_DIR), c.dir);
    EXPECT_EQ((dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_BRAKES) != 0, c.brakes);
    // Compares the whole byte, so no other flag in it may be left set.
    EXPECT_EQ(dg_u8(SORTY_OWN_FLAGS_HI), SORTY_FLAG2_TEST_MODE);
    EXPECT_EQ(dg_u16(SORTY_FLIGHT_PHASE), 2);
    EXPECT_EQ(dg_u16(SORTY_FUEL), 10000);
    EXPECT_EQ(dg_u16(SORTY_HITS), 2);
    EXPECT_EQ(dg_s16(SORTY_TARGET_UNIT), -1);
    EXPECT_EQ(dg_u16(SORTY_FRAME_TIME), 4);
    EXPECT_EQ(dg_u16(SORTY_GEAR_POS), 3);
    EXPECT_EQ(dg_u16(SORTY_VIEW_DETAIL), 3);
    EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 4)), 7);
    EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 6)), 5);
    EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 1);
    EXPECT_EQ(dg_u16(SORTY_EVENT_COUNT), 1);  // the mission mark
    // Byte 4 of a log entry is its event kind; this is the first entry.
    EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 4)), EVENT_MISSION_MARK);
    // The set-up's calls come first, in order, before the frame's own.
    std::vector<std::string> want = {"mission_name_targets", "frame_params_update"};
    // Only the carrier start sets the brakes, and their lamp call falls between the frame
    // parameters and the clock reset.
    if (c.brakes) want.push_back("hud_lamp_recolor 35 1");
    for (const char *s : {"sim_reset_clock_palette", "mfd_init_geometry", "hud_lamp_update 3 10",
                          "mfd_objectives_page", "view_range_setup", "hud_draw_fuel", "screen_on"})
      want.push_back(s);
    // Must stop the test here when the log is too short, or the range built on the next line would
    // run past its end.
    ASSERT_GE(g_log.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + long(want.size())), want);
  }
}

// Map x is held to 256..7E00h and map z to 512..32000. A clamped axis also has its fine coordinate
// rebuilt, as in 100 -> 256 -> 256 x 32 = 8192, while an axis in range keeps its own.
TEST_F(WorldStep, PositionClamp) {
  struct Case {
    uint16_t x, z, want_x, want_z;
    int32_t want_x32, want_z32;
  } cases[] = {
      {100, 1000, 256, 1000, 8192, int32_t(0x8000 - 1000) * 32},
      {1000, 100, 1000, 512, 1000 * 32, int32_t(0x8000 - 512) * 32},
      {0x7F00, 32500, 0x7E00, 32000, 0x7E00 * 32, int32_t(0x8000 - 32000) * 32},
  };
  for (const auto &c : cases) {
    place(c.x, c.z);
    dg_w16(SORTY_FRAME_COUNT, 1);
    step();
    EXPECT_EQ(dg_u16(SORTY_OWN_X), c.want_x);
    EXPECT_EQ(dg_u16(SORTY_OWN_Z), c.want_z);
    EXPECT_EQ(dg_s32(SORTY_OWN_X32), c.want_x32);
    EXPECT_EQ(dg_s32(SORTY_OWN_Z32), c.want_z32);
  }
  // Inside the range the fine coordinate keeps its sub-unit bits.
  dg_w32(SORTY_OWN_X32, 1000 * 32 + 5);
  // The 5 is less than one map unit of 32. Rebuilding the fine value from the map value on every
  // frame would lose it, and slow movement with it.
  step();
  EXPECT_EQ(dg_s32(SORTY_OWN_X32), 1000 * 32 + 5);
}

TEST_F(WorldStep, MissionClockEveryFrameTimeFrames) {
  int clock_steps = 0, start_sound = 0;
  for (int f = 0; f < 12; f++) step();  // frame counts 1..12: steps at 4, 8, 12
  for (const auto &s : g_log) {
    clock_steps += s == "pal_time_of_day_step";
    start_sound += s == "snd 44";
  }
  EXPECT_EQ(dg_u16(SORTY_MISSION_CLOCK), 3);
  EXPECT_EQ(clock_steps, 3);
  EXPECT_EQ(start_sound, 1);  // only the step from 0

  // Every 32nd clock value logs a clock mark.
  dg_w16(SORTY_MISSION_CLOCK, 31);
  // The clock looks at the count after it has been raised: 15 becomes 16, a multiple of the frame
  // time 4, so the clock goes from 31 to 32.
  dg_w16(SORTY_FRAME_COUNT, 15);
  step();
  EXPECT_EQ(dg_u16(SORTY_MISSION_CLOCK), 32);
  // One entry in all, so the earlier clock values 1 to 3 logged nothing.
  ASSERT_EQ(dg_u16(SORTY_EVENT_COUNT), 1);
  EXPECT_EQ(dg_u8(uint16_t(SORTY_EVENT_LOG + 4)), EVENT_CLOCK_MARK);
}

// Each countdown plays its sound on the frame that takes it from 1 to 0. A starts at 2 and sounds
// on the second frame; B starts at 1, sounds on the first and then rests at 0 in silence.
TEST_F(WorldStep, SoundCountdowns) {
  dg_w16(SORTY_SND_COUNT_A, 2);
  dg_w16(SORTY_SND_COUNT_B, 1);
  dg_w16(SORTY_ALERT_TIMER, 1);
  dg_w16(SORTY_FRAME_COUNT, 1);
  step();
  // A difference of 0 from end() means the entry was not found.
  EXPECT_EQ(g_log.end() - std::find(g_log.begin(), g_log.end(), "snd 41"), 0);  // not yet
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "snd 42"), g_log.end());
  EXPECT_EQ(dg_u16(SORTY_ALERT_TIMER), 0);
  g_log.clear();
  step();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "snd 41"), g_log.end());
  EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "snd 42"), g_log.end());  // stays at 0
}

TEST_F(WorldStep, NearestBaseAndItsTraffic) {
  struct Case {
    uint16_t flags;
    uint16_t type1, type2, type34;
    uint16_t dx, alt;
    uint16_t dz3, dz4;
  } cases[] = {
      // f = 04h: 21 and 28; site 1: z offsets ((1 + 3) x 16) & 30h = 0, ((1 + 4) x 16) & 30h = 10h.
      {0x0401, 21, 28, 10, 10, 0, 0, 0x10},
      // carrier, f = 03h: X = 24 for both; runway_dir 2: x + 10, z + 32 for L = 3 only.
      {0x0301, 24, 24, 10, 10, 128, 32, 0},
      // land base, f = 01h: X = 27 for both.
      {0x0101, 27, 27, 10, 10, 0, 0, 0x10},
  };
  for (const auto &c : cases) {
    SetUp();
    dg_w16(SORTY_RUNWAY_DIR, 2);
    dg_w16(SORTY_SITE_COUNT, 3);
    site(0, 3000, 3000, 0x0101);  // farther
    site(1, 1100, 1000, c.flags);  // nearest
    site(2, 1000, 1000, 0x0008);  // nearer still, but no base
    dg_w16(SORTY_UNIT_COUNT, 6);
    // Flags 0003h on all six units, so that both a cleared bit and an untouched record can be told
    // from the start value.
    for (uint16_t u = 0; u < 6; u++)
      dg_w16(uint16_t(sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, u) + UNIT_FLAGS), 0x0003);
    // The base search tests the count before it is raised, unlike the mission clock, so 8 itself
    // makes this an 8th frame.
    dg_w16(SORTY_FRAME_COUNT, 8);
    step();
    // The nearest site changes from 0, left by the cleared segment, to 1. That change is what sets
    // out new traffic; with an unchanged base the units are left as they are.
    EXPECT_EQ(dg_u16(SORTY_NEAREST_SITE), 1);
    EXPECT_EQ(dg_u16(SORTY_NEAREST_PREV), 0);
    EXPECT_EQ(dg_s16(SORTY_NEAREST_DIST), 100);
    auto u16 = [](uint16_t u, uint16_t f) {
      return dg_u16(uint16_t(sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, u) + f));
    };
    // Traffic takes the last four units, counted back from the end: unit = 6 - L, so L = 1 is unit
    // 5 and L = 4 is unit 2.
    EXPECT_EQ(u16(5, UNIT_TYPE), c.type1);
    EXPECT_EQ(u16(4, UNIT_TYPE), c.type2);
    // L = 1 stands on the ground: 0003h has lost bit 02h, the airborne bit. L = 3 and 4 keep it.
    EXPECT_EQ(u16(5, UNIT_FLAGS), 0x0001);
    EXPECT_EQ(u16(5, UNIT_SITE), 1);
    for (uint16_t l = 3; l <= 4; l++) {
      const uint16_t u = uint16_t(6 - l);
      EXPECT_EQ(u16(u, UNIT_FLAGS), 0x0003);
      EXPECT_EQ(u16(u, UNIT_TYPE), c.type34);
      EXPECT_EQ(u16(u, UNIT_X), 1100 + c.dx);
      EXPECT_EQ(u16(u, UNIT_Z), 1000 + (l == 3 ? c.dz3 : c.dz4));
      EXPECT_EQ(u16(u, UNIT_ALT), c.alt);
      // The fine x must follow the map x, or the two would disagree: 1110 x 32 = 35520.
      EXPECT_EQ(dg_u32(uint16_t(sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, u) + UNIT_X32)),
                uint32_t(1100 + c.dx) * 32);
    }
    EXPECT_EQ(u16(1, UNIT_TYPE), 0);  // units before the last four untouched
  }
}

TEST_F(WorldStep, TakeOffEvery128thFrame) {
  dg_w16(SORTY_RUNWAY_DIR, 3);  // 3 x 3000h = 9000h, as s16 -7000h
  dg_w16(SORTY_SITE_COUNT, 2);
  site(1, 1100, 1000, 0x0101);
  dg_w16(SORTY_NEAREST_SITE, 1);  // unchanged by the search: no new traffic
  dg_w16(SORTY_UNIT_COUNT, 6);
  const uint16_t r5 = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, 5);
  dg_w32(uint16_t(r5 + UNIT_Z32), 0x10000);
  // Two different values, to show the order of the shift: C600 has to move to DE8C before C0B6
  // overwrites it, or both would end up as 11.
  dg_w16(SORTY_TRAFFIC_C0B6, 11);
  dg_w16(SORTY_TRAFFIC_C600, 22);
  dg_w16(SORTY_FRAME_COUNT, 128);  // bit 7 set: unit_count - 2 + 1
  step();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "ai_unit_takeoff 5 1"), g_log.end());
  // The new flags include bit 02h, so a later take-off turn finds this unit airborne and passes it
  // over.
  EXPECT_EQ(dg_u16(uint16_t(r5 + UNIT_FLAGS)), 0x0207);
  EXPECT_EQ(dg_u16(uint16_t(r5 + UNIT_ALT)), 1000);
  EXPECT_EQ(dg_u16(uint16_t(r5 + UNIT_SPEED)), 250);
  // The unit is moved along the runway by the signed product: 10000h - 7000h = 9000h.
  EXPECT_EQ(dg_s32(uint16_t(r5 + UNIT_Z32)), 0x10000 - 0x7000);
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_DE8C), 22);
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_C600), 11);
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_C0B6), 0);

  // A unit already airborne (flags bit 02h) stays as it is; the counters
  // are shifted all the same, every 128th frame.
  g_log.clear();
  dg_w16(uint16_t(r5 + UNIT_FLAGS), 0x0002);
  dg_w16(SORTY_TRAFFIC_C0B6, 33);
  dg_w16(SORTY_TRAFFIC_C600, 44);
  // The first step raised the count to 129, so it is put back to reach another 128th frame.
  dg_w16(SORTY_FRAME_COUNT, 128);
  step();
  EXPECT_EQ(dg_u16(uint16_t(r5 + UNIT_FLAGS)), 0x0002);
  EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "ai_unit_takeoff 5 1"), g_log.end());
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_DE8C), 44);
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_C600), 33);
  EXPECT_EQ(dg_u16(SORTY_TRAFFIC_C0B6), 0);
}

// The hook catches when direction x dz - 16, taken as unsigned, is at most 4 and the heading is
// less than 8192 off the deck's line. The unsigned compare turns a point just short of the window
// into a huge number, so one test covers both ends.
TEST_F(WorldStep, DeckHookOnTheCarrier) {
  struct Case {
    int16_t dir, dz;
    uint16_t heading;
    bool hook;
  } cases[] = {
      {1, 18, 0, true},        // 18 - 16 = 2
      {1, 20, 0, true},        // 4, the limit
      {1, 21, 0, false},       // 5
      {1, 15, 0, false},       // -1 is FFFFh unsigned
      {1, 18, 0x2000, false},  // 8192 off the deck's line
      {1, 18, 0xE001, true},   // -8191
      {-1, -18, 0x8000, true}, // -8000h + 8000h = 0; -1 x -18 - 16 = 2
  };
  for (const auto &c : cases) {
    SetUp();
    dg_w16(SORTY_RUNWAY_DIR, uint16_t(c.dir));
    dg_w16(SORTY_SITE_COUNT, 1);
    // dz is own z minus site z, so the site is placed at 1000 - dz while the aircraft stays at
    // 1000.
    site(0, 1000, uint16_t(1000 - c.dz), 0x0201);
    // Frame count 1 runs no base search, so the distance is supplied by hand; the nearest site is
    // already 0.
    dg_w16(SORTY_NEAREST_DIST, 10);
    dg_w16(SORTY_OWN_VIEW_ALT, 128);
    dg_w16(SORTY_OWN_SPD, 90);
    dg_w16(SORTY_OWN_HEADING, c.heading);
    dg_w16(SORTY_FRAME_COUNT, 1);
    step();
    EXPECT_EQ(dg_u16(SORTY_OWN_GROUND), 128);
    EXPECT_EQ(dg_u16(SORTY_RUNWAY_BOX_X), 256);
    // Holds for the missed cases too: being within the carrier's box does not depend on the hook.
    EXPECT_EQ(dg_u16(SORTY_ON_BASE_BOX), 1);
    EXPECT_EQ(dg_u16(SORTY_DECK_HOOK), c.hook ? 1 : 0) << c.dz << " " << c.heading;
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "snd_cue 15 2") != g_log.end(), c.hook);
  }
}

TEST_F(WorldStep, TimedTargetIsWreckedWhenItsTimeRunsOut) {
  struct Case {
    uint16_t view_alt;
    uint16_t found;  // the search's result block, 0 when nothing is there
    bool wrecked;
  } cases[] = {{1000, SORTY_SCENERY_FOUND, true}, {1000, 0, true}, {0, SORTY_SCENERY_FOUND, false}};
  for (const auto &c : cases) {
    SetUp();
    g_found = c.found;
    // Bit 20h in the primary target's byte 6 makes it a timed target; without it the clock would
    // not wreck the site.
    dg_w8(uint16_t(SORTY_MISSION_TARGETS + 6), 0x20);
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 2), 2);
    dg_w16(uint16_t(SORTY_MISSION_TARGETS + 18 + 2), 2);  // the secondary sees it already wrecked
    site(2, 1000, 2000, 0x0001);
    dg_w16(SORTY_TARGET_TIME, 6);
    dg_w16(SORTY_MISSION_CLOCK, 5);
    // Logged in decimal by the stub, hence the 85 in the expected set_state entry.
    dg_w16(SORTY_WRECK_SHAPE_HARD, 0x55);
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    dg_w16(SORTY_FRAME_COUNT, 3);  // clock step to 6
    step();
    const uint16_t fl = dg_u16(uint16_t(sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, 2) + SITE_FLAGS));
    // Wrecking adds bit 80h and keeps the rest: 0001h becomes 0081h. This happens even when the
    // search finds no scenery; only the shape change is then left out.
    EXPECT_EQ(fl, c.wrecked ? 0x0081 : 0x0001);
    // The search gets fine coordinates with z flipped, as in place(): 32000 and (32768 - 2000) x
    // 32 = 984576.
    const auto finds = std::count(g_log.begin(), g_log.end(),
                                  "find " + std::to_string(1000 * 32) + " " + std::to_string((0x8000 - 2000) * 32));
    // One search although both targets name site 2: the primary sets bit 80h first and the
    // secondary then skips the site.
    EXPECT_EQ(finds, c.wrecked ? 1 : 0);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "set_state " + std::to_string(SORTY_SCENERY_FOUND) + " 85"),
              c.wrecked && c.found != 0 ? 1 : 0);
    if (c.wrecked) {
      // The search result is stored even when it is 0.
      EXPECT_EQ(dg_u16(SORTY_SCENERY_PTR), c.found);
    }
  }
}

TEST_F(WorldStep, ApproachCallAndDelivery) {
  dg_w16(SORTY_SITE_COUNT, 1);
  site(0, 1000, 1000, 0x0101);
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + 22), 0);
  dg_w16(SORTY_FUEL, 4999);
  dg_w16(SORTY_GLIDE_ROW, 2);
  dg_w16(SORTY_FRAME_COUNT, 1);
  step();
  // The second frame meets the same conditions; SORTY_APPROACH_CALLED keeps the call from sounding
  // again.
  step();
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "snd 45"), 1);
  EXPECT_EQ(dg_u16(SORTY_APPROACH_CALLED), 1);

  // Stopped on the primary's own site before its time: a delivery.
  g_log.clear();
  dg_w16(SORTY_OWN_VIEW_ALT, 0);
  dg_w16(SORTY_MISSION_TARGETS + MTARGET_KIND, 4);
  dg_w16(SORTY_MISSION_TARGETS + MTARGET_SITE, 0);
  // The clock is still 0, as no clock step falls in these frames, so the delivery is in time.
  dg_w16(SORTY_TARGET_TIME, 10);
  dg_w16(uint16_t(SORTY_STATIONS + 2), 3);  // bay 0's count
  dg_w16(uint16_t(SORTY_STATIONS + 6), 3);  // bay 1's count
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + 18 + MTARGET_SITE), 5);  // the secondary is elsewhere
  // The check on the ground runs when the count before the step is a multiple of 16.
  dg_w16(SORTY_FRAME_COUNT, 16);
  step();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "mission_target_done 0"), g_log.end());
  EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "mission_target_done 1"), g_log.end());
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "msg_post " + std::to_string(SORTY_MSG_DELIVERED)), g_log.end());
  // The delivery empties bay 0 and leaves bay 1, which started with the same count.
  EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 2)), 0);
  EXPECT_EQ(dg_u16(uint16_t(SORTY_STATIONS + 6)), 3);
}

TEST_F(WorldStep, LandingIsConfirmedOnTheFourthCheck) {
  dg_w16(SORTY_SITE_COUNT, 1);
  site(0, 1000, 1000, 0x0101);
  dg_w16(SORTY_OWN_VIEW_ALT, 0);
  dg_w16(SORTY_LANDING_COUNT, 1);
  dg_w16(SORTY_MISSION_TARGETS + 22, 9);  // landing base elsewhere: no approach call
  // Checks at frame counts 0, 16, 32, 48: landing_count 2, 3, 4, 5; 16 / 4 < 5 ends.
  for (int f = 0; f < 49; f++) {
    // Checked before each step, so the mission may end only in the last of the 49 frames, the one
    // that starts at count 48.
    ASSERT_EQ(dg_u8(SORTY_MISSION_OVER), 0) << f;
    step();
    EXPECT_EQ(dg_u16(SORTY_ON_BASE_BOX), 1);
  }
  EXPECT_EQ(dg_u16(SORTY_LANDING_COUNT), 5);
  EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), 1);
  EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), 0);
  EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 3);
  // The sound and the message come once, at the confirmation, not at each of the four checks.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "snd 43"), 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "msg_post " + std::to_string(SORTY_MSG_LANDED)), 1);
}

// On the ground away from a base, the realistic option, hits of 5 or fuel at 0 each bring a crash.
// The last two cases repeat the hits case with only the speed or the ejection changed, so each
// shows that one condition alone prevents it.
TEST_F(WorldStep, CrashAtGroundLevelOutsideABase) {
  struct Case {
    uint16_t option, hits;
    int16_t fuel, spd;
    uint16_t eject;
    bool crash;
  } cases[] = {
      {0, 4, 100, 60, 0, false},  // rolling on open ground
      {1, 0, 100, 60, 0, true},   // the realistic option
      {0, 5, 100, 60, 0, true},
      {0, 0, 0, 60, 0, true},
      {0, 5, 100, 50, 0, false},  // too slow
      {0, 5, 100, 60, 1, false},  // ejected
  };
  for (const auto &c : cases) {
    SetUp();
    dg_w16(SORTY_SITE_COUNT, 1);
    // Far from the aircraft at 1000,1000, so the base box cannot apply.
    site(0, 5000, 5000, 0x0101);
    dg_w16(SORTY_OWN_VIEW_ALT, 0);
    dg_w16(SORTY_FRAME_COUNT, 1);
    comm_w16(uint16_t(COMM_PILOT + PILOT_FLIGHT_OPTION_AT), c.option);
    dg_w16(SORTY_HITS, c.hits);
    dg_w16(SORTY_FUEL, uint16_t(c.fuel));
    dg_w16(SORTY_OWN_SPD, uint16_t(c.spd));
    dg_w16(SORTY_EJECT_STATE, c.eject);
    step();
    EXPECT_EQ(dg_u16(SORTY_ON_BASE_BOX), 0);
    EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), c.crash ? 1 : 0) << c.option << " " << c.hits;
    if (c.crash) {
      EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), 1);
      EXPECT_NE(std::find(g_log.begin(), g_log.end(), "snd_cue 4 2"), g_log.end());
    }
  }
}

TEST_F(WorldStep, CollisionLiftsInTheCockpitAndIsIgnoredOutside) {
  for (uint16_t mode : {0x0000, 0x0080}) {
    SetUp();
    dg_w8(SORTY_VIEW_COLLISION, 1);
    dg_w16(SORTY_VIEW_MODE, mode);
    dg_w16(SORTY_OWN_ALT, 700);
    dg_w16(SORTY_ALT_HOLD, 900);
    dg_w16(SORTY_FRAME_COUNT, 1);
    step();
    // Mode 0 is the cockpit: 700 + 500 = 1200, and the altitude hold is released so that it does
    // not keep the old height. With 0080h, an outside view, both stay.
    EXPECT_EQ(dg_u16(SORTY_OWN_ALT), mode ? 700 : 1200);
    EXPECT_EQ(dg_u16(SORTY_ALT_HOLD), mode ? 900 : 0);
    // In neither view does the collision itself end the mission.
    EXPECT_EQ(dg_u8(SORTY_MISSION_OVER), 0);
  }
}

}  // namespace

// The ready room, arming and briefing: the pilot card's difficulty, the
// hub driven by keys through briefing and arming to the hangar launch with
// the communication block's bays checked, the arming screen's load rules,
// the briefing's site buttons and route legs, and the written orders' date.
#include <array>
#include <cstring>
#include "ruzoz_test_util.h"
#include "fixtures/pic_encoder.h"
#include "fixtures/ready_room_files.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/world_file.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"
#include "shell/mission_gen.h"
#include "shell/orders.h"
#include "shell/ready_room.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"

namespace {

using Rect = FxRect;
Rect hub_rect(int k) { return fx_hub_rect(k); }
Rect weapon_rect(int k) { return fx_arm_rect(k); }
Rect arm_rect(int r) { return fx_arm_rect(r); }
Rect brief_rect(int k) { return fx_brief_rect(k); }
uint8_t default_count(int k) { return fx_arm_default_count(k); }
std::vector<uint8_t> le16(std::initializer_list<uint16_t> ws) {
  std::vector<uint8_t> v;
  for (uint16_t w : ws) v.push_back(uint8_t(w)), v.push_back(uint8_t(w >> 8));
  return v;
}

// The month table of the dates.
const uint8_t month_days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char *const month_names[13] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const uint8_t start_month[3] = {3, 12, 2}, start_day[3] = {10, 25, 27};
const uint16_t start_year[3] = {1990, 1991, 1992};

struct Hub : RuzozRun {
  // The seams are the process's; each test puts back what it found.
  ReadyRoomSeams saved_seams;
  RuzozEntrySeams saved_entry;
  void SetUp() override {
    RuzozRun::SetUp();
    saved_seams = ready_room_seams;
    saved_entry = ruzoz_entry_seams;
  }
  void TearDown() override {
    ready_room_seams = saved_seams;
    ruzoz_entry_seams = saved_entry;
    RuzozRun::TearDown();
  }
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o = RuzozRun::folder_options();
    const int id = PROG_RUZOZ;
    uint16_t at = 0x5000;
    auto text = [&](const std::string &s) {
      const uint16_t here = at;
      o.plant_text(id, here, s);
      at = uint16_t(at + s.size() + 1);
      return here;
    };
    auto table = [&](uint16_t off, std::vector<std::string> texts) {
      std::vector<uint8_t> t;
      for (const std::string &s : texts) {
        const uint16_t w = text(s);
        t.push_back(uint8_t(w)), t.push_back(uint8_t(w >> 8));
      }
      o.plant(id, off, t);
    };
    o.plant_text(id, RZ_CLOCK_START, "08:30");
    // Dates: three theatres and the months.
    o.plant(id, RZ_START_MONTH, std::vector<uint8_t>(start_month, start_month + 3));
    o.plant(id, RZ_START_DAY, std::vector<uint8_t>(start_day, start_day + 3));
    o.plant(id, RZ_START_YEAR, le16({start_year[0], start_year[1], start_year[2]}));
    o.plant(id, RZ_MONTH_DAYS, std::vector<uint8_t>(month_days, month_days + 13));
    table(RZ_MONTH_NAMES, std::vector<std::string>(month_names, month_names + 13));
    return o;
  }
};

// --- the key script: the cursor put on a point, then keys ---

struct Step {
  int16_t x, y;  // -1: the cursor stays
  std::vector<uint16_t> keys;
};
std::vector<Step> steps;
size_t step_at;
int idle;
bool gap;
void (*before_step)();  // called as each step is given, with the state the last one left

// One poll without a key between steps: the menu takes a held Enter only
// once.
void feed() {
  if (kbd_empty_auxl() == 0) return;
  gap = !gap;
  if (gap) return;
  if (step_at >= steps.size()) {
    if (++idle > 200) host_request_quit();
    return;
  }
  if (before_step) before_step();
  const Step &s = steps[step_at++];
  if (s.x >= 0) {
    dg_w16(RZ_CURSOR_X, uint16_t(s.x));
    dg_w16(RZ_CURSOR_Y, uint16_t(s.y));
  }
  for (uint16_t k : s.keys) press_scan(k);
}
Step click(Rect r, std::vector<uint16_t> more = {}) {
  std::vector<uint16_t> keys = {SC_ENTER};
  keys.insert(keys.end(), more.begin(), more.end());
  return {int16_t((r.x0 + r.x1) / 2), int16_t((r.y0 + r.y1) / 2), keys};
}
Step enter() { return {-1, -1, {SC_ENTER}}; }
void script(std::vector<Step> s) {
  steps = std::move(s);
  step_at = 0;
  idle = 0;
  gap = false;
  before_step = nullptr;
  ui_poll_hook = feed;
}

void set_pilot(uint16_t f, uint16_t v) { comm_w16(uint16_t(COMM_PILOT + f), v); }
uint16_t bay_store(int i) { return comm_u16(uint16_t(COMM_BAY_STORE + 2 * i)); }
uint16_t bay_count(int i) { return comm_u16(uint16_t(COMM_BAY_COUNT + 2 * i)); }
void set_bays(std::array<uint16_t, 4> stores, std::array<uint16_t, 4> counts) {
  for (int i = 0; i < 4; i++) {
    comm_w16(uint16_t(COMM_BAY_STORE + 2 * i), stores[i]);
    comm_w16(uint16_t(COMM_BAY_COUNT + 2 * i), counts[i]);
  }
}

// The briefing's sprites: any grabbed sprite does for the icons.
void start() {
  ruzoz_setup();
  mem_w16(0, LOW_FIRST_PASS, 0);
  roster_to_pilot(0);
  for (uint16_t w : {RZ_ICON_SPRITE_D08E, RZ_ICON_SPRITE_D29E, RZ_ICON_SPRITE_E082, RZ_ICON_SPRITE_E09A,
                     RZ_ROUTE_SPRITE_D88E, RZ_ROUTE_SPRITE_E09C, RZ_HOSTILE_SPRITE, RZ_REDRAW_SPRITE})
    dg_w16(w, dg_u16(RZ_MARK_SPRITE));
  ready_room_seams.mission_site_setup = nullptr;
}

// A site record: name index, x, z, emitter, flags.
void put_site(uint16_t i, uint16_t name, uint16_t x, uint16_t z, uint16_t emitter, uint16_t flags) {
  const uint16_t at = uint16_t(RZ_SITES + SITE_REC_SIZE * i);
  mem_set(cur_dgroup, at, 0, SITE_REC_SIZE);
  dg_w16(uint16_t(at + SITE_NAME), name);
  dg_w16(uint16_t(at + SITE_X), x);
  dg_w16(uint16_t(at + SITE_Z), z);
  dg_w16(uint16_t(at + SITE_EMITTER), emitter);
  dg_w16(uint16_t(at + SITE_FLAGS), flags);
}

// The test's mission: site 0 the base (take-off and landing), sites 1 and
// 2 a target and an emitter under one name, site 3 a lone target.
uint16_t base_flags = SITE_F_AIRFIELD;
void test_mission() {
  dg_w16(RZ_SITE_COUNT, 4);
  put_site(0, 1, 146 * 50, 195 * 100, 0, base_flags);
  put_site(1, 2, 146 * 150, 195 * 60, 0, SITE_F_TARGET);
  put_site(2, 2, 146 * 160, 195 * 70, 1, 0x4000);
  put_site(3, 3, 146 * 200, 195 * 120, 0, SITE_F_TARGET);
  mem_set(cur_dgroup, RZ_PRIMARY, 0, 2 * MTARGET_REC_SIZE);
  dg_w16(uint16_t(RZ_PRIMARY + MTARGET_REC_KIND), 1);
  dg_w16(uint16_t(RZ_PRIMARY + MTARGET_REC_SITE), 1);
  dg_w16(uint16_t(RZ_PRIMARY + MTARGET_REC_BASE), 0);
  dg_w16(uint16_t(RZ_SECONDARY + MTARGET_REC_KIND), 1);
  dg_w16(uint16_t(RZ_SECONDARY + MTARGET_REC_SITE), 3);
  dg_w16(uint16_t(RZ_SECONDARY + MTARGET_REC_BASE), 0);
  for (uint16_t i = 0; i < 128; i++) dg_w16(uint16_t(RZ_NAME_TABLE + 2 * i), RZ_ARM_FIXED_TEXT);
}

// --- difficulty ---

struct DiffCase {
  uint16_t theatre, kind, enemy, flight, bay, want;
};
std::vector<DiffCase> diff_cases;
std::vector<uint16_t> diff_got;
int difficulty_body() {
  start();
  for (const DiffCase &c : diff_cases) {
    set_pilot(PR_THEATRE, c.theatre);
    set_pilot(PR_MISSION_KIND, c.kind);
    set_pilot(PR_ENEMY_LEVEL, c.enemy);
    set_pilot(PR_FLIGHT_OPTION, c.flight);
    set_pilot(PR_BAY_OPTION, c.bay);
    diff_got.push_back(roster_difficulty_rating());
  }
  return 0;
}

TEST_F(Hub, DifficultyIsTheThirdOfTheTablesLessTheBayOptionPlusTwoAtMostTen) {
  // (T + K + E + F) / 3 - bay + 2, integer division, held at 10.
  diff_cases = {
      {0, 0, 0, 0, 0, (0 + 1 + 0 + 0) / 3 + 2},
      {1, 1, 1, 1, 0, (3 + 2 + 3 + 1) / 3 + 2},
      {2, 3, 2, 2, 1, (6 + 4 + 6 + 2) / 3 - 1 + 2},
      {0, 0, 0, 0, 1, 1},
      {8, 3, 3, 2, 0, 10},  // 39 / 3 + 2 = 15
  };
  diff_got.clear();
  ASSERT_EQ(run(difficulty_body), 0);
  ASSERT_EQ(diff_got.size(), diff_cases.size());
  for (size_t i = 0; i < diff_cases.size(); i++) EXPECT_EQ(diff_got[i], diff_cases[i].want) << "case " << i;
}

// --- the hub by keys ---

bool screen_off_at_end;
uint8_t page0_at_end, page1_at_end;
uint8_t hub_result_mission;
int hub_body() {
  start();
  set_bays({18, 2, 3, 17}, {9, 9, 9, 9});
  ready_room_seams.mission_site_setup = test_mission;
  ui_ready_room();
  screen_off_at_end = screen_is_off();
  page0_at_end = page_px(0, 160, 100);
  page1_at_end = page_px(1, 300, 10);
  hub_result_mission = dg_u8(RZ_MISSION_SET);
  return 7;
}

TEST_F(Hub, BriefingThenArmingThenTheHangarLaunchFillsTheBays) {
  base_flags = SITE_F_AIRFIELD;
  script({
      // A launch without a mission only shows the notice.
      click(hub_rect(5)), enter(),
      // The briefing generates the mission; Space stops the reveal.
      click(hub_rect(2), {SC_SPACE, SC_SPACE, SC_SPACE}), click(brief_rect(7)),
      // Arming: a weapon for bay 1's fixed load only shows the notice; bay
      // 2 takes weapon 5; on to the hangar.
      click(arm_rect(6)), click(arm_rect(20)), click(arm_rect(5)), click(arm_rect(23)),
      // Confirm the launch.
      enter(),
  });
  ASSERT_EQ(run(hub_body), 7);
  EXPECT_EQ(hub_result_mission, 1);
  // Weapon button 5 is store 4 with its default count; the rest as set.
  EXPECT_EQ(bay_store(0), 18);
  EXPECT_EQ(bay_store(1), 4);
  EXPECT_EQ(bay_store(2), 3);
  EXPECT_EQ(bay_store(3), 17);
  EXPECT_EQ(bay_count(0), 9);
  EXPECT_EQ(bay_count(1), default_count(5));
  EXPECT_EQ(bay_count(3), 9);
  // The flight starts on a blank, switched-off screen over the hangar.
  EXPECT_TRUE(screen_off_at_end);
  EXPECT_EQ(page0_at_end, 0);
  EXPECT_EQ(page1_at_end, fx_ruzoz_picture_colour(4));
}

int special_body() {
  start();
  test_mission();
  dg_w8(RZ_MISSION_SET, 1);
  ui_ready_room();
  page1_at_end = page_px(1, 45, 125);
  screen_off_at_end = screen_is_off();
  return 7;
}

TEST_F(Hub, ASpecialTakeOffShowsItsPictureWithoutTheHangar) {
  base_flags = SITE_F_AIRFIELD | SITE_F_HIGH_START;
  script({click(hub_rect(5)), enter()});
  ASSERT_EQ(run(special_body), 7);
  // Picture 32 and no aircraft piece at (40, 120).
  EXPECT_EQ(page1_at_end, fx_ruzoz_picture_colour(32));
  EXPECT_TRUE(screen_off_at_end);
}

std::vector<uint8_t> dac_at_end;
int dac_body() {
  start();
  test_mission();
  dg_w8(RZ_MISSION_SET, 1);
  ui_ready_room();
  dac_at_end = dac_bytes();
  return 7;
}

TEST_F(Hub, TheHangarAnimationEndsInAFadeUnlessAKeyCutsItShort) {
  base_flags = SITE_F_AIRFIELD;
  const std::vector<uint8_t> black(768, 0);
  script({click(hub_rect(5)), enter()});
  ASSERT_EQ(run(dac_body), 7);
  EXPECT_EQ(dac_at_end, black);
}

TEST_F(Hub, AKeyDuringTheHangarAnimationLaunchesWithoutTheFade) {
  base_flags = SITE_F_AIRFIELD;
  const std::vector<uint8_t> black(768, 0);
  // Space waits in the buffer past the confirmation for the animation.
  script({click(hub_rect(5)), {-1, -1, {SC_ENTER, SC_SPACE}}});
  ASSERT_EQ(run(dac_body), 7);
  EXPECT_NE(dac_at_end, black);
}

int cancel_body() {
  start();
  test_mission();
  dg_w8(RZ_MISSION_SET, 1);
  ui_ready_room();
  return 7;
}

TEST_F(Hub, TheLaunchsSecondButtonGoesBackToTheHub) {
  base_flags = SITE_F_AIRFIELD;
  // Right moves to the second button; the hub then runs until the script
  // ends, which closes the window (exit 0): no launch.
  script({click(hub_rect(5)), {-1, -1, {SC_RIGHT}}, enter()});
  EXPECT_EQ(run(cancel_body), 0);
  EXPECT_GE(step_at, steps.size());
}

uint8_t first_screen_colour;
uint16_t first_pass_seen;
void note_first_screen() {
  if (step_at == 0) {
    first_screen_colour = page_px(1, 0, 199);
    first_pass_seen = mem_u16(0, LOW_FIRST_PASS);
  }
}
uint16_t open_first_pass, open_status;
int opens_body() {
  start();
  mem_w16(0, LOW_FIRST_PASS, open_first_pass);
  set_pilot(PR_STATUS, open_status);
  before_step = note_first_screen;
  ui_ready_room();
  return 7;
}

// Which screen the hub opens with: one key for it, then the script runs
// out, which closes the window. The roster screen clears the first-pass
// word.
void first_screen(Hub *t, uint16_t first_pass, uint16_t status) {
  open_first_pass = first_pass, open_status = status;
  script({{-1, -1, {SC_DOWN}}});
  first_screen_colour = 0;
  t->run(opens_body);
  EXPECT_EQ(first_pass_seen, 0);
}
TEST_F(Hub, TheFirstPassOpensTheRosterFirst) {
  first_screen(this, 1, 0);
  EXPECT_EQ(first_screen_colour, fx_ruzoz_picture_colour(7));
}
TEST_F(Hub, ARetiredPilotOpensTheRosterFirst) {
  first_screen(this, 0, 1);
  EXPECT_EQ(first_screen_colour, fx_ruzoz_picture_colour(7));
}
TEST_F(Hub, OtherwiseTheHubComesFirst) {
  first_screen(this, 0, 0);
  EXPECT_EQ(first_screen_colour, fx_ruzoz_picture_colour(5));
}

// --- the briefing's buttons by keys ---

struct BriefSnap {
  uint8_t hi1, hi2, hi3, units;
};
std::vector<BriefSnap> brief_snaps;
void snap_brief() {
  auto hi = [](uint16_t s) { return uint8_t(dg_u8(uint16_t(RZ_SITES + SITE_REC_SIZE * s + SITE_FLAGS + 1)) & 0x40); };
  brief_snaps.push_back({hi(1), hi(2), hi(3), dg_u8(RZ_BRIEF_UNITS)});
}
int brief_body() {
  start();
  ready_room_seams.mission_site_setup = test_mission;
  ready_room_seams.format_objective = nullptr;
  ready_room_seams.brief_orders_screen = nullptr;
  before_step = snap_brief;
  return brief_screen_run() + 10;
}

TEST_F(Hub, BriefingButtonsToggleTheRingsOfEmitterSitesOnly) {
  base_flags = SITE_F_AIRFIELD;
  brief_snaps.clear();
  script({
      {155, 65, {SC_ENTER}},   // the shared button of target 1 and emitter 2
      {200, 120, {SC_ENTER}},  // the lone target 3
      click(brief_rect(4)),    // every ring on
      click(brief_rect(5)),    // every ring off
      {-1, -1, {SC_SPACE}},    // map mode 1: the range units change
      {-1, -1, {SC_ESC}},
  });
  ASSERT_EQ(run(brief_body), 10);
  ASSERT_EQ(brief_snaps.size(), 6u);
  EXPECT_EQ(brief_snaps[0].hi2, 0);  // the button set-up clears the ring
  EXPECT_EQ(brief_snaps[1].hi2, 0x40);
  EXPECT_EQ(brief_snaps[1].hi1, 0);  // a target has no ring
  EXPECT_EQ(brief_snaps[2].hi2, 0x40);
  EXPECT_EQ(brief_snaps[2].hi3, 0);
  EXPECT_EQ(brief_snaps[3].hi2, 0x40);
  EXPECT_EQ(brief_snaps[4].hi2, 0);
  EXPECT_EQ(brief_snaps[4].units, 0);
  EXPECT_EQ(brief_snaps[5].units, 1);
}

void failed_mission() {
  test_mission();
  mission_failed = true;
}
uint8_t set_after_failure;
int failed_body() {
  start();
  ready_room_seams.mission_site_setup = failed_mission;
  ready_room_seams.format_objective = nullptr;
  brief_screen_run();
  set_after_failure = dg_u8(RZ_MISSION_SET);
  mission_failed = false;
  return 0;
}

TEST_F(Hub, AFailedGenerationLeavesNoMissionToFly) {
  base_flags = SITE_F_AIRFIELD;
  script({{-1, -1, {SC_ESC}}});
  set_after_failure = 1;
  ASSERT_EQ(run(failed_body), 0);
  EXPECT_EQ(set_after_failure, 0);
}

// --- the whole shell: roster, briefing, arming and launch ---

std::vector<uint16_t> bay0_seen;
void note_bay0() { bay0_seen.push_back(bay_store(0)); }
int whole_body() {
  mem_w16(0, LOW_FIRST_PASS, 1);
  ruzoz_entry_seams.arm_roll_unavailable = arm_roll_unavailable;
  ruzoz_entry_seams.ui_ready_room = ui_ready_room;
  ready_room_seams.mission_site_setup = mission_site_setup;
  ready_room_seams.format_objective = brief_format_objective;
  ready_room_seams.brief_orders_screen = brief_orders_screen;
  before_step = note_bay0;
  return depot_main("");
}

TEST_F(Hub, TheShellRunsFromTheRosterThroughBriefingAndArmingToTheFlight) {
  script({
      {-1, -1, {SC_ESC}},                           // the first pass opens the roster: leave it
      click(hub_rect(2), {SC_SPACE, SC_SPACE, SC_SPACE}),  // a mission generated and briefed
      click(brief_rect(7)),                         // on to arming
      click(arm_rect(19)), click(arm_rect(5)),      // bay 1 takes weapon 5
      click(arm_rect(23)),                          // to the hangar
      enter(),                                      // and fly
  });
  before_step = note_bay0;
  bay0_seen.clear();
  const int code = run(whole_body);
  ASSERT_TRUE(code == 12 || code == 13) << code;
  EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 3);
  BlobCounts c;
  BlobFault why;
  ASSERT_TRUE(blob_counts_check_mem(comm_seg(), COMM_MISSION_BLOB, RZ_SITES_MAX, RZ_UNITS_MAX, &c, &why)) << why.text;
  EXPECT_GT(c.sites, 0);
  const uint16_t targets = uint16_t(COMM_MISSION_BLOB + blob_mission_targets_at(c.sites, c.units));
  const uint16_t tko = comm_u16(uint16_t(targets + MTARGET_REC_BASE));
  ASSERT_LT(tko, c.sites);
  const uint16_t flags = comm_u16(uint16_t(COMM_MISSION_BLOB + 8 + 16 * tko + SITE_FLAGS));
  EXPECT_EQ(code, (flags & SITE_F_HIGH_START) ? 13 : 12);
  // The bay as the arming screen showed it before weapon 5 was chosen: a
  // fixed load stays, any other takes store 4 with its count.
  ASSERT_GE(bay0_seen.size(), 5u);
  if (bay0_seen[4] == 18) {
    EXPECT_EQ(bay_store(0), 18);
  } else {
    EXPECT_EQ(bay_store(0), 4);
    EXPECT_EQ(bay_count(0), default_count(5));
  }
  EXPECT_TRUE(steps.size() == step_at);
}

// The whole shell in a small world whose only airfields are plain ones
// (no flag 0200h): the generated mission takes off from one and the shell
// ends with 12.
struct HubWorld : Hub {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o = Hub::folder_options();
    FxWorld w = fx_mission_world();
    for (int i : {9, 10, 11, 33, 34, 35}) w.sites[size_t(i)].flags = 0;
    w.sites[8].flags = SITE_F_AIRFIELD | SITE_F_TARGET;
    for (auto &f : o.extra)
      if (f.first == "TR.WLD") f.second = fx_world_bytes(w);
    return o;
  }
  void TearDown() override {
    shell_queue_space = false;
    Hub::TearDown();
  }
};

std::vector<Step> fly_script() {
  return {
      {-1, -1, {SC_ESC}},
      click(hub_rect(2), {SC_SPACE, SC_SPACE, SC_SPACE}),
      click(brief_rect(7)),
      click(arm_rect(23)),
      enter(),
  };
}

// The whole shell with the pilot on a plain strike mission (kind 0, no
// training, no bay option: the generator's base search chooses the
// take-off site), the mission from the generator or the test's own.
int fly(void (*mission)()) {
  mem_w16(0, LOW_FIRST_PASS, 1);
  ruzoz_entry_seams.arm_roll_unavailable = arm_roll_unavailable;
  ruzoz_entry_seams.ui_ready_room = ui_ready_room;
  ready_room_seams.mission_site_setup = mission;
  ready_room_seams.format_objective = brief_format_objective;
  ready_room_seams.brief_orders_screen = brief_orders_screen;
  before_step = [] {
    if (step_at == 1) {
      set_pilot(PR_MISSION_KIND, 0);
      set_pilot(PR_BAY_OPTION, 0);
    }
  };
  return depot_main("");
}
int fly_generated() { return fly(mission_site_setup); }
int fly_test_mission() { return fly(test_mission); }

// The keys left in the keyboard buffer, emptied.
std::vector<int> keys_left() {
  std::vector<int> k;
  while (kbd_key_waiting() && k.size() < 20) k.push_back(kbd_key_get());
  return k;
}

uint16_t takeoff_site() {
  BlobCounts c;
  BlobFault why;
  if (!blob_counts_check_mem(comm_seg(), COMM_MISSION_BLOB, RZ_SITES_MAX, RZ_UNITS_MAX, &c, &why)) return 0xFFFF;
  const uint16_t targets = uint16_t(COMM_MISSION_BLOB + blob_mission_targets_at(c.sites, c.units));
  return comm_u16(uint16_t(targets + MTARGET_REC_BASE));
}

TEST_F(HubWorld, TheOnlyAirfieldsArePlainSoTheFlightStartsWith12) {
  script(fly_script());
  ASSERT_EQ(run(fly_generated), 12);
  EXPECT_EQ(takeoff_site(), 8);
  // Not a scripted run from the environment: no key left behind.
  EXPECT_TRUE(keys_left().empty());
}

// A 0200h site is never the first one the generator's base search takes
// (its allowance wraps while the best is still 7FFFh), so no world can make
// the generator start from one for certain: the test's mission, whose
// take-off site is site 0, stands in for it. 12 or 13 by its flags; a
// scripted run started from the environment leaves one Space for the
// program after it when it flies, none when the player quits.
TEST_F(HubWorld, ExitCodeAndTheSpaceLeftByTheTakeOffSitesFlags) {
  const std::vector<int> space = {0x3920}, none;
  const struct {
    uint16_t flags;
    bool scripted, quit;
    int code;
    std::vector<int> left;
  } cases[] = {
      {SITE_F_AIRFIELD, false, false, 12, none},
      {SITE_F_AIRFIELD | SITE_F_HIGH_START, false, false, 13, none},
      {SITE_F_AIRFIELD, true, false, 12, space},
      {SITE_F_AIRFIELD | SITE_F_HIGH_START, true, false, 13, space},
      {SITE_F_AIRFIELD, true, true, 0, none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + (c.scripted ? " scripted" : "") + (c.quit ? " quit" : ""));
    base_flags = c.flags;
    shell_queue_space = c.scripted;
    // Quitting: the script runs out at the hub and the window is closed.
    script(c.quit ? std::vector<Step>{{-1, -1, {SC_ESC}}} : fly_script());
    EXPECT_EQ(run(fly_test_mission), c.code);
    if (!c.quit) {
      EXPECT_EQ(takeoff_site(), 0);
      EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 3);
    }
    EXPECT_EQ(keys_left(), c.left);
  }
  base_flags = SITE_F_AIRFIELD;
}

// --- hover colours ---

// The palette queue's entries as (first colour, RGB offset), emptied.
using Queued = std::vector<std::pair<uint16_t, uint16_t>>;
Queued take_queue() {
  Queued q;
  for (int i = 0; i < dg_u8(RZ_PAL_QUEUE_LEN); i++) {
    const uint16_t e = uint16_t(RZ_PAL_QUEUE + 6 * i);
    q.push_back({dg_u16(e), dg_u16(uint16_t(e + 2))});
  }
  dg_w8(RZ_PAL_QUEUE_LEN, 0);
  return q;
}
std::vector<Queued> hover_queues;
std::vector<uint8_t> hover_items;
void hover_at(void (*hook)(), int16_t x, int16_t y) {
  dg_w16(RZ_CURSOR_X, uint16_t(x));
  dg_w16(RZ_CURSOR_Y, uint16_t(y));
  hook();
  hover_queues.push_back(take_queue());
  hover_items.push_back(dg_u8(RZ_HOVER));
}

int arm_hover_body() {
  start();
  dg_w8(RZ_MISSION_SET, 1);
  mem_set(cur_dgroup, RZ_STORE0_UNAVAILABLE, 0, 16);
  ui_show_screen(1, arm_screen_draw);
  take_queue();
  const Rect w3 = weapon_rect(3), w4 = weapon_rect(4), b20 = arm_rect(20), h23 = arm_rect(23);
  hover_at(arm_hover_hook, int16_t(w3.x0 + 2), int16_t(w3.y0 + 2));
  hover_at(arm_hover_hook, int16_t(w3.x0 + 3), int16_t(w3.y0 + 2));
  hover_at(arm_hover_hook, int16_t(b20.x0 + 2), int16_t(b20.y0 + 2));
  hover_at(arm_hover_hook, int16_t(h23.x0 + 2), int16_t(h23.y0 + 2));
  hover_at(arm_hover_hook, int16_t(w4.x0 + 2), int16_t(w4.y0 + 2));
  hover_at(arm_hover_hook, 315, 195);
  // Leaving a weapon for nothing clears its info area on the screen.
  return page_px(0, 100, 150) == 3 && page_px(1, 100, 150) == 3 ? 0 : 1;
}

TEST_F(Hub, ArmingHoverMarksWeaponsAndTheHangarButNeverABay) {
  hover_queues.clear(), hover_items.clear();
  ASSERT_EQ(run(arm_hover_body), 0);
  const Queued want[6] = {
      {{253, RZ_RGB_HIGHLIGHT}},                           // weapon 3 (colour 256 - 3)
      {},                                                  // still weapon 3
      {{253, RZ_RGB_NORMAL}},                              // a bay: only weapon 3 unmarked
      {{233, RZ_RGB_HIGHLIGHT}},                           // the hangar button
      {{252, RZ_RGB_HIGHLIGHT}, {233, RZ_RGB_NORMAL}},     // weapon 4
      {{252, RZ_RGB_NORMAL}},                              // nothing
  };
  const uint8_t items[6] = {3, 3, 20, 23, 4, 0};
  ASSERT_EQ(hover_queues.size(), 6u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(hover_queues[i], want[i]) << "move " << i;
    EXPECT_EQ(hover_items[i], items[i]) << "move " << i;
  }
}

int brief_hover_body() {
  start();
  ready_room_seams.mission_site_setup = test_mission;
  ready_room_seams.format_objective = nullptr;
  ui_poll_hook = nullptr;
  brief_setup();
  take_queue();
  const Rect f2 = brief_rect(2), f1 = brief_rect(1);
  hover_at(brief_hover_hook, int16_t(f2.x0 + 1), int16_t(f2.y0 + 1));
  hover_at(brief_hover_hook, 155, 65);   // the shared button (item 9)
  hover_at(brief_hover_hook, 200, 120);  // the lone target (item 10)
  hover_at(brief_hover_hook, int16_t(f1.x0 + 1), int16_t(f1.y0 + 1));
  return 0;
}

TEST_F(Hub, BriefingHoverMarksButtonsAndTheRingOfAnEmitterSite) {
  base_flags = SITE_F_AIRFIELD;
  hover_queues.clear(), hover_items.clear();
  ASSERT_EQ(run(brief_hover_body), 0);
  // Site button k owns ring colour 183 + k; its own palette entry puts it
  // back.
  const Queued want[4] = {
      {{254, RZ_RGB_HIGHLIGHT}},
      {{254, RZ_RGB_NORMAL}, {192, RZ_RGB_SITE_HOVER}},
      {{192, uint16_t(RZ_PALETTE + 3 * 192)}},  // the lone target has no ring
      {},                                        // button 1 is the map mode shown
  };
  const uint8_t items[4] = {2, 9, 10, 1};
  ASSERT_EQ(hover_queues.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(hover_queues[i], want[i]) << "move " << i;
    EXPECT_EQ(hover_items[i], items[i]) << "move " << i;
  }
}

// --- arming load rules ---

uint16_t flag0, flag1;
bool rect1_disabled, rect3_enabled;
uint16_t fuel_after;
uint16_t arm_mission;
int arm_draw_body() {
  start();
  set_pilot(PR_BAY_OPTION, 1);
  dg_w8(RZ_MISSION_SET, uint8_t(arm_mission));
  comm_w16(COMM_FUEL_ESTIMATE, 1234);
  set_bays({0, 1, 2, 3}, {5, 5, 5, 5});
  mem_set(cur_dgroup, RZ_STORE0_UNAVAILABLE, 0, 16);
  dg_w8(uint16_t(RZ_STORE0_UNAVAILABLE + 5), 1);  // weapon 6 unavailable
  ui_show_screen(1, arm_screen_draw);
  flag0 = dg_u8(RZ_STORE0_UNAVAILABLE);
  flag1 = dg_u8(RZ_STORE1_UNAVAILABLE);
  const uint16_t r1 = uint16_t(RZ_MENU_ARM + MENU_RECTS), r6 = uint16_t(r1 + 5 * MENU_RECT_BYTES),
                 r3 = uint16_t(r1 + 2 * MENU_RECT_BYTES);
  rect1_disabled = dg_u16(r1) > dg_u16(uint16_t(r1 + 4)) && dg_u16(r6) > dg_u16(uint16_t(r6 + 4));
  rect3_enabled = dg_u16(r3) < dg_u16(uint16_t(r3 + 4));
  fuel_after = comm_u16(COMM_FUEL_ESTIMATE);
  return 0;
}

TEST_F(Hub, TwoBaysLeaveTheLastTwoUnusableAndTheFirstTwoWeaponsDisabled) {
  arm_mission = 1;
  ASSERT_EQ(run(arm_draw_body), 0);
  EXPECT_EQ(bay_store(0), 0);
  EXPECT_EQ(bay_store(1), 1);
  EXPECT_EQ(bay_store(2), 19);
  EXPECT_EQ(bay_store(3), 19);
  EXPECT_EQ(flag0, 1);
  EXPECT_EQ(flag1, 1);
  EXPECT_TRUE(rect1_disabled);
  EXPECT_TRUE(rect3_enabled);
  EXPECT_EQ(fuel_after, 1234);
}

TEST_F(Hub, WithoutAMissionEveryBayIsUnusableAndNoFuelIsNeeded) {
  arm_mission = 0;
  ASSERT_EQ(run(arm_draw_body), 0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(bay_store(i), 19) << "bay " << i;
  EXPECT_EQ(fuel_after, 0);
}

int arm_two_bay_body() {
  start();
  set_pilot(PR_BAY_OPTION, 1);
  dg_w8(RZ_MISSION_SET, 1);
  set_bays({0, 1, 2, 3}, {5, 5, 5, 5});
  arm_roll_unavailable();
  mem_set(cur_dgroup, uint16_t(RZ_STORE0_UNAVAILABLE + 2), 0, 14);
  return arm_screen_run();
}

TEST_F(Hub, WithTwoBaysTheThirdCannotBeChosenNorTheFirstWeapon) {
  script({click(arm_rect(1)), click(arm_rect(21)), click(arm_rect(7)), click(arm_rect(24))});
  ASSERT_EQ(run(arm_two_bay_body), 0);
  // Weapon 1 missed, bay 3 refused: weapon 7 (store 6) went to bay 1.
  EXPECT_EQ(bay_store(0), 6);
  EXPECT_EQ(bay_count(0), default_count(7));
  EXPECT_EQ(bay_store(1), 1);
  EXPECT_EQ(bay_store(2), 19);
  EXPECT_EQ(bay_store(3), 19);
}

std::vector<uint8_t> flags_out;
uint16_t roll_bay;
int roll_body() {
  start();
  set_pilot(PR_BAY_OPTION, roll_bay);
  flags_out.clear();
  for (int round = 0; round < 20; round++) {
    arm_roll_unavailable();
    for (int i = 0; i < 20; i++) flags_out.push_back(dg_u8(uint16_t(RZ_STORE0_UNAVAILABLE + i)));
  }
  // A slot table without a weapon: the draws end, nothing is flagged.
  mem_set(cur_dgroup, RZ_ARM_SLOTS, 0xFF, 16);
  for (int round = 0; round < 20; round++) {
    arm_roll_unavailable();
    for (int i = 2; i < 20; i++)
      if (dg_u8(uint16_t(RZ_STORE0_UNAVAILABLE + i))) return 1;
  }
  return 0;
}

TEST_F(Hub, AtMostFourWeaponsAreRolledAwayAndTheFirstTwoFollowTheBayOption) {
  for (uint16_t bay : {0, 1}) {
    roll_bay = bay;
    ASSERT_EQ(run(roll_body), 0) << "bay option " << bay;
    for (size_t r = 0; r < flags_out.size() / 20; r++) {
      const uint8_t *f = flags_out.data() + 20 * r;
      EXPECT_EQ(f[0], bay);
      EXPECT_EQ(f[1], bay);
      int n = 0;
      for (int i = 2; i < 16; i++) n += f[i];
      EXPECT_LE(n, 4);
      for (int i = 16; i < 20; i++) EXPECT_EQ(f[i], 0);
    }
  }
}

// --- briefing pieces ---

struct Pair {
  uint8_t a, b;
  Rect r;
};
std::vector<Pair> pairs_out;
uint8_t count_out;
uint16_t buttons_sites;
int buttons_body() {
  start();
  test_mission();
  if (buttons_sites == 0) dg_w16(RZ_SITE_COUNT, 0);
  brief_build_site_buttons();
  count_out = dg_u8(uint16_t(RZ_MENU_BRIEF + MENU_COUNT));
  pairs_out.clear();
  for (int i = 0; i < dg_u16(RZ_BRIEF_BUTTONS); i++) {
    const uint16_t r = uint16_t(RZ_BRIEF_SITE_RECTS + 8 * i);
    pairs_out.push_back({dg_u8(uint16_t(RZ_BRIEF_PAIRS + 2 * i)), dg_u8(uint16_t(RZ_BRIEF_PAIRS + 2 * i + 1)),
                         {dg_u16(r), dg_u16(uint16_t(r + 2)), dg_u16(uint16_t(r + 4)), dg_u16(uint16_t(r + 6))}});
  }
  return 0;
}

TEST_F(Hub, SitesOfOneNameShareAButtonAndTheBaseHasNone) {
  base_flags = SITE_F_AIRFIELD;
  buttons_sites = 4;
  ASSERT_EQ(run(buttons_body), 0);
  ASSERT_EQ(pairs_out.size(), 2u);
  // Sites 1 and 2 share: centre ((x1 + x2) / 292, (z1 + z2) / 390) =
  // (146 x 310 / 292, 195 x 130 / 390) = (155, 65), corner 7 up and left.
  EXPECT_EQ(pairs_out[0].a, 1);
  EXPECT_EQ(pairs_out[0].b, 2);
  EXPECT_EQ(pairs_out[0].r.x0, 148);
  EXPECT_EQ(pairs_out[0].r.y0, 58);
  EXPECT_EQ(pairs_out[0].r.x1, 162);
  EXPECT_EQ(pairs_out[0].r.y1, 72);
  // Site 3 alone at (200, 120).
  EXPECT_EQ(pairs_out[1].a, 3);
  EXPECT_EQ(pairs_out[1].b, 0);
  EXPECT_EQ(pairs_out[1].r.x0, 193);
  EXPECT_EQ(pairs_out[1].r.y0, 113);
  EXPECT_EQ(count_out, 10);
}

TEST_F(Hub, ATheatreWithoutSitesHasOnlyTheFixedButtons) {
  buttons_sites = 0;
  ASSERT_EQ(run(buttons_body), 0);
  EXPECT_TRUE(pairs_out.empty());
  EXPECT_EQ(count_out, 8);
}

struct LegCase {
  int16_t x0, y0, x1, y1;
  int skip;
  std::vector<std::pair<int, int>> drawn;  // pixels of colour 0 on page 1
};
std::vector<LegCase> leg_cases;
std::vector<int> leg_skip;
std::vector<std::vector<uint8_t>> leg_page1, leg_page0;
int legs_body() {
  start();
  for (const LegCase &c : leg_cases) {
    for (int p = 0; p < 2; p++) std::memset(seg_ptr(dg_u16(uint16_t(RZ_PAGE_SEGS + 2 * p))), 9, 64000);
    leg_skip.push_back(map_draw_route_line(c.x0, c.y0, c.x1, c.y1, c.skip));
    std::vector<uint8_t> p1(64000), p0(64000);
    std::memcpy(p1.data(), seg_ptr(dg_u16(uint16_t(RZ_PAGE_SEGS + 2))), 64000);
    std::memcpy(p0.data(), seg_ptr(dg_u16(RZ_PAGE_SEGS)), 64000);
    leg_page1.push_back(p1);
    leg_page0.push_back(p0);
  }
  return 0;
}

TEST_F(Hub, RouteLegsLeaveTheirEndsForTheMarkersAndShortLegsDrawNothing) {
  // Pixels 2 .. n - 1 of n = length - 1, at (start x 64 + 32 + k step) >> 6.
  leg_cases = {
      {10, 20, 10, 20, 0, {}},
      {10, 20, 11, 21, 1, {}},
      {10, 20, 11, 20, 0, {}},
      {10, 20, 15, 20, 1, {{12, 20}, {13, 20}}},
      // Steep: step 64 down, (4 x 64) / 6 = 42 across; n = 5.
      {30, 40, 34, 46, 1, {{(30 * 64 + 32 + 2 * 42) >> 6, 42}, {(30 * 64 + 32 + 3 * 42) >> 6, 43},
                           {(30 * 64 + 32 + 4 * 42) >> 6, 44}}},
  };
  leg_skip.clear(), leg_page1.clear(), leg_page0.clear();
  ASSERT_EQ(run(legs_body), 0);
  for (size_t i = 0; i < leg_cases.size(); i++) {
    const LegCase &c = leg_cases[i];
    EXPECT_EQ(leg_skip[i], c.skip) << "leg " << i;
    std::vector<uint8_t> want(64000, 9);
    for (auto [x, y] : c.drawn) want[320 * y + x] = 0;
    EXPECT_EQ(leg_page1[i], want) << "leg " << i;
    // With the reveal skipped the screen page is left alone.
    if (c.skip) {
      EXPECT_EQ(leg_page0[i], std::vector<uint8_t>(64000, 9)) << "leg " << i;
    }
  }
}

// --- dates ---

struct DateCase {
  uint16_t theatre, missions;
  std::string want;
};
std::vector<DateCase> date_cases;
std::vector<std::string> date_got;
int date_body() {
  start();
  for (const DateCase &c : date_cases) {
    set_pilot(PR_THEATRE, c.theatre);
    set_pilot(PR_MISSIONS, c.missions);
    char out[64];
    brief_format_date(out, sizeof out);
    date_got.push_back(out);
  }
  return 0;
}

// The calendar counted a month at a time, December followed by January of
// the next year, with the 16-bit day of the original sum.
std::string counted_date(uint16_t theatre, uint16_t missions) {
  uint16_t m = start_month[theatre], d = uint16_t(start_day[theatre] + missions), y = start_year[theatre];
  while (d > month_days[m]) {
    d = uint16_t(d - month_days[m]);
    if (++m > 12) m = 1, y++;
  }
  return std::string(month_names[m]) + " " + std::to_string(d) + ", " + std::to_string(y);
}

TEST_F(Hub, TheDateRollsThroughMonthsAndYearsForAnyMissionCount) {
  date_cases = {
      {0, 5, "Mar 15, 1990"},  {0, 21, "Mar 31, 1990"}, {0, 22, "Apr 1, 1990"},
      {1, 10, "Jan 4, 1992"},  {2, 1, "Feb 28, 1992"},  {2, 2, "Mar 1, 1992"},
      {0, 60000, counted_date(0, 60000)}, {1, 65000, counted_date(1, 65000)},
      {0, 65535, counted_date(0, 65535)},  // the day sum wraps to 9
  };
  EXPECT_EQ(counted_date(0, 65535), "Mar 9, 1990");
  date_got.clear();
  ASSERT_EQ(run(date_body), 0);
  ASSERT_EQ(date_got.size(), date_cases.size());
  for (size_t i = 0; i < date_cases.size(); i++) EXPECT_EQ(date_got[i], date_cases[i].want) << "case " << i;
}

}  // namespace

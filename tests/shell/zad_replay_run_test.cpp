// The map replay run inside ZAD over a short event log of a test-made
// mission result: the track drawn step by step (a passed event extending
// it), the icon box on the far side of an event near the map's corner,
// the wipe after the last event, and the score left in the pilot record
// when the screen is left, for a scored and an unscored flight.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "platform/kbd.h"
#include "render3d/mission_rec.h"
#include "ruzoz_test_util.h"
#include "shell/ruzoz_dg.h"
#include "zad_run_util.h"

namespace {

struct ReplayRun : ZadRun {};

// The flight: take-off, a clock tick, the primary target (site 1), a
// spotting (passed under orders setting 2) and the end near the map's
// bottom right corner.
constexpr uint8_t X0 = 0x20, Z0 = 0x20, X1 = 0x30, X2 = 0x40, Z2 = 0x30, X3 = 0x20, Z3 = 0x60, X4 = 0xA0, Z4 = 0xA0;
FxZadFlight flight(uint16_t no_score) {
  FxZadFlight f;
  f.no_score = no_score;
  f.log = {{0, X0, Z0, 8, 0}, {64, X1, Z0, 9, 0}, {100, X2, Z2, 1 | 0x80, 1}, {150, X3, Z3, 6, 2}, {200, X4, Z4, 8, 0}};
  std::vector<uint8_t> p(COMM_PILOT_LEN, 0);
  std::memcpy(&p[PR_NAME], "ZED", 3);
  auto w = [&](int at, uint16_t v) { p[at] = uint8_t(v), p[at + 1] = uint8_t(v >> 8); };
  w(PR_RANK, 1);
  w(PR_ORDERS_SETTING, 2);
  w(PR_BEST, 50);
  w(PR_LAST, 7);
  w(PR_CAREER, 1000);
  w(PR_MISSIONS, 3);
  f.pilot = p;
  return f;
}

uint8_t px(int page, int x, int y) { return zad_px(page, x, y); }
bool rows_equal(int a, int b, int rows) { return std::memcmp(zad_page(a), zad_page(b), size_t(320) * rows) == 0; }

struct Step {
  int next;
  int16_t track_x, track_y, box_x, box_y;
  uint8_t track_px0, track_px1, box_px, passed_px;
};
std::vector<Step> steps;
bool wiped;
uint8_t icons_colour;

int step_body() {
  zad_test.active = true;
  zad_init();
  map_screen_init();
  icons_colour = px(2, 100, 100);
  int i = 0;
  for (int k = 0; k < 4; k++) {
    i = replay_step(i);
    Step s{i, dg_s16(ZAD_TRACK_X), dg_s16(ZAD_TRACK_Y), dg_s16(ZAD_BOX_X), dg_s16(ZAD_BOX_Y), 0, 0, 0, 0};
    s.passed_px = px(1, map_x(X3), map_y(Z3));
    if (i) {
      s.track_px0 = px(0, s.track_x, s.track_y);
      s.track_px1 = px(1, s.track_x, s.track_y);
      s.box_px = px(0, s.box_x + 24, s.box_y + 20);
    }
    steps.push_back(s);
  }
  wiped = rows_equal(0, 4, 169) && rows_equal(1, 4, 169);
  return 0;
}

TEST_F(ReplayRun, StepsThroughAShortLog) {
  zad_load_block(flight(0));
  steps.clear();
  ASSERT_EQ(run(step_body), 0);
  ASSERT_EQ(steps.size(), 4u);
  // Take-off: only the track's start is set.
  EXPECT_EQ(steps[0].next, 1);
  EXPECT_EQ(steps[0].track_x, map_x(X0));
  EXPECT_EQ(steps[0].track_y, map_y(Z0));
  // The clock tick is passed; the primary target is shown at its place.
  EXPECT_EQ(steps[1].next, 3);
  EXPECT_EQ(steps[1].track_x, map_x(X2));
  EXPECT_EQ(steps[1].track_y, map_y(Z2));
  EXPECT_EQ(steps[1].box_x, map_x(X2) + 10);
  EXPECT_EQ(steps[1].box_y, map_y(Z2) + 10);
  EXPECT_EQ(steps[1].track_px0, 0);
  EXPECT_EQ(steps[1].track_px1, 0);
  EXPECT_EQ(steps[1].box_px, icons_colour);
  // The spotting is passed under orders setting 2; the end lies past
  // x 115 and y 89, so its box is to the left of it and above.
  EXPECT_EQ(steps[2].next, 5);
  EXPECT_EQ(steps[2].track_x, map_x(X4));
  EXPECT_EQ(steps[2].track_y, map_y(Z4));
  ASSERT_GE(map_x(X4), 115);
  ASSERT_GE(map_y(Z4), 89);
  EXPECT_EQ(steps[2].box_x, map_x(X4) - 58);
  EXPECT_EQ(steps[2].box_y, map_y(Z4) - 40);
  EXPECT_EQ(steps[2].box_px, icons_colour);
  EXPECT_NE(steps[1].passed_px, 0);
  EXPECT_EQ(steps[2].passed_px, 0) << "the passed event's place is on the track";
  // After the last event the next step starts again and the track is gone.
  EXPECT_EQ(steps[3].next, 0);
  EXPECT_TRUE(wiped);
}

// Site marks: three lone targets, drawn one by one with an eight-tick wait
// before each, or all at once after a Space in the first wait.
bool space_first;
int mark_waits;
uint8_t mark_px[3][3];  // pages 0, 1 and 4 at each mark's target sprite
void mark_wait(uint16_t n) {
  if (n != 8) return;
  if (mark_waits++ == 0 && space_first) press_scan(SC_SPACE);
}
int marks_body() {
  zad_test.active = true;
  zad_test.on_wait = mark_wait;
  mark_waits = 0;
  zad_init();
  for (uint16_t s = 0; s < 3; s++) {
    const uint16_t at = uint16_t(ZAD_SITES + 16 * s);
    dg_w16(uint16_t(at + SITE_NAME), uint16_t(10 + s));
    dg_w16(uint16_t(at + SITE_FLAGS), 0x0001);
    dg_w16(uint16_t(at + SITE_X), uint16_t(146 * (40 + 30 * s)));
    dg_w16(uint16_t(at + SITE_Z), uint16_t(195 * 50));
  }
  map_screen_init();
  for (int s = 0; s < 3; s++) {
    const int x = 40 + 30 * s - 1 + 1, y = 50 - 2 + 2;
    for (int p = 0; p < 3; p++) mark_px[s][p] = px(p == 2 ? 4 : p, x, y);
  }
  return 0;
}

TEST_F(ReplayRun, SiteMarksWaitUntilSkipped) {
  constexpr uint8_t TARGET_SPRITE_COLOUR = 200;  // the fixture's requester picture
  zad_load_block(flight(0));
  for (bool space : {false, true}) {
    space_first = space;
    ASSERT_EQ(run(marks_body), 0);
    EXPECT_EQ(mark_waits, space ? 1 : 3);
    for (int s = 0; s < 3; s++)
      for (int p = 0; p < 3; p++) EXPECT_EQ(mark_px[s][p], TARGET_SPRITE_COLOUR) << "mark " << s << " page " << p;
  }
}

// The point words the flight scores by (orders setting 2): the primary
// 120 and a spotting -7, with every factor eight eighths.
constexpr uint16_t FLIGHT_SCORE = 120 - 7;
void plant_points() {
  for (uint16_t o = 0; o < 3; o++) {
    dg_w16(uint16_t(ZAD_PT_PRIMARY + 2 * o), uint16_t(100 + 10 * o));
    dg_w16(uint16_t(ZAD_PT_SPOTTED + 2 * o), uint16_t(-5 - o));
  }
  for (uint16_t at = ZAD_F_THEATRE; at <= ZAD_F_LANDING + 6; at += 2) dg_w16(at, 8);
}

// Leaving the screen: Enter over the step item twice, then Esc.
int polls;
void leave_hook() {
  if (kbd_empty_auxl() == 0) return;
  cursor_set_pos(270, 155);
  press_scan(++polls <= 2 ? SC_ENTER : SC_ESC);
}
int leave_body() {
  zad_test.active = true;
  zad_test.on_poll = leave_hook;
  polls = 0;
  zad_init();
  plant_points();
  map_screen();
  return 0;
}

TEST_F(ReplayRun, LeavingStoresTheScore) {
  zad_load_block(flight(0));
  ASSERT_EQ(run(leave_body), 0);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(comm_u16(COMM_PILOT + PR_LAST), FLIGHT_SCORE);
  EXPECT_EQ(comm_u16(COMM_PILOT + PR_BEST), FLIGHT_SCORE) << "the best is the larger";
  EXPECT_EQ(comm_u32(COMM_PILOT + PR_CAREER), 1000u + FLIGHT_SCORE);
}

TEST_F(ReplayRun, LeavingAnUnscoredFlight) {
  zad_load_block(flight(1));
  ASSERT_EQ(run(leave_body), 0);
  EXPECT_EQ(comm_u16(COMM_PILOT + PR_LAST), 0);
  EXPECT_EQ(comm_u16(COMM_PILOT + PR_BEST), 50);
  EXPECT_EQ(comm_u32(COMM_PILOT + PR_CAREER), 1000u);
}

}  // namespace

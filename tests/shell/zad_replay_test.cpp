// The map replay's pieces on a data segment the test lays out: the text of
// each kind of event with its subject and names, the place of its icon on
// the sheet and of the icon box beside the track, and the site marks with
// their pairs.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "render3d/mission_rec.h"
#include "shell/ruzoz_dg.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"

namespace {

constexpr uint16_t DG = 0x3000, COMM = 0x2000;
constexpr uint8_t PRI = 0x80, SEC = 0x40;

struct Replay : ::testing::Test {
  uint16_t saved_dgroup = 0, saved_comm = 0;
  void SetUp() override {
    saved_dgroup = cur_dgroup;
    saved_comm = mem_u16(0, LOW_COMM_SEG);
    mem_set(DG, 0, 0, 0x10000);
    mem_set(COMM, 0, 0, COMM_BYTES);
    cur_dgroup = DG;
    mem_w16(0, LOW_COMM_SEG, COMM);
    dg_w16(ZAD_COMM_PTR, 0);
    dg_w16(uint16_t(ZAD_COMM_PTR + 2), COMM);
    dg_w16(ZAD_PILOT_PTR, COMM_PILOT);
    dg_w16(uint16_t(ZAD_PILOT_PTR + 2), COMM);
  }
  void TearDown() override {
    cur_dgroup = saved_dgroup;
    mem_w16(0, LOW_COMM_SEG, saved_comm);
  }
  static void text(uint16_t at, const char *s) { mem_write(DG, at, s, std::strlen(s) + 1); }
  static void site(uint16_t s, uint16_t name, uint8_t cls, uint16_t flags = 0, uint16_t x = 0, uint16_t z = 0,
                   uint16_t emitter = 0) {
    const uint16_t at = uint16_t(ZAD_SITES + SITE_REC_SIZE * s);
    dg_w16(uint16_t(at + SITE_NAME), name);
    dg_w16(uint16_t(at + SITE_X), x);
    dg_w16(uint16_t(at + SITE_Z), z);
    dg_w16(uint16_t(at + SITE_EMITTER), emitter);
    dg_w16(uint16_t(at + SITE_FLAGS), flags);
    dg_w16(uint16_t(at + SITE_SCENERY), uint16_t(0x100 + cls));
  }
  static uint16_t rec(uint8_t code, uint8_t value, uint8_t x = 0x10, uint8_t z = 0x10) {
    const uint16_t at = ZAD_EVENT_LOG;
    dg_w16(at, 0);
    dg_w8(uint16_t(at + 2), x);
    dg_w8(uint16_t(at + 3), z);
    dg_w8(uint16_t(at + 4), code);
    dg_w8(uint16_t(at + 5), value);
    return at;
  }
};

// Texts and formats of the fixture's ZAD, each at its offset.
void plant_event_texts() {
  const struct {
    uint16_t at;
    const char *s;
  } texts[] = {
      {ZAD_TX_PRIMARY, "the target"},        {ZAD_TX_SECONDARY, "the second target"},
      {ZAD_FMT_SITE_NAMED_OBJ, "%s hit"},    {ZAD_FMT_SITE_NAMED, "%s at %s hit"},
      {ZAD_FMT_SITE, "%s hit alone"},        {ZAD_FMT_AIR_DOWN, "%s %s down"},
      {ZAD_TX_OBJ_PRIMARY, "primary object"}, {ZAD_TX_OBJ_SECONDARY, "secondary object"},
      {ZAD_FMT_OBJ_D, "%s wrecked"},         {ZAD_FMT_OBJ, "a %s wrecked"},
      {ZAD_TX_TASK, "Task: "},               {ZAD_TX_TASK_PRIMARY, "first done"},
      {ZAD_TX_TASK_SECONDARY, "second done"}, {ZAD_FMT_DONE_NAMED, "%s at %s done"},
      {ZAD_FMT_DONE, "%s done"},             {ZAD_FMT_EVENT5, "note %s"},
      {ZAD_FMT_LAUNCH_NAMED, "at %s on %s"}, {ZAD_FMT_LAUNCH, "launch on %s"},
      {ZAD_FMT_AIR_SPOTTED, "%s %s saw you"}, {ZAD_FMT_RELEASE, "released %s"},
      {ZAD_FMT_TAKEOFF, "took off from %s"}, {ZAD_TX_END, "End: "},
      {ZAD_TX_END_CRASH, "crashed"},         {ZAD_TX_END_RESCUED, "rescued"},
      {ZAD_TX_END_CAPTURED, "captured"},     {ZAD_TX_END_EJECT_DEAD, "lost"},
      {ZAD_TX_END_LANDED, "landed"},
      // Aircraft type 2's two texts, store 3's name and the code-5 text 1.
      {uint16_t(ZAD_AC_NAMES + ZAD_AC_REC * 2), "Foxbat"}, {uint16_t(ZAD_AC_NAMES2 + ZAD_AC_REC * 2), "fighter"},
      {0x3000, "a bomb"},                    {0x3010, "flak"},
      {0x3020, "Alder"}, {0x3030, "Birch"}, {0x3040, "tank"}, {0x3050, "bridge"}, {0x3060, "Cove"},
  };
  for (auto t : texts) Replay::text(t.at, t.s);
  dg_w16(uint16_t(ZAD_STORE_NAMES + 2 * 3), 0x3000);
  dg_w16(uint16_t(ZAD_EVENT5_TEXTS + 2 * 1), 0x3010);
  const uint16_t names[][2] = {{1, 0x3020}, {2, 0x3030}, {5, 0x3040}, {6, 0x3050}, {9, 0x3060}};
  for (auto n : names) dg_w16(uint16_t(ZAD_NAME_TABLE + 2 * n[0]), n[1]);
}

TEST_F(Replay, EventTexts) {
  plant_event_texts();
  // Sites: 1 Alder (a tank), 2 Cove of a kind 0Dh, 3 Birch (a tank),
  // 4 the take-off base named by its class (Cove), 5 unnamed (a tank).
  dg_w16(ZAD_SITE_COUNT, 6);
  site(1, 1, 5);
  site(2, 9, 6);
  site(3, 2, 5);
  site(4, 0, 9);
  site(5, 0, 5);
  dg_w8(ZAD_CLASS_KIND + 5, 0x02);
  dg_w8(ZAD_CLASS_KIND + 6, 0x3D);
  dg_w16(ZAD_TAKEOFF_SITE, 4);
  comm_w16(uint16_t(COMM_BAY_STORE + 2), 3);
  // Words and texts where a value past its table would lead.
  dg_w16(uint16_t(ZAD_EVENT5_TEXTS + 2 * 100), 0x3010);
  text(uint16_t(ZAD_AC_NAMES + ZAD_AC_REC * 100), "Far");
  struct {
    uint8_t code, value;
    int later;
    uint16_t result, cause;
    uint8_t landing;
    const char *text;
  } cases[] = {
      {1 | PRI, 1, 1, 0, 0, 3, "the target at Alder hit"},
      {1, 3, 1, 0, 0, 3, "tank at Birch hit"},
      {12, 2, 1, 0, 0, 3, "Cove hit"},
      {1 | SEC, 5, 1, 0, 0, 3, "the second target hit alone"},
      {2 | PRI, 1, 1, 0, 0, 3, "primary object"},
      {2 | SEC, 1, 1, 0, 0, 3, "secondary object"},
      {2, 6, 1, 0, 0, 3, "bridge wrecked"},
      {2, 5, 1, 0, 0, 3, "a tank wrecked"},
      {3, 2, 1, 0, 0, 3, "Foxbat fighter down"},
      {6, 2, 1, 0, 0, 3, "Foxbat fighter saw you"},
      {4, 1, 1, 0, 0, 3, "released a bomb"},
      {5, 1, 1, 0, 0, 3, "note flak"},
      {7, 1, 1, 0, 0, 3, "at Alder on tank"},
      {7 | PRI, 5, 1, 0, 0, 3, "launch on the target"},
      {8, 0, 0, 0, 0, 3, "took off from Cove"},
      {8, 0, 1, 1, 0, 3, "End: crashed"},
      {8, 0, 1, 2, 1, 3, "End: lost"},
      {8, 0, 1, 2, 0, 1, "End: rescued"},
      {8, 0, 1, 2, 0, 0, "End: captured"},
      {8, 0, 1, 3, 0, 3, "End: landed"},
      {8, 0, 1, 0, 0, 3, "End: "},
      {10 | PRI, 1, 1, 0, 0, 3, "the target at Alder done"},
      {10, 5, 1, 0, 0, 3, "tank done"},
      {11 | PRI, 0, 1, 0, 0, 3, "Task: first done"},
      {11 | SEC, 0, 1, 0, 0, 3, "Task: second done"},
      {13, 0, 1, 0, 0, 3, ""},
      // Values past the tables they pick from give empty names.
      {3, 100, 1, 0, 0, 3, "  down"},
      {5, 100, 1, 0, 0, 3, "note "},
  };
  for (auto c : cases) {
    comm_w16(COMM_FLIGHT_RESULT, c.result);
    comm_w16(COMM_CRASH_CAUSE, c.cause);
    dg_w8(ZAD_LANDING_CLASS, c.landing);
    char out[512];
    event_text_build(rec(c.code, c.value), c.later, out, sizeof out);
    EXPECT_STREQ(out, c.text) << "code " << int(c.code) << " value " << int(c.value);
  }
}

TEST_F(Replay, EventTextIsBounded) {
  plant_event_texts();
  dg_w16(ZAD_TAKEOFF_SITE, 4);
  dg_w16(ZAD_SITE_COUNT, 5);
  site(4, 0, 9);
  char out[8];
  event_text_build(rec(8, 0), 0, out, sizeof out);
  EXPECT_STREQ(out, "took of");
  // A site index past the mission's sites reads as an empty site.
  event_text_build(rec(10, 100), 1, out, sizeof out);
  EXPECT_STREQ(out, " done");
}

TEST_F(Replay, SiteMarksAndPairs) {
  // 0: a target with flags 0001h alone at (1460, 1950); 1: a lone movable
  // emitter site (flags 0008h); 2 and 3: an emitter and a target of one
  // name, paired; 4: hidden (high bit 3); 5: neither a target nor an
  // emitter.
  dg_w16(ZAD_SITE_COUNT, 6);
  site(0, 1, 5, 0x0001, 1460, 1950);
  site(1, 2, 5, 0x4008, 2920, 3900, 7);
  site(2, 3, 5, 0x4000, 2920, 390, 7);
  site(3, 3, 5, 0x0001, 3504, 780);
  site(4, 4, 5, 0x0801, 100, 100);
  site(5, 5, 5, 0x0000, 100, 100);
  place_icons();
  ASSERT_EQ(dg_u16(ZAD_MARK_COUNT), 3);
  struct {
    int16_t x, y;
    uint8_t first, second;
  } marks[] = {
      {1460 / 146 - 1, 1950 / 195 - 2, 0, 0},
      {2920 / 146 - 1, 3900 / 195 - 2, 1, 0},
      {(2920 + 3504) / 292 - 1, (390 + 780) / 390 - 2, 2, 3},
  };
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(dg_s16(uint16_t(ZAD_MARK_X + 2 * k)), marks[k].x) << "mark " << k;
    EXPECT_EQ(dg_s16(uint16_t(ZAD_MARK_Y + 2 * k)), marks[k].y) << "mark " << k;
    EXPECT_EQ(dg_u8(uint16_t(ZAD_MARK_SITES + 2 * k)), marks[k].first) << "mark " << k;
    EXPECT_EQ(dg_u8(uint16_t(ZAD_MARK_SITES + 2 * k + 1)), marks[k].second) << "mark " << k;
  }
  // The emitter sites' ring bit (high bit 6) is cleared.
  EXPECT_EQ(dg_u16(uint16_t(ZAD_SITES + 16 * 1 + SITE_FLAGS)), 0x0008);
  EXPECT_EQ(dg_u16(uint16_t(ZAD_SITES + 16 * 2 + SITE_FLAGS)), 0x0000);
}

TEST_F(Replay, MarksAreHeldToTheirTables) {
  dg_w16(ZAD_SITE_COUNT, ZAD_SITES_MAX);
  for (uint16_t s = 0; s < ZAD_SITES_MAX; s++) site(s, uint16_t(s + 1), 5, 0x0001, 1460, 1950);
  place_icons();
  EXPECT_EQ(dg_u16(ZAD_MARK_COUNT), ZAD_MARKS_MAX);
  // The word after the last mark's y is not written.
  EXPECT_EQ(dg_u16(uint16_t(ZAD_MARK_Y + 2 * ZAD_MARKS_MAX)), 0);
}

TEST_F(Replay, HoverRecolours) {
  // Two items: 1 at (10, 10)-(20, 20), 2 at (30, 10)-(40, 20).
  dg_w8(uint16_t(ZAD_MAP_MENU + MENU_COUNT), 2);
  const uint16_t rects[8] = {10, 10, 20, 20, 30, 10, 40, 20};
  for (int k = 0; k < 8; k++) dg_w16(uint16_t(ZAD_MAP_MENU + MENU_RECTS + 2 * k), rects[k]);
  auto entry = [](int e, uint16_t f) { return dg_u16(uint16_t(ZAD_PAL_QUEUE + PQ_ENTRY_BYTES * e + f)); };
  auto hover_at = [](uint16_t x, uint16_t y) {
    dg_w16(ZAD_CURSOR_X, x);
    dg_w16(ZAD_CURSOR_Y, y);
    map_hover();
  };
  hover_at(5, 5);
  EXPECT_EQ(dg_u8(ZAD_PAL_QUEUE_LEN), 0) << "nothing changes off the items";
  hover_at(35, 15);
  EXPECT_EQ(dg_u8(ZAD_MAP_HOVER), 2);
  ASSERT_EQ(dg_u8(ZAD_PAL_QUEUE_LEN), 2);
  // Leaving no item: colour 256 - 0 is colour 0 as a byte.
  EXPECT_EQ(entry(0, PQ_FIRST), 0);
  EXPECT_EQ(entry(0, PQ_RGB_OFF), ZAD_RGB_BUTTON);
  EXPECT_EQ(entry(1, PQ_FIRST), 254);
  EXPECT_EQ(entry(1, PQ_RGB_OFF), ZAD_RGB_BUTTON_HOVER);
  hover_at(36, 16);
  EXPECT_EQ(dg_u8(ZAD_PAL_QUEUE_LEN), 2) << "the same item again changes nothing";
  hover_at(15, 15);
  ASSERT_EQ(dg_u8(ZAD_PAL_QUEUE_LEN), 4);
  EXPECT_EQ(entry(2, PQ_FIRST), 254);
  EXPECT_EQ(entry(2, PQ_RGB_OFF), ZAD_RGB_BUTTON);
  EXPECT_EQ(entry(3, PQ_FIRST), 255);
  EXPECT_EQ(entry(3, PQ_RGB_OFF), ZAD_RGB_BUTTON_HOVER);
}

}  // namespace

// The display text pages for a synthetic mission: the clock formats, site
// names and labels, the navigation page's legs, times and fuel bar, the
// weapons and objectives pages and the ILS cue.
#include <gtest/gtest.h>

#include <string>

#include "flight/cockpit_kit.h"
#include "flight/mfd_kit.h"
#include "flight/mfd_map.h"
#include "flight/mfd_pages.h"
#include "flight/sorty.h"
#include "render3d/mission_rec.h"

using namespace mfdkit;

namespace {

// Offsets in the data segment: strings are planted upwards from POOL in 40-byte steps, and PILOT
// is where the pilot record is taken to lie.
constexpr uint16_t POOL = 0xE000, PILOT = 0xF100;

// Fixture for the pages on the recording bench. Inputs are planted straight into the data segment,
// and results are read back from the message buffer, the recorded texts and lines in rec, or the
// pixels.
struct MfdPages : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(bench());
    plant_page_texts();
    dg_w16(SORTY_CLOCK_BASE, 0);
    dg_w16(SORTY_NIGHT_FLAG, 0);
    // A far pointer, offset word first and then segment. The weapons test plants its bay option
    // through the same PILOT offset, so the two must agree.
    dg_w16(SORTY_PILOT_FP, PILOT);
    dg_w16(uint16_t(SORTY_PILOT_FP + 2), cur_dgroup);
  }
  // mfd_calls is global, so it goes back to its defaults here and nothing set for one test reaches
  // the next.
  void TearDown() override { mfd_calls = mfd_calls_default(); }
  // String-table entry n holds s.
  uint16_t pool_at = POOL;
  // Takes a fresh 40-byte slot on each call, even for an entry already named, and repoints the
  // entry to it. A string may have at most 39 characters, or its end is overwritten by the next
  // one.
  void name(uint16_t n, const char *s) {
    plant(pool_at, s);
    dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * n), pool_at);
    pool_at = uint16_t(pool_at + 40);
  }
  // Fills one 16-byte site record. The class goes in the low byte of the scenery word under a high
  // byte of 1. The class's own name is the string entry of the same number, so class 7 reads as
  // whatever name(7, ...) planted.
  void site(uint16_t i, uint16_t name_index, uint8_t cls, uint16_t x = 0, uint16_t z = 0, uint16_t flags = 0) {
    const uint16_t r = uint16_t(SORTY_SITE_REC + 16 * i);
    dg_w16(uint16_t(r + SITE_NAME), name_index);
    dg_w16(uint16_t(r + SITE_SCENERY), uint16_t(0x100 + cls));
    dg_w16(uint16_t(r + SITE_X), x);
    dg_w16(uint16_t(r + SITE_Z), z);
    dg_w16(uint16_t(r + SITE_FLAGS), flags);
  }
  std::string buf() { return dg_str(SORTY_MSG_BUF); }
  // Returns the first text recorded on that row of display 2, or null. Where a row holds several
  // texts the later ones are not seen. The pointer goes stale once rec is reset.
  const Text *row(int r) {
    for (const Text &t : rec.texts)
      if (t.b == r && t.display == 2) return &t;
    return nullptr;
  }
  // A missing row ends only this helper, because ASSERT returns from the function it stands in.
  // The test goes on to its next row.
  void expect_row(int r, int col, const std::string &s, uint8_t c) {
    const Text *t = row(r);
    ASSERT_NE(t, nullptr) << "row " << r;
    EXPECT_EQ(t->a, col) << "row " << r;
    EXPECT_EQ(t->s, s) << "row " << r;
    EXPECT_EQ(t->c, c) << "row " << r;
  }
};

// Times are counted in steps of 2 s, so 1800 make an hour and 30 a minute. The day starts at 06:00
// and the night at 18:00: 9000 steps are 5 hours, which gives 23:00 at night.
TEST_F(MfdPages, ClockFormatsFromTheStartHour) {
  struct {
    uint16_t t, base, night;
    const char *hhmm, *hhmmss;
  } cases[] = {
      {0, 0, 0, "06:00", "06:00:00"},
      {2011, 0, 0, "07:07", "07:07:02"},     // 67 minutes of 2 s; 4022 s mod 60
      {1800 * 5, 0, 1, "23:00", "23:00:00"},  // the tens digit carries at night
      // No wrap at 24; 2b = 72000 is 6464 as s16, 44 s.
      {1800 * 20, 0, 0, "26:00", "26:00:44"},
      {0, 1800 * 2, 0, "08:00", "08:00:00"},  // the start offset
      // 2b as s16 is negative from 16384 on: -32768 mod 60 = -8.
      {16384, 0, 0, "15:06", "15:06:0-8"},
  };
  // Both formatters write to the same message buffer, so the short form has to be checked before
  // the long one is made.
  for (const auto &c : cases) {
    dg_w16(SORTY_CLOCK_BASE, c.base);
    dg_w16(SORTY_NIGHT_FLAG, c.night);
    fmt_clock_hhmm(c.t);
    EXPECT_EQ(buf(), c.hhmm) << c.t;
    fmt_clock_hhmmss(c.t);
    EXPECT_EQ(buf(), c.hhmmss) << c.t;
  }
}

// A name of up to 18 characters stays whole; a longer one keeps 18 and gains a point. A label may
// have 25; a longer one keeps 24 and gains a point. The nine characters of "BRIDGE - " count
// towards the label.
TEST_F(MfdPages, SiteNamesAndLabelsAreCut) {
  name(3, "ABCDEFGHIJKLMNOPQR");   // 18
  name(4, "ABCDEFGHIJKLMNOPQRS");  // 19
  // An empty name makes the site fall back on its class name. The label is then the class name
  // alone, not the same word twice around a separator.
  name(5, "");
  name(7, "BRIDGE");
  name(8, "ALPHA");
  name(9, "");
  name(10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  site(1, 3, 7);
  site(2, 4, 7);
  site(3, 5, 7);
  site(4, 8, 7);
  site(5, 8, 9);
  site(6, 10, 7);
  // Index 200 ends in the same fallback as an empty name: both texts are the class name.
  site(7, 200, 7);  // a name index past the table
  // Entries 11 and 12 sit on either side of the label limit: 9 + 16 = 25 fits, 9 + 17 = 26 is cut.
  name(11, "ABCDEFGHIJKLMNOP");   // a label of 25
  name(12, "ABCDEFGHIJKLMNOPQ");  // a label of 26
  site(8, 11, 7);
  site(9, 12, 7);
  struct {
    uint16_t site;
    const char *name, *label;
  } cases[] = {
      {1, "ABCDEFGHIJKLMNOPQR", "BRIDGE - ABCDEFGHIJKLMNO."},
      {2, "ABCDEFGHIJKLMNOPQR.", "BRIDGE - ABCDEFGHIJKLMNO."},
      {8, "ABCDEFGHIJKLMNOP", "BRIDGE - ABCDEFGHIJKLMNOP"},
      {9, "ABCDEFGHIJKLMNOPQ", "BRIDGE - ABCDEFGHIJKLMNO."},
      {3, "BRIDGE", "BRIDGE"},
      {4, "ALPHA", "BRIDGE - ALPHA"},
      {5, "ALPHA", "ALPHA"},  // no class name, no separator
      {6, "ABCDEFGHIJKLMNOPQR.", "BRIDGE - ABCDEFGHIJKLMNO."},
      {7, "BRIDGE", "BRIDGE"},
      {SORTY_SITE_REC_MAX, "", ""},
  };
  for (const auto &c : cases) {
    site_name(c.site);
    EXPECT_EQ(buf(), c.name) << c.site;
    msg_site_label(c.site);
    EXPECT_EQ(buf(), c.label) << c.site;
  }
}

TEST_F(MfdPages, CopiesStayInTheMessageBuffer) {
  std::string long_text(150, 'W');
  plant(0xE400, long_text.c_str());
  // A guard byte just past the buffer; it must still be 0x77 after both writes.
  dg_w8(uint16_t(SORTY_MSG_BUF + SORTY_MSG_BUF_LEN), 0x77);
  msg_set(0xE400);
  EXPECT_EQ(buf().size(), size_t(SORTY_MSG_BUF_LEN - 1));
  // The buffer is already full, so the append adds nothing to it. The number is still formatted
  // whole in its own buffer, which the last check reads.
  msg_cat_int(-12345);
  EXPECT_EQ(buf().size(), size_t(SORTY_MSG_BUF_LEN - 1));
  EXPECT_EQ(dg_u8(uint16_t(SORTY_MSG_BUF + SORTY_MSG_BUF_LEN)), 0x77);
  EXPECT_EQ(dg_str(SORTY_NUM_BUF), "-12345");
}

TEST_F(MfdPages, WaypointTakesTheSitePosition) {
  site(9, 0, 1, 1234, 4321);
  // A waypoint is 4 bytes, x then z, so waypoint 2 lies at +8 and +10.
  nav_copy_xy(2, 9);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 8), 1234);
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 10), 4321);
  nav_copy_xy(1, SORTY_SITE_REC_MAX);  // no such site: unchanged
  EXPECT_EQ(dg_u16(SORTY_WAYPOINTS + 4), 0);
}

struct MfdNav : MfdPages {
  void SetUp() override {
    MfdPages::SetUp();
    dg_w16(SORTY_OWN_X, 1000);
    dg_w16(SORTY_OWN_Z, 10000);
    // Legs of 6400, 3200 and 1280 + 2560 / 2 ... octagonal lengths.
    const uint16_t w[4][2] = {{7400, 10000}, {7400, 13200}, {8680, 15760}, {8680, 15760}};
    // A leg's length is the larger difference plus half the smaller. Leg 3 has dx 1280 and dz
    // 2560: 2560 + 640 = 3200, shown as 3200 >> 6 = 50. The last two waypoints coincide, to give a
    // leg of length 0.
    for (int i = 0; i < 4; i++) {
      dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i), w[i][0]);
      dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i + 2), w[i][1]);
    }
    dg_w16(SORTY_OWN_SPEED, 1000);  // 168 units per leg-time step
    // The throttle's 10 and the 2 hits make the burn of 12, and times 5 that is 60 per leg-time
    // step. A leg of 38 steps therefore needs 2280 of the 10000 fuel.
    dg_w16(SORTY_THROTTLE, 100);    // 100^2 / 1000 = 10
    dg_w16(SORTY_DAMAGE_BITS, 0x20);
    dg_w16(SORTY_HITS, 2);          // 12 per step, x 5
    dg_w16(SORTY_FUEL, 10000);
    dg_w16(SORTY_MISSION_CLOCK, 0);
    // Waypoints count from 0, so 3 highlights LEG 4.
    dg_w16(SORTY_WP_EDIT, 3);
    dg_w16(SORTY_NAV_MODE, 0);
  }
};

TEST_F(MfdNav, LegsWithDistanceTimeAndArrival) {
  dg_w16(SORTY_WP_ACTIVE, 0);
  mfd_nav_page();
  ASSERT_EQ(rec.clears.size(), 1u);
  EXPECT_EQ(rec.clears[0].second, 42);
  ASSERT_GE(rec.texts.size(), 2u);
  EXPECT_EQ(rec.texts[0].s, "NAV");
  EXPECT_EQ(rec.texts[0].a, 2);
  EXPECT_EQ(rec.texts[1].s, "06:00:00");
  EXPECT_EQ(rec.texts[1].a, 8);
  // d >> 6 and E = d / 168: 6400 -> 100, 38; 3200 -> 50, 19; 0 -> 0, 0.
  expect_row(1, 0, "LEG 1 100NM", 11);  // the current leg, even
  expect_row(3, 0, "LEG 2 50NM", 3);
  expect_row(5, 0, "LEG 3 50NM", 11);
  expect_row(7, 0, "LEG 4 0NM", 15);  // highlighted
  // Arrival: T += 8E: 304 -> 10 min, 456 -> 15, 608 -> 20.
  const char *arrive[4] = {"06:10", "06:15", "06:20", "06:20"};
  const char *mins[4] = {"9 MIN", "4 MIN", "4 MIN", "0 MIN"};
  // Minutes stand in column 1 and arrival in column 13 of the same row, so row() cannot tell them
  // apart. The two are rounded separately: 38 steps show as 9 MIN yet move the arrival by 304 / 30
  // = 10 minutes.
  for (int i = 0; i < 4; i++) {
    int seen = 0;
    for (const Text &t : rec.texts) {
      if (t.b != 2 * i + 2) continue;
      if (t.a != 1 && t.a != 13) continue;
      EXPECT_EQ(t.s, t.a == 1 ? mins[i] : arrive[i]) << i;
      seen++;
    }
    EXPECT_EQ(seen, 2) << i;
  }
  // Fuel needs 60E: 2280, 1140, 1140, 0; bars of 10000, 7720, 6580, 5440.
  const struct {
    int x;
    uint8_t c;
  } bar[] = {{244, 15}, {228, 15}, {227, 3}, {219, 3}, {218, 11}, {211, 11}, {210, 47}, {170, 47}, {245, 0}};
  // The last column of a bar is 170 + fuel * 74 / 10000, rounded down: 7720 ends at 227, 6580 at
  // 218 and 5440 at 210. What a leg burns is thus the strip to the right of the next bar's end.
  for (const auto &b : bar) EXPECT_EQ(px(0, b.x, 165), b.c) << b.x;
}

TEST_F(MfdNav, PassedLegsAreDarkAndTheBarStartsAtTheCurrentLeg) {
  // The aircraft is placed on waypoint 1, so LEG 3 keeps its length of 3200 although it is now
  // measured from the aircraft.
  dg_w16(SORTY_WP_ACTIVE, 2);
  dg_w16(SORTY_OWN_X, 7400);
  dg_w16(SORTY_OWN_Z, 13200);
  mfd_nav_page();
  EXPECT_EQ(row(1)->c, 0);
  EXPECT_EQ(row(3)->c, 0);
  expect_row(5, 0, "LEG 3 50NM", 11);  // from the aircraft
  for (const Text &t : rec.texts) {
    // A passed leg adds no time.
    if (t.a == 13 && t.b == 2) {
      EXPECT_EQ(t.s, "06:00");
    }
  }
  // Leg 2 (1140) in 15 over the whole bar, then the reserve from 8860.
  EXPECT_EQ(px(0, 244, 165), 15);
  // The bar's colours start again at the current leg: this leg was 11 in the test above and is 15
  // here. 8860 * 74 / 10000 = 65, so the reserve ends at column 235.
  EXPECT_EQ(px(0, 236, 165), 15);
  EXPECT_EQ(px(0, 235, 165), 47);
  // Editing the route: another background and the current leg bright.
  rec = Rec();
  dg_w16(SORTY_NAV_MODE, 1);
  dg_w16(SORTY_WP_EDIT, 0);
  mfd_nav_page();
  EXPECT_EQ(rec.clears[0].second, 1);
  EXPECT_EQ(row(5)->c, 15);
  EXPECT_EQ(row(1)->c, 0);  // highlighting shows only outside editing
}

TEST_F(MfdPages, WeaponsPageListsTheStations) {
  plant(uint16_t(SORTY_STORE_REC + 26 * 3), "MK82");
  plant(uint16_t(SORTY_STORE_REC + 26 * 5), "ROCKEYE");
  const uint16_t st[4][2] = {{3, 4}, {5, 2}, {40, 1}, {3, 0}};
  // A station is 4 bytes, store index then count. Index 40 gives an empty name but its count is
  // still listed, and so is a station with a count of 0.
  for (int s = 0; s < 4; s++) {
    dg_w16(uint16_t(SORTY_STATIONS + 4 * s), st[s][0]);
    dg_w16(uint16_t(SORTY_STATIONS + 4 * s + 2), st[s][1]);
  }
  // The pixel is planted on page 2 and expected on page 1, which shows that the weapons page
  // copies its background across.
  put(2, 200, 130, 0x3C);
  dg_w16(uint16_t(PILOT + PILOT_BAY_OPTION_AT), 0);
  mfd_weapons_page();
  EXPECT_EQ(px(1, 200, 130), 0x3C);
  ASSERT_EQ(rec.hud_texts.size(), 8u);
  const struct {
    int y;
    const char *s;
  } want[8] = {{112, "MK82"}, {118, "#4"}, {127, "ROCKEYE"}, {133, "#2"},
               {142, ""},     {148, "#1"}, {157, "MK82"},    {163, "#0"}};
  // Stations are 15 rows apart, with the count 6 rows under the name: station 2 is at 112 + 30 =
  // 142 and 148.
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(rec.hud_texts[i].a, 172);
    EXPECT_EQ(rec.hud_texts[i].b, want[i].y);
    EXPECT_EQ(rec.hud_texts[i].s, want[i].s);
    EXPECT_EQ(rec.hud_texts[i].c, 47);
  }
  rec = Rec();
  // With the bay option at 1 only two stations are listed, a name and a count for each.
  dg_w16(uint16_t(PILOT + PILOT_BAY_OPTION_AT), 1);
  mfd_weapons_page();
  EXPECT_EQ(rec.hud_texts.size(), 4u);
}

TEST_F(MfdPages, ObjectivesOfASyntheticMission) {
  name(1, "ALPHA");
  name(2, "HOME");
  name(7, "BRIDGE");
  name(9, "TANKS");
  site(1, 1, 7);
  site(2, 2, 7);
  site(3, 0, 9);  // entry 0 is empty: unnamed
  name(0, "");
  // In a target record the verb is the word at +0, the site the word at +2 and the flags the byte
  // at +6.
  const uint16_t p = SORTY_MISSION_TARGET_PRIMARY, s = SORTY_MISSION_TARGET_SECONDARY;
  dg_w16(p, 2);
  dg_w16(uint16_t(p + 2), 1);
  dg_w8(uint16_t(p + 6), 2);  // timed
  dg_w16(s, 0);               // no verb: the line shows what the buffer held
  dg_w16(uint16_t(s + 2), 3);
  dg_w8(uint16_t(s + 6), 0);
  // This word is the site to land at; site 2 is HOME.
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + 22), 2);
  dg_w16(SORTY_TARGET_TIME, 900);
  dg_w16(SORTY_MISSION_CLOCK, 1000);  // too late
  mfd_objectives_page();
  ASSERT_EQ(rec.clears.size(), 1u);
  EXPECT_EQ(rec.clears[0], (std::pair<int16_t, uint8_t>(2, 0)));
  expect_row(0, 0, "DESTROY", 17);
  expect_row(1, 0, "BRIDGE AT:", 17);
  expect_row(2, 0, "ALPHA", 17);
  // 900 steps of 2 s are 30 minutes after 06:00.
  expect_row(3, 0, "TIME: 06:30:00", 7);
  // Colour 41 marks the secondary target's lines. Having no verb, its first line repeats the text
  // that the primary's time check left in the buffer.
  expect_row(4, 0, "TOO LATE", 41);
  // Site 3 has no name of its own, so its class name stands alone, without the "AT:" line pair
  // that the primary gets.
  expect_row(5, 0, "TANKS", 41);
  expect_row(6, 0, "LAND AT:", 10);
  expect_row(7, 0, "HOME", 10);
  // Both done.
  rec = Rec();
  dg_w8(SORTY_OWN_FLAGS_HI, SORTY_FLAG2_PRIMARY_DONE | SORTY_FLAG2_SECONDARY_DONE);
  mfd_objectives_page();
  // A finished objective shrinks to two rows, so the landing lines move up from row 6 to row 4.
  expect_row(0, 0, "PRIMARY TARGET", 15);
  expect_row(1, 0, "DESTROYED", 15);
  expect_row(2, 0, "SECONDARY TARGET", 15);
  expect_row(3, 0, "DESTROYED", 15);
  expect_row(4, 0, "LAND AT:", 10);
}

// The cue needs a distance in z of 64 to 2560, the first HUD layout and the cockpit view. The
// cockpit view is not set here: the drawing tests rely on the value bench() leaves.
struct MfdIls : MfdPages {
  void SetUp() override {
    MfdPages::SetUp();
    dg_w16(SORTY_OWN_X, 1000);
    dg_w16(SORTY_OWN_Z, 1000);
    dg_w16(SORTY_OWN_HEADING, 0);
    dg_w16(SORTY_OWN_VIEW_ALT, 1280);
    dg_w16(SORTY_NEAREST_SITE, 1);
    dg_w8(SORTY_HUD_COLOUR, 12);
    dg_w8(SORTY_HUD_LAYOUT, 0);
  }
};

TEST_F(MfdIls, CueOnTheRunwayLine) {
  site(1, 0, 1, 1000, 0);  // dz = -1000, straight ahead
  hud_ils();
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].x0, 159);
  EXPECT_EQ(rec.lines[0].y0, 39);
  EXPECT_EQ(rec.lines[0].y1, 73);
  EXPECT_EQ(rec.lines[0].c, 12);
  EXPECT_EQ(dg_s16(SORTY_PROJ_SX), 159);
  ASSERT_EQ(rec.hud_texts.size(), 1u);
  EXPECT_EQ(rec.hud_texts[0].s, "ILS");
  EXPECT_EQ(rec.hud_texts[0].a, 153);
  EXPECT_EQ(rec.hud_texts[0].b, 33);
  // (1280 >> 7) - ((1000 - 56) >> 6) = 10 - 14 = -4: row 52.
  EXPECT_EQ(rec.lines[1].x0, 140);
  EXPECT_EQ(rec.lines[1].x1, 180);
  EXPECT_EQ(rec.lines[1].y0, 52);
  // The slope line's row is 56 plus the clamped height error, so -4 gives 52 and the limit of -16
  // gives 40.
  EXPECT_EQ(dg_s16(SORTY_PROJ_SY), 52);
}

TEST_F(MfdIls, SteepSlopeAndWideBearingClamp) {
  // Height and dz are those of the test above, but the flag makes the expected descent steeper: 30
  // instead of 14. The column stops 22 to the right of the centre at 159.
  site(1, 0, 1, 1500, 0, 0x0200);  // byte +9 bit 1; dx 500: far right
  hud_ils();
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].x0, 181);
  // ((1280 - 128) >> 7) - ((1000 - 24) >> 5) = 9 - 30, clamped to -16.
  EXPECT_EQ(rec.lines[1].y0, 40);
}

TEST_F(MfdIls, NothingOutsideItsRange) {
  struct {
    uint16_t z, flags;
    uint8_t layout;
    uint16_t cockpit;
  } cases[] = {
      {1000 + 63, 0, 0, 1},        // |dz| 63
      {uint16_t(1000 - 2561), 0, 0, 1},  // |dz| 2561
      {0, 0x0800, 0, 1},           // byte +9 bit 3
      {0, 0, 1, 1},                // second layout
      {0, 0, 0, 0},                // outside the cockpit
  };
  // Each case breaks one condition and leaves the others met, so an empty result points to that
  // condition. rec is cleared first because it collects across calls.
  for (const auto &c : cases) {
    rec = Rec();
    site(1, 0, 1, 1000, c.z, c.flags);
    dg_w8(SORTY_HUD_LAYOUT, c.layout);
    dg_w16(SORTY_COCKPIT_VIEW, c.cockpit);
    hud_ils();
    EXPECT_TRUE(rec.lines.empty()) << c.z << " " << c.flags;
  }
  rec = Rec();
  dg_w8(SORTY_HUD_LAYOUT, 0);
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  // The near limit itself still draws, here with the site on the other side in z.
  site(1, 0, 1, 1000, 1000 + 64);
  hud_ils();
  EXPECT_EQ(rec.lines.size(), 2u);
}

// The pages drawn for real into the drawing page, with the fixture
// driver's font, and kept as pictures for a person to look at.
struct PagesDrawn : pitkit::Bench {
  void SetUp() override {
    pitkit::Bench::SetUp();
    // The default calls draw into the page itself, which is why these tests look at pixels and not
    // at rec.
    mfd_calls = mfd_calls_default();
    plant_page_texts();
    plant_mission();
    dg_w16(SORTY_RMFD_PAGE, 0);
  }
  void TearDown() override { pitkit::Bench::TearDown(); }
  int count(uint8_t c, int x0, int y0, int x1, int y1) { return pitkit::count_colour(1, c, x0, y0, x1, y1); }
};

TEST_F(PagesDrawn, EachPageOfTheSyntheticMission) {
  const struct {
    int16_t page;
    const char *name;
    uint8_t background, first_row_colour;
  } pages[] = {{20, "nav_page", 42, 15}, {21, "weapons_page", 0, 47}, {24, "objectives_page", 0, 17}};
  for (const auto &p : pages) {
    // The page is cleared to 0 each time, so any colour found left of x 169 was drawn by the page
    // under test.
    mem_set(pitkit::PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
    mfd_right_select(p.page);
    EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), uint16_t(p.page));
    // The window's background and the first row's text in its colour; the
    // left display and the view above are untouched.
    EXPECT_EQ(pitkit::px(1, 244, 150), p.background) << p.name;
    // Two of the pages have background 0, the same as the cleared page, so it is the coloured
    // pixels in the first row that prove something was drawn.
    EXPECT_GT(count(p.first_row_colour, 169, 110, 245, 117), 0) << p.name;
    EXPECT_EQ(count(0, 0, 0, 168, 199), 169 * 200) << p.name;
    snapshot(p.name);
  }
  // The navigation page's fuel bar: the current leg from x 170.
  mfd_right_select(20);
  EXPECT_NE(pitkit::px(1, 170, 165), 42);
}
}  // namespace

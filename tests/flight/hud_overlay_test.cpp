// The HUD overlay frame from a flight state set up here: the numbers and
// their boxes, the lamps, the texts, the marker and the bars, the waypoint
// advance and its message, and what each view and layout leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flight/hud_overlay.h"
#include "flight/cockpit_kit.h"
#include "flight/mfd_kit.h"
#include "flight/mfd_map.h"
#include "flight/sorty.h"
#include "render3d/mission_rec.h"

using namespace mfdkit;

namespace {

constexpr uint16_t PILOT = 0xF100;
constexpr uint8_t C1 = 12, C2 = 14;

struct HudOverlay : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(bench());
    dg_w16(SORTY_PILOT_FP, PILOT);
    dg_w16(uint16_t(SORTY_PILOT_FP + 2), cur_dgroup);
    dg_w16(uint16_t(PILOT + PILOT_FLIGHT_OPTION_AT), 1);
    dg_w16(uint16_t(PILOT + PILOT_BAY_OPTION_AT), 0);
    dg_w8(SORTY_HUD_COLOUR, C1);
    dg_w8(uint16_t(SORTY_HUD_COLOUR + 1), C2);
    dg_w8(SORTY_HUD_LAYOUT, 0);
    dg_w8(SORTY_HUD_LEVEL, 0);
    dg_w16(SORTY_MASTER_STATE, 0);
    dg_w16(SORTY_MASTER_LAMP, 0);
    dg_w16(SORTY_OWN_ALT, 123);
    dg_w16(SORTY_OWN_SPD, 300);
    dg_w16(SORTY_STALL_SPEED, 100);
    dg_w16(SORTY_OWN_HEADING, 0);
    dg_w16(SORTY_OWN_X, 1000);
    dg_w16(SORTY_OWN_Z, 20000);
    dg_w16(SORTY_FUEL, 10000);
    dg_w16(SORTY_FRAME_COUNT, 2);
    dg_w16(SORTY_DAMAGE_BITS, 0);
    dg_w16(SORTY_OWN_FLAGS, 0);
    dg_w16(SORTY_MSG_SWITCH, 0);
    dg_w16(SORTY_MSG_TIMER, 0);
    dg_w16(SORTY_FRAME_DIVIDER, 1);
    // Waypoints far ahead on the heading.
    for (int i = 0; i < 4; i++) {
      dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i), 1000);
      dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i + 2), uint16_t(10000 - 1000 * i));
    }
    dg_w16(SORTY_WP_ACTIVE, 0);
    plant(SORTY_TXT_WPN_PREFIX, "");
    plant(SORTY_TXT_WPN_MID, " ");
    plant(SORTY_TXT_GUN, "GUN ");
    plant(SORTY_TXT_TIME_COMP, "X2");
    plant(SORTY_TXT_NO_DAMAGE, "NODAMAGE");
    plant(SORTY_TXT_WP_MSG, "WAYPOINT ");
    plant(SORTY_TXT_WP_MSG_END, " NEXT");
    plant(uint16_t(SORTY_STORE_REC + 26 * 2), "AGM65");
    dg_w16(SORTY_STATIONS, 2);
    dg_w16(uint16_t(SORTY_STATIONS + 2), 3);
    dg_w16(SORTY_SEL_BAY, 0);
    dg_w16(SORTY_AMMO, 500);
  }
  void TearDown() override { mfd_calls = mfd_calls_default(); }
  const Text *hud(const std::string &s) {
    for (const Text &t : rec.hud_texts)
      if (t.s == s) return &t;
    return nullptr;
  }
  bool has_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    return std::any_of(rec.lines.begin(), rec.lines.end(), [&](const Line &l) {
      return l.x0 == x0 && l.y0 == y0 && l.x1 == x1 && l.y1 == y1;
    });
  }
};

TEST_F(HudOverlay, NumbersTextsAndBoxesByLevel) {
  struct {
    uint16_t alt;
    uint8_t level;
    const char *alt_text;
    int16_t spd_x, alt_x;
    size_t boxes;
  } cases[] = {{123, 0, "R120", 80, 240, 0}, {99, 1, "R99", 58, 264, 2}, {1000, 2, "R1000", 58, 264, 3}};
  for (const auto &c : cases) {
    rec = Rec();
    dg_w16(SORTY_OWN_ALT, c.alt);
    dg_w8(SORTY_HUD_LEVEL, c.level);
    dg_w16(SORTY_OWN_HEADING, 0x4000);  // 16384 / 182 = 90
    hud_overlay_frame();
    const Text *spd = hud("L300"), *alt = hud(c.alt_text);
    ASSERT_NE(spd, nullptr) << int(c.level);
    ASSERT_NE(alt, nullptr) << int(c.level);
    EXPECT_EQ(spd->a, c.spd_x);
    EXPECT_EQ(spd->b, 50);
    EXPECT_EQ(alt->a, c.alt_x);
    EXPECT_EQ(alt->c, C1);
    const size_t boxes = std::count_if(rec.lines.begin(), rec.lines.end(), [](const Line &l) {
      return (l.x0 == 55 && l.y0 == 47 && l.x1 == 79 && l.y1 == 57) ||
             (l.x0 == 241 && l.y0 == 47 && l.x1 == 265 && l.y1 == 57) ||
             (l.x0 == 151 && l.y0 == 5 && l.x1 == 167 && l.y1 == 15);
    });
    EXPECT_EQ(boxes, c.boxes) << int(c.level);
    EXPECT_EQ(hud("L90") != nullptr, c.level == 2);
  }
  // The weapon and gun texts in layout 0.
  const Text *w = hud("3 AGM65"), *g = hud("GUN 500");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(w->a, 53);
  EXPECT_EQ(g->a, 239);
  EXPECT_EQ(g->b, 85);
  EXPECT_EQ(dg_u8(SORTY_HUD_SYMBOL_ON), 1);
}

TEST_F(HudOverlay, MarkerBarsAndMarks) {
  dg_w16(SORTY_FPM_Y, 640);          // (640 >> 6) + 60 - 8 = 62
  dg_w16(SORTY_OWN_SPD, 50);          // error bar: 2 x 50 / 5 + 29 = 49
  dg_w16(SORTY_OWN_VS, uint16_t(-160));  // vertical speed bar to 52 + 10
  dg_w16(SORTY_FRAME_DIVIDER, 2);
  dg_w8(SORTY_OWN_FLAGS_HI, 0x10);
  hud_overlay_frame();
  EXPECT_EQ(dg_s16(SORTY_FPM_ROW), 62);
  ASSERT_EQ(rec.keyblits.size(), 7u);
  const int want[7] = {154, 58, 55, 77, 11, 7, C1};
  for (int i = 0; i < 7; i++) EXPECT_EQ(rec.keyblits[i], want[i]) << i;
  EXPECT_TRUE(has_line(72, 81 - 49, 72, 81));
  EXPECT_TRUE(has_line(247, 52, 247, 62));
  EXPECT_NE(hud("X2"), nullptr);
  EXPECT_NE(hud("NODAMAGE"), nullptr);
  // Sink-rate caret only on odd frames, with a flight option as divisor.
  EXPECT_FALSE(has_line(242, 58, 244, 60));
  rec = Rec();
  dg_w16(SORTY_FRAME_COUNT, 3);
  hud_overlay_frame();
  EXPECT_TRUE(has_line(242, 58, 244, 60));  // n = (128 / 1) >> 4 = 8
  EXPECT_TRUE(has_line(242, 62, 244, 60));
  for (uint16_t option : {uint16_t(0), uint16_t(1)}) {
    rec = Rec();
    dg_w16(uint16_t(PILOT + PILOT_FLIGHT_OPTION_AT), option);
    dg_w16(SORTY_OWN_VS, option ? 0 : uint16_t(-160));  // level flight or no divisor
    hud_overlay_frame();
    EXPECT_FALSE(has_line(242, 58, 244, 60)) << option;
  }
  // Master mode 3: neither the marker nor the target box.
  rec = Rec();
  dg_w16(SORTY_MASTER_STATE, 3);
  dg_w16(SORTY_MASTER_LAMP, 3);
  hud_overlay_frame();
  EXPECT_TRUE(rec.keyblits.empty());
}

TEST_F(HudOverlay, AirModeTargetBoxAndSeekerCircle) {
  dg_w16(SORTY_MASTER_STATE, 1);
  dg_w16(SORTY_MASTER_LAMP, 1);
  dg_w16(SORTY_LEAD_X, uint16_t(-32));  // j = -2
  dg_w16(SORTY_LEAD_Y, 48);             // k = 3
  dg_w16(uint16_t(SORTY_STORE_REC + 26 * 2 + STORE_CLASS), 5);
  dg_w16(uint16_t(SORTY_WEAPON_CLASS_REC + 18 * 5 + WCLASS_SEEKER), 7);
  hud_overlay_frame();
  ASSERT_EQ(rec.keyblits.size(), 7u);
  EXPECT_EQ(rec.keyblits[0], 151);
  EXPECT_EQ(rec.keyblits[1], 50);
  EXPECT_EQ(rec.keyblits[2], 38);
  const size_t circle = std::count_if(rec.lines.begin(), rec.lines.end(), [](const Line &l) { return l.c == C2; });
  EXPECT_EQ(circle, 16u);
  // The first segment runs back to the top point (159, 52 - 35).
  const auto first = std::find_if(rec.lines.begin(), rec.lines.end(), [](const Line &l) { return l.c == C2; });
  ASSERT_NE(first, rec.lines.end());
  EXPECT_EQ(first->x1, 159);
  EXPECT_EQ(first->y1, 17);
  // A box outside its range is not drawn.
  rec = Rec();
  dg_w16(SORTY_LEAD_Y, uint16_t(34 * 16));  // k + 43 = 77
  hud_overlay_frame();
  EXPECT_TRUE(rec.keyblits.empty());
}

TEST_F(HudOverlay, LampsOfMasterModeStallAndFuelRange) {
  dg_w16(SORTY_MASTER_STATE, 2);
  dg_w16(SORTY_MASTER_LAMP, 0);
  put(2, 120, 95, 0x44);
  hud_overlay_frame();
  EXPECT_EQ(dg_u16(SORTY_MASTER_LAMP), 2);
  EXPECT_EQ(lamp_of(0), 0);
  EXPECT_EQ(lamp_of(2), 1);
  EXPECT_EQ(px(0, 120, 95), 0x44);
  EXPECT_EQ(px(1, 120, 95), 0);  // the strip panel is off
  // Stall: below the reference speed in the air, the lamp blinks with
  // the frame, on all three pages.
  rec = Rec();
  dg_w16(SORTY_OWN_SPD, 90);
  dg_w16(SORTY_OWN_VIEW_ALT, 500);
  dg_w16(SORTY_OWN_GROUND, 0);
  dg_w16(SORTY_FRAME_COUNT, 5);
  hud_overlay_frame();
  ASSERT_EQ(rec.lamps.size(), 3u);
  EXPECT_EQ(rec.lamps[0].lamp, 4);
  EXPECT_EQ(rec.lamps[0].on, 1);
  rec = Rec();
  dg_w16(SORTY_OWN_SPD, 300);
  hud_overlay_frame();
  ASSERT_EQ(rec.lamps.size(), 3u);
  EXPECT_EQ(rec.lamps[0].on, 0);
  rec = Rec();
  hud_overlay_frame();
  EXPECT_TRUE(rec.lamps.empty());  // dark already
  // Fuel-range link 9: 17 on an odd frame with too little fuel to reach
  // the landing site (fuel < distance / 16), else 3.
  const uint16_t r = uint16_t(SORTY_SITE_REC + 16 * 4);
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + 22), 4);
  dg_w16(uint16_t(r + SITE_X), 1000);
  dg_w16(uint16_t(r + SITE_Z), 20000 - 16000);
  dg_w16(SORTY_FUEL, 999);
  for (uint16_t frame : {uint16_t(5), uint16_t(6)}) {
    rec = Rec();
    dg_w16(SORTY_FRAME_COUNT, frame);
    hud_overlay_frame();
    ASSERT_EQ(rec.links.size(), 1u);
    EXPECT_EQ(rec.links[0].first, 9);
    EXPECT_EQ(rec.links[0].second, frame & 1 ? 17 : 3);
  }
  dg_w16(SORTY_FUEL, 1000);
  rec = Rec();
  dg_w16(SORTY_FRAME_COUNT, 5);
  hud_overlay_frame();
  EXPECT_EQ(rec.links[0].second, 3);
}

TEST_F(HudOverlay, WaypointAdvancesUpToTheLast) {
  dg_w16(SORTY_WAYPOINTS + 2, 20000 - 511);  // within reach
  hud_overlay_frame();
  EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), 1);
  ASSERT_EQ(rec.posts.size(), 1u);
  EXPECT_EQ(rec.posts[0], "WAYPOINT 1 NEXT");
  // The caret shows the waypoint read before the advance: straight ahead.
  EXPECT_EQ(dg_u16(SORTY_WP_BEARING), 0);
  EXPECT_TRUE(has_line(157, 11, 159, 13));
  EXPECT_TRUE(has_line(157, 11, 161, 11));
  rec = Rec();
  dg_w16(SORTY_WP_ACTIVE, 3);
  dg_w16(SORTY_WAYPOINTS + 12, 1000);
  dg_w16(SORTY_WAYPOINTS + 14, 20000 - 100);
  hud_overlay_frame();
  EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), 3);
  EXPECT_TRUE(rec.posts.empty());
  // Navigation lost: no caret, no advance.
  rec = Rec();
  dg_w16(SORTY_WP_ACTIVE, 0);
  dg_w16(SORTY_DAMAGE_BITS, 0x08);
  hud_overlay_frame();
  EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), 0);
  EXPECT_FALSE(has_line(157, 11, 161, 11));
}

TEST_F(HudOverlay, SecondLayoutHasTheCaretAndNumbersOnly) {
  dg_w8(SORTY_HUD_LAYOUT, 1);
  dg_w8(SORTY_HUD_LEVEL, 2);
  dg_w16(SORTY_WAYPOINTS + 2, 20000 - 100);
  plant(SORTY_MSG_TEXT, "HELLO");
  dg_w16(SORTY_MSG_TIMER, 4);
  hud_overlay_frame();
  EXPECT_EQ(dg_u16(SORTY_WP_ACTIVE), 0);
  EXPECT_TRUE(has_line(159, 27, 159, 27));
  EXPECT_TRUE(has_line(158, 28, 160, 28));
  const Text *spd = hud("L300");
  ASSERT_NE(spd, nullptr);
  EXPECT_EQ(spd->a, 103);
  EXPECT_EQ(spd->b, 58);
  ASSERT_NE(hud("R120"), nullptr);
  EXPECT_EQ(hud("R120")->a, 218);
  EXPECT_NE(hud("L0"), nullptr);  // the heading at level 2
  EXPECT_EQ(hud("3 AGM65")->a, 106);
  EXPECT_EQ(hud("HELLO"), nullptr);
  EXPECT_EQ(dg_s16(SORTY_MSG_TIMER), 4);
  // The image's switch lets the message line show.
  rec = Rec();
  dg_w16(SORTY_MSG_SWITCH, 1);
  hud_overlay_frame();
  ASSERT_NE(hud("HELLO"), nullptr);
  EXPECT_EQ(dg_s16(SORTY_MSG_TIMER), 3);
}

TEST_F(HudOverlay, MessageLineCentredAndCounted) {
  plant(SORTY_MSG_TEXT, "HELLO");
  dg_w16(SORTY_MSG_TIMER, 2);
  hud_overlay_frame();
  const Text *m = hud("HELLO");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->a, 160 - (10 & 0x1FC));
  EXPECT_EQ(m->b, 20);
  EXPECT_EQ(dg_s16(SORTY_MSG_TIMER), 1);
  hud_overlay_frame();
  rec = Rec();
  hud_overlay_frame();
  EXPECT_EQ(dg_s16(SORTY_MSG_TIMER), 0);
  EXPECT_EQ(hud("HELLO"), nullptr);
}

TEST_F(HudOverlay, HitFlashOnceInTheCockpit) {
  static int fills;
  fills = 0;
  mfd_calls.hud_fill_rect = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(x1, 319);
    EXPECT_EQ(y1, 89);
    EXPECT_EQ(ctx_colour(), 13);
    fills++;
  };
  dg_w16(SORTY_HIT_FLASH, 1);
  hud_overlay_frame();
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(dg_u16(SORTY_HIT_FLASH), 0);
  hud_overlay_frame();
  EXPECT_EQ(fills, 1);
}

TEST_F(HudOverlay, LookViewsDrawOnlyTheMessageAndTheLeftAltitude) {
  plant(SORTY_MSG_TEXT, "HI");
  dg_w16(SORTY_MSG_SWITCH, 1);
  for (uint16_t view : {uint16_t(0x41), uint16_t(0x42)}) {
    rec = Rec();
    dg_w16(SORTY_VIEW_MODE, view);
    dg_w16(SORTY_COCKPIT_VIEW, 0);
    dg_w16(SORTY_MSG_TIMER, 5);
    dg_w16(SORTY_HIT_FLASH, 1);
    put(2, 197, 186, 0x21);
    put(0, 197, 186, 0);
    put(1, 197, 186, 0);
    hud_overlay_frame();
    EXPECT_EQ(dg_u16(SORTY_HIT_FLASH), 1) << view;  // not the cockpit
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_NE(hud("HI"), nullptr);
    const Text *alt = hud("120");
    EXPECT_EQ(alt != nullptr, view == 0x42);
    EXPECT_EQ(px(1, 197, 186), view == 0x42 ? 0x21 : 0);
    if (alt) {
      EXPECT_EQ(alt->a, 200);
      EXPECT_EQ(alt->b, 185);
      EXPECT_EQ(alt->c, 41);
    }
  }
}

// The overlay of the synthetic mission drawn for real at each HUD level in
// both layouts, kept as pictures.
struct OverlayDrawn : pitkit::Bench {
  void SetUp() override {
    pitkit::Bench::SetUp();
    mfd_calls = mfd_calls_default();
    plant_page_texts();
    plant_mission();
    plant(SORTY_TXT_WPN_PREFIX, "");
    plant(SORTY_TXT_WPN_MID, " ");
    plant(SORTY_TXT_GUN, "GUN ");
    plant(SORTY_MSG_TEXT, "TARGET AHEAD");
    dg_w8(SORTY_HUD_COLOUR, C1);
    dg_w8(uint16_t(SORTY_HUD_COLOUR + 1), C2);
    dg_w16(SORTY_VIEW_MODE, 0);
    dg_w16(SORTY_MASTER_STATE, 0);
    dg_w16(SORTY_MASTER_LAMP, 0);
    dg_w16(SORTY_STALL_SPEED, 100);
    dg_w16(SORTY_OWN_VS, uint16_t(-200));
    dg_w16(SORTY_FRAME_COUNT, 1);
    dg_w8(SORTY_OWN_FLAGS_HI, 0x06);  // the cross and the ILS cue
    dg_w16(SORTY_NEAREST_SITE, 2);
  }
  void TearDown() override { pitkit::Bench::TearDown(); }
};

TEST_F(OverlayDrawn, EveryLevelAndLayout) {
  for (uint8_t layout = 0; layout < 2; layout++)
    for (uint8_t level = 0; level < 3; level++) {
      mem_set(pitkit::PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
      dg_w8(SORTY_HUD_LAYOUT, layout);
      dg_w8(SORTY_HUD_LEVEL, level);
      dg_w16(SORTY_MSG_TIMER, 3);
      dg_w16(SORTY_MSG_SWITCH, 0);
      dg_w16(SORTY_WP_ACTIVE, 0);
      page_select(1);
      hud_overlay_frame();
      const std::string name = "hud_overlay_layout" + std::to_string(layout) + "_level" + std::to_string(level);
      // The speed number in the first HUD colour where the layout puts it
      // (layout 1 shows numbers from level 1 only).
      const int sx = layout ? 103 : level == 0 ? 80 : 58, sy = layout ? 58 : 50;
      EXPECT_EQ(pitkit::count_colour(1, C1, sx, sy, sx + 12, sy + 7) > 0, layout == 0 || level > 0) << name;
      // The boxes of levels 1 and 2 in layout 0.
      EXPECT_EQ(pitkit::px(1, 55, 52) == C1, layout == 0 && level > 0) << name;
      // The message line shows in layout 0 only (the image's switch is off).
      // Its first letters lie left of the heading number of level 2.
      EXPECT_EQ(pitkit::count_colour(1, C1, 136, 20, 150, 26) > 0, layout == 0) << name;
      snapshot(name.c_str());
    }
}
}  // namespace

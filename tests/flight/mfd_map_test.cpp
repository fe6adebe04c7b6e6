// The moving map's projection and plotting, its redraw ahead of the
// aircraft, the route and arcs, the zoom keys and the page selection of
// both displays with their lamps, the threat bar, the fuel bar, the TV
// direction label and the Vivid hooks; then the map drawn for real and the
// displays wired into the flight's first frames, with snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/viv_rec_seam.h"
#include "flight/cockpit_kit.h"
#include "flight/cockpit_panel.h"
#include "flight/hud_prim.h"
#include "flight/mfd_kit.h"
#include "flight/mfd_map.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "platform/prog.h"
#include "render3d/mission_rec.h"

using namespace mfdkit;

namespace {

int16_t q15(int32_t p) { return int16_t((p >> 15) + ((p >> 14) & 1)); }

struct MfdMap : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(bench()); }
  void TearDown() override { mfd_calls = mfd_calls_default(); }
  void site(uint16_t i, uint16_t x, uint16_t z, uint16_t emitter, uint16_t flags) {
    const uint16_t r = uint16_t(SORTY_SITE_REC + 16 * i);
    dg_w16(uint16_t(r + SITE_X), x);
    dg_w16(uint16_t(r + SITE_Z), z);
    dg_w16(uint16_t(r + SITE_EMITTER), emitter);
    dg_w16(uint16_t(r + SITE_FLAGS), flags);
  }
  void wp(int i, uint16_t x, uint16_t z) {
    dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i), x);
    dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i + 2), z);
  }
};

TEST_F(MfdMap, ProjectionShiftsByTheZoomAndSquashesRows) {
  dg_w16(SORTY_MAP_ZOOM, 2);  // shift 8
  dg_w16(SORTY_MAP_CX, 10000);
  dg_w16(SORTY_MAP_CZ, 20000);
  struct {
    uint16_t x, z;
    int16_t sx, sy;
  } cases[] = {
      {10000, 20000, 112, 139},
      {10000 + 5 * 256, 20000 + 8 * 256, 117, 139 + 6},
      // Arithmetic shifts round down: -769 >> 8 = -4, (-4 * 3) >> 2 = -3.
      {10000 - 769, 20000 - 769, 108, 136},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(mfd_map_sx(c.x), c.sx) << c.x;
    EXPECT_EQ(mfd_map_sy(c.z), c.sy) << c.z;
  }
  dg_w16(SORTY_MAP_ZOOM, 9);  // shift 1
  EXPECT_EQ(mfd_map_sx(10000 + 20), 122);
}

TEST_F(MfdMap, PlotAndToScreenDisagreeOnTheWindowEdge) {
  dg_w16(SORTY_MAP_ZOOM, 10);  // shift 0: one map unit per pixel
  dg_w16(SORTY_MAP_CX, 1000);
  dg_w16(SORTY_MAP_CZ, 1000);
  const uint16_t left_x = 1000 - (112 - 74);  // sx = 74, the left edge
  EXPECT_EQ(mfd_map_plot(left_x, 1000, 5, 0), 0);
  ASSERT_EQ(rec.pixels.size(), 1u);
  EXPECT_EQ(rec.pixels[0].x, 74);
  EXPECT_EQ(rec.pixels[0].y, 139);
  int16_t sx = 0, sy = 0;
  EXPECT_FALSE(mfd_map_to_screen(left_x, 1000, &sx, &sy));
  EXPECT_EQ(sx, 74);
  EXPECT_TRUE(mfd_map_to_screen(left_x + 1, 1000, nullptr, nullptr));
  // sx = 149 = map_win_x1 - 1 is outside for the plot.
  EXPECT_EQ(mfd_map_plot(1000 + 37, 1000, 5, 0), 1);
  EXPECT_EQ(mfd_map_plot(1000 - 39, 1000, 5, 0), 1);
  rec.pixels.clear();
  EXPECT_EQ(mfd_map_plot(1000, 1000, -1, 1), 0);
  EXPECT_TRUE(rec.pixels.empty());
  EXPECT_EQ(mfd_map_plot(1000, 1000, 9, 1), 0);
  ASSERT_EQ(rec.pixels.size(), 4u);
  EXPECT_EQ(rec.pixels[3].x, 113);
  EXPECT_EQ(rec.pixels[3].y, 140);
  // Not on the map page, or outside the cockpit: nothing, and "drawn".
  rec.pixels.clear();
  dg_w16(SORTY_LMFD_OFF, 1);
  EXPECT_EQ(mfd_map_plot(1000 + 100, 1000, 9, 0), 0);
  dg_w16(SORTY_LMFD_OFF, 0);
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  EXPECT_EQ(mfd_map_plot(1000, 1000, 9, 0), 0);
  sx = 77;
  EXPECT_FALSE(mfd_map_to_screen(1000, 1000, &sx, &sy));
  EXPECT_EQ(sx, 77);
  EXPECT_TRUE(rec.pixels.empty());
}

TEST_F(MfdMap, RedrawCentresAheadOfTheAircraftAndPlotsTheSites) {
  dg_w16(SORTY_MAP_ZOOM, 2);
  dg_w16(SORTY_OWN_HEADING, 0);
  dg_w16(SORTY_SITE_COUNT, 5);
  site(0, 16000, 20000, 1, 4);               // site 0 is never plotted
  site(1, 16000 + 2560, 11808 + 1280, 1, 4);  // colour 8
  site(2, 16000 - 2560, 11808, 3, 6);         // bit 1: colour 0
  site(3, 16000, 11808, 1, 0x84);             // destroyed
  site(4, 16000, 11808, 0, 4);                // no emitter
  put(0, 80, 120, 0x5A);
  dg_w16(SORTY_LMFD_OFF, 1);
  mfd_map_redraw(16000, 20000);
  EXPECT_EQ(dg_u16(SORTY_LMFD_OFF), 0);
  ASSERT_EQ(rec.clears.size(), 1u);
  EXPECT_EQ(rec.clears[0], (std::pair<int16_t, uint8_t>(1, 6)));
  // Zoom 2: r = 8000h >> 2 = 8192 ahead; cos 0 x 8192 in Q15 is 8192.
  EXPECT_EQ(dg_u16(SORTY_MAP_CX), 16000);
  EXPECT_EQ(dg_u16(SORTY_MAP_CZ), 20000 - 8192);
  // The aircraft sits 32 map rows behind the centre: (8192 >> 8) * 3 / 4.
  EXPECT_EQ(mfd_map_sx(16000), 112);
  EXPECT_EQ(mfd_map_sy(20000), 139 + 24);
  ASSERT_EQ(rec.pixels.size(), 8u);
  EXPECT_EQ(rec.pixels[0].x, 112 + 10);
  EXPECT_EQ(rec.pixels[0].y, 139 + 3);
  EXPECT_EQ(rec.pixels[0].c, 8);
  EXPECT_EQ(rec.pixels[4].x, 112 - 10);
  EXPECT_EQ(rec.pixels[4].y, 139);
  EXPECT_EQ(rec.pixels[4].c, 0);
  // The window is saved into the save page.
  EXPECT_EQ(px(1, 80, 120), 0x5A);
  EXPECT_EQ(px(1, 73, 120), 0);
}

TEST_F(MfdMap, RedrawClampsTheCentreInsideTheTheatre) {
  dg_w16(SORTY_MAP_ZOOM, 2);  // m = 77 << 7, n = ((60 << 7) / 3) * 4
  dg_w16(SORTY_OWN_HEADING, 0);
  mfd_map_redraw(100, 100);
  EXPECT_EQ(dg_u16(SORTY_MAP_CX), 9856);
  EXPECT_EQ(dg_u16(SORTY_MAP_CZ), 10240);
  mfd_map_redraw(32000, 32760);
  EXPECT_EQ(dg_u16(SORTY_MAP_CX), 0x7FFF - 9856);
  EXPECT_EQ(dg_u16(SORTY_MAP_CZ), 0x7FFF - 10240);
}

TEST_F(MfdMap, RouteSkipsAnEmptyWaypointAndStopsPastTheLast) {
  dg_w16(SORTY_MAP_ZOOM, 10);
  dg_w16(SORTY_MAP_CX, 1000);
  dg_w16(SORTY_MAP_CZ, 1000);
  dg_w16(SORTY_OWN_X, 1000);
  dg_w16(SORTY_OWN_Z, 1000);
  wp(0, 990, 990);
  wp(1, 1010, 1000);
  wp(2, 0, 1000);
  wp(3, 1020, 1008);
  dg_w16(SORTY_WP_ACTIVE, 1);
  mfd_map_route();
  ASSERT_EQ(rec.clip_lines.size(), 2u);
  EXPECT_EQ(rec.clip_lines[0].x0, 112);
  EXPECT_EQ(rec.clip_lines[0].x1, 122);
  EXPECT_EQ(rec.clip_lines[0].c, 15);
  EXPECT_EQ(rec.clip_lines[1].x0, 122);
  EXPECT_EQ(rec.clip_lines[1].x1, 132);
  EXPECT_EQ(rec.clip_lines[1].y1, 139 + 6);
  EXPECT_EQ(rec.clip_lines[1].c, 10);
  rec.clip_lines.clear();
  dg_w16(SORTY_WP_ACTIVE, 4);
  mfd_map_route();
  EXPECT_TRUE(rec.clip_lines.empty());
}

TEST_F(MfdMap, ArcPlotsOrJoinsItsPoints) {
  dg_w16(SORTY_MAP_ZOOM, 10);
  dg_w16(SORTY_MAP_CX, 1000);
  dg_w16(SORTY_MAP_CZ, 1000);
  mfd_map_arc(1000, 1000, 20, 7, 0, -32, 32);  // angles -32, -16, 0, 16, 32
  ASSERT_EQ(rec.pixels.size(), 5u);
  EXPECT_EQ(ctx_colour(), 7);
  // -32 is an eighth turn left of north: sine entry 224, cosine entry 32.
  const int16_t ox = q15(20 * fx_sorty_sine(224)), oz = q15(20 * fx_sorty_sine(32));
  EXPECT_EQ(rec.pixels[0].x, 112 + ox);
  EXPECT_EQ(rec.pixels[0].y, 139 + ((-oz * 3) >> 2));
  EXPECT_EQ(rec.pixels[2].x, 112);
  EXPECT_EQ(rec.pixels[2].y, 139 + ((-20 * 3) >> 2));
  rec.pixels.clear();
  mfd_map_arc(1000, 1000, 20, 7, 1, -32, 32);
  EXPECT_EQ(rec.pixels.size(), 1u);
  ASSERT_EQ(rec.clip_lines.size(), 4u);
  EXPECT_EQ(rec.clip_lines[0].x1, 112 + ox);  // each line ends at the point before
}

TEST_F(MfdMap, ZoomKeysStayInTheirRanges) {
  dg_w16(SORTY_MAP_ZOOM, 8);
  mfd_zoom_in();
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 9);
  mfd_zoom_in();
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 9);
  EXPECT_EQ(rec.clears.size(), 1u);  // one redraw
  dg_w16(SORTY_MAP_ZOOM, 3);
  mfd_zoom_out();
  mfd_zoom_out();
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 2);
  dg_w16(SORTY_LMFD_OFF, 1);
  dg_w16(SORTY_SCOPE_ZOOM, 6);
  mfd_zoom_in();
  mfd_zoom_in();
  EXPECT_EQ(dg_u16(SORTY_SCOPE_ZOOM), 7);
  EXPECT_EQ(dg_u16(SORTY_LMFD_OFF), 1);
  dg_w16(SORTY_SCOPE_ZOOM, 1);
  mfd_zoom_out();
  mfd_zoom_out();
  EXPECT_EQ(dg_u16(SORTY_SCOPE_ZOOM), 0);
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 2);
  // Outside the aircraft the keys move the camera only.
  dg_w16(SORTY_VIEW_MODE, 0x87);
  dg_w16(SORTY_CAM_SHIFT, 4);
  mfd_zoom_in();
  EXPECT_EQ(dg_u16(SORTY_CAM_SHIFT), 3);
  mfd_zoom_out();
  mfd_zoom_out();
  EXPECT_EQ(dg_u16(SORTY_CAM_SHIFT), 5);
  EXPECT_EQ(dg_u16(SORTY_SCOPE_ZOOM), 0);
}

TEST_F(MfdMap, MissionStartSetsTheWindowAndZoomsInOnce) {
  for (uint16_t a : {SORTY_MAP_WIN_X0, SORTY_MAP_WIN_Y0, SORTY_MAP_WIN_X1, SORTY_MAP_WIN_Y1}) dg_w16(a, 0);
  dg_w16(SORTY_MAP_ZOOM, 1);
  dg_w16(SORTY_LMFD_OFF, 1);
  mfd_init_geometry();
  EXPECT_EQ(dg_u16(SORTY_LMFD_OFF), 0);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_X0), 74);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_Y0), 110);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_X1), 150);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_Y1), 169);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_W), 77);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_H), 60);
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 2);
}

TEST_F(MfdMap, VividHooksAtTheirMoments) {
  static std::vector<std::string> seen;
  seen.clear();
  static bool log_on;
  log_on = false;
  mfd_calls.viv_map_log_on = [] { return log_on; };
  mfd_calls.viv_map_log_plot = [](uint16_t x, uint16_t, int16_t c, int16_t) {
    seen.push_back("plot " + std::to_string(x) + " " + std::to_string(c));
  };
  mfd_calls.viv_map_log_arc = [](uint16_t, uint16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {
    seen.push_back("arc");
  };
  mfd_calls.viv_map_log_arc_end = [] { seen.push_back("arc end"); };
  mfd_calls.viv_map_log_route = [] { seen.push_back("route"); };
  mfd_calls.viv_map_log_reset = [] { seen.push_back("reset"); };
  mfd_calls.viv_window_save = [](int16_t x, int16_t y, int16_t w, int16_t h) {
    seen.push_back("save " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                   std::to_string(h));
  };
  mfd_calls.viv_window_restore = [](int16_t, int16_t, int16_t, int16_t) { seen.push_back("restore"); };
  mfd_calls.hud_pixel = [](int16_t, int16_t, uint8_t) { seen.push_back("pixel"); };
  // Gates off: nothing reported.
  mfd_map_plot(1000, 1000, 3, 0);
  mfd_map_save_bg();
  EXPECT_EQ(seen, std::vector<std::string>({"pixel"}));
  seen.clear();
  log_on = true;
  viv_shadow_on = true;
  dg_w16(SORTY_LMFD_OFF, 1);  // logged even off the map page
  mfd_map_plot(1000, 1000, 3, 0);
  dg_w16(SORTY_LMFD_OFF, 0);
  dg_w16(SORTY_MAP_ZOOM, 10);
  dg_w16(SORTY_MAP_CX, 1000);
  dg_w16(SORTY_MAP_CZ, 1000);
  mfd_map_arc(1000, 1000, 5, 4, 0, 0, 0);
  mfd_map_route();
  mfd_map_save_bg();
  mfd_map_restore_bg();
  viv_shadow_on = false;
  EXPECT_EQ(seen, std::vector<std::string>({"plot 1000 3", "arc", "plot 1000 4", "pixel", "arc end", "route",
                                            "save 74 110 77 60", "reset", "restore", "reset"}));
}

struct MfdSelect : MfdMap {
  void SetUp() override {
    MfdMap::SetUp();
    dg_w16(uint16_t(SORTY_LMFD_LAMPS), 1);
    dg_w16(uint16_t(SORTY_LMFD_LAMPS + 2), 2);
    for (int p = 19; p <= 24; p++) dg_w16(uint16_t(SORTY_RMFD_LAMPS + 2 * p), uint16_t(p - 1));
  }
};

TEST_F(MfdSelect, RightPagesSwapTheirLamps) {
  dg_w16(SORTY_RMFD_PAGE, 19);
  lamp_state(18, 1);
  lamp_state(27, 1);
  lamp_state(25, 1);
  mfd_right_select(20);
  EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), 20);
  EXPECT_EQ(lamp_of(18), 0);
  EXPECT_EQ(lamp_of(27), 0);
  EXPECT_EQ(lamp_of(25), 0);
  EXPECT_EQ(lamp_of(19), 1);
  ASSERT_FALSE(rec.clears.empty());
  EXPECT_EQ(rec.clears[0], (std::pair<int16_t, uint8_t>(2, 42)));  // the navigation page
  // The same page again with its lamp lit: drawn again, no lamp touched.
  rec = Rec();
  mfd_right_select(20);
  EXPECT_TRUE(rec.lamps.empty());
  EXPECT_FALSE(rec.clears.empty());
  // The camera page with FLIR lights its lamp, the camera lamp and FLIR.
  rec = Rec();
  dg_w16(SORTY_FLIR_ON, 1);
  mfd_right_select(19);
  EXPECT_EQ(lamp_of(19), 0);
  EXPECT_EQ(lamp_of(18), 1);
  EXPECT_EQ(lamp_of(27), 1);
  EXPECT_EQ(lamp_of(25), 1);
  ASSERT_EQ(rec.clears.size(), 1u);
  EXPECT_EQ(rec.clears[0], (std::pair<int16_t, uint8_t>(2, 159)));
  // The damage page draws nothing of its own.
  rec = Rec();
  mfd_right_select(22);
  EXPECT_TRUE(rec.clears.empty());
  EXPECT_EQ(lamp_of(21), 1);
  // Outside the cockpit nothing changes.
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  mfd_right_select(24);
  EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), 22);
}

TEST_F(MfdSelect, LeftPageSwitchesBetweenMapAndScope) {
  lamp_state(1, 1);
  mfd_left_select(1);
  EXPECT_EQ(dg_u16(SORTY_LMFD_OFF), 1);
  EXPECT_EQ(lamp_of(1), 0);
  EXPECT_EQ(lamp_of(2), 1);
  ASSERT_EQ(rec.clears.size(), 1u);
  EXPECT_EQ(rec.clears[0], (std::pair<int16_t, uint8_t>(1, 0)));
  rec = Rec();
  mfd_left_select(0);
  EXPECT_EQ(dg_u16(SORTY_LMFD_OFF), 0);
  EXPECT_EQ(lamp_of(2), 0);
  EXPECT_EQ(lamp_of(1), 1);
  ASSERT_EQ(rec.clears.size(), 1u);
  EXPECT_EQ(rec.clears[0], (std::pair<int16_t, uint8_t>(1, 6)));  // the map redraw
}

TEST_F(MfdSelect, DamagePageRefreshSetsTheSevenLinks) {
  dg_w16(SORTY_DAMAGE_BITS, 0x45);  // bits 0, 2, 6
  dg_w16(SORTY_RMFD_PAGE, 20);
  mfd_refresh(22);
  ASSERT_EQ(rec.links.size(), 7u);
  const int16_t want[7] = {41, 10, 41, 10, 10, 10, 41};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(rec.links[i].first, 10 + i);
    EXPECT_EQ(rec.links[i].second, want[i]) << i;
  }
  EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), 20);  // not the page shown
  mfd_refresh(20);
  EXPECT_FALSE(rec.clears.empty());
}

TEST_F(MfdMap, ThreatAndFuelBarsFillTheirRows) {
  // Threat bar: one pixel on either side for +-1, colour from the call.
  hud_threat_bar(1, 33, 0, 1);
  EXPECT_EQ(px(0, 86, 187), 33);
  EXPECT_EQ(px(0, 86, 188), 33);
  EXPECT_EQ(px(0, 87, 187), 0);
  hud_threat_bar(-1, 34, 2, 2);
  EXPECT_EQ(px(0, 136, 189), 34);
  EXPECT_EQ(px(0, 135, 189), 0);
  hud_threat_bar(-20, 35, 4, 4);  // 136 + (-19 >> 1) = 126
  EXPECT_EQ(px(0, 126, 191), 35);
  EXPECT_EQ(px(0, 125, 191), 0);
  // Fuel bar: 134 draws nothing, 135 fills x 170..171 on rows 164..167.
  mfd_fuel_bar(134, 9);
  EXPECT_EQ(px(0, 170, 164), 0);
  mfd_fuel_bar(135, 9);
  EXPECT_EQ(px(0, 170, 164), 9);
  EXPECT_EQ(px(0, 171, 167), 9);
  EXPECT_EQ(px(0, 172, 164), 0);
  EXPECT_EQ(px(0, 170, 168), 0);
  mfd_fuel_bar(30000, 4);  // clamped to 10000: x up to 170 + 74
  EXPECT_EQ(px(0, 244, 165), 4);
  EXPECT_EQ(px(0, 245, 165), 0);
  dg_w8(SORTY_PAGE_FLAG, 1);
  mfd_fuel_bar(135, 9);
  EXPECT_EQ(px(1, 170, 164), 9);
}

TEST_F(MfdMap, TvLabelByDirectionAndStyle) {
  plant(SORTY_TV_LABEL_0, "FWD");
  plant(SORTY_TV_LABEL_8000, "AFT");
  plant(SORTY_TV_LABEL_4000, "RGT");
  plant(SORTY_TV_LABEL_C000, "LFT");
  dg_w16(uint16_t(CTX0 + GC_MODE), 7);
  dg_w16(uint16_t(CTX0 + GC_BACKGROUND), 8);
  static uint16_t mode_seen, bg_seen;
  mfd_calls.txt_draw = [](uint16_t ctx, uint16_t t, int16_t x, int16_t y, uint8_t c) {
    mode_seen = dg_u16(uint16_t(ctx + GC_MODE));
    bg_seen = dg_u16(uint16_t(ctx + GC_BACKGROUND));
    rec.hud_texts.push_back({x, y, dg_str(t), c, 0});
  };
  struct {
    uint16_t dir, style;
    const char *text;
    uint8_t colour;
    uint16_t bg;
  } cases[] = {{0x4000, 0, "RGT", 45, 44}, {0x8000, 1, "AFT", 47, 46}, {0xC000, 0, "LFT", 45, 44},
               {0x1234, 0, "LFT", 45, 44},  // another direction keeps the buffer
               {0x0000, 0, "FWD", 45, 44}};
  for (const auto &c : cases) {
    rec = Rec();
    dg_w16(SORTY_TV_CAM_DIR, c.dir);
    dg_w16(SORTY_TV_LABEL_STYLE, c.style);
    mfd_tv_label();
    ASSERT_EQ(rec.hud_texts.size(), 1u);
    EXPECT_EQ(rec.hud_texts[0].s, c.text);
    EXPECT_EQ(rec.hud_texts[0].a, 197);
    EXPECT_EQ(rec.hud_texts[0].b, 193);
    EXPECT_EQ(rec.hud_texts[0].c, c.colour);
    EXPECT_EQ(mode_seen, 1);
    EXPECT_EQ(bg_seen, c.bg);
  }
  EXPECT_EQ(dg_u16(uint16_t(CTX0 + GC_MODE)), 7);
  EXPECT_EQ(dg_u16(uint16_t(CTX0 + GC_BACKGROUND)), 8);
}

// The map of the synthetic mission drawn for real into the drawing page.
struct MapDrawn : pitkit::Bench {
  static constexpr uint16_t MAP_CTX = 0xF0A0;
  void SetUp() override {
    pitkit::Bench::SetUp();
    mfd_calls = mfd_calls_default();
    plant_mission();
    pitkit::set_ctx(MAP_CTX, 1, 74, 110, 150, 169);
    dg_w16(SORTY_MAP_CTX_PTR, MAP_CTX);
    dg_w16(SORTY_MAP_WIN_X0, 74);
    dg_w16(SORTY_MAP_WIN_Y0, 110);
    dg_w16(SORTY_MAP_WIN_X1, 150);
    dg_w16(SORTY_MAP_WIN_Y1, 169);
    dg_w16(SORTY_LMFD_OFF, 0);
  }
  void TearDown() override { pitkit::Bench::TearDown(); }
};

TEST_F(MapDrawn, CentredAheadWithTheSitesRouteAndArc) {
  page_select(1);
  mfd_map_redraw(16000, 20000);
  page_select(1);
  // Zoom 2: the centre 8192 units ahead of the aircraft; site 1, 2560
  // east and 1280 south of it, is a 2 x 2 blip at (122, 142) in colour 8.
  EXPECT_EQ(dg_u16(SORTY_MAP_CZ), 20000 - 8192);
  for (int dx = 0; dx < 2; dx++)
    for (int dy = 0; dy < 2; dy++) EXPECT_EQ(pitkit::px(1, 122 + dx, 142 + dy), 8) << dx << dy;
  // The route from the aircraft (112, 163) to waypoint 0 (112, 139 + 27)
  // in 15, then on in 10; a joined radar arc round site 1 in 41.
  mfd_map_route();
  EXPECT_GT(pitkit::count_colour(1, 15, 74, 110, 149, 168), 0);
  EXPECT_GT(pitkit::count_colour(1, 10, 74, 110, 149, 168), 0);
  mfd_map_arc(18560, 13088, 1500, 41, 1, -32, 32);
  EXPECT_GT(pitkit::count_colour(1, 41, 74, 110, 149, 168), 0);
  // Nothing of the map outside its window.
  EXPECT_EQ(pitkit::count_colour(1, 0, 0, 0, 319, 109), 320 * 110);
  EXPECT_EQ(pitkit::count_colour(1, 0, 151, 110, 319, 199), 169 * 90);
  snapshot("moving_map");
}
// The displays wired into the flight: the first world step of the
// synthetic mission sets up the map and the objectives page, the overlay
// draws the HUD, and the page keys' rows bring up the other pages.
struct FlightFrames : MapDrawn {
  SimCalls saved_calls;
  SimStepCalls saved_step;
  SimKeyCalls saved_keys;
  SimViewCalls saved_view;
  void SetUp() override {
    MapDrawn::SetUp();
    prog_comm_init();
    saved_calls = sim_calls;
    saved_step = sim_step_calls;
    saved_keys = sim_key_calls;
    saved_view = sim_view_calls;
    sim_calls = sim_calls_neutral();
    sim_step_calls = {};
    sim_key_calls = sim_key_calls_default();
    sim_step_wire();
    hud_wire();
    mfd_wire();
    plant_page_texts();
    for (int p = 19; p <= 24; p++) dg_w16(uint16_t(SORTY_RMFD_LAMPS + 2 * p), uint16_t(p - 1));
    dg_w16(SORTY_RMFD_PAGE, 24);
    dg_w8(SORTY_HUD_COLOUR, 12);
    dg_w8(uint16_t(SORTY_HUD_COLOUR + 1), 14);
    dg_w16(SORTY_FLIGHT_PHASE, 1);
    dg_w16(SORTY_MAP_ZOOM, 1);
    dg_w32(SORTY_OWN_X32, 16000 * 32);
    dg_w32(SORTY_OWN_Z32, (0x8000 - 20000) * 32);
  }
  void TearDown() override {
    sim_calls = saved_calls;
    sim_step_calls = saved_step;
    sim_key_calls = saved_keys;
    sim_view_calls = saved_view;
    MapDrawn::TearDown();
  }
};

TEST_F(FlightFrames, FirstStepOverlayAndPageKeys) {
  page_select(1);
  sim_calls.sim_frame_step();
  EXPECT_EQ(dg_u16(SORTY_FLIGHT_PHASE), 2);
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 2);
  EXPECT_EQ(dg_u16(SORTY_MAP_WIN_X1), 150);
  EXPECT_EQ(dg_u16(SORTY_MAP_CZ), 20000 - 8192);
  EXPECT_EQ(pitkit::px(1, 122, 142), 8);  // site 1 on the map
  EXPECT_GT(pitkit::count_colour(1, 17, 169, 110, 245, 117), 0);  // the primary target's verb
  page_select(1);
  sim_calls.hud_overlay_frame();
  EXPECT_GT(pitkit::count_colour(1, 12, 80, 50, 92, 57), 0);  // the speed
  snapshot("flight_frame");
  sim_key_calls.mfd_right_select(20);
  EXPECT_EQ(dg_u16(SORTY_RMFD_PAGE), 20);
  EXPECT_EQ(pitkit::px(1, 244, 150), 42);
  snapshot("flight_frame_nav");
  // The camera page: its direction label below the panel, the window
  // cleared for the camera; the weapons page.
  plant(SORTY_TV_LABEL_0, "FWD");
  dg_w16(SORTY_TV_CAM_DIR, 0);
  sim_key_calls.mfd_right_select(19);
  EXPECT_EQ(pitkit::px(1, 244, 150), 159);
  EXPECT_GT(pitkit::count_colour(0, 45, 197, 193, 215, 199), 0);
  sim_key_calls.mfd_weapons_page();
  EXPECT_GT(pitkit::count_colour(1, 47, 169, 110, 245, 169), 0);
  snapshot("flight_frame_weapons");
  sim_key_calls.mfd_left_select(1);
  EXPECT_EQ(dg_u16(SORTY_LMFD_OFF), 1);
  EXPECT_EQ(pitkit::px(1, 122, 142), 0);  // the scope's page cleared
  sim_key_calls.mfd_zoom_in();
  EXPECT_EQ(dg_u16(SORTY_MAP_ZOOM), 2);
  EXPECT_EQ(dg_u16(SORTY_SCOPE_ZOOM), 2);
}

// After the cockpit picture is loaded again (the art restored over both
// pages) the refresh redraws the left display's page, the right display's
// page, and the fuel, throttle and countermeasure readouts on page 0.
TEST_F(FlightFrames, RefreshAfterAReloadRedrawsEveryPanel) {
  page_select(1);
  sim_calls.sim_frame_step();  // the flight's first step sets up the map
  plant(SORTY_TV_LABEL_0, "FWD");
  dg_w16(SORTY_TV_CAM_DIR, 0);
  // Digit glyphs in the art's row 31: '0' (and every non-digit) at x 0 in
  // colour 100, digit d at x 10d in colour 100 + d.
  for (int d = 0; d <= 9; d++) {
    dg_w16(uint16_t(SORTY_DIGIT_GLYPH_X + 2 * ('0' + d)), uint16_t(10 * d));
    for (int y = 31; y < 38; y++)
      for (int x = 0; x < 4; x++) pitkit::put(2, 10 * d + x, y, uint8_t(100 + d));
  }
  // Slots: fuel 3 and throttle 4 at the right, the three countermeasure
  // types in slots 0..2 at the left.
  const struct {
    int16_t slot, x, y;
  } slots[] = {{3, 260, 175}, {4, 260, 185}, {0, 10, 175}, {1, 10, 185}, {2, 40, 175}};
  for (const auto &sl : slots) {
    const uint16_t r = uint16_t(SORTY_DIGIT_SLOT + SORTY_DIGIT_SLOT_SIZE * sl.slot);
    dg_w16(r, uint16_t(sl.x));
    dg_w16(uint16_t(r + 2), uint16_t(sl.y));
    dg_w16(uint16_t(r + 4), 3);
  }
  for (int16_t t = 1; t <= 3; t++) dg_w16(uint16_t(SORTY_CM_SLOTS + 2 * t), uint16_t(t - 1));
  dg_w8(SORTY_PAD_NUM3, ' ');
  dg_w8(SORTY_PAD_NUM2, ' ');
  dg_w16(SORTY_FUEL, 4567);     // 456
  dg_w16(SORTY_THROTTLE, 75);   // " 75"
  dg_w16(uint16_t(SORTY_CM_STOCK + 2), 3);   // " 3"
  dg_w16(uint16_t(SORTY_CM_STOCK + 4), 12);  // "12"
  dg_w16(uint16_t(SORTY_CM_STOCK + 6), 0);   // " 0"
  // The glyph colours each readout shows, by slot.
  const struct {
    int16_t slot;
    std::vector<uint8_t> glyphs;
  } readouts[] = {{3, {104, 105, 106}}, {4, {100, 107, 105}}, {0, {100, 103}}, {1, {101, 102}}, {2, {100, 100}}};

  constexpr uint8_t ART = 50;
  for (int y = 91; y < 200; y++)
    for (int x = 0; x < 320; x++) pitkit::put(2, x, y, ART);
  const struct {
    int16_t left, right;
  } cases[] = {{0, 19}, {1, 20}, {1, 22}};
  for (const auto &c : cases) {
    SCOPED_TRACE("left page " + std::to_string(c.left) + ", right page " + std::to_string(c.right));
    dg_w16(SORTY_LMFD_OFF, uint16_t(c.left));
    dg_w16(SORTY_RMFD_PAGE, uint16_t(c.right));
    gfx_restore_rect(0, 91, 320, 109);
    page_select(1);
    cockpit_refresh_panels();
    if (c.left == 0) {
      EXPECT_EQ(pitkit::px(1, 122, 142), 8);  // site 1 on the map
      EXPECT_EQ(pitkit::count_colour(1, ART, 74, 110, 150, 168), 0);
    } else {
      EXPECT_EQ(pitkit::count_colour(1, 0, 74, 110, 150, 169), 77 * 60);  // the scope's page cleared
    }
    const int right_px = 77 * 60;
    if (c.right == 19) {
      EXPECT_EQ(pitkit::count_colour(1, 159, 169, 110, 245, 169), right_px);
    }
    if (c.right == 20) {
      EXPECT_EQ(pitkit::px(1, 244, 150), 42);
    }
    if (c.right == 22) {
      EXPECT_EQ(pitkit::count_colour(1, ART, 169, 110, 245, 169), right_px);
    }
    for (const auto &r : readouts) {
      const auto &sl = *std::find_if(std::begin(slots), std::end(slots), [&](const auto &s) { return s.slot == r.slot; });
      for (size_t k = 0; k < r.glyphs.size(); k++)
        EXPECT_EQ(pitkit::px(0, sl.x + 5 * int(k) + 1, sl.y + 3), r.glyphs[k]) << "slot " << r.slot << " glyph " << k;
      EXPECT_EQ(pitkit::px(0, sl.x + 5 * int(r.glyphs.size()), sl.y + 3), ART) << "slot " << r.slot;
    }
    const std::string name = "refreshed_left" + std::to_string(c.left) + "_right" + std::to_string(c.right);
    snapshot(name.c_str());
  }
  snapshot("refreshed_readouts", 0);
}
}  // namespace

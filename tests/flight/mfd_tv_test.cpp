// The TV and FLIR camera page: the sky and ground bands, the FLIR shade,
// the tracking and fixed cameras' numbers, the full-terrain pass's camera
// and the heading label in TV and FLIR.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "flight/cockpit_kit.h"
#include "flight/mfd_kit.h"
#include "flight/mfd_map.h"
#include "flight/mfd_tv.h"
#include "flight/sim_adapt.h"
#include "render3d/edge2d.h"
#include "render3d/mission_rec.h"

using namespace mfdkit;

namespace {

struct Trace {
  int code;
  std::vector<uint16_t> v;
};
std::vector<Trace> traces;
void trace(int code, const uint16_t *v, int n) { traces.push_back({code, std::vector<uint16_t>(v, v + n)}); }

// The polygon fills: colour, top row, bottom row (of the four points).
struct Band {
  uint16_t colour;
  int16_t top, bottom;
};
std::vector<Band> bands() {
  std::vector<Band> out;
  for (const Trace &t : traces)
    if (t.code == 100 && t.v.size() == 9) out.push_back({t.v[0], int16_t(t.v[2]), int16_t(t.v[6])});
  return out;
}
// Colours set for the table fills (fill_rows_far), in order.
std::vector<uint16_t> fill_colours() {
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < traces.size(); i++)
    if (traces[i].code == 32 && traces[i + 1].code == 37) out.push_back(traces[i].v[0]);
  return out;
}

struct Terrain {
  int calls;
  uint16_t h, p, face;
  int32_t x, z, alt;
};
Terrain terrain;

struct MfdTv : ::testing::Test {
  SimLater saved_later;
  void SetUp() override {
    ASSERT_TRUE(bench());
    traces.clear();
    terrain = Terrain();
    saved_later = sim_later;
    sim_later.r3d_draw_terrain = [](uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t alt) {
      terrain.calls++;
      terrain.h = h;
      terrain.p = p;
      terrain.x = x;
      terrain.z = z;
      terrain.alt = alt;
      terrain.face = dg_u16(SORTY_FACE_COLOUR_TAB);
    };
    sim_later.fx_smoke_draw = [](int16_t, int16_t, int16_t) {};
    for (int i = 0; i <= 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(5 * i));
    dg_w16(SORTY_VIEW_DETAIL, 3);
    dg_w16(SORTY_NIGHT_FLAG, 0);
    dg_w16(SORTY_FULL_TERRAIN, 0);
    dg_w16(SORTY_FLIR_ON, 0);
    dg_w16(SORTY_OWN_X, 1000);
    dg_w16(SORTY_OWN_Z, 1000);
    dg_w16(SORTY_OWN_VIEW_ALT, 500);
    dg_w16(SORTY_OWN_HEADING, 0);
    dg_w16(SORTY_TARGET_SITE, 0xFFFF);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w8(SORTY_HUD_COLOUR, 12);
    dg_w8(SORTY_HUD_LAYOUT, 1);
    plant(SORTY_TV_HEADING_TEXT, "HDG ");
    plant(uint16_t(SORTY_TV_ZOOM_TEXT + 1), "X");
    for (int q = 0; q < 8; q++) dg_w16(uint16_t(SORTY_TV_DIST_BY_KIND + 2 * q), 100);
  }
  void TearDown() override {
    r3d_trace = nullptr;
    sim_later = saved_later;
    mfd_calls = mfd_calls_default();
  }
};

TEST_F(MfdTv, SkyBandsUpFromTheHorizonRow) {
  r3d_trace = trace;
  mfd_view_sky_bands(139);
  r3d_trace = nullptr;
  const auto b = bands();
  // Rows 5k apart: tops 134, 129, ... until 109 is held at 110.
  ASSERT_EQ(b.size(), 6u);
  for (size_t k = 0; k < b.size(); k++) {
    EXPECT_EQ(b[k].colour, 128 + k);
    EXPECT_EQ(b[k].bottom, 139 - 5 * int(k));
    EXPECT_EQ(b[k].top, k == 5 ? 110 : 134 - 5 * int(k));
  }
}

TEST_F(MfdTv, GroundBandsDownFromTheHorizonRow) {
  for (int16_t sel : {int16_t(1), int16_t(120)}) {
    traces.clear();
    r3d_trace = trace;
    mfd_view_ground_bands(150, sel);
    r3d_trace = nullptr;
    const auto b = bands();
    // Bottoms 155, 160, 165, then 170 held at 169.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].colour, sel == 1 ? 240 : 112);
    EXPECT_EQ(b[3].colour, (sel == 1 ? 240 : 112) + 3);
    EXPECT_EQ(b[0].top, 155);
    EXPECT_EQ(b[0].bottom, 150);
    EXPECT_EQ(b[3].top, 169);
  }
}

TEST_F(MfdTv, FlirShadesTheWindowOnly) {
  for (int y = 105; y < 175; y++)
    for (int x = 165; x < 250; x++) put(0, x, y, uint8_t(x + y));
  page_select(0);
  mfd_view_flir_tint(169, 110);
  for (int y = 105; y < 175; y++)
    for (int x = 165; x < 250; x++) {
      const uint8_t c = uint8_t(x + y);
      const bool inside = x >= 169 && x <= 245 && y >= 110 && y <= 170;
      ASSERT_EQ(px(0, x, y), inside ? uint8_t(((c >> 1) & 7) | 0x98) : c) << x << "," << y;
    }
  EXPECT_EQ(video_draw_off(), 0);
}

TEST_F(MfdTv, TrackingCameraAtTheAircraftAndItsLabel) {
  r3d_trace = trace;
  // The target exactly at the aircraft: D = 0, scale (400 x 32) / 1.
  mfd_view_render(5, 1000, 1000, 500, 0, 0, 0, TV_MODE_TRACK, 0);
  r3d_trace = nullptr;
  EXPECT_EQ(dg_u16(SORTY_TV_RENDERED), 1);
  EXPECT_EQ(dg_u16(SORTY_TV_SHAPE), 5);
  EXPECT_EQ(dg_s16(SORTY_TV_TARGET_DIST), 0);
  EXPECT_EQ(dg_s16(SORTY_TV_OBJ_DIST), 400);
  EXPECT_EQ(dg_s16(SORTY_TV_HZ_SCALE), 12800);
  EXPECT_EQ(dg_u16(SORTY_TV_MODE), 1);
  EXPECT_EQ(dg_u16(SORTY_FACE_COLOUR_TAB), 0x7D60);
  EXPECT_EQ(dg_u8(SORTY_HUD_LAYOUT), 1);  // restored
  EXPECT_EQ(dg_u8(SORTY_VIEW_ZOOM), 0);
  // D = 0 < d: the main camera's place.
  EXPECT_EQ(dg_s32(SORTY_QOBJ_ORIGIN_X32), dg_s32(SORTY_CAM_X32));
  // TV: the heading label in the first HUD colour, no lamp.
  ASSERT_EQ(rec.hud_texts.size(), 1u);
  EXPECT_EQ(rec.hud_texts[0].s, "HDG 0");
  EXPECT_EQ(rec.hud_texts[0].a, 185);
  EXPECT_EQ(rec.hud_texts[0].b, 161);
  EXPECT_EQ(rec.hud_texts[0].c, 12);
  EXPECT_TRUE(rec.lamps.empty());
}

TEST_F(MfdTv, FlirLabelAndLamp) {
  dg_w16(SORTY_FLIR_ON, 1);
  dg_w16(SORTY_FULL_TERRAIN, 1);
  // A target due east: heading 4000h, 8192 / 91 = 90 degrees.
  mfd_view_render(5, 3000, 1000, 500, 0, 0, 0, TV_MODE_TRACK, 0);
  ASSERT_EQ(rec.hud_texts.size(), 2u);
  EXPECT_EQ(rec.hud_texts[0].s, "HDG 90");
  EXPECT_EQ(rec.hud_texts[0].c, 0);
  EXPECT_EQ(rec.hud_texts[1].s, "8X");  // the zoom text: '8' - kind 0
  EXPECT_EQ(rec.hud_texts[1].a, 236);
  ASSERT_EQ(rec.lamps.size(), 1u);
  EXPECT_EQ(rec.lamps[0].lamp, 25);
  EXPECT_EQ(rec.lamps[0].on, 1);
  EXPECT_EQ(terrain.face, 0x8160);
  // Lit already: not recoloured again; FLIR off puts it out.
  rec = Rec();
  mfd_view_render(5, 3000, 1000, 500, 0, 0, 0, TV_MODE_TRACK, 0);
  EXPECT_TRUE(rec.lamps.empty());
  dg_w16(SORTY_FLIR_ON, 0);
  mfd_view_render(5, 3000, 1000, 500, 0, 0, 0, TV_MODE_TRACK, 0);
  ASSERT_EQ(rec.lamps.size(), 1u);
  EXPECT_EQ(rec.lamps[0].on, 0);
  EXPECT_EQ(terrain.face, 0x7F60);
}

TEST_F(MfdTv, FixedCameraPitchedUpShowsNoGround) {
  dg_w16(SORTY_TV_FIXED_PITCH, 0x2000);
  r3d_trace = trace;
  mfd_view_render(5, 1100, 1000, 500, 0, 0, 0, TV_MODE_FIXED, 0);
  r3d_trace = nullptr;
  EXPECT_EQ(dg_s16(SORTY_TV_HZ_SCALE), 32);
  for (const Band &b : bands()) {  // sky only
    EXPECT_GE(b.colour, 128);
    EXPECT_LT(b.colour, 128 + 16);
  }
  EXPECT_FALSE(bands().empty());
  EXPECT_TRUE(rec.hud_texts.empty());  // no label outside the tracking camera
}

TEST_F(MfdTv, GroundOfSoftKindsAtNightIsOneFill) {
  dg_w16(SORTY_TV_FIXED_PITCH, 0);
  dg_w8(uint16_t(SORTY_CLASS_KIND + 5), 11);  // a soft kind
  dg_w16(SORTY_NIGHT_FLAG, 1);
  r3d_trace = trace;
  mfd_view_render(5, 1100, 1000, 500, 0, 0, 0, TV_MODE_FIXED, 0);
  r3d_trace = nullptr;
  for (const Band &b : bands()) EXPECT_GE(b.colour, 128) << b.colour;  // no ground bands
  const auto fills = fill_colours();
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.back(), 252);
}

TEST_F(MfdTv, LowDetailFillsTheWindowFirst) {
  dg_w16(SORTY_VIEW_DETAIL, 2);
  dg_w16(SORTY_FULL_TERRAIN, 1);
  r3d_trace = trace;
  mfd_view_render(5, 3000, 1000, 500, 0, 0, 0, TV_MODE_FIXED, 0);
  r3d_trace = nullptr;
  const auto fills = fill_colours();
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0], 136);
  EXPECT_EQ(terrain.face, 0x8360);
}

TEST_F(MfdTv, ModeZeroDrawsNoBackdrop) {
  r3d_trace = trace;
  mfd_view_render(5, 3000, 1000, 500, 0, 0, 0, 0, 0);
  r3d_trace = nullptr;
  EXPECT_TRUE(bands().empty());
  EXPECT_TRUE(fill_colours().empty());
}

TEST_F(MfdTv, WeaponCameraRidesTheTrackSlotAndStaysAboveGround) {
  const uint16_t s = uint16_t(SORTY_TRACK_SLOT + 28 * 9);
  dg_w16(SORTY_WEAPON_VIEW_TRACK, 9);
  dg_w16(s, 2000);
  dg_w16(uint16_t(s + 2), 3000);
  dg_w16(uint16_t(s + 4), 5);  // altitude 5 becomes 16
  dg_w16(uint16_t(s + 8), 0x1000);
  dg_w16(uint16_t(s + 10), 0x0100);
  mfd_view_render(5, 3000, 1000, 500, 0, 0, 0, TV_MODE_WEAPON, 0);
  ASSERT_EQ(terrain.calls, 1);
  EXPECT_EQ(terrain.h, uint16_t(-0x1000));
  EXPECT_EQ(terrain.p, 0x0100);
  EXPECT_EQ(terrain.x, 2000 * 32);
  EXPECT_EQ(terrain.z, 0x100000 - 3000 * 32);
  EXPECT_EQ(terrain.alt, 16);
  EXPECT_EQ(dg_u16(SORTY_TV_VIEW), 0);
}

// The camera page drawn for real, in TV and in FLIR.
struct CameraDrawn : pitkit::Bench {
  static constexpr uint16_t TV_CTX = 0xF0C0;
  SimLater saved_later;
  void SetUp() override {
    pitkit::Bench::SetUp();
    mfd_calls = mfd_calls_default();
    plant_mission();
    saved_later = sim_later;
    sim_later.fx_smoke_draw = [](int16_t, int16_t, int16_t) {};
    pitkit::set_ctx(TV_CTX, 1, 169, 110, 245, 169);
    dg_w16(SORTY_TV_SPRITES, TV_CTX);
    for (int i = 0; i <= 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(4 * i));
    for (int q = 0; q < 8; q++) dg_w16(uint16_t(SORTY_TV_DIST_BY_KIND + 2 * q), 100);
    plant(SORTY_TV_HEADING_TEXT, "HDG ");
    dg_w16(SORTY_VIEW_DETAIL, 3);
    dg_w16(SORTY_FULL_TERRAIN, 0);
    dg_w16(SORTY_TARGET_SITE, 1);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w8(SORTY_HUD_COLOUR, 12);
    // The span tables as every fill leaves them.
    dg_w16(SORTY_EDGE2D_ROW_LO, 0);
    dg_w16(SORTY_EDGE2D_ROW_HI, SORTY_EDGE2D_SPAN_ROWS - 1);
    tables_clear();
  }
  void TearDown() override {
    sim_later = saved_later;
    pitkit::Bench::TearDown();
  }
  // The camera on site 1, ahead and to the right, at the aircraft's height.
  void render() { mfd_view_render(0x105, 18560, 13088, 1234, 0, 0, 0, TV_MODE_TRACK, 0); }
};

TEST_F(CameraDrawn, TvThenFlir) {
  dg_w16(SORTY_FLIR_ON, 0);
  render();
  // Level sight: the horizon at row 139, sky bands above, ground below.
  const uint8_t sky = pitkit::px(1, 240, 136), ground = pitkit::px(1, 240, 142);
  EXPECT_GE(sky, 128);
  EXPECT_LT(sky, 144);
  EXPECT_GE(ground, 112);
  EXPECT_LT(ground, 128);
  // The heading label in the first HUD colour.
  EXPECT_GT(pitkit::count_colour(1, 12, 185, 161, 215, 168), 0);
  EXPECT_EQ(mfd_lamp_lit(25), false);
  EXPECT_EQ(pitkit::count_colour(1, 0, 0, 0, 168, 199), 169 * 200);  // only the window
  snapshot("camera_tv");
  dg_w16(SORTY_FLIR_ON, 1);
  render();
  // FLIR: every pixel of the window on the grey ramp but the label's,
  // drawn after it in colour 0; the FLIR lamp lit.
  int off_ramp = 0;
  for (int y = 110; y <= 169; y++)
    for (int x = 169; x <= 245; x++) {
      const uint8_t c = pitkit::px(1, x, y);
      off_ramp += (c & 0xF8) != 0x98 && c != 0;
    }
  EXPECT_EQ(off_ramp, 0);
  EXPECT_GT(pitkit::count_colour(1, 0, 185, 161, 215, 168), 0);
  EXPECT_TRUE(mfd_lamp_lit(25));
  snapshot("camera_flir");
}

// The effect sprite: selector v picks the far pointer at (2472h - v) * 4,
// or at v * 4 - 6E38h for a negative v, and is drawn 50 x 40 at (13, 10)
// in the camera window, after the picture and before the FLIR shade; the
// enable word 0 or the selector 0 draws none.
TEST_F(CameraDrawn, EffectSpriteInTheWindow) {
  // A 5 x 4 sprite of colour 77, in the free bytes after page 0's 64000.
  constexpr uint16_t SPR_SEG = 0x6FA0;
  mem_w16(SPR_SEG, 0, 5);
  mem_w16(SPR_SEG, 2, 4);
  for (uint16_t r = 0; r < 4; r++) {
    const uint16_t at = uint16_t(4 + 9 * r);
    mem_w16(SPR_SEG, at, 5);                  // pixels
    mem_w16(SPR_SEG, uint16_t(at + 2), 0);    // skip
    for (uint16_t k = 0; k < 5; k++) mem_w8(SPR_SEG, uint16_t(at + 4 + k), 77);
  }
  const struct {
    int16_t v;
    uint16_t enable, flir;
    uint16_t at;  // where its pointer is planted
    bool drawn;
  } cases[] = {
      {2, 1, 0, uint16_t((0x2472 - 2) * 4), true},
      {-3, 1, 0, uint16_t(-3 * 4 - 0x6E38), true},
      {-3, 1, 1, uint16_t(-3 * 4 - 0x6E38), true},
      {2, 0, 0, uint16_t((0x2472 - 2) * 4), false},
      {0, 1, 0, uint16_t(0x2472 * 4), false},
  };
  // (The two selectors' entries lie apart; the other one stays empty.)
  ASSERT_NE(cases[0].at, cases[1].at);
  for (const auto &c : cases) {
    SCOPED_TRACE("selector " + std::to_string(c.v) + " enable " + std::to_string(c.enable) + " flir " +
                 std::to_string(c.flir));
    for (const auto &o : cases) dg_w32(o.at, 0);
    dg_w16(c.at, 0);
    dg_w16(uint16_t(c.at + 2), SPR_SEG);
    dg_w16(SORTY_TV_SPRITE_SEL, uint16_t(c.v));
    dg_w16(SORTY_TARGET_DONE, c.enable);
    dg_w16(SORTY_FLIR_ON, c.flir);
    mem_set(pitkit::PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
    // The camera's scene leaves its own clip window behind; in a frame the
    // HUD's lines have put back the full screen before the page is drawn.
    dg_w16(SORTY_CLIP2D_XMAX, 319);
    dg_w16(SORTY_CLIP2D_YMAX, 199);
    render();
    // The picture around it: sky above the horizon row 139, or the shade.
    const uint8_t sky = pitkit::px(1, 240, 136);
    if (c.flir) EXPECT_EQ(sky & 0xF8, 0x98);
    else EXPECT_TRUE(sky >= 128 && sky < 144) << int(sky);
    // The window's top-left is (169, 110): the sprite covers 182..231 x 120..159.
    const uint8_t want = c.flir ? uint8_t(((77 >> 1) & 7) | 0x98) : 77;
    const int inside = pitkit::count_colour(1, want, 182, 120, 231, 159);
    if (c.drawn) {
      EXPECT_EQ(inside, 50 * 40);
      for (auto [x, y] : {std::pair{181, 140}, {232, 140}, {200, 119}, {200, 160}})
        EXPECT_NE(pitkit::px(1, x, y), want) << x << "," << y;
    } else {
      EXPECT_EQ(pitkit::count_colour(1, 77, 169, 110, 245, 169), 0);
    }
  }
  dg_w16(SORTY_TARGET_DONE, 1);
  dg_w16(SORTY_TV_SPRITE_SEL, 2);
  dg_w16(SORTY_FLIR_ON, 0);
  dg_w16(uint16_t(cases[0].at + 2), SPR_SEG);
  dg_w16(SORTY_CLIP2D_XMAX, 319);
  dg_w16(SORTY_CLIP2D_YMAX, 199);
  render();
  snapshot("camera_sprite");
}
}  // namespace

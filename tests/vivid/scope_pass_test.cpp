// The threat scope of display refreshes: grid and missile lines on the
// vector layer and icons moved by sub-pixel offsets, at the positions the
// scope transform gives for the interpolated aircraft; the icon choices;
// counts past the tables; and the classic scope outside a refresh.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_interp.h"
#include "vivid/viv_pipe.h"
#include "vivid/viv_rec_hooks.h"
#include "vivid/viv_scope.h"
#include "flight/sim_threat.h"
#include "platform/viv_seam.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

constexpr uint16_t kDgroup = 0x5000;
constexpr uint16_t kCtx0 = 0xF000, kCtx1 = 0xF020;
constexpr double kTurn = 6.283185307179586 / 65536.0;

struct IconCall {
  int16_t column, row, x, y;
  bool operator==(const IconCall &o) const {
    return column == o.column && row == o.row && x == o.x && y == o.y;
  }
};
std::vector<IconCall> icons;
int classic_lines;

// The icon stand-in paints one recorded pixel at the icon's centre on the
// drawing page, in a colour naming its column.
uint8_t icon_colour(int16_t column) { return uint8_t(60 + column); }

void scope_setup(int32_t n) {
  canvas_machine();
  canvas_at(n);
  cur_dgroup = kDgroup;
  for (uint16_t a : {kCtx0, kCtx1}) {
    dg_w16(uint16_t(a + GC_PAGE), a == kCtx0 ? 0 : 1);
    dg_w16(uint16_t(a + GC_CLIP_TOP), 0);
    dg_w16(uint16_t(a + GC_CLIP_BOTTOM), 199);
    dg_w16(uint16_t(a + GC_CLIP_LEFT), 0);
    dg_w16(uint16_t(a + GC_CLIP_RIGHT), 319);
  }
  dg_w16(SORTY_GFX_CTX_PTR0, kCtx0);
  dg_w16(SORTY_GFX_CTX_PTR1, kCtx1);
  dg_w8(SORTY_PAGE_FLAG, 1);   // the work page, as page select 1 below
  // The classic scope's sine table: Q15 sines of i/256 turn.
  for (int i = 0; i <= 256; i++)
    dg_w16(uint16_t(SORTY_SINE_TABLE + 2 * i), uint16_t(int16_t(std::lround(32767 * std::sin(i * 6.283185307179586 / 256)))));
  threat_calls = threat_calls_default();
  threat_calls.gfx_set_fg = [](uint16_t c) {
    dg_w16(uint16_t(kCtx0 + GC_COLOUR), c);
    dg_w16(uint16_t(kCtx1 + GC_COLOUR), c);
  };
  threat_calls.mfd_icon = [](int16_t column, int16_t row, int16_t x, int16_t y) {
    icons.push_back({column, row, x, y});
    const uint16_t seg = video_draw_seg(), off = uint16_t(y * 320 + x);
    seg_ptr(seg)[off] = icon_colour(column);
    viv_rec_line(seg, off, icon_colour(column));
  };
  threat_calls.hud_line_clip = [](int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                                  int16_t) { classic_lines++; };
  icons.clear();
  classic_lines = 0;
  layers_zero(&cv_layers.work, cv_layers.px);
  layers_zero(&cv_layers.shown, cv_layers.px);
  viv_interp_reset();
}

void scope_done() {
  threat_calls = threat_calls_default();
  viv_interp_reset();
  viv_sbx = false;
  cur_dgroup = 0;
}

// One sim frame's own aircraft: fine position for a map position (ox, oy)
// of the scope (x32 = 32 ox - 16, z32 = 32 (32768 - oy) - 16) and heading.
void own_at(int32_t x32, int32_t z32, uint16_t heading) {
  dg_w32(SORTY_OWN_X32, uint32_t(x32));
  dg_w32(SORTY_OWN_Z32, uint32_t(z32));
  dg_w16(SORTY_OWN_X, uint16_t((x32 + 16) >> 5));
  dg_w16(SORTY_OWN_Z, sorty_own_z(z32));
  dg_w16(SORTY_OWN_HEADING, heading);
}
int32_t fine_x(double ox) { return int32_t(32 * ox - 16); }
int32_t fine_z(double oy) { return int32_t(32 * (32768 - oy) - 16); }

void unit_at(uint16_t k, uint16_t x, uint16_t z, uint16_t heading, uint16_t alt) {
  const uint16_t r = uint16_t(SORTY_UNIT_REC + SORTY_UNIT_REC_SIZE * k);
  dg_w16(uint16_t(r + UNIT_X), x);
  dg_w16(uint16_t(r + UNIT_Z), z);
  dg_w16(uint16_t(r + UNIT_ALT), alt);
  dg_w16(uint16_t(r + UNIT_HEADING), heading);
  dg_w16(uint16_t(r + UNIT_FLAGS), 0x0002);
  dg_w16(uint16_t(r + UNIT_SPEED), 100);
}
void site_at(uint16_t l, uint16_t x, uint16_t z, uint16_t emitter, uint16_t flags) {
  const uint16_t r = uint16_t(SORTY_SITE_REC + SORTY_SITE_REC_SIZE * l);
  dg_w16(uint16_t(r + SITE_X), x);
  dg_w16(uint16_t(r + SITE_Z), z);
  dg_w16(uint16_t(r + SITE_EMITTER), emitter);
  dg_w16(uint16_t(r + SITE_FLAGS), flags);
}
void cm_at(uint16_t i, uint16_t x, uint16_t z, uint16_t type) {
  const uint16_t r = uint16_t(SORTY_COUNTERMEASURE_SLOT + SORTY_COUNTERMEASURE_SLOT_SIZE * i);
  dg_w16(r, x);
  dg_w16(uint16_t(r + 2), z);
  dg_w16(uint16_t(r + 6), type);
  dg_w16(uint16_t(r + 8), 5);
}

// The scope transform worked out for a test: map point to classic pixels.
struct Xf {
  double ox, oy, c, s, k;
  void at(double x, double z, double *sx, double *sy) const {
    const double dx = (x - ox) * k, dz = (oy - z) * k;
    *sx = c * dx - s * dz + 112;
    *sy = 152 - (s * dx + c * dz);
  }
};
Xf xf(double ox, double oy, uint16_t heading, int zoom) {
  return {ox, oy, std::cos(heading * kTurn), std::sin(heading * kTurn), std::ldexp(1.0, zoom - 7)};
}

LayerCell vec(int32_t cx, int32_t cy) { return cv_layers.work.lvec[uint64_t(cy) * uint64_t(viv_cv.w) + uint64_t(cx)]; }
// The canvas cell of a vector point at classic (x, y) with a 1-cell pen.
int32_t cell_of(double v, int32_t n) { return int32_t(std::floor((v + 0.5) * n + 0.5)); }
uint64_t vec_cells_set() {
  uint64_t c = 0;
  for (uint64_t i = 0; i < cv_layers.px; i++) c += (cv_layers.work.lvec[i] & LC_SET) ? 1 : 0;
  for (uint64_t i = 0; i < cv_layers.px; i++) c += (cv_layers.shown.lvec[i] & LC_SET) ? 1 : 0;
  return c;
}

}  // namespace

TEST(ScopePass, GridLineSitsWhereTheInterpolatedAircraftPutsIt) {
  scope_setup(2);
  dg_w16(SORTY_SCOPE_ZOOM, 7);   // one map unit a pixel
  // Two frames 4 map units apart, heading north: at alpha 0.3 the scope
  // centre is at x 16371.2 and the grid line x = 16384 at 124.8.
  own_at(fine_x(16370), fine_z(20000), 0);
  viv_interp_frame();
  own_at(fine_x(16374), fine_z(20000), 0);
  viv_interp_frame();
  ASSERT_TRUE(viv_interp_lerp());
  viv_sbx = true;
  viv_scope_draw(1, 0.3);
  viv_sbx = false;
  const double sx = 112 + (16384 - 16371.2);
  const int32_t col = cell_of(sx, 2);
  EXPECT_EQ(col, 251);
  // The line runs through every canvas row of the clip and no further; the
  // other grid lines lie outside the window.
  for (int32_t cy = 2 * 110; cy < 2 * 170; cy++) {
    ASSERT_EQ(vec(col, cy), LayerCell(8 | LC_SET)) << cy;
    EXPECT_EQ(vec(col - 1, cy) & LC_SET, 0) << cy;
    EXPECT_EQ(vec(col + 1, cy) & LC_SET, 0) << cy;
  }
  EXPECT_EQ(vec(col, 2 * 110 - 1), 0);
  EXPECT_EQ(vec(col, 2 * 170), 0);
  // Only the aircraft icon, classic, at the centre.
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0], (IconCall{0, 3, 112, 152}));
  scope_done();
}

TEST(ScopePass, TheFinestZoomWithDetailDrawsTheWiderGrid) {
  // Vertical grid lines x = 15360 + 1024 j (the frame's own x 16000 AND
  // FC00h), seen on a canvas row between the horizontal ones.
  const struct {
    int16_t zoom;
    uint16_t detail;
    std::vector<int> j;
    size_t visible;   // j = -2 falls left of the window
  } cases[] = {{1, 1, {-2, -1, 0, 1, 2, 3}, 5}, {1, 0, {0, 1}, 2}, {2, 1, {0, 1}, 2}};
  for (const auto &c : cases) {
    scope_setup(2);
    dg_w16(SORTY_SCOPE_ZOOM, uint16_t(c.zoom));
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    own_at(fine_x(16000), fine_z(20000), 0);
    viv_interp_frame();
    viv_sbx = true;
    viv_scope_draw(1, 1.0);
    viv_sbx = false;
    const double k = std::ldexp(1.0, c.zoom - 7);
    std::vector<int32_t> want, got;
    for (int j : c.j) {
      const int32_t col = cell_of(112 + (15360 + 1024 * j - 16000) * k, 2);
      if (col >= 2 * 74 && col < 2 * 151) want.push_back(col);
    }
    for (int32_t cx = 0; cx < viv_cv.w; cx++)
      if (vec(cx, 300) == LayerCell(8 | LC_SET)) got.push_back(cx);
    EXPECT_EQ(want.size(), c.visible);
    EXPECT_EQ(got, want) << c.zoom << " " << c.detail;
    scope_done();
  }
}

TEST(ScopePass, BlipAndMissileFollowTheInterpolatedPositionAndHeading) {
  scope_setup(2);
  dg_w16(SORTY_SCOPE_ZOOM, 5);   // four map units a pixel
  dg_w16(SORTY_UNIT_COUNT, 1);
  dg_w16(uint16_t(SORTY_WEAPON_CLASS_REC + WCLASS_SEEKER), 1);   // class 0 is a radar missile
  const uint16_t track = SORTY_TRACK_SLOT;
  dg_w16(uint16_t(track + 0), 15981);
  dg_w16(uint16_t(track + 2), 19960);
  dg_w16(uint16_t(track + 8), 0x4400);
  dg_w16(uint16_t(track + 14), 50);
  dg_w16(SORTY_OWN_VIEW_ALT, 3000);
  own_at(fine_x(16000), fine_z(20000), 0);
  unit_at(0, 16021, 19980, 0x3000, 4001);
  viv_interp_frame();
  own_at(fine_x(16002), fine_z(20000), 0x0800);
  unit_at(0, 16061, 19980, 0x3000, 4001);
  viv_interp_frame();
  ASSERT_TRUE(viv_interp_lerp());
  viv_sbx = true;
  viv_interp_apply(0.5);   // as the refresh pass does before the drawing
  viv_scope_draw(1, 0.5);
  viv_sbx = false;
  // Halfway: centre (16001, 20000), heading 400h; the unit halfway at 16041.
  const Xf t = xf(16001, 20000, 0x0400, 5);
  double ux, uy;
  t.at(16041, 19980, &ux, &uy);
  // Icon column from the heading difference 3000h - 400h + 800h, row 2 for
  // 1001 units above.
  ASSERT_EQ(icons.size(), 3u) << "the unit's icon twice for the shift, then the aircraft";
  const IconCall unit{3, 2, int16_t(std::floor(ux)), int16_t(std::floor(uy))};
  EXPECT_EQ(icons[0], unit);
  EXPECT_EQ(icons[1], unit);
  EXPECT_EQ(icons[2], (IconCall{0, 3, 112, 152}));
  // The icon's pixel lands as a 2 x 2 block moved by the sub-pixel offset.
  const int32_t fx = int32_t(std::floor((ux - std::floor(ux)) * 2)), fy = int32_t(std::floor((uy - std::floor(uy)) * 2));
  const int32_t bx = 2 * int32_t(std::floor(ux)) + fx, by = 2 * int32_t(std::floor(uy)) + fy;
  for (int32_t ky = 0; ky < 2; ky++)
    for (int32_t kx = 0; kx < 2; kx++) EXPECT_EQ(vec(bx + kx, by + ky), LayerCell(icon_colour(3) | LC_SET));
  EXPECT_EQ(vec(bx + 2, by) & LC_SET, 0);
  // The missile points a quarter turn right of the aircraft: its 6-pixel
  // tail (zoom + 1) runs left from the blip, in the radar colour.
  double mx, my;
  t.at(15981, 19960, &mx, &my);
  EXPECT_EQ(vec(cell_of(mx, 2), cell_of(my, 2)), LayerCell(17 | LC_SET));
  EXPECT_EQ(vec(cell_of(mx - 6, 2), cell_of(my, 2)), LayerCell(17 | LC_SET));
  EXPECT_EQ(vec(cell_of(mx - 7, 2), cell_of(my, 2)) & LC_SET, 0);
  // The classic page keeps only the clear: the drawing is on the vector layer.
  EXPECT_EQ(seg_ptr(CANVAS_TEST_WORK)[152 * 320 + 112], icon_colour(0));
  EXPECT_EQ(seg_ptr(CANVAS_TEST_WORK)[int32_t(std::floor(uy)) * 320 + int32_t(std::floor(ux))], 0);
  // The window is copied to the other page.
  EXPECT_EQ(seg_ptr(VIV_SHOWN_SEG)[152 * 320 + 112], icon_colour(0));
  scope_done();
}

TEST(ScopePass, IconChoicesAtRenderScaleOneAreClassicCallsAtRoundedPositions) {
  scope_setup(1);
  dg_w16(SORTY_SCOPE_ZOOM, 7);
  own_at(fine_x(16000), fine_z(20000), 0);
  dg_w16(SORTY_OWN_VIEW_ALT, 5000);
  viv_interp_frame();   // one frame only: nothing is interpolated
  dg_w16(SORTY_UNIT_COUNT, 3);
  unit_at(0, 16010, 19990, 0, 6000);   // exactly 1000 above: row 0
  unit_at(1, 16020, 19990, 0, 6001);   // 1001 above: row 2
  unit_at(2, 16030, 19990, 0, 3999);   // 1001 below: row 1
  dg_w16(SORTY_SITE_COUNT, 5);
  site_at(0, 15990, 20010, 0, 0x0080);   // destroyed: not drawn
  site_at(1, 15980, 20010, 0, 0x0280);   // destroyed but kept: heading-dependent column
  site_at(2, 15970, 20010, 3, 0);        // emitter
  site_at(3, 16035, 20005, 2, 0x0008);   // removable wins over the emitter
  site_at(4, 15990, 19975, 0, 0);        // plain
  cm_at(0, 16010, 20010, 0);
  cm_at(1, 16020, 20010, 1);
  cm_at(2, 16030, 20010, 2);
  cm_at(3, 16020, 20020, 4);
  viv_sbx = true;
  viv_scope_draw(1, 1.0);
  viv_sbx = false;
  // Heading 0 and one unit a pixel: (x - 16000 + 112, 152 - (20000 - z)).
  auto at = [](int16_t column, int16_t row, int x, int z) {
    return IconCall{column, row, int16_t(x - 16000 + 112), int16_t(152 - (20000 - z))};
  };
  const std::vector<IconCall> want = {
      at(0, 0, 16010, 19990), at(0, 2, 16020, 19990), at(0, 1, 16030, 19990),
      at(int16_t(8 + ((0x1000 >> 13) & 3)), 3, 15980, 20010), at(1, 3, 15970, 20010), at(7, 3, 16035, 20005),
      at(5, 3, 15990, 19975), IconCall{0, 3, 112, 152},
      at(2, 3, 16020, 20010), at(3, 3, 16030, 20010),
  };
  ASSERT_EQ(icons.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(icons[i], want[i]) << i;
  scope_done();
}

TEST(ScopePass, CountsPastTheTablesReadOnlyTheirRecords) {
  scope_setup(1);
  dg_w16(SORTY_SCOPE_ZOOM, 7);
  own_at(fine_x(16000), fine_z(20000), 0);
  viv_interp_frame();
  // A record just past each table would be on the scope if it were read.
  unit_at(SORTY_UNIT_REC_MAX, 16010, 19990, 0, 0);
  site_at(SORTY_SITE_REC_MAX, 15990, 20010, 3, 0);
  const struct {
    int16_t units, sites;
  } cases[] = {{-1, -1}, {int16_t(0x7FFF), int16_t(0x7FFF)}};
  for (const auto &c : cases) {
    dg_w16(SORTY_UNIT_COUNT, uint16_t(c.units));
    dg_w16(SORTY_SITE_COUNT, uint16_t(c.sites));
    icons.clear();
    viv_sbx = true;
    viv_scope_draw(1, 1.0);
    viv_sbx = false;
    ASSERT_EQ(icons.size(), 1u) << c.units;
    EXPECT_EQ(icons[0], (IconCall{0, 3, 112, 152}));
  }
  scope_done();
}

TEST(ScopePass, OutsideARefreshTheFlightProgramDrawsTheClassicScope) {
  scope_setup(2);
  threat_calls.viv_scope_pass = [](uint16_t page) { return int16_t(viv_scope_pass(page) ? 1 : 0); };
  dg_w16(SORTY_SCOPE_ZOOM, 3);
  own_at(fine_x(16000), fine_z(20000), 0);
  dg_w16(SORTY_UNIT_COUNT, 1);
  unit_at(0, 16320, 19680, 0, 0);
  viv_interp_frame();
  const uint64_t passes = viv_scope_passes();
  // No pass, then a pass that is not a refresh of a frame with the scope
  // taken over: both times the classic scope, drawn in whole pixels.
  for (bool in_pass : {false, true}) {
    icons.clear();
    classic_lines = 0;
    viv_sbx = in_pass;
    mfd_scope_draw(1);
    viv_sbx = false;
    EXPECT_GT(classic_lines, 0) << in_pass;
    // The classic transform: differences shifted right by 7 - zoom, turned
    // by the Q15 sines (exact at heading 0).
    ASSERT_EQ(icons.size(), 2u) << in_pass;
    EXPECT_EQ(icons[0], (IconCall{0, 0, 112 + (320 >> 4), 152 - (320 >> 4)})) << in_pass;
    EXPECT_EQ(icons[1], (IconCall{0, 3, 112, 152})) << in_pass;
  }
  EXPECT_EQ(viv_scope_passes(), passes);
  EXPECT_EQ(vec_cells_set(), 0u);
  scope_done();
}

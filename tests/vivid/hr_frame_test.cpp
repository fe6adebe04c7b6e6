// Whole classic scenes with the canvas active: the renderer's viewport,
// backdrop, placed and queued shapes and scene end drive the
// high-resolution pass through the scene's hooks alone. At render scale 1
// the 3D layer matches the classic page's 3D pixels; at N = 2 nothing is
// written outside the pass rectangle and the bands meet the classic
// horizon. Also the backdrop's 2D arithmetic at large N.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "canvas_setup.h"
#include "hr_band_rule.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "render3d/edge2d.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_object.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_sky.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_edge2d.h"
#include "vivid/hr_night.h"
#include "vivid/hr_pass.h"

namespace {

constexpr uint16_t CTX = 0x3000, IDENT = 0x3200, BANK_SEG = 0x4000;
constexpr int WX0 = 8, WY0 = 4, WX1 = 311, WY1 = 171;

uint8_t *page() { return vga_page(CANVAS_TEST_WORK); }

struct Frame : ::testing::Test {
  int32_t n = 1;
  uint8_t fine = 0;  // the fine horizon offset, which the classic page lacks
  void TearDown() override {
    viv_r3d_end();
    viv.fine_terrain = 1;
    viv.smooth_shading = 0;
    r3d_bank_clear();
  }
  // The flight program's segment, the canvas at scale `scale`, the view
  // window and the theatre bank of the test game.
  void open(int32_t scale) {
    n = scale;
    canvas_machine();
    ASSERT_TRUE(fx_sorty_load());
    vga_init();
    video_init();
    vga_set_mode(0x13);
    page_seg_set(0, 0xA000);
    page_seg_set(1, CANVAS_TEST_WORK);
    page_select(1);
    viv_vec_hold = viv_stamp_hold = viv_route = 0;
    viv_layers_reset();
    canvas_at(scale);
    viv.fine_terrain = fine;
    viv_wire();
    r3d_bank_clear();
    for (int i = 0; i < 3; i++) dg_w16(uint16_t(SORTY_PAGE_SEG_TAB + 2 * i), CANVAS_TEST_WORK);
    gfxlib_rows_mcga();
    for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
      dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), 0x7FFF);
      dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), 0x8001);
    }
    dg_w16(SORTY_SPAN_TOP, 0x7FFF);
    const uint16_t pc[7] = {0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0};
    for (int i = 0; i < 7; i++) dg_w16(uint16_t(SORTY_POLY_CLIP + 2 * i), pc[i]);
    dg_w16(CTX + GC_PAGE, 1);
    dg_w16(CTX + GC_CLIP_LEFT, WX0);
    dg_w16(CTX + GC_CLIP_TOP, WY0);
    dg_w16(CTX + GC_CLIP_RIGHT, WX1);
    dg_w16(CTX + GC_CLIP_BOTTOM, WY1);
    dg_w16(CTX + GC_COLOUR, 0x6A);
    dg_w16(SORTY_COCKPIT_VIEW, 0);
    dg_w8(SORTY_HUD_LAYOUT, 0);
    dg_w8(SORTY_TICK_WAIT, 0);
    dg_w16(SORTY_FACE_COLOUR_TAB, R3D_FACE_COLOURS_FULL);
    std::memset(page(), 0, 64000);

    FxTheatre t = fx_theatre();
    const FxBytes bytes = fx_bank_bytes(t.theatre);
    ShapeBank sb;
    BankFault why;
    ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_THEATRE_SHAPES_MAX, &sb, &why)) << why.text;
    mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
    sb.seg = BANK_SEG;
    r3d_bank_set(1, sb);
    dg_w16(SORTY_BANK_SEG + 2, BANK_SEG);
    dg_w16(SORTY_CLASS_TAB_PTR + 2, SORTY_THEATRE_CLASS);
    for (int i = 0; i < 4; i++) dg_w8(uint16_t(SORTY_THEATRE_CLASS + i), uint8_t(i == 1 ? 0x80 : 0x00));
  }
  // A whole scene: viewport, camera, backdrop (the roll and pitch given as
  // the sines and cosines the camera leaves), a placed building and
  // pyramid, a queued hangar, the scene end.
  void scene(uint16_t detail, int16_t sin_pitch, int16_t cos_pitch, int16_t sin_roll, int16_t cos_roll,
             bool shapes = true) {
    dg_w16(SORTY_VIEW_DETAIL, detail);
    dg_w16(SORTY_QUEUE_COUNT, 0);
    r3d_set_viewport(CTX);
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(IDENT + 2 * i), i % 4 == 0 ? 32767 : 0);
    r3d_set_camera(IDENT, 256);
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OVL_MATRIX + 2 * i), i % 4 == 0 ? 32767 : 0);
    dg_w16(SORTY_FAR_LIMIT, 30000);
    for (int k = 0; k < 8; k++) {
      dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
      dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 0x2000);
      dg_w16(uint16_t(SORTY_KIND_EXTENT_Y + 2 * k), 0x2000);
    }
    dg_w16(SORTY_FRUSTUM_X_PTR, SORTY_KIND_EXTENT);
    dg_w16(SORTY_FRUSTUM_Y_PTR, SORTY_KIND_EXTENT_Y);
    const int16_t sc[4] = {sin_pitch, cos_pitch, sin_roll, cos_roll};
    for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 4 + 2 * i), uint16_t(sc[i]));
    dg_w16(SORTY_CAM_ORIGIN_ALT, 900);
    for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(2 * i + i * i / 3));
    r3d_draw_sky_ground(CTX);
    if (!shapes) return r3d_end_scene();
    dg_w16(SORTY_TILE_LEVEL, 1);
    r3d_place_object(0x0100, 0, 0, 0, -300, 2500, 0);
    r3d_place_object(0x0102, 0, 0, 0, 500, 3500, 100);
    r3d_place_object(0x0101, 0, 0, 0, 200, 4000, -50);
    r3d_end_scene();
  }
  LayerCell cell(int32_t x, int32_t y) const { return viv_layer3d()[int64_t(y) * viv_cv.w + x]; }
};

struct Diff {
  int32_t x, y;
  LayerCell cell;
  uint8_t page;
};

std::vector<Diff> compare_n1(const Frame &t) {
  std::vector<Diff> d;
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++) {
      const uint32_t off = uint32_t(y * 320 + x);
      uint8_t c = 0;
      const bool s3d = viv_shadow_3d(off, &c);
      const LayerCell l = t.cell(x, y);
      const bool ok = s3d ? ((l & LC_SET) && (l & 0xFF) == page()[off] && c == page()[off]) : (l & LC_SET) == 0;
      if (!ok) d.push_back({x, y, l, page()[off]});
    }
  return d;
}

std::string show(const std::vector<Diff> &d) {
  std::string s;
  for (size_t i = 0; i < d.size() && i < 8; i++)
    s += "(" + std::to_string(d[i].x) + "," + std::to_string(d[i].y) + " cell " + std::to_string(d[i].cell) +
         " page " + std::to_string(d[i].page) + ") ";
  return s;
}

struct View {
  const char *name;
  uint16_t detail;
  int16_t sp, cp, sr, cr;
};
// Level, pitched up, rolled both ways, steeply down (the divisor floor),
// and the plain horizon at low detail, level, rolled and wholly off.
const View kViews[] = {
    {"level bands", 3, 0, 32767, 0, 32767},
    {"pitched up, rolled right", 3, 3000, 32600, 9000, 31500},
    {"pitched down, rolled left", 3, -5000, 32300, -14000, 29600},
    {"steeply down", 3, -32000, 300, 2000, 32700},
    {"inverted", 3, 1000, 32700, 0, -32767},
    {"rolled 30 degrees", 3, 1200, 32740, 16384, 28378},
    {"rolled 60 degrees, pitched down", 3, -800, 32757, 28378, 16384},
    {"rolled 150 degrees", 3, 2600, 32664, 16384, -28378},
    {"plain horizon level", 2, 0, 32767, 0, 32767},
    {"plain horizon rolled", 2, 2500, 32650, 12000, 30500},
    {"plain horizon off the window", 2, -32000, 400, 0, 32767},
};

TEST_F(Frame, AtScaleOneTheSceneLayerMatchesTheClassicPage) {
  for (const View &v : kViews) {
    open(1);
    if (HasFatalFailure()) return;
    scene(v.detail, v.sp, v.cp, v.sr, v.cr);
    EXPECT_FALSE(viv_hr.active) << v.name << ": the scene end ends the pass";
    EXPECT_TRUE(viv_hr.rect_valid) << v.name;
    int sky = 0, ground = 0, other = 0;
    for (int32_t y = WY0; y <= WY1; y++)
      for (int32_t x = WX0; x <= WX1; x++) {
        const uint8_t c = page()[y * 320 + x];
        (c >= 128 && c < 144) ? sky++ : (c >= 112 && c < 128) ? ground++ : other++;
      }
    if (v.detail > 2) {
      EXPECT_GT(sky + ground, 1000) << v.name;
      EXPECT_GT(other, 0) << v.name << ": the shapes are drawn";
    }
    const std::vector<Diff> d = compare_n1(*this);
    EXPECT_TRUE(d.empty()) << v.name << ": " << d.size() << " pixels differ: " << show(d);
    TearDown();
  }
  // The fine horizon offset moves band boundaries by part of a row, which
  // the classic page cannot: there the two differ, but only in which band
  // a backdrop pixel belongs to.
  fine = 1;
  open(1);
  scene(3, 3000, 32600, 9000, 31500);
  const std::vector<Diff> d = compare_n1(*this);
  EXPECT_FALSE(d.empty());
  auto band = [](uint8_t c) { return c >= 112 && c < 144; };
  for (const Diff &p : d) EXPECT_TRUE(band(uint8_t(p.cell)) && band(p.page)) << p.x << "," << p.y;
  fine = 0;
}

TEST_F(Frame, AtScaleTwoThePassStaysInItsRectangleAndTheBandsMeetTheHorizon) {
  for (const View &v : kViews) {
    open(2);
    if (HasFatalFailure()) return;
    scene(v.detail, v.sp, v.cp, v.sr, v.cr);
    const int32_t x0 = WX0 * n, y0 = WY0 * n, x1 = (WX1 + 1) * n - 1, y1 = (WY1 + 1) * n - 1;
    EXPECT_EQ(viv_hr.clip_x0, x0);
    EXPECT_EQ(viv_hr.clip_y1, y1);
    int64_t outside = 0, inside = 0;
    for (int32_t y = 0; y < viv_cv.h; y++)
      for (int32_t x = 0; x < viv_cv.w; x++) {
        const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        const bool set = (cell(x, y) & LC_SET) != 0, ours = (cell(x, y) & (LC_SET | LC_FLAT)) == LC_SET;
        outside += !in && set ? 1 : 0;
        inside += in && ours ? 1 : 0;
      }
    EXPECT_EQ(outside, 0) << v.name;
    EXPECT_EQ(inside, int64_t(x1 - x0 + 1) * (y1 - y0 + 1)) << v.name << ": the pass covers the window";
    // Where the classic column turns from sky to ground (no shape there),
    // the canvas column turns within one classic pixel of N times it.
    if (v.detail > 2) {
      // From sky to ground going down (or up, upside down).
      auto turn = [](uint8_t a, uint8_t b) {
        const bool sa = a >= 128 && a < 144, ga = a >= 112 && a < 128;
        const bool sb = b >= 128 && b < 144, gb = b >= 112 && b < 128;
        return (sa && gb) || (ga && sb);
      };
      int checked = 0;
      for (int32_t x = WX0 + 2; x < WX1 - 2; x += 7) {
        int32_t yc = -1;
        for (int32_t y = WY0 + 1; y <= WY1; y++) {
          if (turn(page()[(y - 1) * 320 + x], page()[y * 320 + x])) yc = y;
        }
        if (yc < 0) continue;
        int32_t yh = -1;
        for (int32_t y = y0 + 1; y <= y1; y++) {
          if (turn(uint8_t(cell(x * n, y - 1)), uint8_t(cell(x * n, y)))) yh = y;
        }
        EXPECT_GE(yh, yc * n - n) << v.name << " column " << x;
        EXPECT_LE(yh, yc * n + n) << v.name << " column " << x;
        checked++;
      }
      if (v.sp > -30000) {
        EXPECT_GT(checked, 10) << v.name;
      }
    }
    TearDown();
  }
}

// The TV camera in FLIR mode paints every sky band 136 and every ground
// band 124, with no gradient over them, even with smooth shading on.
TEST_F(Frame, FlirBackdropIsTwoFlatColours) {
  open(2);
  ASSERT_FALSE(HasFatalFailure());
  viv.smooth_shading = 1;
  scene(3, 3000, 32600, 9000, 31500, false);
  int coded = 0;
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) coded += (cell(x, y) & 0xFC00) ? 1 : 0;
  ASSERT_GT(coded, 0) << "without FLIR the bands take a gradient";
  dg_w16(SORTY_TV_VIEW, 1);
  dg_w16(SORTY_FLIR_ON, 1);
  scene(3, 3000, 32600, 9000, 31500, false);
  int sky = 0, ground = 0;
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) {
      const LayerCell c = cell(x, y);
      ASSERT_TRUE((c & LC_SET) && ((c & 0xFF) == 136 || (c & 0xFF) == 124) && (c & 0xFC00) == 0)
          << x << "," << y << " cell " << c;
      (c & 0xFF) == 136 ? sky++ : ground++;
    }
  EXPECT_GT(sky, 0);
  EXPECT_GT(ground, 0);
}

// The backdrop, its gradient included, leaves the cockpit cut-out alone:
// bands and the plain horizon. The classic fills leave flat stamps in the
// layer; the pass's own cells are set without the flat bit.
TEST_F(Frame, BackdropLeavesTheCutOut) {
  for (uint16_t detail : {3, 2}) {
    open(3);
    ASSERT_FALSE(HasFatalFailure());
    viv.smooth_shading = 1;
    dg_w16(SORTY_VIEW_DETAIL, detail);
    r3d_set_viewport(CTX);
    ASSERT_TRUE(viv_hr.active);
    viv_hr.cutout = 1;
    viv_hr.cut_x0 = 300, viv_hr.cut_x1 = 599, viv_hr.cut_y0 = 240, viv_hr.cut_y1 = 400;
    const int16_t sc[4] = {3000, 32600, 9000, 31500};
    for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 4 + 2 * i), uint16_t(sc[i]));
    dg_w16(SORTY_CAM_ORIGIN_ALT, 900);
    r3d_draw_sky_ground(CTX);
    int64_t ours = 0, area = 0;
    for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
      for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) {
        const bool cut = x >= 300 && x <= 599 && y >= 240 && y < 400;
        const bool pass_cell = (cell(x, y) & (LC_SET | LC_FLAT)) == LC_SET;
        if (cut) {
          ASSERT_FALSE(pass_cell) << "detail " << detail << " " << x << "," << y << " cell " << cell(x, y);
        } else {
          ours += pass_cell ? 1 : 0;
          area++;
        }
      }
    // A few cells along band boundaries may be left to the classic fill
    // beneath: a boundary shared by two bands is clipped from opposite
    // ends, and the clipper's rounding then differs by a cell.
    EXPECT_GT(ours, area - area / 200) << "detail " << detail;
    TearDown();
  }
}

// Every backdrop cell takes the gradient code of its band colour at its
// height, and with true night the factor of its colour's rule; cells
// outside the window and in the cockpit cut-out are left as they were.
// Worked out cell by cell from the band rows, the roll and the pitch:
// the whole view with true night (with a cut-out and without), and a
// smaller window with the gradient alone; the plain horizon of a lower
// detail (two colours, no gradient) the same way.
TEST_F(Frame, BackdropCellsTakeTheGradientAndNightOfTheirColour) {
  struct Case {
    bool whole, night, cut;
    uint16_t detail;
  } cases[] = {{true, true, false, 3},  {true, true, true, 3},  {false, false, false, 3}, {false, false, true, 3},
               {true, true, false, 2},  {true, true, true, 2},  {false, false, true, 2}};
  const uint8_t true_night = viv.true_night;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "whole " << c.whole << " night " << c.night << " cut " << c.cut << " detail "
                                    << c.detail);
    open(3);
    ASSERT_FALSE(HasFatalFailure());
    viv.smooth_shading = 1;
    viv.true_night = c.night;
    dg_w16(SORTY_NIGHT_FLAG, c.night);
    if (c.whole) {
      dg_w16(CTX + GC_CLIP_LEFT, 0), dg_w16(CTX + GC_CLIP_TOP, 0);
      dg_w16(CTX + GC_CLIP_RIGHT, 319), dg_w16(CTX + GC_CLIP_BOTTOM, 199);
    }
    dg_w16(SORTY_VIEW_DETAIL, c.detail);
    r3d_set_viewport(CTX);
    ASSERT_TRUE(viv_hr.active);
    ASSERT_EQ(viv_hr.night != nullptr, c.night);
    if (c.cut) {
      viv_hr.cutout = 1;
      viv_hr.cut_x0 = 300, viv_hr.cut_x1 = 599, viv_hr.cut_y0 = 240, viv_hr.cut_y1 = 400;
    }
    const int16_t sp = 3000, cp = 32600, sr = 9000, cr = 31500, alt = 900;
    const int16_t sc[4] = {sp, cp, sr, cr};
    for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 4 + 2 * i), uint16_t(sc[i]));
    dg_w16(SORTY_CAM_ORIGIN_ALT, alt);
    int16_t sky[16], ground[16];
    for (int i = 0; i < 16; i++) {
      sky[i] = int16_t(2 * i + i * i / 3);
      ground[i] = int16_t(i == 0 ? 0 : alt / (512 - 32 * i) - alt / 512);
      dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(sky[i]));
    }
    r3d_draw_sky_ground(CTX);
    const uint8_t horizon = dg_u8(SORTY_HORIZON_COLOUR);  // the plain horizon's own colour
    // The horizon offset in classic rows; band starts and widths, sky then
    // ground; the height of a cell.
    const double g = (int32_t(sp) * 256) / int32_t(cp);
    double t[2][17], wd[2][16];
    for (int i = 0; i < 16; i++) t[0][i] = g + sky[i], t[1][i] = g - ground[i];
    t[0][16] = 22600, t[1][16] = -22600;
    for (int s = 0; s < 2; s++)
      for (int i = 0; i < 16; i++) wd[s][i] = i < 15 ? t[s][i + 1] - t[s][i] : t[s][15] - t[s][14];
    const HrPass &p = viv_hr;
    const double nn = p.n, fs = sr / 32768.0, fc = cr / 32768.0;
    const double x0 = (p.wide_x + p.e2_x0) / nn + dg_s16(SORTY_VIEW_CX);
    const double y0 = (p.wide_y + p.e2_y0) / nn + dg_s16(SORTY_VIEW_CY);
    const double kx = fs / nn, ky = -(4.0 / 3.0) * fc / nn, k0 = -fs * x0 + (4.0 / 3.0) * fc * y0;
    const NightPlane &pl = hr_ns.plane;
    const uint8_t *ld = hr_night_lut_d(), *ls = hr_night_lut_s();
    const uint8_t *night = viv_layer_night();
    int64_t coded = 0, banded = 0;
    for (int32_t y = 0; y < viv_cv.h; y++)
      for (int32_t x = 0; x < viv_cv.w; x++) {
        const LayerCell v = cell(x, y);
        const uint8_t nb = c.night ? night[int64_t(y) * viv_cv.w + x] : 0;
        const bool inside = x >= p.clip_x0 && x <= p.clip_x1 && y >= p.clip_y0 && y <= p.clip_y1;
        const bool cut = c.cut && x >= 300 && x <= 599 && y >= 240 && y < 400;
        if (!inside || cut) {
          ASSERT_NE(v & (LC_SET | LC_FLAT), LC_SET) << x << "," << y << " cell " << v;
          ASSERT_EQ(nb, 0) << x << "," << y;
          continue;
        }
        if ((v & (LC_SET | LC_FLAT)) != LC_SET) continue;
        const uint8_t b = uint8_t(v);
        const int side = b >= 128 && b <= 143 ? 0 : b >= 112 && b <= 127 ? 1 : -1;
        if (c.detail < 3) ASSERT_TRUE(b == horizon || b == 120) << x << "," << y << " cell " << v;
        else ASSERT_GE(side, 0) << x << "," << y << " cell " << v;
        banded++;
        const int i = b & 15;
        uint16_t code = 0;
        const double d = x * kx + y * ky + k0;
        if (c.detail >= 3 && std::fabs(wd[side][i]) >= 0.5) code = band_rule_code(d, t[side][i], wd[side][i], i);
        coded += code != 0;
        ASSERT_EQ(v >> LC_SHADE_SHIFT, code) << x << "," << y << " colour " << int(b);
        if (!c.night) continue;
        const double h = x * pl.kx + y * pl.ky + pl.k0;
        uint8_t want = hr_night_plane_factor(pl, x, y);
        if (side == 0 && h <= 0) want = ls[0];
        if (side == 1 && h >= 0) want = ld[NIGHT_LUT_D - 1];
        ASSERT_EQ(nb, want) << x << "," << y << " colour " << int(b);
      }
    const int64_t area = int64_t(p.clip_x1 - p.clip_x0 + 1) * (p.clip_y1 - p.clip_y0 + 1);
    EXPECT_GT(banded, area * 3 / 4);
    if (c.detail >= 3) {
      EXPECT_GT(coded, banded / 4);
    }
    TearDown();
  }
  viv.true_night = true_night;
}

// A boundary offset beyond 16 bits: the classic renderer wraps it, so
// every coordinate where the wrapped and the exact classic values differ
// is the wrapped one times N; the others are exact at N.
TEST(HrEdge2d, WrappedBoundaryTakesTheClassicValueTimesN) {
  canvas_machine();
  cur_dgroup = 0x5000;
  mem_set(0x5000, 0, 0, 0x10000);
  dg_w16(SORTY_HZ_NSIN_ROLL, 0);
  dg_w16(SORTY_VIEW_SINCOS + 10, 32767);
  dg_w16(SORTY_VIEW_CX, 159);
  dg_w16(SORTY_VIEW_CY, 100);
  const int32_t n = 3;
  viv_hr.n = n;
  const BandLine w = band_points(int16_t(40000));
  // Exact at N = 1 the row would be 100 - 39998 + 9999; the wrapped one
  // differs, so it is taken.
  ASSERT_NE(w.ya, 100 - 39998 + 9999);
  const HrBandLine h = hr_band_line(40000, false, 0);
  EXPECT_EQ(h.ya, n * w.ya);
  EXPECT_EQ(h.yb, n * w.yb);
  // With no roll the columns do not depend on the offset: exact at N.
  const int64_t u = (0x4000 - int64_t(n) * 22600 * 32767) >> 15;
  EXPECT_EQ(h.xa, n * 159 + u);
  EXPECT_EQ(h.xb, n * 159 - u);
  cur_dgroup = 0;
}

// The 2D clipper's rounded division: halves away from zero, and the
// divide overflow's quotient at N times the classic one.
TEST(HrEdge2d, RoundedDivision) {
  struct Case {
    int32_t n;
    int64_t a, b, bias, want;
  } cases[] = {
      {1, 7, 2, 1, 4},
      {1, -7, 2, 1, -4},
      {1, 6, 3, 1, 2},
      {1, 5, 0, 0, 0x7F00 + 1},
      {3, 5, 0, 0, 3 * 0x7F00 + 1},
      {1, 40000, 1, 0, 0x7F00 + 1},  // quotient beyond 16 bits
      {2, 40000, 1, 0, 40001},       // within 32768 N
  };
  for (const Case &c : cases) {
    viv_hr.n = c.n;
    EXPECT_EQ(hr_e2_rdiv(c.a, c.b, c.bias), c.want) << c.a << "/" << c.b << " N " << c.n;
  }
}

// The plain horizon's ends at a large N and a wide half length, where the
// doubled products times N leave 32 bits: level flight, so the ends lie
// N (cx +- C m / 32768) from the left and on the centre row.
TEST(HrEdge2d, HorizonEndsAtLargeScaleUseWideProducts) {
  canvas_machine();
  cur_dgroup = 0x5000;
  mem_set(0x5000, 0, 0, 0x10000);
  const int16_t sc[4] = {0, 32767, 0, 32767};
  for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 4 + 2 * i), uint16_t(sc[i]));
  dg_w16(SORTY_VIEW_CX, 159);
  dg_w16(SORTY_VIEW_CY, 100);
  for (int32_t n : {1, 3, 16, 64}) {
    viv_hr.n = n;
    const int32_t c = 0x3000;
    // 2 C m / 65536 = 12288 x 32767 / 32768 = 12287.625: exactly 786408 at
    // N = 64, and rounded half up otherwise.
    const int64_t exact_num = int64_t(n) * 2 * c * 32767;  // over 65536
    const int64_t half = (exact_num + 32768) >> 16;
    int64_t e[4];
    hr_horizon_ends(c, e);
    EXPECT_EQ(e[0], int64_t(n) * 159 + half) << n;
    EXPECT_EQ(e[2], int64_t(n) * 159 - half) << n;
    EXPECT_EQ(e[1], int64_t(n) * 100) << n;
    EXPECT_EQ(e[3], int64_t(n) * 100) << n;
    if (n == 64) {
      EXPECT_EQ(half, 786408);
    }
  }
  cur_dgroup = 0;
}

}  // namespace
// One window edge into the tables at N = 1 gives the classic 2D library's
// rows, border columns included, for edges inside, crossing, far outside
// and beyond the 16-bit range.
TEST_F(Frame, WindowEdgesAtScaleOneMatchTheClassicTables) {
  open(1);
  ASSERT_FALSE(HasFatalFailure());
  dg_w16(SORTY_VIEW_DETAIL, 2);
  r3d_set_viewport(CTX);
  ASSERT_TRUE(viv_hr.active);
  hr_sky_ground();  // sets up the tables
  for (int r = 0; r < SORTY_EDGE2D_SPAN_ROWS; r++) {
    dg_w16(uint16_t(SORTY_EDGE2D_SPAN + 2 * r), 0xFFFF);
    dg_w16(uint16_t(SORTY_EDGE2D_SPAN_RIGHT + 2 * r), 0);
  }
  const int32_t xm = WX1 - WX0, ym = WY1 - WY0;
  uint32_t seed = 12345;
  auto rnd = [&seed](int32_t lo, int32_t hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + int32_t((seed >> 8) % uint32_t(hi - lo + 1));
  };
  for (int k = 0; k < 3000; k++) {
    const int32_t span = k % 3 == 0 ? 32767 : k % 3 == 1 ? 600 : 400;
    int16_t e[4] = {int16_t(rnd(-span, span)), int16_t(rnd(-span, span)), int16_t(rnd(-span, span)),
                    int16_t(rnd(-span, span))};
    if (k % 5 == 0) e[3] = e[1];  // horizontal
    if (k % 7 == 0) e[2] = e[0];  // vertical
    tables_clear();
    hr_e2_clear();
    dg_w16(SORTY_LINE2D, uint16_t(e[0]));
    dg_w16(SORTY_LINE2D + 4, uint16_t(e[1]));
    dg_w16(SORTY_LINE2D + 2, uint16_t(e[2]));
    dg_w16(SORTY_LINE2D + 6, uint16_t(e[3]));
    edge_to_tables();
    hr_e2_edge(e[0], e[1], e[2], e[3]);
    int bad = 0;
    for (int32_t r = 0; r <= ym && bad == 0; r++) {
      const uint16_t cl = dg_u16(uint16_t(SORTY_EDGE2D_SPAN + 2 * r));
      const uint16_t cr = dg_u16(uint16_t(SORTY_EDGE2D_SPAN_RIGHT + 2 * r));
      int32_t l = 0, rr = 0;
      ASSERT_TRUE(hr_e2_row(r, &l, &rr));
      const int32_t want_l = cl == 0xFFFF ? INT_MAX : cl;
      if (l != want_l || rr != cr) {
        bad++;
        ADD_FAILURE() << "edge (" << e[0] << "," << e[1] << ")-(" << e[2] << "," << e[3] << ") row " << r
                      << ": classic " << cl << ".." << cr << ", canvas " << l << ".." << rr;
      }
    }
    (void)xm;
    if (bad) break;
  }
}

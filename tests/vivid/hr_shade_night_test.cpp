// Smooth shading and true night over a high-resolution pass: object codes
// at the ends of a level, a ramp of depths giving ever darker colours, the
// band gradient's end bands, the night tables, lit elements and lines,
// distance ramps, every cell of the gradient and night row passes against
// the rules, and the late-pixel count across worker threads.
#include <cmath>

#include "hr_band_rule.h"
#include "hr_scene.h"
#include "vivid/hr_night.h"
#include "vivid/hr_shade.h"
#include "vivid/par.h"

namespace {

struct Options {
  uint8_t smooth, night;
  Options(uint8_t s, uint8_t n) : smooth(viv.smooth_shading), night(viv.true_night) {
    viv.smooth_shading = s;
    viv.true_night = n;
  }
  ~Options() {
    viv.smooth_shading = smooth;
    viv.true_night = night;
  }
};

// The classic shade level of a depth for kind 0, and the darkened colour.
uint8_t level_of(int32_t d) {
  const int32_t h = d >> 25;
  return uint8_t(h >= 32 ? 15 : h >> 1);
}
uint8_t darken(uint8_t f, uint8_t level) {
  const int32_t v = int32_t(f) - level, base = f & 0xF0;
  return uint8_t(v > base ? v : base);
}

// Places an object at depth d (kind 0) with the classic level stored.
void place(int32_t d, uint8_t haze = 1) {
  dg_w32(uint16_t(SORTY_PLACE_VIEW + 8), uint32_t(d));
  dg_w16(SORTY_PLACE_KIND, 0);
  dg_w8(SORTY_HAZE_ON, haze);
  dg_w8(SORTY_OBJ_SHADE, level_of(d));
  hr_shade_object();
}

uint16_t code_at(const Hr &t, int32_t x, int32_t y) { return uint16_t(t.cell(x, y) >> LC_SHADE_SHIFT); }

TEST_F(Hr, ShadeCodesAtTheEndsOfALevel) {
  Options o(1, 0);
  open(2);
  ASSERT_TRUE(hr_smooth);
  // Level 3: f = d >> 19 runs 384..511, frac = f / 2 from 192 = 64 x 3.
  struct { int32_t f; uint16_t code; } cases[] = {{384, 63}, {510, 1}};
  for (auto &c : cases) {
    place(c.f << 19);
    ASSERT_TRUE(hr_shade_cur.valid);
    poly({{40, 40}, {120, 40}, {120, 90}, {40, 90}}, 0xFFA8);
    EXPECT_EQ(cell(160, 130) & 0x3FF, 0xA5 | LC_SET);  // the classic darkening by 3
    EXPECT_EQ(code_at(*this, 160, 130), c.code) << c.f;
    EXPECT_EQ(page()[65 * 320 + 80], 0xA5);
  }
  // Haze off, a dither pair, a colour below A0h: no code.
  place(384 << 19, 0);
  poly({{40, 40}, {120, 40}, {120, 90}, {40, 90}}, 0xFFA8);
  EXPECT_EQ(code_at(*this, 160, 130), 0);
  place(384 << 19);
  poly({{40, 40}, {120, 40}, {120, 90}, {40, 90}}, 0xA8A7);
  EXPECT_EQ(code_at(*this, 160, 130), 0);
  place(384 << 19);
  poly({{40, 40}, {120, 40}, {120, 90}, {40, 90}}, 0xFF48);
  EXPECT_EQ(code_at(*this, 160, 130), 0);
}

// Over a ramp of depths the exact colour, the stored one plus its code's
// fraction of a step, only ever darkens.
TEST_F(Hr, ADepthRampDarkensMonotonically) {
  Options o(1, 0);
  open(1);
  double prev = 1e9;
  int coded = 0;
  for (int32_t d = 0; d < (1 << 30); d += 1 << 21) {
    place(d);
    dg_w16(SORTY_R3D_COLOUR, 0xFFAF);
    r3d_setcolor_M(0xFFAF);
    const uint8_t b = darken(0xAF, level_of(d));
    ASSERT_EQ(dg_u8(SORTY_R3D_COLOUR), b);
    const uint16_t code = uint16_t(hr_shade_code(uint16_t(0xFF00 | b)) >> LC_SHADE_SHIFT);
    const double exact = b + (code ? (int(code) - 32) / 64.0 : 0);
    EXPECT_LE(exact, prev + 1e-9) << "depth " << d;
    prev = exact;
    coded += code != 0;
  }
  EXPECT_GT(coded, 0);
}

TEST_F(Hr, BandGradientEndBands) {
  Options o(1, 0);
  open(2, 0, 0, 319, 199);
  put_words(SORTY_VIEW_SINCOS + 8, {3000, 32000});  // a little roll
  put_words(SORTY_VIEW_CX, {160, 100});
  const uint8_t colours[] = {128, 143, 112, 127, 135};
  LayerCell *l = viv_layer3d();
  for (int32_t y = 0; y < viv_cv.h; y++)
    for (int32_t x = 0; x < viv_cv.w; x++) l[int64_t(y) * viv_cv.w + x] = LayerCell(colours[(x / 7 + y) % 5] | LC_SET);
  l[0] = LayerCell(128 | LC_SET | LC_FLAT);
  int16_t sky[16], ground[16];
  for (int i = 0; i < 16; i++) sky[i] = int16_t(i * 6), ground[i] = int16_t(i * 5);
  hr_band_blend(-20.0, sky, ground);
  int with_code = 0;
  for (int32_t y = 0; y < viv_cv.h; y++)
    for (int32_t x = 0; x < viv_cv.w; x++) {
      const LayerCell c = l[int64_t(y) * viv_cv.w + x];
      const uint16_t code = uint16_t(c >> LC_SHADE_SHIFT);
      const int band = c & 15;
      if (code) with_code++;
      if (band == 15 && code) {
        ASSERT_LE(code, 32) << x << "," << y;
      }
      if (band == 0 && code) {
        ASSERT_GE(code, 33) << x << "," << y;
      }
    }
  EXPECT_GT(with_code, 0);
  EXPECT_EQ(l[0], LayerCell(128 | LC_SET | LC_FLAT));  // stamped cells keep their code
}

// Long runs of band and other colours under roll and pitch: the gradient
// code and the night factor of every cell, worked out cell by cell from
// the rules, equal what the row passes write. Cells near a change of the
// rounded value are many here, so a run-based pass that skipped one shows.
struct Runs {
  static LayerCell colour(int32_t x, int32_t y) {
    static const uint8_t c[] = {128, 135, 143, 112, 120, 127, 60, 129};
    return LayerCell(c[(x / 173 + y / 9) % 8] | LC_SET);
  }
  static void fill(int32_t w, int32_t h) {
    LayerCell *l = viv_layer3d();
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) l[int64_t(y) * w + x] = colour(x, y);
  }
};

TEST_F(Hr, BandGradientOfEveryCellFollowsTheRule) {
  Options o(1, 0);
  open(3, 0, 0, 319, 199);
  put_words(SORTY_VIEW_SINCOS + 8, {2500, 32650});
  put_words(SORTY_VIEW_CX, {160, 100});
  const int32_t w = viv_cv.w, h = viv_cv.h;
  Runs::fill(w, h);
  int16_t sky[16], ground[16];
  for (int i = 0; i < 16; i++) sky[i] = int16_t(3 * i + i * i / 4), ground[i] = int16_t(i / 3);
  const double g = -7.25;
  hr_band_blend(g, sky, ground);
  // Band boundaries and widths; the height of a cell in classic rows.
  double t[2][17], wd[2][16];
  for (int i = 0; i < 16; i++) t[0][i] = g + sky[i], t[1][i] = g - ground[i];
  t[0][16] = 22600, t[1][16] = -22600;
  for (int s = 0; s < 2; s++)
    for (int i = 0; i < 16; i++) wd[s][i] = i < 15 ? t[s][i + 1] - t[s][i] : t[s][15] - t[s][14];
  const double nn = viv_hr.n, sr = 2500 / 32768.0, cr = 32650 / 32768.0;
  const double x0 = (viv_hr.wide_x + viv_hr.e2_x0) / nn + 160, y0 = (viv_hr.wide_y + viv_hr.e2_y0) / nn + 100;
  const double kx = sr / nn, ky = -(4.0 / 3.0) * cr / nn, k0 = -sr * x0 + (4.0 / 3.0) * cr * y0;
  const LayerCell *l = viv_layer3d();
  int coded = 0;
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) {
      const LayerCell c0 = Runs::colour(x, y);
      const uint8_t b = uint8_t(c0);
      uint16_t code = 0;
      const int side = b >= 128 && b <= 143 ? 0 : b >= 112 && b <= 127 ? 1 : -1;
      const int i = b & 15;
      if (side >= 0 && std::fabs(wd[side][i]) >= 0.5)
        code = band_rule_code(x * kx + y * ky + k0, t[side][i], wd[side][i], i);
      coded += code != 0;
      ASSERT_EQ(l[int64_t(y) * w + x], LayerCell(c0 | (code << LC_SHADE_SHIFT))) << x << "," << y;
    }
  EXPECT_GT(coded, w * h / 4);
}

TEST_F(Hr, NightBackdropAndPassEndOfEveryCellFollowTheRule) {
  Options o(0, 1);
  night_flag = 1;
  open(3, 0, 0, 319, 199);
  ASSERT_NE(viv_hr.night, nullptr);
  put_words(SORTY_VIEW_SINCOS + 8, {-2200, 32690});
  put_words(SORTY_VIEW_CX, {160, 100});
  dg_w16(SORTY_CAM_ORIGIN_ALT, 700);
  const int32_t w = viv_cv.w;
  Runs::fill(w, viv_cv.h);
  const double g = 3.5;
  hr_night_backdrop(g);
  const NightPlane &pl = hr_ns.plane;
  const uint8_t *ld = hr_night_lut_d(), *ls = hr_night_lut_s();
  uint8_t *night = viv_layer_night();
  auto height = [&](int32_t x, int32_t y) { return x * pl.kx + y * pl.ky + pl.k0; };
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) {
      const uint8_t b = uint8_t(Runs::colour(x, y));
      const double t = height(x, y);
      uint8_t want = hr_night_plane_factor(pl, x, y);
      if (b >= 128 && b <= 143 && t <= 0) want = ls[0];
      if (b >= 112 && b <= 127 && t >= 0) want = ld[NIGHT_LUT_D - 1];
      ASSERT_EQ(night[int64_t(y) * w + x], want) << x << "," << y;
    }
  // Pixels left without a factor (runs of them, and single ones) get the
  // plane's at the pass end; the others keep theirs.
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++)
      if ((x / 61 + y) % 3 == 0 || x % 29 == 0) night[int64_t(y) * w + x] = 0;
      else night[int64_t(y) * w + x] = 7;
  viv_r3d_end();
  for (int32_t y = viv_hr.clip_y0; y <= viv_hr.clip_y1; y++)
    for (int32_t x = viv_hr.clip_x0; x <= viv_hr.clip_x1; x++) {
      const bool left = (x / 61 + y) % 3 == 0 || x % 29 == 0;
      ASSERT_EQ(night[int64_t(y) * w + x], left ? hr_night_plane_factor(pl, x, y) : 7) << x << "," << y;
    }
}

TEST_F(Hr, NightTables) {
  const uint8_t *d = hr_night_lut_d(), *s = hr_night_lut_s();
  EXPECT_EQ(d[0], 128);
  EXPECT_EQ(d[100], 102);
  EXPECT_EQ(d[1000], 23);
  EXPECT_EQ(d[16384], 15);
  EXPECT_EQ(s[0], 77);
  EXPECT_EQ(s[77], 44);
  EXPECT_EQ(s[512], 26);
  for (int i = 1; i < NIGHT_LUT_D; i++) ASSERT_LE(d[i], d[i - 1]);
  for (int i = 1; i < NIGHT_LUT_S; i++) ASSERT_LE(s[i], s[i - 1]);
}

// A night pass over the full view with the horizon plane set by the
// backdrop: level flight, the horizon through the view centre.
void night_pass(Hr &t, int32_t n, int16_t alt = 400) {
  t.open(n, 0, 0, 319, 199);
  ASSERT_TRUE(viv_hr.active);
  ASSERT_NE(viv_hr.night, nullptr);
  put_words(SORTY_VIEW_SINCOS + 8, {0, 32767});
  put_words(SORTY_VIEW_CX, {160, 100});
  dg_w16(SORTY_CAM_ORIGIN_ALT, uint16_t(alt));
  hr_night_backdrop(0);
}

struct NightOn {
  Options o{0, 1};
  explicit NightOn(Hr &t) { t.night_flag = 1; }
};

TEST_F(Hr, NightLitElementsAndLines) {
  NightOn on(*this);
  night_pass(*this, 2);
  EXPECT_TRUE(hr_smooth);  // night computes codes even with the option off
  uint8_t *night = viv_hr.night;
  auto nb = [&](int32_t x, int32_t y) { return night[int64_t(y) * viv_cv.w + x]; };
  hr_night_cond(10);
  hr_night_elem();
  poly({{40, 120}, {120, 120}, {120, 160}, {40, 160}}, 0xFF30);
  EXPECT_EQ(nb(160, 280), NIGHT_LIT);
  hr_night_elem();  // the next plain element is unlit
  poly({{140, 120}, {220, 120}, {220, 160}, {140, 160}}, 0xFF30);
  EXPECT_EQ(nb(360, 280), 0);
  line({20, 130}, {300, 130}, 150);
  EXPECT_EQ(nb(460, 260), NIGHT_LIT);
  EXPECT_EQ(nb(460, 261), 0);
  poly({{240, 120}, {300, 120}, {300, 160}, {240, 160}}, 0xFF96);
  EXPECT_EQ(nb(540, 280), 0);  // a polygon of colour 150 is not a light
  // The pass end gives every pixel still without a factor the plane's.
  viv_r3d_end();
  EXPECT_EQ(nb(360, 280), hr_night_plane_factor(hr_ns.plane, 360, 280));
  EXPECT_EQ(nb(160, 280), NIGHT_LIT);
}

TEST_F(Hr, NightRampsOfDistance) {
  NightOn on(*this);
  night_pass(*this, 1);
  // Objects: farther is darker.
  uint8_t prev = 255;
  for (float d = 0; d < 200000; d += 1500) {
    hr_ns.obj_factor = d;
    const uint8_t f = hr_night_obj(10, 10);  // above the horizon: no ground limit
    EXPECT_LE(f, prev) << d;
    prev = f;
  }
  // The ground below the horizon brightens toward the viewer; the sky
  // darkens upward.
  hr_ns.obj_factor = -1;
  prev = 0;
  for (int32_t y = 101; y < 200; y++) {
    const uint8_t f = hr_night_obj(160, y);
    EXPECT_GE(f, prev) << y;
    prev = f;
  }
  prev = 255;
  for (int32_t y = 100; y >= 0; y--) {
    const uint8_t f = hr_night_obj(160, y);
    EXPECT_LE(f, prev) << y;
    prev = f;
  }
  // An object beyond the ground behind it takes the ground's distance.
  hr_ns.obj_factor = -1;
  const uint8_t ground = hr_night_obj(160, 150);
  hr_ns.obj_factor = 1e7f;
  EXPECT_EQ(hr_night_obj(160, 150), ground);
  // Altitude 1: the ground scale is the sky scale.
  night_pass(*this, 1, 1);
  EXPECT_EQ(hr_ns.plane.ground_scale, hr_ns.plane.sky_scale);
  // A window that is not the full view gets no night layer.
  open(1, 200, 20, 280, 60);
  EXPECT_EQ(viv_hr.night, nullptr);
}

// Cells drawn after the pass end get their factors at the next late pass,
// and the count of them adds up whatever the number of threads.
TEST_F(Hr, LatePixelsAreCountedAcrossThreads) {
  NightOn on(*this);
  for (int32_t threads : {1, 8}) {
    night_pass(*this, 3);
    viv_r3d_end();
    LayerCell *l = viv_layer3d();
    uint8_t *night = viv_layer_night();
    long drawn = 0;
    for (int32_t y = 0; y < viv_cv.h; y += 3)
      for (int32_t x = y % 7; x < viv_cv.w; x += 5) {
        l[int64_t(y) * viv_cv.w + x] = LayerCell(0x40 | LC_SET);
        night[int64_t(y) * viv_cv.w + x] = 0;
        drawn++;
      }
    viv_par_cap(threads);
    const long before = hr_night_late_count();
    hr_night_late();
    viv_par_cap(0);
    EXPECT_EQ(hr_night_late_count() - before, drawn) << threads;
    EXPECT_EQ(night[3 * viv_cv.w + 3], hr_night_plane_factor(hr_ns.plane, 3, 3));
    // Once taken, the same pixels are not counted again.
    hr_night_late();
    EXPECT_EQ(hr_night_late_count() - before, drawn);
  }
}

}  // namespace

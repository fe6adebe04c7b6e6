// The synthetic sortie at canvas resolution, read from frame dumps
// (K390_FRAME_DUMP) taken in the turn: the data segment gives the frame's
// attitude, and the work 3D layer and the composed picture show what the
// renderer made of it.
//
// - Render scale and wide view: at N = 2, 3 and 4, and with the canvas
//   wider and taller than the classic frame, the sky/ground boundary in
//   every column lies where the horizon line of the attitude crosses it,
//   and steps from column to column no more than the line's slope does,
//   across the classic frame's edges too.
// - True night (the synthetic mission is a night mission): the sky's
//   brightness falls with the height above the horizon as the night
//   factor rule gives, and the HUD keeps its palette colour.
// - Smooth shading: the ground shows more colours than flat shading does at
//   the same moment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "render3d/sorty_dg.h"

namespace {

// One frame dump: the canvas geometry, the flight's data segment, the DAC,
// the work 3D layer and (when the canvas is the classic frame) the composed
// picture.
struct Dump {
  int32_t w = 0, h = 0, n = 0, fx = 0, fy = 0, frame = 0, ms = 0;
  std::string dg, dac;
  std::vector<uint16_t> l3d;
  std::vector<uint32_t> pic;
  // The display refresh that follows the frame (the display runs a frame
  // behind, interpolating from this frame toward the next), same geometry.
  std::vector<uint32_t> disp;
  int16_t s16(uint16_t at) const { return int16_t(uint8_t(dg[at]) | uint8_t(dg[at + 1u]) << 8); }
  uint8_t u8(uint16_t at) const { return uint8_t(dg[at]); }
  uint16_t cell(int x, int y) const { return l3d[size_t(y) * size_t(w) + size_t(x)]; }
  uint32_t px(int x, int y) const { return pic[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu; }
  // Palette entry i at 8 bits per channel.
  uint32_t pal(int i) const {
    uint32_t c = 0;
    for (int k = 0; k < 3; k++) {
      const uint32_t v = uint8_t(dac[size_t(3 * i + k)]) & 63u;
      c = c << 8 | (v << 2 | v >> 4);
    }
    return c;
  }
};

bool read_dump(const std::string &path, Dump *d, std::string *why) {
  const std::string b = fx_read_file(path);
  if (b.size() < 32) {
    *why = path + ": no dump";
    return false;
  }
  int32_t head[8];
  for (int i = 0; i < 8; i++) head[i] = int32_t(fx_le32(b, size_t(4 * i)));
  d->w = head[0], d->h = head[1], d->n = head[2], d->fx = head[3], d->fy = head[4], d->frame = head[5], d->ms = head[6];
  const size_t px = size_t(d->w) * size_t(d->h), at = 32 + 65536 + 768;
  if (d->w <= 0 || d->h <= 0 || b.size() != at + 2 * px + (head[7] ? 4 * px : 0)) {
    *why = path + ": " + std::to_string(b.size()) + " bytes do not fit its header";
    return false;
  }
  d->dg = b.substr(32, 65536);
  d->dac = b.substr(32 + 65536, 768);
  d->l3d.resize(px);
  for (size_t i = 0; i < px; i++) d->l3d[i] = uint16_t(uint8_t(b[at + 2 * i]) | uint8_t(b[at + 2 * i + 1]) << 8);
  if (head[7]) {
    d->pic.resize(px);
    for (size_t i = 0; i < px; i++) d->pic[i] = fx_le32(b, at + 2 * px + 4 * i);
  }
  return true;
}

// Plays the whole game of the key script with extra options; the frame
// dumps at the given virtual seconds.
std::vector<Dump> play(const std::vector<std::string> &extra, const std::vector<double> &at, std::string *why) {
  std::vector<Dump> dumps;
  const std::string root = fx_temp_dir("sortie-scale");
  if (root.empty()) {
    *why = "no temporary folder";
    return dumps;
  }
  const std::string game = root + "/game", logs = root + "/logs", prefix = root + "/frame";
  if (fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code != 0 || mkdir(logs.c_str(), 0700) != 0) {
    *why = "no game folder";
    fx_remove_tree(root);
    return dumps;
  }
  std::string times;
  for (double t : at) times += (times.empty() ? "" : ",") + std::to_string(t);
  std::vector<std::string> args = {"--game-dir", game, "--headless"};
  args.insert(args.end(), extra.begin(), extra.end());
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 1800, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_FRAME_DUMP", prefix.c_str()},
                                  {"K390_FRAME_DUMP_AT", times.c_str()},
                                  {"K390_LOG_DIR", logs.c_str()}});
  if (r.code != 0) *why = "exit " + std::to_string(r.code) + ": " + r.err.substr(0, 2000);
  for (size_t i = 0; i < at.size() && why->empty(); i++) {
    Dump d;
    if (!read_dump(prefix + "_" + std::to_string(i) + ".dump", &d, why)) break;
    const std::string path = prefix + "_" + std::to_string(i) + ".disp", b = fx_read_file(path);
    const size_t px = size_t(d.w) * size_t(d.h);
    if (b.size() != 20 + 4 * px || int32_t(fx_le32(b, 0)) != d.w || int32_t(fx_le32(b, 4)) != d.h ||
        int32_t(fx_le32(b, 12)) != d.fx || int32_t(fx_le32(b, 16)) != d.fy) {
      *why = path + ": no display refresh of the frame's geometry";
      break;
    }
    d.disp.resize(px);
    for (size_t k = 0; k < px; k++) d.disp[k] = fx_le32(b, 20 + 4 * k) & 0xFFFFFFu;
    dumps.push_back(std::move(d));
  }
  fx_remove_tree(root);
  return dumps;
}

bool is_sky(uint16_t c) { return (c & 0x100) && (c & 0xFF) >= 128 && (c & 0xFF) <= 143; }
bool is_ground(uint16_t c) { return (c & 0x100) && (c & 0xFF) >= 112 && (c & 0xFF) <= 127; }

// The horizon of the frame's attitude on the canvas. The backdrop's horizon
// offset in classic rows is r0 = 256 sin(pitch) / max(cos(pitch), 512)
// (16-bit, truncating; shifted by the zoom and halved in the second
// cockpit layout); sky band 0 starts sky_band_rows[0] rows above it. A
// canvas pixel (x, y) lies t(x, y) = sr (x - Xc) / N - 4/3 cr (y - Yc) / N
// - r classic rows above that line, with sr, cr the sine and cosine of the
// roll and (Xc, Yc) the projection centre, N times the classic one from the
// frame origin (the out-the-window view starts at the classic frame's
// top-left corner).
struct Horizon {
  double sr = 0, cr = 1, xc = 0, yc = 0, r = 0, n = 1;
  double y_at(double x) const { return yc + (sr * (x - xc) / n - r) * 0.75 * n / cr; }
  double height(double x, double y) const { return sr * (x - xc) / n - 4.0 / 3.0 * cr * (y - yc) / n - r; }
  double slope() const { return 0.75 * sr / cr; }
  int32_t r0 = 0;
};

Horizon horizon_of(const Dump &d) {
  Horizon hz;
  const int16_t sp = d.s16(SORTY_VIEW_SINCOS + 4), cp = d.s16(SORTY_VIEW_SINCOS + 6);
  hz.sr = d.s16(SORTY_VIEW_SINCOS + 8) / 32768.0;
  hz.cr = d.s16(SORTY_VIEW_SINCOS + 10) / 32768.0;
  int32_t r0 = int16_t(int32_t(sp) * 256 / (cp > 512 ? cp : 512));
  const uint8_t zoom = d.u8(SORTY_VIEW_ZOOM);
  if (zoom) r0 = zoom >= 16 ? 0 : int16_t(uint16_t(uint16_t(r0) << zoom));
  if (d.u8(SORTY_HUD_LAYOUT)) r0 >>= 1;
  hz.r0 = r0;
  hz.r = r0 + d.s16(SORTY_SKY_BAND_ROWS);
  hz.n = d.n;
  hz.xc = d.fx + double(d.n) * d.s16(SORTY_VIEW_CX);
  hz.yc = d.fy + double(d.n) * d.s16(SORTY_VIEW_CY);
  return hz;
}

// The first row below the first sky cell of column x that holds a ground
// band cell right under the sky; -1 when the column shows no such boundary.
int boundary_row(const Dump &d, int x) {
  int y = 0;
  while (y < d.h && !is_sky(d.cell(x, y))) y++;
  while (y < d.h && is_sky(d.cell(x, y))) y++;
  return y < d.h && is_ground(d.cell(x, y)) ? y : -1;
}

// The same in a composed picture, by colour: the first row with a ground
// band's palette colour right under a sky band's, inside the 3D view (the
// HUD's lines over the sky are passed over); -1 when the column shows none.
int picture_boundary_row(const Dump &d, const std::vector<uint32_t> &pic, int x) {
  std::set<uint32_t> sky, ground;
  for (int i = 0; i < 16; i++) sky.insert(d.pal(128 + i)), ground.insert(d.pal(112 + i));
  auto at = [&](int y) { return pic[size_t(y) * size_t(d.w) + size_t(x)] & 0xFFFFFFu; };
  for (int y = 1; y < d.h; y++)
    if ((d.cell(x, y) & d.cell(x, y - 1) & 0x100) && ground.count(at(y)) && sky.count(at(y - 1))) return y;
  return -1;
}

struct ScaleForm {
  const char *name;
  std::vector<std::string> args;
  int n;
  bool wide;
};

void PrintTo(const ScaleForm &f, std::ostream *os) { *os << f.name; }

class SortieScale : public ::testing::TestWithParam<ScaleForm> {};

// The turn, banked about 40 degrees (105 s), and the roll-out at about 14
// degrees (115 s), where the horizon crosses both side edges of the classic
// frame above the cockpit.
const std::vector<double> kTurn = {105, 115};

TEST_P(SortieScale, TheHorizonLiesWhereTheAttitudePutsItWithoutASeam) {
  const ScaleForm &form = GetParam();
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer build flies the wide form; the plain build the others.
  if (!form.wide) GTEST_SKIP() << "the plain build's form";
#endif
  std::string why;
  const std::vector<Dump> dumps = play(form.args, kTurn, &why);
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_EQ(dumps.size(), kTurn.size());
  for (const Dump &d : dumps) {
    SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(d.ms) + " ms, frame " + std::to_string(d.frame));
    ASSERT_EQ(d.n, form.n);
    // The backdrop in bands (full detail), no TV camera view.
    ASSERT_GT(d.s16(SORTY_VIEW_DETAIL), 2);
    ASSERT_EQ(d.s16(SORTY_TV_VIEW), 0);
    const Horizon hz = horizon_of(d);
    EXPECT_GT(std::fabs(hz.slope()), 0.15) << "the horizon is not rolled";
    const int frame_x1 = d.fx + 320 * d.n;  // first column right of the classic frame
    // Columns the canvas's 3D view covers: the classic frame's, and in the
    // wide view the whole canvas.
    const int x0 = form.wide ? 0 : d.fx, x1 = form.wide ? d.w : frame_x1;
    // The boundary in the 3D layer, in the composed picture of the frame
    // and in the display refresh that shows it.
    for (int source = 0; source < 3; source++) {
      const char *what = source == 0 ? "3D layer" : source == 1 ? "picture" : "display";
      SCOPED_TRACE(what);
      if (source == 1) {
        ASSERT_FALSE(d.pic.empty()) << "no composed picture";
      }
      std::vector<int> row(size_t(d.w), -1);
      int checked = 0, left = 0, right = 0, worst_x = -1;
      double worst = 0;
      for (int x = x0; x < x1; x++) {
        row[size_t(x)] = source == 0 ? boundary_row(d, x) : picture_boundary_row(d, source == 1 ? d.pic : d.disp, x);
        if (row[size_t(x)] < 0) continue;
        checked++;
        left += x < d.fx;
        right += x >= frame_x1;
        const double e = std::fabs(row[size_t(x)] - hz.y_at(x));
        if (e > worst) worst = e, worst_x = x;
      }
      // Where the line crosses the view, the boundary is found in most
      // columns (the HUD's lines hide a few); everywhere within two canvas
      // pixels of the line.
      const double crossing = std::fabs(d.h / hz.slope());
      EXPECT_GE(checked, int(std::fmin(crossing, x1 - x0) / 3)) << "columns with a sky/ground boundary";
      EXPECT_LE(worst, 2.0) << "column " << worst_x << ": boundary row "
                            << (worst_x >= 0 ? row[size_t(worst_x)] : -1) << ", the line at "
                            << (worst_x >= 0 ? hz.y_at(worst_x) : 0);
      // From column to column the boundary steps by the line's slope,
      // rounded to whole rows: never more than |slope| + 1.
      int step_x = -1, step = 0;
      for (int x = x0 + 1; x < x1; x++)
        if (row[size_t(x)] >= 0 && row[size_t(x - 1)] >= 0 && std::abs(row[size_t(x)] - row[size_t(x - 1)]) > step)
          step = std::abs(row[size_t(x)] - row[size_t(x - 1)]), step_x = x;
      EXPECT_LE(step, std::fabs(hz.slope()) + 1.0) << "a step at column " << step_x;
      std::printf("%s at %.3f s, %s: slope %.2f, %d columns (%d left, %d right of the frame), within %.2f px, steps <= %d\n",
                  form.name, d.ms / 1000.0, what, hz.slope(), checked, left, right, worst, step);
      if (!form.wide) continue;
      // Beyond the frame on both sides the same line goes on.
      EXPECT_GE(left, d.fx / 4) << "columns left of the classic frame";
      EXPECT_GE(right, (d.w - frame_x1) / 4) << "columns right of the classic frame";
      // In the roll-out the line crosses both side edges of the classic
      // frame inside the view: the columns on both sides of each edge show
      // it, so the steps above join the frame and the extension there.
      if (std::fabs(hz.slope()) < 0.3) {
        for (int edge : {d.fx, frame_x1})
          for (int x = edge - 2; x <= edge + 1; x++) EXPECT_GE(row[size_t(x)], 0) << "no boundary in column " << x;
      }
    }
  }
}

// N = 2 in a canvas wider and taller than the classic frame (the wide view
// at the headless window's size), and N = 3 and 4 in canvases the size of
// the classic frame.
INSTANTIATE_TEST_SUITE_P(
    Forms, SortieScale,
    ::testing::Values(ScaleForm{"wide2", {"--render-scale", "2", "--wide-test", "960x600"}, 2, true},
                      ScaleForm{"n3", {"--scale", "3", "--aspect", "1:1", "--render-scale", "3"}, 3, false},
                      ScaleForm{"n4", {"--scale", "4", "--aspect", "1:1", "--render-scale", "4"}, 4, false}),
    [](const ::testing::TestParamInfo<ScaleForm> &i) { return std::string(i.param.name); });

// The out-the-window view of a column: the set 3D cells from the top of
// the classic frame down to the first unset one (the cockpit below it).
template <typename F> void for_view(const Dump &d, F f) {
  for (int x = d.fx; x < d.fx + 320 * d.n; x++)
    for (int y = d.fy; y < d.h && (d.cell(x, y) & 0x100); y++) f(x, y);
}

int luminance(uint32_t c) { return int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF); }

// The sky's night factor at height t classic rows above the horizon (sky
// scale 256 at zoom 0 in the first layout): the table value
// round((exp(-(j / 512) / 0.15) * 0.2 + 0.1) * 256) with j = t / 256 * 512
// rounded, clamped to 1..254.
int sky_factor(double t) {
  const int j = t <= 0 ? 0 : int(std::fmin(t / 256.0 * 512.0 + 0.5, 2048.0));
  const double v = std::floor((std::exp(-(j / 512.0) / 0.15) * 0.19999999999999998 + 0.1) * 256.0 + 0.5);
  return int(std::fmax(1.0, std::fmin(254.0, v)));
}

uint32_t night_of(uint32_t c, int f) {
  uint32_t out = 0;
  for (int k = 16; k >= 0; k -= 8) out |= ((((c >> k) & 0xFF) * uint32_t(f) + 128u) >> 8) << k;
  return out;
}

const std::vector<double> kBanked = {105};

TEST(SortieNight, TheSkyDarkensWithHeightAndTheHudStaysLit) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the plain build's form";
#endif
  std::string why;
  const std::vector<Dump> dumps =
      play({"--scale", "2", "--aspect", "1:1", "--render-scale", "2", "--true-night"}, kBanked, &why);
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_EQ(dumps.size(), 1u);
  const Dump &d = dumps[0];
  ASSERT_FALSE(d.pic.empty()) << "no composed picture";
  ASSERT_NE(d.s16(SORTY_NIGHT_FLAG), 0) << "the mission is not flown at night";
  ASSERT_EQ(d.u8(SORTY_VIEW_ZOOM), 0);
  ASSERT_EQ(d.u8(SORTY_HUD_LAYOUT), 0);
  const Horizon hz = horizon_of(d);
  // Every sky pixel is its band's palette colour times the night factor of
  // its height; the gradient shows as many sky colours. A pixel the HUD or
  // another overlay covers shows a palette colour of its own, unscaled,
  // other than its band's: it is no sky pixel here.
  long sky = 0, fits = 0, covered = 0;
  double top = 0;
  std::set<uint32_t> sky_colours, palette;
  for (int i = 0; i < 256; i++) palette.insert(d.pal(i));
  uint32_t hud = d.pal(d.u8(SORTY_HUD_COLOUR));
  long hud_px = 0;
  for_view(d, [&](int x, int y) {
    const uint32_t c = d.px(x, y);
    hud_px += c == hud;
    if (!is_sky(d.cell(x, y))) return;
    if (c != d.pal(d.cell(x, y) & 0xFF) && palette.count(c)) {
      covered++;
      return;
    }
    const double t = (hz.sr * (x - hz.xc) / hz.n - 4.0 / 3.0 * hz.cr * (y - hz.yc) / hz.n) - hz.r0;
    top = std::fmax(top, t);
    sky++;
    sky_colours.insert(c);
    fits += std::abs(luminance(c) - luminance(night_of(d.pal(d.cell(x, y) & 0xFF), sky_factor(t)))) <= 4;
  });
  ASSERT_GT(sky, 10000);
  EXPECT_GE(top, 100.0) << "the view shows little sky";
  EXPECT_GE(fits, sky * 99 / 100) << "of " << sky << " sky pixels";
  EXPECT_GE(sky_colours.size(), 16u);
  // The HUD keeps its palette colour, bright, over the dark view.
  EXPECT_GE(luminance(hud), 200);
  EXPECT_GE(hud_px, 500) << "pixels of the HUD colour " << std::hex << hud;
  std::printf("night: %ld of %ld sky pixels fit (%ld under overlays), %zu sky colours, %.0f rows of sky, %ld HUD pixels\n",
              fits, sky, covered, sky_colours.size(), top, hud_px);
}

TEST(SortieSmooth, TheGroundShowsMoreColoursThanFlatShading) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the plain build's form";
#endif
  const std::vector<std::string> base = {"--scale", "2", "--aspect", "1:1", "--render-scale", "2"};
  std::vector<std::string> smooth = base;
  smooth.push_back("--smooth-shading");
  size_t colours[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    std::string why;
    const std::vector<Dump> dumps = play(k ? smooth : base, kBanked, &why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(dumps.size(), 1u);
    const Dump &d = dumps[0];
    ASSERT_FALSE(d.pic.empty()) << "no composed picture";
    std::set<uint32_t> ground;
    for_view(d, [&](int x, int y) {
      if (is_ground(d.cell(x, y))) ground.insert(d.px(x, y));
    });
    colours[k] = ground.size();
  }
  // Flat shading paints a band in one colour; smooth shading blends each
  // toward its neighbour in up to 63 steps.
  EXPECT_GE(colours[1], 2 * colours[0]) << "flat " << colours[0] << ", smooth " << colours[1];
  std::printf("ground colours: flat %zu, smooth %zu\n", colours[0], colours[1]);
}

}  // namespace

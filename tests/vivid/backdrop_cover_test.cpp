// The sky and ground backdrop at canvas resolution covers its window: every
// cell where a band lies takes that band's colour, with its gradient and
// night factors, at every roll, pitch and zoom, over odd canvas sizes and
// scales 1 to 5, in and beside the classic frame. The cells are marked
// before the backdrop; a cell of a band still marked afterwards is a hole
// the composed picture would show black beside the frame, or fill from
// the classic page inside it.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hr_scene.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_edge2d.h"
#include "vivid/hr_night.h"

namespace {

constexpr LayerCell MARK = LayerCell(0x07 | LC_SET);
constexpr uint8_t NIGHT_MARK[2] = {0x5B, 0xA7};
constexpr double kPi = 3.14159265358979323846;

int16_t q15_sin(int32_t angle) { return int16_t(std::lround(32767.0 * std::sin(angle * 2.0 * kPi / 65536.0))); }
int16_t q15_cos(int32_t angle) { return int16_t(std::lround(32767.0 * std::cos(angle * 2.0 * kPi / 65536.0))); }

struct Pt2 {
  double x, y;
};

// Distance from p to the segment a-b.
double seg_dist(Pt2 p, Pt2 a, Pt2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// One band: its four corners in canvas coordinates (the two boundary
// lines' ends), its colour, and which of its edges it shares with a
// neighbour band (bottom line, top line).
struct Band {
  Pt2 q[4];
  uint8_t colour;
  bool shared[4];  // edge k runs from q[k] to q[k+1]

  bool inside(Pt2 p) const {
    bool in = false;
    for (int k = 0, j = 3; k < 4; j = k++) {
      const Pt2 a = q[k], b = q[j];
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  }
  double dist(Pt2 p) const {
    double d = 1e300;
    for (int k = 0; k < 4; k++) d = std::min(d, seg_dist(p, q[k], q[(k + 1) & 3]));
    return d;
  }
  // Distance to the edges no neighbour band lies beyond.
  double outer_dist(Pt2 p) const {
    double d = 1e300;
    for (int k = 0; k < 4; k++)
      if (!shared[k]) d = std::min(d, seg_dist(p, q[k], q[(k + 1) & 3]));
    return d;
  }
};

// The view's attitude and camera into the flight's data segment.
struct Attitude {
  int32_t pitch, roll;  // 16-bit angles
  uint8_t zoom;
  int16_t alt;
  int16_t detail;
  bool flir;  // the TV camera's FLIR picture: one colour for sky, one for ground
};

void set_attitude(const Attitude &a) {
  put_words(SORTY_VIEW_SINCOS + 4, {q15_sin(a.pitch), q15_cos(a.pitch), q15_sin(a.roll), q15_cos(a.roll)});
  dg_w16(SORTY_HZ_NSIN_ROLL, uint16_t(-q15_sin(a.roll)));
  put_words(SORTY_VIEW_CX, {160, 100});
  dg_w16(SORTY_CAM_ORIGIN_ALT, uint16_t(a.alt));
  dg_w16(SORTY_VIEW_DETAIL, uint16_t(a.detail));
  dg_w8(SORTY_VIEW_ZOOM, a.zoom);
  dg_w8(SORTY_HORIZON_COLOUR, 121);
  dg_w16(SORTY_TV_VIEW, a.flir ? 1 : 0);
  dg_w16(SORTY_FLIR_ON, a.flir ? 1 : 0);
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(3 * i + i * i / 4));
}

// The 32 bands as the backdrop makes them, from the offsets of the
// attitude set (window-relative lines moved to the canvas).
std::vector<Band> bands_of(bool fine, bool flir) {
  const HrPass &p = viv_hr;
  const int16_t sp = dg_s16(SORTY_VIEW_SINCOS + 4), cp = dg_s16(SORTY_VIEW_SINCOS + 6);
  const int32_t div = cp > 512 ? cp : 512;
  int16_t r0 = int16_t((int32_t(sp) * 256) / div);
  const uint8_t zoom = dg_u8(SORTY_VIEW_ZOOM);
  const bool wrapped = zoom && zoom < 16 && int32_t(r0) * (int32_t(1) << zoom) != int16_t(uint16_t(r0) << zoom);
  if (wrapped) fine = false;
  if (zoom) r0 = zoom >= 16 ? 0 : int16_t(uint16_t(r0) << zoom);
  int64_t rf = (int64_t(sp) * 65536) / div;
  rf = zoom >= 16 ? 0 : rf * (int64_t(1) << zoom);
  const int32_t alt = dg_s16(SORTY_CAM_ORIGIN_ALT), k = alt / 512;
  std::vector<Band> out;
  HrBandLine first[2];
  for (int side = 0; side < 2; side++) {
    const bool up = side == 0;
    HrBandLine ln[17];
    for (int i = 0; i < 16; i++) {
      const int32_t off = up ? dg_s16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i)) : (i == 0 ? 0 : alt / (512 - 32 * i) - k);
      ln[i] = up ? hr_band_line(r0 + off, fine, rf + 256 * int64_t(off)) : hr_band_line(r0 - off, fine, rf - 256 * int64_t(off));
    }
    ln[16] = hr_band_line(up ? 22600 : -22600, fine, (up ? 256 : -256) * int64_t(22600));
    first[side] = ln[0];
    for (int i = 0; i < 16; i++) {
      const double ox = double(p.e2_x0 + p.wide_x), oy = double(p.e2_y0 + p.wide_y);
      Band b;
      b.q[0] = {double(ln[i].xa) + ox, double(ln[i].ya) + oy};
      b.q[1] = {double(ln[i].xb) + ox, double(ln[i].yb) + oy};
      b.q[2] = {double(ln[i + 1].xb) + ox, double(ln[i + 1].yb) + oy};
      b.q[3] = {double(ln[i + 1].xa) + ox, double(ln[i + 1].ya) + oy};
      b.colour = flir ? (up ? 136 : 124) : uint8_t((up ? 128 : 112) + i);
      b.shared[0] = i > 0;  // line i; band 0's is decided below
      b.shared[1] = b.shared[3] = false;
      b.shared[2] = i < 15;
      out.push_back(b);
    }
  }
  // Sky band 0 and ground band 0 meet on the horizon's own line.
  const bool same = first[0].xa == first[1].xa && first[0].ya == first[1].ya && first[0].xb == first[1].xb &&
                    first[0].yb == first[1].yb;
  out[0].shared[0] = out[16].shared[0] = same;
  return out;
}

struct Cover {
  int64_t holes = 0, wrong = 0, night_holes = 0, cells = 0;
  std::string first;
  int said = 0, here = 0;
  // The first few cells that fail, two an attitude at most.
  void note(const char *what) {
    if (said >= 12 || here >= 2) return;
    said++, here++;
    first += std::string(what) + "\n";
  }
};

bool in_cut(const HrPass &p, int32_t x, int32_t y) {
  return p.cutout && x >= p.cut_x0 && x <= p.cut_x1 && y >= p.cut_y0 && y < p.cut_y1;
}

// The backdrop drawn over marked layers, and its cells judged: with
// night, drawn twice over two night marks, a night cell holding its mark
// both times was not written.
void judge_backdrop(const Attitude &a, bool fine, Cover *c) {
  const HrPass &p = viv_hr;
  c->here = 0;
  set_attitude(a);
  const int32_t x0 = std::max(p.e2_x0, 0), y0 = std::max(p.e2_y0, 0);
  const int32_t x1 = std::min(p.e2_x0 + p.e2_x1, p.w - 1), y1 = std::min(p.e2_y0 + p.e2_y1, p.h - 1);
  std::vector<uint8_t> night_first;
  const int runs = p.night ? 2 : 1;
  for (int run = 0; run < runs; run++) {
    for (int32_t y = y0; y <= y1; y++)
      for (int32_t x = x0; x <= x1; x++) {
        const int64_t i = int64_t(y) * p.w + x;
        p.layer[i] = MARK;
        if (p.night) p.night[i] = NIGHT_MARK[run];
      }
    hr_sky_ground();
    if (p.night && run == 0) night_first.assign(p.night, p.night + int64_t(p.w) * p.h);
  }
  const bool plain = a.detail <= 2;
  const std::vector<Band> bands = plain ? std::vector<Band>() : bands_of(fine, a.flir);
  const uint8_t hc = dg_u8(SORTY_HORIZON_COLOUR);
  char where[200];
  for (int32_t y = y0; y <= y1; y++)
    for (int32_t x = x0; x <= x1; x++) {
      if (in_cut(p, x, y)) continue;
      const int64_t i = int64_t(y) * p.w + x;
      const LayerCell v = p.layer[i];
      const Pt2 ctr = {x + 0.5, y + 0.5};
      c->cells++;
      if (plain) {
        // The plain horizon's two regions fill the whole window.
        const uint8_t col = uint8_t(v & LC_INDEX);
        const bool bad = v == MARK || !(v & LC_SET) || (col != hc && col != 120);
        if (bad) {
          std::snprintf(where, sizeof where, "cell %d,%d holds %04x (pitch %d roll %d zoom %d alt %d plain)", x, y, unsigned(v), a.pitch, a.roll, a.zoom, a.alt);
          c->note(where);
        }
        c->holes += v == MARK;
        c->wrong += bad && v != MARK;
        continue;
      }
      if (v == MARK) {
        bool hole = false;
        for (const Band &b : bands)
          if (b.inside(ctr) && b.outer_dist(ctr) > 1.0) hole = true;
        if (hole) {
          std::snprintf(where, sizeof where, "cell %d,%d left unpainted (pitch %d roll %d zoom %d alt %d)", x, y, a.pitch,
                        a.roll, a.zoom, a.alt);
          c->note(where);
          c->holes++;
        }
        continue;
      }
      if (p.night && night_first[size_t(i)] == NIGHT_MARK[0] && p.night[i] == NIGHT_MARK[1] &&
          (v & 0x300) == LC_SET) {
        c->night_holes++;
        std::snprintf(where, sizeof where, "cell %d,%d has no night factor (pitch %d roll %d zoom %d alt %d)", x, y, a.pitch, a.roll, a.zoom, a.alt);
        c->note(where);
      }
      // The colour, judged on a sparse grid: that of a band the cell lies
      // in, or of one within three cells of it (the classic clip's
      // rounding, N times finer, moves a boundary by two cells at most
      // where it crosses the window's border).
      if (y % 3 != 0 || x % 5 != 0) continue;
      bool near = false, ok = false;
      for (const Band &b : bands) {
        if (!b.inside(ctr) && b.dist(ctr) > 3.0) continue;
        near = true;
        ok = ok || (v & LC_INDEX) == b.colour;
      }
      if (near && !ok) {
        c->wrong++;
        std::snprintf(where, sizeof where, "cell %d,%d has colour %u (pitch %d roll %d zoom %d alt %d)", x, y,
                      unsigned(v & LC_INDEX), a.pitch, a.roll, a.zoom, a.alt);
        c->note(where);
      }
    }
}

struct CoverCase {
  const char *name;
  int32_t n;
  int32_t w, h;     // wide test window (0: no wide view)
  int32_t vy1;      // the viewport's last row (199: full view)
  bool smooth, night;
  int32_t rolls;    // roll steps round the circle
};

class BackdropCover : public Hr, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(BackdropCover, EveryCellWhereABandLiesTakesItsColour) {
  const CoverCase &k = GetParam();
  const uint8_t smooth = viv.smooth_shading, true_night = viv.true_night;
  viv.smooth_shading = k.smooth;
  viv.true_night = k.night;
  night_flag = k.night;
  wide = k.w > 0;
  viv.wide_test_w = k.w, viv.wide_test_h = k.h;
  open(k.n, 0, 0, 319, k.vy1);
  ASSERT_TRUE(viv_hr.active);
  ASSERT_EQ(viv_hr.wide != 0, k.w > 0) << viv_cv.w << "x" << viv_cv.h;
  ASSERT_EQ(viv_hr.night != nullptr, k.night);
  const bool fine = viv_fine_terrain_on() && !k.smooth && !k.night;
  // Pitches through the horizon and steep up and down; each attitude
  // takes the next zoom, height, detail and camera picture.
  const int32_t pitches[] = {-16384, -13000, -7000, -2500, -600, -90, 0, 70, 450, 1800, 6000, 12500, 16384};
  const uint8_t zooms[] = {0, 1, 0, 2, 0, 3};
  const int16_t alts[] = {400, 0, 3000, 150, 12000};
  Cover c;
  int step = 0;
  for (int32_t r = 0; r < k.rolls; r++) {
    const int32_t roll = int32_t(int64_t(65536) * r / k.rolls + 37 * r) & 0xFFFF;
    for (int32_t pitch : pitches) {
      const Attitude a = {pitch & 0xFFFF, roll, zooms[step % 6], alts[step % 5], int16_t(step % 11 == 0 ? 2 : 3),
                          step % 7 == 3};
      step++;
      judge_backdrop(a, fine, &c);
    }
  }
  EXPECT_GT(c.cells, int64_t(0));
  EXPECT_EQ(c.holes, 0) << c.first;
  EXPECT_EQ(c.night_holes, 0) << c.first;
  EXPECT_EQ(c.wrong, 0) << c.first;
  viv.smooth_shading = smooth;
  viv.true_night = true_night;
  viv.wide_test_w = viv.wide_test_h = 0;
  viv_canvas_test_window(0, 0);
  night_flag = 0;
  wide = 0;
}

// Odd sizes at every scale; the view of the cockpit (its last row 90) has
// the cockpit cut out of the frame; the plain views are the classic frame.
const CoverCase kCoverCases[] = {
    {"n1_wide", 1, 347, 219, 199, false, false, 48},
    {"n2_wide_night", 2, 701, 433, 199, false, true, 24},
    {"n3_wide_smooth", 3, 1013, 627, 199, true, false, 16},
    {"n3_cockpit_night", 3, 1283, 725, 90, true, true, 12},
    {"n4_wide", 4, 1291, 811, 199, false, false, 10},
    {"n5_wide_night", 5, 1637, 1013, 199, true, true, 6},
    {"n2_frame", 2, 0, 0, 199, false, false, 24},
    {"n3_frame_night", 3, 0, 0, 199, false, true, 12},
};

INSTANTIATE_TEST_SUITE_P(Sizes, BackdropCover, ::testing::ValuesIn(kCoverCases),
                         [](const ::testing::TestParamInfo<CoverCase> &i) { return std::string(i.param.name); });

}  // namespace

// The Vivid display pipeline in the synthetic game's sortie: with the
// moving map's checks on, the cached terrain matches the flight's own map
// background pixel for pixel inside its band; the scope the key script
// switches to in the turn is drawn by refresh passes and turns with the
// interpolated heading; the refreshes inside one frame of the turn show the
// horizon where the blended attitude puts it; and the gun burst's tracers,
// the missile kill's fireball and smoke and the bomb run's target box are
// drawn at canvas resolution; frames the
// refresh replay keeps of the flight redraw, at one thread, the very image
// their live refresh showed (on the pool's threads). In a flight of its own
// that draws the left display's camera picture, every refresh agrees with
// its check render.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include "fixtures/sortie_hashes.h"
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"

namespace {

constexpr double kTurn = 6.283185307179586 / 65536.0;

// The plain build runs the sortie with four refreshes a frame and looks at
// pictures of them; the sanitizers' build, several times slower, keeps the
// paced refreshes and checks the trace and the statistics only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPictures = false;
#else
constexpr bool kPictures = true;
#endif

// A 16-bit angle or map difference taken into -32768..32767.
int32_t wrap16(int32_t d) { return int32_t(int16_t(uint16_t(uint32_t(d)))); }
// Rounding to nearest, halves away from zero.
int32_t round_away(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
// The value alpha of the way from a to b, the shorter way round.
int32_t blend16(int32_t a, int32_t b, double alpha) {
  return wrap16(a + round_away(wrap16(b - a) * (alpha < 0 ? 0 : alpha)));
}

struct Refresh {
  double alpha = 0;
  bool lerp = false;
};
// An object row of the trace: frame, refresh, tag, index, then v, a, b.
struct ObjRow {
  long frame = 0;
  int refresh = 0;
  std::string tag;
  int index = 0;
  int32_t v[4] = {}, a[4] = {}, b[4] = {};
};
struct Trace {
  std::map<std::pair<long, int>, Refresh> refresh;
  std::vector<ObjRow> rows;
};

Trace read_trace(const std::string &path) {
  Trace t;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("o ", 0) == 0) {
      ObjRow r;
      char tag[32] = {};
      int32_t *v = r.v, *a = r.a, *b = r.b;
      if (std::sscanf(line.c_str(), "o %ld %d %31s %d v=%d,%d,%d,%d a=%d,%d,%d,%d b=%d,%d,%d,%d", &r.frame,
                      &r.refresh, tag, &r.index, &v[0], &v[1], &v[2], &v[3], &a[0], &a[1], &a[2], &a[3], &b[0],
                      &b[1], &b[2], &b[3]) == 16) {
        r.tag = tag;
        t.rows.push_back(r);
      }
      continue;
    }
    long frame;
    int refresh, lerp;
    double alpha, ms;
    if (std::sscanf(line.c_str(), "%ld %d %lf %lf %d", &frame, &refresh, &alpha, &ms, &lerp) == 5)
      t.refresh[{frame, refresh}] = {alpha, lerp == 1};
  }
  return t;
}

// A refresh picture of K390_DISP_DUMP: the canvas geometry and its pixels
// (blue, green, red, unused per pixel).
struct Picture {
  int32_t w = 0, h = 0, n = 0, fx = 0, fy = 0;
  std::vector<uint8_t> px;
  uint32_t rgb(int32_t x, int32_t y) const {
    const size_t o = 4 * (size_t(y) * size_t(w) + size_t(x));
    return uint32_t(px[o + 2]) << 16 | uint32_t(px[o + 1]) << 8 | px[o];
  }
};

bool read_picture(const std::string &path, Picture *p) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  uint8_t head[20];
  if (!in.read(reinterpret_cast<char *>(head), sizeof head)) return false;
  int32_t words[5];
  for (int i = 0; i < 5; i++)
    words[i] = int32_t(uint32_t(head[4 * i]) | uint32_t(head[4 * i + 1]) << 8 | uint32_t(head[4 * i + 2]) << 16 |
                       uint32_t(head[4 * i + 3]) << 24);
  p->w = words[0], p->h = words[1], p->n = words[2], p->fx = words[3], p->fy = words[4];
  if (p->w <= 0 || p->h <= 0 || p->w > 8192 || p->h > 8192) return false;
  p->px.resize(size_t(p->w) * size_t(p->h) * 4);
  return bool(in.read(reinterpret_cast<char *>(p->px.data()), std::streamsize(p->px.size())));
}

// The horizon the backdrop draws for a camera pitch p and roll r (16-bit
// angles, the flight's own attitude; the view negates both): the line of
// offset 0 between its left and right ends, in canvas pixels, with the
// view centre (cx, cy) of the front cockpit's 3D window.
struct Line {
  double xl, yl, xr, yr;
  double y_at(double x) const { return yl + (x - xl) * (yr - yl) / (xr - xl); }
  double slope() const { return (yr - yl) / (xr - xl); }
};
Line horizon(int32_t p, int32_t r, int32_t n, int32_t frame_x, int32_t frame_y) {
  const double cx = 159, cy = 52, H = 22600;
  const double sp = 32767 * std::sin(-p * kTurn), cp = 32767 * std::cos(-p * kTurn);
  const double s = -32767 * std::sin(-r * kTurn), c = 32767 * std::cos(-r * kTurn);
  const double rf = sp * 65536 / std::max(cp, 512.0);  // 1/256 rows
  const double P = n * rf * s / 8388608.0, Q = n * rf * c / 8388608.0;
  const double U = -n * H * c / 32768, V = -n * H * s / 32768;
  Line l;
  l.xl = n * cx - P + U + frame_x;
  l.yl = n * cy - 0.75 * (Q + V) + frame_y;
  l.xr = n * cx - P - U + frame_x;
  l.yr = n * cy - 0.75 * (Q - V) + frame_y;
  return l;
}

// The horizon seen in a picture of the front cockpit: for each column of
// the 3D window (classic rows 0..89), the first row whose pixel has the
// ground's colour right under the sky's (the colour at the window's top
// right corner); then a least-squares line through those points, fitted
// twice, the second time without the points more than 3 pixels off the
// first line (HUD marks crossing the horizon).
struct Fit {
  int points = 0;
  double slope = 0, x_mean = 0, y_mean = 0;
};
Fit seen_horizon(const Picture &pic) {
  const int32_t rows = 90 * pic.n;
  const uint32_t sky = pic.rgb(pic.fx + 319 * pic.n - 4, pic.fy + 4);
  std::vector<std::pair<double, double>> pts;
  for (int32_t x = pic.fx; x < pic.fx + 320 * pic.n; x++)
    for (int32_t y = pic.fy + 1; y < pic.fy + rows; y++) {
      const uint32_t above = pic.rgb(x, y - 1), here = pic.rgb(x, y);
      const int red = int(here >> 16), green = int((here >> 8) & 0xFF), blue = int(here & 0xFF);
      // The ground bands: olive, more green than red and little blue (the
      // HUD's marks are bright green or orange).
      if (above == sky && here != sky && blue < red && red < green && green < 160) {
        pts.push_back({double(x), double(y)});
        break;
      }
    }
  Fit f;
  double a = 0, b = 0;
  for (int pass = 0; pass < 2; pass++) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int k = 0;
    for (const auto &q : pts) {
      if (pass == 1 && std::fabs(q.second - (a + b * q.first)) > 3) continue;
      sx += q.first, sy += q.second, sxx += q.first * q.first, sxy += q.first * q.second;
      k++;
    }
    if (k < 2) return Fit{};
    const double mx = sx / k, my = sy / k, vx = sxx / k - mx * mx;
    if (vx <= 0) return Fit{};
    b = (sxy / k - mx * my) / vx;
    a = my - b * mx;
    f = {k, b, mx, my};
  }
  return f;
}

std::string dump_name(const std::string &prefix, long frame, int refresh) {
  return prefix + "_" + std::to_string(frame) + "_" + std::to_string(refresh) + ".raw";
}

// The frames whose refresh pictures are dumped: the roll into the turn
// (the horizon), the gun burst and a frame before it (the tracers).
constexpr long kTurnFirst = 180, kTurnLast = 189;
constexpr long kBurstFrames[] = {636, 640, 644};
constexpr long kBeforeBurst = 600;

std::string dump_frames() {
  std::string s;
  for (long f = kTurnFirst; f <= kTurnLast; f++) s += std::to_string(f) + ",";
  for (long f : kBurstFrames) s += std::to_string(f) + ",";
  return s + std::to_string(kBeforeBurst);
}

// The number after "text" in the statistics, -1 when it is not there.
long long number_after(const std::string &out, const std::string &text) {
  const size_t at = out.find(text);
  if (at == std::string::npos) return -1;
  return std::stoll(out.substr(at + text.size()));
}

// The scope's trace rows: for the pass alpha, 0 and 1, the screen point of
// a grid corner (64ths of a classic pixel) and the heading the scope is
// turned by. The headings at 0 and 1 are the two frames' own (the trace's
// own attitude rows), the refresh's is their blend; the point is where the
// blended position and heading put it: the corner's offsets from the
// aircraft, recovered from the rows at 0 and 1, blended and turned by the
// refresh's heading. In the turn the scope turns from one refresh to the
// next inside each frame (with four refreshes a frame), or from one frame's
// refresh to the next.
void check_scope(const Trace &t, bool four_a_frame) {
  std::map<std::pair<long, int>, const ObjRow *> own;
  for (const ObjRow &o : t.rows)
    if (o.tag == "own") own[{o.frame, o.refresh}] = &o;
  int rows = 0, turned = 0;
  const ObjRow *prev = nullptr;
  for (const ObjRow &o : t.rows) {
    if (o.tag != "scope") continue;
    const auto it = t.refresh.find({o.frame, o.refresh});
    ASSERT_NE(it, t.refresh.end()) << "scope row of frame " << o.frame << " without its refresh line";
    const std::string where = "frame " + std::to_string(o.frame) + " refresh " + std::to_string(o.refresh);
    rows++;
    const auto ow = own.find({o.frame, o.refresh});
    const bool lerp = it->second.lerp && ow != own.end();
    const double alpha = lerp ? std::min(1.0, std::max(0.0, it->second.alpha)) : 1.0;
    if (lerp) {
      EXPECT_EQ(wrap16(o.a[2]), wrap16(ow->second->a[2])) << where << ": heading at 0";
      EXPECT_EQ(wrap16(o.b[2]), wrap16(ow->second->b[2])) << where << ": heading at 1";
    }
    const int32_t heading = blend16(o.a[2], o.b[2], alpha);
    // The trace gives paced alphas to four places, which can move the
    // rounded blend by one; the four refreshes' alphas are exact.
    EXPECT_LE(std::abs(wrap16(o.v[2] - heading)), four_a_frame ? 0 : 1) << where << " alpha " << alpha;
    // Offsets (dx, dz) of the corner, scaled, from a screen point turned by
    // heading h: u = c dx - s dz, w = s dx + c dz.
    auto offsets = [](const int32_t *row, double *dx, double *dz) {
      const double u = row[0] / 64.0 - 112, w = 152 - row[1] / 64.0;
      const double c = std::cos(row[2] * kTurn), s = std::sin(row[2] * kTurn);
      *dx = c * u + s * w;
      *dz = -s * u + c * w;
    };
    double ax, az, bx, bz;
    offsets(o.a, &ax, &az);
    offsets(o.b, &bx, &bz);
    const double dx = ax + (bx - ax) * alpha, dz = az + (bz - az) * alpha;
    const double c = std::cos(heading * kTurn), s = std::sin(heading * kTurn);
    EXPECT_NEAR(o.v[0] / 64.0, c * dx - s * dz + 112, 0.1) << where;
    EXPECT_NEAR(o.v[1] / 64.0, 152 - (s * dx + c * dz), 0.1) << where;
    if (prev && (!four_a_frame || prev->frame == o.frame) && wrap16(o.v[2] - prev->v[2]) != 0) turned++;
    prev = &o;
  }
  // The script shows the scope for about 30 frames of the bank, where the
  // heading changes by some 40 units a frame: every refresh shows it turned
  // further than the one before.
  EXPECT_GT(rows, four_a_frame ? 60 : 20);
  EXPECT_GE(turned, four_a_frame ? 40 : 20) << rows << " scope rows";
}

// The refreshes of the roll into the turn (four a frame, at alpha 0.25,
// 0.5, 0.75 and 1): each shows another picture than the one before it in
// the frame, and its horizon lies where the attitude blended to the
// refresh's alpha puts it, not where the frame's own attitude would (where
// the two differ clearly).
void check_horizon(const Trace &t, const std::string &prefix) {
  std::map<std::pair<long, int>, const ObjRow *> own;
  for (const ObjRow &o : t.rows)
    if (o.tag == "own") own[{o.frame, o.refresh}] = &o;
  int measured = 0, told_apart = 0, pictures = 0;
  for (long f = kTurnFirst; f <= kTurnLast; f++) {
    std::vector<uint8_t> before;
    for (int k = 1;; k++) {
      Picture pic;
      if (!read_picture(dump_name(prefix, f, k), &pic)) break;
      pictures++;
      if (k > 1) {
        EXPECT_TRUE(pic.px != before) << "frame " << f << ": refresh " << k << " shows refresh " << k - 1;
      }
      before = pic.px;
      const auto rf = t.refresh.find({f, k});
      const auto ow = own.find({f, k});
      if (rf == t.refresh.end() || ow == own.end() || !rf->second.lerp) continue;
      const double alpha = std::min(1.0, std::max(0.0, rf->second.alpha));
      const ObjRow &o = *ow->second;
      const Line want = horizon(blend16(o.a[0], o.b[0], alpha), blend16(o.a[1], o.b[1], alpha), pic.n, pic.fx,
                                pic.fy);
      const Line frame_k = horizon(o.b[0], o.b[1], pic.n, pic.fx, pic.fy);
      const Fit seen = seen_horizon(pic);
      if (seen.points < 100) continue;  // too little of the horizon in view
      measured++;
      const std::string where = "frame " + std::to_string(f) + " refresh " + std::to_string(k) + " alpha " +
                                std::to_string(alpha);
      EXPECT_NEAR(seen.slope, want.slope(), 0.003) << where;
      // Within a pixel and a half: the rows of the band edge and the sine
      // table's rounding.
      EXPECT_NEAR(seen.y_mean, want.y_at(seen.x_mean), 1.5) << where;
      if (std::fabs(want.slope() - frame_k.slope()) > 0.003) {
        told_apart++;
        EXPECT_LT(std::fabs(seen.slope - want.slope()), std::fabs(seen.slope - frame_k.slope())) << where;
      }
    }
  }
  EXPECT_EQ(pictures, 4 * int(kTurnLast - kTurnFirst + 1));
  EXPECT_GE(measured, 20);
  EXPECT_GE(told_apart, 10);
}

// The pieces of tracer (pure red: no green or blue, the only such colour of
// the flight's 3D window) in a picture's 3D window, and how many of them
// are drawn at canvas resolution: not whole classic pixel blocks, not a
// level or upright run (the classic HUD lines' redraw covers whole blocks'
// rows or columns), and not a line from one block's centre to another's
// (the classic HUD lines' slanted redraw), i.e. with an end off the grid
// of classic pixels.
struct TracerPieces {
  int pieces = 0, fine = 0;
  long pixels = 0;
};
TracerPieces tracer_pieces(const Picture &p) {
  const int32_t w = 320 * p.n, h = 90 * p.n;
  std::vector<uint8_t> red(size_t(w) * size_t(h), 0);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint32_t c = p.rgb(p.fx + x, p.fy + y);
      red[size_t(y) * size_t(w) + size_t(x)] = (c >> 16) != 0 && (c & 0xFFFF) == 0;
    }
  TracerPieces t;
  const int32_t mid = (p.n - 1) / 2;
  auto centre = [&](std::pair<int32_t, int32_t> q) { return q.first % p.n == mid && q.second % p.n == mid; };
  for (int32_t y0 = 0; y0 < h; y0++)
    for (int32_t x0 = 0; x0 < w; x0++) {
      if (red[size_t(y0) * size_t(w) + size_t(x0)] != 1) continue;
      std::vector<std::pair<int32_t, int32_t>> piece, todo{{x0, y0}};
      red[size_t(y0) * size_t(w) + size_t(x0)] = 2;
      while (!todo.empty()) {
        const auto q = todo.back();
        todo.pop_back();
        piece.push_back(q);
        for (int32_t dy = -1; dy <= 1; dy++)
          for (int32_t dx = -1; dx <= 1; dx++) {
            const int32_t x = q.first + dx, y = q.second + dy;
            if (x < 0 || y < 0 || x >= w || y >= h || red[size_t(y) * size_t(w) + size_t(x)] != 1) continue;
            red[size_t(y) * size_t(w) + size_t(x)] = 2;
            todo.push_back({x, y});
          }
      }
      t.pieces++;
      t.pixels += long(piece.size());
      int32_t xl = w, xh = -1, yl = h, yh = -1;
      for (const auto &q : piece)
        xl = std::min(xl, q.first), xh = std::max(xh, q.first), yl = std::min(yl, q.second), yh = std::max(yh, q.second);
      // Whole blocks: every block the piece touches is full.
      bool blocks = true;
      for (const auto &q : piece) {
        const int32_t bx = q.first / p.n * p.n, by = q.second / p.n * p.n;
        for (int32_t j = 0; j < p.n && blocks; j++)
          for (int32_t i = 0; i < p.n && blocks; i++)
            if (bx + i >= w || by + j >= h || red[size_t(by + j) * size_t(w) + size_t(bx + i)] == 0) blocks = false;
      }
      if (blocks || xl == xh || yl == yh) continue;
      // The ends along the longer extent.
      std::pair<int32_t, int32_t> a = piece[0], b = piece[0];
      for (const auto &q : piece) {
        const bool wide = xh - xl >= yh - yl;
        const auto key = [&](std::pair<int32_t, int32_t> v) {
          return wide ? std::make_pair(v.first, v.second) : std::make_pair(v.second, v.first);
        };
        if (key(q) < key(a)) a = q;
        if (key(b) < key(q)) b = q;
      }
      if (!(centre(a) && centre(b))) t.fine++;
    }
  return t;
}

// The display refreshes of the run with four refreshes a frame, one digest
// per stream frame of its refreshes' picture hashes in order (the
// K390_DISP_HASH lines), against the stored ones: the refreshes' pixels
// stay as they were while their code changes (renewed, after a deliberate
// change, with K390_RENEW_SORTIE_HASHES=1 and this test).
const std::string kDisplayGolden = std::string(K390_TEST_SOURCE_DIR) + "/golden/sortie_display_hashes.txt";

std::string display_digests(const std::string &lines) {
  std::string out, seq;
  long cur = -1;
  auto close = [&] {
    if (cur < 0) return;
    out += std::to_string(cur) + " " + fx_fnv_hex(seq) + "\n";
  };
  size_t at = 0;
  while (at < lines.size()) {
    const size_t end = lines.find('\n', at);
    const std::string line = lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? lines.size() : end + 1;
    long frame = 0;
    int refresh = 0;
    char size[32] = {}, hash[32] = {};
    if (std::sscanf(line.c_str(), "%ld %d %31s %31s", &frame, &refresh, size, hash) != 4) continue;
    if (frame != cur) {
      close();
      cur = frame;
      seq.clear();
    }
    seq += std::to_string(refresh) + " " + size + " " + hash + ";";
  }
  close();
  return out;
}

void check_display_hashes(const std::string &path) {
  const std::string got = display_digests(fx_read_file(path));
  ASSERT_FALSE(got.empty()) << path;
  const char *renew = std::getenv("K390_RENEW_SORTIE_HASHES");
  if (renew && renew[0] == '1') {
    std::ofstream out(kDisplayGolden, std::ios::binary | std::ios::trunc);
    out << got;
    ASSERT_TRUE(out.good()) << kDisplayGolden;
    return;
  }
  const std::string stored = fx_read_file(kDisplayGolden);
  ASSERT_FALSE(stored.empty()) << "no stored digests at " << kDisplayGolden;
  if (stored == got) return;
  size_t a = 0;
  while (a < stored.size() && a < got.size() && stored[a] == got[a]) a++;
  const size_t line = stored.rfind('\n', a == 0 ? 0 : a - 1);
  const size_t from = line == std::string::npos ? 0 : line + 1;
  ADD_FAILURE() << "the display refreshes differ first in stream frame (stored, then this run): "
                << stored.substr(from, stored.find('\n', from) - from) << " / "
                << got.substr(from, got.find('\n', from) - from);
}

// The gun burst, the missile's kill and the bomb run: tracers, sprites and
// the target box are counted among the shapes drawn at canvas resolution, and pictures of the burst (when a prefix is given) show pieces of tracer drawn at
// canvas resolution, while before the burst there is no tracer pixel in
// the 3D window.
void check_tracers(const std::string &out, const std::string &prefix) {
  const size_t at = out.find("display-overlays: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  EXPECT_GT(number_after(line, "tracers "), 0) << line;
  // The heat seeker's hit on the fighter ahead: the fireball's frames and
  // the smoke the falling fighter lays.
  EXPECT_GT(number_after(line, "sprites "), 0) << line;
  // The ground mode's box round the target the TV picked.
  EXPECT_GT(number_after(line, "target boxes "), 0) << line;
  if (prefix.empty()) return;
  Picture before;
  ASSERT_TRUE(read_picture(dump_name(prefix, kBeforeBurst, 1), &before));
  ASSERT_GT(before.n, 1);
  EXPECT_EQ(tracer_pieces(before).pixels, 0) << "tracer pixels before the burst";
  int pieces = 0, fine = 0;
  for (long f : kBurstFrames) {
    Picture p;
    ASSERT_TRUE(read_picture(dump_name(prefix, f, 1), &p)) << f;
    const TracerPieces t = tracer_pieces(p);
    pieces += t.pieces;
    fine += t.fine;
  }
  EXPECT_GT(fine, 0) << pieces << " pieces of tracer in the burst";
}

TEST(SortieVivid, TheMapsTerrainMatchesTheScopeIsRedrawnPerRefreshAndKeptFramesReplay) {
  const std::string root = fx_temp_dir("sortie-vivid");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs", replay = root + "/replay.txt";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  const std::string trace_path = root + "/trace.txt", dumps = root + "/dumps";
  ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
  const std::string prefix = dumps + "/d", frames = dump_frames();
  std::vector<std::string> args = {"--game-dir", game, "--headless", "--fps", "60", "--fps-trace", trace_path};
  std::vector<std::pair<const char *, const char *>> env = {{"K390_VCLOCK", "1"},
                                                            {"K390_KEYS", fx_whole_game_keys},
                                                            {"K390_MAP_CHECK", "1"},
                                                            {"K390_LOG_DIR", logs.c_str()},
                                                            // Four frames from take-off to past the scope (the
                                                            // map shown in most), each replayed once per thread
                                                            // count.
                                                            {"K390_REFRESH_REPLAY", replay.c_str()},
                                                            {"K390_REPLAY_FRAMES", "4"},
                                                            {"K390_REPLAY_EVERY", "300"},
                                                            {"K390_REPLAY_REPEATS", "1"}};
  const std::string disp_hashes = root + "/display_hashes.txt";
  if (kPictures) {
    args.insert(args.end(), {"--fps-test", "4"});
    env.push_back({"K390_DISP_DUMP", prefix.c_str()});
    env.push_back({"K390_DISP_DUMP_FRAMES", frames.c_str()});
    env.push_back({"K390_DISP_HASH", disp_hashes.c_str()});
  }
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 1800, root, env);
  ASSERT_EQ(r.code, 0) << r.err;
  const size_t line = r.out.find("display-map: ");
  ASSERT_NE(line, std::string::npos) << r.out;
  const std::string map = r.out.substr(line, r.out.find('\n', line) - line);
  long long renders = -1, inside = -1;
  const size_t tc = map.find("terrain check ");
  ASSERT_NE(tc, std::string::npos) << map;
  ASSERT_EQ(std::sscanf(map.c_str() + tc, "terrain check %lld renders, %lld pixels differ inside", &renders, &inside), 2)
      << map;
  EXPECT_GT(renders, 0) << map;
  EXPECT_EQ(inside, 0) << map;
  EXPECT_NE(map.find("frames, 0 differ;"), std::string::npos) << map;
  EXPECT_GT(number_after(map, "; scope "), 0) << map;

  const Trace t = read_trace(trace_path);
  check_scope(t, kPictures);
  check_tracers(r.out, kPictures ? prefix : std::string());
  if (kPictures) check_horizon(t, prefix);
  if (kPictures) check_display_hashes(disp_hashes);

  std::ifstream f(replay);
  const std::string times((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int kept = -1, w = 0, h = 0, wide = -1, pool = 0, mismatches = -1, first = 0;
  ASSERT_EQ(std::sscanf(times.c_str(), "replay frames %d size %dx%d wide %d pool %d mismatches %d first %d", &kept,
                        &w, &h, &wide, &pool, &mismatches, &first),
            7)
      << times;
  EXPECT_EQ(kept, 4) << times;
  EXPECT_EQ(mismatches, 0) << "the first kept frame that redrew otherwise: " << first;
  // One line of times per thread count.
  for (const char *row : {"threads 1 repeat 0 frames 4 ", "threads 8 repeat 0 frames 4 "})
    EXPECT_NE(times.find(row), std::string::npos) << times;
  fx_remove_tree(root);
}

// A game whose flight, after the same set-up, mission and take-off as the
// whole game's, zooms the moving map in and out (z, x), rolls and switches
// the left display (F3); the flight ends on its 319th frame
// (K390_SORTY_FRAMES 318), and the keys after it step through the
// debriefing and quit the shell. The left display's camera picture, a 3D
// view of its own with a smaller sky and ground, is drawn after the 317th
// frame's refresh.
const char *const kCameraFlightKeys =
    "0.2:31,0.4:03,14:39,20:50,20.5:53,21:2A+31,21.3:2A+12,21.6:2A+11,22:1C,23:01,24:4B,24.5:4B,25:4B,"
    "25.5:4B,26:4B,26.5:1C,29:4D,29.5:4D,30:48,30.5:48,31:1C,31.5:50,32:50,32.5:50,33:1C,33.5:50,34:50,"
    "34.5:50,35:50,35.5:1C,38:4B,38.5:4B,39:4B,39.5:4B,40:1C,42:39,43:39,44:39,45:50,46:4D,47:4D,48:4D,"
    "49:1C,51:4B,51.5:4B,52:4B,52.5:4B,53:4B,53.5:4B,54:4B,54.5:4B,55:48,56:4B,56.5:4B,57:1C,58:50,"
    "58.5:4D,59:4D,59.5:4D,60:1C,61:4D,61.5:4D,62:4D,62.5:4D,63:4D,63.5:4D,64:4D,64.5:4D,65:48,66:1C,"
    "68:1C,70:2A+0D,71:0B,76:50p,78:50r,80:07,"
    "82:2C,84:2C,86:2C,88:2C,89:4Dp,92:2D,94:2D,95:4Dr,96:3D,100:3D,102:2D,104:2D,105:4Bp,106:2D,108:2C,"
    "110:3D,111:4Br,112:2C,114:2C,116:3D,118:2D,120:2D,"
    "156.0:01,156.5:39,157.0:01,157.5:39,158.0:01,158.5:39,159.0:01,159.5:39,160.0:01,160.5:39,161.0:01,"
    "161.5:39,162.0:01,162.5:39,163.0:01,163.5:39,164.0:01,164.5:39,165.0:01,165.5:39,166.0:01,166.5:39,"
    "167.0:01,167.5:39,168.0:01,168.5:39,169.0:01,169.5:39,170.0:01,170.5:39,171.0:01,171.5:39,172.0:01,"
    "172.5:39,173.0:01,173.5:39,186.0:38+10,187.0:15";

// The check render of every refresh is drawn from the frame start as the
// refresh is, also in the frame after the camera picture: each refresh
// agrees with its check render pixel for pixel.
TEST(SortieVivid, EveryRefreshAgreesWithItsCheckRenderAfterTheCameraPicture) {
  const std::string root = fx_temp_dir("sortie-check");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  // Each of the flight's frames is a stream frame with one refresh.
  constexpr long kFrames = 319;
  const FxRun r = fx_run_program(
      K390_VIVID_BIN, {"--game-dir", game, "--headless", "--fps", "60", "--fps-test", "1", "--fps-check"}, 600, root,
      {{"K390_VCLOCK", "1"}, {"K390_KEYS", kCameraFlightKeys}, {"K390_SORTY_FRAMES", "318"}, {"K390_LOG_DIR", logs.c_str()}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(number_after(r.out, "display: "), kFrames) << r.out;
  EXPECT_EQ(number_after(r.out, "refreshes in "), kFrames) << r.out;
  const size_t at = r.out.find("fps-check: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at),
            "fps-check: " + std::to_string(kFrames) + " refreshes compared, 0 differ, 0 pixels differ");
  fx_remove_tree(root);
}

}  // namespace

namespace {

// The whole game's sortie in the wide view, one size and set of options a
// row: every refresh beside the classic frame is searched for holes (a
// black pixel between two that are not: a cell of the sky and ground no
// band painted), by day and by night; with --fps-check, at render scale 2
// in a canvas the live frame does not widen, every refresh also agrees
// with its check render, drawn from the same frame start the canonical way
// (a frame start whose picture the refreshes took something of would make
// the two differ).
struct WideRun {
  const char *name;
  std::vector<std::string> args;
  long long refreshes;  // the refreshes the check compares, 0 when it does not run
};

class SortieWide : public ::testing::TestWithParam<WideRun> {};

TEST_P(SortieWide, NoHoleBesideTheFrameAndEveryRefreshAgreesWithItsCheck) {
  const WideRun &w = GetParam();
  const std::string root = fx_temp_dir("sortie-wide");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  std::vector<std::string> args = {"--game-dir", game, "--headless"};
  args.insert(args.end(), w.args.begin(), w.args.end());
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 900, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_HOLE_CHECK", "1"},
                                  {"K390_LOG_DIR", logs.c_str()}});
  ASSERT_EQ(r.code, 0) << r.err;
  const size_t at = r.out.find("hole-check: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string holes = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_GT(number_after(holes, "hole-check: "), 1000) << holes;
  EXPECT_EQ(number_after(holes, "refreshes, "), 0) << holes;
  if (w.refreshes) {
    const size_t c = r.out.find("fps-check: ");
    ASSERT_NE(c, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(c, r.out.find('\n', c) - c),
              "fps-check: " + std::to_string(w.refreshes) + " refreshes compared, 0 differ, 0 pixels differ");
  }
  fx_remove_tree(root);
}

// The sortie's flight has 1200 frames, each a stream frame.
const WideRun kWideRuns[] = {
    {"full_hd_smooth", {"--wide-test", "1920x1080", "--smooth-shading", "--fps-test", "1"}, 0},
    {"odd_night", {"--wide-test", "1283x725", "--true-night", "--fps-test", "1"}, 0},
    {"scale2_check", {"--wide", "--render-scale", "2", "--fps-check", "--fps-test", "2"}, 2400},
};

INSTANTIATE_TEST_SUITE_P(Sizes, SortieWide, ::testing::ValuesIn(kWideRuns),
                         [](const ::testing::TestParamInfo<WideRun> &i) { return std::string(i.param.name); });

}  // namespace

// The whole game of the key script in a real window: the same run as the
// headless one, with a snapshot every second and the last picture of every
// program (named after it) kept in the test's output folder for a person to
// look at; the flight's pictures are checked for sky, ground, the HUD and
// motion.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "fixtures/sortie_hashes.h"
#include "fixtures/test_dirs.h"
#include "fixtures/sorty_image.h"
#include "fixtures/whole_game.h"
#include "window/png_read.h"
#include "support/window_needs.h"

namespace {

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> v;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

bool is_png(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  return in && std::string(sig + 1, 3) == "PNG";
}

// A snapshot pixel against a 6-bit palette colour, within rounding.
bool same_colour(uint32_t px, int set, int i) {
  for (int ch = 0; ch < 3; ch++) {
    const int got = int(px >> (16 - 8 * ch)) & 0xFF, want = fx_sorty_pal(set, i, ch) * 255 / 63;
    if (std::abs(got - want) > 2) return false;
  }
  return true;
}

// The brightest channel of every sky and ground band colour of every set,
// the least of them (8-bit): a pixel darker than that in all three
// channels is neither sky nor ground.
int band_floor() {
  static const int floor = [] {
    int f = 255;
    for (int set : {FX_PAL_DAY, FX_PAL_NIGHT, FX_PAL_DUSK})
      for (int i = 112; i < 144; i++) {
        int top = 0;
        for (int ch = 0; ch < 3; ch++) top = std::max(top, fx_sorty_pal(set, i, ch) * 255 / 63);
        f = std::min(f, top);
      }
    return f;
  }();
  return floor;
}

// A pixel darker than every sky and ground band: a shape's (the missile
// just out of the bay passes the eye as a dark slab).
bool darker_than_bands(uint32_t px) {
  const int r = int(px >> 16) & 0xFF, g = int(px >> 8) & 0xFF, b = int(px) & 0xFF;
  return std::max({r, g, b}) < band_floor() - 2;
}

// The least amount (8-bit) by which a sky band's blue exceeds its red and
// its green, over every sky band of every set. The night set tints its
// greys blue a little (a building's wall), far less than any sky band:
// half that amount tells them apart.
int sky_margin() {
  static const int margin = [] {
    int m = 255;
    for (int set : {FX_PAL_DAY, FX_PAL_NIGHT, FX_PAL_DUSK})
      for (int i = 128; i < 144; i++) {
        const int r = fx_sorty_pal(set, i, 0) * 255 / 63, g = fx_sorty_pal(set, i, 1) * 255 / 63,
                  b = fx_sorty_pal(set, i, 2) * 255 / 63;
        m = std::min(m, b - std::max(r, g));
      }
    return m;
  }();
  return margin;
}

// Sky (1) or ground (2) by the planted palettes' rule, 0 neither (a
// shape darker than any band, or a grey one, included).
int sky_or_ground(uint32_t px) {
  if (darker_than_bands(px)) return 0;
  const int r = int(px >> 16) & 0xFF, g = int(px >> 8) & 0xFF, b = int(px) & 0xFF;
  if (2 * (b - std::max(r, g)) >= sky_margin()) return 1;
  return b < r && b < g ? 2 : 0;
}

// The attitude of the view in a flight snapshot, from the flight's trace.
struct SnapView {
  unsigned pitch = 0, roll = 0, heading = 0, mode = 0, layout = 0, zoom = 0;
};

// The "[SORTY] snapshot" lines of a run's trace, by snapshot number.
std::map<int, SnapView> snapshot_views(const std::string &out) {
  std::map<int, SnapView> m;
  size_t at = 0;
  while ((at = out.find("[SORTY] snapshot ", at)) != std::string::npos) {
    int n = -1;
    SnapView v;
    if (std::sscanf(out.c_str() + at, "[SORTY] snapshot %d: pitch %x, roll %x, heading %x, view %x, layout %u, zoom %u",
                    &n, &v.pitch, &v.roll, &v.heading, &v.mode, &v.layout, &v.zoom) == 7)
      m[n] = v;
    at++;
  }
  return m;
}

// The horizon row at column x of the front cockpit's 3D view, by the sky
// pass's rule: the horizon line lies at offset g = 256 sin(pitch) /
// max(cos(pitch), 1/64) from the view centre (159, 52) (row 60 and half
// the offset with the second HUD layout; the offset shifted up by the view
// zoom), at right angles to the roll, rows taken at three quarters for the
// aspect; nose up lowers it, a roll to the right raises its right end.
double horizon_row(const SnapView &v, int x) {
  const double turn = 2 * std::acos(-1.0) / 65536;
  const double p = int16_t(v.pitch) * turn, r = int16_t(v.roll) * turn;
  double g = 256 * std::sin(p) / std::max(std::cos(p), 1.0 / 64);
  g *= double(1 << std::min(v.zoom, 15u));
  double cy = 52;
  if (v.layout) g /= 2, cy = 60;
  return cy + 0.75 * (g - std::sin(r) * (x - 159)) / std::cos(r);
}

// Sky (1) or ground (2) as sky_or_ground, 0 for the HUD's colours (day 15
// and 10, and 7) drawn over the view.
int view_colour(uint32_t px) {
  for (int i : {7, 10, 15})
    if (same_colour(px, FX_PAL_DAY, i)) return 0;
  return sky_or_ground(px);
}

// The flight's snapshots: the unnamed ones just before SORTY's last picture.
std::vector<std::string> flight_snapshots(std::vector<std::string> files) {
  std::sort(files.begin(), files.end());
  std::vector<std::string> v;
  for (size_t i = 0; i < files.size(); i++) {
    if (files[i].find("_sorty.") == std::string::npos) continue;
    for (size_t j = i; j-- > 0 && files[j].find('_') == std::string::npos && files[j].size() > 4;)
      v.insert(v.begin(), files[j]);
  }
  return v;
}

// Plays the key script's whole game in a window (extra: more options) and
// checks that it took the scripted path: a flight, its debriefing, and the
// quit at the second shell.
FxRun play_in_window(const std::string &root, const std::string &snaps, const std::vector<std::string> &extra,
                     const char *snapshot_dir = nullptr) {
  const std::string game = root + "/game", logs = root + "/logs";
  EXPECT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  EXPECT_EQ(mkdir(logs.c_str(), 0700), 0);
  std::vector<std::string> args = {"--game-dir", game, "--trace"};
  args.insert(args.end(), extra.begin(), extra.end());
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 900, root,
                                 {{"SDL_VIDEO_DRIVER", "x11"},
                                  {"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_SNAPSHOT_DIR", snapshot_dir ? snapshot_dir : snaps.c_str()},
                                  {"K390_LOG_DIR", logs.c_str()}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ZAD.EXE exit code 23h"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("quit: RUZOZ returned 0"), std::string::npos) << r.out;
  return r;
}

TEST(WholeGameWindow, EveryProgramLeavesItsSnapshot) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
  const std::string root = fx_temp_dir("wholegame-window");
  ASSERT_FALSE(root.empty());
  const char *kept = std::getenv("K390_TEST_OUTPUT_DIR");
  std::string snaps = kept && kept[0] ? kept : root + "/snapshots";
  if (kept && kept[0]) {
    // Each run starts its outputs afresh.
    fx_remove_tree(snaps);
    ASSERT_EQ(system(("mkdir -p '" + snaps + "'").c_str()), 0);
  } else {
    ASSERT_EQ(mkdir(snaps.c_str(), 0700), 0);
  }
  const FxRun run = play_in_window(root, snaps, {});
  const std::map<int, SnapView> views = snapshot_views(run.out);
  const std::vector<std::string> files = names_in(snaps);
  for (const char *prog : {"revaz", "hgt_logo", "rizivo", "relay", "ruzoz", "sorty", "zad"}) {
    int found = 0;
    for (const std::string &f : files)
      if (f.size() > 4 && f.find(std::string("_") + prog + ".") != std::string::npos && is_png(snaps + "/" + f)) found++;
    EXPECT_GE(found, 1) << prog;
  }

  // The flight's pictures: in each, the edge columns of the 3D view run
  // from sky (at the top) to ground (below), never ground above sky, and
  // in the front view sky and ground lie either side of the horizon row
  // the traced attitude gives; pictures a second apart differ;
  // and in the cockpit the HUD's colour (day 15 or night 10) is drawn in
  // the view.
  const std::vector<std::string> flight = flight_snapshots(files);
  EXPECT_GE(flight.size(), 5u);
  std::vector<uint32_t> prev;
  int cockpit_pictures = 0, horizon_pictures = 0, flashes = 0, near_shapes = 0;
  for (const std::string &f : flight) {
    SCOPED_TRACE(f);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(png_read::read_png(snaps + "/" + f, &w, &h, &px));
    const int k = w / 320;
    ASSERT_GE(k, 1);
    if (!prev.empty()) {
      EXPECT_NE(px, prev) << "the same picture as a second before";
    }
    prev = px;
    // A missile hit flashes the view in one colour (the HUD and the shapes
    // drawn over it): neither sky nor ground to check.
    // A shape close to the eye (a store just released) covers much of it:
    // too little sky and ground left to place a horizon.
    std::map<uint32_t, int> view_colours;
    int samples = 0, commonest = 0, dark = 0;
    for (int y = 0; y <= 90; y += 3)
      for (int x = 0; x < 320; x += 16, samples++) {
        const uint32_t c = px[size_t(y * k + k / 2) * size_t(w) + size_t(x * k + k / 2)];
        commonest = std::max(commonest, ++view_colours[c]);
        dark += darker_than_bands(c);
      }
    if (5 * commonest > 4 * samples) {
      flashes++;
      continue;
    }
    if (3 * dark > samples) {
      near_shapes++;
      continue;
    }
    for (int x : {8, 311}) {
      int seen_ground = -1, sky = 0, ground = 0, shape = 0;
      for (int y = 20; y <= 88; y += 2) {
        const uint32_t p = px[size_t(y * k) * size_t(w) + size_t(x * k + k / 2)];
        const int c = sky_or_ground(p);
        if (c == 0) {
          shape++;
        } else if (c == 1) {
          sky++;
          EXPECT_LT(seen_ground, 0) << "sky at row " << y << " below ground at row " << seen_ground << ", column " << x;
        } else if (c == 2) {
          ground++;
          if (seen_ground < 0) seen_ground = y;
        }
      }
      // The scenery close to the eye (a building, a hill's face) may cover
      // most of a column, but some of the backdrop shows at each edge.
      EXPECT_GE(sky + ground, 10) << "column " << x << ": " << sky << " sky, " << ground << " ground, " << shape
                                  << " shape of 35";
    }
    // Sky above and ground below the horizon row the attitude gives, in
    // five columns of the front view's window (rows 0..90), within a few
    // rows for the frame between the drawn attitude and the shown one.
    const auto view = views.find(std::atoi(f.c_str() + 4));
    ASSERT_NE(view, views.end()) << "no attitude traced for this snapshot";
    const SnapView &v = view->second;
    if (v.mode == 0 && std::fabs(std::cos(int16_t(v.roll) * 2 * std::acos(-1.0) / 65536)) > 0.25) {
      horizon_pictures++;
      const bool upright = std::cos(int16_t(v.roll) * 2 * std::acos(-1.0) / 65536) > 0;
      // Shapes in the view (aircraft in the sky, sites on the ground) may
      // cover a few of the pixels: at most one in twenty is off its side.
      int placed = 0, wrong = 0;
      std::string first_wrong;
      for (int x : {8, 80, 159, 240, 311}) {
        const double hy = horizon_row(v, x);
        for (int y = 0; y <= 90; y++) {
          const int c = view_colour(px[size_t(y * k + k / 2) * size_t(w) + size_t(x * k + k / 2)]);
          if (c == 0 || std::fabs(y - hy) <= 4) continue;
          placed++;
          if (c == ((y < hy) == upright ? 1 : 2)) continue;
          if (wrong++ == 0)
            first_wrong = std::string(c == 1 ? "sky" : "ground") + " at column " + std::to_string(x) + ", row " +
                          std::to_string(y) + " where the horizon row is " + std::to_string(hy);
        }
      }
      EXPECT_GE(placed, 200) << "too few sky or ground pixels in the five columns";
      EXPECT_LE(20 * wrong, placed) << wrong << " of " << placed << " pixels on the wrong side, first " << first_wrong
                                    << " (pitch " << std::hex << v.pitch << ", roll " << v.roll << ")";
    }
    // After the ejection the view is outside, without the cockpit panel
    // below the 3D view and without the HUD.
    const bool cockpit = sky_or_ground(px[size_t(150 * k) * size_t(w) + size_t(8 * k)]) != 2;
    cockpit_pictures += cockpit;
    if (!cockpit) continue;
    bool hud = false;
    for (int y = 0; y < 91 * k && !hud; y++)
      for (int x = 0; x < w && !hud; x++) hud = same_colour(px[size_t(y) * size_t(w) + size_t(x)], FX_PAL_DAY, 15) ||
                                                same_colour(px[size_t(y) * size_t(w) + size_t(x)], FX_PAL_DAY, 10);
    EXPECT_TRUE(hud) << "no HUD colour in the view";
    // The attitude ball shows through its bezel's keyed window (32 x 28
    // from 265, 140): sky and ground, not one colour.
    std::set<uint32_t> ball;
    for (int y = 141; y < 168; y++)
      for (int x = 266; x < 297; x++) ball.insert(px[size_t(y * k + k / 2) * size_t(w) + size_t(x * k + k / 2)]);
    EXPECT_GT(ball.size(), 1u) << "the attitude ball's window is one colour";
  }
  EXPECT_GE(cockpit_pictures, 5);
  EXPECT_GE(horizon_pictures, 5);
  EXPECT_LE(flashes, 3) << "more flashed pictures than a few hits give";
  EXPECT_LE(near_shapes, 3) << "more pictures covered by a shape than a few releases give";
  fx_remove_tree(root);
}

// On the screen the run is the headless one: the same hashes of the data
// segment, the classic picture and, in a window of the default size, the
// canvas at every flight frame, and the same roster, as the stored
// sequence holds them. Full screen puts the real pointer over the shell's
// menus and moves the focus; while a key script plays, neither may change
// the run (its canvas is the screen's size, so only its canvas differs).
void ExpectTheHeadlessHashSequence(bool full) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build checks its headless run against the sequence";
#endif
  std::ifstream g(fx_sortie_golden_path(K390_TEST_SOURCE_DIR), std::ios::binary);
  const FxSortieHashes want = fx_sortie_parse(std::string(std::istreambuf_iterator<char>(g), {}));
  ASSERT_FALSE(want.frames.empty());
  const std::string root = fx_temp_dir("wholegame-hash");
  ASSERT_FALSE(root.empty());
  const std::string hashes = root + "/hashes.txt";
  std::vector<std::string> args = {"--sandbox-hash", hashes};
  if (full) args.push_back("--fullscreen");
  // No snapshots: the stored sequence is taken without them.
  play_in_window(root, root, args, "");
  std::ifstream h(hashes, std::ios::binary), ro(root + "/game/ROSTER.FIL", std::ios::binary);
  FxSortieHashes got = fx_sortie_from_hash_file(std::string(std::istreambuf_iterator<char>(h), {}));
  got.roster = fx_fnv_hex(std::string(std::istreambuf_iterator<char>(ro), {}));
  EXPECT_EQ(fx_sortie_first_difference(want, got, true, !full), "");
  fx_remove_tree(root);
}

// Each is a test of its own: the whole game played in a window takes
// minutes on a loaded machine.
TEST(WholeGameWindow, TheSortieInAWindowGivesTheHeadlessHashSequence) { ExpectTheHeadlessHashSequence(false); }

TEST(WholeGameWindow, TheSortieInFullScreenGivesTheHeadlessHashSequence) { ExpectTheHeadlessHashSequence(true); }

}  // namespace

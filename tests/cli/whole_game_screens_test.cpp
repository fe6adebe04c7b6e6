// What the screens of the whole synthetic game show: every program's last
// picture has at least eight colours and carries its marker, the name the
// folder's art writes into each picture (the set-up program's banner, the
// logo's word, a picture's or animation's name), found glyph by glyph in
// the snapshot.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "fixtures/art_font.h"
#include "fixtures/game_art.h"
#include "fixtures/image_complete.h"
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "platform/prog.h"
#include "render3d/sorty_dg.h"
#include "window/png_read.h"

namespace {

// The sanitizers' build runs the game and the sheet's PNG work several
// times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kSlow = 4;
#else
constexpr unsigned kSlow = 1;
#endif

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(double x, double y) const {
    const int i = std::clamp(int(x), 0, w - 1), j = std::clamp(int(y), 0, h - 1);
    return px[size_t(j) * size_t(w) + size_t(i)] & 0xFFFFFF;
  }
  double brightness() const {
    double sum = 0;
    for (uint32_t p : px) sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
    return px.empty() ? 0 : sum / (3.0 * double(px.size()));
  }
  size_t colours() const {
    std::set<uint32_t> c;
    for (uint32_t p : px) c.insert(p & 0xFFFFFF);
    return c.size();
  }
};

// Whether text, drawn in the 5 x 7 font at (x, y) and scale s in units of
// (ux, uy) snapshot pixels, shows: nine in ten of its set cells in one
// colour, and at most one in ten of its clear cells in that colour.
bool shows_text(const Picture &p, const std::string &text, int x, int y, int s, double ux, double uy) {
  std::vector<uint32_t> on, off;
  for (size_t i = 0; i < text.size(); i++) {
    const uint8_t *g = fx_glyph(text[i]);
    for (int r = 0; r < FX_GLYPH_H; r++)
      for (int b = 0; b < FX_GLYPH_W; b++) {
        const double cx = (x + (6 * int(i) + b) * s + s / 2.0) * ux, cy = (y + r * s + s / 2.0) * uy;
        ((g[r] & (0x10 >> b)) ? on : off).push_back(p.at(cx, cy));
      }
  }
  if (on.empty()) return false;
  std::map<uint32_t, int> n;
  for (uint32_t c : on) n[c]++;
  const auto mode = std::max_element(n.begin(), n.end(), [](auto &a, auto &b) { return a.second < b.second; });
  const long same_off = std::count(off.begin(), off.end(), mode->first);
  return mode->second * 10 >= int(on.size()) * 9 && same_off * 10 <= long(off.size());
}

// The names the folder's pictures and animations carry.
std::vector<std::string> art_names() {
  std::vector<std::string> v = {"256PIT"};
  for (const auto &e : fx_whole_game_options().extra) {
    const std::string &f = e.first;
    const size_t dot = f.rfind('.');
    if (dot != std::string::npos && (f.substr(dot) == ".PIC" || f.substr(dot) == ".PAN")) v.push_back(f.substr(0, dot));
  }
  return v;
}

// Which marker a snapshot shows, empty for none.
std::string marker(const Picture &p, const std::string &prog, const std::vector<std::string> &names) {
  const double ux = p.w / 320.0, uy = p.h / 200.0;
  if (prog == "revaz") {
    // Text rows 1..7 from column 0 of the 80 x 25 screen, letter by letter.
    const std::string b = fx_revaz_banner;
    for (size_t k = 0; k < b.size(); k++)
      if (b[k] != ' ' && !shows_text(p, std::string(1, b[k]), int(6 * k), 1, 1, p.w / 80.0, p.h / 25.0)) return "";
    return b;
  }
  if (prog == "hgt_logo") {
    // The series' last frame: the word at its own place.
    const FxArtLabel l = fx_art_logo_last();
    return shows_text(p, "VORN", l.x, l.y, l.s, ux, uy) ? "VORN" : "";
  }
  if (prog == "sorty") {
    const FxArtLabel l = fx_art_cockpit_label();
    return shows_text(p, "256PIT", l.x, l.y, l.s, ux, uy) ? "256PIT" : "";
  }
  for (const std::string &n : names) {
    const FxArtLabel l = fx_art_label(n);
    if (shows_text(p, n, l.x, l.y, l.s, ux, uy)) return n;
  }
  return "";
}

TEST(WholeGameScreens, EveryProgramsLastPictureHasEightColoursAndShowsItsMarker) {
  const std::string root = fx_temp_dir("wholegame-screens");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs", snaps = root + "/snaps";
  ASSERT_EQ(fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(snaps.c_str(), 0700), 0);
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless"}, kSlow * 600, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_SNAPSHOT_DIR", snaps.c_str()},
                                  {"K390_SNAPSHOT_MS", "200"},
                                  {"K390_LOG_DIR", logs.c_str()}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<std::string> files;
  if (DIR *d = opendir(snaps.c_str())) {
    while (const dirent *e = readdir(d))
      if (std::string(e->d_name).size() > 4 && std::string(e->d_name).compare(0, 4, "snap") == 0) files.push_back(e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  const std::vector<std::string> names = art_names();
  // A program's last picture: its snapshot at its end or, when it faded
  // its screen out before it left, the last one before it went black (at
  // least an eighth as bright as the brightest of its run) that shows its
  // marker. The snapshots between are taken on the wall clock, so on a
  // loaded machine the last screen before a fade may be caught only deep in
  // the fade, or not at all, and the one before it (the arming screen,
  // whose buttons lie over its label) stands last. The relay between
  // programs draws nothing of its own.
  std::set<std::string> seen;
  size_t first = 0;
  for (size_t i = 0; i < files.size(); i++) {
    const size_t us = files[i].find('_');
    if (us == std::string::npos) continue;
    const std::string prog = files[i].substr(us + 1, files[i].size() - 4 - us - 1);
    const size_t from = first;
    first = i + 1;
    if (prog == "relay") continue;
    seen.insert(prog);
    std::vector<double> lum;
    for (size_t j = from; j <= i; j++) {
      Picture p;
      ASSERT_TRUE(png_read::read_png(snaps + "/" + files[j], &p.w, &p.h, &p.px)) << files[j];
      lum.push_back(p.brightness());
    }
    const double top = *std::max_element(lum.begin(), lum.end());
    Picture last;
    std::string which;
    // The flight ends outside the aircraft, the pilot under his parachute
    // after the ejection: its last picture is the last from the cockpit.
    for (size_t j = i + 1; j-- > from;)
      if (top > 0 && lum[j - from] * 8 >= top) {
        which = files[j];
        ASSERT_TRUE(png_read::read_png(snaps + "/" + which, &last.w, &last.h, &last.px));
        if (marker(last, prog, names) != "") break;
        which.clear();
      }
    SCOPED_TRACE(files[i] + ", last picture " + which);
    ASSERT_FALSE(which.empty());
    EXPECT_GE(last.colours(), 8u);
    EXPECT_NE(marker(last, prog, names), "");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"revaz", "hgt_logo", "rizivo", "ruzoz", "sorty", "zad"}));

  // The contact sheet of the run: four 320 x 200 tiles a row, each under
  // an 11-row label, 4 pixels apart; the set-up program's tile first; the
  // flight's tiles (labelled with its name at (2, 2) of the label, in
  // white) at least two, 3 seconds apart in a flight of many more.
  const std::string sheet = root + "/sheet.png";
  const FxRun c = fx_run_program(K390_CONTACT_SHEET_BIN, {snaps, sheet, "3"}, kSlow * 120);
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  Picture s;
  ASSERT_TRUE(png_read::read_png(sheet, &s.w, &s.h, &s.px));
  ASSERT_EQ(s.w, 4 * 324 + 4);
  const int rows = (s.h - 4) / 215;
  EXPECT_EQ(s.h, rows * 215 + 4);
  EXPECT_TRUE(shows_text(s, "REVAZ", 6, 6, 1, 1, 1));
  int flight = 0;
  for (int k = 0; k < 4 * rows; k++) flight += shows_text(s, "SORTY", 6 + 324 * (k % 4), 6 + 215 * (k / 4), 1, 1, 1);
  EXPECT_GE(flight, 2);
  fx_remove_tree(root);
}

// Every palette of the folder, the palette files and the flight's
// palettes in its image, is a full ramp: 256 entries, no two alike.
TEST(WholeGameArt, EveryPaletteIsAFullRampOfDistinctColours) {
  const FxGameFolderOptions o = fx_whole_game_options();
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pals;
  for (const auto &e : o.extra)
    if (e.first.size() > 4 && e.first.compare(e.first.size() - 4, 4, ".PAL") == 0)
      for (size_t at = 0; at + 768 <= e.second.size(); at += 768)
        pals.push_back({e.first + "+" + std::to_string(at), {e.second.begin() + long(at), e.second.begin() + long(at + 768)}});
  std::vector<uint8_t> dg(0x10000, 0);
  for (const FxPlant &p : o.spec[PROG_SORTY].dgroup_plants)
    for (size_t i = 0; i < p.bytes.size() && p.off + i < dg.size(); i++) dg[p.off + i] = p.bytes[i];
  for (uint16_t at : {SORTY_CUR_PAL, SORTY_PAL_SET_A, SORTY_PAL_SET_B, SORTY_PAL_SET_C})
    pals.push_back({"SORTY:" + std::to_string(at), {dg.begin() + at, dg.begin() + at + 768}});
  ASSERT_GT(pals.size(), 10u);
  for (const auto &p : pals) {
    std::set<uint32_t> c;
    for (size_t i = 0; i < 256; i++) c.insert(uint32_t(p.second[3 * i] << 16 | p.second[3 * i + 1] << 8 | p.second[3 * i + 2]));
    EXPECT_EQ(c.size(), 256u) << p.first;
  }
}

}  // namespace

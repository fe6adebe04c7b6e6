// k390-contact-sheet: one PNG of a run's snapshots for a person to look at.
// Reads the snapshot folder the host writes (snapNNNN.png every interval
// while the screen changes, snapNNNN_<program>.png at each program's end)
// and lays out, in order, each program's last picture and, between them,
// one snapshot every few seconds (the flight's among them); each tile
// is labelled with its program, its time into the run (from the files'
// times) and its snapshot number. A program that faded its screen out
// before it left is shown by its last picture from before the fade.
//   k390-contact-sheet SNAPSHOT_DIR OUT.png [SECONDS]
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>
#include "fixtures/art_font.h"
#include "window/png_read.h"

namespace {

constexpr int TILE_W = 320, TILE_H = 200, LABEL_H = 11, COLS = 4, GAP = 4;

struct Snap {
  std::string file, prog;  // prog empty: a periodic snapshot
  double t;
};

double mtime(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

void put32(std::vector<uint8_t> &v, uint32_t w) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(w >> s));
}

void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  put32(out, uint32_t(data.size()));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

// An 8-bit RGB PNG, written under a temporary name and renamed into place.
bool write_png(const std::string &path, int w, int h, const std::vector<uint32_t> &px) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (size_t(w) * 3 + 1));
  for (int y = 0; y < h; y++) {
    raw.push_back(0);
    for (int x = 0; x < w; x++) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      raw.push_back(uint8_t(p >> 16)), raw.push_back(uint8_t(p >> 8)), raw.push_back(uint8_t(p));
    }
  }
  uLongf zn = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zn);
  if (compress2(z.data(), &zn, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;
  z.resize(zn);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put32(ihdr, uint32_t(w));
  put32(ihdr, uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  const std::string tmp = path + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// The mean of a snapshot's channels, 0 to 255 (0 when it cannot be read).
double brightness(const std::string &path) {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  if (!png_read::read_png(path, &w, &h, &px) || px.empty()) return 0;
  double sum = 0;
  for (uint32_t p : px) sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
  return sum / (3.0 * double(px.size()));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: k390-contact-sheet SNAPSHOT_DIR OUT.png [SECONDS]\n");
    return 2;
  }
  const std::string dir = argv[1], out = argv[2];
  const double every = argc == 4 ? std::atof(argv[3]) : 3.0;
  if (!(every > 0)) {
    std::fprintf(stderr, "k390-contact-sheet: %s: not a number of seconds above 0\n", argv[3]);
    return 2;
  }
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 8 && n.compare(0, 4, "snap") == 0 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n);
    }
    closedir(d);
  } else {
    std::fprintf(stderr, "k390-contact-sheet: %s: cannot read the folder\n", dir.c_str());
    return 1;
  }
  std::sort(names.begin(), names.end());
  std::vector<Snap> all;
  for (const std::string &n : names) {
    const size_t us = n.find('_');
    std::string prog = us == std::string::npos ? "" : n.substr(us + 1, n.size() - 4 - us - 1);
    for (char &c : prog) c = char(std::toupper(static_cast<unsigned char>(c)));
    all.push_back({n, prog, mtime(dir + "/" + n)});
  }
  if (all.empty()) {
    std::fprintf(stderr, "k390-contact-sheet: %s: no snapshots\n", dir.c_str());
    return 1;
  }
  // Each periodic snapshot belongs to the program whose end comes next.
  std::vector<Snap> pick;
  const double t0 = all.front().t;
  std::string owner;
  double last_shown = -1e9;
  for (size_t i = 0; i < all.size(); i++) {
    Snap s = all[i];
    if (s.prog.empty()) {
      owner.clear();
      for (size_t j = i + 1; j < all.size() && owner.empty(); j++) owner = all[j].prog;
      if (s.t - last_shown < every) continue;
      last_shown = s.t;
      s.prog = owner;
    }
    pick.push_back(s);
  }
  // A program that faded its screen out before it left is shown by its
  // last picture from before the fade: the last one at least half as
  // bright as its brightest.
  for (size_t k = 0, from = 0; k < pick.size(); k++) {
    const size_t at = size_t(std::find_if(all.begin(), all.end(), [&](const Snap &a) { return a.file == pick[k].file; }) -
                             all.begin());
    if (at >= all.size() || all[at].file.find('_') == std::string::npos) continue;
    std::vector<double> lum;
    for (size_t j = from; j <= at; j++) lum.push_back(brightness(dir + "/" + all[j].file));
    const double top = *std::max_element(lum.begin(), lum.end());
    for (size_t j = at + 1; j-- > from;)
      if (top > 0 && lum[j - from] * 2 >= top) {
        pick[k].file = all[j].file;
        pick[k].t = all[j].t;
        break;
      }
    from = at + 1;
  }
  pick.erase(std::unique(pick.begin(), pick.end(), [](const Snap &a, const Snap &b) { return a.file == b.file; }),
             pick.end());
  const int rows = int(pick.size() + COLS - 1) / COLS;
  const int sw = COLS * (TILE_W + GAP) + GAP, sh = rows * (TILE_H + LABEL_H + GAP) + GAP;
  std::vector<uint32_t> sheet(size_t(sw) * size_t(sh), 0x202020);
  for (size_t k = 0; k < pick.size(); k++) {
    const int x0 = GAP + int(k % COLS) * (TILE_W + GAP), y0 = GAP + int(k / COLS) * (TILE_H + LABEL_H + GAP);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (png_read::read_png(dir + "/" + pick[k].file, &w, &h, &px) && w > 0 && h > 0)
      for (int y = 0; y < TILE_H; y++)
        for (int x = 0; x < TILE_W; x++)
          sheet[size_t(y0 + LABEL_H + y) * size_t(sw) + size_t(x0 + x)] =
              px[size_t(y * h / TILE_H) * size_t(w) + size_t(x * w / TILE_W)];
    char label[64];
    std::snprintf(label, sizeof label, "%s %.1fS %s", pick[k].prog.c_str(), pick[k].t - t0,
                  pick[k].file.substr(4, 4).c_str());
    fx_text_plot(label, x0 + 2, y0 + 2, 1, [&](int x, int y) {
      if (x < sw && y < sh) sheet[size_t(y) * size_t(sw) + size_t(x)] = 0xFFFFFF;
    });
  }
  if (!write_png(out, sw, sh, sheet)) {
    std::fprintf(stderr, "k390-contact-sheet: %s: cannot write the sheet\n", out.c_str());
    return 1;
  }
  std::printf("contact sheet: %s (%zu pictures)\n", out.c_str(), pick.size());
  return 0;
}

// The frame probe (--mfd-probe PREFIX): one statistics line per page flip
// in PREFIX.txt about what the shown shadow, layers and composed canvas
// hold, and raw canvas dumps of the flips listed in K390_PROBE_FRAMES.
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_probe.h"
#include "vivid/vivid.h"
#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>

namespace {
// Stays open from one flip to the next; null means the next flip with a prefix set tries to open
// the text file.
FILE *probe_fp;
int probe_count;
bool probe_open_said;
// Nothing in this file writes these cells; dump() passes them as the shadow of its second image,
// so that image does not depend on the recorded shadow.
ShadowCell none[VIV_PAGE_PX];
uint16_t ident[VIV_PAGE_PX];
uint32_t colours[256];
uint32_t *img[2];
uint8_t *marks, *night_copy;
// Capacities count pixels, not bytes: fit() multiplies by the element size itself, four bytes for
// img and one for marks and night_copy.
size_t img_px[2], marks_px, night_px;

// These values also index cnt and ecnt in canvas_groups, so a new mark needs larger arrays and a
// higher bound in the tests there.
constexpr uint8_t MARK_BLACK = 0, MARK_ART = 1, MARK_WORLD = 2, MARK_VEC = 3, MARK_WORLD1 = 4;

// Makes *buf hold at least px elements. A buffer grows but never shrinks, and growing loses its
// old contents. After a failed allocation the pointer is null and the capacity 0, so a later call
// tries again.
template <typename T> bool fit(T **buf, size_t *have, size_t px) {
  if (px <= *have && *buf) return true;
  std::free(*buf);
  *buf = static_cast<T *>(std::malloc(px * sizeof(T)));
  *have = *buf ? px : 0;
  return *buf != nullptr;
}

const uint8_t *screen() { return seg_ptr(VIV_SHOWN_SEG); }

// A shadow cell describes its pixel only while the colour it recorded still equals the byte on the
// shown page; the counts below leave out pixels where the two differ.
bool valid(uint32_t off) { return sh_shown[off].colour == screen()[off]; }

void read_colours() {
  for (int i = 0; i < 256; i++) {
    uint8_t r, g, b;
    vga_dac_get(uint8_t(i), &r, &g, &b);
    r &= 63;
    g &= 63;
    b &= 63;
    // Widens six bits to eight by repeating the top two bits at the bottom, so that full scale
    // stays full: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
    colours[i] = uint32_t((r << 2) | (r >> 4)) << 16 | uint32_t((g << 2) | (g >> 4)) << 8 | uint32_t((b << 2) | (b >> 4));
  }
  // The table starts zeroed, so entry 1 tells whether it has been filled; entry 0 is 0 either way
  // and could not.
  if (ident[1] != 1)
    for (int32_t i = 0; i < VIV_PAGE_PX; i++) ident[i] = uint16_t(i);
}

// A vector block of the shown layer holding a set cell.
bool vec_block_set(uint32_t off) {
  const LayerCell *v = cv_layers.shown.lvec;
  if (!v) return false;
  int32_t n = viv_cv.n, x = int32_t(off % VIV_PAGE_W), y = int32_t(off / VIV_PAGE_W);
  for (int32_t r = 0; r < n; r++) {
    // Page pixel (x, y) covers n by n canvas cells starting at the frame's corner. With n = 4,
    // frame_x = 100 and x = 10, the columns are 140 to 143.
    const LayerCell *row = v + size_t(viv_cv.frame_y + n * y + r) * size_t(viv_cv.w) + size_t(viv_cv.frame_x + n * x);
    for (int32_t c = 0; c < n; c++)
      if (row[c] & LC_SET) return true;
  }
  return false;
}

// Corners are page pixels and both ends belong to the box: x from 74 to 150 is 77 columns.
struct Box {
  const char *name;
  int32_t x0, y0, x1, y1;
};

void regions(char *line, size_t cap, size_t *at) {
  // The boxes overlap, and allv contains all the others, so their counts must not be added up.
  static const Box boxes[] = {{"hudv", 48, 2, 271, 90},     {"mapv", 74, 110, 150, 169}, {"allv", 0, 0, 319, 199},
                              {"tapel", 62, 20, 82, 84},    {"taper", 240, 20, 260, 84}, {"framel", 44, 12, 47, 90},
                              {"framer", 273, 12, 276, 90}, {"centre", 100, 20, 220, 80}};
  for (const Box &b : boxes) {
    long a = 0, kept = 0;
    for (int32_t y = b.y0; y <= b.y1; y++)
      for (int32_t x = b.x0; x <= b.x1; x++) {
        uint32_t off = uint32_t(y * VIV_PAGE_W + x);
        const ShadowCell &c = sh_shown[off];
        // Counts coloured vector pixels whose record still holds. Colour 0 is left out, so erased
        // or black pixels do not enlarge the total.
        if ((c.kind != SH_VEC && c.kind != SH_VEC_KEPT) || !c.colour || !valid(off)) continue;
        a++;
        if (c.kind == SH_VEC_KEPT && cv_layers.px && vec_block_set(off)) kept++;
      }
    *at += size_t(std::snprintf(line + *at, cap > *at ? cap - *at : 0, " %s %ld/%ld", b.name, kept, a));
    // snprintf returns the length it wanted, which can pass the end of the buffer. Clamping to cap
    // keeps line + *at within one past the end, and later calls then get size 0 and write nothing,
    // leaving the text terminated.
    if (*at > cap) *at = cap;
  }
}

long count_3d(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  long k = 0;
  for (int32_t y = y0; y <= y1; y++)
    for (int32_t x = x0; x <= x1; x++) {
      uint32_t off = uint32_t(y * VIV_PAGE_W + x);
      if (sh_shown[off].kind == SH_3D && valid(off)) k++;
    }
  return k;
}

// Differing pairs and pairs of horizontally (dx 1) or vertically adjacent
// pixels both showing the high-resolution world.
void seam_pair(const uint32_t *im, int32_t a, int32_t b, long *diff, long *pairs) {
  // Reads marks as the last composition filled them, so canvas_groups must compose first. A pair
  // with art, vector or MARK_WORLD1 on either side counts in neither total.
  if (marks[a] != MARK_WORLD || marks[b] != MARK_WORLD) return;
  (*pairs)++;
  if (im[a] != im[b]) (*diff)++;
}

void canvas_groups(char *line, size_t cap, size_t *at) {
  const CanvasGeometry g = viv_cv;
  size_t px = size_t(g.w) * size_t(g.h);
  // Without memory the whole group is missing from the line, and the fields after it still follow.
  if (!fit(&img[0], &img_px[0], px) || !fit(&marks, &marks_px, px)) return;
  ComposeSrc src;
  compose_src(&src, 1);
  bool held1 = src.wide3d != nullptr;
  src.marks = marks;
  compose_canvas(img[0], screen(), ident, colours, true, &src);
  const uint32_t *im = img[0];
  int32_t n = g.n, fx = g.frame_x, fy = g.frame_y, fw = 320 * n, fh = 200 * n;
  long bars_diff = 0, bars = 0;
  // Compares colour 42 at two page columns with the canvas. Each page pixel is checked along the
  // middle row of its block, n / 2 down, and one matching pixel of the n is enough. A difference
  // means that just one of page and canvas shows the colour.
  for (int32_t row = 0; row <= 90; row++)
    for (int32_t col : {72, 247}) {
      bool p = screen()[row * VIV_PAGE_W + col] == 42, q = false;
      const uint32_t *cr = im + size_t(fy + n * row + n / 2) * size_t(g.w) + size_t(fx + n * col);
      for (int32_t i = 0; i < n; i++) q = q || cr[i] == colours[42];
      if (p || q) bars++;
      if (p != q) bars_diff++;
    }
  // cnt covers the whole canvas, while ecnt and epx cover the part outside the 320n by 200n frame.
  long cnt[5] = {0, 0, 0, 0, 0}, ecnt[5] = {0, 0, 0, 0, 0}, epx = 0;
  for (int32_t y = 0; y < g.h; y++)
    for (int32_t x = 0; x < g.w; x++) {
      uint8_t m = marks[size_t(y) * size_t(g.w) + size_t(x)];
      if (m < 5) cnt[m]++;
      if (x >= fx && x < fx + fw && y >= fy && y < fy + fh) continue;
      epx++;
      if (m < 5) ecnt[m]++;
    }
  long sl = 0, slp = 0, sr = 0, srp = 0, st = 0, stp = 0, sf = 0, sfp = 0;
  auto at_px = [&](int32_t x, int32_t y) { return int32_t(size_t(y) * size_t(g.w) + size_t(x)); };
  for (int32_t y = fy; y < fy + fh && y < g.h; y++) {
    // A side with no canvas beyond the frame has no neighbour to compare; its seam stays 0/0.
    if (fx > 0) seam_pair(im, at_px(fx - 1, y), at_px(fx, y), &sl, &slp);
    if (fx + fw < g.w) seam_pair(im, at_px(fx + fw - 1, y), at_px(fx + fw, y), &sr, &srp);
    // Three columns inside the frame serve as a reference: they show how often neighbouring world
    // pixels differ away from its edges. With n = 4 they lie 320, 640 and 960 canvas pixels right
    // of fx.
    for (int32_t k = 1; k <= 3; k++) {
      int32_t c = fx + 80 * k * n;
      seam_pair(im, at_px(c - 1, y), at_px(c, y), &sf, &sfp);
    }
  }
  if (fy > 0)
    for (int32_t x = fx; x < fx + fw && x < g.w; x++) seam_pair(im, at_px(x, fy - 1), at_px(x, fy), &st, &stp);
  *at += size_t(std::snprintf(
      line + *at, cap > *at ? cap - *at : 0,
      " bars=%ld/%ld lw=%d lh=%d n=%d fx=%d fy=%d vclass=%d held=%d style=%x world=%ld world1=%ld art=%ld vec=%ld "
      "black=%ld eworld=%ld eblack=%ld evec=%ld epx=%ld seaml=%ld/%ld seamr=%ld/%ld seamt=%ld/%ld seamref=%ld/%ld",
      bars_diff, bars, g.w, g.h, n, fx, fy, viv_view_get(), held1 ? 1 : 0, dg_u8(SORTY_HUD_LAYOUT), cnt[MARK_WORLD],
      cnt[MARK_WORLD1], cnt[MARK_ART], cnt[MARK_VEC], cnt[MARK_BLACK], ecnt[MARK_WORLD], ecnt[MARK_BLACK],
      ecnt[MARK_VEC], epx, sl, slp, sr, srp, st, stp, sf, sfp));
  if (*at > cap) *at = cap;
}

// Counts set vector-layer cells under pixels that the shadow holds as SH_VEC rather than
// SH_VEC_KEPT. The count is in canvas cells, up to n * n for one pixel, but the box is in page
// pixels. The two colours come from the last cell found. With none found, the box prints as
// 999,999,-1,-1 and the colours as -1/-1.
void stale(char *line, size_t cap, size_t *at) {
  long count = 0;
  int32_t bx0 = 999, by0 = 999, bx1 = -1, by1 = -1, vcol = -1, ccol = -1;
  const LayerCell *v = cv_layers.px ? cv_layers.shown.lvec : nullptr;
  int32_t n = viv_cv.n;
  for (int32_t y = 0; v && y <= 106; y++)
    for (int32_t x = 0; x < VIV_PAGE_W; x++) {
      uint32_t off = uint32_t(y * VIV_PAGE_W + x);
      if (sh_shown[off].kind != SH_VEC || !valid(off)) continue;
      for (int32_t r = 0; r < n; r++) {
        const LayerCell *row = v + size_t(viv_cv.frame_y + n * y + r) * size_t(viv_cv.w) + size_t(viv_cv.frame_x + n * x);
        for (int32_t c = 0; c < n; c++) {
          if (!(row[c] & LC_SET)) continue;
          count++;
          if (x < bx0) bx0 = x;
          if (y < by0) by0 = y;
          if (x > bx1) bx1 = x;
          if (y > by1) by1 = y;
          vcol = row[c] & LC_INDEX;
          ccol = screen()[off];
        }
      }
    }
  *at += size_t(std::snprintf(line + *at, cap > *at ? cap - *at : 0, " vstale=%ld vstalebox=%d,%d,%d,%d vstalecol=%d/%d",
                              count, bx0, by0, bx1, by1, vcol, ccol));
  if (*at > cap) *at = cap;
}

// Reads comma-separated decimal numbers and gives up at the first malformed one: in "3,7,x,9"
// flips 3 and 7 are found, 9 is not. A trailing comma does no harm.
bool listed(int frame) {
  const char *e = std::getenv("K390_PROBE_FRAMES");
  if (!e) return false;
  while (*e) {
    char *end;
    long v = std::strtol(e, &end, 10);
    if (end == e) return false;
    if (v == frame) return true;
    if (*end != ',') return false;
    e = end + 1;
  }
  return false;
}

// Writes the low byte first whatever the host's byte order, so dumps are the same on all machines.
bool put_u32(FILE *f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return std::fwrite(b, 1, 4, f) == 4;
}

bool put_image(FILE *f, const uint32_t *im, size_t px) {
  uint8_t buf[4096];
  size_t k = 0;
  for (size_t i = 0; i < px; i++) {
    uint32_t v = im[i];
    buf[k++] = uint8_t(v);
    buf[k++] = uint8_t(v >> 8);
    buf[k++] = uint8_t(v >> 16);
    buf[k++] = uint8_t(v >> 24);
    // The buffer size is a multiple of four, so k meets it exactly and no pixel is split. The last
    // write may be of 0 bytes, which counts as success.
    if (k == sizeof buf) {
      if (std::fwrite(buf, 1, k, f) != k) return false;
      k = 0;
    }
  }
  return std::fwrite(buf, 1, k, f) == k;
}

// Writes width and height, the full composition, then the bare one, four bytes a pixel. If memory
// allowed, the marks and the night copy follow at one byte a pixel. The file length tells which
// form it is: 8 + 8 * px or 8 + 10 * px bytes.
void dump(int frame) {
  const CanvasGeometry g = viv_cv;
  size_t px = size_t(g.w) * size_t(g.h);
  if (!fit(&img[0], &img_px[0], px) || !fit(&img[1], &img_px[1], px)) {
    std::fprintf(stderr, "mfd-probe: no memory for the canvas dump of flip %d\n", frame);
    return;
  }
  // These two planes are optional: when either cannot be allocated, the dump still holds both
  // images.
  bool extras = fit(&marks, &marks_px, px) && fit(&night_copy, &night_px, px);
  ComposeSrc src;
  compose_src(&src, 1);
  if (extras) {
    src.marks = marks;
    src.night_copy = night_copy;
  }
  compose_canvas(img[0], screen(), ident, colours, true, &src);
  // Starts from all null fields and sets just the empty shadow and the two layers, so the second
  // image can be compared with the full one.
  ComposeSrc bare = {};
  bare.shadow = none;
  bare.l3d = cv_layers.shown.l3d;
  bare.lvec = cv_layers.shown.lvec;
  compose_canvas(img[1], screen(), ident, colours, true, &bare);
  char name[1100], tmp[1110];
  std::snprintf(name, sizeof name, "%s_%04d.raw", viv.probe_prefix, frame);
  // The larger buffer leaves room for the suffix even when name was cut to its 1099 characters.
  std::snprintf(tmp, sizeof tmp, "%s.tmp", name);
  // Safety: written under a temporary name and renamed, so no half dump
  // is left under the real one.
  FILE *f = std::fopen(tmp, "wb");
  if (!f) {
    std::fprintf(stderr, "mfd-probe: cannot write %s: %s\n", tmp, std::strerror(errno));
    return;
  }
  bool ok = put_u32(f, uint32_t(g.w)) && put_u32(f, uint32_t(g.h)) && put_image(f, img[0], px) &&
            put_image(f, img[1], px);
  if (ok && extras) ok = std::fwrite(marks, 1, px, f) == px && std::fwrite(night_copy, 1, px, f) == px;
  // fclose stands first so that the file is closed even after a failed write; it also reports
  // errors in data still buffered until then.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp, name) != 0) {
    std::fprintf(stderr, "mfd-probe: cannot write %s: %s\n", name, std::strerror(errno));
    std::remove(tmp);
  }
}
}  // namespace

void probe_flip() {
  if (!viv.probe_prefix[0]) return;
  if (!probe_fp) {
    char name[1100];
    std::snprintf(name, sizeof name, "%s.txt", viv.probe_prefix);
    // Safety: an existing name that is no regular file (a FIFO would hang
    // the flip) is refused.
    struct stat st;
    // A missing file makes stat fail, which is fine: fopen then creates it. An existing regular
    // file is emptied.
    bool odd = stat(name, &st) == 0 && !S_ISREG(st.st_mode);
    probe_fp = odd ? nullptr : std::fopen(name, "w");
    if (!probe_fp) {
      // The next flip tries again; the reason is told once.
      if (!probe_open_said)
        std::fprintf(stderr, "mfd-probe: cannot open %s: %s\n", name, odd ? "not a regular file" : std::strerror(errno));
      probe_open_said = true;
      return;
    }
  }
  // Must come before canvas_groups and dump, which both compose with this palette and the identity
  // table.
  read_colours();
  static char line[4096];
  size_t at = 0;
  const size_t cap = sizeof line;
  at += size_t(std::snprintf(
      line, cap,
      "frame %d tv %ld/%ld map %ld/%ld rmfd=%x lmfdoff=%x cockpit=%x view=%x p4088=%x draw=%x master=%x site=%x "
      "unit=%x hudcol=%x/%x hudlvl=%x",
      probe_count, count_3d(169, 110, 245, 169), 77L * 60L, count_3d(74, 110, 150, 169), 77L * 60L,
      dg_u16(SORTY_RMFD_PAGE), dg_u16(SORTY_LMFD_OFF), dg_u16(SORTY_COCKPIT_VIEW), dg_u16(SORTY_VIEW_MODE),
      dg_u8(SORTY_PAGE_FLAG), video_draw_seg(), dg_u16(SORTY_MASTER_STATE), dg_u16(SORTY_TARGET_SITE),
      dg_u16(SORTY_TARGET_UNIT), dg_u8(SORTY_HUD_COLOUR), dg_u8(uint16_t(SORTY_HUD_COLOUR + 1)),
      dg_u8(SORTY_HUD_LEVEL)));
  if (at > cap) at = cap;
  regions(line, cap, &at);
  if (cv_layers.px) canvas_groups(line, cap, &at);
  at += size_t(std::snprintf(line + at, cap > at ? cap - at : 0, " spd=%d alt=%d vs=%d night=%d nlate=%ld",
                             int(dg_s16(SORTY_OWN_SPD)), int(dg_u16(SORTY_OWN_VIEW_ALT)), int(dg_s16(SORTY_OWN_VS)),
                             int(dg_u16(SORTY_NIGHT_FLAG)), hr_night_late_count()));
  if (at > cap) at = cap;
  stale(line, cap, &at);
  std::fprintf(probe_fp, "%s\n", line);
  // Flushed at each flip, so that a run that ends abruptly keeps its lines up to the last one.
  std::fflush(probe_fp);
  if (cv_layers.px && listed(probe_count)) dump(probe_count);
  // Counts flips that got a line. Flips whose open failed returned earlier and take no number, so
  // the listed numbers match the "frame" field.
  probe_count++;
}

// The image buffers and the identity table are kept for reuse. The next flip opens the text file
// for writing anew, so with the same prefix the earlier lines are lost.
void probe_reset() {
  if (probe_fp) std::fclose(probe_fp);
  probe_fp = nullptr;
  probe_count = 0;
  probe_open_said = false;
}

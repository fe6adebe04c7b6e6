// The high-resolution check: counters taken per pass and once at scenario
// end, the statistics line and the dump files. Outside tools read the
// files, so their layouts stay as they are, integers little-endian.
#include "vivid/hr_check.h"
#include "vivid/hr_raster.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "platform/vga.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"

// Measures how closely the canvas follows the classic 320 x 200 page and turns the result into one
// text line and optional dump files per scenario. The begin call sets up a fixed canvas and clears
// the pass counters, hr_pass_stats then adds the cells of each pass to hs, and the end call counts
// a pass still open, composes the last page and fills fs from that image. Dumps are written before
// the text line. A failed file makes the end call return false but does not stop the files after
// it.
HrCheckHooks hr_check_hooks = {};

namespace {

constexpr int PATH_BYTES = 4096;
// put32 writes the low byte first, so the file begins with the bytes 48 52 44 31, which read as
// the text above.
constexpr uint32_t HRD_MAGIC = 0x31445248;  // "HRD1"

// Summed over the passes of one scenario. checked counts classic pixels, passes counts passes, and
// the rest count canvas cells. An empty cell also counts as agreeing, so hr + empty equals agree +
// differ.
struct PassCounts {
  long checked, hr, stamped, agree, differ, empty, inner, inner_differ, passes;
};
// Taken once from the composed image. The four v counters count classic pixels. fpx, finner and
// tpx grow by a full N x N per classic pixel, even where part of its block lies off the canvas.
struct FrameCounts {
  long fpx, fdiffer, finner, finner_differ, vtot, vhit, tpx, tramp, vthin, vstray;
};
PassCounts hs;
FrameCounts fs;
// True until the first statistics line of the process: that line truncates hr_check.txt, later
// ones append.
bool first = true;

bool check_on() { return viv.hr_check && viv_canvas_on(); }

const uint8_t *page_of(uint16_t seg) { return seg_ptr(seg); }

// The nine page bytes around (x, y) all equal c (the pixel must not touch
// the page's edge).
bool inner_at(const uint8_t *page, int32_t x, int32_t y, uint8_t c) {
  for (int32_t dy = -1; dy <= 1; dy++)
    for (int32_t dx = -1; dx <= 1; dx++)
      if (page[(y + dy) * VIV_PAGE_W + x + dx] != c) return false;
  return true;
}

// The recorded 3D colour must still equal the page's byte, so a pixel since overdrawn in another
// colour no longer counts as 3D.
bool shadow_3d_is(uint32_t off, uint8_t c) {
  uint8_t s = 0;
  return viv_shadow_3d(off, &s) && s == c;
}

void obj_stats(int32_t out[5], bool reset) {
  for (int i = 0; i < 5; i++) out[i] = 0;
  if (hr_check_hooks.obj_stats) hr_check_hooks.obj_stats(out, reset);
}

bool put(std::FILE *f, const void *p, size_t n) { return std::fwrite(p, 1, n, f) == n; }
bool put32(std::FILE *f, int32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return put(f, b, 4);
}
bool put_cells(std::FILE *f, const LayerCell *c, size_t n) {
  bool ok = true;
  for (size_t i = 0; i < n && ok; i++) {
    const uint8_t b[2] = {uint8_t(c[i]), uint8_t(c[i] >> 8)};
    ok = put(f, b, 2);
  }
  return ok;
}

// Fills 768 bytes, red, green and blue per entry: entry 5 starts at byte 15.
void dac_bytes(uint8_t *out) {
  for (int i = 0; i < 256; i++) vga_dac_get(uint8_t(i), &out[3 * i], &out[3 * i + 1], &out[3 * i + 2]);
}

// Safety: dump names come from scenario ids; an id that is empty, holds a
// path separator or names a folder of its own ("." or "..") would place a
// file outside the dump folder, so it is refused.
bool id_ok(const char *id) {
  return id && id[0] && !std::strchr(id, '/') && !std::strchr(id, '\\') && std::strcmp(id, ".") != 0 &&
         std::strcmp(id, "..") != 0;
}

// path must have room for PATH_BYTES. It is filled in here and used again by close_checked for its
// message. The id must have passed id_ok first.
std::FILE *open_dump(char *path, const char *ext, const char *id) {
  const int k = std::snprintf(path, PATH_BYTES, "%s/%s.%s", viv.hr_dump_dir, id, ext);
  if (k < 0 || k >= PATH_BYTES) {
    std::printf("hr-check: the dump path of %s in %s is too long\n", id, viv.hr_dump_dir);
    return nullptr;
  }
  std::FILE *f = std::fopen(path, "wb");
  if (!f) std::printf("hr-check: cannot write %s: %s\n", path, std::strerror(errno));
  return f;
}

// Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. The
// file is closed even when an earlier write failed.
bool close_checked(std::FILE *f, bool ok, const char *path) {
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::printf("hr-check: cannot write %s: %s\n", path, std::strerror(errno));
  return ok;
}

// File order: twelve header words, the trace words, the window's 3D cells, the page, the 768
// palette bytes, one 3D mark per page pixel, a flag word, then the whole vector layer if the flag
// is 1. A reader finds the variable lengths from the header, so neither the order nor the header
// may change alone.
bool write_hrd(const char *id) {
  char path[PATH_BYTES];
  std::FILE *f = open_dump(path, "hrd", id);
  if (!f) return false;
  const int32_t w = viv_cv.w, h = viv_cv.h;
  int32_t win[4];
  hr_trace_window(win);
  const LayerCell *l3d = viv_layer3d();
  const bool window = l3d && win[0] >= 0 && win[1] >= 0 && win[0] <= win[2] && win[2] < w && win[1] <= win[3] &&
                      win[3] < h;
  // Window bounds are inclusive, so 0, 0, -1, -1 states a width and height of 0. It also forces
  // the vector flag below to 0.
  if (!window) win[0] = win[1] = 0, win[2] = win[3] = -1;
  int32_t words = 0;
  const int32_t *trace = hr_trace_words(&words);
  const int32_t head[12] = {int32_t(HRD_MAGIC), viv_cv.n, viv_cv.frame_x, viv_cv.frame_y, w, h,
                            viv.dither_fine ? 1 : 0, win[0], win[1], win[2], win[3], words};
  bool ok = true;
  for (int32_t v : head) ok = ok && put32(f, v);
  for (int32_t i = 0; i < words && ok; i++) ok = put32(f, trace[i]);
  if (window)
    for (int32_t y = win[1]; y <= win[3] && ok; y++)
      ok = put_cells(f, l3d + size_t(y) * size_t(w) + size_t(win[0]), size_t(win[2] - win[0] + 1));
  const uint8_t *page = page_of(hr_last_seg());
  ok = ok && put(f, page, VIV_PAGE_PX);
  uint8_t dac[768];
  dac_bytes(dac);
  ok = ok && put(f, dac, sizeof dac);
  for (uint32_t i = 0; i < uint32_t(VIV_PAGE_PX) && ok; i++) {
    const uint8_t a = shadow_3d_is(i, page[i]) ? 1 : 0;
    ok = put(f, &a, 1);
  }
  const LayerCell *lvec = viv_layer_vec();
  // The flag word is written in either case, so a reader can tell whether vector cells follow.
  const int32_t flag = lvec && win[2] >= win[0] && hr_trace_has_vec() ? 1 : 0;
  ok = ok && put32(f, flag);
  if (flag) ok = ok && put_cells(f, lvec, size_t(w) * size_t(h));
  return close_checked(f, ok, path);
}

// The composed identity image's N x N block of classic pixel (x, y).
struct Block {
  const uint32_t *img;
  int32_t w, h, n, fx, fy;
  template <typename F>
  void each(int32_t x, int32_t y, F f) const {
    // With n = 4 and no frame offset, x = 10 covers columns 40 to 43. Cells off the image are
    // skipped, so f may run fewer than n * n times.
    for (int32_t j = 0; j < n; j++) {
      const int32_t cy = y * n + fy + j;
      if (cy < 0 || cy >= h) continue;
      for (int32_t i = 0; i < n; i++) {
        const int32_t cx = x * n + fx + i;
        if (cx >= 0 && cx < w) f(img[size_t(cy) * size_t(w) + size_t(cx)]);
      }
    }
  }
};

// A set vector cell of colour c in the 3N x 3N area around (x, y)'s block.
bool vector_near(const LayerCell *lvec, int32_t x, int32_t y, uint8_t c) {
  // With n = 2 and no frame offset, x = 10 scans columns 18 to 23: its own block 20 to 21 and one
  // block on either side.
  const int32_t n = viv_cv.n, w = viv_cv.w, h = viv_cv.h;
  for (int32_t cy = (y - 1) * n + viv_cv.frame_y; cy < (y + 2) * n + viv_cv.frame_y; cy++) {
    if (cy < 0 || cy >= h) continue;
    for (int32_t cx = (x - 1) * n + viv_cv.frame_x; cx < (x + 2) * n + viv_cv.frame_x; cx++) {
      if (cx < 0 || cx >= w) continue;
      const LayerCell v = lvec[size_t(cy) * size_t(w) + size_t(cx)];
      if ((v & LC_SET) && (v & LC_INDEX) == c) return true;
    }
  }
  return false;
}

// A colour some page byte of the 5 x 5 neighbourhood of (x, y) holds.
bool in_neighbourhood(const uint8_t *page, int32_t x, int32_t y, uint32_t v) {
  for (int32_t dy = -2; dy <= 2; dy++)
    for (int32_t dx = -2; dx <= 2; dx++) {
      const int32_t px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= VIV_PAGE_W || py >= VIV_PAGE_H) continue;
      if (page[py * VIV_PAGE_W + px] == v) return true;
    }
  return false;
}

// img must be composed with the identity palette: its values are then colour indices that can be
// compared with page bytes directly.
void frame_counts(const uint32_t *img, const uint8_t *page) {
  fs = FrameCounts{};
  const int32_t n = viv_cv.n;
  const Block b = {img, viv_cv.w, viv_cv.h, n, viv_cv.frame_x, viv_cv.frame_y};
  const LayerCell *lvec = viv_layer_vec();
  for (int32_t y = 0; y < VIV_PAGE_H; y++)
    for (int32_t x = 0; x < VIV_PAGE_W; x++) {
      const uint32_t off = uint32_t(y * VIV_PAGE_W + x);
      const uint8_t c = page[off];
      uint8_t v = 0;
      // A vector pixel counts only while the page still shows the colour recorded for it.
      if (lvec && viv_shadow_vechr(off, &v) && v == c) {
        fs.vtot++;
        if (vector_near(lvec, x, y, c)) fs.vhit++;
        uint8_t under = 0, under3d = 0;
        viv_shadow_under(off, &under, &under3d);
        bool thin = false, stray = false;
        // thin means some cell of the block lacks the line's colour. stray means a cell shows a
        // colour that is neither the line's, nor the one beneath it, nor any within two page
        // pixels; it is not judged where 3D lies beneath, as canvas detail there may bring in
        // other colours.
        b.each(x, y, [&](uint32_t val) {
          if (val != c) thin = true;
          if (!under3d && val != c && val != under && !in_neighbourhood(page, x, y, val)) stray = true;
        });
        if (thin) fs.vthin++;
        if (stray) fs.vstray++;
      }
      long differ = 0;
      b.each(x, y, [&](uint32_t val) { differ += val != c; });
      fs.fpx += long(n) * n;
      fs.fdiffer += differ;
      // These bounds keep the 3 x 3 test of inner_at within the 320 x 200 page.
      if (x >= 1 && x <= 318 && y >= 1 && y <= 198 && inner_at(page, x, y, c)) {
        fs.finner += long(n) * n;
        fs.finner_differ += differ;
      }
    }
  // The tint rectangle has inclusive edges and is cut to the page here. One whose right edge is
  // left of its left edge adds nothing.
  const int32_t *t = hr_tint_rect();
  for (int32_t y = t[1] < 0 ? 0 : t[1]; y <= t[3] && y < VIV_PAGE_H; y++)
    for (int32_t x = t[0] < 0 ? 0 : t[0]; x <= t[2] && x < VIV_PAGE_W; x++) {
      fs.tpx += long(n) * n;
      b.each(x, y, [&](uint32_t val) { fs.tramp += val >= 152 && val <= 159; });
    }
}

// Width, height and palette come first, then one byte per canvas pixel. The low byte is enough
// because img holds indices from 0 to 255.
bool write_cmp(const char *id, const uint32_t *img) {
  char path[PATH_BYTES];
  std::FILE *f = open_dump(path, "cmp", id);
  if (!f) return false;
  uint8_t dac[768];
  dac_bytes(dac);
  bool ok = put32(f, viv_cv.w) && put32(f, viv_cv.h) && put(f, dac, sizeof dac);
  const size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
  for (size_t i = 0; i < px && ok; i++) {
    const uint8_t lo = uint8_t(img[i]);
    ok = put(f, &lo, 1);
  }
  return close_checked(f, ok, path);
}

bool write_rgb(const char *id, const uint8_t *page) {
  const size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
  uint32_t *img = static_cast<uint32_t *>(std::malloc(px * sizeof(uint32_t)));
  // Safety: without room for the picture the true-colour file is left out,
  // as the other image files are.
  if (!img) return true;
  uint32_t pal[256];
  for (int i = 0; i < 256; i++) {
    uint8_t r, g, b;
    vga_dac_get(uint8_t(i), &r, &g, &b);
    // Widens a 6-bit palette level to 8 bits by repeating its top two bits below: 63 becomes 252 +
    // 3 = 255 and 32 becomes 128 + 2 = 130, so full brightness stays full.
    const auto c8 = [](uint8_t c) { return uint32_t(((c & 63) << 2) | ((c & 63) >> 4)); };
    pal[i] = c8(r) << 16 | c8(g) << 8 | c8(b);
  }
  viv_compose_work(img, page, pal, true);
  char path[PATH_BYTES];
  std::FILE *f = open_dump(path, "rgb", id);
  bool ok = f != nullptr;
  if (f) {
    ok = put32(f, viv_cv.w) && put32(f, viv_cv.h);
    for (size_t i = 0; i < px && ok; i++) ok = put32(f, int32_t(img[i]));
    ok = close_checked(f, ok, path);
  }
  std::free(img);
  return ok;
}

// Having no night layer, or true night switched off, is a normal case: no file is made and the
// result is still success.
bool write_nd(const char *id) {
  const uint8_t *night = viv_layer_night();
  if (!night || !viv_true_night_on()) return true;
  char path[PATH_BYTES];
  std::FILE *f = open_dump(path, "nd", id);
  if (!f) return false;
  const bool ok = put32(f, viv_cv.w) && put32(f, viv_cv.h) && put(f, night, size_t(viv_cv.w) * size_t(viv_cv.h));
  return close_checked(f, ok, path);
}

bool write_line(const char *folder, const char *id) {
  char path[PATH_BYTES];
  const int k = std::snprintf(path, sizeof path, "%s/hr_check.txt", folder);
  const char *mode = first ? "w" : "a";
  first = false;
  int32_t obj[5];
  // Read with reset, so the next scenario's object counts start from zero.
  obj_stats(obj, true);
  long wpx = 0, w3d = 0;
  // wpx counts the page pixels of the last pass's view rectangle and w3d those of them that still
  // show 3D. Both stay 0 when the rectangle is not valid.
  if (viv_hr.rect_valid) {
    const uint8_t *page = page_of(viv_hr.page);
    for (int32_t y = viv_hr.vy0; y <= viv_hr.vy1 && y < VIV_PAGE_H; y++)
      for (int32_t x = viv_hr.vx0; x <= viv_hr.vx1 && x < VIV_PAGE_W; x++) {
        if (x < 0 || y < 0) continue;
        const uint32_t off = uint32_t(y * VIV_PAGE_W + x);
        wpx++;
        w3d += shadow_3d_is(off, page[off]);
      }
  }
  std::FILE *f = k > 0 && k < int(sizeof path) ? std::fopen(path, mode) : nullptr;
  if (!f) {
    std::printf("hr-check: cannot write %s/hr_check.txt: %s\n", folder, std::strerror(errno));
    return false;
  }
  // Outside tools read this line, so its names and their order are part of the format. The
  // arguments must follow the format string exactly.
  const bool ok =
      std::fprintf(f,
                   "%s n=%d passes=%ld checked=%ld hr=%ld stamped=%ld agree=%ld differ=%ld empty=%ld inner=%ld "
                   "inner_differ=%ld fpx=%ld fdiffer=%ld finner=%ld finner_differ=%ld vtot=%ld vhit=%ld vthin=%ld "
                   "vstray=%ld sprites=%ld sprite_px=%ld dots=%ld lines=%ld line_px=%ld wpx=%ld w3d=%ld tpx=%ld "
                   "tramp=%ld\n",
                   id ? id : "", int(viv_cv.n), hs.passes, hs.checked, hs.hr, hs.stamped, hs.agree, hs.differ,
                   hs.empty, hs.inner, hs.inner_differ, fs.fpx, fs.fdiffer, fs.finner, fs.finner_differ, fs.vtot,
                   fs.vhit, fs.vthin, fs.vstray, long(obj[0]), long(obj[1]), long(obj[2]), long(obj[3]),
                   long(obj[4]), wpx, w3d, fs.tpx, fs.tramp) > 0;
  return close_checked(f, ok, path);
}

}  // namespace

// Adds the current pass to hs by comparing the layer cells of each 3D page pixel with that pixel's
// byte. It has to run while viv_hr still describes the pass.
void hr_pass_stats() {
  // Flushed first, so drawing the rasteriser still holds is in the layer before its cells are
  // read.
  hr_raster_flush();
  const HrPass &p = viv_hr;
  const uint8_t *page = page_of(p.page);
  const int32_t n = p.n;
  for (int32_t y = p.vy0; y <= p.vy1 && y < VIV_PAGE_H; y++)
    for (int32_t x = p.vx0; x <= p.vx1 && x < VIV_PAGE_W; x++) {
      if (x < 0 || y < 0) continue;
      const uint32_t off = uint32_t(y * VIV_PAGE_W + x);
      const uint8_t c = page[off];
      if (!shadow_3d_is(off, c)) continue;
      hs.checked++;
      // Only pixels strictly inside the view whose eight neighbours share their colour count as
      // inner. No classic outline runs there, so a differing cell is more than an edge placed a
      // little more finely.
      const bool inner = p.vx0 < x && x < p.vx1 && p.vy0 < y && y < p.vy1 && inner_at(page, x, y, c);
      for (int32_t j = 0; j < n; j++)
        for (int32_t i = 0; i < n; i++) {
          const int32_t cx = x * n + p.frame_x + i, cy = y * n + p.frame_y + j;
          // Safety: a block reaching past the layer (a canvas changed under
          // the pass) counts only the cells it has.
          if (!p.layer || cx < 0 || cy < 0 || cx >= p.w || cy >= p.h) continue;
          const LayerCell cell = p.layer[size_t(cy) * size_t(p.w) + size_t(cx)];
          if (cell & LC_FLAT) hs.stamped++;
          if (inner) hs.inner++;
          if (cell & LC_SET) {
            hs.hr++;
            if ((cell & LC_INDEX) == c) {
              hs.agree++;
            } else {
              hs.differ++;
              if (inner) hs.inner_differ++;
            }
          } else {
            // An unset cell has no colour of its own that could contradict the page, so it counts
            // as agreement.
            hs.empty++;
            hs.agree++;
          }
        }
    }
  hs.passes++;
}

void viv_hr_test_begin() {
  (void)viv_env_args();
  if (!check_on()) return;
  // A scale below 1 is taken as 1. Scale 3 gives a canvas of 960 x 600.
  const int32_t n = viv.render_scale > 1 ? viv.render_scale : 1;
  viv_canvas_set_active(true);
  viv_canvas_test_window(320 * n, 200 * n);
  viv_canvas_update(320 * n, 200 * n, false);
  viv_layers_reset();
  hs = PassCounts{};
  viv_hr.active = 0;
  int32_t obj[5];
  // The values are thrown away: the call is made for its reset, which drops object counts left
  // from before the scenario.
  obj_stats(obj, true);
  hr_trace_clear();
  // Names the page the end call reads if no later call sets another.
  hr_last_seg_set(VIV_SHOWN_SEG);
  hr_tracing = viv.hr_dump_dir[0] != 0;
  hr_tint_reset();
}

bool viv_hr_test_end(const char *folder, const char *id) {
  (void)viv_env_args();
  if (!check_on()) return true;
  // The last pass may still be open. It is counted before active is cleared, or its cells would be
  // missing from the line.
  if (viv_hr.active) hr_pass_stats();
  viv_hr.active = 0;
  viv_route = 0;
  const bool dump = viv.hr_dump_dir[0] != 0 && id && id[0];
  bool ok = true;
  // A refused id suppresses the dump files and makes the result false, but the statistics line is
  // still written.
  if (dump && !id_ok(id)) {
    std::printf("hr-check: scenario id %s is not a plain file name\n", id);
    ok = false;
  }
  const bool files = dump && ok;
  if (hr_tracing) {
    hr_tracing = false;
    if (files) ok = write_hrd(id) && ok;
  }
  const uint8_t *page = page_of(hr_last_seg());
  const size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
  uint32_t *img = px ? static_cast<uint32_t *>(std::malloc(px * sizeof(uint32_t))) : nullptr;
  if (img) {
    uint32_t ident[256];
    // Each colour maps to its own index, so the composed image can be compared with the page and
    // written as bytes.
    for (uint32_t i = 0; i < 256; i++) ident[i] = i;
    viv_compose_work(img, page, ident, false);
    frame_counts(img, page);
    if (files) {
      // The write stands before ok in the expression, so an earlier failure does not skip this
      // file.
      ok = write_cmp(id, img) && ok;
      const char *rgb = std::getenv("K390_HRD_RGB");
      if (rgb && rgb[0] == '1') ok = write_rgb(id, page) && ok;
      ok = write_nd(id) && ok;
    }
    std::free(img);
  }
  return write_line(folder, id) && ok;
}

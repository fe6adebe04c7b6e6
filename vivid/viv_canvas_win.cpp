// Rectangle, window and map-cache helpers: operations that move a classic
// rectangle together with everything the canvas keeps of it (page bytes,
// shadow cells, the 3D, vector and night blocks), vector points and lines
// at canvas precision, sub-pixel shifts of icons and windows, the rendered
// map terrain cache, and the hooks of the driver's rectangle copy and the
// moving map's window save and restore. Every failure degrades silently to
// the classic picture.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/hr_pass.h"
#include "vivid/par.h"
#include "drivers/pixdrive.h"
#include "platform/viv_seam.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The screen and the work page are separate pages, each with its own
// shadow and layers.
bool two_pages() {
  uint16_t work = viv_work_seg();
  return work != 0 && work != VIV_SHOWN_SEG;
}

struct Pairing {
  ShadowCell *sh;
  const Layers *lay;
};

// The shadow and layers a segment's drawing belongs to: the screen has the
// shown ones while another page is the work page; everything else the work
// ones. The caller uses the blocks of the classic rectangle given.
Pairing pairing(uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (seg == VIV_SHOWN_SEG && two_pages()) {
    viv_shown_ready_classic(x, y, w, h);
    return {sh_shown, &cv_layers.shown};
  }
  viv_work_ready_classic(x, y, w, h);
  return {sh_work, &cv_layers.work};
}

// First canvas cell of classic pixel (x, y)'s block.
uint64_t block_of(int32_t x, int32_t y) {
  int32_t n = viv_cv.n;
  return uint64_t(viv_cv.frame_y + n * y) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + n * x);
}

// True when the whole block of (x, y) lies inside the live layers.
bool block_fits(int32_t x, int32_t y) {
  int32_t n = viv_cv.n;
  return cv_layers.px &&
         block_of(x, y) + uint64_t(n - 1) * uint64_t(viv_cv.w) + uint64_t(n) <= cv_layers.px;
}

bool inside_screen(int32_t x, int32_t y, int32_t w, int32_t h) {
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= VIV_PAGE_W && y + h <= VIV_PAGE_H;
}

bool same_cell(const ShadowCell &a, const ShadowCell &b) {
  return a.kind == b.kind && a.colour == b.colour && a.under == b.under && a.under3d == b.under3d;
}

// One vector cell at canvas (cx, cy), which the caller has checked lies on
// the canvas. Outside the classic frame only the wide view's overlays
// write; inside, a tracked page's cell first takes the vector mark.
void put_vec_cell(uint16_t seg, int32_t cx, int32_t cy, uint8_t colour) {
  hr_raster_flush();
  viv_work_ready_rect(cy, int64_t(cy) + 1, cx, int64_t(cx) + 1);
  int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  uint64_t at = uint64_t(cy) * uint64_t(viv_cv.w) + uint64_t(cx);
  if (at >= cv_layers.px) return;
  bool in_frame = cx >= fx && cy >= fy && cx < fx + n * VIV_PAGE_W && cy < fy + n * VIV_PAGE_H;
  if (!in_frame) {
    if (!viv_wide_pt) return;
    cv_layers.work.lvec[at] = LayerCell(colour | LC_SET);
    layers_touch(&cv_layers, at, 1);
    return;
  }
  uint32_t off = uint32_t((cy - fy) / n) * VIV_PAGE_W + uint32_t((cx - fx) / n);
  LayerCell *layer = cv_layers.work.lvec;
  ShadowCell *sh = nullptr;
  if (seg == VIV_SHOWN_SEG) {
    Pairing p = pairing(seg, (cx - fx) / n, (cy - fy) / n, 1, 1);
    layer = p.lay->lvec;
    sh = p.sh;
  } else if (seg != 0 && seg == viv_work_seg()) {
    sh = sh_work;
  }
  if (!layer) return;
  if (sh) viv_vec_mark(&sh[off], off, seg, seg_ptr(seg)[off]);
  layer[at] = LayerCell(colour | LC_SET);
  layers_touch(&cv_layers, at, 1);
}

// Queues the N x N block of canvas points of one classic pixel, moved by
// (dx, dy) canvas pixels.
void queue_block(int32_t x, int32_t y, int32_t dx, int32_t dy, uint8_t colour) {
  int32_t n = viv_cv.n;
  int32_t bx = viv_cv.frame_x + n * x + dx, by = viv_cv.frame_y + n * y + dy;
  for (int32_t ky = 0; ky < n; ky++)
    for (int32_t kx = 0; kx < n; kx++) viv_emit_push(bx + kx, by + ky, colour);
}

void fill_rect(const RectSnap *s, uint8_t v) {
  for (int p = 0; p < s->pages; p++) {
    uint8_t *page = seg_ptr(s->seg[p]);
    for (int32_t r = 0; r < s->h; r++) std::memset(page + (s->y + r) * VIV_PAGE_W + s->x, v, size_t(s->w));
  }
}

// A rectangle's copy or compare reads short runs on cold rows far apart,
// so it waits on memory more than it moves it: its rows go over the pool
// from this many cells a thread, COPY_GRAIN rows at a time for a copy.
constexpr int64_t ROWS_SHARE_CELLS = 16384;
constexpr int32_t COPY_GRAIN = 16;

// Copies the N x N blocks of a w x h classic rectangle between two layer
// copies, row by row of canvas cells; a large rectangle's rows go over the
// pool, their band marks set here after.
struct BlockCopy {
  const Layers *dst, *src;
  uint64_t s0, d0, cw;
  size_t run;
  ParShare share;
};

void copy_block_rows(const BlockCopy *c, int32_t a, int32_t b) {
  for (int32_t r = a; r < b; r++) {
    layers_copy_run(c->dst, c->d0 + uint64_t(r) * c->cw, c->src, c->s0 + uint64_t(r) * c->cw, c->run);
  }
}

void copy_block_shared(void *user, int32_t, int32_t) {
  auto *c = static_cast<BlockCopy *>(user);
  int32_t a, b;
  while (par_share_next(&c->share, &a, &b)) copy_block_rows(c, a, b);
}

void copy_blocks(const Layers &dst, const Layers &src, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                 int32_t h) {
  if (!dst.l3d || !dst.lvec || !dst.l3n || !src.l3d || !src.lvec || !src.l3n) return;
  int32_t n = viv_cv.n;
  BlockCopy c = {&dst, &src, block_of(sx, sy), block_of(dx, dy), uint64_t(viv_cv.w), size_t(n) * size_t(w), {}};
  // Safety: never past the live layers.
  int32_t rows = 0;
  while (rows < n * h && c.s0 + uint64_t(rows) * c.cw + c.run <= cv_layers.px &&
         c.d0 + uint64_t(rows) * c.cw + c.run <= cv_layers.px)
    rows++;
  const int32_t k = int32_t(int64_t(rows) * int64_t(c.run) / ROWS_SHARE_CELLS);
  if (k < 2) {
    copy_block_rows(&c, 0, rows);
  } else {
    par_share_init(&c.share, 0, rows, COPY_GRAIN);
    viv_par_for(k < PAR_MAX_THREADS ? k : PAR_MAX_THREADS, copy_block_shared, &c);
  }
  for (int32_t r = 0; r < rows; r++) layers_touch(&cv_layers, c.d0 + uint64_t(r) * c.cw, c.run);
}

struct WindowStore {
  bool valid;
  int32_t x, y, w, h, n;
  ShadowCell *shadow;
  LayerCell *cells3d;
  LayerCell *cellsvec;
  uint8_t *night;
};
WindowStore store;

void window_trace(int32_t code) {
  if (!hr_tracing) return;
  int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  int32_t words[4] = {fx + n * store.x, fy + n * store.y, fx + n * (store.x + store.w) - 1,
                      fy + n * (store.y + store.h) - 1};
  hr_trace(code, 4, words);
}

// Moves the store's blocks between the work layers and the store.
void window_io(bool save) {
  viv_work_ready_classic(store.x, store.y, store.w, store.h);
  const Layers &wk = cv_layers.work;
  int32_t n = store.n;
  size_t run = size_t(n) * size_t(store.w);
  for (int32_t r = 0; r < store.h; r++) {
    ShadowCell *live = sh_work + (store.y + r) * VIV_PAGE_W + store.x, *held = store.shadow + r * store.w;
    if (save) std::memcpy(held, live, size_t(store.w) * sizeof(ShadowCell));
    else std::memcpy(live, held, size_t(store.w) * sizeof(ShadowCell));
  }
  uint64_t b = block_of(store.x, store.y);
  for (int32_t r = 0; r < n * store.h; r++) {
    uint64_t at = b + uint64_t(r) * uint64_t(viv_cv.w);
    if (at + run > cv_layers.px) break;   // Safety: never past the live layers
    size_t to = size_t(r) * run;
    if (save) {
      std::memcpy(store.cells3d + to, wk.l3d + at, run * sizeof(LayerCell));
      std::memcpy(store.cellsvec + to, wk.lvec + at, run * sizeof(LayerCell));
      std::memcpy(store.night + to, wk.l3n + at, run);
    } else {
      std::memcpy(wk.l3d + at, store.cells3d + to, run * sizeof(LayerCell));
      std::memcpy(wk.lvec + at, store.cellsvec + to, run * sizeof(LayerCell));
      std::memcpy(wk.l3n + at, store.night + to, run);
      layers_touch(&cv_layers, at, run);
    }
  }
}

}  // namespace

RectSnap *viv_rect_snap(int32_t x, int32_t y, int32_t w, int32_t h) {
  RectSnap *s = rect_snap(x, y, w, h);
  if (s) snap_io(s, true);
  return s;
}

void viv_rect_unsnap(RectSnap *s) {
  if (!s) return;
  snap_io(s, false);
  viv_rect_drop(s);
}

int64_t viv_rect_changed_outside(const RectSnap *s, const int32_t inner[4]) {
  hr_raster_flush();
  if (!s) return 0;
  if (s->pages == 2) viv_shown_ready_classic(s->x, s->y, s->w, s->h);
  int64_t count = 0;
  int32_t n = s->n;
  bool blocks = n == viv_cv.n;
  size_t row = size_t(n) * size_t(s->w);
  for (int p = 0; p < s->pages; p++) {
    bool shown = s->pages == 2 && p == 0;
    const ShadowCell *sh = shown ? sh_shown : sh_work;
    viv_work_ready_classic(s->x, s->y, s->w, s->h);
    const Layers &lay = shown ? cv_layers.shown : cv_layers.work;
    bool have = blocks && lay.l3d && lay.lvec && lay.l3n;
    const uint8_t *page = seg_ptr(s->seg[p]);
    for (int32_t j = 0; j < s->h; j++)
      for (int32_t i = 0; i < s->w; i++) {
        int32_t x = s->x + i, y = s->y + j;
        if (x >= inner[0] && y >= inner[1] && x < inner[2] && y < inner[3]) continue;
        size_t k = size_t(j) * size_t(s->w) + size_t(i);
        uint32_t off = uint32_t(y * VIV_PAGE_W + x);
        bool changed = page[off] != s->bytes[p][k] || !same_cell(sh[off], s->shadow[p][k]);
        if (!changed && have && block_fits(x, y)) {
          uint64_t b = block_of(x, y);
          for (int32_t ky = 0; ky < n && !changed; ky++)
            for (int32_t kx = 0; kx < n && !changed; kx++) {
              uint64_t at = b + uint64_t(ky) * uint64_t(viv_cv.w) + uint64_t(kx);
              size_t to = (size_t(j) * size_t(n) + size_t(ky)) * row + size_t(i) * size_t(n) + size_t(kx);
              changed = lay.lvec[at] != s->cellsvec[p][to] ||
                        (!s->vector_only && (lay.l3d[at] != s->cells3d[p][to] || lay.l3n[at] != s->night[p][to]));
            }
        }
        if (changed) count++;
      }
  }
  return count;
}

void viv_vec_put(int32_t cx, int32_t cy, uint8_t colour) {
  if (!cv_layers.work.lvec || cx < 0 || cy < 0 || cx >= viv_cv.w || cy >= viv_cv.h) return;
  put_vec_cell(video_draw_seg(), cx, cy, colour);
}

void viv_vec_put_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
  if (!cv_layers.work.lvec) return;
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  x1 = x1 > viv_cv.w ? viv_cv.w : x1;
  y1 = y1 > viv_cv.h ? viv_cv.h : y1;
  if (x0 >= x1 || y0 >= y1) return;
  hr_raster_flush();
  viv_work_ready_rect(y0, y1, x0, x1);
  const uint16_t seg = video_draw_seg();
  const int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  const int32_t fx1 = fx + n * VIV_PAGE_W, fy1 = fy + n * VIV_PAGE_H;
  const uint64_t cw = uint64_t(viv_cv.w), px = cv_layers.px;
  const LayerCell cell = LayerCell(colour | LC_SET);
  // Cells [a, b) of canvas row y into layer, cut at the live layers' end.
  auto run = [&](LayerCell *layer, int32_t y, int32_t a, int32_t b) {
    uint64_t at = uint64_t(y) * cw + uint64_t(a), len = uint64_t(b - a);
    if (a >= b || at >= px) return;
    if (len > px - at) len = px - at;
    std::fill_n(layer + at, len, cell);
    layers_touch(&cv_layers, at, len);
  };
  // The columns inside the classic frame: [ix0, ix1).
  const int32_t ix0 = x0 > fx ? x0 : fx, ix1 = x1 < fx1 ? x1 : fx1;
  for (int32_t y = y0; y < y1;) {
    const bool row_in = y >= fy && y < fy1;
    if (!row_in || ix0 >= ix1) {
      if (viv_wide_pt) run(cv_layers.work.lvec, y, x0, x1);
      y++;
      continue;
    }
    // The canvas rows of this classic row inside the rectangle.
    const int32_t by = (y - fy) / n, ye = fy + (by + 1) * n < y1 ? fy + (by + 1) * n : y1;
    if (viv_wide_pt)
      for (int32_t r = y; r < ye; r++) {
        run(cv_layers.work.lvec, r, x0, ix0);
        run(cv_layers.work.lvec, r, ix1, x1);
      }
    const int32_t bx0 = (ix0 - fx) / n, bx1 = (ix1 - 1 - fx) / n;
    LayerCell *layer = cv_layers.work.lvec;
    ShadowCell *sh = nullptr;
    if (seg == VIV_SHOWN_SEG) {
      Pairing p = pairing(seg, bx0, by, bx1 - bx0 + 1, 1);
      layer = p.lay->lvec;
      sh = p.sh;
    } else if (seg != 0 && seg == viv_work_seg()) {
      sh = sh_work;
    }
    if (layer) {
      if (sh) {
        const uint8_t *page = seg_ptr(seg);
        // A block takes its mark when its first cell here lies in the
        // live layers, as the cell-by-cell writes would give it.
        for (int32_t bx = bx0; bx <= bx1; bx++) {
          const int32_t c = fx + bx * n > ix0 ? fx + bx * n : ix0;
          if (uint64_t(y) * cw + uint64_t(c) >= px) break;
          const uint32_t off = uint32_t(by) * VIV_PAGE_W + uint32_t(bx);
          viv_vec_mark(&sh[off], off, seg, page[off]);
        }
      }
      for (int32_t r = y; r < ye; r++) run(layer, r, ix0, ix1);
    }
    y = ye;
  }
}

void viv_vec_line_f(uint16_t seg, double x0, double y0, double x1, double y1, uint8_t colour,
                    const int32_t clip[4]) {
  hr_raster_flush();
  if (!cv_layers.work.lvec) return;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  int32_t pen = n < 4 ? 1 : n / 2, half = pen / 2;
  double X0 = (x0 + 0.5) * n + fx - half, Y0 = (y0 + 0.5) * n + fy - half;
  double X1 = (x1 + 0.5) * n + fx - half, Y1 = (y1 + 0.5) * n + fy - half;
  double span = std::ceil(std::fmax(std::fabs(X1 - X0), std::fabs(Y1 - Y0)));
  // Safety: end points far off the canvas would take billions of steps; a
  // line is walked at most this many.
  constexpr double MAX_STEPS = double(1 << 24);
  if (span > MAX_STEPS) return;
  int64_t t = int64_t(span);
  int64_t cx0 = int64_t(fx) + int64_t(n) * clip[0], cx1 = int64_t(fx) + int64_t(n) * clip[2];
  int64_t cy0 = int64_t(fy) + int64_t(n) * clip[1], cy1 = int64_t(fy) + int64_t(n) * clip[3];
  bool have_prev = false;
  int64_t px = 0, py = 0;
  for (int64_t i = 0; i <= t; i++) {
    double f = t ? double(i) / double(t) : 0.0;
    int64_t qx = int64_t(std::floor(X0 + (X1 - X0) * f + 0.5)), qy = int64_t(std::floor(Y0 + (Y1 - Y0) * f + 0.5));
    if (have_prev && qx == px && qy == py) continue;
    have_prev = true;
    px = qx;
    py = qy;
    for (int32_t b = 0; b < pen; b++)
      for (int32_t a = 0; a < pen; a++) {
        int64_t cx = qx + a, cy = qy + b;
        if (cx < cx0 || cx >= cx1 || cy < cy0 || cy >= cy1) continue;
        if (cx < 0 || cy < 0 || cx >= viv_cv.w || cy >= viv_cv.h) continue;
        put_vec_cell(seg, int32_t(cx), int32_t(cy), colour);
      }
  }
}

void viv_cap_shift(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sub_x, int32_t sub_y,
                   const int32_t clip[4], VivDrawFn draw, void *user) {
  RectSnap *s = (w > 8 || h > 8) ? nullptr : viv_rect_snap(x, y, w, h);
  if (!s) {
    draw(user);
    return;
  }
  uint8_t kept[2][64];
  bool icon[2][64];
  fill_rect(s, 0);
  draw(user);
  for (int p = 0; p < s->pages; p++) {
    const uint8_t *page = seg_ptr(s->seg[p]);
    for (int32_t j = 0; j < s->h; j++)
      for (int32_t i = 0; i < s->w; i++) kept[p][j * s->w + i] = page[(s->y + j) * VIV_PAGE_W + s->x + i];
  }
  snap_io(s, false);
  fill_rect(s, 255);
  draw(user);
  // A pixel the icon draws reads the same after both fills; one it leaves
  // alone reads 0 once and 255 once.
  for (int p = 0; p < s->pages; p++) {
    const uint8_t *page = seg_ptr(s->seg[p]);
    for (int32_t j = 0; j < s->h; j++)
      for (int32_t i = 0; i < s->w; i++)
        icon[p][j * s->w + i] = page[(s->y + j) * VIV_PAGE_W + s->x + i] == kept[p][j * s->w + i];
  }
  snap_io(s, false);
  for (int p = 0; p < s->pages; p++) {
    for (int32_t j = 0; j < s->h; j++)
      for (int32_t i = 0; i < s->w; i++)
        if (icon[p][j * s->w + i]) queue_block(s->x + i, s->y + j, sub_x, sub_y, kept[p][j * s->w + i]);
    emit_all(s->seg[p], clip);
  }
  viv_rect_drop(s);
}

namespace {
// Per classic row of a window shift, whether its vector cells changed.
uint8_t row_differs[VIV_PAGE_H];

struct RowCompare {
  const RectSnap *s;
  const LayerCell *vec;
  int p;
  int32_t n;
  size_t row;
  uint64_t cw;
  ParShare share;
};

void compare_rows(const RowCompare *c, int32_t a, int32_t b) {
  const RectSnap *s = c->s;
  for (int32_t j = a; j < b; j++) {
    const int32_t py = s->y + j;
    bool differ = true;
    if (block_fits(s->x + s->w - 1, py)) {
      differ = false;
      const uint64_t base = block_of(s->x, py);
      const LayerCell *kept = s->cellsvec[c->p] + size_t(j) * size_t(c->n) * c->row;
      for (int32_t ky = 0; ky < c->n && !differ; ky++)
        differ = std::memcmp(c->vec + base + uint64_t(ky) * c->cw, kept + size_t(ky) * c->row,
                             c->row * sizeof(LayerCell)) != 0;
    }
    row_differs[j] = differ;
  }
}

void compare_shared(void *user, int32_t, int32_t) {
  auto *c = static_cast<RowCompare *>(user);
  int32_t a, b;
  while (par_share_next(&c->share, &a, &b)) compare_rows(c, a, b);
}
}  // namespace

void viv_win_shift(uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h, int32_t shift_x, int32_t shift_y,
                   const int32_t clip[4], VivDrawFn draw, void *user) {
  RectSnap *s = rect_snap(x, y, w, h);
  if (!s) {
    draw(user);
    return;
  }
  s->vector_only = true;
  // Only the drawn page is compared: the screen's side of a window drawn
  // on the work page is only saved and put back.
  s->defer_shown = s->pages == 2 && seg != VIV_SHOWN_SEG;
  snap_io(s, true);
  draw(user);
  // Only one page is compared: the screen's side when the window is drawn
  // there beside a separate work page, else the work page.
  int p = (s->pages == 2 && seg != VIV_SHOWN_SEG) ? 1 : 0;
  bool shown = s->pages == 2 && p == 0;
  const ShadowCell *sh = shown ? sh_shown : sh_work;
  viv_work_ready_classic(s->x, s->y, s->w, s->h);
  const LayerCell *vec = shown ? cv_layers.shown.lvec : cv_layers.work.lvec;
  const uint8_t *page = seg_ptr(s->seg[p]);
  int32_t n = s->n;
  size_t row = size_t(n) * size_t(s->w);
  const bool blocks = vec && n == viv_cv.n;
  const uint64_t cw = uint64_t(viv_cv.w);
  // A classic row whose canvas rows all read as saved emits no vector
  // cell: only its pixels are looked at.
  RowCompare rc = {s, vec, p, n, row, cw, {}};
  if (blocks) {
    const int64_t k = int64_t(s->h) * n * int64_t(row) / ROWS_SHARE_CELLS;
    if (k < 2) {
      compare_rows(&rc, 0, s->h);
    } else {
      par_share_init(&rc.share, 0, s->h, 2);
      viv_par_for(int32_t(k < PAR_MAX_THREADS ? k : PAR_MAX_THREADS), compare_shared, &rc);
    }
  }
  for (int32_t j = 0; j < s->h; j++) {
    const int32_t py = s->y + j;
    const bool rows_differ = blocks && row_differs[j];
    for (int32_t i = 0; i < s->w; i++) {
      int32_t px = s->x + i;
      size_t k = size_t(j) * size_t(s->w) + size_t(i);
      uint32_t off = uint32_t(py * VIV_PAGE_W + px);
      uint8_t b = page[off];
      bool changed = b != s->bytes[p][k] || !same_cell(sh[off], s->shadow[p][k]);
      if (changed && sh[off].kind != SH_VEC_KEPT) queue_block(px, py, shift_x, shift_y, b);
      if (!rows_differ || !block_fits(px, py)) continue;
      uint64_t base = block_of(px, py);
      for (int32_t ky = 0; ky < n; ky++) {
        const LayerCell *live = vec + base + uint64_t(ky) * cw;
        const LayerCell *kept = s->cellsvec[p] + (size_t(j) * size_t(n) + size_t(ky)) * row + size_t(i) * size_t(n);
        for (int32_t kx = 0; kx < n; kx++) {
          LayerCell c = live[kx];
          if ((c & LC_SET) && c != kept[kx]) {
            uint64_t at = base + uint64_t(ky) * cw + uint64_t(kx);
            viv_emit_push(int32_t(at % cw) + shift_x, int32_t(at / cw) + shift_y, uint8_t(c & LC_INDEX));
          }
        }
      }
    }
  }
  snap_io(s, false);
  emit_all(seg, clip);
  viv_rect_drop(s);
}

void viv_map_cache_free(MapCache *c) {
  if (!c) return;
  std::free(c->bytes);
  std::free(c->cells3d);
  std::free(c->night);
  *c = MapCache{};
}

bool viv_map_cache_grab(MapCache *c, uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h) {
  hr_raster_flush();
  if (!c || !inside_screen(x, y, w, h)) return false;
  if (!cv_layers.work.l3d || !cv_layers.work.l3n) return false;
  Pairing pr = pairing(seg, x, y, w, h);
  const Layers &lay = *pr.lay;
  if (!lay.l3d || !lay.l3n) return false;
  int32_t n = viv_cv.n;
  uint64_t px = uint64_t(w) * uint64_t(h), cells = uint64_t(n) * uint64_t(n) * px;
  if (cells > c->cell_cap) {
    void *a = std::realloc(c->cells3d, size_t(cells) * sizeof(LayerCell));
    if (a) c->cells3d = static_cast<LayerCell *>(a);
    void *b = a ? std::realloc(c->night, size_t(cells)) : nullptr;
    if (b) c->night = static_cast<uint8_t *>(b);
    if (!a || !b) {
      viv_map_cache_free(c);
      return false;
    }
    c->cell_cap = cells;
  }
  if (px > c->byte_cap) {
    void *a = std::realloc(c->bytes, size_t(px));
    if (!a) {
      viv_map_cache_free(c);
      return false;
    }
    c->bytes = static_cast<uint8_t *>(a);
    c->byte_cap = px;
  }
  c->w = w;
  c->h = h;
  c->n = n;
  const uint8_t *page = seg_ptr(seg);
  size_t row = size_t(n) * size_t(w);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      uint32_t off = uint32_t((y + j) * VIV_PAGE_W + x + i);
      uint8_t b = page[off];
      c->bytes[j * w + i] = b;
      const ShadowCell &cell = pr.sh[off];
      // Only 3D cells that still describe the page keep their own colour;
      // the rest of the block is the page byte, stamped flat.
      bool rendered = cell.kind == SH_3D && cell.colour == b && block_fits(x + i, y + j);
      uint64_t base = rendered ? block_of(x + i, y + j) : 0;
      for (int32_t ky = 0; ky < n; ky++)
        for (int32_t kx = 0; kx < n; kx++) {
          size_t to = (size_t(j) * size_t(n) + size_t(ky)) * row + size_t(i) * size_t(n) + size_t(kx);
          uint64_t at = base + uint64_t(ky) * uint64_t(viv_cv.w) + uint64_t(kx);
          if (rendered && (lay.l3d[at] & LC_SET)) {
            c->cells3d[to] = lay.l3d[at];
            c->night[to] = lay.l3n[at];
          } else {
            c->cells3d[to] = LayerCell(b | LC_SET | LC_FLAT);
            c->night[to] = 0;
          }
        }
    }
  return true;
}

static inline int32_t clamp_to(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

namespace {
// Cells of the map window's redraw one thread takes at the least, and the
// canvas rows of one piece.
constexpr int64_t PUT_SHARE_CELLS = 16384;
constexpr int32_t PUT_GRAIN = 16;
struct PutJob {
  const MapCache *c;
  const Layers *lay;
  int32_t x, y, w, n, offset_x, offset_y;
  ParShare share;
};

// Canvas rows [r0, r1) of the rectangle's blocks from the cache.
void put_rows(const PutJob *jb, int32_t r0, int32_t r1) {
  const MapCache *c = jb->c;
  const Layers &lay = *jb->lay;
  const int32_t n = jb->n, x = jb->x, y = jb->y, w = jb->w, offset_x = jb->offset_x, offset_y = jb->offset_y;
  const int32_t cw = n * c->w, ch = n * c->h, run = n * w;
  for (int32_t r = r0; r < r1; r++) {
    const int32_t j = r / n, ky = r % n;
    const int32_t sy = clamp_to(offset_y + n * j + ky, ch - 1);
    const size_t srow = size_t(sy) * size_t(cw);
    if (!block_fits(x + w - 1, y + j)) {
      for (int32_t i = 0; i < w; i++) {
        if (!block_fits(x + i, y + j)) continue;
        const uint64_t at = block_of(x + i, y + j) + uint64_t(ky) * uint64_t(viv_cv.w);
        for (int32_t kx = 0; kx < n; kx++) {
          const size_t src = srow + size_t(clamp_to(offset_x + n * i + kx, cw - 1));
          lay.l3d[at + kx] = c->cells3d[src];
          lay.l3n[at + kx] = c->night[src];
          lay.lvec[at + kx] = 0;
        }
      }
      continue;
    }
    const uint64_t at = block_of(x, y + j) + uint64_t(ky) * uint64_t(viv_cv.w);
    if (offset_x >= 0 && offset_x + run <= cw) {
      std::memcpy(lay.l3d + at, c->cells3d + srow + size_t(offset_x), size_t(run) * sizeof(LayerCell));
      std::memcpy(lay.l3n + at, c->night + srow + size_t(offset_x), size_t(run));
    } else {
      for (int32_t t = 0; t < run; t++) {
        const size_t src = srow + size_t(clamp_to(offset_x + t, cw - 1));
        lay.l3d[at + uint64_t(t)] = c->cells3d[src];
        lay.l3n[at + uint64_t(t)] = c->night[src];
      }
    }
    std::memset(lay.lvec + at, 0, size_t(run) * sizeof(LayerCell));
  }
}

void put_shared(void *user, int32_t, int32_t) {
  PutJob *jb = static_cast<PutJob *>(user);
  int32_t a, b;
  while (par_share_next(&jb->share, &a, &b)) put_rows(jb, a, b);
}
}  // namespace

void viv_map_cache_put(const MapCache *c, uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h,
                       int32_t offset_x, int32_t offset_y) {
  hr_raster_flush();
  if (!c || !c->bytes || !c->cells3d || !c->night || c->w <= 0 || c->h <= 0) return;
  int32_t n = viv_cv.n;
  if (c->n != n || !inside_screen(x, y, w, h)) return;
  // Every cell of the rectangle's blocks is written below, on the work
  // layers unless the screen has its own.
  if (seg != VIV_SHOWN_SEG || !two_pages()) viv_work_over_classic(x, y, w, h);
  const Layers &wk = cv_layers.work;
  if (!wk.l3d || !wk.lvec || !wk.l3n) return;
  Pairing pr = pairing(seg, x, y, w, h);
  const Layers &lay = *pr.lay;
  if (!lay.l3d || !lay.lvec || !lay.l3n) return;
  uint8_t *page = seg_ptr(seg);
  int32_t cw = n * c->w, ch = n * c->h;
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      int32_t qx = clamp_to(offset_x + n * i + n / 2, cw - 1), qy = clamp_to(offset_y + n * j + n / 2, ch - 1);
      uint8_t b = c->bytes[(qy / n) * c->w + qx / n];
      uint32_t off = uint32_t((y + j) * VIV_PAGE_W + x + i);
      page[off] = b;
      pr.sh[off] = {SH_3D, b, 0, 0};
    }
  // The blocks of a classic row, one canvas row at a time: a canvas row of
  // the rectangle is one run of the layers, and its cells come from one
  // row of the cache, a straight copy unless the cache's edge is reached.
  // The canvas rows are written over the pool, their marks set here after.
  PutJob job = {c, &lay, x, y, w, n, offset_x, offset_y, {}};
  const int32_t rows = n * h;
  const int32_t k = int32_t(int64_t(rows) * n * w / PUT_SHARE_CELLS);
  if (k < 2) {
    put_rows(&job, 0, rows);
  } else {
    par_share_init(&job.share, 0, rows, PUT_GRAIN);
    viv_par_for(k < PAR_MAX_THREADS ? k : PAR_MAX_THREADS, put_shared, &job);
  }
  for (int32_t j = 0; j < h; j++) {
    if (!block_fits(x + w - 1, y + j)) {
      for (int32_t i = 0; i < w; i++) {
        if (!block_fits(x + i, y + j)) continue;
        const uint64_t base = block_of(x + i, y + j);
        for (int32_t ky = 0; ky < n; ky++)
          layers_touch(&cv_layers, base + uint64_t(ky) * uint64_t(viv_cv.w), uint64_t(n));
      }
      continue;
    }
    const uint64_t base = block_of(x, y + j);
    for (int32_t ky = 0; ky < n; ky++)
      layers_touch(&cv_layers, base + uint64_t(ky) * uint64_t(viv_cv.w), uint64_t(n) * uint64_t(w));
  }
}

void viv_blit(uint16_t src, int32_t sx, int32_t sy, uint16_t dst, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  hr_raster_flush();
  uint16_t work = viv_work_seg();
  if (dst == 0 || (dst != VIV_SHOWN_SEG && dst != work)) return;
  if (!sh_work || !inside_screen(sx, sy, w, h) || !inside_screen(dx, dy, w, h)) return;
  ShadowCell *dsh = dst == VIV_SHOWN_SEG ? sh_shown : sh_work;
  if (src == 0 || (src != VIV_SHOWN_SEG && src != work)) {
    // Plain art copied from an untracked page.
    for (int32_t r = 0; r < h; r++) std::memset(dsh + (dy + r) * VIV_PAGE_W + dx, 0, size_t(w) * sizeof(ShadowCell));
    return;
  }
  if (src == dst) return;
  bool to_shown = dst == VIV_SHOWN_SEG;
  // The shown layers wait for the frame start's copy: only the side of the
  // blit on the screen page needs it, and a rectangle written whole needs
  // none of it inside.
  if (to_shown) viv_shown_over_classic(dx, dy, w, h);
  else viv_shown_ready_classic(sx, sy, w, h);
  const ShadowCell *ssh = to_shown ? sh_work : sh_shown;
  for (int32_t r = 0; r < h; r++)
    std::memmove(dsh + (dy + r) * VIV_PAGE_W + dx, ssh + (sy + r) * VIV_PAGE_W + sx, size_t(w) * sizeof(ShadowCell));
  if (to_shown) viv_work_ready_classic(sx, sy, w, h);
  else viv_work_ready_classic(dx, dy, w, h);
  if (to_shown) copy_blocks(cv_layers.shown, cv_layers.work, sx, sy, dx, dy, w, h);
  else copy_blocks(cv_layers.work, cv_layers.shown, sx, sy, dx, dy, w, h);
}

void viv_window_forget() {
  std::free(store.shadow);
  std::free(store.cells3d);
  std::free(store.cellsvec);
  std::free(store.night);
  store = WindowStore{};
}

void viv_window_save(int32_t x, int32_t y, int32_t w, int32_t h) {
  hr_raster_flush();
  if (viv_sbx || !cv_layers.work.l3d || !inside_screen(x, y, w, h)) return;
  viv_window_forget();
  int32_t n = viv_cv.n;
  store.x = x;
  store.y = y;
  store.w = w;
  store.h = h;
  store.n = n;
  window_trace(13);
  size_t px = size_t(w) * size_t(h), cells = size_t(n) * size_t(n) * px;
  store.shadow = static_cast<ShadowCell *>(std::malloc(px * sizeof(ShadowCell)));
  store.cells3d = static_cast<LayerCell *>(std::malloc(cells * sizeof(LayerCell)));
  store.cellsvec = static_cast<LayerCell *>(std::malloc(cells * sizeof(LayerCell)));
  store.night = static_cast<uint8_t *>(std::malloc(cells));
  if (!store.shadow || !store.cells3d || !store.cellsvec || !store.night || !cv_layers.work.lvec ||
      !cv_layers.work.l3n) {
    viv_window_forget();
    return;
  }
  window_io(true);
  store.valid = true;
}

void viv_window_restore(int32_t x, int32_t y, int32_t w, int32_t h) {
  hr_raster_flush();
  if (!store.valid || !cv_layers.work.l3d || !cv_layers.work.lvec || !cv_layers.work.l3n) return;
  if (x != store.x || y != store.y || w != store.w || h != store.h || store.n != viv_cv.n) return;
  window_trace(12);
  window_io(false);
}

// The page shadow and the layer upkeep: the recording hooks the drawing
// routines call, page clears and flips, pass clears, the wide-hold slots
// and the emit queue of shifted icons.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/vivid.h"
#include "vivid/viv_probe.h"
#include "vivid/par.h"
#include "drivers/pixdrive.h"
#include <cstdlib>
#include <cstring>

static ShadowCell sh_a[VIV_PAGE_PX], sh_b[VIV_PAGE_PX];
ShadowCell *sh_work = sh_a;
ShadowCell *sh_shown = sh_b;
WideHold held[VIV_WIDE_SLOTS];

struct EmitPoint {
  int32_t x, y;
  uint8_t colour;
};
constexpr int32_t EMIT_FIRST_CAP = 4096;
static EmitPoint *emit_buf;
static int32_t emit_n, emit_cap;

// The first canvas cell of classic pixel off's N x N block.
static inline uint64_t block_at(uint32_t off) {
  uint32_t x = off % VIV_PAGE_W, y = off / VIV_PAGE_W;
  int32_t n = viv_cv.n;
  return uint64_t(viv_cv.frame_y + n * int32_t(y)) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + n * int32_t(x));
}

// Marks the canvas rows of a block written for the next flip.
static inline void touch_block(uint64_t b) {
  int32_t n = viv_cv.n;
  layers_touch(&cv_layers, b, uint64_t(n - 1) * uint64_t(viv_cv.w) + uint64_t(n));
}

static inline uint8_t page_byte(uint16_t seg, uint32_t off) { return seg_ptr(seg)[off]; }

bool viv_page_tracked(uint16_t seg) {
  if (seg == VIV_SHOWN_SEG) return true;
  if (seg == 0) return false;
  return seg == viv_work_seg();
}

// The cell a line or vector fill records into: the shown page has its own
// shadow while another page is the work page.
static ShadowCell *line_cell(uint16_t seg, uint32_t off) {
  if (off >= uint32_t(VIV_PAGE_PX) || seg == 0) return nullptr;
  uint16_t work = viv_work_seg();
  if (seg == VIV_SHOWN_SEG) return (work != VIV_SHOWN_SEG && viv_route != 1) ? &sh_shown[off] : &sh_work[off];
  return seg == work ? &sh_work[off] : nullptr;
}

static ShadowCell *work_cell(uint16_t seg, uint32_t off) {
  if (off >= uint32_t(VIV_PAGE_PX) || !viv_page_tracked(seg)) return nullptr;
  return &sh_work[off];
}

static void stamp3d(uint16_t seg, uint32_t off, uint8_t colour) {
  hr_raster_flush();
  if (off < uint32_t(VIV_PAGE_PX)) viv_work_ready_classic(int32_t(off % VIV_PAGE_W), int32_t(off / VIV_PAGE_W), 1, 1);
  const Layers &wk = cv_layers.work;
  if (viv_stamp_hold > 0 || !wk.l3d) return;
  if (viv_hr_active() && seg != viv_hr_page()) return;
  int32_t n = viv_cv.n;
  uint64_t b = block_at(off);
  touch_block(b);
  LayerCell v = LayerCell(colour | LC_SET | LC_FLAT);
  for (int32_t r = 0; r < n; r++) {
    LayerCell *p = wk.l3d + b + uint64_t(r) * uint64_t(viv_cv.w);
    uint8_t *q = wk.l3n + b + uint64_t(r) * uint64_t(viv_cv.w);
    for (int32_t i = 0; i < n; i++) p[i] = v;
    std::memset(q, 0, size_t(n));
  }
}

static void vec_clear_block(uint32_t off, uint16_t seg) {
  hr_raster_flush();
  if (off < uint32_t(VIV_PAGE_PX)) viv_work_ready_classic(int32_t(off % VIV_PAGE_W), int32_t(off / VIV_PAGE_W), 1, 1);
  bool shown = seg == VIV_SHOWN_SEG && viv_work_seg() != VIV_SHOWN_SEG;
  int32_t n = viv_cv.n, w = viv_cv.w;
  uint64_t b = block_at(off);
  if (shown)
    viv_shown_ready_rect(int64_t(b / uint64_t(w)), int64_t(b / uint64_t(w)) + n, int64_t(b % uint64_t(w)),
                         int64_t(b % uint64_t(w)) + n);
  LayerCell *layer = shown ? cv_layers.shown.lvec : cv_layers.work.lvec;
  if (!layer) return;
  bool any = false;
  for (int32_t r = 0; r < n && !any; r++)
    for (int32_t i = 0; i < n; i++)
      if (layer[b + uint64_t(r) * uint64_t(w) + uint64_t(i)] & LC_SET) {
        any = true;
        break;
      }
  if (!any) return;
  if (hr_trace_on() && layer == cv_layers.work.lvec) {
    int32_t x0 = int32_t(b % uint64_t(w)), y0 = int32_t(b / uint64_t(w));
    hr_trace_rect(15, x0, y0, x0 + n - 1, y0 + n - 1);
  }
  touch_block(b);
  for (int32_t r = 0; r < n; r++) std::memset(layer + b + uint64_t(r) * uint64_t(w), 0, size_t(n) * sizeof(LayerCell));
}

static void rec_plain_or_3d(uint16_t seg, uint32_t off, ShadowCell *c, uint8_t colour) {
  if (viv_route == 1) {
    c->kind = SH_3D;
    c->colour = colour;
    stamp3d(seg, off, colour);
  } else {
    c->kind = SH_PLAIN;
  }
}

// A vector primitive drawn over what the page held (b). A cell that no
// longer describes the page drops its vector block; a plain or 3D cell
// remembers b as what lies under, and whether that was 3D. Returns false
// for a cell that was a vector cell already, which it leaves alone.
static bool vec_over(ShadowCell *c, uint32_t off, uint16_t seg, uint8_t b, uint8_t kind) {
  if (c->kind == SH_PLAIN || c->colour != b) {
    vec_clear_block(off, seg);
    c->under3d = 0;
  } else if (c->kind != SH_VEC && c->kind != SH_VEC_KEPT) {
    c->under3d = c->kind == SH_3D ? 1 : 0;
  } else {
    return false;
  }
  c->under = b;
  c->kind = kind;
  return true;
}

void viv_vec_mark(ShadowCell *c, uint32_t off, uint16_t seg, uint8_t b) {
  if (vec_over(c, off, seg, b, SH_VEC_KEPT)) c->colour = c->under;
}

void viv_rec_line(uint16_t seg, uint16_t off, uint8_t colour) {
  ShadowCell *c = line_cell(seg, off);
  if (!c) return;
  if (viv_route == 1) {
    c->kind = SH_3D;
    c->colour = colour;
    stamp3d(seg, off, colour);
    return;
  }
  bool hold = viv_vec_hold > 0;
  if (!vec_over(c, off, seg, page_byte(seg, off), hold ? SH_VEC_KEPT : SH_VEC) && !hold) {
    if (colour != c->colour || c->kind == SH_VEC_KEPT) vec_clear_block(off, seg);
    c->kind = SH_VEC;
  }
  c->colour = colour;
}

void viv_rec_vecfill(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c) {
  ShadowCell *c = line_cell(seg, off);
  if (!c) return;
  vec_over(c, off, seg, old_c, SH_VEC_KEPT);
  c->colour = new_c;
}

void viv_rec_fill(uint16_t seg, uint16_t off, uint8_t colour) {
  ShadowCell *c = work_cell(seg, off);
  if (c) rec_plain_or_3d(seg, off, c, colour);
}

// Plain art describes itself: a text or keyed blit pixel over a recorded
// one of the same colour would otherwise take the layers' content, and a
// 3D cell's shade or night factor with them.
void viv_rec_art(uint16_t seg, uint16_t off) {
  if (off >= uint32_t(VIV_PAGE_PX) || seg == 0) return;
  const uint16_t work = viv_work_seg();
  if (seg == work) sh_work[off].kind = SH_PLAIN;
  else if (seg == VIV_SHOWN_SEG) sh_shown[off].kind = SH_PLAIN;
}

void viv_rec_fill_run(uint16_t seg, uint16_t off, uint32_t n) {
  if (off >= uint32_t(VIV_PAGE_PX) || !viv_page_tracked(seg)) return;
  uint32_t end = uint32_t(off) + n < uint32_t(VIV_PAGE_PX) ? uint32_t(off) + n : uint32_t(VIV_PAGE_PX);
  ShadowCell *c = sh_work;
  if (viv_route != 1) {
    // Only the kind changes: the cells are rewritten as words, a kind
    // byte set in each, so that the loop runs on whole vectors.
    static_assert(sizeof(ShadowCell) == sizeof(uint32_t), "a cell is a word");
    const ShadowCell keep_c = {0, 0xFF, 0xFF, 0xFF}, kind_c = {SH_PLAIN, 0, 0, 0};
    uint32_t keep, kind;
    std::memcpy(&keep, &keep_c, sizeof keep);
    std::memcpy(&kind, &kind_c, sizeof kind);
    for (uint32_t o = off; o < end; o++) {
      uint32_t v;
      std::memcpy(&v, &c[o], sizeof v);
      v = (v & keep) | kind;
      std::memcpy(&c[o], &v, sizeof v);
    }
    return;
  }
  // 3D pixels: as stamp3d stamps each, a classic row's stretch of the run
  // at a time, each canvas row of its blocks in one pass.
  const uint8_t *page = seg_ptr(seg);
  for (uint32_t o = off; o < end; o++) c[o].kind = SH_3D, c[o].colour = page[o];
  viv_work_ready_classic(0, int32_t(off / VIV_PAGE_W), VIV_PAGE_W, int32_t((end - 1) / VIV_PAGE_W - off / VIV_PAGE_W + 1));
  const Layers &wk = cv_layers.work;
  const bool stamps = viv_stamp_hold <= 0 && wk.l3d && !(viv_hr_active() && seg != viv_hr_page());
  // A display pass keeps a one-colour stretch among its spans, to be
  // written with them over the pool; anything else writes it now, after
  // whatever is kept.
  if (!stamps) {
    hr_raster_flush();
    return;
  }
  bool flushed = false;
  const int32_t k = viv_cv.n;
  const uint64_t w = uint64_t(viv_cv.w);
  for (uint32_t a = off; a < end;) {
    const uint32_t row_end = (a / VIV_PAGE_W + 1) * VIV_PAGE_W, z = end < row_end ? end : row_end;
    const uint64_t b0 = block_at(a);
    const size_t cells = size_t(k) * size_t(z - a);
    layers_touch(&cv_layers, b0, uint64_t(k - 1) * w + uint64_t(cells));
    if (!flushed) {
      bool one = true;
      for (uint32_t o = a + 1; o < z && one; o++) one = page[o] == page[a];
      const int32_t x = viv_cv.frame_x + k * int32_t(a % VIV_PAGE_W), y = viv_cv.frame_y + k * int32_t(a / VIV_PAGE_W);
      if (one && hr_raster_keep_stamp(x, y, int32_t(cells), k, page[a], wk.l3d, wk.l3n)) {
        a = z;
        continue;
      }
      hr_raster_flush();
      flushed = true;
    }
    // The first canvas row of the blocks is written cell by cell; the
    // others of the stretch are the same cells again.
    LayerCell *first = wk.l3d + b0, *p = first;
    for (uint32_t o = a; o < z; o++) {
      const LayerCell v = LayerCell(page[o] | LC_SET | LC_FLAT);
      for (int32_t i = 0; i < k; i++) *p++ = v;
    }
    std::memset(wk.l3n + b0, 0, cells);
    for (int32_t r = 1; r < k; r++) {
      std::memcpy(first + uint64_t(r) * w, first, cells * sizeof(LayerCell));
      std::memset(wk.l3n + b0 + uint64_t(r) * w, 0, cells);
    }
    a = z;
  }
}

bool viv_rec_remap(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c, VivColourMap map) {
  hr_raster_flush();
  ShadowCell *c = work_cell(seg, off);
  if (c) viv_work_ready_classic(int32_t(off % VIV_PAGE_W), int32_t(off / VIV_PAGE_W), 1, 1);
  const Layers &wk = cv_layers.work;
  if (!c || c->kind != SH_3D || c->colour != old_c || !wk.l3d) return false;
  if (viv_hr_active() && seg != viv_hr_page()) return false;
  int32_t n = viv_cv.n;
  uint64_t b = block_at(off);
  touch_block(b);
  for (int32_t r = 0; r < n; r++) {
    LayerCell *p = wk.l3d + b + uint64_t(r) * uint64_t(viv_cv.w);
    for (int32_t i = 0; i < n; i++)
      if (p[i] & LC_SET) p[i] = LayerCell((p[i] & (LC_SET | LC_FLAT)) | map(uint8_t(p[i] & LC_INDEX)));
    std::memset(wk.l3n + b + uint64_t(r) * uint64_t(viv_cv.w), 0, size_t(n));
  }
  c->colour = new_c;
  return true;
}

void viv_rec_3d(uint16_t seg, uint16_t off, uint8_t colour) {
  ShadowCell *c = work_cell(seg, off);
  if (!c) return;
  if (viv_hr_active()) {
    c->kind = SH_3D;
    c->colour = colour;
    return;
  }
  rec_plain_or_3d(seg, off, c, colour);
}

void viv_rec_span3d(uint16_t seg, uint16_t off, int32_t count) {
  // Safety: a span of 0 or less records nothing; read as an unsigned count
  // it would record the whole page.
  if (count <= 0 || !viv_page_tracked(seg)) return;
  // Safety: past 65536 the span only repeats offsets already recorded with
  // the same page bytes; it is cut there.
  if (count > 65536) count = 65536;
  for (int32_t i = 0; i < count; i++) {
    uint16_t o = uint16_t(off + i);
    if (o >= VIV_PAGE_PX) continue;
    viv_rec_3d(seg, o, page_byte(seg, o));
  }
}

void viv_page_cleared(uint16_t seg) {
  if (seg == VIV_SHOWN_SEG) {
    std::memset(sh_work, 0, sizeof sh_a);
    std::memset(sh_shown, 0, sizeof sh_b);
  } else if (seg != 0 && seg == viv_work_seg()) {
    std::memset(sh_work, 0, sizeof sh_a);
  }
}

static void swap_slots(WideHold &a, WideHold &b) {
  WideHold t = a;
  a = b;
  b = t;
}

void viv_flip(uint32_t bytes) {
  hr_raster_flush();
  uint32_t n = bytes > uint32_t(VIV_PAGE_PX) ? uint32_t(VIV_PAGE_PX) : bytes;
  hr_night_late();
  if (!viv_sbx) {
    if (held[0].valid) {
      swap_slots(held[0], held[1]);
      held[0].valid = false;
    } else {
      held[1].valid = false;
    }
    cv_present_hold = false;
  }
  std::memcpy(sh_shown, sh_work, size_t(n) * sizeof(ShadowCell));
  if (cv_layers.px) {
    if (viv_sbx) {
      // The work layers take the shown ones: those that still wait are
      // copied first, unless nothing is to read the work layers again;
      // the work layers, shown from here on, are made whole.
      if (viv_flip_last) viv_shown_drop();
      else viv_shown_ready();
      viv_work_ready();
      Layers t = cv_layers.work;
      cv_layers.work = cv_layers.shown;
      cv_layers.shown = t;
      layers_touch_all(&cv_layers);
      return;
    }
    layers_show_work(&cv_layers);
  }
  if (!viv_sbx && viv.probe_prefix[0]) probe_flip();
}

namespace {
// Zeroing runs of the work layers, one canvas row each, on the pool: the
// clears cover up to the whole canvas and are bound by the stores.
struct ClearJob {
  const Layers *l;
  int32_t w;
  int32_t x0, n;            // a rectangle's columns (rows of the frame)
  int32_t fx, fw, fy, fh;   // the frame, for the outside of it
  bool outside;
};

// The layers of l that are there (a clear may leave one out).
void zero_run(const Layers *l, uint64_t at, uint64_t count) {
  if (l->l3d) std::memset(l->l3d + at, 0, size_t(count) * sizeof(LayerCell));
  if (l->lvec) std::memset(l->lvec + at, 0, size_t(count) * sizeof(LayerCell));
  if (l->l3n) std::memset(l->l3n + at, 0, size_t(count));
}

void clear_rows(void *user, int32_t from, int32_t to) {
  const ClearJob &j = *static_cast<const ClearJob *>(user);
  for (int32_t y = from; y < to; y++) {
    uint64_t row = uint64_t(y) * uint64_t(j.w);
    if (!j.outside) {
      zero_run(j.l, row + uint64_t(j.x0), uint64_t(j.n));
      continue;
    }
    if (y < j.fy || y >= j.fy + j.fh) {
      zero_run(j.l, row, uint64_t(j.w));
      continue;
    }
    zero_run(j.l, row, uint64_t(j.fx));
    int32_t right = j.fx + j.fw, rn = j.w - right;
    if (rn > 0) zero_run(j.l, row + uint64_t(right), uint64_t(rn));
  }
}

// A display pass's clear of the layers waits for whatever touches them
// next (all of which flush first): when that is the backdrop, its rows are
// cleared by the backdrop's own row job just before its spans, while they
// are in the worker's cache. Canvas rows [r0, r1).
struct ClearWait {
  bool on;
  Layers lay;
  ClearJob j;
  int32_t r0, r1;
} waiting;

// The wide view's clear of the outside of the frame in a display pass,
// handed to the workers with the clear of the pass rectangle that waits
// (rows rr0 to rr1 - 1, when rect): one row job over the canvas while the
// game thread goes on to the pass's first faces. The record outlives the
// call, the layers copied into it.
struct OutsideClear {
  Layers lay, rect_lay;
  ClearJob out, rect;
  bool has_rect;
  int32_t rr0, rr1;
} outside_clear;

void outside_rows(void *, int32_t from, int32_t to) {
  OutsideClear &c = outside_clear;
  for (int32_t y = from; y < to; y++) {
    if (c.has_rect && y >= c.rr0 && y < c.rr1) clear_rows(&c.rect, y, y + 1);
    clear_rows(&c.out, y, y + 1);
  }
}
}  // namespace

ViewClip viv_view_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  ViewClip v = {};
  v.x0 = x0 < 0 ? 0 : x0;
  v.y0 = y0 < 0 ? 0 : y0;
  v.x1 = (x1 > VIV_PAGE_W - 1 ? VIV_PAGE_W - 1 : x1) + 1;
  v.y1 = (y1 > VIV_PAGE_H - 1 ? VIV_PAGE_H - 1 : y1) + 1;
  v.empty = v.x0 >= v.x1 || v.y0 >= v.y1;
  if (v.empty) return v;
  const int64_t n = viv_cv.n;
  v.r0 = viv_cv.frame_y + n * v.y0, v.r1 = viv_cv.frame_y + n * v.y1;
  v.c0 = viv_cv.frame_x + n * v.x0, v.c1 = viv_cv.frame_x + n * v.x1;
  return v;
}

void viv_pass_clear(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  hr_raster_flush();
  viv_work_ready();
  const ViewClip v = viv_view_clip(x0, y0, x1, y1);
  if (v.empty) return;
  for (int32_t y = v.y0; y < v.y1; y++)
    std::memset(sh_work + y * VIV_PAGE_W + v.x0, 0, size_t(v.x1 - v.x0) * sizeof(ShadowCell));
  if (!cv_layers.px) return;
  const int32_t w = viv_cv.w, r0 = int32_t(v.r0), r1 = int32_t(v.r1);
  const uint64_t cells = uint64_t(v.c1 - v.c0);
  ClearJob j = {&cv_layers.work, w, int32_t(v.c0), int32_t(cells), 0, 0, 0, 0, false};
  for (int32_t y = r0; y < r1; y++) layers_touch(&cv_layers, uint64_t(y) * uint64_t(w) + uint64_t(j.x0), cells);
  if (!viv_sbx) {
    viv_par_share(r0, r1, 8, clear_rows, &j);
    return;
  }
  waiting.on = true;
  waiting.lay = cv_layers.work;
  waiting.j = j;
  waiting.j.l = &waiting.lay;
  waiting.r0 = r0, waiting.r1 = r1;
}

void viv_shadow_backdrop(uint16_t seg, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Safety: a seam pixel keeps what the page held before the frame (an
  // earlier frame's picture); shown as plain art it would put that into
  // the composed picture, and a display pass's into its refreshes.
  if (seg == 0 || seg != viv_work_seg()) return;
  const ViewClip v = viv_view_clip(x0, y0, x1, y1);
  if (v.empty) return;
  const uint8_t *page = seg_ptr(seg);
  for (int32_t y = v.y0; y < v.y1; y++)
    for (int32_t x = v.x0; x < v.x1; x++) {
      ShadowCell &c = sh_work[y * VIV_PAGE_W + x];
      if (c.kind != SH_PLAIN) continue;
      c.kind = SH_3D;
      c.colour = page[y * VIV_PAGE_W + x];
    }
}

void viv_clear_done() {
  if (!waiting.on) return;
  waiting.on = false;
  viv_par_share(waiting.r0, waiting.r1, 8, clear_rows, &waiting.j);
}

void viv_clear_row(int32_t y) {
  if (waiting.on && y >= waiting.r0 && y < waiting.r1) clear_rows(&waiting.j, y, y + 1);
}

void viv_clear_row_part(int32_t y, int32_t a, int32_t b, int layers) {
  if (!waiting.on || y < waiting.r0 || y >= waiting.r1) return;
  const ClearJob &j = waiting.j;
  if (a < j.x0) a = j.x0;
  if (b > j.x0 + j.n - 1) b = j.x0 + j.n - 1;
  if (a > b) return;
  Layers l = {};
  if (layers & VIV_CLEAR_3D) l.l3d = j.l->l3d;
  if (layers & VIV_CLEAR_VEC) l.lvec = j.l->lvec;
  if (layers & VIV_CLEAR_NIGHT) l.l3n = j.l->l3n;
  zero_run(&l, uint64_t(y) * uint64_t(j.w) + uint64_t(a), uint64_t(b - a + 1));
}

void viv_clear_rows_done(int32_t lo, int32_t hi) {
  if (!waiting.on) return;
  waiting.on = false;
  const int32_t a1 = waiting.r1 < lo ? waiting.r1 : lo, b0 = waiting.r0 > hi + 1 ? waiting.r0 : hi + 1;
  if (waiting.r0 < a1) viv_par_share(waiting.r0, a1, 8, clear_rows, &waiting.j);
  if (b0 < waiting.r1) viv_par_share(b0, waiting.r1, 8, clear_rows, &waiting.j);
}

void viv_layers_reset() {
  hr_raster_flush();
  viv_shown_ready();
  viv_work_ready();
  std::memset(sh_work, 0, sizeof sh_a);
  std::memset(sh_shown, 0, sizeof sh_b);
  if (!cv_layers.px) return;
  layers_zero(&cv_layers.work, cv_layers.px);
  layers_zero(&cv_layers.shown, cv_layers.px);
  layers_touch_all(&cv_layers);
}

void viv_wide_clear_outside() {
  if (!cv_layers.px || viv_cv.w <= 0 || viv_cv.h <= 0) return;
  viv_work_ready();
  ClearJob j = {&cv_layers.work, viv_cv.w, 0, 0, viv_cv.frame_x, 320 * viv_cv.n, viv_cv.frame_y, 200 * viv_cv.n, true};
  // A display pass's layers are touched next only by its own code, which
  // flushes first (as the pass's viewport did before this), and a flush
  // joins the pool's job: the clears go to the workers.
  if (!viv_sbx) {
    layers_touch_all(&cv_layers);
    viv_par_share(0, viv_cv.h, 8, clear_rows, &j);
    return;
  }
  cv_layers.all_dirty = true;
  OutsideClear &c = outside_clear;
  c.lay = cv_layers.work;
  c.out = j;
  c.out.l = &c.lay;
  c.has_rect = waiting.on;
  if (waiting.on) {
    waiting.on = false;
    c.rect_lay = waiting.lay;
    c.rect = waiting.j;
    c.rect.l = &c.rect_lay;
    c.rr0 = waiting.r0, c.rr1 = waiting.r1;
  }
  viv_par_share_async(0, viv_cv.h, 8, outside_rows, nullptr);
}

void viv_wide_capture_to(int slot) {
  hr_raster_flush();
  if (slot < 0 || slot >= VIV_WIDE_SLOTS) return;
  WideHold &s = held[slot];
  s.valid = false;
  uint64_t px = cv_layers.px;
  if (!px || !viv_wide_drawn) return;
  if (s.cap < px) {
    layers_free(&s.lay);
    s.cap = 0;
    if (!layers_alloc(&s.lay, px, false)) return;
    s.cap = px;
  }
  layers_copy(&s.lay, &viv_shown_read(), px);
  s.cv = viv_cv;
  std::memcpy(s.win, viv_wide_win, sizeof s.win);
  s.used = false;
  s.valid = true;
}

bool viv_shadow_vechr(uint32_t off, uint8_t *colour) {
  if (off >= uint32_t(VIV_PAGE_PX)) return false;
  const ShadowCell &c = sh_work[off];
  if (c.kind != SH_VEC_KEPT || c.colour == c.under) return false;
  if (colour) *colour = c.colour;
  return true;
}

bool viv_shadow_under(uint32_t off, uint8_t *under, uint8_t *under3d) {
  if (off >= uint32_t(VIV_PAGE_PX)) return false;
  const ShadowCell &c = sh_work[off];
  if (c.kind != SH_VEC && c.kind != SH_VEC_KEPT) return false;
  if (under) *under = c.under;
  if (under3d) *under3d = c.under3d;
  return true;
}

bool viv_shadow_3d(uint32_t off, uint8_t *colour) {
  if (off >= uint32_t(VIV_PAGE_PX)) return false;
  const ShadowCell &c = sh_work[off];
  if (c.kind != SH_3D) return false;
  if (colour) *colour = c.colour;
  return true;
}

void viv_emit_push(int32_t x, int32_t y, uint8_t colour) {
  if (emit_n == emit_cap) {
    int32_t cap = emit_cap ? emit_cap * 2 : EMIT_FIRST_CAP;
    // Safety: a queue that cannot grow drops the point rather than write
    // past its end.
    if (cap <= emit_cap) return;
    void *p = std::realloc(emit_buf, size_t(cap) * sizeof(EmitPoint));
    if (!p) return;
    emit_buf = static_cast<EmitPoint *>(p);
    emit_cap = cap;
  }
  emit_buf[emit_n++] = {x, y, colour};
}

int32_t viv_emit_count() { return emit_n; }

void emit_all(uint16_t seg, const int32_t rect[4]) {
  hr_raster_flush();
  int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y, w = viv_cv.w, h = viv_cv.h;
  uint16_t work = viv_work_seg();
  for (int32_t i = 0; i < emit_n; i++) {
    const EmitPoint &p = emit_buf[i];
    if (p.x < fx || p.y < fy || !cv_layers.work.lvec || p.x >= w || p.y >= h) continue;
    int32_t cx = (p.x - fx) / n, cy = (p.y - fy) / n;
    if (cx < rect[0] || cx >= rect[2] || cy < rect[1] || cy >= rect[3]) continue;
    uint64_t at = uint64_t(p.y) * uint64_t(w) + uint64_t(p.x);
    viv_work_ready_rect(p.y, int64_t(p.y) + 1, p.x, int64_t(p.x) + 1);
    if (cx < VIV_PAGE_W && cy < VIV_PAGE_H) {
      uint32_t o = uint32_t(cy * VIV_PAGE_W + cx);
      LayerCell *layer = cv_layers.work.lvec;
      ShadowCell *sh = nullptr;
      if (seg == VIV_SHOWN_SEG) {
        bool shown = work != VIV_SHOWN_SEG;
        if (shown) viv_shown_ready_rect(p.y, int64_t(p.y) + 1, p.x, int64_t(p.x) + 1);
        layer = shown ? cv_layers.shown.lvec : cv_layers.work.lvec;
        sh = shown ? sh_shown : sh_work;
      } else if (seg != 0 && seg == work) {
        sh = sh_work;
      }
      if (!layer) continue;
      // The page byte stands for both colour and under of a point drawn
      // over the page.
      if (sh) viv_vec_mark(&sh[o], o, seg, page_byte(seg, o));
      layer[at] = LayerCell(p.colour | LC_SET);
      layers_touch(&cv_layers, at, 1);
    } else if (viv_wide_pt) {
      cv_layers.work.lvec[at] = LayerCell(p.colour | LC_SET);
      layers_touch(&cv_layers, at, 1);
    }
  }
  emit_n = 0;
}

// Canvas snapshots (take, copy, swap, peek) for the display pipeline's
// sandbox, and the mapping between canvas and classic frame pixels.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/par.h"
#include "platform/viv_seam.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

static void snap_layers_free(CanvasSnap *s) {
  layers_free(&s->layers.work);
  layers_free(&s->layers.shown);
  std::free(s->layers.dirty);
  s->layers.dirty = nullptr;
  s->layers.cap = 0;
}

// The snapshot's own shadows and layer buffers for px cells per layer.
static bool snap_reserve(CanvasSnap *s, uint64_t px) {
  // Safety: buffers a peek borrowed belong to the live canvas; taking into
  // them would copy the live state onto itself and free it later.
  if (!s->owned) {
    s->shadow_work = s->kept_work;
    s->shadow_shown = s->kept_shown;
    s->layers = s->kept_layers;
    s->kept_work = s->kept_shown = nullptr;
    s->kept_layers = LayerSet{};
    s->owned = true;
  }
  size_t sh = size_t(VIV_PAGE_PX) * sizeof(ShadowCell);
  if (!s->shadow_work && !(s->shadow_work = static_cast<ShadowCell *>(std::malloc(sh)))) return false;
  if (!s->shadow_shown && !(s->shadow_shown = static_cast<ShadowCell *>(std::malloc(sh)))) return false;
  if (s->layers.cap >= px) return true;
  snap_layers_free(s);
  s->layers.dirty = static_cast<uint8_t *>(std::malloc(size_t(layer_bands(px)) ? size_t(layer_bands(px)) : 1));
  if (!s->layers.dirty || !layers_alloc(&s->layers.work, px, false) ||
      !layers_alloc(&s->layers.shown, px, false)) {
    snap_layers_free(s);
    return false;
  }
  s->layers.cap = px;
  return true;
}

// A display pass's shown layers still to be copied from the frame start:
// the copy waits until something asks for them, and a pass whose view code
// only draws into the work layers and ends in its flip never makes it.
namespace {
// Cells of a row piece the waiting copy keeps track of.
constexpr int64_t LATER_PIECE = 256;

struct ShownLater {
  bool on;
  Layers src, dst;
  uint64_t px;
  // Row pieces copied already, once a part of the canvas was asked for
  // (any): a rectangle of the screen page drawn in a pass copies its own.
  bool any;
  int64_t w, nrows, per_row, pieces;
  uint8_t *done;
  int64_t done_cap;
} later;

// Whether the waiting layers still belong to the live canvas; they are
// forgotten otherwise.
bool later_live() {
  // Safety: only the very buffers that were left waiting are filled.
  if (cv_layers.shown.l3d == later.dst.l3d && cv_layers.px == later.px) return true;
  later.on = false;
  return false;
}

Layers at_cell(const Layers &l, uint64_t at) { return {l.l3d + at, l.lvec + at, l.l3n + at}; }

// The first cell of piece f (f may be one past a row's last piece).
uint64_t piece_cell(int64_t f) {
  const int64_t r = f / later.per_row, c = f % later.per_row;
  const int64_t x = c * LATER_PIECE;
  return uint64_t(r * later.w + (x < later.w ? x : later.w));
}

// Pieces [f0, f1) not yet copied: each run of them is one stretch of
// cells, and a long one goes over the pool.
void copy_pieces(int64_t f0, int64_t f1) {
  for (int64_t f = f0; f < f1;) {
    if (later.done[f]) {
      f++;
      continue;
    }
    int64_t e = f;
    while (e < f1 && !later.done[e]) later.done[e++] = 1;
    const uint64_t a = piece_cell(f);
    uint64_t b = e % later.per_row ? piece_cell(e) : uint64_t(e / later.per_row) * uint64_t(later.w);
    if (b > later.px) b = later.px;
    const Layers d = at_cell(later.dst, a), s = at_cell(later.src, a);
    if (b > a) layers_copy(&d, &s, b - a);
    f = e;
  }
}

// The runs of cells a rectangle's readiness copies: many short runs on
// rows far apart, each a few cold cache lines, so a rectangle of many rows
// hands them to the pool together.
struct CellRun {
  uint64_t at, n;
};
CellRun *runs;
int64_t runs_n, runs_cap;
uint64_t runs_cells;
ParShare runs_share;
// Below this many cells the runs are copied on the caller; a thread takes
// RUNS_GRAIN runs at a time.
constexpr uint64_t RUNS_SHARE_CELLS = 8192;
constexpr int32_t RUNS_GRAIN = 16;

void copy_run(const CellRun &c) { layers_copy_run(&later.dst, c.at, &later.src, c.at, c.n); }

void copy_runs_shared(void *, int32_t, int32_t) {
  int32_t a, b;
  while (par_share_next(&runs_share, &a, &b))
    for (int32_t i = a; i < b; i++) copy_run(runs[i]);
}

// Cells [a, b) of canvas row r, when not empty, to the run list; copied at
// once when the list cannot grow.
void copy_row_cells(int64_t r, int64_t a, int64_t b) {
  if (b <= a) return;
  const uint64_t at = uint64_t(r * later.w + a);
  if (at >= later.px) return;
  const CellRun run = {at, std::min(uint64_t(b - a), later.px - at)};
  if (runs_n == runs_cap) {
    const int64_t cap = runs_cap ? 2 * runs_cap : 4096;
    auto *p = cap > INT32_MAX ? nullptr : static_cast<CellRun *>(std::realloc(runs, size_t(cap) * sizeof(CellRun)));
    if (!p) {
      copy_run(run);
      return;
    }
    runs = p;
    runs_cap = cap;
  }
  runs[runs_n++] = run;
  runs_cells += run.n;
}

// Pieces [f0, f1) of row r not yet copied, marked and listed.
void list_pieces(int64_t r, int64_t f0, int64_t f1) {
  const int64_t f = r * later.per_row;
  for (int64_t q = f0; q < f1;) {
    if (later.done[f + q]) {
      q++;
      continue;
    }
    int64_t e = q;
    while (e < f1 && !later.done[f + e]) later.done[f + e++] = 1;
    copy_row_cells(r, q * LATER_PIECE, std::min(e * LATER_PIECE, later.w));
    q = e;
  }
}

void copy_listed_runs() {
  const int32_t k = int32_t(std::min<uint64_t>(runs_cells / RUNS_SHARE_CELLS, PAR_MAX_THREADS));
  if (k < 2) {
    for (int64_t i = 0; i < runs_n; i++) copy_run(runs[i]);
  } else {
    par_share_init(&runs_share, 0, int32_t(runs_n), RUNS_GRAIN);
    viv_par_for(k, copy_runs_shared, nullptr);
  }
  runs_n = 0;
  runs_cells = 0;
}
}  // namespace

bool viv_flip_last = false;

void viv_shown_later(const CanvasSnap *src) {
  later.on = src->layers.px == cv_layers.px && cv_layers.px != 0;
  // Safety: a frame start of another size than the live layers cannot
  // wait; the cells both hold are copied now.
  if (!later.on) {
    const uint64_t px = std::min(src->layers.px, cv_layers.px);
    if (px) layers_copy(&cv_layers.shown, &src->layers.shown, px);
  }
  later.src = src->layers.shown;
  later.dst = cv_layers.shown;
  later.px = cv_layers.px;
  later.any = false;
  later.w = viv_cv.w > 0 ? viv_cv.w : 1;
  later.nrows = int64_t((later.px + uint64_t(later.w) - 1) / uint64_t(later.w));
  later.per_row = (later.w + LATER_PIECE - 1) / LATER_PIECE;
  later.pieces = later.nrows * later.per_row;
}

void viv_shown_ready() {
  if (!later.on || !later_live()) return;
  later.on = false;
  if (!later.any) layers_copy(&later.dst, &later.src, later.px);
  else copy_pieces(0, later.pieces);
}

// Rows [r0, r1), columns [c0, c1); with over, the caller is to write every
// cell of it, so pieces wholly inside are only marked.
static void ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1, bool over) {
  if (!later.on || !later_live()) return;
  if (!later.any) {
    if (later.done_cap < later.pieces) {
      std::free(later.done);
      later.done = static_cast<uint8_t *>(std::malloc(size_t(later.pieces)));
      later.done_cap = later.done ? later.pieces : 0;
      if (!later.done) {
        viv_shown_ready();
        return;
      }
    }
    std::memset(later.done, 0, size_t(later.pieces));
    later.any = true;
  }
  if (r0 < 0) r0 = 0;
  if (r1 > later.nrows) r1 = later.nrows;
  if (c0 < 0) c0 = 0;
  if (c1 > later.w) c1 = later.w;
  if (c1 <= c0) return;
  const int64_t p0 = c0 / LATER_PIECE, p1 = (c1 + LATER_PIECE - 1) / LATER_PIECE;
  // The pieces wholly inside: [q0, q1) (the row's last piece ends at its end).
  const int64_t q0 = (c0 + LATER_PIECE - 1) / LATER_PIECE;
  const int64_t q1 = c1 == later.w ? later.per_row : c1 / LATER_PIECE;
  for (int64_t r = r0; r < r1; r++) {
    const int64_t f = r * later.per_row;
    if (!over) {
      list_pieces(r, p0, p1);
      continue;
    }
    // A piece the rectangle's edge cuts copies only its cells outside.
    for (int64_t q = p0; q < p1; q++) {
      if (later.done[f + q]) continue;
      later.done[f + q] = 1;
      if (q >= q0 && q < q1) continue;
      const int64_t a = q * LATER_PIECE, b = std::min(a + LATER_PIECE, later.w);
      copy_row_cells(r, a, std::min(b, c0));
      copy_row_cells(r, std::max(a, c1), b);
    }
  }
  copy_listed_runs();
}

void viv_shown_ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1) { ready_rect(r0, r1, c0, c1, false); }

// The canvas rows [r0, r1) and columns [c0, c1) of a classic rectangle's
// blocks.
struct CanvasRect {
  int64_t r0, r1, c0, c1;
};
static CanvasRect classic_cells(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t n = viv_cv.n > 0 ? viv_cv.n : 1, r0 = int64_t(viv_cv.frame_y) + n * y,
                c0 = int64_t(viv_cv.frame_x) + n * x;
  return {r0, r0 + n * h, c0, c0 + n * w};
}

void viv_shown_over_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  const CanvasRect r = classic_cells(x, y, w, h);
  ready_rect(r.r0, r.r1, r.c0, r.c1, true);
}

void viv_shown_ready_rows(int64_t r0, int64_t r1) { viv_shown_ready_rect(r0, r1, 0, later.w); }

void viv_shown_ready_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  const CanvasRect r = classic_cells(x, y, w, h);
  viv_shown_ready_rect(r.r0, r.r1, r.c0, r.c1);
}

const Layers *viv_shown_waiting_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!later.on || !later_live()) return nullptr;
  if (!later.any) return &later.src;
  const CanvasRect cells = classic_cells(x, y, w, h);
  int64_t r0 = cells.r0, r1 = cells.r1, c0 = cells.c0, c1 = cells.c1;
  if (r0 < 0) r0 = 0;
  if (r1 > later.nrows) r1 = later.nrows;
  if (c0 < 0) c0 = 0;
  if (c1 > later.w) c1 = later.w;
  if (c1 <= c0) return &later.src;
  const int64_t p0 = c0 / LATER_PIECE, p1 = (c1 + LATER_PIECE - 1) / LATER_PIECE;
  for (int64_t r = r0; r < r1; r++)
    for (int64_t f = r * later.per_row + p0; f < r * later.per_row + p1; f++)
      if (later.done[f]) return nullptr;
  return &later.src;
}

int64_t viv_shown_live_until(int64_t r, int64_t c, int64_t c1, bool *live) {
  if (!later.on || !later_live() || r < 0 || r >= later.nrows || c < 0 || c >= later.w) {
    *live = true;
    return c1;
  }
  if (!later.any) {
    *live = false;
    return c1;
  }
  const int64_t f0 = r * later.per_row;
  int64_t q = c / LATER_PIECE;
  const bool done = later.done[f0 + q] != 0;
  while (q < later.per_row && (q + 1) * LATER_PIECE < c1 && (later.done[f0 + q + 1] != 0) == done) q++;
  *live = done;
  const int64_t end = (q + 1) * LATER_PIECE;
  return end < c1 ? end : c1;
}

const Layers &viv_shown_read() {
  if (later.on && later.any) viv_shown_ready();
  return later.on && cv_layers.shown.l3d == later.dst.l3d && cv_layers.px == later.px ? later.src : cv_layers.shown;
}

bool viv_shown_waiting() { return later.on; }
void viv_shown_drop() { later.on = false; }

// px cells of each layer into d as the three parts of one job, band by
// band (LAYER_BAND cells) from src where pick marks the band and from alt
// where it does not; a null side leaves its bands as they are, and without
// pick every band comes from src.
static void layer_parts(ParCopyPart parts[3], const Layers &d, const Layers *src, const Layers *alt,
                        const uint8_t *pick, uint64_t px, bool stream) {
  const size_t cells = size_t(px), band = size_t(LAYER_BAND);
  parts[0] = {d.l3d, src ? src->l3d : nullptr, cells * sizeof(LayerCell), stream, alt ? alt->l3d : nullptr, pick,
              band * sizeof(LayerCell)};
  parts[1] = {d.lvec, src ? src->lvec : nullptr, cells * sizeof(LayerCell), stream, alt ? alt->lvec : nullptr, pick,
              band * sizeof(LayerCell)};
  parts[2] = {d.l3n, src ? src->l3n : nullptr, cells, stream, alt ? alt->l3n : nullptr, pick, band};
}

// The work layers' copies from a canvas state into d: with the marks kept,
// only the marked bands come from the work layers, and the others from the
// shown ones when the source holds no more than its marked bands (sparse),
// or not at all (only_marked).
static void work_layer_parts(ParCopyPart parts[3], const Layers &d, const CanvasSnap &from, bool only_marked) {
  const uint8_t *pick = only_marked || from.work_sparse ? from.layers.dirty : nullptr;
  const Layers *alt = pick && !only_marked ? &from.layers.shown : nullptr;
  layer_parts(parts, d, &from.layers.work, alt, pick, from.layers.px, true);
}

// Whether a canvas state's marks say which bands of its work layers differ
// from its shown ones.
static bool marks_kept(const CanvasSnap &s) { return s.layers.dirty && !s.layers.all_dirty; }

// Copies a whole canvas state (live or another snapshot) into s's buffers,
// the shown and work layers when asked: with the marks kept, the work
// layers only where they are marked (s becomes sparse).
static void snap_fill(CanvasSnap *s, const CanvasSnap &from, bool shown = true, bool work = true) {
  size_t sh = size_t(VIV_PAGE_PX) * sizeof(ShadowCell);
  std::memcpy(s->shadow_work, from.shadow_work, sh);
  std::memcpy(s->shadow_shown, from.shadow_shown, sh);
  uint64_t px = from.layers.px;
  const bool sparse = shown && work && marks_kept(from) && s->layers.dirty;
  if (work && (sparse || from.work_sparse)) {
    ParCopyPart parts[3];
    work_layer_parts(parts, s->layers.work, from, sparse);
    viv_par_copy_parts(parts, 3);
  } else if (work) {
    layers_copy(&s->layers.work, &from.layers.work, px);
  }
  if (shown) layers_copy(&s->layers.shown, &from.layers.shown, px);
  s->work_sparse = sparse;
  // The copies keep the work-to-shown relation of the source, and so its
  // marks (all bands when the source has none).
  if (s->layers.dirty && from.layers.dirty)
    std::memcpy(s->layers.dirty, from.layers.dirty, size_t(layer_bands(px)));
  s->layers.all_dirty = from.layers.all_dirty || !from.layers.dirty;
  s->geometry = from.geometry;
  s->active = from.active;
  s->shadow_on = from.shadow_on;
  s->view = from.view;
  s->route = from.route;
  s->layers.px = px;
}

void viv_canvas_snap_free(CanvasSnap *s) {
  if (!s->owned) {
    s->shadow_work = s->kept_work;
    s->shadow_shown = s->kept_shown;
    s->layers = s->kept_layers;
  }
  std::free(s->shadow_work);
  std::free(s->shadow_shown);
  snap_layers_free(s);
  *s = {};
}

void viv_canvas_snap_peek(CanvasSnap *s) {
  hr_raster_flush();
  viv_shown_ready();
  viv_work_ready();
  if (s->owned) {
    s->kept_work = s->shadow_work;
    s->kept_shown = s->shadow_shown;
    s->kept_layers = s->layers;
  }
  s->owned = false;
  s->geometry = viv_cv;
  s->active = cv_active;
  s->shadow_on = viv_shadow_on;
  s->view = cv_view;
  s->route = viv_route;
  s->shadow_work = sh_work;
  s->shadow_shown = sh_shown;
  s->layers = cv_layers;
  s->work_sparse = false;
}

bool viv_canvas_snap_take(CanvasSnap *s) {
  hr_raster_flush();
  viv_shown_ready();
  CanvasSnap live = {};
  viv_canvas_snap_peek(&live);
  if (!snap_reserve(s, live.layers.px)) return false;
  snap_fill(s, live);
  return true;
}

bool viv_canvas_snap_copy(CanvasSnap *dst, const CanvasSnap *src) {
  hr_raster_flush();
  if (!snap_reserve(dst, src->layers.px)) return false;
  snap_fill(dst, *src);
  return true;
}

bool viv_canvas_snap_copy_for_pass(CanvasSnap *dst, const CanvasSnap *src) {
  hr_raster_flush();
  if (!snap_reserve(dst, src->layers.px)) return false;
  snap_fill(dst, *src, false, false);
  return true;
}

// A display pass's work layers are copied from the frame start as the pass
// begins, but for the cells the last pass's 3D viewport had its clears
// zero: those wait, as this pass's viewport mostly zeroes them again.
// Whatever reads or writes the work layers asks first for the cells it uses
// (viv_work_ready, or a rectangle's row pieces), and the pass's viewport
// takes the waiting cells without those its own clears are about to zero.
bool viv_work_waiting = false;

namespace {
// Cells of a canvas left out: rows [r0, r1] at columns [c0, c1), and with
// outside every cell outside the frame [fx, fx + fw) x [fy, fy + fh).
struct LeftOut {
  int64_t r0, r1, c0, c1;
  bool outside;
  int64_t fx, fy, fw, fh;
};

// Column stretches of a row, in order and apart.
struct Stretches {
  int n;
  int64_t a[4], b[4];
  void add(int64_t x, int64_t y) {
    if (x < y) a[n] = x, b[n] = y, n++;
  }
};

// The columns of row y that g leaves out, within [0, w).
Stretches left_out_row(const LeftOut &g, int64_t y, int64_t w) {
  Stretches s = {};
  if (g.outside && (y < g.fy || y >= g.fy + g.fh)) {
    s.add(0, w);
    return s;
  }
  int64_t lo = 0, hi = w;
  if (g.outside) {
    lo = std::min(std::max<int64_t>(g.fx, 0), w), hi = std::min(std::max(g.fx + g.fw, lo), w);
    s.add(0, lo);
  }
  if (y >= g.r0 && y <= g.r1) s.add(std::max(g.c0, lo), std::min(g.c1, hi));
  if (g.outside) s.add(hi, w);
  return s;
}

// The columns [0, w) outside the stretches.
Stretches others(const Stretches &s, int64_t w) {
  Stretches o = {};
  int64_t at = 0;
  for (int i = 0; i < s.n; i++) o.add(at, s.a[i]), at = s.b[i];
  o.add(at, w);
  return o;
}

struct WorkLater {
  Layers src, alt, dst;
  const uint8_t *pick;   // the source's marks when its work layers are sparse
  uint64_t px;
  int64_t w, h;
  LeftOut wait;          // the cells still waiting
  // Row pieces of LATER_PIECE cells copied (or written whole) already,
  // once a rectangle was asked for (any).
  bool any;
  int64_t per_row;
  uint8_t *done;
  int64_t done_cap;
} work_later;

// What the viewport of a display pass left out, for the next pass on the
// same canvas; taken from the first viewport of each pass.
struct {
  bool valid, taken;
  CanvasGeometry cv;
  LeftOut left;
} last_view;

// Cells [at, at + n) of each work layer, band by band from the source's
// work or shown layers.
void work_cells(const WorkLater &j, uint64_t at, uint64_t n) {
  for (uint64_t end = at + n; at < end;) {
    const uint64_t b = at / LAYER_BAND;
    const uint64_t stop = std::min(end, (b + 1) * LAYER_BAND);
    const Layers &s = j.pick && !j.pick[b] ? j.alt : j.src;
    const size_t k = size_t(stop - at);
    viv_stream_copy(j.dst.l3d + at, s.l3d + at, k * sizeof(LayerCell));
    viv_stream_copy(j.dst.lvec + at, s.lvec + at, k * sizeof(LayerCell));
    viv_stream_copy(j.dst.l3n + at, s.l3n + at, k);
    at = stop;
  }
}

// Columns [a, b) of row y but for the pieces done already.
void work_stretch(const WorkLater &j, int64_t y, int64_t a, int64_t b) {
  const uint64_t row = uint64_t(y * j.w);
  if (!j.any) {
    if (a < b) work_cells(j, row + uint64_t(a), uint64_t(b - a));
    return;
  }
  const uint8_t *done = j.done + y * j.per_row;
  while (a < b) {
    int64_t q = a / LATER_PIECE;
    if (done[q]) {
      a = (q + 1) * LATER_PIECE;
      continue;
    }
    while ((q + 1) * LATER_PIECE < b && !done[q + 1]) q++;
    const int64_t e = std::min(b, (q + 1) * LATER_PIECE);
    work_cells(j, row + uint64_t(a), uint64_t(e - a));
    a = e;
  }
}

// A copy over the rows: the waiting cells (or, with rest, all the others)
// without those of skip (when given) and the pieces done.
struct WorkJob {
  const WorkLater *j;
  bool rest;
  bool skipping;
  LeftOut skip;
};

void work_rows(void *user, int32_t from, int32_t to) {
  const WorkJob &c = *static_cast<const WorkJob *>(user);
  const WorkLater &j = *c.j;
  for (int64_t y = from; y < to; y++) {
    const Stretches wait = left_out_row(j.wait, y, j.w);
    const Stretches take = c.rest ? others(wait, j.w) : wait;
    const Stretches skip = c.skipping ? left_out_row(c.skip, y, j.w) : Stretches{};
    for (int i = 0; i < take.n; i++) {
      int64_t a = take.a[i];
      const int64_t b = take.b[i];
      for (int k = 0; k < skip.n && a < b; k++) {
        if (skip.b[k] <= a || skip.a[k] >= b) continue;
        work_stretch(j, y, a, skip.a[k]);
        a = std::max(a, skip.b[k]);
      }
      work_stretch(j, y, a, b);
    }
  }
  viv_stream_done();
}

void work_job(bool rest, const LeftOut *skip) {
  WorkJob c = {&work_later, rest, skip != nullptr, skip ? *skip : LeftOut{}};
  viv_par_share(0, int32_t(work_later.h), 8, work_rows, &c);
}

// Whether the waiting cells still belong to the live canvas; they are
// forgotten otherwise.
bool work_live() {
  // Safety: only the very buffers that were left waiting are filled.
  if (cv_layers.work.l3d == work_later.dst.l3d && cv_layers.px == work_later.px) return true;
  viv_work_waiting = false;
  return false;
}

void work_copy(const LeftOut *skip) {
  if (!viv_work_waiting || !work_live()) return;
  viv_work_waiting = false;
  work_job(false, skip);
}

// Rows [r0, r1) at columns [c0, c1): the waiting cells of the pieces not
// done yet are copied on the caller, except, with over, those of the
// pieces the caller is to write whole.
void work_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1, bool over) {
  if (!viv_work_waiting || !work_live()) return;
  WorkLater &j = work_later;
  r0 = std::max<int64_t>(r0, 0), r1 = std::min(r1, j.h);
  c0 = std::max<int64_t>(c0, 0), c1 = std::min(c1, j.w);
  if (r0 >= r1 || c0 >= c1) return;
  if (!j.any) {
    const int64_t pieces = j.h * j.per_row;
    if (j.done_cap < pieces) {
      void *p = std::realloc(j.done, size_t(pieces));
      // Safety: without room to note the pieces, the whole copy is made.
      if (!p) {
        work_copy(nullptr);
        return;
      }
      j.done = static_cast<uint8_t *>(p);
      j.done_cap = pieces;
    }
    std::memset(j.done, 0, size_t(pieces));
    j.any = true;
  }
  for (int64_t y = r0; y < r1; y++) {
    const Stretches wait = left_out_row(j.wait, y, j.w);
    if (!wait.n) continue;
    uint8_t *done = j.done + y * j.per_row;
    for (int64_t q = c0 / LATER_PIECE; q * LATER_PIECE < c1; q++) {
      if (done[q]) continue;
      done[q] = 1;
      const int64_t a = q * LATER_PIECE, b = std::min(j.w, a + LATER_PIECE);
      if (over && a >= c0 && b <= c1) continue;
      for (int i = 0; i < wait.n; i++) {
        const int64_t x0 = std::max(a, wait.a[i]), x1 = std::min(b, wait.b[i]);
        if (x0 < x1) work_cells(j, uint64_t(y * j.w + x0), uint64_t(x1 - x0));
      }
    }
  }
  viv_stream_done();
}
}  // namespace

void viv_work_later(const CanvasSnap *src) {
  viv_work_waiting = false;
  last_view.taken = false;
  const int64_t w = viv_cv.w > 0 ? viv_cv.w : 1;
  const uint64_t px = std::min(src->layers.px, cv_layers.px);
  if (!px) return;
  uint8_t *done = work_later.done;
  const int64_t done_cap = work_later.done_cap;
  work_later = {};
  work_later.done = done;
  work_later.done_cap = done_cap;
  work_later.per_row = (w + LATER_PIECE - 1) / LATER_PIECE;
  work_later.src = src->layers.work;
  work_later.alt = src->layers.shown;
  work_later.pick = src->work_sparse ? src->layers.dirty : nullptr;
  work_later.dst = cv_layers.work;
  work_later.px = px;
  work_later.w = w;
  work_later.h = int64_t(px / uint64_t(w));
  // Safety: a frame start of another size than the live layers, or more
  // rows than a job counts, cannot wait; the cells both hold are copied now.
  if (src->layers.px != cv_layers.px || work_later.h > INT32_MAX) {
    work_cells(work_later, 0, px);
    viv_stream_done();
    return;
  }
  // Without the last viewport on this very canvas nothing waits.
  const bool known = last_view.valid && std::memcmp(&last_view.cv, &viv_cv, sizeof viv_cv) == 0;
  work_later.wait = known ? last_view.left : LeftOut{0, -1, 0, 0, false, 0, 0, 0, 0};
  work_job(true, nullptr);
  viv_work_waiting = known;
}

void viv_work_copy() { work_copy(nullptr); }

void viv_work_ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1) { work_rect(r0, r1, c0, c1, false); }

void viv_work_ready_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!viv_work_waiting) return;
  const CanvasRect r = classic_cells(x, y, w, h);
  work_rect(r.r0, r.r1, r.c0, r.c1, false);
}

void viv_work_over_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!viv_work_waiting) return;
  const CanvasRect r = classic_cells(x, y, w, h);
  work_rect(r.r0, r.r1, r.c0, r.c1, true);
}

void viv_work_ready_except(int64_t r0, int64_t r1, int64_t c0, int64_t c1, bool outside) {
  const LeftOut left = {r0,
                        r1,
                        c0,
                        c1,
                        outside,
                        viv_cv.frame_x,
                        viv_cv.frame_y,
                        int64_t(VIV_PAGE_W) * viv_cv.n,
                        int64_t(VIV_PAGE_H) * viv_cv.n};
  if (viv_sbx && !last_view.taken) {
    last_view.taken = true;
    last_view.valid = true;
    last_view.cv = viv_cv;
    last_view.left = left;
  }
  work_copy(&left);
}

template <typename T> static void swap_val(T &a, T &b) {
  T t = a;
  a = b;
  b = t;
}

void viv_canvas_snap_swap(CanvasSnap *s) {
  hr_raster_flush();
  // The live canvas takes whole work layers: the bands a sparse snapshot
  // left out are filled from its shown layers first.
  if (s->work_sparse) {
    ParCopyPart parts[3];
    layer_parts(parts, s->layers.work, nullptr, &s->layers.shown, s->layers.dirty, s->layers.px, false);
    viv_par_copy_parts(parts, 3);
    s->work_sparse = false;
  }
  // The waiting shown and work layers belong to the canvas swapped out.
  later.on = false;
  viv_work_waiting = false;
  swap_val(viv_cv, s->geometry);
  swap_val(cv_active, s->active);
  swap_val(viv_shadow_on, s->shadow_on);
  swap_val(cv_view, s->view);
  swap_val(viv_route, s->route);
  swap_val(sh_work, s->shadow_work);
  swap_val(sh_shown, s->shadow_shown);
  swap_val(cv_layers, s->layers);
}

uint64_t viv_canvas_snap_bytes(const CanvasSnap *s) {
  return s->layers.px * 2 * LAYER_CELL_BYTES + 2 * uint64_t(VIV_PAGE_PX) * sizeof(ShadowCell);
}

void viv_canvas_to_frame(int *x, int *y) {
  int32_t n = viv_cv.n > 0 ? viv_cv.n : 1;
  int32_t cx = *x < viv_cv.frame_x ? 0 : (*x - viv_cv.frame_x) / n;
  int32_t cy = *y < viv_cv.frame_y ? 0 : (*y - viv_cv.frame_y) / n;
  *x = cx > VIV_PAGE_W - 1 ? VIV_PAGE_W - 1 : cx;
  *y = cy > VIV_PAGE_H - 1 ? VIV_PAGE_H - 1 : cy;
}

void viv_frame_to_canvas(int *x, int *y) {
  int32_t n = viv_cv.n;
  *x = n * *x + viv_cv.frame_x + n / 2;
  *y = n * *y + viv_cv.frame_y + n / 2;
}

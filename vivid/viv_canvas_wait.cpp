// The waiting copies of a display pass's layers: the frame start's shown
// and work layers reach the canvas the pass draws on only as, and where,
// they are first used.
//
// The rule: whatever reads or writes a live layer asks first for the cells
// it uses, as a rectangle of canvas rows and columns or a classic
// rectangle's blocks, or for all of them when it takes a layer pointer,
// flips, clears or snapshots the layers. A caller that writes every cell
// of its rectangle asks with the _over form: only the cells around it, in
// the row pieces its edges cut, are copied. From the pass's start the
// shown layers wait in all their cells, the work layers only in those the
// last pass's 3D viewport cleared on this same canvas; the pass's own
// viewport takes those but for the cells its clears are about to zero. A
// copy still waiting when its canvas is swapped out is dropped.
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/par.h"
#include "platform/viv_seam.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

bool viv_work_waiting = false;
bool viv_flip_last = false;

namespace {
// Cells of a row piece, the unit in which a copy notes what it has made.
constexpr int64_t PIECE = 256;

// Canvas cells: rows [r0, r1) at columns [c0, c1), and with outside every
// cell outside the classic frame, columns [fx, fx + fw) of rows
// [fy, fy + fh).
struct Cells {
  int64_t r0, r1, c0, c1;
  bool outside;
  int64_t fx, fy, fw, fh;
};
constexpr Cells kEvery = {0, INT64_MAX, 0, INT64_MAX, false, 0, 0, 0, 0};
constexpr Cells kNone = {0, 0, 0, 0, false, 0, 0, 0, 0};

// Column stretches [a, b) of a row, in order and apart.
struct Stretches {
  int n;
  int64_t a[4], b[4];
  void add(int64_t x, int64_t y) {
    if (x < y) a[n] = x, b[n] = y, n++;
  }
};

// The columns of row y within [0, w) that g holds.
Stretches row_of(const Cells &g, int64_t y, int64_t w) {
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
  if (y >= g.r0 && y < g.r1) s.add(std::max(g.c0, lo), std::min(g.c1, hi));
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

// The canvas rows [r0, r1) and columns [c0, c1) of a classic rectangle's
// blocks.
Cells classic_cells(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t n = viv_cv.n > 0 ? viv_cv.n : 1, r0 = int64_t(viv_cv.frame_y) + n * y,
                c0 = int64_t(viv_cv.frame_x) + n * x;
  return {r0, r0 + n * h, c0, c0 + n * w, false, 0, 0, 0, 0};
}

// The runs of cells a rectangle's request copies: short runs on rows far
// apart, each a few cold cache lines, so a rectangle of many rows hands
// them to the pool together.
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

// One waiting copy of the three layers of a frame start into one side
// (shown or work) of the live canvas.
struct WaitingCopy {
  constexpr WaitingCopy(Layers LayerSet::*of, bool *flag) : side(of), on(flag) {}
  Layers LayerSet::*side;
  bool *on;                    // the callers' test: something still waits
  Layers dst{}, src{}, alt{};  // band b comes from src where pick[b] is set, else from alt
  const uint8_t *pick = nullptr;   // null: every band from src
  uint64_t px = 0;
  int64_t w = 1, h = 0, per_row = 0;
  Cells wait = kNone;
  // Once a rectangle was asked for (any), the row pieces whose waiting
  // cells are copied, or are to be written whole by the caller.
  bool any = false;
  uint8_t *done = nullptr;
  int64_t done_cap = 0;

  // Whether the waiting cells still belong to the live canvas; they are
  // forgotten otherwise.
  bool live() {
    // Safety: only the very buffers that were left waiting are filled.
    if (*on && (cv_layers.*side).l3d == dst.l3d && cv_layers.px == px) return true;
    *on = false;
    return false;
  }

  bool every_cell() const { return !wait.outside && wait.r0 <= 0 && wait.r1 >= h && wait.c0 <= 0 && wait.c1 >= w; }

  // Cells [at, at + n), band by band from their source.
  void cells(uint64_t at, uint64_t n, bool stream) const {
    const uint64_t end = std::min(at + n, px);
    while (at < end) {
      const uint64_t b = at / LAYER_BAND, stop = std::min(end, (b + 1) * LAYER_BAND);
      const Layers &s = pick && !pick[b] ? alt : src;
      const size_t k = size_t(stop - at);
      if (stream) {
        viv_stream_copy(dst.l3d + at, s.l3d + at, k * sizeof(LayerCell));
        viv_stream_copy(dst.lvec + at, s.lvec + at, k * sizeof(LayerCell));
        viv_stream_copy(dst.l3n + at, s.l3n + at, k);
      } else {
        layers_copy_run(&dst, at, &s, at, k);
      }
      at = stop;
    }
  }

  // Columns [a, b) of row y but for the pieces done, streamed.
  void stretch(int64_t y, int64_t a, int64_t b) const {
    const uint64_t row = uint64_t(y * w);
    if (!any) {
      if (a < b) cells(row + uint64_t(a), uint64_t(b - a), true);
      return;
    }
    const uint8_t *d = done + y * per_row;
    while (a < b) {
      int64_t q = a / PIECE;
      if (d[q]) {
        a = (q + 1) * PIECE;
        continue;
      }
      while ((q + 1) * PIECE < b && !d[q + 1]) q++;
      const int64_t e = std::min(b, (q + 1) * PIECE);
      cells(row + uint64_t(a), uint64_t(e - a), true);
      a = e;
    }
  }

  void begin(const Layers &from, const Layers &from_alt, const uint8_t *from_pick, uint64_t from_px,
             const Cells &g);
  void rows(bool rest, const Cells *skip) const;
  void finish(const Cells *skip);
  void rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1, bool over);
  const Layers *untouched(const Cells &r);
  int64_t live_until(int64_t r, int64_t c, int64_t c1, bool *live);
  const Layers &read();
};

// A job over the rows: the waiting cells (or, with rest, all the others)
// without those of skip (when given) and the pieces done.
struct RowsJob {
  const WaitingCopy *c;
  bool rest;
  const Cells *skip;
};

void copy_rows(void *user, int32_t from, int32_t to) {
  const RowsJob &job = *static_cast<const RowsJob *>(user);
  const WaitingCopy &c = *job.c;
  for (int64_t y = from; y < to; y++) {
    const Stretches wait = row_of(c.wait, y, c.w);
    const Stretches take = job.rest ? others(wait, c.w) : wait;
    const Stretches skip = job.skip ? row_of(*job.skip, y, c.w) : Stretches{};
    for (int i = 0; i < take.n; i++) {
      int64_t a = take.a[i];
      const int64_t b = take.b[i];
      for (int k = 0; k < skip.n && a < b; k++) {
        if (skip.b[k] <= a || skip.a[k] >= b) continue;
        c.stretch(y, a, skip.a[k]);
        a = std::max(a, skip.b[k]);
      }
      c.stretch(y, a, b);
    }
  }
  viv_stream_done();
}

void WaitingCopy::rows(bool rest, const Cells *skip) const {
  RowsJob job = {this, rest, skip};
  viv_par_share(0, int32_t(h), 8, copy_rows, &job);
}

void WaitingCopy::begin(const Layers &from, const Layers &from_alt, const uint8_t *from_pick, uint64_t from_px,
                        const Cells &g) {
  *on = false;
  dst = cv_layers.*side;
  src = from;
  alt = from_alt;
  pick = from_pick;
  px = std::min(from_px, cv_layers.px);
  any = false;
  w = viv_cv.w > 0 ? viv_cv.w : 1;
  h = int64_t((px + uint64_t(w) - 1) / uint64_t(w));
  per_row = (w + PIECE - 1) / PIECE;
  wait = g;
  if (!px) return;
  // Safety: a frame start of another size than the live layers (which no
  // pass copies), or more rows than a job counts, cannot wait: the cells
  // both hold are copied whole now.
  if (from_px != cv_layers.px || h > INT32_MAX) {
    cells(0, px, true);
    viv_stream_done();
    return;
  }
  if (!every_cell()) rows(true, nullptr);
  *on = g.outside || (g.r0 < g.r1 && g.c0 < g.c1);
}

void WaitingCopy::finish(const Cells *skip) {
  if (!*on || !live()) return;
  *on = false;
  rows(false, skip);
}

void copy_run(const WaitingCopy &c, const CellRun &r) { c.cells(r.at, r.n, false); }

const WaitingCopy *runs_of;

void copy_runs_shared(void *, int32_t, int32_t) {
  int32_t a, b;
  while (par_share_next(&runs_share, &a, &b))
    for (int32_t i = a; i < b; i++) copy_run(*runs_of, runs[i]);
}

// Cells [a, b) of row y that wait, to the run list; copied at once when
// the list cannot grow.
void list_cells(const WaitingCopy &c, int64_t y, int64_t a, int64_t b, const Stretches &wait) {
  for (int i = 0; i < wait.n; i++) {
    const int64_t x0 = std::max(a, wait.a[i]), x1 = std::min(b, wait.b[i]);
    if (x0 >= x1) continue;
    const uint64_t at = uint64_t(y * c.w + x0);
    if (at >= c.px) return;
    const CellRun run = {at, std::min(uint64_t(x1 - x0), c.px - at)};
    if (runs_n && runs[runs_n - 1].at + runs[runs_n - 1].n == run.at) {
      runs[runs_n - 1].n += run.n;
      runs_cells += run.n;
      continue;
    }
    if (runs_n == runs_cap) {
      const int64_t cap = runs_cap ? 2 * runs_cap : 4096;
      auto *p = cap > INT32_MAX ? nullptr : static_cast<CellRun *>(std::realloc(runs, size_t(cap) * sizeof(CellRun)));
      if (!p) {
        copy_run(c, run);
        continue;
      }
      runs = p;
      runs_cap = cap;
    }
    runs[runs_n++] = run;
    runs_cells += run.n;
  }
}

void copy_listed(const WaitingCopy &c) {
  const int32_t k = int32_t(std::min<uint64_t>(runs_cells / RUNS_SHARE_CELLS, PAR_MAX_THREADS));
  if (k < 2) {
    for (int64_t i = 0; i < runs_n; i++) copy_run(c, runs[i]);
  } else {
    runs_of = &c;
    par_share_init(&runs_share, 0, int32_t(runs_n), RUNS_GRAIN);
    viv_par_for(k, copy_runs_shared, nullptr);
  }
  runs_n = 0;
  runs_cells = 0;
}

void WaitingCopy::rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1, bool over) {
  if (!*on || !live()) return;
  r0 = std::max<int64_t>(r0, 0), r1 = std::min(r1, h);
  c0 = std::max<int64_t>(c0, 0), c1 = std::min(c1, w);
  if (r0 >= r1 || c0 >= c1) return;
  if (!any) {
    const int64_t pieces = h * per_row;
    if (done_cap < pieces) {
      void *p = std::realloc(done, size_t(pieces));
      // Safety: without room to note the pieces, the whole copy is made.
      if (!p) {
        finish(nullptr);
        return;
      }
      done = static_cast<uint8_t *>(p);
      done_cap = pieces;
    }
    std::memset(done, 0, size_t(pieces));
    any = true;
  }
  for (int64_t y = r0; y < r1; y++) {
    uint8_t *d = done + y * per_row;
    // The row's waiting columns, once a piece of it is not done yet.
    Stretches waits;
    bool seen = false;
    for (int64_t q = c0 / PIECE; q * PIECE < c1; q++) {
      if (d[q]) continue;
      if (!seen) {
        waits = row_of(wait, y, w);
        seen = true;
        if (!waits.n) break;
      }
      d[q] = 1;
      const int64_t a = q * PIECE, b = std::min(w, a + PIECE);
      if (!over) {
        list_cells(*this, y, a, b, waits);
        continue;
      }
      // A piece the rectangle's edge cuts copies only its cells outside.
      if (a >= c0 && b <= c1) continue;
      list_cells(*this, y, a, std::min(b, c0), waits);
      list_cells(*this, y, std::max(a, c1), b, waits);
    }
  }
  if (runs_n) copy_listed(*this);
}

const Layers *WaitingCopy::untouched(const Cells &g) {
  if (!*on || !live() || pick) return nullptr;
  const int64_t r0 = std::max<int64_t>(g.r0, 0), r1 = std::min(g.r1, h);
  const int64_t c0 = std::max<int64_t>(g.c0, 0), c1 = std::min(g.c1, w);
  if (r0 >= r1 || c0 >= c1) return &src;
  for (int64_t y = r0; y < r1; y++) {
    const Stretches waits = row_of(wait, y, w);
    bool inside = false;
    for (int i = 0; i < waits.n; i++) inside = inside || (waits.a[i] <= c0 && waits.b[i] >= c1);
    if (!inside) return nullptr;
    if (!any) continue;
    for (int64_t q = y * per_row + c0 / PIECE; q < y * per_row + (c1 + PIECE - 1) / PIECE; q++)
      if (done[q]) return nullptr;
  }
  return &src;
}

int64_t WaitingCopy::live_until(int64_t r, int64_t c, int64_t c1, bool *is_live) {
  if (!*on || !live() || r < 0 || r >= h || c < 0 || c >= w) {
    *is_live = true;
    return c1;
  }
  // The stretch of the row that holds c, waiting or not.
  const Stretches waits = row_of(wait, r, w);
  int64_t end = c1;
  bool in = false;
  for (int i = 0; i < waits.n; i++) {
    if (c < waits.a[i]) {
      end = std::min(end, waits.a[i]);
      break;
    }
    if (c < waits.b[i]) {
      in = true;
      end = std::min(end, waits.b[i]);
      break;
    }
  }
  if (!in || !any) {
    *is_live = !in;
    return end;
  }
  const uint8_t *d = done + r * per_row;
  int64_t q = c / PIECE;
  const bool made = d[q] != 0;
  while (q + 1 < per_row && (q + 1) * PIECE < end && (d[q + 1] != 0) == made) q++;
  *is_live = made;
  return std::min((q + 1) * PIECE, end);
}

const Layers &WaitingCopy::read() {
  if (*on && live()) {
    if (!any && !pick && every_cell()) return src;
    finish(nullptr);
  }
  return cv_layers.*side;
}

bool shown_waits = false;
WaitingCopy shown_copy(&LayerSet::shown, &shown_waits);
WaitingCopy work_copy(&LayerSet::work, &viv_work_waiting);

// What the 3D viewport of a display pass left out, for the next pass on
// the same canvas; taken from the first viewport of each pass.
struct {
  bool valid, taken;
  CanvasGeometry cv;
  Cells left;
} last_view;
}  // namespace

void viv_shown_later(const CanvasSnap *src) {
  shown_copy.begin(src->layers.shown, {}, nullptr, src->layers.px, kEvery);
}

void viv_shown_ready() { shown_copy.finish(nullptr); }

void viv_shown_ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1) { shown_copy.rect(r0, r1, c0, c1, false); }

void viv_shown_ready_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  const Cells r = classic_cells(x, y, w, h);
  shown_copy.rect(r.r0, r.r1, r.c0, r.c1, false);
}

void viv_shown_over_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  const Cells r = classic_cells(x, y, w, h);
  shown_copy.rect(r.r0, r.r1, r.c0, r.c1, true);
}

const Layers *viv_shown_waiting_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  return shown_copy.untouched(classic_cells(x, y, w, h));
}

int64_t viv_shown_live_until(int64_t r, int64_t c, int64_t c1, bool *live) {
  return shown_copy.live_until(r, c, c1, live);
}

const Layers &viv_shown_read() { return shown_copy.read(); }

bool viv_shown_waiting() { return shown_waits; }
void viv_shown_drop() { shown_waits = false; }

void viv_waits_drop() {
  shown_waits = false;
  viv_work_waiting = false;
}

void viv_work_later(const CanvasSnap *src) {
  last_view.taken = false;
  // Without the last viewport on this very canvas nothing waits.
  const bool known = last_view.valid && std::memcmp(&last_view.cv, &viv_cv, sizeof viv_cv) == 0;
  work_copy.begin(src->layers.work, src->layers.shown, src->work_sparse ? src->layers.dirty : nullptr,
                  src->layers.px, known ? last_view.left : kNone);
}

void viv_work_copy() { work_copy.finish(nullptr); }

void viv_work_ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1) { work_copy.rect(r0, r1, c0, c1, false); }

void viv_work_ready_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!viv_work_waiting) return;
  const Cells r = classic_cells(x, y, w, h);
  work_copy.rect(r.r0, r.r1, r.c0, r.c1, false);
}

void viv_work_over_classic(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!viv_work_waiting) return;
  const Cells r = classic_cells(x, y, w, h);
  work_copy.rect(r.r0, r.r1, r.c0, r.c1, true);
}

void viv_work_ready_pass(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool outside) {
  const ViewClip v = viv_view_clip(x0, y0, x1, y1);
  const int64_t n = viv_cv.n;
  const Cells left = {v.r0, v.r1, v.c0, v.c1, outside, viv_cv.frame_x, viv_cv.frame_y, VIV_PAGE_W * n, VIV_PAGE_H * n};
  if (viv_sbx && !last_view.taken) {
    last_view.taken = true;
    last_view.valid = true;
    last_view.cv = viv_cv;
    last_view.left = left;
  }
  work_copy.finish(&left);
}

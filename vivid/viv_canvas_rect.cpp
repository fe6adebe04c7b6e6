// Saved classic rectangles: a rectangle of the tracked pages together with
// its shadow cells and the canvas blocks beneath it, put back afterwards.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/par.h"
#include "drivers/pixdrive.h"
#include <cstdlib>
#include <cstring>

namespace {
void snap_free(RectSnap *s) {
  for (int p = 0; p < 2; p++) {
    std::free(s->bytes[p]);
    std::free(s->shadow[p]);
    std::free(s->cells3d[p]);
    std::free(s->cellsvec[p]);
    std::free(s->night[p]);
  }
  std::free(s);
}

// A snapshot with the room of its buffers, per page.
struct Room {
  RectSnap *snap;
  size_t px, cells;
  int pages;
};
// Dropped snapshots kept with their buffers for the next ones (a display
// pass saves the same few rectangles every refresh, and fresh buffers of
// that size cost more to fault in than to fill), and the room of those
// handed out, to be kept on drop.
constexpr int SPARES = 4;
Room spares[SPARES];
int spare_n;
constexpr int LENT_MAX = 8;
Room lent[LENT_MAX];

void lend(const Room &r) {
  for (Room &l : lent)
    if (!l.snap) {
      l = r;
      return;
    }
}

// The spare with the least room that still fits; -1 when none does.
int spare_pick(size_t px, size_t cells, int pages) {
  int best = -1;
  for (int i = 0; i < spare_n; i++) {
    const Room &c = spares[i];
    bool fits = c.px >= px && c.cells >= cells && c.pages >= pages;
    if (!fits) continue;
    if (best < 0 || c.cells < spares[best].cells) best = i;
  }
  return best;
}
}  // namespace

void viv_rect_drop(RectSnap *s) {
  if (!s) return;
  for (Room &l : lent) {
    if (l.snap != s) continue;
    const Room kept = l;
    l.snap = nullptr;
    if (spare_n < SPARES) {
      spares[spare_n++] = kept;
      return;
    }
    // Full: the smallest spare makes way for a larger one.
    int least = 0;
    for (int i = 1; i < SPARES; i++)
      if (spares[i].cells < spares[least].cells) least = i;
    if (spares[least].cells >= kept.cells) break;
    snap_free(spares[least].snap);
    spares[least] = kept;
    return;
  }
  snap_free(s);
}

RectSnap *rect_snap(int32_t x, int32_t y, int32_t w, int32_t h) {
  hr_raster_flush();
  int32_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  if (x < 0) w = x + w;
  if (x0 + w > VIV_PAGE_W) w = VIV_PAGE_W - x0;
  if (y < 0) h = y + h;
  if (y0 + h > VIV_PAGE_H) h = VIV_PAGE_H - y0;
  if (w <= 0 || h <= 0) return nullptr;
  const Layers &wk = cv_layers.work;
  if (!wk.lvec || !wk.l3d || !wk.l3n || !cv_layers.px) return nullptr;
  const uint16_t work = viv_work_seg();
  const int pages = (work != 0 && work != VIV_SHOWN_SEG) ? 2 : 1;
  size_t px = size_t(w) * size_t(h), cells = size_t(viv_cv.n) * size_t(viv_cv.n) * px;
  RectSnap *s = nullptr;
  Room room = {nullptr, px, cells, pages};
  const int pick = spare_pick(px, cells, pages);
  if (pick >= 0) {
    room = spares[pick];
    s = room.snap;
    spares[pick] = spares[--spare_n];
  } else {
    s = static_cast<RectSnap *>(std::calloc(1, sizeof(RectSnap)));
    if (!s) return nullptr;
    for (int p = 0; p < pages; p++) {
      s->bytes[p] = static_cast<uint8_t *>(std::malloc(px));
      s->shadow[p] = static_cast<ShadowCell *>(std::malloc(px * sizeof(ShadowCell)));
      s->cells3d[p] = static_cast<LayerCell *>(std::malloc(cells * sizeof(LayerCell)));
      s->cellsvec[p] = static_cast<LayerCell *>(std::malloc(cells * sizeof(LayerCell)));
      s->night[p] = static_cast<uint8_t *>(std::malloc(cells));
      if (!s->bytes[p] || !s->shadow[p] || !s->cells3d[p] || !s->cellsvec[p] || !s->night[p]) {
        snap_free(s);
        return nullptr;
      }
    }
    room.snap = s;
  }
  s->x = x0;
  s->y = y0;
  s->w = w;
  s->h = h;
  s->n = viv_cv.n;
  s->vector_only = false;
  s->defer_shown = false;
  s->shown_later = false;
  s->seg[0] = VIV_SHOWN_SEG;
  s->seg[1] = work;
  s->pages = pages;
  lend(room);
  return s;
}

// Copies count elements between the live place and the saved one.
template <typename T> static inline void move_run(T *live, T *saved, size_t count, bool save) {
  if (save) std::memcpy(saved, live, count * sizeof(T));
  else std::memcpy(live, saved, count * sizeof(T));
}

namespace {
// Cells of a rectangle's layers one thread moves at the least, and the
// canvas rows of one piece.
constexpr uint64_t SNAP_SHARE_CELLS = 16384;
constexpr int32_t SNAP_GRAIN = 16;

struct SnapJob {
  RectSnap *s;
  bool save;
  // Per page: the layers moved by rows (null: not by this job), and the
  // frame start's layers a save reads instead of them.
  const Layers *lay[2];
  const Layers *start[2];
  size_t run;
  ParShare share;
};

uint64_t snap_row_cell(const RectSnap *s, int32_t r) {
  return uint64_t(viv_cv.frame_y + s->n * s->y + r) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + s->n * s->x);
}

// Canvas rows [r0, r1) of the pages the job moves.
void snap_rows(const SnapJob *j, int32_t r0, int32_t r1) {
  RectSnap *s = j->s;
  const size_t run = j->run;
  for (int32_t r = r0; r < r1; r++) {
    const uint64_t at = snap_row_cell(s, r);
    const size_t to = size_t(r) * run;
    for (int p = 0; p < s->pages; p++) {
      const Layers *lay = j->start[p] ? j->start[p] : j->lay[p];
      if (!lay) continue;
      move_run(lay->lvec + at, s->cellsvec[p] + to, run, j->save);
      if (!s->vector_only) {
        move_run(lay->l3d + at, s->cells3d[p] + to, run, j->save);
        move_run(lay->l3n + at, s->night[p] + to, run, j->save);
      }
    }
  }
}

void snap_shared(void *user, int32_t, int32_t) {
  SnapJob *j = static_cast<SnapJob *>(user);
  int32_t a, b;
  while (par_share_next(&j->share, &a, &b)) snap_rows(j, a, b);
}

// Restores canvas row r of a screen side left waiting at the save: only
// the stretches made live since are put back, the rest still waits for
// the very cells the save read.
void restore_live(RectSnap *s, const Layers &lay, int32_t r, size_t run) {
  const uint64_t at = snap_row_cell(s, r);
  const size_t to = size_t(r) * run;
  const int64_t row = int64_t(at / uint64_t(viv_cv.w)), c0 = int64_t(at % uint64_t(viv_cv.w));
  const int64_t c1 = c0 + int64_t(run);
  for (int64_t c = c0; c < c1;) {
    bool live = true;
    const int64_t e = viv_shown_live_until(row, c, c1, &live);
    if (e <= c) break;
    if (live) {
      const size_t k = to + size_t(c - c0), m = size_t(e - c);
      move_run(lay.lvec + at + uint64_t(c - c0), s->cellsvec[0] + k, m, false);
      if (!s->vector_only) {
        move_run(lay.l3d + at + uint64_t(c - c0), s->cells3d[0] + k, m, false);
        move_run(lay.l3n + at + uint64_t(c - c0), s->night[0] + k, m, false);
      }
    }
    c = e;
  }
}
}  // namespace

void snap_io(RectSnap *s, bool save) {
  hr_raster_flush();
  if (!s) return;
  // The screen's layers read from the frame start (save), or left waiting
  // as they were saved (restore).
  const Layers *start = nullptr;
  if (s->pages == 2) {
    if (save) {
      start = s->defer_shown ? viv_shown_waiting_classic(s->x, s->y, s->w, s->h) : nullptr;
      if (start && (!start->lvec || !start->l3d || !start->l3n)) start = nullptr;
      s->shown_later = start != nullptr;
    }
    if (!start && !(s->shown_later && !save)) viv_shown_ready_classic(s->x, s->y, s->w, s->h);
  }
  const int32_t n = s->n;
  SnapJob job = {s, save, {nullptr, nullptr}, {nullptr, nullptr}, size_t(n) * size_t(s->w), {}};
  const Layers *later_side = nullptr;
  for (int p = 0; p < s->pages; p++) {
    // With two pages the screen pairs with the shown shadow and layers;
    // a single page is the one being drawn.
    bool shown = s->pages == 2 && p == 0;
    ShadowCell *sh = shown ? sh_shown : sh_work;
    viv_work_ready_classic(s->x, s->y, s->w, s->h);
    const Layers &lay = shown ? cv_layers.shown : cv_layers.work;
    uint8_t *page = seg_ptr(s->seg[p]);
    for (int32_t r = 0; r < s->h; r++) {
      size_t at = size_t(s->y + r) * VIV_PAGE_W + size_t(s->x), to = size_t(r) * size_t(s->w);
      move_run(page + at, s->bytes[p] + to, size_t(s->w), save);
      move_run(sh + at, s->shadow[p] + to, size_t(s->w), save);
    }
    if (!lay.lvec || !lay.l3d || !lay.l3n || !cv_layers.px) continue;
    if (shown && start) job.start[p] = start;
    else if (shown && s->shown_later && !save) later_side = &lay;
    else job.lay[p] = &lay;
  }
  if (!job.lay[0] && !job.lay[1] && !job.start[0] && !later_side) return;
  // Safety: never past the live layers.
  int32_t rows = 0;
  while (rows < n * s->h && snap_row_cell(s, rows) + job.run <= cv_layers.px) rows++;
  const int movers = (job.lay[0] || job.start[0]) + (job.lay[1] != nullptr);
  const uint64_t k = uint64_t(rows) * job.run * uint64_t(movers) / SNAP_SHARE_CELLS;
  if (k < 2) {
    snap_rows(&job, 0, rows);
  } else {
    par_share_init(&job.share, 0, rows, SNAP_GRAIN);
    viv_par_for(int32_t(k < uint64_t(PAR_MAX_THREADS) ? k : PAR_MAX_THREADS), snap_shared, &job);
  }
  if (later_side)
    for (int32_t r = 0; r < rows; r++) restore_live(s, *later_side, r, job.run);
  if (save) return;
  for (int p = 0; p < s->pages; p++) {
    if (!job.lay[p] && !(p == 0 && later_side)) continue;
    for (int32_t r = 0; r < rows; r++) layers_touch(&cv_layers, snap_row_cell(s, r), job.run);
  }
}

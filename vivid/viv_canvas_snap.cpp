// Canvas snapshots (take, copy, swap, peek) for the display pipeline's
// sandbox, and the mapping between canvas and classic frame pixels.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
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
  viv_waits_drop();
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

// Canvas snapshots (take, copy, swap, peek) for the display pipeline's
// sandbox, and the mapping between canvas and classic frame pixels.
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_state.h"
#include <cstdlib>
#include <cstring>

static void snap_layers_free(CanvasSnap *s) {
  std::free(s->l3d_work);
  std::free(s->l3d_shown);
  std::free(s->lvec_work);
  std::free(s->lvec_shown);
  std::free(s->l3n_work);
  std::free(s->l3n_shown);
  s->l3d_work = s->l3d_shown = s->lvec_work = s->lvec_shown = nullptr;
  s->l3n_work = s->l3n_shown = nullptr;
  s->capacity = 0;
}

// The snapshot's own shadows and layer buffers for px cells per layer.
static bool snap_reserve(CanvasSnap *s, uint64_t px) {
  size_t sh = size_t(VIV_PAGE_PX) * sizeof(ShadowCell);
  if (!s->shadow_work && !(s->shadow_work = static_cast<ShadowCell *>(std::malloc(sh)))) return false;
  if (!s->shadow_shown && !(s->shadow_shown = static_cast<ShadowCell *>(std::malloc(sh)))) return false;
  if (s->capacity >= px) return true;
  snap_layers_free(s);
  s->l3d_work = static_cast<LayerCell *>(std::malloc(size_t(px) * sizeof(LayerCell)));
  s->l3d_shown = static_cast<LayerCell *>(std::malloc(size_t(px) * sizeof(LayerCell)));
  s->lvec_work = static_cast<LayerCell *>(std::malloc(size_t(px) * sizeof(LayerCell)));
  s->lvec_shown = static_cast<LayerCell *>(std::malloc(size_t(px) * sizeof(LayerCell)));
  s->l3n_work = static_cast<uint8_t *>(std::malloc(size_t(px)));
  s->l3n_shown = static_cast<uint8_t *>(std::malloc(size_t(px)));
  if (!s->l3d_work || !s->l3d_shown || !s->lvec_work || !s->lvec_shown || !s->l3n_work || !s->l3n_shown) {
    snap_layers_free(s);
    return false;
  }
  s->capacity = px;
  return true;
}

// Copies a whole canvas state (live or another snapshot) into s's buffers.
static void snap_fill(CanvasSnap *s, const CanvasSnap &from) {
  size_t sh = size_t(VIV_PAGE_PX) * sizeof(ShadowCell);
  std::memcpy(s->shadow_work, from.shadow_work, sh);
  std::memcpy(s->shadow_shown, from.shadow_shown, sh);
  size_t px = size_t(from.pixels);
  if (px) {
    std::memcpy(s->l3d_work, from.l3d_work, px * sizeof(LayerCell));
    std::memcpy(s->l3d_shown, from.l3d_shown, px * sizeof(LayerCell));
    std::memcpy(s->lvec_work, from.lvec_work, px * sizeof(LayerCell));
    std::memcpy(s->lvec_shown, from.lvec_shown, px * sizeof(LayerCell));
    std::memcpy(s->l3n_work, from.l3n_work, px);
    std::memcpy(s->l3n_shown, from.l3n_shown, px);
  }
  s->geometry = from.geometry;
  s->active = from.active;
  s->shadow_on = from.shadow_on;
  s->view = from.view;
  s->route = from.route;
  s->pixels = from.pixels;
}

void viv_canvas_snap_peek(CanvasSnap *s) {
  s->geometry = viv_cv;
  s->active = cv_active;
  s->shadow_on = viv_shadow_on;
  s->view = cv_view;
  s->route = viv_route;
  s->shadow_work = sh_work;
  s->shadow_shown = sh_shown;
  s->l3d_work = l3d_work;
  s->l3d_shown = l3d_shown;
  s->lvec_work = lvec_work;
  s->lvec_shown = lvec_shown;
  s->l3n_work = l3n_work;
  s->l3n_shown = l3n_shown;
  s->pixels = layer_px;
  s->capacity = layer_cap;
}

bool viv_canvas_snap_take(CanvasSnap *s) {
  CanvasSnap live;
  viv_canvas_snap_peek(&live);
  if (!snap_reserve(s, live.pixels)) return false;
  snap_fill(s, live);
  return true;
}

bool viv_canvas_snap_copy(CanvasSnap *dst, const CanvasSnap *src) {
  if (!snap_reserve(dst, src->pixels)) return false;
  snap_fill(dst, *src);
  return true;
}

template <typename T> static void swap_val(T &a, T &b) {
  T t = a;
  a = b;
  b = t;
}

void viv_canvas_snap_swap(CanvasSnap *s) {
  swap_val(viv_cv, s->geometry);
  swap_val(cv_active, s->active);
  swap_val(viv_shadow_on, s->shadow_on);
  swap_val(cv_view, s->view);
  swap_val(viv_route, s->route);
  swap_val(sh_work, s->shadow_work);
  swap_val(sh_shown, s->shadow_shown);
  swap_val(l3d_work, s->l3d_work);
  swap_val(l3d_shown, s->l3d_shown);
  swap_val(lvec_work, s->lvec_work);
  swap_val(lvec_shown, s->lvec_shown);
  swap_val(l3n_work, s->l3n_work);
  swap_val(l3n_shown, s->l3n_shown);
  swap_val(layer_px, s->pixels);
  swap_val(layer_cap, s->capacity);
}

uint64_t viv_canvas_snap_bytes(const CanvasSnap *s) { return s->pixels * 10 + 512000; }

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

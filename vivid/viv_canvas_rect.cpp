// Saved classic rectangles: a rectangle of the tracked pages together with
// its shadow cells and the canvas blocks beneath it, put back afterwards.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "drivers/pixdrive.h"
#include <cstdlib>
#include <cstring>

void viv_rect_drop(RectSnap *s) {
  if (!s) return;
  for (int p = 0; p < 2; p++) {
    std::free(s->bytes[p]);
    std::free(s->shadow[p]);
    std::free(s->cells3d[p]);
    std::free(s->cellsvec[p]);
    std::free(s->night[p]);
  }
  std::free(s);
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
  RectSnap *s = static_cast<RectSnap *>(std::calloc(1, sizeof(RectSnap)));
  if (!s) return nullptr;
  s->x = x0;
  s->y = y0;
  s->w = w;
  s->h = h;
  s->n = viv_cv.n;
  s->vector_only = false;
  s->seg[0] = VIV_SHOWN_SEG;
  s->seg[1] = viv_work_seg();
  s->pages = (s->seg[1] != 0 && s->seg[1] != VIV_SHOWN_SEG) ? 2 : 1;
  size_t px = size_t(w) * size_t(h), cells = size_t(s->n) * size_t(s->n) * px;
  for (int p = 0; p < s->pages; p++) {
    s->bytes[p] = static_cast<uint8_t *>(std::malloc(px));
    s->shadow[p] = static_cast<ShadowCell *>(std::malloc(px * sizeof(ShadowCell)));
    s->cells3d[p] = static_cast<LayerCell *>(std::malloc(cells * sizeof(LayerCell)));
    s->cellsvec[p] = static_cast<LayerCell *>(std::malloc(cells * sizeof(LayerCell)));
    s->night[p] = static_cast<uint8_t *>(std::malloc(cells));
    if (!s->bytes[p] || !s->shadow[p] || !s->cells3d[p] || !s->cellsvec[p] || !s->night[p]) {
      viv_rect_drop(s);
      return nullptr;
    }
  }
  return s;
}

// Copies count elements between the live place and the saved one.
template <typename T> static inline void move_run(T *live, T *saved, size_t count, bool save) {
  if (save) std::memcpy(saved, live, count * sizeof(T));
  else std::memcpy(live, saved, count * sizeof(T));
}

void snap_io(RectSnap *s, bool save) {
  hr_raster_flush();
  if (!s) return;
  if (s->pages == 2) viv_shown_ready_classic(s->x, s->y, s->w, s->h);
  for (int p = 0; p < s->pages; p++) {
    // With two pages the screen pairs with the shown shadow and layers;
    // a single page is the one being drawn.
    bool shown = s->pages == 2 && p == 0;
    ShadowCell *sh = shown ? sh_shown : sh_work;
    const Layers &lay = shown ? cv_layers.shown : cv_layers.work;
    uint8_t *page = seg_ptr(s->seg[p]);
    for (int32_t r = 0; r < s->h; r++) {
      size_t at = size_t(s->y + r) * VIV_PAGE_W + size_t(s->x), to = size_t(r) * size_t(s->w);
      move_run(page + at, s->bytes[p] + to, size_t(s->w), save);
      move_run(sh + at, s->shadow[p] + to, size_t(s->w), save);
    }
    if (!lay.lvec || !lay.l3d || !lay.l3n || !cv_layers.px) continue;
    int32_t n = s->n;
    size_t run = size_t(n) * size_t(s->w);
    for (int32_t r = 0; r < n * s->h; r++) {
      uint64_t at = uint64_t(viv_cv.frame_y + n * s->y + r) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + n * s->x);
      if (at + run > cv_layers.px) break;   // Safety: never past the live layers
      size_t to = size_t(r) * run;
      move_run(lay.lvec + at, s->cellsvec[p] + to, run, save);
      if (!s->vector_only) {
        move_run(lay.l3d + at, s->cells3d[p] + to, run, save);
        move_run(lay.l3n + at, s->night[p] + to, run, save);
      }
      if (!save) layers_touch(&cv_layers, at, run);
    }
  }
}

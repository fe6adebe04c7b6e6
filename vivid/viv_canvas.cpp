// The canvas geometry from the window, the view classes with the menu and
// present holds, and the canvas layer set allocated for each geometry.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/vivid.h"
#include "drivers/pixdrive.h"
#include "platform/big_alloc.h"
#include "platform/mem.h"
#include "vivid/par.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool cv_active = false;
int32_t cv_view = VCLASS_NONE;
bool cv_menu_on = false;
int32_t cv_menu_saved = VCLASS_NONE;
bool cv_present_hold = false;
static int32_t last_win_w, last_win_h;
static bool last_a43;
static int32_t test_win_w, test_win_h;

LayerSet cv_layers;

uint16_t viv_work_seg() { return video_page_seg(1); }

static int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }
static int32_t clamp_n(int64_t n, int32_t hi) { return int32_t(n < 1 ? 1 : n > hi ? hi : n); }
static int32_t cut_dim(int64_t v) { return int32_t(v > VIV_CANVAS_MAX ? VIV_CANVAS_MAX : v); }

// All products in 64 bits: at N 25 and an 8192-pixel window they pass 2^31.
void viv_canvas_geometry(CanvasGeometry *out, int32_t view, int32_t win_w, int32_t win_h, bool a43,
                         int32_t render_scale, bool wide) {
  int64_t wd = win_w <= 0 ? 1 : win_w;
  int64_t hd = a43 ? int64_t(win_h) * 5 / 6 : win_h;
  if (hd <= 0) hd = 1;
  int64_t r = render_scale;
  CanvasGeometry g = {};

  if (view == VCLASS_FRONT && wide && viv_mac_front()) {
    bool four3 = a43;
    int32_t n = clamp_n(r > 0 ? r : ceil_div(hd, four3 ? 480 : 576), VIV_N_MAX_MAC);
    g.n = n;
    g.w = 768 * n;
    g.h = (four3 ? 480 : 576) * n;
    g.frame_x = 224 * n;
    g.frame_y = (four3 ? 66 : 79) * n;
    g.vp_x = g.vp_y = 0;
    g.vp_w = g.w;
    g.vp_h = g.h;
    g.style = four3 ? 1 : 2;
    *out = g;
    return;
  }

  int64_t na = wd / 320 < hd / 200 ? wd / 320 : hd / 200;
  if (na < 1) na = 1;

  if (!wide) {
    int32_t n = clamp_n(r > 0 ? r : na, VIV_N_MAX);
    g = {320 * n, 200 * n, n, 0, 0, 0, 0, 320 * n, 200 * n, 0};
  } else if (view == VCLASS_FIT || view == VCLASS_SIDE) {
    int32_t n = clamp_n(r > 0 ? r : ceil_div(hd, 200), VIV_N_MAX);
    int64_t f = 320 * int64_t(n);
    g.n = n;
    g.h = 200 * n;
    g.w = int32_t(f);
    if (view == VCLASS_SIDE) {
      int64_t t = 200 * int64_t(n) * wd / hd;
      if (t > VIV_CANVAS_MAX) {
        g.w = VIV_CANVAS_MAX;
        g.frame_x = int32_t((VIV_CANVAS_MAX - f) / 2);
      } else if (t > f) {
        g.w = int32_t(t);
        g.frame_x = int32_t((t - f) / 2);
      }
    }
    g.vp_w = g.w;
    g.vp_h = g.h;
  } else {
    int32_t n = clamp_n(r > 0 ? r : na, VIV_N_MAX);
    int64_t f = 320 * int64_t(n), gg = 200 * int64_t(n);
    int64_t w, h;
    if (f <= wd && gg <= hd) {
      w = wd;
      h = hd;
    } else {
      int64_t a = ceil_div(gg * wd, hd);
      if (a >= f) {
        w = a;
        h = gg;
      } else {
        w = f;
        h = ceil_div(f * hd, wd);
      }
    }
    g.n = n;
    g.w = cut_dim(w);
    g.h = cut_dim(h);
    g.frame_x = int32_t((g.w - f) / 2);
    if (view == VCLASS_NONE) {
      g.frame_y = int32_t((g.h - gg) / 2);
      g.vp_x = g.frame_x;
      g.vp_y = g.frame_y;
      g.vp_w = int32_t(f);
      g.vp_h = int32_t(gg);
    } else {
      g.frame_y = int32_t(g.h - gg);
      g.vp_w = g.w;
      g.vp_h = g.h;
    }
  }
  *out = g;
}

int32_t viv_view_class(int32_t code, int32_t second) {
  if (code == 0) return second ? VCLASS_SIDE : VCLASS_FRONT;
  if (code >= 0x41 && code <= 0x43) return VCLASS_FIT;
  return VCLASS_FULL;
}

int32_t viv_view_get() { return cv_view; }
bool viv_menu_held() { return cv_menu_on; }

void viv_set_view(int32_t code) {
  // Without a running program there is no second-layout byte to read.
  int32_t second = cur_dgroup ? dg_u8(SORTY_HUD_LAYOUT) : 0;
  cv_view = viv_view_class(code, second);
}

void viv_menu(int32_t enter) {
  if (enter) {
    if (cv_menu_on) return;
    cv_menu_saved = cv_view;
    cv_view = VCLASS_NONE;
    cv_menu_on = true;
  } else if (cv_menu_on) {
    cv_view = cv_menu_saved;
    cv_menu_on = false;
  }
}

void viv_canvas_set_active(bool mode13) {
  cv_active = mode13;
  viv_shadow_on = mode13 && viv_canvas_on();
  cv_view = VCLASS_NONE;
  cv_menu_on = false;
  cv_present_hold = false;
  viv_route = 0;
}

bool viv_canvas_active() { return cv_active && viv_canvas_on(); }
bool viv_present_hold() { return cv_present_hold && cv_active && viv_canvas_on(); }

bool viv_canvas_extended() {
  if (cv_view != VCLASS_FRONT && cv_view != VCLASS_FULL && cv_view != VCLASS_SIDE) return false;
  return viv_cv.vp_w > 320 * viv_cv.n || viv_cv.vp_h > 200 * viv_cv.n;
}

void viv_canvas_test_window(int32_t w, int32_t h) {
  test_win_w = w > 0 ? w : 0;
  test_win_h = w > 0 ? h : 0;
}

bool layers_alloc(Layers *l, uint64_t px, bool zero) {
  size_t n = size_t(px);
  l->l3d = static_cast<LayerCell *>(big_alloc(n * sizeof(LayerCell), zero));
  l->lvec = static_cast<LayerCell *>(big_alloc(n * sizeof(LayerCell), zero));
  l->l3n = static_cast<uint8_t *>(big_alloc(n, zero));
  if (l->l3d && l->lvec && l->l3n) return true;
  layers_free(l);
  return false;
}

void layers_free(Layers *l) {
  std::free(l->l3d);
  std::free(l->lvec);
  std::free(l->l3n);
  *l = {};
}

void layers_zero_run(const Layers *l, uint64_t at, uint64_t count) {
  std::memset(l->l3d + at, 0, size_t(count) * sizeof(LayerCell));
  std::memset(l->lvec + at, 0, size_t(count) * sizeof(LayerCell));
  std::memset(l->l3n + at, 0, size_t(count));
}

void layers_zero(const Layers *l, uint64_t px) { layers_zero_run(l, 0, px); }

void layers_copy_run(const Layers *dst, uint64_t da, const Layers *src, uint64_t sa, uint64_t count) {
  std::memcpy(dst->l3d + da, src->l3d + sa, size_t(count) * sizeof(LayerCell));
  std::memcpy(dst->lvec + da, src->lvec + sa, size_t(count) * sizeof(LayerCell));
  std::memcpy(dst->l3n + da, src->l3n + sa, size_t(count));
}

void viv_stream_copy(void *dst, const void *src, size_t bytes) {
#if defined(__SSE2__)
  uint8_t *d = static_cast<uint8_t *>(dst);
  const uint8_t *s = static_cast<const uint8_t *>(src);
  size_t i = 0;
  for (; i < bytes && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0; i++) d[i] = s[i];
  for (; i + 16 <= bytes; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i *>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
  for (; i < bytes; i++) d[i] = s[i];
#else
  std::memcpy(dst, src, bytes);
#endif
}

void viv_stream_done() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

namespace {
// Cells per pool index of a layer copy: small enough to spread a canvas
// over the threads, large enough that a chunk is one long memcpy.
constexpr uint64_t COPY_CELLS = 16384;
struct CopyJob {
  const Layers *dst, *src;
  uint64_t px;
  ParShare share;
};
}  // namespace

// Chunks go to the threads as they come for them, so that a thread
// started late leaves its share to the others.
static void copy_cells(void *user, int32_t, int32_t) {
  CopyJob &j = *static_cast<CopyJob *>(user);
  int32_t from, to;
  while (par_share_next(&j.share, &from, &to)) {
    uint64_t a = uint64_t(from) * COPY_CELLS, b = uint64_t(to) * COPY_CELLS;
    if (b > j.px) b = j.px;
    size_t n = size_t(b - a);
    viv_stream_copy(j.dst->l3d + a, j.src->l3d + a, n * sizeof(LayerCell));
    viv_stream_copy(j.dst->lvec + a, j.src->lvec + a, n * sizeof(LayerCell));
    viv_stream_copy(j.dst->l3n + a, j.src->l3n + a, n);
  }
  viv_stream_done();
}

namespace {
// The bands of a flip's copy one thread takes at the least (2M cells).
constexpr int32_t FLIP_SHARE_BANDS = 128;
struct BandJob {
  const LayerSet *set;
  const uint32_t *bands;
  ParShare share;
};
}  // namespace

static void copy_bands(void *user, int32_t, int32_t) {
  BandJob &j = *static_cast<BandJob *>(user);
  const Layers &d = j.set->shown, &s = j.set->work;
  int32_t k, to;
  while (par_share_next(&j.share, &k, &to)) {
    uint64_t a = uint64_t(j.bands[k]) * LAYER_BAND, b = a + LAYER_BAND;
    if (b > j.set->px) b = j.set->px;
    size_t n = size_t(b - a);
    viv_stream_copy(d.l3d + a, s.l3d + a, n * sizeof(LayerCell));
    viv_stream_copy(d.lvec + a, s.lvec + a, n * sizeof(LayerCell));
    viv_stream_copy(d.l3n + a, s.l3n + a, n);
  }
  viv_stream_done();
}

void layers_touch_all(LayerSet *s) {
  hr_raster_flush();
  s->all_dirty = true;
}

void layers_show_work(LayerSet *s) {
  viv_shown_ready();
  viv_work_ready();
  if (!s->px) return;
  if (!s->dirty || s->all_dirty) {
    layers_copy(&s->shown, &s->work, s->px);
    if (s->dirty) std::memset(s->dirty, 0, size_t(layer_bands(s->px)));
    s->all_dirty = false;
    return;
  }
  // The marked bands are gathered first so that a few bands in one corner
  // of the canvas still spread over the threads.
  static uint32_t *list;
  static uint64_t list_cap;
  uint64_t nb = layer_bands(s->px);
  if (list_cap < nb) {
    std::free(list);
    list = static_cast<uint32_t *>(std::malloc(size_t(nb) * sizeof(uint32_t)));
    list_cap = list ? nb : 0;
    if (!list) {
      layers_copy(&s->shown, &s->work, s->px);
      std::memset(s->dirty, 0, size_t(nb));
      return;
    }
  }
  int32_t n = 0;
  for (uint64_t b = 0; b < nb; b++)
    if (s->dirty[b]) list[n++] = uint32_t(b);
  std::memset(s->dirty, 0, size_t(nb));
  BandJob j = {s, list, {}};
  par_share_init(&j.share, 0, n, 1);
  // Each thread takes a worker's share of bands at the least: a smaller
  // copy is done sooner where the drawing left it, in the caller's cache,
  // than the workers wake for it.
  int32_t k = n / FLIP_SHARE_BANDS;
  if (k < 2) {
    copy_bands(&j, 0, n);
    return;
  }
  viv_par_for(k < n ? k : n, copy_bands, &j);
}


void layers_copy(const Layers *dst, const Layers *src, uint64_t px) {
  if (!px) return;
  uint64_t chunks = (px + COPY_CELLS - 1) / COPY_CELLS;
  // Safety: more chunks than an int32 counts (beyond any canvas) copy on
  // the caller in one piece.
  if (chunks > uint64_t(INT32_MAX)) {
    layers_copy_run(dst, 0, src, 0, px);
    return;
  }
  CopyJob j = {dst, src, px, {}};
  par_share_init(&j.share, 0, int32_t(chunks), 1);
  viv_par_for(int32_t(chunks), copy_cells, &j);
}

namespace {
// Bytes per piece of a parallel copy, and the least a copy must be to be
// spread at all: a smaller one is done before the workers wake for it.
constexpr size_t PAR_COPY_PIECE = size_t(1) << 18;
constexpr size_t PAR_COPY_LEAST = size_t(1) << 20;
struct PlainCopyJob {
  uint8_t *dst;
  const uint8_t *src;
  size_t bytes;
  bool stream;
  ParShare share;
};
}  // namespace

static void copy_pieces(void *user, int32_t, int32_t) {
  PlainCopyJob &j = *static_cast<PlainCopyJob *>(user);
  int32_t from, to;
  while (par_share_next(&j.share, &from, &to)) {
    size_t a = size_t(from) * PAR_COPY_PIECE, b = size_t(to) * PAR_COPY_PIECE;
    if (b > j.bytes) b = j.bytes;
    if (j.stream) viv_stream_copy(j.dst + a, j.src + a, b - a);
    else std::memcpy(j.dst + a, j.src + a, b - a);
  }
  if (j.stream) viv_stream_done();
}

void viv_par_copy(void *dst, const void *src, size_t bytes, bool stream) {
  const size_t pieces = (bytes + PAR_COPY_PIECE - 1) / PAR_COPY_PIECE;
  if (bytes < PAR_COPY_LEAST || pieces > size_t(INT32_MAX)) {
    std::memcpy(dst, src, bytes);
    return;
  }
  PlainCopyJob j = {static_cast<uint8_t *>(dst), static_cast<const uint8_t *>(src), bytes, stream, {}};
  par_share_init(&j.share, 0, int32_t(pieces), 1);
  viv_par_for(int32_t(pieces), copy_pieces, &j);
}

namespace {
struct PartsJob {
  const ParCopyPart *parts;
  int32_t n;
  const int32_t *first;  // the first piece of each part, and the end
  ParShare share;
};
}  // namespace

// Bytes [a, a + len) of a part, band by band where it picks its source.
static void part_copy(const ParCopyPart &c, size_t a, size_t len) {
  uint8_t *d = static_cast<uint8_t *>(c.dst);
  for (size_t at = a, end = a + len; at < end;) {
    size_t stop = end;
    const void *from = c.src;
    if (c.pick && c.band) {
      const size_t b = at / c.band;
      if ((b + 1) * c.band < stop) stop = (b + 1) * c.band;
      if (!c.pick[b]) from = c.alt;
    }
    if (from) {
      const uint8_t *s = static_cast<const uint8_t *>(from) + at;
      if (c.stream) viv_stream_copy(d + at, s, stop - at);
      else std::memcpy(d + at, s, stop - at);
    }
    at = stop;
  }
}

static void copy_part_pieces(void *user, int32_t, int32_t) {
  PartsJob &j = *static_cast<PartsJob *>(user);
  int32_t from, to, p = 0;
  bool streamed = false;
  while (par_share_next(&j.share, &from, &to))
    for (int32_t q = from; q < to; q++) {
      while (q >= j.first[p + 1]) p++;
      const ParCopyPart &c = j.parts[p];
      const size_t a = size_t(q - j.first[p]) * PAR_COPY_PIECE;
      part_copy(c, a, c.bytes - a < PAR_COPY_PIECE ? c.bytes - a : PAR_COPY_PIECE);
      streamed = streamed || c.stream;
    }
  if (streamed) viv_stream_done();
}

void viv_par_copy_parts(const ParCopyPart *parts, int32_t n) {
  constexpr int32_t MAX_PARTS = 16;
  int32_t first[MAX_PARTS + 1];
  size_t total = 0;
  int64_t pieces = 0;
  for (int32_t i = 0; i < n; i++) total += parts[i].bytes;
  // Safety: a list longer than the job holds, or with more pieces than an
  // int32 counts, is copied part by part.
  bool fits = n <= MAX_PARTS;
  for (int32_t i = 0; fits && i < n; i++) {
    first[i] = int32_t(pieces);
    pieces += int64_t((parts[i].bytes + PAR_COPY_PIECE - 1) / PAR_COPY_PIECE);
    fits = pieces <= INT32_MAX;
  }
  if (!fits || total < PAR_COPY_LEAST) {
    for (int32_t i = 0; i < n; i++) {
      if (!parts[i].pick) {
        viv_par_copy(parts[i].dst, parts[i].src, parts[i].bytes, parts[i].stream);
        continue;
      }
      part_copy(parts[i], 0, parts[i].bytes);
      if (parts[i].stream) viv_stream_done();
    }
    return;
  }
  first[n] = int32_t(pieces);
  PartsJob j = {parts, n, first, {}};
  par_share_init(&j.share, 0, int32_t(pieces), 1);
  viv_par_for(int32_t(pieces), copy_part_pieces, &j);
}

static void canvas_layers_free() {
  viv_waits_drop();
  layers_free(&cv_layers.work);
  layers_free(&cv_layers.shown);
  std::free(cv_layers.dirty);
  cv_layers.dirty = nullptr;
  cv_layers.px = cv_layers.cap = 0;
}

// Both copies start zero, so equal: no band is marked.
static void canvas_layers_alloc(uint64_t px) {
  if (!layers_alloc(&cv_layers.work, px, true) || !layers_alloc(&cv_layers.shown, px, true)) {
    canvas_layers_free();
    return;
  }
  cv_layers.dirty = static_cast<uint8_t *>(std::calloc(size_t(layer_bands(px)), 1));
  cv_layers.all_dirty = false;
  cv_layers.px = cv_layers.cap = px;
}

static bool same_geometry(const CanvasGeometry &a, const CanvasGeometry &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool viv_canvas_update(int out_w, int out_h, bool aspect43) {
  last_win_w = out_w;
  last_win_h = out_h;
  last_a43 = aspect43;
  if (test_win_w > 0) {
    out_w = test_win_w;
    out_h = test_win_h;
    aspect43 = false;
  }
  if (viv_hr_active() || viv_sbx) return false;
  CanvasGeometry g;
  viv_canvas_geometry(&g, cv_view, out_w, out_h, aspect43, viv.render_scale, viv.wide != 0);
  if (same_geometry(g, viv_cv) && cv_layers.px) return false;
  bool resized = g.w != viv_cv.w || g.h != viv_cv.h;
  viv_cv = g;
  viv_hr_geometry_reset();
  hr_night_forget();
  canvas_layers_free();
  canvas_layers_alloc(uint64_t(g.w) * uint64_t(g.h));
  return resized;
}

void viv_canvas_frame_view(int32_t code, int32_t second) {
  if (!cv_active || !viv_canvas_on() || last_win_w == 0) return;
  int32_t c = viv_view_class(code, second);
  if (c == cv_view || cv_menu_on) return;
  cv_view = c;
  CanvasGeometry before = viv_cv;
  viv_canvas_update(last_win_w, last_win_h, last_a43);
  if (!same_geometry(before, viv_cv)) cv_present_hold = true;
}

// The pass's own pointer: everything of the pass that uses it flushes
// first, so a clear waiting for the backdrop is left waiting.
LayerCell *viv_layer3d_pass() {
  viv_work_ready();
  cv_layers.all_dirty = true;
  return cv_layers.work.l3d;
}

uint8_t *viv_layer_night_pass() {
  layers_touch_all(&cv_layers);
  return cv_layers.work.l3n;
}

// The caller may read and write anywhere through the pointer.
LayerCell *viv_layer3d() {
  viv_work_ready();
  layers_touch_all(&cv_layers);
  return cv_layers.work.l3d;
}
LayerCell *viv_layer_vec() {
  viv_work_ready();
  layers_touch_all(&cv_layers);
  return cv_layers.work.lvec;
}
bool viv_layer_vec_on() {
  layers_touch_all(&cv_layers);
  return cv_layers.work.lvec != nullptr;
}

uint8_t *viv_layer_night() {
  viv_work_ready();
  layers_touch_all(&cv_layers);
  return cv_layers.work.l3n;
}

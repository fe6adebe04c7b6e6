// Canvas composition: the classic frame scaled N times with the 3D, vector
// and night layers where the page shadow says so, the wide extension
// around the frame, split over canvas rows on the worker pool.
#include "vivid/viv_canvas.h"
#include "vivid/hr_raster.h"
#include "vivid/viv_canvas_state.h"
#include "platform/big_alloc.h"
#include "vivid/viv_canvas_px.h"
#include "vivid/macart.h"
#include "vivid/par.h"
#include "vivid/vivid.h"
#include "drivers/pixdrive.h"
#include "platform/vga.h"
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr uint8_t NIGHT_LO = 0x70;   // plain art of these colours takes the night factor
constexpr uint8_t NIGHT_HI = 0x8F;

// Marks: which source a pixel shows.
constexpr uint8_t MK_BLACK = 0;
constexpr uint8_t MK_ART = 1;
constexpr uint8_t MK_WORLD = 2;
constexpr uint8_t MK_VEC = 3;
constexpr uint8_t MK_WORLD_CLASSIC = 4;

// The change test against the last image, one row at a time: rows that
// differ (all rows when the last image is not known) are copied into it.
struct RowCompare {
  uint32_t *last;
  uint8_t *changed;
  bool known;
};

struct ComposeJob {
  uint32_t *out;
  const uint8_t *frame;
  const uint16_t *addr;
  const uint32_t *pal;
  const ComposeSrc *src;
  CanvasGeometry g;
  bool layers;
  bool extended;
  const RowCompare *cmp;
  uint64_t gen;   // tells one compose from the next
  ParShare *share;
};

// Whether a block's vector cells hold anything is the same for all N
// canvas rows of a classic row: a thread keeps the answers for the
// classic row it works on (0 not asked yet, 1 no, 2 yes).
struct VecRowCache {
  uint64_t gen;
  int32_t cy;
  uint8_t has[VIV_PAGE_W];
};
}  // namespace

static uint64_t compose_gen;

static void compare_row(const RowCompare &c, const uint32_t *img, uint64_t row, int32_t w) {
  size_t bytes = size_t(w) * sizeof(uint32_t);
  bool diff = !c.known || std::memcmp(img + row, c.last + row, bytes) != 0;
  if (diff) std::memcpy(c.last + row, img + row, bytes);
  c.changed[row / uint64_t(w)] = diff ? 1 : 0;
}

// A set 3D cell's colour with shade blend and night factor, else black.
static inline uint32_t world_px(LayerCell c3, uint8_t f, const uint32_t *pal, bool smooth) {
  return (c3 & LC_SET) ? viv_night_apply(viv_shade_px(c3, pal, smooth), f) : 0;
}

static void ext_span(const ComposeJob &j, uint32_t *out, uint64_t row, int32_t x0, int32_t x1) {
  const ComposeSrc *s = j.src;
  if (!j.layers || !j.extended) {
    for (int32_t x = x0; x < x1; x++) out[x] = 0;
    return;
  }
  const LayerCell *l3 = s->wide3d ? s->wide3d : s->l3d;
  const uint8_t *ln = s->wide3d ? s->wide_night : s->night;
  bool smooth = s->smooth != 0;
  // Without marks or a night copy, one loop for each set of layers given.
  if (!s->marks && !s->night_copy && l3 && ln) {
    const LayerCell *a3 = l3 + row, *wv = s->widevec ? s->widevec + row : nullptr;
    const uint8_t *an = ln + row;
    if (wv) {
      for (int32_t x = x0; x < x1; x++)
        out[x] = (wv[x] & LC_SET) ? j.pal[wv[x] & LC_INDEX] : world_px(a3[x], an[x], j.pal, smooth);
    } else {
      for (int32_t x = x0; x < x1; x++) out[x] = world_px(a3[x], an[x], j.pal, smooth);
    }
    return;
  }
  for (int32_t x = x0; x < x1; x++) {
    uint64_t i = row + uint64_t(x);
    LayerCell v = s->widevec ? s->widevec[i] : 0;
    uint32_t c = 0;
    uint8_t mk = MK_BLACK;
    if (v & LC_SET) {
      c = j.pal[v & LC_INDEX];
      mk = MK_VEC;
    } else if (l3 && (l3[i] & LC_SET)) {
      uint8_t f = ln ? ln[i] : 0;
      c = viv_night_apply(viv_shade_px(l3[i], j.pal, smooth), f);
      mk = MK_WORLD;
      if (s->night_copy) s->night_copy[i] = f;
    }
    out[x] = c;
    if (s->marks) s->marks[i] = mk;
  }
}

static bool block_has_vec(const LayerCell *lv, const CanvasGeometry &g, int32_t cy, int32_t x0) {
  if (!lv) return false;
  for (int32_t r = 0; r < g.n; r++) {
    const LayerCell *p = lv + uint64_t(g.frame_y + g.n * cy + r) * uint64_t(g.w) + uint64_t(x0);
    for (int32_t i = 0; i < g.n; i++)
      if (p[i] & LC_SET) return true;
  }
  return false;
}

static bool block_has_vec_cached(VecRowCache &vc, const ComposeJob &j, int32_t cy, int32_t cx, int32_t x0) {
  if (vc.gen != j.gen || vc.cy != cy) {
    vc.gen = j.gen;
    vc.cy = cy;
    std::memset(vc.has, 0, sizeof vc.has);
  }
  if (!vc.has[cx]) vc.has[cx] = block_has_vec(j.src->lvec, j.g, cy, x0) ? 2 : 1;
  return vc.has[cx] == 2;
}

static void frame_row(const ComposeJob &j, uint32_t *out, int32_t y) {
  const ComposeSrc *s = j.src;
  const CanvasGeometry &g = j.g;
  int32_t n = g.n;
  int32_t cy = (y - g.frame_y) / n;
  uint64_t row = uint64_t(y) * uint64_t(g.w);
  uint8_t *marks = s->marks ? s->marks + row : nullptr;
  uint8_t *ncopy = s->night_copy ? s->night_copy + row : nullptr;
  bool smooth = s->smooth != 0;
  bool wide_rows = s->wide3d && cy >= s->wide_win[1] && cy <= s->wide_win[3];
  thread_local VecRowCache vc = {0, -1, {}};
  for (int32_t cx = 0; cx < VIV_PAGE_W; cx++) {
    int32_t k = cy * VIV_PAGE_W + cx;
    uint8_t q = j.frame[k];
    uint16_t a = j.addr[k];
    int32_t x0 = g.frame_x + n * cx;
    uint32_t cq = j.pal[q];
    const ShadowCell *cell = (a < VIV_PAGE_PX && s->shadow) ? &s->shadow[a] : nullptr;
    bool wide = wide_rows && cx >= s->wide_win[0] && cx <= s->wide_win[2];
    const LayerCell *l3 = wide ? s->wide3d : s->l3d;
    const uint8_t *ln = wide ? s->wide_night : s->night;
    const LayerCell *lv = s->lvec;
    bool applies = cell && j.layers && cell->kind != SH_PLAIN && cell->colour == q;
    if (!applies) {
      if (j.layers && q >= NIGHT_LO && q <= NIGHT_HI && ln && !ncopy) {
        const uint8_t *an = ln + row + uint64_t(x0);
        for (int32_t i = 0; i < n; i++) out[x0 + i] = viv_night_apply(cq, an[i]);
      } else if (j.layers && q >= NIGHT_LO && q <= NIGHT_HI && ln) {
        for (int32_t i = 0; i < n; i++) {
          uint8_t f = ln[row + uint64_t(x0 + i)];
          out[x0 + i] = viv_night_apply(cq, f);
          if (ncopy && f >= 1 && f <= 254) ncopy[x0 + i] = 3;
        }
      } else {
        for (int32_t i = 0; i < n; i++) out[x0 + i] = cq;
      }
      if (marks)
        for (int32_t i = 0; i < n; i++) marks[x0 + i] = MK_ART;
      if (ncopy && cell && cell->kind == SH_3D)
        for (int32_t i = 0; i < n; i++)
          if (!ncopy[x0 + i]) ncopy[x0 + i] = 1;
      continue;
    }
    if (cell->kind == SH_3D && !marks && !ncopy && l3 && ln) {
      const LayerCell *a3 = l3 + row + uint64_t(x0);
      const uint8_t *an = ln + row + uint64_t(x0);
      for (int32_t i = 0; i < n; i++)
        out[x0 + i] = viv_night_apply((a3[i] & LC_SET) ? viv_shade_px(a3[i], j.pal, smooth) : cq, an[i]);
      continue;
    }
    if (cell->kind == SH_3D) {
      for (int32_t i = 0; i < n; i++) {
        uint64_t at = row + uint64_t(x0 + i);
        LayerCell c3 = l3 ? l3[at] : 0;
        uint8_t f = ln ? ln[at] : 0;
        out[x0 + i] = viv_night_apply((c3 & LC_SET) ? viv_shade_px(c3, j.pal, smooth) : cq, f);
        if (marks) marks[x0 + i] = (c3 & LC_SET) ? MK_WORLD : MK_WORLD_CLASSIC;
        if (ncopy) ncopy[x0 + i] = f;
      }
      continue;
    }
    if (cell->kind == SH_VEC_KEPT || (cell->kind == SH_VEC && block_has_vec_cached(vc, j, cy, cx, x0))) {
      uint32_t cu = j.pal[cell->under];
      bool u3 = cell->under3d != 0;
      for (int32_t i = 0; i < n; i++) {
        uint64_t at = row + uint64_t(x0 + i);
        LayerCell v = lv ? lv[at] : 0;
        if (v & LC_SET) {
          out[x0 + i] = j.pal[v & LC_INDEX];
          if (marks) marks[x0 + i] = MK_VEC;
          continue;
        }
        LayerCell c3 = l3 ? l3[at] : 0;
        uint8_t f = ln ? ln[at] : 0;
        uint32_t c;
        if (u3 && (c3 & LC_SET)) {
          c = viv_shade_px(c3, j.pal, smooth);
          if (marks) marks[x0 + i] = MK_WORLD;
        } else {
          c = cu;
          if (marks) marks[x0 + i] = u3 ? MK_WORLD_CLASSIC : MK_ART;
        }
        if (u3) {
          c = viv_night_apply(c, f);
          if (ncopy) ncopy[x0 + i] = f;
        } else if (ncopy && f) {
          ncopy[x0 + i] = 2;
        }
        out[x0 + i] = c;
      }
      continue;
    }
    for (int32_t i = 0; i < n; i++) out[x0 + i] = cq;
    if (marks)
      for (int32_t i = 0; i < n; i++) marks[x0 + i] = MK_VEC;
  }
}

// Canvas row y into orow.
static void compose_row(const ComposeJob &j, int32_t y, uint32_t *orow) {
  const CanvasGeometry &g = j.g;
  int32_t fw = VIV_PAGE_W * g.n, fh = VIV_PAGE_H * g.n;
  uint64_t row = uint64_t(y) * uint64_t(g.w);
  if (j.src->marks) std::memset(j.src->marks + row, 0, size_t(g.w));
  if (j.src->night_copy) std::memset(j.src->night_copy + row, 0, size_t(g.w));
  if (y < g.frame_y || y >= g.frame_y + fh) {
    ext_span(j, orow, row, 0, g.w);
    return;
  }
  ext_span(j, orow, row, 0, g.frame_x);
  ext_span(j, orow, row, g.frame_x + fw, g.w);
  frame_row(j, orow, y);
}

// A row is composed in the worker's cache and streamed to the image.
static uint32_t *row_buffer(int32_t w) {
  thread_local std::vector<uint32_t> buf;
  if (buf.size() < size_t(w)) buf.resize(size_t(w));
  return buf.data();
}

static void stream_row(uint32_t *dst, const uint32_t *src, int32_t w) {
  viv_stream_copy(dst, src, size_t(w) * sizeof(uint32_t));
}

static void stream_done() { viv_stream_done(); }

// Rows go to the threads in bands of ROW_BAND as the threads come for
// them: the rows' costs differ (the 3D world above, the cockpit art
// below), and a thread started late leaves its rows to the others.
constexpr int32_t ROW_BAND = 8;

static void compose_rows(void *user, int32_t, int32_t) {
  const ComposeJob &j = *static_cast<const ComposeJob *>(user);
  int32_t w = j.g.w, from, to;
  uint32_t *buf = row_buffer(w);
  while (par_share_next(j.share, &from, &to))
    for (int32_t y = from; y < to; y++) {
      compose_row(j, y, buf);
      stream_row(j.out + uint64_t(y) * uint64_t(w), buf, w);
    }
  stream_done();
}

// Each row is compared while it is still in the worker's cache.
static void compose_rows_cmp(void *user, int32_t, int32_t) {
  const ComposeJob &j = *static_cast<const ComposeJob *>(user);
  const RowCompare &c = *j.cmp;
  int32_t w = j.g.w, from, to;
  size_t bytes = size_t(w) * sizeof(uint32_t);
  uint32_t *buf = row_buffer(w);
  while (par_share_next(j.share, &from, &to))
    for (int32_t y = from; y < to; y++) {
      uint64_t row = uint64_t(y) * uint64_t(w);
      compose_row(j, y, buf);
      bool diff = !c.known || std::memcmp(buf, c.last + row, bytes) != 0;
      if (diff) stream_row(c.last + row, buf, w);
      c.changed[y] = diff ? 1 : 0;
      stream_row(j.out + row, buf, w);
    }
  stream_done();
}

namespace {
struct CompareJob {
  const uint32_t *img;
  const RowCompare *cmp;
  int32_t w;
};
}  // namespace

static void compare_rows(void *user, int32_t from, int32_t to) {
  const CompareJob &j = *static_cast<const CompareJob *>(user);
  for (int32_t y = from; y < to; y++) compare_row(*j.cmp, j.img, uint64_t(y) * uint64_t(j.w), j.w);
}

// The core with an optional change test; false when the rows were not
// compared on the way (screen off, Mac pictures).
static bool compose_core(uint32_t *out, const uint8_t *frame, const uint16_t *addresses,
                         const uint32_t *colours, bool screen_on, const ComposeSrc *src,
                         const RowCompare *cmp) {
  const CanvasGeometry &g = viv_cv;
  size_t px = size_t(g.w) * size_t(g.h);
  if (!screen_on) {
    std::memset(out, 0, px * sizeof(uint32_t));
    if (src->marks) std::memset(src->marks, 0, px);
    if (src->night_copy) std::memset(src->night_copy, 0, px);
    return false;
  }
  // The Mac cockpit pictures replace the PC cockpit art here, in the front
  // and look modes; the Mac compose comes back here with Mac not allowed
  // for the classic frame under the picture.
  if (src->mac_allowed && viv_mac_compose(out, frame, addresses, colours, src)) return false;
  ParShare share;
  par_share_init(&share, 0, g.h, ROW_BAND);
  ComposeJob j = {out,  frame, addresses, colours, src, g, src->l3d != nullptr || src->lvec != nullptr,
                  g.vp_w > VIV_PAGE_W * g.n || g.vp_h > VIV_PAGE_H * g.n, cmp, ++compose_gen, &share};
  viv_par_for(g.h, cmp ? compose_rows_cmp : compose_rows, &j);
  return cmp != nullptr;
}

void compose_canvas(uint32_t *out, const uint8_t *frame, const uint16_t *addresses,
                    const uint32_t *colours, bool screen_on, const ComposeSrc *src) {
  compose_core(out, frame, addresses, colours, screen_on, src, nullptr);
}

static void src_layers(ComposeSrc *src, const Layers &l) {
  src->l3d = l.l3d;
  src->lvec = l.lvec;
  src->night = l.l3n;
}

static void src_wide(ComposeSrc *src, const Layers &l, const int32_t win[4]) {
  src->wide3d = l.l3d;
  src->widevec = l.lvec;
  src->wide_night = l.l3n;
  std::memcpy(src->wide_win, win, sizeof src->wide_win);
}

// The wide extension of a slot, when the slot still matches the canvas.
static void wide_from_slot(ComposeSrc *src, int slot) {
  const WideHold &s = held[slot];
  if (!s.valid || cv_menu_on || !viv_canvas_extended() || s.cap < cv_layers.px || !cv_layers.px) return;
  if (std::memcmp(&s.cv, &viv_cv, sizeof viv_cv) != 0) return;
  src_wide(src, s.lay, s.win);
}

static void shown_src(ComposeSrc *src) {
  std::memset(src, 0, sizeof *src);
  src->shadow = sh_shown;
  src_layers(src, viv_shown_read());
  src->smooth = 1;
  src->mac_allowed = true;
}

void compose_src(ComposeSrc *src, int slot) {
  hr_raster_flush();
  shown_src(src);
  if (slot >= 0 && slot < VIV_WIDE_SLOTS) wide_from_slot(src, slot);
}

static uint8_t shown_idx[VIV_PAGE_PX];
static uint16_t shown_addr[VIV_PAGE_PX];
static uint32_t shown_pal[256];
static uint32_t *last_img;
static uint8_t *last_rows;
static size_t last_img_px;
static int32_t last_rows_n;
static int32_t last_h;
static bool last_img_ok;

static void compose_shown(uint32_t *out, const ComposeSrc *src) {
  bool on = vga_shown_frame(shown_idx, shown_addr, shown_pal) != 0;
  compose_canvas(out, shown_idx, shown_addr, shown_pal, on, src);
}

// The last image and a flag per row, grown for the canvas; false when
// there is no room for them.
static bool last_fit(size_t px, int32_t rows) {
  if (last_img_px != px) {
    std::free(last_img);
    last_img = static_cast<uint32_t *>(big_alloc(px * sizeof(uint32_t), false));
    last_img_px = last_img ? px : 0;
    last_img_ok = false;
  }
  if (last_rows_n < rows) {
    std::free(last_rows);
    last_rows = static_cast<uint8_t *>(std::malloc(size_t(rows)));
    last_rows_n = last_rows ? rows : 0;
  }
  return last_img && last_rows;
}

int32_t viv_compose_rows_changed(const uint8_t **rows) {
  if (rows) *rows = last_rows;
  return last_img_ok ? last_h : 0;
}

// The host's picture while the canvas is held (0) or the display stream's
// image is shown (1 when it was new; out null takes it unseen); -1 when
// the canvas is to be composed.
static int vga_take(uint32_t *out) {
  if (viv_present_hold()) return 0;
  if (!cv_menu_on) {
    int r = viv_display_take(out);
    if (r >= 0) {
      last_img_ok = false;
      return r;
    }
  }
  return -1;
}

int viv_compose_vga_swap(uint32_t **frame, size_t *cap_px, int w, int h) {
  if (viv_present_hold() || cv_menu_on) return -1;
  const int r = viv_display_swap(frame, cap_px, w, h);
  if (r > 0) last_img_ok = false;
  return r;
}

bool viv_compose_vga(uint32_t *out) {
  int r = vga_take(out);
  if (r >= 0) return r != 0;
  ComposeSrc src;
  compose_src(&src, 1);
  const CanvasGeometry &g = viv_cv;
  size_t px = size_t(g.w) * size_t(g.h);
  if (!last_fit(px, g.h)) {
    last_img_ok = false;
    compose_shown(out, &src);
    return true;
  }
  RowCompare cmp = {last_img, last_rows, last_img_ok};
  bool on = vga_shown_frame(shown_idx, shown_addr, shown_pal) != 0;
  if (!compose_core(out, shown_idx, shown_addr, shown_pal, on, &src, &cmp)) {
    CompareJob cj = {out, &cmp, g.w};
    viv_par_for(g.h, compare_rows, &cj);
  }
  last_img_ok = true;
  last_h = g.h;
  for (int32_t y = 0; y < g.h; y++)
    if (last_rows[y]) return true;
  return false;
}

bool viv_compose_vga_unseen() { return vga_take(nullptr) > 0; }

void viv_compose_display(uint32_t *out) {
  ComposeSrc src;
  compose_src(&src, 2);
  held[2].used = true;
  compose_shown(out, &src);
}

void viv_compose_display_self(uint32_t *out) {
  hr_raster_flush();
  held[2].used = true;
  ComposeSrc src;
  shown_src(&src);
  if (viv_wide_drawn && cv_layers.px && !cv_menu_on && viv_canvas_extended()) {
    src_wide(&src, viv_shown_read(), viv_wide_win);
  }
  compose_shown(out, &src);
}

static int compose_canonical(uint32_t *out, uint32_t n, bool wide) {
  hr_raster_flush();
  viv_work_ready();
  if (!cv_layers.px || cv_menu_on || viv_canvas_extended() != wide || (wide && !viv_wide_drawn)) return 0;
  uint16_t p0 = video_page_seg(0), p1 = video_page_seg(1);
  if (p0 != VIV_SHOWN_SEG || p1 == 0 || p1 == VIV_SHOWN_SEG) return 0;
  hr_night_late();
  static uint8_t saved[VIV_PAGE_PX];
  static ShadowCell shadow[VIV_PAGE_PX];
  uint32_t m = n > uint32_t(VIV_PAGE_PX) ? uint32_t(VIV_PAGE_PX) : n;
  uint8_t *vram = vga_vram();
  std::memcpy(saved, vram, m);
  std::memcpy(vram, seg_ptr(p1), m);
  bool on = vga_shown_frame(shown_idx, shown_addr, shown_pal) != 0;
  std::memcpy(vram, saved, m);
  std::memcpy(shadow, sh_shown, sizeof shadow);
  std::memcpy(shadow, sh_work, size_t(m) * sizeof(ShadowCell));
  ComposeSrc src = {};
  src.shadow = shadow;
  src_layers(&src, cv_layers.work);
  if (wide) src_wide(&src, cv_layers.work, viv_wide_win);
  src.smooth = 1;
  src.mac_allowed = true;
  compose_canvas(out, shown_idx, shown_addr, shown_pal, on, &src);
  return 1;
}

int viv_compose_canonical(uint32_t *out, uint32_t n) { return compose_canonical(out, n, false); }

int viv_compose_canonical_wide(uint32_t *out, uint32_t n) { return compose_canonical(out, n, true); }

void viv_compose_work(uint32_t *out, const uint8_t *frame, const uint32_t *colours, bool finished) {
  hr_raster_flush();
  viv_work_ready();
  static uint16_t ident[VIV_PAGE_PX];
  if (ident[1] != 1)
    for (int32_t i = 0; i < VIV_PAGE_PX; i++) ident[i] = uint16_t(i);
  ComposeSrc src = {};
  src.shadow = sh_work;
  src_layers(&src, cv_layers.work);
  if (!finished) src.night = nullptr;
  src.smooth = finished ? 1 : 0;
  compose_canvas(out, frame, ident, colours, true, &src);
}

bool viv_compose_menu() { return cv_menu_on; }

// The gains that dim the Mac pictures with the live palette: the stock
// palette brightest over the cockpit's colours is full brightness.
void viv_mac_gains(const uint32_t hist[256], const uint8_t *const stock[3], const uint32_t *live,
                   int32_t gains[3]) {
  // Safety: over a whole page of bright cockpit pixels L x 256 passes the
  // 32-bit signed range; the sums are formed in 64 bits so the gains stay
  // exact.
  uint64_t best[3] = {0, 0, 0}, best_sum = 0;
  bool have = false;
  for (int p = 0; p < 3; p++) {
    uint64_t s[3] = {0, 0, 0};
    for (int i = 1; i < 256; i++)
      for (int c = 0; c < 3; c++) {
        uint8_t v = stock[p][i * 3 + c];
        s[c] += uint64_t(hist[i]) * uint64_t(((v & 0x3F) << 2) | ((v >> 4) & 3));
      }
    uint64_t sum = s[0] + s[1] + s[2];
    if (!have || sum > best_sum) {
      std::memcpy(best, s, sizeof best);
      best_sum = sum;
      have = true;
    }
  }
  uint64_t l[3] = {0, 0, 0};
  for (int i = 1; i < 256; i++) {
    l[0] += uint64_t(hist[i]) * ((live[i] >> 16) & 0xFF);
    l[1] += uint64_t(hist[i]) * ((live[i] >> 8) & 0xFF);
    l[2] += uint64_t(hist[i]) * (live[i] & 0xFF);
  }
  for (int c = 0; c < 3; c++) {
    if (best[c] == 0) {
      gains[c] = 256;
      continue;
    }
    uint64_t g = (l[c] * 256 + best[c] / 2) / best[c];
    gains[c] = int32_t(g > 256 ? 256 : g);
  }
}

// High-resolution objects and overlays. Sprites and dots go onto the 3D
// layer, the rest onto the vector layer through the pen-square segment
// writer; the classic pixels beneath are recorded as ever and show through
// wherever a redraw is refused.
#include "vivid/hr_obj.h"
#include "vivid/hr_raster.h"
#include "vivid/hr_clip.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_wide.h"
#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Slot {
  uint8_t valid;
  int32_t x, y, size;
};

constexpr int kSlots = 50;
constexpr int32_t kRowsMax = 1024;
constexpr int32_t kSpriteMax = 8192;
constexpr uint16_t kEdgeCount = 257, kEdgeSize = 24, kQueueEntrySize = 22;

Slot bill[kSlots];
Slot pend, sp_cur;
bool sp_active, sp_route_changed;
int32_t sp_saved_route;
bool dot_active, vec_active;
HrPoint tracer0;
struct {
  int32_t x0, y0, x1, y1, colour;
} hl;
uint8_t adi_c;
int32_t vl_w = 1, vl_o = 0;
uint16_t rows[kRowsMax];
uint8_t rowbuf[kRowsMax];
int32_t st_sprites, st_sprite_px, st_dots, st_shapes, st_vec_px;
// Run totals by kind for the statistics at exit; never reset.
uint64_t kind_n[HR_OBJ_KINDS];

int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// a / b rounded down, for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// |N x 256 / depth|, 0 for depth 0.
int32_t scaled_size(int16_t depth) {
  if (depth == 0) return 0;
  return iabs(viv_cv.n * 256 / int32_t(depth));
}

// The slot of a draw-queue entry offset, or -1 when the offset names no
// entry.
int slot_of(uint16_t off) {
  if (off < SORTY_DRAW_QUEUE_ENTRY) return -1;
  uint16_t d = uint16_t(off - SORTY_DRAW_QUEUE_ENTRY);
  if (d % kQueueEntrySize) return -1;
  int s = d / kQueueEntrySize;
  return s < kSlots ? s : -1;
}

bool in_cutout(int32_t x, int32_t y) {
  const HrPass &p = viv_hr;
  return p.cutout && y >= p.cut_y0 && y < p.cut_y1 && x >= p.cut_x0 && x <= p.cut_x1;
}

// One 3D cell of a sprite or dot; the night cell marks it drawn during the
// pass (0) or after it (FFh).
void put_3d(int32_t x, int32_t y, uint8_t colour) {
  hr_raster_flush();
  const HrPass &p = viv_hr;
  size_t at = size_t(y) * size_t(p.w) + size_t(x);
  p.layer[at] = LayerCell(colour | LC_SET);
  if (p.night) p.night[at] = uint8_t(p.active - 1);
}

// Inside the pass rectangle and on the canvas.
bool in_pass(int32_t x, int32_t y) {
  const HrPass &p = viv_hr;
  return x >= p.clip_x0 && x <= p.clip_x1 && y >= p.clip_y0 && y <= p.clip_y1 && x >= 0 && y >= 0 && x < p.w &&
         y < p.h;
}

void trace_seg(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t l, int32_t t, int32_t r,
               int32_t b) {
  const int32_t w[11] = {x0, y0, x1, y1, colour & 0xFF, vl_w, vl_o, l, t, r, b};
  hr_trace(9, 11, w);
}

// The crossing coordinate along the other axis where the segment from
// (e0, c0) to (e1, c1) meets edge, rounded as the classic clipper does.
int64_t crossing(int64_t e0, int64_t c0, int64_t e1, int64_t c1, int64_t edge) {
  int64_t P = (edge - e0) * (c1 - c0), D = e1 - e0;
  if (D == 0) return c0;
  int64_t q = P / D, r = P - q * D;
  if (!((P >= 0) == (D >= 0))) {
    q = q - 1;
    r = -r;
  }
  int64_t t = r - (D >> 1);
  bool up = (t >= 0 && P >= 0) || (t < 0 && P < 0);
  return c0 + (up ? q + 1 : q);
}

int outcode(int64_t x, int64_t y, int64_t W, int64_t H) {
  return (x < 0 ? 8 : 0) | (x > W ? 1 : 0) | (y < 0 ? 4 : 0) | (y > H ? 2 : 0);
}

// Moves an end outside the rectangle onto it; false drops the segment.
bool move_end(int64_t &x, int64_t &y, int64_t ox, int64_t oy, int code, int64_t W, int64_t H) {
  if (code & (8 | 1)) {
    int64_t edge = (code & 8) ? 0 : W;
    int64_t cy = crossing(x, y, ox, oy, edge);
    if (cy >= 0 && cy <= H) {
      x = edge;
      y = cy;
    } else {
      int64_t hedge = (y > H && cy >= 0) ? H : 0;
      int64_t cx = crossing(y, x, oy, ox, hedge);
      x = cx;
      y = hedge;
    }
  } else {
    int64_t hedge = (code & 4) ? 0 : H;
    int64_t cx = crossing(y, x, oy, ox, hedge);
    x = cx;
    y = hedge;
  }
  return x >= 0 && x <= W && y >= 0 && y <= H;
}

// The HUD pen: side and offset centring it in a classic pixel's block.
void hud_pen(int32_t *pw, int32_t *off) {
  int32_t n = viv_cv.n;
  if (n <= 3) {
    *pw = 1;
    *off = (n - 1) / 2;
  } else {
    *pw = n >> 1;
    *off = (n - *pw) >> 1;
  }
}

// A HUD segment is traced except while the driver draws the screen beside
// a separate work page.
bool hud_traced() {
  if (!hr_tracing) return false;
  uint16_t work = video_page_seg(1);
  return !(video_draw_seg() == 0xA000 && work != 0xA000);
}

void hud_seg(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
  int32_t n = viv_cv.n;
  vl_w = n < 4 ? 1 : n >> 1;
  vl_o = (n - vl_w) / 2;
  int32_t l = viv_cv.frame_x, t = viv_cv.frame_y, r = viv_cv.frame_x + 320 * n - 1, b = viv_cv.frame_y + 200 * n - 1;
  if (hud_traced()) trace_seg(x0, y0, x1, y1, colour, l, t, r, b);
  hr_vbres(x0, y0, x1, y1, colour, l, t, r, b);
}

// A horizontal run of classic columns a..b (either order) on classic row y.
void hud_run(int32_t a, int32_t b, int32_t y, uint8_t colour) {
  int32_t n = viv_cv.n, pw, off;
  hud_pen(&pw, &off);
  int32_t mn = a < b ? a : b, mx = a < b ? b : a;
  int32_t fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  hud_seg(mn * n + fx - off, y * n + fy, (mx + 1) * n + fx - off - pw, y * n + fy, colour);
}

bool hud_allowed(uint16_t seg, uint8_t colour) {
  return !(viv_hud_hr_off & 1) && colour != 0 && viv_route == 0 && viv_vec_hold <= 0 && viv_stamp_hold <= 0 &&
         viv_page_tracked(seg) && viv_layer_vec_on() && viv_cv.w > 0;
}

// The centre of a box or diamond: the fine projected point when it lies
// within the classic pixel's block width, else the block's middle.
void mark_centre(int16_t x, int16_t y, int32_t *cx, int32_t *cy) {
  int32_t n = viv_cv.n;
  int32_t ccx = int32_t(x) * n + viv_cv.frame_x, ccy = int32_t(y) * n + viv_cv.frame_y;
  if (viv_hr_pt.valid && iabs(viv_hr_pt.x - ccx) < n && iabs(viv_hr_pt.y - ccy) < n) {
    *cx = viv_hr_pt.x;
    *cy = viv_hr_pt.y;
  } else {
    *cx = ccx + (n - 1) / 2;
    *cy = ccy + (n - 1) / 2;
  }
}

// The HUD area of the target symbols: layout 0 or the second layout.
void box_seg(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
  if (dg_u8(SORTY_HUD_LAYOUT) == 0) hr_vseg(x0, y0, x1, y1, colour, 48, 271, 15);
  else hr_vseg(x0, y0, x1, y1, colour, 99, 220, 30);
}

}  // namespace

void hr_set_pen(int32_t side, int32_t offset) {
  vl_w = side;
  vl_o = offset;
}

void hr_vbres(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t left, int32_t top,
              int32_t right, int32_t bottom) {
  if (x1 < x0) {
    int32_t t = x0;
    x0 = x1;
    x1 = t;
    t = y0;
    y0 = y1;
    y1 = t;
  }
  int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  int64_t adx = dx, ady = dy < 0 ? -dy : dy;
  bool x_major = adx >= ady;
  int64_t M = x_major ? adx : ady, m = x_major ? ady : adx;
  int64_t e = -((M + 1) >> 1);
  int64_t sy = dy < 0 ? -1 : 1;
  int64_t x = x0, y = y0;
  // The pen squares of a run of steps along the major axis overlap into
  // one rectangle; it is written once when the run ends. A trace keeps the
  // square-by-square order of the layer's block marks.
  const bool merge = !hr_tracing;
  int64_t ra0 = 0, ra1 = -1, rb = 0;
  // The cells of the pen squares from (sx0, sy0) to (sx1, sy1) inside the clip
  // rectangle: columns [c[0], c[2]), rows [c[1], c[3]); false when none.
  auto clipped = [&](int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1, int64_t c[4]) {
    c[0] = sx0 + vl_o < left ? left : sx0 + vl_o;
    c[1] = sy0 + vl_o < top ? top : sy0 + vl_o;
    c[2] = sx1 + vl_o + vl_w > int64_t(right) + 1 ? int64_t(right) + 1 : sx1 + vl_o + vl_w;
    c[3] = sy1 + vl_o + vl_w > int64_t(bottom) + 1 ? int64_t(bottom) + 1 : sy1 + vl_o + vl_w;
    return c[0] < c[2] && c[1] < c[3];
  };
  auto put = [&](int64_t a0, int64_t a1, int64_t b) {
    int64_t c[4];
    if (x_major ? clipped(a0, b, a1, b, c) : clipped(b, a0, b, a1, c))
      viv_vec_put_rect(int32_t(c[0]), int32_t(c[1]), int32_t(c[2]), int32_t(c[3]), colour);
  };
  for (int64_t k = 0; k <= M; k++) {
    int64_t c[4];
    if (clipped(x, y, x, y, c)) st_vec_px += int32_t((c[2] - c[0]) * (c[3] - c[1]));
    const int64_t a = x_major ? x : y, b = x_major ? y : x;
    if (ra1 >= ra0 && (!merge || b != rb)) {
      put(ra0, ra1, rb);
      ra1 = ra0 - 1;
    }
    if (ra1 < ra0) {
      ra0 = ra1 = a;
      rb = b;
    } else {
      // Along the major axis a run moves one way: x grows, y by sy.
      if (a < ra0) ra0 = a;
      if (a > ra1) ra1 = a;
    }
    e += m;
    if (x_major) x++;
    else y += sy;
    if (e >= 0) {
      if (x_major) y += sy;
      else x++;
      e -= M;
    }
  }
  if (ra1 >= ra0) put(ra0, ra1, rb);
}

void hr_vseg_layer(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t left, int32_t top,
                   int32_t right, int32_t bottom) {
  const int64_t W = int64_t(right) - left, H = int64_t(bottom) - top;
  int64_t ax = int64_t(x0) - left, ay = int64_t(y0) - top, bx = int64_t(x1) - left, by = int64_t(y1) - top;
  int ca = outcode(ax, ay, W, H), cb = outcode(bx, by, W, H);
  if (ca & cb) return;
  if (ca | cb) {
    if (ay == by) {
      ax = ax < 0 ? 0 : (ax > W ? W : ax);
      bx = bx < 0 ? 0 : (bx > W ? W : bx);
    } else if (ax == bx) {
      ay = ay < 0 ? 0 : (ay > H ? H : ay);
      by = by < 0 ? 0 : (by > H ? H : by);
    } else {
      // Both ends move from their original places.
      const int64_t oax = ax, oay = ay, obx = bx, oby = by;
      if (ca && !move_end(ax, ay, obx, oby, ca, W, H)) return;
      if (cb && !move_end(bx, by, oax, oay, cb, W, H)) return;
    }
  }
  int32_t sx0 = int32_t(ax + left), sy0 = int32_t(ay + top), sx1 = int32_t(bx + left), sy1 = int32_t(by + top);
  if (hr_tracing) trace_seg(sx0, sy0, sx1, sy1, colour, left, top, right, bottom);
  hr_vbres(sx0, sy0, sx1, sy1, colour, left, top, right, bottom);
}

void hr_vseg(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour, int32_t first_col, int32_t last_col,
             int32_t top_row) {
  int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  hr_vseg_layer(x0, y0, x1, y1, colour, fx + first_col * n, fy + top_row * n, fx + (last_col + 1) * n - 1,
                fy + 91 * n - 1);
}

void hr_obj_pass_begin() {
  std::memset(bill, 0, sizeof bill);
  pend = Slot{};
  tracer0 = HrPoint{};
}

void viv_bill_size(int16_t code, int16_t depth) {
  int32_t c = scaled_size(depth), s;
  switch (code) {
    case 0: s = c >> 1; break;
    case 1: s = (c >> 1) + (c >> 3); break;
    case 2: s = (c >> 1) + (c >> 2); break;
    case 3: s = (c >> 1) + (c >> 2) + (c >> 3); break;
    default: s = c; break;
  }
  viv_hr_pt.size = depth == 0 ? 0 : s;
}

void viv_bill_note() {
  int16_t count = dg_s16(SORTY_QUEUE_COUNT);
  int s = count >= 0 && count < kSlots ? count : slot_of(dg_u16(SORTY_QUEUE_ORDER));
  if (s < 0) return;
  Slot &b = bill[s];
  b.valid = viv_hr.active ? uint8_t(viv_hr_pt.valid) : 0;
  b.x = viv_hr_pt.x;
  b.y = viv_hr_pt.y;
  b.size = viv_hr_pt.size > 0 ? viv_hr_pt.size : int32_t(dg_s16(SORTY_PLACE_ROLL)) * viv_cv.n;
}

void viv_bill_pending(uint16_t entry) {
  int s = slot_of(entry);
  if (s >= 0 && bill[s].valid) {
    pend = bill[s];
    pend.valid = 1;
  } else {
    pend.valid = 0;
  }
}

void viv_tv_sprite_pending(uint16_t edge, int32_t size) {
  pend.valid = 0;
  if (!viv_hr.active || size <= 0 || edge < SORTY_EDGE_REC) return;
  uint16_t d = uint16_t(edge - SORTY_EDGE_REC);
  if (d % kEdgeSize || d / kEdgeSize >= kEdgeCount) return;
  int32_t x, y;
  if (!hr_edge_point(edge, &x, &y)) return;
  pend = {1, x - viv_hr.base_x + viv_hr.frame_x, y - viv_hr.base_y + viv_hr.frame_y, size * viv_cv.n};
}

void viv_expl_pending(int16_t depth) {
  if (viv_hr.rect_valid && viv_hr_pt.valid && depth != 0) pend = {1, viv_hr_pt.x, viv_hr_pt.y, scaled_size(depth)};
  else pend.valid = 0;
}

bool viv_sprite_begin(int16_t ctx) {
  sp_active = false;
  if (!pend.valid) return false;
  Slot p = pend;
  pend.valid = 0;
  uint16_t c = uint16_t(ctx);
  if (!viv_hr.rect_valid || !viv_layer3d()) return false;
  if (c != dg_u16(SORTY_VIEW_CTX_PTR) && c != dg_u16(SORTY_TV_SPRITES)) return false;
  if (p.size <= 0) return false;
  sp_cur = p;
  viv_stamp_hold++;
  sp_active = true;
  sp_route_changed = false;
  // A sprite drawn after the scene still belongs to the 3D layer.
  if (!viv_hr.active) {
    sp_saved_route = viv_route;
    viv_route = 1;
    sp_route_changed = true;
  }
  return true;
}

void viv_sprite_end(uint16_t off, uint16_t seg, int32_t size) {
  if (!sp_active) return;
  sp_active = false;
  viv_stamp_hold--;
  if (sp_route_changed) viv_route = sp_saved_route;
  sp_route_changed = false;
  if (seg == 0 || (mem_u16(seg, 0) == 0 && mem_u16(seg, 2) == 0) || size <= 0) return;
  const int32_t width = mem_u16(seg, off), height = mem_u16(seg, uint16_t(off + 2));
  const int32_t S = sp_cur.size;
  if (height == 0 || height > kRowsMax || width == 0 || S > kSpriteMax || !viv_hr.layer) return;
  // Safety: the row records follow sizes read from the sprite; the walk
  // stays inside the sprite's 64 KB block from its offset, and a row longer
  // than the width ends it (the rows from there count as empty).
  uint32_t at = uint32_t(off) + 4;
  int32_t walked = 0;
  for (; walked < height; walked++) {
    if (at + 4 > 0x10000u) break;
    const uint32_t n = mem_u16(seg, uint16_t(at));
    if (n > uint32_t(width) || at + 4 + n > 0x10000u) break;
    rows[walked] = uint16_t(at);
    at += 4 + n;
  }
  const int32_t Sh = S - (S >> 2);
  const int32_t x0 = sp_cur.x + viv_hr.base_x - viv_hr.frame_x - S / 2;
  const int32_t y0 = sp_cur.y + viv_hr.base_y - viv_hr.frame_y - Sh / 2;
  if (hr_tracing) {
    std::vector<int32_t> w;
    w.reserve(6 + size_t(width) * size_t(height));
    w.insert(w.end(), {x0, y0, S, Sh, width, height});
    for (int32_t r = 0; r < height; r++) {
      int32_t n = r < walked ? mem_u16(seg, rows[r]) : 0, k = r < walked ? mem_u16(seg, uint16_t(rows[r] + 2)) : 0;
      for (int32_t c = 0; c < width; c++)
        w.push_back(c >= k && c < k + n ? mem_u8(seg, uint16_t(rows[r] + 4 + (c - k))) : 0);
    }
    hr_trace(7, int32_t(w.size()), w.data());
  }
  for (int32_t i = 0; i < Sh; i++) {
    const int32_t y = y0 + i;
    if (y < viv_hr.clip_y0 || y > viv_hr.clip_y1 || y < 0 || y >= viv_hr.h) continue;
    const int32_t r = int32_t(int64_t(i) * height / Sh);
    if (r >= walked) continue;
    const int32_t n = mem_u16(seg, rows[r]), k = mem_u16(seg, uint16_t(rows[r] + 2));
    if (n == 0 || k + n > width || width > kRowsMax) continue;
    std::memset(rowbuf, 0, size_t(width));
    for (int32_t c = 0; c < n; c++) rowbuf[k + c] = mem_u8(seg, uint16_t(rows[r] + 4 + c));
    for (int32_t j = 0; j < S; j++) {
      const int32_t x = x0 + j;
      if (x < viv_hr.clip_x0 || x > viv_hr.clip_x1 || x < 0 || x >= viv_hr.w) continue;
      const uint8_t c = rowbuf[int64_t(j) * width / S];
      if (c == 0) continue;
      st_sprite_px++;
      if (!in_cutout(x, y)) put_3d(x, y, c);
    }
  }
  st_sprites++;
  kind_n[HR_OBJ_SPRITE]++;
}

void viv_dot_begin() {
  if (viv_hr.active && viv_hr_pt.valid && viv_layer3d()) {
    dot_active = true;
    viv_stamp_hold++;
  }
}

void viv_dot_end(uint8_t colour) {
  if (!dot_active) return;
  dot_active = false;
  viv_stamp_hold--;
  const int32_t n = viv_cv.n, x0 = viv_hr_pt.x - n / 2, y0 = viv_hr_pt.y - n / 2;
  if (hr_tracing) {
    const int32_t w[4] = {x0, y0, n, colour};
    hr_trace(8, 4, w);
  }
  if (!viv_hr.layer) return;
  for (int32_t y = y0; y < y0 + n; y++)
    for (int32_t x = x0; x < x0 + n; x++)
      if (in_pass(x, y) && !in_cutout(x, y)) put_3d(x, y, colour);
  st_dots++;
  kind_n[HR_OBJ_DOT]++;
}

void viv_tracer_p0() { tracer0 = viv_hr_pt; }

bool viv_tracer_begin() {
  vec_active = false;
  if (!viv_hr.rect_valid || !tracer0.valid || !viv_hr_pt.valid || !viv_layer_vec()) return false;
  vec_active = true;
  viv_vec_hold++;
  vl_w = viv_hr.pen;
  vl_o = viv_hr.pen_off;
  return true;
}

void viv_tracer_end(uint8_t colour) {
  if (!vec_active) return;
  vec_active = false;
  viv_vec_hold--;
  int32_t l, t, r, b;
  if (viv_hr.wide && viv_wide_pt) {
    l = 0, t = 0, r = viv_hr.w - 1, b = viv_hr.h - 1;
  } else {
    const int32_t n = viv_cv.n, ctx = dg_u16(SORTY_GFX_CTX_PTR0);
    l = dg_s16(uint16_t(ctx + GC_CLIP_LEFT)) * n + viv_cv.frame_x;
    t = dg_s16(uint16_t(ctx + GC_CLIP_TOP)) * n + viv_cv.frame_y;
    r = (dg_s16(uint16_t(ctx + GC_CLIP_RIGHT)) + 1) * n + viv_cv.frame_x - 1;
    b = (dg_s16(uint16_t(ctx + GC_CLIP_BOTTOM)) + 1) * n + viv_cv.frame_y - 1;
  }
  hr_vseg_layer(tracer0.x, tracer0.y, viv_hr_pt.x, viv_hr_pt.y, colour, l, t, r, b);
  st_shapes++;
  kind_n[HR_OBJ_TRACER]++;
}

bool viv_box_begin() {
  vec_active = false;
  if (!viv_hr.rect_valid || !viv_layer_vec()) return false;
  vec_active = true;
  viv_vec_hold++;
  vl_w = viv_hr.pen;
  vl_o = viv_hr.pen_off;
  return true;
}

void viv_box_end(int16_t x, int16_t y, int16_t half, bool hexagon, uint8_t colour) {
  if (!vec_active) return;
  vec_active = false;
  viv_vec_hold--;
  const int32_t n = viv_cv.n;
  int32_t cx, cy;
  mark_centre(x, y, &cx, &cy);
  const int16_t three_q = int16_t(half - (half >> 2));
  const int32_t hx = int32_t(half) * n, hy = int32_t(three_q) * n;
  const int32_t left = cx - hx, right = cx + hx, top = cy - hy, bottom = cy + hy;
  if (!hexagon) {
    box_seg(left, top, left, bottom, colour);
    box_seg(left, bottom, right, bottom, colour);
    box_seg(right, bottom, right, top, colour);
    box_seg(right, top, left, top, colour);
  } else {
    const int32_t q = int32_t(int16_t(three_q >> 1)) * n;
    const int32_t px[6] = {cx, right, right, cx, left, left};
    const int32_t py[6] = {top, cy - q, cy + q, bottom, cy + q, cy - q};
    for (int i = 0; i < 6; i++) box_seg(px[i], py[i], px[(i + 1) % 6], py[(i + 1) % 6], colour);
  }
  st_shapes++;
  kind_n[HR_OBJ_BOX]++;
}

void viv_diamond_end(int16_t x, int16_t y, uint8_t colour) {
  if (!vec_active) return;
  vec_active = false;
  viv_vec_hold--;
  int32_t cx, cy;
  mark_centre(x, y, &cx, &cy);
  const int32_t d = 4 * viv_cv.n;
  const int32_t px[4] = {cx - d, cx, cx + d, cx};
  const int32_t py[4] = {cy, cy - d, cy, cy + d};
  for (int i = 0; i < 4; i++) box_seg(px[i], py[i], px[(i + 1) % 4], py[(i + 1) % 4], colour);
  st_shapes++;
  kind_n[HR_OBJ_DIAMOND]++;
}

bool viv_hud_begin(uint16_t seg, uint8_t colour, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t offset) {
  if (!hud_allowed(seg, colour)) return false;
  const uint16_t a = uint16_t(int32_t(y0) * 320 + x0 + offset), b = uint16_t(int32_t(y1) * 320 + x1 + offset);
  if (a > 63999 || b > 63999) return false;
  const int32_t xa = a % 320, ya = a / 320, xb = b % 320, yb = b / 320;
  // A line whose page positions run over a row's end is left classic.
  if (xb - xa != int32_t(x1) - x0 || yb - ya != int32_t(y1) - y0) return false;
  if (xa == xb && ya == yb) return false;
  hl = {xa, ya, xb, yb, colour};
  viv_vec_hold++;
  return true;
}

void viv_hud_end_line() {
  viv_vec_hold--;
  const int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  const uint8_t colour = uint8_t(hl.colour);
  if (hl.x0 != hl.x1 && hl.y0 != hl.y1) {
    hud_seg(hl.x0 * n + fx, hl.y0 * n + fy, hl.x1 * n + fx, hl.y1 * n + fy, colour);
  } else if (hl.y0 == hl.y1) {
    hud_run(hl.x0, hl.x1, hl.y0, colour);
  } else {
    int32_t pw, off;
    hud_pen(&pw, &off);
    const int32_t mn = hl.y0 < hl.y1 ? hl.y0 : hl.y1, mx = hl.y0 < hl.y1 ? hl.y1 : hl.y0;
    hud_seg(hl.x0 * n + fx, mn * n + fy - off, hl.x0 * n + fx, (mx + 1) * n + fy - off - pw, colour);
  }
  st_shapes++;
}

bool viv_hud_begin_tick(uint16_t seg, uint8_t colour) {
  if (!hud_allowed(seg, colour)) return false;
  viv_vec_hold++;
  hl.colour = colour;
  return true;
}

void viv_hud_tick(int32_t x, int32_t row, int32_t dir, int32_t len) {
  const int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  const uint8_t colour = uint8_t(hl.colour);
  if (len <= 1) {
    int32_t pw, off;
    hud_pen(&pw, &off);
    vl_w = pw;
    vl_o = off;
    const int32_t l = fx, t = fy, r = fx + 320 * n - 1, b = fy + 200 * n - 1;
    const int32_t x0 = x * n + fx, y0 = row * n + fy - off, y1 = (row + 1) * n + fy - off - pw;
    if (hud_traced()) trace_seg(x0, y0, x0, y1, colour, l, t, r, b);
    hr_vbres(x0, y0, x0, y1, colour, l, t, r, b);
  } else {
    hud_run(x, x + (len - 1) * dir, row, colour);
  }
  st_shapes++;
}

void viv_hud_end_tick() { viv_vec_hold--; }

bool viv_adi_begin(uint16_t seg, uint8_t colour) {
  if (viv_cv.n <= 1 || !hud_allowed(seg, colour)) return false;
  viv_vec_hold++;
  adi_c = colour;
  return true;
}

void viv_adi_end(const int16_t *xy, int32_t count) {
  viv_vec_hold--;
  const int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  const uint16_t o = offset_get();
  const int32_t ox = o % 320, oy = o / 320;
  const int32_t xmax = dg_s16(SORTY_CLIP2D_XMAX), ymax = dg_s16(SORTY_CLIP2D_YMAX);
  const int32_t l = ox * n + fx, t = oy * n + fy, r = (ox + xmax + 1) * n + fx - 1, b = (oy + ymax + 1) * n + fy - 1;
  const int32_t k = count < 8 ? (count < 0 ? 0 : count) : 8;
  int64_t X[8], Y[8];
  for (int32_t i = 0; i < k; i++) {
    X[i] = 2 * ((int64_t(xy[2 * i]) + ox) * n + fx) + n;
    Y[i] = 2 * ((int64_t(xy[2 * i + 1]) + oy) * n + fy) + n;
  }
  if (hr_tracing) {
    std::vector<int32_t> w = {adi_c, k, l, t, r, b};
    for (int32_t i = 0; i < k; i++) {
      w.push_back(int32_t(X[i]));
      w.push_back(int32_t(Y[i]));
    }
    hr_trace(11, int32_t(w.size()), w.data());
  }
  if (count <= 0) return;
  int64_t area = 0;
  for (int32_t i = 0; i < k; i++) {
    const int32_t j = (i + 1) % k;
    area += X[i] * Y[j] - X[j] * Y[i];
  }
  if (area == 0) return;
  const int64_t s = area > 0 ? 1 : -1;
  const int32_t x0 = l < 0 ? 0 : l, y0 = t < 0 ? 0 : t;
  const int32_t x1 = r >= viv_cv.w ? viv_cv.w - 1 : r, y1 = b >= viv_cv.h ? viv_cv.h - 1 : b;
  // A cell centre (px, py) = (2x + 1, 2y + 1) lies inside when every edge
  // i gives A - px * D >= 0, with D = (Y[j] - Y[i]) * s and A the rest:
  // on each row that bounds x from one side, and the cells inside are one
  // run.
  for (int32_t y = y0; y <= y1; y++) {
    const int64_t py = 2 * int64_t(y) + 1;
    int64_t lo = x0, hi = x1;
    for (int32_t i = 0; i < k && lo <= hi; i++) {
      const int32_t j = (i + 1) % k;
      const int64_t D = (Y[j] - Y[i]) * s, A = ((py - Y[i]) * (X[j] - X[i]) + X[i] * (Y[j] - Y[i])) * s;
      if (D == 0) {
        if (A < 0) hi = lo - 1;
      } else if (D > 0) {
        // px <= floor(A / D), so x <= floor((q - 1) / 2).
        const int64_t q = floor_div(A, D), xb = floor_div(q - 1, 2);
        if (xb < hi) hi = xb;
      } else {
        // px >= ceil(A / D), so x >= ceil((q - 1) / 2).
        const int64_t q = -floor_div(A, -D), xb = -floor_div(1 - q, 2);
        if (xb > lo) lo = xb;
      }
    }
    if (lo > hi) continue;
    viv_vec_put_rect(int32_t(lo), y, int32_t(hi) + 1, y + 1, adi_c);
    st_vec_px += int32_t(hi - lo + 1);
  }
  st_shapes++;
}

uint64_t hr_obj_kind_count(int kind) { return kind >= 0 && kind < HR_OBJ_KINDS ? kind_n[kind] : 0; }

void hr_obj_stats(int32_t out[5], bool reset) {
  out[0] = st_sprites;
  out[1] = st_sprite_px;
  out[2] = st_dots;
  out[3] = st_shapes;
  out[4] = st_vec_px;
  if (reset) st_sprites = st_sprite_px = st_dots = st_shapes = st_vec_px = 0;
}

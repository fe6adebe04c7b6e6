// Lines and points in the drawing segment, span-table fills, the colour
// swap in a rectangle, the rectangle copy and the keyed blits.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "drivers/viv_rec_seam.h"
#include <cstring>

constexpr uint32_t SPAN_RIGHT_AT = 440;

static inline void plot_line_px(uint8_t *base, uint16_t off) {
  if (off >= GFX_PAGE_BYTES) return;
  if (viv_shadow_on) viv_rec.rec_line(draw_seg, off, colour);
  base[off] = colour;
}

void line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  if (x1 < x0) {
    uint16_t tx = x0, ty = y0;
    x0 = x1, y0 = y1, x1 = tx, y1 = ty;
  }
  last_x = int16_t(x0);
  last_y = int16_t(y0);
  uint16_t dx = uint16_t(x1 - x0);
  int16_t dy = int16_t(y1 - y0);
  int32_t row_step = dy < 0 ? -320 : 320;
  uint16_t ady = uint16_t(dy < 0 ? -dy : dy);
  uint16_t major, minor;
  int32_t major_step, minor_step;
  if (dx >= ady) {
    major = dx, minor = ady, major_step = 1, minor_step = row_step;
  } else {
    major = ady, minor = dx, major_step = row_step, minor_step = 1;
  }
  uint16_t e = uint16_t(-int32_t(uint16_t(major + 1) >> 1));
  uint16_t pos = uint16_t(y0 * 320u + draw_off + x0);
  uint8_t *base = seg_ptr(draw_seg);
  bool held = false;
  if (viv_shadow_on && !(x0 == x1 && y0 == y1))
    held = viv_rec.hud_begin(draw_seg, colour, int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1), draw_off);
  for (uint32_t i = 0; i <= major; i++) {
    plot_line_px(base, pos);
    e = uint16_t(e + minor);
    if (int16_t(e) >= 0) {
      pos = uint16_t(pos + major_step + minor_step);
      e = uint16_t(e - major);
    } else {
      pos = uint16_t(pos + major_step);
    }
  }
  if (held) viv_rec.hud_end_line();
}

void pixel_last() {
  plot_line_px(seg_ptr(draw_seg), uint16_t(uint16_t(last_y) * 320u + uint16_t(last_x) + draw_off));
}

uint8_t ramp_98(uint8_t c) { return uint8_t(((c >> 1) & 7) | 0x98); }

static uint16_t span_word(const uint8_t *span, uint32_t at) { return le16(span + at); }

// A run of the page inside the page, written by fill type: 0 the colour,
// 1 OR, 2 AND, 3 and above the shade ramp.
static void fill_run(uint8_t *base, uint16_t off, uint32_t n, int32_t type) {
  uint8_t *p = base + off;
  switch (type) {
    case 0: std::memset(p, colour, n); break;
    case 1:
      for (uint32_t k = 0; k < n; k++) p[k] = uint8_t(p[k] | colour);
      break;
    case 2:
      for (uint32_t k = 0; k < n; k++) p[k] = uint8_t(p[k] & colour);
      break;
    default:
      for (uint32_t k = 0; k < n; k++) p[k] = ramp_98(p[k]);
      break;
  }
}

// The same run with each pixel recorded after its write; whether a shade
// fill tries the remap first and which record follows are fixed per run.
static void fill_run_rec(uint8_t *base, uint16_t off, uint32_t n, int32_t type) {
  bool remap = type >= 3;
  bool vec = viv_vec_hold > 0 && !viv_route;
  for (uint32_t k = 0; k < n; k++, off++) {
    uint8_t old_c = base[off], new_c;
    switch (type) {
      case 0: new_c = colour; break;
      case 1: new_c = old_c | colour; break;
      case 2: new_c = old_c & colour; break;
      default: new_c = ramp_98(old_c); break;
    }
    base[off] = new_c;
    if (remap && viv_rec.rec_remap(draw_seg, off, old_c, new_c, ramp_98)) continue;
    if (vec) viv_rec.rec_vecfill(draw_seg, off, old_c, new_c);
    else viv_rec.rec_fill(draw_seg, off, new_c);
  }
}

static void fill_row(uint8_t *base, const uint8_t *span, int32_t row, int32_t type, bool rec) {
  uint16_t l = span_word(span, 2u * uint32_t(row));
  uint16_t r = span_word(span, SPAN_RIGHT_AT + 2u * uint32_t(row));
  uint32_t count;
  if (r < l) return;
  if (r == l) {
    if (l == 0 || l == 319) return;
    count = 1;
  } else {
    if (l == 0 && r == 0xFFFF) return;
    count = uint32_t(r - l) + 1;
  }
  // The offset is a 16-bit word: the run wraps at 64 KB, and what falls
  // past the page is dropped.
  uint32_t off = uint16_t(uint32_t(row) * 320u + draw_off + l);
  while (count > 0) {
    uint32_t piece = count < 65536u - off ? count : 65536u - off;
    if (off < GFX_PAGE_BYTES) {
      uint32_t in = piece < GFX_PAGE_BYTES - off ? piece : GFX_PAGE_BYTES - off;
      // A run without shade remaps or vector records is written whole and
      // recorded as one.
      if (rec && (type >= 3 || (viv_vec_hold > 0 && !viv_route) || !viv_rec.rec_fill_run)) {
        fill_run_rec(base, uint16_t(off), in, type);
      } else {
        fill_run(base, uint16_t(off), in, type);
        if (rec) viv_rec.rec_fill_run(draw_seg, uint16_t(off), in);
      }
    }
    count -= piece;
    off = (off + piece) & 0xFFFFu;
  }
}

void poly_fill(int32_t ymin, const uint8_t *span, int32_t ymax, int32_t type) {
  if (ymin < 0) return;
  int32_t row = ymax;
  // Safety: the table holds rows 0..219; rows outside it are not read (the
  // original read past the table for a larger ymax).
  if (row >= GFX_SPAN_ROWS) {
    if (ymin >= GFX_SPAN_ROWS) return;
    row = GFX_SPAN_ROWS - 1;
  }
  uint8_t *base = seg_ptr(draw_seg);
  for (;;) {
    if (row >= 0) fill_row(base, span, row, type, viv_shadow_on);
    if (row - 1 < ymin) break;
    row--;
  }
}

void poly_fill_solid(int32_t ymin, const uint8_t *span, int32_t ymax) { poly_fill(ymin, span, ymax, 0); }

void rect_recolor(const uint8_t *ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t from,
                  uint16_t to) {
  // Safety: the original's do-while counts ran 65536 times round for an
  // inverted rectangle; such a rectangle changes nothing here.
  if (int16_t(x1) < int16_t(x0) || int16_t(y1) < int16_t(y0)) return;
  uint8_t *base = seg_ptr(page_es(le16(ctx + GC_PAGE)));
  uint32_t cols = uint32_t(uint16_t(x1 - x0)) + 1, rows = uint32_t(uint16_t(y1 - y0)) + 1;
  uint16_t row_off = uint16_t(x0 + 320u * y0);
  for (uint32_t r = 0; r < rows; r++, row_off = uint16_t(row_off + 320)) {
    for (uint32_t k = 0; k < cols; k++) {
      uint16_t off = uint16_t(row_off + k);
      if (off < GFX_PAGE_BYTES && base[off] == uint8_t(from)) base[off] = uint8_t(to);
    }
  }
}

void blit_rect(uint16_t src_page, uint16_t sx, uint16_t sy, uint16_t dst_page, uint16_t dx, uint16_t dy,
               uint16_t w, uint16_t h) {
  uint16_t sseg = page_es(src_page), dseg = page_es(dst_page);
  const uint8_t *src = seg_ptr(sseg);
  uint8_t *dst = seg_ptr(dseg);
  uint16_t so = uint16_t(sx + 320u * sy), d_o = uint16_t(dx + 320u * dy);
  // Safety: a height of 0 ran the original's row counter 65536 times round;
  // it copies nothing here.
  for (uint32_t r = 0; r < h && w; r++) {
    for (uint32_t k = 0; k < w; k++) page_put(dst, uint16_t(d_o + k), src[uint16_t(so + k)]);
    so = uint16_t(so + 320);
    d_o = uint16_t(d_o + 320);
  }
  if (viv_shadow_on)
    viv_rec.blit(sseg, int16_t(sx), int16_t(sy), dseg, int16_t(dx), int16_t(dy), int16_t(w), int16_t(h));
}

static void blit_key_body(const uint8_t *p) {
  uint16_t w = le16(p + BK_W), h = le16(p + BK_H);
  // Safety: a zero width or height ran the original's 16-bit do-while
  // counts 65536 times; nothing is drawn here.
  if (w == 0 || h == 0) return;
  const uint8_t *src = seg_ptr(le16(p + BK_SRC_SEG));
  const uint16_t dseg = page_es(le16(p + BK_DST_PAGE));
  uint8_t *dst = seg_ptr(dseg);
  uint16_t sx = le16(p + BK_SX), sy = le16(p + BK_SY), dx = le16(p + BK_DX), dy = le16(p + BK_DY);
  const bool rec = viv_shadow_on && viv_rec.rec_art;
  for (uint32_t r = 0; r < h; r++) {
    uint16_t so = uint16_t(sx + 320u * uint16_t(sy + r)), d_o = uint16_t(dx + 320u * uint16_t(dy + r));
    for (uint32_t k = 0; k < w; k++) {
      uint8_t b = src[uint16_t(so + k)];
      if (!b) continue;
      page_put(dst, uint16_t(d_o + k), b);
      if (rec) viv_rec.rec_art(dseg, uint16_t(d_o + k));
    }
  }
}

void blit_key(uint8_t *params) { blit_key_body(params); }
void blit_key_r(uint8_t *params) { blit_key_body(params); }

void blit_key_clip(uint8_t *p) {
  uint16_t w_in = le16(p + BK_W), h_in = le16(p + BK_H);
  int16_t sx = le16s(p + BK_SX), sy = le16s(p + BK_SY);
  int16_t dx = le16s(p + BK_DX), dy = le16s(p + BK_DY);
  int16_t w = int16_t(w_in), h = int16_t(h_in);
  int16_t ct = le16s(p + BK_CLIP_TOP), cb = le16s(p + BK_CLIP_BOTTOM);
  int16_t cl = le16s(p + BK_CLIP_LEFT), cr = le16s(p + BK_CLIP_RIGHT);
  const int16_t dx_in = dx, dy_in = dy;
  const int16_t r_edge = int16_t(dx + w - 1), b_edge = int16_t(dy + h - 1);
  bool draw = true;
  if (dx < cl) {
    if (r_edge < cl) draw = false;
    else {
      w = int16_t(r_edge + 1 - cl);
      sx = int16_t(sx + (cl - dx));
      dx = cl;
    }
  }
  if (draw && cr < r_edge) {
    if (cr < dx_in) draw = false;
    else w = int16_t(cr + w - r_edge);
  }
  if (draw && dy < ct) {
    if (b_edge < ct) draw = false;
    else {
      h = int16_t(b_edge + 1 - ct);
      sy = int16_t(sy + (ct - dy));
      dy = ct;
    }
  }
  if (draw && cb < b_edge) {
    if (cb < dy_in) draw = false;
    else h = int16_t(cb + h - b_edge);
  }
  put_le16(p + BK_SX, uint16_t(sx));
  put_le16(p + BK_SY, uint16_t(sy));
  put_le16(p + BK_DX, uint16_t(dx));
  put_le16(p + BK_DY, uint16_t(dy));
  // Safety: an inverted window can leave a width or height of 0 or below;
  // nothing is drawn then.
  if (draw && w > 0 && h > 0) {
    put_le16(p + BK_W, uint16_t(w));
    put_le16(p + BK_H, uint16_t(h));
    blit_key_body(p);
  }
  put_le16(p + BK_W, w_in);
  put_le16(p + BK_H, h_in);
}

void blit_key_clip_r(uint8_t *params) { blit_key_clip(params); }

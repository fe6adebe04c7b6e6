// Span tables, face colours and the span filler and line of the renderer,
// drawing straight into the 3D view's page and reporting each write to the
// Vivid page shadow.
#include "render3d/r3d_raster.h"

#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"

R3dVivHooks r3d_viv = {};
uint8_t *r3d_test_page = nullptr;

// The hook holds a pointer to the flag, so the flag is read afresh on each call; a null pointer
// counts as off.
bool r3d_viv_shadow() { return r3d_viv.shadow_on && *r3d_viv.shadow_on; }
bool r3d_viv_hr() { return r3d_viv.hr_active && r3d_viv.hr_active(); }

namespace {

int16_t vp_x0() { return dg_s16(SORTY_R3D_VIEWPORT); }
int16_t vp_y0() { return dg_s16(SORTY_R3D_VIEWPORT + 2); }
int16_t vp_x1() { return dg_s16(SORTY_R3D_VIEWPORT + 4); }
int16_t vp_y1() { return dg_s16(SORTY_R3D_VIEWPORT + 6); }

// Safety: rows outside the span tables' 481 are neither read nor written;
// a corrupt viewport would otherwise run the tables into the segment.
bool span_row_ok(int32_t row) { return row >= 0 && row < SORTY_SPAN_ROWS; }
uint16_t left_at(int32_t row) { return uint16_t(SORTY_SPAN_LEFT + 2 * row); }
uint16_t right_at(int32_t row) { return uint16_t(SORTY_SPAN_RIGHT + 2 * row); }

// Keeps the smallest x offered for a row, so the edges of a polygon may come in any order. An
// empty row holds 0x7FFF, which any smaller x replaces.
void take_left(int32_t row, int16_t x) {
  if (span_row_ok(row) && x < dg_s16(left_at(row))) dg_w16(left_at(row), uint16_t(x));
}
// The mirror of take_left: keeps the largest x, starting from -0x7FFF in an empty row.
void take_right(int32_t row, int16_t x) {
  if (span_row_ok(row) && x > dg_s16(right_at(row))) dg_w16(right_at(row), uint16_t(x));
}
// SORTY_SPAN_TOP ends up as the smallest row of the polygon, which is where r3d_fill_M starts; its
// idle value 0x7FFF lets the first edge win.
void lower_top(int16_t row) {
  if (row < dg_s16(SORTY_SPAN_TOP)) dg_w16(SORTY_SPAN_TOP, uint16_t(row));
}

// Safety: row_offsets has 200 entries; a row beyond it has no offset and
// is not drawn.
bool row_offset(int32_t row, uint16_t *off) {
  if (row < 0 || row >= SORTY_ROW_OFFSETS_MAX) return false;
  *off = dg_u16(uint16_t(SORTY_ROW_OFFSETS + 2 * row));
  return true;
}

uint16_t page_seg() { return dg_u16(SORTY_R3D_PAGE_SEG); }
uint8_t *target() { return r3d_test_page ? r3d_test_page : seg_ptr(page_seg()); }

// The page segment is reported even while pixels go to the test page.
void rec_pixel(uint16_t off, uint8_t c) {
  if (r3d_viv_shadow() && r3d_viv.rec_3d) r3d_viv.rec_3d(page_seg(), off, c);
}
void rec_span(uint16_t off, int32_t count) {
  if (r3d_viv_shadow() && r3d_viv.rec_span3d) r3d_viv.rec_span3d(page_seg(), off, count);
}

void fill_rows_table() {
  for (int y = 0; y < SORTY_ROW_OFFSETS_MAX; y++)
    dg_w16(uint16_t(SORTY_ROW_OFFSETS + 2 * y), uint16_t(y * 320));
  dg_w16(SORTY_GFX_MODE, 0x70);
}

}  // namespace

// Lower-case letters are folded to upper case first: 'm' (0x6D) becomes 'M' (0x4D). For other
// letters the row table stays as it was.
void gfxlib_mode_init(uint8_t letter) {
  if (letter > 0x60) letter = uint8_t(letter - 0x20);
  dg_w16(SORTY_GFX_MODE_LETTER, letter);
  if (letter == 'M') fill_rows_table();
}

void gfxlib_rows_mcga() { fill_rows_table(); }

void r3d_setcolor_M(uint16_t c) {
  dg_w16(SORTY_R3D_COLOUR, c);
  if (r3d_viv_hr() && r3d_viv.hr_shade_colour) r3d_viv.hr_shade_colour(c);
  const uint8_t lo = uint8_t(c);
  // Solid colours from 0xA0 up get darker with distance but stay within their group of 16. With
  // 0xFFA7, shade 5 gives 0xA2, while shade 9 would give 0x9E and is held at 0xA0. The high byte
  // keeps its kind because the write below touches the low byte alone.
  if ((c >> 8) == 0xFF && lo >= 0xA0) {
    const uint8_t shaded = uint8_t(lo - dg_u8(SORTY_OBJ_SHADE)), floor = uint8_t(lo & 0xF0);
    dg_w8(SORTY_R3D_COLOUR, shaded > floor ? shaded : floor);
  }
}

void gfxlib_dispatch_a(uint16_t c) { r3d_setcolor_M(c); }

// Walks the edge from its left end to its right end and widens the span of each row it crosses.
// The caller must have clipped it: an edge with either end outside the viewport's rows is dropped
// whole.
void r3d_edge_dda(uint16_t e) {
  const int16_t xa = dg_s16(uint16_t(e + EDGE_CXA)), ya = dg_s16(uint16_t(e + EDGE_CYA));
  const int16_t xb = dg_s16(uint16_t(e + EDGE_CXB)), yb = dg_s16(uint16_t(e + EDGE_CYB));
  const bool a_left = xa <= xb;
  const int16_t xl = a_left ? xa : xb, yl = a_left ? ya : yb;
  const int16_t xr = a_left ? xb : xa, yr = a_left ? yb : ya;
  // Taken as 16 bits unsigned, so a width above 32767 does not turn negative.
  const int32_t dx = uint16_t(xr - xl);
  const int step = yr >= yl ? 1 : -1;
  const int16_t ymin = yl < yr ? yl : yr, ymax = yl < yr ? yr : yl;
  const int32_t dy = uint16_t(ymax - ymin);
  const int16_t y0 = vp_y0(), y1 = vp_y1();
  if (ymin < y0 || ymin > y1 || ymax < y0 || ymax > y1) return;
  lower_top(ymin);
  int32_t row = yl;
  // Flat edge: a row gets its left x on entry and its right x on leaving. From (0,0) to (4,2) err
  // starts at -2 and the rows become 0..0, 1..2 and 3..4.
  if (dx >= dy) {
    take_left(row, xl);
    int32_t err = -((dx + 1) >> 1);
    for (int32_t i = 0; i <= dx; i++) {
      const int16_t x = int16_t(xl + i);
      const bool last = i == dx;
      err += dy;
      if (err >= 0) {
        take_right(row, x);
        err -= dx;
        // No step after the last pixel, or the row past the end would get a left x without a right
        // one.
        if (!last) {
          row += step;
          take_left(row, int16_t(x + 1));
        }
      } else if (last) {
        take_right(row, x);
      }
    }
  } else {
    // Steep edge: one x per row, so the same x is offered to both sides.
    int32_t err = -((dy + 1) >> 1);
    int16_t x = xl;
    for (int32_t i = 0; i <= dy; i++) {
      take_left(row, x);
      take_right(row, x);
      err += dx;
      if (err >= 0 && i < dy) {
        err -= dy;
        x = int16_t(x + 1);
      }
      row += step;
    }
  }
}

// Adds a vertical edge at x between rows a and b, given in either order. Unlike r3d_edge_dda it
// clips to the viewport itself: with rows 0..99 a wall from -20 to 30 fills rows 0..30. One that
// merely touches the first or last row adds nothing.
void r3d_wall_fill(int16_t a, int16_t b, int16_t x) {
  int16_t lo = a < b ? a : b, hi = a < b ? b : a;
  const int16_t y0 = vp_y0(), y1 = vp_y1();
  if (hi <= y0 || lo >= y1) return;
  if (lo < y0) lo = y0;
  if (hi > y1) hi = y1;
  if (lo == hi) return;
  lower_top(lo);
  for (int32_t r = lo; r <= hi; r++) {
    take_left(r, x);
    take_right(r, x);
  }
}

bool spans_next(uint16_t *cursor, uint16_t *row_off, int16_t *xl, int16_t *xr) {
  for (int32_t r = *cursor >> 1;; r++) {
    // The touched rows must form one unbroken run, as the first untouched row ends the polygon and
    // marks the tables as idle.
    if (!span_row_ok(r) || dg_s16(left_at(r)) == R3D_SPAN_EMPTY_LEFT) {
      dg_w16(SORTY_SPAN_TOP, uint16_t(R3D_SPAN_TOP_NONE));
      return false;
    }
    const int16_t l = dg_s16(left_at(r)), rt = dg_s16(right_at(r));
    // Rows are emptied while they are read, so the next polygon finds clean tables without a
    // separate clearing pass. This happens before the tests below, so rows that are not drawn are
    // emptied too.
    dg_w16(left_at(r), uint16_t(R3D_SPAN_EMPTY_LEFT));
    dg_w16(right_at(r), uint16_t(R3D_SPAN_EMPTY_RIGHT));
    *cursor = uint16_t(2 * (r + 1));
    uint16_t off;
    if (!row_offset(r, &off)) continue;
    const int16_t x0 = vp_x0(), x1 = vp_x1();
    // Both ends are inclusive; a span wholly to one side of the viewport is passed over and the
    // search goes on.
    if (l <= x1 && rt >= x0) {
      *row_off = off;
      *xl = l > x0 ? l : x0;
      *xr = rt < x1 ? rt : x1;
      return true;
    }
  }
}

void r3d_fill_M() {
  const uint16_t c = dg_u16(SORTY_R3D_COLOUR);
  const uint8_t h = uint8_t(c >> 8), l = uint8_t(c);
  int16_t top = dg_s16(SORTY_SPAN_TOP);
  // As an unsigned word this catches both the idle value 0x7FFF and negative rows.
  if (h == R3D_COLOUR_CHECKER && uint16_t(top) > 0x7FFE) {
    dg_w16(SORTY_SPAN_TOP, uint16_t(R3D_SPAN_TOP_NONE));
    return;
  }
  uint8_t first = l;
  // Colour 0x1234 puts 0x34 on even pixels and 0x12 on odd ones; a solid colour puts the same byte
  // on both. The pair is stored even when there turns out to be nothing to fill.
  if (h != R3D_COLOUR_NONE && h != R3D_COLOUR_CHECKER && h != R3D_COLOUR_OR && h != R3D_COLOUR_AND) {
    first = h == R3D_COLOUR_SOLID ? l : h;
    dg_w16(SORTY_DITHER_PAIR, uint16_t(first << 8 | l));
  }
  if (top == R3D_SPAN_TOP_NONE) return;
  // Safety: a top row below 0 names no table row; the tables are left as
  // they are and the fill ends.
  if (top < 0) {
    dg_w16(SORTY_SPAN_TOP, uint16_t(R3D_SPAN_TOP_NONE));
    return;
  }
  uint8_t *page = target();
  uint16_t cursor = uint16_t(2 * top), off;
  int16_t xl, xr;
  while (spans_next(&cursor, &off, &xl, &xr)) {
    // spans_next has already moved the cursor to the next row, hence the minus one.
    const int32_t row = (cursor >> 1) - 1;
    const uint16_t start = uint16_t(off + xl);
    // The invisible colour still runs the loop, because reading the spans is what empties the
    // tables.
    if (h == R3D_COLOUR_NONE) continue;
    if (h == R3D_COLOUR_OR || h == R3D_COLOUR_AND) {
      for (int32_t x = xl; x <= xr; x++) {
        const uint16_t a = uint16_t(off + x);
        page[a] = h == R3D_COLOUR_OR ? uint8_t(page[a] | l) : uint8_t(page[a] & l);
        // The result depends on what the page held, so each pixel is reported with its final
        // value.
        rec_pixel(a, page[a]);
      }
      continue;
    }
    for (int32_t x = xl; x <= xr; x++) {
      const uint16_t a = uint16_t(off + x);
      // Parity comes from the page position, not from the span's start, so the patterns of
      // neighbouring faces line up.
      const bool even = ((x + row) & 1) == 0;
      if (h == R3D_COLOUR_CHECKER) {
        if (!even) page[a] = l;
      } else {
        page[a] = even ? l : first;
      }
    }
    rec_span(start, int32_t(xr) - xl + 1);
  }
}

// Draws with the low byte of the current colour. There is no clipping here beyond a check of the
// start row, so both ends must already lie inside the view.
void r3d_line_M(uint16_t e) {
  if (r3d_viv_hr() && r3d_viv.hr_line) r3d_viv.hr_line(e);
  const uint8_t colour = dg_u8(SORTY_R3D_COLOUR);
  const int16_t xa = dg_s16(uint16_t(e + EDGE_CXA)), ya = dg_s16(uint16_t(e + EDGE_CYA));
  const int16_t xb = dg_s16(uint16_t(e + EDGE_CXB)), yb = dg_s16(uint16_t(e + EDGE_CYB));
  const int32_t dx = uint16_t(xb >= xa ? xb - xa : xa - xb);
  const int32_t dy = uint16_t(yb >= ya ? yb - ya : ya - yb);
  uint8_t *page = target();
  const bool x_major = dx >= dy;
  // Start at the left end (x-major) or the top end (y-major), A on a tie.
  const bool from_a = x_major ? xa <= xb : ya <= yb;
  const int16_t sx = from_a ? xa : xb, sy = from_a ? ya : yb;
  const int16_t ox = from_a ? xb : xa, oy = from_a ? yb : ya;
  uint16_t off;
  if (!row_offset(sy, &off)) return;
  off = uint16_t(off + sx);
  // Both end points are drawn, so the count is one more than the longer distance. From (0,0) to
  // (4,2) the five pixels are (0,0), (1,1), (2,1), (3,2) and (4,2), on the same rows as
  // r3d_edge_dda gives.
  const int32_t n = (x_major ? dx : dy) + 1;
  int32_t err = -(n >> 1);
  // Matters for flat lines, which start at the left end and may climb; steep lines start at the
  // top and go down.
  const int16_t row_step = sy > oy ? -320 : 320;
  const int16_t col_step = ox < sx ? -1 : 1;
  for (int32_t i = 0; i < n; i++) {
    page[off] = colour;
    rec_pixel(off, colour);
    if (x_major) {
      off = uint16_t(off + 1);
      err += dy;
      if (err >= 0) {
        off = uint16_t(off + row_step);
        err -= dx;
      }
    } else {
      off = uint16_t(off + 320);
      err += dx;
      if (err >= 0) {
        off = uint16_t(off + col_step);
        err -= dy;
      }
    }
  }
}

void gfxlib_dispatch_b(uint16_t e) { r3d_line_M(e); }
void gfxlib_dispatch_c() { r3d_fill_M(); }

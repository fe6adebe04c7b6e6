// The 3D edge clipper and the polygon assembly of the renderer.
#include "render3d/r3d_clip.h"

#include <initializer_list>

#include "platform/mem.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"

// Clips projected edges held as records in the DGROUP and gathers a face from them. r3d_clip_edge
// takes exact 16-bit intercepts when the coordinates and their differences fit, otherwise it
// bisects in 32 bits; both paths leave a flags word, wall rows and clipped ends in the record.
// r3d_poly_add_edge then feeds each clipped edge of one face into the shared PCLIP accumulators,
// and r3d_poly_finish fills the face and resets them, so two faces can't be gathered at once. The
// clip scratch words are shared as well and hold only one edge at a time.
uint8_t r3d_bisect_last_bp = 0;

namespace {

int16_t vx0() { return dg_s16(SORTY_R3D_VIEWPORT); }
int16_t vy0() { return dg_s16(SORTY_R3D_VIEWPORT + 2); }
int16_t vx1() { return dg_s16(SORTY_R3D_VIEWPORT + 4); }
int16_t vy1() { return dg_s16(SORTY_R3D_VIEWPORT + 6); }

bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }
uint16_t at(uint16_t base, uint16_t off) { return uint16_t(base + off); }
uint16_t pclip(uint16_t field) { return uint16_t(SORTY_POLY_CLIP + field); }

// (d x mul) / div truncating, 0 when div is 0 or the quotient leaves 16 bits.
int16_t scaled(int16_t d, int16_t mul, int16_t div) {
  // The product of two 16-bit values always fits 32 bits, so only the quotient needs the range
  // test: scaled(50, 30, 100) is 1500 / 100 = 15, while scaled(30000, 300, 1) leaves 16 bits and
  // gives 0.
  if (div == 0) return 0;
  const int32_t q = (int32_t(d) * mul) / div;
  return fits16(q) ? int16_t(q) : 0;
}

bool outside_window(int32_t x, int32_t y) {
  // The range test must come first: narrowed to 16 bits, 10005h would become 5 and could pass as
  // inside.
  if (x < 0 || x > 0xFFFF || y < 0 || y > 0xFFFF) return true;
  return uint16_t(x) < uint16_t(vx0()) || uint16_t(x) > uint16_t(vx1()) ||
         uint16_t(y) < uint16_t(vy0()) || uint16_t(y) > uint16_t(vy1());
}

// The count ends at 31, so count_step succeeds 31 times and a bisection loop takes at most 32
// midpoints.
void start_count() {
  dg_w16(SORTY_BISECT_COUNT, 32);
  dg_w16(SORTY_BISECT_COUNT, 31);
}
// False once the count has gone negative.
bool count_step() {
  const int16_t n = int16_t(dg_s16(SORTY_BISECT_COUNT) - 1);
  dg_w16(SORTY_BISECT_COUNT, uint16_t(n));
  return n >= 0;
}

void flags_set(uint16_t e, uint16_t f) { dg_w16(at(e, EDGE_FLAGS), f); }

// Repacks two outcodes into side bits only: bit 0 is end a right, bit 1 a left, bit 2 b right, bit
// 3 b left. With a = 4 (left) and b = 8 (right) the result is 2 | 4 = 6; the row bits are dropped.
uint8_t wall_code(uint8_t a, uint8_t b) {
  return uint8_t(((a >> 3) & 1) | (((a >> 2) & 1) << 1) | (((b >> 3) & 1) << 2) | (((b >> 2) & 1) << 3));
}

}  // namespace

uint8_t r3d_outcode16(int16_t x, int16_t y) {
  const int32_t ddx = int32_t(x) - vx0(), ddy = int32_t(y) - vy0();
  // Raises the overflow flag but never clears it; r3d_clip_edge rewrites it after its two calls.
  // With x0 = 10, x = -32768 gives a distance of -32778 and sets it.
  if (!fits16(ddx) || !fits16(ddy)) dg_w8(SORTY_CLIP_OVERFLOW, 1);
  uint8_t c = 0;
  if (y < vy0()) c |= 1;
  if (y > vy1()) c |= 2;
  if (x < vx0()) c |= 4;
  if (x > vx1()) c |= 8;
  return c;
}

uint8_t r3d_outcode32(int32_t x, int32_t y) {
  uint8_t c = 0;
  // Only values below 10000h are narrowed for the unsigned comparison, so 40000 counts as 40000
  // rather than as a negative number, and 10005h falls through to the right-hand case.
  if (x < 0 || (x < 0x10000 && uint16_t(x) < uint16_t(vx0()))) c |= 4;
  else if (x >= 0x10000 || uint16_t(x) > uint16_t(vx1())) c |= 8;
  if (y < 0 || (y < 0x10000 && uint16_t(y) < uint16_t(vy0()))) c |= 1;
  else if (y >= 0x10000 || uint16_t(y) > uint16_t(vy1())) c |= 2;
  return c;
}

// Tests the border lines at their full length: a point with x = x0 but y far below the window also
// returns 1. r3d_bisect_out therefore rules out outside points before asking.
int r3d_on_border(int32_t x, int32_t y) {
  if (x < 0 || x > 0xFFFF || y < 0 || y > 0xFFFF) return 0;
  const uint16_t ux = uint16_t(x), uy = uint16_t(y);
  return ux == uint16_t(vx0()) || ux == uint16_t(vx1()) || uy == uint16_t(vy0()) ||
                 uy == uint16_t(vy1())
             ? 1
             : 0;
}

void r3d_clip_flags16(uint16_t e, uint8_t a, uint8_t b, int16_t ya, int16_t yb) {
  // Bit 1 (below) wins when both row bits are set.
  const int16_t wa = (a & 2) ? vy1() : (a & 1) ? vy0() : ya;
  const int16_t wb = (b & 2) ? vy1() : (b & 1) ? vy0() : yb;
  dg_w16(at(e, EDGE_WALL_A), uint16_t(wa));
  dg_w16(at(e, EDGE_WALL_B), uint16_t(wb));
  // The multiplication by 101h copies the code into both bytes of the flags word: 6 becomes 0606h.
  flags_set(e, uint16_t(wall_code(a, b) * 0x101));
}

// For an end within the rows this reads EDGE_CYA or EDGE_CYB as it stands, so clip_edge32 calls it
// before storing the clipped ends. The code is returned rather than written, which lets the caller
// add 80h.
uint8_t r3d_clip_flags32(uint16_t e, uint8_t a, uint8_t b) {
  // Bit 0 (above) wins here.
  const int16_t wa = (a & 1) ? vy0() : (a & 2) ? vy1() : dg_s16(at(e, EDGE_CYA));
  const int16_t wb = (b & 1) ? vy0() : (b & 2) ? vy1() : dg_s16(at(e, EDGE_CYB));
  dg_w16(at(e, EDGE_WALL_A), uint16_t(wa));
  dg_w16(at(e, EDGE_WALL_B), uint16_t(wb));
  return wall_code(a, b);
}

// Relies on r3d_clip_edge having stored the edge's differences in SORTY_CLIP_DX and SORTY_CLIP_DY
// and having dropped edges with both ends off one side. From x = -50, y = 0 with dx = 100, dy = 40
// and x0 = 0, the left crossing is at y = 50 * 40 / 100 = 20.
int r3d_clip_intercept(uint8_t code, int16_t x, int16_t y, int16_t *ox, int16_t *oy, uint8_t *oc) {
  *oc = 0;
  if (code == 0) {
    *ox = x, *oy = y;
    return 0;
  }
  const int16_t dx = dg_s16(SORTY_CLIP_DX), dy = dg_s16(SORTY_CLIP_DY);
  int16_t t;
  if (code & 0x0C) {
    const int16_t cx = (code & 4) ? vx0() : vx1();
    const int16_t cy = int16_t(y + scaled(int16_t(cx - x), dy, dx));
    if (cy >= vy0() && cy <= vy1()) {
      *ox = cx, *oy = cy;
      return 0;
    }
    // The side line is crossed above or below the window, so the border row on that side is tried
    // instead.
    t = cy < vy0() ? vy0() : vy1();
  } else {
    t = (code & 1) ? vy0() : vy1();
  }
  const int16_t cx = int16_t(x + scaled(int16_t(t - y), dx, dy));
  *ox = cx, *oy = t;
  // The row is crossed beyond a side, so the edge misses the window. The caller adds 80h and
  // doubles the byte: 0Ah becomes 8A8Ah, the left wall.
  if (cx < vx0()) {
    *oc = 0x0A;
    return 1;
  }
  if (cx > vx1()) {
    *oc = 0x05;
    return 1;
  }
  return 0;
}

// Looks for a point inside the window on a segment whose ends are both outside, overwriting p and
// q as it narrows. The outcodes of the original ends must be in SORTY_CLIP_CODE_A and
// SORTY_CLIP_CODE_B and are not updated on the way. Returns 1 when no inside point was found.
int r3d_bisect_in(uint16_t p, uint16_t q, int32_t *out_x, int32_t *out_y) {
  start_count();
  const uint16_t code_a = dg_u16(SORTY_CLIP_CODE_A), code_b = dg_u16(SORTY_CLIP_CODE_B);
  uint8_t code;
  for (;;) {
    const int32_t mx = int32_t(uint32_t(dg_u32(p)) + dg_u32(q)) >> 1;
    const int32_t my = int32_t(uint32_t(dg_u32(at(p, 4))) + dg_u32(at(q, 4))) >> 1;
    code = r3d_outcode32(mx, my);
    if (code == 0) {
      *out_x = mx, *out_y = my;
      r3d_bisect_last_bp = 0;
      return 0;
    }
    // A midpoint off the same side as end b replaces q; if it shares a side with end a too, the
    // segment can't enter the window. In the remaining cases it replaces p.
    if (code & code_b) {
      if (code & code_a) break;
      dg_w32(q, uint32_t(mx)), dg_w32(at(q, 4), uint32_t(my));
    } else {
      dg_w32(p, uint32_t(mx)), dg_w32(at(p, 4), uint32_t(my));
    }
    if (!count_step()) break;
  }
  r3d_bisect_last_bp = code;
  return 1;
}

namespace {
// Midpoint coordinate of the outward bisection: a sum whose two words are
// equal is kept whole, and FFFFFFFFh becomes 0.
int32_t mid_out(uint32_t s) {
  if ((s >> 16) == (s & 0xFFFF)) return s == 0xFFFFFFFFu ? 0 : int32_t(s);
  return int32_t(s) >> 1;
}
}  // namespace

// Needs p inside and q outside and closes in on the border between them. With x1 = 319, p at x =
// 100 and q at 400, the midpoints run 250, 325, 287, 306, 315, 320, 317, 318, 319 and stop on the
// border. If the count runs out first, the last inside point is the answer.
void r3d_bisect_out(uint16_t p, uint16_t q, int32_t *out_x, int32_t *out_y) {
  start_count();
  for (;;) {
    const int32_t mx = mid_out(dg_u32(p) + dg_u32(q));
    const int32_t my = mid_out(dg_u32(at(p, 4)) + dg_u32(at(q, 4)));
    if (outside_window(mx, my)) {
      dg_w32(q, uint32_t(mx)), dg_w32(at(q, 4), uint32_t(my));
    } else if (r3d_on_border(mx, my)) {
      *out_x = mx, *out_y = my;
      return;
    } else {
      dg_w32(p, uint32_t(mx)), dg_w32(at(p, 4), uint32_t(my));
    }
    if (!count_step()) break;
  }
  *out_x = dg_s32(p), *out_y = dg_s32(at(p, 4));
}

namespace {

void store_end(uint16_t e, uint16_t xoff, uint16_t yoff, int32_t x, int32_t y) {
  dg_w16(at(e, xoff), uint16_t(x));
  dg_w16(at(e, yoff), uint16_t(y));
}

void clip_edge32(uint16_t e) {
  const int32_t xa = dg_s32(at(e, EDGE_XA)), ya = dg_s32(at(e, EDGE_YA));
  const int32_t xb = dg_s32(at(e, EDGE_XB)), yb = dg_s32(at(e, EDGE_YB));
  const uint8_t cb = r3d_outcode32(xb, yb), ca = r3d_outcode32(xa, ya);
  if (ca == 0 && cb == 0) return flags_set(e, 0);
  // Both ends above or both below: the edge adds neither a line nor a wall. This comes before the
  // side test, so an edge wholly above and left is dropped too.
  if (ca & cb & 3) return flags_set(e, R3D_EDGE_INVISIBLE);
  // Both ends off the same side: the edge is hidden by 80h, but its side bits and wall rows remain
  // for the fill.
  if (ca & cb) return flags_set(e, uint16_t((r3d_clip_flags32(e, ca, cb) | 0x80) * 0x101));
  const int32_t vals[4] = {xa, ya, xb, yb};
  // The bisections overwrite the first copy; the second keeps the original ends for the case where
  // both lie outside.
  for (int i = 0; i < 4; i++) {
    dg_w32(uint16_t(SORTY_CLIP_WORK + 4 * i), uint32_t(vals[i]));
    dg_w32(uint16_t(SORTY_CLIP_WORK2 + 4 * i), uint32_t(vals[i]));
  }
  flags_set(e, uint16_t(r3d_clip_flags32(e, ca, cb) * 0x101));
  const uint16_t wa = SORTY_CLIP_WORK, wb = SORTY_CLIP_WORK + 8;
  int32_t x, y;
  if (cb == 0) {
    r3d_bisect_out(wb, wa, &x, &y);
    store_end(e, EDGE_CXA, EDGE_CYA, x, y);
  } else if (ca == 0) {
    r3d_bisect_out(wa, wb, &x, &y);
    store_end(e, EDGE_CXB, EDGE_CYB, x, y);
  } else {
    dg_w16(SORTY_CLIP_CODE_A, ca);
    dg_w16(SORTY_CLIP_CODE_B, cb);
    if (r3d_bisect_in(wa, wb, &x, &y)) {
      flags_set(e, (r3d_bisect_last_bp & 4) ? R3D_EDGE_LEFT_WALL : R3D_EDGE_RIGHT_WALL);
      return;
    }
    // With both ends outside, the inside point found becomes the start of two outward searches,
    // first to end a and then to end b. The second may start from the first one's result because
    // border points count as inside.
    dg_w32(wa, uint32_t(x)), dg_w32(at(wa, 4), uint32_t(y));
    r3d_bisect_out(wa, SORTY_CLIP_WORK2, &x, &y);
    store_end(e, EDGE_CXA, EDGE_CYA, x, y);
    dg_w32(wa, uint32_t(x)), dg_w32(at(wa, 4), uint32_t(y));
    r3d_bisect_out(wa, uint16_t(SORTY_CLIP_WORK2 + 8), &x, &y);
    store_end(e, EDGE_CXB, EDGE_CYB, x, y);
  }
}

}  // namespace

void r3d_clip_edge(uint16_t e) {
  const int32_t xa = dg_s32(at(e, EDGE_XA)), ya = dg_s32(at(e, EDGE_YA));
  const int32_t xb = dg_s32(at(e, EDGE_XB)), yb = dg_s32(at(e, EDGE_YB));
  if (!(fits16(xa) && fits16(ya) && fits16(xb) && fits16(yb))) return clip_edge32(e);
  const int16_t sxa = int16_t(xa), sya = int16_t(ya), sxb = int16_t(xb), syb = int16_t(yb);
  const uint8_t ca = r3d_outcode16(sxa, sya), cb = r3d_outcode16(sxb, syb);
  dg_w8(SORTY_CLIP_CODE_B16, cb);
  const int32_t x0 = vx0(), y0 = vy0();
  const bool over = !fits16(xb - x0) || !fits16(yb - y0) || !fits16(xa - x0) || !fits16(ya - y0);
  // Set to 0 or 1 for every edge on this path, so an overflow left by an earlier edge doesn't
  // force this one into the bisection.
  dg_w8(SORTY_CLIP_OVERFLOW, over ? 1 : 0);
  if (ca == 0 && cb == 0) return flags_set(e, 0);
  if (ca & cb & 3) return flags_set(e, R3D_EDGE_INVISIBLE);
  if (ca & cb) {
    r3d_clip_flags16(e, ca, cb, sya, syb);
    return flags_set(e, (ca & 8) ? R3D_EDGE_RIGHT_WALL : R3D_EDGE_LEFT_WALL);
  }
  r3d_clip_flags16(e, ca, cb, sya, syb);
  const int32_t ddx = xb - xa, ddy = yb - ya;
  dg_w16(SORTY_CLIP_DX, uint16_t(ddx));
  dg_w16(SORTY_CLIP_DY, uint16_t(ddy));
  // Even 16-bit ends can lie too far apart: from -10000 to 30000 is 40000, which SORTY_CLIP_DX
  // can't hold, so such an edge goes to the bisection.
  if (!fits16(ddx) || !fits16(ddy) || dg_u8(SORTY_CLIP_OVERFLOW)) {
    // The flag words overwrote high words: put the signs back first.
    for (uint16_t f : {EDGE_XA, EDGE_YA, EDGE_XB, EDGE_YB}) {
      // All four values fit 16 bits on this path, so the sign of the low word restores the high
      // word exactly: FFF6h becomes -10 again.
      const uint16_t lo = dg_u16(at(e, f));
      dg_w16(at(e, uint16_t(f + 2)), (lo & 0x8000) ? 0xFFFF : 0);
    }
    return clip_edge32(e);
  }
  int16_t ox, oy;
  uint8_t oc;
  if (r3d_clip_intercept(ca, sxa, sya, &ox, &oy, &oc)) return flags_set(e, uint16_t((oc | 0x80) * 0x101));
  store_end(e, EDGE_CXA, EDGE_CYA, ox, oy);
  if (r3d_clip_intercept(cb, sxb, syb, &ox, &oy, &oc)) return flags_set(e, uint16_t((oc | 0x80) * 0x101));
  store_end(e, EDGE_CXB, EDGE_CYB, ox, oy);
}

// Widens the row range of the left wall to take in both values, in either order. The reset values
// 7FFFh and 8000h make the first row noted both top and bottom.
void r3d_note_left(int16_t a, int16_t b) {
  int16_t top = dg_s16(pclip(PCLIP_LEFT_TOP)), bot = dg_s16(pclip(PCLIP_LEFT_BOTTOM));
  for (int16_t v : {a, b}) {
    if (v < top) top = v;
    if (v > bot) bot = v;
  }
  dg_w16(pclip(PCLIP_LEFT_TOP), uint16_t(top));
  dg_w16(pclip(PCLIP_LEFT_BOTTOM), uint16_t(bot));
}

void r3d_note_right(int16_t a, int16_t b) {
  int16_t top = dg_s16(pclip(PCLIP_RIGHT_TOP)), bot = dg_s16(pclip(PCLIP_RIGHT_BOTTOM));
  for (int16_t v : {a, b}) {
    if (v < top) top = v;
    if (v > bot) bot = v;
  }
  dg_w16(pclip(PCLIP_RIGHT_TOP), uint16_t(top));
  dg_w16(pclip(PCLIP_RIGHT_BOTTOM), uint16_t(bot));
}

void r3d_note_zclip_point(uint16_t e) {
  const uint16_t n = dg_u16(pclip(PCLIP_NEAR_COUNT));
  // A third crossing overwrites the second.
  const uint16_t dst = uint16_t(SORTY_NEAR_EDGE + (n == 0 ? 0 : 8));
  for (uint16_t i = 0; i < 8; i += 2) dg_w16(uint16_t(dst + i), dg_u16(at(e, uint16_t(EDGE_NX + i))));
  dg_w16(pclip(PCLIP_NEAR_COUNT), uint16_t(n + 1));
}

void r3d_poly_add_edge(uint16_t e) {
  if (r3d_viv_hr() && r3d_viv.hr_poly_add_edge) r3d_viv.hr_poly_add_edge(e);
  const uint16_t f = dg_u16(at(e, EDGE_FLAGS));
  dg_w16(pclip(PCLIP_FLAGS), uint16_t(dg_u16(pclip(PCLIP_FLAGS)) | f));
  // Must come before the 80h test: an edge cut by the near plane may lie outside the window and
  // still supply one end of the closing edge.
  if (f & 0x40) r3d_note_zclip_point(e);
  auto note = [](bool left, int16_t a, int16_t b) {
    if (left) r3d_note_left(a, b);
    else r3d_note_right(a, b);
  };
  // A hidden edge can only extend a wall. 8A8Ah has bit 1 set and goes left, 8585h goes right, and
  // 8080h adds nothing.
  if (f & 0x80) {
    if (f & 2) note(true, dg_s16(at(e, EDGE_WALL_A)), dg_s16(at(e, EDGE_WALL_B)));
    else if (f & 1) note(false, dg_s16(at(e, EDGE_WALL_A)), dg_s16(at(e, EDGE_WALL_B)));
    return;
  }
  dg_w16(pclip(PCLIP_VISIBLE), uint16_t(dg_u16(pclip(PCLIP_VISIBLE)) | 4));
  r3d_edge_dda(e);
  // A visible edge clipped at a side leaves a gap along the border. An end off the left at row 20
  // that enters at row 50 makes the left wall cover 20 to 50. Bits 0 and 1 speak for end a, bits 2
  // and 3 for end b.
  if (f & 3) note((f & 2) != 0, dg_s16(at(e, EDGE_CYA)), dg_s16(at(e, EDGE_WALL_A)));
  if (f & 0xC) note((f & 8) != 0, dg_s16(at(e, EDGE_CYB)), dg_s16(at(e, EDGE_WALL_B)));
}

void r3d_wall_right() {
  r3d_wall_fill(dg_s16(pclip(PCLIP_RIGHT_BOTTOM)), dg_s16(pclip(PCLIP_RIGHT_TOP)), int16_t(vx1() + 1));
}

void r3d_wall_left() {
  r3d_wall_fill(dg_s16(pclip(PCLIP_LEFT_BOTTOM)), dg_s16(pclip(PCLIP_LEFT_TOP)), int16_t(vx0() - 1));
}

void r3d_poly_finish(int16_t colour) {
  r3d_setcolor_M(uint16_t(colour));
  // Two near crossings leave the outline open, so the edge between them is clipped and added
  // before the walls are drawn. Its flags lack 40h, so it isn't noted as another crossing.
  if (dg_u16(pclip(PCLIP_NEAR_COUNT)) == 2) {
    r3d_clip_edge(SORTY_NEAR_EDGE);
    r3d_poly_add_edge(SORTY_NEAR_EDGE);
  }
  const uint16_t w = dg_u16(pclip(PCLIP_FLAGS));
  const bool right = (w & 5) != 0, left = (w & 0xA) != 0;
  if (dg_u16(pclip(PCLIP_VISIBLE)) & 4) {
    if (right) r3d_wall_right();
    if (left) r3d_wall_left();
    r3d_fill_M();
  } else if (right && left) {
    r3d_wall_right();
    r3d_wall_left();
    r3d_fill_M();
  }
  // The reset runs even when nothing was drawn, or the next face would inherit these walls and
  // crossings.
  dg_w16(pclip(PCLIP_FLAGS), 0);
  dg_w16(pclip(PCLIP_LEFT_TOP), 0x7FFF);
  dg_w16(pclip(PCLIP_LEFT_BOTTOM), 0x8000);
  dg_w16(pclip(PCLIP_RIGHT_TOP), 0x7FFF);
  dg_w16(pclip(PCLIP_RIGHT_BOTTOM), 0x8000);
  dg_w16(pclip(PCLIP_VISIBLE), 0);
  dg_w16(pclip(PCLIP_NEAR_COUNT), 0);
  if (r3d_viv_hr() && r3d_viv.hr_poly_finish) r3d_viv.hr_poly_finish();
}

void r3d_line_emit(uint16_t e) {
  if (!(dg_u16(at(e, EDGE_FLAGS)) & 0x80)) r3d_line_M(e);
}

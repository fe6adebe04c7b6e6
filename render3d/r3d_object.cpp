// The object walker: one model of a checked shape bank taken from its
// level of detail through parts, planes, vertices and edges to its face
// lists, all working state in the flight program's data segment.
#include "render3d/r3d_object.h"

#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_clip.h"
#include "render3d/r3d_math.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

// Draws one model from the current shape bank, or only probes whether the eye is inside it.
// r3d_draw_object has object_head place the model in view space, pick its level of detail, test it
// against the view, set up its parts and judge its planes; after that vertices are projected,
// edges clipped and faces drawn. Each stage leaves its results in DGROUP tables for the next:
// visible planes mark the vertices in use, and those decide which vertices and edges are worked
// out. r3d_set_camera must have set the view matrix first, and models with shared vertices also
// need r3d_shared_verts. The model and the tables hold one object at a time, so a probe overwrites
// what a draw left.
uint16_t bsp_out = SORTY_BSP_ORDER;

namespace {

// The model being walked, its sections as the bank check found them.
ShapeModel g_model;
// Number of face-list words of the current model; r3d_draw_faces checks the entries of the BSP
// order against it.
uint16_t g_face_entries;

uint16_t bank_seg() { return dg_u16(SORTY_CUR_BANK_SEG); }
uint16_t bw(uint16_t off) { return mem_u16(bank_seg(), off); }
int16_t bs(uint16_t off) { return int16_t(bw(off)); }
uint8_t bb(uint16_t off) { return mem_u8(bank_seg(), off); }

int16_t el(uint16_t m, int r, int c) { return dg_s16(uint16_t(m + 6 * r + 2 * c)); }
uint16_t hi_word(uint32_t v) { return uint16_t(v >> 16); }
// Widens before negating, so -32768 gives 32768 instead of overflowing.
uint16_t mag16(int16_t v) { return uint16_t(v < 0 ? -int32_t(v) : v); }

// v (three s16) times m, each product of two s16 summed in 32 bits.
void vm32(const int16_t v[3], uint16_t m, uint32_t out[3]) {
  // The sums are unsigned because three products of up to 2^30 can pass the signed range, and
  // unsigned addition wraps in a defined way. With Q15 elements the high word is about half the
  // coordinate: 7FFFh * 100 = 3276700, high word 49.
  for (int j = 0; j < 3; j++)
    out[j] = uint32_t(int32_t(el(m, 0, j)) * v[0]) + uint32_t(int32_t(el(m, 1, j)) * v[1]) +
             uint32_t(int32_t(el(m, 2, j)) * v[2]);
}
void w32x3(uint16_t at, const uint32_t v[3]) {
  for (int j = 0; j < 3; j++) dg_w32(uint16_t(at + 4 * j), v[j]);
}
void r16x3(uint16_t at, int16_t v[3]) {
  for (int j = 0; j < 3; j++) v[j] = dg_s16(uint16_t(at + 2 * j));
}
void w16x3(uint16_t at, const int16_t v[3]) {
  for (int j = 0; j < 3; j++) dg_w16(uint16_t(at + 2 * j), uint16_t(v[j]));
}
void transpose_in_place(uint16_t m) {
  // Works from a copy, since writing straight back would overwrite elements still to be read.
  int16_t t[9];
  for (int i = 0; i < 9; i++) t[i] = dg_s16(uint16_t(m + 2 * i));
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) dg_w16(uint16_t(m + 6 * r + 2 * c), uint16_t(t[3 * c + r]));
}

// Part k uses slot k - 1, because part 0 is the object itself and has its matrix in
// SORTY_OBJVIEW_MATRIX. A slot holds the part-to-view matrix and, 18 bytes on, the part's own
// rotation. The eye, light and origin slots count from part 0 instead.
uint16_t part_slot(int k) { return uint16_t(SORTY_PART_SLOTS + SORTY_PART_SLOTS_SIZE * k); }
uint16_t eye_slot(int k) { return uint16_t(SORTY_EYE_SLOTS + SORTY_PART_SLOT3_SIZE * k); }
uint16_t light_slot(int k) { return uint16_t(SORTY_LIGHT_SLOTS + SORTY_PART_SLOT3_SIZE * k); }
uint16_t origin_slot(int k) { return uint16_t(SORTY_PART_ORIGIN + SORTY_PART_ORIGIN_SIZE * k); }
uint16_t view_vertex(int i) { return uint16_t(SORTY_VIEW_VERTEX + SORTY_VIEW_VERTEX_SIZE * i); }
uint16_t screen_vertex(int i) { return uint16_t(SORTY_SCREEN_VERTEX + SORTY_SCREEN_VERTEX_SIZE * i); }
uint16_t edge_rec(int k) { return uint16_t(SORTY_EDGE_REC + SORTY_EDGE_REC_SIZE * k); }

bool hr() { return r3d_viv_hr(); }

// Steps left to the BSP walk of one model.
int g_bsp_budget;

}  // namespace

// Rotates the bank's shared vertices into view axes without moving them; r3d_xform_vertices adds
// each object's position later. The results hold only for the view matrix and bank in force here,
// so a change of either calls for another run.
void r3d_shared_verts() {
  const ShapeBank *b = r3d_bank_of_seg(bank_seg());
  if (!b) return;
  // Safety: the checked bank's count, never more than shared_view holds.
  const uint16_t n = sorty_bound_count(b->shared_count, SORTY_SHARED_VIEW_MAX);
  for (uint16_t i = 0; i < n; i++) {
    const uint16_t at = uint16_t(b->shared_at + 2 + 6 * i);
    const int16_t v[3] = {bs(at), bs(uint16_t(at + 2)), bs(uint16_t(at + 4))};
    uint32_t out[3];
    vm32(v, SORTY_VIEW_MATRIX, out);
    w32x3(uint16_t(SORTY_SHARED_VIEW + SORTY_SHARED_VIEW_SIZE * i), out);
  }
}

void r3d_set_camera(uint16_t m, int16_t zoom) {
  uint16_t z = mag16(int16_t(2 * zoom));
  // The lower limit of 256 keeps the quotient within a signed word: 7FFF00h / 256 = 7FFFh. A zoom
  // of 256 gives z = 512 and a scale of 16383.
  if (z < 256) z = 256;
  const uint16_t ps = uint16_t(0x7FFF00u / z);
  dg_w16(SORTY_PERSP_SCALE, ps);
  mat_copy(m, SORTY_VIEW_MATRIX);
  // Taken before the columns are scaled, so SORTY_VIEW_TRANSPOSE holds the plain transpose of the
  // camera matrix.
  mat_transpose(SORTY_VIEW_MATRIX, SORTY_VIEW_TRANSPOSE);
  const uint16_t vm = SORTY_VIEW_MATRIX;
  for (int r = 0; r < 3; r++) {
    const uint16_t e2 = uint16_t(vm + 6 * r + 4), e0 = uint16_t(vm + 6 * r), e1 = uint16_t(e0 + 2);
    // The depth column is negated and multiplied by the scale in Q15: 4000h with a scale of 16383
    // becomes -8192. As the scale never exceeds 7FFFh, the doubled product fits 32 bits even for
    // -32768.
    const int32_t p = 2 * int32_t(dg_s16(e2)) * int16_t(-int16_t(ps));
    dg_w16(e2, hi_word(uint32_t(p)));
    dg_w16(e0, uint16_t(dg_s16(e0) >> 1));
    int16_t v = int16_t(-(dg_s16(e1) >> 1));
    // The rows are three quarters of the columns: the 320 x 200 aspect.
    if (dg_u16(SORTY_ASPECT_OFF) == 0) v = int16_t(v - (v >> 2));
    dg_w16(e1, uint16_t(v));
  }
}

// Tests the sphere around the object against the view, using the high words of SORTY_OBJ_VIEW. It
// returns 0 when the object is too deep for the scale, wholly behind the eye or off to a side.
// With radius 100 and a depth word of 200 the limit is 500 for both x and y, unless the wide-view
// hook changes it.
int r3d_frustum_test(int16_t radius) {
  const int16_t h = int16_t(hi_word(dg_u32(uint16_t(SORTY_OBJ_VIEW + 8))));
  if (uint16_t(2 * mag16(h) + 2) >= dg_u16(SORTY_PERSP_SCALE)) return 0;
  const int16_t b = int16_t(radius + 2 * h);
  if (b < 0) return 0;
  uint32_t bx = uint16_t(b), by = uint16_t(b);
  if (r3d_wide_on() && r3d_hooks.wide_frustum) r3d_hooks.wide_frustum(&bx, &by);
  const int32_t vx = dg_s32(SORTY_OBJ_VIEW), vy = dg_s32(uint16_t(SORTY_OBJ_VIEW + 4));
  // The magnitudes are formed unsigned, so the most negative 32-bit value has one too.
  const uint32_t ix = (vx < 0 ? 0u - uint32_t(vx) : uint32_t(vx)) >> 16;
  const uint32_t iy = (vy < 0 ? 0u - uint32_t(vy) : uint32_t(vy)) >> 16;
  if (bx < ix || by < iy) return 0;
  return 1;
}

// Builds the matrix, origin, eye and light of each part and returns the offset after the part
// data. At a lie p - 1 pairs of state index and axis byte, then p - 1 pivots of six bytes. A model
// without parts is already in world axes: it uses the view matrix alone and its eye is the negated
// position.
uint16_t r3d_setup_parts(uint16_t a, int16_t parts) {
  dg_w16(SORTY_PART_COUNT, uint16_t(parts));
  int16_t pos[3];
  r16x3(SORTY_OBJ_POS, pos);
  const int16_t neg[3] = {int16_t(-pos[0]), int16_t(-pos[1]), int16_t(-pos[2])};
  w16x3(eye_slot(0), neg);
  if (parts <= 0) {
    dg_w16(SORTY_CUR_MATRIX_PTR, SORTY_VIEW_MATRIX);
    return a;
  }
  // Safety: never more parts than the slots hold (the bank check refuses
  // such a model; this keeps the walker within the slots regardless).
  const int p = parts > SORTY_PARTS_MAX ? SORTY_PARTS_MAX : parts;
  const uint16_t om = dg_u16(SORTY_OBJ_MATRIX_PTR);
  mat_mul_1433_0286(om, SORTY_VIEW_MATRIX, SORTY_OBJVIEW_MATRIX);
  mat_transpose(om, SORTY_OBJ_TRANSPOSE);
  const uint16_t states = dg_u16(SORTY_PART_STATE_PTR);
  for (int k = 1; k < p; k++) {
    const uint8_t s = bb(uint16_t(a + 2 * (k - 1))), axis = bb(uint16_t(a + 2 * (k - 1) + 1));
    const uint16_t t = dg_u16(uint16_t(states + 2 * s));
    const uint16_t slot = part_slot(k - 1), own = uint16_t(slot + 18);
    // Axis bytes: 0 or negative the heading axis, 1 pitch, above 1 roll.
    const int8_t ax = int8_t(axis);
    if (ax <= 0) mat_from_euler(t, 0, 0, own);
    else if (ax == 1) mat_from_euler(0, t, 0, own);
    else mat_from_euler(0, 0, t, own);
    // The part's turn comes first and the object's matrix second, so one product takes a part
    // vertex straight to view axes. Only then may the rotation be transposed: its inverse is what
    // carries the eye and light into the part's frame.
    mat_mul_1433_0286(own, SORTY_OBJVIEW_MATRIX, slot);
    transpose_in_place(own);
  }
  dg_w16(SORTY_CUR_MATRIX_PTR, SORTY_OBJVIEW_MATRIX);
  for (int j = 0; j < 12; j++) dg_w8(uint16_t(origin_slot(0) + j), dg_u8(uint16_t(SORTY_OBJ_VIEW + j)));
  dg_w16(SORTY_PART_ORIGIN_PTR, origin_slot(0));
  mat_vec16(eye_slot(0), SORTY_OBJ_TRANSPOSE);
  int16_t light[3];
  r16x3(SORTY_LIGHT_SOURCE, light);
  w16x3(light_slot(0), light);
  mat_vec16(light_slot(0), SORTY_OBJ_TRANSPOSE);
  dg_w16(SORTY_LIGHT_PTR, light_slot(1));

  // Kept aside because each part starts from the eye and light in the object's frame. Parts
  // therefore turn relative to the object, never relative to another part.
  int16_t eye0[3], light0[3];
  r16x3(eye_slot(0), eye0);
  r16x3(light_slot(0), light0);
  const uint16_t pivots = uint16_t(a + 2 * (p - 1));
  for (int k = 1; k < p; k++) {
    const uint16_t pa = uint16_t(pivots + 6 * (k - 1));
    const int16_t pv[3] = {bs(pa), bs(uint16_t(pa + 2)), bs(uint16_t(pa + 4))};
    const int16_t np[3] = {int16_t(-pv[0]), int16_t(-pv[1]), int16_t(-pv[2])};
    const uint16_t slot = part_slot(k - 1), own = uint16_t(slot + 18);
    dg_w16(SORTY_PART_ORIGIN_PTR, origin_slot(k));
    // The part turns about its pivot: origin + p in the object's frame,
    // minus p in the part's.
    uint32_t a1[3], a2[3], o[3];
    vm32(pv, SORTY_OBJVIEW_MATRIX, a1);
    vm32(np, slot, a2);
    w32x3(SORTY_PIVOT_SCRATCH, a2);
    // A vertex at the pivot lands on OBJ_VIEW + a1 whatever the angle, because a2 cancels its
    // turned position.
    for (int j = 0; j < 3; j++) o[j] = dg_u32(uint16_t(SORTY_OBJ_VIEW + 4 * j)) + a1[j] + a2[j];
    w32x3(origin_slot(k), o);
    const int16_t e[3] = {int16_t(eye0[0] - pv[0]), int16_t(eye0[1] - pv[1]), int16_t(eye0[2] - pv[2])};
    w16x3(eye_slot(k), e);
    mat_vec16(eye_slot(k), own);
    // The light is a direction, so it is turned but not shifted by the pivot as the eye is.
    w16x3(light_slot(k), light0);
    mat_vec16(light_slot(k), own);
  }
  dg_w16(SORTY_PART_ORIGIN_PTR, uint16_t(dg_u16(SORTY_PART_ORIGIN_PTR) + SORTY_PART_ORIGIN_SIZE));
  return uint16_t(pivots + 6 * (p - 1));
}

uint8_t r3d_plane_shade(uint16_t plane, uint16_t light) {
  int16_t l[3];
  r16x3(light, l);
  // The normal and the light must be in the same frame, which is why r3d_planes switches light
  // slots with the parts. A normal of 7FFFh along a light of 127 gives 4161409 >> 14 = 253; a
  // negative sum keeps just its low byte.
  const uint32_t s = uint32_t(int32_t(bs(plane)) * l[0]) + uint32_t(int32_t(bs(uint16_t(plane + 2))) * l[1]) +
                     uint32_t(int32_t(bs(uint16_t(plane + 4))) * l[2]);
  return uint8_t(int32_t(s) >> 14);
}

// Appends plane numbers to the order list in drawing order. At a plane facing the eye the o side
// goes first, then the plane, then the e side; at one facing away e goes before o and the plane
// itself is left out. The last child is followed by the loop rather than by recursion, and all
// levels share one step budget.
void bsp_visit(uint16_t tree, uint16_t vis_base, uint8_t node) {
  auto out = [](uint8_t v) {
    // Safety: the order list holds 256 bytes, the last kept for its end.
    if (bsp_out < SORTY_BSP_ORDER + SORTY_MODEL_TAB_LEN - 1) dg_w8(bsp_out++, v);
  };
  auto leaf = [](uint8_t c) { return c >= BSP_LEAF && c != BSP_NONE; };
  uint8_t n = node;
  for (;;) {
    // Safety: a tree that points back into itself would never end; the
    // walk of one model makes at most as many steps as the order holds.
    if (--g_bsp_budget < 0 || n >= BSP_LEAF) return;
    const uint8_t e = bb(uint16_t(tree + 2 * n)), o = bb(uint16_t(tree + 2 * n + 1));
    // Any nonzero value counts as facing, including 7Fh for a plane switched off by a condition.
    // Such a plane still orders its children, and r3d_draw_faces drops it later.
    if (dg_u8(uint16_t(vis_base + n)) != 0) {
      if (o != BSP_NONE) bsp_visit(tree, vis_base, o);
      out(n);
      if (e == BSP_NONE) return;
      if (leaf(e)) return out(e);
      n = e;
    } else {
      if (leaf(e)) out(e);
      else if (e != BSP_NONE) bsp_visit(tree, vis_base, e);
      if (o == BSP_NONE) return;
      n = o;
    }
  }
}

// Decides which planes are drawn, shades them, marks their vertices and, for a negative count,
// builds the BSP order. The eye and light slots must be ready and SORTY_VERTEX_COUNT set. Returns
// the offset of the vertices, which for a count of 0 follow the count word directly.
uint16_t r3d_planes(uint16_t a) {
  const int16_t c = bs(a);
  dg_w16(SORTY_PLANE_COUNT, uint16_t(c));
  if (c == 0) return uint16_t(a + 2);
  const ShapeModel &m = g_model;
  // Safety: plane_vis and plane_shade hold 256 planes.
  const int planes = sorty_bound_count(c < 0 ? -int32_t(c) : c, SORTY_MODEL_TAB_LEN);
  const bool ortho = dg_u8(SORTY_ORTHO_MODE) != 0;
  const uint16_t states = dg_u16(SORTY_PART_STATE_PTR);
  // Declared outside the loop because a part select holds for all following planes until the next
  // select, while a condition affects just the plane it precedes.
  uint16_t light = light_slot(0), eye = eye_slot(0);
  uint16_t p = uint16_t(a + 2);
  for (int i = 0; i < planes; i++) {
    uint8_t vis = 0xFF;
    for (;;) {
      const uint16_t w = bw(p);
      if (plane_word_is_select(w)) {
        const uint8_t k = uint8_t(w);
        if (k < SORTY_PARTS_MAX) light = light_slot(k), eye = eye_slot(k);
        p = uint16_t(p + 2);
      } else if (plane_word_is_condition(w)) {
        const uint8_t idx = bb(uint16_t(p + 2)) & 0x1F, want = bb(uint16_t(p + 3));
        // 7Fh keeps the plane nonzero for the BSP walk but clears bit 7, which the drawing and the
        // vertex marking test.
        if (dg_u8(uint16_t(states + 2 * idx)) != want) vis = 0x7F;
        p = uint16_t(p + 4);
      } else {
        break;
      }
    }
    dg_w16(SORTY_LIGHT_PTR, light);
    dg_w8(SORTY_PLANE_VIS_NEXT, vis);
    int16_t ev[3];
    r16x3(eye, ev);
    // The plane's constant is 32 bits, low word first, at the same scale as the products. With a
    // normal of 7FFFh along z, the eye at z = 100 and a constant of -50 * 7FFFh, the sum is
    // 1638350 and the plane faces the eye. A sum of 0 counts as facing.
    const uint32_t d = uint32_t(bw(uint16_t(p + 6))) | uint32_t(bw(uint16_t(p + 8))) << 16;
    const uint32_t s = uint32_t(int32_t(bs(p)) * ev[0]) + uint32_t(int32_t(bs(uint16_t(p + 2))) * ev[1]) +
                       uint32_t(int32_t(bs(uint16_t(p + 4))) * ev[2]) + d;
    const bool facing = ortho || int32_t(s) >= 0;
    dg_w8(uint16_t(SORTY_PLANE_VIS + i), facing ? vis : 0);
    if (facing && vis == 0xFF) {
      // One drawable facing plane is enough to show that the eye isn't enclosed; bit 7 set here
      // means no probe hit.
      dg_w8(SORTY_HIT_STATE, 0xFF);
      dg_w8(uint16_t(SORTY_PLANE_SHADE + i), r3d_plane_shade(p, light));
    }
    p = uint16_t(p + PLANE_SIZE);
  }
  const int16_t vc = dg_s16(SORTY_VERTEX_COUNT);
  // The count is rounded up to even, so 5 vertices clear 6 flags. Old marks must go first, as the
  // loop below only sets them.
  const int verts = sorty_bound_count(((vc < 0 ? -int32_t(vc) : vc) + 1) & ~1, SORTY_MODEL_TAB_LEN);
  for (int i = 0; i < verts; i++) dg_w8(uint16_t(SORTY_VERTEX_USED + i), 0);
  uint16_t u = m.use_lists;
  for (int i = 0; i < planes; i++) {
    // Each plane has a count byte and that many vertex numbers. The lists of hidden planes must be
    // stepped over too, or the later ones would be read from the wrong place.
    const uint8_t k = bb(u);
    const bool used = dg_u8(uint16_t(SORTY_PLANE_VIS + i)) & 0x80;
    for (int j = 0; j < k; j++)
      if (used) dg_w8(uint16_t(SORTY_VERTEX_USED + bb(uint16_t(u + 1 + j))), 1);
    u = uint16_t(u + 1 + k);
  }
  if (c < 0) {
    bsp_out = SORTY_BSP_ORDER;
    dg_w16(SORTY_BSP_VIS_BASE, SORTY_PLANE_VIS);
    g_bsp_budget = SORTY_MODEL_TAB_LEN;
    // The first BSP byte is the root plane, and the node pairs start right after it. The walk
    // leaves one byte free for the end mark written below.
    bsp_visit(uint16_t(m.bsp + 1), SORTY_PLANE_VIS, bb(m.bsp));
    dg_w8(bsp_out, BSP_NONE);
  }
  return m.vertices;
}

// Returns the offset of the vertices, or 0 when nothing is to be drawn. A probe takes the view
// test even in orthographic mode, where a draw skips it.
uint16_t object_head(uint16_t shape, int16_t x, int16_t y, int16_t z, uint16_t mtx, int probe) {
  const int16_t pos[3] = {x, y, z};
  w16x3(SORTY_OBJ_POS, pos);
  dg_w16(SORTY_OBJ_MATRIX_PTR, mtx);
  uint32_t v[3];
  vm32(pos, SORTY_VIEW_MATRIX, v);
  w32x3(SORTY_OBJ_VIEW, v);
  const uint16_t d = mag16(int16_t(hi_word(v[2])));
  const ShapeBank *b = r3d_bank_of_seg(bank_seg());
  // The bank check found where each shape's pairs end: a depth past the
  // last limit, like a bank that was never checked, draws nothing.
  const uint16_t at = b ? r3d_shape_lod(*b, shape, d) : 0;
  if (!at || !r3d_shape_model(*b, at, &g_model)) {
    dg_w8(SORTY_HIT_STATE, 0x80);
    return 0;
  }
  g_face_entries = g_model.face_entries;
  const int16_t radius = g_model.radius;
  // An eye at least a radius away in depth can't be inside the model, so bit 7 rules out a hit.
  if (d >= uint16_t(radius)) dg_w8(SORTY_HIT_STATE, 0x80);
  if (!(dg_u8(SORTY_ORTHO_MODE) && !probe) && !r3d_frustum_test(radius)) {
    dg_w8(SORTY_HIT_STATE, 0x80);
    return 0;
  }
  // The order matters: r3d_planes reads the eye and light slots filled by r3d_setup_parts and
  // clears as many vertex marks as SORTY_VERTEX_COUNT says.
  r3d_setup_parts(g_model.parts, g_model.part_count);
  dg_w16(SORTY_VERTEX_COUNT, uint16_t(g_model.vertex_count));
  const uint16_t next = r3d_planes(g_model.planes);
  const int16_t c = dg_s16(SORTY_PLANE_COUNT);
  // Three planes or fewer can't enclose a volume, so such a model never reports a hit.
  if ((c < 0 ? -int32_t(c) : c) <= 3) dg_w8(SORTY_HIT_STATE, 0x80);
  return next;
}

void r3d_project(uint16_t src, uint16_t dst) {
  if (hr() && r3d_hooks.hr_project) r3d_hooks.hr_project(src, dst);
  const int32_t x = dg_s32(src), y = dg_s32(uint16_t(src + 4)), depth = dg_s32(uint16_t(src + 8));
  const int8_t mode = int8_t(dg_u8(SORTY_ORTHO_MODE));
  if (mode == 0) {
    const int16_t h = int16_t(hi_word(uint32_t(depth)));
    // A point at or behind the eye is marked by 8000h in the high word of x, its other words
    // staying as they were. Perspective results are too small to have that high word, so
    // r3d_make_edge can rely on the mark.
    if (h <= 0) {
      dg_w16(uint16_t(dst + 2), 0x8000);
      return;
    }
    int32_t px, py;
    // Both branches give 256 * x / depth. With x = 100 and a depth of 300 in the high words, this
    // one makes 25600 / 300 = 85.
    if (h > 255) {
      px = (x >> 8) / h;
      py = (y >> 8) / h;
    } else {
      // Close to the eye more bits of the depth are needed. A depth of 100 gives c = 12800, and x
      // = 50 gives 1638400 / 12800 = 128. Since the depth's high word is at least 1, c is at least
      // 128 and never zero.
      const int32_t c = int32_t(uint16_t(depth >> 8) >> 1);
      auto near_div = [c](int32_t v) {
        const int32_t q = (v >> 1) / c;
        if (q >= -32768 && q <= 32767) return q;
        // A quotient too large for 16 bits is worked out again with 8 bits less precision and
        // scaled back up, keeping the point far outside the window on its own side.
        return int32_t(int16_t((v >> 9) / c)) * 256;
      };
      px = near_div(x);
      py = near_div(y);
    }
    dg_w32(dst, uint32_t(px));
    dg_w32(uint16_t(dst + 4), uint32_t(py));
    return;
  }
  auto ortho = [mode](int32_t v) -> int32_t {
    const int16_t w = int16_t(v >> 16);
    // Modes from 16 up divide by a power of two and round on the last bit shifted out: mode 17
    // turns 7 into 3 + 1 = 4. Lower modes enlarge: mode 14 shifts left by 2, keeping 16 bits.
    if (mode >= 16) {
      const int sh = mode & 0x0F;
      int32_t r = w >> sh;
      if (sh > 0 && ((w >> (sh - 1)) & 1)) r += 1;
      return r;
    }
    const int k = 16 - mode;
    if (k & 0x10) return 0;
    return int16_t(uint16_t(w) << k);
  };
  dg_w32(dst, uint32_t(ortho(x)));
  dg_w32(uint16_t(dst + 4), uint32_t(ortho(y)));
}

// Finds where an edge crosses the near range by halving between a point in front and one behind,
// in that order, and stops at a depth of 0 to 1FFFFh. From depths 80000h and 0 the midpoints are
// 40000h, 20000h and 10000h. Only x and y are stored.
void r3d_near_bisect(uint16_t front, uint16_t behind) {
  int32_t f[3], b[3], m[3] = {0, 0, 0};
  for (int j = 0; j < 3; j++) {
    f[j] = dg_s32(uint16_t(front + 4 * j));
    b[j] = dg_s32(uint16_t(behind + 4 * j));
  }
  // Safety: the halving ends within 33 steps for any two 32-bit points; a
  // pair that cannot straddle the near range stops there.
  for (int step = 0; step < 40; step++) {
    for (int j = 0; j < 3; j++) m[j] = int32_t(uint32_t(f[j]) + uint32_t(b[j]) + 1u) >> 1;
    if (m[2] >= 0 && m[2] <= 0x1FFFF) break;
    int32_t *to = int16_t(hi_word(uint32_t(m[2])) - 1) >= 0 ? f : b;
    for (int j = 0; j < 3; j++) to[j] = m[j];
  }
  dg_w32(SORTY_NEAR_SX, uint32_t(m[0]));
  dg_w32(SORTY_NEAR_SY, uint32_t(m[1]));
}

// Takes vertex numbers already multiplied by 8, the byte step of the screen table, and divides
// them again for the view table. Both vertices must have been projected, as the 8000h mark is read
// from there.
void r3d_make_edge(uint16_t e, uint16_t v0x8, uint16_t v1x8) {
  const uint16_t s0 = uint16_t(SORTY_SCREEN_VERTEX + v0x8), s1 = uint16_t(SORTY_SCREEN_VERTEX + v1x8);
  const bool b0 = dg_u16(uint16_t(s0 + 2)) == 0x8000, b1 = dg_u16(uint16_t(s1 + 2)) == 0x8000;
  if (b0 && b1) {
    dg_w16(uint16_t(e + EDGE_FLAGS), R3D_EDGE_INVISIBLE);
    return;
  }
  // The screen vertices are relative to the view centre; adding it gives window coordinates, which
  // is what r3d_clip_edge compares with the viewport.
  const int32_t cx = dg_s16(SORTY_R3D_CENTRE), cy = dg_s16(uint16_t(SORTY_R3D_CENTRE + 2));
  auto put = [&](uint16_t xo, uint16_t s) {
    dg_w32(uint16_t(e + xo), uint32_t(cx + dg_s32(s)));
    dg_w32(uint16_t(e + xo + 4), uint32_t(cy + dg_s32(uint16_t(s + 4))));
  };
  if (!b0 && !b1) {
    put(EDGE_XA, s0);
    put(EDGE_XB, s1);
    r3d_clip_edge(e);
    return;
  }
  const uint16_t front = b0 ? v1x8 : v0x8, back = b0 ? v0x8 : v1x8;
  put(b0 ? EDGE_XB : EDGE_XA, uint16_t(SORTY_SCREEN_VERTEX + front));
  r3d_near_bisect(view_vertex(front / 8), view_vertex(back / 8));
  // The crossing is projected as if its depth were 8000h: 256 * x / 8000h is x / 128. That avoids
  // dividing by its real depth, which may be 0.
  const uint32_t nx = uint32_t(cx + 2 * (dg_s32(SORTY_NEAR_SX) >> 8));
  const uint32_t ny = uint32_t(cy + 2 * (dg_s32(SORTY_NEAR_SY) >> 8));
  const uint16_t other = b0 ? EDGE_XA : EDGE_XB;
  dg_w32(uint16_t(e + other), nx);
  dg_w32(uint16_t(e + other + 4), ny);
  // A second copy of the crossing for r3d_note_zclip_point, as clipping may change the end stored
  // above.
  dg_w32(uint16_t(e + EDGE_NX), nx);
  dg_w32(uint16_t(e + EDGE_NY), ny);
  r3d_clip_edge(e);
  // Has to follow the clipping, which rewrites the whole flags word.
  dg_w16(uint16_t(e + EDGE_FLAGS), uint16_t(dg_u16(uint16_t(e + EDGE_FLAGS)) | R3D_EDGE_NEAR_CUT));
}

uint16_t r3d_xform_vertices(uint16_t a) {
  const int16_t v = dg_s16(SORTY_VERTEX_COUNT);
  if (v == 0) return a;
  // A negative count means a list of byte indices into the shared vertices, which r3d_shared_verts
  // has already rotated; only the object's position is added. Results go to the shared index, not
  // to the place in the list.
  if (v < 0) {
    const int n = sorty_bound_count(-int32_t(v), SORTY_SHARED_VIEW_MAX);
    for (int i = 0; i < n; i++) {
      const uint8_t e = bb(uint16_t(a + i));
      const uint16_t sv = uint16_t(SORTY_SHARED_VIEW + SORTY_SHARED_VIEW_SIZE * e);
      for (int j = 0; j < 3; j++)
        dg_w32(uint16_t(view_vertex(e) + 4 * j),
               dg_u32(uint16_t(SORTY_OBJ_VIEW + 4 * j)) + dg_u32(uint16_t(sv + 4 * j)));
      r3d_project(view_vertex(e), screen_vertex(e));
    }
    return uint16_t(a + (-int32_t(v)));
  }
  const int n = sorty_bound_count(v, SORTY_MODEL_TAB_LEN);
  // Without planes r3d_planes returns before touching the marks, so they mean nothing and every
  // vertex is taken.
  const bool all = dg_s16(SORTY_PLANE_COUNT) == 0;
  uint16_t mtx = dg_u16(SORTY_CUR_MATRIX_PTR), origin = origin_slot(0);
  uint16_t p = a;
  for (int i = 0; i < n;) {
    const uint16_t w = bw(p);
    // A marker switches the matrix and origin for the vertices after it. It has no vertex number
    // of its own, so i stays put and the edge indices remain right.
    if (vertex_word_is_marker(w)) {
      const int k = w & 0x0F;
      // Safety: a marker past the model's parts keeps the current frame.
      if (k == 0) mtx = dg_u16(SORTY_CUR_MATRIX_PTR), origin = origin_slot(0);
      else if (k < SORTY_PARTS_MAX) mtx = part_slot(k - 1), origin = origin_slot(k);
      p = uint16_t(p + 2);
      continue;
    }
    if (all || dg_u8(uint16_t(SORTY_VERTEX_USED + i))) {
      const int16_t pv[3] = {bs(p), bs(uint16_t(p + 2)), bs(uint16_t(p + 4))};
      uint32_t o[3];
      vm32(pv, mtx, o);
      for (int j = 0; j < 3; j++) o[j] += dg_u32(uint16_t(origin + 4 * j));
      w32x3(view_vertex(i), o);
      r3d_project(view_vertex(i), screen_vertex(i));
    }
    p = uint16_t(p + 6);
    i++;
  }
  return p;
}

uint16_t r3d_build_edges(uint16_t a) {
  // Safety: the EdgeRec slots bound the count.
  const int n = sorty_bound_count(bs(a), SORTY_EDGE_REC_MAX - 1);
  const bool all = dg_s16(SORTY_PLANE_COUNT) == 0;
  for (int k = 0; k < n; k++) {
    const uint8_t v0 = bb(uint16_t(a + 2 + 2 * k)), v1 = bb(uint16_t(a + 3 + 2 * k));
    // An edge with an unmarked end is skipped, because that vertex wasn't transformed for this
    // model and its slot may hold old values. The edge record then keeps its earlier contents.
    if (!all && !(dg_u8(uint16_t(SORTY_VERTEX_USED + v0)) && dg_u8(uint16_t(SORTY_VERTEX_USED + v1))))
      continue;
    r3d_make_edge(edge_rec(k), uint16_t(8 * v0), uint16_t(8 * v1));
    if (hr() && r3d_hooks.hr_make_edge) r3d_hooks.hr_make_edge(edge_rec(k), uint16_t(8 * v0), uint16_t(8 * v1));
  }
  return uint16_t(a + 2 + 2 * n);
}

// Walks one list of variable-length elements, the first byte giving the kind: end mark, condition,
// skipped element, line group or polygon. Lines and polygons refer to edge records by number, so
// r3d_build_edges must have run for this model.
void r3d_face_list(uint16_t a) {
  const uint16_t states = dg_u16(SORTY_PART_STATE_PTR), colours = dg_u16(SORTY_FACE_COLOUR_TAB);
  auto colour_word = [colours](uint8_t c) { return dg_u16(uint16_t(colours + 2 * c)); };
  uint16_t p = a;
  // Safety: a list runs at most to the end of the bank's 64 KB.
  for (uint32_t guard = 0; guard < 0x10000; guard++) {
    const uint8_t f = bb(p);
    if (f == FACE_END) return;
    if (f >= FACE_COND) {
      const uint8_t k = f & 0x7F;
      // The wanted value is sign-extended and compared with the full state word, so a byte of FFh
      // matches -1. On a mismatch the element that follows is stepped over.
      const int16_t want = int8_t(bb(uint16_t(p + 1)));
      p = uint16_t(p + 2);
      if (dg_s16(uint16_t(states + 2 * k)) == want) {
        if (hr() && r3d_hooks.hr_night_cond) r3d_hooks.hr_night_cond(k);
        continue;
      }
      if (hr() && r3d_hooks.hr_night_elem) r3d_hooks.hr_night_elem();
      const uint8_t g = bb(p);
      if (g == FACE_END) return;
      p = uint16_t(p + face_elem_len(g));
      continue;
    }
    if (hr() && r3d_hooks.hr_night_elem) r3d_hooks.hr_night_elem();
    if (f >= FACE_SKIP && f < FACE_LINES) {
      p = uint16_t(p + face_elem_len(f));
      continue;
    }
    if (f >= FACE_LINES) {
      // A line group holds its kind byte, a colour and then n edges, whereas a polygon has its
      // colour after the edges: with n = 4 they are at p + 1 to p + 4 and the colour at p + 5.
      const int n = f - FACE_LINES;
      dg_w16(SORTY_ELEM_EDGES, uint16_t(n));
      dg_w16(SORTY_ELEM_LIST, uint16_t(p + 2));
      gfxlib_dispatch_a(colour_word(bb(uint16_t(p + 1))));
      for (int i = 0; i < n; i++) {
        const uint16_t e = edge_rec(bb(uint16_t(p + 2 + i)));
        dg_w16(SORTY_LAST_EDGE, e);
        if (!(dg_u8(uint16_t(e + EDGE_FLAGS)) & 0x80)) gfxlib_dispatch_b(e);
      }
      p = uint16_t(p + face_elem_len(f));
      continue;
    }
    const int n = f;
    dg_w16(SORTY_ELEM_EDGES, uint16_t(n));
    dg_w16(SORTY_ELEM_LIST, uint16_t(p + 1));
    const uint8_t c = bb(uint16_t(p + 1 + n));
    // Without a colour no edge is added either. Adding without r3d_poly_finish would leave walls
    // and crossings behind for the next polygon.
    if (c != FACE_COLOUR_NONE) {
      for (int i = 0; i < n; i++) r3d_poly_add_edge(edge_rec(bb(uint16_t(p + 1 + i))));
      r3d_poly_finish(int16_t(colour_word(c)));
    }
    p = uint16_t(p + face_elem_len(f));
  }
}

void r3d_draw_faces(uint16_t a) {
  const int16_t c = dg_s16(SORTY_PLANE_COUNT);
  auto draw = [a](int i) {
    dg_w8(SORTY_PLANE_LIGHT, dg_u8(uint16_t(SORTY_PLANE_SHADE + i)));
    r3d_face_list(bw(uint16_t(a + 2 * i)));
  };
  // Without planes the offset is a face list itself, not a table of list offsets with one word per
  // plane.
  if (c == 0) return r3d_face_list(a);
  if (c > 0) {
    const int n = sorty_bound_count(c, SORTY_MODEL_TAB_LEN);
    for (int i = 0; i < n; i++)
      if (dg_u8(uint16_t(SORTY_PLANE_VIS + i)) & 0x80) draw(i);
    return;
  }
  // A negative count takes the planes in BSP order, which may also hold planes switched off by a
  // condition, hence the test of bit 7 below. A positive count draws them in table order.
  for (uint16_t o = SORTY_BSP_ORDER; o < SORTY_BSP_ORDER + SORTY_MODEL_TAB_LEN; o++) {
    const uint8_t j = dg_u8(o);
    if (j == BSP_NONE) return;
    // Safety: an order entry without a face-list word is not drawn.
    if (j >= g_face_entries) continue;
    if (dg_u8(uint16_t(SORTY_PLANE_VIS + j)) & 0x80) draw(j);
  }
}

void r3d_draw_object(uint16_t shape, int16_t x, int16_t y, int16_t z, uint16_t m, uint16_t states) {
  dg_w8(SORTY_HIT_STATE, 0);
  const ShapeBank *b = r3d_bank_of_seg(bank_seg());
  if (!b || shape >= b->shape_count) return;
  // Set before object_head, which reads the part angles and plane conditions through this pointer.
  dg_w16(SORTY_PART_STATE_PTR, states);
  const uint16_t at = object_head(shape, x, y, z, m, 0);
  if (at) {
    // In real mode the two words at 0:0 are the divide-error vector.
    dg_w16(SORTY_DIV0_SAVE, mem_u16(0, 0));
    dg_w16(uint16_t(SORTY_DIV0_SAVE + 2), mem_u16(0, 2));
    r3d_xform_vertices(g_model.vertices);
    r3d_build_edges(g_model.edges);
    r3d_draw_faces(g_model.face_table);
  }
  // Bit 7 is raised when the walk left SORTY_HIT_STATE at 0: the object passed the view test
  // nearer than its radius, has more than three planes, and none that is drawable faces the eye.
  // It is ORed in, so a hit survives later objects.
  dg_w16(SORTY_PROBE_HIT, uint16_t(dg_u16(SORTY_PROBE_HIT) | (~dg_u8(SORTY_HIT_STATE) & 0x80)));
}

// Runs only the first stage of a draw, for its effect on SORTY_PROBE_HIT. It takes no states
// argument, so part angles and conditions come from whatever SORTY_PART_STATE_PTR already holds.
void r3d_probe_object(uint16_t shape, int16_t x, int16_t y, int16_t z, uint16_t m) {
  dg_w8(SORTY_HIT_STATE, 0);
  const ShapeBank *b = r3d_bank_of_seg(bank_seg());
  if (!b || shape >= b->shape_count) return;
  object_head(shape, x, y, z, m, 1);
  dg_w16(SORTY_PROBE_HIT, uint16_t(dg_u16(SORTY_PROBE_HIT) | (~dg_u8(SORTY_HIT_STATE) & 0x80)));
}

// Reports these two variables because they live outside the DGROUP; the byte counts must match
// their types.
void r3d_sandbox_regions(void (*add)(void *p, uint32_t bytes)) {
  add(&bsp_out, 2);
  add(&r3d_bisect_last_bp, 1);
}

// Scenes of the 3D view: set-up, culling of placed objects, the 50-entry
// draw queue kept sorted by depth and drawn back to front, sprites, and
// the main view's frame.
#include "render3d/r3d_scene.h"

#include <initializer_list>

#include "drivers/pixdrive.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_math.h"
#include "render3d/r3d_object.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_sky.h"
#include "render3d/sorty_dg.h"

namespace {

void part_state(int k, uint16_t v) { dg_w16(uint16_t(SORTY_PART_STATES + 2 * k), v); }
// Matrices are nine words in row order: 6 bytes to a row, 2 to a column.
int16_t el(uint16_t m, int r, int c) { return dg_s16(uint16_t(m + 6 * r + 2 * c)); }
uint16_t entry_slot(int i) { return uint16_t(SORTY_DRAW_QUEUE_ENTRY + SORTY_DRAW_QUEUE_ENTRY_SIZE * i); }
uint16_t order_at(int i) { return uint16_t(SORTY_QUEUE_ORDER + 2 * i); }
bool shadow() { return r3d_viv_shadow(); }
bool cockpit() { return dg_u16(SORTY_COCKPIT_VIEW) != 0; }
bool hud_layout() { return dg_u8(SORTY_HUD_LAYOUT) != 0; }

// Safety: an entry offset read back from the order list is used only when
// it is one of the 50 slots; anything else (a stray write) is skipped.
bool slot_ok(uint16_t e) {
  return e >= SORTY_DRAW_QUEUE_ENTRY &&
         e < entry_slot(SORTY_DRAW_QUEUE_ENTRY_MAX) &&
         (e - SORTY_DRAW_QUEUE_ENTRY) % SORTY_DRAW_QUEUE_ENTRY_SIZE == 0;
}
uint16_t queue_count() { return sorty_bound_count(dg_s16(SORTY_QUEUE_COUNT), SORTY_DRAW_QUEUE_ENTRY_MAX); }

// Segment of bank b, 0 for a bank number outside the three.
uint16_t bank_segment(int b) {
  return b >= 0 && b < R3D_BANK_COUNT ? dg_u16(uint16_t(SORTY_BANK_SEG + 2 * b)) : 0;
}

// Looks at the low word alone, so a difference of 0x17FFF matches as well as 0x7FFF. Callers drop
// the object on a match.
bool magnitude_7fff(int32_t v) {
  const int16_t w = int16_t(v);
  return w == 0x7FFF || w == -0x7FFF;
}

// Builds the matrix an object is drawn with. Heading and pitch are negated, roll is not, and the
// result is transposed, which for a rotation gives the inverse.
void place_matrix_from(uint16_t h, uint16_t p, uint16_t r) {
  mat_from_euler(uint16_t(-h), uint16_t(-p), r, SORTY_PLACE_MATRIX);
  r3d_transpose49A0();
}

// Offsets of the camera or the own aircraft the models are placed from.
void model_origin(int32_t x, int32_t z, int16_t alt, int32_t *dx, int32_t *dz, int32_t *da) {
  const bool outside = dg_u16(SORTY_VIEW_MODE) & 0x80;
  const int32_t ox = dg_s32(outside ? SORTY_CAM_X32 : SORTY_OWN_X32);
  // The origin's z runs against the model's z, so the two are added: they coincide when their sum
  // is 0x1000000, for instance 0xFF0000 and 0x10000.
  const int32_t oz = dg_s32(outside ? SORTY_CAM_Z32 : SORTY_OWN_Z32);
  const int16_t oa = dg_s16(outside ? SORTY_CAM_ALT : SORTY_OWN_VIEW_ALT);
  *dx = int32_t(uint32_t(x) - uint32_t(ox));
  *dz = int32_t(uint32_t(z) + uint32_t(oz) - 0x1000000u);
  *da = int32_t(alt) - oa;
}

}  // namespace

// Sets all that depends on the window in context c: centre, clip limits, page segment and the
// extent tables used for culling. It has to run before anything is culled or drawn in the scene.
void r3d_set_viewport(uint16_t c) {
  const int16_t ls[3] = {-36, 36, 36};
  for (int i = 0; i < 3; i++) dg_w16(uint16_t(SORTY_LIGHT_SOURCE + 2 * i), uint16_t(ls[i]));
  const int16_t x0 = dg_s16(uint16_t(c + GC_CLIP_LEFT)), y0 = dg_s16(uint16_t(c + GC_CLIP_TOP));
  const int16_t x1 = dg_s16(uint16_t(c + GC_CLIP_RIGHT)), y1 = dg_s16(uint16_t(c + GC_CLIP_BOTTOM));
  // Counted from the window's left edge: a window from 0 to 319 gives 159. SORTY_R3D_CENTRE below
  // gets the same point in page coordinates.
  const int16_t vcx = int16_t(((x1 - x0 + 2) >> 1) - 1);
  int16_t vcy = int16_t(((y1 - y0 + 2) >> 1) - 1);
  // A window from the top row has its horizon at row 100 outside the
  // cockpit. In the cockpit views it is the middle of the HUD window, so
  // that the HUD's marks lie on the world they point at: row 52 with the
  // first layout (HUD rows 15..90), row 60 with the second (rows 30..90).
  if (y0 == 0) vcy = !cockpit() ? 100 : hud_layout() ? 60 : 52;
  dg_w16(SORTY_VIEW_CX, uint16_t(vcx));
  dg_w16(SORTY_VIEW_CY, uint16_t(vcy));
  data_ce_set(uint16_t(x1 - x0));
  offset_set(pixel_offset(uint16_t(x0), uint16_t(y0)));
  // The order left, top, right, bottom is the one the raster layer reads back.
  const int16_t vp[4] = {x0, y0, x1, y1};
  for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_R3D_VIEWPORT + 2 * i), uint16_t(vp[i]));
  dg_w16(SORTY_R3D_CENTRE, uint16_t(vcx + x0));
  dg_w16(uint16_t(SORTY_R3D_CENTRE + 2), uint16_t(vcy + y0));
  dg_w16(SORTY_CLIP2D_XMAX, uint16_t(x1 - x0));
  dg_w16(SORTY_CLIP2D_YMAX, uint16_t(y1 - y0));
  // Safety: page_seg_tab has three entries; another page number keeps the
  // page segment as it was.
  const uint16_t page = dg_u16(uint16_t(c + GC_PAGE));
  if (page < SORTY_PAGE_SEG_TAB_LEN / 2)
    dg_w16(SORTY_R3D_PAGE_SEG, dg_u16(uint16_t(SORTY_PAGE_SEG_TAB + 2 * page)));
  // r3d_cull_core reads its extents through these two pointers. The second HUD layout changes both
  // tables; a cockpit view then replaces the vertical one.
  uint16_t fx = SORTY_KIND_EXTENT, fy = SORTY_KIND_EXTENT_Y;
  if (hud_layout()) fx = SORTY_KIND_EXTENT_ALT, fy = SORTY_KIND_EXTENT_Y_ALT;
  if (cockpit()) fy = hud_layout() ? SORTY_KIND_EXTENT_Y_COCKPIT_ALT : SORTY_KIND_EXTENT_Y_COCKPIT;
  dg_w16(SORTY_FRUSTUM_X_PTR, fx);
  dg_w16(SORTY_FRUSTUM_Y_PTR, fy);
  if (shadow() && r3d_hooks.r3d_viewport) r3d_hooks.r3d_viewport(c);
}

// Prepares two matrices. The overlay matrix, with all three angles negated, is the one
// r3d_cull_core uses; it keeps its old contents when the hook is null. The placement matrix goes
// to r3d_set_camera and is overwritten by the next object drawn.
void r3d_set_camera_matrix(uint16_t h, uint16_t p, uint16_t r, int16_t zoom) {
  if (r3d_hooks.sim_matrix_from_angles)
    r3d_hooks.sim_matrix_from_angles(SORTY_OVL_MATRIX, uint16_t(-h), uint16_t(-p), uint16_t(-r));
  // The roll is not negated here.
  mat_from_euler(uint16_t(-h), uint16_t(-p), r, SORTY_PLACE_MATRIX);
  r3d_set_camera(SORTY_PLACE_MATRIX, zoom);
}

// The point that r3d_place_object subtracts from the positions it is given.
void r3d_set_origin(int16_t x, int16_t z, int16_t alt) {
  dg_w16(SORTY_CAM_ORIGIN, uint16_t(x));
  dg_w16(uint16_t(SORTY_CAM_ORIGIN + 2), uint16_t(z));
  dg_w16(SORTY_CAM_ORIGIN_ALT, uint16_t(alt));
}

// Opens a scene; the viewport, camera and origin set here stay in force for everything placed
// until r3d_end_scene. Without sky, the probe flag, the shared vertices and the background are
// left alone.
void r3d_begin_scene(uint16_t c, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt,
                     int16_t sky, int16_t zoom) {
  r3d_set_viewport(c);
  r3d_set_camera_matrix(h, p, r, zoom);
  r3d_set_origin(x, z, alt);
  if (sky) {
    dg_w16(SORTY_PROBE_HIT, 0);
    // Model offsets count from the current bank, so the bank is chosen before the shared vertices
    // are handled.
    dg_w16(SORTY_CUR_BANK_SEG, bank_segment(1));
    r3d_shared_verts();
    // The timer hook clears the wait; a display-pipeline pass never waits.
    while (dg_u8(SORTY_TICK_WAIT) && !r3d_sbx()) host_pump();
    r3d_draw_sky_ground(c);
  }
  // From here on objects may be queued; entries left from an earlier scene are dropped.
  dg_w16(SORTY_QUEUE_COUNT, 0);
}

// Turns a camera-relative position (a is x, b is z, c is altitude) into view space and returns 1
// when it is out of sight. SORTY_PLACE_KIND must be set first. It leaves the view position in
// SORTY_PLACE_VIEW, which the shading and the queue key read afterwards.
int r3d_cull_core(int16_t a, int16_t b, int16_t c) {
  const uint16_t m = SORTY_OVL_MATRIX;
  for (int j = 0; j < 3; j++) {
    const uint32_t s = uint32_t(int32_t(a) * el(m, 0, j)) + uint32_t(int32_t(c) * el(m, 1, j)) +
                       uint32_t(int32_t(b) * el(m, 2, j));
    // Matrix elements have 15 fraction bits, so after doubling the high word is the whole part:
    // 100 times 0x4000 (one half) gives 50 there.
    dg_w32(uint16_t(SORTY_PLACE_VIEW + 4 * j), s << 1);
  }
  int16_t f = int16_t(dg_u32(uint16_t(SORTY_PLACE_VIEW + 8)) >> 16);
  const int k = dg_u16(SORTY_PLACE_KIND) & 7;
  const int16_t far_limit = dg_s16(SORTY_FAR_LIMIT);
  // The near limit is signed and depends on the object's kind; the far limit is shared.
  if (f > far_limit || f < dg_s16(uint16_t(SORTY_KIND_NEAR + 2 * k))) return 1;
  // The magnitude is formed unsigned, so the lowest 32-bit value does not overflow when negated.
  auto mag_hi = [](int32_t v) { return uint16_t((v < 0 ? 0u - uint32_t(v) : uint32_t(v)) >> 16); };
  const uint16_t i = mag_hi(dg_s32(SORTY_PLACE_VIEW)), kk = mag_hi(dg_s32(uint16_t(SORTY_PLACE_VIEW + 4)));
  const bool wide = r3d_wide_on();
  // Widened bounds are compared in 32 bits.
  auto wide_x = [wide](uint16_t v) {
    return wide && r3d_hooks.wide_kx ? int32_t(r3d_hooks.wide_kx(int16_t(v))) : int32_t(v);
  };
  auto wide_y = [wide](uint16_t v) {
    return wide && r3d_hooks.wide_ky ? int32_t(r3d_hooks.wide_ky(int16_t(v))) : int32_t(v);
  };
  if (dg_u16(SORTY_TV_VIEW)) {
    uint16_t hh = uint16_t(f < 0 ? -f : f);
    uint16_t mm = uint16_t(dg_u16(uint16_t(SORTY_KIND_EXTENT_TV_X + 2 * k)) + hh);
    // The shifts add up to about 0.15 of the sum: 1024 gives 128 + 16 + 8 = 152.
    const int32_t mw = wide_x(uint16_t((mm >> 3) + (mm >> 6) + (mm >> 7)));
    if (mw < i) return 1;
    hh = uint16_t(hh + dg_u16(uint16_t(SORTY_KIND_EXTENT_TV_Y + 2 * k)));
    // About 0.28 of the sum: 1024 gives 32 + 256 = 288.
    const int32_t n = wide_y(uint16_t((hh >> 5) + (hh >> 2)));
    if (kk >= n) return 1;
    f = int16_t(f + ((n + kk) >> 2));
  } else {
    const uint16_t af = uint16_t(f < 0 ? -f : f);
    const int s = hud_layout() ? 0 : 1;
    // The extent of the kind is added to the depth, so a large object is kept while its centre is
    // already outside the view. The first HUD layout halves the bound.
    uint16_t n = uint16_t(uint16_t(dg_u16(uint16_t(dg_u16(SORTY_FRUSTUM_X_PTR) + 2 * k)) + af) >> s);
    // The horizontal bound is a quarter wider: extent 200 at depth 1000 gives 600 with the first
    // layout, then 750.
    const int32_t nw = wide_x(uint16_t(n + (n >> 2)));
    if (nw < i) return 1;
    uint16_t g = uint16_t(uint16_t(dg_u16(uint16_t(dg_u16(SORTY_FRUSTUM_Y_PTR) + 2 * k)) + af) >> s);
    // Cockpit views narrow the vertical bound to 9/16, so 600 becomes 337.
    if (cockpit()) g = uint16_t((g + (g >> 3)) >> 1);
    if (wide_y(g) < kk) return 1;
    // Approximates the true distance by adding a quarter of the sideways offsets: depth 1000 with
    // offsets 200 and 100 gives 1075.
    f = int16_t(af + ((i + kk) >> 2));
  }
  dg_w16(SORTY_PLACE_DEPTH, uint16_t(f));
  // The far limit is tested again because the sideways share may have pushed the distance past it.
  return f > far_limit ? 1 : 0;
}

// Tests a bare point with the kind that is currently set, and leaves the same globals behind as
// r3d_cull_core.
int r3d_cull_point(int16_t x, int16_t z, int16_t alt) { return r3d_cull_core(x, z, alt); }

// Turns the depth left by r3d_cull_core into a shade of 0 to 15. The top byte of the depth is
// halved, less the kind, so larger kinds darken later. A depth word of 0x2000 with kind 2 gives 32
// / 2 - 2 = 14, and so shade 7.
uint16_t r3d_depth_shade() {
  if (dg_u8(SORTY_ORTHO_MODE) || !dg_u8(SORTY_HAZE_ON)) return 0;
  int16_t d = int8_t(dg_u8(uint16_t(SORTY_PLACE_VIEW + 11)));
  if (d < 0) d = 0;
  int16_t s = int16_t((d >> 1) - int16_t(dg_u16(SORTY_PLACE_KIND)));
  if (s < 0) return 0;
  if (s > 31) s = 31;
  return uint16_t(s >> 1);
}

// Scenery ids are indirect: the low seven bits pick the real id from a table, and the flag bit is
// carried over.
uint16_t r3d_scenery_id(uint16_t id) {
  if (!(id & SHAPE_ID_SCENERY)) return id;
  return uint16_t((id & SHAPE_ID_FLAG) | dg_u16(uint16_t(SORTY_SCENERY_IDS + 2 * (id & 0x7F))));
}

// Common entry for solid objects. It records the placement in the SORTY_PLACE globals, culls it,
// and then either queues the object for sorting or draws it at once, as the shape's class byte
// says.
void r3d_place_object(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt) {
  const int bank = shape_id_bank(id);
  // Safety: only the three banks have a class table and a segment.
  if (bank >= R3D_BANK_COUNT) return;
  const uint16_t shape = id & SHAPE_ID_NUMBER;
  dg_w16(SORTY_PLACE_ID, id);
  dg_w16(SORTY_PLACE_HEADING, h);
  dg_w16(SORTY_PLACE_PITCH, p);
  dg_w16(SORTY_PLACE_ROLL, r);
  const uint8_t cls = dg_u8(uint16_t(dg_u16(uint16_t(SORTY_CLASS_TAB_PTR + 2 * bank)) + shape));
  dg_w16(SORTY_PLACE_KIND, cls & SHAPE_CLASS_KIND);
  dg_w16(SORTY_CUR_BANK_SEG, bank_segment(bank));
  const int16_t rx = int16_t(x - dg_s16(SORTY_CAM_ORIGIN)), rz = int16_t(z - dg_s16(uint16_t(SORTY_CAM_ORIGIN + 2)));
  const int16_t ra = int16_t(alt - dg_s16(SORTY_CAM_ORIGIN_ALT));
  // The order x, z, altitude is the one r3d_queue_insert copies into an entry.
  dg_w16(SORTY_PLACE_REL, uint16_t(rx));
  dg_w16(uint16_t(SORTY_PLACE_REL + 2), uint16_t(rz));
  dg_w16(uint16_t(SORTY_PLACE_REL + 4), uint16_t(ra));
  if (r3d_cull_core(rx, rz, ra)) return;
  // Takes no arguments because the entry is built from the globals written above. The shade is
  // worked out there too.
  if (cls & SHAPE_CLASS_QUEUED) return r3d_queue_insert();
  part_state(1, id >> 15);
  dg_w8(SORTY_OBJ_SHADE, uint8_t(r3d_depth_shade()));
  if (r3d_viv_hr() && r3d_hooks.hr_shade_object) r3d_hooks.hr_shade_object();
  place_matrix_from(h, p, r);
  // The object routine wants altitude second and z with its sign turned; draw_entry_shape does the
  // same for queued objects.
  r3d_draw_object(shape, rx, ra, int16_t(-rz), SORTY_PLACE_MATRIX, SORTY_PART_STATES);
}

// Places a model given in 32-bit world coordinates, enlarged by a power of two. The result still
// goes through r3d_place_object, so it may be culled or queued.
void r3d_draw_model(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r,
                    int16_t scale) {
  id = r3d_scenery_id(id);
  int32_t dx, dz, da;
  model_origin(x, z, alt, &dx, &dz, &da);
  // Scale 5 with the first HUD layout gives k = 2 and offsets four times as large; scale 0 gives k
  // = -3 and an eighth.
  const int k = scale - (hud_layout() ? 2 : 3);
  bool test = true;
  // C++ leaves shifts of 32 or more undefined, so their result is written out: every bit is
  // shifted out and zero remains.
  if (k >= 32) {
    dx = dz = da = 0;
    test = false;
  } else if (k > 0) {
    dx = int32_t(uint32_t(dx) << k), dz = int32_t(uint32_t(dz) << k), da = int32_t(uint32_t(da) << k);
  } else if (k <= -32) {
    // Shifting right this far leaves nothing but the sign, -1 or 0.
    dx = dx < 0 ? -1 : 0;
    dz = int32_t(uint32_t(dz) >> 31);
    da = da < 0 ? -1 : 0;
  } else if (k < 0) {
    dx >>= -k, dz >>= -k, da >>= -k;
  }
  if (test && (magnitude_7fff(dx) || magnitude_7fff(dz))) return;
  // The altitude difference goes into the origin, so r3d_place_object needs no more than 0 or 1 as
  // altitude. Its relative height becomes da, plus 1 when the model is off the ground.
  r3d_set_origin(0, 0, int16_t(-da));
  dg_w16(SORTY_TILE_LEVEL, 1);
  r3d_place_object(id, uint16_t(-h), p, r, int16_t(dx), int16_t(-dz), alt != 0 ? 1 : 0);
}

// Like r3d_draw_model, but unscaled, measured from its own origin and without translating scenery
// ids. Whether the object is really queued depends on its class.
void r3d_queue_object(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r) {
  const int32_t dx = int32_t(uint32_t(x) - dg_u32(SORTY_QOBJ_ORIGIN_X32));
  const int32_t dz = int32_t(dg_u32(SORTY_QOBJ_ORIGIN_Z32) + uint32_t(z) - 0x1000000u);
  if (magnitude_7fff(dx) || magnitude_7fff(dz)) return;
  r3d_set_origin(0, 0, int16_t(dg_s16(SORTY_QOBJ_ORIGIN_ALT) - alt));
  dg_w16(SORTY_TILE_LEVEL, 1);
  r3d_place_object(id, uint16_t(-h), p, r, int16_t(dx), int16_t(-dz), alt != 0 ? 1 : 0);
}

// Queues a flat sprite. Its world position serves culling and depth order, while sx, sy and size
// say where and how large it is drawn. The code must carry the DQE_BILLBOARD bit, or draw_entry
// takes it for a shape; its low three bits are the frame.
void r3d_queue_billboard(uint16_t code, int32_t x, int32_t z, int16_t alt, int16_t sx, int16_t sy,
                         int16_t size) {
  int32_t dx, dz, da;
  model_origin(x, z, alt, &dx, &dz, &da);
  const int s = hud_layout() ? 2 : 3;
  dx >>= s, dz >>= s, da >>= s;
  if (magnitude_7fff(dx) || magnitude_7fff(dz)) return;
  r3d_set_origin(0, 0, int16_t(-da));
  dg_w16(SORTY_TILE_LEVEL, 1);
  // The same relative position that r3d_place_object would form from this origin.
  const int16_t rx = int16_t(dx), rz = int16_t(-dz), ra = int16_t((alt != 0 ? 1 : 0) + da);
  dg_w16(SORTY_PLACE_REL, uint16_t(rx));
  dg_w16(uint16_t(SORTY_PLACE_REL + 2), uint16_t(rz));
  dg_w16(uint16_t(SORTY_PLACE_REL + 4), uint16_t(ra));
  // r3d_cull_core picks its limits by kind and a billboard has no class byte, so a fixed kind is
  // set beforehand.
  dg_w16(SORTY_PLACE_KIND, 2);
  if (r3d_cull_core(rx, rz, ra)) return;
  dg_w16(SORTY_PLACE_ID, code);
  // A sprite has no angles, so the three angle fields carry its position and size through the
  // queue.
  dg_w16(SORTY_PLACE_HEADING, uint16_t(sx));
  dg_w16(SORTY_PLACE_PITCH, uint16_t(sy));
  dg_w16(SORTY_PLACE_ROLL, uint16_t(size));
  if (shadow() && r3d_hooks.bill_note) r3d_hooks.bill_note();
  r3d_queue_insert();
}

// Stores the object described by the SORTY_PLACE globals in a slot and puts the slot's offset into
// the order list. Entries stay where they are; sorting moves offsets alone.
void r3d_queue_insert() {
  uint16_t count = queue_count(), slot;
  if (count == SORTY_DRAW_QUEUE_ENTRY_MAX) {
    // Full: the farthest entry gives up its slot, even to a farther one.
    slot = dg_u16(order_at(0));
    if (!slot_ok(slot)) slot = entry_slot(SORTY_DRAW_QUEUE_ENTRY_MAX - 1);
    // Closes the gap at the front of the list; the freed slot is the one written below.
    for (int i = 0; i + 1 < count; i++) dg_w16(order_at(i), dg_u16(order_at(i + 1)));
    count = uint16_t(count - 1);
  } else {
    // Slots are handed out in turn and none is released before the queue is emptied, so with count
    // entries the slot numbered count is free.
    slot = entry_slot(count);
  }
  const int level = dg_s16(SORTY_TILE_LEVEL);
  // Safety: levels run 0..4; another value is taken as the nearest level.
  const int shift = 2 * (4 - (level < 0 ? 0 : level > 4 ? 4 : level));
  const int32_t depth = dg_s32(uint16_t(SORTY_PLACE_VIEW + 8));
  int32_t key = shift >= 32 ? (depth < 0 ? -1 : 0) : depth >> shift;
  // Adds 32 to the key's high word, so kind 5 at this level counts as farther off and is drawn
  // earlier.
  if (level == 2 && dg_u16(SORTY_PLACE_KIND) == 5) key = int32_t(uint32_t(key) + 0x200000u);
  // Worked out now, since the next object culled overwrites the depth it comes from.
  dg_w16(uint16_t(slot + DQE_SHADE), r3d_depth_shade());
  if (r3d_viv_hr() && r3d_hooks.hr_shade_queue) r3d_hooks.hr_shade_queue(slot);
  dg_w32(uint16_t(slot + DQE_KEY), uint32_t(key));
  dg_w16(uint16_t(slot + DQE_FLAGS), dg_u16(SORTY_DRAW_FLAGS));
  dg_w16(uint16_t(slot + DQE_ID), dg_u16(SORTY_PLACE_ID));
  for (int j = 0; j < 3; j++) {
    dg_w16(uint16_t(slot + DQE_X + 2 * j), dg_u16(uint16_t(SORTY_PLACE_REL + 2 * j)));
    dg_w16(uint16_t(slot + DQE_A0 + 2 * j), dg_u16(uint16_t(SORTY_PLACE_HEADING + 2 * j)));
  }
  // Largest key first; a new entry goes in front of those with its key.
  int pos = count;
  // Searches from the near end. With keys 900, 500, 500, 100 a new 500 lands at index 1, so it is
  // drawn before the older two and they cover it. Offsets that name no slot are stepped over.
  while (pos > 0) {
    const uint16_t e = dg_u16(order_at(pos - 1));
    if (slot_ok(e) && dg_s32(uint16_t(e + DQE_KEY)) > key) break;
    pos--;
  }
  // Runs from the end so that no offset is overwritten before it has moved.
  for (int i = count; i > pos; i--) dg_w16(order_at(i), dg_u16(order_at(i - 1)));
  dg_w16(order_at(pos), slot);
  dg_w16(SORTY_QUEUE_COUNT, uint16_t(count + 1));
}

// Builds a matrix from the current placement angles without negating or transposing, for the side
// tests in draw_entry. It overwrites the placement matrix, so the drawing matrix has to be built
// again afterwards.
void r3d_matrix_obj_side() {
  const uint16_t a = dg_u16(SORTY_PLACE_HEADING), b = dg_u16(SORTY_PLACE_PITCH), c = dg_u16(SORTY_PLACE_ROLL);
  const int16_t sa = fx_sin16(a), ca = fx_cos16(a), sb = fx_sin16(b), cb = fx_cos16(b);
  const int16_t sc = fx_sin16(c), cc = fx_cos16(c);
  const int16_t sincos[6] = {sa, ca, sb, cb, sc, cc};
  for (int i = 0; i < 6; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 2 * i), uint16_t(sincos[i]));
  auto m = fx_mul15;
  // With all angles zero the sines vanish and only the diagonal remains.
  const int16_t v[9] = {
      int16_t(m(ca, cc) - m(sa, m(sb, sc))), int16_t(-m(sc, cb)), int16_t(m(sa, cc) + m(ca, m(sb, sc))),
      int16_t(m(ca, sc) + m(sa, m(sb, cc))), m(cc, cb),           int16_t(m(sa, sc) - m(ca, m(sb, cc))),
      int16_t(-m(sa, cb)),                   sb,                  m(cb, ca)};
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_PLACE_MATRIX + 2 * i), uint16_t(v[i]));
}

void r3d_transpose49A0() {
  const uint16_t m = SORTY_PLACE_MATRIX;
  // Visits just the elements above the diagonal; going over all nine would swap each pair twice
  // and change nothing.
  for (int r = 0; r < 3; r++)
    for (int c = r + 1; c < 3; c++) {
      const uint16_t a = uint16_t(m + 6 * r + 2 * c), b = uint16_t(m + 6 * c + 2 * r);
      const uint16_t t = dg_u16(a);
      dg_w16(a, dg_u16(b));
      dg_w16(b, t);
    }
}

// Draws one frame centred on x, y into context ctx. Table entries are 4 bytes, offset then
// segment.
void sprite(uint16_t ctx, uint16_t table, int16_t x, int16_t y, int16_t size, uint16_t frame) {
  // Safety: the frame indexes its table within the table's room.
  const uint16_t room = table == SORTY_EXPLOSION_SPRITES ? SORTY_EXPLOSION_SPRITES_MAX : SORTY_BILLBOARD_SPRITES_MAX;
  if (frame >= room) return;
  const uint16_t off = dg_u16(uint16_t(table + 4 * frame)), seg = dg_u16(uint16_t(table + 4 * frame + 2));
  const bool begin = shadow() && r3d_hooks.sprite_begin && r3d_hooks.sprite_begin(ctx);
  // The height is three quarters of the width: size 40 gives 40 by 30.
  const int16_t w = size, h = int16_t(size - (size >> 2));
  sprite_scaled(mem + mem_lin(cur_dgroup, ctx), int16_t(x + w / -2), int16_t(y + h / -2), w, h, off, seg);
  // The end hook runs only if the begin hook accepted the sprite, so the two stay paired.
  if (begin && r3d_hooks.sprite_end) r3d_hooks.sprite_end(off, seg, w);
}

void r3d_sprite_main(int16_t x, int16_t y, int16_t size, uint16_t frame) {
  sprite(dg_u16(SORTY_VIEW_CTX_PTR), SORTY_BILLBOARD_SPRITES, x, y, size, frame);
}
void r3d_sprite_tv(int16_t x, int16_t y, int16_t size, uint16_t frame) {
  sprite(dg_u16(SORTY_TV_SPRITES), SORTY_BILLBOARD_SPRITES, x, y, size, frame);
}
// Explosions have their own frame table, and the TV pass flag decides which context receives them.
void fx_explosion_sprite(int16_t x, int16_t y, int16_t size, uint16_t frame) {
  const uint16_t ctx = dg_u16(dg_u16(SORTY_TV_PASS) ? SORTY_TV_SPRITES : SORTY_VIEW_CTX_PTR);
  sprite(ctx, SORTY_EXPLOSION_SPRITES, x, y, size, frame);
}

namespace {

// Measures the entry's position along one axis of the matrix. The callers use just the sign, to
// tell on which side of the object the camera is, so r3d_matrix_obj_side must have run.
int16_t row_dot(int row, int16_t x, int16_t a, int16_t z) {
  const uint16_t m = SORTY_PLACE_MATRIX;
  return int16_t(fx_mul15(el(m, row, 0), x) + fx_mul15(el(m, row, 1), a) + fx_mul15(el(m, row, 2), z));
}

void draw_entry_shape(uint16_t n, uint16_t e) {
  r3d_draw_object(n, dg_s16(uint16_t(e + DQE_X)), dg_s16(uint16_t(e + DQE_ALT)), int16_t(-dg_s16(uint16_t(e + DQE_Z))),
                  SORTY_PLACE_MATRIX, SORTY_PART_STATES);
}

// Draws one queue entry. It restores the placement globals from the entry, sets the moving parts
// for the shape, and draws it in one piece or in several ordered pieces, with a sprite on top for
// some shapes.
void draw_entry(uint16_t e) {
  const uint16_t id = dg_u16(uint16_t(e + DQE_ID)), flags = dg_u16(uint16_t(e + DQE_FLAGS));
  const bool flag = id & SHAPE_ID_FLAG;
  part_state(1, flag ? 1 : 0);
  // Set for each entry, because part states persist from one object to the next; flagged objects
  // are drawn with their lights off.
  part_state(10, flag ? 0 : dg_u16(SORTY_LIGHT_STATE));
  part_state(11, flag ? 0 : dg_u16(SORTY_LIGHT_STATE));
  if (id & DQE_BILLBOARD) {
    if (shadow() && r3d_hooks.bill_pending) r3d_hooks.bill_pending(e);
    sprite(dg_u16(SORTY_VIEW_CTX_PTR), SORTY_BILLBOARD_SPRITES, dg_s16(uint16_t(e + DQE_A0)),
           dg_s16(uint16_t(e + DQE_A1)), dg_s16(uint16_t(e + DQE_A2)), id & 7);
    return;
  }
  // The shade saved at queueing time, as SORTY_PLACE_VIEW now belongs to another object.
  dg_w8(SORTY_OBJ_SHADE, uint8_t(dg_u16(uint16_t(e + DQE_SHADE))));
  if (r3d_viv_hr() && r3d_hooks.hr_shade_dequeue) r3d_hooks.hr_shade_dequeue(e);
  dg_w16(SORTY_PLACE_ID, id & 0x7FFF);
  for (int j = 0; j < 3; j++) {
    // The angles are needed again by r3d_matrix_obj_side, which reads them from these globals.
    dg_w16(uint16_t(SORTY_PLACE_REL + 2 * j), dg_u16(uint16_t(e + DQE_X + 2 * j)));
    dg_w16(uint16_t(SORTY_PLACE_HEADING + 2 * j), dg_u16(uint16_t(e + DQE_A0 + 2 * j)));
  }
  const int bank = shape_id_bank(id & 0x7FFF);
  if (bank >= R3D_BANK_COUNT) return;
  dg_w16(SORTY_CUR_BANK_SEG, bank_segment(bank));
  uint16_t n = id & SHAPE_ID_NUMBER;
  const int16_t x = dg_s16(uint16_t(e + DQE_X)), z = dg_s16(uint16_t(e + DQE_Z)), alt = dg_s16(uint16_t(e + DQE_ALT));
  bool own_halves = false, canopy = false, canopy_first = false, halves_swapped = false;
  if (bank == 0) {
    // Clears what an earlier object may have left set, so each case below needs to set just its
    // own parts.
    for (int k : {5, 6, 7, 8, 12, 13, 14}) part_state(k, 0);
    if (flags & 3) part_state(12, 1);
    if (n == 1 || n == 10 || n == 15) {
      part_state(14, 1);
    } else if (n == 24) {
      // The own aircraft in the outside views.
      const int16_t gear = dg_s16(SORTY_GEAR_POS);
      // With the gear at 0 a single shape serves; otherwise the aircraft is drawn as two halves
      // whose order depends on the view.
      if (gear == 0) {
        n = 31;
      } else {
        part_state(5, 1);
        part_state(6, uint16_t(gear - 1));
        // Must come before the row_dot calls below.
        r3d_matrix_obj_side();
        int16_t c = dg_s16(SORTY_OWN_VIEW_ALT);
        // The index is checked before the record is read. At a site with this bit set the height
        // is lowered by 128, so an altitude of 128 counts as zero there.
        const uint16_t site = dg_u16(SORTY_NEAREST_SITE);
        if (sorty_index_ok(site, SORTY_SITE_REC_MAX) &&
            (dg_u16(uint16_t(sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, site) + 8)) & 0x0200))
          c = int16_t(c - 128);
        if (dg_u16(SORTY_OWN_SPEED) != 0 && c == 0 && (dg_u8(SORTY_OWN_FLAGS_LO) & 0x08)) {
          part_state(7, 1);
          canopy = true;
          // The sign tells whether this piece lies behind the halves, and so goes first, or in
          // front of them.
          canopy_first = row_dot(2, x, alt, z) < 0;
        }
        halves_swapped = row_dot(1, x, alt, z) < 0;
        own_halves = true;
      }
      if (dg_s16(SORTY_BAY_DOOR_POS) != 0) part_state(8, dg_u16(SORTY_BAY_DOOR_POS));
    } else if (alt != 0 && !(flags & 0x20)) {
      part_state(13, 1);
    }
  }
  // Has to follow the side tests, since they use the same matrix storage.
  place_matrix_from(dg_u16(uint16_t(e + DQE_A0)), dg_u16(uint16_t(e + DQE_A1)), dg_u16(uint16_t(e + DQE_A2)));
  if (own_halves) {
    // No depth buffer settles the overlap: what is drawn later covers what came before, so the
    // order of these calls is the result of the side tests.
    if (canopy && canopy_first) draw_entry_shape(35, e);
    draw_entry_shape(halves_swapped ? 34 : 33, e);
    draw_entry_shape(halves_swapped ? 33 : 34, e);
    if (canopy && !canopy_first) draw_entry_shape(35, e);
    return;
  }
  draw_entry_shape(n, e);
  // Lower shape numbers are finished here; the others get a sprite placed at the edge last
  // recorded by the drawing above.
  if (n < 37) return;
  const uint16_t edge = dg_u16(SORTY_LAST_EDGE);
  if (dg_u16(uint16_t(edge + EDGE_FLAGS)) & 0x8080) return;
  int16_t size;
  uint16_t frame;
  if (n == 37) {
    // Shape 37 takes its sprite from the entry's flags: flags 0x1403 mean frame 3 at size 20.
    frame = flags & 7;
    size = int16_t(flags >> 8);
  } else {
    // Safety: only shapes 37..46 have a size word before the shared vertices.
    if (n >= SORTY_SPRITE_SIZE_END) return;
    size = dg_s16(uint16_t(SORTY_SPRITE_SIZE + 2 * n));
    // Shape 38 gets frame 3, shape 46 frame 11.
    frame = uint16_t(n - 35);
  }
  if (shadow() && r3d_hooks.tv_sprite_pending) r3d_hooks.tv_sprite_pending(edge, size);
  sprite(dg_u16(SORTY_TV_SPRITES), SORTY_BILLBOARD_SPRITES, int16_t(dg_s16(uint16_t(edge + EDGE_CXA)) - 169),
         int16_t(dg_s16(uint16_t(edge + EDGE_CYA)) - 110), size, frame);
}

}  // namespace

// Index 0 holds the largest key, so a plain forward walk draws from far to near. The queue is not
// emptied here; r3d_begin_scene does that.
void r3d_draw_queued() {
  const uint16_t count = queue_count();
  for (int i = 0; i < count; i++) {
    const uint16_t e = dg_u16(order_at(i));
    if (slot_ok(e)) draw_entry(e);
  }
}

// Closes what r3d_begin_scene opened. The queue is drawn first, while the viewport offset set for
// the scene is still in force.
void r3d_end_scene() {
  r3d_draw_queued();
  offset_clear();
  const uint16_t rate = dg_u16(SORTY_SPIN_RATE);
  // Two phases advance at different speeds and wrap at 16 bits; rate 2 adds 2304 to the first and
  // 2048 to the second.
  dg_w16(SORTY_SPIN_PHASE, uint16_t(dg_u16(SORTY_SPIN_PHASE) + 1152 * rate));
  dg_w16(uint16_t(SORTY_SPIN_PHASE + 2), uint16_t(dg_u16(uint16_t(SORTY_SPIN_PHASE + 2)) + 1024 * rate));
  mat_copy(SORTY_OVL_MATRIX, SORTY_PREV_OVL_MATRIX);
  if (shadow() && r3d_hooks.r3d_end) r3d_hooks.r3d_end();
}

// Draws a whole frame of the main view in the window at wx, wy. The origin stays at 0, 0 with just
// the altitude set; x and z go to the terrain hook alone. In silent mode it returns before any
// state changes.
void r3d_scene_draw(uint16_t h, uint16_t p, uint16_t r, int32_t x, int32_t z, int32_t alt, int16_t wx,
                    int16_t wy, int16_t w, int16_t ht) {
  if (r3d_hooks.sim_test_silent && r3d_hooks.sim_test_silent()) return;
  const uint16_t c = dg_u16(SORTY_VIEW_CTX_PTR);
  dg_w16(uint16_t(c + GC_CLIP_TOP), uint16_t(wy));
  // Clip limits are inclusive: a height of 100 from row 0 ends at row 99.
  dg_w16(uint16_t(c + GC_CLIP_BOTTOM), uint16_t(wy + ht - 1));
  dg_w16(uint16_t(c + GC_CLIP_LEFT), uint16_t(wx));
  dg_w16(uint16_t(c + GC_CLIP_RIGHT), uint16_t(wx + w - 1));
  // Must be set before r3d_begin_scene, which picks the page segment from it.
  dg_w16(uint16_t(c + GC_PAGE), flip_flag());
  if (r3d_hooks.frame_delay) r3d_hooks.frame_delay(dg_s16(SORTY_FRAME_WAIT));
  dg_w16(uint16_t(c + GC_COLOUR), R3D_VIEW_COLOUR);
  dg_w16(SORTY_FACE_COLOUR_TAB, dg_u16(SORTY_VIEW_DETAIL) == 3 ? R3D_FACE_COLOURS_FULL : R3D_FACE_COLOURS_LOW);
  // A dark sky (the red of its colour at 19 or less) turns the lights on.
  const uint16_t lights = dg_u8(SORTY_SKY_RED) <= 19 ? 1 : 0;
  part_state(1, 0);
  // Serves objects drawn at once; queued ones take their lights from SORTY_LIGHT_STATE when their
  // turn comes.
  part_state(10, lights);
  part_state(11, lights);
  dg_w16(SORTY_LIGHT_STATE, lights);
  const int16_t zoom = cockpit() && hud_layout() ? 128 : 256;
  r3d_begin_scene(c, h, p, r, 0, 0, int16_t(alt), 1, zoom);
  if (r3d_hooks.draw_terrain) r3d_hooks.draw_terrain(h, p, x, z, alt);
  if (r3d_hooks.draw_world_objects) r3d_hooks.draw_world_objects();
  r3d_end_scene();
  // Switched after r3d_end_scene, because queued objects are drawn there and still need the
  // scene's face colours.
  dg_w16(SORTY_FACE_COLOUR_TAB, R3D_FACE_COLOURS_HUD);
  if (r3d_hooks.obj_overlay_frame) r3d_hooks.obj_overlay_frame();
  dg_w8(SORTY_VIEW_PARITY, uint8_t(dg_u8(SORTY_VIEW_PARITY) ^ 1));
}

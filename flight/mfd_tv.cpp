// The TV and FLIR camera page. The camera stands behind the object along
// the line of sight unless the object is closer than the camera distance
// of its kind, when the main camera's place is used; the 3D work goes
// through the flight program's renderer adapters.
#include "flight/mfd_tv.h"

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "flight/mfd_map.h"
#include "flight/mfd_pages.h"
#include "flight/sim_adapt.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

MfdCalls &k = mfd_calls;

// Calls through an mfd_calls entry and skips it when the pointer is null, so a hook that was not
// installed costs nothing. The arguments are evaluated either way.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

constexpr int16_t WIN_X0 = 169, WIN_X1 = 245, WIN_Y0 = 110, WIN_Y1 = 169;
constexpr int16_t HORIZON_ROW = 139;
constexpr uint8_t SKY_COLOUR = 136;
constexpr uint16_t FACE_TV = 0x7F60, FACE_FLIR = 0x8160, FACE_LOW_DETAIL = 0x8360, FACE_MAIN = 0x7D60;
constexpr int16_t LAMP_FLIR = 25;
constexpr uint16_t HORIZON_WORDS[4] = {SORTY_HZ_SIN_PITCH, SORTY_HZ_COS_PITCH, SORTY_HZ_NSIN_ROLL, SORTY_HZ_COS_ROLL};

const uint8_t *dg_ptr(uint16_t off) { return mem + uint32_t(cur_dgroup) * 16 + off; }
void begin_scene(uint16_t ctx, uint16_t h, uint16_t p, uint16_t r, int16_t alt, int16_t sky, int16_t zoom) {
  sim_r3d_begin_scene(dg_ptr(ctx), h, p, r, 0, 0, alt, sky, zoom);
}
int16_t band_row(int16_t i) { return dg_s16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i)); }
void band(int16_t top, int16_t bottom, uint8_t colour) {
  const int16_t pts[8] = {WIN_X0, top, WIN_X1, top, WIN_X1, bottom, WIN_X0, bottom};
  poly_fill_far(4, pts, colour);
}
void window_fill(uint16_t ctx, uint8_t colour, int16_t y0, int16_t y1) {
  dg_w16(uint16_t(ctx + GC_COLOUR), colour);
  fill_rows_far(ctx, WIN_X0, y0, WIN_X1, y1);
}
// Safety: an object shift above 15 would be a shift the machine does not
// define; it is held to 15.
int16_t shr(int16_t v, int s) { return int16_t(v >> (s > 15 ? 15 : s)); }
bool soft_kind(uint8_t kind) { return kind == 9 || kind == 11 || kind == 12 || kind == 13; }

// The camera's place and the object's offset from it. x32, z32 and alt are in 1/32 map unit, with
// z32 mirrored against the map's z; o1, o2 and o3 are the object's x, z and height offsets, and o2
// is negated when the object is placed. row is the screen row of the horizon.
struct Camera {
  uint16_t heading, pitch, roll;
  int32_t x32, z32, alt;
  int16_t o1, o2, o3;
  uint8_t ground;
  bool bands;
  int16_t row;
};

// Leaves row at zero and the offsets empty, which is enough because the weapon mode goes through
// the terrain branch of mfd_view_render, where neither is read.
void weapon_camera(Camera *c) {
  // Safety: a track slot number past the twelve looks from slot 0.
  uint16_t t = dg_u16(SORTY_WEAPON_VIEW_TRACK);
  if (t >= SORTY_TRACK_SLOT_MAX) t = 0;
  const uint16_t s = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, t);
  c->heading = dg_u16(uint16_t(s + 8));
  c->pitch = dg_u16(uint16_t(s + 10));
  c->roll = 0;
  c->x32 = int32_t(dg_u16(s)) * 32;
  // Scene z runs against map z: z32 is (0x8000 - z) * 32. Map z 0x4000 gives 0x80000.
  c->z32 = 0x100000 - int32_t(dg_u16(uint16_t(s + 2))) * 32;
  c->alt = dg_s16(uint16_t(s + 4));
  c->o1 = c->o2 = c->o3 = 0;
  c->ground = 120;
  c->bands = true;
}

// Aims from the own aircraft at the object, then places the object on that line at a compressed
// distance instead of the real one. Offsets, horizon scale and view zoom come from the same two
// distances, so they must be changed together.
void tracking_camera(Camera *c, uint16_t x, uint16_t z, uint16_t alt, int16_t zoom) {
  c->roll = 0;
  const int16_t dx = int16_t(x - dg_u16(SORTY_OWN_X));
  c->heading = fx_heading(dx, int16_t(dg_u16(SORTY_OWN_Z) - z));
  const int16_t hd = fx_dist(dx, int16_t(z - dg_u16(SORTY_OWN_Z)));
  // Altitude counts 32 to a map unit; the shift brings it to the unit of hd before the two form
  // the pitch and the slant distance.
  const int16_t dy = int16_t(int16_t(alt - dg_u16(SORTY_OWN_VIEW_ALT)) >> 5);
  c->pitch = fx_heading(dy, hd);
  const int16_t d = fx_dist(dy, hd);
  dg_w16(SORTY_TV_TARGET_DIST, uint16_t(d));
  // A distance of 1600 becomes 100 + 400 = 500, so far objects shrink much more slowly than they
  // recede.
  const int16_t dist = int16_t((d >> 4) + 400);
  dg_w16(SORTY_TV_OBJ_DIST, uint16_t(dist));
  // d is a signed 16-bit value, so d + 1 is zero when d is -1; the test on the next line keeps
  // that from dividing.
  const int16_t div = int16_t(d + 1);
  // Horizon scale in 1/32: d = 799 gives dist 449, and 449 * 32 / 800 = 17.
  dg_w16(SORTY_TV_HZ_SCALE, div == 0 ? 0 : uint16_t(int16_t(int16_t(dist * 32) / div)));
  // A negative zoom becomes a view zoom (-1 gives 1, -2 gives 0), while a positive one shifts the
  // offsets down instead: zoom 1 halves them and brings the object to half the distance.
  dg_w8(SORTY_VIEW_ZOOM, uint8_t(zoom < 0 ? zoom + 2 : 0));
  const int s = zoom > 0 ? zoom : 0;
  const int16_t reach = int16_t(4 * dist);
  const int16_t cp = fx_cos_mul(c->pitch, reach);
  c->o1 = shr(fx_sin_mul(c->heading, cp), s);
  c->o2 = shr(int16_t(-fx_cos_mul(c->heading, cp)), s);
  c->o3 = shr(fx_sin_mul(c->pitch, reach), s);
}

// Uses the aircraft's own heading and roll with a fixed pitch, so the object lies wherever its
// true offset puts it. Map differences are scaled by 16 and the altitude difference by 1/2, which
// is the same scale, as altitude is 32 times finer. Horizontal differences fit 16 bits from -2048
// to 2047 map units.
void fixed_camera(Camera *c, uint16_t x, uint16_t z, uint16_t alt) {
  c->o1 = int16_t((x - dg_u16(SORTY_OWN_X)) * 16);
  c->o2 = int16_t((z - dg_u16(SORTY_OWN_Z)) * 16);
  c->o3 = int16_t(int16_t(alt - dg_u16(SORTY_OWN_VIEW_ALT)) >> 1);
  c->heading = dg_u16(SORTY_OWN_HEADING);
  c->pitch = dg_u16(SORTY_TV_FIXED_PITCH);
  c->roll = dg_u16(SORTY_OWN_ROLL);
  dg_w16(SORTY_TV_HZ_SCALE, 32);
  dg_w8(SORTY_VIEW_ZOOM, 2);
}

// The horizon row, the ground and the camera's place for the modes that
// look at an object.
void object_camera(Camera *c, uint16_t x, uint16_t z, uint16_t alt, uint16_t kind_index, int16_t d, int16_t mode) {
  // With scale 32, pitch 64 gives 16 * 32 >> 5 = 16 rows, so the horizon sits at row 155. Looking
  // up moves it down and leaves more sky.
  const int16_t p = int16_t(c->pitch);
  int32_t r = (int32_t(p >> 2) * dg_s16(SORTY_TV_HZ_SCALE)) >> 5;
  r = int16_t(r) + HORIZON_ROW;
  if (r < WIN_Y0) r = WIN_Y0;
  if (r > WIN_Y1) r = WIN_Y1;
  // Beyond 0x1800 (33.75 degrees) the sign of the pitch alone picks the window edge, whatever the
  // scaled product came to.
  if (p < -0x1800) r = WIN_Y0;
  if (p > 0x1800) r = WIN_Y1;
  c->row = int16_t(r);
  // Safety: the class kind table has an entry per scenery index only.
  const uint8_t ck = kind_index < SORTY_CLASS_KIND_LEN ? dg_u8(uint16_t(SORTY_CLASS_KIND + kind_index)) : 0;
  const bool soft = soft_kind(ck & 0x0F);
  c->ground = soft ? 252 : (ck & 0x10) ? 8 : 120;
  c->bands = soft || !(ck & 0x10);
  if (dg_s16(SORTY_TV_TARGET_DIST) < d || mode == TV_MODE_FIXED_MAIN) {
    c->x32 = dg_s32(SORTY_CAM_X32);
    c->z32 = dg_s32(SORTY_CAM_Z32);
    c->alt = dg_s16(SORTY_CAM_ALT);
    return;
  }
  // Steps back from the object by d map units against the line of sight. The altitude needs no
  // factor because it is already in 1/32 map unit.
  const int16_t back = int16_t(32 * d);
  const int16_t cp = fx_cos_mul(c->pitch, back);
  c->x32 = int32_t(x) * 32 - fx_sin_mul(c->heading, cp);
  c->z32 = 0x100000 - int32_t(z) * 32 - fx_cos_mul(c->heading, cp);
  c->alt = int32_t(alt) - fx_sin_mul(c->pitch, back);
}

void backdrop(uint16_t ctx, const Camera &c, bool detail3) {
  dg_w16(uint16_t(ctx + GC_COLOUR), SKY_COLOUR);
  // A horizon on the window's top or bottom edge leaves no sky or no ground, and that half is
  // skipped.
  if (c.row != WIN_Y0) {
    if (detail3)
      mfd_view_sky_bands(c.row);
    else
      window_fill(ctx, SKY_COLOUR, WIN_Y0, c.row);
  }
  dg_w16(uint16_t(ctx + GC_COLOUR), c.ground);
  if (c.row != WIN_Y1) {
    if (detail3 && c.bands && dg_u16(SORTY_NIGHT_FLAG) == 0)
      mfd_view_ground_bands(c.row, c.ground);
    else
      window_fill(ctx, c.ground, c.row, WIN_Y1);
  }
}

// Draws nothing unless a sprite is selected and the target is marked done. The sign of the
// selector picks one of two tables of far pointers, offset word first, and both are indexed
// downwards: -1 reads at 0x91C4 and -2 at 0x91C0.
void effect_sprite(uint16_t ctx) {
  const int16_t v = dg_s16(SORTY_TV_SPRITE_SEL);
  if (v == 0 || dg_u16(SORTY_TARGET_DONE) == 0) return;
  const uint16_t at = v < 0 ? uint16_t(v * 4 - 0x6E38) : uint16_t((SORTY_TV_SPRITE_TAB - v) * 4);
  const uint16_t off = dg_u16(at), seg = dg_u16(uint16_t(at + 2));
  // Safety: an empty table entry names no sprite.
  if (seg == 0) return;
  sprite_scaled(dg_ptr(ctx), 13, 10, 50, 40, off, seg);
}

}  // namespace

// Stacks bands from the horizon upwards, each lying between two neighbouring entries of the row
// table. The band that reaches the window's top is clipped to it and ends the loop. Sixteen bands
// read seventeen entries.
void mfd_view_sky_bands(int16_t row) {
  for (int16_t b = 0; b < 16; b++) {
    int16_t top = int16_t(row - band_row(int16_t(b + 1)));
    if (top < WIN_Y0) top = WIN_Y0;
    band(top, int16_t(row - band_row(b)), uint8_t(128 + b));
    if (top == WIN_Y0) break;
  }
}

// Mirror of the sky bands, going down from the horizon. The lower edge is passed first, which only
// reverses the winding of the quad.
void mfd_view_ground_bands(int16_t row, int16_t selector) {
  const uint8_t first = selector == 1 ? 240 : 112;
  for (int16_t b = 0; b < 16; b++) {
    int16_t bottom = int16_t(row + band_row(int16_t(b + 1)));
    if (bottom > WIN_Y1) bottom = WIN_Y1;
    band(bottom, int16_t(row + band_row(b)), uint8_t(first + b));
    if (bottom == WIN_Y1) break;
  }
}

void mfd_view_flir_tint(int16_t x, int16_t y) {
  if (viv_shadow_on) call(k.viv_tint_note, int32_t(x), int32_t(y), int32_t(77), int32_t(61));
  // The edges below are relative to the window corner because the pixel offset is moved there. The
  // offset is shared drawing state, so it has to return to 0 after the flush.
  offset_set(pixel_offset(uint16_t(x), uint16_t(y)));
  tables_clear();
  const int16_t edges[2][4] = {{0, 0, 0, 60}, {76, 76, 0, 60}};  // x0, x1, y0, y1
  for (const auto &e : edges) {
    for (int i = 0; i < 4; i++) dg_w16(uint16_t(SORTY_LINE2D + 2 * i), uint16_t(e[i]));
    edge_to_tables();
  }
  poly_flush_far(3);
  offset_set(0);
}

void mfd_view_render(uint16_t id, uint16_t x, uint16_t z, uint16_t altitude, uint16_t heading, uint16_t pitch,
                     uint16_t roll, int16_t mode, int16_t zoom) {
  dg_w16(SORTY_TV_RENDERED, 1);
  // The low seven bits index the shape tables. kk keeps this index even when a scenery id is
  // translated below.
  const uint16_t kk = id & 0x7F;
  dg_w16(SORTY_TV_SHAPE, kk);
  uint8_t cls;
  if (id & 0x100) {
    id = uint16_t((id & 0x8000) | dg_u16(uint16_t(SORTY_SCENERY_IDS + 2 * kk)));
    cls = dg_u8(uint16_t(SORTY_SHAPE_CLASS + kk));
  } else {
    cls = dg_u8(uint16_t(SORTY_GLSMR_TV_CLASS + kk));
  }
  const uint16_t q = cls & 7;
  int16_t d = dg_s16(uint16_t(SORTY_TV_DIST_BY_KIND + 2 * q));
  // The zoom digit runs against the distance class: class 0 shows 8, class 3 shows 5, class 7
  // shows 1.
  dg_w8(SORTY_TV_ZOOM_TEXT, uint8_t('8' - q));
  // An object whose x and z both have a zero low byte is viewed from twice the distance.
  if ((x & 0xFF) == 0 && (z & 0xFF) == 0) d = int16_t(2 * d);
  if (zoom == 1 && mode == TV_MODE_TRACK) d = int16_t(d >> 1);

  const uint16_t ctx = dg_u16(SORTY_TV_SPRITES);
  const uint16_t page = dg_u8(SORTY_PAGE_FLAG) ? 1 : 0;
  dg_w16(uint16_t(ctx + GC_PAGE), page);
  dg_w16(SORTY_TV_MODE, uint16_t(mode));

  Camera c = {};
  if (mode == TV_MODE_WEAPON) {
    weapon_camera(&c);
  } else {
    // Mode 0 also takes the tracking camera; it differs further down, where no backdrop is drawn
    // for it.
    if (mode <= TV_MODE_TRACK)
      tracking_camera(&c, x, z, altitude, zoom);
    else
      fixed_camera(&c, x, z, altitude);
    object_camera(&c, x, z, altitude, kk, d, mode);
  }
  // A pitch past the vertical is folded back and the heading turned by half a circle, which keeps
  // the same direction: 0x5000 (112.5 degrees) becomes 0x3000 (67.5).
  if (int16_t(c.pitch) > 0x4000 || int16_t(c.pitch) < -0x4000) {
    c.pitch = uint16_t(-0x8000 - int16_t(c.pitch));
    c.heading = uint16_t(c.heading + 0x8000);
  }
  if (c.alt < 16) c.alt = 16;
  dg_w16(SORTY_TV_HEADING, c.heading);
  dg_w16(SORTY_TV_PITCH, c.pitch);
  dg_w16(SORTY_TV_ROLL, c.roll);
  dg_w32(SORTY_QOBJ_ORIGIN_X32, uint32_t(c.x32));
  dg_w32(SORTY_QOBJ_ORIGIN_Z32, uint32_t(c.z32));
  dg_w16(SORTY_QOBJ_ORIGIN_ALT, uint16_t(c.alt));

  const uint8_t layout = dg_u8(SORTY_HUD_LAYOUT);
  // The layout is zeroed while the picture is drawn and put back on the last line, so an early
  // return added in between would lose it.
  dg_w8(SORTY_HUD_LAYOUT, 0);
  const bool flir = dg_u16(SORTY_FLIR_ON) != 0;
  dg_w16(SORTY_FACE_COLOUR_TAB, flir ? FACE_FLIR : FACE_TV);
  if (viv_shadow_on) call(k.viv_tv_backdrop, ctx);
  const bool detail3 = dg_u16(SORTY_VIEW_DETAIL) >= 3;
  if (!detail3) {
    dg_w16(SORTY_FACE_COLOUR_TAB, FACE_LOW_DETAIL);
    window_fill(ctx, SKY_COLOUR, WIN_Y0, WIN_Y1);
  }
  // Safety: a view zoom beyond what a 16-bit scale can take is held to 7.
  const uint8_t vz = dg_u8(SORTY_VIEW_ZOOM);
  const int16_t scale = int16_t(0x100 << (vz > 7 ? 7 : vz));
  const uint16_t saved_page = seg_get();
  page_select(page);
  const uint16_t neg_heading = uint16_t(-c.heading);
  const uint16_t oh = uint16_t(-heading);
  if (dg_u16(SORTY_FULL_TERRAIN) != 0 || mode == TV_MODE_WEAPON) {
    uint16_t horizon[4];
    // The horizon words are shared with other views; they are saved here and restored after the
    // passes, as are the pass and view flags.
    for (int i = 0; i < 4; i++) horizon[i] = dg_u16(HORIZON_WORDS[i]);
    dg_w16(SORTY_TV_VIEW, 1);
    begin_scene(ctx, neg_heading, c.pitch, 0, dg_s16(SORTY_CAM_ALT), 1, scale);
    const uint16_t tv_pass = dg_u16(SORTY_TV_PASS);
    dg_w16(SORTY_TV_PASS, 1);
    sim_r3d_draw_terrain(neg_heading, c.pitch, c.x32, c.z32, c.alt);
    if (zoom == 0 || mode != TV_MODE_TRACK) {
      sim_fx_smoke_draw(int16_t(c.x32 >> 5), int16_t(-0x8000 - (c.z32 >> 5)), int16_t(c.alt));
    } else {
      // The zoomed object gets a scene of its own, with a scale chosen by its kind, so the terrain
      // scene is closed first.
      sim_r3d_end_scene();
      if (viv_shadow_on) call(k.viv_pass_continue);
      const uint16_t q_scale = dg_u16(uint16_t(SORTY_TV_SCALE_BY_KIND + 2 * q));
      begin_scene(ctx, neg_heading, c.pitch, c.roll, 0, 0, int16_t(q_scale));
      sim_r3d_place_object(id, oh, pitch, roll, c.o1, int16_t(-c.o2), c.o3);
      const int16_t unit = dg_s16(SORTY_TARGET_UNIT);
      if (sorty_index_ok(unit, SORTY_UNIT_REC_MAX) &&
          (dg_u8(uint16_t(sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, uint16_t(unit)) + UNIT_FLAGS)) & 0x20)) {
        // The queued object is drawn and the queue emptied before the puffs, so that they come out
        // over it.
        sim_r3d_draw_queued();
        dg_w16(SORTY_QUEUE_COUNT, 0);
        sim_fx_fire_puffs(oh, pitch, roll, c.o1, int16_t(-c.o2), c.o3);
      }
    }
    dg_w16(SORTY_TV_VIEW, 0);
    dg_w16(SORTY_TV_PASS, tv_pass);
    for (int i = 0; i < 4; i++) dg_w16(HORIZON_WORDS[i], horizon[i]);
  } else {
    if (mode != 0) backdrop(ctx, c, detail3);
    begin_scene(ctx, neg_heading, c.pitch, c.roll, 0, 0, scale);
    const int16_t site = dg_s16(SORTY_TARGET_SITE);
    if (sorty_index_ok(site, SORTY_SITE_REC_MAX)) {
      const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, uint16_t(site));
      const uint16_t scenery = dg_u16(uint16_t(r + SITE_SCENERY));
      // Flag 0x80 of the site sets bit 15 of the id, unless the site's scenery is already one of
      // the two wreck shapes.
      if ((dg_u8(uint16_t(r + SITE_FLAGS)) & 0x80) && scenery != dg_u8(SORTY_WRECK_SHAPE_SOFT) &&
          scenery != dg_u8(SORTY_WRECK_SHAPE_HARD))
        id |= 0x8000;
    }
    sim_r3d_place_object(id, oh, pitch, roll, c.o1, int16_t(-c.o2), c.o3);
  }
  sim_r3d_end_scene();
  dg_w16(SORTY_FACE_COLOUR_TAB, FACE_MAIN);
  effect_sprite(ctx);
  page_select(page);
  if (flir) {
    mfd_view_flir_tint(WIN_X0, WIN_Y0);
    // The lamp is recoloured only when its state differs from the FLIR switch, not on each render.
    if (!mfd_lamp_lit(LAMP_FLIR)) call(k.hud_lamp_recolor, dg_u16(SORTY_GFX_CTX_PTR0), LAMP_FLIR, int16_t(1));
  } else if (mfd_lamp_lit(LAMP_FLIR)) {
    call(k.hud_lamp_recolor, dg_u16(SORTY_GFX_CTX_PTR0), LAMP_FLIR, int16_t(0));
  }
  seg_set(saved_page);
  tables_clear();
  if (mode == TV_MODE_TRACK) {
    const uint8_t colour = flir ? 0 : dg_u8(SORTY_HUD_COLOUR);
    msg_set(SORTY_TV_HEADING_TEXT);
    // A full circle is 65536, about 182 to a degree; halving first and dividing by 91 gives the
    // same. 0x4000 becomes 8192 / 91 = 90. The last few headings below a full circle print as 360.
    msg_cat_int(int16_t((c.heading >> 1) / 91));
    call(k.hud_text2, SORTY_MSG_BUF, int16_t(185), int16_t(161), colour);
    if (dg_u16(SORTY_FULL_TERRAIN) != 0) call(k.hud_text2, SORTY_TV_ZOOM_TEXT, int16_t(236), int16_t(163), colour);
  }
  dg_w8(SORTY_VIEW_ZOOM, 0);
  dg_w8(SORTY_HUD_LAYOUT, layout);
}

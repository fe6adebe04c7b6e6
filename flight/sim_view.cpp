/*
 * Puts together the view outside the aircraft for each frame. view_frame first has view_camera
 * turn the view code and the aircraft's state into a camera position, angles and matrix in the
 * flight's data group. It then changes the cockpit layout and picture if the code differs from the
 * last one, draws the scene from those camera words and copies the panels. The order matters: the
 * scene reads what view_camera wrote, and the panel copies come after the scene is drawn. Calls
 * into other areas go through sim_view_calls, where a null row is skipped.
 */
#include "flight/sim_view.h"

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_pal.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

// Value initialisation leaves each row null; scene_draw alone gets a routine, so a frame can be
// drawn before the other areas are wired.
static SimViewCalls view_calls_default() {
  SimViewCalls c{};
  c.scene_draw = r3d_scene_draw;
  return c;
}
SimViewCalls sim_view_calls = view_calls_default();

// Writes a 3 by 3 matrix row by row from 16-bit angles in which 0x4000 is a quarter turn. With all
// three angles zero the sine terms vanish and just the diagonal is left. dst needs room for nine
// words, 18 bytes.
void sim_matrix_from_angles(uint16_t dst, uint16_t heading, uint16_t pitch, uint16_t roll) {
  const int16_t sh = fx_sin16(heading), ch = fx_cos16(heading);
  const int16_t sp = fx_sin16(pitch), cp = fx_cos16(pitch);
  const int16_t sr = fx_sin16(roll), cr = fx_cos16(roll);
  const int16_t sc[6] = {sh, ch, sp, cp, sr, cr};
  // The sines and cosines stay behind in this block as a side effect, so it describes the angles
  // of the latest call, whichever matrix that call was for.
  for (int i = 0; i < 6; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 2 * i), uint16_t(sc[i]));
  auto m = fx_mul15;
  // The sums wrap in 16 bits like the original's adds.
  const uint16_t v[9] = {
      uint16_t(m(ch, cr) + m(sh, m(sp, sr))), uint16_t(m(sh, m(sp, cr)) - m(ch, sr)), uint16_t(m(sh, cp)),
      uint16_t(m(sr, cp)),                    uint16_t(m(cr, cp)),                    uint16_t(-sp),
      uint16_t(m(ch, m(sp, sr)) - m(sh, cr)), uint16_t(m(ch, m(sp, cr)) + m(sr, sh)), uint16_t(m(ch, cp))};
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(dst + 2 * i), v[i]);
}

namespace {

// This is 0x8000 map units of 32 fine units each. Object z grows southward while own and camera
// z32 grow northward, so subtracting from this edge converts either one into the other.
constexpr int32_t NORTH_EDGE = 0x100000;  // fine z of the map's north edge

void set_angles(uint16_t h, uint16_t p, uint16_t r) {
  dg_w16(SORTY_CAM_HEADING, h);
  dg_w16(SORTY_CAM_PITCH, p);
  dg_w16(SORTY_CAM_ROLL, r);
}

// The camera at distance o from the aircraft in direction a.
void place_around_aircraft(uint16_t a, int16_t o) {
  // Heading 0 points north, hence sine for x and cosine for z. The altitude is left alone; a
  // caller that wants another height sets it itself.
  dg_w32(SORTY_CAM_X32, uint32_t(dg_s32(SORTY_OWN_X32) + fx_sin_mul(a, o)));
  dg_w32(SORTY_CAM_Z32, uint32_t(dg_s32(SORTY_OWN_Z32) + fx_cos_mul(a, o)));
}

enum class Obj { Site, Unit, Track };

// Target and weapon views: which object, where it is, and the camera
// toward or behind it.
void object_camera(uint16_t view, int16_t o, int16_t shift) {
  uint16_t code;
  if (view == VIEW_WEAPON) {
    code = dg_u16(SORTY_WEAPON_VIEW_TRACK);
  } else {
    const bool unit = dg_u16(SORTY_MASTER_STATE) == 1;
    const uint16_t desig = dg_u16(unit ? SORTY_TARGET_UNIT : SORTY_TARGET_SITE);
    // One code word names any object: below 0x80 a track slot, from 0x80 a unit, from 0x100 a
    // site. Unit 3 becomes 0x83 and site 5 becomes 0x105. An empty designation, 0xFFFF, has bit 7
    // set and so falls to the test below.
    code = uint16_t((unit ? 0x80 : 0x100) + desig);
    // No designation, or one the next-target key marked: keep the last.
    if (desig & 0x80) code = dg_u16(SORTY_OBJ_CODE);
  }
  dg_w16(SORTY_OBJ_CODE, code);

  const Obj kind = code >= 0x100 ? Obj::Site : code >= 0x80 ? Obj::Unit : Obj::Track;
  uint16_t slot = 0;
  if (kind == Obj::Site) {
    const uint16_t i = uint16_t(code - 0x100);
    // Safety: an index past the table leaves the object at the aircraft.
    if (sorty_index_ok(i, SORTY_SITE_REC_MAX)) {
      const uint16_t s = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
      // Site records hold map units, so the position is scaled by 32 to fine units. A unit's
      // position is already fine and is copied as it is.
      dg_w32(SORTY_OBJ_X32, uint32_t(dg_u16(uint16_t(s + 2))) * 32);
      dg_w32(SORTY_OBJ_Z32, uint32_t(dg_u16(uint16_t(s + 4))) * 32);
      dg_w16(SORTY_OBJ_ALT, 50);
    }
  } else if (kind == Obj::Unit) {
    const uint16_t i = uint16_t(code - 0x80);
    if (sorty_index_ok(i, SORTY_UNIT_REC_MAX)) {
      const uint16_t u = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, i);
      dg_w32(SORTY_OBJ_X32, dg_u32(uint16_t(u + 8)));
      dg_w32(SORTY_OBJ_Z32, dg_u32(uint16_t(u + 12)));
      dg_w16(SORTY_OBJ_ALT, dg_u16(uint16_t(u + 6)));
    }
  } else {
    slot = code;
    if (sorty_index_ok(slot, SORTY_TRACK_SLOT_MAX)) {
      const uint16_t t = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, slot);
      if (dg_u16(uint16_t(t + 14)) != 0) {
        int32_t x = int32_t(uint32_t(dg_u16(t)) * 32), z = int32_t(uint32_t(dg_u16(uint16_t(t + 2))) * 32);
        int32_t ix = x, iz = z;
        // The hook gets copies of the slot's position and its answer counts only when it returns
        // non-zero, so a refusal leaves the plain position in use.
        if (sim_view_calls.viv_interp_proj_world && sim_view_calls.viv_interp_proj_world(slot, &ix, &iz)) {
          x = ix;
          z = iz;
        }
        dg_w32(SORTY_OBJ_X32, uint32_t(x));
        dg_w32(SORTY_OBJ_Z32, uint32_t(z));
        dg_w16(SORTY_OBJ_ALT, dg_u16(uint16_t(t + 4)));
      } else {
        // An empty slot takes over the aircraft's own heading and pitch. As view_camera has
        // already put the object at the aircraft, the weapon view then looks at the own aircraft
        // from behind.
        dg_w16(uint16_t(t + 8), dg_u16(SORTY_OWN_HEADING));
        dg_w16(uint16_t(t + 10), dg_u16(SORTY_OWN_PITCH));
      }
    }
  }

  // Distance and bearing are worked out in 16-bit map units, so the fine position is shifted back
  // down by 5.
  const int16_t ox = int16_t(dg_s32(SORTY_OBJ_X32) >> 5), oz = int16_t(dg_s32(SORTY_OBJ_Z32) >> 5);
  const int16_t own_x = int16_t(dg_u16(SORTY_OWN_X)), own_z = int16_t(dg_u16(SORTY_OWN_Z));
  const uint16_t own_alt = dg_u16(SORTY_OWN_VIEW_ALT);
  const int16_t obj_alt = int16_t(dg_u16(SORTY_OBJ_ALT));
  const int16_t d = fx_dist(int16_t(ox - own_x), int16_t(oz - own_z));
  uint16_t heading = fx_heading(int16_t(ox - own_x), int16_t(own_z - oz));
  // Altitude uses the fine scale, so its difference is divided by 32 to match the distance. The
  // sign is turned: a higher object gives a negative pitch here, which is the angle for looking
  // back from the object to the aircraft.
  uint16_t pitch = uint16_t(-fx_heading(int16_t(int16_t(obj_alt - own_alt) >> 5), d));
  set_angles(heading, pitch, 0);
  // The horizontal share of the distance o once the line is tilted by the pitch.
  const int16_t j = fx_cos_mul(pitch, o);

  if (kind == Obj::Track) {
    // Safety: an index past the slots leaves the camera at the aircraft.
    if (!sorty_index_ok(slot, SORTY_TRACK_SLOT_MAX)) return;
    const uint16_t t = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, slot);
    heading = dg_u16(uint16_t(t + 8));
    // The camera looks 1024 units, about 5.6 degrees, below the missile's own pitch. Since it is
    // set back along that same line, it ends up slightly above and behind and still points at the
    // missile.
    pitch = uint16_t(dg_u16(uint16_t(t + 10)) - 1024);
    const int16_t back = int16_t(16 << shift);
    const int16_t n = fx_cos_mul(pitch, back);
    dg_w32(SORTY_CAM_X32, uint32_t(dg_s32(SORTY_OBJ_X32) - fx_sin_mul(heading, n)));
    dg_w32(SORTY_CAM_Z32, uint32_t(NORTH_EDGE - dg_s32(SORTY_OBJ_Z32) - fx_cos_mul(heading, n)));
    dg_w16(SORTY_CAM_ALT, uint16_t(obj_alt - fx_sin_mul(pitch, back)));
    set_angles(heading, pitch, 0);
    return;
  }
  const int16_t lift = int16_t(4 << shift);
  if (view == VIEW_TARGET) {
    // The camera stands on the far side of the aircraft from the target, so both lie ahead of it.
    // The pitch is negated below because the look is now towards the object.
    place_around_aircraft(uint16_t(heading - 0x8000), j);
    dg_w16(SORTY_CAM_ALT, uint16_t(own_alt + lift + fx_sin_mul(pitch, o)));
    dg_w16(SORTY_CAM_PITCH, uint16_t(-pitch));
  } else {
    // The opposite arrangement: the camera is beyond the object on the same line, looks back at
    // the aircraft and keeps the pitch set above.
    dg_w32(SORTY_CAM_X32, uint32_t(dg_s32(SORTY_OBJ_X32) + fx_sin_mul(heading, j)));
    dg_w32(SORTY_CAM_Z32, uint32_t(NORTH_EDGE - dg_s32(SORTY_OBJ_Z32) + fx_cos_mul(heading, j)));
    dg_w16(SORTY_CAM_ALT, uint16_t(lift + obj_alt - fx_sin_mul(pitch, o)));
    dg_w16(SORTY_CAM_HEADING, uint16_t(heading - 0x8000));
  }
}

}  // namespace

// Starts with camera and object both at the aircraft, so each case below changes just what
// differs. The common steps after the switch then correct the pitch, build the matrix and hold the
// camera off the ground.
void view_camera() {
  const int32_t own_x32 = dg_s32(SORTY_OWN_X32), own_z32 = dg_s32(SORTY_OWN_Z32);
  const uint16_t own_alt = dg_u16(SORTY_OWN_VIEW_ALT);
  dg_w32(SORTY_OBJ_X32, uint32_t(own_x32));
  dg_w32(SORTY_CAM_X32, uint32_t(own_x32));
  dg_w32(SORTY_CAM_Z32, uint32_t(own_z32));
  dg_w32(SORTY_OBJ_Z32, uint32_t(NORTH_EDGE - own_z32));
  dg_w16(SORTY_CAM_ALT, uint16_t(own_alt + 24));
  dg_w16(SORTY_OBJ_ALT, own_alt);
  // The clamped value is written back, so the zoom keys cannot run past the range. The distance o
  // below goes from 24 << 2 = 96 to 24 << 8 = 6144 fine units.
  const int16_t shift = fx_clamp_wrap(int16_t(dg_u16(SORTY_CAM_SHIFT)), 2, 8);
  dg_w16(SORTY_CAM_SHIFT, uint16_t(shift));

  const uint16_t view = dg_u16(SORTY_VIEW_MODE);
  const uint16_t h = dg_u16(SORTY_OWN_HEADING), p = dg_u16(SORTY_OWN_PITCH), r = dg_u16(SORTY_OWN_ROLL);
  const int16_t o = int16_t(24 << shift);
  switch (view) {
    case VIEW_BACK: set_angles(uint16_t(h - 0x8000), uint16_t(-p), uint16_t(-r)); break;
    // A look to the side swaps the axes: the aircraft's roll becomes the camera's pitch and its
    // pitch the camera's roll, with opposite signs for left and right.
    case VIEW_LEFT: set_angles(uint16_t(h - 0x4000), r, uint16_t(-p)); break;
    case VIEW_RIGHT: set_angles(uint16_t(h + 0x4000), uint16_t(-r), p); break;
    case VIEW_DELAYED: {
      // The poses form a ring of 16 records. With a frame count of 5 and a frame time of 8, the
      // index is -3 & 15 = 13.
      const uint16_t k = uint16_t((dg_u8(SORTY_FRAME_COUNT) - dg_u8(SORTY_FRAME_TIME)) & 15);
      const uint16_t pose = sorty_rec(SORTY_POSE_REC, SORTY_POSE_REC_SIZE, k);
      dg_w32(SORTY_CAM_X32, dg_u32(pose));
      dg_w32(SORTY_CAM_Z32, dg_u32(uint16_t(pose + 4)));
      dg_w16(SORTY_CAM_ALT, dg_u16(uint16_t(pose + 8)));
      set_angles(dg_u16(uint16_t(pose + 10)), dg_u16(uint16_t(pose + 12)), dg_u16(uint16_t(pose + 14)));
      break;
    }
    case VIEW_SIDE:
      set_angles(uint16_t(h - 0x4000), 0, 0);
      place_around_aircraft(uint16_t(h + 0x4000), o);
      break;
    case VIEW_FIXED:
      set_angles(0x8000, 0, 0);
      dg_w32(SORTY_CAM_Z32, uint32_t(own_z32 + o));
      break;
    case VIEW_CHASE:
      set_angles(h, 0, 0);
      place_around_aircraft(uint16_t(h - 0x8000), o);
      dg_w16(SORTY_CAM_ALT, uint16_t(own_alt + (4 << shift)));
      break;
    case VIEW_TARGET:
    case VIEW_WEAPON:
    case VIEW_TARGET_BEYOND: object_camera(view, o, shift); break;
    case VIEW_EJECTED:
      // Looks down by 0x0C00, about 17 degrees. The heading word is not written in this case and
      // keeps what it held.
      dg_w16(SORTY_CAM_PITCH, 0xF400);
      dg_w16(SORTY_CAM_ROLL, 0);
      dg_w32(SORTY_CAM_X32, uint32_t(sim_eject_x) * 32);
      dg_w32(SORTY_CAM_Z32, uint32_t(int32_t(0x8000 - int32_t(sim_eject_z)) * 32));
      dg_w16(SORTY_CAM_ALT, dg_u16(SORTY_EJECT_ALT));
      break;
    default: set_angles(h, p, r); break;  // 0, 44h and any code without a camera of its own
  }

  // Past the vertical the camera turns round instead.
  const int16_t pitch = int16_t(dg_u16(SORTY_CAM_PITCH));
  // A side view can get here when the aircraft rolls past a quarter turn. A pitch of 0x5000
  // becomes 0x3000, with heading and roll turned by half a circle, which is the same direction of
  // view.
  if (pitch > 0x4000 || pitch < -0x4000) {
    dg_w16(SORTY_CAM_PITCH, uint16_t(-pitch - 0x8000));
    dg_w16(SORTY_CAM_HEADING, uint16_t(dg_u16(SORTY_CAM_HEADING) - 0x8000));
    dg_w16(SORTY_CAM_ROLL, uint16_t(-int16_t(dg_u16(SORTY_CAM_ROLL)) - 0x8000));
  }
  if (view == VIEW_FRONT) {
    for (uint16_t i = 0; i < SORTY_OWN_MATRIX_LEN; i += 2)
      dg_w16(uint16_t(SORTY_CAM_MATRIX + i), dg_u16(uint16_t(SORTY_OWN_MATRIX + i)));
  } else {
    sim_matrix_from_angles(SORTY_CAM_MATRIX, dg_u16(SORTY_CAM_HEADING), dg_u16(SORTY_CAM_PITCH),
                           dg_u16(SORTY_CAM_ROLL));
  }
  // Comes after all cases, and as a signed test, so a camera placed below ground level is raised
  // as well.
  if (int16_t(dg_u16(SORTY_CAM_ALT)) < 16) dg_w16(SORTY_CAM_ALT, 16);
}

namespace {

uint16_t ctx_page(uint16_t ptr_at) { return dg_u16(uint16_t(dg_u16(ptr_at) + GC_PAGE)); }

void set_clip_bottoms(uint16_t bottom) {
  dg_w16(uint16_t(dg_u16(SORTY_GFX_CTX_PTR0) + GC_CLIP_BOTTOM), bottom);
  dg_w16(uint16_t(dg_u16(SORTY_GFX_CTX_PTR1) + GC_CLIP_BOTTOM), bottom);
}

void restore_panel_area() { sim_calls.gfx_restore_rect(0, 91, 320, 109); }

void cockpit_switch(bool cockpit) {
  // Row 90 is the last one above the panel, which takes rows 91 to 199. Both contexts must agree,
  // or drawing through one of them would run into the panel.
  set_clip_bottoms(cockpit ? 90 : 199);
  screen_off();
  if (cockpit) {
    restore_panel_area();
    if (sim_view_calls.hud_draw_throttle) sim_view_calls.hud_draw_throttle();
    if (dg_u16(SORTY_LMFD_OFF) == 0 && sim_view_calls.mfd_map_redraw)
      sim_view_calls.mfd_map_redraw(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
    if (dg_u16(SORTY_RMFD_PAGE) == 19) {
      dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
      dg_w16(SORTY_TARGET_SITE, 0xFFFF);
      if (sim_view_calls.mfd_fill) sim_view_calls.mfd_fill(2, 159);
      dg_w16(SORTY_TARGET_DONE, 0);
    }
  } else {
    const uint16_t save = ctx_page(SORTY_SAVE_CTX_PTR), draw = ctx_page(SORTY_GFX_CTX_PTR0);
    // The small saved patch is put back on the drawing page first, because its rows 150 to 199 are
    // part of the area the next line saves.
    blit_rect(save, 0, 150, draw, 0, 150, 33, 50);
    blit_rect(draw, 0, 91, save, 0, 91, 320, 109);
  }
  screen_on();
}

void show_pic(const char *name) {
  if (sim_key_calls.pic_show) sim_key_calls.pic_show(name, 2);
}

void view_change(uint16_t view) {
  screen_off();
  if (view == VIEW_FRONT) {
    show_pic("256pit.pic");
    sim_calls.viv_mac_pit_loaded();
    restore_panel_area();
    // The picture just loaded covers the right display, so the ordnance sprite has to be drawn
    // again on top of it.
    if (ordnance_sprite) {
      const uint16_t ctx = dg_u16(SORTY_SAVE_CTX_PTR);
      sprite_scaled(&mem[uint32_t(cur_dgroup) * 16 + ctx], 169, 110, 77, 60, 0, ordnance_sprite);
    }
    if (sim_view_calls.cockpit_refresh_panels) sim_view_calls.cockpit_refresh_panels();
    cockpit_daynight_recolor();
    pal_mfd_ramp_green();
    dg_w16(SORTY_GLIDE_ROW, 0);
  } else if (view == VIEW_BACK || view == VIEW_LEFT || view == VIEW_RIGHT) {
    show_pic(view == VIEW_BACK ? "256rear.pic" : view == VIEW_LEFT ? "256left.pic" : "256right.pic");
    blit_rect(2, 0, 0, 0, 0, 0, 320, 200);
  } else {
    pal_mfd_ramp_rt();
  }
  screen_on();
  dg_w16(SORTY_VIEW_PREV, view);
}

void keyblit(int16_t sx, int16_t sy, int16_t dx, int16_t dy, int16_t w, int16_t h) {
  if (sim_view_calls.cockpit_keyblit) sim_view_calls.cockpit_keyblit(sx, sy, dx, dy, w, h);
}

void copy_panels(uint16_t view, bool cockpit) {
  const uint16_t p = dg_u8(SORTY_PAGE_FLAG);
  if (cockpit) {
    // The two displays are copied from page p to the other page, so that they do not flicker when
    // the pages alternate.
    blit_rect(p, 74, 110, uint16_t(1 - p), 74, 110, 77, 60);
    blit_rect(p, 169, 110, uint16_t(1 - p), 169, 110, 77, 60);
    if (dg_u16(SORTY_STRIP_PANEL_ON)) {
      blit_rect(2, 32, 91, p, 32, 91, 256, 16);
      keyblit(0, 74, 0, 91, 32, 16);
      keyblit(288, 74, 288, 91, 32, 16);
    }
  } else if (view == VIEW_BACK) {
    // The centre piece is 138 wide from x 91 and ends at 229, where the right-hand key piece
    // begins; the three pieces together span 320.
    blit_rect(2, 91, 0, p, 91, 0, 138, 157);
    keyblit(0, 0, 0, 0, 91, 157);
    keyblit(229, 0, 229, 0, 91, 157);
  } else if (view == VIEW_LEFT || view == VIEW_RIGHT) {
    keyblit(0, 0, 0, 0, 320, 161);
  } else if (view == VIEW_FRONT_BARE) {
    int16_t pts[8];
    for (int i = 0; i < 8; i++) pts[i] = int16_t(dg_u16(uint16_t(SORTY_VIEW_POLY + 2 * i)));
    poly_fill_far(4, pts, 5);
  }
}

}  // namespace

void view_frame() {
  const uint16_t view = dg_u16(SORTY_VIEW_MODE);
  if (viv_shadow_on && sim_view_calls.viv_set_view) sim_view_calls.viv_set_view(view);
  view_camera();

  // Of the named codes just VIEW_FRONT is below 0x40. The cockpit switch runs when this state
  // changes, view_change at each new code, and the switch comes first.
  const bool cockpit = (view & 0xFF) < 0x40;
  if (uint16_t(cockpit ? 1 : 0) != dg_u16(SORTY_COCKPIT_VIEW)) {
    dg_w16(SORTY_COCKPIT_VIEW, cockpit ? 1 : 0);
    cockpit_switch(cockpit);
  }
  if (view != dg_u16(SORTY_VIEW_PREV)) view_change(view);

  // Cleared before the scene is drawn, so that what is read afterwards belongs to this frame.
  dg_w8(SORTY_PROBE_HIT, 0);
  int16_t rows;
  // The heights match the panels that copy_panels adds: 91 rows plus the strip's 16 give 107, and
  // the rear and side pictures take 157 and 161.
  if (cockpit) rows = dg_u16(SORTY_STRIP_PANEL_ON) ? 107 : 91;
  else if (view == VIEW_BACK) rows = 157;
  else if (view == VIEW_LEFT || view == VIEW_RIGHT) rows = 161;
  else rows = 200;
  const uint8_t layout = dg_u8(SORTY_HUD_LAYOUT);
  // Views other than the front one are drawn with layout 0. The saved value is put back after the
  // scene, so the pilot's choice survives.
  if (view != VIEW_FRONT) dg_w8(SORTY_HUD_LAYOUT, 0);
  if (sim_view_calls.scene_draw)
    sim_view_calls.scene_draw(uint16_t(-dg_u16(SORTY_CAM_HEADING)), dg_u16(SORTY_CAM_PITCH),
                              dg_u16(SORTY_CAM_ROLL), dg_s32(SORTY_CAM_X32), dg_s32(SORTY_CAM_Z32),
                              int16_t(dg_u16(SORTY_CAM_ALT)), 0, 0, 320, rows);
  dg_w8(SORTY_VIEW_ZOOM, 0);
  const int16_t delay = int16_t(dg_u16(SORTY_PROBE_DELAY));
  // While the delay runs, the collision word keeps its old value; the probe result is taken over
  // once the count is down to zero.
  if (delay > 0) dg_w16(SORTY_PROBE_DELAY, uint16_t(delay - 1));
  else dg_w8(SORTY_VIEW_COLLISION, dg_u8(SORTY_PROBE_HIT));
  dg_w8(SORTY_HUD_LAYOUT, layout);

  copy_panels(view, cockpit);
  dg_w16(SORTY_DRAW_PAGE, uint16_t(rows));
}

void sim_view_wire() {
  sim_calls.view_frame = view_frame;
  r3d_hooks.sim_matrix_from_angles = sim_matrix_from_angles;
}

// The map display's redraw side, run only inside display passes: the
// terrain cache rendered off-screen with a margin around the map window,
// and the per-refresh redraw of the window at canvas resolution (terrain at
// the interpolated scroll, static symbols shifted by the sub-pixel
// remainder, blips and the aircraft marker at interpolated places), with
// the checks that compare it to the classic map.
#include "vivid/viv_map_state.h"
#include "vivid/viv_interp.h"
#include "vivid/viv_pipe.h"
#include "drivers/pixdrive.h"
#include "flight/cockpit_panel.h"
#include "flight/hud_prim.h"
#include "flight/mfd_map.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include "render3d/edge2d.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_terrain.h"
#include "render3d/sorty_dg.h"
#include <cstdlib>
#include <cstring>

namespace {

const int32_t kClipR[4] = {74, 110, 151, 170};

struct Pair {
  double x, y;
};

// How far the scroll centre at a lies from the cache's centre, in classic pixels. h is map units
// per pixel across; the factor 0.75 makes 4h of z equal 3 rows.
Pair scroll_of(double a) {
  double x, z;
  map_scroll_at(a, &x, &z);
  const double h = map_h(map_zoom());
  return {wrapped(x - mp.cache_a) / h, wrapped(z - mp.cache_b) * 0.75 / h};
}

// The scroll centre sits at screen point 112, 139. An object 10h to its right and 8h further in z
// lands at 122, 145.
Pair blip_pos(double x, double z, double a) {
  double sx, sz;
  map_scroll_at(a, &sx, &sz);
  const double h = map_h(map_zoom());
  return {112.0 + wrapped(x - sx) / h, 139.0 + wrapped(z - sz) * 0.75 / h};
}

// The fraction of v in n-ths of a pixel, counted from the floor also below zero: -0.25 with n = 4
// gives 3. The clamp keeps rounding from ever giving n itself.
int32_t sub_of(double v, int32_t n) {
  const int32_t s = int32_t(std::floor((v - std::floor(v)) * n));
  return s < 0 ? 0 : s > n - 1 ? n - 1 : s;
}

void pos_row(double x, double y, int32_t out[4]) {
  const int32_t n = viv_cv.n;
  // The first pair is the exact place in 1/64 pixel, the second the canvas pixel really drawn. For
  // x = 112.3 and n = 4 they are 7187 and 448 + 1 = 449.
  out[0] = rnd_i(64.0 * x);
  out[1] = rnd_i(64.0 * y);
  out[2] = n * int32_t(std::floor(x)) + sub_of(x, n);
  out[3] = n * int32_t(std::floor(y)) + sub_of(y, n);
}

uint16_t site_count() {
  // Safety: a site count past the site table would plot the records after
  // it as sites.
  return sorty_bound_count(dg_u16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
}

// Overwrites the flight program's own words: draw_statics puts them back from its kept list,
// cache_render leaves that to the sandbox reload at its end.
void set_map_window(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  dg_w16(SORTY_MAP_WIN_X0, uint16_t(x0));
  dg_w16(SORTY_MAP_WIN_Y0, uint16_t(y0));
  dg_w16(SORTY_MAP_WIN_X1, uint16_t(x1));
  dg_w16(SORTY_MAP_WIN_Y1, uint16_t(y1));
}

bool cache_render(MapCache *cache, uint16_t a, uint16_t b) {
  if (!viv_sbx) return false;
  // The render goes to the page being drawn, over the live picture, so the pixels under it are
  // kept first and put back after the grab.
  RectSnap *snap = viv_rect_snap(MAP_CACHE_X, MAP_CACHE_Y, MAP_CACHE_W, MAP_CACHE_H);
  if (!snap) return false;
  const int16_t x1 = MAP_CACHE_X + MAP_CACHE_W - 1, y1 = MAP_CACHE_Y + MAP_CACHE_H - 1;
  const uint16_t mctx = dg_u16(SORTY_MAP_CTX_PTR);
  // Clip and map window are both widened to the cache rectangle; with the normal ones the margin
  // would stay without terrain and sites.
  dg_w16(uint16_t(mctx + GC_CLIP_TOP), MAP_CACHE_Y);
  dg_w16(uint16_t(mctx + GC_CLIP_BOTTOM), uint16_t(y1));
  dg_w16(uint16_t(mctx + GC_CLIP_LEFT), MAP_CACHE_X);
  dg_w16(uint16_t(mctx + GC_CLIP_RIGHT), uint16_t(x1));
  set_map_window(MAP_CACHE_X, MAP_CACHE_Y, x1, y1);
  dg_w16(SORTY_MAP_CX, a);
  dg_w16(SORTY_MAP_CZ, b);
  // The classic background keeps the look of the detail level it was drawn
  // at (the flight draws its first map before it reads the set-up's level,
  // and a change of level redraws nothing), and so does the cache.
  if (mp.bg_detail_ok) dg_w16(SORTY_VIEW_DETAIL, mp.bg_detail);
  const uint16_t ctx = map_drawing_ctx();
  // Filled first so that pixels the terrain leaves uncovered do not show what was on the page
  // before.
  gfx_set_fg(6);
  fill_rows_far(ctx, MAP_CACHE_X, MAP_CACHE_Y, x1, y1);
  // The terrain takes half map units with z reversed: a = b = 16384 gives 8192 and 16384 - 8192 =
  // 8192.
  map_render_terrain(mctx, int16_t(int16_t(a) / 2), int16_t(0x4000 - int16_t(b) / 2),
                     int16_t(9 - map_zoom()));
  const uint16_t n = site_count();
  for (uint16_t i = 1; i < n; i++) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    const uint16_t flags = dg_u16(uint16_t(r + SITE_FLAGS));
    // Only sites with an emitter, flag 0x04 set and 0x80 clear belong to the background: 0x06 is
    // plotted, 0x84 is not. hash_sites covers these same bits, so a new test here needs its bit
    // there too.
    if (dg_u16(uint16_t(r + SITE_EMITTER)) == 0 || (flags & 0x84) != 0x04) continue;
    mfd_map_plot(dg_u16(uint16_t(r + SITE_X)), dg_u16(uint16_t(r + SITE_Z)), (flags & 2) ? 0 : 8, 1);
  }
  // The grab must come before the unsnap, which brings the old picture back.
  const bool ok =
      viv_map_cache_grab(cache, video_page_seg(dg_u16(uint16_t(ctx + GC_PAGE))), MAP_CACHE_X, MAP_CACHE_Y,
                         MAP_CACHE_W, MAP_CACHE_H);
  viv_rect_unsnap(snap);
  viv_sandbox_reload();
  return ok;
}

bool integral(double v) { return v == std::floor(v); }

// The classic bytes of a new cache against the previous one moved by a
// whole number of pixels, over the pairs well inside both.
void overlap_check(int32_t zoom) {
  // There is a previous cache only when checks are on and viv_map_prepare has just replaced a
  // valid one.
  if (!mp.prev_ok) return;
  if (mp.prev_z == zoom && mp.prev_site == mp.site_hash) {
    const double h = map_h(zoom);
    const double fdx = wrapped(double(mp.cache_a) - mp.prev_a) / h;
    const double fdy = wrapped(double(mp.cache_b) - mp.prev_b) * 0.75 / h;
    // Only a move by whole pixels on both axes lets the two pictures be compared byte for byte.
    if (integral(fdx) && integral(fdy)) {
      map_st.overlap_checks++;
      const int32_t dx = int32_t(fdx), dy = int32_t(fdy), w = MAP_CACHE_W, hh = MAP_CACHE_H;
      if (hh > 14) {
        uint64_t diff = 0;
        for (int32_t j = 7; j < hh - 7; j++)
          for (int32_t i = 7; i < w - 7; i++) {
            // Pixel i of the new cache shows the same ground as pixel i + dx of the old one: with
            // dx = 4, 10 is compared with 14. A border of 7 pixels is left out in both.
            const int32_t oi = i + dx, oj = j + dy;
            if (oi < 7 || oj < 7 || oi >= w - 7 || oj >= hh - 7) continue;
            diff += mp.cache.bytes[j * w + i] != mp.prev_cache.bytes[oj * w + oi];
          }
        map_st.overlap_diffs += diff;
        if (diff > map_st.overlap_max) map_st.overlap_max = diff;
      }
    }
  }
  // Freed whether or not it was compared, so each replaced cache is used for one check at most.
  viv_map_cache_free(&mp.prev_cache);
  mp.prev_ok = false;
}

// A cache rendered at the flight program's own centre against the map
// window on the saved-background page.
void terrain_check() {
  MapCache tmp{};
  if (cache_render(&tmp, dg_u16(SORTY_MAP_CX), dg_u16(SORTY_MAP_CZ))) {
    const uint16_t save = dg_u16(SORTY_SAVE_CTX_PTR);
    const uint8_t *page = seg_ptr(video_page_seg(dg_u16(uint16_t(save + GC_PAGE))));
    uint64_t inside = 0, edge = 0;
    for (int32_t j = 0; j < MAP_WH; j++)
      for (int32_t i = 0; i < MAP_WW; i++) {
        // The cache extends MAP_MARGIN pixels beyond the window, so window pixel 0, 0 lies that
        // far in on both axes.
        const uint8_t c = tmp.bytes[(MAP_MARGIN + j) * MAP_CACHE_W + MAP_MARGIN + i];
        if (c == page[(MAP_WY + j) * 320 + MAP_WX + i]) continue;
        // Differences in the outer 7 pixels are counted apart from those inside.
        const bool in = i >= 7 && j >= 7 && i < MAP_WW - 7 && j < MAP_WH - 7;
        (in ? inside : edge)++;
      }
    map_st.terr_checks++;
    map_st.terr_inside += inside;
    map_st.terr_edge += edge;
    if (inside > map_st.terr_inside_max) map_st.terr_inside_max = inside;
  }
  viv_map_cache_free(&tmp);
}

// The window may slide at most 16 classic pixels from the cache's centre before a new cache is
// rendered.
bool within16(Pair p) { return std::fabs(p.x) <= 16.0 && std::fabs(p.y) <= 16.0; }

// --- redraw ---

void replay_classic() {
  // Repeats the log in its order with the logged screen places and no interpolation, to give the
  // classic picture again.
  for (int32_t i = 0; i < mp.fn; i++) {
    const MapLogEntry &e = mp.fl[i];
    const int32_t *v = e.args;
    switch (e.op) {
      case MAP_OP_PLOT:
        mfd_map_plot(uint16_t(v[0]), uint16_t(v[1]), int16_t(v[2]), int16_t(v[3]));
        break;
      case MAP_OP_MARKER:
      case MAP_OP_OWN:
        cockpit_keyblit(int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]), int16_t(v[5]),
                        int16_t(v[6]));
        break;
      case MAP_OP_ROUTE: {
        // The route routine gets the aircraft's position from these data words, so they hold the
        // logged position for the call and are restored after it.
        const uint16_t ox = dg_u16(SORTY_OWN_X), oz = dg_u16(SORTY_OWN_Z);
        dg_w16(SORTY_OWN_X, mp.own_cur.mx);
        dg_w16(SORTY_OWN_Z, mp.own_cur.mz);
        mfd_map_route();
        dg_w16(SORTY_OWN_X, ox);
        dg_w16(SORTY_OWN_Z, oz);
        break;
      }
      case MAP_OP_ARC:
        mfd_map_arc(uint16_t(v[0]), uint16_t(v[1]), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]), int16_t(v[5]),
                    int16_t(v[6]));
        break;
      default:
        break;
    }
  }
}

void replay_check(uint16_t seg) {
  uint8_t *page = seg_ptr(seg);
  // Keeps the window as found, redraws it from background and log, and compares. One differing row
  // is enough to count the frame, and the replayed picture stays on the page.
  for (int32_t j = 0; j < MAP_WH; j++) std::memcpy(mp.win + j * MAP_WW, page + (MAP_WY + j) * 320 + MAP_WX, MAP_WW);
  mfd_map_restore_bg();
  replay_classic();
  map_st.replay_checks++;
  for (int32_t j = 0; j < MAP_WH; j++)
    if (std::memcmp(mp.win + j * MAP_WW, page + (MAP_WY + j) * 320 + MAP_WX, MAP_WW) != 0) {
      map_st.replay_diffs++;
      break;
    }
}

struct Statics {
  uint16_t cx, cz, ox, oz;
};

void statics_op(void *user) {
  const Statics *s = static_cast<const Statics *>(user);
  dg_w16(SORTY_MAP_CX, s->cx);
  dg_w16(SORTY_MAP_CZ, s->cz);
  // A few pixels wider on each side than the clip 74, 110 to 151, 170, so that symbols which the
  // shift moves in over the edge have been drawn.
  set_map_window(70, 106, 154, 173);
  for (int32_t i = 0; i < mp.fn; i++) {
    const MapLogEntry &e = mp.fl[i];
    const int32_t *v = e.args;
    // Tagged plots are left to draw_blip; drawing them here too would show them twice.
    if (e.op == MAP_OP_PLOT && e.tag_cls < 0) {
      mfd_map_plot(uint16_t(v[0]), uint16_t(v[1]), int16_t(v[2]), int16_t(v[3]));
    } else if (e.op == MAP_OP_MARKER) {
      int16_t sx = 0, sy = 0;
      // The logged screen place belongs to the old centre, so the marker is placed again from its
      // map position and skipped when that is off the map. The blit starts one pixel up and left
      // of the point.
      if (mfd_map_to_screen(uint16_t(v[7]), uint16_t(v[8]), &sx, &sy))
        cockpit_keyblit(int16_t(sx - 1), int16_t(sy - 1), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]),
                        int16_t(v[5]), int16_t(v[6]));
    } else if (e.op == MAP_OP_ROUTE) {
      dg_w16(SORTY_OWN_X, s->ox);
      dg_w16(SORTY_OWN_Z, s->oz);
      mfd_map_route();
    } else if (e.op == MAP_OP_ARC) {
      mfd_map_arc(uint16_t(v[0]), uint16_t(v[1]), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]), int16_t(v[5]),
                  int16_t(v[6]));
    }
  }
}

// Saves the shifted draw when nothing would be drawn. The kinds tested must stay the same as those
// statics_op handles.
bool has_statics() {
  for (int32_t i = 0; i < mp.fn; i++) {
    const MapLogEntry &e = mp.fl[i];
    if ((e.op == MAP_OP_PLOT && e.tag_cls < 0) || e.op == MAP_OP_MARKER || e.op == MAP_OP_ROUTE ||
        e.op == MAP_OP_ARC)
      return true;
  }
  return false;
}

void draw_statics(uint16_t seg, double a) {
  if (!has_statics()) return;
  const int32_t zoom = map_zoom();
  const double h = map_h(zoom);
  double X, Z, ox, oz;
  map_scroll_at(a, &X, &Z);
  map_own_at(a, &ox, &oz);
  // Snaps the centre down to a whole pixel in x and to 3 whole rows (4h) in z; the shift below
  // supplies the rest. With h = 2 and n = 4, X = 1001 gives cx = 1000 and a shift of -2, and Z =
  // 1004 gives cz = 1000 and a shift of -6.
  const double cx = std::floor(X / h) * h, cz = std::floor(Z / (4 * h)) * 4 * h;
  Statics s{uint16_t(int32_t(cx)), uint16_t(int32_t(cz)), uint16_t(int32_t(std::floor(ox))),
            uint16_t(int32_t(std::floor(oz)))};
  // The words statics_op overwrites. They must be back before the blips are drawn, as draw_blip
  // tests its bounds against the map window.
  const uint16_t keep_at[8] = {SORTY_MAP_WIN_X0, SORTY_MAP_WIN_Y0, SORTY_MAP_WIN_X1, SORTY_MAP_WIN_Y1,
                               SORTY_MAP_CX,     SORTY_MAP_CZ,     SORTY_OWN_X,      SORTY_OWN_Z};
  uint16_t kept[8];
  for (int i = 0; i < 8; i++) kept[i] = dg_u16(keep_at[i]);
  const int32_t n = viv_cv.n;
  viv_win_shift(seg, 70, 106, 85, 68, -rnd_i(wrapped(X - cx) / h * n), -rnd_i(wrapped(Z - cz) * 0.75 / h * n),
                kClipR, statics_op, &s);
  for (int i = 0; i < 8; i++) dg_w16(keep_at[i], kept[i]);
}

struct PixArgs {
  int16_t x, y;
  uint8_t colour;
  bool big;
};

void op_pix(void *user) {
  const PixArgs *p = static_cast<const PixArgs *>(user);
  hud_pixel(p->x, p->y, p->colour);
  if (!p->big) return;
  hud_pixel(int16_t(p->x + 1), p->y, p->colour);
  hud_pixel(p->x, int16_t(p->y + 1), p->colour);
  hud_pixel(int16_t(p->x + 1), int16_t(p->y + 1), p->colour);
}

struct KeyArgs {
  int16_t v[7];
};

void op_key(void *user) {
  const int16_t *v = static_cast<const KeyArgs *>(user)->v;
  cockpit_keyblit(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

// The aircraft marker's screen place at a.
Pair own_screen(double a) {
  // While the centre is not clamped the two positions are equal and the marker stays at 112, 139;
  // it leaves that point only near the map's edges.
  double x, z, X, Z;
  map_own_at(a, &x, &z);
  map_scroll_at(a, &X, &Z);
  const double h = map_h(map_zoom());
  return {112.0 + wrapped(x - X) / h, 139.0 + wrapped(z - Z) * 0.75 / h};
}

void draw_own(const MapLogEntry &e, double a) {
  const Pair s = own_screen(a);
  const int32_t fx = int32_t(std::floor(s.x)), fy = int32_t(std::floor(s.y));
  // Traced before the visibility test, so a marker outside the window still gets its row.
  if (mp.own_ok && mp.tn < MAP_TRACE_MAX) {
    int32_t v[4], ra[4], rb[4];
    const Pair s0 = own_screen(0.0), s1 = own_screen(1.0);
    pos_row(s.x, s.y, v);
    pos_row(s0.x, s0.y, ra);
    pos_row(s1.x, s1.y, rb);
    viv_map_trace_row(0, 0, v, ra, rb);
  }
  if (fx < 75 || fx > 148 || fy < 111 || fy > 167) return;
  uint16_t heading = mp.own_cur.heading;
  if (mp.own_ok) {
    // The signed 16-bit difference takes the short way round: from 0xFF00 to 0x0100 it is 512, and
    // half of it leads to 0x0000.
    const int16_t d = int16_t(uint16_t(mp.own_cur.heading - mp.own_prev.heading));
    heading = uint16_t(mp.own_prev.heading + rnd_i(double(d) * a));
  }
  const int32_t *v = e.args;
  // Puts one of eight pictures, 4 pixels apart, into bits 0x1C of the source x. Adding 0x1000
  // rounds to the nearest eighth of a turn: heading 0x2000 gives 0x3000 >> 11 = 6, masked to 4,
  // the second picture.
  const int16_t src_x = int16_t((v[2] & ~0x1C) | ((uint16_t(heading + 0x1000) >> 11) & 0x1C));
  KeyArgs k{{int16_t(fx - 1), int16_t(fy - 1), src_x, int16_t(v[3]), int16_t(v[4]), int16_t(v[5]), int16_t(v[6])}};
  const int32_t n = viv_cv.n;
  // With n = 1 there are no sub-pixels to shift by, so the marker is drawn directly.
  if (n >= 2)
    viv_cap_shift(fx - 1, fy - 1, v[4], v[5], sub_of(s.x, n), sub_of(s.y, n), kClipR, op_key, &k);
  else
    op_key(&k);
}

void draw_blip(const MapLogEntry &e, double a) {
  map_st.blips++;
  double x = uint16_t(e.args[0]), z = uint16_t(e.args[1]);
  uint16_t cx, cz;
  // Without a match, whatever the call left in x and z is replaced by the logged place below.
  const bool lerp = viv_interp_cells(e.tag_cls, e.tag_slot, a, &x, &z, &cx, &cz) != 0;
  if (lerp) map_st.blips_lerp++;
  else x = uint16_t(e.args[0]), z = uint16_t(e.args[1]);
  const Pair p = blip_pos(x, z, a);
  if (lerp && mp.own_ok && mp.tn < MAP_TRACE_MAX) {
    int32_t v[4], ra[4], rb[4];
    double x0, z0, x1, z1;
    viv_interp_cells(e.tag_cls, e.tag_slot, 0.0, &x0, &z0, &cx, &cz);
    viv_interp_cells(e.tag_cls, e.tag_slot, 1.0, &x1, &z1, &cx, &cz);
    // Each end is taken with the scroll of its own alpha, so the row holds the blip's true screen
    // places at the start and end of the frame.
    const Pair p0 = blip_pos(x0, z0, 0.0), p1 = blip_pos(x1, z1, 1.0);
    pos_row(p.x, p.y, v);
    pos_row(p0.x, p0.y, ra);
    pos_row(p1.x, p1.y, rb);
    viv_map_trace_row(e.tag_cls == 0 ? 1 : 2, e.tag_slot, v, ra, rb);
  }
  const int32_t fx = int32_t(std::floor(p.x)), fy = int32_t(std::floor(p.y));
  // The upper limits leave room for the second column and row of a big blip. Colour -1 is not
  // drawn, though the blip has been counted and traced by now.
  if (fx < dg_s16(SORTY_MAP_WIN_X0) || fx >= dg_s16(SORTY_MAP_WIN_X1) - 1 || fy < dg_s16(SORTY_MAP_WIN_Y0) ||
      fy >= dg_s16(SORTY_MAP_WIN_Y1) - 1 || e.args[2] == -1)
    return;
  PixArgs pa{int16_t(fx), int16_t(fy), uint8_t(e.args[2]), e.args[3] != 0};
  const int32_t n = viv_cv.n;
  if (n >= 2)
    viv_cap_shift(fx, fy, 2, 2, sub_of(p.x, n), sub_of(p.y, n), kClipR, op_pix, &pa);
  else
    op_pix(&pa);
}

void scroll_values(double a, int32_t out[4]) {
  const double h = map_h(map_zoom());
  const int32_t n = viv_cv.n;
  double X, Z;
  map_scroll_at(a, &X, &Z);
  const Pair d = scroll_of(a);
  // The first pair is the ideal scroll from the map's middle in 1/64 pixel, the second the scroll
  // as drawn in canvas pixels. With h = 2, n = 4 and cache_a = 16584, an X of 16587 gives 6496 and
  // 400 + 6 = 406, both 101.5 pixels.
  out[0] = rnd_i(wrapped(X - 16384) / h * 64);
  out[1] = rnd_i(wrapped(Z - 16384) * 0.75 / h * 64);
  out[2] = n * rnd_i(wrapped(double(mp.cache_a) - 16384) / h) + rnd_i(d.x * n);
  out[3] = n * rnd_i(wrapped(double(mp.cache_b) - 16384) * 0.75 / h) + rnd_i(d.y * n);
}

}  // namespace

void viv_map_prepare(double alpha) {
  // A negative alpha marks a pass that is not a refresh: the scope pass then sees alpha 1 and no
  // display flag.
  if (alpha < 0) {
    mp.pass_alpha = 1.0;
    mp.pass_disp = false;
    return;
  }
  mp.pass_alpha = alpha < 1.0 ? alpha : 1.0;
  mp.pass_disp = viv_sbx;
  if (!viv_sbx || !mp.active) return;
  const int32_t zoom = map_zoom(), n = viv_cv.n;
  // The cache is kept if zoom, canvas scale and background are unchanged and both ends of the
  // frame's scroll are near its centre; every alpha between them is then covered too.
  if (mp.cache_ok && mp.cache_z == zoom && mp.cache_n == n && mp.cache_hash == mp.bg_hash &&
      within16(scroll_of(mp.own_ok ? 0.0 : 1.0)) && within16(scroll_of(1.0)))
    return;
  const uint64_t t0 = map_now_ns();
  const double h = map_h(zoom);
  double X1, Z1;
  map_scroll_at(1.0, &X1, &Z1);
  // Snapped like the static symbols' centre, to h in x and 4h in z, so two caches at one zoom lie
  // whole pixels apart, as overlap_check needs.
  const uint16_t a = uint16_t(int32_t(std::floor(X1 / h) * h));
  const uint16_t b = uint16_t(int32_t(std::floor(Z1 / (4 * h)) * 4 * h));
  const bool check = map_want_check();
  if (check && mp.cache_ok) {
    // The old picture moves aside instead of being rendered over; overlap_check compares it and
    // frees it.
    std::swap(mp.prev_cache, mp.cache);
    mp.prev_ok = true;
    mp.prev_z = mp.cache_z;
    mp.prev_a = mp.cache_a;
    mp.prev_b = mp.cache_b;
    mp.prev_site = mp.cache_site;
  }
  mp.cache_ok = cache_render(&mp.cache, a, b);
  mp.cache_z = zoom;
  mp.cache_n = n;
  mp.cache_a = a;
  mp.cache_b = b;
  mp.cache_hash = mp.bg_hash;
  mp.cache_site = mp.site_hash;
  map_st.renders++;
  // Taken before the checks, so their cost stays out of the render time.
  map_st.ns_render += map_now_ns() - t0;
  if (!check || !mp.cache_ok) return;
  overlap_check(zoom);
  terrain_check();
}

void viv_map_apply(double alpha) {
  mp.tn = 0;
  if (!viv_sbx || !mp.active) return;
  // With the aircraft marker held, the whole map is drawn at alpha 1, blips included, so that
  // nothing moves against a standing scroll.
  const double a = mp.own_ok ? (alpha < 0 ? 0.0 : alpha > 1 ? 1.0 : alpha) : 1.0;
  const uint16_t seg = map_drawing_seg();
  const bool check = map_want_check();
  // Once per sim frame, in its first pass, while the window still has the flight program's
  // picture. chk_done covers the first check, when chk_frame has no frame to compare with yet.
  if (check && (!mp.chk_done || mp.chk_frame != mp.seq)) {
    mp.chk_done = true;
    mp.chk_frame = mp.seq;
    replay_check(seg);
  }
  // Without a cache nothing is drawn over the window.
  if (!mp.cache_ok) return;
  const uint64_t t0 = map_now_ns();
  const int32_t zoom = map_zoom(), n = viv_cv.n;
  const double h = map_h(zoom);
  double X, Z;
  map_scroll_at(a, &X, &Z);
  RectSnap *around = nullptr;
  if (check) {
    // A rectangle somewhat larger than the window, kept to count the pixels that the redraw
    // changes outside its clip.
    around = viv_rect_snap(66, 102, 93, 76);
    uint64_t beyond = 0;
    for (int32_t r = MAP_WY; r < MAP_WY + MAP_WH; r++)
      for (int32_t c = MAP_WX; c < MAP_WX + MAP_WW; c++) {
        // Maps the pixel's middle back to map units, the reverse of blip_pos, to count pixels that
        // look beyond 0 to 32767.
        const double mx = (c + 0.5 - 112) * h + X, mz = (r + 0.5 - 139) / 0.75 * h + Z;
        beyond += mx < 0 || mx > 32767 || mz < 0 || mz > 32767;
      }
    map_st.win_checks++;
    map_st.win_beyond += beyond;
  }
  const Pair d = scroll_of(a);
  // With no scroll offset the window comes from the middle of the cache, MAP_MARGIN pixels in; the
  // offset moves that source in canvas pixels.
  viv_map_cache_put(&mp.cache, seg, MAP_WX, MAP_WY, MAP_WW, MAP_WH, rnd_i(d.x * n) + MAP_MARGIN * n,
                    rnd_i(d.y * n) + MAP_MARGIN * n);
  // Terrain covers the old window, so it goes first; the moving symbols come last and lie over the
  // static ones.
  draw_statics(seg, a);
  for (int32_t i = 0; i < mp.fn; i++) {
    const MapLogEntry &e = mp.fl[i];
    if (e.op == MAP_OP_PLOT && e.tag_cls >= 0) draw_blip(e, a);
    else if (e.op == MAP_OP_OWN) draw_own(e, a);
  }
  if (mp.own_ok && mp.tn < MAP_TRACE_MAX) {
    int32_t v[4], ra[4], rb[4];
    scroll_values(a, v);
    scroll_values(0.0, ra);
    scroll_values(1.0, rb);
    // The index column of a scroll row carries the zoom, since there is no object to number.
    viv_map_trace_row(3, int16_t(zoom), v, ra, rb);
  }
  if (around) {
    map_st.win_outside += uint64_t(viv_rect_changed_outside(around, kClipR));
    viv_rect_drop(around);
  }
  map_st.passes++;
  map_st.ns_pass += map_now_ns() - t0;
}

// The moving map and the control of both cockpit displays. The map window
// is 77 x 60 pixels at (74, 110); its centre lies ahead of the aircraft so
// that more of the way ahead is shown than behind.
#include "flight/mfd_map.h"

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "flight/cockpit_panel.h"
#include "flight/hud_overlay.h"
#include "flight/hud_prim.h"
#include "flight/mfd_pages.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sim_view.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_terrain.h"
#include "render3d/sorty_dg.h"

// Turns world positions into pixels of the map window and decides which page each cockpit display
// shows. mfd_map_redraw picks a centre, draws terrain and site marks, then saves the window, so a
// later frame can restore that picture and put moving marks on top. The projection reads the
// centre and zoom from the shared data segment, so both must be stored before anything is plotted.
// Drawing through the mfd_calls table skips null rows, and mfd_wire hands the routines to the key,
// step and view code.
MfdCalls mfd_calls_default() {
  MfdCalls c = {};
  c.gfx_set_fg = gfx_set_fg;
  c.hud_pixel = hud_pixel;
  c.hud_line_clip = hud_line_clip;
  c.hud_line_full2 = hud_line_full2;
  c.hud_line_view = hud_line_view;
  c.hud_box = hud_box;
  c.hud_fill_rect = hud_fill_rect;
  c.hud_text = hud_text;
  c.hud_text2 = hud_text2;
  c.txt_draw = txt_draw;
  c.hud_num_left = hud_num_left;
  c.hud_num_right = hud_num_right;
  c.mfd_clear = mfd_clear;
  c.mfd_text = mfd_text;
  c.msg_post = msg_post;
  c.hud_lamp_recolor = hud_lamp_recolor;
  c.hud_lamp_update = hud_lamp_update;
  c.cockpit_keyblit = cockpit_keyblit;
  return c;
}

// Rows that mfd_calls_default leaves out stay null, among them the scope and the Vivid hooks, and
// do nothing until another module fills them.
MfdCalls mfd_calls = mfd_calls_default();

namespace {

MfdCalls &k = mfd_calls;

// Drops any result, so a query row such as viv_map_log_on needs its own null test, as log_on does.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

constexpr int16_t WIN_X = 74, WIN_Y = 110, WIN_W = 77, WIN_H = 60;
// The screen point onto which the map centre projects: 38 columns and 29 rows in from the window's
// corner.
constexpr int16_t MAP_CX_SCREEN = 112, MAP_CY_SCREEN = 139;
constexpr int16_t LAMP_TV_ON = 27, LAMP_FLIR = 25;
constexpr int16_t RIGHT_FIRST = 19, RIGHT_LAST = 24;

bool cockpit() { return dg_u16(SORTY_COCKPIT_VIEW) != 0; }
bool log_on() { return k.viv_map_log_on && k.viv_map_log_on(); }

// Shift of the projection, 10 - zoom.
// Safety: a zoom byte outside 0..10 from the segment would make a shift
// the machine does not define; it is held to 0..15.
int shift() {
  // One pixel covers 2^shift map units: zoom 4 gives shift 6, or 64 units.
  int s = 10 - int(dg_u8(SORTY_MAP_ZOOM));
  return s < 0 ? 0 : s > 15 ? 15 : s;
}

uint16_t ctx_page(uint16_t ctx) { return dg_u16(uint16_t(ctx + GC_PAGE)); }

void lamp_set(int16_t lamp, bool on) { call(k.hud_lamp_recolor, dg_u16(SORTY_GFX_CTX_PTR0), lamp, int16_t(on ? 1 : 0)); }

// Lamp of a left page (0, 1) or a right page (19..24).
// Safety: a page number from the segment outside those has no lamp (-1).
int16_t left_lamp(int16_t page) {
  if (page != 0 && page != 1) return -1;
  return dg_s16(uint16_t(SORTY_LMFD_LAMPS + 2 * page));
}
// The table is indexed by the page number itself, so page 19 reads the word 38 bytes past the
// base.
int16_t right_lamp(int16_t page) {
  if (page < RIGHT_FIRST || page > RIGHT_LAST) return -1;
  return dg_s16(uint16_t(SORTY_RMFD_LAMPS + 2 * page));
}

}  // namespace

bool mfd_lamp_lit(int16_t lamp) {
  if (!sorty_index_ok(lamp, SORTY_LAMP_REC_MAX)) return false;
  return dg_u16(uint16_t(sorty_rec(SORTY_LAMP_REC, SORTY_LAMP_REC_SIZE, uint16_t(lamp)) + LAMP_STATE)) != 0;
}

// The difference is taken in 16 bits and read as signed, so points left of the centre come out
// negative. The shift rounds down: one unit left of the centre already lands on column 111.
int16_t mfd_map_sx(uint16_t x) {
  return int16_t((int16_t(x - dg_u16(SORTY_MAP_CX)) >> shift()) + MAP_CX_SCREEN);
}

// Rows are scaled to three quarters of columns. At zoom 4, 640 units are 10 pixels across but 10 *
// 3 >> 2 = 7 rows down.
int16_t mfd_map_sy(uint16_t z) {
  const int16_t d = int16_t(int16_t(z - dg_u16(SORTY_MAP_CZ)) >> shift());
  return int16_t((int16_t(d * 3) >> 2) + MAP_CY_SCREEN);
}

// The log receives the mark before any visibility test. A result of 1 means outside the window
// only; a hidden map gives 0. Colour -1 tests the position without drawing.
int16_t mfd_map_plot(uint16_t x, uint16_t z, int16_t colour, int16_t big) {
  if (log_on()) call(k.viv_map_log_plot, x, z, colour, big);
  if (dg_u16(SORTY_LMFD_OFF) != 0 || !cockpit()) return 0;
  const int16_t sx = mfd_map_sx(x), sy = mfd_map_sy(z);
  // The last column and row count as outside, which leaves room for the second pixel of a big
  // mark: with a right edge of 150, sx stops at 148 and the mark ends at 149.
  if (sx < dg_s16(SORTY_MAP_WIN_X0) || sx >= dg_s16(SORTY_MAP_WIN_X1) - 1 || sy < dg_s16(SORTY_MAP_WIN_Y0) ||
      sy >= dg_s16(SORTY_MAP_WIN_Y1) - 1)
    return 1;
  if (colour == -1) return 0;
  const uint8_t c = uint8_t(colour);
  call(k.hud_pixel, sx, sy, c);
  if (big) {
    call(k.hud_pixel, int16_t(sx + 1), sy, c);
    call(k.hud_pixel, sx, int16_t(sy + 1), c);
    call(k.hud_pixel, int16_t(sx + 1), int16_t(sy + 1), c);
  }
  return 0;
}

// Outside the cockpit the outputs stay untouched; otherwise they are written even when the result
// is false. The window's first column and row count as outside here, unlike in mfd_map_plot.
bool mfd_map_to_screen(uint16_t x, uint16_t z, int16_t *sx, int16_t *sy) {
  if (!cockpit()) return false;
  const int16_t px = mfd_map_sx(x), py = mfd_map_sy(z);
  if (sx) *sx = px;
  if (sy) *sy = py;
  return dg_s16(SORTY_MAP_WIN_X0) < px && px < dg_s16(SORTY_MAP_WIN_X1) - 1 && dg_s16(SORTY_MAP_WIN_Y0) < py &&
         py < dg_s16(SORTY_MAP_WIN_Y1) - 1;
}

// Draws in the current foreground colour, so the caller sets it first. The ends may lie outside
// the window; the clipper gets its edges.
void mfd_map_line(uint16_t x0, uint16_t z0, uint16_t x1, uint16_t z1) {
  call(k.hud_line_clip, mfd_map_sx(x0), mfd_map_sy(z0), mfd_map_sx(x1), mfd_map_sy(z1), dg_s16(SORTY_MAP_WIN_X0),
       dg_s16(SORTY_MAP_WIN_X1), dg_s16(SORTY_MAP_WIN_Y0), dg_s16(SORTY_MAP_WIN_Y1), int16_t(1));
}

// Angles count 256 to a turn and advance by 16, so 0 to 256 gives 17 points and closes the ring.
// With joined zero only the points appear; otherwise the first is plotted and each later one is
// joined to its predecessor.
void mfd_map_arc(uint16_t x, uint16_t z, int16_t radius, int16_t colour, int16_t joined, int16_t start,
                 int16_t end) {
  // Read once, so the opening and closing log calls stay paired around the plots logged between
  // them.
  const bool logged = log_on();
  if (logged) call(k.viv_map_log_arc, x, z, radius, colour, joined, start, end);
  call(k.gfx_set_fg, uint8_t(colour));
  uint16_t prev_x = 0, prev_z = 0;
  bool first = true;
  for (int32_t a = start; a <= end; a += 16) {
    const uint16_t t = uint16_t(a << 8);
    uint16_t px = uint16_t(x + fx_sin_mul(t, radius));
    uint16_t pz = uint16_t(z - fx_cos_mul(t, radius));
    // A coordinate that fell below zero has wrapped to a large unsigned value and is pulled back
    // to the map edge: 100 - 300 becomes 65336, then 0.
    if (px > 0xC000) px = 0;
    if (pz > 0xC000) pz = 0;
    if (first || joined == 0)
      mfd_map_plot(px, pz, colour, 0);
    else
      mfd_map_line(px, pz, prev_x, prev_z);
    first = false;
    prev_x = px;
    prev_z = pz;
  }
  if (logged) call(k.viv_map_log_arc_end);
}

void mfd_map_route() {
  if (log_on()) call(k.viv_map_log_route);
  const uint16_t index = dg_u16(SORTY_WP_ACTIVE);
  // The index is unsigned, so a negative one is rejected here too.
  if (dg_u16(SORTY_LMFD_OFF) != 0 || index > 3) return;
  uint16_t px = dg_u16(SORTY_OWN_X), pz = dg_u16(SORTY_OWN_Z);
  bool first = true;
  for (uint16_t i = index; i <= 3; i++) {
    const uint16_t wx = dg_u16(uint16_t(SORTY_WAYPOINTS + 4 * i)), wz = dg_u16(uint16_t(SORTY_WAYPOINTS + 4 * i + 2));
    // A waypoint with x zero counts as unset. The previous point is kept, so the next line bridges
    // the gap.
    if (wx == 0) continue;
    call(k.gfx_set_fg, uint8_t(first ? 15 : 10));
    mfd_map_line(px, pz, wx, wz);
    first = false;
    px = wx;
    pz = wz;
  }
}

// The log restarts because whatever has been plotted so far now belongs to the saved background.
void mfd_map_save_bg() {
  blit_rect(ctx_page(hud_cur_ctx()), WIN_X, WIN_Y, ctx_page(dg_u16(SORTY_SAVE_CTX_PTR)), WIN_X, WIN_Y, WIN_W, WIN_H);
  if (viv_shadow_on) call(k.viv_window_save, WIN_X, WIN_Y, WIN_W, WIN_H);
  if (log_on()) call(k.viv_map_log_reset);
}

// Copies to the page being drawn now, wiping marks added since the save; the log restarts to
// match.
void mfd_map_restore_bg() {
  blit_rect(ctx_page(dg_u16(SORTY_SAVE_CTX_PTR)), WIN_X, WIN_Y, ctx_page(hud_cur_ctx()), WIN_X, WIN_Y, WIN_W, WIN_H);
  if (viv_shadow_on) call(k.viv_window_restore, WIN_X, WIN_Y, WIN_W, WIN_H);
  if (log_on()) call(k.viv_map_log_reset);
}

void mfd_map_redraw(uint16_t x, uint16_t z) {
  // Set before the cockpit test, so the map becomes the left page even when nothing can be drawn.
  dg_w16(SORTY_LMFD_OFF, 0);
  if (!cockpit()) return;
  dg_w16(SORTY_PART_STATE, 0);
  dg_w16(uint16_t(SORTY_PART_STATE + 2), 0);
  call(k.mfd_clear, int16_t(1), uint8_t(6));
  const int zoom = dg_u8(SORTY_MAP_ZOOM);
  // Safety: the shifts are held to what a 16-bit word can take.
  const int s = zoom > 9 ? 0 : 9 - zoom;
  // Half the window's width in map units, used to keep the view on the map. At zoom 4 it is 77 *
  // 32 = 2464, or 38.5 pixels of 64 units.
  const int16_t m = int16_t(77 << s);
  // How far the centre lies ahead of the aircraft. It halves with each zoom step, so on screen it
  // stays 32 pixels sideways or 24 rows up or down.
  const int16_t r = int16_t(0x8000 >> (zoom > 15 ? 15 : zoom));
  const uint16_t h = dg_u16(SORTY_OWN_HEADING);
  const int16_t cx = fx_clamp_wrap(int16_t(x + fx_sin_mul(h, r)), m, int16_t(0x7FFF - m));
  // Half the height, 30 rows, enlarged by 4/3 to undo the row scaling in mfd_map_sy: 2560 units at
  // zoom 4.
  const int16_t n = int16_t(((60 << s) / 3) * 4);
  const int16_t cz = fx_clamp_wrap(int16_t(z - fx_cos_mul(h, r)), n, int16_t(0x7FFF - n));
  dg_w16(SORTY_MAP_CX, uint16_t(cx));
  dg_w16(SORTY_MAP_CZ, uint16_t(cz));
  // The terrain renderer works in halved units with z running the other way. Halving the
  // coordinates takes one off the shift, hence 9 - zoom against the 10 - zoom of the plotted
  // marks.
  map_render_terrain(dg_u16(SORTY_MAP_CTX_PTR), int16_t(cx / 2), int16_t(0x4000 - cz / 2),
                     int16_t(9 - dg_s16(SORTY_MAP_ZOOM)));
  if (log_on()) call(k.viv_map_terrain_drawn);
  const uint16_t count = sorty_bound_count(dg_u16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
  for (uint16_t i = 1; i < count; i++) {
    const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    const uint16_t flags = dg_u16(uint16_t(rec + SITE_FLAGS));
    // Only emitters with flag bit 4 set and bit 0x80 clear are marked.
    if (dg_u16(uint16_t(rec + SITE_EMITTER)) == 0 || (flags & 0x84) != 4) continue;
    mfd_map_plot(dg_u16(uint16_t(rec + SITE_X)), dg_u16(uint16_t(rec + SITE_Z)), (flags & 2) ? 0 : 8, 1);
  }
  // Comes after the site marks so that restoring the background brings them back as well.
  mfd_map_save_bg();
}

// In views with bit 0x80 the key moves the camera instead. Otherwise it acts on the page shown:
// the map stops at zoom 9 and needs a redraw because its saved background has the old scale, while
// the scope stops at 7.
void mfd_zoom_in() {
  if (dg_u16(SORTY_VIEW_MODE) & 0x80) {
    dg_w16(SORTY_CAM_SHIFT, uint16_t(dg_u16(SORTY_CAM_SHIFT) - 1));
    return;
  }
  if (dg_u16(SORTY_LMFD_OFF) == 0) {
    if (dg_s16(SORTY_MAP_ZOOM) <= 8) {
      dg_w16(SORTY_MAP_ZOOM, uint16_t(dg_s16(SORTY_MAP_ZOOM) + 1));
      mfd_map_redraw(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
    }
  } else if (dg_u16(SORTY_LMFD_OFF) == 1 && dg_s16(SORTY_SCOPE_ZOOM) <= 6) {
    dg_w16(SORTY_SCOPE_ZOOM, uint16_t(dg_s16(SORTY_SCOPE_ZOOM) + 1));
  }
}

void mfd_zoom_out() {
  if (dg_u16(SORTY_VIEW_MODE) & 0x80) {
    dg_w16(SORTY_CAM_SHIFT, uint16_t(dg_u16(SORTY_CAM_SHIFT) + 1));
    return;
  }
  if (dg_u16(SORTY_LMFD_OFF) == 0) {
    // Zoom 2 is the floor for the centring in mfd_map_redraw: at zoom 1 the margin would be 19712,
    // above its own upper limit of 13055.
    if (dg_s16(SORTY_MAP_ZOOM) > 2) {
      dg_w16(SORTY_MAP_ZOOM, uint16_t(dg_s16(SORTY_MAP_ZOOM) - 1));
      mfd_map_redraw(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
    }
  } else if (dg_u16(SORTY_LMFD_OFF) == 1 && dg_s16(SORTY_SCOPE_ZOOM) != 0) {
    dg_w16(SORTY_SCOPE_ZOOM, uint16_t(dg_s16(SORTY_SCOPE_ZOOM) - 1));
  }
}

void mfd_init_geometry() {
  dg_w16(SORTY_LMFD_OFF, 0);
  dg_w16(SORTY_MAP_WIN_X0, 74);
  dg_w16(SORTY_MAP_WIN_Y0, 110);
  // The right and bottom edges are inclusive: 74 + 77 - 1 = 150 and 110 + 60 - 1 = 169.
  dg_w16(SORTY_MAP_WIN_X1, 150);
  dg_w16(SORTY_MAP_WIN_Y1, 169);
  dg_w16(SORTY_MAP_WIN_W, 77);
  dg_w16(SORTY_MAP_WIN_H, 60);
  // Raises the starting zoom by one and draws the first map, so the page and window edges must be
  // set before it.
  mfd_zoom_in();
}

void mfd_left_select(int16_t page) {
  if (!cockpit()) return;
  // Read before the redraw, which itself overwrites the page word with 0.
  const int16_t old = dg_s16(SORTY_LMFD_OFF);
  if (page != old && left_lamp(old) >= 0) lamp_set(left_lamp(old), false);
  if (page == 0)
    mfd_map_redraw(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
  else if (page == 1)
    call(k.mfd_clear, int16_t(1), uint8_t(0));
  dg_w16(SORTY_LMFD_OFF, uint16_t(page));
  const int16_t lamp = left_lamp(page);
  if (lamp >= 0 && !mfd_lamp_lit(lamp)) lamp_set(lamp, true);
}

void mfd_right_select(int16_t page) {
  if (!cockpit()) return;
  const int16_t old = dg_s16(SORTY_RMFD_PAGE);
  if (page != old) {
    if (right_lamp(old) >= 0) lamp_set(right_lamp(old), false);
    // Page 19 has two further lamps, which go out with it.
    if (old == RIGHT_FIRST) {
      lamp_set(LAMP_TV_ON, false);
      if (mfd_lamp_lit(LAMP_FLIR)) lamp_set(LAMP_FLIR, false);
    }
  }
  switch (page) {
    case 19:
      mfd_tv_label();
      call(k.mfd_clear, int16_t(2), uint8_t(159));
      break;
    case 20: mfd_nav_page(); break;
    case 21: mfd_weapons_page(); break;
    case 24: mfd_objectives_page(); break;
    default: break;
  }
  dg_w16(SORTY_RMFD_PAGE, uint16_t(page));
  const int16_t lamp = right_lamp(page);
  // A page lamp that is already lit ends the work here, so selecting the shown page again redraws
  // its content without touching lamps.
  if (lamp < 0 || mfd_lamp_lit(lamp)) return;
  lamp_set(lamp, true);
  if (page == RIGHT_FIRST) {
    lamp_set(LAMP_TV_ON, true);
    if (dg_u16(SORTY_FLIR_ON) != 0 && !mfd_lamp_lit(LAMP_FLIR)) lamp_set(LAMP_FLIR, true);
  }
}

// Page 22 stands for the damage lamps, updated whichever page is shown: damage bits 0x05 give
// links 10 and 12 the value 41 and the other five 10. The display is redrawn only if it shows the
// given page.
void mfd_refresh(int16_t page) {
  if (page == 22) {
    const uint16_t bits = dg_u16(SORTY_DAMAGE_BITS);
    for (int16_t i = 0; i < 7; i++) call(k.hud_lamp_update, int16_t(10 + i), int16_t((bits >> i) & 1 ? 41 : 10));
  }
  if (page == dg_s16(SORTY_RMFD_PAGE)) mfd_right_select(page);
}

// Positive values grow right from column 86, negative ones left from 136, at two units a pixel: 40
// fills 86 to 106, -40 fills 116 to 136. Zero draws nothing, and old bars are not erased here.
void hud_threat_bar(int16_t value, uint8_t colour, int16_t y0, int16_t y1) {
  if (!cockpit()) return;
  const uint16_t ctx = dg_u16(SORTY_GFX_CTX_PTR0);
  dg_w16(uint16_t(ctx + GC_COLOUR), colour);
  if (value > 0)
    fill_rows_far(ctx, 86, int16_t(y0 + 187), int16_t(86 + (value >> 1)), int16_t(y1 + 187));
  else if (value < 0)
    fill_rows_far(ctx, int16_t(136 + (int16_t(value + 1) >> 1)), int16_t(y0 + 187), 136, int16_t(y1 + 187));
}

void mfd_tv_label() {
  if (!cockpit()) return;
  switch (dg_u16(SORTY_TV_CAM_DIR)) {
    case 0x0000: msg_set(SORTY_TV_LABEL_0); break;
    case 0x4000: msg_set(SORTY_TV_LABEL_4000); break;
    case 0x8000: msg_set(SORTY_TV_LABEL_8000); break;
    case 0xC000: msg_set(SORTY_TV_LABEL_C000); break;
    default: break;
  }
  const uint16_t ctx = dg_u16(SORTY_GFX_CTX_PTR0);
  // The page-0 context is shared with other drawing, so its mode and background are put back after
  // the label.
  const uint16_t mode = dg_u16(uint16_t(ctx + GC_MODE)), bg = dg_u16(uint16_t(ctx + GC_BACKGROUND));
  const bool bright = dg_u16(SORTY_TV_LABEL_STYLE) == 1;
  dg_w16(uint16_t(ctx + GC_MODE), 1);
  dg_w16(uint16_t(ctx + GC_BACKGROUND), bright ? 46 : 44);
  call(k.txt_draw, ctx, SORTY_MSG_BUF, int16_t(197), int16_t(193), uint8_t(bright ? 47 : 45));
  dg_w16(uint16_t(ctx + GC_MODE), mode);
  dg_w16(uint16_t(ctx + GC_BACKGROUND), bg);
}

// One pixel stands for 135 units, so 10000 reaches column 244 and less than 135 draws nothing.
// mfd_nav_page paints the longest bar first and lays shorter ones over it, leaving each leg's
// share visible.
void mfd_fuel_bar(int16_t value, uint8_t colour) {
  const int16_t c = fx_clamp_wrap(value, 0, 10000);
  if (c <= 134) return;
  call(k.gfx_set_fg, colour);
  fill_rows_far(hud_cur_ctx(), 170, 164, int16_t(170 + c / 135), 167);
}

// The tables are separate, so a routine used from two areas, such as mfd_map_redraw, needs a row
// in each.
void mfd_wire() {
  sim_calls.hud_overlay_frame = hud_overlay_frame;
  sim_step_calls.mfd_init_geometry = mfd_init_geometry;
  sim_step_calls.mfd_objectives_page = mfd_objectives_page;
  sim_step_calls.screen_on = screen_on;
  sim_step_calls.screen_off = screen_off;
  sim_step_calls.mfd_map_to_screen = mfd_map_to_screen;
  sim_step_calls.mfd_map_restore_bg = mfd_map_restore_bg;
  sim_step_calls.mfd_map_redraw = mfd_map_redraw;
  sim_step_calls.mfd_map_route = mfd_map_route;
  sim_key_calls.mfd_refresh = mfd_refresh;
  sim_key_calls.mfd_right_select = mfd_right_select;
  sim_key_calls.mfd_left_select = mfd_left_select;
  sim_key_calls.mfd_zoom_in = mfd_zoom_in;
  sim_key_calls.mfd_zoom_out = mfd_zoom_out;
  sim_key_calls.mfd_tv_label = mfd_tv_label;
  sim_key_calls.mfd_weapons_page = mfd_weapons_page;
  sim_key_calls.mfd_nav_page = mfd_nav_page;
  sim_view_calls.mfd_map_redraw = mfd_map_redraw;
  sim_view_calls.mfd_fill = mfd_fill;
}

// The object overlay drawn after the world objects of each 3D view: its
// projection of map points, the boxes on weapons in flight, gun tracers
// with the rounds' hits, the explosion sprite, the ground and air target
// symbols with their lock states, the bomb sight, the threat and delivery
// labels, reconnaissance photos and the TV page's scene.
#include <cstdio>

#include "flight/sim_adapt.h"
#include "flight/sim_keys.h"
#include "flight/sim_wpn.h"
#include "flight/sim_wpn_lib.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_world.h"
#include "render3d/sorty_dg.h"

namespace {

// Word offsets within a gun round's record: position, then the movement that gun_rounds halves for
// the tracer's far end. GR_X doubles as the in-use mark. Writing 0 there frees the slot, so a
// position has to be read before it is cleared.
constexpr uint16_t GR_X = 0, GR_Z = 2, GR_ALT = 4, GR_DX = 6, GR_DZ = 8, GR_DALT = 10;
constexpr uint16_t UNIT_F_AIRBORNE = 0x02, UNIT_F_CHASED = 0x10;
constexpr uint16_t CTX_MODE = 2, CTX_BG = 6;
constexpr int16_t SHAPE_RECT = 0, SHAPE_HEX = 1;
// Both are colour numbers passed to set_fg, not states. LOCKED marks a target near enough to hit,
// UNSUITED one the selected store cannot serve.
constexpr int16_t LOCKED = 41, UNSUITED = 6;

// The last impact point the frame computed (the bomb sight's range bar
// measures from it).
uint16_t last_ix, last_iz;

bool shadow() { return r3d_viv_shadow(); }
bool cockpit() { return dg_u16(SORTY_COCKPIT_VIEW) != 0; }
uint8_t hud() { return dg_u8(SORTY_HUD_COLOUR); }
int16_t sx() { return dg_s16(SORTY_PROJ_SX); }
int16_t sy() { return dg_s16(SORTY_PROJ_SY); }
int16_t depth() { return dg_s16(SORTY_PROJ_DEPTH); }
// An SX of -1 is the off-screen mark that r3d_project_point leaves. SY and depth say nothing about
// visibility: for a point behind the eye they still hold the values of an earlier projection.
bool on_screen() { return sx() != -1; }
uint16_t fc() { return dg_u16(SORTY_FRAME_COUNT); }

void set_fg(int16_t c) {
  if (wpn_calls.gfx_set_fg) wpn_calls.gfx_set_fg(c);
}
void line_win(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (wpn_calls.hud_line_win) wpn_calls.hud_line_win(x0, y0, x1, y1);
}
void text2(int16_t x, int16_t y, int16_t colour, uint16_t text) {
  if (wpn_calls.hud_text2) wpn_calls.hud_text2(x, y, colour, text);
}
// Safety: a text without its end is measured to the message room only.
uint16_t text_len(uint16_t text) {
  uint16_t n = 0;
  while (n < SORTY_MSG_BUF_LEN && dg_u8(uint16_t(text + n))) n++;
  return n;
}
// The text of string-table entry i (a site's name or a class name).
// Safety: the index is kept within the table's 128 entries.
uint16_t name_text(uint16_t i) { return dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * (i & 0x7F))); }
// ctx_ptr is the address of a word that holds the context's address, so the field is reached
// through one extra read.
void set_ctx_word(uint16_t ctx_ptr, uint16_t field, uint16_t v) {
  dg_w16(uint16_t(dg_u16(ctx_ptr) + field), v);
}

// The result stays in the shared projection words, so it must be used or copied before anything
// else projects a point. Sites are taken at altitude 0.
void project_site(uint16_t t) {
  const uint16_t r = site_rec(t);
  r3d_project_point(dg_s16(uint16_t(r + SITE_X)), dg_s16(uint16_t(r + SITE_Z)), 0);
}
// The point 128 map units beyond site t along the own heading, at the own
// altitude, with a diamond when it is on screen.
void beyond_diamond(uint16_t t) {
  // Heading 0 points toward falling z, hence the sine added to x and the cosine subtracted from z.
  // At heading 0 the point lies about 128 units below the site's z, at 0x4000 about 128 above its
  // x.
  const uint16_t r = site_rec(t), h = dg_u16(SORTY_OWN_HEADING);
  r3d_project_point(int16_t(dg_u16(uint16_t(r + SITE_X)) + fx_sin_mul(h, 128)),
                    int16_t(dg_u16(uint16_t(r + SITE_Z)) - fx_cos_mul(h, 128)), int16_t(dg_u16(SORTY_OWN_VIEW_ALT)));
  if (on_screen()) hud_draw_diamond();
}

}  // namespace

// Labels the point projected last, so the caller must project just before the call. The callers
// pass a size that grows from frame to frame, which makes the hexagon spread like a ping.
void hud_ping_label(uint16_t text, int16_t colour, int16_t size) {
  if (!on_screen()) return;
  const int16_t x = sx(), y = sy();
  // The hexagon is dropped as a whole when any part would leave columns 0 to 319 or rows 0 to 92.
  // The text has a tighter window of its own, so either can appear without the other.
  if (x - size >= 0 && x + size <= 319 && y - size >= 0 && y + size <= 92) hud_target_box(x, y, size, SHAPE_HEX, colour);
  // Two columns to the left per character centres the text, as a character takes four columns. Its
  // colour comes from SORTY_THREAT_COLOUR, not from the colour argument, so callers have to set
  // that word too.
  if (x > 20 && x < 280 && y > 0 && y < 76)
    text2(int16_t(x - 2 * text_len(text)), int16_t(y + 5), dg_s16(SORTY_THREAT_COLOUR), text);
}

void hud_update_aspect_label() {
  // Rounds the angle between heading and aim to the nearest quarter turn; adding 0x2000, half a
  // quarter, does the rounding. A difference of 0x3000 becomes 0x5000, quarter 1, and the
  // direction stored is 0xC000.
  const uint16_t q = uint16_t(uint16_t(dg_u16(SORTY_OWN_HEADING) - dg_u16(SORTY_TV_AIM) + 0x2000) >> 14) & 3;
  const uint16_t dir = uint16_t(-int32_t(q) * 0x4000);
  // The label is redrawn just when the quarter changes, not on each frame.
  if (dir == dg_u16(SORTY_TV_CAM_DIR)) return;
  dg_w16(SORTY_TV_CAM_DIR, dir);
  if (wpn_calls.mfd_tv_label) wpn_calls.mfd_tv_label();
}

namespace {

int16_t tv_colour() { return dg_u16(SORTY_FLIR_ON) ? 0 : hud(); }

// The animated offset of the seeker cross or the lock bracket: the table
// value of the current step, the step then advanced (0 after 5).
int16_t anim_step(uint16_t tab) {
  // The step word is shared by the cross and the bracket, so a call of hud_lock_indicator that
  // animates both advances it twice. A stored step above 5 restarts at 0, which keeps the read
  // within the six entries.
  uint16_t step = dg_u16(SORTY_TV_ANIM);
  if (step > 5) step = 0;
  const int16_t t = dg_s16(uint16_t(tab + 2 * step));
  dg_w16(SORTY_TV_ANIM, step >= 5 ? 0 : uint16_t(step + 1));
  return t;
}

}  // namespace

void hud_seeker_cross(bool animate) {
  if (!cockpit()) return;
  set_fg(tv_colour());
  // The cross is centred on column 207, row 140. At rest its arms begin one pixel from the centre;
  // a table value of 4 moves the inner ends to columns 202 and 212, and the rows move alike.
  int16_t b = 208, c = 206;
  if (animate) {
    const int16_t t = anim_step(SORTY_TV_CROSS_TAB);
    c = int16_t(206 - t);
    b = int16_t(208 + t);
  }
  line_win(int16_t(c - 6), 140, c, 140);
  line_win(b, 140, int16_t(b + 6), 140);
  line_win(207, int16_t(c - 73), 207, int16_t(c - 67));
  line_win(207, int16_t(b - 67), 207, int16_t(b - 61));
}

void hud_lock_bracket(bool animate) {
  set_fg(tv_colour());
  // Without animation the first table entry is used and the shared step is left alone.
  const int16_t c = animate ? anim_step(SORTY_TV_BRACKET_TAB) : dg_s16(SORTY_TV_BRACKET_TAB);
  // The half height is three quarters of the half width: 20 across gives 15 down. The edges are
  // then held to the display's area, columns 169 to 245 and rows 110 to 169, so a wide bracket
  // stops at the border.
  const int16_t e = int16_t(c - (c >> 2));
  const int16_t x0 = fx_clamp_wrap(int16_t(207 - c), 169, 245), x1 = fx_clamp_wrap(int16_t(207 + c), 169, 245);
  const int16_t y0 = fx_clamp_wrap(int16_t(140 - e), 110, 169), y1 = fx_clamp_wrap(int16_t(140 + e), 110, 169);
  line_win(x0, y0, x1, y0);
  line_win(x1, y0, x1, y1);
  line_win(x1, y1, x0, y1);
  line_win(x0, y1, x0, y0);
}

namespace {

void lock_lamp(bool lit) {
  // Lamp 3 is recoloured through two contexts, the first graphics context and the save context, so
  // that both carry the same lamp state.
  if (!wpn_calls.hud_lamp_recolor) return;
  wpn_calls.hud_lamp_recolor(dg_u16(SORTY_GFX_CTX_PTR0), 3, lit);
  wpn_calls.hud_lamp_recolor(dg_u16(SORTY_SAVE_CTX_PTR), 3, lit);
}
bool lock_lamp_lit() { return dg_u16(uint16_t(SORTY_LAMP_REC + 3 * SORTY_LAMP_REC_SIZE + LAMP_STATE)) != 0; }

bool class27_followed() {
  // The slot range is tested before the record is read, since the followed slot may be no valid
  // index. A slot whose life has run out no longer counts as followed.
  const uint16_t slot = dg_u16(SORTY_WEAPON_VIEW_TRACK);
  if (slot < 9 || slot >= SORTY_TRACK_SLOT_MAX) return false;
  const uint16_t s = track_rec(slot);
  return dg_u16(uint16_t(s + TS_LIFE)) != 0 && dg_s16(uint16_t(s + TS_CLASS)) == 27;
}

}  // namespace

void hud_lock_indicator(bool bracket, bool steady) {
  if (!cockpit()) return;
  // Relies on SORTY_GROUND_LOCK having been settled earlier in the frame by ground_box or
  // air_mode. The seeker cross depends on the followed weapon alone and can appear without a lock.
  if (!dg_u16(SORTY_TV_REAIMED) && class27_followed() && dg_u16(SORTY_TV_CAM_MODE) == 4) hud_seeker_cross(true);
  if (dg_u16(SORTY_GROUND_LOCK)) {
    if (bracket) hud_lock_bracket(steady);
    // A steady lock holds the lamp lit; otherwise it is lit on odd frames and dark on even ones.
    // The next test saves recolouring a lamp that is already steadily lit.
    const bool lit = steady || (fc() & 1);
    if (!(steady && lock_lamp_lit())) lock_lamp(lit);
  } else if (lock_lamp_lit()) {
    // Reached with no lock while the lamp record still says lit, so the lamp is put out once
    // instead of being recoloured on each frame without a lock.
    lock_lamp(false);
  }
}

namespace {

void view_render(uint16_t id, uint16_t x, uint16_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r, int16_t mode) {
  if (wpn_calls.mfd_view_render) wpn_calls.mfd_view_render(id, x, z, alt, h, p, r, mode, 0);
}

// The blinking caption of the photo and weapon camera views.
void blink_text(uint16_t even, uint16_t odd) {
  // The mode is left at 1 and the background at 46. cockpit_symbols sets the mode back to 2 after
  // the TV page, before the later symbols are drawn.
  set_ctx_word(SORTY_GFX_CTX_PTR0, CTX_MODE, 1);
  set_ctx_word(SORTY_GFX_CTX_PTR0, CTX_BG, 46);
  if (wpn_calls.txt_draw) wpn_calls.txt_draw(dg_u16(SORTY_GFX_CTX_PTR0), (fc() & 1) ? odd : even, 197, 193, 47);
}

// --- step 3: gun rounds ---

int16_t round_dist(uint16_t x, uint16_t z, int16_t alt, uint16_t r) {
  // Adds the x and z differences rather than taking a true distance. Altitude is 32 times finer
  // than map units, hence the shift by 5. A sum that wraps negative counts as farthest: 20000 +
  // 20000 becomes -25536 and returns 32767.
  const int16_t s = int16_t(iabs16(int16_t(x - dg_u16(uint16_t(r + GR_X)))) +
                            iabs16(int16_t(z - dg_u16(uint16_t(r + GR_Z)))) +
                            (iabs16(int16_t(alt - dg_s16(uint16_t(r + GR_ALT)))) >> 5));
  return s < 0 ? int16_t(0x7FFF) : s;
}

// The sign of the timer sets the way explosion() counts: 16 runs down over sixteen frames, while
// -1 is a blast of a single frame.
void explosion_at(uint16_t x, uint16_t z, int16_t alt, int16_t timer) {
  dg_w16(SORTY_EXPL_X, x);
  dg_w16(SORTY_EXPL_Z, z);
  dg_w16(SORTY_EXPL_ALT, uint16_t(alt));
  dg_w16(SORTY_EXPL_TIMER, uint16_t(timer));
}

void own_round_hits(uint16_t r) {
  // The hit radius shrinks with longer frame times and higher enemy levels. With a frame time of
  // 14 the root is 8 and 378 / 8 gives 47; level 0 keeps 47, level 2 divides by 3 and leaves 15.
  const int16_t e1 = int16_t(enemy_lvl() + 1);
  const int16_t root = fx_isqrt(int16_t(4 * frame_time() + 8));
  // Safety: a zero root or enemy level -1 leaves no hit radius.
  const int16_t rr = root ? int16_t(378 / root) : int16_t(0);
  const int16_t lim = e1 ? int16_t(rr / e1) : int16_t(0);
  const uint16_t n = sorty_bound_count(dg_s16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX);
  for (uint16_t l = 0; l < n; l++) {
    const uint16_t u = unit_rec(l);
    const uint16_t fl = dg_u16(uint16_t(u + UNIT_FLAGS));
    if (!(fl & UNIT_F_AIRBORNE)) continue;
    const uint16_t ux = dg_u16(uint16_t(u + UNIT_X)), uz = dg_u16(uint16_t(u + UNIT_Z));
    const int16_t ua = dg_s16(uint16_t(u + UNIT_ALT));
    if (round_dist(ux, uz, ua, r) >= lim) continue;
    dg_w16(uint16_t(u + UNIT_FLAGS), uint16_t(fl | UNIT_F_CHASED));
    if (wpn_calls.dmg_unit_kill) wpn_calls.dmg_unit_kill(l);
    // The text is appended, not set, so it follows whatever the message buffer holds once
    // dmg_unit_kill has returned.
    msg_append_text(TXT_GUN_KILL);
    post(SORTY_MSG_BUF);
    // Frees the round, and the return below ends the search, so one round brings down one unit at
    // most. gun_rounds also sees the zero and skips the ground check.
    dg_w16(uint16_t(r + GR_X), 0);
    explosion_at(ux, uz, ua, 16);
    return;
  }
}

void enemy_round_hits(uint16_t r) {
  const int16_t s =
      round_dist(dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z), int16_t(dg_u16(SORTY_OWN_VIEW_ALT)), r);
  if (s >= 32) return;
  post(TXT_GUN_HIT_SELF);
  // Within the 32 units that count as a hit, the nearer part also does damage: below 8 at level 0,
  // 10 at level 1, 16 at level 2, and the full 32 at level 3.
  const int16_t q = int16_t(4 - enemy_lvl());
  // At level 4 the divisor is 0: no blast, as the radius shrinks to nothing.
  if (q && s < int16_t(32 / q) && wpn_calls.dmg_player_blast) wpn_calls.dmg_player_blast();
  // The blast is placed from the round's own record, so this has to come before the record is
  // freed on the next line.
  explosion_at(dg_u16(uint16_t(r + GR_X)), dg_u16(uint16_t(r + GR_Z)), dg_s16(uint16_t(r + GR_ALT)), -1);
  dg_w16(uint16_t(r + GR_X), 0);
}

void round_on_ground(uint16_t r) {
  // A blast with time left on its timer keeps its place; a finished or single-frame one is
  // replaced by this round's impact.
  if (dg_s16(SORTY_EXPL_TIMER) < 1)
    explosion_at(dg_u16(uint16_t(r + GR_X)), dg_u16(uint16_t(r + GR_Z)), dg_s16(uint16_t(r + GR_ALT)), -1);
  dg_w16(uint16_t(r + GR_X), 0);
  const uint16_t ex = dg_u16(SORTY_EXPL_X), ez = dg_u16(SORTY_EXPL_Z);
  const int16_t j = obj_find_at(ex, ez);
  if (j < 0 || !site_ok(j)) return;
  // Site 0 is exempt from the destroyed test. Any other site that is already destroyed cannot be
  // destroyed again.
  if (j > 0 && (site_flags(uint16_t(j)) & SITE_F_DESTROYED)) return;
  if (!wpn_calls.dmg_wobj_destroyable || !wpn_calls.dmg_wobj_destroyable(0)) return;
  const uint16_t sr = site_rec(uint16_t(j));
  const int16_t dist =
      fx_dist(int16_t(dg_u16(uint16_t(sr + SITE_X)) - ex), int16_t(dg_u16(uint16_t(sr + SITE_Z)) - ez));
  // The reach grows with the suitability value and shrinks with enemy level: a value of 10 at
  // level 1 gives 60 / 3 = 20 units, and a distance of exactly 20 is a miss.
  const int16_t e2 = int16_t(enemy_lvl() + 2);
  // Safety: an enemy level of -2 leaves no blast radius.
  const int16_t lim = e2 ? int16_t(int16_t(suit_of(18, uint16_t(j)) * 6) / e2) : int16_t(0);
  if (dist >= lim) return;
  if (wpn_calls.dmg_object_destroy) wpn_calls.dmg_object_destroy(uint16_t(j));
  msg_append_text(TXT_GUN_GROUND);
  post(SORTY_MSG_BUF);
  // Altitude 0 makes explosion() skip both the sprite and the following of the last unit hit, so
  // for a ground kill the sixteen frames are merely counted down.
  dg_w16(SORTY_EXPL_TIMER, 16);
  dg_w16(SORTY_EXPL_ALT, 0);
}

void gun_rounds() {
  // The first n slots hold the own rounds and the next four those of the air units. The index
  // alone decides which hit test and which tracer colour a round gets.
  const int16_t n = dg_s16(SORTY_GUN_SLOTS);
  // Safety: the own rounds and the air units' four stay within the table.
  if (n < 0 || n + 4 > SORTY_GUN_ROUND_REC_MAX) return;
  for (uint16_t i = 0; i < uint16_t(n + 4); i++) {
    const uint16_t r = sorty_rec(SORTY_GUN_ROUND_REC, SORTY_GUN_ROUND_REC_SIZE, i);
    const uint16_t x = dg_u16(uint16_t(r + GR_X));
    if (!x) continue;
    const uint16_t z = dg_u16(uint16_t(r + GR_Z));
    const int16_t alt = dg_s16(uint16_t(r + GR_ALT));
    r3d_project_point(int16_t(x), int16_t(z), alt);
    // The near end is copied because projecting the far end, half a movement step ahead,
    // overwrites the shared words.
    const int16_t x0 = sx(), y0 = sy();
    if (shadow() && wpn_calls.viv_tracer_p0) wpn_calls.viv_tracer_p0();
    r3d_project_point(int16_t(x + (dg_s16(uint16_t(r + GR_DX)) / 2)), int16_t(z + (dg_s16(uint16_t(r + GR_DZ)) / 2)),
                      int16_t(alt + dg_s16(uint16_t(r + GR_DALT)) / 2));
    const bool own = i < uint16_t(n);
    // The tracer is drawn when both ends are on screen, but the hit tests below run for unseen
    // rounds as well.
    if (x0 != -1 && on_screen()) {
      const int16_t colour = own ? 13 : 41;
      const bool begun = shadow() && wpn_calls.viv_tracer_begin && wpn_calls.viv_tracer_begin();
      set_fg(colour);
      if (wpn_calls.hud_line_view) wpn_calls.hud_line_view(sx(), sy(), x0, y0);
      if (begun && wpn_calls.viv_tracer_end) wpn_calls.viv_tracer_end(colour);
    }
    if (own)
      own_round_hits(r);
    else
      enemy_round_hits(r);
    // The hit tests may just have freed the slot, so its x is read again. The sign bit of the
    // altitude means the round has gone below the ground.
    if (dg_u16(uint16_t(r + GR_X)) && (dg_u16(uint16_t(r + GR_ALT)) & 0x8000)) round_on_ground(r);
  }
}

// --- step 4: the explosion ---

void explosion() {
  int16_t t = dg_s16(SORTY_EXPL_TIMER);
  if (t != 0) {
    const int16_t l = dg_s16(SORTY_LAST_UNIT_HIT);
    // While the blast is above ground and a last unit hit is recorded, it is moved to that unit's
    // present position, so the sprite travels with the falling aircraft.
    if (dg_s16(SORTY_EXPL_ALT) > 0 && l >= 0 && sorty_index_ok(l, SORTY_UNIT_REC_MAX)) {
      const uint16_t u = unit_rec(uint16_t(l));
      dg_w16(SORTY_EXPL_X, dg_u16(uint16_t(u + UNIT_X)));
      dg_w16(SORTY_EXPL_Z, dg_u16(uint16_t(u + UNIT_Z)));
      dg_w16(SORTY_EXPL_ALT, dg_u16(uint16_t(u + UNIT_ALT)));
    }
    const int16_t ea = dg_s16(SORTY_EXPL_ALT);
    r3d_project_point(dg_s16(SORTY_EXPL_X), dg_s16(SORTY_EXPL_Z), ea);
    if (on_screen() && ea > 0) {
      const int16_t dp = depth();
      // Nearer blasts are larger: a depth of -16 gives size 16, -64 gives 4. The sprite's last
      // argument is its age, 0 at timer 16 and 15 at timer 1 or -1.
      const int16_t size = dp ? iabs16(int16_t(256 / dp)) : int16_t(0);
      if (shadow() && wpn_calls.viv_expl_pending) wpn_calls.viv_expl_pending(dp);
      fx_explosion_sprite(sx(), sy(), size, uint16_t(16 - iabs16(t)));
    }
    // Moves toward zero from either side. On reaching it the last unit hit is forgotten, so a
    // later blast is not pulled to an old target.
    t = int16_t(t > 0 ? t - 1 : t + 1);
    dg_w16(SORTY_EXPL_TIMER, uint16_t(t));
    if (t == 0) dg_w16(SORTY_LAST_UNIT_HIT, 0xFFFF);
  }
  if (dg_s16(SORTY_EXPL_TIMER) == 0) dg_w16(SORTY_TARGET_DONE_FLAG, 0);
  // Closes what obj_overlay_frame opened with the argument 1 before the track boxes. It stands
  // outside the timer test because the pair must match on frames without a blast too.
  if (shadow() && wpn_calls.viv_wide_ovl) wpn_calls.viv_wide_ovl(0);
}

// --- the selected store ---

struct Sel {
  // kind comes from the class record's seeker word and is compared with fixed numbers below: 4
  // needs a site with an emitter, 5 a ship, and 7 takes its lock in air_mode.
  int16_t store, count, cls, kind, range;
};
Sel selected() {
  Sel s{};
  // A station is two words, store index and count; the mask keeps the bay within four of them. If
  // the class fails class_ok, kind and range stay 0.
  const uint16_t st = uint16_t(SORTY_STATIONS + 4 * (dg_u16(SORTY_SEL_BAY) & 3));
  s.store = dg_s16(st);
  s.count = dg_s16(uint16_t(st + 2));
  if (sorty_index_ok(s.store, SORTY_STORE_REC_MAX)) s.cls = dg_s16(uint16_t(store_rec(s.store) + STORE_CLASS));
  if (class_ok(s.cls)) {
    s.kind = dg_s16(uint16_t(wclass_rec(s.cls) + WCLASS_SEEKER));
    s.range = dg_s16(uint16_t(wclass_rec(s.cls) + WCLASS_RANGE));
  }
  return s;
}

// --- step 6: the ground target's box ---

void ground_box(const Sel &sel, uint16_t t) {
  // Picks the box by a chain of tests whose order matters: a useless store first, then range, then
  // the special classes, and last the aiming circle. A hexagon goes together with setting
  // SORTY_GROUND_LOCK, a rectangle means no lock.
  project_site(t);
  const int16_t u = wpn_suit(uint16_t(sel.store), t);
  const int16_t size = u ? int16_t(u + 5) : int16_t(9);
  const bool on = on_screen();
  // Copied at once because the distance call and beyond_diamond further down can replace the
  // projection words.
  const int16_t x = sx(), y = sy(), dp = depth();
  auto box = [&](int16_t shape, int16_t colour) {
    if (on) hud_target_box(x, y, size, shape, colour);
  };
  // With class -1 no weapon is being judged, so the box keeps the HUD colour instead of the
  // unsuited one.
  const int16_t plain = sel.cls == -1 ? int16_t(hud()) : UNSUITED;
  if (u == 0 || sel.count == 0 || (sel.kind == 5 && !obj_cls_ship(t))) {
    box(SHAPE_RECT, plain);
  } else if (sel.kind == 4 && dg_u16(uint16_t(site_rec(t) + SITE_EMITTER)) == 0) {
    box(SHAPE_RECT, plain);
  } else if (int16_t(dp / -7) >= sel.range) {
    box(SHAPE_RECT, hud());
  } else if (sel.cls == 28) {
    const int16_t d = wpn_site_dist(t);
    // The reach for class 28 depends on height: altitude 3200 gives 100 * 5 = 500 units. The lock
    // is taken inside 500 and the colour turns to LOCKED inside 250.
    const int16_t reach = int16_t((dg_u16(SORTY_OWN_VIEW_ALT) / 32) * 5);
    if (d < reach && dp < 0) {
      dg_w16(SORTY_GROUND_LOCK, 1);
      box(SHAPE_HEX, d < reach / 2 ? LOCKED : int16_t(hud()));
    } else {
      box(SHAPE_RECT, hud());
    }
    beyond_diamond(t);
  } else if (sel.kind == 7) {
    box(SHAPE_RECT, hud());
  } else if (on && fx_dist(int16_t(x - 160), int16_t(y - 52)) <= 47) {
    // The site lies within 47 pixels of column 160, row 52. The lock starts farther out than the
    // LOCKED colour: with range 10, depth -60 passes the range test (60 / 7 = 8) but keeps the HUD
    // colour (60 / 4 = 15), while -36 gives 9 and LOCKED.
    dg_w16(SORTY_GROUND_LOCK, 1);
    box(SHAPE_HEX, int16_t(-dp) >> 2 < sel.range ? LOCKED : int16_t(hud()));
  } else {
    box(SHAPE_RECT, hud());
  }
}

// --- step 9: the TV page in the ground modes ---

void boresight_search() {
  const int16_t pitch = dg_s16(SORTY_OWN_PITCH);
  // Altitude is 32 times finer than map units, so scaling the sine by 32 makes the quotient a map
  // distance. At altitude 3200 and 30 degrees nose down it is about 2771 / 17 = 163 units. The
  // added 1 avoids dividing by zero in a shallow dive; level or climbing flight uses 640.
  const int16_t sn = fx_sin_mul(uint16_t(-pitch), 32);
  int16_t h = 640;
  if (pitch < 0) h = sn == -1 ? int16_t(0) : int16_t(fx_cos_mul(uint16_t(pitch), int16_t(dg_u16(SORTY_OWN_VIEW_ALT))) / (sn + 1));
  const uint16_t hd = dg_u16(SORTY_OWN_HEADING);
  last_ix = uint16_t(dg_u16(SORTY_OWN_X) + fx_sin_mul(hd, h));
  last_iz = uint16_t(dg_u16(SORTY_OWN_Z) - fx_cos_mul(hd, h));
  const int16_t j = obj_find_at(last_ix, last_iz);
  if (j == -1 || !site_ok(j)) return;
  // In master state 0 a site needs flag 0x100 or 0x400 to be taken; bit 0 on its own is not
  // enough.
  if (dg_u16(SORTY_MASTER_STATE) == 0 && (site_flags(uint16_t(j)) & 0x501) <= 1) return;
  dg_w16(SORTY_TARGET_SITE, uint16_t(j));
  if (dg_s16(SORTY_SMOKE_OWNER) == 0) dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
  // Clearing the key flag ends the search. When no site qualifies the returns above leave it set,
  // so tv_ground tries again on the next frame.
  dg_w8(SORTY_OWN_FLAGS_HI, uint8_t(dg_u8(SORTY_OWN_FLAGS_HI) & ~SORTY_FLAG2_N_KEY));
}

void photo_pass(uint16_t t) {
  // Both marks are cleared once per frame, in cockpit_symbols and obj_overlay_frame, and have to
  // be set anew here for as long as the photo pass lasts.
  dg_w8(SORTY_OWN_FLAGS_HI, uint8_t(dg_u8(SORTY_OWN_FLAGS_HI) | SORTY_FLAG2_TV_HELD));
  dg_w16(SORTY_PHOTO_ARMED, 1);
  uint16_t hits = 0;
  for (uint16_t m = 0; m < SORTY_MISSION_TARGETS_MAX; m++) {
    const uint16_t rec = uint16_t(SORTY_MISSION_TARGETS + SORTY_MISSION_TARGETS_SIZE * m);
    if (dg_u16(uint16_t(rec + MTARGET_KIND)) != 1 || dg_u16(uint16_t(rec + MTARGET_SITE)) != t) continue;
    if (site_flags(t) & SITE_F_DESTROYED) continue;
    // The distance is taken first because the next line reads the bearing word, an order
    // delivery_targets keeps as well.
    const int16_t d = wpn_site_dist(t);
    const int16_t aim = int16_t(iabs16(int16_t(dg_u16(SORTY_OBJ_BEARING) - dg_u16(SORTY_OWN_HEADING))) >> 4);
    // The camera looks 1775 angle units below the nose, so tilt is zero when the pitch less 1775
    // equals the downward angle to the site. The same 1775 sets the photo view's pitch below.
    const uint16_t down = fx_heading(int16_t(-(dg_u16(SORTY_OWN_VIEW_ALT) >> 5)), d);
    const int16_t tilt = int16_t(iabs16(int16_t(down - dg_u16(SORTY_OWN_PITCH) + 1775)) >> 4);
    // Distance and both angle errors, in sixteenths, share one allowance: 512 at level 0, 256 at
    // level 2. At 100 units with the bearing 910 off and no tilt the sum is 100 + 56 = 156, which
    // passes at level 2.
    if (int16_t(d + aim + tilt) < int16_t(512 - 128 * enemy_lvl())) hits |= uint16_t(1 << m);
  }
  dg_w16(SORTY_PHOTO_HITS, hits);
  if (dg_u16(SORTY_PHOTO_DELAY) == 0 && dg_u8(SORTY_PAGE_FLAG) && (input_button(1) || dg_u16(SORTY_BUTTON1_PREV))) {
    // Starts a pause in which no further photo can be taken and the camera view is not redrawn.
    // tv_ground counts it down before calling here, so the next frames see 3, 2, 1 and then 0.
    dg_w16(SORTY_PHOTO_DELAY, 4);
    if (wpn_calls.mfd_fill) wpn_calls.mfd_fill(2, 0);
    const int16_t n = int16_t(dg_s16(SORTY_PHOTO_COUNT) + 1);
    dg_w16(SORTY_PHOTO_COUNT, uint16_t(n));
    msg_set_text(TXT_PHOTO);
    char num[8];
    snprintf(num, sizeof num, "%d", int(n));
    msg_append_string(num);
    text2(209, 142, 15, SORTY_MSG_BUF);
    cue(18, 2);
  }
  const uint16_t r = site_rec(t);
  if (dg_u16(SORTY_PHOTO_DELAY) == 0) {
    dg_w16(SORTY_CAM_PHOTO_PITCH, uint16_t(dg_u16(SORTY_OWN_PITCH) - 1775));
    view_render(uint16_t(sim_obj_wreck_shape(t)), dg_u16(uint16_t(r + SITE_X)), dg_u16(uint16_t(r + SITE_Z)), 0, 0, 0,
                0, 3);
    blink_text(TXT_PHOTO_EVEN, TXT_PHOTO_ODD);
  }
  // A delay of 3 occurs on the frame after the shutter, so credit is given once per photo, judged
  // by the hits computed on this frame. Bit 0 stands for the primary target and bit 1 for the
  // secondary.
  if (dg_u16(SORTY_PHOTO_DELAY) == 3 && hits) {
    post(TXT_PHOTO_TARGET);
    // The done flags are read before either target is credited, and a target already done is not
    // credited or logged again.
    const uint8_t done = dg_u8(SORTY_OWN_FLAGS_HI);
    if ((hits & 1) && !(done & SORTY_FLAG2_PRIMARY_DONE)) {
      if (wpn_calls.mission_target_done) wpn_calls.mission_target_done(0);
      mission_log_event(0x8A, uint8_t(t));
    }
    if ((hits & 2) && !(done & SORTY_FLAG2_SECONDARY_DONE)) {
      if (wpn_calls.mission_target_done) wpn_calls.mission_target_done(1);
      mission_log_event(0x4A, uint8_t(t));
    }
  }
}

bool site_of_interest(uint16_t t) {
  const uint16_t r = site_rec(t);
  const uint16_t cls = dg_u16(uint16_t(r + SITE_SCENERY)) & SITE_CLASS_MASK;
  const uint16_t fl = site_flags(t);
  if (dg_u16(SORTY_ORDERS_LVL) < 2 && dg_u8(uint16_t(SORTY_CLASS_KIND + cls)) > 0x3F) return true;
  if (fl & 0x0500) return true;
  // The map is a grid of 16 by 16 cells, each 2048 units wide, stored by rows of z. x = 0x2800 and
  // z = 0x1000 give column 5, row 2 and cell 37.
  const uint16_t cell = uint16_t(((dg_u16(uint16_t(r + SITE_Z)) >> 11) & 15) * 16 + ((dg_u16(uint16_t(r + SITE_X)) >> 11) & 15));
  return (dg_u8(uint16_t(SORTY_TERRAIN_CLASS_GRID + cell)) & 1) != 0;
}

void tv_site_page(uint16_t t) {
  const uint16_t r = site_rec(t);
  const bool locked = dg_u16(SORTY_GROUND_LOCK) != 0;
  view_render(uint16_t(sim_obj_wreck_shape(t)), dg_u16(uint16_t(r + SITE_X)), dg_u16(uint16_t(r + SITE_Z)), 0, 0, 0, 0, 1);
  hud_lock_indicator(true, locked);
  hud_update_aspect_label();
  hud_format_range(wpn_site_dist(t));
  const int16_t c = tv_colour();
  // hud_format_range leaves its text in the message buffer, so it must be drawn before the site
  // name below reuses the buffer.
  text2(181, 155, c, SORTY_MSG_BUF);
  const uint16_t cls_name = name_text(dg_u16(uint16_t(r + SITE_SCENERY)));
  const uint16_t cl = text_len(cls_name);
  // Centres the name on column 205 at four columns per character: five characters start at 195.
  text2(int16_t(205 - 2 * cl), 112, c, cls_name);
  const uint16_t own_name = name_text(dg_u16(uint16_t(r + SITE_NAME)));
  if (dg_u8(own_name)) {
    msg_set_text(cl ? TXT_SITE_NAME : TXT_SITE_NAME2);
    msg_append_text(own_name);
    text2(int16_t(205 - 2 * text_len(SORTY_MSG_BUF)), 118, c, SORTY_MSG_BUF);
  }
  if (dg_u16(SORTY_MASTER_STATE) == 2) {
    // The kind limit matters because above 4 the primary target is an air unit, which air_mode
    // labels, and its site word must not be matched here.
    if (dg_u16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_SITE)) == t &&
        dg_u16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_KIND)) <= 4)
      text2(179, 124, c, TXT_PRIMARY);
    else if (dg_u16(uint16_t(SORTY_MISSION_TARGET_SECONDARY + MTARGET_SITE)) == t)
      text2(173, 124, c, TXT_SECONDARY);
    else if (!(fc() & 1) && site_of_interest(t))
      text2(189, 124, c, TXT_INTEREST);
  } else {
    project_site(t);
    // ground_box runs in master state 2 alone, so in state 0 the target gets its plain box from
    // here.
    if (on_screen()) hud_target_box(sx(), sy(), 8, SHAPE_RECT, hud());
  }
}

void tv_ground(const Sel &sel) {
  // Runs before the target is read, so a site found by the search is shown on the same frame.
  if (dg_u8(SORTY_OWN_FLAGS_HI) & SORTY_FLAG2_N_KEY) boresight_search();
  if (dg_u16(SORTY_PHOTO_DELAY)) dg_w16(SORTY_PHOTO_DELAY, uint16_t(dg_u16(SORTY_PHOTO_DELAY) - 1));
  const bool locked = dg_u16(SORTY_GROUND_LOCK) != 0;
  const int16_t t = dg_s16(SORTY_TARGET_SITE);
  if (t == -1 || !site_ok(t)) {
    hud_lock_indicator(true, locked);
  } else if (sel.cls == -1 && (dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_BAY_OPEN)) {
    photo_pass(uint16_t(t));
  } else if (class27_followed() && !dg_u16(SORTY_TV_REAIMED)) {
    const uint16_t r = site_rec(uint16_t(t));
    view_render(uint16_t(sim_obj_wreck_shape(uint16_t(t))), dg_u16(uint16_t(r + SITE_X)), dg_u16(uint16_t(r + SITE_Z)),
                0, 0, 0, 0, 4);
    hud_lock_indicator(false, locked);
    blink_text(TXT_WCAM_EVEN, TXT_WCAM_ODD);
  } else {
    tv_site_page(uint16_t(t));
  }
}

// --- step 11: the air target ---

uint16_t type_rec(uint16_t u) {
  // Returns 0 for a type outside the table, which callers test before use. The record begins with
  // the name text, so its address can be passed directly as a text.
  const uint16_t type = dg_u16(uint16_t(unit_rec(u) + UNIT_TYPE));
  return sorty_index_ok(type, SORTY_AIRCRAFT_TYPE_REC_MAX)
             ? sorty_rec(SORTY_AIRCRAFT_TYPE_REC, SORTY_AIRCRAFT_TYPE_REC_SIZE, type)
             : 0;
}

void project_unit(uint16_t u) {
  const uint16_t r = unit_rec(u);
  r3d_project_point(dg_s16(uint16_t(r + UNIT_X)), dg_s16(uint16_t(r + UNIT_Z)), dg_s16(uint16_t(r + UNIT_ALT)));
}

void air_mode(const Sel &sel) {
  const int16_t tu = dg_s16(SORTY_TARGET_UNIT);
  const bool unit = sorty_index_ok(tu, SORTY_UNIT_REC_MAX);
  // Boxes the target unit in the outside view and then, if the TV page is up, draws its picture
  // there. The lock goes into the same SORTY_GROUND_LOCK word the ground modes use, so the box has
  // to be settled before the page reads it.
  if (dg_u16(SORTY_VIEW_MODE) == 0 && unit) {
    project_unit(uint16_t(tu));
    if (on_screen()) {
      const int16_t x = sx(), y = sy(), dp = depth();
      if (sel.kind == 7 && sel.count > 0) {
        // A lock needs the unit within 47 pixels of column 160, row 56 and in range. With range
        // 10, depth -60 locks (60 / 8 = 7) in the HUD colour, and -36 turns it to LOCKED (36 / 4 =
        // 9).
        if (fx_dist(int16_t(x - 160), int16_t(y - 56)) > 47 || (int16_t(-dp) >> 3) >= sel.range) {
          hud_target_box(x, y, 9, SHAPE_RECT, hud());
        } else {
          dg_w16(SORTY_GROUND_LOCK, 1);
          hud_target_box(x, y, 9, SHAPE_HEX, (int16_t(-dp) >> 2) < sel.range ? LOCKED : int16_t(hud()));
        }
      } else {
        hud_target_box(x, y, 9, SHAPE_RECT, UNSUITED);
      }
    }
  }
  if (dg_u16(SORTY_RMFD_PAGE) != MFD_PAGE_TV) return;
  const bool locked = dg_u16(SORTY_GROUND_LOCK) != 0;
  if (!unit) {
    hud_lock_indicator(true, locked);
    return;
  }
  const uint16_t r = unit_rec(uint16_t(tu)), tr = type_rec(uint16_t(tu));
  sim_r3d_unit_terrain_class(uint16_t(tu));
  view_render(tr ? dg_u16(uint16_t(tr + ACTYPE_NEAR_SHAPE)) : 0, dg_u16(uint16_t(r + UNIT_X)),
              dg_u16(uint16_t(r + UNIT_Z)), dg_s16(uint16_t(r + UNIT_ALT)), dg_u16(uint16_t(r + UNIT_HEADING)),
              dg_u16(uint16_t(r + UNIT_PITCH)), dg_u16(uint16_t(r + UNIT_ROLL)), 1);
  hud_lock_indicator(true, locked);
  hud_update_aspect_label();
  hud_format_range(wpn_unit_dist(uint16_t(tu)));
  const int16_t c = tv_colour();
  text2(181, 155, c, SORTY_MSG_BUF);
  if (tr) {
    text2(int16_t(205 - 2 * text_len(tr)), 112, c, tr);
    text2(185, 116, c, uint16_t(tr + ACTYPE_NAME2));
  }
  // A primary kind above 4 means an air unit is the target, and that unit is number 0 of the
  // table.
  if (tu == 0 && dg_u16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_KIND)) > 4) text2(179, 124, c, TXT_UNIT_PRIMARY);
  if (dg_u16(SORTY_VIEW_DETAIL) && (fc() & 1)) {
    // Nose up lowers the speed and nose down raises it in proportion to the angle: 400 at pitch
    // 0x2000 becomes 300. Bank then takes off up to half, so 400 level at a quarter roll leaves
    // about 200.
    const int16_t s = int16_t((int32_t(dg_u16(uint16_t(r + UNIT_SPEED))) * uint16_t(0x8000 - dg_u16(uint16_t(r + UNIT_PITCH)))) >> 15);
    dg_w16(SORTY_UNIT_GSPEED, uint16_t(s - (iabs16(fx_sin_mul(dg_u16(uint16_t(r + UNIT_ROLL)), s)) >> 1)));
  }
}

// --- step 13: the bomb sight ---

int16_t bar_half(int16_t d) {
  // One pixel per eight map units: a distance of 200 gives a half width of 25. The limit depends
  // on the HUD layout.
  return fx_clamp_wrap(int16_t(d >> 3), 0, dg_u8(SORTY_HUD_LAYOUT) ? 58 : 64);
}

void bomb_sight(const Sel &sel) {
  const int16_t roll = dg_s16(SORTY_OWN_ROLL);
  const uint16_t hd = dg_u16(SORTY_OWN_HEADING);
  // The impact line is computed for class 30 with the roll under about 45 degrees. Beyond that
  // last_ix and last_iz keep their earlier values, and the range bar below still measures from
  // them.
  if (sel.cls == 30 && roll <= 0x1FFF && roll >= -0x1FFF) {
    const uint16_t a = sim_fm_bomb_dive_angle();
    const int16_t sn = fx_sin_mul(uint16_t(-a), 32);
    const int16_t d = sn == -1 ? int16_t(0) : int16_t(fx_cos_mul(a, int16_t(dg_u16(SORTY_OWN_VIEW_ALT))) / (sn + 1));
    last_ix = uint16_t(dg_u16(SORTY_OWN_X) + fx_sin_mul(hd, d));
    last_iz = uint16_t(dg_u16(SORTY_OWN_Z) - fx_cos_mul(hd, d));
    r3d_project_point(int16_t(last_ix), int16_t(last_iz), 0);
    const int16_t row = dg_s16(SORTY_BOMB_SIGHT_ROW);
    int16_t ex = sx(), ey = sy();
    if (on_screen()) {
      hud_target_box(ex, ey, 5, SHAPE_HEX, LOCKED);
    } else {
      // With the impact point out of view the line runs to row 90 and leans with the roll; 4/3
      // makes up for the pixel shape. From row 60 at roll 0x1000 the sine part is 11, giving
      // column 14 + 160 = 174.
      ex = int16_t(int16_t(4 * fx_sin_mul(uint16_t(roll), int16_t(90 - row))) / 3 + 160);
      ey = 90;
    }
    set_fg(hud());
    line_win(160, row, ex, ey);
  }
  const int16_t t = dg_s16(SORTY_TARGET_SITE);
  if ((sel.cls != 29 && sel.cls != 30) || !site_ok(t)) return;
  const uint16_t r = site_rec(uint16_t(t));
  r3d_project_point(int16_t(dg_u16(uint16_t(r + SITE_X)) + fx_sin_mul(hd, 128)),
                    int16_t(dg_u16(uint16_t(r + SITE_Z)) - fx_cos_mul(hd, 128)), int16_t(dg_u16(SORTY_OWN_VIEW_ALT)));
  if (!on_screen()) return;
  const uint16_t va = dg_u16(SORTY_OWN_VIEW_ALT), spd = uint16_t(dg_s16(SORTY_OWN_SPD));
  int16_t l;
  bool blink;
  if (sel.cls == 30) {
    // For class 30 the bar closes as the impact point nears the site, whereas class 29 measures
    // from the aircraft itself.
    l = bar_half(fx_dist(int16_t(last_ix - dg_u16(uint16_t(r + SITE_X))), int16_t(last_iz - dg_u16(uint16_t(r + SITE_Z)))));
    blink = va < uint16_t(3000 - 2 * spd);
  } else {
    const int16_t psx = sx(), psy = sy(), pd = depth();
    l = bar_half(wpn_site_dist(uint16_t(t)));
    // Puts back the projected point after the distance call, since the diamond at the end is drawn
    // at SX and SY.
    dg_w16(SORTY_PROJ_SX, uint16_t(psx));
    dg_w16(SORTY_PROJ_SY, uint16_t(psy));
    dg_w16(SORTY_PROJ_DEPTH, uint16_t(pd));
    blink = va < spd;
  }
  // Below the height limit the bar is drawn on odd frames alone, which makes it blink; the diamond
  // stays steady.
  if (!blink || (fc() & 1)) {
    set_fg(LOCKED);
    line_win(int16_t(159 - l), 33, int16_t(159 - l), 30);
    line_win(int16_t(160 + l), 33, int16_t(160 + l), 30);
    line_win(int16_t(159 - l), 30, int16_t(160 + l), 30);
  }
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(l));
  hud_draw_diamond();
}

// --- step 14: delivery targets ---

void delivery_targets() {
  const int16_t f = frame_time();
  for (uint16_t m = 0; m < SORTY_MISSION_TARGETS_MAX; m++) {
    const uint16_t rec = uint16_t(SORTY_MISSION_TARGETS + SORTY_MISSION_TARGETS_SIZE * m);
    if (!(dg_u8(uint16_t(rec + MTARGET_REC_FLAGS)) & 0x10)) continue;
    if (dg_u16(SORTY_MISSION_CLOCK) >= dg_u16(SORTY_TARGET_TIME)) continue;
    const uint16_t t = dg_u16(uint16_t(rec + MTARGET_SITE));
    if (!site_ok(t)) continue;
    const int16_t d = wpn_site_dist(t);
    if (d > 3199) continue;
    const uint16_t bearing = dg_u16(SORTY_OBJ_BEARING);
    if (dg_s16(SORTY_TARGET_SITE) == int16_t(t)) beyond_diamond(t);
    // Projected again because beyond_diamond and the distance call may have moved the shared
    // point, and the label is drawn at whatever was projected last.
    project_site(t);
    // hud_ping_label takes its text colour from this word, so the colour argument by itself would
    // recolour just the hexagon.
    dg_w16(SORTY_THREAT_COLOUR, 10);
    const int16_t frame = int16_t(fc());
    hud_ping_label(TXT_DELIVER, 10, f ? int16_t(frame % f) : int16_t(0));
    // Safety: 8F wrapping to 0 in 16 bits gives no bearing call, as F = 0 does.
    const int16_t every = int16_t(8 * f);
    // Posts the bearing once in eight frame times. Dividing by 182 turns 65536 units per turn into
    // degrees: 0x4000 gives 90.
    if (every && int16_t(frame % every) == 0) {
      msg_set_text(TXT_DELIVER_BRG);
      char num[8];
      snprintf(num, sizeof num, "%d", int(bearing / 182));
      msg_append_string(num);
      if (d <= 255 && dg_s16(uint16_t(SORTY_STATIONS + 2)) != 0) msg_append_text(TXT_DELIVER_NEAR);
      post(SORTY_MSG_BUF);
    }
  }
}

void cockpit_symbols();

}  // namespace

void r3d_project_point(int16_t x, int16_t z, int16_t alt) {
  if (shadow() && wpn_calls.viv_hr_pt_clear) wpn_calls.viv_hr_pt_clear();
  const uint16_t va = dg_u16(SORTY_OWN_VIEW_ALT);
  // dx runs from the point to the aircraft, opposite to dz. The division by a negative Z later
  // turns the sign back, so points to the right land right of column 160.
  int16_t dx = int16_t(dg_u16(SORTY_OWN_X) - uint16_t(x));
  int16_t dz = int16_t(uint16_t(z) - dg_u16(SORTY_OWN_Z));
  int16_t dy = int16_t(int16_t(uint16_t(alt) - va) >> 5);
  // With bit 0x80 set the eye is the separate camera, so its offset from the aircraft is taken
  // out. The 32-bit positions are 32 times finer than map units, hence the shift by 5.
  if (dg_u16(SORTY_VIEW_MODE) & 0x80) {
    dx = int16_t(dx - int16_t((dg_s32(SORTY_OWN_X32) - dg_s32(SORTY_CAM_X32)) >> 5));
    dz = int16_t(dz - int16_t((dg_s32(SORTY_OWN_Z32) - dg_s32(SORTY_CAM_Z32)) >> 5));
    dy = int16_t(dy - int16_t(int16_t(dg_u16(SORTY_CAM_ALT) - va) >> 5));
  }
  auto m = [](int k) { return dg_s16(uint16_t(SORTY_CAM_MATRIX + 2 * k)); };
  int32_t X = int32_t(fx_mul15(m(0), dx)) + fx_mul15(m(3), dy) + fx_mul15(m(6), dz);
  int32_t Y = int32_t(fx_mul15(m(1), dx)) + fx_mul15(m(4), dy) + fx_mul15(m(7), dz);
  const int32_t Z = int32_t(fx_mul15(m(2), dx)) + fx_mul15(m(5), dy) + fx_mul15(m(8), dz);
  // Points ahead of the eye have negative Z. This test also keeps zero out of the divisions below,
  // and it leaves SY and depth unwritten.
  if (Z >= 0) {
    dg_w16(SORTY_PROJ_SX, 0xFFFF);
    return;
  }
  const bool layout = dg_u8(SORTY_HUD_LAYOUT) != 0;
  if (layout) {
    X /= 2;
    Y /= 2;
  }
  const bool wide = wpn_calls.viv_wide_pt && *wpn_calls.viv_wide_pt;
  bool inside;
  if (wide && wpn_calls.viv_wide_xfield)
    inside = (wpn_calls.viv_wide_xfield(X, -Z) & 1) != 0;
  else
    inside = !(X > -Z || X < Z);
  if (!inside) {
    dg_w16(SORTY_PROJ_SX, 0xFFFF);
    return;
  }
  // With X = -100, Y = -50 and Z = -400 the column is 64 + 160 = 224. The row is 32, cut to three
  // quarters, 24, plus the centre row 52, giving 76; the depth is -50.
  int16_t px = int16_t(X * 256 / Z + 160);
  int16_t py = int16_t(Y * 256 / Z);
  py = int16_t(py - (py >> 2));
  py = int16_t(py + (!cockpit() ? 100 : layout ? 60 : 52));
  dg_w16(SORTY_PROJ_SY, uint16_t(py));
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(int16_t(Z >> 3)));
  int16_t x0 = 0, x1 = 319, y0 = 0, y1 = cockpit() ? 96 : 199;
  if (wide) {
    if (wpn_calls.viv_wide_range) wpn_calls.viv_wide_range(&x0, &x1, &y0, &y1);
    // The wide window may reach left of column 0, where a true -1 would read as the off-screen
    // mark, so that column is shifted by one.
    if (px == -1) px = -2;
  }
  if (px < x0 || px > x1 || py < y0 || py > y1) {
    // The true column is kept here when the mark replaces it. SY and depth are already stored, so
    // for a point outside the window they are fresh.
    dg_w16(SORTY_RAW_SX, uint16_t(px));
    px = -1;
  }
  dg_w16(SORTY_PROJ_SX, uint16_t(px));
  if (shadow() && wpn_calls.hr_project_point) wpn_calls.hr_project_point(X, Y, Z, px != -1);
}

void hud_target_box(int16_t x, int16_t y, int16_t size, int16_t shape, int16_t colour) {
  if (!cockpit()) return;
  const int16_t s = dg_u8(SORTY_HUD_LAYOUT) ? int16_t(size >> 1) : size;
  const bool begun = shadow() && wpn_calls.viv_box_begin && wpn_calls.viv_box_begin();
  set_fg(colour);
  // Heights are three quarters of widths. Size 9 gives a rectangle from x - 9 to x + 9 and y - 7
  // to y + 7; the hexagon has the same extent, with its side corners 3 rows from the middle.
  const int16_t r = int16_t(s - (s >> 2));
  if (shape == SHAPE_RECT) {
    const int16_t x0 = int16_t(x - s), x1 = int16_t(x + s), y0 = int16_t(y + (s >> 2) - s), y1 = int16_t(y + r);
    line_win(x0, y0, x1, y0);
    line_win(x1, y0, x1, y1);
    line_win(x1, y1, x0, y1);
    line_win(x0, y1, x0, y0);
  } else {
    const int16_t h = int16_t(r / 2);
    const int16_t px[6] = {x, int16_t(x + s), int16_t(x + s), x, int16_t(x - s), int16_t(x - s)};
    const int16_t py[6] = {int16_t(y - r), int16_t(y - h), int16_t(y + h), int16_t(y + r), int16_t(y + h), int16_t(y - h)};
    for (int i = 0; i < 6; i++) line_win(px[i], py[i], px[(i + 1) % 6], py[(i + 1) % 6]);
  }
  // The end call receives the size as passed in, not the half used by the other layout, and is
  // made just when the begin call accepted the box.
  if (begun && wpn_calls.viv_box_end) wpn_calls.viv_box_end(x, y, size, shape, colour);
}

void hud_draw_diamond() {
  const bool begun = shadow() && wpn_calls.viv_box_begin && wpn_calls.viv_box_begin();
  // Draws at the last projected point without testing it, so callers check on_screen first.
  const int16_t x = sx(), y = sy();
  const int16_t colour = hud();
  set_fg(colour);
  line_win(x, int16_t(y - 4), int16_t(x + 4), y);
  line_win(int16_t(x + 4), y, x, int16_t(y + 4));
  line_win(x, int16_t(y + 4), int16_t(x - 4), y);
  line_win(int16_t(x - 4), y, x, int16_t(y - 4));
  if (begun && wpn_calls.viv_diamond_end) wpn_calls.viv_diamond_end(x, y, colour);
}

void hud_format_range(int16_t d) {
  char num[8];
  msg_set_text(TXT_RANGE_A);
  snprintf(num, sizeof num, "%d", int(d >> 6));
  msg_append_string(num);
  msg_append_text(TXT_RANGE_B);
  // The remainder of 64 becomes one digit of tenths: 63 gives 126 / 13 = 9 at most. A distance of
  // 100 yields 1 and 5.
  snprintf(num, sizeof num, "%d", int((2 * (d & 0x3F)) / 13));
  msg_append_string(num);
  msg_append_text(TXT_RANGE_C);
}

void obj_overlay_frame() {
  // Last frame's photo state is saved before the mark is cleared. At the end of the frame, saved
  // set and current clear means the photo pass has just ended, and the display is filled once.
  dg_w16(SORTY_PHOTO_PREV, dg_u16(SORTY_PHOTO_ARMED));
  dg_w16(SORTY_PHOTO_ARMED, 0);

  if (shadow() && wpn_calls.viv_wide_ovl) wpn_calls.viv_wide_ovl(1);
  for (uint16_t i = 0; i < SORTY_TRACK_SLOT_MAX; i++) {
    const uint16_t s = track_rec(i);
    if (!dg_u16(uint16_t(s + TS_LIFE))) continue;
    r3d_project_point(dg_s16(s), dg_s16(uint16_t(s + TS_Z)), dg_s16(uint16_t(s + TS_ALT)));
    if (on_screen()) hud_target_box(sx(), sy(), 6, SHAPE_RECT, i < 8 ? 17 : 10);
  }
  gun_rounds();
  explosion();

  if (cockpit()) cockpit_symbols();
  if (dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_TV && dg_u16(SORTY_PHOTO_PREV) && !dg_u16(SORTY_PHOTO_ARMED) &&
      wpn_calls.mfd_fill)
    wpn_calls.mfd_fill(2, 159);
}

namespace {

// Steps of the overlay drawn only in the front cockpit view.
void cockpit_symbols() {
  // The lock is earned anew on each frame: ground_box or air_mode sets it again if the target
  // still qualifies, and the TV page reads it after them.
  dg_w16(SORTY_GROUND_LOCK, 0);
  const Sel sel = selected();
  const uint16_t master = dg_u16(SORTY_MASTER_STATE);
  const int16_t ts = dg_s16(SORTY_TARGET_SITE);
  if (master == 2 && dg_u16(SORTY_VIEW_MODE) == 0 && ts >= 0 && site_ok(ts)) ground_box(sel, uint16_t(ts));

  const int16_t f = frame_time();
  // One word names two kinds of source: zero and up is a site, while a negative value is the
  // complement of a unit index, so -1 is unit 0 and -3 unit 2.
  const int16_t src = dg_s16(SORTY_THREAT_SOURCE);
  if (dg_s16(SORTY_THREAT_TIMER) > 0 && src >= 0 && site_ok(src)) {
    project_site(uint16_t(src));
    // The ping widens as the timer runs down: with a frame time of 15 a timer of 12 gives size 3,
    // and a timer of 5 gives 10.
    hud_ping_label(name_text(dg_u16(uint16_t(site_rec(uint16_t(src)) + SITE_NAME))), dg_s16(SORTY_THREAT_COLOUR),
                   int16_t(f - dg_s16(SORTY_THREAT_TIMER)));
  }

  dg_w8(SORTY_OWN_FLAGS_HI, uint8_t(dg_u8(SORTY_OWN_FLAGS_HI) & ~SORTY_FLAG2_TV_HELD));
  set_ctx_word(SORTY_GFX_CTX_PTR0, CTX_MODE, 4);
  set_ctx_word(SORTY_GFX_CTX_PTR1, CTX_MODE, 4);
  const bool tv = dg_u16(SORTY_RMFD_PAGE) == MFD_PAGE_TV;
  if (tv && (master == 0 || master == 2)) tv_ground(sel);
  // Stored after the TV page has run, so photo_pass still sees the previous frame's button and can
  // act on a press from that frame.
  dg_w16(SORTY_BUTTON1_PREV, uint16_t(input_button(1)));

  if (master == 1) air_mode(sel);

  set_ctx_word(SORTY_GFX_CTX_PTR0, CTX_MODE, 2);
  set_ctx_word(SORTY_GFX_CTX_PTR1, CTX_MODE, 2);
  if (dg_s16(SORTY_THREAT_TIMER) > 0 && src < 0) {
    const int16_t u = int16_t(~src);
    if (sorty_index_ok(u, SORTY_UNIT_REC_MAX)) {
      project_unit(uint16_t(u));
      const uint16_t tr = type_rec(uint16_t(u));
      if (tr) hud_ping_label(tr, dg_s16(SORTY_THREAT_COLOUR), int16_t(f - dg_s16(SORTY_THREAT_TIMER)));
    }
  }

  if (master == 2 && dg_u16(SORTY_VIEW_MODE) == 0) bomb_sight(sel);
  delivery_targets();
}

}  // namespace

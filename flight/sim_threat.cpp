// Radar detection of the own aircraft, the ground sites' scan schedule and
// alert levels, the defence network, SAM launches and the threat display
// on the signature bars and the moving map.
#include "flight/sim_threat.h"

#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_terrain.h"
#include "render3d/sorty_dg.h"

// Each call of hud_threat_update counts the sites' scan timers down and, when one comes due and no
// earlier contact is still on display, runs det_site_radar_update for that site. That asks
// det_radar_signal for an echo strength, adds the aircraft's own signature and lets the sum raise
// or lower the site's alert, which leads on to the network alarm, the full-alert message and the
// launch. The shared state lives in the data group: SORTY_THREAT_TIMER, range, source, colour and
// arc are written by the scan and read back for the map ring. sim_threat_wire must run before the
// rows it fills can do anything, since empty rows are skipped.
ThreatCalls threat_calls = threat_calls_default();

// Only the launch row gets a routine here; the others start null and stay silent until they are
// wired.
ThreatCalls threat_calls_default() {
  ThreatCalls t = {};
  t.wpn_track_launch = det_track_launch;
  return t;
}

namespace {

ThreatCalls &k = threat_calls;

// The null test happens at each call, so a row may be filled at any time. The arguments are
// evaluated even when the row is empty.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

// TrackSlot and CountermeasureSlot fields these routines write or read.
constexpr uint16_t TRACK_X = 0, TRACK_Z = 2, TRACK_ALT = 4, TRACK_SPEED = 6, TRACK_HEADING = 8;
constexpr uint16_t TRACK_PITCH = 10, TRACK_LIFE = 14, TRACK_CLASS = 16, TRACK_LAUNCHER = 22;
constexpr uint16_t CM_TIMER = 8;
constexpr uint16_t EMITTER_NEVER_LAUNCHES = 21;
constexpr uint16_t EMITTER_F_DOPPLER = 0x01;
constexpr uint16_t PAGE_NAV = 20;

int16_t s16(uint16_t at) { return dg_s16(at); }
uint16_t u16(uint16_t at) { return dg_u16(at); }
// Takes a wide signed value and keeps its low 16 bits, so negative numbers and inverted flag masks
// can be passed without casts: -1 is stored as FFFFh.
void w16(uint16_t at, int32_t v) { dg_w16(at, uint16_t(v)); }

// Makes no range test of its own. Callers bound the index first, with sorty_bound_count or
// sorty_index_ok.
uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
uint16_t site_field(uint16_t i, uint16_t f) { return uint16_t(site_rec(i) + f); }
bool cockpit() { return u16(SORTY_COCKPIT_VIEW) == 1; }
bool map_shown() { return cockpit() && u16(SORTY_LMFD_OFF) == 0; }
bool decoy_runs() { return u16(uint16_t(SORTY_COUNTERMEASURE_SLOT + CM_TIMER)) != 0; }
int16_t enemy() { return s16(SORTY_ENEMY_LVL); }
int16_t orders() { return s16(SORTY_ORDERS_LVL); }
int16_t frame_f() { return s16(SORTY_FRAME_TIME); }

// Folds half a turn, 0 to 128, into 0 at either end and 64 at a right angle: 48 stays 48, while 96
// becomes 32. Nose-on and tail-on therefore count alike.
uint16_t fold_aspect(uint16_t hb) { return hb <= 64 ? hb : uint16_t(128 - hb); }

// The site's label, then text, then (when name_at is set) a name field of
// at most name_len bytes, posted.
void post_site_msg(uint16_t site, uint16_t text, uint16_t name_at = 0, uint16_t name_len = 0) {
  // The buffer is emptied first because the text below is appended to whatever it holds.
  dg_w8(SORTY_MSG_BUF, 0);
  call(k.msg_site_label, site);
  threat_msg_cat(text);
  if (name_at) {
    // Zero-filled and loaded with at most 15 bytes, so the copy ends in a zero even when the name
    // field has none.
    char name[16] = {};
    for (uint16_t n = 0; n < name_len && n + 1u < sizeof name; n++) {
      name[n] = char(dg_u8(uint16_t(name_at + n)));
      if (!name[n]) break;
    }
    uint16_t len = 0;
    while (len < SORTY_MSG_BUF_LEN - 1 && dg_u8(uint16_t(SORTY_MSG_BUF + len))) len++;
    for (const char *c = name; *c && len < SORTY_MSG_BUF_LEN - 1; c++) dg_w8(uint16_t(SORTY_MSG_BUF + len++), uint8_t(*c));
    dg_w8(uint16_t(SORTY_MSG_BUF + len), 0);
  }
  call(k.msg_post, SORTY_MSG_BUF);
}

}  // namespace

void threat_msg_set(uint16_t text) {
  dg_w8(SORTY_MSG_BUF, 0);
  threat_msg_cat(text);
}

// Appends at the first zero byte in the buffer. The last byte is kept for the terminator, so text
// that is too long is cut and the result still ends in zero.
void threat_msg_cat(uint16_t text) {
  uint16_t len = 0;
  while (len < SORTY_MSG_BUF_LEN - 1 && dg_u8(uint16_t(SORTY_MSG_BUF + len))) len++;
  // Safety: the text comes from the image; it is cut at msg_buf's room.
  for (uint16_t n = 0; len < SORTY_MSG_BUF_LEN - 1; n++) {
    const uint8_t c = dg_u8(uint16_t(text + n));
    if (!c) break;
    dg_w8(uint16_t(SORTY_MSG_BUF + len++), c);
  }
  dg_w8(uint16_t(SORTY_MSG_BUF + len), 0);
}

// Signal strength falls linearly with distance and grows with the terrain class and aspect. With
// power term 13, class bits 8, range 100 and distance 50, q is 13*8*50/100 = 52; broadside (a =
// 64) gives 26*48>>4 = 78, nose-on (a = 0) 26*16>>4 = 26. Beyond the range the result turns
// negative. The early returns leave bearing and dist unwritten, so callers must preset them.
int16_t det_radar_signal(uint16_t x, uint16_t z, int16_t alt, uint16_t e, uint16_t *bearing, int16_t *dist) {
  if (uint16_t(e + 1) <= 1) return 0;
  // Safety: a type past the emitter table names no radar.
  if (e >= SORTY_EMITTER_TYPE_REC_MAX) return 0;
  const uint16_t ox = u16(SORTY_OWN_X), oz = u16(SORTY_OWN_Z);
  const int16_t d = int16_t(fx_dist(int16_t(ox - x), int16_t(oz - z)) >> 6);
  const uint16_t rec = sorty_rec(SORTY_EMITTER_TYPE_REC, SORTY_EMITTER_TYPE_REC_SIZE, e);
  const int16_t m = s16(uint16_t(rec + EMITTER_RANGE)), p = s16(uint16_t(rec + EMITTER_POWER));
  const uint8_t flags = dg_u8(uint16_t(rec + EMITTER_FLAGS));
  // Safety: a position off the 16 x 16 grid (x above 7FFFh) reads no
  // byte past it; it has class 0 there.
  const uint16_t row = oz >> 11, col = ox >> 11;
  const uint8_t g = (row < 16 && col < 16) ? dg_u8(uint16_t(SORTY_TERRAIN_CLASS_GRID + 16 * row + col)) : 0;

  // The bearing runs from the radar to the aircraft, so subtracting the own heading tells which
  // side is turned to the radar.
  const uint16_t b = fx_heading(int16_t(ox - x), int16_t(z - oz));
  const uint16_t h = u16(SORTY_OWN_HEADING);
  const int16_t dd = int16_t(b - h);
  int16_t a;
  if (dd >= 0) {
    a = int16_t(fold_aspect(uint16_t(dd) >> 8));
  } else {
    const uint16_t dp = uint16_t(h - b);
    a = dp == 0x8000 ? int16_t(-128) : int16_t(fold_aspect(dp >> 8));
  }
  // A Doppler radar reverses the aspect rule: flying along the beam shows most and crossing it
  // least. At speed 3200, a = 0 gives 100*96>>9 = 18, but a = 64 gives 100*32>>9 = 6.
  if (flags & EMITTER_F_DOPPLER) a = int16_t(uint16_t((u16(SORTY_OWN_SPEED) >> 5) * uint16_t(96 - a)) >> 9);

  int16_t s = 0;
  const int16_t dalt = int16_t(u16(SORTY_OWN_VIEW_ALT) - uint16_t(alt));
  const uint16_t above = uint16_t(dalt < 0 ? -dalt : dalt) >> 10;
  // Height difference in units of 1024 is held against the distance; an aircraft too steeply above
  // or below the radar returns 0.
  if (!(int32_t(d) < int32_t(above))) {
    const int32_t num = int32_t(int16_t(p + 2 * enemy() + 1)) * (g & 0x0C) * int32_t(int16_t(m - d));
    // Safety: a radar of range 0 would divide by zero; its signal is then
    // the 0 the linear fall reaches at the end of its range.
    const int16_t q = m ? int16_t(num / m) : int16_t(0);
    s = int16_t(int16_t(int16_t(q >> 1) * int16_t(int16_t(a + 32) >> 1)) >> 4);
  }
  // Tested before the halving below, so the pilot's bay option does not affect this call.
  if (int16_t(s + s16(SORTY_RADAR_SIGNATURE)) > 100) call(k.frame_rate_halve);
  if (comm_u16(uint16_t(COMM_PILOT + PILOT_BAY_OPTION_AT)) != 0) s = int16_t(s >> 1);
  if (bearing) *bearing = b;
  if (dist) *dist = d;
  return s;
}

void det_radar_warning() {
  w16(SORTY_LAMP_TIMER_RADAR, 2 * frame_f());
  call(k.snd_cue, uint16_t(8), uint16_t(1));
}

// Restarts the alert timer, records where the aircraft was last seen and lifts the alert of each
// site that has an emitter to a common floor. With orders 2 and enemy level 1 the floor is
// (2-1+1)*16 = 32.
void det_alert_network() {
  w16(SORTY_ALERT_TIMER, u16(SORTY_ALERT_SPAN));
  // A running decoy gives its own position as the sighting, but altitude and heading below still
  // come from the aircraft.
  if (decoy_runs()) {
    w16(SORTY_LAST_SEEN_X, u16(SORTY_COUNTERMEASURE_SLOT));
    w16(SORTY_LAST_SEEN_Z, u16(uint16_t(SORTY_COUNTERMEASURE_SLOT + 2)));
  } else {
    w16(SORTY_LAST_SEEN_X, u16(SORTY_OWN_X));
    w16(SORTY_LAST_SEEN_Z, u16(SORTY_OWN_Z));
  }
  w16(SORTY_LAST_SEEN_ALT, u16(SORTY_OWN_VIEW_ALT));
  w16(SORTY_LAST_SEEN_HEADING, u16(SORTY_OWN_HEADING));
  w16(SORTY_TRAFFIC_C0B6, 255);
  const int16_t floor = int16_t((orders() - 1 + enemy()) * 16);
  const uint16_t n = sorty_bound_count(u16(SORTY_SITE_SPLIT), SORTY_SITE_REC_MAX);
  for (uint16_t i = 0; i < n; i++) {
    if (u16(site_field(i, SITE_EMITTER)) == 0) continue;
    w16(site_field(i, SITE_ALERT), fx_clamp_wrap(s16(site_field(i, SITE_ALERT)), floor, 255));
  }
}

// Overwrites the slot without asking whether it is in use; the caller must check that its life is
// 0. Only the fields listed here are set, and the rest of the record keeps its old contents.
void det_track_launch(uint16_t slot, uint16_t x, uint16_t z, int16_t alt, int16_t speed, uint16_t heading,
                      uint16_t pitch, int16_t life, int16_t cls, int16_t launcher) {
  if (slot >= SORTY_TRACK_SLOT_MAX) return;
  const uint16_t r = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, slot);
  w16(uint16_t(r + TRACK_X), x);
  w16(uint16_t(r + TRACK_Z), z);
  w16(uint16_t(r + TRACK_ALT), alt);
  w16(uint16_t(r + TRACK_SPEED), speed);
  w16(uint16_t(r + TRACK_HEADING), heading);
  w16(uint16_t(r + TRACK_PITCH), pitch);
  w16(uint16_t(r + TRACK_LIFE), life);
  w16(uint16_t(r + TRACK_CLASS), cls);
  w16(uint16_t(r + TRACK_LAUNCHER), launcher);
}

// One radar sweep by one site. A sum v of 101 or more counts as a detection and raises the alert;
// anything less lets it decay.
void det_site_radar_update(uint16_t i) {
  // Safety: a site index past the table is no site.
  if (!sorty_index_ok(i, SORTY_SITE_REC_MAX)) return;
  const uint16_t x = u16(site_field(i, SITE_X)), z = u16(site_field(i, SITE_Z));
  const uint16_t e = u16(site_field(i, SITE_EMITTER));
  const uint16_t flags_at = site_field(i, SITE_FLAGS), alert_at = site_field(i, SITE_ALERT);
  uint16_t b = 0;
  int16_t d = 0;
  const int16_t s = det_radar_signal(x, z, 0, e, &b, &d);
  w16(SORTY_THREAT_BAR_COLOUR, 0);
  const int16_t v = int16_t(s16(SORTY_RADAR_SIGNATURE) + s);
  const int16_t ft = frame_f();

  if (s > 0) {
    const uint16_t colour = v < 51 ? 42 : v < 101 ? 41 : 17;
    w16(SORTY_THREAT_BAR_COLOUR, colour);
    call(k.hud_threat_bar, int16_t(s < 99 ? s : 99), colour, int16_t(1), int16_t(4));
    // Scaled so that the ring reaches the aircraft just as v comes to 100: at distance 50, v = 80
    // gives 40 and v = 120 gives 60.
    w16(SORTY_THREAT_RANGE, int16_t(int32_t(v) * d / 100));
    w16(SORTY_THREAT_TIMER, ft);
    w16(SORTY_THREAT_SOURCE, i);
    const uint16_t erec = sorty_rec(SORTY_EMITTER_TYPE_REC, SORTY_EMITTER_TYPE_REC_SIZE, e);
    w16(SORTY_THREAT_DOPPLER, dg_u8(uint16_t(erec + EMITTER_FLAGS)) & EMITTER_F_DOPPLER);
    // Only a site already alerted before this sweep narrows the arc to an eighth of a turn each
    // side of the bearing. Otherwise the bounds stay as they were, normally the full circle set by
    // hud_threat_update.
    if (u16(alert_at) != 0) {
      const int16_t hb = int8_t(b >> 8);
      w16(SORTY_THREAT_ARC_LO, hb - 32);
      w16(SORTY_THREAT_ARC_HI, hb + 32);
    }
    w16(SORTY_THREAT_COLOUR, colour);
    if (!(u16(flags_at) & DET_SITE_REPORTED)) {
      if (map_shown()) {
        // The background is restored before plotting and saved afterwards, so the new site marker
        // becomes part of what later restores bring back.
        call(k.mfd_map_restore_bg);
        if (k.mfd_map_plot) k.mfd_map_plot(x, z, 0, 1);
        call(k.mfd_map_save_bg);
        if (u16(SORTY_RMFD_PAGE) == PAGE_NAV) call(k.mfd_map_route);
      }
      w16(flags_at, u16(flags_at) | DET_SITE_REPORTED);
      post_site_msg(i, SORTY_TEXT_DETECTED);
    }
  }

  if (v < 101) {
    w16(flags_at, u16(flags_at) & ~DET_SITE_ON_RADAR);
    const int16_t a = int16_t(s16(alert_at) - 16);
    w16(alert_at, a > 0 ? a : 0);
    return;
  }

  det_radar_warning();
  const int16_t jam = (dg_u8(SORTY_OWN_FLAGS_LO) & SORTY_FLAG_JAMMER1) ? 1 : 0;
  // With orders 2 and enemy level 1 each detection adds 64, or 32 with the jammer on. Without it
  // the alert runs 64, 128, 192, 255: the second sweep can alarm the network and the fourth passes
  // the launch threshold.
  const int16_t t = int16_t((int16_t((orders() + 1 + enemy()) * 16) >> jam) + s16(alert_at));
  w16(alert_at, t < 255 ? t : 255);
  if (!(u16(flags_at) & DET_SITE_SILENT) && !decoy_runs() && t > 127) det_alert_network();
  if (s16(SORTY_CLOSE_PREV) <= enemy() && s16(alert_at) > 192 && e != EMITTER_NEVER_LAUNCHES &&
      s16(SORTY_NEAREST_DIST) > 0x500) {
    w16(SORTY_STEP_LOCK_WARNING, u16(SORTY_STEP_LOCK_WARNING) + 1);
    // The full-alert notice and a launch exclude each other within one sweep, so a site reaching
    // 250 for the first time announces itself and can fire on a later sweep at the earliest.
    if (!(u16(flags_at) & DET_SITE_FULL_ALERT) && s16(alert_at) > 249) {
      w16(flags_at, u16(flags_at) | DET_SITE_FULL_ALERT);
      w16(SORTY_LAUNCH_WARN_COUNT, u16(SORTY_LAUNCH_WARN_COUNT) + 1);
      post_site_msg(i, SORTY_TEXT_FULL_ALERT);
      call(k.snd_cue, uint16_t(8), uint16_t(1));
      mission_log_event(DET_EVENT_FULL_ALERT, uint8_t(i));
    } else if (e < SORTY_WEAPON_CLASS_REC_MAX) {
      // Sites whose indices differ by a multiple of 8 share a track slot, so site 11 cannot fire
      // while the missile of site 3 still has life left.
      const uint16_t slot = i & 7;
      const uint16_t cls = sorty_rec(SORTY_WEAPON_CLASS_REC, SORTY_WEAPON_CLASS_REC_SIZE, e);
      const int16_t range = s16(uint16_t(cls + WCLASS_RANGE));
      const uint16_t tr = sorty_rec(SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, slot);
      if (s16(uint16_t(tr + TRACK_LIFE)) == 0 && d < range) {
        call(k.wpn_track_launch, slot, uint16_t(x + 8), z, int16_t(0), int16_t(1), b, uint16_t(0x4000),
             int16_t(ft * range * 16), int16_t(e), int16_t(i));
        post_site_msg(i, SORTY_TEXT_LAUNCH, uint16_t(cls + WCLASS_NAME), WCLASS_RANGE);
        comm_w16(COMM_ENEMY_LAUNCHES, uint16_t(comm_u16(COMM_ENEMY_LAUNCHES) + 1));
      }
    }
  }
  w16(flags_at, u16(flags_at) | DET_SITE_ON_RADAR);
}

// Call it once per frame: the timer at its end paces both the display and the scans. The order is
// bars, site scans, then the ring, so a contact found in this call is drawn at once.
void hud_threat_update() {
  const int16_t ft = frame_f();
  const int16_t sig = s16(SORTY_RADAR_SIGNATURE);
  if (cockpit() && (s16(SORTY_THREAT_TIMER) == 0 || s16(SORTY_SIG_SHOWN) != sig)) {
    w16(SORTY_SIG_SHOWN, sig);
    call(k.hud_threat_bar, fx_clamp_wrap(int16_t(100 - sig), 0, 99), uint16_t(1), int16_t(0), int16_t(10));
    call(k.hud_threat_bar, int16_t(-fx_clamp_wrap(sig, 0, 99)), uint16_t(42), int16_t(0), int16_t(10));
    // The timer passes 0 once after each contact. That is the moment to redraw the page over the
    // old ring and open the arc to the full circle again.
    if (s16(SORTY_THREAT_TIMER) == 0 && map_shown()) {
      if (u16(SORTY_RMFD_PAGE) == PAGE_NAV) call(k.mfd_nav_page);
      w16(SORTY_THREAT_ARC_LO, 0);
      w16(SORTY_THREAT_ARC_HI, 256);
    }
  }

  const uint16_t n = sorty_bound_count(u16(SORTY_THREAT_SITE_COUNT), SORTY_SITE_REC_MAX);
  for (uint16_t i = 0; i < n; i++) {
    const uint16_t flags_at = site_field(i, SITE_FLAGS), alert_at = site_field(i, SITE_ALERT);
    const uint16_t scan_at = site_field(i, SITE_SCAN);
    const uint16_t fl = u16(flags_at);
    if (u16(site_field(i, SITE_EMITTER)) == 0 || (fl & SITE_F_DESTROYED)) {
      w16(flags_at, fl & ~DET_SITE_SCANNING);
      continue;
    }
    const int32_t kk = s16(SORTY_TRAFFIC_C600) > 127 ? 3 : 1;
    // Sites take turns resting, and the pattern shifts every 1024 frames. At frame 2048 the period
    // is -2, so site 3 has phase -6 & 7 = 2. With orders 1 and kk 1 the phases 4 to 7 rest, unless
    // the site is alerted or silent.
    const uint16_t period = uint16_t(-(int16_t(u16(SORTY_FRAME_COUNT)) >> 10));
    const int32_t phase = uint16_t(period * i) & 7;
    if (int32_t(int16_t(kk + 2 * orders())) < phase && u16(alert_at) == 0 && !(fl & DET_SITE_SILENT)) {
      w16(flags_at, fl & ~DET_SITE_SCANNING);
      continue;
    }
    int16_t c = int16_t(s16(scan_at) - 1);
    // Alerted sites scan more often: with frame time 15 the reload is 3840/16 = 240 at alert 0 and
    // 3840/79 = 48 at alert 255. Adding the index spreads the sites over different frames.
    if (c <= 0) c = int16_t(int16_t(uint16_t((ft & 0xFF) << 8) / uint16_t((u16(alert_at) >> 2) + 16)) + i);
    w16(scan_at, c);
    // A contact sets the timer to the frame time, which bars the remaining sites until it has run
    // below 0. A site due meanwhile loses its turn and waits for the next countdown.
    if (c == 4 && s16(SORTY_THREAT_TIMER) < 0) {
      det_site_radar_update(i);
      // The flags are read afresh because the sweep has just changed them; writing back fl would
      // drop those changes.
      w16(flags_at, u16(flags_at) | DET_SITE_SCANNING);
    }
  }

  // Read after the loop, since a sweep there may have replaced both values.
  const int16_t timer = s16(SORTY_THREAT_TIMER);
  const int16_t range = s16(SORTY_THREAT_RANGE);
  if (map_shown() && timer >= 1 && range >= 2) {
    int16_t r;
    if (u16(SORTY_VIEW_DETAIL) == 0) {
      r = int16_t(range << 6);
      // In this mode the ring is drawn once at full size; clearing the range keeps the next calls
      // from drawing it again.
      w16(SORTY_THREAT_RANGE, 0);
    } else if (ft == 0) {
      // Safety: frame_time 0 would divide by zero; the ring is then shown
      // at its full size, where the growth stops.
      r = int16_t(range << 6);
    } else {
      // The ring grows as the timer runs down: range 40, frame time 15 and timer 10 give 40*5/15 =
      // 13. The shift by 6 undoes the one in det_radar_signal and returns to map units.
      r = int16_t(int16_t(int32_t(range) * fx_clamp_wrap(int16_t(ft - timer), 1, ft) / ft) << 6);
    }
    // A negative source names a unit by its complement, so -1 is unit 0 and -3 is unit 2. Both
    // record kinds are read with x at offset 2 and z at offset 4.
    const int16_t src = s16(SORTY_THREAT_SOURCE);
    uint16_t at = 0;
    // Safety: a source index past its table shows no arc.
    if (src < 0 && sorty_index_ok(int16_t(~src), SORTY_UNIT_REC_MAX))
      at = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, uint16_t(~src));
    else if (src >= 0 && sorty_index_ok(src, SORTY_SITE_REC_MAX))
      at = site_rec(uint16_t(src));
    if (at) {
      const uint16_t x = u16(uint16_t(at + 2)), z = u16(uint16_t(at + 4));
      if (k.mfd_map_plot) k.mfd_map_plot(x, z, int16_t((timer & 1) ? 15 : 0), 1);
      call(k.mfd_map_arc, x, z, r, u16(SORTY_THREAT_COLOUR), u16(SORTY_THREAT_DOPPLER), s16(SORTY_THREAT_ARC_LO),
           s16(SORTY_THREAT_ARC_HI));
    }
  }
  // Counts down even when the map is hidden, because sites can scan only once the timer is
  // negative.
  w16(SORTY_THREAT_TIMER, int16_t(s16(SORTY_THREAT_TIMER) - 1));
}

void sim_threat_wire() {
  // Rows the flight's other tables already carry are followed through
  // them, looked up at each call, so whatever is wired there serves here.
  threat_calls.gfx_set_fg = [](uint16_t c) { sim_calls.gfx_set_fg(uint8_t(c)); };
  threat_calls.snd_cue = [](uint16_t c, uint16_t p) {
    if (sim_step_calls.snd_cue) sim_step_calls.snd_cue(c, p);
  };
  threat_calls.msg_post = [](uint16_t at) {
    if (sim_step_calls.msg_post) sim_step_calls.msg_post(at);
  };
  threat_calls.mfd_map_restore_bg = [] {
    if (sim_step_calls.mfd_map_restore_bg) sim_step_calls.mfd_map_restore_bg();
  };
  threat_calls.mfd_map_route = [] {
    if (sim_step_calls.mfd_map_route) sim_step_calls.mfd_map_route();
  };
  threat_calls.mfd_map_redraw = [](uint16_t x, uint16_t z) {
    if (sim_step_calls.mfd_map_redraw) sim_step_calls.mfd_map_redraw(x, z);
  };
  // From here on the direction turns: routines are handed to the step's and the flight's tables.
  // The small wrappers only adapt signatures, and the 0 they return carries no result.
  sim_step_calls.hud_threat_update = hud_threat_update;
  sim_step_calls.mission_target_done = [](uint16_t n) { mission_target_done(n); };
  sim_step_calls.terr_find_scenery_at = terr_find_scenery_at;
  sim_step_calls.terr_set_scenery_state = [](uint16_t r, uint16_t s) { terr_set_scenery_state(r, uint8_t(s)); };
  sim_later.dmg_unit_kill = [](uint16_t u) -> int16_t {
    dmg_unit_kill(u);
    return 0;
  };
  sim_later.dmg_player_blast = dmg_player_blast;
  sim_later.dmg_wobj_destroyable = dmg_wobj_destroyable;
  sim_later.dmg_object_destroy = [](uint16_t o) -> int16_t {
    dmg_object_destroy(o);
    return 0;
  };
}

// The map display's log side: the hooks that record what the flight
// program draws on its moving map during a sim frame, the publication of
// that log at the next frame start with the frame's decisions (redraw per
// refresh, scope pass, marker interpolation, background hashes), and the
// trace rows and statistics line.
#include "vivid/viv_map_state.h"
#include "vivid/viv_interp.h"
#include "vivid/viv_pipe.h"
#include "vivid/vivid.h"
#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"
#include <chrono>
#include <cstdlib>
#include <cstring>

// The hooks append what the map routines draw to the building log mp.bl while a sim frame runs. At
// the next frame start viv_map_frame moves the own marker from current to previous, copies the
// building log to the published log mp.fl and empties it for the new frame. It then decides from
// the copied data whether the redraw, the scope pass and the marker interpolation are on. The
// display passes read those decisions, and map_own_at and map_scroll_at turn the two markers into
// places at a given alpha. All of this state lives in mp, and the counters in map_st.
bool viv_map_log_on;
MapState mp;
MapStats map_st;

namespace {

// -1 means the environment has not been read yet; the first query stores 0 or 1, and viv_map_reset
// puts -1 back so that the next query reads it again.
int env_off = -1, env_check = -1;

bool env_starts_1(const char *name) {
  const char *e = std::getenv(name);
  return e && e[0] == '1';
}

// The redraw calls the same map routines that carry the hooks, so with viv_sbx set they must stay
// silent or a pass would log its own drawing.
bool hooks_live() { return viv_map_log_on && !viv_sbx; }

// Appends one entry to the building log; false (overflow noted) when full.
MapLogEntry *append(uint8_t op, int8_t cls, int16_t slot) {
  // One entry too many spoils the whole frame: viv_map_frame sees bover and publishes nothing,
  // rather than a log with its tail cut off.
  if (mp.bn >= MAP_LOG_MAX) {
    mp.bover = true;
    return nullptr;
  }
  MapLogEntry *e = &mp.bl[mp.bn++];
  *e = MapLogEntry{};
  e->op = op;
  e->tag_cls = cls;
  e->tag_slot = slot;
  return e;
}

uint16_t site_count() {
  // Safety: a site count past the site table would read the records after
  // it as sites.
  return sorty_bound_count(dg_u16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
}

uint64_t hash_sites() {
  uint64_t h = FNV_BASIS;
  const uint16_t n = site_count();
  for (uint16_t i = 1; i < n; i++) {
    const uint16_t r = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    const uint16_t x = dg_u16(uint16_t(r + SITE_X)), z = dg_u16(uint16_t(r + SITE_Z));
    const uint16_t flags = dg_u16(uint16_t(r + SITE_FLAGS));
    // Packs just what decides how a site is drawn into the cache: flag bits 0x02, 0x04 and 0x80,
    // moved up by one, and bit 0 for an emitter. Flags 0x06 with an emitter give 0x0C | 1 = 0x0D.
    // Other flag changes leave the hash alone and cost no new render.
    const uint16_t k = uint16_t(((flags * 2) & 0x10C) | (dg_u16(uint16_t(r + SITE_EMITTER)) != 0 ? 1 : 0));
    const uint8_t b[6] = {uint8_t(x), uint8_t(x >> 8), uint8_t(z), uint8_t(z >> 8), uint8_t(k & 0x0D),
                          uint8_t(k >> 8)};
    h = fnv1a(h, b, 6);
  }
  return h;
}

// Hashes the map window row by row on the saved-background page, 320 bytes from row to row. A
// changed byte there is how the redraw learns that its terrain cache is out of date.
uint64_t hash_background() {
  const uint16_t save = dg_u16(SORTY_SAVE_CTX_PTR);
  const uint8_t *page = seg_ptr(video_page_seg(dg_u16(uint16_t(save + GC_PAGE))));
  uint64_t h = FNV_BASIS;
  for (int32_t y = MAP_WY; y < MAP_WY + MAP_WH; y++) h = fnv1a(h, page + y * 320 + MAP_WX, MAP_WW);
  return h;
}

// tag_slot may keep its old value, since it is ignored while tag_cls is -1.
void empty_building() {
  mp.bn = 0;
  mp.bover = mp.bstarted = false;
  mp.bown.valid = false;
  mp.tag_cls = -1;
  mp.arc_depth = 0;
}

// Indexed by a trace row's cls, so the order must match the numbers passed to viv_map_trace_row.
const char *const kTraceNames[5] = {"mapown", "mapunit", "mapproj", "mapscroll", "scope"};

}  // namespace

// --- shared helpers ---

bool map_test_off() {
  if (env_off < 0) env_off = env_starts_1("K390_TEST_MAP_OFF") ? 1 : 0;
  return env_off == 1;
}

bool map_want_check() {
  if (env_check < 0) env_check = (env_starts_1("K390_MAP_CHECK") || viv.fps_trace_path[0]) ? 1 : 0;
  return env_check == 1;
}

// The range 1 to 9 is relied on by the clamps below, which shift by 9 - z: that stays between 0
// and 8.
int32_t map_zoom() {
  const int32_t z = dg_s16(SORTY_MAP_ZOOM);
  return z < 1 ? 1 : z > 9 ? 9 : z;
}

double map_clamp_x(double v, int32_t z) {
  const double lo = 77.0 * std::ldexp(1.0, 9 - z), hi = 32767.0 - lo;
  return v < lo ? lo : (v < hi ? v : hi);
}

// The limits in map units: at zoom 5, s = 60 * 16 = 960 and lo = 4 * 320 = 1280, so z is held
// between 1280 and 31487.
double map_clamp_z(double v, int32_t z) {
  const int16_t s = int16_t(60 * (1 << (9 - z)));
  const double lo = 4.0 * double(s / 3), hi = 32767.0 - lo;
  return v < lo ? lo : (v < hi ? v : hi);
}

void map_own_at(double a, double *x, double *z) {
  // Without own_ok the fraction is ignored and every alpha gives the current marker.
  if (mp.own_ok) {
    *x = mp.own_prev.x + wrapped(mp.own_cur.x - mp.own_prev.x) * a;
    *z = mp.own_prev.z + wrapped(mp.own_cur.z - mp.own_prev.z) * a;
  } else {
    *x = mp.own_cur.x;
    *z = mp.own_cur.z;
  }
}

// Interpolates first and clamps afterwards, so near a map edge the centre stops at its limit while
// the aircraft marker goes on moving away from the window's middle.
void map_scroll_at(double a, double *x, double *z) {
  map_own_at(a, x, z);
  const int32_t zm = map_zoom();
  *x = map_clamp_x(*x, zm);
  *z = map_clamp_z(*z, zm);
}

uint16_t map_drawing_ctx() { return dg_u16(dg_u8(SORTY_PAGE_FLAG) ? SORTY_GFX_CTX_PTR1 : SORTY_GFX_CTX_PTR0); }
uint16_t map_drawing_seg() { return video_page_seg(dg_u16(uint16_t(map_drawing_ctx() + GC_PAGE))); }

uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// A steady clock, so that a change of the system time cannot spoil the measured durations.
uint64_t map_now_ns() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// --- hooks ---

void viv_map_log_reset() {
  // Drops whatever was logged before it in this frame. Setting bstarted lets even a log with no
  // entries be published as valid.
  if (!hooks_live()) return;
  empty_building();
  mp.bstarted = true;
}

// The level outlives the frame: viv_map_frame does not clear it, because the background stays as
// drawn until the next terrain draw.
void viv_map_terrain_drawn() {
  if (!hooks_live()) return;
  mp.bg_detail = dg_u16(SORTY_VIEW_DETAIL);
  mp.bg_detail_ok = true;
}

// The tag holds for the next plot alone, so it must be set directly before the plot it describes.
void viv_map_tag(int cls, int index) {
  if (!hooks_live()) return;
  mp.tag_cls = int8_t(cls);
  mp.tag_slot = int16_t(index);
}

void viv_map_log_plot(uint16_t x, uint16_t z, int16_t colour, int16_t big) {
  if (!hooks_live()) return;
  const int8_t cls = mp.tag_cls;
  const int16_t slot = mp.tag_slot;
  // The tag is used up even when the plot lies inside an arc and is not logged; otherwise it would
  // stick to a later, unrelated plot.
  mp.tag_cls = -1;
  // An arc's own plots are left out because replaying its single arc entry draws them again.
  if (mp.arc_depth > 0) return;
  mp.bstarted = true;
  MapLogEntry *e = append(MAP_OP_PLOT, cls, cls < 0 ? 0 : slot);
  if (!e) return;
  e->args[0] = x;
  e->args[1] = z;
  e->args[2] = colour;
  e->args[3] = big;
}

void viv_map_log_route() {
  if (!hooks_live() || mp.arc_depth > 0) return;
  mp.bstarted = true;
  append(MAP_OP_ROUTE, -1, 0);
}

void viv_map_log_arc(uint16_t x, uint16_t z, int16_t radius, int16_t colour, int16_t lines, int16_t start,
                     int16_t end) {
  if (!hooks_live()) return;
  // Only the outermost arc is logged, but each call counts, so that the matching end calls bring
  // the depth back to 0.
  if (mp.arc_depth++ > 0) return;
  mp.bstarted = true;
  MapLogEntry *e = append(MAP_OP_ARC, -1, 0);
  if (!e) return;
  const int32_t v[7] = {x, z, radius, colour, lines, start, end};
  for (int i = 0; i < 7; i++) e->args[i] = v[i];
}

void viv_map_log_arc_end() {
  if (!hooks_live()) return;
  // A log reset between an arc's start and its end has already zeroed the depth, which must not go
  // below 0.
  if (mp.arc_depth > 0) mp.arc_depth--;
}

void viv_map_log_key(int16_t own, uint16_t map_x, uint16_t map_z, int16_t blit_x, int16_t blit_y, int16_t src_x,
                     int16_t src_y, int16_t w, int16_t h, int16_t clip) {
  if (!hooks_live()) return;
  mp.bstarted = true;
  MapLogEntry *e = append(own ? MAP_OP_OWN : MAP_OP_MARKER, -1, 0);
  if (!e) return;
  // Values 0 to 6 are the blit's arguments in cockpit_keyblit's order; 7 and 8 keep the map
  // position, from which a marker is placed anew when the map centre moves.
  const int32_t v[9] = {blit_x, blit_y, src_x, src_y, w, h, clip, map_x, map_z};
  for (int i = 0; i < 9; i++) e->args[i] = v[i];
  if (!own) return;
  OwnMarker &o = mp.bown;
  o.valid = true;
  o.x32 = dg_s32(SORTY_OWN_X32);
  o.z32 = dg_s32(SORTY_OWN_Z32);
  o.mx = dg_u16(SORTY_OWN_X);
  o.mz = dg_u16(SORTY_OWN_Z);
  o.heading = dg_u16(SORTY_OWN_HEADING);
  const int32_t xs = o.x32 + 16, zs = o.z32 + 16;
  // The map words hold whole units, the 32-bit position 1/32 units. x32 = 1000 gives xs = 1016, so
  // a map x of 31 gains 24/32 and becomes 31.75. z runs the other way: z32 = 1000 belongs to 32737
  // and gains 7/32. Where the two do not agree, the whole value stands.
  o.x = o.mx == uint16_t(xs >> 5) ? o.mx + double(xs & 31) / 32.0 : o.mx;
  o.z = o.mz == uint16_t(0x8000 - (zs >> 5)) ? o.mz + double((-17 - o.z32) & 31) / 32.0 : o.mz;
}

// --- frame start ---

void viv_map_frame() {
  const bool fps = viv_fps_on();
  viv_map_log_on = fps;
  // Must come before own_cur is overwritten. The sequence number stamped below later tells whether
  // the two markers belong to consecutive frames.
  mp.own_prev = mp.own_cur;
  mp.seq++;
  mp.own_cur = mp.bown;
  mp.own_cur.seq = int32_t(mp.seq);
  if (mp.bstarted) {
    if (mp.bover) {
      map_st.overflows++;
      mp.fvalid = false;
      mp.fn = 0;
    } else {
      mp.fvalid = true;
      mp.fn = mp.bn;
      std::memcpy(mp.fl, mp.bl, size_t(mp.bn) * sizeof(MapLogEntry));
    }
  } else {
    // With no map drawing in the frame the marker is void, so the next frame cannot interpolate
    // from it.
    mp.own_cur.valid = false;
    mp.fvalid = false;
    mp.fn = 0;
  }
  // Only after the copy above, as this clears the count, the overflow flag and the own marker.
  empty_building();
  mp.scope_on = mp.own_ok = mp.active = false;
  if (!fps) return;
  const bool cockpit = dg_u16(SORTY_COCKPIT_VIEW) != 0;
  const uint16_t left = dg_u16(SORTY_LMFD_OFF);
  mp.scope_on = cockpit && left == 1 && !map_test_off();
  // Value 1 of this word chose the scope pass above; the map is redrawn only at 0.
  if (!cockpit || left != 0) return;
  map_st.shown++;
  if (!mp.fvalid || !mp.own_cur.valid || map_test_off()) return;
  mp.active = true;
  map_st.active++;

  const int32_t zoom = dg_s16(SORTY_MAP_ZOOM);
  const uint16_t cx = dg_u16(SORTY_MAP_CX), cz = dg_u16(SORTY_MAP_CZ);
  // Counts a moved centre only between consecutive active frames at one zoom, so a zoom step or a
  // pause in the map display is not taken for a recentre.
  if (mp.have_last && mp.last_seq == mp.seq - 1 && mp.last_zoom == zoom && (mp.last_cx != cx || mp.last_cz != cz))
    map_st.recentres++;
  mp.have_last = true;
  mp.last_seq = mp.seq;
  mp.last_zoom = zoom;
  mp.last_cx = cx;
  mp.last_cz = cz;

  for (int32_t i = 0; i < mp.fn; i++) {
    MapLogEntry &e = mp.fl[i];
    if (e.op != MAP_OP_PLOT || e.tag_cls < 0) continue;
    double x, z;
    // Preset to differ from the log: an object the interpolation does not
    // know leaves them so and counts as moved.
    uint16_t cur_x = uint16_t(~e.args[0]), cur_z = uint16_t(~e.args[1]);
    viv_interp_cells(e.tag_cls, e.tag_slot, 1.0, &x, &z, &cur_x, &cur_z);
    // A tag whose object is not where the plot was logged is removed from the published entry. The
    // plot is then drawn with the static symbols at its logged place.
    if (cur_x != uint16_t(e.args[0]) || cur_z != uint16_t(e.args[1])) {
      map_st.bad_tags++;
      e.tag_cls = -1;
    }
  }

  const OwnMarker &p = mp.own_prev, &c = mp.own_cur;
  // A step of more than 32 map units on either axis is treated as a jump: the marker is held at
  // its current place instead of gliding there.
  mp.own_ok = viv_interp_lerp() && p.valid && p.seq + 1 == c.seq && std::fabs(wrapped(c.x - p.x)) <= 32.0 &&
              std::fabs(wrapped(c.z - p.z)) <= 32.0;
  if (mp.own_ok) map_st.own_moved++;
  else map_st.own_held++;

  mp.site_hash = hash_sites();
  // Either a changed background or a changed site makes the cache stale. site_hash is also kept by
  // itself, for comparing two caches.
  mp.bg_hash = hash_background() ^ mp.site_hash;
  map_want_check();
}

bool viv_map_active() { return mp.active || mp.scope_on; }

// --- the scope pass's view ---

bool viv_map_scope_on() { return mp.scope_on; }
double viv_map_pass_alpha() { return mp.pass_alpha; }
bool viv_map_pass_disp() { return mp.pass_disp; }
void viv_map_count_scope_pass() { map_st.scope_passes++; }

void viv_map_trace_row(int cls, int16_t index, const int32_t v[4], const int32_t a[4], const int32_t b[4]) {
  // Rows beyond the table are dropped silently, and cls must be a valid index into kTraceNames.
  if (mp.tn >= MAP_TRACE_MAX || cls < 0 || cls > 4) return;
  MapTraceRow &r = mp.trow[mp.tn++];
  r.cls = uint8_t(cls);
  r.index = index;
  std::memcpy(r.v, v, sizeof r.v);
  std::memcpy(r.a, a, sizeof r.a);
  std::memcpy(r.b, b, sizeof r.b);
}

void viv_map_trace(FILE *f, uint64_t frame, int32_t refresh_no) {
  if (f) {
    for (int32_t i = 0; i < mp.tn; i++) {
      const MapTraceRow &r = mp.trow[i];
      std::fprintf(f, "o %llu %d %s %d v=%d,%d,%d,%d a=%d,%d,%d,%d b=%d,%d,%d,%d\n", (unsigned long long)frame,
                   refresh_no, kTraceNames[r.cls], int(r.index), r.v[0], r.v[1], r.v[2], r.v[3], r.a[0], r.a[1],
                   r.a[2], r.a[3], r.b[0], r.b[1], r.b[2], r.b[3]);
    }
  }
  // Emptied even without a file, so rows do not pile up from refresh to refresh.
  mp.tn = 0;
}

void viv_map_stats(FILE *f) {
  const MapStats &s = map_st;
  if (!f || s.shown == 0) return;
  using ull = unsigned long long;
  // Nanoseconds to milliseconds: 3,000,000 ns over 2 passes print as 1.500. With no passes the
  // result is 0 instead of a division by zero.
  const double pass_ms = s.passes ? double(s.ns_pass) / double(s.passes) / 1e6 : 0.0;
  const double render_ms = s.renders ? double(s.ns_render) / double(s.renders) / 1e6 : 0.0;
  std::fprintf(f,
               "display-map: %llu frames with the map shown, %llu redrawn per refresh; aircraft marker moved %llu, "
               "held %llu; blips moved %llu of %llu; tags not at F_k %llu; log overflows %llu; replay check %llu "
               "frames, %llu differ; %.3f ms a pass (%llu passes); terrain cache renders %llu, %.2f ms each; "
               "terrain check %llu renders, %llu pixels differ inside (max %llu a render), %llu near the edge; "
               "cache overlap %llu, %llu pixels differ (max %llu); original recentres %llu; window check %llu "
               "passes, %llu pixels beyond the world, %llu changed outside; scope %llu passes\n",
               ull(s.shown), ull(s.active), ull(s.own_moved), ull(s.own_held), ull(s.blips_lerp), ull(s.blips),
               ull(s.bad_tags), ull(s.overflows), ull(s.replay_checks), ull(s.replay_diffs), pass_ms,
               ull(s.passes), ull(s.renders), render_ms, ull(s.terr_checks), ull(s.terr_inside),
               ull(s.terr_inside_max), ull(s.terr_edge), ull(s.overlap_checks), ull(s.overlap_diffs),
               ull(s.overlap_max), ull(s.recentres), ull(s.win_checks), ull(s.win_beyond), ull(s.win_outside),
               ull(s.scope_passes));
}

// --- resets and views ---

void viv_map_reset() {
  // The caches are freed first, because assigning a fresh MapState loses their buffers.
  viv_map_cache_free(&mp.cache);
  viv_map_cache_free(&mp.prev_cache);
  mp = MapState();
  map_st = MapStats{};
  viv_map_log_on = false;
  env_off = env_check = -1;
}

int32_t viv_map_built_count() { return mp.bn; }
const MapLogEntry *viv_map_built() { return mp.bl; }
bool viv_map_built_overflow() { return mp.bover; }
int32_t viv_map_published_count() { return mp.fn; }
bool viv_map_published_valid() { return mp.fvalid; }
const MapLogEntry *viv_map_published() { return mp.fl; }
bool viv_map_frame_active() { return mp.active; }
bool viv_map_own_ok() { return mp.own_ok; }
bool viv_map_cache_valid() { return mp.cache_ok; }
void viv_map_scroll_at(double alpha, double *x, double *z) { map_scroll_at(alpha, x, z); }
// The centre of the last cache render, stored even if that render failed; viv_map_cache_valid
// tells whether there is a picture to go with it.
void viv_map_cache_centre(uint16_t *a, uint16_t *b) {
  *a = mp.cache_a;
  *b = mp.cache_b;
}

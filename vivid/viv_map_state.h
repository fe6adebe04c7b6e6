// The map display's state shared by its log side and its redraw side, with
// the map geometry both use.
#pragma once
#include "vivid/viv_canvas.h"
#include "vivid/viv_map.h"
#include <cmath>
#include <cstdint>

struct OwnMarker {
  bool valid;
  int32_t seq;
  int32_t x32, z32;
  uint16_t mx, mz;
  uint16_t heading;
  double x, z;
};

struct MapTraceRow {
  uint8_t cls;
  int16_t index;
  int32_t v[4], a[4], b[4];
};
constexpr int MAP_TRACE_MAX = 257;

struct MapState {
  MapLogEntry bl[MAP_LOG_MAX];
  int32_t bn;
  bool bover, bstarted;
  MapLogEntry fl[MAP_LOG_MAX];
  int32_t fn;
  bool fvalid;
  int8_t tag_cls = -1;
  int16_t tag_slot;
  int32_t arc_depth;
  OwnMarker bown, own_cur, own_prev;
  uint32_t seq;
  bool active, scope_on, own_ok;
  double pass_alpha = 1.0;
  bool pass_disp;
  MapCache cache;
  bool cache_ok;
  int32_t cache_z, cache_n;
  uint16_t cache_a, cache_b;
  uint64_t cache_hash, cache_site;
  MapCache prev_cache;
  bool prev_ok;
  int32_t prev_z;
  uint16_t prev_a, prev_b;
  uint64_t prev_site;
  uint64_t bg_hash, site_hash;
  uint8_t win[77 * 60];
  bool chk_done;
  uint32_t chk_frame;
  MapTraceRow trow[MAP_TRACE_MAX];
  int32_t tn;
  // The flight program's own recentres: the last frame seen and its map.
  bool have_last;
  uint32_t last_seq;
  int32_t last_zoom;
  uint16_t last_cx, last_cz;
  // The detail level of the classic background's last redraw.
  bool bg_detail_ok;
  uint16_t bg_detail;
};
extern MapState mp;

// Environment switches, each read once per run.
bool map_test_off();
bool map_want_check();

// The map window and the cache rectangle, classic pixels.
constexpr int32_t MAP_WX = 74, MAP_WY = 110, MAP_WW = 77, MAP_WH = 60;
constexpr int32_t MAP_CACHE_X = 50, MAP_CACHE_Y = 86, MAP_CACHE_W = 125, MAP_CACHE_H = 108;
constexpr int32_t MAP_MARGIN = 24;

// Safety: a zoom word outside 1..9 from the data segment is held there, so
// the pixel size stays a defined power of two.
int32_t map_zoom();
inline double map_h(int32_t z) { return std::ldexp(1.0, 10 - z); }
// A map difference taken modulo 65536 into -32768..32767.
inline double wrapped(double d) { return d - 65536.0 * std::floor((d + 32768.0) / 65536.0); }
// Halves away from zero.
inline double rnd(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
inline int32_t rnd_i(double v) { return int32_t(rnd(v)); }
// The scroll limits of a zoom and their clamp (lo wins where they cross).
double map_clamp_x(double v, int32_t z);
double map_clamp_z(double v, int32_t z);
// The aircraft at alpha, unclamped, and the scroll centre (clamped).
void map_own_at(double a, double *x, double *z);
void map_scroll_at(double a, double *x, double *z);
uint16_t map_drawing_seg();
uint16_t map_drawing_ctx();
uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n);
constexpr uint64_t FNV_BASIS = 0xCBF29CE484222325ull;
uint64_t map_now_ns();

// The moving map redrawn per display refresh: the log of what the flight
// program draws on the map during a sim frame, its publication at the next
// frame start, and the redraw of the map window inside every refresh pass
// (terrain from a cached render, the static symbols shifted by the sub-pixel
// scroll remainder, blips and the aircraft marker at interpolated places).
// The pipeline entries (frame, prepare, apply, trace, stats) are declared in
// viv_pipe.h.
#pragma once
#include <cstdint>
#include <cstdio>

enum MapOp : uint8_t { MAP_OP_PLOT = 0, MAP_OP_MARKER = 1, MAP_OP_OWN = 2, MAP_OP_ROUTE = 3, MAP_OP_ARC = 4 };

struct MapLogEntry {
  uint8_t op;
  int8_t tag_cls;     // -1 none, 0 unit, 1 projectile
  int16_t tag_slot;
  int32_t args[9];
};
constexpr int MAP_LOG_MAX = 256;

// The log hooks' gate, set at every sim frame start to the display-rate
// switch.
extern bool viv_map_log_on;

// Hooks of the flight program's map routines; each does nothing unless the
// gate is set and no display pass runs.
void viv_map_log_reset();
// The flight program drew the map's terrain afresh: notes the detail level
// it was drawn at, which the background keeps until the next redraw.
void viv_map_terrain_drawn();
void viv_map_tag(int cls, int index);
void viv_map_log_plot(uint16_t x, uint16_t z, int16_t colour, int16_t big);
void viv_map_log_route();
void viv_map_log_arc(uint16_t x, uint16_t z, int16_t radius, int16_t colour, int16_t lines, int16_t start,
                     int16_t end);
void viv_map_log_arc_end();
void viv_map_log_key(int16_t own, uint16_t map_x, uint16_t map_z, int16_t blit_x, int16_t blit_y, int16_t src_x,
                     int16_t src_y, int16_t w, int16_t h, int16_t clip);

// What the scope pass reads: the scope page is redrawn by it this frame;
// the current pass's alpha (1 outside refreshes) and whether it is a
// refresh pass.
bool viv_map_scope_on();
double viv_map_pass_alpha();
bool viv_map_pass_disp();
// The scope pass's share of the trace rows and statistics.
constexpr int MAP_TRACE_SCOPE = 4;
void viv_map_trace_row(int cls, int16_t index, const int32_t v[4], const int32_t a[4], const int32_t b[4]);
void viv_map_count_scope_pass();

// Forgets logs, markers, the caches and the counters (a new run; tests).
void viv_map_reset();

// Views for tests and checks.
int32_t viv_map_built_count();
const MapLogEntry *viv_map_built();
bool viv_map_built_overflow();
int32_t viv_map_published_count();
bool viv_map_published_valid();
const MapLogEntry *viv_map_published();
bool viv_map_frame_active();
bool viv_map_own_ok();
bool viv_map_cache_valid();
// The scroll centre at alpha (map units, clamped) and the redraw's
// terrain offset inside the cache (classic pixels).
void viv_map_scroll_at(double alpha, double *x, double *z);
void viv_map_cache_centre(uint16_t *a, uint16_t *b);

// Statistics counters, in the order of the statistics line.
struct MapStats {
  uint64_t shown, active, own_moved, own_held, blips_lerp, blips, bad_tags, overflows;
  uint64_t replay_checks, replay_diffs, passes, ns_pass, renders, ns_render;
  uint64_t terr_checks, terr_inside, terr_inside_max, terr_edge;
  uint64_t overlap_checks, overlap_diffs, overlap_max, recentres;
  uint64_t win_checks, win_beyond, win_outside, scope_passes;
};
extern MapStats map_st;

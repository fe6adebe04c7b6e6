// What belongs to the mission and moves, placed after the ground objects:
// smoke puffs, air units with their shadows, weapons in flight, the falling
// wreck and the own aircraft from outside; far objects become dots. The
// pass also keeps the ground and air target designations up to date, and
// serves the TV camera's fire and smoke puffs.
#pragma once
#include <cstdint>

// Calls of the world pass out of the renderer: into the flight program
// (projection, distances, the view's dot routine) and the Vivid canvas.
// A null flight entry leaves out the steps that need it; a null Vivid
// entry is simply not called; the placing entries start as the scene's.
struct R3dWorldHooks {
  // --- flight program ---
  // Sets proj_sx, proj_sy (-1 in proj_sx off screen) and proj_depth.
  void (*project_point)(int16_t x, int16_t z, int16_t alt);
  // Distances: each sets obj_dist; the site one and the bearing one with
  // its flag also obj_bearing.
  int16_t (*site_dist)(int16_t site);
  int16_t (*unit_dist)(int16_t unit);
  int16_t (*dist_bearing)(int16_t x, int16_t z, int16_t with_bearing);
  void (*set_fg)(int16_t colour);
  void (*line_view)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  // --- Vivid (called only while the canvas records run, or in a pass) ---
  void (*bill_size)(int16_t age, int16_t depth);
  void (*dot_begin)();
  void (*dot_end)(int16_t colour);
  int (*interp_proj_world)(int16_t slot, int32_t *x, int32_t *z);
  // --- placing ---
  void (*draw_model)(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r,
                     int16_t scale);
  void (*queue_billboard)(uint16_t code, int32_t x, int32_t z, int16_t alt, int16_t sx, int16_t sy,
                          int16_t size);
  void (*queue_object)(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r);
  void (*place_object)(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
};
extern R3dWorldHooks r3d_world_hooks;

void r3d_draw_world_objects();
int16_t r3d_view_depth(int16_t x, int16_t z, int16_t alt, int16_t cx, int16_t cz, int16_t ca);
void fx_smoke_draw(int16_t cx, int16_t cz, int16_t ca);
void fx_fire_puffs(uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
// The two's-complement magnitude of a - b as a signed word: 8000h stays
// -32768, so an object straight behind counts as ahead.
int16_t angle_off(uint16_t a, uint16_t b);

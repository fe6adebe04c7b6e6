// The theatre's ground objects: scenery records grouped by tile on five
// nested tile levels. Each frame the cells around the camera are placed
// from the coarsest level down, with the recorded states of destroyed
// objects; the moving map draws the same records from straight above;
// a probe finds the nearest probe-able object under a point. A few object
// queries of the flight program live here too.
#pragma once
#include <cstdint>

// Calls of the terrain pass out of the renderer. Every entry may stay
// null: the Vivid calls are then simply not made, and the placing and the
// log fall back to the scene's routine and the host's error log.
struct R3dTerrainHooks {
  // --- Vivid renderer ---
  bool (*fine_terrain_on)();
  int32_t *terr_d;  // three s32: fine-terrain offsets of the level being drawn
  // Cell i of the wide view's walk: its index for the placing rules
  // (negative: no more cells); dx, dz its offsets.
  int (*wide_cell)(int cull, int16_t pitch, int octant, int i, int16_t *dx, int16_t *dz);
  // --- placing, and where a refused record is reported ---
  void (*place_object)(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
  void (*log)(const char *msg);
  // One object of the moving map; starts as map_draw_object.
  void (*map_object)(uint8_t id, int16_t x, int16_t z);
};
extern R3dTerrainHooks r3d_terrain_hooks;

int32_t terr_to_level(int level, int32_t v);
uint8_t terr_tile_type(int level, int16_t x, int16_t z);
uint16_t terr_scenery_override(int level, int16_t j, int16_t cx, int16_t cz);
void r3d_draw_terrain(uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t alt);
void map_render_terrain(uint16_t ctx, int16_t x, int16_t z, int16_t shift);
void map_draw_tiles(int16_t x, int16_t z, int16_t shift);
void map_tile_bounds(int16_t *x0, int16_t *x1, int16_t *z0, int16_t *z1);
void map_pixel_to_tile(int16_t px, int16_t py, int16_t *tx, int16_t *tz);
void map_draw_object(uint8_t id, int16_t x, int16_t z);
void terr_probe_point(int32_t x, int32_t z, int32_t alt);
void terr_probe_cell(uint16_t mx, uint16_t mz, int16_t alt);
// Records state s for the object of the search result block at r (its
// level, index and cell): a new SceneryStateRec, or the found one's state
// (for a wreck shape) or the record's id; the record is then marked.
void terr_set_scenery_state(uint16_t r, uint8_t s);
int obj_cls_soft(int16_t site);
uint16_t obj_wreck_shape(int16_t site);
void r3d_unit_terrain_class(int16_t unit);

// Refusals are logged once per kind for the run; tests start afresh.
void r3d_terrain_log_reset();

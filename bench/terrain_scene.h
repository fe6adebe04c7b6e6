// The synthetic theatre's main view for the benchmarks: the flight
// program's image loaded, its shape banks and terrain installed, a 3 x 3
// cell walk per octant, two dozen air units around the camera (a stand-in
// projection puts each on screen, near enough to be a model), and a
// 320 x 200 page for the scene.
#pragma once
#include <cstdint>
#include <memory>

#include "drivers/pixdrive.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"
#include "render3d/sorty_dg.h"
#include "render3d/terrain_file.h"
#include "render3d/r3d_seg.h"

namespace terrain_scene {

// Builds one complete, repeatable view in emulated memory and points the renderer's hooks at it.
// setup() is the entry: it loads the image, then writes tables, units and view settings over its
// data, calling install() once per shape bank. The hooks get the real terrain and object drawers,
// but near_on_screen() and unit_near() answer the projection and distance queries with constants.
// Bank 0 has 32 KB from GLSMR_SEG before it would run into BANK_SEG.
constexpr uint16_t CTX = 0x3000, GLSMR_SEG = 0x3800, BANK_SEG = 0x4000, PAGE_SEG = 0x6000;
constexpr int UNITS = 24;
constexpr int32_t CENTRE = 5 * 4096 + 0x800;

// Ignores the point and reports the middle of the 320 x 200 page, so no unit is lost to its
// position.
inline void near_on_screen(int16_t, int16_t, int16_t) {
  dg_w16(SORTY_PROJ_SX, 160);
  dg_w16(SORTY_PROJ_SY, 100);
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(-10));
}
// The distance goes out both ways, in the data word and as the result, and the two must agree.
inline int16_t unit_near(int16_t) {
  dg_w16(SORTY_OBJ_DIST, 500);
  return 500;
}

inline bool install(int bank, const FxBank &b, uint16_t seg, uint16_t class_tab) {
  const FxBytes bytes = fx_bank_bytes(b);
  ShapeBank sb;
  BankFault why;
  // The check fills sb and comes before any write, so a refused bank leaves memory and tables as
  // they were.
  if (!r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) return false;
  mem_write(seg, 0, bytes.data(), bytes.size());
  sb.seg = seg;
  r3d_bank_install(bank, sb);
  dg_w16(uint16_t(SORTY_CLASS_TAB_PTR + 2 * bank), class_tab);
  for (size_t k = 0; k < b.shapes.size(); k++) dg_w8(uint16_t(class_tab + k), b.shapes[k].class_byte);
  return true;
}

// False at the first failure, with earlier steps left in place: bank 0 stays installed when bank 1
// is refused.
inline bool setup() {
  if (!fx_sorty_load()) return false;
  r3d_bank_clear();
  const FxTheatre th = fx_theatre();
  TerrainTiles tiles;
  auto scenery = std::make_unique<TerrainScenery>();
  TerrainFault tf;
  if (terrain_3dg_parse(th.g3.data(), th.g3.size(), &tiles, &tf) != TERRAIN_OK) return false;
  if (terrain_3dt_parse(th.t3.data(), th.t3.size(), scenery.get(), &tf) != TERRAIN_OK) return false;
  terrain_store_sorty(&tiles, scenery.get());
  if (!install(0, th.glsmr, GLSMR_SEG, SORTY_GLSMR_CLASS) || !install(1, th.theatre, BANK_SEG, SORTY_THEATRE_CLASS))
    return false;
  for (int k = 0; k < 128; k++) dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * k), uint16_t(0x100 + (k & 3)));
  // A 3 x 3 walk in every octant: x offsets in octants 0, 1, 4, 5, z in
  // the others.
  const int16_t wx[9] = {0, 1, -1, 0, 1, -1, 0, 1, -1}, wz[9] = {0, 0, 0, 1, 1, 1, -1, -1, -1};
  // Each octant takes 18 bytes, nine words: w = 2, i = 3 writes wz[3] = 1 at offset 42.
  for (int w = 0; w < 8; w++)
    for (int i = 0; i < 9; i++)
      dg_w16(uint16_t(SORTY_CELL_ORDER_OCTANTS + 18 * w + 2 * i), uint16_t((w & 2) ? wz[i] : wx[i]));
  const int16_t bound[5] = {1024, 256, 64, 16, 8};
  for (int L = 0; L < 5; L++) {
    dg_w16(uint16_t(SORTY_LEVEL_ON + 2 * L), L >= 1 && L <= 3 ? 1 : 0);
    dg_w16(uint16_t(SORTY_LEVEL_BOUND + 2 * L), uint16_t(bound[L]));
  }
  // The units: flying, around the camera, of type 0 whose near and far
  // shape is GLSMR's aircraft.
  dg_w16(SORTY_UNIT_COUNT, UNITS);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + ACTYPE_NEAR_SHAPE, 0);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + ACTYPE_FAR_SHAPE, 0);
  dg_w32(SORTY_OWN_X32, uint32_t(CENTRE));
  dg_w32(SORTY_OWN_Z32, uint32_t(CENTRE));
  dg_w16(SORTY_OWN_VIEW_ALT, 300);
  for (int i = 0; i < UNITS; i++) {
    const uint16_t r = uint16_t(SORTY_UNIT_REC + SORTY_UNIT_REC_SIZE * i);
    // Clears the whole record first, so fields not set below read as zero.
    for (int k = 0; k < SORTY_UNIT_REC_SIZE; k++) dg_w8(uint16_t(r + k), 0);
    // Four rows of six: unit 7 gets x = CENTRE - 800 and z = CENTRE - 1100.
    dg_w32(uint16_t(r + 8), uint32_t(CENTRE + 400 * (i % 6 - 3)));
    dg_w32(uint16_t(r + 12), uint32_t(CENTRE - 800 - 300 * (i / 6)));
    dg_w16(uint16_t(r + 6), 2000);
    dg_w16(uint16_t(r + 16), uint16_t(0x0A00 * i));
    dg_w16(uint16_t(r + 24), 0x02);
  }
  // Set only after every step that can fail, so a false return leaves these hooks alone.
  r3d_world_hooks.project_point = near_on_screen;
  r3d_world_hooks.unit_dist = unit_near;
  r3d_hooks.draw_terrain = r3d_draw_terrain;
  r3d_hooks.draw_world_objects = r3d_draw_world_objects;

  // Both pages share one segment, here and in the image's own table below, so a page swap still
  // draws into the same memory.
  page_seg_set(0, PAGE_SEG);
  page_seg_set(1, PAGE_SEG);
  page_select(0);
  dg_w16(SORTY_PAGE_SEG_TAB, PAGE_SEG);
  dg_w16(SORTY_PAGE_SEG_TAB + 2, PAGE_SEG);
  r3d_fresh_spans();
  for (int i = 0; i < 32; i++) dg_w16(uint16_t(R3D_FACE_COLOURS_FULL + 2 * i), uint16_t(0xFF40 + i));
  // Rows 0, 12, up to 180, all inside the 200-row page.
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(12 * i));
  dg_w16(SORTY_VIEW_CTX_PTR, CTX);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  dg_w16(SORTY_VIEW_MODE, 0);
  dg_w16(SORTY_FAR_LIMIT, 30000);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
    for (uint16_t t : {SORTY_KIND_EXTENT, SORTY_KIND_EXTENT_ALT, SORTY_KIND_EXTENT_Y, SORTY_KIND_EXTENT_Y_ALT})
      dg_w16(uint16_t(t + 2 * k), 400);
  }
  return true;
}

}  // namespace terrain_scene

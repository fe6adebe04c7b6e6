// Calls the 3D scene makes out of the renderer: back into the flight
// program (pacing, overlay, the view matrix, the terrain and world passes)
// and into the Vivid high-resolution and wide-view passes. render3d owns
// the table; the program wires the real entries at start and every entry
// may stay null, in which case the call is simply not made.
#pragma once
#include <cstdint>

struct R3dSceneHooks {
  // --- flight program ---
  void (*frame_delay)(int16_t ticks);
  void (*obj_overlay_frame)();
  // Builds the nine Q15 words at dst and leaves the six sines and cosines
  // in view_sincos. Starts as r3d_matrix_from_angles below.
  void (*sim_matrix_from_angles)(uint16_t dst, uint16_t h, uint16_t p, uint16_t r);
  void (*draw_terrain)(uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t alt);
  void (*draw_world_objects)();
  // True while the scenario self-test runs without its render mode.
  bool (*sim_test_silent)();

  // --- Vivid gates (null reads as off) ---
  const bool *wide_on;
  const bool *sbx;  // a display-pipeline pass runs: the tick wait is skipped

  // --- Vivid high-resolution pass (called while r3d_viv_hr() holds) ---
  void (*hr_project)(uint16_t src, uint16_t dst);
  void (*hr_make_edge)(uint16_t edge, uint16_t v0x8, uint16_t v1x8);
  void (*hr_sky_ground)();
  void (*hr_night_cond)(uint16_t k);
  void (*hr_night_elem)();
  void (*hr_shade_object)();
  void (*hr_shade_queue)(uint16_t slot);
  void (*hr_shade_dequeue)(uint16_t entry);

  // --- Vivid wide view (called while *wide_on) ---
  // The bounds come back in 32 bits: a widened bound can pass 65535.
  void (*wide_frustum)(uint32_t *bx, uint32_t *by);
  int32_t (*wide_kx)(int16_t bound);
  int32_t (*wide_ky)(int16_t bound);

  // --- Vivid canvas records (called while r3d_viv_shadow() holds) ---
  void (*bill_note)();
  void (*bill_pending)(uint16_t entry);
  void (*tv_sprite_pending)(uint16_t edge, int16_t size);
  bool (*sprite_begin)(uint16_t ctx);
  void (*sprite_end)(uint16_t off, uint16_t seg, int16_t w);
  void (*r3d_viewport)(uint16_t ctx);
  void (*r3d_end)();
};
extern R3dSceneHooks r3d_hooks;

bool r3d_wide_on();
bool r3d_sbx();

// The flight program's matrix from heading, pitch and roll (each product
// Q15, sums in 16 bits); the renderer's default for the view matrix.
void r3d_matrix_from_angles(uint16_t dst, uint16_t h, uint16_t p, uint16_t r);

// The out-of-the-window view of each frame: the camera for the view code,
// the cockpit pictures and layout on a view change, the 3D scene, the
// collision probe and the panels both pages must show.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// View codes (bit 7: outside the aircraft).
constexpr uint16_t VIEW_FRONT = 0x00, VIEW_BACK = 0x41, VIEW_LEFT = 0x42, VIEW_RIGHT = 0x43;
constexpr uint16_t VIEW_FRONT_BARE = 0x44, VIEW_DELAYED = 0x84, VIEW_SIDE = 0x85, VIEW_FIXED = 0x86;
constexpr uint16_t VIEW_CHASE = 0x87, VIEW_TARGET = 0x88, VIEW_WEAPON = 0x89, VIEW_TARGET_BEYOND = 0x8B;
constexpr uint16_t VIEW_EJECTED = 0x8C;

// Calls into later areas and into Vivid; null ones are not made.
struct SimViewCalls {
  void (*viv_set_view)(uint16_t view);
  int (*viv_interp_proj_world)(uint16_t slot, int32_t *x32, int32_t *z32);
  void (*hud_draw_throttle)();
  void (*mfd_map_redraw)(uint16_t x, uint16_t z);
  void (*mfd_fill)(int16_t side, uint8_t colour);
  void (*cockpit_refresh_panels)();
  void (*cockpit_keyblit)(int16_t sx, int16_t sy, int16_t dx, int16_t dy, int16_t w, int16_t h);
  // The renderer's main view; a test puts its own recorder here.
  void (*scene_draw)(uint16_t h, uint16_t p, uint16_t r, int32_t x, int32_t z, int32_t alt, int16_t wx,
                     int16_t wy, int16_t w, int16_t ht);
};
extern SimViewCalls sim_view_calls;

void sim_matrix_from_angles(uint16_t dst, uint16_t heading, uint16_t pitch, uint16_t roll);
// Steps 1 to 6 of the frame's view: camera position, angles and matrix
// for the current view code.
void view_camera();
void view_frame();

// Puts view_frame into sim_calls and sim_matrix_from_angles into the
// renderer's hooks; main calls it at start.
void sim_view_wire();

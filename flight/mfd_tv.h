// The right display's camera page: a small 3D picture of the designated
// target, a tracked weapon or the view ahead in the window 169..245 x
// 110..169, with its own sky and ground bands, the FLIR look, an effect
// sprite, the camera heading and the FLIR lamp.
#pragma once
#include <cstdint>

// Camera modes.
constexpr int16_t TV_MODE_TRACK = 1, TV_MODE_FIXED = 2, TV_MODE_FIXED_MAIN = 3, TV_MODE_WEAPON = 4;

// id: a shape id (bit 8 a scenery id, bit 15 kept); x, z map units; the
// angles are the object's; zoom the object shift (below 0: a view zoom).
void mfd_view_render(uint16_t id, uint16_t x, uint16_t z, uint16_t altitude, uint16_t heading, uint16_t pitch,
                     uint16_t roll, int16_t mode, int16_t zoom);
void mfd_view_sky_bands(int16_t row);
void mfd_view_ground_bands(int16_t row, int16_t selector);
void mfd_view_flir_tint(int16_t x, int16_t y);

// Sky and ground of a 3D view: sixteen shaded bands either side of the
// rolled horizon at full detail, the two-colour horizon below it.
#pragma once
#include <cstdint>

constexpr int R3D_SKY_BANDS = 16;
constexpr uint8_t R3D_SKY_COLOUR = 128, R3D_GROUND_COLOUR = 112;
constexpr uint8_t R3D_SKY_FLIR = 136, R3D_GROUND_FLIR = 124;
constexpr int16_t R3D_BAND_HALF = 22600;  // half length of a band line

struct BandLine {
  int16_t xa, ya, xb, yb;
};
// End points of the band line at offset t from the view centre.
BandLine band_points(int16_t t);
// ctx: DGROUP offset of the view's GfxContext.
void r3d_draw_sky_ground(uint16_t ctx);

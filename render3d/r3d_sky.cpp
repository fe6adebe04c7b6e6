// Sky and ground bands, and the horizon parameters the cockpit displays
// read after the scene.
#include "render3d/r3d_sky.h"

#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

namespace {

// These offsets follow the order in which r3d_matrix_from_angles stores its six words: sine then
// cosine for heading, pitch and roll.
constexpr uint16_t SIN_PITCH = SORTY_VIEW_SINCOS + 4, COS_PITCH = SORTY_VIEW_SINCOS + 6;
constexpr uint16_t SIN_ROLL = SORTY_VIEW_SINCOS + 8, COS_ROLL = SORTY_VIEW_SINCOS + 10;

uint16_t band_at(int i) { return uint16_t(SORTY_BAND_OFFSETS + 2 * i); }

// Sixteen bands need seventeen lines; the last lies at the fixed far offset, so the outermost band
// takes up whatever the table leaves. A sign of 1 builds upward for sky, -1 downward for ground.
void fill_bands(int16_t g, int sign, uint8_t first, bool flir, uint8_t flir_colour) {
  BandLine line[R3D_SKY_BANDS + 1];
  for (int i = 0; i < R3D_SKY_BANDS; i++)
    line[i] = band_points(int16_t(g + sign * dg_s16(band_at(i))));
  line[R3D_SKY_BANDS] = band_points(int16_t(sign * R3D_BAND_HALF));
  for (int i = 0; i < R3D_SKY_BANDS; i++) {
    // The second line's ends go in reversed, so the outline runs round the quad instead of
    // crossing itself.
    const int16_t pts[8] = {line[i].xa,     line[i].ya,     line[i].xb,     line[i].yb,
                            line[i + 1].xb, line[i + 1].yb, line[i + 1].xa, line[i + 1].ya};
    poly_fill_far(4, pts, flir ? flir_colour : uint8_t(first + i));
  }
}

}  // namespace

// Needs SORTY_HZ_NSIN_ROLL stored beforehand. With zero roll, t = 100 gives a level line about 75
// rows above the centre.
BandLine band_points(int16_t t) {
  const int16_t s = dg_s16(SORTY_HZ_NSIN_ROLL), c = dg_s16(COS_ROLL);
  const int16_t cx = dg_s16(SORTY_VIEW_CX), cy = dg_s16(SORTY_VIEW_CY);
  const int16_t k = -R3D_BAND_HALF;
  const int16_t a = fx_mul15(c, k), b = fx_mul15(s, t), v = fx_mul15(c, t), w = fx_mul15(s, k);
  BandLine l;
  l.xa = int16_t(cx - b + a);
  l.xb = int16_t(cx - b - a);
  // The quarter taken off the rows is the view's vertical aspect.
  const int16_t up = int16_t(v + w), down = int16_t(v - w);
  l.ya = int16_t(cy - up + (up >> 2));
  l.yb = int16_t(cy - down + (down >> 2));
  return l;
}

void r3d_draw_sky_ground(uint16_t ctx) {
  const int16_t sp = dg_s16(SIN_PITCH), cp = dg_s16(COS_PITCH);
  dg_w16(SORTY_HZ_NSIN_ROLL, uint16_t(-dg_s16(SIN_ROLL)));
  dg_w16(SORTY_HZ_COS_ROLL, dg_u16(COS_ROLL));
  dg_w16(SORTY_HZ_SIN_PITCH, uint16_t(sp));
  dg_w16(SORTY_HZ_COS_PITCH, uint16_t(cp));

  if (int8_t(dg_u8(SORTY_VIEW_DETAIL)) <= 2) {
    hz_fill_far(dg_u8(uint16_t(ctx + GC_COLOUR)));
  } else {
    const bool flir = dg_u16(SORTY_TV_VIEW) != 0 && dg_u16(SORTY_FLIR_ON) != 0;
    // Copied afresh on each call because the ground pass below overwrites the same table.
    for (int i = 0; i < R3D_SKY_BANDS; i++)
      dg_w16(band_at(i), dg_u16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i)));
    // Below a cosine of 512 the divisor stays 512: looking straight up or
    // down keeps the horizon offset bounded.
    const int32_t div = cp > 512 ? cp : 512;
    // 256 times the tangent of pitch: 30 degrees gives about 147. The divisor floor keeps the
    // quotient within 16384 either way, so it fits 16 bits.
    int16_t g = int16_t((int32_t(sp) * 256) / div);
    const uint8_t zoom = dg_u8(SORTY_VIEW_ZOOM);
    // Each zoom step doubles the offset; from 16 up, every bit would be shifted out, hence 0.
    if (zoom) g = zoom >= 16 ? 0 : int16_t(uint16_t(g) << zoom);
    if (dg_u8(SORTY_HUD_LAYOUT)) g = int16_t(g >> 1);
    fill_bands(g, 1, R3D_SKY_COLOUR, flir, R3D_SKY_FLIR);

    // The ground bands close in toward the horizon as the camera sinks.
    const int16_t a = dg_s16(SORTY_CAM_ORIGIN_ALT), u = int16_t(a / 512);
    dg_w16(band_at(0), 0);
    for (int k = 1; k < R3D_SKY_BANDS; k++)
      dg_w16(band_at(k), uint16_t(int16_t(a / (512 - 32 * k) - u)));
    fill_bands(g, -1, R3D_GROUND_COLOUR, flir, R3D_GROUND_FLIR);
  }
  if (r3d_viv_hr() && r3d_hooks.hr_sky_ground) r3d_hooks.hr_sky_ground();
}

// The composer's pixel formulas, the night factor and the shade blend,
// shared by the canvas composer and the Mac art composer.
#pragma once
#include "vivid/viv_canvas.h"
#include <cstdint>

// A colour darkened by a night factor (0 and 255 leave it as it is).
inline uint32_t viv_night_apply(uint32_t c, uint8_t f) {
  if (f == 0 || f == 255) return c;
  uint32_t r = ((((c >> 16) & 0xFF) * f) + 128) >> 8;
  uint32_t g = ((((c >> 8) & 0xFF) * f) + 128) >> 8;
  uint32_t b = (((c & 0xFF) * f) + 128) >> 8;
  return (r << 16) | (g << 8) | b;
}

// A 3D cell's colour, blended towards its ramp neighbour by its shade code.
inline uint32_t viv_shade_px(LayerCell cell, const uint32_t *pal, bool smooth) {
  uint8_t idx = uint8_t(cell & LC_INDEX);
  uint32_t c = pal[idx];
  if (!smooth || cell < 0x400) return c;
  int32_t d = int32_t(cell >> LC_SHADE_SHIFT) - 32;
  if (d == 0) return c;
  uint8_t nb = d > 0 ? uint8_t(idx + 1) : uint8_t(idx - 1);
  if ((idx >> 4) != (nb >> 4)) return c;
  uint32_t w = uint32_t(d < 0 ? -d : d), n = pal[nb];
  uint32_t r = (((c >> 16) & 0xFF) * (64 - w) + ((n >> 16) & 0xFF) * w + 32) >> 6;
  uint32_t g = (((c >> 8) & 0xFF) * (64 - w) + ((n >> 8) & 0xFF) * w + 32) >> 6;
  uint32_t b = ((c & 0xFF) * (64 - w) + (n & 0xFF) * w + 32) >> 6;
  return (r << 16) | (g << 8) | b;
}

// The composer's pixel formulas, the night factor and the shade blend,
// shared by the canvas composer and the Mac art composer.
#pragma once
#include "vivid/viv_canvas.h"
#include <cstdint>

// A colour darkened by a night factor (0 and 255 leave it as it is).
// Red and blue are scaled in one product (each fits its 16 bits), and
// the choice comes last so that a run of pixels vectorises.
inline uint32_t viv_night_apply(uint32_t c, uint8_t f) {
  uint32_t rb = (((c & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t g = (((c & 0xFF00u) * f + 0x8000u) >> 8) & 0xFF00u;
  return (f == 0 || f == 255) ? c : rb | g;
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

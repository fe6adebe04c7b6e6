// RIZIVO's palettes: the palette entry point and the fade from black that
// runs one slice of the palette per tick.
#include "shell/rizivo.h"
#include "shell/rizivo_dg.h"
#include "drivers/proglib.h"
#include "platform/fetest.h"
#include "platform/mem.h"
#include "platform/vga.h"

// Scales a stored target palette by a 16-bit fraction and sends the result to the DAC one slice at
// a time. fade_init sizes the slices and prepares the first; each fade_step then sends the
// prepared slice and computes the next. pal_load fills the target and, while steps remain, blacks
// the DAC so the fade brings the colours up. The state is kept in DGROUP, where a nonzero
// RZ_FADE_LEFT marks a fade in progress.
constexpr uint16_t FADE_BASE_DEFAULT = 5120;

void fade_slice() {
  const uint16_t count = dg_u16(RZ_FADE_COUNT);
  uint16_t start = uint16_t(dg_u16(RZ_FADE_START) + count);
  dg_w16(RZ_FADE_START, start);
  uint8_t e = uint8_t(start);
  uint16_t level = dg_u16(RZ_FADE_LEVEL);
  for (uint16_t i = 0; i < count; i++) {
    for (int c = 0; c < 3; c++) {
      uint32_t v = dg_u8(uint16_t(RZ_FADE_TARGET + 3 * e + c));
      dg_w8(uint16_t(RZ_FADE_OUT + 3 * i + c), uint8_t((v * level + 0x8000u) >> 16));
    }
    // The level moves only after entry 255, so one pass over the palette keeps one brightness even
    // when split into slices.
    if (e == 255) {
      int32_t next = int32_t(level) + int16_t(dg_u16(RZ_FADE_STEP));
      level = uint16_t(next < 0 ? 0 : next > 0xFFFF ? 0xFFFF : next);
    }
    e = uint8_t(e + 1);
  }
  dg_w16(RZ_FADE_LEVEL, level);
}

void fade_init(int16_t speed) {
  if (dg_u16(RZ_FADE_BASE) == 0) dg_w16(RZ_FADE_BASE, FADE_BASE_DEFAULT);
  const uint16_t m = uint16_t(speed < 0 ? -speed : speed);
  dg_w16(RZ_FADE_LEFT, uint16_t(60 * m));
  uint16_t count;
  if (dg_u16(RZ_FADE_BASE) >= FADE_BASE_DEFAULT) {
    count = 256;
    // One slice before entry 0, because fade_slice adds the count first: 0xFF00 + 256 wraps to 0.
    dg_w16(RZ_FADE_START, 0xFF00);
  } else {
    count = uint16_t(dg_u16(RZ_FADE_BASE) / 20);
    dg_w16(RZ_FADE_START, uint16_t(-count));
  }
  dg_w16(RZ_FADE_COUNT, count);
  // Full palette passes in 60 * m steps. Speed 5 with 256 entries gives 300, a step of 65536 / 299
  // = 219, and the 300th pass clamps at 0xFFFF.
  const uint16_t k = uint16_t((uint32_t(m) * count * 15) >> 6);
  // Safety: k of 0 (a speed of 0) divides by 1, as k of 1 does.
  const uint32_t f = 0x10000u / (k > 1 ? uint32_t(k - 1) : 1u);
  const uint16_t s = uint16_t(speed < 0 ? -int32_t(f) : int32_t(f));
  dg_w16(RZ_FADE_LEVEL, s);
  dg_w16(RZ_FADE_STEP, s);
  fade_slice();
  if (fe_test.pan_fast) dg_w16(RZ_FADE_LEFT, 0);
}

static void slice_to_dac() {
  const uint16_t count = dg_u16(RZ_FADE_COUNT);
  uint8_t e = uint8_t(dg_u16(RZ_FADE_START));
  for (uint16_t i = 0; i < count; i++, e = uint8_t(e + 1)) {
    const uint16_t at = uint16_t(RZ_FADE_OUT + 3 * i);
    vga_dac_set(e, dg_u8(at), dg_u8(uint16_t(at + 1)), dg_u8(uint16_t(at + 2)));
  }
}

void fade_step() {
  // Sent first, since fade_slice overwrites both the slice and its start entry.
  slice_to_dac();
  fade_slice();
  dg_w16(RZ_FADE_LEFT, uint16_t(dg_u16(RZ_FADE_LEFT) - 1));
}

void pal_load(uint8_t start, uint16_t count, const uint8_t *rgb) {
  const bool pending = dg_u16(RZ_FADE_LEFT) != 0;
  // Safety: the fade target holds 256 entries; a longer palette is cut.
  if (count > 256) count = 256;
  if (mem_u8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE) & BIOS_GREY_SUMMING) {
    for (uint16_t i = 0; i < count; i++) {
      // The weights add up to 65536, so equal red, green and blue keep their value: 63 stays 63.
      const uint32_t sum = uint32_t(rgb[3 * i]) * 19661u + uint32_t(rgb[3 * i + 1]) * 38666u +
                           uint32_t(rgb[3 * i + 2]) * 7209u + 0x8000u;
      const uint8_t g = uint8_t(sum >> 16);
      const uint8_t e = uint8_t(start + i);
      for (int c = 0; c < 3; c++) dg_w8(uint16_t(RZ_FADE_TARGET + 3 * e + c), g);
      if (pending)
        vga_dac_set(e, 0, 0, 0);
      else
        vga_dac_set(e, g, g, g);
    }
    return;
  }
  for (uint16_t i = 0; i < 3 * count; i++) dg_w8(uint16_t(RZ_FADE_TARGET + i), rgb[i]);
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t e = uint8_t(start + i);
    if (pending)
      vga_dac_set(e, 0, 0, 0);
    else
      vga_dac_set(e, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
}

// Flight palettes: building the start palette from the image's sets,
// the display ramps, the fade to the start hour and on through the day,
// and the DAC copy kept around the quit requester.
#include "flight/sim_pal.h"

#include "drivers/proglib.h"
#include "flight/sim_keys.h"
#include "platform/rtl.h"
#include "platform/vga.h"
#include "render3d/fx_math.h"
#include "render3d/sorty_dg.h"

namespace {

// Writes count colours from first, taken from the palette at DGROUP
// offset pal (its entry first onward).
void write_part(uint16_t pal, uint8_t first, uint16_t count) {
  uint8_t rgb[SORTY_PAL_LEN];
  // Safety: the DAC has 256 entries.
  if (first + count > 256) count = uint16_t(256 - first);
  // The source offset moves with the target: first 96 reads from 288 bytes into the palette, so
  // entry numbers match on both sides.
  mem_read(cur_dgroup, uint16_t(pal + 3 * first), rgb, size_t(3) * count);
  pal_write_vsync(rgb, first, count);
}

// Unlike write_part, the block's own first colour goes to entry first. Nothing limits count here,
// so callers must keep first + count within 256.
void write_block(uint16_t block, uint8_t first, uint16_t count) {
  uint8_t rgb[SORTY_PAL_LEN];
  mem_read(cur_dgroup, block, rgb, size_t(3) * count);
  pal_write_vsync(rgb, first, count);
}

void copy(uint16_t dst, uint16_t src, uint16_t n) {
  for (uint16_t i = 0; i < n; i++) dg_w8(uint16_t(dst + i), dg_u8(uint16_t(src + i)));
}

bool night() { return dg_u16(SORTY_NIGHT_FLAG) != 0; }
uint16_t fade_target() { return night() ? SORTY_PAL_SET_C : SORTY_PAL_SET_A; }

}  // namespace

void pal_flight_load() {
  const uint16_t sets[3] = {SORTY_PAL_SET_A, SORTY_PAL_SET_B, SORTY_PAL_SET_C};
  if (dg_u8(SORTY_PAL_KIND) != PAL_KIND_UNPATCHED) {
    for (uint16_t s = 0; s < 3; s++) {
      // Each patch holds 16 colours, for entries 112 to 127 here and 160 to 175 below. They must
      // be in place before a set is copied as the start palette.
      copy(uint16_t(sets[s] + 3 * 112), uint16_t(SORTY_PATCH_112 + PAL_PATCH_LEN * s), PAL_PATCH_LEN);
      copy(uint16_t(sets[s] + 3 * 160), uint16_t(SORTY_PATCH_160 + PAL_PATCH_LEN * s), PAL_PATCH_LEN);
    }
  }
  uint16_t src;
  // With the override at 0 the start set differs from fade_target(), which leaves the fades a
  // distance to cover. Otherwise the start is already the target, and pal_time_of_day_step returns
  // early.
  if (dg_u16(SORTY_NIGHT_OVERRIDE) == 0)
    src = night() ? SORTY_PAL_SET_B : SORTY_PAL_SET_C;
  else
    src = night() ? SORTY_PAL_SET_C : SORTY_PAL_SET_A;
  copy(SORTY_CUR_PAL, src, SORTY_PAL_LEN);
  write_part(SORTY_CUR_PAL, 0, 256);
  if (dg_u16(SORTY_COCKPIT_VIEW) == 1) pal_mfd_ramp_green();
}

void pal_mfd_ramp_green() { write_block(SORTY_GREEN_RAMP, PAL_RAMP_FIRST, PAL_RAMP_COUNT); }
void pal_mfd_ramp_rt() { write_block(SORTY_RT_RAMP, PAL_RAMP_FIRST, PAL_RAMP_COUNT); }

void pal_read_dac(uint16_t buf) {
  vga_wait_vretrace_active();
  for (int i = 0; i < 256; i++) {
    uint8_t r, g, b;
    vga_dac_get(uint8_t(i), &r, &g, &b);
    dg_w8(uint16_t(buf + 3 * i), r);
    dg_w8(uint16_t(buf + 3 * i + 1), g);
    dg_w8(uint16_t(buf + 3 * i + 2), b);
  }
}

void pal_save() { pal_read_dac(SORTY_SAVED_PAL); }
void pal_restore() { write_block(SORTY_SAVED_PAL, 0, 256); }
void pal_set_adv() { write_block(SORTY_ADV_PAL, 0, 256); }

void sim_reset_clock_palette() {
  rand_seed_timer();
  if (sim_key_calls.cockpit_widgets_reset) sim_key_calls.cockpit_widgets_reset();
  dg_w16(SORTY_FRAME_COUNT, uint16_t(rand_n(4096) & 0x7FF8));
  // Only the low four bits of the sum are kept: 9 + 10 = 19 gives h = 3, a clock base of 768 and
  // six fade steps below.
  const uint8_t h = uint8_t(dg_u8(uint16_t(SORTY_MISSION_TARGETS + 26)) + dg_u8(uint16_t(SORTY_MISSION_TARGETS + 8))) & 0x0F;
  dg_w16(SORTY_CLOCK_BASE, uint16_t(h * 256));
  dg_w16(SORTY_MISSION_CLOCK, 0);
  for (int i = 0; i < 2 * h; i++) pal_fade_step(SORTY_CUR_PAL, fade_target(), 256);
  write_part(SORTY_CUR_PAL, 0, 256);
  // The full write has just replaced entries 152 to 159, so the ramp has to follow it.
  pal_mfd_ramp_green();
}

void pal_time_of_day_step() {
  const uint16_t clock = dg_u16(SORTY_MISSION_CLOCK);
  // One band fades every 16 clock ticks. The band at 16 takes its turn at 0x40 but not at 0x80, so
  // it moves half as often as the others.
  if ((clock & 0x0F) != 0 || dg_u16(SORTY_NIGHT_OVERRIDE) != 0) return;
  uint8_t first;
  uint16_t count, written;
  switch (clock & 0x3F) {
    case 0x10:
      first = 96;
      count = 64;
      // In the cockpit view the DAC write stops at entry 151 to leave the display ramp alone,
      // while the working palette still fades all 64 entries.
      written = dg_u16(SORTY_COCKPIT_VIEW) == 1 ? 56 : 64;
      break;
    case 0x20: first = 160; count = written = 48; break;
    case 0x30: first = 208; count = written = 48; break;
    default:
      if (!(clock & 0x40)) return;
      first = 16;
      count = written = 64;
      break;
  }
  pal_fade_step(uint16_t(SORTY_CUR_PAL + 3 * first), uint16_t(fade_target() + 3 * first), int16_t(count));
  write_part(SORTY_CUR_PAL, first, written);
}

// The shell's palette: fades of the current palette, the palette bank and
// the queue of colour changes applied at the next tick.
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "platform/vga.h"

// Scales, replaces and queues colours. A fade works on a copy, so the stored palette survives a
// fade to black and can be faded in again. pal_select and pal_set_rgb change only the stored
// palette, which shows at the next fade, while pushed entries wait in the queue for
// pal_apply_queue().
constexpr uint16_t PAL_BYTES_768 = 768;
constexpr uint8_t FADE_STEPS_DEFAULT = 15;
constexpr int PAL_BANK_LAST = 8;

// The step count byte, set to its default the first time it is read.
static uint8_t fade_steps(uint16_t steps_byte) {
  if (dg_u8(steps_byte) == 0) dg_w8(steps_byte, FADE_STEPS_DEFAULT);
  return dg_u8(steps_byte);
}

void ui_pal_fade_at(uint16_t pal, uint16_t steps_byte, int16_t from, int16_t to, uint16_t n) {
  uint8_t src[PAL_BYTES_768];
  mem_read(cur_dgroup, pal, src, sizeof src);
  int16_t level = n ? from : to;
  uint16_t c = 0;
  int16_t d = 0;
  bool first = true;
  for (;;) {
    uint8_t out[PAL_BYTES_768];
    // Brightness follows the square of the level, with 256 as full strength: 256 * 256 >> 16 is 1,
    // while level 128 leaves a quarter, so 40 becomes 10.
    for (uint16_t i = 0; i < PAL_BYTES_768; i++)
      out[i] = uint8_t((int32_t(int8_t(src[i])) * level * level) >> 16);
    fade_steps(steps_byte);
    pal_set(out);
    if (level == to) return;
    if (first) {
      c = uint16_t(fade_steps(steps_byte) * n);
      if (c == 0) rtl_divide_error();
      // With 15 steps, n = 1 and a fade from 256 to 0, d is -17. Fourteen steps reach 18 and the
      // last one sets the target itself, which absorbs the division's remainder.
      d = int16_t((int32_t(to) - from) / int32_t(c));
      first = false;
    }
    level = c <= 1 ? to : int16_t(level + d);
    c = uint16_t(c - 1);
  }
}

void ui_pal_fade_calibrate_at(uint16_t steps_byte) { dg_w8(steps_byte, FADE_STEPS_DEFAULT); }

// Empties the queue first, so that no earlier colour change lands on top of the faded palette.
void pal_fade(uint16_t pal, int16_t from, int16_t to, uint16_t n) {
  while (dg_u8(RZ_PAL_QUEUE_LEN) != 0) pal_apply_queue();
  ui_pal_fade_at(pal, RZ_FADE_STEPS, from, to, n);
}

void pal_fade_out(uint16_t n) { pal_fade(RZ_PALETTE, 256, 0, n); }
void pal_fade_in(uint16_t n) { pal_fade(RZ_PALETTE, 0, 256, n); }
void pal_fade_calibrate() { ui_pal_fade_calibrate_at(RZ_FADE_STEPS); }

void pal_select(uint16_t n) {
  // The bank holds nine palettes of 768 bytes; a higher number selects the last.
  if (n > PAL_BANK_LAST) n = PAL_BANK_LAST;
  uint16_t off = uint16_t(dg_u16(RZ_PAL_BANK_PTR) + PAL_BYTES_768 * n);
  mem_copy_from(dg_u16(uint16_t(RZ_PAL_BANK_PTR + 2)), off, cur_dgroup, RZ_PALETTE, PAL_BYTES_768);
}

void pal_set_rgb(uint8_t first, uint16_t rgb, uint16_t count) {
  for (uint16_t i = 0; i < 3 * count; i++)
    dg_w8(uint16_t(RZ_PALETTE + 3 * first + i), dg_u8(uint16_t(rgb + i)));
}

void pal_queue_push(uint8_t first, uint16_t rgb, uint16_t count) {
  uint8_t len = dg_u8(RZ_PAL_QUEUE_LEN);
  if (len >= RZ_PAL_QUEUE_ENTRIES) {
    // Safety: an eleventh entry would land on the queue's length byte; the
    // colours go to the DAC at once instead.
    for (uint16_t i = 0; i < count; i++) {
      uint16_t at = uint16_t(rgb + 3 * i);
      vga_dac_set(uint8_t(first + i), dg_u8(at), dg_u8(uint16_t(at + 1)), dg_u8(uint16_t(at + 2)));
    }
    return;
  }
  // An entry keeps the address of the colours, not the colours, so the bytes at rgb must stay
  // unchanged until the queue is applied.
  uint16_t e = uint16_t(RZ_PAL_QUEUE + PQ_ENTRY_BYTES * len);
  dg_w16(uint16_t(e + PQ_FIRST), first);
  dg_w16(uint16_t(e + PQ_RGB_OFF), rgb);
  dg_w16(uint16_t(e + PQ_COUNT), count);
  dg_w8(RZ_PAL_QUEUE_LEN, uint8_t(len + 1));
}

void pal_queue_push_click(uint8_t first, uint16_t rgb, uint16_t count) {
  pal_queue_push(first, rgb, count);
  fe_snd_cmd(UI_SND_SELECT, 0);
}

// Whole-page operations, the mode switch, screen blanking, the built-in
// 16-colour palettes, the explosion flicker with screen shake and the HUD
// tick strip.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/vga.h"
#include "drivers/viv_rec_seam.h"
#include <cstring>

// Clears and copies whole pages in memory, and works the VGA ports for blanking, palettes, flicker
// and shake. flip copies page 1 to page 0, while page_load and hud_tick_strip write to the current
// drawing segment. With viv_shadow_on set, clears and whole-page copies are reported to viv_rec
// after the bytes have changed. explosion_fx_tick is meant to be called repeatedly, since each
// call advances rng by one step and uses up one tick of shake.
constexpr uint16_t PORT_MODE_CTRL = 0x3D8;
constexpr uint16_t PORT_SEQ_INDEX = 0x3C4;
constexpr uint16_t PORT_SEQ_DATA = 0x3C5;
constexpr uint16_t PORT_DAC_WINDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_CRTC_INDEX = 0x3D4;
constexpr uint8_t CRTC_START_LOW = 0x0D;
constexpr uint8_t FLICKER_DAC = 13;
constexpr int PAL16_COUNT = 5;

// Components are 6-bit DAC levels, 0 to 3Fh. Sets 1, 2 and 4 are set 0 with a few entries changed;
// set 1, for one, makes entry 5 black. The empty braces of set 3 fill it with zeros, so it is
// black throughout.
static const uint8_t pal16[PAL16_COUNT][16][3] = {
#define STD16                                                                                    \
  {0, 0, 0}, {0, 0, 0x2A}, {0, 0x2A, 0}, {0, 0x2A, 0x2A}, {0x2A, 0, 0}, {0x2A, 0, 0x2A},           \
      {0x2A, 0x15, 0}, {0x2A, 0x2A, 0x2A}, {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, \
      {0x15, 0x3F, 0x3F}, {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}
    {STD16},
    {{0, 0, 0}, {0, 0, 0x2A}, {0, 0x2A, 0}, {0, 0x2A, 0x2A}, {0x2A, 0, 0}, {0, 0, 0}, {0x2A, 0x15, 0},
     {0x2A, 0x2A, 0x2A}, {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
     {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}},
    {{0, 0, 0}, {0, 0, 0x2A}, {0, 0x2A, 0}, {0, 0x2A, 0x2A}, {0x2A, 0, 0}, {0x2A, 0, 0x2A}, {0x2A, 0x15, 0},
     {0x2A, 0x2A, 0x2A}, {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
     {0x3F, 0x15, 0x15}, {0, 0, 0}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}},
    {},
    {{0, 0, 0}, {0, 0x2A, 0}, {0, 0, 0}, {0, 0x2A, 0x2A}, {0x2A, 0, 0}, {0x2A, 0, 0x2A}, {0x2A, 0x15, 0},
     {0x2A, 0x2A, 0x2A}, {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0, 0, 0}, {0x15, 0x3F, 0x3F},
     {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}},
#undef STD16
};

// Entries of pal16[0]. As 5 is 1 modulo 4, rng & 3 rises by one per tick, so the table is read in
// order and wraps.
static const uint8_t flicker_tab[4] = {12, 4, 12, 14};

struct TickGeom {
  // Column where a tick starts, and the first and last rows that may hold one.
  uint16_t col, top, bottom;
};
// Sides 0 and 2 for layout 0, then the same sides for the other layout.
static const TickGeom tick_geom[4] = {{71, 22, 82}, {248, 22, 82}, {120, 34, 74}, {200, 34, 74}};

void clear_screen() {
  std::memset(seg_ptr(GFX_SCREEN_SEG), 0, GFX_PAGE_BYTES);
  if (viv_shadow_on) viv_rec.page_cleared(GFX_SCREEN_SEG);
}

void clear_es(uint16_t seg) {
  std::memset(seg_ptr(seg), 0, GFX_PAGE_BYTES);
  if (viv_shadow_on) viv_rec.page_cleared(seg);
}

void flip(uint16_t words) {
  if (flip_disable) {
    flip_last = 0;
    return;
  }
  flip_last = 1;
  // Widened to 32 bits because 65535 words are 131070 bytes; a full page is 32000 words.
  uint32_t bytes = 2u * words;
  // Safety: a count above one page would copy the next block too.
  if (bytes > GFX_PAGE_BYTES) bytes = GFX_PAGE_BYTES;
  // memmove, because nothing stops the two table entries from naming overlapping segments.
  std::memmove(seg_ptr(page_tab[0]), seg_ptr(page_tab[1]), bytes);
  if (viv_shadow_on) viv_rec.flip(bytes);
}

void page_load(uint16_t seg) {
  std::memmove(seg_ptr(draw_seg), seg_ptr(seg), GFX_PAGE_BYTES);
  // The recorder gets a load as a clear of the drawing segment.
  if (viv_shadow_on) viv_rec.page_cleared(draw_seg);
}

void scanline_put(uint16_t seg, uint16_t off, const uint8_t *src) {
  uint8_t *base = seg_ptr(seg);
  for (uint32_t i = 0; i < 320; i++) page_put(base, uint16_t(off + i), src[i]);
}

void mode13_set() { vga_set_mode(0x13); }

// Reads the clocking register and writes it back with only the screen-off bit changed, so its
// other bits survive. The index must go out before the data port is used.
static void seq_screen_bit(bool off) {
  vga_out(PORT_SEQ_INDEX, SEQ_CLOCKING);
  uint8_t v = uint8_t(vga_in(PORT_SEQ_DATA));
  vga_out(PORT_SEQ_DATA, off ? uint8_t(v | SEQ_SCREEN_OFF) : uint8_t(v & ~SEQ_SCREEN_OFF));
}

void screen_off() {
  // Waiting for the retrace keeps the switch out of the visible picture.
  vga_wait_vretrace_active();
  vga_out(PORT_MODE_CTRL, 2);
  seq_screen_bit(true);
}

void screen_on() {
  vga_wait_vretrace_active();
  vga_out(PORT_MODE_CTRL, 0x0A);
  seq_screen_bit(false);
}

void palette16_set(uint16_t n) {
  // An unknown set changes nothing, and the screen is not switched on either.
  if (n >= PAL16_COUNT) return;
  for (int i = 0; i < 16; i++) vga_dac_set(uint8_t(i), pal16[n][i][0], pal16[n][i][1], pal16[n][i][2]);
  screen_on();
}

void explosion_fx_tick() {
  // From the seed 1234 the first step gives 6171; 6171 & 3 = 3 picks entry 14, yellow.
  rng = uint16_t(rng * 5u + 1u);
  const uint8_t *c = pal16[0][flicker_tab[rng & 3]];
  // The DAC takes the index first and then red, green and blue in that order.
  vga_out(PORT_DAC_WINDEX, FLICKER_DAC);
  for (int k = 0; k < 3; k++) vga_out(PORT_DAC_DATA, c[k]);
  if (shake) {
    shake--;
    // The last tick writes 0, so the picture ends at its normal start address; earlier ticks move
    // it by 0 to 3.
    uint8_t start = shake ? uint8_t((rng >> 8) & 3) : 0;
    // The low byte is the register index and the high byte its value: a start of 2 goes out as
    // 020Dh.
    vga_outw(PORT_CRTC_INDEX, uint16_t(start << 8 | CRTC_START_LOW));
  }
}

void hud_tick_strip(int32_t side, int32_t value, int32_t layout, int32_t sign) {
  // Side 2 with a nonzero layout gives 6 >> 1 = 3. A negative sum turns into a huge unsigned
  // number and is turned away below.
  uint32_t gi = uint32_t(side + (layout != 0 ? 4 : 0)) >> 1;
  // Safety: the original indexed its geometry table with any side; only
  // the two sides the callers pass (0 and 2) have a row.
  if (gi > 3) return;
  const TickGeom &g = tick_geom[gi];
  uint16_t row = uint16_t(value + (int8_t(sign) > 0 ? 19 : -1) + (layout != 0 ? 1 : 0));
  int32_t d = side == 0 ? -1 : 1;
  uint8_t *base = seg_ptr(draw_seg);
  bool held = viv_shadow_on && viv_rec.hud_begin_tick(draw_seg, colour);
  int counter = 10;
  // Moves up two rows a tick. top is at least 22, so the subtraction cannot wrap below 0.
  for (; row >= g.top; row = uint16_t(row - 2)) {
    // Rows below the strip are not drawn but still advance the counter, so the long ticks move
    // along with the value.
    if (row <= g.bottom) {
      // The counter runs 10, 1, 2 and on to 10 again: every tenth tick is longest, and the one
      // halfway is 2 pixels wide.
      int len = counter == 10 ? (layout == 0 ? 3 : 2) : counter == 5 ? 2 : 1;
      for (int k = 0; k < len; k++) {
        uint16_t off = uint16_t(row * 320u + uint16_t(g.col + d * k));
        if (viv_shadow_on) viv_rec.rec_line(draw_seg, off, colour);
        page_put(base, off, colour);
      }
      if (held) viv_rec.hud_tick(g.col, row, d, len);
    }
    counter = counter == 10 ? 1 : counter + 1;
  }
  if (held) viv_rec.hud_end_tick();
}

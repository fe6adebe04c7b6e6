// Per-program palettes and simple drawing: DAC transfers, the grey-scale
// rule, the palette queue and the program-page line and rectangle.
#include "drivers/proglib.h"
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"

// RUZOZ, ZAD and RELAY data-segment offsets.
constexpr ProgLibRow RUZOZ_LIB = {0xCAB0, 168, 0x64E3, 0x64A6, 0x64E2, 0xADFC};
constexpr ProgLibRow ZAD_LIB = {0x55D0, 168, 0x1F25, 0x1EE8, 0x1F24, 0x50CC};
// The zero queue offset makes pal_apply_queue stop with a fatal error in this program.
constexpr ProgLibRow RELAY_LIB = {0x29E0, 320, 0x0435, 0, 0, 0};
// A zero page_table marks a program without these routines; row_or_fatal tests for it.
constexpr ProgLibRow NO_LIB = {0, 0, 0, 0, 0, 0};

// Indexed by plat_prog, so the order must follow the program numbers and there must be a row for
// each number below PROG_COUNT.
const ProgLibRow vprog[7] = {NO_LIB, NO_LIB, NO_LIB, RUZOZ_LIB, NO_LIB, ZAD_LIB, RELAY_LIB};

constexpr int PAL_ENTRIES = 256;

// Falls back to "?" so that a fatal message can be built even when the program number itself is
// bad.
static const char *prog_name() {
  return (plat_prog >= 0 && plat_prog < PROG_COUNT && prog_table[plat_prog].file) ? prog_table[plat_prog].file : "?";
}

// The range tests come first so that a bad program number never indexes the table.
static const ProgLibRow &row_or_fatal(const char *what) {
  if (plat_prog < 0 || plat_prog >= PROG_COUNT || vprog[plat_prog].page_table == 0)
    host_fatal("%s: not part of %s", what, prog_name());
  return vprog[plat_prog];
}

// The entry number wraps at 8 bits: first 250 with count 10 sets 250 to 255, then 0 to 3. rgb must
// hold 3 * count bytes.
void dac_set(uint8_t first, uint16_t count, const uint8_t *rgb) {
  for (uint32_t i = 0; i < count; i++)
    vga_dac_set(uint8_t(first + i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

void dac_get(uint8_t first, uint16_t count, uint8_t *rgb) {
  for (uint32_t i = 0; i < count; i++) vga_dac_get(uint8_t(first + i), &rgb[3 * i], &rgb[3 * i + 1], &rgb[3 * i + 2]);
}

// Repeats the top two bits at the bottom so that the full range is reached: 63 gives 255 and 32
// gives 130.
uint8_t pal6_to_8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

uint8_t pal_grey(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  // The weights are about 0.30, 0.59 and 0.11 in 16-bit fixed point and add up to 65536, so a grey
  // input keeps its value. Pure red 63 gives 18.9, which the next line rounds to 19.
  uint32_t sum = 19661u * r + 38666u * g + 7209u * b;
  uint32_t grey = (sum >> 16) + ((sum & 0x8000) ? 1 : 0);
  if (index == 255) grey++;
  return uint8_t(grey);
}

static bool grey_summing() { return mem_u8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE) & BIOS_GREY_SUMMING; }

// Does not wait for retrace; callers that want the change hidden from the display wait first.
static void write_entries(const uint8_t *rgb, uint8_t first, uint32_t count, bool grey) {
  for (uint32_t i = 0; i < count; i++) {
    uint8_t idx = uint8_t(first + i);
    const uint8_t *c = rgb + 3 * i;
    if (grey) {
      // The DAC keeps 6 bits: entry 255's extra step on white (64) reads
      // back as 0, as the card stores it.
      uint8_t v = pal_grey(idx, c[0], c[1], c[2]);
      vga_dac_set(idx, v, v, v);
    } else {
      vga_dac_set(idx, c[0], c[1], c[2]);
    }
  }
}

void pal_write_vsync(const uint8_t *rgb, uint8_t first, uint16_t count) {
  // The wait takes place even when count is 0.
  vga_wait_vretrace_active();
  if (count) write_entries(rgb, first, count, grey_summing());
}

void pal_set(const uint8_t *rgb) {
  vga_wait_vretrace_active();
  write_entries(rgb, 0, PAL_ENTRIES, grey_summing());
}

void pal_set_default() {
  const ProgLibRow &row = row_or_fatal("pal_set_default");
  uint8_t rgb[PAL_ENTRIES * 3];
  mem_read(cur_dgroup, row.default_pal, rgb, sizeof rgb);
  // Goes to the DAC at once, without a retrace wait, and ignores the BIOS grey-scale switch.
  write_entries(rgb, 0, PAL_ENTRIES, false);
}

void pal_apply_queue() {
  const ProgLibRow &row = row_or_fatal("pal_apply_queue");
  if (row.pal_queue == 0) host_fatal("pal_apply_queue: not part of %s", prog_name());
  // Clearing the flag first makes the wait end on a new timer tick rather than one that has
  // already passed. The program's timer routine must run during host_pump, or this loop does not
  // end.
  dg_w8(row.vblank_flag, 0);
  while (dg_u8(row.vblank_flag) == 0) host_pump();
  uint16_t e = row.pal_queue;
  // Entries are taken from the start of the queue in order. The length in program memory drops
  // after each one, also for an entry with count 0, and so ends at 0.
  while (dg_u8(row.queue_len) != 0) {
    uint16_t count = dg_u16(uint16_t(e + PQ_COUNT));
    if (count) {
      uint16_t src = dg_u16(uint16_t(e + PQ_RGB_OFF));
      uint8_t first = dg_u8(uint16_t(e + PQ_FIRST));
      for (uint32_t i = 0; i < count; i++) {
        uint16_t at = uint16_t(src + 3 * i);
        vga_dac_set(uint8_t(first + i), dg_u8(at), dg_u8(uint16_t(at + 1)), dg_u8(uint16_t(at + 2)));
      }
    }
    dg_w8(row.queue_len, uint8_t(dg_u8(row.queue_len) - 1));
    e = uint16_t(e + PQ_ENTRY_BYTES);
  }
}

// Draws both end points. Clipping is done for each pixel, so a line that leaves the screen keeps
// its slope.
void gfx_line(const uint8_t *ctx, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t c) {
  const ProgLibRow &row = row_or_fatal("gfx_line");
  uint16_t pg = le16(ctx + GC_PAGE);
  // The program's own page list, read through the page-index rule.
  uint16_t seg = pg < GFX_PAGES ? dg_u16(uint16_t(row.page_table + 2 * pg)) : 0;
  uint8_t *base = seg_ptr(seg);
  int32_t limit = row.row_limit;
  // Ordering the ends from left to right means x only ever grows below; the sign of dy alone picks
  // the vertical direction.
  if (x1 < x0) {
    int16_t tx = x0, ty = y0;
    x0 = x1, y0 = y1, x1 = tx, y1 = ty;
  }
  auto plot = [&](int16_t px, int16_t py) {
    // The unsigned cast rejects negative columns together with those past 319.
    if (uint16_t(px) <= 319 && py >= 0 && py < limit) page_put(base, uint16_t(px + 320 * py), c);
  };
  int16_t dx = int16_t(x1 - x0), dy = int16_t(y1 - y0);
  int16_t step = dy < 0 ? -1 : 1, ady = int16_t(dy < 0 ? -dy : dy);
  int16_t x = x0, y = y0;
  if (dx >= ady) {
    // The error term starts at minus half the long side, which centres the steps. From (0,0) to
    // (4,2) it starts at -2 and the rows are 0, 1, 1, 2, 2.
    int16_t e = int16_t(-((dx + 1) >> 1));
    // The 32-bit counter lets the loop end even when x1 is 32767.
    for (int32_t i = x0; i <= x1; i++) {
      plot(int16_t(i), y);
      e = int16_t(e + ady);
      if (e >= 0) {
        y = int16_t(y + step);
        e = int16_t(e - dx);
      }
    }
  } else {
    // The same stepping with the axes exchanged: one pixel per row, ady + 1 in all.
    int16_t e = int16_t(-((ady + 1) >> 1));
    for (int32_t i = 0; i <= ady; i++) {
      plot(x, y);
      e = int16_t(e + dx);
      if (e >= 0) {
        x = int16_t(x + 1);
        e = int16_t(e - ady);
      }
      y = int16_t(y + step);
    }
  }
}

void gfx_fill_rect(const uint8_t *ctx, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  // The shared colour changes even when the rectangle is then rejected.
  colour = uint8_t(le16(ctx + GC_COLOUR));
  if (!(0 <= y0 && y0 <= y1 && y1 < GFX_SPAN_ROWS)) return;
  uint8_t span[GFX_SPAN_ROWS * 4];
  for (int r = 0; r < GFX_SPAN_ROWS; r++) {
    // Rows outside the rectangle carry 0xFFFF on both sides. Left edges are stored from byte 0 and
    // right edges from byte 440, two bytes a row.
    uint16_t l = 0xFFFF, rt = 0xFFFF;
    if (r >= y0 && r <= y1) l = uint16_t(x0), rt = uint16_t(x1);
    put_le16(span + 2 * r, l);
    put_le16(span + 440 + 2 * r, rt);
  }
  // poly_fill_solid is given no page, so the target goes through the shared draw_seg, which is put
  // back afterwards.
  uint16_t saved = draw_seg;
  draw_seg = page_es(le16(ctx + GC_PAGE));
  poly_fill_solid(y0, span, y1);
  draw_seg = saved;
}

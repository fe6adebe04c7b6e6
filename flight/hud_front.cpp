// The HUD front display: the layout table, the colours and the per-frame
// drawing of tapes, heading scale, frame, symbol, G readout and ladder.
#include "flight/hud_front.h"

#include <initializer_list>

#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/fx_math.h"

namespace {

// Draws the head-up display for each frame from values kept in the data segment. hud_color_init
// sets the colours and art segment and then runs hud_layout_init, which writes one of two sets of
// positions; both must have run before hud_draw_front. That routine stamps the current page into
// the contexts and blit blocks, then draws the tapes, heading scale, frame, symbol, G readout and
// pitch ladder. The ladder is made in steps: the geometry fills lists of points, counts and
// anchors, which the line and label steps then use up.
constexpr uint16_t CTXS[4] = {SORTY_HUD_TAPE_CTX, SORTY_HUD_HDG_CTX, SORTY_HUD_LADDER_CTX, SORTY_HUD_G_CTX};
// Longest string passed to the driver; text adds one byte for the closing zero.
constexpr uint16_t TEXT_CAP = 64;

// One row of the layout table: where, how wide, the value of each layout.
struct LayoutRow {
  uint16_t off;
  // True where the value is a single byte: a word written at 0x291C would spill into the word at
  // 0x291D.
  bool byte;
  // v0 serves layout 0 and v1 any other layout number.
  int16_t v0, v1;
};
constexpr LayoutRow LAYOUT[] = {
    {0x291C, true, 109, 136}, {0x291D, false, 90, 78},   {0x291F, true, 17, 8},
    {0x2920, false, 20, 10},  {0x2922, true, 1, 0},      {0x2923, false, 49, 102},
    {0x2925, false, 255, 204}, {0x2927, false, 45, 18},  {0x2929, false, 248, 175},
    {0x292B, false, 10, 4},   {0x292D, false, 5, 2},     {0x292F, false, -50, -23},
    {0x2931, false, -12, -8}, {0x2933, false, 13, 9},    {0x2935, false, 50, 23},
    {0x2937, false, 52, 26},  {0x2939, true, 104, 52},   {0x293A, false, 79, 31},
    {0x293C, false, 36, 32},  {0x293E, false, 52, 60},   {0x2940, false, 159, 159},
    {0x2942, false, 5200, 9088}, {0x2944, false, 160, 66}, {0x2946, false, 68, 60},
    {0x2948, false, 60, 108},
    {0x2858, false, 0, 2},    {0x285A, false, 22, 34},   {0x285C, false, 82, 74},
    {0x286C, false, 6, 20},   {0x286E, false, 0, 2},     {0x2874, false, 90, 130},
    {0x2876, false, 230, 188}, {0x2884, false, 0, 2},    {0x2886, false, 20, 28},
    {0x288A, false, 78, 126}, {0x288C, false, 241, 195}, {0x2898, false, 16, 22},
    {0x289A, false, 0, 2},
    {0x28AC, false, 90, 130}, {0x28AE, false, 12, 25},   {0x28B0, false, 141, 59},
    {0x28B2, false, 3, 2},    {0x28C4, false, 69, 54},   {0x28C6, false, 73, 76},
    {0x28CA, false, 147, 153}, {0x28CC, false, 44, 55},  {0x28CE, false, 25, 13},
    {0x28D0, false, 15, 9},
};

// Layout words by name.
constexpr uint16_t HDG_X0 = 0x291C, TAPE_BASE_Y = 0x291D, TAPE_STRIP_ROW = 0x291F, TAPE_SPACING = 0x2920,
                   TAPE_SHIFT = 0x2922, SPD_X = 0x2923, ALT_X = 0x2925, HDG_SPACING = 0x2927,
                   HDG_LIMIT = 0x2929, TICK_PHASES = 0x292B, TICK_ODD = 0x292D, LAD_XL = 0x292F,
                   LAD_IL = 0x2931, LAD_IR = 0x2933, LAD_XR = 0x2935, LAD_SPACING = 0x2937,
                   LAD_BASE_Y = 0x2939, LAD_CX = 0x293A, LAD_CY = 0x293C, LAB_Y = 0x293E, LAB_X = 0x2940,
                   LAD_OFF = 0x2942, LAD_CLIP_X = 0x2944, LAD_CLIP_Y = 0x2946, G_X = 0x2948;
// High byte of the little-endian roll word, which divides the full turn into 256 steps.
constexpr uint16_t ROLL_HI = SORTY_OWN_ROLL + 1;

uint8_t b8(uint16_t off) { return dg_u8(off); }
uint16_t w16(uint16_t off) { return dg_u16(off); }
int16_t s16(uint16_t off) { return dg_s16(off); }

void ctx_xy(uint16_t ctx, int16_t x, int16_t y) {
  dg_w16(uint16_t(ctx + GC_X), uint16_t(x));
  dg_w16(uint16_t(ctx + GC_Y), uint16_t(y));
}

enum Clip { NONE, ROWS, ALL, LEFT, RIGHT };

// The driver reads the context and the text from plain memory: both go
// over as copies taken through the bounded accessors.
void text(uint16_t ctx, uint16_t at, Clip clip) {
  uint8_t c[GC_BYTES];
  uint8_t s[TEXT_CAP + 1];
  mem_read(cur_dgroup, ctx, c, sizeof c);
  uint16_t n = 0;
  // Stops at the zero or after 64 characters. In the second case n is 64, which is still inside
  // the 65-byte buffer when the zero is stored.
  for (; n < TEXT_CAP; n++) {
    s[n] = dg_u8(uint16_t(at + n));
    if (!s[n]) break;
  }
  s[n] = 0;
  switch (clip) {
    case NONE: text_noclip(c, s); break;
    case ROWS: text_clip_y(c, s); break;
    case ALL: text_clip_all(c, s); break;
    case LEFT: text_clip_xl(c, s); break;
    case RIGHT: text_clip_xr(c, s); break;
  }
  // The context goes back to the data segment with whatever the driver changed in it, so callers
  // set x again before each label.
  mem_write(cur_dgroup, ctx, c, sizeof c);
}

void keyed(uint16_t block) {
  // The two bytes after the block's words go along too; hud_color_init keeps the colour in the
  // second of them.
  uint8_t b[BK_BYTES + 2];
  mem_read(cur_dgroup, block, b, sizeof b);
  blit_key(b);
}

void seg(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  line(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1));
}

// The tape y is kept in the low byte of the tape context's y word.
constexpr uint16_t TAPE_Y = SORTY_HUD_TAPE_CTX + GC_Y;
// Moves one label up the screen. Only the low byte changes, so a y that drops below zero wraps
// within the byte and the high byte stays as it was.
void tape_y_step() { dg_w8(TAPE_Y, uint8_t(b8(TAPE_Y) - b8(TAPE_SPACING))); }

void speed_tape() {
  const uint16_t d = w16(SORTY_OWN_SPD);
  const uint16_t n = d / 50, r = d % 50;
  const uint8_t s = b8(TAPE_SHIFT);
  // The remainder of 50 becomes a shift of up to one label spacing. In layout 0, speed 325 leaves
  // 25, and (25 << 1) / 5 = 10 pixels is half the spacing of 20; layout 1 shifts by 0 and gets 5
  // of 10.
  const uint8_t y = uint8_t(uint16_t(uint16_t(r << s) / 5) + b8(TAPE_BASE_Y));
  dg_w8(TAPE_Y, y);
  dg_w8(SORTY_HUD_TAPE_PHASE, uint8_t(n - 1));
  dg_w8(SORTY_HUD_TICK_ROW, uint8_t(y - b8(TAPE_STRIP_ROW)));
  // Byte offset into tables of words, starting one entry below the current speed. Below 50 n is 0
  // and this wraps to 254, which sends the first slot to the blank branch.
  uint8_t i = uint8_t(2 * (n - 1));
  // Five label slots are used up, and a blank one counts as well.
  dg_w8(SORTY_HUD_COUNTDOWN, 5);
  for (;;) {
    tape_y_step();
    dg_w16(uint16_t(SORTY_HUD_TAPE_CTX + GC_X), w16(SPD_X));
    if (i <= 39) {
      dg_w16(SORTY_HUD_SPD_LABEL, w16(uint16_t(SORTY_HUD_SPD_TAB_A + i)));
      dg_w16(uint16_t(SORTY_HUD_SPD_LABEL + 2), w16(uint16_t(SORTY_HUD_SPD_TAB_B + i)));
      text(SORTY_HUD_TAPE_CTX, SORTY_HUD_SPD_LABEL, ROWS);
      dg_w8(SORTY_HUD_COUNTDOWN, uint8_t(b8(SORTY_HUD_COUNTDOWN) - 1));
      if (!b8(SORTY_HUD_COUNTDOWN)) break;
      i = uint8_t(i + 2);
    } else {
      dg_w8(SORTY_HUD_COUNTDOWN, uint8_t(b8(SORTY_HUD_COUNTDOWN) - 1));
      if (!b8(SORTY_HUD_COUNTDOWN)) break;
      i = 0;
      // A blank slot has no ticks either, so the strip starts one label spacing higher.
      dg_w16(SORTY_HUD_TICK_ROW, uint16_t(w16(SORTY_HUD_TICK_ROW) - w16(TAPE_SPACING)));
    }
  }
  hud_tick_strip(0, w16(SORTY_HUD_TICK_ROW), b8(SORTY_HUD_LAYOUT), b8(SORTY_HUD_TAPE_PHASE));
}

void carets() {
  color_set(b8(SORTY_HUD_COLOUR));
  if (b8(SORTY_HUD_LAYOUT) == 0) {
    seg(73, 52, 76, 52);
    seg(243, 52, 246, 52);
    seg(159, 16, 159, 18);
  } else {
    seg(122, 60, 124, 60);
    seg(196, 60, 198, 60);
    seg(159, 29, 159, 30);
  }
}

void countdown_dec() { dg_w8(SORTY_HUD_COUNTDOWN, uint8_t(b8(SORTY_HUD_COUNTDOWN) - 1)); }

void altitude_tape() {
  const uint16_t a = w16(SORTY_OWN_ALT);
  // Same as a / 1000, since 8 * 125 = 1000.
  const uint16_t t = uint16_t((a >> 3) / 125);
  // Negative only below 1000, where the tape starts with hundreds instead of thousands.
  int16_t i = int16_t(2 * t - 2);
  const uint16_t v = a % 1000;
  dg_w16(SORTY_HUD_ALT_MOD, v);
  dg_w8(SORTY_HUD_COUNTDOWN, 5);
  const uint8_t s = b8(TAPE_SHIFT);
  bool thousands = true;
  if (i >= 0) {
    // Works out to (v << s) / 100: in layout 0 a remainder of 500 gives 1000 / 4 / 25 = 10 pixels,
    // half a spacing.
    const uint16_t y = uint16_t(w16(TAPE_BASE_Y) + (uint16_t(uint16_t(v << s) >> 2) / 25));
    dg_w16(TAPE_Y, y);
    dg_w8(SORTY_HUD_TAPE_PHASE, 2);
    dg_w8(SORTY_HUD_TICK_ROW, uint8_t(y - b8(TAPE_STRIP_ROW)));
  } else {
    const uint16_t m = v / 100;
    const uint8_t y = uint8_t(uint16_t(uint16_t((v % 100) << s) / 10) + b8(TAPE_BASE_Y));
    dg_w8(TAPE_Y, y);
    dg_w8(SORTY_HUD_TAPE_PHASE, uint8_t(m - 1));
    dg_w8(SORTY_HUD_TICK_ROW, uint8_t(y - b8(TAPE_STRIP_ROW)));
    // Starts one hundred below the current one. Below 100 m is 0 and the offset wraps to 254, so
    // the first slot stays blank as on the speed tape.
    uint8_t h = uint8_t(2 * (m - 1));
    thousands = false;
    for (;;) {
      tape_y_step();
      dg_w16(uint16_t(SORTY_HUD_TAPE_CTX + GC_X), w16(ALT_X));
      if (h <= 39) {
        dg_w8(SORTY_HUD_HUND_LABEL, b8(uint16_t(SORTY_HUD_HUND_TAB + h)));
        text(SORTY_HUD_TAPE_CTX, SORTY_HUD_HUND_LABEL, ROWS);
        countdown_dec();
        // Has to come before the switch to thousands: the loop below draws before it tests the
        // countdown, and entered at zero it would wrap to 255 and go on drawing.
        if (!b8(SORTY_HUD_COUNTDOWN)) break;
        h = uint8_t(h + 2);
        // After the ninth hundred the tape goes on with thousands entry 1 in the slots that are
        // left. At 750 entries 6 to 9 take four slots and one thousands label takes the fifth.
        if (h > 19) {
          i = 2;
          thousands = true;
          break;
        }
      } else {
        countdown_dec();
        h = 0;
        dg_w16(SORTY_HUD_TICK_ROW, uint16_t(w16(SORTY_HUD_TICK_ROW) - w16(TAPE_SPACING)));
      }
    }
  }
  if (thousands) {
    // Safety: the thousands labels stop at the end of their table (the
    // heading labels follow it).
    constexpr int16_t last = int16_t(SORTY_HUD_HDG_LABELS - SORTY_HUD_THOU_TAB - 2);
    do {
      tape_y_step();
      dg_w16(uint16_t(SORTY_HUD_TAPE_CTX + GC_X), w16(ALT_X));
      // Offset 0, reached from 1000 to 1999, uses a fixed string instead of a table entry.
      uint16_t at = SORTY_HUD_ALT_FIXED;
      if (i != 0) {
        dg_w16(SORTY_HUD_THOU_LABEL, w16(uint16_t(SORTY_HUD_THOU_TAB + (i < last ? i : last))));
        at = SORTY_HUD_THOU_LABEL;
      }
      i = int16_t(i + 2);
      text(SORTY_HUD_TAPE_CTX, at, ROWS);
      countdown_dec();
    } while (b8(SORTY_HUD_COUNTDOWN));
  }
  hud_tick_strip(2, w16(SORTY_HUD_TICK_ROW), b8(SORTY_HUD_LAYOUT), b8(SORTY_HUD_TAPE_PHASE));
}

void heading_scale() {
  // Steps back an eighth of a turn so that the first label is the one left of centre. Heading 0 in
  // layout 0 puts label 7 at x 109, label 0 at 154 and label 1 at 199.
  const uint16_t h = uint16_t(w16(SORTY_OWN_HEADING) - 0x2000);
  // The top three bits pick one of eight labels, already multiplied by the 8 bytes of a label
  // slot.
  uint16_t o = (h >> 10) & 0x38;
  // Pixels moved since the last label: the six bits below the label number, scaled to the spacing.
  // Halfway in layout 0 this is 45 * 32 / 64 = 22.
  const uint8_t f = uint8_t((b8(HDG_SPACING) * ((h >> 7) & 0x3F)) >> 6);
  dg_w8(SORTY_HUD_HDG_FRAC, f);
  uint16_t x = uint8_t(b8(HDG_X0) - f);
  dg_w16(SORTY_HUD_HDG_X, x);
  dg_w16(SORTY_HUD_HDG_OFF, o);
  constexpr uint16_t C = SORTY_HUD_HDG_CTX;
  dg_w16(uint16_t(C + GC_X), x);
  text(C, uint16_t(SORTY_HUD_HDG_LABELS + o), LEFT);
  for (int k = 0; k < 2; k++) {
    // The mask wraps from the eighth label back to the first.
    o = (o + 8) & 0x3F;
    x = uint16_t(x + w16(HDG_SPACING));
    dg_w16(uint16_t(C + GC_X), x);
    text(C, uint16_t(SORTY_HUD_HDG_LABELS + o), NONE);
  }
  if (x >= w16(HDG_LIMIT)) return;
  o = (o + 8) & 0x3F;
  const uint16_t lab = uint16_t(SORTY_HUD_HDG_LABELS + o);
  // The text takes the lower four bytes of a slot; the upper four receive a copy, and the last
  // label is drawn from that.
  for (uint16_t k = 0; k < 4; k++) dg_w8(uint16_t(lab + 4 + k), b8(uint16_t(lab + k)));
  x = uint16_t(x + w16(HDG_SPACING));
  dg_w16(uint16_t(C + GC_X), x);
  text(C, uint16_t(lab + 4), RIGHT);

  const uint8_t phases = b8(TICK_PHASES);
  int16_t q = phases ? int16_t(f % phases) : 0;
  // A label spacing is not a whole number of tick periods: 45 is four times 10 plus 5, and 18 is
  // four times 4 plus 2. Every other eighth of a turn therefore adds the half period to keep the
  // ticks continuous.
  if (w16(SORTY_OWN_HEADING) & 0x2000) q = int16_t(q + w16(TICK_ODD));
  // Brings the sum back into one period: with a period of 10, 8 + 5 = 13 becomes 3.
  const int16_t idx = s16(TICK_PHASES) > q ? q : int16_t(q - s16(TICK_PHASES));
  // Safety: the tick rows are a table of ten words per layout; a phase
  // from a damaged image outside it draws no ticks.
  if (idx < 0 || idx >= 10) return;
  const uint16_t rows = b8(SORTY_HUD_LAYOUT) ? SORTY_HUD_TICK_ROWS1 : SORTY_HUD_TICK_ROWS0;
  dg_w16(uint16_t(SORTY_HUD_TICK_BLIT + BK_SY), w16(uint16_t(rows + 2 * idx)));
  keyed(SORTY_HUD_TICK_BLIT);
}

// The coordinates are fixed here for each layout rather than read from the layout words, so a
// change to the table does not move the frame.
void glass_frame() {
  const bool l0 = b8(SORTY_HUD_LAYOUT) == 0;
  color_set(15);
  if (l0) {
    seg(46, 90, 46, 14);
    seg(274, 90, 274, 14);
  } else {
    seg(98, 90, 98, 30);
    seg(221, 90, 221, 30);
  }
  color_set(8);
  if (l0) {
    seg(45, 90, 45, 14);
    seg(275, 90, 275, 14);
    seg(275, 14, 232, 2);
    seg(232, 2, 90, 2);
    seg(45, 14, 89, 2);
  } else {
    seg(97, 90, 97, 30);
    seg(222, 90, 222, 30);
    seg(222, 30, 209, 17);
    seg(209, 17, 110, 17);
    seg(110, 17, 97, 30);
  }
}

int16_t lx(uint16_t p) { return s16(uint16_t(SORTY_LADDER_X + 2 * p)); }
int16_t ly(uint16_t p) { return s16(uint16_t(SORTY_LADDER_Y + 2 * p)); }

void ladder_geometry() {
  const int16_t pitch = s16(SORTY_OWN_PITCH);
  // Negated as unsigned, so that -32768 gives 0x8000 without overflow.
  const uint16_t a = pitch < 0 ? uint16_t(-uint16_t(pitch)) : uint16_t(pitch);
  // Pitch in quarter degrees, 1440 to the turn: 0x1000 is 22.5 degrees and gives 64 * 360 / 256 =
  // 90. Rungs are 40 quarters, or 10 degrees, apart.
  const uint16_t d = uint16_t((uint32_t(a >> 6) * 360) >> 8);
  const uint16_t n = d / 40;
  const uint8_t sp = b8(LAD_SPACING);
  const uint8_t frac = uint8_t(uint16_t(uint8_t(d % 40) * sp) / 40);
  // Row of the lowest of five rungs, relative to the ladder centre. In layout 0 a pitch of 22.5
  // degrees has frac 10 * 52 / 40 = 13 and starts at 104 + 13 = 117; -22.5 starts at 52 + 104 - 13
  // = 143.
  const uint8_t y0 = pitch >= 0 ? uint8_t(b8(LAD_BASE_Y) + frac) : uint8_t(sp + b8(LAD_BASE_Y) - frac);
  // For negative pitch ~n is -n - 1, the rung below: at -22.5 degrees n is 2, r is -3 and the five
  // rungs run from -5 to -1.
  const int16_t r = pitch >= 0 ? int16_t(n) : int16_t(~n);
  const int16_t j0 = int16_t(r - 2);
  dg_w16(SORTY_LADDER_FIRST, uint16_t(j0));
  const int16_t xl = s16(LAD_XL), il = s16(LAD_IL), ir = s16(LAD_IR), xr = s16(LAD_XR);
  int16_t y = y0;
  uint16_t p = 0;
  uint8_t total = 0;
  auto put = [&](int16_t x, int16_t yy) {
    dg_w16(uint16_t(SORTY_LADDER_X + 2 * p), uint16_t(x));
    dg_w16(uint16_t(SORTY_LADDER_Y + 2 * p), uint16_t(yy));
    p++;
  };
  for (int16_t k = 0; k < 5; k++) {
    const int16_t j = int16_t(j0 + k);
    const uint16_t first = p;
    // m and nn are the line counts of the rung's first and second stroke, with nn 0 for an
    // unbroken rung; al and ar are the end points that carry its labels.
    uint16_t m, nn, al, ar;
    if (j == 9) {
      put(xl, y), put(xr, y);
      m = 1, nn = 0, al = first, ar = uint16_t(first + 1);
    } else if (j == 0 || j == -9) {
      put(xl, y), put(il, y), put(ir, y), put(xr, y);
      m = 1, nn = 1, al = first, ar = uint16_t(first + 3);
    } else if (j >= 1) {
      // The end ticks point down, towards the horizon, up to rung 8 and turn over past the
      // vertical.
      const int16_t e = int16_t(j <= 8 ? y + 5 : y - 5);
      put(xl, e), put(xl, y), put(xr, y), put(xr, e);
      m = 3, nn = 0, al = uint16_t(first + 1), ar = uint16_t(first + 2);
    } else {
      // Rungs below the horizon have a gap in the middle, and their ticks point up until the
      // vertical is passed.
      const int16_t e = int16_t(j >= -8 ? y - 5 : y + 5);
      put(xl, e), put(xl, y), put(il, y), put(ir, y), put(xr, y), put(xr, e);
      m = 2, nn = 2, al = uint16_t(first + 1), ar = uint16_t(first + 4);
    }
    // The slots are bytes but are stored as words, so each store also clears the next slot. The
    // stores must go in rising order, or a later one would wipe a count already written.
    dg_w16(uint16_t(SORTY_LADDER_COUNTS + 2 * k), m);
    dg_w16(uint16_t(SORTY_LADDER_COUNTS + 2 * k + 1), nn);
    dg_w16(uint16_t(SORTY_LADDER_ANCHORS + 2 * k), al);
    dg_w16(uint16_t(SORTY_LADDER_ANCHORS + 2 * k + 1), ar);
    total = uint8_t(total + m + nn);
    y = int16_t(y - w16(LAD_SPACING));
  }
  dg_w8(SORTY_LADDER_TOTAL, total);

  const uint16_t roll = w16(SORTY_OWN_ROLL);
  // Cosine and negative sine of the roll, both taken from the sine routine by shifting or negating
  // the angle.
  const int32_t c = fx_sin16_reg(uint16_t(0x4000 - roll)), s = fx_sin16_reg(uint16_t(-roll));
  for (uint16_t q = p; q-- > 0;) {
    // Both coordinates are read before either is written, because the rotation is done in place.
    const int32_t x = lx(q), yy = ly(q);
    const int16_t nx = int16_t(((c * x * 2) >> 16) - ((yy * s * 2) >> 16));
    // The factor 3 with a shift of 17 instead of 16 scales the height to three quarters; with no
    // roll 52 rows shrink to about 39.
    const int16_t ny = int16_t(((yy * c * 3) >> 17) + ((x * s * 3) >> 17));
    dg_w16(uint16_t(SORTY_LADDER_X + 2 * q), uint16_t(nx));
    dg_w16(uint16_t(SORTY_LADDER_Y + 2 * q), uint16_t(ny));
  }
}

void ladder_lines() {
  color_set(b8(SORTY_HUD_COLOUR + 1));
  offset_set(w16(LAD_OFF));
  dg_w16(SORTY_CLIP2D_XMAX, w16(LAD_CLIP_X));
  dg_w16(SORTY_CLIP2D_YMAX, w16(LAD_CLIP_Y));
  dg_w8(SORTY_LADDER_DRAWN, 0);
  const int16_t cx = s16(LAD_CX), cy = s16(LAD_CY);
  uint16_t p = 0, slot = 0;
  // Safety: the walk stays inside the point lists and the ten count
  // slots whatever the counts hold.
  while (p + 1 < SORTY_LADDER_POINTS && slot < 10) {
    for (;;) {
      // The line's words are ordered x0, x1, y0, y1, not point by point.
      dg_w16(SORTY_LINE2D, uint16_t(cx + lx(p)));
      dg_w16(uint16_t(SORTY_LINE2D + 2), uint16_t(cx + lx(uint16_t(p + 1))));
      dg_w16(uint16_t(SORTY_LINE2D + 4), uint16_t(cy + ly(p)));
      dg_w16(uint16_t(SORTY_LINE2D + 6), uint16_t(cy + ly(uint16_t(p + 1))));
      line_clip_draw();
      dg_w8(SORTY_LADDER_DRAWN, uint8_t(b8(SORTY_LADDER_DRAWN) + 1));
      const uint16_t at = uint16_t(SORTY_LADDER_COUNTS + slot);
      // The counts are used up here, so ladder_geometry has to fill them again before the next
      // drawing.
      dg_w8(at, uint8_t(b8(at) - 1));
      if (!b8(at) || p + 2 >= SORTY_LADDER_POINTS) break;
      p++;
    }
    slot++;
    // Skips the empty second slot of an unbroken rung.
    if (slot < 10 && !b8(uint16_t(SORTY_LADDER_COUNTS + slot))) slot++;
    if (dg_s8(SORTY_LADDER_DRAWN) >= dg_s8(SORTY_LADDER_TOTAL)) break;
    // p is at the start of the stroke's last line, so the next stroke begins two points on. A rung
    // with counts 2 and 2 draws 0-1 and 1-2, then 3-4 and 4-5.
    p = uint16_t(p + 2);
  }
}

void ladder_labels() {
  // Rung numbers start below zero, so 11 is added to make a table index: the horizon rung is entry
  // 11, and 10 and below lie under it. The stored number is changed, so this may run only once per
  // ladder_geometry.
  dg_w16(SORTY_LADDER_FIRST, uint16_t(w16(SORTY_LADDER_FIRST) + 11));
  dg_w16(SORTY_LADDER_LEFT, 5);
  const uint8_t hi = b8(ROLL_HI);
  // Roll in 64 steps, and the same half a turn further on. Right-hand labels use r and left-hand
  // ones r2, as they sit at opposite ends of the rung.
  const uint16_t r = hi >> 2, r2 = uint8_t(hi + 0x80) >> 2;
  auto t = [](uint16_t tab, uint16_t i) { return s16(uint16_t(tab + 2 * i)); };
  const uint16_t L = SORTY_LADDER_LOFF;
  dg_w16(uint16_t(L + 8), uint16_t(t(SORTY_LADDER_T0, r) + 2));
  dg_w16(uint16_t(L + 10), uint16_t(t(SORTY_LADDER_T1, r)));
  dg_w16(uint16_t(L + 12), uint16_t(t(SORTY_LADDER_T2, r) + 2));
  dg_w16(uint16_t(L + 14), uint16_t(t(SORTY_LADDER_T3, r)));
  dg_w16(uint16_t(L + 0), uint16_t(t(SORTY_LADDER_T0, r2) - 1));
  dg_w16(uint16_t(L + 2), uint16_t(t(SORTY_LADDER_T1, r2)));
  dg_w16(uint16_t(L + 4), uint16_t(t(SORTY_LADDER_T2, r2) - 1));
  dg_w16(uint16_t(L + 6), uint16_t(t(SORTY_LADDER_T3, r2)));
  constexpr uint16_t C = SORTY_HUD_LADDER_CTX;
  for (uint16_t k = 0; k < 5; k++) {
    const int16_t lab = s16(SORTY_LADDER_FIRST);
    // Safety: rungs beyond the label table (a pitch past the vertical)
    // get no label; the original read the words before and after it.
    if (sorty_index_ok(lab, SORTY_LADDER_TEXTS_MAX)) {
      for (uint16_t b = 0; b < 4; b++)
        dg_w8(uint16_t(SORTY_LADDER_LABEL + b), b8(uint16_t(SORTY_LADDER_TEXTS + 4 * lab + b)));
      const uint8_t a = b8(uint16_t(SORTY_LADDER_ANCHORS + 2 * k)), bb = b8(uint16_t(SORTY_LADDER_ANCHORS + 2 * k + 1));
      const bool low = lab <= 10;
      // The x offset depends on the side of the horizon, but the y offset on the point's place in
      // the list: points 0 to 21 take one value and later ones the other.
      ctx_xy(C, int16_t(lx(a) + s16(LAB_X) + s16(uint16_t(L + (low ? 4 : 0)))),
             int16_t(ly(a) + s16(LAB_Y) + s16(uint16_t(L + (a < 22 ? 6 : 2)))));
      text(C, SORTY_LADDER_LABEL, ALL);
      ctx_xy(C, int16_t(lx(bb) + s16(LAB_X) + s16(uint16_t(L + (low ? 12 : 8)))),
             int16_t(ly(bb) + s16(LAB_Y) + s16(uint16_t(L + (bb < 22 ? 14 : 10)))));
      text(C, SORTY_LADDER_LABEL, ALL);
    }
    // Advances even when a rung got no label, so the number stays in step with the anchors.
    dg_w16(SORTY_LADDER_FIRST, uint16_t(lab + 1));
    dg_w16(SORTY_LADDER_LEFT, uint16_t(w16(SORTY_LADDER_LEFT) - 1));
  }
}

}  // namespace

void hud_layout_init() {
  const bool l1 = b8(SORTY_HUD_LAYOUT) != 0;
  for (const LayoutRow &r : LAYOUT) {
    const int16_t v = l1 ? r.v1 : r.v0;
    if (r.byte) dg_w8(r.off, uint8_t(v));
    else dg_w16(r.off, uint16_t(v));
  }
  // Must follow the loop, which has just written the table's 5200 here; layout 0 takes the offset
  // of the current view instead.
  if (!l1) dg_w16(LAD_OFF, get_view_off_b());
}
void hud_layout_init_far() { hud_layout_init(); }

void hud_color_init() {
  const bool day = dg_u16(SORTY_DAY_COCKPIT) != 0;
  const uint8_t c1 = day ? 15 : 10, c2 = day ? 7 : 47;
  for (uint16_t ctx : {SORTY_HUD_TAPE_CTX, SORTY_HUD_HDG_CTX, SORTY_HUD_G_CTX}) dg_w16(uint16_t(ctx + GC_COLOUR), c1);
  dg_w8(SORTY_HUD_COLOUR, c1);
  dg_w8(uint16_t(SORTY_HUD_TICK_BLIT + BK_BYTES + 1), c1);
  dg_w8(uint16_t(SORTY_HUD_SYMBOL_BLIT + BK_BYTES + 1), c1);
  dg_w16(uint16_t(SORTY_HUD_LADDER_CTX + GC_COLOUR), c2);
  dg_w8(uint16_t(SORTY_HUD_COLOUR + 1), c2);
  // The four blocks keep a copy of the art segment, so this has to run again whenever that segment
  // changes.
  for (uint16_t k = 0; k < 4; k++)
    dg_w16(uint16_t(SORTY_HUD_TICK_BLIT + SORTY_HUD_BLIT_STRIDE * k + BK_SRC_SEG), dg_u16(SORTY_ART_SEG));
  hud_layout_init();
}
void hud_color_init_far() { hud_color_init(); }

void hud_draw_front() {
  const uint8_t p = flip_flag();
  for (uint16_t ctx : CTXS) dg_w16(uint16_t(ctx + GC_PAGE), p);
  for (uint16_t k = 0; k < 4; k++) dg_w16(uint16_t(SORTY_HUD_TICK_BLIT + SORTY_HUD_BLIT_STRIDE * k + BK_DST_PAGE), p);
  // Level 2 leaves out the tapes and heading scale, level 1 keeps the centre mark and heading
  // scale, and other levels draw them all.
  const uint8_t level = b8(SORTY_HUD_LEVEL);
  if (level != 2) {
    if (level == 1) {
      color_set(b8(SORTY_HUD_COLOUR));
      if (b8(SORTY_HUD_LAYOUT) == 0) seg(159, 16, 159, 18);
      else seg(159, 29, 159, 30);
    } else {
      speed_tape();
      carets();
      altitude_tape();
    }
    heading_scale();
  }
  glass_frame();
  if (b8(SORTY_HUD_SYMBOL_ON)) keyed(SORTY_HUD_SYMBOL_BLIT);
  dg_w16(uint16_t(SORTY_HUD_G_CTX + GC_X), w16(G_X));
  text(SORTY_HUD_G_CTX, SORTY_G_TEXT, NONE);

  ladder_geometry();
  // ladder_lines narrows the clip window to the ladder and leaves it so for the labels; the old
  // limits are put back afterwards.
  const uint16_t cx = w16(SORTY_CLIP2D_XMAX), cy = w16(SORTY_CLIP2D_YMAX);
  if (b8(SORTY_PITCH_STEEP)) {
    ladder_lines();
    ladder_labels();
  }
  dg_w16(SORTY_CLIP2D_XMAX, cx);
  dg_w16(SORTY_CLIP2D_YMAX, cy);
  offset_set(0);
}
void hud_draw_far() { hud_draw_front(); }

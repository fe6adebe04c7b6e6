// The shell's text: plain, shadowed, centred and word-wrapped strings on a
// drawing context, and the width of a string in the context's font.
#include <cstring>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "platform/mem.h"

// Draws strings through a drawing context, a block of little-endian words for position, colour,
// font and page. Every form of drawing ends in draw_at, which stores the position in the context
// and calls text_noclip on a bounded copy. The wrapped form measures, breaks and draws line by
// line and leaves the next free y in the context, where a caller can pick it up.
static uint16_t cw(const uint8_t *ctx, int at) { return uint16_t(ctx[at] | (ctx[at + 1] << 8)); }
static void cset(uint8_t *ctx, int at, uint16_t v) {
  ctx[at] = uint8_t(v);
  ctx[at + 1] = uint8_t(v >> 8);
}

// Copies up to n characters and then adds the ending zero, so buf needs n + 1 bytes.
const char *ui_dg_text(uint16_t off, char *buf, uint16_t n) {
  uint16_t i = 0;
  for (; i < n; i++) {
    buf[i] = char(dg_u8(uint16_t(off + i)));
    if (!buf[i]) break;
  }
  buf[i < n ? i : n] = 0;
  return buf;
}

static void draw_at(uint8_t *ctx, const char *s, int16_t x, int16_t y) {
  char buf[UI_TEXT_MAX + 1];
  size_t n = strnlen(s, UI_TEXT_MAX);
  std::memcpy(buf, s, n);
  buf[n] = 0;
  cset(ctx, GC_X, uint16_t(x));
  cset(ctx, GC_Y, uint16_t(y));
  text_noclip(ctx, reinterpret_cast<uint8_t *>(buf));
}

// The background word is the shadow's colour; -1 draws no shadow.
static void draw_shadowed(uint8_t *ctx, const char *s, int16_t x, int16_t y) {
  uint16_t bg = cw(ctx, GC_BACKGROUND);
  if (bg != 0xFFFF) {
    // The shadow is three copies, to the right, below and diagonal, drawn before the text so that
    // the text lies on top. The colour word is put back for that last drawing and for later
    // callers.
    uint16_t colour = cw(ctx, GC_COLOUR);
    cset(ctx, GC_COLOUR, bg);
    draw_at(ctx, s, int16_t(x + 1), y);
    draw_at(ctx, s, x, int16_t(y + 1));
    draw_at(ctx, s, int16_t(x + 1), int16_t(y + 1));
    cset(ctx, GC_COLOUR, colour);
  }
  draw_at(ctx, s, x, y);
}

void ui_text(uint16_t ctx, const char *s, int16_t x, int16_t y) { draw_at(ui_ctx_ptr(ctx), s, x, y); }

static uint16_t width_in(const uint8_t *ctx, const char *s, size_t n) {
  uint16_t w = 0;
  for (size_t i = 0; i < n && s[i]; i++) w = uint16_t(w + font_char_width(uint8_t(s[i]), cw(ctx, GC_FONT)));
  return w;
}

uint16_t ui_text_width(uint16_t ctx, const char *s) { return width_in(ui_ctx_ptr(ctx), s, UI_TEXT_MAX); }

void ui_text_shadow(uint16_t ctx, const char *s, int16_t x, int16_t y) { draw_shadowed(ui_ctx_ptr(ctx), s, x, y); }

void ui_text_centered(uint16_t ctx, const char *s, int16_t x, int16_t y) {
  ui_text(ctx, s, int16_t(x - (ui_text_width(ctx, s) >> 1)), y);
}

const char *ui_str_last_word(const char *s) {
  const char *blank = std::strrchr(s, ' ');
  // A string whose only blank is its first character is returned whole; one that ends in a blank
  // gives an empty string.
  if (!blank || blank == s) return s;
  return blank + 1;
}

uint16_t ui_text_wrap_at(uint8_t *ctx, const char *s, int16_t x, int16_t y, uint16_t width, int16_t step,
                         bool centre) {
  // A page word of 0xFFFF means measure only: nothing is drawn, but the widest line and the final
  // y are still worked out.
  const bool measure = cw(ctx, GC_PAGE) == 0xFFFF;
  const uint16_t font = cw(ctx, GC_FONT);
  uint16_t widest = 0;
  const char *line = s;
  // Safety: every pass moves the line start on, and no text is longer than
  // the toolkit's text bound, so a malformed text cannot loop.
  for (int guard = 0; guard <= UI_TEXT_MAX && line - s <= UI_TEXT_MAX; guard++) {
    uint32_t sum = 0;
    const char *p = line;
    bool passed = false;
    while (*p && *p != '\n' && p - s < UI_TEXT_MAX) {
      sum += font_char_width(uint8_t(*p), font);
      // A line exactly as wide as the limit fits; p stays on the first character that does not.
      if (sum > width) {
        passed = true;
        break;
      }
      p++;
    }
    const char *end = p, *next = p;
    bool last = false;
    if (!passed) {
      if (*p == '\n') {
        if (p == line) {
          y = int16_t(y + step);
          line = p + 1;
          continue;
        }
        next = p + 1;
      } else {
        last = true;
      }
    } else {
      const char *q = p;
      bool found = false;
      // Searches back from the character that passed the width. A space there is itself a valid
      // break and is dropped, while a hyphen stays on its line and so must lie before p.
      for (; q >= line; q--) {
        if (*q == ' ' || *q == '\n') {
          end = q;
          next = q + 1;
          found = true;
          break;
        }
        if (*q == '-' && q < p) {
          end = q + 1;
          next = q + 1;
          found = true;
          break;
        }
      }
      if (found && end == line) {
        line = next;  // a break with nothing before it on the line
        continue;
      }
      // If even the first character is too wide it is taken alone, so the line start still moves
      // on.
      if (!found) {
        // A word wider than the line is cut where it passes the width.
        end = next = p > line ? p : p + 1;
      }
    }
    char buf[UI_TEXT_MAX + 1];
    size_t n = size_t(end - line);
    if (n > UI_TEXT_MAX) n = UI_TEXT_MAX;
    std::memcpy(buf, line, n);
    buf[n] = 0;
    uint16_t w = width_in(ctx, buf, n);
    if (w > widest) widest = w;
    if (!measure) {
      int16_t lx = centre ? int16_t(x + (uint16_t(width - w) >> 1)) : x;
      draw_shadowed(ctx, buf, lx, y);
    }
    y = int16_t(y + step);
    if (last) break;
    line = next;
  }
  // Two lines from y = 86 with a step of 7 leave 100 here.
  cset(ctx, GC_Y, uint16_t(y));
  return widest;
}

uint16_t ui_text_wrap(uint16_t ctx, const char *s, int16_t x, int16_t y, uint16_t width, int16_t step, bool centre) {
  return ui_text_wrap_at(ui_ctx_ptr(ctx), s, x, y, width, step, centre);
}

// Text and fonts: the font directory of the PIXDRIVE image, string layout
// with the four clip edges, and the text entries.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "drivers/viv_rec_seam.h"
#include "platform/le.h"
#include "platform/mem.h"
#include <cstdint>

// Draws NUL-terminated strings into a graphics page, using fonts stored in the PIXDRIVE image, and
// answers questions about those fonts. The text entries differ only in the clip flags they hand to
// text_run. It looks the font up with font_get, works out which glyphs, columns and rows survive
// the clip edges, and then plots them through page_put. The context holds the pen and colour. A
// run that reaches the drawing stage stores both back, so the next string continues where this one
// ended. Without a loaded image nothing is drawn and the queries fail or give 0.
constexpr uint32_t FONT_COUNT_AT = 0xD0;
constexpr uint32_t FONT_DIR_AT = 0xD2;
constexpr int TEXT_CLIP_XR = 1, TEXT_CLIP_XL = 2, TEXT_CLIP_Y = 4;

// Every read outside the image gives 0.
static uint8_t rd8(int64_t at) { return (img && at >= 0 && at < int64_t(img_len)) ? img[at] : 0; }
// Little-endian; each byte is bounds-checked on its own, so a word straddling the image end keeps
// its low byte.
static uint16_t rd16(int64_t at) { return uint16_t(rd8(at) | (rd8(at + 1) << 8)); }

struct Font {
  uint16_t u;
  uint8_t first, last, s, fixed_w, height, spacing, extra;
  uint16_t row_bytes;   // M
  uint8_t shift;        // S - 1 as a byte
};

// The directory word u points at the glyph rows. The header bytes sit just below it, at u - 8 to u
// - 2, and the width table lies below the header.
static bool font_get(uint16_t f, Font *ft) {
  if (!img || f > rd16(FONT_COUNT_AT)) return false;
  ft->u = rd16(uint16_t(FONT_DIR_AT + 2u * f));
  int64_t u = ft->u;
  ft->first = rd8(u - 8);
  ft->last = rd8(u - 7);
  ft->s = rd8(u - 6);
  ft->fixed_w = rd8(u - 5);
  ft->height = rd8(u - 4);
  ft->spacing = rd8(u - 3);
  ft->extra = rd8(u - 2);
  ft->shift = uint8_t(ft->s - 1);
  // Glyphs are stored side by side, one pixel row of the whole font after another, so this is the
  // distance between two rows of the same glyph. With first 32, last 127 and s 2 it is 96 << 1 =
  // 192 bytes.
  ft->row_bytes = uint16_t((uint8_t(ft->last - ft->first) + 1u) << (ft->shift & 15));
  return true;
}

// Characters that fail this test draw nothing and take no width. Bytes from 0x80 up are colour
// codes in text_run.
static bool drawable(const Font &ft, uint8_t c) { return c < 0x80 && c >= ft.first && c <= ft.last; }

// The width table runs backwards from u - 9, where the last character's width lies. Call it only
// for a drawable character. The sum wraps at 8 bits.
static uint8_t advance(const Font &ft, uint8_t c) {
  if (ft.fixed_w) return uint8_t(ft.fixed_w + ft.spacing);
  return uint8_t(rd8(int64_t(ft.u) - 9 - (ft.last - c)) + ft.spacing);
}

// The big-endian glyph word at g with e columns cut from its left; a cut
// of 16 or more leaves no bits.
static uint16_t glyph_bits(uint16_t g, uint8_t e) {
  // Two bytes are read whatever the glyph size. With shift 0 the low byte belongs to the next
  // character, so the caller's column count decides how much of it shows.
  uint16_t w = uint16_t(rd8(g) << 8 | rd8(uint16_t(g + 1)));
  return e < 16 ? uint16_t(w << e) : 0;
}

// Bytes of the string up to its NUL.
// Safety: a string without a NUL stops at the end of emulated memory.
static uint32_t str_len(const uint8_t *s) {
  uintptr_t p = reinterpret_cast<uintptr_t>(s), lo = reinterpret_cast<uintptr_t>(mem);
  // A string outside emulated memory gets no such bound and must carry its NUL.
  uint32_t room = (p >= lo && p < lo + MEM_SIZE) ? uint32_t(lo + MEM_SIZE - p) : UINT32_MAX;
  uint32_t n = 0;
  while (n < room && s[n]) n++;
  return n;
}

void text_run(uint8_t *ctx, uint8_t *str, int flags) {
  uint32_t len = str_len(str);
  if (len == 0) return;
  Font ft;
  if (!font_get(le16(ctx + GC_FONT), &ft)) return;
  uint16_t mode = le16(ctx + GC_MODE);
  int32_t rows = ft.height + ((mode & 1) ? ft.extra : 0);
  // Only a low byte of exactly 1 paints the background. Mode 3, for example, gets the extra rows
  // but stays transparent.
  bool opaque = (mode & 0xFF) == 1;
  uint16_t x = le16(ctx + GC_X), y = le16(ctx + GC_Y);
  uint32_t start = 0, end = len;   // end: the string as shortened by a right cut
  uint8_t overflow = 0, skip_cols = 0;
  uint16_t glyph_skip = 0;

  if (flags & TEXT_CLIP_XR) {
    uint16_t r = le16(ctx + GC_CLIP_RIGHT);
    if (x >= r) return;
    int32_t col = x;
    for (uint32_t i = 0; i < len; i++) {
      if (!drawable(ft, str[i])) continue;
      col += advance(ft, str[i]);
      // With r = 319, x = 314 and an advance of 8, col becomes 322 and overflow 2, so the glyph
      // keeps the six columns 314 to 319.
      if (col >= int32_t(r) + 1) {
        overflow = uint8_t(col - (int32_t(r) + 1));
        end = i + 1;
        break;
      }
    }
  }
  if (flags != TEXT_CLIP_XR) {
    if (flags & TEXT_CLIP_XL) {
      int16_t l = int16_t(le16(ctx + GC_CLIP_LEFT));
      if (int16_t(le16(ctx + GC_CLIP_RIGHT) - uint16_t(l)) < 0) return;
      if (x < uint16_t(l)) {
        int32_t col = x;
        bool found = false;
        // The search stops at end, so a string already shortened on the right can lose columns on
        // both sides of one glyph.
        for (uint32_t i = 0; i < end; i++) {
          if (!drawable(ft, str[i])) continue;
          int32_t next = col + advance(ft, str[i]);
          // The first glyph that reaches past l is the first one drawn. With l = 10, x = 4 and an
          // advance of 8, next is 12 and skip_cols is 6, leaving two columns.
          if (int16_t(next) > l) {
            start = i;
            skip_cols = uint8_t(l - int16_t(col));
            found = true;
            break;
          }
          col = next;
        }
        x = uint16_t(l);
        if (!found) {
          put_le16(ctx + GC_X, x);
          return;
        }
      }
    }
    if (flags & TEXT_CLIP_Y) {
      // Vertical clipping works on the low bytes of the row numbers.
      uint8_t yb = uint8_t(y), t = uint8_t(le16(ctx + GC_CLIP_TOP)), b = uint8_t(le16(ctx + GC_CLIP_BOTTOM));
      uint8_t last = uint8_t(yb + rows - 1);
      if (b < yb || last < t) {
        put_le16(ctx + GC_X, x);
        return;
      }
      if (yb < t) {
        // Moves the glyph pointer down past the hidden rows. A string at row 8 with top edge 10
        // skips 2 * row_bytes.
        glyph_skip = uint16_t((t - yb) * ft.row_bytes);
        y = t;
        rows = last - t + 1;
      }
      if (last > b) rows = b - yb + 1;
    }
  }

  // Drawing.
  uint16_t pseg = page_es(le16(ctx + GC_PAGE));
  uint8_t *base = seg_ptr(pseg);
  const bool rec = viv_shadow_on && viv_rec.rec_art;
  uint8_t tc = uint8_t(le16(ctx + GC_COLOUR));
  uint8_t bg = uint8_t(le16(ctx + GC_BACKGROUND));
  // The shared colour takes the starting colour only; codes inside the string change just tc.
  colour = tc;
  uint16_t p = uint16_t(y * 320u + x);
  uint16_t u2 = uint16_t(ft.u + glyph_skip);
  for (uint32_t i = start; i < end; i++) {
    uint8_t c = str[i];
    if (c >= 0x80) {
      tc = c & 0x7F;
      continue;
    }
    if (!drawable(ft, c)) continue;
    bool is_last = i + 1 == end;
    uint8_t n = uint8_t(advance(ft, c) - skip_cols);
    // A nonzero overflow means the right cut set end just behind the glyph it cut, so only that
    // glyph is narrowed.
    if (is_last) n = uint8_t(n - overflow);
    uint16_t g = uint16_t(u2 + ((c - ft.first) << (ft.shift & 31)));
    if (opaque) {
      // A width of 0 paints 256 columns. The glyph word is used up after 16 shifts, so the rest
      // are background.
      int cols = n ? n : 256;
      uint16_t rp = p, rg = g;
      for (int32_t r = 0; r < rows; r++) {
        uint16_t bits = glyph_bits(rg, skip_cols);
        for (int k = 0; k < cols; k++) {
          page_put(base, uint16_t(rp + k), (bits & 0x8000) ? tc : bg);
          if (rec) viv_rec.rec_art(pseg, uint16_t(rp + k));
          bits = uint16_t(bits << 1);
        }
        rg = uint16_t(rg + ft.row_bytes);
        rp = uint16_t(rp + 320);
      }
    } else if (n) {
      // The spacing columns are left out except on the last glyph. The test on bits ends a row
      // within 16 steps, even if this subtraction wraps.
      uint8_t scan = is_last ? n : uint8_t(n - ft.spacing);
      uint16_t rp = p, rg = g;
      for (int32_t r = 0; r < rows; r++) {
        uint16_t bits = glyph_bits(rg, skip_cols);
        for (int k = 0; k < scan && bits; k++) {
          if (bits & 0x8000) {
            page_put(base, uint16_t(rp + k), tc);
            if (rec) viv_rec.rec_art(pseg, uint16_t(rp + k));
          }
          bits = uint16_t(bits << 1);
        }
        rg = uint16_t(rg + ft.row_bytes);
        rp = uint16_t(rp + 320);
      }
    }
    p = uint16_t(p + n);
    x = uint16_t(x + n);
    // Only the first glyph drawn can be cut on the left.
    skip_cols = 0;
  }
  put_le16(ctx + GC_X, x);
  ctx[GC_COLOUR] = tc;
}

void text_noclip(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, 0); }
void text_noclip_r(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, 0); }
void text_clip_xr(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_XR); }
void text_clip_xr_r(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_XR); }
void text_clip_xl(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_XL); }
void text_clip_xl_r(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_XL); }
void text_clip_y(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_Y); }
void text_clip_y_r(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_Y); }
void text_clip_all(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_XR | TEXT_CLIP_XL | TEXT_CLIP_Y); }
void text_clip_all_r(uint8_t *ctx, uint8_t *str) { text_run(ctx, str, TEXT_CLIP_XR | TEXT_CLIP_XL | TEXT_CLIP_Y); }

// Includes the spacing, so it equals the distance text_run moves the pen for an uncut glyph.
uint8_t font_char_width(int32_t c, uint16_t font) {
  Font ft;
  if (c < 0 || c >= 0x80 || !font_get(font, &ft) || !drawable(ft, uint8_t(c))) return 0;
  return advance(ft, uint8_t(c));
}

bool video_font_info(uint16_t font, FontInfo *out) {
  // This covers font_get's own tests, so ft is filled and its result needs no check.
  if (!img || font >= rd16(FONT_COUNT_AT)) return false;
  Font ft;
  font_get(font, &ft);
  *out = {ft.first, ft.last, ft.fixed_w, ft.height, ft.spacing, ft.extra, ft.u};
  return true;
}

// Unlike font_char_width, this gives the bare table entry: no spacing is added and the fixed width
// is not consulted.
uint8_t video_font_width(const FontInfo *info, int32_t c) {
  if (c < info->first || c > info->last) return 0;
  return rd8(int64_t(info->offset) - 9 - (info->last - c));
}

// Steps one byte per character, which matches the row layout text_run uses for fonts with shift 0.
uint8_t video_font_row(const FontInfo *info, int32_t c, int32_t row) {
  return rd8(int64_t(info->offset) + int64_t(row) * (info->last - info->first + 1) + (c - info->first));
}

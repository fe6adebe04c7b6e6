// The graphics driver (the port of PIXDRIVE): pages and segments, the
// one-line entries, text and fonts, lines, span fills and blits, page
// operations, palettes and effects, and the sprite pool.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"

// Gives callers the page geometry, the byte layout of two parameter blocks and the driver's
// entries. A caller runs video_init first, gets segments from gfx_alloc, files them with
// page_seg_set and picks one with page_select before it draws. Parameters named page are indexes
// into the page table, while those named seg are segments themselves. The chosen segment, offset
// and colour are shared state, so a change holds for later draws until the next change.
constexpr uint16_t GFX_SCREEN_SEG = 0xA000;
constexpr uint32_t GFX_PAGE_BYTES = 64000;   // one 320x200 page
// In 16-byte paragraphs: 4000 * 16 = 64000, so this must change together with GFX_PAGE_BYTES.
constexpr uint16_t GFX_PAGE_PARAS = 4000;
constexpr int32_t GFX_STRIDE = 320;
// Must equal the length of page_tab, since page_es and page_seg_set check an index against it.
constexpr int GFX_PAGES = 8;
// poly_fill expects 220 left words and then 220 right words, so the right edges start at byte 440.
constexpr int GFX_SPAN_ROWS = 220;           // rows of a span table

// GfxContext word offsets (11 words in the caller's data segment).
constexpr int GC_PAGE = 0;
constexpr int GC_MODE = 2;
constexpr int GC_COLOUR = 4;
constexpr int GC_BACKGROUND = 6;
constexpr int GC_X = 8;
constexpr int GC_Y = 10;
constexpr int GC_FONT = 12;
// Clip edges are inclusive: sprite_scaled takes left 10 and right 19 as ten columns.
constexpr int GC_CLIP_TOP = 14;
constexpr int GC_CLIP_BOTTOM = 16;
constexpr int GC_CLIP_LEFT = 18;
constexpr int GC_CLIP_RIGHT = 20;
constexpr int GC_BYTES = 22;

// BlitKeyParams word offsets.
constexpr int BK_SRC_SEG = 0;
// The source is named by segment, the destination by page number.
constexpr int BK_SX = 2;
constexpr int BK_SY = 4;
constexpr int BK_DST_PAGE = 6;
constexpr int BK_DX = 8;
constexpr int BK_DY = 10;
constexpr int BK_W = 12;
constexpr int BK_H = 14;
// Read by blit_key_clip; blit_key ignores the four clip words.
constexpr int BK_CLIP_TOP = 16;
constexpr int BK_CLIP_BOTTOM = 18;
constexpr int BK_CLIP_LEFT = 20;
constexpr int BK_CLIP_RIGHT = 22;
constexpr int BK_BYTES = 24;

// --- state, pages and segments ---
void video_init();
bool video_fonts_loaded();
// n = 0: the screen segment, nothing allocated; otherwise a new 64000-byte
// page from the DOS arena (fatal when there is no room).
uint16_t gfx_alloc(int n);
uint8_t *seg_ptr(uint16_t seg);
uint16_t video_page_seg(uint32_t i);
// The data segment comes first; both are plain words, so swapped arguments still compile.
void video_load_driver_state(uint16_t data_seg, uint16_t code_seg);
void pixdrive_sandbox_regions(VivRegAdd add);

uint16_t page_select_1();
void page_select(uint16_t page);
// Does the same as page_select.
void page_select_r(uint16_t page);
void seg_set(uint16_t seg);
uint16_t seg_get();
uint16_t video_draw_seg();
uint16_t video_draw_off();
uint16_t offset_get();
void offset_clear();
void offset_set(uint16_t off);
void offset_set_r(uint16_t off);
uint8_t video_color();
void color_set(uint16_t c);
void color_set_r(uint16_t c);
void data_cc_set(uint16_t w);
void data_cc_set_r(uint16_t w);
void data_ce_set(uint16_t w);
void data_ce_set_r(uint16_t w);
uint8_t flip_flag();
void page_seg_set(uint16_t index, uint16_t seg);
void page_seg_set_b(uint16_t seg, uint16_t index);
uint16_t page_es(uint16_t index);
uint16_t pixel_offset(uint16_t x, uint16_t y);
uint16_t row_offset(uint16_t y);
uint16_t get_page_bytes();
uint16_t get_page_bytes_b();
uint16_t get_view_off_a();
uint16_t get_view_off_b();
uint16_t get_const_3();
uint16_t get_const_0();
uint16_t get_const_1();
void shake_set(uint16_t ticks);
void nop_019C_046F();
void nop_019C_0470();
void nop_019C_0471();
void nop_019C_056D();
void nop_019C_07C2();
void nop_019C_12D4();
void nop_019C_12DD();
void nop_019C_12DE();
void nop_019C_12DF();

// --- text and fonts ---
struct FontInfo {
  uint8_t first, last, fixed_w, height, spacing, extra_rows;
  uint16_t offset;
};
void text_run(uint8_t *ctx, uint8_t *str, int flags);
void text_noclip(uint8_t *ctx, uint8_t *str);
void text_noclip_r(uint8_t *ctx, uint8_t *str);
void text_clip_xr(uint8_t *ctx, uint8_t *str);
void text_clip_xr_r(uint8_t *ctx, uint8_t *str);
void text_clip_xl(uint8_t *ctx, uint8_t *str);
void text_clip_xl_r(uint8_t *ctx, uint8_t *str);
void text_clip_y(uint8_t *ctx, uint8_t *str);
void text_clip_y_r(uint8_t *ctx, uint8_t *str);
void text_clip_all(uint8_t *ctx, uint8_t *str);
void text_clip_all_r(uint8_t *ctx, uint8_t *str);
uint8_t font_char_width(int32_t c, uint16_t font);
bool video_font_info(uint16_t font, FontInfo *out);
uint8_t video_font_width(const FontInfo *info, int32_t c);
uint8_t video_font_row(const FontInfo *info, int32_t c, int32_t row);

// --- lines, span fills and blits ---
void line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
// Plots where line left last_x and last_y, which is the left end: a line from (50, 10) to (20, 5)
// leaves (20, 5).
void pixel_last();
// Works from ymax up the page to ymin, both included. Type 0 stores the colour, 1 ORs it, 2 ANDs
// it and 3 shades through ramp_98.
void poly_fill(int32_t ymin, const uint8_t *span, int32_t ymax, int32_t type);
void poly_fill_solid(int32_t ymin, const uint8_t *span, int32_t ymax);
// Bits 1 to 3 of the colour pick one of eight shades from 98h to 9Fh: 0Eh gives 7 and so 9Fh.
uint8_t ramp_98(uint8_t c);
void rect_recolor(const uint8_t *ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                  uint16_t from, uint16_t to);
// Copies forward pixel by pixel, so a move to the right that overlaps its source on the same row
// repeats pixels.
void blit_rect(uint16_t src_page, uint16_t sx, uint16_t sy, uint16_t dst_page, uint16_t dx,
               uint16_t dy, uint16_t w, uint16_t h);
void blit_key(uint8_t *params);
void blit_key_r(uint8_t *params);
// The clipped position stays in the block, while width and height are put back. With left edge 0,
// sx 0, dx -5 and width 20, it draws 15 columns and leaves sx 5 and dx 0; set the position again
// before reusing the block.
void blit_key_clip(uint8_t *params);
void blit_key_clip_r(uint8_t *params);

// --- page operations, palettes and effects ---
void clear_screen();
void clear_es(uint16_t seg);
void flip(uint16_t words);
void page_load(uint16_t seg);
void scanline_put(uint16_t seg, uint16_t off, const uint8_t *src);
void mode13_set();
void screen_off();
void screen_on();
void palette16_set(uint16_t n);
void explosion_fx_tick();
void hud_tick_strip(int32_t side, int32_t value, int32_t layout, int32_t sign);

// --- sprite pool ---
struct SpriteResult {
  // Position within the clip window and visible size, both after clipping.
  int16_t x, y, w, h;
};
uint16_t mem_paras_free();
// Takes the largest free DOS block whole, so allocate pages with gfx_alloc first.
uint16_t pool_init();
uint16_t pool_free();
uint16_t sprite_grab(int16_t page, int16_t x, int16_t y, uint16_t w, uint16_t h);
// The result is one shared record that the next call overwrites; copy it to keep it.
const SpriteResult *sprite_scaled(const uint8_t *ctx, int16_t x, int16_t y, int16_t w, int16_t h,
                                  uint16_t off, uint16_t seg);

// --- driver scenario self-test (--video-selftest) ---
int video_selftest();

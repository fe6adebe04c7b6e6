// The driver scenario self-test (--video-selftest): single driver
// operations on four seeded test pages, hashed with CRC-32 and compared
// with the hashes the original driver gave, then the per-program routines.
#include "drivers/vselftest.h"
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "drivers/proglib.h"
#include "platform/crc32.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs single driver operations on reproducible page contents and reduces each result to a CRC
// that is compared with a stored one. run_records sets up the driver and memory afresh for a
// record, run_vec seeds the pages, performs the operation and hashes the pages with any values it
// returned, and check counts the outcome. test_program_side then tests routines that work through
// a program's DGROUP by comparing pixels and palette entries directly. Page contents, arguments
// and the order in which values are hashed all enter the stored results, so changing one of them
// invalidates the hashes.
constexpr uint16_t TEST_PAGE_PARAS = 4096;
// 512 paragraphs of 16 bytes are the 8192 bytes that SCRATCH_ZEROED clears; the two must change
// together.
constexpr uint16_t SCRATCH_PARAS = 512;
constexpr uint32_t SCRATCH_ZEROED = 8192;
// 128 KB, the free memory left for the sprite pool in the sprite scenarios.
constexpr uint16_t POOL_PARAS = 8192;
// 64000 + 1536 = 65536, the full size of a block of TEST_PAGE_PARAS.
constexpr uint32_t PAGE_TAIL = 1536;   // bytes after a page's 64000 in its block
// Limits only the printing; failures beyond it are still counted.
constexpr int MAX_FAIL_LINES = 2000;

// Scratch block layout of the scenarios.
constexpr uint16_t SCR_SPAN = 0x0000;    // 880-byte span table
// The regions must not overlap. The span table ends at 0x370, the twelve words here take 24 bytes,
// the context has 64 bytes before the string, and the string has the rest of the block.
constexpr uint16_t SCR_BLOCK = 0x0400;   // keyed-blit parameters
constexpr uint16_t SCR_CTX = 0x0440;     // text context
constexpr uint16_t SCR_STR = 0x0480;     // text string

// An entry gives the operation, its twelve argument words, the expected hash and the record
// number. The first argument is read at byte 2 and the rest follow in steps of two, so in the
// first entry 137 is arg(2) and the seed 1 is arg(16).
const VideoVec video_vec[] = {
    // A horizontal line from (137, 13) to (262, 13) in colour 105 on page 1
    // at offset 5200, pages seeded with 1.
    {0, {137, 13, 262, 13, 105, 1, 5200, 1, 0, 0, 0, 0}, 0x9BE0BDAAu, 0},
    // (Record 263, the one-line entries, is left out: what the original's
    // run folds beyond the entries' list is not known, so its hash cannot
    // be matched.)
    // The explosion flicker without shake for six ticks.
    {9, {0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x786E8E08u, 264},
};
const size_t video_vec_count = sizeof video_vec / sizeof video_vec[0];

static int checks, failures;
static uint16_t scratch_seg;
static uint16_t test_page_seg[4];
// Set by run_records around the one record chosen for dumping; aux16 then prints each value it
// folds in.
static bool dump_on;

// Counts each call, and prints only failures. The result lets a caller act on the outcome, though
// the callers here go on regardless.
int check(bool cond, const char *fmt, ...) {
  checks++;
  if (cond) return 1;
  failures++;
  if (failures <= MAX_FAIL_LINES) {
    va_list ap;
    va_start(ap, fmt);
    std::printf("FAIL: ");
    std::vprintf(fmt, ap);
    std::printf("\n");
    va_end(ap);
  }
  return 0;
}

// Adds a 16-bit value to a running CRC as two bytes, low byte first, so the hash does not depend
// on the host's byte order: 0x1234 goes in as 34 then 12.
uint32_t aux16(uint32_t crc, uint16_t v) {
  if (dump_on) std::printf("aux16 %04X\n", v);
  uint8_t b[2];
  put_le16(b, v);
  return crc32_update(crc, b, 2);
}

// Fills the four pages with a repeatable pseudo-random pattern. Each page starts from its own
// state, 7 to 10 for seed 1, so a read from the wrong page shows in the hash. page_tab must
// already point at usable blocks.
void setup_pages(uint32_t seed) {
  for (uint32_t j = 0; j < 4; j++) {
    uint8_t *p = seg_ptr(page_tab[j]);
    uint32_t state = 7 * seed + j;
    for (uint32_t i = 0; i < GFX_PAGE_BYTES; i++) {
      // The 32-bit wraparound is part of the generator, so state has to stay a uint32_t.
      state = state * 1103515245u + 12345u;
      // The pixel is bits 16 to 23 of the state, but becomes 0 when its two lowest bits are 0:
      // 0x45 stays, 0x44 turns into 0. About a quarter of the pixels are therefore 0, which gives
      // the keyed blits pixels of both kinds.
      p[i] = (state & 0x30000) ? uint8_t(state >> 16) : 0;
    }
    // The bytes after the picture are cleared too, so an operation that reads past the 64000 finds
    // the same data on each run.
    std::memset(p + GFX_PAGE_BYTES, 0, PAGE_TAIL);
  }
}

// One CRC runs through pages 0 to 3 in that order, so a stray write to a page that should stay
// untouched changes it as well. The tail behind each page is left out.
uint32_t crc_pages() {
  uint32_t crc = 0;
  for (int j = 0; j < 4; j++) crc = crc32_update(crc, seg_ptr(page_tab[j]), GFX_PAGE_BYTES);
  return crc;
}

// The same generator as the pages, for the scenarios' own data.
static void gen_bytes(uint32_t seed, uint8_t *out, size_t n, uint8_t mask) {
  uint32_t state = seed;
  for (size_t i = 0; i < n; i++) {
    state = state * 1103515245u + 12345u;
    // Unlike the pages, no extra zeros are put in. A mask of 0x3F keeps palette data within the
    // DAC's six bits; 0xFF keeps whole bytes.
    out[i] = uint8_t(state >> 16) & mask;
  }
}

static void alloc_or_fatal(uint16_t paras, uint16_t *seg) {
  if (!dos_mem_alloc(paras, seg)) host_fatal("video-selftest: no memory");
}

// The program and DGROUP that were current before a check ran as RUZOZ.
namespace {
struct SavedProg {
  int32_t prog;
  uint16_t dgroup;
};
}  // namespace

// Makes a fresh zeroed DGROUP current as RUZOZ's, the program that drives
// the pages, and returns what was current; leave_dgroup puts it back.
static SavedProg enter_ruzoz_dgroup() {
  uint16_t dg = 0;
  // Taken from the arena, so arena_setup must have run. The block is not freed by leave_dgroup;
  // the next arena reset takes it back.
  alloc_or_fatal(TEST_PAGE_PARAS, &dg);
  mem_set(dg, 0, 0, 0x10000);
  SavedProg saved = {plat_prog, cur_dgroup};
  plat_prog = PROG_RUZOZ;
  cur_dgroup = dg;
  return saved;
}

static void leave_dgroup(SavedProg saved) {
  plat_prog = saved.prog;
  cur_dgroup = saved.dgroup;
}

// Rebuilds the memory layout from an empty arena, always in the same order. This also undoes page
// table changes of an earlier record, such as those made by op_one_line_entries. Page 0 is the
// screen itself and needs no allocation.
static void arena_setup(bool for_pool) {
  dos_arena_reset(DOS_LOADER_SEG, DOS_LOADER_PARAS);
  test_page_seg[0] = GFX_SCREEN_SEG;
  for (int j = 1; j < 4; j++) {
    alloc_or_fatal(TEST_PAGE_PARAS, &test_page_seg[j]);
    page_tab[j] = test_page_seg[j];
  }
  alloc_or_fatal(SCRATCH_PARAS, &scratch_seg);
  mem_set(scratch_seg, 0, 0, SCRATCH_ZEROED);
  if (for_pool) {
    uint16_t largest = dos_mem_largest(), filler = 0;
    // Takes up the surplus so that the pool finds the same amount of room each time. With 30000
    // paragraphs free, 21808 go to the filler and about 8192 remain.
    if (largest > POOL_PARAS) alloc_or_fatal(uint16_t(largest - POOL_PARAS), &filler);
  }
}

// Clip windows of the keyed-blit scenarios: top, bottom, left, right.
static const int16_t blit_windows[8][4] = {{0, 199, 0, 319},   {20, 150, 30, 250}, {50, 60, 100, 110},
                                            {0, 300, -5, 400},  {100, 120, 200, 210}, {0, 40, 280, 319},
                                            {170, 199, 0, 30},  {30, 20, 30, 20}};

// Strings of the text scenarios (our own list; the recorded one is not
// known): plain text, inline colour bytes, bytes of 80h and above,
// control characters, runs of one letter and the empty string.
static const char *const text_strings[12] = {
    "K-390V Corvane", ("\x8C" "RED" "\x8F" "WHITE"), "\x81\x82\x83", ("A\x01" "B\x1F" "C"), "MMMMMMMMMMMMMMMMMMMM",
    "", "iiiiiiiiiiii", "0123456789", ("\xFF" "X\x80"), "Glass Meridian", "W", "a\tb\nc"};

// Grab and draw sequences of the sprite scenarios (our own list).
struct SpriteStep {
  int16_t grab;   // 1: grab (page, x, y, w, h), 0: draw sprite n of the sequence (x, y, w, h)
  // For a grab these are the page, x, y, width and height. For a draw, b to e are x, y, width and
  // height, negative sizes mirror or flip, and a is not read: op_sprites draws the sprite grabbed
  // last.
  int16_t a, b, c, d, e;
};
static const SpriteStep sprite_seqs[2][4] = {
    {{1, 1, 10, 10, 48, 40}, {0, 0, 5, 5, 96, 70}, {0, 0, -10, -10, -48, 40}, {0, 0, 300, 190, 48, -40}},
    {{1, 2, 0, 0, 320, 200}, {0, 0, 0, 0, 160, 100}, {0, 0, 100, 50, -320, -200}, {0, 0, -5, 0, 7, 3}},
};

// Runs one of the two sequences on fresh pages. The values returned along the way are kept in
// folds, because the hash starts with the pages and those are final only after the last draw.
static uint32_t op_sprites(const VideoVec &v) {
  const int16_t seed = vec_arg(v, 2), sequence = vec_arg(v, 4);
  setup_pages(uint32_t(seed));
  uint16_t pool = pool_init();
  // The cast comes before the remainder so that a negative argument still picks entry 0 or 1: -1
  // becomes 65535, which gives 1.
  const SpriteStep *seq = sprite_seqs[uint16_t(sequence) % 2];
  uint16_t sprite = 0;
  uint8_t ctx[GC_BYTES] = {};
  const int16_t win[4] = {0, 199, 0, 319};
  ctx[GC_PAGE] = 1;
  for (int k = 0; k < 4; k++) {
    // Writes the window as four consecutive words from GC_CLIP_TOP: top, bottom, left, right.
    std::memcpy(ctx + GC_CLIP_TOP + 2 * k, &win[k], 2);
  }
  uint32_t crc = 0;
  uint32_t folds[16];
  int nf = 0;
  for (int s = 0; s < 4; s++) {
    const SpriteStep &st = seq[s];
    if (st.grab) {
      sprite = sprite_grab(st.a, st.b, st.c, uint16_t(st.d), uint16_t(st.e));
      // Stored relative to the pool's start, so the hash does not depend on where the pool was
      // placed. A failed grab is stored as 0xFFFF.
      folds[nf++] = sprite ? uint16_t(sprite - pool) : 0xFFFF;
    } else {
      const SpriteResult *r = sprite_scaled(ctx, st.b, st.c, st.d, st.e, 0, sprite);
      folds[nf++] = uint16_t(r->x);
      folds[nf++] = uint16_t(r->h);
    }
  }
  uint16_t freed = pool_free();
  crc = crc_pages();
  for (int i = 0; i < nf; i++) crc = aux16(crc, uint16_t(folds[i]));
  // The last value folded is 1 only when the pool existed and pool_free returned the same segment
  // that pool_init gave.
  return aux16(crc, freed == pool && pool != 0 ? 1 : 0);
}

// Calls the small getters and setters in a fixed order and hashes what they return. A value set
// through one entry is often read back through another, so both have to work on the same driver
// state. It leaves page table entries 2 and 3 and the draw state changed.
static uint32_t op_one_line_entries() {
  uint32_t crc = 0;
  crc = aux16(crc, get_page_bytes());
  crc = aux16(crc, get_page_bytes_b());
  crc = aux16(crc, get_view_off_a());
  crc = aux16(crc, get_view_off_b());
  offset_set(4660);
  crc = aux16(crc, offset_get());
  offset_set_r(43981);
  crc = aux16(crc, video_draw_off());
  offset_clear();
  crc = aux16(crc, offset_get());
  crc = aux16(crc, flip_flag());
  crc = aux16(crc, pixel_offset(5, 7));
  crc = aux16(crc, get_const_3());
  crc = aux16(crc, get_const_0());
  crc = aux16(crc, get_const_1());
  // The last row lies below the 200 visible ones, so the result for a row past the picture is
  // covered too.
  static const uint16_t rows[4] = {0, 1, 199, 205};
  for (uint16_t r : rows) crc = aux16(crc, row_offset(r));
  page_seg_set(2, 17185);
  crc = aux16(crc, page_es(2));
  // Takes the segment first and the page second, the reverse of page_seg_set above.
  page_seg_set_b(4951, 3);
  crc = aux16(crc, page_es(3));
  seg_set(17476);
  crc = aux16(crc, seg_get());
  crc = aux16(crc, page_select_1());
  page_select_r(2);
  crc = aux16(crc, video_draw_seg());
  return crc;
}

// Each operation names its arguments by their byte offset in the record.
uint32_t run_vec(const VideoVec &v) {
  auto arg = [&v](int byte) { return vec_arg(v, byte); };
  uint32_t crc;
  switch (v.op) {
    case 0: {
      const int16_t x0 = arg(2), y0 = arg(4), x1 = arg(6), y1 = arg(8), pen = arg(10), page = arg(12),
                    offset = arg(14), seed = arg(16);
      setup_pages(uint32_t(seed));
      page_select(uint16_t(page));
      offset_set(uint16_t(offset));
      color_set(uint16_t(pen));
      line(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1));
      // The last pixel is drawn again in another colour, so the hash also shows where the line
      // left its end position. Pen 105 becomes 51.
      color_set(uint16_t(pen ^ 0x5A));
      pixel_last();
      return crc_pages();
    }
    case 1: {
      const int16_t row_lo = arg(2), row_hi = arg(4), fill_type = arg(6), pen = arg(8), page = arg(10),
                    offset = arg(12), span_seed = arg(14), seed = arg(16);
      setup_pages(uint32_t(seed));
      uint8_t span[GFX_SPAN_ROWS * 4];
      // Our own span generator: rows of random extent, some empty.
      gen_bytes(uint32_t(span_seed), span, sizeof span, 0xFF);
      for (int r = 0; r < GFX_SPAN_ROWS; r++) {
        // The left edge comes from one byte, so it lies between 0 and 255. The right edge wraps at
        // 330: 200 plus 100 gives 300, while 200 plus 180 gives 50, to the left of its start. Byte
        // 440 is where the right edges begin.
        uint16_t l = uint16_t(span[2 * r] % 320), rt = uint16_t((l + span[440 + 2 * r]) % 330);
        // Makes about one row in sixteen empty. The test reads a random byte that the next line
        // overwrites with the edge, so it has to stay ahead of it.
        if (span[2 * r + 1] < 16) l = 0xFFFF, rt = 0;
        span[2 * r] = uint8_t(l), span[2 * r + 1] = uint8_t(l >> 8);
        span[440 + 2 * r] = uint8_t(rt), span[440 + 2 * r + 1] = uint8_t(rt >> 8);
      }
      mem_write(scratch_seg, SCR_SPAN, span, sizeof span);
      const uint8_t *table = mem + mem_lin(scratch_seg, SCR_SPAN);
      page_select(uint16_t(page));
      offset_set(uint16_t(offset));
      color_set(uint16_t(pen));
      // A negative fill type chooses the separate solid entry; other values go to poly_fill as
      // they are.
      if (fill_type < 0) poly_fill_solid(row_lo, table, row_hi);
      else poly_fill(row_lo, table, row_hi, fill_type);
      return crc_pages();
    }
    case 2: {
      const int16_t src_page = arg(2), sx = arg(4), sy = arg(6), dst_page = arg(8), dx = arg(10), dy = arg(12),
                    w = arg(14), h = arg(16), seed = arg(18);
      setup_pages(uint32_t(seed));
      blit_rect(uint16_t(src_page), uint16_t(sx), uint16_t(sy), uint16_t(dst_page), uint16_t(dx), uint16_t(dy),
                uint16_t(w), uint16_t(h));
      return crc_pages();
    }
    case 3: {
      const int16_t page = arg(2), x0 = arg(4), y0 = arg(6), x1 = arg(8), y1 = arg(10), from = arg(12),
                    to = arg(14), seed = arg(16);
      setup_pages(uint32_t(seed));
      uint8_t ctx[GC_BYTES] = {};
      std::memcpy(ctx + GC_PAGE, &page, 2);
      rect_recolor(ctx, uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1), uint16_t(from), uint16_t(to));
      return crc_pages();
    }
    case 4: {
      const int16_t clipped = arg(2), src_page = arg(4), src_x = arg(6), src_y = arg(8), dst_page = arg(10),
                    dst_x = arg(12), dst_y = arg(14), width = arg(16), height = arg(18), window = arg(20),
                    seed = arg(24);
      setup_pages(uint32_t(seed));
      uint8_t *blk = mem + mem_lin(scratch_seg, SCR_BLOCK);
      // The source is given as a segment and the destination as a page number. The four words left
      // at zero here receive the clip window below.
      uint16_t w[12] = {page_tab[uint16_t(src_page) & 3], uint16_t(src_x), uint16_t(src_y), uint16_t(dst_page),
                        uint16_t(dst_x), uint16_t(dst_y), uint16_t(width), uint16_t(height)};
      const int16_t *win = blit_windows[uint16_t(window) & 7];
      for (int k = 0; k < 4; k++) w[8 + k] = uint16_t(win[k]);
      for (int k = 0; k < 12; k++) blk[2 * k] = uint8_t(w[k]), blk[2 * k + 1] = uint8_t(w[k] >> 8);
      if (clipped == 1) blit_key_clip(blk);
      else blit_key(blk);
      crc = crc_pages();
      // The first eleven of the twelve words are read back from the block and hashed, so whatever
      // the routine changes in its parameters counts as part of the result.
      for (int k = 0; k < 11; k++) crc = aux16(crc, uint16_t(blk[2 * k] | blk[2 * k + 1] << 8));
      return crc;
    }
    case 5: {
      const int16_t entry = arg(2), font = arg(4), mode = arg(6), pen = arg(8), background = arg(10), x = arg(12),
                    y = arg(14), clip_top = arg(16), clip_bottom = arg(18), clip_left = arg(20),
                    clip_right = arg(22), text = arg(24);
      // The seed comes from the text number, so different fonts, modes and entries draw the same
      // string on the same background.
      setup_pages(uint32_t(text + 11));
      uint8_t *ctx = mem + mem_lin(scratch_seg, SCR_CTX);
      uint16_t w[11] = {1,
                        uint16_t(mode),
                        uint16_t(pen),
                        uint16_t(background),
                        uint16_t(x),
                        uint16_t(y),
                        uint16_t(font),
                        uint16_t(clip_top),
                        uint16_t(clip_bottom),
                        uint16_t(clip_left),
                        uint16_t(clip_right)};
      // Stores the words low byte first in the order of the context's fields, starting with page
      // 1. They are read back after the draw, so the position the text routine leaves is hashed
      // too.
      for (int k = 0; k < 11; k++) ctx[2 * k] = uint8_t(w[k]), ctx[2 * k + 1] = uint8_t(w[k] >> 8);
      const char *s = text_strings[uint16_t(text) % 12];
      // The extra byte copies the terminator, which ends the string for the driver.
      mem_write(scratch_seg, SCR_STR, s, std::strlen(s) + 1);
      uint8_t *str = mem + mem_lin(scratch_seg, SCR_STR);
      switch (entry) {
        case 0: text_noclip(ctx, str); break;
        case 1: text_clip_y(ctx, str); break;
        case 2: text_clip_xl(ctx, str); break;
        case 3: text_clip_all(ctx, str); break;
        default: text_clip_xr(ctx, str); break;
      }
      crc = crc_pages();
      for (int k = 0; k < 11; k++) crc = aux16(crc, uint16_t(ctx[2 * k] | ctx[2 * k + 1] << 8));
      return aux16(crc, video_color());
    }
    case 6: {
      const int16_t font = arg(2);
      crc = 0;
      // Goes three codes below 0 and four above 255, 263 widths in all, so the treatment of codes
      // outside a byte is part of the hash.
      for (int32_t c = -3; c <= 259; c++) crc = aux16(crc, font_char_width(c, uint16_t(font)));
      return crc;
    }
    case 7: {
      const int16_t side = arg(2), value = arg(4), layout = arg(6), sign = arg(8), pen = arg(10),
                    page = arg(12), seed = arg(14);
      setup_pages(uint32_t(seed));
      page_select(uint16_t(page));
      color_set(uint16_t(pen));
      hud_tick_strip(side, value, layout, int8_t(sign));
      return crc_pages();
    }
    case 8:
      return op_sprites(v);
    case 9: {
      const int16_t shake_ticks = arg(2), ticks = arg(4);
      // Sets the mode first, so that the DAC and the display registers start from a known state
      // before the effect changes them.
      mode13_set();
      shake_set(uint16_t(shake_ticks));
      crc = 0;
      for (int t = 0; t < ticks; t++) {
        explosion_fx_tick();
        uint8_t r, g, b;
        vga_dac_get(13, &r, &g, &b);
        // Selects the CRT controller's low start-address byte, which is then read through port
        // 0x3D5, so a shift of the picture shows in the hash.
        vga_out(0x3D4, 0x0D);
        // The entry's three bytes and the register, as two words.
        crc = aux16(crc, uint16_t(r | g << 8));
        crc = aux16(crc, uint16_t(b | (vga_in(0x3D5) & 0xFF) << 8));
      }
      return crc;
    }
    case 10: {
      // +4 is a test page for the loads and a byte count for the flip.
      const int16_t kind = arg(2), test_page = arg(4), target = arg(6), seed = arg(12);
      setup_pages(uint32_t(seed));
      switch (kind) {
        case 0:
          page_select(uint16_t(target));
          page_load(page_tab[uint16_t(test_page) & 3]);
          return crc_pages();
        case 1:
          flip(uint16_t(test_page));
          return aux16(crc_pages(), flip_flag());
        case 2:
          clear_screen();
          return crc_pages();
        case 3: {
          uint8_t row[320];
          gen_bytes(uint32_t(seed + 5), row, sizeof row, 0xFF);
          scanline_put(page_tab[uint16_t(test_page) & 3], uint16_t(target), row);
          return crc_pages();
        }
        default:
          clear_es(page_tab[uint16_t(test_page) & 3]);
          return crc_pages();
      }
    }
    case 11:
      return op_one_line_entries();
    case 12: {
      const int16_t page = arg(2), x0 = arg(4), y0 = arg(6), x1 = arg(8), y1 = arg(10), pen = arg(12),
                    seed = arg(14);
      setup_pages(uint32_t(seed));
      SavedProg saved = enter_ruzoz_dgroup();
      // The new DGROUP is all zeros, so its page table has to be filled before gfx_line runs as
      // RUZOZ.
      for (int j = 0; j < 4; j++) dg_w16(uint16_t(vprog[PROG_RUZOZ].page_table + 2 * j), page_tab[j]);
      uint8_t ctx[GC_BYTES] = {};
      std::memcpy(ctx + GC_PAGE, &page, 2);
      gfx_line(ctx, x0, y0, x1, y1, uint8_t(pen));
      leave_dgroup(saved);
      return crc_pages();
    }
    case 13: {
      const int16_t first = arg(2), count = arg(4), grey = arg(6), seed = arg(8);
      mode13_set();
      uint8_t pal[768];
      gen_bytes(uint32_t(seed), pal, sizeof pal, 0x3F);
      uint8_t saved = mem_u8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE);
      // Forces the BIOS grey-summing bit on or off for this one palette write and leaves the other
      // bits alone. The saved byte is put back right after it.
      mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, grey ? uint8_t(saved | BIOS_GREY_SUMMING)
                                                  : uint8_t(saved & ~BIOS_GREY_SUMMING));
      pal_write_vsync(pal, uint8_t(first), uint16_t(count));
      mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, saved);
      uint8_t back[768];
      // Reads all 256 entries and not only those written, so a write outside first and count
      // changes the hash as well.
      dac_get(0, 256, back);
      return crc32_of(back, sizeof back);
    }
    default:
      return 0;
  }
}

static void dump_pages() {
  // Written to the current directory as 256000 raw bytes, the four pages one after another. A file
  // that cannot be opened is passed over, since the dump is only an aid.
  FILE *f = std::fopen("k390_vec_dump.bin", "wb");
  if (!f) return;
  for (int j = 0; j < 4; j++) std::fwrite(seg_ptr(page_tab[j]), 1, GFX_PAGE_BYTES, f);
  std::fclose(f);
}

// Runs the records; returns the number of text records skipped.
int run_records(const VideoVec *vec, size_t count) {
  const char *dump = std::getenv("K390_VEC_DUMP");
  // Holds the number of the one record to dump, or -1 for none, which no record number matches.
  // For the second entry of video_vec it is 264, its record number, not its position.
  long dump_at = dump && *dump ? std::strtol(dump, nullptr, 10) : -1;
  int skipped = 0;
  for (size_t i = 0; i < count; i++) {
    // Runs for each record before its memory is laid out, so driver state set by one scenario does
    // not reach the next, and before the test for loaded fonts.
    video_init();
    if ((vec[i].op == 5 || vec[i].op == 6) && !video_fonts_loaded()) {
      skipped++;
      continue;
    }
    arena_setup(vec[i].op == 8);
    size_t number = vec[i].record != VEC_NO_RECORD ? vec[i].record : i;
    dump_on = long(number) == dump_at;
    uint32_t h = run_vec(vec[i]);
    // Must come before the next record's arena_setup and seeding, which replace the pages.
    if (dump_on) dump_pages();
    dump_on = false;
    check(h == vec[i].expect, "scenario %zu (op %d): hash %08X, the original gives %08X", number, vec[i].op, h,
          vec[i].expect);
  }
  return skipped;
}

// Kept in a static because the timer hook takes no arguments. The offset is applied to the DGROUP
// current at the tick.
static uint32_t tick_flag_off;
static void selftest_tick() { dg_w8(uint16_t(tick_flag_off), 1); }

// Tests the routines that run on a program's own data, with RUZOZ current for the whole function.
// Later steps build on earlier ones: the second fill is compared with the page the first one left,
// and the second palette must replace the first.
void test_program_side() {
  video_init();
  arena_setup(false);
  SavedProg saved = enter_ruzoz_dgroup();
  uint16_t dg = cur_dgroup;
  const ProgLibRow &row = vprog[PROG_RUZOZ];
  setup_pages(3);

  uint8_t ctx[GC_BYTES] = {};
  ctx[GC_PAGE] = 1;
  ctx[GC_COLOUR] = 0x4D;
  uint8_t before[GFX_PAGE_BYTES];
  std::memcpy(before, seg_ptr(page_tab[1]), GFX_PAGE_BYTES);
  // An arbitrary draw segment, set so that the check below can tell whether the fill put it back.
  seg_set(4660);
  gfx_fill_rect(ctx, 10, 5, 40, 20);
  const uint8_t *pg = seg_ptr(page_tab[1]);
  int wrong = 0;
  for (uint32_t i = 0; i < GFX_PAGE_BYTES; i++) {
    uint32_t x = i % 320, y = i / 320;
    // Both edges belong to the rectangle: 31 columns by 16 rows, 496 pixels, take the colour. The
    // rest must equal the copy taken before the call.
    uint8_t want = (x >= 10 && x <= 40 && y >= 5 && y <= 20) ? 0x4D : before[i];
    if (pg[i] != want) wrong++;
  }
  check(wrong == 0, "gfx_fill_rect: %d pixels wrong", wrong);
  check(seg_get() == 4660, "gfx_fill_rect keeps the draw segment");
  check(video_color() == 0x4D, "gfx_fill_rect sets the colour");
  std::memcpy(before, pg, GFX_PAGE_BYTES);
  ctx[GC_COLOUR] = 0x22;
  // Only the rows from 0 to 10 would be visible, but a negative top makes the routine draw nothing
  // at all instead of clipping.
  gfx_fill_rect(ctx, 0, -3, 100, 10);
  check(std::memcmp(before, pg, GFX_PAGE_BYTES) == 0, "gfx_fill_rect y0 < 0 draws nothing");

  mode13_set();
  uint8_t pal[768], back[768];
  gen_bytes(77, pal, sizeof pal, 0x3F);
  mem_write(dg, row.default_pal, pal, sizeof pal);
  pal_set_default();
  dac_get(0, 256, back);
  check(std::memcmp(pal, back, sizeof pal) == 0, "pal_set_default");
  // A new seed, because the DAC still holds the palette just checked; with the same one a pal_set
  // that did nothing would pass.
  gen_bytes(78, pal, sizeof pal, 0x3F);
  pal_set(pal);
  dac_get(0, 256, back);
  check(std::memcmp(pal, back, sizeof pal) == 0, "pal_set");

  // One queued run of five colours from index 10, applied after a tick.
  constexpr uint16_t QUEUE_RGB = 0x1000;
  uint8_t q[15];
  gen_bytes(79, q, sizeof q, 0x3F);
  mem_write(dg, QUEUE_RGB, q, sizeof q);
  dg_w8(row.pal_queue + PQ_FIRST, 10);
  dg_w16(uint16_t(row.pal_queue + PQ_RGB_OFF), QUEUE_RGB);
  dg_w16(uint16_t(row.pal_queue + PQ_COUNT), 5);
  dg_w8(row.queue_len, 1);
  // Set before the timer is installed, since the first tick may come at once and the hook writes
  // to this offset.
  tick_flag_off = row.vblank_flag;
  timer_set_hook(selftest_tick);
  timer_install();
  pal_apply_queue();
  // The hook must be gone before leave_dgroup, or a later tick would write its flag into the
  // DGROUP made current again.
  timer_remove();
  dac_get(10, 5, back);
  // The five colours must have reached entries 10 to 14, and the queue must be marked empty so
  // that they are not applied twice.
  check(std::memcmp(q, back, sizeof q) == 0 && dg_u8(row.queue_len) == 0, "pal_apply_queue");

  leave_dgroup(saved);
}

int video_selftest() {
  // Cleared here and not at the end, so a second run starts from zero and video_selftest_failures
  // can still read the count after this one returns.
  checks = failures = 0;
  int skipped = run_records(video_vec, video_vec_count);
  test_program_side();
  // The skip note only when something was skipped: with PIXDRIVE.EXE (or
  // no text scenario in the list) there is nothing to excuse.
  char skip_note[96] = "";
  if (skipped > 0)
    std::snprintf(skip_note, sizeof skip_note, " (%d text scenarios skipped: no PIXDRIVE.EXE)", skipped);
  std::printf("video-selftest: %d scenarios against the original PIXDRIVE%s: %d checks, %d failed\n",
              int(video_vec_count), skip_note, checks, failures);
  std::printf(failures ? "video-selftest FAILED\n" : "video-selftest OK\n");
  return failures ? 1 : 0;
}

int video_selftest_failures() { return failures; }

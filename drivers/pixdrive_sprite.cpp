// The sprite pool: one DOS block of run-length sprites cut from pages, and
// the scaled, mirrored and flipped draw of such a sprite into a window.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "drivers/viv_rec_seam.h"
#include <cstring>

// Packs rectangles of a page into one DOS block and draws them back at other sizes. pool_init
// claims the block, sprite_grab appends at pool_seg and moves it on, and pool_free cuts the block
// down to the part in use. A sprite is a width and a height word, then for each row a pixel count,
// a count of leading zeros and the pixels, without trailing zeros. sprite_scaled walks these rows
// forward, picks source rows and columns with running error terms, and writes the nonzero pixels
// inside the clip window.
constexpr uint16_t POOL_WINDOW_PARAS = 4096;
// A full window of 65536 bytes would not fit the 16-bit pool_limit.
constexpr uint16_t POOL_WINDOW_LIMIT = 0xFFF0;
// Widest source row that can be drawn; the row buffer on the stack has this size.
constexpr uint32_t SCALE_ROW_MAX = 1024;

uint16_t mem_paras_free() { return dos_mem_largest(); }

uint16_t pool_init() {
  uint16_t size = dos_mem_largest(), seg = 0;
  if (size == 0 || !dos_mem_alloc(size, &seg)) {
    pool_base = pool_seg = pool_end = 0;
    return 0;
  }
  pool_base = pool_seg = seg;
  pool_end = uint16_t(seg + size);
  pool_off = 0;
  return seg;
}

// Closes the pool, then frees the block if nothing was stored or shrinks it to the stored sprites,
// which stay in place. Returns the base segment, or 0 with no pool or a failed DOS call.
uint16_t pool_free() {
  uint16_t base = pool_base, next = pool_seg;
  pool_base = pool_seg = pool_end = 0;
  if (base == 0 || next < base) return 0;
  bool ok;
  if (next == base) {
    ok = dos_mem_free(base);
  } else {
    uint16_t max = 0;
    ok = dos_mem_resize(base, uint16_t(next - base), &max);
  }
  return ok ? base : 0;
}

uint16_t sprite_grab(int16_t page, int16_t x, int16_t y, uint16_t w, uint16_t h) {
  // Safety: the original tested pool_end - pool_seg as a signed word, which
  // misses a closed pool (pool_end 0) above segment 8000h; the unsigned
  // test keeps a closed or full pool closed anywhere.
  if (pool_end <= pool_seg) return 0;
  uint16_t seg = pool_seg;
  uint32_t paras = uint32_t(pool_end - pool_seg);
  // 100 free paragraphs give a limit of 1600 bytes.
  pool_limit = paras >= POOL_WINDOW_PARAS ? POOL_WINDOW_LIMIT : uint16_t(paras * 16);
  mem_w16(seg, 0, w);
  mem_w16(seg, 2, h);
  enc_w = w;
  enc_h = h;
  if (w == 0 || h == 0) {
    // An empty sprite still takes one paragraph, for its size words.
    pool_seg = uint16_t(pool_seg + 1);
    pool_off = 0;
    return seg;
  }
  // A negative page number counts as its absolute value: -2 reads page 2.
  uint16_t idx = uint16_t(page < 0 ? -page : page);
  const uint8_t *src = seg_ptr(page_es(idx));
  uint16_t row_off = uint16_t(y * 320 + x);
  uint32_t off = 4;
  uint16_t height = h;
  for (uint32_t r = 0; r < h; r++, row_off = uint16_t(row_off + 320), enc_h--) {
    // Tests the worst case, 4 count bytes and w pixels, before anything is written. A row that
    // does not fit lowers the stored height and closes the pool; off then stays put, so the rows
    // after it fail too and the height ends as the number of rows stored.
    if (off + 4 + w > pool_limit) {
      height--;
      mem_w16(seg, 2, height);
      pool_end = 0;
      continue;
    }
    uint32_t k = 0;
    while (k < w && src[uint16_t(row_off + k)] == 0) k++;
    uint32_t stored = 0, trail = 0;
    for (uint32_t c = k; c < w; c++) {
      uint8_t b = src[uint16_t(row_off + c)];
      mem_w8(seg, uint16_t(off + 4 + stored), b);
      stored++;
      trail = b ? 0 : trail + 1;
    }
    // Trailing zeros were written but are not counted, so the next row overwrites them. The row 0
    // 0 5 0 7 0 gives k 2, stored 4, trail 1 and n 3, and takes 7 bytes.
    uint32_t n = stored - trail;
    enc_lead = uint16_t(k);
    enc_trail = uint16_t(trail);
    enc_len = uint16_t(n);
    mem_w16(seg, uint16_t(off), uint16_t(n));
    mem_w16(seg, uint16_t(off + 2), uint16_t(k));
    off += 4 + n;
  }
  // Rounds up so that the next sprite starts on a paragraph: 37 bytes take 3.
  pool_seg = uint16_t(pool_seg + (off + 15) / 16);
  pool_off = 0;
  return seg;
}

static SpriteResult ss_result;

// The source column of each target column, the same for every row of a
// draw: the row stepping run once without writing. A source column past
// the row buffer reads the zero kept at its end.
static uint16_t col_src[32768 + 1];

// rr stays negative while a source column repeats; reaching 0 moves to the next. From rr = -tw, 2
// columns drawn as 4 give 0, 0, 1, 1, and 4 drawn as 2 give 0, 2.
static void column_map(uint32_t ci, int32_t rr, int32_t vw, int32_t ws, int32_t tw) {
  int32_t left_cols = vw, t = 0;
  for (;;) {
    do {
      if (left_cols == 0) return;
      col_src[t++] = uint16_t(ci < SCALE_ROW_MAX ? ci : SCALE_ROW_MAX);
      left_cols--;
      rr += ws;
    } while (rr < 0);
    rr -= tw;
    ci++;
    while (rr >= 0) {
      rr -= tw;
      ci++;
    }
  }
}

// Writes the vw columns of a row, each pixel recorded after its write when
// REC is set.
template <bool REC>
static void scaled_row(const uint8_t *buf, uint8_t *base, uint16_t seg, uint16_t pos, int32_t col_step, int32_t vw) {
  for (int32_t t = 0; t < vw; t++, pos = uint16_t(pos + col_step)) {
    uint8_t c = buf[col_src[t]];
    // Zero is transparent, and offsets past the page are dropped.
    if (c == 0 || pos >= GFX_PAGE_BYTES) continue;
    base[pos] = c;
    if (REC) viv_rec.rec_fill(seg, pos, c);
  }
}

const SpriteResult *sprite_scaled(const uint8_t *ctx, int16_t x, int16_t y, int16_t w, int16_t h, uint16_t off,
                                  uint16_t seg) {
  ss_result = {0, 0, 0, 0};
  // Segment 0 is what sprite_grab returns on failure, so such a sprite draws nothing.
  if (seg == 0 || (mem_u16(seg, 0) == 0 && mem_u16(seg, 2) == 0)) return &ss_result;
  auto cw = [ctx](int at) { return le16s(ctx + at); };
  int32_t ct = cw(GC_CLIP_TOP), cb = cw(GC_CLIP_BOTTOM), cl = cw(GC_CLIP_LEFT), cr = cw(GC_CLIP_RIGHT);
  int32_t ws = mem_u16(seg, off), hs = mem_u16(seg, uint16_t(off + 2));
  // Widened before negation, so -32768 becomes 32768.
  int32_t tw = w < 0 ? -int32_t(w) : w, th = h < 0 ? -int32_t(h) : h;
  bool mirror = w < 0, flipv = h < 0;

  int32_t top = 0, left = 0, ry = y, rx = x;
  if (y < 0) {
    top = -y;
    if (top >= th) return &ss_result;
    ry = 0;
  }
  if (ry > cb - ct) return &ss_result;
  // Rows past the lower edge: in a window 100 rows high, y 90 and height 20 give 90 + 20 - 1 - 99
  // = 10.
  int32_t bcut = y + th - 1 - (cb - ct);
  if (bcut < 0) bcut = 0;
  if (x < 0) {
    left = -x;
    if (left >= tw) return &ss_result;
    rx = 0;
  }
  if (rx > cr - cl) return &ss_result;
  int32_t rcut = x + tw - 1 - (cr - cl);
  if (rcut < 0) rcut = 0;
  int32_t vw = tw - left - rcut, vh = th - top - bcut;
  ss_result = {int16_t(rx), int16_t(ry), int16_t(vw), int16_t(vh)};
  if (vw <= 0 || vh <= 0) return &ss_result;

  uint16_t pseg = page_es(uint16_t(cw(GC_PAGE)));
  uint8_t *base = seg_ptr(pseg);
  // Packed rows can only be walked forward, so a flipped draw starts at the lowest visible row and
  // moves up the page instead.
  int32_t row = y + top + ct + (flipv ? vh - 1 : 0);
  int32_t col = x + left + cl + (mirror ? vw - 1 : 0);
  int32_t row_step = flipv ? -320 : 320, col_step = mirror ? -1 : 1;

  uint16_t src = uint16_t(off + 4);
  int32_t a = -th;
  auto next_target_row = [&]() {
    a += hs;
    while (a >= 0) {
      // Steps over one packed row: two count words and its pixels.
      src = uint16_t(src + 4 + mem_u16(seg, src));
      a -= th;
    }
  };
  // Flipped, the first source rows land at the bottom, so the rows cut there are the ones to skip.
  for (int32_t s = flipv ? bcut : top; s > 0; s--) next_target_row();
  int32_t b0 = -tw, i0 = 0;
  for (int32_t s = mirror ? rcut : left; s > 0; s--) {
    b0 += ws;
    while (b0 >= 0) {
      b0 -= tw;
      i0++;
    }
  }

  uint8_t buf[SCALE_ROW_MAX + 1];
  buf[SCALE_ROW_MAX] = 0;
  column_map(uint32_t(i0), b0, vw, ws, tw);
  bool rec = viv_shadow_on;
  uint16_t pos_row = uint16_t(row * 320 + col);
  for (int32_t r = 0; r < vh; r++, pos_row = uint16_t(pos_row + row_step)) {
    uint32_t n = mem_u16(seg, src), k = mem_u16(seg, uint16_t(src + 2));
    // Draws only a row that has pixels, reaches past the first visible source column, stays within
    // the sprite's width and fits the buffer.
    if (n != 0 && uint32_t(i0) < k + n && k + n <= uint32_t(ws) && uint32_t(ws) <= SCALE_ROW_MAX) {
      // Wipes the previous row's pixels; the zero in the extra last slot is left alone.
      std::memset(buf, 0, SCALE_ROW_MAX);
      for (uint32_t j = 0; j < n; j++) buf[k + j] = mem_u8(seg, uint16_t(src + 4 + j));
      if (rec) scaled_row<true>(buf, base, pseg, pos_row, col_step, vw);
      else scaled_row<false>(buf, base, pseg, pos_row, col_step, vw);
    }
    // Runs for undrawn rows too, or the source would fall out of step with the target.
    next_target_row();
  }
  return &ss_result;
}

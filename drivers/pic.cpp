// PIC decoder of the graphics driver: the LZW code reader with its table and
// output stack, the 90h run-length stage, the input sources and front ends.
#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

static PicDecoder D;
int32_t rle_out;

PicDecoder *pic_state() { return &D; }

void pic_sandbox_regions(VivRegAdd add) {
  add(&D, sizeof(D));
  add(&rle_out, sizeof(rle_out));
}

void pic_set_source(const PicSource *src) {
  D.kind = src->kind;
  D.handle = src->handle;
  D.src_seg = src->seg;
  D.src_off = 0;
  D.host = src->host;
  D.host_len = src->host ? src->host_len : 0;
  D.host_pos = 0;
}

// Refills the input buffer from the source; what is not read stays zero.
static void refill() {
  std::memset(D.in_buf, 0, sizeof(D.in_buf));
  D.in_pos = 0;
  switch (D.kind) {
    case PIC_SRC_HANDLE:
      dos_read(D.handle, PIC_IN_BYTES, D.in_buf);
      break;
    case PIC_SRC_MEM: {
      // Blocks follow each other linearly past the 64 KB of the segment.
      // Safety: past the end of the emulated memory the source reads as
      // zeros instead of running on outside it.
      uint32_t lin = (uint32_t(D.src_seg) << 4) + D.src_off;
      size_t n = mem_span(lin, PIC_IN_BYTES);
      if (n) std::memcpy(D.in_buf, mem + lin, n);
      D.src_off += PIC_IN_BYTES;
      break;
    }
    default: {
      size_t left = D.host_pos < D.host_len ? D.host_len - D.host_pos : 0;
      size_t n = left < PIC_IN_BYTES ? left : PIC_IN_BYTES;
      if (n) std::memcpy(D.in_buf, D.host + D.host_pos, n);
      D.host_pos += n;
      break;
    }
  }
}

static uint16_t next_word() {
  if (D.in_pos >= PIC_IN_BYTES) refill();
  uint16_t w = le16(D.in_buf + D.in_pos);
  D.in_pos = uint16_t(D.in_pos + 2);
  return w;
}

void lzw_reset() {
  D.width = PIC_START_WIDTH;
  D.mask = 0x1FF;
  D.next = PIC_FIRST_CODE;
  static_assert(PIC_ROOT == 0xFFFF, "a root prefix is all ones");
  std::memset(D.prefix, 0xFF, sizeof(D.prefix));
  for (int i = 0; i < 256; i++) D.suffix[i] = uint8_t(i);
}

void pic_begin() {
  D.stack_len = 0;
  D.in_pos = PIC_IN_BYTES;
  D.rle_count = 0;
  D.acc = 0;
  uint16_t w0 = next_word();
  uint8_t n = uint8_t(w0);
  D.acc = w0 >> 8;
  D.bits = 8;
  lzw_reset();
  D.four_bit = (n & 0x80) == 0;
  uint8_t max = D.four_bit ? n : uint8_t(-n);
  // Widths past 12 keep the 12-bit table indices, so later generations of
  // entries overwrite the earlier ones; the game's pictures use 11 and 12.
  D.max_width = max > PIC_WIDTH_LIMIT ? PIC_WIDTH_LIMIT : max;
  // The previous code and its first byte carry over from the last picture.
}

uint8_t pic_lzw_byte() {
  if (D.stack_len) return D.stack[--D.stack_len];
  while (D.bits < D.width) {
    D.acc |= uint32_t(next_word()) << D.bits;
    D.bits = uint8_t(D.bits + 16);
  }
  uint16_t code = uint16_t(D.acc & D.mask);
  D.acc >>= D.width;
  D.bits = uint8_t(D.bits - D.width);

  uint16_t walk = code, keep = code;
  if (code >= D.next) {
    // KwKwK: the string of the previous code followed by its first byte.
    D.stack[D.stack_len++] = D.prev_first;
    walk = D.prev_code;
    keep = D.next;
  }
  uint16_t c = walk & 0xFFF;
  while (D.prefix[c] != PIC_ROOT && D.stack_len < PIC_STACK_LIMIT) {
    D.stack[D.stack_len++] = D.suffix[c];
    c = D.prefix[c] & 0xFFF;
  }
  uint8_t first = D.suffix[c];

  // Every code defines an entry, the first of a table generation too (its
  // prefix is whatever code came before).
  uint16_t e = D.next & 0xFFF;
  D.prefix[e] = D.prev_code;
  D.suffix[e] = first;
  D.next = uint16_t(D.next + 1);
  if (D.mask < D.next) {
    D.width = uint8_t(D.width + 1);
    D.mask = uint16_t(D.mask * 2 + 1);
    if (D.width > D.max_width) lzw_reset();
  }
  D.prev_code = keep;
  D.prev_first = first;
  return first;
}

// One byte after the run-length stage.
static uint8_t rle_byte() {
  if (D.rle_count) {
    D.rle_count = uint8_t(D.rle_count - 1);
    return D.rle_prev;
  }
  uint8_t b = pic_lzw_byte();
  if (b != PIC_RLE_MARK) {
    D.rle_prev = b;
    return b;
  }
  uint8_t m = pic_lzw_byte();
  if (m == 0) return PIC_RLE_MARK;
  // m occurrences in all: one before the mark, one now, m - 2 (8-bit) after.
  D.rle_count = uint8_t(m - 2);
  return D.rle_prev;
}

void rle90_fill(int32_t count) {
  while (count > 0 && rle_out < PIC_W) {
    uint8_t b = rle_byte();
    if (D.four_bit) {
      D.row[rle_out++] = b & 0x0F;
      if (rle_out < PIC_W) D.row[rle_out++] = b >> 4;
      count -= 2;
    } else {
      D.row[rle_out++] = b;
      count -= 1;
    }
  }
}

void pic_row(int flag) {
  if (flag == 0) pic_begin();
  rle_out = 0;
  rle90_fill(PIC_W);
}

void sink_seg(int32_t row, const uint8_t *src, const uint16_t *seg) {
  scanline_put(*seg, uint16_t(row * PIC_W), src);
}

void pic_decode(const PicSource *src, const PicSink *dst) {
  pic_set_source(src);
  for (int y = 0; y < PIC_H; y++) {
    pic_row(y);
    if (dst->decode_only) continue;
    if (dst->host) std::memcpy(dst->host + y * PIC_W, D.row, PIC_W);
    else sink_seg(y, D.row, &dst->seg);
  }
}

static void handle_to_seg(uint16_t handle, uint16_t seg) {
  PicSource s = {PIC_SRC_HANDLE, handle, 0, nullptr, 0};
  PicSink k = {nullptr, seg, false};
  pic_decode(&s, &k);
}

void pic_to_page(uint16_t handle, uint16_t page) {
  uint16_t seg = page_es(page);
  clear_es(seg);
  handle_to_seg(handle, seg);
}

void pic_to_seg_a(uint16_t handle, uint16_t seg) { handle_to_seg(handle, seg); }
void pic_to_seg_c(uint16_t handle, uint16_t seg) { handle_to_seg(handle, seg); }

void pic_to_seg_b(uint16_t src_seg, uint16_t dst_seg) {
  PicSource s = {PIC_SRC_MEM, 0, src_seg, nullptr, 0};
  PicSink k = {nullptr, dst_seg, false};
  pic_decode(&s, &k);
}

void pic_decode_buffer(const uint8_t *src, size_t len, uint8_t *dst) {
  PicSource s = {PIC_SRC_HOST, 0, 0, src, len};
  PicSink k = {dst, 0, dst == nullptr};
  pic_decode(&s, &k);
}

static HostFileError last_file_error;

HostFileError pic_file_error() { return last_file_error; }

uint8_t *pic_read_game_file(const char *name, size_t max_bytes, size_t *out_len, HostFileError *why) {
  *out_len = 0;
  char *path = host_game_path(name, false);
  HostFileError e = HOST_FILE_MISSING;
  uint8_t *buf = path ? host_file_read(path, 0, max_bytes, out_len, &e) : nullptr;
  host_free(path);
  if (why) *why = e;
  return buf;
}

int pic_decode_file(const char *name, uint8_t *dst) {
  size_t len = 0;
  uint8_t *buf = pic_read_game_file(name, PIC_MAX_FILE_BYTES, &len, &last_file_error);
  if (!buf) return 0;
  pic_decode_buffer(buf, len, dst);
  // The decoder keeps no pointer past the picture.
  D.host = nullptr;
  D.host_len = D.host_pos = 0;
  std::free(buf);
  return 1;
}

bool pal_from_bytes(const uint8_t *src, size_t len, uint8_t *dst) {
  if (!src || len < PAL_BYTES) return false;
  std::memcpy(dst, src, PAL_BYTES);
  return true;
}

bool pal_read_file(const char *name, uint8_t *dst) {
  char *path = host_game_path(name, false);
  last_file_error = HOST_FILE_MISSING;
  std::FILE *f = path ? host_file_open(path, "rb", &last_file_error) : nullptr;
  host_free(path);
  if (!f) return false;
  // Only the palette is read: the rest of a PAL file is ignored, whatever
  // its size.
  uint8_t buf[PAL_BYTES];
  size_t got = std::fread(buf, 1, PAL_BYTES, f);
  std::fclose(f);
  if (got < PAL_BYTES) last_file_error = got ? HOST_FILE_TOO_SHORT : HOST_FILE_EMPTY;
  return pal_from_bytes(buf, got, dst);
}

// PIC pictures (LZW, then run-length coded with 90h) and PAL palettes: the
// decoder of the graphics driver, from a DOS handle, DOS memory or a host buffer.
#pragma once
#include <cstdint>
#include <cstddef>
#include "platform/host_file.h"
#include "platform/viv_seam.h"

constexpr int PIC_W = 320;
constexpr int PIC_H = 200;
constexpr uint32_t PIC_BYTES = 64000;
constexpr uint32_t PAL_BYTES = 768;

constexpr int PIC_TABLE = 4096;         // LZW entries (12-bit indices)
constexpr uint16_t PIC_ROOT = 0xFFFF;   // prefix of a single-byte entry
constexpr uint16_t PIC_FIRST_CODE = 0x100;
constexpr uint8_t PIC_START_WIDTH = 9;
// The widest code: past 16 bits the 16-bit mask can never fall below the
// 16-bit next code, so a larger maximum in the header changes nothing.
constexpr uint8_t PIC_WIDTH_LIMIT = 16;
constexpr uint16_t PIC_IN_BYTES = 512;  // input buffer; position 512 = empty
constexpr uint16_t PIC_STACK_LIMIT = 4091;
constexpr uint8_t PIC_RLE_MARK = 0x90;

// Source kinds.
constexpr uint8_t PIC_SRC_HOST = 0;
constexpr uint8_t PIC_SRC_HANDLE = 1;
constexpr uint8_t PIC_SRC_MEM = 2;

// The whole decoder state, one record so that a display pass can snapshot it.
struct PicDecoder {
  uint8_t kind;
  uint8_t four_bit;
  uint16_t handle;
  uint16_t src_seg;
  uint16_t in_pos;
  const uint8_t *host;
  size_t host_len;
  size_t host_pos;
  uint8_t in_buf[PIC_IN_BYTES];
  uint32_t src_off;        // running offset from src_seg:0, added linearly
  uint32_t acc;            // bit accumulator, least significant bit first
  uint8_t bits;            // bits held in acc
  uint8_t width;
  uint16_t mask;
  uint16_t next;           // next free code
  uint8_t max_width;
  uint8_t prev_first;
  uint16_t prev_code;
  uint8_t rle_count;
  uint8_t rle_prev;
  uint16_t stack_len;
  uint16_t prefix[PIC_TABLE];
  uint8_t suffix[PIC_TABLE];
  uint8_t stack[PIC_TABLE];
  uint8_t row[PIC_W];
};
static_assert(sizeof(PicDecoder) == 17272, "the decoder record keeps its size");

// Source of pic_decode.
struct PicSource {
  uint8_t kind;
  uint16_t handle;          // PIC_SRC_HANDLE
  uint16_t seg;             // PIC_SRC_MEM
  const uint8_t *host;      // PIC_SRC_HOST
  size_t host_len;
};
// Destination of pic_decode: a host buffer of 64000 bytes when host is set,
// else rows put into segment seg; both null/0 with decode_only only decodes.
struct PicSink {
  uint8_t *host;
  uint16_t seg;
  bool decode_only;
};

// --- front ends ---
void pic_to_page(uint16_t handle, uint16_t page);
void pic_to_seg_a(uint16_t handle, uint16_t seg);
void pic_to_seg_c(uint16_t handle, uint16_t seg);
void pic_to_seg_b(uint16_t src_seg, uint16_t dst_seg);
int pic_decode_file(const char *name, uint8_t *dst);
bool pal_read_file(const char *name, uint8_t *dst);
void pic_sandbox_regions(VivRegAdd add);

// Decodes a picture held in host memory into 64000 bytes (dst may be null).
void pic_decode_buffer(const uint8_t *src, size_t len, uint8_t *dst);
// Safety: the largest PIC file there can be; a larger one is refused before
// it is read. Each of the 64000 pixels of an 8-bit picture (the larger
// kind) costs at most two run-length bytes (90h 00h gives one pixel), each
// byte at least one LZW code, and no code is wider than 16 bits: 128000
// codes of two bytes after the header byte, in whole words.
constexpr size_t PIC_MAX_CODE_BYTES = 2;
constexpr size_t PIC_MAX_FILE_BYTES = (1 + 2 * size_t(PIC_BYTES) * PIC_MAX_CODE_BYTES + 1) / 2 * 2;
static_assert(PIC_MAX_FILE_BYTES == 256002, "header word plus 128000 16-bit codes");
// Reads a game file of at most max_bytes whole into malloc'd memory (one
// zero byte past the end); null, with *out_len 0 and the reason, when it
// is missing, is no regular file or is too large.
uint8_t *pic_read_game_file(const char *name, size_t max_bytes, size_t *out_len, HostFileError *why);
// Why the last pic_decode_file or pal_read_file failed.
HostFileError pic_file_error();
// A PAL file's bytes: true when there are at least 768; then copies them.
bool pal_from_bytes(const uint8_t *src, size_t len, uint8_t *dst);

// --- parts of the decoder ---
void pic_begin();
void pic_row(int flag);
void rle90_fill(int32_t count);
void lzw_reset();
void pic_decode(const PicSource *src, const PicSink *dst);
void sink_seg(int32_t row, const uint8_t *src, const uint16_t *seg);
// Sets the source the next pic_begin reads from.
void pic_set_source(const PicSource *src);
// The next byte of the LZW stream (before run-length decoding).
uint8_t pic_lzw_byte();

// The decoder record and the row write position, for tests and snapshots.
PicDecoder *pic_state();
extern int32_t rle_out;

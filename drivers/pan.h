// PAN animations: the whole-file LZ decoder (the LZEXE 0.91 bit scheme), the
// parser of the decoded header, palette and cel list, and the RunSkipDump
// cel appliers.
#pragma once
#include <cstdint>
#include <cstddef>

constexpr uint32_t PAN_SCREEN_BYTES = 64000;
constexpr uint8_t PAN_MAGIC = 'Z';
constexpr int32_t PAN_HEADER_BYTES = 4;      // 'Z', speed, cel count
constexpr int32_t PAN_PALETTE_BYTES = 768;
constexpr int32_t PAN_CEL_HEADER_BYTES = 4;  // 'B', 0, 1, 0
// Safety: decoded data larger than this is refused, as the executable
// unpacker refuses LZ91 images over 4 MB.
constexpr uint32_t LZ_MAX_OUTPUT = 0x400000;
// Safety: the largest PAN file there can be, refused beyond: a decoded byte
// costs at most 9 bits of the stream (a literal: its flag bit and the
// byte; a match costs less per byte), so data of LZ_MAX_OUTPUT bytes comes
// from at most 9/8 of that, plus the first flag word and an end mark.
constexpr size_t PAN_END_MARK_BYTES = 4;
constexpr size_t PAN_MAX_FILE_BYTES = size_t(LZ_MAX_OUTPUT) / 8 * 9 + 2 + PAN_END_MARK_BYTES;

struct PanAnim {
  uint8_t speed;
  uint16_t count;
  uint8_t palette[PAN_PALETTE_BYTES];
  uint8_t *data;
  int32_t length;
  int32_t *cel_start;
  int32_t *cel_end;
};

// Decodes the whole stream into a new buffer (*out, freed by the caller with
// free); the decoded length, 0 with *out null for a stream of 0 or 1 bytes
// or one that decodes to more than LZ_MAX_OUTPUT.
int32_t lz_decode(const uint8_t *src, size_t len, uint8_t **out);
// 1 on success, 0 on failure (the record is then empty).
int pan_parse(const uint8_t *file, size_t len, PanAnim *a);
void pan_free(PanAnim *a);
// Applies cel i onto a 64000-byte screen; the source offset reached, 0 for
// an i out of range.
int32_t pan_apply_cel(const PanAnim *a, int32_t i, uint8_t *screen);
// Applies the operations in source[start, end) onto a 64000-byte screen;
// the source offset reached.
int32_t pan_rle_draw(const uint8_t *source, int32_t start, int32_t end, uint8_t *screen);

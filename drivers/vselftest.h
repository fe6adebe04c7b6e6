// The driver scenario self-test's record format and runner, for the
// self-test itself and its tests.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdarg>

// One scenario: an operation, its twelve arguments (a[k] stands at byte
// 2 + 2k of the recorded 36-byte record; the runner reads them by that
// byte offset with vec_arg) and the original driver's hash. record is the
// scenario's number in the original's list (the position in ours when
// absent).
constexpr uint16_t VEC_NO_RECORD = 0xFFFF;
struct VideoVec {
  uint8_t op;
  int16_t a[12];
  uint32_t expect;
  uint16_t record = VEC_NO_RECORD;
};
// The argument at byte offset 2, 4, ... 24 of the recorded record.
constexpr int16_t vec_arg(const VideoVec &v, int byte) { return v.a[(byte - 2) / 2]; }
extern const VideoVec video_vec[];
extern const size_t video_vec_count;

uint32_t run_vec(const VideoVec &v);
void setup_pages(uint32_t seed);
uint32_t crc_pages();
uint32_t aux16(uint32_t crc, uint16_t v);
int check(bool cond, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int run_records(const VideoVec *vec, size_t count);
void test_program_side();
int video_selftest_failures();

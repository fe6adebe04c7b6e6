// A blank flight-program data segment for the renderer tests, with small
// helpers to set and read its words.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"

constexpr uint16_t R3D_TEST_SEG = 0x5000;

// Zeroes the segment and makes it current; test hooks are cleared.
inline void r3d_blank_segment() {
  cur_dgroup = R3D_TEST_SEG;
  mem_set(R3D_TEST_SEG, 0, 0, 0x10000);
  r3d_trace = nullptr;
  r3d_test_page = nullptr;
  r3d_viv = {};
}

// The row offsets of the MCGA page, empty span tables and the polygon clip
// words, as a renderer frame finds them before its first face.
inline void r3d_fresh_spans() {
  gfxlib_rows_mcga();
  for (int r = 0; r < SORTY_SPAN_ROWS; r++) {
    dg_w16(uint16_t(SORTY_SPAN_LEFT + 2 * r), uint16_t(R3D_SPAN_EMPTY_LEFT));
    dg_w16(uint16_t(SORTY_SPAN_RIGHT + 2 * r), uint16_t(R3D_SPAN_EMPTY_RIGHT));
  }
  dg_w16(SORTY_SPAN_TOP, uint16_t(R3D_SPAN_TOP_NONE));
  const uint16_t pc[7] = {0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0};
  for (int i = 0; i < 7; i++) dg_w16(uint16_t(SORTY_POLY_CLIP + 2 * i), pc[i]);
}

inline void put_words(uint16_t off, std::initializer_list<int> words) {
  int i = 0;
  for (int w : words) dg_w16(uint16_t(off + 2 * i++), uint16_t(w));
}

// The recorded trace entries of the test hook, as "code v v ..." in hex.
inline std::vector<std::string> &trace_log() {
  static std::vector<std::string> log;
  return log;
}
inline void trace_record(int code, const uint16_t *vals, int n) {
  std::string s = std::to_string(code);
  char b[8];
  for (int i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, " %x", unsigned(vals[i]));
    s += b;
  }
  trace_log().push_back(s);
}

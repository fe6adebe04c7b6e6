// The renderer's case self-test run as a process on case files the test
// writes: matching cases (OK, exit 0), wrong expectations (reported, exit
// 1) and the error rows (77 for a file that cannot be opened, 2 for an
// unknown routine, a bad region or a refused edge count).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/test_dirs.h"

namespace {

using Outcome = FxRun;

// Runs --r3d-test on the case text (or on name when text is null) inside
// a fresh temporary folder.
Outcome run_cases(const char *text, const char *name = "cases.txt", bool make_fifo = false) {
  const std::string dir = fx_temp_dir("r3dtest");
  const std::string file = dir + "/" + name;
  if (text) fx_write_file(file, text, std::string(text).size());
  if (make_fifo) mkfifo(file.c_str(), 0600);
  Outcome r = fx_run_program(K390_VIVID_BIN, {"--r3d-test", file}, 120, dir);
  fx_remove_tree(dir);
  return r;
}

std::string group_line(const char *name, unsigned cases, unsigned mismatches) {
  char b[96];
  std::snprintf(b, sizeof b, "  %-16s %5u cases, %u mismatches\n", name, cases, mismatches);
  return b;
}

std::string hex_words(std::initializer_list<int> words) {
  std::string s;
  char b[8];
  for (int w : words) {
    std::snprintf(b, sizeof b, "%02x%02x", unsigned(w) & 0xFF, (unsigned(w) >> 8) & 0xFF);
    s += b;
  }
  return s;
}
std::string hex_dwords(std::initializer_list<int32_t> v) {
  std::string s;
  for (int32_t d : v) s += hex_words({int(uint32_t(d) & 0xFFFF), int(uint32_t(d) >> 16)});
  return s;
}
std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

uint32_t fnv1a(const std::vector<uint8_t> &b) {
  uint32_t h = 0x811C9DC5u;
  for (uint8_t c : b) h = (h ^ c) * 0x01000193u;
  return h;
}

// The window 0..99 x 0..49 and the row offsets of rows 0..49.
std::string preset() {
  std::string rows;
  char b[8];
  for (int y = 0; y < 50; y++) {
    std::snprintf(b, sizeof b, "%02x%02x", (y * 320) & 0xFF, (y * 320) >> 8);
    rows += b;
  }
  return "G M 85CA " + hex_words({0, 0, 99, 49}) + "\nG M 85EC " + rows + "\n";
}

std::string matching_cases() {
  std::string s = preset();
  s += "CASE outcode16 FFFF 5\nRET 04\nEND\n";
  s += "CASE outcode16 64 32\nRET 0a\nEND\n";
  // clip_dx 1, clip_dy 30000: the row quotient leaves 16 bits and counts 0.
  s += "CASE intercept 4 FFFE A\nIN 85AC:01003075\nRET 0 0000 000a 00\nEND\n";
  // (10,20)-(14,22) into clean rows 20..22: [10,10], [11,12], [13,14].
  s += "CASE edge_dda 5EBA\nIN 5EBA:" + hex_words({10, 0, 20, 0, 14, 0, 22, 0}) + " 89D4:" +
       repeat("ff7f", 3) + " 8D96:" + repeat("0180", 3) + " 9130:ff7f\n";
  s += "OUT 89D4:" + hex_words({10, 11, 13}) + " 8D96:" + hex_words({10, 12, 14}) + " 9130:1400\nEND\n";
  // A solid span on row 1, x 2..3; the row is consumed.
  s += "CASE fill_M\nIN 85D6:05ff 9130:0100 89ae:0200ff7f 8d70:0300\n"
       "POUT 0142:0505\nOUT 89ae:ff7f 8d70:0180 9130:ff7f 9140:0505\nEND\n";
  // A left wall on rows 5..30 and a right wall on rows 10..40, both edges
  // invisible: rows 10..30 are filled across the window.
  s += "CASE polygon 2 FF33 0 0\nIN 5EBA:" + hex_dwords({-10, 5, -20, 30, 0, 0, 150, 10, 120, 40}) +
       " 85B2:" + hex_words({0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0}) + " 89AC:" + repeat("ff7f", 61) +
       " 8D6E:" + repeat("0180", 61) + " 9130:ff7f\n";
  s += "OUT 5EBC:8a8a 5EC0:0500 5EC8:1e00 5ED4:8585 5ED8:0a00 5EE0:2800 85C1:08 85D6:33ff 9140:3333\n";
  s += "POUT";
  char b[16];
  for (int y = 10; y <= 30; y++) {
    std::snprintf(b, sizeof b, " %x:", y * 320);
    s += b + repeat("33", 100);
  }
  s += "\nEND\n";
  // Two sides cut by the near plane (flag arguments 1 1): the finish adds
  // the closing edge (20,40)-(60,20), so rows 21..40 reach x = 100 - 2 row.
  s += "CASE polygon 2 FF22 1 1\nIN 5EBA:" + hex_dwords({20, 10, 20, 40, 20, 40, 60, 10, 60, 20, 60, 20}) +
       " 85B2:" + hex_words({0, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0, 0}) + " 89AC:" + repeat("ff7f", 61) +
       " 8D6E:" + repeat("0180", 61) + " 9130:ff7f\n";
  s += "OUT 5EBC:4040 5ED4:4040 8588:" + hex_words({20, 0, 40, 0, 60, 0, 20, 0}) + " 85D6:22ff 9140:2222\n";
  s += "POUT";
  for (int y = 10; y <= 40; y++) {
    std::snprintf(b, sizeof b, " %x:", y * 320 + 20);
    s += b + repeat("22", (y <= 20 ? 60 : 100 - 2 * y) - 20 + 1);
  }
  s += "\nEND\n";
  // The horizon at (0,0) on row 0 of a 10 x 5 window: line, colour 120 and
  // the fill of every row; the log carries the hash of the edge tables.
  std::vector<uint8_t> tables(880, 0);
  for (int r = 0; r < 5; r++) tables[440 + 2 * r] = 9;
  char log[128];
  std::snprintf(log, sizeof log, "LOG 32 2a/31 0000 0000 0000 0000/32 78/37 0000 0004 0 %08x\n", fnv1a(tables));
  s += "CASE hz_draw\nIN 2293:09000400 0D46:2a\n";
  s += std::string(log) + "OUT 2459:" + hex_words({9, 9, 9, 9, 9}) + " 2617:0400\nEND\n";
  return s;
}

TEST(R3dCases, MatchingCasesPass) {
  const Outcome r = run_cases(matching_cases().c_str());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string want = group_line("outcode16", 2, 0) + group_line("intercept", 1, 0) +
                           group_line("edge_dda", 1, 0) + group_line("fill_M", 1, 0) +
                           group_line("polygon", 2, 0) + group_line("hz_draw", 1, 0) +
                           "r3d-test: 8 cases, 0 mismatches\nr3d-test OK\n";
  EXPECT_EQ(r.out, want);
}

TEST(R3dCases, ReaderRules) {
  // CRLF endings; an unrecognised line inside a case; a CASE line that
  // discards an open case; "G M" bytes copied afresh into each case; a last
  // line without LF; a case without its closing line never runs.
  const char *text =
      "G M 85CA 000000006300310\r\n"
      "CASE outcode16 FFFF 5\r\nRET 99\r\n"
      "CASE outcode16 FFFF 5\r\nnoise\r\nRET 04\r\nEND\r\n"
      "CASE setcolor FF05\r\nOUT 85D6:05ff\r\nEND\r\n"
      "CASE outcode16 64 32\r\nRET 0a\r\nEND\r\n"
      "CASE outcode16 FFFF 5\r\nIN 85CA:0000000000000000\r\nRET 06\r\nEND\r\n"
      "CASE outcode16 FFFF 5\nRET 04\nEND";
  const Outcome r = run_cases(text);
  EXPECT_EQ(r.code, 0) << r.err;
  // The last case reads the window the one before it zeroed by IN: each
  // case starts again from the "G M" bytes.
  EXPECT_EQ(r.out, group_line("outcode16", 1, 0) + group_line("setcolor", 1, 0) + group_line("outcode16", 3, 0) +
                       "r3d-test: 5 cases, 0 mismatches\nr3d-test OK\n");
  // "G T" bytes go to the live table segment and stay for later cases:
  // sin 0 reads table entry 0.
  const Outcome tables = run_cases("G T 0000 3412\nCASE sin 0\nRET 1234\nEND\nCASE sin 0\nRET 1234\nEND\n");
  EXPECT_EQ(tables.code, 0) << tables.err;
  // A line longer than the first 64 KB of the line buffer, whose bytes run
  // past FFFFh: the window comes from inside it, the rest is skipped.
  std::string bytes = repeat("00", 0x10000 + 100);
  bytes.replace(2 * 0x85CA, 16, hex_words({0, 0, 99, 49}));
  const Outcome long_line = run_cases(("G M 0 " + bytes + "\nCASE outcode16 FFFF 5\nRET 04\nEND\n").c_str());
  EXPECT_EQ(long_line.code, 0) << long_line.err;
  const Outcome open_case = run_cases("CASE outcode16 1 1\nRET 00\n");
  EXPECT_EQ(open_case.code, 1);
  EXPECT_EQ(open_case.out, "r3d-test: 0 cases, 0 mismatches\n");
}

TEST(R3dCases, MismatchesAreReportedAndCounted) {
  std::string s = preset();
  s += "CASE outcode16 FFFF 5\nRET 05\nEND\n";
  s += "CASE fill_M\nIN 85D6:05ff 9130:0100 89ae:0200ff7f 8d70:0300\n"
       "POUT 0142:0605\nOUT 89ae:ff7f 8d70:0180 9130:ff7f\nEND\n";
  for (int i = 0; i < 8; i++) s += "CASE outcode16 FFFF 5\nRET 00\nEND\n";
  const Outcome r = run_cases(s.c_str());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, group_line("outcode16", 1, 1) + group_line("fill_M", 1, 1) + group_line("outcode16", 8, 8) +
                       "r3d-test: 10 cases, 10 mismatches\n");
  EXPECT_NE(r.err.find("  case 1 outcode16: RET got '04' want '05'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  case 2 fill_M: DGROUP differs at 9140 (got 05 want 00)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  case 2 fill_M: page differs at 0142 (got 05 want 06)\n"), std::string::npos) << r.err;
  // Only the first eight mismatching cases print.
  EXPECT_NE(r.err.find("  case 8 outcode16"), std::string::npos);
  EXPECT_EQ(r.err.find("  case 9 "), std::string::npos) << r.err;
}

TEST(R3dCases, ErrorRows) {
  struct {
    const char *text;
    int code;
    const char *err;
  } rows[] = {
      {"CASE no_such 1\nEND\n", 2, "r3d-test: unknown routine 'no_such'\n"},
      {"CASE outcode16 1 1\nIN 10:zz\nEND\n", 2, "r3d-test: bad region 'zz'\n"},
      {"CASE outcode16 1 1\nIN 10 0102\nEND\n", 2, "r3d-test: bad region '10 0102'\n"},
      {"CASE outcode16 1 1\nIN 10:123\nEND\n", 2, "r3d-test: bad region '3'\n"},
      // More edges than flag arguments, or past the edge records.
      {"CASE polygon F 0\nEND\n", 2, "r3d-test: case 1 polygon: edge count 15 is more than 14\n"},
      {"CASE polygon 10000 0\nEND\n", 2, "r3d-test: case 1 polygon: edge count 65536 is more than 14\n"},
      {"", 1, ""},
  };
  for (auto &row : rows) {
    const Outcome r = run_cases(row.text);
    EXPECT_EQ(r.code, row.code) << row.text;
    EXPECT_EQ(r.err, row.err) << row.text;
  }
  // A region byte at 10000h or past it is skipped without error.
  const Outcome skipped = run_cases("CASE outcode16 1 1\nIN FFFF:000102\nRET 0a\nEND\n");
  EXPECT_EQ(skipped.code, 0) << skipped.err;
  // Nor does an address of more digits wrap into the segment. OUT goes to
  // the expected segment after the call: a stored 55h at 000Ah would be a
  // mismatch there. A "G M" byte at 85CAh would raise x0 to 63h, so that
  // outcode16 1 1 became 0e (x < x0 as well) instead of 0a (x > x1, y > y1).
  for (const char *text : {
           "CASE outcode16 1 1\nOUT 10000:55\nRET 0a\nEND\n",
           "CASE outcode16 1 1\nOUT 10000000A:55\nRET 0a\nEND\n",
           "CASE outcode16 1 1\nOUT 100000000A:55\nRET 0a\nEND\n",
           "CASE outcode16 1 1\nOUT 1000000000000000000A:55\nRET 0a\nEND\n",
           "G M 1000085CA 63\nCASE outcode16 1 1\nRET 0a\nEND\n",
           "G M 10000085CA 63\nCASE outcode16 1 1\nRET 0a\nEND\n",
           "G M 1000000000000085CA 63\nCASE outcode16 1 1\nRET 0a\nEND\n",
       }) {
    const Outcome far = run_cases(text);
    EXPECT_EQ(far.code, 0) << text << far.err;
    EXPECT_EQ(far.err, "") << text;
  }
  // Leading zeros are not a long address.
  const Outcome zeros = run_cases("G M 00000000000085CA 63\nCASE outcode16 1 1\nRET 0e\nEND\n");
  EXPECT_EQ(zeros.code, 0) << zeros.err;

  const Outcome missing = run_cases(nullptr, "absent.txt");
  EXPECT_EQ(missing.code, 77);
  EXPECT_NE(missing.err.find("r3d-test: cannot open "), std::string::npos);
  // A FIFO is not a regular file: refused without waiting for a writer.
  const Outcome fifo = run_cases(nullptr, "pipe", true);
  EXPECT_EQ(fifo.code, 77);
}

}  // namespace

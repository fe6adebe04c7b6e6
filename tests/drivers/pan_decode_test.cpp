// PAN files: the LZ decoder's codes and ends, the parser's checks, the
// RunSkipDump operations and whole files made from frames.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "drivers/pan.h"
#include "fixtures/pan_writer.h"

namespace {

std::vector<uint8_t> lz(const std::vector<uint8_t> &src) {
  uint8_t *out = nullptr;
  int32_t n = lz_decode(src.data(), src.size(), &out);
  std::vector<uint8_t> v(out, out + (n > 0 ? n : 0));
  std::free(out);
  return v;
}

TEST(PanLz, HandMadeStreams) {
  struct Case {
    const char *name;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> out;
  };
  FxPanLz all;  // every code, then a mark of each kind mid-stream
  all.literal('a');
  all.literal('b');
  all.short_match(5, 2);      // ababa
  all.mark(0);
  all.long_match(9, 1);       // a x 9
  all.mark(1);
  all.literal('c');
  all.long_match_byte(20, 3);
  std::vector<uint8_t> all_out = {'a', 'b', 'a', 'b', 'a', 'b', 'a'};
  for (int i = 0; i < 9; i++) all_out.push_back('a');
  all_out.push_back('c');
  for (int i = 0; i < 20; i++) all_out.push_back(all_out[all_out.size() - 3]);
  FxPanLz far;  // a match reaching before the start ends decoding
  far.literal('x');
  far.literal('y');
  far.short_match(2, 3);
  far.literal('z');
  const Case cases[] = {
      {"literal_then_end_of_input", {0x01, 0x00, 0x41}, {0x41}},
      {"empty", {}, {}},
      {"one_byte", {0x01}, {}},
      {"every_code_and_marks", all.bytes(), all_out},
      {"match_before_start", far.bytes(), {'x', 'y'}},
  };
  for (const Case &c : cases) EXPECT_EQ(lz(c.stream), c.out) << c.name;
  EXPECT_EQ(all.n_mark, 2);
}

TEST(PanLz, FlagWordsInterleaveAsTheyAreRead) {
  // 40 literals: the second and third flag words sit right after the 16th
  // and 32nd literal's flag bit, before their data byte.
  FxPanLz w;
  std::vector<uint8_t> data;
  for (int i = 0; i < 40; i++) {
    w.literal(uint8_t(i));
    data.push_back(uint8_t(i));
  }
  std::vector<uint8_t> s = w.bytes();
  EXPECT_EQ(s[2 + 14], 14);
  EXPECT_EQ(s[17], 0xFF);  // second flag word
  EXPECT_EQ(s[18], 0xFF);
  EXPECT_EQ(s[19], 15);
  EXPECT_EQ(lz(s), data);
}

TEST(PanLz, GreedyCompressorRoundTrip) {
  std::vector<uint8_t> data;
  uint32_t s = 5;
  for (int i = 0; i < 30000; i++) {
    s = s * 1103515245u + 12345u;
    data.push_back(i % 1000 < 300 ? uint8_t(s >> 28) : uint8_t(i / 7));
  }
  FxPanLz st;
  EXPECT_EQ(lz(fx_pan_lz(data, false, &st)), data);
  EXPECT_GT(st.n_short, 0);
  EXPECT_GT(st.n_long, 0);
  EXPECT_GT(st.n_long_byte, 0);
  EXPECT_GT(st.n_mark, 0);
  EXPECT_EQ(lz(fx_pan_lz(data, true)), data);
}

TEST(PanLz, OutputIsBoundedAt4MB) {
  // Each long match adds 256 bytes: 20000 of them make over 5 MB.
  FxPanLz w;
  w.literal(0);
  for (int i = 0; i < 20000; i++) w.long_match_byte(256, 1);
  std::vector<uint8_t> s = w.bytes();
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  EXPECT_EQ(lz_decode(s.data(), s.size(), &out), 0);
  EXPECT_EQ(out, nullptr);
  // Just under the bound decodes whole.
  FxPanLz u;
  u.literal(0);
  for (int i = 0; i < 16000; i++) u.long_match_byte(256, 1);
  std::vector<uint8_t> s2 = u.bytes();
  EXPECT_EQ(lz_decode(s2.data(), s2.size(), &out), 1 + 16000 * 256);
  std::free(out);
}

std::vector<uint8_t> draw(const FxCel &c, uint8_t fill = 0) {
  std::vector<uint8_t> screen(PAN_SCREEN_BYTES, fill);
  pan_rle_draw(c.ops.data(), 0, int32_t(c.ops.size()), screen.data());
  return screen;
}

TEST(PanCel, Operations) {
  std::vector<uint8_t> s = draw(FxCel().long_skip(16).run(3, 9).end().run(5, 1));
  EXPECT_EQ(s[15], 0);
  EXPECT_EQ(s[16], 9);
  EXPECT_EQ(s[18], 9);
  EXPECT_EQ(s[19], 0);  // nothing after the end
  s = draw(FxCel().long_run(5, 7).skip(2).dump({1, 2}).long_dump({3, 4, 5}));
  const uint8_t want[] = {7, 7, 7, 7, 7, 0, 0, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(0, std::memcmp(s.data(), want, sizeof(want)));
  // 80h 00h 00h ends and reports the offset after it.
  FxCel e;
  e.end().run(1, 1);
  std::vector<uint8_t> scr(PAN_SCREEN_BYTES);
  EXPECT_EQ(pan_rle_draw(e.ops.data(), 0, int32_t(e.ops.size()), scr.data()), 3);
}

TEST(PanCel, WritesAreCutAtTheScreenEnd) {
  std::vector<uint8_t> twenty(20, 0xAB);
  // Dump from 63990: 10 bytes land, p goes to 64010; a skip then counts
  // from there and nothing more is written.
  FxCel c;
  c.long_skip(0x7FFF).long_skip(63990 - 0x7FFF).dump(twenty).skip(1).run(5, 0xCD).end();
  std::vector<uint8_t> screen(PAN_SCREEN_BYTES + 64, 0x11);
  pan_rle_draw(c.ops.data(), 0, int32_t(c.ops.size()), screen.data());
  EXPECT_EQ(screen[63989], 0x11);
  for (int i = 63990; i < 64000; i++) EXPECT_EQ(screen[i], 0xAB);
  for (int i = 64000; i < 64064; i++) EXPECT_EQ(screen[i], 0x11) << "past the screen at " << i;
  // A run and a long dump past the end, and many long skips, stay inside.
  FxCel d;
  for (int i = 0; i < 3; i++) d.long_skip(0x7FFF);
  d.long_run(0x3FFF, 1).long_dump(std::vector<uint8_t>(0x3FFF, 2)).end();
  pan_rle_draw(d.ops.data(), 0, int32_t(d.ops.size()), screen.data());
  for (int i = 64000; i < 64064; i++) EXPECT_EQ(screen[i], 0x11);
}

TEST(PanCel, TruncatedOperationsStopTheCel) {
  struct Case {
    const char *name;
    std::vector<uint8_t> ops;
    int32_t reached;
  };
  const Case cases[] = {
      {"run_without_value", {0x00, 0x05}, 0},
      {"dump_short", {0x81, 0x05, 1, 2}, 1},
      {"long_op_without_word", {0x80, 0x01}, 0},
      {"long_dump_short", {0x80, 0x04, 0x80, 1, 2}, 0},
      {"long_run_without_value", {0x80, 0x04, 0xC0}, 0},
      {"to_the_end", {0x82, 0x00, 0x02, 0x07}, 4},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> screen(PAN_SCREEN_BYTES, 0x33);
    EXPECT_EQ(pan_rle_draw(c.ops.data(), 0, int32_t(c.ops.size()), screen.data()), c.reached) << c.name;
    if (std::string(c.name) == "dump_short") {
      EXPECT_EQ(screen[1], 0x33);
    }
  }
}

TEST(PanParse, WholeFileFromFrames) {
  auto frames = fx_pan_frames(5);
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 768; i++) pal[i] = uint8_t(i % 64);
  for (bool stored : {false, true}) {
    std::vector<uint8_t> file = fx_pan_file(6, pal, frames, stored);
    PanAnim a;
    ASSERT_EQ(pan_parse(file.data(), file.size(), &a), 1);
    EXPECT_EQ(a.speed, 6);
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(0, std::memcmp(a.palette, pal.data(), 768));
    EXPECT_EQ(a.cel_start[0], 772 + 2 * 5);
    std::vector<uint8_t> screen(PAN_SCREEN_BYTES, 0);
    for (int i = 0; i < 5; i++) {
      int32_t end = pan_apply_cel(&a, i, screen.data());
      EXPECT_EQ(end, a.cel_end[i]) << i;
      EXPECT_EQ(screen, frames[i]) << "frame " << i;
    }
    EXPECT_EQ(pan_apply_cel(&a, 5, screen.data()), 0);
    EXPECT_EQ(pan_apply_cel(&a, -1, screen.data()), 0);
    pan_free(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
  }
}

TEST(PanParse, RejectsWhatIsNotAPan) {
  std::vector<uint8_t> pal(768, 1);
  auto data_of = [&](int n, size_t cut_from_min) {
    std::vector<std::vector<uint8_t>> cels(size_t(n), std::vector<uint8_t>{0x80, 0, 0});
    std::vector<uint8_t> d = fx_pan_data(1, pal, cels);
    d.resize(772 + 2 * size_t(n) - cut_from_min);
    return d;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> data;
    int ok;
  };
  std::vector<uint8_t> not_z = data_of(2, 0);
  not_z[0] = 'Y';
  std::vector<uint8_t> zero_n = data_of(1, 0);
  zero_n[2] = 0;
  const Case cases[] = {
      {"shortest_accepted", data_of(3, 0), 1},
      {"one_byte_short", data_of(3, 1), 0},
      {"not_z", not_z, 0},
      {"no_cels", zero_n, 0},
      {"three_bytes", {'Z', 1, 1}, 0},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> file = fx_pan_lz(c.data, true);
    PanAnim a;
    std::memset(&a, 0x5A, sizeof(a));
    EXPECT_EQ(pan_parse(file.data(), file.size(), &a), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(a.data, nullptr) << c.name;
    }
    pan_free(&a);
  }
}

TEST(PanParse, CelOffsetsStayInsideTheData) {
  // Chunk sizes that claim far more than the data holds.
  std::vector<uint8_t> pal(768, 0);
  std::vector<uint8_t> d = fx_pan_data(1, pal, {{0x01, 0x07, 0x80, 0, 0}, {0x01, 0x08, 0x80, 0, 0}});
  d[4] = 0xFF;
  d[5] = 0xFF;
  d[6] = 0xFF;
  d[7] = 0xFF;
  std::vector<uint8_t> file = fx_pan_lz(d, true);
  PanAnim a;
  ASSERT_EQ(pan_parse(file.data(), file.size(), &a), 1);
  for (int i = 0; i < 2; i++) {
    EXPECT_LE(a.cel_start[i], a.length);
    EXPECT_LE(a.cel_end[i], a.length);
  }
  std::vector<uint8_t> screen(PAN_SCREEN_BYTES, 0);
  pan_apply_cel(&a, 0, screen.data());
  EXPECT_EQ(screen[0], 0x07);
  // Cel 1 starts where cel 0's claimed end is: past the data, nothing drawn.
  EXPECT_EQ(pan_apply_cel(&a, 1, screen.data()), a.length);
  pan_free(&a);
}

}  // namespace

namespace {

TEST(PanParse, CutFilesParseOrFailCleanly) {
  auto frames = fx_pan_frames(3, 11);
  std::vector<uint8_t> pal(768, 2);
  std::vector<uint8_t> file = fx_pan_file(2, pal, frames);
  std::vector<uint8_t> screen(PAN_SCREEN_BYTES, 0);
  int parsed = 0;
  for (size_t cut = 0; cut <= file.size(); cut += 1 + cut / 8) {
    // A copy of exactly the cut length, so that a read past it is seen.
    std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
    PanAnim a;
    if (!pan_parse(part.data(), part.size(), &a)) continue;
    parsed++;
    for (int i = 0; i < a.count; i++) {
      int32_t end = pan_apply_cel(&a, i, screen.data());
      EXPECT_LE(end, a.length);
    }
    pan_free(&a);
  }
  EXPECT_GT(parsed, 0);
}

}  // namespace

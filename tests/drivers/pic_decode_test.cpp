// PIC decoder: round trips through the test encoder, the code-width
// schedule, the run-length stage, nibbles, hostile headers and cut input.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "drivers/pic.h"
#include "fixtures/pic_encoder.h"

namespace {

std::vector<uint8_t> decode(const std::vector<uint8_t> &file) {
  std::vector<uint8_t> out(PIC_BYTES, 0xCC);
  pic_decode_buffer(file.data(), file.size(), out.data());
  return out;
}

// Reads exactly one code: drains what the stack still holds first.
uint8_t read_code() {
  while (pic_state()->stack_len) pic_lzw_byte();
  return pic_lzw_byte();
}

void begin_raw(const std::vector<uint8_t> &file) {
  PicSource s = {PIC_SRC_HOST, 0, 0, file.data(), file.size()};
  pic_set_source(&s);
  pic_begin();
}

struct RoundTrip {
  const char *name;
  int image;
  bool eight_bit;
  uint8_t max_width;
  bool runs;
};

class PicRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PicRoundTrip, DecodesWhatWasEncoded) {
  const RoundTrip &c = GetParam();
  std::vector<uint8_t> px = fx_pic_image(c.image, !c.eight_bit, 3);
  FxPicOptions o;
  o.eight_bit = c.eight_bit;
  o.max_width = c.max_width;
  o.runs = c.runs;
  FxPicStats st;
  std::vector<uint8_t> file = fx_pic_encode(px.data(), o, &st);
  EXPECT_EQ(file[0], fx_pic_header(c.eight_bit, c.max_width));
  EXPECT_EQ(decode(file), px);
  EXPECT_EQ(pic_state()->four_bit, c.eight_bit ? 0 : 1);
  EXPECT_EQ(pic_state()->max_width, c.max_width);
  EXPECT_LE(st.max_width_used, c.max_width);
}

const RoundTrip round_trips[] = {
    {"bands8_w12", 0, true, 12, true},      {"gradient8_w12", 1, true, 12, true},
    {"noise8_w12", 2, true, 12, true},      {"longruns8_w12", 3, true, 12, true},
    {"bands4_w11", 0, false, 11, true},     {"noise4_w11", 2, false, 11, true},
    {"noise8_w9", 2, true, 9, true},        {"gradient8_w10_plain", 1, true, 10, false},
    {"longruns4_w12_plain", 3, false, 12, false},
};
INSTANTIATE_TEST_SUITE_P(Pictures, PicRoundTrip, ::testing::ValuesIn(round_trips),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(PicDecode, EncoderReachesTheQuirksItFollows) {
  // Noise restarts the table many times; plain repeats give KwKwK codes.
  FxPicStats noise, plain;
  std::vector<uint8_t> px = fx_pic_image(2, false, 9);
  fx_pic_encode(px.data(), FxPicOptions(), &noise);
  EXPECT_GT(noise.resets, 3);
  EXPECT_EQ(noise.max_width_used, 12);
  std::vector<uint8_t> flat = fx_pic_image(3);
  FxPicOptions o;
  o.runs = false;
  fx_pic_encode(flat.data(), o, &plain);
  EXPECT_GT(plain.kwkwk, 0);
  FxPicStats bands;
  std::vector<uint8_t> b = fx_pic_image(0);
  fx_pic_encode(b.data(), FxPicOptions(), &bands);
  EXPECT_GT(bands.runs, 0);
  EXPECT_GT(bands.literal_90, 0);
}

struct WidthCase {
  uint8_t header;
  int max_width;
};

class PicWidths : public ::testing::TestWithParam<WidthCase> {};

// Every code is 41h; the width grows when the 16-bit mask falls below the
// 16-bit next code and restarts at 9 past the maximum; at 16 bits the mask
// is FFFFh and never falls below it. Past 12 bits the table's indices wrap:
// strings are garbage, but the code stream is read at the widths the rule
// gives.
TEST_P(PicWidths, GrowAndRestartOnSchedule) {
  const WidthCase &c = GetParam();
  // One generation and four codes more; at 16 bits, where the table never
  // restarts, a stretch of codes at the full width.
  int total = c.max_width < 16 ? (1 << c.max_width) - 0x100 + 4 : 0x8000 - 0x100 + 0x400;
  struct Step {
    int width;   // width after the code
    uint16_t next;
  };
  std::vector<std::pair<uint16_t, int>> codes;
  std::vector<Step> steps;
  uint16_t next = 0x100, mask = 0x1FF;
  int width = 9, resets = 0;
  for (int i = 0; i < total; i++) {
    codes.push_back({0x41, width});
    next = uint16_t(next + 1);
    if (mask < next) {
      width++;
      mask = uint16_t(mask * 2 + 1);
      if (width > c.max_width) {
        width = 9;
        mask = 0x1FF;
        next = 0x100;
        resets++;
      }
    }
    steps.push_back({width, next});
  }
  EXPECT_EQ(resets, c.max_width < 16 ? 1 : 0);
  std::vector<uint8_t> file = fx_pic_raw(c.header, codes);
  begin_raw(file);
  EXPECT_EQ(pic_state()->max_width, c.max_width);
  int seen_max = 0;
  for (int i = 0; i < total; i++) {
    // What the strings spell is not looked at: drop it unread.
    pic_state()->stack_len = 0;
    pic_lzw_byte();
    ASSERT_EQ(pic_state()->prev_code, 0x41) << "code " << i;
    ASSERT_EQ(pic_state()->width, steps[size_t(i)].width) << "code " << i;
    ASSERT_EQ(pic_state()->next, steps[size_t(i)].next) << "code " << i;
    seen_max = std::max(seen_max, int(pic_state()->width));
    if (c.max_width <= 12 && i + 1 == (1 << c.max_width) - 0x100) {
      // The entry below 2^max was just defined: the table restarted.
      EXPECT_EQ(pic_state()->prefix[0x101], PIC_ROOT);
    }
  }
  EXPECT_EQ(seen_max, c.max_width);
}

INSTANTIATE_TEST_SUITE_P(Headers, PicWidths,
                         ::testing::Values(WidthCase{0x0B, 11}, WidthCase{0xF4, 12}, WidthCase{0x0D, 13},
                                           WidthCase{0xF2, 14}, WidthCase{0x0F, 15}, WidthCase{0xF0, 16}),
                         [](const auto &i) { return "h" + std::to_string(i.param.header); });

struct RleCase {
  const char *name;
  std::vector<uint8_t> bytes;   // LZW output bytes
  std::vector<uint8_t> pixels;  // first pixels decoded
};

TEST(PicDecode, RunLengthStage) {
  std::vector<uint8_t> run257(257, 0x41);
  run257.push_back(0x07);
  const RleCase cases[] = {
      {"three", {0x41, 0x90, 0x03, 0x07}, {0x41, 0x41, 0x41, 0x07}},
      {"literal_90", {0x90, 0x00, 0x07}, {0x90, 0x07}},
      {"two", {0x41, 0x90, 0x02, 0x07}, {0x41, 0x41, 0x07}},
      {"m1_is_256_more", {0x41, 0x90, 0x01, 0x07}, run257},
      {"run_again", {0x41, 0x90, 0x03, 0x90, 0x03, 0x07}, {0x41, 0x41, 0x41, 0x41, 0x41, 0x07}},
  };
  for (const RleCase &c : cases) {
    std::vector<uint8_t> file = fx_lzw_encode(c.bytes, fx_pic_header(true, 12), 12);
    std::vector<uint8_t> out = decode(file);
    std::vector<uint8_t> head(out.begin(), out.begin() + long(c.pixels.size()));
    EXPECT_EQ(head, c.pixels) << c.name;
  }
}

TEST(PicDecode, RunCarriesOverRows) {
  // 509 pixels of 05h: the second run goes on in the second row.
  std::vector<uint8_t> bytes = {0x05, 0x90, 0xFF, 0x90, 0xFF, 0x06};
  std::vector<uint8_t> out = decode(fx_lzw_encode(bytes, fx_pic_header(true, 12), 12));
  int n05 = 0;
  while (out[n05] == 0x05) n05++;
  EXPECT_EQ(n05, 1 + 254 + 254);
  EXPECT_EQ(out[n05], 0x06);
}

TEST(PicDecode, FourBitBytesSplitLowNibbleFirst) {
  std::vector<uint8_t> out = decode(fx_lzw_encode({0x5A, 0x31}, fx_pic_header(false, 11), 11));
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x05);
  EXPECT_EQ(out[2], 0x01);
  EXPECT_EQ(out[3], 0x03);
}

TEST(PicDecode, CyclicPrefixChainStopsAtTheStackLimit) {
  // Max width 9: 255 codes, then 100h, which ends the generation with 100h
  // remembered; the next code defines entry 100h with prefix 100h.
  std::vector<std::pair<uint16_t, int>> codes(0xFF, {0x41, 9});
  codes.push_back({0x100, 9});
  codes.push_back({0x42, 9});
  codes.push_back({0x100, 9});
  begin_raw(fx_pic_raw(0x09, codes));
  for (int i = 0; i < 0x101; i++) read_code();
  ASSERT_EQ(pic_state()->prefix[0x100], 0x100);
  EXPECT_EQ(read_code(), 0x42);
  EXPECT_EQ(pic_state()->stack_len, PIC_STACK_LIMIT);
}

TEST(PicDecode, PreviousCodeCarriesOverToTheNextPicture) {
  // The last code of one picture is 42h; a picture whose first code is the
  // next free code (100h) repeats that string: 42h 42h.
  begin_raw(fx_pic_raw(0xF4, {{0x41, 9}, {0x42, 9}}));
  read_code();
  read_code();
  EXPECT_EQ(pic_state()->prev_code, 0x42);
  begin_raw(fx_pic_raw(0xF4, {{0x100, 9}, {0x43, 9}}));
  EXPECT_EQ(pic_state()->prev_code, 0x42);
  EXPECT_EQ(pic_lzw_byte(), 0x42);
  EXPECT_EQ(pic_lzw_byte(), 0x42);
  EXPECT_EQ(pic_lzw_byte(), 0x43);
}

TEST(PicDecode, HostileHeadersAndGarbageStayInsideTheTables) {
  const uint8_t headers[] = {0x00, 0x01, 0x08, 0x0C, 0x0D, 0x10, 0x7F, 0x80, 0x81, 0xF3, 0xF4, 0xF7, 0xFF};
  uint32_t s = 77;
  for (uint8_t h : headers) {
    std::vector<uint8_t> file(4000);
    for (auto &b : file) {
      s = s * 1103515245u + 12345u;
      b = uint8_t(s >> 24);
    }
    file[0] = h;
    std::vector<uint8_t> out = decode(file);
    // A maximum above 16 is 16: the width cannot pass it either way.
    int asked = h & 0x80 ? uint8_t(-h) : h;
    EXPECT_EQ(pic_state()->max_width, std::min(asked, 16)) << int(h);
    EXPECT_LE(pic_state()->width, PIC_WIDTH_LIMIT) << int(h);
    EXPECT_LE(pic_state()->stack_len, PIC_TABLE);
  }
}

TEST(PicDecode, CutInputGivesZerosAndAllRows) {
  std::vector<uint8_t> px = fx_pic_image(1);
  std::vector<uint8_t> file = fx_pic_encode(px.data());
  for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(511), size_t(513), file.size() / 2}) {
    std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
    std::vector<uint8_t> out = decode(part);
    // All 200 rows were made; the head of the picture survives a late cut.
    EXPECT_EQ(rle_out, PIC_W) << cut;
    if (cut == file.size() / 2) {
      EXPECT_TRUE(std::equal(px.begin(), px.begin() + 3200, out.begin()));
    }
  }
  // Decoding only (no destination) goes through the same steps.
  pic_decode_buffer(file.data(), file.size(), nullptr);
  EXPECT_EQ(rle_out, PIC_W);
}

TEST(PicDecode, PaletteBytes) {
  std::vector<uint8_t> pal = fx_pal_image(4);
  uint8_t dst[768];
  std::memset(dst, 0xEE, sizeof(dst));
  EXPECT_FALSE(pal_from_bytes(pal.data(), 767, dst));
  EXPECT_EQ(dst[0], 0xEE);
  EXPECT_EQ(dst[767], 0xEE);
  pal.push_back(1);
  EXPECT_TRUE(pal_from_bytes(pal.data(), pal.size(), dst));
  EXPECT_EQ(0, std::memcmp(dst, pal.data(), 768));
}

TEST(PicDecode, SandboxRegionsAreTheRecordAndTheRowPosition) {
  std::vector<std::pair<void *, uint32_t>> got;
  static std::vector<std::pair<void *, uint32_t>> *sink;
  sink = &got;
  pic_sandbox_regions([](void *p, uint32_t n) { sink->push_back({p, n}); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, static_cast<void *>(pic_state()));
  EXPECT_EQ(got[0].second, 17272u);
  EXPECT_EQ(got[1].first, static_cast<void *>(&rle_out));
  EXPECT_EQ(got[1].second, 4u);
}

}  // namespace

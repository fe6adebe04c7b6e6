// The AdLib engine over the synthetic driver images: the exact OPL writes of
// instrument loads, notes, volume, pitch, slide, repeats, the random pick
// and the noise units, taken through the capture sink.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "fixtures/fmdrvr_image.h"

namespace {
using Writes = std::vector<std::pair<int, int>>;
Writes captured;
void capture(int reg, uint8_t v) { captured.push_back({reg, v}); }

class SndEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    captured.clear();
    snd_set_opl_sink(capture);
  }
  void TearDown() override { snd_set_opl_sink(nullptr); }
  void use_game() {
    std::vector<uint8_t> m = fx_fmdrvr_game_image();
    std::memcpy(game_mem, m.data(), m.size());
    snd_bind(&snd_game_driver);
  }
  void use_logo() {
    std::vector<uint8_t> m = fx_fmdrvr_logo_image();
    std::memcpy(logo_mem, m.data(), m.size());
    snd_bind(&snd_logo_driver);
  }
  Writes tick() {
    captured.clear();
    update_all();
    return captured;
  }
};

// Instrument 0 on channel 5 (operators 0Ah and 0Dh), in the game's order.
const Writes inst0_ch5_game = {
    {0xB5, 0x00}, {0xBD, 0x80}, {0x08, 0x40}, {0x4A, 0x57}, {0xC5, 0x06}, {0x6A, 0xF2}, {0x8A, 0x46}, {0x2A, 0x61},
    {0xEA, 0x01}, {0xBD, 0x80}, {0x08, 0x40}, {0x4D, 0x00}, {0xC5, 0x00}, {0x6D, 0xD3}, {0x8D, 0x25}, {0x2D, 0xB2},
    {0xED, 0x00},
};

Writes cat(Writes a, const Writes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(SndEngine, RandomWordSteps) {
  use_game();
  snd_ww(0x17E4, 0);
  EXPECT_EQ(lcg_rand(), 0x1249);
  EXPECT_EQ(snd_w(0x17E4), 0x1249);
  EXPECT_EQ(lcg_rand(), uint16_t(((0x1249 - 0x6DB8) & 0xFFFF) >> 3 | (((0x1249 - 0x6DB8) & 0xFFFF) << 13)));
}

TEST_F(SndEngine, InstrumentLoadInBothOrders) {
  use_game();
  inst_load(0, 5);
  EXPECT_EQ(captured, inst0_ch5_game);
  EXPECT_EQ(snd_sh(0x4A), 0x57);  // the shadow follows every write

  // Logo: level 3Fh first and the record's level last; channel 2 is
  // operators 02h and 05h. Instrument 2 is additive, its noise count 0.
  use_logo();
  captured.clear();
  inst_load(2, 2);
  const Writes want = {
      {0xB2, 0x00}, {0x42, 0x3F}, {0xBD, 0x80}, {0x08, 0x40}, {0xC2, 0x0B}, {0x62, 0xE4}, {0x82, 0x37}, {0x22, 0xD3},
      {0xE2, 0x02}, {0x42, 0x8D}, {0x45, 0x3F}, {0xBD, 0x80}, {0x08, 0x40}, {0xC2, 0x05}, {0x65, 0xC5}, {0x85, 0x14},
      {0x25, 0x04}, {0xE5, 0x03}, {0x45, 0xC3},
  };
  EXPECT_EQ(captured, want);
}

TEST_F(SndEngine, NoteOnAndOffOfOneVoice) {
  use_game();
  snd_spawn(5, FX_G_NOTE, 0);
  // Tick 1: the instrument, the volume 63 (loudest), note 37 (block 3,
  // semitone 1: 16Bh) and the key.
  EXPECT_EQ(tick(), cat(inst0_ch5_game, {{0x4D, 0x00}, {0xA5, 0x6B}, {0xB5, 0x0D}, {0xB5, 0x2D}}));
  EXPECT_EQ(tick(), Writes{});
  EXPECT_EQ(tick(), Writes{});
  EXPECT_EQ(tick(), Writes{});
  // Tick 5: the countdown keys off, then the end (note 0, duration 0).
  EXPECT_EQ(tick(), (Writes{{0xB5, 0x0D}, {0xB5, 0x0D}}));
  EXPECT_EQ(vfb(voice_addr(5), VF_DUR), 0);
  EXPECT_EQ(tick(), Writes{});
}

TEST_F(SndEngine, KeyOffLeadReleasesEarly) {
  use_game();
  snd_spawn(3, FX_G_LEAD, 0);
  std::vector<int> keyoffs;
  for (int t = 1; t <= 7; t++) {
    int last = -1;
    for (auto [reg, v] : tick())
      if (reg == 0xB3) last = v;
    if (last >= 0 && !(last & 0x20)) keyoffs.push_back(t);
  }
  // Duration 5 with lead 2: released on tick 4, the end read on tick 6.
  EXPECT_EQ(keyoffs, (std::vector<int>{4, 6}));
}

TEST_F(SndEngine, VolumeLevels) {
  use_game();
  const struct {
    uint8_t vol, atten, shadow, level;
  } cases[] = {
      {63, 0, 0x00, 0x00}, {0, 0, 0x00, 0x3F}, {40, 3, 0xC0, 0xD4}, {63, 2, 0x7F, 0x7E}, {10, 60, 0x80, 0xB9},
  };
  for (const auto &c : cases) {
    uint32_t v = voice_addr(1);
    vsb(v, VF_VOL, c.vol);
    vsb(v, VF_ATTEN, c.atten);
    snd_wb(0x1A06 + 0x44, c.shadow);
    captured.clear();
    voice_vol(v, 1);
    EXPECT_EQ(captured, (Writes{{0x44, c.level}})) << int(c.vol) << " " << int(c.atten);
  }
}

TEST_F(SndEngine, PitchWithDetuneKeepsTheKeyBit) {
  use_game();
  snd_spawn(2, FX_G_DETUNE, 0);
  EXPECT_EQ(tick(), (Writes{{0x45, 0x00}, {0xA2, 0x69}, {0xB2, 0x0D}, {0xB2, 0x2D}}));
  // A pitch change of a keyed note keeps the key on.
  uint32_t v = voice_addr(2);
  vsb(v, VF_NOTE, 0x41);  // block 5, semitone 5
  vsb(v, VF_DETUNE, 3);
  captured.clear();
  voice_pitch(v, 2);
  EXPECT_EQ(captured, (Writes{{0xA2, 0xCD}, {0xB2, 0x35}}));
}

TEST_F(SndEngine, SlideMovesFnumberAndBlockTogether) {
  use_game();
  snd_spawn(0, FX_G_SLIDE, 0);
  EXPECT_EQ(tick(), (Writes{{0x43, 0x00}, {0xA0, 0x6B}, {0xB0, 0x0D}, {0xB0, 0x2D}, {0xA0, 0x70}, {0xB0, 0x2D}}));
  EXPECT_EQ(tick(), (Writes{{0xA0, 0x75}, {0xB0, 0x2D}}));
  const struct {
    uint8_t lo, hi;
    int8_t slide;
    uint8_t want_lo, want_hi;
  } cases[] = {
      {0xFE, 0x2D, 5, 0x03, 0x2E},   // carry into the F-number's high bits
      {0x01, 0x2C, -3, 0xFE, 0x2B},  // borrow
      {0xFF, 0x1F, 1, 0x00, 0x20},   // the carry out of block 7 lands on the key bit
  };
  uint32_t v = voice_addr(0);
  for (const auto &c : cases) {
    snd_wb(0x1A06 + 0xA0, c.lo);
    snd_wb(0x1A06 + 0xB0, c.hi);
    vsb(v, VF_SLIDE, uint8_t(c.slide));
    captured.clear();
    voice_slide(v, 0);
    EXPECT_EQ(captured, (Writes{{0xA0, c.want_lo}, {0xB0, c.want_hi}})) << int(c.slide);
  }
}

// The A0h values of the notes a voice keys on over n ticks.
std::vector<int> notes_played(int voice, int n) {
  std::vector<int> out;
  int last_a0 = -1;
  for (int t = 0; t < n; t++) {
    captured.clear();
    update_all();
    for (auto [reg, v] : captured) {
      if (reg == 0xA0 + voice) last_a0 = v;
      if (reg == 0xB0 + voice && (v & 0x20)) out.push_back(last_a0);
    }
  }
  return out;
}

TEST_F(SndEngine, RepeatsPlayTheSectionHPlusOneTimes) {
  use_game();
  // FE 00, note 48, FE 02, note 49: three times 48, then 49 after the repeat.
  snd_spawn(0, FX_G_OUTER, 0);
  EXPECT_EQ(notes_played(0, 8), (std::vector<int>{0x57, 0x57, 0x57, 0x6B}));
  EXPECT_EQ(vfb(voice_addr(0), VF_DUR), 0);
  // FF 00, note 40, FF 01: twice.
  snd_spawn(0, FX_G_INNER, 0);
  EXPECT_EQ(notes_played(0, 6), (std::vector<int>{0xB0, 0xB0}));
}

TEST_F(SndEngine, LoopReturnsToTheStartOrTheChain) {
  use_game();
  snd_spawn(3, FX_G_LOOP, 0);
  EXPECT_EQ(notes_played(3, 7).size(), 4u);  // note 38 every second tick, forever
  EXPECT_NE(vfb(voice_addr(3), VF_DUR), 0);
  // With a chain position the loop jumps there and makes it the new start.
  snd_spawn(3, FX_G_LOOP, FX_G_NOTE);
  notes_played(3, 3);
  uint32_t v = voice_addr(3);
  EXPECT_EQ(vfw(v, VF_LOOP), FX_G_NOTE);
  EXPECT_EQ(vfw(v, VF_INNER), FX_G_NOTE);
  EXPECT_EQ(vfw(v, VF_OUTER), FX_G_NOTE);
  EXPECT_EQ(vfb(v, VF_INST), 0);
  EXPECT_EQ(vfb(v, VF_NOTE), 0x25);
}

TEST_F(SndEngine, LoopOntoItselfIsBounded) {
  use_game();
  snd_wb(0x3000, SOP_LOOP);
  snd_wb(0x3001, 0);
  snd_spawn(4, 0x3000, 0);
  tick();
  EXPECT_EQ(vfb(voice_addr(4), VF_DUR), 0);
}

TEST_F(SndEngine, RandomPickCopiesAChoiceIntoTheSequence) {
  const struct {
    uint16_t seed;
    uint8_t note, a0;
  } cases[] = {{0x0000, 0x34, 0xB0}, {0x0008, 0x30, 0x57}};  // 1249h odd, 124Ah even
  for (const auto &c : cases) {
    use_game();
    snd_ww(0x17E4, c.seed);
    snd_spawn(5, FX_G_RANDOM, 0);
    EXPECT_EQ(notes_played(5, 1), (std::vector<int>{c.a0}));
    EXPECT_EQ(snd_b(FX_G_RANDOM + 5), c.note);
    EXPECT_EQ(vfw(voice_addr(5), VF_POS), FX_G_RANDOM + 7);
  }
}

TEST_F(SndEngine, GamePeriodsStepVolumeAndAccumulator) {
  use_game();
  snd_spawn(2, FX_G_PERIODS, 0);
  // Volume 10h gives level 2Fh; both counters run out on the first tick:
  // volume + 4 and accumulator + 2, one volume write.
  EXPECT_EQ(tick(), (Writes{{0x45, 0x2F}, {0xA2, 0x6B}, {0xB2, 0x0D}, {0xB2, 0x2D}, {0x45, 0x2B}}));
  uint32_t v = voice_addr(2);
  EXPECT_EQ(vfb(v, VF_ACC2), 0x12);
  EXPECT_EQ(tick(), Writes{});
  EXPECT_EQ(tick(), (Writes{{0x45, 0x27}}));  // period 1 again
  EXPECT_EQ(tick(), (Writes{{0x45, 0x27}}));  // period 2: the accumulator, a rewrite
  EXPECT_EQ(vfb(v, VF_ACC2), 0x14);
  EXPECT_EQ(vfb(v, VF_VOL), 0x18);
}

TEST_F(SndEngine, AttenuationFlagAppliesTheVolumeBeforeTheNote) {
  use_game();
  snd_spawn(5, FX_G_ATTEN, 0);  // F5 20, F9 08: the flag is set by the last opcode
  EXPECT_EQ(tick(), (Writes{{0x4D, 0x17}, {0x4D, 0x17}, {0xA5, 0x6B}, {0xB5, 0x0D}, {0xB5, 0x2D}}));
  // Logo: F9 writes the volume at once.
  use_logo();
  snd_wb(0x3000, 0xF9);
  snd_wb(0x3001, 0x05);
  snd_wb(0x3002, 0x00);
  snd_wb(0x3003, 0x00);
  uint32_t v = voice_addr(1);
  vsw(v, VF_POS, 0x3000);
  vsb(v, VF_DUR, 1);
  vsb(v, VF_VOL, 0x30);
  EXPECT_EQ(tick(), (Writes{{0x44, 0x0A}, {0xB1, 0x00}}));
}

TEST_F(SndEngine, NoiseUnitsStartTickAndRunOut) {
  use_game();
  snd_spawn(5, FX_G_NOISE, 0);
  // The noise instrument's record goes to channel 5's noise record; the
  // note starts unit 0 in place of a key on.
  Writes t1 = tick();
  ASSERT_FALSE(t1.empty());
  EXPECT_EQ(t1.back(), (std::pair<int, int>{0x4D, 0x00}));
  EXPECT_EQ(snd_b(0x1A04), 5);
  EXPECT_EQ(snd_b(0x19DC), FX_NOISE_COUNT);
  EXPECT_EQ(snd_w(0x1902), FX_NOISE_BASE);
  EXPECT_EQ(snd_b(0x1A03), 1);  // the next start takes unit 1
  EXPECT_EQ(snd_w(0x17DC), 1);  // reported as started

  snd_ww(0x17E4, 0);
  captured.clear();
  noise_tick();  // r = 1249h: F = (NOT r AND FFh) + 2200h = 22B6h
  EXPECT_EQ(captured, (Writes{{0xA5, 0xB6}, {0xB5, 0x22}}));

  for (int i = 0; i < FX_NOISE_COUNT - 1; i++) {
    captured.clear();
    unit_tail();
    EXPECT_EQ(captured, Writes{});
  }
  EXPECT_EQ(snd_w(0x1902), FX_NOISE_BASE + (FX_NOISE_COUNT - 1) * FX_NOISE_STEP);
  captured.clear();
  unit_tail();
  EXPECT_EQ(captured, (Writes{{0xA5, 0x00}, {0xB5, 0x00}}));
  EXPECT_FALSE(snd_units_running());
}

TEST_F(SndEngine, SecondNoiseStartTakesUnitOne) {
  use_game();
  for (int c : {3, 4}) {
    uint32_t nr = 0x1B06 + 8 * uint32_t(c);
    snd_wb(nr, 3);
    snd_ww(nr + 2, 0x0F0F);
    snd_ww(nr + 4, uint16_t(0x1000 * c));
    snd_ww(nr + 6, 1);
  }
  noise_start(3);
  EXPECT_EQ(captured, Writes{});  // unit 0 was idle: no key off
  noise_start(4);
  // Unit 0 runs: unit 1's old channel (0) is keyed off.
  EXPECT_EQ(captured, (Writes{{0xB0, 0x00}}));
  EXPECT_EQ(snd_b(0x1A05), 4);
  EXPECT_EQ(snd_b(0x19FC), 3);
  snd_ww(0x17E4, 0);
  captured.clear();
  noise_tick();  // unit 0: (EDB6h AND 0F0Fh) + 3000h; unit 1: (1249h AND 0F0Fh) + 4000h
  EXPECT_EQ(captured, (Writes{{0xA3, 0x06}, {0xB3, 0x3D}, {0xA4, 0x09}, {0xB4, 0x62}}));
  // Starting on unit 0's channel again picks unit 0.
  noise_start(3);
  EXPECT_EQ(snd_b(0x1A03), 1);
  EXPECT_EQ(snd_b(0x1A04), 3);
}

TEST_F(SndEngine, ReadImageHeaderSkipAndBounds) {
  use_game();
  std::vector<uint8_t> f = fx_fmdrvr_log();
  std::vector<uint8_t> img = fx_fmdrvr_logo_image();
  char path[] = "/tmp/k390-sndimg-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  auto write = [&](const std::vector<uint8_t> &b) {
    FILE *o = std::fopen(path, "wb");
    std::fwrite(b.data(), 1, b.size(), o);
    std::fclose(o);
  };
  static uint8_t dst[SND_IMAGE_BYTES];
  write(f);
  std::memset(dst, 0xAA, sizeof dst);
  ASSERT_EQ(snd_read_image(path, dst, FX_LOGO_SKIP_BYTES), 1);
  EXPECT_EQ(0, std::memcmp(dst, img.data(), FX_LOGO_IMAGE_BYTES));
  EXPECT_EQ(dst[FX_LOGO_IMAGE_BYTES], 0);  // zeroed past the data

  // Refused: 64 bytes, a header reaching the end, a skip past the end.
  std::vector<uint8_t> small(64, 0);
  std::vector<uint8_t> big_header(200, 0);
  big_header[8] = 13;  // 208 bytes of header
  const struct {
    std::vector<uint8_t> file;
    uint32_t skip;
  } bad[] = {{small, 0}, {big_header, 0}, {f, uint32_t(f.size())}};
  for (const auto &b : bad) {
    write(b.file);
    std::memset(dst, 0xAA, sizeof dst);
    EXPECT_EQ(snd_read_image(path, dst, b.skip), 0);
    EXPECT_EQ(dst[0], 0xAA);  // untouched
  }
  // More than 64 KB of data: the first 64 KB.
  std::vector<uint8_t> huge(32 + 0x10010, 0x11);
  huge[8] = 2;
  huge[9] = 0;
  huge[32 + 0xFFFF] = 0x22;
  write(huge);
  ASSERT_EQ(snd_read_image(path, dst, 0), 1);
  EXPECT_EQ(dst[0xFFFF], 0x22);
  std::remove(path);
  EXPECT_EQ(snd_read_image(path, dst, 0), 0);
}

}  // namespace

// RIZIVO on streamed title animations: the cel clock and the fade on the
// virtual clock, the screens after each cel (with the ring wrapping), the
// ways it ends, and damaged files.
#include <sys/stat.h>
#include <cstring>
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "fixtures/pan_writer.h"
#include "drivers/pan.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/fetest.h"
#include "platform/kbd.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "shell/front.h"

namespace {

struct Rizivo : FrontRun {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_front_options(&o);
    return o;
  }
  int run(const char *tail) {
    prog_comm_init();
    comm_w16(COMM_INPUT_DEVICES, 0);
    return platform_exec(PROG_RIZIVO, rizivo_main, tail);
  }
};

struct CelSeen {
  int32_t anim, cel;
  uint32_t callback, isr;
  bool dac_black;
  bool screen_ok;
};
std::vector<CelSeen> seen;
const std::vector<std::vector<uint8_t>> *expect_frames[2];
bool press_at_first;

void record_cel(int32_t anim, int32_t cel) {
  const std::vector<uint8_t> d = dac_bytes();
  bool black = true;
  for (uint8_t b : d) black = black && b == 0;
  bool ok = false;
  if (anim >= 0 && anim < 2 && expect_frames[anim] && cel < int32_t(expect_frames[anim]->size()))
    ok = std::memcmp(vga_page(0xA000), (*expect_frames[anim])[size_t(cel)].data(), 64000) == 0;
  seen.push_back({anim, cel, fe_test.tick_callbacks, fe_test.isr_ticks, black, ok});
  if (press_at_first && seen.size() == 1) press_key(0x39);  // Space
}

TEST_F(Rizivo, CelClockAndFadeFromBlack) {
  const auto frames = fx_title_frames(14, 1);
  expect_frames[0] = &frames;
  expect_frames[1] = nullptr;
  seen.clear();
  press_at_first = false;
  fe_test.cel_hook = record_cel;
  EXPECT_EQ(run(" TITLE-1"), 0);
  ASSERT_EQ(seen.size(), 14u);
  // Speed 20: 60 / 20 = 3 callbacks a cel. Cel 0 comes on the first
  // callback with the DAC black; the 300 callbacks after it are the fade
  // (5 x 60); the wait of 3 runs after them, then one cel every 3.
  EXPECT_EQ(seen[0].callback, 1u);
  EXPECT_TRUE(seen[0].dac_black);
  for (size_t i = 1; i < seen.size(); i++) {
    EXPECT_EQ(seen[i].callback, 1u + 300 + 3 * i) << i;
    EXPECT_FALSE(seen[i].dac_black) << i;
  }
  EXPECT_EQ(seen[12].callback - seen[0].callback, 336u);
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_EQ(seen[i].anim, 0);
    EXPECT_EQ(seen[i].cel, int32_t(i));
    EXPECT_TRUE(seen[i].screen_ok) << "cel " << i;
  }
  EXPECT_EQ(dac_bytes(), fx_pan_palette(1));
  // Six of every seven timer ticks reach the callback.
  const uint32_t c = seen[12].callback - seen[0].callback, t = seen[12].isr - seen[0].isr;
  EXPECT_LE(7 * c, 6 * t + 7);
  EXPECT_GE(7 * c + 7, 6 * t);
}

// With the BIOS's grey-scale summing on, every palette entry becomes the
// grey (19661 R + 38666 G + 7209 B + 8000h) >> 16 in all three components:
// the fade still starts from black and ends on the grey palette, in the
// normal and in the fast mode.
TEST_F(Rizivo, GreyScaleSummingLoadsGreyPalettes) {
  const std::vector<uint8_t> colour = fx_pan_palette(1);
  std::vector<uint8_t> grey(768);
  int differs = 0;
  for (int e = 0; e < 256; e++) {
    const uint32_t sum = colour[3 * e] * 19661u + colour[3 * e + 1] * 38666u + colour[3 * e + 2] * 7209u + 0x8000u;
    for (int c = 0; c < 3; c++) grey[3 * e + c] = uint8_t(sum >> 16);
    differs += grey[3 * e] != colour[3 * e] || grey[3 * e + 1] != colour[3 * e + 1];
  }
  ASSERT_GT(differs, 200);  // the fixture's palette is not grey already
  for (int fast = 0; fast < 2; fast++) {
    SCOPED_TRACE(fast ? "fast mode" : "normal mode");
    mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, uint8_t(mem_u8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE) | BIOS_GREY_SUMMING));
    seen.clear();
    expect_frames[0] = expect_frames[1] = nullptr;
    press_at_first = false;
    fe_test = FeTest{};
    fe_test.pan_fast = uint8_t(fast);
    fe_test.cel_hook = record_cel;
    EXPECT_EQ(run(" TITLE-1"), 0);
    ASSERT_EQ(seen.size(), 14u);
    if (!fast) {
      EXPECT_TRUE(seen[0].dac_black);
    }
    EXPECT_EQ(dac_bytes(), grey);
  }
}

TEST_F(Rizivo, AKeyDuringTheFadeEndsWithItsCharacter) {
  seen.clear();
  expect_frames[0] = expect_frames[1] = nullptr;
  press_at_first = true;
  fe_test.cel_hook = record_cel;
  EXPECT_EQ(run(" TITLE-1"), 0x20);
  press_at_first = false;
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_LT(fe_test.tick_callbacks, 300u);
}

TEST_F(Rizivo, FastModeTwoFilesAndNames) {
  const auto f1 = fx_title_frames(14, 1), f2 = fx_title_frames(3, 2);
  struct {
    const char *tail;
    size_t cels1, cels2;
  } cases[] = {
      {" TITLE-1 TITLE-2", 14, 3},
      {" title-2.xyz", 3, 0},          // another extension: the .PAN of that name
      {" NOFILE TITLE-2", 3, 0},       // a missing file is skipped
  };
  for (const auto &c : cases) {
    seen.clear();
    expect_frames[0] = c.cels2 ? &f1 : &f2;
    expect_frames[1] = &f2;
    fe_test.pan_fast = 1;
    fe_test.pan_mem_limit = 0x2800;
    fe_test.cel_hook = record_cel;
    EXPECT_EQ(run(c.tail), 0) << c.tail;
    size_t n[2] = {0, 0};
    for (const CelSeen &s : seen) {
      if (s.anim >= 0 && s.anim < 2) n[s.anim]++;
      EXPECT_TRUE(s.screen_ok) << c.tail << " anim " << s.anim << " cel " << s.cel;
    }
    EXPECT_EQ(n[0], c.cels1) << c.tail;
    EXPECT_EQ(n[1], c.cels2) << c.tail;
  }
  EXPECT_EQ(dac_bytes(), fx_pan_palette(2));
}

TEST_F(Rizivo, UsageWithoutNames) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(""), 99);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "usage: rizivo pan_file(s)\n");
}

// Frames whose cels are each about 20 KB of dumps: twelve of them pass a
// ring of 126 KB twice.
std::vector<std::vector<uint8_t>> busy_frames(int n) {
  std::vector<std::vector<uint8_t>> frames;
  uint32_t s = 12345;
  for (int i = 0; i < n; i++) {
    std::vector<uint8_t> f(64000, 0);
    for (int y = 40; y < 140; y++)
      for (int x = 60; x < 260; x++) {
        s = s * 1103515245u + 12345u;
        f[size_t(y * 320 + x)] = uint8_t(s >> 24);
      }
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<uint8_t> pan_of(const std::vector<std::vector<uint8_t>> &frames, uint8_t speed) {
  std::vector<std::vector<uint8_t>> ops;
  std::vector<uint8_t> prev(64000, 0);
  for (const auto &f : frames) {
    ops.push_back(fx_pan_delta(prev.data(), f.data()));
    prev = f;
  }
  return fx_pan_stream(fx_pan_data(speed, fx_pan_palette(3), ops));
}

TEST_F(Rizivo, TheRingWrapsAndEveryCelStillShows) {
  const auto frames = busy_frames(12);
  ASSERT_TRUE(fx_game_add_file(dir, "BUSY.PAN", pan_of(frames, 30)));
  seen.clear();
  expect_frames[0] = &frames;
  expect_frames[1] = nullptr;
  fe_test.pan_fast = 1;
  fe_test.pan_mem_limit = 0x2000;  // the least the player takes
  fe_test.cel_hook = record_cel;
  EXPECT_EQ(run(" BUSY"), 0);
  ASSERT_EQ(seen.size(), frames.size());
  for (const CelSeen &s : seen) EXPECT_TRUE(s.screen_ok) << "cel " << s.cel;
}

TEST_F(Rizivo, DamagedFilesEndWith255NamingTheFile) {
  std::vector<uint8_t> data;
  const std::vector<uint8_t> good = fx_title_pan(4, 10, 5, &data);
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
  std::vector<uint8_t> many = data;
  many[2] = 0x01;  // 1025 cels
  many[3] = 0x04;
  std::vector<uint8_t> bad_cel = data;
  bad_cel[4 + 2 * 4 + 768] = 'X';  // cel 0's header
  FxPanLz early;
  early.literal('Z');
  early.short_match(2, 5);  // five bytes back from the second byte
  early.mark(0);
  std::vector<std::vector<uint8_t>> big_cel = {FxCel().long_dump(std::vector<uint8_t>(0x3FFF, 7)).long_dump(std::vector<uint8_t>(0x3FFF, 9)).long_dump(std::vector<uint8_t>(0x3FFF, 7)).long_dump(std::vector<uint8_t>(0x3FFF, 9)).end().ops};
  std::vector<uint8_t> huge = fx_pan_data(10, fx_pan_palette(1), big_cel);
  struct {
    const char *what;
    std::vector<uint8_t> file;
    const char *message;
  } cases[] = {
      {"cut in half", cut, "rizivo: DAMAGED.PAN: damaged animation: the file ends before its end mark"},
      {"1025 cels", fx_pan_stream(many), "Assertion failed: cels <= 1024"},
      {"bad cel header", fx_pan_stream(bad_cel), "Assertion failed: cel[0] == 'B'"},
      {"reference before the data", early.bytes(), "rizivo: DAMAGED.PAN: damaged animation: a back-reference"},
      {"a chunk over 48 KB", fx_pan_stream(huge), "rizivo: DAMAGED.PAN: damaged animation: a chunk larger"},
      {"empty", {}, "rizivo: DAMAGED.PAN: damaged animation: the file ends before its end mark"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(fx_game_add_file(dir, "DAMAGED.PAN", c.file));
    fe_test.pan_fast = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(" damaged.pan"), 255) << c.what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("rizivo: DAMAGED.PAN: damaged animation"), std::string::npos) << c.what << ": " << err;
  }
}

TEST_F(Rizivo, SizesThatNeverAddUpEndWith255) {
  // Cel 1's size runs past the data: the boundary never passes it, the
  // ring fills and nothing is left to show.
  std::vector<std::vector<uint8_t>> ops;
  std::vector<uint8_t> prev(64000, 0);
  for (const auto &f : busy_frames(12)) {
    ops.push_back(fx_pan_delta(prev.data(), f.data()));
    prev = f;
  }
  const std::vector<uint8_t> data = fx_pan_data(30, fx_pan_palette(3), ops);
  std::vector<uint8_t> lying = data;
  lying[4 + 2] = 0xFF;
  lying[4 + 3] = 0xFF;
  ASSERT_TRUE(fx_game_add_file(dir, "STALL.PAN", fx_pan_stream(lying, &data)));
  fe_test.pan_fast = 1;
  fe_test.pan_mem_limit = 0x2000;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(" STALL"), 255);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("rizivo: STALL.PAN: damaged animation: a cel larger than the ring"), std::string::npos) << err;
}

TEST_F(Rizivo, LessThan128KBOfMemoryEndsWith255) {
  fe_test.pan_mem_limit = 0x1FFF;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(" TITLE-1"), 255);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Assertion failed: size >= 0x2000, file rizivo.c\n");
}

}  // namespace

namespace {

TEST_F(Rizivo, AFifoIsNotOpened) {
  ASSERT_EQ(mkfifo((dir + "/PIPE.PAN").c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(" PIPE"), 255);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("rizivo: PIPE.PAN: damaged animation: not a regular file"),
            std::string::npos);
}

}  // namespace

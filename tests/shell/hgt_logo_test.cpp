// HGT_LOGO on small series files: the frames drawn and the palette set,
// the keys that end it, its pacing on the BIOS clock, the bounds on the
// palette and the page, and damaged series files.
#include <sys/stat.h>
#include <cstring>
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "shell/front.h"
#include "shell/logo_dg.h"
#include "shell/series.h"
#include "platform/mem.h"

namespace {

struct Logo : FrontRun {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_front_options(&o);
    for (auto &f : o.extra)
      if (f.first == "VORNLOGO.SS") f.second = fx_series_file(fx_logo_series());
    return o;
  }
  void series(const FxSeries &s) { ASSERT_TRUE(fx_game_add_file(dir, "VORNLOGO.SS", fx_series_file(s))); }
  int run(const char *tail = " N") { return platform_exec(PROG_HGT_LOGO, hgt_logo_main, tail); }
};

std::vector<std::vector<uint8_t>> pages, dacs;
std::vector<uint64_t> times;
void grab(uint32_t) {
  const uint8_t *p = vga_page(0xA000);
  pages.emplace_back(p, p + 64000);
  dacs.push_back(dac_bytes());
  times.push_back(host_ns());
}
void start_grab() {
  pages.clear();
  dacs.clear();
  times.clear();
  fe_test.logo_frame_hook = grab;
}

uint8_t px(const std::vector<uint8_t> &page, int x, int y) { return page[size_t(y * 320 + x)]; }

TEST_F(Logo, FramesAndPaletteOfASmallSeries) {
  fe_test.logo_no_wait = 1;
  start_grab();
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(pages.size(), 3u);
  // Kind 2: base 10h, so colour c is drawn as 10h + c - 1 and entry j is
  // stored at 10h + j - 1.
  const FxSeries s = fx_logo_series();
  const uint8_t b = fx_logo_base[2];
  for (size_t j = 0; j < s.palette.size(); j++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(dacs[0][3 * (b + j) + c], s.palette[j][size_t(c)]) << j;
  const std::vector<uint8_t> &p1 = pages[0];
  // Frame 1 at (10, 20): 1, 2, clear, 3, then 3 x 4.
  EXPECT_EQ(px(p1, 10, 20), b + 0);
  EXPECT_EQ(px(p1, 11, 20), b + 1);
  EXPECT_EQ(px(p1, 12, 20), 0);
  EXPECT_EQ(px(p1, 13, 20), b + 2);
  for (int x = 14; x <= 16; x++) EXPECT_EQ(px(p1, x, 20), b + 3);
  EXPECT_EQ(px(p1, 17, 20), 0);
  // An empty row, then runs at row 22: 2 x 1, skip 3, 1 x 2.
  for (int x = 10; x <= 17; x++) EXPECT_EQ(px(p1, x, 21), 0);
  EXPECT_EQ(px(p1, 10, 22), b + 0);
  EXPECT_EQ(px(p1, 11, 22), b + 0);
  for (int x = 12; x <= 14; x++) EXPECT_EQ(px(p1, x, 22), 0);
  EXPECT_EQ(px(p1, 15, 22), b + 1);
  size_t lit = 0;
  for (uint8_t v : p1) lit += v != 0;
  EXPECT_EQ(lit, 9u);
  // Frames 2 and 3 add to the page.
  for (int x = 100; x <= 103; x++) EXPECT_EQ(px(pages[1], x, 50), b + 2);
  EXPECT_EQ(px(pages[2], 0, 0), b + 3);
  EXPECT_EQ(px(pages[2], 1, 0), b + 3);
  EXPECT_EQ(px(pages[2], 10, 20), b + 0);
  EXPECT_EQ(vga_mode(), 0x13);
}

// Palette kind 1 loads no palette and remaps nothing: the frames show the
// file's colour bytes as they are, on the palette mode 13h set.
TEST_F(Logo, PaletteKindOneKeepsTheColoursAndThePalette) {
  FxSeries s = fx_logo_series();
  s.kind = 1;
  series(s);
  vga_set_mode(0x13);
  const std::vector<uint8_t> mode13 = dac_bytes();
  // The series' entries differ from the mode's first ones, so a load shows.
  bool differ = false;
  for (size_t j = 0; j < s.palette.size(); j++)
    for (int c = 0; c < 3; c++) differ = differ || mode13[3 * j + c] != s.palette[j][size_t(c)];
  ASSERT_TRUE(differ);
  fe_test.logo_no_wait = 1;
  start_grab();
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(dacs[0], mode13);
  EXPECT_EQ(dacs[2], mode13);
  const std::vector<uint8_t> &p1 = pages[0];
  // Frame 1 at (10, 20): colours 1, 2, clear, 3, then 3 x 4, unmapped.
  EXPECT_EQ(px(p1, 10, 20), 1);
  EXPECT_EQ(px(p1, 11, 20), 2);
  EXPECT_EQ(px(p1, 12, 20), 0);
  EXPECT_EQ(px(p1, 13, 20), 3);
  for (int x = 14; x <= 16; x++) EXPECT_EQ(px(p1, x, 20), 4);
  EXPECT_EQ(px(p1, 10, 22), 1);
  EXPECT_EQ(px(p1, 15, 22), 2);
  for (int x = 100; x <= 103; x++) EXPECT_EQ(px(pages[1], x, 50), 3);
}

TEST_F(Logo, KeysGiveTheExitCode) {
  struct {
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {{0x01, 0x81}, 1},              // Esc
      {{0x38, 0x10, 0x90, 0xB8}, 2},  // Alt-Q
      {{0x39, 0xB9}, 3},              // Space
  };
  for (const auto &c : cases) {
    kbd_flush();
    for (uint8_t v : c.bytes) kbd_host_byte(v);
    start_grab();
    EXPECT_EQ(run(), c.code);
    // The key skips the waits: every frame is still drawn.
    EXPECT_EQ(pages.size(), 3u);
  }
}

int ticks_to_close;
void close_after_ticks() {
  if (--ticks_to_close == 0) host_request_quit();
}

TEST_F(Logo, AClosedWindowEndsThePacingWithTwo) {
  ticks_to_close = 3;
  timer_set_aux(close_after_ticks);
  start_grab();
  EXPECT_EQ(run(), 2);
  timer_set_aux(nullptr);
  EXPECT_EQ(pages.size(), 3u);
}

TEST_F(Logo, SoundLettersWithAndWithoutTheLogoDriver) {
  fe_test.logo_no_wait = 1;
  for (bool drivers : {false, true}) {
    if (drivers) {
      ASSERT_TRUE(fx_game_add_sound_drivers(dir));
    }
    for (const char *tail : {" A", " r", " T\tx"}) {
      start_grab();
      EXPECT_EQ(run(tail), 0) << tail << (drivers ? " with the driver" : "");
      EXPECT_EQ(pages.size(), 3u);
    }
  }
}

TEST_F(Logo, FramesArePacedByTheBiosClock) {
  start_grab();
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(times.size(), 3u);
  // Frames 2 and 3 wait 7 and 3 BIOS ticks of 65536 / 1193182 s.
  const double expected = 10 * 65536.0 / 1193182.0;
  const double took = double(times[2] - times[0]) / 1e9;
  EXPECT_NEAR(took, expected, 0.06);
}

TEST_F(Logo, TailsWithoutADriverLetter) {
  struct {
    const char *tail;
    const char *message;
  } cases[] = {
      {"", "ERROR: 01 Specify sound driver (R/A/T/I/N)"},
      {" Q", "ERROR: 02 Specify sound driver (R/A/T/I/N)"},
  };
  for (const auto &c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.tail), 255);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VORN.EXE Version 1.32 \r\n"), std::string::npos);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST_F(Logo, PaletteAndFramesStayInsideTheirBuffers) {
  FxSeries s;
  s.kind = 5;  // base F0h: entries 17 and on would pass entry 255
  for (int j = 1; j <= 20; j++) s.palette.push_back({uint8_t(j), uint8_t(j), uint8_t(j)});
  s.frames.push_back({0, 310, 198, {0xF9, 20, 1, 0xFE, 0xF9, 20, 2, 0xFE, 0xF9, 20, 3, 0xFE, 0xFF}});
  series(s);
  fe_test.logo_no_wait = 1;
  start_grab();
  const std::vector<uint8_t> before = dac_bytes();
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(pages.size(), 1u);
  for (int e = 0xF0; e <= 0xFF; e++) EXPECT_EQ(dacs[0][3 * size_t(e)], e - 0xF0 + 1) << e;
  // Entry 0 is not where entry 17 wraps to.
  EXPECT_EQ(dacs[0][0], 0);
  // Rows 198 and 199 from column 310 to the edge; nothing wraps onto the
  // next rows or the page's start.
  const std::vector<uint8_t> &p = pages[0];
  for (int x = 310; x < 320; x++) {
    EXPECT_EQ(px(p, x, 198), 0xF0);
    EXPECT_EQ(px(p, x, 199), 0xF1);
  }
  size_t lit = 0;
  for (uint8_t v : p) lit += v != 0;
  EXPECT_EQ(lit, 20u);
}

TEST_F(Logo, DamagedSeriesFilesEndWith255) {
  const std::vector<uint8_t> good = fx_series_file(fx_logo_series());
  FxSeries magic = fx_logo_series();
  magic.wrong_magic = true;
  FxSeries kind6 = fx_logo_series();
  kind6.kind = 6;
  struct {
    const char *what;
    std::vector<uint8_t> file;
    const char *message;
  } cases[] = {
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), "shorter than its header"},
      {"wrong magic", fx_series_file(magic), "not a series file"},
      {"palette kind 6", fx_series_file(kind6), "a palette kind outside 1..5"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(fx_game_add_file(dir, "VORNLOGO.SS", c.file));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 255) << c.what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("HGT_LOGO: VORNLOGO.SS is damaged: ") + c.message), std::string::npos)
        << c.what << ": " << err;
    EXPECT_NE(err.find("ERROR: 04 bad series load"), std::string::npos) << c.what;
  }
}

// A file cut after its header loads: the records it does not hold whole
// are zero, a palette it does not hold whole is zero, the frame data it
// lacks is FFh. The small series: header 31 bytes, 3 records to 73, the
// palette count at 73, 4 entries to 90, 29 bytes of frame data to 119.
TEST(Series, AFileCutShortReadsZerosAndEmptyFrames) {
  const FxSeries src = fx_logo_series();
  const std::vector<uint8_t> good = fx_series_file(src);
  ASSERT_EQ(good.size(), 119u);
  const uint8_t b = fx_logo_base[2];
  // Frame 1's rows with colour c drawn as b + c - 1.
  const std::vector<uint8_t> rows1 = {0xFA, b, uint8_t(b + 1), 0xFC, uint8_t(b + 2), 0xFD, 3, uint8_t(b + 3),
                                      0xFE, 0xFE, 0xF9, 2, b, 3, 0xFC, 1, uint8_t(b + 1), 0xFE, 0xFF};
  const struct {
    size_t len;
    const char *cut;
    size_t records;      // whole records kept
    int palette;         // 1 stored, 0 zeroed, -1 not touched
    size_t data;         // data bytes kept
  } cases[] = {
      {40, "frame records", 0, -1, 0}, {59, "frame records", 2, -1, 0}, {73, "palette", 3, -1, 0},
      {80, "palette", 3, 0, 0},        {100, "frame data", 3, 1, 10},   {118, "frame data", 3, 1, 28},
      {119, nullptr, 3, 1, 29},
  };
  const uint8_t bases[6] = {0, fx_logo_base[1], fx_logo_base[2], fx_logo_base[3], fx_logo_base[4], fx_logo_base[5]};
  for (const auto &c : cases) {
    uint8_t pal[768];
    std::memset(pal, 0x55, sizeof pal);
    Series s;
    const char *what = nullptr;
    ASSERT_EQ(ss_parse(good.data(), c.len, "vornlogo", bases, pal, &s, &what), SS_OK) << c.len << what;
    EXPECT_EQ(s.cut ? std::string(s.cut) : "", c.cut ? c.cut : "") << c.len;
    ASSERT_EQ(s.count, 3);
    ASSERT_EQ(s.size, 29u);
    const uint32_t offsets[3] = {0, 19, 24};
    for (size_t i = 0; i < 3; i++) {
      const bool kept = i < c.records;
      EXPECT_EQ(s.frames[i].offset, kept ? offsets[i] : 0u) << c.len << " frame " << i;
      EXPECT_EQ(s.frames[i].delay, kept ? src.frames[i].delay : 0) << c.len << " frame " << i;
      EXPECT_EQ(s.frames[i].x, kept ? src.frames[i].x : 0) << c.len << " frame " << i;
      EXPECT_EQ(s.frames[i].y, kept ? src.frames[i].y : 0) << c.len << " frame " << i;
    }
    for (size_t j = 0; j < 4; j++)
      for (size_t k = 0; k < 3; k++) {
        const uint8_t want = c.palette < 0 ? 0x55 : c.palette == 0 ? 0 : src.palette[j][k];
        EXPECT_EQ(pal[3 * (b + j) + k], want) << c.len << " entry " << j;
      }
    EXPECT_EQ(pal[3 * (b + 4)], 0x55);
    for (size_t k = 0; k < 29; k++) {
      const uint8_t want = k >= c.data ? 0xFF : k < rows1.size() ? rows1[k] : good[90 + k];
      if (k < c.data && k >= rows1.size()) continue;  // frames 2 and 3, remapped by their own test
      EXPECT_EQ(s.data[k], want) << c.len << " data byte " << k;
    }
    ss_free(&s);
  }
}

TEST_F(Logo, ASeriesCutShortPlaysAndSaysSo) {
  const std::vector<uint8_t> good = fx_series_file(fx_logo_series());
  ASSERT_TRUE(fx_game_add_file(dir, "VORNLOGO.SS", std::vector<uint8_t>(good.begin(), good.begin() + 100)));
  fe_test.logo_no_wait = 1;
  start_grab();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VORNLOGO.SS is cut short in its frame data (100 bytes)"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  ASSERT_EQ(pages.size(), 3u);
  // Frame 1's literal row is whole; its run row and frames 2 and 3 are FFh,
  // the end of a frame.
  const uint8_t b = fx_logo_base[2];
  EXPECT_EQ(px(pages[2], 10, 20), b + 0);
  EXPECT_EQ(px(pages[2], 13, 20), b + 2);
  size_t lit = 0;
  for (uint8_t v : pages[2]) lit += v != 0;
  EXPECT_EQ(lit, 6u);
}

uint16_t load_error_seen;
void note_load_error(uint32_t) { load_error_seen = dg_u16(LOGO_LOAD_ERROR); }

TEST_F(Logo, ANameThatDiffersStillPlays) {
  FxSeries s = fx_logo_series();
  s.name = "othername";
  series(s);
  fe_test.logo_no_wait = 1;
  load_error_seen = 0xFFFF;
  fe_test.logo_frame_hook = note_load_error;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(load_error_seen, 5);  // left by the load, which went on
}

}  // namespace

namespace {

TEST_F(Logo, AFifoOrNoSeriesFileEndsWith255) {
  ASSERT_EQ(std::remove((dir + "/VORNLOGO.SS").c_str()), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(), 255);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("HGT_LOGO: VORNLOGO.SS not found in the game folder"),
            std::string::npos);
  ASSERT_EQ(mkfifo((dir + "/VORNLOGO.SS").c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(), 255);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("HGT_LOGO: VORNLOGO.SS is not a regular file"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: 04 bad series load"), std::string::npos) << err;
}

}  // namespace

// The game and logo sound drivers: loading and binding, the command table,
// the poll with the engine drone, the timer step's fast mode, and the logo
// driver's commands and clock.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "fake_platform.h"
#include "fixtures/fmdrvr_image.h"
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/timer.h"

namespace {
using Writes = std::vector<std::pair<int, int>>;
Writes captured;
void capture(int reg, uint8_t v) { captured.push_back({reg, v}); }

class SndDriver : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = fx_temp_dir("snd");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(fx_game_add_sound_drivers(dir));
    fake_host_start(dir);
    captured.clear();
  }
  void TearDown() override {
    snd_set_opl_sink(nullptr);
    snd_shutdown();
    snd_log_shutdown();
    fx_remove_tree(dir);
  }
  void bind_game() {
    ASSERT_TRUE(snd_load_driver('A'));
    snd_init(0);
    ASSERT_TRUE(snd_active());
    snd_set_opl_sink(capture);
    captured.clear();
  }
  void bind_logo() {
    ASSERT_TRUE(snd_log_load('A'));
    snd_set_opl_sink(capture);
    snd_log_init();
    ASSERT_TRUE(logo_bound);
  }
};

uint16_t gw(uint32_t off) { return uint16_t(game_mem[off] | game_mem[off + 1] << 8); }

TEST_F(SndDriver, LoadingAndLetters) {
  EXPECT_FALSE(snd_load_driver('n'));  // the file is there, the letter says none
  EXPECT_FALSE(snd_load_driver('N'));
  EXPECT_FALSE(game_loaded);
  snd_init(0);
  EXPECT_FALSE(snd_active());
  EXPECT_EQ(snd_cmd(3, 0), 0);
  EXPECT_EQ(snd_poll(), 0);
  EXPECT_TRUE(snd_load_driver('T'));  // any other letter plays through the AdLib driver
  EXPECT_FALSE(snd_active());         // loaded, not yet bound
  snd_init(0x1234);
  EXPECT_TRUE(snd_active());
  EXPECT_EQ(gw(0x17E2), 0x1234);
  EXPECT_FALSE(snd_log_load('n'));
  snd_log_init();
  EXPECT_FALSE(logo_bound);
  // A missing or short file: no driver.
  ASSERT_TRUE(fx_game_add_file(dir, "FMDRVR.390", std::vector<uint8_t>(64, 0)));
  EXPECT_FALSE(snd_load_driver('A'));
  EXPECT_FALSE(snd_active());
  std::remove((dir + "/FMDRVR.390").c_str());
  EXPECT_FALSE(snd_load_driver('A'));
}

// A driver file that is there but cannot be used leaves the game silent and
// says so in one line naming the file and the fault; a missing file, or the
// letter that asks for no sound, says nothing.
TEST_F(SndDriver, UnusableDriverFileIsLogged) {
  const std::string game = dir + "/FMDRVR.390";
  const std::string logo = dir + "/FMDRVR.LOG";
  struct Case {
    const char *what;
    bool logo;  // FMDRVR.LOG in place of FMDRVR.390
    int kind;   // 0 folder, 1 FIFO, 2 a 2 GB file (sparse), 3 64 bytes, 4 gone
    const char *line;
  };
  const Case cases[] = {
      {"a folder", false, 0, "k390: FMDRVR.390: file is a folder; the game plays without sound\n"},
      {"a FIFO", false, 1, "k390: FMDRVR.390: file is not a regular file; the game plays without sound\n"},
      {"2 GB", false, 2, "k390: FMDRVR.390: larger than the 16 MB a sound driver may be; the game plays without sound\n"},
      {"no longer than its header", false, 3, "k390: FMDRVR.390: too short for a sound driver; the game plays without sound\n"},
      {"the logo driver as a folder", true, 0, "k390: FMDRVR.LOG: file is a folder; the game plays without sound\n"},
      {"missing", false, 4, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string &path = c.logo ? logo : game;
    ASSERT_EQ(std::remove(path.c_str()), 0);
    switch (c.kind) {
      case 0: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
      case 1: ASSERT_TRUE(fx_make_fifo(path)); break;
      case 2: {
        ASSERT_TRUE(fx_write_file(path, "", 0));
        std::filesystem::resize_file(path, std::uintmax_t(2) << 30);
        break;
      }
      case 3: ASSERT_TRUE(fx_write_file(path, std::string(64, 'x').data(), 64)); break;
      default: break;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.logo ? snd_log_load('A') : snd_load_driver('A'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.logo ? snd_log_load('N') : snd_load_driver('N'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::filesystem::remove(path);
    ASSERT_TRUE(fx_game_add_sound_drivers(dir));
  }
}

TEST_F(SndDriver, InitResetsTheChip) {
  ASSERT_TRUE(snd_load_driver('A'));
  snd_set_opl_sink(capture);
  snd_init(0);
  Writes want;
  for (int r = 0x5F; r >= 0x40; r--) want.push_back({r, 0x3F});
  for (int r = 0xFF; r >= 0x60; r--) want.push_back({r, 0});
  for (int r = 0x3F; r >= 0x01; r--) want.push_back({r, 0});
  want.push_back({0x01, 0x20});
  EXPECT_EQ(captured, want);
  EXPECT_EQ(gw(0x17EC), 0);  // unlocked after the reset
}

TEST_F(SndDriver, QueryAndTuneCommands) {
  bind_game();
  EXPECT_EQ(snd_cmd(2, 0), 0);
  snd_cmd(3, 0);
  EXPECT_NE(snd_cmd(2, 0), 0);
  for (int i = 0; i < 20; i++) snd_poll();
  EXPECT_NE(snd_cmd(2, 0), 0);  // the tune loops
  EXPECT_EQ(snd_cmd(46, 0), 0);
  EXPECT_EQ(snd_cmd(-1, 0), 0);
  // The number is a 16-bit word: 10002h is the query, 10000h the reset.
  EXPECT_NE(snd_cmd(0x10002, 0), 0);
  snd_cmd(0x10000, 0);
  EXPECT_EQ(snd_cmd(2, 0), 0);
}

TEST_F(SndDriver, VoiceStartsOfTheCommandTable) {
  bind_game();
  const struct {
    int cmd;
    int voice;
    uint16_t offset;
  } cases[] = {
      {4, 1, FX_G_TABLE_SEQ}, {5, 0, FX_G_TABLE_SEQ}, {6, 4, 0x0F28}, {7, 3, 0x0F52}, {8, 3, 0x0F4A}, {10, 5, 0x0F94},
      {12, 3, 0x0FB4},        {13, 0, 0x0F34},        {14, 5, 0x0F8A}, {15, 0, 0x0F78}, {16, 0, 0x0F70}, {17, 1, 0x0F68},
      {18, 5, 0x0F80},        {20, 5, 0x0F5A},        {26, 5, 0x0E9C}, {27, 0, 0x0EB4}, {29, 0, 0x0ED2}, {30, 0, 0x0ECA},
      {31, 2, 0x0EE4},        {32, 2, 0x0EEC},        {34, 5, 0x0EAC}, {35, 5, 0x0EA4},
  };
  for (const auto &c : cases) {
    snd_cmd(0, 0);
    uint32_t v = voice_addr(c.voice);
    vsb(v, VF_ATTEN, 7);
    vsb(v, VF_PER2, 9);
    snd_cmd(c.cmd, 0);
    EXPECT_EQ(vfb(v, VF_DUR), 1) << c.cmd;
    EXPECT_EQ(vfw(v, VF_POS), c.offset) << c.cmd;
    EXPECT_EQ(vfw(v, VF_LOOP), c.offset) << c.cmd;
    EXPECT_EQ(vfb(v, VF_PER1), 255);
    EXPECT_EQ(vfb(v, VF_ACC2), 64);
    EXPECT_EQ(vfb(v, VF_ATTEN), 7);  // kept
    EXPECT_EQ(vfb(v, VF_PER2), 9);   // kept
  }
  // Lists, and command 37's chain positions.
  snd_cmd(37, 0);
  EXPECT_EQ(vfw(voice_addr(4), VF_POS), 0x0B5E);
  EXPECT_EQ(vfw(voice_addr(4), VF_CHAIN), 0x0B6A);
  EXPECT_EQ(vfw(voice_addr(5), VF_CHAIN), 0x0BA6);
  snd_cmd(19, 0);
  EXPECT_EQ(vfw(voice_addr(3), VF_POS), 0x0FC8);
  EXPECT_EQ(vfw(voice_addr(2), VF_POS), 0x0FD4);
  // Command 28: a random chain position 33..36, also stored at 0EC6h.
  snd_cmd(28, 0);
  uint16_t chain = vfw(voice_addr(0), VF_CHAIN);
  EXPECT_GE(chain, 33);
  EXPECT_LE(chain, 36);
  EXPECT_EQ(game_mem[0x0EC6], chain);
  snd_cmd(1, 0);
  for (int i = 0; i < SND_VOICES; i++) EXPECT_EQ(vfw(voice_addr(i), VF_INNER), 0x0E9A);
  snd_cmd(40, 0xBEEF);
  EXPECT_EQ(gw(0x17E2), 0xBEEF);
}

TEST_F(SndDriver, CommandNineStartsOnce) {
  bind_game();
  snd_cmd(9, 0);
  snd_poll();
  uint32_t v3 = voice_addr(3);
  uint16_t pos = vfw(v3, VF_POS);
  EXPECT_EQ(pos, FX_G_LOOP + 4);
  snd_cmd(9, 0);
  EXPECT_EQ(vfw(v3, VF_POS), pos);
  EXPECT_EQ(vfb(v3, VF_DUR), 2);
}

TEST_F(SndDriver, EngineSpeedCases) {
  bind_game();
  const struct {
    uint16_t arg, value, freq;
  } cases[] = {
      {1000, 769, 0x0B83}, {2, 2, 0x0885}, {769, 769, 0x0B83}, {770, 769, 0x0B83}, {0x8000, 0x8000, 0x8883},
      {0xFFFF, 0xFFFF, 0x0881},
  };
  for (const auto &c : cases) {
    snd_cmd(23, c.arg);
    EXPECT_EQ(gw(0x17F4), c.value) << c.arg;
    EXPECT_EQ(gw(0x17E8), c.freq) << c.arg;
  }
  game_mem[0x17E6] = 0x55;
  snd_cmd(23, 0);
  EXPECT_EQ(gw(0x17F4), 0);
  EXPECT_EQ(gw(0x17E6), 0);
  EXPECT_EQ(gw(0x17E8), 0x0881);  // left alone
}

TEST_F(SndDriver, EngineDroneKeepsVoiceSixAndSetsItsLevel) {
  bind_game();
  snd_cmd(23, 100);
  snd_cmd(24, 0);
  snd_poll();
  // Freq (100 AND FFFEh) + 883h = 8E7h; level ((100 mod 85) << 8 OR 100 div 85) + 54 = 0F37h.
  ASSERT_GE(captured.size(), 4u);
  Writes tail(captured.end() - 4, captured.end());
  EXPECT_EQ(tail, (Writes{{0xA6, 0xE7}, {0xB6, 0x28}, {0x50, 0x08}, {0x53, 0x37}}));
  EXPECT_EQ(gw(0x17EA), 0x0F37);
  uint32_t v6 = voice_addr(6);
  EXPECT_EQ(vfb(v6, VF_NOTE), 0x18);
  for (int i = 0; i < 10; i++) {
    captured.clear();
    snd_poll();
    EXPECT_EQ(captured, Writes{});  // the note is held; the value was applied
  }
  EXPECT_NE(vfb(v6, VF_DUR), 0);
  snd_cmd(25, 0);  // off: the next on applies the value again
  snd_cmd(24, 0);
  captured.clear();
  snd_poll();
  EXPECT_EQ(captured, (Writes{{0xA6, 0xE7}, {0xB6, 0x28}, {0x50, 0x08}, {0x53, 0x37}}));
}

TEST_F(SndDriver, MuteLocksThePollAndUnmuteRestores) {
  bind_game();
  snd_cmd(34, 0);  // a noise effect
  snd_poll();
  ASSERT_TRUE(snd_units_running());
  for (int i = 0; i < SND_VOICES; i++) vsb(voice_addr(i), VF_ATTEN, uint8_t(i));
  captured.clear();
  snd_cmd(21, 0);
  EXPECT_EQ(captured.size(), 7u);
  EXPECT_EQ(captured[6], (std::pair<int, int>{0x53, 0x3F}));
  EXPECT_FALSE(snd_units_running());
  uint16_t polls = snd_poll_count();
  uint16_t rnd = gw(0x17E4);
  std::vector<uint8_t> before(game_mem, game_mem + SND_IMAGE_BYTES);
  captured.clear();
  EXPECT_EQ(snd_poll(), 0);
  EXPECT_EQ(captured, Writes{});
  EXPECT_EQ(snd_poll_count(), uint16_t(polls + 1));
  EXPECT_NE(gw(0x17E4), rnd);
  int changed = 0;
  for (int i = 0; i < SND_IMAGE_BYTES; i++) changed += before[i] != game_mem[i];
  EXPECT_EQ(changed, 4);  // the poll counter and the random word only

  game_mem[0x17DE] = 0xFF;  // noise reported stopped
  game_mem[0x17DF] = 0xFF;
  captured.clear();
  snd_cmd(22, 0);
  ASSERT_EQ(captured.size(), 7u);
  EXPECT_EQ(captured[0].first, 0x43);
  EXPECT_EQ(captured[0].second & 0x3F, 63);
  EXPECT_EQ(captured[3].first, 0x4B);
  EXPECT_EQ(captured[3].second & 0x3F, 60);
  EXPECT_TRUE(snd_units_running());
  EXPECT_EQ(gw(0x17DC), 1);  // noise reported started again
  EXPECT_EQ(gw(0x17EC), 0);
}

TEST_F(SndDriver, PollStatusReportsEachNoiseChangeOnce) {
  bind_game();
  EXPECT_EQ(snd_poll(), -1);  // nothing ran: reported stopped once
  EXPECT_EQ(snd_poll(), 0);
  snd_cmd(34, 0);
  EXPECT_EQ(snd_poll(), 1);
  for (int i = 0; i < FX_NOISE_COUNT - 1; i++) EXPECT_EQ(snd_poll(), 0);
  EXPECT_EQ(snd_poll(), -1);
  EXPECT_EQ(snd_poll(), 0);
}

TEST_F(SndDriver, TimerStepSwitchesFastMode) {
  bind_game();
  snd_isr_ticks = snd_isr_polls = snd_isr_noises = 0;
  EXPECT_EQ(snd_isr_step(0), 0);  // no poll outside fast mode: only counted
  EXPECT_EQ(snd_isr_ticks, 1u);
  EXPECT_EQ(snd_isr_polls, 0u);
  EXPECT_EQ(captured, Writes{});
  EXPECT_EQ(snd_isr_step(1), -1);
  snd_cmd(34, 0);
  EXPECT_EQ(fe_snd_poll(), 1);
  EXPECT_TRUE(isr_fast);
  EXPECT_EQ(snd_isr_noises, 4u);
  captured.clear();
  EXPECT_EQ(fe_snd_poll_skipped(), 0);  // fast mode: four noise steps without a poll
  EXPECT_EQ(snd_isr_noises, 8u);
  EXPECT_EQ(captured.size(), 8u);  // A5h and B5h per step
  for (int i = 0; i < FX_NOISE_COUNT - 1; i++) EXPECT_EQ(fe_snd_poll(), 0);
  uint32_t noises = snd_isr_noises;
  EXPECT_EQ(fe_snd_poll(), -1);  // the units ran out
  EXPECT_FALSE(isr_fast);
  EXPECT_EQ(snd_isr_noises, noises);
  EXPECT_EQ(snd_isr_polls, uint32_t(2 + FX_NOISE_COUNT));
  EXPECT_EQ(snd_isr_ticks, uint32_t(4 + FX_NOISE_COUNT));
  // Unbound: the step counts but runs nothing.
  snd_shutdown();
  EXPECT_EQ(snd_isr_step(1), 0);
  EXPECT_EQ(snd_cmd(2, 0), 0);
}

TEST_F(SndDriver, PollCounterAndShutdown) {
  bind_game();
  for (int i = 0; i < 5; i++) snd_poll();
  EXPECT_EQ(snd_poll_count(), 5);
  snd_cmd(3, 0);
  captured.clear();
  snd_shutdown();
  EXPECT_FALSE(snd_active());
  EXPECT_EQ(captured.back(), (std::pair<int, int>{0x01, 0x20}));  // reset on the way out
  EXPECT_EQ(fe_snd_init(0), 0);  // a new program binds again; the image stays
  EXPECT_TRUE(snd_active());
  EXPECT_EQ(snd_poll_count(), 5);
}

// --- logo driver ---

TEST_F(SndDriver, LogoInitResetAndCommands) {
  bind_logo();
  Writes want;
  for (int r = 0xFF; r >= 0x01; r--) want.push_back({r, 0});
  want.push_back({0x01, 0x20});
  EXPECT_EQ(captured, want);
  EXPECT_EQ(logo_mem[0x043A], 0xFF);
  EXPECT_EQ(logo_div, 3);
  // The clock is the timer's auxiliary routine: a timer tick steps it.
  uint32_t steps = logo_isr_count;
  logo_next_ns = 0;
  timer_isr();
  EXPECT_GT(logo_isr_count, steps);
  snd_log_cmd(2);
  const uint16_t tune[6] = {FX_L_V0, FX_L_V1, FX_L_V2, FX_L_V3, FX_L_V4, FX_L_V5};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(vfw(voice_addr(i), VF_POS), tune[i]);
    EXPECT_EQ(vfb(voice_addr(i), VF_DUR), 1);
  }
  EXPECT_EQ(logo_mem[0x043A], 0xFF);  // the start lock is restored
  snd_log_cmd(1);
  for (int i = 0; i < SND_VOICES; i++) EXPECT_EQ(vfw(voice_addr(i), VF_POS), 0x0100);
  snd_log_cmd(7);  // nothing
  captured.clear();
  snd_log_shutdown();
  EXPECT_FALSE(logo_bound);
  EXPECT_EQ(captured, Writes{});  // the chip is not reset
  snd_log_cmd(1);                 // unbound: nothing
}

TEST_F(SndDriver, LogoCommandBeforeInitDoesNothing) {
  ASSERT_TRUE(snd_log_load('A'));
  std::vector<uint8_t> before(logo_mem, logo_mem + SND_IMAGE_BYTES);
  snd_log_cmd(1);
  snd_log_cmd(2);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), logo_mem));
}

TEST_F(SndDriver, LogoFastClockSequencesEveryFifthStep) {
  bind_logo();
  snd_log_cmd(2);
  snd_log_isr();  // slow step: voice 1's noise note switches to the fast clock
  ASSERT_TRUE(snd_logo_fast);
  // A long note on voice 5 shows the sequencer steps.
  uint32_t v5 = voice_addr(5);
  vsb(v5, VF_DUR, 200);
  vsb(v5, VF_KOFF, 0);
  std::vector<int> seq_steps;
  for (int s = 1; s <= 13; s++) {
    uint8_t d = vfb(v5, VF_DUR);
    snd_log_isr();
    if (vfb(v5, VF_DUR) != d) seq_steps.push_back(s);
  }
  EXPECT_EQ(seq_steps, (std::vector<int>{3, 8, 13}));
  EXPECT_EQ(snd_log_isr_count(), logo_isr_count);
}

TEST_F(SndDriver, LogoClockStepsOnHostTime) {
  bind_logo();
  snd_log_cmd(2);
  snd_logo_fast = 0;
  // Voice 1's noise would switch the clock: keep the slow clock here.
  for (int i = 0; i < SND_VOICES; i++) vsb(voice_addr(i), VF_DUR, 0);
  uint32_t c0 = logo_isr_count;
  uint64_t t0 = host_ns();
  logo_next_ns = int64_t(t0);
  uint64_t end = t0 + 10000000000ull;
  while (host_ns() < end) {
    host_pump();  // one virtual tick at a time
    logo_clock();
  }
  uint32_t steps = logo_isr_count - c0;
  EXPECT_GE(steps, 608u);
  EXPECT_LE(steps, 610u);

  // A stall of one second is caught up whole (61 steps); of two, by 64
  // steps, and the clock then restarts from now.
  logo_next_ns = int64_t(host_ns()) - 1000000000;
  c0 = logo_isr_count;
  logo_clock();
  EXPECT_EQ(logo_isr_count - c0, 61u);
  logo_next_ns = int64_t(host_ns()) - 2000000000;
  c0 = logo_isr_count;
  logo_clock();
  EXPECT_EQ(logo_isr_count - c0, uint32_t(LOGO_CATCHUP_STEPS));
  EXPECT_GT(logo_next_ns, int64_t(host_ns()));
  EXPECT_LE(logo_next_ns, int64_t(host_ns() + LOGO_SLOW_NS));
  // Unbound: time advances, nothing steps.
  snd_log_shutdown();
  logo_next_ns = int64_t(host_ns()) - 100000000;
  c0 = logo_isr_count;
  logo_clock();
  EXPECT_EQ(logo_isr_count, c0);
  EXPECT_GT(logo_next_ns, int64_t(host_ns()) - int64_t(LOGO_SLOW_NS));
}

// Both drivers bound, their entries interleaved as the chain's timer and a
// program may interleave them: each image ends exactly as when its driver
// runs alone, so no entry ran on the other driver's image.
TEST_F(SndDriver, InterleavedDriversKeepToTheirImages) {
  constexpr int STEPS = 24;
  auto game_step = [](int i) {
    if (i == 0) snd_cmd(3, 0);   // the tune
    if (i == 4) snd_cmd(34, 0);  // a noise effect
    if (i == 6) {
      snd_cmd(23, 100);          // the engine drone
      snd_cmd(24, 0);
    }
    if (i == 9) snd_spawn(2, 0x0FD4, 0);
    if (i == 11) engine_vol(20);
    if (i == 13) opl_mute_reg(0x43);
    if (i == 15) opl_unmute_reg(0x43, 5);
    if (i == 17) opl_hw_reset();
    snd_poll();
    snd_noise();
    snd_poll_count();
    cmd2();
  };
  auto logo_step = [](int i) {
    if (i == 0) snd_log_cmd(2);
    if (i == 5) logo_cmd1();
    if (i == 8) logo_cmd2();
    if (i == 10) logo_poll();
    if (i == 12) logo_isr_fast();
    if (i == 14) logo_isr_slow();
    snd_log_isr();
  };
  auto fresh = [this] {
    snd_shutdown();
    snd_log_shutdown();
    bind_game();
    bind_logo();
  };
  fresh();
  const std::vector<uint8_t> game_start(game_mem, game_mem + SND_IMAGE_BYTES);
  const std::vector<uint8_t> logo_start(logo_mem, logo_mem + SND_IMAGE_BYTES);
  for (int i = 0; i < STEPS; i++) game_step(i);
  const std::vector<uint8_t> game_alone(game_mem, game_mem + SND_IMAGE_BYTES);
  fresh();
  for (int i = 0; i < STEPS; i++) logo_step(i);
  const std::vector<uint8_t> logo_alone(logo_mem, logo_mem + SND_IMAGE_BYTES);
  EXPECT_NE(game_alone, game_start);
  EXPECT_NE(logo_alone, logo_start);

  fresh();
  for (int i = 0; i < STEPS; i++) {
    game_step(i);
    logo_step(i);
  }
  EXPECT_TRUE(std::vector<uint8_t>(game_mem, game_mem + SND_IMAGE_BYTES) == game_alone);
  EXPECT_TRUE(std::vector<uint8_t>(logo_mem, logo_mem + SND_IMAGE_BYTES) == logo_alone);
}

}  // namespace

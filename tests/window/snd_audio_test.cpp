// The real audio path end to end: a command of the game sound driver,
// stepped by the host's ticks, reaches SDL's file-writing audio driver as
// non-silent 16-bit samples.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "drivers/snd.h"
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "support/window_needs.h"

namespace {
// The test loads a driver, starts its tune and pumps the host while sound_tick steps the driver,
// then measures the peak of the samples left in a raw file. SDL takes its audio driver and output
// file from the environment, so both are set before host_init, and the file is read only after
// host_shutdown.
void sound_tick() { snd_isr_step(1); }

TEST(SoundAudio, DriverTuneReachesTheAudioDevice) {
  K390_NEEDS(std::getenv("DISPLAY"), "no X display (run it under xvfb-run)");
  std::string game = fx_temp_dir("sndwin");
  ASSERT_FALSE(game.empty());
  ASSERT_TRUE(fx_game_add_sound_drivers(game));
  std::string wav = game + "/audio.raw";
  unsetenv("SDL_VIDEO_DRIVER");
  unsetenv("K390_VCLOCK");
  setenv("SDL_AUDIO_DRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", wav.c_str(), 1);

  HostOptions o;
  host_options_default(&o);
  o.scale = 1;
  o.game_dir = game.c_str();
  ASSERT_TRUE(host_init(&o));
  ASSERT_TRUE(snd_load_driver('A'));
  snd_init(0);
  host_set_tick_handler(sound_tick);
  snd_cmd(3, 0);  // the six-voice tune, looping
  // 0.6 s on the host's clock, in nanoseconds.
  uint64_t end = host_ns() + 600000000ull;
  while (host_ns() < end) host_pump();
  EXPECT_NE(snd_cmd(2, 0), 0);
  snd_shutdown();
  host_set_tick_handler(nullptr);
  host_shutdown();
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);

  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4096u) << "the disk audio driver wrote " << bytes.size() << " bytes";
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first; the unsigned casts stop a byte of 0x80 or more from sign-extending over the
    // other. Bytes 18 FC give FC18h, which is -1000 and counts as a peak of 1000.
    int s = int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(s));
  }
  EXPECT_GT(peak, 500);
  // The raw audio file lies in this folder, so it goes too.
  fx_remove_tree(game);
}
}  // namespace

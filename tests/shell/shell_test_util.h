// The front programs' test harness: a headless host on the virtual clock
// over a synthetic game folder, and small readers of the machine's state.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "fixtures/game_folder.h"

struct FrontRun : ::testing::Test {
  std::string dir;
  // The folder the test runs on; options may add files before it is written.
  virtual FxGameFolderOptions folder_options();
  // Whether the host runs without a window (the default); a host with a
  // window finds gamepads.
  virtual bool headless() const { return true; }
  void SetUp() override;
  void TearDown() override;
};

// Bit 20h of sequencer register 1: the screen is off.
bool screen_is_off();
// The 768 DAC bytes.
std::vector<uint8_t> dac_bytes();
// Presses and releases a key by its set-1 scan code.
void press_key(uint8_t scan);

// The game program run as a process in folder cwd, headless, on the
// virtual clock, with more variables; its exit code and output.
struct VividRun {
  int code = -1;
  std::string out, err;
};
VividRun run_vivid(const std::string &cwd, const std::vector<std::string> &args,
                   const std::vector<std::pair<std::string, std::string>> &env = {});

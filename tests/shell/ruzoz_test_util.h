// The mission shell's test harness: RUZOZ's image from the synthetic folder
// made current, its pages, contexts, palette bank, sprites and tick set up
// as the shell's start does, and a key script fed at the input polls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "shell_test_util.h"

struct RuzozRun : FrontRun {
  FxGameFolderOptions folder_options() override;
  void SetUp() override;
  void TearDown() override;
  // Runs body inside RUZOZ (its DGROUP current, the shell set up); the
  // program's exit code (the body's return value when it returns).
  int run(int (*body)());
  std::string file(const std::string &name) const { return dir + "/" + name; }
};

// Sets up RUZOZ's pages, contexts and sprites and the tick (inside a run).
void ruzoz_setup();
// Key steps: each step's set-1 scan codes are pressed together when an
// input poll finds the keyboard empty.
void ruzoz_script(const std::vector<std::vector<uint16_t>> &steps);
bool ruzoz_script_done();
// The script's own poll hook, for a test's hook that wraps it.
void ruzoz_script_poll();
// Set-1 scan codes (the keypad arrows, Num Lock off).
constexpr uint16_t SC_ESC = 0x01, SC_ENTER = 0x1C, SC_BACKSPACE = 0x0E, SC_SPACE = 0x39, SC_DOWN = 0x50,
                   SC_UP = 0x48, SC_LEFT = 0x4B, SC_RIGHT = 0x4D, SC_DELETE = 0x53;
constexpr uint16_t SC_ALT_Q = 0xA110;  // Alt held around Q
void press_scan(uint16_t sc);
uint16_t letter_scan(char c);  // lower-case a..z
std::vector<uint8_t> read_bytes(const std::string &path);
uint8_t page_px(int page, int x, int y);

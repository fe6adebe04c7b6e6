// Self-tests of the platform layer: the run-time routines and the DOS,
// keyboard, break, joystick, mouse, timer and runner services
// (--platform-test), and the loading of every program of the game folder
// (--exe-test).
#pragma once
#include <cstdint>

// Runs on any writable game folder: 0 when every check passed, else 1.
// A game folder that cannot be written reports its file checks as failed.
int platform_selftest();
// Needs the ten files of the game folder: 0, 1 when a check failed, 77
// when a file is missing.
int platform_exe_test();

// What the executable test reads from two programs' images: SORTY's keypad
// table and the start of ZAD's DOS error texts.
constexpr uint16_t EXE_TEST_SORTY_KEYPAD = 0x2CDE;
constexpr uint16_t EXE_TEST_ZAD_ERROR_TEXT = 0x1E77;

// The keyboard stick of a flight without a joystick (an INT 9 hook that
// turns the cursor and keypad keys into a stick position), and the three
// interruptions the flight input starts: the pause, the quit requester
// and the boss screen.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

constexpr uint8_t KPAD_SCAN_FIRST = 0x29, KPAD_SCAN_LAST = 0x51;
// Direction flags.
constexpr uint8_t KPAD_Y_LOW = 0x01, KPAD_Y_HIGH = 0x02, KPAD_X_LOW = 0x04, KPAD_X_HIGH = 0x08;
// Stick values: centre, a single press, a quick second press.
constexpr uint8_t KPAD_CENTRE = 0x80, KPAD_PART_LOW = 0x26, KPAD_PART_HIGH = 0xDA;
constexpr uint8_t KPAD_FULL_LOW = 0x01, KPAD_FULL_HIGH = 0xFF;

// Key words of the interruptions.
constexpr uint16_t KEY_ALT_P = 0x1900, KEY_ALT_Q = 0x1000, KEY_ALT_B = 0x3000;
// Engine sound off.
constexpr uint16_t SND_CMD_ENGINE_OFF = 25;

void keypad_stick_install();
void keypad_stick_remove();
void keypad_stick_isr(uint8_t scan);
void dedupe_buffer();
void sim_pause_wait();
void sim_quit_requester();
void sim_boss_screen();

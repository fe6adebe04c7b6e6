// REVAZ's data segment: the offsets of its texts, tables and variables,
// in the order of the segment.
#pragma once
#include <cstdint>

constexpr int REVAZ_TITLE_LINES = 9;  // rows 0..8, column 0
constexpr uint16_t REVAZ_TITLE[REVAZ_TITLE_LINES] = {0x00C8, 0x00CB, 0x011C, 0x016D, 0x01BE,
                                                     0x020F, 0x0260, 0x02B1, 0x0302};
struct RevazPlaced {
  uint16_t text;
  uint8_t row, col;
};
constexpr int REVAZ_TITLE_TEXTS = 7;
constexpr RevazPlaced REVAZ_TITLE_AT[REVAZ_TITLE_TEXTS] = {
    {0x0353, 10, 32}, {0x0362, 12, 18}, {0x038F, 14, 21}, {0x03B6, 15, 21},
    {0x03DD, 17, 15}, {0x0410, 18, 18}, {0x043C, 20, 2},
};
constexpr uint16_t REVAZ_JOY_QUESTION = 0x04BA;     // row 22
constexpr uint16_t REVAZ_CAL_CENTRE = 0x04F6;       // press the button at the centre
constexpr uint16_t REVAZ_CAL_CORNERS = 0x0536;      // move to the corners
constexpr uint16_t REVAZ_CAL_BUTTON2 = 0x057D;      // second button
constexpr uint16_t REVAZ_GFX_DRIVER = 0x05C7;       // graphics driver file name
constexpr uint16_t REVAZ_SND_QUESTION = 0x05D4;     // row 13
constexpr int REVAZ_SND_LINES = 4;                  // rows 15..18
constexpr uint16_t REVAZ_SND_MENU[REVAZ_SND_LINES] = {0x0624, 0x0673, 0x06C2, 0x0711};
constexpr uint16_t REVAZ_SND_NAMES = 0x0716;        // u16 offsets, indexed by 2 x key ("1".."4")
constexpr uint16_t REVAZ_CLOSING = 0x0760;          // at (16, 29)
constexpr uint16_t REVAZ_COMM_2A = 0x0776;          // u16 for the block's word 2Ah
constexpr uint16_t REVAZ_ERASE = 0x0780;            // u16 offset of the "$" erase text
constexpr uint16_t REVAZ_TICK = 0x0782;             // byte, counted by revaz_tick
constexpr uint16_t REVAZ_BREAK_FLAG = 0x0AC8;       // byte, set by the break hook
constexpr uint16_t REVAZ_JOY_BLOCK = 0x0DF4;        // JoyBlock
constexpr uint16_t REVAZ_E24 = 0x0E24;              // u16, 8080h after the question
constexpr uint16_t REVAZ_HOOKED = 0x0E29;           // byte: the timer hook is in
constexpr uint16_t REVAZ_JOY_ANSWER = 0x0FD4;       // byte
constexpr uint16_t REVAZ_COMM_PTR = 0x0FD6;         // far pointer (offset, segment)

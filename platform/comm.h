// The communication block the chain's programs share: its place in low
// memory, the offsets of its fields and accessors that reach it there.
#pragma once
#include <cstdint>
#include "platform/mem.h"

// Low-memory words beside the block (segment 0000).
constexpr uint16_t LOW_COMM_SEG = 0x04F0;     // segment of the block
constexpr uint16_t LOW_FIRST_PASS = 0x04F2;   // 1 = first pass of the chain
constexpr uint16_t LOW_MODE13_SET = 0x04F4;   // nonzero once RUZOZ set mode 13h

constexpr uint16_t COMM_PARAS = 320;
constexpr uint16_t COMM_BYTES = 5120;

// Fields of CommBlock (offsets from its start).
constexpr uint16_t COMM_GFX_DRIVER_NAME = 0x00;  // char[13]
constexpr uint16_t COMM_SND_DRIVER_NAME = 0x0D;  // char[13]; first letter = driver letter
constexpr uint16_t COMM_NAME_LEN = 13;
constexpr uint16_t COMM_UNUSED_1A = 0x1A;        // 3 words, not used by the programs
constexpr uint16_t COMM_OFFSCREEN_SEG = 0x20;
constexpr uint16_t COMM_RESERVED_22 = 0x22;
constexpr uint16_t COMM_REVAZ_24 = 0x24;         // REVAZ's own word
constexpr uint16_t COMM_FLIGHT_RESULT = 0x26;    // 3 landed, 2 ejected, 1 other
constexpr uint16_t COMM_CRASH_CAUSE = 0x28;
constexpr uint16_t COMM_REVAZ_2A = 0x2A;         // REVAZ's own word
constexpr uint16_t COMM_ENEMY_LAUNCHES = 0x2C;
constexpr uint16_t COMM_FUEL_ESTIMATE = 0x2E;
constexpr uint16_t COMM_NO_SCORE = 0x30;         // bit 0: the flight is not scored
constexpr uint16_t COMM_DETAIL_LEVEL = 0x32;     // byte
constexpr uint16_t COMM_NIGHT = 0x33;            // byte
constexpr uint16_t COMM_DAMAGE_MASK = 0x34;
constexpr uint16_t COMM_HITS_TAKEN = 0x36;
constexpr uint16_t COMM_BAY_STORE = 0x38;        // 4 words
constexpr uint16_t COMM_BAY_COUNT = 0x40;        // 4 words
constexpr uint16_t COMM_BAYS = 4;
constexpr uint16_t COMM_JOY_CALIB = 0x48;        // 40 bytes
constexpr uint16_t COMM_JOY_CALIB_LEN = 40;
constexpr uint16_t COMM_REVAZ_70 = 0x70;         // REVAZ's own word
constexpr uint16_t COMM_INPUT_DEVICES = 0x72;    // bit 0 joystick, bit 1 mouse
constexpr uint16_t COMM_FINAL_X = 0x74;
constexpr uint16_t COMM_FINAL_Z = 0x76;
constexpr uint16_t COMM_MISSION_BLOB = 0x7A;     // MissionBlob, then the event log
constexpr uint16_t COMM_PILOT = 0x1272;          // the current pilot's PilotRecord
constexpr uint16_t COMM_PILOT_LEN = 80;

// Fields of the pilot record that the chain test's stubs touch (offsets
// from the record's start).
constexpr uint16_t PILOT_BEST_SCORE = 0x2E;      // u16
constexpr uint16_t PILOT_LAST_SCORE = 0x30;      // u16
constexpr uint16_t PILOT_CAREER_SCORE = 0x32;    // u32
constexpr uint16_t PILOT_MISSIONS = 0x36;        // u16
constexpr uint16_t PILOT_THEATRE = 0x38;         // u16

// The segment the chain stored at 0000:04F0.
inline uint16_t comm_seg() { return mem_u16(0, LOW_COMM_SEG); }
inline uint8_t comm_u8(uint16_t off) { return mem_u8(comm_seg(), off); }
inline uint16_t comm_u16(uint16_t off) { return mem_u16(comm_seg(), off); }
inline uint32_t comm_u32(uint16_t off) { return mem_u32(comm_seg(), off); }
inline void comm_w8(uint16_t off, uint8_t v) { mem_w8(comm_seg(), off, v); }
inline void comm_w16(uint16_t off, uint16_t v) { mem_w16(comm_seg(), off, v); }
inline void comm_w32(uint16_t off, uint32_t v) { mem_w32(comm_seg(), off, v); }

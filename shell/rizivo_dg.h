// RIZIVO's data segment: the stream reader, the fade, the timer state and
// the ring of decoded cels, in the order of the segment. Ring positions
// are linear addresses into the emulated memory.
#pragma once
#include <cstdint>

constexpr uint16_t RZ_BLK_POS = 0x01B6;        // u16 read position; RZ_BLK_END means empty
constexpr uint16_t RZ_BLK_CARRY = 0x01B7;      // takes the last unread byte at a refill
constexpr uint16_t RZ_BLK = 0x01B8;            // 4096-byte block buffer of the file
constexpr uint16_t RZ_BLK_BYTES = 4096;
constexpr uint16_t RZ_BLK_END = 0x11B8;
constexpr uint16_t RZ_HANDLE = 0x11B8;         // u16 DOS handle
constexpr uint16_t RZ_BITS = 0x11BA;           // u16 control word of the bit stream
constexpr uint16_t RZ_BITS_LEFT = 0x11BC;      // u16
constexpr uint16_t RZ_EOD = 0x11BE;            // byte: the end escape was read
constexpr uint16_t RZ_FADE_START = 0x13CE;     // u16: low byte = first entry of the next slice
constexpr uint16_t RZ_FADE_COUNT = 0x13D0;     // u16 entries per slice
constexpr uint16_t RZ_FADE_BASE = 0x13D2;      // u16 speed base (5120 when 0)
constexpr uint16_t RZ_FADE_LEFT = 0x13D4;      // u16 steps left
constexpr uint16_t RZ_FADE_LEVEL = 0x13D6;     // u16 fraction
constexpr uint16_t RZ_FADE_STEP = 0x13D8;      // u16
constexpr uint16_t RZ_FADE_TARGET = 0x13DA;    // 768 bytes
constexpr uint16_t RZ_FADE_OUT = 0x16DA;       // RGB x count: the last slice
constexpr uint16_t RZ_MOUSE_L = 0x19DA;        // byte
constexpr uint16_t RZ_MOUSE_R = 0x19DB;        // byte
constexpr uint16_t RZ_RATE_A = 0x1A0E;         // u16, 1
constexpr uint16_t RZ_RATE_MODE = 0x1A10;      // u16, 4: every 7th tick is dropped
constexpr uint16_t RZ_HOOKED = 0x1A1C;         // byte
constexpr uint16_t RZ_COUNTDOWN = 0x1A1E;      // byte: 7th-tick countdown
constexpr uint16_t RZ_CELS = 0x1DE8;           // s16 cel count of the current file
constexpr uint16_t RZ_WAIT = 0x1DEA;           // u16 ticks until the next cel
constexpr uint16_t RZ_TICKS_PER_CEL = 0x1DEC;  // u16
constexpr uint16_t RZ_CALLBACKS = 0x1DEE;      // u16
constexpr uint16_t RZ_STARVED = 0x1DF0;        // u16 ticks with no cel ready
constexpr uint16_t RZ_RING_END = 0x1E60;       // u32
constexpr uint16_t RZ_SHOWN = 0x1E64;          // u16 cels shown in all
constexpr uint16_t RZ_RESUME = 0x1E66;         // u32 where reading goes on after a wrap
constexpr uint16_t RZ_RING_START = 0x1E6A;     // u32
constexpr uint16_t RZ_READ = 0x1E6E;           // u32 the next cel to show
constexpr uint16_t RZ_SHOWN_FILE = 0x1E72;     // u16 cels shown of this animation
constexpr uint16_t RZ_MODE = 0x1E74;           // u16 video mode at start
constexpr uint16_t RZ_BUSY = 0x1E7A;           // u16: the tick callback stands still
constexpr uint16_t RZ_COMM_PTR = 0x208A;       // far pointer (offset, segment)
constexpr uint16_t RZ_BLOCK_SEG = 0x207C;      // u16
constexpr uint16_t RZ_BLOCK_BASE = 0x207E;     // u32: the cel size table, then the ring
constexpr uint16_t RZ_WRITE = 0x2082;          // u32
constexpr uint16_t RZ_WRAP_AT = 0x2086;        // u32 boundary when the writer wrapped
constexpr uint16_t RZ_EXIT_REQ = 0x2092;       // u16 set by the break hook
constexpr uint16_t RZ_BOUNDARY = 0x2094;       // u32 end of the last whole cel

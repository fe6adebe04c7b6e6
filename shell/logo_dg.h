// HGT_LOGO's data segment: the palette bases of the series palette kinds,
// the error code of the last series load and the pacing word.
#pragma once
#include <cstdint>

constexpr uint16_t LOGO_PAL_BASES = 0x004A;  // byte per palette kind, at + kind (1..5)
constexpr uint16_t LOGO_LOAD_ERROR = 0x0C74; // u16: 0 none, 1 missing, 2 short or bad magic,
                                             // 3 out of memory, 5 name differs, 7 bad kind
constexpr uint16_t LOGO_RUNNING = 0x0E76;    // u16: 1 while frames are paced

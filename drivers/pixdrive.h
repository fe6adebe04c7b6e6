// The graphics driver: page allocation as the chain uses it.
#pragma once
#include <cstdint>

// n = 0: the screen segment, nothing allocated; otherwise a new 64000-byte
// page from the DOS arena (fatal when there is no room).
uint16_t gfx_alloc(int n);

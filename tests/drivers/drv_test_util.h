// Shared set-up of the driver tests: a fresh machine with the driver
// started, test pages in the DOS arena, and page access helpers.
#pragma once
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "fake_platform.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include <cstdint>
#include <cstring>
#include <string>

// Resets memory, VGA and the driver; pages 1..3 get fresh 4000-paragraph
// blocks (entered in page_tab) and page 0 is the screen; the fonts come
// from game_dir when given.
void drv_fresh(bool with_pages = true, const std::string &game_dir = "");
inline uint8_t *pg(int i) { return seg_ptr(page_tab[i]); }
inline uint8_t px(int page, int x, int y) { return pg(page)[y * 320 + x]; }
// A GfxContext in emulated memory at 8000:0000 (cleared), and a string
// buffer at 8000:0100.
uint8_t *drv_ctx(uint16_t page, int16_t top, int16_t bottom, int16_t left, int16_t right);
uint8_t *drv_str(const char *s);
void ctx_set(uint8_t *ctx, int at, uint16_t v);
uint16_t ctx_get(const uint8_t *ctx, int at);

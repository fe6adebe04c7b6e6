// Shared set-up of the driver tests.
#include "drv_test_util.h"
#include "drivers/viv_rec_seam.h"

// Builds the machine the driver tests run on, and fills the parameter blocks they hand to the
// driver. Contexts and strings sit at fixed places in one segment, so a second drv_ctx or drv_str
// call overwrites the first one's data.
constexpr uint16_t CTX_SEG = 0x8000;   // above the test pages

void drv_fresh(bool with_pages, const std::string &game_dir) {
  fake_host_start(game_dir);
  mem_init_machine();
  vga_init();
  viv_shadow_on = false;
  video_init();
  // gfx_alloc below takes its pages from this arena, so the reset has to come first.
  dos_arena_reset(0x0200, 124);
  if (with_pages) {
    for (int i = 1; i < 4; i++) page_seg_set(uint16_t(i), gfx_alloc(1));
  }
}

void ctx_set(uint8_t *ctx, int at, uint16_t v) {
  ctx[at] = uint8_t(v);
  ctx[at + 1] = uint8_t(v >> 8);
}
uint16_t ctx_get(const uint8_t *ctx, int at) { return uint16_t(ctx[at] | (ctx[at + 1] << 8)); }

uint8_t *drv_ctx(uint16_t page, int16_t top, int16_t bottom, int16_t left, int16_t right) {
  uint8_t *c = mem + mem_lin(CTX_SEG, 0);
  std::memset(c, 0, GC_BYTES);
  ctx_set(c, GC_PAGE, page);
  ctx_set(c, GC_CLIP_TOP, uint16_t(top));
  ctx_set(c, GC_CLIP_BOTTOM, uint16_t(bottom));
  ctx_set(c, GC_CLIP_LEFT, uint16_t(left));
  ctx_set(c, GC_CLIP_RIGHT, uint16_t(right));
  return c;
}

uint8_t *drv_str(const char *s) {
  uint8_t *p = mem + mem_lin(CTX_SEG, 0x100);
  size_t n = std::strlen(s);
  std::memcpy(p, s, n + 1);
  return p;
}

// The shell's files and pictures: game files read into fixed buffers, the
// screen pictures and the palette bank, the Alt-Q requester, the random
// draw and the sine table of the briefing map.
#include <cstdio>
#include <cstring>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"

constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1;
constexpr uint16_t PIC_QUIT = 31;
constexpr uint16_t PAL_768 = 768;

// Safety: the original read up to 65535 bytes whatever the buffer held; a
// larger file is cut at the buffer's size here, and named in the log.
uint16_t ui_load_file_far(const char *name, uint16_t off, uint16_t seg, uint16_t max) {
  const uint16_t h = dos_open(name, 0);
  const uint16_t n = dos_read_far(h, max, off, seg);
  uint8_t more;
  if (n == max && dos_read(h, 1, &more) == 1)
    host_log_error("%s: larger than the %u bytes it is read into; the rest is left out", name, unsigned(max));
  dos_close(h);
  return n;
}

uint16_t ui_load_file_near(const char *name, uint16_t buf, uint16_t max) {
  return ui_load_file_far(name, buf, cur_dgroup, max);
}

void ui_load_screen_pic(uint16_t n, uint16_t page) {
  char base[UI_PIC_NAME_MAX + 1], name[UI_PIC_NAME_MAX + 8];
  // Safety: the name with its ".pic" is bounded at 31 characters, as the
  // original's buffer.
  ui_dg_text(dg_u16(uint16_t(RZ_PIC_NAMES + 2 * n)), base, UI_PIC_NAME_MAX - 4);
  std::snprintf(name, sizeof name, "%s.pic", base);
  const uint16_t seg = dg_u16(uint16_t(RZ_PIC_BUF_PTR + 2));
  ui_load_file_far(name, dg_u16(RZ_PIC_BUF_PTR), seg, UI_PIC_BUF_BYTES);
  pic_to_seg_b(seg, dg_u16(uint16_t(RZ_PAGE_SEGS + 2 * page)));
}

void ui_show_screen(uint16_t n, void (*hook)()) {
  pal_fade_out(1);
  ui_load_screen_pic(n, PAGE_BACK);
  pal_select(n);
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  if (hook) hook();
  pal_fade_in(1);
  screen_on();
}

void ui_quit_prompt() {
  fe_snd_cmd(UI_SND_SILENCE, 0);
  uint8_t saved[PAL_768];
  mem_read(cur_dgroup, RZ_PALETTE, saved, sizeof saved);
  pal_fade_out(1);
  ui_load_screen_pic(PIC_QUIT, PAGE_SCREEN);
  ui_load_file_near("adv.pal", RZ_PALETTE, PAL_768);
  pal_fade_in(1);
  while (kbd_empty_auxl() != 0) {
    host_pump();
    if (host_quit_requested()) shell_exit(0);
  }
  const uint16_t key = kbd_get_auxl();
  if ((uint8_t(key) & 0x5F) == 'Y') shell_exit(0);
  pal_fade_out(1);
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  mem_write(cur_dgroup, RZ_PALETTE, saved, sizeof saved);
  pal_fade_in(1);
}

uint16_t ui_rand_mod(uint16_t n) {
  if (n == 0) rtl_divide_error();
  return uint16_t(uint16_t(rand_fn()) % n);
}

// --- sine table ---

static int16_t sine_at(uint16_t i) { return dg_s16(uint16_t(RZ_SINE + 2 * i)); }

static int16_t lookup(uint16_t index, uint8_t frac) {
  const int16_t v0 = sine_at(index), v1 = sine_at(uint16_t(index + 1));
  const int32_t p = int32_t(int16_t(v1 - v0)) * frac;
  return int16_t(v0 + (p >> 8) + ((p >> 7) & 1));
}

int16_t ui_sin16(uint16_t a) { return lookup(a >> 8, uint8_t(a)); }
int16_t ui_cos16(uint16_t a) { return lookup(uint16_t(((a >> 8) + 64) & 0xFF), uint8_t(a)); }
int16_t ui_sin_interp(uint16_t a) { return ui_sin16(a); }

int16_t ui_fixmul_q14(int16_t a, int16_t b) {
  const int32_t p = int32_t(a) * b;
  return int16_t((p >> 15) + ((p >> 14) & 1));
}
int16_t ui_sin_mul(uint16_t a, int16_t r) { return ui_fixmul_q14(ui_sin16(a), r); }
int16_t ui_cos_mul(uint16_t a, int16_t r) { return ui_fixmul_q14(ui_cos16(a), r); }

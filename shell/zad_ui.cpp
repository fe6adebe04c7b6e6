// ZAD's copy of the shell toolkit on its own data segment: fades and the
// palette queue, the cursor and the menu loop, the timed waits and the
// continue prompt, screen pictures, the quit prompt, the timer routine and
// the one way out of the program.
#include <cstdio>
#include <cstring>
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "platform/textmode.h"
#include "platform/timer.h"
#include "platform/vga.h"

// Binds the shared ui_ routines to ZAD's own data addresses and adds the loops that wait for the
// user. menu_loop gets its input through zad_poll_input, which runs the test hook first, while
// wait_input reads keys, joystick and mouse itself. Both loops apply the queued palette changes on
// each turn, so colours pushed by zad_pal_queue_push keep moving while the program waits. A break,
// a host quit and a Y at the quit prompt all end in zad_exit, which does not return. The far
// pointers to the block and the pilot record must be set before the accessors are used.
ZadTest zad_test;

constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1;
constexpr uint16_t PALETTE_BYTES = 768;
constexpr uint16_t CURSOR_MARK_VALUE = 0x0202;
[[maybe_unused]] constexpr uint8_t KEY_ENTER = 13, KEY_ESC = 27, KEY_BACKSPACE = 8, KEY_SPACE = 32;
constexpr int SND_SELECT = 26, SND_CANCEL = 35, SND_MISS = 34, SND_SILENCE = 0;
constexpr uint8_t SND_TICKS_CYCLE = 7;
constexpr size_t PIC_NAME_BYTES = 64;
constexpr uint8_t FONT_PROMPT = 3;

// --- the block and the pilot record through ZAD's far pointers ---

static uint16_t comm_ptr_seg() { return dg_u16(uint16_t(ZAD_COMM_PTR + 2)); }
// The offset word comes first and the segment word two bytes above it. Both are read anew at each
// access, so a changed pointer takes effect at once.
static uint16_t comm_ptr_off() { return dg_u16(ZAD_COMM_PTR); }
static uint16_t pilot_seg() { return dg_u16(uint16_t(ZAD_PILOT_PTR + 2)); }
// The sum is cut to 16 bits, so it wraps inside the segment.
static uint16_t pilot_off(uint16_t f) { return uint16_t(dg_u16(ZAD_PILOT_PTR) + f); }

uint8_t zad_comm_u8(uint16_t off) { return mem_u8(comm_ptr_seg(), uint16_t(comm_ptr_off() + off)); }
uint16_t zad_comm_u16(uint16_t off) { return mem_u16(comm_ptr_seg(), uint16_t(comm_ptr_off() + off)); }
void zad_comm_w16(uint16_t off, uint16_t v) { mem_w16(comm_ptr_seg(), uint16_t(comm_ptr_off() + off), v); }
uint8_t zad_pilot_u8(uint16_t f) { return mem_u8(pilot_seg(), pilot_off(f)); }
uint16_t zad_pilot_u16(uint16_t f) { return mem_u16(pilot_seg(), pilot_off(f)); }
uint32_t zad_pilot_u32(uint16_t f) { return mem_u32(pilot_seg(), pilot_off(f)); }
void zad_pilot_w16(uint16_t f, uint16_t v) { mem_w16(pilot_seg(), pilot_off(f), v); }
void zad_pilot_w32(uint16_t f, uint32_t v) { mem_w32(pilot_seg(), pilot_off(f), v); }
bool zad_no_score() { return zad_comm_u16(COMM_NO_SCORE) & 1; }

static bool have_joystick() { return zad_comm_u16(COMM_INPUT_DEVICES) & 1; }
static bool have_mouse() { return zad_comm_u16(COMM_INPUT_DEVICES) & 2; }

// --- palette ---

// As the shell's fade, except that ZAD does not wait for its palette queue
// to empty first.
void zad_pal_fade(int16_t from, int16_t to, uint16_t n) { ui_pal_fade_at(ZAD_PALETTE, ZAD_FADE_STEPS, from, to, n); }

void fade_in() { zad_pal_fade(0, 256, 1); }
void fade_out() { zad_pal_fade(256, 0, 1); }
void zad_pal_fade_calibrate() { ui_pal_fade_calibrate_at(ZAD_FADE_STEPS); }

// An entry keeps the address of the colours, not a copy, so the bytes at rgb must stay valid until
// the queue is applied.
void zad_pal_queue_push(uint8_t first, uint16_t rgb, uint16_t count) {
  const uint8_t len = dg_u8(ZAD_PAL_QUEUE_LEN);
  if (len >= ZAD_PAL_QUEUE_MAX) {
    // Safety: an eleventh entry would land on the queue's length byte; the
    // colours go to the DAC at once instead.
    for (uint16_t i = 0; i < count; i++) {
      // Three bytes per colour: for i = 2 the bytes at rgb + 6 to rgb + 8 go to DAC entry first +
      // 2.
      const uint16_t at = uint16_t(rgb + 3 * i);
      vga_dac_set(uint8_t(first + i), dg_u8(at), dg_u8(uint16_t(at + 1)), dg_u8(uint16_t(at + 2)));
    }
    return;
  }
  const uint16_t e = uint16_t(ZAD_PAL_QUEUE + PQ_ENTRY_BYTES * len);
  dg_w16(uint16_t(e + PQ_FIRST), first);
  dg_w16(uint16_t(e + PQ_RGB_OFF), rgb);
  dg_w16(uint16_t(e + PQ_COUNT), count);
  // The length goes up last, when the entry is complete.
  dg_w8(ZAD_PAL_QUEUE_LEN, uint8_t(len + 1));
}

// --- cursor ---

// ZAD's own cursor words.
static const UiCursorWords zad_cursor = {
    .x = ZAD_CURSOR_X, .y = ZAD_CURSOR_Y, .drawn_x = ZAD_CURSOR_LAST_X, .drawn_y = ZAD_CURSOR_LAST_Y,
    .seg = ZAD_CURSOR_SEG, .w = ZAD_CURSOR_W, .h = ZAD_CURSOR_H, .joy_x = ZAD_JOY_X, .joy_y = ZAD_JOY_Y,
    .last_input = ZAD_LAST_INPUT, .ctx_draw = ZAD_CTX0, .ctx_clip = ZAD_CTX1};

void cursor_init(uint16_t seg) {
  ui_cursor_init_at(zad_cursor, seg);
  dg_w16(ZAD_CURSOR_MARK, CURSOR_MARK_VALUE);
}

void cursor_set_pos(int16_t x, int16_t y) { ui_cursor_set_pos_at(zad_cursor, zad_comm_u16(COMM_INPUT_DEVICES), x, y); }

int hit_test(uint16_t rects, uint8_t n) { return ui_hit_test_at(ZAD_CURSOR_X, ZAD_CURSOR_Y, rects, n); }

// Does not return once a break or a host quit is pending.
void check_break() {
  if (dg_u8(ZAD_BREAK) || host_quit_requested()) zad_exit(ZAD_EXIT_QUIT);
}

// The hook runs before the real poll, so a key it injects can be met by this same poll. The count
// goes up outside tests as well.
int zad_poll_input(uint16_t menu) {
  zad_test.polls++;
  if (zad_test.active && zad_test.on_poll) zad_test.on_poll();
  return ui_poll_input_at(zad_cursor, menu, zad_comm_u16(COMM_INPUT_DEVICES), [] { quit_prompt(0); }, check_break);
}

// The map's hover routine is ZAD's only one: any callback id runs it.
int menu_loop(uint16_t menu) {
  // Loops until a choice, a cancel or the hotkey. The hover routine runs before the poll, on the
  // cursor position the previous turn left.
  for (;;) {
    if (have_joystick()) joy_poll();
    pal_apply_queue();
    if (dg_u16(uint16_t(menu + MENU_CALLBACK))) map_hover();
    const int r = zad_poll_input(menu);
    if (r == 0) continue;
    if (r == UI_POLL_SELECT) {
      // A hit of 0 means that no rectangle was under the cursor; the miss sound plays and the menu
      // stays.
      const int hit = hit_test(uint16_t(menu + MENU_RECTS), dg_u8(uint16_t(menu + MENU_COUNT)));
      if (hit) {
        zad_snd(SND_SELECT);
        return hit;
      }
      zad_snd(SND_MISS);
      continue;
    }
    if (r == UI_POLL_CANCEL) {
      zad_snd(SND_CANCEL);
      return UI_MENU_CANCEL;
    }
    const uint8_t hot = dg_u8(uint16_t(menu + MENU_HOTKEY));
    // The hotkey is sign-extended before the base is added: 0x41 gives UI_MENU_HOTKEY + 65, but
    // 0xF0 gives UI_MENU_HOTKEY - 16. Other keys keep the loop going.
    if (uint8_t(r) == hot) return int8_t(hot) + UI_MENU_HOTKEY;
  }
}

// --- waits ---

static bool buttons_held() { return ui_buttons_held(zad_comm_u16(COMM_INPUT_DEVICES)); }

// Enter and Esc end the wait with 0, Space with 1 (the callers' skip); a
// button: the second 0 with the cancel sound, the first 0.
int wait_input(uint16_t n) {
  if (zad_test.active) {
    zad_test.waits++;
    // Called before the loops, so an injected key is already waiting at the first keyboard check.
    if (zad_test.on_wait) zad_test.on_wait(n);
  }
  const bool forever = n == ZAD_WAIT_FOREVER;
  // Lets a button still held from the previous screen come up first, or it would end this wait at
  // once. A timed wait gives this at most n passes, and the loop below then counts from 0 again.
  for (uint16_t t = 0; (forever || t < n) && buttons_held(); t++) pal_apply_queue();
  int result = 0;
  for (uint16_t t = 0;; t++) {
    // A result of 0 means that a key is waiting.
    if (kbd_empty_auxl() == 0) {
      const uint16_t key = kbd_get_auxl();
      if (key == KEY_ALT_Q) {
        // If the user declines to quit, the wait goes on.
        quit_prompt(0);
      } else {
        // The low byte is the character: 0x1C0D gives 13, Enter, and 0x3920 gives 32, Space.
        switch (uint8_t(key)) {
          case KEY_ENTER: zad_snd(SND_SELECT); return 0;
          case KEY_ESC: zad_snd(SND_CANCEL); return 0;
          case KEY_SPACE: zad_snd(SND_SELECT); return 1;
          default: break;
        }
      }
    }
    // Acts on the button seen in the previous pass, after this pass has looked at the keyboard. A
    // wait that runs out with no button ends silently with 0, and n = 0 still gets one keyboard
    // check.
    if ((!forever && t >= n) || result) {
      switch (result) {
        case 2: zad_snd(SND_CANCEL); return 0;
        case 3: zad_snd(SND_SELECT); return 1;
        case 1: zad_snd(SND_SELECT); return 0;
        default: return 0;
      }
    }
    pal_apply_queue();
    if (have_joystick()) {
      // With both joystick buttons down the second wins, with both mouse buttons the first; a
      // mouse press replaces the joystick's result.
      if (joy_button_auxl(1))
        result = 2;
      else if (joy_button_auxl(0))
        result = 1;
    }
    if (have_mouse()) {
      mouse_poll();
      if (mouse_button(0))
        result = 1;
      else if (mouse_button(1))
        result = 2;
    }
  }
}

// --- text and pictures ---

// The shadowed text (the background colour one pixel right, down and
// both) with each of its draws centred.
static void shadow_centered(uint16_t ctx, const char *s, int16_t x, int16_t y) {
  const uint16_t colour = ui_ctx_word(ctx, GC_COLOUR), back = ui_ctx_word(ctx, GC_BACKGROUND);
  // A background of 0xFFFF means text without a shadow.
  if (back != 0xFFFF) {
    ui_ctx_set(ctx, GC_COLOUR, back);
    ui_text_centered(ctx, s, int16_t(x + 1), y);
    ui_text_centered(ctx, s, x, int16_t(y + 1));
    ui_text_centered(ctx, s, int16_t(x + 1), int16_t(y + 1));
    // Restored before the last draw, so the text lies on top of its shadow and the context keeps
    // its colour.
    ui_ctx_set(ctx, GC_COLOUR, colour);
  }
  ui_text_centered(ctx, s, x, y);
}

void text_shadow_centered(uint16_t ctx, const char *s, int16_t x, int16_t y) { shadow_centered(ctx, s, x, y); }

// Returns what wait_input gives, 1 for Space and 0 otherwise. The font of ZAD_CTX0 stays changed
// afterwards.
int prompt_continue(int16_t x, int16_t y) {
  char text[UI_TEXT_MAX + 1];
  ui_dg_text(ZAD_TX_CONTINUE, text, UI_TEXT_MAX);
  ui_ctx_set(ZAD_CTX0, GC_FONT, FONT_PROMPT);
  shadow_centered(ZAD_CTX0, text, x, y);
  return wait_input(ZAD_WAIT_FOREVER);
}

void load_pic(const char *name, uint16_t page) {
  const uint16_t h = dos_open(name, 0);
  pic_to_page(h, page);
  dos_close(h);
}

static void file_name(uint16_t fmt, const char *base, char *out, size_t n) { zad_format(out, n, fmt, {base}); }

// The screen is faded out first, so neither the new picture nor its palette shows before fade_in.
// The picture also stays in the back page, from where quit_prompt(0) restores the screen.
void show_screen_pic(const char *name, void (*hook)()) {
  fade_out();
  char file[PIC_NAME_BYTES];
  file_name(ZAD_FMT_PIC_NAME, name, file, sizeof file);
  const uint16_t seg = dg_u16(uint16_t(ZAD_PIC_PTR + 2));
  ui_load_file_far(file, dg_u16(ZAD_PIC_PTR), seg, ZAD_PIC_BUF_BYTES);
  pic_to_seg_b(seg, dg_u16(uint16_t(ZAD_PAGE_SEGS + 2 * PAGE_BACK)));
  file_name(ZAD_FMT_PAL_NAME, name, file, sizeof file);
  ui_load_file_near(file, ZAD_PALETTE, PALETTE_BYTES);
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  // The hook draws over the picture while the screen is still dark.
  if (hook) hook();
  fade_in();
  screen_on();
}

// With save 0 the back page must already hold the picture to return to, because it is copied to
// the screen whatever it contains. The sound silenced here is not started again.
void quit_prompt(int save) {
  zad_snd(SND_SILENCE);
  if (save) blit_rect(PAGE_SCREEN, 0, 0, PAGE_BACK, 0, 0, 320, 200);
  uint8_t saved[PALETTE_BYTES];
  // Must come before adv.pal is loaded over the same palette bytes.
  mem_read(cur_dgroup, ZAD_PALETTE, saved, sizeof saved);
  fade_out();
  load_pic("adv.pic", PAGE_SCREEN);
  ui_load_file_near("adv.pal", ZAD_PALETTE, PALETTE_BYTES);
  fade_in();
  while (kbd_empty_auxl() != 0) {
    // Keeps the host running while no key comes, so that closing it can still end the program from
    // here.
    host_pump();
    if (host_quit_requested()) zad_exit(ZAD_EXIT_QUIT);
  }
  const uint16_t key = kbd_get_auxl();
  // The mask drops the lower-case bit: 'y' is 0x79, and 0x79 & 0x5F is 0x59, 'Y'. Other keys
  // resume the program.
  if ((uint8_t(key) & 0x5F) == 'Y') zad_exit(ZAD_EXIT_QUIT);
  fade_out();
  blit_rect(PAGE_BACK, 0, 0, PAGE_SCREEN, 0, 0, 320, 200);
  // Put back before fade_in, which fades to whatever palette is stored there.
  mem_write(cur_dgroup, ZAD_PALETTE, saved, sizeof saved);
  fade_in();
}

// --- sound, timer and exit ---

void zad_snd(int n) { fe_snd_cmd(n, 0); }

// Six normal sound steps and one skipped step in every seven ticks.
void zad_tick() {
  dg_w8(ZAD_TICK, uint8_t(dg_u8(ZAD_TICK) + 1));
  // The counter runs from 0 to 6: values 1 to 6 take the normal step, and the seventh tick resets
  // it and takes the skipped one.
  const uint8_t c = uint8_t(dg_u8(ZAD_SND_TICKS) + 1);
  if (c >= SND_TICKS_CYCLE) {
    dg_w8(ZAD_SND_TICKS, 0);
    fe_snd_poll_skipped();
  } else {
    dg_w8(ZAD_SND_TICKS, c);
    fe_snd_poll();
  }
  // Checking here lets a host quit end loops that do not poll for input.
  if (host_quit_requested()) zad_exit(ZAD_EXIT_QUIT);
}

[[noreturn]] void zad_exit(int code) {
  zad_snd(SND_SILENCE);
  if (dg_u16(ZAD_PIC_SEG)) {
    mem_free_chk(dg_u16(ZAD_PIC_SEG));
    // Zeroed so that the segment is not freed a second time.
    dg_w16(ZAD_PIC_SEG, 0);
  }
  if (dg_u8(ZAD_BREAK)) break_hook_remove();
  if (dg_u8(ZAD_TIMER_ON)) {
    timer_remove();
    dg_w8(ZAD_TIMER_ON, 0);
  }
  // Only a quit returns to text mode; with other codes the last picture stays on the screen.
  if (code == ZAD_EXIT_QUIT) tm_set_mode3();
  kbd_locks_clear();
  exit_fn(code);
}

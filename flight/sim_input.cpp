// The keypad stick's INT 9 hook and the BIOS buffer's de-duplication,
// and the pause, quit requester and boss screen of the flight input.
#include "flight/sim_input.h"

#include "drivers/pixdrive.h"
#include "drivers/viv_rec_seam.h"
#include "flight/sim_calls.h"
#include "flight/sim_keys.h"
#include "flight/sim_pal.h"
#include "flight/sorty.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t BIOS_SEG = 0x40;
constexpr uint16_t BIOS_SHIFT = 0x17, BIOS_HEAD = 0x1A, BIOS_TAIL = 0x1C;
constexpr uint16_t BIOS_TICKS = 0x6C, BIOS_BUF_START = 0x80, BIOS_BUF_END = 0x82;
// Room of the largest type-ahead buffer a 64 KB segment can hold.
constexpr int BIOS_BUF_MAX_ENTRIES = 0x8000;

// The BIOS keyboard's own waits, pumping the host; a host quit request
// ends them too.
// Safety: without that a closed window would leave the flight waiting on
// a key that can never come.
bool wait_key_bios() {
  while (!dos_kbhit()) {
    if (host_quit_requested()) return false;
    host_pump();
  }
  return true;
}

// Waits until a key other than Alt-P comes and uses it up.
void wait_any_key() {
  for (;;) {
    if (!wait_key_bios()) return;
    if (uint16_t(bios_keyboard(0)) != KEY_ALT_P) return;
  }
}

void menu(int32_t enter) {
  if (viv_shadow_on && sim_key_calls.viv_menu) sim_key_calls.viv_menu(enter);
}
void display_hold() {
  if (sim_key_calls.viv_display_hold) sim_key_calls.viv_display_hold();
}
void engine_refresh() {
  if (sim_key_calls.snd_engine_refresh) sim_key_calls.snd_engine_refresh();
}

}  // namespace

void keypad_stick_install() {
  mem_w8(BIOS_SEG, BIOS_SHIFT, uint8_t(mem_u8(BIOS_SEG, BIOS_SHIFT) & ~KBD_NUM));
  dg_w8(SORTY_KPAD_X, KPAD_CENTRE);
  dg_w8(SORTY_KPAD_Y, KPAD_CENTRE);
  dg_w8(SORTY_KPAD_HELD, 0);
  dg_w8(SORTY_KPAD_LAST, 0);
  dg_w8(SORTY_KPAD_PREV_SCAN, 0);
  dg_w8(SORTY_KPAD_SKIP, 0);
  kbd_set_int9_hook(keypad_stick_isr);
}

void keypad_stick_remove() { kbd_set_int9_hook(nullptr); }

void keypad_stick_isr(uint8_t scan) {
  const uint8_t skip = dg_u8(SORTY_KPAD_SKIP);
  if (skip != 0) {
    dg_w8(SORTY_KPAD_SKIP, uint8_t(skip - 1));
    dedupe_buffer();
    return;
  }
  const uint8_t prev = dg_u8(SORTY_KPAD_PREV_SCAN);
  dg_w8(SORTY_KPAD_PREV_SCAN, scan);
  if (prev != 0xE0) {
    if (scan == 0xE0) return dedupe_buffer();
    if (scan == 0xE1) {
      dg_w8(SORTY_KPAD_SKIP, 2);
      return dedupe_buffer();
    }
    const uint8_t shift = mem_u8(BIOS_SEG, BIOS_SHIFT);
    const bool num = (shift & KBD_NUM) != 0, shifted = (shift & (KBD_RSHIFT | KBD_LSHIFT)) != 0;
    if (num != shifted) return dedupe_buffer();
  }
  const uint8_t k = scan & 0x7F;
  if (k < KPAD_SCAN_FIRST || k > KPAD_SCAN_LAST) return dedupe_buffer();
  const uint8_t f = dg_u8(uint16_t(SORTY_KPAD_DIRS + k - KPAD_SCAN_FIRST));
  if (f == 0) return dedupe_buffer();
  if (scan & 0x80) {
    if (f == dg_u8(SORTY_KPAD_HELD)) {
      dg_w8(SORTY_KPAD_HELD, 0);
      dg_w8(SORTY_KPAD_X, KPAD_CENTRE);
      dg_w8(SORTY_KPAD_Y, KPAD_CENTRE);
    }
  } else if (dg_u8(SORTY_KPAD_HELD) == 0) {
    dg_w8(SORTY_KPAD_HELD, f);
    const uint16_t now = mem_u16(BIOS_SEG, BIOS_TICKS);
    const bool quick = f == dg_u8(SORTY_KPAD_LAST) && uint16_t(now - dg_u16(SORTY_KPAD_PRESS_TICK)) <= 4;
    const uint8_t high = quick ? KPAD_FULL_HIGH : KPAD_PART_HIGH, low = quick ? KPAD_FULL_LOW : KPAD_PART_LOW;
    if (f & KPAD_Y_LOW) dg_w8(SORTY_KPAD_Y, low);
    if (f & KPAD_Y_HIGH) dg_w8(SORTY_KPAD_Y, high);
    if (f & KPAD_X_LOW) dg_w8(SORTY_KPAD_X, low);
    if (f & KPAD_X_HIGH) dg_w8(SORTY_KPAD_X, high);
    dg_w8(SORTY_KPAD_LAST, f);
    dg_w16(SORTY_KPAD_PRESS_TICK, now);
  }
  dedupe_buffer();
}

void dedupe_buffer() {
  const uint16_t start = mem_u16(BIOS_SEG, BIOS_BUF_START), end = mem_u16(BIOS_SEG, BIOS_BUF_END);
  const uint16_t tail = mem_u16(BIOS_SEG, BIOS_TAIL);
  uint16_t head = mem_u16(BIOS_SEG, BIOS_HEAD);
  // Safety: damaged buffer limits could make the walk circle for ever; it
  // never takes more steps than the largest buffer has entries.
  for (int n = 0; n < BIOS_BUF_MAX_ENTRIES; n++) {
    // An empty buffer has nothing to drop: the words at the head are old
    // keys already read, and stepping over them would bring them back.
    if (head == tail) break;
    uint16_t next = uint16_t(head + 2);
    if (next >= end) next = start;
    if (next == tail || mem_u16(BIOS_SEG, next) != mem_u16(BIOS_SEG, head)) break;
    head = next;
  }
  mem_w16(BIOS_SEG, BIOS_HEAD, head);
}

void sim_pause_wait() {
  sim_calls.sim_snd_cmd(SND_CMD_ENGINE_OFF, 0, 0, 0);
  display_hold();
  const uint16_t ticks = dg_u16(SORTY_TICK_COUNT);
  wait_any_key();
  engine_refresh();
  dg_w16(SORTY_TICK_COUNT, ticks);
}

void sim_quit_requester() {
  const uint16_t ticks = dg_u16(SORTY_TICK_COUNT);
  menu(1);
  screen_off();
  pal_save();
  blit_rect(0, 0, 0, 1, 0, 0, 320, 200);
  pal_set_adv();
  if (sim_key_calls.pic_show) sim_key_calls.pic_show("adv.pic", 0);
  screen_on();
  sim_calls.sim_snd_cmd(SND_CMD_ENGINE_OFF, 0, 0, 0);
  bool quit = false;
  for (;;) {
    if (kbd_key_waiting()) {
      quit = ((kbd_key_get() & 0xFF) & 0x5F) == 'Y';
      break;
    }
    // Safety: a host quit request while the requester waits counts as Y.
    if (host_quit_requested()) {
      quit = true;
      break;
    }
    host_pump();
  }
  if (quit) {
    mission_end(MISSION_END_QUIT);
    dg_w8(SORTY_EXIT_CODE, 0);
  } else {
    screen_off();
    blit_rect(1, 0, 0, 0, 0, 0, 320, 200);
    pal_restore();
    screen_on();
  }
  engine_refresh();
  dg_w16(SORTY_TICK_COUNT, ticks);
  menu(0);
}

void sim_boss_screen() {
  menu(1);
  const bool cockpit = dg_u16(SORTY_COCKPIT_VIEW) == 1;
  if (cockpit) blit_rect(0, 0, 91, 2, 0, 91, 320, 109);
  sim_calls.gfx_set_fg(0);
  if (sim_key_calls.hud_fill_rect) sim_key_calls.hud_fill_rect(0, 0, 319, 199);
  sim_calls.sim_snd_cmd(SND_CMD_ENGINE_OFF, 0, 0, 0);
  display_hold();
  const uint16_t ticks = dg_u16(SORTY_TICK_COUNT);
  wait_any_key();
  engine_refresh();
  dg_w16(SORTY_TICK_COUNT, ticks);
  if (cockpit) sim_calls.gfx_restore_rect(0, 91, 320, 109);
  menu(0);
}

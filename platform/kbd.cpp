// The emulated keyboard controller: INT 9 with the BIOS translation of set-1
// scan codes into BIOS key codes, the type-ahead ring and shift flags in the
// BIOS data area, and the INT 16h services.
#include "platform/kbd.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/keymap.h"
#include "platform/mem.h"
#include "platform/timer.h"

static uint8_t down[256];  // held keys: scan code, | 80h for E0 keys
static bool e0_prefix;
static uint8_t e1_skip;
static KbdByteFn observer;
static KbdByteFn int9_hook;

// The US layout of the BIOS, scan codes 00h..3Fh.
static const uint8_t ascii_n[64] = {
    0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x3D, 0x08, 0x09,
    0x71, 0x77, 0x65, 0x72, 0x74, 0x79, 0x75, 0x69, 0x6F, 0x70, 0x5B, 0x5D, 0x0D, 0x00, 0x61, 0x73,
    0x64, 0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x3B, 0x27, 0x60, 0x00, 0x5C, 0x7A, 0x78, 0x63, 0x76,
    0x62, 0x6E, 0x6D, 0x2C, 0x2E, 0x2F, 0x00, 0x2A, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const uint8_t ascii_s[64] = {
    0x00, 0x1B, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28, 0x29, 0x5F, 0x2B, 0x08, 0x00,
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x7B, 0x7D, 0x0D, 0x00, 0x41, 0x53,
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x3A, 0x22, 0x7E, 0x00, 0x7C, 0x5A, 0x58, 0x43, 0x56,
    0x42, 0x4E, 0x4D, 0x3C, 0x3E, 0x3F, 0x00, 0x2A, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Keypad characters of scan codes 47h..53h.
static const uint8_t pad_num[13] = {0x37, 0x38, 0x39, 0x2D, 0x34, 0x35, 0x36,
                                    0x2B, 0x31, 0x32, 0x33, 0x30, 0x2E};

constexpr int NO_KEY = -1;

static uint8_t flags() { return mem_u8(BDA_SEG, BDA_KBD_FLAGS); }
static void set_flags(uint8_t f) { mem_w8(BDA_SEG, BDA_KBD_FLAGS, f); }

static bool ring_empty() { return mem_u16(BDA_SEG, BDA_KBD_HEAD) == mem_u16(BDA_SEG, BDA_KBD_TAIL); }

// Ring step: the next word, wrapping from the end word to the start word.
static uint16_t ring_next(uint16_t p) {
  uint16_t n = uint16_t(p + 2);
  return n == mem_u16(BDA_SEG, BDA_KBD_END) ? mem_u16(BDA_SEG, BDA_KBD_START) : n;
}

static void ring_put(uint16_t key) {
  uint16_t tail = mem_u16(BDA_SEG, BDA_KBD_TAIL);
  uint16_t next = ring_next(tail);
  if (next == mem_u16(BDA_SEG, BDA_KBD_HEAD)) return;  // full: the key is dropped
  mem_w16(BDA_SEG, tail, key);
  mem_w16(BDA_SEG, BDA_KBD_TAIL, next);
}

static uint16_t ring_take() {
  uint16_t head = mem_u16(BDA_SEG, BDA_KBD_HEAD);
  uint16_t key = mem_u16(BDA_SEG, head);
  mem_w16(BDA_SEG, BDA_KBD_HEAD, ring_next(head));
  return key;
}

static int ctrl_pad_key(uint8_t sc) {
  switch (sc) {
    case 0x47: return 0x7700;
    case 0x49: return 0x8400;
    case 0x4B: return 0x7300;
    case 0x4D: return 0x7400;
    case 0x4F: return 0x7500;
    case 0x51: return 0x7600;
    default: return sc << 8;
  }
}

static int keypad_key(uint8_t sc, bool e0, uint8_t f) {
  if (sc == 0x4A) return 0x4A2D;
  if (sc == 0x4E) return 0x4E2B;
  bool num = (f & KBD_NUM) != 0, shift = (f & (KBD_LSHIFT | KBD_RSHIFT)) != 0;
  if (e0 || num == shift) {  // cursor mode: the grey keys, or Num Lock undone by Shift
    if (f & KBD_ALT) return NO_KEY;
    return (f & KBD_CTRL) ? ctrl_pad_key(sc) : sc << 8;
  }
  // Digit mode: Ctrl is looked at before Alt here.
  if (f & KBD_CTRL) return ctrl_pad_key(sc);
  if (f & KBD_ALT) return NO_KEY;
  return (sc << 8) | pad_num[sc - 0x47];
}

static int main_key(uint8_t sc, uint8_t f) {
  if (f & KBD_ALT) return sc >= 0x02 && sc <= 0x0D ? (sc + 0x76) << 8 : sc << 8;
  bool shift = (f & (KBD_LSHIFT | KBD_RSHIFT)) != 0;
  uint8_t c = shift ? ascii_s[sc] : ascii_n[sc];
  if (f & KBD_CTRL) {
    if (c >= 'a' && c <= 'z') return (sc << 8) | (c & 0x1F);
    switch (sc) {
      case 0x01: return 0x011B;
      case 0x03: return 0x0300;
      case 0x07: return 0x071E;
      case 0x0C: return 0x0C1F;
      case 0x0E: return 0x0E7F;
      case 0x0F: return 0x9400;
      case 0x1A: return 0x1A1B;
      case 0x1B: return 0x1B1D;
      case 0x1C: return 0x1C0A;
      case 0x2B: return 0x2B1C;
      case 0x39: return 0x3920;
      default: return (sc << 8) | c;
    }
  }
  if (shift && sc == 0x0F) return 0x0F00;
  if (f & KBD_CAPS) {
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 0x20);
    else if (c >= 'A' && c <= 'Z') c = uint8_t(c + 0x20);
  }
  if (!c) return NO_KEY;
  return (sc << 8) | c;
}

void kbd_host_byte(uint8_t b) {
  timer_poll_bios_clock();
  if (observer) observer(b);
  if (int9_hook) int9_hook(b);

  if (e1_skip) {
    e1_skip--;
    return;
  }
  if (b == 0xE1) {
    e1_skip = 5;  // the rest of the Pause sequence E1 1D 45 E1 9D C5
    return;
  }
  if (b == 0xE0) {
    e0_prefix = true;
    return;
  }
  bool e0 = e0_prefix;
  e0_prefix = false;
  uint8_t sc = b & 0x7F;
  bool release = (b & 0x80) != 0;
  if (e0 && (sc == 0x2A || sc == 0x36)) return;  // the fake shifts

  uint8_t &held = down[e0 ? (sc | 0x80) : sc];
  uint8_t prev = held;
  held = release ? 0 : 1;

  uint8_t f = flags();
  uint8_t mod = 0;
  if (sc == 0x36 && !e0) mod = KBD_RSHIFT;
  else if (sc == 0x2A && !e0) mod = KBD_LSHIFT;
  else if (sc == 0x1D) mod = KBD_CTRL;
  else if (sc == 0x38) mod = KBD_ALT;
  if (mod) {
    set_flags(release ? uint8_t(f & ~mod) : uint8_t(f | mod));
    return;
  }
  if (release) return;

  if (!e0 && (sc == 0x3A || sc == 0x45 || sc == 0x46)) {
    // A typematic repeat of a lock key does not toggle it again.
    if (!prev) set_flags(uint8_t(f ^ (sc == 0x3A ? KBD_CAPS : sc == 0x45 ? KBD_NUM : KBD_SCROLL)));
    return;
  }
  if (e0 && sc == 0x46) {
    if (f & KBD_CTRL) {
      ring_put(0x0000);
      break_isr_dispatch();
    }
    return;
  }

  int key = NO_KEY;
  if (sc == 0x52) {
    if (prev != 1) {
      f = uint8_t(f ^ KBD_INSERT);
      set_flags(f);
    }
    if (e0) key = (f & KBD_ALT) ? NO_KEY : 0x5200;
    else key = keypad_key(sc, false, f);
  } else if (sc >= 0x3B && sc <= 0x44) {
    int base = (f & KBD_ALT) ? 0x68 : (f & KBD_CTRL) ? 0x5E : (f & (KBD_LSHIFT | KBD_RSHIFT)) ? 0x54 : 0x3B;
    key = (sc - 0x3B + base) << 8;
  } else if (sc >= 0x47 && sc <= 0x53) {
    key = keypad_key(sc, e0, f);
  } else if (e0) {
    if (sc == 0x1C) key = (f & KBD_CTRL) ? 0x1C0A : 0x1C0D;
    else if (sc == 0x35) key = 0x352F;
  } else if (sc >= 0x01 && sc <= 0x39) {
    key = main_key(sc, f);
  }
  if (key != NO_KEY) ring_put(uint16_t(key));
}

// The window lost the focus: every held key is released as the keyboard
// would send it, so no key stays down and no modifier stays set.
void kbd_focus_lost() {
  keymap_focus_lost();
  for (int i = 0; i < 256; i++) {
    if (!down[i]) continue;
    if (i & 0x80) kbd_host_byte(0xE0);
    kbd_host_byte(uint8_t(i | 0x80));
  }
}

void kbd_init() {
  e0_prefix = false;
  e1_skip = 0;
  for (uint8_t &d : down) d = 0;
  observer = nullptr;
  int9_hook = nullptr;
  set_flags(0);
  mem_w16(BDA_SEG, BDA_KBD_HEAD, BDA_KBD_RING);
  mem_w16(BDA_SEG, BDA_KBD_TAIL, BDA_KBD_RING);
  mem_w16(BDA_SEG, BDA_KBD_START, BDA_KBD_RING);
  mem_w16(BDA_SEG, BDA_KBD_END, BDA_KBD_RING_END);
  host_set_kbd_handler(kbd_host_byte);
  host_set_focus_lost_handler(kbd_focus_lost);
}

void kbd_set_int9_hook(KbdByteFn fn) { int9_hook = fn; }
void kbd_set_observer(KbdByteFn fn) { observer = fn; }

void kbd_flush() { mem_w16(BDA_SEG, BDA_KBD_HEAD, mem_u16(BDA_SEG, BDA_KBD_TAIL)); }

void kbd_inject(uint16_t key) { ring_put(key); }

bool kbd_key_waiting() {
  host_pump();
  return !ring_empty();
}

int kbd_key_get() {
  for (;;) {
    if (!ring_empty()) return ring_take();
    if (host_quit_requested()) return -1;
    host_pump();
  }
}

int bios_keyboard(int fn) {
  switch (fn & 0x0F) {
    case 0: {
      int k = kbd_key_get();
      return k <= 0 ? -1 : k;
    }
    case 1: {
      host_pump();
      if (ring_empty()) return 0;
      uint16_t k = mem_u16(BDA_SEG, mem_u16(BDA_SEG, BDA_KBD_HEAD));
      return k ? k : -1;
    }
    case 2: return flags();
    default: return 0;
  }
}

uint8_t dos_kbhit() { return kbd_key_waiting() ? 0xFF : 0; }

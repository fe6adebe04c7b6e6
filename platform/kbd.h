// The emulated keyboard controller (INT 9), the BIOS keyboard with its
// type-ahead ring and shift flags (INT 16h) and the AUXL key helpers.
#pragma once
#include <cstdint>
#include "platform/mem.h"  // the BIOS data area's keyboard words

// Bits of the shift flag byte at 0040:0017.
constexpr uint8_t KBD_RSHIFT = 0x01;
constexpr uint8_t KBD_LSHIFT = 0x02;
constexpr uint8_t KBD_CTRL = 0x04;
constexpr uint8_t KBD_ALT = 0x08;
constexpr uint8_t KBD_SCROLL = 0x10;
constexpr uint8_t KBD_NUM = 0x20;
constexpr uint8_t KBD_CAPS = 0x40;
constexpr uint8_t KBD_INSERT = 0x80;

typedef void (*KbdByteFn)(uint8_t byte);
void kbd_init();
// The emulated INT 9: one set-1 scan-code byte from the host or a script.
void kbd_host_byte(uint8_t byte);
// The window lost the focus: every held key is released through INT 9.
void kbd_focus_lost();
void kbd_set_int9_hook(KbdByteFn fn);
void kbd_set_observer(KbdByteFn fn);
void kbd_flush();
void kbd_inject(uint16_t key);
bool kbd_key_waiting();
int kbd_key_get();
int bios_keyboard(int fn);
uint8_t dos_kbhit();

// --- AUXL helpers ---
// 0 when a key waits, else -1 (FFFFh, all bits set).
int16_t kbd_empty_auxl();
uint16_t kbd_get_auxl();
uint16_t joy_button_auxl(int n);
void kbd_locks_clear();
int getche_auxl();

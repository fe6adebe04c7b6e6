// The emulated keyboard controller (INT 9), the BIOS keyboard with its
// type-ahead ring and shift flags (INT 16h) and the AUXL key helpers.
#pragma once
#include <cstdint>

typedef void (*KbdByteFn)(uint8_t byte);
void kbd_init();
void kbd_host_byte(uint8_t byte);
void kbd_set_int9_hook(KbdByteFn fn);
void kbd_set_observer(KbdByteFn fn);
void kbd_flush();
void kbd_inject(uint16_t key);
bool kbd_key_waiting();
int kbd_key_get();
int bios_keyboard(int fn);
uint8_t dos_kbhit();

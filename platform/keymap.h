// Key remapping of the flight program's command keys (--keys): the action
// table, the list parser and the map the host's key translation calls.
#pragma once
#include <cstddef>
#include <cstdint>

// A KeyCode: set-1 scan code in bits 0-6, 100h E0 prefix, 1000h Shift,
// 2000h Ctrl, 4000h Alt.
typedef uint16_t KeyCode;
constexpr KeyCode KEY_E0 = 0x0100;
constexpr KeyCode KEY_SHIFT = 0x1000;
constexpr KeyCode KEY_CTRL = 0x2000;
constexpr KeyCode KEY_ALT = 0x4000;

constexpr int KEYMAP_ACTION_COUNT = 56;
// Room keymap_map's callers give for its codes.
constexpr int KEYMAP_OUT_MAX = 8;

bool keymap_parse(const char *list);
// keymap_parse that, when it refuses the list, leaves the reason in why
// (naming the entry at fault, or saying the list is too long).
bool keymap_parse_why(const char *list, char *why, size_t why_size);
// -1: pass the key through; 0: send nothing; n >= 1: the n codes in out
// (at most KEYMAP_OUT_MAX), each a set-1 byte with bit 7 as given, 100h for E0.
int keymap_map(KeyCode k, bool pressed, uint16_t *out);
void keymap_focus_lost();
int keymap_selftest();

// Lookups of the action table (the id's row, -1 when unknown; a row's
// bound key) and a return to the start state: map off, every action on
// its default key, nothing held or recorded.
int keymap_action_index(const char *id);
KeyCode keymap_bound(int index);
bool keymap_enabled();
void keymap_reset();

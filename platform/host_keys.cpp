// Keyboard translation: SDL scancodes into PC set-1 scan-code bytes for the
// emulated keyboard controller, through the --keys remapping.
#include "platform/host_internal.h"
#include <SDL_scancode.h>


namespace {

// Indexed by distance from SDL_SCANCODE_A, which works because SDL numbers the letters
// consecutively: C is index 2 and gives 0x2E.
const uint8_t letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

struct KeyRow {
  int scancode;
  // The set-1 make code, with KEY_E0 added for keys that send an 0xE0 byte first.
  uint16_t code;
};

// Cursor and keypad keys can share a make code and differ only in KEY_E0: Home is KEY_E0 | 0x47,
// keypad 7 plain 0x47. Dropping the flag would merge them.
const KeyRow key_rows[] = {
    {SDL_SCANCODE_RETURN, 0x1C},         {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x0E},      {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, 0x39},          {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},         {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},   {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0x27},      {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},          {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},         {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},       {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},            {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_INSERT, KEY_E0 | 0x52}, {SDL_SCANCODE_HOME, KEY_E0 | 0x47},
    {SDL_SCANCODE_PAGEUP, KEY_E0 | 0x49}, {SDL_SCANCODE_DELETE, KEY_E0 | 0x53},
    {SDL_SCANCODE_END, KEY_E0 | 0x4F},   {SDL_SCANCODE_PAGEDOWN, KEY_E0 | 0x51},
    {SDL_SCANCODE_RIGHT, KEY_E0 | 0x4D}, {SDL_SCANCODE_LEFT, KEY_E0 | 0x4B},
    {SDL_SCANCODE_DOWN, KEY_E0 | 0x50},  {SDL_SCANCODE_UP, KEY_E0 | 0x48},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},   {SDL_SCANCODE_KP_DIVIDE, KEY_E0 | 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E},        {SDL_SCANCODE_KP_ENTER, KEY_E0 | 0x1C},
    {SDL_SCANCODE_KP_1, 0x4F},           {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},           {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},           {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_7, 0x47},           {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},           {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},      {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},         {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_RCTRL, KEY_E0 | 0x1D}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, KEY_E0 | 0x38},
};

int keymap_default(KeyCode k, bool pressed, uint16_t *out) {
  return keymap_map(k, pressed, out);
}

// Returns the make code, possibly with KEY_E0, or -1 for a key with no entry, which key_event then
// ignores.
int scan_code_of(int sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letter_scan[sc - SDL_SCANCODE_A];
  // SDL puts 0 after 9, as set 1 does, so 0 becomes 0x02 + 9 = 0x0B.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0x02 + (sc - SDL_SCANCODE_1);
  // The run ends at F10 (0x44); F11 and F12 have codes outside it and sit in key_rows.
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
  for (const KeyRow &r : key_rows)
    if (r.scancode == sc) return r.code;
  return -1;
}
}  // namespace

HostKeymapFn host_keymap_fn = keymap_default;

// Feeds the handler one byte at a time, in order. Pause and Print Screen return before the key map
// is asked, so they cannot be remapped.
void key_event(int sdl_scancode, bool down) {
  HostKbdHandler kbd = host_kbd_handler();
  if (!kbd) return;
  if (sdl_scancode == SDL_SCANCODE_PAUSE) {
    // Pause has no release code: the press sends make and break bytes together, and the release
    // sends nothing.
    if (down) {
      static const uint8_t pause_bytes[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
      for (uint8_t b : pause_bytes) kbd(b);
    }
    return;
  }
  if (sdl_scancode == SDL_SCANCODE_PRINTSCREEN) {
    static const uint8_t prtsc_down[4] = {0xE0, 0x2A, 0xE0, 0x37};
    static const uint8_t prtsc_up[4] = {0xE0, 0xB7, 0xE0, 0xAA};
    for (uint8_t b : down ? prtsc_down : prtsc_up) kbd(b);
    return;
  }
  int code = scan_code_of(sdl_scancode);
  if (code < 0) return;
  uint16_t out[KEYMAP_OUT_MAX];
  // A negative count means the key is not remapped and its own code goes out; zero sends nothing,
  // so the key is swallowed.
  int n = host_keymap_fn ? host_keymap_fn(KeyCode(code), down, out) : -1;
  if (n < 0) {
    if (code & KEY_E0) kbd(0xE0);
    // A release is the make code with bit 7 set: right Ctrl sends 0xE0 0x1D when pressed, 0xE0
    // 0x9D when released.
    kbd(uint8_t((code & 0x7F) | (down ? 0 : 0x80)));
    return;
  }
  // Safety: a key map never sends more codes than its output holds.
  if (n > KEYMAP_OUT_MAX) n = KEYMAP_OUT_MAX;
  // Mapped codes go out as the map wrote them. No release bit is added here, so the map, which was
  // given down, has to supply it.
  for (int i = 0; i < n; i++) {
    if (out[i] & KEY_E0) kbd(0xE0);
    kbd(uint8_t(out[i]));
  }
}

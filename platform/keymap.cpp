// Key remapping of the flight program's command keys: the 56 actions, the
// --keys list parser, the press and release map and its self-test.
#include "platform/keymap.h"
#include "platform/prog.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct KeyAction {
  const char *id;
  KeyCode default_code;
  KeyCode game_code;  // the key the flight program expects for the action
  KeyCode bound;
};

// Table order is the launcher's: ids 0 to 55.
KeyAction actions[KEYMAP_ACTION_COUNT] = {
    {"stick_up", 0x0148, 0x0148, 0},        {"stick_down", 0x0150, 0x0150, 0},
    {"stick_left", 0x014B, 0x014B, 0},      {"stick_right", 0x014D, 0x014D, 0},
    {"throttle_down", 0x000C, 0x000C, 0},   {"throttle_up", 0x000D, 0x000D, 0},
    {"throttle_full", 0x100D, 0x100D, 0},   {"throttle_idle", 0x100C, 0x100C, 0},
    {"wheel_brakes", 0x000B, 0x000B, 0},    {"gear", 0x0007, 0x0007, 0},
    {"bay_doors", 0x0009, 0x0009, 0},       {"autopilot", 0x0008, 0x0008, 0},
    {"flaps", 0x000A, 0x000A, 0},           {"time_fast", 0x102C, 0x102C, 0},
    {"time_normal", 0x102D, 0x102D, 0},     {"kbd_sensitivity", 0x0152, 0x0152, 0},
    {"eject", 0x1044, 0x1044, 0},           {"weapon_select", 0x0039, 0x0039, 0},
    {"gun", 0x000E, 0x000E, 0},             {"release", 0x001C, 0x001C, 0},
    {"flare", 0x0002, 0x0002, 0},           {"chaff", 0x0003, 0x0003, 0},
    {"decoy", 0x0006, 0x0006, 0},           {"ir_jammer", 0x0004, 0x0004, 0},
    {"ecm_jammer", 0x0005, 0x0005, 0},      {"drop_targets", 0x0030, 0x0030, 0},
    {"master_mode", 0x003C, 0x003C, 0},     {"view_front", 0x003B, 0x003B, 0},
    {"view_clean", 0x1035, 0x1035, 0},      {"view_left", 0x1032, 0x1032, 0},
    {"view_right", 0x1033, 0x1033, 0},      {"view_rear", 0x1034, 0x1034, 0},
    {"view_chase", 0x103B, 0x103B, 0},      {"view_delayed", 0x103C, 0x103C, 0},
    {"view_side", 0x103D, 0x103D, 0},       {"view_weapon", 0x103E, 0x103E, 0},
    {"view_target", 0x103F, 0x103F, 0},     {"view_target_far", 0x1040, 0x1040, 0},
    {"zoom_in", 0x002C, 0x002C, 0},         {"zoom_out", 0x002D, 0x002D, 0},
    {"look_left", 0x0032, 0x0032, 0},       {"look_right", 0x0033, 0x0033, 0},
    {"look_rear", 0x0034, 0x0034, 0},       {"look_ahead", 0x0035, 0x0035, 0},
    {"sensor_zoom_in", 0x001B, 0x001B, 0},  {"sensor_zoom_out", 0x001A, 0x001A, 0},
    {"mfd_left", 0x003D, 0x003D, 0},        {"mfd_weapons", 0x003F, 0x003F, 0},
    {"mfd_nav", 0x0041, 0x0041, 0},         {"mfd_nav_edit", 0x0042, 0x0042, 0},
    {"mfd_page", 0x0044, 0x0044, 0},        {"flir", 0x0040, 0x0040, 0},
    {"hud_mode", 0x002F, 0x002F, 0},        {"hud_style", 0x002E, 0x002E, 0},
    {"pause", 0x4019, 0x4019, 0},           {"sound", 0x402F, 0x402F, 0},
};

constexpr KeyCode KEY_VALID_MASK = 0x717F;
constexpr uint16_t KEY_BREAK = 0x80;

// Set-1 codes of the modifier keys (100h: E0 prefix).
constexpr uint16_t SC_LSHIFT = 0x2A, SC_RSHIFT = 0x36;
constexpr uint16_t SC_LCTRL = 0x1D, SC_RCTRL = 0x11D;
constexpr uint16_t SC_LALT = 0x38, SC_RALT = 0x138;
constexpr uint8_t HELD_LEFT = 1, HELD_RIGHT = 2;

// `sent` slot values besides a game code.
constexpr uint16_t SENT_NONE = 0xFFFF;
constexpr uint16_t SENT_PASS = 0xFFFE;
constexpr uint16_t SENT_SWALLOWED = 0;
constexpr int SENT_SLOTS = 512;

// The original list buffer: 1023 characters and the NUL.
constexpr size_t LIST_BUF_SIZE = 1024;

// The longest press sequence: a break and a make for both keys of all
// three modifiers around the key.
constexpr int SEQ_MAX = 13;

struct MapState {
  bool enabled;
  bool force_flight;
  bool done;
  uint8_t held_shift, held_ctrl, held_alt;
  uint16_t mods;
  uint16_t sent[SENT_SLOTS];
};
MapState ms;

void sent_clear() {
  for (uint16_t &s : ms.sent) s = SENT_NONE;
}

void first_use() {
  if (ms.done) return;
  for (KeyAction &a : actions) a.bound = a.default_code;
  sent_clear();
  ms.done = true;
}

void mods_update() {
  ms.mods = uint16_t((ms.held_shift ? KEY_SHIFT : 0) | (ms.held_ctrl ? KEY_CTRL : 0) |
                     (ms.held_alt ? KEY_ALT : 0));
}

// True when k is one of the six modifier keys; its held flag follows.
bool modifier_key(KeyCode k, bool pressed) {
  uint8_t *held = nullptr;
  uint8_t bit = 0;
  switch (k) {
    case SC_LSHIFT: held = &ms.held_shift; bit = HELD_LEFT; break;
    case SC_RSHIFT: held = &ms.held_shift; bit = HELD_RIGHT; break;
    case SC_LCTRL: held = &ms.held_ctrl; bit = HELD_LEFT; break;
    case SC_RCTRL: held = &ms.held_ctrl; bit = HELD_RIGHT; break;
    case SC_LALT: held = &ms.held_alt; bit = HELD_LEFT; break;
    case SC_RALT: held = &ms.held_alt; bit = HELD_RIGHT; break;
    default: return false;
  }
  if (pressed)
    *held = uint8_t(*held | bit);
  else
    *held = uint8_t(*held & ~bit);
  mods_update();
  return true;
}

// The codes that make the game see g with exactly g's modifiers: release
// the held modifiers g lacks, press those it needs, the key, then put the
// held state back. Returns the count (at most SEQ_MAX).
int press_sequence(KeyCode g, uint16_t *seq) {
  int n = 0;
  const bool gs = g & KEY_SHIFT, gc = g & KEY_CTRL, ga = g & KEY_ALT;
  if (gs) {
    if (!ms.held_shift) seq[n++] = SC_LSHIFT;
  } else {
    if (ms.held_shift & HELD_LEFT) seq[n++] = SC_LSHIFT | KEY_BREAK;
    if (ms.held_shift & HELD_RIGHT) seq[n++] = SC_RSHIFT | KEY_BREAK;
  }
  if (gc) {
    if (!ms.held_ctrl) seq[n++] = SC_LCTRL;
  } else {
    if (ms.held_ctrl & HELD_LEFT) seq[n++] = SC_LCTRL | KEY_BREAK;
    if (ms.held_ctrl & HELD_RIGHT) seq[n++] = SC_RCTRL | KEY_BREAK;
  }
  if (ga) {
    if (!ms.held_alt) seq[n++] = SC_LALT;
  } else {
    if (ms.held_alt & HELD_LEFT) seq[n++] = SC_LALT | KEY_BREAK;
    if (ms.held_alt & HELD_RIGHT) seq[n++] = SC_RALT | KEY_BREAK;
  }
  seq[n++] = g & (KEY_E0 | 0x7F);
  if (!gs) {
    if (ms.held_shift & HELD_LEFT) seq[n++] = SC_LSHIFT;
    if (ms.held_shift & HELD_RIGHT) seq[n++] = SC_RSHIFT;
  } else if (!ms.held_shift) {
    seq[n++] = SC_LSHIFT | KEY_BREAK;
  }
  if (!gc) {
    if (ms.held_ctrl & HELD_LEFT) seq[n++] = SC_LCTRL;
    if (ms.held_ctrl & HELD_RIGHT) seq[n++] = SC_RCTRL;
  } else if (!ms.held_ctrl) {
    seq[n++] = SC_LCTRL | KEY_BREAK;
  }
  if (!ga) {
    if (ms.held_alt & HELD_LEFT) seq[n++] = SC_LALT;
    if (ms.held_alt & HELD_RIGHT) seq[n++] = SC_RALT;
  } else if (!ms.held_alt) {
    seq[n++] = SC_LALT | KEY_BREAK;
  }
  return n;
}

// A CODE of the list: an unsigned number, 0x hexadecimal, a leading 0
// octal, else decimal, filling the whole text.
bool parse_code(const char *s, size_t len, KeyCode *out) {
  if (len == 0) return false;
  unsigned base = 10;
  size_t i = 0;
  if (s[0] == '0' && len > 1 && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
    if (len == 2) return false;
  } else if (s[0] == '0') {
    base = 8;
  }
  uint32_t v = 0;
  for (; i < len; i++) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else
      return false;
    if (d >= base) return false;
    v = v * base + d;
    if (v > 0xFFFF) return false;
  }
  if (v & ~uint32_t(KEY_VALID_MASK)) return false;
  *out = KeyCode(v);
  return true;
}

int action_find(const char *id, size_t len) {
  for (int i = 0; i < KEYMAP_ACTION_COUNT; i++)
    if (std::strlen(actions[i].id) == len && std::memcmp(actions[i].id, id, len) == 0) return i;
  return -1;
}

}  // namespace

// The reason of a refusal, into why when the caller gave room for it.
__attribute__((format(printf, 3, 4))) static bool refuse(char *why, size_t why_size, const char *fmt, ...) {
  if (why && why_size) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, why_size, fmt, ap);
    va_end(ap);
  }
  return false;
}

// The longest part of an entry a reason quotes.
constexpr int WHY_ENTRY_MAX = 60;

bool keymap_parse(const char *list) { return keymap_parse_why(list, nullptr, 0); }

bool keymap_parse_why(const char *list, char *why, size_t why_size) {
  first_use();
  if (!list) return refuse(why, why_size, "no list");
  // Safety: the original cut a longer list at its 1024-byte buffer and
  // bound what was left; a list that does not fit is refused whole.
  const size_t len = strnlen(list, LIST_BUF_SIZE);
  if (len >= LIST_BUF_SIZE)
    return refuse(why, why_size, "too long (%zu characters, at most %zu)", std::strlen(list), LIST_BUF_SIZE - 1);
  char buf[LIST_BUF_SIZE];
  std::memcpy(buf, list, len);
  buf[len] = 0;
  if (len == 0) return true;

  size_t pos = 0;
  for (;;) {
    const char *entry = buf + pos;
    const char *comma = std::strchr(entry, ',');
    const size_t elen = comma ? size_t(comma - entry) : std::strlen(entry);
    const int shown = int(elen < size_t(WHY_ENTRY_MAX) ? elen : size_t(WHY_ENTRY_MAX));
    const char *more = elen > size_t(WHY_ENTRY_MAX) ? "..." : "";
    if (elen == 0) return refuse(why, why_size, "an empty entry at character %zu", pos + 1);
    const char *eq = static_cast<const char *>(std::memchr(entry, '=', elen));
    if (!eq) return refuse(why, why_size, "entry \"%.*s%s\" is not ACTION=CODE", shown, entry, more);
    const size_t idlen = size_t(eq - entry);
    const int row = action_find(entry, idlen);
    if (row < 0) return refuse(why, why_size, "entry \"%.*s%s\" names no action", shown, entry, more);
    KeyCode code;
    if (!parse_code(eq + 1, elen - idlen - 1, &code))
      return refuse(why, why_size, "entry \"%.*s%s\" has no valid key code", shown, entry, more);
    actions[row].bound = code;
    ms.enabled = true;
    if (!comma) return true;
    pos += elen + 1;
  }
}

int keymap_map(KeyCode k, bool pressed, uint16_t *out) {
  first_use();
  if (!ms.enabled) return -1;
  if (modifier_key(k, pressed)) return -1;

  uint16_t &slot = ms.sent[k & (SENT_SLOTS - 1)];
  if (!pressed) {
    const uint16_t s = slot;
    slot = SENT_NONE;
    if (s == SENT_PASS || s == SENT_NONE) return -1;
    if (s == SENT_SWALLOWED) return 0;
    // The modifiers the press added were restored with it: the break alone.
    out[0] = uint16_t((s & (KEY_E0 | 0x7F)) | KEY_BREAK);
    return 1;
  }

  uint16_t seq[SEQ_MAX];
  const uint16_t s = slot;
  if (s == SENT_PASS) return -1;
  if (s != SENT_SWALLOWED && s != SENT_NONE) {
    // Typematic repeat of a mapped key: its whole press again.
    const int n = press_sequence(s, seq);
    // Safety: a sequence longer than the caller's room is not sent.
    if (n > KEYMAP_OUT_MAX) return 0;
    std::memcpy(out, seq, sizeof(uint16_t) * size_t(n));
    return n;
  }
  if (prog_current_id() != PROG_SORTY && !ms.force_flight) return -1;

  const KeyCode want = KeyCode(k | ms.mods);
  for (const KeyAction &a : actions) {
    if (a.bound == 0 || a.bound != want) continue;
    const int n = press_sequence(a.game_code, seq);
    // Safety: with both keys of two modifiers held the sequence would
    // outgrow the caller's room for codes; such a chord is swallowed.
    if (n > KEYMAP_OUT_MAX) {
      slot = SENT_SWALLOWED;
      return 0;
    }
    slot = a.game_code;
    std::memcpy(out, seq, sizeof(uint16_t) * size_t(n));
    return n;
  }
  for (const KeyAction &a : actions)
    if (a.default_code == want && a.bound != a.default_code) {
      // The key was taken away from its action.
      slot = SENT_SWALLOWED;
      return 0;
    }
  slot = SENT_PASS;
  return -1;
}

void keymap_focus_lost() {
  first_use();
  ms.held_shift = ms.held_ctrl = ms.held_alt = 0;
  ms.mods = 0;
  sent_clear();
}

int keymap_action_index(const char *id) {
  if (!id) return -1;
  return action_find(id, std::strlen(id));
}

KeyCode keymap_bound(int index) {
  first_use();
  if (index < 0 || index >= KEYMAP_ACTION_COUNT) return 0;
  return actions[index].bound;
}

bool keymap_enabled() { return ms.enabled; }

void keymap_reset() {
  ms = MapState{};
  first_use();
}

// --- self-test ---

namespace {

int st_fails;

void st_check(bool ok, const char *text) {
  if (ok) return;
  st_fails++;
  std::fprintf(stderr, "keymap-test FAILED: %s\n", text);
}

// One call of the map compared with an expected result: -1, 0 or the codes.
bool st_map(KeyCode k, bool pressed, int want_n, const uint16_t *want = nullptr) {
  uint16_t out[KEYMAP_OUT_MAX] = {};
  const int n = keymap_map(k, pressed, out);
  if (n != want_n) return false;
  for (int i = 0; i < n; i++)
    if (out[i] != want[i]) return false;
  return true;
}

bool st_all_default() {
  for (const KeyAction &a : actions)
    if (a.bound != a.default_code) return false;
  return !ms.enabled;
}

}  // namespace

int keymap_selftest() {
  // The test runs on a fresh map and gives the caller's back afterwards,
  // so that a --keys list given with it changes nothing in either.
  KeyCode saved_bound[KEYMAP_ACTION_COUNT];
  first_use();
  for (int i = 0; i < KEYMAP_ACTION_COUNT; i++) saved_bound[i] = actions[i].bound;
  const MapState saved = ms;
  keymap_reset();
  ms.force_flight = true;
  st_fails = 0;

  st_check(st_map(0x22, true, -1) && st_map(0x22, false, -1), "without --keys keys pass");
  st_check(st_map(0x07, true, -1) && st_map(0x07, false, -1), "without --keys defaults pass");
  st_check(!keymap_parse("nonsense=0x22"), "unknown action refused");
  st_check(!keymap_parse("gear"), "missing = refused");
  st_check(!keymap_parse("gear=0x80"), "bad code (bit 7) refused");
  st_check(!keymap_parse("gear=0x22x"), "trailing junk refused");
  st_check(!keymap_parse("gear=0x8000"), "stray bit refused");
  st_check(st_all_default(), "a refused list changes nothing");
  st_check(keymap_parse(""), "empty list accepted");
  st_check(st_all_default(), "an empty list changes nothing");
  st_check(keymap_parse("gear=0x22,throttle_full=0x24,flare=0x4025,chaff=0,stick_up=0x148"),
           "list accepted");
  st_check(ms.enabled, "--keys switches the map on");

  ms.force_flight = false;
  st_check(prog_current_id() != PROG_SORTY && st_map(0x22, true, -1) && st_map(0x22, false, -1),
           "no program runs in the test");
  ms.force_flight = true;

  const uint16_t gear[] = {0x07}, gear_up[] = {0x87};
  st_check(st_map(0x22, true, 1, gear), "G sends the gear key");
  st_check(st_map(0x22, false, 1, gear_up), "G up sends the gear key up");
  st_check(st_map(0x07, true, 0) && st_map(0x07, false, 0), "the old gear key does nothing");
  st_check(st_map(0x1E, true, -1) && st_map(0x1E, false, -1), "other keys pass");
  st_check(st_map(0x22, true, 1, gear) && st_map(0x22, true, 1, gear) &&
               st_map(0x22, false, 1, gear_up),
           "typematic repeat of a mapped key");

  const uint16_t full[] = {0x2A, 0x0D, 0xAA}, full_up[] = {0x8D};
  st_check(st_map(0x24, true, 3, full), "J = full throttle sends Shift + '='");
  st_check(st_map(0x24, false, 1, full_up), "J up sends '=' up");

  const uint16_t flare[] = {0xB8, 0x02, 0x38}, flare_up[] = {0x82};
  st_check(st_map(0x38, true, -1), "Alt goes through");
  st_check(st_map(0x25, true, 3, flare), "Alt+K sends '1' without Alt");
  st_check(st_map(0x25, false, 1, flare_up) && st_map(0x38, false, -1), "Alt+K up");

  st_check(st_map(0x03, true, 0) && st_map(0x03, false, 0), "chaff with no key: '2' dropped");

  const uint16_t up[] = {0x148}, up_break[] = {0x1C8};
  st_check(st_map(0x148, true, 1, up) && st_map(0x148, false, 1, up_break),
           "grey key keeps its E0 prefix");

  bool stale = st_map(0x22, true, 1, gear);
  keymap_focus_lost();
  stale = stale && st_map(0x22, false, -1);
  st_check(stale, "after focus loss a stale break passes");

  ms = saved;
  ms.force_flight = false;
  for (int i = 0; i < KEYMAP_ACTION_COUNT; i++) actions[i].bound = saved_bound[i];
  if (st_fails) return 1;
  std::printf("keymap-test OK\n");
  return 0;
}

// The launcher's key actions: the action table (the game program's own ids,
// order and defaults), key names, refusals, loading, saving and --keys.
#include "launcher/keys.h"

#include "launcher/settings.h"

// Carries key bindings between the stored settings, the dialog and the game's command line as a
// vector of codes, one for each row of this table and in its order. The low seven bits of a code
// are a set-1 scan code and the bits above mark an E0 key or held modifiers, so 0x4019 is Alt+P; 0
// means no key. LoadKeys filters what was stored through the name lookup and the refusals,
// SaveKeys writes a set back, and KeysArgument sends only what differs from the defaults.
const KeyActionDef kKeyActions[kKeyActionCount] = {
    {"stick_up", "Stick up", 0x0148, 0},
    {"stick_down", "Stick down", 0x0150, 0},
    {"stick_left", "Stick left", 0x014B, 0},
    {"stick_right", "Stick right", 0x014D, 0},
    {"throttle_down", "Throttle down (-10)", 0x000C, 0},
    {"throttle_up", "Throttle up (+10)", 0x000D, 0},
    {"throttle_full", "Full throttle", 0x100D, 0},
    {"throttle_idle", "Throttle idle", 0x100C, 0},
    {"wheel_brakes", "Wheel brakes", 0x000B, 0},
    {"gear", "Landing gear", 0x0007, 0},
    {"bay_doors", "Weapon bay doors", 0x0009, 0},
    {"autopilot", "Altitude hold", 0x0008, 0},
    {"flaps", "Flaps / air brake", 0x000A, 0},
    {"time_fast", "Time compression", 0x102C, 0},
    {"time_normal", "Normal time", 0x102D, 0},
    {"kbd_sensitivity", "Keyboard sensitivity", 0x0152, 0},
    {"eject", "Eject", 0x1044, 0},
    {"weapon_select", "Select weapon", 0x0039, 1},
    {"gun", "Gun trigger", 0x000E, 1},
    {"release", "Release weapon", 0x001C, 1},
    {"flare", "Drop flare", 0x0002, 1},
    {"chaff", "Drop chaff", 0x0003, 1},
    {"decoy", "Drop decoy", 0x0006, 1},
    {"ir_jammer", "IR jammer on / off", 0x0004, 1},
    {"ecm_jammer", "ECM jammer on / off", 0x0005, 1},
    {"drop_targets", "Drop targets", 0x0030, 1},
    {"master_mode", "Master mode", 0x003C, 1},
    {"view_front", "Front cockpit", 0x003B, 2},
    {"view_clean", "Front, no cockpit", 0x1035, 2},
    {"view_left", "Left cockpit", 0x1032, 2},
    {"view_right", "Right cockpit", 0x1033, 2},
    {"view_rear", "Rear cockpit", 0x1034, 2},
    {"view_chase", "Chase view", 0x103B, 2},
    {"view_delayed", "Delayed view", 0x103C, 2},
    {"view_side", "Side view", 0x103D, 2},
    {"view_weapon", "Weapon camera", 0x103E, 2},
    {"view_target", "Target view", 0x103F, 2},
    {"view_target_far", "Target view, far", 0x1040, 2},
    {"zoom_in", "Zoom in (map, outside)", 0x002C, 2},
    {"zoom_out", "Zoom out (map, outside)", 0x002D, 2},
    {"look_left", "Sensor look left", 0x0032, 3},
    {"look_right", "Sensor look right", 0x0033, 3},
    {"look_rear", "Sensor look rear", 0x0034, 3},
    {"look_ahead", "Sensor look ahead", 0x0035, 3},
    {"sensor_zoom_in", "Sensor zoom in", 0x001B, 3},
    {"sensor_zoom_out", "Sensor zoom out", 0x001A, 3},
    {"mfd_left", "Left display page", 0x003D, 3},
    {"mfd_weapons", "Weapons display", 0x003F, 3},
    {"mfd_nav", "Navigation display", 0x0041, 3},
    {"mfd_nav_edit", "Navigation, edit waypoints", 0x0042, 3},
    {"mfd_page", "Right display (F10 page)", 0x0044, 3},
    {"flir", "FLIR tint", 0x0040, 3},
    {"hud_mode", "HUD mode", 0x002F, 3},
    {"hud_style", "HUD style", 0x002E, 3},
    {"pause", "Pause", 0x4019, 3},
    {"sound", "Sounds", 0x402F, 3},
};

// The last number of a row in kKeyActions, 0 to 3, matches these headings in order.
const char *const kKeyGroups[kKeyGroupCount] = {
    "Flying", "Weapons and countermeasures", "Views", "Displays and game"};

namespace {

// Cuts off the E0 and modifier bits: 0x0148 becomes 0x48.
constexpr int kScanMask = 0x7F;
// F12, the last entry of the name table; a higher scan code must not index it.
constexpr int kLastNamedScan = 0x58;

// Names of the US PC keyboard by set-1 scan code; null has no name.
const char *const kScanCodeNames[kLastNamedScan + 1] = {
    nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl", "A", "S",
    "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Shift", "\\", "Z", "X", "C", "V",
    "B", "N", "M", ",", ".", "/", "Right Shift", "Keypad *", "Alt", "Space", "Caps Lock", "F1",
    "F2", "F3", "F4", "F5",
    "F6", "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock", "Keypad 7", "Keypad 8", "Keypad 9",
    "Keypad -", "Keypad 4", "Keypad 5", "Keypad 6", "Keypad +", "Keypad 1",
    "Keypad 2", "Keypad 3", "Keypad 0", "Keypad .", nullptr, nullptr, nullptr, "F11", "F12",
};

struct E0Name {
  int scan;
  const char *name;
};

// The same scan code names another key once E0 is set: 0x48 is Keypad 8, with E0 it is Up. Codes
// left out here, such as E0 0x37 or 0x5B, have no name, and so AnswerKeyPress turns those keys
// away.
const E0Name kE0Names[] = {
    {0x1C, "Keypad Enter"}, {0x1D, "Right Ctrl"}, {0x35, "Keypad /"}, {0x38, "Right Alt"},
    {0x47, "Home"},         {0x48, "Up"},         {0x49, "Page Up"},  {0x4B, "Left"},
    {0x4D, "Right"},        {0x4F, "End"},        {0x50, "Down"},     {0x51, "Page Down"},
    {0x52, "Insert"},       {0x53, "Delete"},
};

// Keys the game keeps for itself with Alt, compared as whole codes.
constexpr int kAltQ = 0x4010, kAltEnter = 0x401C, kAltS = 0x401F, kAltB = 0x4030;

}  // namespace

// Doubles as the test for a usable code: null sends LoadKeys to the default and makes
// AnswerKeyPress refuse the key. Modifier bits play no part in the lookup.
const char *ScanCodeName(int code) {
  const int s = code & kScanMask;
  if (code & kKeyE0) {
    for (const E0Name &e : kE0Names) {
      if (e.scan == s) return e.name;
    }
    return nullptr;
  }
  // The mask lets through values up to 0x7F, past the end of the table, so the bound is checked
  // first.
  if (s <= kLastNamedScan) return kScanCodeNames[s];
  return nullptr;
}

// Modifiers come out in a fixed order whatever order they were pressed in. A code without a name
// gives "(none)" even when modifier bits are set.
wxString KeyText(int code) {
  const char *name = ScanCodeName(code);
  if (!name) return "(none)";
  wxString text;
  if (code & kKeyCtrl) text += "Ctrl+";
  if (code & kKeyAlt) text += "Alt+";
  if (code & kKeyShift) text += "Shift+";
  text += name;
  return text;
}

// An empty answer means the key may be used. The tests that look at the scan code alone also catch
// the E0 twin, so Right Ctrl is refused along with Ctrl, and held modifiers don't get round them.
wxString KeyRefusal(int code) {
  const int s = code & kScanMask;
  // No key is a valid choice, which lets an action be left without one.
  if (s == 0x00) return "";
  if (s == 0x1D || s == 0x2A || s == 0x36 || s == 0x38)
    return "Shift, Ctrl and Alt can only be held with another key.";
  if (s == 0x01) return "Esc keeps its job in the game (it shortens the ejection).";
  if (s == 0x3A || s == 0x45 || s == 0x46) return "The lock keys can't be used.";
  // Without the E0 test the arrow keys, which share these scan codes, would be refused too, and
  // with them the default stick keys.
  if (!(code & kKeyE0) && s >= 0x47 && s <= 0x51) return "The keypad keeps its job: it flies the stick.";
  if (code == kAltQ || code == kAltEnter || code == kAltS || code == kAltB)
    return "Alt+Q, Alt+B, Alt+S and Alt+Enter keep their jobs in the game.";
  return "";
}

std::vector<int> DefaultKeys() {
  std::vector<int> keys(kKeyActionCount);
  for (int i = 0; i < kKeyActionCount; i++) keys[i] = kKeyActions[i].defaultCode;
  return keys;
}

std::vector<int> LoadKeys() {
  std::vector<int> keys(kKeyActionCount);
  for (int i = 0; i < kKeyActionCount; i++) {
    const KeyActionDef &a = kKeyActions[i];
    const int stored = ReadSettingInt("Keys", a.id, a.defaultCode);
    // Zero is a key cleared on purpose. It has no name, so without this early exit the check below
    // would bring the default back. The number is tested before masking: 0x8000 masks to 0 but
    // still ends up as the default.
    if (stored == 0) {
      keys[i] = 0;
      continue;
    }
    // Safety: bits the game's --keys list refuses (bit 7, 200h-800h, above
    // 4000h) are dropped before the checks, so a stored code can never make
    // the game refuse the whole list; a code left without a name falls back.
    const int code = stored & kKeyValidMask;
    // Both tests are needed, as KeyRefusal finds nothing wrong with a nameless code such as 0x54.
    // Two actions holding the same key are not looked for here; ApplyKeyChoice settles that when a
    // key is chosen.
    if (!ScanCodeName(code) || !KeyRefusal(code).empty())
      keys[i] = a.defaultCode;
    else
      keys[i] = code;
  }
  return keys;
}

bool SaveKeys(const std::vector<int> &keys) {
  for (int i = 0; i < kKeyActionCount; i++) {
    // Safety: a short set stores the defaults for the actions it lacks.
    const int code = i < static_cast<int>(keys.size()) ? keys[i] : kKeyActions[i].defaultCode;
    // Entries go by id and not by row, so reordering the table keeps stored bindings, while a
    // renamed id loses its own.
    WriteSettingInt("Keys", kKeyActions[i].id, code);
  }
  // Asked once after the whole set, so one answer covers all the writes above.
  return SettingsWritten();
}

// Empty when every key is at its default. With the gun moved to G and the flare key cleared it
// gives "gun=0x22,flare=0x0", in table order. Actions beyond the end of a short vector are left
// out.
wxString KeysArgument(const std::vector<int> &keys) {
  wxString text;
  for (int i = 0; i < kKeyActionCount && i < static_cast<int>(keys.size()); i++) {
    // Safety: only bits the game accepts are sent, whatever the caller holds.
    const int code = keys[i] & kKeyValidMask;
    // Compared after masking, so a stray bit alone doesn't count as a change. No default is 0, so
    // a cleared key is sent and the game doesn't keep its own.
    if (code == kKeyActions[i].defaultCode) continue;
    if (!text.empty()) text += ",";
    text += wxString::Format("%s=0x%X", kKeyActions[i].id, static_cast<unsigned>(code));
  }
  return text;
}

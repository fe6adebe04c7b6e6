// The launcher's key actions: the 56 rebindable flight keys, the names and
// display text of key codes, the refusal rules, [Keys] and the --keys value.
#pragma once
#include <cstdint>
#include <vector>

#include <wx/string.h>

// A KeyCode as the launcher holds it: scan code in bits 0-6, 100h E0 prefix,
// 1000h Shift, 2000h Ctrl, 4000h Alt; 0 is no key.
constexpr int kKeyE0 = 0x0100;
constexpr int kKeyShift = 0x1000;
constexpr int kKeyCtrl = 0x2000;
constexpr int kKeyAlt = 0x4000;
// The bits the game's --keys list accepts.
constexpr int kKeyValidMask = 0x717F;

struct KeyActionDef {
  const char *id;
  const char *label;
  int32_t defaultCode;
  int32_t group;
};

constexpr int kKeyActionCount = 56;
extern const KeyActionDef kKeyActions[kKeyActionCount];

constexpr int kKeyGroupCount = 4;
extern const char *const kKeyGroups[kKeyGroupCount];

const char *ScanCodeName(int code);
wxString KeyText(int code);
wxString KeyRefusal(int code);

std::vector<int> DefaultKeys();
std::vector<int> LoadKeys();
// True when settings.ini holds them (SettingsWritten).
bool SaveKeys(const std::vector<int> &keys);
wxString KeysArgument(const std::vector<int> &keys);

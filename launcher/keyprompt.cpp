// The key prompt's decisions and the Key Bindings dialog's conflict rule,
// apart from the windows, so that they run without a display.
#include <wx/defs.h>

#include "launcher/keys.h"
#include "launcher/keysdialog.h"

namespace {

// X reports a key as its Linux input code plus 8; for the codes 1 to 88
// that input code is the PC set-1 scan code itself.
constexpr unsigned kXKeycodeOffset = 8;
constexpr unsigned kLastPlainInputCode = 88;

struct ExtendedKey {
  unsigned inputCode;
  int code;
};

// The keys a PC keyboard sends with an E0 prefix, by their input codes.
const ExtendedKey kExtendedKeys[] = {
    {96, kKeyE0 | 0x1C},  {97, kKeyE0 | 0x1D},  {98, kKeyE0 | 0x35},  {99, kKeyE0 | 0x37},
    {100, kKeyE0 | 0x38}, {102, kKeyE0 | 0x47}, {103, kKeyE0 | 0x48}, {104, kKeyE0 | 0x49},
    {105, kKeyE0 | 0x4B}, {106, kKeyE0 | 0x4D}, {107, kKeyE0 | 0x4F}, {108, kKeyE0 | 0x50},
    {109, kKeyE0 | 0x51}, {110, kKeyE0 | 0x52}, {111, kKeyE0 | 0x53}, {125, kKeyE0 | 0x5B},
    {126, kKeyE0 | 0x5C}, {127, kKeyE0 | 0x5D},
};

const char *const kUnusableKey = "The game can't use that key.";

}  // namespace

int ScanCodeFromXKeycode(unsigned xKeycode) {
  if (xKeycode <= kXKeycodeOffset) return 0;
  const unsigned input = xKeycode - kXKeycodeOffset;
  if (input <= kLastPlainInputCode) return static_cast<int>(input);
  for (const ExtendedKey &k : kExtendedKeys)
    if (k.inputCode == input) return k.code;
  return 0;
}

PromptAnswer AnswerKeyPress(const KeyPress &press) {
  PromptAnswer answer;
  const bool anyModifier = press.shift || press.ctrl || press.alt || press.meta;
  switch (press.wxKey) {
    case WXK_ESCAPE:
      if (!anyModifier) {
        answer.step = PromptStep::Cancel;
        return answer;
      }
      break;
    case WXK_SHIFT:
    case WXK_ALT:
    case WXK_CONTROL:
    case WXK_WINDOWS_LEFT:
    case WXK_WINDOWS_RIGHT:
    case WXK_WINDOWS_MENU:
      answer.step = PromptStep::Ignore;
      return answer;
    case WXK_PAUSE:
    case WXK_PRINT:
    case WXK_SNAPSHOT:
      answer.step = PromptStep::Message;
      answer.message = kUnusableKey;
      return answer;
    default:
      break;
  }
  int code = 0;
  if (press.wxKey == WXK_NUMLOCK) {
    // Num Lock is refused by its own words, whatever is held with it.
    code = 0x45;
  } else {
    code = ScanCodeFromXKeycode(press.xKeycode);
    if (!ScanCodeName(code)) {
      answer.step = PromptStep::Message;
      answer.message = kUnusableKey;
      return answer;
    }
    if (press.shift) code |= kKeyShift;
    if (press.ctrl) code |= kKeyCtrl;
    if (press.alt) code |= kKeyAlt;
  }
  const wxString refusal = KeyRefusal(code);
  if (refusal.empty()) {
    answer.step = PromptStep::Accept;
    answer.code = code;
  } else {
    answer.step = PromptStep::Message;
    answer.message = KeyText(code) + ": " + refusal;
  }
  return answer;
}

wxString ConflictQuestion(int k, int holder, int index) {
  return wxString::Format("%s is already the key for %s.\n\nUse it for %s instead? %s will have no key.",
                          KeyText(k), kKeyActions[holder].label, kKeyActions[index].label,
                          kKeyActions[holder].label);
}

void ApplyKeyChoice(std::vector<int> &keys, int index, int k,
                    const std::function<bool(int holder)> &ask) {
  if (index < 0 || index >= static_cast<int>(keys.size())) return;
  if (k == -1 || k == keys[index]) return;
  if (k == 0) {
    keys[index] = 0;
    return;
  }
  for (int j = 0; j < static_cast<int>(keys.size()); j++) {
    if (j == index || keys[j] != k) continue;
    if (!ask(j)) return;
    keys[j] = 0;
  }
  keys[index] = k;
}

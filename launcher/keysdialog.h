// The Key Bindings dialog and its key prompt: one button per key action on
// four pages, the keys the game keeps, a reset, and a prompt that waits for
// one key press and answers with its KeyCode.
#pragma once
#include <functional>
#include <vector>

#include <wx/string.h>

class wxWindow;

// The set-1 scan code (E0 prefix at 100h) of a key by its X key code as the
// toolkit reports it; 0 for a key the PC keyboard has no code for.
int ScanCodeFromXKeycode(unsigned xKeycode);

// One key press as the prompt sees it: the toolkit's key code, the X key
// code and the held modifiers.
struct KeyPress {
  int wxKey = 0;
  unsigned xKeycode = 0;
  bool shift = false, ctrl = false, alt = false, meta = false;
};

enum class PromptStep { Cancel, Ignore, Message, Accept };
struct PromptAnswer {
  PromptStep step = PromptStep::Ignore;
  int code = 0;       // the KeyCode taken (Accept)
  wxString message;   // the text shown (Message)
};
// What the prompt does with one key press.
PromptAnswer AnswerKeyPress(const KeyPress &press);

// The conflict question for giving code k to action index while holder has it.
wxString ConflictQuestion(int k, int holder, int index);
// Gives code k to action index of keys: -1 and its own key change nothing, 0
// clears it without a question; every other action holding k is asked about
// in table order (ask returns true for Yes, and the holder loses the key), and
// the first No stops with index unchanged, earlier Yes answers kept.
void ApplyKeyChoice(std::vector<int> &keys, int index, int k,
                    const std::function<bool(int holder)> &ask);

namespace keys {
// -1 cancelled, 0 "No key", else a named KeyCode that passes KeyRefusal.
int AskKey(wxWindow *parent, const wxString &label);
}  // namespace keys

// Runs the Key Bindings dialog on a copy of keys; true after OK with keys
// replaced, false after Cancel with keys untouched.
bool EditKeys(wxWindow *parent, std::vector<int> &keys);

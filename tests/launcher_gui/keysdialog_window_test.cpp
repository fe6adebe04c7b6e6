// The Key Bindings dialog under a real X server: buttons clicked and keys
// pressed through xdotool give the codes the game program's --keys parser
// binds to those keys; a refused key keeps the prompt open with its reason;
// Reset and Cancel; the prompt painted while it waits; a screenshot for a
// person to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/time.h>

#include "fixtures/test_dirs.h"
#include "gui_env.h"
#include "launcher/keys.h"
#include "launcher/keysdialog.h"
#include "platform/keymap.h"

namespace {

wxString TipOf(int action, int code) {
  return wxString::Format("%s: %s. Click to change it.", kKeyActions[action].label, KeyText(code));
}

constexpr int kFrontCockpit = 27;

struct Press {
  int action;
  std::vector<std::string> keys;  // xdotool key names, one press each
  int code;                       // the binding afterwards
  const char *message;            // the prompt's message before the last key, or null
  bool answerYes = false;         // a conflict question comes and is answered Yes
};

// Scan codes of the PC keyboard (set 1): F11/F12 57h/58h, the QWERTY row
// from 10h, and the E0 keys Keypad Enter 1Ch and Home 47h.
const Press kPresses[] = {
    {0, {"F12"}, 0x58, nullptr},
    {17, {"shift+q"}, 0x1000 | 0x10, nullptr},
    {9, {"KP_Enter"}, 0x100 | 0x1C, nullptr},
    {40, {"ctrl+Home"}, 0x2000 | 0x100 | 0x47, nullptr},
    // F1 is Front cockpit's: the question is answered Yes (its default
    // button) with Enter, and Front cockpit is left without a key.
    {2, {"F1"}, 0x3B, nullptr, true},
    // Tab neither moves the focus nor leaves the prompt waiting.
    {3, {"Tab"}, 0x0F, nullptr},
    // The keypad's 8 (its arrow, so no modifier comes with it) is the
    // stick's; Escape then cancels.
    {1, {"KP_Up", "Escape"}, -1, "Keypad 8: The keypad keeps its job: it flies the stick."},
};

// A message wrapped into its lines counts as the message.
bool HasText(wxWindow *w, const wxString &text) {
  for (wxString t : StaticTexts(w)) {
    t.Replace("\n", " ");
    if (t == text) return true;
  }
  return false;
}

int CountLines(const std::string &path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

TEST(KeysDialogWindow, KeysPressedThroughXAreTheGamesCodes) {
  std::vector<int> keys = DefaultKeys();
  const std::string outDir = fx_temp_dir("keyswin");
  const std::string searchOut = outDir + "/search.txt";
  GuiScript script(40000);
  wxTopLevelWindow *dialog = nullptr;
  int pid = -1;
  std::string shot;
  script.Step([&] { return (dialog = ShownWindow("Key Bindings")) != nullptr; });
  for (const Press &p : kPresses) {
    const int before = DefaultKeys()[p.action];
    script.Step([&, before] {
      wxButton *b = FindButtonByTip(dialog, TipOf(p.action, before));
      if (!b) return false;
      // The action's page comes to the front first.
      auto *notebook = dynamic_cast<wxNotebook *>(b->GetParent()->GetParent());
      if (!notebook) return false;
      if (!b->IsShownOnScreen()) {
        notebook->SetSelection(notebook->FindPage(b->GetParent()));
        return false;
      }
      pid = ClickThroughX(b);
      return true;
    });
    for (size_t k = 0; k < p.keys.size(); k++) {
      const std::string key = p.keys[k];
      const bool last = k + 1 == p.keys.size();
      script.Step([&] { return XdotoolDone(pid) && ShownWindow("Press new key"); });
      script.Step([&] {
        wxTopLevelWindow *prompt = ShownWindow("Press new key");
        // The pointer over the prompt holds the X focus on it (no window
        // manager runs).
        pid = ClickThroughX(prompt);
        return true;
      });
      script.Step([&, key] {
        if (!XdotoolDone(pid)) return false;
        pid = StartXdotool({"key", "--clearmodifiers", key});
        return true;
      });
      if (!last) {
        script.Step([&] {
          wxTopLevelWindow *prompt = ShownWindow("Press new key");
          return XdotoolDone(pid) && prompt && HasText(prompt, p.message);
        });
      }
    }
    script.Step([&] { return XdotoolDone(pid) && !ShownWindow("Press new key"); });
    if (p.answerYes) {
      // The question box is the toolkit's own, out of reach of the window
      // list: X is asked for a second shown window of that title, and Enter
      // goes to it under the pointer.
      script.Step([&] {
        if (!XdotoolDone(pid)) return false;
        if (CountLines(searchOut) >= 2) {
          pid = StartXdotool({"key", "Return"});
          return true;
        }
        pid = StartXdotool({"search", "--onlyvisible", "--name", "^Key Bindings$"}, searchOut);
        return false;
      });
      script.Step([&] {
        return XdotoolDone(pid) && FindButtonByTip(dialog, TipOf(p.action, p.code)) != nullptr;
      });
    }
  }
  script.Step([&] {
    shot = SaveScreenshot(dialog, "key_bindings");
    pid = ClickThroughX(FindButtonById(dialog, wxID_OK));
    return true;
  });

  const bool ok = EditKeys(nullptr, keys);
  ASSERT_FALSE(script.TimedOut());
  ASSERT_TRUE(ok);
  EXPECT_FALSE(shot.empty());
  std::vector<int> expected = DefaultKeys();
  for (const Press &p : kPresses)
    if (p.code >= 0) expected[p.action] = p.code;
  expected[kFrontCockpit] = 0;
  EXPECT_EQ(keys, expected);
  // The game program parses the list it is given into exactly these keys.
  keymap_reset();
  ASSERT_TRUE(keymap_parse(KeysArgument(keys).utf8_str().data()));
  for (int i = 0; i < kKeyActionCount; i++)
    EXPECT_EQ(keymap_bound(keymap_action_index(kKeyActions[i].id)), expected[i]) << kKeyActions[i].id;
  keymap_reset();
  fx_remove_tree(outDir);
}

TEST(KeysDialogWindow, ResetShowsTheDefaultsAndCancelKeepsTheBindings) {
  std::vector<int> keys = DefaultKeys();
  keys[0] = 0;
  keys[27] = 0x58;
  const std::vector<int> opened = keys;
  GuiScript script;
  wxTopLevelWindow *dialog = nullptr;
  script.Step([&] { return (dialog = ShownWindow("Key Bindings")) != nullptr; });
  script.Step([&] {
    // Changed bindings show in bold, the others plain.
    wxButton *none = FindButtonByTip(dialog, TipOf(0, 0));
    wxButton *f12 = FindButtonByTip(dialog, TipOf(27, 0x58));
    wxButton *plain = FindButtonByTip(dialog, TipOf(1, DefaultKeys()[1]));
    EXPECT_TRUE(none && f12 && plain);
    if (!none || !f12 || !plain) return true;
    EXPECT_EQ(none->GetLabel(), "(none)");
    EXPECT_EQ(none->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(f12->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_NE(plain->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    wxButton *reset = FindButtonByTip(dialog, "Put every key back as the game has it.");
    wxCommandEvent click(wxEVT_BUTTON, reset->GetId());
    click.SetEventObject(reset);
    reset->ProcessWindowEvent(click);
    return true;
  });
  script.Step([&] {
    const std::vector<int> defaults = DefaultKeys();
    for (int i = 0; i < kKeyActionCount; i++) {
      wxButton *b = FindButtonByTip(dialog, TipOf(i, defaults[i]));
      EXPECT_TRUE(b) << kKeyActions[i].id;
      if (b) {
        EXPECT_NE(b->GetFont().GetWeight(), wxFONTWEIGHT_BOLD) << kKeyActions[i].id;
      }
    }
    static_cast<wxDialog *>(dialog)->EndModal(wxID_CANCEL);
    return true;
  });
  EXPECT_FALSE(EditKeys(nullptr, keys));
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(keys, opened);
}

// The prompt keeps its size whatever message it shows, long or short.
TEST(KeysDialogWindow, PromptKeepsItsSizeWhateverItSays) {
  GuiScript script;
  wxTopLevelWindow *prompt = nullptr;
  wxSize opened;
  wxRect placed;
  int pid = -1;
  script.Step([&] {
    if (!(prompt = ShownWindow("Press new key")) || !prompt->IsShownOnScreen()) return false;
    // Clicked once the window manager has placed it, as the first window
    // the test program shows may be moved after it is mapped: a click at
    // its place before would miss it.
    const wxRect rect = prompt->GetScreenRect();
    if (rect != placed) {
      placed = rect;
      return false;
    }
    // Inside the frame, which the window manager may still be putting
    // around it.
    opened = prompt->GetClientSize();
    pid = ClickThroughX(prompt);
    return true;
  });
  const std::pair<const char *, const char *> presses[] = {
      {"KP_Up", "Keypad 8: The keypad keeps its job: it flies the stick."},
      {"Pause", "The game can't use that key."},
  };
  for (const auto &press : presses) {
    script.Step([&] {
      if (!XdotoolDone(pid)) return false;
      pid = StartXdotool({"key", "--clearmodifiers", press.first});
      return true;
    });
    script.Step([&] {
      if (!XdotoolDone(pid) || !HasText(prompt, press.second)) return false;
      EXPECT_EQ(prompt->GetClientSize(), opened) << press.second;
      return true;
    });
  }
  script.Step([&] {
    static_cast<wxDialog *>(prompt)->EndModal(wxID_CANCEL);
    return true;
  });
  EXPECT_EQ(keys::AskKey(nullptr, "Fire"), -1);
  EXPECT_FALSE(script.TimedOut());
}

// Whether the screen shows something drawn in rect: some pixels light (the
// dialog's face) and some dark (its text), not the black of a window that
// was never painted.
bool PaintedOnScreen(const wxRect &rect) {
  const wxImage image = ScreenImage(rect);
  if (!image.IsOk()) return false;
  const unsigned char *rgb = image.GetData();
  long light = 0, dark = 0;
  const long pixels = static_cast<long>(rect.width) * rect.height;
  for (long i = 0; i < pixels; i++) {
    const int sum = rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2];
    if (sum > 3 * 160) light++;
    if (sum < 3 * 100) dark++;
  }
  return light > pixels / 2 && dark > 0;
}

// Opens the prompt over parent and looks for its paint while it waits;
// round names the try in a failure.
void PromptPaintedOver(wxWindow *parent, int round) {
  GuiScript script;
  wxTopLevelWindow *prompt = nullptr;
  wxLongLong shownAt = 0;
  bool painted = false;
  script.Step([&] {
    prompt = ShownWindow("Press new key");
    if (!prompt || !prompt->IsShownOnScreen()) return false;
    shownAt = wxGetLocalTimeMillis();
    return true;
  });
  script.Step([&] {
    const wxRect client(prompt->ClientToScreen(wxPoint(0, 0)), prompt->GetClientSize());
    painted = PaintedOnScreen(client);
    if (!painted && wxGetLocalTimeMillis() - shownAt < 10000) return false;
    SaveScreenRect(client, "key_prompt_waiting");
    static_cast<wxDialog *>(prompt)->EndModal(wxID_CANCEL);
    return true;
  });
  EXPECT_EQ(keys::AskKey(parent, "Fire"), -1) << round;
  EXPECT_FALSE(script.TimedOut()) << round;
  EXPECT_TRUE(painted) << "the prompt shows nothing 10 s after it opened, try " << round;
}

// The prompt is painted, its texts and buttons showing, while it waits for
// the key, with no key pressed (looked for up to 10 s after it showed: a
// busy machine may paint late; one that never paints while it waits fails).
// It opens over a dialog already on the screen, as the launcher opens it
// over Key Bindings, three times in turn, and each prompt is looked at on
// the screen as it is then (a screen read of the toolkit's gave the first
// prompt's picture again for the second).
TEST(KeysDialogWindow, PromptIsPaintedWhileItWaits) {
  wxDialog parent(nullptr, wxID_ANY, "Prompt's parent", wxDefaultPosition, wxSize(640, 480));
  parent.Centre();
  parent.Show();
  const wxLongLong until = wxGetLocalTimeMillis() + 10000;
  while (!parent.IsShownOnScreen() && wxGetLocalTimeMillis() < until) wxYield();
  ASSERT_TRUE(parent.IsShownOnScreen());
  for (int round = 0; round < 3; round++) PromptPaintedOver(&parent, round);
}

}  // namespace

// The Key Bindings dialog and the key prompt as windows: the layout, the key
// handler that feeds the prompt's decisions and the buttons' refresh.
#include "launcher/keysdialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "launcher/keys.h"
#include "launcher/launcher_parts.h"

namespace {

struct StaticKey {
  const char *keys;
  const char *description;
};

const StaticKey kStaticKeys[] = {
    {"Keypad", "stick, diagonals too (tap twice for full deflection)"},
    {"Alt+Q  Alt+B", "quit requester, boss screen"},
    {"Alt+S  Esc", "re-centre the joystick, shorten the ejection"},
    {"Alt+Enter", "full screen"},
};

class KeysDialog : public wxDialog {
 public:
  KeysDialog(wxWindow *parent, const std::vector<int> &bindings);
  void RefreshButtons();
  void ChangeKey(int index);
  const std::vector<int> &Keys() const { return keys; }

 private:
  std::vector<int> keys;
  std::vector<wxButton *> buttons;
};

KeysDialog::KeysDialog(wxWindow *parent, const std::vector<int> &bindings)
    : wxDialog(parent, wxID_ANY, "Key Bindings", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      keys(bindings) {
  // Safety: a short or long set is brought to the 56 actions, missing ones
  // on their defaults, so no button indexes past the copy.
  if (keys.size() != static_cast<size_t>(kKeyActionCount)) {
    std::vector<int> fixed = DefaultKeys();
    for (size_t i = 0; i < keys.size() && i < fixed.size(); i++) fixed[i] = keys[i];
    keys = fixed;
  }
  buttons.assign(kKeyActionCount, nullptr);
  auto *notebook = new wxNotebook(this, wxID_ANY);
  for (int g = 0; g < kKeyGroupCount; g++) {
    std::vector<int> list;
    for (int i = 0; i < kKeyActionCount; i++)
      if (kKeyActions[i].group == g) list.push_back(i);
    const int n = static_cast<int>(list.size());
    auto *page = new wxPanel(notebook);
    auto *grid = new wxFlexGridSizer(4, FromDIP(4), FromDIP(8));
    auto addPair = [&](int action, bool right) {
      auto *label = new wxStaticText(page, wxID_ANY, kKeyActions[action].label);
      grid->Add(label, 0, wxALIGN_CENTER_VERTICAL | (right ? wxLEFT : 0), right ? FromDIP(12) : 0);
      auto *button = new wxButton(page, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(120), -1));
      button->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent &) { ChangeKey(action); });
      grid->Add(button, 0, wxALIGN_CENTER_VERTICAL);
      buttons[action] = button;
    };
    const int rows = (n + 1) / 2;
    for (int r = 0; r < rows; r++) {
      addPair(list[r], false);
      if (r + rows < n) {
        addPair(list[r + rows], true);
      } else {
        grid->Add(0, 0);
        grid->Add(0, 0);
      }
    }
    auto *pageBox = new wxBoxSizer(wxVERTICAL);
    pageBox->Add(grid, 0, wxALL, FromDIP(8));
    page->SetSizer(pageBox);
    notebook->AddPage(page, kKeyGroups[g], false);
  }

  auto *staticBox = new wxStaticBoxSizer(wxVERTICAL, this, "Static keys");
  auto *staticGrid = new wxFlexGridSizer(2, FromDIP(4), FromDIP(16));
  for (const StaticKey &s : kStaticKeys) {
    staticGrid->Add(new wxStaticText(staticBox->GetStaticBox(), wxID_ANY, s.keys));
    auto *text = new wxStaticText(staticBox->GetStaticBox(), wxID_ANY, s.description);
    text->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    staticGrid->Add(text);
  }
  staticBox->Add(staticGrid, 0, wxALL, FromDIP(8));

  auto *bottom = new wxBoxSizer(wxHORIZONTAL);
  auto *reset = new wxButton(this, wxID_ANY, "&Reset to defaults");
  reset->SetToolTip("Put every key back as the game has it.");
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
    keys = DefaultKeys();
    RefreshButtons();
  });
  bottom->Add(reset, 0, wxALIGN_CENTER_VERTICAL);
  bottom->AddStretchSpacer(1);
  bottom->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER_VERTICAL);

  auto *box = new wxBoxSizer(wxVERTICAL);
  box->Add(notebook, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  box->Add(staticBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  box->Add(bottom, 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(box);
  RefreshButtons();
  CentreOnParent(wxBOTH);
}

void KeysDialog::RefreshButtons() {
  for (int i = 0; i < kKeyActionCount; i++) {
    wxButton *button = buttons[i];
    if (!button) continue;
    const wxString text = KeyText(keys[i]);
    wxString label = text;
    label.Replace("&", "&&");
    button->SetLabel(label);
    button->SetToolTip(wxString::Format("%s: %s. Click to change it.", kKeyActions[i].label, text));
    wxFont font = button->GetParent()->GetFont();
    if (keys[i] != kKeyActions[i].defaultCode) font.MakeBold();
    button->SetFont(font);
  }
}

void KeysDialog::ChangeKey(int index) {
  const int k = keys::AskKey(this, kKeyActions[index].label);
  ApplyKeyChoice(keys, index, k, [this, k, index](int holder) {
    return wxMessageBox(ConflictQuestion(k, holder, index), "Key Bindings",
                        wxYES_NO | wxICON_QUESTION, this) == wxYES;
  });
  RefreshButtons();
}

}  // namespace

namespace keys {

int AskKey(wxWindow *parent, const wxString &label) {
  int result = -1;
  wxDialog dialog(parent, wxID_ANY, "Press new key", wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE);
  auto *box = new wxBoxSizer(wxVERTICAL);
  auto *title = new wxStaticText(&dialog, wxID_ANY, "Press the new key for " + label + ".");
  title->SetFont(dialog.GetFont().Bold());
  box->Add(title, 0, wxLEFT | wxRIGHT | wxTOP, dialog.FromDIP(12));
  auto *hint =
      new wxStaticText(&dialog, wxID_ANY, "Shift, Ctrl or Alt can be held with it. Esc cancels.");
  hint->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  box->Add(hint, 0, wxLEFT | wxRIGHT | wxTOP, dialog.FromDIP(6));
  // The message line has room for two lines and wraps into them, so the
  // prompt keeps its size whatever it says.
  auto *message = new wxStaticText(&dialog, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  message->SetMinSize(wxSize(dialog.FromDIP(100), message->GetTextExtent("Xg\nXg").GetHeight()));
  message->SetForegroundColour(*wxRED);
  box->Add(message, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, dialog.FromDIP(6));
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  auto *noKey = new wxButton(&dialog, wxID_ANY, "&No key");
  noKey->SetToolTip("Leave this action without a key.");
  row->Add(noKey);
  row->AddStretchSpacer(1);
  row->Add(new wxButton(&dialog, wxID_CANCEL, ""));
  box->Add(row, 0, wxEXPAND | wxALL, dialog.FromDIP(12));
  dialog.SetSizerAndFit(box);
  // The widened size is also the prompt's least one: a window manager's
  // frame then goes around it, where the toolkit would otherwise take the
  // frame out of it once the prompt shows and resize it behind its back.
  const wxSize size(std::max(dialog.GetSize().x, dialog.FromDIP(380)), dialog.GetSize().y);
  dialog.SetMinSize(size);
  dialog.SetSize(size);
  dialog.CentreOnParent(wxBOTH);
  // The prompt is drawn as soon as its modal loop runs, before any key is
  // waited for, not whenever the toolkit next gets to it.
  dialog.CallAfter([&dialog] {
    dialog.Refresh();
    dialog.Update();
  });

  noKey->Bind(wxEVT_BUTTON, [&result, &dialog](wxCommandEvent &) {
    result = 0;
    dialog.EndModal(wxID_OK);
  });
  // Every key press stops here, so none reaches a button or moves the focus.
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, message, &result](wxKeyEvent &event) {
    KeyPress press;
    press.wxKey = event.GetKeyCode();
    // The GTK toolkit passes the X key code as the raw flags.
    press.xKeycode = event.GetRawKeyFlags();
    press.shift = event.ShiftDown();
    press.ctrl = event.RawControlDown();
    press.alt = event.AltDown();
    press.meta = event.MetaDown();
    const PromptAnswer answer = AnswerKeyPress(press);
    switch (answer.step) {
      case PromptStep::Cancel:
        dialog.EndModal(wxID_CANCEL);
        break;
      case PromptStep::Ignore:
        break;
      case PromptStep::Message:
        message->SetLabelText(answer.message);
        message->Wrap(message->GetSize().GetWidth());
        break;
      case PromptStep::Accept:
        result = answer.code;
        dialog.EndModal(wxID_OK);
        break;
    }
  });
  dialog.ShowModal();
  return result;
}

}  // namespace keys

bool EditKeys(wxWindow *parent, std::vector<int> &keys) {
  KeysDialog dialog(parent, keys);
  if (dialog.ShowModal() != wxID_OK) return false;
  keys = dialog.Keys();
  return true;
}

bool ShowKeysDialog(wxWindow *parent, std::vector<int> &keys) { return EditKeys(parent, keys); }

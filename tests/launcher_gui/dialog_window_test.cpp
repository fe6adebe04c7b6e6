// The launcher dialog in this process under a real X server: every control
// has a mnemonic letter of its own and its best size in the frame a window
// manager gives the dialog, nothing moves when the warning icon
// shows, a Mac art test says so while it runs, its answer gives way to a
// change of the field made meanwhile, and a long message is shown whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/spinctrl.h>
#include <wx/stockitem.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "fixtures/test_dirs.h"
#include "gui_env.h"
#include "launcher/dialog.h"
#include "launcher/launcher_parts.h"
#include "launcher/macartcheck.h"
#include "launcher/settings.h"
#include "support/read_only_folder.h"
#include "support/window_needs.h"

namespace {

const char *const kRequired[] = {"K390.COM",  "REVAZ.EXE", "HGT_LOGO.EXE", "RIZIVO.EXE",   "RUZOZ.EXE",
                                 "SORTY.EXE", "ZAD.EXE",   "RELAY.EXE",    "PIXDRIVE.EXE", "AUXL.EXE"};
const char *const kFound = "Found the game's files.";
const char *const kNoPictures =
    "Mac cockpit: no Mac cockpit pictures in this file (choose the full game's .sit, not an update).";

bool WriteFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
  return fx_write_file(path, text.data(), text.size()) && chmod(path.c_str(), mode) == 0;
}

template <typename F>
void Walk(wxWindow *w, const F &f) {
  f(w);
  for (wxWindow *c : w->GetChildren()) Walk(c, f);
}

template <typename T>
T *Find(wxWindow *root, const std::function<bool(T *)> &match) {
  T *found = nullptr;
  Walk(root, [&](wxWindow *w) {
    if (auto *t = dynamic_cast<T *>(w); t && !found && match(t)) found = t;
  });
  return found;
}

wxString Unwrapped(const wxString &label) {
  wxString text = label;
  text.Replace("\n", " ");
  return text;
}

class LauncherDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("launcher_dialog");
    ASSERT_FALSE(root.empty());
    game = root + "/game";
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    for (const char *name : kRequired) ASSERT_TRUE(WriteFile(game + "/" + name, "x"));
    program = root + "/k390-vivid";
    // The stand-in game's Mac art test: a second to answer, refusing only
    // archives named refused*.
    ASSERT_TRUE(WriteFile(program,
                          "#!/bin/sh\n[ \"$3\" = --mac-art-test ] || exit 0\nsleep 1\n"
                          "case \"$2\" in */refused*) exit 1;; esac\nexit 0\n",
                          0755));
    archive = root + "/art.sit";
    ASSERT_TRUE(WriteFile(archive, "SIT!"));
    ReleaseSettings();
    SetSettingsDirOverride(wxString::FromUTF8(root + "/settings"));
  }
  void TearDown() override {
    delete dialog;
    ReleaseSettings();
    SetSettingsDirOverride("");
    fx_remove_tree(root);
  }

  void Open(const std::string &extra) {
    SettingsDir();
    ASSERT_TRUE(WriteFile(root + "/settings/settings.ini",
                          "[Game]\nGameFolder=" + game + "\nProgram=" + program + "\n" + extra));
    dialog = new LauncherDialog();
    dialog->Show();
    dialog->Update();
    wxTheApp->Yield();
  }

  wxStaticText *StatusLine() {
    wxStaticText *status = nullptr;
    const auto statusTexts = {kFound, "Mac cockpit:", "This folder", "settings.ini"};
    Walk(dialog, [&](wxWindow *w) {
      auto *t = dynamic_cast<wxStaticText *>(w);
      if (!t || status) return;
      for (const char *start : statusTexts)
        if (t->GetLabel().StartsWith(start)) status = t;
    });
    return status;
  }
  wxButton *Play() { return FindButtonByTip(dialog, "&Play"); }
  wxTextCtrl *FieldWithTip(const char *start) {
    return Find<wxTextCtrl>(dialog, [start](wxTextCtrl *t) { return t->GetToolTipText().StartsWith(start); });
  }
  wxCheckBox *Check(const char *label) {
    return Find<wxCheckBox>(dialog, [label](wxCheckBox *c) { return c->GetLabel() == label; });
  }
  // Runs the event loop (so that the Mac art test may run) until the script
  // is done or 30 s have passed.
  void RunLoop(GuiScript &script) {
    wxGUIEventLoop loop;
    wxTimer poll;
    const wxLongLong end = wxGetLocalTimeMillis() + 30000;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
      if (script.Done() || wxGetLocalTimeMillis() > end) loop.Exit();
    });
    poll.Start(50);
    loop.Run();
    ASSERT_TRUE(script.Done()) << "the script did not end in time";
  }

  LauncherDialog *dialog = nullptr;
  std::string root, game, program, archive;
};

// Each control with a label has its own letter: the three path rows (label
// and Browse), Aspect, Window size, Game speed, the two Options boxes, Render
// scale, Frame rate, the five Vivid boxes, About, Key Bindings, Play and the
// stock Close button, whose letter is the one the toolkit shows with it.
TEST_F(LauncherDialogTest, EveryControlHasItsOwnMnemonic) {
  Open("");
  std::map<wxUniChar, wxString> letters;
  int labelled = 0;
  Walk(dialog, [&](wxWindow *w) {
    auto *control = dynamic_cast<wxControl *>(w);
    if (!control) return;
    wxString label = control->GetLabel();
    if (dynamic_cast<wxButton *>(w) && wxIsStockID(w->GetId()) &&
        (label.empty() || label == wxGetStockLabel(w->GetId(), wxSTOCK_NOFLAGS))) {
      label = wxGetStockLabel(w->GetId(), wxSTOCK_WITH_MNEMONIC);
    }
    for (size_t i = 0; i + 1 < label.length(); i++) {
      if (label[i] != '&') continue;
      if (label[i + 1] == '&') {
        i++;
        continue;
      }
      labelled++;
      const wxUniChar letter = wxString(label[i + 1]).Lower()[0];
      EXPECT_EQ(letters.count(letter), 0u) << "\"" << label << "\" and \"" << letters[letter] << "\"";
      letters[letter] = label;
      break;
    }
  });
  EXPECT_EQ(labelled, 22);
  EXPECT_EQ(letters.size(), 22u);
  EXPECT_EQ(letters['c'], "&Close");
}

// Under a window manager, once it has framed the dialog, every control has
// at least its best size and lies inside the dialog: the frame is added to
// the dialog, never taken out of its contents.
TEST_F(LauncherDialogTest, EveryControlHasItsBestSizeInsideTheFrame) {
  Open("");
  const bool managed = std::getenv("K390_TEST_WM") != nullptr;
  // The frame is known when the window manager has told its extents.
  for (int i = 0; i < 300 && (!dialog->IsShownOnScreen() || (managed && dialog->GetSize() == dialog->GetClientSize()));
       i++) {
    wxMilliSleep(10);
    wxTheApp->Yield();
  }
  ASSERT_TRUE(dialog->IsShownOnScreen());
  if (managed) {
    ASSERT_NE(dialog->GetSize(), dialog->GetClientSize()) << "no frame after 3 s";
  }
  for (int i = 0; i < 20; i++) {
    wxMilliSleep(10);
    wxTheApp->Yield();
  }
  const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
  int controls = 0;
  Walk(dialog, [&](wxWindow *w) {
    auto *control = dynamic_cast<wxControl *>(w);
    if (!control || !control->IsShown()) return;
    controls++;
    const wxSize size = control->GetSize(), best = control->GetBestSize();
    const wxString what = control->GetLabel().empty() ? wxString(control->GetClassInfo()->GetClassName())
                                                      : control->GetLabel();
    EXPECT_GE(size.x, best.x) << what;
    EXPECT_GE(size.y, best.y) << what;
    const wxRect at(dialog->ScreenToClient(control->GetScreenPosition()), size);
    EXPECT_TRUE(client.Contains(at)) << what << " at " << at.x << "," << at.y << " " << at.width << "x"
                                     << at.height;
  });
  EXPECT_GT(controls, 30);
}

// The icon's place is kept while it is hidden: the status line and every
// control below it stay where they are when a problem shows.
TEST_F(LauncherDialogTest, NothingMovesWhenTheWarningIconShows) {
  Open("");
  wxStaticText *status = StatusLine();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->GetLabel(), kFound);
  auto *aspect = Find<wxChoice>(dialog, [](wxChoice *c) { return c->GetString(0).StartsWith("4:3"); });
  ASSERT_TRUE(aspect);
  // Places are taken from the layout, inside the dialog: the window manager
  // may still move the whole dialog while it places it, which moves nothing
  // in it.
  const auto inDialog = [&](wxWindow *w) {
    wxPoint at;
    for (; w && w != dialog; w = w->GetParent()) at += w->GetPosition();
    return at;
  };
  const wxPoint statusAt = inDialog(status), aspectAt = inDialog(aspect);
  // The size inside the frame, which the window manager may put around the
  // dialog meanwhile.
  const wxSize size = dialog->GetClientSize();
  FieldWithTip("The folder with")->SetValue(wxString::FromUTF8(root + "/nothing"));
  wxTheApp->Yield();
  EXPECT_EQ(Unwrapped(status->GetLabel()), "This folder needs the game's files: K390.COM is missing.");
  EXPECT_FALSE(Play()->IsEnabled());
  EXPECT_EQ(inDialog(status), statusAt);
  EXPECT_EQ(inDialog(aspect), aspectAt);
  EXPECT_EQ(dialog->GetClientSize(), size);
}

// Ticking Mac cockpit starts the archive's test: the status line says so
// and Play is off while it runs. The field changed meanwhile is what the
// status then follows, not the answer of the test that was running; a long
// answer is wrapped into the line, never cut.
TEST_F(LauncherDialogTest, MacArtTestShowsAndGivesWayToTheFieldsFinalText) {
  Open("MacArt=" + archive + "\nMacCockpit=0\n");
  wxStaticText *status = StatusLine();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->GetLabel(), kFound);
  wxCheckBox *cockpit = Check("Mac cockp&it");
  wxTextCtrl *art = FieldWithTip("Your own copy");
  ASSERT_TRUE(cockpit && art);
  const std::string refused = root + "/refused.sit";
  ASSERT_TRUE(WriteFile(refused, "SIT!"));

  GuiScript script(30000);
  script.Step([&] {
    dialog->CallAfter([&] {
      cockpit->SetValue(true);
      wxCommandEvent tick(wxEVT_CHECKBOX, cockpit->GetId());
      tick.SetEventObject(cockpit);
      tick.SetInt(1);
      cockpit->ProcessWindowEvent(tick);
    });
    return true;
  });
  script.Step([&] {
    if (!MacArtCheckRunning()) return false;
    EXPECT_EQ(Unwrapped(status->GetLabel()), kMacArtCheckingMessage);
    EXPECT_FALSE(Play()->IsEnabled());
    art->SetValue(wxString::FromUTF8(root + "/gone.sit"));
    return true;
  });
  script.Step([&] {
    if (MacArtCheckRunning()) return false;
    EXPECT_EQ(Unwrapped(status->GetLabel()), "Mac cockpit: the Mac art file isn't there.");
    EXPECT_FALSE(Play()->IsEnabled());
    dialog->CallAfter([&] { art->SetValue(wxString::FromUTF8(refused)); });
    return true;
  });
  script.Step([&] { return MacArtCheckRunning(); });
  script.Step([&] {
    if (MacArtCheckRunning()) return false;
    EXPECT_EQ(Unwrapped(status->GetLabel()), kNoPictures);
    EXPECT_FALSE(Play()->IsEnabled());
    SaveScreenshot(dialog, "launcher_long_message");
    // Every line of the wrapped message fits the status line's width and
    // all of them its height.
    const wxArrayString lines = wxSplit(status->GetLabel(), '\n', 0);
    int height = 0;
    for (const wxString &line : lines) {
      const wxSize extent = status->GetTextExtent(line);
      EXPECT_LE(extent.x, status->GetSize().x) << line;
      height += extent.y;
    }
    EXPECT_LE(height, status->GetSize().y);
    return true;
  });
  RunLoop(script);
}

// A damaged settings.ini is named on the status line, with the copy it is
// kept in, before what the status check says; Play stays on when the game
// is found, and the values that could be read are shown.
TEST_F(LauncherDialogTest, DamagedSettingsAreNamedOnTheStatusLine) {
  SettingsDir();
  ASSERT_TRUE(WriteFile(root + "/settings/settings.ini",
                        "[Game\nGameFolder=" + game + "\nProgram=" + program + "\nFrameTicks=12\n"));
  dialog = new LauncherDialog();
  dialog->Show();
  wxTheApp->Yield();
  wxStaticText *status = StatusLine();
  ASSERT_TRUE(status);
  EXPECT_EQ(Unwrapped(status->GetLabel()),
            wxString("settings.ini was damaged: kept as settings.ini.bad; the rest was read. ") + kFound);
  EXPECT_TRUE(Play()->IsEnabled());
  auto *spin = Find<wxSpinCtrl>(dialog, [](wxSpinCtrl *) { return true; });
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->GetValue(), 12);
}

// Settings that cannot be saved are named on the status line as the dialog
// opens, before what the status check says, and Play stays on when the game
// is found: a file where the folder should be, a settings.ini that is a link
// to nothing (both read as defaults, so the fields are filled in here) and a
// read-only folder, whose stored values are shown.
TEST_F(LauncherDialogTest, SettingsThatCannotBeSavedAreNamedOnTheStatusLine) {
  const std::string plain = root + "/plain", linked = root + "/linked";
  ASSERT_TRUE(WriteFile(plain, "not a folder"));
  ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
  ASSERT_EQ(symlink((root + "/gone/k390.ini").c_str(), (linked + "/settings.ini").c_str()), 0);
  struct Row {
    std::string folder, reason;
  };
  const Row rows[] = {
      {plain, std::strerror(ENOTDIR)},
      {linked, std::string("a link that leads to no file (") + std::strerror(ENOENT) + ")"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.folder);
    delete dialog;
    ReleaseSettings();
    SetSettingsDirOverride(wxString::FromUTF8(r.folder));
    dialog = new LauncherDialog();
    dialog->Show();
    wxTheApp->Yield();
    FieldWithTip("The folder with")->SetValue(wxString::FromUTF8(game));
    FieldWithTip("k390-vivid")->SetValue(wxString::FromUTF8(program));
    wxTheApp->Yield();
    wxStaticText *status = StatusLine();
    ASSERT_TRUE(status);
    EXPECT_EQ(Unwrapped(status->GetLabel()).utf8_string(),
              "settings.ini can't be saved: " + r.reason + ". " + kFound);
    EXPECT_TRUE(Play()->IsEnabled());
  }

  delete dialog;
  dialog = nullptr;
  ReleaseSettings();
  SetSettingsDirOverride(wxString::FromUTF8(root + "/settings"));
  SettingsDir();
  ASSERT_TRUE(WriteFile(root + "/settings/settings.ini",
                        "[Game]\nGameFolder=" + game + "\nProgram=" + program + "\nFrameTicks=12\n"));
  ReadOnlyFolder readOnly(root + "/settings");
  K390_NEEDS(readOnly.ok(), "a folder made read-only (a bind mount or the immutable flag, for root)");
  dialog = new LauncherDialog();
  dialog->Show();
  for (int i = 0; i < 30; i++) {
    wxMilliSleep(20);
    wxTheApp->Yield();
  }
  SaveScreenshot(dialog, "launcher_settings_read_only");
  wxStaticText *status = StatusLine();
  ASSERT_TRUE(status);
  EXPECT_EQ(Unwrapped(status->GetLabel()).utf8_string(),
            "settings.ini can't be saved: " + readOnly.Reason() + ". " + kFound);
  EXPECT_TRUE(Play()->IsEnabled());
  auto *spin = Find<wxSpinCtrl>(dialog, [](wxSpinCtrl *) { return true; });
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->GetValue(), 12);
}

}  // namespace

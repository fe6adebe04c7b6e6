// The launcher dialog: its layout, the settings read into its controls and
// written back on close, the pickers, the status line and the Play start.
#include "launcher/dialog.h"

#include <unistd.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/generic/statbmpg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <memory>

#include "launcher/about.h"
#include "launcher/gamefiles.h"
#include "launcher/keys.h"
#include "launcher/launcher_parts.h"
#include "launcher/macartcheck.h"
#include "launcher/playboxes.h"
#include "launcher/status.h"

namespace {

const char *const kTitle = "K-390V Vivid";

// browseLabel is the Browse button's: each row's has a letter of its own.
wxTextCtrl *AddPathRow(wxWindow *parent, wxFlexGridSizer *grid, const wxString &label,
                       const wxString &textTip, wxButton **browse, const wxString &iconTip,
                       const wxString &browseLabel) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  auto *text = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, parent->FromDIP(wxSize(300, -1)));
  text->SetToolTip(textTip);
  row->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, parent->FromDIP(8));
  *browse = new wxButton(parent, wxID_ANY, browseLabel);
  row->Add(*browse, 0, wxALIGN_CENTER_VERTICAL);
  auto *icon = new wxStaticBitmap(parent, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MENU));
  icon->SetToolTip(iconTip);
  row->Add(icon, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRESERVE_SPACE_EVEN_IF_HIDDEN, parent->FromDIP(6));
  if (iconTip.empty()) icon->Hide();
  grid->Add(row, 1, wxEXPAND);
  return text;
}

wxCheckBox *AddCheck(wxWindow *parent, const wxString &label, const wxString &tip) {
  auto *check = new wxCheckBox(parent, wxID_ANY, label);
  check->SetToolTip(tip);
  return check;
}

}  // namespace

// The dialog can be made larger (never smaller than its contents need): the
// path fields take the width, and a window manager that frames it otherwise
// than the toolkit guessed cannot squeeze a control below its best size.
LauncherDialog::LauncherDialog()
    : wxDialog(nullptr, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER) {
  SetIcons(MakeAppIcons());
  const int M = FromDIP(12), G = FromDIP(8), I = FromDIP(4);

  // Game files box.
  auto *filesBox = new wxStaticBoxSizer(wxVERTICAL, this, "Game files");
  wxWindow *files = filesBox->GetStaticBox();
  auto *pathGrid = new wxFlexGridSizer(2, G, G);
  pathGrid->AddGrowableCol(1);
  wxButton *folderBrowse = nullptr, *programBrowse = nullptr;
  folderText = AddPathRow(files, pathGrid, "&Folder:",
                          "The folder with the original game's files (K390.COM, RUZOZ.EXE, SORTY.EXE and the rest).",
                          &folderBrowse,
                          "The game saves its pilot roster and preferences in this folder, so it must be "
                          "writable (not under Program Files).",
                          "&Browse...");
  programText = AddPathRow(files, pathGrid, "Pro&gram:", "k390-vivid, the game.", &programBrowse, "", "B&rowse...");
  filesBox->Add(pathGrid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, G);
  auto *statusRow = new wxBoxSizer(wxHORIZONTAL);
  warnIcon = new wxGenericStaticBitmap(files, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MENU));
  // The icon's place is kept while it is hidden, so nothing moves when it shows.
  statusRow->Add(warnIcon, 0, wxALIGN_TOP | wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN, I);
  // The status line has room for two lines, into which every message is
  // wrapped: the dialog keeps its size whatever the status says, and the
  // tooltip holds the message too.
  statusText = new wxStaticText(files, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  statusText->SetMinSize(wxSize(FromDIP(120), statusText->GetTextExtent("Xg\nXg").GetHeight()));
  statusRow->Add(statusText, 1, wxALIGN_TOP);
  statusText->Bind(wxEVT_SIZE, [this](wxSizeEvent &event) {
    ShowStatusLine();
    event.Skip();
  });
  filesBox->Add(statusRow, 0, wxEXPAND | wxALL, G);

  warnIcon->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &) {
    if (macArtLink) OpenMacReleasePage();
  });
  auto onPathText = [this](wxCommandEvent &) {
    if (!loading) UpdateStatus();
  };
  folderText->Bind(wxEVT_TEXT, onPathText);
  programText->Bind(wxEVT_TEXT, onPathText);
  folderBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { BrowseGameFolder(); });
  programBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { BrowseProgram(); });

  // Options box.
  auto *optionsBox = new wxStaticBoxSizer(wxVERTICAL, this, "Options");
  wxWindow *options = optionsBox->GetStaticBox();
  auto *optionGrid = new wxFlexGridSizer(2, G, G);
  optionGrid->Add(new wxStaticText(options, wxID_ANY, "&Aspect:"), 0, wxALIGN_CENTER_VERTICAL);
  aspectChoice = new wxChoice(options, wxID_ANY);
  aspectChoice->Append("4:3 (as on a VGA monitor)");
  aspectChoice->Append("1:1 (square pixels)");
  // The year is the original release's, as the About box gives it.
  aspectChoice->SetToolTip(
      "4:3 stretches the 320x200 picture to a 4:3 area like the monitors of 1993; 1:1 shows it with "
      "square pixels.");
  optionGrid->Add(aspectChoice, 0, wxALIGN_CENTER_VERTICAL);
  optionGrid->Add(new wxStaticText(options, wxID_ANY, "Window si&ze:"), 0, wxALIGN_CENTER_VERTICAL);
  windowSizeChoice = new wxChoice(options, wxID_ANY);
  windowSizeChoice->SetToolTip("The window's size when the game starts. Alt+Enter switches to full screen.");
  optionGrid->Add(windowSizeChoice, 0, wxALIGN_CENTER_VERTICAL);
  optionGrid->Add(new wxStaticText(options, wxID_ANY, "Game &speed:"), 0, wxALIGN_CENTER_VERTICAL);
  auto *speedRow = new wxBoxSizer(wxHORIZONTAL);
  gameSpeedSpin = new wxSpinCtrl(options, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(64, -1)),
                                 wxSP_ARROW_KEYS, 0, 20, 7);
  // GTK's spin control has its two buttons beside the field, which 64
  // pixels cannot hold: it gets the width two digits need with them.
  gameSpeedSpin->SetInitialSize(gameSpeedSpin->GetSizeFromTextSize(gameSpeedSpin->GetTextExtent("00")));
  gameSpeedSpin->SetToolTip("Retrace ticks (70 a second) each frame takes at least in flight.");
  speedRow->Add(gameSpeedSpin, 0, wxALIGN_CENTER_VERTICAL);
  optionGrid->Add(speedRow, 0, wxALIGN_CENTER_VERTICAL);
  optionsBox->Add(optionGrid, 0, wxLEFT | wxRIGHT | wxTOP, G);
  fullscreenCheck = AddCheck(options, "Start in fu&ll screen",
                             "Alt+Enter switches between full screen and a window in the game.");
  optionsBox->Add(fullscreenCheck, 0, wxLEFT | wxRIGHT | wxTOP, G);
  soundCheck = AddCheck(options, "S&ound",
                        "AdLib music and effects; off runs the game silently. Whatever sound device the "
                        "game's setup chose is played as AdLib in this version.");
  optionsBox->Add(soundCheck, 0, wxALL, G);
  aspectChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent &) { FillWindowSizes(); });

  // Vivid box.
  auto *vividBox = new wxStaticBoxSizer(wxVERTICAL, this, "Vivid");
  wxWindow *vivid = vividBox->GetStaticBox();
  auto *vividGrid = new wxFlexGridSizer(2, G, G);
  renderScaleLabel = new wxStaticText(vivid, wxID_ANY, "Ren&der scale:");
  vividGrid->Add(renderScaleLabel, 0, wxALIGN_CENTER_VERTICAL);
  renderScaleChoice = new wxChoice(vivid, wxID_ANY);
  renderScaleChoice->Append("Auto");
  for (int n = 1; n <= 8; n++) renderScaleChoice->Append(wxString::Format(L"%d\u00D7", n));
  renderScaleChoice->SetToolTip(
      "How many times finer than the original 320x200 the 3D view and the displays are drawn; Auto "
      "picks it from the window size.");
  vividGrid->Add(renderScaleChoice, 0, wxALIGN_CENTER_VERTICAL);
  frameRateLabel = new wxStaticText(vivid, wxID_ANY, "Frame ra&te:");
  vividGrid->Add(frameRateLabel, 0, wxALIGN_CENTER_VERTICAL);
  frameRateChoice = new wxChoice(vivid, wxID_ANY);
  for (const char *entry : {"Monitor", "60", "30", "Off"}) frameRateChoice->Append(entry);
  frameRateChoice->SetToolTip(
      "How many pictures a second the game draws: Monitor follows the screen's refresh; 60 and 30 draw "
      "at that rate; Off draws one picture per game step.");
  vividGrid->Add(frameRateChoice, 0, wxALIGN_CENTER_VERTICAL);
  vividBox->Add(vividGrid, 0, wxLEFT | wxRIGHT | wxTOP, G);
  wideCheck = AddCheck(vivid, "&Wide view",
                       "Shows more of the world to the left and right of the original 4:3 picture on a wider window.");
  smoothShadingCheck = AddCheck(vivid, "Smoot&h distance shading",
                                "Fades objects and ground into the distance smoothly instead of in the original's steps.");
  trueNightCheck = AddCheck(vivid, "True &night",
                            "Makes night flights really dark: a near black sky and ground and objects fading "
                            "into the dark with distance.");
  macCockpitCheck = AddCheck(vivid, "Mac cockp&it",
                             "The cockpit and side views of the Mac release, from the Mac art folder below.");
  for (wxCheckBox *check : {wideCheck, smoothShadingCheck, trueNightCheck, macCockpitCheck}) {
    vividBox->Add(check, 0, wxLEFT | wxRIGHT | wxTOP, G);
  }
  auto *artGrid = new wxFlexGridSizer(2, G, G);
  artGrid->AddGrowableCol(1);
  macArtText = AddPathRow(vivid, artGrid, "&Mac art:",
                          "Your own copy of the Mac release: its StuffIt archive (e.g. "
                          "k390v_glass_meridian.sit), or a folder made from it with tools/mac_art (see the README).",
                          &macArtBrowse, "", "Brows&e...");
  macArtLabel = artGrid->GetItem(static_cast<size_t>(0))->GetWindow();
  vividBox->Add(artGrid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, G);
  classicCheck = AddCheck(vivid, "Classic (all &Vivid options off)",
                          "Plays exactly like the original 320x200 game, whatever the other Vivid options say.");
  vividBox->Add(classicCheck, 0, wxALL, G);
  macCockpitCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent &) { UpdateEnabled(); });
  macArtBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { BrowseMacArt(); });
  macArtText->Bind(wxEVT_TEXT, [this](wxCommandEvent &) {
    if (!loading) UpdateStatus();
  });
  classicCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent &) { UpdateEnabled(); });

  // Buttons row.
  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  auto *about = new wxButton(this, wxID_ABOUT, "Abo&ut");
  buttons->Add(about, 0, wxRIGHT, G);
  auto *keysButton = new wxButton(this, wxID_ANY, "&Key Bindings...");
  keysButton->SetToolTip("Choose the keys for flying, weapons, views and the displays.");
  buttons->Add(keysButton);
  buttons->AddStretchSpacer(1);
  playButton = new wxButton(this, wxID_ANY, "&Play");
  buttons->Add(playButton, 0, wxRIGHT, G);
  // The stock Close button shows the toolkit's own label, whose letter is C.
  auto *close = new wxButton(this, wxID_CLOSE, "Close");
  buttons->Add(close);
  playButton->SetDefault();
  SetEscapeId(wxID_CLOSE);
  about->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { ShowAboutBox(this); });
  keysButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
    if (!ShowKeysDialog(this, keyCodes) || SaveKeys(keyCodes)) return;
    NoteSaveFailure();
    ShowSaveFailure();
  });
  playButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnPlay(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Close(false); });

  auto *main = new wxBoxSizer(wxVERTICAL);
  main->Add(filesBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, M);
  main->Add(optionsBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, M);
  main->Add(vividBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, M);
  // Room the dialog is given beyond its contents goes above the buttons row,
  // which stays at the bottom.
  main->AddStretchSpacer(1);
  main->Add(buttons, 0, wxEXPAND | wxALL, M);
  SetSizer(main);

  // Fill the controls from the settings (clamped as they are read) without
  // text events.
  const GameSettings s = GameSettings::Load();
  folderText->ChangeValue(PathForField(s.gameFolder, DefaultGameFolder()));
  programText->ChangeValue(PathForField(s.program, DefaultProgramPath()));
  aspectChoice->SetSelection(s.aspect43 ? 0 : 1);
  FillWindowSizes();
  windowSizeChoice->SetSelection(s.scale - 1);
  fullscreenCheck->SetValue(s.fullscreen);
  soundCheck->SetValue(s.sound);
  gameSpeedSpin->SetValue(s.frameTicks);
  renderScaleChoice->SetSelection(s.renderScale);
  frameRateChoice->SetSelection(s.frameRate);
  wideCheck->SetValue(s.wide);
  smoothShadingCheck->SetValue(s.smoothShading);
  trueNightCheck->SetValue(s.trueNight);
  classicCheck->SetValue(s.classic);
  macArtText->ChangeValue(s.macArt);
  macCockpitCheck->SetValue(s.macCockpit);
  UpdateEnabled();
  keyCodes = LoadKeys();
  loading = false;
  UpdateStatus();

  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent &event) {
    if (event.GetActive() && !closing) UpdateStatus();
    event.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) {
    // Safety: from the first close on no status check runs, whatever the
    // dialog is sent after it (a window manager hands it the focus again
    // when its close key is let go): a Mac art test started then would
    // pump the events, and with them the idle time that deletes the dialog
    // under the check that waits.
    closing = true;
    // A close asked for while the Mac art test runs (its wait handles the
    // events) ends the test; the status check that waits for it closes the
    // dialog once it has returned, so the dialog outlives that check. Until
    // then it takes no input.
    if (MacArtCheckRunning()) {
      Disable();
      StopMacArtCheck();
      return;
    }
    if (closed) return;
    closed = true;
    // Safety: settings that could not be saved are told before the dialog
    // goes (the values are lost with it), unless a signal ends the
    // launcher: then the error stream alone says so, and nothing waits for
    // the user.
    SaveSettings();
    if (!signalClose) ShowSaveFailure();
    // Off the screen at once, so nothing reaches it while it waits to go.
    Hide();
    Destroy();
    // The dialog goes in the next idle time; a Mac art test's event pump
    // (which this close may follow) leaves the idle processing suspended
    // until some later event, so it is woken here, not left to chance.
    wxWakeUpIdle();
  });

  // The dialog's least size is the one its contents need (as Fit gives it):
  // a window manager then gives the dialog room for its frame on top of it,
  // where the toolkit would otherwise take the frame out of that size and
  // squash the buttons row.
  GetSizer()->SetSizeHints(this);
  if (!RestoreWindowPosition("Game", this)) Centre(wxBOTH);
  KeepPlaceUntilPainted(this);
}

LauncherDialog::~LauncherDialog() = default;

void LauncherDialog::FillWindowSizes() {
  const int selected = windowSizeChoice->GetSelection();
  const int step = aspectChoice->GetSelection() == 1 ? 200 : 240;
  windowSizeChoice->Clear();
  for (int i = 1; i <= 6; i++) {
    windowSizeChoice->Append(wxString::Format(L"%d \u00D7 %d", 320 * i, step * i));
  }
  windowSizeChoice->SetSelection(selected == wxNOT_FOUND ? 2 : selected);
}

void LauncherDialog::UpdateStatus() {
  if (closing) return;
  for (;;) {
    const unsigned round = ++statusRound;
    bool ranTest = false;
    const wxString program = ResolveSettingPath(programText->GetValue(), GetLauncherDir());
    const Status status =
        DecideStatus(folderText->GetValue(), programText->GetValue(), classicCheck->GetValue(),
                     macCockpitCheck->GetValue(), GetLauncherDir(), [this, &program, &ranTest]() {
                       const wxString art = macArtText->GetValue().Strip(wxString::both);
                       if (art.empty()) return wxString("Mac cockpit: choose the Mac release's .sit archive.");
                       return CheckMacArt(ResolveSettingPath(art, GetLauncherDir()), program, [this, &ranTest]() {
                         ranTest = true;
                         ApplyStatus({StatusKind::MacArt, kMacArtCheckingMessage}, false);
                       });
                     });
    // A close came while the Mac art test ran: the check that ran it ends
    // the close, any other leaves the dialog as it is.
    if (closing) {
      if (ranTest) Close(true);
      return;
    }
    // Another check ran while the Mac art test did (a field changed, the
    // dialog was activated): this answer may be for texts the fields no
    // longer hold, so the status is decided again from what they hold now.
    if (round == statusRound) {
      ApplyStatus(status, true);
      return;
    }
  }
}

void LauncherDialog::ApplyStatus(const Status &status, bool link) {
  const bool found = status.kind == StatusKind::Found;
  statusMessage = status.text;
  // Settings that cannot be kept are told, but are no reason to hold the
  // game back: Play follows the status alone.
  wxString note = SettingsDamageNote();
  const wxString unwritable = SettingsWriteNote();
  if (!unwritable.empty()) note = note.empty() ? unwritable : note + " " + unwritable;
  if (!note.empty()) statusMessage = note + " " + statusMessage;
  warnIcon->Show(!found || !note.empty());
  macArtLink = link && status.kind == StatusKind::MacArt;
  warnIcon->SetCursor(macArtLink ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
  warnIcon->SetToolTip(macArtLink ? "Get the Mac release at the Internet Archive" : "");
  ShowStatusLine();
  statusText->SetToolTip(found && note.empty() ? wxString() : statusMessage);
  playButton->Enable(found);
  Layout();
}

void LauncherDialog::ShowStatusLine() {
  statusText->SetLabelText(statusMessage);
  const int width = statusText->GetSize().GetWidth();
  if (width > 0) statusText->Wrap(width);
}

void LauncherDialog::UpdateEnabled() {
  const bool vivid = !classicCheck->GetValue();
  for (wxWindow *w : std::initializer_list<wxWindow *>{renderScaleLabel, renderScaleChoice, frameRateLabel,
                                                       frameRateChoice, wideCheck, smoothShadingCheck,
                                                       trueNightCheck, macCockpitCheck}) {
    w->Enable(vivid);
  }
  const bool art = vivid && macCockpitCheck->GetValue();
  for (wxWindow *w : std::initializer_list<wxWindow *>{macArtLabel, macArtText, macArtBrowse}) w->Enable(art);
  if (!loading) UpdateStatus();
}

GameSettings LauncherDialog::FromControls() const {
  GameSettings s;
  s.gameFolder = folderText->GetValue();
  s.program = programText->GetValue();
  s.aspect43 = aspectChoice->GetSelection() != 1;
  s.scale = windowSizeChoice->GetSelection() + 1;
  s.fullscreen = fullscreenCheck->GetValue();
  s.sound = soundCheck->GetValue();
  s.frameTicks = gameSpeedSpin->GetValue();
  s.renderScale = renderScaleChoice->GetSelection();
  s.frameRate = frameRateChoice->GetSelection();
  s.wide = wideCheck->GetValue();
  s.smoothShading = smoothShadingCheck->GetValue();
  s.trueNight = trueNightCheck->GetValue();
  s.classic = classicCheck->GetValue();
  s.macArt = macArtText->GetValue();
  s.macCockpit = macCockpitCheck->GetValue();
  return s;
}

bool LauncherDialog::SaveSettings() {
  GameSettings s = FromControls();
  s.gameFolder = PathForStore(s.gameFolder, DefaultGameFolder());
  s.program = PathForStore(s.program, DefaultProgramPath());
  s.Save();
  SaveWindowPosition("Game", this);
  // Every write flushes the whole file, so one answer stands for the save:
  // one save, one line and one box, however many of its writes failed.
  if (SettingsWritten()) return true;
  NoteSaveFailure();
  return false;
}

void LauncherDialog::NoteSaveFailure() {
  saveFailure = SettingsSaveFailure();
  std::fprintf(stderr, "k390-vivid-launcher: %s\n", saveFailure.utf8_string().c_str());
}

void LauncherDialog::ShowSaveFailure() {
  if (saveFailure.empty()) return;
  const wxString message = saveFailure;
  saveFailure.clear();
  // Above every window, as Play's boxes are: the window of a game that Play
  // started a moment ago may still be on its way.
  wxMessageBox(message, kTitle, wxOK | wxICON_ERROR | wxSTAY_ON_TOP, this);
}

void LauncherDialog::CloseOnSignal(bool modalOpen) {
  signalClose = true;
  if (!modalOpen) {
    Close(false);
    return;
  }
  // Safety: the loop of a modal dialog or message box cannot be ended from
  // here for every kind the toolkit has (a native message box runs its
  // own), and a signal that ends the launcher must not wait for the user:
  // the close's work is done here (the Mac art test ended, the settings
  // saved unless the close that runs saved them) and the process ends.
  KillMacArtCheck();
  if (!closed) {
    closed = true;
    SaveSettings();
  }
  std::fflush(nullptr);
  _exit(0);
}

LaunchOptions LauncherDialog::CollectOptions() const {
  return OptionsFromSettings(FromControls(), keyCodes, GetLauncherDir());
}

void LauncherDialog::OnPlay() {
  playBoxes.Begin();
  // Safety: settings that could not be saved are told before the game
  // starts, and the game starts once the box is answered: a game in full
  // screen would cover a box that came after it, and the launcher would
  // wait behind it, unseen, until the game ended.
  if (!SaveSettings()) {
    playBoxes.Show(saveFailure);
    saveFailure.clear();
  }
  const LaunchOptions options = CollectOptions();
  wxString error;
  const bool started = options.Launch(error);
  if (!started) playBoxes.Show(error);
  playBoxes.End(started);
}

void LauncherDialog::BrowseGameFolder() {
  wxDirDialog picker(this, "Choose the folder with the game's files", folderText->GetValue(),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (picker.ShowModal() == wxID_OK) folderText->SetValue(picker.GetPath());
}

namespace {

void BrowseFile(wxWindow *parent, wxTextCtrl *field, const wxString &message, const wxString &wildcard) {
  const wxFileName current(field->GetValue());
  wxFileDialog picker(parent, message, current.GetPath(wxPATH_GET_VOLUME), current.GetFullName(), wildcard,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (picker.ShowModal() == wxID_OK) field->SetValue(picker.GetPath());
}

}  // namespace

void LauncherDialog::BrowseProgram() { BrowseFile(this, programText, "Choose k390-vivid", kProgramWildcard); }

void LauncherDialog::BrowseMacArt() {
  BrowseFile(this, macArtText, "Choose the Mac release's StuffIt archive (e.g. k390v_glass_meridian.sit)",
             "StuffIt archives (*.sit)|*.sit|All files (*)|*");
}

// Both ends use the frame's top left corner (GetPosition and Move), so the
// place saved is the place restored.
bool SaveWindowPosition(const wxString &name, wxTopLevelWindow *window) {
  if (window->IsIconized()) return SettingsWritten();
  const wxPoint at = window->GetPosition();
  return WriteWindowPosition(name, at.x, at.y);
}

namespace {

std::vector<DisplayRect> Displays() {
  std::vector<DisplayRect> displays;
  for (unsigned i = 0; i < wxDisplay::GetCount(); i++) {
    const wxDisplay display(i);
    const wxRect r = display.GetGeometry(), area = display.GetClientArea();
    displays.push_back({r.x, r.y, r.width, r.height, area.x, area.y, area.width, area.height});
  }
  return displays;
}

void MoveTo(wxTopLevelWindow *window, int x, int y) {
  // The toolkit passes a move on only when it changes the place it holds,
  // which is 0,0 for a window not shown yet: a stored 0,0 would be left to
  // the window manager's own placement.
  if (window->GetPosition() == wxPoint(x, y)) window->Move(x + 1, y);
  window->Move(x, y);
}

}  // namespace

bool RestoreWindowPosition(const wxString &name, wxTopLevelWindow *window) {
  int x = 0, y = 0;
  if (!ReadWindowPosition(name, x, y)) return false;
  const wxSize size = window->GetSize();
  if (!PlaceOnDisplays(x, y, size.GetWidth(), size.GetHeight(), Displays())) return false;
  MoveTo(window, x, y);
  return true;
}

void KeepWindowOnDisplays(wxTopLevelWindow *window) {
  const wxRect frame = window->GetRect();
  int x = frame.x, y = frame.y;
  if (!PlaceOnDisplays(x, y, frame.width, frame.height, Displays())) return;
  if (x != frame.x || y != frame.y) window->Move(x, y);
}

void KeepPlaceUntilPainted(wxTopLevelWindow *window) {
  // Safety: a window manager may take a window's place of exactly 0,0 for
  // no place at all and put it where it likes: xfwm4 centres a dialog that
  // stands there as it is mapped, whatever hints it has, and keeps 1,1 or
  // 0,40. The place is therefore checked as the window manager reports it,
  // as it frames the shown window, and the corner taken again. The frame
  // it puts around the window may stick out of a display where the window
  // alone did not, and is brought inside once it is known. All of it ends
  // at the first paint: until then no one has seen the window, let alone
  // pointed at it; after it, only the window manager and the user move it.
  const bool corner = window->GetPosition() == wxPoint(0, 0);
  auto painted = std::make_shared<bool>(false);
  auto check = [window, corner, painted]() {
    if (*painted || !window->IsShown()) return;
    if (corner && window->GetPosition() != wxPoint(0, 0)) window->Move(0, 0);
    KeepWindowOnDisplays(window);
  };
  window->Bind(wxEVT_MOVE, [check](wxMoveEvent &event) {
    check();
    event.Skip();
  });
  window->Bind(wxEVT_SIZE, [check](wxSizeEvent &event) {
    check();
    event.Skip();
  });
  window->Bind(wxEVT_PAINT, [painted](wxPaintEvent &event) {
    *painted = true;
    event.Skip();
  });
}

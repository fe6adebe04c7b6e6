// The launcher's one window: every setting as a control, the status line,
// and the About, Key Bindings, Play and Close buttons.
#pragma once
#include <vector>

#include <wx/dialog.h>

#include "launcher/launch.h"
#include "launcher/playboxes.h"
#include "launcher/settings.h"
#include "launcher/status.h"

class wxTextCtrl;
class wxGenericStaticBitmap;
class wxStaticText;
class wxChoice;
class wxCheckBox;
class wxSpinCtrl;
class wxButton;
class wxFlexGridSizer;
class wxTopLevelWindow;

class LauncherDialog : public wxDialog {
 public:
  LauncherDialog();
  ~LauncherDialog() override;

  void FillWindowSizes();
  void UpdateStatus();
  void UpdateEnabled();
  // False when settings.ini could not be written: the line that says so is
  // on the error stream, and ShowSaveFailure (or Play, in a box of its own)
  // shows it.
  bool SaveSettings();
  LaunchOptions CollectOptions() const;
  void OnPlay();
  // A signal that ends the launcher (a logout, a closed terminal, Ctrl+C)
  // closes the dialog as Close does, but a save that fails then is told on
  // the error stream alone. modalOpen: a dialog or message box runs its own
  // loop over this one.
  void CloseOnSignal(bool modalOpen);

 private:
  GameSettings FromControls() const;
  // Shows status on the status line, the warning icon and Play; link lets a
  // Mac art answer make the icon the Mac release's link.
  void ApplyStatus(const Status &status, bool link);
  // The status line wrapped to its width.
  void ShowStatusLine();
  void BrowseGameFolder();
  void BrowseProgram();
  void BrowseMacArt();
  // Keeps the line of a failed save for ShowSaveFailure and puts it on the
  // error stream.
  void NoteSaveFailure();
  // The message box of the last failed save, once; nothing when there is none.
  void ShowSaveFailure();

  wxTextCtrl *folderText = nullptr;
  wxTextCtrl *programText = nullptr;
  wxGenericStaticBitmap *warnIcon = nullptr;
  bool macArtLink = false;
  wxStaticText *statusText = nullptr;
  wxChoice *aspectChoice = nullptr;
  wxChoice *windowSizeChoice = nullptr;
  wxCheckBox *fullscreenCheck = nullptr;
  wxCheckBox *soundCheck = nullptr;
  wxSpinCtrl *gameSpeedSpin = nullptr;
  wxStaticText *renderScaleLabel = nullptr;
  wxChoice *renderScaleChoice = nullptr;
  wxStaticText *frameRateLabel = nullptr;
  wxChoice *frameRateChoice = nullptr;
  wxCheckBox *wideCheck = nullptr;
  wxCheckBox *smoothShadingCheck = nullptr;
  wxCheckBox *trueNightCheck = nullptr;
  wxCheckBox *classicCheck = nullptr;
  wxCheckBox *macCockpitCheck = nullptr;
  wxWindow *macArtLabel = nullptr;
  wxTextCtrl *macArtText = nullptr;
  wxButton *macArtBrowse = nullptr;
  wxButton *playButton = nullptr;
  std::vector<int> keyCodes;
  bool loading = true;
  wxString statusMessage;
  unsigned statusRound = 0;     // counts the status checks, nested ones included
  bool closing = false;         // a close was asked for: no more status checks
  bool closed = false;          // the settings were saved and the dialog destroyed
  wxString saveFailure;         // a failed save not yet shown in a box
  bool signalClose = false;     // the close came from a signal: no box
  PlayBoxes playBoxes{this};    // Play's boxes, kept above the games' windows
};

// The [Windows] entry of a top-level window; a minimised one keeps the entry
// it had.
// True when settings.ini holds it (SettingsWritten).
bool SaveWindowPosition(const wxString &name, wxTopLevelWindow *window);
// Moves the window to its stored place when a display still holds it, moved
// as far as it takes to have all of it on that display's work area.
bool RestoreWindowPosition(const wxString &name, wxTopLevelWindow *window);
// Moves the window, frame and all, inside the display that holds it.
void KeepWindowOnDisplays(wxTopLevelWindow *window);
// Keeps the window, about to be shown, at the place it was put until it is
// first painted: the window manager framing it may not take 0,0 or may have
// its frame stick out of the display (see KeepWindowOnDisplays).
void KeepPlaceUntilPainted(wxTopLevelWindow *window);

// The dialogs and checks the launcher dialog calls into: the Key Bindings
// dialog, the About box, the application icons and the Mac art check.
#pragma once
#include <functional>
#include <vector>

#include <wx/iconbndl.h>
#include <wx/string.h>

class wxWindow;

// Runs the Key Bindings dialog modally on a copy of `keys` (the 56 codes in
// the key-action order); on OK `keys` becomes the edited copy and it returns
// true, otherwise `keys` stays untouched.
bool ShowKeysDialog(wxWindow *parent, std::vector<int> &keys);

// The About box, modal over `parent`.
void ShowAboutBox(wxWindow *parent);

// The drawn application icon at every size the window manager may ask for.
wxIconBundle MakeAppIcons();

// "" when the Mac art at `macArt` (trimmed, absolute, not empty) is usable with the game
// program `program` (absolute); otherwise the status line's message. Never
// runs a second test while one runs, and bounds a test's time; onTestStart
// is called just before a test run starts.
wxString CheckMacArt(const wxString &macArt, const wxString &program,
                     const std::function<void()> &onTestStart = {});
// Whether a test runs (the events go on meanwhile), and its end on request:
// the check that started it then answers at once.
bool MacArtCheckRunning();
void StopMacArtCheck();
// Ends a running test's program at once, for a launcher that ends without
// returning to the check that waits for it.
void KillMacArtCheck();

// The launcher's entry: its two options, the print run that needs no display,
// and the dialog run under the GUI framework.
#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "launcher/dialog.h"
#include "launcher/gamefiles.h"
#include "launcher/keys.h"
#include "launcher/launch.h"
#include "launcher/settings.h"

namespace {

class LauncherApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("K-390V Vivid");
    SetVendorName("Ansel Rook");
    // The framework's own option parsing is not run: the launcher's options
    // were read before it started and nothing else is taken.
    LauncherDialog *dialog = new LauncherDialog();
    SetTopWindow(dialog);
    dialog->Show(true);
    // The Mac art check runs the game program only from the running event
    // loop, so the status is taken once more as soon as the loop runs,
    // whether or not the window manager reports the activation.
    dialog->CallAfter([dialog]() { dialog->UpdateStatus(); });
    return true;
  }
};

wxAppConsole *CreateLauncherApp() { return new LauncherApp; }

// The print run builds the list from the stored settings alone: no window,
// no display and no run of the game program for the Mac art check.
int PrintCommand(int argc, char **argv, const wxString &file) {
  wxInitializer init(argc, argv);
  if (!init.IsOk()) {
    std::fprintf(stderr, "k390-vivid-launcher: the framework did not start\n");
    return 1;
  }
  GameSettings s = GameSettings::Load();
  s.gameFolder = PathForField(s.gameFolder, DefaultGameFolder());
  s.program = PathForField(s.program, DefaultProgramPath());
  const LaunchOptions options = OptionsFromSettings(s, LoadKeys(), GetLauncherDir());
  wxString error;
  if (!WriteCommandFile(file, BuildCommandLine(options), error)) {
    std::fprintf(stderr, "k390-vivid-launcher: cannot write the command line: %s\n",
                 error.utf8_string().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  wxString printFile;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--settings-dir" && i + 1 < argc) {
      SetSettingsDirOverride(wxString::FromUTF8(argv[++i]));
    } else if (arg == "--print-command" && i + 1 < argc) {
      printFile = wxString::FromUTF8(argv[++i]);
    }
  }
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  if (!printFile.empty()) return PrintCommand(argc, argv, printFile);
  wxApp::SetInitializerFunction(CreateLauncherApp);
  return wxEntry(argc, argv);
}

// The launcher's entry: its two options (also in their GNU form,
// --opt=VALUE), the print run that needs no display,
// and the dialog run under the GUI framework, which the signals that end a
// program close as its Close button does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
// The generic box needs the declarations of the native one before it.
#include <wx/generic/msgdlgg.h>
#include <wx/weakref.h>

#include "launcher/dialog.h"
#include "launcher/display.h"
#include "launcher/gamefiles.h"
#include "launcher/keys.h"
#include "launcher/launch.h"
#include "launcher/settings.h"

namespace {

// The write end of the pipe that carries a caught signal into the event
// loop; -1 until the signals are caught.
int signalWrite = -1;

// Async-signal-safe only: the signal's number goes down the pipe.
void CatchEndSignal(int sig) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = write(signalWrite, &number, 1);
  errno = saved;
}

// Counts the modal dialogs and message boxes that run, the toolkit's native
// ones included.
class ModalCount : public wxModalDialogHook {
 public:
  int open = 0;

 protected:
  int Enter(wxDialog *) override {
    open++;
    return wxID_NONE;
  }
  void Exit(wxDialog *) override { open--; }
};

// Takes the signals from the pipe in the event loop, whichever loop runs
// (the main one, a modal dialog's, the Mac art test's wait), and closes the
// dialog while there is one.
class EndSignals : public wxEventLoopSourceHandler {
 public:
  // The pipe stays open to the end, so a signal that comes later still
  // finds a reader and is only dropped.
  ~EndSignals() override { delete source_; }
  // SIGTERM (a logout), SIGHUP (a closed terminal) and SIGINT (Ctrl+C).
  // Where the pipe cannot be had they end the launcher as before.
  void Catch(LauncherDialog *dialog) {
    dialog_ = dialog;
    modal_.Register();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    source_ = wxEventLoopBase::AddSourceForFD(ends[0], this, wxEVENT_SOURCE_INPUT);
    if (!source_) {
      close(ends[0]);
      close(ends[1]);
      return;
    }
    read_ = ends[0];
    signalWrite = ends[1];
    struct sigaction sa = {};
    sa.sa_handler = CatchEndSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      // A signal ignored when the launcher started (SIGHUP under nohup,
      // SIGINT of a job started in the background) stays ignored.
      struct sigaction old;
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(sig, &sa, nullptr);
    }
  }
  void OnReadWaiting() override {
    unsigned char numbers[16];
    bool caught = false;
    while (read(read_, numbers, sizeof numbers) > 0) caught = true;
    if (caught && dialog_) dialog_->CloseOnSignal(modal_.open > 0);
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  wxWeakRef<LauncherDialog> dialog_;
  ModalCount modal_;
  wxEventLoopSource *source_ = nullptr;
  int read_ = -1;
};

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
    // Safety: the signals that end a program close the dialog as Close
    // does (the Mac art test ended, the settings saved, exit 0) instead of
    // killing the launcher with the test left running and nothing saved.
    signals.Catch(dialog);
    // The Mac art check runs the game program only from the running event
    // loop, so the status is taken once more as soon as the loop runs,
    // whether or not the window manager reports the activation.
    dialog->CallAfter([dialog]() { dialog->UpdateStatus(); });
    return true;
  }

 private:
  EndSignals signals;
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

// A launcher option whose value is missing or empty: said on the error
// stream and, where a display can be opened, in a box centred on the
// screen, as the dialog is; without one the error stream says it alone.
// Safety: the toolkit is started only where a display opens. Its library
// makes a cache folder in the home folder for a session without a runtime
// folder, even when it then finds no display, and nothing may be written
// when no box can be shown.
void RefuseOption(int argc, char **argv, const std::string &line, const wxString &box) {
  std::fprintf(stderr, "k390-vivid-launcher: %s\n", line.c_str());
  if (!DisplayOpens()) return;
  wxApp::SetInitializerFunction([]() -> wxAppConsole * { return new wxApp; });
  bool started = false;
  {
    wxLogNull quiet;
    started = wxEntryStart(argc, argv);
  }
  if (!started) return;
  {
    // The toolkit's own box, which the launcher can place: the native one
    // has no parent to be centred on, and some window managers (icewm,
    // fluxbox) put it in the screen's corner.
    wxGenericMessageDialog refusal(nullptr, box, "K-390V Vivid", wxOK | wxICON_ERROR);
    refusal.CentreOnScreen();
    refusal.ShowModal();
  }
  wxEntryCleanup();
}

const wxString kNothingDone = "\n\nThe launcher did not open, and nothing was read or saved.";

}  // namespace

int main(int argc, char **argv) {
  wxString printFile;
  // The value of the last --settings-dir: given, missing or empty, as the
  // next argument or after an equals sign.
  enum { Given, Missing, Empty, JoinedEmpty } settingsDir = Given;
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    // The GNU form, --opt=VALUE, stands for --opt VALUE.
    const size_t equals = name.find('=');
    const bool joined = name.rfind("--", 0) == 0 && equals != std::string::npos;
    const char *value = joined ? argv[i] + equals + 1 : nullptr;
    if (joined) name.resize(equals);
    if (name == "--settings-dir") {
      if (joined) {
        settingsDir = *value ? Given : JoinedEmpty;
      } else if (i + 1 >= argc) {
        settingsDir = Missing;
      } else {
        value = argv[++i];
        settingsDir = *value ? Given : Empty;
      }
      if (value) SetSettingsDirOverride(wxString::FromUTF8(value));
    } else if (name == "--print-command" && (joined || i + 1 < argc)) {
      printFile = wxString::FromUTF8(joined ? value : argv[++i]);
    }
  }
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  // Safety: a --settings-dir without its folder (the last argument, an
  // empty one, or nothing after its equals sign) ends the launcher before
  // it reads or writes anything, the print run's file included: taken as
  // no option at all it would open on the user's own settings and save
  // there.
  switch (settingsDir) {
    case Given:
      break;
    case Missing:
      RefuseOption(argc, argv,
                   "--settings-dir needs a folder after it (--settings-dir FOLDER); nothing was read or saved",
                   "--settings-dir needs a folder after it: --settings-dir FOLDER." + kNothingDone);
      return 2;
    case Empty:
      RefuseOption(argc, argv, "--settings-dir was given an empty folder name; nothing was read or saved",
                   "--settings-dir was given an empty folder name." + kNothingDone);
      return 2;
    case JoinedEmpty:
      RefuseOption(argc, argv,
                   "--settings-dir= needs a folder after the equals sign (--settings-dir=FOLDER); nothing was read or "
                   "saved",
                   "--settings-dir= needs a folder after the equals sign: --settings-dir=FOLDER." + kNothingDone);
      return 2;
  }
  if (!printFile.empty()) return PrintCommand(argc, argv, printFile);
  wxApp::SetInitializerFunction(CreateLauncherApp);
  return wxEntry(argc, argv);
}

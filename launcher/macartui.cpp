// The Mac art check as the launcher dialog runs it: one checker for the
// program's life, the busy cursor during a test, the events going on.
#include <wx/evtloop.h>
#include <wx/utils.h>

#include "launcher/launcher_parts.h"
#include "launcher/macartcheck.h"

namespace {

MacArtCheck &TheCheck() {
  static MacArtCheck check;
  return check;
}

}  // namespace

wxString CheckMacArt(const wxString &macArt, const wxString &program, const std::function<void()> &onTestStart) {
  MacArtCheck &check = TheCheck();
  check.onBusy = [onTestStart](bool busy) {
    if (busy) {
      if (onTestStart) onTestStart();
      wxBeginBusyCursor();
    } else {
      wxEndBusyCursor();
    }
  };
  if (!check.pump) {
    check.pump = [] {
      if (wxEventLoopBase *loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    };
  }
  // Safety: the game program is run only from a running event loop, that is
  // once the dialog is shown: not while it is built, and never when the
  // launcher only prints the command line.
  check.AllowRuns(wxEventLoopBase::GetActive() != nullptr);
  return check.Check(macArt, program);
}

bool MacArtCheckRunning() { return TheCheck().Running(); }

void StopMacArtCheck() { TheCheck().Stop(); }

void KillMacArtCheck() { TheCheck().Kill(); }

// The Mac art check as the launcher dialog runs it: one checker for the
// program's life, the busy cursor during a test, the events going on.
#include <wx/evtloop.h>
#include <wx/utils.h>

#include "launcher/launcher_parts.h"
#include "launcher/macartcheck.h"

wxString CheckMacArt(const wxString &macArt, const wxString &program) {
  static MacArtCheck check;
  if (!check.onBusy) {
    check.onBusy = [](bool busy) {
      if (busy)
        wxBeginBusyCursor();
      else
        wxEndBusyCursor();
    };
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

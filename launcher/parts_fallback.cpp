// Stand-ins for the launcher's parts that are not in this build yet: a real
// definition anywhere in the program replaces each one.
#include "launcher/launcher_parts.h"

#include <wx/msgdlg.h>

__attribute__((weak)) bool ShowKeysDialog(wxWindow *parent, std::vector<int> &) {
  wxMessageBox("The Key Bindings dialog is not in this build.", "K-390V Vivid", wxOK, parent);
  return false;
}

__attribute__((weak)) void ShowAboutBox(wxWindow *parent) {
  wxMessageBox("K-390V Vivid", "K-390V Vivid", wxOK, parent);
}

__attribute__((weak)) wxIconBundle MakeAppIcons() { return wxIconBundle(); }

__attribute__((weak)) wxString CheckMacArt(const wxString &, const wxString &) {
  return "Mac cockpit: the Mac art check is not in this build.";
}

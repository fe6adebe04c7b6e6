// The status line's decision and the test of a stored window position
// against the displays that are there now.
#include "launcher/status.h"

#include <wx/filename.h>

#include "launcher/gamefiles.h"
#include "launcher/launch.h"

namespace {

Status Make(StatusKind kind, const wxString &text) {
  Status s;
  s.kind = kind;
  s.text = text;
  return s;
}

bool Holds(const DisplayRect &d, int px, int py) {
  return px >= d.x && py >= d.y && px - d.x < d.width && py - d.y < d.height;
}

}  // namespace

Status DecideStatus(const wxString &folder, const wxString &program, bool classic,
                    bool macCockpit, const wxString &baseDir,
                    const std::function<wxString()> &checkMacArt) {
  const wxString folderPath = ResolveSettingPath(folder, baseDir);
  const wxString programPath = ResolveSettingPath(program, baseDir);
  const wxString missing = FirstMissingGameFile(folderPath);
  if (!missing.empty()) {
    return Make(StatusKind::MissingGameFile,
                wxString::Format("This folder needs the game's files: %s is missing.", missing));
  }
  const wxString name = wxFileName(program).GetFullName();
  if (program.empty() || !wxFileName::FileExists(programPath)) {
    return Make(StatusKind::NoProgram, wxString::Format("%s isn't there.", name));
  }
  if (IsDosProgram(programPath)) {
    return Make(StatusKind::DosProgram,
                wxString::Format("%s is the original DOS game, not the port: choose %s.", name, kGameProgramName));
  }
  // A copied program that lost its execute bit is named before Play is
  // pressed, and the Mac art test is not tried with it.
  if (!IsRunnableProgram(programPath)) {
    return Make(StatusKind::NotRunnable, wxString::Format("%s can't be run: it has no execute permission.", name));
  }
  if (!classic && macCockpit && checkMacArt) {
    const wxString message = checkMacArt();
    if (!message.empty()) return Make(StatusKind::MacArt, message);
  }
  return Make(StatusKind::Found, "Found the game's files.");
}

bool PositionOnDisplays(int x, int y, int width, const std::vector<DisplayRect> &displays) {
  const int probes[2][2] = {{x + width / 2, y + 8}, {x + 8, y + 8}};
  for (const auto &p : probes) {
    for (const DisplayRect &d : displays) {
      if (Holds(d, p[0], p[1])) return true;
    }
  }
  return false;
}

// The status line's decision and the test of a stored window position
// against the displays that are there now.
#include "launcher/status.h"

#include <wx/filename.h>

#include <vector>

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

namespace {

// The least move along one axis that puts [at, at + size) inside
// [start, start + length), or its start at start when it is longer.
int Inside(int at, int size, int start, int length) {
  if (at + size > start + length) at = start + length - size;
  if (at < start) at = start;
  return at;
}

DisplayRect WorkArea(const DisplayRect &d) {
  if (d.areaWidth <= 0 || d.areaHeight <= 0) return d;
  return {d.areaX, d.areaY, d.areaWidth, d.areaHeight};
}

// Whether every pixel of the rectangle lies on some display's work area: the
// rectangle is cut at every edge of an area, and each piece is looked at
// through its first pixel.
bool Covered(int x, int y, int width, int height, const std::vector<DisplayRect> &displays) {
  std::vector<int> xs = {x}, ys = {y};
  for (const DisplayRect &d : displays) {
    const DisplayRect a = WorkArea(d);
    for (int v : {a.x, a.x + a.width}) if (v > x && v < x + width) xs.push_back(v);
    for (int v : {a.y, a.y + a.height}) if (v > y && v < y + height) ys.push_back(v);
  }
  for (int px : xs) {
    for (int py : ys) {
      bool on = false;
      for (const DisplayRect &d : displays) on = on || Holds(WorkArea(d), px, py);
      if (!on) return false;
    }
  }
  return true;
}

}  // namespace

bool PlaceOnDisplays(int &x, int &y, int width, int height, const std::vector<DisplayRect> &displays) {
  const int probes[2][2] = {{x + width / 2, y + 8}, {x + 8, y + 8}};
  for (const auto &p : probes) {
    for (const DisplayRect &d : displays) {
      if (!Holds(d, p[0], p[1])) continue;
      // Safety: a stored place that leaves part of the window off every
      // display (a display gone or made smaller, a window manager's frame
      // around it) is moved onto the display that holds it, so no part of
      // the dialog opens out of reach; one across two displays stays.
      if (Covered(x, y, width, height, displays)) return true;
      const DisplayRect a = WorkArea(d);
      x = Inside(x, width, a.x, a.width);
      y = Inside(y, height, a.y, a.height);
      return true;
    }
  }
  return false;
}

// The status line: what is wrong with the game folder, the program or the
// Mac art, decided from the field texts; Play is enabled only for "found".
#pragma once
#include <functional>
#include <vector>

#include <wx/string.h>

enum class StatusKind { Found, MissingGameFile, NoProgram, DosProgram, NotRunnable, MacArt };

struct Status {
  StatusKind kind = StatusKind::Found;
  wxString text;
};

// folder and program as the fields hold them, resolved against baseDir as
// the start resolves them; checkMacArt runs only when its answer counts and
// returns "" for usable Mac art.
Status DecideStatus(const wxString &folder, const wxString &program, bool classic,
                    bool macCockpit, const wxString &baseDir,
                    const std::function<wxString()> &checkMacArt);

// Where a window stored at (x, y) with the given width goes: false when no
// display holds it any more and it is to be centred.
struct DisplayRect {
  int x, y, width, height;
};
bool PositionOnDisplays(int x, int y, int width, const std::vector<DisplayRect> &displays);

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

// A display: its whole area and its work area (without panels); a work area
// of no size stands for the whole display.
struct DisplayRect {
  int x, y, width, height;
  int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
};
// Where a window of width x height stored at (x, y) goes: false when no
// display holds its test points any more and it is to be centred; otherwise
// (x, y) moved as little as it takes to have the whole window on the work
// area of the display that holds it (its top left corner when it is larger).
bool PlaceOnDisplays(int &x, int &y, int width, int height, const std::vector<DisplayRect> &displays);

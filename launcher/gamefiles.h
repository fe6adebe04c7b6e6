// The launcher's file-system checks: its own folder, the game folder and its
// required files, the game program and the test for an original DOS program.
#pragma once
#include <wx/string.h>

// The files every game folder holds; the first one missing is reported.
constexpr int kRequiredGameFileCount = 10;
extern const char *const kRequiredGameFiles[kRequiredGameFileCount];

// The game program's file name (no ".exe" on this platform).
extern const char *const kGameProgramName;
// The Program picker's filters: the game program first, then every file.
extern const char *const kProgramWildcard;

wxString GetLauncherDir();
bool FileExistsAnyCase(const wxString &folder, const wxString &name);
bool HasGameFile(const wxString &folder, const wxString &name);
wxString FirstMissingGameFile(const wxString &folder);

// The defaults, for the running launcher and for a launcher in `launcherDir`.
wxString DefaultProgramPath();
wxString DefaultProgramPathIn(const wxString &launcherDir);
wxString DefaultGameFolder();
wxString DefaultGameFolderFrom(const wxString &launcherDir);

bool IsDosProgram(const wxString &path);
// A regular file with the executable bit set for this user.
bool IsRunnableProgram(const wxString &path);

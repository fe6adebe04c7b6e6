// The game's start: the launch options taken from the settings, the game
// program's argument list, writing that list to a file, and the start itself.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "launcher/settings.h"

struct LaunchOptions {
  wxString program;
  wxString gameDir;
  int scale = 3;
  bool aspect43 = true;
  bool fullscreen = false;
  bool sound = true;  // reaches the game through its environment only
  int frameTicks = 7;
  bool classic = false;
  int renderScale = 0;
  int frameRate = 0;
  bool wide = true;
  bool smoothShading = false;
  bool trueNight = false;
  wxString macArt;  // empty unless the Mac cockpit is wanted
  wxString keys;    // the --keys value; empty with every default key

  // Starts the game program without waiting for it; false with the message
  // for the player in `error`.
  bool Launch(wxString &error) const;
};

// Relative paths of the settings (program, game folder, Mac art) are taken
// against one folder, the launcher's own (GetLauncherDir), whatever folder
// the launcher was started from.
wxString ResolveSettingPath(const wxString &path, const wxString &baseDir);

// The options for the settings as the dialog shows them (path fields with
// their defaults filled in) and the 56 key codes.
LaunchOptions OptionsFromSettings(const GameSettings &s, const std::vector<int> &keys,
                                  const wxString &baseDir);

// The game's argument list; element 0 is the program's path.
wxArrayString BuildCommandLine(const LaunchOptions &o);

// Writes the list one element per line (UTF-8, line feeds); false with a
// message naming the file or the element when it cannot.
bool WriteCommandFile(const wxString &path, const wxArrayString &args, wxString &error);

// The text as the system's file functions take it; false when it cannot be
// written in the system's encoding.
bool NativeBytes(const wxString &text, std::string &bytes);

// Starts args[0] (an absolute path) with args in a session of its own, in
// folder unless it is empty, with envp (the launcher's own environment when
// null); quiet throws its input and output away; keepFd, unless -1, stays
// open in the program whatever its close-on-exec flag. 0 with the process
// in pid, else the error code.
int SpawnProgram(const std::vector<std::string> &args, const std::string &folder, char *const *envp,
                 bool quiet, pid_t &pid, int keepFd = -1);

// Whether the process is a game that Play started and that still runs, or
// one that such a game started.
bool IsGameProcess(pid_t pid);

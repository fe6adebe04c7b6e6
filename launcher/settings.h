// The launcher's settings store: where settings.ini lives, the one
// configuration object over it, typed reads and writes and the [Game] values.
#pragma once
#include <string>

#include <wx/fileconf.h>
#include <wx/string.h>

// The configuration object: a wxFileConfig over settings.ini whose every
// flush replaces the file through a temporary file and a rename.
class SettingsFile : public wxFileConfig {
 public:
  // Reads settings.ini at path.
  explicit SettingsFile(const wxString &path);
  // Holds only the readable entries of a damaged file, which its first
  // flush replaces whatever the values.
  SettingsFile(const wxString &path, wxFileConfig &damaged);
  ~SettingsFile() override;

  // Writes the whole file when anything changed since it was last read or
  // written; false, with the reason kept, when it could not be.
  bool Flush(bool currentOnly = false) override;

  const wxString &Path() const { return path_; }
  // Why the last flush failed; "" when it succeeded.
  const wxString &WriteError() const { return writeError_; }
  // True when nothing at all was read from the file.
  bool ReadNothing() const { return written_.empty() && !mustWrite_; }

 private:
  wxString path_;
  std::string written_;     // the file's text as last read or written
  bool mustWrite_ = false;  // the file on disk is a damaged one
  wxString writeError_;
};

void SetSettingsDirOverride(const wxString &folder);
wxString SettingsDir();
wxString SettingsFilePath();
SettingsFile &Settings();
// "" when settings.ini was read whole; otherwise the status line's note that
// it was damaged and where the damaged file is kept.
wxString SettingsDamageNote();
// Drops the configuration object (writing nothing), so that the next access
// reads settings.ini anew; the launcher itself keeps one object per process.
void ReleaseSettings();
// "" when a save could write settings.ini where it lies; otherwise what it
// would meet there: a folder that is not there or cannot be written, a link
// that leads to no file (the system's words, not naming the file).
wxString SettingsWriteProblem();
// The status line's note of it; "" when settings.ini can be written.
wxString SettingsWriteNote();
// True when settings.ini holds every value in memory, writing it when it
// does not; otherwise SettingsSaveFailure says why.
bool SettingsWritten();
// The line that tells a failed save: the file, the reason and what it
// means for the changes.
wxString SettingsSaveFailure();

wxString SettingsKey(const wxString &group, const wxString &key);
int ReadSettingInt(const wxString &group, const wxString &key, int defaultValue);
// Each write flushes the whole file: true when it holds every value since.
bool WriteSettingInt(const wxString &group, const wxString &key, int value);
wxString ReadSettingString(const wxString &group, const wxString &key,
                           const wxString &defaultValue);
bool WriteSettingString(const wxString &group, const wxString &key, const wxString &value);

// The [Windows] entry of a window: "x,y" of its left and top edge.
bool ReadWindowPosition(const wxString &name, int &x, int &y);
bool WriteWindowPosition(const wxString &name, int x, int y);

// The [Game] group, clamped as the dialog's controls take it.
struct GameSettings {
  wxString gameFolder;  // "" stands for the default game folder
  wxString program;     // "" stands for the default program
  bool aspect43 = true;
  int scale = 3;  // 1..6
  bool fullscreen = false;
  bool sound = true;
  int frameTicks = 7;   // 0..20
  int renderScale = 0;  // 0 Auto, 1..8
  int frameRate = 0;    // 0 Monitor, 1 60, 2 30, 3 Off
  bool wide = true;
  bool smoothShading = false;
  bool trueNight = false;
  bool classic = false;
  wxString macArt;
  bool macCockpit = false;

  static GameSettings Load();
  // Writes the fifteen entries in the dialog's order; MacArt trimmed. True
  // when the file holds them (SettingsWritten).
  bool Save() const;
};

// A path field against its default: the stored text is "" while the field
// names the default, so a moved launcher follows its new defaults.
wxString PathForStore(const wxString &fieldText, const wxString &defaultPath);
wxString PathForField(const wxString &stored, const wxString &defaultPath);

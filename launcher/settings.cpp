// The launcher's settings store: settings.ini in the settings folder, read
// once into one wxFileConfig and written out whole after every change.
#include "launcher/settings.h"
#include "platform/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>

namespace {

wxString settingsDirOverride;
std::mutex settingsMutex;
SettingsFile *settingsFile = nullptr;

// Counts the framework's complaints while settings.ini is read, in place of
// showing them: a damaged file is one line on the error stream.
class LoadLogCatcher : public wxLog {
 public:
  int complaints = 0;

 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString &) override {
    if (level <= wxLOG_Warning) complaints++;
  }
};

// The framework asserts on some malformed lines (an entry without a name);
// while the file is read those count as damage instead of a message box.
int loadAsserts = 0;
void CountLoadAssert(const wxString &, int, const wxString &, const wxString &, const wxString &) {
  loadAsserts++;
}

std::string BytesOf(SettingsFile &config) {
  wxMemoryOutputStream out;
  config.Save(out, wxConvUTF8);
  const size_t size = out.GetSize();
  std::string bytes(size, '\0');
  if (size) out.CopyTo(bytes.data(), size);
  return bytes;
}

// Safety: settings.ini is written to a temporary file beside it (beside a
// link's target, so the link stays), flushed to the disk and renamed over
// it with its permissions, so a crash or a full disk leaves the old file
// whole (the framework's own flush removes the old file first).
bool WriteFileAtomically(const wxString &path, const std::string &bytes) {
  const wxScopedCharBuffer name = path.fn_str();
  char suffix[32], why[PATH_MAX + 128];
  std::snprintf(suffix, sizeof suffix, ".%ld.tmp", static_cast<long>(getpid()));
  return save_file_replace(name.data(), bytes.data(), bytes.size(), suffix, why, sizeof why);
}

bool HasVisibleBytes(const wxString &path) {
  wxLogNull quiet;
  wxFFile file;
  if (!wxFileName::FileExists(path) || !file.Open(path, "rb")) return false;
  char buf[4096];
  size_t n;
  while ((n = file.Read(buf, sizeof buf)) > 0) {
    for (size_t i = 0; i < n; i++) {
      if (buf[i] != ' ' && buf[i] != '\t' && buf[i] != '\r' && buf[i] != '\n') return true;
    }
  }
  return false;
}

void MakeFolder(const wxString &folder) {
  if (wxFileName::DirExists(folder)) return;
  wxLogNull quiet;  // a folder that cannot be made leaves the settings unsaved, silently
  wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
}

}  // namespace

// Styles 9: a local file only, values stored exactly as given.
SettingsFile::SettingsFile(const wxString &path)
    : wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString,
                   wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS, wxConvAuto()),
      path_(path) {
  DisableAutoSave();
  written_ = BytesOf(*this);
}

namespace {

template <class T>
T &Lvalue(T &&value) {
  return value;
}

// Every entry below the group path, as absolute names.
void CollectEntries(wxConfigBase &config, const wxString &group, wxArrayString &names) {
  config.SetPath(group.empty() ? "/" : group);
  wxString name;
  long index = 0;
  for (bool more = config.GetFirstEntry(name, index); more; more = config.GetNextEntry(name, index)) {
    if (!name.empty()) names.Add(group + "/" + name);
  }
  wxArrayString groups;
  for (bool more = config.GetFirstGroup(name, index); more; more = config.GetNextGroup(name, index)) {
    if (!name.empty()) groups.Add(group + "/" + name);
  }
  for (const wxString &g : groups) CollectEntries(config, g, names);
  config.SetPath("/");
}

}  // namespace

// Starts from an empty stream, so no file is read and nothing is unescaped;
// the entries come over as stored.
SettingsFile::SettingsFile(const wxString &path, SettingsFile &damaged)
    : wxFileConfig(Lvalue(wxMemoryInputStream("", 0)), wxConvUTF8), path_(path) {
  SetStyle(wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS);
  DisableAutoSave();
  wxArrayString names;
  CollectEntries(damaged, "", names);
  for (const wxString &name : names) Write(name, damaged.Read(name, wxString()));
  mustWrite_ = true;
}

SettingsFile::~SettingsFile() = default;

bool SettingsFile::Flush(bool) {
  std::string bytes = BytesOf(*this);
  if (bytes == written_ && !mustWrite_) return true;
  if (!WriteFileAtomically(path_, bytes)) return false;
  written_ = std::move(bytes);
  mustWrite_ = false;
  return true;
}

void SetSettingsDirOverride(const wxString &folder) { settingsDirOverride = folder; }

wxString SettingsDir() {
  if (!settingsDirOverride.empty()) {
    MakeFolder(settingsDirOverride);
    return settingsDirOverride;
  }
  // The XDG configuration folder stands in for the roaming application-data
  // folder of Windows.
  wxStandardPaths &paths = wxStandardPaths::Get();
  paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
  const wxString folder = paths.GetUserConfigDir() + wxFILE_SEP_PATH + "K-390V Vivid";
  MakeFolder(folder);
  return folder;
}

wxString SettingsFilePath() { return SettingsDir() + wxFILE_SEP_PATH + "settings.ini"; }

SettingsFile &Settings() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (settingsFile) return *settingsFile;
  const wxString path = SettingsFilePath();
  // Safety: a damaged settings.ini gives the defaults for what cannot be read
  // and one log line, never a message box; it is replaced only by a save.
  LoadLogCatcher catcher;
  wxLog *previous = wxLog::SetActiveTarget(&catcher);
  const bool wasLogging = wxLog::EnableLogging(true);
  loadAsserts = 0;
  wxAssertHandler_t previousAssert = wxSetAssertHandler(CountLoadAssert);
  settingsFile = new SettingsFile(path);
  wxSetAssertHandler(previousAssert);
  wxLog::EnableLogging(wasLogging);
  wxLog::SetActiveTarget(previous);
  // A file the converter turns into nothing draws no complaint of its own.
  const bool lostAll = settingsFile->ReadNothing() && HasVisibleBytes(path);
  if (catcher.complaints > 0 || loadAsserts > 0 || lostAll) {
    std::fprintf(stderr,
                 "k390-vivid-launcher: %s is damaged: what it holds that cannot be read takes the "
                 "default, and the file stays as it is until the settings are saved\n",
                 path.utf8_string().c_str());
    // The next save writes a clean file: the readable entries and the new values.
    SettingsFile *clean = new SettingsFile(path, *settingsFile);
    delete settingsFile;
    settingsFile = clean;
  }
  return *settingsFile;
}

void ReleaseSettings() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  delete settingsFile;
  settingsFile = nullptr;
}

wxString SettingsKey(const wxString &group, const wxString &key) { return "/" + group + "/" + key; }

int ReadSettingInt(const wxString &group, const wxString &key, int defaultValue) {
  wxString text;
  if (!Settings().Read(SettingsKey(group, key), &text)) return defaultValue;
  text.Trim(true).Trim(false);
  long value = 0;
  if (!text.ToLong(&value)) return defaultValue;
  // Safety: a number beyond 32 bits saturates, so the clamps still hold.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void WriteSettingInt(const wxString &group, const wxString &key, int value) {
  SettingsFile &config = Settings();
  config.Write(SettingsKey(group, key), static_cast<long>(value));
  config.Flush(false);
}

wxString ReadSettingString(const wxString &group, const wxString &key,
                           const wxString &defaultValue) {
  return Settings().Read(SettingsKey(group, key), defaultValue);
}

void WriteSettingString(const wxString &group, const wxString &key, const wxString &value) {
  SettingsFile &config = Settings();
  config.Write(SettingsKey(group, key), value);
  config.Flush(false);
}

bool ReadWindowPosition(const wxString &name, int &x, int &y) {
  const std::string text = ReadSettingString("Windows", name, "").utf8_string();
  int px = 0, py = 0;
  if (std::sscanf(text.c_str(), "%d,%d", &px, &py) != 2) return false;
  x = px;
  y = py;
  return true;
}

void WriteWindowPosition(const wxString &name, int x, int y) {
  WriteSettingString("Windows", name, wxString::Format("%d,%d", x, y));
}

namespace {

int Clamped(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace

GameSettings GameSettings::Load() {
  GameSettings s;
  s.gameFolder = ReadSettingString("Game", "GameFolder", "");
  s.program = ReadSettingString("Game", "Program", "");
  s.aspect43 = ReadSettingInt("Game", "Aspect43", 1) != 0;
  s.scale = Clamped(ReadSettingInt("Game", "Scale", 3), 1, 6);
  s.fullscreen = ReadSettingInt("Game", "Fullscreen", 0) != 0;
  s.sound = ReadSettingInt("Game", "Sound", 1) != 0;
  s.frameTicks = Clamped(ReadSettingInt("Game", "FrameTicks", 7), 0, 20);
  s.renderScale = Clamped(ReadSettingInt("Game", "RenderScale", 0), 0, 8);
  s.frameRate = Clamped(ReadSettingInt("Game", "FrameRate", 0), 0, 3);
  s.wide = ReadSettingInt("Game", "Wide", 1) != 0;
  s.smoothShading = ReadSettingInt("Game", "SmoothShading", 0) != 0;
  s.trueNight = ReadSettingInt("Game", "TrueNight", 0) != 0;
  s.classic = ReadSettingInt("Game", "Classic", 0) != 0;
  s.macArt = ReadSettingString("Game", "MacArt", "");
  s.macCockpit = ReadSettingInt("Game", "MacCockpit", s.macArt.empty() ? 0 : 1) != 0;
  return s;
}

void GameSettings::Save() const {
  WriteSettingString("Game", "GameFolder", gameFolder);
  WriteSettingString("Game", "Program", program);
  WriteSettingInt("Game", "Aspect43", aspect43 ? 1 : 0);
  WriteSettingInt("Game", "Scale", scale);
  WriteSettingInt("Game", "Fullscreen", fullscreen ? 1 : 0);
  WriteSettingInt("Game", "Sound", sound ? 1 : 0);
  WriteSettingInt("Game", "FrameTicks", frameTicks);
  WriteSettingInt("Game", "RenderScale", renderScale);
  WriteSettingInt("Game", "FrameRate", frameRate);
  WriteSettingInt("Game", "Wide", wide ? 1 : 0);
  WriteSettingInt("Game", "SmoothShading", smoothShading ? 1 : 0);
  WriteSettingInt("Game", "TrueNight", trueNight ? 1 : 0);
  WriteSettingInt("Game", "Classic", classic ? 1 : 0);
  WriteSettingString("Game", "MacArt", macArt.Strip(wxString::both));
  WriteSettingInt("Game", "MacCockpit", macCockpit ? 1 : 0);
}

wxString PathForStore(const wxString &fieldText, const wxString &defaultPath) {
  if (wxFileName(fieldText).SameAs(wxFileName(defaultPath))) return "";
  return fieldText;
}

wxString PathForField(const wxString &stored, const wxString &defaultPath) {
  return stored.empty() ? defaultPath : stored;
}

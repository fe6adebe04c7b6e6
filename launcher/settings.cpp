// The launcher's settings store: settings.ini in the settings folder, read
// once into one wxFileConfig and written out whole after every change.
#include "launcher/settings.h"
#include "platform/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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
// False with the reason in why.
bool WriteFileAtomically(const wxString &path, const std::string &bytes, wxString &why) {
  const wxScopedCharBuffer name = path.fn_str();
  char suffix[32], reason[PATH_MAX + 128];
  std::snprintf(suffix, sizeof suffix, ".%ld.tmp", static_cast<long>(getpid()));
  if (save_file_replace(name.data(), bytes.data(), bytes.size(), suffix, reason, sizeof reason)) return true;
  // A temporary file that could not be made is named in the reason; the
  // user knows settings.ini, so only the system's words are kept.
  const std::string text = reason, named = std::string(suffix) + ": ";
  const size_t at = text.find(named);
  why = wxString::FromUTF8(at == std::string::npos ? text : text.substr(at + named.size()));
  return false;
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
  // A folder that cannot be made is told by the status line and by the
  // first save (SettingsWriteProblem), not by a box of the framework's.
  wxLogNull quiet;
  wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
}

}  // namespace

// A local file only, values stored exactly as given (styles 9, with the
// relative-path flag 13).
// Safety: and the path taken as it is. The framework would read a relative
// path against the home folder while every write goes to the working
// folder's (so a good file there was taken for a damaged one): a relative
// settings folder is the working folder's both ways.
SettingsFile::SettingsFile(const wxString &path)
    : wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString,
                   wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS | wxCONFIG_USE_RELATIVE_PATH,
                   wxConvAuto()),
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
    // An entry outside every group is nothing the launcher reads (in a damaged
    // file, the lines under a broken group header): it stays in the kept copy.
    if (!name.empty() && !group.empty()) names.Add(group + "/" + name);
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
SettingsFile::SettingsFile(const wxString &path, wxFileConfig &damaged)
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
  if (bytes == written_ && !mustWrite_) {
    writeError_.clear();
    return true;
  }
  // Safety: a write that fails is told (the file, the reason), never taken
  // for a save: the old file stays as it was, and the values stay in memory
  // for the next try.
  if (!WriteFileAtomically(path_, bytes, writeError_)) return false;
  writeError_.clear();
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

namespace {

// More than any settings.ini the launcher writes: a bigger file is kept
// whole but not read.
constexpr off_t kSettingsCap = 1 << 20;

// Reads settings.ini at path, counting the framework's complaints about it
// instead of showing them.
SettingsFile *ReadQuietly(const wxString &path, bool &damaged) {
  // Safety: only a regular file within the cap is read; a FIFO in its place
  // would block the launcher, and a huge file is no settings.ini.
  struct stat st;
  if (stat(path.fn_str().data(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > kSettingsCap)) {
    damaged = true;
    wxFileConfig nothing(Lvalue(wxMemoryInputStream("", 0)), wxConvUTF8);
    return new SettingsFile(path, nothing);
  }
  LoadLogCatcher catcher;
  wxLog *previous = wxLog::SetActiveTarget(&catcher);
  const bool wasLogging = wxLog::EnableLogging(true);
  loadAsserts = 0;
  wxAssertHandler_t previousAssert = wxSetAssertHandler(CountLoadAssert);
  SettingsFile *file = new SettingsFile(path);
  wxSetAssertHandler(previousAssert);
  wxLog::EnableLogging(wasLogging);
  wxLog::SetActiveTarget(previous);
  // A file the converter turns into nothing draws no complaint of its own.
  damaged = catcher.complaints > 0 || loadAsserts > 0 || (file->ReadNothing() && HasVisibleBytes(path));
  return file;
}

constexpr size_t kRepairCap = kSettingsCap;

bool WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the damaged file byte for byte to copyPath (through a temporary
// file and a rename, with the file's own permissions) and hands back up to
// kRepairCap of its bytes; false when no whole copy could be made.
bool KeepDamagedCopy(const wxString &path, const wxString &copyPath, std::string &head) {
  const wxScopedCharBuffer from = path.fn_str();
  const int in = open(from.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  const wxString temp = copyPath + wxString::Format(".%ld.tmp", static_cast<long>(getpid()));
  const wxScopedCharBuffer tempName = temp.fn_str();
  const int out = open(tempName.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (head.size() < kRepairCap) head.append(buf, std::min(static_cast<size_t>(n), kRepairCap - head.size()));
    ok = WriteAll(out, buf, static_cast<size_t>(n));
  }
  close(in);
  if (out >= 0) {
    if (ok && fchmod(out, st.st_mode & 0777) != 0) ok = false;
    if (ok && fsync(out) != 0) ok = false;
    if (close(out) != 0) ok = false;
  }
  if (ok && rename(tempName.data(), copyPath.fn_str().data()) != 0) ok = false;
  if (!ok && out >= 0) unlink(tempName.data());
  return ok;
}

// A group header that lost its closing bracket ("[Game") is taken as the
// group it names, so that the entries under it stay in their group; other
// damage is left to the framework, which skips the line.
std::string MendGroupHeaders(const std::string &text) {
  std::string mended;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t lineEnd = line.size();
    if (lineEnd > 0 && line[lineEnd - 1] == '\r') lineEnd--;
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[' && line.find(']') == std::string::npos) {
      size_t last = lineEnd;
      while (last > first + 1 && (line[last - 1] == ' ' || line[last - 1] == '\t')) last--;
      bool name = last > first + 1;
      for (size_t k = first + 1; k < last && name; k++) {
        const unsigned char c = static_cast<unsigned char>(line[k]);
        name = c >= 0x20 && c != 0x7F && c != '[';
      }
      if (name) line.insert(last, "]");
    }
    mended += line;
    if (end < text.size()) mended += '\n';
    start = end + 1;
  }
  return mended;
}

// The damaged file's entries as far as they can be read: its text with the
// group headers mended, read through a temporary file beside it (the
// framework reads values as stored only from a file); null when nothing
// was mended or the temporary file cannot be written.
SettingsFile *ReadMended(const wxString &path, const std::string &head) {
  const std::string mended = MendGroupHeaders(head);
  if (mended == head) return nullptr;
  const wxString temp = path + wxString::Format(".%ld.read", static_cast<long>(getpid()));
  const wxScopedCharBuffer tempName = temp.fn_str();
  const int fd = open(tempName.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  const bool ok = WriteAll(fd, mended.data(), mended.size());
  close(fd);
  SettingsFile *file = nullptr;
  if (ok) {
    bool damaged = false;
    file = ReadQuietly(temp, damaged);
  }
  unlink(tempName.data());
  return file;
}

wxString damagedCopyPath;
bool damagedSettings = false;

}  // namespace

SettingsFile &Settings() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (settingsFile) return *settingsFile;
  const wxString path = SettingsFilePath();
  // Safety: a damaged settings.ini is kept byte for byte as settings.ini.bad
  // and read as far as it can be, what cannot be read taking the default;
  // one log line and the dialog's status line say so, never a message box.
  bool damaged = false;
  settingsFile = ReadQuietly(path, damaged);
  damagedSettings = damaged;
  damagedCopyPath.clear();
  if (damaged) {
    std::string head;
    const wxString copy = path + ".bad";
    if (KeepDamagedCopy(path, copy, head)) damagedCopyPath = copy;
    std::fprintf(stderr, "k390-vivid-launcher: %s is damaged: %s; what cannot be read takes the default\n",
                 path.utf8_string().c_str(),
                 damagedCopyPath.empty() ? "no copy of it could be kept"
                                         : ("it is kept as " + damagedCopyPath.utf8_string()).c_str());
    SettingsFile *mended = damagedCopyPath.empty() || head.size() >= kRepairCap ? nullptr : ReadMended(path, head);
    // The next save writes a clean file: the readable entries and the new values.
    SettingsFile *clean = new SettingsFile(path, mended ? *mended : *settingsFile);
    delete mended;
    delete settingsFile;
    settingsFile = clean;
  }
  return *settingsFile;
}

wxString SettingsDamageNote() {
  Settings();
  if (!damagedSettings) return "";
  if (damagedCopyPath.empty()) return "settings.ini is damaged (no copy could be kept); the rest was read.";
  return "settings.ini was damaged: kept as " + wxFileName(damagedCopyPath).GetFullName() + "; the rest was read.";
}

wxString SettingsWriteProblem() {
  const wxScopedCharBuffer name = Settings().Path().fn_str();
  // What a save would meet, asked without writing anything: the file it
  // would replace (a link's target), then the folder of that file, where
  // the temporary file goes and the rename happens.
  char target[PATH_MAX], why[PATH_MAX + 128];
  struct stat st;
  bool exists = false;
  if (!save_file_target(name.data(), target, sizeof target, &st, &exists, why, sizeof why)) {
    return wxString::FromUTF8(why);
  }
  std::string folder = target;
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  // A folder that could not be made.
  if (stat(folder.c_str(), &st) != 0) return wxSysErrorMsgStr(errno);
  // The effective ids, as the write would use them: root too meets a
  // read-only mount or a folder made immutable.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return wxSysErrorMsgStr(errno);
  return "";
}

wxString SettingsWriteNote() {
  const wxString problem = SettingsWriteProblem();
  return problem.empty() ? wxString() : "settings.ini can't be saved: " + problem + ".";
}

bool SettingsWritten() { return Settings().Flush(false); }

wxString SettingsSaveFailure() {
  SettingsFile &file = Settings();
  return wxString::Format("Couldn't save the settings to %s: %s. They are lost when the launcher closes.",
                          file.Path(), file.WriteError());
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

bool WriteSettingInt(const wxString &group, const wxString &key, int value) {
  SettingsFile &config = Settings();
  config.Write(SettingsKey(group, key), static_cast<long>(value));
  return config.Flush(false);
}

wxString ReadSettingString(const wxString &group, const wxString &key,
                           const wxString &defaultValue) {
  return Settings().Read(SettingsKey(group, key), defaultValue);
}

bool WriteSettingString(const wxString &group, const wxString &key, const wxString &value) {
  SettingsFile &config = Settings();
  config.Write(SettingsKey(group, key), value);
  return config.Flush(false);
}

bool ReadWindowPosition(const wxString &name, int &x, int &y) {
  const std::string text = ReadSettingString("Windows", name, "").utf8_string();
  int px = 0, py = 0;
  if (std::sscanf(text.c_str(), "%d,%d", &px, &py) != 2) return false;
  x = px;
  y = py;
  return true;
}

bool WriteWindowPosition(const wxString &name, int x, int y) {
  return WriteSettingString("Windows", name, wxString::Format("%d,%d", x, y));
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

bool GameSettings::Save() const {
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
  return SettingsWritten();
}

wxString PathForStore(const wxString &fieldText, const wxString &defaultPath) {
  if (wxFileName(fieldText).SameAs(wxFileName(defaultPath))) return "";
  return fieldText;
}

wxString PathForField(const wxString &stored, const wxString &defaultPath) {
  return stored.empty() ? defaultPath : stored;
}

// The launcher's file-system checks: the game folder search upwards from the
// launcher, the any-case file lookup, and the tests of a chosen program.
#include "launcher/gamefiles.h"
#include "platform/le.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

const char *const kRequiredGameFiles[kRequiredGameFileCount] = {
    "K390.COM", "REVAZ.EXE", "HGT_LOGO.EXE", "RIZIVO.EXE", "RUZOZ.EXE",
    "SORTY.EXE", "ZAD.EXE", "RELAY.EXE", "PIXDRIVE.EXE", "AUXL.EXE",
};

// The Windows build's k390-vivid.exe is the plain program name here.
const char *const kGameProgramName = "k390-vivid";
const char *const kProgramWildcard = "The game (k390-vivid)|k390-vivid|All files (*)|*";

namespace {

// Folders tried by the upward search: the launcher's and four above it.
constexpr int kGameFolderSearchDepth = 5;

constexpr size_t kMzHeaderBytes = 64;
constexpr size_t kMzNewHeaderOffset = 0x3C;

}  // namespace

wxString GetLauncherDir() {
  wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
  return exe.GetPath(wxPATH_GET_VOLUME);
}

bool FileExistsAnyCase(const wxString &folder, const wxString &name) {
  const wxString candidates[3] = {name, name.Upper(), name.Lower()};
  for (const wxString &candidate : candidates) {
    if (wxFileName::FileExists(wxFileName(folder, candidate).GetFullPath())) return true;
  }
  return false;
}

bool HasGameFile(const wxString &folder, const wxString &name) {
  if (folder.empty()) return false;
  return FileExistsAnyCase(folder, name);
}

wxString FirstMissingGameFile(const wxString &folder) {
  for (const char *name : kRequiredGameFiles) {
    if (!HasGameFile(folder, name)) return name;
  }
  return "";
}

wxString DefaultProgramPathIn(const wxString &launcherDir) {
  return wxFileName(launcherDir, kGameProgramName).GetFullPath();
}

wxString DefaultProgramPath() { return DefaultProgramPathIn(GetLauncherDir()); }

wxString DefaultGameFolderFrom(const wxString &launcherDir) {
  wxFileName search = wxFileName::DirName(launcherDir);
  const wxString fallback = wxFileName(launcherDir, "Game").GetFullPath();
  for (int i = 0; i < kGameFolderSearchDepth; i++) {
    wxFileName candidate = search;
    candidate.AppendDir("Game");
    const wxString path = candidate.GetPath(wxPATH_GET_VOLUME);
    if (!path.empty() && FileExistsAnyCase(path, "K390.COM")) return path;
    if (search.GetDirCount() == 0) break;
    search.RemoveLastDir();
  }
  return fallback;
}

wxString DefaultGameFolder() { return DefaultGameFolderFrom(GetLauncherDir()); }

bool IsDosProgram(const wxString &path) {
  // Safety: only a regular file is opened; a FIFO would block the dialog.
  struct stat st;
  if (stat(path.fn_str().data(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  wxLogNull quiet;
  wxFFile file;
  if (!file.Open(path, "rb")) return false;
  uint8_t header[kMzHeaderBytes] = {};
  const size_t got = file.Read(header, sizeof header);
  if (got < sizeof header || header[0] != 'M' || header[1] != 'Z') {
    return path.Lower().EndsWith(".com");
  }
  const uint32_t offset = le32(header + kMzNewHeaderOffset);
  if (!file.Seek(static_cast<wxFileOffset>(offset), wxFromStart)) return true;
  uint8_t sig[4] = {};
  const size_t sigGot = file.Read(sig, sizeof sig);
  return !(sigGot == sizeof sig && sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0);
}

// The executable bit stands in for Windows' .exe: a copied program that lost
// it is told from a good one before the start fails.
bool IsRunnableProgram(const wxString &path) {
  if (path.empty()) return false;
  const wxScopedCharBuffer name = path.fn_str();
  struct stat st;
  if (stat(name.data(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(name.data(), X_OK) == 0;
}

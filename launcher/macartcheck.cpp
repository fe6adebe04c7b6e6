// The Mac art check: the folder case looks for the four pictures itself, the
// archive case runs the game program's Mac art test and keeps its answer.
#include "launcher/macartcheck.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <wx/filename.h>

#include "launcher/gamefiles.h"
#include "launcher/launch.h"

const char *const kMacArtPictures[kMacArtPictureCount] = {"CockpitOff", "LeftCock", "RightCock",
                                                          "RearCock"};
const char *const kMacArtCheckingMessage = "Mac cockpit: checking the Mac art file...";

namespace {

const char *const kChooseMessage = "Mac cockpit: choose the Mac release's .sit archive.";
const char *const kFolderMessage = "Mac cockpit: %s is missing in the folder.";
const char *const kFolderOddMessage = "Mac cockpit: %s in the folder is no regular file.";
const char *const kArchiveMessage =
    "Mac cockpit: no Mac cockpit pictures in this file (choose the full game's .sit, not an "
    "update).";
const char *const kMissingMessage = "Mac cockpit: the Mac art file isn't there.";
const char *const kOddMessage = "Mac cockpit: the Mac art path is neither a file nor a folder.";
const char *const kTooLongMessage = "Mac cockpit: the test of the Mac art file took over %d s and was stopped.";
const char *const kStoppedMessage = "Mac cockpit: the test of the Mac art file was stopped.";

constexpr int kPollMs = 10;

enum class RunEnd { Exited0, Failed, TimedOut, Stopped };

// Runs program by its absolute path with args, its output thrown away, and
// waits at most timeoutMs, keeping the caller's events going through pump;
// ends it early once stop is set (from an event handled by the pump).
RunEnd RunTest(const wxString &program, const wxString &art, int timeoutMs,
               const std::function<void()> &pump, const bool &stop) {
  std::vector<std::string> args = {"", "--mac-art", "", "--mac-art-test"};
  if (!NativeBytes(program, args[0]) || !NativeBytes(art, args[2])) return RunEnd::Failed;
  pid_t pid = -1;
  if (SpawnProgram(args, "", nullptr, true, pid) != 0) return RunEnd::Failed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RunEnd::Exited0 : RunEnd::Failed;
    if (got < 0) return RunEnd::Failed;
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (late || stop) {
      // Safety: a test that hangs (a damaged archive, a program that waits
      // for input) is ended, so the launcher never waits without end.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return late ? RunEnd::TimedOut : RunEnd::Stopped;
    }
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

wxString TimeText(time_t t) {
  struct tm local;
  if (!localtime_r(&t, &local)) return "?";
  char text[32];
  if (strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return "?";
  return text;
}

}  // namespace

wxString MacArtCheck::Check(const wxString &macArtText, const wxString &programText) {
  wxString trimmed = macArtText;
  trimmed.Trim(true).Trim(false);
  if (trimmed.empty()) return kChooseMessage;
  const wxString base = baseDir.empty() ? GetLauncherDir() : baseDir;
  const wxString program = ResolveSettingPath(programText, base);
  const wxString path = ResolveSettingPath(trimmed, base);

  // Safety: only a folder or a regular file is looked into or handed to the
  // test; a FIFO or a device would block whoever opens it.
  struct stat st;
  if (stat(path.fn_str().data(), &st) != 0) return kMissingMessage;
  if (S_ISDIR(st.st_mode)) {
    for (const char *name : kMacArtPictures) {
      const wxString file = wxString(name) + ".mpic";
      struct stat pic;
      const wxString full = wxFileName(path, file).GetFullPath();
      if (stat(full.fn_str().data(), &pic) != 0) return wxString::Format(kFolderMessage, file);
      if (!S_ISREG(pic.st_mode)) return wxString::Format(kFolderOddMessage, file);
    }
    return "";
  }
  if (!S_ISREG(st.st_mode)) return kOddMessage;

  const wxString key = path + "|" + wxString::Format("%lld", static_cast<long long>(st.st_size)) +
                       "|" + TimeText(st.st_mtime) + "|" + program;
  if (key == cacheKey_) return cacheMessage_;
  // Safety: one test at a time; a check made while one runs (the events go
  // on meanwhile) waits for its answer instead of starting another program.
  if (running_ || !runsAllowed_) return kMacArtCheckingMessage;
  running_ = true;
  stop_ = false;
  if (onBusy) onBusy(true);
  RunEnd end = RunEnd::Failed;
  if (IsRunnableProgram(program)) end = RunTest(program, path, timeoutMs, pump, stop_);
  if (onBusy) onBusy(false);
  running_ = false;
  // A test that was ended gave no answer: it runs again on the next check.
  if (end == RunEnd::TimedOut) return wxString::Format(kTooLongMessage, (timeoutMs + 999) / 1000);
  if (end == RunEnd::Stopped) return kStoppedMessage;
  cacheKey_ = key;
  cacheMessage_ = end == RunEnd::Exited0 ? wxString() : wxString(kArchiveMessage);
  return cacheMessage_;
}

// The Mac art check: the folder case looks for the four pictures itself, the
// archive case runs the game program's Mac art test and keeps its answer.
#include "launcher/macartcheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <thread>

#include <wx/filename.h>

#include "launcher/gamefiles.h"
#include "launcher/launch.h"

extern char **environ;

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

// Starts args[0] (an absolute path) with args, its input and output thrown
// away. 0 with the process in pid, else the error code.
// Safety: a test program never outlives the launcher. It runs in a process
// group of its own, ended whole with the test, and the system kills it when
// the launcher's thread that started it ends, however the launcher ends
// (killed outright too). A game started by Play is started otherwise and
// plays on.
int SpawnTest(const std::vector<std::string> &args, pid_t &pid) {
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t launcher = getpid();
  pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec: the launcher has
    // other threads, whose locks the child may hold copies of.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &plain, nullptr);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The launcher may have ended before the request above was made.
    if (getppid() != launcher) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(127);
    for (int fd = 0; fd <= 2; fd++) dup2(null, fd);
    if (null > 2) close(null);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  // From this side too, so that the group exists before any end of it.
  setpgid(pid, pid);
  return 0;
}

// Ends the test's whole process group and takes the test's end.
void EndTest(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs program by its absolute path with args, its output thrown away, and
// waits at most timeoutMs, keeping the caller's events going through pump;
// ends it early once stop is set (from an event handled by the pump). child
// holds the test's process while it runs, -1 otherwise.
RunEnd RunTest(const wxString &program, const wxString &art, int timeoutMs,
               const std::function<void()> &pump, const bool &stop, pid_t &child) {
  std::vector<std::string> args = {"", "--mac-art", "", "--mac-art-test"};
  if (!NativeBytes(program, args[0]) || !NativeBytes(art, args[2])) return RunEnd::Failed;
  pid_t pid = -1;
  if (SpawnTest(args, pid) != 0) return RunEnd::Failed;
  child = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      child = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RunEnd::Exited0 : RunEnd::Failed;
    }
    // Taken already: the test was killed while this check waited below
    // another event loop.
    if (got < 0) {
      child = -1;
      return stop ? RunEnd::Stopped : RunEnd::Failed;
    }
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (late || stop) {
      // Safety: a test that hangs (a damaged archive, a program that waits
      // for input) is ended, so the launcher never waits without end.
      EndTest(pid);
      child = -1;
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
  if (IsRunnableProgram(program)) end = RunTest(program, path, timeoutMs, pump, stop_, child_);
  if (onBusy) onBusy(false);
  running_ = false;
  // A test that was stopped (the launcher closes) gave no answer: it runs
  // again on the next check. One that took too long is an answer, kept
  // until the file or the program changes as any other: the checks that
  // follow (the one that waited for it decides again) do not start it anew.
  if (end == RunEnd::Stopped) return kStoppedMessage;
  cacheKey_ = key;
  if (end == RunEnd::Exited0) {
    cacheMessage_ = "";
  } else if (end == RunEnd::TimedOut) {
    cacheMessage_ = wxString::Format(kTooLongMessage, (timeoutMs + 999) / 1000);
  } else {
    cacheMessage_ = kArchiveMessage;
  }
  return cacheMessage_;
}

void MacArtCheck::Kill() {
  if (child_ <= 0) return;
  stop_ = true;
  EndTest(child_);
  child_ = -1;
}

// The game's start: options from the settings, the argument list and the
// process start with the program's own folder as working folder.
#include "launcher/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "launcher/gamefiles.h"
#include "launcher/keys.h"
#include "platform/folder_lock.h"
#include "platform/save_file.h"

extern char **environ;

wxString ResolveSettingPath(const wxString &path, const wxString &baseDir) {
  if (path.empty()) return path;
  wxFileName name(path);
  // Safety: a relative path is made absolute against the launcher's folder, so
  // the start never looks the program up in PATH and the game opens the very
  // files the status check looked at.
  if (!name.IsAbsolute()) name.MakeAbsolute(baseDir);
  return name.GetFullPath();
}

LaunchOptions OptionsFromSettings(const GameSettings &s, const std::vector<int> &keys,
                                  const wxString &baseDir) {
  LaunchOptions o;
  o.program = ResolveSettingPath(s.program, baseDir);
  o.gameDir = ResolveSettingPath(s.gameFolder, baseDir);
  o.scale = s.scale;
  o.aspect43 = s.aspect43;
  o.fullscreen = s.fullscreen;
  o.sound = s.sound;
  o.frameTicks = s.frameTicks;
  o.classic = s.classic;
  o.renderScale = s.renderScale;
  o.frameRate = s.frameRate;
  o.wide = s.wide;
  o.smoothShading = s.smoothShading;
  o.trueNight = s.trueNight;
  if (s.macCockpit) {
    const wxString art = wxString(s.macArt).Strip(wxString::both);
    if (!art.empty()) {
      const wxString full = ResolveSettingPath(art, baseDir);
      if (wxFileName::DirExists(full)) {
        o.macArt = wxFileName::DirName(full).GetPath(wxPATH_GET_VOLUME);
      } else {
        o.macArt = full;
      }
    }
  }
  o.keys = KeysArgument(keys);
  return o;
}

wxArrayString BuildCommandLine(const LaunchOptions &o) {
  wxArrayString a;
  a.Add(o.program);
  a.Add("--game-dir");
  a.Add(o.gameDir);
  a.Add("--scale");
  a.Add(wxString::Format("%d", o.scale));
  a.Add("--aspect");
  a.Add(o.aspect43 ? "4:3" : "1:1");
  a.Add("--frame-ticks");
  a.Add(wxString::Format("%d", o.frameTicks));
  if (o.fullscreen) a.Add("--fullscreen");
  if (!o.keys.empty()) {
    a.Add("--keys");
    a.Add(o.keys);
  }
  if (o.classic) {
    a.Add("--classic");
    return a;
  }
  if (o.renderScale > 0) {
    a.Add("--render-scale");
    a.Add(wxString::Format("%d", o.renderScale));
  }
  static const char *const kRates[4] = {nullptr, "60", "30", "off"};
  if (o.frameRate >= 1 && o.frameRate <= 3) {
    a.Add("--fps");
    a.Add(kRates[o.frameRate]);
  }
  if (!o.wide) a.Add("--no-wide");
  if (o.smoothShading) a.Add("--smooth-shading");
  if (o.trueNight) a.Add("--true-night");
  if (!o.macArt.empty()) {
    a.Add("--mac-art");
    a.Add(o.macArt);
  }
  return a;
}

bool WriteCommandFile(const wxString &path, const wxArrayString &args, wxString &error) {
  std::string bytes;
  for (const wxString &arg : args) {
    // Safety: one element per line cannot hold a line break; such a list is
    // refused rather than written as more elements than it has.
    if (arg.Find('\n') != wxNOT_FOUND || arg.Find('\r') != wxNOT_FOUND) {
      error = wxString::Format("the argument \"%s\" holds a line break", arg);
      return false;
    }
    const wxScopedCharBuffer utf8 = arg.utf8_str();
    bytes.append(utf8.data(), utf8.length());
    bytes.push_back('\n');
  }
  if (path.empty()) {
    error = "no file named";
    return false;
  }
  const std::string target = path.utf8_string();
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = wxString::Format("%s: not a regular file", path);
    return false;
  }
  // Safety: written beside the target (a link's target, so the link stays)
  // and renamed over it with its permissions, so a full disk leaves no half
  // list.
  const std::string suffix = ".tmp" + std::to_string(static_cast<long>(getpid()));
  char why[PATH_MAX + 128];
  if (!save_file_replace(target.c_str(), bytes.data(), bytes.size(), suffix.c_str(), why, sizeof why)) {
    error = wxString::Format("%s: %s", path, wxString::FromUTF8(why));
    return false;
  }
  return true;
}

namespace {

// The games started by Play that have not ended, by process: each runs in a
// session of its own, which bears its number. The reaping threads take
// theirs out. Safety: neither is ever destroyed, as a reaping thread may
// take its game's end while the launcher exits and its statics go.
std::mutex &runningLock = *new std::mutex;
std::set<pid_t> &running = *new std::set<pid_t>;

// The launcher does not wait for a game, but takes its end as soon as it
// comes, so an ended game is never left behind as a zombie: a thread of its
// own waits for each one, touching nothing else.
void ReapWhenItEnds(pid_t pid) {
  {
    const std::lock_guard<std::mutex> hold(runningLock);
    running.insert(pid);
  }
  // Safety: a thread the system refuses leaves the game running unwaited
  // (a zombie once it ends, until the launcher exits) rather than ending
  // the launcher with an uncaught exception.
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      const std::lock_guard<std::mutex> hold(runningLock);
      running.erase(pid);
    }).detach();
  } catch (const std::system_error &) {
    // Its number could come to another process once it has ended.
    const std::lock_guard<std::mutex> hold(runningLock);
    running.erase(pid);
  }
}

}  // namespace

bool IsGameProcess(pid_t pid) {
  if (pid <= 0) return false;
  // A process the game started stays in its session unless it leaves it.
  const pid_t session = getsid(pid);
  const std::lock_guard<std::mutex> hold(runningLock);
  return running.count(pid) || (session > 0 && running.count(session));
}

bool NativeBytes(const wxString &text, std::string &bytes) {
  const wxScopedCharBuffer native = text.fn_str();
  if (!native.data() || (native.length() == 0 && !text.empty())) return false;
  bytes.assign(native.data(), native.length());
  return true;
}

int SpawnProgram(const std::vector<std::string> &args, const std::string &folder, char *const *envp,
                 bool quiet, pid_t &pid, int keepFd) {
  if (args.empty()) return EINVAL;
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  int err = posix_spawn_file_actions_init(&actions);
  if (err != 0) return err;
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // A descriptor duplicated onto itself loses its close-on-exec flag in the
  // child alone.
  if (keepFd >= 0) err = posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
  if (err == 0 && !folder.empty()) err = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Safety: the program runs in a session of its own, so what ends the
  // launcher at its terminal (Ctrl+C, a terminal closed) reaches the
  // launcher alone: a game plays on, as one started from a desktop does.
  posix_spawnattr_t attr;
  if (err == 0) err = posix_spawnattr_init(&attr);
  if (err != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return err;
  }
  err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // Safety: posix_spawn (not spawnp) takes the path as it stands, and a file
  // the system cannot run is an error here: it is never handed to /bin/sh.
  if (err == 0) err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp ? envp : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

bool LaunchOptions::Launch(wxString &error) const {
  // Safety: only an absolute path is started; a bare name would be looked up
  // in PATH and could run another program than the one that was checked.
  if (!wxFileName(program).IsAbsolute() || !wxFileName::FileExists(program)) {
    error = wxString::Format("The game's program isn't there:\n\n%s", program);
    return false;
  }
  const wxString name = wxFileName(program).GetFullName();
  std::vector<std::string> args;
  std::string folder;
  for (const wxString &arg : BuildCommandLine(*this)) {
    args.emplace_back();
    if (!NativeBytes(arg, args.back())) {
      error = wxString::Format("Couldn't start %s.\n\n\"%s\" cannot be written in this system's encoding.", name, arg);
      return false;
    }
  }
  // The folder is the program's, whose path converted above.
  NativeBytes(wxFileName(program).GetPath(wxPATH_GET_VOLUME), folder);
  // Safety: a game holds its folder while it runs, and a second game on the
  // same folder refuses to start (two would each write the roster over the
  // other's). The launcher takes the hold itself and hands it to the game it
  // starts, so the refusal shows here as a failed start, and no other game
  // can slip in between the start and the game's own take. A relative
  // folder is the game's working folder's, as the game will find it.
  std::string gameFolder;
  NativeBytes(gameDir, gameFolder);
  if (!gameFolder.empty() && gameFolder[0] != '/' && !folder.empty()) gameFolder = folder + "/" + gameFolder;
  // A folder the system will not lock is started unheld and without a word
  // here: the game tries the hold again, meets the same answer and says so
  // on its standard error and in its log, as it does when started from a
  // shell, where a line of the launcher's would only say it twice.
  int hold = -1;
  if (!gameFolder.empty()) {
    hold = folder_lock_take(gameFolder.c_str());
    if (hold < 0 && errno == EWOULDBLOCK) {
      error = wxString::Format("Couldn't start %s.\n\nThe game folder %s is in use by another game.", name, gameDir);
      return false;
    }
  }
  std::vector<std::string> env;
  std::vector<char *> envp;
  if (!sound || hold >= 0) {
    const std::string lockVar = std::string(FOLDER_LOCK_ENV) + "=";
    for (char **e = environ; *e; e++) {
      if (!sound && std::strncmp(*e, "SDL_AUDIO_DRIVER=", 17) == 0) continue;
      if (std::strncmp(*e, lockVar.c_str(), lockVar.size()) == 0) continue;
      env.emplace_back(*e);
    }
    if (!sound) env.emplace_back("SDL_AUDIO_DRIVER=dummy");
    if (hold >= 0) env.push_back(lockVar + std::to_string(hold));
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int err = SpawnProgram(args, folder, envp.empty() ? nullptr : envp.data(), false, pid, hold);
  // The started game keeps the hold through its copy of the descriptor; on
  // a failed start this lets the folder go.
  if (hold >= 0) close(hold);
  if (err != 0) {
    error = wxString::Format("Couldn't start %s.\n\n%s", name, wxSysErrorMsgStr(err));
    return false;
  }
  ReapWhenItEnds(pid);
  return true;
}

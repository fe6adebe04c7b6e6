// Start and end of the host, its options, and the game folder with its
// case-insensitive file lookup.
#include "platform/host_internal.h"
#include "platform/host_file.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

static char *game_dir;
static bool sdl_on;

static char *copy_text(const char *s) {
  size_t n = std::strlen(s);
  char *p = static_cast<char *>(std::malloc(n + 1));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

void host_options_default(HostOptions *o) {
  o->game_dir = "Game";
  o->scale = 3;
  o->fullscreen = 0;
  o->aspect43 = 1;
  o->headless = 0;
}

// SDL2 reads SDL_VIDEODRIVER and SDL_AUDIODRIVER: the system's own
// SDL_VIDEO_DRIVER and SDL_AUDIO_DRIVER are passed on as those hints.
static void pass_driver_hints() {
  const char *v = std::getenv("SDL_VIDEO_DRIVER");
  if (v && v[0]) SDL_SetHint(SDL_HINT_VIDEODRIVER, v);
  const char *a = std::getenv("SDL_AUDIO_DRIVER");
  if (a && a[0]) SDL_SetHint(SDL_HINT_AUDIODRIVER, a);
}

bool host_init(const HostOptions *o) {
  host_clock_start();
  std::free(game_dir);
  game_dir = copy_text(o->game_dir ? o->game_dir : "Game");
  host_frame_init(o);
  pass_driver_hints();
  if (host_headless()) {
    sdl_on = SDL_Init(0) == 0;
    return sdl_on;
  }
  sdl_on = true;
  if (!host_window_start(o)) {
    host_shutdown();
    return false;
  }
  host_audio_lock_create();
  host_opl_reset();
  host_audio_open();
  host_clock_restamp();
  return true;
}

void host_shutdown() {
  host_audio_close();
  host_video_stop();
  host_audio_lock_destroy();
  std::free(game_dir);
  game_dir = nullptr;
  if (sdl_on) SDL_Quit();
  sdl_on = false;
}

const char *host_game_dir() { return game_dir ? game_dir : ""; }

void host_free(void *p) { std::free(p); }

// Safety: only a plain file name of the game folder is looked up: a name
// with "..", a path separator, a drive letter, or one that names the
// folder itself ("" or ".") is never found, so no path leaves the folder.
static bool plain_game_name(const char *name) {
  if (!name[0] || std::strcmp(name, ".") == 0) return false;
  if (std::strstr(name, "..")) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
  return true;
}

static char *join_path(const char *dir, const char *name) {
  size_t n = std::strlen(dir) + 1 + std::strlen(name) + 1;
  char *p = static_cast<char *>(std::malloc(n));
  if (p) std::snprintf(p, n, "%s/%s", dir, name);
  return p;
}

char *host_game_path(const char *name, bool allow_missing) {
  // Safety: an empty folder name would put every name at the root.
  if (!game_dir || !game_dir[0] || !name || !plain_game_name(name)) return nullptr;
  char *path = join_path(game_dir, name);
  if (!path) return nullptr;
  if (access(path, F_OK) == 0) return path;
  if (DIR *d = opendir(game_dir)) {
    while (dirent *e = readdir(d)) {
      if (strcasecmp(e->d_name, name) == 0) {
        char *found = join_path(game_dir, e->d_name);
        closedir(d);
        std::free(path);
        return found;
      }
    }
    closedir(d);
  }
  if (allow_missing) return path;
  std::free(path);
  return nullptr;
}

HostFileError host_game_file_fault(const char *name) {
  char *path = host_game_path(name, false);
  if (!path) return HOST_FILE_MISSING;
  HostFileError e = host_file_check(path);
  std::free(path);
  return e;
}

// Weak stand-ins for the host's fatal end, start and game-folder lookup and for
// the runner's program table, so the memory and loader tests link before
// those land; the real definitions replace them when they are linked in.
#include "platform/host.h"
#include "platform/prog.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <unistd.h>

// Folder the stand-in lookup searches (set by the tests).
std::string fx_stand_in_game_dir;

__attribute__((weak)) void host_fatal(const char *fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "k390: fatal: %s\n", msg);
  std::fflush(stderr);
  _exit(3);
}

__attribute__((weak)) char *host_game_path(const char *name, bool allow_missing) {
  namespace fs = std::filesystem;
  std::string exact = fx_stand_in_game_dir + "/" + name;
  std::error_code ec;
  std::string found;
  if (fs::exists(exact, ec)) {
    found = exact;
  } else {
    for (const auto &e : fs::directory_iterator(fx_stand_in_game_dir, ec))
      if (strcasecmp(e.path().filename().string().c_str(), name) == 0) {
        found = fx_stand_in_game_dir + "/" + e.path().filename().string();
        break;
      }
  }
  if (found.empty() && allow_missing) found = exact;
  if (found.empty()) return nullptr;
  char *p = static_cast<char *>(std::malloc(found.size() + 1));
  std::memcpy(p, found.c_str(), found.size() + 1);
  return p;
}

__attribute__((weak)) void host_free(void *p) { std::free(p); }

// Only the game folder of the options matters to the tests that start it.
__attribute__((weak)) bool host_init(const HostOptions *o) {
  fx_stand_in_game_dir = o->game_dir ? o->game_dir : "Game";
  return true;
}

__attribute__((weak)) void host_shutdown() {}

__attribute__((weak)) ProgramEntry prog_table[PROG_COUNT] = {
    {"REVAZ.EXE", nullptr}, {"HGT_LOGO.EXE", nullptr}, {"RIZIVO.EXE", nullptr}, {"RUZOZ.EXE", nullptr},
    {"SORTY.EXE", nullptr}, {"ZAD.EXE", nullptr},      {"RELAY.EXE", nullptr},
};

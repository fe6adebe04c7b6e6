// k390-make-game-folder DIR: writes a complete synthetic game folder, every
// file the chain of programs reads, made by the test fixtures with plain
// shapes and colours of their own.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>
#include <unistd.h>
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "shell/ruzoz_dg.h"

namespace {

bool folder_is_empty(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool empty = true;
  while (const dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

// Prints the roster row the key script plays, as ROSTER.FIL holds it.
int print_record(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "k390-make-game-folder: %s: not a regular file\n", path);
    return 1;
  }
  unsigned char b[ROSTER_FILE_BYTES + 1];
  FILE *f = std::fopen(path, "rb");
  const size_t n = f ? std::fread(b, 1, sizeof b, f) : 0;
  if (f) std::fclose(f);
  if (n != ROSTER_FILE_BYTES) {
    std::fprintf(stderr, "k390-make-game-folder: %s: not a roster of %u bytes\n", path, unsigned(ROSTER_FILE_BYTES));
    return 1;
  }
  const unsigned char *r = b + 2 + PR_BYTES * FX_WHOLE_PILOT_ROW;
  auto u16 = [r](int at) { return unsigned(r[at] | r[at + 1] << 8); };
  char name[PR_NAME_LEN + 1] = {};
  for (int i = 0; i < PR_NAME_LEN && r[PR_NAME + i]; i++) name[i] = char(r[PR_NAME + i]);
  std::printf("row %d \"%s\": missions=%u last=%u best=%u career=%lu status=%u rank=%u\n", FX_WHOLE_PILOT_ROW, name,
              u16(PR_MISSIONS), u16(PR_LAST), u16(PR_BEST), (unsigned long)(u16(PR_CAREER) | (unsigned long)u16(PR_CAREER + 2) << 16),
              u16(PR_STATUS), u16(PR_RANK));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // --record FILE: the played row of a roster file.
  if (argc == 3 && std::strcmp(argv[1], "--record") == 0) return print_record(argv[2]);
  // --keys: the key script that plays one whole game on the folder.
  if (argc == 2 && std::strcmp(argv[1], "--keys") == 0) {
    std::printf("%s\n", fx_whole_game_keys);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: k390-make-game-folder DIR | --keys | --record ROSTER.FIL\n");
    return 2;
  }
  std::string dir = argv[1];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  if (lstat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "k390-make-game-folder: %s: not a folder\n", dir.c_str());
      return 1;
    }
    if (!folder_is_empty(dir)) {
      std::fprintf(stderr, "k390-make-game-folder: %s: folder is not empty (or cannot be read)\n", dir.c_str());
      return 1;
    }
  } else if (errno != ENOENT) {
    std::fprintf(stderr, "k390-make-game-folder: %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  // Safety: the folder is written under a temporary name beside DIR and
  // renamed into place whole, so a failed run leaves no half-made folder.
  std::string tmpl = dir + ".tmpXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::fprintf(stderr, "k390-make-game-folder: cannot make a folder beside %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::string tmp(buf.data());
  if (!fx_whole_game_write(tmp)) {
    std::fprintf(stderr, "k390-make-game-folder: %s: a file could not be written\n", tmp.c_str());
    fx_remove_tree(tmp);
    return 1;
  }
  // rename replaces an empty folder whole.
  if (chmod(tmp.c_str(), 0755) != 0 ||
      rename(tmp.c_str(), dir.c_str()) != 0) {
    std::fprintf(stderr, "k390-make-game-folder: cannot put the folder in place as %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    fx_remove_tree(tmp);
    return 1;
  }
  std::printf("k390-make-game-folder: game folder written to %s\n", dir.c_str());
  return 0;
}

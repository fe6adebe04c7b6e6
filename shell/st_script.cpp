// Script lines and screen snapshots of the shell programs' self-tests.
#include "shell/st_script.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/crc32.h"
#include "platform/le.h"
#include "platform/host_file.h"
#include "platform/st_check.h"
#include "platform/vga.h"
#include "shell/shell_test.h"
#include <sys/stat.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Turns script text into steps and the current picture into two CRCs that are held against
// reference bytes. st_script_read passes lines to a callback, which can cut them with st_split and
// decode a step with st_step; st_screen_snapshot supplies the CRC pair that st_screen_same
// compares. Nothing is kept between calls: results go out through the caller's pointers. A dump
// that fails ends quietly, while a refused scenario folder is recorded as a failed check.
constexpr int LINE_CHARS = 255;
constexpr size_t SCREEN_BYTES = 64000, DAC_BYTES = 768;
}  // namespace

// The line is cut in place, and one that starts with # becomes empty, so a caller must allow for a
// count of 0 before it reads tok[0].
int st_split(char *line, char **tok, int max) {
  if (char *hash = std::strchr(line, '#')) *hash = 0;
  int n = 0;
  char *p = line;
  while (n < max) {
    char *t = st_next_token(&p);
    if (!t) break;
    tok[n++] = t;
  }
  return n;
}

// Reads tok[0] and tok[1] unchecked, so n must be at least 2. The tokens 10 - 1C0D give x 10, y -1
// and the single key 0x1C0D; keys past key_max are dropped.
void st_step(char *const *tok, int n, int32_t *x, int32_t *y, uint16_t *keys, int key_max, int *key_count) {
  *x = std::strcmp(tok[0], "-") == 0 ? -1 : int32_t(std::strtol(tok[0], nullptr, 10));
  *y = std::strcmp(tok[1], "-") == 0 ? -1 : int32_t(std::strtol(tok[1], nullptr, 10));
  *key_count = 0;
  for (int i = 2; i < n && *key_count < key_max; i++) keys[(*key_count)++] = uint16_t(std::strtoul(tok[i], nullptr, 16));
}

bool st_script_read(const char *path, void (*line)(char *)) {
  HostFileError why;
  std::FILE *f = host_file_open(path, "r", &why);
  if (!f) return false;
  // fgets takes at most 255 characters at a time, so a longer line reaches the callback in pieces.
  char buf[LINE_CHARS + 1];
  while (std::fgets(buf, sizeof buf, f)) line(buf);
  std::fclose(f);
  return true;
}

void st_screen_snapshot(uint32_t *screen_crc, uint32_t *dac_crc, const char *dump_dir, const char *name) {
  const uint8_t *screen = vga_page(0xA000);
  uint8_t dac[DAC_BYTES];
  dac_get(0, 256, dac);
  *screen_crc = crc32_of(screen, SCREEN_BYTES);
  *dac_crc = crc32_of(dac, DAC_BYTES);
  if (!dump_dir[0]) return;
  char path[4096];
  const int len = std::snprintf(path, sizeof path, "%s/%s", dump_dir, name);
  // snprintf answers the length it needed, so a value equal to the buffer size already means a cut
  // path.
  if (len < 0 || size_t(len) >= sizeof path) return;
  HostFileError why;
  std::FILE *f = host_file_open(path, "wb", &why);
  if (!f) return;
  std::fwrite(screen, 1, SCREEN_BYTES, f);
  std::fwrite(dac, 1, DAC_BYTES, f);
  std::fclose(f);
}

void st_dump_dir(const char *root_env, const char *scenario, char *out, size_t cap) {
  out[0] = 0;
  const char *root = std::getenv(root_env);
  if (!root || !*root) return;
  char path[4096];
  int n = std::snprintf(path, sizeof path, "%s/%s", root, scenario);
  if (n < 0 || size_t(n) >= sizeof path) return;
  // mkdir makes one level only, so the scenario folder must come before portdump. The result is
  // ignored because the folder may already exist.
  mkdir(path, 0777);
  n = std::snprintf(out, cap, "%s/%s/portdump", root, scenario);
  if (n < 0 || size_t(n) >= cap) {
    out[0] = 0;
    return;
  }
  mkdir(out, 0777);
}

// ref must reach byte 8 * i + 7: snapshot 3 has its screen CRC at bytes 24 to 27 and its DAC CRC
// at 28 to 31.
bool st_screen_same(int i, uint32_t screen_crc, uint32_t dac_crc, const uint8_t *ref, bool print, int step_width) {
  const uint32_t screen = le32(ref + 8 * i), dac = le32(ref + 8 * i + 4);
  if (screen_crc == screen && dac_crc == dac) return true;
  if (print)
    std::printf("  step %*d: screen %08X (original %08X)%s, DAC %08X (original %08X)%s\n", step_width, i,
                unsigned(screen_crc), unsigned(screen), screen_crc == screen ? " ok" : " DIFFERS", unsigned(dac_crc),
                unsigned(dac), dac_crc == dac ? " ok" : " DIFFERS");
  return false;
}

int st_comm_differ(const uint8_t *ref, uint16_t skip_first, uint16_t skip_last, int printed) {
  int differ = 0;
  for (uint16_t i = 0; i < COMM_BYTES; i++) {
    if (i >= skip_first && i <= skip_last) continue;
    const uint8_t got = comm_u8(i), want = ref[i];
    if (got == want) continue;
    if (differ++ < printed)
      std::printf("  comm+%03X port %02X original %02X\n", unsigned(i), unsigned(got), unsigned(want));
  }
  return differ;
}

static bool fail(StChecks *c, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  st_check_v(c, false, fmt, ap);
  va_end(ap);
  return false;
}

bool st_scenario_folder(StChecks *c, const char *dir, const char *s, char *folder, size_t cap) {
  const char *why = "";
  if (!shell_test_name_ok(s, &why))
    return fail(c, "%s: scenario folder name refused (%s): it must name a folder inside %s", s, why, dir);
  const int n = std::snprintf(folder, cap, "%s/%s", dir, s);
  if (n < 0 || size_t(n) >= cap) return fail(c, "%s: scenario folder name too long", s);
  return true;
}

bool st_ref_exit_code(const char *folder, long *code) {
  // Safety: read only when it is a regular file, and no larger than any
  // reference of the self-tests can be.
  constexpr size_t EXIT_TEXT_MAX = 65536;
  size_t n = 0;
  uint8_t *text = st_slurp(folder, "exit.txt", EXIT_TEXT_MAX, &n);
  if (!text) return false;
  // The file is read with a zero byte past its end.
  char *start = reinterpret_cast<char *>(text), *end = nullptr;
  *code = std::strtol(start, &end, 10);
  // strtol leaves end at start when it finds no digits. Compared before the free, as both point
  // into text.
  const bool number = end != start;
  std::free(text);
  return number;
}

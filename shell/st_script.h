// What the shell programs' scripted self-tests share: the script lines
// ("X Y KEY..." steps, "-" for a coordinate left as it is, "#" comments)
// and the screen snapshots taken at each step with their optional dumps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "platform/st_check.h"

// Cuts a line at its comment and splits it into at most max tokens;
// answers the count.
int st_split(char *line, char **tok, int max);
// A step line: cursor x and y (-1 for "-") and up to key_max hex keys.
void st_step(char *const *tok, int n, int32_t *x, int32_t *y, uint16_t *keys, int key_max, int *key_count);
// Feeds each line of a script file to line (false when it cannot be opened).
bool st_script_read(const char *path, void (*line)(char *));
// CRCs of the screen page and the palette; with a dump folder the page and
// palette are also written to dump_dir/name (a dump that cannot be written
// is skipped: it is the test's own output).
void st_screen_snapshot(uint32_t *screen_crc, uint32_t *dac_crc, const char *dump_dir, const char *name);
// The dump folder of a scenario: root_env's folder / scenario / portdump,
// both made; out is empty without the variable or when the path does not
// fit.
void st_dump_dir(const char *root_env, const char *scenario, char *out, size_t cap);
// Whether snapshot i's CRCs equal the reference's pair (screen, DAC, 32
// bits each, at 8 * i); a differing one is listed when print is set, the
// step number at step_width digits.
bool st_screen_same(int i, uint32_t screen_crc, uint32_t dac_crc, const uint8_t *ref, bool print, int step_width);
// The snapshots that differ from the reference, the first printed ones
// listed; answers how many differ.
template <class Snap>
int st_screens_differ(const Snap *snaps, int count, const uint8_t *ref, size_t ref_n, int printed, int step_width) {
  int differ = 0;
  for (int i = 0; i < count && size_t(8 * i + 8) <= ref_n; i++)
    if (!st_screen_same(i, snaps[i].screen_crc, snaps[i].dac_crc, ref, differ < printed, step_width)) differ++;
  return differ;
}
// The bytes of the comm block that differ from ref (skip_first..skip_last
// left out), the first printed ones listed; answers how many differ.
int st_comm_differ(const uint8_t *ref, uint16_t skip_first, uint16_t skip_last, int printed);

// A "seed N" line or a step line ("X Y KEY...") of a script, into the
// script's seed or its next step (past steps_max steps a line is dropped).
template <class Script>
void st_script_step_line(Script &sc, char *const *tok, int n, int steps_max, int keys_max) {
  if (std::strcmp(tok[0], "seed") == 0) {
    if (n < 2) return;
    sc.seed = decltype(sc.seed)(uint32_t(std::strtoul(tok[1], nullptr, 0)));
    sc.seed_given = 1;
    return;
  }
  if (n < 2 || sc.step_count >= steps_max) return;
  auto &s = sc.steps[sc.step_count++];
  st_step(tok, n, &s.x, &s.y, s.keys, keys_max, &s.key_count);
}
// The script cleared (its dump folder kept) and read from path line by line;
// the poll counter preset so that the first poll acts. False when the file
// cannot be read.
template <class Script>
bool st_script_load(Script &sc, const char *path, void (*line)(char *), int32_t poll_preset) {
  char dump[sizeof sc.dump_dir];
  std::memcpy(dump, sc.dump_dir, sizeof dump);
  std::memset(&sc, 0, sizeof sc);
  std::memcpy(sc.dump_dir, dump, sizeof dump);
  if (!st_script_read(path, line)) return false;
  sc.poll_counter = poll_preset;
  return true;
}
// The folder of scenario s inside dir, written to folder: a failed check
// of c (and false) when the name is refused (a path out of dir) or the path
// does not fit.
bool st_scenario_folder(StChecks *c, const char *dir, const char *s, char *folder, size_t cap);
// The exit code of a scenario's reference (folder/exit.txt, a decimal
// number): false when the file is missing or holds no number.
bool st_ref_exit_code(const char *folder, long *code);

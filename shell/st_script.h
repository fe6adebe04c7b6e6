// What the shell programs' scripted self-tests share: the script lines
// ("X Y KEY..." steps, "-" for a coordinate left as it is, "#" comments)
// and the screen snapshots taken at each step with their optional dumps.
#pragma once
#include <cstddef>
#include <cstdint>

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

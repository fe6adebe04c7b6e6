// The count of a self-test's checks and failures, with the "FAIL: " lines of
// its first failures on standard output.
#pragma once
#include <cstdarg>
#include <cstdint>

struct StChecks {
  int32_t checks, fails;
  int32_t print_max;  // failures printed at most; 0 prints every one
};

// Counts one check; a failed one prints "FAIL: " and the formatted text
// while no more than print_max have failed. Returns ok.
bool st_check_v(StChecks *c, bool ok, const char *fmt, va_list ap);

#include <cstddef>

// The next blank-separated token of *p (cut in place), null at the end.
char *st_next_token(char **p);
// A reference file folder/name read whole when it is a regular file of at
// most cap bytes; null otherwise (freed by the caller with std::free).
uint8_t *st_slurp(const char *folder, const char *name, size_t cap, size_t *size);
// Runs run(dir, name, ctx) for the names of dir/scenarios.txt, one a line
// (blank lines skipped, names cut to name_max characters), at most max of
// them; a missing list is a failed check of c. Answers the names run.
int st_scenarios(const char *dir, StChecks *c, int max, size_t name_max,
                 void (*run)(const char *dir, const char *name, void *ctx), void *ctx);

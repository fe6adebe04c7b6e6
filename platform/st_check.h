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

// Self-test check counting shared by the programs' and drivers' self-tests.
#include "platform/st_check.h"
#include <cstdio>

bool st_check_v(StChecks *c, bool ok, const char *fmt, va_list ap) {
  c->checks++;
  if (ok) return true;
  c->fails++;
  if (c->print_max == 0 || c->fails <= c->print_max) {
    std::fputs("FAIL: ", stdout);
    std::vprintf(fmt, ap);
    std::putchar('\n');
  }
  return false;
}

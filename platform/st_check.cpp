// Self-test check counting shared by the programs' and drivers' self-tests.
#include "platform/st_check.h"
#include "platform/host_file.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Checks add up in the caller's StChecks, and a failed one is returned rather than ending the run,
// so a test can branch on it. st_scenarios loads its list through st_slurp, counts that load as
// one check, then hands the names in file order to the callback.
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

// Overwrites the blank after the token with a NUL and moves *p past it, so the text must be
// writable and outlive the token.
char *st_next_token(char **p) {
  char *s = *p;
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
  if (!*s) return nullptr;
  char *t = s;
  while (*s && *s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') s++;
  if (*s) *s++ = 0;
  *p = s;
  return t;
}

uint8_t *st_slurp(const char *folder, const char *name, size_t cap, size_t *size) {
  *size = 0;
  char path[4096];
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  // snprintf returns the length it needed, so a path of 4096 characters or more fails here instead
  // of opening a cut name.
  if (n < 0 || size_t(n) >= sizeof path) return nullptr;
  HostFileError why;
  return host_file_read(path, 0, cap, size, &why);
}

static bool check_f(StChecks *c, bool ok, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const bool r = st_check_v(c, ok, fmt, ap);
  va_end(ap);
  return r;
}

int st_scenarios(const char *dir, StChecks *c, int max, size_t name_max,
                 void (*run)(const char *dir, const char *name, void *ctx), void *ctx) {
  constexpr size_t LIST_MAX = 65536;
  size_t n = 0;
  uint8_t *list = st_slurp(dir, "scenarios.txt", LIST_MAX, &n);
  int count = 0;
  if (check_f(c, list != nullptr, "scenarios.txt missing in %s", dir)) {
    char *p = reinterpret_cast<char *>(list);
    char name[256];
    // Keeps a byte for the NUL: a name_max of 300 becomes 255.
    if (name_max >= sizeof name) name_max = sizeof name - 1;
    while (*p && count < max) {
      const size_t len = std::strcspn(p, "\r\n");
      const size_t take = len < name_max ? len : name_max;
      std::memcpy(name, p, take);
      name[take] = 0;
      // Steps over the whole line, so the tail of a cut name is not run as another scenario.
      p += len;
      while (*p == '\r' || *p == '\n') p++;
      if (!take) continue;
      count++;
      run(dir, name, ctx);
    }
  }
  std::free(list);
  return count;
}

// The error log k390.log in the program's own folder, the trace switch,
// fatal errors and the crash line.
#include "platform/host_internal.h"
#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {
constexpr int MSG_MAX = 512;
constexpr size_t CRASH_STACK_BYTES = 64 * 1024;
}

static int32_t trace = -1;
static char log_path[1024];
static bool log_path_done;
static HostCrashWhere crash_where;
static long crash_utc_offset_s;
alignas(16) static char crash_stack[CRASH_STACK_BYTES];

bool host_trace() {
  if (trace < 0) trace = host_env_switch("K390_TRACE") ? 1 : 0;
  return trace == 1;
}

// SDL_GetBasePath needs no part of SDL started.
const char *host_log_path() {
  if (!log_path_done) {
    log_path_done = true;
    char *base = SDL_GetBasePath();
    if (base) {
      int n = std::snprintf(log_path, sizeof log_path, "%sk390.log", base);
      if (n < 0 || n >= int(sizeof log_path)) log_path[0] = '\0';
      SDL_free(base);
    }
  }
  return log_path[0] ? log_path : nullptr;
}

void host_log_error(const char *fmt, ...) {
  char msg[MSG_MAX];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "k390: %s\n", msg);
  std::fflush(stderr);
  const char *path = host_log_path();
  if (!path) return;
  FILE *f = std::fopen(path, "a");
  if (!f) return;
  char stamp[32] = "";
  time_t t = std::time(nullptr);
  struct tm tm_local;
  if (t != time_t(-1) && localtime_r(&t, &tm_local))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_local);
  std::fprintf(f, "%s %s\n", stamp, msg);
  std::fclose(f);
}

void host_fatal(const char *fmt, ...) {
  char msg[MSG_MAX];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  host_log_error("fatal: %s", msg);
  if (host_window_exists() && !host_headless()) host_message_box("K-390V Corvane", msg);
  host_shutdown();
  std::exit(3);
}

// --- crash line: async-signal-safe formatting only ---

static size_t put_str(char *buf, size_t pos, size_t cap, const char *s) {
  while (*s && pos + 1 < cap) buf[pos++] = *s++;
  return pos;
}

static size_t put_hex(char *buf, size_t pos, size_t cap, uint64_t v, int min_digits, bool upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = digits[v & 15];
    v >>= 4;
  } while (v && n < 16);
  while (n < min_digits && n < 16) tmp[n++] = '0';
  while (n > 0 && pos + 1 < cap) buf[pos++] = tmp[--n];
  return pos;
}

static size_t put_dec(char *buf, size_t pos, size_t cap, long v, int width) {
  char tmp[24];
  int n = 0;
  unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
  do {
    tmp[n++] = char('0' + u % 10);
    u /= 10;
  } while (u && n < 20);
  while (n < width && n < 20) tmp[n++] = '0';
  if (v < 0 && pos + 1 < cap) buf[pos++] = '-';
  while (n > 0 && pos + 1 < cap) buf[pos++] = tmp[--n];
  return pos;
}

// Local "%Y-%m-%d %H:%M:%S" from the UTC offset taken at install time
// (localtime is not safe in a signal handler).
static size_t put_stamp(char *buf, size_t pos, size_t cap) {
  time_t t = time(nullptr);
  if (t == time_t(-1)) return pos;
  long long s = (long long)t + crash_utc_offset_s;
  long long days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  long secs = long(s - days * 86400);
  // Civil date from days since 1970-01-01.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long d = long(doy - (153 * mp + 2) / 5 + 1);
  long m = long(mp < 10 ? mp + 3 : mp - 9);
  long y = long(yoe + era * 400 + (m <= 2 ? 1 : 0));
  pos = put_dec(buf, pos, cap, y, 4);
  pos = put_str(buf, pos, cap, "-");
  pos = put_dec(buf, pos, cap, m, 2);
  pos = put_str(buf, pos, cap, "-");
  pos = put_dec(buf, pos, cap, d, 2);
  pos = put_str(buf, pos, cap, " ");
  pos = put_dec(buf, pos, cap, secs / 3600, 2);
  pos = put_str(buf, pos, cap, ":");
  pos = put_dec(buf, pos, cap, secs / 60 % 60, 2);
  pos = put_str(buf, pos, cap, ":");
  pos = put_dec(buf, pos, cap, secs % 60, 2);
  return pos;
}

static void write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// POSIX fault signals stand in for the Windows unhandled-exception filter:
// the signal number takes the place of the exception code.
static void crash_handler(int sig, siginfo_t *si, void *) {
  char line[640];
  size_t n = put_str(line, 0, sizeof line, "crash: exception ");
  n = put_hex(line, n, sizeof line, (unsigned long)sig, 8, true);
  n = put_str(line, n, sizeof line, " at ");
  uintptr_t addr = si ? uintptr_t(si->si_addr) : 0;
  if (addr) {
    n = put_str(line, n, sizeof line, "0x");
    n = put_hex(line, n, sizeof line, addr, 1, false);
  } else {
    n = put_str(line, n, sizeof line, "(nil)");
  }
  n = put_str(line, n, sizeof line, " in ");
  const char *where = crash_where ? crash_where() : nullptr;
  n = put_str(line, n, sizeof line, where ? where : "?");

  write_all(2, "k390: ", 6);
  write_all(2, line, n);
  write_all(2, "\n", 1);
  if (log_path[0]) {
    int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char stamp[40];
      size_t sn = put_stamp(stamp, 0, sizeof stamp);
      write_all(fd, stamp, sn);
      write_all(fd, " ", 1);
      write_all(fd, line, n);
      write_all(fd, "\n", 1);
      close(fd);
    }
  }
  // The handler was reset to the default on entry: the re-raised signal
  // ends the process as the system would have.
  signal(sig, SIG_DFL);
  raise(sig);
}

void host_install_crash_log(HostCrashWhere fn) {
  crash_where = fn;
  host_log_path();
  time_t t = std::time(nullptr);
  struct tm tm_local;
  crash_utc_offset_s = (t != time_t(-1) && localtime_r(&t, &tm_local)) ? tm_local.tm_gmtoff : 0;

  stack_t ss = {};
  ss.ss_sp = crash_stack;
  ss.ss_size = sizeof crash_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_sigaction = crash_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  const int sigs[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int s : sigs) sigaction(s, &sa, nullptr);
}

// The error log k390.log (the program's own folder, else the user's state
// folder), the trace switch, fatal errors and the crash line.
#include "platform/host_internal.h"
#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int MSG_MAX = 512;
// Every character of a message may grow to four ("\\xHH").
constexpr int LOG_LINE_MAX = MSG_MAX * 4 + 64;
constexpr size_t CRASH_STACK_BYTES = 64 * 1024;
constexpr size_t PATH_MAX_BYTES = 1024;
// Safety: the log is kept bounded: past this size it becomes k390.log.1
// (replacing the older one) and a new log is begun.
constexpr off_t LOG_ROTATE_BYTES = off_t(1) << 20;
}

static int32_t trace = -1;
static char log_path[PATH_MAX_BYTES];
static char log_old_path[PATH_MAX_BYTES];
static bool log_path_done;
static const char *log_program_dir;  // test seam; null: SDL's
static HostCrashWhere crash_where;
static long crash_utc_offset_s;
alignas(16) static char crash_stack[CRASH_STACK_BYTES];

bool host_trace() {
  if (trace < 0) trace = host_env_switch("K390_TRACE") ? 1 : 0;
  return trace == 1;
}

// --- async-signal-safe formatting, for the signal handlers ---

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

static bool set_path(char *out, const char *a, const char *b, const char *c) {
  int n = std::snprintf(out, PATH_MAX_BYTES, "%s%s%s", a, b, c);
  if (n < 0 || n >= int(PATH_MAX_BYTES)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// Makes each missing folder of path in turn (user-only access).
static bool make_folders(char *path) {
  for (char *p = path + 1;; p++) {
    if (*p != '/' && *p != '\0') continue;
    char keep = *p;
    *p = '\0';
    bool ok = mkdir(path, 0700) == 0 || errno == EEXIST;
    *p = keep;
    if (!ok) return false;
    if (!keep) break;
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The XDG state folder stands in for the per-user application-data folder
// an installed program logs into.
static bool state_folder_log(char *out) {
  char dir[PATH_MAX_BYTES];
  const char *xdg = std::getenv("XDG_STATE_HOME");
  const char *home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') {
    if (!set_path(dir, xdg, "/k390-vivid", "")) return false;
  } else if (home && home[0] == '/') {
    if (!set_path(dir, home, "/.local/state/k390-vivid", "")) return false;
  } else {
    return false;
  }
  return make_folders(dir) && set_path(out, dir, "/k390.log", "");
}

// K390_LOG_DIR (tests and diagnosis) names the folder outright; otherwise
// the program's own folder when it is writable, else the state folder.
// SDL_GetBasePath needs no part of SDL started.
static void choose_log_path() {
  log_path[0] = log_old_path[0] = '\0';
  const char *dir = std::getenv("K390_LOG_DIR");
  if (dir && dir[0]) {
    char made[PATH_MAX_BYTES];
    if (set_path(made, dir, "", "") && make_folders(made)) set_path(log_path, dir, "/k390.log", "");
  } else {
    char base[PATH_MAX_BYTES] = "";
    if (log_program_dir) {
      set_path(base, log_program_dir, "/", "");
    } else if (char *b = SDL_GetBasePath()) {
      set_path(base, b, "", "");
      SDL_free(b);
    }
    if (!(base[0] && access(base, W_OK) == 0 && set_path(log_path, base, "k390.log", "")))
      if (!state_folder_log(log_path)) log_path[0] = '\0';
  }
  if (log_path[0] && !set_path(log_old_path, log_path, ".1", "")) log_path[0] = '\0';
}

const char *host_log_path() {
  if (!log_path_done) {
    log_path_done = true;
    choose_log_path();
  }
  return log_path[0] ? log_path : nullptr;
}

void host_log_set_program_dir(const char *dir) {
  log_program_dir = dir;
  log_path_done = false;
}

// Control characters as C escapes, so a message is always one line and
// cannot begin a line that looks like another entry. Async-signal-safe.
static size_t put_escaped(char *buf, size_t pos, size_t cap, const char *s) {
  const char *hex = "0123456789abcdef";
  for (; *s; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    char esc = c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : 0;
    if (c >= 0x20 && c != 0x7F) {
      if (pos + 1 >= cap) break;
      buf[pos++] = char(c);
    } else if (esc) {
      if (pos + 2 >= cap) break;
      buf[pos++] = '\\';
      buf[pos++] = esc;
    } else {
      if (pos + 4 >= cap) break;
      buf[pos++] = '\\';
      buf[pos++] = 'x';
      buf[pos++] = hex[c >> 4];
      buf[pos++] = hex[c & 15];
    }
  }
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

// Appends one whole line to the log, rotating a full one first. Only a
// regular file is written (a FIFO in its place must not block us).
// Async-signal-safe.
static void log_append(const char *line, size_t n) {
  if (!log_path[0]) return;
  struct stat st;
  if (stat(log_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= LOG_ROTATE_BYTES)
    rename(log_path, log_old_path);
  int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) write_all(fd, line, n);
  close(fd);
}

void host_log_error(const char *fmt, ...) {
  char msg[MSG_MAX];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  char line[LOG_LINE_MAX];
  size_t n = 0;
  time_t t = std::time(nullptr);
  struct tm tm_local;
  if (t != time_t(-1) && localtime_r(&t, &tm_local)) n = std::strftime(line, 32, "%Y-%m-%d %H:%M:%S", &tm_local);
  line[n++] = ' ';
  n = put_escaped(line, n, sizeof line - 1, msg);
  line[n++] = '\n';
  // The terminal gets the message as written (some span two lines on
  // purpose); only the log, read line by line, needs it on one.
  std::fprintf(stderr, "k390: %s\n", msg);
  std::fflush(stderr);
  if (host_log_path()) log_append(line, n);
}

static pid_t box_thread;

// On X11, SDL shows the box from a child process that the thread showing
// it forked and waits for: the box ends with the program. Async-signal-safe.
static void end_under_box(int sig) {
  char path[64];
  size_t n = put_str(path, 0, sizeof path, "/proc/self/task/");
  n = put_dec(path, n, sizeof path, long(box_thread), 1);
  n = put_str(path, n, sizeof path, "/children");
  path[n] = '\0';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char list[256];
    ssize_t got = read(fd, list, sizeof list - 1);
    close(fd);
    long pid = 0;
    for (ssize_t i = 0; i <= got; i++) {
      if (i < got && list[i] >= '0' && list[i] <= '9') {
        pid = pid * 10 + (list[i] - '0');
      } else {
        if (pid > 0) kill(pid_t(pid), SIGKILL);
        pid = 0;
      }
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void host_fatal(const char *fmt, ...) {
  char msg[MSG_MAX];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  host_log_error("fatal: %s", msg);
  if (host_window_exists() && !host_headless()) {
    // SDL turns these into quit events, which nobody reads while the box
    // is up: here they end the process as they would without SDL.
    box_thread = pid_t(syscall(SYS_gettid));
    const int ends[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction sa = {};
    sa.sa_handler = end_under_box;
    sigemptyset(&sa.sa_mask);
    sigset_t set;
    sigemptyset(&set);
    for (int s : ends) {
      sigaction(s, &sa, nullptr);
      sigaddset(&set, s);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    host_message_box("K-390V Corvane", msg);
  }
  host_shutdown();
  std::exit(3);
}

// --- crash line ---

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

// POSIX fault signals stand in for the Windows unhandled-exception filter:
// the signal number takes the place of the exception code.
static void crash_handler(int sig, siginfo_t *si, void *) {
  char line[LOG_LINE_MAX];
  size_t n = put_stamp(line, 0, sizeof line);
  n = put_str(line, n, sizeof line, " ");
  size_t text = n;
  n = put_str(line, n, sizeof line, "crash: exception ");
  n = put_hex(line, n, sizeof line, (unsigned long)sig, 8, true);
  // A signal sent with kill, sigqueue or raise carries the sender's pid
  // where a fault carries its address.
  if (si && si->si_code <= 0) {
    if (si->si_pid == getpid()) {
      n = put_str(line, n, sizeof line, " raised by the program itself");
    } else {
      n = put_str(line, n, sizeof line, " sent by process ");
      n = put_dec(line, n, sizeof line, long(si->si_pid), 1);
    }
  } else {
    n = put_str(line, n, sizeof line, " at ");
    uintptr_t addr = si ? uintptr_t(si->si_addr) : 0;
    if (addr) {
      n = put_str(line, n, sizeof line, "0x");
      n = put_hex(line, n, sizeof line, addr, 1, false);
    } else {
      n = put_str(line, n, sizeof line, "(nil)");
    }
  }
  n = put_str(line, n, sizeof line, " in ");
  const char *where = crash_where ? crash_where() : nullptr;
  n = put_escaped(line, n, sizeof line - 1, where ? where : "?");
  line[n++] = '\n';

  write_all(2, "k390: ", 6);
  write_all(2, line + text, n - text);
  log_append(line, n);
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

// The parallel-for pool: the thread count from K390_THREADS and --classic,
// the row split, jobs that cover their range exactly once, and workers
// that sleep between jobs and wake only for a chunk of their own.
#include "vivid/par.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(ParPool, ThreadsWished) {
  struct {
    const char *env;
    int32_t cores;
    bool classic;
    int32_t want;
  } cases[] = {{"0", 8, false, 1},   {"1", 8, false, 1},  {"-3", 8, false, 1},   {"many", 8, false, 1},
               {"16", 2, false, 8},  {"4", 2, false, 4},  {nullptr, 6, false, 6}, {nullptr, 32, false, 8},
               {"", 3, false, 3},    {nullptr, 1, false, 1}, {"8", 8, true, 1},  {nullptr, 8, true, 1}};
  for (auto &c : cases)
    EXPECT_EQ(par_thread_wish(c.env, c.cores, c.classic), c.want) << (c.env ? c.env : "(unset)") << " " << c.cores;
}

TEST(ParPool, ChunksOfTenInFour) {
  int32_t want[4][2] = {{0, 2}, {2, 5}, {5, 7}, {7, 10}};
  for (int32_t c = 0; c < 4; c++) {
    int32_t s, e;
    par_chunk(c, 10, 4, &s, &e);
    EXPECT_EQ(s, want[c][0]);
    EXPECT_EQ(e, want[c][1]);
  }
}

namespace {
struct Cover {
  std::vector<int> hits;
  int32_t base;
  std::atomic<int> calls{0};
  std::thread::id caller;
  std::atomic<int> on_caller{0};
};
void cover_fn(void *u, int32_t from, int32_t to) {
  Cover *c = static_cast<Cover *>(u);
  c->calls++;
  if (std::this_thread::get_id() == c->caller) c->on_caller++;
  for (int32_t i = from; i < to; i++) c->hits[size_t(i - c->base)]++;
}
}  // namespace

TEST(ParPool, JobsCoverTheirRangeOnce) {
  for (int32_t n : {1, 2, 7, 10, 1000, 1801}) {
    Cover c;
    c.base = -5;
    c.hits.assign(size_t(n), 0);
    c.caller = std::this_thread::get_id();
    viv_par_for_from(-5, -5 + n, cover_fn, &c);
    for (int32_t i = 0; i < n; i++) ASSERT_EQ(c.hits[size_t(i)], 1) << n << " " << i;
    int32_t k = viv_par_threads() < n ? viv_par_threads() : n;
    EXPECT_EQ(c.calls.load(), k);
    EXPECT_GE(c.on_caller.load(), 1);
  }
  // The pool took its size from K390_THREADS (or the cores) at the first job.
  EXPECT_EQ(viv_par_threads(),
            par_thread_wish(std::getenv("K390_THREADS"), int32_t(std::thread::hardware_concurrency()), false));
}

TEST(ParPool, EmptyRangeCallsNothingAndOneIndexRunsOnTheCaller) {
  Cover c;
  c.base = 0;
  c.hits.assign(4, 0);
  c.caller = std::this_thread::get_id();
  viv_par_for_from(3, 3, cover_fn, &c);
  viv_par_for_from(3, 1, cover_fn, &c);
  EXPECT_EQ(c.calls.load(), 0);
  viv_par_for(1, cover_fn, &c);
  EXPECT_EQ(c.calls.load(), 1);
  EXPECT_EQ(c.on_caller.load(), 1);
  viv_par_cap(1);
  viv_par_for(4, cover_fn, &c);
  viv_par_cap(0);
  EXPECT_EQ(c.calls.load(), 2);
  EXPECT_EQ(c.on_caller.load(), 2);
}

namespace {
struct Shared {
  ParShare share;
  std::vector<std::atomic<int>> hits;
  explicit Shared(size_t n) : hits(n) {}
};
void shared_fn(void *u, int32_t, int32_t) {
  Shared *s = static_cast<Shared *>(u);
  int32_t a, b;
  while (par_share_next(&s->share, &a, &b))
    for (int32_t i = a; i < b; i++) s->hits[size_t(i)]++;
}
}  // namespace

// Pieces taken by whichever callback gets to them still cover the range
// exactly once, the last piece cut at the end.
TEST(ParPool, SharedPiecesCoverTheRangeOnce) {
  for (int32_t n : {1, 7, 8, 9, 1801}) {
    Shared s{size_t(n)};
    par_share_init(&s.share, 0, n, 8);
    viv_par_for(n < 8 ? n : 8, shared_fn, &s);
    for (int32_t i = 0; i < n; i++) ASSERT_EQ(s.hits[size_t(i)].load(), 1) << n << " " << i;
  }
}

// The workers as the system sees them: every thread of the process named
// "k390-par", with its scheduler state, its CPU time in clock ticks and
// the times it blocked, read from /proc.
namespace {
struct TaskView {
  int tid;
  char state;
  long cpu_ticks;
  long blocked;
};

std::string read_text(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<TaskView> pool_workers() {
  std::vector<TaskView> out;
  DIR *d = opendir("/proc/self/task");
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    if (read_text(dir + "/comm") != "k390-par\n") continue;
    TaskView t = {std::atoi(e->d_name), '?', -1, -1};
    // stat: "tid (comm) state ..." with utime and stime the 14th and 15th
    // fields; the name may hold spaces, so the fields are counted after ')'.
    const std::string st = read_text(dir + "/stat");
    const size_t close = st.rfind(')');
    if (close != std::string::npos) {
      std::istringstream in(st.substr(close + 2));
      std::vector<std::string> f;
      for (std::string w; in >> w;) f.push_back(w);
      if (f.size() > 12) {
        t.state = f[0][0];
        t.cpu_ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());
      }
    }
    std::istringstream status(read_text(dir + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.blocked = std::atol(line.c_str() + 24);
    out.push_back(t);
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const TaskView &a, const TaskView &b) { return a.tid < b.tid; });
  return out;
}

// Notes the thread a chunk ran on, once per thread: the slots filled are
// the distinct threads of a job. Another thread may fill a slot at once,
// but a thread never races itself, so its own tid is never noted twice.
void note_thread(void *u, int32_t, int32_t) {
  auto *seen = static_cast<std::vector<std::atomic<pid_t>> *>(u);
  const pid_t me = pid_t(syscall(SYS_gettid));
  for (auto &s : *seen) {
    pid_t held = 0;
    if (s.compare_exchange_strong(held, me) || held == me) break;
  }
}

// A worker posts its chunk done a moment before it blocks again: wait
// until every worker is asleep (up to 5 s on a loaded machine).
void let_workers_settle() {
  for (int i = 0; i < 2500; i++) {
    const std::vector<TaskView> w = pool_workers();
    if (std::all_of(w.begin(), w.end(), [](const TaskView &t) { return t.state == 'S'; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
}  // namespace

// Between jobs the workers sleep in the kernel: after a job each is in
// state S and gains no CPU time over 200 ms of idle; every one of them is
// named "k390-par".
TEST(ParPool, WorkersAreNamedAndSleepBetweenJobs) {
  std::vector<std::atomic<pid_t>> seen(PAR_MAX_THREADS);
  viv_par_for(PAR_MAX_THREADS, note_thread, &seen);
  if (viv_par_threads() < 2) GTEST_SKIP() << "a pool of one thread has no workers";
  let_workers_settle();
  const std::vector<TaskView> before = pool_workers();
  ASSERT_EQ(int32_t(before.size()), viv_par_threads() - 1);
  // The threads the job ran on, the caller aside, are those named workers.
  for (const auto &s : seen) {
    const pid_t t = s.load();
    if (t == 0 || t == pid_t(syscall(SYS_gettid))) continue;
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [t](const TaskView &w) { return w.tid == t; }))
        << "thread " << t << " ran a chunk but is not named k390-par";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<TaskView> after = pool_workers();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); i++) {
    EXPECT_EQ(after[i].state, 'S') << "worker " << after[i].tid;
    EXPECT_EQ(after[i].cpu_ticks, before[i].cpu_ticks) << "worker " << after[i].tid << " ran while idle";
  }
}

// A job of k chunks wakes k - 1 workers, the others sleep through it: a
// worker that wakes blocks again afterwards, so its count of blocks grows.
TEST(ParPool, AJobOfKChunksWakesOnlyKMinusOneWorkers) {
  std::vector<std::atomic<pid_t>> first(PAR_MAX_THREADS);
  viv_par_for(PAR_MAX_THREADS, note_thread, &first);
  const int32_t threads = viv_par_threads();
  if (threads < 3) GTEST_SKIP() << "a pool of " << threads << " threads wakes all it has";
  for (int32_t k = 2; k <= threads; k++) {
    let_workers_settle();
    const std::vector<TaskView> before = pool_workers();
    std::vector<std::atomic<pid_t>> seen(PAR_MAX_THREADS);
    viv_par_for(k, note_thread, &seen);
    let_workers_settle();
    const std::vector<TaskView> after = pool_workers();
    ASSERT_EQ(after.size(), before.size());
    int32_t woken = 0;
    for (size_t i = 0; i < after.size(); i++) woken += after[i].blocked != before[i].blocked;
    EXPECT_EQ(woken, k - 1) << "a job of " << k << " chunks";
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<pid_t> &s) { return s.load() != 0; }), k)
        << "each chunk on a thread of its own";
  }
}

// A shared job wakes a worker for each piece beyond the caller's at most:
// a range of one piece runs on the caller alone.
TEST(ParPool, ASharedJobWakesNoMoreWorkersThanItHasPiecesBeyondOne) {
  std::vector<std::atomic<pid_t>> first(PAR_MAX_THREADS);
  viv_par_for(PAR_MAX_THREADS, note_thread, &first);
  const int32_t threads = viv_par_threads();
  if (threads < 3) GTEST_SKIP() << "a pool of " << threads << " threads wakes all it has";
  struct {
    int32_t n, grain;
  } cases[] = {{1, 4}, {4, 4}, {5, 4}, {12, 4}, {40, 4}};
  for (const auto &c : cases) {
    const int32_t pieces = (c.n + c.grain - 1) / c.grain;
    const int32_t want = std::min(pieces, threads) - 1;
    let_workers_settle();
    const std::vector<TaskView> before = pool_workers();
    Shared s{size_t(c.n)};
    viv_par_share(0, c.n, c.grain, [](void *u, int32_t a, int32_t b) {
      for (int32_t i = a; i < b; i++) static_cast<Shared *>(u)->hits[size_t(i)]++;
    }, &s);
    let_workers_settle();
    const std::vector<TaskView> after = pool_workers();
    ASSERT_EQ(after.size(), before.size());
    int32_t woken = 0;
    for (size_t i = 0; i < after.size(); i++) woken += after[i].blocked != before[i].blocked;
    EXPECT_EQ(woken, want) << c.n << " indices in pieces of " << c.grain;
    for (int32_t i = 0; i < c.n; i++) ASSERT_EQ(s.hits[size_t(i)].load(), 1) << c.n << " " << i;
  }
}

// A child made by fork() after a job has none of the parent's workers: its
// jobs run whole, each chunk on a thread of the child's own, instead of
// waiting for workers that are not there.
TEST(ParPool, AForkedChildRunsItsJobsOnAPoolOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a fork";
#else
  std::vector<std::atomic<pid_t>> first(PAR_MAX_THREADS);
  viv_par_for(PAR_MAX_THREADS, note_thread, &first);
  const int32_t threads = viv_par_threads();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int round = 0; round < 3; round++) {
      std::vector<std::atomic<pid_t>> seen(PAR_MAX_THREADS);
      viv_par_for(threads, note_thread, &seen);
      const auto distinct = std::count_if(seen.begin(), seen.end(), [](const std::atomic<pid_t> &t) { return t.load() != 0; });
      if (distinct != threads) _exit(10 + int(distinct));
      Shared hits{100};
      viv_par_for(100, [](void *u, int32_t a, int32_t b) {
        for (int32_t i = a; i < b; i++) static_cast<Shared *>(u)->hits[size_t(i)]++;
      }, &hits);
      for (auto &h : hits.hits)
        if (h.load() != 1) _exit(2);
    }
    _exit(0);
  }
  // The child's job hangs without the mend: wait with a limit, then end it.
  int status = 0;
  pid_t got = 0;
  for (int i = 0; i < 1000 && got == 0; i++) {
    got = waitpid(pid, &status, WNOHANG);
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (got == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child's job did not end within 10 s";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: an index not run once; 10 + n: a job on n threads of " << threads;
#endif
}

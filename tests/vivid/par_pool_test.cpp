// The parallel-for pool: the thread count from K390_THREADS and --classic,
// the row split, jobs that cover their range exactly once in par_chunk's
// chunks, chunks taken by whoever is awake so that a worker held back
// holds no job up and does nothing once it wakes late, workers that watch
// for the next job a moment and then sleep, or sleep at once after a job
// that a long gap follows, a job handed off that runs while the caller
// goes on, a forked child's own pool, and what callers do anyway: jobs
// started from inside a chunk or from another thread, and chunks that
// throw.
#include "vivid/par.h"
#include "support/window_needs.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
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
  std::mutex m;
  std::vector<std::pair<int32_t, int32_t>> ranges;
};
void cover_fn(void *u, int32_t from, int32_t to) {
  Cover *c = static_cast<Cover *>(u);
  c->calls++;
  if (std::this_thread::get_id() == c->caller) c->on_caller++;
  for (int32_t i = from; i < to; i++) c->hits[size_t(i - c->base)]++;
  std::lock_guard<std::mutex> l(c->m);
  c->ranges.push_back({from, to});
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
    // Whoever ran them, the callbacks got par_chunk's chunks, one each.
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t i = 0; i < k; i++) {
      int32_t a, b;
      par_chunk(i, n, k, &a, &b);
      want.push_back({-5 + a, -5 + b});
    }
    std::sort(c.ranges.begin(), c.ranges.end());
    EXPECT_EQ(c.ranges, want) << n;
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

// The pool, set up by its first job, one of every thread it may have: its
// threads.
int32_t start_pool() {
  std::vector<std::atomic<pid_t>> first(PAR_MAX_THREADS);
  viv_par_for(PAR_MAX_THREADS, note_thread, &first);
  return viv_par_threads();
}

// A worker posts its chunk done a moment before it blocks again, and one
// that dozes after a job wakes by itself within the longest doze and then
// watches: wait out a doze and a watch, then until every worker is asleep
// (up to 5 s on a loaded machine).
void let_workers_settle() {
  std::this_thread::sleep_for(std::chrono::nanoseconds(PAR_DOZE_MAX_NS + PAR_WATCH_NS));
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
  K390_NEEDS(viv_par_threads() > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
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

// A job of k chunks wakes no more than k - 1 of the sleeping workers: a
// worker that wakes blocks again afterwards, so its count of blocks grows;
// the others sleep through the job.
TEST(ParPool, AJobOfKChunksWakesAtMostKMinusOneWorkers) {
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 2, "a pool of " << threads << " threads (K390_THREADS or the cores) wakes all it has");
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
    EXPECT_LE(woken, k - 1) << "a job of " << k << " chunks";
  }
}

// A shared job wakes a worker for each piece beyond the caller's at most:
// a range of one piece runs on the caller alone.
TEST(ParPool, ASharedJobWakesNoMoreWorkersThanItHasPiecesBeyondOne) {
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 2, "a pool of " << threads << " threads (K390_THREADS or the cores) wakes all it has");
  struct {
    int32_t n, grain;
  } cases[] = {{1, 4}, {4, 4}, {5, 4}, {12, 4}, {40, 4}};
  for (const auto &c : cases) {
    const int32_t pieces = (c.n + c.grain - 1) / c.grain;
    const int32_t most = std::min(pieces, threads) - 1;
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
    EXPECT_LE(woken, most) << c.n << " indices in pieces of " << c.grain;
    for (int32_t i = 0; i < c.n; i++) ASSERT_EQ(s.hits[size_t(i)].load(), 1) << c.n << " " << i;
  }
}

namespace {
using Clock = std::chrono::steady_clock;

// Every chunk of the job waits, without blocking, until `want` chunks have
// begun, so that each runs on a thread of its own; after 2 s it gives up,
// and so do the chunks after it. Each thread's id and the time it left go
// to a slot of its own.
struct Meet {
  int32_t want;
  std::atomic<int32_t> came{0};
  std::atomic<bool> gave_up{false};
  std::atomic<pid_t> tid[PAR_MAX_THREADS] = {};
  std::atomic<int64_t> came_ns[PAR_MAX_THREADS] = {}, left_ns[PAR_MAX_THREADS] = {}, first_ns{0};
  explicit Meet(int32_t w) : want(w) {}
  int32_t distinct() const {
    return int32_t(std::count_if(std::begin(tid), std::end(tid), [](const std::atomic<pid_t> &t) { return t.load() != 0; }));
  }
  int64_t left_at(pid_t t) const {
    for (int i = 0; i < PAR_MAX_THREADS; i++)
      if (tid[i].load() == t) return left_ns[i].load();
    return -1;
  }
};
int64_t clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
void meet_fn(void *u, int32_t from, int32_t) {
  Meet *m = static_cast<Meet *>(u);
  const pid_t me = pid_t(syscall(SYS_gettid));
  int slot = 0;
  for (pid_t held = 0; slot < PAR_MAX_THREADS; slot++, held = 0)
    if (m->tid[slot].compare_exchange_strong(held, me) || held == me) break;
  if (from == 0) m->first_ns = clock_ns();
  if (slot < PAR_MAX_THREADS) m->came_ns[slot] = clock_ns();
  m->came++;
  // Past the first millisecond the wait gives its CPU away now and then: a
  // loaded machine may have none free for a thread still to come.
  const auto start = Clock::now(), until = start + std::chrono::seconds(2);
  while (m->came.load() < m->want && !m->gave_up.load()) {
    const auto t = Clock::now();
    if (t > until) m->gave_up = true;
    if (t - start > std::chrono::milliseconds(1)) std::this_thread::yield();
  }
  if (slot < PAR_MAX_THREADS) m->left_ns[slot] = clock_ns();
}

void busy_for(std::chrono::microseconds d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
  }
}

// Worker 0 held where it has seen a job and not yet asked to come in, as
// a thread that the system starts late: the hold is armed, taken at its
// next wake, and lasts until the test lets it go or 10 s have passed.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, holding = false, released = false, timed_out = false;
  pid_t tid = 0;
} hold;

void hold_hook(int32_t worker) {
  if (worker != 0) return;
  std::unique_lock<std::mutex> l(hold.m);
  if (!hold.armed) return;
  hold.armed = false;
  hold.holding = true;
  hold.tid = pid_t(syscall(SYS_gettid));
  hold.cv.notify_all();
  if (!hold.cv.wait_for(l, std::chrono::seconds(10), [] { return hold.released; })) hold.timed_out = true;
  hold.holding = false;
}

bool holding() {
  std::lock_guard<std::mutex> l(hold.m);
  return hold.holding;
}

void let_go() {
  std::lock_guard<std::mutex> l(hold.m);
  hold.released = true;
  hold.cv.notify_all();
}

// Arms the hold and runs jobs with chunks enough for every worker until
// worker 0 is held (5 s at most); the hook stays on until the scope ends,
// and worker 0 is let go then at the latest.
struct HeldWorker {
  HeldWorker() {
    {
      std::lock_guard<std::mutex> l(hold.m);
      hold.armed = true;
      hold.holding = hold.released = hold.timed_out = false;
      hold.tid = 0;
    }
    par_set_wake_hook(hold_hook);
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!holding() && Clock::now() < until)
      viv_par_for(viv_par_threads(), [](void *, int32_t, int32_t) { busy_for(std::chrono::microseconds(2000)); },
                  nullptr);
  }
  ~HeldWorker() {
    let_go();
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (holding() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    par_set_wake_hook(nullptr);
  }
  HeldWorker(const HeldWorker &) = delete;
  HeldWorker &operator=(const HeldWorker &) = delete;
};

// Ends the test program, failed, when the jobs it watches have not ended
// within 20 s: a job held up by a late worker would wait for ever.
struct Watchdog {
  std::mutex m;
  std::condition_variable cv;
  bool over = false;
  std::thread dog;
  explicit Watchdog(const char *what) {
    dog = std::thread([this, what] {
      std::unique_lock<std::mutex> l(m);
      if (!cv.wait_for(l, std::chrono::seconds(20), [this] { return over; })) {
        std::fprintf(stderr, "FAILED: %s: the jobs did not end within 20 s\n", what);
        std::_Exit(1);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(m);
      over = true;
    }
    cv.notify_all();
    dog.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;
};

struct Work {
  std::vector<std::atomic<int>> hits;
  std::mutex m;
  std::vector<pid_t> tids;
  explicit Work(size_t n) : hits(n) {}
};
void work_fn(void *u, int32_t a, int32_t b) {
  Work *w = static_cast<Work *>(u);
  busy_for(std::chrono::microseconds(100));
  for (int32_t i = a; i < b; i++) w->hits[size_t(i)]++;
  std::lock_guard<std::mutex> l(w->m);
  w->tids.push_back(pid_t(syscall(SYS_gettid)));
}
}  // namespace

// A worker that has seen a job but is held before it comes in holds no job
// up: job after job ends with the caller and the other workers, every
// index run once and none on the held thread, while it is still held.
TEST(ParPool, ALateWorkerHoldsNoJobUp) {
  Watchdog dog("a late worker");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  HeldWorker held;
  ASSERT_TRUE(holding()) << "worker 0 never saw a job";
  for (int round = 0; round < 20; round++) {
    Work w{size_t(4 * threads)};
    viv_par_for(4 * threads, work_fn, &w);
    for (size_t i = 0; i < w.hits.size(); i++) ASSERT_EQ(w.hits[i].load(), 1) << round << " " << i;
    EXPECT_EQ(std::count(w.tids.begin(), w.tids.end(), hold.tid), 0) << "a chunk ran on the held worker";
  }
  std::lock_guard<std::mutex> l(hold.m);
  EXPECT_TRUE(hold.holding && !hold.timed_out) << "the jobs ended only once the held worker was let go";
}

// A worker let go after the job it saw is over does nothing to the job
// running then: it does not count itself done in a job it did not come
// into, so that job still waits for every worker in its slow chunks (each
// slower than the one before, so that they end apart).
TEST(ParPool, AWorkerThatWakesAfterItsJobIsOverDoesNothing) {
  Watchdog dog("a worker let go late");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 2,
             "a pool of " << threads << " threads (K390_THREADS or the cores) has no worker beside the held one");
  HeldWorker held;
  ASSERT_TRUE(holding()) << "worker 0 never saw a job";
  // Jobs past the one it saw.
  for (int i = 0; i < 3; i++) {
    Work w{size_t(threads)};
    viv_par_for(threads, work_fn, &w);
  }
  struct Late {
    std::atomic<int> started{0}, done{0};
    std::atomic<bool> let_go{false};
    pid_t caller, held;
  } late;
  late.caller = pid_t(syscall(SYS_gettid));
  late.held = hold.tid;
  viv_par_for(threads, [](void *u, int32_t a, int32_t) {
    Late *l = static_cast<Late *>(u);
    const pid_t me = pid_t(syscall(SYS_gettid));
    if (a > 0) {
      if (me == l->caller || me == l->held) return;
      l->started++;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + 20 * a));
      l->done++;
      return;
    }
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (l->started.load() == 0 && Clock::now() < until) std::this_thread::yield();
    let_go();
    l->let_go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }, &late);
  ASSERT_GT(late.started.load(), 0) << "no worker took a chunk while the caller was in the first";
  EXPECT_EQ(late.done.load(), late.started.load()) << "the job ended before its slow chunks did";
}

// A worker that ends a job watches for the next before it sleeps: of two
// jobs in a row, each with every thread in it, a worker that left the
// first within half the watch before the second began blocks once, after
// the second, and is not woken for it. On a loaded machine the others may
// be kept off their CPUs past the watch; they are not counted. A worker
// may also block now and then for the system's own reasons (a page or a
// lock the kernel waits for), so most of those counted, not every one,
// must block once; with no watch most block twice.
TEST(ParPool, WorkersWatchForTheNextJobBeforeTheySleep) {
#if defined(__SANITIZE_THREAD__)
  // Under its runtime the workers block where the pool does not make them:
  // on 8 cores 2 to 4 runs in 20 to 30 found more than a quarter of them
  // blocking twice, with the pool's doze taken out as well. The plain and
  // the ASan builds count the watch.
  GTEST_SKIP() << "ThreadSanitizer's runtime makes the workers block of its own accord";
#endif
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  int counted = 0, once = 0;
  std::string seen;
  for (int t = 0; t < 100 && counted < 10; t++) {
    let_workers_settle();
    const std::vector<TaskView> before = pool_workers();
    Meet a(threads), b(threads);
    viv_par_for(threads, meet_fn, &a);
    viv_par_for(threads, meet_fn, &b);
    let_workers_settle();
    const std::vector<TaskView> after = pool_workers();
    ASSERT_EQ(after.size(), before.size());
    if (a.distinct() != threads || b.distinct() != threads) continue;
    for (size_t i = 0; i < after.size(); i++) {
      const int64_t left = a.left_at(after[i].tid);
      if (left < 0 || b.first_ns.load() - left > PAR_WATCH_NS / 2) continue;
      counted++;
      const long blocks = after[i].blocked - before[i].blocked;
      once += blocks == 1;
      seen += " " + std::to_string(blocks);
    }
  }
  ASSERT_GT(counted, 0) << "no worker left a job within " << PAR_WATCH_NS / 2 << " ns before the next began";
  EXPECT_GT(once * 4, counted * 3) << "blocks of the workers counted:" << seen;
}

// The CPU each worker has run for, in ns, from the kernel's clock of that
// thread's CPU time (a thread of this process may read another's by its
// id: the clock id holds the id's complement above the bits 110 of a
// thread's scheduler clock), which unlike /proc counts the slice a thread
// is running in up to the look.
namespace {
struct WorkerClocks {
  std::vector<clockid_t> ids;
  explicit WorkerClocks(const std::vector<TaskView> &w) {
    for (const TaskView &t : w) ids.push_back(clockid_t((~unsigned(t.tid) << 3) | 6u));
  }
  bool ok() const {
    timespec ts;
    return std::all_of(ids.begin(), ids.end(), [&ts](clockid_t c) { return clock_gettime(c, &ts) == 0; });
  }
  std::vector<int64_t> read() const {
    std::vector<int64_t> out;
    for (clockid_t c : ids) {
      timespec ts = {};
      clock_gettime(c, &ts);
      out.push_back(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
    }
    return out;
  }
};
// The jobs of the tests of foretold gaps, each a place in the sequence of
// jobs that no other test's jobs take.
void rest_fn(void *u, int32_t from, int32_t to) { meet_fn(u, from, to); }
void doze_fn(void *u, int32_t from, int32_t to) { meet_fn(u, from, to); }
void late_fn(void *, int32_t, int32_t) { busy_for(std::chrono::microseconds(20)); }
void early_fn(void *u, int32_t from, int32_t to) { meet_fn(u, from, to); }
void early_meet_fn(void *u, int32_t from, int32_t to) { meet_fn(u, from, to); }
void after_gap_fn(void *u, int32_t from, int32_t to) { shared_fn(u, from, to); }
}  // namespace

// A job that gaps longer than the longest doze followed at the last three
// times it came at its place (here: after two jobs of the same kind) is
// not watched past: its workers sleep as it ends, and over the gap they
// run for a small part of the watch. Each job has every thread in it, so
// every worker ends it; with no rest each would watch for the whole watch.
TEST(ParPool, WorkersSleepAtOnceAfterAJobThatALongGapFollows) {
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  let_workers_settle();
  const WorkerClocks clocks(pool_workers());
  ASSERT_TRUE(clocks.ok()) << "no CPU clock for the workers";
  const auto gap = std::chrono::microseconds(PAR_DOZE_MAX_NS / 1000 * 2);
  int64_t ran = 0, counted = 0;
  for (int t = 0; t < 24; t++) {
    Meet m(threads);
    viv_par_for(threads, rest_fn, &m);
    const std::vector<int64_t> a = clocks.read();
    std::this_thread::sleep_for(gap);
    const std::vector<int64_t> b = clocks.read();
    // The first five jobs teach the pool the gap: the third is the first
    // at the place, the three after it tell it its gaps.
    if (t < 5 || m.distinct() != threads) continue;
    for (size_t i = 0; i < a.size(); i++) ran += b[i] - a[i], counted++;
  }
  ASSERT_GT(counted, 0) << "no job had every thread in it";
  EXPECT_LT(ran / counted, PAR_WATCH_NS / 4) << "mean ns a worker ran over a gap after its job";

  // A worker that comes to such a job once it is over sleeps at once too:
  // worker 0, held back while the pool learns the gaps after late_fn's
  // jobs, is let go after the last of them, and its CPU is counted from
  // the moment it has left the hold.
  HeldWorker held;
  ASSERT_TRUE(holding()) << "worker 0 never saw a job";
  for (int t = 0; t < 6; t++) {
    viv_par_for(threads, late_fn, nullptr);
    if (t < 5) std::this_thread::sleep_for(gap);
  }
  const WorkerClocks late({TaskView{hold.tid, '?', 0, 0}});
  let_go();
  while (holding()) {
  }
  const int64_t a0 = late.read()[0];
  std::this_thread::sleep_for(gap);
  EXPECT_LT(late.read()[0] - a0, PAR_WATCH_NS / 4) << "ns the late worker ran over the gap";
}

// A job that gaps longer than the watch, and within the longest doze,
// followed at its last three times is followed by a doze: the workers
// sleep through most of the gap, every one of them, and the job after it
// runs once per index. A job that comes long before a doze would end has
// every thread in it all the same: a dozer that came only once its doze
// was over, or never, would be a sleeper no job counts. How promptly the
// dozers are back, which a loaded machine can delay by more than a doze,
// is not judged here.
TEST(ParPool, WorkersDozeThroughAForetoldGapAndAreAwakeForTheNextJob) {
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  let_workers_settle();
  const std::vector<TaskView> before = pool_workers();
  const auto gap = std::chrono::microseconds(PAR_DOZE_MAX_NS / 1000 / 2);
  constexpr int ROUNDS = 28;
  for (int t = 0; t < ROUNDS; t++) {
    Meet d(threads);
    viv_par_for(threads, doze_fn, &d);
    std::this_thread::sleep_for(gap);
    Shared hits{size_t(threads)};
    par_share_init(&hits.share, 0, threads, 1);
    viv_par_for(threads, after_gap_fn, &hits);
    for (int32_t i = 0; i < threads; i++) ASSERT_EQ(hits.hits[size_t(i)].load(), 1) << "round " << t << " index " << i;
  }
  // They did sleep: every worker blocked in most gaps.
  const std::vector<TaskView> after = pool_workers();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); i++)
    EXPECT_GE(after[i].blocked - before[i].blocked, ROUNDS / 2) << "worker " << after[i].tid << " did not sleep";

  // Each time, early_fn's place is taught a gap close to the longest doze
  // first, every thread in each of its jobs, so that every worker dozes
  // after the last; the early job comes 50 us after it.
  const auto learnt = std::chrono::microseconds(PAR_DOZE_MAX_NS / 1000 * 9 / 10);
  for (int round = 0; round < 3; round++) {
    for (int t = 0; t < 6; t++) {
      Meet d(threads);
      viv_par_for(threads, early_fn, &d);
      if (t < 5) std::this_thread::sleep_for(learnt);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    Meet m(threads);
    viv_par_for(threads, early_meet_fn, &m);
    EXPECT_EQ(m.distinct(), threads) << "round " << round << ": threads in the early job";
    EXPECT_EQ(m.came.load(), threads) << "round " << round << ": chunks run";
  }
}

#if !defined(__SANITIZE_THREAD__)
namespace {
// The parent's workers all started and asleep, as they must be when it
// forks: a thread still starting may hold a lock of the sanitizers'
// runtime, which the child would keep locked with no one to let it go.
bool workers_started_and_settled(int32_t threads) {
  Meet started(threads);
  viv_par_for(threads, meet_fn, &started);
  if (started.distinct() != threads) return false;
  let_workers_settle();
  return true;
}

// Waits up to 10 s for the child to end, and kills it after that (false).
bool child_ended(pid_t pid, int *status) {
  for (int i = 0; i < 1000; i++) {
    if (waitpid(pid, status, WNOHANG) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}
}  // namespace
#endif

// A child made by fork() after a job has none of the parent's workers: its
// jobs run on workers of the child's own, every thread of them taking a
// chunk when each chunk waits for the others, and every index once.
TEST(ParPool, AForkedChildRunsItsJobsOnAPoolOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a fork";
#else
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers to leave behind at a fork");
  ASSERT_TRUE(workers_started_and_settled(threads));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int round = 0; round < 3; round++) {
      Meet all(threads);
      viv_par_for(threads, meet_fn, &all);
      if (all.distinct() != threads) _exit(10 + all.distinct());
      Shared hits{100};
      viv_par_for(100, [](void *u, int32_t a, int32_t b) {
        for (int32_t i = a; i < b; i++) static_cast<Shared *>(u)->hits[size_t(i)]++;
      }, &hits);
      for (auto &h : hits.hits)
        if (h.load() != 1) _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_TRUE(child_ended(pid, &status)) << "the child's job did not end within 10 s";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: an index not run once; 10 + n: a job on n threads of " << threads;
#endif
}

namespace {
// A job to hand off: each piece counts itself begun, waits (5 s at most)
// for go, which the caller sets once the call has returned, then marks its
// indices and the thread it ran on.
struct Handed {
  std::atomic<bool> go{false};
  std::atomic<int> began{0}, done{0}, saw_go{0}, pieces{0};
  std::vector<std::atomic<int>> hits;
  std::mutex m;
  std::vector<std::thread::id> threads;
  explicit Handed(size_t n) : hits(n) {}
};
void handed_fn(void *u, int32_t a, int32_t b) {
  Handed &h = *static_cast<Handed *>(u);
  h.began++;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!h.go.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  h.saw_go += h.go.load() ? 1 : 0;
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  for (int32_t i = a; i < b; i++) h.hits[size_t(i)]++;
  {
    std::lock_guard<std::mutex> l(h.m);
    h.threads.push_back(std::this_thread::get_id());
  }
  h.pieces++;
  h.done += b - a;
}
bool each_once(const Handed &h) {
  for (const auto &x : h.hits)
    if (x.load() != 1) return false;
  return true;
}
struct SeenDone {
  Handed *h;
  std::atomic<int> seen{-1};
};
void seen_fn(void *u, int32_t, int32_t) {
  SeenDone &s = *static_cast<SeenDone *>(u);
  int expected = -1;
  s.seen.compare_exchange_strong(expected, s.h->done.load());
}

// Every worker that sees a job waits in the wake hook until let go.
std::mutex held_m;
std::condition_variable held_cv;
bool held_on = false;
void hold_every_worker(int32_t) {
  std::unique_lock<std::mutex> l(held_m);
  held_cv.wait_for(l, std::chrono::seconds(20), [] { return !held_on; });
}
void hold_workers(bool on) {
  {
    std::lock_guard<std::mutex> l(held_m);
    held_on = on;
  }
  held_cv.notify_all();
  par_set_wake_hook(on ? hold_every_worker : nullptr);
}
}  // namespace

// A job handed off runs on the workers while the caller goes on: its pieces
// end only after the call has returned. It is over once joined, by
// viv_par_join or by the caller's next job, whose first chunk finds every
// piece done; with one thread it runs before the call returns; and when no
// worker comes for it the join does it on the caller.
TEST(ParPool, AJobHandedOffRunsWhileTheCallerGoesOnAndIsOverOnceJoined) {
  Watchdog dog("jobs handed off");
  K390_NEEDS(start_pool() > 1, "a pool of one thread (K390_THREADS or one core) has no workers to hand a job to");
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    Handed h(64);
    viv_par_share_async(0, 64, 4, handed_fn, &h);
    EXPECT_TRUE(viv_par_handed());
    h.go = true;
    viv_par_join();
    EXPECT_FALSE(viv_par_handed());
    EXPECT_EQ(h.done.load(), 64);
    EXPECT_TRUE(each_once(h));
    EXPECT_EQ(h.saw_go.load(), 16) << "pieces that ended before the call returned: " << 16 - h.saw_go.load();

    Handed next(64);
    viv_par_share_async(0, 64, 4, handed_fn, &next);
    next.go = true;
    SeenDone s{&next};
    viv_par_for(viv_par_threads(), seen_fn, &s);
    EXPECT_EQ(s.seen.load(), 64) << "the next job began before the one handed off was over";
    EXPECT_FALSE(viv_par_handed());
    EXPECT_TRUE(each_once(next));
  }

  viv_par_cap(1);
  Handed one(64);
  one.go = true;
  viv_par_share_async(0, 64, 4, handed_fn, &one);
  EXPECT_EQ(one.done.load(), 64) << "one thread: the job is to run before the call returns";
  EXPECT_FALSE(viv_par_handed());
  viv_par_cap(0);

  hold_workers(true);
  Handed alone(64);
  alone.go = true;
  viv_par_share_async(0, 64, 4, handed_fn, &alone);
  viv_par_join();
  hold_workers(false);
  EXPECT_EQ(alone.done.load(), 64);
  EXPECT_TRUE(each_once(alone));
  EXPECT_EQ(std::count(alone.threads.begin(), alone.threads.end(), std::this_thread::get_id()), 16)
      << "with the workers held the join runs every piece on the caller";
  let_workers_settle();
}

// A child forked while a job is handed off, the parent's workers in it,
// gets the job run to its end, every index once: the fork waits for it.
// Its own jobs run on a pool of its own instead of waiting for a worker it
// does not have.
TEST(ParPool, AChildForkedWhileAJobIsHandedOffGetsItDoneAndRunsItsOwnJobs) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a fork";
#else
  Watchdog dog("a fork while a job is handed off");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers to leave behind at a fork");
  ASSERT_TRUE(workers_started_and_settled(threads));
  Handed h(64);
  viv_par_share_async(0, 64, 4, handed_fn, &h);
  // Every worker comes in and waits for go in a piece of its own; the
  // pieces let go at the fork take a few milliseconds.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (h.began.load() < threads - 1 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(h.began.load(), threads - 1) << "workers in the job handed off";
  h.go = true;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!each_once(h)) _exit(3);
    Meet all(threads);
    viv_par_for(threads, meet_fn, &all);
    _exit(all.distinct() == threads ? 0 : 10 + all.distinct());
  }
  viv_par_join();
  EXPECT_TRUE(each_once(h));
  int status = 0;
  ASSERT_TRUE(child_ended(pid, &status)) << "the child's job did not end within 10 s";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the job handed off was not over in the child; 10 + n: a job on n threads of "
                                    << threads;
#endif
}

namespace {
// A job of a chunk a thread, in which one chunk forks, the caller's or a
// worker's: every chunk first waits (5 s at most) until all have begun, so
// that the others are in theirs at the fork, and then until the fork has
// been made. In the parent each chunk counts itself done.
struct ForkInChunk {
  int32_t threads;
  bool on_worker;
  pid_t caller;
  std::atomic<int32_t> began{0}, done{0};
  std::atomic<bool> claimed{false}, forked{false};
  std::atomic<pid_t> child{0};
  ForkInChunk(int32_t t, bool w) : threads(t), on_worker(w), caller(pid_t(syscall(SYS_gettid))) {}
};
void fork_in_chunk(void *u, int32_t, int32_t) {
  auto *f = static_cast<ForkInChunk *>(u);
  f->began++;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (f->began.load() < f->threads && Clock::now() < until) std::this_thread::yield();
  const bool on_caller = pid_t(syscall(SYS_gettid)) == f->caller;
  if (on_caller != f->on_worker && !f->claimed.exchange(true)) {
    const pid_t pid = fork();
    // The child goes on with its job from here.
    if (pid == 0) return;
    f->child = pid;
    f->forked = true;
  }
  while (!f->forked.load() && Clock::now() < until + std::chrono::seconds(5)) std::this_thread::yield();
  f->done++;
}
}  // namespace

// A child forked from inside a chunk, while the other threads are in
// theirs, ends its job without the workers it does not have: forked from
// the caller's chunk its call returns, and forked from a worker's it ends
// (status 0) once its job is done, as it has no caller to go back to.
TEST(ParPool, AChildForkedFromInsideAChunkEndsItsJob) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a fork";
#else
  Watchdog dog("a fork from inside a chunk");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers to leave behind at a fork");
  for (const bool on_worker : {false, true}) {
    SCOPED_TRACE(on_worker ? "from a worker's chunk" : "from the caller's chunk");
    ASSERT_TRUE(workers_started_and_settled(threads));
    ForkInChunk f(threads, on_worker);
    const pid_t parent = getpid();
    // The child ends without flushing what the parent has buffered.
    std::fflush(nullptr);
    viv_par_for(threads, fork_in_chunk, &f);
    // Only the child of the caller's chunk comes here: its job is over.
    if (getpid() != parent) _exit(on_worker ? 4 : 0);
    EXPECT_EQ(f.done.load(), threads);
    ASSERT_GT(f.child.load(), 0) << "no chunk forked";
    int status = 0;
    ASSERT_TRUE(child_ended(f.child.load(), &status)) << "the child's job did not end within 10 s";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: a worker's child came back to the caller's call";
  }
#endif
}

// A job handed off while another is: the first is joined before the second
// takes the record of the job handed off. With the workers held, none
// comes for the first, and the join runs all of it on the caller; with them
// free, they are in its pieces when the second comes.
TEST(ParPool, AJobHandedOffJoinsTheOneHandedOffBefore) {
  Watchdog dog("two jobs handed off in a row");
  K390_NEEDS(start_pool() > 1, "a pool of one thread (K390_THREADS or one core) has no workers to hand a job to");
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "workers held" : "workers free");
    hold_workers(held);
    Handed a(64), b(64);
    a.go = b.go = true;
    viv_par_share_async(0, 64, 1, handed_fn, &a);
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!held && a.began.load() == 0 && Clock::now() < until) std::this_thread::yield();
    viv_par_share_async(0, 64, 1, handed_fn, &b);
    EXPECT_TRUE(each_once(a)) << "the first job was not over when the second was handed off";
    hold_workers(false);
    viv_par_join();
    EXPECT_TRUE(each_once(b));
  }
  let_workers_settle();
}

namespace {
// What the calls made from one chunk saw: the callbacks of each, whether
// one ran on another thread than the call's, and the indices marked.
struct Inside {
  std::atomic<pid_t> tid{0};
  std::atomic<int> calls{0}, elsewhere{0};
  std::atomic<int> hits[10] = {};
  bool each_once() const {
    return std::all_of(std::begin(hits), std::end(hits), [](const std::atomic<int> &h) { return h.load() == 1; });
  }
};
void inside_fn(void *u, int32_t a, int32_t b) {
  Inside &in = *static_cast<Inside *>(u);
  in.calls++;
  if (pid_t(syscall(SYS_gettid)) != in.tid.load()) in.elsewhere++;
  for (int32_t i = a; i < b; i++) in.hits[i]++;
}

// Each kind of call, made from a chunk or from another thread: a job, a
// shared job (10 indices in pieces of 3), a job handed off, whether a job
// is handed off, and a join.
struct Calls {
  Inside job, shared, off;
  bool off_over = false, handed = true;
};
void make_calls(Calls *c) {
  const pid_t me = pid_t(syscall(SYS_gettid));
  for (Inside *in : {&c->job, &c->shared, &c->off}) in->tid = me;
  viv_par_for(10, inside_fn, &c->job);
  viv_par_share(0, 10, 3, inside_fn, &c->shared);
  viv_par_share_async(0, 10, 3, inside_fn, &c->off);
  c->off_over = c->off.each_once();
  c->handed = viv_par_handed();
  viv_par_join();
}
// They all ran whole on the calling thread: the job in one callback, the
// shared job in its four pieces, the job handed off before its call
// returned, with no job handed off to be seen.
void expect_ran_here(const Calls &c, const std::string &where) {
  EXPECT_EQ(c.job.calls.load(), 1) << where;
  EXPECT_EQ(c.shared.calls.load(), 4) << where;
  EXPECT_EQ(c.off.calls.load(), 4) << where;
  for (const Inside *in : {&c.job, &c.shared, &c.off}) {
    EXPECT_EQ(in->elsewhere.load(), 0) << where << ": a callback ran on another thread";
    EXPECT_TRUE(in->each_once()) << where;
  }
  EXPECT_TRUE(c.off_over) << where << ": the job handed off was not over when its call returned";
  EXPECT_FALSE(c.handed) << where;
}

// A job whose chunks, once every thread is in it, each make the calls.
struct Nest {
  Meet meet;
  Calls calls[PAR_MAX_THREADS * 2];
  explicit Nest(int32_t threads) : meet(threads) {}
};
void nest_fn(void *u, int32_t a, int32_t b) {
  Nest &n = *static_cast<Nest *>(u);
  meet_fn(&n.meet, a, b);
  for (int32_t i = a; i < b; i++) make_calls(&n.calls[i]);
}
void nest_piece_fn(void *u, int32_t a, int32_t b) {
  Nest &n = *static_cast<Nest *>(u);
  for (int32_t i = a; i < b; i++) make_calls(&n.calls[i]);
}
}  // namespace

// A job started from inside a chunk runs whole on the chunk's thread, a
// worker's or the caller's: the job it is in goes on undisturbed, every
// thread in it. So it does from a piece of a job handed off, where a join
// does nothing and no job is handed off to be seen, and the caller joins
// that job afterwards as ever.
TEST(ParPool, AJobStartedFromInsideAChunkRunsOnTheChunksThread) {
  Watchdog dog("jobs started from inside chunks");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  for (int round = 0; round < 3; round++) {
    Nest n(threads);
    viv_par_for(threads, nest_fn, &n);
    EXPECT_EQ(n.meet.distinct(), threads) << "round " << round << ": threads in the outer job";
    for (int32_t i = 0; i < threads; i++) expect_ran_here(n.calls[i], "chunk " + std::to_string(i));
  }
  Nest off(threads);
  viv_par_share_async(0, 2 * threads, 1, nest_piece_fn, &off);
  EXPECT_TRUE(viv_par_handed());
  viv_par_join();
  EXPECT_FALSE(viv_par_handed());
  for (int32_t i = 0; i < 2 * threads; i++) expect_ran_here(off.calls[i], "piece " + std::to_string(i));
  Work w{size_t(4 * threads)};
  viv_par_for(4 * threads, work_fn, &w);
  for (size_t i = 0; i < w.hits.size(); i++) ASSERT_EQ(w.hits[i].load(), 1) << i;
}

// Calls from a thread that is not the pool's run whole on that thread and
// leave the caller's job handed off alone: it is still the caller's to
// join. Then the other thread's jobs and the caller's run at once, each
// job of the caller's once per index and on its pool.
TEST(ParPool, AJobFromAnotherThreadRunsOnThatThread) {
  Watchdog dog("jobs from another thread");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  Handed h(64);
  viv_par_share_async(0, 64, 4, handed_fn, &h);
  Calls c;
  std::thread([&c] { make_calls(&c); }).join();
  expect_ran_here(c, "another thread");
  EXPECT_TRUE(viv_par_handed()) << "another thread's join took the caller's job";
  h.go = true;
  viv_par_join();
  EXPECT_TRUE(each_once(h));

  std::atomic<bool> over{false};
  std::atomic<int> wrong{0};
  std::thread other([&] {
    for (int r = 0; r < 100; r++) {
      Calls mine;
      make_calls(&mine);
      wrong += mine.job.elsewhere.load() + mine.shared.elsewhere.load() + mine.off.elsewhere.load() +
               !mine.job.each_once() + !mine.shared.each_once() + !mine.off.each_once();
    }
    over = true;
  });
  int rounds = 0;
  for (; !over.load() || rounds < 20; rounds++) {
    Work w{size_t(4 * threads)};
    viv_par_for(4 * threads, work_fn, &w);
    for (size_t i = 0; i < w.hits.size(); i++) ASSERT_EQ(w.hits[i].load(), 1) << rounds << " " << i;
  }
  other.join();
  EXPECT_EQ(wrong.load(), 0) << "the other thread's calls ran elsewhere or not once per index";
}

namespace {
// A job one of whose chunks (or pieces) throws, the caller's or a
// worker's, once need_in threads are in it. The others wait until it has
// thrown and then take 20 ms before they mark their index, so that a call
// that let the exception out before the job was over would leave them
// unmarked.
struct Throwing {
  bool on_caller;
  int32_t need_in;
  pid_t caller = pid_t(syscall(SYS_gettid));
  std::atomic<int> in{0};
  std::atomic<bool> claimed{false}, threw{false};
  std::atomic<int32_t> thrower_at{-1};
  std::vector<std::atomic<int>> hits;
  Throwing(bool caller_throws, int32_t need, size_t n) : on_caller(caller_throws), need_in(need), hits(n) {}
};
bool wait_until(const std::atomic<bool> &flag) {
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!flag.load() && Clock::now() < until) std::this_thread::yield();
  return flag.load();
}
void throwing_fn(void *u, int32_t a, int32_t b) {
  Throwing &t = *static_cast<Throwing *>(u);
  t.in++;
  if ((pid_t(syscall(SYS_gettid)) == t.caller) == t.on_caller && !t.claimed.exchange(true)) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (t.in.load() < t.need_in && Clock::now() < until) std::this_thread::yield();
    t.thrower_at = a;
    t.threw = true;
    throw std::runtime_error("chunk at " + std::to_string(a));
  }
  wait_until(t.threw);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int32_t i = a; i < b; i++) t.hits[size_t(i)]++;
}
}  // namespace

// A chunk that throws, on the caller or on a worker, or a piece of a job
// handed off, is rethrown on the caller once the job is over: every other
// index has run once (a chunk left for a worker held back among them, run
// by the caller after its own threw), no thread is in the job any more,
// and the next job runs as ever. A piece that throws in a shared job that
// the caller runs alone is done as well: the pieces after it run.
TEST(ParPool, AChunkThatThrowsIsRethrownOnTheCallerOnceItsJobIsOver) {
  Watchdog dog("jobs with a chunk that throws");
  const int32_t threads = start_pool();
  K390_NEEDS(threads > 1, "a pool of one thread (K390_THREADS or one core) has no workers");
  enum Kind { JOB, HANDED, ALONE };
  struct {
    const char *what;
    Kind kind;
    bool caller_throws, hold;
  } cases[] = {{"the caller's chunk, worker 0 held back", JOB, true, true},
               {"a worker's chunk", JOB, false, false},
               {"a worker's piece of a job handed off", HANDED, false, false},
               {"the first piece of a shared job on the caller alone", ALONE, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<HeldWorker> held;
    if (c.hold) {
      held = std::make_unique<HeldWorker>();
      ASSERT_TRUE(holding()) << "worker 0 never saw a job";
    }
    // One index a chunk or piece; the caller's chunk waits for every
    // worker free, a worker's for the caller (or, handed off, for none).
    const int32_t n = c.kind == HANDED ? 4 * threads : c.kind == ALONE ? 4 : threads;
    Throwing t(c.caller_throws, c.kind == JOB ? (c.caller_throws ? threads - 1 : 2) : 1, size_t(n));
    std::string what;
    try {
      if (c.kind == HANDED) {
        viv_par_share_async(0, n, 1, throwing_fn, &t);
        ASSERT_TRUE(wait_until(t.threw)) << "no worker came for the job handed off";
        viv_par_join();
      } else if (c.kind == ALONE) {
        viv_par_cap(1);
        viv_par_share(0, n, 1, throwing_fn, &t);
      } else {
        viv_par_for(n, throwing_fn, &t);
      }
    } catch (const std::runtime_error &e) {
      what = e.what();
    }
    viv_par_cap(0);
    const int32_t at = t.thrower_at.load();
    EXPECT_EQ(what, "chunk at " + std::to_string(at));
    EXPECT_FALSE(viv_par_handed());
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(t.hits[size_t(i)].load(), i == at ? 0 : 1) << "index " << i;
    held.reset();
    Work w{size_t(4 * threads)};
    viv_par_for(4 * threads, work_fn, &w);
    for (size_t i = 0; i < w.hits.size(); i++) ASSERT_EQ(w.hits[i].load(), 1) << "the next job, index " << i;
  }
}

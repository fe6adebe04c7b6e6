// The parallel-for pool. A job's chunks (par_chunk) go to whoever is
// awake: the caller runs the first and then takes the others together with
// the workers that come in, so a worker the system starts late holds no
// job up. A worker comes in through the job's gate (the job's number, open,
// and the count of workers in); the caller closes the gate once no chunk
// is left to take and waits only for the workers that came in. A worker
// that wakes after that finds the gate closed or on a later job and goes
// back to waiting without touching the job. The job record is written
// before the gate opens and read by a worker only once it is in.
//
// Between jobs a worker watches for the next one for PAR_WATCH_NS and then
// sleeps on a futex, so that the jobs of one refresh find it awake and an
// idle game costs no CPU. The pool also learns the gaps (par_gap.h): a
// job's place is its function and those of the two jobs before it, and the
// gaps that followed the last three jobs at a place foretell the next. When the
// shortest of the three is long enough, a worker that ends the job (or
// finds it over) does not watch through the gap: it dozes on a timer
// until PAR_DOZE_EARLY_NS before the gap would end and then watches,
// awake for the next job at a fraction of the CPU; past PAR_DOZE_MAX_NS
// it sleeps until a job wakes it, as it would have after the watch. A
// gap that comes shorter than foretold costs the next job a wake-up, as
// before. A job wakes one sleeper, and each worker that comes in and
// still sees chunks left wakes the next while the job has chunks for more
// workers than are awake: the caller makes one wake call at most, and a
// wake call on this machine costs tens of microseconds.
//
// A job may also be handed off (viv_par_share_async): the caller opens its
// gate with every chunk left for the workers and goes on with its own
// work; the job is joined by the caller's next job, or sooner by
// viv_par_join, which takes the chunks no worker came for, closes the gate
// and waits for the workers in it, as the end of any job does.
//
// A job is the caller's alone (the thread of the pool's first job): a call
// from inside a chunk, or from another thread, runs on the calling thread
// (may_start says why). A chunk that throws, on any thread, is kept until
// the job has ended as any job does, and then rethrown on the caller.
#include "vivid/par.h"
#include "vivid/par_gap.h"
#include "vivid/vivid.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// PAR_WATCH_NS: how long a worker that ended a job, or a caller waiting
// for the workers in its job, watches before it sleeps. Measured on this machine's virtual
// CPUs (15, AMD EPYC): a futex wake-up of a sleeping thread takes 20 to 60
// us to run it (and the wake call itself 20 to 35 us on the caller), far
// more after the CPU has halted; the gap between two jobs of one refresh
// of the wide view is 15 to 80 us for half of them and below ~500 us for
// 90%, while the gap from one refresh to the next is milliseconds. A
// bound of 200 us covers the gaps of a refresh, so its jobs find the
// workers awake, costs at most seven workers 0.2 ms of CPU after the last
// job of a refresh, and lets the workers sleep within a fraction of a 144
// Hz period of an idle screen. The OpenMP runtimes choose alike: libgomp
// spins some 300000 rounds before it sleeps, LLVM's KMP_BLOCKTIME is 200
// ms, both far beyond this, since they own the machine; this game shares
// it with the rest of the desktop.
// Pauses between looks at the clock while watching.
constexpr int SPIN_ROUND = 64;

int32_t nthreads = 0;
ParJob job;
int32_t cap = 0;

// The gaps between the caller's jobs, which foretell how the workers wait
// after each. Main thread only.
ParGaps gaps;
// A handed-off job not yet joined, and its record (the job's record must
// outlive the caller's frame); done once it has been run to its end ahead
// of its join (before a fork).
bool handed = false, handed_done = false;
struct SharedJob {
  ParShare share;
  ParFn fn;
  void *user;
};
SharedJob handed_job;

// Who may start a job. The job's record, its gate, the gaps and the job
// handed off are one thread's, the pool's caller: the thread that ran the
// pool's first job (the game's main thread), which claims the pool then.
// Safety: any other thread's call runs whole on its own thread, where it
// would race the caller's jobs; so does a call from inside a chunk, the
// caller's own chunks among them, where it would rewrite the record that
// the workers of the job it is in still read (and a join from there would
// wait for the very chunk it runs in). The thread alone cannot tell the
// caller's chunks from the caller, nor a depth alone another thread's
// first call, so both are kept.
std::atomic<bool> claimed{false};
thread_local bool caller_thread = false;
thread_local int32_t chunk_depth = 0;

// Set in a child forked from inside a chunk, whose job has no other thread
// in the child (forget_pool_in_child).
bool forked_from_chunk = false;

bool on_caller() { return caller_thread && chunk_depth == 0; }

bool may_start() {
  if (chunk_depth > 0) return false;
  if (!caller_thread) {
    bool no = false;
    caller_thread = claimed.compare_exchange_strong(no, true, std::memory_order_relaxed);
  }
  return caller_thread;
}

// A callback's run, counted in the depth of chunks of the thread.
void call(ParFn fn, void *user, int32_t from, int32_t to) {
  struct Depth {
    Depth() { chunk_depth++; }
    ~Depth() { chunk_depth--; }
  } depth;
  fn(user, from, to);
}

// The first exception that a chunk of the running job threw, kept for the
// caller to rethrow once the job is over; thrown says that it is taken.
std::atomic<bool> thrown{false};
std::exception_ptr thrown_error;

// Each word the threads meet on has a cache line of its own: the workers
// watch job_no while the others take chunks and come and go.
struct alignas(64) Word {
  std::atomic<uint32_t> v{0};
};
struct alignas(64) Wide {
  std::atomic<uint64_t> v{0};
};
// The latest job's number; the workers watch and sleep on it.
Word job_no;
// The job's gate, as par_gap.h lays it out.
Wide gate;
Word next_chunk;
// Workers of the current job that came in and are done; the caller sleeps
// on it when its wait runs long, saying so in caller_asleep.
Word left;
Word caller_asleep;
// Workers asleep on job_no, or about to be.
Word sleepers;
// The job number when the workers were started: a worker first waits for
// a later one.
uint32_t start_no;
std::atomic<ParWakeHook> wake_hook{nullptr};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is a plain 32-bit word");

uint32_t *futex_word(std::atomic<uint32_t> *a) { return reinterpret_cast<uint32_t *>(a); }

// The futex stands in for SDL's semaphore: it lets the waker see that no
// one sleeps, and skip the wake call.
void futex_wait(std::atomic<uint32_t> *a, uint32_t seen) {
  syscall(SYS_futex, futex_word(a), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
// The wait of a doze: ns at most.
void futex_wait_for(std::atomic<uint32_t> *a, uint32_t seen, int64_t ns) {
  timespec t = {time_t(ns / 1000000000), long(ns % 1000000000)};
  syscall(SYS_futex, futex_word(a), FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
}
void futex_wake(std::atomic<uint32_t> *a, int32_t n) {
  syscall(SYS_futex, futex_word(a), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Watches a until it differs from seen, for PAR_WATCH_NS at most; true when it
// did.
bool watch(const std::atomic<uint32_t> &a, uint32_t seen) {
  const int64_t until = now_ns() + PAR_WATCH_NS;
  do {
    for (int i = 0; i < SPIN_ROUND; i++) {
      if (a.load(std::memory_order_acquire) != seen) return true;
      cpu_pause();
    }
  } while (now_ns() < until);
  return false;
}

void run_chunk(int32_t c) {
  int32_t st, e;
  par_chunk(c, job.n, job.k, &st, &e);
  if (st < e) call(job.fn, job.user, job.from + st, job.from + e);
}

// Runs chunk c and then the chunks still left. A chunk that throws is done
// all the same: its exception is kept, the first of them, and the thread
// goes on with the chunks left, so that the job ends as any job does.
void take_chunks_from(int32_t c) {
  for (; c < job.k; c = int32_t(next_chunk.v.fetch_add(1, std::memory_order_relaxed))) {
    try {
      run_chunk(c);
    } catch (...) {
      if (!thrown.exchange(true, std::memory_order_relaxed)) thrown_error = std::current_exception();
    }
  }
}

void take_chunks() { take_chunks_from(int32_t(next_chunk.v.fetch_add(1, std::memory_order_relaxed))); }

// One more worker is woken while chunks are left for more workers than
// are awake (k - 1 of a job's k chunks are for workers, all k of a job
// handed off).
void wake_one_if_wanted(int32_t k, int32_t for_workers) {
  const int32_t asleep = int32_t(sleepers.v.load(std::memory_order_seq_cst));
  if (asleep > 0 && nthreads - 1 - asleep < for_workers) futex_wake(&job_no.v, 1);
}

// The next job after seen: after_ns says how to wait for it first (-1
// watch, 0 sleep, more: doze that long and then watch).
uint32_t wait_for_job(uint32_t seen, int64_t after_ns) {
  if (after_ns > 0) {
    // A sleeper all the same: a job that comes early wakes the doze.
    sleepers.v.fetch_add(1, std::memory_order_seq_cst);
    if (job_no.v.load(std::memory_order_seq_cst) == seen) futex_wait_for(&job_no.v, seen, after_ns);
    sleepers.v.fetch_sub(1, std::memory_order_relaxed);
  }
  if (after_ns == 0 || !watch(job_no.v, seen)) {
    // The count goes up before the last look, and the caller publishes the
    // job before it reads the count: one of the two sees the other.
    sleepers.v.fetch_add(1, std::memory_order_seq_cst);
    while (job_no.v.load(std::memory_order_seq_cst) == seen) futex_wait(&job_no.v, seen);
    sleepers.v.fetch_sub(1, std::memory_order_relaxed);
  }
  return job_no.v.load(std::memory_order_acquire);
}

// In through the gate of job no while it is open; *after_ns says how to
// wait after the job, in or not (-1, watch, once the gate is on a later
// job).
bool come_in(uint32_t no, int64_t *after_ns) {
  uint64_t g = gate.v.load(std::memory_order_acquire);
  for (;;) {
    *after_ns = uint32_t(g >> 32) == no ? par_after_of(g) : -1;
    if (uint32_t(g >> 32) != no || !(g & PAR_GATE_OPEN)) return false;
    if (gate.v.compare_exchange_weak(g, g + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

void *worker(void *arg) {
  const int32_t i = int32_t(reinterpret_cast<intptr_t>(arg));
  uint32_t seen = start_no;
  int64_t after_ns = -1;
  for (;;) {
    seen = wait_for_job(seen, after_ns);
    if (ParWakeHook h = wake_hook.load(std::memory_order_acquire)) h(i);
    if (!come_in(seen, &after_ns)) continue;
    if (int32_t(next_chunk.v.load(std::memory_order_relaxed)) < job.k) wake_one_if_wanted(job.k, job.k - 1);
    // A chunk's exception is the caller's to rethrow: it is kept before the
    // worker counts itself out.
    take_chunks();
    // Nothing of the parent's (its exit handlers, its buffered output) is
    // such a child's to run.
    if (forked_from_chunk) _exit(0);
    left.v.fetch_add(1, std::memory_order_seq_cst);
    if (caller_asleep.v.load(std::memory_order_seq_cst)) futex_wake(&left.v, 1);
  }
  return nullptr;
}

// A child made by fork() has the forking thread alone: the pool's threads
// stay with the parent. Safety: the child forgets the pool, so its next job
// starts workers of its own instead of counting on the parent's. A job the
// caller handed off was run to its end before the fork (finish_before_fork)
// and is the child's to join; one left half run by a fork from elsewhere is
// dropped.
//
// Safety: a fork from inside a chunk leaves the child in the middle of a
// job whose other threads are the parent's, and the end of the job would
// wait for ever for the workers that came in. The child counts none of
// them in: its job ends once the forking thread has run its chunk and the
// chunks no thread had taken. The chunks that other threads were running
// at the fork are done in the parent only (the child keeps what they had
// written by then). Forked from the caller's chunk, the child's call then
// returns as any job's does; forked from a worker's, the child has no
// caller to go back to and ends with status 0 once the job is done
// (worker).
void forget_pool_in_child() {
  nthreads = 0;
  if (!handed_done) handed = false;
  sleepers.v.store(0, std::memory_order_relaxed);
  caller_asleep.v.store(0, std::memory_order_relaxed);
  if (chunk_depth > 0) {
    forked_from_chunk = true;
    gate.v.fetch_and(~(PAR_GATE_OPEN | PAR_GATE_COUNT), std::memory_order_relaxed);
    left.v.store(0, std::memory_order_relaxed);
  }
}

void finish_handed();
// Safety: a fork while a job is handed off would give the child the job
// half run, with the workers that run the rest left in the parent: the
// caller runs it to its end first. A fork from another thread, or from a
// chunk, cannot join the caller's job, which the child then ends on its
// own (forget_pool_in_child).
void finish_before_fork() {
  if (on_caller()) finish_handed();
}

// POSIX threads stand in for SDL's; the core count is the hardware
// concurrency.
void setup() {
  static bool fork_handler = false;
  if (!fork_handler) fork_handler = pthread_atfork(finish_before_fork, nullptr, forget_pool_in_child) == 0;
  int32_t cores = int32_t(std::thread::hardware_concurrency());
  int32_t wish = par_thread_wish(std::getenv("K390_THREADS"), cores, viv.classic != 0);
  nthreads = 1;
  start_no = job_no.v.load(std::memory_order_relaxed);
  for (int32_t i = 0; i + 2 <= wish; i++) {
    pthread_t t;
    if (pthread_create(&t, nullptr, worker, reinterpret_cast<void *>(intptr_t(i))) != 0) return;
    // The name SDL would give the thread, so top -H and debuggers tell the
    // workers apart.
    pthread_setname_np(t, "k390-par");
    pthread_detach(t);
    nthreads++;
  }
}

// Opens the gate of a job of k chunks, the first of them taken by the
// caller unless the job is handed off, and wakes a sleeper if it is
// wanted.
void job_start(ParFn fn, void *user, int32_t from, int32_t n, int32_t k, const void *site, bool off) {
  job = {fn, user, from, n, k};
  const uint64_t after = par_gate_after(par_gap_start(&gaps, site, now_ns()));
  next_chunk.v.store(off ? 0 : 1, std::memory_order_relaxed);
  left.v.store(0, std::memory_order_relaxed);
  const uint32_t no = job_no.v.load(std::memory_order_relaxed) + 1;
  gate.v.store(uint64_t(no) << 32 | PAR_GATE_OPEN | after, std::memory_order_release);
  job_no.v.store(no, std::memory_order_seq_cst);
  wake_one_if_wanted(k, off ? k : k - 1);
}

// Runs chunk c and the chunks still left, closes the gate and waits for
// the workers that came in; the gap after the job is counted from then.
// A chunk's exception is kept for rethrow_thrown.
void job_finish(int32_t c) {
  take_chunks_from(c);
  const uint64_t g = gate.v.fetch_and(~PAR_GATE_OPEN, std::memory_order_acq_rel);
  const uint32_t joined = uint32_t(g & PAR_GATE_COUNT);
  for (;;) {
    uint32_t d = left.v.load(std::memory_order_acquire);
    if (d == joined) break;
    if (watch(left.v, d)) continue;
    // The flag goes up before the last look, and a worker counts itself
    // out before it reads the flag: one of the two sees the other.
    caller_asleep.v.store(1, std::memory_order_seq_cst);
    d = left.v.load(std::memory_order_seq_cst);
    if (d != joined) futex_wait(&left.v, d);
    caller_asleep.v.store(0, std::memory_order_relaxed);
  }
  par_gap_end(&gaps, now_ns());
}

// Safety: a chunk that throws leaves the call that runs the job only once
// the job is over, its gate closed and its workers gone, so that the next
// job does not rewrite one still run.
void rethrow_thrown() {
  if (!thrown.load(std::memory_order_relaxed)) return;
  std::exception_ptr e = std::move(thrown_error);
  thrown_error = nullptr;
  thrown.store(false, std::memory_order_relaxed);
  std::rethrow_exception(e);
}

// Runs a handed-off job to its end. The gap after it is counted from then:
// its workers, done sooner, then doze for less than they could, and are not
// late.
void finish_handed() {
  if (!handed || handed_done) return;
  handed_done = true;
  job_finish(int32_t(next_chunk.v.fetch_add(1, std::memory_order_relaxed)));
}

// Joins a handed-off job; what a chunk of it threw comes out here.
void join() {
  if (!handed) return;
  finish_handed();
  handed = handed_done = false;
  rethrow_thrown();
}

// The threads a job of n indices (or pieces) runs on: one an index at
// most, and no more than the pool has or its cap allows.
int32_t job_threads(int64_t n) {
  int32_t k = int32_t(n < nthreads ? n : nthreads);
  if (cap > 0 && k > cap) k = cap;
  return k;
}

// fn over [from, to) as viv_par_for_from does; site names the job's place
// (the function its pieces run when fn only hands them out).
void par_run(int32_t from, int32_t to, ParFn fn, void *user, const void *site) {
  if (!may_start()) {
    if (from < to) call(fn, user, from, to);
    return;
  }
  // A job handed off may write what this one reads.
  join();
  int64_t n64 = int64_t(to) - from;
  if (n64 < 1) return;
  if (nthreads == 0) setup();
  const int32_t k = job_threads(n64);
  // With one thread it runs whole on the caller, and so does (Safety:) a
  // range wider than int32 holds.
  if (k < 2 || n64 > INT32_MAX) {
    call(fn, user, from, to);
    return;
  }
  job_start(fn, user, from, int32_t(n64), k, site, false);
  job_finish(0);
  rethrow_thrown();
}

}  // namespace

int32_t par_thread_wish(const char *env, int32_t cores, bool classic) {
  int32_t wish = cores;
  // std::atoi stands in for SDL_atoi: a word that is no number gives 0.
  if (env && env[0]) wish = int32_t(std::atoi(env));
  if (classic) return 1;
  if (wish > PAR_MAX_THREADS) wish = PAR_MAX_THREADS;
  return wish <= 1 ? 1 : wish;
}

void par_chunk(int32_t c, int32_t n, int32_t k, int32_t *start, int32_t *end) {
  *start = int32_t(int64_t(c) * n / k);
  *end = int32_t((int64_t(c) + 1) * n / k);
}

void viv_par_for_from(int32_t from, int32_t to, ParFn fn, void *user) {
  par_run(from, to, fn, user, reinterpret_cast<const void *>(fn));
}

void viv_par_for(int32_t n, ParFn fn, void *user) { viv_par_for_from(0, n, fn, user); }

namespace {
// The pieces of grain indices that [from, to) holds, as s hands them out.
int64_t pieces_of(const ParShare &s, int32_t from, int32_t to) {
  return (int64_t(to) - from + s.grain - 1) / s.grain;
}

// A piece that throws is done as a chunk is: the pieces go on, and the
// first exception leaves at the end.
void shared_pieces(void *user, int32_t, int32_t) {
  SharedJob &j = *static_cast<SharedJob *>(user);
  std::exception_ptr first;
  int32_t a, b;
  while (par_share_next(&j.share, &a, &b)) {
    try {
      j.fn(j.user, a, b);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
}  // namespace

void viv_par_share(int32_t from, int32_t to, int32_t grain, ParFn fn, void *user) {
  if (int64_t(to) - from < 1) return;
  SharedJob j;
  par_share_init(&j.share, from, to, grain);
  j.fn = fn, j.user = user;
  // One thread a piece at most: a worker woken for a range with no piece
  // left for it would only cost a wake-up.
  const int64_t pieces = pieces_of(j.share, from, to);
  par_run(0, int32_t(pieces < PAR_MAX_THREADS ? pieces : PAR_MAX_THREADS), shared_pieces, &j,
          reinterpret_cast<const void *>(fn));
}

void viv_par_share_async(int32_t from, int32_t to, int32_t grain, ParFn fn, void *user) {
  if (!may_start()) {
    // Nothing is handed off from here: the job runs before the call returns.
    viv_par_share(from, to, grain, fn, user);
    return;
  }
  // The record of the job handed off before is this one's.
  join();
  if (int64_t(to) - from < 1) return;
  if (nthreads == 0) setup();
  par_share_init(&handed_job.share, from, to, grain);
  handed_job.fn = fn, handed_job.user = user;
  const int64_t pieces = pieces_of(handed_job.share, from, to);
  const int32_t k = job_threads(pieces);
  // With no worker to take it, or a single piece, the job runs now.
  if (k < 2) {
    call(shared_pieces, &handed_job, 0, 1);
    return;
  }
  job_start(shared_pieces, &handed_job, 0, k, k, reinterpret_cast<const void *>(fn), true);
  handed = true;
}

void viv_par_join() {
  if (on_caller()) join();
}
bool viv_par_handed() { return on_caller() && handed; }

int32_t viv_par_threads() { return nthreads; }
void viv_par_cap(int32_t threads) { cap = threads > 0 ? threads : 0; }
void par_set_wake_hook(ParWakeHook hook) { wake_hook.store(hook, std::memory_order_release); }

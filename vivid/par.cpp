// The parallel-for pool. Each worker sleeps on its own semaphore between
// jobs; a job of k chunks wakes only the first k - 1 workers, each of which
// runs its one chunk and posts the shared done semaphore, and the caller
// runs chunk 0 and then waits for those k - 1 posts. A semaphore wait in
// glibc goes to the futex at once, without a spin phase, so an idle pool
// costs no CPU. The job record is written before the workers are woken and
// read by them only after their wait returns.
#include "vivid/par.h"
#include "vivid/vivid.h"
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <semaphore.h>
#include <thread>

static int32_t nthreads = 0;
static ParJob job;
static int32_t cap = 0;
static sem_t go[PAR_MAX_THREADS];
static sem_t done;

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

static void run_chunk(int32_t c) {
  int32_t st, e;
  par_chunk(c, job.n, job.k, &st, &e);
  if (st < e) job.fn(job.user, job.from + st, job.from + e);
}

// A signal handler may cut a wait short; the wait is then taken again.
static void sem_take(sem_t *s) {
  while (sem_wait(s) != 0 && errno == EINTR) {
  }
}

static void *worker(void *arg) {
  const int32_t i = int32_t(reinterpret_cast<intptr_t>(arg));
  for (;;) {
    sem_take(&go[i]);
    run_chunk(i + 1);
    sem_post(&done);
  }
  return nullptr;
}

// A child made by fork() has the caller's thread alone: the pool's threads
// stay with the parent. Safety: the child forgets the pool, so its next job
// starts workers of its own instead of waiting forever for the parent's.
static void forget_pool_in_child() { nthreads = 0; }

// POSIX threads and semaphores stand in for SDL's; the core count is the
// hardware concurrency.
static void setup() {
  static bool fork_handler = false;
  if (!fork_handler) fork_handler = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
  int32_t cores = int32_t(std::thread::hardware_concurrency());
  int32_t wish = par_thread_wish(std::getenv("K390_THREADS"), cores, viv.classic != 0);
  nthreads = 1;
  if (wish <= 1 || sem_init(&done, 0, 0) != 0) return;
  for (int32_t i = 0; i + 2 <= wish; i++) {
    if (sem_init(&go[i], 0, 0) != 0) return;
    pthread_t t;
    if (pthread_create(&t, nullptr, worker, reinterpret_cast<void *>(intptr_t(i))) != 0) return;
    // The name SDL would give the thread, so top -H and debuggers tell the
    // workers apart.
    pthread_setname_np(t, "k390-par");
    pthread_detach(t);
    nthreads++;
  }
}

void viv_par_for_from(int32_t from, int32_t to, ParFn fn, void *user) {
  int64_t n64 = int64_t(to) - from;
  if (n64 < 1) return;
  if (nthreads == 0) setup();
  // Safety: a range wider than int32 holds runs whole on the caller.
  if (n64 > INT32_MAX) {
    fn(user, from, to);
    return;
  }
  int32_t n = int32_t(n64);
  int32_t k = nthreads < n ? nthreads : n;
  if (cap > 0 && k > cap) k = cap;
  if (k < 2) {
    fn(user, from, to);
    return;
  }
  job = {fn, user, from, n, k};
  for (int32_t i = 0; i + 1 < k; i++) sem_post(&go[i]);
  run_chunk(0);
  for (int32_t i = 0; i + 1 < k; i++) sem_take(&done);
}

void viv_par_for(int32_t n, ParFn fn, void *user) { viv_par_for_from(0, n, fn, user); }

namespace {
struct SharedJob {
  ParShare share;
  ParFn fn;
  void *user;
};
void shared_pieces(void *user, int32_t, int32_t) {
  SharedJob &j = *static_cast<SharedJob *>(user);
  int32_t a, b;
  while (par_share_next(&j.share, &a, &b)) j.fn(j.user, a, b);
}
}  // namespace

void viv_par_share(int32_t from, int32_t to, int32_t grain, ParFn fn, void *user) {
  if (int64_t(to) - from < 1) return;
  SharedJob j;
  par_share_init(&j.share, from, to, grain);
  j.fn = fn, j.user = user;
  // One thread a piece at most: a worker woken for a range with no piece
  // left for it would only cost a wake-up.
  const int64_t pieces = (int64_t(to) - from + j.share.grain - 1) / j.share.grain;
  viv_par_for(int32_t(pieces < PAR_MAX_THREADS ? pieces : PAR_MAX_THREADS), shared_pieces, &j);
}

int32_t viv_par_threads() { return nthreads; }
void viv_par_cap(int32_t threads) { cap = threads > 0 ? threads : 0; }

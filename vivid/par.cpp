// The parallel-for pool: semaphores wake the workers and collect their
// chunks; the job record is written before the wake and read after it.
#include "vivid/par.h"
#include "vivid/vivid.h"
#include <cstdlib>
#include <semaphore>
#include <thread>

static int32_t nthreads = 0;
static std::counting_semaphore<PAR_MAX_THREADS> *go[PAR_MAX_THREADS];
static std::counting_semaphore<PAR_MAX_THREADS> *done = nullptr;
static ParJob job;
static int32_t cap = 0;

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

static void worker(int32_t i) {
  for (;;) {
    go[i]->acquire();
    int32_t s, e;
    par_chunk(i + 1, job.n, job.k, &s, &e);
    if (s < e) job.fn(job.user, job.from + s, job.from + e);
    done->release();
  }
}

// The standard library's threads and semaphores stand in for SDL's; the
// core count is the hardware concurrency.
static void setup() {
  int32_t cores = int32_t(std::thread::hardware_concurrency());
  int32_t wish = par_thread_wish(std::getenv("K390_THREADS"), cores, viv.classic != 0);
  nthreads = 1;
  if (wish <= 1) return;
  done = new (std::nothrow) std::counting_semaphore<PAR_MAX_THREADS>(0);
  if (!done) return;
  for (int32_t i = 0; i + 2 <= wish; i++) {
    go[i] = new (std::nothrow) std::counting_semaphore<PAR_MAX_THREADS>(0);
    if (!go[i]) return;
    // Safety: a thread the system refuses ends the pool's growth with the
    // threads made so far, as a failed SDL thread creation does.
    try {
      std::thread t(worker, i);
      t.detach();
    } catch (...) {
      return;
    }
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
  for (int32_t i = 0; i < k - 1; i++) go[i]->release();
  fn(user, from, from + n / k);
  for (int32_t i = 0; i < k - 1; i++) done->acquire();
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
  viv_par_for_from(from, to, shared_pieces, &j);
}

int32_t viv_par_threads() { return nthreads; }
void viv_par_cap(int32_t threads) { cap = threads > 0 ? threads : 0; }

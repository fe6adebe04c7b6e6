// The parallel-for pool. A job's chunks are taken by whoever gets to them:
// the caller runs the first and then takes the others with the workers
// that are awake, so a worker the system starts late holds no job up. A
// worker joins a job through its gate (the job's number, open, and the
// count of workers in it); the caller closes the gate when no chunk is
// left and waits only for the workers that joined. The job record is
// written before the gate opens and read by a worker only once it is in.
#include "vivid/par.h"
#include "vivid/vivid.h"
#include <cstdlib>
#include <thread>

static int32_t nthreads = 0;
static ParJob job;
static int32_t cap = 0;
// The number of the latest job: workers sleep on it.
static std::atomic<uint32_t> job_no{0};
// Bits 32-63 the job's number, bit 31 open, bits 0-30 the workers in it.
static std::atomic<uint64_t> gate{0};
constexpr uint64_t GATE_OPEN = uint64_t(1) << 31, GATE_COUNT = GATE_OPEN - 1;
static std::atomic<int32_t> next_chunk{0};
static std::atomic<int32_t> left_job{0};  // workers that joined and are done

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

static void take_chunks() {
  for (int32_t c; (c = next_chunk.fetch_add(1, std::memory_order_relaxed)) < job.k;) run_chunk(c);
}

static void worker() {
  uint32_t seen = 0;
  for (;;) {
    job_no.wait(seen, std::memory_order_acquire);
    const uint32_t no = job_no.load(std::memory_order_acquire);
    seen = no;
    uint64_t g = gate.load(std::memory_order_acquire);
    bool in = false;
    while (uint32_t(g >> 32) == no && (g & GATE_OPEN))
      if (gate.compare_exchange_weak(g, g + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        in = true;
        break;
      }
    if (!in) continue;
    take_chunks();
    left_job.fetch_add(1, std::memory_order_release);
    left_job.notify_one();
  }
}

// The standard library's threads and atomic waits stand in for SDL's; the
// core count is the hardware concurrency.
static void setup() {
  int32_t cores = int32_t(std::thread::hardware_concurrency());
  int32_t wish = par_thread_wish(std::getenv("K390_THREADS"), cores, viv.classic != 0);
  nthreads = 1;
  if (wish <= 1) return;
  for (int32_t i = 0; i + 2 <= wish; i++) {
    // Safety: a thread the system refuses ends the pool's growth with the
    // threads made so far, as a failed SDL thread creation does.
    try {
      std::thread t(worker);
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
  next_chunk.store(1, std::memory_order_relaxed);
  left_job.store(0, std::memory_order_relaxed);
  const uint32_t no = job_no.load(std::memory_order_relaxed) + 1;
  gate.store(uint64_t(no) << 32 | GATE_OPEN, std::memory_order_release);
  job_no.store(no, std::memory_order_release);
  job_no.notify_all();
  run_chunk(0);
  take_chunks();
  // No chunk is left: the gate closes, and the workers in finish theirs.
  const uint64_t g = gate.fetch_and(~GATE_OPEN, std::memory_order_acq_rel);
  const int32_t joined = int32_t(g & GATE_COUNT);
  for (int32_t d; (d = left_job.load(std::memory_order_acquire)) < joined;) left_job.wait(d, std::memory_order_acquire);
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

// The parallel-for pool: a fork-join split of an index range (canvas rows)
// over the calling thread and up to seven worker threads.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int32_t PAR_MAX_THREADS = 8;
// How long a worker that ended a job watches for the next before it
// sleeps (vivid/par.cpp says why).
constexpr int64_t PAR_WATCH_NS = 200000;
// After a job that gaps the pool foretells follow (vivid/par.cpp), a
// worker dozes until this long before the gap ends and then watches; past
// the longest doze it sleeps until a job wakes it.
constexpr int64_t PAR_DOZE_EARLY_NS = 80000;
constexpr int64_t PAR_DOZE_MAX_NS = 2000000;

typedef void (*ParFn)(void *user, int32_t from, int32_t to);

struct ParJob {
  ParFn fn;
  void *user;
  int32_t from;
  int32_t n;
  int32_t k;
};

// Runs fn over [from, to) in contiguous chunks and returns when all are
// done; the chunks go to whichever threads come for them, the caller
// among them, so a callback may not count on the thread it runs on. One
// job at a time, on the pool's caller, the thread of its first job: a call
// from a callback, or from another thread, runs fn over the whole range on
// the calling thread. A callback that throws, on any thread, counts as
// done: the other chunks run, and once the job is over the first exception
// comes out of the call.
void viv_par_for_from(int32_t from, int32_t to, ParFn fn, void *user);
void viv_par_for(int32_t n, ParFn fn, void *user);

// Threads a job may use, the caller included (0 before the first job).
int32_t viv_par_threads();
// Caps the threads of the jobs that follow (0: no cap); tests and
// benchmarks compare thread counts with it in one process.
void viv_par_cap(int32_t threads);
// The threads the pool is to have: the core count, or the number in
// K390_THREADS when it is set and not empty (a word counts 0); 1 under
// --classic or for a wish of 1 or less, at most 8.
int32_t par_thread_wish(const char *env, int32_t cores, bool classic);
// Chunk c of k over n indices, relative to the range start.
void par_chunk(int32_t c, int32_t n, int32_t k, int32_t *start, int32_t *end);

// Called on worker thread `worker` (0 to viv_par_threads() - 2) each time it
// sees a new job, before it asks to come in (null: nothing). Tests hold a
// worker there to stand for one that the system starts late.
typedef void (*ParWakeHook)(int32_t worker);
void par_set_wake_hook(ParWakeHook hook);

// Indices a job's callbacks take in pieces as they get to them, in place of
// the chunk each is given: a thread the system starts late then finds the
// work done by the others instead of holding the job up. Set up before the
// job; each callback takes pieces until par_share_next returns false.
struct ParShare {
  std::atomic<int64_t> next;
  int64_t end;
  int32_t grain;
};
inline void par_share_init(ParShare *s, int32_t from, int32_t to, int32_t grain) {
  s->next.store(from, std::memory_order_relaxed);
  s->end = to;
  s->grain = grain > 0 ? grain : 1;
}
inline bool par_share_next(ParShare *s, int32_t *from, int32_t *to) {
  int64_t a = s->next.fetch_add(s->grain, std::memory_order_relaxed);
  if (a >= s->end) return false;
  *from = int32_t(a);
  *to = int32_t(a + s->grain < s->end ? a + s->grain : s->end);
  return true;
}

// viv_par_for_from with the range taken in pieces of grain indices by the
// threads as they come for them (ParShare): fn gets one piece per call,
// and a piece that throws counts as done as a chunk does.
void viv_par_share(int32_t from, int32_t to, int32_t grain, ParFn fn, void *user);

// viv_par_share handed off: the workers take the pieces while the caller
// goes on, and the call returns at once. The job is over once it is
// joined: by viv_par_join, or by the caller's next job of any kind, which
// joins it first (the caller takes the pieces no worker came for); what a
// callback of it threw comes out of the call that joins it, and a job of
// that call's own is then not run. user must outlive the job, and the
// caller touches nothing the job reads or writes until it is joined. With
// no worker, or a single piece, or from a callback or another thread, the
// job runs before the call returns. A fork() on the caller runs it to its
// end first. viv_par_join from a callback or another thread does nothing.
void viv_par_share_async(int32_t from, int32_t to, int32_t grain, ParFn fn, void *user);
void viv_par_join();
// Whether a job handed off is not yet joined (false from a callback or
// another thread, which cannot join it).
bool viv_par_handed();

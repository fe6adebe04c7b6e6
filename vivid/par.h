// The parallel-for pool: a fork-join split of an index range (canvas rows)
// over the calling thread and up to seven worker threads.
#pragma once
#include <cstdint>

constexpr int32_t PAR_MAX_THREADS = 8;

typedef void (*ParFn)(void *user, int32_t from, int32_t to);

struct ParJob {
  ParFn fn;
  void *user;
  int32_t from;
  int32_t n;
  int32_t k;
};

// Runs fn over [from, to) in contiguous chunks and returns when all are
// done. Main thread only, one job at a time, not re-entrant.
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

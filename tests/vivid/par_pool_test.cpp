// The parallel-for pool: the thread count from K390_THREADS and --classic,
// the row split, and jobs that cover their range exactly once.
#include "vivid/par.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>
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

// The pool's forecast of the gap after a job, and how its workers wait
// through it: a job's place is its site and those of the two jobs before
// it, and the gaps that followed the place's last three jobs foretell the
// next. No clock and no thread of its own: the pool hands in the times.
#pragma once
#include "vivid/par.h"
#include <cstdint>

// A doze shorter than this is not worth its wake-up: the workers watch.
constexpr int64_t PAR_DOZE_MIN_NS = 50000;

// The sites of a place, the latest last, with the gaps that followed its
// last three jobs, newest first (-1: none yet).
struct ParPlace {
  const void *fn[3] = {nullptr, nullptr, nullptr};
  int64_t gap[3] = {-1, -1, -1};
};
constexpr uint32_t PAR_PLACES = 256;

struct ParGaps {
  ParPlace places[PAR_PLACES];
  // The sites of the last three jobs, the latest last.
  const void *recent[3] = {nullptr, nullptr, nullptr};
  // The last job's place and the time it ended.
  ParPlace *ended = nullptr;
  int64_t ended_ns = 0;
};

// The slot of the place of three sites, the latest last.
uint32_t par_place_slot(const void *const fn[3]);
// A job of site fn starts at now_ns: the gap since the last job ended goes
// to that job's place, and the wait after this one comes back: -1 watch,
// 0 sleep until a job wakes the worker, n > 0 doze n ns and then watch.
int64_t par_gap_start(ParGaps *g, const void *fn, int64_t now_ns);
// The job started last ended at now_ns (a job handed off: was joined).
void par_gap_end(ParGaps *g, int64_t now_ns);

// The gate a worker comes into a job through: bits 32-63 the job's
// number, bit 31 open, bits 8-30 the wait after the job, bits 0-7 the
// workers in it.
constexpr uint64_t PAR_GATE_OPEN = uint64_t(1) << 31, PAR_GATE_COUNT = 0xff;
constexpr int PAR_GATE_AFTER_SHIFT = 8;
constexpr uint64_t PAR_GATE_AFTER = (PAR_GATE_OPEN - 1) & ~PAR_GATE_COUNT;
static_assert(PAR_MAX_THREADS <= int32_t(PAR_GATE_COUNT) &&
                  PAR_DOZE_MAX_NS / 1000 < int64_t(PAR_GATE_AFTER >> PAR_GATE_AFTER_SHIFT),
              "the gate holds the count and the doze");
// The gate's bits of a wait after_ns as par_gap_start gives it, in whole
// microseconds, and the wait read back from a gate.
uint64_t par_gate_after(int64_t after_ns);
int64_t par_after_of(uint64_t gate);

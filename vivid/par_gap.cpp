// The pool's forecast of the gap after a job (vivid/par.cpp says what the
// workers do with it).
#include "vivid/par_gap.h"
#include <algorithm>

uint32_t par_place_slot(const void *const fn[3]) {
  uint64_t h = 0;
  for (int i = 0; i < 3; i++) h = (h ^ reinterpret_cast<uintptr_t>(fn[i])) * 0x9E3779B97F4A7C15ull;
  return uint32_t((h >> 32) % PAR_PLACES);
}

int64_t par_gap_start(ParGaps *g, const void *fn, int64_t now_ns) {
  if (g->ended) {
    int64_t *gap = g->ended->gap;
    gap[2] = gap[1], gap[1] = gap[0], gap[0] = now_ns - g->ended_ns;
  }
  const void **r = g->recent;
  r[0] = r[1], r[1] = r[2], r[2] = fn;
  ParPlace &p = g->places[par_place_slot(r)];
  // A place that meets another in the table takes its slot afresh.
  if (p.fn[0] != r[0] || p.fn[1] != r[1] || p.fn[2] != r[2]) p = {{r[0], r[1], r[2]}, {-1, -1, -1}};
  g->ended = &p;
  const int64_t shortest = std::min({p.gap[0], p.gap[1], p.gap[2]});
  if (shortest > PAR_DOZE_MAX_NS) return 0;
  return shortest - PAR_DOZE_EARLY_NS >= PAR_DOZE_MIN_NS ? shortest - PAR_DOZE_EARLY_NS : -1;
}

void par_gap_end(ParGaps *g, int64_t now_ns) { g->ended_ns = now_ns; }

uint64_t par_gate_after(int64_t after_ns) {
  // 0 in the gate is to watch and 1 to sleep, so a doze is 2 us at least.
  const uint64_t v = after_ns < 0 ? 0 : after_ns == 0 ? 1 : uint64_t(std::max<int64_t>(2, after_ns / 1000));
  return v << PAR_GATE_AFTER_SHIFT;
}

int64_t par_after_of(uint64_t gate) {
  const uint64_t v = (gate & PAR_GATE_AFTER) >> PAR_GATE_AFTER_SHIFT;
  return v == 0 ? -1 : v == 1 ? 0 : int64_t(v) * 1000;
}

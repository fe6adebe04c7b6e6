// The pool's forecast of the gap after a job, on a clock of the test's own:
// how the workers are to wait after each job of a sequence, and the gate's
// bits that carry it to them.
#include "vivid/par_gap.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr int64_t US = 1000;
constexpr int64_t WATCH = -1, SLEEP = 0;

// A job of a site (a small number standing for its function) that starts
// gap_ns after the job before it ended and lasts run_ns, with the wait
// after it that the forecast is to give.
struct Job {
  int site;
  int64_t gap_ns, run_ns;
  int64_t want;
};

const void *site_ptr(int site) { return reinterpret_cast<const void *>(uintptr_t(0x1000) * uintptr_t(site)); }

// Plays the jobs and returns what went wrong, one line a job.
std::string play(const std::vector<Job> &jobs) {
  auto g = std::make_unique<ParGaps>();
  std::string wrong;
  int64_t t = 1000000000;
  for (size_t i = 0; i < jobs.size(); i++) {
    t += jobs[i].gap_ns;
    const int64_t got = par_gap_start(g.get(), site_ptr(jobs[i].site), t);
    if (got != jobs[i].want)
      wrong += "job " + std::to_string(i) + ": " + std::to_string(got) + " not " + std::to_string(jobs[i].want) + "\n";
    t += jobs[i].run_ns;
    par_gap_end(g.get(), t);
  }
  return wrong;
}

// n jobs of a site in a row, each gap_ns after the last, that the forecast
// is still to watch after.
void add_watched(std::vector<Job> *jobs, int site, int n, int64_t gap_ns, int64_t run_ns = 10 * US) {
  for (int i = 0; i < n; i++) jobs->push_back({site, gap_ns, run_ns, WATCH});
}

uint32_t slot_of(int a, int b, int c) {
  const void *fn[3] = {site_ptr(a), site_ptr(b), site_ptr(c)};
  return par_place_slot(fn);
}
}  // namespace

// Jobs of one site in a row: the third is the first at the place of three
// of them, and the three after it tell the place its gaps, so the sixth is
// the first the forecast trusts. It takes the shortest of the last three
// gaps, less the time the workers are to be awake before the gap ends;
// a doze shorter than the least worth one is watched, and a gap longer
// than the longest doze is slept through.
TEST(ParGap, TheShortestOfThreeGapsAtAPlaceForetellsTheWait) {
  const int64_t early = PAR_DOZE_EARLY_NS, least = PAR_DOZE_MIN_NS, most = PAR_DOZE_MAX_NS;
  struct Case {
    const char *what;
    std::vector<Job> tail;  // after five jobs of site 1 each 1 ms apart
  } cases[] = {
      {"three gaps of 1 ms", {{1, 1000 * US, 10 * US, 1000 * US - early}}},
      // The gap before a job is the one that followed the job before it,
      // at the same place: it counts at once.
      {"the shortest of three, which the third after it forgets",
       {{1, 500 * US, 10 * US, 500 * US - early},
        {1, 1000 * US, 10 * US, 500 * US - early},
        {1, 1000 * US, 10 * US, 500 * US - early},
        {1, 1000 * US, 10 * US, 1000 * US - early}}},
      {"a doze of the least worth one", {{1, early + least, 10 * US, least}}},
      {"a doze 1 ns shorter: watched", {{1, early + least - 1, 10 * US, WATCH}}},
      {"gaps of the longest doze",
       {{1, most, 10 * US, 1000 * US - early},
        {1, most, 10 * US, 1000 * US - early},
        {1, most, 10 * US, most - early}}},
      {"gaps 1 ns longer: slept through",
       {{1, most + 1, 10 * US, 1000 * US - early},
        {1, most + 1, 10 * US, 1000 * US - early},
        {1, most + 1, 10 * US, SLEEP}}},
      // A job handed off is joined long after it began: the gap runs from
      // the join, 1 ms here, and not from its start, 6 ms before.
      {"gaps counted from a join",
       {{1, 1000 * US, 5000 * US, 1000 * US - early},
        {1, 1000 * US, 5000 * US, 1000 * US - early},
        {1, 1000 * US, 5000 * US, 1000 * US - early},
        {1, 1000 * US, 5000 * US, 1000 * US - early}}},
  };
  for (const Case &c : cases) {
    std::vector<Job> jobs;
    add_watched(&jobs, 1, 5, 1000 * US);
    jobs.insert(jobs.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(play(jobs), "") << c.what;
  }
}

// A place learns only its own gaps: jobs of another site between make
// places of their own, and the place of three jobs of site 1 keeps its
// gaps through them. A place that meets another in the table takes the
// slot afresh: after jobs of a site whose place of three shares the slot,
// site 1's place has to learn its gaps again.
TEST(ParGap, APlaceThatMeetsAnotherInTheTableLearnsAfresh) {
  const int64_t early = PAR_DOZE_EARLY_NS;
  // A site apart has none of the places its jobs make among site 1's in
  // the slot of three jobs of site 1; a site that meets it has (s, s, s).
  const uint32_t ones = slot_of(1, 1, 1);
  int other = 0, meets = 0;
  for (int s = 2; s < 100000 && (!other || !meets); s++) {
    if (slot_of(s, s, s) == ones) {
      meets = meets ? meets : s;
    } else if (slot_of(1, 1, s) != ones && slot_of(1, s, s) != ones && slot_of(s, s, 1) != ones &&
               slot_of(s, 1, 1) != ones) {
      other = other ? other : s;
    }
  }
  ASSERT_TRUE(other && meets) << "no site meets the place of site 1";
  for (const int s : {other, meets}) {
    SCOPED_TRACE(s == meets ? "a site that meets it" : "a site apart");
    std::vector<Job> jobs;
    add_watched(&jobs, 1, 5, 1000 * US);
    jobs.push_back({1, 1000 * US, 10 * US, 1000 * US - early});
    // Three jobs of site s: places (1,1,s), (1,s,s) and (s,s,s), new.
    add_watched(&jobs, s, 3, 1000 * US);
    // Back at site 1: (s,s,1) and (s,1,1) are new, and (1,1,1) then finds
    // its gaps, or, taken by (s,s,s), none.
    add_watched(&jobs, 1, 2, 1000 * US);
    jobs.push_back({1, 1000 * US, 10 * US, s == meets ? WATCH : 1000 * US - early});
    EXPECT_EQ(play(jobs), "");
  }
}

// The wait after a job goes to the workers in the gate, in whole
// microseconds between its count and its open bit, and comes back as it
// went; a doze of less than 2 us would read as a watch or a sleep.
TEST(ParGap, TheGateCarriesTheWaitAfterTheJob) {
  const uint64_t around = uint64_t(0xfedcba98) << 32 | PAR_GATE_OPEN | 7;
  struct {
    int64_t after_ns, back_ns;
  } cases[] = {{WATCH, WATCH},
               {SLEEP, SLEEP},
               {PAR_DOZE_MIN_NS, PAR_DOZE_MIN_NS},
               {PAR_DOZE_MIN_NS + 999, PAR_DOZE_MIN_NS},
               {PAR_DOZE_MAX_NS - PAR_DOZE_EARLY_NS, PAR_DOZE_MAX_NS - PAR_DOZE_EARLY_NS},
               {PAR_DOZE_MAX_NS, PAR_DOZE_MAX_NS},
               {1, 2000}};
  for (const auto &c : cases) {
    const uint64_t bits = par_gate_after(c.after_ns);
    EXPECT_EQ(bits & ~PAR_GATE_AFTER, 0u) << c.after_ns << " ns spills out of its bits";
    EXPECT_EQ(par_after_of(around | bits), c.back_ns) << c.after_ns;
  }
}

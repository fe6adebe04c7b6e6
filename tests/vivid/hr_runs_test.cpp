// The run finder of the row passes over monotone keys: the runs it hands
// out cover the columns in order, once each, with every column's own key,
// whatever the run lengths (steady, alternating, shrinking, growing,
// single columns, one run) and in either direction.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "vivid/hr_runs.h"

namespace {

struct RunCase {
  const char *name;
  int32_t a, b;
  std::function<int32_t(int32_t)> key;
};

int32_t floor_div(int64_t n, int64_t d) { return int32_t(n >= 0 ? n / d : -((-n + d - 1) / d)); }

TEST(HrRuns, RunsCoverEveryColumnWithItsKey) {
  const RunCase cases[] = {
      {"one column", 5, 5, [](int32_t) { return 3; }},
      {"one run", -40, 3000, [](int32_t) { return 7; }},
      {"steady length 9", 0, 2239, [](int32_t x) { return x / 9; }},
      // A linear height quantised: lengths of 7 and 8 in turn.
      {"alternating 7 and 8", 160, 2399, [](int32_t x) { return floor_div(int64_t(x) * 2, 15); }},
      {"falling", 0, 1000, [](int32_t x) { return -floor_div(int64_t(x) * 3, 31); }},
      {"single columns", 0, 300, [](int32_t x) { return 2 * x; }},
      {"steps of one and two", 0, 300, [](int32_t x) { return floor_div(int64_t(x) * 2, 3); }},
      // Runs that grow, as a distance does toward the horizon.
      {"growing", 0, 4000, [](int32_t x) { return int32_t(200000 / (x + 50)); }},
      {"shrinking", 0, 4000, [](int32_t x) { return int32_t(int64_t(x) * x / 5000); }},
      {"long flat then steps", 0, 5000,
       [](int32_t x) { return x < 4000 ? 0 : (x - 4000) / 3 + 1; }},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t next = c.a;
    bool ordered = true, keys_right = true;
    hr_monotone_runs(
        c.a, c.b, c.key, [&](int32_t x0, int32_t x1, int32_t k) {
          ordered = ordered && x0 == next && x1 >= x0 && x1 <= c.b;
          for (int32_t x = x0; x <= x1; x++) keys_right = keys_right && c.key(x) == k;
          next = x1 + 1;
        });
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(keys_right);
    EXPECT_EQ(next, c.b + 1);
  }
}

}  // namespace

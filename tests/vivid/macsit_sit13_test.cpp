// Method-13 forks: round trips through the test encoder, the meta code, the
// code-set reader's limits and the refusals of bad streams.
#include "fixtures/sit_builder.h"
#include "vivid/macsit.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <random>

namespace {

FxBytes expand(const FxBytes &packed, size_t n) {
  uint8_t *out = sit13(packed.data(), packed.size(), n);
  if (!out) return {};
  FxBytes v(out, out + n);
  std::free(out);
  return v;
}

FxBytes sample(int kind, size_t n) {
  std::mt19937 rng(uint32_t(kind) * 7919u + 1);
  FxBytes d(n);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: d[i] = uint8_t(rng()); break;                          // no matches
      case 1: d[i] = 'a'; break;                                     // one long run
      case 2: d[i] = uint8_t("cockpit "[i % 8] + (i / 4000) % 3); break;  // short and long matches
      default: d[i] = uint8_t(rng() % 4 == 0 ? rng() : i / 97); break;
    }
  }
  return d;
}

TEST(MacSit13, RoundTripsThroughTheEncoder) {
  struct Case { int kind; size_t n; bool shared; };
  const Case cases[] = {{0, 1, false},     {0, 5000, false}, {1, 100000, false}, {1, 70000, true},
                        {2, 200000, false}, {2, 50000, true}, {3, 90000, false}};
  for (const Case &c : cases) {
    FxBytes d = sample(c.kind, c.n);
    FxBytes packed = fx_sit13_encode(d, c.shared);
    EXPECT_EQ(expand(packed, d.size()), d) << "kind " << c.kind << " n " << c.n;
    // A fork asked for one byte more than the stream holds ends early.
    EXPECT_EQ(sit13(packed.data(), packed.size(), d.size() + 1), nullptr);
  }
}

TEST(MacSit13, MetaCodeIsCompleteAndPrefixFree) {
  const uint16_t *t = sit_meta_table();
  int seen[37] = {};
  for (int e = 0; e < 4096; ++e) {
    ASSERT_NE(t[e], 0) << e;
    int s = t[e] & 0xFF, k = t[e] >> 8;
    EXPECT_EQ(k, sit_meta_lens[s]);
    EXPECT_EQ(uint32_t(e) & ((1u << k) - 1), sit_meta_codes[s]);
    seen[s]++;
  }
  for (int s = 0; s < 37; ++s) EXPECT_EQ(seen[s], 4096 >> sit_meta_lens[s]) << s;
}

// Writes meta symbols (and their extra bits) as a bit stream.
struct MetaWriter {
  FxBytes b;
  int n = 0;
  void bits(uint32_t v, int k) {
    for (int i = 0; i < k; ++i, ++n) {
      if (n % 8 == 0) b.push_back(0);
      b.back() |= uint8_t(((v >> i) & 1) << (n % 8));
    }
  }
  void sym(int s) { bits(sit_meta_codes[s], sit_meta_lens[s]); }
};

TEST(MacSit13, CodeSetsFromMetaSymbols) {
  const uint16_t *meta = sit_meta_table();
  struct Case {
    const char *what;
    std::vector<int> syms;  // meta symbol, or -(1 + extra) for extra bits written as pairs below
    std::vector<std::pair<uint32_t, int>> extra;  // used in order after the runs
    int count;
    bool ok;
    std::vector<int> lens;  // expected lengths when ok
  };
  // Symbols 34..36 take their extra bits from the extra list in order.
  const Case cases[] = {
      {"explicit lengths", {0, 0}, {}, 2, true, {1, 1}},
      {"step up, step down", {1, 32, 33, 32}, {}, 4, true, {2, 3, 2, 3}},
      {"run of two", {1, 34}, {{1, 1}}, 3, true, {2, 2, 2}},
      {"run of one", {1, 34, 0}, {{0, 1}}, 3, true, {2, 2, 1}},
      {"run of 3+v", {2, 35, 1}, {{2, 3}}, 7, true, {3, 3, 3, 3, 3, 3, 2}},
      // 31 leaves "no code" behind; as unar reads it, a 32 after it is 0.
      {"31 then 32 is no code", {0, 31, 32, 0}, {}, 4, true, {1, 0, 0, 1}},
      {"all lengths zero", {31, 34}, {{1, 1}}, 3, false, {}},
      {"longest over 20", {20}, {}, 1, false, {}},
      {"Kraft sum over 1", {0, 0, 0}, {}, 3, false, {}},
      {"run past count + 70", {0, 36}, {{63, 6}}, 2, false, {}},
      {"run ending at count + 69", {0, 36}, {{57, 6}}, 2, true, {1, 1}},
  };
  for (const Case &c : cases) {
    MetaWriter w;
    w.bits(0, 8);
    size_t x = 0;
    for (int s : c.syms) {
      w.sym(s);
      if (s >= 34) w.bits(c.extra[x].first, c.extra[x].second), ++x;
    }
    SitBits br = {w.b.data(), w.b.size(), 8};
    SitCode code;
    bool ok = parse_code(&br, c.count, meta, &code);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok || !c.ok) continue;
    for (size_t s = 0; s < c.lens.size(); ++s) {
      int len = 0;
      for (int k = 1; k <= code.longest; ++k)
        for (int j = 0; j < code.count[k]; ++j)
          if (code.sorted[code.offset[k] + j] == s) len = k;
      EXPECT_EQ(len, c.lens[s]) << c.what << " symbol " << s;
    }
  }
}

TEST(MacSit13, LongCodesDecodeThroughTheSlowPath) {
  // Lengths 1, 2, ..., 15, 16, 16: codes past the fast table.
  int lens[17];
  for (int s = 0; s < 16; ++s) lens[s] = s + 1;
  lens[16] = 16;
  SitCode code;
  ASSERT_TRUE(sit_code_build(lens, 17, &code));
  for (int s = 0; s < 17; ++s) {
    // Canonical code of symbol s: s ones then a zero (the last two all ones).
    FxBytes b(4, 0);
    int k = lens[s];
    uint32_t v = s < 16 ? ((1u << k) - 2) : 0xFFFF;
    for (int i = 0; i < k; ++i)
      if ((v >> (k - 1 - i)) & 1) b[size_t(i / 8)] |= uint8_t(1 << (i % 8));
    SitBits br = {b.data(), b.size(), 0};
    EXPECT_EQ(sit_code_read(&br, &code), s);
    EXPECT_EQ(br.pos, uint64_t(k));
  }
}

TEST(MacSit13, RefusesBadStreams) {
  FxBytes d = sample(2, 20000);
  FxBytes good = fx_sit13_encode(d);
  ASSERT_EQ(expand(good, d.size()), d);
  // A flag byte with any of bits 4-7 asks for a built-in code set.
  for (uint8_t hi : {0x10, 0x20, 0x80}) {
    FxBytes bad = good;
    bad[0] |= hi;
    EXPECT_EQ(sit13(bad.data(), bad.size(), d.size()), nullptr) << int(hi);
  }
  // An empty fork reads as all zero bits: no valid code set.
  EXPECT_EQ(sit13(nullptr, 0, 10), nullptr);
  // The stream cut short runs into zero bits and fails or ends early.
  EXPECT_EQ(sit13(good.data(), good.size() / 2, d.size()), nullptr);
}

TEST(MacSit13, RefusesADistanceBeyondTheOutput) {
  // Both sets: 'a' (code 0) and symbol 256, a match of 3 (code 1); the
  // distance set: distances 1 (code 0) and 2 (code 1).
  auto stream = [](std::initializer_list<int> tokens) {
    MetaWriter w;
    w.bits(0, 8);
    for (int set = 0; set < 2; ++set)
      for (int s = 0; s < 321; ++s) w.sym(s == 'a' || s == 256 ? 0 : 31);
    for (int s = 0; s < 10; ++s) w.sym(s < 2 ? 0 : 31);
    for (int b : tokens) w.bits(uint32_t(b), 1);
    return w.b;
  };
  FxBytes lit_then_match = stream({0, 1, 0});
  EXPECT_EQ(expand(lit_then_match, 4), FxBytes(4, 'a'));
  FxBytes match_first = stream({1, 0});
  EXPECT_EQ(sit13(match_first.data(), match_first.size(), 3), nullptr);
  FxBytes too_far = stream({0, 1, 1});  // distance 2 after one byte
  EXPECT_EQ(sit13(too_far.data(), too_far.size(), 4), nullptr);
}

}  // namespace

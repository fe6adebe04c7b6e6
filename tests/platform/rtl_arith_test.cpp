// Run-time routines against the original library's results: the random
// sequence and where its seed lives, 32-bit division, product and shifts,
// abs_fn and dist_approx.
#include <gtest/gtest.h>
#include <string>
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"

namespace {

// Pins exact results of the arithmetic routines, so a change in wrapping, rounding or fault
// behaviour shows as a wrong number. Plain results are compared directly, while cases that should
// fault go through divide_error_in, which runs a body as a program under platform_exec and looks
// at its exit code and error text. The random tests rest on shared state: plat_prog and cur_dgroup
// decide which seed srand_fn and rand_fn use, and the fixture puts both back around each test.
constexpr uint16_t ZAD_RAND_SEED = 0x5158;
constexpr uint16_t FAKE_DGROUP = 0x3000;

// The divide error ends the running program: the body runs as a program
// (no image needed) and the error shows as exit code 255 with R6003.
void (*program_body)();
// A body that comes back gives exit code 0, so divide_error_in can tell it from one that was cut
// short by the error.
int body_main(const char *) {
  program_body();
  return 0;
}
bool divide_error_in(void (*body)()) {
  program_body = body;
  plat_image_optional = true;
  // With tracing on, a run without an image prints a line of its own to stdout.
  prog_trace = false;
  testing::internal::CaptureStderr();
  const int code = platform_exec(PROG_ZAD, body_main, "");
  const std::string err = testing::internal::GetCapturedStderr();
  plat_image_optional = false;
  // Both signs are needed: 255 is the exit code of other run-time errors too, and only the text
  // tells R6003 apart.
  return code == 255 && err.find("R6003") != std::string::npos;
}
// The bodies are plain function pointers, so their lambdas cannot capture; operands that vary
// travel through these two globals.
uint32_t div_num;
uint16_t div_by;

class Rtl : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the loader as program and no DGROUP, the generator works on free_seed, which the first
    // test reads directly.
    plat_prog = PROG_LOADER;
    cur_dgroup = 0;
  }
  void TearDown() override {
    plat_prog = PROG_LOADER;
    cur_dgroup = 0;
  }
};

}  // namespace

TEST_F(Rtl, RandomSequenceOfSeedOne) {
  // Each step is seed * 214013 + 2531011, and the result is bits 16 to 30 of the new seed. From
  // seed 1 that is 2745024 = 0x0029E2C0, whose high word 0x29 is 41.
  const int16_t want_rand[8] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  // These rows go on from the ninth draw, so their order matters. The draws are 26962, 24464,
  // 5705, 28145 and 23281, scaled as draw x n >> 15: 26962 x 6 >> 15 = 4. The bound counts as
  // unsigned: 28145 x 0xFFFB >> 15 = 56285, which reads as -9251 in 16 bits.
  const struct { uint16_t n; int16_t want; } want_n[5] = {
      {6, 4}, {100, 74}, {32767, 5704}, {0xFFFB, -9251}, {1, 0}};
  srand_fn(1);
  EXPECT_EQ(free_seed, 1u);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(rand_fn(), want_rand[i]) << "#" << i;
    if (i == 0) {
      EXPECT_EQ(free_seed, 0x0029E2C0u);
    }
  }
  for (const auto &r : want_n) EXPECT_EQ(rand_n(r.n), r.want) << "rand_n(" << r.n << ")";

  srand_fn(1);
  EXPECT_EQ(rand_n(100), 0);  // 41 x 100 >> 15
}

TEST_F(Rtl, SeedLivesInTheProgramsDgroup) {
  mem_set(FAKE_DGROUP, 0, 0, 0x10000);
  // A marker value: if ZAD's draws touched the free seed, the check at the end of this part would
  // see it change.
  free_seed = 0xDEADBEEF;
  cur_dgroup = FAKE_DGROUP;
  plat_prog = PROG_ZAD;
  srand_fn(4660);
  EXPECT_EQ(dg_u32(ZAD_RAND_SEED), 0x00001234u);
  // 4660 x 214013 + 2531011 = 0x3B983827, and its high word 0x3B98 is 15256.
  EXPECT_EQ(rand_fn(), 15256);
  EXPECT_EQ(dg_u32(ZAD_RAND_SEED), 0x3B983827u);
  EXPECT_EQ(free_seed, 0xDEADBEEFu);

  // A program without a seed offset draws from the free seed.
  plat_prog = PROG_HGT_LOGO;
  srand_fn(1);
  EXPECT_EQ(rand_fn(), 41);
  EXPECT_EQ(free_seed, 0x0029E2C0u);
  // ZAD's seed is unchanged although cur_dgroup still points at its segment: the program, not the
  // segment alone, selects the seed.
  EXPECT_EQ(dg_u32(ZAD_RAND_SEED), 0x3B983827u);
}

TEST_F(Rtl, Div32By16) {
  uint16_t rem = 0xAAAA;
  EXPECT_EQ(rtl_div32_16(0x0000FFFF, 1, &rem), 0xFFFF);
  EXPECT_EQ(rem, 0);
  // The largest quotient that fits: 0x1FFFF = 2 x 0xFFFF + 1.
  EXPECT_EQ(rtl_div32_16(0x0001FFFF, 2, &rem), 0xFFFF);
  EXPECT_EQ(rem, 1);
  EXPECT_EQ(rtl_div32_16(1000, 7, nullptr), 142);
  // A quotient above 16 bits faults just as a zero divisor does. 0x10000 / 1 is one too large, and
  // 0xFFFFFFFF / 0xFFFF is 0x10001.
  const struct { uint32_t num; uint16_t div; } faults[] = {
      {0x00010000, 1}, {0x00020000, 2}, {5, 0}, {0xFFFFFFFF, 0xFFFF}};
  for (const auto &f : faults) {
    div_num = f.num;
    div_by = f.div;
    EXPECT_TRUE(divide_error_in([] { rtl_div32_16(div_num, div_by, nullptr); }))
        << std::hex << f.num << " / " << f.div;
  }
  // The run-time error ends only the program: the caller goes on.
  EXPECT_FALSE(divide_error_in([] { rtl_div32_16(0xFFFF, 1, nullptr); }));
}

TEST_F(Rtl, LongDivideAndMultiply) {
  // Quotients round toward zero, so -7 / 2 is -3. INT32_MIN / -1 wraps back to INT32_MIN, a case
  // that is undefined for the plain C++ operator.
  const struct { int32_t a, b, q; } div_rows[] = {
      {7, 2, 3}, {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3},
      {2147483647, 3, 715827882}, {INT32_MIN, 1, INT32_MIN}, {INT32_MIN, -1, INT32_MIN},
      {123456789, 1000, 123456}, {-123456789, 1000, -123456}, {1000, 123456789, 0},
      {65535, 65535, 1}, {305419896, 39612, 7710}, {-1, 1, -1}, {0, 5, 0}};
  for (const auto &r : div_rows) EXPECT_EQ(rtl_aFldiv(r.a, r.b), r.q) << r.a << " / " << r.b;
  EXPECT_TRUE(divide_error_in([] { rtl_aFldiv(5, 0); }));
  EXPECT_FALSE(divide_error_in([] { rtl_aFldiv(5, 1); }));

  // Only the low 32 bits of the product stay: 65536 x 65536 = 2^32 gives 0, and 2147483647 x 2 =
  // 0xFFFFFFFE reads as -2.
  const struct { int32_t a, b, p; } mul_rows[] = {
      {65536, 65536, 0}, {123456, 789, 97406784}, {-5, 7, -35}, {2147483647, 2, -2},
      {305419896, -1698898192, 606937216}, {-1, -1, 1}, {0, 99999, 0}};
  for (const auto &r : mul_rows) EXPECT_EQ(rtl_aFlmul(r.a, r.b), r.p) << r.a << " x " << r.b;
}

TEST_F(Rtl, LongShifts) {
  // Counts of 32 and more shift everything out instead of being taken modulo 32: -2147483647 << 33
  // is 0, where a masked count of 1 would give 2. The signed right shift rounds down, so
  // -305419896 >> 4 is -19088744, and ends at -1 for negative values.
  const struct { int32_t a; int n; int32_t shl, shr; uint32_t ushr; } rows[] = {
      {305419896, 0, 305419896, 305419896, 305419896},
      {305419896, 1, 610839792, 152709948, 152709948},
      {305419896, 4, 591751040, 19088743, 19088743},
      {305419896, 15, 725352448, 9320, 9320},
      {305419896, 16, 1450704896, 4660, 4660},
      {305419896, 17, -1393557504, 2330, 2330},
      {305419896, 31, 0, 0, 0},
      {305419896, 32, 0, 0, 0},
      {305419896, 33, 0, 0, 0},
      {305419896, 40, 0, 0, 0},
      {-305419896, 1, -610839792, -152709948, 1994773700},
      {-305419896, 4, -591751040, -19088744, 249346712},
      {-305419896, 31, 0, -1, 1},
      {-305419896, 32, 0, -1, 0},
      {-305419896, 40, 0, -1, 0},
      {-2147483647, 1, 2, -1073741824, 1073741824},
      {-2147483647, 31, INT32_MIN, -1, 1},
      {-2147483647, 33, 0, -1, 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(rtl_aFlshl(r.a, r.n), r.shl) << r.a << " << " << r.n;
    EXPECT_EQ(rtl_aFlshr(r.a, r.n), r.shr) << r.a << " >> " << r.n;
    EXPECT_EQ(rtl_aFulshr(uint32_t(r.a), r.n), r.ushr) << r.a << " >>> " << r.n;
  }
  EXPECT_EQ(rtl_aFlshl(1, 32), 0);
  EXPECT_EQ(rtl_aFlshr(-8, 40), -1);
  EXPECT_EQ(rtl_aFulshr(0x80000000u, 31), 1u);
  // Only the count's low byte counts, as with the original's CL.
  EXPECT_EQ(rtl_aFlshl(1, 0x101), 2);
}

TEST_F(Rtl, AbsAndDistApprox) {
  EXPECT_EQ(abs_fn(-5), 5);
  EXPECT_EQ(abs_fn(7), 7);
  EXPECT_EQ(abs_fn(0), 0);
  // 32768 does not fit in 16 bits, so the negated value wraps back to itself.
  EXPECT_EQ(abs_fn(INT16_MIN), INT16_MIN);

  // The results follow the larger difference plus a quarter of the smaller, rounded down:
  // (0,0)-(4,8) gives 8 + 4 / 4 = 9, and 3,4 gives 4 + 0. In the last row 30000 + 7500 = 37500
  // wraps to -28036.
  const struct { int16_t x1, y1, x2, y2, d; } rows[] = {
      {0, 0, 0, 0, 0}, {10, 0, 0, 0, 10}, {0, 10, 0, 0, 10}, {3, 4, 0, 0, 4},
      {-3, -4, 0, 0, 4}, {0, 0, 4, 8, 9}, {8, 4, 0, 0, 9}, {5, 5, 1, 1, 5},
      // The difference wraps at 16 bits.
      {32767, 0, -32768, 0, 1},
      // 8000h stays negative: the signed compare picks the other axis.
      {-32768, 0, 0, 0, 8192}, {0, -32768, 0, 0, 8192},
      // The sum wraps to a negative result.
      {30000, 30000, 0, 0, -28036},
  };
  for (const auto &r : rows)
    EXPECT_EQ(dist_approx(r.x1, r.y1, r.x2, r.y2), r.d)
        << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

// Renderer table lookups and Q15 matrix routines, with expected values
// worked out from their indexing and truncation rules on the synthetic
// image's tables.
#include <gtest/gtest.h>

#include <initializer_list>

#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_math.h"
#include "render3d/sorty_dg.h"

namespace {

// Scratch matrices and vectors in the segment.
constexpr uint16_t MA = SORTY_OWN_MATRIX, MB = SORTY_VIEW_MATRIX, MC = SORTY_CAM_MATRIX;
constexpr uint16_t VEC = SORTY_PLACE_VIEW, OUT = SORTY_PLACE_VIEW + 6;

struct R3dMath : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(fx_sorty_load()); }
  static void put(uint16_t off, std::initializer_list<int> words) {
    int i = 0;
    for (int w : words) dg_w16(uint16_t(off + 2 * i++), uint16_t(w));
  }
  static int16_t at(uint16_t off, int i) { return dg_s16(uint16_t(off + 2 * i)); }
};

TEST_F(R3dMath, TableSegmentBelowDgroup) { EXPECT_EQ(r3d_tab_seg(), FX_SORTY_DGROUP - 0x0971); }

TEST_F(R3dMath, SineAndCosineIndexing) {
  const uint16_t q1023 = fx_r3d_qsine(1023), q1024 = fx_r3d_qsine(1024);
  EXPECT_EQ(q1024, 23170);  // 32768 sin(45 degrees) = 23170.5 rounds down
  struct { uint16_t a, sin, cos; } cases[] = {
      // a       sin index / sign              cos index / sign
      {0x0000, 0,                             0x8000},            // cos: entry 7FFh
      {0x4000, 0x8000,                        0},                 // sin: 7FFh - 0; cos: entry 0
      {0x8000, 0,                             0x8000},            // cos: -8000h wraps to itself
      {0xC000, uint16_t(-0x8000),             0},
      {0x2000, q1024,                         q1023},             // q = 400h
      {0x6000, q1023,                         uint16_t(-q1024)},  // bit 14: sin 7FFh - q, cos q
      {0xA000, uint16_t(-q1024),              uint16_t(-q1023)},
      {0xE000, uint16_t(-q1023),              q1024},
      {0x002F, fx_r3d_qsine(5),               fx_r3d_qsine(0x7FA)},  // low three bits dropped
  };
  for (auto &c : cases) {
    EXPECT_EQ(math_sin(c.a), c.sin) << std::hex << c.a;
    EXPECT_EQ(math_cos(c.a), c.cos) << std::hex << c.a;
  }
}

TEST_F(R3dMath, Atan2OctantsAndEqualLegs) {
  const uint16_t t_half = fx_r3d_atan(2048), t_last = fx_r3d_atan(4095);
  struct { int16_t a, b; uint16_t r; } cases[] = {
      {0, 0, uint16_t(0x0000 + t_last)},   // equal branch, pair 0 word 0
      {1, 1, t_last},
      {0, 5, 0x0000}, {5, 0, 0x4000}, {-5, 0, 0xC000}, {0, -5, 0x8000},
      {1, 2, t_half},                      // index (10000h / 2) >> 4 = 2048
      {2, 1, uint16_t(0x4000 - t_half)},
      {-1, 2, uint16_t(-t_half)},
      {-2, 1, uint16_t(0xC000 + t_half)},
      {1, -2, uint16_t(0x8000 - t_half)},
      {2, -1, uint16_t(0x4000 + t_half)},
      {-1, -2, uint16_t(0x8000 + t_half)},
      {-2, -1, uint16_t(0xC000 - t_half)},
      {-0x8000, 0x7FFF, uint16_t(0xC000 + t_last)},  // |a| = 32768: index 65534 >> 4
  };
  for (auto &c : cases) EXPECT_EQ(math_atan2(c.a, c.b), c.r) << c.a << "," << c.b;
}

TEST_F(R3dMath, AsinAndHypot) {
  EXPECT_EQ(math_asin(0), 0);
  EXPECT_EQ(math_asin(31), 0);
  EXPECT_EQ(math_asin(0x4000), 0x1555);           // index 200h: asin(1/2)
  EXPECT_EQ(math_asin(-0x4000), uint16_t(-0x1555));
  EXPECT_EQ(math_asin(0x7FFF), fx_r3d_asin(1023));
  EXPECT_EQ(math_asin(-0x8000), uint16_t(-fx_r3d_asin(0)));  // 8000h >> 5 masks to index 0

  // (3, 4): index (3 << 16) / 4 >> 8 = 192, factor 65536 x 0.25 = 16384.
  EXPECT_EQ(fx_r3d_len(192), 16384);
  EXPECT_EQ(math_hypot2(3, 4), 5);
  EXPECT_EQ(math_hypot2(-4, 3), 5);
  EXPECT_EQ(math_hypot2(7, 0), 7);
  EXPECT_EQ(math_hypot2(0, 0), 0);
  // Equal legs use the factor at 3200h: 100 + 27146 x 100 >> 16 = 141.
  EXPECT_EQ(math_hypot2(100, -100), 141);
  EXPECT_EQ(math_hypot2(-0x8000, -0x8000), 32768 + 13573);
  EXPECT_EQ(math_hypot2(-0x8000, 0x7FFF), uint16_t(32768 + fx_r3d_len(255) / 2));
}

TEST_F(R3dMath, VectorTimesMatrixShiftsEachProduct) {
  put(MA, {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
  put(VEC, {1000, -2000, 300});
  mat_vec16(VEC, MA);
  // 2 x floor(7FFFh x v / 65536).
  EXPECT_EQ(at(VEC, 0), 998);
  EXPECT_EQ(at(VEC, 1), -2000);
  EXPECT_EQ(at(VEC, 2), 298);
  // Each of -1 x 1 >> 16 is -1 on its own: 2 x (-1 - 1) = -4.
  put(MA, {1, 0, 0, 1, 0, 0, 0, 0, 0});
  put(VEC, {-1, -1, 0});
  mat_vec16(VEC, MA);
  EXPECT_EQ(at(VEC, 0), -4);
  EXPECT_EQ(at(VEC, 1), 0);
  // All three outputs use the old x, y, z: a quarter turn about z.
  put(MA, {0, 0x4000, 0, -0x4000, 0, 0, 0, 0, 0x7FFF});
  put(VEC, {100, 200, 0});
  mat_vec16(VEC, MA);
  EXPECT_EQ(at(VEC, 0), -100);
  EXPECT_EQ(at(VEC, 1), 50);
  EXPECT_EQ(at(VEC, 2), 0);
}

TEST_F(R3dMath, RowMultiplyScratchWrapAndOverlap) {
  put(VEC, {1, 2, 3});
  put(MA, {0, 0, 5, 0, 0, 7, 0, 0, 11});
  mat_row_mul(VEC, MA, OUT);
  EXPECT_EQ(dg_u16(SORTY_ROW_SCRATCH), 2 * (5 + 14 + 33));  // the last column's sum, doubled
  EXPECT_EQ(at(OUT, 2), 0);

  // 3 x 2^30 wraps to a negative 32-bit sum: >> 15 gives -8000h.
  put(VEC, {-0x8000, -0x8000, -0x8000});
  put(MA, {-0x8000, 0, 0, -0x8000, 0, 0, -0x8000, 0, 0});
  mat_row_mul(VEC, MA, OUT);
  EXPECT_EQ(at(OUT, 0), -0x8000);
  EXPECT_EQ(dg_u16(SORTY_ROW_SCRATCH), 0);

  // Out over the row: the second column sees the new first word.
  put(MA, {0x2000, 0x4000, 0, 0x4000, 0, 0, 0, 0, 0});
  put(VEC, {0x4000, 0, 0});
  mat_row_mul(VEC, MA, OUT);
  EXPECT_EQ(at(OUT, 0), 0x1000);
  EXPECT_EQ(at(OUT, 1), 0x2000);
  mat_row_mul(VEC, MA, VEC);
  EXPECT_EQ(at(VEC, 0), 0x1000);
  EXPECT_EQ(at(VEC, 1), 0x0800);
}

TEST_F(R3dMath, MatrixProductTransposeCopy) {
  // Half the identity times N halves N with arithmetic shifts.
  put(MA, {0x4000, 0, 0, 0, 0x4000, 0, 0, 0, 0x4000});
  put(MB, {-3, 5, 0x7FFF, 1, -1, 2, 0, 100, -0x8000});
  mat_mul_1433_0286(MA, MB, MC);
  const int want[9] = {-2, 2, 0x3FFF, 0, -1, 1, 0, 50, -0x4000};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at(MC, i), want[i]) << i;

  put(MA, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  mat_transpose(MA, MB);
  const int tr[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at(MB, i), tr[i]) << i;
  mat_copy(MA, MC);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at(MC, i), i + 1) << i;
}

TEST_F(R3dMath, VectorTimesMatrix32) {
  put(VEC, {1, 2, 3});
  put(MA, {10, -1, 0, 20, -2, 0, 30, -3, 1});
  vec_mat32(VEC, MA, SORTY_NEAR_SX);
  EXPECT_EQ(int32_t(dg_u32(SORTY_NEAR_SX)), 10 + 40 + 90);
  EXPECT_EQ(int32_t(dg_u32(SORTY_NEAR_SX + 4)), -1 - 4 - 9);
  EXPECT_EQ(int32_t(dg_u32(SORTY_NEAR_SX + 8)), 3);
  // Three products of -8000h x 7FFFh wrap modulo 2^32.
  put(VEC, {0x7FFF, 0x7FFF, 0x7FFF});
  put(MA, {-0x8000, 0, 0, -0x8000, 0, 0, -0x8000, 0, 0});
  vec_mat32(VEC, MA, SORTY_NEAR_SX);
  EXPECT_EQ(dg_u32(SORTY_NEAR_SX), 0x40018000u);
}

TEST_F(R3dMath, EulerMatrix) {
  // All angles 0: sines 0, cosines the table word 8000h = -32768, so the
  // diagonal products are 32768 and are stored as 8000h.
  mat_from_euler(0, 0, 0, MA);
  const int id[9] = {-0x8000, 0, 0, 0, -0x8000, 0, 0, 0, -0x8000};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at(MA, i), id[i]) << i;
  const int sc0[6] = {0, -0x8000, 0, -0x8000, 0, -0x8000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(at(SORTY_EULER_SINCOS, i), sc0[i]) << i;

  // Heading 2000h only: s1 = 23170, c1 = entry 1023; c2 = c3 = -32768, so
  // P(-32768, x) = -x.
  const int s1 = 23170, c1 = fx_r3d_qsine(1023);
  mat_from_euler(0x2000, 0, 0, MA);
  const int want[9] = {-c1, 0, s1, 0, -0x8000, 0, -s1, 0, -c1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at(MA, i), want[i]) << i;
  EXPECT_EQ(at(SORTY_EULER_SINCOS, 0), s1);
  EXPECT_EQ(at(SORTY_EULER_SINCOS, 1), c1);
}

}  // namespace

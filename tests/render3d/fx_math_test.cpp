// The fixed-point library: products, interpolated sines, distances,
// bearings, roots and ratios worked out from their rules on the synthetic
// image's sine table, and the DGROUP helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/sorty_image.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/fx_math.h"
#include "render3d/sorty_dg.h"

namespace {

struct FxMath : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(fx_sorty_load()); }
};

TEST_F(FxMath, TableEntriesUsedBelow) {
  // round(32767 sin(i/256 turn)) for the entries the cases below name.
  EXPECT_EQ(fx_sorty_sine(1), 804);
  EXPECT_EQ(fx_sorty_sine(64), 32767);
  EXPECT_EQ(fx_sorty_sine(65), 32757);
  EXPECT_EQ(fx_sorty_sine(129), -804);
  EXPECT_EQ(fx_sorty_sine(255), -804);
  EXPECT_EQ(fx_sorty_sine(256), 0);
}

TEST_F(FxMath, Mul15RoundsByBit14AndWraps) {
  struct { int16_t a, b, r; } cases[] = {
      {0x4000, 0x4000, 0x2000},
      {-1, 1, 0},               // p = -1: -1 + bit 14 (1)
      {3, 0x4000, 2},           // 1.5 rounds up
      {-3, 0x4000, -1},         // -1.5: floor -2, bit 14 set
      {0x7FFF, 0x7FFF, 0x7FFE},
      {-0x8000, -0x8000, -0x8000},  // 4000_0000h >> 15 = 8000h wraps
  };
  for (auto &c : cases) EXPECT_EQ(fx_mul15(c.a, c.b), c.r) << c.a << " x " << c.b;
}

TEST_F(FxMath, SineAtTablePointsAndBetween) {
  struct { uint16_t a; int16_t r; } sin_cases[] = {
      {0x0000, 0}, {0x2000, 23170}, {0x4000, 32767}, {0x8000, 0}, {0xC000, -32767},
      {0x0080, 402},     // 804 x 128 = 102912: >> 8 = 402, bit 7 clear
      {0x0003, 9},       // 2412: 9, bit 7 clear
      {0x0005, 16},      // 4020: 15, bit 7 set
      {0x4080, 32762},   // d = -10: -1280 >> 8 = -5
      {0x4026, 32766},   // -380: floor -2, bit 7 set
      {0xFFFF, -3},      // entry 255 towards entry 256: 804 x 255 = 205020
  };
  for (auto &c : sin_cases) {
    EXPECT_EQ(fx_sin16(c.a), c.r) << std::hex << c.a;
    EXPECT_EQ(fx_sin16_reg(c.a), c.r) << std::hex << c.a;
  }
  struct { uint16_t a; int16_t r; } cos_cases[] = {
      {0x0000, 32767}, {0x4000, 0}, {0x8000, -32767}, {0xC000, 0},  // C000h + 4000h wraps to 0
      {0x4080, -402},
  };
  for (auto &c : cos_cases) EXPECT_EQ(fx_cos16(c.a), c.r) << std::hex << c.a;
  // 32767 x 1000 = 32767000: >> 15 = 999, bit 14 set.
  EXPECT_EQ(fx_sin_mul(0x4000, 1000), 1000);
  EXPECT_EQ(fx_cos_mul(0x8000, 1000), -1000);
  EXPECT_EQ(fx_sin_mul(0, 1000), 0);
}

TEST_F(FxMath, OctagonalDistance) {
  struct { int16_t dx, dz, r; } cases[] = {
      {3, -4, 5}, {0x7FFF, 0x7FFF, 0x7FFF}, {0, 0, 0}, {100, -10, 105}, {-7, 3, 8},
      {-0x8000, 0, -16384},  // |-8000h| stays negative: 0 + (-8000h >> 1)
  };
  for (auto &c : cases) EXPECT_EQ(fx_dist(c.dx, c.dz), c.r) << c.dx << "," << c.dz;
}

TEST_F(FxMath, HeadingOnAxesDiagonalsAndOctants) {
  // (1, 1): t = 4000h, e = 2CCDh, m = (2800h - 1971) x 4000h >> 14 = 204Dh.
  // (2, 1) and (1, 2): t = 2000h, e = 3277, m = (10240 - 563) x 8192 >> 14 = 12E6h.
  // (1, 4): t = 1000h, e = 819, m = (10240 - 140) x 4096 >> 14 = 09DDh.
  struct { int16_t dx, dz; uint16_t r; } cases[] = {
      {0, 5, 0x0000}, {0, 0, 0x8000}, {0, -5, 0x8000}, {5, 0, 0x4000}, {-5, 0, 0xC000},
      {1, 1, 0x204D}, {1, -1, 0x5FB3}, {-1, 1, 0xDFB3}, {-1, -1, 0xA04D},
      {2, 1, 0x2D1A}, {2, -1, 0x52E6}, {-2, 1, 0xD2E6}, {-2, -1, 0xAD1A},
      {1, 2, 0x12E6}, {1, 4, 0x09DD},
  };
  for (auto &c : cases) EXPECT_EQ(fx_heading(c.dx, c.dz), c.r) << c.dx << "," << c.dz;
}

TEST_F(FxMath, IsqrtOfSquaresAndOthers) {
  struct { int16_t x, r; } cases[] = {
      {3, 1}, {4, 2}, {-16, 4}, {0, 1}, {-0x8000, 1}, {100, 10}, {99, 9}, {32767, 181},
  };
  for (auto &c : cases) EXPECT_EQ(fx_isqrt(c.x), c.r) << c.x;
}

TEST_F(FxMath, ArcsineAndArccosine) {
  EXPECT_EQ(fx_asin(0), 0);
  EXPECT_EQ(fx_asin(32767), 0x4000);
  EXPECT_EQ(fx_asin(-32767), -0x4000);
  EXPECT_EQ(uint16_t(fx_asin(-0x8000)), 0xC000);
  EXPECT_EQ(fx_asin(23170), 0x2000);     // entry 32 exactly
  EXPECT_EQ(fx_asin(-23170), -0x2000);
  EXPECT_EQ(fx_asin(402), 128);           // half-way to entry 1: (402 << 8) / 804
  EXPECT_EQ(fx_acos(0), 0x4000);
  EXPECT_EQ(fx_acos(32767), 0);
  EXPECT_EQ(fx_acos(-32767), 0x8000);
}

TEST_F(FxMath, RatioQ15) {
  struct { int16_t a, b, r; } cases[] = {
      {1, 2, 0x4000}, {-1, 2, -0x4000}, {1, -2, -0x4000}, {-1, -2, 0x4000},
      {3, 3, -0x8000},       // 1.0 is 8000h: the 16-bit result wraps
      {1, -0x8000, -1},      // |b| of 8000h is 32768
      {-0x8000, 1, 0},       // 8000_0000h / 1 >> 1 = 4000_0000h, low word 0
      {5, 0, 0},
  };
  for (auto &c : cases) EXPECT_EQ(fx_ratio_q15(c.a, c.b), c.r) << c.a << "/" << c.b;
}

TEST_F(FxMath, ClampsSignsAndEighths) {
  EXPECT_EQ(fx_clamp(-5, 0, 100), 0);
  EXPECT_EQ(fx_clamp(500, 0, 100), 100);
  EXPECT_EQ(fx_clamp(50, 0, 100), 50);
  EXPECT_EQ(fx_clamp_wrap(-0x4000, 0, 100), 100);
  EXPECT_EQ(fx_clamp_wrap(-0x3FFF, 0, 100), 0);
  EXPECT_EQ(fx_clamp_wrap(200, 0, 100), 100);
  EXPECT_EQ(fx_clamp_wrap(50, 0, 100), 50);
  EXPECT_EQ(fx_sext8(0x1280), -128);
  EXPECT_EQ(fx_sext8(0xFF7F), 127);
  EXPECT_EQ(lib_sign(-300), -1);
  EXPECT_EQ(lib_sign(0), 0);
  EXPECT_EQ(lib_sign(7), 1);
  struct { int16_t t, v, r; } eighths[] = {
      {3, -8, -7}, {0, -1, -1}, {0, 80, 40}, {1, 80, 50}, {2, 80, 60}, {3, 80, 70}, {7, 80, 80}, {-1, 80, 80},
  };
  for (auto &c : eighths) EXPECT_EQ(lib_scale_eighths(c.t, c.v), c.r) << c.t << "," << c.v;
}

TEST_F(FxMath, PaletteFadeStep) {
  const uint8_t buf[6] = {0, 10, 63, 5, 5, 5}, target[6] = {1, 8, 63, 5, 6, 4};
  mem_write(cur_dgroup, SORTY_CUR_PAL, buf, 6);
  mem_write(cur_dgroup, SORTY_PAL_SET_A, target, 6);
  dg_w8(SORTY_CUR_PAL + 6, 9);  // the byte after 3n stays
  EXPECT_EQ(pal_fade_step(SORTY_CUR_PAL, SORTY_PAL_SET_A, 2), 4);
  const uint8_t want[7] = {1, 9, 63, 5, 6, 4, 9};
  uint8_t got[7];
  mem_read(cur_dgroup, SORTY_CUR_PAL, got, 7);
  EXPECT_EQ(memcmp(got, want, 7), 0);
  EXPECT_EQ(pal_fade_step(SORTY_CUR_PAL, SORTY_PAL_SET_A, 0), 0);
  EXPECT_EQ(pal_fade_step(SORTY_CUR_PAL, SORTY_PAL_SET_A, -3), 0);
  EXPECT_EQ(dg_u8(SORTY_CUR_PAL + 1), 9);
}

std::string dg_text(uint16_t off, size_t n) {
  std::string s(n, '\0');
  mem_read(cur_dgroup, off, s.data(), n);
  return s;
}

TEST_F(FxMath, FileExtensionAndUpperCase) {
  const uint16_t name = SORTY_MSG_BUF;
  mem_write(cur_dgroup, name, "ZZ.3DG", 7);
  set_file_ext(name, ".3dT");
  EXPECT_EQ(dg_text(name, 7), std::string("ZZ.3dT\0", 7));
  mem_write(cur_dgroup, name, "AB\0QQQQ", 7);
  set_file_ext(name, ".PAL");
  EXPECT_EQ(dg_text(name, 7), std::string("AB.PAL\0", 7));
  // Only from the first dot; bytes after the new terminator stay.
  mem_write(cur_dgroup, name, "A.B.CDEF", 9);
  set_file_ext(name, ".X");
  EXPECT_EQ(dg_text(name, 9), std::string("A.X\0CDEF\0", 9));

  mem_write(cur_dgroup, name, "aZ9z{`q\0b", 9);
  strupr(name);
  EXPECT_EQ(dg_text(name, 9), std::string("AZ9Z{`Q\0b", 9));
}

TEST_F(FxMath, FireButtonsAndSeed) {
  const uint16_t comm = 0x5000;
  mem_w16(0, LOW_COMM_SEG, comm);
  mem_w8(comm, COMM_INPUT_DEVICES, 0);
  dg_w16(SORTY_KEY_BUTTON, 1);
  dg_w16(SORTY_KEY_BUTTON + 2, 0);
  EXPECT_EQ(input_button(0), 1);
  EXPECT_EQ(input_button(1), 0);
  EXPECT_EQ(input_button(2), 0);
  // A present joystick with its buttons up adds nothing.
  mem_w8(comm, COMM_INPUT_DEVICES, 1);
  EXPECT_EQ(input_button(0), 1);

  rand_seed_timer();
  int16_t first = rand_fn();
  srand_fn(dg_u16(SORTY_RAND_SEED));
  EXPECT_EQ(rand_fn(), first);
}

}  // namespace

// The sprite pool: grab encoding, scaled draws with mirror, flip and
// window edges, pool exhaustion and the hostile-sprite bounds.
#include "drv_test_util.h"
#include <gtest/gtest.h>

namespace {
class Sprites : public ::testing::Test {
 protected:
  uint8_t *ctx = nullptr;
  void SetUp() override {
    drv_fresh();
    ctx = drv_ctx(2, 0, 199, 0, 319);
  }
  // A 48 x 40 area on page 1 at (100, 50) with a single pixel at its centre.
  uint16_t grab_dot() {
    pg(1)[(50 + 20) * 320 + 100 + 24] = 0x42;
    return sprite_grab(1, 100, 50, 48, 40);
  }
  int drawn() {
    int n = 0;
    for (int i = 0; i < 64000; i++) n += pg(2)[i] != 0;
    return n;
  }
};
}  // namespace

TEST_F(Sprites, GrabEncodesRows) {
  uint16_t pool = pool_init();
  ASSERT_NE(pool, 0);
  uint16_t s = grab_dot();
  EXPECT_EQ(s, pool);
  EXPECT_EQ(mem_u16(s, 0), 48);
  EXPECT_EQ(mem_u16(s, 2), 40);
  uint16_t off = 4;
  for (int r = 0; r < 40; r++) {
    uint16_t n = mem_u16(s, off), k = mem_u16(s, uint16_t(off + 2));
    if (r == 20) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(k, 24);
      EXPECT_EQ(mem_u8(s, uint16_t(off + 4)), 0x42);
    } else {
      EXPECT_EQ(n, 0) << r;
      EXPECT_EQ(k, 48) << r;
    }
    off = uint16_t(off + 4 + n);
  }
  EXPECT_EQ(pool_seg, pool + 11);   // ceil((4 + 40*4 + 1) / 16)
  // Interior zeros are stored, trailing ones are not; a negative page index
  // counts by its absolute value.
  uint8_t row[6] = {0, 5, 0, 6, 0, 0};
  std::memcpy(pg(1) + 199 * 320, row, 6);
  uint16_t t = sprite_grab(-1, 0, 199, 6, 1);
  EXPECT_EQ(mem_u16(t, 4), 3);
  EXPECT_EQ(mem_u16(t, 6), 1);
  EXPECT_EQ(mem_u8(t, 8), 5);
  EXPECT_EQ(mem_u8(t, 9), 0);
  EXPECT_EQ(mem_u8(t, 10), 6);
  uint16_t z = sprite_grab(1, 0, 0, 0, 5);   // header only
  EXPECT_EQ(pool_seg, z + 1);
  EXPECT_EQ(pool_free(), pool);
  EXPECT_EQ(pool_base, 0);
}

TEST_F(Sprites, ExhaustedPoolStaysClosed) {
  // Leave a pool of 20 paragraphs: the 48-row grab of 320-wide rows does
  // not fit whole.
  uint16_t largest = dos_mem_largest(), fill = 0;
  ASSERT_TRUE(dos_mem_alloc(uint16_t(largest - 21), &fill));
  uint16_t pool = pool_init();
  ASSERT_NE(pool, 0);
  EXPECT_EQ(pool_end - pool, 20);
  std::memset(pg(1), 1, 64000);
  uint16_t s = sprite_grab(1, 0, 0, 100, 10);
  EXPECT_EQ(s, pool);
  EXPECT_EQ(mem_u16(s, 2), 3);   // 4 + 3*104 = 316 <= 320 bytes; the 4th row does not fit
  EXPECT_EQ(pool_end, 0);
  EXPECT_EQ(sprite_grab(1, 0, 0, 1, 1), 0);
  EXPECT_EQ(sprite_grab(1, 0, 0, 0, 0), 0);
  EXPECT_EQ(pool_free(), pool);   // trimmed to what was used
  EXPECT_EQ(sprite_grab(1, 0, 0, 1, 1), 0);
  EXPECT_EQ(pool_init(), 0);   // the sprite used the whole block
  ASSERT_TRUE(dos_mem_free(fill));
  EXPECT_NE(pool_init(), 0);
  EXPECT_NE(sprite_grab(1, 0, 0, 1, 1), 0);
}

TEST_F(Sprites, ScaledDrawDoublesMirrorsAndFlips) {
  pool_init();
  std::memset(pg(1), 0, 64000);
  // A 48 x 40 sprite whose pixel is its column number + 1 (row r: only
  // rows 0 and 39 set).
  for (int x = 0; x < 48; x++) pg(1)[x] = pg(1)[39 * 320 + x] = uint8_t(x + 1);
  pg(1)[39 * 320 + 0] = 0x77;
  uint16_t s = sprite_grab(1, 0, 0, 48, 40);
  const SpriteResult *r = sprite_scaled(ctx, 0, 0, 96, 70, 0, s);
  EXPECT_EQ(r->w, 96);
  EXPECT_EQ(r->h, 70);
  for (int x = 0; x < 96; x++) EXPECT_EQ(px(2, x, 0), x == 0 || x == 1 ? 1 : x / 2 + 1) << x;

  std::memset(pg(2), 0, 64000);
  r = sprite_scaled(ctx, 0, 0, -48, 40, 0, s);
  EXPECT_EQ(r->w, 48);
  for (int x = 0; x < 48; x++) EXPECT_EQ(px(2, x, 0), 48 - x) << x;

  // Flipped at row 199 in a 200-row window: one visible row, the sprite's
  // bottom row.
  std::memset(pg(2), 0, 64000);
  r = sprite_scaled(ctx, 0, 199, 48, -40, 0, s);
  EXPECT_EQ(r->h, 1);
  EXPECT_EQ(r->y, 199);
  EXPECT_EQ(px(2, 0, 199), 0x77);
  EXPECT_EQ(drawn(), 48);
}

// Halved across and mirrored, cut 5 columns at the left, with rows of
// different transparent leads: screen column X of row r shows source
// column 2 x (42 - X) of row r (target column t = 42 - X counts from the
// right, each target column two source columns on).
TEST_F(Sprites, HalvedMirroredAndCutRowsShareTheirColumns) {
  pool_init();
  std::memset(pg(1), 0, 64000);
  auto v = [](int r, int c) { return c >= 2 * r ? uint8_t(1 + (c + r) % 250) : uint8_t(0); };
  for (int r = 0; r < 10; r++)
    for (int c = 0; c < 96; c++) pg(1)[r * 320 + c] = v(r, c);
  uint16_t s = sprite_grab(1, 0, 0, 96, 10);
  std::memset(pg(2), 0, 64000);
  const SpriteResult *res = sprite_scaled(ctx, -5, 0, -48, 10, 0, s);
  EXPECT_EQ(res->w, 43);
  for (int r = 0; r < 10; r++)
    for (int x = 0; x < 48; x++) EXPECT_EQ(px(2, x, r), x <= 42 ? v(r, 2 * (42 - x)) : 0) << "row " << r << " x " << x;
}

TEST_F(Sprites, WindowEdges) {
  pool_init();
  std::memset(pg(1), 3, 64000);
  uint16_t s = sprite_grab(1, 0, 0, 90, 60);
  const SpriteResult *r = sprite_scaled(ctx, -10, -10, 90, 60, 0, s);
  EXPECT_EQ(r->x, 0);
  EXPECT_EQ(r->y, 0);
  EXPECT_EQ(r->w, 80);
  EXPECT_EQ(r->h, 50);
  EXPECT_EQ(drawn(), 80 * 50);

  // A window at (30, 20)-(129, 69): coordinates are relative to its corner.
  std::memset(pg(2), 0, 64000);
  uint8_t *w = drv_ctx(2, 20, 69, 30, 129);
  r = sprite_scaled(w, 50, 30, 90, 60, 0, s);
  EXPECT_EQ(r->w, 50);
  EXPECT_EQ(r->h, 20);
  EXPECT_EQ(px(2, 80, 50), 3);
  EXPECT_EQ(px(2, 129, 69), 3);
  EXPECT_EQ(px(2, 130, 69), 0);
  EXPECT_EQ(px(2, 129, 70), 0);
  EXPECT_EQ(drawn(), 50 * 20);

  const SpriteResult *none = sprite_scaled(w, 100, 0, 10, 10, 0, s);   // right of the window
  EXPECT_EQ(none->w, 0);
  none = sprite_scaled(w, -10, 0, 10, 10, 0, s);   // cut away whole
  EXPECT_EQ(none->w, 0);
  none = sprite_scaled(w, 0, 0, 10, 10, 0, 0);   // segment 0
  EXPECT_EQ(none->h, 0);
}

TEST_F(Sprites, HostileSpriteDataStaysInThePage) {
  // Rows whose stored run passes the width, a width above 1024, heights
  // and counts that walk off the sprite: rows are skipped or drawn
  // transparent, and nothing lands outside page 2.
  const uint16_t seg = 0x9000;
  for (uint32_t i = 0; i < 0x10000; i++) mem[mem_lin(seg, 0) + i] = uint8_t(i * 7 + 1);
  mem_w16(seg, 0, 40);
  mem_w16(seg, 2, 0xFFFF);
  std::vector<uint8_t> tail(pg(2) + 64000, pg(2) + 64016);
  uint8_t *w = drv_ctx(2, -300, 500, -300, 700);
  sprite_scaled(w, -5, -5, 32767, 32767, 0, seg);
  sprite_scaled(w, 0, 0, -2000, -3000, 0, seg);
  mem_w16(seg, 0, 2000);
  sprite_scaled(w, 0, 0, 300, 200, 0, seg);
  EXPECT_EQ(0, std::memcmp(tail.data(), pg(2) + 64000, tail.size()));
}

// The machine set-up and the DOS memory arena: first fit, joining at
// allocation, splits, resize, the programs' calls and corrupt control blocks.
#include <gtest/gtest.h>
#include "platform/mem.h"

namespace {

// Checks the machine's start state and the DOS memory arena, a chain of control blocks that each
// sit one paragraph below the memory they describe. SetUp rebuilds memory and the chain, with a
// 124-paragraph loader block at 0200h and one free block up to A000h, so tests can work out exact
// segments. They allocate, free and resize, then read the control blocks back; new blocks carry
// the shared dos_owner. The corruption tests damage a block and expect the next walk to exit with
// code 3, which gtest runs in a child process.
struct Arena : ::testing::Test {
  void SetUp() override {
    mem_init_machine();
    dos_owner = DOS_LOADER_OWNER;
    dos_arena_reset(0x0200, 124);
  }
  // If the allocation fails, the value returned is the largest free size and not a segment, so it
  // must not be used as one.
  static uint16_t alloc(uint16_t paras) {
    uint16_t seg = 0;
    EXPECT_TRUE(dos_mem_alloc(paras, &seg)) << paras;
    return seg;
  }
  // 'M' means another block follows, 'Z' marks the last one.
  static uint8_t sig(uint16_t seg) { return mem_u8(uint16_t(seg - 1), MCB_SIG); }
  // Owner 0 marks a free block.
  static uint16_t owner(uint16_t seg) { return mem_u16(uint16_t(seg - 1), MCB_OWNER); }
  // Counted in paragraphs of 16 bytes, without the control block itself.
  static uint16_t size(uint16_t seg) { return mem_u16(uint16_t(seg - 1), MCB_SIZE); }
};

TEST(Machine, VectorsRomAndBiosData) {
  // Dirties a byte first, so the check after the set-up shows that memory is really cleared.
  mem[0x5000] = 0x77;
  mem_init_machine();
  EXPECT_EQ(mem[0x5000], 0);
  // Every vector holds F000:FF53, stored with the offset in the low word.
  for (int v = 0; v < 256; v++) ASSERT_EQ(mem_u32(0, uint16_t(v * 4)), 0xF000FF53u) << v;
  // CFh is IRET, so an interrupt nobody has taken over returns at once.
  EXPECT_EQ(mem_u8(0xF000, 0xFF53), 0xCF);
  EXPECT_EQ(mem_u8(0xF000, 0xFFFE), 0xFC);
  EXPECT_EQ(mem_u16(0x40, 0x10), 0x0021);
  EXPECT_EQ(mem_u16(0x40, 0x13), 640);
  // Head equals tail, so the keyboard ring starts empty. Its bounds, 1Eh and 3Eh, are checked at
  // the end: 32 bytes, or 16 key words.
  EXPECT_EQ(mem_u16(0x40, 0x1A), 0x001E);
  EXPECT_EQ(mem_u16(0x40, 0x1C), 0x001E);
  EXPECT_EQ(mem_u8(0x40, 0x49), 3);
  EXPECT_EQ(mem_u16(0x40, 0x4A), 0x0050);
  EXPECT_EQ(mem_u16(0x40, 0x63), 0x03D4);
  EXPECT_EQ(mem_u16(0x40, 0x80), 0x001E);
  EXPECT_EQ(mem_u16(0x40, 0x82), 0x003E);
}

TEST_F(Arena, ResetLayoutAndFirstAllocation) {
  EXPECT_EQ(mem_u8(0x01FF, 0), 'M');
  EXPECT_EQ(mem_u16(0x01FF, 1), 0x0200);
  EXPECT_EQ(mem_u16(0x01FF, 3), 124);
  EXPECT_EQ(mem_u8(0x027C, 0), 'Z');
  EXPECT_EQ(mem_u16(0x027C, 1), 0);
  // 0200h + 124 puts this control block at 027Ch; its memory starts at 027Dh, and 027Dh + 9D83h =
  // A000h.
  EXPECT_EQ(mem_u16(0x027C, 3), 0x9D83);
  EXPECT_EQ(dos_mem_largest(), 0x9D83);

  EXPECT_EQ(alloc(320), 0x027D);
  EXPECT_EQ(owner(0x027D), 0x0200);
  EXPECT_EQ(sig(0x027D), 'M');
  // 320 is 140h; one more paragraph goes to the new control block: 9D83h - 140h - 1 = 9C42h.
  EXPECT_EQ(dos_mem_largest(), 0x9C42);
  // The free rest ends exactly at A000h.
  uint16_t rest = 0x027D + 320;
  EXPECT_EQ(mem_u8(rest, 0), 'Z');
  EXPECT_EQ(rest + 1 + mem_u16(rest, 3), 0xA000);
}

TEST_F(Arena, FailureReportsLargestFreeBlock) {
  uint16_t a = alloc(0x4000);
  alloc(0x100);
  ASSERT_TRUE(dos_mem_free(a));
  uint16_t out = 0;
  EXPECT_FALSE(dos_mem_alloc(0x7000, &out));
  // The rest behind both blocks, 5C81h paragraphs, is larger than the freed 4000h, so it is the
  // size reported.
  EXPECT_EQ(out, 0x9D83 - 0x4000 - 1 - 0x100 - 1);
  EXPECT_FALSE(dos_mem_alloc(0xFFFF, &out));
  EXPECT_EQ(out, 0x9D83 - 0x4000 - 1 - 0x100 - 1);
}

TEST_F(Arena, FreedNeighboursAreJoinedAtAllocation) {
  uint16_t a = alloc(0x100), b = alloc(0x200), c = alloc(0x10);
  ASSERT_TRUE(dos_mem_free(a));
  ASSERT_TRUE(dos_mem_free(b));
  // Freeing joins nothing yet.
  EXPECT_EQ(size(a), 0x100);
  EXPECT_EQ(size(b), 0x200);
  // Joining also gains the control block between the two: 100h + 1 + 200h = 301h, an exact fit.
  EXPECT_EQ(alloc(0x301), a);
  EXPECT_EQ(size(a), 0x301);
  EXPECT_EQ(sig(a), 'M');
  EXPECT_EQ(owner(c), 0x0200);
  EXPECT_EQ(uint16_t(a + 0x301 + 1), c);
}

TEST_F(Arena, ExactFitTakesTheBlockWithoutSplit) {
  uint16_t a = alloc(0x80), b = alloc(0x40);
  ASSERT_TRUE(dos_mem_free(a));
  EXPECT_EQ(alloc(0x80), a);
  EXPECT_EQ(size(a), 0x80);
  // The block takes 80h paragraphs and b's control block one more, so b begins at a + 81h, with no
  // free remnant in between.
  EXPECT_EQ(uint16_t(a + 0x81), b);
  EXPECT_EQ(owner(b), 0x0200);
}

TEST_F(Arena, NewBlocksTakeTheCurrentOwner) {
  dos_owner = 0x1234;
  uint16_t a = alloc(4), b = alloc(5);
  dos_owner = DOS_LOADER_OWNER;
  uint16_t c = alloc(6);
  EXPECT_EQ(owner(a), 0x1234);
  // The owner is stamped at allocation, so changing dos_owner afterwards does not alter a block.
  // Freeing by owner therefore releases a and b but not c.
  dos_mem_free_owned(0x1234);
  EXPECT_EQ(owner(a), 0);
  EXPECT_EQ(owner(b), 0);
  EXPECT_EQ(owner(c), 0x0200);
}

TEST_F(Arena, ResizeGrowsIntoFreeSpaceAndShrinksWithSplit) {
  uint16_t a = alloc(0x100), b = alloc(0x100), c = alloc(0x100);
  uint16_t max = 0;
  // Next block in use: no growth; the maximum is the current size.
  EXPECT_FALSE(dos_mem_resize(a, 0x101, &max));
  EXPECT_EQ(max, 0x100);
  ASSERT_TRUE(dos_mem_free(b));
  EXPECT_FALSE(dos_mem_resize(a, 0x202, &max));
  // Own 100h, the neighbour's control block and its 100h: 201h, one short of the request.
  EXPECT_EQ(max, 0x201);
  EXPECT_TRUE(dos_mem_resize(a, 0x180, &max));
  EXPECT_EQ(size(a), 0x180);
  EXPECT_EQ(owner(a), 0x0200);
  uint16_t gap = uint16_t(a + 0x180);
  EXPECT_EQ(mem_u8(gap, 0), 'M');
  EXPECT_EQ(mem_u16(gap, 1), 0);
  // The free remnant must end right below c's control block, or the chain would lose track of c.
  EXPECT_EQ(gap + 1 + mem_u16(gap, 3), c - 1);
  // Shrinking leaves a free block that the next allocation finds.
  EXPECT_TRUE(dos_mem_resize(a, 0x10, &max));
  // Shrinking from 180h to 10h gives up 170h paragraphs. The new control block takes one of them,
  // at a + 10h, so 16Fh fit at a + 11h.
  EXPECT_EQ(alloc(0x170 - 1), uint16_t(a + 0x11));
  // Starts at 1 so that the 0 below proves the failed call wrote it.
  uint16_t bad = 1;
  EXPECT_FALSE(dos_mem_resize(0x5000, 1, &bad));
  EXPECT_EQ(bad, 0);
}

TEST_F(Arena, ResizeOfTheLastBlock) {
  uint16_t largest = dos_mem_largest();
  uint16_t a = alloc(largest);
  EXPECT_EQ(sig(a), 'Z');
  uint16_t max = 0;
  EXPECT_FALSE(dos_mem_resize(a, uint16_t(largest + 1), &max));
  EXPECT_EQ(max, largest);
  EXPECT_TRUE(dos_mem_resize(a, 0x100, &max));
  // The block was last; cutting it adds a free block behind it, so its mark has to change from 'Z'
  // to 'M'.
  EXPECT_EQ(sig(a), 'M');
  EXPECT_EQ(dos_mem_largest(), largest - 0x101);
}

TEST_F(Arena, ProgramCalls) {
  // The size is in bytes, rounded up to paragraphs: 100 bytes take 7 and FFFFh take 1000h. Segment
  // and error code share the result, and 8 can't be a segment here because blocks start at 027Dh
  // or above.
  int one = dos_allocmem(1);
  ASSERT_GE(one, 0x027D);
  EXPECT_EQ(size(uint16_t(one)), 1);
  int zero = dos_allocmem(0);
  ASSERT_GE(zero, 0x027D);
  EXPECT_EQ(size(uint16_t(zero)), 0);
  EXPECT_EQ(size(uint16_t(dos_allocmem(100))), 7);
  EXPECT_EQ(size(uint16_t(dos_allocmem(0xFFFF))), 0x1000);

  uint16_t seg = 0;
  // This call counts in paragraphs and returns the error apart from the segment; on failure seg
  // receives the largest free size instead.
  EXPECT_EQ(dos_allocmem_paras(0xFFFF, &seg), 8);
  EXPECT_EQ(seg, dos_mem_largest());
  EXPECT_EQ(dos_allocmem_paras(256, &seg), 0);
  EXPECT_EQ(size(seg), 256);
  EXPECT_EQ(dos_freemem(seg), 0);
  EXPECT_EQ(owner(seg), 0);
  EXPECT_EQ(dos_freemem(0x5000), 9);  // no control block below it

  uint16_t c = mem_alloc_chk(5120);
  EXPECT_EQ(size(c), 320);
  EXPECT_NE(mem_free_chk(c), 0);
  EXPECT_NE(dos_freemem_chk(uint16_t(one)), 0);
}

TEST_F(Arena, DosAllocmemFailureIsEight) {
  // Each success uses 1001h paragraphs with its control block, so this ends after nine. The second
  // loop then uses up the remaining 0D7Ah in pieces of 101h.
  while (dos_allocmem(0xFFFF) != 8) {
  }
  while (dos_allocmem(0x1000) != 8) {
  }
  EXPECT_EQ(dos_allocmem(0xFFFF), 8);
}

using ArenaDeath = Arena;

TEST_F(ArenaDeath, OverwrittenControlBlockIsCorruptAtNextAllocation) {
  uint16_t a = alloc(0x100);
  alloc(0x100);
  ASSERT_TRUE(dos_mem_free(a));
  mem_w8(uint16_t(a + 0x100), 0, 0x41);  // the block after a, as a stray write leaves it
  // The freed 100h block is too small for 300h, so the search has to go on to the damaged block at
  // 027Dh + 100h = 037Dh.
  EXPECT_EXIT(alloc(0x300), ::testing::ExitedWithCode(3), "DOS memory arena corrupt at 037D");
  // The exit above happened in a child process, so the damage is still in place for this second
  // walk.
  EXPECT_EXIT(dos_mem_free_owned(0x0200), ::testing::ExitedWithCode(3), "DOS memory arena corrupt at 037D");
}

TEST_F(ArenaDeath, FirstControlBlockChecked) {
  mem_w8(0x01FF, 0, 0);
  EXPECT_EXIT(alloc(1), ::testing::ExitedWithCode(3), "DOS memory arena corrupt at 01FF");
}

TEST_F(ArenaDeath, WalkStopsAtTheTopOfTheArena) {
  // Safety: sizes that point past A000h (into the VGA window, the ROM or
  // beyond mem) stop the walk as corrupt instead of walking there.
  uint16_t a = alloc(0x100);
  // The block at 027Dh would now end at F27Dh, far above A000h.
  mem_w16(uint16_t(a - 1), MCB_SIZE, 0xF000);
  EXPECT_EXIT(alloc(0x9000), ::testing::ExitedWithCode(3), "DOS memory arena corrupt at 027C");
  // Rebuilds the arena by hand, because the bad size above is still in memory.
  SetUp();
  // 027Dh + 9D84h = A001h. The request below asks for just that size, so it could succeed only if
  // the bad size were believed.
  mem_w16(0x027C, MCB_SIZE, 0x9D84);  // the last block one paragraph too long
  EXPECT_EXIT(alloc(0x9D84), ::testing::ExitedWithCode(3), "DOS memory arena corrupt at 027C");
}

TEST_F(ArenaDeath, CheckedCallsEndWithTheOriginalTexts) {
  EXPECT_EXIT(mem_free_chk(0x5000), ::testing::ExitedWithCode(3), "Buffer dealloc error");
  EXPECT_EXIT(dos_freemem_chk(0x5000), ::testing::ExitedWithCode(3), "Error releasing overlay memory");
  // Takes all free memory, so that even 16 bytes can't be had.
  alloc(dos_mem_largest());
  EXPECT_EXIT(mem_alloc_chk(16), ::testing::ExitedWithCode(3), "Insufficient system memory - AllocBuffer");
}

TEST(ArenaLargest, ForgedFullSizeBlockIsCorrupt) {
  mem_init_machine();
  // No block of FFFFh paragraphs fits below A000h: one forged at 01FFh is
  // reported as corrupt before any allocation could succeed.
  mem_w8(0x01FF, 0, 'Z');
  // Owner 0 makes the forged block look free, so its size would count as the largest if the walk
  // accepted it.
  mem_w16(0x01FF, 1, 0);
  mem_w16(0x01FF, 3, 0xFFFF);
  EXPECT_EXIT(dos_mem_largest(), ::testing::ExitedWithCode(3), "corrupt at 01FF");
}

}  // namespace

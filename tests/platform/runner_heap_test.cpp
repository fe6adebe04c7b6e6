// The near heap inside DGROUP: placement above the stack, first fit,
// joining of free neighbours, and corrupt headers.
#include <gtest/gtest.h>
#include "platform/mem.h"
#include "platform/prog.h"

namespace {

struct NearHeap : ::testing::Test {
  void SetUp() override {
    cur_dgroup = 0x3000;
    mem_set(0x3000, 0, 0, 0x10000);
  }
  void TearDown() override {
    heap_lo = heap_hi = 0;
    cur_dgroup = 0;
  }
};

TEST_F(NearHeap, StackTop8000h) {
  rtl_heap_init(0x8000);
  EXPECT_EQ(heap_lo, 0x8002);
  EXPECT_EQ(heap_hi, 0xFFF0);
  EXPECT_EQ(dg_u16(0x8002), 0x7FEE);
  uint16_t a = rtl_malloc_ds(30000);
  EXPECT_EQ(a, 0x8004);
  EXPECT_EQ(dg_u16(uint16_t(0x8002 + 30002)), 2748);
  EXPECT_EQ(rtl_malloc_ds(30000), 0);
  rtl_free_ds(a);
  EXPECT_EQ(rtl_malloc_ds(30000), 0x8004);
}

TEST_F(NearHeap, FirstFitAndJoinedNeighbours) {
  rtl_heap_init(0x7A4E);
  uint16_t a = rtl_malloc_ds(100), b = rtl_malloc_ds(50);
  ASSERT_NE(a, 0);
  EXPECT_GT(b, a);
  EXPECT_EQ(rtl_malloc_ds(60000), 0);
  rtl_free_ds(a);
  EXPECT_EQ(rtl_malloc_ds(60), a);  // the freed block comes back first
  rtl_free_ds(a);
  rtl_free_ds(b);
  EXPECT_EQ(rtl_malloc_ds(30000), a);  // both freed blocks, joined
}

TEST_F(NearHeap, RefusedRequestsAndNoHeap) {
  rtl_heap_init(0);
  EXPECT_EQ(heap_lo, 0);
  EXPECT_EQ(rtl_malloc_ds(10), 0);
  // Safety: a stack top at the segment's end leaves no heap instead of
  // wrapping it to DS:0000.
  for (uint16_t top : {0xFFEDu, 0xFFFDu, 0xFFFEu, 0xFFFFu}) {
    rtl_heap_init(top);
    EXPECT_EQ(heap_lo, 0) << top;
    EXPECT_EQ(dg_u16(0), 0) << top;
  }
  rtl_heap_init(0xFFEC);  // the highest stack top with a heap: one 2-byte block
  EXPECT_EQ(heap_lo, 0xFFEE);
  EXPECT_EQ(dg_u16(0xFFEE), 2);
  rtl_heap_init(0x8000);
  EXPECT_EQ(rtl_malloc_ds(0), 0);
  EXPECT_EQ(rtl_malloc_ds(0xFFF1), 0);
  rtl_free_ds(0);  // ignored
  rtl_free_ds(0x1000);  // below the heap: ignored
  EXPECT_EQ(rtl_malloc_ds(1), 0x8004);  // one byte takes a 4-byte block
  EXPECT_EQ(dg_u16(0x8002), 4 | 1);
}

TEST_F(NearHeap, SmallRemainderIsNotSplit) {
  rtl_heap_init(0x8000);
  // 7FEEh bytes free; a 7FECh-byte block would leave 2 bytes: they stay in it.
  EXPECT_EQ(rtl_malloc_ds(0x7FEA), 0x8004);
  EXPECT_EQ(dg_u16(0x8002), 0x7FEE | 1);
}

struct CorruptCase {
  const char *name;
  uint16_t header;
  const char *where;
};

void PrintTo(const CorruptCase &c, std::ostream *os) { *os << c.name; }

class NearHeapCorrupt : public NearHeap, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(NearHeapCorrupt, IsFatalNamingTheBlock) {
  const CorruptCase &c = GetParam();
  rtl_heap_init(0x8000);
  ASSERT_EQ(rtl_malloc_ds(16), 0x8004);
  dg_w16(0x8014, c.header);  // the free block after the first
  EXPECT_EXIT(rtl_malloc_ds(40000 - 8000), ::testing::ExitedWithCode(3), c.where);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, NearHeapCorrupt,
    ::testing::Values(CorruptCase{"zero", 0, "near heap corrupt at DS:8014"},
                      CorruptCase{"one", 1, "near heap corrupt at DS:8014"},
                      // Safety: a size past heap_hi would wrap the walk into a loop.
                      CorruptCase{"past_top", 0xF000, "near heap corrupt at DS:8014"},
                      CorruptCase{"in_use_past_top", 0xF001, "near heap corrupt at DS:8014"}),
    [](const ::testing::TestParamInfo<CorruptCase> &i) { return std::string(i.param.name); });

}  // namespace

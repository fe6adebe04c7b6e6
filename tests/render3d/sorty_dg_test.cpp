// The flight program's data-segment map: rows lie inside the segment and
// share no byte except the pairs the map lists as sharing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render3d/sorty_dg.h"

namespace {

// Compares names in both orders, because the caller passes rows in table order, which need not
// match the outer/inner order of the share list.
bool shared_on_purpose(const char *a, const char *b) {
  for (int i = 0; i < sorty_dg_share_count; ++i) {
    const SortyDgShare &s = sorty_dg_shares[i];
    if ((!strcmp(s.outer, a) && !strcmp(s.inner, b)) || (!strcmp(s.outer, b) && !strcmp(s.inner, a)))
      return true;
  }
  return false;
}

// Linear search by exact name. A name with no row gives nullptr, so callers assert the result
// before they read through it.
const SortyDgRow *row_named(const char *name) {
  for (int i = 0; i < sorty_dg_row_count; ++i)
    if (!strcmp(sorty_dg_rows[i].name, name)) return &sorty_dg_rows[i];
  return nullptr;
}

TEST(SortyDgMap, RowsFitTheSegmentAndOverlapOnlyWhereListed) {
  ASSERT_GT(sorty_dg_row_count, 0);
  std::vector<std::string> names;
  for (int i = 0; i < sorty_dg_row_count; ++i) {
    const SortyDgRow &r = sorty_dg_rows[i];
    EXPECT_GT(r.size, 0) << r.name;
    // The sum is taken in 32 bits so that it cannot wrap at 64 KB. Ending exactly at 10000h is
    // allowed: offset FFF0h with size 10h still fits.
    EXPECT_LE(uint32_t(r.off) + r.size, 0x10000u) << r.name;
    names.push_back(r.name);
  }
  std::sort(names.begin(), names.end());
  // Sorting brings equal names together, so one pass over neighbours finds a duplicate. row_named
  // stops at the first match and would hide a second row.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a row name is used twice";

  for (int i = 0; i < sorty_dg_row_count; ++i)
    for (int j = i + 1; j < sorty_dg_row_count; ++j) {
      const SortyDgRow &a = sorty_dg_rows[i], &b = sorty_dg_rows[j];
      // Half-open ranges: rows that merely touch do not overlap. With a at 100h, size 10h, and b
      // at 110h, the second half asks 110h < 110h and fails.
      bool overlap = a.off < b.off + b.size && b.off < a.off + a.size;
      if (overlap) {
        EXPECT_TRUE(shared_on_purpose(a.name, b.name))
            << a.name << " and " << b.name << " share bytes";
      }
    }
}

TEST(SortyDgMap, ListedSharingsAreRealAndContained) {
  for (int i = 0; i < sorty_dg_share_count; ++i) {
    const SortyDgShare &s = sorty_dg_shares[i];
    const SortyDgRow *o = row_named(s.outer), *n = row_named(s.inner);
    ASSERT_NE(o, nullptr) << s.outer;
    ASSERT_NE(n, nullptr) << s.inner;
    EXPECT_GE(n->off, o->off) << s.inner;
    // With the check above, this puts the inner row wholly within the outer one; both may start or
    // end at the same byte.
    EXPECT_LE(n->off + n->size, o->off + o->size) << s.inner << " runs out of " << s.outer;
  }
}

// Record arrays: the room the map gives each holds _MAX records of the
// stride the record layouts state.
TEST(SortyDgMap, RecordArraysHoldTheirCapacity) {
  // Here size is the stride of one record, while the size of a SortyDgRow is that of the whole
  // row.
  struct Case { const char *name; uint16_t off, size, max; uint16_t stride_expected; };
  const Case cases[] = {
      {"site_rec", SORTY_SITE_REC, SORTY_SITE_REC_SIZE, SORTY_SITE_REC_MAX, 16},
      {"unit_rec", SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, SORTY_UNIT_REC_MAX, 36},
      {"edge_rec", SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, SORTY_EDGE_REC_MAX, 24},
      {"draw_queue_entry", SORTY_DRAW_QUEUE_ENTRY, SORTY_DRAW_QUEUE_ENTRY_SIZE, SORTY_DRAW_QUEUE_ENTRY_MAX, 22},
      {"track_slot", SORTY_TRACK_SLOT, SORTY_TRACK_SLOT_SIZE, SORTY_TRACK_SLOT_MAX, 28},
      {"event_log", SORTY_EVENT_LOG, SORTY_EVENT_LOG_SIZE, SORTY_EVENT_LOG_MAX, 6},
      {"lamp_rec", SORTY_LAMP_REC, SORTY_LAMP_REC_SIZE, SORTY_LAMP_REC_MAX, 12},
      {"scenery_rec", SORTY_SCENERY_REC, SORTY_SCENERY_REC_SIZE, SORTY_SCENERY_REC_MAX, 7},
  };
  for (const Case &c : cases) {
    const SortyDgRow *r = row_named(c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->off, c.off) << c.name;
    EXPECT_EQ(c.size, c.stride_expected) << c.name;
    // A row may be larger than its records need, but not smaller.
    EXPECT_LE(uint32_t(c.size) * c.max, r->size) << c.name;
  }
  // 75 sites end exactly where cam_z32 begins; 50 queue entries end at the
  // order list; the lamp table ends at obj_shade.
  EXPECT_EQ(SORTY_SITE_REC + 75 * 16, SORTY_CAM_Z32);
  // 50 * 22 = 1100 bytes. The counts are literals, so moving either neighbour fails here even if
  // the row still has room.
  EXPECT_EQ(SORTY_DRAW_QUEUE_ENTRY + 50 * 22, SORTY_QUEUE_ORDER);
  EXPECT_EQ(SORTY_LAMP_REC + 37 * 12, SORTY_OBJ_SHADE);
}

TEST(SortyDgMap, BoundedCountsAndRecordOffsets) {
  // A count may equal the maximum, an index may not: 75 passes as a count, but the last good index
  // is 74.
  EXPECT_EQ(sorty_bound_count(-1, 75), 0);
  EXPECT_EQ(sorty_bound_count(75, 75), 75);
  EXPECT_EQ(sorty_bound_count(0x7FFF, 75), 75);
  EXPECT_TRUE(sorty_index_ok(74, 75));
  EXPECT_FALSE(sorty_index_ok(75, 75));
  EXPECT_FALSE(sorty_index_ok(-1, 75));
  // Offsets wrap at 64 KB.
  EXPECT_EQ(sorty_rec(0xFFF0, 0x20, 1), 0x0010);
  // Record 2 starts two strides of 36 bytes after the base.
  EXPECT_EQ(sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, 2), 0xC13E + 72);
}

TEST(SortyDgMap, FindNamesTheInnermostRow) {
  // Offset 16 * 74 + 15 = 1199 is the last byte of the 75th site record. The next byte is cam_z32,
  // so that border is tried from both sides.
  struct { uint16_t off; const char *name; } cases[] = {
      {SORTY_SINE_TABLE + 10, "sine_table"},
      {SORTY_TICK_COUNT + 1, "tick_count"},   // not the timer block around it
      {SORTY_TIMER_BLOCK, "timer_block"},
      {SORTY_SITE_REC + 16 * 74 + 15, "site_rec"},
      {SORTY_CAM_Z32, "cam_z32"},
  };
  for (auto &c : cases) {
    const SortyDgRow *r = sorty_dg_find(c.off);
    ASSERT_NE(r, nullptr) << std::hex << c.off;
    EXPECT_STREQ(r->name, c.name) << std::hex << c.off;
  }
  // An offset that no row covers gives nullptr, here at both ends of the segment.
  EXPECT_EQ(sorty_dg_find(0x0000), nullptr);
  EXPECT_EQ(sorty_dg_find(0xFFFF), nullptr);
}

TEST(SortyDgMap, OwnZFromFineZ) {
  // The expected values follow 8000h - ((z + 16) >> 5), cut to 16 bits. Adding 16 before the shift
  // rounds to the nearest 32.
  EXPECT_EQ(sorty_own_z(0), 0x8000);
  EXPECT_EQ(sorty_own_z(256 * 32 - 16), 0x7F00);   // (8192 >> 5) = 100h
  EXPECT_EQ(sorty_own_z(-48), 0x8001);             // -32 >> 5 = -1
  EXPECT_EQ(sorty_own_z(0x100000), 0x0000);         // 8000h - 8000h; 16 is lost in the shift
  EXPECT_EQ(sorty_own_z(0x200000), 0x8000);         // 8000h - 10000h wraps
}

}  // namespace

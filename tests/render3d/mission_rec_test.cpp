// Mission records: the blob's length and field places for given counts,
// counts that would overrun the readers' arrays refused, the name table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/scene_files.h"
#include "platform/mem.h"
#include "render3d/mission_rec.h"

TEST(MissionRec, LayoutForGivenCounts) {
  // 8 header bytes, 2 unit-count bytes, 128 + 128 + 750 + 256 + 2 + 2 + 16 + 36.
  EXPECT_EQ(blob_bytes(0, 0), 1328u);
  EXPECT_EQ(8 + 2 + 128 + 128 + 750 + 256 + 2 + 2 + 16 + 36, 1328);
  EXPECT_EQ(blob_bytes(3, 2), 1328u + 48 + 72);
  EXPECT_EQ(blob_unit_count_at(3), 56u);
  EXPECT_EQ(blob_mission_targets_at(3, 2) + 36, blob_bytes(3, 2));
  // Blob and event log end before the PilotRecord at 1272h: 16 S + 36 U <= 1736.
  EXPECT_EQ(BLOB_RECORD_ROOM, 0x1272 - 0x7A - 1328 - 1536);
  EXPECT_EQ(BLOB_RECORD_ROOM, 1736);

  FxBlob b;
  b.sites.resize(3);
  b.sites[2].x = 0x1234;
  b.unit_count = 2;
  b.target_kind = {3, 0};
  b.target_site = {2, 0};
  b.target_base = {1, 0};
  FxBytes bytes = fx_blob_bytes(b);
  ASSERT_EQ(bytes.size(), blob_bytes(3, 2));
  BlobCounts c;
  BlobFault why;
  ASSERT_TRUE(blob_counts_check(bytes.data(), bytes.size(), 75, 32, &c, &why)) << why.text;
  EXPECT_EQ(c.sites, 3);
  EXPECT_EQ(c.units, 2);
  EXPECT_EQ(bytes[BLOB_SITES + 2 * SITE_REC_SIZE + SITE_X], 0x34);
  const uint8_t *primary = bytes.data() + blob_mission_targets_at(3, 2);
  EXPECT_EQ(primary[MTARGET_REC_KIND], 3);
  EXPECT_TRUE(mission_target_check(primary, 3, &why)) << why.text;
  EXPECT_FALSE(mission_target_check(primary, 2, &why));
  EXPECT_STREQ(why.text, "mission records: target target site 2 of 2");

  // The same blob in the communication block, read where the programs read it.
  mem_write(0x6000, COMM_MISSION_BLOB, bytes.data(), bytes.size());
  ASSERT_TRUE(blob_counts_check_mem(0x6000, COMM_MISSION_BLOB, 75, 32, &c, &why)) << why.text;
  EXPECT_EQ(c.units, 2);
}

TEST(MissionRec, CountsPastTheArraysAreRefused) {
  struct Case {
    int sites, units;
    uint16_t max_sites, max_units;
    size_t len;  // 0: the blob's own length
    const char *message;
  } cases[] = {
      {76, 0, 75, 32, 0, "mission records: 76 sites, room for 75"},
      {2, 33, 75, 32, 0, "mission records: 33 units, room for 32"},
      {75, 20, 200, 100, 0, "mission records: 1920 bytes of sites and units, room for 1736"},
      {0, 0, 75, 32, 1000, "mission records: 1000 bytes, the blob needs 1328"},
      {4, 1, 75, 32, 1328, "mission records: 1328 bytes, the blob needs 1428"},
  };
  for (const Case &k : cases) {
    FxBlob b;
    b.sites.resize(size_t(k.sites));
    b.unit_count = uint16_t(k.units);
    FxBytes bytes = fx_blob_bytes(b);
    size_t len = k.len ? k.len : bytes.size();
    bytes.resize(std::max(len, bytes.size()));
    BlobCounts c{9, 9};
    BlobFault why;
    EXPECT_FALSE(blob_counts_check(bytes.data(), len, k.max_sites, k.max_units, &c, &why)) << k.message;
    EXPECT_STREQ(why.text, k.message);
    EXPECT_EQ(c.sites, 0);
    EXPECT_EQ(c.units, 0);
  }
  FxBlob b;
  b.sites.resize(2);
  b.threat_sites = 3;
  FxBytes bytes = fx_blob_bytes(b);
  BlobCounts c;
  BlobFault why;
  EXPECT_FALSE(blob_counts_check(bytes.data(), bytes.size(), 75, 32, &c, &why));
  EXPECT_STREQ(why.text, "mission records: 3 threat sites of 2");

  uint8_t site[SITE_REC_SIZE] = {};
  EXPECT_TRUE(site_rec_check(site, 0, &why));
  site[SITE_NAME] = 128;
  EXPECT_FALSE(site_rec_check(site, 4, &why));
  EXPECT_STREQ(why.text, "mission records: site 4: name 128 of 128");
  uint8_t unit[UNIT_REC_SIZE] = {};
  unit[UNIT_SITE] = 2;
  EXPECT_TRUE(unit_rec_check(unit, 1, 3, &why));
  EXPECT_FALSE(unit_rec_check(unit, 1, 2, &why));
  EXPECT_STREQ(why.text, "mission records: unit 1: site 2 of 2");
}

TEST(MissionRec, NameTableOverThePool) {
  uint16_t table[128];
  for (auto &e : table) e = 0xEEEE;
  uint8_t pool[BLOB_STRING_POOL_LEN];
  std::memset(pool, 'x', sizeof pool);
  std::memcpy(pool, "AB\0C\0\0D", 7);
  blob_name_table(pool, 0xDFEA, table);
  EXPECT_EQ(table[0], 0xDFEA);
  EXPECT_EQ(table[1], 0xDFEA + 3);
  EXPECT_EQ(table[2], 0xDFEA + 5);
  EXPECT_EQ(table[3], 0xDFEA + 6);
  EXPECT_EQ(table[4], 0xEEEE);  // fewer NULs: the higher entries stay
  EXPECT_EQ(table[127], 0xEEEE);
  // NULs after the 127th are ignored.
  std::memset(pool, 0, sizeof pool);
  blob_name_table(pool, 0, table);
  EXPECT_EQ(table[1], 1);
  EXPECT_EQ(table[127], 127);
}

TEST(MissionRec, CursorMovesFieldsAndStopsBeforeThePilotRecord) {
  uint16_t saved = cur_dgroup;
  cur_dgroup = 0x6800;
  constexpr uint16_t cursor = 0x94EC, comm = 0x6000;
  dg_w16(cursor, COMM_MISSION_BLOB);
  dg_w16(cursor + 2, comm);
  dg_w16(0x0100, 0x1234);
  dg_w32(0x0200, 0xA1B2C3D4);
  // Two fields out: a word, then two words; the cursor moves 2 then 4.
  ASSERT_TRUE(blob_pack_move(cursor, cur_dgroup, 0x0100, 2, 1, true));
  ASSERT_TRUE(blob_pack_move(cursor, cur_dgroup, 0x0200, 2, 2, true));
  EXPECT_EQ(dg_u16(cursor), COMM_MISSION_BLOB + 6);
  EXPECT_EQ(mem_u16(comm, COMM_MISSION_BLOB), 0x1234);
  EXPECT_EQ(mem_u32(comm, COMM_MISSION_BLOB + 2), 0xA1B2C3D4u);
  // And back in, into other places.
  dg_w16(cursor, COMM_MISSION_BLOB);
  ASSERT_TRUE(blob_pack_move(cursor, cur_dgroup, 0x0300, 6, 1, false));
  EXPECT_EQ(dg_u16(0x0300), 0x1234);
  EXPECT_EQ(dg_u32(0x0302), 0xA1B2C3D4u);
  // A move that would write into the PilotRecord at 1272h is refused whole.
  dg_w16(cursor, 0x1270);
  mem_w16(comm, 0x1272, 0x5A5A);
  EXPECT_FALSE(blob_pack_move(cursor, cur_dgroup, 0x0200, 4, 1, true));
  EXPECT_EQ(mem_u16(comm, 0x1270), 0);
  EXPECT_EQ(mem_u16(comm, 0x1272), 0x5A5A);
  EXPECT_EQ(dg_u16(cursor), 0x1270);
  EXPECT_TRUE(blob_pack_move(cursor, cur_dgroup, 0x0200, 2, 1, true));  // up to it is fine
  EXPECT_EQ(dg_u16(cursor), 0x1272);
  cur_dgroup = saved;
}

// Mission records: the checks every reader of the blob makes before it
// walks a record array, and the name table over the string pool.
#include "render3d/mission_rec.h"
#include "platform/mem.h"
#include <algorithm>
#include <cstdio>

// Refuses mission blobs whose counts or indexes would lead a reader past its arrays, copies runs
// of bytes between program memory and the blob, and indexes the string pool. The count check
// belongs first, since the unit and target checks take the site count it establishes as their
// limit. The variant for emulated memory copies the block into host bytes and hands them to the
// same check. A refusal returns false, and the checks put the reason into the caller's BlobFault
// when one is given.
static uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

bool blob_counts_check(const uint8_t *bytes, size_t len, uint16_t max_sites, uint16_t max_units,
                       BlobCounts *out, BlobFault *why) {
  *out = {0, 0};
  if (why) why->text[0] = 0;
  auto fail = [&](const char *fmt, unsigned a, unsigned b) {
    if (why) {
      char t[80];
      std::snprintf(t, sizeof t, fmt, a, b);
      std::snprintf(why->text, sizeof why->text, "mission records: %s", t);
    }
    return false;
  };
  // Ten bytes cover the header words and, with no sites, the unit count; the full 1328 can be
  // tested only once both counts are known.
  if (len < blob_units_at(0)) return fail("%u bytes, the blob needs %u", unsigned(len), BLOB_FIXED_BYTES);
  uint16_t s = le16(bytes + BLOB_SITE_COUNT);
  if (s > max_sites) return fail("%u sites, room for %u", s, max_sites);
  if (blob_unit_count_at(s) + 2 > len) return fail("%u bytes, the sites need %u", unsigned(len), unsigned(blob_units_at(s)));
  uint16_t u = le16(bytes + blob_unit_count_at(s));
  if (u > max_units) return fail("%u units, room for %u", u, max_units);
  // The room is 1736 bytes: 75 sites take 1200, so 14 units (504) still fit and 15 (540) are
  // refused.
  if (16u * s + 36u * u > BLOB_RECORD_ROOM)
    return fail("%u bytes of sites and units, room for %u", 16u * s + 36u * u, BLOB_RECORD_ROOM);
  if (blob_bytes(s, u) > len) return fail("%u bytes, the blob needs %u", unsigned(len), unsigned(blob_bytes(s, u)));
  uint16_t threat = le16(bytes + BLOB_THREAT_SITE_COUNT), split = le16(bytes + BLOB_SITE_SPLIT);
  if (threat > s) return fail("%u threat sites of %u", threat, s);
  if (split > s) return fail("site split %u of %u sites", split, s);
  *out = {s, u};
  return true;
}

bool blob_counts_check_mem(uint16_t seg, uint16_t off, uint16_t max_sites, uint16_t max_units,
                           BlobCounts *out, BlobFault *why) {
  // The block from the blob to the PilotRecord, as the reader would walk it.
  static uint8_t copy[COMM_PILOT_RECORD];
  // An offset at or past the PilotRecord gives no room, so the check refuses the blob as too short
  // instead of the subtraction going negative.
  size_t room = off < COMM_PILOT_RECORD ? size_t(COMM_PILOT_RECORD - off) : 0;
  mem_read(seg, off, copy, room);
  return blob_counts_check(copy, room, max_sites, max_units, out, why);
}

bool blob_pack_move(uint16_t cursor_at, uint16_t seg, uint16_t off, uint16_t size, uint16_t count,
                    bool to_blob) {
  uint16_t n = uint16_t(size * count);
  uint16_t cur_off = dg_u16(cursor_at), cur_seg = dg_u16(uint16_t(cursor_at + 2));
  // The sum is taken in 32 bits so it cannot wrap below the limit: offset 1270h plus 4 bytes gives
  // 1274h and is refused.
  if (uint32_t(cur_off) + n > COMM_PILOT_RECORD) return false;
  uint32_t lin = mem_lin(cur_seg, 0) + cur_off;
  if (mem_span(lin, n) != n) return false;
  for (uint16_t i = 0; i < n; i++) {
    // The program's side wraps within its segment, while the blob's side runs on linearly from
    // lin.
    uint16_t o = uint16_t(off + i);
    if (to_blob)
      mem[lin + i] = mem_u8(seg, o);
    else
      mem_w8(seg, o, mem[lin + i]);
  }
  dg_w16(cursor_at, uint16_t(cur_off + n));
  return true;
}

void blob_name_table(const uint8_t *pool, uint16_t base, uint16_t *table) {
  table[0] = base;
  uint16_t entry = 1;
  // For a pool starting "AB", NUL, "C", NUL, entry 1 is base + 3 and entry 2 is base + 5. A NUL in
  // the last pool byte yields an entry just past the pool.
  for (uint16_t i = 0; i < BLOB_STRING_POOL_LEN && entry < BLOB_STRING_TABLE_LEN; i++)
    if (pool[i] == 0) table[entry++] = uint16_t(base + i + 1);
}

bool site_rec_check(const uint8_t *rec, uint16_t index, BlobFault *why) {
  uint16_t name = le16(rec + SITE_NAME);
  if (name >= BLOB_STRING_TABLE_LEN) {
    if (why) std::snprintf(why->text, sizeof why->text, "mission records: site %u: name %u of %u", index, name, BLOB_STRING_TABLE_LEN);
    return false;
  }
  return true;
}

bool unit_rec_check(const uint8_t *rec, uint16_t index, uint16_t sites, BlobFault *why) {
  uint16_t site = le16(rec + UNIT_SITE);
  if (site < sites) return true;
  if (why) std::snprintf(why->text, sizeof why->text, "mission records: unit %u: site %u of %u", index, site, sites);
  return false;
}

bool mission_target_check(const uint8_t *rec, uint16_t sites, BlobFault *why) {
  uint16_t kind = le16(rec + MTARGET_REC_KIND);
  if (kind == 0) return true;
  const char *bad = nullptr;
  unsigned v = 0;
  if (kind > MTARGET_KIND_MAX) bad = "kind", v = kind;
  else if (le16(rec + MTARGET_REC_SITE) >= sites) bad = "target site", v = le16(rec + MTARGET_REC_SITE);
  else if (le16(rec + MTARGET_REC_BASE) >= sites) bad = "base site", v = le16(rec + MTARGET_REC_BASE);
  if (!bad) return true;
  // The figure after "of" is an exclusive bound, hence 9 for a kind, where 8 is still accepted.
  if (why) std::snprintf(why->text, sizeof why->text, "mission records: target %s %u of %u", bad, v, kind > MTARGET_KIND_MAX ? MTARGET_KIND_MAX + 1u : sites);
  return false;
}

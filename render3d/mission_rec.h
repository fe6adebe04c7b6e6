// Mission records handed from the mission shell to the flight program and
// on to the debriefing: the packed MissionBlob in the communication block
// with its SiteRec, UnitRec and MissionTargetRec layouts, and the bounded
// walk every reader of the block makes.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/comm.h"

// --- where the blob lies ---
// The blob lies at COMM_MISSION_BLOB of the block (platform/comm.h).
constexpr uint16_t COMM_PILOT_RECORD = 0x1272;   // the current PilotRecord follows blob and log
constexpr uint16_t EVENT_LOG_BYTES = 1536;       // 256 EventLogRec of 6 bytes after the blob
// Blob and log end before the PilotRecord: 16 S + 36 U <= 1736.
constexpr uint16_t BLOB_RECORD_ROOM = COMM_PILOT_RECORD - COMM_MISSION_BLOB - 1328 - EVENT_LOG_BYTES;

// --- MissionBlob: fixed part sizes, in the order of the blob ---
constexpr uint16_t BLOB_WRECK_SHAPES = 0;       // u16: low byte hard kinds, high byte soft kinds
constexpr uint16_t BLOB_SITE_COUNT = 2;         // u16 S
constexpr uint16_t BLOB_THREAT_SITE_COUNT = 4;  // u16
constexpr uint16_t BLOB_SITE_SPLIT = 6;         // u16
constexpr uint16_t BLOB_SITES = 8;              // SiteRec[S]
constexpr uint16_t BLOB_CLASS_KIND_LEN = 128;
constexpr uint16_t BLOB_CLASS_TABLE2_LEN = 128;
constexpr uint16_t BLOB_STRING_POOL_LEN = 750;
constexpr uint16_t BLOB_TERRAIN_GRID_LEN = 256;   // 16 x 16 cells of 2048 map units
constexpr uint16_t BLOB_WAYPOINTS_LEN = 16;       // 4 x (u16 x, u16 z)
constexpr uint16_t BLOB_WAYPOINT_COUNT = 4;
constexpr uint16_t BLOB_MISSION_TARGETS_LEN = 36; // primary, secondary
constexpr uint16_t BLOB_FIXED_BYTES = 1328;       // the blob with S = U = 0
constexpr uint16_t BLOB_STRING_TABLE_LEN = 128;   // entries of the name table over the pool

// Offsets of the parts after the site array, from the blob start.
constexpr uint32_t blob_unit_count_at(uint32_t s) { return 8 + 16 * s; }
constexpr uint32_t blob_units_at(uint32_t s) { return 10 + 16 * s; }
constexpr uint32_t blob_class_kind_at(uint32_t s, uint32_t u) { return 10 + 16 * s + 36 * u; }
constexpr uint32_t blob_class_table2_at(uint32_t s, uint32_t u) { return 138 + 16 * s + 36 * u; }
constexpr uint32_t blob_string_pool_at(uint32_t s, uint32_t u) { return 266 + 16 * s + 36 * u; }
constexpr uint32_t blob_terrain_grid_at(uint32_t s, uint32_t u) { return 1016 + 16 * s + 36 * u; }
constexpr uint32_t blob_target_time_at(uint32_t s, uint32_t u) { return 1272 + 16 * s + 36 * u; }
constexpr uint32_t blob_special_unit_at(uint32_t s, uint32_t u) { return 1274 + 16 * s + 36 * u; }
constexpr uint32_t blob_waypoints_at(uint32_t s, uint32_t u) { return 1276 + 16 * s + 36 * u; }
constexpr uint32_t blob_mission_targets_at(uint32_t s, uint32_t u) { return 1292 + 16 * s + 36 * u; }
constexpr uint32_t blob_bytes(uint32_t s, uint32_t u) { return BLOB_FIXED_BYTES + 16 * s + 36 * u; }

// --- SiteRec (16 bytes) ---
constexpr uint16_t SITE_REC_SIZE = 16;
constexpr uint16_t SITE_NAME = 0;        // u16 index into the string table
constexpr uint16_t SITE_X = 2;           // u16 map x
constexpr uint16_t SITE_Z = 4;           // u16 map z
constexpr uint16_t SITE_EMITTER = 6;     // u16 emitter type, 0 none
constexpr uint16_t SITE_FLAGS = 8;       // u16
constexpr uint16_t SITE_ALERT = 10;      // u16 alert level; on a base the aircraft type
constexpr uint16_t SITE_SCAN = 12;       // u16 scan countdown; on a base the aircraft there
constexpr uint16_t SITE_SCENERY = 14;    // u16 100h + class byte
constexpr uint16_t SITE_F_TARGET = 0x0001;
constexpr uint16_t SITE_F_REMOVABLE = 0x0008;
constexpr uint16_t SITE_F_ALERTED = 0x0040;
constexpr uint16_t SITE_F_DESTROYED = 0x0080;
constexpr uint16_t SITE_F_AIRFIELD = 0x0100;
constexpr uint16_t SITE_F_HIGH_START = 0x0200;
constexpr uint16_t SITE_F_AIRFIELD2 = 0x0400;
constexpr uint16_t SITE_F_NO_TARGET = 0x0800;
constexpr uint16_t SITE_CLASS_MASK = 0x007F;   // bits of the scenery id that name the class

// --- UnitRec (36 bytes) ---
constexpr uint16_t UNIT_REC_SIZE = 36;
constexpr uint16_t UNIT_SITE = 0;        // u16 site it belongs to or heads for
constexpr uint16_t UNIT_X = 2;           // u16 map x
constexpr uint16_t UNIT_Z = 4;           // u16 map z
constexpr uint16_t UNIT_ALT = 6;         // u16
constexpr uint16_t UNIT_X32 = 8;         // s32 fine x
constexpr uint16_t UNIT_Z32 = 12;        // s32 fine z
constexpr uint16_t UNIT_HEADING = 16;    // u16 angle
constexpr uint16_t UNIT_PITCH = 18;      // s16
constexpr uint16_t UNIT_ROLL = 20;       // s16
constexpr uint16_t UNIT_TYPE = 22;       // u16 row of the aircraft type table
constexpr uint16_t UNIT_FLAGS = 24;      // u16
constexpr uint16_t UNIT_SPEED = 26;      // u16
constexpr uint16_t UNIT_ENDURANCE = 28;  // u16; 19999 waits at its base
constexpr uint16_t UNIT_MISSILE = 30;    // u16
constexpr uint16_t UNIT_STATE = 32;      // u16 flight program state
constexpr uint16_t UNIT_LOCK = 34;       // u16 radar lock level
constexpr uint16_t UNIT_F_PLACED = 0x0403;     // 0001h, 0002h and 0400h on every placed unit
constexpr uint16_t UNIT_F_TARGET_AC = 0x0004;
constexpr uint16_t UNIT_F_WIDE = 0x0040;
constexpr uint16_t UNIT_F_RANDOM_BASE = 0x0080;
constexpr uint16_t UNIT_F_HOLD = 0x0100;
constexpr uint16_t UNIT_ENDURANCE_WAIT = 19999;

// --- MissionTargetRec (18 bytes, primary first) ---
constexpr uint16_t MTARGET_REC_SIZE = 18;
constexpr uint16_t MTARGET_REC_KIND = 0;     // u16 1..8, 0 no task
constexpr uint16_t MTARGET_REC_SITE = 2;     // u16 SiteRec index
constexpr uint16_t MTARGET_REC_BASE = 4;     // u16 take-off (primary) or landing site
constexpr uint16_t MTARGET_REC_FLAGS = 6;    // u16 task flags (byte +7: PHOTO shape of a named target)
constexpr uint16_t MTARGET_REC_TASK = 8;     // u16 task number 0..81
constexpr uint16_t MTARGET_REC_GRID = 10;    // char[6] grid reference, four characters and NUL
constexpr uint16_t MTARGET_REC_GRID_LEN = 6;
constexpr uint16_t MTARGET_REC_TIME = 16;    // u16 primary: target_time >> 4
constexpr uint16_t MTARGET_KIND_MAX = 8;

// The programs' blob cursor: a far pointer (offset word, then segment
// word) at DGROUP offset cursor_at. Moves size x count bytes (the product
// taken as 16 bits) between the program's seg:off and the cursor's address
// (segment x 16 + offset, no wrap at 64 KB), to the blob when to_blob is
// set, and advances the cursor's offset word by the product. Safety: a
// move that would reach into the PilotRecord at offset 1272h of the
// cursor's segment is refused whole; false then and the cursor stays.
bool blob_pack_move(uint16_t cursor_at, uint16_t seg, uint16_t off, uint16_t size, uint16_t count,
                    bool to_blob);

// Counts of a blob, checked against the reader's arrays and the block.
struct BlobCounts {
  uint16_t sites;
  uint16_t units;
};

// Why a blob is refused, in words ("mission records: 80 sites, room for 75").
struct BlobFault {
  char text[120];
};

// Reads the site and unit counts of the blob at bytes[0..len) and checks
// them against the reader's room (max_sites, max_units), the room before
// the PilotRecord and the bytes there are. Safety: the programs trust the
// counts; a count that would walk a record array past its end refuses
// the whole blob here.
bool blob_counts_check(const uint8_t *bytes, size_t len, uint16_t max_sites, uint16_t max_units,
                       BlobCounts *out, BlobFault *why);

// The same for the blob in the emulated memory at seg:off (the block
// from CommBlock + 7Ah up to the PilotRecord).
bool blob_counts_check_mem(uint16_t seg, uint16_t off, uint16_t max_sites, uint16_t max_units,
                           BlobCounts *out, BlobFault *why);

// Builds the 128-entry name table over a 750-byte pool: entry 0 = base,
// entry i the byte after the i-th NUL, while i <= 127; entries without a
// NUL keep their values. table holds 128 DGROUP offsets.
void blob_name_table(const uint8_t *pool, uint16_t base, uint16_t *table);

// Checks one SiteRec against the tables it indexes: its name index must
// be below 128 (its scenery class has seven bits and always fits). A refused record is named in
// *why; the caller leaves it out rather than walk past a table.
bool site_rec_check(const uint8_t *rec, uint16_t index, BlobFault *why);
// Checks one UnitRec's site index against the site count.
bool unit_rec_check(const uint8_t *rec, uint16_t index, uint16_t sites, BlobFault *why);
// Checks a MissionTargetRec's site indexes against the site count (a kind
// of 0 has no task and no indexes to check).
bool mission_target_check(const uint8_t *rec, uint16_t sites, BlobFault *why);

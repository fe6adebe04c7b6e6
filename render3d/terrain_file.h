// Theatre terrain files: the .3DG tile maps at five levels of detail and
// the .3DT scenery lists per tile type, their readers and defaults, and the
// mission shell's two terrain queries. The structures hold the bytes in
// the programs' own DGROUP layouts, so a program copies them in whole.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int TERRAIN_LEVELS = 5;
constexpr int TERRAIN_TYPES_MAX = 32;   // tile types listed per level

// --- .3DG ---
constexpr uint16_t TERRAIN_3DG_MAGIC = 0x3232;
constexpr uint16_t TERRAIN_3DG_BYTES = 1810;
constexpr uint16_t T3DG_MAGIC = 0, T3DG_L4 = 2, T3DG_L3 = 18;
constexpr uint16_t T3DG_CHILD2 = 274, T3DG_CHILD1 = 786, T3DG_CHILD0 = 1298;
constexpr uint16_t TERRAIN_L4_LEN = 16, TERRAIN_L3_LEN = 256, TERRAIN_CHILD_LEN = 512;

struct TerrainTiles {
  uint8_t l4[TERRAIN_L4_LEN];          // cell (x, z) at z * 4 + x
  uint8_t l3[TERRAIN_L3_LEN];          // cell (x, z) at z * 16 + x
  uint8_t child[3][TERRAIN_CHILD_LEN]; // [L] for L = 0, 1, 2: 32 parent types x 16 children
};

// --- .3DT ---
constexpr uint16_t TERRAIN_3DT_MAGIC = 0x3131;
constexpr uint16_t T3DT_FILE_REC = 8;      // s16 x, s16 z, s16 altitude, u16 id
constexpr uint16_t SCENERY_REC_SIZE = 7;   // the three words, then the id's low byte
constexpr uint16_t SCENERY_ROOM = 3500;    // bytes of records the programs keep
constexpr uint16_t SCENERY_REC_X = 0, SCENERY_REC_Z = 2, SCENERY_REC_ALT = 4, SCENERY_REC_CLASS = 6;
constexpr uint16_t SCENERY_CLASS_MASK = 0x7F;
// Largest .3DT a reader looks at: header, counts and every record that fits.
constexpr uint32_t TERRAIN_3DT_BYTES_MAX =
    2 + 2 * TERRAIN_LEVELS + 2 * TERRAIN_LEVELS * TERRAIN_TYPES_MAX + (SCENERY_ROOM / SCENERY_REC_SIZE) * T3DT_FILE_REC;

struct TerrainScenery {
  uint16_t types[TERRAIN_LEVELS];                       // tile types listed per level
  uint16_t counts[TERRAIN_LEVELS][TERRAIN_TYPES_MAX];   // objects of (L, t)
  uint16_t first[TERRAIN_LEVELS][TERRAIN_TYPES_MAX];    // byte offset of the list in recs
  uint8_t recs[SCENERY_ROOM];
  uint16_t used;                                        // bytes of recs stored
};

enum TerrainRead : int {
  TERRAIN_OK = 0,
  TERRAIN_MISSING,      // no such file: the caller's defaults apply
  TERRAIN_NOT_READ,     // there but cannot be opened (a FIFO, a folder, a link to nothing)
  TERRAIN_WRONG_MAGIC,  // nothing read past the magic; the tables stay as they were
  TERRAIN_DAMAGED,      // the message says where; see each reader for what it kept
};

struct TerrainFault {
  char text[160];
};

// Tiles of a theatre without a .3DG: level-4 map 0, 1 .. 15, all else 0.
void terrain_3dg_defaults(TerrainTiles *t);
// A .3DG image: on TERRAIN_OK *t is replaced; otherwise it is left as it
// was. Safety: a short file, or a tile type of 32 or more (past the tables
// it indexes), is damaged, never half taken.
TerrainRead terrain_3dg_parse(const uint8_t *bytes, size_t len, TerrainTiles *t, TerrainFault *why);
// A .3DT image, stored in order as the programs store it: what was stored
// before a fault stays (a type count above 32, records past the room, a
// file that ends early), and the fault is reported.
TerrainRead terrain_3dt_parse(const uint8_t *bytes, size_t len, TerrainScenery *s, TerrainFault *why);

// The same for the game file name, read through the DOS file services
// with a cap fitting its format; messages begin with the name.
TerrainRead terrain_3dg_read(const char *name, TerrainTiles *t, TerrainFault *why);
TerrainRead terrain_3dt_read(const char *name, TerrainScenery *s, TerrainFault *why);

// Places what was read where the flight program keeps it in its data
// segment (the current DGROUP): the .3DG's magic, level-3 map and child
// tables (its level-4 map comes from the program image instead), and the
// .3DT's counts, list heads and SceneryRecs. Either may be null.
void terrain_store_sorty(const TerrainTiles *tiles, const TerrainScenery *scenery);

// --- queries ---
// The mission shell's tables the queries read, as its program image and
// mission hold them.
struct TerrainQueryTables {
  uint16_t cell_count[TERRAIN_LEVELS];  // cells per side of each level
  int16_t nb_dx[9], nb_dz[9];           // neighbour visiting order
  int16_t cell_origin[3];               // origin shift of a neighbour at -1, 0, +1
  const uint8_t *class_target;          // 128 bytes per object class
  const uint8_t *class_grid;            // 256 bytes, 16 x 16 cells, row = z / 2048
};

struct TerrainFound {
  uint16_t class_byte;
  int16_t dist;          // 7FFFh: none
  int32_t world_x, world_z;
  uint16_t rec;          // byte offset of the SceneryRec in recs (nearest only)
  uint8_t level, index, cell_x, cell_z;
};

constexpr int TERRAIN_CANDIDATES_MAX = 3000;
struct TerrainCandidate {
  uint16_t rec;
  uint8_t x, z, level;
};
struct TerrainCandidates {
  TerrainCandidate e[TERRAIN_CANDIDATES_MAX];
  int count;
};

// Tile type of cell (x, z) at level L, or -1 outside the level.
int map_tile_type(const TerrainTiles &t, const TerrainQueryTables &q, int level, int32_t x, int32_t z);
// Object nearest to the world point among the nine level-1 and level-2
// cells around it whose class is a target class; false when none.
bool map_nearest_object(const TerrainTiles &t, const TerrainScenery &s, const TerrainQueryTables &q,
                        int32_t wx, int32_t wz, TerrainFound *out);
// A random object of class c on open ground; rand_mod(n) draws 0..n-1 and
// is called only when there are two candidates or more. false when none.
bool map_pick_object(const TerrainTiles &t, const TerrainScenery &s, const TerrainQueryTables &q, uint8_t c,
                     uint16_t (*rand_mod)(uint16_t n), TerrainCandidates *work, TerrainFound *out);

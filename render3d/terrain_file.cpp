// Theatre terrain files: .3DG and .3DT readers and the terrain queries.
#include "render3d/terrain_file.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds the value byte by byte, low byte first, so it works at odd offsets and on a host of
// either byte order: 34h 12h gives 1234h.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// Hands r back unchanged, so a caller can record the message and leave in one return statement. A
// null why drops the text, and a text too long for the buffer is cut.
TerrainRead fault(TerrainFault *why, TerrainRead r, const char *fmt, ...) {
  if (why) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why->text, sizeof why->text, fmt, ap);
    va_end(ap);
  }
  return r;
}

// Reads up to cap bytes of a game file; -1 when it cannot be opened, with
// the reason in *e (HOST_FILE_MISSING when there is no such file).
long read_capped(const char *name, uint8_t *buf, size_t cap, HostFileError *e) {
  std::FILE *f = fopen_fn(name, "rb");
  if (!f) {
    char *path = dos_game_path(name, false);
    *e = path ? host_file_check(path) : HOST_FILE_MISSING;
    host_free(path);
    // Opened by nothing but there: a read error all the same.
    if (*e == HOST_FILE_OK || *e == HOST_FILE_EMPTY) *e = HOST_FILE_UNREADABLE;
    return -1;
  }
  // A short file is no error here: the smaller count goes to the parser, whose length checks judge
  // it.
  size_t n = fread_fn(buf, 1, cap, f);
  std::fclose(f);
  return long(n);
}

// The result of a file that cannot be opened: missing, or there and named
// with the reason.
TerrainRead not_opened(const char *name, HostFileError e, TerrainFault *why) {
  if (e == HOST_FILE_MISSING) return fault(why, TERRAIN_MISSING, "%s: cannot be opened", name);
  return fault(why, TERRAIN_NOT_READ, "%s: %s", name, host_file_error_text(e));
}

// Prefixes the file's name to a reader's message.
void name_fault(const char *name, TerrainFault *why) {
  if (!why) return;
  // The old text is both an input and the place the result goes, and snprintf must not read from
  // the buffer it writes, hence the copy.
  char inner[sizeof why->text];
  std::memcpy(inner, why->text, sizeof inner);
  std::snprintf(why->text, sizeof why->text, "%s: %.120s", name, inner);
}

}  // namespace

void terrain_3dg_defaults(TerrainTiles *t) {
  std::memset(t, 0, sizeof *t);
  // Gives each top-level cell its own index as tile type, so cell (x, z) has type z * 4 + x; the
  // other maps stay at type 0.
  for (int i = 0; i < TERRAIN_L4_LEN; i++) t->l4[i] = uint8_t(i);
}

// Writes to t only after the length, the magic and all five maps have passed, so a refused file
// leaves the caller's tiles as they were. Bytes past TERRAIN_3DG_BYTES are ignored.
TerrainRead terrain_3dg_parse(const uint8_t *bytes, size_t len, TerrainTiles *t, TerrainFault *why) {
  if (why) why->text[0] = 0;
  if (len < 2) return fault(why, TERRAIN_DAMAGED, "%zu bytes, a terrain file has %u", len, TERRAIN_3DG_BYTES);
  uint16_t magic = le16(bytes);
  if (magic != TERRAIN_3DG_MAGIC)
    return fault(why, TERRAIN_WRONG_MAGIC, "magic %04Xh, a terrain file has %04Xh", magic, TERRAIN_3DG_MAGIC);
  // Tested after the magic, so that a short file of another kind is reported as the wrong kind and
  // not as damaged.
  if (len < TERRAIN_3DG_BYTES)
    return fault(why, TERRAIN_DAMAGED, "%zu bytes, a terrain file has %u", len, TERRAIN_3DG_BYTES);
  // Safety: a tile type indexes the next level's child table and the
  // scenery counts, each 32 types deep; a larger type would read past both.
  const struct {
    int level;
    uint16_t at, len;
  } maps[] = {{4, T3DG_L4, TERRAIN_L4_LEN},
              {3, T3DG_L3, TERRAIN_L3_LEN},
              {2, T3DG_CHILD2, TERRAIN_CHILD_LEN},
              {1, T3DG_CHILD1, TERRAIN_CHILD_LEN},
              {0, T3DG_CHILD0, TERRAIN_CHILD_LEN}};
  for (const auto &m : maps)
    for (uint16_t i = 0; i < m.len; i++)
      if (bytes[m.at + i] >= TERRAIN_TYPES_MAX)
        return fault(why, TERRAIN_DAMAGED, "level-%d map byte %u: tile type %u, room for %d", m.level, i,
                     bytes[m.at + i], TERRAIN_TYPES_MAX);
  std::memcpy(t->l4, bytes + T3DG_L4, TERRAIN_L4_LEN);
  std::memcpy(t->l3, bytes + T3DG_L3, TERRAIN_L3_LEN);
  std::memcpy(t->child[2], bytes + T3DG_CHILD2, TERRAIN_CHILD_LEN);
  std::memcpy(t->child[1], bytes + T3DG_CHILD1, TERRAIN_CHILD_LEN);
  std::memcpy(t->child[0], bytes + T3DG_CHILD0, TERRAIN_CHILD_LEN);
  return TERRAIN_OK;
}

// Layout: the magic, one type count per level, the object counts of all levels, then the records
// in the same level and type order. Unlike the .3DG parser it fills s as it goes, so after a
// failure s is partly overwritten. Counts of types the file doesn't list are left alone, yet
// list_of reads them, so they must be zero beforehand.
TerrainRead terrain_3dt_parse(const uint8_t *bytes, size_t len, TerrainScenery *s, TerrainFault *why) {
  if (why) why->text[0] = 0;
  if (len < 2) return fault(why, TERRAIN_DAMAGED, "ends before its magic");
  uint16_t magic = le16(bytes);
  if (magic != TERRAIN_3DT_MAGIC)
    return fault(why, TERRAIN_WRONG_MAGIC, "magic %04Xh, a scenery file has %04Xh", magic, TERRAIN_3DT_MAGIC);
  size_t pos = 2;
  if (len < pos + 2 * TERRAIN_LEVELS) return fault(why, TERRAIN_DAMAGED, "ends inside the type counts");
  for (int l = 0; l < TERRAIN_LEVELS; l++) s->types[l] = le16(bytes + pos + 2 * l);
  pos += 2 * TERRAIN_LEVELS;
  for (int l = 0; l < TERRAIN_LEVELS; l++) {
    // Safety: the count tables hold 32 types a level; a longer list would
    // write past them.
    if (s->types[l] > TERRAIN_TYPES_MAX)
      return fault(why, TERRAIN_DAMAGED, "level %d lists %u tile types, room for %d", l, s->types[l],
                   TERRAIN_TYPES_MAX);
    for (int t = 0; t < s->types[l]; t++) {
      if (len < pos + 2) return fault(why, TERRAIN_DAMAGED, "ends inside the object counts of level %d", l);
      s->counts[l][t] = le16(bytes + pos);
      pos += 2;
    }
  }
  s->used = 0;
  for (int l = 0; l < TERRAIN_LEVELS; l++) {
    for (int t = 0; t < s->types[l]; t++) {
      // first is a byte offset into recs, not a record number. With two objects in the first type,
      // the second type starts at 2 * SCENERY_REC_SIZE; a type without objects gets the same
      // offset as the type after it.
      s->first[l][t] = s->used;
      for (int j = 0; j < s->counts[l][t]; j++) {
        // Safety: a record that would end past the room is refused (the
        // list heads follow the records directly in the programs' segments).
        if (s->used + SCENERY_REC_SIZE > SCENERY_ROOM)
          return fault(why, TERRAIN_DAMAGED, "the objects need more than %u bytes (level %d, type %d, object %d)",
                       SCENERY_ROOM, l, t, j);
        if (len < pos + T3DT_FILE_REC)
          return fault(why, TERRAIN_DAMAGED, "ends inside the objects of level %d, type %d", l, t);
        uint8_t *r = s->recs + s->used;
        std::memcpy(r, bytes + pos, 6);
        // Records in the file and in memory have separate strides, so the class byte is placed by
        // its own offset and pos and used advance by different amounts.
        r[SCENERY_REC_CLASS] = bytes[pos + 6];
        pos += T3DT_FILE_REC;
        s->used = uint16_t(s->used + SCENERY_REC_SIZE);
      }
    }
  }
  return TERRAIN_OK;
}

TerrainRead terrain_3dg_read(const char *name, TerrainTiles *t, TerrainFault *why) {
  uint8_t buf[TERRAIN_3DG_BYTES];
  HostFileError e = HOST_FILE_OK;
  long n = read_capped(name, buf, sizeof buf, &e);
  if (n < 0) return not_opened(name, e, why);
  TerrainRead r = terrain_3dg_parse(buf, size_t(n), t, why);
  // Only parser messages need the name put in front; those from not_opened already carry it.
  if (r != TERRAIN_OK) name_fault(name, why);
  return r;
}

// The buffer is static and shared by all calls, so two calls must not run at the same time.
TerrainRead terrain_3dt_read(const char *name, TerrainScenery *s, TerrainFault *why) {
  // One byte past the largest useful file, so that a file too long for
  // its records still ends inside the room check, never at the cap.
  static uint8_t buf[TERRAIN_3DT_BYTES_MAX + T3DT_FILE_REC];
  HostFileError e = HOST_FILE_OK;
  long n = read_capped(name, buf, sizeof buf, &e);
  if (n < 0) return not_opened(name, e, why);
  TerrainRead r = terrain_3dt_parse(buf, size_t(n), s, why);
  if (r != TERRAIN_OK) name_fault(name, why);
  return r;
}

// Either argument may be null to leave that half of the data segment alone. The level-4 map is not
// stored.
void terrain_store_sorty(const TerrainTiles *tiles, const TerrainScenery *scenery) {
  if (tiles) {
    dg_w16(SORTY_3DG_MAGIC, TERRAIN_3DG_MAGIC);
    mem_write(cur_dgroup, SORTY_TILES_L3, tiles->l3, TERRAIN_L3_LEN);
    // The segment's names count child tables by the parent's level, the array by the child's:
    // child[2], which splits level-3 types into level-2 cells, goes to SORTY_CHILD_TILES_3.
    mem_write(cur_dgroup, SORTY_CHILD_TILES_3, tiles->child[2], TERRAIN_CHILD_LEN);
    mem_write(cur_dgroup, SORTY_CHILD_TILES_2, tiles->child[1], TERRAIN_CHILD_LEN);
    mem_write(cur_dgroup, SORTY_CHILD_TILES_1, tiles->child[0], TERRAIN_CHILD_LEN);
  }
  if (scenery) {
    dg_w16(SORTY_3DT_MAGIC, TERRAIN_3DT_MAGIC);
    for (int l = 0; l < TERRAIN_LEVELS; l++) {
      dg_w16(uint16_t(SORTY_SCENERY_LEVELS + 2 * l), scenery->types[l]);
      int n = scenery->types[l] < TERRAIN_TYPES_MAX ? scenery->types[l] : TERRAIN_TYPES_MAX;
      for (int t = 0; t < n; t++) {
        // A row is 32 words, or 64 bytes, per level: level 2, type 5 lies at 64 * 2 + 2 * 5 = 138.
        uint16_t at = uint16_t(64 * l + 2 * t);
        dg_w16(uint16_t(SORTY_SCENERY_COUNTS + at), scenery->counts[l][t]);
        // The stored list head is an offset in the data segment, so the record base is added to
        // the parser's offset.
        dg_w16(uint16_t(SORTY_SCENERY_LIST + at), uint16_t(SORTY_SCENERY_REC + scenery->first[l][t]));
      }
    }
    mem_write(cur_dgroup, SORTY_SCENERY_REC, scenery->recs, scenery->used);
  }
}

// --- queries ---

int map_tile_type(const TerrainTiles &t, const TerrainQueryTables &q, int level, int32_t x, int32_t z) {
  if (level < 0 || level >= TERRAIN_LEVELS) return -1;
  if (x < 0 || z < 0 || (x > z ? x : z) >= q.cell_count[level]) return -1;
  // Safety: the cell counts come from the program image; a count larger
  // than a map gives -1 past the map, never a byte beyond it.
  if (level == 4) return x < 4 && z < 4 ? t.l4[z * 4 + x] : -1;
  if (level == 3) return x < 16 && z < 16 ? t.l3[z * 16 + x] : -1;
  int p = map_tile_type(t, q, level + 1, x >> 2, z >> 2);
  if (p < 0 || p >= TERRAIN_TYPES_MAX) return -1;
  return t.child[level][p * 16 + (((z & 3) << 2) | (x & 3))];
}

namespace {

// Objects of (L, type); an empty list past the tables.
int list_of(const TerrainScenery &s, int level, int type, uint16_t *first) {
  if (type < 0 || type >= TERRAIN_TYPES_MAX) return 0;
  int n = s.counts[level][type];
  uint16_t f = s.first[level][type];
  if (f > s.used) return 0;
  int room = (s.used - f) / SCENERY_REC_SIZE;
  *first = f;
  return n < room ? n : room;
}

int16_t s16_at(const uint8_t *p) { return int16_t(le16(p)); }

// Without a class_target table no class counts, and a nearest search finds nothing.
bool class_counts(const TerrainQueryTables &q, uint8_t cls) {
  return q.class_target && q.class_target[cls & SCENERY_CLASS_MASK] != 0;
}

// Searches the neighbour cells listed in q and improves on what out already holds. Level 1 works
// in world units, 4096 to a cell; level 2 works in quarter units, so its 4096 steps cover 16384
// world units.
void nearest_level(const TerrainTiles &t, const TerrainScenery &s, const TerrainQueryTables &q, int level,
                   int32_t wx, int32_t wz, TerrainFound *out) {
  // A negative coordinate becomes a very large unsigned one, whose cell lies past the maps, so
  // map_tile_type answers -1 and nothing is found there.
  uint32_t sx = level == 1 ? uint32_t(wx) : uint32_t(wx) >> 2;
  uint32_t sz = level == 1 ? uint32_t(wz) : uint32_t(wz) >> 2;
  int64_t cx = sx >> 12, cz = sz >> 12;
  for (int k = 0; k < 9; k++) {
    int dx = q.nb_dx[k], dz = q.nb_dz[k];
    // Safety: the origin table has entries for -1, 0 and +1 only.
    if (dx < -1 || dx > 1 || dz < -1 || dz > 1) continue;
    int64_t x = cx + dx, z = cz + dz;
    if (x > INT32_MAX || z > INT32_MAX) continue;
    int type = map_tile_type(t, q, level, int32_t(x), int32_t(z));
    uint16_t first = 0;
    int n = type < 0 ? 0 : list_of(s, level, type, &first);
    int16_t ox = q.cell_origin[dx + 1], oz = q.cell_origin[dz + 1];
    for (int j = 0; j < n; j++) {
      const uint8_t *r = s.recs + first + SCENERY_REC_SIZE * j;
      if (!class_counts(q, r[SCENERY_REC_CLASS])) continue;
      // Record positions count from the cell's middle, hence the 2048. At wx 10000 on level 1 the
      // cell is 2 and the remainder 1808; a record X of 100 with ox 0 gives u = 100 - 1808 + 2048
      // = 340, so the object stands at 10340.
      int16_t u = int16_t(s16_at(r + SCENERY_REC_X) + ox - int(sx & 0x0FFF) + 2048);
      int16_t v = int16_t(s16_at(r + SCENERY_REC_Z) + oz - int(sz & 0x0FFF) + 2048);
      int16_t au = int16_t(u < 0 ? -u : u), av = int16_t(v < 0 ? -v : v);
      int16_t sum = int16_t(av + au);
      // Distance is the sum of both axes, not a straight line. Level 1 is divided by 4 to match
      // level 2's units, so that both passes can compare against the same out->dist: 340 + 60
      // becomes 100.
      int16_t d = level == 1 ? int16_t(sum >> 2) : sum;
      // On a tie the earlier find stays, which favours level 1 because it is searched first.
      if (d >= out->dist) continue;
      out->dist = d;
      out->class_byte = r[SCENERY_REC_CLASS];
      out->level = uint8_t(level);
      out->index = uint8_t(j);
      out->cell_x = uint8_t(x);
      out->cell_z = uint8_t(z);
      out->rec = uint16_t(first + SCENERY_REC_SIZE * j);
      if (level == 1) {
        out->world_x = wx + u;
        out->world_z = wz + v;
      } else {
        // Brings the quarter units back to world units; the shift is done unsigned because u can
        // be negative.
        out->world_x = wx + int16_t(uint16_t(u) << 2);
        out->world_z = wz + int16_t(uint16_t(v) << 2);
      }
    }
  }
}

// Column and row wrap at 16, and the low two bits of the grid byte must be clear. Without a grid
// no ground is open.
bool open_ground(const TerrainQueryTables &q, int col, int row) {
  return q.class_grid && (q.class_grid[(row & 15) * 16 + (col & 15)] & 3) == 0;
}

void add_candidates(const TerrainScenery &s, int level, int type, uint8_t c, int x, int z, TerrainCandidates *w) {
  uint16_t first = 0;
  int n = list_of(s, level, type, &first);
  for (int j = 0; j < n; j++) {
    uint16_t rec = uint16_t(first + SCENERY_REC_SIZE * j);
    // Compares the whole class byte, whereas class_target is looked up with the masked one.
    if (s.recs[rec + SCENERY_REC_CLASS] != c) continue;
    // Safety: the list has room for 3000 candidates; further ones are left out.
    if (w->count >= TERRAIN_CANDIDATES_MAX) return;
    // x and z are in level-1 cells of 4096 world units whatever the level, so the final position
    // can be worked out the same way for all candidates.
    w->e[w->count++] = {rec, uint8_t(x), uint8_t(z), uint8_t(level)};
  }
}

}  // namespace

bool map_nearest_object(const TerrainTiles &t, const TerrainScenery &s, const TerrainQueryTables &q,
                        int32_t wx, int32_t wz, TerrainFound *out) {
  std::memset(out, 0, sizeof *out);
  out->dist = 0x7FFF;
  nearest_level(t, s, q, 1, wx, wz, out);
  nearest_level(t, s, q, 2, wx, wz, out);
  // The starting distance doubles as the mark for nothing found, since a find must be smaller than
  // it.
  return out->dist != 0x7FFF;
}

// Collects all candidates of class c first, then draws one. On success only class_byte and the
// world position are filled in; the other fields of out keep their starting values.
bool map_pick_object(const TerrainTiles &t, const TerrainScenery &s, const TerrainQueryTables &q, uint8_t c,
                     uint16_t (*rand_mod)(uint16_t n), TerrainCandidates *w, TerrainFound *out) {
  std::memset(out, 0, sizeof *out);
  out->dist = 0x7FFF;
  w->count = 0;
  if (q.class_target && q.class_target[c & SCENERY_CLASS_MASK] == 16) {
    for (int x = 0; x < 16; x++)
      for (int z = 0; z < 16; z++) {
        // Grid rows run against z: z = 0 looks at row 15.
        if (!open_ground(q, x, 15 - z) || (x > z ? x : z) >= q.cell_count[3]) continue;
        add_candidates(s, 3, t.l3[z * 16 + x], c, x * 16, z * 16, w);
      }
  } else {
    for (int x = 1; x <= 255; x++)
      for (int z = 1; z <= 255; z++) {
        if (!open_ground(q, x >> 4, 15 - (z >> 4)) || (x > z ? x : z) >= q.cell_count[1]) continue;
        // Looks up the parent and then the child table directly, the same step map_tile_type would
        // make for level 1.
        int p = map_tile_type(t, q, 2, x >> 2, z >> 2);
        if (p < 0 || p >= TERRAIN_TYPES_MAX) continue;
        add_candidates(s, 1, t.child[1][p * 16 + (((z & 3) << 2) | (x & 3))], c, x, z, w);
      }
    // Steps through level-2 cells in level-1 units, so x = 4 is level-2 cell 1. Cell 0 on either
    // axis is left out, as in the level-1 loop.
    for (int x = 4; x <= 252; x += 4)
      for (int z = 4; z <= 252; z += 4) {
        if (!open_ground(q, x >> 4, 15 - (z >> 4)) || ((x > z ? x : z) >> 2) >= q.cell_count[2]) continue;
        int p = map_tile_type(t, q, 3, x >> 4, z >> 4);
        if (p < 0 || p >= TERRAIN_TYPES_MAX) continue;
        // z & 0x0C is the child row already multiplied by 4: z = 24 is level-2 row 6, child row 2,
        // and gives 8.
        add_candidates(s, 2, t.child[2][p * 16 + ((z & 0x0C) | ((x >> 2) & 3))], c, x, z, w);
      }
  }
  if (w->count == 0) return false;
  int pick = 0;
  // A single candidate draws no random number, which leaves the caller's sequence untouched.
  // Without rand_mod the first candidate is taken.
  if (w->count > 1) pick = rand_mod ? (rand_mod(uint16_t(w->count)) % 8192) : 0;
  // Keeps the index inside the list even if rand_mod returns a number not below its argument.
  if (pick >= w->count) pick = w->count - 1;
  const TerrainCandidate &e = w->e[pick];
  const uint8_t *r = s.recs + e.rec;
  out->class_byte = r[SCENERY_REC_CLASS];
  int16_t ox = s16_at(r + SCENERY_REC_X), oz = s16_at(r + SCENERY_REC_Z);
  int32_t offx, offz;
  // Turns the record's position from the cell's middle into an offset from its low corner, scaled
  // by 1, 4 or 16 for levels 1, 2 and 3.
  if (e.level == 1) {
    offx = int16_t(ox + 0x0800);
    offz = int16_t(oz + 0x0800);
  } else if (e.level == 2) {
    offx = int16_t(uint16_t(ox + 0x0800) << 2);
    offz = int16_t(uint16_t(oz + 0x0800) << 2);
  } else {
    // A level-3 cell is 65536 units wide, so the offset needs the full unsigned range: ox = -2048
    // gives 0 and ox = 2047 gives 65520, which a signed 16-bit value could not hold.
    offx = uint16_t((uint16_t(ox) << 4) + 0x8000);
    offz = uint16_t((uint16_t(oz) << 4) + 0x8000);
  }
  out->world_x = int32_t(uint32_t(e.x) << 12) + offx;
  out->world_z = int32_t(uint32_t(e.z) << 12) + offz;
  return true;
}

// The theatre world file: checked against its counts and RUZOZ's arrays,
// taken into the data segment, its name table built; the terrain files of
// the theatre; and the export of the mission into the communication block.
#include "shell/mission_gen.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "platform/comm.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "render3d/mission_rec.h"
#include <sys/stat.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Reads the three files of a theatre and later packs the mission for the communication block.
// wld_load_theatre forms the names and sends the world file through wld_read_file to
// wld_take_bytes, which finishes its checks before it writes, so a refused file leaves the earlier
// tables as they were. Tiles and scenery live in static objects behind wld_tiles and wld_scenery.
// wld_export_to_comm reads the counts and tables from the data segment, so it must run after they
// are filled.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// Returns false in each case, so that a check can report and leave in one statement. why may be
// null, and a long message is cut to its buffer.
bool fault(WldFault *why, const char *fmt, ...) {
  if (why) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why->text, sizeof why->text, fmt, ap);
    va_end(ap);
  }
  return false;
}

// The largest file that can be whole: one byte more tells a longer one.
constexpr uint32_t WLD_READ_CAP = wld_file_bytes(RZ_SITES_MAX, RZ_UNITS_MAX) + 1;

TerrainTiles tiles;
TerrainScenery scenery;
bool tiles_set = false;

}  // namespace

bool wld_take_bytes(const uint8_t *b, size_t len, WldFault *why) {
  if (why) why->text[0] = 0;
  // The first 8 bytes are four words: the wreck shapes, the site count, the threat sites and the
  // site split.
  if (len < 8) return fault(why, "%zu bytes, it ends inside its counts", len);
  const uint16_t s = le16(b + 2), threat = le16(b + 4), split = le16(b + 6);
  // Safety: the file's counts walk the site and unit arrays and the
  // generator's draws; counts past the arrays, past the room of the
  // communication block, or too few sites for the draws (R(N - 3)) are
  // refused rather than trusted.
  if (s > RZ_SITES_MAX) return fault(why, "%u sites, room for %u", s, RZ_SITES_MAX);
  if (s < WLD_SITES_MIN) return fault(why, "%u sites, a theatre needs at least %u", s, WLD_SITES_MIN);
  if (split < WLD_SITES_MIN || split > s)
    return fault(why, "site split %u, it must lie in %u .. %u (the site count)", split, WLD_SITES_MIN, s);
  if (threat > s) return fault(why, "%u threat sites of %u sites", threat, s);
  // The unit count lies behind the sites, so its place depends on s. This length test must come
  // before the read below.
  if (len < blob_units_at(s)) return fault(why, "%zu bytes, it ends inside its %u sites", len, s);
  const uint16_t u = le16(b + blob_unit_count_at(s));
  if (u > RZ_UNITS_MAX) return fault(why, "%u units, room for %u", u, RZ_UNITS_MAX);
  // A site takes 16 bytes and a unit 36: 20 sites and 10 units need 320 + 360 = 680.
  if (16u * s + 36u * u > BLOB_RECORD_ROOM)
    return fault(why, "%u sites and %u units need %u bytes, the mission records have room for %u", s, u,
                 16u * s + 36u * u, BLOB_RECORD_ROOM);
  // The length must match exactly, neither short nor long. The record loops, the copies and the
  // string pool counted back from the end rely on it.
  if (len != wld_file_bytes(s, u))
    return fault(why, "%zu bytes, its counts (%u sites, %u units) make %u", len, s, u, unsigned(wld_file_bytes(s, u)));
  for (uint16_t i = 0; i < s; i++) {
    BlobFault bf;
    // The message's own prefix is skipped, which relies on the record checks starting their texts
    // with exactly those words.
    if (!site_rec_check(b + 8 + 16 * i, i, &bf)) return fault(why, "%s", bf.text + std::strlen("mission records: "));
  }
  for (uint16_t i = 0; i < u; i++) {
    BlobFault bf;
    if (!unit_rec_check(b + blob_units_at(s) + 36 * i, i, s, &bf))
      return fault(why, "%s", bf.text + std::strlen("mission records: "));
  }
  const uint8_t *p = b;
  // Each call copies the next n bytes and moves p past them, so the order and sizes of the calls
  // below are the file's layout.
  auto take = [&](uint16_t off, size_t n) {
    mem_write(cur_dgroup, off, p, n);
    p += n;
  };
  take(RZ_WRECK_SHAPES, 2);
  take(RZ_SITE_COUNT, 2);
  take(RZ_THREAT_SITES, 2);
  take(RZ_SITE_SPLIT, 2);
  take(RZ_SITES, 16u * s);
  take(RZ_UNIT_COUNT, 2);
  take(RZ_UNITS, 36u * u);
  take(RZ_CLASS_KIND, 128);
  take(RZ_CLASS_TABLE2, 128);
  take(RZ_CLASS_TARGET, 128);
  take(RZ_CLASS_GRID, 256);
  take(RZ_STRING_POOL, BLOB_STRING_POOL_LEN);
  uint16_t table[BLOB_STRING_TABLE_LEN];
  // The table is loaded first and written back whole, so an entry that blob_name_table() leaves
  // alone keeps its value.
  for (int i = 0; i < BLOB_STRING_TABLE_LEN; i++) table[i] = dg_u16(uint16_t(RZ_NAME_TABLE + 2 * i));
  blob_name_table(b + len - BLOB_STRING_POOL_LEN, RZ_STRING_POOL, table);
  for (int i = 0; i < BLOB_STRING_TABLE_LEN; i++) dg_w16(uint16_t(RZ_NAME_TABLE + 2 * i), table[i]);
  return true;
}

// Returns 1 when the theatre was taken, 0 when there is no file to open and -1 when it was
// refused; only a refusal is logged.
int wld_read_file(const char *name) {
  // Safety: only a regular file is opened (a FIFO would hang the read).
  char *path = dos_game_path(name, false);
  if (!path) return 0;
  struct stat st;
  const bool regular = stat(path, &st) == 0 && S_ISREG(st.st_mode);
  host_free(path);
  if (!regular) {
    host_log_error("%s: not a regular file; the theatre is not read", name);
    return -1;
  }
  std::FILE *f = fopen_fn(name, "rb");
  if (!f) return 0;
  static uint8_t buf[WLD_READ_CAP];
  const size_t n = fread_fn(buf, 1, sizeof buf, f);
  std::fclose(f);
  WldFault why;
  if (!wld_take_bytes(buf, n, &why)) {
    host_log_error("%s: %s; the theatre is not read", name, why.text);
    return -1;
  }
  return 1;
}

TerrainTiles &wld_tiles() {
  // The defaults are filled in at the first request, so a caller gets usable tiles even before a
  // theatre is loaded.
  if (!tiles_set) terrain_3dg_defaults(&tiles), tiles_set = true;
  return tiles;
}
TerrainScenery &wld_scenery() { return scenery; }

TerrainQueryTables wld_query_tables() {
  TerrainQueryTables q{};
  for (int l = 0; l < TERRAIN_LEVELS; l++) q.cell_count[l] = dg_u16(uint16_t(RZ_CELL_COUNTS + 2 * l));
  for (int k = 0; k < 9; k++) {
    q.nb_dx[k] = dg_s16(uint16_t(RZ_NB_DX + 2 * k));
    q.nb_dz[k] = dg_s16(uint16_t(RZ_NB_DZ + 2 * k));
  }
  // The three origin words begin one word before RZ_CELL_ORIGIN, at offsets -2, 0 and 2.
  for (int k = 0; k < 3; k++) q.cell_origin[k] = dg_s16(uint16_t(RZ_CELL_ORIGIN + 2 * (k - 1)));
  // These two are pointers into the data segment, not copies like the fields above, so they follow
  // later changes to the tables.
  q.class_target = ui_ctx_ptr(RZ_CLASS_TARGET);
  q.class_grid = ui_ctx_ptr(RZ_CLASS_GRID);
  return q;
}

void wld_load_theatre(const char *base) {
  char name[16];
  const struct {
    uint16_t ext;
    int which;
  } files[3] = {{RZ_EXT_WORLD, 0}, {RZ_EXT_3DG, 1}, {RZ_EXT_3DT, 2}};
  for (const auto &f : files) {
    // The extension is written over the base from its third character.
    char ext[8];
    ui_dg_text(f.ext, ext, sizeof ext - 1);
    // Only two characters of the base are kept: ABCD gives AB followed by the extension.
    std::snprintf(name, sizeof name, "%.2s%s", base, ext);
    TerrainFault why{};
    if (f.which == 0) {
      wld_read_file(name);
    } else if (f.which == 1) {
      TerrainTiles &t = wld_tiles();
      const TerrainRead r = terrain_3dg_read(name, &t, &why);
      // A missing or unread tile file falls back to the defaults, and only the unread one is
      // logged. Other results that are not OK are logged too, but keep what was read.
      if (r == TERRAIN_MISSING || r == TERRAIN_NOT_READ) terrain_3dg_defaults(&t);
      if (r == TERRAIN_NOT_READ) host_log_error("%s; the theatre's tiles are the defaults", why.text);
      else if (r != TERRAIN_OK && r != TERRAIN_MISSING) host_log_error("%s", why.text);
    } else {
      const TerrainRead r = terrain_3dt_read(name, &scenery, &why);
      if (r == TERRAIN_NOT_READ) host_log_error("%s; the theatre's scenery is not read", why.text);
      else if (r != TERRAIN_OK && r != TERRAIN_MISSING) host_log_error("%s", why.text);
    }
  }
}

void wld_export_to_comm() {
  // The cursor is a far pointer, offset word first and then segment, and must be set before the
  // first part is packed.
  dg_w16(RZ_BLOB_CURSOR, COMM_MISSION_BLOB);
  dg_w16(uint16_t(RZ_BLOB_CURSOR + 2), comm_seg());
  const uint16_t s = dg_u16(RZ_SITE_COUNT), u = dg_u16(RZ_UNIT_COUNT);
  const struct {
    uint16_t off, size, count;
  } parts[] = {
      {RZ_WRECK_SHAPES, 2, 1},  {RZ_SITE_COUNT, 2, 1},   {RZ_THREAT_SITES, 2, 1},   {RZ_SITE_SPLIT, 2, 1},
      {RZ_SITES, 16, s},        {RZ_UNIT_COUNT, 2, 1},   {RZ_UNITS, 36, u},         {RZ_CLASS_KIND, 1, 128},
      {RZ_CLASS_TABLE2, 1, 128}, {RZ_STRING_POOL, 1, BLOB_STRING_POOL_LEN}, {RZ_CLASS_GRID, 1, 256},
      {RZ_TARGET_TIME, 2, 1},   {RZ_SPECIAL_UNIT, 2, 1}, {RZ_WAYPOINTS, 4, 4},      {RZ_PRIMARY, 18, 2},
  };
  // The rows are packed in the order listed, which differs from the file: the string pool comes
  // before the class grid, and the class target table is left out. A part that does not fit stops
  // the export with the earlier parts already packed.
  for (const auto &p : parts)
    if (!blob_pack_move(RZ_BLOB_CURSOR, cur_dgroup, p.off, p.size, p.count, true)) {
      host_log_error("RUZOZ: the mission (%u sites, %u units) does not fit the communication block", s, u);
      return;
    }
}

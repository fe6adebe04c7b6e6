// Terrain pass, moving-map terrain, the collision probe and the object
// queries over the scenery records of the flight program's data segment.
#include "render3d/r3d_terrain.h"

#include <cstdio>

#include "drivers/pixdrive.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_math.h"
#include "render3d/r3d_object.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

namespace {

void host_log_line(const char *msg) { host_log_error("%s", msg); }

enum LogKind {
  LOG_STATE_COUNT, LOG_STATE_ID, LOG_STATE_FULL, LOG_STATE_SET_ID, LOG_LIST, LOG_MAP_ID, LOG_PROBE_ID, LOG_GRID,
  LOG_KINDS
};
bool logged[LOG_KINDS];

void log_once(LogKind k, const char *msg) {
  if (logged[k]) return;
  logged[k] = true;
  if (r3d_terrain_hooks.log) r3d_terrain_hooks.log(msg);
}

void place(uint16_t id, int16_t x, int16_t z, int16_t alt) {
  if (r3d_terrain_hooks.place_object) r3d_terrain_hooks.place_object(id, 0, 0, 0, x, z, alt);
}

void part_state(int k, uint16_t v) { dg_w16(uint16_t(SORTY_PART_STATES + 2 * k), v); }

constexpr uint16_t SCENERY_END = SORTY_SCENERY_REC + SORTY_SCENERY_REC_SIZE * SORTY_SCENERY_REC_MAX;

struct SceneryList {
  uint16_t off, count;
};

// Safety: a list head or count in the segment (a damaged .3DT or a stray
// write) never walks records outside the scenery area: a head outside it
// gives an empty list, a count is cut at the area's end, and either is
// logged once.
SceneryList scenery_list(int n) {
  if (n < 0 || n >= 5 * 32) return {0, 0};
  const uint16_t off = dg_u16(uint16_t(SORTY_SCENERY_LIST + 2 * n));
  const int16_t raw = dg_s16(uint16_t(SORTY_SCENERY_COUNTS + 2 * n));
  if (raw <= 0) return {off, 0};
  if (off < SORTY_SCENERY_REC || off >= SCENERY_END) {
    log_once(LOG_LIST, "terrain: a scenery list lies outside the scenery records; not drawn");
    return {off, 0};
  }
  const uint16_t room = uint16_t((SCENERY_END - off) / SORTY_SCENERY_REC_SIZE);
  if (uint16_t(raw) > room) {
    log_once(LOG_LIST, "terrain: a scenery list runs past the scenery records; cut at their end");
    return {off, room};
  }
  return {off, uint16_t(raw)};
}

void identity_place_matrix() {
  mat_from_euler(0, 0, 0, SORTY_PLACE_MATRIX);
  r3d_transpose49A0();
}

uint16_t bank_segment(int b) {
  return b >= 0 && b < R3D_BANK_COUNT ? dg_u16(uint16_t(SORTY_BANK_SEG + 2 * b)) : 0;
}

// Class byte of entry k of bank b's class table.
uint8_t bank_class(int b, uint16_t k) {
  return dg_u8(uint16_t(dg_u16(uint16_t(SORTY_CLASS_TAB_PTR + 2 * b)) + (k & SHAPE_ID_NUMBER)));
}

}  // namespace

R3dTerrainHooks r3d_terrain_hooks = {nullptr, nullptr, nullptr, r3d_place_object, host_log_line, map_draw_object};

void r3d_terrain_log_reset() {
  for (bool &b : logged) b = false;
}

int32_t terr_to_level(int level, int32_t v) {
  switch (level) {
    case 0: return int32_t(uint32_t(v) << 1);
    case 1: return v;
    case 2: return (v + 2) >> 2;
    case 3: return (v + 8) >> 4;
    case 4: return (v + 32) >> 6;
    default: return level - 5;
  }
}

uint8_t terr_tile_type(int level, int16_t x, int16_t z) {
  if (level < 0 || level >= SORTY_TERRAIN_LEVELS) return 0;
  if (level == 4) x = int16_t(x + 2), z = int16_t(z + 2);
  if (x < 0 || z < 0) return 0;
  const int16_t bound = dg_s16(uint16_t(SORTY_LEVEL_BOUND + 2 * level));
  if ((x > z ? x : z) >= bound) return 0;
  // Safety: a level bound in the segment larger than the tile map it
  // guards reads no byte past that map.
  if (level == 4) return x < 8 && z < 8 ? dg_u8(uint16_t(SORTY_TILES_L4 + 8 * z + x)) : 0;
  if (level == 3) return x < 16 && z < 16 ? dg_u8(uint16_t(SORTY_TILES_L3 + 16 * z + x)) : 0;
  static const uint16_t child[3] = {SORTY_CHILD_TILES_1, SORTY_CHILD_TILES_2, SORTY_CHILD_TILES_3};
  const uint8_t t = terr_tile_type(level + 1, int16_t(x >> 2), int16_t(z >> 2));
  // Safety: a parent type past the 32 types of a level has no child row.
  if (t >= 32) return 0;
  return dg_u8(uint16_t(child[level] + 16 * t + 4 * (z & 3) + (x & 3)));
}

uint16_t terr_scenery_override(int level, int16_t j, int16_t cx, int16_t cz) {
  const int16_t raw = dg_s16(SORTY_OVERRIDE_COUNT);
  int n = raw < 0 ? 0 : raw;
  // Safety: the records have room for 30; a larger count (a stray write)
  // is not walked into the words after them. The extra records are
  // refused, and that is logged once.
  if (n > SORTY_SCENERY_STATE_REC_MAX) {
    char msg[120];
    std::snprintf(msg, sizeof msg, "terrain: %d scenery state records, room for %d; the rest refused", n,
                  int(SORTY_SCENERY_STATE_REC_MAX));
    log_once(LOG_STATE_COUNT, msg);
    n = SORTY_SCENERY_STATE_REC_MAX;
  }
  const uint16_t hi = uint16_t(raw - 1) & 0xFF00;
  const uint8_t key[4] = {uint8_t(level), uint8_t(j), uint8_t(cx), uint8_t(cz)};
  for (int i = n - 1; i >= 0; --i) {
    dg_w16(SORTY_OVERRIDE_INDEX, uint16_t(i));
    const uint16_t r = sorty_rec(SORTY_SCENERY_STATE_REC, SORTY_SCENERY_STATE_REC_SIZE, uint16_t(i));
    bool same = true;
    for (int k = 0; k < 4 && same; k++) same = dg_u8(uint16_t(r + k)) == key[k];
    if (same) return uint16_t(hi | dg_u8(uint16_t(r + 4)));
  }
  dg_w16(SORTY_OVERRIDE_INDEX, 0xFFFF);
  return hi;
}

namespace {

// The records of list n of level L at cell (t, u), placed one by one.
void place_list(int level, int n, int16_t t, int16_t u, uint16_t detail) {
  const SceneryList list = scenery_list(n);
  dg_w16(SORTY_SCENERY_SERIAL, detail == 2 ? 0 : uint16_t(256 * level));
  uint16_t cur = list.off;
  dg_w16(SORTY_SCENERY_CURSOR, cur);
  for (uint16_t j = 0; j < list.count; j++) {
    const uint16_t light = dg_u16(SORTY_LIGHT_STATE);
    part_state(10, light);
    part_state(11, light);
    const uint8_t b = dg_u8(uint16_t(cur + 6));
    uint16_t l = b;
    bool refused = false;
    if (b & 0x80) {
      const uint16_t s = terr_scenery_override(level, int16_t(j), t, u);
      // Safety: a recorded state names a scenery index, and there are 128;
      // one above 127 would be cut to another object's index, so the
      // object is refused instead and that is logged once.
      if (dg_s16(SORTY_OVERRIDE_INDEX) >= 0 && (s & 0xFF) > 127) {
        log_once(LOG_STATE_ID, "terrain: a scenery state above 127 refused");
        refused = true;
      } else if (s == 0) {
        l = b & 0x7F;
      } else if (((s ^ b) & 0x7F) == 0) {
        l = uint16_t(s | 0x8000);
        part_state(10, 0);
        part_state(11, 0);
      } else {
        l = s;
      }
    }
    if (!refused)
      place(r3d_scenery_id(uint16_t(l | SHAPE_ID_SCENERY)), dg_s16(cur), dg_s16(uint16_t(cur + 2)),
            dg_s16(uint16_t(cur + 4)));
    cur = uint16_t(cur + SORTY_SCENERY_REC_SIZE);
    dg_w16(SORTY_SCENERY_CURSOR, cur);
    dg_w16(SORTY_SCENERY_SERIAL, uint16_t(dg_u16(SORTY_SCENERY_SERIAL) + 1));
  }
}

}  // namespace

void r3d_draw_terrain(uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t a) {
  const uint16_t detail = dg_u16(SORTY_VIEW_DETAIL);
  const bool full = detail >= 2 || dg_u16(SORTY_TV_PASS) != 0;
  const int w = uint16_t(0x1000 - h) >> 13;
  int32_t *d = r3d_terrain_hooks.terr_d;
  static const int shift[5] = {0, 0, 2, 4, 6};
  for (int L = 4; L >= 1; --L) {
    dg_w16(SORTY_TILE_LEVEL, uint16_t(L));
    if (!dg_u16(uint16_t(SORTY_LEVEL_ON + 2 * L))) continue;
    const int s = shift[L];
    const uint32_t add = s ? 1u << (s - 1) : 0;
    const uint32_t sx = (uint32_t(x) + add) >> s, sz = (uint32_t(z) + add) >> s, sa = (uint32_t(a) + add) >> s;
    if (int32_t(sa) > 32766) continue;
    const int16_t oa = int16_t(int32_t(sa) < 2 ? 2 : int32_t(sa));
    dg_w16(uint16_t(SORTY_CELL_ORIGIN + 4), uint16_t(oa));
    if (d) {
      d[0] = d[1] = d[2] = 0;
      if (x >= 0 && z >= 0 && a >= 0 && r3d_terrain_hooks.fine_terrain_on && r3d_terrain_hooks.fine_terrain_on()) {
        const int fs = L >= 2 ? 10 - 2 * L : 8;
        const int64_t as = int64_t(a) << fs;
        d[0] = int32_t(int64_t(sx) * 256 - (int64_t(x) << fs));
        d[1] = int32_t(int64_t(oa) * 256 - (as > 32 ? as : 32));
        d[2] = int32_t((int64_t(z) << fs) - int64_t(sz) * 256);
      }
    }
    const int16_t cx = int16_t(sx >> 12), cz = int16_t(sz >> 12);
    const int16_t fx = int16_t(sx & 0xFFF), fz = int16_t(sz & 0xFFF);
    const bool cull = L == 4 && detail >= 2;
    const bool steep = int16_t(p) < -10923 && !cull;
    const int cells = cull ? 15 : 9;
    const bool skip_near = detail <= 1 && L <= 3;
    const bool wide = r3d_wide_on() && r3d_terrain_hooks.wide_cell;
    // Entries 9..14 of the level-4 walk run on into the next octants'
    // orders (for octant 7, into the bytes after the table), as the
    // loaded image has them.
    const uint16_t ox = uint16_t(SORTY_CELL_ORDER_OCTANTS + SORTY_CELL_ORDER_OCTANT_SIZE * w);
    const uint16_t oz = uint16_t(SORTY_CELL_ORDER_OCTANTS + SORTY_CELL_ORDER_OCTANT_SIZE * ((w + 2) & 7));
    for (int i = 0;; i++) {
      int idx = i;
      int16_t dx, dz;
      if (wide) {
        idx = r3d_terrain_hooks.wide_cell(cull, int16_t(p), w, i, &dx, &dz);
        if (idx < 0) break;
      } else {
        if (i >= cells) break;
        dx = dg_s16(uint16_t((steep ? SORTY_CELL_ORDER_X : ox) + 2 * i));
        dz = dg_s16(uint16_t((steep ? SORTY_CELL_ORDER_Z : oz) + 2 * i));
      }
      if (skip_near && idx <= 3) continue;
      const int16_t cox = int16_t(fx - 0x800 - 4096 * dx), coz = int16_t(fz - 0x800 - 4096 * dz);
      dg_w16(SORTY_CELL_ORIGIN, uint16_t(cox));
      dg_w16(uint16_t(SORTY_CELL_ORIGIN + 2), uint16_t(coz));
      if (cull) {
        dg_w16(SORTY_PLACE_KIND, 7);
        if (r3d_cull_point(int16_t(-cox), int16_t(-coz), int16_t(-oa))) continue;
      }
      r3d_set_origin(cox, coz, oa);
      const int16_t t = int16_t(cx + dx), u = int16_t(cz + dz);
      const int n = 32 * L + terr_tile_type(L, t, u);
      if (idx > 3 || full) {
        place_list(L, n, t, u, detail);
      } else if (L == 4) {
        const SceneryList list = scenery_list(n);
        dg_w16(SORTY_SCENERY_CURSOR, list.off);
        dg_w16(SORTY_SCENERY_SERIAL, 0x400);
        if (list.count)
          place(uint16_t(dg_u8(uint16_t(list.off + 6)) | SHAPE_ID_SCENERY), dg_s16(list.off),
                dg_s16(uint16_t(list.off + 2)), dg_s16(uint16_t(list.off + 4)));
      }
    }
  }
  if (d) d[0] = d[1] = d[2] = 0;
  dg_w16(SORTY_TILE_LEVEL, 0);
}

void map_render_terrain(uint16_t c, int16_t x, int16_t z, int16_t shift) {
  dg_w8(SORTY_OBJ_SHADE, 0);
  r3d_begin_scene(c, 0, 0xC000, 0, 0, 0, 8192, 1, 256);
  offset_set(pixel_offset(dg_u16(uint16_t(c + GC_CLIP_LEFT)), dg_u16(uint16_t(c + GC_CLIP_TOP))));
  map_draw_tiles(x, z, shift);
  r3d_end_scene();
  dg_w16(SORTY_ORTHO_MODE, 0);
}

void map_tile_bounds(int16_t *x0, int16_t *x1, int16_t *z0, int16_t *z1) {
  const int16_t s = dg_s16(SORTY_MAP_TILE_PX), tps = dg_s16(SORTY_MAP_TILES_SIDE);
  const int16_t mx = dg_s16(SORTY_MAP_CENTRE_X), mz = dg_s16(SORTY_MAP_CENTRE_Z);
  const int16_t vx = dg_s16(SORTY_VIEW_CX), vy = dg_s16(SORTY_VIEW_CY);
  if (s <= 0) {  // Safety: no division by a tile size that is not positive.
    *x0 = *z0 = 0, *x1 = *z1 = -1;
    return;
  }
  *x0 = int16_t(int16_t(mx - vx) / s);
  *z0 = int16_t(int16_t(int16_t(-4 * vy) / 3 + mz) / s);
  if (*x0 < 0) *x0 = 0;
  if (*z0 < 0) *z0 = 0;
  *x1 = int16_t(int16_t(dg_s16(SORTY_CLIP2D_XMAX) + mx - vx) / s);
  *z1 = int16_t(int16_t(int16_t(4 * int16_t(dg_s16(SORTY_CLIP2D_YMAX) - vy)) / 3 + mz) / s);
  if (*x1 > tps - 1) *x1 = int16_t(tps - 1);
  if (*z1 > tps - 1) *z1 = int16_t(tps - 1);
}

void map_pixel_to_tile(int16_t px, int16_t py, int16_t *tx, int16_t *tz) {
  const int16_t s = dg_s16(SORTY_MAP_TILE_PX);
  if (s <= 0) {
    *tx = *tz = 0;
    return;
  }
  *tx = int16_t(int16_t(px + dg_s16(SORTY_MAP_CENTRE_X) - dg_s16(SORTY_VIEW_CX)) / s);
  *tz = int16_t(int16_t(int16_t(4 * int16_t(py - dg_s16(SORTY_VIEW_CY))) / 3 + dg_s16(SORTY_MAP_CENTRE_Z)) / s);
}

void map_draw_tiles(int16_t x, int16_t z, int16_t shift) {
  const int sh = shift & 31;
  dg_w16(SORTY_MAP_CENTRE_X, uint16_t(x >> sh));
  dg_w16(SORTY_MAP_CENTRE_Z, uint16_t(z >> sh));
  for (int m = 4; m >= 0; --m) {
    dg_w16(SORTY_MAP_LEVEL, uint16_t(m));
    dg_w16(SORTY_MAP_CLASS_WANTED, m < 2 ? 0x80 : 0);
    const int16_t L = dg_s16(uint16_t(SORTY_MAP_LEVELS + 2 * m));
    // Safety: a map level names one of the five tile levels, or nothing.
    if (L < 0 || L >= SORTY_TERRAIN_LEVELS) continue;
    dg_w16(SORTY_TILE_LEVEL, uint16_t(L));
    const int ms = 2 * (4 - L) + shift;
    dg_w16(SORTY_MAP_SHIFT, uint16_t(ms));
    const int16_t s = ms >= 0 && ms < 16 ? int16_t(4096 >> ms) : 0;
    if (s <= 16) continue;
    dg_w16(SORTY_MAP_TILE_PX, uint16_t(s));
    dg_w16(SORTY_MAP_TILES_SIDE, uint16_t(4 << (8 - 2 * L)));
    int16_t x0, x1, z0, z1;
    map_tile_bounds(&x0, &x1, &z0, &z1);
    if (z1 < z0) continue;
    const int16_t mx = dg_s16(SORTY_MAP_CENTRE_X), mz = dg_s16(SORTY_MAP_CENTRE_Z);
    for (int16_t tz = z0; tz <= z1; tz++) {
      for (int16_t tx = x0; tx <= x1; tx++) {
        const SceneryList list = scenery_list(32 * L + terr_tile_type(L, tx, tz));
        const int16_t cx = int16_t(s / 2 + s * tx - mx), cz = int16_t(s / 2 + s * tz - mz);
        for (uint16_t j = 0; j < list.count; j++) {
          const uint16_t r = uint16_t(list.off + SORTY_SCENERY_REC_SIZE * j);
          if (dg_s16(uint16_t(r + 4)) != 0) continue;
          dg_w8(SORTY_ORTHO_MODE, uint8_t(ms + 14));
          if (r3d_terrain_hooks.map_object)
            r3d_terrain_hooks.map_object(dg_u8(uint16_t(r + 6)), int16_t((cx << ms) + dg_s16(r)),
                                         int16_t((cz << ms) + dg_s16(uint16_t(r + 2))));
        }
      }
    }
  }
}

void map_draw_object(uint8_t b, int16_t x, int16_t z) {
  // Safety: the map draws a record's raw id byte, and bank 1 has 128 shape
  // classes; an id above 127 (a record marked for a recorded state) is
  // refused, not cut to another shape, and logged once.
  if (b > 127) {
    log_once(LOG_MAP_ID, "moving map: a scenery id above 127 refused");
    return;
  }
  if (dg_u16(SORTY_TILE_LEVEL) > 2 && (bank_class(1, b) & 0x80) != (dg_u16(SORTY_MAP_CLASS_WANTED) & 0x80)) return;
  dg_w16(SORTY_CUR_BANK_SEG, bank_segment(1));
  identity_place_matrix();
  r3d_draw_object(b, x, 0, int16_t(-z), SORTY_PLACE_MATRIX, SORTY_PART_STATES);
}

void terr_probe_point(int32_t x, int32_t z, int32_t a) {
  dg_w16(SORTY_PROBE_HIT, 0);
  dg_w16(SORTY_SCENERY_HIT, 0x7FFF);
  const int16_t ox = int16_t((((x + 32) >> 6) & 0xFFF) - 0x800);
  const int16_t oz = int16_t((((z + 32) >> 6) & 0xFFF) - 0x800);
  const int16_t oa = int16_t((a + 32) >> 6);
  r3d_set_origin(ox, oz, oa);
  const uint8_t type = terr_tile_type(4, int16_t((x + 32) >> 18), int16_t((z + 32) >> 18));
  const SceneryList list = scenery_list(128 + type);
  int16_t best = 0x7FFF;
  uint16_t best_rec = 0;
  // The last record of a list is never examined.
  for (uint16_t j = 0; j + 1 < list.count; j++) {
    const uint16_t r = uint16_t(list.off + SORTY_SCENERY_REC_SIZE * j);
    const uint8_t id = dg_u8(uint16_t(r + 6));
    if (id & 0x50) continue;
    // Safety: 128 class bytes and 128 scenery ids; a larger id is refused.
    if (id > 127) {
      log_once(LOG_PROBE_ID, "terrain probe: a scenery id above 127 refused");
      continue;
    }
    if (!(dg_u8(uint16_t(SORTY_SHAPE_CLASS + id)) & SHAPE_CLASS_PROBE)) continue;
    const int16_t ddx = int16_t(dg_s16(r) - ox), ddz = int16_t(dg_s16(uint16_t(r + 2)) - oz);
    const int16_t dd = int16_t((ddx < 0 ? -ddx : ddx) + (ddz < 0 ? -ddz : ddz));
    dg_w16(SORTY_PLACE_DEPTH, uint16_t(dd));
    if (dd < best) {
      best = dd;
      best_rec = r;
      dg_w16(SORTY_SCENERY_HIT, uint16_t(dd));
      dg_w16(uint16_t(SORTY_SCENERY_HIT + 10), r);
    }
  }
  if (!best_rec) return;
  dg_w16(SORTY_SCENERY_CURSOR, best_rec);
  const int16_t rx = int16_t(dg_s16(best_rec) - ox), rz = int16_t(dg_s16(uint16_t(best_rec + 2)) - oz);
  const int16_t ra = int16_t(dg_s16(uint16_t(best_rec + 4)) - oa);
  dg_w16(SORTY_PLACE_REL, uint16_t(rx));
  dg_w16(uint16_t(SORTY_PLACE_REL + 2), uint16_t(rz));
  dg_w16(uint16_t(SORTY_PLACE_REL + 4), uint16_t(ra));
  const uint16_t id = dg_u16(uint16_t(SORTY_SCENERY_IDS + 2 * dg_u8(uint16_t(best_rec + 6))));
  const int bank = shape_id_bank(id);
  if (bank >= R3D_BANK_COUNT) return;  // Safety: only three banks have a segment.
  dg_w16(SORTY_CUR_BANK_SEG, bank_segment(bank));
  identity_place_matrix();
  r3d_probe_object(uint16_t(id & 0xFF), rx, ra, int16_t(-rz), SORTY_PLACE_MATRIX);
}

void terr_probe_cell(uint16_t mx, uint16_t mz, int16_t alt) {
  terr_probe_point(int32_t(uint32_t(mx) << 5), int32_t(uint32_t(uint16_t(0x8000 - mz)) << 5), alt);
}

void terr_set_scenery_state(uint16_t r, uint8_t s) {
  dg_w8(uint16_t(r + SFOUND_STATE), s);
  // Safety: a state names one of the 128 scenery indexes; a larger one
  // would later be cut to another object's, so it is refused here, and
  // that is logged once.
  if (s > 127) {
    log_once(LOG_STATE_SET_ID, "terrain: a scenery state above 127 refused");
    return;
  }
  const uint8_t level = dg_u8(uint16_t(r + SFOUND_LEVEL)), j = dg_u8(uint16_t(r + SFOUND_INDEX));
  const uint8_t cx = dg_u8(uint16_t(r + SFOUND_CX)), cz = dg_u8(uint16_t(r + SFOUND_CZ));
  const uint16_t rec = dg_u16(uint16_t(r + SFOUND_REC));
  // Safety: the found record is one of the SceneryRecs, or nothing is marked.
  const bool rec_ok = rec >= SORTY_SCENERY_REC && rec < SCENERY_END &&
                      (rec - SORTY_SCENERY_REC) % SORTY_SCENERY_REC_SIZE == 0;
  terr_scenery_override(level, j, cx, cz);
  const int16_t found = dg_s16(SORTY_OVERRIDE_INDEX);
  if (found < 0) {
    const int16_t n = dg_s16(SORTY_OVERRIDE_COUNT) < 0 ? 0 : dg_s16(SORTY_OVERRIDE_COUNT);
    // Safety: the records have room for 30; a 31st is refused, not written
    // over the words after them, and that is logged once. The object keeps
    // its unmarked id.
    if (n >= SORTY_SCENERY_STATE_REC_MAX) {
      log_once(LOG_STATE_FULL, "terrain: a 31st scenery state record refused");
      return;
    }
    const uint16_t a = sorty_rec(SORTY_SCENERY_STATE_REC, SORTY_SCENERY_STATE_REC_SIZE, uint16_t(n));
    const uint8_t b[5] = {level, j, cx, cz, s};
    for (int k = 0; k < 5; k++) dg_w8(uint16_t(a + k), b[k]);
    dg_w16(SORTY_OVERRIDE_COUNT, uint16_t(n + 1));
  } else if (s == dg_u8(SORTY_WRECK_SHAPE_HARD) || s == dg_u8(SORTY_WRECK_SHAPE_SOFT)) {
    dg_w8(uint16_t(sorty_rec(SORTY_SCENERY_STATE_REC, SORTY_SCENERY_STATE_REC_SIZE, uint16_t(found)) + 4), s);
  } else if (rec_ok) {
    dg_w8(uint16_t(rec + 6), s);
  }
  if (rec_ok) dg_w8(uint16_t(rec + 6), uint8_t(dg_u8(uint16_t(rec + 6)) | 0x80));
}

namespace {
// Safety: a site index past the records' room reads no record.
bool site_ok(int16_t i) { return sorty_index_ok(i, SORTY_SITE_REC_MAX); }
uint16_t site_rec(int16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, uint16_t(i)); }
}  // namespace

int obj_cls_soft(int16_t i) {
  if (!site_ok(i)) return 0;
  const uint8_t cls = dg_u8(uint16_t(site_rec(i) + SITE_SCENERY));
  const int k = dg_u8(uint16_t(SORTY_CLASS_KIND + (cls & 0x7F))) & 15;
  // Kinds 9, 11, 12 and 13 are soft targets.
  return (0x3A00 >> k) & 1;
}

uint16_t obj_wreck_shape(int16_t i) {
  if (!site_ok(i)) return 0;
  const uint16_t r = site_rec(i);
  const uint16_t s = dg_u16(uint16_t(r + SITE_SCENERY));
  if (!(dg_u8(uint16_t(r + SITE_FLAGS)) & SITE_F_DESTROYED)) return s;
  const uint16_t id = r3d_scenery_id(s);
  const int bank = shape_id_bank(id);
  if (bank < R3D_BANK_COUNT && (bank_class(bank, id) & SHAPE_CLASS_WRECK)) return uint16_t(s | SHAPE_ID_SCENERY);
  return uint16_t(SHAPE_ID_SCENERY +
                  dg_u8(obj_cls_soft(i) ? SORTY_WRECK_SHAPE_SOFT : SORTY_WRECK_SHAPE_HARD));
}

void r3d_unit_terrain_class(int16_t i) {
  if (!sorty_index_ok(i, SORTY_UNIT_REC_MAX)) return;
  const uint16_t r = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, uint16_t(i));
  const uint16_t gx = dg_u16(uint16_t(r + UNIT_X)) / 2048, gz = dg_u16(uint16_t(r + UNIT_Z)) / 2048;
  uint8_t g = 0;
  // Safety: a position off the 16 x 16 grid (past map unit 32767) reads
  // no byte after it; it counts as class 0, logged once.
  if (gx < 16 && gz < 16)
    g = dg_u8(uint16_t(SORTY_TERRAIN_CLASS_GRID + gx + 16 * gz)) & 3;
  else
    log_once(LOG_GRID, "terrain class: a unit off the terrain grid counts as class 0");
  const int16_t count = dg_s16(SORTY_UNIT_COUNT);
  if (i >= count - 4)
    dg_w16(SORTY_DRAW_FLAGS, g);
  else
    dg_w16(SORTY_DRAW_FLAGS, g == 0 && dg_u16(SORTY_ALERT_TIMER) == 0 ? 1 : 0);
}

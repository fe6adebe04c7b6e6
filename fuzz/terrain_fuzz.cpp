// Fuzz target: the bytes of a .3DG and a .3DT file (the input split at its
// first two bytes' count), then both terrain queries on what was read.
#include "render3d/terrain_file.h"
#include <cstdlib>
#include <cstring>
#include <memory>

static uint16_t rand_last(uint16_t n) { return uint16_t(n - 1); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  size_t split = size_t(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (split > size) split = size;
  TerrainTiles t;
  terrain_3dg_defaults(&t);
  TerrainFault why;
  TerrainRead g = terrain_3dg_parse(data, split, &t, &why);
  if (g != TERRAIN_OK && !why.text[0]) std::abort();
  auto s = std::make_unique<TerrainScenery>();
  std::memset(s.get(), 0, sizeof *s);
  TerrainRead r = terrain_3dt_parse(data + split, size - split, s.get(), &why);
  if (r != TERRAIN_OK && !why.text[0]) std::abort();
  if (s->used > SCENERY_ROOM) std::abort();
  uint8_t class_target[128], grid[256] = {};
  for (int i = 0; i < 128; i++) class_target[i] = uint8_t(i % 3 == 0 ? 16 : i % 3);
  TerrainQueryTables q{};
  // Smaller maps than a theatre's keep the random-object scan quick.
  const uint16_t counts[5] = {128, 64, 16, 16, 4};
  std::memcpy(q.cell_count, counts, sizeof counts);
  const int16_t dx[9] = {0, -1, 1, 0, 0, -1, 1, -1, 1}, dz[9] = {0, 0, 0, -1, 1, -1, -1, 1, 1};
  std::memcpy(q.nb_dx, dx, sizeof dx);
  std::memcpy(q.nb_dz, dz, sizeof dz);
  q.cell_origin[0] = -4096;
  q.cell_origin[2] = 4096;
  q.class_target = class_target;
  q.class_grid = grid;
  TerrainFound f;
  int32_t wx = split * 4099, wz = int32_t(size) * 8191;
  map_nearest_object(t, *s, q, wx, wz, &f);
  auto work = std::make_unique<TerrainCandidates>();
  uint8_t c = size ? data[size - 1] & 0x7F : 0;
  if (map_pick_object(t, *s, q, c, rand_last, work.get(), &f) && work->count > TERRAIN_CANDIDATES_MAX)
    std::abort();
  return 0;
}

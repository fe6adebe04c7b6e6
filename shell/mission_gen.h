// The mission shell's theatre and mission: the world file read into
// RUZOZ's data segment, the mission generator that draws targets, bases,
// route, aircraft and loads from it, its geometry helpers, the export into
// the communication block, and the shell's entry and timer routine.
#pragma once
#include <cstddef>
#include <cstdint>
#include "render3d/terrain_file.h"

// --- theatre world file ---
constexpr uint16_t WLD_FIXED_BYTES = 1400;   // the file with no sites and no units
constexpr uint16_t WLD_SITES_MIN = 4;        // three generator slots and one fixed site
constexpr uint32_t wld_file_bytes(uint32_t s, uint32_t u) { return WLD_FIXED_BYTES + 16 * s + 36 * u; }

struct WldFault {
  char text[160];
};
// Checks a world file image and, when it is whole, takes it into the
// current DGROUP with its name table built; false (and nothing taken) with
// the fault in *why otherwise.
bool wld_take_bytes(const uint8_t *bytes, size_t len, WldFault *why);
// Reads the world file name through the DOS file services. 1 read; 0 the
// file cannot be opened (the theatre as it was); -1 refused, logged with
// the file's name (the theatre as it was).
int wld_read_file(const char *name);
// Loads the world, .3DG and .3DT files of a two-letter base name.
void wld_load_theatre(const char *base);
// The theatre's tile maps and scenery lists as loaded (defaults until a
// .3DG is read), and the query tables from RUZOZ's data.
TerrainTiles &wld_tiles();
TerrainScenery &wld_scenery();
TerrainQueryTables wld_query_tables();
// Packs the generated mission into the communication block.
void wld_export_to_comm();

// --- geometry and texts ---
int16_t dist_approx_xy(int16_t dx, int16_t dz);
int16_t wld_site_dist(uint16_t i, uint16_t j);
uint16_t mission_bearing(int16_t dx, int16_t dz);
int16_t mission_clamp_hi(int16_t v, int16_t lo, int16_t hi);
// Grid reference text into the 5-byte buffer B394h; returns its offset.
uint16_t map_grid_ref(uint16_t x, uint16_t z);
uint16_t map_site_grid_ref(uint16_t i);
// Five characters and a NUL at DGROUP text for t in units of 2 seconds.
void brief_clock_string(uint16_t text, uint16_t t);

// --- generation ---
void mission_unit_init(uint16_t i, uint16_t s);
uint16_t arm_pick_weapon(uint16_t kind);
// Generates the mission from the loaded theatre; false when the theatre
// offers nothing to generate from (mission_fail_text says why).
bool mission_generate();
// The briefing's new mission: theatre loaded, mission generated, alerts
// drawn. mission_failed tells a failed generation (logged).
void mission_site_setup();
extern bool mission_failed;
extern char mission_fail_text[160];

// --- entry ---
int depot_main(const char *tail);
void ui_main();
void shell_init();
void depot_tick();
// Routines of the other areas of the shell that the entry calls; a null
// entry is one not yet in the build (left out; with no ready room the
// entry generates a mission itself and launches it).
struct RuzozEntrySeams {
  void (*shell_test_from_env)();
  void (*arm_roll_unavailable)();
  void (*ui_ready_room)();
  // A seed the shell test gives for the random state, or false.
  bool (*test_seed)(uint32_t *seed);
};
extern RuzozEntrySeams ruzoz_entry_seams;

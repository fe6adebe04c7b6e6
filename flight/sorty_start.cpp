// The flight program's entry and start-up: the communication block's far
// pointers, the graphics pages, the mission records, the three shape
// banks, the theatre terrain and scenery, the speech block, the cockpit
// picture and the ordnance panel.
#include "flight/sorty.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "flight/sim_calls.h"
#include "platform/comm.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "render3d/edge2d.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_raster.h"
#include "render3d/sorty_dg.h"
#include "render3d/terrain_file.h"

SimTest sim_test = {false, false, -1, -1, -1, false, false, nullptr};
uint16_t ordnance_sprite = 0;

namespace {

constexpr uint16_t TARGET_PHOTO_BYTE = 7;  // byte of a MissionTargetRec naming a PHOTO shape
constexpr uint16_t THEATRE_WITH_EXTRAS = 6;
constexpr uint16_t ORDNANCE_ICONS_MAX = SORTY_ORDNANCE_ICONS_LEN / 4;
constexpr uint8_t GFX_CONTEXT_BYTES = 32;

uint16_t pilot_u16(uint16_t field) { return comm_u16(uint16_t(COMM_PILOT + field)); }

uint16_t theatre() { return pilot_u16(PILOT_THEATRE_AT); }

// The countdown variables: -1 (off) when not set.
int32_t countdown_env(const char *name) {
  const char *v = std::getenv(name);
  return v ? sorty_decimal(v) : -1;
}

// Moves one blob field between the block and the segment in the direction
// of blob_dir. Safety: a field that would reach into the PilotRecord is
// refused by the mover; the mission cannot be used then.
void blob_field(uint16_t off, uint16_t size) {
  const bool to_blob = dg_u16(SORTY_BLOB_DIR) == 0;
  if (!blob_pack_move(SORTY_BLOB_CURSOR, cur_dgroup, off, size, 1, to_blob))
    host_fatal("SORTY: mission records: a field at DS:%04X reaches past the mission block", unsigned(off));
}

void blob_cursor_to_block() {
  dg_w16(SORTY_BLOB_CURSOR_OFF, uint16_t(dg_u16(SORTY_COMM_FP) + COMM_MISSION_BLOB));
  dg_w16(SORTY_BLOB_CURSOR_SEG, dg_u16(SORTY_COMM_FP + 2));
}

// A bank that cannot be read keeps the program's own message; a damaged
// one adds what is wrong with it.
[[noreturn]] void bank_error(const char *shown, const char *file, const BankFault &why) {
  char missing[64], msg[240];
  std::snprintf(missing, sizeof missing, "%s: cannot be read", file);
  if (std::strcmp(why.text, missing) == 0) load_error_msg(shown);
  std::snprintf(msg, sizeof msg, "%s (%s)", shown, why.text);
  load_error_msg(msg);
}

ShapeBank load_bank(const char *file, const char *shown, uint16_t max_shapes, int slot) {
  dg_w32(SORTY_FILE_SIZE, 0);
  ShapeBank b;
  BankFault why;
  if (!r3d_bank_load(file, max_shapes, &b, &why)) bank_error(shown, file, why);
  dg_w32(SORTY_FILE_SIZE, b.bytes);
  r3d_bank_install(slot, b);
  return b;
}

// Safety: a theatre file the checked reader refuses (a short file, a
// tile type past the tables, more than 32 types a level, records past the
// 3500 bytes, a wrong magic word, which the original did not look at)
// ends the run with what is wrong, rather than write past the tables the
// terrain pass indexes.
void terrain_error(TerrainRead r, const char *path, const TerrainFault &why) {
  if (r == TERRAIN_MISSING) host_fatal("SORTY: cannot open %s", path);
  host_fatal("SORTY: %s", why.text);
}

// The terrain records are large; they live here rather than in a frame
// the exit may cross.
TerrainTiles g_tiles;
TerrainScenery g_scenery;

}  // namespace

int32_t sorty_decimal(const char *text) {
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + uint32_t(*p++ - '0');
  return int32_t(neg ? 0u - v : v);
}

int sorty_main(const char *) {
  placeholder_note_sorty_pass();
  if (!sim_test.active) {
    sim_test.frames = countdown_env("K390_SORTY_FRAMES");
    sim_test.select = countdown_env("K390_SORTY_SELECT");
    sim_test.dive = countdown_env("K390_SORTY_DIVE");
  }
  sorty_start();
}

void sorty_start() {
  const uint16_t seg = comm_seg();
  dg_w16(SORTY_COMM_FP, 0);
  dg_w16(SORTY_COMM_FP + 2, seg);
  dg_w16(SORTY_PILOT_FP, COMM_PILOT);
  dg_w16(SORTY_PILOT_FP + 2, seg);
  break_hook_install();
  const bool joystick = (comm_u16(COMM_INPUT_DEVICES) & 1) != 0;
  if (joystick) {
    uint8_t calib[JOY_CALIB_BYTES];
    mem_read(seg, COMM_JOY_CALIB, calib, JOY_CALIB_BYTES);
    joy_set_calib(calib);
  } else {
    dg_w16(SORTY_JOY_XY, 0x8080);
  }
  gfx_pages_init();
  page_select_1();
  gfxlib_mode_init('M');
  dg_w16(SORTY_ART_SEG, comm_u16(COMM_OFFSCREEN_SEG));

  sim_init();
  sim_calls.hud_draw_store_counts();
  sim_run();

  if (joystick && plat_ds()->joy_block)
    mem_copy_from(cur_dgroup, plat_ds()->joy_block, seg, COMM_JOY_CALIB, COMM_JOY_CALIB_LEN);
  break_hook_remove();
  const uint8_t code = dg_u8(SORTY_EXIT_CODE);
  if (code != 0) exit_fn(code);
  tm_set_mode3();
  exit_fn(0);
}

void gfx_pages_init() {
  const uint16_t screen = gfx_alloc(0);
  dg_w16(SORTY_PAGE_SEG_TAB, screen);
  dg_w16(SORTY_R3D_PAGE_SEG, screen);
  const uint16_t page1 = gfx_alloc(1);
  dg_w16(SORTY_PAGE_SEG_TAB + 2, page1);
  page_seg_set(1, page1);
  const uint16_t page2 = comm_u16(COMM_OFFSCREEN_SEG);
  dg_w16(SORTY_PAGE_SEG_TAB + 4, page2);
  page_seg_set(2, page2);
}

void sorty_theatre_name(const char *ext, char *host, size_t host_len) {
  const uint16_t buf = dg_u16(SORTY_THEATRE_PATH);
  uint16_t i = 0;
  // The extension replaces everything from the first dot; a name without
  // one takes it at its end. Safety: the buffer's 13 bytes hold an 8.3
  // name; a longer base is cut there.
  while (i < 8) {
    const uint8_t c = dg_u8(uint16_t(buf + i));
    if (c == 0 || c == '.') break;
    i++;
  }
  for (const char *e = ext; *e && i < SORTY_THEATRE_PATH_LEN - 1; e++) dg_w8(uint16_t(buf + i++), uint8_t(*e));
  dg_w8(uint16_t(buf + i), 0);
  size_t n = 0;
  for (; n + 1 < host_len && n < SORTY_THEATRE_PATH_LEN; n++) {
    host[n] = char(dg_u8(uint16_t(buf + n)));
    if (!host[n]) break;
  }
  if (host_len) host[n < host_len ? n : host_len - 1] = 0;
}

void wld_blob_fields() {
  blob_field(SORTY_WRECK_SHAPE_HARD, 1);
  blob_field(SORTY_WRECK_SHAPE_SOFT, 1);
  blob_field(SORTY_SITE_COUNT, 2);
  // Safety: the program trusts the counts it reads; one past the record
  // arrays' room ends the run here instead of overwriting the segment.
  const uint16_t sites = dg_u16(SORTY_SITE_COUNT);
  if (sites > SORTY_SITE_REC_MAX)
    host_fatal("SORTY: mission records: %u sites, room for %u", unsigned(sites), unsigned(SORTY_SITE_REC_MAX));
  blob_field(SORTY_THREAT_SITE_COUNT, 2);
  blob_field(SORTY_SITE_SPLIT, 2);
  blob_field(SORTY_SITE_REC, uint16_t(SORTY_SITE_REC_SIZE * sites));
  blob_field(SORTY_UNIT_COUNT, 2);
  const uint16_t units = dg_u16(SORTY_UNIT_COUNT);
  if (units > SORTY_UNIT_REC_MAX)
    host_fatal("SORTY: mission records: %u units, room for %u", unsigned(units), unsigned(SORTY_UNIT_REC_MAX));
  blob_field(SORTY_UNIT_REC, uint16_t(SORTY_UNIT_REC_SIZE * units));
  blob_field(SORTY_CLASS_KIND, BLOB_CLASS_KIND_LEN);
  blob_field(SORTY_CLASS_TABLE2, BLOB_CLASS_TABLE2_LEN);
  blob_field(SORTY_STRING_POOL, BLOB_STRING_POOL_LEN);
  blob_field(SORTY_TERRAIN_CLASS_GRID, BLOB_TERRAIN_GRID_LEN);
  blob_field(SORTY_TARGET_TIME, 2);
  blob_field(SORTY_SPECIAL_UNIT, 2);
  blob_field(SORTY_WAYPOINTS, BLOB_WAYPOINTS_LEN);
  blob_field(SORTY_MISSION_TARGETS, BLOB_MISSION_TARGETS_LEN);
}

void mission_world_import() {
  blob_cursor_to_block();
  dg_w16(SORTY_BLOB_DIR, 1);
  wld_blob_fields();

  uint8_t pool[BLOB_STRING_POOL_LEN];
  uint16_t table[BLOB_STRING_TABLE_LEN];
  mem_read(cur_dgroup, SORTY_STRING_POOL, pool, sizeof pool);
  for (uint16_t i = 0; i < BLOB_STRING_TABLE_LEN; i++) table[i] = dg_u16(uint16_t(SORTY_NAME_TABLE + 2 * i));
  blob_name_table(pool, SORTY_STRING_POOL, table);
  for (uint16_t i = 0; i < BLOB_STRING_TABLE_LEN; i++) dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * i), table[i]);

  // Take-off on the primary record's base.
  const uint16_t s = dg_u16(SORTY_MISSION_TARGET_PRIMARY + MTARGET_REC_BASE);
  // Safety: a base past the sites read would place the aircraft from
  // bytes that are no site; it stays where the image put it.
  if (s >= dg_u16(SORTY_SITE_COUNT)) return;
  const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, s);
  dg_w32(SORTY_OWN_X32, uint32_t(dg_u16(uint16_t(rec + SITE_X))) * 32u + 2u);
  dg_w32(SORTY_OWN_Z32, uint32_t(uint16_t(0x8000 - dg_u16(uint16_t(rec + SITE_Z)))) * 32u);
}

void load_glsmr_3dx() {
  const ShapeBank b = load_bank("glsmr.3dx", "Load Error on GLSMR.3DX", R3D_BANK_SHAPES_MAX, 0);
  for (uint16_t k = 0; k < b.shape_count; k++) {
    dg_w8(uint16_t(SORTY_GLSMR_CLASS + k), r3d_shape_class(b, k));
    dg_w8(uint16_t(SORTY_GLSMR_TV_CLASS + k), 6);
  }
}

void load_3dg_terrain() {
  char path[SORTY_THEATRE_PATH_LEN + 1];
  sorty_theatre_name(".3dG", path, sizeof path);
  TerrainFault why;
  const TerrainRead r = terrain_3dg_read(path, &g_tiles, &why);
  if (r != TERRAIN_OK) terrain_error(r, path, why);
  terrain_store_sorty(&g_tiles, nullptr);
  // The file's level-4 map is read over; the theatre's own comes from the
  // program image.
  const uint16_t t = theatre();
  mem_copy_from(cur_dgroup, uint16_t(SORTY_THEATRE_BLOCKS + SORTY_THEATRE_BLOCKS_SIZE * t), cur_dgroup,
                SORTY_TILES_L4, SORTY_THEATRE_BLOCKS_SIZE);
}

void load_3dx_banks(uint16_t) {
  char path[SORTY_THEATRE_PATH_LEN + 1];
  sorty_theatre_name(".3DX", path, sizeof path);
  const ShapeBank th = load_bank(path, "Load Error on *.3DX", R3D_THEATRE_SHAPES_MAX, 1);
  const uint16_t n = th.shape_count;
  dg_w16(SORTY_THEATRE_SHAPE_COUNT, n);
  for (uint16_t k = 0; k < n; k++) {
    const uint8_t c = r3d_shape_class(th, k);
    dg_w8(uint16_t(SORTY_THEATRE_CLASS + k), c);
    dg_w8(uint16_t(SORTY_SHAPE_CLASS + k), c);
    dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * k), uint16_t(SHAPE_ID_SCENERY + k));
  }
  const ShapeBank ph = load_bank("photo.3dx", "Load Error on PHOTO.3DX", R3D_BANK_SHAPES_MAX, 2);
  for (uint16_t k = 0; k < ph.shape_count; k++) dg_w8(uint16_t(SORTY_PHOTO_CLASS + k), r3d_shape_class(ph, k));

  // The named targets take the scenery indexes after the theatre's shapes;
  // a target without a PHOTO shape takes none. The bank check keeps n at
  // 126 at most, so both fit the 128 entries.
  uint16_t i = n;
  for (uint16_t rec : {SORTY_MISSION_TARGET_PRIMARY, SORTY_MISSION_TARGET_SECONDARY}) {
    const uint8_t p = dg_u8(uint16_t(rec + TARGET_PHOTO_BYTE));
    if (p == 0) continue;
    // Safety: PHOTO classes are 128 bytes; a shape number past them reads 0.
    const uint8_t c = p < SORTY_PHOTO_CLASS_LEN ? dg_u8(uint16_t(SORTY_PHOTO_CLASS + p)) : 0;
    dg_w8(uint16_t(SORTY_SHAPE_CLASS + i), c);
    dg_w16(uint16_t(SORTY_SCENERY_IDS + 2 * i), uint16_t(0x200 + p));
    i++;
  }
  if (theatre() == THEATRE_WITH_EXTRAS) {
    dg_w16(SORTY_SCENERY_IDS + 2 * 0x59, 0x20D);
    dg_w8(SORTY_SHAPE_CLASS + 0x59, dg_u8(SORTY_PHOTO_CLASS + 0x0D));
    dg_w16(SORTY_SCENERY_IDS + 2 * 0x05, 0x20A);
    dg_w8(SORTY_SHAPE_CLASS + 0x05, dg_u8(SORTY_PHOTO_CLASS + 0x0A));
  }
}

void load_3dt_scenery(uint16_t) {
  char path[SORTY_THEATRE_PATH_LEN + 1];
  sorty_theatre_name(".3dT", path, sizeof path);
  TerrainFault why;
  const TerrainRead r = terrain_3dt_read(path, &g_scenery, &why);
  if (r != TERRAIN_OK) terrain_error(r, path, why);
  terrain_store_sorty(nullptr, &g_scenery);
}

void sim_init() {
  mission_world_import();
  load_glsmr_3dx();

  const uint16_t t = theatre();
  // Safety: the theatre indexes the image's name, palette and tile-map
  // tables of nine theatres; another number cannot be flown.
  if (t >= SORTY_THEATRE_COUNT)
    host_fatal("SORTY: pilot record: theatre %u, there are %u", unsigned(t), unsigned(SORTY_THEATRE_COUNT));
  const uint16_t buf = dg_u16(SORTY_THEATRE_PATH);
  const uint16_t name = dg_u16(uint16_t(SORTY_THEATRE_NAMES + 2 * t));
  uint16_t i = 0;
  for (; i < SORTY_THEATRE_PATH_LEN - 1; i++) {
    const uint8_t c = dg_u8(uint16_t(name + i));
    if (!c) break;
    dg_w8(uint16_t(buf + i), c);
  }
  dg_w8(uint16_t(buf + i), 0);

  load_3dg_terrain();
  load_3dx_banks(buf);
  load_3dt_scenery(buf);
  dg_w16(SORTY_WORD_0CA8, 0);

  uint32_t size = 0;
  const uint16_t speech = platform_load_file_paras("speech.390", &size);
  dg_w32(SORTY_FILE_SIZE, size);
  dg_w16(SORTY_SPEECH_SEG, speech);
  if (speech) sim_calls.sim_snd_cmd(40, speech, uint16_t(size), uint16_t(size >> 16));

  screen_off();
  const uint8_t night = comm_u8(COMM_NIGHT);
  dg_w16(SORTY_NIGHT_FLAG, night);
  dg_w8(SORTY_PAL_KIND, dg_u8(uint16_t(SORTY_THEATRE_PAL_KIND + t)));
  dg_w16(SORTY_DAY_COCKPIT, night == 0 ? 1 : 0);
  dg_w8(SORTY_PAL_FLAGS_DONE, 1);
  sim_calls.pal_flight_load();

  sim_calls.gfx_set_fg(0);
  fill_rows_far(dg_u16(SORTY_GFX_CTX_PTR0), 0, 0, 319, 91);
  fill_rows_far(dg_u16(SORTY_GFX_CTX_PTR1), 0, 0, 319, 91);

  const uint16_t pit = dos_open("256pit.PIC", 0);
  pic_to_page(pit, 2);
  dos_close(pit);
  sim_calls.viv_mac_pit_loaded();

  ordnance_panel_build();
  sim_calls.gfx_restore_rect(0, 91, 320, 109);
  cockpit_daynight_recolor();
}

void ordnance_panel_build() {
  const uint16_t h = dos_open("ordnance.pic", 0);
  pic_to_page(h, 1);
  dos_close(h);
  const uint16_t bays = pilot_u16(PILOT_BAY_OPTION_AT) != 0 ? 2 : 4;
  for (uint16_t b = 0; b < bays; b++) {
    const uint16_t s = comm_u16(uint16_t(COMM_BAY_STORE + 2 * b));
    // Safety: a store or icon number past the image's tables draws no icon.
    if (s >= SORTY_STORE_REC_MAX) continue;
    const uint16_t k = dg_u16(uint16_t(sorty_rec(SORTY_STORE_REC, SORTY_STORE_REC_SIZE, s) + STORE_ICON));
    if (k >= ORDNANCE_ICONS_MAX) continue;
    const uint16_t x = dg_u16(uint16_t(SORTY_ORDNANCE_ICONS + 4 * k));
    const uint16_t y = dg_u16(uint16_t(SORTY_ORDNANCE_ICONS + 4 * k + 2));
    blit_rect(1, x, y, 2, 169, uint16_t(110 + 15 * b), 77, 15);
  }
  color_set(47);
  page_select(2);
  const int16_t rule[4] = {169, 245, 110, 110};
  for (int j = 0; j < 4; j++) dg_w16(uint16_t(SORTY_LINE2D + 2 * j), uint16_t(rule[j]));
  line_clip_far();
  page_select(1);
  if (pool_init()) {
    ordnance_sprite = sprite_grab(2, 169, 110, 77, 60);
    if (ordnance_sprite) pool_free();
  }
}

void cockpit_daynight_recolor() {
  sim_calls.hud_color_init_far();
  uint8_t ctx[GFX_CONTEXT_BYTES];
  mem_read(cur_dgroup, dg_u16(SORTY_SAVE_CTX_PTR), ctx, sizeof ctx);
  const bool day = dg_u16(SORTY_DAY_COCKPIT) != 0;
  const uint16_t from = day ? 15 : 10, to = day ? 10 : 15;
  rect_recolor(ctx, 0, 0, 140, 29, from, to);
  rect_recolor(ctx, 0, 30, 64, 37, from, to);
  rect_recolor(ctx, 38, 75, 91, 87, from, to);
}

void cockpit_palette_refresh() {
  sim_calls.pal_flight_load();
  cockpit_daynight_recolor();
}

void load_error_msg(const char *text) {
  sim_calls.hud_text(0, 96, 15, text);
  host_fatal("SORTY: %s", text);
}

// The flight program from its entry: a communication block the test fills
// and a synthetic theatre in a temporary game folder. Start-up places the
// banks, tiles, scenery and mission records; the frame loop runs its
// frames at the paced rate and ends with the result, the final position
// and the event log in the block; damaged theatre files are refused by
// name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/game_folder.h"
#include "fixtures/pic_encoder.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/simtest.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"
#include "render3d/terrain_file.h"

namespace {

constexpr uint16_t NAME_BUF = 0x0200, NAME_TH = 0x0210, CTX = 0x0300;
constexpr uint8_t PAL_KIND_TH = 5;
constexpr uint8_t SECONDARY_PHOTO = 1;
// Bays carry stores 3 and 4 in turn, whose icons 2 and 5 lie at these
// places of ordnance.pic, away from the recoloured cockpit rectangles.
constexpr uint16_t STORES[2] = {3, 4}, ICONS[2] = {2, 5};
constexpr uint16_t ICON_X[2] = {200, 100}, ICON_Y[2] = {50, 150};

// What the frame step saw: the host tick of each frame and the segment
// at the first one.
struct StepLog {
  int frames = 0;
  std::vector<uint64_t> ticks;
  std::vector<uint8_t> seg;
  std::vector<uint8_t> page2;
  uint16_t sprite = 0;
};
StepLog g_step;

// Stands in for the world step: derives the map position from the fine
// one and counts the mission clock in frames.
void step_hook() {
  g_step.frames++;
  g_step.ticks.push_back(host_ticks());
  if (g_step.frames == 1) {
    g_step.seg.resize(0x10000);
    mem_read(cur_dgroup, 0, g_step.seg.data(), 0x10000);
    g_step.sprite = ordnance_sprite;
    g_step.page2.resize(64000);
    mem_read(comm_u16(COMM_OFFSCREEN_SEG), 0, g_step.page2.data(), 64000);
  }
  dg_w16(SORTY_OWN_X, uint16_t((dg_s32(SORTY_OWN_X32) + 16) >> 5));
  dg_w16(SORTY_OWN_Z, sorty_own_z(dg_s32(SORTY_OWN_Z32)));
  dg_w16(SORTY_MISSION_CLOCK, uint16_t(g_step.frames));
}

uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

struct Sorty : ::testing::Test {
  std::string dir;
  FxTheatre th = fx_theatre();
  FxBytes blob;
  uint8_t exit_code = 0x81;
  uint16_t theatre_no = 0;
  uint8_t night = 0;
  uint16_t bay_option = 0;
  const std::vector<uint8_t> pit_px = fx_pic_image(3), ord_px = fx_pic_image(1);

  FxGameFolderOptions options() {
    FxGameFolderOptions o;
    o.spec[PROG_SORTY] = fx_sorty_spec();
    o.lz91[PROG_SORTY] = false;
    o.plant(PROG_SORTY, SORTY_EXIT_CODE, {exit_code});
    o.plant(PROG_SORTY, SORTY_THEATRE_PATH, {uint8_t(NAME_BUF), uint8_t(NAME_BUF >> 8)});
    std::vector<uint8_t> names;
    for (int t = 0; t < SORTY_THEATRE_COUNT; t++) names.insert(names.end(), {uint8_t(NAME_TH), uint8_t(NAME_TH >> 8)});
    o.plant(PROG_SORTY, SORTY_THEATRE_NAMES, names);
    o.plant(PROG_SORTY, NAME_TH, {'T', 'H', 0});
    o.plant(PROG_SORTY, SORTY_THEATRE_PAL_KIND, {PAL_KIND_TH});
    std::vector<uint8_t> block(64);
    for (int i = 0; i < 64; i++) block[size_t(i)] = uint8_t(0x40 + i);
    o.plant(PROG_SORTY, SORTY_THEATRE_BLOCKS, block);
    // One drawing context for the cockpit pages: page 1, the whole screen.
    std::vector<uint8_t> ctx(32, 0);
    ctx[GC_PAGE] = 1;
    ctx[GC_CLIP_BOTTOM] = 199;
    ctx[GC_CLIP_RIGHT] = 0x3F;
    ctx[GC_CLIP_RIGHT + 1] = 1;
    o.plant(PROG_SORTY, CTX, ctx);
    for (int j = 0; j < 2; j++) {
      o.plant(PROG_SORTY, uint16_t(SORTY_STORE_REC + SORTY_STORE_REC_SIZE * STORES[j] + STORE_ICON),
              {uint8_t(ICONS[j]), 0});
      o.plant(PROG_SORTY, uint16_t(SORTY_ORDNANCE_ICONS + 4 * ICONS[j]),
              {uint8_t(ICON_X[j]), 0, uint8_t(ICON_Y[j]), 0});
    }
    // PHOTO classes past the bank's two shapes, for theatre 6's extra ids.
    o.plant(PROG_SORTY, SORTY_PHOTO_CLASS + 0x0A, {0x31});
    o.plant(PROG_SORTY, SORTY_PHOTO_CLASS + 0x0D, {0x32});
    for (uint16_t p : {SORTY_GFX_CTX_PTR0, SORTY_GFX_CTX_PTR1, SORTY_SAVE_CTX_PTR})
      o.plant(PROG_SORTY, p, {uint8_t(CTX), uint8_t(CTX >> 8)});
    return o;
  }

  void SetUp() override {
    // A take-off base at x 100h, z 7000h.
    th.blob.sites[th.blob.target_base[0]].x = 0x100;
    th.blob.sites[th.blob.target_base[0]].z = 0x7000;
    blob = fx_blob_bytes(th.blob);
    blob[blob_mission_targets_at(uint32_t(th.blob.sites.size()), th.blob.unit_count) + MTARGET_REC_SIZE + 7] =
        SECONDARY_PHOTO;
    g_step = StepLog();
    for (const char *v : {"K390_SORTY_FRAMES", "K390_SORTY_SELECT", "K390_SORTY_DIVE", "K390_SORTY_END",
                          "K390_SORTY_SITE"})
      unsetenv(v);
    sim_test = SimTest{false, false, -1, -1, -1, false, false, nullptr};
    sim_calls = sim_calls_neutral();
    sim_calls.sim_frame_step = step_hook;
  }

  // Writes the folder and brings up the machine with the block filled.
  void machine() {
    dir = fx_game_folder(options());
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(fx_theatre_write(dir, "TH", th));
    ASSERT_TRUE(fx_game_add_file(dir, "256PIT.PIC", fx_pic_encode(pit_px.data())));
    ASSERT_TRUE(fx_game_add_file(dir, "ORDNANCE.PIC", fx_pic_encode(ord_px.data())));
    setenv("K390_VCLOCK", "1", 1);
    HostOptions o;
    host_options_default(&o);
    o.game_dir = dir.c_str();
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
    mem_init_machine();
    vga_init();
    platform_init();
    prog_comm_init();
    plat_image_optional = false;
    prog_use_stubs = false;
    mem_write(comm_seg(), COMM_MISSION_BLOB, blob.data(), blob.size());
    comm_w16(COMM_PILOT + PILOT_THEATRE_AT, theatre_no);
    comm_w16(COMM_INPUT_DEVICES, 0);
    comm_w8(COMM_NIGHT, night);
    comm_w16(COMM_FLIGHT_RESULT, 0x55);
    comm_w16(COMM_PILOT + PILOT_BAY_OPTION_AT, bay_option);
    for (uint16_t b = 0; b < COMM_BAYS; b++) comm_w16(uint16_t(COMM_BAY_STORE + 2 * b), STORES[b & 1]);
    comm_w16(COMM_OFFSCREEN_SEG, gfx_alloc(1));
  }

  void TearDown() override {
    sim_calls = sim_calls_neutral();
    if (!dir.empty()) {
      host_shutdown();
      fx_remove_tree(dir);
    }
    unsetenv("K390_VCLOCK");
    unsetenv("K390_SORTY_FRAMES");
    unsetenv("K390_SORTY_END");
  }

  uint8_t seg8(uint16_t off) const { return g_step.seg[off]; }
  uint16_t seg16(uint16_t off) const { return le16(g_step.seg, off); }
};

TEST_F(Sorty, StartUpPlacesTheTheatreAndTheMission) {
  machine();
  setenv("K390_SORTY_FRAMES", "0", 1);
  EXPECT_EQ(platform_exec(PROG_SORTY, sorty_main, ""), exit_code);
  ASSERT_EQ(g_step.frames, 1);

  // Far pointers into the block.
  EXPECT_EQ(seg16(SORTY_COMM_FP), 0);
  EXPECT_EQ(seg16(SORTY_COMM_FP + 2), comm_seg());
  EXPECT_EQ(seg16(SORTY_PILOT_FP), COMM_PILOT);
  EXPECT_EQ(seg16(SORTY_JOY_XY), 0x8080);  // no joystick

  // Banks and their class tables.
  for (int b = 0; b < 3; b++) EXPECT_NE(seg16(uint16_t(SORTY_BANK_SEG + 2 * b)), 0) << b;
  for (size_t k = 0; k < th.glsmr.shapes.size(); k++) {
    EXPECT_EQ(seg8(uint16_t(SORTY_GLSMR_CLASS + k)), th.glsmr.shapes[k].class_byte) << k;
    EXPECT_EQ(seg8(uint16_t(SORTY_GLSMR_TV_CLASS + k)), 6) << k;
  }
  const uint16_t n = uint16_t(th.theatre.shapes.size());
  EXPECT_EQ(seg16(SORTY_THEATRE_SHAPE_COUNT), n);
  for (uint16_t k = 0; k < n; k++) {
    EXPECT_EQ(seg8(uint16_t(SORTY_THEATRE_CLASS + k)), th.theatre.shapes[k].class_byte) << k;
    EXPECT_EQ(seg8(uint16_t(SORTY_SHAPE_CLASS + k)), th.theatre.shapes[k].class_byte) << k;
    EXPECT_EQ(seg16(uint16_t(SORTY_SCENERY_IDS + 2 * k)), 0x100 + k) << k;
  }
  for (size_t k = 0; k < th.photo.shapes.size(); k++)
    EXPECT_EQ(seg8(uint16_t(SORTY_PHOTO_CLASS + k)), th.photo.shapes[k].class_byte) << k;
  // The primary target names no PHOTO shape, so the secondary takes index n.
  ASSERT_GT(th.photo.shapes.size(), size_t(SECONDARY_PHOTO));
  EXPECT_EQ(seg16(uint16_t(SORTY_SCENERY_IDS + 2 * n)), 0x200 + SECONDARY_PHOTO);
  EXPECT_EQ(seg8(uint16_t(SORTY_SHAPE_CLASS + n)), th.photo.shapes[SECONDARY_PHOTO].class_byte);

  // Tiles: the file's level-3 map and child tables, the image's level-4 map.
  const struct {
    uint16_t at, file, len;
  } tiles[] = {{SORTY_TILES_L3, T3DG_L3, TERRAIN_L3_LEN},
               {SORTY_CHILD_TILES_3, T3DG_CHILD2, TERRAIN_CHILD_LEN},
               {SORTY_CHILD_TILES_2, T3DG_CHILD1, TERRAIN_CHILD_LEN},
               {SORTY_CHILD_TILES_1, T3DG_CHILD0, TERRAIN_CHILD_LEN}};
  for (const auto &t : tiles)
    for (uint16_t i = 0; i < t.len; i++) ASSERT_EQ(seg8(uint16_t(t.at + i)), th.g3[t.file + i]) << t.at << " " << i;
  for (uint16_t i = 0; i < 64; i++) EXPECT_EQ(seg8(uint16_t(SORTY_TILES_L4 + i)), 0x40 + i) << i;

  // Scenery: walk the .3DT as the loader stores it, 8 file bytes to 7.
  size_t at = 2;
  uint16_t types[TERRAIN_LEVELS];
  for (int l = 0; l < TERRAIN_LEVELS; l++, at += 2) {
    types[l] = le16(th.t3, at);
    EXPECT_EQ(seg16(uint16_t(SORTY_SCENERY_LEVELS + 2 * l)), types[l]) << l;
  }
  std::vector<uint16_t> counts;
  for (int l = 0; l < TERRAIN_LEVELS; l++)
    for (int t = 0; t < types[l]; t++, at += 2) {
      counts.push_back(le16(th.t3, at));
      EXPECT_EQ(seg16(uint16_t(SORTY_SCENERY_COUNTS + 64 * l + 2 * t)), counts.back());
    }
  uint16_t p = SORTY_SCENERY_REC;
  size_t c = 0;
  int objects = 0;
  for (int l = 0; l < TERRAIN_LEVELS; l++)
    for (int t = 0; t < types[l]; t++) {
      EXPECT_EQ(seg16(uint16_t(SORTY_SCENERY_LIST + 64 * l + 2 * t)), p) << l << " " << t;
      for (uint16_t j = 0; j < counts[c]; j++, at += 8, p += 7, objects++) {
        for (int w = 0; w < 3; w++) EXPECT_EQ(seg16(uint16_t(p + 2 * w)), le16(th.t3, at + 2 * size_t(w)));
        EXPECT_EQ(seg8(uint16_t(p + 6)), th.t3[at + 6]);
      }
      c++;
    }
  EXPECT_GT(objects, 0);

  // Mission records at their offsets.
  const uint16_t sites = uint16_t(th.blob.sites.size());
  EXPECT_EQ(seg16(SORTY_SITE_COUNT), sites);
  EXPECT_EQ(seg16(SORTY_THREAT_SITE_COUNT), th.blob.threat_sites);
  for (uint16_t i = 0; i < SITE_REC_SIZE * sites; i++) ASSERT_EQ(seg8(uint16_t(SORTY_SITE_REC + i)), blob[BLOB_SITES + i]);
  EXPECT_EQ(seg16(SORTY_UNIT_COUNT), th.blob.unit_count);
  for (uint16_t i = 0; i < th.blob.pool.size(); i++) EXPECT_EQ(seg8(uint16_t(SORTY_STRING_POOL + i)), th.blob.pool[i]);
  const size_t mt = blob_mission_targets_at(sites, th.blob.unit_count);
  for (uint16_t i = 0; i < BLOB_MISSION_TARGETS_LEN; i++) EXPECT_EQ(seg8(uint16_t(SORTY_MISSION_TARGETS + i)), blob[mt + i]);
  // Names over "BASE", "SAM", "DEPOT" and then the zero bytes of the pool.
  const uint16_t names[6] = {0xDFEA, 0xDFEF, 0xDFF3, 0xDFF9, 0xDFFA, 0xDFFB};
  for (int i = 0; i < 6; i++) EXPECT_EQ(seg16(uint16_t(SORTY_NAME_TABLE + 2 * i)), names[i]) << i;
  // Take-off at x 100h, z 7000h.
  EXPECT_EQ(le16(g_step.seg, SORTY_OWN_X32) + (uint32_t(le16(g_step.seg, SORTY_OWN_X32 + 2)) << 16),
            0x2002u);
  EXPECT_EQ(le16(g_step.seg, SORTY_OWN_Z32) + (uint32_t(le16(g_step.seg, SORTY_OWN_Z32 + 2)) << 16), 0x20000u);

  // Day mission: day cockpit colours, the theatre's palette kind.
  EXPECT_EQ(seg16(SORTY_NIGHT_FLAG), 0);
  EXPECT_EQ(seg16(SORTY_DAY_COCKPIT), 1);
  EXPECT_EQ(seg8(SORTY_PAL_KIND), PAL_KIND_TH);
  EXPECT_EQ(seg8(SORTY_PAL_FLAGS_DONE), 1);
  EXPECT_EQ(seg8(SORTY_TIMER_ON), 1);
  EXPECT_FALSE(timer_installed());
}

TEST_F(Sorty, TheatreSixShowsPhotoShapesAtTwoIndexesAtNight) {
  theatre_no = 6;
  night = 1;
  machine();
  setenv("K390_SORTY_FRAMES", "0", 1);
  EXPECT_EQ(platform_exec(PROG_SORTY, sorty_main, ""), exit_code);
  ASSERT_EQ(g_step.frames, 1);
  // Applied after the named target took index n.
  const uint16_t n = uint16_t(th.theatre.shapes.size());
  EXPECT_EQ(seg16(uint16_t(SORTY_SCENERY_IDS + 2 * n)), 0x200 + SECONDARY_PHOTO);
  EXPECT_EQ(seg16(SORTY_SCENERY_IDS + 2 * 0x05), 0x20A);
  EXPECT_EQ(seg8(SORTY_SHAPE_CLASS + 0x05), 0x31);
  EXPECT_EQ(seg16(SORTY_SCENERY_IDS + 2 * 0x59), 0x20D);
  EXPECT_EQ(seg8(SORTY_SHAPE_CLASS + 0x59), 0x32);
  EXPECT_EQ(seg16(SORTY_NIGHT_FLAG), 1);
  EXPECT_EQ(seg16(SORTY_DAY_COCKPIT), 0);
  EXPECT_EQ(seg8(SORTY_PAL_KIND), 0);  // theatre 6's kind in the image
}

TEST_F(Sorty, OrdnancePanelDrawsOneIconPerBay) {
  for (uint16_t option : {0, 1}) {
    SCOPED_TRACE(option);
    bay_option = option;
    g_step = StepLog();
    machine();
    setenv("K390_SORTY_FRAMES", "0", 1);
    EXPECT_EQ(platform_exec(PROG_SORTY, sorty_main, ""), exit_code);
    ASSERT_EQ(g_step.page2.size(), 64000u);
    EXPECT_NE(g_step.sprite, 0);
    EXPECT_EQ(ordnance_sprite, 0);  // freed at the end of the flight
    // Bay b's icon, 77 x 15, at (169, 110 + 15 b); row 110 carries the
    // rule line, so the rows below it are compared. With the option only
    // two bays are drawn and the cockpit picture shows below them.
    const int drawn = option ? 2 : 4;
    int differ = 0;  // places where the icon and the picture tell apart
    for (int b = 0; b < 4; b++)
      for (int y = 1; y < 15; y++)
        for (int x = 0; x < 77; x++) {
          const size_t at = size_t(110 + 15 * b + y) * 320 + size_t(169 + x);
          const size_t src = size_t(ICON_Y[b & 1] + y) * 320 + size_t(ICON_X[b & 1] + x);
          ASSERT_EQ(g_step.page2[at], b < drawn ? ord_px[src] : pit_px[at]) << b << " " << x << " " << y;
          differ += ord_px[src] != pit_px[at];
        }
    EXPECT_GT(differ, 1000);
    host_shutdown();
    fx_remove_tree(dir);
    dir.clear();
  }
}

TEST_F(Sorty, FramesRunPacedAndTheEndIsWrittenBack) {
  machine();
  host_set_frame_ticks(3);
  setenv("K390_SORTY_FRAMES", "4", 1);  // acts on the fifth frame
  setenv("K390_SORTY_END", "1", 1);     // ground contact
  EXPECT_EQ(platform_exec(PROG_SORTY, sorty_main, ""), exit_code);
  ASSERT_EQ(g_step.frames, 5);
  for (size_t i = 1; i < g_step.ticks.size(); i++) EXPECT_EQ(g_step.ticks[i] - g_step.ticks[i - 1], 3u) << i;

  EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), 1);
  EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 0x55);  // only a landing sets it
  EXPECT_EQ(comm_u16(COMM_FINAL_X), 0x100);
  EXPECT_EQ(comm_u16(COMM_FINAL_Z), 0x7000);
  EXPECT_EQ(comm_u16(COMM_DAMAGE_MASK), 0);
  EXPECT_EQ(comm_u16(COMM_HITS_TAKEN), 0);
  // The blob goes back as it came, then the log: one end mark at clock 5,
  // x 100h >> 7, z 7000h >> 7, and the next slot's code cleared.
  for (size_t i = 0; i < blob.size(); i++) ASSERT_EQ(comm_u8(uint16_t(COMM_MISSION_BLOB + i)), blob[i]) << i;
  const uint16_t log = uint16_t(COMM_MISSION_BLOB + blob.size());
  const uint8_t first[6] = {5, 0, 0x02, 0xE0, EVENT_MISSION_MARK, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(comm_u8(uint16_t(log + i)), first[i]) << i;
  EXPECT_EQ(comm_u8(uint16_t(log + 6 + 4)), 0);
}

TEST_F(Sorty, QuitEndsWithTextModeAndNothingWritten) {
  exit_code = 0;
  machine();
  comm_w16(COMM_FINAL_X, 0x1234);
  setenv("K390_SORTY_FRAMES", "1", 1);
  EXPECT_EQ(platform_exec(PROG_SORTY, sorty_main, ""), 0);
  EXPECT_EQ(g_step.frames, 2);
  EXPECT_EQ(comm_u16(COMM_FINAL_X), 0x1234);  // code 7 writes nothing
  EXPECT_EQ(comm_u8(uint16_t(COMM_MISSION_BLOB + blob.size() + 4)), 0);
  EXPECT_EQ(vga_mode(), 3);
}

// A host quit raised in a tick ends the loop at the end of the frame and
// clears the exit code, so the chain sees a normal end; the world export
// still runs.
void quit_on_third() {
  step_hook();
  if (g_step.frames == 3) host_request_quit();
}

TEST_F(Sorty, HostQuitEndsTheFlightNormally) {
  machine();
  sim_calls.sim_frame_step = quit_on_third;
  host_set_frame_ticks(2);
  EXPECT_EQ(platform_exec(PROG_SORTY, sorty_main, ""), 0);
  EXPECT_EQ(g_step.frames, 4);  // the fourth frame's pacing pumps the tick that sees it
  EXPECT_EQ(comm_u8(uint16_t(COMM_MISSION_BLOB + blob.size() + 4)), 0);
  EXPECT_EQ(vga_mode(), 3);
}

TEST_F(Sorty, FrameDelayWaitsTicksOfTheFlightTimer) {
  machine();
  cur_dgroup = 0x8000;  // a segment of its own, clear of the arena's blocks
  mem_set(cur_dgroup, 0, 0, 0x10000);
  timer_install_sim();
  const struct {
    int16_t n;
    bool self_test;
    uint8_t ticks;
  } cases[] = {{5, false, 5}, {256, false, 0}, {0, false, 0}, {-3, false, 0}, {5, true, 0}, {300, false, 44}};
  for (const auto &c : cases) {
    sim_test.active = c.self_test;
    const uint8_t before = dg_u8(SORTY_TICK_BYTE);
    const uint64_t host_before = host_ticks();
    frame_delay(c.n);
    EXPECT_EQ(uint8_t(dg_u8(SORTY_TICK_BYTE) - before), c.ticks) << c.n;
    EXPECT_EQ(host_ticks() - host_before, c.ticks) << c.n;
  }
  sim_test.active = false;
  timer_remove();
}

TEST_F(Sorty, DamagedTheatreFilesAreRefusedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *file;  // replaced by its first bytes, or removed when keep < 0
    int keep;
    const char *message;
  } cases[] = {
      {"TH.3DG", 100, "SORTY: TH\\.3dG: "},
      {"TH.3DT", 5, "SORTY: TH\\.3dT: "},
      {"TH.3DX", 10, "SORTY: Load Error on \\*\\.3DX \\(TH\\.3DX: "},
      {"GLSMR.3DX", -1, "SORTY: Load Error on GLSMR\\.3DX\n"},
      {"TH.3DT", -1, "SORTY: cannot open TH\\.3dT"},
      // No file: the mission block names more sites than the segment holds.
      {nullptr, 0, "SORTY: mission records: 80 sites, room for 75"},
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          machine();
          // The child leaves by the fatal exit: its folder goes at exit.
          static std::string child_dir;
          child_dir = dir;
          std::atexit([] { fx_remove_tree(child_dir); });
          const std::string path = dir + "/" + (c.file ? c.file : "");
          if (!c.file) {
            comm_w16(COMM_MISSION_BLOB + BLOB_SITE_COUNT, 80);
          } else if (c.keep < 0) {
            std::remove(path.c_str());
          } else {
            std::FILE *f = std::fopen(path.c_str(), "rb");
            std::vector<uint8_t> head(size_t(c.keep));
            const size_t got = f ? std::fread(head.data(), 1, head.size(), f) : 0;
            if (f) std::fclose(f);
            head.resize(got);
            fx_game_add_file(dir, c.file, head);
          }
          platform_exec(PROG_SORTY, sorty_main, "");
          std::exit(0);
        },
        ::testing::ExitedWithCode(3), c.message)
        << (c.file ? c.file : "mission block");
  }
}

}  // namespace

// The scenario self-test's start-up run: the real start-up from a saved
// block, ended at the frame loop with its dump, or with the timing
// measurement when ticks.req is there.
struct SortySelfTest : Sorty {
  std::string ref;
  void start() {
    machine();
    ref = fx_temp_dir("sim_startup");
    std::vector<uint8_t> comm(COMM_BYTES);
    mem_read(comm_seg(), 0, comm.data(), comm.size());
    ASSERT_TRUE(fx_write_file(ref + "/comm.bin", comm.data(), comm.size()));
    sim_adapt_wire();  // the sound adapters count the polls
    sim_calls.sim_startup_dump = sim_test_startup_dump;
  }
  void TearDown() override {
    sim_test = SimTest{false, false, -1, -1, -1, false, false, nullptr};
    if (!ref.empty()) fx_remove_tree(ref);
    Sorty::TearDown();
  }
  std::vector<uint8_t> file(const char *name) const {
    std::vector<uint8_t> b;
    if (std::FILE *f = std::fopen((ref + "/" + name).c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
      std::fclose(f);
    }
    return b;
  }
};

TEST_F(SortySelfTest, StartUpRunDumpsTheState) {
  start();
  EXPECT_EQ(run_startup(ref.c_str()), 0);
  EXPECT_EQ(g_step.frames, 0);  // ended before the first frame
  const std::vector<uint8_t> dump = file("startup_port.bin");
  // Segment 0..E55Dh, three pages of 64000 bytes, the DAC.
  ASSERT_EQ(dump.size(), 0xE55Eu + 3 * 64000 + 768);
  EXPECT_EQ(dump[NAME_TH], 'T');
  EXPECT_EQ(dump[NAME_TH + 1], 'H');
  EXPECT_EQ(dump[SORTY_PILOT_FP] | dump[SORTY_PILOT_FP + 1] << 8, COMM_PILOT);
  EXPECT_EQ(std::memcmp(dump.data() + 0xE55E, vga_page(0xA000), 64000), 0);
  uint8_t r, g, b;
  vga_dac_get(255, &r, &g, &b);
  EXPECT_EQ(dump[dump.size() - 3], r);
  EXPECT_EQ(dump[dump.size() - 1], b);
}

TEST_F(SortySelfTest, TickRequestMeasuresThePolls) {
  start();
  ASSERT_TRUE(fx_write_file(ref + "/ticks.req", "", 0));
  EXPECT_EQ(run_startup(ref.c_str()), 0);
  const std::vector<uint8_t> t = file("ticks.txt");
  const std::string text(t.begin(), t.end());
  // Six polls in every seven ticks. A poll answering 3 turns on four noise
  // steps a tick from its first tick on and the rate 4280h / 4; one
  // answering -1 turns them off and restores the rate.
  EXPECT_EQ(text.rfind("plain ticks 7000 polls 6000 noise 0 tick_count ", 0), 0u) << text;
  EXPECT_NE(text.find("\npoll+3 polls 12 noise 56 class 4 clocks 4256 flag 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\npoll-1 polls 12 noise 0 class 1 clocks 17024 flag 1\n"), std::string::npos) << text;
  EXPECT_TRUE(file("startup_port.bin").empty());
}

TEST_F(SortySelfTest, UnwritableDumpFailsTheRun) {
  start();
  ASSERT_EQ(mkdir((ref + "/startup_port.bin").c_str(), 0755), 0);
  EXPECT_EQ(run_startup(ref.c_str()), 1);
}

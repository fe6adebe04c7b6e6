// The moving map redrawn per display refresh: what the map routines log,
// the frame-start publication, the redraw of terrain, static symbols and
// blips at the places an interpolation factor gives, the restore of the
// live state after the pass, and the checks' statistics line.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_interp.h"
#include "vivid/viv_map.h"
#include "vivid/viv_pipe.h"
#include "vivid/viv_scope.h"
#include "flight/mfd_map.h"
#include "flight/sim_calls.h"
#include "platform/viv_seam.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

void viv_wire_flight();

namespace {

constexpr uint16_t kDgroup = 0x5000;
constexpr uint16_t CTX0 = 0xF000, CTX1 = 0xF020, SAVE = 0xF040, MAPC = 0xF060;
constexpr uint16_t SAVE_PAGE_SEG = 0x3000, ART_PAGE_SEG = 0x2000;
constexpr int kN = 2;

void ctx(uint16_t at, uint16_t page) {
  dg_w16(uint16_t(at + GC_PAGE), page);
  dg_w16(uint16_t(at + GC_CLIP_TOP), 0);
  dg_w16(uint16_t(at + GC_CLIP_BOTTOM), 199);
  dg_w16(uint16_t(at + GC_CLIP_LEFT), 0);
  dg_w16(uint16_t(at + GC_CLIP_RIGHT), 319);
}

// The flight's cockpit with the map on the left display at zoom 5 (32 map
// units a pixel), drawn on the tracked work page, the background saved on
// page 3.
void cockpit() {
  canvas_machine();
  canvas_at(kN);
  viv_wire_flight();
  mfd_calls = mfd_calls_default();
  viv_wire_flight();
  sim_calls = sim_calls_neutral();
  cur_dgroup = kDgroup;
  page_seg_set(2, ART_PAGE_SEG);   // blank art: the keyed markers draw nothing
  page_seg_set(3, SAVE_PAGE_SEG);
  ctx(CTX0, 1);
  ctx(CTX1, 1);
  ctx(SAVE, 3);
  ctx(MAPC, 1);
  dg_w16(SORTY_GFX_CTX_PTR0, CTX0);
  dg_w16(SORTY_GFX_CTX_PTR1, CTX1);
  dg_w16(SORTY_SAVE_CTX_PTR, SAVE);
  dg_w16(SORTY_MAP_CTX_PTR, MAPC);
  dg_w8(SORTY_PAGE_FLAG, 0);
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w16(SORTY_LMFD_OFF, 0);
  dg_w16(SORTY_MAP_ZOOM, 5);
  dg_w16(SORTY_MAP_WIN_X0, 74);
  dg_w16(SORTY_MAP_WIN_Y0, 110);
  dg_w16(SORTY_MAP_WIN_X1, 151);
  dg_w16(SORTY_MAP_WIN_Y1, 170);
  viv.fps = 120;
  viv_interp_reset();
  viv_map_reset();
}

void done() {
  viv.fps = 0;
  viv_map_reset();
  viv_interp_reset();
  sim_calls = sim_calls_neutral();
  unsetenv("K390_MAP_CHECK");
  cur_dgroup = 0;
}

// The aircraft at fine (x32, z32): its map position as the world step
// derives it.
void own_at(int32_t x32, int32_t z32) {
  dg_w32(SORTY_OWN_X32, uint32_t(x32));
  dg_w32(SORTY_OWN_Z32, uint32_t(z32));
  dg_w16(SORTY_OWN_X, uint16_t((x32 + 16) >> 5));
  dg_w16(SORTY_OWN_Z, sorty_own_z(z32));
}

// Unit 0, active, at map (x, z) with the fine x that goes with it.
void unit_at(uint16_t x, uint16_t z) {
  dg_w16(SORTY_UNIT_COUNT, 1);
  const uint16_t r = SORTY_UNIT_REC;
  dg_w16(uint16_t(r + 2), x);
  dg_w16(uint16_t(r + 4), z);
  dg_w32(uint16_t(r + 8), uint32_t(x) * 32u);
  dg_w16(uint16_t(r + 22), 1);
  dg_w8(uint16_t(r + 24), 2);
}

// One sim frame's map drawing, as the world step does it: the background
// back, then the symbols through the map routines with the log hooks on.
struct FrameMap {
  bool unit;
  bool own;
  std::vector<std::pair<uint16_t, uint16_t>> statics;
};
void draw_map(const FrameMap &f) {
  mfd_map_restore_bg();
  for (auto [x, z] : f.statics) mfd_map_plot(x, z, 12, 0);
  if (f.unit) {
    viv_map_tag(0, 0);
    mfd_map_plot(dg_u16(uint16_t(SORTY_UNIT_REC + 2)), dg_u16(uint16_t(SORTY_UNIT_REC + 4)), 3, 1);
  }
  if (f.own) viv_map_log_key(1, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z), 111, 138, 0x100, 4, 4, 4, 0);
}

void frame_start() {
  viv_interp_frame();
  viv_map_frame();
}

std::string stats_line() {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  viv_map_stats(f);
  std::fclose(f);
  std::string s(buf ? buf : "", len);
  std::free(buf);
  return s;
}

struct Seen {
  std::vector<LayerCell> l3d, lvec;
} seen;
void capture_view() {
  seen.l3d.assign(cv_layers.work.l3d, cv_layers.work.l3d + cv_layers.px);
  seen.lvec.assign(cv_layers.work.lvec, cv_layers.work.lvec + cv_layers.px);
}
LayerCell cell(const std::vector<LayerCell> &v, int32_t cx, int32_t cy) {
  return v[size_t(cy) * size_t(viv_cv.w) + size_t(cx)];
}

}  // namespace

TEST(MapLog, RecordsWhatTheMapRoutinesDraw) {
  cockpit();
  viv_map_log_on = true;
  mfd_map_restore_bg();
  EXPECT_EQ(viv_map_built_count(), 0);
  viv_map_tag(1, 7);
  mfd_map_plot(1000, 2000, 17, 1);
  mfd_map_plot(1100, 2100, 5, 0);      // the tag went with the first plot
  mfd_map_arc(3000, 4000, 50, 9, 1, 0, 64);
  mfd_map_route();
  viv_map_log_arc(1, 2, 3, 4, 0, 0, 16);
  viv_map_log_arc(5, 6, 7, 8, 0, 0, 16);   // inside an arc: not logged
  mfd_map_plot(1, 1, 1, 0);                // nor its plots
  viv_map_log_arc_end();
  viv_map_log_arc_end();
  viv_map_log_key(0, 500, 600, 20, 30, 260, 0, 4, 4, 0);
  struct Want {
    uint8_t op;
    int8_t cls;
    int16_t slot;
    std::vector<int32_t> args;
  } want[] = {
      {MAP_OP_PLOT, 1, 7, {1000, 2000, 17, 1}},
      {MAP_OP_PLOT, -1, 0, {1100, 2100, 5, 0}},
      {MAP_OP_ARC, -1, 0, {3000, 4000, 50, 9, 1, 0, 64}},
      {MAP_OP_ROUTE, -1, 0, {}},
      {MAP_OP_ARC, -1, 0, {1, 2, 3, 4, 0, 0, 16}},
      {MAP_OP_MARKER, -1, 0, {20, 30, 260, 0, 4, 4, 0, 500, 600}},
  };
  ASSERT_EQ(viv_map_built_count(), int32_t(std::size(want)));
  for (size_t i = 0; i < std::size(want); i++) {
    const MapLogEntry &e = viv_map_built()[i];
    EXPECT_EQ(e.op, want[i].op) << i;
    EXPECT_EQ(e.tag_cls, want[i].cls) << i;
    EXPECT_EQ(e.tag_slot, want[i].slot) << i;
    for (size_t k = 0; k < 9; k++)
      EXPECT_EQ(e.args[k], k < want[i].args.size() ? want[i].args[k] : 0) << i << " arg " << k;
  }
  // Inside a display pass the hooks record nothing.
  viv_sbx = true;
  mfd_map_plot(1, 2, 3, 0);
  viv_sbx = false;
  EXPECT_EQ(viv_map_built_count(), int32_t(std::size(want)));
  done();
}

TEST(MapLog, AnOverflowingFrameIsNotPublishedAndTheNextOneIs) {
  cockpit();
  own_at(511984, 512015);
  frame_start();   // turns the hooks on
  ASSERT_TRUE(viv_map_log_on);
  mfd_map_restore_bg();
  for (int i = 0; i < MAP_LOG_MAX; i++) mfd_map_plot(uint16_t(i), 0, 1, 0);
  viv_map_log_key(1, 16000, 16768, 111, 138, 0x100, 4, 4, 4, 0);   // the 257th
  EXPECT_TRUE(viv_map_built_overflow());
  frame_start();
  EXPECT_FALSE(viv_map_published_valid());
  EXPECT_EQ(viv_map_published_count(), 0);
  EXPECT_FALSE(viv_map_frame_active());
  draw_map({false, true, {{16100, 16768}}});
  frame_start();
  EXPECT_TRUE(viv_map_published_valid());
  EXPECT_EQ(viv_map_published_count(), 2);
  EXPECT_TRUE(viv_map_frame_active());
  EXPECT_TRUE(viv_map_active());
  EXPECT_NE(stats_line().find("log overflows 1;"), std::string::npos) << stats_line();
  // The scope on the left page instead: not redrawn here, but by the scope
  // pass.
  dg_w16(SORTY_LMFD_OFF, 1);
  draw_map({false, true, {}});
  frame_start();
  EXPECT_FALSE(viv_map_frame_active());
  EXPECT_TRUE(viv_map_scope_on());
  EXPECT_TRUE(viv_map_active());
  done();
}

TEST(MapLog, ATagNotAtTheObjectsPlaceIsReplayedUntagged) {
  cockpit();
  own_at(511984, 512015);
  unit_at(15900, 16700);
  frame_start();
  mfd_map_restore_bg();
  viv_map_tag(0, 0);
  mfd_map_plot(15000, 16700, 3, 1);   // not where unit 0 is
  viv_map_tag(0, 0);
  mfd_map_plot(15900, 16700, 3, 1);
  viv_map_log_key(1, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z), 111, 138, 0x100, 4, 4, 4, 0);
  frame_start();
  ASSERT_EQ(viv_map_published_count(), 3);
  EXPECT_EQ(viv_map_published()[0].tag_cls, -1);
  EXPECT_EQ(viv_map_published()[1].tag_cls, 0);
  EXPECT_NE(stats_line().find("tags not at F_k 1;"), std::string::npos) << stats_line();
  done();
}

TEST(MapLog, TheScrollClampAtZoomOneYieldsOnlyItsLimits) {
  cockpit();
  dg_w16(SORTY_MAP_ZOOM, 1);
  // lo_x = 77 * 256 = 19712 lies above hi_x = 32767 - 19712 = 13055.
  for (int32_t mx : {100, 16000, 30000}) {
    own_at(mx * 32 - 16, 512015);
    draw_map({false, true, {}});
    frame_start();
    double x, z;
    viv_map_scroll_at(1.0, &x, &z);
    EXPECT_EQ(x, mx < 19712 ? 19712.0 : 13055.0) << mx;
    // lo_z = 4 * trunc(15360 / 3) = 20480, hi_z = 12287.
    EXPECT_EQ(z, 20480.0);
  }
  done();
}

// Two frames with the aircraft moving 20 map units east and unit 0 ten; a
// refresh at alpha 0.5 draws the map as the scroll and the blip stand half
// way.
TEST(MapRedraw, TerrainSymbolsAndBlipsAtTheInterpolatedPlaces) {
  cockpit();
  sim_calls.view_frame = capture_view;
  // A site the terrain cache plots (emitter, flags 04h: colour 8, 2 x 2).
  dg_w16(SORTY_SITE_COUNT, 2);
  const uint16_t site = SORTY_SITE_REC + SORTY_SITE_REC_SIZE;
  dg_w16(uint16_t(site + SITE_X), 16160);
  dg_w16(uint16_t(site + SITE_Z), 16768);
  dg_w16(uint16_t(site + SITE_EMITTER), 1);
  dg_w16(uint16_t(site + SITE_FLAGS), 0x04);
  // x32 + 16 = 16000 x 32: map x 16000.0; z32 + 16 = 16000 x 32 + 31: map z
  // 16768 with no fraction.
  own_at(511984, 512015);
  unit_at(15900, 16700);
  const FrameMap f{true, true, {{16100, 16768}}};
  frame_start();
  draw_map(f);
  frame_start();
  own_at(511984 + 640, 512015);
  unit_at(15910, 16700);
  draw_map(f);
  frame_start();
  ASSERT_TRUE(viv_interp_lerp());
  ASSERT_TRUE(viv_map_own_ok());
  ASSERT_TRUE(viv_map_frame_active());
  ASSERT_TRUE(sbx_take());

  const double alpha = 0.5, H = 32.0;
  const double X = 16000 + 20 * alpha, Z = 16768;   // the scroll at alpha
  display_pass(0, alpha, PASS_REFRESH);
  ASSERT_TRUE(viv_map_cache_valid());
  uint16_t ca, cb;
  viv_map_cache_centre(&ca, &cb);
  // The cache centre: the scroll at alpha 1 snapped to a pixel across and a
  // 3-row step down.
  EXPECT_EQ(ca, uint16_t(std::floor(16020 / H) * H));
  EXPECT_EQ(cb, uint16_t(std::floor(16768 / (4 * H)) * 4 * H));
  const int32_t fx = viv_cv.frame_x, fy = viv_cv.frame_y;
  auto rnd = [](double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); };

  // Terrain: the site is drawn into the cache at its classic place around
  // the cache centre and comes back moved by the scroll's remainder.
  const int32_t site_px = (16160 - ca) / 32 + 112, site_py = ((16768 - cb) / 32 * 3 >> 2) + 139;
  const int32_t site_cx = fx + kN * site_px - rnd((X - ca) / H * kN), site_cy = fy + kN * site_py;
  const LayerCell site_cell = LayerCell(8 | LC_SET | LC_FLAT);
  for (int32_t k = 0; k < 2 * kN; k++) {
    EXPECT_EQ(cell(seen.l3d, site_cx + k, site_cy), site_cell) << k;
    EXPECT_EQ(cell(seen.l3d, site_cx, site_cy + k), site_cell) << k;
  }
  EXPECT_NE(cell(seen.l3d, site_cx - 1, site_cy), site_cell);
  EXPECT_NE(cell(seen.l3d, site_cx + 2 * kN, site_cy), site_cell);

  // A static plot: drawn around the scroll centre snapped to the pixel
  // grid, then moved by the remainder.
  const double scx = std::floor(X / H) * H, scz = std::floor(Z / (4 * H)) * 4 * H;
  const int32_t st_px = int32_t(16100 - scx) / 32 + 112, st_py = (int32_t(16768 - scz) / 32 * 3 >> 2) + 139;
  const int32_t st_cx = fx + kN * st_px - rnd((X - scx) / H * kN), st_cy = fy + kN * st_py - rnd((Z - scz) * 0.75 / H * kN);
  const LayerCell st_cell = LayerCell(12 | LC_SET);
  for (int32_t k = 0; k < kN; k++) EXPECT_EQ(cell(seen.lvec, st_cx + k, st_cy), st_cell) << k;
  EXPECT_NE(cell(seen.lvec, st_cx - 1, st_cy), st_cell);
  EXPECT_NE(cell(seen.lvec, st_cx + kN, st_cy), st_cell);

  // The blip: unit 0 half way, placed against the scroll at alpha, its
  // sub-pixel part in canvas cells.
  const double ux = 15900 + 10 * alpha, uz = 16700;
  const double bpx = 112 + (ux - X) / H, bpy = 139 + (uz - Z) * 0.75 / H;
  const int32_t sub_x = int32_t(std::floor((bpx - std::floor(bpx)) * kN));
  const int32_t sub_y = int32_t(std::floor((bpy - std::floor(bpy)) * kN));
  const int32_t b_cx = fx + kN * int32_t(std::floor(bpx)) + sub_x, b_cy = fy + kN * int32_t(std::floor(bpy)) + sub_y;
  const LayerCell b_cell = LayerCell(3 | LC_SET);
  for (int32_t k = 0; k < 2 * kN; k++) {
    EXPECT_EQ(cell(seen.lvec, b_cx + k, b_cy), b_cell) << k;
    EXPECT_EQ(cell(seen.lvec, b_cx, b_cy + k), b_cell) << k;
  }
  EXPECT_NE(cell(seen.lvec, b_cx - 1, b_cy), b_cell);
  EXPECT_NE(cell(seen.lvec, b_cx + 2 * kN, b_cy), b_cell);
  done();
}

TEST(MapRedraw, APassLeavesTheLiveStateUnchanged) {
  cockpit();
  own_at(511984, 512015);
  unit_at(15900, 16700);
  const FrameMap f{true, true, {{16100, 16768}}};
  frame_start();
  draw_map(f);
  frame_start();
  own_at(511984 + 640, 512015);
  unit_at(15910, 16700);
  draw_map(f);
  frame_start();
  ASSERT_TRUE(sbx_take());
  const std::vector<uint8_t> mem_before(mem, mem + MEM_SIZE);
  const std::vector<LayerCell> l3d(cv_layers.work.l3d, cv_layers.work.l3d + cv_layers.px),
      lvec(cv_layers.work.lvec, cv_layers.work.lvec + cv_layers.px);
  const std::vector<uint8_t> work(seg_ptr(CANVAS_TEST_WORK), seg_ptr(CANVAS_TEST_WORK) + VIV_PAGE_PX);
  for (double alpha : {0.0, 0.25, 0.75, 1.0}) {
    display_pass(0, alpha, PASS_REFRESH);
    EXPECT_TRUE(std::equal(mem_before.begin(), mem_before.end(), mem)) << alpha;
    EXPECT_TRUE(std::equal(l3d.begin(), l3d.end(), cv_layers.work.l3d)) << alpha;
    EXPECT_TRUE(std::equal(lvec.begin(), lvec.end(), cv_layers.work.lvec)) << alpha;
    EXPECT_TRUE(std::equal(work.begin(), work.end(), seg_ptr(CANVAS_TEST_WORK))) << alpha;
  }
  EXPECT_TRUE(viv_map_cache_valid());
  done();
}

TEST(MapCheck, AFaithfulLogReplaysWithoutDifferencesAndALostSymbolIsSeen) {
  setenv("K390_MAP_CHECK", "1", 1);
  cockpit();
  // A background to restore: the saved page's window in colour 6.
  for (int y = 110; y < 170; y++)
    for (int x = 74; x < 151; x++) seg_ptr(SAVE_PAGE_SEG)[y * 320 + x] = 6;
  own_at(511984, 512015);
  unit_at(15900, 16700);
  const FrameMap f{true, false, {{16100, 16768}, {16200, 16800}}};
  frame_start();
  draw_map(f);
  viv_map_log_key(1, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z), 111, 138, 0x100, 4, 4, 4, 0);
  frame_start();
  ASSERT_TRUE(viv_map_frame_active());
  ASSERT_TRUE(sbx_take());
  display_pass(0, 0.5, PASS_REFRESH);
  display_pass(0, 0.75, PASS_REFRESH);   // once a frame
  std::string s = stats_line();
  EXPECT_NE(s.find("display-map: 2 frames with the map shown, 1 redrawn per refresh;"), std::string::npos) << s;
  EXPECT_NE(s.find("replay check 1 frames, 0 differ;"), std::string::npos) << s;
  EXPECT_NE(s.find("(2 passes)"), std::string::npos) << s;
  EXPECT_NE(s.find("window check 2 passes, 0 pixels beyond the world, 0 changed outside;"), std::string::npos) << s;

  // A symbol drawn on the map without its log entry.
  draw_map(f);
  viv_map_log_key(1, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z), 111, 138, 0x100, 4, 4, 4, 0);
  seg_ptr(CANVAS_TEST_WORK)[120 * 320 + 80] = 44;
  frame_start();
  ASSERT_TRUE(sbx_take());
  display_pass(0, 0.5, PASS_REFRESH);
  s = stats_line();
  EXPECT_NE(s.find("replay check 2 frames, 1 differ;"), std::string::npos) << s;
  done();
}

namespace {
// The redraw test's two frames: the aircraft 20 map units east, unit 0 ten.
void two_moving_frames() {
  own_at(511984, 512015);
  unit_at(15900, 16700);
  const FrameMap f{true, true, {}};
  frame_start();
  draw_map(f);
  frame_start();
  own_at(511984 + 640, 512015);
  unit_at(15910, 16700);
  draw_map(f);
  frame_start();
}
std::string trace_text() {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  viv_map_trace(f, 9, 2);
  std::fclose(f);
  std::string s(buf ? buf : "", len);
  std::free(buf);
  return s;
}
}  // namespace

TEST(MapTrace, RowsOfTheMarkerTheBlipAndTheScroll) {
  cockpit();
  two_moving_frames();
  ASSERT_TRUE(sbx_take());
  display_pass(0, 0.5, PASS_REFRESH);
  // Scroll X at 0, 0.5, 1: 16000, 16010, 16020 (Z 16768); the cache centre
  // 16000, 16768; H 32, N 2. The aircraft stays on the centre (112, 139).
  // Unit 0 at 15900, 15905, 15910 lies at 112 + (x - X) / 32: 108.875,
  // 108.71875, 108.5625, and 139 + (16700 - 16768) * 0.75 / 32 = 137.40625.
  // The scroll row: R((X - 16384) / 32 * 64) = 2 (X - 16384),
  // R(384 * 0.75 / 32 * 64) = 576, 2 R(-384 / 32) + R(2 (X - 16000) / 32),
  // 2 R(384 * 0.75 / 32) = 18.
  const std::string want =
      "o 9 2 mapunit 0 v=6958,8794,217,274 a=6968,8794,217,274 b=6948,8794,217,274\n"
      "o 9 2 mapown 0 v=7168,8896,224,278 a=7168,8896,224,278 b=7168,8896,224,278\n"
      "o 9 2 mapscroll 5 v=-748,576,-23,18 a=-768,576,-24,18 b=-728,576,-23,18\n";
  EXPECT_EQ(trace_text(), want);
  EXPECT_EQ(trace_text(), "") << "the rows are emptied";
  done();
}

TEST(MapRedraw, AtScaleOneTheBlipIsAClassicPixelOfThePass) {
  cockpit();
  canvas_at(1);
  sim_calls.view_frame = [] {
    seen.l3d.clear();
    const uint8_t *p = seg_ptr(CANVAS_TEST_WORK);
    seen.lvec.assign(p, p + VIV_PAGE_PX);
  };
  two_moving_frames();
  ASSERT_TRUE(sbx_take());
  display_pass(0, 0.5, PASS_REFRESH);
  // Unit 0 half way stands at (108.71875, 137.40625): the 2 x 2 blip from
  // (108, 137) in colour 3.
  for (int y = 137; y < 139; y++)
    for (int x = 108; x < 110; x++) EXPECT_EQ(seen.lvec[size_t(y * 320 + x)], 3) << x << "," << y;
  EXPECT_NE(seen.lvec[137 * 320 + 107], 3);
  EXPECT_NE(seen.lvec[137 * 320 + 110], 3);
  done();
}

TEST(MapLog, TheTestSwitchLeavesTheClassicMapAndScope) {
  for (uint16_t left : {0, 1}) {
    setenv("K390_TEST_MAP_OFF", "1", 1);
    cockpit();
    dg_w16(SORTY_LMFD_OFF, left);
    two_moving_frames();
    EXPECT_FALSE(viv_map_frame_active()) << left;
    EXPECT_FALSE(viv_map_scope_on()) << left;
    EXPECT_FALSE(viv_map_active()) << left;
    unsetenv("K390_TEST_MAP_OFF");
    done();
  }
}

TEST(MapCheck, TheCacheIsKeptWithinSixteenPixelsAndANewOneIsComparedWithTheOld) {
  setenv("K390_MAP_CHECK", "1", 1);
  cockpit();
  // Zoom 9: 2 map units a pixel, so 16 pixels of scroll are 32 units.
  dg_w16(SORTY_MAP_ZOOM, 9);
  dg_w16(SORTY_SITE_COUNT, 2);
  const uint16_t site = SORTY_SITE_REC + SORTY_SITE_REC_SIZE;
  dg_w16(uint16_t(site + SITE_X), 16040);
  dg_w16(uint16_t(site + SITE_Z), 16768);
  dg_w16(uint16_t(site + SITE_EMITTER), 1);
  dg_w16(uint16_t(site + SITE_FLAGS), 0x04);
  // The aircraft at map x 16000, 16000, 16032, 16064: the first cache is
  // centred on 16000 and kept while the scroll stays within 16 pixels; at
  // 16064 (32 pixels on) a new one is centred there.
  frame_start();
  for (int32_t mx : {16000, 16000, 16032, 16064}) {
    own_at(mx * 32 - 16, 512015);
    draw_map({false, true, {}});
    frame_start();
    ASSERT_TRUE(viv_map_frame_active());
    ASSERT_TRUE(sbx_take());
    display_pass(0, 0.5, PASS_REFRESH);
  }
  uint16_t ca, cb;
  viv_map_cache_centre(&ca, &cb);
  EXPECT_EQ(ca, 16064);
  const std::string s = stats_line();
  EXPECT_NE(s.find("terrain cache renders 2,"), std::string::npos) << s;
  // The two caches are 32 whole pixels apart under the same sites: one
  // overlap comparison. (How many pixels differ depends on the terrain this
  // blank theatre renders, which is not anchored to the map.)
  EXPECT_NE(s.find("cache overlap 1,"), std::string::npos) << s;
  done();
}

namespace {
// The flight's own map redraw around map (x, z) at a detail level, into
// the map window, the background saved on the save page.
void classic_redraw_at(uint16_t detail, uint16_t x, uint16_t z) {
  dg_w16(uint16_t(MAPC + GC_CLIP_TOP), 110);
  dg_w16(uint16_t(MAPC + GC_CLIP_BOTTOM), 169);
  dg_w16(uint16_t(MAPC + GC_CLIP_LEFT), 74);
  dg_w16(uint16_t(MAPC + GC_CLIP_RIGHT), 150);
  dg_w16(uint16_t(MAPC + GC_COLOUR), 200);
  dg_w16(SORTY_VIEW_DETAIL, detail);
  mfd_map_redraw(x, z);
}
}  // namespace

// The flight draws its first map before it reads the set-up's detail
// level, and a change of level redraws nothing: the cache must look like
// the background as it was drawn, not as the current level would draw it.
TEST(MapCheck, TheCacheRendersAtTheBackgroundsOwnDetailLevel) {
  for (uint16_t drawn : {0, 3}) {
    setenv("K390_MAP_CHECK", "1", 1);
    cockpit();
    own_at(511984, 512015);
    viv_map_frame();
    classic_redraw_at(drawn, dg_u16(SORTY_OWN_X), dg_u16(SORTY_OWN_Z));
    dg_w16(SORTY_VIEW_DETAIL, uint16_t(3 - drawn));
    frame_start();
    draw_map({false, true, {}});
    frame_start();
    ASSERT_TRUE(viv_map_frame_active()) << drawn;
    ASSERT_TRUE(sbx_take()) << drawn;
    display_pass(0, 0.5, PASS_REFRESH);
    const std::string s = stats_line();
    EXPECT_NE(s.find("terrain check 1 renders, 0 pixels differ inside"), std::string::npos) << drawn << ": " << s;
    done();
  }
}

// The statistics line counts the refresh passes that drew the scope in the
// flight program's place, and only those.
TEST(MapStats, ScopePassesAreCounted) {
  cockpit();
  own_at(511984, 512015);
  // A frame of the map (the line is printed once the map was shown), then
  // the left display switched to the scope.
  frame_start();
  draw_map({false, true, {}});
  frame_start();
  dg_w16(SORTY_LMFD_OFF, 1);
  frame_start();
  ASSERT_TRUE(viv_map_scope_on());
  for (const bool in_pass : {true, true, false}) {
    viv_sbx = in_pass;
    viv_map_prepare(0.5);
    EXPECT_EQ(viv_scope_pass(1), in_pass);
    viv_sbx = false;
  }
  viv_map_prepare(-1.0);
  const std::string s = stats_line();
  EXPECT_NE(s.find("; scope 2 passes"), std::string::npos) << s;
  done();
}

// World objects pass: the view depth, smoke billboards and queued puffs,
// air units drawn as models, shadows or dots with the air designation,
// the ground-target search, weapons, the wreck, the own aircraft and the
// fire puffs, worked out from the pass's rules with a stand-in projection
// and stand-in distances.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"
#include "render3d/sorty_dg.h"

namespace {

// What project() hands back for one point. The expectations below treat sx -1 as off screen and a
// depth of 0 or more as not in front of the camera, so a visible point needs a negative depth.
struct Proj {
  int16_t sx, sy, depth;
};
// The key is the map x alone; z and altitude play no part. Objects in one test therefore need
// distinct x values, or they share a screen point and a depth.
std::map<int16_t, Proj> g_proj;  // by x
struct Dist {
  int16_t dist;
  uint16_t bearing;
};
// These are read with operator[], so an index or x that a test leaves out reads as distance 0 and
// bearing 0, not as far away. Give a value wherever the distance matters.
std::map<int16_t, Dist> g_site, g_unit, g_at;  // by index, by index, by x

struct Model {
  uint16_t id;
  int32_t x, z;
  int16_t alt;
  uint16_t h, p, r;
  int16_t scale;
  uint16_t flags;
};
std::vector<Model> g_models;
struct Bill {
  uint16_t code;
  int32_t x, z;
  int16_t alt, sx, sy, size;
};
std::vector<Bill> g_bills;
// Reuses Model for queued objects; the angles and the scale are stored as 0 because queue_object
// drops them.
std::vector<Model> g_queued;
struct Dot {
  int16_t colour, x, y;
};
std::vector<Dot> g_dots;
int16_t g_fg;
struct Place {
  uint16_t id, h, p, r;
};
std::vector<Place> g_places;

// An x with no entry gives sx -1 and depth 0, which keeps an object from being drawn. Tests use
// this by leaving out the entry of anything meant to be off screen.
void project(int16_t x, int16_t, int16_t) {
  auto it = g_proj.find(x);
  const Proj p = it == g_proj.end() ? Proj{-1, 0, 0} : it->second;
  dg_w16(SORTY_PROJ_SX, uint16_t(p.sx));
  dg_w16(SORTY_PROJ_SY, uint16_t(p.sy));
  dg_w16(SORTY_PROJ_DEPTH, uint16_t(p.depth));
}
// The result goes out twice, as the return value and through the distance and bearing words in the
// data segment, so the pass may read either one.
int16_t set_dist(const Dist &d) {
  dg_w16(SORTY_OBJ_DIST, uint16_t(d.dist));
  dg_w16(SORTY_OBJ_BEARING, d.bearing);
  return d.dist;
}
int16_t site_dist(int16_t i) { return set_dist(g_site[i]); }
// Writes the distance word but leaves the bearing word as it was. The bearing of a unit is
// supplied through dist_bearing, keyed by x in g_at.
int16_t unit_dist(int16_t i) {
  dg_w16(SORTY_OBJ_DIST, uint16_t(g_unit[i].dist));
  return g_unit[i].dist;
}
int16_t dist_bearing(int16_t x, int16_t, int16_t) { return set_dist(g_at[x]); }
void set_fg(int16_t c) { g_fg = c; }
// A dot arrives as a line of zero length, hence the equal end points. Its colour is not an
// argument, so it is taken from the last set_fg call.
void line_view(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  EXPECT_EQ(x0, x1);
  EXPECT_EQ(y0, y1);
  g_dots.push_back({g_fg, x0, y0});
}
// The draw flags are not an argument either. They are copied from the data segment at the moment
// of the call, since the pass has set them back to 0 by the time it returns.
void draw_model(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r, int16_t s) {
  g_models.push_back({id, x, z, alt, h, p, r, s, dg_u16(SORTY_DRAW_FLAGS)});
}
void queue_bill(uint16_t code, int32_t x, int32_t z, int16_t alt, int16_t sx, int16_t sy, int16_t size) {
  g_bills.push_back({code, x, z, alt, sx, sy, size});
}
void queue_object(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t, uint16_t, uint16_t) {
  g_queued.push_back({id, x, z, alt, 0, 0, 0, 0, dg_u16(SORTY_DRAW_FLAGS)});
}
void place_object(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t, int16_t, int16_t) {
  g_places.push_back({id, h, p, r});
}

// Fixture for the pass. The hook tables are copied when the fixture is built, before SetUp
// replaces them, and TearDown puts them back, so the recorders here do not leak into other tests.
struct World : ::testing::Test {
  R3dWorldHooks saved = r3d_world_hooks;
  R3dTerrainHooks terrain_saved = r3d_terrain_hooks;
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    // The terrain-class refusals stay out of the host's log file.
    r3d_terrain_hooks.log = [](const char *) {};
    // The recorders are globals and outlive a fixture, so they are emptied before each test.
    g_proj.clear(), g_site.clear(), g_unit.clear(), g_at.clear();
    g_models.clear(), g_bills.clear(), g_queued.clear(), g_dots.clear(), g_places.clear();
    R3dWorldHooks &h = r3d_world_hooks;
    h.project_point = project;
    h.site_dist = site_dist;
    h.unit_dist = unit_dist;
    h.dist_bearing = dist_bearing;
    h.set_fg = set_fg;
    h.line_view = line_view;
    h.draw_model = draw_model;
    h.queue_billboard = queue_bill;
    h.queue_object = queue_object;
    h.place_object = place_object;
    // The loaded image may hold live slots, which would add drawings to the counts. Cleared here
    // are 16 smoke slots of 8 bytes, 12 track slots of 28 bytes and the 256 terrain class cells.
    for (int i = 0; i < 16 * 8; i++) dg_w8(uint16_t(SORTY_SMOKE_SLOT + i), 0);
    for (int i = 0; i < 12 * 28; i++) dg_w8(uint16_t(SORTY_TRACK_SLOT + i), 0);
    for (int i = 0; i < 256; i++) dg_w8(uint16_t(SORTY_TERRAIN_CLASS_GRID + i), 0);
    const uint16_t zero[] = {SORTY_VIEW_MODE, SORTY_COCKPIT_VIEW, SORTY_NIGHT_FLAG, SORTY_UNIT_COUNT,
                             SORTY_SITE_COUNT, SORTY_WRECK_ALT, SORTY_TGT_SEARCH_WAIT, SORTY_RMFD_PAGE,
                             SORTY_MASTER_STATE, SORTY_OWN_HEADING, SORTY_TV_CAM_DIR, SORTY_ALERT_TIMER,
                             SORTY_NEAREST_DIST, SORTY_OWN_VIEW_ALT, SORTY_EJECT_STATE};
    for (uint16_t a : zero) dg_w16(a, 0);
    // FFFFh reads as -1 in a signed word and means no target; 0 would name site 0 or unit 0.
    dg_w16(SORTY_TARGET_SITE, 0xFFFF);
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_NEAREST_SITE, 0);
    dg_w16(SORTY_SITE_REC + SITE_FLAGS_AT, 0);
  }
  void TearDown() override {
    r3d_world_hooks = saved;
    r3d_terrain_hooks = terrain_saved;
  }
  static constexpr uint16_t SITE_FLAGS_AT = 8;
  // Fills one 8-byte smoke slot in the order x, z, altitude, age. An x of 0 leaves the slot free.
  void smoke(int i, uint16_t x, uint16_t z, int16_t alt, int16_t age) {
    const uint16_t s = uint16_t(SORTY_SMOKE_SLOT + 8 * i);
    dg_w16(s, x), dg_w16(uint16_t(s + 2), z), dg_w16(uint16_t(s + 4), uint16_t(alt)), dg_w16(uint16_t(s + 6), uint16_t(age));
  }
  // Builds a 36-byte unit record. The position is stored twice, in map units at +2 and +4 and in
  // units 32 times finer at +8 and +12. The three angles carry the unit index (100h + i, 200h + i,
  // 300h + i), so an expectation can tell both the unit and the angle. The type is 2, which
  // selects the aircraft type record the tests fill. The record's offset is returned so that a
  // caller can change single fields.
  uint16_t unit(int i, int16_t x, uint16_t flags, int16_t alt, uint16_t speed) {
    const uint16_t r = uint16_t(SORTY_UNIT_REC + 36 * i);
    for (int k = 0; k < 36; k++) dg_w8(uint16_t(r + k), 0);
    dg_w16(uint16_t(r + 2), uint16_t(x));
    dg_w16(uint16_t(r + 4), 100);
    dg_w16(uint16_t(r + 6), uint16_t(alt));
    dg_w32(uint16_t(r + 8), uint32_t(x) * 32);
    dg_w32(uint16_t(r + 12), 3200);
    dg_w16(uint16_t(r + 16), uint16_t(0x100 + i));
    dg_w16(uint16_t(r + 18), uint16_t(0x200 + i));
    dg_w16(uint16_t(r + 20), uint16_t(0x300 + i));
    dg_w16(uint16_t(r + 22), 2);
    dg_w16(uint16_t(r + 24), flags);
    dg_w16(uint16_t(r + 26), speed);
    return r;
  }
  // Writes a 16-byte site record at map position (1000, 1000). Distances in the search tests come
  // from g_site, so that position matters only to the runway test.
  void site(int i, uint16_t flags, uint16_t scenery = 0x105) {
    const uint16_t r = uint16_t(SORTY_SITE_REC + 16 * i);
    for (int k = 0; k < 16; k++) dg_w8(uint16_t(r + k), 0);
    dg_w16(uint16_t(r + 2), 1000);
    dg_w16(uint16_t(r + 4), 1000);
    dg_w16(uint16_t(r + 8), flags);
    dg_w16(uint16_t(r + 14), scenery);
  }
};

// The depth uses the third column of the 3 x 3 matrix, words 2, 5 and 8, as fractions of 32768.
// The result is both returned and stored in the projection depth word. Both expected values are
// negative and inexact, so they also pin down that the final shift by 3 rounds downwards.
TEST_F(World, ViewDepthFromTheThirdColumn) {
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OVL_MATRIX + 2 * i), 0);
  dg_w16(SORTY_OVL_MATRIX + 4, 16384);   // m0 one half
  dg_w16(SORTY_OVL_MATRIX + 10, 8192);   // m1 one quarter
  dg_w16(SORTY_OVL_MATRIX + 16, 32767);  // m2
  // 0.5 x (40 - 840) = -400; 0.25 x (3200 >> 5) = 25; 32767/32768 x
  // (100 - 700) rounds to -600: -975 >> 3 = -122.
  EXPECT_EQ(r3d_view_depth(840, 100, 3200, 40, 700, 0), -122);
  EXPECT_EQ(dg_s16(SORTY_PROJ_DEPTH), -122);
  // The altitude difference is shifted as a signed word: -3200 >> 5 =
  // -100, a quarter of it rounds to -25, and -25 >> 3 = -4.
  EXPECT_EQ(r3d_view_depth(40, 700, 0, 40, 700, 3200), -4);
}

// The size is 256 divided by the negated depth, then scaled by (4 + age) / 8 until age 4, where it
// reaches full size. The code is 400h plus half the age, rounded down: age 3 at depth -2 gives 128
// x 7/8 = 112 and code 401h.
TEST_F(World, SmokeBillboardsBySizeAndDepth) {
  struct Case {
    uint16_t x;
    int16_t age;
    Proj p;
    bool drawn;
    uint16_t code;
    int16_t size;
  } cases[] = {
      {10, 0, {50, 60, -1}, true, 0x400, 128},     // 256 x 4/8
      {11, 0, {50, 60, -256}, false, 0, 0},
      {12, 0, {50, 60, 0}, false, 0, 0},
      {14, 3, {51, 61, -2}, true, 0x401, 112},     // 128 x 7/8
      {15, 9, {52, 62, -16}, true, 0x404, 16},     // age 9: the size itself
      {16, 2, {-1, 62, -5}, false, 0, 0},          // off screen
      {0xC000, 2, {53, 63, -8}, true, 0x401, 24},  // 32 x 6/8, x unsigned
  };
  int i = 0;
  for (const Case &c : cases) {
    smoke(i++, c.x, 77, 300, c.age);
    // The projection takes a signed x, so C000h has to be filed under -16384 to be found.
    g_proj[int16_t(c.x)] = c.p;
  }
  smoke(i, 0, 77, 300, 0);  // x 0: a free slot
  // Slot x 0 gets a perfectly visible point, so its absence from the result can come only from the
  // slot being free.
  g_proj[0] = {50, 60, -1};
  r3d_draw_world_objects();
  // Billboards are expected in slot order, with the undrawn cases left out. The size assertion
  // comes first because the loop below indexes g_bills by this list.
  std::vector<const Case *> want;
  for (const Case &c : cases) if (c.drawn) want.push_back(&c);
  ASSERT_EQ(g_bills.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) {
    EXPECT_EQ(g_bills[k].code, want[k]->code) << k;
    EXPECT_EQ(g_bills[k].size, want[k]->size) << k;
    // The multiplication is unsigned: C000h must give 49152 x 32 = 1572864, where a signed x would
    // give -524288.
    EXPECT_EQ(g_bills[k].x, int32_t(uint32_t(want[k]->x) * 32)) << k;
    EXPECT_EQ(g_bills[k].z, 77 * 32);
    EXPECT_EQ(g_bills[k].sx, want[k]->p.sx);
    EXPECT_EQ(g_bills[k].sy, want[k]->p.sy);
  }
}

// This path takes its depth from the matrix and not from g_proj, which stays empty here. The size
// starts from 512 instead of 256 and is held to 4..255.
TEST_F(World, TvSmokePuffsAreClampedAndNeedAnOwner) {
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OVL_MATRIX + 2 * i), 0);
  dg_w16(SORTY_OVL_MATRIX + 16, 32767);
  // depth = round(z - cz) >> 3: z - cz = -8 gives -1, -2040 gives -255,
  // -2048 gives -256 (not drawn), -64 gives -8.
  smoke(0, 5, 1000 - 8, 0, 0);     // 512 x 4/8 = 256, clamped to 255
  smoke(1, 6, 1000 - 2040, 0, 0);  // 512 / -255 = -2: 1, raised to 4
  smoke(2, 7, 1000 - 2048, 0, 0);
  smoke(3, 8, 1000 - 64, 0, 2);    // 64 x 6/8 = 48
  // The same slots are drawn twice, first with no owner and then with owner 3, so the empty queue
  // in the first call is due to the owner word alone.
  dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
  fx_smoke_draw(0, 1000, 0);
  EXPECT_TRUE(g_queued.empty());
  dg_w16(SORTY_SMOKE_OWNER, 3);
  fx_smoke_draw(0, 1000, 0);
  ASSERT_EQ(g_queued.size(), 3u);
  // Size and frame share the flags word, size in the high byte and half the age in the low byte.
  // That is why 256 has to be clamped to 255: it would not fit in 8 bits.
  const uint16_t flags[3] = {255 << 8, 4 << 8, (48 << 8) | 1};
  const int32_t xs[3] = {5 * 32, 6 * 32, 8 * 32};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(g_queued[k].id, 37);
    EXPECT_EQ(g_queued[k].flags, flags[k]) << k;
    EXPECT_EQ(g_queued[k].x, xs[k]);
  }
}

// Seven units go through the drawing rules and the designation rules in one pass, once with the
// far flag clear and once with it set. Except for the model scale, both runs must give the same
// result.
TEST_F(World, AirUnitsModelsShadowsDotsAndTheAirDesignation) {
  struct Case {
    const char *what;
    uint16_t cockpit, nearest, view_alt;
    int f;
  } cases[] = {
      {"outside the far flag", 0, 0, 0, 0},
      {"far flag: depths halved", 1, 1000, 600, 1},
  };
  // The far flag halves the projected depth, so each depth that matters is shifted left by c.f to
  // cancel it. Unit 0 projects at -20 in the first run and at -40 in the second, and is judged at
  // -20 in both.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_models.clear(), g_dots.clear();
    dg_w16(SORTY_TARGET_UNIT, 0xFFFF);
    dg_w16(SORTY_COCKPIT_VIEW, c.cockpit);
    dg_w16(SORTY_NEAREST_DIST, c.nearest);
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    dg_w16(SORTY_UNIT_COUNT, 7);
    // Type records are 32 bytes long; for type 2 the near shape is at +26 and the far shape at
    // +28.
    dg_w16(SORTY_AIRCRAFT_TYPE_REC + 32 * 2 + 26, 0x10);
    dg_w16(SORTY_AIRCRAFT_TYPE_REC + 32 * 2 + 28, 0x11);
    // Unit 0: near, ahead, low: shadow and far shape (depth -20 < -15).
    unit(0, 10, 0x02, 500, 5);
    g_unit[0] = {100, 0};
    g_at[10] = {100, 0x1000};
    g_proj[10] = {70, 80, int16_t(-20 << c.f)};
    // Unit 1: killed, high: near shape, flag 20h, no shadow.
    unit(1, 11, 0x22, 2000, 5);
    g_unit[1] = {50, 0};
    g_at[11] = {50, 0};
    g_proj[11] = {71, 81, int16_t(-10 << c.f)};
    // Unit 2: not flying (flag 02h clear): skipped.
    unit(2, 12, 0x00, 500, 5);
    g_unit[2] = {10, 0};
    g_proj[12] = {72, 82, -5};
    // Unit 3 at 4800: never drawn; unit 4 at 4799: drawn, here a dot.
    unit(3, 13, 0x02, 500, 5);
    g_unit[3] = {4800, 0};
    g_proj[13] = {73, 83, -5};
    unit(4, 14, 0x02, 2000, 5);
    g_unit[4] = {4799, 0};
    g_proj[14] = {74, 84, int16_t(-40 << c.f)};
    // Unit 5: nearer but behind the view direction; off screen.
    unit(5, 15, 0x02, 2000, 5);
    g_unit[5] = {80, 0};
    g_at[15] = {80, 0x6000};
    // Unit 6: nearer still and ahead: designated; behind the camera.
    unit(6, 16, 0x02, 2000, 5);
    g_unit[6] = {90, 0};
    g_at[16] = {90, 0xE001};
    g_proj[16] = {76, 86, 5};
    r3d_draw_world_objects();
    // Unit 1 is nearer at 50 but killed, unit 2 at 10 is not flying, and unit 5 at 80 is outside
    // the 2000h cone. Unit 6 at 90 has bearing E001h, which is -1FFFh and just inside, and so
    // beats unit 0 at 100. It is not drawn at all, so being designated does not depend on being
    // visible.
    EXPECT_EQ(dg_s16(SORTY_TARGET_UNIT), 6);
    EXPECT_EQ(dg_u16(SORTY_DRAW_FLAGS), 0);
    ASSERT_EQ(g_models.size(), 3u);
    // The scale is 4 normally and 3 with the far flag, for shadows as well as aircraft.
    const int16_t scale = int16_t(4 - c.f);
    // Unit 0: shadow shape 4 at altitude 0 with its heading, flat; then the
    // far shape 16 below its altitude, terrain class 1 (class 0, no alert).
    EXPECT_EQ(g_models[0].id, 4);
    EXPECT_EQ(g_models[0].x, 320);
    EXPECT_EQ(g_models[0].z, 3200);
    EXPECT_EQ(g_models[0].alt, 0);
    EXPECT_EQ(g_models[0].h, 0x100);
    EXPECT_EQ(g_models[0].p, 0);
    EXPECT_EQ(g_models[0].scale, scale);
    EXPECT_EQ(g_models[0].flags, 0);
    EXPECT_EQ(g_models[1].id, 0x11);
    EXPECT_EQ(g_models[1].alt, 500 - 16);
    EXPECT_EQ(g_models[1].p, 0x200);
    EXPECT_EQ(g_models[1].r, 0x300);
    EXPECT_EQ(g_models[1].scale, scale);
    EXPECT_EQ(g_models[1].flags, 1);
    EXPECT_EQ(g_models[2].id, 0x10);
    // The killed flag 20h is combined with terrain class 1.
    EXPECT_EQ(g_models[2].flags, 0x21);
    EXPECT_EQ(g_models[2].alt, 2000 - 16);
    ASSERT_EQ(g_dots.size(), 1u);
    EXPECT_EQ(g_dots[0].colour, 15);
    EXPECT_EQ(g_dots[0].x, 74);
    EXPECT_EQ(g_dots[0].y, 84);
  }
}

// At depth -40 a unit would be a dot, as unit 4 is in the previous test. With the far flag the
// depth is halved before the choice, so -40 becomes -20 and gives a model. The far shape needs a
// depth below -15, so -30, halved to exactly -15, keeps the near one.
TEST_F(World, FarFlagMakesADotAModelWithItsNearOrFarShape) {
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w16(SORTY_NEAREST_DIST, 1000);
  dg_w16(SORTY_OWN_VIEW_ALT, 501);  // 1501 > 1500
  dg_w16(SORTY_UNIT_COUNT, 2);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + 32 * 2 + 26, 0x10);
  dg_w16(SORTY_AIRCRAFT_TYPE_REC + 32 * 2 + 28, 0x11);
  unit(0, 10, 0x02, 2000, 0);
  g_unit[0] = {1000, 0};
  g_proj[10] = {1, 1, -40};  // -20: far shape
  unit(1, 11, 0x02, 2000, 0);
  g_unit[1] = {1000, 0};
  g_proj[11] = {1, 1, -30};  // -15: near shape
  r3d_draw_world_objects();
  ASSERT_EQ(g_models.size(), 2u);
  EXPECT_EQ(g_models[0].id, 0x11);
  EXPECT_EQ(g_models[0].scale, 3);
  EXPECT_EQ(g_models[1].id, 0x10);
  EXPECT_TRUE(g_dots.empty());
  // The halved depth is written back to the projection word, so what remains after the pass is -30
  // / 2 from the last unit.
  EXPECT_EQ(dg_s16(SORTY_PROJ_DEPTH), -15);
}

// Runs the site search through one table. A target of -1 asks for the nearest site; 128 + n asks
// for the next one beyond site n, whose own distance becomes the lower bound. The table also
// covers range, bearing, flag and scenery conditions, and the wait set after a search that finds
// nothing.
TEST_F(World, GroundTargetSearch) {
  struct Site {
    uint16_t flags, scenery;
    int16_t dist;
    uint16_t bearing;
  };
  struct Case {
    const char *what;
    uint16_t master, night;
    int16_t target;
    std::vector<Site> sites;
    int16_t want;
    uint16_t wait;
  };
  // An ordinary live site 0, 500 away, placed first in several cases so that the wanted site lies
  // at another index.
  const Site s0{0x0001, 0x105, 500, 0};
  const std::vector<Case> cases = {
      {"the nearest live site ahead", 2, 0, -1, {s0, {0x80, 0x105, 300, 0}, {0, 0x105, 400, 0}, {0, 0x105, 450, 0x8000}}, 2, 0},
      {"equal distances keep the earlier", 2, 0, -1, {s0, {0, 0x105, 400, 0}, {0, 0x105, 400, 0}}, 1, 0},
      {"straight behind counts as ahead", 2, 0, -1, {s0, {0, 0x105, 400, 0x8000}, {0, 0x105, 450, 0x2000}}, 1, 0},
      {"site 0 needs its scenery id", 2, 0, -1, {{0, 0, 100, 0}, {0, 0x105, 400, 0}}, 1, 0},
      {"nothing found: wait 4", 2, 0, -1, {{0x80, 0x105, 300, 0}}, -1, 4},
      {"night halves the range", 2, 1, -1, {{0x1, 0x105, 3200, 0}}, -1, 4},
      {"by day 6400 is out of range", 2, 0, -1, {{0, 0x105, 6400, 0}, {0, 0x105, 6399, 0}}, 1, 0},
      {"master 0 wants a target or removable flag", 0, 0, -1, {{0, 0x105, 100, 0}, {0, 0x105, 400, 0}, {0x100, 0x105, 450, 0}}, 2, 0},
      // Next-target request at site 2 (400 ahead): only farther sites.
      {"next target", 2, 0, 128 + 2, {s0, {0, 0x105, 300, 0}, {0, 0x105, 400, 0}, {0, 0x105, 450, 0}}, 3, 0},
      {"next target with nothing farther", 2, 0, 128 + 1, {{0, 0x105, 100, 0}, {0, 0x105, 400, 0}}, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_site.clear();
    dg_w16(SORTY_MASTER_STATE, c.master);
    dg_w16(SORTY_NIGHT_FLAG, c.night);
    dg_w16(SORTY_RMFD_PAGE, 19);
    dg_w16(SORTY_TGT_SEARCH_WAIT, 0);
    dg_w16(SORTY_TARGET_SITE, uint16_t(c.target));
    // Records written by longer earlier cases stay in memory; the site count is what keeps them
    // out of the search.
    dg_w16(SORTY_SITE_COUNT, uint16_t(c.sites.size()));
    for (size_t i = 0; i < c.sites.size(); i++) {
      site(int(i), c.sites[i].flags, c.sites[i].scenery);
      g_site[int16_t(i)] = {c.sites[i].dist, c.sites[i].bearing};
    }
    r3d_draw_world_objects();
    EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), c.want);
    EXPECT_EQ(dg_u16(SORTY_TGT_SEARCH_WAIT), c.wait);
  }
  // The wait counts down first and the search runs when it reaches 0.
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  // A wait of 2 drops to 1 in the first pass and nothing is searched. The second pass brings it to
  // 0 and searches in that same pass.
  dg_w16(SORTY_TGT_SEARCH_WAIT, 2);
  r3d_draw_world_objects();
  EXPECT_EQ(dg_u16(SORTY_TGT_SEARCH_WAIT), 1);
  EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), -1);
  r3d_draw_world_objects();
  EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), 0);  // site 0 at 100 of the last case
  // Not on the target pages 19 or 25: no search.
  dg_w16(SORTY_TARGET_SITE, 0xFFFF);
  // The wait is already 0 and site 0 is still in range, so the page number alone holds the search
  // back.
  dg_w16(SORTY_RMFD_PAGE, 20);
  r3d_draw_world_objects();
  EXPECT_EQ(dg_s16(SORTY_TARGET_SITE), -1);
}

// Weapons, wreck and own aircraft are drawn in that order in outside view 81h, and the indices
// into g_models depend on it. The later parts reuse the same image with view 8Bh and then with the
// ejected state.
TEST_F(World, WeaponsWreckAndOwnAircraft) {
  // Fills one 28-byte track slot: position first, three angles from +8 and the weapon class at
  // +16.
  auto track = [](int i, uint16_t x, uint16_t cls) {
    const uint16_t s = uint16_t(SORTY_TRACK_SLOT + 28 * i);
    dg_w16(s, x), dg_w16(uint16_t(s + 2), 40), dg_w16(uint16_t(s + 4), 70);
    dg_w16(uint16_t(s + 8), 0x1000), dg_w16(uint16_t(s + 10), 0x0200), dg_w16(uint16_t(s + 12), 0x0030);
    dg_w16(uint16_t(s + 14), 9), dg_w16(uint16_t(s + 16), cls);
  };
  // The shape of weapon class 3 is at +16 of its 18-byte record.
  dg_w16(SORTY_WEAPON_CLASS_REC + 18 * 3 + 16, 0x33);
  track(0, 20, 3);
  g_proj[20] = {5, 6, -10};
  track(1, 21, 3);
  g_proj[21] = {7, 8, -40};
  track(9, 22, 3);
  // Depth -32 already gives a dot, while -10 in slot 0 gives a model.
  g_proj[22] = {9, 10, -32};
  track(10, 23, 3);  // off screen
  dg_w16(SORTY_WRECK_X, 30);
  dg_w16(SORTY_WRECK_Z, 31);
  dg_w16(SORTY_WRECK_ALT, 100);
  dg_w16(SORTY_WRECK_VZ, 128);
  // The wreck is still drawn as a model at depth -200, so the depth at which weapons turn into
  // dots does not apply to it.
  g_proj[30] = {1, 1, -200};
  dg_w32(SORTY_OWN_X32, 0x123456);
  dg_w32(SORTY_OWN_Z32, 0x200000);
  // A terrain cell is 2048 map units wide and a grid row has 16 cells. Position (2 x 2048, 1 x
  // 2048) falls in cell 16 x 1 + 2, where class 3 is stored, and that class must come back in the
  // draw flags.
  dg_w16(SORTY_OWN_X, 2 * 2048);
  dg_w16(SORTY_OWN_Z, 1 * 2048);
  dg_w8(SORTY_TERRAIN_CLASS_GRID + 16 + 2, 3);
  dg_w16(SORTY_OWN_VIEW_ALT, 900);
  dg_w16(SORTY_OWN_GROUND, 12);
  dg_w16(SORTY_OWN_HEADING, 0x4000);
  dg_w16(SORTY_VIEW_MODE, 0x81);
  r3d_draw_world_objects();
  ASSERT_EQ(g_models.size(), 4u);
  EXPECT_EQ(g_models[0].id, 0x33);
  EXPECT_EQ(g_models[0].x, 20 * 32);
  EXPECT_EQ(g_models[0].z, 40 * 32);
  EXPECT_EQ(g_models[0].r, 0x2030);
  EXPECT_EQ(g_models[0].scale, 3);
  EXPECT_EQ(g_models[1].id, 11);
  EXPECT_EQ(g_models[1].x, 30 * 32);
  EXPECT_EQ(g_models[1].scale, 6);
  EXPECT_EQ(g_models[2].id, 24);
  EXPECT_EQ(g_models[2].x, 0x123456);
  // The own z runs the opposite way from the drawing z, so it is subtracted from 1000000h, giving
  // E00000h.
  EXPECT_EQ(g_models[2].z, 0x1000000 - 0x200000);
  // The own aircraft is raised by 16 above its view altitude, 900 + 16, whereas the air units are
  // lowered by 16.
  EXPECT_EQ(g_models[2].alt, 916);
  EXPECT_EQ(g_models[2].flags, 3);
  EXPECT_EQ(g_models[3].id, 17);
  // The own shadow, shape 17, lies at the ground height of 12 and keeps the aircraft's heading.
  EXPECT_EQ(g_models[3].alt, 12);
  EXPECT_EQ(g_models[3].h, 0x4000);
  // Slot 1 is a missile (colour 41), slot 9 an own weapon (13).
  ASSERT_EQ(g_dots.size(), 2u);
  EXPECT_EQ(g_dots[0].colour, 41);
  EXPECT_EQ(g_dots[1].colour, 13);

  // Target view 8Bh: the own aircraft once, first, and no shadow; a
  // falling wreck that has landed gets scale 5.
  g_models.clear(), g_dots.clear();
  // The weapons are removed so that the model count covers just the own aircraft and the wreck.
  for (int i = 0; i < 12 * 28; i++) dg_w8(uint16_t(SORTY_TRACK_SLOT + i), 0);
  dg_w16(SORTY_WRECK_VZ, 0);
  dg_w16(SORTY_VIEW_MODE, 0x8B);
  smoke(0, 50, 0, 0, 0);
  g_proj[50] = {1, 1, -1};
  r3d_draw_world_objects();
  ASSERT_EQ(g_models.size(), 2u);
  EXPECT_EQ(g_models[0].id, 24);
  EXPECT_EQ(g_models[1].id, 11);
  EXPECT_EQ(g_models[1].scale, 5);
  EXPECT_EQ(g_bills.size(), 1u);
  // Ejected and on the ground: not drawn from outside.
  g_models.clear();
  // Wreck altitude 0 means there is no wreck, so an empty model list shows that the own aircraft
  // was left out too.
  dg_w16(SORTY_WRECK_ALT, 0);
  dg_w16(SORTY_VIEW_MODE, 0x81);
  dg_w16(SORTY_OWN_VIEW_ALT, 0);
  dg_w16(SORTY_EJECT_STATE, 1);
  r3d_draw_world_objects();
  EXPECT_TRUE(g_models.empty());
}

// The puff pitch is the base 3000h plus the slot's jitter. Beyond a quarter turn it is mirrored
// about the vertical and the heading turned by 8000h, which points the same way: 4800h becomes
// 8000h - 4800h = 3800h, and heading 1100h becomes 9100h.
TEST_F(World, FirePuffsFoldOverTheVerticalAndReseed) {
  // With the seven jitter words equal, a re-seeded slot has a known jitter whichever entry is
  // picked.
  for (int i = 0; i < 7; i++) dg_w16(uint16_t(SORTY_PUFF_JITTER + 2 * i), 0x0100);
  struct Slot {
    int16_t hj, pj, frame, active;
  } slots[6] = {
      {0x100, 0x1800, 2, 1},   // pitch 4800h: folded to 3800h, heading + 8000h
      {0x100, -0x2000, 1, 1},  // pitch 1000h
      {0, 0x5000, 5, 1},       // pitch exactly 8000h: folded to 0
      {0, 0, 6, 1},            // past frame 5: re-seeded
      {0, -0x8000, 2, 1},      // pitch B000h, -5000h: folded to D000h
      {0, 0, 0, 0},            // inactive: re-seeded
  };
  for (int i = 0; i < 6; i++) {
    const uint16_t s = uint16_t(SORTY_FIRE_PUFF_SLOT + 8 * i);
    dg_w16(s, uint16_t(slots[i].hj)), dg_w16(uint16_t(s + 2), uint16_t(slots[i].pj));
    dg_w16(uint16_t(s + 4), uint16_t(slots[i].frame)), dg_w16(uint16_t(s + 6), uint16_t(slots[i].active));
  }
  fx_fire_puffs(0x1000, 0x3000, 0x0444, 1, 2, 3);
  // Slots 3 and 5 are re-seeded in this call but not drawn by it, which leaves four of the six.
  ASSERT_EQ(g_places.size(), 4u);
  // The shape is 37 plus the frame for slots 0 to 2. Slot 4 uses shape 36 instead, although its
  // frame is 2, the same as slot 0.
  const Place want[4] = {{37 + 2, 0x9100, 0x3800, 0x444}, {37 + 1, 0x1100, 0x1000, 0x444},
                         {37 + 5, 0x9000, 0x0000, 0x444}, {36, 0x9000, 0xD000, 0x444}};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(g_places[k].id, want[k].id) << k;
    EXPECT_EQ(g_places[k].h, want[k].h) << k;
    EXPECT_EQ(g_places[k].p, want[k].p) << k;
    EXPECT_EQ(g_places[k].r, want[k].r) << k;
  }
  // Drawing a puff also advances its frame, here from 2 to 3.
  EXPECT_EQ(dg_s16(SORTY_FIRE_PUFF_SLOT + 4), 3);
  for (int i : {3, 5}) {
    const uint16_t s = uint16_t(SORTY_FIRE_PUFF_SLOT + 8 * i);
    EXPECT_EQ(dg_u16(s), 0x100);
    EXPECT_EQ(dg_u16(uint16_t(s + 2)), 0x100);
    // The starting frame may vary, so both permitted values are accepted.
    EXPECT_TRUE(dg_s16(uint16_t(s + 4)) == 1 || dg_s16(uint16_t(s + 4)) == 2);
    EXPECT_EQ(dg_u16(uint16_t(s + 6)), 1);
  }
}

// Follows a smoke puff through the real billboard queue, while the projection still comes from
// g_proj.
TEST_F(World, SmokeComesOutInTheDrawQueue) {
  // The scene's own queueing: the billboard entry carries its frame code,
  // screen point and size, at the position relative to the own aircraft
  // scaled by 1/8.
  r3d_world_hooks.queue_billboard = saved.queue_billboard;
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OVL_MATRIX + 2 * i), 0);
  // The real queue also tests distance and view limits. They are set wide enough here, with the
  // same values for eight kinds, for the puff to pass.
  dg_w16(SORTY_FAR_LIMIT, 100);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
    dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 100);
    dg_w16(uint16_t(SORTY_KIND_EXTENT_Y + 2 * k), 100);
  }
  dg_w16(SORTY_FRUSTUM_X_PTR, SORTY_KIND_EXTENT);
  dg_w16(SORTY_FRUSTUM_Y_PTR, SORTY_KIND_EXTENT_Y);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  dg_w16(SORTY_TV_VIEW, 0);
  dg_w16(SORTY_QUEUE_COUNT, 0);
  // 100000h is 8000h x 32, so a puff at map x 8000h + 100 lies 100 map units away, or 3200 fine
  // units. The queue stores 3200 / 8 = 400.
  dg_w32(SORTY_OWN_X32, 0x100000);
  smoke(0, 0x8000 + 100, 0x4000, 0, 4);
  g_proj[int16_t(0x8000 + 100)] = {150, 90, -4};
  r3d_draw_world_objects();
  ASSERT_EQ(dg_s16(SORTY_QUEUE_COUNT), 1);
  // The order table holds the data segment offset of an entry, not its index.
  const uint16_t e = dg_u16(SORTY_QUEUE_ORDER);
  EXPECT_EQ(dg_u16(uint16_t(e + DQE_ID)), 0x402);
  EXPECT_EQ(dg_s16(uint16_t(e + DQE_X)), 3200 >> 3);
  EXPECT_EQ(dg_s16(uint16_t(e + DQE_A0)), 150);
  EXPECT_EQ(dg_s16(uint16_t(e + DQE_A1)), 90);
  EXPECT_EQ(dg_s16(uint16_t(e + DQE_A2)), 64);  // age 4: 256 / 4 itself
}

// The air designation follows requests like the site search: 128 + n wants the nearest unit
// farther than unit n. A plain index is kept while its unit is more than 255 away; nearer than
// that, the nearest unit ahead takes over.
TEST_F(World, AirDesignationRequestsAndLimits) {
  struct Case {
    const char *what;
    int16_t target;
    uint16_t night;
    int16_t dist[3];
    uint16_t bearing0;
    int16_t want;
  } cases[] = {
      {"the nearest ahead", -1, 0, {100, 150, 300}, 0, 0},
      {"next after unit 0: farther than 100", 128 + 0, 0, {100, 150, 300}, 0, 1},
      {"next after unit 1", 128 + 1, 0, {100, 150, 300}, 0, 2},
      {"next after the farthest: none", 128 + 2, 0, {100, 150, 300}, 0, -1},
      // Unit 0 more than 2000h off: no lower bound, and not ahead itself.
      {"next after a unit behind", 128 + 0, 0, {100, 150, 300}, 0x2001, 1},
      {"a plain index gives way within 255", 2, 0, {100, 150, 300}, 0, 0},
      {"a plain index stays beyond 255", 2, 0, {300, 400, 500}, 0, 2},
      {"by night the limit is 2400", -1, 1, {2400, 2399, 3000}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dg_w16(SORTY_TARGET_UNIT, uint16_t(c.target));
    dg_w16(SORTY_NIGHT_FLAG, c.night);
    dg_w16(SORTY_UNIT_COUNT, 3);
    for (int i = 0; i < 3; i++) {
      unit(i, int16_t(20 + i), 0x02, 2000, 5);
      // Both distance sources get the same figure. No projection is given, so nothing is drawn and
      // the designation is tested by itself.
      g_unit[int16_t(i)] = {c.dist[i], 0};
      g_at[int16_t(20 + i)] = {c.dist[i], i == 0 ? c.bearing0 : uint16_t(0)};
    }
    r3d_draw_world_objects();
    EXPECT_EQ(dg_s16(SORTY_TARGET_UNIT), c.want);
  }
}

// A shadow lies at altitude 128 over the runway and at 0 elsewhere. The box limits are divided by
// 32 and compared strictly, so a dx of 99 is inside and 100 is outside. A unit at altitude 999 has
// no shadow even over the runway.
TEST_F(World, UnitShadowOnTheRunway) {
  // Nearest site 1 is an airbase (bit 1 of its byte +9) at (1000, 1000);
  // the runway box is 3200 x 1600 fine units, 100 x 50 map units.
  dg_w16(SORTY_NEAREST_SITE, 1);
  site(1, 0x0200);
  dg_w16(SORTY_RUNWAY_BOX_X, 3200);
  dg_w16(SORTY_RUNWAY_BOX_Z, 1600);
  dg_w16(SORTY_UNIT_COUNT, 1);
  struct Case {
    int16_t x, z;
    uint16_t view_alt;
    int16_t alt;       // the unit's
    int shadow_alt;    // -1 none
  } cases[] = {
      {1099, 1000, 0, 500, 128},  // |dx| 99 < 100
      {1100, 1000, 0, 500, 0},    // 100 is not below 100: on the ground
      {1000, 951, 0, 500, 128},
      {1000, 950, 0, 500, 0},
      {1100, 1000, 128, 500, -1}, // off the runway with the own view at 128
      {1099, 1000, 128, 500, 128},
      {1099, 1000, 0, 999, -1},   // too high
  };
  for (const Case &c : cases) {
    g_models.clear();
    dg_w16(SORTY_OWN_VIEW_ALT, c.view_alt);
    const uint16_t r = unit(0, c.x, 0x02, c.alt, 0);
    // Replaces only the map z at +4; the fine z at +12 keeps its 3200. The expected shadow heights
    // follow the map z.
    dg_w16(uint16_t(r + 4), uint16_t(c.z));
    g_unit[0] = {100, 0};
    g_proj[c.x] = {1, 1, -5};
    r3d_draw_world_objects();
    if (c.shadow_alt < 0) {
      ASSERT_EQ(g_models.size(), 1u) << c.x << "," << c.z;
      // The single model left must be the aircraft itself, not the shadow shape 4.
      EXPECT_NE(g_models[0].id, 4);
    } else {
      ASSERT_EQ(g_models.size(), 2u) << c.x << "," << c.z;
      EXPECT_EQ(g_models[0].id, 4);
      EXPECT_EQ(g_models[0].alt, c.shadow_alt) << c.x << "," << c.z;
    }
  }
}

}  // namespace

// Scenes: the view centre of the viewport set-up, culling by the view cone
// of a kind, the draw queue's depth order and its full-queue rule, and two
// queued shapes drawn back to front, worked out from the scene's rules.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/scene_files.h"
#include "fixtures/sorty_image.h"
#include "platform/mem.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_object.h"
#include "render3d/r3d_raster.h"
#include "render3d/edge2d.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"
#include "render3d/r3d_seg.h"

namespace {

constexpr uint16_t CTX = 0x3000;
constexpr uint16_t BANK_SEG = 0x4000;
constexpr uint16_t COLOURS = 0x3100;

struct Scene : ::testing::Test {
  std::vector<uint8_t> page = std::vector<uint8_t>(R3D_TEST_PAGE_BYTES, 0);
  void SetUp() override {
    ASSERT_TRUE(fx_sorty_load());
    r3d_bank_clear();
    r3d_test_page = page.data();
    r3d_fresh_spans();
    for (int i = 0; i < 32; i++) dg_w16(uint16_t(COLOURS + 2 * i), uint16_t(0xFF20 + i));
    dg_w16(SORTY_FACE_COLOUR_TAB, COLOURS);
    window(100, 50, 199, 119);
  }
  void TearDown() override { r3d_test_page = nullptr; r3d_bank_clear(); }
  void window(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    dg_w16(CTX + GC_PAGE, 0);
    dg_w16(CTX + GC_CLIP_LEFT, uint16_t(x0));
    dg_w16(CTX + GC_CLIP_TOP, uint16_t(y0));
    dg_w16(CTX + GC_CLIP_RIGHT, uint16_t(x1));
    dg_w16(CTX + GC_CLIP_BOTTOM, uint16_t(y1));
  }
  // ovl_matrix Q15 identity, generous extents, nothing near-culled.
  void open_cone(int16_t far_limit) {
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(SORTY_OVL_MATRIX + 2 * i), i % 4 == 0 ? 32767 : 0);
    dg_w16(SORTY_FAR_LIMIT, uint16_t(far_limit));
    for (int k = 0; k < 8; k++) {
      dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
      dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 0);
      dg_w16(uint16_t(SORTY_KIND_EXTENT_Y + 2 * k), 0);
    }
    dg_w16(SORTY_FRUSTUM_X_PTR, SORTY_KIND_EXTENT);
    dg_w16(SORTY_FRUSTUM_Y_PTR, SORTY_KIND_EXTENT_Y);
  }
  uint8_t at(int x, int y) const { return page[size_t(y) * 320 + size_t(x)]; }
};

TEST_F(Scene, ViewCentreOfTheViewport) {
  struct Case {
    int16_t y0, y1;
    uint16_t cockpit;
    uint8_t hud_layout;
    int16_t cy;
    uint16_t fx, fy;
  } cases[] = {
      // From the top row: 100 outside, and in the cockpit 52, or 60 with
      // the second HUD layout.
      {0, 199, 0, 0, 100, SORTY_KIND_EXTENT, SORTY_KIND_EXTENT_Y},
      {0, 199, 1, 0, 52, SORTY_KIND_EXTENT, SORTY_KIND_EXTENT_Y_COCKPIT},
      {0, 199, 1, 1, 60, SORTY_KIND_EXTENT_ALT, SORTY_KIND_EXTENT_Y_COCKPIT_ALT},
      {0, 199, 0, 1, 100, SORTY_KIND_EXTENT_ALT, SORTY_KIND_EXTENT_Y_ALT},
      // Any other window: the middle, ((119 - 20 + 2) >> 1) - 1 = 49.
      {20, 119, 1, 0, 49, SORTY_KIND_EXTENT, SORTY_KIND_EXTENT_Y_COCKPIT},
  };
  for (const Case &c : cases) {
    window(0, c.y0, 319, c.y1);
    dg_w16(SORTY_COCKPIT_VIEW, c.cockpit);
    dg_w8(SORTY_HUD_LAYOUT, c.hud_layout);
    r3d_set_viewport(CTX);
    EXPECT_EQ(dg_s16(SORTY_VIEW_CX), 159);
    EXPECT_EQ(dg_s16(SORTY_VIEW_CY), c.cy) << c.y0 << " " << c.cockpit << c.hud_layout;
    EXPECT_EQ(dg_s16(SORTY_R3D_CENTRE + 2), c.cy + c.y0);
    EXPECT_EQ(dg_s16(SORTY_CLIP2D_YMAX), c.y1 - c.y0);
    EXPECT_EQ(dg_u16(SORTY_FRUSTUM_X_PTR), c.fx);
    EXPECT_EQ(dg_u16(SORTY_FRUSTUM_Y_PTR), c.fy);
    EXPECT_EQ(dg_s16(SORTY_LIGHT_SOURCE), -36);
  }
}

TEST_F(Scene, CullingByTheViewConeOfAKind) {
  open_cone(2000);
  dg_w16(SORTY_PLACE_KIND, 0);
  // With an identity matrix the depth high word of 2 x 32767 b is b - 1
  // for b > 0 (and -10 for b = -10). Bounds at depth F with zero extents:
  // N = F >> 1 plus a quarter, G = F >> 1.
  struct Case {
    int16_t x, z, alt;
    int culled;
    int16_t depth;
  } cases[] = {
      {0, 1000, 0, 0, 999},
      {600, 1000, 0, 0, 999 + (599 >> 2)},  // N = 499 + 124 = 623 >= 599
      {700, 1000, 0, 1, 0},                 // 699 > 623
      {0, 1000, 500, 0, 999 + (499 >> 2)},  // G = 499 is not below 499
      {0, 1000, 520, 1, 0},
      {0, 3000, 0, 1, 0},                   // past the far limit
      {0, -10, 0, 1, 0},                    // below the kind's near limit
  };
  for (const Case &c : cases) {
    EXPECT_EQ(r3d_cull_core(c.x, c.z, c.alt), c.culled) << c.x << "," << c.z << "," << c.alt;
    if (!c.culled) {
      EXPECT_EQ(dg_s16(SORTY_PLACE_DEPTH), c.depth) << c.x << "," << c.z << "," << c.alt;
    }
  }
  // The TV camera's cone, with zero extents at F = 999: M = (999 >> 3) +
  // (999 >> 6) + (999 >> 7) = 146 across; N = (999 >> 5) + (999 >> 2) =
  // 280 up, exclusive; the depth grows by (N + K) >> 2.
  dg_w16(SORTY_TV_VIEW, 1);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_EXTENT_TV_X + 2 * k), 0);
    dg_w16(uint16_t(SORTY_KIND_EXTENT_TV_Y + 2 * k), 0);
  }
  Case tv[] = {
      {0, 1000, 0, 0, 999 + 70},
      {140, 1000, 0, 0, 999 + 70},  // I = 139
      {150, 1000, 0, 1, 0},         // I = 149
      {0, 1000, 280, 0, 999 + ((280 + 279) >> 2)},
      {0, 1000, 281, 1, 0},         // K = 280
  };
  for (const Case &c : tv) {
    EXPECT_EQ(r3d_cull_core(c.x, c.z, c.alt), c.culled) << "TV " << c.x << "," << c.alt;
    if (!c.culled) {
      EXPECT_EQ(dg_s16(SORTY_PLACE_DEPTH), c.depth) << "TV " << c.x << "," << c.alt;
    }
  }
  dg_w16(SORTY_TV_VIEW, 0);
}

uint16_t slot(int i) { return uint16_t(SORTY_DRAW_QUEUE_ENTRY + 22 * i); }
uint16_t order(int i) { return dg_u16(uint16_t(SORTY_QUEUE_ORDER + 2 * i)); }
void queue_at_depth(int32_t depth, uint16_t id) {
  dg_w32(SORTY_PLACE_VIEW + 8, uint32_t(depth));
  dg_w16(SORTY_PLACE_ID, id);
  r3d_queue_insert();
}

TEST_F(Scene, QueueSortsByDepth) {
  dg_w16(SORTY_QUEUE_COUNT, 0);
  dg_w16(SORTY_TILE_LEVEL, 4);  // the key is the depth itself
  dg_w16(SORTY_PLACE_KIND, 0);
  queue_at_depth(100, 1);
  queue_at_depth(300, 2);
  queue_at_depth(200, 3);
  queue_at_depth(300, 4);
  ASSERT_EQ(dg_u16(SORTY_QUEUE_COUNT), 4);
  // Largest key first; of two equal keys the later one is drawn first.
  const int want[4] = {3, 1, 2, 0};
  for (int i = 0; i < 4; i++) EXPECT_EQ(order(i), slot(want[i])) << i;
  EXPECT_EQ(dg_u16(slot(3) + 8), 4);

  // Keys of the other levels: depth >> 2 (4 - level); level 2 objects of
  // kind 5 go 200000h farther.
  dg_w16(SORTY_QUEUE_COUNT, 0);
  dg_w16(SORTY_TILE_LEVEL, 1);
  queue_at_depth(0x1000, 1);
  EXPECT_EQ(dg_s32(slot(0)), 0x40);
  dg_w16(SORTY_TILE_LEVEL, 2);
  dg_w16(SORTY_PLACE_KIND, 5);
  queue_at_depth(0x1000, 2);
  EXPECT_EQ(dg_s32(slot(1)), 0x100 + 0x200000);
}

TEST_F(Scene, FullQueueDropsTheFarthestEvenForAFartherOne) {
  dg_w16(SORTY_QUEUE_COUNT, 0);
  dg_w16(SORTY_TILE_LEVEL, 4);
  dg_w16(SORTY_PLACE_KIND, 0);
  for (int i = 0; i < 50; i++) queue_at_depth(10 * (i + 1), uint16_t(i));
  ASSERT_EQ(dg_u16(SORTY_QUEUE_COUNT), 50);
  EXPECT_EQ(order(0), slot(49));
  queue_at_depth(5000, 99);
  EXPECT_EQ(dg_u16(SORTY_QUEUE_COUNT), 50);
  // Slot 49 (depth 500) was reused for the new, farther entry.
  EXPECT_EQ(order(0), slot(49));
  EXPECT_EQ(dg_s32(slot(49)), 5000);
  EXPECT_EQ(dg_u16(slot(49) + 8), 99);
  EXPECT_EQ(order(1), slot(48));
  EXPECT_EQ(order(49), slot(0));
}

struct QueuedScene : Scene {
  // The renderer's quarter-wave table peaks at 8000h, which its matrix
  // routine takes as -1: a camera at angle 0 looks backward there while
  // the culling matrix looks forward. The view is set from a +1 identity.
  void forward_view() {
    constexpr uint16_t IDENT = 0x3200;
    for (int i = 0; i < 9; i++) dg_w16(uint16_t(IDENT + 2 * i), i % 4 == 0 ? 32767 : 0);
    r3d_set_camera(IDENT, 256);
    open_cone(30000);
  }
  void load_bank() {
    // Shapes 0 and 1: the same box, the face toward the eye in colour 15
    // or 25; both queued (class bit 7), kind 0.
    FxBank b;
    b.models.push_back(fx_box_model(100, 400));
    b.models.push_back(fx_box_model(100, 400));
    b.models[1].face_lists[5] = fx_face_end(fx_face_poly(25, {0, 5, 1, 4}));
    for (int m = 0; m < 2; m++) {
      FxShape s;
      s.lods.push_back({0x7FFF, m});
      s.class_byte = 0x80;
      b.shapes.push_back(s);
    }
    const FxBytes bytes = fx_bank_bytes(b);
    ShapeBank sb;
    BankFault why;
    ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) << why.text;
    mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
    sb.seg = BANK_SEG;
    r3d_bank_set(1, sb);
    dg_w16(SORTY_BANK_SEG + 2, BANK_SEG);
    dg_w16(SORTY_CLASS_TAB_PTR + 2, SORTY_THEATRE_CLASS);
    dg_w8(SORTY_THEATRE_CLASS, 0x80);
    dg_w8(SORTY_THEATRE_CLASS + 1, 0x80);
  }
};

TEST_F(QueuedScene, QueuedShapesAreDrawnBackToFront) {
  load_bank();
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  r3d_begin_scene(CTX, 0, 0, 0, 0, 0, 0, 0, 256);
  forward_view();
  // Centre (149, 84). The near box (2000 ahead) shows its face at depth
  // high word 16383 x 1900 >> 16 = 474: x' = (16383 x 100 >> 8) / 474 =
  // 13; the far one (3000) at 724: 8. The far box hides behind the near
  // one, which is queued first.
  dg_w16(SORTY_TILE_LEVEL, 1);
  r3d_place_object(0x0100, 0, 0, 0, 0, 2000, 0);
  r3d_place_object(0x0101, 0, 0, 0, 0, 3000, 0);
  ASSERT_EQ(dg_u16(SORTY_QUEUE_COUNT), 2);
  EXPECT_EQ(at(149, 84), 0) << "queued shapes wait for the end of the scene";
  r3d_end_scene();
  EXPECT_EQ(at(149, 84), 0x20 + 15);
  EXPECT_EQ(at(149 + 12, 84), 0x20 + 15);
  EXPECT_EQ(at(149 + 15, 84), 0);
  int far_pixels = 0;
  for (uint8_t v : page) far_pixels += v == 0x20 + 25;
  EXPECT_EQ(far_pixels, 0) << "the far box was drawn first and covered";
}

TEST_F(QueuedScene, ModelAtMagnitude7fffIsSkipped) {
  load_bank();
  r3d_begin_scene(CTX, 0, 0, 0, 0, 0, 0, 0, 256);
  open_cone(30000);
  // Extents wide enough that even x = 7FFEh stays inside the cone:
  // (E000h + 1999) >> 1 = 29671, plus a quarter, 37088.
  for (int k = 0; k < 8; k++) dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 0xE000);
  dg_w32(SORTY_QOBJ_ORIGIN_X32, 0);
  dg_w32(SORTY_QOBJ_ORIGIN_Z32, 0x1000000 - 2000);  // dz = -2000: 2000 ahead
  dg_w16(SORTY_QOBJ_ORIGIN_ALT, 0);
  struct { int32_t x; uint16_t count; } cases[] = {
      {100, 1}, {0x7FFF, 1}, {0x7FFE, 2}, {0x18001, 2}, {-0x7FFF, 2}, {-100, 3}};
  for (auto &c : cases) {
    r3d_queue_object(0x0100, c.x, 0, 0, 0, 0, 0);
    EXPECT_EQ(dg_u16(SORTY_QUEUE_COUNT), c.count) << std::hex << c.x;
  }
  // A model in the cockpit view, placed from the own aircraft at scale 2:
  // k = 2 - 3 = -1, so the offsets are halved before the test (dz -4000
  // becomes 2000 ahead).
  dg_w16(SORTY_QUEUE_COUNT, 0);
  dg_w16(SORTY_VIEW_MODE, 0);
  dg_w32(SORTY_OWN_X32, 0);
  dg_w32(SORTY_OWN_Z32, 0x1000000 - 4000);
  dg_w16(SORTY_OWN_VIEW_ALT, 0);
  // Ids with bit 8 are scenery ids here: 100h + 0 stands for shape 0 of
  // bank 1 through the scenery table.
  dg_w16(SORTY_SCENERY_IDS, 0x0100);
  struct { int32_t x; uint16_t count; } models[] = {{0xFFFC, 1}, {0xFFFE, 1}, {-0xFFFE, 1}, {-0xFFFC, 2}};
  for (auto &c : models) {
    r3d_draw_model(0x0100, c.x, 0, 0, 0, 0, 0, 2);
    EXPECT_EQ(dg_u16(SORTY_QUEUE_COUNT), c.count) << std::hex << c.x;
  }
  EXPECT_EQ(dg_s16(SORTY_DRAW_QUEUE_ENTRY + DQE_Z), 2000);
}

struct Calls {
  int delay = 0, overlay = 0, terrain = 0, world = 0, bands = 0;
  int16_t delay_ticks = 0;
  uint16_t terrain_h = 0;
  int32_t terrain_x = 0, terrain_alt = 0;
  uint16_t tab_in_world = 0;
  bool silent = false;
} g_calls;

TEST_F(Scene, MainViewFrameCallsItsPassesInOrder) {
  g_calls = Calls{};
  R3dSceneHooks saved = r3d_hooks;
  r3d_hooks.frame_delay = [](int16_t t) { g_calls.delay++, g_calls.delay_ticks = t; };
  r3d_hooks.obj_overlay_frame = [] {
    g_calls.overlay++;
    EXPECT_EQ(g_calls.world, 1) << "the overlay comes after the world pass";
  };
  r3d_hooks.draw_terrain = [](uint16_t h, uint16_t, int32_t x, int32_t, int32_t alt) {
    g_calls.terrain++, g_calls.terrain_h = h, g_calls.terrain_x = x, g_calls.terrain_alt = alt;
    EXPECT_EQ(g_calls.bands, 32) << "sky and ground come first";
  };
  r3d_hooks.draw_world_objects = [] { g_calls.world++, g_calls.tab_in_world = dg_u16(SORTY_FACE_COLOUR_TAB); };
  r3d_hooks.sim_test_silent = [] { return g_calls.silent; };
  r3d_trace = [](int code, const uint16_t *, int) { g_calls.bands += code == 100; };
  dg_w16(SORTY_VIEW_CTX_PTR, CTX);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  dg_w16(SORTY_FRAME_WAIT, 2);
  dg_w8(SORTY_SKY_RED, 19);  // a dark sky: lights on
  dg_w8(SORTY_VIEW_PARITY, 0);
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  r3d_scene_draw(0x1000, 0x0400, 0x0200, 123456, 654321, 3000, 0, 0, 320, 120);
  EXPECT_EQ(g_calls.delay, 1);
  EXPECT_EQ(g_calls.delay_ticks, 2);
  EXPECT_EQ(g_calls.terrain, 1);
  EXPECT_EQ(g_calls.terrain_h, 0x1000);
  EXPECT_EQ(g_calls.terrain_x, 123456);
  EXPECT_EQ(g_calls.terrain_alt, 3000);
  EXPECT_EQ(g_calls.tab_in_world, R3D_FACE_COLOURS_FULL);
  EXPECT_EQ(g_calls.overlay, 1);
  EXPECT_EQ(dg_u16(SORTY_FACE_COLOUR_TAB), R3D_FACE_COLOURS_HUD);
  EXPECT_EQ(dg_u8(SORTY_VIEW_PARITY), 1);
  EXPECT_EQ(dg_u16(SORTY_LIGHT_STATE), 1);
  EXPECT_EQ(dg_u16(SORTY_PART_STATES + 20), 1);
  // Window (0, 0) to (319, 119) in a cockpit view: centre row 52.
  EXPECT_EQ(dg_s16(CTX + GC_CLIP_BOTTOM), 119);
  EXPECT_EQ(dg_s16(SORTY_VIEW_CY), 52);
  EXPECT_EQ(dg_u16(CTX + GC_COLOUR), R3D_VIEW_COLOUR);
  // Under the scenario self-test without its render mode nothing happens.
  g_calls.silent = true;
  dg_w8(SORTY_SKY_RED, 40);
  r3d_scene_draw(0, 0, 0, 0, 0, 0, 0, 0, 320, 120);
  EXPECT_EQ(g_calls.delay, 1);
  EXPECT_EQ(dg_u8(SORTY_VIEW_PARITY), 1);
  EXPECT_EQ(dg_u16(SORTY_LIGHT_STATE), 1);
  r3d_trace = nullptr;
  r3d_hooks = saved;
}

struct Sprites {
  int notes = 0, pending = 0;
  uint16_t ctx = 0, off = 0, seg = 0xFFFF;
  int16_t w = 0;
} g_spr;
bool g_shadow;

TEST_F(Scene, BillboardIsQueuedAndDrawnAsASprite) {
  g_spr = Sprites{};
  R3dSceneHooks saved = r3d_hooks;
  g_shadow = true;
  r3d_viv.shadow_on = &g_shadow;
  r3d_hooks.bill_note = [] { g_spr.notes++; };
  r3d_hooks.bill_pending = [](uint16_t) { g_spr.pending++; };
  r3d_hooks.sprite_begin = [](uint16_t c) { g_spr.ctx = c; return true; };
  r3d_hooks.sprite_end = [](uint16_t o, uint16_t sg, int16_t w) { g_spr.off = o, g_spr.seg = sg, g_spr.w = w; };
  open_cone(30000);
  dg_w16(SORTY_VIEW_CTX_PTR, CTX);
  dg_w16(SORTY_QUEUE_COUNT, 0);
  dg_w16(SORTY_VIEW_MODE, 0x80);  // outside view: placed from the camera
  dg_w32(SORTY_CAM_X32, 0);
  dg_w32(SORTY_CAM_Z32, 0x1000000 - 16000);
  dg_w16(SORTY_CAM_ALT, 0);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  // Frame 3 of the billboard table: a sprite at segment 0, which the
  // driver leaves undrawn.
  dg_w16(SORTY_BILLBOARD_SPRITES + 12, 0x1234);
  dg_w16(SORTY_BILLBOARD_SPRITES + 14, 0);
  // dz = -16000, shifted right by 3: 2000 ahead.
  r3d_queue_billboard(0x0403, 0, 0, 0, 50, 60, 16);
  ASSERT_EQ(dg_u16(SORTY_QUEUE_COUNT), 1);
  EXPECT_EQ(g_spr.notes, 1);
  const uint16_t e = SORTY_DRAW_QUEUE_ENTRY;
  EXPECT_EQ(dg_u16(e + DQE_ID), 0x0403);
  EXPECT_EQ(dg_s16(e + DQE_Z), 2000);
  EXPECT_EQ(dg_s16(e + DQE_A0), 50);
  EXPECT_EQ(dg_s16(e + DQE_A2), 16);
  r3d_draw_queued();
  EXPECT_EQ(g_spr.pending, 1);
  EXPECT_EQ(g_spr.ctx, CTX);
  EXPECT_EQ(g_spr.off, 0x1234);
  EXPECT_EQ(g_spr.seg, 0);
  EXPECT_EQ(g_spr.w, 16);
  // Without the canvas no record is made.
  g_shadow = false;
  r3d_draw_queued();
  EXPECT_EQ(g_spr.pending, 1);
  r3d_viv = {};
  r3d_hooks = saved;
}

TEST_F(QueuedScene, WholeViewStaysInsideItsWindow) {
  // Sky, ground and boxes drawn through the graphics driver and the span
  // filler into a real page: every byte outside the window stays 0.
  load_bank();
  constexpr uint16_t PAGE_SEG = 0x6000;
  constexpr int16_t X0 = 40, Y0 = 30, X1 = 279, Y1 = 149;
  r3d_test_page = nullptr;
  mem_set(PAGE_SEG, 0, 0, 0x10000);
  page_seg_set(0, PAGE_SEG);
  page_select(0);
  dg_w16(SORTY_PAGE_SEG_TAB, PAGE_SEG);
  window(X0, Y0, X1, Y1);
  dg_w16(CTX + GC_COLOUR, 136);
  dg_w16(SORTY_VIEW_DETAIL, 3);
  for (int i = 0; i < 16; i++) dg_w16(uint16_t(SORTY_SKY_BAND_ROWS + 2 * i), uint16_t(12 * i));
  dg_w16(SORTY_COCKPIT_VIEW, 0);
  dg_w8(SORTY_HUD_LAYOUT, 0);
  dg_w8(SORTY_THEATRE_CLASS, 0x00);  // shape 0 drawn at once, shape 1 queued
  // Angles off the quarter turns, where the culling and view matrices agree.
  r3d_begin_scene(CTX, 0x1200, 0x0400, 0x0300, 0, 0, 2000, 1, 256);
  dg_w16(SORTY_FAR_LIMIT, 30000);
  for (int k = 0; k < 8; k++) {
    dg_w16(uint16_t(SORTY_KIND_NEAR + 2 * k), 0);
    dg_w16(uint16_t(SORTY_KIND_EXTENT + 2 * k), 400);
    dg_w16(uint16_t(SORTY_KIND_EXTENT_Y + 2 * k), 400);
  }
  for (int i = 0; i < 24; i++)
    r3d_place_object(uint16_t(0x0100 | (i & 1)), uint16_t(i * 0x0500), 0, 0, int16_t(-2400 + 800 * (i % 6)),
                     int16_t(1200 + 900 * (i / 6)), 1900);
  r3d_end_scene();
  int sky = 0, ground = 0, boxes = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const uint8_t v = mem_u8(PAGE_SEG, uint16_t(320 * y + x));
      if (x < X0 || x > X1 || y < Y0 || y > Y1) {
        ASSERT_EQ(v, 0) << x << "," << y;
        continue;
      }
      sky += v >= 128 && v < 144;
      ground += v >= 112 && v < 128;
      boxes += v >= 0x20 && v < 0x40;
    }
  for (uint32_t i = 64000; i < 0x10000; i++) ASSERT_EQ(mem_u8(PAGE_SEG, uint16_t(i)), 0) << i;
  EXPECT_GT(sky, 0);
  EXPECT_GT(ground, 0);
  EXPECT_GT(boxes, 0);
}

struct TvSprite {
  uint16_t edge = 0, ctx = 0, off = 0;
  int16_t size = 0, w = 0;
  int calls = 0;
} g_tv;

TEST_F(QueuedScene, PuffShapeLeavesASpriteAtItsVisibleEdge) {
  // Bank 0 shape 37 (a puff): a box whose face toward the eye is one line
  // on edge 0. Queued, it is drawn and then gets the TV sprite of the
  // frame and size in its draw flags, placed at that edge.
  FxBank b;
  FxModel m = fx_box_model(100, 400);
  m.face_lists[5] = fx_face_end(fx_face_lines(15, {0}));
  b.models.push_back(m);
  for (int i = 0; i < 38; i++) {
    FxShape sh;
    sh.lods.push_back({0x7FFF, 0});
    sh.class_byte = 0x80;
    b.shapes.push_back(sh);
  }
  const FxBytes bytes = fx_bank_bytes(b);
  ShapeBank sb;
  BankFault why;
  ASSERT_TRUE(r3d_bank_check(bytes.data(), bytes.size(), R3D_BANK_SHAPES_MAX, &sb, &why)) << why.text;
  mem_write(BANK_SEG, 0, bytes.data(), bytes.size());
  sb.seg = BANK_SEG;
  r3d_bank_set(0, sb);
  dg_w16(SORTY_BANK_SEG, BANK_SEG);
  dg_w16(SORTY_CLASS_TAB_PTR, SORTY_GLSMR_CLASS);
  dg_w8(SORTY_GLSMR_CLASS + 37, 0x80);
  dg_w16(SORTY_TV_SPRITES, 0x3040);
  dg_w16(SORTY_BILLBOARD_SPRITES + 4 * 3, 0x0ABC);
  dg_w16(SORTY_BILLBOARD_SPRITES + 4 * 3 + 2, 0);

  g_tv = TvSprite{};
  R3dSceneHooks saved = r3d_hooks;
  g_shadow = true;
  r3d_viv.shadow_on = &g_shadow;
  r3d_hooks.tv_sprite_pending = [](uint16_t e, int16_t size) { g_tv.edge = e, g_tv.size = size, g_tv.calls++; };
  r3d_hooks.sprite_begin = [](uint16_t c) { g_tv.ctx = c; return true; };
  r3d_hooks.sprite_end = [](uint16_t o, uint16_t, int16_t w) { g_tv.off = o, g_tv.w = w; };

  r3d_begin_scene(CTX, 0, 0, 0, 0, 0, 0, 0, 256);
  forward_view();
  dg_w16(SORTY_TILE_LEVEL, 1);
  dg_w16(SORTY_DRAW_FLAGS, 0x1003);  // size 10h, frame 3
  r3d_place_object(0x0025, 0, 0, 0, 0, 2000, 0);
  ASSERT_EQ(dg_u16(SORTY_QUEUE_COUNT), 1);
  r3d_end_scene();
  int line_px = 0;
  for (uint8_t v : page) line_px += v == 0x20 + 15;
  EXPECT_GT(line_px, 0) << "the line of edge 0";
  EXPECT_EQ(g_tv.calls, 1);
  EXPECT_EQ(g_tv.edge, SORTY_EDGE_REC);
  EXPECT_EQ(g_tv.size, 0x10);
  EXPECT_EQ(g_tv.ctx, 0x3040);
  EXPECT_EQ(g_tv.off, 0x0ABC);
  EXPECT_EQ(g_tv.w, 0x10);
  r3d_viv = {};
  r3d_hooks = saved;
}

}  // namespace

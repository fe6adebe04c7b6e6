// The recording hooks the driver calls while the page shadow is on: their
// order, their arguments and whether the pixel was written yet, against a
// recording table put in the seam.
#include "drv_test_util.h"
#include "drivers/viv_rec_seam.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Compares the driver's hook calls with expected lists of text. The functions in tap append one
// string per call to ev, in call order; several add the byte the page holds at that moment, which
// shows whether the write came before or after the hook. The fixture puts tap into viv_rec and
// turns the shadow on for each test, then restores the old table. ev is shared and keeps growing,
// so tests clear it between steps.
std::vector<std::string> ev;
bool take_over;      // what the begin hooks answer
bool remap_answer;   // what viv_rec_remap answers

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
  char b[160];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(b, sizeof b, f, ap);
  va_end(ap);
  return b;
}
// The byte the page holds at the moment of the call.
int now(uint16_t seg, uint16_t off) { return seg_ptr(seg)[off]; }

// The entries are matched to the seam's members by position, so their order must follow
// VivRecSeam.
const VivRecSeam tap = {
    [](uint16_t s, uint16_t o, uint8_t c) { ev.push_back(fmt("line %u c%d was%d", o, c, now(s, o))); },
    [](uint16_t s, uint16_t o, uint8_t c) { ev.push_back(fmt("fill %04X %u c%d is%d", s, o, c, now(s, o))); },
    [](uint16_t s, uint16_t o, uint8_t a, uint8_t b) { ev.push_back(fmt("vecfill %u %d>%d is%d", o, a, b, now(s, o))); },
    [](uint16_t, uint16_t o, uint8_t a, uint8_t b, VivColourMap m) {
      // Running the map on the fixed 37h shows which one was passed: 155 is 9Bh, the ramp's value
      // for 37h.
      ev.push_back(fmt("remap %u %d>%d map%d", o, a, b, m(0x37)));
      return remap_answer;
    },
    [](uint16_t s) { ev.push_back(fmt("cleared %04X", s)); },
    [](uint16_t ss, int32_t sx, int32_t sy, uint16_t ds, int32_t dx, int32_t dy, int32_t w, int32_t h) {
      ev.push_back(fmt("blit %04X %d %d %04X %d %d %d %d", ss, sx, sy, ds, dx, dy, w, h));
    },
    [](uint32_t n) { ev.push_back(fmt("flip %u shown%d", n, vga_vram()[0])); },
    [](uint16_t, uint8_t c, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t off) {
      ev.push_back(fmt("hud_begin c%d %d,%d-%d,%d +%u", c, x0, y0, x1, y1, off));
      return take_over;
    },
    []() { ev.push_back("hud_end_line"); },
    [](uint16_t, uint8_t c) {
      ev.push_back(fmt("tick_begin c%d", c));
      return take_over;
    },
    [](int32_t x, int32_t row, int32_t d, int32_t len) { ev.push_back(fmt("tick %d %d %d %d", x, row, d, len)); },
    []() { ev.push_back("tick_end"); },
};

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    drv_fresh();
    ev.clear();
    take_over = false;
    remap_answer = false;
    viv_vec_hold = 0;
    viv_route = 0;
    saved = viv_rec;
    viv_rec = tap;
    // drv_fresh turns the shadow off, so it has to run before this line.
    viv_shadow_on = true;
    page_select(1);
  }
  void TearDown() override {
    viv_rec = saved;
    viv_shadow_on = false;
    viv_vec_hold = 0;
    viv_route = 0;
  }
  VivRecSeam saved;  // the seam as the test found it
};
using Events = std::vector<std::string>;
}  // namespace

TEST_F(Hooks, LineRecordsBeforeEachWrite) {
  pg(1)[9 * 320 + 3] = 44;
  take_over = true;
  color_set(5);
  offset_set(0);
  line(4, 8, 3, 9);
  // The begin hook gets the left end first, though the line was given the other way round. The
  // pixel at (3, 9), offset 9 x 320 + 3 = 2883, still holds 44 when its hook runs.
  EXPECT_EQ(ev, (Events{"hud_begin c5 3,9-4,8 +0", "line 2883 c5 was44", "line 2564 c5 was0", "hud_end_line"}));
  ev.clear();
  take_over = false;
  line(0, 0, 1, 0);
  // When the begin hook answers false, the pixels are still recorded but hud_end_line is not
  // called.
  EXPECT_EQ(ev, (Events{"hud_begin c5 0,0-1,0 +0", "line 0 c5 was0", "line 1 c5 was0"}));
  ev.clear();
  line(7, 7, 7, 7);   // a single point: no begin
  pixel_last();
  EXPECT_EQ(ev, (Events{"line 2247 c5 was0", "line 2247 c5 was5"}));
}

TEST_F(Hooks, FillsRecordAfterEachWrite) {
  uint8_t span[880];
  for (int r = 0; r < 220; r++) {
    span[2 * r] = 0xFF, span[2 * r + 1] = 0xFF, span[440 + 2 * r] = 0, span[441 + 2 * r] = 0;
  }
  span[2 * 3] = 10, span[2 * 3 + 1] = 0, span[440 + 2 * 3] = 11;   // row 3: columns 10 and 11
  pg(1)[3 * 320 + 10] = 0x37;
  color_set(2);
  const uint16_t s1 = page_tab[1];
  poly_fill_solid(3, span, 3);
  EXPECT_EQ(ev, (Events{fmt("fill %04X 970 c2 is2", s1), fmt("fill %04X 971 c2 is2", s1)}));

  ev.clear();
  viv_vec_hold = 1;
  poly_fill(3, span, 3, 1);
  EXPECT_EQ(ev, (Events{"vecfill 970 2>2 is2", "vecfill 971 2>2 is2"}));
  ev.clear();
  viv_route = 1;
  poly_fill(3, span, 3, 0);
  // Setting viv_route brings the fill hook back although viv_vec_hold is still 1.
  EXPECT_EQ(ev, (Events{fmt("fill %04X 970 c2 is2", s1), fmt("fill %04X 971 c2 is2", s1)}));
  viv_route = 0;
  viv_vec_hold = 0;

  // Shade fill: the remap hook first; a true answer records nothing more.
  ev.clear();
  pg(1)[3 * 320 + 10] = 0x37;
  remap_answer = true;
  poly_fill(3, span, 3, 3);
  EXPECT_EQ(ev, (Events{"remap 970 55>155 map155", "remap 971 2>153 map155"}));
  ev.clear();
  remap_answer = false;
  poly_fill(3, span, 3, 3);
  // The old values 155 and 153 show that the previous fill wrote its pixels even though the remap
  // hook answered true. Now the answer is false, so the fill hook follows each remap.
  EXPECT_EQ(ev, (Events{"remap 970 155>157 map155", fmt("fill %04X 970 c157 is157", s1), "remap 971 153>156 map155",
                        fmt("fill %04X 971 c156 is156", s1)}));
  ev.clear();
  poly_fill(3, span, 3, -2);   // the ramp, no remap hook
  EXPECT_EQ(ev, (Events{fmt("fill %04X 970 c158 is158", s1), fmt("fill %04X 971 c158 is158", s1)}));
}

TEST_F(Hooks, PageEventsAndBlits) {
  page_seg_set(0, 0xA000);
  std::memset(pg(1), 6, 64000);
  flip(32000);
  clear_screen();
  clear_es(page_tab[2]);
  page_select(3);
  page_load(page_tab[1]);
  blit_rect(1, 1, 2, 9, 3, 4, 5, 6);
  blit_rect(2, 0, 0, 1, 0, 0, 0, 1);
  flip_disable = 1;
  flip(10);
  // The hook gets twice flip's count, 64000 for 32000. page_load reports the selected page 3 as
  // cleared, page number 9 comes out as segment 0, a blit of width 0 is still reported, and the
  // flip under flip_disable leaves no event.
  EXPECT_EQ(ev, (Events{"flip 64000 shown6", "cleared A000", fmt("cleared %04X", page_tab[2]),
                        fmt("cleared %04X", page_tab[3]), fmt("blit %04X 1 2 0000 3 4 5 6", page_tab[1]),
                        fmt("blit %04X 0 0 %04X 0 0 0 1", page_tab[2], page_tab[1])}));
}

TEST_F(Hooks, TickStripOrder) {
  take_over = true;
  color_set(4);
  hud_tick_strip(2, 20, 0, 1);   // right, layout 0: start row 39, column 248
  ASSERT_GE(ev.size(), 6u);
  EXPECT_EQ(ev[0], "tick_begin c4");
  EXPECT_EQ(ev[1], fmt("line %u c4 was0", 39 * 320 + 248));
  EXPECT_EQ(ev[2], fmt("line %u c4 was0", 39 * 320 + 249));
  EXPECT_EQ(ev[3], fmt("line %u c4 was0", 39 * 320 + 250));
  // A tick's pixels are recorded first, then the tick itself with its length of 3; the next tick
  // is two rows higher.
  EXPECT_EQ(ev[4], "tick 248 39 1 3");
  EXPECT_EQ(ev[5], fmt("line %u c4 was0", 37 * 320 + 248));
  EXPECT_EQ(ev.back(), "tick_end");
  ev.clear();
  hud_tick_strip(0, 1, 0, 1);   // start row 20, above the top: no tick, still the end
  EXPECT_EQ(ev, (Events{"tick_begin c4", "tick_end"}));
  ev.clear();
  take_over = false;
  hud_tick_strip(0, 3, 0, 1);   // start row 22: one long tick, no tick hooks
  // One tick_begin and three pixels make four: a false answer drops both the tick hook and the
  // closing tick_end.
  EXPECT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0], "tick_begin c4");
}

TEST_F(Hooks, AWrappedFillRecordsOnlyThePixelsItWrites) {
  uint8_t span[880];
  for (int r = 0; r < 220; r++) {
    span[2 * r] = 0xFF, span[2 * r + 1] = 0xFF, span[440 + 2 * r] = 0, span[441 + 2 * r] = 0;
  }
  span[0] = 0, span[1] = 0, span[440] = 0x3F, span[441] = 0x06;   // row 0: columns 0..1599
  offset_set(63990);
  color_set(4);
  poly_fill_solid(0, span, 0);
  offset_set(0);
  const uint16_t s1 = page_tab[1];
  // There are 10 pixels before offset 64000 and 54 after the wrap; the 1536 in between are neither
  // written nor recorded.
  ASSERT_EQ(ev.size(), 64u);
  EXPECT_EQ(ev[0], fmt("fill %04X 63990 c4 is4", s1));
  EXPECT_EQ(ev[9], fmt("fill %04X 63999 c4 is4", s1));
  EXPECT_EQ(ev[10], fmt("fill %04X 0 c4 is4", s1));
  EXPECT_EQ(ev[63], fmt("fill %04X 53 c4 is4", s1));
}

TEST_F(Hooks, SpritesRecordFills) {
  pool_init();
  pg(1)[0] = 9;
  pg(1)[1] = 8;
  uint16_t s = sprite_grab(1, 0, 0, 2, 1);
  uint8_t *ctx = drv_ctx(2, 0, 199, 0, 319);
  ev.clear();
  sprite_scaled(ctx, 5, 0, 2, 1, 0, s);
  EXPECT_EQ(ev, (Events{fmt("fill %04X 5 c9 is9", page_tab[2]), fmt("fill %04X 6 c8 is8", page_tab[2])}));
}

TEST_F(Hooks, NoHooksWhenTheShadowIsOffOrForTextRecolourAndKeyedBlits) {
  uint8_t span[880] = {};
  uint8_t *ctx = drv_ctx(1, 0, 199, 0, 319);
  // Page 1 is blank, so this turns 36 pixels from 0 to 1 (columns and rows 0 to 5); the log stays
  // empty although pixels do change.
  rect_recolor(ctx, 0, 0, 5, 5, 0, 1);
  text_run(ctx, drv_str("AB"), 0);
  uint8_t *p = mem + mem_lin(0x8000, 0x200);
  std::memset(p, 0, 24);
  ctx_set(p, BK_SRC_SEG, page_tab[1]);
  ctx_set(p, BK_DST_PAGE, 2);
  ctx_set(p, BK_W, 4);
  ctx_set(p, BK_H, 4);
  blit_key(p);
  blit_key_clip(p);
  EXPECT_TRUE(ev.empty());
  // The shadow flag alone decides here: tap is still installed, yet none of the calls below
  // reaches it.
  viv_shadow_on = false;
  take_over = true;
  line(0, 0, 10, 10);
  poly_fill(0, span, 10, 3);
  hud_tick_strip(0, 40, 0, 1);
  flip(10);
  clear_screen();
  blit_rect(1, 0, 0, 2, 0, 0, 4, 4);
  EXPECT_TRUE(ev.empty());
}

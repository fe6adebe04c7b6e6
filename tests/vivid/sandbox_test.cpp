// The sandbox and the stream: a display pass redraws from the frame-start
// image and leaves the live machine and canvas exactly as they were, the
// services it touches refuse and are counted, the registry overflows
// safely, and the pacing arithmetic.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_pipe.h"
#include "flight/sim_calls.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/host_internal.h"
#include "platform/viv_seam.h"
#include "render3d/sorty_dg.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint16_t kDgroup = 0x5000;

// What the pass's view code saw, and what it did.
struct Seen {
  int calls = 0;
  uint16_t heading = 0, marker = 0;
  uint32_t x32 = 0;
  uint16_t open_result = 0;
} seen;

void scribbling_view() {
  seen.calls++;
  seen.heading = dg_u16(SORTY_OWN_HEADING);
  seen.x32 = dg_u32(SORTY_OWN_X32);
  seen.marker = dg_u16(0x8000);
  // Drawing touches the data segment, the pages and the canvas...
  dg_w16(0x8000, 0xDEAD);
  seg_ptr(0xA400)[100] = 77;
  cv_layers.work.l3d[123] = 0x1FF;
  sh_work[50].kind = SH_VEC;
  // ...and a file service, which must refuse.
  seen.open_result = dos_open("ANY.DAT", 0);
}

struct Live {
  std::vector<uint8_t> mem_copy;
  std::vector<LayerCell> l3d;
  std::vector<ShadowCell> shw;
};
Live live() {
  Live l;
  l.mem_copy.assign(mem, mem + MEM_SIZE);
  l.l3d.assign(cv_layers.work.l3d, cv_layers.work.l3d + cv_layers.px);
  l.shw.assign(sh_work, sh_work + VIV_PAGE_PX);
  return l;
}
bool same(const Live &a, const Live &b) {
  return a.mem_copy == b.mem_copy && a.l3d == b.l3d &&
         std::memcmp(a.shw.data(), b.shw.data(), a.shw.size() * sizeof(ShadowCell)) == 0;
}

void setup() {
  canvas_machine();
  canvas_at(2);
  cur_dgroup = kDgroup;
  dg_w16(SORTY_OWN_HEADING, 0x1000);
  dg_w32(SORTY_OWN_X32, 5000);
  dg_w16(0x8000, 0x1111);
  dg_w16(SORTY_VIEW_MODE, 0x41);   // not the front cockpit: no HUD strips
  sim_calls = sim_calls_neutral();
  sim_calls.view_frame = scribbling_view;
  seen = Seen{};
}

}  // namespace

TEST(Sandbox, APassDrawsTheFrameStartAndRestoresTheLiveStateExactly) {
  setup();
  ASSERT_TRUE(sbx_take());
  EXPECT_GT(sbx_region_count(), 4);
  EXPECT_GT(sbx_region_bytes(), size_t(0x110008));
  // The live run goes on after the frame start.
  dg_w16(0x8000, 0x2222);
  dg_w32(SORTY_OWN_X32, 6000);
  cv_layers.work.l3d[7] = 0x133;
  Live before = live();
  const uint32_t v0 = sbx_violations();
  display_pass(2, 1.0, PASS_TEST);
  EXPECT_EQ(seen.calls, 1);
  // The pass saw the frame start, moved by the test shift of two steps.
  EXPECT_EQ(seen.marker, 0x1111);
  EXPECT_EQ(seen.heading, uint16_t(0x1000 + 2 * 1024));
  EXPECT_EQ(seen.x32, 5000u + 2 * 96);
  EXPECT_EQ(seen.open_result, DOS_HANDLE_NONE);
  EXPECT_EQ(sbx_violations(), v0 + 1);
  ASSERT_NE(sbx_first_violation(), nullptr);
  EXPECT_FALSE(viv_sbx);
  EXPECT_TRUE(same(before, live())) << "the live machine and canvas are back byte for byte";
  // A second pass from the same image sees the same frame start.
  display_pass(1, 1.0, PASS_TEST);
  EXPECT_EQ(seen.marker, 0x1111);
  EXPECT_TRUE(same(before, live()));
  cur_dgroup = 0;
  sim_calls = sim_calls_neutral();
}

// A pass's view code that copies a block of the screen page to the work
// page and one of the work page onto the screen page: the pass's own
// shown layers are the frame start's until it writes them.
struct ShownSeen {
  LayerCell l3d, lvec;
  uint8_t night;
} shown_seen[2];
int shown_calls;

void shown_reading_view() {
  const int32_t n = viv_cv.n;
  const uint64_t at = uint64_t(n * 50) * uint64_t(viv_cv.w) + uint64_t(n * 50);
  viv_blit(VIV_SHOWN_SEG, 10, 10, CANVAS_TEST_WORK, 50, 50, 2, 2);
  shown_seen[shown_calls & 1] = {cv_layers.work.l3d[at], cv_layers.work.lvec[at], cv_layers.work.l3n[at]};
  // Writes into the pass's shown layers must not reach the frame start.
  cv_layers.work.l3d[at] = 0x1EE;
  viv_blit(CANVAS_TEST_WORK, 50, 50, VIV_SHOWN_SEG, 10, 10, 2, 2);
  shown_calls++;
}

TEST(Sandbox, APassReadsTheFrameStartsShownLayers) {
  setup();
  sim_calls.view_frame = shown_reading_view;
  shown_calls = 0;
  const int32_t n = viv_cv.n;
  const uint64_t src = uint64_t(n * 10) * uint64_t(viv_cv.w) + uint64_t(n * 10);
  sh_shown[10 * VIV_PAGE_W + 10] = {SH_3D, 0x44, 0, 0};
  cv_layers.shown.l3d[src] = 0x144;
  cv_layers.shown.lvec[src] = 0x155;
  cv_layers.shown.l3n[src] = 99;
  ASSERT_TRUE(sbx_take());
  Live before = live();
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    display_pass(0, 1.0, PASS_TEST);
    EXPECT_EQ(shown_seen[pass].l3d, 0x144);
    EXPECT_EQ(shown_seen[pass].lvec, 0x155);
    EXPECT_EQ(shown_seen[pass].night, 99);
    EXPECT_EQ(cv_layers.shown.l3d[src], 0x144) << "the live shown layers are back";
  }
  EXPECT_EQ(shown_calls, 2);
  EXPECT_TRUE(same(before, live()));
  cur_dgroup = 0;
  sim_calls = sim_calls_neutral();
}

// Rectangles of the screen page a pass copies to the work page: within one
// piece of a row, across pieces and over whole rows. Every cell shows the
// frame start's shown layers, though the scratch canvas the pass draws in
// holds an earlier pass's drawing; where the pass first wrote a rectangle
// of the screen page (`inner`, width 0 for none), that rectangle shows what
// it wrote and the cells around it still show the frame start.
struct BlitCase {
  int32_t x, y, w, h;
  int32_t ix, iy, iw, ih;
} blit_case;
std::vector<LayerCell> blit_seen;
constexpr LayerCell kWritten = 0x1CD;

LayerCell frame_start_cell(uint64_t at, int layer) { return LayerCell(0x100 | ((at * 7 + uint64_t(layer) * 3) % 251)); }

// The views write the work layers as the canvas's drawing does, once the
// frame start's copy of them is made.
void earlier_pass_view() {
  viv_work_ready();
  for (uint64_t i = 0; i < cv_layers.px; i++) {
    cv_layers.work.l3d[i] = 0x1AB;
    cv_layers.work.lvec[i] = 0x1AB;
    cv_layers.work.l3n[i] = 0xAB;
  }
}

void block_copy_view() {
  viv_work_ready();
  const BlitCase &c = blit_case;
  const int32_t n = viv_cv.n;
  if (c.iw > 0) {
    for (int32_t r = 0; r < n * c.ih; r++)
      for (int32_t i = 0; i < n * c.iw; i++) {
        const uint64_t at = uint64_t(viv_cv.frame_y + n * c.iy + r) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + n * c.ix + i);
        cv_layers.work.l3d[at] = cv_layers.work.lvec[at] = kWritten;
        cv_layers.work.l3n[at] = uint8_t(kWritten);
      }
    viv_blit(CANVAS_TEST_WORK, c.ix, c.iy, VIV_SHOWN_SEG, c.ix, c.iy, c.iw, c.ih);
  }
  viv_blit(VIV_SHOWN_SEG, c.x, c.y, CANVAS_TEST_WORK, c.x, c.y, c.w, c.h);
  blit_seen.clear();
  for (int32_t r = 0; r < n * c.h; r++)
    for (int32_t i = 0; i < n * c.w; i++) {
      const uint64_t at = uint64_t(viv_cv.frame_y + n * c.y + r) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + n * c.x + i);
      blit_seen.insert(blit_seen.end(), {cv_layers.work.l3d[at], cv_layers.work.lvec[at], LayerCell(cv_layers.work.l3n[at])});
    }
}

TEST(Sandbox, APassCopiesOfTheScreenPageShowTheFrameStartsShownLayers) {
  setup();
  for (uint64_t i = 0; i < cv_layers.px; i++) {
    cv_layers.shown.l3d[i] = frame_start_cell(i, 0);
    cv_layers.shown.lvec[i] = frame_start_cell(i, 1);
    cv_layers.shown.l3n[i] = uint8_t(frame_start_cell(i, 2));
  }
  ASSERT_TRUE(sbx_take());
  const BlitCase cases[] = {
      {10, 10, 2, 2, 0, 0, 0, 0},         // inside one piece
      {30, 40, 90, 3, 0, 0, 0, 0},        // across pieces of the rows
      {0, 100, 320, 4, 0, 0, 0, 0},       // whole rows
      {0, 60, 320, 5, 10, 61, 300, 2},    // around a rectangle written first
  };
  const int32_t n = viv_cv.n;
  for (const BlitCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    blit_case = c;
    sim_calls.view_frame = earlier_pass_view;
    display_pass(0, 1.0, PASS_TEST);
    sim_calls.view_frame = block_copy_view;
    display_pass(0, 1.0, PASS_TEST);
    ASSERT_EQ(blit_seen.size(), size_t(3) * size_t(n * c.w) * size_t(n * c.h));
    int64_t wrong = 0, first = -1;
    size_t k = 0;
    for (int32_t r = 0; r < n * c.h; r++)
      for (int32_t i = 0; i < n * c.w; i++) {
        const uint64_t at = uint64_t(viv_cv.frame_y + n * c.y + r) * uint64_t(viv_cv.w) + uint64_t(viv_cv.frame_x + n * c.x + i);
        const int32_t cx = c.x + i / n, cy = c.y + r / n;
        const bool inner = c.iw > 0 && cx >= c.ix && cx < c.ix + c.iw && cy >= c.iy && cy < c.iy + c.ih;
        for (int layer = 0; layer < 3; layer++, k++) {
          LayerCell want = inner ? kWritten : frame_start_cell(at, layer);
          if (layer == 2) want = LayerCell(uint8_t(want));
          if (blit_seen[k] != want) {
            if (first < 0) first = int64_t(at);
            wrong++;
          }
        }
      }
    EXPECT_EQ(wrong, 0) << "first wrong cell " << first;
  }
  cur_dgroup = 0;
  sim_calls = sim_calls_neutral();
}

TEST(Sandbox, OutsideAPassServicesAreNotRefused) {
  setup();
  EXPECT_FALSE(viv_sandbox_deny("dos_open"));
  viv_sbx = true;
  const uint32_t v0 = sbx_violations();
  EXPECT_TRUE(viv_sandbox_deny("dos_write"));
  EXPECT_EQ(sbx_violations(), v0 + 1);
  viv_sbx = false;
  cur_dgroup = 0;
}

TEST(Sandbox, ReloadPutsTheFrameStartBackMidPass) {
  setup();
  ASSERT_TRUE(sbx_take());
  sim_calls.view_frame = [] {
    dg_w16(0x8000, 0x4444);
    viv_sandbox_reload();
    seen.marker = dg_u16(0x8000);
  };
  dg_w16(0x8000, 0x3333);
  display_pass(0, 1.0, PASS_TEST);
  EXPECT_EQ(seen.marker, 0x1111);
  EXPECT_EQ(dg_u16(0x8000), 0x3333);
  cur_dgroup = 0;
  sim_calls = sim_calls_neutral();
}

TEST(SandboxOverflow, TheRegionPastTheRegistryEndsEveryImage) {
  setup();
  static uint8_t spare[200];
  sbx_registry_rebuild();
  const int32_t used = sbx_region_count();
  for (int32_t i = used; i < SBX_REGIONS; i++) reg_add(&spare[i % 200], 1);
  EXPECT_FALSE(sbx_region_overflow());
  EXPECT_EQ(sbx_region_count(), SBX_REGIONS);
  reg_add(&spare[0], 1);
  EXPECT_TRUE(sbx_region_overflow());
  EXPECT_EQ(sbx_region_count(), SBX_REGIONS);
  SandboxImage img{};
  EXPECT_FALSE(image_save(&img));
  EXPECT_FALSE(sbx_take());
  EXPECT_FALSE(sbx_valid());
  sbx_registry_forget();
  cur_dgroup = 0;
}

TEST(Stream, DividerRisesAndFalls) {
  const double E60 = 16666667.0, F60 = 12500000.25;
  struct Case {
    int32_t from;
    double cost;
    int32_t to;
  } cases[] = {
      {1, 14e6, 2},    // above 0.75 E, and two periods fit 34 ms; three would not
      {1, 30e6, 2},    // no third period within 34 ms
      {1, 12e6, 1},    // below 0.75 E
      {2, 9e6, 2},     // half a period of the smaller divider is 8.3 ms: stays
      {2, 7e6, 1},     // below it: falls
  };
  for (const Case &c : cases) EXPECT_EQ(stream_next_div(c.from, c.cost, E60, F60), c.to) << c.cost;
  // A 144 Hz monitor: E = 6944444, F = 0.75 E; 14 ms rises past 1 x F and
  // 2 x F but not 3 x F = 15.6 ms: divider 3.
  const double E = 1e9 / 144.0;
  EXPECT_EQ(stream_next_div(1, 14e6, E, 0.75 * E), 3);
}

TEST(Stream, SlotAndTake) {
  stream_reset();
  viv.fps = 60;
  EXPECT_EQ(stream_period_ns(), 16666667u);
  vs.rate_div = 2;
  EXPECT_EQ(stream_slot_ns(), 2u * 16666667u);
  viv.fps = 30;
  vs.rate_div = 1;
  EXPECT_EQ(stream_period_ns(), 33333333u);
  viv.fps = 0;
  // Without the stream shown the host composes the classic way.
  uint32_t px[4] = {};
  EXPECT_EQ(viv_display_take(px), -1);
  canvas_machine();
  canvas_at(1);
  vs.stream_show = true;
  EXPECT_EQ(viv_display_take(px), 0) << "no new image";
  ASSERT_TRUE(disp_reserve());
  disp.px[0] = 0x123456;
  disp.cv = viv_cv;
  disp.fresh = true;
  std::vector<uint32_t> out(size_t(viv_cv.w) * viv_cv.h);
  EXPECT_EQ(viv_display_take(out.data()), 1);
  EXPECT_EQ(out[0], 0x123456u);
  // An image composed for another geometry is dropped.
  disp.fresh = true;
  disp.cv.w--;
  EXPECT_EQ(viv_display_take(out.data()), 0);
  EXPECT_FALSE(disp.fresh);
  stream_reset();
}

TEST(Stream, SwapHandsTheImageToAFrameOfItsSize) {
  stream_reset();
  canvas_machine();
  canvas_at(1);
  const int w = viv_cv.w, h = viv_cv.h;
  const size_t px = size_t(w) * size_t(h);
  uint32_t *frame = static_cast<uint32_t *>(std::malloc(px * sizeof(uint32_t)));
  ASSERT_NE(frame, nullptr);
  frame[0] = 0xDEAD;
  uint32_t *const host_buf = frame;
  size_t cap = px;
  // Only where a take would copy the image whole: no stream, nothing new.
  EXPECT_EQ(viv_display_swap(&frame, &cap, w, h), -1);
  vs.stream_show = true;
  EXPECT_EQ(viv_display_swap(&frame, &cap, w, h), -1);
  ASSERT_TRUE(disp_reserve());
  uint32_t *const image = disp.px;
  const uint64_t image_cap = disp.cap;
  image[0] = 0x123456;
  image[px - 1] = 0x654321;
  disp.cv = viv_cv;
  disp.fresh = true;
  // A frame of another size, or an image of another geometry, is left to
  // the take (which copies, or drops the image).
  EXPECT_EQ(viv_display_swap(&frame, &cap, w - 1, h), -1);
  disp.cv.h--;
  EXPECT_EQ(viv_display_swap(&frame, &cap, w, h), -1);
  EXPECT_TRUE(disp.fresh);
  EXPECT_EQ(frame, host_buf);
  disp.cv = viv_cv;
  // The host's compose hands nothing over while a menu or the present
  // hold has the canvas.
  for (bool *hold : {&cv_menu_on, &cv_present_hold}) {
    *hold = true;
    EXPECT_EQ(viv_compose_vga_swap(&frame, &cap, w, h), -1);
    *hold = false;
  }
  EXPECT_EQ(frame, host_buf);
  // The buffers change places, with their capacities.
  EXPECT_EQ(viv_display_swap(&frame, &cap, w, h), 1);
  EXPECT_EQ(frame, image);
  EXPECT_EQ(cap, size_t(image_cap));
  EXPECT_EQ(frame[0], 0x123456u);
  EXPECT_EQ(frame[px - 1], 0x654321u);
  EXPECT_EQ(disp.px, host_buf);
  EXPECT_EQ(disp.cap, uint64_t(px));
  EXPECT_FALSE(disp.fresh);
  EXPECT_TRUE(vs.disp_presented);
  EXPECT_EQ(viv_display_swap(&frame, &cap, w, h), -1) << "taken already";
  // The next refresh composes into the host's old buffer.
  ASSERT_TRUE(disp_reserve());
  EXPECT_EQ(disp.px, host_buf);
  std::free(frame);
  stream_reset();
}

namespace {
// What the host's pump delivered: ticks, keyboard bytes and presents.
struct Pumped {
  int ticks = 0, keys = 0, presents = 0;
} pumped;
constexpr int kOplTimerCtrl = 4;
}  // namespace

// Every service with a side effect refuses inside a display pass, before
// its effect, and counts the refusal; the virtual clock stands still.
TEST(Sandbox, EveryServiceWithAnEffectRefusesInAPass) {
  setup();
  struct Case {
    const char *what;
    bool (*refused)();
  } cases[] = {
      {"dos_open", [] { return dos_open("ANY.DAT", 0) == DOS_HANDLE_NONE; }},
      {"dos_creat", [] { return dos_creat("NEW.DAT", 0) == DOS_HANDLE_NONE; }},
      {"dos_read", [] {
         uint8_t b[4];
         return dos_read(5, 4, b) == 0;
       }},
      {"dos_write", [] { return dos_write_far(5, 4, 0, 0x1000, 0) == 0; }},
      {"rtl_open", [] { return rtl_open("ANY.DAT", 0) == -1; }},
      {"rtl_write", [] { return rtl_write(5, "abcd", 4) == -1; }},
      {"fopen", [] { return fopen_fn("ANY.DAT", "wb") == nullptr; }},
      {"unlink", [] { return unlink_fn("ANY.DAT") == -1; }},
      {"load_file", [] {
         uint32_t size = 7;
         return platform_load_file_paras("ANY.DAT", &size) == 0 && size == 0;
       }},
      // A start of timer 1 would raise the chip's status at once.
      {"opl_write", [] {
         host_opl_write(kOplTimerCtrl, 0x01);
         return host_opl_status() == 0;
       }},
      // A due tick, a due scripted key and a due present: none happens.
      {"host_pump", [] {
         const Pumped p0 = pumped;
         const uint64_t t0 = host_ticks();
         host_pump();
         return host_ticks() == t0 && pumped.ticks == p0.ticks && pumped.keys == p0.keys &&
                pumped.presents == p0.presents;
       }},
  };
  host_opl_write(kOplTimerCtrl, 0x80);  // the status cleared
  setenv("K390_KEYS", "0:1C", 1);
  host_keys_restart();
  pumped = Pumped{};
  host_set_tick_handler([] { pumped.ticks++; });
  host_set_kbd_handler([](uint8_t) { pumped.keys++; });
  host_set_frame_source([](uint32_t *, int, int) { return ++pumped.presents > 0; }, 320, 200);
  for (const Case &c : cases) {
    const uint32_t v0 = sbx_violations();
    viv_sbx = true;
    const bool refused = c.refused();
    viv_sbx = false;
    EXPECT_TRUE(refused) << c.what;
    EXPECT_EQ(sbx_violations(), v0 + 1) << c.what;
  }
  // Outside a pass the same calls have their effects.
  host_opl_write(kOplTimerCtrl, 0x01);
  EXPECT_EQ(host_opl_status(), 0xC0);
  host_opl_write(kOplTimerCtrl, 0x80);
  for (int i = 0; i < 8; i++) host_pump();
  EXPECT_GT(pumped.ticks, 0);
  EXPECT_EQ(pumped.keys, 2);  // the press and the release
  EXPECT_GT(pumped.presents, 0);
  host_set_tick_handler(nullptr);
  host_set_kbd_handler(nullptr);
  host_set_frame_source(nullptr, 320, 200);
  unsetenv("K390_KEYS");
  host_keys_restart();
  // The virtual clock does not advance inside a pass, and does outside.
  viv_sbx = true;
  const uint64_t a = host_ns(), b = host_ns();
  viv_sbx = false;
  EXPECT_EQ(a, b);
  EXPECT_GT(host_ns(), b);
  cur_dgroup = 0;
}

// Full-screen span fills and scaled sprite draws of the graphics driver,
// with the page recording off and on, beside a memset of the page.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/mem.h"
#include "drivers/viv_rec_seam.h"
#include "vivid/viv_hooks.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {
constexpr uint16_t PAGE_SEG = 0x1000;
constexpr uint16_t SPRITE_SEG = 0x3000;

struct Setup {
  uint8_t span[880];
  Setup() {
    viv_wire();  // recording on reaches the canvas's shadow
    std::memset(mem, 0, MEM_SIZE);
    page_seg_set(1, PAGE_SEG);
    page_select(1);
    offset_clear();
    for (int r = 0; r < 220; r++) {
      uint16_t l = 0, rt = 319;
      span[2 * r] = uint8_t(l), span[2 * r + 1] = uint8_t(l >> 8);
      span[440 + 2 * r] = uint8_t(rt), span[441 + 2 * r] = uint8_t(rt >> 8);
    }
  }
};
Setup &setup() {
  static Setup s;
  return s;
}

// A w x h sprite whose rows are solid but for a transparent border of 8
// pixels on each side.
void make_sprite(uint16_t w, uint16_t h) {
  mem_w16(SPRITE_SEG, 0, w);
  mem_w16(SPRITE_SEG, 2, h);
  uint32_t off = 4;
  for (uint32_t r = 0; r < h; r++) {
    uint16_t n = uint16_t(w - 16);
    mem_w16(SPRITE_SEG, uint16_t(off), n);
    mem_w16(SPRITE_SEG, uint16_t(off + 2), 8);
    for (uint32_t k = 0; k < n; k++) mem_w8(SPRITE_SEG, uint16_t(off + 4 + k), uint8_t(1 + (k + r) % 200));
    off += 4 + n;
  }
}
}  // namespace

// The recording hooks record into the work page's shadow (page 1 here).
void recording(benchmark::State &st, int64_t on) {
  viv_shadow_on = on != 0;
  st.SetLabel(on ? "recording on" : "recording off");
}

static void BM_PageMemset(benchmark::State &st) {
  setup();
  for (auto _ : st) {
    std::memset(seg_ptr(PAGE_SEG), 0x2A, 64000);
    benchmark::DoNotOptimize(seg_ptr(PAGE_SEG)[32000]);
  }
  st.SetItemsProcessed(st.iterations() * 64000);
}
BENCHMARK(BM_PageMemset);

// Fill types 0 (colour), 1 (OR) and 7 (shade ramp) over the whole page.
static void BM_PolyFill(benchmark::State &st) {
  Setup &s = setup();
  color_set(0x2A);
  recording(st, st.range(1));
  for (auto _ : st) {
    poly_fill(0, s.span, 199, int32_t(st.range(0)));
    benchmark::DoNotOptimize(seg_ptr(PAGE_SEG)[32000]);
  }
  viv_shadow_on = false;
  st.SetItemsProcessed(st.iterations() * 64000);
}
BENCHMARK(BM_PolyFill)->Args({0, 0})->Args({1, 0})->Args({7, 0})->Args({0, 1})->Args({7, 1});

// The span fill goals side by side: a full-page fill with the recording
// off and with it on against a memset of the page, the best of each over
// the rounds.
static void BM_FillGoal(benchmark::State &st) {
  Setup &s = setup();
  color_set(0x2A);
  double fill = 1e9, rec = 1e9, set = 1e9;
  auto us = [](auto a, auto b) { return std::chrono::duration<double, std::micro>(b - a).count() / 100; };
  for (auto _ : st) {
    viv_shadow_on = false;
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; k++) poly_fill(0, s.span, 199, 0);
    auto t1 = std::chrono::steady_clock::now();
    viv_shadow_on = true;
    for (int k = 0; k < 100; k++) poly_fill(0, s.span, 199, 0);
    viv_shadow_on = false;
    auto t2 = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; k++) {
      std::memset(seg_ptr(PAGE_SEG), k, 64000);
      benchmark::ClobberMemory();
    }
    auto t3 = std::chrono::steady_clock::now();
    fill = std::min(fill, us(t0, t1));
    rec = std::min(rec, us(t1, t2));
    set = std::min(set, us(t2, t3));
  }
  st.counters["fill_us"] = fill;
  st.counters["fill_rec_us"] = rec;
  st.counters["memset_us"] = set;
  st.counters["fill_per_memset"] = fill / set;
  st.counters["fill_rec_per_memset"] = rec / set;
}
BENCHMARK(BM_FillGoal)->Iterations(50);

static void BM_SpriteScaled(benchmark::State &st) {
  setup();
  uint16_t sw = uint16_t(st.range(0)), sh = uint16_t(st.range(1));
  make_sprite(sw, sh);
  uint8_t ctx[GC_BYTES] = {};
  ctx[GC_PAGE] = 1;
  const int16_t win[4] = {0, 199, 0, 319};
  std::memcpy(ctx + GC_CLIP_TOP, win, sizeof win);
  int16_t w = int16_t(st.range(2) ? -320 : 320), h = int16_t(st.range(2) ? -200 : 200);
  recording(st, st.range(3));
  for (auto _ : st) {
    const SpriteResult *r = sprite_scaled(ctx, 0, 0, w, h, 0, SPRITE_SEG);
    benchmark::DoNotOptimize(r->w);
  }
  viv_shadow_on = false;
  st.SetItemsProcessed(st.iterations() * 64000);
}
// Full screen from a 320x200 sprite (1:1), from 160x100 (doubled) and
// from 640x100 (halved across, doubled down), plain and mirrored and
// flipped; the last with the recording on too.
BENCHMARK(BM_SpriteScaled)
    ->Args({320, 200, 0, 0})
    ->Args({320, 200, 1, 0})
    ->Args({160, 100, 0, 0})
    ->Args({640, 100, 0, 0})
    ->Args({640, 100, 0, 1});

BENCHMARK_MAIN();

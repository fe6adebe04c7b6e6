// The refresh replay, a measuring seam: with K390_REFRESH_REPLAY=FILE the
// stream keeps copies of the frame starts of some of the flight's frames
// (A_k with its canvas snapshot, the interpolation's captures, the palette
// and registers the refresh showed and its alpha) and, once it holds them
// all, redraws each of them through the display pass and the take, at 1,
// 2, 4 and 8 threads and several times, beside a memcpy of one output
// frame; FILE gets the times. The first replay of every frame is checked
// against the image the live refresh gave. The live frame start is put
// back afterwards and the flight goes on.
//
// K390_REPLAY_FRAMES (default 12) frames are kept, the first refresh of a
// frame every K390_REPLAY_EVERY (default 96) stream frames, with the map's
// state of the frame; K390_REPLAY_REPEATS (default 5) replays are timed per
// thread count.
#include "vivid/viv_interp.h"
#include "vivid/viv_map_state.h"
#include "vivid/viv_pipe.h"
#include "vivid/par.h"
#include "platform/big_alloc.h"
#include "platform/host.h"
#include "platform/save_file.h"
#include "platform/vga.h"
#include "platform/viv_seam.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Kept {
  SandboxImage img;
  CanvasSnap snap;
  std::vector<uint8_t> interp, look;
  MapState *map;
  double alpha;
  bool wide;
  uint64_t hash;
  int32_t w, h;
};

struct Times {
  double snap, view, compose, take, refresh, cpu;
};

bool read_env;
const char *out_path;
int32_t want = 12, every = 96, repeats = 5;
std::vector<Kept> *kept;
uint64_t next_frame;
bool pending, done;

long env_num(const char *name, long dflt, long lo, long hi) {
  const char *e = std::getenv(name);
  if (!e || !*e) return dflt;
  char *end = nullptr;
  const long v = std::strtol(e, &end, 10);
  if (*end || v < lo || v > hi) {
    std::fprintf(stderr, "%s: \"%s\" is not a number from %ld to %ld; %ld is used\n", name, e, lo, hi, dflt);
    return dflt;
  }
  return v;
}

bool on() {
  if (!read_env) {
    read_env = true;
    const char *e = std::getenv("K390_REFRESH_REPLAY");
    out_path = e && *e ? e : nullptr;
    want = int32_t(env_num("K390_REPLAY_FRAMES", 12, 1, 256));
    every = int32_t(env_num("K390_REPLAY_EVERY", 96, 1, 100000));
    repeats = int32_t(env_num("K390_REPLAY_REPEATS", 5, 1, 100));
  }
  return out_path && !done;
}

uint64_t image_hash(const uint32_t *px, uint64_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint64_t i = 0; i < n; i++) {
    h ^= px[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

double ms(uint64_t ns) { return double(ns) / 1e6; }

// The CPU time of every thread of the process, the workers included.
uint64_t process_cpu_ns() {
  timespec t;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// A map cache's buffers copied into fresh ones (none when memory is short:
// the pass then grabs the cache afresh).
void cache_dup(MapCache *c) {
  MapCache from = *c;
  *c = MapCache{};
  c->w = from.w;
  c->h = from.h;
  c->n = from.n;
  if (from.cells3d && from.night && from.cell_cap) {
    c->cells3d = static_cast<LayerCell *>(std::malloc(size_t(from.cell_cap) * sizeof(LayerCell)));
    c->night = static_cast<uint8_t *>(std::malloc(size_t(from.cell_cap)));
    if (c->cells3d && c->night) {
      std::memcpy(c->cells3d, from.cells3d, size_t(from.cell_cap) * sizeof(LayerCell));
      std::memcpy(c->night, from.night, size_t(from.cell_cap));
      c->cell_cap = from.cell_cap;
    }
  }
  if (from.bytes && from.byte_cap) {
    c->bytes = static_cast<uint8_t *>(std::malloc(size_t(from.byte_cap)));
    if (c->bytes) {
      std::memcpy(c->bytes, from.bytes, size_t(from.byte_cap));
      c->byte_cap = from.byte_cap;
    }
  }
  if (!c->cell_cap || (from.byte_cap && !c->byte_cap)) viv_map_cache_free(c);
}

// The map's whole state with caches of its own.
MapState *map_dup(const MapState &from) {
  MapState *m = new MapState(from);
  cache_dup(&m->cache);
  cache_dup(&m->prev_cache);
  if (!m->cache.cell_cap) m->cache_ok = false;
  if (!m->prev_cache.cell_cap) m->prev_ok = false;
  return m;
}

void map_drop(MapState *m) {
  if (!m) return;
  viv_map_cache_free(&m->cache);
  viv_map_cache_free(&m->prev_cache);
  delete m;
}

void drop_all() {
  if (!kept) return;
  for (Kept &k : *kept) {
    std::free(k.img.buf);
    viv_canvas_snap_free(&k.snap);
    map_drop(k.map);
  }
  delete kept;
  kept = nullptr;
}

// A frame-sized buffer as the host keeps its frame, freed with the owner.
struct FrameBuf {
  uint32_t *px;
  explicit FrameBuf(uint64_t n, uint32_t fill) : px(static_cast<uint32_t *>(big_alloc(size_t(n ? n : 1) * 4, false))) {
    if (px)
      for (uint64_t i = 0; i < n; i++) px[i] = fill;
  }
  ~FrameBuf() { std::free(px); }
  FrameBuf(const FrameBuf &) = delete;
  FrameBuf &operator=(const FrameBuf &) = delete;
};

// The median of five copies of one output frame of px pixels.
double memcpy_ms(uint32_t *a, uint32_t *b, uint64_t px) {
  double t[5];
  for (double &v : t) {
    const uint64_t t0 = host_perf_ns();
    std::memcpy(b, a, size_t(px) * sizeof(uint32_t));
    v = ms(host_perf_ns() - t0);
    a[0] ^= b[1];
  }
  for (int i = 1; i < 5; i++)
    for (int j = i; j > 0 && t[j] < t[j - 1]; j--) std::swap(t[j], t[j - 1]);
  return t[2];
}

void replay_all() {
  std::vector<Kept> &ks = *kept;
  const Kept &k0 = ks[0];
  const uint64_t px = uint64_t(k0.w) * uint64_t(k0.h);
  FrameBuf out(px, 0), from(px, 1), to(px, 2);
  if (!out.px || !from.px || !to.px) return;
  size_t out_cap = size_t(px);
  std::vector<uint8_t> live_interp(viv_interp_state_bytes()), live_look(static_cast<size_t>(vga_look_size()));
  viv_interp_state_save(live_interp.data());
  vga_look_get(live_look.data());
  const bool live_wide = vs.stream_wide;
  const PassStats live_pass = pass_st;
  MapState *live_map = new MapState(mp);
  int32_t mismatches = 0, first_mismatch = -1;

  std::string text;
  char line[512];
  const int32_t threads[] = {1, 2, 4, 8};
  for (int32_t t : threads) {
    viv_par_cap(t);
    for (int32_t r = 0; r < repeats; r++) {
      Times sum = {};
      int32_t n = 0;
      for (size_t i = 0; i < ks.size(); i++) {
        Kept &k = ks[i];
        if (uint64_t(k.w) * uint64_t(k.h) != px) continue;
        sbx_frame_swap(&k.img, &k.snap);
        viv_interp_state_load(k.interp.data());
        vga_look_set(k.look.data());
        vs.stream_wide = k.wide;
        MapState *m = map_dup(*k.map);
        mp = *m;
        delete m;
        pass_st.r_snap = pass_st.r_render = pass_st.r_compose = 0;
        disp.fresh = false;
        const uint64_t c0 = process_cpu_ns();
        const uint64_t t0 = host_perf_ns();
        display_pass(0, k.alpha, PASS_REFRESH);
        const uint64_t t1 = host_perf_ns();
        const bool drew = disp.fresh && disp.px;
        // The take as the host's present makes it: the image and the frame
        // change buffers, or where they cannot, the image is copied.
        if (drew && viv_display_swap(&out.px, &out_cap, k.w, k.h) < 0) viv_display_copy(out.px);
        const uint64_t t2 = host_perf_ns();
        const uint64_t c1 = process_cpu_ns();
        sbx_frame_swap(&k.img, &k.snap);
        viv_map_cache_free(&mp.cache);
        viv_map_cache_free(&mp.prev_cache);
        if (t == threads[0] && r == 0 && (!drew || image_hash(out.px, px) != k.hash)) {
          mismatches++;
          if (first_mismatch < 0) first_mismatch = int32_t(i);
        }
        sum.snap += ms(pass_st.r_snap);
        sum.view += ms(pass_st.r_render);
        sum.compose += ms(pass_st.r_compose);
        sum.take += ms(t2 - t1);
        sum.refresh += ms(t2 - t0);
        sum.cpu += ms(c1 - c0);
        n++;
      }
      const double copy = memcpy_ms(from.px, to.px, px);
      if (n == 0) continue;
      std::snprintf(line, sizeof line,
                    "threads %d repeat %d frames %d snapshot %.4f view %.4f compose %.4f take %.4f refresh %.4f "
                    "memcpy %.4f cpu %.4f\n",
                    int(t), int(r), int(n), sum.snap / n, sum.view / n, sum.compose / n, sum.take / n,
                    sum.refresh / n, copy, sum.cpu / n);
      text += line;
    }
  }
  viv_par_cap(0);
  viv_interp_state_load(live_interp.data());
  vga_look_set(live_look.data());
  vs.stream_wide = live_wide;
  pass_st = live_pass;
  mp = *live_map;
  delete live_map;
  disp.fresh = false;

  std::snprintf(line, sizeof line, "replay frames %d size %dx%d wide %d pool %d mismatches %d first %d\n",
                int(ks.size()), int(k0.w), int(k0.h), int(k0.wide), int(viv_par_threads()), int(mismatches),
                int(first_mismatch));
  text = line + text;
  // The whole file or none.
  char why[256];
  if (!save_file_replace(out_path, text.data(), text.size(), ".part", why, sizeof why))
    std::fprintf(stderr, "K390_REFRESH_REPLAY: %s: the replay's times could not be written: %s\n", out_path, why);
}

}  // namespace

void viv_replay_before(double alpha) {
  pending = false;
  if (!on() || viv_sbx || !sbx_valid() || vs.vg_frame < next_frame) return;
  if (!kept) kept = new std::vector<Kept>();
  if (int32_t(kept->size()) >= want) return;
  Kept k = {};
  if (!sbx_frame_copy(&k.img, &k.snap)) {
    std::free(k.img.buf);
    viv_canvas_snap_free(&k.snap);
    return;
  }
  k.interp.resize(viv_interp_state_bytes());
  viv_interp_state_save(k.interp.data());
  k.look.resize(size_t(vga_look_size()));
  vga_look_get(k.look.data());
  k.alpha = alpha;
  k.wide = vs.stream_wide;
  k.map = map_dup(mp);
  kept->push_back(k);
  next_frame = vs.vg_frame + uint64_t(every);
  pending = true;
}

void viv_replay_after() {
  if (!pending) return;
  pending = false;
  Kept &k = kept->back();
  if (disp.fresh && disp.px) {
    k.w = disp.cv.w;
    k.h = disp.cv.h;
    k.hash = image_hash(disp.px, uint64_t(k.w) * uint64_t(k.h));
  } else {
    std::free(k.img.buf);
    viv_canvas_snap_free(&k.snap);
    map_drop(k.map);
    kept->pop_back();
  }
}

void viv_replay_frame_start(bool last) {
  if (!on() || !kept || kept->empty() || !sbx_valid() || viv_sbx) return;
  if (!last && int32_t(kept->size()) < want) return;
  done = true;
  replay_all();
  drop_all();
}

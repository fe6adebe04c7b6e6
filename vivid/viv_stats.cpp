// Display statistics, hashes and dumps: the lines printed at exit, the
// per-frame state hashes of --sandbox-hash (display passes must leave them
// unchanged), the per-refresh image hashes of K390_DISP_HASH and the raw
// dumps of K390_DISP_DUMP, and the frame dumps of K390_FRAME_DUMP: of the
// first flight frame whose drawing ends at or after each virtual time of
// K390_FRAME_DUMP_AT, PREFIX_K.dump (K the time's place in the list) holds
// eight int32 (canvas width, height, N, frame origin x and y, frame number,
// milliseconds, 1 when the composed picture follows), the data segment, the
// DAC (256 x 6-bit R, G, B), the work 3D layer's cells and the composed
// picture (beyond the classic frame only when a wide pass drew there); and
// PREFIX_K.disp the display refresh that follows it. With K390_HOLE_CHECK
// every refresh is searched for holes beside the classic frame: black
// pixels whose neighbours to the left and right, or above and below, are
// not black, where no picture has gaps of its own.
#include "vivid/viv_interp.h"
#include "vivid/viv_pipe.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_hooks.h"
#include "vivid/hr_obj.h"
#include "vivid/vivid.h"
#include "drivers/snd_engine.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "render3d/sorty_dg.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The constants of the 64-bit FNV-1a hash. Changing either one makes new hash files incomparable
// with those already written.
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;
constexpr int kStages = 6;
// Each stage keeps its first 65536 times for the percentiles. The sum and count run on past that,
// so in a longer run the average covers the whole run while p95 and p99 cover its beginning.
constexpr uint32_t kSamples = 65536;
// The order is the stage number given to viv_stats_stage: the display refresh reports 0 to 3, the
// hand-over to the host 4 and the finished present 5. Numbers and names must change together.
const char *const kStageNames[kStages] = {"snapshot", "render", "compose", "refresh", "take", "present"};

uint64_t st_sum[kStages];
uint32_t st_n[kStages];
uint32_t *st_s[kStages];
// Set when a stage's sample buffer could not be allocated. It stops a new attempt at every sample;
// the stage then has sums but no percentiles, and the report skips it.
bool st_failed[kStages];

uint64_t opl_n, opl_h = kFnvBasis;
FILE *hash_f;
bool hash_tried;
uint64_t hash_frame;
bool exit_registered;

FILE *disp_hash_f;
bool disp_hash_read;
// K390_HOLE_CHECK: -1 not read yet.
int hole_check = -1;
uint64_t hole_refreshes, hole_bad, hole_px;
uint64_t hole_frame;
int32_t hole_refresh, hole_x = -1, hole_y = -1;
bool dump_read;
char dump_prefix[1024];
// Holds the frame list as ",list,": two commas, up to 510 characters and the final zero, 513 bytes
// at most.
char dump_frames[520];

bool frame_dump_read;
char frame_dump_prefix[1024];
constexpr int kFrameDumpTimes = 16;
double frame_dump_at[kFrameDumpTimes];
int frame_dump_n, frame_dump_next;
// The display refresh that follows a frame dump: the first of the next
// flight frame (the display runs a frame behind the game, interpolating
// from the dumped frame toward the next).
int follow_index = -1;
// The number of the flight frame whose first refresh is written as PREFIX_K.disp, with K in
// follow_index; -1 there means that no dump is waiting.
uint64_t follow_frame;

// Takes the running hash as h, so several blocks chain into one value: the first call gets
// kFnvBasis and each later one the previous result. The order of the blocks is therefore part of
// the hash.
uint64_t fnv(uint64_t h, const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; i++) {
    h ^= b[i];
    h *= kFnvPrime;
  }
  return h;
}

uint16_t comm_seg() { return mem_u16(0, LOW_COMM_SEG); }

// Turns the segment found in low memory into a linear address by multiplying by 16, as in real
// mode. The segment is read anew for each hash, so the block is followed if it moves.
uint64_t comm_hash() { return fnv(kFnvBasis, mem + uint32_t(comm_seg()) * 16u, COMM_BYTES); }

double ms(double ns) { return ns / 1e6; }

// The holes of one composed image beside its classic frame.
uint64_t image_holes(const CanvasGeometry &g, const uint32_t *px, int32_t *fx, int32_t *fy) {
  // The classic frame is 320 by 200 cells of N by N pixels at the frame origin, so with N = 3 it
  // covers 960 by 600 pixels. The right and bottom bounds are exclusive.
  const int64_t w = g.w, h = g.h, x0 = g.frame_x, y0 = g.frame_y, x1 = x0 + 320 * int64_t(g.n), y1 = y0 + 200 * int64_t(g.n);
  // The top byte of a pixel is masked off, so 0xFF000000 counts as black just as 0 does.
  auto lit = [&](int64_t x, int64_t y) { return (px[y * w + x] & 0xFFFFFF) != 0; };
  uint64_t n = 0;
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) {
      if (lit(x, y) || (x >= x0 && x < x1 && y >= y0 && y < y1)) continue;
      // The position tests come before the lookups and keep them inside the image. A pixel in the
      // left or right column can thus be a hole only by its vertical neighbours, one in the top or
      // bottom row only by its horizontal ones, and a corner not at all. A gap two pixels wide is
      // not found in that direction, since each of its pixels has a black neighbour.
      const bool across = x > 0 && x + 1 < w && lit(x - 1, y) && lit(x + 1, y);
      const bool down = y > 0 && y + 1 < h && lit(x, y - 1) && lit(x, y + 1);
      if (!across && !down) continue;
      // Only the first hole in row order is stored. With no hole the caller's fx and fy stay as
      // they were.
      if (n++ == 0) *fx = int32_t(x), *fy = int32_t(y);
    }
  return n;
}

// Called at exit for the hash file and for stdout, and through viv_stats_report in mid-run, so it
// must read the counters without changing them. Each group of lines depends on its own counter,
// and a run without display refreshes or sandbox passes and takes prints nothing.
void report(FILE *f) {
  if (vs_st.n_refresh > 0 && st_n[3] > 0) {
    std::fprintf(f, "display-stages (ms avg / p95):");
    for (int s = 0; s < kStages; s++) {
      if (st_n[s] == 0 || !st_s[s]) continue;
      const uint32_t stored = std::min<uint32_t>(st_n[s], kSamples);
      // Sorts a copy: the stored samples stay in order of arrival and further ones can be appended
      // after a report in mid-run.
      std::vector<uint32_t> v(st_s[s], st_s[s] + stored);
      std::sort(v.begin(), v.end());
      // The index is cut down to a whole number: with 100 samples 99 * 0.95 = 94.05 gives element
      // 94, the 95th smallest. One sample gives element 0; zero samples were skipped above, which
      // keeps stored - 1 from wrapping.
      const uint32_t p95 = v[size_t(double(stored - 1) * 0.95)];
      const uint32_t p99 = v[size_t(double(stored - 1) * 0.99)];
      // The 99th percentile follows the count, so that a reader of the
      // older "name avg / p95 (count)" fields still finds them in place.
      std::fprintf(f, " %s %.2f / %.2f (%u) p99 %.2f;", kStageNames[s], ms(double(st_sum[s]) / st_n[s]), ms(p95),
                   st_n[s], ms(p99));
    }
    std::fprintf(f, "\n");
  }
  if (vs_st.n_refresh > 0) {
    const double period = viv.fps == 60 ? 16.666667 : viv.fps == 30 ? 33.333333 : ms(double(host_refresh_ns()));
    std::fprintf(f,
                 "display-rate: refreshes at every display period %llu, every 2nd %llu, every 3rd or later %llu; "
                 "rate switches %llu; pass cost EMA %.2f ms; display period %.2f ms\n",
                 (unsigned long long)vs_st.n_refresh_div[1], (unsigned long long)vs_st.n_refresh_div[2],
                 (unsigned long long)vs_st.n_refresh_div[3], (unsigned long long)vs_st.n_rate_switch, ms(vs.est_cost),
                 period);
    std::fprintf(f, "display-begin: %llu refreshes at a frame start\n", (unsigned long long)vs_st.n_begin_refresh);
    viv_interp_stats(f);
    viv_map_stats(f);
    std::fprintf(f,
                 "display-overlays: drawn at canvas resolution: sprites %llu, dots %llu, tracers %llu, target boxes "
                 "%llu, diamonds %llu\n",
                 (unsigned long long)hr_obj_kind_count(HR_OBJ_SPRITE), (unsigned long long)hr_obj_kind_count(HR_OBJ_DOT),
                 (unsigned long long)hr_obj_kind_count(HR_OBJ_TRACER), (unsigned long long)hr_obj_kind_count(HR_OBJ_BOX),
                 (unsigned long long)hr_obj_kind_count(HR_OBJ_DIAMOND));
    std::fprintf(f, "display-reuse: %llu refreshes showed the canonical render (alpha 1, not extended)\n",
                 (unsigned long long)vs_st.n_reused);
    if (hole_check > 0)
      std::fprintf(f, "hole-check: %llu refreshes, %llu with holes, %llu pixels; first in frame %llu refresh %d at %d,%d\n",
                   (unsigned long long)hole_refreshes, (unsigned long long)hole_bad, (unsigned long long)hole_px,
                   (unsigned long long)hole_frame, hole_refresh, hole_x, hole_y);
    if (viv.fps_check)
      std::fprintf(f, "fps-check: %llu refreshes compared, %llu differ, %llu pixels differ\n",
                   (unsigned long long)vs_st.chk_refresh, (unsigned long long)vs_st.chk_diff_refresh,
                   (unsigned long long)vs_st.chk_diff_px);
    // The span runs from the start of the first stream frame to the start of the latest. It is 0
    // with no stream frame or just one, and the rate is then printed as 0 instead of being divided
    // by zero.
    const double span = double(int64_t(vs.stream_t1 - vs.stream_t0)) / 1e9;
    const double per_s = span > 0 ? double(vs_st.n_refresh) / span : 0.0;
    const double n = double(vs_st.n_refresh);
    uint64_t presents = 0, present_ns = 0;
    host_present_stats(&presents, &present_ns);
    std::fprintf(f,
                 "display: %llu refreshes in %llu stream frames (%llu interpolated), %.1f per s; per refresh %.2f ms "
                 "(snapshot + restore %.2f, wide render %.2f, main render %.2f, compose %.2f; max %.2f); steps late "
                 "%llu; presents %llu, %.2f ms each\n",
                 (unsigned long long)vs_st.n_refresh, (unsigned long long)vs_st.n_frames_stream,
                 (unsigned long long)vs_st.n_refresh_lerp, per_s, ms(vs_st.ns_r_total / n), ms(pass_st.ns_r_snap / n),
                 ms(pass_st.ns_r_wide / n), ms(pass_st.ns_r_main / n), ms(pass_st.ns_r_compose / n),
                 ms(double(vs_st.ns_r_max)), (unsigned long long)vs_st.n_steps_late, (unsigned long long)presents,
                 presents ? ms(double(present_ns) / double(presents)) : 0.0);
  }
  if (pass_st.n_passes > 0 || vs_st.n_takes > 0) {
    // Either count can be zero while the other is not, as when images were taken but no pass ran;
    // a divisor of at least 1 then prints 0 for that part.
    const double np = double(pass_st.n_passes ? pass_st.n_passes : 1), nt = double(vs_st.n_takes ? vs_st.n_takes : 1);
    const uint32_t v = sbx_violations();
    const char *first = sbx_first_violation();
    std::fprintf(f,
                 "sandbox: %llu passes, image %zu B + canvas %zu B; A_k %.0f us, pass snapshot %.0f us, render %.0f "
                 "us, restore %.0f us; violations %u%s%s\n",
                 (unsigned long long)pass_st.n_passes, sbx_region_bytes(), size_t(sbx_canvas_bytes()),
                 vs_st.ns_take / nt / 1000.0, pass_st.ns_snap / np / 1000.0, pass_st.ns_render / np / 1000.0,
                 pass_st.ns_restore / np / 1000.0, v, v && first ? " first " : "", v && first ? first : "");
  }
}

void at_exit() {
  // The hash file gets its closing line and its own copy of the report, and is then closed and its
  // pointer cleared, before the same report goes to stdout.
  if (hash_f) {
    std::fprintf(hash_f, "final comm=%016llx opl=%llu:%016llx passes=%llu violations=%u\n",
                 (unsigned long long)comm_hash(), (unsigned long long)opl_n, (unsigned long long)opl_h,
                 (unsigned long long)pass_st.n_passes, sbx_violations());
    report(hash_f);
    std::fclose(hash_f);
    hash_f = nullptr;
  }
  report(stdout);
  std::fflush(stdout);
}

void register_exit() {
  // Both the opening of the hash file and viv_stats_register_exit come here. Without the flag
  // at_exit would be registered twice and the statistics printed twice.
  if (exit_registered) return;
  exit_registered = true;
  std::atexit(at_exit);
}

// Hashes the canvas geometry, the shadow cells of the work and shown pages and then their 3D and
// vector layers. With a layer size of zero the hash ends after the shadow cells, and the layer
// pointers are not touched.
uint64_t canvas_hash() {
  CanvasSnap s = {};
  viv_canvas_snap_peek(&s);
  uint64_t h = fnv(kFnvBasis, &s.geometry, sizeof s.geometry);
  h = fnv(h, s.shadow_work, size_t(VIV_PAGE_PX) * sizeof(ShadowCell));
  h = fnv(h, s.shadow_shown, size_t(VIV_PAGE_PX) * sizeof(ShadowCell));
  const size_t px = size_t(s.layers.px);
  if (px) {
    h = fnv(h, s.layers.work.l3d, px * sizeof(LayerCell));
    h = fnv(h, s.layers.shown.l3d, px * sizeof(LayerCell));
    h = fnv(h, s.layers.work.lvec, px * sizeof(LayerCell));
    h = fnv(h, s.layers.shown.lvec, px * sizeof(LayerCell));
    if (viv_true_night_on()) {
      // Night layers that are zero throughout are left out, so the hash is then the same as with
      // true night off. The scan stops at the first cell that is set in either page.
      bool any = false;
      for (size_t i = 0; i < px && !any; i++) any = s.layers.work.l3n[i] || s.layers.shown.l3n[i];
      if (any) {
        h = fnv(h, s.layers.work.l3n, px);
        h = fnv(h, s.layers.shown.l3n, px);
      }
    }
  }
  return h;
}

}  // namespace

// Adds one time in nanoseconds to stage s. A number outside the table is ignored, and the sample
// buffer of 256 KB is allocated at the stage's first time, so unused stages cost no memory.
void viv_stats_stage(int s, uint64_t ns) {
  if (s < 0 || s >= kStages) return;
  if (!st_s[s] && !st_failed[s]) {
    st_s[s] = static_cast<uint32_t *>(std::malloc(kSamples * sizeof(uint32_t)));
    st_failed[s] = !st_s[s];
  }
  // Samples are 32 bits wide, so a time above about 4.29 seconds is stored as the largest value.
  // The sum below still gets the full time.
  if (st_s[s] && st_n[s] < kSamples) st_s[s][st_n[s]] = ns > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(ns);
  st_sum[s] += ns;
  st_n[s]++;
}

void viv_opl_trace(int reg, uint8_t value) {
  if (!viv.sandbox_hash_path[0]) return;
  opl_n++;
  // This is two FNV-1a steps written out, first the register's low byte and then the value, since
  // the multiplication binds before the xor. The order of the writes therefore changes the hash as
  // well as their contents.
  opl_h = ((opl_h ^ uint8_t(reg)) * kFnvPrime ^ value) * kFnvPrime;
}

void viv_stats_register_exit() { register_exit(); }

// Writes one line of hashes per call, at the start of a flight frame. The file is opened at the
// first call and only one attempt is made: if that fails, later calls return without output.
void viv_stats_hash_line() {
  if (!viv.sandbox_hash_path[0]) return;
  if (!hash_f && !hash_tried) {
    hash_tried = true;
    hash_f = std::fopen(viv.sandbox_hash_path, "w");
    if (hash_f) register_exit();
  }
  if (!hash_f) return;
  // Covers the whole 64 KB data segment, so every variable of the flight program in it counts, the
  // random seed printed beside it included.
  const uint64_t dg = fnv(kFnvBasis, mem + uint32_t(cur_dgroup) * 16u, 0x10000);
  const uint32_t seed = mem_u32(cur_dgroup, ds_table[PROG_SORTY].rand_seed);
  const uint8_t *snd = snd_cur ? snd_cur->image : nullptr;
  // With no current sound image the field is 0 instead of a hash.
  const uint64_t snd_h = snd ? fnv(kFnvBasis, snd, SND_IMAGE_BYTES) : 0;
  // The 256 KB of video memory and the 256 palette entries go into one value, so a change of
  // colours alone also changes it.
  uint64_t vga = fnv(kFnvBasis, vga_vram(), 256 * 1024);
  for (int i = 0; i < 256; i++) {
    uint8_t rgb[3];
    vga_dac_get(uint8_t(i), &rgb[0], &rgb[1], &rgb[2]);
    vga = fnv(vga, rgb, 3);
  }
  // The opl field is a count and a running hash of all traced writes since the start, unlike the
  // others, which hash the state at this moment. One differing write therefore shows in its line
  // and in those that follow, while the other fields can agree again.
  std::fprintf(hash_f, "%llu dg=%016llx comm=%016llx seed=%08x snd=%016llx opl=%llu:%016llx mem=%016llx vga=%016llx canvas=%016llx\n",
               (unsigned long long)hash_frame++, (unsigned long long)dg, (unsigned long long)comm_hash(), seed,
               (unsigned long long)snd_h, (unsigned long long)opl_n, (unsigned long long)opl_h,
               (unsigned long long)fnv(kFnvBasis, mem, MEM_SIZE), (unsigned long long)vga,
               (unsigned long long)canvas_hash());
}

namespace {

bool put_words(FILE *f, const int32_t *w, int n) {
  for (int i = 0; i < n; i++) {
    // The bytes are taken out by shifts, lowest first, so the file has the same layout whatever
    // the host's byte order: 320 is written as 40 01 00 00 in hexadecimal.
    const uint8_t b[4] = {uint8_t(w[i]), uint8_t(w[i] >> 8), uint8_t(w[i] >> 16), uint8_t(uint32_t(w[i]) >> 24)};
    if (std::fwrite(b, 1, 4, f) != 4) return false;
  }
  return true;
}

// Writes words and then bytes into name, through a temporary file.
// Safety: written under a temporary name and renamed, so no half dump is
// left under the real one.
void dump_file(const char *name, const int32_t *head, int words, const void *const *parts, const size_t *sizes,
               int count) {
  // The callers' names hold at most 1099 characters, so with ".tmp" and the final zero 1104 bytes
  // are enough.
  char tmp[1110];
  std::snprintf(tmp, sizeof tmp, "%s.tmp", name);
  FILE *f = std::fopen(tmp, "wb");
  bool ok = f && put_words(f, head, words);
  for (int i = 0; i < count && ok; i++) ok = std::fwrite(parts[i], 1, sizes[i], f) == sizes[i];
  // The file is closed even after a failed write. A failing fclose counts as a failed dump,
  // because buffered data may reach the disk only then.
  if (f) ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(tmp, name) == 0) return;
  std::fprintf(stderr, "K390_FRAME_DUMP: cannot write %s: %s\n", name, std::strerror(errno));
  if (f) std::remove(tmp);
}

// PREFIX_K.disp: five int32 (width, height, N, frame origin x and y) and
// the display refresh's picture.
void frame_dump_display(int index, const CanvasGeometry &g, const uint32_t *px) {
  char name[1100];
  std::snprintf(name, sizeof name, "%s_%d.disp", frame_dump_prefix, index);
  const int32_t head[5] = {g.w, g.h, g.n, g.frame_x, g.frame_y};
  const void *parts[1] = {px};
  const size_t sizes[1] = {size_t(g.w) * size_t(g.h) * sizeof(uint32_t)};
  dump_file(name, head, 5, parts, sizes, 1);
}

}  // namespace

// Called by refresh once the picture is composed. It serves four separate switches in turn: the
// picture following a frame dump, the hole search, the hash line and the raw dump. Each
// environment variable is read once, at the first refresh, so a later change has no effect.
void viv_stats_disp() {
  if (!disp_hash_read) {
    disp_hash_read = true;
    const char *p = std::getenv("K390_DISP_HASH");
    if (p && *p) disp_hash_f = std::fopen(p, "w");
  }
  // refresh raises frame_refreshes only after this call, so the one added here gives the first
  // refresh of a frame the number 1.
  const int32_t refresh_no = vs.frame_refreshes + 1;
  const size_t bytes = disp.px ? size_t(disp.cv.w) * size_t(disp.cv.h) * 4u : 0;
  // Only the first refresh of the awaited frame fits. If that frame passes without a refresh, the
  // request matches nothing more and stays until the next frame dump replaces it.
  if (follow_index >= 0 && vs.vg_frame == follow_frame && refresh_no == 1 && !vs.in_check && bytes) {
    frame_dump_display(follow_index, disp.cv, disp.px);
    follow_index = -1;
  }
  if (hole_check < 0) {
    const char *e = std::getenv("K390_HOLE_CHECK");
    hole_check = e && e[0] && std::strcmp(e, "0") != 0 ? 1 : 0;
  }
  if (hole_check > 0 && bytes && !vs.in_check) {
    int32_t x = -1, y = -1;
    const uint64_t n = image_holes(disp.cv, disp.px, &x, &y);
    hole_refreshes++;
    // The count of bad refreshes rises only when n is not zero, and the old value zero marks the
    // first of them. Frame, refresh and position are thus kept from that first one.
    if (n && !hole_bad++) hole_frame = vs.vg_frame, hole_refresh = refresh_no, hole_x = x, hole_y = y;
    hole_px += n;
  }
  // A refresh without a picture still gets its line, with the bare start value as its hash, so the
  // lines of two runs stay aligned.
  if (disp_hash_f)
    std::fprintf(disp_hash_f, "%llu %d %dx%d %016llx\n", (unsigned long long)vs.vg_frame, refresh_no, disp.cv.w,
                 disp.cv.h, (unsigned long long)(bytes ? fnv(kFnvBasis, disp.px, bytes) : kFnvBasis));
  if (!dump_read) {
    dump_read = true;
    const char *p = std::getenv("K390_DISP_DUMP");
    const char *l = std::getenv("K390_DISP_DUMP_FRAMES");
    if (p) std::snprintf(dump_prefix, sizeof dump_prefix, "%s", p);
    // The list is cut to 512 bytes with its commas.
    if (l) std::snprintf(dump_frames, sizeof dump_frames, ",%.510s,", l);
  }
  if (!dump_prefix[0] || !dump_frames[0] || vs.in_check || !bytes) return;
  char key[32];
  // The commas on both sides make the match exact: frame 4 searches for ",4,", which is not found
  // in ",40,". The list must have no spaces around its numbers for the same reason.
  std::snprintf(key, sizeof key, ",%llu,", (unsigned long long)vs.vg_frame);
  if (!std::strstr(dump_frames, key)) return;
  char path[1200];
  std::snprintf(path, sizeof path, "%s_%llu_%d.raw", dump_prefix, (unsigned long long)vs.vg_frame, refresh_no);
  FILE *f = std::fopen(path, "wb");
  if (!f) return;
  uint8_t head[20];
  const int32_t words[5] = {disp.cv.w, disp.cv.h, disp.cv.n, disp.cv.frame_x, disp.cv.frame_y};
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++) head[4 * i + k] = uint8_t(uint32_t(words[i]) >> (8 * k));
  std::fwrite(head, 1, sizeof head, f);
  std::fwrite(disp.px, 1, bytes, f);
  std::fclose(f);
}

namespace {

void frame_dump_times() {
  frame_dump_read = true;
  const char *p = std::getenv("K390_FRAME_DUMP");
  const char *at = std::getenv("K390_FRAME_DUMP_AT");
  if (!p || !*p || !at) return;
  std::snprintf(frame_dump_prefix, sizeof frame_dump_prefix, "%s", p);
  // Seconds in rising order, separated by commas; the list ends at the
  // first word that is not a number, which is named.
  while (*at && frame_dump_n < kFrameDumpTimes) {
    char *end = nullptr;
    const double t = std::strtod(at, &end);
    // Each number must be followed by a comma or the end of the string. "1.5,20" gives two times,
    // a trailing comma is accepted, and "1.5,x" keeps 1.5 and names the rest. Times after the
    // sixteenth are not read.
    if (end == at || (*end && *end != ',')) {
      std::fprintf(stderr, "K390_FRAME_DUMP_AT: \"%.40s\" is not a time in seconds; the list ends before it\n", at);
      break;
    }
    frame_dump_at[frame_dump_n++] = t;
    if (*end != ',') break;
    at = end + 1;
  }
}

}  // namespace

// Called at the end of every flight frame outside a pass. Without the variables the list stays
// empty and the first test returns, so a normal run pays only for that.
void viv_stats_frame_dump(uint64_t frame) {
  if (!frame_dump_read) frame_dump_times();
  if (frame_dump_next >= frame_dump_n || !cv_layers.px || !cv_layers.work.l3d) return;
  const double now = double(host_ns()) / 1e9;
  if (now < frame_dump_at[frame_dump_next]) return;
  // The dump takes the number of the first time that is due, and the loop then passes all others
  // due by now. With times 1.0 and 1.1 and a frame ending at 1.2, PREFIX_0 is written and there is
  // no PREFIX_1.
  const int index = frame_dump_next;
  while (frame_dump_next < frame_dump_n && frame_dump_at[frame_dump_next] <= now) frame_dump_next++;
  const CanvasGeometry g = viv_cv;
  const size_t px = size_t(g.w) * size_t(g.h);
  // The sizes below are computed from the geometry but the cells are read from the layers, so the
  // two must agree before anything is written.
  if (px != cv_layers.px) return;
  static uint32_t *pic;
  static size_t pic_px;
  // The buffer is kept between dumps and only grows. The old contents are not needed, hence free
  // and malloc. If the allocation fails, pic_px becomes 0, the dump is written without its picture
  // and the next one tries again.
  if (pic_px < px) {
    std::free(pic);
    pic = static_cast<uint32_t *>(std::malloc(px * sizeof(uint32_t)));
    pic_px = pic ? px : 0;
  }
  // The product is cut to 16 bits before it is doubled, so it wraps as a 16-bit value would: 500 *
  // 160 = 80000 becomes 14464 and the result is 28928.
  const uint32_t bytes = uint32_t(uint16_t(dg_u16(SORTY_DRAW_PAGE) * 160u)) * 2u;
  const int composed = !pic                    ? 0
                       : viv_canvas_extended() ? viv_compose_canonical_wide(pic, bytes)
                                               : viv_compose_canonical(pic, bytes);
  char name[1100];
  std::snprintf(name, sizeof name, "%s_%d.dump", frame_dump_prefix, index);
  const int32_t head[8] = {g.w, g.h, g.n, g.frame_x, g.frame_y, int32_t(frame), int32_t(now * 1000.0), composed};
  uint8_t dac[768];
  for (int i = 0; i < 256; i++) vga_dac_get(uint8_t(i), &dac[3 * i], &dac[3 * i + 1], &dac[3 * i + 2]);
  viv_work_ready();
  const void *parts[4] = {mem + uint32_t(cur_dgroup) * 16u, dac, cv_layers.work.l3d, pic};
  // The picture is the last part, so a count of 3 leaves it out and a null pic is not read. The
  // eighth header word tells a reader whether it is there.
  const size_t sizes[4] = {0x10000, sizeof dac, px * sizeof(LayerCell), px * sizeof(uint32_t)};
  dump_file(name, head, 8, parts, sizes, composed ? 4 : 3);
  follow_index = index;
  // viv_frame_begin raises the frame number before it can refresh, so the refreshes between this
  // frame's end and the one after carry frame + 1.
  follow_frame = frame + 1;
}

// The statistics lines of this run so far (tests).
void viv_stats_report(FILE *f) { report(f); }

// The Vivid display pipeline: the sandbox (a frame-start image of every
// piece of emulation state drawing can touch, display passes that redraw
// the frame from it and put the live state back), the frame hooks and the
// pacing of display refreshes between sim frames, and the calls into the
// interpolation, map, recording and statistics parts it drives.
#pragma once
#include "vivid/viv_canvas.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- sandbox ---
constexpr int SBX_REGIONS = 128;
enum PassType { PASS_TEST = 0, PASS_WIDE = 1, PASS_CHECK_WIDE = 2, PASS_CHECK = 3, PASS_REFRESH = 4 };

struct SandboxImage {
  uint8_t *buf;
  size_t cap;
};

// Rebuilds the registry of regions (fixed entries, then each module's).
void sbx_registry_rebuild();
// The add callback of the modules' region lists.
void reg_add(void *p, uint32_t n);
int32_t sbx_region_count();
size_t sbx_region_bytes();
bool sbx_region_overflow();
// Forgets the registry and its overflow, as at the start of a run (an
// overflow otherwise stays for the rest of the run).
void sbx_registry_forget();
bool image_save(SandboxImage *img);
void image_load(const SandboxImage *img);
// Takes A_k: the registered state and the canvas snapshot of the frame start.
bool sbx_take();
bool sbx_valid();
// A copy of A_k (false when there is none or memory is short), and the
// exchange of A_k with another image and canvas snapshot: the refresh
// replay records frames and redraws them later.
bool sbx_frame_copy(SandboxImage *img, CanvasSnap *snap);
void sbx_frame_swap(SandboxImage *img, CanvasSnap *snap);
void sbx_invalidate();
// One display pass; the caller checks that A_k is valid and no pass runs.
void display_pass(int32_t steps, double alpha, PassType type);
void viv_sandbox_reload();
// Refusals inside passes: their count and the first refused service.
size_t sbx_canvas_bytes();   // the frame-start canvas snapshot's size
uint32_t sbx_violations();
const char *sbx_first_violation();

// The display image a refresh composes and the host takes.
struct DisplayImage {
  uint32_t *px;
  uint64_t cap;
  CanvasGeometry cv;
  bool fresh;   // not yet taken by the host
};
extern DisplayImage disp;
// Makes disp hold the live canvas; false (capacity 0) when memory is short.
bool disp_reserve();
// The composed image copied into out, as the host's take does.
void viv_display_copy(uint32_t *out);

// Pass statistics, nanosecond sums and counts.
struct PassStats {
  uint64_t n_passes, ns_snap, ns_render, ns_restore;
  uint64_t ns_r_snap, ns_r_wide, ns_r_main, ns_r_compose;
  uint64_t r_snap, r_render, r_compose;
};
extern PassStats pass_st;

// --- stream (frame hooks and pacing) ---
struct StreamState {
  bool stream, stream_show, stream_wide, wide_due;
  int32_t frame_passes, frame_refreshes;
  uint64_t vg_frame;
  bool deadline_set;
  uint64_t deadline_tick;
  uint64_t t_flip, flip_ema, t_last_refresh, stream_t0, stream_t1;
  double est_cost;
  int32_t rate_div = 1;
  bool disp_presented;
  uint32_t *chk_buf;
  uint64_t chk_cap;
  bool in_check;
  FILE *trace;
};
extern StreamState vs;

// Counters the statistics print.
struct StreamStats {
  uint64_t n_frames_stream, n_takes, ns_take, n_begin_refresh, n_refresh, n_refresh_lerp, n_reused;
  uint64_t n_steps_late, n_rate_switch, ns_r_total, ns_r_max;
  uint64_t n_refresh_div[4];
  uint64_t chk_refresh, chk_diff_refresh, chk_diff_px;
};
extern StreamStats vs_st;

// The display period E, the slot P and the frame phase alpha at now.
uint64_t stream_period_ns();
uint64_t stream_slot_ns();
double stream_alpha(uint64_t now);
void refresh(double alpha, bool allow_reuse);
// The display-rate divider after a refresh of estimated cost (ns), with
// display period E and rise threshold F per period.
int32_t stream_next_div(int32_t n, double cost, double E, double F);
// Resets the stream's state (tests; a new run).
void stream_reset();

// --- parts the pipeline drives (each neutral until built) ---
void viv_interp_reset();
void viv_interp_frame();
bool viv_interp_lerp();
void viv_interp_apply(double alpha);
void viv_interp_trace(FILE *f, uint64_t frame, int32_t refresh_no, double alpha, double ms);
void viv_map_prepare(double alpha);
void viv_map_apply(double alpha);
void viv_map_frame();
bool viv_map_active();
void viv_map_trace(FILE *f, uint64_t frame, int32_t refresh_no);
// The refresh replay (K390_REFRESH_REPLAY): the note of a stream refresh
// about to run and of its image, and the replay at a frame start once its
// frames are recorded.
void viv_replay_before(double alpha);
void viv_replay_after();
void viv_replay_frame_start(bool last);
void viv_record_sub(const uint32_t *px, int32_t w, int32_t h, double alpha);
// Statistics: the frame's state-hash line, the exit printer's
// registration, a stage sample, the display hash line and dump.
void viv_stats_hash_line();
void viv_stats_register_exit();
void viv_stats_stage(int stage, uint64_t ns);
void viv_stats_disp();
// The frame dumps of K390_FRAME_DUMP at the end of a flight frame's drawing.
void viv_stats_frame_dump(uint64_t frame);
void viv_stats_report(FILE *f);
void viv_map_stats(FILE *f);
void viv_record_close();
// Closes the recording and decides afresh at the next call (a new run).
void viv_record_restart();

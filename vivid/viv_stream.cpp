// Display pacing and stream: the frame hooks the flight program's frame
// loop calls, whether the stream runs in a frame, when a display refresh
// runs and at which alpha, the adaptive display-rate divider, the refresh
// itself and the hand-over of the composed image to the host.
#include "vivid/viv_pipe.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_wide.h"
#include "vivid/vivid.h"
#include "flight/sim_calls.h"
#include "render3d/sorty_dg.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include <cstdlib>
#include <cstring>

// The running state of the stream, shared by all the hooks below, and its counters, which the
// statistics report reads. stream_reset clears both together.
StreamState vs;
StreamStats vs_st;

namespace {

int test_night = -1;   // K390_TEST_NIGHT: 0 off, 1 night flag, 2 with the night palette
bool pose_read;
// pose_n is the number of frames still to pass before the pose is set; -1 means none is asked for
// or it is done. The other three are used as given here when their field is left empty.
long pose_n = -1, pose_heading = -1, pose_alt = 3000, pose_bank = 6144;
long refresh_ms = -2;   // K390_TEST_REFRESH_MS, -1 none
bool exit_registered;

// The performance clock times refreshes and flips. Tick deadlines belong to host_ns instead, and
// times of the two are not to be subtracted from each other.
uint64_t now_ns() { return host_perf_ns(); }

bool pass_running() { return viv_sbx; }

void read_pose() {
  pose_read = true;
  const char *e = std::getenv("K390_TEST_POSE");
  if (!e) return;
  // N, then heading, altitude and bank with base detection.
  char *end = nullptr;
  // An empty first field gives -1 and so no pose at all. In "5,0x4000,,512" the count is 5, the
  // heading 16384, the altitude keeps 3000 and the bank is 512. In the last three fields a leading
  // 0 means octal.
  pose_n = *e && *e != ',' ? std::strtol(e, &end, 10) : -1;
  const char *f = std::strchr(e, ',');
  long *fields[3] = {&pose_heading, &pose_alt, &pose_bank};
  for (int i = 0; i < 3 && f; i++) {
    const char *v = f + 1;
    if (*v && *v != ',') *fields[i] = std::strtol(v, nullptr, 0);
    f = std::strchr(v, ',');
  }
}

void apply_pose() {
  dg_w32(SORTY_OWN_X32, 137216);
  dg_w32(SORTY_OWN_Z32, 610176);
  dg_w16(SORTY_OWN_ALT, uint16_t(pose_alt));
  dg_w16(SORTY_OWN_SPEED, 10260);
  dg_w16(SORTY_ENGINE_LEVEL, 100);
  dg_w16(SORTY_THROTTLE, 100);
  dg_w8(SORTY_OWN_FLAGS, uint8_t(dg_u8(SORTY_OWN_FLAGS) | 1));
  dg_w16(SORTY_OWN_PITCH, 512);
  dg_w16(SORTY_OWN_ROLL, uint16_t(pose_bank));
  if (pose_heading >= 0) dg_w16(SORTY_OWN_HEADING, uint16_t(pose_heading));
  dg_w8(SORTY_OWN_REBUILD, 1);
}

// A busy wait on the tick clock, counted in the refresh's cost.
void test_delay() {
  // -2 stands for not read yet and becomes -1 when the variable is absent, so the environment is
  // asked once.
  if (refresh_ms == -2) {
    const char *e = std::getenv("K390_TEST_REFRESH_MS");
    refresh_ms = e && *e ? std::strtol(e, nullptr, 10) : -1;
  }
  if (refresh_ms <= 0) return;
  const uint64_t until = now_ns() + uint64_t(refresh_ms) * 1000000u;
  while (now_ns() < until) {
  }
}

void stage(int s, uint64_t ns) { viv_stats_stage(s, ns); }

}  // namespace

uint64_t stream_period_ns() {
  if (viv.fps == 60) return 16666667;
  if (viv.fps == 30) return 33333333;
  return host_refresh_ns();
}

// The time one refresh is meant to stay on screen: the divider times the display period, but at
// least 5.5 ms. A 240 Hz display at divider 1 thus gets 5.5 ms and not 4.17. The floor also keeps
// the subtractions of the callers, p - 1.5 ms and p / 2 - 0.75 ms, above zero in unsigned
// arithmetic.
uint64_t stream_slot_ns() {
  const uint64_t p = uint64_t(vs.rate_div) * stream_period_ns();
  return p > 5500000 ? p : 5500000;
}

// The share of the current frame that has passed since the last flip, from 0 to 1. It is 1 without
// interpolation and before the first flip, when there is nothing to measure from.
double stream_alpha(uint64_t now) {
  if (!viv_interp_lerp()) return 1.0;
  const int ft = host_frame_ticks();
  // One tick is 14368000000 / 1007 ns, about 14.268 ms, so 4 ticks are 57.07 ms and a refresh 20
  // ms after the flip gets alpha 0.35. Multiplying first keeps the fraction.
  const uint64_t nominal = ft > 0 ? uint64_t(ft) * 14368000000ull / 1007ull : 0;
  // The longer of the measured and the nominal frame time is used, so alpha does not reach 1 too
  // early when frames run slow. A late frame holds at 1 and is not extrapolated.
  const uint64_t d = vs.flip_ema > nominal ? vs.flip_ema : nominal;
  if (d == 0 || vs.t_flip == 0) return 1.0;
  const double a = double(now - vs.t_flip) / double(d);
  return a < 1.0 ? a : 1.0;
}

// Chooses the divider for a refresh cost, with a gap between rising and falling so that it does
// not flicker. At 60 Hz, with E 16.67 and F 12.5 ms, a cost of 14 ms raises 1 to 2, and only a
// cost below 8.33 ms brings it back. A divider of 3 would need 50 ms, so 2 is the highest reached
// there.
int32_t stream_next_div(int32_t n, double cost, double E, double F) {
  // Rise above F per period of the current divider while the slot stays
  // within 34 ms; fall below half a period of the next smaller divider.
  while (cost > n * F && (n + 1) * E <= 34000000.0) n++;
  while (n > 1 && 0.5 * E * (n - 1) > cost) n--;
  return n;
}

void stream_reset() {
  // The buffer and the trace file are held only by this struct, so they must be released before it
  // is overwritten.
  std::free(vs.chk_buf);
  if (vs.trace) std::fclose(vs.trace);
  vs = StreamState{};
  vs_st = StreamStats{};
}

// Runs one display refresh at alpha: the check pass if asked for, then the picture, either
// composed from the canonical render or drawn by a display pass, then statistics and the choice of
// divider. Callers test that the sandbox image is valid and no pass is running.
void refresh(double alpha, bool allow_reuse) {
  if (viv.fps_check) {
    vs.in_check = true;
    if (vs.stream_wide && sbx_valid() && !pass_running()) display_pass(0, alpha, PASS_CHECK_WIDE);
    if (sbx_valid() && !pass_running()) display_pass(0, alpha, PASS_CHECK);
    vs.in_check = false;
    if (disp.px && disp.fresh) {
      const uint64_t px = uint64_t(disp.cv.w) * uint64_t(disp.cv.h);
      if (vs.chk_cap < px) {
        std::free(vs.chk_buf);
        vs.chk_buf = static_cast<uint32_t *>(std::malloc(size_t(px) * sizeof(uint32_t)));
        vs.chk_cap = vs.chk_buf ? px : 0;
      }
      // The check picture is copied because the refresh below composes into disp.px as well. The
      // two are compared pixel by pixel afterwards and should be equal, being drawn at the same
      // alpha.
      if (vs.chk_buf) std::memcpy(vs.chk_buf, disp.px, size_t(px) * sizeof(uint32_t));
    }
  }
  viv_replay_before(alpha);
  // Timing starts after the check passes and viv_replay_before and ends before the statistics and
  // recording, so these do not raise the cost that steers the divider.
  const uint64_t t_start = now_ns();
  // Cleared because a reused refresh runs no pass: its render and snapshot times are then reported
  // as 0 and not as those of the refresh before.
  pass_st.r_compose = pass_st.r_render = pass_st.r_snap = 0;
  vs.t_last_refresh = t_start;
  bool reused = false;
  if (allow_reuse && alpha >= 1.0 && !vs.stream_wide && !viv.probe_prefix[0] && !viv_map_active() &&
      disp_reserve()) {
    const uint64_t c0 = now_ns();
    const uint32_t bytes = uint32_t(uint16_t(dg_u16(SORTY_DRAW_PAGE) * 160u)) * 2u;
    // When this returns 0 nothing counts as reused and the display pass below draws the picture
    // after all.
    if (viv_compose_canonical(disp.px, bytes)) {
      pass_st.r_compose = now_ns() - c0;
      disp.fresh = true;
      disp.cv = viv_cv;
      if (vs.trace) viv_interp_trace(vs.trace, vs.vg_frame, vs.frame_refreshes + 1, 1.0,
                                     vs.stream_t0 ? double(t_start - vs.stream_t0) / 1e6 : 0.0);
      vs_st.n_reused++;
      reused = true;
    }
  }
  if (!reused) {
    if (sbx_valid() && !pass_running()) display_pass(0, alpha, PASS_REFRESH);
    test_delay();
  }
  const uint64_t elapsed = now_ns() - t_start;
  viv_replay_after();
  viv_stats_disp();
  if (viv.fps_test > 0 && disp.fresh) viv_record_sub(disp.px, disp.cv.w, disp.cv.h, alpha);
  if (viv.fps_check && vs.chk_buf && disp.px) {
    const uint64_t px = uint64_t(disp.cv.w) * uint64_t(disp.cv.h);
    if (vs.chk_cap >= px) {
      uint64_t diff = 0;
      for (uint64_t i = 0; i < px; i++) diff += vs.chk_buf[i] != disp.px[i];
      vs_st.chk_refresh++;
      if (diff) {
        vs_st.chk_diff_refresh++;
        vs_st.chk_diff_px += diff;
      }
    }
  }
  vs.frame_refreshes++;
  vs_st.n_refresh++;
  if (viv_interp_lerp()) vs_st.n_refresh_lerp++;
  vs_st.ns_r_total += elapsed;
  if (elapsed > vs_st.ns_r_max) vs_st.ns_r_max = elapsed;
  stage(0, pass_st.r_snap);
  stage(1, pass_st.r_render);
  stage(2, pass_st.r_compose);
  stage(3, elapsed);
  // A reused refresh draws nothing, and its small cost would pull the estimate down. Otherwise the
  // new cost counts one quarter: an estimate of 10 ms and a refresh of 18 ms give 12 ms.
  if (!reused) {
    vs.est_cost = vs.est_cost <= 0 ? double(elapsed) : 0.75 * vs.est_cost + 0.25 * double(elapsed);
    if (viv.fps != 30 && viv.fps_test <= 0 && vs.est_cost > 0) {
      double E, F;
      if (viv.fps == 60) {
        E = 16666667.0;
        F = 12500000.25;
      } else {
        E = double(host_refresh_ns());
        F = 0.75 * E;
      }
      const int32_t n = stream_next_div(vs.rate_div, vs.est_cost, E, F);
      if (n != vs.rate_div) {
        vs_st.n_rate_switch++;
        vs.rate_div = n;
      }
    }
  }
  vs_st.n_refresh_div[vs.rate_div < 3 ? vs.rate_div : 3]++;
}

// Opens a flight frame. The test settings are written first, so that the hash line and the sandbox
// image contain them; then the old image is invalidated, the stream is decided and a new image
// taken. If no image is needed the early return leaves it invalid, and the other hooks then do no
// passes.
void viv_frame_begin() {
  if (test_night < 0) {
    const char *e = std::getenv("K390_TEST_NIGHT");
    test_night = e && (e[0] == '1' || e[0] == '2') ? e[0] - '0' : 0;
  }
  if (!viv_classic_mode() && test_night) {
    const uint16_t was = dg_u16(SORTY_NIGHT_FLAG);
    dg_w16(SORTY_NIGHT_FLAG, 1);
    // The palette is loaded only when the flag was still 0, not again in each frame that finds it
    // set.
    if (test_night == 2 && was == 0 && sim_calls.pal_flight_load) sim_calls.pal_flight_load();
  }
  if (!pose_read) read_pose();
  if (!viv_classic_mode() && !pass_running() && pose_n >= 0) {
    // With N = 2 the first two frames only count down, the third sets the pose and the count then
    // rests at -1.
    if (pose_n == 0) apply_pose();
    pose_n--;
  }
  viv_stats_hash_line();
  sbx_invalidate();
  vs.frame_passes = 0;
  if (!pass_running()) {
    viv_canvas_frame_view(dg_u16(SORTY_VIEW_MODE), dg_u8(SORTY_HUD_LAYOUT));
    vs.wide_due = viv_wide_due();
    vs.vg_frame++;
    viv_interp_frame();
    viv_map_frame();
  }
  const uint64_t now = now_ns();
  // A frame in which the view mode has just changed is not streamed. stream_show is left alone in
  // that case, so the last picture can still be shown until viv_frame_end clears it.
  if (viv_fps_on() && viv_canvas_active() && dg_u16(SORTY_VIEW_PREV) == dg_u16(SORTY_VIEW_MODE)) {
    vs.stream = vs.stream_show = true;
    vs.stream_wide = vs.wide_due;
    // The refreshes draw the wide view themselves.
    if (!viv.probe_prefix[0]) vs.wide_due = false;
    vs_st.n_frames_stream++;
    if (vs.stream_t0 == 0) vs.stream_t0 = now;
    vs.stream_t1 = now;
    if (viv.fps_trace_path[0] && !vs.trace) vs.trace = std::fopen(viv.fps_trace_path, "w");
  } else {
    vs.stream = vs.stream_wide = false;
  }
  vs.frame_refreshes = 0;
  vs.deadline_set = false;
  if (!viv_sandbox_on() && !vs.wide_due && !vs.stream) return;
  if (!exit_registered) {
    exit_registered = true;
    viv_stats_register_exit();
  }
  const uint64_t t = now_ns();
  sbx_take();
  vs_st.ns_take += now_ns() - t;
  vs_st.n_takes++;
  if (vs.stream) viv_replay_frame_start(false);
  if (vs.stream && sbx_valid() && !pass_running() && viv.fps_test <= 0 && viv_interp_lerp() && vs.t_flip) {
    const uint64_t n2 = now_ns(), p = stream_slot_ns();
    // Skips this refresh when the last one is less than about half a slot old: with a 16.67 ms
    // slot, less than 7.58 ms.
    if (vs.t_last_refresh && n2 - vs.t_last_refresh < p / 2 - 750000) return;
    refresh(stream_alpha(n2), false);
    vs_st.n_begin_refresh++;
  }
}

int viv_idle() {
  if (!sbx_valid() || pass_running()) return 0;
  // sbx_valid is asked again before each pass, since the image may have become invalid during the
  // one before.
  while (vs.frame_passes < viv.sandbox_test) {
    vs.frame_passes++;
    if (sbx_valid()) display_pass(vs.frame_passes, 1.0, PASS_TEST);
  }
  if (vs.wide_due) {
    vs.wide_due = false;
    if (sbx_valid()) display_pass(0, 1.0, PASS_WIDE);
  }
  if (viv.fps_test > 0 && vs.stream && vs.frame_refreshes == 0)
    for (int32_t j = 1; j <= viv.fps_test; j++) refresh(double(j) / double(viv.fps_test), true);
  return 0;
}

// Called while the frame loop waits for tick. Refreshes when a slot is due and the cost estimate
// says it ends before the deadline; the first refresh of a frame is not held to that.
void viv_display_wait(uint64_t tick) {
  vs.deadline_set = true;
  vs.deadline_tick = tick;
  if (!vs.stream || !sbx_valid() || pass_running() || viv.fps_test > 0) return;
  // Without interpolation alpha is 1 throughout, so a second refresh in the frame would show
  // nothing new.
  if (!viv_interp_lerp() && vs.frame_refreshes > 0) return;
  const uint64_t now = now_ns();
  if (vs.frame_refreshes > 0) {
    const uint64_t deadline = host_tick_time_ns(tick), h = host_ns();
    if (h >= deadline) return;
    const double left = double(deadline - h);
    if (vs.est_cost > left) return;
    const uint64_t since = now - vs.t_last_refresh, p = stream_slot_ns();
    if (since < p - 1500000) {
      const double wait = double(p - 1500000 - since);
      // Not due yet: wait if the refresh still fits later, otherwise run it early once half a slot
      // has passed. With a 16.67 ms slot, 10 ms since the last, a cost of 4 ms and 8 ms left,
      // waiting 5.17 ms would need 9.17 ms, so it runs now.
      if (wait + vs.est_cost <= left) return;
      if (since < p / 2 - 750000) return;
    }
  }
  refresh(stream_alpha(now), true);
}

void viv_frame_end() {
  if (pass_running()) return;
  viv_stats_frame_dump(vs.vg_frame);
  // A stream frame whose waits gave no refresh gets one here. It must come before t_flip is
  // renewed below, since alpha still counts from the previous flip.
  if (vs.stream && sbx_valid() && vs.frame_refreshes == 0) refresh(stream_alpha(now_ns()), true);
  if (!vs.stream) vs.stream_show = false;
  if (vs.deadline_set && host_ticks() > vs.deadline_tick) vs_st.n_steps_late++;
  const uint64_t now = now_ns();
  if (vs.t_flip) {
    const uint64_t d = now - vs.t_flip;
    // The latest frame time counts one quarter: an average of 40 ms and a frame of 60 ms give 45
    // ms.
    vs.flip_ema = vs.flip_ema == 0 ? d : (3 * vs.flip_ema + d) / 4;
  }
  vs.t_flip = now;
}

void viv_display_hold() {
  if (vs.stream && vs.stream_show && sbx_valid() && !pass_running() && !viv_compose_menu()) refresh(1.0, false);
}

void viv_flight_end() {
  viv_replay_frame_start(true);
  vs.stream_wide = vs.stream_show = vs.stream = false;
  disp.fresh = false;
  sbx_invalidate();
  // Clearing the flip times keeps the pause between flights out of the frame-time average; alpha
  // is 1 until the next flip.
  vs.flip_ema = vs.t_flip = 0;
  viv_interp_reset();
  if (vs.trace) std::fflush(vs.trace);
}

void viv_display_copy(uint32_t *out) {
  viv_par_copy(out, disp.px, size_t(disp.cv.w) * size_t(disp.cv.h) * sizeof(uint32_t), true);
}

bool viv_display_ready() { return vs.stream_show && disp.fresh; }

// Returns -1 when the stream is not being shown, 0 when there is no new picture and 1 when one was
// handed over. A picture composed for another canvas geometry is dropped, as fresh is cleared
// before that test. A null out takes the picture without copying it.
int viv_display_take(uint32_t *out) {
  if (!vs.stream_show) return -1;
  if (!disp.fresh) return 0;
  disp.fresh = false;
  if (std::memcmp(&disp.cv, &viv_cv, sizeof viv_cv) != 0 || !disp.px) return 0;
  const uint64_t t = now_ns();
  if (out) viv_display_copy(out);
  stage(4, now_ns() - t);
  vs.disp_presented = true;
  return 1;
}

// Hands the picture over by exchanging buffers and their capacities in pixels instead of copying.
// All tests come before the first change, so after -1 both buffers are as before and the picture
// is still fresh for viv_display_take.
int viv_display_swap(uint32_t **frame, size_t *cap_px, int w, int h) {
  if (!vs.stream_show || !disp.fresh || !disp.px || !*frame) return -1;
  if (std::memcmp(&disp.cv, &viv_cv, sizeof viv_cv) != 0 || disp.cv.w != w || disp.cv.h != h) return -1;
  const uint64_t t = now_ns();
  disp.fresh = false;
  // The next refresh composes into the host's old buffer, grown first by
  // disp_reserve when the canvas has grown.
  uint32_t *const px = disp.px;
  const uint64_t cap = disp.cap;
  disp.px = *frame;
  disp.cap = *cap_px;
  *frame = px;
  *cap_px = size_t(cap);
  stage(4, now_ns() - t);
  vs.disp_presented = true;
  return 1;
}

void viv_present_done(uint64_t ns) {
  // Only a present that followed a taken or swapped display picture is timed; the flag is cleared
  // so that one picture is counted once.
  if (vs.disp_presented) stage(5, ns);
  vs.disp_presented = false;
}

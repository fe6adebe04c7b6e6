// The sandbox: the frame-start image A_k of every registered piece of
// emulation state with a snapshot of the canvas, and the display passes
// that load it, redraw the frame with the flight program's own drawing
// code and put the live state back byte for byte.
#include "vivid/viv_pipe.h"
#include "platform/big_alloc.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/viv_wide.h"
#include "vivid/hr_pass.h"
#include "vivid/vivid.h"
#include "flight/sim_calls.h"
#include "render3d/r3d_seam.h"
#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "render3d/r3d_object.h"
#include "render3d/sorty_dg.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "platform/viv_seam.h"
#include <cstdlib>
#include <cstring>

// Keeps the frame-start state and lends it to display passes. The registry lists memory regions,
// and every image is those regions laid end to end in registry order, so an image fits only the
// registry it was saved under. A take rebuilds the registry and fills img_a. A pass then saves the
// live regions to img_live, loads img_a, draws, composes or captures the result, and loads
// img_live again, while the canvas state is swapped out and back through cv_scratch. viv_sbx is
// true only between those two loads. A take or swap must have left a valid frame start before a
// pass is run.
DisplayImage disp;
PassStats pass_st;

namespace {

struct SandboxRegion {
  void *p;
  size_t n;
};
SandboxRegion reg[SBX_REGIONS];
int32_t nreg;
size_t reg_bytes;
// Set when a region finds no slot. image_save then refuses, since an image lacking a region could
// not restore the machine. A rebuild leaves the flag set; only sbx_registry_forget clears it.
bool reg_overflow;

struct FrameImage {
  SandboxImage img;
  CanvasSnap snap;
  bool valid;
};
FrameImage img_a;
SandboxImage img_live;
CanvasSnap cv_scratch;
uint8_t *look_live;
uint32_t violations;
// The pointer is kept, not the text, so callers of viv_sandbox_deny must pass a string that
// outlives the pass.
const char *first_violation;

uint64_t now_ns() { return host_perf_ns(); }

}  // namespace

void reg_add(void *p, uint32_t n) {
  if (!p || n == 0) return;
  if (nreg >= SBX_REGIONS) {
    reg_overflow = true;
    return;
  }
  reg[nreg++] = {p, n};
  reg_bytes += n;
}

// Run at each take, so addresses and sizes are those of that moment. Images saved before a change
// of the list or its order no longer match it.
void sbx_registry_rebuild() {
  nreg = 0;
  reg_bytes = 0;
  reg_add(mem, MEM_SIZE);
  reg_add(&cur_dgroup, sizeof cur_dgroup);
  reg_add(&dg_sp, sizeof dg_sp);
  reg_add(&timer_ticks, sizeof timer_ticks);
  vga_sandbox_regions(reg_add);
  pixdrive_sandbox_regions(reg_add);
  pic_sandbox_regions(reg_add);
  r3d_sandbox_regions(reg_add);
  hr_sandbox_regions(reg_add);
}

int32_t sbx_region_count() { return nreg; }
size_t sbx_region_bytes() { return reg_bytes; }
bool sbx_region_overflow() { return reg_overflow; }

void sbx_registry_forget() {
  nreg = 0;
  reg_bytes = 0;
  reg_overflow = false;
}

// Regions of 100, 20 and 4 bytes land at offsets 0, 100 and 120. The buffer is reused while it is
// large enough and otherwise replaced without keeping its contents, so a failed allocation also
// loses the older image.
bool image_save(SandboxImage *img) {
  if (reg_overflow) return false;
  if (img->cap < reg_bytes) {
    std::free(img->buf);
    // malloc(0) may return null, which would read as a failure, hence the least size of 1.
    img->buf = static_cast<uint8_t *>(std::malloc(reg_bytes ? reg_bytes : 1));
    if (!img->buf) {
      img->cap = 0;
      return false;
    }
    img->cap = reg_bytes;
  }
  size_t at = 0;
  for (int32_t i = 0; i < nreg; i++) {
    viv_par_copy(img->buf + at, reg[i].p, reg[i].n, false);
    at += reg[i].n;
  }
  return true;
}

namespace {
// The large regions of an image are copied in one job of the pool (at most
// PASS_PARTS of them, the rest each on its own); the small ones on the
// caller first.
constexpr int32_t PASS_PARTS = 16;
constexpr size_t PASS_PART_LEAST = size_t(1) << 16;
}  // namespace

// Copies nothing when the image has no buffer or one smaller than the registry needs. Regions
// under 65536 bytes are copied at once, the first sixteen larger ones are collected, and further
// large ones are copied singly.
void image_load(const SandboxImage *img) {
  ParCopyPart parts[PASS_PARTS];
  int32_t n = 0;
  if (img->buf && img->cap >= reg_bytes) {
    size_t at = 0;
    for (int32_t i = 0; i < nreg; i++) {
      if (reg[i].n < PASS_PART_LEAST) std::memcpy(reg[i].p, img->buf + at, reg[i].n);
      else if (n == PASS_PARTS) viv_par_copy(reg[i].p, img->buf + at, reg[i].n, false);
      else parts[n++] = {reg[i].p, img->buf + at, reg[i].n, false};
      // The offset moves on for each region, whichever way it is copied, or all later regions
      // would get the wrong bytes.
      at += reg[i].n;
    }
  }
  // The collected regions still hold their old contents until this call.
  viv_par_copy_parts(parts, n);
}

bool sbx_take() {
  sbx_registry_rebuild();
  img_a.valid = image_save(&img_a.img) && viv_canvas_snap_take(&img_a.snap);
  return img_a.valid;
}

bool sbx_valid() { return img_a.valid; }

// The registry must be unchanged since the take, because its present size decides how much is
// copied. After a false return the caller still owns whatever buffers were allocated and has to
// free them, as the replay does.
bool sbx_frame_copy(SandboxImage *img, CanvasSnap *snap) {
  if (!img_a.valid) return false;
  if (img->cap < reg_bytes) {
    std::free(img->buf);
    img->buf = static_cast<uint8_t *>(std::malloc(reg_bytes ? reg_bytes : 1));
    img->cap = img->buf ? reg_bytes : 0;
    if (!img->buf) return false;
  }
  std::memcpy(img->buf, img_a.img.buf, reg_bytes);
  return viv_canvas_snap_copy(snap, &img_a.snap);
}

// Exchanges ownership of the buffers without copying their contents, so a second call with the
// same arguments undoes the first. The replay relies on this to borrow the frame start for one
// pass.
void sbx_frame_swap(SandboxImage *img, CanvasSnap *snap) {
  const SandboxImage i = img_a.img;
  img_a.img = *img;
  *img = i;
  const CanvasSnap c = img_a.snap;
  img_a.snap = *snap;
  *snap = c;
  img_a.valid = img_a.img.buf && img_a.img.cap >= reg_bytes;
}
void sbx_invalidate() { img_a.valid = false; }

// Keeps a buffer that is large enough; otherwise the old pixels are dropped, not carried over. A
// canvas of 640 by 400 needs 256000 pixels, or 1024000 bytes.
bool disp_reserve() {
  uint64_t px = uint64_t(viv_cv.w > 0 ? viv_cv.w : 0) * uint64_t(viv_cv.h > 0 ? viv_cv.h : 0);
  if (disp.px && disp.cap >= px) return true;
  std::free(disp.px);
  disp.px = px ? static_cast<uint32_t *>(big_alloc(size_t(px) * sizeof(uint32_t), false)) : nullptr;
  disp.cap = disp.px ? px : 0;
  return disp.px != nullptr;
}

void display_pass(int32_t steps, double alpha, PassType type) {
  const uint64_t t0 = now_ns();
  const bool composing = type == PASS_CHECK || type == PASS_REFRESH;
  if (composing) {
    if (!look_live) look_live = static_cast<uint8_t *>(std::malloc(size_t(vga_look_size())));
    if (!look_live) return;
    vga_look_get(look_live);
  }
  // The frame start's registered state is copied in, and its layers when
  // the pass first reads or writes them.
  if (!image_save(&img_live) || !viv_canvas_snap_copy_for_pass(&cv_scratch, &img_a.snap)) {
    // No registered region has been overwritten yet, so leaving here needs no restore. Clearing
    // the flag makes sbx_valid report false until a later take or swap.
    img_a.valid = false;
    return;
  }
  viv_canvas_snap_swap(&cv_scratch);
  viv_shown_later(&img_a.snap);
  viv_work_later(&img_a.snap);
  image_load(&img_a.img);
  const uint64_t t1 = now_ns();
  viv_sbx = true;

  viv_map_prepare(type == PASS_TEST || type == PASS_WIDE ? -1.0 : alpha);
  viv_wide_drawn = false;
  const bool wide = type == PASS_WIDE || type == PASS_CHECK_WIDE || (type == PASS_REFRESH && vs.stream_wide);
  viv_wide_pass = wide;
  // The pass draws the frame's own view: no view change is seen.
  if (wide) dg_w16(SORTY_VIEW_PREV, dg_u16(SORTY_VIEW_MODE));
  // Moves the aircraft in the loaded state only; the restore discards it. Two steps add 2048 to
  // the heading, 192 to x and 128 to z. The matrix derives from the angles and must be rebuilt
  // after the heading changes.
  if (steps > 0) {
    dg_w16(SORTY_OWN_HEADING, uint16_t(dg_u16(SORTY_OWN_HEADING) + steps * 1024));
    dg_w32(SORTY_OWN_X32, uint32_t(dg_u32(SORTY_OWN_X32) + uint32_t(steps) * 96u));
    dg_w32(SORTY_OWN_Z32, uint32_t(dg_u32(SORTY_OWN_Z32) + uint32_t(steps) * 64u));
    if (r3d_hooks.sim_matrix_from_angles)
      r3d_hooks.sim_matrix_from_angles(SORTY_OWN_MATRIX, dg_u16(SORTY_OWN_HEADING), dg_u16(SORTY_OWN_PITCH),
                                       dg_u16(SORTY_OWN_ROLL));
  }
  if (type != PASS_TEST && type != PASS_WIDE) {
    viv_interp_apply(alpha);
    viv_map_apply(alpha);
  }
  if (sim_calls.view_frame) sim_calls.view_frame();
  if (composing && vs.trace) {
    // The stamps are unsigned, so a refresh stamp older than the stream start would wrap to a huge
    // time; 0 is traced instead.
    double ms = vs.stream_t0 && vs.t_last_refresh >= vs.stream_t0 ? double(vs.t_last_refresh - vs.stream_t0) / 1e6 : 0.0;
    viv_interp_trace(vs.trace, vs.vg_frame, vs.frame_refreshes + 1, alpha, ms);
  }
  if (sim_calls.hud_overlay_frame) sim_calls.hud_overlay_frame();
  if (dg_u16(SORTY_VIEW_MODE) == 0) {
    if (sim_calls.hud_draw_far) sim_calls.hud_draw_far();
    if (sim_calls.hud_side_strips) sim_calls.hud_side_strips(dg_u8(SORTY_PAGE_FLAG));
    if (sim_calls.cockpit_draw_adi) sim_calls.cockpit_draw_adi();
  }
  viv_flip_last = true;
  flip(uint16_t(dg_u16(SORTY_DRAW_PAGE) * 160u));
  viv_flip_last = false;

  uint64_t t2;
  if (composing) {
    if (vs.trace) viv_map_trace(vs.trace, vs.vg_frame, vs.frame_refreshes + 1);
    t2 = now_ns();
    // The image shows the palette and registers of the live machine now,
    // not those of the frame start.
    vga_look_set(look_live);
    // Without a buffer disp.fresh keeps the value it had before the pass. The replay clears it
    // first and so can tell that no image was made.
    if (disp_reserve()) {
      if (type == PASS_REFRESH && viv_wide_pass) viv_compose_display_self(disp.px);
      else viv_compose_display(disp.px);
      disp.fresh = true;
      disp.cv = viv_cv;
    }
  } else {
    if (type == PASS_WIDE) viv_wide_capture_to(0);
    else if (type == PASS_CHECK_WIDE) viv_wide_capture_to(2);
    t2 = now_ns();
  }
  const bool drew_wide = viv_wide_drawn;
  viv_wide_pass = viv_sbx = viv_wide_pt = viv_wide_on = false;
  const uint64_t t3 = now_ns();
  // The live regions return before the canvas is swapped back, and viv_sbx is already false, so
  // viv_sandbox_deny no longer counts calls.
  image_load(&img_live);
  viv_canvas_snap_swap(&cv_scratch);
  const uint64_t t4 = now_ns();

  // With t0 to t4 at 0, 2, 7, 9 and 10, ns_snap gains 2, ns_render 7 and ns_restore 1. For a
  // refresh, r_snap gains 3 (both copies), r_render 5 and r_compose 2, so ns_render includes the
  // composing that r_render leaves out.
  pass_st.n_passes++;
  pass_st.ns_snap += t1 - t0;
  pass_st.ns_render += t3 - t1;
  pass_st.ns_restore += t4 - t3;
  if (type == PASS_CHECK_WIDE) pass_st.ns_r_wide += t2 - t1;
  if (type == PASS_CHECK) {
    pass_st.ns_r_main += t2 - t1;
    pass_st.ns_r_compose += t3 - t2;
  }
  if (type == PASS_REFRESH) {
    (drew_wide ? pass_st.ns_r_wide : pass_st.ns_r_main) += t2 - t1;
    pass_st.ns_r_compose += t3 - t2;
    pass_st.ns_r_snap += (t1 - t0) + (t4 - t3);
    pass_st.r_snap += (t1 - t0) + (t4 - t3);
    pass_st.r_render += t2 - t1;
    pass_st.r_compose += t3 - t2;
  }
}

// Rewinds the registered regions to the frame start in the middle of a pass; the canvas is not
// touched. Outside a pass it does nothing, as it would overwrite live state.
void viv_sandbox_reload() {
  if (viv_sbx && img_a.valid && nreg > 0) image_load(&img_a.img);
}

bool viv_sandbox_deny(const char *service) {
  if (!viv_sbx) return false;
  violations++;
  if (!first_violation) first_violation = service;
  return true;
}

size_t sbx_canvas_bytes() { return size_t(viv_canvas_snap_bytes(&img_a.snap)); }
uint32_t sbx_violations() { return violations; }
const char *sbx_first_violation() { return first_violation; }

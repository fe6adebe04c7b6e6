// Begin, continue and end of the high-resolution 3D pass around the
// classic viewport, the TV window backdrop, the FLIR tint note, the
// overlays' point projection and the operation trace.
#include "vivid/hr_pass.h"
#include "vivid/viv_wide.h"

#include <cstdlib>

#include "drivers/viv_rec_seam.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include "vivid/hr_clip.h"
#include "vivid/hr_edge2d.h"
#include "vivid/hr_night.h"
#include "vivid/hr_raster.h"
#include "vivid/hr_shade.h"
#include "vivid/vivid.h"

// Zeroed at start, so no pass is active and no rectangle is valid. viv_r3d_viewport fills it, the
// raster code reads it for each span it writes, and viv_r3d_end clears only active, which leaves
// the rectangle for later tint notes.
HrPass viv_hr = {};
HrPoint viv_hr_pt = {};
bool hr_tracing = false;

namespace {

// One-shot: set by the TV backdrop or viv_pass_continue and used up by the next viewport, even
// when the rectangles turn out not to match.
bool continue_next = false;
uint16_t last_seg = 0xA000;
int32_t tint_r[4] = {0, 0, -1, -1};

int32_t *trace = nullptr;
int32_t trace_n = 0, trace_cap = 0;
bool trace_has_vec = false;
// Empty while win_x1 is below win_x0; the first traced pass then replaces it instead of being
// merged with it.
int32_t win_x0 = 0, win_y0 = 0, win_x1 = -1, win_y1 = -1;

int pump_env = -1;  // -1 not read yet

void trace_word(int32_t v) {
  if (!hr_tracing) return;
  if (trace_n == trace_cap) {
    const int32_t cap = trace_cap ? trace_cap * 2 : 65536;
    // Safety: a trace that cannot grow stops tracing rather than failing
    // the frame; the words that did not fit are lost.
    void *p = cap > trace_cap ? std::realloc(trace, size_t(cap) * sizeof(int32_t)) : nullptr;
    if (!p) {
      hr_tracing = false;
      return;
    }
    // Replaced only after realloc succeeded: on failure the old block is still valid and the words
    // already recorded stay readable.
    trace = static_cast<int32_t *>(p);
    trace_cap = cap;
  }
  trace[trace_n++] = v;
}

}  // namespace

// The count itself is not recorded, so a reader must know how many words follow each code.
void hr_trace(int32_t code, int32_t count, const int32_t *words) {
  if (!hr_tracing) return;
  if (code == 9 || code == 11) trace_has_vec = true;
  trace_word(code);
  for (int32_t i = 0; i < count; i++) trace_word(words[i]);
}

void hr_trace_poly(int32_t ox, int32_t oy, uint8_t colour, int32_t k, const int64_t *xy) {
  // Safety: a polygon of no vertices traces nothing.
  if (!hr_tracing || k <= 0) return;
  const int32_t head[4] = {ox, oy, colour, k};
  hr_trace(5, 4, head);
  // Vertices are 64-bit; clamping them to plus or minus 2^30 keeps a far-off one from wrapping
  // when it is narrowed. A triangle takes 11 words: the code, four of head and six coordinates.
  constexpr int64_t lim = 0x40000000;
  for (int32_t i = 0; i < 2 * k; i++) {
    const int64_t v = xy[i] < -lim ? -lim : xy[i] > lim ? lim : xy[i];
    trace_word(int32_t(v));
  }
}

// Keeps the buffer for reuse and leaves hr_tracing alone, so a trace stopped by a failed growth
// stays stopped.
void hr_trace_clear() {
  trace_n = 0;
  trace_has_vec = false;
  win_x0 = win_y0 = 0;
  win_x1 = win_y1 = -1;
}

// The pointer holds only until the next traced word, which may move the buffer; it is null if
// nothing was ever recorded.
const int32_t *hr_trace_words(int32_t *count) {
  *count = trace_n;
  return trace;
}

bool hr_trace_on() { return hr_tracing; }
void hr_trace_rect(int32_t event, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t w[4] = {x0, y0, x1, y1};
  hr_trace(event, 4, w);
}

bool viv_hr_active() { return viv_hr.active != 0; }
uint16_t viv_hr_page() { return viv_hr.page; }
// Flushes first because kept spans are written through the layer pointer and row length in viv_hr.
// With rect_valid cleared, the next viewport cannot count as a continued one and clears its
// window.
void viv_hr_geometry_reset() {
  hr_raster_flush();
  viv_hr.active = 0;
  viv_hr.rect_valid = 0;
  viv_hr.night = nullptr;
}

const int32_t *hr_tint_rect() { return tint_r; }
uint16_t hr_last_seg() { return last_seg; }
void hr_last_seg_set(uint16_t seg) { last_seg = seg; }
bool hr_trace_has_vec() { return trace_has_vec; }
void hr_trace_window(int32_t out[4]) {
  out[0] = win_x0, out[1] = win_y0, out[2] = win_x1, out[3] = win_y1;
}
void hr_tint_reset() {
  tint_r[0] = tint_r[1] = 0;
  tint_r[2] = tint_r[3] = -1;
}

void viv_r3d_viewport() {
  // Kept spans read the layer, row length and cut-out when they are written, so they must land
  // before the fields below change.
  hr_raster_flush();
  if (viv.hr_check && viv_hr.active) hr_pass_stats();
  if (viv_wide_on) viv_wide_end();
  // Stays 0 through the early returns below, so an untracked page or a bad rectangle leaves the
  // renderer hooks off.
  viv_hr.active = 0;
  viv_route = 1;
  const uint16_t page = dg_u16(SORTY_R3D_PAGE_SEG);
  const int32_t x0 = dg_s16(SORTY_R3D_VIEWPORT), y0 = dg_s16(SORTY_R3D_VIEWPORT + 2);
  const int32_t x1 = dg_s16(SORTY_R3D_VIEWPORT + 4), y1 = dg_s16(SORTY_R3D_VIEWPORT + 6);
  // The bottom row is not tested: a viewport over rows 0 to 109 at full width is full too.
  const bool full = x0 == 0 && y0 == 0 && x1 == 319;

  bool wide = false;
  if (full) {
    // The canvas is resized here, before its scale, frame and layer are read further down.
    if (viv.wide_test_w > 0 && viv_page_tracked(page)) {
      viv_set_view(dg_u16(SORTY_VIEW_MODE));
      viv_canvas_test_window(viv.wide_test_w, viv.wide_test_h);
      viv_canvas_update(viv.wide_test_w, viv.wide_test_h, false);
    }
    if ((viv_wide_pass || viv.wide_test_w > 0) && y1 <= 199) wide = viv_canvas_extended();
  }

  // A pass continued on the very window the TV backdrop cleared does not
  // clear it again.
  const bool keep = continue_next && viv_hr.rect_valid && page == viv_hr.page && x0 == viv_hr.vx0 &&
                    y0 == viv_hr.vy0 && x1 == viv_hr.vx1 && y1 == viv_hr.vy1;
  continue_next = false;
  viv_hr.rect_valid = 0;
  hr_obj_pass_begin();
  hr_night_pass_begin(full);
  hr_shade_pass_begin();
  // A display pass's work layers still wait for the frame start's copy
  // when nothing has read or written them before its first viewport: the
  // cells the clears below are to zero are not copied.
  if (!keep && viv_page_tracked(page)) viv_work_ready_pass(x0, y0, x1, y1, wide && y1 >= y0);
  else viv_work_ready();
  if (!viv_page_tracked(page)) return;
  if (!keep) viv_pass_clear(x0, y0, x1, y1);
  LayerCell *layer = viv_layer3d_pass();
  if (x0 < 0 || y0 < 0 || !layer || x1 > 319 || y1 > 199 || x1 < x0 || y1 < y0) return;

  HrPass &p = viv_hr;
  const int32_t n = viv_cv.n;
  p.n = n;
  p.frame_x = viv_cv.frame_x;
  p.frame_y = viv_cv.frame_y;
  p.w = viv_cv.w;
  p.h = viv_cv.h;
  p.layer = layer;
  p.page = page;
  p.vx0 = x0, p.vy0 = y0, p.vx1 = x1, p.vy1 = y1;
  // Both ends are inclusive. With n 4 and frame_x 8, classic columns 10 to 19 become canvas
  // columns 48 to 87, which is 40 cells.
  p.clip_x0 = x0 * n + p.frame_x;
  p.clip_y0 = y0 * n + p.frame_y;
  p.clip_x1 = (x1 + 1) * n + p.frame_x - 1;
  p.clip_y1 = (y1 + 1) * n + p.frame_y - 1;
  p.cx = dg_s16(SORTY_R3D_CENTRE) * n + p.frame_x;
  p.cy = dg_s16(SORTY_R3D_CENTRE + 2) * n + p.frame_y;
  p.base_x = p.clip_x0, p.base_y = p.clip_y0;
  p.e2_x0 = p.clip_x0, p.e2_y0 = p.clip_y0;
  p.e2_x1 = (dg_s16(SORTY_CLIP2D_XMAX) + 1) * n - 1;
  p.e2_y1 = (dg_s16(SORTY_CLIP2D_YMAX) + 1) * n - 1;
  p.wide_x = p.wide_y = 0;
  p.wide = 0;
  p.cutout = 0;
  // Clipping opens to the whole canvas, while base_x and base_y, set above, stay at the corner of
  // the classic viewport.
  if (wide) {
    p.wide = 1;
    p.clip_x0 = p.clip_y0 = 0;
    p.clip_x1 = p.w - 1, p.clip_y1 = p.h - 1;
    p.e2_x0 = p.e2_y0 = 0;
    p.e2_x1 = p.w - 1, p.e2_y1 = p.h - 1;
    p.wide_x = x0 * n + p.frame_x, p.wide_y = y0 * n + p.frame_y;
    if (y1 != 199) {
      p.cutout = 1;
      if (viv_cv.style == 0) {
        p.cut_x0 = p.frame_x, p.cut_x1 = p.frame_x + 320 * n - 1;
        p.cut_y0 = (y1 + 1) * n + p.frame_y, p.cut_y1 = p.h;
      } else {
        // Classic columns 74 to 245 and rows 110 to 199. cut_x1 is inclusive but cut_y1 exclusive:
        // with n 4 and no frame offset, 296 to 983 across and 440 up to 800 down.
        p.cut_x0 = p.frame_x + 74 * n, p.cut_x1 = p.frame_x + 246 * n - 1;
        p.cut_y0 = p.frame_y + 110 * n, p.cut_y1 = p.frame_y + 200 * n;
      }
    }
    viv_wide_clear_outside();
  }
  last_seg = page;
  // The pen is about half a classic pixel wide, never under one cell, and centred: n 8 gives side
  // 4 at offset 2, n 3 gives side 1 at offset 1.
  p.pen = n > 3 ? n >> 1 : 1;
  p.pen_off = (n - p.pen) / 2;
  // Must come before hr_raster_begin, which sets active back to 0 when it cannot allocate its row
  // tables.
  p.active = 1;
  p.rect_valid = 1;
  p.dither_fine = viv.dither_fine;

  if (hr_tracing) {
    const int32_t r[5] = {p.clip_x0, p.clip_y0, p.clip_x1, p.clip_y1, keep ? 1 : 0};
    hr_trace(0, 5, r);
    if (p.cutout) {
      const int32_t c[3] = {p.cut_x0, p.cut_x1, p.cut_y0};
      hr_trace(14, 3, c);
    }
    if (win_x1 < win_x0) {
      win_x0 = p.clip_x0, win_y0 = p.clip_y0, win_x1 = p.clip_x1, win_y1 = p.clip_y1;
    } else {
      if (p.clip_x0 < win_x0) win_x0 = p.clip_x0;
      if (p.clip_y0 < win_y0) win_y0 = p.clip_y0;
      if (p.clip_x1 > win_x1) win_x1 = p.clip_x1;
      if (p.clip_y1 > win_y1) win_y1 = p.clip_y1;
    }
  }
  // Needs n, h and the frame offsets filled in above, since it sizes the row tables and carries
  // the classic spans over into them.
  hr_raster_begin();
  hr_clip_begin();
  if (p.wide) viv_wide_begin();

  if (pump_env < 0) {
    const char *e = std::getenv("K390_TEST_PUMP");
    pump_env = e && e[0] == '1' ? 1 : 0;
  }
  if (pump_env == 1 && full && !viv_sbx) host_pump();
}

void viv_r3d_end() {
  // An active pass also gets its night layer finished row by row in this flush, so it has to run
  // before active is cleared.
  if (viv_hr.active) hr_raster_flush_end();
  else hr_raster_flush();
  if (viv.hr_check && viv_hr.active) hr_pass_stats();
  if (viv_wide_on) viv_wide_end();
  viv_hr.active = 0;
  viv_route = 0;
}

void viv_tv_backdrop(uint16_t view) {
  hr_raster_flush();
  const uint16_t idx = dg_u16(view);
  // Safety: the page table has three words; a larger index names no page
  // rather than the variables behind the table.
  const uint16_t page = idx < SORTY_PAGE_SEG_TAB_LEN / 2 ? dg_u16(uint16_t(SORTY_PAGE_SEG_TAB + 2 * idx)) : 0;
  const int32_t y0 = dg_s16(uint16_t(view + 14)), y1 = dg_s16(uint16_t(view + 16));
  const int32_t x0 = dg_s16(uint16_t(view + 18)), x1 = dg_s16(uint16_t(view + 20));
  if (!viv_page_tracked(page) || !viv_layer3d()) return;
  if (x0 < 0 || y0 < 0 || x1 > 319 || y1 > 199 || x0 > x1 || y0 > y1) return;
  viv_pass_clear(x0, y0, x1, y1);
  // Page, rectangle and flag are stored so that the viewport's keep test can match them; active is
  // not set, as no pass has begun yet.
  viv_hr.rect_valid = 1;
  viv_hr.page = page;
  viv_route = 1;
  continue_next = true;
  viv_hr.vx0 = x0, viv_hr.vy0 = y0, viv_hr.vx1 = x1, viv_hr.vy1 = y1;
}

void viv_pass_continue() { continue_next = true; }

void viv_tint_note(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!viv_hr.rect_valid) return;
  // Stored with inclusive ends: x 10 and width 20 give columns 10 to 29.
  tint_r[0] = x, tint_r[1] = y, tint_r[2] = x + width - 1, tint_r[3] = y + height - 1;
  if (hr_tracing) {
    const int32_t n = viv_cv.n;
    const int32_t r[4] = {viv_cv.frame_x + x * n, viv_cv.frame_y + y * n,
                          viv_cv.frame_x + (x + width) * n - 1, viv_cv.frame_y + (y + height) * n - 1};
    hr_trace(10, 4, r);
  }
}

void hr_project_point(int32_t x, int32_t y, int32_t z, bool valid) {
  viv_hr_pt.size = 0;
  if (z == 0 || !viv_layer3d()) {
    viv_hr_pt.valid = false;
    return;
  }
  const int64_t n = viv_cv.n;
  const int64_t sx = (int64_t(x) << 8) * n / z;
  int64_t sy = (int64_t(y) << 8) * n / z;
  // Takes a quarter off the vertical offset. With n 4, x and y 50 and z 100, both offsets start at
  // 512 and sy drops to 384.
  sy = sy - (sy >> 2);
  const int32_t row = dg_u16(SORTY_COCKPIT_VIEW) == 0 ? 100 : dg_u8(SORTY_HUD_LAYOUT) ? 60 : 52;
  viv_hr_pt.x = int32_t(160 * n + viv_cv.frame_x + sx);
  viv_hr_pt.y = int32_t(row * n + viv_cv.frame_y + sy);
  // The caller's flag is passed on as it is; a point outside the canvas is not rejected here.
  viv_hr_pt.valid = valid;
}

void hr_sandbox_regions(VivRegAdd add) {
  add(&viv_hr, sizeof viv_hr);
  add(&viv_hr_pt, sizeof viv_hr_pt);
  add(&last_seg, sizeof last_seg);
  hr_clip_regions(add);
  hr_edge2d_regions(add);
  hr_raster_regions(add);
  hr_shade_regions(add);
  hr_night_regions(add);
}

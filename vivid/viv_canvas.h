// The Vivid canvas: geometry and view classes, the page shadow and the
// canvas layers, composition, snapshots and the canvas-to-frame mapping.
#pragma once
#include <cstdint>
#include "vivid/viv_hooks.h"
#include "vivid/viv_rec_hooks.h"
#include "render3d/sorty_dg.h"

constexpr uint16_t VIV_SHOWN_SEG = 0xA000;
constexpr int32_t VIV_PAGE_W = 320;
constexpr int32_t VIV_PAGE_H = 200;
constexpr int32_t VIV_PAGE_PX = 64000;
constexpr int32_t VIV_CANVAS_MAX = 8192;
constexpr int32_t VIV_N_MAX = 25;
constexpr int32_t VIV_N_MAX_MAC = 10;

// SORTY data-segment variables the canvas reads.
constexpr uint16_t SORTY_STOCK_PAL[3] = {0x164A, 0x194A, 0x1C4A};   // 768 bytes each

// View classes.
constexpr int32_t VCLASS_NONE = 0;    // mode set or menu hold: no extension
constexpr int32_t VCLASS_FRONT = 1;   // first cockpit
constexpr int32_t VCLASS_FULL = 2;    // any view that is not a look
constexpr int32_t VCLASS_FIT = 3;     // the rear, left and right looks
constexpr int32_t VCLASS_SIDE = 4;    // first cockpit, second layout

// ShadowCell kinds.
constexpr uint8_t SH_PLAIN = 0;
constexpr uint8_t SH_3D = 1;
constexpr uint8_t SH_VEC = 2;
constexpr uint8_t SH_VEC_KEPT = 3;

struct ShadowCell {
  uint8_t kind;
  uint8_t colour;    // what the recorded primitive wrote
  uint8_t under;     // what lay under a vector primitive
  uint8_t under3d;   // 1: a 3D pixel lay under it
};

// LayerCell: palette index, set, stamped flat, shade code in bits 10-15.
typedef uint16_t LayerCell;
constexpr LayerCell LC_INDEX = 0x00FF;
constexpr LayerCell LC_SET = 0x0100;
constexpr LayerCell LC_FLAT = 0x0200;
constexpr int LC_SHADE_SHIFT = 10;

// One copy of the three canvas layers: 3D, vector and night factors, each
// canvas width x height cells; null when absent.
struct Layers {
  LayerCell *l3d;
  LayerCell *lvec;
  uint8_t *l3n;
};
constexpr uint64_t LAYER_CELL_BYTES = 2 * sizeof(LayerCell) + 1;

// The work copy (the page being drawn) and the shown copy, their cell
// count (0 without layers) and the cells allocated. The flip copies only
// the bands of LAYER_BAND cells written in either copy since the two were
// last made equal: whatever writes a layer marks what it wrote
// (layers_touch), and a layer pointer handed out of the canvas marks all
// (all_dirty, so that taking the pointer costs nothing). Without flags
// (dirty null) every band counts as written.
constexpr uint64_t LAYER_BAND = 16384;
struct LayerSet {
  Layers work;
  Layers shown;
  uint64_t px;
  uint64_t cap;
  uint8_t *dirty;
  bool all_dirty;
};

inline uint64_t layer_bands(uint64_t px) { return (px + LAYER_BAND - 1) / LAYER_BAND; }

inline void layers_touch(LayerSet *s, uint64_t at, uint64_t count) {
  if (!s->dirty || s->all_dirty || !count) return;
  for (uint64_t b = at / LAYER_BAND, e = (at + count - 1) / LAYER_BAND; b <= e; b++) s->dirty[b] = 1;
}

// Wide-hold slots: 0 the capture after a wide display pass, 1 what the
// host composes with, 2 the capture for the canonical pass.
constexpr int VIV_WIDE_SLOTS = 3;
struct WideHold {
  bool valid;
  bool used;
  CanvasGeometry cv;
  int32_t win[4];
  Layers lay;
  uint64_t cap;
};
extern WideHold held[VIV_WIDE_SLOTS];

// A snapshot owns its buffers after a take or a copy and borrows the live
// ones after a peek. A peek into an owning snapshot keeps its own buffers
// aside (kept_*), and the next take or copy takes them up again instead of
// the borrowed ones.
// A take or copy of layers whose marks are kept copies of the work layers
// only the bands marked as written (work_sparse): every other band equals
// the shown layers' there, and is read from them by whatever copies the
// snapshot on or swaps it in.
struct CanvasSnap {
  bool owned;
  ShadowCell *kept_work, *kept_shown;
  LayerSet kept_layers;
  CanvasGeometry geometry;
  bool active;
  bool shadow_on;
  int32_t view;
  int32_t route;
  ShadowCell *shadow_work, *shadow_shown;
  LayerSet layers;
  bool work_sparse;
};

struct ComposeSrc {
  const ShadowCell *shadow;
  const LayerCell *l3d;
  const LayerCell *lvec;
  const LayerCell *wide3d;
  const LayerCell *widevec;
  int32_t wide_win[4];   // classic x0, y0, x1, y1, inclusive
  uint8_t *marks;
  uint8_t smooth;
  const uint8_t *night;
  const uint8_t *wide_night;
  uint8_t *night_copy;
  bool mac_allowed;
};

// --- geometry and view classes ---
void viv_canvas_geometry(CanvasGeometry *out, int32_t view, int32_t win_w, int32_t win_h, bool a43,
                         int32_t render_scale, bool wide);
void viv_canvas_frame_view(int32_t code, int32_t second);
int32_t viv_view_get();
int32_t viv_view_class(int32_t code, int32_t second);
bool viv_canvas_extended();
void viv_canvas_test_window(int32_t w, int32_t h);
bool viv_menu_held();

// --- shadow and layers ---
// One copy of the layers for px cells, all three or none (false); zeroed
// when asked.
bool layers_alloc(Layers *l, uint64_t px, bool zero);
void layers_free(Layers *l);
// Copies px cells of each layer, split over the worker pool.
void layers_copy(const Layers *dst, const Layers *src, uint64_t px);
void layers_zero(const Layers *l, uint64_t px);
// Zeroes cells [at, at + count) of each layer.
void layers_zero_run(const Layers *l, uint64_t at, uint64_t count);
// Copies count cells of each layer from src at sa to dst at da, on the
// calling thread (a pool job's pieces may use it).
void layers_copy_run(const Layers *dst, uint64_t da, const Layers *src, uint64_t sa, uint64_t count);
void layers_touch_all(LayerSet *s);
// Makes the shown copy equal to the work copy, band by band as marked.
void layers_show_work(LayerSet *s);
LayerCell *viv_layer3d();
// The same for the high-resolution pass, whose code flushes before it
// reads or writes through it: a waiting clear stays waiting.
LayerCell *viv_layer3d_pass();
// The night layer for the pass's true night, taken as its viewport begins:
// read or written only once the viewport has made the work layers ready.
uint8_t *viv_layer_night_pass();
LayerCell *viv_layer_vec();
// Whether there is a vector layer to draw on, every band counted as
// written; the caller then draws through the canvas's own functions.
bool viv_layer_vec_on();
uint8_t *viv_layer_night();
bool viv_page_tracked(uint16_t seg);
void viv_pass_clear(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The classic pixels of a backdrop's window on page seg that its bands
// left unwritten (the seams of the classic fill) are described by the 3D
// layer, which the canvas backdrop covers: still plain since the pass
// clear, they take the 3D kind with the colour the page holds there.
void viv_shadow_backdrop(uint16_t seg, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The cells a 3D viewport's clears zero: its classic rectangle x0..x1,
// y0..y1 (inclusive, as the renderer gives it) cut to the page, as
// classic columns [x0, x1) and rows [y0, y1), and its blocks' canvas rows
// [r0, r1) and columns [c0, c1); all 0 when nothing of it is on the page.
struct ViewClip {
  int32_t x0, y0, x1, y1;
  int64_t r0, r1, c0, c1;
  bool empty;
};
ViewClip viv_view_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// A display pass's clear of the layers, while it waits: done
// whole (viv_clear_done, on the caller's thread only), or row by row by a
// row job over disjoint rows (viv_clear_row, any thread) and then for the
// rows outside lo..hi (viv_clear_rows_done).
void viv_clear_done();
void viv_clear_row(int32_t y);
// Row y of a waiting clear in parts, for a row job that writes the rest
// of the row itself: columns a..b of the 3D (VIV_CLEAR_3D), vector
// (VIV_CLEAR_VEC) and night (VIV_CLEAR_NIGHT) layers named.
constexpr int VIV_CLEAR_3D = 1, VIV_CLEAR_VEC = 2, VIV_CLEAR_NIGHT = 4;
void viv_clear_row_part(int32_t y, int32_t a, int32_t b, int layers);
void viv_clear_rows_done(int32_t lo, int32_t hi);
void viv_layers_reset();
void viv_wide_clear_outside();
void viv_wide_capture_to(int slot);
bool viv_shadow_vechr(uint32_t off, uint8_t *colour);
bool viv_shadow_under(uint32_t off, uint8_t *under, uint8_t *under3d);
bool viv_shadow_3d(uint32_t off, uint8_t *colour);
// The emit queue of shifted icons and windows, flushed by emit_all.
void viv_emit_push(int32_t x, int32_t y, uint8_t colour);
void emit_all(uint16_t seg, const int32_t rect[4]);
int32_t viv_emit_count();

// --- composition ---
void compose_canvas(uint32_t *out, const uint8_t *frame, const uint16_t *addresses,
                    const uint32_t *colours, bool screen_on, const ComposeSrc *src);
void compose_src(ComposeSrc *src, int slot);
void viv_compose_display(uint32_t *out);
void viv_compose_display_self(uint32_t *out);
int viv_compose_canonical(uint32_t *out, uint32_t n);
// The same with the wide extension of the last wide pass over the work
// layers, for a canvas beyond the classic frame (frame dumps); 0 when the
// canvas is the frame or no wide pass has drawn.
int viv_compose_canonical_wide(uint32_t *out, uint32_t n);
void viv_compose_work(uint32_t *out, const uint8_t *frame, const uint32_t *colours, bool finished);
bool viv_compose_menu();
// The rows of the last viv_compose_vga image that changed against the one
// before (1 a row), and the row count; 0 while no last image is kept.
int32_t viv_compose_rows_changed(const uint8_t **rows);
// Mac cockpit gains (0..256 per red, green, blue) from a histogram of the
// cockpit page, three stock palettes (768 6-bit bytes each) and the live
// colours (XRGB).
void viv_mac_gains(const uint32_t hist[256], const uint8_t *const stock[3], const uint32_t *live,
                   int32_t gains[3]);

// --- snapshots ---
bool viv_canvas_snap_take(CanvasSnap *snap);
bool viv_canvas_snap_copy(CanvasSnap *dst, const CanvasSnap *src);
void viv_canvas_snap_swap(CanvasSnap *snap);
// viv_canvas_snap_copy without the shown and work layers, for a display
// pass: it swaps the copy in and calls viv_shown_later and viv_work_later
// with the source, which copy the layers from there as they are used.
bool viv_canvas_snap_copy_for_pass(CanvasSnap *dst, const CanvasSnap *src);
void viv_canvas_snap_peek(CanvasSnap *snap);
// Frees a snapshot's own buffers (not for a peeked one) and empties it.
void viv_canvas_snap_free(CanvasSnap *snap);
uint64_t viv_canvas_snap_bytes(const CanvasSnap *snap);

// --- a display pass's waiting copies of the frame start's layers ---
// (who must ask for which cells, and when: at the head of viv_canvas_wait.cpp)
void viv_shown_later(const CanvasSnap *src);
void viv_work_later(const CanvasSnap *src);
// The whole copy: all that still waits.
void viv_shown_ready();
extern bool viv_work_waiting;
void viv_work_copy();
inline void viv_work_ready() {
  if (viv_work_waiting) viv_work_copy();
}
// The cells of canvas rows [r0, r1) and columns [c0, c1) only (at the
// least): the rest waits on. _classic the canvas blocks of a classic
// rectangle, _over for a caller that writes every cell of them.
void viv_shown_ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1);
void viv_shown_ready_classic(int32_t x, int32_t y, int32_t w, int32_t h);
void viv_shown_over_classic(int32_t x, int32_t y, int32_t w, int32_t h);
void viv_work_ready_rect(int64_t r0, int64_t r1, int64_t c0, int64_t c1);
void viv_work_ready_classic(int32_t x, int32_t y, int32_t w, int32_t h);
void viv_work_over_classic(int32_t x, int32_t y, int32_t w, int32_t h);
// A 3D viewport's request, as it opens (viv_view_clip gives its cells):
// what waits but for the cells its clears are about to zero, and with
// outside those outside the classic frame.
void viv_work_ready_pass(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool outside);
// The frame start's shown layers while the copy waits for every cell of a
// classic rectangle's blocks (none of them is copied yet); null once any
// of them is live or nothing waits.
const Layers *viv_shown_waiting_classic(int32_t x, int32_t y, int32_t w, int32_t h);
// From column c of canvas row r on: whether the shown layers are live
// there (copied already, or nothing waits) or still wait for the frame
// start's copy, and the column where that stretch ends (at most c1).
int64_t viv_shown_live_until(int64_t r, int64_t c, int64_t c1, bool *live);
// The shown layers to read from: while they wait, the very bytes they are
// to be copied from.
const Layers &viv_shown_read();
bool viv_shown_waiting();
// Forgets what waits: the shown layers' copy, or both (the canvas is
// swapped out or freed).
void viv_shown_drop();
void viv_waits_drop();
// Set by a display pass around its own last flip: the work layers are not
// read after it, so the shown layers still waiting need not be copied for
// them.
extern bool viv_flip_last;

// --- saved classic rectangles ---
// A classic rectangle of each tracked page with its shadow cells and the
// canvas blocks beneath it, owned by the snapshot.
struct RectSnap {
  int32_t x, y, w, h;
  int32_t n;
  int32_t pages;
  bool vector_only;
  // Set before the save by a caller that only saves and restores the
  // screen's side: while the shown layers still wait for the frame start's
  // copy there, the save reads them from the frame start and leaves them
  // waiting (shown_later), and a restore finding them still waiting has
  // nothing to put back.
  bool defer_shown;
  bool shown_later;
  uint16_t seg[2];
  uint8_t *bytes[2];
  ShadowCell *shadow[2];
  LayerCell *cells3d[2];
  LayerCell *cellsvec[2];
  uint8_t *night[2];
};
// Null when the clipped rectangle is empty, a work layer is missing or
// memory is short.
RectSnap *rect_snap(int32_t x, int32_t y, int32_t w, int32_t h);
// save true copies pages, shadows and layers into the snapshot; false puts
// them back, under the geometry the snapshot was taken in.
void snap_io(RectSnap *snap, bool save);
// Frees a snapshot without restoring; null is ignored.
void viv_rect_drop(RectSnap *snap);

// --- rectangle, window and map-cache helpers ---
// Classic rectangles as x0, y0, x1, y1 with x1 and y1 exclusive.
// The vector mark of a cell about to take a vector point over page byte b.
void viv_vec_mark(ShadowCell *c, uint32_t off, uint16_t seg, uint8_t b);
// A saved rectangle (clipped to the screen) with everything the canvas
// keeps of it; null when empty, without work layers or short of memory.
RectSnap *viv_rect_snap(int32_t x, int32_t y, int32_t w, int32_t h);
// Puts everything held back, then frees the snapshot; null is ignored.
void viv_rect_unsnap(RectSnap *snap);
// Classic pixels outside inner whose byte, shadow cell or canvas block
// differs from what the snapshot holds, over all its pages.
int64_t viv_rect_changed_outside(const RectSnap *snap, const int32_t inner[4]);
void viv_vec_put(int32_t cx, int32_t cy, uint8_t colour);
// viv_vec_put for every cell of canvas columns [x0, x1) and rows [y0, y1),
// with the page's bookkeeping done once per classic pixel and row run.
void viv_vec_put_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour);
void viv_vec_line_f(uint16_t seg, double x0, double y0, double x1, double y1, uint8_t colour,
                    const int32_t clip[4]);
typedef void (*VivDrawFn)(void *user);
// An icon of at most 8 x 8 classic pixels drawn by draw, moved by
// (sub_x, sub_y) canvas pixels onto the vector layer.
void viv_cap_shift(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sub_x, int32_t sub_y,
                   const int32_t clip[4], VivDrawFn draw, void *user);
// A window's classic drawing moved by (shift_x, shift_y) canvas pixels.
void viv_win_shift(uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h, int32_t shift_x,
                   int32_t shift_y, const int32_t clip[4], VivDrawFn draw, void *user);

// An off-screen copy of a rendered classic rectangle with its 3D and night
// canvas cells; its buffers grow only and belong to its user.
struct MapCache {
  int32_t w, h;
  int32_t n;
  uint64_t cell_cap;
  uint64_t byte_cap;
  uint8_t *bytes;
  LayerCell *cells3d;
  uint8_t *night;
};
bool viv_map_cache_grab(MapCache *cache, uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h);
void viv_map_cache_put(const MapCache *cache, uint16_t seg, int32_t x, int32_t y, int32_t w, int32_t h,
                       int32_t offset_x, int32_t offset_y);
void viv_map_cache_free(MapCache *cache);

// Hooks of the classic code, made while the shadow records: the driver's
// page-to-page rectangle copy, and the moving map's window save and
// restore right after their classic copies.
void viv_blit(uint16_t src_seg, int32_t sx, int32_t sy, uint16_t dst_seg, int32_t dx, int32_t dy, int32_t w,
              int32_t h);
void viv_window_save(int32_t x, int32_t y, int32_t w, int32_t h);
void viv_window_restore(int32_t x, int32_t y, int32_t w, int32_t h);
// Forgets the saved window (its blocks freed).
void viv_window_forget();

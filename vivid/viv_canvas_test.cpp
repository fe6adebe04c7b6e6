// The canvas self-tests: --compose-test (geometry table, composition
// against the classic frame, a small layer scene) and --wide-geometry-test
// (view classes and the geometry of many window shapes).
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_state.h"
#include "vivid/macart.h"
#include "vivid/vivid.h"
#include "drivers/pixdrive.h"
#include "platform/vga.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Checks the canvas in two separate runs. The compose run compares computed geometries with a
// fixed table, draws random classic frames and compares each composed canvas pixel with the
// classic frame scaled up, then checks a small scene drawn through the layers. Its steps share the
// failure count, the random state and one growing image, and each canvas update has to come before
// the image is fitted and composed into. The wide run works out each geometry a second time by its
// own arithmetic and keeps its own failure count.
constexpr int MAX_PRINTED = 20;
constexpr uint16_t TEST_WORK_SEG = 0xA400;
constexpr int TEST_LINES = 40;

// The first six values go into viv_canvas_geometry; the others are the canvas size, cell scale,
// frame origin and viewport it must give back.
struct GeomRow {
  int32_t view, win_w, win_h, a43, scale, wide;
  int32_t w, h, n, fx, fy, vx, vy, vw, vh;
};
// Second row traced: 4:3 pixels turn 1080 window rows into 1080 * 5 / 6 = 900, n is the smaller of
// 1920 / 320 = 6 and 900 / 200 = 4, and the 1280 x 800 frame sits centred at x 320 and at the
// bottom, y 100.
const GeomRow geom[] = {
    {1, 960, 720, 1, 0, 1, 960, 600, 3, 0, 0, 0, 0, 960, 600},
    {1, 1920, 1080, 1, 0, 1, 1920, 900, 4, 320, 100, 0, 0, 1920, 900},
    {2, 1920, 1080, 1, 0, 1, 1920, 900, 4, 320, 100, 0, 0, 1920, 900},
    {3, 1920, 1080, 1, 0, 1, 1600, 1000, 5, 0, 0, 0, 0, 1600, 1000},
    {0, 1920, 1080, 1, 0, 1, 1920, 900, 4, 320, 50, 320, 50, 1280, 800},
    {1, 3440, 1440, 0, 0, 1, 3440, 1440, 7, 600, 40, 0, 0, 3440, 1440},
    {3, 3440, 1440, 0, 0, 1, 2560, 1600, 8, 0, 0, 0, 0, 2560, 1600},
    {4, 1920, 1080, 1, 0, 1, 2133, 1000, 5, 266, 0, 0, 0, 2133, 1000},
    {1, 1920, 1080, 0, 8, 1, 2845, 1600, 8, 142, 0, 0, 0, 2845, 1600},
    {1, 1920, 1080, 1, 8, 1, 3414, 1600, 8, 427, 0, 0, 0, 3414, 1600},
    {1, 1000, 1000, 0, 0, 1, 1000, 1000, 3, 20, 400, 0, 0, 1000, 1000},
    {1, 200, 150, 1, 0, 1, 320, 200, 1, 0, 0, 0, 0, 320, 200},
    {1, 1920, 1080, 1, 0, 0, 1280, 800, 4, 0, 0, 0, 0, 1280, 800},
    {3, 1920, 1080, 1, 2, 0, 640, 400, 2, 0, 0, 0, 0, 640, 400},
    {0, 640, 480, 1, 0, 0, 640, 400, 2, 0, 0, 0, 0, 640, 400},
};
constexpr size_t GEOM_ROWS = sizeof geom / sizeof geom[0];

// A row with this value makes no viv_set_view call at all, which differs from asking for view 0.
constexpr int32_t NO_VIEW = -1;
struct CfgRow {
  int32_t win_w, win_h, a43, scale, wide, view;
};
const CfgRow cfgs[] = {
    {960, 720, 1, 0, 0, 0},         {960, 720, 1, 1, 0, 0},      {960, 720, 1, 3, 0, 0x41},
    {1280, 720, 0, 0, 1, 0},        {1000, 700, 1, 2, 1, 0x42},  {2560, 1080, 0, 0, 1, 0x44},
    {1920, 1080, 1, 0, 1, 0x1234},  {1000, 1000, 0, 0, 1, NO_VIEW},
};
constexpr size_t CFG_ROWS = sizeof cfgs / sizeof cfgs[0];

struct ViewRow {
  const char *label;
  int32_t code, second, want;
};
const ViewRow views[] = {
    {"first cockpit (0)", 0, 0, 1},       {"second cockpit (0, 294B=1)", 0, 1, 4},
    {"rear (41)", 0x41, 0, 3},            {"left (42)", 0x42, 0, 3},
    {"right (43)", 0x43, 0, 3},           {"front clean (44)", 0x44, 0, 2},
    {"delayed (84)", 0x84, 0, 2},         {"side (85)", 0x85, 0, 2},
    {"chase (87)", 0x87, 0, 2},           {"target shoulder (88)", 0x88, 0, 2},
    {"weapon (89)", 0x89, 0, 2},          {"target far (8B)", 0x8B, 0, 2},
    {"eject (8C)", 0x8C, 0, 2},
};
constexpr int VIEW_ROWS = int(sizeof views / sizeof views[0]);

struct WinRow {
  const char *label;
  int32_t w, h, a43;
};
const WinRow win[] = {
    {"16:9", 1920, 1080, 1},  {"16:9 1:1", 1920, 1080, 0}, {"21:9", 2560, 1080, 1},
    {"21:9 1:1", 3440, 1440, 0}, {"32:9", 5120, 1440, 1},  {"4:3", 1600, 1200, 1},
    {"16:10", 1920, 1200, 1}, {"tall", 1080, 1920, 1},     {"small", 700, 500, 1},
};
constexpr int WIN_ROWS = int(sizeof win / sizeof win[0]);

int bad;
uint32_t rng_state;

// The low bits of such a generator repeat after very short periods, so the lowest eight are
// dropped and 24 bits are returned.
uint32_t rng_next() {
  rng_state = 1664525u * rng_state + 1013904223u;
  return rng_state >> 8;
}

void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Failures past the print limit still count, so the final total and the exit code stay right.
void fail(const char *fmt, ...) {
  bad++;
  if (bad >= MAX_PRINTED) return;
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  std::printf("FAIL: %s\n", msg);
}

// The compose test checks the canvas without the Mac pictures (its table
// and composition are the PC frame's), so any --mac-art given is dropped.
static void mac_art_off() {
  viv.mac_art_path[0] = 0;
  viv_mac_reset();
}

// An image of the canvas size, grown when the canvas grows.
uint32_t *img;
// The capacity of img in pixels, not the size of the present canvas, which may be smaller.
size_t img_px;

// Growing does not keep the old pixels. After a failed allocation img is null and the capacity 0,
// so the next call tries again.
bool img_fit() {
  size_t px = size_t(viv_cv.w) * size_t(viv_cv.h);
  if (px <= img_px) return true;
  std::free(img);
  img = static_cast<uint32_t *>(std::malloc(px * sizeof(uint32_t)));
  img_px = img ? px : 0;
  return img != nullptr;
}

// Repeats the top bits in the low ones so that the range is filled: 63 gives 252 | 3 = 255, 32
// gives 128 | 2 = 130, and 0 stays 0.
uint32_t expand6(uint8_t v) { return uint32_t((v << 2) | (v >> 4)); }

uint32_t dac_colour(uint8_t i) {
  uint8_t r, g, b;
  vga_dac_get(i, &r, &g, &b);
  return (expand6(r) << 16) | (expand6(g) << 8) | expand6(b);
}

// Page 1 is left selected, so the lines drawn next go to the work segment and not straight to the
// shown one.
void pages_for_test() {
  page_seg_set(0, VIV_SHOWN_SEG);
  page_seg_set(1, TEST_WORK_SEG);
  page_select(1);
}

void test_layers() {
  viv.wide = 0;
  viv.render_scale = 3;
  vga_set_mode(0x13);
  viv_canvas_update(960, 720, true);
  if (!img_fit()) {
    fail("layer test: no image");
    return;
  }
  // The entries the checks compare, 5, 77 and 99, differ in red even by their low six bits: 5, 13
  // and 35.
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i), uint8_t(~i), uint8_t(7 * i));
  std::memset(vga_page(TEST_WORK_SEG), 5, VIV_PAGE_PX);
  pages_for_test();
  color_set(200);
  const uint16_t off = 10 * 320 + 10;
  int32_t n = viv_cv.n, fx = viv_cv.frame_x, fy = viv_cv.frame_y, w = viv_cv.w;
  // The route is 1 only around this one recorded pixel; the line() further down runs with it back
  // at 0.
  viv_route = 1;
  vga_page(TEST_WORK_SEG)[off] = 200;
  viv_rec_line(TEST_WORK_SEG, off, 200);
  viv_route = 0;
  LayerCell *l3 = viv_layer3d();
  // Fills the whole n x n block of classic pixel 10,10. With n = 3 and the frame at 0,0 that is
  // rows and columns 30 to 32. The value 333 is 256 + 77, hence palette entry 77 in the check.
  if (l3)
    for (int32_t r = 0; r < n; r++)
      for (int32_t i = 0; i < n; i++) l3[size_t(fy + 10 * n + r) * size_t(w) + size_t(fx + 10 * n + i)] = 333;
  color_set(150);
  line(50, 50, 50, 50);
  LayerCell *lv = viv_layer_vec();
  // Only the top left cell of the block gets a vector value, 355 = 256 + 99. The other cells must
  // show the background 5, not the line's own colour 150.
  size_t vec_at = size_t(fy + 50 * n) * size_t(w) + size_t(fx + 50 * n);
  if (lv) lv[vec_at] = 355;
  // The scene was drawn on the work side, so it has to be flipped before composing can show it.
  flip(32000);
  viv_compose_vga(img);
  auto px = [&](int32_t x, int32_t y) { return img[size_t(y) * size_t(w) + size_t(x)]; };
  // Looking at column 2 of the block needs n to be at least 3, which is why the render scale is
  // fixed above.
  if (px(fx + 10 * n + 2, fy + 10 * n + 1) != dac_colour(77)) fail("3D layer block not shown");
  if (px(fx + 50 * n, fy + 50 * n) != dac_colour(99)) fail("vector layer pixel not shown");
  if (px(fx + 50 * n + 1, fy + 50 * n + 1) != dac_colour(5)) fail("vector block does not show what was under it");
  if (px(fx + 20 * n, fy + 20 * n) != dac_colour(5)) fail("plain art not shown");
}

void one_frame(const CfgRow &c, size_t ci, int j, uint32_t *expect) {
  // The mode set also has to undo the screen-off bit that frame 3 of the configuration before left
  // behind, or this frame would be expected lit and come out black.
  vga_set_mode(0x13);
  if (c.view != NO_VIEW) viv_set_view(c.view);
  for (int i = 0; i < 256; i++) {
    uint8_t b = uint8_t(rng_next()), g = uint8_t(rng_next()), r = uint8_t(rng_next());
    vga_dac_set(uint8_t(i), r, g, b);
  }
  uint8_t *a = vga_page(VIV_SHOWN_SEG);
  for (int32_t i = 0; i < VIV_PAGE_PX; i++) a[i] = uint8_t(rng_next());
  uint8_t *p = vga_page(TEST_WORK_SEG);
  for (int32_t i = 0; i < VIV_PAGE_PX; i++) p[i] = uint8_t(rng_next());
  pages_for_test();
  for (int k = 0; k < TEST_LINES; k++) {
    color_set(uint16_t(uint8_t(rng_next())));
    // The four numbers are drawn in separate initialisers because the order in which call
    // arguments are evaluated is not fixed; drawn inside the call, the scene could differ between
    // compilers.
    uint32_t va = rng_next(), vb = rng_next(), vc = rng_next(), vd = rng_next();
    line(uint16_t((vd >> 8) % 320), uint16_t((vc >> 8) % 200), uint16_t((vb >> 8) % 320), uint16_t((va >> 8) % 200));
  }
  flip(32000);
  // Each frame moves the start address (CRTC register 0x0D) and the pixel panning (attribute
  // register 0x13) by another amount, so both composers must follow the scroll registers.
  vga_out(0x3D4, 0x0D);
  vga_out(0x3D5, uint8_t(j));
  // Reading the status port resets the attribute controller's flip-flop, so that the next write to
  // 0x3C0 is taken as an index and the one after as data.
  vga_in(0x3DA);
  vga_out(0x3C0, 0x13);
  vga_out(0x3C0, uint8_t(2 * j));
  // Frame 3 sets the screen-off bit of the sequencer's clocking register; the expected frame is
  // then all black.
  if (j == 3) {
    vga_out(0x3C4, 1);
    vga_out(0x3C5, 0x20);
  }
  viv_canvas_update(c.win_w, c.win_h, c.a43 != 0);
  if (!img_fit()) {
    fail("config %zu frame %d: no image", ci, j);
    return;
  }
  viv_compose_vga(img);
  if (j == 3) std::memset(expect, 0, VIV_PAGE_PX * sizeof(uint32_t));
  else vga_compose_13(expect);
  const CanvasGeometry g = viv_cv;
  long diff = 0;
  for (int32_t y = 0; y < g.h; y++)
    for (int32_t x = 0; x < g.w; x++) {
      // Canvas pixels around the classic frame must be black, as nothing is drawn there.
      uint32_t want = 0;
      // The bounds are tested before dividing, so the offsets are never negative. With frame_x 320
      // and n 4, canvas column 327 maps to classic column 7 / 4 = 1.
      if (x >= g.frame_x && x < g.frame_x + 320 * g.n && y >= g.frame_y && y < g.frame_y + 200 * g.n)
        want = expect[((y - g.frame_y) / g.n) * 320 + (x - g.frame_x) / g.n];
      if (img[size_t(y) * size_t(g.w) + size_t(x)] != want) diff++;
    }
  // One failure is reported for the whole frame, with its pixel count, so a bad frame does not use
  // up the print limit.
  if (diff) {
    char label[128];
    std::snprintf(label, sizeof label, "config %zu frame %d (%dx%d n=%d at %d,%d)", ci, j, g.w, g.h, g.n, g.frame_x,
                  g.frame_y);
    fail("%s: %ld canvas pixels differ from the classic frame scaled %dx%d", label, diff, g.n, g.n);
  }
}
}  // namespace

int viv_compose_selftest() {
  if (!viv_canvas_on()) {
    std::printf("compose-test: needs the canvas (not --classic)\n");
    return 1;
  }
  mac_art_off();
  bad = 0;
  // A fixed seed gives the same frames in each run, so a failure can be repeated.
  rng_state = 12345;
  for (size_t i = 0; i < GEOM_ROWS; i++) {
    const GeomRow &r = geom[i];
    CanvasGeometry g;
    viv_canvas_geometry(&g, r.view, r.win_w, r.win_h, r.a43 != 0, r.scale, r.wide != 0);
    if (g.w != r.w || g.h != r.h || g.n != r.n || g.frame_x != r.fx || g.frame_y != r.fy || g.vp_x != r.vx ||
        g.vp_y != r.vy || g.vp_w != r.vw || g.vp_h != r.vh)
      fail("geometry %zu (view %d, %dx%d): got %dx%d n=%d at %d,%d viewport %d,%d %dx%d", i, r.view, r.win_w, r.win_h,
           g.w, g.h, g.n, g.frame_x, g.frame_y, g.vp_x, g.vp_y, g.vp_w, g.vp_h);
  }
  static uint32_t expect[VIV_PAGE_PX];
  // Raised for the frames compared with the classic one and lowered before the layer scene, also
  // when the loop breaks off early.
  viv_hud_hr_off = 1;
  for (size_t ci = 0; ci < CFG_ROWS; ci++) {
    const CfgRow &c = cfgs[ci];
    // The canvas update is passed only the window and its pixel shape, so these two settings must
    // be in place before it.
    viv.wide = uint8_t(c.wide);
    viv.render_scale = c.scale;
    vga_set_mode(0x13);
    if (c.view != NO_VIEW) viv_set_view(c.view);
    viv_canvas_update(c.win_w, c.win_h, c.a43 != 0);
    if (!img_fit()) {
      fail("config %zu: no image of %dx%d", ci, viv_cv.w, viv_cv.h);
      break;
    }
    for (int j = 0; j < 4; j++) one_frame(c, ci, j, expect);
  }
  viv_hud_hr_off = 0;
  test_layers();
  if (bad == 0) {
    // The 8 and the 4 are written into the text, so a change to the configuration rows or the
    // frame loop must change them too.
    std::printf("compose-test OK: %zu geometries, 8 canvases x 4 frames pixel-exact against the classic frame\n",
                GEOM_ROWS);
    return 0;
  }
  std::printf("compose-test: %d failures\n", bad);
  return 1;
}

namespace {
// The geometry of the wide view worked out afresh from the window, for
// the classes 1 to 4, to check the canvas's own rules; mac: the Mac front
// picture surrounds the first cockpit.
void expected_wide(CanvasGeometry *g, int32_t cls, int32_t ww, int32_t wh, bool a43, int32_t rs, bool mac) {
  // A width and height of at least 1 keep the divisions below from dividing by zero.
  long long wd = ww > 0 ? ww : 1;
  long long hd = a43 ? (long long)wh * 5 / 6 : wh;
  if (hd < 1) hd = 1;
  std::memset(g, 0, sizeof *g);
  long long n;
  if (cls == 1 && mac) {
    // The picture is 768 x 480 (4:3 pixels) or 768 x 576 classic pixels
    // around the frame.
    long long ph = a43 ? 480 : 576;
    // Rounds up so the picture is at least as high as the window: 900 rows with a 480 row picture
    // give 1379 / 480 = 2. The limit of 10 keeps the width at 7680 or less.
    n = rs > 0 ? rs : (hd + ph - 1) / ph;
    if (n > 10) n = 10;
    g->n = int32_t(n);
    g->w = int32_t(768 * n);
    g->h = int32_t(ph * n);
    // 224 + 320 + 224 = 768, so the frame is centred across the picture.
    g->frame_x = int32_t(224 * n);
    g->frame_y = int32_t((a43 ? 66 : 79) * n);
    g->vp_w = g->w;
    g->vp_h = g->h;
    g->style = a43 ? 1 : 2;
    return;
  }
  // Classes 3 and 4 round the scale up, so the frame covers the window's height (900 rows give 5,
  // or 1000 rows). The other classes round down, so the whole frame fits.
  if (cls == 3 || cls == 4) {
    n = rs > 0 ? rs : (hd + 199) / 200;
  } else {
    long long a = wd / 320, b = hd / 200;
    n = rs > 0 ? rs : (a < b ? a : b);
    if (n < 1) n = 1;
  }
  // 25 * 320 = 8000 is the widest frame that stays within the 8192 canvas limit used below.
  if (n > 25) n = 25;
  long long fw = 320 * n, fh = 200 * n, w = fw, h = fh, fx = 0, fy = 0;
  if (cls == 4) {
    // Widens the canvas to the window's shape: 1000 * 1920 / 900 = 2133, which puts the frame at
    // (2133 - 1600) / 2 = 266. A window narrower than the frame leaves the frame's width.
    long long t = fh * wd / hd;
    if (t > 8192) w = 8192;
    else if (t > fw) w = t;
    fx = (w - fw) / 2;
  } else if (cls != 3) {
    // A frame that fits takes the window as its canvas. A larger one, from a fixed scale or a tiny
    // window, grows one side to the window's shape, rounded up: scale 8 in 1920 x 1080 square
    // pixels gives 2845 x 1600.
    if (fw <= wd && fh <= hd) {
      w = wd;
      h = hd;
    } else if ((fh * wd + hd - 1) / hd >= fw) {
      w = (fh * wd + hd - 1) / hd;
    } else {
      h = (fw * hd + wd - 1) / wd;
    }
    if (w > 8192) w = 8192;
    if (h > 8192) h = 8192;
    fx = (w - fw) / 2;
    // Extra rows all go above the frame, which stays at the bottom edge.
    fy = h - fh;
  }
  g->w = int32_t(w);
  g->h = int32_t(h);
  g->n = int32_t(n);
  g->frame_x = int32_t(fx);
  g->frame_y = int32_t(fy);
  g->vp_w = g->w;
  g->vp_h = g->h;
}
}  // namespace

int viv_wide_geometry_test() {
  // Mac art given on the command line stays: the first cockpit then gets
  // the Mac front geometry, and the expectation follows.
  bool mac = viv_mac_front();
  int failures = 0;
  for (int i = 0; i < VIEW_ROWS; i++) {
    int32_t got = viv_view_class(views[i].code, views[i].second);
    if (got != views[i].want) {
      std::printf("FAIL: %s is class %d, want %d\n", views[i].label, got, views[i].want);
      failures++;
    }
  }
  static const char *const cls_label[] = {"", "front", "full", "fit", "side"};
  // 0 lets the scale follow the window; 4 forces it, which also reaches the cases where the frame
  // is larger than the window.
  static const int32_t scales[] = {0, 4};
  int cases = 0;
  for (int wi = 0; wi < WIN_ROWS; wi++)
    for (int32_t cls = 1; cls <= 4; cls++)
      for (int32_t rs : scales) {
        const WinRow &wr = win[wi];
        CanvasGeometry g, e;
        viv_canvas_geometry(&g, cls, wr.w, wr.h, wr.a43 != 0, rs, true);
        expected_wide(&e, cls, wr.w, wr.h, wr.a43 != 0, rs, mac);
        // Style is compared here as well, which the fixed geometry table does not do.
        bool ok = g.w == e.w && g.h == e.h && g.n == e.n && g.frame_x == e.frame_x && g.frame_y == e.frame_y &&
                  g.vp_x == e.vp_x && g.vp_y == e.vp_y && g.vp_w == e.vp_w && g.vp_h == e.vp_h && g.style == e.style;
        if (!ok) failures++;
        cases++;
        // Keeps a wrong geometry with scale 0 from stopping the test by a division, so it is still
        // printed as a failure.
        int32_t n = g.n > 0 ? g.n : 1;
        // The room around the frame in classic pixels: a 1920 x 900 canvas with n 4 and the frame
        // at 320,100 gives 80 left, 80 right and 25 on top.
        int32_t l = g.frame_x / n, r = (g.w - g.frame_x - 320 * n) / n, t = g.frame_y / n;
        if (cls == 4) t = 0;
        if (cls == 3) l = r = t = 0;
        // With 4:3 pixels the 200 classic rows stand as high as 240 square ones, so a 1080 row
        // window shows them 4.5 times enlarged.
        double shown = double(wr.h) / (wr.a43 ? 240.0 : 200.0);
        std::printf("%-9s %4dx%-4d %s render-scale %d %-5s canvas %4dx%-4d N=%d frame at %4d,%-4d viewport %4d,%-4d "
                    "%4dx%-4d extension L %3d R %3d T %3d, 1x pixel shown x%.3f%s\n",
                    wr.label, wr.w, wr.h, wr.a43 ? "4:3 px" : "1:1 px", rs, cls_label[cls], g.w, g.h, g.n, g.frame_x,
                    g.frame_y, g.vp_x, g.vp_y, g.vp_w, g.vp_h, l, r, t, shown, ok ? "" : "  FAIL");
      }
  std::printf("wide-geometry %s: %d views classified, %d window / view / scale cases, %d failures\n",
              failures ? "FAILED" : "OK", VIEW_ROWS, cases, failures);
  return failures ? 1 : 0;
}

// The Mac cockpit pictures in the composed canvas: a look's picture over the
// PC cockpit art, and the front picture around the frame with the live
// displays, switches and warning lights of the PC cockpit mapped into it.
#include "vivid/macart.h"
#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "vivid/par.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_canvas_px.h"
#include <cstdlib>
#include <cstring>

namespace {
// Draws a Mac picture into the canvas on top of, or around, the ordinary composition.
// viv_mac_compose picks the picture from the view, works out the colour gains, runs compose_canvas
// and then spreads the rows over workers that share one MacJob. A look view composes straight into
// out and is painted over; the front view composes into mf_scratch, from which its workers pick
// pixels. The region map is kept per picture, while lamp thresholds and lit flags are redone each
// frame before the workers start. When the result is false, out has not been touched.
constexpr int32_t MAC_W = 640;
constexpr int32_t MAC_H = 480;
// Rows of the 320x200 frame. The look views let the world through only above their row; the front
// view takes its gains from row 91 down and treats the glass above it separately.
constexpr int32_t FRONT_PIT_ROW = 91;
constexpr int32_t REAR_PIT_ROW = 157;
constexpr int32_t SIDE_PIT_ROW = 161;
// Values of mf_map: 0 is plain picture, 0xFE the glass, and k + 1 stands for element k, so the
// element count must stay below 0xFD.
constexpr uint8_t MF_PLAIN = 0;
constexpr uint8_t MF_GLASS = 0xFE;
constexpr int32_t GLASS_X0 = 237, GLASS_X1 = 402, GLASS_Y0 = 9, GLASS_Y1 = 175;
constexpr int MF_ELS = MAC_FRONT_ELS;
constexpr int EL_WINDOW = 0, EL_WARN = 2;
}  // namespace

using MacEl = MacFrontEl;

// The position of an entry is its index in the mf_ arrays, and where rectangles overlap the later
// entry owns the pixel. The loops index by these coordinates without checks, so they must lie
// inside their frames. The first entry maps columns 74..150 and rows 110..169 of the frame to
// columns 247..392 and rows 271..414 of the picture.
const MacEl viv_mac_front_els[MF_ELS] = {
    {0, 0x4A, 0x6E, 0x96, 0xA9, 0xF7, 0x10F, 0x188, 0x19E},
    {0, 0xA9, 0x6E, 0xF5, 0xA9, 0x1AD, 0x12C, 0x210, 0x18E},
    {0, 0x109, 0x8C, 0x128, 0xA7, 0x87, 0x145, 0xBC, 0x17A},
    {1, 0x105, 0xB3, 0x112, 0xB9, 0x1D6, 0xFB, 0x1EF, 0x107},
    {1, 0x105, 0xBF, 0x112, 0xC5, 0x1D6, 0x10D, 0x1EF, 0x119},
    {1, 0x23, 0x95, 0x2B, 0x9B, 0x9E, 0x1AA, 0xB0, 0x1B4},
    {1, 0x23, 0x9F, 0x2B, 0xA5, 0x9E, 0x1BB, 0xB0, 0x1C5},
    {1, 0x23, 0xA9, 0x2B, 0xAF, 0x9E, 0x1CC, 0xB0, 0x1D6},
    {2, 0x77, 0x5E, 0x89, 0x66, 0xF4, 0xEA, 0x113, 0xF6},
    {2, 0x8B, 0x5E, 0x9D, 0x66, 0x11B, 0xEA, 0x138, 0xF6},
    {2, 0x9F, 0x5E, 0xB1, 0x66, 0x141, 0xEA, 0x160, 0xF6},
    {2, 0xB8, 0x5E, 0xCD, 0x66, 0x16A, 0xEA, 0x18E, 0xF6},
    {2, 0x26, 0x69, 0x3E, 0x71, 0xAC, 0xFB, 0xD9, 0x107},
    {2, 0x101, 0x71, 0x11A, 0x79, 0x1AB, 0x1A9, 0x1D0, 0x1B5},
    {2, 0x101, 0x7B, 0x11A, 0x83, 0x1AB, 0x1BA, 0x1D0, 0x1C6},
    {2, 0x11C, 0x71, 0x135, 0x79, 0x1D6, 0x1BA, 0x200, 0x1C6},
    {2, 0x11C, 0x7B, 0x135, 0x83, 0x1A8, 0x1CB, 0x1D3, 0x1D7},
    {2, 0x101, 0x67, 0x113, 0x6F, 0x1DD, 0x1CB, 0x1FB, 0x1D7},
    {2, 0x4, 0xBF, 0x16, 0xC7, 0x37, 0x16B, 0x56, 0x177},
    {2, 0x18, 0xBF, 0x2A, 0xC7, 0x3A, 0x17C, 0x4E, 0x188},
    {2, 0x2C, 0xBF, 0x3E, 0xC7, 0x31, 0x18D, 0x55, 0x199},
    {2, 0x4, 0xB3, 0x20, 0xBB, 0x38, 0x14A, 0x57, 0x156},
    {2, 0x24, 0xB3, 0x3E, 0xBB, 0x38, 0x15B, 0x55, 0x167},
    {2, 0x50, 0xAD, 0x62, 0xB5, 0x93, 0x10D, 0xB1, 0x119},
    {2, 0x64, 0xAD, 0x76, 0xB5, 0xBA, 0x10D, 0xD8, 0x119},
    {2, 0xAA, 0xB5, 0xBC, 0xBD, 0x22B, 0x14A, 0x24A, 0x156},
    {2, 0xBE, 0xB5, 0xD0, 0xBD, 0x22D, 0x15B, 0x24A, 0x167},
    {2, 0xD2, 0xB5, 0xE4, 0xBD, 0x22E, 0x16B, 0x24A, 0x177},
    {2, 0xAA, 0xBF, 0xBC, 0xC7, 0x230, 0x19F, 0x250, 0x1AB},
    {2, 0x4, 0x75, 0x16, 0x7D, 0xF4, 0x1BA, 0x10B, 0x1C6},
    {2, 0x18, 0x75, 0x2A, 0x7D, 0x120, 0x1BA, 0x136, 0x1C6},
    {2, 0x2C, 0x75, 0x3E, 0x7D, 0x144, 0x1BA, 0x167, 0x1C6},
    {2, 0x18, 0x89, 0x2A, 0x91, 0x176, 0x1BA, 0x18B, 0x1C6},
    {2, 0x4, 0x89, 0x16, 0x91, 0xF0, 0x1CB, 0x10F, 0x1D7},
    {2, 0x33, 0xA9, 0x3E, 0xAF, 0xBC, 0x1CB, 0xD6, 0x1D7},
};

// The front cache: built once per front picture.
static const MacPicture *mf_pic;
static uint8_t mf_map[MAC_W * MAC_H];
static uint32_t mf_often[MF_ELS], mf_bright[MF_ELS];
// The ordinary composition of the whole front canvas. It is separate from out because a display
// window reads it at another place than the pixel being written. It grows with the canvas and is
// kept between frames.
static uint32_t *mf_scratch;
static uint64_t mf_scratch_px;
static uint32_t mf_thr[MF_ELS];
static bool mf_lit[MF_ELS];

namespace {
// One per viv_mac_compose call, on its stack, with borrowed pointers. Workers read it and write
// only the out pixels of their own rows, so they need no locks.
struct MacJob {
  uint32_t *out;
  const uint8_t *frame;
  const uint32_t *pal;
  const ComposeSrc *src;
  CanvasGeometry g;
  const MacPicture *pic;
  const uint8_t *pit_page;
  int32_t first_row;
  // Red, green and blue factors in 1/256; 256 leaves a channel unchanged.
  int32_t gains[3];
};
}  // namespace

// Brightness with weights 3, 6 and 1, not divided, so it runs from 0 to 2550. The limit of 200 in
// mf_elements is on this scale, which is 20 steps of grey.
static uint32_t luma(uint32_t c) { return 3 * ((c >> 16) & 0xFF) + 6 * ((c >> 8) & 0xFF) + (c & 0xFF); }

// Scales each channel with rounding: 200 at gain 192 is (38400 + 128) >> 8 = 150. Gains up to 256
// keep each result within its byte.
static uint32_t gained(uint32_t c, const int32_t g[3]) {
  uint32_t r = (((c >> 16) & 0xFF) * uint32_t(g[0]) + 128) >> 8;
  uint32_t gr = (((c >> 8) & 0xFF) * uint32_t(g[1]) + 128) >> 8;
  uint32_t b = ((c & 0xFF) * uint32_t(g[2]) + 128) >> 8;
  return r << 16 | gr << 8 | b;
}

// The look views: the picture scaled over the frame; its see-through
// pixels show the world where the PC cockpit art still stands above the
// cockpit row, and the composed frame everywhere else.
static void mac_view_rows(void *user, int32_t from, int32_t to) {
  const MacJob &j = *static_cast<const MacJob *>(user);
  const CanvasGeometry &g = j.g;
  const ComposeSrc *s = j.src;
  const LayerCell *l3 = s->wide3d ? s->wide3d : s->l3d;
  const uint8_t *ln = s->wide3d ? s->wide_night : s->night;
  int64_t fw = int64_t(VIV_PAGE_W) * g.n, fh = int64_t(VIV_PAGE_H) * g.n;
  for (int32_t y = from; y < to; y++) {
    int64_t r = int64_t(y) - g.frame_y;
    if (r < 0 || r >= fh) continue;
    // Nearest-pixel scaling: with a 480-row picture and n = 3 the frame is 600 rows high, and its
    // row 300 takes picture row 240.
    int64_t my = int64_t(j.pic->height) * r / fh;
    int32_t cy = int32_t(r / g.n);
    uint64_t row = uint64_t(y) * uint64_t(g.w);
    for (int64_t c = 0; c < fw; c++) {
      int64_t x = g.frame_x + c;
      if (x < 0 || x >= g.w) continue;
      int64_t mx = int64_t(j.pic->width) * c / fw;
      uint8_t p = j.pic->pixels[uint64_t(my) * j.pic->width + uint64_t(mx)];
      uint64_t i = row + uint64_t(x);
      if (!j.pic->see_through[p]) {
        j.out[i] = gained(j.pic->palette[p], j.gains);
        continue;
      }
      int32_t cx = int32_t(c / g.n);
      int32_t k = cy * VIV_PAGE_W + cx;
      // A frame pixel equal to the cockpit page means bare PC art, which the world replaces where
      // a 3D cell exists. A pixel that differs was drawn over the art and stays as composed, as
      // does everything from the cockpit row down.
      if (cy < j.first_row && j.frame[k] == j.pit_page[k] && l3 && (l3[i] & LC_SET))
        j.out[i] = viv_night_apply(viv_shade_px(l3[i], j.pal, s->smooth != 0), ln ? ln[i] : 0);
    }
  }
}

// Builds the region map and the elements' two colours for a front picture.
static void mf_build(const MacPicture *pic) {
  std::memset(mf_map, MF_PLAIN, sizeof mf_map);
  for (int32_t y = GLASS_Y0; y <= GLASS_Y1; y++) std::memset(mf_map + y * MAC_W + GLASS_X0, MF_GLASS, GLASS_X1 - GLASS_X0 + 1);
  for (int k = 0; k < MF_ELS; k++) {
    const MacEl &e = viv_mac_front_els[k];
    uint32_t count[256] = {};
    int often = -1, bright = -1;
    for (int32_t y = e.my0; y <= e.my1; y++)
      for (int32_t x = e.mx0; x <= e.mx1; x++) {
        mf_map[y * MAC_W + x] = uint8_t(k + 1);
        uint8_t p = pic->pixels[y * MAC_W + x];
        // Keeps the most frequent index as it goes; the first pixel always sets it, so often is
        // valid after a rectangle that is not empty. On a tie the earlier leader stays.
        if (++count[p] > (often < 0 ? 0 : count[often])) often = p;
        if (!pic->see_through[p] && (bright < 0 || luma(pic->palette[p]) > luma(pic->palette[bright]))) bright = p;
      }
    mf_often[k] = pic->palette[often];
    mf_bright[k] = bright < 0 ? mf_often[k] : pic->palette[bright];
  }
  mf_pic = pic;
}

// Thresholds and lit flags of the elements in the current frame.
static void mf_elements(const uint8_t *frame, const uint32_t *pal) {
  const uint8_t *stock = viv_mac_pit();
  for (int k = 0; k < MF_ELS; k++) {
    const MacEl &e = viv_mac_front_els[k];
    uint32_t lo = ~0u, hi = 0, counted = 0, differing = 0;
    for (int32_t y = e.cy0; y <= e.cy1; y++)
      for (int32_t x = e.cx0; x <= e.cx1; x++) {
        int32_t at = y * VIV_PAGE_W + x;
        uint32_t l = luma(pal[frame[at]]);
        lo = l < lo ? l : lo;
        hi = l > hi ? l : hi;
        ++counted;
        if (stock && frame[at] != stock[at]) ++differing;
      }
    // The threshold is halfway between darkest and brightest: 300 and 1500 give 900. With a spread
    // under 200 nothing counts as bright, since no brightness exceeds ~0u, and the element shows
    // its most frequent colour throughout.
    mf_thr[k] = hi - lo >= 200 ? (lo + hi) / 2 : ~0u;
    // A light is on when at least a quarter of its pixels differ from the stock page. The first
    // light has 19 x 9 = 171 pixels, so 43 must differ.
    mf_lit[k] = stock && e.kind == EL_WARN && 4 * differing >= counted;
  }
}

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

static void mac_front_band(void *user, int32_t from, int32_t to) {
  const MacJob &j = *static_cast<const MacJob *>(user);
  const CanvasGeometry &g = j.g;
  const ComposeSrc *s = j.src;
  const MacPicture *pic = j.pic;
  int64_t n = g.n;
  int64_t fw = int64_t(VIV_PAGE_W) * n, fh = int64_t(VIV_PAGE_H) * n;
  bool smooth = s->smooth != 0;
  for (int32_t y = from; y < to; y++) {
    uint64_t row = uint64_t(y) * uint64_t(g.w);
    // Columns take 6n/5 canvas pixels per picture pixel. Rows do the same unless style is 1, where
    // they take n: at n = 5, canvas row 60 is picture row 10, or row 12 in style 1. myf is the
    // same position at the pixel's centre.
    int64_t my = g.style == 1 ? y / n : 5 * int64_t(y) / (6 * n);
    double myf = g.style == 1 ? (y + 0.5) / double(n) : (y + 0.5) * 5.0 / (6.0 * double(n));
    bool in_rows = y >= g.frame_y && y < g.frame_y + fh;
    for (int32_t x = 0; x < g.w; x++) {
      uint64_t i = row + uint64_t(x);
      int64_t mx = 5 * int64_t(x) / (6 * n);
      if (my >= MAC_H || mx >= MAC_W) {
        j.out[i] = 0;
        continue;
      }
      uint8_t v = mf_map[my * MAC_W + mx];
      uint8_t p = pic->pixels[my * MAC_W + mx];
      bool clear = pic->see_through[p] != 0;
      if (v == MF_PLAIN || v == MF_GLASS) {
        if (!clear) {
          j.out[i] = gained(pic->palette[p], j.gains);
          continue;
        }
        bool in_frame = in_rows && x >= g.frame_x && x < g.frame_x + fw;
        bool glass_sky = v == MF_GLASS && in_frame && y < g.frame_y + FRONT_PIT_ROW * n;
        // Order matters here: glass above row 91 inside the frame keeps what the ordinary
        // composition drew, as does a pixel without a world cell. Outside the frame a wide vector
        // cell goes over the world and is not darkened for night; the shaded world comes last.
        if (glass_sky || !s->wide3d || !(s->wide3d[i] & LC_SET)) {
          j.out[i] = mf_scratch[i];
        } else if (!in_frame && s->widevec && (s->widevec[i] & LC_SET)) {
          j.out[i] = j.pal[s->widevec[i] & LC_INDEX];
        } else {
          j.out[i] = viv_night_apply(viv_shade_px(s->wide3d[i], j.pal, smooth), s->wide_night ? s->wide_night[i] : 0);
        }
        continue;
      }
      int k = v - 1;
      const MacEl &e = viv_mac_front_els[k];
      if (e.kind == EL_WARN) {
        uint32_t c = pic->palette[p];
        if (mf_lit[k]) {
          // A lit light is the picture's own colour times 2.2, rounded and cut at 255: channel 100
          // becomes 220, channel 120 becomes 255.
          uint32_t r = ((c >> 16) & 0xFF) * 22 + 5, gr = ((c >> 8) & 0xFF) * 22 + 5, b = (c & 0xFF) * 22 + 5;
          r /= 10, gr /= 10, b /= 10;
          c = (r > 255 ? 255 : r) << 16 | (gr > 255 ? 255 : gr) << 8 | (b > 255 ? 255 : b);
        }
        j.out[i] = gained(c, j.gains);
        continue;
      }
      double mxf = (x + 0.5) * 5.0 / (6.0 * double(n));
      // Maps the picture rectangle linearly onto the frame rectangle, the end edges included
      // through the + 1. In the first window, picture column 320.0 is half way along 146 columns,
      // so it lands at 74 + 38.5 = 112.5.
      double cx = (mxf - e.mx0) / double(e.mx1 + 1 - e.mx0) * double(e.cx1 + 1 - e.cx0) + e.cx0;
      double cy = (myf - e.my0) / double(e.my1 + 1 - e.my0) * double(e.cy1 + 1 - e.cy0) + e.cy0;
      if (e.kind == EL_WINDOW) {
        if (!clear) {
          j.out[i] = gained(pic->palette[p], j.gains);
          continue;
        }
        // The extra 0.999 lets the last classic pixel use its full n canvas pixels: column 150 at
        // n = 4 reaches canvas offset 603, not just 600.
        cx = clampd(cx, e.cx0, e.cx1 + 0.999);
        cy = clampd(cy, e.cy0, e.cy1 + 0.999);
        int64_t sx = g.frame_x + int64_t(cx * double(n)), sy = g.frame_y + int64_t(cy * double(n));
        sx = sx < 0 ? 0 : sx >= g.w ? g.w - 1 : sx;
        sy = sy < 0 ? 0 : sy >= g.h ? g.h - 1 : sy;
        j.out[i] = mf_scratch[uint64_t(sy) * uint64_t(g.w) + uint64_t(sx)];
        continue;
      }
      // What is left is a two-state lamp: the live frame pixel is compared with the threshold and
      // shown in one of two colours from the picture, so the switch moves in the Mac art's own
      // colours.
      int32_t px = int32_t(clampd(cx, e.cx0, e.cx1)), py = int32_t(clampd(cy, e.cy0, e.cy1));
      uint32_t live = j.pal[j.frame[py * VIV_PAGE_W + px]];
      j.out[i] = gained(luma(live) > mf_thr[k] ? mf_bright[k] : mf_often[k], j.gains);
    }
  }
}

void viv_mac_compose_reset() { mf_pic = nullptr; }

// The gains from the cockpit page's colours over rows first..199.
static void mac_gains_for(const uint8_t *page, int32_t first, const uint32_t *pal, int32_t gains[3]) {
  uint32_t hist[256] = {};
  for (int32_t at = first * VIV_PAGE_W; at < VIV_PAGE_PX; at++) hist[page[at]]++;
  // Colour index 0 is left out of the measurement.
  hist[0] = 0;
  // Static and refilled on each call, so this must not run on two threads at once; it is called
  // before the workers start.
  static uint8_t stock[3][768];
  for (int p = 0; p < 3; p++)
    for (uint16_t k = 0; k < 768; k++) stock[p][k] = dg_u8(uint16_t(SORTY_STOCK_PAL[p] + k));
  const uint8_t *const stocks[3] = {stock[0], stock[1], stock[2]};
  viv_mac_gains(hist, stocks, pal, gains);
}

bool viv_mac_compose(uint32_t *out, const uint8_t *frame, const uint16_t *addresses, const uint32_t *colours,
                     const ComposeSrc *src) {
  if (!src->mac_allowed || viv_menu_held() || !viv_mac_on() || !cur_dgroup) return false;
  const CanvasGeometry &g = viv_cv;
  int32_t cls = viv_view_get();
  uint16_t prev = dg_u16(SORTY_VIEW_PREV);
  bool layers = src->l3d || src->lvec;
  uint16_t pit_seg = video_page_seg(2);
  if (!layers || !pit_seg) return false;
  const uint8_t *page = seg_ptr(pit_seg);
  MacJob j = {out, frame, colours, src, g, nullptr, page, 0, {256, 256, 256}};
  // With mac_allowed off, a call back into viv_mac_compose from compose_canvas is refused at the
  // first test, so the two cannot recurse.
  ComposeSrc plain = *src;
  plain.mac_allowed = false;
  if (cls == VCLASS_FIT) {
    j.pic = viv_mac_view_pic(prev);
    if (!j.pic) return false;
    j.first_row = prev == 0x41 ? REAR_PIT_ROW : SIDE_PIT_ROW;
    mac_gains_for(page, 0, colours, j.gains);
    // Must come before the rows below, which leave its pixels standing at many see-through places
    // and outside the frame.
    compose_canvas(out, frame, addresses, colours, true, &plain);
    viv_par_for(g.h, mac_view_rows, &j);
    return true;
  }
  if (cls != VCLASS_FRONT || g.style == 0 || prev != 0) return false;
  j.pic = viv_mac_pic(MAC_PIC_FRONT);
  // The region map and element rectangles are fixed 640x480 coordinates, so a picture of another
  // size cannot be used here.
  if (!j.pic || j.pic->width != uint32_t(MAC_W) || j.pic->height != uint32_t(MAC_H)) return false;
  j.first_row = FRONT_PIT_ROW;
  if (mf_pic != j.pic) mf_build(j.pic);
  uint64_t px = uint64_t(g.w) * uint64_t(g.h);
  if (px > mf_scratch_px) {
    uint32_t *grown = static_cast<uint32_t *>(std::realloc(mf_scratch, px * sizeof(uint32_t)));
    if (!grown) return false;
    mf_scratch = grown;
    mf_scratch_px = px;
  }
  mac_gains_for(page, FRONT_PIT_ROW, colours, j.gains);
  // The scratch canvas must be complete before the workers start, because a window may sample a
  // row that belongs to another worker.
  compose_canvas(mf_scratch, frame, addresses, colours, true, &plain);
  mf_elements(frame, colours);
  viv_par_for(g.h, mac_front_band, &j);
  return true;
}

// The wide view's factors, queries and terrain cell lists. The factors are
// computed afresh at every wide pass from how far the canvas reaches beyond
// the projection centre; the lists once, from the running program's cell
// tables, covering a 5 x 5 block of terrain cells per heading octant.
#include "vivid/viv_wide.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_canvas.h"
#include "vivid/vivid.h"
#include "render3d/sorty_dg.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include <cmath>
#include <cstdlib>

WideFactors wf;
bool viv_wide_on = false;
bool viv_wide_pass = false;
bool viv_wide_drawn = false;
bool viv_wide_pt = false;
int32_t viv_wide_win[4] = {0, 0, 319, 199};

namespace {

constexpr int kLists = 3, kOctants = 8, kListCap = 32;
constexpr int32_t dirx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int32_t diry[8] = {1, 1, 0, -1, -1, -1, 0, 1};

struct WideCell {
  int8_t dx, dz;
  uint8_t flag;
};
WideCell lists[kLists][kOctants][kListCap];
int32_t list_n[kLists][kOctants];
bool lists_ready = false;

int32_t ceil_div(int32_t a, int32_t b) { return (a + b - 1) / b; }

struct Added {
  int8_t dx, dz;
  uint8_t flag;
  int32_t key1, key2;
};

struct Cell {
  int8_t dx, dz;
};

// The low byte of a table word, sign-extended, as the cell walk uses it.
int8_t table_byte(uint16_t off) { return int8_t(dg_u8(off)); }

// Descending by (key1, key2); equal pairs keep their order.
void sort_added(Added *a, int k) {
  for (int p = 0; p + 1 < k; p++)
    for (int q = p + 1; q < k; q++)
      if (a[q].key1 > a[p].key1 || (a[q].key1 == a[p].key1 && a[q].key2 > a[p].key2)) {
        Added t = a[p];
        a[p] = a[q];
        a[q] = t;
      }
}

// Farthest first: each classic cell is preceded by the added cells at
// least as far, and keeps its classic visiting index as its flag.
void merge(int list, int oct, const Cell *classic, const int32_t *ckey, int nc, Added *added, int na,
           const uint8_t *index = nullptr) {
  // Safety: never more than the list's slots.
  if (nc + na > kListCap) na = kListCap - nc < 0 ? 0 : kListCap - nc;
  int n = 0, j = 0;
  WideCell *out = lists[list][oct];
  for (int i = 0; i < nc && n < kListCap; i++) {
    while (j < na && added[j].key1 >= ckey[i] && n < kListCap) {
      out[n++] = {added[j].dx, added[j].dz, added[j].flag};
      j++;
    }
    if (n < kListCap) out[n++] = {classic[i].dx, classic[i].dz, index ? index[i] : uint8_t(i)};
  }
  while (j < na && n < kListCap) {
    out[n++] = {added[j].dx, added[j].dz, added[j].flag};
    j++;
  }
  list_n[list][oct] = n;
}

bool among(const Cell *cells, int n, int32_t dx, int32_t dz) {
  for (int i = 0; i < n; i++)
    if (cells[i].dx == dx && cells[i].dz == dz) return true;
  return false;
}

void lists_build() {
  // Safety: a steep cell repeating an earlier one or lying outside the
  // 5 x 5 block would grow the list past its 32 slots; such cells are left
  // out (the others keep their classic index as flag).
  Cell steep[9];
  uint8_t steep_index[9];
  int ns = 0;
  for (int i = 0; i < 9; i++) {
    Cell z = {table_byte(uint16_t(SORTY_CELL_ORDER + 2 * i)), table_byte(uint16_t(SORTY_CELL_ORDER + 18 + 2 * i))};
    if (z.dx < -2 || z.dx > 2 || z.dz < -2 || z.dz > 2 || among(steep, ns, z.dx, z.dz)) continue;
    steep_index[ns] = uint8_t(i);
    steep[ns++] = z;
  }
  for (int c = 0; c < kOctants; c++) {
    const int32_t J = dirx[c], I = diry[c];
    auto F = [&](int32_t dx, int32_t dz) { return J * dx + I * dz; };
    auto S = [&](int32_t dx, int32_t dz) { return std::abs(I * dx - J * dz); };
    Cell P[15];
    for (int i = 0; i < 15; i++) {
      // Words 9..14 run on into the following rows, as the classic walk
      // of tile level 4 reads them.
      uint16_t ox = uint16_t(SORTY_CELL_ORDER_OCTANTS + SORTY_CELL_ORDER_OCTANT_SIZE * c + 2 * i);
      uint16_t oz = uint16_t(SORTY_CELL_ORDER_OCTANTS + SORTY_CELL_ORDER_OCTANT_SIZE * ((c + 2) & 7) + 2 * i);
      P[i] = {table_byte(ox), table_byte(oz)};
    }
    Added added[25];
    int32_t ckey[15];

    // List 0: the nine classic cells and the block's cells ahead.
    int32_t Q = 99;
    for (int i = 0; i < 4; i++)
      if (F(P[i].dx, P[i].dz) < Q) Q = F(P[i].dx, P[i].dz);
    int na = 0;
    for (int32_t dz = -2; dz <= 2; dz++)
      for (int32_t dx = -2; dx <= 2; dx++) {
        if (among(P, 9, dx, dz) || F(dx, dz) < 0) continue;
        added[na++] = {int8_t(dx), int8_t(dz), uint8_t(F(dx, dz) < Q ? 8 : 0), F(dx, dz), S(dx, dz)};
      }
    sort_added(added, na);
    for (int i = 0; i < 9; i++) ckey[i] = F(P[i].dx, P[i].dz);
    merge(0, c, P, ckey, 9, added, na);

    // List 1: tile level 4 at high detail, fifteen classic cells.
    na = 0;
    for (int32_t dz = -2; dz <= 2; dz++)
      for (int32_t dx = -2; dx <= 2; dx++) {
        if (among(P, 15, dx, dz) || F(dx, dz) < 0) continue;
        added[na++] = {int8_t(dx), int8_t(dz), 8, F(dx, dz), S(dx, dz)};
      }
    sort_added(added, na);
    for (int i = 0; i < 15; i++) ckey[i] = F(P[i].dx, P[i].dz);
    merge(1, c, P, ckey, 15, added, na);

    // List 2: a steep downward pitch; the whole block, outer ring first,
    // before the nine steep cells.
    na = 0;
    for (int32_t dz = -2; dz <= 2; dz++)
      for (int32_t dx = -2; dx <= 2; dx++) {
        if (among(steep, ns, dx, dz)) continue;
        int32_t ring = std::abs(dx) > std::abs(dz) ? std::abs(dx) : std::abs(dz);
        added[na++] = {int8_t(dx), int8_t(dz), 0, ring + 8, 0};
      }
    sort_added(added, na);
    for (int i = 0; i < ns; i++) {
      int32_t ax = std::abs(int32_t(steep[i].dx)), az = std::abs(int32_t(steep[i].dz));
      ckey[i] = ax > az ? ax : az;
    }
    merge(2, c, steep, ckey, ns, added, na, steep_index);
  }
  lists_ready = true;
}

}  // namespace

void viv_wide_lists_reset() { lists_ready = false; }

void viv_wide_begin() {
  const HrPass &p = viv_hr;
  const int32_t n = p.n > 0 ? p.n : 1, w = p.w, h = p.h, cx = p.cx, cy = p.cy;
  const int32_t L = cx > 0 ? ceil_div(cx, n) : 0;
  const int32_t R = w - 1 - cx > 0 ? ceil_div(w - 1 - cx, n) : 0;
  const int32_t T = cy > 0 ? ceil_div(cy, n) : 0;
  const int32_t B = h - 1 - cy > 0 ? ceil_div(h - 1 - cy, n) : 0;
  const int32_t X = L > R ? L : R, V = T > B ? T : B;
  wf.kx = 256 * X < 41120 ? 256 : int32_t((uint32_t(256 * X) + 159u) / 160u);
  int32_t t = dg_s16(SORTY_VIEW_CY);
  if (t <= 0) t = 1;
  wf.ky = (256 * V) / t <= 256 ? 256 : ceil_div(256 * V, t);
  const bool second = dg_u8(SORTY_HUD_LAYOUT) != 0;
  const int32_t H = second ? 128 : 256, U = second ? 96 : 192;
  wf.fx = X > H ? ceil_div(256 * X, H) : 256;
  wf.fy = (256 * V) / U <= 256 ? 256 : ceil_div(256 * V, U);
  wf.xlim = X >= 256 ? X : 256;
  wf.x0 = p.frame_x > 0 ? -ceil_div(p.frame_x, n) : 0;
  const int32_t right = w - p.frame_x - 320 * n;
  wf.x1 = right > 0 ? 319 + ceil_div(right, n) : 319;
  wf.y0 = p.frame_y > 0 ? -ceil_div(p.frame_y, n) : 0;
  wf.y1 = h - p.frame_y > 0 ? ceil_div(h - p.frame_y, n) - 1 : -1;
  // The pitch at which the canvas's bottom edge looks straight down; the
  // classic threshold stays the steepest.
  int32_t pm = int32_t(std::atan(double(B) / (second ? 96.0 : 192.0)) * 32768.0 / 3.14159265358979) - 16384;
  if (pm < -10923) pm = -10923;
  wf.pitch_min = int16_t(pm);
  viv_wide_pt = viv_wide_on = viv_wide_drawn = true;
  viv_wide_win[0] = p.vx0;
  viv_wide_win[1] = p.vy0;
  viv_wide_win[2] = p.vx1;
  viv_wide_win[3] = p.vy1;
}

void viv_wide_end() { viv_wide_on = viv_wide_pt = false; }

void viv_wide_ovl(bool on) { viv_wide_pt = on && viv_wide_pass && viv_hr.rect_valid && viv_hr.wide; }

int32_t viv_wide_kx(int16_t v) { return int32_t((int64_t(wf.kx) * v) >> 8); }
int32_t viv_wide_ky(int16_t v) { return int32_t((int64_t(wf.ky) * v) >> 8); }

void viv_wide_frustum(uint32_t *h, uint32_t *v) {
  *h = uint32_t((uint64_t(*h) * uint64_t(uint32_t(wf.fx))) >> 8);
  *v = uint32_t((uint64_t(*v) * uint64_t(uint32_t(wf.fy))) >> 8);
}

bool viv_wide_xfield(int32_t x, int32_t depth) {
  uint32_t ax = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
  return int64_t(uint64_t(ax) * 256u) <= int64_t(wf.xlim) * int64_t(depth);
}

void viv_wide_range(int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1) {
  if (wf.x0 < *x0) *x0 = wf.x0;
  if (wf.x1 > *x1) *x1 = wf.x1;
  if (wf.y0 < *y0) *y0 = wf.y0;
  if (wf.y1 > *y1) *y1 = wf.y1;
}

int viv_wide_cell(bool level4, int16_t pitch, int octant, int index, int16_t *dx, int16_t *dz) {
  if (!lists_ready) lists_build();
  const int list = level4 ? 1 : (pitch < wf.pitch_min ? 2 : 0);
  const int oct = octant & 7;
  if (index < 0 || index >= list_n[list][oct]) return -1;
  const WideCell &c = lists[list][oct][index];
  *dx = c.dx;
  *dz = c.dz;
  return c.flag;
}

bool viv_wide_due() {
  if (!viv.wide) return false;
  if (!viv_canvas_on() || !viv_canvas_active()) return false;
  const int32_t cls = viv_view_class(dg_u16(SORTY_VIEW_MODE), dg_u8(SORTY_HUD_LAYOUT));
  if (cls == 0 || cls == 3) return false;
  const int32_t v = viv_view_get();
  if (v != 1 && v != 2 && v != 4) return false;
  return viv_cv.vp_w > 320 * viv_cv.n || viv_cv.vp_h > 200 * viv_cv.n;
}

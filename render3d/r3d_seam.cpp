// The scene's outward calls, neutral until the program wires them, and
// the view matrix the renderer builds while the flight program has not
// given its own.
#include "render3d/r3d_seam.h"

#include "platform/mem.h"
#include "render3d/fx_math.h"
#include "render3d/sorty_dg.h"

namespace {
R3dSceneHooks neutral_hooks() {
  R3dSceneHooks h{};
  h.sim_matrix_from_angles = r3d_matrix_from_angles;
  return h;
}
}  // namespace

R3dSceneHooks r3d_hooks = neutral_hooks();

bool r3d_wide_on() { return r3d_hooks.wide_on && *r3d_hooks.wide_on; }
bool r3d_sbx() { return r3d_hooks.sbx && *r3d_hooks.sbx; }

void r3d_matrix_from_angles(uint16_t dst, uint16_t h, uint16_t p, uint16_t r) {
  const int16_t sh = fx_sin16(h), ch = fx_cos16(h), sp = fx_sin16(p), cp = fx_cos16(p);
  const int16_t sr = fx_sin16(r), cr = fx_cos16(r);
  const int16_t sc[6] = {sh, ch, sp, cp, sr, cr};
  for (int i = 0; i < 6; i++) dg_w16(uint16_t(SORTY_VIEW_SINCOS + 2 * i), uint16_t(sc[i]));
  auto m = fx_mul15;
  const int16_t v[9] = {
      int16_t(m(ch, cr) + m(sh, m(sp, sr))), int16_t(m(sh, m(sp, cr)) - m(ch, sr)), m(sh, cp),
      m(sr, cp),                             m(cr, cp),                             int16_t(-sp),
      int16_t(m(ch, m(sp, sr)) - m(sh, cr)), int16_t(m(ch, m(sp, cr)) + m(sr, sh)), m(ch, cp)};
  for (int i = 0; i < 9; i++) dg_w16(uint16_t(dst + 2 * i), uint16_t(v[i]));
}

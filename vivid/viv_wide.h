// The wide view: when the canvas reaches beyond the classic frame, the
// classic renderer's culling, frustum test, overlay projection and terrain
// cell walk are widened to what the canvas shows.
#pragma once
#include <cstdint>

// The factors of the last wide pass, from how far the canvas reaches
// beyond the projection centre. 8.8 fixed point where a factor.
struct WideFactors {
  int32_t kx, ky;      // cull factors
  int32_t fx, fy;      // frustum factors
  int32_t xlim;        // on-screen limit of a projected point, classic pixels from the centre
  int32_t x0, x1;      // first and last classic column the canvas covers
  int32_t y0, y1;      // first and last classic row
  int16_t pitch_min;   // camera pitch below which the steep cell list is used
};
extern WideFactors wf;

// The wide render is on (culling, frustum and terrain widened); the running
// display pass renders the wide view. viv_wide_pt, viv_wide_drawn and
// viv_wide_win are in vivid/viv_hooks.h.
extern bool viv_wide_on;
extern bool viv_wide_pass;

void viv_wide_begin();
void viv_wide_end();
void viv_wide_ovl(bool on);
int32_t viv_wide_kx(int16_t v);
int32_t viv_wide_ky(int16_t v);
void viv_wide_frustum(uint32_t *h, uint32_t *v);
bool viv_wide_xfield(int32_t x, int32_t depth);
void viv_wide_range(int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1);
// Cell index of the wide terrain walk (the classic visiting index of a
// classic cell, 8 or 0 for an added one), -1 past the list's end.
int viv_wide_cell(bool level4, int16_t pitch, int octant, int index, int16_t *dx, int16_t *dz);
bool viv_wide_due();

// The lists are built once from the running program's tables; a test that
// changes those tables asks for a rebuild.
void viv_wide_lists_reset();

// True night: a brightness per canvas pixel of the out-the-window view in
// the night layer, falling off with distance for the ground and objects
// and with height above the horizon for the sky, lights kept full; the
// backdrop's factors, the pass end's fill-in and the late pixels that
// drawing after the pass adds to the 3D layer.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"

constexpr int32_t NIGHT_LUT_D = 16385;
constexpr int32_t NIGHT_LUT_S = 2049;
constexpr uint8_t NIGHT_LIT = 0xFF;

// The horizon plane: height above the horizon of canvas pixel (x, y) in
// classic rows is x kx + y ky + k0.
struct NightPlane {
  double kx, ky, k0;
  double sky_scale, ground_scale;
};

struct NightState {
  bool ready;          // the plane of this pass is set
  NightPlane plane;
  float obj_factor;    // distance of the object being drawn, -1 outside objects
  float slot_factor[50];
  bool cond_pending, cond_cur;
};

extern NightState hr_ns;

// Built once, at the first night pass.
const uint8_t *hr_night_lut_d();
const uint8_t *hr_night_lut_s();

// Hooks of the face list (while a pass runs).
void hr_night_cond(uint8_t code);
void hr_night_elem();

void hr_night_pass_begin(bool full);
void hr_night_pass_end();
// The pass end in pieces, for a row job that writes each row's spans
// first: the job staged (false when there is no pass end to run) with its
// rows, one row, and the pass's record for the late pixels once all rows
// are done.
bool hr_night_pass_end_prepare(int32_t *from, int32_t *to);
void hr_night_pass_end_row(int32_t y);
void hr_night_pass_end_done();
void hr_night_object();
void hr_night_queue(int32_t slot);
void hr_night_dequeue(int32_t slot);
// 0 factor 0 (filled later), 1 per pixel, 2 lit.
uint8_t hr_night_mode(int line, uint8_t colour);
uint8_t hr_night_obj(int32_t x, int32_t y);
// The same with the object's distance (below 0: none) and the plane's
// readiness given, as they were when a kept span was made; the plane is
// the pass's own.
uint8_t hr_night_obj_of(float obj_factor, bool ready, int32_t x, int32_t y);
// The factor of a pixel by the plane alone (outside objects).
uint8_t hr_night_plane_factor(const NightPlane &p, int32_t x, int32_t y);
void hr_night_backdrop(double g);
// The same in two steps, for a caller that runs it with its own row work:
// the plane and the set-up (false when there is no night backdrop; else
// the rows from..to inclusive), then the factors of one row, on any
// thread.
bool hr_night_backdrop_prepare(double g, int32_t *from, int32_t *to);
void hr_night_backdrop_row(int32_t y);
// The factors of columns a..b of row y only; and the night bytes a..b of
// row y (outside the cockpit cut-out, on the canvas) of cells just set to
// v whose own night byte is base, with the factors the row pass would
// give them (on: the row takes the factors), in one writing.
void hr_night_backdrop_row_part(int32_t y, int32_t a, int32_t b);
void hr_night_backdrop_cells(int32_t y, int32_t a, int32_t b, uint16_t v, uint8_t base, bool on);
// Pixels the late pass has given a factor since the start.
long hr_night_late_count();
void hr_night_regions(VivRegAdd add);

// Display-object interpolation: at every sim frame start the positions and
// angles of everything that moves on screen are captured from the flight
// program's data segment; between two captures a display pass writes the
// values a fraction alpha of the way from the older to the newer one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void viv_interp_own(double alpha, double *x, double *z, uint16_t *heading);
// The own aircraft's map position as F_k holds it (the live values until a
// frame is captured: a pass may have written interpolated ones since).
void viv_interp_own_map(uint16_t *x, uint16_t *z);
// Class 0 units, 1 projectiles: the map x and z at alpha and the current
// ones; answers the object's match flag.
int viv_interp_cells(int cls, int i, double alpha, double *x, double *z, uint16_t *cur_x, uint16_t *cur_z);
bool viv_interp_proj_world(int i, uint32_t *wx, uint32_t *wz);
void viv_interp_stats(FILE *f);
// "--interp-test": 0 when every check passes, 1 otherwise.
int viv_interp_selftest();
// The hold reason of the last decision ("" while interpolating).
const char *viv_interp_hold();
// The per-frame state (the two captures and the matches) as a blob of
// viv_interp_state_bytes: a recorded frame's refreshes replay with it.
size_t viv_interp_state_bytes();
void viv_interp_state_save(void *out);
void viv_interp_state_load(const void *in);

// Neutral forms of the Vivid hooks: the classic game runs whole through
// them. Each is replaced by the real one when its feature is built.
#include "vivid/viv_hooks.h"
#include <cstdio>

CanvasGeometry viv_cv = {320, 200, 1, 0, 0};
bool viv_shadow_on = false;
bool viv_sbx = false;

void viv_canvas_set_active(bool) { viv_shadow_on = false; }
bool viv_canvas_active() { return false; }
void viv_canvas_update(int, int, bool) {}
bool viv_present_hold() { return false; }
void viv_canvas_to_frame(int *, int *) {}
void viv_frame_to_canvas(int *, int *) {}
bool viv_compose_vga(uint32_t *) { return false; }

static int not_built(const char *what) {
  std::fprintf(stderr, "%s: not available in this build\n", what);
  return 77;
}
int viv_compose_selftest() { return not_built("--compose-test"); }
int viv_wide_geometry_test() { return not_built("--wide-geometry-test"); }
int viv_interp_selftest() { return not_built("--interp-test"); }
int viv_mac_selftest() { return not_built("--mac-art-test"); }

bool viv_sandbox_deny(const char *) { return viv_sbx; }
void viv_frame_begin() {}
int viv_idle() { return 0; }
void viv_display_wait(uint64_t) {}
void viv_frame_end() {}
void viv_display_hold() {}
bool viv_display_ready() { return false; }
void viv_present_done(uint64_t) {}
void viv_flight_end() {}

bool viv_record_on() { return false; }
void viv_record_frame(const uint32_t *, int, int, int, int, double) {}
void viv_record_audio(const int16_t *, int) {}
void viv_opl_trace(int, uint8_t) {}

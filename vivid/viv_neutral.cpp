// Neutral forms of the Vivid hooks: the classic game runs whole through
// them. Each is replaced by the real one when its feature is built.
#include "vivid/hr_raster.h"
#include "vivid/viv_hooks.h"

// Seams the canvas asks: no display stream yet.
int viv_display_take(uint32_t *) { return -1; }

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

// Hooks the classic code calls into the Vivid renderer and display
// pipeline. Until those features are built the calls are neutral: the
// canvas is inactive, no display pass runs and nothing is recorded.
#pragma once
#include <cstdint>

// --- canvas state ---
struct CanvasGeometry {
  int32_t w, h;   // composed frame size
  int32_t n;      // canvas scale N
  int32_t frame_x, frame_y;
};
extern CanvasGeometry viv_cv;
extern bool viv_shadow_on;

void viv_canvas_set_active(bool mode13);
bool viv_canvas_active();
void viv_canvas_update(int out_w, int out_h, bool aspect43);
bool viv_present_hold();
void viv_canvas_to_frame(int *x, int *y);
void viv_frame_to_canvas(int *x, int *y);
bool viv_compose_vga(uint32_t *frame);
int viv_compose_selftest();
int viv_wide_geometry_test();

// --- display pipeline ---
extern bool viv_sbx;
bool viv_sandbox_deny(const char *service);
typedef void (*VivRegAdd)(void *p, uint32_t n);
void viv_frame_begin();
int viv_idle();
void viv_display_wait(uint64_t deadline_ticks);
void viv_frame_end();
void viv_display_hold();
bool viv_display_ready();
void viv_present_done(uint64_t ns);
void viv_flight_end();

bool viv_record_on();
void viv_record_frame(const uint32_t *px, int w, int h, int disp_w, int disp_h, double t_s);
void viv_record_audio(const int16_t *samples, int frames);
void viv_opl_trace(int reg, uint8_t value);

int viv_interp_selftest();
int viv_mac_selftest();

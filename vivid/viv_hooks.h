// The Vivid renderer's and display pipeline's functions behind the lower
// layers' seams, and the wiring that puts them there. Features not built
// yet answer neutrally (vivid/viv_neutral.cpp): no display pass runs and
// nothing is recorded.
#pragma once
#include <cstddef>
#include <cstdint>
#include "drivers/viv_rec_seam.h"
#include "platform/viv_seam.h"

// Fills the seams of the lower layers (platform/viv_seam.h and
// drivers/viv_rec_seam.h) with the Vivid functions: the program and the
// tests that need real Vivid behaviour call it at start.
void viv_wire();
// Fills the Vivid rows of the flight program's own call tables; main calls
// it after the flight areas have wired theirs.
void viv_wire_flight();

// --- canvas state (vivid/viv_canvas*.cpp) ---
void viv_canvas_set_active(bool mode13);
bool viv_canvas_active();
// True when the canvas width or height changed.
bool viv_canvas_update(int out_w, int out_h, bool aspect43);
bool viv_present_hold();
void viv_canvas_to_frame(int *x, int *y);
void viv_frame_to_canvas(int *x, int *y);
bool viv_compose_vga(uint32_t *frame);
// The display stream's new image handed to the host by exchanging buffers
// (the seam's compose_vga_swap): only where viv_compose_vga would copy it
// whole into a frame of its size; -1 otherwise.
int viv_compose_vga_swap(uint32_t **frame, size_t *cap_px, int w, int h);
// What viv_compose_vga does but the image, for a picture no one sees: the
// display pipeline's image is taken, nothing is composed.
bool viv_compose_vga_unseen();
void viv_set_view(int32_t view_code);
void viv_menu(int32_t enter);
int viv_compose_selftest();
int viv_wide_geometry_test();

// --- neutral seams of features the canvas asks but does not own; each
// answers "feature off" until its feature is built (vivid/viv_neutral.cpp) ---
// High-resolution 3D pass: whether one runs, the page it draws, the reset
// a geometry change makes (active and rect cleared, night layer dropped).
bool viv_hr_active();
uint16_t viv_hr_page();
void viv_hr_geometry_reset();
// Its trace: whether it records, and one cleared canvas rectangle.
bool hr_trace_on();
void hr_trace_rect(int32_t event, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// True night: finish the late rows; forget the layer; late rows so far.
void hr_night_late();
void hr_night_forget();
long hr_night_late_count();
// Wide view: drawn this frame, overlays in wide coordinates, its window.
extern bool viv_wide_drawn;
extern bool viv_wide_pt;
extern int32_t viv_wide_win[4];
// High-resolution HUD redraw switched off (the compose test sets it).
extern int32_t viv_hud_hr_off;
// Display pipeline: the newest display image, 0 or 1 (changed), -1 no stream.
int viv_display_take(uint32_t *out);
// viv_display_take's 1 by exchanging the image's buffer with a frame of
// w x h pixels (cap_px its capacity) in place of copying it; -1 when it
// would not be 1 or the frame is of another size.
int viv_display_swap(uint32_t **frame, size_t *cap_px, int w, int h);
// Mac cockpit art: on, and whether the front picture surrounds the frame.
bool viv_mac_on();
bool viv_mac_front();

// --- display pipeline ---
bool viv_sandbox_deny(const char *service);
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

int viv_mac_selftest();

// The platform's seam to the Vivid renderer and display pipeline: the
// calls the host, the VGA card, the file layer and the entry make into it,
// and the state they read. Neutral until the program wires Vivid in at
// start (viv_wire), so the classic game runs whole without it.
#pragma once
#include <cstddef>
#include <cstdint>

// The composed canvas's geometry; the host sizes its frame by it.
struct CanvasGeometry {
  int32_t w, h;                  // canvas size (the composed frame), at most 8192 each
  int32_t n;                     // N: canvas pixels per classic pixel
  int32_t frame_x, frame_y;      // top-left of the scaled classic frame (320N x 200N)
  int32_t vp_x, vp_y, vp_w, vp_h;  // the 3D viewport
  int32_t style;                 // 0 normal; 1, 2 the Mac front picture at 4:3, 1:1
};
extern CanvasGeometry viv_cv;
// True while the display pipeline runs the game in its sandbox: the clock
// stands still and no service of the outside world is used.
extern bool viv_sbx;

typedef void (*VivRegAdd)(void *p, uint32_t n);

// parse_arg's answer for a Vivid option whose value word is bad.
constexpr int VIV_BAD_VALUE = -1;

struct VivSeam {
  // Canvas.
  void (*canvas_set_active)(bool mode13);
  bool (*canvas_active)();
  bool (*canvas_update)(int out_w, int out_h, bool aspect43);
  bool (*present_hold)();
  void (*canvas_to_frame)(int *x, int *y);
  void (*frame_to_canvas)(int *x, int *y);
  bool (*compose_vga)(uint32_t *frame);
  // The display stream's new image of the frame's size (w x h) handed over
  // whole: the host's frame buffer (with its capacity in pixels) and the
  // image's buffer change places, and 1 is returned; -1 leaves everything
  // to compose_vga.
  int (*compose_vga_swap)(uint32_t **frame, size_t *cap_px, int w, int h);
  // compose_vga's state without its image, while no one is to see it.
  bool (*compose_vga_unseen)();
  // Display pipeline.
  bool (*sandbox_deny)(const char *service);
  bool (*display_ready)();
  void (*present_done)(uint64_t ns);
  void (*flight_end)();
  bool (*record_on)();
  void (*record_frame)(const uint32_t *px, int w, int h, int disp_w, int disp_h, double t_s);
  void (*record_audio)(const int16_t *samples, int frames);
  void (*opl_trace)(int reg, uint8_t value);
  // Options: a command-line word (the words it took, 0 if not its own), the
  // environment's words, and the Vivid self-test asked (0 none, 1 compose,
  // 2 wide geometry, 3 interpolation, 4 Mac art).
  int (*parse_arg)(int argc, char **argv, int i);
  bool (*env_args)();  // false: a bad value word (already reported)
  int32_t (*self_test)();
};
extern VivSeam viv_seam;

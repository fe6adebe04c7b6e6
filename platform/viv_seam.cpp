// The neutral forms of the Vivid seam: no canvas, no display pipeline, no
// Vivid options. The program replaces them when it wires Vivid in.
#include "platform/viv_seam.h"

CanvasGeometry viv_cv = {320, 200, 1, 0, 0, 0, 0, 320, 200, 0};
bool viv_sbx = false;

static constexpr VivSeam neutral = {
    .canvas_set_active = [](bool) {},
    .canvas_active = [] { return false; },
    .canvas_update = [](int, int, bool) { return false; },
    .present_hold = [] { return false; },
    .canvas_to_frame = [](int *, int *) {},
    .frame_to_canvas = [](int *, int *) {},
    .compose_vga = [](uint32_t *) { return false; },
    .compose_vga_swap = [](uint32_t **, size_t *, int, int) { return -1; },
    .compose_vga_unseen = [] { return false; },
    .sandbox_deny = [](const char *) { return viv_sbx; },
    .display_ready = [] { return false; },
    .present_done = [](uint64_t) {},
    .flight_end = [] {},
    .record_on = [] { return false; },
    .record_frame = [](const uint32_t *, int, int, int, int, double) {},
    .record_audio = [](const int16_t *, int) {},
    .opl_trace = [](int, uint8_t) {},
    .parse_arg = [](int, char **, int) { return 0; },
    .env_args = [] { return true; },
    .self_test = [] { return int32_t(0); },
};
// Constant-initialized, so a wiring run from a static initializer holds.
VivSeam viv_seam = neutral;

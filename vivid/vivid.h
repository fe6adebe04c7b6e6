// The Vivid options: the record `viv`, its parser, the environment words
// of K390_VIV_ARGS and the feature switches every other part asks.
#pragma once
#include "platform/viv_seam.h"
#include <cstdint>

struct VivOptions {
  uint8_t classic;            // "--classic": every Vivid feature off
  uint8_t enabled;            // cleared only by "--classic"
  int32_t render_scale;       // 0..16, 0 = automatic from the window
  uint8_t wide;
  int32_t self_test;          // 0 none, 1 compose, 2 wide geometry, 3 interp, 4 Mac art
  uint8_t dither_fine;
  uint8_t hr_check;
  char hr_dump_dir[1024];
  int32_t sandbox_test;       // 0..1000
  char sandbox_hash_path[1024];
  int32_t wide_test_w, wide_test_h;
  uint8_t smooth_shading;
  uint8_t true_night;
  uint8_t fine_terrain;
  int32_t fps;                // -1 vsync, 0 off, 60, 30
  int32_t fps_test;           // 0..64
  int32_t fps_check;
  char fps_trace_path[1024];
  char mac_art_path[1024];
  char probe_prefix[1024];
};

extern VivOptions viv;

// viv_parse_arg answers VIV_BAD_VALUE (platform/viv_seam.h) for a Vivid
// option whose value word is bad (no number, or not one of the option's
// words); 0 is no Vivid option.
int viv_parse_arg(int argc, char **argv, int i);
// False (its message printed) when a word of K390_VIV_ARGS has a bad value.
bool viv_env_args();

bool viv_canvas_on();
// "--classic" or K390_CLASSIC.
bool viv_classic_mode();
bool viv_smooth_on();
bool viv_true_night_on();
bool viv_fine_terrain_on();
bool viv_fps_on();
bool viv_sandbox_on();

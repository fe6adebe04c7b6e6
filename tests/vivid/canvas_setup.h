// Set-up the canvas tests share: a headless host on the virtual clock, a
// fresh machine with the VGA card and graphics driver, the screen as page
// 0 and a work page in video memory as page 1, and the canvas active.
#pragma once
#include "drivers/pixdrive.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "vivid/viv_canvas.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"
#include <cstdlib>
#include <cstring>

constexpr uint16_t CANVAS_TEST_WORK = 0xA400;

inline void canvas_machine() {
  static bool host_up;
  if (!host_up) {
    viv_wire();
    setenv("K390_VCLOCK", "1", 1);
    HostOptions o;
    host_options_default(&o);
    o.game_dir = "/nonexistent/k390-no-game-folder";
    o.headless = 1;
    host_up = host_init(&o);
  }
  mem_init_machine();
  vga_init();
  video_init();
  vga_set_mode(0x13);
  page_seg_set(0, 0xA000);
  page_seg_set(1, CANVAS_TEST_WORK);
  page_select(1);
  viv_vec_hold = viv_stamp_hold = viv_route = 0;
  viv_layers_reset();
}

// The canvas of a window at render scale n, wide off (320n x 200n).
inline void canvas_at(int32_t n) {
  viv.wide = 0;
  viv.render_scale = n;
  viv_canvas_update(320 * n, 200 * n, false);
}

// The canvas of a 1200x700 window at render scale n in the wide view of
// the first cockpit: the classic frame lies inside it.
inline void canvas_wide_at(int32_t n) {
  viv.wide = 1;
  viv.render_scale = n;
  viv_set_view(0x44);
  viv_canvas_update(1200, 700, false);
}

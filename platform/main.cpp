// Entry of the game program k390-vivid: wires the parts of the program
// into the entry's table and the lower layers' seams, and runs it.
#include "drivers/drv_wire.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "drivers/videotest.h"
#include "flight/hud_prim.h"
#include "flight/mfd_map.h"
#include "flight/sim_calls.h"
#include "flight/sim_fx.h"
#include "flight/sim_adapt.h"
#include "flight/sim_keys.h"
#include "flight/sim_step.h"
#include "flight/sim_threat.h"
#include "flight/sim_fm.h"
#include "flight/sim_ai.h"
#include "flight/sim_view.h"
#include "flight/sim_wpn.h"
#include "flight/flight_wire.h"
#include "flight/simtest.h"
#include "vivid/viv_interp.h"
#include "render3d/r3d_world.h"
#include "flight/sorty.h"
#include "platform/entry.h"
#include "platform/keymap.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"
#include "platform/selftest.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3d_terrain.h"
#include "render3d/r3d_world.h"
#include "render3d/r3dtest.h"
#include "shell/front.h"
#include "shell/mission_gen.h"
#include "shell/shell_test.h"
#include "vivid/hr_check.h"
#include "shell/zad.h"
#include "vivid/macart.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"

int main(int argc, char **argv) {
  drv_wire();
  viv_wire();
  shell_wire();
  // The scene skips its tick wait inside a display-pipeline pass; its
  // other Vivid and flight entries stay null until those parts are built.
  r3d_hooks.sbx = &viv_sbx;
  // The main view's ground and world passes; the world pass's calls into
  // the flight program stay null until that program is built.
  r3d_hooks.draw_terrain = r3d_draw_terrain;
  r3d_hooks.draw_world_objects = r3d_draw_world_objects;
  r3d_terrain_hooks.fine_terrain_on = viv_fine_terrain_on;
  r3d_hooks.frame_delay = frame_delay;
  // The flight program's calls into the display pipeline; its other rows
  // stay neutral until those areas are built.
  sim_calls.viv_frame_begin = viv_frame_begin;
  sim_calls.viv_idle = viv_idle;
  sim_calls.viv_display_wait = viv_display_wait;
  sim_calls.viv_frame_end = viv_frame_end;
  sim_calls.viv_mac_pit_loaded = viv_mac_pit_loaded;
  // Command keys, the keypad stick and the flight palettes; their calls
  // into the Vivid menu and display hold.
  sim_keys_wire();
  // The world step, the views and camera, and the sound adapters.
  sim_step_wire();
  sim_threat_wire();
  wpn_wire();
  fm_wire();
  ai_wire();
  sim_view_wire();
  sim_adapt_wire();
  hud_wire();
  mfd_wire();
  sim_fx_wire();
  sim_selftest_wire();
  // Rows of one flight area filled with another's routines, then the
  // Vivid rows of the flight tables.
  flight_cross_wire();
  viv_wire_flight();
  // The high-resolution check around each scenario of the flight self-test.
  sim_test_hooks.hr_test_begin = viv_hr_test_begin;
  sim_test_hooks.hr_test_end = viv_hr_test_end;
  sim_view_calls.viv_set_view = [](uint16_t view) { viv_set_view(int16_t(view)); };
  // Missiles drawn in a display refresh take their interpolated place.
  sim_view_calls.viv_interp_proj_world = [](uint16_t slot, int32_t *x, int32_t *z) {
    uint32_t wx, wz;
    if (!viv_interp_proj_world(slot, &wx, &wz)) return 0;
    *x = int32_t(wx);
    *z = int32_t(wz);
    return 1;
  };
  r3d_world_hooks.interp_proj_world = [](int16_t slot, int32_t *x, int32_t *z) {
    uint32_t wx, wz;
    if (!viv_interp_proj_world(slot, &wx, &wz)) return 0;
    *x = int32_t(wx);
    *z = int32_t(wz);
    return 1;
  };
  sim_key_calls.viv_menu = viv_menu;
  sim_key_calls.viv_display_hold = viv_display_hold;
  // A null entry is a part not in this build: its option reports "not
  // available" and exits 77, and the game stops at a null program. Each
  // part is wired in by naming it here.
  static const EntryLate late = {
      .keymap_parse = keymap_parse_why,
      .keymap_selftest = keymap_selftest,
      .sim_test_render_mode = sim_test_render_mode,
      .prog_trace = &prog_trace,
      .prog_use_stubs = &prog_use_stubs,
      .prog_current_name = prog_current_name,
      .game_files_report = game_files_report,
      .chain_run = chain_run,
      .placeholder_init = placeholder_init,
      .prog_table = prog_table,
      // REVAZ, HGT_LOGO, RIZIVO, RUZOZ, SORTY, ZAD, RELAY
      .programs = {revaz_main, hgt_logo_main, rizivo_main, depot_main, sorty_main, zad_main, relay_main},
      .prog_run_count = prog_run_count,
      .timer_ticks = &timer_ticks,
      .mem_init_machine = mem_init_machine,
      .vga_init = vga_init,
      .platform_init = platform_init,
      .video_init = video_init,
      .platform_selftest = platform_selftest,
      .platform_exe_test = platform_exe_test,
      .video_screen_test = video_screen_test,
      .video_selftest = video_selftest,
      .video_decoder_test = video_decoder_test,
      .frontend_selftest = frontend_selftest,
      .shell_selftest = shell_selftest,
      .sound_selftest = sound_selftest,
      .debrief_selftest = debrief_selftest,
      .r3d_leaf_selftest = r3d_leaf_selftest,
      .sim_selftest = sim_selftest,
      .compose_selftest = viv_compose_selftest,
      .wide_geometry_test = viv_wide_geometry_test,
      .interp_selftest = viv_interp_selftest,
      .mac_selftest = viv_mac_selftest,
  };
  return entry_main(argc, argv, &late);
}
